// The self-describing camera's description: the parse and its capability record, the lists
// built from a new revision, the property requests computed from it, the settings the
// schedule asks of both streams, and the tour that waits for the camera's arrival.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/drivers/tests/JqmTestSupport.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"

namespace {

// Feeds hand-written key=value descriptions to a test camera through SetGenericParameters and
// checks what the camera makes of them. The same call drives most of the tests: it fills the
// capability record and the stored text, rebuilds the property lists when the revision is new, and
// gives the ranges from which setting requests are computed. Requests and head moves are read back
// from recordings. A description that is held blocks the next one, so a test that applies a second
// text first calls SetDescriptionRead(false). The recording and tour tests then set codecs, rates
// and positions directly.
constexpr const char* kHead = "Model=XY-1&GenericCameraVersion=1.0";
// Both ranges together make a pan-tilt camera, and such a camera must also give both angles of
// view: the parse cases show a text with the two ranges and one angle being refused as a whole.
constexpr const char* kPanTilt =
    "&PanRange=-170,170&TiltRange=-90,0&HorizontalAngleOfView=5000&VerticalAngleOfView=3700";

SShadowTourStatus Capabilities(CCamera& camera) {
  SShadowTourStatus record;
  camera.GetCapabilities(record);
  return record;
}

TEST(GenericDescriptionParse, CapabilitiesByKey) {
  const struct {
    std::string Text;
    bool Read;
    int32_t Mask;
    int32_t Detection;
    int32_t Presets;
  } cases[] = {
      {std::string(kHead) + kPanTilt + "&PresetPositionNumber=100&TourNumber=2&ZoomVelocityRange=1,8&FocusRange=0,9",
       true, 0x1 | 0x40 | 0x100 | 0x10 | 0x80 | 0x2 | 0x4, 0, 64},
      // Pan without tilt is no pan-tilt camera and needs no angles of view.
      {std::string(kHead) + "&PanRange=-170,170&PresetPositionNumber=100&TourNumber=2", true, 0x100, 0, 0},
      {std::string(kHead) + "&PanRange=-170,170&TiltRange=-90,0&HorizontalAngleOfView=5000", false, 0, 0, 0},
      {"Model=XY-1&GenericCameraVersion=2.0", false, 0, 0, 0},
      {"Model=XY-1", true, 0x100, 0, 0},
      {std::string(kHead) + "&DayNightModeList=", false, 0, 0, 0},
      {std::string(kHead) + "&Eflip=true&Stedra=true&StedZoomRange=1,2&AudioInCodecList=g711&DrelvanModeList=a",
       true, 0x100 | 0x1000 | 0x200 | 0x400 | 0x2000000 | 0x2000, 0, 0},
      {std::string(kHead) + "&BLCompList=on&DayNightModeList=auto", true, 0x100 | 0x8 | 0x40000 | 0x800, 0, 0},
      {std::string(kHead) + "&ExpCompRange=-3,3", true, 0x100 | 0x8, 0, 0},
      {std::string(kHead) + "&MetaData_ObjectDetection=1.2&MovingObjectDetection=on&UnattendedObjectDetection=1.0.3",
       true, 0x100 | 0x20, 3, 0},
      {std::string(kHead) + "&MetaData_ObjectDetection=2.0", false, 0, 0, 0},
      {std::string(kHead) + "&MovingObjectDetection=2.0.0", false, 0, 0, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Text);
    CTestGenericCamera camera("XY-1");
    camera.SetGenericParameters(test.Text.c_str(), 0);
    EXPECT_EQ(camera.IsDescriptionRead(), test.Read);
    // Read even after a refusal, because a refused text must leave the mask, the detection bits
    // and the preset count at 0 and not half filled from the keys before the bad one.
    const SShadowTourStatus record = Capabilities(camera);
    EXPECT_EQ(record.Status, test.Mask);
    EXPECT_EQ(record.OdStatus, test.Detection);
    EXPECT_EQ(record.PresetNum, test.Presets);
    SDeviceInfo info;
    camera.GetDeviceInfo(info);
    // The device information hands back the text exactly as it was given, and stays empty when the
    // text was refused.
    EXPECT_EQ(info.ConfigInfo, test.Read ? test.Text : "");
  }
}

TEST(GenericDescriptionParse, ValuesTheRestOfTheCameraReads) {
  CTestGenericCamera camera("XY-1");
  camera.SetFirmware("1.00");
  // Equal velocity maxima take the pan range as the PTZ limit.
  const std::string text = std::string(kHead) +
                           "&ExistDualCodecPriority=true&JpQualityRange=1,10&M4BitrateRange=64,4000"
                           "&PanVelocityRange=1,24&TiltVelocityRange=2,24&OdMinObjectSizeRange=8,64,6,48"
                           "&Stedra=true&StedZoomRange=1,2&JpImageSizeList=1,640,480,2,320,240,3,160,120"
                           "&M4ImageSizeList=1,640,480,2,320,240,3,160,120,4,1280,960,5,704,480"
                           "&StedZoomRange0=1,2,3,640,480&StedZoomRange3=4,5,6,160,120&StedZoomRange4=7,8,9,1,1"
                           "&Revision=4";
  camera.SetGenericParameters(text.c_str(), 0);
  ASSERT_TRUE(camera.IsDescriptionRead());
  const SShadowTourStatus record = Capabilities(camera);
  // The two velocity ranges differ only in their minimum, 1 for pan and 2 for tilt, so a minimum
  // of 1 shows which of them was taken.
  EXPECT_EQ(record.PanTiltSpeed.Min, 1);
  EXPECT_EQ(record.PanTiltSpeed.Max, 24);
  EXPECT_TRUE(camera.IsGenericReady());
  CStdStr version;
  camera.GetGenericDescription(version);
  EXPECT_EQ(version, "1.0");
  std::vector<std::string> zoomSizes;
  SGenericSize base;
  // The parameters are copied out inside the callback and compared after it, so nothing here keeps
  // a reference to the camera's own record.
  camera.Describe([&](SGenericCameraParameters& parameters) {
    for (const SGenericZoomRange& range : parameters.StedZoomRanges) zoomSizes.push_back(range.Size);
    base = parameters.OdBaseSize;
  });
  // Five MPEG-4 sizes: the keys of the indexes 0 to 3.
  EXPECT_EQ(zoomSizes, (std::vector<std::string>{"640x480", "160x120"}));
  EXPECT_EQ(base.Width, 640);
  EXPECT_EQ(base.Height, 480);
  int32_t out[4] = {};
  EXPECT_TRUE(camera.GetImageGeometry(&out[0], &out[1], &out[2], &out[3], false));
  // The four numbers are half of OdMinObjectSizeRange=8,64,6,48, in the same order: 8 gives 4, 64
  // gives 32, 6 gives 3 and 48 gives 24.
  EXPECT_EQ(std::vector<int32_t>(out, out + 4), (std::vector<int32_t>{4, 32, 3, 24}));

  // A second text while the first is held is ignored; read again, the zoom ranges are not
  // added to the earlier ones.
  camera.SetGenericParameters("Model=Other", 0);
  camera.Describe([&](SGenericCameraParameters& parameters) { EXPECT_EQ(parameters.Model, "XY-1"); });
  // Clearing the flag is what lets the next text in. The same text is then parsed again, and a
  // parse that appended to the old zoom ranges would leave 4 of them instead of 2.
  camera.SetDescriptionRead(false);
  camera.SetGenericParameters(text.c_str(), 0);
  camera.Describe([&](SGenericCameraParameters& parameters) { EXPECT_EQ(parameters.StedZoomRanges.size(), 2U); });
}

// The image size lists are triples of key, width and height, so 1280,1280,960 is the size with key
// 1280. The state after each parse tells what the rebuild did to the values in use: 1 when they
// were all kept, 2 when one was lost, 0 when the revision was already known.
TEST(GenericDescriptionLists, ANewRevisionRebuildsTheLists) {
  CRecordingHeadMakers makers;
  CTestGenericCamera camera("XY-1");
  CRecordingHead* head = CRecordingHeadMakers::Last();
  ASSERT_NE(head, nullptr);
  const std::string text = std::string(kHead) + kPanTilt +
                           "&JpImageSizeList=1600,1600,1200,1280,1280,960,640,640,480,320,320,240"
                           "&M4ImageSizeList=640,640,480,320,320,240,160,160,120"
                           "&ImageCodecList=JPEG,MPEG4,JPEG-MPEG4,h264,jpeg-h264"
                           "&JpFrameRateList=1,5,15,30,60&M4FrameRateList=30,60"
                           "&PanVelocityRange=1,24&TiltVelocityRange=1,30&ZoomVelocityRange=1,8"
                           "&OpticalZoomRatioTable=1,0,2,100,10,4000&PanDegree=34&TiltDegree=9"
                           "&FocusRange=0,99&FocusVelocityRange=1,7&Revision=1";
  camera.SetGenericParameters(text.c_str(), 0);
  ASSERT_TRUE(camera.IsDescriptionRead());
  // A name that is unknown, or that is not an integer list, gives an empty vector, so it fails as
  // a mismatch against the expected items and does not crash.
  const auto items = [&](const char* name) {
    auto* list = dynamic_cast<TListProperty<int32_t>*>(camera.Find(name));
    std::vector<int32_t> values;
    for (int32_t i = 0; list != nullptr && i < list->GetItemCount(); ++i) values.push_back(list->GetItemValue(i));
    return values;
  };
  // The JPEG size 1600 is announced but left out. The shared resolution lists below are the union
  // of both streams' sizes in falling order, each once: 1280 comes from JPEG alone, 160 from
  // MPEG-4 alone.
  EXPECT_EQ(items("Jpeg Resolution List"), (std::vector<int32_t>{1280, 640, 320}));
  EXPECT_EQ(items("Mpeg4 Resolution List"), (std::vector<int32_t>{640, 320, 160}));
  for (const char* name : {"Resolution", "Default Resolution", "Resolution Secondary", "Default Resolution Secondary"})
    EXPECT_EQ(items(name), (std::vector<int32_t>{1280, 640, 320, 160})) << name;
  EXPECT_TRUE(camera.GetLargeResolutionFlag());
  // The modes are 0 for JPEG, 1 for MPEG4 and 2 for JPEG-MPEG4; the two h264 entries add nothing.
  // The live codec list holds single codecs, so the combined mode brings no third item there.
  EXPECT_EQ(items("Default Video Codec"), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(items("Video Codec"), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(camera.Find("Video Codec")->GetItemText(0), "JPEG");
  EXPECT_EQ(camera.ValueOf("Camera Platform"), 3);
  // The rate 60 is dropped from both lists, which leaves a single item, 30, for MPEG-4.
  EXPECT_EQ(items("Jpeg Frame Rate List"), (std::vector<int32_t>{1, 5, 15, 30}));
  EXPECT_EQ(items("Mpeg4 Frame Rate List"), (std::vector<int32_t>{30}));
  EXPECT_NE(camera.GetCodecModeTextId(160), 0);
  EXPECT_EQ(camera.GetCodecModeTextId(1600), 0);
  // The first build keeps what was empty: every list takes its first item.
  EXPECT_EQ(camera.GetGenericState(), 1);
  EXPECT_TRUE(camera.IsModelConfirmed());
  EXPECT_EQ(camera.ValueOf("Resolution"), 1280);
  const std::vector<std::string> model = head->TakeModel();
  ASSERT_FALSE(model.empty());
  // Most numbers can be traced to the text: 340 is the span from -170 to 170, 4000 the last ratio
  // of the zoom table, 30 the larger of the velocity maxima 24 and 30. The 8, 7 and 99 are the
  // upper ends of the zoom velocity, focus velocity and focus ranges, and 5000 and 3700 are the
  // angles of view.
  EXPECT_EQ(model.back(), "SetPanTiltLimits 340 0 340 90 0 0 90 4000 30 8 30 7 99 5000 3700");

  // A new revision that keeps every value in use: 1; one that drops the size in use: 2.
  camera.SetDescriptionRead(false);
  std::string kept = text;
  // The count 11 is the length of the revision key with its one digit, so the text keeps its form.
  // If the key were not found, replace would throw and the test would fail here.
  kept.replace(kept.find("&Revision=1"), 11, "&Revision=2");
  camera.SetGenericParameters(kept.c_str(), 0);
  EXPECT_EQ(camera.GetGenericState(), 1);
  camera.SetDescriptionRead(false);
  std::string dropped = kept;
  // Removes the whole triple of 14 characters; leaving part of it would shift the keys of the
  // sizes that follow. As 1280 was in use, the resolution falls to 640, the first item of the new
  // list.
  dropped.replace(dropped.find("1280,1280,960,"), 14, "");
  dropped.replace(dropped.find("&Revision=2"), 11, "&Revision=3");
  camera.SetGenericParameters(dropped.c_str(), 0);
  EXPECT_EQ(camera.GetGenericState(), 2);
  EXPECT_EQ(camera.ValueOf("Resolution"), 640);
  // The same revision again changes nothing.
  camera.SetDescriptionRead(false);
  camera.SetGenericParameters(dropped.c_str(), 0);
  EXPECT_EQ(camera.GetGenericState(), 0);
}

// Codec names are matched without regard to case, but the live list shows the camera's own
// spelling. A combined mode is split into its parts, in their order: with MPEG4,Mpeg4-JPEG the
// live list is MPEG4 then JPEG, the first spelling staying and the repeated codec not being added
// again. The reversed pair is mode 3, distinct from mode 2.
TEST(GenericDescriptionLists, CodecListsOfTheDescription) {
  const struct {
    const char* Codecs;
    std::vector<int32_t> Modes;
    std::vector<int32_t> Live;
    std::vector<std::string> LiveTexts;
  } cases[] = {{"jpeg-mpeg4", {2}, {0, 1}, {"jpeg", "mpeg4"}},
               {"h264,jpeg-h264,jpeg", {0}, {0}, {"jpeg"}},
               {"MPEG4,Mpeg4-JPEG", {1, 3}, {1, 0}, {"MPEG4", "JPEG"}}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Codecs);
    CTestGenericCamera camera("XY-1");
    camera.SetGenericParameters((std::string(kHead) + "&ImageCodecList=" + test.Codecs + "&Revision=1").c_str(), 0);
    TListProperty<int32_t>& modes = camera.DefaultVideoCodec();
    TListProperty<int32_t>& live = camera.VideoCodec();
    std::vector<int32_t> modeValues;
    for (int32_t i = 0; i < modes.GetItemCount(); ++i) modeValues.push_back(modes.GetItemValue(i));
    std::vector<int32_t> liveValues;
    std::vector<std::string> liveTexts;
    for (int32_t i = 0; i < live.GetItemCount(); ++i) {
      liveValues.push_back(live.GetItemValue(i));
      liveTexts.push_back(live.GetItemText(i));
    }
    EXPECT_EQ(modeValues, test.Modes);
    EXPECT_EQ(liveValues, test.Live);
    EXPECT_EQ(liveTexts, test.LiveTexts);
  }
}

// Property requests.

class CRequestCamera {
 public:
  CRequestCamera() : Camera("XY-1", 8080) {
    Camera.SetGenericParameters((std::string(kHead) +
                                 "&JpImageSizeList=640,640,480,320,320,240&M4ImageSizeList=640,640,480"
                                 "&ImageCodecList=jpeg,mpeg4,jpeg-mpeg4&JpQualityRange=1,10&M4BitrateRange=64,2000"
                                 "&JpFrameRateList=1,5,15&M4FrameRateList=1,30&DrelvanModeList=off,auto&Revision=1")
                                    .c_str(),
                                0);
    // Empties the queue after the description has been applied, so that what Send returns comes
    // from its own request.
    Camera.TakeQueued();
  }
  // Sets the properties, then lets the camera send the first one's request.
  std::vector<std::string> Send(std::vector<std::pair<const char*, int32_t>> values) {
    for (const auto& [name, value] : values) {
      auto* property = dynamic_cast<TProperty<int32_t>*>(Camera.Find(name));
      property->SetValue(value);
    }
    // The request is made after all the values are set, because one command can carry several of
    // them: Interval 0 with Resolution 320 goes out as a single JpFrameRate=15&JpImageSize=320,0.
    // The first property picks the command and gives it its label.
    Answer = Camera.SendPropertyRequest(Camera.IndexOf(Camera.Find(values.front().first)));
    return Camera.TakeQueued();
  }
  CTestGenericCamera Camera;
  bool Answer = false;
};

// An interval in milliseconds becomes a rate: 1000 / 200 is 5, 3000 is raised to 1 and 0 means the
// highest listed rate, 15. For MPEG-4, 40 ms gives 25 although the list holds just 1 and 30.
// Quality 55 becomes 5 on the JPEG scale of 1 to 10. In mode 2 the Secondary properties set the
// MPEG-4 stream.
TEST(GenericPropertyRequests, SettingCommands) {
  const struct {
    int32_t Mode;
    std::vector<std::pair<const char*, int32_t>> Values;
    std::string Command;
  } cases[] = {
      {0, {{"Interval", 200}}, "Set Interval|GET /command/camera.cgi?JpFrameRate=5"},
      {0, {{"Interval", 3000}}, "Set Interval|GET /command/camera.cgi?JpFrameRate=1"},
      {0, {{"Interval", 0}, {"Resolution", 320}}, "Set Interval|GET /command/camera.cgi?JpFrameRate=15&JpImageSize=320,0"},
      {0, {{"Image Quality", 55}}, "Set Image Quality|GET /command/camera.cgi?JpQuality=5"},
      {1, {{"Interval", 40}}, "Set Interval|GET /command/camera.cgi?M4FrameRate=25"},
      {1, {{"Image Quality", 50}}, "Set Image Quality|GET /command/camera.cgi?M4BitRate=1024"},
      {1, {{"Image Quality", 1}}, "Set Image Quality|GET /command/camera.cgi?M4BitRate=64"},
      {2, {{"Image Quality Secondary", 100}}, "Set Image Quality Secondary|GET /command/camera.cgi?M4BitRate=2048"},
      {2, {{"Interval Secondary", 100}}, "Set Interval Secondary|GET /command/camera.cgi?M4FrameRate=10"},
      {0, {{"Drelvan Mode", 2}, {"Drelvan Threshold", 1}, {"Drelvan HoldTime", 30}},
       "Set Drelvan Mode|GET /command/camera.cgi?Drelvan=on&DrelvanMode=auto&DrelLevel=high&DrelTime=30"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Command);
    CRequestCamera request;
    request.Camera.DefaultVideoCodec().InitValue(test.Mode);
    request.Camera.TvStandard().InitValue(0);
    // MPEG-4 quality is turned into a bit rate: 50 picks 1024 and 100 picks 2048 from these three,
    // while 1 gives 64, the low end of M4BitrateRange.
    for (int32_t value : {512, 1024, 2048}) request.Camera.Mpeg4BitRates().AddItem(value, 0);
    // Nothing stored for the model: no limitation commands go before.
    const std::vector<std::string> queued = request.Send(test.Values);
    EXPECT_TRUE(request.Answer);
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0], test.Command);
  }
}

