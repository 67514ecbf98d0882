/*
 * Plays the sound of a recording from a server: one stream delivers the audio parts, and a child
 * controller carries the playback commands on its own connection. MakeStreamPath forms the stream
 * request from the texts m_Playback holds. CraftStoreData then takes each part, feeds its header
 * to m_Playback and its format to m_Format, and decides whether the sound is stored. The playback
 * methods all go through SendPlaybackCommand, which needs the handle from m_Playback and changes
 * the local speed only after the command was queued.
 */
#include "core/remote/RemoteFileMicrophone.h"

#include "core/camera/HttpTransport.h"
#include "core/device/RingBuffer.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemoteSoundParts.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

constexpr int32_t kRemoteFileMicrophoneType = 39;

}  // namespace

CRemoteFileMicrophone::CRemoteFileMicrophone(bool quiet) : TRemoteFileDevice(quiet, 2, "OnReceived: Empty audio data received"), m_Controller(quiet) {
  m_Type.InitValue(kRemoteFileMicrophoneType);
  SetName("Remote File Microphone");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(64);
  AddProperty(&m_SamplingFrequency, true, true, true, true);
  m_Controller.SetParent(this);
  // The controller's log name follows its new parent.
  m_Controller.SetName(m_Controller.GetName().c_str());
  AddChildDevice(&m_Controller);
}

CRemoteFileMicrophone::~CRemoteFileMicrophone() {
  // Closed here while the parent is still whole; the member itself is destroyed only after this
  // body has run.
  m_Controller.Close(true, false);
  RemoveChildDevice(&m_Controller);
}

void CRemoteFileMicrophone::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // Only parts this device owns are offered for making; a null slot leaves a part owned elsewhere
  // untouched.
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  ConfigureRemoteMediaTransport(m_Port, m_Packetiser, m_FlowController, 64, 0, 150000);
  UnregisterLogCallers(true, true);
  // Last, because the controller copies its parent's transport, which has to be made and
  // configured by then.
  static_cast<CDevice&>(m_Controller).Create(nullptr, nullptr, nullptr);
}

int32_t CRemoteFileMicrophone::GetAudioCodec() {
  return m_Format.GetCodec();
}

int32_t CRemoteFileMicrophone::GetChannelCount() {
  return m_Format.GetChannelCount();
}

int32_t CRemoteFileMicrophone::GetSamplingFrequency() {
  return m_Format.GetSampleRate();
}

bool CRemoteFileMicrophone::SendPlaybackCommand(const SPlaybackCommand& command, const CTimeInterval* speed, bool cue) {
  // Without a handle the speed stays as it was, since the server hears nothing of the change.
  if (!m_Controller.SendPlaybackCommand(m_Playback.GetHandle(), command, false)) return false;
  // Skipped for a null speed: Step and SetTimelapse pass none, and Play without one sends the
  // default interval's value but keeps the local speed.
  if (speed != nullptr) m_Playback.ChangeSpeed(speed, cue, false);
  return true;
}

void CRemoteFileMicrophone::Play(const CTimeInterval* speed) { SendPlaybackCommand(MakePlayCommand(speed), speed, false); }

void CRemoteFileMicrophone::Step(int32_t frames) { SendPlaybackCommand(MakeStepCommand(frames), nullptr, false); }

void CRemoteFileMicrophone::CueToBegin(const CTimeInterval* speed, bool clearBuffer) {
  const CDateTime start = GetStartTime();
  // Passing the address of a local works because CueToTime turns the time into query text before
  // it returns.
  CueToTime(&start, speed, clearBuffer);
}

void CRemoteFileMicrophone::CueToTime(const CDateTime* cueTime, const CTimeInterval* speed, bool /*clearBuffer*/) {
  SendPlaybackCommand(MakeCueToTimeCommand(cueTime != nullptr ? *cueTime : CDateTime(), speed), speed, true);
}

void CRemoteFileMicrophone::CueToBeforeCurrent(const int32_t* seconds, const CTimeInterval* speed,
                                               bool /*clearBuffer*/) {
  SendPlaybackCommand(MakeCueBeforeCurrentCommand(seconds, speed), speed, true);
}

void CRemoteFileMicrophone::SetTimelapse(bool on) {
  // The local state follows only a command that was really queued.
  if (SendPlaybackCommand(MakeTimelapseCommand(on), nullptr, false)) m_Playback.SetTimelapse(on);
}

CStdStr CRemoteFileMicrophone::MakeStreamPath(int32_t /*timeout*/, int32_t heartbeat) {
  CStdStr autostepText;
  CStdStr timeText;
  SObvCoreDeviceId recording;
  m_Playback.GetStreamTexts(recording, autostepText, timeText);
  CStdStr path;
  // The autostep and time texts are inserted without a separator, so each has to bring its own "&"
  // or be empty. The timeout sent is the playback's constant, not the caller's argument.
  path.Format("/recording/frame?id=%ld%s&timeout=%d&heartbeat=%d%s", static_cast<long>(recording.RemoteId),
              autostepText.c_str(), CRemotePlayback::kStreamTimeout, heartbeat, timeText.c_str());
  return path;
}

bool CRemoteFileMicrophone::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                           const CCommandBlock& command, CDateTime& time, bool& /*key*/) {
  if (reply.Data.IsEmpty() || command.GetDescription() != kRequestFrame) return false;
  // Counted before the part is examined, so unreadable and repeated parts appear in the statistics
  // too.
  RecordFrameStatistics(reply.Data.GetLength());
  const CRemotePartHeader header(reply, false);
  SAudioInfo info;
  if (!ReadRemoteSoundPart(header, reply, command, frame, info, time)) {
    Log("CraftStoreData: Can't retrieve Audio Info from SendCommand", eLogError);
    return false;
  }
  // Starts from the last number, so the log line below has a value even for a part without one.
  int32_t indexNumber = m_LastIndexNumber;
  const bool indexed = header.GetIndexNumber(indexNumber);
  const uint32_t status = m_ErrorStatus.GetValue();
  // Written only when the header changes the status, which avoids setting the property again for
  // every part.
  if (header.WithErrorStatus(status) != status) m_ErrorStatus.SetValue(header.WithErrorStatus(status));

  // The sound's speed follows the server; reaching a limit leaves it alone.
  m_Playback.ReadPart(header, "AudioCueStatus", info.Time, false);
  // Speed, error status and format are taken before the duplicate check, so a repeated part still
  // updates them.
  m_Format.Take(info, m_SamplingFrequency);

  // A part without a number of its own is stored, the last number kept.
  if (indexed) {
    // Only an equal number is a repeat: of 41, 41, 42 the second is dropped. A smaller number is
    // stored, as happens when playback jumps back.
    if (indexNumber == m_LastIndexNumber) return false;
    m_LastIndexNumber = indexNumber;
  }
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this))
    Log(FormatStoredSound(info, m_RingBuffer->GetNewestIndex() + 1, indexNumber, reply.Data.GetLength()).c_str(),
        eLogInfo);
  return true;
}

