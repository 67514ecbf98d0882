// A manual recording every frame (interval 0) of the JPEG stream of each camera family, whose
// frame-rate lists count in units of their own, against the fake camera sending numbered
// pictures at the rate the camera's list is set to: every picture sent is in the files; and
// the table of the ways pictures arrive against the kinds of recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/DeviceRecorder.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/NumberingCamera.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "platform/os/tests/support/PollUntil.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kPictures = 30;

// One location in a folder for every recording.
class CFolderStorage : public IDeviceStorageLocations {
 public:
  explicit CFolderStorage(std::string folder) : m_Folder(std::move(folder)) { SetDeviceStorageLocations(this); }
  ~CFolderStorage() override { SetDeviceStorageLocations(nullptr); }
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  SObvCoreDeviceId GetAvailableStorageLocation(const STypedExtendedId&, int32_t) override {
    return SObvCoreDeviceId(1);
  }
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId&) override { return (m_Folder + "/").c_str(); }

 private:
  std::string m_Folder;
};

void InitList(CCamera& camera, const char* name, int32_t value) {
  dynamic_cast<TProperty<int32_t>&>(*camera.FindProperty(name, false, false)).InitValue(value);
}

struct SFamily {
  const char* Name;
  // "Jpeg Frame Rate List" for 10 pictures a second, in the family's unit.
  int32_t TenPerSecond;
  // The routes of its inquiries, without braces, and the route of its JPEG stream.
  std::string Routes;
  std::string StreamRoute;
  std::function<std::unique_ptr<CCamera>(int32_t port)> Make;
};

