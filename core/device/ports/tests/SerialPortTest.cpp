/*
 * Drives the serial port over a real pseudo-terminal pair joined by socat, with the test acting as
 * the device at the far end. The first two tests need no line: they check the default settings and
 * a line that is missing. The others use the fixture, which maps a COM name to one end through an
 * environment variable before the port opens. Tests that compare log lines build the port with
 * false, since a quiet port has no log source.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/device/ports/SerialPort.h"
#include "core/device/ports/tests/PortTestSupport.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/Property.h"
#include "platform/os/Event.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TtyInput.h"
#include "platform/serial/SerialLine.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Long enough never to pass on a working machine; it only keeps a fault from hanging.
constexpr uint32_t kPatience = 20000;
// The line the port opens: CommPort 40 is "\\.\COM41", mapped to the pty of the test.
constexpr int32_t kCommPort = 40;
// CommPort counts from 0 and COM names from 1, so the 41 here and in the name below must follow
// kCommPort.
constexpr const char* kLineVariable = "REELVANT_COM41";
constexpr const char* kLineName = "\\\\.\\COM41";

TEST(SerialPort, NewPortSettings) {
  CSerialPort port(true);
  EXPECT_EQ(port.GetName(), "Serial Port");
  EXPECT_EQ(port.GetType(), 1);
  EXPECT_EQ(port.GetRetries(), 2);
  EXPECT_FALSE(port.IsSocketPort());
  EXPECT_EQ(port.Duplicate(), nullptr);
  EXPECT_FALSE(port.IsOpen());

  const struct {
    const char* Name;
    const char* Value;
    int32_t Items;
  } settings[] = {{"CommPort", "0", 0},
                  {"BaudRate", "9600", 17},
                  {"DataBits", "8", 4},
                  {"Parity", "None", 5},
                  {"StopBits", "1", 3}};
  // Three properties come from the base port and five are the serial port's own, which is why the
  // loop starts at index 3.
  ASSERT_EQ(port.GetPropertyCount(), 8);
  for (int32_t i = 0; i < 5; ++i) {
    IProperty* property = port.GetProperty(3 + i);
    SCOPED_TRACE(settings[i].Name);
    EXPECT_EQ(property->GetName(), settings[i].Name);
    EXPECT_EQ(property->GetValueText(), settings[i].Value);
    EXPECT_EQ(property->GetItemCount(), settings[i].Items);
    EXPECT_TRUE(property->IsSupported());
    EXPECT_TRUE(property->IsEnabled());
  }
  IProperty* parity = port.GetProperty(6);
  const char* parities[] = {"None", "Even", "Mark", "Odd", "Space"};
  // The codes do not follow the order of the list: "Odd" sits at index 3 with code 1, the value
  // the odd-parity test sets.
  const int32_t codes[] = {0, 2, 3, 1, 4};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(parity->GetItemText(i), parities[i]);
    EXPECT_EQ(parity->GetItemValueAsInt(i), codes[i]);
  }
  EXPECT_EQ(port.GetProperty(4)->GetItemText(16), "128000");
  EXPECT_EQ(port.GetProperty(7)->GetItemText(1), "1.5");
}

TEST(SerialPort, LineThatDoesNotExist) {
  CSerialPort port(true);
  port.SetCommPort(249);
  // Removes any mapping for COM250 from the environment, as the test depends on the open failing.
  unsetenv("REELVANT_COM250");
  port.Open(nullptr, false);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THAT(port.GetLastErrorText(), StartsWith("Open: Error opening port \\\\.\\COM250 ("));
  CDataArray buffer;
  // The two calls report failure differently: Receive returns -1, Send returns 0.
  EXPECT_EQ(port.Receive(buffer, 4, nullptr), -1);
  EXPECT_THAT(port.GetLastErrorText(), StartsWith("Receive: No I/O pending after ReadFile() ("));
  EXPECT_EQ(port.Send(CDataArray("x"), nullptr), 0);
  EXPECT_THAT(port.GetLastErrorText(), StartsWith("Send: No I/O pending after WriteFile() ("));
}

// A fresh pseudo-terminal pair per test (the kernel keeps a line's framing between tests
// and refuses to set some of it twice); the port opens one end through its COM name, the
// test holds the other with no parity.
class SerialPortPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, true));
    std::string line;
    // socat names each end in a line holding "PTY is " and the path; the 7 skips that text. The
    // first path becomes the port's end, the second the test's. Running out of lines also ends the
    // loop, and the assertion below catches that.
    while ((m_Ours.empty() || m_Theirs.empty()) && m_Socat.ReadLine(line)) {
      const size_t at = line.find("PTY is ");
      if (at == std::string::npos) continue;
      (m_Ours.empty() ? m_Ours : m_Theirs) = line.substr(at + 7);
    }
    ASSERT_FALSE(m_Theirs.empty()) << "socat gave no pty pair";
    setenv(kLineVariable, m_Ours.c_str(), 1);
    m_Input = std::make_unique<CTtyInput>(m_Ours);
    ASSERT_TRUE(m_Input->IsOpen());
    ASSERT_TRUE(m_Peer.Open(m_Theirs.c_str()));
    ASSERT_TRUE(m_Peer.Configure(serial::SLineSettings{}));
  }

  // GoogleTest calls this even after a failed assertion in SetUp, so the members may never have
  // been opened. Both ends are let go before socat, which keeps the pair alive, is stopped.
  void TearDown() override {
    unsetenv(kLineVariable);
    m_Input.reset();
    m_Peer.Close();
    m_Socat.Stop();
  }

  void PeerWrite(const std::string& text) {
    size_t written = 0;
    ASSERT_EQ(m_Peer.Write(text.data(), text.size(), {nullptr, kPatience}, &written), serial::ELineEnd::Done);
  }
  // socat relays the peer's bytes in its own time: a receive that ends on a short gap or
  // time limit starts only once they are all on the port's line.
  void PeerWriteArrived(const std::string& text) {
    // Counted before the write: afterwards, bytes already relayed would be counted twice and the
    // wait would ask for more than can come.
    const size_t before = m_Input->Queued();
    PeerWrite(text);
    ASSERT_TRUE(m_Input->WaitFor(before + text.size()));
  }

  std::string PeerRead(size_t count) {
    std::string text(count, '\0');
    size_t received = 0;
    // The result is not checked: on a timeout the text is cut to what came, and the caller's
    // comparison fails showing it.
    m_Peer.Read(text.data(), count, {nullptr, kPatience}, &received);
    text.resize(received);
    return text;
  }

  void OpenPort(CSerialPort& port) {
    port.SetCommPort(kCommPort);
    port.Open(nullptr, false);
    ASSERT_TRUE(port.IsOpen()) << port.GetLastErrorText();
  }

  CPeerProcess m_Socat;
  std::string m_Ours;
  std::string m_Theirs;
  serial::CSerialLine m_Peer;
  std::unique_ptr<CTtyInput> m_Input;
};

TEST_F(SerialPortPairTest, SendsAndReceives) {
  CSerialPort port(false);
  CSourceLogCollector log(&port);
  OpenPort(port);
  EXPECT_THAT(log.Take(), ElementsAre(std::string("Info|Open: Opened serial port ") + kLineName));

  // Nine bytes: 02 and 03 around the seven characters of "PTZ 1,2". The log line shows such
  // control bytes as two hex digits.
  const CDataArray command("\x02PTZ 1,2\x03");
  EXPECT_EQ(port.Send(command, nullptr), command.GetLength());
  EXPECT_EQ(PeerRead(static_cast<size_t>(command.GetLength())), command.ToString());
  EXPECT_THAT(log.Take(), ElementsAre("Debug|Send: 9 bytes : 02 PTZ 1,2 03"));

  PeerWrite("ACK 42");
  // Starts with a character in it to show that Receive appends instead of replacing.
  CDataArray reply("<");
  EXPECT_EQ(port.Receive(reply, 6, nullptr), 6);
  EXPECT_EQ(reply.ToString(), "<ACK 42");
  EXPECT_THAT(log.Take(), ElementsAre("Debug|Receive: 6 bytes : ACK 42"));

  EXPECT_EQ(port.Send(CDataArray(), nullptr), 0);
  EXPECT_EQ(port.GetLastErrorText(), "Send: No data to send");
  EXPECT_EQ(port.Receive(reply, 0, nullptr), -1);
  EXPECT_EQ(port.GetLastErrorText(), "Receive: No data to receive");
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortPairTest, ReceiveOfNoCountTakesTheWholeReply) {
  CSerialPort port(false);
  CSourceLogCollector log(&port);
  OpenPort(port);
  log.Take();
  // A count of -1 takes what is there, so the whole reply must have arrived first; a part of it
  // could end the receive early.
  PeerWriteArrived("OK 1234\r\n");
  CDataArray reply;
  EXPECT_EQ(port.Receive(reply, -1, nullptr), 9);
  EXPECT_EQ(reply.ToString(), "OK 1234\r\n");
  EXPECT_THAT(log.Take(), ElementsAre("Debug|Receive: 9 bytes : OK 1234 0D 0A"));

  // More than one receive takes stays for the next.
  const std::string flood(CSerialPort::kAvailableReadSize + 100, 'f');
  PeerWrite(flood);
  CDataArray first;
  int32_t total = 0;
  // The flood is 100 bytes longer than one receive may return, so it takes at least two. How it is
  // split depends on the relay; the sum and the order do not.
  while (total < static_cast<int32_t>(flood.size())) {
    const int32_t got = port.Receive(first, -1, nullptr);
    ASSERT_GT(got, 0);
    EXPECT_LE(got, CSerialPort::kAvailableReadSize);
    total += got;
  }
  EXPECT_EQ(first.ToString(), flood);
}

TEST_F(SerialPortPairTest, TimeoutsKeepWhatCame) {
  CSerialPort port(false);
  CSourceLogCollector log(&port);
  // Kept short because the receives below have to run into it. A timeout returns 0 and logs an
  // error, unlike the -1 of a failed receive.
  port.SetReadWait(100);
  OpenPort(port);
  log.Take();
  CDataArray buffer;
  EXPECT_EQ(port.Receive(buffer, 4, nullptr), 0);
  EXPECT_EQ(buffer.GetLength(), 0);
  EXPECT_THAT(log.Take(), ElementsAre("Error|Receive: Timeout during Wait"));
  EXPECT_EQ(port.Receive(buffer, -1, nullptr), 0);
  EXPECT_THAT(log.Take(), ElementsAre("Error|Receive: Timeout during Wait"));

  // Part of a reply: the bytes are kept and the shortfall reported.
  PeerWriteArrived("abc");
  EXPECT_EQ(port.Receive(buffer, 5, nullptr), 3);
  EXPECT_EQ(buffer.ToString(), "abc");
  EXPECT_THAT(log.Take(), ElementsAre("Error|Receive: Received only 3 instead of 5 byte(s)"));
}

TEST_F(SerialPortPairTest, StopEventEndsABlockingRead) {
  CSerialPort port(false);
  CSourceLogCollector log(&port);
  port.SetBlockingRead(true);
  OpenPort(port);
  log.Take();
  // Manual reset keeps the event set, so it does not matter whether the thread sets it before or
  // during the receive.
  os::CEvent stop(os::EResetPolicy::Manual);
  std::thread stopper([&] { stop.Set(); });
  CDataArray buffer;
  EXPECT_EQ(port.Receive(buffer, -1, &stop), 0);
  stopper.join();
  EXPECT_EQ(buffer.GetLength(), 0);
  EXPECT_THAT(log.Take(), ElementsAre("Debug|Receive: Thread stop event"));

  // A blocking read waits for the byte however long it takes.
  stop.Reset();
  std::thread peer([&] { PeerWrite("z"); });
  EXPECT_EQ(port.Receive(buffer, 1, &stop), 1);
  peer.join();
  EXPECT_EQ(buffer.ToString(), "z");
}

TEST_F(SerialPortPairTest, PurgeDropsStaleInput) {
  CSerialPort port(true);
  OpenPort(port);
  PeerWriteArrived("stale");
  CDataArray buffer;
  // Takes the "s" and leaves "tale" for Purge to drop; without the purge the last receive would
  // give "talef".
  ASSERT_EQ(port.Receive(buffer, 1, nullptr), 1);
  port.Purge();
  PeerWrite("fresh");
  buffer.Empty();
  EXPECT_EQ(port.Receive(buffer, 5, nullptr), 5);
  EXPECT_EQ(buffer.ToString(), "fresh");
}

TEST_F(SerialPortPairTest, DuplicateIsRefusedAndTheLineStaysHeld) {
  CSerialPort port(true);
  OpenPort(port);
  // The refused open leaves the port reporting closed while it still holds the line; it takes the
  // Close below to give it back.
  port.Open(nullptr, true);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetLastErrorText(), "Open: Can't duplicate a serial port");
  serial::CSerialLine other;
  EXPECT_FALSE(other.Open(m_Ours.c_str()));  // still the port's
  port.Close();
  EXPECT_TRUE(other.Open(m_Ours.c_str()));
}

TEST_F(SerialPortPairTest, OddParityOpens) {
  CSerialPort port(true);
  // Parity code 1 is Odd. The text sent is ASCII, so it fits in seven data bits.
  port.SetParity(1);
  port.SetBaudRate(19200);
  port.SetDataBits(7);
  port.SetStopBits(2);
  OpenPort(port);
  EXPECT_EQ(port.Send(CDataArray("7O2"), nullptr), 3);
  EXPECT_EQ(PeerRead(3), "7O2");
}

TEST_F(SerialPortPairTest, FramingTheLineCannotDoIsRefused) {
  CSerialPort port(true);
  port.SetCommPort(kCommPort);
  // Code 1 stands for 1.5 stop bits, as the expected message spells out.
  port.SetStopBits(1);
  port.Open(nullptr, false);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THAT(port.GetLastErrorText(), StartsWith(std::string("Open: Can't set port ") + kLineName +
                                                  " to 9600 baud, 8 data bits, parity None, 1.5 stop bit(s) ("));
  // The line is free again for the next open.
  port.SetStopBits(0);
  port.Open(nullptr, false);
  EXPECT_TRUE(port.IsOpen());
}

}  // namespace
