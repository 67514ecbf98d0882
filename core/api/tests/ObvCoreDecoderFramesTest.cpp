// The current frame of a camera through a movie decoder object, and one-shot pictures of
// cameras of recording servers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreApiDecoderMovie.h"
#include "core/api/ObvCoreDecoderMovie.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreSystemServices.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/DecoderTestSupport.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/camera/DetectedObject.h"

namespace {

using decodertest::Bytes;
using decodertest::SOwnedInfo;

// The bytes open with FF D8 and close with FF D9, the JPEG start and end markers, but hold plain
// text in between, so the picture can be carried and compared but not decoded. The spaces beside
// the escapes matter: a hex escape swallows the hex digits after it, so "\xD8a" would be another
// escape.
const std::string kPicture = "\xFF\xD8 a picture \xFF\xD9";

// Builds the payload of an object part: a 13-byte header, then the packed objects. The header is
// the version byte 1, the colour with its high byte first, and eight bytes that the short
// initialiser leaves at zero. Colour 0x00123456 gives 01 00 12 34 56 and eight zeros.
CDataArray DetectionPart(uint32_t colour, const std::vector<SDetectedObject>& objects) {
  CDataArray part;
  const uint8_t head[13] = {1, uint8_t(colour >> 24), uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
  part.AppendBytes(head, 13);
  for (const SDetectedObject& object : objects) part.Append(object.Pack());
  return part;
}

// The score travels in colorChange and comes back as the top byte of the polygon's Value. The
// boxes share id 1, so the tests tell them apart by order and corners.
SDetectedObject Box(uint8_t score, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SDetectedObject object;
  object.id = 1;
  object.colorChange = score;
  object.x0 = left;
  object.y0 = top;
  object.x1 = right;
  object.y1 = bottom;
  return object;
}

// Puts a table of test devices in place of the core's own, so that the decoder under test finds
// the camera at slot 1 and a device of another category at slot 2. Slot 3 has no entry and serves
// as the unknown device.
class DecoderFrames : public testing::Test {
 protected:
  DecoderFrames() {
    // The members are complete when the constructor's body runs, so the table can be handed out
    // here.
    m_Replaced = CObvCoreUtility::SetMovieFileTable(&m_Movies);
    m_Movies.m_Slots = {{1, &m_Camera}, {2, &m_Microphone}};
  }
  // The destructor's body runs before the members are destroyed, so the core never keeps a pointer
  // to a dead m_Movies.
  ~DecoderFrames() override { CObvCoreUtility::SetMovieFileTable(m_Replaced); }
  IObvCoreFileTable* m_Replaced = nullptr;  // the core's own table, put back after

  const SObvCoreExtendedId m_CameraId{0, 0, nullptr, 1};
  CTestCamera m_Camera;
  CApiTestDevice m_Microphone{14};
  CTestFileTable m_Movies;
  CApiTraceCapture m_Trace;
  CObvCoreApiDecoderMovie m_Decoder;
};

// Having no frame is not an error: the call returns OBV_OK and reports it through found = -1. The
// outputs start with the opposite of what is expected (7, true, true), so the checks show that the
// call writes them.
TEST_F(DecoderFrames, ACameraWithoutFramesLeavesTheRecordAlone) {
  SOwnedInfo info;
  // Three bytes, codec 5 and rotation 90 stand for an earlier picture, which has to survive a call
  // that finds nothing new.
  info.Load({1, 2, 3}, 5, 90);
  SObvCoreFrameInfo frameInfo;
  int32_t found = 7;
  bool hasPosition = true;
  bool hasObjects = true;
  SObvCoreCameraPosition position;
  std::vector<SObvCorePolygon> objects;
  EXPECT_EQ(m_Decoder.GetCurrentFrame(m_CameraId, info, -1, nullptr, frameInfo, found, hasPosition, hasObjects,
                                      position, objects),
            OBV_OK);
  EXPECT_EQ(found, -1);
  EXPECT_FALSE(hasPosition);
  EXPECT_FALSE(hasObjects);
  EXPECT_EQ(frameInfo.FrameType, 8);
  EXPECT_EQ(info.CompressedLength, 3);
  EXPECT_EQ(info.Codec, 5);
  EXPECT_EQ(info.Rotation, 90);
}

// Stores one frame that carries a camera position and two detected objects, then follows each part
// to its own output: the picture to the info record, the position to its structure and the boxes
// to polygons.
TEST_F(DecoderFrames, TheFrameComesWithItsPositionAndObjectOutlines) {
  SCameraPosition stamp;
  stamp.Pan = 1200;
  stamp.Tilt = -300;
  stamp.HorizontalView = 450000;
  stamp.VerticalView = 337500;
  stamp.Moving = 1;
  CDeviceFrame frame = VideoFrame(1, kNoon, kPicture, 180, &stamp);
  // Tag 6 marks the object part and returns as the Kind of the polygons. The colour's top byte is
  // zero, so the top byte of a polygon's Value comes from the score alone.
  frame.Add(CTaggedDataArray(6, DetectionPart(0x00123456, {Box(120, 10, 20, 30, 40), Box(255, 1, 2, 3, 4)})));
  m_Camera.Frames().Store(frame, kNoon, true);

  SOwnedInfo info;
  // The old byte and codec 5 must give way to the stored picture and codec 1.
  info.Load({9}, 5);
  SObvCoreTime time;
  SObvCoreFrameInfo frameInfo;
  int32_t found = -1;
  bool hasPosition = false;
  bool hasObjects = false;
  SObvCoreCameraPosition position;
  std::vector<SObvCorePolygon> objects(1);  // appended to
  // The -1 says that no frame was fetched before; the first stored frame then comes back as index
  // 0.
  ASSERT_EQ(m_Decoder.GetCurrentFrame(m_CameraId, info, -1, &time, frameInfo, found, hasPosition, hasObjects,
                                      position, objects),
            OBV_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(info.Codec, 1);
  EXPECT_EQ(info.Rotation, 180);
  ASSERT_EQ(info.CompressedLength, static_cast<int32_t>(kPicture.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.CompressedData), kPicture.size()), kPicture);
  EXPECT_EQ(info.BitmapBits, nullptr) << "decoding is a call of its own";
  SObvCoreTime noon;
  CObvCoreUtility::TimeToApiTime(kNoon, noon);
  EXPECT_EQ(time.Seconds, noon.Seconds);
  EXPECT_EQ(frameInfo.FrameType, 1);
  EXPECT_EQ(frameInfo.Rotation, 180);
  EXPECT_EQ(frameInfo.DataLength, kPicture.size());

  ASSERT_TRUE(hasPosition);
  EXPECT_EQ(position.CenterPan, 1200);
  EXPECT_EQ(position.CenterTilt, -300);
  EXPECT_EQ(position.ViewHorizontal, 450000);
  EXPECT_EQ(position.Moving, 1);

  ASSERT_TRUE(hasObjects);
  // One polygon was there before the call and two boxes were added, so the outlines begin at index
  // 1.
  ASSERT_EQ(objects.size(), 3u);
  // Value joins a level made from the score with the 24-bit colour: score 120 gives level 3 and
  // 0x03123456, score 255 gives level 5 and 0x05123456. The corners run from left-top over
  // right-top and right-bottom to left-bottom, so the box 10, 20, 30, 40 begins at (10, 20) and
  // ends at (10, 40).
  struct SExpected {
    uint32_t Value;
    std::vector<std::pair<int32_t, int32_t>> Points;
  } expected[] = {
      {(3u << 24) | 0x123456, {{10, 20}, {30, 20}, {30, 40}, {10, 40}}},
      {(5u << 24) | 0x123456, {{1, 2}, {3, 2}, {3, 4}, {1, 4}}},
  };
  for (size_t i = 0; i < 2; ++i) {
    const SObvCorePolygon& polygon = objects[i + 1];
    EXPECT_EQ(polygon.Kind, 6);
    EXPECT_EQ(polygon.Value, expected[i].Value);
    // Pairs compare as a whole, so a single check covers the number, the order and the coordinates
    // of the corners.
    std::vector<std::pair<int32_t, int32_t>> points;
    for (const SObvCorePoint& point : polygon.Points) points.emplace_back(point.x, point.y);
    EXPECT_EQ(points, expected[i].Points);
  }
}

// A bad object part costs only the objects; the frame is still found. The first part has the right
// version byte but 12 characters, where the header from DetectionPart takes 13 bytes. The second
// is longer than the header but begins with version 2.
TEST_F(DecoderFrames, UnreadableObjectPartsGiveNoObjects) {
  for (const CDataArray& part : {CDataArray(std::string(12, '\x01').c_str()), CDataArray("\x02 version two....")}) {
    CTestCamera camera;
    // A fresh camera for each part keeps the expected index at 0, as no frame of the round before
    // is stored in it.
    m_Movies.m_Slots[1] = &camera;
    CDeviceFrame frame = VideoFrame(1, kNoon, kPicture);
    frame.Add(CTaggedDataArray(6, part));
    camera.Frames().Store(frame, kNoon, true);
    SOwnedInfo info;
    SObvCoreFrameInfo frameInfo;
    int32_t found = -1;
    bool hasPosition = true;
    bool hasObjects = true;
    SObvCoreCameraPosition position;
    std::vector<SObvCorePolygon> objects;
    ASSERT_EQ(m_Decoder.GetCurrentFrame(m_CameraId, info, -1, nullptr, frameInfo, found, hasPosition, hasObjects,
                                        position, objects),
              OBV_OK);
    EXPECT_EQ(found, 0);
    EXPECT_FALSE(hasPosition);
    EXPECT_FALSE(hasObjects);
    EXPECT_TRUE(objects.empty());
  }
  // The loop's cameras are destroyed by now, so the slot must stop pointing at the last of them.
  m_Movies.m_Slots[1] = &m_Camera;
}

// Slot 2 holds a device that is not a camera and gives 102; slot 3 is not in the table and gives
// 100. The two failures have their own texts, both ending in the formatted id.
TEST_F(DecoderFrames, OnlyCamerasHaveFrames) {
  struct SCase {
    SObvCoreExtendedId Id;
    int32_t Code;
    std::string Text;
  } cases[] = {
      {{0, 0, nullptr, 2}, 102, "Monitoring : Get Current Frame error(device category is not camera. "},
      {{0, 0, nullptr, 3}, 100, "Monitoring : Get Current Frame error(Access device error. "},
  };
  for (const SCase& c : cases) {
    SOwnedInfo info;
    SObvCoreFrameInfo frameInfo;
    int32_t found = 5;
    bool hasPosition = false;
    bool hasObjects = false;
    SObvCoreCameraPosition position;
    std::vector<SObvCorePolygon> objects;
    // Drops what was traced so far, because the comparison below expects exactly one report.
    m_Trace.Take();
    EXPECT_EQ(m_Decoder.GetCurrentFrame(c.Id, info, -1, nullptr, frameInfo, found, hasPosition, hasObjects, position,
                                        objects),
              c.Code);
    EXPECT_EQ(m_Trace.TakeTexts(), std::vector<std::string>{c.Text + CObvCoreApiTrace::FormatId(c.Id) + ")"});
  }
}

// The player's road: a turned camera's stored H.264 frames, fetched one after the other and
// decoded with the turn, give ffmpeg's own pictures turned by half.
TEST_F(DecoderFrames, StoredFramesFetchedAndDecodedEqualFfmpegsPictures) {
  mediatest::CTempFolder folder;
  // Without B-frames (-bf 0) the stream order is the display order, so stored frame i belongs to
  // reference picture i. Neither 174 nor 100 is a multiple of 16, so the pictures do not fill
  // whole H.264 macroblocks.
  ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i testsrc=size=174x100:rate=25 -frames:v 8 -g 4 -c:v libx264 -bf 0 "
                                "-pix_fmt yuv420p -f h264 " + folder / "s.h264"));
  const std::vector<mediatest::SFrame> frames = mediatest::SplitH264(mediatest::ReadFile(folder / "s.h264"));
  // Flipping both ways equals a turn by 180 degrees, the rotation the frames are stored with
  // below.
  const std::vector<Bytes> reference =
      decodertest::ReferenceBitmaps(folder / "s.h264", "hflip,vflip", folder / "s.raw", 174, 100);
  ASSERT_EQ(frames.size(), 8u);
  ASSERT_EQ(reference.size(), 8u);
  m_Camera.SetSequentialReading(true);
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string data(frames[i].Data.begin(), frames[i].Data.end());
    // The times are 40 ms apart, matching 25 frames a second. With -g 4 the stream has a later key
    // frame too; if that one were stored as a key frame, the first fetch would start there and not
    // at index 0.
    m_Camera.Frames().Store(VideoFrame(static_cast<uint8_t>(frames[i].Codec), Ms(kNoon, 40 * i), data, 180),
                            Ms(kNoon, 40 * i), i == 0);  // a reader starts at the newest key frame
  }
  int32_t last = -1;
  SOwnedInfo info;
  // Passing the last index back in moves the reader on by one frame. The order matters for
  // decoding as well, since predicted frames need the pictures decoded before them by the same
  // decoder.
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    SObvCoreFrameInfo frameInfo;
    int32_t found = -1;
    bool hasPosition = false;
    bool hasObjects = false;
    SObvCoreCameraPosition position;
    std::vector<SObvCorePolygon> objects;
    ASSERT_EQ(m_Decoder.GetCurrentFrame(m_CameraId, info, last, nullptr, frameInfo, found, hasPosition, hasObjects,
                                        position, objects),
              OBV_OK);
    ASSERT_EQ(found, static_cast<int32_t>(i));
    last = found;
    ASSERT_EQ(m_Decoder.DecodeMaskedImage(info, {}, nullptr, true), OBV_OK);
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two whole bitmaps.
    EXPECT_TRUE(info.Bits() == reference[i]);
  }
}

