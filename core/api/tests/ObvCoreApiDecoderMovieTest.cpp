/*
 * Decodes H.264, MPEG-4, JPEG and wavelet frames to bottom-up bitmaps and checks the pictures,
 * return codes and trace lines. The sample streams are made once for the suite with command-line
 * tools, and the expected pictures come from decoders outside the code under test. Most tests load
 * a frame into an SOwnedInfo, call DecodeImage, and pass the same info on to rotation, masking,
 * deinterlacing or JPEG encoding, which work on the picture that decode left. Trace lines are
 * captured throughout, so a test empties the capture before the call whose lines it compares.
 */
#include "core/api/ObvCoreApiDecoderMovie.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreDecoderMovie.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/DecoderTestSupport.h"

namespace {

using decodertest::Bytes;
using decodertest::SFrame;
using decodertest::SOwnedInfo;

// 174 pixels take 522 bytes, so each row has 2 bytes of padding and a wrong stride shows up as a
// skewed picture. Turned by 90 degrees the rows are 100 pixels, or 300 bytes, and need no padding,
// so rotation has to handle both layouts.
constexpr int kWidth = 174;  // rows padded to 524 bytes
constexpr int kHeight = 100;

// A made-up handle that no window creation returned; it serves just to pass something other than
// null where a window is accepted.
HWND SomeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000)); }

SObvCorePolygon Fill(uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SObvCorePolygon polygon;
  polygon.Points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  polygon.Kind = 4;
  polygon.Value = colour;
  return polygon;
}

// Blue, green, red of a pixel in picture coordinates (y down) of a bottom-up 24-bit picture.
std::vector<int> Pixel(const SObvCoreDecompressInfo& info, int x, int y) {
  const int stride = BitmapStride(info.Header.biWidth, 24);
  // Row 0 of the picture is the last one in memory: with a height of 100, y = 0 starts at byte 99
  // * 524 = 51876.
  const uint8_t* p = info.BitmapBits + static_cast<size_t>(info.Header.biHeight - 1 - y) * stride + 3 * x;
  return {p[0], p[1], p[2]};
}

class DecoderMovie : public testing::Test {
 protected:
  // The order matters, as later commands read what earlier ones wrote: p.ppm feeds both JPEGs, and
  // p.jpg feeds p.bmp. The reference bitmap is made from the JPEG and not from the PPM because the
  // compression loses detail, and an exact comparison needs the same lossy source.
  static void SetUpTestSuite() {
    s_Folder = new mediatest::CTempFolder;
    const std::string size = "testsrc=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25";
    // With -g 3 a key frame comes at least every third frame, and the frame after the first one is
    // predicted. No B-frames are allowed, so frames are stored in display order and each coded
    // frame pairs with the reference picture of the same index.
    mediatest::Ffmpeg("-f lavfi -i " + size + " -frames:v 6 -g 3 -c:v libx264 -bf 0 -pix_fmt yuv420p -f h264 " +
                      Path("s.h264"));
    mediatest::Ffmpeg("-f lavfi -i " + size + " -frames:v 6 -g 3 -c:v mpeg4 -f m4v " + Path("s.m4v"));
    mediatest::Ffmpeg("-f lavfi -i " + size + " -frames:v 1 " + Path("p.ppm"));
    mediatest::Run("cjpeg -quality 90 -outfile " + Path("p.jpg") + " " + Path("p.ppm"));
    // The grayscale JPEG decodes to an 8-bit bitmap with a palette, which the mask test needs
    // beside the 24-bit one.
    mediatest::Run("cjpeg -grayscale -outfile " + Path("g.jpg") + " " + Path("p.ppm"));
    mediatest::Run("djpeg -bmp -outfile " + Path("p.bmp") + " " + Path("p.jpg"));
  }
  static void TearDownTestSuite() { delete s_Folder; }
  static std::string Path(const std::string& name) { return *s_Folder / name; }
  static std::vector<SFrame> H264() { return mediatest::SplitH264(mediatest::ReadFile(Path("s.h264"))); }
  static std::vector<SFrame> Mpeg4() { return mediatest::SplitMpeg4(mediatest::ReadFile(Path("s.m4v"))); }
  static SFrame Jpeg(const std::string& name = "p.jpg") { return {mediatest::ReadFile(Path(name)), 1}; }

