/*
 * Plays a recording of a remote server as if it were a camera: the parts of the picture stream
 * become frames, while play, step and cue commands travel over the connection of an embedded
 * controller. Both sides share m_Playback, which supplies the handle for the commands and the
 * texts for the stream path, and which is updated from each picture part. A command that could be
 * sent changes the playback state first; the server's answer comes back later through the
 * controller and confirms or rejects the speed.
 */
#include "core/remote/RemoteFileCamera.h"

#include <initializer_list>

#include "core/camera/HttpTransport.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemotePictureParts.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

// Used for the log line only, where "frame" follows directly: 7 reads "H.264 P-frame" and 1 reads
// "JPEG frame". The endings in a hyphen or a space are therefore needed.
const char* FrameKindText(int32_t type) {
  switch (type) {
    case 1:
      return "JPEG ";
    case 3:
      return "MPEG4 I-";
    case 4:
      return "MPEG4 P-";
    case 5:
      return "H.264 IDR-";
    case 6:
      return "H.264 I-";
    case 7:
      return "H.264 P-";
    default:
      return "Other ";
  }
}

}  // namespace

CRemoteFileCameraController::CRemoteFileCameraController(bool quiet)
    : CRemoteFileController(quiet, "Remote File Camera Controller", eDeviceCategoryCamera) {}

void CRemoteFileCameraController::OnControlAnswered(bool accepted) {
  // The parent is the camera that embeds this controller, set in its constructor. With no parent,
  // or one of another class, the cast gives null and the answer is dropped.
  if (auto* camera = dynamic_cast<CRemoteFileCamera*>(GetParent())) camera->ConfirmPlaybackCommand(accepted);
}

CRemoteFileCamera::CRemoteFileCamera(bool quiet)
    : TRemoteFileDevice(quiet, 0, "OnReceived: Empty image data received"),
      m_Controller(quiet),
      m_Pictures(*this, m_FreezeDuringPtzMovement, m_PositionLock, m_LastCameraPosition) {
  m_Type.InitValue(eDeviceTypeRemoteFileCamera);
  SetName("Remote File Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  m_StreamMode.InitValue(true);
  SetSequentialReading(true);
  AddProperty(&m_Interval, true, false, false, false);
  AddProperty(&m_MountAngle, false, true, true, true);
  AddProperty(&m_StreamMode, true, true, true, true);
  AddProperty(&m_FreezeDuringPtzMovement, false, false, true, true);

  m_Controller.SetParent(this);
  // The controller's log name follows its new parent.
  m_Controller.SetName(m_Controller.GetName().c_str());
  AddChildDevice(&m_Controller);
}

CRemoteFileCamera::~CRemoteFileCamera() {
  // Done while the member still exists: the controller is destroyed before the base class, whose
  // child list must not keep a pointer to it.
  m_Controller.Close(true, false);
  RemoveChildDevice(&m_Controller);
}

void CRemoteFileCamera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  ConfigureRemoteMediaTransport(m_Port, m_Packetiser, m_FlowController, 1024, 8, 2000000);
  UnregisterLogCallers(true, true);
  // The commands go to the same server over a connection of their own.
  static_cast<CDevice&>(m_Controller).Create(nullptr, nullptr, nullptr);
}

bool CRemoteFileCamera::GetMaskWithoutPosition() { return m_Pictures.GetMaskWithoutPosition(); }
int32_t CRemoteFileCamera::GetFlipAngle() { return m_Pictures.GetFlipAngle(); }

// Playback commands.

bool CRemoteFileCamera::SendPlaybackCommand(const SPlaybackCommand& command) {
  // The handle ties the command to the current playback. The callers change the local state only
  // if this returns true.
  return m_Controller.SendPlaybackCommand(m_Playback.GetHandle(), command, true);
}

void CRemoteFileCamera::Play(const CTimeInterval* speed) {
  // The speed is still open at this point: ConfirmPlaybackCommand passes on the server's verdict
  // when the answer arrives. A null speed is handed on as null.
  if (SendPlaybackCommand(MakePlayCommand(speed))) m_Playback.ChangeSpeed(speed, false, true);
}

// Changes no local playback state, so the result is not needed.
void CRemoteFileCamera::Step(int32_t frames) { SendPlaybackCommand(MakeStepCommand(frames)); }

void CRemoteFileCamera::CueToBegin(const CTimeInterval* speed, bool clearBuffer) {
  // Kept in a local because CueToTime takes a pointer, which has to stay valid during the call.
  const CDateTime start = GetStartTime();
  CueToTime(&start, speed, clearBuffer);
}

void CRemoteFileCamera::CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool /*clearBuffer*/) {
  // A null cue time becomes a default CDateTime. The speed follows only if the command could be
  // sent.
  if (SendPlaybackCommand(MakeCueToTimeCommand(cueTime != nullptr ? *cueTime : CDateTime(), speed)))
    m_Playback.ChangeSpeed(speed, true, true);
}

void CRemoteFileCamera::CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool /*clearBuffer*/) {
  if (SendPlaybackCommand(MakeCueBeforeCurrentCommand(seconds, speed))) m_Playback.ChangeSpeed(speed, true, true);
}

