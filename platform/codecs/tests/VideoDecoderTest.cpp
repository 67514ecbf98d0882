/*
 * Runs the MPEG-4 and H.264 decoders on streams that ffmpeg encodes during the test, so ffmpeg
 * with libx264 and libxvid must be on the path. Test data flows from MakeStream, which encodes a
 * moving test pattern and splits it into frames, through a decoder's Init and GetFrame into a
 * caller-owned BGR picture. The order of calls differs by codec: an H.264 Init already decodes the
 * first frame, whose picture is then fetched with a null frame, while MPEG-4 gets the first frame
 * again in GetFrame. The checks cover sizes, status codes, restarts, held-back pictures and the
 * exact bytes written.
 */
#include "platform/codecs/H264Decoder.h"
#include "platform/codecs/Mpeg4Decoder.h"
#include "platform/codecs/tests/MediaToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using mediatest::Bytes;
using mediatest::SFrame;

// Owns the pixels that Picture points into. A copy would have its own Bits but a Picture still
// aimed at the source's, so build it where it is used.
struct SPictureBuffer {
  Bytes Bits;
  codecs::SBgrPicture Picture;
  SPictureBuffer(int width, int height) {
    // Rows are rounded up to a multiple of 4 bytes: 30 pixels take 90 bytes and get a stride of
    // 92, while 176 pixels take 528 and need no padding.
    const int stride = (width * 3 + 3) & ~3;
    Bits.assign(static_cast<size_t>(stride) * height, 0);
    Picture = {Bits.data(), width, height, stride};
  }
};

// If ffmpeg fails, Run records a test failure and the stream may come back empty or short. Callers
// therefore assert the number of frames before they index into the result.
std::vector<SFrame> MakeStream(const mediatest::CTempFolder& folder, const std::string& codec,
                               int width, int height, int frames, const std::string& name,
                               int bFrames = 0) {
  const std::string path = folder / name;
  // Every other codec name is treated as MPEG-4 Part 2, which is how "mpeg4" and "libxvid" share
  // one path. In that case bFrames is ignored.
  const bool h264 = codec == "libx264";
  // The B-frame count is passed even when it is 0, because libx264 uses B-frames by default and
  // pictures would then come out later than their frames.
  const std::string format = h264 ? " -bf " + std::to_string(bFrames) + " -f h264 " : " -f m4v ";
  // With -g 3 key frames are at most three frames apart, so even short streams mix intra and
  // predicted frames.
  mediatest::Ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                    std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) +
                    " -pix_fmt yuv420p -c:v " + codec + " -g 3" + format + path);
  const Bytes stream = mediatest::ReadFile(path);
  return h264 ? mediatest::SplitH264(stream) : mediatest::SplitMpeg4(stream);
}

TEST(Mpeg4Decoder, ReadsLayerSizeOfEncodedStreams) {
  mediatest::CTempFolder folder;
  // 78x46 is not a multiple of 16 either way, so a reader that returned the size rounded up to
  // whole macroblocks (80x48) would fail.
  struct Case {
    const char* Codec;
    int Width, Height;
  } cases[] = {{"mpeg4", 176, 144}, {"mpeg4", 78, 46}, {"libxvid", 352, 288}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Codec << " " << c.Width << "x" << c.Height);
    const std::vector<SFrame> frames = MakeStream(folder, c.Codec, c.Width, c.Height, 1, "one.m4v");
    ASSERT_EQ(frames.size(), 1u);
    codecs::SVideoInfo info;
    ASSERT_TRUE(codecs::ReadMpeg4LayerSize(frames[0].Data.data(), static_cast<int>(frames[0].Data.size()), info));
    EXPECT_EQ(info.Width, c.Width);
    EXPECT_EQ(info.Height, c.Height);
    // Cut inside the header: refused, never read past the end.
    codecs::SVideoInfo cut;
    // Finds the layer start code 00 00 01 20 to 2F. The search has no bound of its own; it relies
    // on the assertion above that this frame has a layer header.
    int layer = 0;
    while (!(frames[0].Data[layer + 2] == 1 && (frames[0].Data[layer + 3] & 0xF0) == 0x20)) ++layer;
    // Eight bytes are the start code and four bytes of header. The width begins at least 37 bits
    // into the header, so it lies beyond this cut.
    EXPECT_FALSE(codecs::ReadMpeg4LayerSize(frames[0].Data.data(), layer + 8, cut));
  }
}

