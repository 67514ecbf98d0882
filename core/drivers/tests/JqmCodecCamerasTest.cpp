// The dual-codec and multi-codec cameras: the codec the camera is told to run, the image
// settings of both streams, the ring buffer a recorder reads, the 704-wide sizes, the
// recording parameters, and the fifteen models.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/drivers/jqm/CorvellJqmCodecModels.h"
#include "core/drivers/tests/JqmTestSupport.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

// What the model table reads of any test camera.
class ITestModelView {
 public:
  virtual ~ITestModelView() = default;
  virtual int32_t Presets() = 0;
  virtual int32_t HorizontalView() = 0;
};

// Wraps a camera class for the tests: the protected properties, the command queue and the state
// flags become callable from outside. The same template serves the two codec cameras and the
// models, so ITestModelView gives the model table one type through which to read them.
template <class TCamera>
class CTestCodecCamera : public TCamera, public ITestModelView {
 public:
  // CCamera and CCorvellJqmCamera are virtual bases, so this most derived constructor initialises
  // them itself and their initialisers in TCamera do not run. The first argument goes to
  // CCorvellJqmCamera and the rest go to TCamera. Create runs in the body, once the bases are
  // built.
  template <class... TArgs>
  explicit CTestCodecCamera(int32_t kind, TArgs... args)
      : CCamera(true), CCorvellJqmCamera(true, kind), TCamera(args...) {
    this->Create(nullptr, nullptr, nullptr);
  }
  // Close has to run here, while the TCamera part still exists; in a base destructor, virtual
  // calls would no longer reach the overrides of the derived classes.
  ~CTestCodecCamera() override { this->Close(true, false); }

  using TCamera::OnReceived;
  // Empties the queue and gives each command as "description|address" in the order popped. A
  // second call without new commands therefore returns an empty list, and tests that expect an
  // exact list call it first to drop what the set-up queued.
  std::vector<std::string> TakeQueued() {
    std::vector<std::string> taken;
    CCommandBlock command;
    while (this->PopCommand(command)) taken.push_back(command.GetDescription() + "|" + command.Address.ToString());
    return taken;
  }
  // Takes the route by property index. In this file a test puts a starting state in place with
  // InitValue, but uses SetValue for a setting it then sends through here.
  bool Request(IProperty& property) { return this->SendPropertyRequest(this->FindPropertyIndex(&property)); }
  void SetAuthenticationFailed(bool on) { this->m_AuthenticationFailed.store(on); }
  void SetFirmware(const char* text) { this->m_FirmwareVersion.InitValue(CStdStr(text)); }
  void SetType(int32_t type) { this->m_Type.InitValue(type); }
  uint32_t Capabilities() {
    SShadowTourStatus record;
    this->GetCapabilities(record);
    return static_cast<uint32_t>(record.Status);
  }
  int32_t Presets() override { return this->m_PresetCount; }
  // The guard holds the camera lock until the angle has been copied into the return value.
  int32_t HorizontalView() override {
    CSimpleLockGuard guard(this->m_CameraLock);
    return this->m_HorizontalViewingAngle;
  }
  bool IsDirty() { return this->GetStateFlag(); }
  // A JQM-Q13 whose firmware offers the 704-wide sizes.
  void OfferWideSizes() {
    // Type 50 with firmware 3.10 is one of the pairs that WideSizesByTypeAndFirmware expects to be
    // wide. Type, firmware and device ID must all be set before the rebuild, because the lists
    // follow the first two and stay as they are without an ID.
    SetType(50);
    SetFirmware("3.10");
    this->SetDeviceId(SObvCoreDeviceId(7));
    this->RebuildResolutionLists();
  }
  // at() throws on an empty schedule, so a test without a schedule item fails instead of reading
  // past the end.
  std::string ScheduleResolution() { return this->GetSchedule().Items.at(0).Resolution.c_str(); }
  // Replaces the whole schedule by a single item in which just the resolution is set; earlier
  // items are gone afterwards.
  void SetScheduleResolution(const char* text) {
    CCameraSchedule schedule;
    schedule.Items.resize(1);
    schedule.Items[0].Resolution = text;
    this->SetSchedule(schedule);
  }

