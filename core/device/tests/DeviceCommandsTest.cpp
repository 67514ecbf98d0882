/*
 * Exercises the command queue of a device, its error count and the log lines it writes about
 * commands. Most tests call the device directly without opening it, so queueing, popping and error
 * handling run on the test's own threads. The event test has to open the device first, because the
 * event does not exist before that.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/device/tests/DeviceTestSupport.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The description is the only thing set, as the tests tell commands apart by it.
CCommandBlock Command(const char* description) {
  CCommandBlock command;
  command.SetDescription(description);
  return command;
}

// The second argument of QueueCommand puts a command ahead of those already waiting, so "urgent"
// leaves first although it came last.
TEST(DeviceCommands, QueueOrderAndPop) {
  CTestDevice device(true);
  device.QueueCommand(Command("first"), false);
  device.QueueCommand(Command("second"), false);
  device.QueueCommand(Command("urgent"), true);
  EXPECT_EQ(device.GetCommandCount(), 3);
  std::vector<std::string> order;
  CCommandBlock taken;
  while (device.PopCommand(taken)) order.push_back(taken.GetDescription());
  EXPECT_THAT(order, ElementsAre("urgent", "first", "second"));
  EXPECT_FALSE(device.PopCommand(taken));
  // A failed pop leaves the caller's block as it was.
  EXPECT_EQ(taken.GetDescription(), "second");
}

TEST(DeviceCommands, FailuresRaiseAndAGoodReplyClearsCommunication) {
  struct SCase {
    int32_t Threshold;
    std::vector<int32_t> Kinds;
    bool Raised;
  };
  // Errors of different kinds add up to one count, as the third case shows. Sending and packet
  // errors do not count: three of them stay below a threshold of 1.
  const SCase cases[] = {
      {1, {eDeviceErrorCommand}, true},
      {2, {eDeviceErrorCommand}, false},
      {2, {eDeviceErrorCommand, eDeviceErrorUnpack}, true},
      {1, {eDeviceErrorSending, eDeviceErrorPacket, eDeviceErrorSending}, false},
  };
  for (const SCase& entry : cases) {
    CTestDevice device(true);
    device.SetErrorThreshold(entry.Threshold);
    for (const int32_t kind : entry.Kinds) device.OnError(CCommandBlock(), kind);
    EXPECT_EQ((device.GetErrorStatus() & kErrorStatusCommunication) != 0, entry.Raised);
    // One good reply is enough to bring the count to 0, even after the two counted errors of the
    // third case.
    EXPECT_TRUE(device.OnReceived(CCommandBlock(), CCommandBlock()));
    EXPECT_EQ(device.GetErrorStatus() & kErrorStatusCommunication, 0u);
    EXPECT_EQ(device.GetErrorCount(), 0);
  }
}

// Server threads of a listening device fail and succeed at the same time: no count is lost
// and the count never goes below 0.
TEST(DeviceCommands, ConcurrentFailuresAndRepliesAreAllCounted) {
  constexpr int32_t kThreads = 4;
  constexpr int32_t kEach = 1000;
  // Returns only after joining its threads, so the checks that follow see the final count.
  auto onThreads = [&](const std::function<void()>& call) {
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int32_t i = 0; i < kEach; ++i) call();
      });
    }
    for (std::thread& thread : threads) thread.join();
  };
  CTestDevice raised(true);
  // The threshold is 4 * 1000 = 4000, reached only by the very last failure; one lost increment
  // would leave 3999 and no status.
  raised.SetErrorThreshold(kThreads * kEach);
  onThreads([&] { raised.OnError(CCommandBlock(), eDeviceErrorCommand); });
  EXPECT_EQ(raised.GetErrorCount(), kThreads * kEach);
  EXPECT_NE(raised.GetErrorStatus() & kErrorStatusCommunication, 0u);

  CTestDevice counted(true);
  // With 4001 the 4000 failures never raise the status. The 8000 replies that follow are twice as
  // many as needed, so many of them arrive when the count is already 0.
  counted.SetErrorThreshold(kThreads * kEach + 1);
  onThreads([&] { counted.OnError(CCommandBlock(), eDeviceErrorCommand); });
  onThreads([&] {
    counted.OnReceived(CCommandBlock(), CCommandBlock());
    counted.OnReceived(CCommandBlock(), CCommandBlock());
  });
  EXPECT_EQ(counted.GetErrorCount(), 0);
  EXPECT_EQ(counted.GetErrorStatus() & kErrorStatusCommunication, 0u);
}

TEST(DeviceCommands, ErrorLines) {
  CTestDevice device(false);
  CSourceLogCollector log(&device);
  // A command without a description gives a line that ends after the error; a described one is
  // named after "while sending".
  device.OnError(CCommandBlock(), eDeviceErrorPack);
  device.OnError(Command("System Inquiry"), eDeviceErrorFlowController);
  const std::vector<std::string> lines = log.Take();
  EXPECT_THAT(lines, testing::Contains("Warning|OnError: Pack error encountered"));
  EXPECT_THAT(lines,
              testing::Contains("Warning|OnError: Flow Controller error encountered while sending System Inquiry"));
}

TEST(DeviceCommands, SendTraceHidesCredentials) {
  CTestDevice device(false);
  CSourceLogCollector log(&device);
  CCommandBlock command = Command("Camera Inquiry");
  command.Address.AppendText("GET /cgi/query");
  command.Command.AppendText("authorization: Basic dXNlcjpzZWNyZXQ=\r\nX: 1\r\n");
  device.OnSend(command);
  const std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  // The byte counts are those of the whole parts, while the text is cut: 32 of the 45 command
  // bytes are shown, 15 for the name and 17 for the masked start of the value.
  EXPECT_THAT(lines[0], HasSubstr("OnSend: Camera Inquiry, 14 Address bytes : GET /cgi/query, 45 Command bytes : "
                                  "authorization: ***** *********** ..., 0 Data bytes : "));
  EXPECT_THAT(lines[0], Not(HasSubstr("dXNlcjpzZWNyZXQ")));
}

TEST(DeviceCommands, PurgeRemovesExactlyTheMatchingDescriptions) {
  CTestDevice device(false);
  for (const char* description : {"Poll", "Set", "Poll", "Poll Status", "Poll"})
    device.QueueCommand(Command(description), false);
  CSourceLogCollector log(&device);
  // A purge that finds nothing writes no log line.
  EXPECT_EQ(device.PurgeCommand("Nothing"), 0);
  EXPECT_THAT(log.Take(), testing::IsEmpty());
  EXPECT_EQ(device.PurgeCommand("Poll"), 3);
  EXPECT_THAT(log.Take(), ElementsAre("Debug|PurgeCommand: Purged 3 commands with the description \"Poll\""));
  std::vector<std::string> left;
  CCommandBlock taken;
  while (device.PopCommand(taken)) left.push_back(taken.GetDescription());
  // "Poll Status" stays, since the whole description is compared and not its beginning.
  EXPECT_THAT(left, ElementsAre("Set", "Poll Status"));
}

// The event is set by queueing and reset once the queue is seen empty.
TEST(DeviceCommands, TheCommandAvailableEventFollowsTheQueue) {
  CTestDevice device(false, "Events");
  {
    CSourceLogCollector log(&device);
    device.AcknowledgeCommandAvailable();
    EXPECT_THAT(log.Take(), ElementsAre("Debug|AcknowledgeCommandAvailable: m_hCommandAvailableEvent is NULL"));
  }
  // A listener without a port ends at once; its events stay until the device is closed.
  CWaitingLogCollector log(&device);
  device.SetDeviceMode(eDeviceModeListener);
  device.Open();
  ASSERT_TRUE(log.WaitForLine("is closing"));
  const std::shared_ptr<os::CEvent> event = device.GetCommandAvailableEvent();
  ASSERT_NE(event, nullptr);
  // A timeout of 0 only polls the event and never blocks the test.
  auto isSet = [&event] { return os::WaitForSingleObject(*event, 0) == 0; };

  device.QueueCommand(Command("first"), false);
  device.QueueCommand(Command("second"), false);
  EXPECT_TRUE(isSet());
  CCommandBlock taken;
  EXPECT_TRUE(device.PopCommand(taken));
  // One command is still queued, so acknowledging must leave the event set; otherwise a waiting
  // thread would miss that command.
  device.AcknowledgeCommandAvailable();
  EXPECT_TRUE(isSet());
  EXPECT_TRUE(device.PopCommand(taken));
  EXPECT_FALSE(isSet());
  // Set by hand while the queue is empty: a failed pop resets the event, and so does an
  // acknowledgement below.
  event->Set();
  EXPECT_FALSE(device.PopCommand(taken));
  EXPECT_FALSE(isSet());
  event->Set();
  device.AcknowledgeCommandAvailable();
  EXPECT_FALSE(isSet());
  device.Close(false, false);
}

}  // namespace