// A size change sticks: once a frame has announced it, queries without data report it too, until
// Init is called with the new stream.
TEST(Mpeg4Decoder, ReportsAnnouncedSizeChangeUntilRestarted) {
  mediatest::CTempFolder folder;
  const std::vector<SFrame> small = MakeStream(folder, "mpeg4", 176, 144, 4, "small.m4v");
  const std::vector<SFrame> large = MakeStream(folder, "mpeg4", 352, 288, 1, "large.m4v");
  ASSERT_EQ(small.size(), 4u);
  ASSERT_EQ(large.size(), 1u);

  codecs::CMpeg4Decoder decoder;
  codecs::SVideoInfo info;
  // A null frame asks for the current state without offering new data.
  EXPECT_EQ(decoder.GetInfo(nullptr, 0, info), codecs::kStatusError);  // not started
  const Bytes& first = small[0].Data;
  ASSERT_EQ(decoder.Init(first.data(), static_cast<int>(first.size())), codecs::kStatusOk);
  ASSERT_EQ(decoder.GetInfo(nullptr, 0, info), codecs::kStatusOk);
  EXPECT_EQ(info.Width, 176);
  SPictureBuffer picture(176, 144);
  EXPECT_EQ(decoder.GetFrame(first.data(), static_cast<int>(first.size()), picture.Picture), codecs::kStatusOk);

  // The large stream's first frame carries its own layer header, which says 352x288 to a decoder
  // started at 176x144.
  EXPECT_EQ(decoder.GetInfo(large[0].Data.data(), static_cast<int>(large[0].Data.size()), info),
            codecs::kStatusSizeChanged);
  EXPECT_EQ(decoder.GetInfo(nullptr, 0, info), codecs::kStatusSizeChanged);
  // A layer start code with a single byte after it: recognisable as a header, but too short to
  // hold a size, so the result is an error and not a size change.
  const Bytes garbage = {0, 0, 1, 0x20, 0xFF};
  EXPECT_EQ(decoder.GetInfo(garbage.data(), 5, info), codecs::kStatusError);

  ASSERT_EQ(decoder.Init(large[0].Data.data(), static_cast<int>(large[0].Data.size())), codecs::kStatusOk);
  EXPECT_EQ(decoder.GetInfo(nullptr, 0, info), codecs::kStatusOk);
  EXPECT_EQ(info.Width, 352);
  EXPECT_EQ(info.Height, 288);
  // A picture of the old size is refused, not overrun.
  EXPECT_EQ(decoder.GetFrame(large[0].Data.data(), static_cast<int>(large[0].Data.size()), picture.Picture),
            codecs::kStatusError);
}

TEST(Mpeg4Decoder, StartNeedsLayerHeaderAndSurvivesGarbage) {
  mediatest::CTempFolder folder;
  const std::vector<SFrame> frames = MakeStream(folder, "mpeg4", 176, 144, 2, "s.m4v");
  ASSERT_EQ(frames.size(), 2u);
  codecs::CMpeg4Decoder decoder;
  // The second frame is a predicted one without a layer header, so there is no size to start from.
  EXPECT_EQ(decoder.Init(frames[1].Data.data(), static_cast<int>(frames[1].Data.size())), codecs::kStatusError);
  ASSERT_EQ(decoder.Init(frames[0].Data.data(), static_cast<int>(frames[0].Data.size())), codecs::kStatusOk);
  SPictureBuffer picture(176, 144);
  Bytes garbage(300);
  // A fixed pattern keeps the test repeatable. The VOP start code put over the first four bytes
  // makes it look like a picture; byte 4 is 4 * 37 + 11 = 159 (0x9F), whose top two bits are 2, so
  // it does not claim to be intra.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  garbage[0] = 0, garbage[1] = 0, garbage[2] = 1, garbage[3] = 0xB6;
  EXPECT_NE(decoder.GetFrame(garbage.data(), static_cast<int>(garbage.size()), picture.Picture), codecs::kStatusOk);
  // Null is an error here, unlike in the H.264 decoder, where it asks for a picture that is
  // already decoded.
  EXPECT_EQ(decoder.GetFrame(nullptr, 0, picture.Picture), codecs::kStatusError);
}