  TListProperty<int32_t>& VideoCodec() { return this->m_VideoCodec; }
  TListProperty<int32_t>& DefaultVideoCodec() { return this->m_DefaultVideoCodec; }
  TListProperty<int32_t>& ScheduleVideoCodec() { return this->m_ScheduleVideoCodec; }
  TListProperty<int32_t>& AlarmVideoCodec() { return this->m_AlarmVideoCodec; }
  TListProperty<int32_t>& TvStandard() { return this->m_TvStandard; }
  TProperty<int32_t>& Interval() { return this->m_Interval; }
  TListProperty<int32_t>& Resolution() { return this->m_Resolution; }
  TListProperty<int32_t>& DefaultResolution() { return this->m_DefaultResolution; }
  TProperty<int32_t>& ImageQuality() { return this->m_ImageQuality; }
  TProperty<int32_t>& IntervalSecondary() { return this->m_IntervalSecondary; }
  TListProperty<int32_t>& ResolutionSecondary() { return this->m_ResolutionSecondary; }
  TProperty<int32_t>& ImageQualitySecondary() { return this->m_ImageQualitySecondary; }
  TListProperty<int32_t>& BrightExpMode() { return this->m_BrightExpMode; }
  TListProperty<int32_t>& AlarmH264ResolutionList() { return this->m_AlarmH264ResolutionList; }
};

using CTestDualCodecCamera = CTestCodecCamera<CCorvellJqmJpgAndMpeg4Camera>;
using CTestMultiCodecCamera = CTestCodecCamera<CCorvellJqmMultiCodecPlatformCamera>;

// The leading 0 is the kind for CCorvellJqmCamera; true and 0 are passed on to the codec camera's
// own constructor.
std::unique_ptr<CTestDualCodecCamera> MakeDual() { return std::make_unique<CTestDualCodecCamera>(0, true, 0); }
std::unique_ptr<CTestMultiCodecCamera> MakeMulti() { return std::make_unique<CTestMultiCodecCamera>(0, true, 0); }

template <class TCamera>
std::vector<std::string> Inquire(TCamera& camera, const std::string& body) {
  // Hands the body to the camera as the answer to a "Camera Inquiry" command. What comes back is
  // the whole queue, so commands left over from before the reply would be in it too.
  camera.OnReceived(JqmReply(body), Named("Camera Inquiry"));
  return camera.TakeQueued();
}

// Codec 0 is jpeg and 1 is mpeg4. This camera acts on a codec value when an "&" closes it: with
// codec 1, "ImageCodec=jpeg&" brings a command, but "ImageCodec=jpeg" at the end of the body
// brings none. The combined value "jpeg-mpeg4" matches neither codec and is left alone.
TEST(JqmDualCodecCamera, TheCameraIsToldTheConfiguredCodecOnlyWhenItRunsTheOtherOne) {
  const struct {
    int32_t Codec;
    std::string Reply;
    std::vector<std::string> Queued;
  } cases[] = {
      {0, "Zoom=1&ImageCodec=mpeg4&Eflip=off", {"Set Video Codec|GET /command/camera.cgi?ImageCodec=jpeg"}},
      {1, "Zoom=1&ImageCodec=jpeg&Eflip=off", {"Set Video Codec|GET /command/camera.cgi?ImageCodec=mpeg4"}},
      {1, "Zoom=1&ImageCodec=jpeg", {}},
      {0, "Zoom=1&ImageCodec=jpeg&", {}},
      {1, "Zoom=1&ImageCodec=jpeg-mpeg4&", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reply);
    // Each row gets its own camera, because the camera counts its corrections and a count from an
    // earlier row could suppress a command.
    auto camera = MakeDual();
    camera->VideoCodec().InitValue(c.Codec);
    EXPECT_EQ(Inquire(*camera, c.Reply), c.Queued);
    // The reply must not change the configured codec: the camera is corrected towards the setting,
    // not the setting towards the camera.
    EXPECT_EQ(camera->VideoCodec().GetValue(), c.Codec);
  }
}

TEST(JqmDualCodecCamera, ListsOfBothSidesAndTheModelIdentity) {
  auto camera = MakeDual();
  EXPECT_EQ(camera->GetName(), "JQM JPEG & MPEG4 Camera");
  EXPECT_EQ(camera->VideoCodec().GetValue(), 1);
  EXPECT_EQ(camera->VideoCodec().GetItemCount(), 2);
  EXPECT_EQ(camera->ScheduleVideoCodec().GetItemCount(), 2);
  // The JPEG lists share the fourteen MPEG-4 sizes.
  EXPECT_EQ(camera->DefaultResolution().GetItemCount(), 14);
  EXPECT_EQ(dynamic_cast<TListProperty<int32_t>&>(*camera->FindProperty("Alarm Jpeg Resolution List", false, false))
                .GetItemCount(),
            14);
  EXPECT_EQ(camera->GetKeyText(2), "ImAlmSensor");
}

