/*
 * Frames HTTP replies and requests while they arrive, telling the caller after each read how much
 * more to fetch. On the client side the response header is parsed once, then the body's end is
 * found by chunk sizes, a Content-Length, a stream part's own header, a part delimiter or
 * configured boundaries. Progress lives in members between calls, and their positions are offsets
 * into the received buffer, so the caller must keep appending to the same buffer until the reply
 * completes. m_Complete marks the end and makes the next call start afresh, even when the buffer
 * still holds leftover bytes. The server side shares the header and length members but treats just
 * POST requests as having a body.
 */
#include "core/device/framing/HttpFlowController.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/device/ports/TraceText.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"

namespace {

// The most bytes of a peer's error body that go into a log line.
constexpr int32_t kLoggedBodyBytes = 256;

// Peer text for a log line: control characters escaped, so that the peer cannot end the
// line and forge the next one; cut after `maximum` bytes with "...".
std::string ForLog(const std::string& text, size_t maximum) {
  std::string out;
  const size_t count = std::min(text.size(), maximum);
  for (size_t i = 0; i < count; ++i) {
    // Unsigned, because where char is signed the bytes from 0x80 on would be negative and be
    // escaped as control characters.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      AppendHexByte(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (count < text.size()) out += "...";
  return out;
}

// One status code and its reason phrase, as looked up by GetHttpStatusText.
struct SReason {
  int32_t Code;
  const char* Text;
};

// RFC 2068, section 6.1.1.
constexpr SReason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};

// Accepts the method in all capitals or all small letters; a mix such as "Post" does not count.
// IsPostPrefix has to accept the same two spellings.
bool StartsWithPost(const CDataArray& received) {
  const std::string start = received.ToString(0, 4);
  return start == "POST" || start == "post";
}

// The bytes so far are the start of "POST" or "post": the method is not known yet.
bool IsPostPrefix(const CDataArray& received) {
  const std::string start = received.ToString(0, 4);
  return start.size() < 4 && (std::string_view("POST").starts_with(start) ||
                              std::string_view("post").starts_with(start));
}

}  // namespace

// A null prefix or suffix adds nothing, and a code outside the table gives "Unknown Code" between
// them. For 404 with the prefix "HTTP " the result is "HTTP Not Found": the number itself is not
// included.
CStdStr GetHttpStatusText(int32_t status, const char* prefix, const char* suffix) {
  CStdStr text = prefix != nullptr ? prefix : "";
  const char* reason = "Unknown Code";
  for (const SReason& entry : kReasons) {
    if (entry.Code == status) reason = entry.Text;
  }
  text += reason;
  if (suffix != nullptr) text += suffix;
  return text;
}

CHttpFlowController::CHttpFlowController(bool loggingOff) : CFlowController(loggingOff) {
  SetName("HTTP Flow Controller");
  SetType(3);
}

CHttpFlowController::CHttpFlowController(const CHttpFlowController& other)
    : CFlowController(other),
      m_InitialNumber(other.m_InitialNumber),
      m_Stream(other.m_Stream),
      m_NoLengthFraming(other.m_NoLengthFraming),
      m_UseFrameSize(other.m_UseFrameSize),
      m_PartDelimiterFraming(other.m_PartDelimiterFraming),
      m_HeaderSeen(other.m_HeaderSeen),
      m_PartHeaderSeen(other.m_PartHeaderSeen),
      m_HeaderEnd(other.m_HeaderEnd),
      m_PartHeaderEnd(other.m_PartHeaderEnd),
      m_BodyStart(other.m_BodyStart),
      m_ContentLength(other.m_ContentLength),
      m_Status(other.m_Status),
      m_Complete(other.m_Complete),
      m_FrameSize(other.m_FrameSize),
      m_Chunked(other.m_Chunked),
      m_ChunkScan(other.m_ChunkScan),
      m_PartStart(other.m_PartStart),
      m_PartToken(other.m_PartToken),
      m_PartDelimited(other.m_PartDelimited),
      m_PartJpeg(other.m_PartJpeg),
      m_JpegScan(other.m_JpegScan),
      m_StreamBoundary(other.m_StreamBoundary) {
  // The boundaries are copied here rather than in the initialiser list, because the other object's
  // lock has to be held while they are read.
  CSimpleLockGuard guard(other.m_Lock);
  m_Boundaries = other.m_Boundaries;
}

