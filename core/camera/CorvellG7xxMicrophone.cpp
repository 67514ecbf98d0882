/*
 * Runs a camera's microphone over HTTP: it selects the codec by a CGI command and cuts the
 * received stream into frames of fixed size. Each stream request carries an audio record with its
 * time, codec and bit rate, and OnReceived takes that record back from the command to size and
 * time the frames. Bytes that do not fill a frame wait in m_ReceiveBuffer for the next reply.
 * m_Streaming tells whether a stream is open, so that further requests continue it instead of
 * sending a new GET. A codec change, an error or new credentials drop the connection.
 */
#include "core/camera/CorvellG7xxMicrophone.h"

#include "core/camera/CameraMicrophoneDefaults.h"
#include "core/device/framing/HttpFraming.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"

namespace {

// The codecs by "Audio Quality" value: 160 ms of 8 kHz audio per frame.
struct SQualityCodec {
  // The value sent to the camera as AudInCodec.
  const char* Key;
  int32_t Codec;
  int32_t BitRate;  // bit/s
  int32_t FrameSize;
};

// The row number is the "Audio Quality" value, and row 0 is the fallback for values outside the
// table. Frame sizes are in bytes: 40000 bit/s for 160 ms is 6400 bits, or 800 bytes.
constexpr SQualityCodec kQualityCodecs[] = {
    {"g711_64", eAudioCodecG711, 64000, 1280}, {"g726_40", eAudioCodecG726, 40000, 800},
    {"g726_32", eAudioCodecG726, 32000, 640},  {"g726_24", eAudioCodecG726, 24000, 480},
    {"g726_16", eAudioCodecG726, 16000, 320},
};
constexpr int32_t kQualityCodecCount = static_cast<int32_t>(sizeof(kQualityCodecs) / sizeof(kQualityCodecs[0]));

// The audio record carries the bit rate and not the row, so the row is found by its rate. This
// needs the rates in the table to stay distinct. An unknown rate or 0 gets the 1280 bytes of the
// first row.
int32_t FrameSizeForBitRate(int32_t bitRate) {
  for (const SQualityCodec& codec : kQualityCodecs) {
    if (codec.BitRate == bitRate) return codec.FrameSize;
  }
  return kQualityCodecs[0].FrameSize;
}

const char* StoredCodecName(int32_t codec) {
  if (codec == eAudioCodecG711) return "G711";
  if (codec == eAudioCodecG726) return "G726";
  return "Unknown";
}

}  // namespace

CCorvellG7xxMicrophone::CCorvellG7xxMicrophone(bool quiet, bool withG726)
    : CAudioDevice(quiet), m_OffersG726(withG726) {
  SetName("G7xx Microphone");
  m_Manufacturer.SetValue(CStdStr("Corvell"));
  const SCameraMicrophoneDefaults credentials = GetCameraMicrophoneDefaults();
  m_UserName.InitValue(credentials.UserName);
  m_Password.InitValue(credentials.Password);

  CTextTable& texts = *CTextTable::GetInstance();
  texts.AddText(11000, "G711 64 Kbps");
  if (m_OffersG726) {
    texts.AddText(11001, "G726 40 Kbps");
    texts.AddText(11002, "G726 32 Kbps");
    texts.AddText(11003, "G726 24 Kbps");
    texts.AddText(11004, "G726 16 Kbps");
  }
  texts.AddText(11005, "8 kHz");
  // Without G726 just row 0 is offered.
  const int32_t offered = m_OffersG726 ? kQualityCodecCount : 1;
  // The text numbers run parallel to the table rows: value 3 shows text 11003, "G726 24 Kbps". A
  // change in the row order must be made in the texts too.
  for (int32_t value = 0; value < offered; ++value) m_AudioQuality.AddItem(value, 11000 + value);
  m_AudioQuality.InitValue(0);
  m_SamplingFrequency.AddItem(0, 11005);
  m_SamplingFrequency.InitValue(0);
  m_AudioRecord.InitValue(true);

  AddProperty(&m_AudioQuality, true, true, true, true);
  AddProperty(&m_SamplingFrequency, true, true, true, true);
  AddProperty(&m_UserName, true, true, true, true);
  AddProperty(&m_Password, true, true, true, true);
  AddProperty(&m_AudioRecord, true, true, true, true);
}

