// The second stream of the multi-codec and self-describing cameras: its device's transport,
// requests and ring-buffer routing, the store routines that cut its chunks into the secondary
// ring buffer, and the multi-codec cameras' child hooks.

#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/CorvellJqmMultiCodecPlatformCamera.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/drivers/jqm/JqmStreamCutting.h"
#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

// This description is put on each request of the second stream and compared again when its reply
// or error arrives, so queueing with a different text would make OnChildReceived and OnChildError
// pass the command over.
constexpr const char* kRequestSecondaryFrame = "Request Secondary Frame";
// Sizes both the device's receive buffer and the flow controller's receive limit, which keeps the
// two equal.
constexpr int32_t kSecondaryBufferBytes = 1200000;
constexpr int32_t kSecondaryReceiveBytes = 200000;
constexpr char kBoundary[] = "--myboundary";
// Leaves out the terminating zero that sizeof counts: 13 bytes in the array, 12 to search for in
// the data.
constexpr int32_t kBoundaryLength = sizeof(kBoundary) - 1;

// Turns each code into four bytes, highest first, as they stand in the stream: 0x000001B6 becomes
// 00 00 01 B6. The shifts make the result independent of the machine's byte order.
CMultiArray<CDataArray> Codes(std::initializer_list<uint32_t> codes) {
  CMultiArray<CDataArray> arrays;
  for (const uint32_t code : codes) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
                              static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    arrays.Add(CDataArray(bytes, 4));
  }
  return arrays;
}

// The carry-over followed by the chunk.
CDataArray Joined(const CDataArray& carryOver, const CDataArray& body) {
  CDataArray data = carryOver;
  data.Append(body);
  return data;
}

// A cut at or past the end gives an empty array, so a chunk that was used up completely leaves no
// carry-over. With 10 bytes, a cut at 7 keeps the bytes from 7 on and a cut at 10 keeps nothing.
CDataArray TailFrom(const CDataArray& data, int32_t at) {
  return at < data.GetLength() ? data.SubArray(at) : CDataArray();
}

// The region's End is exclusive. An empty or reversed region gives an empty string, which the JPEG
// routine takes as a picture without a position.
CStdStr TextOf(const CDataArray& data, const jqm_cutting::SRegion& region) {
  if (region.End <= region.Begin) return CStdStr();
  return CStdStr(data.ToString(region.Begin, region.End - region.Begin).c_str());
}

// Adds the detection result and stores the frame in the second stream's buffer; the index or -1.
int32_t StoreSecondaryFrame(CCamera& camera, SJqmSecondaryStream& stream, CDeviceFrame& parts, const CDateTime& time,
                            bool key) {
  if (!camera.AddDetectionResultPart(parts)) return -1;
  return stream.Frames.Store(parts, time, key);
}

}  // namespace

SJqmSecondaryStream::SJqmSecondaryStream(CFrameRingBuffer& frames)
    : Frames(frames), Mpeg4(std::make_unique<SDecodedFrame>()), H264(std::make_unique<SDecodedFrame>()) {}

// Defined here, where SDecodedFrame is a complete type, because destroying the unique_ptr members
// needs the full definition.
SJqmSecondaryStream::~SJqmSecondaryStream() = default;

// Store routines.