  CApiTraceCapture m_Trace;
  // A pointer, so that the folder is made in SetUpTestSuite and removed from use in
  // TearDownTestSuite; the paths and streams can be asked for only between the two.
  static inline mediatest::CTempFolder* s_Folder = nullptr;
};

TEST_F(DecoderMovie, ContextIdsAreTheSmallestFreeNumber) {
  CObvCoreDecoderMovie decoder;
  // The test holds the decoder's lock itself around these lower-level calls on contexts and
  // bindings; the tests of the API class call without taking it.
  CSimpleLockGuard guard(decoder.GetLock());
  EXPECT_EQ(decoder.CreateDecodeContext(), 0);
  EXPECT_EQ(decoder.CreateDecodeContext(), 1);
  EXPECT_EQ(decoder.CreateDecodeContext(), 2);
  decoder.DeleteDecodeContext(1);
  // Deleting an id that was never given out must do nothing: the next two ids are 1, the gap just
  // freed, and 3, the first number past 0, 1 and 2.
  decoder.DeleteDecodeContext(-1);
  EXPECT_EQ(decoder.FindDecodeContext(1), nullptr);
  EXPECT_EQ(decoder.CreateDecodeContext(), 1);
  EXPECT_EQ(decoder.CreateDecodeContext(), 3);

  decoder.AddSourceBinding(0, 40);
  decoder.AddSourceBinding(2, 41);
  decoder.AddSourceBinding(2, 42);
  EXPECT_EQ(decoder.FindSourceBinding(41), 2);
  // Takes away a single source, so 42 stays bound to context 2 until all bindings of that context
  // go. Source 40 belongs to context 0 and must outlast both removals.
  decoder.RemoveSourceBinding(2, 41);
  EXPECT_EQ(decoder.FindSourceBinding(41), -1);
  decoder.RemoveSourceBindingsOf(2);
  EXPECT_EQ(decoder.FindSourceBinding(42), -1);
  EXPECT_EQ(decoder.FindSourceBinding(40), 0);
}

