#pragma once
// The common driver of the maker's network cameras that take HTTP CGI commands under
// "/command/": it owns the camera's HTTP channel and its pan/tilt head, reads the camera's
// settings through "/command/inquiry.cgi" after every change, sends changed image settings,
// switches the alarm image memory and forwards pan/tilt operations to the head. Frames are
// requested and cut by the codec classes built over it; they queue their requests with
// SendGetCommand and hand every reply that is not a frame to OnReceived.
//
// CCamera is a virtual base, so that the codec and metadata classes share one driver: the
// most derived class constructs CCamera itself (CCamera(quiet) in its initialiser list).
// The device's log-router key is its CDevice part (static_cast<CDevice*>(this)), which is not
// at the address of the classes built over it.
//
// Threads: the client thread runs the framework's cycle (send, receive, error, property
// requests, inquiries, thread start, reset) and is the only one that sets up the transport.
// Setters, forced commands, TriggerAlarm, RefreshCameraInfo and the pan/tilt forwarders come
// from other threads through the command queue and the properties; the flags both sides
// read are atomics, the kept reply texts are under the device's state lock.
//
// Names of the camera and device members this driver uses, as the maker's design calls them:
//   receive-buffer reserve         CDevice::SetReceiveBufferSize
//   carry-over buffer              CDevice::m_ReceiveRemainder
//   per-request connection         CWinsockPort::SetConnectionPerCommand
//   receive block size             CWinsockPort::SetDefaultReceiveSize
//   receive margin                 CWinsockPort::SetReceiveHeadroom
//   start-code flag                CHttpFlowController::SetNoLengthFraming
//   header terminators             CHttpFlowController::SetTerminators
//   frame-size mode                CHttpFlowController::SetUseFrameSize
//   raw-stream flag                CHttpPacketiser::SetJoinReplies
//   time-command prefix            CCamera::m_ClockCommand
//   alarm image-memory keys        CCamera::m_AlarmSwitchKey1, m_AlarmSwitchKey2
//   alarm-buffer times             CCamera::m_AlarmMark1, m_AlarmMark2 (sent second first)
//   association states             CCamera::m_ImageMemoryAssociations (camera lock)
//   continuous-PTZ flag, interval  CCamera::m_ContinuousMove, m_ContinuousMoveInterval
//   masking flag                   CCamera::GetMaskWithoutPosition
//   TV-standard check              CCamera::RefreshSettings
//   camera-tour record             CCamera::CopyCameraTourInfo
//   pan/tilt object                ICorvellPanTiltHead (core/camera/CorvellPanTiltHead.h)
//   codec key helpers              IsCodecGroupKey, GetCodecGroupIndex, FindCodecParameterKey
//                                  (core/managers/GenericLimitation.h, the limitation reader's)

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/drivers/jqm/CorvellHttpCamera.h"
#include "core/drivers/jqm/JqmPictureClock.h"
#include "core/managers/CorvellJqmCommands.h"
#include "core/runtime/CheckedMutex.h"

class CJqmSecondaryStreamDevice;
class CTcpIpPort;
struct SDecodedFrame;
struct SJqmSecondaryStream;

class CCorvellJqmCamera : public CCorvellHttpCamera, public ICorvellJqmCommands {
 public:
  // The head of the kind comes from its registered maker (none for other kinds, or when no
  // maker is registered); without a head the pan/tilt settings are unsupported.
  CCorvellJqmCamera(bool quiet, int32_t panTiltKind);

  // Device overrides.

