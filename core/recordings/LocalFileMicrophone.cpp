#include "core/recordings/LocalFileMicrophone.h"

#include "core/camera/AudioInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/FileMicrophoneFlowController.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

constexpr int32_t kLocalFileMicrophoneType = 46;

const char* CodecText(int32_t codec) {
  switch (codec) {
    case eAudioCodecMp3: return "MP3";
    case eAudioCodecG711: return "G711";
    case eAudioCodecG726: return "G726";
    default: return "Other ";
  }
}

}  // namespace

CLocalFileMicrophone::CLocalFileMicrophone(bool quiet)
    : CFileMicrophone(quiet), m_Playback(AudioRecordingMedia(), *this, *m_RingBuffer, nullptr) {
  m_Type.InitValue(kLocalFileMicrophoneType);
  m_Name.InitValue("Local File Microphone");
  SetReceiveBufferSize(1024);
  SetIdleWait(300);
  // The window is counted in frames around the playback point, not in seconds or bytes.
  m_RingBuffer->SetMaxAge(CTimeInterval());
  m_RingBuffer->SetMaxBytes(0);
  m_RingBuffer->SetMinCount(kRingCapacity);
  m_RingBuffer->SetCapacity(kRingCapacity);
  m_RingBuffer->Clear();
}

CLocalFileMicrophone::~CLocalFileMicrophone() { Close(true, false); }

void CLocalFileMicrophone::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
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
    auto* controller = new CFileMicrophoneFlowController();
    controller->SetRemainingBytesSource(MakeFilePortRemainingBytes(m_Port));
    m_FlowController = controller;
    m_OwnsFlowController = true;
    created = true;
  }
  // The parts take their names after the device.
  if (created) SetName(GetName().c_str());
}

bool CLocalFileMicrophone::OnIdleCommand(os::CEvent* stopEvent) { return m_Playback.OnIdle(stopEvent); }

bool CLocalFileMicrophone::CraftStoreData(CDeviceFrame& /*frame*/, const CCommandBlock& reply,
                                          const CCommandBlock& command, CDateTime& /*time*/, bool& /*key*/) {
  if (command.GetDescription() != CRecordingPlayback::kRequestFrame || reply.Data.IsEmpty()) return false;
  m_Playback.OnFrameReceived(reply.Data);
  bool changed = false;
  {
    CSimpleLockGuard guard(m_Playback.GetLock());
    changed = m_FormatChanged;
    m_FormatChanged = false;
  }
  // Its listeners learn of a new format through the property, set outside the playback lock.
  if (changed) {
    m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
    m_SamplingFrequency.ConfirmRequest();
  }
  return false;
}

void CLocalFileMicrophone::OnError(const CCommandBlock& command, int32_t kind) {
  // Without the audio device's pause after an error: a file is no peer to spare.
  CDevice::OnError(command, kind);
  if (command.GetDescription() == CRecordingPlayback::kRequestFrame) m_Playback.OnReadError(kind);
}

int32_t CLocalFileMicrophone::GetCurrentFrame(CDataArray& data, SAudioInfo& info, int32_t lastIndex,
                                              CDeviceFrame* frame) {
  CDeviceFrame entry;
  const int32_t index = m_Playback.TakeCurrentFrame(lastIndex, &entry, nullptr);
  if (index < 0) return -1;
  CTaggedDataArray infoPart;
  CTaggedDataArray dataPart;
  SAudioInfo record;
  if (!entry.FindTag(eFramePartAudioInfo, infoPart) || !entry.FindTag(eFramePartAudioData, dataPart) ||
      !record.Read(infoPart))
    return -1;
  data = dataPart;
  info = record;
  if (frame != nullptr) *frame = entry;
  if (index != lastIndex && IsPlaybackLogEnabled(eLogDebug)) {
    CStdStr text;
    text.Format("GetCurrentFrame: Returned %s frame with index %d, timestamp %s", CodecText(record.Codec), index,
                record.Time.Format("%H:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogDebug);
  }
  return index;
}

int32_t CLocalFileMicrophone::GetAudioCodec() {
  CSimpleLockGuard guard(m_Playback.GetLock());
  return m_Codec;
}

int32_t CLocalFileMicrophone::GetChannelCount() {
  CSimpleLockGuard guard(m_Playback.GetLock());
  return m_Channels;
}

int32_t CLocalFileMicrophone::GetSamplingFrequency() {
  CSimpleLockGuard guard(m_Playback.GetLock());
  return m_Frequency;
}

bool CLocalFileMicrophone::LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime,
                                    const CDateTime* endTime, const CDateTime* desiredTime, int32_t numberOfFiles,
                                    bool singleFile) {
  if (m_Port == nullptr) Create(nullptr, nullptr, nullptr);
  CStdStr name;
  if (!m_Playback.LoadFile(fileName, displayName, startTime, endTime, desiredTime, numberOfFiles, singleFile, name))
    return false;
  SetName(name.c_str());
  // Reads whether anyone listens or not.
  SetKeptActive(true);
  m_RingBuffer->Clear();
  UpdateUsage(false);
  if (!IsRunning()) Open();
  return true;
}

void CLocalFileMicrophone::UnloadFile() {
  m_Playback.UnloadFile();
  CFileMicrophone::UnloadFile();
}

void CLocalFileMicrophone::Play(const CTimeInterval* speed) {
  m_Playback.Play(speed);
  Wake();
}

void CLocalFileMicrophone::Step(int32_t frames) {
  m_Playback.Step(frames);
  Wake();
}

void CLocalFileMicrophone::CueToBegin(const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToBegin(speed, clearBuffer);
  Wake();
}

void CLocalFileMicrophone::CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToTime(cueTime, speed, clearBuffer);
  Wake();
}

