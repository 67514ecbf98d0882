/*
 * Runs a file camera or file microphone as a device whose peer is a recording on disk. On the
 * device thread the idle call hands control to the playback; a frame request goes through the
 * command queue, and its reply comes back through CraftStoreData to the playback. Failed requests
 * reach the playback through OnError, known by the same command description. Play and cue
 * operations change the playback's state and then wake the thread. LoadFile creates the transport
 * first when there is no port yet.
 */
#include "core/recordings/LocalFileDevice.h"

#include "core/device/RingBuffer.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/FileCamera.h"
#include "core/recordings/FileMicrophone.h"
#include "core/recordings/RecordingFlowControl.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

// The base is built before m_Playback, so its ring buffer already exists when the playback is
// given it. With no limit by age or bytes, and minimum count equal to capacity, the number of
// frames alone bounds the window.
template <class TBase>
TLocalFileDevice<TBase>::TLocalFileDevice(bool quiet, const SRecordingMedia& media, MaskingBlockReader masking)
    : TBase(quiet), m_Playback(media, *this, *this->m_RingBuffer, std::move(masking)) {
  this->SetReceiveBufferSize(1024);
  this->SetIdleWait(300);
  CFrameRingBuffer& ring = *this->m_RingBuffer;
  ring.SetMaxAge(CTimeInterval());
  ring.SetMaxBytes(0);
  ring.SetMinCount(media.RingCapacity);
  ring.SetCapacity(media.RingCapacity);
  ring.Clear();
}

template <class TBase>
TLocalFileDevice<TBase>::~TLocalFileDevice() {
  this->Close(true, false);
}

// Fills only the gaps the caller left and sets the ownership flag just for the parts made here.
// The port comes before the flow controller, whose count of remaining bytes is bound to m_Port.
// MakeFlowController is pure virtual in this class, so Create must not run from its constructor or
// destructor.
template <class TBase>
void TLocalFileDevice<TBase>::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  bool created = false;
  if (this->m_Port == nullptr) {
    auto* filePort = new CFilePort(this->IsQuiet());
    filePort->SetMode(CFilePort::kModeRead);
    this->m_Port = filePort;
    this->m_OwnsPort = true;
    created = true;
  }
  if (this->m_Packetiser == nullptr) {
    this->m_Packetiser = new CTransparentPacketiser();
    this->m_OwnsPacketiser = true;
    created = true;
  }
  if (this->m_FlowController == nullptr) {
    CRecordingFlowController* controller = MakeFlowController();
    controller->SetRemainingBytesSource(MakeFilePortRemainingBytes(this->m_Port));
    this->m_FlowController = controller;
    this->m_OwnsFlowController = true;
    created = true;
  }
  // The parts take their names after the device.
  if (created) this->SetName(this->GetName().c_str());
}

template <class TBase>
bool TLocalFileDevice<TBase>::OnIdleCommand(os::CEvent* stopEvent) {
  return m_Playback.OnIdle(stopEvent);
}

// The playback takes the frame from the reply, so frame, time and key stay as the caller passed
// them. An empty reply is dropped. OnFrameStored comes after OnFrameReceived has returned, so that
// an override can take the playback lock, as the microphone's does.
template <class TBase>
bool TLocalFileDevice<TBase>::CraftStoreData(CDeviceFrame& /*frame*/, const CCommandBlock& reply,
                                             const CCommandBlock& command, CDateTime& /*time*/, bool& /*key*/) {
  if (command.GetDescription() != CRecordingPlayback::kRequestFrame || reply.Data.IsEmpty()) return false;
  m_Playback.OnFrameReceived(reply.Data);
  OnFrameStored();
  return false;
}

// Calls CDevice's version directly and so passes over any override in TBase. Errors of other
// commands leave the playback alone.
template <class TBase>
void TLocalFileDevice<TBase>::OnError(const CCommandBlock& command, int32_t kind) {
  CDevice::OnError(command, kind);
  if (command.GetDescription() == CRecordingPlayback::kRequestFrame) m_Playback.OnReadError(kind);
}

// When the playback refuses the file, the device keeps its name, its ring buffer and its activity.
// A device that already runs takes the new file without being opened again.
template <class TBase>
bool TLocalFileDevice<TBase>::LoadFile(const char* fileName, const char* displayName, const CDateTime* startTime,
                                       const CDateTime* endTime, const CDateTime* desiredTime, int32_t numberOfFiles,
                                       bool singleFile) {
  if (this->m_Port == nullptr) Create(nullptr, nullptr, nullptr);
  CStdStr name;
  if (!m_Playback.LoadFile(fileName, displayName, startTime, endTime, desiredTime, numberOfFiles, singleFile, name))
    return false;
  this->SetName(name.c_str());
  // Reads whether anyone takes its frames or not.
  this->SetKeptActive(true);
  this->m_RingBuffer->Clear();
  this->UpdateUsage(false);
  if (!this->IsRunning()) this->Open();
  return true;
}

template <class TBase>
void TLocalFileDevice<TBase>::UnloadFile() {
  m_Playback.UnloadFile();
  TBase::UnloadFile();
}

// The wake lets the change take effect without waiting out the idle time, which starts at 300 ms;
// the same holds for the operations below that end in Wake.
template <class TBase>
void TLocalFileDevice<TBase>::Play(const CTimeInterval* speed) {
  m_Playback.Play(speed);
  Wake();
}

