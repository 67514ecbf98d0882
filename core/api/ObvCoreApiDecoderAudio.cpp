/*
 * Takes encoded frames from an audio device and decodes them to 16-bit samples, keeping buffers
 * and decoder state in the object between calls. GetCurrentFrame must come first: it stores the
 * bytes, their length and the header that DecodeG7xx and DecodeAac work from. The caller picks the
 * decoder that fits the codec, then reads the result through GetAudioInfo. Decoder state carries
 * over from frame to frame and is dropped when the codec or bit rate changes, or by
 * ReleaseDecoders.
 */
#include "core/api/ObvCoreApiDecoderAudio.h"

#include <cstring>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/AudioDevice.h"
#include "core/camera/AudioInfo.h"
#include "core/media/AacDecoder.h"
#include "core/media/G7xxDecoding.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

constexpr int32_t kAudioCategory = 14;
constexpr int32_t kCodecG711 = 1;
constexpr int32_t kCodecG726 = 2;
constexpr int32_t kCodecAac = 4;

// The PCM of one AAC frame at 64 and 128 kbit/s (1024 samples, two channels).
constexpr int32_t kAacFrameBytes = 4096;
// The most one AAC frame can give: 2048 samples (with spectral band replication) of eight
// channels. Used at other rates, whose frames are not known in advance.
constexpr int32_t kAacLargestFrameBytes = 2048 * 8 * 2;

// SamplesPer and BytesPer give the packing as a whole-number ratio. At 40 kbit/s a sample takes 5
// bits, so 5 bytes hold 8 samples and 100 bytes give 160.
struct SG7xxRate {
  int32_t BitRate;
  int32_t Type;
  int32_t SamplesPer;  // samples = L * SamplesPer / BytesPer
  int32_t BytesPer;
  const char* ErrorText;
  int32_t Code;
};

// Each bit rate appears once, so the search in DecodeG7xx finds at most one row.
constexpr SG7xxRate kG7xxRates[] = {
    {64000, kG711MuLaw, 1, 1, "Audio Decode : Decode error(G711 64kbps.)", OBV_ERR_DECODER_CANT_DECODE_G711_64},
    {40000, kG726Rate40, 8, 5, "Audio Decode : Decode error(G726 40kbps.)", OBV_ERR_DECODER_CANT_DECODE_G726_40},
    {32000, kG726Rate32, 2, 1, "Audio Decode : Decode error(G726 32kbps.)", OBV_ERR_DECODER_CANT_DECODE_G726_32},
    {24000, kG726Rate24, 8, 3, "Audio Decode : Decode error(G726 24kbps.)", OBV_ERR_DECODER_CANT_DECODE_G726_24},
    {16000, kG726Rate16, 4, 1, "Audio Decode : Decode error(G726 16kbps.)", OBV_ERR_DECODER_CANT_DECODE_G726_16},
};

}  // namespace

CObvCoreApiDecoderAudio::CObvCoreApiDecoderAudio()
    : m_AacDecoder(std::make_unique<CAacDecoder>()), m_G726State(std::make_unique<CG726State>()) {
  m_AacDecoder->Init();
}

CObvCoreApiDecoderAudio::~CObvCoreApiDecoderAudio() { ReleaseDecoders(); }

