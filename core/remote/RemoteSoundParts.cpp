/*
 * Turns one audio part of a server's multipart reply into a two-part device frame and remembers
 * the sound format last seen. ReadRemoteSoundPart starts from the sound information carried in the
 * command and then lays the part header's values over it. CRemoteSoundFormat::Take compares such
 * information with the stored format and signals a difference. Each getter locks for itself, so
 * codec, channels and rate are not read as one unit.
 */
#include "core/remote/RemoteSoundParts.h"

#include "core/remote/RemoteMedia.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextRoutines.h"

namespace {

const char* CodecName(int32_t codec) {
  switch (codec) {
    case eAudioCodecMp3:
      return "MP3";
    case eAudioCodecG711:
      return "G711";
    case eAudioCodecG726:
      return "G726";
    default:
      return "Other";
  }
}

}  // namespace

bool ReadRemoteSoundPart(const CRemotePartHeader& header, const CCommandBlock& reply, const CCommandBlock& command,
                         CDeviceFrame& frame, SAudioInfo& info, CDateTime& time) {
  if (command.Info.GetLength() < SAudioInfo::kSize || !info.Read(command.Info)) return false;
  // The template's time is handed out first, because info.Time is cleared next and refilled from
  // the part's own Time-Stamp.
  time = info.Time;
  info.Time = CDateTime();
  header.GetTime("Time-Stamp", info.Time);
  // The same 3 that CRemoteSoundFormat starts with; it stays when the Content-Type is absent or
  // none of those below.
  info.Codec = 3;
  CStdStr contentType;
  if (header.GetContentType(contentType)) {
    contentType = ToLowerText(contentType.c_str());
    if (contentType == "audio/mpeg") info.Codec = eAudioCodecMp3;
    if (contentType == "audio/g711") info.Codec = eAudioCodecG711;
    if (contentType == "audio/g726") info.Codec = eAudioCodecG726;
  }
  header.GetInt("Channels", info.Channels);
  header.GetInt("SampleRate", info.SamplingFrequency);
  header.GetInt("BitRate", info.BitRate);
  // Must be set before ToDataArray writes info into the frame.
  info.DataLength = static_cast<uint32_t>(reply.Data.GetLength());
  frame.RemoveAll();
  frame.Add(CTaggedDataArray(eFramePartAudioInfo, info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartAudioData, reply.Data));
  return true;
}

CStdStr FormatStoredSound(const SAudioInfo& info, int64_t storedIndex, int32_t indexNumber, int32_t length) {
  CStdStr text;
  text.Format(
      "CraftStoreData: Stored %s frame with index %ld (%ld) of size %d bytes, %d channel(s), samplerate %d bps, "
      "bitrate %d, timestamp %s",
      CodecName(info.Codec), static_cast<long>(storedIndex), static_cast<long>(indexNumber), length, info.Channels,
      info.SamplingFrequency, info.BitRate, info.Time.Format("%h:%M:%S.%03L").c_str());
  return text;
}

void CRemoteSoundFormat::Take(const SAudioInfo& info, TProperty<int32_t>& samplingFrequency) {
  {
    // The lock ends with this block, before the property is touched: whoever reacts to the change
    // calls the getters, which take it.
    CSimpleLockGuard guard(m_Lock);
    if (info.Codec == m_Codec && info.Channels == m_ChannelCount && info.SamplingFrequency == m_SampleRate) return;
    m_Codec = info.Codec;
    m_ChannelCount = info.Channels;
    m_SampleRate = info.SamplingFrequency;
  }
  // The value is written back unchanged as the signal; the new rate is read through GetSampleRate.
  samplingFrequency.SetValue(samplingFrequency.GetValue());
  samplingFrequency.RemoveRequest();
}

int32_t CRemoteSoundFormat::GetCodec() {
  CSimpleLockGuard guard(m_Lock);
  return m_Codec;
}

int32_t CRemoteSoundFormat::GetChannelCount() {
  CSimpleLockGuard guard(m_Lock);
  return m_ChannelCount;
}

int32_t CRemoteSoundFormat::GetSampleRate() {
  CSimpleLockGuard guard(m_Lock);
  return m_SampleRate;
}