CFlowController* CHttpFlowController::Clone() const { return new CHttpFlowController(*this); }

void CHttpFlowController::GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                                    int32_t* packetIndex) {
  GetPacketAt(packet, packets, packetIndex);
}

void CHttpFlowController::SetBoundaries(const CMultiArray<CDataArray>& boundaries) {
  // NumberByBoundaries walks the list under the same lock, so it can be replaced from another
  // thread while a reply is being framed.
  CSimpleLockGuard guard(m_Lock);
  m_Boundaries = boundaries;
}

void CHttpFlowController::SetTerminators(const CMultiArray<CDataArray>& terminators) {
  CSimpleLockGuard guard(m_Lock);
  m_Terminators = terminators;
}

// Works as a state machine over one growing buffer: reset for a new reply, parse the response
// header, then pick the way to find the body's end. A false return fails the transaction;
// otherwise number is 0 for complete, or the next read's size.
bool CHttpFlowController::GetNumberToReceive(int32_t& number, CDataArray& received,
                                             const CDataArray& sent, int32_t* /*packetIndex*/) {
  using namespace HttpFraming;
  if (m_Complete || received.IsEmpty()) {
    // A new reply. Reading on in a stream with nothing sent, no HTTP header comes and the
    // part header search skips the line break that ended the previous part.
    const bool continuation = m_Stream && sent.IsEmpty();
    m_Complete = false;
    m_PartHeaderSeen = false;
    m_HeaderSeen = continuation;
    m_HeaderEnd = continuation ? 2 : 0;
    m_ContentLength = -1;
    m_FrameSize = -1;
    m_PartHeaderEnd = 0;
    m_BodyStart = 0;
    m_Status = 0;
    m_Chunked = false;
    m_ChunkScan = SChunkScan();
    m_PartStart = 0;
    m_PartToken.clear();
    m_PartDelimited = false;
    m_PartJpeg = false;
    m_JpegScan = SJpegScan();
    // The boundary learned from the response or from earlier parts has to outlive each part, since
    // a continuation brings no response header to learn it from again.
    if (!continuation) m_StreamBoundary = SStreamBoundary();
    number = m_InitialNumber;
    // Bytes kept from the previous reply are framed first: a part among them must not wait
    // for the next read, nor be lost when the peer has gone meanwhile.
    if (received.IsEmpty()) return true;
  }

  const int64_t maximum = GetEffectiveMaxReceiveSize();
  const int32_t length = received.GetLength();
  if (length > maximum) {
    Log("GetNumberToReceive: Exceeded maximum receive size", eLogError);
    return false;
  }
  const uint8_t* data = received.GetData();

  if (!m_HeaderSeen) {
    const int32_t headerEnd = FindHeaderEnd(data, 0, length);
    // Nothing is remembered of an incomplete header; the next call searches from the first byte
    // again, so a blank line split over two reads is still found.
    if (headerEnd < 0) {
      number = m_InitialNumber;
      return true;
    }
    m_HeaderEnd = headerEnd;
    m_HeaderSeen = true;
    const int32_t version = FindText(data, 0, m_HeaderEnd, "HTTP/");
    if (version < 0) {
      Log("GetNumberToReceive: No HTTP version field found", eLogError);
      return false;
    }
    if (!ParseStatusCode(data, version, m_HeaderEnd, &m_Status)) {
      Log("GetNumberToReceive: No HTTP status code found", eLogError);
      return false;
    }
    // The challenge and error body of an earlier response are dropped once a new status code has
    // been read, so they cannot be mistaken for this response's.
    m_Challenge.clear();
    m_ErrorBody.Release();
    // 204 means No Content: the reply ends with its header, and waiting for a body could block.
    if (m_Status == 204) {
      number = 0;
      m_Complete = true;
      return true;
    }
    int32_t valueBegin = 0;
    int32_t valueEnd = 0;
    // Any status left here other than 200 ends in a false return, 201 and 206 included.
    if (m_Status != 200) {
      if (m_Status == 401 &&
          FindHeaderField(data, 0, m_HeaderEnd, "WWW-Authenticate", &valueBegin, &valueEnd)) {
        // Stored as a whole header line, name included, not just the value.
        m_Challenge = "WWW-Authenticate: " + received.ToString(valueBegin, valueEnd - valueBegin);
        Log(("GetNumberToReceive: Received challenge, no more bytes needed. Challenge header " +
             ForLog(m_Challenge, m_Challenge.size()))
                .c_str(),
            eLogInfo);
      }
      // Just the body bytes that came in with the header are kept; no more are read for an error
      // reply.
      m_ErrorBody = received.SubArray(m_HeaderEnd);
      CStdStr text;
      text.Format("GetNumberToReceive: Received HTTP status code %d ", m_Status);
      text += GetHttpStatusText(m_Status);
      // Asks for 257 bytes, one more than ForLog lets through, so that ForLog can tell that a
      // longer body was cut and add "...".
      if (!m_ErrorBody.IsEmpty())
        text += " (" + ForLog(MaskCredentials(m_ErrorBody, 0, kLoggedBodyBytes + 1), kLoggedBodyBytes) + ")";
      // A Digest challenge is logged as information rather than as an error. m_Challenge was
      // cleared above, so it can be filled here just by a 401 reply.
      const bool digest = m_Challenge.find("Digest") != std::string::npos;
      Log(text.c_str(), digest ? eLogInfo : eLogError);
      return false;
    }
    // The body and the first stream part both start behind the response header; ProcessStream
    // moves the body start on when a part header brings its own framing.
    m_BodyStart = m_HeaderEnd;
    m_PartStart = m_HeaderEnd;
    if (m_Stream) m_StreamBoundary.ReadResponse(data, 0, m_HeaderEnd);
    m_ContentLength = -1;
    m_FrameSize = -1;
    if (FindHeaderField(data, 0, m_HeaderEnd, "Transfer-Encoding", &valueBegin, &valueEnd) &&
        IsChunkedCoding(data, valueBegin, valueEnd)) {
      // The chunk-size lines sit inside the body: never count them as body bytes.
      if (m_Stream) {
        Log("GetNumberToReceive: Chunked transfer coding is not supported for streams", eLogError);
        return false;
      }
      // With length framing switched off the chunk sizes are ignored as well, and the boundaries
      // decide where the body ends.
      if (!m_NoLengthFraming) {
        m_Chunked = true;
        m_ChunkScan = SChunkScan();
        m_ChunkScan.Position = m_BodyStart;
      }
    }
  }

  // Chunked coding goes before any Content-Length: a chunked reply leaves here before that field
  // is looked at.
  if (m_Chunked) return NumberForChunks(number, received);

  bool result = true;
  // DetermineContentLength returns true just for an unusable value. A length it finds goes into
  // m_ContentLength and is used further down, and this block is then skipped in later calls for
  // the same reply.
  if (m_ContentLength < 0 && !m_NoLengthFraming &&
      DetermineContentLength(number, received, result)) {
    if (result && int64_t{length} + number > maximum) {
      Log("GetNumberToReceive: Number to receive from determined content length exceeds maximum "
          "receive size",
          eLogError);
      return false;
    }
    return result;
  }
  // True means that ProcessStream has settled this call, by asking for more of the part header or
  // by failing. False means that the part header has been read and the choice below can use what
  // it found.
  if (m_Stream && !m_NoLengthFraming && !m_PartHeaderSeen &&
      ProcessStream(number, received, result)) {
    if (result && int64_t{length} + number > maximum) {
      Log("GetNumberToReceive: Number to receive from stream exceeds maximum receive size",
          eLogError);
      return false;
    }
    return result;
  }

  // The order of preference is Content-Length, then FrameSize if enabled, then the part delimiter,
  // then the boundaries. A part carrying both length fields is framed by its Content-Length.
  int64_t known = m_ContentLength;
  if (known < 0 && m_UseFrameSize) known = m_FrameSize;
  if (known >= 0) return NumberForLength(number, received, known);
  if (m_PartDelimited) {
    NumberByPartDelimiter(number, received);
    return true;
  }
  NumberByBoundaries(number, received);
  return true;
}

