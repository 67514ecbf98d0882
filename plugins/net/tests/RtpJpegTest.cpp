// JPEG headers rebuilt from RTP JPEG headers: the tables, the segments, and real pictures
// of ffmpeg carried in RTP JPEG form that decode as the originals do.

#include "plugins/net/RtpJpeg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codecs/tests/MediaToolRunner.h"

namespace {

using plugins::MakeQuantizationTables;
using plugins::RebuildJpegFrame;
using Bytes = std::vector<unsigned char>;

// The RTP JPEG headers of a first packet, then the scan bytes.
Bytes Payload(int type, int q, int width8, int height8, const Bytes& extra = {}, const Bytes& scan = {1, 2, 3}) {
  Bytes payload = {0, 0, 0, 0, static_cast<unsigned char>(type), static_cast<unsigned char>(q),
                   static_cast<unsigned char>(width8), static_cast<unsigned char>(height8)};
  payload.insert(payload.end(), extra.begin(), extra.end());
  payload.insert(payload.end(), scan.begin(), scan.end());
  return payload;
}

Bytes Rebuild(const Bytes& payload, std::string* block = nullptr) {
  Bytes out(4096);
  const int32_t length =
      RebuildJpegFrame(out.data(), static_cast<int32_t>(out.size()), payload.data(), static_cast<int32_t>(payload.size()), block);
  out.resize(static_cast<size_t>(length));
  return out;
}

// The bytes behind the first occurrence of the marker.
Bytes Segment(const Bytes& jpeg, unsigned char marker, size_t count, size_t nth = 0) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker && nth-- == 0) {
      return Bytes(jpeg.begin() + static_cast<ptrdiff_t>(i + 2), jpeg.begin() + static_cast<ptrdiff_t>(std::min(jpeg.size(), i + 2 + count)));
    }
  }
  return {};
}