// A camera that keeps running another codec is told three times, then left alone with one
// error until the configured codec changes.
template <class TCamera>
void ExpectBoundedCorrection(TCamera& camera, const std::string& otherCodec, int32_t nextConfigured,
                             const std::string& nextOther) {
  // Without a metadata item store the camera's metadata set-up logged an error of its own.
  camera.ClearLastError();
  // The limit is three commands. The first three replies each queue one and log nothing, the
  // fourth queues nothing and logs the error, and the fifth does neither.
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Inquire(camera, otherCodec).size(), 1u);
    EXPECT_EQ(camera.GetLastErrorText(), "");
  }
  EXPECT_TRUE(Inquire(camera, otherCodec).empty());
  EXPECT_NE(camera.GetLastErrorText().find("does not take the video codec"), std::string::npos);
  // Cleared so that the next reply shows whether the error is logged a second time.
  camera.ClearLastError();
  EXPECT_TRUE(Inquire(camera, otherCodec).empty());
  EXPECT_EQ(camera.GetLastErrorText(), "");
  // Both properties are set because the two cameras compare different ones: the dual codec tests
  // configure VideoCodec, the multi-codec tests DefaultVideoCodec. The reply in nextOther must
  // differ from the new setting, or no command would be due.
  camera.VideoCodec().InitValue(nextConfigured);
  camera.DefaultVideoCodec().InitValue(nextConfigured);
  EXPECT_EQ(Inquire(camera, nextOther).size(), 1u);
}

TEST(JqmDualCodecCamera, CorrectionIsBounded) {
  auto camera = MakeDual();
  camera->VideoCodec().InitValue(0);
  ExpectBoundedCorrection(*camera, "&ImageCodec=mpeg4&", 1, "&ImageCodec=jpeg&");
}

// Mode 2 is jpeg-mpeg4. Five rounds of a wrong codec followed by the right one bring five
// commands, which is more than the limit of three, so a matching reply must set the count back to
// zero. The last reply of the loop matches, so the shared check starts from a fresh count.
TEST(JqmMultiCodecCamera, CorrectionIsBoundedAndATakenCodecStartsTheCountAgain) {
  auto camera = MakeMulti();
  camera->DefaultVideoCodec().InitValue(2);
  for (int32_t round = 0; round < 5; ++round) {
    EXPECT_EQ(Inquire(*camera, "&ImageCodec=jpeg&").size(), 1u);
    EXPECT_TRUE(Inquire(*camera, "&ImageCodec=jpeg-mpeg4&").empty());
  }
  ExpectBoundedCorrection(*camera, "&ImageCodec=jpeg&", 4, "&ImageCodec=mpeg4&");
}

// The modes are 0 JPEG, 1 MPEG4, 2 JPEG-MPEG4, 3 MPEG4-JPEG, 4 H264, 5 JPEG-H264 and 6 H264-JPEG.
// The order in a pair counts: mode 3 is not met by plain "mpeg4". Unlike the dual codec camera,
// this one also reads a value that ends the body without an "&". A reply without ImageCodec, as in
// the last row, brings no command.
TEST(JqmMultiCodecCamera, CodecDetectionTellsTheConfiguredMode) {
  const struct {
    int32_t Mode;
    int32_t Live;
    std::string Reply;
    std::vector<std::string> Queued;
    // With a one-codec mode the live codec becomes that mode even while the camera still reports
    // another: mode 1, live 0 and reply "jpeg" end with live 1. In the two-stream rows the live
    // codec is already one of the pair and stays.
    int32_t LiveAfter;
  } cases[] = {
      {5, 0, "a=1&ImageCodec=jpeg-h264&b=2", {}, 0},
      {0, 0, "a=1&ImageCodec=jpeg-h264&b=2", {"Set Video Codec|GET /command/camera.cgi?ImageCodec=JPEG"}, 0},
      {1, 0, "a=1&ImageCodec=jpeg&b=2", {"Set Video Codec|GET /command/camera.cgi?ImageCodec=MPEG4"}, 1},
      {4, 1, "a=1&ImageCodec=mpeg4-jpeg", {"Set Video Codec|GET /command/camera.cgi?ImageCodec=H264"}, 4},
      {6, 0, "a=1&ImageCodec=h264", {"Set Video Codec|GET /command/camera.cgi?ImageCodec=H264-JPEG"}, 0},
      {3, 1, "a=1&ImageCodec=mpeg4", {"Set Video Codec|GET /command/camera.cgi?ImageCodec=MPEG4-JPEG"}, 1},
      {2, 0, "a=1&b=2", {}, 0},
  };
  for (const auto& c : cases) {
    // The mode is part of the trace because the first two rows share the same reply.
    SCOPED_TRACE(c.Reply + " mode " + std::to_string(c.Mode));
    auto camera = MakeMulti();
    camera->DefaultVideoCodec().InitValue(c.Mode);
    camera->VideoCodec().InitValue(c.Live);
    EXPECT_EQ(Inquire(*camera, c.Reply), c.Queued);
    EXPECT_EQ(camera->VideoCodec().GetValue(), c.LiveAfter);
  }
}

// The plain settings go to the first codec of the mode and the "Secondary" ones to the second: in
// mode 2 these are Jp and M4, in mode 3 the secondary is Jp. Frame rates are 1000 divided by the
// interval, kept between 1 and the TV standard's maximum: 100 gives 10, 2000 gives 1, and 30 would
// give 33 but is held at 25 under PAL. An interval of 0 asks for the maximum, 25 or 30.
TEST(JqmMultiCodecCamera, ImageSettingsOfBothStreamsGoOutInOneCommand) {
  // The settings are set in order, the last one is requested; sizes run on firmware with the
  // 704-wide sizes.
  const struct {
    int32_t Mode;
    int32_t Live;
    int32_t TvStandard;
    // A wide size is stored as width times 1000 plus height, so 704576 is 704x576 and goes out as
    // "704,0". A plain width such as 320 goes out as "320,0".
    std::vector<std::pair<const char*, int32_t>> Settings;
    std::string Queued;
  } cases[] = {
      {0, 0, 0, {{"Interval", 0}}, "Set Interval|GET /command/camera.cgi?JpFrameRate=25"},
      {1, 1, 1, {{"Interval", 0}}, "Set Interval|GET /command/camera.cgi?M4FrameRate=30"},
      {4, 4, 0, {{"Interval", 2000}}, "Set Interval|GET /command/camera.cgi?H264FrameRate=1"},
      {0, 0, 0, {{"Interval", 30}}, "Set Interval|GET /command/camera.cgi?JpFrameRate=25"},
      {5, 0, 1, {{"Interval Secondary", 100}}, "Set Interval Secondary|GET /command/camera.cgi?H264FrameRate=10"},
      {1, 1, 0, {{"Resolution", 704576}}, "Set Resolution|GET /command/camera.cgi?M4ImageSize=704,0"},
      {2,
       0,
       0,
       {{"Resolution Secondary", 320}, {"Resolution", 704576}},
       "Set Resolution|GET /command/camera.cgi?JpImageSize=704,0&M4ImageSize=320,0"},
      {4, 4, 0, {{"Image Quality", 50}}, "Set Image Quality|GET /command/camera.cgi?H264BitRate=768"},
      {0, 0, 0, {{"Image Quality", 50}}, "Set Image Quality|GET /command/camera.cgi?JpQuality=5"},
      {2,
       0,
       0,
       {{"Image Quality Secondary", 100}},
       "Set Image Quality Secondary|GET /command/camera.cgi?M4BitRate=2048"},
      {3, 1, 0, {{"Image Quality Secondary", 100}}, "Set Image Quality Secondary|GET /command/camera.cgi?JpQuality=10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Queued);
    auto camera = MakeMulti();
    camera->DefaultVideoCodec().InitValue(c.Mode);
    camera->VideoCodec().InitValue(c.Live);
    camera->TvStandard().InitValue(c.TvStandard);
    camera->OfferWideSizes();
    // Drops what the set-up queued, so that the comparison below sees just the one command for the
    // settings.
    camera->TakeQueued();
    TProperty<int32_t>* property = nullptr;
    for (const auto& [name, value] : c.Settings) {
      property = dynamic_cast<TProperty<int32_t>*>(camera->FindProperty(name, false, false));
      ASSERT_NE(property, nullptr);
      // After the loop, property points at the last setting of the row. Requesting that one must
      // also send the settings before it, as in the row that sets both resolutions.
      property->SetValue(value);
    }
    EXPECT_TRUE(camera->Request(*property));
    EXPECT_EQ(camera->TakeQueued(), std::vector<std::string>{c.Queued});
    // Building the command has to clear the request mark, or the same setting would count as still
    // unsent.
    EXPECT_FALSE(property->IsRequestPending());
  }
}

// A new codec setting queues no command of its own, and its request is dropped. The command goes
// out later, when an inquiry reply shows the camera running something else, as
// CodecDetectionTellsTheConfiguredMode checks.
TEST(JqmMultiCodecCamera, ACodecChangeIsNotSentButInquired) {
  auto camera = MakeMulti();
  camera->TakeQueued();
  for (IProperty* property :
       std::initializer_list<IProperty*>{&camera->DefaultVideoCodec(), &camera->ScheduleVideoCodec()}) {
    dynamic_cast<TListProperty<int32_t>&>(*property).SetValue(2);
    camera->Request(*property);
    EXPECT_FALSE(property->IsRequestPending());
    EXPECT_TRUE(camera->TakeQueued().empty());
  }
}

// After a failed login the request is refused with an error naming the setting, and nothing is
// queued. The property keeps its new value of 320; just the sending is given up.
TEST(JqmMultiCodecCamera, SettingsAfterARefusedLoginAreDropped) {
  auto camera = MakeMulti();
  camera->TakeQueued();
  camera->SetAuthenticationFailed(true);
  camera->ResolutionSecondary().SetValue(320);
  EXPECT_FALSE(camera->Request(camera->ResolutionSecondary()));
  EXPECT_TRUE(camera->TakeQueued().empty());
  EXPECT_EQ(camera->GetLastErrorText(),
            "SendPropertyRequest: Will not set secondary image size because of earlier authentication failure");
  EXPECT_EQ(camera->ResolutionSecondary().GetValue(), 320);
}

// The live codec is 0 here. Trigger 2 looks at the schedule codec, triggers 4 and 16 at the alarm
// codec: if that codec is the live one, the recorder reads ring 0, otherwise ring 1. Row one has
// schedule codec 0 and so index 0; row two has schedule codec 1 and so index 1. Trigger 1 gets
// ring 0 though both recording codecs differ from the live one.
TEST(JqmMultiCodecCamera, RecordersReadTheRingOfTheirTrigger) {
  const struct {
    int32_t Schedule;
    int32_t Alarm;
    int32_t Trigger;
    int32_t Index;
  } cases[] = {{0, 1, 2, 0}, {1, 0, 2, 1}, {1, 0, 4, 0}, {0, 1, 4, 1}, {0, 1, 16, 1}, {1, 1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Trigger);
    auto camera = MakeMulti();
    camera->VideoCodec().InitValue(0);
    camera->ScheduleVideoCodec().InitValue(c.Schedule);
    camera->AlarmVideoCodec().InitValue(c.Alarm);
    // Starts at a value that is no ring index, so an output that was not written shows up.
    int32_t index = -1;
    CFrameRingBuffer* ring = camera->GetRingBufferForStream(c.Trigger, &index);
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(ring, camera->GetRingBuffer(c.Index));
  }
  auto camera = MakeMulti();
  EXPECT_NE(camera->GetRingBuffer(0), camera->GetRingBuffer(1));
  // One call has to reach both rings, or the two streams would keep frames for different lengths
  // of time.
  camera->SetFrameBufferMaxAge(CTimeInterval(0, 0, 0, 0, 9, 0));
  EXPECT_EQ(camera->GetRingBuffer(0)->GetMaxAge().GetValue(), CTimeInterval(0, 0, 0, 0, 9, 0).GetValue());
  EXPECT_EQ(camera->GetRingBuffer(1)->GetMaxAge().GetValue(), CTimeInterval(0, 0, 0, 0, 9, 0).GetValue());
}

// The rows sit at the edges of the firmware ranges: type 51 changes between 2.39 and 2.40. A
// higher number is not enough by itself, since type 50 has the sizes at 2.40 and 3.10 but not at
// 3.05. Type 55 has none even at 9.99. A single camera runs through the rows, so the answer must
// follow the present type and firmware.
TEST(JqmMultiCodecCamera, WideSizesByTypeAndFirmware) {
  const struct {
    int32_t Type;
    const char* Firmware;
    bool Wide;
  } cases[] = {{50, "3.05", false}, {50, "2.40", true},  {50, "3.10", true},  {58, "2.39", false},
               {59, "2.50", true},  {51, "2.40", true},  {51, "2.39", false}, {52, "2.30", true},
               {53, "1.20", true},  {63, "1.19", false}, {55, "9.99", false}, {50, "0.00", false}};
  auto camera = MakeMulti();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + " " + c.Firmware);
    camera->SetType(c.Type);
    camera->SetFirmware(c.Firmware);
    EXPECT_EQ(camera->Supports704Width(), c.Wide);
  }
}

TEST(JqmMultiCodecCamera, ListsLoseAWideSizeTheFirmwareNoLongerOffers) {
  auto camera = MakeMulti();
  camera->SetType(50);
  camera->SetFirmware("3.10");
  // Without identity nothing is rebuilt.
  camera->RefreshSettings();
  EXPECT_EQ(camera->Resolution().GetItemCount(), 4);

  camera->SetDeviceId(SObvCoreDeviceId(7));
  camera->RebuildResolutionLists();
  EXPECT_EQ(camera->Resolution().GetItemCount(), 5);
  EXPECT_EQ(camera->AlarmH264ResolutionList().GetItemValue(4), 704576);
  camera->Resolution().InitValue(704576);
  camera->SetScheduleResolution("704x576");
  // The dirty flag is cleared here so that the check below proves it was the refresh that set it.
  camera->SetDirtyDevice(false);

  camera->SetFirmware("3.05");
  // RefreshSettings returns true when it changed something. With 3.05 the fifth item goes, the
  // selected 704576 falls back to 640 and the schedule's "704x576" to "640x480". The second call
  // finds nothing left to change and returns false.
  EXPECT_TRUE(camera->RefreshSettings());
  EXPECT_EQ(camera->Resolution().GetItemCount(), 4);
  EXPECT_EQ(camera->Resolution().GetValue(), 640);
  EXPECT_EQ(camera->ScheduleResolution(), "640x480");
  EXPECT_TRUE(camera->IsDirty());
  EXPECT_FALSE(camera->RefreshSettings());

  // NTSC firmware that offers 704 wide: the PAL size becomes the NTSC one.
  camera->SetFirmware("3.10");
  camera->TvStandard().InitValue(1);
  // Any request still on the property is dropped before the wide size is put back as the starting
  // value.
  camera->Resolution().RemoveRequest();
  camera->Resolution().InitValue(704576);
  camera->SetScheduleResolution("704x576");
  EXPECT_TRUE(camera->RefreshSettings());
  EXPECT_EQ(camera->Resolution().GetValue(), 704480);
  EXPECT_EQ(camera->ScheduleResolution(), "704x480");
}