// The remote PC manager's messenger, recording what it was asked to send.
class CRecordingMessenger : public IObvCoreRemotePcManager {
 public:
  // Registers itself for as long as it lives, so requests made in that time end in
  // SendMessengerCommand below.
  CRecordingMessenger() { SetObvCoreRemotePcManager(this); }
  ~CRecordingMessenger() { SetObvCoreRemotePcManager(nullptr); }

  int32_t SendMessengerCommand(const char* serverName, const char* path, const CDataArray&, bool notify,
                               int32_t successNotifyId, int32_t failureNotifyId,
                               CMultiArray<CTaggedDataArray>*) override {
    // The flag is printed as 1 or 0, so a line reads: server, path, flag, success id, failure id.
    Sent.push_back(std::string(serverName) + " " + path + " " + std::to_string(notify) + " " +
                   std::to_string(successNotifyId) + " " + std::to_string(failureNotifyId));
    return Request;
  }

  std::vector<std::string> Sent;
  // The job number handed back for a send. The decoder binds its context to it, and -1 makes the
  // send count as failed.
  int32_t Request = 77;
};

// The outputs start at -1 and true, values that the checked results differ from, so an output left
// unwritten shows up.
struct SOneshotOut {
  int32_t Width = -1, Height = -1, Index = -1;
  SObvCoreTime Time;
  bool HasPosition = true, HasObjects = true, HasDynamicMasks = true;
  SObvCoreCameraPosition Position;
  std::vector<SObvCorePolygon> Objects, DynamicMasks;
  bool Flag1 = true, Flag2 = true;
  int32_t Value = -1;