// The returned answer and the queue must be read together: an empty queue comes with true when
// there was nothing to do, and with false when the setting has not been carried out.
TEST(GenericPropertyRequests, RefusalsAndTheSecondStreamsRestart) {
  CRequestCamera request;
  CTestGenericCamera& camera = request.Camera;
  // Before discovery nothing goes out and the request stays.
  camera.SetModelConfirmed(false);
  EXPECT_TRUE(request.Send({{"Resolution", 320}}).empty());
  EXPECT_FALSE(request.Answer);
  EXPECT_TRUE(camera.Find("Resolution")->IsRequestPending());
  camera.SetModelConfirmed(true);
  // After a 401.
  camera.SetAuthenticationFailed(true);
  CErrorLines errors(camera);
  EXPECT_TRUE(request.Send({{"Resolution", 320}}).empty());
  EXPECT_FALSE(request.Answer);
  // The refusal is logged with the name of the setting, so each kind of property has its own line
  // to count.
  EXPECT_EQ(errors.Count("SendPropertyRequest: Will not set image size because of earlier authentication failure"), 1);
  EXPECT_TRUE(request.Send({{"Drelvan Mode", 1}}).empty());
  EXPECT_EQ(errors.Count("SendPropertyRequest: Will not set drelvan mode because of earlier authentication failure"),
            1);
  camera.SetAuthenticationFailed(false);
  // A recording codec equal to the live one sends nothing; one that differs while the
  // second stream runs ends it.
  camera.VideoCodec().InitValue(0);
  EXPECT_TRUE(request.Send({{"Schedule Video Codec", 0}}).empty());
  EXPECT_TRUE(request.Answer);
  camera.State().Active.store(true);
  // False here does not mean an error: the codec cannot change under the running second stream, so
  // the stream is asked to stop first.
  EXPECT_TRUE(request.Send({{"Schedule Video Codec", 1}}).empty());
  EXPECT_FALSE(request.Answer);
  EXPECT_TRUE(camera.SecondaryStopAsked());
}

