#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/BarioNetIoBox.h"
#include "core/iobox/tests/IoBoxTestSupport.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using SEvents = std::vector<std::tuple<int32_t, int32_t, std::string>>;

class CTestBarioNet : public TRecordingBox<CBarioNetIoBox> {
 public:
  CTestBarioNet() : TRecordingBox<CBarioNetIoBox>(true) {}
  void Enable(int32_t number, int32_t type, bool invert = false, int32_t pulse = 0) {
    CIoPin pin = GetPin(number, type);
    pin.Enable = true;
    pin.Invert = invert;
    pin.PulseDuration = pulse;
    SetPin(pin);
  }
  // The texts queued by one idle pass, the lines joined by "|".
  std::vector<std::string> Pass() {
    OnIdleCommand(nullptr);
    std::vector<std::string> texts;
    CCommandBlock command;
    while (PopCommand(command)) {
      const CDataArray data = command.GetData();
      std::string text(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetLength()));
      for (char& c : text) {
        if (c == '\r') c = '|';
      }
      texts.push_back(text + " " + command.GetDescription().c_str());
    }
    return texts;
  }
  bool Reply(const std::string& text) {
    CCommandBlock reply;
    reply.Data = CDataArray(text.c_str());
    return OnReceived(reply, CCommandBlock());
  }
};

TEST(BarioNetIoBox, OutputsGoOutAsSetioLines) {
  CTestBarioNet box;
  EXPECT_EQ(box.GetPinCount(), 14);
  EXPECT_TRUE(box.Pass().empty()) << "nothing enabled";
  box.Enable(1, 3, false, 150);
  box.Enable(2, 3, false, 90000);
  box.Enable(3, 3);
  box.Enable(4, 3);
  box.Enable(1, 0);
  EXPECT_EQ(box.Pass(), (std::vector<std::string>{"interval,5 IO Sense Interval"}));
  struct SCase {
    std::vector<int32_t> Outputs;
    std::string Text;
  };
  const SCase cases[] = {
      {{4}, "setio,102,1 IO Output"},
      {{1}, "setio,1,0|setio,1,2 IO Output"},
      {{2}, "setio,2,0|setio,2,500 IO Output"},
      {{1, 3}, "setio,1,0|setio,1,2|setio,101,1 IO Output"},
  };
  for (const SCase& c : cases) {
    for (const int32_t number : c.Outputs) box.SetOutput(number, 1, {});
    EXPECT_EQ(box.Pass(), std::vector<std::string>{c.Text});
  }
  // A pin numbered 7 never reaches the device.
  CIoBox::CIoPin seventh;
  seventh.Type = 3;
  seventh.PinNumber = 7;
  box.AddPin(seventh);
  box.SetOutput(7, 1, {});
  EXPECT_EQ(box.Pass(), (std::vector<std::string>{"interval,5 IO Sense Interval"}));
}

TEST(BarioNetIoBox, StateLinesSetThePins) {
  CTestBarioNet box;
  box.Enable(1, 0, true);
  box.Enable(3, 0);
  box.Enable(2, 3);
  box.Take();
  EXPECT_TRUE(box.Reply("statechange,203,1\r"));
  EXPECT_EQ(box.GetPinState(3), 1);
  EXPECT_TRUE(box.Reply("state,201,0\r"));
  EXPECT_EQ(box.GetPinState(1), 1) << "inverted";
  EXPECT_TRUE(box.Reply("state,2,1\rstate,2,0\r"));
  EXPECT_EQ(box.GetOutputPinState(2), 0) << "the last line counts";
  EXPECT_EQ(box.Take(), (SEvents{{3, 3, "Input Change"}, {3, 1, "Input Change"}}));
  EXPECT_TRUE(box.Reply(""));
  EXPECT_FALSE(box.Reply("hello\r"));
  EXPECT_FALSE(box.Reply("statechange,203,2\r")) << "an invalid state";
  EXPECT_EQ(box.GetPinState(3), 1);
  // A pin before the bad line keeps its new state, and it is reported.
  EXPECT_FALSE(box.Reply("state,201,1\rstate,203,x\r"));
  EXPECT_EQ(box.GetPinState(1), 0);
  EXPECT_EQ(box.Take(), (SEvents{{3, 1, "Input Change"}}));
}

