/*
 * Checks which stored frame a camera hands to a reader, what comes with it, and how large the
 * frame store is allowed to grow. Tests put frames straight into the camera's store and then call
 * GetCurrentFrame with the index the reader saw last, which together with the reading mode decides
 * the answer. The store numbers its frames in sequence, and the pictures carry that number as
 * text, so a mix-up shows in the content. A second group drives AdjustFrameBufferSize with a
 * schedule and chosen times instead of the clock. The last test reads from several threads while
 * one thread stores.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/media/DecodedFrame.h"
#include "core/runtime/TextTable.h"

namespace {

// A frame to be stored: the index it has to get and its codec type. The indices in a list must be
// consecutive, because the store assigns them itself.
struct SStored {
  int32_t Index;
  uint8_t Type;
};

// Stores frames with exactly these indices, 40 ms apart; each picture names its index.
void StoreFrames(CTestCamera& camera, const std::vector<SStored>& frames) {
  // The store cannot be told an index, so filler frames use up the numbers before the first wanted
  // one. For a first index of 10 these are frames 0 to 9; for an empty list no filler is stored.
  const int32_t first = frames.empty() ? 0 : frames.front().Index;
  while (camera.Frames().GetNewestIndex() + 1 < first) camera.Frames().Store(VideoFrame(kCodecJpeg, kNoon, "x"));
  // Removes the fillers but does not restart the numbering, so the next stored frame gets the
  // wanted index.
  camera.Frames().Clear();
  for (const SStored& frame : frames) {
    const CDateTime time = Ms(kNoon, 40 * frame.Index);
    // Every type but the two predicted ones counts as a key frame, that is, as one a decoder can
    // start from.
    const bool key = frame.Type != kCodecMpeg4Predicted && frame.Type != kCodecH264Predicted;
    camera.Frames().Store(VideoFrame(frame.Type, time, "picture " + std::to_string(frame.Index), 90), time, key);
  }
}

// One read: the reading mode, the store's content, the index the reader had last (-1 for none) and
// the index it must get (-1 for no frame).
struct SReadCase {
  const char* Name;
  bool Sequential;
  std::vector<SStored> Frames;
  int32_t LastIndex;
  int32_t Expected;
};

TEST(CameraFrames, ReadersGetTheNewestOrTheNextFrame) {
  constexpr uint8_t I = kCodecH264Idr;
  constexpr uint8_t P = kCodecH264Predicted;
  const std::vector<SStored> mixed = {{10, I}, {11, P}, {12, P}, {13, I}, {14, P}};
  // A live reader gets the newest frame whatever it saw before. A sequential reader must be able
  // to decode what it gets: after 10 it jumps to key frame 13 and skips 11 and 12, after 13 it
  // takes 14, and after 14 it gets 14 again. If its last index is not in the store, as with 5 or
  // 40, it restarts at key frame 13. With P-frames alone it has no place to start and gets -1.
  const SReadCase cases[] = {
      {"live: the newest", false, {{10, I}, {11, I}, {12, I}}, 10, 12},
      {"live: the newest, P-frame or not", false, mixed, 13, 14},
      {"live: a reader without a last frame", false, mixed, -1, 14},
      {"sequential: a key frame since the last", true, mixed, 10, 13},
      {"sequential: the next one", true, mixed, 13, 14},
      {"sequential: nothing new", true, mixed, 14, 14},
      {"sequential: without a last frame, the newest key frame", true, mixed, -1, 13},
      {"sequential: a frame no longer held", true, mixed, 5, 13},
      {"sequential: a frame not stored yet", true, mixed, 40, 13},
      {"sequential: only P-frames after an old index", true, {{11, P}, {12, P}}, 5, -1},
      {"live: nothing stored", false, {}, -1, -1},
  };
  for (const SReadCase& c : cases) {
    CTestCamera camera;
    camera.SetSequentialReading(c.Sequential);
    StoreFrames(camera, c.Frames);
    SDecodedFrame frame;
    // Leftover bytes from an earlier read must be cleared when there is no frame to return.
    frame.compressed = CDataArray("stale");
    EXPECT_EQ(camera.GetCurrentFrame(frame, c.LastIndex, nullptr, nullptr, nullptr), c.Expected) << c.Name;
    if (c.Expected == -1) {
      EXPECT_EQ(frame.codec, kCodecNone) << c.Name;
      EXPECT_TRUE(frame.compressed.IsEmpty()) << c.Name;
      continue;
    }
    // The picture, its type and the rotation come with the frame even without the outputs.
    EXPECT_EQ(frame.compressed.ToString(), "picture " + std::to_string(c.Expected)) << c.Name;
    EXPECT_EQ(frame.rotation, 90) << c.Name;
    // Finds the codec type that was stored under the expected index.
    for (const SStored& stored : c.Frames) {
      if (stored.Index == c.Expected) {
        EXPECT_EQ(frame.codec, stored.Type) << c.Name;
      }
    }
    // The index reported without reading must agree with what a reader without a last frame gets.
    // For the sequential mixed store this is key frame 13, not the newest frame 14.
    EXPECT_EQ(camera.GetCurrentFrameIndex(), camera.GetCurrentFrame(frame, -1, nullptr, nullptr, nullptr)) << c.Name;
  }
}

TEST(CameraFrames, OutputsShareTheStoredBytes) {
  CTestCamera camera;
  const SCameraPosition position{-1200000, 300000, 450000, 337500, 1};
  const CDeviceFrame stored = VideoFrame(kCodecJpeg, Ms(kNoon, 7), std::string(5000, 'j'), 180, &position);
  // The store time differs from the time inside the image information by 7 ms, so the test can
  // tell which of them is returned.
  camera.Frames().Store(stored, kNoon, true);
  SDecodedFrame frame;
  CDateTime time;
  SImageInfo info;
  CDeviceFrame parts;
  EXPECT_EQ(camera.GetCurrentFrame(frame, -1, &time, &info, &parts), 0);
  EXPECT_EQ(time, Ms(kNoon, 7)) << "the time of the image information, not of the store";
  EXPECT_EQ(info.Width, 704);
  EXPECT_EQ(info.DataLength, 5000U);
  EXPECT_EQ(info.Rotation, 180);
  // The parts are the image information, the picture and the camera position, in this order.
  ASSERT_EQ(parts.GetSize(), 3);
  EXPECT_EQ(parts[2].GetTag(), eFramePartCameraPosition);
  // Both sides are pointers, so the comparison is of addresses: the decoded frame and the stored
  // frame must refer to the same buffer.
  EXPECT_EQ(frame.compressed.GetData(), stored[1].GetData()) << "no picture byte was copied";
  EXPECT_EQ(parts[1].GetData(), stored[1].GetData());
}

TEST(CameraFrames, APartlessFrameIsHandedOutAsNoPicture) {
  CTestCamera camera;
  CDeviceFrame broken;
  // The frame has a 20-byte image information part but no picture part.
  broken.Add(CTaggedDataArray(eFramePartImageInfo, CDataArray(20, 0, 0)));
  camera.Frames().Store(broken, kNoon, true);
  SDecodedFrame frame;
  CDateTime time;
  // The index is still returned, so a reader moves past the broken frame. Callers have to look at
  // the codec, since an index of 0 or more does not promise a picture.
  EXPECT_EQ(camera.GetCurrentFrame(frame, -1, &time, nullptr, nullptr), 0);
  EXPECT_EQ(frame.codec, kCodecNone);
  EXPECT_TRUE(frame.compressed.IsEmpty());
  EXPECT_TRUE(time.IsZero());
}

TEST(CameraFrames, DebugLinesOnlyForNewFrames) {
  CTestCamera camera(false);
  CWaitingLogCollector log(&camera);
  camera.Frames().Store(VideoFrame(kCodecH264Idr, kNoon, "a"), kNoon, true);
  SDecodedFrame frame;
  ASSERT_EQ(camera.GetCurrentFrame(frame, -1, nullptr, nullptr, nullptr), 0);
  // The reader already has frame 0 and gets it again; this repeated read must not add a line.
  ASSERT_EQ(camera.GetCurrentFrame(frame, 0, nullptr, nullptr, nullptr), 0);
  camera.Frames().Store(VideoFrame(kCodecMpeg4Predicted, Ms(kNoon, 40), "b"), Ms(kNoon, 40), false);
  ASSERT_EQ(camera.GetCurrentFrame(frame, 0, nullptr, nullptr, nullptr), 1);
  std::vector<std::string> lines;
  for (const std::string& line : log.Lines()) {
    // Cuts off the timestamp and what follows it, which leaves the frame type and the index to
    // compare.
    if (line.find("GetCurrentFrame") != std::string::npos) lines.push_back(line.substr(0, line.find(", timestamp")));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Debug|GetCurrentFrame: Returned H.264 IDR-frame with index 0",
                                             "Debug|GetCurrentFrame: Returned MPEG4 P-frame with index 1"}));
}

TEST(CameraFrames, PositionOfTheNewestFrame) {
  CTestCamera camera;
  // Filled with other values first, so that the checks below prove that each field was written.
  SCameraPosition position{1, 2, 3, 4, 1};
  EXPECT_FALSE(camera.GetCurrentCameraPosition(position));
  const SCameraPosition stored{-90000, 45000, 600000, 337500, 1};
  camera.Frames().Store(VideoFrame(kCodecJpeg, kNoon, "a", 0, &stored), kNoon, true);
  ASSERT_TRUE(camera.GetCurrentCameraPosition(position));
  EXPECT_EQ(position.Pan, -90000);
  EXPECT_EQ(position.Tilt, 45000);
  EXPECT_EQ(position.HorizontalView, 600000);
  EXPECT_EQ(position.VerticalView, 337500);
  EXPECT_EQ(position.Moving, 1);

  // A frame without a position, or with one too short to hold it, leaves the record alone.
  SCameraPosition untouched{7, 7, 7, 7, 0};
  camera.Frames().Store(VideoFrame(kCodecJpeg, Ms(kNoon, 40), "b"), Ms(kNoon, 40), true);
  EXPECT_FALSE(camera.GetCurrentCameraPosition(untouched));
  CDeviceFrame shortPosition = VideoFrame(kCodecJpeg, Ms(kNoon, 80), "c");
  // Sixteen bytes are too few for a position. The read must be refused as a whole and not fill in
  // the first fields.
  shortPosition.Add(CTaggedDataArray(eFramePartCameraPosition, CDataArray(16, 1, 0)));
  camera.Frames().Store(shortPosition, Ms(kNoon, 80), true);
  EXPECT_FALSE(camera.GetCurrentCameraPosition(untouched));
  EXPECT_EQ(untouched.Pan, 7);

  // After clearing, the camera reports no current frame, although frames 0 to 2 had been stored.
  camera.ClearFrameBuffer();
  EXPECT_EQ(camera.GetCurrentFrameIndex(), -1);
}

// A self-describing camera with one alarm item pre-recording large pictures.
struct SBufferCase {
  const char* Name;
  // The value of the resolution entry whose text is 1280x960. The width is taken from this value
  // and not from the text: with 1279 the text stays the same, yet the store is not enlarged.
  int32_t EntryValue;
  int32_t PreRecordingSeconds;
  bool AllowRaise;
  bool Raised;
};

// Builds the camera into owner and returns a plain pointer to it, which is valid as long as owner
// keeps that camera.
CTestCamera* MakeGenericCamera(std::unique_ptr<CTestCamera>& owner, int32_t entryValue, int32_t preRecording) {
  owner = std::make_unique<CTestCamera>();
  CTestCamera& camera = *owner;
  camera.SetType(eDeviceTypeGenericCamera);
  // The schedule names its resolution by text, so the entry needs a text to be found by. The table
  // is shared by the whole process, so the entry remains after the test.
  CTextTable::GetInstance()->AddText(91001, "1280x960");
  // A smaller first entry makes sure that the entry is looked up and not simply taken from the
  // front of the list.
  camera.DefaultResolution().AddItem(640, 91002);
  camera.DefaultResolution().AddItem(entryValue, 91001);
  CCameraSchedule schedule;
  CCameraSchedule::CScheduleItem item;
  item.Type = CCameraSchedule::CScheduleItem::eTypeDateTime;
  item.StartDateTime = kNoon;
  // The tests rely on the item being active one second after noon and over two hours after noon.
  item.Duration = CTimeInterval(0, 0, 1, 0, 0, 0);
  item.AlarmRecording = true;
  item.PreRecordingEnable = true;
  item.PreRecordingDuration = preRecording;
  item.Resolution = "1280x960";
  schedule.Items = {item};
  camera.SetSchedule(schedule);
  return &camera;
}

TEST(CameraFrames, LargeAlarmPicturesGetALargerStore) {
  constexpr int32_t kSmall = CCamera::kFrameBufferBytes;
  constexpr int32_t kLarge = CCamera::kLargeFrameBufferBytes;
  const CDateTime during = Ms(kNoon, 1000);
  const CDateTime after = Ms(kNoon, 2 * 3600 * 1000);
  // The first case meets every condition, and each of the others breaks one of them: the width,
  // the pre-recording time or the permission.
  const SBufferCase cases[] = {
      {"1280 wide, 5 s", 1280, 5, true, true},
      {"1279 wide", 1279, 5, true, false},
      {"2 s of pre-recording", 1280, 2, true, false},
      {"raising not allowed", 1280, 5, false, false},
  };
  for (const SBufferCase& c : cases) {
    std::unique_ptr<CTestCamera> owner;
    CTestCamera& camera = *MakeGenericCamera(owner, c.EntryValue, c.PreRecordingSeconds);
    int32_t raised = 0;
    camera.AdjustFrameBufferSize(during, c.AllowRaise, &raised);
    EXPECT_EQ(camera.Frames().GetMaxBytes(), c.Raised ? kLarge : kSmall) << c.Name;
    EXPECT_EQ(raised, c.Raised ? 1 : 0) << c.Name;
    // A repeated call within the same item must change nothing; in particular, raised stays at 1
    // and is not increased again.
    camera.AdjustFrameBufferSize(during, c.AllowRaise, &raised);
    EXPECT_EQ(raised, c.Raised ? 1 : 0) << c.Name << ", again";
    // Once the item has ended, the store returns to the small size and the raise is taken back
    // from the count.
    camera.AdjustFrameBufferSize(after, c.AllowRaise, &raised);
    EXPECT_EQ(camera.Frames().GetMaxBytes(), kSmall) << c.Name << ", afterwards";
    EXPECT_EQ(raised, 0) << c.Name << ", afterwards";
  }

  // Other cameras are left alone.
  std::unique_ptr<CTestCamera> owner;
  CTestCamera& fixed = *MakeGenericCamera(owner, 1280, 5);
  // Schedule and resolution remain those of the raised case, so the type alone keeps the store
  // small.
  fixed.SetType(15);
  int32_t raised = 0;
  fixed.AdjustFrameBufferSize(during, true, &raised);
  EXPECT_EQ(fixed.Frames().GetMaxBytes(), kSmall);
}

TEST(CameraFrames, TheStoreIsCheckedAsOftenAsTheSchedule) {
  std::unique_ptr<CTestCamera> owner;
  CTestCamera& camera = *MakeGenericCamera(owner, 1280, 5);
  const CDateTime during = Ms(kNoon, 1000);
  // At the first call 400 ms have passed since the last check, which is too soon. The second call
  // comes at 400 + 600 = 1000 ms and is let through, so the skipped call must not have moved the
  // time of the last check.
  camera.SetLastScheduleCheck(Ms(during, -400));
  camera.AdjustFrameBufferSize(during, true, nullptr);
  EXPECT_EQ(camera.Frames().GetMaxBytes(), CCamera::kFrameBufferBytes) << "the schedule was checked 400 ms ago";
  camera.AdjustFrameBufferSize(Ms(during, 600), true, nullptr);
  EXPECT_EQ(camera.Frames().GetMaxBytes(), CCamera::kLargeFrameBufferBytes) << "a second later";

  // Back to the small size, with the last check at the very time of the next call. Without the
  // force, that call would be skipped.
  camera.Frames().SetMaxBytes(CCamera::kFrameBufferBytes);
  camera.SetLastScheduleCheck(during);
  camera.ForceScheduleCheck();
  camera.AdjustFrameBufferSize(during, true, nullptr);
  EXPECT_EQ(camera.Frames().GetMaxBytes(), CCamera::kLargeFrameBufferBytes) << "forced";

  // A fresh camera, so that the forced check above cannot influence the result of the reset.
  std::unique_ptr<CTestCamera> otherOwner;
  CTestCamera& other = *MakeGenericCamera(otherOwner, 1280, 5);
  other.SetLastScheduleCheck(during);
  other.ResetScheduleCheck();
  other.AdjustFrameBufferSize(during, true, nullptr);
  EXPECT_EQ(other.Frames().GetMaxBytes(), CCamera::kLargeFrameBufferBytes) << "reset";
}

// One writer stores 30 frames a second (a key frame every fifth) into a live and a sequential
// camera while two readers follow each. A reader never goes back, and a sequential reader
// moves on to its next frame or to a key frame.
TEST(CameraFrames, ReadersFollowAWriterAtThirtyFramesASecond) {
  CTestCamera live;
  CTestCamera sequential;
  sequential.SetSequentialReading(true);
  constexpr int32_t kFrames = 45;
  std::atomic<bool> done{false};
  // Readers count their failures here instead of using test macros in their threads; the total is
  // examined after they have ended.
  std::atomic<int32_t> failures{0};

  auto reader = [&](CTestCamera& camera, bool inOrder) {
    int32_t last = -1;
    int32_t seen = 0;
    // Continues until the writer is done, but at least until one frame was seen, so a thread that
    // starts late still checks something.
    while (!done.load() || seen == 0) {
      SDecodedFrame frame;
      CDateTime time;
      const int32_t index = camera.GetCurrentFrame(frame, last, &time, nullptr, nullptr);
      if (index == -1) {
        std::this_thread::yield();
        continue;
      }
      const bool picture = frame.compressed.ToString() == "picture " + std::to_string(index);
      const bool key = frame.codec == kCodecH264Idr;
      // With last at 7, for example, a sequential reader may get 7 again, 8, or a later key frame
      // such as 10. A jump to 9 would be a P-frame without its predecessor.
      const bool step = !inOrder || index == last || index == last + 1 || key;
      // Content and time are both derived from the index, so a frame put together from two
      // different stores would be noticed.
      if (index < last || !picture || !step || time != Ms(kNoon, 33 * index)) ++failures;
      if (index != last) ++seen;
      last = index;
    }
  };
  std::vector<std::thread> readers;
  // std::thread copies its arguments, so std::ref is needed to hand over the camera itself.
  readers.emplace_back(reader, std::ref(live), false);
  readers.emplace_back(reader, std::ref(live), false);
  readers.emplace_back(reader, std::ref(sequential), true);
  readers.emplace_back(reader, std::ref(sequential), true);

  auto next = std::chrono::steady_clock::now();
  for (int32_t index = 0; index < kFrames; ++index) {
    const CDateTime time = Ms(kNoon, 33 * index);
    // Key frames are 0, 5, 10 and so on up to 40.
    const uint8_t type = index % 5 == 0 ? kCodecH264Idr : kCodecH264Predicted;
    const CDeviceFrame frame = VideoFrame(type, time, "picture " + std::to_string(index));
    live.Frames().Store(frame, time, type == kCodecH264Idr);
    sequential.Frames().Store(frame, time, type == kCodecH264Idr);
    // The next deadline is counted from the previous one and not from the current time, so delays
    // do not add up. The 45 frames take about 1.5 seconds.
    next += std::chrono::milliseconds(33);
    std::this_thread::sleep_until(next);  // the writer's pace, not a wait for the readers
  }
  // Set after the last store. The threads must be joined before the failures are read and before
  // the cameras they refer to go out of scope.
  done = true;
  for (std::thread& thread : readers) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