// The flag makes the item either a schedule or an alarm recording, not both. Resolution, rate and
// quality are given as display texts such as "5 fps", which the camera has to turn into numbers.
CCameraSchedule::CScheduleItem Item(bool schedule, const char* resolution, const char* rate, const char* quality) {
  CCameraSchedule::CScheduleItem item;
  item.ScheduleRecording = schedule;
  item.AlarmRecording = !schedule;
  item.Resolution = resolution;
  item.Framerate = rate;
  item.Quality = quality;
  return item;
}

// JPEG for the schedule and live MPEG-4 need two streams, which makes mode 2. Its first stream is
// JPEG and not the live codec, so the plain settings take the recording's values and the live ones
// move to the secondary settings.
TEST(JqmMultiCodecCamera, RecordingParametersOfTwoStreamsSwapWhenTheFirstIsNotTheLiveCodec) {
  auto camera = MakeMulti();
  camera->VideoCodec().InitValue(1);
  camera->ScheduleVideoCodec().InitValue(0);
  camera->AlarmVideoCodec().InitValue(1);
  int32_t interval = -1;
  int32_t scheduleInterval = -1;
  int32_t alarmInterval = -1;
  camera->UpdateRecordingParameters({Item(true, "320x240", "5 fps", "Level 8")}, interval, scheduleInterval,
                                    alarmInterval);
  EXPECT_EQ(camera->DefaultVideoCodec().GetValue(), 2);
  // The first stream of mode 2 is JPEG: the schedule's JPEG settings.
  EXPECT_EQ(camera->Resolution().GetValue(), 320);
  // The stream runs at 12 frames a second: 1000 / 12 is 83.3, kept as 83. The recording's own 5
  // fps is 1000 / 5 = 200, which comes back as the schedule interval. The alarm interval is 0, as
  // no item records on alarm.
  EXPECT_EQ(camera->Interval().GetValue(), 83);
  // A JPEG quality level counts in tens, so "Level 8" becomes 80.
  EXPECT_EQ(camera->ImageQuality().GetValue(), 80);
  // The second is the live MPEG-4 stream.
  EXPECT_EQ(camera->ResolutionSecondary().GetValue(), 640);
  EXPECT_EQ(camera->IntervalSecondary().GetValue(), 83);
  EXPECT_EQ(camera->ImageQualitySecondary().GetValue(), 50);
  // The JPEG recording wants 5 of the stream's 12 frames a second.
  EXPECT_EQ(scheduleInterval, 200);
  EXPECT_EQ(alarmInterval, 0);
}