CCorvellG7xxMicrophone::~CCorvellG7xxMicrophone() = default;

void CCorvellG7xxMicrophone::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  CreateHttpTransport(8192);
  UnregisterLogCallers(true, true);
}

int32_t CCorvellG7xxMicrophone::GetAudioCodec() {
  return m_AudioQuality.GetValue() != 0 ? eAudioCodecG726 : eAudioCodecG711;
}

void CCorvellG7xxMicrophone::SetStreamingMode(bool pathGiven) { SetHttpStreamingMode(m_Streaming, pathGiven, 4096); }

void CCorvellG7xxMicrophone::SendGetCommand(const char* path, const char* description, const CDataArray& info) {
  CCommandBlock command;
  if (!MakeGetCommand(path, description, info, command)) return;
  // The mode depends on whether the command has an address, so it is set once the command is built
  // and before it is queued.
  SetStreamingMode(!command.Address.IsEmpty());
  QueueCommand(command, false);
}

bool CCorvellG7xxMicrophone::MakeGetCommand(const char* path, const char* description, const CDataArray& info,
                                            CCommandBlock& command) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
  // Without a TCP/IP port there is no host to name, and SendGetCommand then queues nothing.
  if (tcpIpPort == nullptr || tcpIpPort->GetType() != ePortTypeTcpIp) return false;
  const CStdStr target(path);
  // An empty path leaves address and header lines empty. QueueStreamRequest uses this to go on
  // reading an open stream.
  if (!target.empty()) {
    command.Address = CDataArray(("GET " + target).c_str());
    CStdStr lines = "Host: " + tcpIpPort->GetServerNameAndPort() + "\r\n";
    const CStdStr user = m_UserName.GetValue();
    const CStdStr password = m_Password.GetValue();
    if (m_BasicAuthorization && (!user.empty() || !password.empty()))
      lines += HttpFraming::BasicAuthorizationLine(user, password);
    command.Command = CDataArray(lines.c_str());
  }
  // The info is not part of the request text. It stays with the command, where OnReceived finds it
  // again.
  command.Info = info;
  command.SetDescription(description);
  return true;
}

bool CCorvellG7xxMicrophone::SetAudioCodec(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  property->RemoveRequest();
  // New credentials need no command to the camera. The connection is dropped, and later requests
  // are built with the new values.
  if (property == &m_UserName || property == &m_Password) {
    OnDeviceNotUsed();
    return false;
  }
  if (property != &m_AudioQuality) return false;

  const int32_t quality = m_AudioQuality.GetValue();
  const char* key = kQualityCodecs[0].Key;
  if (quality >= 0 && quality < kQualityCodecCount) key = kQualityCodecs[quality].Key;
  CStdStr path;
  path.Format("/command/camera.cgi?AudioIn=on&AudInCodec=%s", key);
  // The frequency has no command of its own: the codec setting carries it.
  m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
  m_SamplingFrequency.RemoveRequest();
  // The open stream was requested with the previous codec. m_Streaming must be cleared before
  // SendGetCommand, which passes it on when it sets the streaming mode.
  DropStreamConnection();
  m_Streaming = false;
  SendGetCommand(path.c_str(), ("Set " + property->GetName()).c_str(), CDataArray());
  return true;
}

bool CCorvellG7xxMicrophone::RequestStream(os::CEvent* stopEvent) {
  const int32_t quality = m_AudioQuality.GetValue();
  // The record fixes codec and bit rate at the time of the request, so a reply is cut by these
  // values even if the quality changes meanwhile.
  SAudioInfo record;
  record.Time = CDateTime::Now();
  record.Codec = static_cast<uint8_t>(quality != 0 ? eAudioCodecG726 : eAudioCodecG711);
  record.Channels = GetChannelCount();
  record.SamplingFrequency = GetSamplingFrequency();
  // A quality outside the table gives a rate of 0, for which OnReceived uses frames of 1280 bytes
  // and a duration of 0.
  record.BitRate = quality >= 0 && quality < kQualityCodecCount ? kQualityCodecs[quality].BitRate : 0;
  QueueStreamRequest(record, "/audio");
  return false;
}

