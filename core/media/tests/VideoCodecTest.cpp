/*
 * Checks H.264 and MPEG-4 decoding into bottom-up bitmaps by encoding short test streams with
 * ffmpeg, splitting them into frames and comparing the results byte for byte with ffmpeg's own
 * decode. A test loads one frame after another into the same record, because the record carries
 * the decoder and the last picture from call to call. Other tests break that sequence on purpose,
 * with a missing key frame, a new size, a change of standard or a damaged frame, and check which
 * of decoder, picture and error log remains. Reordered streams also need flushing at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/media/ImageCodec.h"
#include "core/media/tests/MediaLogCapture.h"
#include "platform/codecs/VideoDecoder.h"
#include "platform/codecs/tests/MediaToolRunner.h"

namespace {

using mediatest::Bytes;
using mediatest::SFrame;

// Replaces only the codec and the compressed data. Decoder, bitmap and rotation stay as the
// previous frame left them, which is what lets predicted frames continue a stream.
void Load(SDecodedFrame& record, const SFrame& frame) {
  record.codec = frame.Codec;
  record.compressed = CDataArray(frame.Data.data(), static_cast<int>(frame.Data.size()), 0);
}

Bytes VideoBitmapBytes(const SDecodedFrame& record) {
  const uint8_t* bits = ArrayBytes(record.bitmap);
  return bits ? Bytes(bits, bits + record.bitmap.GetLength()) : Bytes();
}

// ffmpeg's own decode of the stream: top-down bgr24 pictures, rows not padded.
std::vector<Bytes> ReferencePictures(const std::string& input, const std::string& output, int width,
                                     int height) {
  mediatest::Ffmpeg("-i " + input + " -pix_fmt bgr24 -f rawvideo " + output);
  const Bytes all = mediatest::ReadFile(output);
  const size_t size = static_cast<size_t>(width) * height * 3;
  std::vector<Bytes> pictures;
  // Only whole pictures are taken: at 174 x 100 each is 52200 bytes, and a shorter rest is
  // dropped. Callers therefore check the number of pictures before they index the result.
  for (size_t pos = 0; pos + size <= all.size(); pos += size) {
    pictures.emplace_back(all.begin() + pos, all.begin() + pos + size);
  }
  return pictures;
}

// The reference picture laid out as our bitmap: bottom-up with padded rows.
Bytes AsBitmap(const Bytes& topDown, int width, int height) {
  // At width 174 a row has 522 bytes of pixels and a stride of 524. The two padding bytes are zero
  // here, so the exact comparisons also require zero padding from the decoder. The top row of a
  // 100-row picture lands at offset 99 * 524 = 51876.
  const int stride = BitmapStride(width, 24);
  Bytes bitmap(static_cast<size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&bitmap[static_cast<size_t>(height - 1 - y) * stride], &topDown[static_cast<size_t>(y) * width * 3],
                static_cast<size_t>(width) * 3);
  }
  return bitmap;
}

// The encoded streams are made once and shared by the tests of this suite, which read them and
// write only their own reference output beside them.
class VideoCodec : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The group sizes fix the frame indices the tests rely on: with -g 4 a key frame comes at 0
    // and 4 of the 8 frames, with -g 7 at 0 and 7 of the 14. Changing them moves the restarts the
    // tests look for.
    s_Folder = new mediatest::CTempFolder;
    // One ffmpeg run: the same pictures as H.264 and MPEG-4, one smaller MPEG-4 frame, and an
    // H.264 stream with two B-frames between its reference frames.
    mediatest::Ffmpeg("-f lavfi -i testsrc=size=174x100:rate=25 -filter_complex "
                      "\"split=4[a][b][c][d];[c]scale=96:64[small]\" -pix_fmt yuv420p "
                      "-map [a] -frames:v 8 -g 4 -c:v libx264 -bf 0 -f h264 " + *s_Folder / "s.h264" +
                      " -map [b] -frames:v 8 -g 4 -c:v mpeg4 -f m4v " + *s_Folder / "s.m4v" +
                      " -map [small] -frames:v 1 -c:v mpeg4 -f m4v " + *s_Folder / "other.m4v" +
                      " -map [d] -frames:v 14 -g 7 -c:v libx264 -bf 2 -f h264 " + *s_Folder / "b.h264");
  }
  static void TearDownTestSuite() { delete s_Folder; }
  static std::string Path(const std::string& name) { return *s_Folder / name; }
  // Each call reads and splits the file again and returns new frames, so a test that points into
  // them has to keep the vector alive.
  static std::vector<SFrame> H264() { return mediatest::SplitH264(mediatest::ReadFile(Path("s.h264"))); }
  static std::vector<SFrame> ReorderedH264() { return mediatest::SplitH264(mediatest::ReadFile(Path("b.h264"))); }
  static std::vector<SFrame> Mpeg4() { return mediatest::SplitMpeg4(mediatest::ReadFile(Path("s.m4v"))); }
  static inline mediatest::CTempFolder* s_Folder = nullptr;
};

TEST_F(VideoCodec, H264FramesMatchFfmpegExactly) {
  const std::vector<SFrame> frames = H264();
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_EQ(frames[4].Codec, kCodecH264Idr);  // a second IDR restarts the stream
  const std::vector<Bytes> reference = ReferencePictures(Path("s.h264"), Path("h264.raw"), 174, 100);
  ASSERT_EQ(reference.size(), 8u);
  // One record for the whole loop: frames 1 to 3 and 5 to 7 are predicted and need the decoder
  // state left by the frames before them.
  SDecodedFrame record;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    Load(record, frames[i]);
    ASSERT_TRUE(DecodeFrameToDib(record));
    EXPECT_EQ(record.header.biWidth, 174);
    EXPECT_EQ(record.header.biHeight, 100);
    EXPECT_EQ(record.header.biBitCount, 24);
    EXPECT_EQ(record.header.biSizeImage, 524u * 100);
    EXPECT_TRUE(VideoBitmapBytes(record) == AsBitmap(reference[i], 174, 100));
  }
}

TEST_F(VideoCodec, Mpeg4FramesMatchFfmpegExactly) {
  const std::vector<SFrame> frames = Mpeg4();
  ASSERT_EQ(frames.size(), 8u);
  // The stream opens with the start code 00 00 01 B0 of a visual object sequence, the VOS that the
  // decoder demands as first data.
  EXPECT_EQ(frames[0].Data[3], 0xB0);
  EXPECT_EQ(frames[1].Codec, kCodecMpeg4Predicted);
  const std::vector<Bytes> reference = ReferencePictures(Path("s.m4v"), Path("m4v.raw"), 174, 100);
  ASSERT_EQ(reference.size(), 8u);
  SDecodedFrame record;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    Load(record, frames[i]);
    ASSERT_TRUE(DecodeFrameToDib(record));
    EXPECT_TRUE(VideoBitmapBytes(record) == AsBitmap(reference[i], 174, 100));
  }
}

TEST_F(VideoCodec, StreamsMustStartWithAKeyFrame) {
  const std::vector<SFrame> h264 = H264();
  const std::vector<SFrame> mpeg4 = Mpeg4();
  struct Case {
    const char* Name;
    SFrame Frame;
    const char* Message;
  } cases[] = {
      {"MPEG-4 VOP first", mpeg4[1], "IntelMpeg4ToDIB: First data must be an VOS"},
      {"H.264 P first", h264[1], "IntelH264ToDIB: First data must be an IDR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new record for each case, so there is no earlier decoder that could accept the predicted
    // frame. The refusal must log exactly one error and leave no decoder behind.
    SDecodedFrame record;
    CMediaLogCapture log;
    Load(record, c.Frame);
    EXPECT_FALSE(DecodeFrameToDib(record));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{c.Message});
    EXPECT_FALSE(record.videoDecoder);
  }
}

TEST_F(VideoCodec, LayerHeaderWithNewSizeKeepsThePicture) {
  const std::vector<SFrame> frames = Mpeg4();
  SDecodedFrame record;
  Load(record, frames[0]);
  ASSERT_TRUE(DecodeFrameToDib(record));
  const Bytes before = VideoBitmapBytes(record);

  // A frame that starts with a layer header announcing 96 x 64.
  Bytes other = mediatest::ReadFile(Path("other.m4v"));
  // Finds the layer header by its start code, 00 00 01 followed by a byte from 20 to 2F. Cutting
  // there drops the sequence header in front, so the frame announces a new size without restarting
  // the stream. The search relies on the stream containing such a header.
  size_t layer = 0;
  while (!(other[layer] == 0 && other[layer + 1] == 0 && other[layer + 2] == 1 && (other[layer + 3] & 0xF0) == 0x20)) ++layer;
  SFrame volFrame{Bytes(other.begin() + static_cast<long>(layer), other.end()), kCodecMpeg4Intra};
  Load(record, volFrame);
  EXPECT_TRUE(IntelMpeg4ToDIB(record, false));
  EXPECT_EQ(VideoBitmapBytes(record), before);
  EXPECT_EQ(record.header.biWidth, 174);
  // The VOPs that follow report the changed size: no decoding, the picture stays.
  Load(record, frames[1]);
  EXPECT_TRUE(IntelMpeg4ToDIB(record, false));
  EXPECT_EQ(VideoBitmapBytes(record), before);
  // A VOS start takes the stream up again.
  Load(record, frames[4]);
  // Frame 4 is the second key frame of the original 174 x 100 stream. Its picture differs from
  // that of frame 0, so a changed bitmap proves that decoding has resumed.
  EXPECT_TRUE(IntelMpeg4ToDIB(record, false));
  EXPECT_NE(VideoBitmapBytes(record), before);
}

// The picture kept while the stream announces another size was turned when it was decoded:
// it is shown as it stands, not turned once more with every frame.
TEST_F(VideoCodec, KeptPictureIsNotTurnedAgain) {
  const std::vector<SFrame> frames = Mpeg4();
  Bytes other = mediatest::ReadFile(Path("other.m4v"));
  size_t layer = 0;
  while (!(other[layer] == 0 && other[layer + 1] == 0 && other[layer + 2] == 1 && (other[layer + 3] & 0xF0) == 0x20)) ++layer;
  const SFrame volFrame{Bytes(other.begin() + static_cast<long>(layer), other.end()), kCodecMpeg4Intra};
  for (int rotation : {90, 180, 270}) {
    SCOPED_TRACE(rotation);
    SDecodedFrame record;
    record.rotation = rotation;
    Load(record, frames[0]);
    ASSERT_TRUE(DecodeFrameToDib(record));
    const Bytes before = VideoBitmapBytes(record);
    const BITMAPINFOHEADER header = record.header;
    // A quarter turn swaps 174 x 100 to 100 x 174, while a half turn keeps the size.
    EXPECT_EQ(header.biWidth, rotation == 180 ? 174 : 100);
    for (const SFrame* frame : {&volFrame, &frames[1], &frames[2]}) {
      Load(record, *frame);
      // Every call asks for the rotation again, so a kept picture that was turned once more would
      // show. After 90 degrees the header would go back to a width of 174; after 180 the size
      // would match and only the pixels would tell.
      record.rotation = rotation;
      EXPECT_TRUE(DecodeFrameToDib(record));
      EXPECT_EQ(VideoBitmapBytes(record), before);
      EXPECT_EQ(std::memcmp(&record.header, &header, sizeof header), 0);
    }
  }
}

TEST_F(VideoCodec, ChangeOfStandardDiscardsTheDecoder) {
  const std::vector<SFrame> h264 = H264();
  const std::vector<SFrame> mpeg4 = Mpeg4();
  SDecodedFrame record;
  Load(record, mpeg4[0]);
  ASSERT_TRUE(DecodeFrameToDib(record));
  ASSERT_TRUE(record.videoDecoder);
  EXPECT_EQ(record.videoDecoder->GetStandard(), codecs::CVideoDecoder::EStandard::Mpeg4);
  // The H.264 key frame arrives while the record still holds an MPEG-4 decoder, which has to be
  // replaced rather than fed with it.
  Load(record, h264[0]);
  ASSERT_TRUE(DecodeFrameToDib(record));
  EXPECT_EQ(record.videoDecoder->GetStandard(), codecs::CVideoDecoder::EStandard::H264);
  // A P frame of the other standard now has no stream to continue.
  Load(record, mpeg4[1]);
  EXPECT_FALSE(DecodeFrameToDib(record));

  ResetVideoDecoder(record);
  EXPECT_FALSE(record.videoDecoder);

  // Even a frame refused at once, and a dimension query, let the other standard's decoder go.
  Load(record, h264[0]);
  ASSERT_TRUE(DecodeFrameToDib(record));
  // Three bytes are too few for a start code with its type byte, so this frame is refused without
  // decoding, yet the H.264 decoder must be gone afterwards.
  Load(record, SFrame{{0, 0, 1}, kCodecMpeg4Intra});
  EXPECT_FALSE(DecodeFrameToDib(record));
  EXPECT_FALSE(record.videoDecoder);
  Load(record, mpeg4[0]);
  ASSERT_TRUE(DecodeFrameToDib(record));
  Load(record, h264[0]);
  int width = 0, height = 0;
  // The query alone has to replace the MPEG-4 decoder left by the decode above, with no H.264
  // picture decoded in between.
  ASSERT_TRUE(GetVideoDimensions(record, width, height));
  EXPECT_EQ(record.videoDecoder->GetStandard(), codecs::CVideoDecoder::EStandard::H264);
}

TEST_F(VideoCodec, DimensionsWithoutPictures) {
  const std::vector<SFrame> h264 = H264();
  const std::vector<SFrame> mpeg4 = Mpeg4();
  for (const SFrame& frame : {h264[0], mpeg4[0]}) {
    SDecodedFrame record;
    Load(record, frame);
    int width = 0, height = 0;
    ASSERT_TRUE(GetVideoDimensions(record, width, height));
    EXPECT_EQ(width, 174);
    EXPECT_EQ(height, 100);
    // The size comes from the key frame's headers: the bitmap stays empty, but the decoder created
    // for the query remains in the record.
    EXPECT_TRUE(record.bitmap.IsEmpty());
    EXPECT_TRUE(record.videoDecoder);
  }
  SDecodedFrame jpeg;
  jpeg.codec = kCodecJpeg;
  // For a codec that is not video the query succeeds and leaves its outputs alone; 7 and 9 are
  // arbitrary values that show they were not written.
  int width = 7, height = 9;
  EXPECT_TRUE(GetVideoDimensions(jpeg, width, height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 9);
}

// Frames in decoding order, pictures in display order: each picture shows when the decoder
// hands it out, the last one stays until then, and the end of the stream flushes the rest.
// Every picture of ffmpeg's own decode shows once, in its order, through key frames too.
TEST_F(VideoCodec, H264WithReorderedFramesShowsEveryPictureInOrder) {
  const std::vector<SFrame> frames = ReorderedH264();
  ASSERT_EQ(frames.size(), 14u);
  EXPECT_EQ(frames[7].Codec, kCodecH264Idr);
  const std::vector<Bytes> reference = ReferencePictures(Path("b.h264"), Path("b.raw"), 174, 100);
  ASSERT_EQ(reference.size(), 14u);

  // The record shows a picture of another stream when this one starts.
  SDecodedFrame record;
  // With this older picture in place, calls that only feed the decoder can succeed by keeping it.
  // On an empty record the same first frame returns false, as the end of this test shows.
  Load(record, H264()[0]);
  ASSERT_TRUE(DecodeFrameToDib(record));
  Bytes shown = VideoBitmapBytes(record);
  std::vector<Bytes> pictures;
  int keptCalls = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    Load(record, frames[i]);
    ASSERT_TRUE(DecodeFrameToDib(record));
    ASSERT_TRUE(record.videoDecoder);
    EXPECT_EQ(record.header.biWidth, 174);
    Bytes now = VideoBitmapBytes(record);
    // An unchanged bitmap means that the decoder held its output back. This works because
    // successive pictures of the test source differ, and the first one differs from the picture
    // already shown.
    if (now == shown) {
      ++keptCalls;
    } else {
      pictures.push_back(now);
      shown = std::move(now);
    }
  }
  int flushed = 0;
  while (FlushVideoDecoder(record)) {
    pictures.push_back(VideoBitmapBytes(record));
    ++flushed;
  }
  EXPECT_GT(flushed, 0);
  // Each of the 14 calls either shows a picture or keeps the old one, and the 14 pictures come
  // from the calls or the flush. If 2 calls keep the picture, 12 are shown in the loop and 2
  // remain to be flushed.
  EXPECT_EQ(keptCalls, flushed);
  EXPECT_EQ(VideoBitmapBytes(record), pictures.back());  // nothing left: the last picture stays
  ASSERT_EQ(pictures.size(), reference.size());
  for (size_t i = 0; i < reference.size(); ++i) {
    EXPECT_TRUE(pictures[i] == AsBitmap(reference[i], 174, 100)) << "picture " << i;
  }

  // After the end only a key frame starts again.
  CMediaLogCapture log;
  Load(record, frames[1]);
  EXPECT_FALSE(DecodeFrameToDib(record));
  ASSERT_EQ(log.Errors().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this compares the prefix
  // and leaves the error code after the parenthesis open.
  EXPECT_EQ(log.Errors()[0].rfind("IntelH264ToDIB: m_Decoder->GetFrame failed (", 0), 0u);
  EXPECT_FALSE(record.videoDecoder);
  EXPECT_TRUE(record.bitmap.IsEmpty());
  Load(record, frames[0]);
  EXPECT_FALSE(DecodeFrameToDib(record));  // held back, and no picture to keep
  EXPECT_TRUE(record.videoDecoder);
  // The flush hands out the picture that the call before held back, so a single key frame can be
  // shown without any frame after it.
  EXPECT_TRUE(FlushVideoDecoder(record));
  EXPECT_TRUE(VideoBitmapBytes(record) == AsBitmap(reference[0], 174, 100));
}

// A flushed picture is turned by the record's rotation like a decoded one.
TEST_F(VideoCodec, FlushedPictureIsTurned) {
  const std::vector<SFrame> frames = ReorderedH264();
  SDecodedFrame record;
  record.rotation = 90;
  Load(record, frames[0]);
  // The only frame so far is held back and there is no earlier picture to keep, so the call
  // reports failure although the decoder has taken the frame.
  EXPECT_FALSE(DecodeFrameToDib(record));
  ASSERT_TRUE(FlushVideoDecoder(record));
  EXPECT_EQ(record.header.biWidth, 100);
  EXPECT_EQ(record.header.biHeight, 174);
  // With nothing left to hand out, the flush fails and leaves the turned picture alone; a second
  // turn would bring the width back to 174.
  EXPECT_FALSE(FlushVideoDecoder(record));
  EXPECT_EQ(record.header.biWidth, 100);
  SDecodedFrame noDecoder;
  EXPECT_FALSE(FlushVideoDecoder(noDecoder));
}

TEST_F(VideoCodec, FailedH264FrameDropsDecoderAndPicture) {
  const std::vector<SFrame> frames = H264();
  SDecodedFrame record;
  Load(record, frames[0]);
  ASSERT_TRUE(DecodeFrameToDib(record));
  // Parameter sets alone give no picture.
  const Bytes& idr = frames[0].Data;
  // Looks for the start code of the IDR slice, whose NAL type in the low five bits is 5. Starting
  // at 4 skips the start code that opens the frame; what lies before the slice is headers without
  // picture data.
  size_t slice = 4;
  while (!(idr[slice] == 0 && idr[slice + 1] == 0 && idr[slice + 2] == 1 && (idr[slice + 3] & 0x1F) == 5)) ++slice;
  SFrame parameterSets{Bytes(idr.begin(), idr.begin() + static_cast<long>(slice)), kCodecH264Predicted};
  CMediaLogCapture log;
  // The decoder from the key frame is still running, so this is a failure in mid-stream. It costs
  // the record both the decoder and the picture it was showing, so a later frame cannot continue
  // from either.
  Load(record, parameterSets);
  EXPECT_FALSE(DecodeFrameToDib(record));
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_EQ(log.Errors()[0].rfind("IntelH264ToDIB: m_Decoder->GetFrame failed (", 0), 0u);
  EXPECT_FALSE(record.videoDecoder);
  EXPECT_TRUE(record.bitmap.IsEmpty());
}

TEST_F(VideoCodec, ShortOrUnknownMpeg4FramesAreRefused) {
  SDecodedFrame record;
  const SFrame tooShort{{0, 0, 1}, kCodecMpeg4Intra};
  Load(record, tooShort);
  EXPECT_FALSE(IntelMpeg4ToDIB(record, false));
  Load(record, Mpeg4()[0]);
  // A stream is started first, so a missing key frame cannot be the reason for the refusal below.
  // The log capture comes after it and collects only the errors of the unknown frame.
  ASSERT_TRUE(IntelMpeg4ToDIB(record, false));
  const SFrame unknown{{0, 0, 1, 0xB2, 1, 2, 3}, kCodecMpeg4Predicted};
  CMediaLogCapture log;
  Load(record, unknown);
  EXPECT_FALSE(IntelMpeg4ToDIB(record, false));
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"IntelMpeg4ToDIB: Unsupported frame type"});
}

TEST(VideoCodecStride, RowsArePaddedToFourBytes) {
  struct Case {
    int Width, Bits, Stride;
  } cases[] = {{7, 24, 24}, {1, 24, 4}, {4, 24, 12}, {174, 24, 524}, {3, 8, 4}, {5, 32, 20}};
  // Width times bytes per pixel is rounded up to a multiple of four: 7 * 3 = 21 becomes 24, while
  // 4 * 3 = 12 and 5 * 4 = 20 stay as they are.
  for (const Case& c : cases) EXPECT_EQ(BitmapStride(c.Width, c.Bits), c.Stride) << c.Width << " " << c.Bits;
}

}  // namespace
