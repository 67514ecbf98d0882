/*
 * Stores coded frames in a test microphone, has the audio decoder pick them up, and checks the
 * samples, return codes and trace lines that come out. The fixture swaps its own file table into
 * the core for the length of each test, with a microphone in slot 1 and a camera in slot 2. A test
 * first fetches a frame with GetCurrentFrame, then calls DecodeG7xx or DecodeAac, and reads the
 * result through GetAudioInfo. Because G.726 decoding carries state from frame to frame, several
 * tests compare one decoder's output with that of a fresh one.
 */
#include "core/api/ObvCoreApiDecoderAudio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "platform/codecs/tests/MediaToolRunner.h"

namespace {

using mediatest::Bytes;

// Channels and sampling rate are fixed at mono and 8000, even for the AAC frames, which are stereo
// at 48000. The AAC test still expects 2048 samples a frame, so those counts come from the stream
// and not from this header.
CDeviceFrame CodedFrame(int32_t codec, int32_t bitRate, const Bytes& bytes) {
  SAudioInfo info;
  info.Time = kNoon;
  info.Codec = static_cast<uint8_t>(codec);
  info.Channels = 1;
  info.SamplingFrequency = 8000;
  info.BitRate = bitRate;
  info.DataLength = static_cast<uint32_t>(bytes.size());
  CDeviceFrame frame;
  frame.Add(CTaggedDataArray(eFramePartAudioInfo, info.ToDataArray()));
  frame.Add(CTaggedDataArray(eFramePartAudioData, bytes.data(), static_cast<int32_t>(bytes.size())));
  return frame;
}

Bytes Noise(size_t count) {
  Bytes bytes(count);
  // The cast wraps the value at 256, giving 11, 48, 85 and so on. Equal counts give equal bytes,
  // which lets two decoders be fed the same input.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

class DecoderAudio : public testing::Test {
 protected:
  DecoderAudio() {
    m_Replaced = CObvCoreUtility::SetAudioFileTable(&m_Audios);
    m_Audios.m_Slots = {{1, &m_Microphone}, {2, &m_Camera}};
  }
  // The table must go back before the members are destroyed, or the core would keep a pointer to a
  // dead m_Audios. A destructor body runs ahead of member destruction, so this order holds.
  ~DecoderAudio() override { CObvCoreUtility::SetAudioFileTable(m_Replaced); }
  IObvCoreFileTable* m_Replaced = nullptr;  // the core's own table, put back after

  // Stores the frame and takes it into the decoder.
  int32_t Take(CObvCoreApiDecoderAudio& decoder, const CDeviceFrame& frame) {
    // Asking with -1 is expected to give the newest frame, so the index found must equal the one
    // Store just returned, even after earlier frames.
    m_Last = m_Microphone.Frames().Store(frame, kNoon, true);
    int32_t found = -2;
    EXPECT_EQ(decoder.GetCurrentFrame(m_MicrophoneId, -1, found), OBV_OK);
    EXPECT_EQ(found, m_Last);
    return found;
  }
  // Copies the samples out, so that a result can still be compared after the decoder has gone on
  // to another frame. A null output gives an empty vector.
  std::vector<int16_t> Output(CObvCoreApiDecoderAudio& decoder) {
    SObvCoreAudioData data;
    SObvCoreAudioFrameInfo header;
    decoder.GetAudioInfo(data, header);
    return data.Output ? std::vector<int16_t>(data.Output, data.Output + data.OutputCount) : std::vector<int16_t>();
  }

  const SObvCoreExtendedId m_MicrophoneId{0, 0, nullptr, 0, 1};
  CTestAudioDevice m_Microphone;
  CTestCamera m_Camera;
  CTestFileTable m_Audios;
  CApiTraceCapture m_Trace;
  int32_t m_Last = -1;
};

// The expected counts are the coded bits divided by the bits per sample. 300 bytes are 2400 bits;
// at 40000 bit/s and 8000 samples/s a sample takes 5 bits, which gives 480, while 16000 leaves 2
// bits and gives 1200.
TEST_F(DecoderAudio, G7xxSampleCountsFollowTheBitRate) {
  struct SCase {
    int32_t Codec;
    int32_t BitRate;
    int32_t Code;
    int32_t Samples;
  } cases[] = {
      {1, 64000, OBV_OK, 300},  {2, 40000, OBV_OK, 480},  {2, 32000, OBV_OK, 600},
      {2, 24000, OBV_OK, 800},  {2, 16000, OBV_OK, 1200},
      // Nothing decodes these bytes: refused instead of read as G.711 into a stale buffer.
      {1, 8000, OBV_ERR_DECODER_FATAL, -1}, {4, 64000, OBV_ERR_DECODER_FATAL, -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Codec) + " at " + std::to_string(c.BitRate));
    CObvCoreApiDecoderAudio decoder;
    Take(decoder, CodedFrame(c.Codec, c.BitRate, Noise(300)));
    EXPECT_EQ(decoder.DecodeG7xx(), c.Code);
    SObvCoreAudioData data;
    SObvCoreAudioFrameInfo header;
    // Even after a refused decode the info call succeeds and still describes the input; just the
    // output count of -1 shows the refusal.
    EXPECT_EQ(decoder.GetAudioInfo(data, header), OBV_OK);
    EXPECT_EQ(data.OutputCount, c.Samples);
    EXPECT_EQ(data.InputLength, 300);
    EXPECT_EQ(data.Codec, c.Codec);
    EXPECT_EQ(header.BitRate, c.BitRate);
    EXPECT_EQ(header.SamplingFrequency, 8000);
    // For codec 4 the input buffer is expected to be twice the frame, 600 for 300 bytes; for the
    // others it matches the frame exactly.
    EXPECT_EQ(header.InputCapacity, c.Codec == 4 ? 600 : 300);
  }
}

TEST_F(DecoderAudio, ABitRateChangeStartsTheG726StreamAfresh) {
  const Bytes second = Noise(200);
  CObvCoreApiDecoderAudio fresh;
  Take(fresh, CodedFrame(2, 16000, second));
  ASSERT_EQ(fresh.DecodeG7xx(), OBV_OK);

  CObvCoreApiDecoderAudio changed;
  // Leaves the decoder with 32000 bit/s state. If that state leaked into the 16000 bit/s frame
  // after it, the samples would differ from those of the fresh decoder.
  Take(changed, CodedFrame(2, 32000, Noise(500)));
  ASSERT_EQ(changed.DecodeG7xx(), OBV_OK);
  Take(changed, CodedFrame(2, 16000, second));
  ASSERT_EQ(changed.DecodeG7xx(), OBV_OK);
  EXPECT_EQ(Output(changed), Output(fresh));
}

// The frames of a recording decoded again from its first (a cue back, the opening sound
// written anew) sound as a decode of them from the start: the state of the frames decoded
// before would give the first milliseconds a click.
TEST_F(DecoderAudio, AG726FrameThatDoesNotFollowTheLastIsDecodedFromTheResetState) {
  const Bytes first = Noise(160);
  Bytes second(160);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(i * 91 + 5);
  // A frame before, so that the first is asked for as the one after it.
  m_Microphone.Frames().Store(CodedFrame(2, 32000, Noise(40)), kNoon, true);
  const int32_t firstIndex = m_Microphone.Frames().Store(CodedFrame(2, 32000, first), kNoon, true);
  const int32_t secondIndex = m_Microphone.Frames().Store(CodedFrame(2, 32000, second), kNoon, true);
  ASSERT_EQ(secondIndex, firstIndex + 1);
  // Asks for the frame following index `after` and returns its index with its samples. The checks
  // are EXPECT because ASSERT returns without a value, which a lambda with a result can't do.
  const auto decode = [&](CObvCoreApiDecoderAudio& decoder, int32_t after) {
    int32_t found = -2;
    EXPECT_EQ(decoder.GetCurrentFrame(m_MicrophoneId, after, found), OBV_OK);
    EXPECT_EQ(decoder.DecodeG7xx(), OBV_OK);
    return std::make_pair(found, Output(decoder));
  };
  CObvCoreApiDecoderAudio reference;
  const auto [index, fresh] = decode(reference, firstIndex - 1);
  ASSERT_EQ(firstIndex, index);
  const auto [nextIndex, following] = decode(reference, firstIndex);
  ASSERT_EQ(secondIndex, nextIndex);

  CObvCoreApiDecoderAudio decoder;
  // This decoder plays first, second, first, second. The third step jumps back and must match the
  // reset output, and the fourth must then continue from the state the third one left.
  decode(decoder, firstIndex - 1);
  EXPECT_EQ(following, decode(decoder, firstIndex).second) << "the next frame goes on from the state";
  EXPECT_EQ(fresh, decode(decoder, firstIndex - 1).second) << "the first frame again";
  EXPECT_EQ(following, decode(decoder, firstIndex).second) << "and the next after it";
}

TEST_F(DecoderAudio, AacFramesDecodeAtAnyBitRateAndFailuresNameTheirRate) {
  mediatest::CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 -ac 2 -c:a aac -b:a 96k "
                                "-f adts " + folder / "a.aac"));
  const std::vector<Bytes> frames = mediatest::SplitAdts(mediatest::ReadFile(folder / "a.aac"));
  // The tone lasts 0.2 s, or 9600 samples per channel at 1024 a frame, so three frames are surely
  // there for the loop to index.
  ASSERT_GE(frames.size(), 3u);
  CObvCoreApiDecoderAudio decoder;
  for (size_t i = 0; i < 3; ++i) {
    Take(decoder, CodedFrame(4, 96000, frames[i]));
    ASSERT_EQ(decoder.DecodeAac(), OBV_OK) << i;
    // An AAC frame holds 1024 samples per channel, and two channels make 2048.
    EXPECT_EQ(Output(decoder).size(), 2048u);
  }

  struct SCase {
    int32_t BitRate;
    int32_t Code;
    const char* Text;
  } cases[] = {
      {128000, OBV_ERR_DECODER_CANT_DECODE_AAC48_128, "Audio Decode : Decode error(AAC48 128kbps.)"},
      {64000, OBV_ERR_DECODER_CANT_DECODE_AAC16_64, "Audio Decode : Decode error(AAC16 64kbps.)"},
      {96000, OBV_ERR_DECODER_FATAL, "Audio Decode : Decode error(fatal error.)"},
  };
  for (const SCase& c : cases) {
    // The noise begins with byte 11, not with the 0xFF of an ADTS sync word, so the decode fails
    // and the bit rate alone selects the code and text. 96000 has no message of its own and falls
    // to the fatal one.
    Take(decoder, CodedFrame(4, c.BitRate, Noise(40)));
    m_Trace.Take();
    EXPECT_EQ(decoder.DecodeAac(), c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{c.Text});
  }
}

