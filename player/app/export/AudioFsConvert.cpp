#include "player/app/export/AudioFsConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The polynomial through the nodes -3..4 at x (0 < x < 1), barycentric form; y[k] is the
// value at node k - 3. The divisors are the products of the node distances.
double Lagrange8(const double (&y)[8], double x) {
  const double w = (x + 3) * (x + 2) * (x + 1) * x * (x - 1) * (x - 2) * (x - 3) * (x - 4);
  return w * ((y[0] / (x + 3) - y[7] / (x - 4)) / -5040 + (y[1] / (x + 2) - y[6] / (x - 3)) / 720 -
              (y[2] / (x + 1) - y[5] / (x - 2)) / 240 + (y[3] / x - y[4] / (x - 1)) / 144);
}

// One output sample at position i + x from the window around frame i; `sample(frame)` gives
// the channel's input value of that frame.
template <typename TSample, typename FSample>
TSample Interpolate(const FSample& sample, int i, double x) {
  constexpr double scale = std::numeric_limits<TSample>::max();
  const int kind = std::fpclassify(x);
  double value;
  if (kind == FP_ZERO || kind == FP_SUBNORMAL) {
    value = sample(i) / scale;
  } else {
    double y[8];
    for (int k = 0; k < 8; ++k) y[k] = sample(i - 3 + k) / scale;
    value = Lagrange8(y, x);
  }
  const float clamped = std::clamp(static_cast<float>(value), -1.0f, 1.0f);
  return static_cast<TSample>(clamped * static_cast<float>(scale));
}

}  // namespace

template <typename TSample>
void AudioFsConvert<TSample>::Reset(uint32_t sourceRate, uint32_t targetRate) {
  std::memset(m_History, 0, sizeof m_History);
  m_SourceRate = sourceRate;
  m_TargetRate = targetRate;
  m_OutputCounter = 0;
  m_Position = 0;
}

template <typename TSample>
void AudioFsConvert<TSample>::Advance() {
  m_Position += static_cast<double>(m_SourceRate) / static_cast<double>(m_TargetRate);
  if (++m_OutputCounter == static_cast<int32_t>(m_TargetRate)) {
    // A second of output has advanced exactly source-rate frames: drop the rounding drift.
    m_OutputCounter = 0;
    m_Position = std::trunc(m_Position < 0 ? m_Position - 0.1 : m_Position + 0.1);
  }
}

template <typename TSample>
bool AudioFsConvert<TSample>::Convert(const TSample* in, int frames, int channels, TSample* out,
                                      int& count) {
  const int capacity = count;
  count = 0;
  if (m_SourceRate == 0 || m_TargetRate == 0) return false;
  if (frames < 0 || (frames > 0 && !in) || (capacity > 0 && !out)) return false;
  while (m_Position < frames - 4) {
    const double floorPosition = std::floor(m_Position);
    const int i = static_cast<int>(floorPosition);
    const double x = m_Position - floorPosition;
    for (int channel = 0; channel < channels; ++channel) {
      if (count >= capacity) return false;
      out[count++] = Interpolate<TSample>(
          [&](int frame) { return frame < 0 ? m_History[channel][kHistory + frame] : in[frame * channels + channel]; }, i, x);
    }
    Advance();
  }
  // The new history: the last 7 frames of history and block together (a short block keeps
  // the older history's newest frames in front of its own).
  for (int channel = 0; channel < channels; ++channel) {
    TSample joined[kHistory];
    for (int k = 0; k < kHistory; ++k) {
      const int frame = frames - kHistory + k;
      joined[k] = frame < 0 ? m_History[channel][kHistory + frame] : in[frame * channels + channel];
    }
    std::memcpy(m_History[channel], joined, sizeof joined);
  }
  m_Position -= frames;
  return true;
}

template <typename TSample>
bool AudioFsConvert<TSample>::Flush(int channels, TSample* out, int& count) {
  const int capacity = count;
  count = 0;
  if (m_SourceRate == 0 || m_TargetRate == 0) return false;
  m_Position += kHistory;
  while (m_Position < kHistory) {
    const double floorPosition = std::floor(m_Position);
    const int i = static_cast<int>(floorPosition);
    const double x = m_Position - floorPosition;
    for (int channel = 0; channel < channels; ++channel) {
      if (count >= capacity) {
        m_Position -= kHistory;
        return false;
      }
      // History frames are 0..6 here; the window repeats the edge frames beyond them.
      out[count++] = Interpolate<TSample>(
          [&](int frame) { return m_History[channel][std::clamp(frame, 0, kHistory - 1)]; }, i, x);
    }
    Advance();
  }
  m_Position -= kHistory;
  return true;
}

template <typename TSample>
bool AudioFsConvert<TSample>::ConvertMono(const TSample* in, int inCount, TSample* out, int& count) {
  return Convert(in, inCount, 1, out, count);
}

template <typename TSample>
bool AudioFsConvert<TSample>::ConvertStereo(const TSample* in, int inCount, TSample* out, int& count) {
  return Convert(in, inCount / 2, 2, out, count);
}

template <typename TSample>
bool AudioFsConvert<TSample>::FlushMono(TSample* out, int& count) {
  return Flush(1, out, count);
}

template <typename TSample>
bool AudioFsConvert<TSample>::FlushStereo(TSample* out, int& count) {
  return Flush(2, out, count);
}

template <typename TSample>
bool AudioFsConvert<TSample>::ConvertMonoAndFlush(const TSample* in, int inCount, TSample* out, int& count) {
  const int capacity = count;
  ConvertMono(in, inCount, out, count);
  int rest = capacity - count;
  FlushMono(out + count, rest);
  count += rest;
  return true;
}

template <typename TSample>
bool AudioFsConvert<TSample>::ConvertStereoAndFlush(const TSample* in, int inCount, TSample* out, int& count) {
  const int capacity = count;
  ConvertStereo(in, inCount, out, count);
  int rest = capacity - count;
  FlushStereo(out + count, rest);
  count += rest;
  return true;
}

template class AudioFsConvert<int16_t>;