// A Barionet on 127.0.0.1: prints each connection and each CR line it gets; answers the
// first "interval,5" with its argument's state lines, later ones not at all (the box waits),
// and each "setio,a,v" with "statechange,a,v".
const char* const kBarionet = R"(
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
print("port", server.getsockname()[1], flush=True)
first = sys.argv[1].replace("|", "\r") + "\r"
connections = 0
while True:
    connection, _ = server.accept()
    connections += 1
    print("CONN", connections, flush=True)
    pending = b""
    while True:
        try:
            data = connection.recv(1024)
        except ConnectionResetError:
            data = b""
        if not data:
            break
        pending += data
        while b"\r" in pending:
            line, pending = pending.split(b"\r", 1)
            text = line.decode()
            print("GOT", connections, text, flush=True)
            if text == "interval,5" and first:
                connection.sendall(first.encode())
                first = ""
            elif text.startswith("setio,"):
                parts = text.split(",")
                connection.sendall(("statechange,%s,%s\r" % (parts[1], parts[2])).encode())
    connection.close()
)";

// A box that lets a test wait for its pin events, which its worker reports.
class CWatchedBarioNet : public CBarioNetIoBox {
 public:
  CWatchedBarioNet() : CBarioNetIoBox(false) {}
  // Also when a failed assertion leaves the test early: its worker must not be inside a hook
  // while this class goes.
  ~CWatchedBarioNet() override { Close(true, false); }
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    if (groupId == 10) {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Events.emplace_back(itemId, code, text != nullptr ? text : "");
      m_Changed.notify_all();
    }
    CBarioNetIoBox::OnPropertyChanged(groupId, itemId, code, text);
  }
  void OnError(const CCommandBlock& command, int32_t kind) override {
    if (kind == eDeviceErrorParse) {
      std::lock_guard<std::mutex> lock(m_Mutex);
      ++m_BadReplies;
      m_Changed.notify_all();
    }
    CBarioNetIoBox::OnError(command, kind);
  }
  // Until the worker has turned down a reply as bad.
  bool WaitForBadReply() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_BadReplies > 0; });
  }
  bool WaitFor(int32_t item, int32_t number, const std::string& text) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& event : m_Events) {
        if (event == std::make_tuple(item, number, text)) return true;
      }
      return false;
    });
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<std::tuple<int32_t, int32_t, std::string>> m_Events;
  int32_t m_BadReplies = 0;
};

// A Barionet peer that answers the first "interval,5" with the reply's lines (joined by "|"),
// and a box aimed at it that waits for state lines longer than any test waits for a line:
// only a cut-short wait lets an output through.
struct SLiveBarioNet {
  bool Start(const std::string& reply) {
    std::string line;
    if (!Peer.Start({"/usr/bin/python3", "-u", Folder.Write("barionet.py", kBarionet), reply}, true) ||
        !Peer.ReadLine(line) || line.rfind("port ", 0) != 0)
      return false;
    Box.Create(nullptr, nullptr, nullptr);
    auto* port = dynamic_cast<CTcpIpPort*>(Box.GetPort());
    if (port == nullptr) return false;
    DefaultServerPort = port->GetServerPort();
    port->SetServerName("127.0.0.1");
    port->SetServerPort(std::stoi(line.substr(5)));
    port->SetReceiveTimeout(600000);
    return true;
  }
  void Enable(int32_t number, int32_t type) {
    CIoBox::CIoPin pin = Box.GetPin(number, type);
    pin.Enable = true;
    Box.SetPin(pin);
  }

  CTempFolder Folder;
  CPeerProcess Peer;
  CWatchedBarioNet Box;
  int32_t DefaultServerPort = 0;
};

