/*
 * Peeks at the socket into a fixed window, decides there where a part's header or data end, and
 * only then takes those bytes, so that what follows stays for the next call. Begin comes first,
 * then ReadHeader and ReadData in turn; the header gives the token that the data are searched for.
 * When a delimiter is split between two peeks, m_Carry counts the bytes of it already taken, and
 * Peek puts them back at the front of the window from the token.
 */
#include "plugins/net/MultipartReader.h"

#include <algorithm>
#include <cstring>

#include "core/device/framing/HttpFraming.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "platform/net/Socket.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace plugins {

namespace {

constexpr int32_t kHeaderBytes = 1023;
constexpr size_t kWindowBytes = 65536;
constexpr uint32_t kRetryMs = 10;
// Line breaks allowed between a part's data and the next boundary.
constexpr int64_t kTrailingBreaks = 4;
// A part without a boundary this long is no picture stream.
constexpr int64_t kBoundarySearchLimit = 64 * 1024 * 1024;

// The bytes behind a part's stated end that have come already are neither line breaks nor
// the beginning of the next boundary.
bool GoesOnPast(const unsigned char* at, const unsigned char* end) {
  int64_t breaks = 0;
  for (; at < end && (*at == '\r' || *at == '\n'); ++at) {
    if (++breaks > kTrailingBreaks) return true;
  }
  // Running out of bytes proves nothing: "\r\n-" at the end of the window still counts as a
  // possible boundary.
  for (int32_t dash = 0; dash < 2 && at < end; ++dash, ++at) {
    if (*at != '-') return true;
  }
  return false;
}

bool IsSignalled(os::CWaitable* event) { return event != nullptr && os::WaitForSingleObject(*event, 0) == 0; }

}  // namespace

CMultipartReader::CMultipartReader(CCameraHttpClient& client)
    : m_Client(client), m_Window(new unsigned char[kWindowBytes]) {}

CMultipartReader::~CMultipartReader() = default;

void CMultipartReader::Begin(int32_t timeoutMs, os::CWaitable* stop) {
  // The time-out is cast to unsigned later, where a negative one would become a wait of weeks.
  m_TimeoutMs = std::max(timeoutMs, 0);
  m_Stop = stop;
  m_Token.clear();
  // Bytes taken from the last connection belong to it, not to the new stream.
  m_Carry = 0;
}

bool CMultipartReader::Peek(net::CSocket& socket, size_t size, uint32_t timeoutMs, size_t* seen) {
  const std::string delimiter = "\n--" + m_Token;
  // Carried bytes have matched the delimiter, so they can be rebuilt from it: with the token "ab"
  // and a carry of 3, the window begins with "\n--". Callers keep carry plus size within
  // kWindowBytes.
  const size_t carry = std::min(m_Carry, delimiter.size());
  std::memcpy(m_Window.get(), delimiter.data(), carry);
  *seen = carry;
  net::SSocketWait wait;
  wait.Abort = m_Stop;
  wait.TimeoutMs = timeoutMs;
  size_t fresh = 0;
  switch (socket.Peek(m_Window.get() + carry, size, wait, &fresh)) {
    case net::ESocketEnd::Done: *seen += fresh; return true;
    case net::ESocketEnd::Timeout:
      if (timeoutMs == 0) return true;
      m_Client.SetLastErrorCode(kLibDTimeout);
      m_Client.SetLastErrorText("Receive timed out");
      return false;
    case net::ESocketEnd::Abort: m_Client.SetLastErrorText("Stream stopped"); return false;
    default: m_Client.SetSocketErrorText(); return false;
  }
}