  // Wakes a RefreshCameraInfo waiting for a reply that will not come now, then closes.
  void Close(bool closeChildren, bool graceful) override;
  // The kept inquiry replies, one child element per key with a value.
  void XmlExportQueryParameters(CStructuredElement& element) override;
  void OnThreadStart() override;
  // Image settings, pan/tilt settings, credentials, stream settings and the flip; true when
  // a command was queued.
  bool SendPropertyRequest(int32_t index) override;
  // The index of "Mount Angle" queues the inquiries of every group; always true.
  bool SendInquiry(int32_t index) override;
  // A forced command goes out on a fresh connection; a refresh queued on another thread has
  // the transport set up here; a setting changed again while its command waited stays
  // pending, to be sent after it.
  void OnSend(const CCommandBlock& command) override;
  // Reads the inquiry replies; false only when the device rejects the reply.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  // A 401 marks the credentials as refused; any other failure resets the connection.
  void OnError(const CCommandBlock& command, int32_t kind) override;
  // Closes the connection, marks the settings for resending and asks for the inquiries.
  void OnDeviceNotUsed() override;

  // Camera overrides.

  void SetFlipState(bool flipped) override;
  bool GetFlipState() override;
  // Forwarded to the head when it exists and the model can; see the .cpp for the guards.
  void ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) override;
  void ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) override;
  void ContinuousFocus(int32_t speed, int32_t flag) override;
  void ContinuousBright(int32_t speed, int32_t flag) override;
  void SetCameraTours() override;
  // Asks the camera group again and waits for the reply, up to 30 s; false at once when
  // the camera group is empty or the device is not running, and as soon as it closes.
  bool RefreshCameraInfo() override;
  // "/command/camera.cgi?Eflip=on" or "=off" for "Eflip Mode"; the flip follows it.
  void SetEflip(CStdStr& command) override;

  // What the camera manager asks (ICorvellJqmCommands).

  void SendGetCommandForced(const char* path, const char* description) override;
  // Switches the alarm image-memory associations of the mask's bits (0x01/0x02 the first
  // key off/on, 0x04/0x08 the second, 0x10/0x20 "ImAlmSensor2") and, when one goes on, the
  // alarm buffer. False after a 401 or without any of the six bits; nothing is queued then.
  bool TriggerAlarm(uint16_t bits) override;
  // 0 the time-command prefix, 1 and 2 the alarm image-memory keys.
  CStdStr GetKeyText(int32_t index) override;

  // The channel.

  // Queues a GET of the path at the back (an empty path only reads on in an open stream),
  // with the Host line and, unless both credentials are empty, Basic authorisation. Nothing
  // without a TCP/IP port.
  void SendGetCommand(const char* path, const char* description, const CDataArray& info);
  // The same block, ahead of the queue, on a fresh connection; opens the device for it and
  // lets it close again afterwards when nothing else uses it.
  void SendGetCommandForced(const char* path, const char* description, const CDataArray& info);

  // Turns the "CamPos: " header of a frame into the position record (tag 5) of its parts.
  void ParseCamPos(const CStdStr& header, CDeviceFrame& parts);

 protected:
  bool IsCeilingMounted() const { return m_CeilingMount.load(); }
  uint16_t GetFirmwareVersionNumber() const { return m_FirmwareVersionNumber.load(); }
  bool IsInquiryPending() const { return m_InquiryPending.load(); }
  bool IsAuthenticationFailed() const { return m_AuthenticationFailed.load(); }
  // The time of frame index of count within a piece that began at begin and was handled at now.
  static CDateTime InterpolateTime(const CDateTime& begin, const CDateTime& now, int32_t index, int32_t count);
  // The GET block of SendGetCommand, to the camera's server; false without a TCP/IP port.
  bool BuildGetCommand(const char* path, const char* description, const CDataArray& info, CCommandBlock& command);

  // The codec sides' OnSend: the common driver's, then an open stream is closed before any
  // other command, and a request that goes out empties the carry-over.
  void SendWithinStream(const CCommandBlock& command);
  // The start-code framing of the MPEG-4 and H.264 streams: a piece is handed on once a
  // boundary code is followed by a terminator code; the reply header is parsed only for the
  // request that opens the stream.
  void SetUpStartCodeStream(bool withPath, std::initializer_list<uint32_t> boundaries,
                            std::initializer_list<uint32_t> terminators);
  // The width of a stream resolution type code: 1-6 160, 10-15 640, 16 384, any other 320.
  static int32_t StreamWidthOfType(int32_t type);

  // "Default Resolution" (or, alternate, "Resolution") becomes the width of the type code.
  void SetStreamResolutionByType(int32_t type, bool alternate);
  // The common part of a codec side's frame reply: a reply to another command goes to the
  // common driver (result in handled); otherwise the request's info record, which must be of
  // the type and, for a stream codec (codecName), ask while streaming. False: refused, and
  // handled is set.
  bool ReadFrameRequest(const CCommandBlock& reply, const CCommandBlock& command, uint8_t type,
                        const char* codecName, SImageInfo& info, bool& handled);
  // Stores one cut video frame: its size from the decode record (the request's stays when
  // it does not decode), its position when it carried one. kind names it in the trace.
  void StoreVideoFrame(const CDataArray& bytes, SImageInfo info, const CStdStr& camPos, SDecodedFrame& decoded,
                       const char* kind);
  // The parts of a cut video frame; its size comes from the decode record (the info's stays
  // when it does not decode), its length is the bytes'.
  CDeviceFrame MakeVideoFrameParts(const CDataArray& bytes, SImageInfo& info, const CStdStr& camPos,
                                   SDecodedFrame& decoded);
  // Whether stored-frame messages go out (level Info for this camera).
  bool IsStoreLogged();

  // A video chunk cut into frames: each frame's bytes (without its user data), type and
  // position text. Tail: where the unfinished rest begins, -1 when the chunk was refused
  // whole; Whole: no frame was refused (the frames before a refused one are listed).
  struct SVideoChunk {
    struct SFrame {
      CDataArray Bytes;
      uint8_t FrameType = 0;
      CStdStr CamPos;
    };
    std::vector<SFrame> Frames;
    // The frames cut, the refused one and those after it too.
    int32_t Count = 0;
    int32_t Tail = -1;
    bool Whole = false;
  };
  // An MPEG-4 chunk; the messages begin with the prefix. Resynchronising, bytes up to the
  // next sequence start are skipped.
  SVideoChunk CutMpeg4Chunk(const CDataArray& data, const char* prefix, bool resynchronise);
  // An H.264 chunk; noFrames is the message when no frame is complete.
  SVideoChunk CutH264Chunk(const CDataArray& data, const char* noFrames);
  // Stores a cut chunk's frames in the second stream's buffer; storedFormat takes the kind
  // ("I", "P", "IDR"), the length and the index.
  void StoreSecondaryVideo(SJqmSecondaryStream& stream, const SVideoChunk& chunk, const SImageInfo& requestInfo,
                           SDecodedFrame& decoded, const char* storedFormat);

  // The second stream's store routines over its state, on the thread that reads the second
  // stream: the carry-over and this chunk are cut into frames of the routine's codec, which go
  // to the state's ring buffer. True when the chunk was used or is not the routine's.
  bool CraftStoreSecondaryJpeg(SJqmSecondaryStream& stream, const CDataArray& body, const SImageInfo& requestInfo);
  bool CraftStoreSecondaryMpeg4(SJqmSecondaryStream& stream, const CDataArray& body, const SImageInfo& requestInfo);
  bool CraftStoreSecondaryH264(SJqmSecondaryStream& stream, const CDataArray& body, const SImageInfo& requestInfo);

  // The second stream's device and routing, for the cameras that read a second stream of
  // another codec over a child device. The device's transport set up for its next request:
  // a new one, or one that reads on in the stream while it is active; the kind (0 JPEG, 1
  // MPEG-4, 4 H.264) frames an active stream. Nothing on the camera's own thread: the
  // transport is the device's thread's.
  void SetUpSecondaryTransport(CJqmSecondaryStreamDevice& device, const SJqmSecondaryStream& stream, int32_t kind,
                               bool newRequest);
  // Sets the transport up and queues a GET of the path (empty: read on) on the device, whose
  // connection follows the camera's.
  void QueueSecondaryGet(CJqmSecondaryStreamDevice& device, const SJqmSecondaryStream& stream, int32_t kind,
                         const CStdStr& path, const char* description, const CDataArray& info);
  // Takes the camera's connection settings into the port; true when they differed (its
  // connection is then closed).
  bool FollowCameraConnection(CTcpIpPort& port);
  // Schedule recorders read the second stream's buffer (1) when the schedule codec is not the
  // live one, alarm and event recorders when the alarm codec is not; others the live one (0).
  int32_t GetSecondaryRingBufferIndex(int32_t trigger);

  // The image settings a codec side sends, with their CGI keys.
  enum class EImageCodec { Jpeg, Mpeg4, H264 };
  struct SImageSettingKeys {
    EImageCodec Codec;
    const char* FrameRate;  // null: "Interval" is not the codec's
    const char* ImageSize;
    const char* Quality;
  };
  // "Interval", "Resolution", "Image Quality" and "Color Level" in one setting command; false
  // after a 401 or with nothing to send. The JPEG quality is a level of the quality scale; the
  // MPEG-4 bit rate the quality's share of 2048 kbit/s raised to the next "Mpeg4 BitRate
  // List" item (64..2048); the H.264 one 32 kbit/s plus the quality's share of 1504 (32..1536).
  bool SendImageSettings(IProperty& property, const SImageSettingKeys& keys);

  // The CGI under "/command/" that takes image settings.
  CStdStr m_CgiName = "jpeg.cgi";
  // Inquiry groups; an empty group is not inquired.
  CStdStr m_SystemGroup = "sysinfo";
  CStdStr m_CameraGroup = "camera";
  CStdStr m_TvStandardGroup = "tvstandard";
  CStdStr m_NetworkGroup = "network";
  CStdStr m_TemporarySuffix = "TempCamera=On";
  int32_t m_PanTiltKind;
  // Alarm-buffer codec: -1 not set, 0 JPEG, any other MPEG-4 (set by the models).
  int32_t m_AlarmBufferCodec = -1;
  // How long RefreshCameraInfo waits for its reply.
  int32_t m_RefreshCameraInfoMs = 30000;

  std::atomic<bool> m_CeilingMount{false};
  std::atomic<bool> m_InquiryPending{true};
  std::atomic<bool> m_AuthenticationFailed{false};
  std::atomic<uint16_t> m_FirmwareVersionNumber{0};
  // The times of the live stream's pictures (client thread); a new request restarts it.
  CJqmPictureClock m_PictureClock;

 private:
  // The reply parsers, on the client thread.
  void OnSystemInquiry(const CStdStr& text);
  void OnCameraInquiry(const CStdStr& text);
  void OnTvStandardInquiry(const CStdStr& text);
  void OnNetworkInquiry(const CStdStr& text);
  void OnRefreshCameraInfo(const CStdStr& text);
  // The flip as the camera reports or is told it; the head follows a change.
  void ChangeFlip(bool flipped);
  // "&VideoStd=pal&" or "&VideoStd=ntsc&" sets "TV Standard".
  void ReadVideoStandard(const CStdStr& text);
  // The image settings (Resolution and Color Level in one command); false after a 401.
  bool SendImageSettings(IProperty& offered);
  // Queues a setting command: ends a stream, sends, and asks for the inquiries again.
  bool SendSetting(const CStdStr& path, const IProperty& property);
  // Direction corrected for the mounting.
  int32_t CorrectDirection(int32_t direction);

  // The last inquiry replies (state lock).
  CStdStr m_SystemReply;
  CStdStr m_CameraReply;
  CStdStr m_TvStandardReply;
  // Set by a parsed "Refresh CameraInfo" reply; the count of closes wakes a waiter.
  CCheckedMutex m_CameraInfoMutex{"CCorvellJqmCamera::m_CameraInfoMutex"};
  std::condition_variable_any m_CameraInfoSignal;
  bool m_CameraInfo = false;
  uint32_t m_Closes = 0;
};
