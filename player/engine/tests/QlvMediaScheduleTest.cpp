/*
 * Runs CQlvMediaSchedule with two small subclasses, one that notes what it handled and one that
 * confirms its commands, and tests CMediaStateEvents on its own without a thread. Messages and
 * timer events go in from the test thread and are handled on the schedule's thread. A gate event
 * holds that thread inside a handler, so the test can fill the queue or look at the state while a
 * step is surely unfinished.
 */
#include "player/engine/QlvMediaSchedule.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/os/EventTimer.h"
#include "platform/os/MessageQueue.h"
#include "platform/os/Waitable.h"

namespace {

// Records what it handled; a message with wParam 1 holds the thread until the gate opens.
class CRecordingSchedule final : public CQlvMediaSchedule {
 public:
  // Makes the events 0 and 1, the indexes the timer test uses.
  CRecordingSchedule() { CreateEvents(2); }
  // Ends the thread while this class's members still exist, since its handlers use them. The wait
  // has no limit, so a test that held the thread must open the gate before the schedule goes out
  // of scope.
  ~CRecordingSchedule() override { Quit(os::kInfinite); }

  std::vector<uint32_t> Handled() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Handled;
  }
  os::CEvent m_Entered{os::EResetPolicy::Automatic};
  // Stays open once set, so it holds back no later message.
  os::CEvent m_Gate{os::EResetPolicy::Manual};
  os::CEvent m_HandledOne{os::EResetPolicy::Automatic};

 protected:
  // The message is noted before m_Entered is set, so a test woken by that event already finds it
  // in Handled().
  void OnMessage(const os::SMessage& message) override {
    Note(message.Message);
    if (message.WParam == 1) {
      m_Entered.Set();
      os::WaitForSingleObject(m_Gate, os::kInfinite);
    }
  }
  void OnEvent(int index) override { Note(static_cast<uint32_t>(index)); }

 private:
  // Messages and event indexes share one list, in the order handled. The event is set after the
  // entry is in and the lock released, so the woken test can read it at once.
  void Note(uint32_t what) {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Handled.push_back(what);
    }
    m_HandledOne.Set();
  }
  std::mutex m_Mutex;
  std::vector<uint32_t> m_Handled;
};

TEST(QlvMediaSchedule, QuitEndsTheLoopWhereItStandsInTheQueue) {
  CRecordingSchedule schedule;
  ASSERT_TRUE(schedule.Start());
  ASSERT_TRUE(schedule.PostThreadMessage(QLV_SCHEDULE_PLAY, 1));
  // With the thread held inside the first message, the next three are sure to queue up behind it
  // in posting order. The stop before the quit is still handled, the pause after it is not.
  ASSERT_EQ(os::WaitForSingleObject(schedule.m_Entered, os::kInfinite), 0u);
  schedule.PostThreadMessage(QLV_SCHEDULE_STOP);
  schedule.PostThreadMessage(os::kWmQuit);
  schedule.PostThreadMessage(QLV_SCHEDULE_PAUSE);
  schedule.m_Gate.Set();
  ASSERT_TRUE(schedule.WaitFor(os::kInfinite));
  EXPECT_FALSE(schedule.IsRunning());
  EXPECT_EQ(schedule.Handled(), (std::vector<uint32_t>{QLV_SCHEDULE_PLAY, QLV_SCHEDULE_STOP}));
}

TEST(QlvMediaSchedule, QuitWaitIsBoundedWhileAStepRuns) {
  CRecordingSchedule schedule;
  ASSERT_TRUE(schedule.Start());
  schedule.PostThreadMessage(QLV_SCHEDULE_FRAME, 1);
  ASSERT_EQ(os::WaitForSingleObject(schedule.m_Entered, os::kInfinite), 0u);
  // The held handler cannot return, so this wait runs out and the thread goes on; the second Quit
  // succeeds once the gate is open.
  EXPECT_FALSE(schedule.Quit(20));
  EXPECT_TRUE(schedule.IsRunning());
  schedule.m_Gate.Set();
  EXPECT_TRUE(schedule.Quit(os::kInfinite));
  EXPECT_EQ(schedule.Handled(), std::vector<uint32_t>{QLV_SCHEDULE_FRAME});
}

TEST(QlvMediaSchedule, TimerStepsRunOnTheThreadAndAStoppedTimerDropsItsExpiry) {
  CRecordingSchedule schedule;
  ASSERT_TRUE(schedule.Start());
  schedule.StartTimer(1, 5);
  ASSERT_EQ(os::WaitForSingleObject(schedule.m_HandledOne, os::kInfinite), 0u);
  EXPECT_EQ(schedule.Handled(), std::vector<uint32_t>{1});
  schedule.Quit(os::kInfinite);

  // Expires while no thread waits; stopping it afterwards drops that step.
  CRecordingSchedule idle;
  idle.StartTimer(0, 5);
  os::CEvent later(os::EResetPolicy::Automatic);
  // Waits on a second timer of 40 against the first one's 5, so the first has expired before it is
  // stopped.
  os::SetTimerEvent(40, later);
  ASSERT_EQ(os::WaitForSingleObject(later, os::kInfinite), 0u);
  idle.StopTimer(0);
  idle.StopTimer(1);  // none armed
  ASSERT_TRUE(idle.Start());
  idle.PostThreadMessage(QLV_SCHEDULE_PAUSE);
  ASSERT_EQ(os::WaitForSingleObject(idle.m_HandledOne, os::kInfinite), 0u);
  // Had the expiry survived StopTimer, the thread would have an event 0 to note besides the pause.
  EXPECT_EQ(idle.Handled(), std::vector<uint32_t>{QLV_SCHEDULE_PAUSE});
}

