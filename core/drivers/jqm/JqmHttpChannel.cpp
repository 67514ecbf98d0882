/*
 * Builds the HTTP requests, switches port, flow controller and packetiser between streaming and
 * single replies, and takes received data apart into JPEG or MPEG-4 frames and camera positions.
 * The functions keep no state of their own: what must last from one piece to the next, such as the
 * tail and the next position, goes back to the caller through references. Finding markers and
 * start codes is left to jqm_cutting; the work here is on the regions it returns.
 */
#include "core/drivers/jqm/JqmHttpChannel.h"

#include <cstdio>

#include "core/camera/CorvellPanTiltHead.h"
#include "core/camera/ImageInfo.h"
#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/Base64.h"
#include "core/runtime/MultiArray.h"

namespace jqm_channel {

// Asks for four bytes though it compares two (FF D8, the JPEG start marker), so a shorter scrap
// doesn't count as a picture. CutJpegStreamPiece applies the same test.
bool StartsWithJpeg(const CDataArray& data) {
  return data.GetLength() >= 4 && data.GetAt(0) == 0xFF && data.GetAt(1) == 0xD8;
}

// The type is checked as well as the class, so a port that reports another type gives null, as a
// null port does.
CTcpIpPort* AsTcpIpPort(CPort* port) {
  auto* tcp = dynamic_cast<CTcpIpPort*>(port);
  return tcp != nullptr && tcp->GetType() == ePortTypeTcpIp ? tcp : nullptr;
}

// Returns true if the port had to change. Equal settings return early and leave an open connection
// alone; otherwise the socket is closed last, so the next connection is made with the new
// settings.
bool FollowConnection(CTcpIpPort& port, const CTcpIpPort& camera) {
  if (port.GetServerName() == camera.GetServerName() && port.GetServerPort() == camera.GetServerPort() &&
      port.GetReceiveTimeout() == camera.GetReceiveTimeout() && port.GetUseProxy() == camera.GetUseProxy() &&
      port.GetProxyServerName() == camera.GetProxyServerName() && port.GetProxyPort() == camera.GetProxyPort())
    return false;
  port.SetServerName(camera.GetServerName().c_str());
  port.SetServerPort(camera.GetServerPort());
  port.SetReceiveTimeout(camera.GetReceiveTimeout());
  port.SetUseProxy(camera.GetUseProxy());
  port.SetProxyServerName(camera.GetProxyServerName().c_str());
  port.SetProxyPort(camera.GetProxyPort());
  port.ShutdownAndCloseSocket(true);
  return true;
}

// A null or empty path still yields a command, with info and description but neither address nor
// headers; SendWithinStream then keeps its remainder. With a port that isn't TCP/IP the command is
// left untouched.
bool BuildGetCommand(CPort* port, const CStdStr& user, const CStdStr& password, const char* path,
                     const char* description, const CDataArray& info, CCommandBlock& command) {
  CTcpIpPort* tcp = AsTcpIpPort(port);
  if (tcp == nullptr) return false;
  const CStdStr target(path != nullptr ? path : "");
  if (!target.empty()) {
    command.Address = CDataArray(("GET " + target).c_str());
    CStdStr lines = "Host: " + tcp->GetServerNameAndPort() + "\r\n";
    // One of the two is enough: a user without a password is sent as the Base64 of the name and a
    // colon.
    if (!user.empty() || !password.empty())
      lines += "Authorization: Basic " + EncodeBase64(CDataArray((user + ":" + password).c_str())) + "\r\n";
    command.Command = CDataArray(lines.c_str());
  }
  command.Info = info;
  command.SetDescription(description);
  return true;
}

void SetUpStream(CPort* port, CPacketiser* packetiser, CFlowController* flowController, bool streaming) {
  CTcpIpPort* tcp = AsTcpIpPort(port);
  if (tcp != nullptr) {
    tcp->SetConnectionPerCommand(!streaming);
    tcp->SetDefaultReceiveSize(kStreamReceiveBytes);
  }
  if (auto* http = dynamic_cast<CHttpFlowController*>(flowController)) {
    http->SetStream(streaming);
    http->SetMaxReceiveSize(kStreamBufferBytes);
  }
  if (auto* http = dynamic_cast<CHttpPacketiser*>(packetiser)) {
    http->SetStream(streaming);
    // A proxy needs the whole URL in the request line, not just the path. The empty prefix also
    // replaces one set earlier.
    const bool proxy = tcp != nullptr && tcp->GetUseProxy();
    http->SetUrlPrefix(proxy ? ("http://" + tcp->GetServerNameAndPort()).c_str() : "");
  }
}

void SetUpJpegStream(CPacketiser* packetiser, CFlowController* flowController, bool streaming) {
  if (auto* http = dynamic_cast<CHttpFlowController*>(flowController)) {
    // Undoes what SetUpStartCodeStream may have set on the same flow controller.
    http->SetNoLengthFraming(false);
    CMultiArray<CDataArray> boundaries;
    CMultiArray<CDataArray> terminators;
    if (streaming) {
      boundaries.Add(CDataArray("--myboundary\r\nContent-Type: image/jpeg\r\n"));
      terminators.Add(CDataArray("\r\n\r\n"));
    }
    http->SetBoundaries(boundaries);
    http->SetTerminators(terminators);
  }
  if (auto* http = dynamic_cast<CHttpPacketiser*>(packetiser)) http->SetJoinReplies(streaming);
}

namespace {

CStdStr TextOf(const CDataArray& data, const jqm_cutting::SRegion& region) {
  return region.End > region.Begin ? CStdStr(data.ToString(region.Begin, region.End - region.Begin).c_str()) : CStdStr();
}

}  // namespace

// A part ends at a marker's Boundary and the next begins at its BodyStart. With two markers, part
// 0 runs from 0 to the first Boundary, part 1 from the first BodyStart to the second Boundary, and
// tail is the second BodyStart, where the unfinished data begins. NoMarkers leaves tail,
// nextCamPos and parts as they were; BadPart comes after the first two were set and may leave
// earlier parts in the list.
EJpegPiece CutJpegStreamPiece(const CDataArray& data, bool requestHadPath, CStdStr& nextCamPos,
                              std::vector<SJpegPart>& parts, int32_t& tail) {
  const uint8_t* bytes = data.GetData();
  const int32_t length = data.GetLength();
  std::vector<jqm_cutting::SJpegMarker> markers;
  if (!jqm_cutting::FindJpegMarkers(bytes, length, markers)) return EJpegPiece::NoMarkers;
  tail = markers.back().BodyStart;
  // Each part's position is in its own header: the one before it in this piece, or, for the
  // first, the last header of the piece before.
  CStdStr camPos = nextCamPos;
  // The old value had to be copied first: it belongs to part 0, the new one to the data after
  // tail.
  nextCamPos = TextOf(data, markers.back().CamPos);
  const auto count = static_cast<int32_t>(markers.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t begin = i == 0 ? 0 : markers[i - 1].BodyStart;
    const int32_t end = markers[i].Boundary;
    if (i > 0) camPos = TextOf(data, markers[i - 1].CamPos);
    // A new stream's first piece is the reply header.
    if (i == 0 && requestHadPath && !(end - begin >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8)) continue;
    const int32_t start = jqm_cutting::FindJpegStart(bytes, begin, end);
    if (start < 0) return EJpegPiece::BadPart;
    // The index counts a skipped reply header too, so the first part stored may have index 1.
    parts.push_back({i, count, start, end, camPos});
  }
  return EJpegPiece::Ok;
}

// Reads the prefix, three flags, then pan, tilt and zoom as four hex digits each: 8 + 3 + 12 = 23
// characters, with an optional M at index 23. In "CamPos: 1110064FF9C0000M" pan is 100, tilt -100
// and zoom 0, and the camera is moving. position and trace are written only after the last check
// has passed.
bool ReadCamPos(const CStdStr& text, const SCamPosSource& source, SCameraPosition& position, CStdStr& trace) {
  if (text.size() < 23 || text.compare(0, 8, "CamPos: ") != 0) return false;
  char flags[4] = {};
  unsigned int pan = 0;
  unsigned int tilt = 0;
  unsigned int zoom = 0;
  if (std::sscanf(text.c_str() + 8, "%3s%4x%4x%4x", flags, &pan, &tilt, &zoom) != 4) return false;
  // The cast restores the sign: FF9C is scanned as 65436 and becomes -100.
  const auto signedPan = static_cast<int16_t>(pan);
  const auto signedTilt = static_cast<int16_t>(tilt);
  const auto signedZoom = static_cast<int16_t>(zoom);
  const bool moving = text.size() >= 24 && text[23] == 'M';
  // Without the zoom flag the view angle is that of position 0, whereas a missing pan or tilt flag
  // zeroes the finished angle below.
  const int32_t zoomPosition = flags[2] == '1' ? signedZoom : 0;
  int32_t horizontal = 0;
  int32_t vertical = 0;
  if (source.HeadZoomTable) {
    if (source.Head != nullptr && !source.Head->ZoomPositionToViewAngleByTable(zoomPosition, horizontal, vertical))
      return false;
  } else if (!ZoomPositionToViewAngle(zoomPosition, horizontal, vertical, source.TvStandard, source.Type)) {
    return false;
  }
  if (source.Head != nullptr && source.HeadConversions) {
    position.Pan = source.Head->PanPositionToAngle(signedPan, source.Flipped);
    position.Tilt = source.Head->TiltPositionToAngle(signedTilt, source.Flipped);
  } else {
    position.Pan = ZuvoPanPositionToAngle(signedPan);
    position.Tilt = ZuvoTiltPositionToAngle(signedTilt);
  }
  if (flags[0] != '1') position.Pan = 0;
  if (flags[1] != '1') position.Tilt = 0;
  position.HorizontalView = horizontal;
  position.VerticalView = vertical;
  position.Moving = moving ? 1 : 0;
  // Angles are held in ten-thousandths of a degree, so 123400 prints as 12.34.
  trace.Format("%sPTZ (%04Xh,%04Xh,%04Xh) (%d,%d,%d), Center (%.02f\xB0,%.02f\xB0), View (%.02f\xB0,%.02f\xB0)",
               moving ? "*" : "", pan, tilt, zoom, signedPan, signedTilt, signedZoom, position.Pan / 10000.0,
               position.Tilt / 10000.0, position.HorizontalView / 10000.0, position.VerticalView / 10000.0);
  return true;
}

// Fails without adding a part if the size can't be read, unlike MakeVideoFrameParts, which goes
// on. info is a copy, so the caller's stays unchanged.
bool FillJpegFrame(const CDataArray& jpeg, SImageInfo info, CMultiArray<CTaggedDataArray>& parts) {
  int width = 0;
  int height = 0;
  if (!GetJpegDimensions(jpeg, width, height)) return false;
  info.Width = width;
  info.Height = height;
  info.DataLength = static_cast<uint32_t>(jpeg.GetLength());
  parts.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  parts.Add(CTaggedDataArray(eFramePartImageData, jpeg));
  return true;
}

// The type comes back even for a frame that can't be used; CutMpeg4Chunk checks it with
// Mpeg4FrameComplaint.
jqm_cutting::EMpeg4Frame TakeMpeg4Frame(const CDataArray& data, const jqm_cutting::SRegion& region, CDataArray& bytes,
                                        CStdStr& camPos) {
  const int32_t length = region.End - region.Begin;
  const jqm_cutting::SMpeg4FrameInfo analysed = jqm_cutting::AnalyseMpeg4Frame(data.GetData(region.Begin), length);
  bytes = data.SubArray(region.Begin, length);
  camPos.clear();
  // The user data goes, whether it held a position or not.
  if (analysed.UserData.End > analysed.UserData.Begin) {
    if (analysed.CamPos.End > analysed.CamPos.Begin)
      camPos = bytes.ToString(analysed.CamPos.Begin, analysed.CamPos.End - analysed.CamPos.Begin).c_str();
    // Offsets count from the frame's start, so the position has to be read before this cut shifts
    // the bytes. User data at 20 to 60 in a frame of 1000 bytes leaves 960.
    CDataArray kept = bytes.SubArray(0, analysed.UserData.Begin);
    kept.Append(bytes.SubArray(analysed.UserData.End));
    bytes = kept;
  }
  return analysed.Type;
}

// Null means the frame can be used. A new enum value without a case here would pass as usable, and
// CutMpeg4Chunk would mark it as type 4.
const char* Mpeg4FrameComplaint(jqm_cutting::EMpeg4Frame type) {
  switch (type) {
    case jqm_cutting::EMpeg4Frame::NoPlane:
      return "Video Object Plane code not found";
    case jqm_cutting::EMpeg4Frame::TooShort:
      return "Not enough data in Video Object Plane to read coding type";
    case jqm_cutting::EMpeg4Frame::Unsupported:
      return "Unsupported frame coding type, not I or P frame";
    default:
      return nullptr;
  }
}

}  // namespace jqm_channel
