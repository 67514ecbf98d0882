// The HTTP stream readers against the fake camera: multipart JPEG parts with and without
// their lengths, and MPEG-4 and H.264 elementary streams cut into frames at start codes.

#include "plugins/net/MediaStreamReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/Socket.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

using plugins::CMediaStreamReader;
using plugins::FrameQueueEntry;

// A picture of `length` bytes whose comment segment holds the text.
std::string Picture(size_t length, const std::string& comment, char fill = 'p') {
  // Start of image, then a comment segment. Its two length bytes, high byte first, count
  // themselves too: the comment "broken" has 6 characters and gives 00 08.
  std::string picture = "\xFF\xD8\xFF\xFE";
  picture += static_cast<char>((comment.size() + 2) >> 8);
  picture += static_cast<char>((comment.size() + 2) & 0xFF);
  picture += comment;
  // Filled up to two bytes less than the length, so that the end marker FF D9 completes it
  // exactly. The length must be at least the comment's plus 8, or the comment itself would be cut.
  picture.resize(length - 2, fill);
  return picture + "\xFF\xD9";
}

// Adds no length line of its own, so a test can leave the length out or give a wrong one.
std::string Part(const std::string& data, const std::vector<std::string>& headers) {
  std::string json = "{\"body\": " + JsonText(data) + ", \"headers\": [";
  for (size_t i = 0; i < headers.size(); ++i) json += (i ? ", " : "") + JsonText(headers[i]);
  return json + "]}";
}

// The explicit sizes are needed: taken as plain C strings, both literals would end at their first
// zero byte. Code writes the three-byte start code and Nal the four-byte one.
std::string Code(unsigned char value) { return std::string("\0\0\1", 3) + static_cast<char>(value); }
std::string Nal(unsigned char header) { return std::string("\0\0\0\1", 4) + static_cast<char>(header); }

class MediaStreamReaderTest : public CameraTest {
 protected:
  // Opens "/image1", which the route answers, and reads it with the codec.
  void Open(const std::string& reply, const std::string& codec, int32_t timeoutMs = 3000) {
    StartCamera({{"/image1", reply}});
    m_Client.SetConnectInfo(ConnectInfo(timeoutMs));
    // The request goes out on the reader's own socket. HttpGet takes the reply header off it, so
    // Begin comes afterwards and the reader starts at the body.
    ASSERT_EQ(m_Client.HttpGet(m_Reader.Socket(), "/image1"), kLibDDone);
    plugins::SStreamSettings settings;
    settings.CodecName = codec;
    settings.TimeoutMs = timeoutMs;
    // Notes each question of the reader, so that a test can check the order and the arguments as
    // well as the effect of a refusal.
    settings.AcceptH264Slice = [this](int32_t header, bool positionSeen) {
      m_SliceCalls.push_back({header, positionSeen});
      return header != 0x21;  // one slice header the test refuses
    };
    m_Reader.Begin(settings);
  }

  // An elementary stream served from a file.
  std::string StreamReply(const std::string& bytes) {
    // The connection is held open behind the bytes, so the last unit has to end at a start code
    // and not at a close.
    return "{\"body_file\": " + JsonText(m_Folder.Write("stream.bin", bytes)) + ", \"hold\": true}";
  }

  int32_t Read(int32_t capacity = 1200000) {
    // A fresh entry for each read, so that the kind, length and bytes checked afterwards come from
    // this call and not from the one before.
    m_Entry = FrameQueueEntry();
    m_Entry.data.reset(new unsigned char[static_cast<size_t>(capacity)]);
    m_Entry.capacity = capacity;
    return m_Reader.ReadHttpFrame(m_Entry);
  }
  std::string Frame() const { return std::string(reinterpret_cast<const char*>(m_Entry.data.get()), m_Entry.length); }

