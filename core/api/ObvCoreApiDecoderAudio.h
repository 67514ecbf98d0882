#pragma once
// The audio decoder object of the core interface: it fetches the audio frames of a microphone
// (a file microphone: of its recording) and decodes G.711, G.726 and AAC frames into 16-bit
// PCM. An application makes one per audio stream it plays. It takes no lock: one thread uses
// it at a time. Each object keeps its own G.726 state, so streams decoded at once stay apart.

#include <cstdint>
#include <memory>

#include "core/runtime/ObvCoreTime.h"

class CAacDecoder;
class CG726State;
struct SObvCoreExtendedId;

// The header of the last frame; -1 marks what is not known before the first frame.
struct SObvCoreAudioFrameInfo {
  static constexpr uint32_t kMagic = 0x1A647541;

  uint32_t Magic = kMagic;
  uint16_t Size = 56;
  uint8_t Zero = 0;
  uint8_t Version = 1;
  SObvCoreTime Time;
  int32_t Codec = 3;  // 1 G.711, 2 G.726, 4 AAC; 3 before the first frame
  int32_t Channels = -1;
  int32_t SamplingFrequency = -1;  // Hz
  int32_t BitRate = -1;            // bit/s
  int32_t InputCapacity = -1;      // bytes the input buffer holds
  uint32_t Reserved = 0;
};

// The object's buffers as the application sees them; the object keeps them.
struct SObvCoreAudioData {
  int32_t Codec = 3;
  uint8_t* Input = nullptr;
  int32_t InputLength = -1;
  int16_t* Output = nullptr;
  int32_t OutputCount = -1;  // 16-bit samples
  void* Spare = nullptr;
};

class CObvCoreApiDecoderAudio {
 public:
  CObvCoreApiDecoderAudio();
  // ReleaseDecoders.
  virtual ~CObvCoreApiDecoderAudio();
  CObvCoreApiDecoderAudio(const CObvCoreApiDecoderAudio&) = delete;
  CObvCoreApiDecoderAudio& operator=(const CObvCoreApiDecoderAudio&) = delete;

  // Takes the frame of the audio device that follows frameIndex (-1: none yet) into the
  // input buffer and its record into the frame header; foundIndex is the frame's index, -1
  // when there was none. A change of codec or bit rate restarts the G.726 or AAC decoder. 1;
  // 100 no device, 102 not an audio device.
  int32_t GetCurrentFrame(const SObvCoreExtendedId& deviceId, int32_t frameIndex, int32_t& foundIndex);
  // Decodes the frame held: G.711 at 64000 bit/s, G.726 at 40000, 32000, 24000 and 16000; a
  // G.726 frame that does not follow the one decoded before is decoded from the reset state.
  // 1; 307 to 311 for a failure at those rates; 315 for another codec or rate.
  int32_t DecodeG7xx();
  // Decodes the AAC frame held. 1; 312 at 128000 bit/s, 313 at 64000, else 315.
  int32_t DecodeAac();
  // The header and the buffers; pointers valid until the object's next call. 1.
  int32_t GetAudioInfo(SObvCoreAudioData& data, SObvCoreAudioFrameInfo& header);
  // Frees the buffers and the decoder states; the next frame starts afresh.
  void ReleaseDecoders();

 private:
  // Makes the output buffer hold `bytes`; false when it cannot.
  bool SizeOutput(int32_t bytes);

  int32_t m_Codec = 3;
  std::unique_ptr<uint8_t[]> m_Input;
  int32_t m_InputLength = -1;
  std::unique_ptr<int16_t[]> m_Output;
  int32_t m_OutputCount = -1;
  int32_t m_OutputCapacity = 0;  // bytes
  SObvCoreAudioFrameInfo m_Header;
  int32_t m_HeldIndex = -1;     // the frame taken last
  int32_t m_DecodedIndex = -1;  // the frame decoded last
  std::unique_ptr<CAacDecoder> m_AacDecoder;
  std::unique_ptr<CG726State> m_G726State;
};
