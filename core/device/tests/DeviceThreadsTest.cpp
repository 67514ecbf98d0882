/*
 * The tests run CDevice's thread bodies, mainly against a scripted port, packetiser and flow
 * controller that share one CTransportScript, and check what was sent, answered, reported and
 * logged. The usual path is to fill the script, create and open the device, queue commands, wait
 * for a recorded state or log line, and close before reading the results. Script data is read
 * under the script's mutex while a thread may still use it. Hooks overridden in device subclasses
 * run on the device's thread, and events hold that thread at a chosen point while the test acts on
 * the device. The last two tests read real files through a CFilePort instead of the script.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/framing/JQMFileCameraFlowController.h"
#include "core/device/ports/FilePort.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/tests/DeviceTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "platform/os/Thread.h"
#include "platform/os/TickCount.h"

namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// A device with its scripted transport; the device is closed (not gracefully) at the end.
struct SScripted {
  explicit SScripted(const char* name = "Scripted") : Device(name) {
    Device.Create(&Port, &Packetiser, &FlowController);
  }
  // The destructor body runs before any member is destroyed, so the device is closed while the
  // script, the parts and the log collector still exist.
  ~SScripted() { Device.Close(false, false); }

  // Appends under the script's mutex, because a running device thread may be taking steps from the
  // same list. The steps are used up in the order given.
  void Add(std::initializer_list<SReceiveStep> steps) {
    std::lock_guard<std::mutex> guard(Script.Mutex);
    for (const SReceiveStep& step : steps) Script.Receives.push_back(step);
  }
  bool WaitForReplies(size_t count) {
    return Device.Record.WaitFor([&] { return Device.Replies.size() >= count; });
  }
  // Returns once a read is in progress. Tests call it before a stop, so that the stop meets a
  // thread inside the port and not one still on its way there.
  bool WaitUntilReceiving() {
    return PortRecord.WaitFor([&] {
      std::lock_guard<std::mutex> guard(Script.Mutex);
      return Script.Receiving > 0;
    });
  }
  // Returns a copy taken under the lock, so the caller can compare it while the device thread goes
  // on sending.
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> guard(Script.Mutex);
    return Script.Sent;
  }

  // The order of the members matters. The parts take a reference to Script and Log takes the
  // device, so each must be constructed after what it refers to; destruction runs the other way
  // round.
  CTransportScript Script;
  CThreadRecord PortRecord;
  CScriptedPort Port{Script, &PortRecord};
  CScriptedPacketiser Packetiser{Script};
  CScriptedFlowController FlowController{Script};
  CScriptedDevice Device;
  CWaitingLogCollector Log{&Device};
};

// Moves the process-wide tick count on for the test's time, and back at its end.
class CTickShift {
 public:
  // The destructor subtracts the shift from the count as it stands then, not from a saved value,
  // so time that passed meanwhile is kept. With a shift of 20000, a count of 1000 becomes 21000;
  // if it has reached 21500 by the end, it goes back to 1500.
  explicit CTickShift(uint32_t ms) : m_Ms(ms) { os::SetTickCountForTesting(os::GetTickCount() + ms); }
  // Not copyable, because the destructor of a copy would take the same shift off a second time.
  CTickShift(const CTickShift&) = delete;
  CTickShift& operator=(const CTickShift&) = delete;
  ~CTickShift() { os::SetTickCountForTesting(os::GetTickCount() - m_Ms); }

 private:
  uint32_t m_Ms;
};

TEST(DeviceThreads, SendsAQueuedCommandAndStoresTheReply) {
  SScripted setup;
  // The reply is complete at 5 bytes. The first read brings 3 and the second 2, so the thread has
  // to read again and join the pieces into "hello".
  setup.Script.ReplyLength = 5;
  setup.Add({SReceiveStep::Data("hel"), SReceiveStep::Data("lo")});
  // Sets the port error beforehand, so that the zero status checked below shows that the run
  // cleared it and not merely that nothing had set it.
  setup.Device.ErrorStatus().SetBits(kErrorStatusPort);
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Inquiry", "GET"), false);
  ASSERT_TRUE(setup.WaitForReplies(1));
  setup.Device.Close(false, true);  // lets the transaction finish

  EXPECT_THAT(setup.Device.Replies, ElementsAre("hello"));
  EXPECT_THAT(setup.Device.SentCommands, ElementsAre("Inquiry"));
  EXPECT_THAT(setup.Sent(), ElementsAre("GET"));
  // Read without the script's mutex, which is possible here because Close has already ended the
  // thread.
  EXPECT_EQ(setup.Script.Opens, 1);
  EXPECT_FALSE(setup.Port.IsOpen());  // closed when the thread ended
  EXPECT_EQ(setup.Device.GetErrorStatus(), 0u);
  CDeviceFrame frame;
  ASSERT_TRUE(setup.Device.GetRingBuffer(0)->GetNewest(frame));
  EXPECT_EQ(frame[0].ToString(), "hello");
  const std::vector<std::string> lines = setup.Log.Lines();
  EXPECT_THAT(lines, Contains("Debug|ClientThread: Opening Port"));
  EXPECT_THAT(lines, Contains(HasSubstr("[ClientThread]: Client thread with ID ")));
  // MatchesRegex has to match the whole line, so this also pins the level at its start and "is
  // starting" at its end.
  EXPECT_THAT(lines, Contains(testing::MatchesRegex("Warning\\|\\[ClientThread\\]: Client thread with ID [0-9A-F]+h "
                                                    "is starting")));
}

// Each case runs one command "Test" and then a command "Marker"; what happened before the
// marker was sent belongs to the test command.
TEST(DeviceThreads, TransactionFailuresAndRetries) {
  struct SCase {
    const char* Name;
    // Sets failure counts, retries and receive steps on a fresh setup before the device is opened.
    std::function<void(SScripted&)> Prepare;
    // The errors expected for "Test" alone, in the order they are reported.
    std::vector<int32_t> Errors;
    std::vector<std::string> Replies;
    // Lines that must be in the log; other lines may be there too.
    std::vector<std::string> Lines;
    // Whether the port error bit is still set at the moment the marker is sent.
    bool PortBit = false;
  };
  const SReceiveStep ok = SReceiveStep::Data("ok");
  // Each list of receives ends with what the marker needs for its own reply. A step too few would
  // make the marker fail, and a case whose test command never gets as far as a read therefore has
  // a single "ok".
  const SCase cases[] = {
      {"port stays closed",
       [&](SScripted& s) {
         s.Script.OpenFailures = 1;
         s.Add({ok});
       },
       {eDeviceErrorPortOpen},
       {},
       {"Warning|ClientThread: Port was and remains closed",
        "Warning|OnError: Port Open error encountered while sending Test"},
       true},
      {"pack fails",
       [&](SScripted& s) {
         s.Script.PackFailures = 1;
         s.Add({ok});
       },
       {eDeviceErrorPack},
       {},
       {"Warning|OnError: Pack error encountered while sending Test"}},
      {"send fails on both tries of the packet",
       [&](SScripted& s) {
         // One retry makes two sends, and both are set to fail. That gives two sending errors,
         // then one for the packet and one for the command. The two failures are then used up, so
         // the marker goes through.
         s.Port.SetRetries(1);
         s.Script.SendFailures = 2;
         s.Add({ok});
       },
       {eDeviceErrorSending, eDeviceErrorSending, eDeviceErrorPacket, eDeviceErrorCommand},
       {},
       {"Warning|ClientThread: Packet #1 retry 1", "Warning|ClientThread: Failed to process Packet",
        "Warning|ClientThread: Failed to process Command"}},
      {"flow controller fails",
       [&](SScripted& s) {
         s.Script.FlowFailures = 1;
         s.Add({ok});
       },
       {eDeviceErrorFlowController, eDeviceErrorPacket, eDeviceErrorCommand},
       {},
       {}},
      {"nothing received",
       [&](SScripted& s) {
         s.Add({SReceiveStep::Returns(-1), ok});
       },
       {eDeviceErrorReceiving, eDeviceErrorPacket, eDeviceErrorCommand},
       {},
       {"Warning|OnError: Receiving error encountered while sending Test"}},
      {"packet check fails, the retried packet passes",
       [&](SScripted& s) {
         // The first "ok" is read and rejected by the check, the second answers the retry, and the
         // third is for the marker. The packet recovers, so no packet or command error follows.
         s.Port.SetRetries(1);
         s.Script.CheckFailures = 1;
         s.Add({ok, ok, ok});
       },
       {eDeviceErrorPacketCheck},
       {"ok"},
       {"Warning|ClientThread: Packet #1 retry 1"}},
      {"unpack fails on every command attempt",
       [&](SScripted& s) {
         // Two command retries make three attempts, which matches the three unpack failures. Each
         // attempt reads one "ok", and the fourth is for the marker. The packets themselves
         // arrive, so no packet error is expected.
         s.FlowController.SetCommandRetries(2);
         s.Script.UnpackFailures = 3;
         s.Add({ok, ok, ok, ok});
       },
       {eDeviceErrorUnpack, eDeviceErrorUnpack, eDeviceErrorUnpack, eDeviceErrorCommand},
       {},
       {"Warning|ClientThread: Command retry 1", "Warning|ClientThread: Command retry 2",
        "Warning|ClientThread: Failed to process Command"}},
      {"parse fails once, the retried command passes",
       [&](SScripted& s) {
         // One retry makes two attempts. The first one's reply is read but not parsed, so only the
         // second one's reply is expected, and the third "ok" is left for the marker.
         s.FlowController.SetCommandRetries(1);
         s.Device.ParseFailures = 1;
         s.Add({ok, ok, ok});
       },
       {eDeviceErrorParse},
       {"ok"},
       {"Warning|ClientThread: Command retry 1"}},
      {"second packet gets nothing",
       [&](SScripted& s) {
         // The setting holds for the marker as well, which is why two "ok" steps follow the failed
         // read. The first packet of the test command did arrive, yet no reply is expected, since
         // the command fails as a whole.
         s.Script.PacketsPerCommand = 2;
         s.Add({ok, SReceiveStep::Returns(-1), ok, ok});
       },
       {eDeviceErrorReceiving, eDeviceErrorPacket, eDeviceErrorCommand},
       {},
       {}},
      {"whatever arrives, until a read of nothing",
       [&](SScripted& s) {
         // With a length of -1 the reply has no fixed size, and a read that returns 0 ends it:
         // "abc" and "def" are joined, and the 0 closes the reply. The marker needs its own
         // closing 0 after its "ok".
         s.Script.ReplyLength = -1;
         s.Add({SReceiveStep::Data("abc"), SReceiveStep::Data("def"), SReceiveStep::Returns(0), ok,
                SReceiveStep::Returns(0)});
       },
       {},
       {"abcdef"},
       {}},
      {"whatever arrives, until a read fails",
       [&](SScripted& s) {
         // A read of -1 is a failure and not an end, so the "abc" already received is dropped and
         // no reply is given.
         s.Script.ReplyLength = -1;
         s.Add({SReceiveStep::Data("abc"), SReceiveStep::Returns(-1), ok, SReceiveStep::Returns(0)});
       },
       {eDeviceErrorReceiving, eDeviceErrorPacket, eDeviceErrorCommand},
       {},
       {}},
  };
  for (const SCase& entry : cases) {
    SCOPED_TRACE(entry.Name);
    // Built anew for each case, so that leftover steps or failure counts of one case can't reach
    // the next.
    SScripted setup;
    entry.Prepare(setup);
    setup.Device.Open();
    setup.Device.QueueCommand(ScriptedCommand("Test"), false);
    setup.Device.QueueCommand(ScriptedCommand("Marker", "mark"), false);
    // The commands run in the order they were queued, so once the marker is answered everything
    // about "Test" has been recorded.
    ASSERT_TRUE(setup.Device.Record.WaitFor([&] { return setup.Device.HasReplied("Marker"); }));
    setup.Device.Close(false, false);
    EXPECT_THAT(setup.Device.ErrorsOf("Test"), ElementsAreArray(entry.Errors));
    EXPECT_THAT(setup.Device.ErrorsOf("Marker"), IsEmpty());
    EXPECT_THAT(setup.Device.RepliesOf("Test"), ElementsAreArray(entry.Replies));
    // Has to hold before the next check, which reads the last recorded status and takes it for the
    // one at the marker's send.
    ASSERT_EQ(setup.Device.SentCommands.back(), "Marker");
    EXPECT_EQ((setup.Device.StatusAtSend.back() & kErrorStatusPort) != 0, entry.PortBit);
    const std::vector<std::string> lines = setup.Log.Lines();
    for (const std::string& line : entry.Lines) EXPECT_THAT(lines, Contains(line));
  }
}

// A multipart stream whose parts came in one read: the parts kept behind the first are
// each taken without a read, also when the peer has gone meanwhile.
TEST(DeviceThreads, StreamPartsKeptFromAnEarlierReadAreTakenFirst) {
  // Keeps what follows each part for the next one.
  class CStreamDevice : public CScriptedDevice {
   public:
    // The reply's Info holds what was read beyond this part. Handing it back as the receive
    // remainder lets the next transaction start from those bytes instead of from the port.
    bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
      m_ReceiveRemainder = reply.Info;
      return CScriptedDevice::OnReceived(reply, command);
    }
  };
  CTransportScript script;
  // A single step carries the response header and three parts of 2 bytes each. Nothing follows
  // "P3", neither a line end nor a boundary, so the last part has to be recognised as complete by
  // its Content-Length.
  script.Receives.push_back(SReceiveStep::Data(
      "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
      "--b\r\nContent-Length: 2\r\n\r\nP1\r\n--b\r\nContent-Length: 2\r\n\r\nP2\r\n"
      "--b\r\nContent-Length: 2\r\n\r\nP3"));
  // Every later read fails: the peer is gone.
  CScriptedPort port(script);
  CHttpPacketiser packetiser(true);
  packetiser.SetStream(true);
  CHttpFlowController flowController(true);
  flowController.SetStream(true);
  CStreamDevice device;
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  device.QueueCommand(ScriptedCommand("Start", "GET /video"), false);
  // These commands have no data to send; they only make the device take the next part of the
  // stream.
  for (const char* next : {"Next 1", "Next 2"}) device.QueueCommand(ScriptedCommand(next, ""), false);
  // Waits until the third command is sent, not answered. The graceful close that follows lets that
  // transaction finish, after which the results can be read without a lock.
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.SentCommands.size() == 3; }));
  device.Close(false, true);
  EXPECT_THAT(device.Replies, ElementsAre("P1", "P2", "P3"));
  // An empty list also shows that the port was not read again, as a second read would have been
  // reported as a receiving error.
  EXPECT_THAT(device.Errors, IsEmpty());
}

TEST(DeviceThreads, StopDuringAReceiveEndsTheThreadAtOnce) {
  SScripted setup;
  // A Block step gives way to the device's stop event, unlike BlockUntil in later tests, which
  // holds the read until the test releases it.
  setup.Add({SReceiveStep::Block()});
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Test"), false);
  ASSERT_TRUE(setup.WaitUntilReceiving());
  setup.Device.Close(false, false);
  EXPECT_FALSE(setup.Device.IsRunning());
  // The cut-off transaction counts as neither failed nor answered: no error is reported for it and
  // no reply is stored.
  EXPECT_THAT(setup.Device.ErrorsOf("Test"), IsEmpty());
  EXPECT_THAT(setup.Device.Replies, IsEmpty());
  EXPECT_FALSE(setup.Port.IsOpen());
  EXPECT_THAT(setup.Log.Lines(), Contains(HasSubstr("is closing")));
}

// Close holds the lifecycle lock while it waits for the threads; a hook on the device's
// thread that asks for a reader more or less meanwhile gets the count at once.
TEST(DeviceThreads, ReaderCallsOfTheDevicesThreadDoNotWaitForClose) {
  // Both events are manual-reset and stay signalled, so it does not matter whether the waiting
  // side or the setting side gets there first.
  os::CEvent inHook(os::EResetPolicy::Manual);
  os::CEvent closing(os::EResetPolicy::Manual);
  SScripted setup;
  setup.Script.DefaultReply = "ok";
  setup.Device.SetEndThreadsWait(5000);  // only so that a failure ends
  // Starts at -1 so that a hook that never got this far can't be mistaken for a returned count of
  // 0.
  int32_t added = -1;
  int32_t removed = -1;
  // Runs on the device's thread. It parks there until Close is known to be waiting for this very
  // thread, and only then makes the two calls. If they waited for the lock that Close holds, each
  // side would wait for the other until the timeout.
  setup.Device.OnReply = [&](const CCommandBlock&) {
    inHook.Set();
    os::WaitForSingleObject(closing, 30000);
    added = setup.Device.AddReader();
    removed = setup.Device.RemoveReader();
  };
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Test"), false);
  ASSERT_EQ(os::WaitForSingleObject(inHook, 30000), 0u);
  std::thread closer([&] { setup.Device.Close(false, true); });
  // This line shows that Close has begun to stop the thread. Releasing the hook earlier could let
  // it finish before Close holds the lock, and the test would then prove nothing.
  EXPECT_TRUE(setup.Log.WaitForLine("Debug|EndThreads: Stopping 1 thread"));
  closing.Set();
  closer.join();
  EXPECT_EQ(added, 0);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(setup.Device.GetReaderCount(), 0);
  // A timeout here would mean that the reader calls had blocked the thread until Close gave up on
  // it.
  EXPECT_THAT(setup.Log.Lines(), Not(Contains("Error|EndThreads: Timeout during Wait")));
}

TEST(DeviceThreads, GracefulEndOfAStuckThreadFallsBackToAForcedOne) {
  SScripted setup;
  // The wait has to run out in this test, so it is kept short.
  setup.Device.SetEndThreadsWait(100);
  setup.Add({SReceiveStep::Block()});
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Test"), false);
  ASSERT_TRUE(setup.WaitUntilReceiving());
  // A graceful close leaves the running transaction alone, so the blocked read goes on until the
  // wait of 100 ms is over. The forced stop that follows is what ends the read.
  setup.Device.Close(false, true);
  EXPECT_FALSE(setup.Device.IsRunning());
  EXPECT_EQ(setup.Device.GetThreadStopEvent(), nullptr);
  const std::vector<std::string> lines = setup.Log.Lines();
  EXPECT_THAT(lines, Contains("Error|EndThreads: Timeout during Wait"));
  EXPECT_THAT(lines, Contains("Error|EndThreads: Thread list not empty after graceful attempt to close threads"));
}

// A thread that ignores its stop event (stuck in a port read) cannot be ended; it is left
// aside, never runs beside the next main thread, and the destructor waits for it.
TEST(DeviceThreads, AThreadThatDoesNotStopIsKeptAsideAndReplaced) {
  // Declared before the setup and so destroyed after it, because the stuck thread may still wait
  // on this event while the device is being destroyed.
  os::CEvent release(os::EResetPolicy::Manual);
  SScripted setup;
  setup.Device.SetEndThreadsWait(50);
  // The first thread takes the blocking step, which leaves the two "ok" steps for the commands of
  // the second thread.
  setup.Add({SReceiveStep::BlockUntil(&release), SReceiveStep::Data("ok"), SReceiveStep::Data("ok")});
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("First"), false);
  ASSERT_TRUE(setup.WaitUntilReceiving());
  setup.Device.Close(false, false);
  // The device counts as not running although the first thread is still inside the port read. It
  // is this state that lets the next Open start a new thread.
  EXPECT_FALSE(setup.Device.IsRunning());
  EXPECT_THAT(setup.Log.Lines(),
              Contains(HasSubstr("Error|CleanupFinishedThreads: Closing active thread with handle ")));

  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Second"), false);
  // Answered while the first thread is still held, so the reply can only come from the new one.
  ASSERT_TRUE(setup.WaitForReplies(1));
  release.Set();
  // The first thread ends without touching the port or taking a command.
  ASSERT_TRUE(setup.Log.WaitForLine("Replaced by a newer thread"));
  setup.Device.QueueCommand(ScriptedCommand("Third"), false);
  ASSERT_TRUE(setup.WaitForReplies(2));
  EXPECT_TRUE(setup.Port.IsOpen());
  // The same thread answered "Second" and "Third", so the old one took no command after its
  // release.
  EXPECT_EQ(setup.Device.ReplyThreads[0], setup.Device.ReplyThreads[1]);
  EXPECT_EQ(setup.Device.ThreadStarts, 2);
}

// Open on a device whose thread was asked to finish replaces that thread without waiting
// for it to finish on its own: neither for the transaction it is in, nor for a forced
// command that keeps it going. A command the replaced thread took and had not sent is done
// by the new thread, once.
TEST(DeviceThreads, OpenDuringAGracefulFinishReplacesTheThread) {
  enum class EBusy { InATransaction, KeptByAForcedCommand, HoldingTheNextCommand };
  struct SCase {
    const char* Name;
    EBusy Busy;
  };
  for (const SCase& entry : {SCase{"in a transaction", EBusy::InATransaction},
                             SCase{"kept by a forced command", EBusy::KeptByAForcedCommand},
                             SCase{"holding the next command, not yet sent", EBusy::HoldingTheNextCommand}}) {
    SCOPED_TRACE(entry.Name);
    SScripted setup;
    setup.Script.DefaultReply = "ok";
    setup.Device.SetEndThreadsWait(5000);  // only so that a failure ends
    const bool forced = entry.Busy == EBusy::KeptByAForcedCommand;
    setup.Device.SetForcedCommand(forced);
    if (entry.Busy == EBusy::InATransaction) setup.Add({SReceiveStep::Block()});
    setup.Device.Open();
    os::CEvent taken(os::EResetPolicy::Manual);
    // Lets only the first taker of "Second" wait. The new thread takes the same command again and
    // must pass straight through.
    std::atomic<bool> hold{true};
    switch (entry.Busy) {
      case EBusy::InATransaction:
        setup.Device.QueueCommand(ScriptedCommand("First"), false);
        ASSERT_TRUE(setup.WaitUntilReceiving());
        break;
      case EBusy::KeptByAForcedCommand:
        ASSERT_TRUE(setup.Device.Record.WaitFor([&] { return setup.Device.ThreadStarts == 1; }));
        break;
      case EBusy::HoldingTheNextCommand: {
        // The thread takes "Second" and goes on only once its replacement has stopped it.
        const std::shared_ptr<os::CEvent> stop = setup.Device.GetThreadStopEvent();
        ASSERT_NE(stop, nullptr);
        setup.Device.OnTaken = [&, stop](const CCommandBlock& command) {
          if (command.GetDescription() != "Second" || !hold.exchange(false)) return;
          taken.Set();
          os::WaitForSingleObject(*stop, 30000);
        };
        setup.Device.QueueCommand(ScriptedCommand("Second"), false);
        ASSERT_EQ(os::WaitForSingleObject(taken, 30000), 0u);
        break;
      }
    }
    // Only asks for a graceful finish and does not wait, so the thread is still busy when the
    // device is opened again below.
    setup.Device.SignalStop(true);
    EXPECT_FALSE(setup.Device.IsRunning());
    // In the third case "Second" is already in the hands of the old thread; queueing it again
    // would make two replies out of one command.
    if (entry.Busy != EBusy::HoldingTheNextCommand) {
      setup.Device.QueueCommand(ScriptedCommand("Second"), false);  // opens a forced device
    }
    if (!forced) setup.Device.Open();
    ASSERT_TRUE(setup.Device.Record.WaitFor([&] { return setup.Device.HasReplied("Second"); }));
    setup.Device.SetForcedCommand(false);
    EXPECT_TRUE(setup.Device.IsRunning());
    // One reply in each case: "First" is dropped with its transaction, and "Second" is carried out
    // once even when the old thread had already taken it.
    EXPECT_EQ(setup.Device.ReplyCount(), 1u);
    // This line would mean that the old thread was left aside after the wait ran out, whereas here
    // it has to end on the stop.
    EXPECT_THAT(setup.Log.Lines(), Not(Contains(HasSubstr("did not end"))));
    // The new thread is still running, so the counter is read under the record's mutex.
    std::lock_guard<std::mutex> guard(setup.Device.Record.Mutex());
    EXPECT_EQ(setup.Device.ThreadStarts, 2);
  }
}

// A forced command whose hook does not look at the stop keeps its thread past a finish:
// Open waits for it no longer than the end-threads wait, says so, and starts anew.
TEST(DeviceThreads, OpenGivesUpOnAForcedCommandThatIgnoresTheStop) {
  os::CEvent inHook(os::EResetPolicy::Manual);
  os::CEvent release(os::EResetPolicy::Manual);
  // Only the first reply blocks. The replacement thread calls the same hook and has to get through
  // it to answer "Next".
  std::atomic<bool> first{true};
  SScripted setup;
  setup.Device.SetDeviceMode(eDeviceModeCommandOnlyClient);
  setup.Device.SetEndThreadsWait(50);
  // Stands for a hook that is deaf to the stop: it waits on the test's own event and not on the
  // device's, so Open can't shorten the wait.
  setup.Device.OnReply = [&](const CCommandBlock&) {
    if (!first.exchange(false)) return;
    inHook.Set();
    os::WaitForSingleObject(release, 30000);
  };
  setup.Device.SetForcedCommand(true);
  setup.Device.QueueCommand(ScriptedCommand("Stuck"), false);  // opens a forced device
  ASSERT_EQ(os::WaitForSingleObject(inHook, 30000), 0u);
  setup.Device.SignalStop(true);
  setup.Device.Open();
  EXPECT_THAT(setup.Log.Lines(),
              Contains("Error|BeginMainThread: Threads of the previous run did not end, starting anew beside them"));
  setup.Device.QueueCommand(ScriptedCommand("Next"), false);
  ASSERT_TRUE(setup.Device.Record.WaitFor([&] { return setup.Device.HasReplied("Next"); }));
  // Set only after "Next" has been answered, which shows that the new thread worked while the old
  // one was still held in its hook.
  release.Set();
  ASSERT_TRUE(setup.Log.WaitForLine("Replaced by a newer thread"));
  setup.Device.SetForcedCommand(false);
  EXPECT_TRUE(setup.Device.IsRunning());
  std::lock_guard<std::mutex> guard(setup.Device.Record.Mutex());
  EXPECT_EQ(setup.Device.ThreadStarts, 2);
}

// A thread that was left aside keeps its own stop event, signalled: a hook that waits on it
// once it is free again ends at once instead of waiting beside the new thread.
TEST(DeviceThreads, AThreadLeftAsideKeepsItsStopEventSignalled) {
  class CStuckDevice : public CScriptedDevice {
   public:
    // Releases the hook first, so that Close does not have to wait for it. Close belongs in this
    // destructor because the thread uses members and overrides of this class, which are gone once
    // the base destructor runs.
    ~CStuckDevice() override {
      release.Set();
      Close(false, false);
    }
    // The first call blocks until the release, then waits on the stop event it was given and
    // records the result. A signalled event gives 0 at once; one that had been reset or reused for
    // the new thread would keep it waiting for up to 30 seconds.
    bool OnIdleCommand(os::CEvent* stopEvent) override {
      if (stuck.exchange(false)) {
        Record.Change([&] { ++StuckCalls; });
        os::WaitForSingleObject(release, 30000);
        const uint32_t result = os::WaitForSingleObject(*stopEvent, 30000);
        Record.Change([&] { StopWait = result; });
      }
      return true;
    }
    std::atomic<bool> stuck{true};
    os::CEvent release{os::EResetPolicy::Manual};
    int32_t StuckCalls = 0;
    // 1 means that the second wait has not ended yet, and the test waits for it to change.
    uint32_t StopWait = 1;
  };
  CTransportScript script;
  script.DefaultReply = "ok";
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CStuckDevice device;
  CWaitingLogCollector log(&device);
  device.SetEndThreadsWait(50);
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.StuckCalls == 1; }));
  // Asks for an immediate stop without waiting. The Open that follows then finds the thread still
  // in its hook, gives up on it after 50 ms and starts a new one.
  device.SignalStop(false);
  device.Open();
  EXPECT_THAT(log.Lines(), Contains(HasSubstr("did not end")));
  device.QueueCommand(ScriptedCommand("Next"), false);
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.HasReplied("Next"); }));
  device.release.Set();
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.StopWait != 1; }));
  // It then ends as a replaced thread, without taking a command.
  ASSERT_TRUE(log.WaitForLine("Replaced by a newer thread"));
  std::lock_guard<std::mutex> guard(device.Record.Mutex());
  EXPECT_EQ(device.StopWait, 0u);
}

// A thread that Close gives up on while it runs a hook: Close returns only once that hook
// has returned, and the thread calls no hook afterwards, so the owner may destroy the
// device (and the subclass with it) right after Close.
TEST(DeviceThreads, CloseLeavesNoHookRunning) {
  // Lives outside the device, because the errors are examined after the device has been destroyed.
  struct SSeen {
    CThreadRecord Record;
    std::vector<int32_t> Errors;
  };
  // Stuck in the hook of the first failed send, whatever the stop says.
  class CStuckDevice : public CScriptedDevice {
   public:
    explicit CStuckDevice(SSeen& seen) : m_Seen(seen) {}
    // Records each kind of error before it decides to block, so a call that came after the close
    // would show up in the list too.
    void OnError(const CCommandBlock& command, int32_t kind) override {
      m_Seen.Record.Change([&] { m_Seen.Errors.push_back(kind); });
      if (kind != eDeviceErrorSending) return;
      InHook.Set();
      os::WaitForSingleObject(Release, 30000);
      // Marks the end of the hook in the log. The same log receives a line after Close, and the
      // order of the two is what the test compares.
      Log("Test: The hook returns", eLogDebug);
    }
    os::CEvent InHook{os::EResetPolicy::Manual};
    os::CEvent Release{os::EResetPolicy::Manual};

   private:
    SSeen& m_Seen;
  };
  SSeen seen;
  CTransportScript script;
  script.SendFailures = 1;
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  auto device = std::make_unique<CStuckDevice>(seen);
  CWaitingLogCollector log(device.get());
  device->SetEndThreadsWait(50);
  device->Create(&port, &packetiser, &flowController);
  device->Open();
  device->QueueCommand(ScriptedCommand("Stuck"), false);
  ASSERT_EQ(os::WaitForSingleObject(device->InHook, 30000), 0u);
  // Close runs on a thread of its own because it has to stay blocked until this test releases the
  // hook.
  std::thread closer([&] {
    device->Close(false, false);
    device->Log("Test: Close returns", eLogDebug);
  });
  // Accepts either outcome, so the test goes on even if Close returned too early. The order of the
  // log lines then decides further down.
  EXPECT_TRUE(log.WaitForAnyLine({"Test: Close returns", "EndThreads: Waiting for "}));
  device->Release.Set();
  closer.join();
  // Destroys the subclass right after Close. The hook's events are members of it, so a hook still
  // running here would use destroyed objects.
  device.reset();

  const std::vector<std::string> lines = log.Lines();
  const auto hookReturned = std::find(lines.begin(), lines.end(), "Debug|Test: The hook returns");
  const auto closeReturned = std::find(lines.begin(), lines.end(), "Debug|Test: Close returns");
  ASSERT_NE(hookReturned, lines.end());
  EXPECT_LT(hookReturned - lines.begin(), closeReturned - lines.begin());
  // The failed packet's own error is never reported.
  EXPECT_THAT(seen.Errors, ElementsAre(eDeviceErrorSending));
}

TEST(DeviceThreads, DestructionWaitsForAThreadThatOutlivedItsEnd) {
  os::CEvent release(os::EResetPolicy::Manual);
  CTransportScript script;
  CThreadRecord portRecord;
  CScriptedPort port(script, &portRecord);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  // This read ignores the stop, so the Close below returns after its 50 ms with the thread still
  // inside the port.
  script.Receives.push_back(SReceiveStep::BlockUntil(&release));
  auto device = std::make_unique<CScriptedDevice>();
  CWaitingLogCollector log(device.get());
  device->SetEndThreadsWait(50);
  device->Create(&port, &packetiser, &flowController);
  device->Open();
  device->QueueCommand(ScriptedCommand("Stuck"), false);
  ASSERT_TRUE(portRecord.WaitFor([&] {
    std::lock_guard<std::mutex> guard(script.Mutex);
    return script.Receiving > 0;
  }));
  device->Close(false, false);

  // Destroys the device on another thread, since the destructor blocks until the read is released
  // and the release comes from here.
  std::thread destroyer([&] { device.reset(); });
  // The destructor has begun and has found the thread alive. Only now is the read released, so the
  // wait in the destructor is really put to use.
  EXPECT_TRUE(log.WaitForLine("Error|~CDevice: Stopping 1 thread still running"));
  release.Set();
  destroyer.join();
  EXPECT_EQ(device, nullptr);
}

// A child talks through copies of its parent's parts, which it owns: creating it anew must
// not delete them under a thread that outlived its end.
TEST(DeviceThreads, CreateWaitsForAThreadThatStillUsesThePartsItReplaces) {
  os::CEvent release(os::EResetPolicy::Manual);
  CTransportScript script;
  CThreadRecord portRecord;
  CScriptedPort port(script, &portRecord);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  script.Receives.push_back(SReceiveStep::BlockUntil(&release));
  CScriptedDevice parent;
  parent.Create(&port, &packetiser, &flowController);
  CScriptedDevice child;
  child.SetParent(&parent);
  parent.AddChildDevice(&child);
  CWaitingLogCollector log(&child);
  child.SetEndThreadsWait(50);
  // With no parts given, the child copies those of its parent. The copied port still uses the same
  // script and record, so the test can follow the child's reads through them.
  child.Create(nullptr, nullptr, nullptr);
  child.Open();
  child.QueueCommand(ScriptedCommand("Stuck"), false);
  ASSERT_TRUE(portRecord.WaitFor([&] {
    std::lock_guard<std::mutex> guard(script.Mutex);
    return script.Receiving > 0;
  }));

  // Closes made up to now are counted first, so that the wait below reacts only to the one that
  // Create causes.
  int32_t closes = 0;
  {
    std::lock_guard<std::mutex> guard(script.Mutex);
    closes = script.Closes;
  }
  std::thread creator([&] { child.Create(nullptr, nullptr, nullptr); });
  // The close has given up on the thread and closed the port; the parts are replaced next.
  EXPECT_TRUE(portRecord.WaitFor([&] {
    std::lock_guard<std::mutex> guard(script.Mutex);
    return script.Closes > closes;
  }));
  EXPECT_TRUE(log.WaitForLine("Error|EndThreads: Timeout during Wait"));
  release.Set();
  creator.join();
  {
    std::lock_guard<std::mutex> guard(script.Mutex);
    // Create has returned, so no read may be in progress any more; otherwise the old port would
    // have been replaced under the thread using it.
    EXPECT_EQ(script.Receiving, 0);
  }
  EXPECT_TRUE(child.IsCreated());
  // The child is closed and taken off its parent while both still exist, before the end of the
  // scope destroys them.
  child.Close(false, false);
  parent.RemoveChildDevice(&child);
}

TEST(DeviceThreads, CleanupWithForceTellsLiveThreadsToStop) {
  os::CEvent release(os::EResetPolicy::Manual);
  SScripted setup;
  setup.Add({SReceiveStep::BlockUntil(&release)});
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Test"), false);
  ASSERT_TRUE(setup.WaitUntilReceiving());
  setup.Device.CleanupFinishedThreads(true);
  // Holds at once, although the thread is still in its read: the device has let go of it without
  // waiting for it to end.
  EXPECT_FALSE(setup.Device.IsRunning());
  EXPECT_TRUE(setup.Device.IsStopRequested());
  EXPECT_THAT(setup.Log.Lines(),
              Contains(HasSubstr("Error|CleanupFinishedThreads: Closing active thread with handle ")));
  release.Set();
  // Logged by the thread itself once the read lets go. The finished read must not turn into a
  // reply, as the stop was requested before.
  EXPECT_TRUE(setup.Log.WaitForLine("is closing"));
  EXPECT_THAT(setup.Device.Replies, IsEmpty());
}

TEST(DeviceThreads, AutoOpenDeviceEndsWhenIdleAndOpensForTheNextCommand) {
  SScripted setup;
  setup.Script.DefaultReply = "ok";
  // With auto-open, queueing a command is enough to start the thread, so this test never calls
  // Open.
  setup.Device.SetAutoOpen(true);
  setup.Device.QueueCommand(ScriptedCommand("First"), false);
  ASSERT_TRUE(setup.WaitForReplies(1));

  // Past the idle close span as the thread's clock sees it; wake it to look.
  const CTickShift later(20000);
  // A sleeping thread does not notice that the tick count has jumped, so the event makes it run a
  // pass and compare the times. The pointer is tested first because there may be no event to set.
  if (const std::shared_ptr<os::CEvent> event = setup.Device.GetCommandAvailableEvent()) event->Set();
  ASSERT_TRUE(setup.Log.WaitForLine("Debug|ClientThread: Thread idle for too long, exiting after waiting"));
  EXPECT_FALSE(setup.Device.IsRunning());

  setup.Device.QueueCommand(ScriptedCommand("Second"), false);
  ASSERT_TRUE(setup.WaitForReplies(2));
  std::lock_guard<std::mutex> guard(setup.Device.Record.Mutex());
  // One start for each command: the second thread was started by queueing "Second" after the first
  // had ended for being idle.
  EXPECT_EQ(setup.Device.ThreadStarts, 2);
  EXPECT_THAT(setup.Device.SentCommands, ElementsAre("First", "Second"));
}

// The device's own property changes (a hook that sets a value on every pass) are no
// wake-up: the idle thread waits, and an auto-open device still ends when idle.
TEST(DeviceThreads, AHookSettingAPropertyDoesNotKeepTheThreadAwake) {
  class CBusyDevice : public CScriptedDevice {
   public:
    ~CBusyDevice() override { Close(false, false); }
    bool OnIdleCommand(os::CEvent*) override {
      // The passing counter makes the value a new one each time. An unchanged value might not
      // count as a change, and the test would then miss what it is after.
      m_TypeAlias.SetValue(std::to_string(++m_Passes).c_str());
      return true;
    }

   private:
    int32_t m_Passes = 0;
  };
  CTransportScript script;
  script.DefaultReply = "ok";
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CBusyDevice device;
  CWaitingLogCollector log(&device);
  device.Create(&port, &packetiser, &flowController);
  device.SetAutoOpen(true);
  device.QueueCommand(ScriptedCommand("First"), false);
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Replies.size() == 1; }));
  const CTickShift later(20000);
  if (const std::shared_ptr<os::CEvent> event = device.GetCommandAvailableEvent()) event->Set();
  // If setting the property woke the thread, each pass would cause the next one and this line
  // would never be logged.
  EXPECT_TRUE(log.WaitForLine("Debug|ClientThread: Thread idle for too long, exiting after waiting"));
}

TEST(DeviceThreads, BeginMainThreadOnARunningDeviceOnlyWakesIt) {
  SScripted setup;
  setup.Script.DefaultReply = "ok";
  setup.Device.Open();
  // Waits until the thread has started, so that the call below meets a running thread and does not
  // take part in its start.
  ASSERT_TRUE(setup.Device.Record.WaitFor([&] { return setup.Device.ThreadStarts == 1; }));
  setup.Device.BeginMainThread();
  ASSERT_TRUE(setup.WaitForReplies(1));
  // Waking the thread this way makes it carry out one transaction with an empty command although
  // nothing was queued.
  EXPECT_THAT(setup.Device.SentCommands, ElementsAre(""));
  EXPECT_EQ(setup.Device.ThreadStarts, 1);
}

TEST(DeviceThreads, UnusedDeviceKeepsItsCommandsUntilOneIsForced) {
  SScripted setup;
  setup.Script.DefaultReply = "ok";
  // Use is tracked through readers, and this device has none, so it counts as unused even though
  // it is open.
  setup.Device.SetUsageTracked(true);
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Held"), false);
  ASSERT_TRUE(setup.Log.WaitForLine("Debug|OnStartCommandCheck: Device is not used"));
  // The command was neither sent nor thrown away; it stays in the queue until the device may work
  // again.
  EXPECT_EQ(setup.Device.GetCommandCount(), 1);

  // A forced command overrides the check for use, so the held command goes out without a new one
  // being queued.
  setup.Device.SetForcedCommand(true);
  ASSERT_TRUE(setup.WaitForReplies(1));
  setup.Device.SetForcedCommand(false);
  EXPECT_THAT(setup.Device.SentCommands, ElementsAre("Held"));
  EXPECT_THAT(setup.Sent(), ElementsAre("cmd"));
}

TEST(DeviceThreads, CommandOnlyThreadKeepsTheOpenFlagOfItsPort) {
  SScripted setup;
  setup.Device.SetDeviceMode(eDeviceModeCommandOnlyClient);
  setup.Device.Open();
  setup.Device.QueueCommand(ScriptedCommand("Run"), false);
  ASSERT_TRUE(setup.WaitForReplies(1));
  EXPECT_TRUE(setup.Port.IsOpen());
  // The port is marked open without its Open being called: in this mode the thread only keeps the
  // flag, and nothing is sent or received through the port.
  EXPECT_EQ(setup.Script.Opens, 0);
  EXPECT_THAT(setup.Device.Replies, ElementsAre(""));  // an empty reply block
  setup.Device.Close(false, true);
  EXPECT_FALSE(setup.Port.IsOpen());
  EXPECT_THAT(setup.Sent(), IsEmpty());
}

// A device with one setting that is set through a command.
class CRequestDevice : public CScriptedDevice {
 public:
  // The property has to be registered with the device, or neither its index nor its pending
  // requests could be found.
  CRequestDevice() : m_Brightness(50, 1, 40, 19, "%d", 10) { AddProperty(&m_Brightness, true, true, true, true); }
  ~CRequestDevice() override { Close(false, false); }

  // Returning false tells the device that no request was sent for that property. For the one it
  // knows, it queues a command and leaves the sending to the normal transaction.
  bool SendPropertyRequest(int32_t index) override {
    if (GetProperty(index) != &m_Brightness) return false;
    QueueCommand(ScriptedCommand("Set Brightness"), false);
    return true;
  }
  // Notes the request state at the moment of sending, since it changes again once the reply has
  // arrived.
  void OnSend(const CCommandBlock& command) override {
    Record.Change([&] {
      PendingIndexAtSend.push_back(GetPendingRequestIndex());
      InFlightAtSend.push_back(IsRequestInFlight());
    });
    CScriptedDevice::OnSend(command);
  }
  TProperty<int32_t> m_Brightness;
  std::vector<int32_t> PendingIndexAtSend;
  std::vector<bool> InFlightAtSend;
};

TEST(DeviceThreads, PendingPropertyRequestIsSentAndConfirmed) {
  CTransportScript script;
  script.DefaultReply = "ok";
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CRequestDevice device;
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  // Looked up instead of written as a number, because the properties of the base classes have
  // indexes of their own.
  const int32_t index = device.FindPropertyIndex(&device.m_Brightness);
  // Nothing is queued by the test itself. The changed value alone has to wake the thread and lead
  // to the command.
  device.m_Brightness.SetValue(80);
  EXPECT_TRUE(device.m_Brightness.IsRequestPending());
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Replies.size() == 1; }));
  EXPECT_THAT(device.SentCommands, ElementsAre("Set Brightness"));
  EXPECT_THAT(device.PendingIndexAtSend, ElementsAre(index));
  EXPECT_THAT(device.InFlightAtSend, ElementsAre(true));
  // The reply confirmed the request, so the property no longer waits for one.
  EXPECT_FALSE(device.m_Brightness.IsRequestPending());
}

// Asks for every property in turn; a command goes out for every fifth.
class CInquiringThreadDevice : public CScriptedDevice {
 public:
  ~CInquiringThreadDevice() override { Close(false, false); }
  // Commands go out for indexes 0, 5, 10 and so on. The other properties are only noted, so the
  // walk has to go on from them without a reply.
  bool SendInquiry(int32_t index) override {
    Record.Change([&] { Inquired.push_back(index); });
    if (index % 5 == 0) QueueCommand(ScriptedCommand("Inquiry"), false);
    return true;
  }
  void OnSend(const CCommandBlock& command) override {
    Record.Change([&] { PendingIndexAtSend.push_back(GetPendingRequestIndex()); });
    CScriptedDevice::OnSend(command);
  }
  std::vector<int32_t> Inquired;
  std::vector<int32_t> PendingIndexAtSend;
};

TEST(DeviceThreads, InquiriesWalkThroughThePropertiesInTurn) {
  CTransportScript script;
  script.DefaultReply = "ok";
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CInquiringThreadDevice device;
  const int32_t count = device.GetPropertyCount();
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  // Two full rounds are needed to see that the walk starts again at 0 after the last property.
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Inquired.size() >= static_cast<size_t>(2 * count); }));
  device.Close(false, false);
  // With 7 properties, for example, entry 9 of the list would have to be index 9 % 7 = 2, so a
  // skipped or repeated property shows at once.
  for (size_t i = 0; i < static_cast<size_t>(2 * count); ++i)
    EXPECT_EQ(device.Inquired[i], static_cast<int32_t>(i) % count);
  ASSERT_GE(device.PendingIndexAtSend.size(), 2u);
  // The first two commands still carry the index of the property they were queued for, although
  // the device thread sends them later.
  EXPECT_EQ(device.PendingIndexAtSend[0], 0);
  EXPECT_EQ(device.PendingIndexAtSend[1], 5);
}

// Another thread acts on the device while its thread is in the middle of an idle pass,
// after the pass looked at the queue: the thread must not sleep through it.
class CMidPassDevice : public CRequestDevice {
 public:
  ~CMidPassDevice() override { Close(false, false); }
  bool OnIdleCommand(os::CEvent*) override {
    // Taking the action out of the member makes it run in one pass only; the passes after it find
    // an empty function.
    if (std::function<void()> action = std::exchange(MidPass, nullptr)) {
      if (OnOwnThread) {
        action();
      } else {
        // The join keeps the pass open until the other thread has finished, so its action falls
        // inside the pass and not after it.
        std::thread other(action);
        other.join();
      }
    }
    return true;
  }
  std::function<void()> MidPass;  // set before Open
  bool OnOwnThread = false;       // the action runs on the device's thread itself
};

TEST(DeviceThreads, WhatArrivesDuringAnIdlePassIsNotSleptThrough) {
  CTransportScript script;
  script.DefaultReply = "ok";
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  {
    SCOPED_TRACE("a finish");
    CMidPassDevice device;
    CWaitingLogCollector log(&device);
    device.Create(&port, &packetiser, &flowController);
    // The finish comes from another thread during the pass. If it went unnoticed, the thread would
    // wait for a command that never comes, and the closing line would be missing.
    device.MidPass = [&] { device.SignalStop(true); };
    device.Open();
    EXPECT_TRUE(log.WaitForLine("[ClientThread]: Client thread with ID "));
    EXPECT_TRUE(log.WaitForLine(" is closing"));
  }
  struct SCase {
    const char* Name;
    bool OnOwnThread;  // after the pass looked for pending requests: no other wake-up comes
    bool EndsIdleTime;  // the pass that ends an auto-open device's idle time
  };
  for (const SCase& row : {SCase{"a property set", false, false},
                           SCase{"a property set by the device's own idle work", true, false},
                           SCase{"a property set in the pass that ends an auto-open device's idle time", false, true}}) {
    SCOPED_TRACE(row.Name);
    std::optional<CTickShift> later;  // outlives the device's thread
    CMidPassDevice device;
    device.Create(&port, &packetiser, &flowController);
    device.OnOwnThread = row.OnOwnThread;
    device.SetAutoOpen(row.EndsIdleTime);
    device.MidPass = [&] {
      // Moves the clock inside the pass, so the idle time runs out in the same pass in which the
      // property is set. The request must still be sent and not be lost with the ending thread.
      if (row.EndsIdleTime) later.emplace(20000);
      device.m_Brightness.SetValue(80);
    };
    device.Open();
    ASSERT_TRUE(device.Record.WaitFor([&] { return device.Replies.size() == 1; }));
    std::lock_guard<std::mutex> guard(device.Record.Mutex());
    EXPECT_THAT(device.SentCommands, ElementsAre("Set Brightness"));
  }
}

// A graceful end that arrives while an idle thread starts its pass (after it looked at the
// flags, before it waits) is still seen: the thread must not wait on for a command. No event
// marks that moment, so the end is tried at offsets around it, one Open and Close each.
TEST(DeviceThreads, AGracefulEndAtTheStartOfAPassIsSeen) {
  class CStartingDevice : public CScriptedDevice {
   public:
    ~CStartingDevice() override { Close(false, false); }
    // The time is stored before the event is set, so the test can read it without a lock once its
    // wait on the event has returned.
    void OnThreadStart() override {
      Started = std::chrono::steady_clock::now();
      StartedEvent.Set();
    }
    os::CEvent StartedEvent{os::EResetPolicy::Manual};
    std::chrono::steady_clock::time_point Started;
  };
  CTransportScript script;
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CStartingDevice device;
  CWaitingLogCollector log(&device);
  device.SetEndThreadsWait(2000);  // only so that a failure ends
  device.Create(&port, &packetiser, &flowController);
  // The thread sleeps about 10 ms after its start and 1 ms at the start of its pass.
  for (int32_t step = 0; step < 120; ++step) {
    SCOPED_TRACE(step);
    // The event is manual-reset and would still be signalled from the previous round, which would
    // pair the new thread with the old start time.
    device.StartedEvent.Reset();
    device.Open();
    ASSERT_EQ(os::WaitForSingleObject(device.StartedEvent, 30000), 0u);
    // Covers 60 offsets of 75 microseconds, each of them twice: steps 0 and 60 end the device 9000
    // microseconds after the start, steps 59 and 119 after 13425. The loop below yields instead of
    // sleeping, as a sleep could easily overshoot such small steps.
    const auto at = device.Started + std::chrono::microseconds(9000 + (step % 60) * 75);
    while (std::chrono::steady_clock::now() < at) std::this_thread::yield();
    device.Close(false, true);
    ASSERT_THAT(log.Take(), Not(Contains("Error|EndThreads: Timeout during Wait")));
  }
}

// A change of use wakes the thread only once it is made: woken before, the thread would
// find the device still unused and sleep on without its idle work.
TEST(DeviceThreads, ADeviceComingIntoUseResumesItsIdleWork) {
  class CUseDevice : public CScriptedDevice {
   public:
    ~CUseDevice() override { Close(false, false); }
    // Counts only after the base check has made its decision, so a higher count means that a whole
    // check is behind the thread.
    bool OnStartCommandCheck(os::CEvent* stopEvent) override {
      const bool skip = CScriptedDevice::OnStartCommandCheck(stopEvent);
      Record.Change([&] { ++Checks; });
      return skip;
    }
    bool OnIdleCommand(os::CEvent*) override {
      Record.Change([&] { ++IdlePasses; });
      return true;
    }
    // The woken thread runs a pass before the caller goes on.
    void OnPropertySet() override {
      // Takes the count before the base call wakes the thread, then holds the caller until another
      // check has been made. If AddReader gave its wake-up before changing the count of readers,
      // that check would still find the device unused, and no idle pass would follow.
      int32_t checks = 0;
      Record.Change([&] { checks = Checks; });
      CScriptedDevice::OnPropertySet();
      if (WaitForPass) Record.WaitFor([&] { return Checks > checks; });
    }
    // On only around AddReader. Other property changes need not lead to a check, and waiting for
    // one would hold up their caller.
    std::atomic<bool> WaitForPass{false};
    int32_t Checks = 0;  // under Record's mutex
    int32_t IdlePasses = 0;
  };
  CTransportScript script;
  CScriptedPort port(script);
  CScriptedPacketiser packetiser(script);
  CScriptedFlowController flowController(script);
  CUseDevice device;
  CWaitingLogCollector log(&device);
  device.Create(&port, &packetiser, &flowController);
  device.SetUsageTracked(true);
  device.Open();
  // The thread has now found the device unused, so any idle pass seen later is due to the new
  // reader.
  ASSERT_TRUE(log.WaitForLine("Debug|OnStartCommandCheck: Device is not used"));
  device.WaitForPass = true;
  EXPECT_EQ(device.AddReader(), 1);
  device.WaitForPass = false;
  EXPECT_TRUE(device.Record.WaitFor([&] { return device.IdlePasses > 0; }));
  device.RemoveReader();
}

TEST(DeviceThreads, TheMainThreadGetsTheDevicesPriority) {
  struct SCase {
    int32_t Priority;
    bool Refused;
  };
  // The second value is one that the system refuses. This must end in a warning only, so the
  // command below has to be answered in both cases.
  for (const SCase entry : {SCase{os::kThreadPriorityBelowNormal, false}, SCase{7, true}}) {
    SScripted setup;
    setup.Script.DefaultReply = "ok";
    setup.Device.SetThreadPriority(entry.Priority);
    setup.Device.Open();  // sets the priority before it returns
    const std::vector<std::string> lines = setup.Log.Lines();
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("Warning|BeginMainThread: Error setting thread priority (");
                          }),
              entry.Refused);
    setup.Device.QueueCommand(ScriptedCommand("Test"), false);
    EXPECT_TRUE(setup.WaitForReplies(1));
  }
}

TEST(DeviceThreads, BodiesEndWithTheExceptionOfWhatTheyLack) {
  // Without a device there is nothing to log to, so each body only returns 1.
  EXPECT_EQ(CDevice::ClientThread(static_cast<CDevice*>(nullptr)), 1u);
  EXPECT_EQ(CDevice::CommandOnlyClientThread(static_cast<CDevice*>(nullptr)), 1u);
  EXPECT_EQ(CDevice::ListenerThread(static_cast<CDevice*>(nullptr)), 1u);
  EXPECT_EQ(CDevice::ServerThread(nullptr), 1u);

  struct SCase {
    int32_t Mode;
    bool Port;
    bool Packetiser;
    bool FlowController;
    // The same number appears as the exception number in the expected line. It belongs to the body
    // that ran: a missing port gives 2 in the client and listener threads but 3 in the server
    // thread.
    uint32_t ExitCode;
    const char* Line;
  };
  const SCase cases[] = {
      {eDeviceModeClient, false, true, true, 2,
       "Error|ClientThread: Exception #2 raised in Client thread (ClientThread: No Port available)"},
      {eDeviceModeClient, true, false, true, 3,
       "Error|ClientThread: Exception #3 raised in Client thread (ClientThread: No Packetiser available)"},
      {eDeviceModeClient, true, true, false, 4,
       "Error|ClientThread: Exception #4 raised in Client thread (ClientThread: No FlowController available)"},
      {eDeviceModeCommandOnlyClient, false, false, false, 2,
       "Error|ClientThread: Exception #2 raised in Client thread (ClientThread: No Port available)"},
      {eDeviceModeServer, false, true, true, 3,
       "Error|ServerThread: Exception #3 raised in Server thread (ServerThread: No Port available)"},
      {eDeviceModeListener, false, true, true, 2,
       "Error|ListenerThread: Exception #2 raised in Listener thread (ListenerThread: No Port available)"},
  };
  for (const SCase& entry : cases) {
    CTransportScript script;
    CScriptedPort port(script);
    CScriptedPacketiser packetiser(script);
    CScriptedFlowController flowController(script);
    CScriptedDevice device;
    device.SetDeviceMode(entry.Mode);
    // This device has no parent to copy from, so a part passed as null stays missing.
    device.Create(entry.Port ? &port : nullptr, entry.Packetiser ? &packetiser : nullptr,
                  entry.FlowController ? &flowController : nullptr);
    CWaitingLogCollector log(&device);
    uint32_t code = 0;
    // Calls the bodies directly on the test's thread and not through Open, which makes their exit
    // codes available here.
    switch (entry.Mode) {
      case eDeviceModeClient:
        code = CDevice::ClientThread(&device);
        break;
      case eDeviceModeCommandOnlyClient:
        code = CDevice::CommandOnlyClientThread(&device);
        break;
      case eDeviceModeServer:
        // The parameter is a heap object handed over to the thread body; the test does not delete
        // it.
        code = CDevice::ServerThread(new CDevice::SServerThreadParameter{&device, nullptr, {}});
        break;
      default:
        code = CDevice::ListenerThread(&device);
        break;
    }
    EXPECT_EQ(code, entry.ExitCode) << entry.Line;
    EXPECT_THAT(log.Lines(), Contains(entry.Line));
  }
}

// A RIFF recording as the camera's own files lay it out: a "LIST" header, then chunks of
// an identifier, a little-endian length and the data padded to a multiple of 4.
std::string Chunk(const char* identifier, const std::string& data) {
  std::string chunk(identifier, 4);
  const auto length = static_cast<uint32_t>(data.size());
  // Writes the lowest byte first: a length of 300, which is 0x12C, becomes the bytes 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) chunk.push_back(static_cast<char>((length >> shift) & 0xFF));
  chunk += data;
  // Five bytes of data get (4 - 1) % 4 = 3 zero bytes. Eight bytes get none, since the outer
  // remainder turns 4 into 0. The length written above does not count this padding.
  chunk.append((4 - data.size() % 4) % 4, '\0');
  return chunk;
}

// Reads one chunk per transaction while the file has bytes left; keeps every frame for a
// recorder handle on its ring buffer.
class CFileReadingDevice : public CScriptedDevice {
 public:
  // Leaves room for all 21 frames of the recording test, which are read back only after the device
  // has been closed.
  CFileReadingDevice() { GetRingBuffer(0)->SetCapacity(64); }
  ~CFileReadingDevice() override { Close(false, false); }
  bool OnIdleCommand(os::CEvent*) override {
    // The cast is unchecked, so this device may be created only with a CFilePort.
    auto* port = static_cast<CFilePort*>(GetPort());
    // A closed port has no position yet, so the first read is queued without comparing. After
    // that, reads are queued until the position reaches the file's size, and the device then stays
    // idle.
    if (!port->IsOpen() || port->GetFilePosition() < port->GetFileSize(false))
      QueueCommand(ScriptedCommand("Read", ""), false);
    return true;
  }
};

TEST(DeviceThreads, FileDeviceReadsARecordingFrameByFrame) {
  // The fixed seed gives the same chunks in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> expected;
  // The length has to be given because the bytes contain zeros, at which a plain C string would
  // end. These 12 bytes are expected as a frame of their own, ahead of the chunks.
  expected.push_back("LIST" + std::string("\x00\x10\x00\x00", 4) + "movi");
  for (int i = 0; i < 20; ++i) {
    // Gives 1 to 3000 bytes and so never an empty chunk, with lengths that need different amounts
    // of padding.
    std::string data(random() % 3000 + 1, '\0');
    for (char& byte : data) byte = static_cast<char>(random());
    expected.push_back(Chunk(i % 4 == 3 ? "00wb" : "00dc", data));
  }
  const fs::path path = fs::temp_directory_path() / ("reelvant-device-file-" + std::to_string(random()) + ".riff");
  {
    // The stream lives in its own block, so the file is written out and closed before the port
    // opens it.
    std::ofstream out(path, std::ios::binary);
    for (const std::string& chunk : expected) out << chunk;
  }

  CFilePort port(true);
  port.SetFileName(path.string().c_str());
  CTransparentPacketiser packetiser(true);
  CJQMFileCameraFlowController flowController(true);
  // Both values are made signed before the subtraction, so a position beyond the size gives a
  // negative rest instead of a huge one.
  flowController.SetRemainingBytesSource(
      [&port] { return static_cast<int64_t>(port.GetFileSize(false)) - static_cast<int64_t>(port.GetFilePosition()); });
  CFileReadingDevice device;
  int32_t handle = -1;
  // Added before the device opens, so that the handle also gets the first frame.
  ASSERT_TRUE(device.GetRingBuffer(0)->AddRecorder(&handle));
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Replies.size() == expected.size(); }));
  device.Close(false, true);

  std::vector<std::string> frames;
  CDeviceFrame frame;
  while (device.GetRingBuffer(0)->GetNextForRecorder(handle, frame)) frames.push_back(frame[0].ToString());
  // The frames must equal the chunks byte for byte, including their headers and padding.
  EXPECT_EQ(frames, expected);
  EXPECT_THAT(device.Errors, IsEmpty());
  std::error_code ignored;
  // Uses the overload with an error code, so a file that can't be removed does not throw.
  fs::remove(path, ignored);
}

// A package that does not decipher with the port's password is no frame: each read counts
// as a failed receive.
TEST(DeviceThreads, FileDeviceRefusesPackagesThatDoNotDecipher) {
  const fs::path path =
      fs::temp_directory_path() / ("reelvant-device-locked-" + std::to_string(std::random_device()()));
  {
    std::ofstream out(path, std::ios::binary);
    // The chunks are written in plain form while the port below is given a password, so neither of
    // them deciphers.
    for (const char* data : {"first", "second"}) out << Chunk("00dc", data);
  }
  CFilePort port(true);
  port.SetFileName(path.string().c_str());
  ASSERT_EQ(port.SetPassword("secret"), 1);
  CTransparentPacketiser packetiser(true);
  CJQMFileCameraFlowController flowController(true);
  CFileReadingDevice device;
  device.Create(&port, &packetiser, &flowController);
  device.Open();
  // Two packages with three errors each: receiving, packet and command. The second set shows that
  // a refused package does not stop the device from reading on to the next.
  ASSERT_TRUE(device.Record.WaitFor([&] { return device.Errors.size() == 6; }));
  device.Close(false, false);
  EXPECT_THAT(device.ErrorsOf("Read"), ElementsAre(eDeviceErrorReceiving, eDeviceErrorPacket, eDeviceErrorCommand,
                                                   eDeviceErrorReceiving, eDeviceErrorPacket, eDeviceErrorCommand));
  EXPECT_THAT(device.Replies, IsEmpty());
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace
