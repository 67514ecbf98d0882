#include "core/recordings/LocalFileCamera.h"

#include <algorithm>

#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/ports/FilePort.h"
#include "core/media/DecodedFrame.h"
#include "core/recordings/FileCameraFlowController.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr int32_t kLocalFileCameraType = 34;

const char* FrameTypeText(uint8_t type) {
  switch (type) {
    case 1: return "JPEG ";
    case 3: return "MPEG4 I-";
    case 4: return "MPEG4 P-";
    case 5: return "H.264 IDR-";
    case 6: return "H.264 I-";
    case 7: return "H.264 P-";
    default: return "Other ";
  }
}

}  // namespace

CLocalFileCamera::CLocalFileCamera(bool quiet)
    : CFileCamera(quiet),
      m_Playback(MovieRecordingMedia(), *this, *m_RingBuffer,
                 [this](const CDataArray& block) { return ApplyMaskingBlock(block); }) {
  m_Type.InitValue(kLocalFileCameraType);
  m_Name.InitValue("Local File Camera");
  SetReceiveBufferSize(1024);
  SetIdleWait(300);
  // The window is counted in frames around the playback point: no age or byte limit drops
  // frames from it, however large the pictures.
  m_RingBuffer->SetMaxAge(CTimeInterval());
  m_RingBuffer->SetMaxBytes(0);
  m_RingBuffer->SetMinCount(kRingCapacity);
  m_RingBuffer->SetCapacity(kRingCapacity);
  m_RingBuffer->Clear();
}

CLocalFileCamera::~CLocalFileCamera() { Close(true, false); }

void CLocalFileCamera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  bool created = false;
  if (m_Port == nullptr) {
    auto* filePort = new CFilePort(IsQuiet());
    filePort->SetMode(CFilePort::kModeRead);
    m_Port = filePort;
    m_OwnsPort = true;
    created = true;
  }
  if (m_Packetiser == nullptr) {
    m_Packetiser = new CTransparentPacketiser();
    m_OwnsPacketiser = true;
    created = true;
  }
  if (m_FlowController == nullptr) {
    auto* controller = new CFileCameraFlowController();
    controller->SetRemainingBytesSource(MakeFilePortRemainingBytes(m_Port));
    m_FlowController = controller;
    m_OwnsFlowController = true;
    created = true;
  }
  // The parts take their names after the device.
  if (created) CFileCamera::SetName(GetName().c_str());
}

bool CLocalFileCamera::OnIdleCommand(os::CEvent* stopEvent) { return m_Playback.OnIdle(stopEvent); }

bool CLocalFileCamera::CraftStoreData(CDeviceFrame& /*frame*/, const CCommandBlock& reply, const CCommandBlock& command,
                                      CDateTime& /*time*/, bool& /*key*/) {
  if (command.GetDescription() == CRecordingPlayback::kRequestFrame && !reply.Data.IsEmpty())
    m_Playback.OnFrameReceived(reply.Data);
  return false;
}

void CLocalFileCamera::OnError(const CCommandBlock& command, int32_t kind) {
  // Without the camera's pause after an error: a file is no peer to spare.
  CDevice::OnError(command, kind);
  if (command.GetDescription() == CRecordingPlayback::kRequestFrame) m_Playback.OnReadError(kind);
}