// Throws the bytes away, since the window holds them already. A count of 0 leaves the socket
// alone, and a receive of no bytes fails, as the loop would otherwise never end.
bool CMultipartReader::Take(net::CSocket& socket, size_t count) {
  net::SSocketWait wait;
  wait.Abort = m_Stop;
  wait.TimeoutMs = static_cast<uint32_t>(m_TimeoutMs);
  unsigned char scratch[4096];
  for (size_t taken = 0; taken < count;) {
    size_t got = 0;
    if (socket.Receive(scratch, std::min(sizeof scratch, count - taken), wait, &got) != net::ESocketEnd::Done ||
        got == 0) {
      m_Client.SetSocketErrorText();
      return false;
    }
    taken += got;
  }
  return true;
}

CMultipartReader::EPart CMultipartReader::ReadHeader(net::CSocket& socket, std::string& header, int32_t waitMs) {
  header.clear();
  net::SSocketWait wait;
  wait.Abort = m_Stop;
  wait.TimeoutMs = static_cast<uint32_t>(std::max(waitMs, 0));
  switch (socket.WaitReadable(wait)) {
    case net::ESocketEnd::Done: break;
    case net::ESocketEnd::Timeout:
    case net::ESocketEnd::Abort: return EPart::Nothing;
    default: m_Client.SetSocketErrorText(); return EPart::Failed;
  }
  // The clock starts only once something is readable, so the whole call may last nearly twice
  // waitMs.
  const uint32_t start = os::GetTickCount();
  const unsigned char* const data = m_Window.get();
  for (;;) {
    const size_t carry = m_Carry;
    size_t seen = 0;
    // The limit includes the carried bytes: with a carry of 5, 1018 new ones are asked for. At
    // least one is, or an open stream would look closed.
    if (!Peek(socket, kHeaderBytes - std::min<size_t>(carry, kHeaderBytes - 1), 0, &seen)) return EPart::Failed;
    if (seen == carry) return EPart::Nothing;  // the camera closed the stream
    HttpFraming::SPartHeader part;
    switch (HttpFraming::ScanPartHeader(data, 0, static_cast<int32_t>(seen), &part)) {
      case HttpFraming::EPartHeader::Complete:
        // Only the first header after Begin sets the token; later parts are measured against it.
        if (m_Token.empty()) m_Token.assign(reinterpret_cast<const char*>(data + part.TokenBegin), part.TokenEnd - part.TokenBegin);
        header.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(part.End));
        m_Carry = 0;
        // End counts from the window's front, but the carried bytes have left the socket: an End
        // of 120 with a carry of 5 takes 115.
        return Take(socket, static_cast<size_t>(part.End) - carry) ? EPart::Read : EPart::Failed;
      case HttpFraming::EPartHeader::NotAPart:
        m_Client.SetLastErrorText("Part header not found");
        m_Carry = 0;
        return SkipToBoundary(socket) ? EPart::Broken : EPart::Failed;
      case HttpFraming::EPartHeader::NeedMore:
        if (seen >= static_cast<size_t>(kHeaderBytes)) {
          m_Client.SetLastErrorText("Part header too long");
          m_Carry = 0;
          return SkipToBoundary(socket) ? EPart::Broken : EPart::Failed;
        }
        break;
    }
    // The unsigned difference stays right when the tick count wraps.
    if (IsSignalled(m_Stop) || os::GetTickCount() - start >= static_cast<uint32_t>(std::max(waitMs, 0))) {
      return EPart::Nothing;
    }
    // The unfinished header stays on the socket, so a wait for readability would return at once
    // and the loop would spin.
    os::Sleep(kRetryMs);
  }
}