// OBV_OK does not by itself mean a new frame: the caller must also check foundIndex, which is -1
// when there was none.
int32_t CObvCoreApiDecoderAudio::GetCurrentFrame(const SObvCoreExtendedId& deviceId, int32_t frameIndex,
                                                 int32_t& foundIndex) {
  CObvCoreUseLock useLock(deviceId);
  CDevice* device = CObvCoreUtility::GetDevice(deviceId, true, false, true);
  if (!device) {
    CObvCoreApiTrace::ReportError("Audio Monitoring : Get Current Frame error(Access audio device error. %s)",
                                  CObvCoreApiTrace::FormatId(deviceId).c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  auto* audio = dynamic_cast<CAudioDevice*>(device);
  if (device->GetCategory() != kAudioCategory || !audio) {
    CObvCoreApiTrace::ReportError("Audio Monitoring : Get Current Frame error(device category is not audio. %s)",
                                  CObvCoreApiTrace::FormatId(deviceId).c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  }
  CDataArray data;
  SAudioInfo info;
  foundIndex = audio->GetCurrentFrame(data, info, frameIndex, nullptr);
  // No frame: the last one and the decoder states stay as they are.
  if (foundIndex == -1) return OBV_OK;

  // Saved before the header is overwritten, because the change test below needs the old and the
  // new values.
  const int32_t previousCodec = m_Header.Codec;
  const int32_t previousBitRate = m_Header.BitRate;
  m_Header.Codec = info.Codec;
  m_Header.Channels = info.Channels;
  m_Header.SamplingFrequency = info.SamplingFrequency;
  m_Header.BitRate = info.BitRate;
  CObvCoreUtility::TimeToApiTime(info.Time, m_Header.Time);
  m_Codec = info.Codec;
  const bool changed = m_Header.Codec != previousCodec || m_Header.BitRate != previousBitRate;
  m_HeldIndex = foundIndex;
  // The old codec decides which state is dropped. Going from G726 at 32000 to G726 at 24000 also
  // counts as a change and resets it.
  if (changed && previousCodec == kCodecG726) FreeG726Decoder(*m_G726State);
  // Created again by the next AAC decode.
  if (changed && previousCodec == kCodecAac) m_AacDecoder->Release();

  const int32_t length = data.GetLength();
  // AAC input gets twice its length: a frame of 300 bytes asks for a buffer of 600.
  const int32_t needed = m_Codec == kCodecAac ? 2 * length : length;
  // The buffer grows but does not shrink, so a shorter frame reuses it and m_InputLength alone
  // tells how much is valid. An empty frame still gets one byte, which keeps m_Input non-null.
  if (m_Header.InputCapacity < needed || !m_Input) {
    m_Input = std::make_unique<uint8_t[]>(static_cast<size_t>(needed > 0 ? needed : 1));
    m_Header.InputCapacity = needed;
  }
  if (length > 0) std::memcpy(m_Input.get(), data.GetData(0), static_cast<size_t>(length));
  m_InputLength = length;
  return OBV_OK;
}

// Takes bytes, while the buffer counts 16-bit samples, so an odd size rounds up: 5 bytes give 3
// samples. Another size, even a smaller one, replaces the buffer and loses its content; zero or
// less is refused.
bool CObvCoreApiDecoderAudio::SizeOutput(int32_t bytes) {
  if (bytes <= 0) return false;
  if (bytes != m_OutputCapacity || !m_Output) {
    m_Output = std::make_unique<int16_t[]>(static_cast<size_t>(bytes + 1) / 2);
    m_OutputCapacity = bytes;
  }
  return true;
}

int32_t CObvCoreApiDecoderAudio::DecodeG7xx() {
  const SG7xxRate* rate = nullptr;
  if (m_Codec == kCodecG711 || m_Codec == kCodecG726) {
    for (const SG7xxRate& row : kG7xxRates) {
      if (row.BitRate == m_Header.BitRate) rate = &row;
    }
  }
  // Another codec or rate has no decoding that fits its bytes.
  if (!rate) {
    CObvCoreApiTrace::ReportError("Audio Decode : Decode error(fatal error.)");
    return OBV_ERR_DECODER_FATAL;
  }
  // An ADPCM state belongs to the frames decoded before: a frame that does not follow them (a
  // cue, the same frames again) is decoded from the reset state, as it was encoded, or it
  // starts with a click. Indices count modulo 2^31.
  if (m_Codec == kCodecG726 && m_DecodedIndex >= 0 && m_HeldIndex != ((m_DecodedIndex + 1) & 0x7FFFFFFF)) {
    FreeG726Decoder(*m_G726State);
  }
  m_DecodedIndex = m_HeldIndex;
  const int32_t length = m_InputLength > 0 ? m_InputLength : 0;
  // The product is formed in 64 bits so that a long input cannot overflow it. The division drops a
  // partial sample: at 24 kbit/s 60 bytes give 160 samples, and 61 bytes give 162.
  const int32_t samples = static_cast<int32_t>(int64_t{length} * rate->SamplesPer / rate->BytesPer);
  int outBytes = 2 * samples;
  // An empty frame gives zero bytes of output, which SizeOutput refuses, so it ends with the error
  // of its rate.
  if (!m_Input || !SizeOutput(outBytes) ||
      !AudioG7xxDecode(m_Input.get(), m_Output.get(), length, outBytes, rate->Type, *m_G726State)) {
    CObvCoreApiTrace::ReportError("%s", rate->ErrorText);
    return rate->Code;
  }
  m_OutputCount = outBytes / 2;
  return OBV_OK;
}

int32_t CObvCoreApiDecoderAudio::DecodeAac() {
  const int32_t bitRate = m_Header.BitRate;
  const int32_t capacity = bitRate == 64000 || bitRate == 128000 ? kAacFrameBytes : kAacLargestFrameBytes;
  int count = capacity;
  // The order matters: the decoder is called only with input present and the output buffer sized.
  if (m_Input && m_InputLength > 0 && SizeOutput(capacity) &&
      m_AacDecoder->Decode(m_Input.get(), static_cast<unsigned>(m_InputLength), m_Output.get(), count)) {
    m_OutputCount = count;
    return OBV_OK;
  }
  if (bitRate == 128000) {
    CObvCoreApiTrace::ReportError("Audio Decode : Decode error(AAC48 128kbps.)");
    return OBV_ERR_DECODER_CANT_DECODE_AAC48_128;
  }
  if (bitRate == 64000) {
    CObvCoreApiTrace::ReportError("Audio Decode : Decode error(AAC16 64kbps.)");
    return OBV_ERR_DECODER_CANT_DECODE_AAC16_64;
  }
  CObvCoreApiTrace::ReportError("Audio Decode : Decode error(fatal error.)");
  return OBV_ERR_DECODER_FATAL;
}

// Hands out pointers into the object's own buffers. The caller must not free them, and they end
// with ReleaseDecoders or when a later frame or decode replaces the buffer.
int32_t CObvCoreApiDecoderAudio::GetAudioInfo(SObvCoreAudioData& data, SObvCoreAudioFrameInfo& header) {
  header = m_Header;
  data.Codec = m_Codec;
  data.Input = m_Input.get();
  data.InputLength = m_InputLength;
  data.Output = m_Output.get();
  data.OutputCount = m_OutputCount;
  data.Spare = nullptr;
  return OBV_OK;
}

// The object stays usable: the decoder objects are kept, and the next GetCurrentFrame allocates
// its input again.
void CObvCoreApiDecoderAudio::ReleaseDecoders() {
  m_Input.reset();
  m_InputLength = -1;
  m_Output.reset();
  m_OutputCount = -1;
  m_OutputCapacity = 0;
  // The next frame must find no buffer to write into.
  m_Header.InputCapacity = -1;
  FreeG726Decoder(*m_G726State);
  // With -1 the sequence test in DecodeG7xx is skipped for the next frame, whose G726 state has
  // just been reset here.
  m_DecodedIndex = -1;
  m_AacDecoder->Release();
}