TEST(H264Decoder, StartDecodesFirstFrameAndRestartGivesSamePictures) {
  mediatest::CTempFolder folder;
  const std::vector<SFrame> frames = MakeStream(folder, "libx264", 160, 96, 5, "s.h264");
  ASSERT_EQ(frames.size(), 5u);
  ASSERT_EQ(frames[0].Codec, 5);
  ASSERT_EQ(frames[1].Codec, 7);

  codecs::CH264Decoder decoder;
  codecs::SVideoInfo info;
  EXPECT_EQ(decoder.GetInfo(info), codecs::kStatusError);
  std::vector<Bytes> firstPass;
  // The second pass calls Init on the used decoder, so references left from the first pass would
  // show up as different pictures.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << " frame " << i);
      const Bytes& data = frames[i].Data;
      // A new zeroed buffer for each frame keeps an earlier picture from hiding a missing write,
      // and lets the whole of Bits be compared.
      SPictureBuffer picture(160, 96);
      if (i == 0) {
        ASSERT_EQ(decoder.Init(data.data(), static_cast<int>(data.size())), codecs::kStatusOk);
        ASSERT_EQ(decoder.GetInfo(info), codecs::kStatusOk);
        EXPECT_EQ(info.Width, 160);
        EXPECT_EQ(info.Height, 96);
        ASSERT_EQ(decoder.GetFrame(nullptr, 0, picture.Picture), codecs::kStatusOk);
        // A decoded picture is handed out once; asking again without a new frame yields nothing.
        EXPECT_EQ(decoder.GetFrame(nullptr, 0, picture.Picture), codecs::kStatusNotEnoughData);
      } else {
        ASSERT_EQ(decoder.GetFrame(data.data(), static_cast<int>(data.size()), picture.Picture), codecs::kStatusOk);
      }
      if (pass == 0) firstPass.push_back(picture.Bits);
      else EXPECT_EQ(picture.Bits, firstPass[i]);
    }
  }
}

