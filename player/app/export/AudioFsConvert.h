#pragma once
// Sampling-rate conversion of 16-bit PCM by 8-point Lagrange interpolation, block by block:
// the read position and the last 7 input frames of each channel carry over from one block to
// the next, so a stream cut into frames converts without seams. One thread at a time.

#include <cstdint>

class IAudioFsConvert {
 public:
  virtual ~IAudioFsConvert() = default;

  // Starts a new stream: histories, position and output counter cleared.
  virtual void Reset(uint32_t sourceRate, uint32_t targetRate) = 0;
  // Only store the rate; a running stream keeps its history and position.
  virtual void SetSourceRate(uint32_t rate) = 0;
  virtual void SetTargetRate(uint32_t rate) = 0;

  // count: in, the capacity of `out` in samples; out, the samples written. False when a rate
  // is 0 (nothing written) or the capacity ran out (the block is left unfinished: what was
  // written stays, history and position are not moved on by the block).
  virtual bool ConvertMono(const int16_t* in, int inCount, int16_t* out, int& count) = 0;
  // Interleaved left and right; inCount and count are 16-bit values of both channels.
  virtual bool ConvertStereo(const int16_t* in, int inCount, int16_t* out, int& count) = 0;
  // The rest of the stream, from the stored history alone.
  virtual bool FlushMono(int16_t* out, int& count) = 0;
  virtual bool FlushStereo(int16_t* out, int& count) = 0;
  // Convert, then flush into the rest of the buffer; count is the sum. Always true.
  virtual bool ConvertMonoAndFlush(const int16_t* in, int inCount, int16_t* out, int& count) = 0;
  virtual bool ConvertStereoAndFlush(const int16_t* in, int inCount, int16_t* out, int& count) = 0;
};

// Built for 16-bit signed samples; samples are read as value / the type's largest value.
template <typename TSample>
class AudioFsConvert : public IAudioFsConvert {
 public:
  // Both rates 0: converting refuses until they are set.
  AudioFsConvert() { Reset(0, 0); }

  void Reset(uint32_t sourceRate, uint32_t targetRate) override;
  void SetSourceRate(uint32_t rate) override { m_SourceRate = rate; }
  void SetTargetRate(uint32_t rate) override { m_TargetRate = rate; }
  bool ConvertMono(const TSample* in, int inCount, TSample* out, int& count) override;
  bool ConvertStereo(const TSample* in, int inCount, TSample* out, int& count) override;
  bool FlushMono(TSample* out, int& count) override;
  bool FlushStereo(TSample* out, int& count) override;
  bool ConvertMonoAndFlush(const TSample* in, int inCount, TSample* out, int& count) override;
  bool ConvertStereoAndFlush(const TSample* in, int inCount, TSample* out, int& count) override;

  static constexpr int kHistory = 7;

 private:
  bool Convert(const TSample* in, int frames, int channels, TSample* out, int& count);
  bool Flush(int channels, TSample* out, int& count);
  // Moves on to the next output instant; snaps the position once per second of output.
  void Advance();

  // Per channel, oldest first: index 0 is frame -7 of the next block, index 6 frame -1.
  TSample m_History[2][kHistory];
  uint32_t m_SourceRate = 0;
  uint32_t m_TargetRate = 0;
  int32_t m_OutputCounter = 0;
  double m_Position = 0;
};

extern template class AudioFsConvert<int16_t>;