// Ends a part that announced no length, at the end of its JPEG picture if it has one, or else at
// the delimiter that opens the next part.
void CHttpFlowController::NumberByPartDelimiter(int32_t& number, const CDataArray& received) {
  using namespace HttpFraming;
  if (m_PartJpeg) {
    // The newest picture must not wait for the part behind it.
    int32_t behind = 0;
    switch (ScanJpeg(received.GetData(), received.GetLength(), m_JpegScan, &behind)) {
      case EJpegResult::Complete:
        number = 0;
        m_Complete = true;
        return;
      // The delimiter is still searched for, so a picture that breaks off before its end does not
      // swallow the next part.
      case EJpegResult::NeedMore: break;
      // The data is no readable JPEG: the scan is given up for the rest of this part and the
      // delimiter alone decides.
      case EJpegResult::Invalid: m_PartJpeg = false; break;
    }
  }
  // Searches from the body start on each call, so a delimiter split over two reads is found once
  // its rest arrives.
  if (FindPartDelimiter(received.GetData(), m_BodyStart, received.GetLength(), m_PartToken) < 0) {
    number = m_InitialNumber;
    return;
  }
  // The bytes from the delimiter on are the next part's: the next reply frames them anew.
  number = 0;
  m_Complete = true;
}

// Counts from the body start: with the body at 120, a length of 1000 and 620 bytes received, 120 +
// 1000 - 620 = 500 are missing. Surplus bytes are no error here; the reply is complete and they
// stay in the buffer.
bool CHttpFlowController::NumberForLength(int32_t& number, const CDataArray& received,
                                          int64_t length) {
  const int64_t missing = int64_t{m_BodyStart} + length - received.GetLength();
  if (missing < 1) {
    number = 0;
    m_Complete = true;
    return true;
  }
  // The received and missing bytes together are header plus body, so the header counts towards the
  // maximum too. The 64-bit sum keeps a huge announced length from wrapping.
  if (int64_t{received.GetLength()} + missing > GetEffectiveMaxReceiveSize()) {
    Log("GetNumberToReceive: Number to receive from content length exceeds maximum receive size",
        eLogError);
    return false;
  }
  number = static_cast<int32_t>(missing);
  return true;
}