TEST(JqmMultiCodecCamera, RecordingParametersOfOneCodecLeaveTheSecondStream) {
  auto camera = MakeMulti();
  for (TListProperty<int32_t>* codec :
       {&camera->VideoCodec(), &camera->ScheduleVideoCodec(), &camera->AlarmVideoCodec()})
    codec->InitValue(4);
  // The second stream's values are saved first, because the check is that they stay unchanged and
  // not that they have particular numbers.
  const int32_t secondary[3] = {camera->ResolutionSecondary().GetValue(), camera->IntervalSecondary().GetValue(),
                                camera->ImageQualitySecondary().GetValue()};
  int32_t interval = -1;
  int32_t scheduleInterval = -1;
  int32_t alarmInterval = -1;
  camera->UpdateRecordingParameters({Item(false, "320x240", "12 fps", "256 kbps")}, interval, scheduleInterval,
                                    alarmInterval);
  EXPECT_EQ(camera->DefaultVideoCodec().GetValue(), 4);
  EXPECT_EQ(camera->Resolution().GetValue(), 320);
  EXPECT_EQ(camera->Interval().GetValue(), 83);
  // Quality 50 goes out as H264BitRate=768 in the settings test above. On that scale 256 kbps is
  // 16.67, kept as 16.
  EXPECT_EQ(camera->ImageQuality().GetValue(), 16);
  // The recording asks for the same 12 fps at which the stream runs, so no frames need to be left
  // out and the interval is 0.
  EXPECT_EQ(alarmInterval, 0);
  EXPECT_EQ(camera->ResolutionSecondary().GetValue(), secondary[0]);
  EXPECT_EQ(camera->IntervalSecondary().GetValue(), secondary[1]);
  EXPECT_EQ(camera->ImageQualitySecondary().GetValue(), secondary[2]);
}

// Models.

constexpr uint32_t kAudio = uint32_t{1} << 25;

template <class TModel>
std::function<std::unique_ptr<CCamera>()> Model() {
  // Returns a factory and not a camera. The table is built before the recording head makers are in
  // place, so the camera must not be constructed until the loop calls the factory.
  return [] { return std::make_unique<CTestCodecCamera<TModel>>(eCorvellPanTiltAscii, true); };
}

