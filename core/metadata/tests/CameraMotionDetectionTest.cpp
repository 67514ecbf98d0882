/*
 * Checks how a camera feeds a motion detector and what it does with the answers. Most tests push
 * frames through ProcessImage of a CMotionCamera whose detector is scripted: the test puts answers
 * into an SEngineScript, and the detector plays them back and notes there which pictures and
 * settings reached it. Results are then read from the frame through ResultOf, from the pin calls
 * CMotionIoManager recorded, and from the script. A setting has to be both listed in the camera
 * and started, or frames get no result. One test runs the analytics detector on drawn scenes,
 * another checks the byte and text forms of a result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/MotionDetectionEngine.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/media/DecodedFrame.h"
#include "core/metadata/MotionDetectionProcessor.h"
#include "core/metadata/tests/MotionScene.h"
#include "core/runtime/tests/DeadlockWatchdog.h"
#include "platform/jpeg/Jpeg.h"

namespace {

SDetectedObject Box(int32_t id, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  SDetectedObject box;
  box.id = id;
  box.age = 3;
  box.colorChange = 40;
  box.x0 = x0;
  box.y0 = y0;
  box.x1 = x1;
  box.y1 = y1;
  return box;
}

// What the scripted detector was asked and what it answers next; the test keeps it while
// the camera owns the detector.
struct SEngineScript {
  bool Running = false;
  int32_t CurrentId = 0;
  std::vector<int32_t> Starts;
  int32_t Configures = 0;
  int32_t AreaMode = -1;
  SMotionDetectionParameters Parameters;
  std::deque<std::vector<SDetectedObject>> Answers;  // empty: no objects
  bool Fails = false;
  // One entry for each frame handed to the detector, failed ones included, so the size of the list
  // is the number of frames analysed.
  std::vector<int32_t> FrameWidths;
  std::vector<float> Scales;
};

// Stands in for the detector and keeps no state of its own. The camera takes the engine by
// unique_ptr, so the shared script is what the test still holds to steer and question it.
class CScriptedEngine : public IMotionDetectionEngine {
 public:
  explicit CScriptedEngine(std::shared_ptr<SEngineScript> script) : m_Script(std::move(script)) {}
  bool Start(int32_t id) override {
    m_Script->Running = true;
    m_Script->CurrentId = id;
    m_Script->Starts.push_back(id);
    return true;
  }
  bool Stop() override {
    m_Script->Running = false;
    return true;
  }
  bool IsRunning() override { return m_Script->Running; }
  int32_t GetCurrentId() override { return m_Script->CurrentId; }
  bool SetAreas(const CPolygonList&, int32_t mode) override {
    m_Script->AreaMode = mode;
    return true;
  }
  bool SetParameters(const SMotionDetectionParameters& parameters) override {
    m_Script->Parameters = parameters;
    return true;
  }
  bool Configure() override {
    ++m_Script->Configures;
    return true;
  }
  bool ProcessFrame(const SDecodedFrame& frame, std::vector<SDetectedObject>& boxes, float scale) override {
    // Noted before the failure check, so that a failing detector still shows that the picture
    // reached it.
    m_Script->FrameWidths.push_back(frame.header.biWidth);
    m_Script->Scales.push_back(scale);
    if (m_Script->Fails) return false;
    boxes.clear();
    // One answer is used up per successful call. Once the queue is empty the boxes stay cleared:
    // with two answers queued, the third frame gets none.
    if (!m_Script->Answers.empty()) {
      boxes = m_Script->Answers.front();
      m_Script->Answers.pop_front();
    }
    return true;
  }

 private:
  std::shared_ptr<SEngineScript> m_Script;
};

class CMotionCamera : public CTestCamera {
 public:
  CMotionCamera() : Script(std::make_shared<SEngineScript>()) {
    SetMotionDetectionEngine(std::make_unique<CScriptedEngine>(Script));
  }
  CDateTime GetMotionDetectionTime() override { return Now; }
  void SetPresets(const char* name) override { Presets.push_back(name); }
  void RegisterNoDetectionWhileMoving(bool on) {
    m_NoMotionDetectDuringPtzMovement.InitValue(on);
    AddProperty(&m_NoMotionDetectDuringPtzMovement, true, true, true, true);
  }
  int32_t Readers() { return GetReaderCount(); }
  bool GetMaskWithoutPosition() override { return MaskWithoutPosition; }

  std::shared_ptr<SEngineScript> Script;
  bool MaskWithoutPosition = false;
  // Stands still at noon unless a test moves it; the sparse mode test advances it together with
  // the frame times.
  CDateTime Now = kNoon;
  std::vector<std::string> Presets;
};

// The I/O manager's motion-detection box as the camera drives it.
class CMotionIoManager : public CFakeCameraIoManager {
 public:
  void UpdateCameraMotionPin(const SObvCoreDeviceId& camera, const char* name, bool wanted) override {
    Updates.push_back(std::string(wanted ? "+" : "-") + name);
  }
  void SetCameraMotionPin(int32_t cameraId, bool on) override { PinStates.push_back(on); }
  std::vector<std::string> Updates;
  std::vector<bool> PinStates;
};

// A grey JPEG picture of the size.
std::string JpegPicture(int width, int height) {
  // Rows are padded to a multiple of four bytes: 32 pixels need 96 bytes and stay at 96, 5 pixels
  // need 15 and get 16.
  const int stride = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 128);
  jpeg::CEncoder encoder;
  std::vector<uint8_t> out(jpeg::CEncoder::MaxEncodedSize(width, height));
  size_t size = 0;
  EXPECT_TRUE(encoder.Encode(bits.data(), width, height, stride, 80, out.data(), out.size(), size));
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

SMotionDetectionInfo Setting(int32_t id, const char* name) {
  SMotionDetectionInfo info;
  info.ID = id;
  info.Name = name;
  info.DisplayColor = 0x0000FF;
  return info;
}

// The boxes and colour of a frame's detection result part; false without one.
bool ResultOf(const CDeviceFrame& frame, std::vector<SDetectedObject>& boxes, int32_t& color) {
  CTaggedDataArray part;
  return frame.FindTag(eFramePartDetectionBoxes, part) && ReadDetectionResultPart(part, boxes, color);
}

class CameraMotionDetection : public ::testing::Test {
 protected:
  void Start(SMotionDetectionInfo info) {
    // The list is replaced by this one setting first. With the detector running but its setting
    // not listed, frames would pass without a result.
    camera.ApplyMotionDetectionInfo({info});
    camera.StartMotionDetectionProcessor(info);
  }

  // Declared before the camera, so it is built first and destroyed last; the camera does not
  // outlive the manager that takes its pin calls.
  CMotionIoManager manager;
  CMotionCamera camera;
  const std::string picture = JpegPicture(32, 24);
};

// Follows one detector from start to stop. The two queued answers hold one and two boxes and the
// third frame finds the queue empty, so with a minimum of two objects the pin goes off, on, off.
TEST_F(CameraMotionDetection, FramesCarryTheBoxesAndRaiseThePin) {
  SMotionDetectionInfo info = Setting(4, "Door");
  info.MinimumObjectsForAlarm = 2;
  Start(info);
  EXPECT_EQ(camera.Readers(), 1) << "the detector keeps the camera open";
  camera.Script->Answers = {{Box(1, 2, 3, 10, 12)}, {Box(1, 2, 3, 10, 12), Box(2, 20, 1, 30, 9)}};

  std::vector<std::vector<SDetectedObject>> seen;
  for (int32_t i = 0; i < 3; ++i) {
    CDeviceFrame frame = VideoFrame(kCodecJpeg, Ms(kNoon, i * 100), picture);
    ASSERT_TRUE(camera.ProcessImage(frame));
    std::vector<SDetectedObject> boxes;
    int32_t color = 0;
    ASSERT_TRUE(ResultOf(frame, boxes, color)) << i;
    EXPECT_EQ(color, 0x0000FF);
    seen.push_back(boxes);
  }
  EXPECT_EQ(seen[0].size(), 1u);
  EXPECT_EQ(seen[1].size(), 2u);
  EXPECT_EQ(seen[1][1].x1, 30);
  EXPECT_TRUE(seen[2].empty());
  EXPECT_EQ(camera.Script->FrameWidths, (std::vector<int32_t>{32, 32, 32})) << "decoded pictures";
  EXPECT_EQ(manager.PinStates, (std::vector<bool>{false, true, false})) << "alarm from two objects on";

  camera.StopMotionDetectionProcessor();
  EXPECT_EQ(manager.PinStates.back(), false);
  EXPECT_EQ(camera.Readers(), 0);
  CDeviceFrame after = VideoFrame(kCodecJpeg, kNoon, picture);
  EXPECT_TRUE(camera.ProcessImage(after));
  // VideoFrame makes a frame of two parts; a detection result would be the third.
  EXPECT_EQ(after.GetSize(), 2) << "a stopped detector leaves frames as they are";
}

TEST_F(CameraMotionDetection, FramesPassOrFailAsTheyMust) {
  SMotionDetectionInfo info = Setting(4, "Door");
  info.MinimumObjectsForAlarm = 0;
  camera.Script->Answers = {{Box(1, 0, 0, 5, 5), Box(2, 6, 6, 9, 9), Box(3, 1, 1, 2, 2)}};
  Start(info);

  // It has image information but no picture. Neither this frame nor the undecodable one reaches
  // the detector: the one scripted answer is still there for the good frame below, which gets its
  // three boxes.
  CDeviceFrame shortFrame;
  shortFrame.Add(CTaggedDataArray(eFramePartImageInfo, SImageInfo().ToDataArray()));
  EXPECT_FALSE(camera.ProcessImage(shortFrame));
  CDeviceFrame broken = VideoFrame(kCodecJpeg, kNoon, "not a picture");
  EXPECT_FALSE(camera.ProcessImage(broken)) << "the driver drops what cannot be decoded";

  CDeviceFrame frame = VideoFrame(kCodecJpeg, kNoon, picture);
  EXPECT_TRUE(camera.ProcessImage(frame));
  std::vector<SDetectedObject> boxes;
  int32_t color = 0;
  ASSERT_TRUE(ResultOf(frame, boxes, color));
  EXPECT_EQ(boxes.size(), 3u);
  EXPECT_EQ(manager.PinStates.back(), false) << "minimum 0: never an alarm";

  camera.Script->Fails = true;
  CDeviceFrame failed = VideoFrame(kCodecJpeg, kNoon, picture);
  // The frame is passed on all the same, with a result part that holds no boxes. The list still
  // has the three from before, so the check shows that they were replaced.
  EXPECT_TRUE(camera.ProcessImage(failed));
  ASSERT_TRUE(ResultOf(failed, boxes, color));
  EXPECT_TRUE(boxes.empty()) << "a failed detection has no objects";

  // Setting 4 is still running when the list is replaced by one that holds only setting 9. The
  // frame then goes through with just its two parts.
  camera.ApplyMotionDetectionInfo({Setting(9, "Other")});
  CDeviceFrame unknown = VideoFrame(kCodecJpeg, kNoon, picture);
  EXPECT_TRUE(camera.ProcessImage(unknown));
  EXPECT_EQ(unknown.GetSize(), 2) << "the running setting is gone from the list";
}

// A predicted frame cannot be decoded without the frames before it, so it goes on unmarked and the
// detector is not called. The JPEG picture stands alone and is analysed.
TEST_F(CameraMotionDetection, PredictedFramesWaitForAKeyFrame) {
  Start(Setting(1, "Hall"));
  for (uint8_t type : {kCodecH264Predicted, kCodecMpeg4Predicted}) {
    CDeviceFrame frame = VideoFrame(type, kNoon, "p-frame");
    EXPECT_TRUE(camera.ProcessImage(frame));
    EXPECT_EQ(frame.GetSize(), 2) << int(type);
  }
  EXPECT_TRUE(camera.Script->FrameWidths.empty());
  CDeviceFrame key = VideoFrame(kCodecJpeg, kNoon, picture);
  EXPECT_TRUE(camera.ProcessImage(key));
  EXPECT_EQ(camera.Script->FrameWidths.size(), 1u);
}

// A picture 3200 wide goes to the detector as it is, with scale 0. At 3264 it is reduced to 640,
// and the scale 3264 / 640 = 5.1 lets the detector give its boxes in pixels of the full picture.
TEST_F(CameraMotionDetection, WidePicturesAreReducedForTheDetector) {
  Start(Setting(1, "Hall"));
  for (int width : {3200, 3264}) {
    CDeviceFrame frame = VideoFrame(kCodecJpeg, kNoon, JpegPicture(width, 32));
    EXPECT_TRUE(camera.ProcessImage(frame));
  }
  EXPECT_EQ(camera.Script->FrameWidths, (std::vector<int32_t>{3200, 640}));
  EXPECT_EQ(camera.Script->Scales, (std::vector<float>{0.0f, 3264.0f / 640}));
}

TEST_F(CameraMotionDetection, AMovingHeadPausesTheDetector) {
  camera.RegisterNoDetectionWhileMoving(true);
  Start(Setting(1, "Hall"));
  SCameraPosition moving;
  moving.Moving = 1;
  SCameraPosition still;
  // Traces one movement of the head. Both moving frames are skipped; the first still frame after
  // them makes the camera call Configure but is itself not analysed, and the next one is.
  // Configures is a running total, so it stays 1 in the last step.
  struct SStep {
    const SCameraPosition* Position;
    bool Analysed;
    int32_t Configures;
  } steps[] = {
      {&still, true, 0}, {&moving, false, 0}, {&moving, false, 0}, {&still, false, 1}, {&still, true, 1},
  };
  size_t analysed = 0;
  for (const SStep& step : steps) {
    CDeviceFrame frame = VideoFrame(kCodecJpeg, kNoon, picture, 0, step.Position);
    EXPECT_TRUE(camera.ProcessImage(frame));
    if (step.Analysed) ++analysed;
    EXPECT_EQ(camera.Script->FrameWidths.size(), analysed);
    EXPECT_EQ(camera.Script->Configures, step.Configures);
  }
}

// A masked camera whose model masks the whole of a picture without a position gives the
// detector no such picture; other cameras' pictures are masked where the masks lie.
TEST_F(CameraMotionDetection, AMaskedModelsPicturesWithoutAPositionAreNotAnalysed) {
  SPrivacyMask mask;
  mask.Type = 1;
  mask.Corners = {{-100000, 50000}, {100000, 50000}, {100000, -50000}, {-100000, -50000}};
  camera.SetMaskList({mask});
  Start(Setting(1, "Hall"));
  SCameraPosition still;
  // Only the middle case is skipped: the model masks the whole picture and the frame has no
  // position. With a position the same camera's picture is analysed again.
  struct SCase {
    bool maskWithoutPosition;
    const SCameraPosition* position;
    bool analysed;
  } cases[] = {{false, nullptr, true}, {true, nullptr, false}, {true, &still, true}};
  size_t analysed = 0;
  for (const SCase& test : cases) {
    SCOPED_TRACE(testing::Message() << test.maskWithoutPosition << " " << (test.position != nullptr));
    camera.MaskWithoutPosition = test.maskWithoutPosition;
    CDeviceFrame frame = VideoFrame(kCodecJpeg, kNoon, picture, 0, test.position);
    EXPECT_TRUE(camera.ProcessImage(frame));
    if (test.analysed) ++analysed;
    EXPECT_EQ(camera.Script->FrameWidths.size(), analysed);
  }
}

TEST_F(CameraMotionDetection, SparseFramesAreThinnedToAboutThreeASecond) {
  SMotionDetectionInfo info = Setting(2, "Yard");
  info.SparseFrame = true;
  camera.Script->Answers = {{Box(5, 1, 1, 4, 4)}};
  Start(info);
  int32_t carried = 0;
  // 10 frames a second for 13 seconds: the first second measures the rate, then about one
  // frame in three is analysed.
  for (int64_t ms = 0; ms < 13000; ms += 100) {
    camera.Now = Ms(kNoon, ms);
    CDeviceFrame frame = VideoFrame(kCodecJpeg, camera.Now, picture);
    ASSERT_TRUE(camera.ProcessImage(frame));
    std::vector<SDetectedObject> boxes;
    int32_t color = 0;
    ASSERT_TRUE(ResultOf(frame, boxes, color));
    // The frame at time 0 does not count, so a box found there is counted only if a later frame
    // carries it again.
    if (ms > 0 && !boxes.empty()) ++carried;
  }
  const size_t analysed = camera.Script->FrameWidths.size();
  // The bounds are whole numbers: 130 / 4 = 32 and 130 / 3 + 1 = 44 of the 130 frames.
  EXPECT_GE(analysed, 130u / 4);
  EXPECT_LE(analysed, 130u / 3 + 1);
  EXPECT_GT(carried, 0) << "frames between carry the last boxes";
}

// With codec value 0 sparse mode stays; with 4 the check turns it off and raises PreviousFrames
// from 3 to 10. It returns true for that change, and false the second time, when nothing is left
// to change.
TEST_F(CameraMotionDetection, DenseOnlyCodecsDropSparseMode) {
  SMotionDetectionInfo info = Setting(2, "Yard");
  info.SparseFrame = true;
  info.Parameters.PreviousFrames = 3;
  camera.VideoCodec().InitValue(0);
  camera.ApplyMotionDetectionInfo({info});
  EXPECT_TRUE(camera.GetMotionDetectionInfo()[0].SparseFrame);
  camera.VideoCodec().InitValue(4);
  EXPECT_TRUE(camera.CheckMotionDetectionMode());
  EXPECT_FALSE(camera.GetMotionDetectionInfo()[0].SparseFrame);
  EXPECT_EQ(camera.GetMotionDetectionInfo()[0].Parameters.PreviousFrames, 10);
  EXPECT_FALSE(camera.CheckMotionDetectionMode());
}

TEST_F(CameraMotionDetection, ApplyingSettings) {
  camera.SetDeviceId(12);
  camera.SetName("Gate");
  CCameraSchedule schedule;
  for (const char* name : {"Door", "Yard"}) {
    CCameraSchedule::CScheduleItem item;
    auto special = std::make_unique<CCameraSchedule::CMotionDetectionScheduleItem>();
    // The schedule refers to a setting by its name, not its id, so renaming a setting has to
    // change the item too.
    special->InfoName = name;
    item.Special = std::move(special);
    schedule.AddItem(item);
  }
  camera.SetSchedule(schedule);

  SMotionDetectionInfo door = Setting(4, "Door");
  door.PresetName = "Entrance";
  camera.ApplyMotionDetectionInfo({door, Setting(5, "Yard")});
  camera.StartMotionDetectionProcessor(door);
  EXPECT_EQ(camera.Presets, std::vector<std::string>{"Entrance"});

  // The same id 4 under another name is a rename, and the schedule item follows it. Setting 5 is
  // dropped but its item Yard stays, and the new setting 6 brings no item.
  SMotionDetectionInfo renamed = Setting(4, "Front door");
  renamed.AreaMode = 1;
  renamed.Parameters.Threshold = 55;
  camera.ApplyMotionDetectionInfo({renamed, Setting(6, "Not there before")});
  std::vector<std::string> names;
  for (const auto& item : camera.GetSchedule().Items)
    names.push_back(static_cast<CCameraSchedule::CMotionDetectionScheduleItem&>(*item.Special).InfoName);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Front door", "Yard"}));
  EXPECT_EQ(camera.Script->AreaMode, 1) << "the running detector takes its setting's new values";
  EXPECT_EQ(camera.Script->Parameters.Threshold, 55);

  camera.ApplyMotionDetectionInfo({});
  camera.ApplyMotionDetectionInfo({door});
  // One entry per Apply call so far: two lists with settings, an empty list, and a list with a
  // setting again.
  EXPECT_EQ(manager.Updates, (std::vector<std::string>{"+Gate", "+Gate", "-Gate", "+Gate"}));
  camera.StartMotionDetectionProcessor(door);
  EXPECT_EQ(camera.Readers(), 1) << "a restart keeps the one reader";
  // Id 4 was started once near the top and once just now; the Apply calls in between started
  // nothing.
  EXPECT_EQ(camera.Script->Starts, (std::vector<int32_t>{4, 4}));
}

std::string MotionItemName(const CCameraSchedule& schedule) {
  const auto& item = schedule.Items.at(0);
  return static_cast<const CCameraSchedule::CMotionDetectionScheduleItem&>(*item.Special).InfoName;
}

// The schedule pass reads the motion-detection settings by the schedule's names while
// renaming a setting renames it in the schedule: neither holds the other's lock, and the
// schedule ends with the last name given.
TEST_F(CameraMotionDetection, SchedulePassesBesideRenamesNeitherHangNorLoseTheName) {
  CCameraSchedule schedule;
  CCameraSchedule::CScheduleItem item;
  auto special = std::make_unique<CCameraSchedule::CMotionDetectionScheduleItem>();
  special->InfoName = "Door";
  item.Special = std::move(special);
  schedule.AddItem(item);
  camera.SetSchedule(schedule);
  camera.ApplyMotionDetectionInfo({Setting(1, "Door")});

  constexpr int kRounds = 300;
  // Made before the threads and destroyed after both joins, so it is in place for the entire time
  // in which they could block each other.
  CDeadlockWatchdog watchdog("schedule passes beside motion-detection renames");
  std::thread passes([&] {
    for (int i = 0; i < kRounds; ++i) {
      camera.ForceScheduleCheck();
      camera.ProcessSchedule(CDateTime::Now());
    }
  });
  std::thread renames([&] {
    // Odd rounds give Gate and even ones Door. The last round is 300, so Door must be the name
    // left at the end. The id stays 1 throughout, which makes each call a rename.
    for (int i = 1; i <= kRounds; ++i) camera.ApplyMotionDetectionInfo({Setting(1, i % 2 != 0 ? "Gate" : "Door")});
  });
  passes.join();
  renames.join();
  EXPECT_EQ(MotionItemName(camera.GetSchedule()), "Door");
}

// An onset is a frame with an alarm after one without. Objects in frames 0, 1 and 3 therefore give
// two times, noon and three seconds later; frame 1 only continues the first alarm.
TEST_F(CameraMotionDetection, SearchCollectsAlarmOnsets) {
  Start(Setting(3, "Search"));
  camera.SetMotionSearch(true);
  const std::vector<SDetectedObject> one = {Box(1, 1, 1, 2, 2)};
  camera.Script->Answers = {one, one, {}, one};
  for (int32_t i = 0; i < 4; ++i) {
    CDeviceFrame frame = VideoFrame(kCodecJpeg, Ms(kNoon, i * 1000), picture);
    camera.ProcessImage(frame);
  }
  EXPECT_EQ(camera.GetMotionAlarmTimes(), (std::vector<CDateTime>{kNoon, Ms(kNoon, 3000)}));
}

// The last boxes are carried over to a frame of another size by the ratio of the two pictures: x0
// is 704 * 8 / 32 = 176, y0 is 480 * 6 / 24 = 120 and y1 is 480 * 23 / 24 = 460. The right edge
// would be 704 and is held at 703, the last column.
TEST_F(CameraMotionDetection, OtherStreamsGetTheLastBoxesScaled) {
  Start(Setting(3, "Hall"));
  camera.Script->Answers = {{Box(1, 8, 6, 32, 23)}};
  CDeviceFrame analysed = VideoFrame(kCodecJpeg, kNoon, picture);
  camera.ProcessImage(analysed);

  // VideoFrame announces 704 x 480; the boxes refer to the 32 x 24 picture decoded.
  CDeviceFrame other = VideoFrame(kCodecJpeg, kNoon, "second stream");
  EXPECT_TRUE(camera.AddDetectionResultPart(other));
  std::vector<SDetectedObject> boxes;
  int32_t color = 0;
  ASSERT_TRUE(ResultOf(other, boxes, color));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].x0, 704 * 8 / 32);
  EXPECT_EQ(boxes[0].y0, 480 * 6 / 24);
  EXPECT_EQ(boxes[0].x1, 703) << "clamped into the frame";
  EXPECT_EQ(boxes[0].y1, 460);

  CDeviceFrame single;
  single.Add(CTaggedDataArray(eFramePartImageInfo, SImageInfo().ToDataArray()));
  EXPECT_FALSE(camera.AddDetectionResultPart(single));
}

// A scene drawn and compressed as a camera sends it.
std::string JpegScene(const CMotionScene& scene, const std::vector<SPatch>& patches) {
  SDecodedFrame drawn;
  scene.Draw(drawn, patches);
  jpeg::CEncoder encoder;
  std::vector<uint8_t> out(jpeg::CEncoder::MaxEncodedSize(scene.Width(), scene.Height()));
  size_t size = 0;
  EXPECT_TRUE(encoder.Encode(drawn.bitmap.GetData(), scene.Width(), scene.Height(), BitmapStride(scene.Width(), 24),
                             95, out.data(), out.size(), size));
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

TEST(CameraMotionDetectionEngine, TheAnalyticsDetectorFindsAMovingSquare) {
  // The start-up's registration, for this camera only.
  RegisterMotionDetectionEngineMaker(&MakeMotionDetectionProcessorEngine);
  CMotionIoManager manager;
  CTestCamera camera;
  // Taken back once the camera exists, so that cameras made by later tests do not get this
  // detector. The camera keeps the engine it was built with.
  RegisterMotionDetectionEngineMaker(nullptr);
  SMotionDetectionInfo info = Setting(1, "Hall");
  camera.ApplyMotionDetectionInfo({info});
  camera.StartMotionDetectionProcessor(info);
  const CMotionScene scene(160, 120, {200, 60, 40});
  int32_t framesWithBoxes = 0;
  for (int32_t i = 0; i < 40; ++i) {
    CDeviceFrame frame = VideoFrame(kCodecJpeg, Ms(kNoon, i * 100), JpegScene(scene, {MovingSquare(i, 0, 30, 20, 3, {40, 60, 200})}));
    ASSERT_TRUE(camera.ProcessImage(frame));
    std::vector<SDetectedObject> boxes;
    int32_t color = 0;
    ASSERT_TRUE(ResultOf(frame, boxes, color)) << i;
    // Early frames may have none, since an object is reported only after it has been followed for
    // a while; the result part itself has to be there in each frame.
    if (boxes.empty()) continue;
    ++framesWithBoxes;
    EXPECT_EQ(boxes.size(), 1u) << i;
    EXPECT_GT(boxes[0].x1, boxes[0].x0) << i;
  }
  EXPECT_GT(framesWithBoxes, 10) << "confirmed after ten frames, then followed";
  EXPECT_TRUE(manager.PinStates.back());
  camera.StopMotionDetectionProcessor();
}

TEST(DetectionResult, ByteAndTextForms) {
  const std::vector<SDetectedObject> boxes = {Box(7, 1, 2, 3, 4), Box(8, 100, 200, 300, 400)};
  const CDataArray part = BuildDetectionResultPart(boxes, 0x00FF00);
  // A header of 13 bytes and 17 bytes per box: 13 + 2 * 17 = 47.
  EXPECT_EQ(part.GetLength(), 47);
  // The first byte is 1, and a part beginning with 2 is refused below. The colour follows as four
  // bytes, highest first, so 0x00FF00 reads 00 00 ff 00; the remaining eight bytes are zero.
  EXPECT_EQ(Hex(part.SubArray(0, 13)), "010000ff000000000000000000");
  std::vector<SDetectedObject> read;
  int32_t color = 0;
  ASSERT_TRUE(ReadDetectionResultPart(part, read, color));
  EXPECT_EQ(color, 0x00FF00);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].y1, 400);

  struct SCase {
    CDataArray Data;
    bool Result;
  } bad[] = {{part.SubArray(0, 12), false}, {CDataArray("\x02", 1).Concat(part.SubArray(1)), false}};
  for (const SCase& c : bad) {
    // Filled again before each call, to show that a refused part also clears boxes left from an
    // earlier read.
    read = boxes;
    EXPECT_EQ(ReadDetectionResultPart(c.Data, read, color), c.Result);
    EXPECT_TRUE(read.empty());
  }

  // The first number goes into the lowest byte of the colour: [255,0,1] is 255 + 1 * 65536. Text
  // after the boxes that is not a box ends the reading without an error. The last two rows fail
  // differently: with only two numbers the colour stays 0, while a missing bracket fails after the
  // colour has been stored.
  struct STextCase {
    const char* Text;
    bool Result;
    int32_t Color;
    size_t Boxes;
  } texts[] = {
      {"[255,0,1] 1,2,3,(4,5),(6,7) 8,9,10,(11,12),(13,14)", true, 255 + 65536, 2},
      {"[0,255,0];", true, 0xFF00, 0},
      {"[1,2,3] 1,2,3,(4,5),(6,7);broken", true, 1 + 2 * 256 + 3 * 65536, 1},
      {"[1,2] 1,2,3,(4,5),(6,7)", false, 0, 0},
      {"[1,2,3 1,2,3,(4,5),(6,7)", false, 1 + 2 * 256 + 3 * 65536, 0},
  };
  for (const STextCase& c : texts) {
    std::vector<SDetectedObject> parsed;
    int32_t parsedColor = 0;
    EXPECT_EQ(ParseColorTriple(c.Text, parsed, parsedColor), c.Result) << c.Text;
    EXPECT_EQ(parsedColor, c.Color) << c.Text;
    EXPECT_EQ(parsed.size(), c.Boxes) << c.Text;
  }
}

}  // namespace