TEST_F(DecoderMovie, PicturesEqualThoseOfOutsideDecoders) {
  const std::vector<Bytes> h264 = decodertest::ReferenceBitmaps(Path("s.h264"), "", Path("h.raw"), kWidth, kHeight);
  const std::vector<Bytes> mpeg4 = decodertest::ReferenceBitmaps(Path("s.m4v"), "", Path("m.raw"), kWidth, kHeight);
  struct SCase {
    const char* Name;
    std::vector<SFrame> Frames;
    std::vector<Bytes> Reference;
  } cases[] = {
      {"H.264", H264(), h264},
      {"MPEG-4", Mpeg4(), mpeg4},
      {"JPEG", {Jpeg()}, {decodertest::BmpBits(Path("p.bmp"))}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The loop below indexes both lists with the same i, so a missing reference has to stop the
    // test here.
    ASSERT_EQ(c.Frames.size(), c.Reference.size());
    // One decoder serves all frames of a stream, since predicted frames build on the pictures
    // decoded before them. Each codec starts with a new one.
    CObvCoreApiDecoderMovie decoder;
    for (size_t i = 0; i < c.Frames.size(); ++i) {
      SCOPED_TRACE(i);
      SOwnedInfo info(c.Frames[i]);
      ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
      EXPECT_EQ(info.Header.biWidth, kWidth);
      EXPECT_EQ(info.Header.biHeight, kHeight);
      EXPECT_EQ(info.Header.biBitCount, 24);
      EXPECT_TRUE(info.Bits() == c.Reference[i]);
    }
  }
}

TEST_F(DecoderMovie, FailedAndUndecodableFramesSayWhy) {
  const Bytes jpeg = Jpeg().Data;
  // The last two bytes of a JPEG are its end marker; everything before them is intact.
  const Bytes cutJpeg(jpeg.begin(), jpeg.end() - 2);
  // The second frame of the stream refers to the first, which the decoder in this test never
  // receives.
  const SFrame predicted = H264()[1];
  struct SCase {
    const char* Name;
    Bytes Data;
    int32_t Codec;
    int32_t Code;
    const char* Text;  // the decoder's own report; null for none
    bool PictureKept;
  } cases[] = {
      {"codec 2", Jpeg().Data, 2, OBV_OK, nullptr, true},
      {"codec 8", Jpeg().Data, 8, OBV_OK, nullptr, true},
      {"JPEG without end marker", cutJpeg, 1, 303, "Decode : Decode Image error(jpeg decode error)", true},
      {"H.264 without IDR", predicted.Data, 7, 304, "Decode : Decode Image error(H264 decode error)", true},
      {"MPEG-4 noise", Bytes(64, 0x5A), 3, 304, "Decode : Decode Image error(Mpeg4 decode error)", true},
      {"wavelet", Bytes(100, 0x11), 0, 306, "Decode : Decode Image error(wavelet decode error)", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CObvCoreApiDecoderMovie decoder;
    // A good picture is decoded first so that the context holds something. Without it, a failure
    // that keeps the picture would look the same as one that clears it.
    SOwnedInfo good(Jpeg());
    ASSERT_EQ(decoder.DecodeImage(good), OBV_OK);
    const Bytes before = good.Bits();
    m_Trace.Take();
    SOwnedInfo info;
    info.Load(c.Data, c.Codec);
    EXPECT_EQ(decoder.DecodeImage(info), c.Code);
    const std::vector<std::string> lines = m_Trace.TakeTexts();
    if (c.Text) {
      // Searches the captured lines instead of comparing the whole list, so other lines around the
      // report are allowed. The silent cases below demand that there are none.
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.Text), lines.end());
    } else {
      EXPECT_TRUE(lines.empty());
    }
    if (c.Code != OBV_OK) {
      // What a failure hands out is the picture the context still holds, or none.
      EXPECT_EQ(info.Bits(), c.PictureKept ? before : Bytes());
    }
  }
}

TEST_F(DecoderMovie, AWaveletFrameKeepsRoomBehindItsData) {
  CObvCoreDecoderMovie decoder;
  CSimpleLockGuard guard(decoder.GetLock());
  const int32_t id = decoder.CreateDecodeContext();
  SOwnedInfo info;
  info.Load(Bytes(100, 0x22), 0);
  EXPECT_EQ(decoder.DecodeWaveletToDib(id, info), OBV_ERR_DECODER_WAVELET_FAILED);
  EXPECT_EQ(decoder.FindDecodeContext(id)->compressed.GetLength(), 100);
  // Eight bytes of room are expected after the data, 100 + 8 = 108, while the length still counts
  // the 100 real bytes. The decode itself fails, but the data was stored before that.
  EXPECT_EQ(decoder.FindDecodeContext(id)->compressed.GetCapacity(), 108);
  EXPECT_EQ(info.BitmapBits, nullptr);
}