void CCorvellG7xxMicrophone::QueueStreamRequest(const SAudioInfo& record, const char* streamPath) {
  m_Streaming = KeepStreamConnection(m_Streaming);
  const char* path = "";
  // A new stream starts with an empty buffer and time line. Bytes left from the old connection
  // would otherwise be joined to the new data and shift the frame borders.
  if (!m_Streaming) {
    path = streamPath;
    m_ReceiveBuffer.Release();
    m_NextFrameTime = CDateTime();
    m_StreamEnd = CDateTime();
  }
  m_Streaming = true;
  SendGetCommand(path, kRequestStream, record.ToDataArray());
}

bool CCorvellG7xxMicrophone::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  // Replies to other commands carry no audio and are done here.
  if (command.GetDescription() != kRequestStream) return true;
  SAudioInfo record;
  if (!record.Read(command.Info)) {
    Log("OnReceived: Can't retrieve Audio Info from SendCommand", eLogError);
    return false;
  }

  const int32_t previousBytes = m_ReceiveBuffer.GetLength();
  const CDataArray buffer = m_ReceiveBuffer.Concat(reply.Data);
  const int32_t frameSize = FrameSizeForBitRate(record.BitRate);
  // A record of no channels counts as one rather than dividing by zero.
  const int64_t channels = record.Channels > 0 ? record.Channels : 1;
  // 1280 bytes at 64000 bit/s on one channel give 1280 * 8000 / 64000 = 160 ms, and two channels
  // give 80 ms. Multiplying first keeps the precision of the integer division.
  const int64_t durationMs = record.BitRate > 0 ? int64_t{frameSize} * 8000 / channels / record.BitRate : 0;
  const CTimeInterval duration(durationMs * kTicksPerMillisecond);
  CDateTime frameTime = record.Time;
  // Bytes kept from the last reply begin the first frame, so it takes the time noted for them and
  // not the time of this request.
  if (!m_NextFrameTime.IsZero()) frameTime = m_NextFrameTime;
  m_NextFrameTime = CDateTime();
  // A reply queued before the stream's time line had reached it (bytes that came in a
  // burst) continues the line instead of going back in time.
  if (frameTime < m_StreamEnd) frameTime = m_StreamEnd;

  // Checked once before the loop, so that no text is formatted for each frame when the log is off.
  const bool logged = !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this);
  int32_t position = 0;
  // Takes whole frames only: 3000 bytes with a frame size of 1280 give two frames and leave 440
  // bytes. The sum is 64-bit so that it cannot overflow.
  while (int64_t{position} + frameSize <= buffer.GetLength()) {
    RecordFrameStatistics(frameSize);
    const int32_t index = StoreAudioFrame(record, buffer.SubArray(position, frameSize), frameTime);
    if (logged) {
      CStdStr text;
      text.Format(
          "OnReceived: Stored %s frame with index %d of size %d bytes, %d channel(s), samplerate %d bps, bitrate %d, "
          "timestamp %s, duration %s at position %d of %d, %d from last package",
          StoredCodecName(record.Codec), index, frameSize, record.Channels, record.SamplingFrequency, record.BitRate,
          frameTime.Format("%h:%M:%S.%03L").c_str(), duration.FormatTokens("%h:%M:%S.%03L").c_str(), position,
          buffer.GetLength(), previousBytes);
      Log(text.c_str(), eLogInfo);
    }
    frameTime += duration;
    position += frameSize;
  }
  // A reply too short for a frame stores nothing and so must not move the end of the time line.
  if (position > 0) m_StreamEnd = frameTime;
  m_ReceiveBuffer = buffer.SubArray(position);
  // After the loop frameTime is the time at which the kept bytes begin. With nothing kept it stays
  // unset, and the next reply starts from its own record's time.
  if (!m_ReceiveBuffer.IsEmpty()) m_NextFrameTime = frameTime;
  return true;
}

void CCorvellG7xxMicrophone::OnError(const CCommandBlock& command, int32_t kind) {
  // The error is handled first, while the connection still exists, and the stream is dropped
  // afterwards.
  OnErrorWait(command, kind);
  OnDeviceNotUsed();
}

void CCorvellG7xxMicrophone::OnDeviceNotUsed() {
  DropStreamConnection();
  m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
  // With the flag cleared, the next QueueStreamRequest no longer takes the dropped connection for
  // an open stream.
  m_Streaming = false;
}