TEST(BarioNetIoBoxLive, StatesComeInAndOutputsGoOutOnOneConnection) {
  SLiveBarioNet live;
  ASSERT_TRUE(live.Start("state,201,1|state,203,0"));
  CWatchedBarioNet& box = live.Box;
  CPeerProcess& peer = live.Peer;
  EXPECT_EQ(live.DefaultServerPort, 8080);
  for (const auto& [number, type] : {std::pair{1, 0}, std::pair{3, 0}, std::pair{4, 3}}) live.Enable(number, type);
  box.Open();
  ASSERT_TRUE(box.WaitFor(3, 1, "Input Change"));
  EXPECT_EQ(box.GetPinState(1), 1);
  EXPECT_EQ(box.GetPinState(3), 0);
  std::string line;

  // The connection stays open from one request to the next, and the box now waits for
  // state lines. A switched output cuts that wait short and goes out at once (the port
  // drops the connection it cut and connects anew).
  std::vector<std::string> got;
  while (got.size() < 2 && peer.ReadLine(line)) {
    if (line.rfind("GOT ", 0) == 0) got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"GOT 1 interval,5", "GOT 1 interval,5"}));
  box.SetOutput(4, 1, {});
  while (peer.ReadLine(line) && line.find(" setio,") == std::string::npos) {
  }
  ASSERT_NE(line.find("setio"), std::string::npos);
  EXPECT_EQ(line.substr(line.find("setio")), "setio,102,1");
  box.Close(true, false);
}

// Each reply through the real port, packetiser and flow controller, which take the reply's
// closing CR off: every line counts, the last one too, for every pin.
TEST(BarioNetIoBoxLive, EveryStateLineOfAReplyCounts) {
  struct SCase {
    const char* Reply;  // lines joined by "|"
    std::vector<int32_t> InputsOn;
    std::vector<int32_t> OutputsOn;
  };
  const SCase cases[] = {
      {"statechange,201,1", {1}, {}},
      {"state,201,1|state,203,1", {1, 3}, {}},
      {"state,203,1|state,201,1", {1, 3}, {}},
      {"state,201,1|state,202,0|state,203,1|state,204,1|state,205,0|state,206,1|state,207,0|state,208,1|"
       "state,1,1|state,2,0|state,101,1|state,102,0|state,103,1|state,104,1",
       {1, 3, 4, 6, 8},
       {1, 3, 5, 6}},
      {"statechange,104,1|statechange,2,1|statechange,208,1", {8}, {2, 6}},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    SLiveBarioNet live;
    ASSERT_TRUE(live.Start(test.Reply));
    CWatchedBarioNet& box = live.Box;
    for (int32_t number = 1; number <= 8; ++number) live.Enable(number, 0);
    for (int32_t number = 1; number <= 6; ++number) live.Enable(number, 3);
    box.Open();
    // The box asks again only once it has taken the reply to its first request.
    int32_t asked = 0;
    std::string line;
    while (asked < 2 && live.Peer.ReadLine(line)) {
      if (line == "GOT 1 interval,5") ++asked;
    }
    ASSERT_EQ(asked, 2);
    std::vector<int32_t> inputsOn;
    std::vector<int32_t> outputsOn;
    for (int32_t number = 1; number <= 8; ++number) {
      if (box.GetPinState(number) != 0) inputsOn.push_back(number);
    }
    for (int32_t number = 1; number <= 6; ++number) {
      if (box.GetOutputPinState(number) != 0) outputsOn.push_back(number);
    }
    EXPECT_EQ(inputsOn, test.InputsOn);
    EXPECT_EQ(outputsOn, test.OutputsOn);
    EXPECT_EQ(box.GetErrorCount(), 0);
    box.Close(true, false);
  }
}

// A Barionet that answers the first "interval,5" with the first of its arguments ("|" stands
// for CR) and sends each further argument on the same connection when the test writes a line.
const char* const kCuttingBarionet = R"(
import socket, sys, threading
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
print("port", server.getsockname()[1], flush=True)
parts = [part.replace("|", "\r").encode() for part in sys.argv[1:]]
connection, _ = server.accept()
def later():
    for part in parts[1:]:
        if not sys.stdin.readline():
            return
        connection.sendall(part)
        print("SENT", flush=True)
threading.Thread(target=later, daemon=True).start()
pending = b""
while True:
    data = connection.recv(1024)
    if not data:
        break
    pending += data
    while b"\r" in pending:
        line, pending = pending.split(b"\r", 1)
        if line == b"interval,5" and parts[0] is not None:
            connection.sendall(parts[0])
            parts[0] = None
            print("SENT", flush=True)
)";

