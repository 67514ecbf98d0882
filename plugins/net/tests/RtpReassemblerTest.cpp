// Frames rebuilt from RTP packets that the test sends to the session's RTP socket after a
// scripted handshake: crafted packet tables (order, wraps, loss, stale packets, fragments,
// aggregation packets) and real JPEG pictures (4:2:0 and 4:2:2) carried as RTP JPEG.

#include "plugins/net/RtpReassembler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/tests/MediaToolRunner.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/RtspSession.h"
#include "plugins/net/tests/RtspPeer.h"

namespace {

using plugins::FrameQueueEntry;

struct SPacketOut {
  uint16_t Sequence;
  uint32_t Timestamp;
  bool Marker;
  std::string Payload;
};

struct SRead {
  int32_t Status;
  std::string Frame;
  int32_t Kind;
};

const std::string kVos = std::string("\0\0\1\xB0", 4);
const std::string kVop = std::string("\0\0\1\xB6", 4);
const std::string kNal = std::string("\0\0\0\1", 4);

class RtpReassemblerTest : public ::testing::Test {
 protected:
  void Open(uint8_t payloadType, const std::string& describe = kDescribeOk) {
    m_PayloadType = payloadType;
    ASSERT_TRUE(m_Server.Start("{\"DESCRIBE\": " + describe + ", \"SETUP\": {\"headers\": [\"Session: 7\"]}}"));
    SLibDConnectInfo info;
    info.hostName = "127.0.0.1";
    m_Client.SetConnectInfo(info);
    ASSERT_TRUE(m_Session.Open("rtsp://127.0.0.1/media/video1", m_Server.Port(), 3000, 1)) << m_Client.GetLastErrorText();
    plugins::SStreamSettings settings;
    settings.TimeoutMs = 600;
    m_Reader.Begin(settings);
    ASSERT_TRUE(m_Reassembler.Begin(false, 600, nullptr));
    ASSERT_TRUE(m_Sender.Open(m_Session.ClientPort()));
  }
  void TearDown() override { m_Session.Close(false); }

  void Send(const std::vector<SPacketOut>& packets) {
    for (const SPacketOut& p : packets) m_Sender.Send(m_PayloadType, p.Sequence, p.Timestamp, p.Marker, p.Payload);
  }

  SRead Read(const std::string& codec, int32_t capacity = 1200000) {
    FrameQueueEntry entry;
    entry.data = std::make_unique<unsigned char[]>(static_cast<size_t>(capacity));
    entry.capacity = capacity;
    const int32_t status = m_Reassembler.ReadRtpFrame(codec, entry);
    return {status, std::string(reinterpret_cast<const char*>(entry.data.get()), static_cast<size_t>(entry.length)),
            entry.kind};
  }

  void ExpectReads(const std::string& codec, const std::vector<SRead>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const SRead read = Read(codec);
      EXPECT_EQ(read.Status, expected[i].Status);
      if (read.Status == kLibDDone) {
        EXPECT_EQ(read.Frame, expected[i].Frame);
        EXPECT_EQ(read.Kind, expected[i].Kind);
      }
    }
  }

  CFakeRtspServer m_Server;
  plugins::CCameraHttpClient m_Client;
  plugins::CRtspSession m_Session{m_Client};
  plugins::CMediaStreamReader m_Reader{m_Client};
  plugins::CRtpReassembler m_Reassembler{m_Client, m_Reader, m_Session};
  CRtpSender m_Sender;
  uint8_t m_PayloadType = 96;
};

TEST_F(RtpReassemblerTest, PacketsOutOfOrderFormOneFrame) {
  Open(96);
  Send({{5, 1000, false, kVos + "a"}, {7, 1000, true, "c"}, {6, 1000, false, "b"}, {8, 4600, true, kVop + "p"}});
  ExpectReads("MPEG4", {{kLibDDone, kVos + "abc", kLibDFrameMpeg4Key}, {kLibDDone, kVop + "p", kLibDFrameMpeg4}});
}

