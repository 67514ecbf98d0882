/*
 * Holds what the audio sources share: a bounded store of encoded frames, the read that lets
 * clients follow it, and the set-up of the HTTP connection the frames come over. A streaming
 * subclass calls KeepStreamConnection and then SetHttpStreamingMode before it sends a request, and
 * passes each frame it cuts from the reply to StoreAudioFrame. GetCurrentFrame meets that path
 * only at the ring buffer, so readers need nothing from the sending side but the indices.
 */
#include "core/camera/AudioDevice.h"

#include "core/camera/HttpTransport.h"

#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr int32_t kAudioGroup = eDeviceCategoryAudio;

// Used for the debug log alone. An unknown codec still yields a string, so the result can go
// straight to a %s.
const char* CodecName(int32_t codec) {
  switch (codec) {
    case eAudioCodecMp3:
      return "MP3";
    case eAudioCodecG711:
      return "G711";
    case eAudioCodecG726:
      return "G726";
    default:
      return "Other ";
  }
}

}  // namespace

// The text numbers given to the settings here, 10000 to 10005, are the ones the body enters in the
// text table; the two lists must stay in step.
CAudioDevice::CAudioDevice(bool quiet)
    : CDevice(quiet),
      m_FollowLagLimit(0, 0, 0, 0, 0, 500),
      m_AudioQuality(0, kAudioGroup, 0, 10000, nullptr, 0),
      m_SamplingFrequency(0, kAudioGroup, 1, 10001, nullptr, 0),
      m_UserName(CStdStr(), eDeviceCategoryCamera, 2, 10002, nullptr, 0),
      m_Password(CStdStr(), eDeviceCategoryCamera, 3, 10003, nullptr, 0),
      m_AudioSource(0, kAudioGroup, 4, 10004, nullptr, 0),
      m_AudioRecord(true, kAudioGroup, 5, 10005, "%d", 0) {
  CTextTable& texts = *CTextTable::GetInstance();
  texts.AddText(10000, "Audio Quality");
  texts.AddText(10001, "Sampling Frequency");
  texts.AddText(10002, "User Name");
  texts.AddText(10003, "Password");
  texts.AddText(10004, "Audio Source");
  texts.AddText(10005, "Audio Record");

  m_Category.AppendItem(eDeviceCategoryAudio, 504);
  m_Category.InitValue(eDeviceCategoryAudio);
  AddProperty(&m_ParentId, true, true, true, true);
  m_ParentId.InitValue(0);

  m_RingBuffer->SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
  m_RingBuffer->SetCapacity(kFrameBufferEntries);
  m_RingBuffer->SetMaxBytes(kFrameBufferBytes);
  SetUsageTracked(true);
}

// Done in the destructor's body because the settings are still alive there; they are destroyed
// before the base's own destructor runs.
CAudioDevice::~CAudioDevice() { SetUsageTracked(false); }

void CAudioDevice::OnThreadStart() {
  // A device closed with its idle stream request still queued (its last reader left, or
  // discovery was done) would send it first: the stream would open before the codec
  // setting, with the frame record and time of the earlier run.
  PurgeCommand(kRequestStream);
  // Written back unchanged for the request this raises, not for the value. A subclass may answer
  // both with one command, as CBarixMp3Instreamer does by clearing the two requests together.
  m_AudioQuality.SetValue(m_AudioQuality.GetValue());
  m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
}

void CAudioDevice::OnError(const CCommandBlock& command, int32_t kind) { OnErrorWait(command, kind); }