TEST(JqmCodecModels, IdentityCapabilitiesAndHeadValues) {
  const std::vector<std::string> highDome = {
      "SetPanTiltLimits 16320 0 3600 4080 0 2040 900 16384 24 8 24 8 49152 5780 4335", "SetModelParameters 1 21 17",
      "SetPanTiltType 1", "SetAreaZoomCodec 1"};
  const struct {
    std::function<std::unique_ptr<CCamera>()> Make;
    int32_t Type;
    const char* Name;
    // Sums of distinct bits, so adding them equals combining them with "or". The rows that send
    // SetPanTiltLimits have bits 0x1 and 0x2, the others do not.
    uint32_t Capabilities;
    int32_t Presets;
    // In the rows with SetPanTiltLimits this equals the second number from the end of that call,
    // for example 5780 for the Q14. The rows without it keep 4500.
    int32_t HorizontalView;
    int32_t TourMax;
    int32_t ExposureItems;  // 2: only "Full auto" and "Shutter Priority"
    bool Masking;
    std::vector<std::string> Head;
  } cases[] = {
      // clang-format off
      {Model<CCorvellJqmQ14Camera>(), 59, "JQM-Q14 Camera", 0xFF + 0x100 + 0x800 + 0x40000 + kAudio,
       16, 5780, 24, 3, false, highDome},
      {Model<CCorvellJqmQ17Camera>(), 51, "JQM-Q17 Camera", 0xFF + 0x100 + 0x800 + 0x1000 + 0x40000 + kAudio,
       16, 4200, 24, 3, false,
       {"SetPanTiltLimits 4896 0 3400 1656 0 468 1150 16384 24 8 24 8 49152 4200 3210", "SetModelParameters 1 21 17",
        "SetPanTiltType 1", "SetAreaZoomCodec 1"}},
      {Model<CCorvellJqmQ09Camera>(), 63, "JQM-Q09 Camera", 0x8 + 0x20 + 0x100 + 0x800 + 0x40000 + kAudio,
       0, 4500, 0, 2, false, {"SetModelParameters 9 7 0"}},
      {Model<CCorvellJqmQ06Camera>(), 53, "JQM-Q06 Camera", 0x8 + 0x20 + 0x100 + kAudio,
       0, 4500, 0, 2, false, {"SetModelParameters 8 7 0"}},
      {Model<CCorvellJqmQ02Camera>(), 55, "JQM-Q02 Camera", 0x8 + 0x100 + 0x1000 + 0x40000,
       0, 4500, 0, 2, false, {"SetModelParameters 7 13 0"}},
      {Model<CCorvellJqmQ11Camera>(), 49, "JQM-Q11 Camera", 0x1 + 0x2 + 0x8 + 0x10 + 0x100 + 0x40000 + kAudio,
       8, 5580, 7, 2, true,
       {"SetPanTiltLimits 1124 0 1200 562 56 262 750 1031 15 7 7 0 0 5580 4330", "SetModelParameters 1 13 14"}},
      {Model<CCorvellJqmQ15Camera>(), 47, "JQM-Q15 Camera",
       0x1 + 0x2 + 0x4 + 0x8 + 0x10 + 0x40 + 0x80 + 0x100 + 0x800 + 0x1000 + 0x40000 + kAudio,
       16, 4800, 24, 3, true,
       {"SetPanTiltLimits 4534 0 3400 1600 -400 0 1200 16384 24 8 24 8 49152 4800 3600", "SetModelParameters 1 21 17",
        "SetPanTiltType 3"}},
      {Model<CCorvellJqmQ05Camera>(), 42, "JQM-Q05 Camera", 0x8 + 0x100 + 0x40000 + kAudio,
       0, 4500, 0, 2, false, {"SetModelParameters 4 7 0"}},
      {Model<CCorvellJqmQ10Camera>(), 40, "JQM-Q10 Camera", 0x8 + 0x100 + 0x1000 + 0x40000 + kAudio,
       0, 4500, 0, 2, false, {"SetModelParameters 5 13 0"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Must exist before the camera is made, so that the head the constructor creates is a
    // recording one that Last can return.
    CRecordingHeadMakers makers;
    std::unique_ptr<CCamera> base = c.Make();
    // The cast has to be dynamic, because a static_cast cannot go down from a virtual base.
    auto& camera = dynamic_cast<CCorvellJqmCamera&>(*base);
    CRecordingHead* head = CRecordingHeadMakers::Last();
    ASSERT_NE(head, nullptr);
    // The calls are compared in order and as a complete list, so an extra or reordered model call
    // fails the row as well.
    EXPECT_EQ(head->TakeModel(), c.Head);
    EXPECT_EQ(camera.GetTypeCode(), c.Type);
    EXPECT_EQ(camera.GetName(), c.Name);
    SShadowTourStatus capabilities;
    camera.GetCapabilities(capabilities);
    EXPECT_EQ(static_cast<uint32_t>(capabilities.Status), c.Capabilities);
    SValueRange tour;
    camera.GetTourStatus(tour);
    EXPECT_EQ(tour.Max, c.TourMax);
    auto& view = dynamic_cast<ITestModelView&>(*base);
    EXPECT_EQ(view.Presets(), c.Presets);
    EXPECT_EQ(view.HorizontalView(), c.HorizontalView);
    EXPECT_EQ(camera.GetMaskWithoutPosition(), c.Masking);
    const auto* exposure = dynamic_cast<TListProperty<int32_t>*>(camera.FindProperty("Bright Exp Mode", false, false));
    ASSERT_NE(exposure, nullptr);
    // The 3 in the table stands for "more than two", not for exactly three items. With two items
    // the selected value must also be 0.
    if (c.ExposureItems == 2) {
      EXPECT_EQ(exposure->GetItemCount(), 2);
      EXPECT_EQ(exposure->GetValue(), 0);
    } else {
      EXPECT_GT(exposure->GetItemCount(), 2);
    }
  }
}

TEST(JqmCodecModels, AModelWithoutPanTiltBitsRefusesHeadCallsThoughItHasAHead) {
  CRecordingHeadMakers makers;
  CTestCodecCamera<CCorvellJqmQ09Camera> camera(eCorvellPanTiltAscii, true);
  CRecordingHead* head = CRecordingHeadMakers::Last();
  ASSERT_NE(head, nullptr);
  // Throws away the calls made during construction, so that anything recorded afterwards comes
  // from the calls below.
  head->Take();
  // One call each for pan/tilt, zoom, focus and presets. None may reach the head: its presence
  // alone does not allow them, the model's capabilities have to as well.
  camera.AbsolutePanTilt(1, 2);
  camera.ContinuousZoom(3);
  camera.ContinuousFocus(4, 0);
  camera.SetPreset(1, "p");
  EXPECT_TRUE(head->Take().empty());
  EXPECT_EQ(camera.Presets(), 0);
}

}  // namespace