TEST_F(RtpReassemblerTest, SequenceAndTimeStampWrapInsideAndBetweenFrames) {
  Open(96);
  Send({{65534, 0xFFFFF000u, false, kVos + "a"},
        {65535, 0xFFFFF000u, false, "b"},
        {0, 0xFFFFF000u, true, "c"},
        {2, 0x00000A00u, true, "e"},  // the next frame, its first packet late
        {1, 0x00000A00u, false, kVop + "d"},
        {3, 0x00001E10u, true, kVop + "f"}});
  ExpectReads("MPEG4", {{kLibDDone, kVos + "abc", kLibDFrameMpeg4Key},
                        {kLibDDone, kVop + "de", kLibDFrameMpeg4},
                        {kLibDDone, kVop + "f", kLibDFrameMpeg4}});
}

TEST_F(RtpReassemblerTest, LossWaitsForTheNextKeyFrame) {
  Open(96);
  // The camera marks the packet of its sequence header too; it ends no frame.
  Send({{3, 1000, true, kVos + "a"},
        {4, 1000, true, kVop + "b"},
        {6, 4600, false, kVop + "lost 5"},  // the frame's first packet was 5
        {7, 4600, true, "x"},
        {8, 8200, true, kVop + "predicted"},
        {9, 11800, true, kVos + "key"},
        {10, 11800, true, kVop + "i"}});
  ExpectReads("MPEG4", {{kLibDDone, kVos + "a" + kVop + "b", kLibDFrameMpeg4Key},
                        {kLibDNoFrame, "", 0},  // a predicted frame before the key frame
                        {kLibDDone, kVos + "key" + kVop + "i", kLibDFrameMpeg4Key}});
}

// A marked packet with an empty payload is no frame, and the stream goes on after it.
TEST_F(RtpReassemblerTest, APacketWithoutPayloadIsNoFrame) {
  Open(96);
  Send({{1, 1000, true, kVos + "k"}, {2, 1000, true, kVop + "i"}, {3, 4600, true, ""}, {4, 8200, true, kVop + "p"}});
  ExpectReads("MPEG4", {{kLibDDone, kVos + "k" + kVop + "i", kLibDFrameMpeg4Key},
                        {kLibDNoFrame, "", 0},
                        {kLibDDone, kVop + "p", kLibDFrameMpeg4}});
}

TEST_F(RtpReassemblerTest, StalePacketsAreDroppedAfterTheMaximumAge) {
  Open(96);
  Send({{1, 1000, false, kVos + "no marker ever"},
        {3, 1000 + 90000, true, kVop + "within the age"},  // 1 s later: the old frame is still awaited
        {4, 1000 + 120000, false, kVos + "later key"},  // 1.33 s: the oldest goes, continuity with it
        {5, 1000 + 120000, true, kVop + "i"}});
  ExpectReads("MPEG4", {{kLibDNoFrame, "", 0}, {kLibDDone, kVos + "later key" + kVop + "i", kLibDFrameMpeg4Key}});
}

TEST_F(RtpReassemblerTest, H264UnitsAndFragments) {
  Open(105, R"({"body": "a=rtpmap:105 H264/90000\r\n"})");
  Send({{9, 100, false, "\x67sps"},
        {10, 100, false, "\x7C\x85" "aa"},  // an IDR slice in three fragments
        {11, 100, false, "\x7C\x05" "bb"},
        {12, 100, true, "\x7C\x45" "cc"},
        {13, 3700, true, std::string("\x18\x00\x02\x41x", 5)},  // an aggregation packet
        {14, 7300, true, "\x41slice"}});
  // A frame dropped leaves the next predicted one without its reference.
  ExpectReads("H.264", {{kLibDDone, kNal + "\x67sps" + kNal + "\x65" "aabbcc", kLibDFrameH264Key},
                        {kLibDNothingDone, "", 0},
                        {kLibDNoFrame, "", 0}});
}

