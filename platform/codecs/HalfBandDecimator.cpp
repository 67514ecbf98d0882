#include "platform/codecs/HalfBandDecimator.h"

#include <array>
#include <cmath>

namespace codecs {

namespace {

// A windowed sinc with its cut-off at a quarter of the input rate (Blackman window, about
// 70 dB of stop-band attenuation), scaled to a gain of 1 at 0 Hz.
std::array<float, CHalfBandDecimator::kTaps> MakeFilter() {
  constexpr int n = CHalfBandDecimator::kTaps;
  constexpr double pi = 3.14159265358979323846;
  std::array<double, n> h{};
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i - (n - 1) / 2.0;
    const double sinc = t == 0 ? 0.5 : std::sin(pi * t / 2) / (pi * t);
    const double window = 0.42 - 0.5 * std::cos(2 * pi * i / (n - 1)) + 0.08 * std::cos(4 * pi * i / (n - 1));
    h[i] = sinc * window;
    sum += h[i];
  }
  std::array<float, n> filter{};
  for (int i = 0; i < n; ++i) filter[i] = static_cast<float>(h[i] / sum);
  return filter;
}

int16_t ToSample(float value) {
  const long rounded = std::lround(value);
  return static_cast<int16_t>(rounded > 32767 ? 32767 : rounded < -32768 ? -32768 : rounded);
}

}  // namespace

void CHalfBandDecimator::Reset() {
  m_Channels = 0;
  m_OddPhase = false;
  m_History.clear();
}

int CHalfBandDecimator::Process(const int16_t* in, int frames, int channels, int16_t* out) {
  static const std::array<float, kTaps> filter = MakeFilter();
  if (!in || !out || frames <= 0 || channels <= 0) return 0;
  if (channels != m_Channels) {
    m_Channels = channels;
    m_OddPhase = false;
    m_History.assign(static_cast<size_t>(kTaps - 1) * channels, 0.0f);
  }
  const size_t historyFrames = kTaps - 1;
  const size_t total = historyFrames + static_cast<size_t>(frames);
  m_Work.resize(total * channels);
  std::copy(m_History.begin(), m_History.end(), m_Work.begin());
  for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) {
    m_Work[historyFrames * channels + i] = in[i];
  }

  int written = 0;
  // Input frame k (counted in m_Work) gives an output when it falls on the kept phase.
  for (size_t k = historyFrames + (m_OddPhase ? 1 : 0); k < total; k += 2, ++written) {
    const float* newest = &m_Work[k * channels];
    for (int c = 0; c < channels; ++c) {
      float sum = 0;
      for (int t = 0; t < kTaps; ++t) sum += filter[t] * newest[c - t * channels];
      out[written * channels + c] = ToSample(sum);
    }
  }
  // The next call's first frame continues the alternation.
  if ((frames & 1) != 0) m_OddPhase = !m_OddPhase;
  std::copy(m_Work.end() - static_cast<long>(m_History.size()), m_Work.end(), m_History.begin());
  return written;
}

}  // namespace codecs
