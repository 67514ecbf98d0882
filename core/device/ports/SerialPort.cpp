/*
 * Runs a port over a serial line. The settings are read when Open configures the line, so a
 * changed one takes effect at the next Open. Send and Receive wait on the line until it is done,
 * the stop event comes or the time runs out, and turn each ending into a log message and a result.
 * A Receive without a fixed count waits for the first byte and then collects the rest until the
 * line falls quiet.
 */
#include "core/device/ports/SerialPort.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/device/ports/TraceText.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/PropertyBase.h"
#include "core/runtime/TextTable.h"
#include "platform/os/Event.h"

namespace {

constexpr int32_t kSerialRetries = 2;
// Bits of the longest character: start, 8 data, parity and 1.5 or 2 stop bits, rounded up.
constexpr uint32_t kBitsPerCharacter = 11;
// Bytes of one reply follow each other within a few characters' time, never less than this.
constexpr uint32_t kShortestGapMs = 10;
constexpr uint32_t kGapCharacters = 4;

constexpr int32_t kBaudRates[] = {110,  134,  150,   300,   600,   1200,  1800,   2400,  4800,
                                  7200, 9600, 14400, 19200, 38400, 57600, 115200, 128000};

struct SItemText {
  int32_t Value;
  int32_t TextId;
  const char* Text;
};

// Open casts Value to the line's own enumeration, so these numbers must agree with it. The entries
// are not in numeric order: look them up by Value, not by index.
constexpr SItemText kParities[] = {
    {0, 3556, "None"}, {2, 3557, "Even"}, {3, 3558, "Mark"}, {1, 3559, "Odd"}, {4, 3560, "Space"}};
// Value is a code, not the number of stop bits: 0 stands for one and 1 for one and a half.
constexpr SItemText kStopBits[] = {{0, 3561, "1"}, {1, 3562, "1.5"}, {2, 3563, "2"}};

void AddSerialTexts() {
  CTextTable* table = CTextTable::GetInstance();
  table->AddText(3551, "CommPort");
  table->AddText(3552, "BaudRate");
  table->AddText(3553, "DataBits");
  table->AddText(3554, "Parity");
  table->AddText(3555, "StopBits");
  for (const SItemText& item : kParities) table->AddText(item.TextId, item.Text);
  for (const SItemText& item : kStopBits) table->AddText(item.TextId, item.Text);
}

// Null for a value that is not in the table; SettingsText then prints the bare number.
template <size_t N>
const char* ItemText(const SItemText (&items)[N], int32_t value) {
  for (const SItemText& item : items) {
    if (item.Value == value) return item.Text;
  }
  return nullptr;
}

}  // namespace

CSerialPort::CSerialPort(bool quiet)
    : CPort(quiet),
      m_CommPort(0, 3551, "%d", 10),
      m_BaudRate(0, 3552, "%d", 20),
      m_DataBits(0, 3553, "%d", 10),
      m_Parity(0, 3554, nullptr, 0),
      m_StopBits(0, 3555, nullptr, 0) {
  AddSerialTexts();
  for (const int32_t rate : kBaudRates) m_BaudRate.AppendItem(rate, kPropertyTextCustom);
  for (int32_t bits = 5; bits <= 8; ++bits) m_DataBits.AppendItem(bits, kPropertyTextCustom);
  for (const SItemText& item : kParities) m_Parity.AppendItem(item.Value, item.TextId);
  for (const SItemText& item : kStopBits) m_StopBits.AppendItem(item.Value, item.TextId);
  IProperty* settings[] = {&m_CommPort, &m_BaudRate, &m_DataBits, &m_Parity, &m_StopBits};
  for (IProperty* property : settings) {
    AddProperty(property, false, true, true, true);
    property->SetSupported(true);
    property->SetEnabled(true);
  }
  m_CommPort.SetValue(0);
  m_BaudRate.SetValue(9600);
  m_DataBits.SetValue(8);
  m_Parity.SetValue(0);
  m_StopBits.SetValue(0);
  // SetName also renames the router's entry, which the base constructor made as "Port".
  SetName("Serial Port");
  m_Type.SetValue(ePortTypeSerial);
  m_Retries.SetValue(kSerialRetries);
}

// The line must be closed here: when the base destructor runs, m_Line is already destroyed.
CSerialPort::~CSerialPort() { CSerialPort::Close(); }

CStdStr CSerialPort::LineName() const {
  CStdStr name;
  name.Format("\\\\.\\COM%d", m_CommPort.GetValue() + 1);
  return name;
}

CStdStr CSerialPort::SettingsText() const {
  const char* parity = ItemText(kParities, m_Parity.GetValue());
  const char* stopBits = ItemText(kStopBits, m_StopBits.GetValue());
  return Number(m_BaudRate.GetValue()) + " baud, " + Number(m_DataBits.GetValue()) + " data bits, parity " +
         (parity != nullptr ? CStdStr(parity) : Number(m_Parity.GetValue())) + ", " +
         (stopBits != nullptr ? CStdStr(stopBits) : Number(m_StopBits.GetValue())) + " stop bit(s)";
}

