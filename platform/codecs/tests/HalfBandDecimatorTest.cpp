#include "platform/codecs/HalfBandDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Interleaved tones, one frequency per channel (fractions of the input rate).
std::vector<int16_t> Tones(int frames, const std::vector<double>& frequencies, double amplitude) {
  const int channels = static_cast<int>(frequencies.size());
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      pcm[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * frequencies[c] * i)));
    }
  }
  return pcm;
}

// Frames of 2048 as an HE-AAC decoder gives them, 1024 out of each.
std::vector<int16_t> DecimateInFrames(const std::vector<int16_t>& pcm, int channels, int frameSize) {
  codecs::CHalfBandDecimator decimator;
  std::vector<int16_t> out;
  const size_t step = static_cast<size_t>(frameSize) * channels;
  std::vector<int16_t> part(step);
  for (size_t pos = 0; pos + step <= pcm.size(); pos += step) {
    const int written = decimator.Process(pcm.data() + pos, frameSize, channels, part.data());
    EXPECT_EQ(written, (frameSize + 1) / 2);
    out.insert(out.end(), part.begin(), part.begin() + static_cast<long>(written) * channels);
  }
  return out;
}

// Below the new Nyquist frequency a tone passes nearly unchanged (delayed by the filter);
// above it, where it would fold back, it is suppressed.
TEST(HalfBandDecimator, PassesLowTonesAndStopsHighOnes) {
  const int frames = 2048 * 6;
  // Channel 0 at 0.05 and 0.15 of the input rate (new Nyquist 0.25), channel 1 at 0.35 and
  // channel 2 at 0.45, which would fold to 0.15 and 0.05.
  const std::vector<double> frequencies = {0.05, 0.35, 0.45};
  const std::vector<int16_t> pcm = Tones(frames, frequencies, 20000);
  const std::vector<int16_t> out = DecimateInFrames(pcm, 3, 2048);
  ASSERT_EQ(out.size(), static_cast<size_t>(frames / 2) * 3);

  const int settled = codecs::CHalfBandDecimator::kTaps;  // past the start-up
  int worstPass = 0, worstStop = 0;
  for (int j = settled; j < frames / 2; ++j) {
    const double t = 2.0 * j - codecs::CHalfBandDecimator::kInputDelay;
    const double expected = 20000 * std::sin(2 * kPi * frequencies[0] * t);
    worstPass = std::max(worstPass, static_cast<int>(std::lround(std::fabs(out[j * 3] - expected))));
    worstStop = std::max({worstStop, std::abs(out[j * 3 + 1]), std::abs(out[j * 3 + 2])});
  }
  EXPECT_LE(worstPass, 8);  // within 0.04 % of the amplitude
  EXPECT_LE(worstStop, 8);  // at least 68 dB down
}

// Amplitudes from the mean power, as samples need not hit a tone's peaks.
TEST(HalfBandDecimator, PassBandEdgeAndStopBandEdge) {
  const int frames = 4096;
  const std::vector<int16_t> pcm = Tones(frames, {0.2, 0.3}, 20000);
  const std::vector<int16_t> out = DecimateInFrames(pcm, 2, 1024);
  double passPower = 0, stopPower = 0;
  const size_t first = 100, count = out.size() / 2 - first;
  for (size_t j = first; j < out.size() / 2; ++j) {
    passPower += static_cast<double>(out[j * 2]) * out[j * 2];
    stopPower += static_cast<double>(out[j * 2 + 1]) * out[j * 2 + 1];
  }
  EXPECT_NEAR(std::sqrt(2 * passPower / count), 20000, 20000 * 0.01);
  EXPECT_LT(std::sqrt(2 * stopPower / count), 20000 * 0.001);
}

// Frames of any length, odd ones too, give what one long call gives; a new channel count
// starts afresh.
TEST(HalfBandDecimator, FramingDoesNotChangeTheOutput) {
  const std::vector<int16_t> pcm = Tones(3001, {0.07, 0.31}, 15000);
  codecs::CHalfBandDecimator whole;
  std::vector<int16_t> expected(pcm.size());
  const int written = whole.Process(pcm.data(), 3001, 2, expected.data());
  ASSERT_EQ(written, 1501);
  expected.resize(static_cast<size_t>(written) * 2);

  codecs::CHalfBandDecimator framed;
  std::vector<int16_t> joined, part(pcm.size());
  size_t pos = 0;
  for (int size : {1, 2, 7, 500, 1, 1024, 1466}) {
    const int n = framed.Process(pcm.data() + pos * 2, size, 2, part.data());
    joined.insert(joined.end(), part.begin(), part.begin() + n * 2);
    pos += static_cast<size_t>(size);
  }
  ASSERT_EQ(pos, 3001u);
  EXPECT_EQ(joined, expected);

  const std::vector<int16_t> mono = Tones(100, {0.07}, 15000);
  codecs::CHalfBandDecimator fresh;
  std::vector<int16_t> a(50), b(50);
  ASSERT_EQ(framed.Process(mono.data(), 100, 1, a.data()), 50);
  ASSERT_EQ(fresh.Process(mono.data(), 100, 1, b.data()), 50);
  EXPECT_EQ(a, b);
  framed.Reset();
  ASSERT_EQ(framed.Process(mono.data(), 100, 1, a.data()), 50);
  EXPECT_EQ(a, b);
}

}  // namespace