  CTempFolder m_Folder;
  plugins::CCameraHttpClient m_Client;
  // Declared after m_Client because it is constructed with it, and members are constructed in the
  // order of their declaration.
  CMediaStreamReader m_Reader{m_Client};
  FrameQueueEntry m_Entry;
  std::vector<std::pair<int32_t, bool>> m_SliceCalls;
};

TEST_F(MediaStreamReaderTest, JpegPartsWithAndWithoutTheirLengths) {
  // The position text is the key and the 16 characters up to the C. The "M rest" behind them must
  // not come along.
  const std::string withKey = Picture(1000, "CamPos: 1110123456789ABCM rest");
  const std::string commentLength = Picture(5000, "DataLen: 5000 ");
  // The length in the comment includes the line break after the picture: 4998 + 2 = 5000. The
  // frame expected for it has only the 4998 bytes up to the JPEG end.
  const std::string commentLengthWithLineEnd = Picture(4998, "DataLen: 5000 ") + "\r\n";
  const std::string noLength = Picture(3000, "no length at all");
  const std::string tooLarge = Picture(7000, "large");
  const std::string afterTooLarge = Picture(600, "next");
  const std::string otherKey = Picture(800, "other key");
  const std::string reply =
      "{\"hold\": true, \"parts\": [" + Part(withKey, {"Content-Type: image/jpeg", "DataLen: 1000"}) + ", " +
      Part(commentLength, {"Content-Type: image/jpeg"}) + ", " +
      Part(commentLengthWithLineEnd, {"Content-Type: image/jpeg"}) + ", " + Part(noLength, {"Content-Type: image/jpeg"}) +
      ", " + Part(tooLarge, {"DataLen: 7000"}) + ", " + Part(afterTooLarge, {"DataLen: 600"}) + ", " +
      Part(tooLarge, {"Content-Type: image/jpeg"}) + ", " + Part(otherKey, {"Content-Length: 800"}) + ", " +
      Part(afterTooLarge, {"DataLen: 600"}) + "]}";
  Open(reply, "JPEG");

  struct Expected {
    int32_t Status;
    std::string Frame;
  };
  const Expected expected[] = {
      {kLibDDone, withKey},
      {kLibDDone, commentLength},
      {kLibDDone, commentLengthWithLineEnd.substr(0, 4998)},
      {kLibDDone, noLength},  // up to the next boundary
      {kLibDFrameTooLarge, ""},  // passed over whole ...
      {kLibDDone, afterTooLarge},  // ... so the next part is found
      {kLibDFrameTooLarge, ""},  // also without a length
      {kLibDDone, otherKey},  // a picture without a length ends at the next boundary
      {kLibDDone, afterTooLarge},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // 6000 bytes hold the largest good picture, 5000 bytes, but not the one of 7000.
    EXPECT_EQ(Read(6000), expected[i].Status);
    EXPECT_EQ(m_Entry.kind, kLibDFrameJpeg);
    EXPECT_EQ(Frame(), expected[i].Frame);
    if (expected[i].Status == kLibDFrameTooLarge) {
      EXPECT_EQ(m_Client.GetLastErrorText(), "Buffer too small");
    }
  }
  // The text comes from the first picture; the later ones hold no position and leave it as it was.
  EXPECT_EQ(m_Reader.GetCameraPositionText(), "CamPos: 1110123456789ABC");
}

