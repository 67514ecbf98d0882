/*
 * Checks the control entry table of the device in memory, then its serial conversation over a real
 * pair of pseudo terminals. For the second part socat joins two ptys, the device opens one end and
 * a small Python script answers on the other. The device's callbacks note how each attempt ended,
 * and the test waits on those notes before it reads what the script received. The order is fixed:
 * the pty pair, then the script, then the device, since each needs the one before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/ports/SerialPort.h"
#include "core/iobox/ExternalControlDevice.h"
#include "core/runtime/ListProperty.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

TEST(ExternalControlDevice, ControlEntries) {
  CExternalControlDevice device(true);
  EXPECT_EQ(device.GetTypeCode(), 23);
  // Only the low byte is compared, so higher bits of the category do not matter here.
  EXPECT_EQ(device.GetCategory() & 0xFF, 12);
  // The category list names its own category, as every device category does.
  auto* category = dynamic_cast<TListProperty<int32_t>*>(device.FindProperty("Category", false, false));
  ASSERT_NE(category, nullptr);
  const int32_t item = category->IndexOfValue(12);
  ASSERT_GE(item, 0);
  EXPECT_EQ(category->GetItemTextId(item), 512);
  EXPECT_EQ(category->GetValueText(), "External Control");
  // A new device already holds one entry with an empty key. Setting an entry with that key
  // replaces it, so the count stays 1.
  ASSERT_EQ(device.GetControlEntryCount(), 1);
  SControlEntry entry;
  ASSERT_TRUE(device.GetControlEntry(0, entry));
  EXPECT_TRUE(entry.key.IsEmpty());
  device.SetControlEntry(SObvCoreDeviceId(), "a", "b");
  EXPECT_EQ(device.GetControlEntryCount(), 1);
  for (const int32_t id : {17, 18, 19}) device.SetControlEntry(SObvCoreDeviceId(id, 0, ""), "cmd", "");
  // An id already in the table is overwritten in place. The order is empty, 17, 18, 19, which puts
  // 18 at index 2 and makes index 4 the first one out of range.
  device.SetControlEntry(SObvCoreDeviceId(18, 0, ""), "again", "2");
  ASSERT_EQ(device.GetControlEntryCount(), 4);
  ASSERT_TRUE(device.GetControlEntry(2, entry));
  EXPECT_EQ(entry.key.LocalId, 18);
  EXPECT_EQ(entry.command, "again");
  EXPECT_FALSE(device.GetControlEntry(4, entry));
  device.RemoveControlEntry(SObvCoreDeviceId(), false);
  EXPECT_EQ(device.GetControlEntryCount(), 4) << "the empty entry stays";
  // The flag lets the empty entry go. Entry 17 goes without it, which leaves 18 and 19.
  device.RemoveControlEntry(SObvCoreDeviceId(), true);
  device.RemoveControlEntry(SObvCoreDeviceId(17, 0, ""), false);
  EXPECT_EQ(device.GetControlEntryCount(), 2);
}

// A device whose end of each command the test waits for: a reply taken, or the error.
class CWatchedControlDevice : public CExternalControlDevice {
 public:
  CWatchedControlDevice() : CExternalControlDevice(false) {}
  // Runs the device's own handling first and returns its verdict unchanged, so noting the result
  // does not alter whether the command is sent again.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
    const bool taken = CExternalControlDevice::OnReceived(reply, command);
    Note(taken ? "taken" : "refused");
    return taken;
  }
  void OnError(const CCommandBlock& command, int32_t kind) override { Note("error"); }
  // Until the replies seen are the expected ones, each attempt's error report left out,
  // and the last thing seen is what the expectation ends with.
  bool WaitFor(const std::vector<std::string>& expected) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The condition is checked with the mutex held, again after each Note, for at most 20 seconds.
    // If refused, refused, refused, error is expected, then refused, error, refused, error,
    // refused, error passes too. The expected list needs at least one entry, because its last one
    // is read.
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] {
      std::vector<std::string> replies;
      for (const std::string& seen : m_Seen) {
        if (seen != "error") replies.push_back(seen);
      }
      std::vector<std::string> wanted;
      for (const std::string& one : expected) {
        if (one != "error") wanted.push_back(one);
      }
      return replies == wanted && !m_Seen.empty() && m_Seen.back() == expected.back();
    });
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Seen;
  }

 private:
  void Note(const char* what) {
    {
      // The lock ends with this block, before the notification, so a woken thread can take the
      // mutex at once.
      std::lock_guard<std::mutex> guard(m_Mutex);
      m_Seen.push_back(what);
    }
    m_Changed.notify_all();
  }
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Seen;
};

// The appliance: answers every message it reads with the next reply of its list.
constexpr const char* kAppliance = R"(
import sys, serial
line = serial.Serial(sys.argv[1], 9600, timeout=20)
replies = [bytes(int(b) for b in r.split(",")) for r in sys.argv[2:]]
print("ready", flush=True)
for reply in replies:
    data = line.read(1)
    data += line.read(line.in_waiting)
    print("GOT", data.hex(), flush=True)
    line.write(reply)
    line.flush()
)";

class ExternalControlLine : public ::testing::Test {
 protected:
  // Each reply is a comma-separated list of decimal byte values: 4,4 is one reply of two bytes.
  // The script reads one message per reply, so the number of replies is also the number of sends
  // checked. The method returns void because the ASSERT macros require it.
  void Run(const std::vector<std::string>& replies, const std::vector<std::string>& expected) {
    CPeerProcess socat;
    ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, true));
    std::string ours;
    std::string theirs;
    std::string line;
    while ((ours.empty() || theirs.empty()) && socat.ReadLine(line)) {
      const size_t at = line.find("PTY is ");
      // The marker is 7 characters long, so the path starts at + 7. The first path goes to ours
      // and the second to theirs, which is why checking theirs alone is enough afterwards.
      if (at != std::string::npos) (ours.empty() ? ours : theirs) = line.substr(at + 7);
    }
    ASSERT_FALSE(theirs.empty()) << "socat gave no pty pair";
    CTempFolder folder;
    std::vector<std::string> arguments = {"/usr/bin/python3", "-u", folder.Write("appliance.py", kAppliance), theirs};
    arguments.insert(arguments.end(), replies.begin(), replies.end());
    CPeerProcess appliance;
    ASSERT_TRUE(appliance.Start(arguments, true));
    // The script prints ready after it has opened its end, so the device does not send before
    // someone listens.
    ASSERT_TRUE(appliance.ReadLine(line));
    ASSERT_EQ(line, "ready");

    setenv("REELVANT_COM43", ours.c_str(), 1);
    CWatchedControlDevice device;
    device.Create(nullptr, nullptr, nullptr);
    auto* port = dynamic_cast<CSerialPort*>(device.GetPort());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->GetBaudRate(), 9600);
    EXPECT_EQ(port->GetParity(), 1);
    // Port 42 goes with the variable for COM43, one higher. The variable is set before Open so
    // that the port leads to our end of the pair.
    port->SetCommPort(42);
    device.Open();
    CCommandBlock command;
    command.Data = CDataArray("\x02" "PRESET 1" "\x03");
    command.SetDescription("Control");
    device.QueueCommand(command, false);
    EXPECT_TRUE(device.WaitFor(expected)) << ::testing::PrintToString(device.Seen());
    for (size_t i = 0; i < replies.size(); ++i) {
      ASSERT_TRUE(appliance.ReadLine(line));
      // The ten bytes are 02, the text PRESET 1 and 03. A repeated send must match them exactly as
      // well.
      EXPECT_EQ(line, "GOT 02505245534554203103");
    }
    device.Close(true, false);
    unsetenv("REELVANT_COM43");
  }
};

TEST_F(ExternalControlLine, ARefusedMessageIsSentThreeTimes) {
  Run({"5", "5", "5"}, {"refused", "refused", "refused", "error"});
}

TEST_F(ExternalControlLine, TwoAcknowledgeBytesAreTaken) { Run({"4,4"}, {"taken"}); }

}  // namespace