// With B-frames a frame's picture comes some frames later; the end of the stream hands the
// held pictures out one by one, and then the decoder takes frames only after a new start.
TEST(H264Decoder, ReorderedStreamHoldsPicturesBackUntilFlushed) {
  mediatest::CTempFolder folder;
  const std::vector<SFrame> frames = MakeStream(folder, "libx264", 160, 96, 7, "b.h264", 2);
  ASSERT_EQ(frames.size(), 7u);
  codecs::CH264Decoder decoder;
  // Init succeeds although no picture is ready yet, so its status alone does not mean that
  // GetFrame has something to give.
  ASSERT_EQ(decoder.Init(frames[0].Data.data(), static_cast<int>(frames[0].Data.size())), codecs::kStatusOk);
  EXPECT_FALSE(decoder.HasPicture());
  EXPECT_TRUE(decoder.HoldsPicturesBack());
  SPictureBuffer picture(160, 96);
  EXPECT_EQ(decoder.GetFrame(nullptr, 0, picture.Picture), codecs::kStatusNotEnoughData);
  int pictures = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    // Both statuses are normal here: Ok means a picture is ready to fetch, NotEnoughData that the
    // frame was taken but its picture is held back.
    const int status = decoder.Decode(frames[i].Data.data(), static_cast<int>(frames[i].Data.size()));
    ASSERT_TRUE(status == codecs::kStatusOk || status == codecs::kStatusNotEnoughData) << status;
    EXPECT_EQ(decoder.HasPicture(), status == codecs::kStatusOk);
    if (status == codecs::kStatusOk) {
      ASSERT_EQ(decoder.GetFrame(nullptr, 0, picture.Picture), codecs::kStatusOk);
      ++pictures;
    }
  }
  // Some pictures must still be inside the decoder at this point, or the Flush loop would have
  // nothing to prove.
  EXPECT_LT(pictures, 7);
  // Each successful Flush readies one picture, which is fetched before the next call; the first
  // other status ends the loop.
  while (decoder.Flush() == codecs::kStatusOk) {
    ASSERT_EQ(decoder.GetFrame(nullptr, 0, picture.Picture), codecs::kStatusOk);
    ++pictures;
  }
  // Seven frames in, seven pictures out: none lost and none given twice.
  EXPECT_EQ(pictures, 7);
  EXPECT_FALSE(decoder.HoldsPicturesBack());
  EXPECT_EQ(decoder.Decode(frames[1].Data.data(), static_cast<int>(frames[1].Data.size())), codecs::kStatusError);
  ASSERT_EQ(decoder.Init(frames[0].Data.data(), static_cast<int>(frames[0].Data.size())), codecs::kStatusOk);
  // After the restart only one frame has gone in, and Flush brings out its picture without waiting
  // for more.
  EXPECT_EQ(decoder.Flush(), codecs::kStatusOk);
}

TEST(H264Decoder, WrongPictureSizeAndGarbageAreErrors) {
  mediatest::CTempFolder folder;
  const std::vector<SFrame> frames = MakeStream(folder, "libx264", 160, 96, 2, "s.h264");
  ASSERT_EQ(frames.size(), 2u);
  codecs::CH264Decoder decoder;
  ASSERT_EQ(decoder.Init(frames[0].Data.data(), static_cast<int>(frames[0].Data.size())), codecs::kStatusOk);
  // Half the stream's width. The picture is refused even though Init has already decoded it.
  SPictureBuffer wrong(80, 96);
  EXPECT_EQ(decoder.GetFrame(nullptr, 0, wrong.Picture), codecs::kStatusError);
  // An Annex B start code, then 0x41, whose low five bits give type 1, a non-IDR slice. The
  // decoder thus meets it as picture data, not as an unknown unit.
  const Bytes garbage = {0, 0, 0, 1, 0x41, 0x12, 0x34, 0x56, 0x78};
  SPictureBuffer picture(160, 96);
  EXPECT_NE(decoder.GetFrame(garbage.data(), static_cast<int>(garbage.size()), picture.Picture), codecs::kStatusOk);
}

// Decodes a stream made by MakeStream into the picture frame by frame; fn(i) checks each.
template <typename Check>
void DecodeEach(const std::string& codec, const std::vector<SFrame>& frames, const codecs::SBgrPicture& picture,
                Check fn) {
  const bool h264 = codec == "libx264";
  codecs::CMpeg4Decoder mpeg4;
  codecs::CH264Decoder avc;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Bytes& data = frames[i].Data;
    const int length = static_cast<int>(data.size());
    int status;
    if (h264) {
      if (i == 0) {
        // A failed ASSERT returns from this helper only, which is why it is void; the calling test
        // goes on with its next case.
        ASSERT_EQ(avc.Init(data.data(), length), codecs::kStatusOk);
      }
      // Init has already decoded frame 0, so passing its data again would decode it twice.
      status = i == 0 ? avc.GetFrame(nullptr, 0, picture) : avc.GetFrame(data.data(), length, picture);
    } else {
      if (i == 0) {
        ASSERT_EQ(mpeg4.Init(data.data(), length), codecs::kStatusOk);
      }
      status = mpeg4.GetFrame(data.data(), length, picture);
    }
    ASSERT_EQ(status, codecs::kStatusOk) << "frame " << i;
    // The same picture memory is used for every frame, so fn must finish its check before the next
    // decode overwrites it.
    fn(i);
  }
}