TEST_F(MediaStreamReaderTest, OneBrokenPartCostsOnePictureOnOneConnection) {
  struct SCase {
    const char* Name;
    std::string Length;  // of the broken part's header line; empty: none
    int32_t Status;      // of the read that meets it
  };
  const std::string broken = Picture(1000, "broken", 'b');
  // Measured against the 1000 bytes really sent and the 1200000 that Read offers: 1100 reaches
  // into what follows the picture, 900 stops 100 bytes short of its end, and 1500000 is more than
  // the entry can hold.
  const SCase cases[] = {
      {"too long", "DataLen: 1100", kLibDNothingDone},
      {"too short", "DataLen: 900", kLibDNothingDone},
      {"far too long", "DataLen: 2000000000", kLibDNothingDone},
      {"beyond the buffer", "DataLen: 1500000", kLibDFrameTooLarge},
      {"no length", "", kLibDDone},  // runs to the next boundary
      {"unreadable", "DataLen: none", kLibDDone},
  };
  // Each broken part between good ones; a good part as the first and the last.
  std::vector<std::string> good;
  std::string parts;
  const auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
  const auto addGood = [&] {
    // Size, comment and fill all depend on the running number: first 700 bytes filled with 'A',
    // then 750 with 'B'. A picture delivered in the wrong place therefore cannot pass for the
    // right one.
    good.push_back(Picture(700 + 50 * good.size(), "good " + std::to_string(good.size()), static_cast<char>('A' + good.size())));
    add(Part(good.back(), {"Content-Type: image/jpeg", "DataLen: " + std::to_string(good.back().size())}));
  };
  addGood();
  for (const SCase& test : cases) {
    add(Part(broken, test.Length.empty() ? std::vector<std::string>{"Content-Type: image/jpeg"}
                                         : std::vector<std::string>{"Content-Type: image/jpeg", test.Length}));
    addGood();
  }
  Open("{\"hold\": true, \"parts\": [" + parts + "]}", "JPEG");

  ASSERT_EQ(Read(), kLibDDone);
  EXPECT_EQ(Frame(), good[0]);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(Read(), cases[i].Status);
    if (cases[i].Status == kLibDDone) {
      EXPECT_EQ(Frame(), broken);
    }
    // One good part precedes the cases, so the one behind case i is good[i + 1]. Getting it on the
    // very next read shows that the reader found its place again.
    ASSERT_EQ(Read(), kLibDDone);
    EXPECT_EQ(Frame(), good[i + 1]);
  }
}

TEST_F(MediaStreamReaderTest, Mpeg4FramesEndAtTheirPictureAndLoseTheUserData) {
  const std::string header = Code(0xB0) + "\x01" + Code(0xB5) + "\x09" + Code(0x00) + Code(0x20) + "vol";
  const std::string userData = Code(0xB2) + "CamPos: 1110123456789ABC";
  // The top two bits behind B6 give the picture type: 0x10 has 00, an intra picture, and 0x50 has
  // 01, a predicted one. That alone separates the key frame from the others.
  const std::string key = Code(0xB6) + std::string("\x10 key picture", 13);
  const std::string predicted = Code(0xB6) + std::string("\x50 predicted", 11);
  // The closing B1 gives the last picture a start code to end at.
  Open(StreamReply(header + userData + key + predicted + Code(0xB3) + "gov" + predicted + Code(0xB1)), "MPEG4");

  EXPECT_EQ(Read(), kLibDNoFrame);  // the empty unit before the first start code
  ASSERT_EQ(Read(), kLibDDone);
  EXPECT_EQ(m_Entry.kind, kLibDFrameMpeg4Key);
  // The B2 unit is missing from the frame, yet its position text has been kept.
  EXPECT_EQ(Frame(), header + key);
  EXPECT_EQ(m_Reader.GetCameraPositionText(), "CamPos: 1110123456789ABC");
  ASSERT_EQ(Read(), kLibDDone);
  EXPECT_EQ(m_Entry.kind, kLibDFrameMpeg4);
  EXPECT_EQ(Frame(), predicted);
  ASSERT_EQ(Read(), kLibDDone);
  EXPECT_EQ(m_Entry.kind, kLibDFrameMpeg4);
  // The B3 unit holds no picture, so it does not end a frame. It is delivered in front of the
  // picture that follows and takes that picture's kind.
  EXPECT_EQ(Frame(), Code(0xB3) + "gov" + predicted);
}

