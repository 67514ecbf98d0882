/*
 * Checks the JPEG decoder, encoder and dimension scan, mostly against the command line tools djpeg
 * and cjpeg. The JpegCodec fixture has ffmpeg and cjpeg make the sample pictures once, in a
 * temporary folder its tests share. A test loads such a file into a record, runs the codec and
 * compares the bytes with what the tool wrote for the same input. Damaged or oversized data is
 * made by editing good files in memory, and the refusal is checked through the return value, the
 * log and the state of the picture. The JpegEncode tests need no files and use records of one
 * colour.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/media/ImageCodec.h"
#include "core/media/tests/MediaLogCapture.h"
#include "platform/codecs/tests/MediaToolRunner.h"

namespace {

using mediatest::Bytes;

// A ".bmp" file as djpeg writes it.
struct SBmpFile {
  BITMAPINFOHEADER Header{};
  // The bytes between the headers and the pixels: 1024 for a grey picture, none for a 24-bit one.
  Bytes Palette;
  Bytes Bits;
};

// Splits the file at fixed offsets: 14 bytes of file header, 40 of info header, then the palette
// up to bfOffBits and the pixels after it. It relies on the 40-byte form of the info header.
SBmpFile ReadBmp(const std::string& path) {
  const Bytes file = mediatest::ReadFile(path);
  SBmpFile bmp;
  // A missing or cut file gives an empty result, so the comparison in the calling test fails
  // instead of reading past the end.
  if (file.size() < 54) return bmp;
  BITMAPFILEHEADER fileHeader;
  std::memcpy(&fileHeader, file.data(), 14);
  std::memcpy(&bmp.Header, file.data() + 14, 40);
  bmp.Palette.assign(file.begin() + 54, file.begin() + fileHeader.bfOffBits);
  bmp.Bits.assign(file.begin() + fileHeader.bfOffBits, file.end());
  return bmp;
}

// Replaces the compressed data and leaves header and bitmap as they were. The tests that decode
// twice into one record depend on that.
void Load(SDecodedFrame& record, const Bytes& data) {
  record.codec = kCodecJpeg;
  record.compressed = CDataArray(data.data(), static_cast<int>(data.size()), 0);
}

// An emptied bitmap comes back as an empty list, which is how the refusal test recognises a
// dropped picture.
Bytes BitmapBytes(const SDecodedFrame& record) {
  const uint8_t* bits = ArrayBytes(record.bitmap);
  return Bytes(bits, bits + record.bitmap.GetLength());
}

Bytes CompressedBytes(const SDecodedFrame& record) {
  const uint8_t* bytes = ArrayBytes(record.compressed);
  return bytes ? Bytes(bytes, bytes + record.compressed.GetLength()) : Bytes();
}

class JpegCodec : public testing::Test {
 protected:
  // Colour and grey pictures from ffmpeg, 173 pixels wide so rows need padding.
  static void SetUpTestSuite() {
    // The operator / binds tighter than +, so in the command lines below each path is joined
    // before it is added to the text.
    s_Folder = new mediatest::CTempFolder;
    // ffmpeg's JPEG encoder has no grey format: it writes the grey picture, cjpeg encodes it.
    mediatest::Ffmpeg("-f lavfi -i testsrc=size=173x97 -frames:v 1 -q:v 3 " + *s_Folder / "colour.jpg" +
                      " -frames:v 1 -pix_fmt gray " + *s_Folder / "grey.pgm");
    // Rows of 24 and of 21 bytes: both pictures need 24 × 16 bytes.
    mediatest::Ffmpeg("-f lavfi -i testsrc=size=8x16 -frames:v 1 " + *s_Folder / "w8.jpg");
    // The row of 7 pixels carries 3 padding bytes, the row of 8 none.
    // ReusedPixelArrayKeepsNoOldBytes needs this difference.
    mediatest::Ffmpeg("-f lavfi -i testsrc=size=7x16 -frames:v 1 " + *s_Folder / "w7.jpg");
    mediatest::Run("cjpeg -outfile " + *s_Folder / "grey.jpg" + " " + *s_Folder / "grey.pgm");
  }
  static void TearDownTestSuite() { delete s_Folder; }
  static std::string Path(const std::string& name) { return *s_Folder / name; }
  // One folder serves all tests of the fixture, so a test that writes a file under a name another
  // test uses would replace it.
  static inline mediatest::CTempFolder* s_Folder = nullptr;
};

TEST_F(JpegCodec, DecodesLikeDjpeg) {
  struct Case {
    const char* Name;
    int BitCount;
    bool SetDensity;
  } cases[] = {{"colour", 24, false}, {"grey", 8, false}, {"colour", 24, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Name << (c.SetDensity ? " with density" : ""));
    Bytes data = mediatest::ReadFile(Path(std::string(c.Name) + ".jpg"));
    // The edits below reach index 17, so a file this short must stop the test first.
    ASSERT_GT(data.size(), 20u);
    if (c.SetDensity) {  // JFIF APP0 right after SOI: units 2 (dots per cm), 30 x 45
      // The fixed offsets below hold only when the APP0 segment comes first: marker at 2, length
      // at 4, the JFIF tag at 6, version at 11, then the units at 13 and the two densities, high
      // byte first.
      ASSERT_EQ(data[3], 0xE0);
      data[13] = 2, data[14] = 0, data[15] = 30, data[16] = 0, data[17] = 45;
    }
    // The edited bytes go to disk so that djpeg and the decoder under test read the same data.
    mediatest::WriteFile(Path("in.jpg"), data);
    ASSERT_TRUE(mediatest::Run("djpeg -bmp -outfile " + Path("ref.bmp") + " " + Path("in.jpg")));
    const SBmpFile reference = ReadBmp(Path("ref.bmp"));

    SDecodedFrame record;
    Load(record, data);
    ASSERT_TRUE(IntelJpgToDIB(record));
    EXPECT_EQ(record.header.biSize, 40u);
    EXPECT_EQ(record.header.biWidth, 173);
    EXPECT_EQ(record.header.biHeight, 97);
    EXPECT_EQ(record.header.biPlanes, 1);
    EXPECT_EQ(record.header.biBitCount, c.BitCount);
    EXPECT_EQ(record.header.biCompression, BI_RGB);
    // At 24 bits a row is 173 x 3 = 519 bytes, padded to 520, and the picture 50440. At 8 bits 173
    // is padded to 176, which gives 17072.
    EXPECT_EQ(record.header.biSizeImage, static_cast<uint32_t>(BitmapStride(173, c.BitCount) * 97));
    EXPECT_EQ(record.header.biXPelsPerMeter, reference.Header.biXPelsPerMeter);
    EXPECT_EQ(record.header.biYPelsPerMeter, reference.Header.biYPelsPerMeter);
    // The header counts pixels per metre: 30 dots per cm are 3000. The fixed numbers guard against
    // both decoders agreeing on a wrong value.
    EXPECT_EQ(record.header.biXPelsPerMeter, c.SetDensity ? 3000 : 0);
    EXPECT_EQ(record.header.biYPelsPerMeter, c.SetDensity ? 4500 : 0);
    EXPECT_EQ(record.header.biClrUsed, c.BitCount == 8 ? 256u : 0u);
    EXPECT_EQ(record.bitmap.GetLength(), static_cast<int>(record.header.biSizeImage));
    // djpeg pads rows the same way; the bits must match byte for byte.
    EXPECT_EQ(BitmapBytes(record), reference.Bits);
    if (c.BitCount == 8) {
      ASSERT_EQ(reference.Palette.size(), 1024u);
      EXPECT_EQ(std::memcmp(record.palette, reference.Palette.data(), 1024), 0);
    } else {
      // A colour picture has no palette, and its entries in the record must be zero.
      const RGBQUAD zero[256] = {};
      EXPECT_EQ(std::memcmp(record.palette, zero, sizeof zero), 0);
    }
  }
}

// A picture of the same byte size reuses the pixel array: the row padding of the new picture
// holds zeros, not pixels of the old one.
TEST_F(JpegCodec, ReusedPixelArrayKeepsNoOldBytes) {
  ASSERT_TRUE(mediatest::Run("djpeg -bmp -outfile " + Path("w7.bmp") + " " + Path("w7.jpg")));
  const SBmpFile reference = ReadBmp(Path("w7.bmp"));
  SDecodedFrame record;
  Load(record, mediatest::ReadFile(Path("w8.jpg")));
  ASSERT_TRUE(IntelJpgToDIB(record));
  // Makes sure that the first picture has the size the second one needs, 24 x 16 = 384 bytes. With
  // another size the array could not be reused and the test would show nothing.
  ASSERT_EQ(record.bitmap.GetLength(), 24 * 16);
  // The same record on purpose: its bitmap still holds the first picture when the second is
  // decoded.
  Load(record, mediatest::ReadFile(Path("w7.jpg")));
  ASSERT_TRUE(IntelJpgToDIB(record));
  EXPECT_EQ(record.header.biWidth, 7);
  EXPECT_TRUE(BitmapBytes(record) == reference.Bits);
}

TEST_F(JpegCodec, RefusesBrokenDataBeforeTouchingThePicture) {
  const Bytes good = mediatest::ReadFile(Path("colour.jpg"));
  Bytes noStart = good;
  noStart[1] = 0xD7;
  // Dropping one byte leaves a lone FF at the end, so the end signature is incomplete.
  Bytes noEnd(good.begin(), good.end() - 1);
  Bytes damaged = good;
  std::memset(damaged.data() + 2, 0x11, 60);  // headers gone, markers at both ends stay
  // A frame header announcing 65535 x 65535: refused before any memory is reserved for it.
  Bytes huge = good;
  // Starts behind the two bytes of the start signature and looks for the baseline frame header, FF
  // C0. After the marker come two length bytes and one for precision, so height is at +5 and +6
  // and width at +7 and +8.
  size_t frame = 2;
  while (!(huge[frame] == 0xFF && huge[frame + 1] == 0xC0)) ++frame;
  huge[frame + 5] = huge[frame + 6] = huge[frame + 7] = huge[frame + 8] = 0xFF;
  struct Case {
    const char* Name;
    Bytes Data;
    const char* Message;
    // Says whether the earlier picture survives. Data refused for its length or signatures leaves
    // it alone; data that gets as far as the header parameters costs the record its old bitmap.
    bool PictureKept;
  } cases[] = {
      {"three bytes", {0xFF, 0xD8, 0xFF}, "IntelJpgToDIB: Not enough image data", true},
      {"no start", noStart, "IntelJpgToDIB: No valid JPG start signature (FF D8) found", true},
      {"no end", noEnd, "IntelJpgToDIB: No valid JPG end signature (FF D9) found", true},
      {"damaged", damaged, "IntelJpgToDIB: Error reading parameters from JPG header", false},
      {"huge", huge, "IntelJpgToDIB: Error reading parameters from JPG header", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SDecodedFrame record;
    Load(record, good);
    // Decoding good data first gives the record a picture that the refusal can keep or drop.
    ASSERT_TRUE(IntelJpgToDIB(record));
    const Bytes before = BitmapBytes(record);
    CMediaLogCapture log;
    Load(record, c.Data);
    EXPECT_FALSE(IntelJpgToDIB(record));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{c.Message});
    EXPECT_EQ(BitmapBytes(record), c.PictureKept ? before : Bytes());
    // The closing debug message appears once decoding has begun, even when it then fails, and is
    // absent when the signature checks refuse the data.
    EXPECT_EQ(log.Has("IntelJpgToDIB: Finished JPEG decoding", eLogDebug), !c.PictureKept);
  }
}

TEST_F(JpegCodec, EncodesLikeCjpegWithFastDct) {
  // The reference BMP goes through both encoders: ours and cjpeg (fast DCT below quality 96,
  // 4:2:0); the two JPEG files must be identical.
  ASSERT_TRUE(mediatest::Run("djpeg -bmp -outfile " + Path("source.bmp") + " " + Path("colour.jpg")));
  const SBmpFile source = ReadBmp(Path("source.bmp"));
  // The three values stay below 96, where the fast DCT of the cjpeg command applies.
  for (int quality : {30, 75, 95}) {
    SCOPED_TRACE(quality);
    SDecodedFrame record;
    // Pixels and header come straight from the BMP file that cjpeg also reads, so a difference in
    // the output can only come from the encoding.
    record.header = source.Header;
    record.bitmap = CDataArray(source.Bits.data(), static_cast<int>(source.Bits.size()), 0);
    ASSERT_TRUE(IntelDIBToJpg(record, quality));
    // The finished array carries no spare room from the encoding buffer.
    EXPECT_EQ(record.compressed.GetCapacity(), record.compressed.GetLength());
    ASSERT_TRUE(mediatest::Run("cjpeg -quality " + std::to_string(quality) +
                               " -dct fast -sample 2x2 -outfile " + Path("ref.jpg") + " " + Path("source.bmp")));
    EXPECT_EQ(CompressedBytes(record), mediatest::ReadFile(Path("ref.jpg")));
  }
}

// A bottom-up 24-bit record of one colour.
void FillRecord(SDecodedFrame& record, int width, int height, int bitCount, uint32_t compression) {
  const int stride = BitmapStride(width, bitCount);
  record.header = BITMAPINFOHEADER{40, width, height, 1, static_cast<uint16_t>(bitCount), compression,
                                   static_cast<uint32_t>(stride * height), 0, 0, 0, 0};
  // All bytes are equal, padding included, so row order plays no part in the tests that use this.
  record.bitmap = CDataArray(stride * height, 0x80, 0);
}

TEST(JpegEncode, QualityClampsAndSmallPicturesFit) {
  SDecodedFrame a, b;
  FillRecord(a, 16, 16, 24, BI_RGB);
  FillRecord(b, 16, 16, 24, BI_RGB);
  // Quality 0 must act like 1, and further down 250 like 100. Equal output bytes prove the
  // clamping.
  ASSERT_TRUE(IntelDIBToJpg(a, 0));
  ASSERT_TRUE(IntelDIBToJpg(b, 1));
  EXPECT_EQ(CompressedBytes(a), CompressedBytes(b));
  ASSERT_TRUE(IntelDIBToJpg(a, 250));
  ASSERT_TRUE(IntelDIBToJpg(b, 100));
  EXPECT_EQ(CompressedBytes(a), CompressedBytes(b));

  // width × 3 × height bytes would not even hold the JPEG headers of a 1 × 1 picture.
  SDecodedFrame tiny;
  FillRecord(tiny, 1, 1, 24, BI_RGB);
  ASSERT_TRUE(IntelDIBToJpg(tiny, 100));
  EXPECT_GT(tiny.compressed.GetLength(), 100);
  SDecodedFrame back;
  // Only the compressed bytes are handed over, so size and pixels of the second record must come
  // from decoding.
  back.compressed = tiny.compressed;
  ASSERT_TRUE(IntelJpgToDIB(back));
  EXPECT_EQ(back.header.biWidth, 1);
}

TEST(JpegEncode, ConvertsBitfieldsAndRefusesOtherFormats) {
  SDecodedFrame bitfields;
  // Five pixels of 32 bits make rows of 20 bytes. After the conversion to 24 bits a row is 15
  // bytes padded to 16, and three rows make the 48 bytes checked below.
  FillRecord(bitfields, 5, 3, 32, BI_BITFIELDS);
  // The members run blue, green, red, reserved, so the 0xFF is the red one that is checked after
  // the call.
  bitfields.palette[0] = {0, 0, 0xFF, 0};  // a colour mask, to be cleared
  ASSERT_TRUE(IntelDIBToJpg(bitfields, 75));
  EXPECT_EQ(bitfields.header.biBitCount, 24);
  EXPECT_EQ(bitfields.header.biCompression, BI_RGB);
  EXPECT_EQ(bitfields.header.biSizeImage, 16u * 3);
  EXPECT_EQ(bitfields.bitmap.GetLength(), 48);
  EXPECT_EQ(bitfields.palette[0].rgbRed, 0);

  struct Case {
    const char* Name;
    int BitCount;
    uint32_t Compression;
    // For the short case the header describes 24 x 8 = 192 bytes while the array holds 20. The
    // format is fine, so the error is the general coding one.
    int ArrayLength;  // -1: as the header says
    const char* Message;
  } cases[] = {
      {"8-bit", 8, BI_RGB, -1, "IntelDIBToJpg: JPEG encoding of palette DIB images not supported"},
      {"32-bit plain", 32, BI_RGB, -1, "IntelDIBToJpg: JPEG encoding of palette DIB images not supported"},
      {"bits missing", 24, BI_RGB, 20, "IntelDIBToJpg: Error coding JPEG image from DIB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SDecodedFrame record;
    FillRecord(record, 8, 8, c.BitCount, c.Compression);
    if (c.ArrayLength >= 0) record.bitmap = CDataArray(c.ArrayLength, 0, 0);
    record.compressed = CDataArray(10, 1, 0);
    CMediaLogCapture log;
    EXPECT_FALSE(IntelDIBToJpg(record, 75));
    EXPECT_EQ(log.Errors(), std::vector<std::string>{c.Message});
  }
}

TEST_F(JpegCodec, ReadsDimensionsFromMarkers) {
  ASSERT_TRUE(mediatest::Run("djpeg -bmp -outfile " + Path("p.bmp") + " " + Path("colour.jpg")));
  ASSERT_TRUE(mediatest::Run("cjpeg -progressive -outfile " + Path("progressive.jpg") + " " + Path("p.bmp")));
  const Bytes progressive = mediatest::ReadFile(Path("progressive.jpg"));
  const uint8_t progressiveMarker[] = {0xFF, 0xC2};
  // Without a real progressive frame header in the file the case below would only repeat the
  // baseline one.
  ASSERT_TRUE(std::search(progressive.begin(), progressive.end(), std::begin(progressiveMarker),
                          std::end(progressiveMarker)) != progressive.end());
  // Only a lossless (C3) frame header: not a size the scan accepts.
  const Bytes lossless = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20,
                          0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
  // A baseline frame header that states no height and no width.
  const Bytes sizeless = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x00, 0x00, 0x00,
                          0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
  // The lossless data does state a size, 16 high and 32 wide, so it is the C3 marker that rules it
  // out. In the sizeless data the marker is accepted and the zero height and width are the reason.
  struct Case {
    const char* Name;
    Bytes Data;
    bool Found;
  } cases[] = {{"baseline", mediatest::ReadFile(Path("colour.jpg")), true},
               {"progressive", progressive, true},
               {"lossless only", lossless, false},
               {"no size", sizeless, false},
               {"cut short", Bytes(progressive.begin(), progressive.begin() + 30), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The start values of -1 show that a failed scan leaves both outputs untouched.
    int width = -1, height = -1;
    CMediaLogCapture log;
    EXPECT_EQ(GetJpegDimensions(CDataArray(c.Data.data(), static_cast<int>(c.Data.size()), 0), width, height),
              c.Found);
    EXPECT_EQ(width, c.Found ? 173 : -1);
    EXPECT_EQ(height, c.Found ? 97 : -1);
    EXPECT_EQ(log.Has("GetJpegDimensions: Width and height not found in JPEG data", eLogError), !c.Found);
  }
}

// The same scan again and again: each pass works through the whole picture, so a small file
// of many scans would keep the decoder busy for minutes. Far more than any encoder writes is
// refused.
TEST_F(JpegCodec, ProgressiveDataWithEndlessScansIsRefused) {
  ASSERT_TRUE(mediatest::Run("djpeg -bmp -outfile " + Path("s.bmp") + " " + Path("colour.jpg")));
  ASSERT_TRUE(mediatest::Run("cjpeg -progressive -outfile " + Path("scans.jpg") + " " + Path("s.bmp")));
  const Bytes progressive = mediatest::ReadFile(Path("scans.jpg"));
  // The last scan: its SOS segment and entropy-coded data, up to EOI.
  size_t lastScan = 0;
  // Keeps the last FF DA found. Inside entropy-coded data an FF byte is followed by 00 or a
  // restart marker, so the pair cannot turn up there by chance.
  for (size_t i = 0; i + 1 < progressive.size(); ++i) {
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) lastScan = i;
  }
  ASSERT_GT(lastScan, 0u);
  // The index of the end marker, which the checks below confirm to be the last two bytes.
  const size_t end = progressive.size() - 2;
  ASSERT_EQ(progressive[end], 0xFF);
  ASSERT_EQ(progressive[end + 1], 0xD9);
  // Copies the file without its end marker, appends the last scan the given number of times and
  // closes with a new marker. With 0 repeats the result equals the original file.
  auto withRepeats = [&](int repeats) {
    Bytes data(progressive.begin(), progressive.begin() + static_cast<long>(end));
    for (int i = 0; i < repeats; ++i) data.insert(data.end(), progressive.begin() + static_cast<long>(lastScan), progressive.begin() + static_cast<long>(end));
    data.insert(data.end(), {0xFF, 0xD9});
    return data;
  };
  // A few extra scans must still decode, so the limit has to lie somewhere between the 5 and the
  // 600 repeats.
  struct Case {
    int Repeats;
    bool Decoded;
  } cases[] = {{0, true}, {5, true}, {600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Repeats);
    SDecodedFrame record;
    Load(record, withRepeats(c.Repeats));
    CMediaLogCapture log;
    EXPECT_EQ(IntelJpgToDIB(record), c.Decoded);
    // A refused picture leaves no partly decoded pixels behind.
    EXPECT_EQ(record.bitmap.IsEmpty(), !c.Decoded);
    EXPECT_EQ(log.Has("IntelJpgToDIB: Error decoding JPG image", eLogError), !c.Decoded);
  }
}

}  // namespace
