// The video channel, audio input and pan/tilt settings: read from the camera's "camera"
// group, sent as "/command/camera.cgi" commands, kept in the driver.

#include <string>

#include "plugins/common/CorvellCommon.h"

namespace {

// A channel's key: the word, the channel number and "=".
std::string ChannelKey(const char* word, int32_t channel) { return word + std::to_string(channel) + "="; }

// The image sizes a camera may give by their width alone.
struct SWidthOnlySize {
  int32_t Width;
  int32_t Height;
  const char* Text;
};
constexpr SWidthOnlySize kWidthOnlySizes[] = {
    {160, 120, "160x120"}, {320, 240, "320x240"}, {384, 288, "384x288"}, {640, 480, "640x480"}};

// Ties the camera's word for a codec to the texts and numbers the interface shows.
// InquireAudioSettings looks rows up by Value.
struct SAudioInputCodec {
  const char* Value;  // of "AudInCodec="
  const char* Codec;
  const char* BitRateText;
  int32_t BitRate;
  const char* FrameSizeText;
  int32_t FrameSize;
};
// For G711 and G726 the frame size is the bit rate divided by 50: 64000 gives 1280 and 16000 gives
// 320. The AAC rows have 0, no fixed size.
constexpr SAudioInputCodec kAudioInputCodecs[] = {
    {"g711_64", "G711", "64 Kbps", 64000, "1280 bytes", 1280},
    {"g726_40", "G726", "40 Kbps", 40000, "800 bytes", 800},
    {"g726_32", "G726", "32 Kbps", 32000, "640 bytes", 640},
    {"g726_24", "G726", "24 Kbps", 24000, "480 bytes", 480},
    {"g726_16", "G726", "16 Kbps", 16000, "320 bytes", 320},
    {"aac16_64", "AAC", "64 Kbps", 64000, "0 bytes", 0},
    {"aac48_128", "AAC", "128 Kbps", 128000, "0 bytes", 0},
};

// Decides in ReadChannelKeys whether the quality or the bit rate is read.
enum class ECodecKind { Jpeg, Mpeg4, H264 };

}  // namespace

// Fetches the "camera" group, merges it into the stored settings and returns a copy of them. The
// caller chooses the channel through channelNumber.
int32_t CCorvellCommon::InquireVideoSettings(SLibDVideoSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  // Taken now because the whole structure is overwritten at the end.
  const int32_t channel = settings->channelNumber;
  {
    CSimpleLockGuard guard(m_PictureModeLock);
    // Emptied before the request, so a failed inquiry does not leave an older reply behind. The
    // lock is released meanwhile and taken again to store the new reply.
    m_CameraReply.clear();
  }
  std::string reply;
  if (!InquireGroup("camera", reply)) return GetLastErrorCode();
  {
    CSimpleLockGuard guard(m_PictureModeLock);
    m_CameraReply = reply;
  }

  // Held until the copy is made, so the caller gets one consistent state. ReadCameraWideKeys takes
  // m_CodecListLock inside this lock; taking the two in the opposite order elsewhere could
  // deadlock.
  CSimpleLockGuard guard(m_ConfigurationLock);
  ReadCameraWideKeys(reply);
  ReadChannelKeys(reply, channel);
  if (m_DeviceInfo.multiInputEncoder || m_DeviceInfo.firstCount == 0) m_VideoSettings.channelId = m_ChannelId;
  ReadReplyInt(reply, "UcVideoPort=", m_VideoSettings.port);
  ReadReplyInt(reply, "UcVideoPort1=", m_VideoSettings.port1);
  ReadReplyInt(reply, "UcVideoPort2=", m_VideoSettings.port2);
  ReadReplyInt(reply, "RTSPPort=", m_VideoSettings.rtspPort);
  *settings = m_VideoSettings;
  return kLibDDone;
}

