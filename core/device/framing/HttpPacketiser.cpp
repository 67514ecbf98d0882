/*
 * Builds the bytes of an HTTP request from a command block and splits received bytes into header,
 * body and surplus. Pack yields a single packet, whose form depends on the raw flag and on whether
 * Address starts with GET or POST. Unpack reads the first reply only, unless it is set to join
 * them: it finds the header's end, then settles the body's length by chunk sizes, a length field,
 * a part delimiter or the end of the data. In stream mode m_StreamBoundary carries what one reply
 * told about the boundary into the next call, so the replies of a stream must pass through the
 * same object in order.
 */
#include "core/device/framing/HttpPacketiser.h"

#include <cstring>
#include <string>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/HttpFraming.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void AppendArray(std::string& out, const CDataArray& array) {
  if (!array.IsEmpty())
    out.append(reinterpret_cast<const char*>(array.GetData()),
               static_cast<size_t>(array.GetLength()));
}

// A host text that can go into a header line as it is.
bool IsHeaderSafe(const std::string& text) {
  // Blanks and control bytes are refused because a CR or LF in the host would end the header line
  // early and start another.
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b <= 0x20 || b >= 0x7F) return false;
  }
  return !text.empty();
}

bool HasHostLine(const CDataArray& command) {
  using namespace HttpFraming;
  int32_t begin = 0;
  int32_t end = 0;
  return FindHeaderField(command.GetData(), 0, command.GetLength(), "Host", &begin, &end);
}

// Finds the blank line that ends a header at or after from: its offset, and the offset
// behind it in *behind; -1 when there is none.
int32_t FindBlankLine(const uint8_t* data, int32_t from, int32_t length, int32_t* behind) {
  using namespace HttpFraming;
  // The bare "\n\n" form is tried only when the range holds no "\r\n\r\n" at all. *behind stays
  // untouched when neither is found.
  int32_t blank = FindText(data, from, length, "\r\n\r\n");
  if (blank >= 0) {
    *behind = blank + 4;
    return blank;
  }
  blank = FindText(data, from, length, "\n\n");
  if (blank >= 0) *behind = blank + 2;
  return blank;
}

}  // namespace

CHttpPacketiser::CHttpPacketiser(bool loggingOff) : CPacketiser(loggingOff) {
  SetName("HTTP Packetiser");
  SetType(3);
}

// The learnt stream boundary is not copied, so a copy starts with an empty one. A new flag has to
// be added to this list, else copies silently take its default.
CHttpPacketiser::CHttpPacketiser(const CHttpPacketiser& other)
    : CPacketiser(other),
      m_CloseConnection(other.m_CloseConnection),
      m_Stream(other.m_Stream),
      m_Raw(other.m_Raw),
      m_JoinReplies(other.m_JoinReplies),
      m_SpareCapacity(other.m_SpareCapacity),
      m_RewriteUrl(other.m_RewriteUrl),
      m_PostLength(other.m_PostLength),
      m_PartDelimiterFraming(other.m_PartDelimiterFraming) {}

CPacketiser* CHttpPacketiser::Clone() const { return new CHttpPacketiser(*this); }