TEST_F(DecoderAudio, ReleasedBuffersAreMadeAgainByTheNextFrame) {
  CObvCoreApiDecoderAudio decoder;
  Take(decoder, CodedFrame(1, 64000, Noise(160)));
  ASSERT_EQ(decoder.DecodeG7xx(), OBV_OK);
  // After the release both buffer pointers read null, yet the same object must take and decode
  // another frame without being set up again.
  decoder.ReleaseDecoders();
  SObvCoreAudioData data;
  SObvCoreAudioFrameInfo header;
  decoder.GetAudioInfo(data, header);
  EXPECT_EQ(data.Input, nullptr);
  EXPECT_EQ(data.Output, nullptr);
  Take(decoder, CodedFrame(1, 64000, Noise(100)));
  ASSERT_EQ(decoder.DecodeG7xx(), OBV_OK);
  EXPECT_EQ(Output(decoder).size(), 100u);
}

// Slot 2 holds a camera and slot 3 holds nothing, so the two codes tell a device of the wrong kind
// from one that isn't there.
TEST_F(DecoderAudio, OnlyAudioDevicesHaveAudioFrames) {
  struct SCase {
    SObvCoreExtendedId Id;
    int32_t Code;
    std::string Text;
  } cases[] = {
      {{0, 0, nullptr, 0, 2}, 102, "Audio Monitoring : Get Current Frame error(device category is not audio. "},
      {{0, 0, nullptr, 0, 3}, 100, "Audio Monitoring : Get Current Frame error(Access audio device error. "},
  };
  CObvCoreApiDecoderAudio decoder;
  for (const SCase& c : cases) {
    int32_t found = 5;
    m_Trace.Take();
    EXPECT_EQ(decoder.GetCurrentFrame(c.Id, -1, found), c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{c.Text + CObvCoreApiTrace::FormatId(c.Id) + ")"});
  }
  // A microphone without frames: nothing taken, nothing lost.
  int32_t found = 5;
  EXPECT_EQ(decoder.GetCurrentFrame(m_MicrophoneId, -1, found), OBV_OK);
  EXPECT_EQ(found, -1);
  SObvCoreAudioData data;
  SObvCoreAudioFrameInfo header;
  decoder.GetAudioInfo(data, header);
  // Codec 3 and length -1 are what a decoder reports before it has taken a frame; the header's
  // magic and size are filled in even then.
  EXPECT_EQ(data.Codec, 3);
  EXPECT_EQ(data.InputLength, -1);
  EXPECT_EQ(header.Magic, 0x1A647541u);
  EXPECT_EQ(header.Size, 56);
}

}  // namespace