template <class TBase>
void TLocalFileDevice<TBase>::Step(int32_t frames) {
  m_Playback.Step(frames);
  Wake();
}

template <class TBase>
void TLocalFileDevice<TBase>::CueToBegin(const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToBegin(speed, clearBuffer);
  Wake();
}

template <class TBase>
void TLocalFileDevice<TBase>::CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool clearBuffer) {
  m_Playback.CueToTime(cueTime, speed, clearBuffer);
  Wake();
}

template <class TBase>
void TLocalFileDevice<TBase>::CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed,
                                                 bool clearBuffer) {
  m_Playback.CueToBeforeCurrent(seconds, speed, clearBuffer);
  Wake();
}

template <class TBase>
void TLocalFileDevice<TBase>::SetTimelapse(bool on) {
  m_Playback.SetTimelapse(on);
  Wake();
}

template <class TBase>
CDateTime TLocalFileDevice<TBase>::GetStartTime() {
  return m_Playback.GetStartTime();
}

template <class TBase>
CDateTime TLocalFileDevice<TBase>::GetEndTime() {
  return m_Playback.GetEndTime();
}

template <class TBase>
CDateTime TLocalFileDevice<TBase>::GetPlaybackTime() {
  return m_Playback.GetPlaybackTime();
}

template <class TBase>
CDateTime TLocalFileDevice<TBase>::GetCurrentFrameTime() {
  return m_Playback.GetCurrentFrameTime();
}

template <class TBase>
bool TLocalFileDevice<TBase>::IsAtBegin() {
  return m_Playback.IsAtBegin();
}

template <class TBase>
bool TLocalFileDevice<TBase>::IsAtEnd() {
  return m_Playback.IsAtEnd();
}

template <class TBase>
float TLocalFileDevice<TBase>::GetFrameRate() {
  return m_Playback.GetFrameRate();
}

template <class TBase>
int32_t TLocalFileDevice<TBase>::GetCueStatus() {
  return m_Playback.GetCueStatus();
}

template <class TBase>
bool TLocalFileDevice<TBase>::IsTimelapse() {
  return m_Playback.IsTimelapse();
}

template <class TBase>
int64_t TLocalFileDevice<TBase>::GetPlaySpeed() {
  return m_Playback.GetSpeed();
}

template <class TBase>
CDateTime TLocalFileDevice<TBase>::GetMinimumTime() {
  return m_Playback.GetMinimumTime();
}

template <class TBase>
CDateTime TLocalFileDevice<TBase>::GetMaximumTime() {
  return m_Playback.GetMaximumTime();
}

template <class TBase>
CStdStr TLocalFileDevice<TBase>::GetLoadFileName() {
  return m_Playback.GetFileName();
}

// Gives 0 when there is no file port. Only a result of 1 clears the read failure and wakes the
// thread.
template <class TBase>
int32_t TLocalFileDevice<TBase>::SetPassword(const char* password) {
  CFilePort* port = GetPlaybackPort();
  const int32_t result = port != nullptr ? port->SetPassword(password) : 0;
  // The thread may have read a frame before the password came; a locked file's reading
  // waits for it.
  if (result == 1) {
    m_Playback.ForgetReadFailure();
    Wake();
  }
  return result;
}

template <class TBase>
void TLocalFileDevice<TBase>::TerminatePlayback() {
  m_Playback.TerminatePlayback();
}

template <class TBase>
void TLocalFileDevice<TBase>::PlaybackLog(const char* text, uint32_t level) {
  this->Log(text, level);
}

template <class TBase>
bool TLocalFileDevice<TBase>::IsPlaybackLogEnabled(uint32_t level) {
  return !this->IsQuiet() && CLogRouter::GetInstance()->IsEnabled(level, static_cast<CDevice*>(this));
}

// Null before a port exists, and also when Create was given a port of another kind.
template <class TBase>
CFilePort* TLocalFileDevice<TBase>::GetPlaybackPort() {
  return dynamic_cast<CFilePort*>(this->m_Port);
}

template <class TBase>
void TLocalFileDevice<TBase>::OnRecordingHeader(int32_t version, bool /*hasMaskingBlock*/) {
  if (auto* controller = dynamic_cast<CRecordingFlowController*>(this->m_FlowController)) controller->SetVersion(version);
}

template <class TBase>
void TLocalFileDevice<TBase>::SetPlaybackIdleWait(int32_t milliseconds) {
  this->SetIdleWait(milliseconds);
}

// The description is all that is set on the command, and CraftStoreData and OnError recognise the
// request by it.
template <class TBase>
void TLocalFileDevice<TBase>::QueueFrameRequest() {
  CCommandBlock command;
  command.SetDescription(CRecordingPlayback::kRequestFrame);
  this->QueueCommand(command, false);
}

template <class TBase>
void TLocalFileDevice<TBase>::RecordPlaybackFrame(int32_t bytes) {
  this->RecordFrameStatistics(bytes);
}

// The release order makes everything written before the request visible to a thread that sees the
// flag through an acquire load.
template <class TBase>
void TLocalFileDevice<TBase>::RequestPlaybackFinish() {
  this->m_FinishRequested.store(true, std::memory_order_release);
}

// The member definitions stand in this source file, so other sources link only against the types
// instantiated here; a further TBase needs its own line.
template class TLocalFileDevice<CFileCamera>;
template class TLocalFileDevice<CFileMicrophone>;
