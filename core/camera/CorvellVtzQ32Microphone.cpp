#include "core/camera/CorvellVtzQ32Microphone.h"

CCorvellVtzQ32Microphone::CCorvellVtzQ32Microphone(bool quiet, bool withG726)
    : CCorvellModelMicrophone(quiet, withG726, 48, "VTZ-Q32 Microphone") {
  m_ChannelCount = 2;
  m_BasicAuthorization = false;
}

bool CCorvellVtzQ32Microphone::SetAudioCodec(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  property->RemoveRequest();
  const bool codec = property == &m_AudioQuality || property == &m_SamplingFrequency;
  // Another setting (the device's name, say) does not change the stream: restarting it for
  // each one would drop the audio just opened.
  if (!codec && property != &m_UserName && property != &m_Password) return false;
  // Both codec settings are asked for together (at thread start): one restart serves both.
  if (codec) {
    m_AudioQuality.RemoveRequest();
    m_SamplingFrequency.RemoveRequest();
  }
  DropStreamConnection();
  m_Streaming = false;
  return true;
}

bool CCorvellVtzQ32Microphone::RequestStream(os::CEvent* stopEvent) {
  SAudioInfo record;
  record.Time = CDateTime::Now();
  record.Codec = eAudioCodecG711;
  record.Channels = GetChannelCount();
  record.SamplingFrequency = GetSamplingFrequency();
  record.BitRate = 64000;
  QueueStreamRequest(record, "/command/soundreceive.cgi");
  return false;
}