bool CHttpPacketiser::Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) {
  using namespace HttpFraming;
  packets.RemoveAll();
  const std::string address = block.Address.ToString();
  std::string packet;
  if (m_Raw) {
    AppendArray(packet, block.Address);
    AppendArray(packet, block.Command);
    AppendArray(packet, block.Data);
    packets.Add(CDataArray(packet.data(), static_cast<int32_t>(packet.size())));
    return true;
  }

  const bool get = StartsWith(address, "get ") || StartsWith(address, "GET ");
  const bool post = StartsWith(address, "post ") || StartsWith(address, "POST ");
  // For other methods Address goes out as the complete request line: no version, Connection, Host
  // or Content-Length is added, and nothing is put between Address and Command.
  if (!get && !post) {
    // Nothing to send when both are empty: the reply is read as the next part of a stream.
    if (!block.Command.IsEmpty() || !block.Data.IsEmpty()) {
      packet = address;
      AppendArray(packet, block.Command);
      packet += "\r\n\r\n";
      AppendArray(packet, block.Data);
    }
    // With all three parts empty this still adds one packet of length zero.
    packets.Add(CDataArray(packet.data(), static_cast<int32_t>(packet.size())));
    return true;
  }

  // Length of "GET " or "POST ", and so the offset of the target in address.
  const size_t method = get ? 4 : 5;
  std::string requestLine;
  const char* version = "HTTP/1.1";
  std::string host;
  if (m_RewriteUrl && address.compare(method, 7, "http://") == 0) {
    // Absolute URL: scheme and authority stay as they are, only the path is encoded.
    const size_t slash = address.find('/', method + 7);
    if (slash == std::string::npos) {
      requestLine = address;
    } else {
      requestLine = address.substr(0, slash);
      requestLine += UrlEncode(address.c_str() + slash, false);
    }
    version = "HTTP/1.0";
    host = GetUrlAuthority(address.substr(method));
  } else {
    std::string target;
    target = m_RewriteUrl ? UrlEncode(address.c_str() + method, false) : address.substr(method);
    if (!m_UrlPrefix.empty()) {
      requestLine = address.substr(0, method);
      requestLine += m_UrlPrefix;
      requestLine += target;
      version = "HTTP/1.0";
      host = GetUrlAuthority(m_UrlPrefix);
    } else {
      requestLine = address.substr(0, method) + target;
      // A plain path such as "/index" has no authority, so host stays empty here and the
      // configured host gets its turn below.
      host = GetUrlAuthority(target);
    }
  }
  if (host.empty() && IsHeaderSafe(m_Host)) host = m_Host;
  // HTTP/1.1 servers refuse a request without a Host line; HTTP/1.0 ones need none.
  const bool addHost = !HasHostLine(block.Command) && !host.empty();
  // The target "/index" with m_Host "cam" goes out as HTTP/1.1 with "Host: cam"; with no host
  // known it goes out as HTTP/1.0. A Host line in Command keeps the version chosen above.
  if (!addHost && !HasHostLine(block.Command)) version = "HTTP/1.0";

  packet = requestLine + " " + version +
           "\r\nConnection: " + (m_CloseConnection ? "Close" : "Keep-Alive") + "\r\n";
  if (addHost) packet += "Host: " + host + "\r\n";
  if (post && m_PostLength)
    packet += CStdStr().Format("Content-Length: %d\r\n", block.Data.GetLength());
  // Command's last line must end with "\r\n" itself. Otherwise the line break added next would
  // only end that line, and the header would have no blank line.
  AppendArray(packet, block.Command);
  packet += "\r\n";
  // Data of a GET is not sent.
  if (post) AppendArray(packet, block.Data);
  packets.Add(CDataArray(packet.data(), static_cast<int32_t>(packet.size())));
  return true;
}