// Merges the keys that apply to the whole camera and rebuilds the capability tables only when one
// of them differs from the stored value. The caller must hold m_ConfigurationLock.
void CCorvellCommon::ReadCameraWideKeys(const std::string& reply) {
  SLibDVideoSettings& current = m_VideoSettings;
  CSimpleLockGuard guard(m_CodecListLock);
  m_ResolutionFilter.Initialize(m_DeviceInfo.modelName);
  bool changed = false;
  std::string value;
  if (ReadReplyValue(reply, "VideoStd=", value)) {
    // Starts from the stored standard, so a value naming neither pal nor ntsc changes nothing.
    int32_t standard = current.videoStandard;
    if (value.find("pal") != std::string::npos) {
      standard = 0;
    } else if (value.find("ntsc") != std::string::npos) {
      standard = 1;
    }
    changed |= standard != current.videoStandard;
    current.videoStandard = standard;
  }
  int32_t width = 0;
  int32_t height = 0;
  if (ReadReplyValue(reply, "VidCapSize=", value) && ReadIntPair(value, width, height)) {
    // The filter receives each criterion found in the reply, whether or not the value has changed,
    // because Initialize runs on every call.
    m_ResolutionFilter.SetFilterItemCriteria("VideoCapSizeFilter", value);
    changed |= width != current.captureWidth || height != current.captureHeight;
    current.captureWidth = width;
    current.captureHeight = height;
  }
  if (ReadReplyValue(reply, "Stedra=", value)) {
    m_ResolutionFilter.SetFilterItemCriteria("StedraFilter", value);
    const bool on = value == "on";
    changed |= on != current.stedra;
    current.stedra = on;
  }
  if (ReadReplyValue(reply, "ImageMaxSize=", value) && ReadIntPair(value, width, height)) {
    m_ResolutionFilter.SetFilterItemCriteria("ImageMaxSizeFilter", value);
    changed |= width != current.largestImageWidth || height != current.largestImageHeight;
    current.largestImageWidth = width;
    current.largestImageHeight = height;
  }
  if (changed) {
    // The tables are built from the new values before the codec list is filtered, all under the
    // codec list lock.
    BuildCapabilityTables(current.videoStandard, current.captureWidth, current.captureHeight);
    m_ResolutionFilter.GetFilteredResolutionList(m_VideoCodecList.codecs);
  }
}

// Merges the keys of channel n, such as "ImageCodec1=" for channel 1. Settings whose key is absent
// keep their stored values. The caller must hold m_ConfigurationLock.
void CCorvellCommon::ReadChannelKeys(const std::string& reply, int32_t n) {
  SLibDVideoSettings& current = m_VideoSettings;
  std::string value;
  // Also stands when the codec key is absent or its word unknown: the quality is then read and the
  // stored codec name kept.
  ECodecKind kind = ECodecKind::Jpeg;
  if (ReadReplyValue(reply, ChannelKey("ImageCodec", n), value)) {
    // A word naming two codecs counts as the first one, so "mpeg4-jpeg" below is MPEG4.
    if (value == "jpeg" || value == "jpeg-mpeg4") {
      current.codecName = "JPEG";
    } else if (value == "mpeg4" || value == "mpeg4-jpeg") {
      current.codecName = "MPEG4";
      kind = ECodecKind::Mpeg4;
    } else if (value == "h264") {
      current.codecName = "H.264";
      kind = ECodecKind::H264;
    }
  }

  if (ReadReplyValue(reply, ChannelKey("ImageSize", n), value)) {
    const size_t comma = value.find(',');
    const std::string widthPart = comma == std::string::npos ? std::string() : value.substr(0, comma);
    const std::string heightPart = comma == std::string::npos ? std::string() : value.substr(comma + 1);
    int32_t width = 0;
    int32_t height = 0;
    if (ReadLeadingInt(widthPart, width) && ReadLeadingInt(heightPart, height)) {
      current.imageSize.width = width;
      current.imageSize.height = height;
      if (height != 0) {
        // "640,480" is shown as "640x480".
        current.imageSize.label = widthPart + "x" + heightPart;
      } else {
        // A height of 0 means only the width was given: "640,0" becomes 640 by 480 with its label.
        // A width not in the table keeps the height 0 and the earlier label.
        for (const SWidthOnlySize& size : kWidthOnlySizes) {
          if (size.Width != width) continue;
          current.imageSize.height = size.Height;
          current.imageSize.label = size.Text;
        }
      }
    }
  }

  int32_t number = 0;
  if (ReadReplyValue(reply, ChannelKey("FrameRate", n), value) && ReadLeadingInt(value, number)) {
    // The text is the camera's value with the unit added, the number its leading integer: "15"
    // gives "15fps" and 15.
    current.frameRate = {value + "fps", number};
  }
  // Only one of the two is updated; the other keeps the value stored before.
  if (kind == ECodecKind::Jpeg) {
    if (ReadReplyValue(reply, ChannelKey("Quality", n), value) && ReadLeadingInt(value, number)) {
      current.quality = {"Level " + value, number};
    }
  } else if (ReadReplyValue(reply, ChannelKey("BitRate", n), value) && ReadLeadingInt(value, number)) {
    current.bitRate = {value + "kbit/s", number};
  }
}