// State lines cut by the network anywhere: every complete line is applied when it arrives, a
// partial line waits for its end, and none of it counts as a bad response (a bad line before
// it does, and leaves it whole).
TEST(BarioNetIoBoxLive, LinesCutByTheNetworkAreAppliedWhenComplete) {
  struct SCase {
    std::vector<std::string> Parts;         // as the peer sends them, "|" for CR
    std::vector<std::vector<int32_t>> On;  // the inputs on once each part has arrived
    bool Bad = false;                       // a bad line comes first
  };
  const SCase cases[] = {
      {{"state,203,1|state,201,1", "|"}, {{3}, {1, 3}}},
      {{"state,203,1|state,2", "01,1|"}, {{3}, {1, 3}}},
      {{"state,203,1|", "state,201,1|"}, {{3}, {1, 3}}},
      {{"statechange,203,1|s", "tatechange,201,1|"}, {{3}, {1, 3}}},
      {{"state,203,1|state,201,", "1|state,204,1|state,2", "06,1|"}, {{3}, {1, 3, 4}, {1, 3, 4, 6}}},
      {{"state,203,1", "|"}, {{}, {3}}},
      {{"state,20", "3,1|state,201,1|"}, {{}, {1, 3}}},
      {{"sta", "te,203", ",1|"}, {{}, {}, {3}}},
      {{"hello|state,2", "01,1|"}, {{}, {1}}, true},
  };
  for (const SCase& test : cases) {
    std::string trace;
    for (const std::string& part : test.Parts) trace += "[" + part + "]";
    SCOPED_TRACE(trace);
    CTempFolder folder;
    CPeerProcess peer;
    std::vector<std::string> arguments{"/usr/bin/python3", "-u", folder.Write("barionet.py", kCuttingBarionet)};
    arguments.insert(arguments.end(), test.Parts.begin(), test.Parts.end());
    std::string line;
    ASSERT_TRUE(peer.Start(arguments, true, true));
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    CWatchedBarioNet box;
    box.Create(nullptr, nullptr, nullptr);
    auto* port = dynamic_cast<CTcpIpPort*>(box.GetPort());
    ASSERT_NE(port, nullptr);
    port->SetServerName("127.0.0.1");
    port->SetServerPort(std::stoi(line.substr(5)));
    // Longer than any test waits: a partial line is never cut short by a time-out here.
    port->SetReceiveTimeout(600000);
    for (int32_t number = 1; number <= 8; ++number) {
      CIoBox::CIoPin pin = box.GetPin(number, 0);
      pin.Enable = true;
      box.SetPin(pin);
    }
    CRuntimeLogCapture log;
    box.Open();
    for (size_t index = 0; index < test.Parts.size(); ++index) {
      if (index > 0) {
        ASSERT_TRUE(peer.WriteLine("next"));
      }
      ASSERT_TRUE(peer.ReadLine(line));
      ASSERT_EQ(line, "SENT");
      // A part that completes a line is waited for through its pin event; one that does not
      // cannot be seen arriving, and must change nothing.
      for (const int32_t number : test.On[index]) ASSERT_TRUE(box.WaitFor(3, number, "Input Change")) << index;
      // The bad line is turned down before the rest comes: arriving with it, in one reply, the
      // rest would go with it.
      if (index == 0 && test.Bad) {
        ASSERT_TRUE(box.WaitForBadReply());
      }
      std::vector<int32_t> on;
      for (int32_t number = 1; number <= 8; ++number) {
        if (box.GetPinState(number) != 0) on.push_back(number);
      }
      EXPECT_EQ(on, test.On[index]) << "after part " << index;
    }
    std::vector<std::string> bad;
    for (const std::string& error : log.TakeErrors()) {
      if (error.find("OnReceived") != std::string::npos) bad.push_back(error);
    }
    if (test.Bad) {
      EXPECT_EQ(bad, std::vector<std::string>{"OnReceived: Received bad response 'hello'"});
    } else {
      EXPECT_EQ(box.GetErrorCount(), 0);
      EXPECT_EQ(bad, std::vector<std::string>{});
    }
    box.Close(true, false);
  }
}

}  // namespace