CMultipartReader::EPart CMultipartReader::ReadData(net::CSocket& socket, unsigned char* buffer, int32_t capacity,
                                                   int64_t length, int32_t* received, bool checkEnd) {
  *received = 0;
  const int64_t kept = buffer != nullptr ? std::max(capacity, 0) : 0;
  // Enough to see the longest allowed run of line breaks and a whole delimiter behind the data: 4
  // + 3 + 10 = 17 bytes for a token of ten characters.
  const int64_t trail = kTrailingBreaks + 3 + static_cast<int64_t>(m_Token.size());
  const unsigned char* const window = m_Window.get();
  int64_t taken = 0;
  int32_t byteBeforeWindow = -1;
  while (length < 0 || taken < length) {
    // The bytes up to the stated end and a little behind it, where the next boundary belongs.
    const auto carry = static_cast<int64_t>(m_Carry);
    const int64_t room = static_cast<int64_t>(kWindowBytes) - carry;
    const auto want = static_cast<size_t>(length < 0 ? room : std::min<int64_t>(room, length - taken + trail));
    size_t seen = 0;
    if (!Peek(socket, want, static_cast<uint32_t>(m_TimeoutMs), &seen)) return EPart::Failed;
    if (seen == m_Carry) {
      m_Client.SetLastErrorText("Part cut short");
      return EPart::Failed;
    }
    int32_t partial = 0;
    const int32_t found = HttpFraming::FindPartDelimiter(window, 0, static_cast<int32_t>(seen), m_Token, &partial);
    // The window begins `carry` bytes before the first byte not taken yet.
    const int64_t base = taken - carry;
    int64_t take = static_cast<int64_t>(seen) - carry;
    int64_t end = -1;  // where the data end, once known
    EPart result = EPart::Read;
    // base + found is the line feed's place in the part: with taken 1000, carry 3 and found 10 it
    // is 1007. At or past the stated length, a delimiter is where it belongs.
    if (found >= 0 && (length < 0 || base + found < length)) {
      // The next part begins here: the data end at its line feed, which stays for the header.
      end = base + found;
      if (length >= 0) {
        m_Client.SetLastErrorText("Part shorter than its length");
        result = EPart::Broken;
      } else if ((found > 0 ? window[found - 1] : byteBeforeWindow) == '\r') {
        --end;  // the line break before the boundary is no data
      }
      // A line feed among the carried bytes leaves nothing to take: with carry 5 and found 2, the
      // last 3 stay carried for the header.
      take = std::max<int64_t>(found - carry, 0);
      m_Carry = found < carry ? static_cast<size_t>(carry - found) : 0;
    } else if (length >= 0 && base + static_cast<int64_t>(seen) >= length) {
      take = length - taken;
      end = length;
      m_Carry = 0;
      if (checkEnd && GoesOnPast(window + (length - base), window + seen)) {
        m_Client.SetLastErrorText("Part longer than its length");
        result = EPart::Broken;
      }
    } else {
      // Bytes from partial on may begin a delimiter. The byte before them is kept, as it may be
      // the carriage return that the next window no longer shows.
      byteBeforeWindow = partial > 0 ? window[partial - 1] : byteBeforeWindow;
      m_Carry = seen - static_cast<size_t>(partial);
    }
    if (!Take(socket, static_cast<size_t>(take))) return EPart::Failed;
    // Carried bytes were copied when they were taken; if they prove to be the delimiter, *received
    // leaves them out.
    if (taken < kept && take > 0) {
      std::memcpy(buffer + taken, window + carry, static_cast<size_t>(std::min(take, kept - taken)));
    }
    taken += take;
    // A part that was too short already stands at the boundary; only one that was too long has to
    // skip. The skip has no stated length and so cannot come back here.
    if (result == EPart::Broken && end == length && !SkipToBoundary(socket)) return EPart::Failed;
    if (end >= 0) {
      *received = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
      if (result == EPart::Read && end > kept && buffer != nullptr) return EPart::TooLarge;
      return result;
    }
    // This also stops a part whose stated length is beyond the limit.
    if (taken > kBoundarySearchLimit) {
      m_Client.SetLastErrorText("Boundary not found");
      return EPart::Failed;
    }
  }
  *received = static_cast<int32_t>(taken);
  // Only a length of 0 gets here; other parts return inside the loop.
  return EPart::Read;
}

bool CMultipartReader::SkipToBoundary(net::CSocket& socket) {
  int32_t received = 0;
  return ReadData(socket, nullptr, 0, -1, &received) != EPart::Failed;
}

}  // namespace plugins