// Sends codec, size, frame rate and quality or bit rate in one command, and stores the settings
// only once that succeeds.
int32_t CCorvellCommon::SetVideoChannel(const SLibDVideoSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  const SLibDVideoSettings& wanted = *settings;
  const char* codec = "jpeg";
  std::string parameter = "BitRate";
  int32_t value = wanted.bitRate.value;
  if (wanted.codecName == "MPEG4") {
    codec = "mpeg4";
  } else if (wanted.codecName == "H.264") {
    codec = "h264";
  } else {
    // Any codec name other than "MPEG4" and "H.264" is sent as jpeg, with a quality instead of a
    // bit rate. GetQualityParamName supplies that parameter's name.
    parameter = GetQualityParamName();
    value = wanted.quality.value;
  }
  bool eflip = false;
  {
    // The flag is copied out so that the lock is not held during the request.
    CSimpleLockGuard guard(m_CodecListLock);
    eflip = m_VideoCodecList.eflip != 0;
  }
  const int32_t n = wanted.channelNumber;
  // For channel 1 this may read
  // "ImageCodec1=h264&ImageSize1=1280,720&FrameRate1=30&BitRate1=2000". Eflip is added only when
  // the codec list has it, and is on for a rotation of exactly 180.
  const int32_t result =
      eflip ? SendCommand("/command/camera.cgi?ImageCodec%d=%s&ImageSize%d=%d,%d&FrameRate%d=%d&%s%d=%d&Eflip=%s", n,
                          codec, n, wanted.imageSize.width, wanted.imageSize.height, n, wanted.frameRate.value,
                          parameter.c_str(), n, value, wanted.rotation == 180 ? "on" : "off")
            : SendCommand("/command/camera.cgi?ImageCodec%d=%s&ImageSize%d=%d,%d&FrameRate%d=%d&%s%d=%d", n, codec, n,
                          wanted.imageSize.width, wanted.imageSize.height, n, wanted.frameRate.value,
                          parameter.c_str(), n, value);
  if (result != kLibDDone) return result;
  CSimpleLockGuard guard(m_ConfigurationLock);
  // Replaces the whole structure, including the fields the command does not carry.
  m_VideoSettings = wanted;
  return kLibDDone;
}

int32_t CCorvellCommon::InquireAudioSettings(SLibDAudioSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (!InquireGroup("camera", reply)) return GetLastErrorCode();
  {
    // The stored settings are the starting point. What is read from the reply goes into the
    // caller's copy only, not back into m_AudioSettings.
    CSimpleLockGuard guard(m_ConfigurationLock);
    *settings = m_AudioSettings;
  }
  settings->samplingRate = {"8 kHz", 8000};
  std::string value;
  if (!ReadReplyValue(reply, "AudInCodec=", value)) return kLibDDone;
  for (const SAudioInputCodec& codec : kAudioInputCodecs) {
    // A word not in the table leaves the stored codec, bit rate and frame size in place.
    if (value != codec.Value) continue;
    settings->codecName = codec.Codec;
    settings->bitRate = {codec.BitRateText, codec.BitRate};
    settings->frameSize = {codec.FrameSizeText, codec.FrameSize};
  }
  return kLibDDone;
}

// Builds the camera's codec word from a name and a number, the reverse of the lookup in
// kAudioInputCodecs.
int32_t CCorvellCommon::SetAudioCodec(const SLibDAudioSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  std::string word = "g711";
  // Kept for any name other than "G726" and "AAC", which gives "g711_64" whatever the bit rate
  // says.
  int32_t number = 64;
  if (settings->codecName == "G726") {
    word = "g726";
    // The camera's word counts in thousands: 32000 gives "g726_32".
    number = settings->bitRate.value / 1000;
  } else if (settings->codecName == "AAC") {
    // A bit rate of 64000 gives "aac16_64"; any other selects aac48, so 128000 gives "aac48_128".
    word = settings->bitRate.value == 64000 ? "aac16" : "aac48";
    number = settings->bitRate.value / 1000;
  }
  // The same command also switches the audio input on.
  const int32_t result = SendCommand("/command/camera.cgi?AudInCodec=%s_%d&AudioIn=on", word.c_str(), number);
  if (result != kLibDDone) return result;
  CSimpleLockGuard guard(m_ConfigurationLock);
  m_AudioSettings = *settings;
  return kLibDDone;
}

// Only stores the settings for GetPanTiltSettings; nothing is sent to the camera.
int32_t CCorvellCommon::SetPanTiltSettings(const SLibDPanTiltSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_ConfigurationLock);
  m_PanTiltSettings = *settings;
  return kLibDDone;
}

int32_t CCorvellCommon::GetPanTiltSettings(SLibDPanTiltSettings* settings) {
  if (settings == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_ConfigurationLock);
  *settings = m_PanTiltSettings;
  return kLibDDone;
}