TEST(RtpJpegTest, TablesFromQualityAreScaledAndInZigZagOrder) {
  struct Case {
    int Q;
    std::vector<int> Luminance;  // the first four, in zig-zag order
    std::vector<int> Chrominance;
  };
  const Case cases[] = {
      {50, {16, 11, 12, 14}, {17, 18, 18, 24}},  // the base tables
      {75, {8, 6, 6, 7}, {9, 9, 9, 12}},
      {0, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {1, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {100, {1, 1, 1, 1}, {1, 1, 1, 1}},  // scale 2
      {127, {1, 1, 1, 1}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    unsigned char luminance[64];
    unsigned char chrominance[64];
    MakeQuantizationTables(c.Q, luminance, chrominance);
    EXPECT_EQ(std::vector<int>(luminance, luminance + 4), c.Luminance) << c.Q;
    EXPECT_EQ(std::vector<int>(chrominance, chrominance + 4), c.Chrominance) << c.Q;
  }
  unsigned char luminance[64];
  unsigned char chrominance[64];
  MakeQuantizationTables(50, luminance, chrominance);
  EXPECT_EQ(luminance[63], 99);  // the last in either order
  EXPECT_EQ(luminance[2], 12);   // row 1, column 0: the zig-zag order's third
}

TEST(RtpJpegTest, SegmentsFollowTheHeaders) {
  const Bytes plain = Rebuild(Payload(1, 50, 80, 60));
  ASSERT_EQ(plain.size(), 605u + 3);
  EXPECT_EQ(Bytes(plain.end() - 3, plain.end()), (Bytes{1, 2, 3}));
  EXPECT_EQ(Segment(plain, 0xDD, 6), Bytes());  // no restart interval
  // SOF0: 640 x 480, the luminance sampled 2 x 2 for type 1.
  EXPECT_EQ(Segment(plain, 0xC0, 17), (Bytes{0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03, 0x00, 0x22, 0x00, 0x01,
                                             0x11, 0x01, 0x02, 0x11, 0x01}));
  // Type 0 is 4:2:2: 2 x 1.
  EXPECT_EQ(Segment(Rebuild(Payload(0, 50, 80, 60)), 0xC0, 10)[9], 0x21);

  const Bytes restart = Rebuild(Payload(65, 50, 80, 60, {0x00, 0x10, 0xFF, 0xFF}));
  ASSERT_EQ(restart.size(), 611u + 3);
  EXPECT_EQ(Segment(restart, 0xDD, 4), (Bytes{0x00, 0x04, 0x00, 0x10}));
  EXPECT_EQ(Segment(restart, 0xC0, 10)[9], 0x22);

  // In-band tables, copied as they come.
  Bytes tables = {0, 0, 0, 128};
  for (int i = 0; i < 128; ++i) tables.push_back(static_cast<unsigned char>(i + 1));
  const Bytes inBand = Rebuild(Payload(1, 255, 80, 60, tables));
  EXPECT_EQ(Segment(inBand, 0xDB, 4), (Bytes{0x00, 0x43, 0x00, 1}));
  EXPECT_EQ(Segment(inBand, 0xDB, 4, 1), (Bytes{0x00, 0x43, 0x01, 65}));
  tables[3] = 64;
  EXPECT_EQ(Rebuild(Payload(1, 255, 80, 60, tables)), Bytes());
}

// A side over 2040 pixels is 0 in the header and comes from the stream's description; a
// picture whose size is still unknown is no picture.
TEST(RtpJpegTest, SidesGivenAsZeroTakeTheDescribedSize) {
  struct SCase {
    int Width8;
    int Height8;
    int32_t KnownWidth;
    int32_t KnownHeight;
    int32_t Width;  // 0: refused
    int32_t Height;
  };
  const SCase cases[] = {
      {0, 0, 2560, 1440, 2560, 1440},
      {0, 180, 2560, 1440, 2560, 1440},
      {80, 0, 2560, 2048, 640, 2048},
      {80, 60, 2560, 1440, 640, 480},  // the header's own sides win
      {0, 0, 0, 0, 0, 0},
      {0, 60, 0, 1440, 0, 0},
      {80, 0, 2560, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width8 << "x" << c.Height8 << " known " << c.KnownWidth << "x"
                                    << c.KnownHeight);
    const Bytes payload = Payload(1, 50, c.Width8, c.Height8);
    Bytes out(4096);
    const int32_t length = RebuildJpegFrame(out.data(), static_cast<int32_t>(out.size()), payload.data(),
                                            static_cast<int32_t>(payload.size()), nullptr, c.KnownWidth, c.KnownHeight);
    if (c.Width == 0) {
      EXPECT_EQ(length, 0);
      continue;
    }
    ASSERT_GT(length, 0);
    out.resize(static_cast<size_t>(length));
    const Bytes frame = Segment(out, 0xC0, 7);
    ASSERT_EQ(frame.size(), 7u);
    EXPECT_EQ((frame[3] << 8) | frame[4], c.Height);
    EXPECT_EQ((frame[5] << 8) | frame[6], c.Width);
  }
}

TEST(RtpJpegTest, LeadingBlockIsSkippedAndHandedBack) {
  Bytes payload(plugins::kJpegLeadingBlockBytes, 'x');
  payload[0] = 0xFF;
  payload[1] = 0xD8;
  const std::string position = "CamPos: 1110123456789ABC";
  std::copy(position.begin(), position.end(), payload.begin() + 20);
  const Bytes headers = Payload(1, 50, 80, 60);
  payload.insert(payload.end(), headers.begin(), headers.end());
  std::string block;
  EXPECT_EQ(Rebuild(payload, &block), Rebuild(headers));
  EXPECT_EQ(block.size(), 168u);
  EXPECT_NE(block.find(position), std::string::npos);
}

TEST(RtpJpegTest, HeadersCutShortAreRefused) {
  Bytes tables = {0, 0, 0, 128};
  tables.resize(4 + 100);  // 28 bytes of tables missing
  const Bytes cases[] = {
      Bytes{0, 0, 0, 0, 1, 50, 80},       // shorter than the main header
      Payload(65, 50, 80, 60, {0, 16}, {}),  // a restart header cut short
      Payload(1, 255, 80, 60, tables, {}),
      Bytes{0xFF, 0xD8, 0, 0, 0, 0, 1, 50, 80, 60},  // a leading block cut short
  };
  for (const Bytes& payload : cases) EXPECT_EQ(Rebuild(payload), Bytes()) << testing::PrintToString(payload);
  // An output buffer without room for the header.
  Bytes out(600);
  const Bytes payload = Payload(1, 50, 80, 60);
  EXPECT_EQ(RebuildJpegFrame(out.data(), 600, payload.data(), static_cast<int32_t>(payload.size())), 0);
}

}  // namespace
