/*
 * Checks the audio side of decoding: G.711 and G.726 through one entry point, AAC from ADTS
 * frames, and the parsing of MP3 frame headers. Expected results come either from values written
 * in the tests or from ffmpeg and ffprobe, which run on generated tones in a temporary folder. The
 * G.726 reference files are made once and shared by the tests of their fixture. The decoders take
 * one length argument both ways: the caller puts the room in it and gets back the amount produced,
 * so it has to be set again before each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/media/AacDecoder.h"
#include "core/media/G7xxDecoding.h"
#include "core/media/Mp3Header.h"
#include "core/media/tests/MediaLogCapture.h"
#include "platform/codecs/tests/MediaToolRunner.h"

namespace {

using mediatest::Bytes;

// Copies little-endian 16-bit PCM into samples, which matches ffmpeg's s16le output on a
// little-endian host. The halved size drops an odd last byte, and memcpy avoids any demand on the
// alignment of the byte buffer.
std::vector<int16_t> AsSamples(const Bytes& pcm) {
  std::vector<int16_t> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  return samples;
}

// The four mu-law codes are the ends of both halves of the code range: 0xFF and 0x7F are the two
// zeros, 0x80 and 0x00 the largest positive and negative values.
TEST(G711Decode, ExpansionAndInputBounds) {
  CG726State state;
  const uint8_t codes[] = {0xFF, 0x00, 0x80, 0x7F};
  // Far more output room than input: only the four input bytes are read (ASan would tell).
  const auto input = std::make_unique<uint8_t[]>(4);
  std::memcpy(input.get(), codes, 4);
  int16_t out[64];
  int outBytes = sizeof out;
  ASSERT_TRUE(AudioG7xxDecode(input.get(), out, 4, outBytes, kG711MuLaw, state));
  // The length comes back in bytes: 4 codes of one byte each become 4 samples of 2 bytes.
  EXPECT_EQ(outBytes, 8);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], -32124);
  EXPECT_EQ(out[2], 32124);
  EXPECT_EQ(out[3], 0);
  // Less room than input: outBytes / 2 codes.
  outBytes = 4;
  // Four bytes of room hold two samples, so only two of the four codes are decoded, and the call
  // still succeeds.
  ASSERT_TRUE(AudioG7xxDecode(input.get(), out, 4, outBytes, kG711MuLaw, state));
  EXPECT_EQ(outBytes, 4);
}

// Each case spoils one argument and leaves the others usable, so the refusal can only come from
// that one.
TEST(G7xxDecode, InvalidArgumentsFailBeforeDecoding) {
  CG726State state;
  uint8_t in[4] = {};
  int16_t out[8];
  struct Case {
    const char* Name;
    const uint8_t* In;
    int16_t* Out;
    int InLength, OutBytes;
  } cases[] = {{"no input", nullptr, out, 4, 16}, {"no output", in, nullptr, 4, 16},
               {"input length 0", in, out, 0, 16}, {"no room", in, out, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CMediaLogCapture log;
    int outBytes = c.OutBytes;
    EXPECT_FALSE(AudioG7xxDecode(c.In, c.Out, c.InLength, outBytes, kG726Rate32, state));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"AudioG7xxDecode : Invalid Argument"});
    // The state must still be without a decoder: the arguments are checked before one is created.
    EXPECT_FALSE(state.decoder);
  }
  CMediaLogCapture log;
  int outBytes = 16;
  // Type 9 passes the argument check and fails later, so it is reported with the decoder's error
  // code instead of the argument message.
  EXPECT_FALSE(AudioG7xxDecode(in, out, 4, outBytes, 9, state));
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"AudioG7xxDecode : G726 Decoder Failed, Code : -5"});
}

// Compares the codes unpacked from hand-packed bytes. At 16 kbit/s, for example, 0x1B is 00 01 10
// 11 in binary and gives 0, 1, 2, 3. In the last case three bytes hold six 4-bit codes, but with
// room for five only two whole bytes are unpacked and the fifth place stays unused.
TEST(G726Unpack, GroupsAndBitOrder) {
  struct Case {
    int Type;
    Bytes In;
    int Capacity;
    Bytes Codes;
  } cases[] = {
      // 40 kbit/s: 5 bytes hold 8 codes of 5 bits, most significant first.
      {kG726Rate40, {0x08, 0x86, 0x42, 0x98, 0xE8}, 16, {1, 2, 3, 4, 5, 6, 7, 8}},
      {kG726Rate32, {0xAB, 0x1F}, 16, {0xA, 0xB, 0x1, 0xF}},
      // 24 kbit/s: 3 bytes hold 8 codes of 3 bits.
      {kG726Rate24, {0x05, 0x39, 0x77}, 16, {0, 1, 2, 3, 4, 5, 6, 7}},
      {kG726Rate16, {0x1B}, 16, {0, 1, 2, 3}},
      // A trailing part group is left, and so is a group that would not fit.
      {kG726Rate40, {0x08, 0x86, 0x42, 0x98, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, 16, {1, 2, 3, 4, 5, 6, 7, 8}},
      {kG726Rate32, {0xAB, 0x1F, 0x23}, 5, {0xA, 0xB, 0x1, 0xF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.Type << ", " << c.In.size() << " bytes");
    Bytes codes(static_cast<size_t>(c.Capacity), 0xEE);
    // Goes in as the room in codes and comes back as the number of codes written, to which the
    // buffer is then cut for the comparison.
    int count = c.Capacity;
    UnpackG726Codes(c.Type, codes.data(), c.In.data(), static_cast<int>(c.In.size()), count);
    codes.resize(static_cast<size_t>(count));
    EXPECT_EQ(codes, c.Codes);
  }
}

// Ten bytes are 80 bits, two groups of 5 bytes, hence 16 codes and 32 output bytes. Nine bytes
// hold one whole group and four bytes over, which yield no samples.
TEST(G726Decode, SampleCountsFollowWholeGroups) {
  CG726State state;
  Bytes in(10, 0x5A);
  int16_t out[64];
  int outBytes = sizeof out;
  ASSERT_TRUE(AudioG7xxDecode(in.data(), out, 10, outBytes, kG726Rate40, state));
  EXPECT_EQ(outBytes, 32);  // 16 codes
  outBytes = sizeof out;
  ASSERT_TRUE(AudioG7xxDecode(in.data(), out, 9, outBytes, kG726Rate40, state));
  EXPECT_EQ(outBytes, 16);  // 8 codes: the part group is ignored
}

// One G.726 rate as our decoder and ffmpeg each name it. CodeSize is in bits, and BitRate is
// CodeSize times the 8000 samples a second. FrameBytes is the step in which the coded stream is
// fed when it is decoded frame by frame.
struct SG726Rate {
  int Type, BitRate, CodeSize, FrameBytes;
};
constexpr SG726Rate kG726Rates[] = {{kG726Rate40, 40000, 5, 40}, {kG726Rate32, 32000, 4, 33},
                                    {kG726Rate24, 24000, 3, 30}, {kG726Rate16, 16000, 2, 16}};

// A tone coded by ffmpeg at every rate, and ffmpeg's decode of those bytes; two ffmpeg runs.
class G726Reference : public testing::Test {
 protected:
  // Runs once before the first test of the fixture. The source is 0.3 s of a 700 Hz tone on a slow
  // swing; the amplitudes add up to at most 21000, so the cast to 16 bits cannot overflow.
  static void SetUpTestSuite() {
    s_Folder = new mediatest::CTempFolder;
    std::vector<int16_t> tone(2400);
    for (size_t i = 0; i < tone.size(); ++i) {
      tone[i] = static_cast<int16_t>(18000 * std::sin(i * 2 * M_PI * 700 / 8000) + 3000 * std::sin(i * 0.031));
    }
    mediatest::WriteFile(Path("source.raw"), Bytes(reinterpret_cast<uint8_t*>(tone.data()),
                                                   reinterpret_cast<uint8_t*>(tone.data() + tone.size())));
    // One input serves all the encodes: each rate appends its own codec options and output file to
    // the same command line.
    std::string encode = "-f s16le -ar 8000 -ac 1 -i " + Path("source.raw");
    // ffmpeg wants its inputs ahead of the outputs, so the two parts are collected separately and
    // joined at the end. The map number ties each output to the input of the same rate.
    std::string decode, maps;
    int input = 0;
    for (const SG726Rate& rate : kG726Rates) {
      encode += " -c:a g726 -b:a " + std::to_string(rate.BitRate) + " -f g726 " + Coded(rate);
      // Raw G.726 has no header to tell the code size, so it has to be given for each input.
      decode += " -f g726 -code_size " + std::to_string(rate.CodeSize) + " -i " + Coded(rate);
      maps += " -map " + std::to_string(input++) + " -f s16le " + Decoded(rate);
    }
    mediatest::Ffmpeg(encode);
    mediatest::Ffmpeg(decode + maps);
  }
  static void TearDownTestSuite() { delete s_Folder; }
  // Needs the folder made by the suite's set-up; the pointer is null before that.
  static std::string Path(const std::string& name) { return *s_Folder / name; }
  static std::string Coded(const SG726Rate& rate) { return Path("tone" + std::to_string(rate.CodeSize) + ".g726"); }
  static std::string Decoded(const SG726Rate& rate) { return Path("tone" + std::to_string(rate.CodeSize) + ".raw"); }
  static inline mediatest::CTempFolder* s_Folder = nullptr;
};

// Our decode of ffmpeg's bytes (big-endian "g726": codes most significant bits first, as the
// packing here) must equal ffmpeg's decode, in one call and in frames, where the state carries
// over from frame to frame. Both decodes run libavcodec's G.726 code, so this pins our code
// unpacking, framing and state handling, not the ADPCM arithmetic itself; the hand-worked
// values below check that.
TEST_F(G726Reference, AllRatesMatchFfmpegExactly) {
  for (const SG726Rate& c : kG726Rates) {
    SCOPED_TRACE(c.BitRate);
    const Bytes in = mediatest::ReadFile(Coded(c));
    const std::vector<int16_t> reference = AsSamples(mediatest::ReadFile(Decoded(c)));
    ASSERT_GT(reference.size(), 2000u);

    CG726State whole;
    // Eight samples per input byte is ample: the densest rate, 16 kbit/s, gives four.
    std::vector<int16_t> out(in.size() * 8);
    int outBytes = static_cast<int>(out.size() * 2);
    ASSERT_TRUE(AudioG7xxDecode(in.data(), out.data(), static_cast<int>(in.size()), outBytes, c.Type, whole));
    out.resize(static_cast<size_t>(outBytes / 2));
    // ffmpeg also decodes a last part group; compare what both decoded.
    ASSERT_LE(reference.size() - out.size(), 8u);
    // Our output is never the longer one here: the unsigned difference checked above would wrap to
    // a huge number and end the test. So the comparison stays inside the reference.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin()));

    // Frame by frame, with a second stream decoded in between on its own state.
    CG726State framed, other;
    std::vector<int16_t> joined;
    // The fewest bytes that hold whole codes: 5 bytes for eight 5-bit codes, 3 bytes for eight
    // 3-bit codes, and a single byte for the 4-bit and 2-bit rates.
    const int groupBytes = c.Type == kG726Rate40 ? 5 : c.Type == kG726Rate24 ? 3 : 1;
    // Rounds down to whole groups, because a part group at the end of a frame would be dropped and
    // shift all later codes. The present table values are already whole multiples.
    const int frameBytes = c.FrameBytes / groupBytes * groupBytes;
    for (size_t pos = 0; pos + frameBytes <= in.size(); pos += frameBytes) {
      // The most samples any call here yields is 160, from 40 bytes at 16 kbit/s.
      int16_t frame[400];
      int bytes = sizeof frame;
      ASSERT_TRUE(AudioG7xxDecode(in.data() + pos, frame, frameBytes, bytes, c.Type, framed));
      joined.insert(joined.end(), frame, frame + bytes / 2);
      bytes = sizeof frame;
      // The second stream uses another rate, so any state shared between the two would disturb the
      // next frame of the first.
      ASSERT_TRUE(AudioG7xxDecode(in.data(), frame, frameBytes, bytes, c.Type == kG726Rate16 ? kG726Rate32 : kG726Rate16, other));
    }
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), reference.begin()));
  }
}

// The first sample of a fresh 32 kbit/s decoder, worked by hand from ITU-T G.726: reset state
// (predictor 0, scale factor y = 544), so the sample is the dequantised difference alone:
// DQL = DQLN(I) + (y >> 2), DQ = (128 + (DQL & 127)) << 7 >> (14 - (DQL >> 7)), sign from I's
// top bit, 16-bit output = 4 × the 14-bit reconstruction. E.g. I = 7: DQLN 425, DQL 561,
// DQ = 177 << 7 >> 10 = 22, output 88.
TEST(G726Decode, FirstSamplesAt32kbitMatchTheRecommendation) {
  const int16_t expected[16] = {0, 8, 16, 24, 36, 48, 60, 88, -88, -60, -48, -36, -24, -16, -8, 0};
  for (int code = 0; code < 16; ++code) {
    SCOPED_TRACE(code);
    // A new state for each code, since decoding a sample adapts the predictor and scale factor
    // that the next one uses.
    CG726State fresh;
    // The code sits in the upper half of the byte, which is unpacked first. The lower half decodes
    // to a second sample that is counted in the length but not compared.
    const uint8_t in[1] = {static_cast<uint8_t>(code << 4)};
    int16_t out[2] = {1, 1};
    int outBytes = sizeof out;
    ASSERT_TRUE(AudioG7xxDecode(in, out, 1, outBytes, kG726Rate32, fresh));
    ASSERT_EQ(outBytes, 4);
    EXPECT_EQ(out[0], expected[code]);
  }
}

// State b first decodes 40 bytes at another rate. Its following 16 kbit/s output must equal that
// of the untouched state a, which holds only if the change of type discards what was adapted
// before.
TEST_F(G726Reference, ChangeOfTypeRestartsTheState) {
  const Bytes in = mediatest::ReadFile(Coded(kG726Rates[3]));
  std::vector<int16_t> fresh(in.size() * 4), after(in.size() * 4);
  int freshBytes = static_cast<int>(fresh.size() * 2), afterBytes = freshBytes;
  CG726State a, b;
  ASSERT_TRUE(AudioG7xxDecode(in.data(), fresh.data(), static_cast<int>(in.size()), freshBytes, kG726Rate16, a));
  ASSERT_TRUE(AudioG7xxDecode(in.data(), after.data(), 40, afterBytes, kG726Rate32, b));
  // The previous call left 160 here, the bytes of 80 samples; without the reset the second decode
  // would be cut to that.
  afterBytes = static_cast<int>(after.size() * 2);
  ASSERT_TRUE(AudioG7xxDecode(in.data(), after.data(), static_cast<int>(in.size()), afterBytes, kG726Rate16, b));
  EXPECT_EQ(b.type, kG726Rate16);
  EXPECT_EQ(fresh, after);
  FreeG726Decoder(b);
  EXPECT_FALSE(b.decoder);
}

TEST(AacDecode, MatchesFfmpegWithinOneStep) {
  mediatest::CTempFolder folder;
  struct Case {
    const char* Name;
    std::string Source;
    int Channels;
  } cases[] = {
      {"mono 16 kHz", "sine=frequency=440:sample_rate=16000:duration=0.5 -b:a 64k", 1},
      {"stereo 48 kHz", "sine=frequency=1000:sample_rate=48000:duration=0.3 -ac 2 -b:a 128k", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The division binds tighter than the plus, so the folder and file name are joined before the
    // text is appended.
    ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i " + c.Source + " -c:a aac -f adts " + folder / "a.aac"));
    ASSERT_TRUE(mediatest::Ffmpeg("-i " + folder / "a.aac" + " -f s16le " + folder / "ref.raw"));
    const std::vector<int16_t> reference = AsSamples(mediatest::ReadFile(folder / "ref.raw"));
    const std::vector<Bytes> frames = mediatest::SplitAdts(mediatest::ReadFile(folder / "a.aac"));
    ASSERT_GT(frames.size(), 5u);

    CAacDecoder decoder;
    ASSERT_TRUE(decoder.Init());
    std::vector<int16_t> decoded;
    for (const Bytes& frame : frames) {
      int16_t out[2048];
      // Room goes in as bytes, but the count comes back in samples over all channels, unlike the
      // G.711 and G.726 call, which returns bytes. A stereo frame of 2 × 1024 samples fills this
      // buffer exactly.
      int count = sizeof out;
      ASSERT_TRUE(decoder.Decode(frame.data(), static_cast<unsigned>(frame.size()), out, count));
      EXPECT_EQ(count, 1024 * c.Channels);
      decoded.insert(decoded.end(), out, out + count);
    }
    // Must hold before the loop below, which indexes both vectors by the length of one.
    ASSERT_EQ(decoded.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::abs(decoded[i] - reference[i]));
    EXPECT_LE(worst, 1);
  }
}

TEST(AacDecode, FailuresLeaveNothingDecoded) {
  CAacDecoder decoder;
  int16_t out[64];
  int count = 0;
  EXPECT_FALSE(decoder.Decode(nullptr, 0, out, count));  // no room
  count = sizeof out;
  const uint8_t junk[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x12, 0x34};
  out[0] = 99;
  // The header's length field says 16 bytes while only 9 are given. The marker 99 set before shows
  // that a failed call clears the output as well as the count.
  EXPECT_FALSE(decoder.Decode(junk, sizeof junk, out, count));  // creates the decoder on demand
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out[0], 0);
  count = sizeof out;
  // Empty input succeeds when there is room, so the failure of the first call above comes from the
  // missing room.
  EXPECT_TRUE(decoder.Decode(junk, 0, out, count));  // no input: nothing to decode
  EXPECT_EQ(count, 0);
}

TEST(AacDecode, OutputIsCutToTheBuffer) {
  mediatest::CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i sine=sample_rate=48000:duration=0.1 -ac 2 -c:a aac -f adts " + folder / "a.aac"));
  const std::vector<Bytes> frames = mediatest::SplitAdts(mediatest::ReadFile(folder / "a.aac"));
  ASSERT_FALSE(frames.empty());
  CAacDecoder decoder;
  // Room for 100 of the 2048 samples of a stereo frame: the call succeeds, returns 100 and drops
  // the rest.
  int16_t out[100];
  int count = sizeof out;
  ASSERT_TRUE(decoder.Decode(frames[0].data(), static_cast<unsigned>(frames[0].size()), out, count));
  EXPECT_EQ(count, 100);
}

// An ADTS frame may be up to 8191 bytes long (its 13-bit length); a longer input is refused
// whole, never cut.
TEST(AacDecode, TakesFramesUpToTheLargestAdtsLength) {
  mediatest::CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i sine=sample_rate=48000:duration=0.1 -c:a aac -f adts " + folder / "a.aac"));
  const std::vector<Bytes> frames = mediatest::SplitAdts(mediatest::ReadFile(folder / "a.aac"));
  ASSERT_GE(frames.size(), 2u);
  for (size_t length : {size_t{6200}, size_t{8191}}) {
    SCOPED_TRACE(length);
    // The frame padded with zero bytes, its header's length field set to match.
    Bytes frame = frames[1];
    ASSERT_LT(frame.size(), length);
    frame.resize(length, 0);
    // The 13-bit length is spread over three bytes: 2 bits, 8 bits, 3 bits. For 6200 they are 3, 7
    // and 0, as 3 × 2048 + 7 × 8 + 0 = 6200. The masks keep the neighbouring header bits.
    frame[3] = static_cast<uint8_t>((frame[3] & 0xFC) | (length >> 11));
    frame[4] = static_cast<uint8_t>(length >> 3);
    frame[5] = static_cast<uint8_t>((frame[5] & 0x1F) | ((length & 7) << 5));
    CAacDecoder decoder;
    int16_t out[2048];
    int count = sizeof out;
    // The stream's first frame goes in ahead of the padded second one, so the new decoder sees
    // them in stream order.
    ASSERT_TRUE(decoder.Decode(frames[0].data(), static_cast<unsigned>(frames[0].size()), out, count));
    count = sizeof out;
    EXPECT_TRUE(decoder.Decode(frame.data(), static_cast<unsigned>(frame.size()), out, count));
    EXPECT_EQ(count, 1024);
  }
  CAacDecoder decoder;
  // One byte over the limit, with an intact frame at its start: a decoder that merely cut the
  // input would find something to decode and fail this test.
  Bytes tooLong(8192, 0);
  std::copy(frames[1].begin(), frames[1].end(), tooLong.begin());
  int16_t out[2048];
  int count = sizeof out;
  EXPECT_FALSE(decoder.Decode(tooLong.data(), static_cast<unsigned>(tooLong.size()), out, count));
  EXPECT_EQ(count, 0);
}

// The refused headers each differ from the first valid one in a single byte. The valid lengths
// follow from the rates: 144 × 128000 / 44100 is 417 rounded down, and 72 × 64000 / 22050 is 208,
// plus 1 for the padding bit. Bit rates are in kbit/s, and free format is refused without a log
// line.
TEST(Mp3Header, ExamplesAndRefusals) {
  struct Case {
    const char* Name;
    uint8_t Header[4];
    bool Valid;
    int Length, BitRate, Milliseconds, Channels, SampleRate;
    const char* Message;  // logged at Warning level, or null
  } cases[] = {
      {"MPEG-1 128k joint stereo", {0xFF, 0xFB, 0x90, 0x64}, true, 417, 128, 26, 2, 44100, nullptr},
      {"MPEG-2 64k 22050 Hz padded mono", {0xFF, 0xF3, 0x82, 0xC4}, true, 209, 64, 26, 1, 22050, nullptr},
      {"no sync", {0xFF, 0x1B, 0x90, 0x64}, false, 0, 0, 0, 0, 0, "ExamineMp3Header: Didn't find MP3 frame synchronisation"},
      {"MPEG-2.5", {0xFF, 0xE3, 0x90, 0x64}, false, 0, 0, 0, 0, 0, "ExamineMp3Header: Incorrect MPEG version, only version 1 and 2 supported"},
      {"layer II", {0xFF, 0xFD, 0x90, 0x64}, false, 0, 0, 0, 0, 0, "ExamineMp3Header: Incorrect MPEG layer, only layer 3 supported"},
      {"CRC", {0xFF, 0xFA, 0x90, 0x64}, false, 0, 0, 0, 0, 0, "ExamineMp3Header: MP3 data is CRC protected"},
      {"free format", {0xFF, 0xFB, 0x00, 0x64}, false, 0, 0, 0, 0, 0, nullptr},
      {"bad bit rate", {0xFF, 0xFB, 0xF0, 0x64}, false, 0, 0, 0, 0, 0, "ExamineMp3Header: Free or bad bit rate"},
      {"bad sample rate", {0xFF, 0xFB, 0x9C, 0x64}, false, 0, 0, 0, 0, 0, "ExamineMp3Header: Incorrect sample rate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CMediaLogCapture log;
    int length = 0, bitRate = 0, channels = 0, sampleRate = 0;
    CTimeInterval duration;
    EXPECT_EQ(ExamineMp3Header(c.Header, &length, &bitRate, &duration, &channels, &sampleRate), c.Valid);
    EXPECT_EQ(length, c.Length);
    EXPECT_EQ(bitRate, c.BitRate);
    EXPECT_EQ(duration.GetValue(), CTimeInterval(0, 0, 0, 0, 0, c.Milliseconds).GetValue());
    EXPECT_EQ(channels, c.Channels);
    EXPECT_EQ(sampleRate, c.SampleRate);
    const std::vector<CMediaLogCapture::SLine> lines = log.Get();
    if (c.Message) {
      // Stops the test on a wrong count, as the lines below index the first entry.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].Text, c.Message);
      EXPECT_EQ(lines[0].Level, eLogWarning);
      EXPECT_EQ(lines[0].Caller, eLogCallerAudioGlobal);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x64};
  // Each output pointer is optional, so a caller may use the function just to validate a header.
  EXPECT_TRUE(ExamineMp3Header(header, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Walking an MP3 file frame by frame with the lengths from the headers gives the packets
// ffprobe finds.
TEST(Mp3Header, FrameLengthsMatchFfprobe) {
  mediatest::CTempFolder folder;
  struct Case {
    const char* Options;
  } cases[] = {{"-ar 44100 -ac 2 -b:a 128k"}, {"-ar 22050 -ac 1 -b:a 40k"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string path = folder / "a.mp3";
    // Without the Xing and ID3v2 headers the file starts directly with an audio frame, which the
    // walk below relies on. At both settings the average frame length is not a whole number (about
    // 417.96 and 130.6 bytes), so the padding bit matters.
    ASSERT_TRUE(mediatest::Ffmpeg(std::string("-f lavfi -i sine=duration=0.5 ") + c.Options +
                                  " -c:a libmp3lame -write_xing 0 -id3v2_version 0 -f mp3 " + path));
    std::istringstream probe(mediatest::Capture("ffprobe -v error -show_entries packet=size -of csv=p=0 " + path));
    std::vector<int> expected;
    for (int size; probe >> size;) expected.push_back(size);
    ASSERT_GT(expected.size(), 5u);

    const Bytes file = mediatest::ReadFile(path);
    std::vector<int> found;
    // A header takes four bytes, so the walk ends when fewer are left.
    for (size_t pos = 0; pos + 4 <= file.size();) {
      int length = 0;
      // Has to end the test on failure: with a length of 0 the position would not move and the
      // loop would never finish.
      ASSERT_TRUE(ExamineMp3Header(&file[pos], &length, nullptr, nullptr, nullptr, nullptr)) << pos;
      found.push_back(length);
      pos += static_cast<size_t>(length);
    }
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