// The reply is complete once a boundary stands in the body and, if terminators are set, one of
// them follows somewhere behind it. For each boundary just its first occurrence is tried.
void CHttpFlowController::NumberByBoundaries(int32_t& number, const CDataArray& received) {
  CSimpleLockGuard guard(m_Lock);
  for (const CDataArray& boundary : m_Boundaries) {
    const int32_t position = received.Find(boundary, m_BodyStart);
    if (position < 0) continue;
    if (m_Terminators.IsEmpty()) {
      number = 0;
      return;
    }
    for (const CDataArray& terminator : m_Terminators) {
      if (received.Find(terminator, position + boundary.GetLength()) >= 0) {
        number = 0;
        return;
      }
    }
  }
  // With length framing off and no boundaries, nothing could mark the end, so what came with the
  // header is the whole reply. Otherwise reading goes on; with a negative initial number a read of
  // nothing then completes the reply.
  number = m_Boundaries.IsEmpty() && m_NoLengthFraming ? 0 : m_InitialNumber;
}

// The scan position is kept in m_ChunkScan, so a later call resumes there instead of walking the
// chunks from the start.
bool CHttpFlowController::NumberForChunks(int32_t& number, const CDataArray& received) {
  using namespace HttpFraming;
  int64_t endOrNeeded = 0;
  switch (ScanChunks(received.GetData(), received.GetLength(), m_ChunkScan,
                     GetEffectiveMaxReceiveSize(), &endOrNeeded)) {
    case EChunkResult::Complete:
      number = 0;
      m_Complete = true;
      return true;
    case EChunkResult::NeedMore:
      // A positive value is the buffer length needed, not the bytes missing: 5000 needed with 4200
      // received asks for 800. Zero means the need is not known yet, so the initial number is
      // used.
      number = endOrNeeded > 0 ? static_cast<int32_t>(endOrNeeded - received.GetLength())
                               : m_InitialNumber;
      return true;
    case EChunkResult::TooLarge:
      Log("GetNumberToReceive: Chunk size exceeds maximum receive size", eLogError);
      return false;
    case EChunkResult::Invalid:
      break;
  }
  Log("GetNumberToReceive: Invalid chunked body", eLogError);
  return false;
}

