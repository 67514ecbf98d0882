#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/os/tests/support/TempFolder.h"
#include "player/app/export/AudioFsConvert.h"
#include "player/app/export/tests/ExportTestSupport.h"

namespace {

// A tone with a little noise and a full-scale stretch (where -32768 must come out as -32767).
std::vector<int16_t> TestSignal(int frames, int channels, int rate) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  uint32_t noise = 12345;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245 + 12345;
      double value = 20000 * std::sin(2 * 3.14159265358979 * (440 + 200 * c) * f / rate) + static_cast<int>(noise >> 20) - 2048;
      if (f > frames / 2 && f < frames / 2 + 40) value = (f % 2) ? 32767 : -32768;
      samples[static_cast<size_t>(f) * channels + c] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
  }
  return samples;
}

struct SBlockResult {
  bool Returned = false;
  std::vector<int16_t> Values;
};

std::vector<SBlockResult> ReferenceBlocks(const mediatest::Bytes& raw) {
  std::vector<SBlockResult> blocks;
  size_t position = 0;
  while (position + 5 <= raw.size()) {
    int32_t count;
    std::memcpy(&count, &raw[position], 4);
    SBlockResult block;
    block.Returned = raw[position + 4] != 0;
    position += 5;
    block.Values.resize(static_cast<size_t>(count));
    if (count > 0) std::memcpy(block.Values.data(), &raw[position], static_cast<size_t>(count) * 2);
    position += static_cast<size_t>(count) * 2;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Every block's output equals that of a reference written from the converter's description
// alone, over more than a second of output (the position snaps once a second).
TEST(AudioFsConvert, MatchesTheReferenceBlockByBlock) {
  struct SCase {
    uint32_t Source;
    uint32_t Target;
    int Channels;
    int BlockFrames;
    int Capacity;  // values per block
  };
  const SCase cases[] = {
      {8000, 48000, 2, 512, 96000},   // the export's G.711 frames, made stereo
      {8000, 48000, 1, 160, 96000},
      {16000, 48000, 2, 1024, 96000},
      {44100, 48000, 2, 1000, 96000},
      {48000, 8000, 2, 480, 96000},   // shrinking
      {48000, 48000, 2, 256, 96000},  // equal rates: the last 4 frames of a block come with the next
      {11025, 48000, 1, 5, 96000},    // blocks shorter than the history
      {8000, 48000, 2, 512, 1001},    // the capacity ends blocks early, mid-frame
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Source) + "->" + std::to_string(c.Target) + " channels " + std::to_string(c.Channels) +
                 " block " + std::to_string(c.BlockFrames) + " capacity " + std::to_string(c.Capacity));
    const int frames = static_cast<int>(c.Source * 5 / 4);
    const std::vector<int16_t> input = TestSignal(frames, c.Channels, static_cast<int>(c.Source));
    CTempFolder folder;
    mediatest::WriteFile(folder / "in.raw", mediatest::Bytes(reinterpret_cast<const uint8_t*>(input.data()),
                                                             reinterpret_cast<const uint8_t*>(input.data() + input.size())));
    ASSERT_TRUE(mediatest::Run("/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                               "/player/app/export/tests/fs_convert_reference.py " + std::to_string(c.Source) + " " +
                               std::to_string(c.Target) + " " + std::to_string(c.Channels) + " " +
                               std::to_string(c.BlockFrames) + " " + std::to_string(c.Capacity) + " " +
                               (folder / "in.raw") + " " + (folder / "out.raw")));
    const std::vector<SBlockResult> expected = ReferenceBlocks(mediatest::ReadFile(folder / "out.raw"));

    AudioFsConvert<int16_t> converter;
    converter.SetSourceRate(c.Source);
    converter.SetTargetRate(c.Target);
    std::vector<int16_t> out(static_cast<size_t>(c.Capacity));
    const size_t step = static_cast<size_t>(c.BlockFrames) * c.Channels;
    size_t block = 0;
    for (size_t start = 0; start < input.size(); start += step, ++block) {
      const int count = static_cast<int>(std::min(step, input.size() - start));
      int produced = c.Capacity;
      const bool returned = c.Channels == 2 ? converter.ConvertStereo(&input[start], count, out.data(), produced)
                                            : converter.ConvertMono(&input[start], count, out.data(), produced);
      ASSERT_LT(block, expected.size());
      EXPECT_EQ(expected[block].Returned, returned) << "block " << block;
      ASSERT_EQ(expected[block].Values.size(), static_cast<size_t>(produced)) << "block " << block;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + produced, expected[block].Values.begin())) << "block " << block;
      for (int i = 0; i < produced; ++i) ASSERT_NE(-32768, out[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(expected.size(), block);
  }
}

TEST(AudioFsConvert, EqualRatesPassSamplesThroughOneBlockLate) {
  AudioFsConvert<int16_t> converter;
  converter.Reset(8000, 8000);
  const std::vector<int16_t> first = {100, -200, 300, -400, 500, -600, 700, -800, 900, -1000};
  const std::vector<int16_t> second = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<int16_t> out(32);
  int count = 32;
  ASSERT_TRUE(converter.ConvertMono(first.data(), 10, out.data(), count));
  ASSERT_EQ(6, count);  // N - 4
  for (int i = 0; i < count; ++i) EXPECT_LE(std::abs(out[i] - first[i]), 1) << i;
  count = 32;
  ASSERT_TRUE(converter.ConvertMono(second.data(), 10, out.data(), count));
  ASSERT_EQ(10, count);  // the 4 held back, then N - 4
  const std::vector<int16_t> expected = {700, -800, 900, -1000, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < count; ++i) {
    // Equal, or one unit closer to zero (single precision, then truncation).
    EXPECT_LE(std::abs(out[i]), std::abs(expected[i])) << i;
    EXPECT_LE(std::abs(out[i] - expected[i]), 1) << i;
  }
}

TEST(AudioFsConvert, RefusesWithoutRatesAndStopsAtTheCapacity) {
  AudioFsConvert<int16_t> converter;
  std::vector<int16_t> in(64, 1000);
  std::vector<int16_t> out(1000);
  int count = 1000;
  EXPECT_FALSE(converter.ConvertStereo(in.data(), 64, out.data(), count));
  EXPECT_EQ(0, count);

  converter.Reset(8000, 48000);
  count = 7;  // odd: the last frame's left sample is written, its right one is not
  EXPECT_FALSE(converter.ConvertStereo(in.data(), 64, out.data(), count));
  EXPECT_EQ(7, count);
  // One second of 8000 Hz gives one second of 48000 Hz, six frames for each.
  converter.Reset(8000, 48000);
  std::vector<int16_t> second(8000, 500);
  std::vector<int16_t> produced(96000);
  int total = 0;
  for (int block = 0; block < 4; ++block) {
    count = 96000;
    ASSERT_TRUE(converter.ConvertMono(second.data() + block * 2000, 2000, produced.data(), count));
    total += count;
  }
  EXPECT_EQ(48000 - 6 * 4, total);  // the last 4 input frames wait for the next block
}

}  // namespace