bool CHttpPacketiser::Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) {
  using namespace HttpFraming;
  block.Clear();
  if (replies.IsEmpty()) {
    Log("Unpack: No HTTP data to process", eLogError);
    return false;
  }
  if (m_JoinReplies) {
    if (ConcatenateReplies(replies, block.Data)) return true;
    Log("Unpack: Replies exceed the largest buffer", eLogError);
    return false;
  }

  const CDataArray& reply = replies[0];
  const uint8_t* data = reply.GetData();
  const int32_t length = reply.GetLength();
  int32_t body = 0;
  // In a stream the first two bytes are skipped, so that empty lines left from the part before, as
  // in "\r\n\r\n--b", are not taken for the header's end.
  int32_t lastBlank = FindBlankLine(data, m_Stream ? 2 : 0, length, &body);
  if (lastBlank < 0) {
    Log("Unpack: Can't find double-newline separator", eLogWarning);
    // Without a blank line the whole reply lands in Command and the call still succeeds, so
    // callers see an empty Data rather than a failure.
    block.Command = reply;
    return true;
  }

  int32_t valueBegin = 0;
  int32_t valueEnd = 0;
  // Tested before Content-Length, so a chunked reply never has its length field read.
  if (FindHeaderField(data, 0, body, "Transfer-Encoding", &valueBegin, &valueEnd) &&
      IsChunkedCoding(data, valueBegin, valueEnd)) {
    if (m_Stream) {
      Log("Unpack: Chunked transfer coding is not supported for streams", eLogError);
      return false;
    }
    return UnpackChunked(reply, body, lastBlank, block);
  }

  int64_t contentLength = 0;
  EFieldValue lengthField = ReadContentLength(data, 0, body, &contentLength);
  if (lengthField == EFieldValue::Invalid) {
    Log("Unpack: Invalid Content-Length value", eLogError);
    return false;
  }
  int32_t partStart = 0;
  // Only a header with a status line starts a new response; later parts keep the boundary learnt
  // so far.
  if (m_Stream && FindText(data, 0, body, "HTTP/") >= 0) m_StreamBoundary.ReadResponse(data, 0, body);

  // A contentLength of 0 stands for a missing field as well as for a stated zero.
  if (m_Stream && contentLength == 0 && FindText(data, 0, body, "HTTP/") >= 0 &&
      FindHeaderField(data, 0, body, "Content-Type", &valueBegin, &valueEnd) &&
      FindText(data, valueBegin, valueEnd, "multipart", true) == valueBegin) {
    // The reply also carries the first part's header.
    int32_t partBody = 0;
    const int32_t partBlank = FindBlankLine(data, body + 2, length, &partBody);
    if (partBlank < 0) {
      Log("Unpack: Can't find stream double-newline separator", eLogWarning);
    } else {
      lengthField = ReadContentLength(data, body + 2, partBody, &contentLength);
      if (lengthField == EFieldValue::Invalid) {
        Log("Unpack: Invalid Content-Length value in Stream Header", eLogError);
        return false;
      }
      // From here on the part's header counts: its length field replaces the response's, and
      // Command will hold both headers because lastBlank moves to the second blank line.
      partStart = body;
      body = partBody;
      lastBlank = partBlank;
    }
  }

  // With the header ending at 100, 150 bytes received and a length of 30, Data gets bytes 100 to
  // 129 and Info the last 20. Without a positive length the body first takes everything received.
  int64_t bodyLength = contentLength > 0 ? contentLength : length - body;
  SPartHeader part;
  if (m_Stream && m_PartDelimiterFraming && lengthField == EFieldValue::Absent) {
    const SLengthlessPart framing = FrameLengthlessPart(data, partStart, body, m_StreamBoundary);
    int32_t end = framing.Framed ? FindPartDelimiter(data, body, length, framing.Token) : -1;
    // The line break before the delimiter belongs to it, not to the body.
    if (end >= 0 && end > body && data[end - 1] == '\r') --end;
    // The picture's end marker wins only when it comes before the delimiter or no delimiter has
    // arrived. An incomplete or unreadable picture leaves the delimiter's result in force.
    if (framing.Framed && framing.Jpeg) {
      SJpegScan scan;
      scan.Position = body;
      int32_t behind = 0;
      if (ScanJpeg(data, length, scan, &behind) == EJpegResult::Complete && (end < 0 || behind < end)) end = behind;
    }
    if (end >= 0) bodyLength = end - body;
  } else if (m_Stream && m_PartDelimiterFraming &&
             ScanPartHeader(data, partStart, body, &part) == EPartHeader::Complete) {
    // Every boundary line tells the stream's form.
    m_StreamBoundary.DelimiterFor(std::string(reinterpret_cast<const char*>(data + part.TokenBegin),
                                              static_cast<size_t>(part.TokenEnd - part.TokenBegin)));
  }
  // The sum is made in 64 bits, where a length saturated at 2^62 cannot overflow. Passing this
  // test also bounds bodyLength by length, so the cast to 32 bits below is exact.
  if (int64_t{length} < body + bodyLength) {
    Log("Unpack: Not enough data in packet according to parsed Content-Length value", eLogError);
    return false;
  }
  if (bodyLength + m_SpareCapacity > INT32_MAX) {
    Log("Unpack: Body and spare capacity exceed the largest buffer", eLogError);
    return false;
  }
  const auto n = static_cast<int32_t>(bodyLength);
  // Command ends before the blank line, so its last header line carries no line break.
  block.Command = reply.SubArray(0, lastBlank);
  block.Data = CDataArray(data + body, n, static_cast<int32_t>(bodyLength + m_SpareCapacity));
  if (body + n < length) block.Info = reply.SubArray(body + n);
  return true;
}

// Decodes the chunks into a separate string, since their data are not contiguous in the reply:
// "4\r\nWiki\r\n0\r\n\r\n" gives "Wiki". A body still lacking bytes fails just like a malformed
// one.
bool CHttpPacketiser::UnpackChunked(const CDataArray& reply, int32_t bodyStart, int32_t headerEnd,
                                    CCommandBlock& block) {
  using namespace HttpFraming;
  SChunkScan scan;
  scan.Position = bodyStart;
  int64_t end = 0;
  std::string decoded;
  if (ScanChunks(reply.GetData(), reply.GetLength(), scan, INT32_MAX, &end, &decoded) !=
      EChunkResult::Complete) {
    Log("Unpack: Invalid chunked body", eLogError);
    return false;
  }
  if (decoded.size() + m_SpareCapacity > INT32_MAX) {
    Log("Unpack: Body and spare capacity exceed the largest buffer", eLogError);
    return false;
  }
  const auto n = static_cast<int32_t>(decoded.size());
  block.Command = reply.SubArray(0, headerEnd);
  block.Data =
      CDataArray(decoded.data(), n, static_cast<int32_t>(decoded.size() + m_SpareCapacity));
  // end is the offset behind the trailer, so Info gets only what followed the complete body.
  if (end < reply.GetLength()) block.Info = reply.SubArray(static_cast<int32_t>(end));
  return true;
}