TEST_F(RtpReassemblerTest, ForeignAndBrokenDatagramsAreIgnoredAndLargeFramesRefused) {
  Open(96);
  m_Sender.SendRaw(std::string("\x80\x60\x00", 3));  // shorter than a header
  m_Sender.Send(26, 1, 1000, true, "a JPEG packet of another stream");
  Send({{1, 1000, true, kVos + std::string(200, 'L')}, {2, 4600, false, kVos}, {3, 4600, true, kVop + "small"}});
  EXPECT_EQ(Read("MPEG4", 100).Status, kLibDFrameTooLarge);
  const SRead read = Read("MPEG4", 100);
  EXPECT_EQ(read.Status, kLibDDone);
  EXPECT_EQ(read.Frame, kVos + kVop + "small");
  // Nothing more: the wait ends with the time-out, which the host can log.
  m_Client.SetLastErrorText("");
  EXPECT_EQ(Read("MPEG4").Status, kLibDTimeout);
  EXPECT_FALSE(m_Client.GetLastErrorText().empty());
  EXPECT_EQ(Read("other").Status, kLibDNothingDone);
}

// Packets of another stream keep coming but no frame does: the time-out tells the host why.
TEST_F(RtpReassemblerTest, OnlyPacketsOfAnotherStreamEndInATimeOutThatSaysWhy) {
  Open(96);
  std::atomic<bool> done{false};
  std::thread foreign([&] {
    // Paced, so that the session never waits its whole receive time-out for a packet.
    for (uint16_t sequence = 1; !done.load(); ++sequence) {
      m_Sender.Send(26, sequence, sequence * 3000u, true, "a JPEG packet of another stream");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  m_Client.SetLastErrorText("");
  const int32_t status = Read("MPEG4").Status;
  done.store(true);
  foreign.join();
  EXPECT_EQ(status, kLibDTimeout);
  EXPECT_EQ(m_Client.GetLastErrorText(), "No frame within the time-out");
}

// A baseline JPEG split into its quantization tables, size, sampling and scan.
struct SJpegParts {
  std::string Tables;  // luminance then chrominance, zig-zag order as stored
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Sampling = 0;
  std::string Scan;
};

SJpegParts SplitJpeg(const std::string& jpeg) {
  SJpegParts parts;
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    const std::string segment = jpeg.substr(at + 4, length - 2);
    if (marker == 0xDB) {
      for (size_t t = 0; t + 65 <= segment.size(); t += 65) parts.Tables += segment.substr(t + 1, 64);
    } else if (marker == 0xC0) {
      parts.Height = (static_cast<unsigned char>(segment[1]) << 8) | static_cast<unsigned char>(segment[2]);
      parts.Width = (static_cast<unsigned char>(segment[3]) << 8) | static_cast<unsigned char>(segment[4]);
      parts.Sampling = static_cast<unsigned char>(segment[7]);
    } else if (marker == 0xDA) {
      parts.Scan = jpeg.substr(at + 2 + length, jpeg.size() - 2 - (at + 2 + length));
      break;
    }
    at += 2 + length;
  }
  return parts;
}

// Sends the picture as RTP JPEG, in fragments of 1000 scan bytes, the first with the tables;
// its sides as the header gives them (0 for a side over 2040 pixels).
void SendJpeg(CRtpSender& sender, const SJpegParts& parts, int widthByte, int heightByte, uint16_t& sequence,
              uint32_t timestamp) {
  const char type = parts.Sampling == 0x22 ? 1 : 0;
  for (size_t offset = 0; offset < parts.Scan.size(); offset += 1000) {
    std::string payload = {0, static_cast<char>(offset >> 16), static_cast<char>(offset >> 8),
                           static_cast<char>(offset), type, static_cast<char>(255),
                           static_cast<char>(widthByte), static_cast<char>(heightByte)};
    if (offset == 0) payload += std::string("\0\0\0\x80", 4) + parts.Tables;
    payload += parts.Scan.substr(offset, 1000);
    sender.Send(26, sequence++, timestamp, offset + 1000 >= parts.Scan.size(), payload);
  }
}

// A picture of testsrc in the given size and sampling ("2x2", "2x1"), as cjpeg writes it
// with the standard Huffman tables that the rebuilt header carries.
bool MakeJpeg(const mediatest::CTempFolder& folder, const std::string& size, const std::string& sampling,
              std::string& source) {
  const std::string picture = folder / (size + ".ppm");
  source = folder / (size + "-" + sampling + ".jpg");
  return mediatest::Ffmpeg("-f lavfi -i testsrc=size=" + size + " -frames:v 1 " + picture) &&
         mediatest::Run("cjpeg -quality 90 -sample " + sampling + " -outfile " + source + " " + picture);
}

SJpegParts ReadJpeg(const std::string& path) {
  const mediatest::Bytes bytes = mediatest::ReadFile(path);
  return SplitJpeg(std::string(bytes.begin(), bytes.end()));
}

// The rebuilt picture decodes as the original does.
void ExpectDecodesAs(const mediatest::CTempFolder& folder, const SRead& read, const std::string& source,
                     size_t pixels) {
  ASSERT_EQ(read.Status, kLibDDone);
  EXPECT_EQ(read.Kind, kLibDFrameJpeg);
  const std::string rebuilt = folder / "rebuilt.jpg";
  mediatest::WriteFile(rebuilt, mediatest::Bytes(read.Frame.begin(), read.Frame.end()));
  const std::string original = mediatest::Capture("djpeg -ppm " + source + " 2>&1");
  ASSERT_GT(original.size(), pixels * 3);
  EXPECT_TRUE(mediatest::Capture("djpeg -ppm " + rebuilt + " 2>&1") == original);
}

TEST_F(RtpReassemblerTest, JpegPicturesDecodeAsTheOriginals) {
  Open(26, R"({"body": "a=rtpmap:26 JPEG/90000\r\n"})");
  mediatest::CTempFolder folder;
  uint16_t sequence = 100;
  uint32_t timestamp = 0xFFFF0000u;  // wraps between the pictures
  for (const char* sampling : {"2x2", "2x1"}) {
    SCOPED_TRACE(sampling);
    std::string source;
    ASSERT_TRUE(MakeJpeg(folder, "320x240", sampling, source));
    const SJpegParts parts = ReadJpeg(source);
    ASSERT_EQ(parts.Tables.size(), 128u);
    SendJpeg(m_Sender, parts, parts.Width / 8, parts.Height / 8, sequence, timestamp);
    timestamp += 0x20000;
    ExpectDecodesAs(folder, Read("JPEG"), source, 320u * 240);
  }
}

// A side over 2040 pixels does not fit the RTP JPEG header: the camera sends 0 and names the
// size in the description.
TEST_F(RtpReassemblerTest, AWideJpegPictureTakesItsSizeFromTheDescription) {
  Open(26, R"({"body": "a=rtpmap:26 JPEG/90000\r\na=x-dimensions:2048,64\r\n"})");
  mediatest::CTempFolder folder;
  std::string source;
  ASSERT_TRUE(MakeJpeg(folder, "2048x64", "2x2", source));
  const SJpegParts parts = ReadJpeg(source);
  ASSERT_EQ(parts.Width, 2048);
  uint16_t sequence = 1;
  SendJpeg(m_Sender, parts, 0, 0, sequence, 9000);
  ExpectDecodesAs(folder, Read("JPEG"), source, 2048u * 64);
}

// Without the description's size the picture cannot be rebuilt: it is reported damaged, with
// the reason, not handed out.
TEST_F(RtpReassemblerTest, AJpegPictureOfUnknownSizeIsDamaged) {
  Open(26, R"({"body": "a=rtpmap:26 JPEG/90000\r\n"})");
  mediatest::CTempFolder folder;
  std::string source;
  ASSERT_TRUE(MakeJpeg(folder, "2048x64", "2x2", source));
  uint16_t sequence = 1;
  SendJpeg(m_Sender, ReadJpeg(source), 0, 8, sequence, 9000);
  const SRead read = Read("JPEG");
  EXPECT_EQ(read.Status, kLibDDamagedFrame);
  EXPECT_TRUE(read.Frame.empty());
  EXPECT_EQ(m_Client.GetLastErrorText(), "JPEG picture header damaged or picture size unknown");
}

}  // namespace