TEST_F(DecoderMovie, RotationTurnsTheDecodedPictureAsFfmpegDoes) {
  const Bytes half = decodertest::ReferenceBitmaps(Path("s.h264"), "hflip,vflip", Path("r180.raw"), kWidth,
                                                   kHeight)[0];
  // transpose=1 is ffmpeg's quarter turn clockwise. The turned picture is 100 wide and 174 high,
  // hence the swapped size arguments.
  const Bytes quarter = decodertest::ReferenceBitmaps(Path("s.h264"), "transpose=1", Path("r90.raw"), kHeight,
                                                      kWidth)[0];
  CObvCoreApiDecoderMovie decoder;
  SOwnedInfo info(H264()[0]);
  ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
  ASSERT_EQ(decoder.RotateImage(info, 180), OBV_OK);
  EXPECT_TRUE(info.Bits() == half);
  // A second half turn brings back the decoded picture, so the quarter turn after it starts from
  // the original and can be compared with the reference.
  ASSERT_EQ(decoder.RotateImage(info, 180), OBV_OK);
  ASSERT_EQ(decoder.RotateImage(info, 90), OBV_OK);
  EXPECT_EQ(info.Header.biWidth, kHeight);
  EXPECT_EQ(info.Header.biHeight, kWidth);
  EXPECT_TRUE(info.Bits() == quarter);

  m_Trace.Take();
  EXPECT_EQ(decoder.RotateImage(info, 45), OBV_ERR_DECODER_IMAGE_FAILED);
  EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{"Decode : Rotate Image error(internal parameter)"});
}

TEST_F(DecoderMovie, CallsOnAPictureRefuseBitsThatAreNotTheDecoders) {
  CObvCoreApiDecoderMovie decoder;
  SOwnedInfo info(Jpeg());
  ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
  const Bytes picture = info.Bits();
  SOwnedInfo foreign;
  // The foreign info has the same header and the same pixel values, but its bits lie at another
  // address. The address is thus the one thing the refusals can rest on.
  foreign.Header = info.Header;
  Bytes elsewhere = picture;
  foreign.BitmapBits = elsewhere.data();
  m_Trace.Take();
  EXPECT_EQ(decoder.RotateImage(foreign, 180), OBV_ERR_DECODER_FATAL);
  EXPECT_EQ(decoder.DeInterlace(foreign), OBV_ERR_DECODER_FATAL);
  EXPECT_EQ(decoder.ApplyMaskToDib(foreign, {Fill(0xFF, 0, 0, 10, 10)}, nullptr), OBV_ERR_DECODER_FATAL);
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{"Decode : Rotate Image error(illegal parameter)",
                                                           "Decode : DeInterlace error(illegal parameter)",
                                                           "Decode : Apply Mask Image error(illegal parameter)"}));
  // A refused call must leave both the decoder's picture and the caller's copy unchanged.
  EXPECT_EQ(info.Bits(), picture);
  EXPECT_EQ(elsewhere, picture);
}

TEST_F(DecoderMovie, DeInterlacingKeepsTheTopFieldAndBlendsTheOther) {
  CObvCoreApiDecoderMovie decoder;
  SOwnedInfo info(Jpeg());
  ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
  const Bytes before = info.Bits();
  ASSERT_EQ(decoder.DeInterlace(info), OBV_OK);
  const Bytes after = info.Bits();
  const int stride = BitmapStride(kWidth, 24);
  // Picture row y (from the top) is bitmap row kHeight - 1 - y.
  auto row = [&](const Bytes& bits, int y) {
    // Leaves out the 2 padding bytes of the row, so the comparison covers just the 522 pixel
    // bytes.
    return Bytes(bits.begin() + (kHeight - 1 - y) * stride, bits.begin() + (kHeight - 1 - y) * stride + kWidth * 3);
  };
  EXPECT_EQ(row(after, 0), row(before, 0));
  EXPECT_EQ(row(after, 50), row(before, 50));
  const Bytes above = row(before, 50);
  const Bytes below = row(before, 52);
  Bytes blended(above.size());
  // The average rounds up: 10 above and 13 below give (10 + 13 + 1) / 2 = 12. The sum is computed
  // as int, so two bytes of 255 don't overflow and give 255 again.
  for (size_t i = 0; i < above.size(); ++i) blended[i] = static_cast<uint8_t>((above[i] + below[i] + 1) / 2);
  EXPECT_EQ(row(after, 51), blended);
}

