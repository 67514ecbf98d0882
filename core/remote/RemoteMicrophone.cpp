/*
 * Receives a recording server's sound stream and decides part by part what is stored as a frame.
 * MakeStreamPath gives the path of the stream request, and CraftStoreData checks each reply, reads
 * its header and sound, and rejects repeats. Along the way it refreshes the format, which the
 * codec, channel and rate getters answer from, and the recording status, which GetRecorderCount
 * reads under the state lock.
 */
#include "core/remote/RemoteMicrophone.h"

#include "core/camera/HttpTransport.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/managers/DeviceManager.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemoteSoundParts.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/UrlRoutines.h"

CRemoteMicrophone::CRemoteMicrophone(bool quiet)
    : TRemoteStreamDevice(quiet, "OnReceived: Empty audio frame data received") {
  m_HoldOnUnansweredChallenge = false;
  m_Type.InitValue(eDeviceTypeRemoteMicrophone);
  SetName("Remote Microphone");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(64);
  AddProperty(&m_UserName, true, true, true, true);
  AddProperty(&m_Password, true, true, true, true);
  AddProperty(&m_SamplingFrequency, true, true, true, true);
  const SRemoteMediaCredentials credentials = GetRemoteMediaCredentials();
  m_UserName.InitValue(credentials.UserName);
  m_Password.InitValue(credentials.Password);
}

CRemoteMicrophone::~CRemoteMicrophone() = default;

void CRemoteMicrophone::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // A null pointer stands for a part this device does not own, so the helper cannot replace it.
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  ConfigureRemoteMediaTransport(m_Port, m_Packetiser, m_FlowController, 64, 0, 150000);
  UnregisterLogCallers(true, true);
}

int32_t CRemoteMicrophone::RemoveReader() {
  const int32_t left = CDevice::RemoveReader();
  if (left <= 0) {
    if (CDeviceManager* manager = GetDeviceManager(eDeviceCategoryAudio)) manager->DeleteRemoteDevice(this);
  }
  // The count is a local value, so returning it touches nothing of a device the manager may just
  // have deleted.
  return left;
}

// Adds the recordings reported by the server's last part, counted from its status bits under the
// mask, to the recorders of this device.
int32_t CRemoteMicrophone::GetRecorderCount(int32_t triggerMask) {
  const int32_t count = CDevice::GetRecorderCount(triggerMask);
  CSimpleLockGuard guard(m_StateLock);
  return count + CountRecordingStatusBits(triggerMask, m_RecordingStatus);
}

int32_t CRemoteMicrophone::GetAudioCodec() {
  return m_Format.GetCodec();
}

int32_t CRemoteMicrophone::GetChannelCount() {
  return m_Format.GetChannelCount();
}

int32_t CRemoteMicrophone::GetSamplingFrequency() {
  return m_Format.GetSampleRate();
}

CStdStr CRemoteMicrophone::MakeStreamPath(int32_t timeout, int32_t heartbeat) {
  CStdStr path;
  path.Format("/audio/frame?id=%ld&timeout=%d&heartbeat=%d&username=%s&password=%s",
              static_cast<long>(m_RemoteId.GetValue()), timeout, heartbeat,
              UrlEncodeComponent(m_UserName.GetValue().c_str()).c_str(),
              UrlEncodeComponent(m_Password.GetValue().c_str()).c_str());
  return path;
}

void CRemoteMicrophone::OnThreadStart() {
  CAudioDevice::OnThreadStart();
  // Digest state from an earlier run of the thread is not carried into the new one.
  m_Digest.Clear();
}

// Sends nothing for a property, hence false in every case; the pending request is only taken off.
bool CRemoteMicrophone::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  property->RemoveRequest();
  if (property == &m_UserName || property == &m_Password || property == &m_SamplingFrequency) OnDeviceNotUsed();
  return false;
}

// False means the part is not stored. The error status, recording status and format are updated
// before the check for a repeated number, so a repeated part still refreshes them.
bool CRemoteMicrophone::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command,
                                       CDateTime& time, bool& /*key*/) {
  if (reply.Data.IsEmpty() || command.GetDescription() != kRequestFrame) return false;
  if (CStdStr what; !HoldsOwnKind(reply, what)) return false;
  RecordFrameStatistics(reply.Data.GetLength());
  const CRemotePartHeader header(reply, false);
  SAudioInfo info;
  if (!ReadRemoteSoundPart(header, reply, command, frame, info, time)) {
    Log("CraftStoreData: Can't retrieve Audio Info from SendCommand", eLogError);
    return false;
  }
  // Preset to the last number, so the log line below has a value even for a part without one.
  int32_t indexNumber = m_LastIndexNumber;
  const bool indexed = header.GetIndexNumber(indexNumber);

  const uint32_t status = m_ErrorStatus.GetValue();
  if (header.WithErrorStatus(status) != status) m_ErrorStatus.SetValue(header.WithErrorStatus(status));
  {
    CSimpleLockGuard guard(m_StateLock);
    m_RecordingStatus = header.GetRecordingStatus();
  }
  m_Format.Take(info, m_SamplingFrequency);

  // A part without a number of its own is stored, the last number kept.
  if (indexed) {
    // Only an equal number counts as a repeat: after 41 a second 41 is dropped, while 42 or a
    // lower number is stored.
    if (indexNumber == m_LastIndexNumber) return false;
    m_LastIndexNumber = indexNumber;
  }
  // The frame is not in the ring yet, so the line names the newest index plus one.
  if (!IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this))
    Log(FormatStoredSound(info, m_RingBuffer->GetNewestIndex() + 1, indexNumber, reply.Data.GetLength()).c_str(),
        eLogInfo);
  return true;
}