// No error code is passed in, so call this right after the failing call, before another system
// call can replace the error.
CStdStr CSerialPort::SystemText() const { return GetSystemErrorText(nullptr, nullptr); }

void CSerialPort::Open(os::CEvent* stopEvent, bool duplicate) {
  // Cleared first, so that each early return below leaves the port reported as closed.
  SetOpen(false);
  if (duplicate) {
    Log("Open: Can't duplicate a serial port", eLogError);
    return;
  }
  Close();
  const CStdStr name = LineName();
  if (!m_Line.Open(name.c_str())) {
    Log(("Open: Error opening port " + name + " (" + SystemText() + ")").c_str(), eLogError);
    return;
  }
  serial::SLineSettings settings;
  settings.BaudRate = static_cast<uint32_t>(m_BaudRate.GetValue());
  settings.DataBits = m_DataBits.GetValue();
  settings.Parity = static_cast<serial::EParity>(m_Parity.GetValue());
  settings.StopBits = static_cast<serial::EStopBits>(m_StopBits.GetValue());
  // A line that runs with a framing other than the equipment's garbles every byte: a
  // framing the platform cannot do is refused, not passed over.
  if (!m_Line.Configure(settings)) {
    // The message is built before the line is closed, because closing could change the system
    // error it quotes.
    Log(("Open: Can't set port " + name + " to " + SettingsText() + " (" + SystemText() + ")").c_str(), eLogError);
    m_Line.Close();
    return;
  }
  m_Line.SetTimeouts(m_LineTimeoutConstant, m_LineTimeoutConstant);
  // Set last: a thread that sees IsOpen true also sees the line configured.
  SetOpen(true);
  Log(("Open: Opened serial port " + name).c_str(), eLogInfo);
}

// Also runs on a line that is not open, from Open and from the destructor after an earlier Close.
void CSerialPort::Close() {
  SetOpen(false);
  m_Line.Close();
}

void CSerialPort::Purge() { m_Line.Purge(); }

int32_t CSerialPort::Send(const CDataArray& data, os::CEvent* stopEvent) {
  const int32_t length = data.GetLength();
  if (length <= 0) {
    Log("Send: No data to send", eLogError);
    return 0;
  }
  size_t written = 0;
  const serial::ELineEnd end =
      m_Line.Write(data.GetData(), static_cast<size_t>(length), {stopEvent, m_WriteWait}, &written);
  // Each ending but Done returns 0, even if some bytes went out. A stop is logged at debug level,
  // so an orderly shutdown does not replace the last error.
  switch (end) {
    case serial::ELineEnd::Done:
      break;
    case serial::ELineEnd::FailedAtOnce:
      Log(("Send: No I/O pending after WriteFile() (" + SystemText() + ")").c_str(), eLogError);
      return 0;
    case serial::ELineEnd::Failed:
      Log(("Send: Error obtaining bytes written (" + SystemText() + ")").c_str(), eLogError);
      return 0;
    case serial::ELineEnd::Stop:
      Log("Send: Thread stop event", eLogDebug);
      return 0;
    case serial::ELineEnd::Timeout:
      Log("Send: Timeout during Wait", eLogError);
      return 0;
    default:
      Log(("Send: Wait failed (" + SystemText() + ")").c_str(), eLogError);
      return 0;
  }
  const auto sent = static_cast<int32_t>(written);
  // With 7 of 10 bytes written the result is 7, which callers recognise as a failure because it is
  // below the length.
  if (sent < length) {
    Log(("Send: Send only " + Number(sent) + " instead of " + Number(length) + " byte(s)").c_str(), eLogError);
    return sent;
  }
  if (IsLogEnabled(eLogDebug)) {
    Log(("Send: " + Number(sent) + " bytes : " + CStdStr(TraceText(data, "M .", 0, kPortTraceBytes))).c_str(), eLogDebug);
  }
  return sent;
}

// Turns an unfinished read into a verdict for Receive: 1 keeps the bytes that came (it is not a
// count), 0 is a stop or an empty timeout, -1 is a failure. For 0 and -1 Receive drops the bytes
// and returns the value as its own result.
int32_t CSerialPort::ReadEnded(serial::ELineEnd end, size_t received) {
  switch (end) {
    case serial::ELineEnd::FailedAtOnce:
      Log(("Receive: No I/O pending after ReadFile() (" + SystemText() + ")").c_str(), eLogError);
      return -1;
    case serial::ELineEnd::Failed:
      Log(("Receive: Error obtaining bytes read (" + SystemText() + ")").c_str(), eLogError);
      return -1;
    case serial::ELineEnd::Stop:
      Log("Receive: Thread stop event", eLogDebug);
      return 0;
    case serial::ELineEnd::Timeout:
      // Bytes that came before the wait ran out are part of the reply: they are kept.
      if (received > 0) return 1;
      Log("Receive: Timeout during Wait", eLogError);
      return 0;
    default:
      Log(("Receive: Wait failed (" + SystemText() + ")").c_str(), eLogError);
      return -1;
  }
}

