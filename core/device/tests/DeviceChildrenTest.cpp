// The child list of a device while children come and go on other threads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/device/Device.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/runtime/Property.h"

namespace {

using testing::ElementsAre;

// A child that counts the parent's changes it is told of, and may act on the first one.
class CListeningChild : public CTestDevice {
 public:
  explicit CListeningChild(CDevice& parent) : CTestDevice(true) {
    SetParent(&parent);
    parent.AddChildDevice(this);
  }
  ~CListeningChild() override {
    if (GetParent() != nullptr) GetParent()->RemoveChildDevice(this);
  }

  int32_t OnParentPropertyChanged(CDevice* parent, uint16_t groupId, uint16_t itemId) override {
    if (m_Calls.fetch_add(1) == 0 && m_OnFirstCall) m_OnFirstCall();
    return 0;
  }

  int32_t Calls() const { return m_Calls.load(); }
  std::function<void()> m_OnFirstCall;

 private:
  std::atomic<int32_t> m_Calls{0};
};

// A change of the parent ("Pre Rec Duration" set) that its children are told of.
void ChangeParent(CDevice& parent) { parent.OnPropertyChanged(1, 13, ePropertyChangeStatus, "Set Value - Status"); }

TEST(DeviceChildren, AWalkSkipsChildrenRemovedMeanwhileAndOnlyLaterWalksSeeNewOnes) {
  CTestDevice parent(true);
  auto first = std::make_unique<CListeningChild>(parent);
  auto second = std::make_unique<CListeningChild>(parent);
  std::unique_ptr<CListeningChild> third;
  // The first child, told on the walking thread, adds a third and destroys the second (in
  // this order: the third must not take the second's address).
  first->m_OnFirstCall = [&] {
    third = std::make_unique<CListeningChild>(parent);
    second.reset();
  };
  ChangeParent(parent);
  EXPECT_EQ(first->Calls(), 1);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Calls(), 0);
  EXPECT_THAT(parent.GetChildren(), ElementsAre(first.get(), third.get()));

  ChangeParent(parent);
  EXPECT_EQ(first->Calls(), 2);
  EXPECT_EQ(third->Calls(), 1);
}

TEST(DeviceChildren, AChildMayDestroyItselfWhileItsParentCallsIt) {
  CTestDevice parent(true);
  auto* doomed = new CListeningChild(parent);
  CListeningChild survivor(parent);
  doomed->m_OnFirstCall = [doomed] { delete doomed; };
  ChangeParent(parent);  // no wait for its own call: the walk goes on to the next child
  EXPECT_EQ(survivor.Calls(), 1);
  EXPECT_THAT(parent.GetChildren(), ElementsAre(&survivor));
}

TEST(DeviceChildren, RemovalWaitsForACallInProgressOnAnotherThread) {
  CTestDevice parent(true);
  auto* child = new CListeningChild(parent);
  std::promise<void> entered;
  std::promise<void> removing;
  std::atomic<bool> callDone{false};
  child->m_OnFirstCall = [&] {
    entered.set_value();
    removing.get_future().wait();
    callDone = true;
  };
  std::thread changer([&] { ChangeParent(parent); });
  entered.get_future().wait();
  removing.set_value();
  parent.RemoveChildDevice(child);
  // The removal returned only after the parent's call on the child had ended.
  EXPECT_TRUE(callDone);
  delete child;
  changer.join();
  EXPECT_THAT(parent.GetChildren(), ElementsAre());
}

// Children created and destroyed on one thread while another changes the parent, renames
// it and stops it: every child that the parent calls is alive (the sanitizers tell). Each
// kind of child leaves the list in its own destructor, the subclass first of all.
TEST(DeviceChildren, ChildrenComeAndGoWhileTheParentChanges) {
  CTestDevice parent(false, "Gate");
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int32_t round = 0; !done; ++round) {
      ChangeParent(parent);
      if (round % 8 == 0) parent.SetName(round % 16 == 0 ? "Gate" : "Door");
      if (round % 8 == 4) parent.SignalStop(true);
    }
  });

  std::deque<std::unique_ptr<CDevice>> children;
  for (int32_t i = 0; i < 200; ++i) {
    if (i % 3 == 0) {
      // A plain device: its own destructor leaves the parent.
      auto child = std::make_unique<CDevice>(true);
      child->SetParent(&parent);
      parent.AddChildDevice(child.get());
      children.push_back(std::move(child));
    } else {
      children.push_back(std::make_unique<CListeningChild>(parent));
    }
    if (children.size() > 4) children.pop_front();
  }
  done = true;
  changer.join();
  EXPECT_EQ(parent.GetChildren().size(), children.size());
  children.clear();
  EXPECT_THAT(parent.GetChildren(), ElementsAre());
}

}  // namespace
