/*
 * Checks how line settings become termios flags, how COM names become device paths, and how a line
 * opens, reads, writes, purges and closes. The mapping tests need no device. The tests that move
 * bytes run over two pseudo terminals joined by a socat process: the line under test opens one
 * end, and the fixture drives the other with plain system calls. Where a short limit or a purge
 * follows, the fixture first waits until the peer's bytes are queued on our end, so the outcome
 * does not hang on relay speed.
 */
#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/os/Error.h"
#include "platform/os/Event.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TtyInput.h"
#include "platform/serial/LineTermios.h"

namespace {

// Long enough never to pass on a working machine; it only keeps a fault from hanging.
constexpr uint32_t kPatience = 20000;

// Each row is run through ApplySettings on attributes that start with the opposite of raw mode, so
// a flag that is merely added to, and not cleared first, shows up as a mismatch.
TEST(SerialSettings, MapToTermiosOrAreRefused) {
  struct Case {
    uint32_t baud;
    int32_t dataBits;
    int32_t parity;
    int32_t stopBits;
    uint32_t error;  // 0: accepted
    // The fields from here on have defaults because refused rows leave them out; the loop goes on
    // to the next row before it reads them.
    tcflag_t size = 0;
    tcflag_t parityFlags = 0;
    bool twoStopBits = false;
    // Set where termios has no B constant for the speed, such as 7200 or 128000.
    bool custom = false;
  };
  // Mark and space parity differ only in PARODD: code 3 expects PARENB, CMSPAR and PARODD, code 4
  // the same without PARODD.
  const Case cases[] = {
      {9600, 8, 0, 0, 0, CS8, 0, false, false},
      {19200, 7, 2, 0, 0, CS7, PARENB, false, false},
      {115200, 8, 1, 2, 0, CS8, PARENB | PARODD, true, false},
      {4800, 5, 3, 0, 0, CS5, PARENB | CMSPAR | PARODD, false, false},
      {4800, 6, 4, 2, 0, CS6, PARENB | CMSPAR, true, false},
      {7200, 8, 0, 0, 0, CS8, 0, false, true},
      {128000, 8, 0, 0, 0, CS8, 0, false, true},
      {9600, 8, 0, 1, os::kErrorNotSupported},  // 1.5 stop bits
      {9600, 4, 0, 0, os::kErrorInvalidParameter},
      {9600, 9, 0, 0, os::kErrorInvalidParameter},
      {9600, 8, 5, 0, os::kErrorInvalidParameter},
      {9600, 8, 0, 3, os::kErrorInvalidParameter},
      {0, 8, 0, 0, os::kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baud << " " << c.dataBits << " " << c.parity << " " << c.stopBits);
    termios attributes{};
    // What a line may hold before: flow control, canonical mode, parity and marks.
    attributes.c_iflag = IXON | IXOFF | INPCK | PARMRK | ICRNL;
    attributes.c_lflag = ICANON | ECHO | ISIG;
    // Starting from CS7 tests that the size bits are cleared: CS6 or-ed onto CS7 would read back
    // as CS8, and CS5, whose bits are 0, would still read as CS7.
    attributes.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR;
    serial::SLineSettings settings;
    settings.BaudRate = c.baud;
    settings.DataBits = c.dataBits;
    // The cast is well defined for codes outside the enum, such as 5, because its underlying type
    // is fixed as int32_t.
    settings.Parity = static_cast<serial::EParity>(c.parity);
    settings.StopBits = static_cast<serial::EStopBits>(c.stopBits);
    bool custom = false;
    // Cleared for each row, so that an error left by the row before cannot satisfy the check
    // below.
    os::SetLastError(0);
    const bool accepted = serial::detail::ApplySettings(settings, attributes, &custom);
    ASSERT_EQ(accepted, c.error == 0);
    if (!accepted) {
      EXPECT_EQ(os::GetLastError(), c.error);
      continue;
    }
    EXPECT_EQ(attributes.c_cflag & CSIZE, c.size);
    EXPECT_EQ(attributes.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags);
    EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(custom, c.custom);
    // CLOCAL makes the driver ignore the modem status lines, and CREAD turns the receiver on;
    // without CREAD no input would arrive.
    EXPECT_EQ(attributes.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(attributes.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(attributes.c_iflag & (IXON | IXOFF | INPCK | PARMRK | ICRNL), 0u);
    EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // VMIN 1 with VTIME 0 lets a read return as soon as one byte is there, with no timer in the
    // driver; time limits are left to the caller's wait.
    EXPECT_EQ(attributes.c_cc[VMIN], 1);
    EXPECT_EQ(attributes.c_cc[VTIME], 0);
    // A custom speed has no B constant to compare with, so just the standard ones are checked.
    if (!c.custom) {
      EXPECT_EQ(cfgetospeed(&attributes), c.baud == 9600 ? B9600 : c.baud == 19200 ? B19200
                                          : c.baud == 115200 ? B115200 : B4800);
    }
  }
}

// The number drops by one, so COM1 gives ttyS0 and com12, in lower case, gives ttyS11. COM0 and
// COMX name no n-th line and come back unchanged, as paths.
TEST(SerialLineNames, MapComPortsToDevices) {
  unsetenv("REELVANT_COM4");
  EXPECT_EQ(serial::GetLinePath("\\\\.\\COM1"), "/dev/ttyS0");
  EXPECT_EQ(serial::GetLinePath("COM3"), "/dev/ttyS2");
  EXPECT_EQ(serial::GetLinePath("com12"), "/dev/ttyS11");
  EXPECT_EQ(serial::GetLinePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(serial::GetLinePath("COM0"), "COM0");
  EXPECT_EQ(serial::GetLinePath("COMX"), "COMX");
  setenv("REELVANT_COM4", "/dev/ttyUSB1", 1);
  EXPECT_EQ(serial::GetLinePath("\\\\.\\COM4"), "/dev/ttyUSB1");
  // The environment belongs to the whole process, so a value left here would reach later tests.
  unsetenv("REELVANT_COM4");
}

TEST(SerialLine, RefusesWhatIsNoLine) {
  serial::CSerialLine line;
  EXPECT_FALSE(line.Open("/dev/no-such-line"));
  EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
  EXPECT_FALSE(line.Open("/dev/null"));  // a device, but no terminal
  EXPECT_FALSE(line.IsOpen());
  // The default settings are valid, so the refusal comes from the line not being open.
  EXPECT_FALSE(line.Configure(serial::SLineSettings{}));
  EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
  char byte;
  // Starts at 3 to show that Read sets the count to 0 even when it fails at once.
  size_t count = 3;
  EXPECT_EQ(line.Read(&byte, 1, {}, &count), serial::ELineEnd::FailedAtOnce);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(line.Purge());
}

// A fresh pseudo-terminal pair per test: the kernel keeps a line's framing between tests
// and refuses to set some of it twice.
class SerialPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, true));
    std::string line;
    // The first name found becomes our end and the second the peer's. The loop ends when both are
    // known or the output ends, and the check after it tells the two apart.
    while ((m_Ours.empty() || m_Theirs.empty()) && m_Socat.ReadLine(line)) {
      const size_t at = line.find("PTY is ");
      // The mark is 7 characters long, so the name starts at at + 7 and runs to the end of the
      // line.
      if (at == std::string::npos) continue;
      (m_Ours.empty() ? m_Ours : m_Theirs) = line.substr(at + 7);
    }
    ASSERT_FALSE(m_Theirs.empty()) << "socat gave no pty pair";
    m_Input = std::make_unique<CTtyInput>(m_Ours);
    ASSERT_TRUE(m_Input->IsOpen());
    // The peer end: raw, no parity (a pty would drop it anyway).
    m_Peer = open(m_Theirs.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(m_Peer, 0);
    termios attributes{};
    ASSERT_EQ(tcgetattr(m_Peer, &attributes), 0);
    cfmakeraw(&attributes);
    ASSERT_EQ(tcsetattr(m_Peer, TCSANOW, &attributes), 0);
  }

  void TearDown() override {
    m_Input.reset();
    // TearDown runs even when an assertion in SetUp failed, so the peer may never have been
    // opened.
    if (m_Peer >= 0) close(m_Peer);
    m_Socat.Stop();
  }

  void PeerWrite(const std::string& text) {
    ASSERT_EQ(write(m_Peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Returns fewer than count bytes when the peer end stays silent for kPatience, fails or ends, so
  // callers compare the whole text. It never takes more than count; what follows stays queued.
  std::string PeerRead(size_t count) {
    std::string text;
    while (text.size() < count) {
      pollfd entry{m_Peer, POLLIN, 0};
      if (poll(&entry, 1, kPatience) <= 0) break;
      char buffer[256];
      const ssize_t got = read(m_Peer, buffer, std::min(sizeof buffer, count - text.size()));
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

  void OpenOurs(serial::CSerialLine& line, const serial::SLineSettings& settings = {}) {
    ASSERT_TRUE(line.Open(m_Ours.c_str())) << os::GetLastError();
    ASSERT_TRUE(line.Configure(settings)) << os::GetLastError();
  }

  // socat relays the peer's bytes in its own time: tests that read with a short limit first
  // wait until the bytes are on our line.
  void PeerWriteArrived(const std::string& text) {
    // Taken before the write, so bytes still unread from earlier are not mistaken for the new
    // ones.
    const size_t before = Queued();
    PeerWrite(text);
    ASSERT_TRUE(m_Input->WaitFor(before + text.size()));
  }
  size_t Queued() { return m_Input->Queued(); }

  CPeerProcess m_Socat;
  std::string m_Ours;
  std::string m_Theirs;
  std::unique_ptr<CTtyInput> m_Input;
  int m_Peer = -1;
};

TEST_F(SerialPairTest, WritesAndReadsBytes) {
  serial::CSerialLine line;
  OpenOurs(line);
  size_t written = 0;
  // The length is given because the text holds a null byte, at which the plain constructor would
  // stop.
  const std::string text("hello\0\x11\x13\xff", 9);  // a null, XON, XOFF and 0xFF pass unchanged
  ASSERT_EQ(line.Write(text.data(), text.size(), {nullptr, kPatience}, &written), serial::ELineEnd::Done);
  EXPECT_EQ(written, text.size());
  EXPECT_EQ(PeerRead(text.size()), text);

  PeerWrite(text);
  char buffer[9];
  size_t received = 0;
  ASSERT_EQ(line.Read(buffer, sizeof buffer, {nullptr, kPatience}, &received), serial::ELineEnd::Done);
  EXPECT_EQ(std::string(buffer, received), text);
}

TEST_F(SerialPairTest, ReadWaitsForAllBytesUntilItsTimeLimit) {
  serial::CSerialLine line;
  OpenOurs(line);
  char buffer[4];
  size_t received = 9;
  EXPECT_EQ(line.Read(buffer, sizeof buffer, {nullptr, 100}, &received), serial::ELineEnd::Timeout);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(os::GetLastError(), os::kErrorTimeout);

  // Bytes that came before the time limit are counted.
  PeerWriteArrived("abc");
  // Takes the "a" and leaves "bc", so the next read, which wants 4 bytes, gets 2 and then runs
  // into its 100 ms limit.
  ASSERT_EQ(line.Read(buffer, 1, {nullptr, kPatience}, &received), serial::ELineEnd::Done);
  EXPECT_EQ(line.Read(buffer, sizeof buffer, {nullptr, 100}, &received), serial::ELineEnd::Timeout);
  EXPECT_EQ(std::string(buffer, received), "bc");

  // The line's own total limit completes a read with what came.
  PeerWriteArrived("ef");
  ASSERT_EQ(line.Read(buffer, 1, {nullptr, kPatience}, &received), serial::ELineEnd::Done);
  // Now the line's 100 ms passes long before the wait's kPatience, so the read ends as Done with 1
  // of 4 bytes, not as Timeout.
  line.SetTimeouts(100, 0);
  EXPECT_EQ(line.Read(buffer, sizeof buffer, {nullptr, kPatience}, &received), serial::ELineEnd::Done);
  EXPECT_EQ(std::string(buffer, received), "f");
}

TEST_F(SerialPairTest, StopEventEndsAWaitingRead) {
  serial::CSerialLine line;
  OpenOurs(line);
  // Manual reset keeps the event signalled after it ended the first read, which the last read of
  // this test relies on.
  os::CEvent stop(os::EResetPolicy::Manual);
  serial::ELineEnd end = serial::ELineEnd::Done;
  std::thread reader([&] {
    char byte;
    size_t received = 0;
    end = line.Read(&byte, 1, {&stop, os::kInfinite}, &received);
  });
  // May come before or during the read; with no byte on the line both orders must end as Stop.
  stop.Set();
  // The join also makes it sound to look at end, which the reader thread writes.
  reader.join();
  EXPECT_EQ(end, serial::ELineEnd::Stop);

  // A byte already there wins over the stop event.
  PeerWriteArrived("zy");
  char byte = 0;
  size_t received = 0;
  // Read without the stop event; it leaves "y" queued for the read that has both ready.
  ASSERT_EQ(line.Read(&byte, 1, {nullptr, kPatience}, &received), serial::ELineEnd::Done);
  EXPECT_EQ(byte, 'z');
  ASSERT_EQ(line.Read(&byte, 1, {&stop, kPatience}, &received), serial::ELineEnd::Done);
  EXPECT_EQ(byte, 'y');
}

TEST_F(SerialPairTest, PurgeDropsUnreadInput) {
  serial::CSerialLine line;
  OpenOurs(line);
  PeerWriteArrived("stale");
  char buffer[8];
  size_t received = 0;
  ASSERT_EQ(line.Read(buffer, 1, {nullptr, kPatience}, &received), serial::ELineEnd::Done);
  EXPECT_EQ(buffer[0], 's');
  // Four bytes, "tale", are still unread here. If any survived, the next read would begin with
  // them and not with "fresh".
  ASSERT_TRUE(line.Purge());
  PeerWrite("fresh");
  ASSERT_EQ(line.Read(buffer, 5, {nullptr, kPatience}, &received), serial::ELineEnd::Done);
  EXPECT_EQ(std::string(buffer, received), "fresh");
}

TEST_F(SerialPairTest, LineIsForOneOpenerAtATime) {
  serial::CSerialLine first;
  OpenOurs(first);
  serial::CSerialLine second;
  EXPECT_FALSE(second.Open(m_Ours.c_str()));
  EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  // A COM name mapped to the pty opens it once the first opener let go.
  setenv("REELVANT_COM7", m_Ours.c_str(), 1);
  EXPECT_TRUE(second.Open("\\\\.\\COM7"));
  unsetenv("REELVANT_COM7");
}

TEST_F(SerialPairTest, TakesParityAndUncommonSpeeds) {
  // The pty ignores speed and parity; what counts is that the driver takes them.
  serial::CSerialLine line;
  serial::SLineSettings settings;
  settings.BaudRate = 14400;
  settings.Parity = serial::EParity::Odd;
  settings.StopBits = serial::EStopBits::Two;
  OpenOurs(line, settings);
  size_t written = 0;
  ASSERT_EQ(line.Write("x", 1, {nullptr, kPatience}, &written), serial::ELineEnd::Done);
  EXPECT_EQ(PeerRead(1), "x");

  settings.StopBits = serial::EStopBits::OneAndHalf;
  // A refused setting must leave the line open, which the last check confirms.
  EXPECT_FALSE(line.Configure(settings));
  EXPECT_EQ(os::GetLastError(), os::kErrorNotSupported);
  EXPECT_TRUE(line.IsOpen());
}

}  // namespace