TEST_F(DecoderMovie, BitmapToJpgWritesAJpegOthersCanRead) {
  CObvCoreApiDecoderMovie decoder;
  SOwnedInfo info(Jpeg(), 90);
  ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);

  struct SBad {
    const char* Name;
    bool NoBits;
    int32_t Quality;
    int32_t Width;
    const char* Text;
  } bad[] = {
      {"no bits", true, 80, kWidth, "Encode : Bitmap 2 jpeg error(illegal parameter)"},
      {"quality 101", false, 101, kWidth, "Encode : Bitmap 2 jpeg error(illegal Quality)"},
      {"quality -1", false, -1, kWidth, "Encode : Bitmap 2 jpeg error(illegal Quality)"},
      {"negative width", false, 80, -kWidth, "Encode : Bitmap 2 jpeg error(illegal Bitmap Data)"},
  };
  for (const SBad& c : bad) {
    SCOPED_TRACE(c.Name);
    // Each case spoils one thing in a copy, so info stays fit for the real encode after the loop.
    // All four return the same code, and the text alone tells the causes apart.
    SObvCoreDecompressInfo copy = info;
    copy.CompressedData = nullptr;
    copy.CompressedLength = 0;
    if (c.NoBits) copy.BitmapBits = nullptr;
    copy.Header.biWidth = c.Width;
    m_Trace.Take();
    EXPECT_EQ(decoder.BitmapToJpg(copy, c.Quality), OBV_ERR_APP_PARAM_ERROR);
    const std::vector<std::string> lines = m_Trace.TakeTexts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.Text), lines.end());
  }

  ASSERT_EQ(decoder.BitmapToJpg(info, 75), OBV_OK);
  EXPECT_EQ(info.Codec, 8);
  // The info was made with 90, yet the JPEG written below is expected to be 174 by 100, not
  // turned, and Rotation reads 0 afterwards.
  EXPECT_EQ(info.Rotation, 0);
  // Stops the test before the pointer and length are used to build the file if hardly anything was
  // encoded.
  ASSERT_GT(info.CompressedLength, 100);
  mediatest::WriteFile(Path("out.jpg"), Bytes(info.CompressedData, info.CompressedData + info.CompressedLength));
  EXPECT_EQ(mediatest::Capture("identify -format '%m %w %h' " + Path("out.jpg")),
            "JPEG " + std::to_string(kWidth) + " " + std::to_string(kHeight));
}

TEST_F(DecoderMovie, MasksAreDrawnBeforeTheRotationWhenAsked) {
  // The colour keeps red in its lowest byte, whereas a 24-bit pixel is stored as blue, green, red;
  // so 0x0000FF has to read back as 0, 0, 255.
  const uint32_t red = 0x0000FF;
  const std::vector<int> redPixel = {0, 0, 255};
  for (bool withRotation : {false, true}) {
    SCOPED_TRACE(withRotation);
    CObvCoreApiDecoderMovie decoder;
    SOwnedInfo info(H264()[0], 180);
    ASSERT_EQ(decoder.DecodeMaskedImage(info, {Fill(red, 0, 0, 20, 10)}, nullptr, withRotation), OBV_OK);
    // Turned with the picture, the mask ends in the opposite corner.
    const int x = withRotation ? kWidth - 1 : 0;
    // With the flag set, the mask is drawn at the top left and then turned by 180 degrees, which
    // takes pixel (0, 0) to (173, 99). Without it, the mask stays at (0, 0) of the finished
    // picture. The opposite corner is checked as well, so a mask over the whole picture would
    // fail.
    const int y = withRotation ? kHeight - 1 : 0;
    EXPECT_EQ(Pixel(info, x, y), redPixel);
    EXPECT_NE(Pixel(info, kWidth - 1 - x, kHeight - 1 - y), redPixel);
  }
}