// The return value says whether the caller has to stop, not whether a length was found: both an
// absent and a valid field give false, and just an invalid one gives true with result set to
// false.
bool CHttpFlowController::DetermineContentLength(int32_t& /*number*/, const CDataArray& received,
                                                 bool& result) {
  using namespace HttpFraming;
  // In a stream the header end may lie ahead of the bytes that have come so far.
  const int32_t headerEnd = std::min(m_HeaderEnd, received.GetLength());
  int64_t value = 0;
  switch (ReadContentLength(received.GetData(), 0, headerEnd, &value)) {
    case EFieldValue::Absent: return false;
    case EFieldValue::Found: m_ContentLength = value; return false;
    case EFieldValue::Invalid: break;
  }
  Log("DetermineContentLength: Invalid Content-Length value", eLogError);
  m_ContentLength = -1;
  result = false;
  return true;
}

// Reads the header of the current stream part, once per part, and records how its body is framed.
// It returns true if the caller has to stop with number and result as they are, false if framing
// can go on.
bool CHttpFlowController::ProcessStream(int32_t& number, const CDataArray& received, bool& result) {
  using namespace HttpFraming;
  const uint8_t* data = received.GetData();
  // The search starts behind the response header, or at offset 2 in a continuation, so the blank
  // line it finds belongs to the part header.
  const int32_t partHeaderEnd = FindHeaderEnd(data, m_HeaderEnd, received.GetLength());
  if (partHeaderEnd < 0) {
    number = m_InitialNumber;
    result = true;
    return true;
  }
  m_PartHeaderEnd = partHeaderEnd;
  m_PartHeaderSeen = true;
  int64_t value = 0;
  switch (ReadContentLength(data, m_HeaderEnd, m_PartHeaderEnd, &value)) {
    case EFieldValue::Absent:
      FrameByPartDelimiter(data);
      break;
    case EFieldValue::Found:
      m_ContentLength = value;
      m_BodyStart = m_PartHeaderEnd;
      // This part is framed by its length, but its delimiter is noted too, for a later part that
      // may come without one.
      LearnPartBoundary(data);
      break;
    case EFieldValue::Invalid:
      Log("ProcessStream: Invalid Content-Length value in Stream Header", eLogError);
      m_ContentLength = -1;
      result = false;
      return true;
  }
  if (!m_UseFrameSize) return false;
  switch (ReadLengthField(data, m_HeaderEnd, m_PartHeaderEnd, "FrameSize", &value)) {
    case EFieldValue::Absent: return false;
    case EFieldValue::Found:
      m_FrameSize = value;
      m_BodyStart = m_PartHeaderEnd;
      // An announced size takes the place of the delimiter framing that FrameByPartDelimiter may
      // have set up just before.
      m_PartDelimited = false;
      return false;
    case EFieldValue::Invalid: break;
  }
  Log("ProcessStream: Invalid FrameSize value in Stream Header", eLogError);
  m_FrameSize = -1;
  result = false;
  return true;
}

// Prepares delimiter framing for a part without Content-Length. If it is switched off or the part
// does not allow it, the members stay untouched and the boundaries decide.
void CHttpFlowController::FrameByPartDelimiter(const uint8_t* data) {
  using namespace HttpFraming;
  if (!m_PartDelimiterFraming) return;
  const SLengthlessPart framing = FrameLengthlessPart(data, m_PartStart, m_PartHeaderEnd, m_StreamBoundary);
  if (!framing.Framed) return;
  m_PartToken = framing.Token;
  m_PartDelimited = true;
  m_BodyStart = m_PartHeaderEnd;
  m_PartJpeg = framing.Jpeg;
  m_JpegScan = SJpegScan();
  // The scan has to begin at the picture's first byte, behind the part header; the default
  // position would make it read the header as image data.
  m_JpegScan.Position = m_BodyStart;
}

