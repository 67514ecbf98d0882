/*
 * Exercises the audio decoders and the de-interlacer through their public calls: results against
 * fixed numbers, ffmpeg's output or a reference run, status codes for bad input, and decoder state
 * carried between calls. The AAC material and the G.711 reference are made at run time by the
 * ffmpeg tool in a temporary folder, so those tests fail when the tool cannot run. The other tests
 * use small arrays built in place.
 */
#include "platform/codecs/AacFrameDecoder.h"
#include "platform/codecs/Deinterlacer.h"
#include "platform/codecs/G711.h"
#include "platform/codecs/G726Decoder.h"
#include "platform/codecs/tests/MediaToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using mediatest::Bytes;

TEST(G711, ExpandsEveryCodeAsFfmpegDoes) {
  Bytes codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  std::vector<int16_t> samples(256);
  codecs::ExpandMuLaw(codes.data(), samples.data(), 256);
  // The two ends of the range and a zero are pinned by number, so a wrong sign or bias shows up
  // without the ffmpeg comparison below.
  EXPECT_EQ(samples[0x00], -32124);
  EXPECT_EQ(samples[0x80], 32124);
  EXPECT_EQ(samples[0xFF], 0);

  mediatest::CTempFolder folder;
  mediatest::WriteFile(folder / "codes.ul", codes);
  ASSERT_TRUE(mediatest::Ffmpeg("-f mulaw -ar 8000 -ac 1 -i " + folder / "codes.ul" + " -f s16le " + folder / "pcm.raw"));
  const Bytes reference = mediatest::ReadFile(folder / "pcm.raw");
  ASSERT_EQ(reference.size(), 512u);
  // Compares raw memory with a little-endian file, so it holds on a little-endian host; 256
  // samples of two bytes make the 512.
  EXPECT_EQ(std::memcmp(reference.data(), samples.data(), 512), 0);
}

TEST(G726Decoder, StateBelongsToEachDecoder) {
  Bytes codes(64);
  // The mask keeps each value within the 4 bits per code that the decoders are set up for.
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xF);
  codecs::CG726Decoder alone;
  ASSERT_EQ(alone.Init(4), codecs::CG726Decoder::kStatusOk);
  std::vector<int16_t> expected(64);
  // Half the stream is 32 codes of 4 bits, 16 whole bytes, so the split passes Decode's whole-byte
  // check.
  ASSERT_EQ(alone.Decode(codes.data(), 32, expected.data()), 0);
  ASSERT_EQ(alone.Decode(codes.data() + 32, 32, expected.data() + 32), 0);

  // Two streams decoded turn about must not disturb each other.
  codecs::CG726Decoder a, b;
  ASSERT_EQ(a.Init(4), 0);
  ASSERT_EQ(b.Init(4), 0);
  std::vector<int16_t> outA(64), outB(64);
  ASSERT_EQ(a.Decode(codes.data(), 32, outA.data()), 0);
  ASSERT_EQ(b.Decode(codes.data(), 32, outB.data()), 0);
  // The second halves depend on the state the first halves left behind: state shared between a and
  // b would make these samples differ from `expected`.
  ASSERT_EQ(a.Decode(codes.data() + 32, 32, outA.data() + 32), 0);
  ASSERT_EQ(b.Decode(codes.data() + 32, 32, outB.data() + 32), 0);
  EXPECT_EQ(outA, expected);
  EXPECT_EQ(outB, expected);
}

TEST(G726Decoder, RefusesBadRateAndCodesThatDoNotFillBytes) {
  codecs::CG726Decoder decoder;
  EXPECT_EQ(decoder.Init(1), codecs::CG726Decoder::kStatusBadRate);
  EXPECT_EQ(decoder.Init(6), codecs::CG726Decoder::kStatusBadRate);
  int16_t out[8];
  const uint8_t codes[8] = {1, 2, 3, 4, 5, 6, 7, 0};
  EXPECT_NE(decoder.Decode(codes, 8, out), 0);  // not initialised
  ASSERT_EQ(decoder.Init(3), 0);
  // Three codes of 3 bits make 9 bits and are refused before anything reaches the codec; eight
  // make 24 bits, three whole bytes.
  EXPECT_NE(decoder.Decode(codes, 3, out), 0);
  EXPECT_EQ(decoder.Decode(codes, 8, out), 0);
}

