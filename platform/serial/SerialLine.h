#pragma once
// A serial line as the serial port uses a Win32 COM port: opened for one opener alone, set
// to a speed and framing, read and written with waits that the caller's stop event and
// time limit end, so a thread never hangs on a silent line.
//
// Failures set the os last error (platform/os/Error.h) to a Win32 number. A line is driven
// by one thread at a time; its stop event may be signalled by any.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/Waitable.h"

namespace serial {

// The Win32 codes, which the serial port's settings hold.
enum class EParity : int32_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class EStopBits : int32_t { One = 0, OneAndHalf = 1, Two = 2 };

struct SLineSettings {
  uint32_t BaudRate = 9600;  // any speed the driver takes, not only the usual ones
  int32_t DataBits = 8;      // 5 to 8
  EParity Parity = EParity::None;
  EStopBits StopBits = EStopBits::One;
};

// How a read or write came to its end.
enum class ELineEnd {
  Done,          // completed (all bytes, or fewer when the line's own time limit passed)
  FailedAtOnce,  // failed before any wait (GetLastError says why)
  Failed,        // failed after a wait for the line
  Stop,          // the stop event was signalled first (kErrorOperationAborted)
  Timeout,       // the wait's time limit passed first (kErrorTimeout)
  WaitFailed,    // the wait itself failed, e.g. on an empty event (GetLastError)
};

// What ends a wait besides the line. When the line and the stop event are ready together
// the line wins. The time limit covers the whole read or write.
struct SLineWait {
  os::CWaitable* Stop = nullptr;  // none: not part of the wait
  uint32_t TimeoutMs = os::kInfinite;
};

// The device behind a line name. "\\.\COMn" and "COMn" (n from 1) name the n-th serial
// line: the path in the environment variable REELVANT_COMn when that is set (a USB adapter,
// a pseudo terminal), else "/dev/ttyS<n-1>". Any other name is a path already.
std::string GetLinePath(const char* name);

class CSerialLine {
 public:
  CSerialLine() = default;
  ~CSerialLine();  // closes
  CSerialLine(const CSerialLine&) = delete;
  CSerialLine& operator=(const CSerialLine&) = delete;

  // Opens an existing terminal device (GetLinePath of the name) for reading and writing. A
  // line that another CSerialLine holds, in this process or another, is refused with
  // kErrorAccessDenied as Windows refuses a COM port in use (an advisory lock: programs that
  // do not take it are not kept out). A line held before is closed first.
  bool Open(const char* name);
  bool IsOpen() const { return m_Descriptor >= 0; }
  // Drops what is buffered in both directions, then closes.
  void Close();

  // Speed and framing for raw transfer of bytes: no flow control (neither RTS/CTS nor
  // XON/XOFF), DTR and RTS on where the device has them, modem status lines ignored, every
  // received byte passed on as it came (a parity error neither replaces nor drops it).
  // Refused with kErrorNotSupported for what Linux cannot do (1.5 stop bits; mark and space
  // parity without CMSPAR), with kErrorInvalidParameter for data bits outside 5 to 8, a
  // speed of 0 or a code outside the enums; otherwise as the driver answers.
  bool Configure(const SLineSettings& settings);

  // The line's own total time limits for one read and one write, as the constants of the
  // Win32 COMMTIMEOUTS with multipliers and interval 0: when one passes, the read or write
  // ends as Done with what was transferred. 0 or os::kInfinite: none (the start value).
  void SetTimeouts(uint32_t readTotalMs, uint32_t writeTotalMs);

  // Reads until size bytes have come. *received counts the bytes that came, also when the
  // stop event or the wait's time limit ended the read first (they are in the buffer).
  // A line that hung up fails with kErrorHandleEof, a vanished device with kErrorIoDevice.
  ELineEnd Read(void* buffer, size_t size, const SLineWait& wait, size_t* received);
  // Writes all size bytes into the driver; *written counts what went.
  ELineEnd Write(const void* data, size_t size, const SLineWait& wait, size_t* written);

  // Drops unread input and unsent output.
  bool Purge();

 private:
  int m_Descriptor = -1;
  uint32_t m_ReadTotalMs = 0;
  uint32_t m_WriteTotalMs = 0;
};

}  // namespace serial