int32_t CSerialPort::Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent) {
  if (count == 0) {
    Log("Receive: No data to receive", eLogError);
    return -1;
  }
  // count -1 takes what the line has: one byte would cut every reply to its first byte.
  const bool available = count < 0;
  const int32_t room = available ? kAvailableReadSize : count;
  // Asking for the whole room would make each shorter reply wait out the full read time. One byte
  // ends the wait, and ReadFollowingBytes collects the others.
  const int32_t wanted = available ? 1 : count;
  const int32_t length = buffer.GetLength();
  // Added in 64 bits, since the sum of two int32_t values could overflow before the comparison.
  if (int64_t{length} + room > INT32_MAX) {
    Log(("Receive: No room for " + Number(room) + " more bytes behind the " + Number(length) + " in the buffer")
            .c_str(),
        eLogError);
    return -1;
  }
  // The buffer grows before GetData is called, because growing may move its storage.
  LengthenForRead(buffer, length + room);
  size_t received = 0;
  const serial::ELineEnd end = m_Line.Read(buffer.GetData(length), static_cast<size_t>(wanted),
                                           {stopEvent, m_BlockingRead ? m_BlockingReadWait : m_ReadWait}, &received);
  buffer.SetLength(length + static_cast<int32_t>(received));
  if (end != serial::ELineEnd::Done) {
    const int32_t result = ReadEnded(end, received);
    if (result != 1) {
      // A failed read leaves the buffer at the length it had before.
      buffer.SetLength(length);
      return result;
    }
  }
  int32_t got = static_cast<int32_t>(received);
  if (available && got > 0) got += ReadFollowingBytes(buffer, room - got, stopEvent);
  // A fixed count that times out halfway is kept but logged as an error: 4 of 10 bytes return 4.
  if (!available && got < count) {
    Log(("Receive: Received only " + Number(got) + " instead of " + Number(count) + " byte(s)").c_str(), eLogError);
  } else {
    LogReceived(buffer, got);
  }
  return got;
}

uint32_t CSerialPort::FollowingByteGap() const {
  // Keeps a rate of 0 from dividing by zero.
  const int32_t baud = std::max(m_BaudRate.GetValue(), 1);
  // Rounded up to whole milliseconds. At 9600 baud a character takes 2 ms, and four make 8, which
  // is raised to 10. At 300 baud it takes 37 ms and the gap is 148, unless the read wait is
  // shorter.
  const uint32_t characterMs =
      (kBitsPerCharacter * 1000 + static_cast<uint32_t>(baud) - 1) / static_cast<uint32_t>(baud);
  // Never longer than a read may wait for its first byte.
  return std::min(std::max(kShortestGapMs, kGapCharacters * characterMs), std::max(m_ReadWait, kShortestGapMs));
}

// Returns the bytes added after the first one, which Receive already has. When the room is full it
// stops too, and the rest of a longer reply is left for the next Receive.
int32_t CSerialPort::ReadFollowingBytes(CDataArray& buffer, int32_t room, os::CEvent* stopEvent) {
  const uint32_t gap = FollowingByteGap();
  int32_t total = 0;
  while (total < room) {
    const int32_t length = buffer.GetLength();
    // length and total grow by the same amount, so this target stays the same in each round and
    // within the limit that Receive checked.
    LengthenForRead(buffer, length + room - total);
    size_t received = 0;
    // Ends with Timeout once a gap passes without the rest: what came in it is kept.
    const serial::ELineEnd end =
        m_Line.Read(buffer.GetData(length), static_cast<size_t>(room - total), {stopEvent, gap}, &received);
    // Cut back to the bytes that came, so that the next round writes directly behind them.
    buffer.SetLength(length + static_cast<int32_t>(received));
    total += static_cast<int32_t>(received);
    // A quiet gap ends the reply; so do the stop event and a failure, which the next
    // receive meets again.
    if (received == 0 || (end != serial::ELineEnd::Done && end != serial::ELineEnd::Timeout)) break;
  }
  return total;
}

void CSerialPort::LogReceived(const CDataArray& buffer, int32_t got) {
  if (!IsLogEnabled(eLogDebug)) return;
  CStdStr count;
  count.Format("%d bytes", got);
  // The new bytes are the last ones in the buffer: with 120 bytes of which 20 are new, the trace
  // starts at 100.
  Log(("Receive: " + count + " : " + CStdStr(TraceText(buffer, "M .", buffer.GetLength() - got, kPortTraceBytes)))
          .c_str(),
      eLogDebug);
}