// swscale's vector code writes past the end of a row for many widths: nothing may land after
// the caller's last row, and the row padding stays clear.
TEST(VideoDecoder, WritesNothingPastThePicture) {
  mediatest::CTempFolder folder;
  constexpr int kHeight = 20;
  constexpr size_t kGuard = 256;
  struct Case {
    const char* Codec;
    int Width;
  } cases[] = {{"mpeg4", 7},     {"mpeg4", 30},     {"mpeg4", 170},    {"mpeg4", 174},   {"mpeg4", 176},
               {"libx264", 30}, {"libx264", 64}, {"libx264", 170}, {"libx264", 174}, {"libx264", 176}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Codec << " width " << c.Width);
    const bool h264 = std::string(c.Codec) == "libx264";
    const std::vector<SFrame> frames =
        MakeStream(folder, c.Codec, c.Width, kHeight, 3, h264 ? "g.h264" : "g.m4v");
    ASSERT_EQ(frames.size(), 3u);
    const int stride = (c.Width * 3 + 3) & ~3;
    const size_t size = static_cast<size_t>(stride) * kHeight;
    // The padding starts as 0xA5 like the guard, so a 0 found there was written by the decoder and
    // is not left over from the fill.
    Bytes bits(size + kGuard, 0xA5);
    const codecs::SBgrPicture picture{bits.data(), c.Width, kHeight, stride};
    DecodeEach(c.Codec, frames, picture, [&](size_t i) {
      EXPECT_TRUE(std::all_of(bits.begin() + static_cast<long>(size), bits.end(),
                              [](uint8_t b) { return b == 0xA5; }))
          << "frame " << i;
      for (int y = 0; y < kHeight; ++y) {
        // Width 7 has 21 bytes of pixels in a stride of 24, so three bytes are checked; for widths
        // 64 and 176 the loop is empty.
        for (int x = c.Width * 3; x < stride; ++x) {
          ASSERT_EQ(bits[static_cast<size_t>(y) * stride + x], 0) << "row " << y;
        }
      }
    });
  }
}

// Each picture is ffmpeg's own bgr24 decode turned bottom-up, whether its rows go straight
// into the picture (a multiple of 8 pixels) or through the decoder's own frame, and whatever
// padding the caller's rows have.
TEST(VideoDecoder, PicturesAreFfmpegsTurnedBottomUp) {
  mediatest::CTempFolder folder;
  constexpr int kHeight = 18;
  struct Case {
    const char* Codec;
    int Width;
    // Bytes added to the rounded stride: width 64 with 8 extra gives 192 + 8 = 200, so the decoder
    // must use the caller's stride and not derive it from the width.
    int ExtraStride;
  } cases[] = {{"mpeg4", 176, 0},   {"mpeg4", 64, 8},   {"mpeg4", 7, 0},
               {"libx264", 176, 0}, {"libx264", 64, 8}, {"libx264", 30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Codec << " width " << c.Width << " stride +" << c.ExtraStride);
    const bool h264 = std::string(c.Codec) == "libx264";
    const std::string name = h264 ? "e.h264" : "e.m4v";
    const std::vector<SFrame> frames = MakeStream(folder, c.Codec, c.Width, kHeight, 3, name);
    ASSERT_TRUE(mediatest::Ffmpeg("-i " + folder / name + " -pix_fmt bgr24 -f rawvideo " + folder / "e.raw"));
    const Bytes reference = mediatest::ReadFile(folder / "e.raw");
    const size_t rowBytes = static_cast<size_t>(c.Width) * 3;
    // Raw video has no row padding: width 7 gives 21 * 18 * 3 = 1134 bytes. The check also keeps
    // the row copies below within the reference.
    ASSERT_EQ(reference.size(), rowBytes * kHeight * frames.size());
    const int stride = ((c.Width * 3 + 3) & ~3) + c.ExtraStride;
    Bytes bits(static_cast<size_t>(stride) * kHeight, 0xA5);
    const codecs::SBgrPicture picture{bits.data(), c.Width, kHeight, stride};
    DecodeEach(c.Codec, frames, picture, [&](size_t i) {
      // Padding is expected to be 0 while bits starts as 0xA5, so the comparison covers the
      // padding as well as the pixels.
      Bytes expected(bits.size(), 0);
      for (int y = 0; y < kHeight; ++y) {
        // Row y of frame i goes to row 17 - y. For width 7, the top row of frame 1 is read at 18 *
        // 21 = 378 and lands at 17 * 24 = 408.
        std::copy_n(reference.begin() + static_cast<long>((i * kHeight + y) * rowBytes), rowBytes,
                    expected.begin() + static_cast<long>(kHeight - 1 - y) * stride);
      }
      EXPECT_TRUE(bits == expected) << "frame " << i;
    });
  }
}

}  // namespace