// Confirms every command it handled through its own state events.
class CConfirmingSchedule final : public CQlvMediaSchedule, public CMediaStateEvents {
 public:
  CConfirmingSchedule() {
    CreateEvents(1);
    SetStateEvents(this);
  }
  ~CConfirmingSchedule() override { Quit(os::kInfinite); }
  os::CEvent m_Gate{os::EResetPolicy::Manual};

 protected:
  // Holds every message until the gate opens, so a command can be seen unconfirmed while its
  // handler has not returned.
  void OnMessage(const os::SMessage&) override { os::WaitForSingleObject(m_Gate, os::kInfinite); }
  void OnEvent(int) override {}
};

TEST(QlvMediaSchedule, ACommandIsConfirmedOnceItsHandlerReturned) {
  CConfirmingSchedule schedule;
  ASSERT_TRUE(schedule.Start());
  ASSERT_TRUE(schedule.PostCommand(QLV_SCHEDULE_FRAME, 7, 1));
  // False whether the thread has not yet taken the command or stands in its handler, so the check
  // does not depend on timing.
  EXPECT_FALSE(schedule.WaitConfirmed(QLV_SCHEDULE_FRAME, 7, 0));
  schedule.m_Gate.Set();
  EXPECT_TRUE(schedule.WaitConfirmed(QLV_SCHEDULE_FRAME, 7, os::kInfinite));
}

// A confirmation answers its own command and the earlier ones (commands are done in posting
// order), never a later one; also past what 32 bits hold.
TEST(QlvMediaSchedule, AConfirmationAnswersItsCommandAndThoseBefore) {
  constexpr uint32_t kNotACommand = os::kWmUser + 1;
  for (const uint32_t command : {QLV_SCHEDULE_PLAY, QLV_SCHEDULE_STOP, QLV_SCHEDULE_PAUSE, QLV_SCHEDULE_FRAME}) {
    // The second start crosses the 32-bit limit within the test: 0xFFFFFFFE + 2 is 0x100000000,
    // which cut to 32 bits would be 0 and answer nothing.
    for (const uint64_t first : {uint64_t{1}, uint64_t{0xFFFFFFFE}}) {
      SCOPED_TRACE(std::to_string(command) + " from " + std::to_string(first));
      CMediaStateEvents events;
      // Builds the message as the schedule would pass it on, with the command's number in the last
      // field.
      const auto confirm = [&](uint32_t message, uint64_t number) {
        events.Confirm({message, 0, static_cast<intptr_t>(number)});
      };
      // A wait of 0 only asks whether the number is confirmed and never blocks.
      const auto done = [&](uint64_t number) { return events.WaitConfirmed(command, number, 0); };
      EXPECT_FALSE(done(first));
      confirm(command, first);
      EXPECT_EQ(os::WaitForSingleObject(*events.ConfirmationOf(command), 0), 0u) << "the event wakes the engine";
      EXPECT_TRUE(done(first));
      EXPECT_TRUE(done(first - 1));
      EXPECT_FALSE(done(first + 1)) << "a late confirmation answers no later command";
      // Neither this nor the next call may change what is confirmed: a number of 0 must not take
      // back the first, and a higher number under another message must not count for this command.
      confirm(command, 0);  // posted without a number
      confirm(kNotACommand, first + 1);
      EXPECT_TRUE(done(first));
      EXPECT_FALSE(done(first + 1));
      // Number first + 1 is never confirmed itself; the confirmation of the one after it answers
      // for it.
      confirm(command, first + 2);
      EXPECT_TRUE(done(first + 1));
      EXPECT_TRUE(done(first + 2));
      EXPECT_FALSE(done(first + 3));
    }
  }
}

TEST(QlvMediaSchedule, StateEventsResetAsTheEngineNeeds) {
  CMediaStateEvents events;
  events.m_Play.Set();
  events.m_End.Set();
  EXPECT_EQ(os::WaitForSingleObject(events.m_Play, 0), 0u);
  EXPECT_EQ(os::WaitForSingleObject(events.m_Play, 0), os::kWaitTimeout);  // one confirmation, one wait
  EXPECT_EQ(os::WaitForSingleObject(events.m_End, 0), 0u);
  EXPECT_EQ(os::WaitForSingleObject(events.m_End, 0), 0u);  // stays until reset
  // Not set until now, and setting the other two leaves it alone.
  EXPECT_EQ(os::WaitForSingleObject(events.m_Begin, 0), os::kWaitTimeout);
}

}  // namespace