TEST(ManualRecordingPeer, EveryPictureIsRecordedAtIntervalZero) {
  const SFamily families[] = {
      {"self-describing camera, whole frames a second", 10,
       "\"/command/inquiry.cgi?inq=system\": {\"body\": \"ModelName=XY-1&SoftVersion=1.00\"},\n"
       " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&ImageCodec=jpeg\"},\n"
       " \"/command/*\": {\"body\": \"OK\"}",
       "/mjpeg",
       [](int32_t port) -> std::unique_ptr<CCamera> {
         auto camera = std::make_unique<CTestGenericCamera>("XY-1", port);
         camera->SetDiscovered();
         for (TListProperty<int32_t>* codec : {&camera->DefaultVideoCodec(), &camera->VideoCodec(),
                                               &camera->ScheduleVideoCodec(), &camera->AlarmVideoCodec()})
           codec->InitValue(0);
         return camera;
       }},
      {"JPEG camera, hundredths", 1000,
       "\"/command/inquiry.cgi?inq=sysinfo\": {\"body\": \"Model=JQM-Q13&SoftVersion=2.00&\"},\n"
       " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&VideoStd=pal&\"},\n"
       " \"/command/inquiry.cgi?inq=tvstandard\": {\"body\": \"TvStandard=pal\"},\n"
       " \"/command/inquiry.cgi?inq=tcpip\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
       " \"/command/*\": {\"body\": \"OK\"}",
       "/image*",
       [](int32_t port) -> std::unique_ptr<CCamera> {
         auto camera = std::make_unique<CTestJpgCamera>(false);
         camera->Port().SetServerName("127.0.0.1");
         camera->Port().SetServerPort(port);
         return camera;
       }},
  };
  for (const SFamily& family : families) {
    SCOPED_TRACE(family.Name);
    CTempFolder folder;
    const std::string store = folder / "store";
    fs::create_directories(store);
    CFolderStorage storage(store);
    CFileRecorderFactory recorders;
    CNumberingCamera peer(folder, kPictures, family.Routes, family.StreamRoute);
    ASSERT_NE(peer.Port, 0);
    std::unique_ptr<CCamera> camera = family.Make(peer.Port);
    InitList(*camera, "Jpeg Frame Rate List", family.TenPerSecond);
    InitList(*camera, "Interval", 100);

    const CTimeInterval noPreRecording;
    const uint8_t id =
        camera->AddRecorder(0, 0, eRecordTriggerManual, nullptr, &noPreRecording, nullptr, nullptr, 0, 0);
    ASSERT_NE(id, 0);
    ASSERT_EQ(peer.AwaitSent(), kPictures);
    // Every picture received, and the last of them taken by the recorder.
    CFrameRingBuffer* ring = camera->GetRingBuffer(camera->GetRingBufferIndex(eRecordTriggerManual));
    ASSERT_NE(ring, nullptr);
    PollUntil([&] {
      CDateTime last;
      camera->GetRecorderInfo(id, nullptr, nullptr, nullptr, nullptr, &last, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
      return ring->GetNewestIndex() + 1 >= kPictures && last == ring->GetNewestTime();
    });
    EXPECT_TRUE(camera->DeleteRecorder(id));
    camera->Close(true, false);

    std::vector<int32_t> all(kPictures);
    for (int32_t j = 0; j < kPictures; ++j) all[static_cast<size_t>(j)] = j;
    EXPECT_EQ(RecordedNumbers(store, peer.Pictures()), all);
  }
}

// The ways pictures arrive from a JPEG camera against the kinds of recording a camera runs,
// all four recorders on the one stream of each way. A recording of every picture holds every
// picture the camera sent; one at a slower interval passes over only pictures within the
// interval after the one it kept, counts them and logs their number once; an alarm recording
// holds every picture from its pre-alarm span on. The times stored are the camera's spacing:
// a burst that arrives at once after a stall keeps the times its pictures were taken at.
struct SWay {
  const char* Name;
  int32_t Pictures;
  int32_t Fps;
  const char* Pacing;  // members of the peer's stream object
};

struct SKind {
  const char* Name;
  int32_t Trigger;
  int32_t IntervalMs;  // as the caller asks it
  int32_t ExpectedMs;  // the interval the recording keeps, 0 every picture
  int32_t PreAlarmMs;  // > 0: started later, with that pre-alarm span
};

const SWay kWays[] = {
    {"Steady", 60, 10, ""},
    {"BurstsAfterStalls", 90, 10, R"(, "stalls": [5, 12, 20], "stall_gap": 8)"},
    {"FasterThanAsked", 100, 20, ""},
    {"SlowerThanAsked", 16, 2, ""},
    {"CameraRestartsItsStream", 60, 10, R"(, "restart_after": 25)"},
};

const SKind kKinds[] = {
    {"ManualEveryPicture", eRecordTriggerManual, 0, 0, 0},
    {"ManualSlower", eRecordTriggerManual, 250, 250, 0},
    {"Schedule", eRecordTriggerSchedule, 300, 300, 0},
    {"AlarmWithPreAlarm", eRecordTriggerAlarm, 0, 0, 2000},
};

// The recorders the camera starts, kept to read their figures.
class CKeepingRecorderFactory : public IDeviceRecorderFactory {
 public:
  CKeepingRecorderFactory() { SetDeviceRecorderFactory(this); }
  ~CKeepingRecorderFactory() override { SetDeviceRecorderFactory(nullptr); }
  std::unique_ptr<IDeviceRecorder> CreateRecorder() override {
    auto recorder = std::make_unique<CFileRecorder>();
    recorder->Create(nullptr, nullptr, nullptr);
    Made.push_back(recorder.get());
    return recorder;
  }
  std::vector<CFileRecorder*> Made;
};

struct SPicture {
  int32_t Number = -1;
  double Time = 0;  // seconds since 1970
};

double Seconds(const CDateTime& time) {
  return static_cast<double>(time.GetValue() - CDateTime::kUnixEpoch) / static_cast<double>(kTicksPerSecond);
}

// The pictures of the recording whose files begin with the base name, in order, their times in
// seconds since 1970.
std::vector<SPicture> Recorded(const std::string& folder, const std::string& baseName,
                               const std::map<std::string, int32_t>& numbers) {
  std::vector<SPicture> pictures;
  for (const SNumberedPicture& picture : RecordedPictures(folder, numbers, baseName + " "))
    pictures.push_back({picture.Number, Seconds(picture.Time)});
  return pictures;
}

std::string Listed(const std::vector<SPicture>& pictures) {
  std::string text;
  for (const SPicture& picture : pictures) text += " " + std::to_string(picture.Number);
  return text;
}

void PrintTo(const SWay& way, std::ostream* out) { *out << way.Name; }

class RecordingArrivals : public ::testing::TestWithParam<SWay> {};

TEST_P(RecordingArrivals, EachRecordingKindKeepsWhatItAskedFor) {
  const SWay& way = GetParam();
  CTempFolder folder;
  const std::string store = folder / "store";
  fs::create_directories(store);
  CFolderStorage storage(store);
  CKeepingRecorderFactory recorders;
  CNumberingCamera peer(folder, way.Pictures,
                        "\"/command/inquiry.cgi?inq=sysinfo\": {\"body\": \"Model=JQM-Q13&SoftVersion=2.00&\"},\n"
                        " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&VideoStd=pal&\"},\n"
                        " \"/command/inquiry.cgi?inq=tvstandard\": {\"body\": \"TvStandard=pal\"},\n"
                        " \"/command/inquiry.cgi?inq=tcpip\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
                        " \"/command/*\": {\"body\": \"OK\"}",
                        "/image*", way.Fps, way.Pacing, true);
  ASSERT_NE(peer.Port, 0);
  auto camera = std::make_unique<CTestJpgCamera>(false);
  camera->Port().SetServerName("127.0.0.1");
  camera->Port().SetServerPort(peer.Port);
  // As a camera reads before its stream starts: "Interval" 0, its list at 10 a second.
  InitList(*camera, "Jpeg Frame Rate List", 1000);
  InitList(*camera, "Interval", 0);
  CFrameRingBuffer* ring = camera->GetRingBuffer(camera->GetRingBufferIndex(eRecordTriggerManual));
  ASSERT_NE(ring, nullptr);
  const auto awaitPictures = [&](int32_t count) {
    return PollUntil([&] { return ring->GetNewestIndex() + 1 >= count; }, std::chrono::minutes(2));
  };

  const CTimeInterval noPreRecording;
  std::vector<uint8_t> ids(std::size(kKinds), 0);
  std::vector<CFileRecorder*> made(std::size(kKinds), nullptr);
  std::vector<double> starts(std::size(kKinds), 0);
  const auto start = [&](size_t k) {
    const SKind& kind = kKinds[k];
    const CTimeInterval preAlarm(int64_t{kind.PreAlarmMs} * kTicksPerMillisecond);
    const CDateTime now = CDateTime::Now();
    starts[k] = Seconds(now);
    ids[k] = camera->AddRecorder(kind.IntervalMs, 0, kind.Trigger, &now,
                                 kind.PreAlarmMs > 0 ? &preAlarm : &noPreRecording, nullptr, nullptr, 0, 0);
    made[k] = recorders.Made.empty() ? nullptr : recorders.Made.back();
  };
  for (size_t k = 0; k < std::size(kKinds); ++k)
    if (kKinds[k].PreAlarmMs == 0) start(k);
  // The alarm comes once the ring holds more than its pre-alarm span.
  ASSERT_TRUE(awaitPictures(way.Pictures / 2));
  for (size_t k = 0; k < std::size(kKinds); ++k)
    if (kKinds[k].PreAlarmMs > 0) start(k);
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    ASSERT_NE(ids[k], 0) << kKinds[k].Name;
    ASSERT_NE(made[k], nullptr) << kKinds[k].Name;
  }
  ASSERT_EQ(peer.AwaitSent(), way.Pictures);
  ASSERT_TRUE(awaitPictures(way.Pictures));
  std::vector<int32_t> skipped(std::size(kKinds), 0);
  std::vector<std::string> baseNames(std::size(kKinds));
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    ASSERT_TRUE(made[k]->WaitUntilWritten(120000)) << kKinds[k].Name;
    skipped[k] = made[k]->GetFramesSkipped();
    baseNames[k] = made[k]->GetBaseName().c_str();
  }
  for (const uint8_t id : ids) EXPECT_TRUE(camera->DeleteRecorder(id));
  camera->Close(true, false);

  const std::map<std::string, int32_t> numbers = peer.Pictures();
  ASSERT_EQ(numbers.size(), static_cast<size_t>(way.Pictures));
  const std::vector<double> sent = peer.SentTimes();
  ASSERT_EQ(sent.size(), static_cast<size_t>(way.Pictures));
  const double spacing = 1.0 / way.Fps;
  std::vector<SPicture> every;
  for (size_t k = 0; k < std::size(kKinds); ++k) {
    const SKind& kind = kKinds[k];
    SCOPED_TRACE(kind.Name);
    const std::vector<SPicture> pictures = Recorded(store, baseNames[k], numbers);
    ASSERT_FALSE(pictures.empty());
    if (k == 0) every = pictures;
    const auto stored = [&](int32_t number) {
      const auto found = std::find_if(every.begin(), every.end(),
                                      [&](const SPicture& picture) { return picture.Number == number; });
      return found != every.end() ? found->Time : 0.0;
    };
    for (size_t i = 0; i < pictures.size(); ++i) {
      ASSERT_GE(pictures[i].Number, 0) << "a picture the camera never sent";
      if (i > 0) {
        ASSERT_GT(pictures[i].Number, pictures[i - 1].Number) << Listed(pictures);
      }
    }
    if (kind.ExpectedMs == 0) {
      // Every picture from the first on.
      EXPECT_EQ(pictures.back().Number, way.Pictures - 1) << Listed(pictures);
      EXPECT_EQ(pictures.back().Number - pictures.front().Number + 1, static_cast<int32_t>(pictures.size()))
          << Listed(pictures);
      EXPECT_EQ(skipped[k], 0);
    } else {
      // Only pictures within the interval after the last one kept are passed over, and each
      // is counted.
      size_t next = 0;
      for (int32_t n = pictures.front().Number; n <= way.Pictures - 1; ++n) {
        if (next < pictures.size() && pictures[next].Number == n) {
          ++next;
          continue;
        }
        ASSERT_GT(next, 0u);
        // Judged by the times the recorder read, which the every-picture recording holds.
        // The schedule takes a picture from half the camera's spacing before it is due, as far
        // as its pictures have shown that spacing: at the start of a stream it takes the
        // camera to send at the interval, so the last one kept may have come up to half an
        // interval early.
        const double early = std::max(spacing, kind.ExpectedMs / 2000.0);
        EXPECT_LT(stored(n) - stored(pictures[next - 1].Number), kind.ExpectedMs / 1000.0 + early)
            << "picture " << n << " passed over;" << Listed(pictures);
      }
      EXPECT_EQ(skipped[k], way.Pictures - pictures.front().Number - static_cast<int32_t>(pictures.size()))
          << Listed(pictures);
      if (way.Fps * kind.ExpectedMs > 1000) {
        EXPECT_GT(skipped[k], 0);
      }
    }
    // From the recording's start on, less its pre-alarm span: the picture before the first
    // was taken before that. On a busy machine the first pictures may have come before a
    // recording started later than the first was asked for; they are not its own.
    const double from = starts[k] - kind.PreAlarmMs / 1000.0;
    if (kind.PreAlarmMs > 0) {
      EXPECT_GE(pictures.front().Time, from - 0.001);
    }
    if (pictures.front().Number > 0) {
      EXPECT_LT(stored(pictures.front().Number - 1), from + 0.001) << Listed(pictures);
    }
    // The stored times keep the camera's spacing: each picture's delay from when the camera
    // took it differs from the recording's usual delay by less than the stalls lasted.
    std::vector<double> delays;
    for (const SPicture& picture : pictures) delays.push_back(picture.Time - sent[static_cast<size_t>(picture.Number)]);
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const double usual = sorted[sorted.size() / 2];
    // What the camera's clock promises: two spacings, one since a picture is whole only once
    // the next begins, and one by which a picture read alone at the pace may come late; three
    // quarters of a second at the least, since a receiver that a busy machine keeps that far
    // behind while it reads a picture at a time at the camera's pace looks on time. However
    // late it comes to a backlog, the backlog keeps its spacing: one squeezed to the moment it
    // was read is off by the stall's length.
    const double tolerance = std::max(0.75, 2 * spacing);
    for (size_t i = 0; i < pictures.size(); ++i)
      EXPECT_LT(std::abs(delays[i] - usual), tolerance)
          << "picture " << pictures[i].Number << " stored " << delays[i] - usual << " s off the camera's spacing";
    // The stored times keep the pictures' order. How many share one moment is the receiver's
    // lateness on a busy machine, not the product's: a burst squeezed into one moment is
    // off its spacing by its length, which the check above finds.
    for (size_t i = 1; i < pictures.size(); ++i) {
      EXPECT_GE(pictures[i].Time, pictures[i - 1].Time)
          << "picture " << pictures[i].Number << " stored before the one before it";
    }
  }
  // The every-picture recording holds all the camera sent.
  EXPECT_EQ(static_cast<int32_t>(every.size()), way.Pictures) << Listed(every);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordingArrivals, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<SWay>& info) { return std::string(info.param.Name); });

}  // namespace
