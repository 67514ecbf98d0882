/*
 * Opens a serial terminal under an exclusive lock, puts it in raw mode and moves bytes over it
 * within time limits. Open provides the non-blocking descriptor that the other calls need. Read
 * and Write both run through Transfer, which tries the system call first and waits only when the
 * line is not ready. Configure reads the line's attributes, lets ApplySettings change them in
 * memory and then writes them back.
 */
#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/os/Deadline.h"
#include "platform/os/DescriptorWaitable.h"
#include "platform/os/Error.h"
#include "platform/serial/LineTermios.h"

namespace serial {
namespace {

using os::detail::CDeadline;

// A speed_t constant is a code that need not equal the baud rate, hence the pairs.
struct SSpeed {
  uint32_t Baud;
  speed_t Code;
};

// A rate missing here, such as 250000, is set as a custom speed instead.
constexpr SSpeed kSpeeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool Refuse(uint32_t code) {
  os::SetLastError(code);
  return false;
}

// Reads or writes (move: offset, count -> the result of read or write) until size bytes
// went, waiting on the line as needed.
template <typename TMove>
ELineEnd Transfer(int descriptor, os::EDescriptorReadiness readiness, size_t size, const SLineWait& wait,
                  uint32_t lineTotalMs, size_t* moved, TMove move) {
  *moved = 0;
  // Checked after *moved is zeroed, so the caller can read the count after this failure too.
  if (descriptor < 0) {
    os::SetLastError(os::kErrorInvalidHandle);
    return ELineEnd::FailedAtOnce;
  }
  // Both limits are set up once, before the loop, so arriving bytes do not restart them.
  const CDeadline callerDeadline(wait.TimeoutMs, false);
  const CDeadline lineDeadline(lineTotalMs, true);
  bool waited = false;
  while (*moved < size) {
    // If 4 of 10 bytes went, the next round asks for 6 at offset 4.
    const ssize_t done = move(*moved, size - *moved);
    if (done > 0) {
      *moved += static_cast<size_t>(done);
      continue;
    }
    // errno means something only after a negative result, so a result of 0 gets its own value and
    // is reported as end of file below.
    const int error = done == 0 ? 0 : errno;
    if (error == EINTR) continue;
    if (error != EAGAIN) {
      // A read of 0 bytes on a line set to wait for one byte: the line hung up.
      os::SetLastError(error == 0 ? os::kErrorHandleEof : os::ErrorFromErrno(error));
      // Tells the caller whether the failure came before or after a wait that found the line
      // ready.
      return waited ? ELineEnd::Failed : ELineEnd::FailedAtOnce;
    }
    // Done can therefore come with fewer bytes than asked for; the caller has to look at *moved.
    if (!lineDeadline.IsNone() && lineDeadline.LeftMs() == 0) return ELineEnd::Done;

    os::CDescriptorWaitable ready(descriptor, readiness);
    // The line comes first, so result 1 can only be the stop object, which count leaves out when
    // there is none.
    os::CWaitable* objects[2] = {&ready, wait.Stop};
    const uint32_t count = wait.Stop != nullptr ? 2 : 1;
    const uint32_t result = os::WaitForMultipleObjects(std::span<os::CWaitable* const>(objects, count),
                                                       os::EWaitMode::Any,
                                                       std::min(callerDeadline.LeftMs(), lineDeadline.LeftMs()));
    if (result == os::kWaitFailed) return ELineEnd::WaitFailed;  // the wait set the last error
    if (result == 1) {
      os::SetLastError(os::kErrorOperationAborted);
      return ELineEnd::Stop;
    }
    // With a line limit of 200 ms and a caller limit of 500 the transfer ends as Done; with the
    // two swapped, as Timeout. When both have run out, the line's limit wins because it is checked
    // first.
    if (result == os::kWaitTimeout) {
      // The line's own limit completes the transfer; the caller's ends it unfinished.
      if (!lineDeadline.IsNone() && lineDeadline.LeftMs() == 0) return ELineEnd::Done;
      if (callerDeadline.LeftMs() != 0) continue;
      os::SetLastError(os::kErrorTimeout);
      return ELineEnd::Timeout;
    }
    waited = true;
  }
  return ELineEnd::Done;
}

}  // namespace

namespace detail {

// The settings are all checked before attributes is touched, so a refused one leaves it as it was
// read.
bool ApplySettings(const SLineSettings& settings, termios& attributes, bool* customSpeed) {
  *customSpeed = false;
  tcflag_t size = 0;
  switch (settings.DataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return Refuse(os::kErrorInvalidParameter);
  }
  tcflag_t parity = 0;
  switch (settings.Parity) {
    case EParity::None: break;
    case EParity::Odd: parity = PARENB | PARODD; break;
    case EParity::Even: parity = PARENB; break;
#ifdef CMSPAR
    // With CMSPAR set, PARODD selects mark parity and its absence space parity.
    case EParity::Mark: parity = PARENB | CMSPAR | PARODD; break;
    case EParity::Space: parity = PARENB | CMSPAR; break;
#else
    case EParity::Mark:
    case EParity::Space: return Refuse(os::kErrorNotSupported);
#endif
    default: return Refuse(os::kErrorInvalidParameter);
  }
  tcflag_t stop = 0;
  switch (settings.StopBits) {
    case EStopBits::One: break;
    case EStopBits::Two: stop = CSTOPB; break;
    case EStopBits::OneAndHalf: return Refuse(os::kErrorNotSupported);
    default: return Refuse(os::kErrorInvalidParameter);
  }
  if (settings.BaudRate == 0) return Refuse(os::kErrorInvalidParameter);  // B0 would hang up

  cfmakeraw(&attributes);
  // cfmakeraw leaves some of these flags alone. With IXOFF or IXON on, the driver would use the
  // XON and XOFF bytes for flow control, though here they are data.
  attributes.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP);
  // The old values come from the line and must be cleared first: or-ing CS7 onto a leftover CS8
  // would still give CS8.
  attributes.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
  attributes.c_cflag &= ~CMSPAR;
#endif
  // CLOCAL ignores the modem status lines, so a missing carrier does not matter; CREAD turns the
  // receiver on.
  attributes.c_cflag |= size | parity | stop | CLOCAL | CREAD;
  // One byte satisfies a read; the descriptor is non-blocking, so an empty line says EAGAIN
  // and a read of 0 bytes means a hang-up.
  attributes.c_cc[VMIN] = 1;
  attributes.c_cc[VTIME] = 0;

