/*
 * Exercises CPropertyManager through an owner with two integer properties: registration, lookup by
 * index and name, notifications, and reading from structured elements. A change starts in a
 * property, passes through its manager and reaches the process-wide router, where a listener
 * records it as text. The listener has to exist before the owner, because registering an enabled
 * property already posts. A manager built as quiet posts nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/NotifyListener.h"
#include "core/runtime/PropertyManager.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/TypedProperty.h"
#include "platform/os/StringResource.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr int32_t kPowerStatusId = 29040;
constexpr int32_t kPollIntervalId = 29041;
// Both properties share this category and the listener filters on it, so other traffic on the
// shared router stays out of the record.
constexpr int32_t kCategory = 29042;

// Lets a lookup pass a resource id in place of a name. The text is lower case, so it finds "Power
// Status" with LowerCase set.
const os::SStringResource kManagerTexts[] = {{62140, "power status"}};
const os::CStringTableRegistration kManagerTextRegistration(nullptr, kManagerTexts);

void AddManagerTestTexts() {
  CTextTable::GetInstance()->AddText(kPowerStatusId, "Power Status");
  CTextTable::GetInstance()->AddText(kPollIntervalId, "Poll Interval");
}

// Takes the process-wide router's notifications of one category: "sender group/id/data".
class CCategoryListener : public CObvCoreNotifyListener {
 public:
  explicit CCategoryListener(int32_t category) : CObvCoreNotifyListener(true) {
    NotifyAddListener(this);
    // The two -1 leave group and id open: groups -1 and 2 and ids 1 and 2 all arrive through this
    // one filter.
    NotifyAddFilter(this, -1, category, -1);
  }
  // Runs before the members are destroyed, so the listener is taken off the router while its mutex
  // and vectors still exist.
  ~CCategoryListener() override { NotifyRemoveListener(this); }

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override {
    // One lock covers both vectors, so entry n of one belongs to entry n of the other.
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Received.push_back(std::to_string(Group) + "/" + std::to_string(NotifyID) + "/" + std::to_string(Data));
    m_Callers.push_back(pCaller);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Both records are emptied together; Callers, by contrast, returns a copy and leaves them as
    // they are.
    m_Callers.clear();
    return std::exchange(m_Received, {});
  }
  std::vector<void*> Callers() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Callers;
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::string> m_Received;
  std::vector<void*> m_Callers;
};

class CTestOwner : public CPropertyManager {
 public:
  explicit CTestOwner(bool quiet)
      : CPropertyManager(quiet),
        PowerStatus(0, kCategory, 1, kPowerStatusId, "%d", 10),
        PollInterval(100, kCategory, 2, kPollIntervalId, "%d", 10) {
    AddManagerTestTexts();
    // Done in the body because the base class is built before the properties. The first flag is
    // request mode, the second persistence and the fourth the enabled state.
    AddProperty(&PowerStatus, true, true, true, true);
    AddProperty(&PollInterval, false, true, false, false);
  }
  TProperty<int32_t> PowerStatus;
  TProperty<int32_t> PollInterval;
};

TEST(PropertyManager, RegistrationSetsTheStartFlags) {
  CTestOwner owner(true);
  EXPECT_EQ(owner.GetPropertyCount(), 2);
  EXPECT_EQ(owner.GetProperty(0), &owner.PowerStatus);
  EXPECT_EQ(owner.GetProperty(1), &owner.PollInterval);
  EXPECT_EQ(owner.GetProperty(-1), nullptr);
  EXPECT_EQ(owner.GetProperty(2), nullptr);
  EXPECT_EQ(owner.FindPropertyIndex(&owner.PollInterval), 1);
  // Has the same name id as PollInterval and is still not found: the search goes by the object,
  // not by its name.
  TProperty<int32_t> stranger(0, kPollIntervalId, "%d", 10);
  EXPECT_EQ(owner.FindPropertyIndex(&stranger), -1);

  EXPECT_EQ(owner.PowerStatus.GetOwner(), &owner);
  EXPECT_TRUE(owner.PowerStatus.IsSupported());
  EXPECT_TRUE(owner.PowerStatus.IsEnabled());
  EXPECT_TRUE(owner.PowerStatus.IsRequestMode());
  EXPECT_TRUE(owner.PowerStatus.IsMarked());
  EXPECT_TRUE(owner.PollInterval.IsSupported());
  EXPECT_FALSE(owner.PollInterval.IsEnabled());
  EXPECT_FALSE(owner.PollInterval.IsRequestMode());
  EXPECT_FALSE(owner.PollInterval.IsMarked());
  EXPECT_FALSE(owner.GetStateFlag());
  EXPECT_EQ(owner.GetNotifyGroup(), -1);
}

TEST(PropertyManager, ChangesBecomeNotifications) {
  CCategoryListener listener(kCategory);
  CTestOwner owner(false);  // registering the enabled property posts "Set Enabled"
  EXPECT_THAT(listener.Take(), ElementsAre("-1/1/2"));

  owner.PowerStatus.SetValue(3);
  EXPECT_THAT(listener.Take(), ElementsAre("-1/1/4", "-1/1/16"));

  owner.SetNotifyGroup(2);
  owner.PowerStatus.ConfirmRequest();
  owner.PowerStatus.SetValueRead(3);
  owner.PollInterval.SetNotifyDirty(true);
  owner.PollInterval.SetValue(200);
  // The confirmation gives 4 and the read-back 8. PollInterval is not in request mode, so its
  // change gives dirty (2048) and status (16) without a 4.
  EXPECT_THAT(listener.Take(), ElementsAre("2/1/4", "2/1/8", "2/2/2048", "2/2/16"));
  owner.PowerStatus.SetValue(4);
  // Take emptied the record, so these are the two notifications of SetValue(4). The caller is the
  // owner, not the property.
  EXPECT_THAT(listener.Callers(), ElementsAre(&owner, &owner));
}

TEST(PropertyManager, QuietManagerPostsNothing) {
  CCategoryListener listener(kCategory);
  CTestOwner owner(true);
  owner.PowerStatus.SetValue(3);
  // The request expects two read-backs, so the second failure raises the read error, which a
  // manager that is not quiet would post.
  owner.PowerStatus.DecreaseReading();
  owner.PowerStatus.DecreaseReading();
  owner.PollInterval.SetEnabled(true);
  EXPECT_THAT(listener.Take(), IsEmpty());
}

TEST(PropertyManager, FindsPropertiesByName) {
  CTestOwner owner(true);
  // LowerCase ignores case on both sides. Sanitise matches against the property name without its
  // space, so "PowerStatus" fits "Power Status", while a hyphen in the given name still fails.
  const struct {
    const char* Name;
    bool LowerCase;
    bool Sanitise;
    IProperty* Expected;
  } cases[] = {
      {"Power Status", false, false, &owner.PowerStatus},
      {"power status", false, false, nullptr},
      {"power status", true, false, &owner.PowerStatus},
      {"POLL INTERVAL", true, false, &owner.PollInterval},
      {"PowerStatus", false, false, nullptr},
      {"PowerStatus", false, true, &owner.PowerStatus},
      {"powerstatus", true, true, &owner.PowerStatus},
      {"Power-Status", false, true, nullptr},
      {reinterpret_cast<const char*>(62140), true, false, &owner.PowerStatus},
      {"", false, false, nullptr},
      {nullptr, false, false, nullptr},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(owner.FindProperty(row.Name, row.LowerCase, row.Sanitise), row.Expected)
        << (reinterpret_cast<uintptr_t>(row.Name) > 0xFFFF ? row.Name : "(id)") << " " << row.LowerCase << " "
        << row.Sanitise;
  }
}

TEST(PropertyManager, ReadingSkipsMissingElementsAndContinues) {
  CTestOwner owner(true);
  CStructuredElement element("Settings");
  // No child for PowerStatus, which is registered first: it keeps 0 and the loop still reaches
  // PollInterval.
  element.AddChild(CStructuredElement("PollInterval", "250"));
  owner.SerializeElements(element, false);
  EXPECT_EQ(owner.PowerStatus.GetValue(), 0);
  EXPECT_EQ(owner.PollInterval.GetValue(), 250);

  CStructuredElement attributes("settings");
  attributes.AddAttribute("PowerStatus", "1");
  owner.SerializeAttributes(attributes, false);
  EXPECT_EQ(owner.PowerStatus.GetConfirmedValue(), 1);
  EXPECT_EQ(owner.PollInterval.GetValue(), 250);
}

}  // namespace