void CLocalFileMicrophone::CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToBeforeCurrent(seconds, speed, clearBuffer);
  Wake();
}

void CLocalFileMicrophone::SetTimelapse(bool on) {
  m_Playback.SetTimelapse(on);
  Wake();
}

CDateTime CLocalFileMicrophone::GetStartTime() { return m_Playback.GetStartTime(); }
CDateTime CLocalFileMicrophone::GetEndTime() { return m_Playback.GetEndTime(); }
CDateTime CLocalFileMicrophone::GetPlaybackTime() { return m_Playback.GetPlaybackTime(); }
CDateTime CLocalFileMicrophone::GetCurrentFrameTime() { return m_Playback.GetCurrentFrameTime(); }
bool CLocalFileMicrophone::IsAtBegin() { return m_Playback.IsAtBegin(); }
bool CLocalFileMicrophone::IsAtEnd() { return m_Playback.IsAtEnd(); }
float CLocalFileMicrophone::GetFrameRate() { return m_Playback.GetFrameRate(); }
int32_t CLocalFileMicrophone::GetCueStatus() { return m_Playback.GetCueStatus(); }
bool CLocalFileMicrophone::IsTimelapse() { return m_Playback.IsTimelapse(); }
int64_t CLocalFileMicrophone::GetPlaySpeed() { return m_Playback.GetSpeed(); }
CDateTime CLocalFileMicrophone::GetMinimumTime() { return m_Playback.GetMinimumTime(); }
CDateTime CLocalFileMicrophone::GetMaximumTime() { return m_Playback.GetMaximumTime(); }
CStdStr CLocalFileMicrophone::GetLoadFileName() { return m_Playback.GetFileName(); }

int32_t CLocalFileMicrophone::SetPassword(const char* password) {
  CFilePort* port = GetPlaybackPort();
  const int32_t result = port != nullptr ? port->SetPassword(password) : 0;
  // The thread may have read a frame before the password came.
  if (result == 1) m_Playback.ForgetReadFailure();
  return result;
}

void CLocalFileMicrophone::TerminatePlayback() { m_Playback.TerminatePlayback(); }

void CLocalFileMicrophone::PlaybackLog(const char* text, uint32_t level) { Log(text, level); }

bool CLocalFileMicrophone::IsPlaybackLogEnabled(uint32_t level) {
  return !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(level, this);
}

CFilePort* CLocalFileMicrophone::GetPlaybackPort() { return dynamic_cast<CFilePort*>(m_Port); }

void CLocalFileMicrophone::OnRecordingHeader(int32_t version, bool /*hasMaskingBlock*/) {
  if (auto* controller = dynamic_cast<CFileMicrophoneFlowController*>(m_FlowController)) controller->SetVersion(version);
}

void CLocalFileMicrophone::SetPlaybackIdleWait(int32_t milliseconds) { SetIdleWait(milliseconds); }

void CLocalFileMicrophone::QueueFrameRequest() {
  CCommandBlock command;
  command.SetDescription(CRecordingPlayback::kRequestFrame);
  QueueCommand(command, false);
}

void CLocalFileMicrophone::RecordPlaybackFrame(int32_t bytes) { RecordFrameStatistics(bytes); }

void CLocalFileMicrophone::RequestPlaybackFinish() { m_FinishRequested.store(true, std::memory_order_release); }

void CLocalFileMicrophone::OnPlaybackFrameInfo(const CDataArray& info) {
  SAudioInfo record;
  if (!record.Read(info)) return;
  if (record.Codec == m_Codec && record.Channels == m_Channels && record.SamplingFrequency == m_Frequency) return;
  m_Codec = record.Codec;
  m_Channels = record.Channels;
  m_Frequency = record.SamplingFrequency;
  m_FormatChanged = true;
}