  const auto known = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                  [&](const SSpeed& speed) { return speed.Baud == settings.BaudRate; });
  // A custom speed follows through termios2; until then the line keeps a valid one.
  const speed_t code = known != std::end(kSpeeds) ? known->Code : B9600;
  *customSpeed = known == std::end(kSpeeds);
  cfsetispeed(&attributes, code);
  cfsetospeed(&attributes, code);
  return true;
}

}  // namespace detail

// "\\.\COM3" and "com3" both give the value of REELVANT_COM3, or /dev/ttyS2 when that is unset or
// empty. Other names come back unchanged, and null gives an empty string, which Open refuses.
std::string GetLinePath(const char* name) {
  if (name == nullptr) return std::string();
  std::string text = name;
  const std::string deviceSpace = "\\\\.\\";
  std::string rest = text.compare(0, deviceSpace.size(), deviceSpace) == 0 ? text.substr(deviceSpace.size()) : text;
  // At most six digits are accepted, so the conversion below cannot overflow.
  const bool isCom = rest.size() > 3 && std::toupper(static_cast<unsigned char>(rest[0])) == 'C' &&
                     std::toupper(static_cast<unsigned char>(rest[1])) == 'O' &&
                     std::toupper(static_cast<unsigned char>(rest[2])) == 'M' && rest.size() <= 3 + 6 &&
                     std::all_of(rest.begin() + 3, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!isCom) return text;
  const long number = std::strtol(rest.c_str() + 3, nullptr, 10);
  // COM numbers start at 1 and ttyS numbers at 0, so COM0 has no counterpart and is taken as a
  // plain name.
  if (number < 1) return text;
  const std::string variable = "REELVANT_COM" + std::to_string(number);
  const char* mapped = std::getenv(variable.c_str());
  if (mapped != nullptr && *mapped != '\0') return mapped;
  return "/dev/ttyS" + std::to_string(number - 1);
}