namespace {

// A frame that holds two pictures gives one of them, and the frames after it give their own:
// nothing stays behind to make the stream lag by one picture.
TEST(VideoDecoder, FrameWithTwoPicturesLeavesNoLag) {
  mediatest::CTempFolder folder;
  for (const char* codec : {"mpeg4", "libx264"}) {
    SCOPED_TRACE(codec);
    const bool h264 = std::string(codec) == "libx264";
    const std::vector<SFrame> frames = MakeStream(folder, codec, 96, 64, 5, h264 ? "t.h264" : "t.m4v");
    ASSERT_EQ(frames.size(), 5u);
    // Every call creates its own decoders, so the run with the joined unit inherits nothing from
    // the reference run.
    auto decodeAll = [&](const std::vector<Bytes>& units) {
      std::vector<Bytes> pictures;
      codecs::CMpeg4Decoder mpeg4;
      codecs::CH264Decoder avc;
      for (size_t i = 0; i < units.size(); ++i) {
        SPictureBuffer picture(96, 64);
        const int length = static_cast<int>(units[i].size());
        int status;
        if (i == 0) {
          status = h264 ? avc.Init(units[0].data(), length) : mpeg4.Init(units[0].data(), length);
          EXPECT_EQ(status, codecs::kStatusOk);
          status = h264 ? avc.GetFrame(nullptr, 0, picture.Picture)
                        : mpeg4.GetFrame(units[0].data(), length, picture.Picture);
        } else {
          status = h264 ? avc.GetFrame(units[i].data(), length, picture.Picture)
                        : mpeg4.GetFrame(units[i].data(), length, picture.Picture);
        }
        EXPECT_EQ(status, codecs::kStatusOk) << "unit " << i;
        pictures.push_back(picture.Bits);
      }
      return pictures;
    };
    std::vector<Bytes> single;
    for (const SFrame& frame : frames) single.push_back(frame.Data);
    const std::vector<Bytes> expected = decodeAll(single);

    // Frames 1 and 2 become one unit, so five pictures arrive in four units and every unit must
    // still yield exactly one.
    Bytes joined = frames[1].Data;
    joined.insert(joined.end(), frames[2].Data.begin(), frames[2].Data.end());
    const std::vector<Bytes> got = decodeAll({frames[0].Data, joined, frames[3].Data, frames[4].Data});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[0] == expected[0]);
    // Which of the two pictures comes out is left open.
    EXPECT_TRUE(got[1] == expected[1] || got[1] == expected[2]);
    // This is where a lag would show: a picture left over from the joined unit would appear here
    // in place of frame 3's own.
    EXPECT_TRUE(got[2] == expected[3]);
    EXPECT_TRUE(got[3] == expected[4]);
  }
}

}  // namespace