// No lock is held from one ring buffer call to the next, so a frame whose index was just read may
// be gone when it is fetched. Both fetches therefore compare the index they get back with the one
// they asked for.
int32_t CAudioDevice::GetCurrentFrame(CDataArray& data, SAudioInfo& info, int32_t lastIndex, CDeviceFrame* frame) {
  const int32_t newest = m_RingBuffer->GetNewestIndex();
  const int32_t oldest = m_RingBuffer->GetOldestIndex();
  if (newest == -1 || oldest == -1) return -1;

  CDeviceFrame entry;
  int32_t index = -1;
  CDateTime newestTime;
  if (!m_RingBuffer->GetFrameByIndex(newest, entry, &index, &newestTime) || index != newest) {
    Log("GetCurrentFrame: Couldn't get latest frame data", eLogError);
    return -1;
  }
  // Indices are never negative: any negative last index is none.
  if (lastIndex >= 0) {
    // Counted as the store counts, so that readers follow it when the index starts again at 0.
    const int32_t next = CFrameRingBuffer::IndexDistance(lastIndex, -1);
    // Both distances are counted from the oldest frame. With oldest 10 and newest 20, a reader at
    // 14 wants 15: 5 <= 10, so it is held. A reader at 20 wants 21: 11 > 10, so it gets frame 20
    // again, and the unchanged index tells it that nothing new has come.
    const bool held = CFrameRingBuffer::IndexDistance(next, oldest) <= CFrameRingBuffer::IndexDistance(newest, oldest);
    if (next != newest && held) {
      CDeviceFrame following;
      CDateTime followingTime;
      if (!m_RingBuffer->GetFrameByIndex(next, following, &index, &followingTime) || index != next) {
        Log("GetCurrentFrame: Couldn't get following frame data", eLogError);
        return -1;
      }
      // With a limit of half a second and the newest frame at 10.0 s, a following frame of 9.6 s
      // is taken, while one of 9.4 s is passed over for the newest.
      if (!m_FollowLagLimit.IsZero() && followingTime.IsGreaterOrEqual(newestTime - m_FollowLagLimit)) {
        entry = following;
      } else {
        // The fetch above left the following frame's index here, while entry still holds the
        // newest frame.
        index = newest;
      }
    }
  }

  // Microphones store both parts; a frame without them is handed out empty rather than
  // read past its end.
  SAudioInfo record;
  if (entry.GetSize() < 2 || !record.Read(entry[0])) {
    data.Release();
    return index;
  }
  // Parts are taken by position, not by tag, so the record must be stored first and the audio
  // second. The outputs are untouched on every path that returns -1.
  data = entry[1];
  info = record;
  if (frame != nullptr) *frame = entry;

  if (index != lastIndex && !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogDebug, this)) {
    CStdStr text;
    text.Format("GetCurrentFrame: Returned %s frame with index %d, timestamp %s", CodecName(record.Codec), index,
                record.Time.Format("%H:%M:%S.%03L").c_str());
    Log(text.c_str(), eLogDebug);
  }
  return index;
}

// A null slot stands for a part the device does not own and so must not fill.
void CAudioDevice::CreateHttpTransport(int32_t maxReceiveSize) {
  CHttpFlowController* made = MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr,
                                                m_OwnsPacketiser ? &m_Packetiser : nullptr,
                                                m_OwnsFlowController ? &m_FlowController : nullptr);
  if (made != nullptr) made->SetMaxReceiveSize(maxReceiveSize);
}

// Port, flow controller and packetiser must agree on the mode, so they are switched together
// before each command. A part of another type is left as it is.
void CAudioDevice::SetHttpStreamingMode(bool streaming, bool pathGiven, int32_t streamingReceiveSize) {
  const int32_t receiveSize = streaming ? streamingReceiveSize : 1024;
  SetReceiveBufferSize(receiveSize);
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  if (tcpIpPort != nullptr) {
    tcpIpPort->SetDefaultReceiveSize(receiveSize);
    tcpIpPort->SetConnectionPerCommand(!streaming);
  }
  if (auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController)) {
    flowController->SetStream(streaming);
    flowController->SetNoLengthFraming(streaming);
  }
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser)) {
    packetiser->SetStream(streaming);
    packetiser->SetJoinReplies(streaming && !pathGiven);
    packetiser->SetCloseConnection(!streaming);
    // A proxy needs the full address in the request line. The prefix is set on every call, so that
    // an empty one replaces what an earlier command left.
    const bool proxy = tcpIpPort != nullptr && tcpIpPort->GetUseProxy();
    packetiser->SetUrlPrefix(proxy ? ("http://" + tcpIpPort->GetServerNameAndPort()).c_str() : "");
  }
}

// Only reports the state; the caller must store the result. Without a TCP/IP port there is no
// connection to ask about, and the caller's flag stands.
bool CAudioDevice::KeepStreamConnection(bool streaming) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  if (tcpIpPort == nullptr) return streaming;
  if (streaming) return tcpIpPort->IsConnected();
  if (tcpIpPort->IsConnected()) tcpIpPort->ShutdownAndCloseSocket(true);
  return false;
}

void CAudioDevice::DropStreamConnection() {
  if (auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port); tcpIpPort != nullptr && tcpIpPort->IsSocketOpen())
    tcpIpPort->ShutdownAndCloseSocket(true);
}

int32_t CAudioDevice::StoreAudioFrame(SAudioInfo& record, const CDataArray& bytes, CDateTime time) {
  // Length and time must be in the record before ToDataArray copies it into the frame. The other
  // fields are the caller's to fill.
  record.DataLength = static_cast<uint32_t>(bytes.GetLength());
  record.Time = time;
  CDeviceFrame frame;
  frame.Add(CTaggedDataArray(eFramePartAudioInfo, record.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartAudioData, bytes));
  return m_RingBuffer->Store(frame, time, true);
}
