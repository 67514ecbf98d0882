#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/metadata/ImageReduction.h"

namespace {

uint32_t Pack(uint32_t c0, uint32_t c1, uint32_t c2) { return c0 | c1 << 8 | c2 << 16; }

// A source buffer that ends with the last byte the reduction may read, so that a read beyond
// it is caught by the address sanitizer; rows are `stride` bytes apart.
std::vector<uint8_t> Source(int32_t factor, int32_t w, int32_t h, int32_t stride, std::mt19937& random) {
  const int32_t lastRow = factor == 1 ? h - 1 : factor * (h - 1) + factor - 2;
  std::vector<uint8_t> bytes(static_cast<size_t>(lastRow) * stride + static_cast<size_t>(factor) * w * 3);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// The rule written plainly: the even rows of each block, all its columns, the sum shifted.
std::vector<uint32_t> Expected(const std::vector<uint8_t>& source, int32_t factor, int32_t w, int32_t h,
                               int32_t stride) {
  int32_t shift = 0;
  while ((1 << shift) < factor * factor / 2) ++shift;
  std::vector<uint32_t> words;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t sums[3] = {0, 0, 0};
      for (int32_t r = 0; r < factor; r += 2) {
        for (int32_t i = 0; i < factor; ++i) {
          for (int32_t c = 0; c < 3; ++c) sums[c] += source[static_cast<size_t>(y * factor + r) * stride + (x * factor + i) * 3 + c];
        }
      }
      words.push_back(Pack(sums[0] >> shift, sums[1] >> shift, sums[2] >> shift));
    }
  }
  return words;
}

TEST(ImageReduction, AveragesTheEvenRowsOfEachBlockWithinTheReducedSize) {
  std::mt19937 random(47);
  for (int32_t factor : {1, 2, 4, 8, 16, 32}) {
    const int32_t w = 7, h = 5;
    // A padded row with columns past the reduced width.
    const int32_t stride = (factor * w + factor / 2 + 1) * 3 + 2;
    const std::vector<uint8_t> source = Source(factor, w, h, stride, random);
    std::vector<uint32_t> words(static_cast<size_t>(w) * h, 0xDEADBEEF);
    ReduceImage(source.data(), stride, words.data(), factor * w, factor * h, factor);
    EXPECT_EQ(words, Expected(source, factor, w, h, stride)) << "factor " << factor;
  }
}

TEST(ImageReduction, KeepsAUniformColourAtEveryFactor) {
  for (int32_t factor : {1, 2, 4, 8, 16, 32, 64, 128}) {
    const int32_t w = 3, h = 2, stride = factor * w * 3;
    std::vector<uint8_t> source(static_cast<size_t>(stride) * factor * h);
    for (size_t i = 0; i < source.size(); i += 3) {
      source[i] = 17;
      source[i + 1] = 130;
      source[i + 2] = 255;
    }
    std::vector<uint32_t> words(static_cast<size_t>(w) * h, 0);
    ReduceImage(source.data(), stride, words.data(), factor * w, factor * h, factor);
    EXPECT_EQ(words, std::vector<uint32_t>(words.size(), Pack(17, 130, 255))) << "factor " << factor;
  }
}

TEST(ImageReduction, HalvingTakesTheFirstRowOfEachBlockRoundedDown) {
  const uint8_t source[] = {10, 20, 30, 11, 21, 31,     // first row of the block
                            255, 255, 255, 0, 0, 0};  // the second row does not count
  uint32_t word = 0;
  ReduceImage(source, 6, &word, 2, 2, 2);
  EXPECT_EQ(word, Pack(10, 20, 30));
}

TEST(ImageReduction, WritesNothingForAFactorWithoutARoutine) {
  const std::vector<uint8_t> source(9 * 9 * 3, 100);
  for (int32_t factor : {0, 3, 6, 256}) {
    std::vector<uint32_t> words(9, 7);
    ReduceImage(source.data(), 27, words.data(), 9, 9, factor);
    EXPECT_EQ(words, std::vector<uint32_t>(9, 7)) << factor;
  }
}

}  // namespace