void CHttpFlowController::LearnPartBoundary(const uint8_t* data) {
  using namespace HttpFraming;
  SPartHeader part;
  // A part header that cannot be scanned completely is passed over without an error, since the
  // part already has its length.
  if (!m_PartDelimiterFraming || ScanPartHeader(data, m_PartStart, m_PartHeaderEnd, &part) != EPartHeader::Complete)
    return;
  // The result is not used; the call is made for what m_StreamBoundary retains of the token.
  m_StreamBoundary.DelimiterFor(
      std::string(reinterpret_cast<const char*>(data + part.TokenBegin), static_cast<size_t>(part.TokenEnd - part.TokenBegin)));
}

// Frames a request in a server connection: bytes that rule out POST complete it at once, while a
// POST is read up to its Content-Length or, without one, up to a boundary.
bool CHttpFlowController::ServerGetNumberToReceive(int32_t& number, CDataArray& received,
                                                   const CDataArray& /*sent*/,
                                                   int32_t* /*packetIndex*/) {
  using namespace HttpFraming;
  // A request starts with an empty buffer, or after a complete one with the bytes its
  // handler left over on a connection kept open.
  if (received.IsEmpty() || m_Complete) {
    m_Complete = false;
    m_HeaderSeen = false;
    m_HeaderEnd = 0;
    m_BodyStart = 0;
    m_ContentLength = -1;
    if (received.IsEmpty()) {
      number = m_InitialNumber;
      return true;
    }
  }
  if (IsPostPrefix(received)) {
    // Asks for just the bytes that complete the method name: after "PO" two more are read, and
    // then the choice can be made.
    number = 4 - received.GetLength();
    return true;
  }
  if (!StartsWithPost(received)) {
    number = 0;
    m_Complete = true;
    return true;
  }
  const int64_t maximum = GetEffectiveMaxReceiveSize();
  const int32_t length = received.GetLength();
  if (length > maximum) {
    Log("ServerGetNumberToReceive: Exceeded maximum receive size", eLogError);
    return false;
  }
  if (!m_HeaderSeen) {
    const int32_t headerEnd = FindHeaderEnd(received.GetData(), 0, length);
    if (headerEnd < 0) {
      number = m_InitialNumber;
      return true;
    }
    m_HeaderEnd = headerEnd;
    m_HeaderSeen = true;
    m_BodyStart = m_HeaderEnd;
    m_ContentLength = -1;
  }
  bool result = true;
  if (m_ContentLength < 0 && !m_NoLengthFraming &&
      DetermineContentLength(number, received, result)) {
    if (result && int64_t{length} + number > maximum) {
      Log("ServerGetNumberToReceive: Number to receive from determined content length exceeds "
          "maximum receive size",
          eLogError);
      return false;
    }
    return result;
  }
  if (m_ContentLength >= 0) {
    const int64_t expected = int64_t{m_BodyStart} + m_ContentLength;
    // Stricter than NumberForLength on the client side: the request must end exactly where its
    // Content-Length says, and surplus bytes fail it.
    if (length == expected) {
      number = 0;
      m_Complete = true;
      return true;
    }
    if (length > expected) {
      Log("ServerGetNumberToReceive: Received more data than ContentLength indicates", eLogError);
      return false;
    }
    if (expected > maximum) {
      Log("ServerGetNumberToReceive: Number to receive from content length exceeds maximum receive "
          "size",
          eLogError);
      return false;
    }
    number = static_cast<int32_t>(expected - length);
    return true;
  }
  NumberByBoundaries(number, received);
  // NumberByBoundaries does not set the mark itself. Without it the next call would take leftover
  // bytes for more of this request instead of a new one.
  if (number == 0) m_Complete = true;
  return true;
}