bool CCorvellJqmCamera::CraftStoreSecondaryJpeg(SJqmSecondaryStream& stream, const CDataArray& body,
                                                const SImageInfo& requestInfo) {
  // The frame type was fixed when the request was queued, while the caller picks the routine by
  // the codec at the time of the reply. After a codec change in between, the two disagree and the
  // reply is dropped without counting as an error.
  if (requestInfo.FrameType != 1) return true;
  if (!stream.Active.load()) {
    Log("OnChildReceived: Can't be in non-streaming mode when requesting JPEG frames", eLogError);
    return false;
  }
  // A picture is complete only once the boundary after it has arrived, so each one is cut between
  // two markers. With boundaries at 5000 and 12000 and bodies starting at 5080 and 12080, the
  // pictures lie in 0 to 5000 and 5080 to 12000, and the bytes from 12080 wait in the carry-over
  // for the next chunk.
  const CDataArray data = Joined(stream.CarryOver, body);
  const uint8_t* bytes = data.GetData();
  const int32_t length = data.GetLength();
  std::vector<jqm_cutting::SJpegMarker> markers;
  // Without a pair, a bare boundary serves as the only marker: found at 300, it puts the body
  // start at 312. With no boundary either, the routine fails before it touches the carry-over.
  if (!jqm_cutting::FindJpegPairs(bytes, length, markers)) {
    const int32_t at = jqm_cutting::FindBytes(bytes, 0, length, kBoundary, kBoundaryLength);
    if (at < 0) {
      Log("OnReceived: No streaming end markers present", eLogError);
      return false;
    }
    jqm_cutting::SJpegMarker marker;
    marker.Boundary = at;
    marker.BodyStart = at + kBoundaryLength;
    markers.push_back(marker);
  }
  // Set before the pictures are stored, so that a bad picture further down, which ends the routine
  // early, does not cost the start of the next one.
  stream.CarryOver = TailFrom(data, markers.back().BodyStart);
  // Each part's position is in its own header: the one before it in this chunk, or, for the
  // first, the last header of the chunk before.
  CStdStr camPos = stream.NextCamPos;
  // The old value must be taken into camPos first. Overwriting it earlier would give this chunk's
  // first picture the position that belongs to the first picture of the next chunk.
  stream.NextCamPos = TextOf(data, markers.back().CamPos);

  // One clock reading serves the whole chunk, so its pictures are all timed between the request
  // and the same end point.
  const CDateTime now = CDateTime::Now();
  const auto count = static_cast<int32_t>(markers.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t begin = i == 0 ? 0 : markers[i - 1].BodyStart;
    const int32_t end = markers[i].Boundary;
    if (i > 0) camPos = TextOf(data, markers[i - 1].CamPos);
    // The bytes before the first boundary of a new stream are no picture.
    if (i == 0 && !(length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8)) continue;
    const int32_t start = jqm_cutting::FindJpegStart(bytes, begin, end);
    if (start < 0) {
      Log("OnReceived: Invalid streaming JPEG image data received", eLogError);
      return false;
    }
    const CDataArray jpeg = data.SubArray(start, end - start);
    int width = 0;
    int height = 0;
    // The size stored with the frame comes from the picture itself, not from the request. When it
    // cannot be read, pictures already stored from this chunk stay in the buffer and the remaining
    // ones are dropped.
    if (!GetJpegDimensions(jpeg, width, height)) {
      Log("CCorvellJqmJpgCamera::OnReceived: GetJpegDimensions Error.", eLogError);
      return false;
    }
    SImageInfo info = requestInfo;
    info.Time = InterpolateTime(requestInfo.Time, now, i, count);
    info.Width = width;
    info.Height = height;
    info.DataLength = static_cast<uint32_t>(jpeg.GetLength());
    CDeviceFrame parts;
    parts.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
    parts.Add(CTaggedDataArray(eFramePartImageData, jpeg));
    if (!camPos.empty()) ParseCamPos(camPos, parts);
    // Each JPEG picture can be decoded alone, hence always a key frame.
    const int32_t index = StoreSecondaryFrame(*this, stream, parts, info.Time, true);
    if (index >= 0 && IsStoreLogged()) {
      CStdStr text;
      text.Format("OnReceived: Stored JPEG frame of %d bytes in ringbuffer, index %ld", jpeg.GetLength(),
                  static_cast<long>(index));
      Log(text.c_str(), eLogInfo);
    }
  }
  return true;
}

bool CCorvellJqmCamera::CraftStoreSecondaryMpeg4(SJqmSecondaryStream& stream, const CDataArray& body,
                                                 const SImageInfo& requestInfo) {
  if (requestInfo.FrameType != 3) return true;
  if (!stream.Active.load()) {
    Log("OnChildReceived: Can't be in non-streaming mode when requesting MPEG4 frames", eLogError);
    return false;
  }
  const CDataArray data = Joined(stream.CarryOver, body);
  // A negative Tail means there is no usable cut, and the routine leaves with the carry-over
  // unchanged. Otherwise the bytes from Tail on are kept for the next chunk.
  const SVideoChunk chunk = CutMpeg4Chunk(data, "OnChildReceived: ", true);
  if (chunk.Tail < 0) return false;
  stream.CarryOver = TailFrom(data, chunk.Tail);
  // The decoded-frame state belongs to the stream and there is one per codec, so it lives on from
  // chunk to chunk and MPEG-4 and H.264 do not share it.
  StoreSecondaryVideo(stream, chunk, requestInfo, *stream.Mpeg4,
                      "OnChildReceived: Stored %s-frame of %d bytes in ringbuffer, index %ld");
  // Frames that could be cut are stored even when the chunk was not whole; the result then still
  // reports the failure.
  return chunk.Whole;
}