TEST_F(MediaStreamReaderTest, H264AccessUnitsTakeTheirKindFromTheirUnits) {
  // The low five bits of the byte behind the start code are the unit type: 0x67 gives 7 and 0x68
  // gives 8, the parameter sets, and 0x65 gives 5, an IDR slice. 0x41 and 0x21 both give 1, so the
  // callback can tell them apart only by the whole byte.
  const std::string parameters = Nal(0x67) + "sps" + Nal(0x68) + "pps";
  const std::string sei = Nal(0x06) + "\x05\x10uuidCamPos: 1110123456789ABC";
  const std::string idr = Nal(0x65) + "idr slice";
  const std::string slice = Nal(0x41) + "slice";
  const std::string refused = Nal(0x21) + "refused";
  Open(StreamReply(parameters + sei + idr + slice + idr + refused + Nal(0x0B)), "H.264");

  EXPECT_EQ(Read(), kLibDNoFrame);
  ASSERT_EQ(Read(), kLibDDone);
  EXPECT_EQ(m_Entry.kind, kLibDFrameH264Key);
  EXPECT_EQ(Frame(), parameters + idr);
  EXPECT_EQ(m_Reader.GetCameraPositionText(), "CamPos: 1110123456789ABC");
  ASSERT_EQ(Read(), kLibDDone);
  EXPECT_EQ(m_Entry.kind, kLibDFrameH264);
  EXPECT_EQ(Frame(), slice);
  ASSERT_EQ(Read(), kLibDDone);
  // The same bytes counted as a key frame above, where the parameter sets stood in front of them.
  EXPECT_EQ(m_Entry.kind, kLibDFrameH264);  // an IDR slice alone
  ASSERT_EQ(Read(), kLibDDone);
  // A refusal changes only the kind; the frame is still delivered with all its bytes.
  EXPECT_EQ(m_Entry.kind, kLibDFrameUnknown);
  EXPECT_EQ(Frame(), refused);
  // One call for each slice and none for the parameter sets or the SEI unit. The flag is true only
  // for the frame that brought the position text and is false again for the next one.
  const std::vector<std::pair<int32_t, bool>> calls = {{0x65, true}, {0x41, false}, {0x65, false}, {0x21, false}};
  EXPECT_EQ(m_SliceCalls, calls);
}

TEST_F(MediaStreamReaderTest, UnitsLargerThanAFrameArePassedOver) {
  const std::string small = Nal(0x67) + "sps" + Nal(0x65) + "idr";
  // 505 bytes with start code and header, against the 100 that each read offers; the small frame
  // has 16.
  const std::string large = Nal(0x41) + std::string(500, 'L');
  // Larger than the stream buffer itself: it can never be found whole.
  const std::string huge = Nal(0x41) + std::string(CMediaStreamReader::kStreamBufferBytes + 5000, 'H');
  Open(StreamReply(small + large + small + huge + small + Nal(0x0B)), "H.264");

  EXPECT_EQ(Read(100), kLibDNoFrame);
  EXPECT_EQ(Read(100), kLibDDone);
  EXPECT_EQ(Frame(), small);
  EXPECT_EQ(Read(100), kLibDFrameTooLarge);
  EXPECT_EQ(Read(100), kLibDDone);
  EXPECT_EQ(Frame(), small);
  EXPECT_EQ(Read(100), kLibDFrameTooLarge);
  // Passing over the huge unit has to stop exactly at the next start code, or this frame would
  // lose its beginning.
  ASSERT_EQ(Read(100), kLibDDone);
  EXPECT_EQ(Frame(), small);
}

TEST_F(MediaStreamReaderTest, SilentCameraGivesNoFrameThenTimeout) {
  Open("{\"hold\": true}", "MPEG4", 1000);
  // Nothing after a second of silence is a time-out; before it, no frame yet.
  int32_t status = Read();
  while (status == kLibDNoFrame) status = Read();
  EXPECT_EQ(status, kLibDTimeout);
  EXPECT_EQ(m_Client.GetLastErrorText(), "No frame within the time-out") << "the host logs why";
}

}  // namespace