TEST(AacFrameDecoder, DamagedFrameAndSmallBufferAreErrors) {
  codecs::CAacFrameDecoder decoder;
  int16_t out[16];
  // Starts non-zero so that the check below shows Decode clearing it even when it fails.
  int bytes = 7;
  const uint8_t junk[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x12, 0x34};
  EXPECT_NE(decoder.Decode(junk, sizeof junk, out, sizeof out, bytes), 0);  // not initialised
  EXPECT_EQ(bytes, 0);
  ASSERT_EQ(decoder.Init(), 0);
  EXPECT_NE(decoder.Decode(junk, sizeof junk, out, sizeof out, bytes), 0);

  mediatest::CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=16000:duration=0.2 -c:a aac -b:a 32k -f adts " + folder / "a.aac"));
  const std::vector<Bytes> frames = mediatest::SplitAdts(mediatest::ReadFile(folder / "a.aac"));
  ASSERT_GE(frames.size(), 2u);
  // `out` holds 32 bytes, far less than the 2048 that a mono frame of this stream takes.
  EXPECT_EQ(decoder.Decode(frames[0].data(), static_cast<int>(frames[0].size()), out, sizeof out, bytes),
            codecs::CAacFrameDecoder::kStatusBufferTooSmall);
  // The suggested size is in bytes, hence half as many samples. The decode that follows also shows
  // that a refused buffer does not end the stream.
  std::vector<int16_t> big(codecs::CAacFrameDecoder::GetSuggestedOutputSize() / 2);
  EXPECT_EQ(decoder.Decode(frames[1].data(), static_cast<int>(frames[1].size()), big.data(),
                           codecs::CAacFrameDecoder::GetSuggestedOutputSize(), bytes), 0);
  EXPECT_EQ(bytes, 2048);  // 1024 mono samples
}