bool CCorvellJqmCamera::CraftStoreSecondaryH264(SJqmSecondaryStream& stream, const CDataArray& body,
                                                const SImageInfo& requestInfo) {
  if (requestInfo.FrameType != 5) return true;
  if (!stream.Active.load()) {
    Log("CraftStoreSecondaryH264: Can't be in non-streaming mode when requesting H264 frames", eLogError);
    return false;
  }
  const CDataArray data = Joined(stream.CarryOver, body);
  // Cut from the chunk's first byte: a carried-over frame begins with a three-byte start code.
  const SVideoChunk chunk = CutH264Chunk(data, "CraftStoreSecondaryH264: No H264 frames present");
  if (chunk.Tail < 0) return false;
  stream.CarryOver = TailFrom(data, chunk.Tail);
  StoreSecondaryVideo(stream, chunk, requestInfo, *stream.H264,
                      "CraftStoreSecondaryH264: Stored %s-frame of %d bytes in ringbuffer, index %ld");
  return chunk.Whole;
}

// Shared by the MPEG-4 and H.264 routines, which differ only in how they cut the chunk. Each frame
// starts from a copy of the request's image info and gets its own time and frame type, so nothing
// set for one frame leaks into the next.
void CCorvellJqmCamera::StoreSecondaryVideo(SJqmSecondaryStream& stream, const SVideoChunk& chunk,
                                            const SImageInfo& requestInfo, SDecodedFrame& decoded,
                                            const char* storedFormat) {
  const CDateTime now = CDateTime::Now();
  for (size_t i = 0; i < chunk.Frames.size(); ++i) {
    const SVideoChunk::SFrame& frame = chunk.Frames[i];
    SImageInfo info = requestInfo;
    info.Time = InterpolateTime(requestInfo.Time, now, static_cast<int32_t>(i), chunk.Count);
    info.FrameType = frame.FrameType;
    // Types 4 and 7 are the frames that are not key frames. The log line below names 3 as I, 5 as
    // IDR and everything else as P.
    const bool key = frame.FrameType != 4 && frame.FrameType != 7;
    CDeviceFrame parts = MakeVideoFrameParts(frame.Bytes, info, frame.CamPos, decoded);
    const int32_t index = StoreSecondaryFrame(*this, stream, parts, info.Time, key);
    if (index >= 0 && IsStoreLogged()) {
      const char* kind = frame.FrameType == 3 ? "I" : frame.FrameType == 5 ? "IDR" : "P";
      CStdStr text;
      text.Format(storedFormat, kind, frame.Bytes.GetLength(), static_cast<long>(index));
      Log(text.c_str(), eLogInfo);
    }
  }
}

// The second stream's device.

void CCorvellJqmCamera::SetUpSecondaryTransport(CJqmSecondaryStreamDevice& device, const SJqmSecondaryStream& stream,
                                                int32_t kind, bool newRequest) {
  if (IsDeviceThread()) return;
  // Read once, because another thread may change the flag meanwhile; port, flow controller and
  // packetiser must all be set for the same state.
  const bool active = stream.Active.load();
  device.SetReceiveBufferSize(kSecondaryBufferBytes);
  auto* port = dynamic_cast<CTcpIpPort*>(device.GetPort());
  // The cast alone is not enough: a port of this class can still report another type, and its
  // connection settings are then left alone.
  if (port != nullptr && port->GetType() != ePortTypeTcpIp) port = nullptr;
  if (port != nullptr) {
    // A running stream keeps its connection across commands, since the requests that read on have
    // to find the same socket. Without a stream, each command gets a connection of its own.
    port->SetConnectionPerCommand(!active);
    port->SetDefaultReceiveSize(kSecondaryReceiveBytes);
  }
  if (auto* flowController = dynamic_cast<CHttpFlowController*>(device.GetFlowController())) {
    flowController->SetStream(active);
    flowController->SetMaxReceiveSize(kSecondaryBufferBytes);
    // Only the video codecs use this framing, and only while streaming; JPEG parts are found by
    // their boundary and header text instead.
    flowController->SetNoLengthFraming(kind != 0 && active);
    CMultiArray<CDataArray> boundaries;
    CMultiArray<CDataArray> terminators;
    if (active && kind == 0) {
      boundaries.Add(CDataArray("--myboundary\r\nContent-Type: image/jpeg\r\n"));
      terminators.Add(CDataArray("\r\n\r\n"));
    } else if (active && kind == 1) {
      boundaries = Codes({0x000001B6});
      terminators = Codes({0x000001B2, 0x000001B0, 0x000001B6});
    } else if (active && kind == 4) {
      boundaries = Codes({0x00000125, 0x00000121});
      terminators = Codes({0x00000127, 0x00000106});
    }
    // Set in every case, also with empty lists, so that the codes of an earlier codec or of a
    // stream that has ended do not stay in force.
    flowController->SetBoundaries(boundaries);
    flowController->SetTerminators(terminators);
  }
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(device.GetPacketiser())) {
    packetiser->SetStream(active);
    CTcpIpPort* own = GetTcpIpPort();
    const bool proxy = port != nullptr && own != nullptr && port->GetUseProxy();
    // A proxy needs the full address of the camera in the request line, while a direct connection
    // takes the bare path.
    packetiser->SetUrlPrefix(proxy ? ("http://" + own->GetServerNameAndPort()).c_str() : "");
    // For JPEG, replies are joined during the whole stream. For video, the request that opens the
    // stream is excepted and joining starts with the ones that read on.
    packetiser->SetJoinReplies(kind == 0 ? active : active && !newRequest);
  }
}

