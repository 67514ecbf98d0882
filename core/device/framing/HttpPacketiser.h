#pragma once
// Packs HTTP/1.0 and HTTP/1.1 requests and unpacks replies, for cameras, I/O boxes, audio
// devices and remote recording servers. A command block carries the request line's method
// and target in Address, extra header lines (each ending "\r\n") in Command and the body in
// Data; a reply block gets the header in Command, the body in Data and any bytes that
// followed the body in Info.
//
// Host line and version of a GET or POST: unless the command lines carry a "Host" line, the
// packetiser adds one naming the authority of an absolute URL target, else that of the URL
// prefix (a request through a proxy), else the host text set with SetHost, which a device
// keeps at its TCP/IP port's server ("name", or "name:port" when the port is not 80). When
// no Host is known at all the request says HTTP/1.0, which needs none: servers refuse an
// HTTP/1.1 request without it. An absolute URL or a URL prefix makes it HTTP/1.0 as well.

#include <cstdint>

#include "core/device/framing/HttpFraming.h"
#include "core/device/framing/Packetiser.h"

class CHttpPacketiser : public CPacketiser {
 public:
  explicit CHttpPacketiser(bool loggingOff = false);
  // Copies every flag and the spare capacity, not the URL prefix.
  CHttpPacketiser(const CHttpPacketiser& other);

  CPacketiser* Clone() const override;
  bool Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) override;
  bool Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) override;

  // Connection: "Close" when set, "Keep-Alive" when not (default set).
  bool GetCloseConnection() const { return m_CloseConnection; }
  void SetCloseConnection(bool close) { m_CloseConnection = close; }
  // The replies are parts of a multipart stream (default off).
  bool IsStream() const { return m_Stream; }
  void SetStream(bool stream) { m_Stream = stream; }
  // Pack sends the block's bytes unchanged (default off).
  bool IsRaw() const { return m_Raw; }
  void SetRaw(bool raw) { m_Raw = raw; }
  // Unpack only joins the replies into the data part (default off).
  bool GetJoinReplies() const { return m_JoinReplies; }
  void SetJoinReplies(bool join) { m_JoinReplies = join; }
  // Room reserved behind an unpacked body for decoders that read past its end (default 0).
  uint32_t GetSpareCapacity() const { return m_SpareCapacity; }
  void SetSpareCapacity(uint32_t bytes) { m_SpareCapacity = bytes; }
  // Recognise absolute URLs and URL-encode targets (default set).
  bool GetRewriteUrl() const { return m_RewriteUrl; }
  void SetRewriteUrl(bool rewrite) { m_RewriteUrl = rewrite; }
  // In a stream, the body of a part whose header gives no length ends where the next
  // part's delimiter begins (of the boundary the stream declared), a JPEG body at its end
  // marker; the bytes from there go to the Info part (default off).
  bool GetPartDelimiterFraming() const { return m_PartDelimiterFraming; }
  void SetPartDelimiterFraming(bool on) { m_PartDelimiterFraming = on; }
  // A POST carries "Content-Length" for its body (default set).
  bool GetPostLength() const { return m_PostLength; }
  void SetPostLength(bool postLength) { m_PostLength = postLength; }

 private:
  bool UnpackChunked(const CDataArray& reply, int32_t bodyStart, int32_t headerEnd,
                     CCommandBlock& block);

  bool m_CloseConnection = true;
  bool m_Stream = false;
  bool m_Raw = false;
  bool m_JoinReplies = false;
  uint32_t m_SpareCapacity = 0;
  bool m_RewriteUrl = true;
  bool m_PostLength = true;
  bool m_PartDelimiterFraming = false;
  HttpFraming::SStreamBoundary m_StreamBoundary;  // of the stream being unpacked
};