TEST_F(DecoderMovie, MasksGoOnDecodedPicturesOfEitherDepth) {
  for (const char* name : {"p.jpg", "g.jpg"}) {
    SCOPED_TRACE(name);
    for (HWND window : {HWND(nullptr), SomeWindow()}) {
      CObvCoreApiDecoderMovie decoder;
      SOwnedInfo info(Jpeg(name));
      ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
      // Far beyond the picture on every side: clipped, and every pixel white.
      ASSERT_EQ(decoder.ApplyMaskToDib(info, {Fill(0xFFFFFF, -2000000000, -2000000000, 2000000000, 2000000000)},
                                       window),
                OBV_OK);
      const Bytes bits = info.Bits();
      // Padding is skipped, as the mask need not touch it: the colour picture has 522 of 524 bytes
      // to check per row, the grey one 174 of 176.
      const int rowBytes = info.Header.biWidth * info.Header.biBitCount / 8;
      const int stride = BitmapStride(info.Header.biWidth, info.Header.biBitCount);
      for (int y = 0; y < info.Header.biHeight; ++y) {
        for (int i = 0; i < rowBytes; ++i) {
          const uint8_t value = bits[static_cast<size_t>(y) * stride + i];
          // In an 8-bit picture the byte is a palette index and has to be looked up; in a 24-bit
          // one it is already a colour channel.
          const uint8_t white = info.Header.biBitCount == 8 ? info.Palette[value].rgbRed : value;
          ASSERT_EQ(white, 255) << y << "," << i;
        }
      }
    }
  }
}

TEST_F(DecoderMovie, AfterCleanupTheObjectDecodesNoMore) {
  CObvCoreApiDecoderMovie decoder;
  SOwnedInfo info(Jpeg());
  ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
  m_Trace.Take();
  // The cleanup clears the caller's info, leaving codec 8 and a width of 0, and also ends the
  // decoder's own context, as the failed decode below shows.
  EXPECT_EQ(decoder.CleanupSObvCoreDecompressInfo(info), OBV_OK);
  EXPECT_EQ(info.CompressedData, nullptr);
  EXPECT_EQ(info.CompressedLength, 0);
  EXPECT_EQ(info.BitmapBits, nullptr);
  EXPECT_EQ(info.Codec, 8);
  EXPECT_EQ(info.Header.biWidth, 0);
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{
                                     "[S]CObvCoreApiDecoderMovie::CleanupSObvCoreDecompressInfo()",
                                     "[R]CObvCoreApiDecoderMovie::CleanupSObvCoreDecompressInfo() ReturnCode=OBV_OK"}));

  info.Load(Jpeg().Data, 1);
  // A newly loaded frame doesn't bring context 0 back. The two lines show the order inside the
  // call: storing the compressed data fails first, then the decode reports its own error.
  EXPECT_EQ(decoder.DecodeJpegToDib(info), OBV_ERR_DECODER_JPEG_FAILED);
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{"Decode : SetCompressedData error(NULL ID = 0)",
                                                           "Decode : DecodeJpegToDib error(NULL ID = 0)"}));
}

TEST_F(DecoderMovie, DecoderCleanupsTraceTheirStartOnly) {
  CObvCoreApiDecoderMovie decoder;
  SOwnedInfo info(H264()[0]);
  ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
  m_Trace.Take();
  // This object has decoded H.264 alone, so cleaning up the MPEG-4 decoder must succeed with
  // nothing decoded by it.
  EXPECT_EQ(decoder.CleanupMpeg4Decoder(), OBV_OK);
  EXPECT_EQ(decoder.CleanupH264Decoder(), OBV_OK);
  EXPECT_EQ(m_Trace.TakeTexts(), (std::vector<std::string>{"[S]CObvCoreDecoderMovie::CleanupMpeg4Decoder()",
                                                           "[S]CObvCoreDecoderMovie::CleanupH264Decoder()"}));
  // The decoder is gone: a predicted frame has nothing to follow.
  SOwnedInfo next(H264()[1]);
  // The same frame decodes well when it follows the first on a live decoder, so the H.264 error
  // 304 proves that the cleanup dropped the earlier picture.
  EXPECT_EQ(decoder.DecodeImage(next), 304);
}

}  // namespace