// Recording parameters.

TEST(GenericRecordingParameters, SchedulesAskBothStreams) {
  // Intervals are 1000 divided by the rate, cut to whole milliseconds: 15 gives 66 and 30 gives
  // 33. Where live is JPEG and the alarm is MPEG-4, mode 2 runs both, with the alarm's rate on the
  // second stream. When all are MPEG-4, one stream serves them at the highest rate asked, 15 of 5,
  // 15 and 10. A JPEG schedule slower than live gets its own interval, 200 beside 33.
  const struct {
    const char* Name;
    int32_t Live;
    int32_t Schedule;
    int32_t Alarm;
    int32_t LiveRate;  // of the live JPEG list
    std::vector<std::pair<bool, const char*>> Items;  // schedule item?, frame-rate caption
    int32_t Mode;
    int32_t Interval;
    int32_t ScheduleInterval;
    int32_t AlarmInterval;
    int32_t SecondInterval;
  } cases[] = {
      {"alarm on MPEG-4", 0, 0, 1, 5, {{false, "15"}}, 2, 200, 0, 0, 66},
      {"all MPEG-4", 1, 1, 1, 5, {{true, "5"}, {true, "15"}, {true, "10"}}, 1, 66, 0, 0, 0},
      // Rates are whole frames per second: 5 is 200 ms.
      {"JPEG schedule below live", 0, 0, 0, 30, {{true, "5"}}, 0, 33, 200, 0, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    CTestGenericCamera camera("XY-1");
    // All three modes must be on offer, as the update chooses among them. Starting from 2 makes
    // the results 0 and 1 real changes.
    for (int32_t mode : {0, 1, 2}) camera.DefaultVideoCodec().AddItem(mode, 0);
    camera.DefaultVideoCodec().InitValue(2);
    for (TListProperty<int32_t>* rates : camera.FrameRateLists()) {
      for (int32_t rate : {5, 10, 15, 30})
        rates->AddItem(rate, CTextTable::GetInstance()->AllocateId(15000, std::to_string(rate).c_str()));
    }
    camera.VideoCodec().InitValue(test.Live);
    camera.ScheduleVideoCodec().InitValue(test.Schedule);
    camera.AlarmVideoCodec().InitValue(test.Alarm);
    camera.FrameRateLists()[0]->InitValue(test.LiveRate);
    std::vector<CCameraSchedule::CScheduleItem> items(test.Items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      items[i].ScheduleRecording = test.Items[i].first;
      items[i].AlarmRecording = !test.Items[i].first;
      // A schedule item names its rate by caption, which is why the list items above were given
      // texts such as "15" along with their values.
      items[i].Framerate = test.Items[i].second;
    }
    // Starting at -1 proves that the update writes all three results, since 0 is itself an
    // expected value.
    int32_t interval = -1;
    int32_t scheduleInterval = -1;
    int32_t alarmInterval = -1;
    camera.UpdateRecordingParameters(items, interval, scheduleInterval, alarmInterval);
    EXPECT_EQ(camera.DefaultVideoCodec().GetValue(), test.Mode);
    EXPECT_EQ(interval, test.Interval);
    EXPECT_EQ(scheduleInterval, test.ScheduleInterval);
    EXPECT_EQ(alarmInterval, test.AlarmInterval);
    EXPECT_EQ(camera.ValueOf("Interval Secondary"), test.SecondInterval);
  }
}

// The tour.

TEST(GenericTour, MovesOnOnlyAfterArrival) {
  // The recording makers are set up before the camera is built, and the head is fetched right
  // after, so that Last() is the head of this camera.
  CRecordingHeadMakers makers;
  CTestGenericCamera camera("XY-1");
  CRecordingHead* head = CRecordingHeadMakers::Last();
  camera.SetGenericParameters((std::string(kHead) + kPanTilt).c_str(), 0);
  STour tour;
  for (int32_t i = 1; i <= 3; ++i) {
    STourPosition position;
    position.PanAngle = i;
    position.MoveSpeed = 10 * i;
    position.StayDuration = 1000;
    tour.Positions.push_back(position);
  }
  camera.SetTourList({tour});
  ASSERT_TRUE(camera.ChangeTour(0));
  // Throws away the calls recorded while the camera was set up, so the first pass shows the tour's
  // own moves.
  head->Take();
  CDateTime now = CDateTime::Now();
  // The moves of a pass.
  const auto pass = [&](int64_t ms) {
    // The clock is moved by hand and adds up over the calls, so no real time passes. The interval
    // counts 10000 units to the millisecond.
    now = now + CTimeInterval(ms * 10000);
    camera.ProcessTour(now);
    std::vector<std::string> moves;
    for (const std::string& call : head->Take())
      if (call.rfind("AbsolutePanTiltZoom", 0) == 0) moves.push_back(call);
    return moves;
  };
  EXPECT_EQ(pass(0), (std::vector<std::string>{"AbsolutePanTiltZoom 1 0 0 10"}));
  // The running tour holds one reader on the camera.
  EXPECT_EQ(camera.GetReaderCount(), 1);
  // Still moving: nothing until the wait span has passed, then the move again.
  camera.StorePosition(true, now);
  EXPECT_TRUE(pass(1000).empty());
  camera.SetWaitSpan(3000);
  // The clock now stands 3500 ms after the move, past the span of 3000, so the same position is
  // sent again and the tour does not advance.
  EXPECT_EQ(pass(2500), (std::vector<std::string>{"AbsolutePanTiltZoom 1 0 0 10"}));
  // Arrived: the next position after the stay.
  camera.StorePosition(false, now);
  // The stay of 1000 ms is not counted from the stored arrival: 700 + 500 is already 1200 ms later
  // and still nothing moves. It fits a count from the first pass that sees the arrival, 500 ms at
  // the second pass and 1500 ms at the third, which moves on.
  EXPECT_TRUE(pass(700).empty());
  EXPECT_TRUE(pass(500).empty());
  EXPECT_EQ(pass(1000), (std::vector<std::string>{"AbsolutePanTiltZoom 2 0 0 20"}));
  // The tour stopped: its reader goes once.
  ASSERT_TRUE(camera.ChangeTour(-1));
  pass(1000);
  EXPECT_EQ(camera.GetReaderCount(), 0);
  // This reader belongs to someone else. A further pass with no tour must leave it alone, or the
  // camera would lose a reader the tour never added.
  camera.AddReader();
  pass(1000);
  EXPECT_EQ(camera.GetReaderCount(), 1);
  camera.RemoveReader();
}

}  // namespace