// A damaged recording may hand over two frames, or a frame with trailing bytes, in one
// packet: only its first frame counts, and the frames after it decode as they would alone.
TEST(AacFrameDecoder, ExtraBytesInOnePacketDoNotStallLaterFrames) {
  mediatest::CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=16000:duration=0.5 -c:a aac -b:a 32k -f adts " + folder / "a.aac"));
  const std::vector<Bytes> frames = mediatest::SplitAdts(mediatest::ReadFile(folder / "a.aac"));
  // The cases use frames 1 to 3 for the damaged packet and its extra bytes; with six or more, the
  // last frame compared lies well beyond them.
  ASSERT_GE(frames.size(), 6u);
  const int capacity = codecs::CAacFrameDecoder::GetSuggestedOutputSize();

  // Results go out through references because ASSERT macros can only be used in functions
  // returning void.
  auto decodeAll = [&](const Bytes& extra, std::vector<std::vector<int16_t>>& pcm, std::vector<int>& statuses) {
    codecs::CAacFrameDecoder decoder;
    ASSERT_EQ(decoder.Init(), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
      Bytes packet = frames[i];
      // Only the second packet is lengthened: the decoder has already started by then, and the
      // later frames show whether the damage lasts.
      if (i == 1) packet.insert(packet.end(), extra.begin(), extra.end());
      std::vector<int16_t> out(static_cast<size_t>(capacity) / 2);
      int bytes = 0;
      statuses.push_back(decoder.Decode(packet.data(), static_cast<int>(packet.size()), out.data(), capacity, bytes));
      out.resize(static_cast<size_t>(bytes) / 2);
      pcm.push_back(out);
    }
  };
  std::vector<std::vector<int16_t>> expected;
  std::vector<int> expectedStatuses;
  // The run without extra bytes is the reference for every case below.
  decodeAll({}, expected, expectedStatuses);

  const Bytes junk = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
  struct Case {
    const char* Name;
    Bytes Extra;
  } cases[] = {{"next frame doubled", frames[2]}, {"two frames more", mediatest::Bytes()}, {"junk", junk}};
  // An initialiser cannot join two frames, so this case starts empty and is filled here.
  cases[1].Extra = frames[2];
  cases[1].Extra.insert(cases[1].Extra.end(), frames[3].begin(), frames[3].end());
  for (const Case& c : cases) {
    std::vector<std::vector<int16_t>> pcm;
    std::vector<int> statuses;
    decodeAll(c.Extra, pcm, statuses);
    ASSERT_EQ(pcm.size(), expected.size());
    // Covers the lengthened packet too: its extra bytes must not change the status it returns.
    EXPECT_EQ(statuses, expectedStatuses) << c.Name;
    for (size_t i = 2; i < pcm.size(); ++i) EXPECT_EQ(pcm[i].size(), expected[i].size()) << c.Name << " frame " << i;
    // The frames after the damaged packet are decoded from their own bytes, not one late (a
    // frame late is off by thousands; the decoder's carried state differs a little).
    ASSERT_EQ(pcm.back().size(), expected.back().size()) << c.Name;
    int worst = 0;
    // The samples promote to int before the subtraction, so even opposite extremes, 65535 apart,
    // do not overflow.
    for (size_t k = 0; k < pcm.back().size(); ++k) worst = std::max(worst, std::abs(pcm.back()[k] - expected.back()[k]));
    EXPECT_LE(worst, 100) << c.Name;
  }
}

TEST(Deinterlacer, InterpolatesSecondFieldInPlace) {
  // One pixel wide, stride 4; rows top-down 10, 99, 30, 99, 50: second-field rows are replaced.
  struct Case {
    bool BottomUp;
    Bytes Rows;  // first byte of each row in memory order
    Bytes Expected;
  } cases[] = {
      {false, {10, 99, 30, 99, 50}, {10, 20, 30, 40, 50}},
      {true, {50, 99, 30, 99, 10}, {50, 40, 30, 20, 10}},
      {false, {10, 99, 31, 99}, {10, 21, 31, 31}},
  };
  // The third picture has an even height: its second row becomes (10 + 31 + 1) >> 1 = 21, rounded
  // up from 20.5, and its last row, with none below, copies 31.
  for (const Case& c : cases) {
    const int height = static_cast<int>(c.Rows.size());
    // The fourth byte of each row is padding; it keeps this fill value unless Deinterlace writes
    // beyond the row's three pixel bytes.
    Bytes bits(static_cast<size_t>(height) * 4, 0xEE);
    for (int y = 0; y < height; ++y) bits[y * 4] = bits[y * 4 + 1] = bits[y * 4 + 2] = c.Rows[y];
    ASSERT_EQ(codecs::Deinterlace(bits.data(), 1, height, 4, c.BottomUp), 0);
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(bits[y * 4 + 2], c.Expected[y]) << "row " << y;
      EXPECT_EQ(bits[y * 4 + 3], 0xEE);
    }
  }
  uint8_t one[3];
  // Two pixels need 6 bytes but the stride is 3, so the call returns before it reads the
  // uninitialised array.
  EXPECT_NE(codecs::Deinterlace(one, 2, 1, 3, false), 0);
  EXPECT_NE(codecs::Deinterlace(nullptr, 1, 1, 4, false), 0);
  // A row length that does not fit an int must not pass the stride check by wrapping.
  uint8_t rows[8] = {};
  EXPECT_NE(codecs::Deinterlace(rows, 0x55555556, 2, 4, false), 0);
}

}  // namespace
