// The AAC decoder over arbitrary ADTS frames, one after another as a stream delivers them: a
// frame decodes into the buffer it was given or fails, and never writes past it.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/codecs/AacFrameDecoder.h"
#include "tools/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  // One decoder for every input, as a stream's decoder lives on across frames: opening one
  // costs more than the decoding that is fuzzed.
  static codecs::CAacFrameDecoder decoder;
  static const bool ready = decoder.Init() == codecs::CAacFrameDecoder::kStatusOk;
  if (!ready) return 0;
  // The first byte picks the output room: the suggested size, or a small one that a frame
  // may not fit.
  const int capacity = (data[0] & 1) != 0 ? codecs::CAacFrameDecoder::GetSuggestedOutputSize() : 256 + data[0];
  std::vector<int16_t> samples(static_cast<size_t>(capacity) / 2);
  const int capacityBytes = static_cast<int>(samples.size() * 2);
  // Each frame is cut where its own ADTS length says, or takes the rest.
  size_t position = 1;
  for (int frames = 0; position < size && frames < 8; ++frames) {
    size_t length = size - position;
    if (length >= 7 && data[position] == 0xFF && (data[position + 1] & 0xF0) == 0xF0) {
      const size_t stated = ((data[position + 3] & 3u) << 11) | (data[position + 4] << 3) | (data[position + 5] >> 5);
      if (stated > 0 && stated < length) length = stated;
    }
    // A copy of exactly the frame, so that a read past its end is seen.
    const std::vector<uint8_t> frame(data + position, data + position + length);
    int outputBytes = -1;
    if (decoder.Decode(frame.data(), static_cast<int>(frame.size()), samples.data(), capacityBytes, outputBytes) ==
        codecs::CAacFrameDecoder::kStatusOk)
      Check(outputBytes >= 0 && outputBytes <= capacityBytes);
    position += length;
  }
  return 0;
}