// An empty path means reading on in the open stream, a filled one a new request. The Active flag
// must have its new value before this call, because the transport is set up from it here.
void CCorvellJqmCamera::QueueSecondaryGet(CJqmSecondaryStreamDevice& device, const SJqmSecondaryStream& stream,
                                          int32_t kind, const CStdStr& path, const char* description,
                                          const CDataArray& info) {
  SetUpSecondaryTransport(device, stream, kind, !path.empty());
  auto* port = dynamic_cast<CTcpIpPort*>(device.GetPort());
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(device.GetPacketiser());
  CTcpIpPort* own = GetTcpIpPort();
  if (own == nullptr || port == nullptr || port->GetType() != ePortTypeTcpIp || packetiser == nullptr) return;
  FollowCameraConnection(*port);
  // Set again because following the camera's connection may just have changed the proxy use, and
  // because the transport setup does nothing on the camera's own thread.
  packetiser->SetUrlPrefix(port->GetUseProxy() ? ("http://" + own->GetServerNameAndPort()).c_str() : "");
  CCommandBlock command;
  if (!BuildGetCommand(path.c_str(), description, info, command)) return;
  device.QueueCommand(command, false);
}

bool CCorvellJqmCamera::FollowCameraConnection(CTcpIpPort& port) {
  CTcpIpPort* own = GetTcpIpPort();
  return own != nullptr && jqm_channel::FollowConnection(port, *own);
}

// Returns 1 for the second stream's buffer and 0 for the live one. With live codec 0 and schedule
// codec 2, trigger 2 gives 1; a trigger not listed here gives 0 whatever the codecs are.
int32_t CCorvellJqmCamera::GetSecondaryRingBufferIndex(int32_t trigger) {
  const int32_t live = m_VideoCodec.GetValue();
  switch (trigger) {
    case 2:
      return m_ScheduleVideoCodec.GetValue() != live ? 1 : 0;
    case 4:
    case 16:
      return m_AlarmVideoCodec.GetValue() != live ? 1 : 0;
    default:
      return 0;
  }
}

// The multi-codec cameras' second stream.

int32_t CCorvellJqmMultiCodecPlatformCamera::SecondaryKind() { return GetSecondaryCodecKind(m_VideoCodec.GetValue()); }

void CCorvellJqmMultiCodecPlatformCamera::SetUpSecondaryStream(bool newRequest, bool checkMode) {
  // The device's own thread cannot open or close it; its camera does that.
  if (checkMode && !m_SecondaryDevice.IsDeviceThread()) {
    const int32_t mode = m_DefaultVideoCodec.GetValue();
    if (mode == 2 || mode == 3) {
      // Opened only when not running, so the mode check can be repeated without disturbing a
      // stream in progress.
      if (!m_SecondaryDevice.IsRunning()) m_SecondaryDevice.Open();
    } else {
      if (m_SecondaryDevice.IsRunning()) m_SecondaryDevice.Close(true, false);
      m_Secondary->Active.store(false);
    }
  }
  SetUpSecondaryTransport(m_SecondaryDevice, *m_Secondary, SecondaryKind(), newRequest);
}

void CCorvellJqmMultiCodecPlatformCamera::QueueHttpGet(CDevice* device, const CStdStr& path, const char* description,
                                                       const CDataArray& info) {
  if (device != &m_SecondaryDevice) return;
  QueueSecondaryGet(m_SecondaryDevice, *m_Secondary, SecondaryKind(), path, description, info);
}

