#pragma once
// Halves the sample rate of interleaved 16-bit PCM: a half-band low-pass filter, then every
// second sample. What lies above the new Nyquist frequency is suppressed instead of folding
// back. The filter's history carries over from call to call, so a stream cut into frames
// comes out as if it were filtered whole, kInputDelay input samples late.

#include <cstdint>
#include <vector>

namespace codecs {

class CHalfBandDecimator {
 public:
  // Input samples the filter looks back, and the delay of its output counted in input samples.
  static constexpr int kTaps = 63;
  static constexpr int kInputDelay = (kTaps - 1) / 2;

  // Forgets the history: the next call starts a new stream.
  void Reset();

  // Filters `frames` sample frames of `channels` interleaved channels into `out` and returns
  // the frames written there: half of them, the odd one out carried over to the next call.
  // A change of the channel count starts a new stream.
  int Process(const int16_t* in, int frames, int channels, int16_t* out);

 private:
  int m_Channels = 0;
  bool m_OddPhase = false;
  std::vector<float> m_History;  // the last kTaps - 1 input frames, interleaved
  std::vector<float> m_Work;
};

}  // namespace codecs
