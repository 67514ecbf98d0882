#pragma once
// A serial line (COM port) as a port: opened with the speed and framing of its settings,
// written and read with short waits that the stop event ends, so a device thread never
// hangs on a silent line. A change of a setting takes effect at the next Open. It cannot be
// duplicated.
//
// Threads: one device thread drives the port; no lock is taken.

#include <cstdint>

#include "core/device/ports/Port.h"
#include "core/runtime/ListProperty.h"
#include "core/runtime/TypedProperty.h"
#include "platform/os/Waitable.h"
#include "platform/serial/SerialLine.h"

class CSerialPort : public CPort {
 public:
  // The most a receive of count -1 takes: what the line has, up to this.
  static constexpr int32_t kAvailableReadSize = 4096;

  // Named "Serial Port", Type 1, Retries 2, COM1 at 9600 baud, 8 data bits, no parity,
  // one stop bit.
  explicit CSerialPort(bool quiet = false);
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;
  ~CSerialPort() override;

  // Opens "\\.\COM<CommPort + 1>" and sets its speed and framing; a framing the line cannot
  // do leaves the port closed with its message. Refuses duplicate.
  void Open(os::CEvent* stopEvent, bool duplicate) override;
  // Drops what is pending on the line and closes it.
  void Close() override;
  // The bytes written; 0 on a failure, a timeout or the stop event; fewer than the data's
  // length when the line took only part of it.
  int32_t Send(const CDataArray& data, os::CEvent* stopEvent) override;
  // count > 0: waits for count bytes; what came before the wait ran out is kept and
  // returned. count < 0: waits for the first byte, then takes the bytes that follow it
  // closely (the gap of a few characters), up to kAvailableReadSize. The bytes received;
  // 0 on a timeout with nothing received or the stop event; -1 on a failure.
  int32_t Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent) override;
  // Drops unread input and unsent output.
  void Purge() override;

  void SetCommPort(int32_t port) { m_CommPort.SetValue(port); }
  int32_t GetCommPort() const { return m_CommPort.GetValue(); }
  void SetBaudRate(int32_t rate) { m_BaudRate.SetValue(rate); }
  int32_t GetBaudRate() const { return m_BaudRate.GetValue(); }
  void SetDataBits(int32_t bits) { m_DataBits.SetValue(bits); }
  int32_t GetDataBits() const { return m_DataBits.GetValue(); }
  // 0 none, 1 odd, 2 even, 3 mark, 4 space.
  void SetParity(int32_t parity) { m_Parity.SetValue(parity); }
  int32_t GetParity() const { return m_Parity.GetValue(); }
  // 0 one, 1 one and a half, 2 two stop bits.
  void SetStopBits(int32_t stopBits) { m_StopBits.SetValue(stopBits); }
  int32_t GetStopBits() const { return m_StopBits.GetValue(); }

  // The line's own total time limit for one transfer (all bits set: none).
  void SetLineTimeoutConstant(uint32_t ms) { m_LineTimeoutConstant = ms; }
  void SetWriteWait(uint32_t ms) { m_WriteWait = ms; }
  void SetReadWait(uint32_t ms) { m_ReadWait = ms; }
  void SetBlockingReadWait(uint32_t ms) { m_BlockingReadWait = ms; }
  // Reads wait with the blocking read wait instead of the read wait.
  void SetBlockingRead(bool on) { m_BlockingRead = on; }

 private:
  CStdStr LineName() const;
  CStdStr SettingsText() const;
  CStdStr SystemText() const;
  // Handles a read that ended other than Done: the result to return, or 1 for "go on with
  // the bytes received".
  int32_t ReadEnded(serial::ELineEnd end, size_t received);
  void LogReceived(const CDataArray& buffer, int32_t got);
  // After the first byte of a count -1 receive: the bytes that follow closely.
  int32_t ReadFollowingBytes(CDataArray& buffer, int32_t room, os::CEvent* stopEvent);
  uint32_t FollowingByteGap() const;

  TProperty<int32_t> m_CommPort;
  TListProperty<int32_t> m_BaudRate;
  TListProperty<int32_t> m_DataBits;
  TListProperty<int32_t> m_Parity;
  TListProperty<int32_t> m_StopBits;

  uint32_t m_LineTimeoutConstant = os::kInfinite;
  uint32_t m_WriteWait = 500;
  uint32_t m_ReadWait = 500;
  uint32_t m_BlockingReadWait = os::kInfinite;
  bool m_BlockingRead = false;
  serial::CSerialLine m_Line;
};