int32_t CLocalFileCamera::GetCurrentFrame(SDecodedFrame& frame, int32_t lastIndex, CDateTime* time, SImageInfo* info,
                                          CDeviceFrame* parts) {
  frame.codec = kCodecNone;
  frame.compressed.Empty(true);
  CDeviceFrame entry;
  const int32_t index = m_Playback.TakeCurrentFrame(lastIndex, &entry, nullptr);
  if (index < 0) return -1;
  CTaggedDataArray infoPart;
  CTaggedDataArray dataPart;
  SImageInfo image;
  if (!entry.FindTag(eFramePartImageInfo, infoPart) || !entry.FindTag(eFramePartImageData, dataPart) ||
      !image.Read(infoPart))
    return -1;
  frame.codec = image.FrameType;
  frame.rotation = image.Rotation;
  frame.compressed = dataPart;
  if (time != nullptr) *time = image.Time;
  if (info != nullptr) *info = image;
  if (parts != nullptr) *parts = entry;
  if (index != lastIndex && IsPlaybackLogEnabled(eLogDebug)) {
    CStdStr text;
    text.Format("GetCurrentFrame: Returned %sframe with index %d, timestamp %s", FrameTypeText(image.FrameType), index,
                image.Time.Format("%H:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogDebug);
  }
  return index;
}

bool CLocalFileCamera::LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime,
                                const CDateTime* endTime, const CDateTime* desiredTime, int32_t numberOfFiles,
                                bool singleFile) {
  if (m_Port == nullptr) Create(nullptr, nullptr, nullptr);
  CStdStr name;
  if (!m_Playback.LoadFile(fileName, displayName, startTime, endTime, desiredTime, numberOfFiles, singleFile, name))
    return false;
  SetName(name.c_str());
  // Reads whether anyone reads it or not.
  SetKeptActive(true);
  m_RingBuffer->Clear();
  UpdateUsage(false);
  if (!IsRunning()) Open();
  return true;
}

void CLocalFileCamera::UnloadFile() {
  m_Playback.UnloadFile();
  CFileCamera::UnloadFile();
}

void CLocalFileCamera::Play(const CTimeInterval* speed) {
  m_Playback.Play(speed);
  Wake();
}

void CLocalFileCamera::Step(int32_t frames) {
  m_Playback.Step(frames);
  Wake();
}

void CLocalFileCamera::CueToBegin(const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToBegin(speed, clearBuffer);
  Wake();
}

void CLocalFileCamera::CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToTime(cueTime, speed, clearBuffer);
  Wake();
}

void CLocalFileCamera::CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToBeforeCurrent(seconds, speed, clearBuffer);
  Wake();
}

void CLocalFileCamera::SetTimelapse(bool on) {
  m_Playback.SetTimelapse(on);
  Wake();
}

CDateTime CLocalFileCamera::GetStartTime() { return m_Playback.GetStartTime(); }
CDateTime CLocalFileCamera::GetEndTime() { return m_Playback.GetEndTime(); }
CDateTime CLocalFileCamera::GetPlaybackTime() { return m_Playback.GetPlaybackTime(); }
CDateTime CLocalFileCamera::GetCurrentFrameTime() { return m_Playback.GetCurrentFrameTime(); }
bool CLocalFileCamera::IsAtBegin() { return m_Playback.IsAtBegin(); }
bool CLocalFileCamera::IsAtEnd() { return m_Playback.IsAtEnd(); }
float CLocalFileCamera::GetFrameRate() { return m_Playback.GetFrameRate(); }
int32_t CLocalFileCamera::GetCueStatus() { return m_Playback.GetCueStatus(); }
bool CLocalFileCamera::IsTimelapse() { return m_Playback.IsTimelapse(); }
int64_t CLocalFileCamera::GetPlaySpeed() { return m_Playback.GetSpeed(); }
CDateTime CLocalFileCamera::GetMinimumTime() { return m_Playback.GetMinimumTime(); }
CDateTime CLocalFileCamera::GetMaximumTime() { return m_Playback.GetMaximumTime(); }
CStdStr CLocalFileCamera::GetLoadFileName() { return m_Playback.GetFileName(); }

int32_t CLocalFileCamera::SetPassword(const char* password) {
  CFilePort* port = GetPlaybackPort();
  const int32_t result = port != nullptr ? port->SetPassword(password) : 0;
  // The thread may have read a frame before the password came.
  if (result == 1) m_Playback.ForgetReadFailure();
  return result;
}

void CLocalFileCamera::TerminatePlayback() { m_Playback.TerminatePlayback(); }

void CLocalFileCamera::PlaybackLog(const char* text, uint32_t level) { Log(text, level); }

bool CLocalFileCamera::IsPlaybackLogEnabled(uint32_t level) {
  return !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(level, this);
}

CFilePort* CLocalFileCamera::GetPlaybackPort() { return dynamic_cast<CFilePort*>(m_Port); }

void CLocalFileCamera::OnRecordingHeader(int32_t version, bool hasMaskingBlock) {
  if (auto* controller = dynamic_cast<CFileCameraFlowController*>(m_FlowController)) controller->SetVersion(version);
  if (!hasMaskingBlock) ClearMaskingBlock();
}

void CLocalFileCamera::SetPlaybackIdleWait(int32_t milliseconds) { SetIdleWait(milliseconds); }

void CLocalFileCamera::QueueFrameRequest() {
  CCommandBlock command;
  command.SetDescription(CRecordingPlayback::kRequestFrame);
  QueueCommand(command, false);
}

void CLocalFileCamera::RecordPlaybackFrame(int32_t bytes) { RecordFrameStatistics(bytes); }

void CLocalFileCamera::RequestPlaybackFinish() { m_FinishRequested.store(true, std::memory_order_release); }