CSerialLine::~CSerialLine() { Close(); }

bool CSerialLine::Open(const char* name) {
  Close();
  const std::string path = GetLinePath(name);
  if (path.empty()) return Refuse(os::kErrorInvalidName);
  // Transfer depends on O_NONBLOCK: without it a read of an empty line would block and pass by
  // both the time limits and the stop object.
  const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    os::SetLastErrorFromErrno(errno);
    return false;
  }
  if (!isatty(descriptor)) {
    // Saved first, because close may change errno.
    const int error = errno;
    close(descriptor);
    os::SetLastErrorFromErrno(error);
    return false;
  }
  // An open file description of its own per opener, so this also holds within the process.
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(descriptor);
    // Another opener holds the lock; the caller sees this as access denied.
    if (error == EWOULDBLOCK) return Refuse(os::kErrorAccessDenied);
    os::SetLastErrorFromErrno(error);
    return false;
  }
  m_Descriptor = descriptor;
  return true;
}

void CSerialLine::Close() {
  if (m_Descriptor < 0) return;
  // Drops unread input and also output that has not been sent yet.
  tcflush(m_Descriptor, TCIOFLUSH);
  close(m_Descriptor);  // also releases the lock
  m_Descriptor = -1;
}

bool CSerialLine::Configure(const SLineSettings& settings) {
  if (m_Descriptor < 0) return Refuse(os::kErrorInvalidHandle);
  termios attributes{};
  if (tcgetattr(m_Descriptor, &attributes) != 0) {
    os::SetLastErrorFromErrno(errno);
    return false;
  }
  bool customSpeed = false;
  if (!detail::ApplySettings(settings, attributes, &customSpeed)) return false;
  if (tcsetattr(m_Descriptor, TCSANOW, &attributes) != 0) {
    os::SetLastErrorFromErrno(errno);
    return false;
  }
  // Has to follow tcsetattr, which has just written the 9600 placeholder; the other way round,
  // that would replace the custom speed.
  if (customSpeed && !detail::SetCustomSpeed(m_Descriptor, settings.BaudRate)) return false;
  // Lines without modem control (a pseudo terminal, some adapters) have no DTR or RTS to set.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(m_Descriptor, TIOCMBIS, &lines);
  return true;
}

// Transfer takes its limit as it starts, so new values count from the next Read or Write.
void CSerialLine::SetTimeouts(uint32_t readTotalMs, uint32_t writeTotalMs) {
  m_ReadTotalMs = readTotalMs;
  m_WriteTotalMs = writeTotalMs;
}

ELineEnd CSerialLine::Read(void* buffer, size_t size, const SLineWait& wait, size_t* received) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  return Transfer(m_Descriptor, os::EDescriptorReadiness::Readable, size, wait, m_ReadTotalMs, received,
                  [&](size_t offset, size_t count) { return read(m_Descriptor, bytes + offset, count); });
}

// Done means that the driver took the bytes, not that they have left the line.
ELineEnd CSerialLine::Write(const void* data, size_t size, const SLineWait& wait, size_t* written) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return Transfer(m_Descriptor, os::EDescriptorReadiness::Writable, size, wait, m_WriteTotalMs, written,
                  [&](size_t offset, size_t count) { return write(m_Descriptor, bytes + offset, count); });
}

// Empties both directions as Close does, but keeps the line open and locked.
bool CSerialLine::Purge() {
  if (m_Descriptor < 0) return Refuse(os::kErrorInvalidHandle);
  if (tcflush(m_Descriptor, TCIOFLUSH) != 0) {
    os::SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace serial