void CRemoteFileCamera::SetTimelapse(bool on) {
  if (SendPlaybackCommand(MakeTimelapseCommand(on))) m_Playback.SetTimelapse(on);
}

void CRemoteFileCamera::ConfirmPlaybackCommand(bool ok) { m_Playback.ConfirmSpeed(ok); }

// The stream.

CStdStr CRemoteFileCamera::MakeStreamPath(int32_t /*timeout*/, int32_t heartbeat) {
  const bool streamMode = m_StreamMode.GetValue();
  CStdStr intervalText;
  if (streamMode) intervalText.Format("&interval=%d", m_Interval.GetValue());
  CStdStr autostepText;
  CStdStr timeText;
  SObvCoreDeviceId recording;
  // One call gives recording, step and time, so the three come from the same state. Both texts go
  // into the path unchanged and have to bring their own "&" and parameter name.
  m_Playback.GetStreamTexts(recording, autostepText, timeText);
  CStdStr path;
  // With stream mode on and an interval of 200 the path has motion=1 and "&interval=200"; with it
  // off, motion=0 and no interval. The timeout is the playback's constant, not the caller's
  // argument.
  path.Format("/recording/image?id=%ld&motion=%d%s%s&timeout=%d&heartbeat=%d&raw=1%s",
              static_cast<long>(recording.RemoteId), streamMode ? 1 : 0, autostepText.c_str(), intervalText.c_str(),
              CRemotePlayback::kStreamTimeout, heartbeat, timeText.c_str());
  return path;
}

bool CRemoteFileCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  property->RemoveRequest();
  // Only these two properties enter the request path. Mount angle and freezing are applied here to
  // pictures that have arrived, so they need no new stream.
  if (property == &m_StreamMode || property == &m_Interval) OnDeviceNotUsed();
  return false;
}

bool CRemoteFileCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command,
                                       CDateTime& time, bool& key) {
  if (reply.Data.IsEmpty() || command.GetDescription() != kRequestFrame) return false;
  const CDataArray& body = reply.Data;
  RecordFrameStatistics(body.GetLength());
  const CRemotePartHeader header(reply, true);
  SRemotePicturePart part;
  // The image info sent along with the request is the starting point, completed from the part
  // below. The length is tested first, so Read is not given a block that is too short.
  if (command.Info.GetLength() < SImageInfo::kSize || !part.Info.Read(command.Info)) {
    Log("CraftStoreData: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  // Unlike with the live camera, the local clock does not stand in for a missing time, as it would
  // say nothing about a recording.
  CDateTime frameTime;
  header.GetTime("Time-Stamp", frameTime);
  // Readers take a stored frame's time from its image info.
  part.Info.Time = frameTime;
  const bool readable = ReadRemotePicturePart(header, body, m_MountAngle.GetValue(), true, part);
  int32_t indexNumber = -1;
  const bool indexed = header.GetIndexNumber(indexNumber);

  // Has to stay ahead of the returns below: the playback state then also follows parts whose
  // picture is unknown or unreadable.
  m_Playback.ReadPart(header, "MovieCueStatus", frameTime, true);
  // Only a picture the core can show is handed out (an "image/png" is none).
  if (!part.KnownType) return false;
  if (!readable) {
    Log("CRemoteFileCamera::CraftStoreData: GetJpegDimensions Error.", eLogError);
    return false;
  }

  const SImageInfo& info = part.Info;
  m_Pictures.Store(part, frame);
  if (!part.Motion.empty()) {
    std::vector<SDetectedObject> boxes;
    int32_t color = 0;
    if (ParseColorTriple(part.Motion.c_str(), boxes, color))
      frame.Add(CTaggedDataArray(eFramePartDetectionBoxes, BuildDetectionResultPart(boxes, color)));
  }

  time = frameTime;
  key = info.FrameType != 4 && info.FrameType != 7;
  const uint32_t status = m_ErrorStatus.GetValue();
  if (header.WithErrorStatus(status) != status) m_ErrorStatus.SetValue(header.WithErrorStatus(status));

  // A part without a number of its own is stored, the last number kept.
  if (indexed) {
    // Only a repeat is dropped. After 10, both 25 and 3 are stored whatever the frame type, since
    // playback can jump either way.
    if (indexNumber == m_LastIndexNumber) return false;
    m_LastIndexNumber = indexNumber;
  }
  // The text is put together only if somebody will read it, which spares the formatting for each
  // frame.
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this)) {
    CStdStr text;
    // The frame enters the ring buffer only after this method returns true, hence the newest index
    // plus one. The number in brackets is the server's, or -1 if the part had none.
    text.Format("CraftStoreData: Stored %sframe with index %ld (%ld) of size %d bytes, timestamp %s",
                FrameKindText(info.FrameType), static_cast<long>(m_RingBuffer->GetNewestIndex() + 1),
                static_cast<long>(indexNumber), body.GetLength(), frameTime.Format("%h:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogInfo);
  }
  return true;
}

