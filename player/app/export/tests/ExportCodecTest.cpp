/*
 * Runs the export's audio and picture codecs on hand-made data and on media that ffmpeg produces
 * during the test, then checks return codes, sizes and single pixels or samples. A picture test
 * loads one SCodecPicture with compressed bytes or pixels, and the decode, rotate, resize or
 * encode call works on that same object. Video decoders and audio converters live inside the
 * picture or state between calls, so the order of frames matters and the release calls come last.
 * The tests need ffmpeg and djpeg on the machine.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/avi/AviFormats.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/export/ExportAudioCodec.h"
#include "player/app/export/AviOutput.h"
#include "player/app/export/ExportCodec.h"
#include "player/app/export/tests/ExportTestSupport.h"

namespace {

using exporttest::Bytes;
using exporttest::FillPicture;
using exporttest::PixelAt;

// Replaces only the compressed bytes and the frame type. A video decoder already held by the
// picture stays, which lets the tests feed one stream frame by frame. The types used here are 1
// for JPEG, 5 and 7 for H.264 IDR and P frames, and 3 for an MPEG-4 picture that carries its
// stream headers.
void SetData(SCodecPicture& picture, const Bytes& data, int frameType) {
  picture.codec = frameType;
  picture.compressed = CDataArray(data.data(), static_cast<int32_t>(data.size()));
}

TEST(ExportAudioCodec, SamplesPerFrameByCodecAndBitRate) {
  struct SCase {
    int32_t Codec;
    int32_t BitRate;
    int Length;
    int Type;
    int32_t Count;  // -1: left as it was
  };
  // G.726 counts are bytes * 8 / bits per sample, rounded down: at 40000 bit/s a sample takes 5
  // bits, so 301 bytes give 2408 / 5 = 481. G.711 has one sample per byte. AAC gives 1024 samples
  // for each of two channels, whatever the frame length.
  const SCase cases[] = {
      {1, 64000, 160, kDecoderG711, 160}, {2, 40000, 301, kG726Rate40, 481}, {2, 32000, 300, kG726Rate32, 600},
      {2, 24000, 300, kG726Rate24, 800}, {2, 16000, 300, kG726Rate16, 1200}, {4, 128000, 400, kDecoderAac128, 2048},
      {4, 64000, 300, kDecoderAac64, 2048}, {4, 96000, 300, 0, -1}, {1, 48000, 300, 0, -1},
      {-1, 64000, 300, 0, -1}, {7, 64000, 300, 0, -1},
  };
  for (const SCase& c : cases) {
    int32_t count = -1;
    EXPECT_EQ(c.Type, GetUpsampleFactor(c.BitRate, c.Length, count, c.Codec)) << c.Codec << " " << c.BitRate;
    EXPECT_EQ(c.Count, count) << c.Codec << " " << c.BitRate;
  }
}

// Describes the decoded side: tag 1 is PCM, with the channels and rate the codec delivers before
// conversion to the export rate.
avi::SWaveFormat SourceFormat(uint16_t channels, uint32_t rate) {
  avi::SWaveFormat format;
  format.FormatTag = 1;
  format.Channels = channels;
  format.SamplesPerSec = rate;
  return format;
}

TEST(ExportAudioCodec, MonoG711BecomesStereoAtTheExportRate) {
  // µ-law 0xFF is silence, 0x80 the largest positive value: left and right must be equal.
  Bytes frame(160);
  // Twenty samples of silence, then twenty loud ones: a 200 Hz square wave at 8000 Hz, slow enough
  // to keep its peak through resampling.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = (i / 20) % 2 ? 0x80 : 0xFF;
  SAudioDecodeState state;
  state.Codec = kAudioCodecG711;
  state.BitRate = 64000;
  ASSERT_EQ(1, DecodeAudioFrameToPcm(SourceFormat(1, 8000), frame.data(), 160, state, 48000));
  // 160 frames at 8000 Hz: six output frames each, less the 4 held back for the next block
  // (one frame either way from the sums of the sixths).
  EXPECT_NEAR((160 - 4) * 6 * 2, state.Count, 2);
  // Count covers one call only and counts samples of both channels, so it is saved before the
  // second call overwrites it. The two calls together should give about (320 - 4) * 12 = 3792.
  const int first = state.Count;
  ASSERT_EQ(static_cast<size_t>(state.Count), state.Pcm.size());
  for (int i = 0; i < state.Count; i += 2) ASSERT_EQ(state.Pcm[i], state.Pcm[i + 1]) << i;
  EXPECT_GT(*std::max_element(state.Pcm.begin(), state.Pcm.end()), 30000);

  // The next frame continues the same stream, with the 4 frames held back.
  ASSERT_EQ(1, DecodeAudioFrameToPcm(SourceFormat(1, 8000), frame.data(), 160, state, 48000));
  EXPECT_NEAR((320 - 4) * 6 * 2, first + state.Count, 2);

  ReleaseAudioDecodeState(state);
  EXPECT_TRUE(state.Pcm.empty());
  EXPECT_EQ(nullptr, state.Converter);
}

TEST(ExportAudioCodec, AacAtTheExportRateNeedsNoConversion) {
  CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.2 -ac 2 -c:a aac -b:a 128k -f adts " +
                                (folder / "a.aac")));
  const std::vector<Bytes> frames = mediatest::SplitAdts(mediatest::ReadFile(folder / "a.aac"));
  // 0.2 s at 48000 Hz is 9600 samples per channel, or more than nine AAC frames of 1024, so three
  // are there to decode.
  ASSERT_GE(frames.size(), 3u);
  SAudioDecodeState state;
  state.Codec = kAudioCodecAac;
  state.BitRate = 128000;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(1, DecodeAudioFrameToPcm(SourceFormat(2, 48000), frames[i].data(), static_cast<int>(frames[i].size()), state, 48000));
    EXPECT_EQ(2048, state.Count);
  }
  // The source is already stereo at 48000 Hz, so no converter is created.
  EXPECT_EQ(nullptr, state.Converter);
  // A bit rate that tells no frame size gives no samples instead of a buffer of no size.
  SAudioDecodeState unknown;
  unknown.Codec = kAudioCodecAac;
  unknown.BitRate = 96000;
  EXPECT_EQ(0, DecodeAudioFrameToPcm(SourceFormat(2, 48000), frames[0].data(), static_cast<int>(frames[0].size()), unknown, 48000));
  // A damaged frame fails and frees the buffer.
  Bytes broken(frames[0].size(), 0x55);
  // The length is that of a good frame, so the content causes the failure: 0x55 bytes hold no ADTS
  // sync word. Using the earlier state means there is a filled buffer to free.
  EXPECT_EQ(0, DecodeAudioFrameToPcm(SourceFormat(2, 48000), broken.data(), static_cast<int>(broken.size()), state, 48000));
  EXPECT_TRUE(state.Pcm.empty());
}

TEST(ExportCodec, JpegIsRefusedWithoutItsMarkersAndDecodesInBothOrientations) {
  SCodecPicture picture;
  // Starts with FF D8 but ends in D8 D9, not in the end marker FF D9.
  SetData(picture, {0xFF, 0xD8, 0xD9}, 1);
  EXPECT_EQ(0, DecodeJpegFrame(picture, kBottomUpBgr));
  CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 -q:v 2 " + (folder / "p.jpg")));
  Bytes jpeg = mediatest::ReadFile(folder / "p.jpg");
  // Drops just the end marker FF D9; the image data before it is whole.
  Bytes cut(jpeg.begin(), jpeg.end() - 2);
  SetData(picture, cut, 1);
  EXPECT_EQ(0, DecodeJpegFrame(picture, kBottomUpBgr));
  EXPECT_TRUE(picture.bitmap.IsEmpty());

  SetData(picture, jpeg, 1);
  ASSERT_EQ(1, DecodeJpegFrame(picture, kBottomUpBgr));
  SCodecPicture topDown;
  SetData(topDown, jpeg, 1);
  ASSERT_EQ(1, DecodeJpegFrame(topDown, kTopDownRgb));
  // 64 pixels of 3 bytes make 192, a multiple of 4, so rows carry no padding.
  const int stride = picture.header.biBitCount / 8 * 64;
  const uint8_t* usual = ArrayBytes(picture.bitmap);
  const uint8_t* turned = ArrayBytes(topDown.bitmap);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Picture row y is stored as row 47 - y in the bottom-up bitmap and as row y in the other,
      // with blue and red swapped.
      const uint8_t* a = usual + (47 - y) * stride + x * 3;
      const uint8_t* b = turned + y * stride + x * 3;
      ASSERT_TRUE(a[0] == b[2] && a[1] == b[1] && a[2] == b[0]) << x << "," << y;
    }
  }
}

TEST(ExportCodec, VideoStreamsStartOnlyWhereADecoderCan) {
  CTempFolder folder;
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 6 -c:v libx264 -bf 0 -g 3 -f h264 " +
                                (folder / "v.h264")));
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 6 -c:v mpeg4 -bf 0 -g 3 -f m4v " +
                                (folder / "v.m4v")));
  const auto h264 = mediatest::SplitH264(mediatest::ReadFile(folder / "v.h264"));
  const auto mpeg4 = mediatest::SplitMpeg4(mediatest::ReadFile(folder / "v.m4v"));
  ASSERT_GE(h264.size(), 4u);
  ASSERT_GE(mpeg4.size(), 2u);

  // One picture serves the whole H.264 sequence. With -g 3 and no B frames the order is I P P I P
  // P, so indexes 0 and 3 are the IDR frames.
  SCodecPicture picture;
  SetData(picture, h264[1].Data, 7);
  EXPECT_EQ(0, DecodeH264FrameToDib(picture, false));  // a P frame before any IDR frame
  SetData(picture, h264[0].Data, 5);
  ASSERT_EQ(1, DecodeH264FrameToDib(picture, false));
  EXPECT_EQ(64, picture.header.biWidth);
  SetData(picture, h264[1].Data, 7);
  EXPECT_EQ(1, DecodeH264FrameToDib(picture, false));
  SetData(picture, h264[3].Data, 5);  // the next IDR frame restarts the decoder
  EXPECT_EQ(1, DecodeH264FrameToDib(picture, false));
  ReleasePictureDecoder(picture);
  EXPECT_TRUE(picture.bitmap.IsEmpty());
  EXPECT_EQ(nullptr, picture.videoDecoder);

  // An MPEG-4 picture without the stream headers before it cannot start a stream.
  Bytes pictureOnly;
  const Bytes& first = mpeg4[0].Data;
  // 00 00 01 B6 is the start code of an MPEG-4 picture; what precedes it in the first frame is
  // stream headers. Writing i + 3 < size keeps short data from wrapping below zero.
  for (size_t i = 0; i + 3 < first.size(); ++i) {
    if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && first[i + 3] == 0xB6) {
      pictureOnly.assign(first.begin() + static_cast<long>(i), first.end());
      break;
    }
  }
  ASSERT_FALSE(pictureOnly.empty());
  SCodecPicture m4;
  // The type is the same 3 as for the full frame below, so the refusal comes from the missing
  // headers.
  SetData(m4, pictureOnly, 3);
  EXPECT_EQ(0, DecodeMpeg4FrameToDib(m4, false));
  SetData(m4, first, 3);
  ASSERT_EQ(1, DecodeMpeg4FrameToDib(m4, false));
  SetData(m4, mpeg4[1].Data, mpeg4[1].Codec);
  EXPECT_EQ(1, DecodeMpeg4FrameToDib(m4, false));
  EXPECT_EQ(48, m4.header.biHeight);
}

TEST(ExportCodec, RotationAndResizing) {
  // A quarter turn clockwise of 4 × 2: the bottom row of the result is the old right-most column.
  SCodecPicture picture;
  // Each pixel encodes its old place: 31 is column 3, row 1.
  FillPicture(picture, 4, 2, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x * 10 + y), 0, 0}; });
  ASSERT_EQ(1, RotateDib(90, picture));
  ASSERT_EQ(2, picture.header.biWidth);
  ASSERT_EQ(4, picture.header.biHeight);
  // Old column 3 read from the old bottom row upward.
  EXPECT_EQ(31, PixelAt(picture, 0, 3)[0]);
  EXPECT_EQ(30, PixelAt(picture, 1, 3)[0]);
  EXPECT_EQ(0, RotateDib(45, picture));

  // Shrinking averages areas; growing (which supersampling cannot) still reaches the size asked for.
  SCodecPicture grey;
  FillPicture(grey, 8, 6, [](int x, int) { return std::array<uint8_t, 3>{uint8_t(x < 4 ? 0 : 200), 100, 50}; });
  // Each result pixel covers 2 x 2 old ones and the edge at x = 4 falls between result columns 1
  // and 2, so the outer columns stay exactly 0 and 200.
  ASSERT_EQ(1, ResizeDib(4, 3, grey));
  EXPECT_EQ(4, grey.header.biWidth);
  EXPECT_EQ(0, PixelAt(grey, 0, 1)[0]);
  EXPECT_EQ(200, PixelAt(grey, 3, 1)[0]);
  ASSERT_EQ(1, ResizeDib(704, 480, grey));
  EXPECT_EQ(704, grey.header.biWidth);
  EXPECT_EQ(480, grey.header.biHeight);
  EXPECT_EQ(static_cast<int32_t>(BitmapStride(704, 24) * 480), grey.bitmap.GetLength());
  // Green is 100 everywhere, so interpolation cannot change it.
  EXPECT_EQ(100, PixelAt(grey, 350, 240)[1]);

  SCodecPicture empty;
  EXPECT_EQ(0, ResizeDib(10, 10, empty));
  EXPECT_EQ(0, FlipDibVertical(empty));
}

// The export's own stretch to 704 x 480 picks the nearest pixel at or before each place (rows
// counted from the bottom), down and up.
TEST(ExportCodec, StretchPicksTheNearestPixelBefore) {
  struct SCase {
    int width, height;
  };
  // Shrinks both ways, grows both ways, and then differs by one: 703 grows while 481 shrinks,
  // where rounding slips show.
  for (const SCase c : {SCase{1920, 1080}, SCase{352, 240}, SCase{703, 481}}) {
    SCodecPicture picture;
    FillPicture(picture, c.width, c.height,
                [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x), uint8_t(x >> 8), uint8_t(y)}; });
    ASSERT_TRUE(StretchPictureToSize(picture, RECT{0, 0, 704, 480})) << c.width;
    ASSERT_EQ(704, picture.header.biWidth);
    ASSERT_EQ(480, picture.header.biHeight);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{351, 239}, std::pair{703, 479}}) {
      // For width 1920, x = 351 gives 673920 / 704 = 957, stored as bytes 189 and 3. For height
      // 1080, y = 1 gives 1079 - 478 * 1080 / 480 = 4; counting from the top would give 2.
      const int fromX = x * c.width / 704;
      // Rows count from the bottom, as they are stored.
      const int fromY = c.height - 1 - (479 - y) * c.height / 480;
      const auto pixel = PixelAt(picture, x, y);
      EXPECT_EQ(pixel[0], uint8_t(fromX)) << c.width << " " << x;
      EXPECT_EQ(pixel[1], uint8_t(fromX >> 8)) << c.width << " " << x;
      EXPECT_EQ(pixel[2], uint8_t(fromY)) << c.width << " " << y;
    }
  }
}

TEST(ExportCodec, EncodedPictureDecodesCloseToTheOriginal) {
  SCodecPicture picture;
  FillPicture(picture, 64, 48, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x * 4), uint8_t(y * 5), 128}; });
  // A separate copy of the pixels, so the comparison does not depend on what encoding does to the
  // picture's bitmap.
  SCodecPicture original;
  original.header = picture.header;
  original.bitmap = CDataArray(ArrayBytes(picture.bitmap), picture.bitmap.GetLength());
  ASSERT_EQ(1, EncodeJpegPicture(picture, 90, kBottomUpBgr));
  ASSERT_GT(picture.compressed.GetLength(), 0);
  CTempFolder folder;
  mediatest::WriteFile(folder / "p.jpg", Bytes(ArrayBytes(picture.compressed),
                                                ArrayBytes(picture.compressed) + picture.compressed.GetLength()));
  // djpeg, not our decoder, reads it back.
  ASSERT_TRUE(mediatest::Run("djpeg -bmp -outfile " + (folder / "p.bmp") + " " + (folder / "p.jpg")));
  const Bytes bmp = mediatest::ReadFile(folder / "p.bmp");
  ASSERT_GE(bmp.size(), 54u + 64 * 48 * 3);
  // Pixels are taken from the end of the file, so the header's length does not matter. Both sides
  // are bottom-up BGR without row padding and compare byte for byte.
  EXPECT_GT(mediatest::Psnr(bmp.data() + bmp.size() - 64 * 48 * 3, ArrayBytes(original.bitmap), 64 * 48 * 3), 35);
  EXPECT_EQ(1, FreeEncodedPicture(picture));
  // The first call left nothing to free, which the second reports as 0.
  EXPECT_EQ(0, FreeEncodedPicture(picture));
}

}  // namespace