bool CCorvellJqmMultiCodecPlatformCamera::OnChildIdleCommand(CDevice* child, os::CEvent* /*stopEvent*/) {
  if (child != &m_SecondaryDevice) return false;
  auto* port = dynamic_cast<CTcpIpPort*>(m_SecondaryDevice.GetPort());
  if (port == nullptr || port->GetType() != ePortTypeTcpIp) return false;
  const int32_t kind = SecondaryKind();
  // An open stream ends when the camera asked so, when the live codec changed its codec, or
  // when the camera's connection moved; the request below then starts a new one.
  const bool moved = FollowCameraConnection(*port);
  // The stop flag is tested first so that it is always consumed. Behind the codec comparison it
  // could be skipped and would end the following stream instead.
  if (m_SecondaryStop.exchange(false) || (m_Secondary->Active.load() && kind != m_SecondaryStreamKind)) {
    if (port->IsSocketOpen()) port->ShutdownAndCloseSocket(true);
    m_Secondary->Active.store(false);
  }
  // The frame types 1, 3 and 5 stand for the codec kinds 0, 1 and 4; the store routines check them
  // against the reply they are given.
  SImageInfo info = MakeRequestInfo(kind == 0 ? 1 : kind == 1 ? 3 : 5, 0, 0);
  info.ImageSetting1 = m_ImageQualitySecondary.GetValue();
  if (!moved && m_Secondary->Active.load() && port->IsConnected()) {
    QueueHttpGet(child, CStdStr(), kRequestSecondaryFrame, info.ToDataArray());
  } else {
    // Must come before QueueHttpGet, which reads the flag to set up the connection and the
    // framing; otherwise the reply would be received with the settings for single requests.
    m_Secondary->Active.store(true);
    m_SecondaryStreamKind = kind;
    const CStdStr path = kind == 0 ? m_ImagePath : kind == 1 ? CStdStr("/mpeg4") : CStdStr("/h264");
    QueueHttpGet(child, path, kRequestSecondaryFrame, info.ToDataArray());
  }
  return false;
}

void CCorvellJqmMultiCodecPlatformCamera::OnChildSend(CDevice* child, const CCommandBlock& command) {
  // The pan/tilt head is a child too, on a thread of its own.
  if (child != &m_SecondaryDevice || command.Address.IsEmpty()) return;
  // Only a command with an address starts afresh. Bytes left from the former stream would
  // otherwise be joined in front of the new stream's first chunk, and its first picture could get
  // an old position.
  m_Secondary->CarryOver.Release();
  m_Secondary->NextCamPos.clear();
}

bool CCorvellJqmMultiCodecPlatformCamera::OnChildReceived(CDevice* child, const CCommandBlock& reply,
                                                          const CCommandBlock& command) {
  if (child != &m_SecondaryDevice || command.GetDescription() != kRequestSecondaryFrame) return true;
  SImageInfo info;
  // The image info travels with the command, so the frame type, time and quality are those of the
  // request and not of the moment the reply arrives.
  if (!info.Read(command.Info)) {
    Log("OnChildReceived: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  switch (SecondaryKind()) {
    case 0:
      return CraftStoreSecondaryJpeg(*m_Secondary, reply.Data, info);
    case 1:
      return CraftStoreSecondaryMpeg4(*m_Secondary, reply.Data, info);
    default:
      return CraftStoreSecondaryH264(*m_Secondary, reply.Data, info);
  }
}

void CCorvellJqmMultiCodecPlatformCamera::OnChildError(CDevice* child, const CCommandBlock& command, int32_t /*kind*/) {
  if (child != &m_SecondaryDevice || command.GetDescription() != kRequestSecondaryFrame) return;
  auto* port = dynamic_cast<CTcpIpPort*>(m_SecondaryDevice.GetPort());
  // With no stream active there is nothing to end, so a further error after the shutdown below
  // neither logs nor closes again.
  if (port == nullptr || port->GetType() != ePortTypeTcpIp || !m_Secondary->Active.load()) return;
  Log("Secondary stream was shutdown, and the socket was closed.", eLogError);
  port->ShutdownAndCloseSocket(true);
  m_Secondary->Active.store(false);
  // Runs after the flag is cleared, so the transport goes back to the settings without a stream.
  // On the device's own thread the mode check inside is skipped.
  SetUpSecondaryStream(true, true);
}
