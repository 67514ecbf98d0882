#include <gtest/gtest.h>

#include "platform/os/Event.h"
#include "platform/os/EventTimer.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {

using os::CEvent;
using os::EResetPolicy;

TEST(EventTimerTest, ExpirySetsTheEventOnce) {
  CEvent event(EResetPolicy::Automatic);
  const uint32_t start = os::GetTickCount();
  const uint32_t id = os::SetTimerEvent(10, event);
  ASSERT_NE(0u, id);
  EXPECT_EQ(0u, os::WaitForSingleObject(event, os::kInfinite));
  EXPECT_GE(os::GetTickCount() - start, 10u);
  EXPECT_FALSE(os::KillTimerEvent(id));  // one-shot: already gone
}

TEST(EventTimerTest, KilledTimerNeverFires) {
  CEvent event(EResetPolicy::Manual);
  const uint32_t id = os::SetTimerEvent(20, event);
  ASSERT_NE(0u, id);
  EXPECT_TRUE(os::KillTimerEvent(id));
  EXPECT_FALSE(os::KillTimerEvent(id));
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 60));  // well past its due time
}

TEST(EventTimerTest, KillRacingExpiryIsSynchronous) {
  // A kill that reports success must leave the event untouched for good; one that comes too
  // late finds the event already set.
  CEvent event(EResetPolicy::Manual);
  int killed = 0;
  for (int round = 0; round < 200; ++round) {
    event.Reset();
    const uint32_t id = os::SetTimerEvent(round % 3, event);
    ASSERT_NE(0u, id);
    if (round % 2) os::Sleep(0);
    if (os::KillTimerEvent(id)) {
      ++killed;
      EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 0));
    } else {
      EXPECT_EQ(0u, os::WaitForSingleObject(event, 0));
    }
  }
  event.Reset();
  EXPECT_EQ(os::kWaitTimeout, os::WaitForSingleObject(event, 20)) << killed;  // nothing late
}

// Only the order is checked, never how late a timer is: once the later timer is seen to have
// fired, the earlier one (set after it) has fired too.
TEST(EventTimerTest, TimersFireInDueOrder) {
  CEvent early(EResetPolicy::Manual), late(EResetPolicy::Manual);
  ASSERT_NE(0u, os::SetTimerEvent(40, late));
  ASSERT_NE(0u, os::SetTimerEvent(5, early));
  EXPECT_EQ(0u, os::WaitForSingleObject(late, os::kInfinite));
  EXPECT_EQ(0u, os::WaitForSingleObject(early, 0));
}

TEST(EventTimerTest, TimerOutlivesItsEventObject) {
  auto* event = new CEvent(EResetPolicy::Automatic);
  ASSERT_NE(0u, os::SetTimerEvent(1, *event));
  delete event;  // the timer keeps its own reference
  CEvent probe(EResetPolicy::Manual);
  ASSERT_NE(0u, os::SetTimerEvent(5, probe));
  EXPECT_EQ(0u, os::WaitForSingleObject(probe, os::kInfinite));
}

}  // namespace