  int32_t Get(CObvCoreApiDecoderMovie& decoder, const SObvCoreExtendedId& id, SObvCoreDecompressInfo& info) {
    return decoder.GetOneshotImage(id, info, Width, Height, Index, Time, HasPosition, HasObjects, HasDynamicMasks,
                                   Position, Objects, Flag1, Flag2, Value, DynamicMasks);
  }
};

// A request opens a context, the reply fills it under the job's number, and the collection takes
// it away. Collecting with no context open is an error, while collecting before the reply gives an
// empty picture.
TEST_F(DecoderFrames, OneshotPicturesArriveBetweenRequestAndCollection) {
  const SObvCoreExtendedId remote(0, 7, "server");
  SOwnedInfo info;
  SOneshotOut out;
  m_Trace.Take();
  EXPECT_EQ(out.Get(m_Decoder, remote, info), OBV_ERR_DECODER_FATAL);
  std::vector<std::string> lines = m_Trace.TakeTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Monitoring : get oneshot image error(illegal timing)"),
            lines.end());

  CRecordingMessenger messenger;
  // m_CameraId has no server name, so the call is refused before anything is sent.
  EXPECT_EQ(m_Decoder.GetRemoteOneshotImage(m_CameraId, false, "u", "p"), OBV_ERR_APP_PARAM_ERROR);
  EXPECT_TRUE(messenger.Sent.empty());
  // Names and passwords cannot add to the query.
  ASSERT_EQ(m_Decoder.GetRemoteOneshotImage(remote, false, "a&b", "p=q x"), OBV_OK);
  // The id's 7 and "server" become the query's id and the addressed server. The characters & = and
  // space are escaped as %26, %3D and %20.
  EXPECT_EQ(messenger.Sent,
            std::vector<std::string>{"server /camera/image?id=7&motion=0&username=a%26b&password=p%3Dq%20x 1 4122 4123"});

  // The contexts live in this shared decoder and not in m_Decoder, which is why the test can fill
  // them from outside.
  CObvCoreDecoderMovie& oneshot = CObvCoreDecoderMovie::GetOneshotDecoder();
  {
    // Not arrived yet: the empty slot.
    SOwnedInfo early;
    SOneshotOut before;
    EXPECT_EQ(before.Get(m_Decoder, remote, early), OBV_OK);
    EXPECT_EQ(early.Codec, 8);
    EXPECT_EQ(early.CompressedData, nullptr);
    EXPECT_EQ(before.Width, 0);
    EXPECT_FALSE(before.HasPosition);
  }
  ASSERT_EQ(m_Decoder.GetRemoteOneshotImage(remote, false, "u", "p"), OBV_OK);
  {
    // The reply handler's part.
    CSimpleLockGuard guard(oneshot.GetLock());
    // 77 is the messenger's job number, and the binding leads from it to the context.
    const int32_t context = oneshot.FindSourceBinding(77);
    ASSERT_NE(context, -1);
    oneshot.RemoveSourceBinding(context, 77);
    // The picture and the values around it are kept apart, under the same context number.
    SDecodedFrame* frame = oneshot.FindDecodeContext(context);
    SObvCoreOneshotReply* reply = oneshot.FindMaskSlot(context);
    ASSERT_TRUE(frame && reply);
    frame->codec = 1;
    frame->compressed = CDataArray(kPicture.data(), static_cast<int32_t>(kPicture.size()));
    reply->ImageWidth = 704;
    reply->ImageHeight = 480;
    reply->IndexNumber = 12;
    reply->HasPosition = true;
    reply->CameraPosition.CenterPan = 5;
    reply->DynamicMaskValue = 3;
    reply->DynamicMasks.resize(2);
  }
  ASSERT_EQ(out.Get(m_Decoder, remote, info), OBV_OK);
  EXPECT_EQ(info.Codec, 1);
  EXPECT_EQ(info.CompressedLength, static_cast<int32_t>(kPicture.size()));
  EXPECT_EQ(out.Width, 704);
  EXPECT_EQ(out.Height, 480);
  EXPECT_EQ(out.Index, 12);
  EXPECT_TRUE(out.HasPosition);
  EXPECT_EQ(out.Position.CenterPan, 5);
  EXPECT_EQ(out.Value, 3);
  EXPECT_EQ(out.DynamicMasks.size(), 2u);
  // Collected: the context is gone until the next request.
  EXPECT_EQ(out.Get(m_Decoder, remote, info), OBV_ERR_DECODER_FATAL);

  messenger.Request = -1;
  m_Trace.Take();
  EXPECT_EQ(m_Decoder.GetRemoteOneshotImage(remote, false, "u", "p"), OBV_ERR_DECODER_FATAL);
  lines = m_Trace.TakeTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Monitoring : get remote oneshot image error(cannot send message " +
                          CObvCoreApiTrace::FormatId(remote) + ")"),
            lines.end());
}

}  // namespace
