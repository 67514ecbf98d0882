/*
 * Makes small recordings with the fixture tool, loads them through the static movie and audio
 * interfaces and compares the answers with what a separate Python reader says of the same files.
 * Loading writes a slot number into an extended id, and later calls find the file by that number
 * until it is unloaded. The slot tables outlive a single test, so tests that load files also
 * unload them, and those that expect slot 1 first rely on it. Cues and frames arrive in the
 * background, which is why results are polled with WaitFor. A table of function pointers lets one
 * test body serve both interfaces.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiAudioFile.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreAudioFile.h"
#include "core/api/ObvCoreMovieFile.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/camera/AudioDevice.h"
#include "core/camera/Camera.h"
#include "core/media/DecodedFrame.h"
#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/library/MetaDataSample.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaRingBuffer.h"
#include "core/metadata/library/tests/MetaItemStoreSupport.h"
#include "core/metadata/library/tests/MetaTestFrames.h"
#include "core/recordings/FileCamera.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/UseLock.h"
#include "platform/os/tests/support/TempFolder.h"

// Movie and audio recordings through the core interface, as the player plays them: load,
// poll the cue status, play, step, cue and query; and the tables behind the two interfaces.

namespace {

// Core times count in steps of 100 ns, so a millisecond is 10000 of them and a second 10000000.
constexpr int64_t kMillisecond = 10000;

// What the fixture's own reader says of a recording file: its frame count and the times
// of its first and last frame.
struct SManifest {
  // Stays -1 when the reader fails, which the caller's check for more than 10 frames then catches.
  int64_t FrameCount = -1;
  uint64_t FirstFrameTime = 0;
  uint64_t LastFrameTime = 0;
};

// Pipes the reader's JSON through a second Python call that prints three numbers on one line. The
// path stands in single quotes in the shell command, so it must not contain one itself.
SManifest ReadManifest(const std::string& path) {
  const std::string command = "TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/dump_recording --json '" + path +
                              "' | /usr/bin/python3 -c 'import json,sys; r=json.load(sys.stdin)[\"record\"]; "
                              "print(r[\"frame_count\"], r[\"first_frame_time\"], r[\"last_frame_time\"])'";
  SManifest manifest;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // Locals of exactly the types that %lld and %llu demand; int64_t and uint64_t may be other
    // types of the same size.
    long long count = 0;
    unsigned long long first = 0;
    unsigned long long last = 0;
    // The manifest is filled only if all three numbers were read. A command that fails still opens
    // a pipe but prints nothing, and the manifest keeps its defaults.
    if (fscanf(pipe, "%lld %llu %llu", &count, &first, &last) == 3) {
      manifest = SManifest{count, first, last};
    }
    pclose(pipe);
  }
  return manifest;
}

// The times of the frames the fixture's own reader finds whole in a recording file, in file
// order.
std::vector<uint64_t> ReadFrameTimes(const std::string& path) {
  // The script has real line breaks, as Python does not allow a for statement after a semicolon.
  // Frames the reader marks with a problem are left out, and the time is that of the frame's first
  // element.
  const std::string command = "TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/dump_recording --json '" + path +
                              "' | /usr/bin/python3 -c 'import json,sys\n"
                              "for f in json.load(sys.stdin)[\"frames\"]:\n"
                              "  if f[\"problem\"] is None: print(f[\"elements\"][0][\"info\"][\"time\"])'";
  std::vector<uint64_t> times;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // Reading stops at the end of the output or at the first text that is no number. A failed
    // command therefore gives an empty list, which the caller's size check notices.
    unsigned long long time = 0;
    while (fscanf(pipe, "%llu", &time) == 1) times.push_back(time);
    pclose(pipe);
  }
  return times;
}

// Brings an interface time to the core's 100 ns count, the unit in which the reader's manifest
// gives its times; ApiTime below goes the other way.
uint64_t CoreTime(const SObvCoreTime& time) {
  CDateTime core;
  CObvCoreUtility::ApiTimeToTime(time, core);
  return core.GetValue();
}

SObvCoreTime ApiTime(uint64_t value) {
  SObvCoreTime time;
  CObvCoreUtility::TimeToApiTime(CDateTime(value), time);
  return time;
}

// One frame as the player's decoder takes it, through the device behind the id: the index
// of the frame after `last`, or of the one at the playback point.
int32_t TakeMovieFrame(const SObvCoreExtendedId& id, int32_t last) {
  // The lock object lives until the function returns and so spans both the lookup of the device
  // and the call on it.
  CObvCoreUseLock use(id);
  // The cast gives null for a missing device as well as for one that is no camera. Both end in -1,
  // the same answer as for no frame, so a caller that polls simply tries again.
  auto* camera = dynamic_cast<CCamera*>(CObvCoreUtility::GetDevice(id, true, false, true));
  SDecodedFrame frame;
  return camera != nullptr ? camera->GetCurrentFrame(frame, last, nullptr, nullptr, nullptr) : -1;
}

// The sound's counterpart of TakeMovieFrame, with the same meaning of `last` and of -1. The
// frame's data is dropped because the tests compare indexes and times.
int32_t TakeAudioFrame(const SObvCoreExtendedId& id, int32_t last) {
  CObvCoreUseLock use(id);
  auto* microphone = dynamic_cast<CAudioDevice*>(CObvCoreUtility::GetDevice(id, true, false, true));
  CDataArray data;
  SAudioInfo info;
  return microphone != nullptr ? microphone->GetCurrentFrame(data, info, last, nullptr) : -1;
}

// A speed is written as a time span: zero stands still, and one second is normal speed, read back
// further down as 10000000.
const SObvCoreTime kStopped = SObvCoreTime::FromSpan(0, 0, 0, 0, 0, 0);
const SObvCoreTime kNormal = SObvCoreTime::FromSpan(0, 0, 0, 0, 1, 0);

// The calls both interfaces have, so that one test plays a movie and its sound alike.
struct SFileApi {
  const char* Name;
  // Both interface classes declare these calls as static members with equal signatures, so plain
  // function pointers can hold either. The two tables below are filled by position, and neighbours
  // such as GetStartTime and GetEndTime have the same type: a swapped pair would compile and test
  // the wrong call.
  int32_t (*LoadOne)(SObvCoreExtendedId&, const char*);
  int32_t (*Unload)(const SObvCoreExtendedId&);
  int32_t (*GetCueStatus)(const SObvCoreExtendedId&, int32_t&);
  int32_t (*Cue)(const SObvCoreExtendedId&, const SObvCoreTime&, const SObvCoreTime&, bool);
  int32_t (*CueToBegin)(const SObvCoreExtendedId&, const SObvCoreTime&, bool);
  int32_t (*StepFrames)(const SObvCoreExtendedId&, int32_t);
  int32_t (*PlayAtSpeed)(const SObvCoreExtendedId&, const SObvCoreTime&);
  int32_t (*GetPlaySpeed)(const SObvCoreExtendedId&, SObvCoreTime&);
  int32_t (*GetStartTime)(const SObvCoreExtendedId&, SObvCoreTime&);
  int32_t (*GetEndTime)(const SObvCoreExtendedId&, SObvCoreTime&);
  int32_t (*GetFileStartTime)(const SObvCoreExtendedId&, SObvCoreTime&);
  int32_t (*GetFileEndTime)(const SObvCoreExtendedId&, SObvCoreTime&);
  int32_t (*GetCurrentFrameTime)(const SObvCoreExtendedId&, SObvCoreTime&);
  int32_t (*IsReachedBegin)(const SObvCoreExtendedId&);
  int32_t (*IsReachedEnd)(const SObvCoreExtendedId&);
  int32_t (*GetFileName)(const SObvCoreExtendedId&, CStdStr&);
  int32_t (*SetAttachedId3)(const SObvCoreExtendedId&, const SObvCoreExtendedId&);
  int32_t (*GetAttachedId3)(const SObvCoreExtendedId&, SObvCoreExtendedId&);
  int32_t (*SetAttachedValue)(const SObvCoreExtendedId&, int32_t);
  int32_t (*GetAttachedValue)(const SObvCoreExtendedId&, int32_t&);
  int32_t (*UnloadAll)();
  // A pointer to the id's number field that belongs to this interface, read as id.*api.FileId,
  // because movie and audio slots are numbered separately.
  int32_t SObvCoreExtendedId::*FileId;
  // Points to the helpers above and not to an interface call, since frames are taken from the
  // device behind the id.
  int32_t (*TakeFrame)(const SObvCoreExtendedId&, int32_t);
};

// The address of this object is also used to tell a movie from its sound, so it has to be passed
// on by reference and not as a copy.
const SFileApi kMovieApi{"movie",
                         &CObvCoreApiMovieFile::LoadCamFile,
                         &CObvCoreApiMovieFile::UnloadFile,
                         &CObvCoreApiMovieFile::GetCueStatus,
                         &CObvCoreApiMovieFile::Cue,
                         &CObvCoreApiMovieFile::CueToBegin,
                         &CObvCoreApiMovieFile::StepFrames,
                         &CObvCoreApiMovieFile::PlayAtSpeed,
                         &CObvCoreApiMovieFile::GetPlaySpeed,
                         &CObvCoreApiMovieFile::GetStartTime,
                         &CObvCoreApiMovieFile::GetEndTime,
                         &CObvCoreApiMovieFile::GetFileStartTime,
                         &CObvCoreApiMovieFile::GetFileEndTime,
                         &CObvCoreApiMovieFile::GetCurrentFrameTime,
                         &CObvCoreApiMovieFile::IsReachedBegin,
                         &CObvCoreApiMovieFile::IsReachedEnd,
                         &CObvCoreApiMovieFile::GetFileName,
                         &CObvCoreApiMovieFile::SetAttachedId3,
                         &CObvCoreApiMovieFile::GetAttachedId3,
                         &CObvCoreApiMovieFile::SetAttachedValue,
                         &CObvCoreApiMovieFile::GetAttachedValue,
                         &CObvCoreApiMovieFile::UnLoadAllRecordings,
                         &SObvCoreExtendedId::MovieFileId,
                         &TakeMovieFrame};

// Same order as the movie table. Besides the class it differs in the load call, the number field
// and the helper that takes frames.
const SFileApi kAudioApi{"audio",
                         &CObvCoreApiAudioFile::LoadAudFile,
                         &CObvCoreApiAudioFile::UnloadFile,
                         &CObvCoreApiAudioFile::GetCueStatus,
                         &CObvCoreApiAudioFile::Cue,
                         &CObvCoreApiAudioFile::CueToBegin,
                         &CObvCoreApiAudioFile::StepFrames,
                         &CObvCoreApiAudioFile::PlayAtSpeed,
                         &CObvCoreApiAudioFile::GetPlaySpeed,
                         &CObvCoreApiAudioFile::GetStartTime,
                         &CObvCoreApiAudioFile::GetEndTime,
                         &CObvCoreApiAudioFile::GetFileStartTime,
                         &CObvCoreApiAudioFile::GetFileEndTime,
                         &CObvCoreApiAudioFile::GetCurrentFrameTime,
                         &CObvCoreApiAudioFile::IsReachedBegin,
                         &CObvCoreApiAudioFile::IsReachedEnd,
                         &CObvCoreApiAudioFile::GetFileName,
                         &CObvCoreApiAudioFile::SetAttachedId3,
                         &CObvCoreApiAudioFile::GetAttachedId3,
                         &CObvCoreApiAudioFile::SetAttachedValue,
                         &CObvCoreApiAudioFile::GetAttachedValue,
                         &CObvCoreApiAudioFile::UnLoadAllRecordings,
                         &SObvCoreExtendedId::AudioFileId,
                         &TakeAudioFrame};

// Waits until the cue is over; its status.
int32_t SettleCue(const SFileApi& api, const SObvCoreExtendedId& id) {
  // A status of 0 means that the cue is still running, and it is also what comes back if the wait
  // runs out. The return code is checked too, because an id that names no slot answers with status
  // 2 and an error.
  int32_t status = 0;
  WaitFor([&] { return api.GetCueStatus(id, status) == OBV_OK && status != 0; });
  return status;
}

// Takes frames, each time with the index got last, until no other comes; the last index.
int32_t TakeFrames(const SFileApi& api, const SObvCoreExtendedId& id) {
  // Starting at -1 asks for the frame at the playback point. If none is there the first answer is
  // -1 again, equal to `last`, and the loop ends at once; otherwise it ends when an index repeats.
  // The limit of 100 takes bounds the loop if new frames keep coming.
  int32_t last = -1;
  for (int32_t take = 0; take < 100; ++take) {
    const int32_t index = api.TakeFrame(id, last);
    if (index == last) break;
    last = index;
  }
  return last;
}

// Returns 0 when the call fails, for instance while no frame is current, so a poll for a certain
// time just goes on waiting.
uint64_t CurrentFrameTime(const SFileApi& api, const SObvCoreExtendedId& id) {
  SObvCoreTime time;
  return api.GetCurrentFrameTime(id, time) == OBV_OK ? CoreTime(time) : 0;
}

// One body for both interfaces: load, first cue, bounds, a step, a cue into the middle, both ends,
// speed and attached values. Positions are compared with the manifest, so the expected times are
// not taken from the code under test.
TEST(ObvCoreApiFileTest, AMovieAndItsSoundPlayStepAndCueAtTheTimesTheirFilesHold) {
  // One recording: a camera at 10 pictures a second with a key frame every 5, and its
  // microphone at 64 ms a frame, from the same start.
  const std::vector<std::string> movie =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 3");
  const std::vector<std::string> sound = CRecordingFixtures::Get().Make("aud --codec g711 --duration 3");
  ASSERT_EQ(movie.size(), 1u);
  ASSERT_EQ(sound.size(), 1u);
  struct SCase {
    // A reference, so that the address comparison further down still sees the original table.
    const SFileApi& Api;
    std::string Path;
    uint64_t Period;
  };
  // Periods in 100 ns units: 100 ms is 1000000 for the movie and 64 ms is 640000 for the sound.
  for (const SCase& item : {SCase{kMovieApi, movie[0], 100 * kMillisecond}, SCase{kAudioApi, sound[0], 640000}}) {
    SCOPED_TRACE(item.Api.Name);
    const SFileApi& api = item.Api;
    const SManifest manifest = ReadManifest(item.Path);
    // Shows that the reader worked, and that there are enough frames for the step of five.
    ASSERT_GT(manifest.FrameCount, 10);

    // The 9s are leftovers put there on purpose. After the load the three numbers add up to 1 only
    // if the new slot is 1 and the others were reset to 0.
    SObvCoreExtendedId id(0, 0, nullptr, 9, 9);
    ASSERT_EQ(api.LoadOne(id, item.Path.c_str()), OBV_OK);
    EXPECT_EQ(id.*api.FileId, 1);
    EXPECT_EQ(id.LocalId + id.MovieFileId + id.AudioFileId, 1) << "the id is cleared first";
    // The player's first cue.
    ASSERT_EQ(api.CueToBegin(id, kStopped, false), OBV_OK);
    // 2 is the status of a cue that has finished.
    EXPECT_EQ(SettleCue(api, id), 2);
    SObvCoreTime time;
    ASSERT_EQ(api.GetFileStartTime(id, time), OBV_OK);
    EXPECT_EQ(CoreTime(time), manifest.FirstFrameTime);
    ASSERT_EQ(api.GetFileEndTime(id, time), OBV_OK);
    EXPECT_EQ(CoreTime(time), manifest.LastFrameTime);
    // With a single file loaded, the bounds of the playback equal the bounds of the file, so both
    // pairs of calls are held to the same two times.
    ASSERT_EQ(api.GetStartTime(id, time), OBV_OK);
    EXPECT_EQ(CoreTime(time), manifest.FirstFrameTime);
    ASSERT_EQ(api.GetEndTime(id, time), OBV_OK);
    EXPECT_EQ(CoreTime(time), manifest.LastFrameTime);
    // Polled, since the finished cue status can come before the first frame is current.
    EXPECT_TRUE(WaitFor([&] { return CurrentFrameTime(api, id) == manifest.FirstFrameTime; }));
    // The answer is a return code and not a bool: OBV_OK stands for yes, OBV_FALSE for no, and an
    // invalid id gives an error code instead.
    EXPECT_EQ(api.IsReachedBegin(id), OBV_OK);
    EXPECT_EQ(api.IsReachedEnd(id), OBV_FALSE);

    // Five frames on: the frame five periods after the first.
    ASSERT_EQ(api.StepFrames(id, 5), OBV_OK);
    // Five periods are 500 ms for the movie and 320 ms for the sound.
    EXPECT_TRUE(WaitFor([&] { return CurrentFrameTime(api, id) == manifest.FirstFrameTime + 5 * item.Period; }))
        << CurrentFrameTime(api, id);

    // A cue into the middle: a movie lands on the key frame before the time, the sound on
    // the frame that begins at it or next.
    const uint64_t middle = manifest.FirstFrameTime + 1234 * kMillisecond;
    ASSERT_EQ(api.Cue(id, ApiTime(middle), kStopped, true), OBV_OK);
    EXPECT_EQ(SettleCue(api, id), 2);
    // The status may come from the frames held before the cue: the landing follows.
    uint64_t landed = 0;
    const bool isMovie = &api == &kMovieApi;
    // Captures `landed` by reference, so a failure prints the last position seen.
    EXPECT_TRUE(WaitFor([&] {
      landed = CurrentFrameTime(api, id);
      return isMovie ? landed <= middle && landed + 5 * item.Period > middle
                     : landed >= middle && landed < middle + item.Period;
    })) << landed;

    // To the end and back to the beginning.
    ASSERT_EQ(api.Cue(id, ApiTime(manifest.LastFrameTime + 60 * 10000000ull), kStopped, true), OBV_OK);
    SettleCue(api, id);
    // Takes the frames that have arrived before each question, as a player would, so the end is
    // asked about with the newest frame taken.
    EXPECT_TRUE(WaitFor([&] {
      TakeFrames(api, id);
      return api.IsReachedEnd(id) == OBV_OK;
    }));
    ASSERT_EQ(api.CueToBegin(id, kStopped, true), OBV_OK);
    SettleCue(api, id);
    EXPECT_TRUE(WaitFor([&] { return api.IsReachedBegin(id) == OBV_OK; }));

    ASSERT_EQ(api.PlayAtSpeed(id, kNormal), OBV_OK);
    ASSERT_EQ(api.GetPlaySpeed(id, time), OBV_OK);
    // One second of span per second of play, in 100 ns units.
    EXPECT_EQ(CObvCoreUtility::ApiTimeToSpan(time), 10000000);

    CStdStr name;
    ASSERT_EQ(api.GetFileName(id, name), OBV_OK);
    EXPECT_EQ(name, item.Path);
    // Slots 6 and 7 are set in the attached id but come back as 0: the local id, the remote id and
    // the server name are what is kept.
    const SObvCoreExtendedId attached(4, 5, "server", 6, 7);
    ASSERT_EQ(api.SetAttachedId3(id, attached), OBV_OK);
    SObvCoreExtendedId back;
    ASSERT_EQ(api.GetAttachedId3(id, back), OBV_OK);
    EXPECT_EQ(CObvCoreApiTrace::FormatId(back).c_str(),
              std::string("(ID:LocalId=4,RemoteId=5,RemoteServerName=server,MovieFileId=0,AudioFileId=0)"));
    int32_t value = 0;
    ASSERT_EQ(api.SetAttachedValue(id, 42), OBV_OK);
    ASSERT_EQ(api.GetAttachedValue(id, value), OBV_OK);
    EXPECT_EQ(value, 42);

    EXPECT_EQ(api.Unload(id), OBV_OK);
    // The id is passed as const and still holds its number after the first unload, so the second
    // call meets a freed slot and must be refused.
    EXPECT_EQ(api.Unload(id), OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID) << "unloaded already";
  }
}

// A recording whose writer stopped before closing it (power lost, a crash) has no index
// table, or a record header that points at a table the file does not hold: all its frames
// play, forward to the last and back to the first.
TEST(ObvCoreApiFileTest, RecordingsWithoutIndexPlayEveryFrameBothWays) {
  // Half a second at 10 pictures a second gives the 5 frames checked below. The unclosed form is
  // made for versions 0, 1 and 2, the lost tables for 1 and 2.
  const char* const cases[] = {
      "--codec jpeg --size 32x32 --rate 10 --duration 0.5 --version 0 --unclosed",
      "--codec jpeg --size 32x32 --rate 10 --duration 0.5 --version 1 --unclosed",
      "--codec jpeg --size 32x32 --rate 10 --duration 0.5 --version 2 --unclosed",
      "--codec jpeg --size 32x32 --rate 10 --duration 0.5 --version 1 --lost-tables",
      "--codec jpeg --size 32x32 --rate 10 --duration 0.5 --version 2 --lost-tables",
  };
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(options);
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint64_t> expected = ReadFrameTimes(files[0]);
    ASSERT_EQ(expected.size(), 5u);

    SObvCoreExtendedId id;
    ASSERT_EQ(CObvCoreApiMovieFile::LoadCamFile(id, files[0].c_str()), OBV_OK);
    ASSERT_EQ(CObvCoreApiMovieFile::CueToBegin(id, kStopped, false), OBV_OK);
    // Any end of the cue will do here, so the check asks for a status other than 0 and not for 2.
    EXPECT_NE(SettleCue(kMovieApi, id), 0);
    // Steps one frame at a time from the frame taken last; the times of the frames reached.
    int32_t last = -1;
    // Frame indexes count from 1. The very first turn takes frame 1 without stepping; later turns
    // step by `direction` and wait for the neighbouring index. With five frames the forward walk
    // visits 1, 2, 3, 4, 5 and the backward walk 4, 3, 2, 1.
    const auto walk = [&](int32_t direction, size_t steps) {
      std::vector<uint64_t> times;
      for (size_t step = 0; step < steps; ++step) {
        // Not used in the first turn, where -1 + 1 would give 0 and frame 1 is expected instead.
        const int32_t wanted = last + direction;
        if (last != -1) {
          EXPECT_EQ(CObvCoreApiMovieFile::StepFrames(id, direction), OBV_OK);
        }
        // If the wanted frame does not come the walk ends early, and the comparison with the
        // expected times shows how far it got.
        if (!WaitFor([&] { return TakeMovieFrame(id, last) == (last == -1 ? 1 : wanted); })) break;
        last = last == -1 ? 1 : wanted;
        times.push_back(CurrentFrameTime(kMovieApi, id));
      }
      return times;
    };
    EXPECT_EQ(walk(1, expected.size()), expected);
    EXPECT_EQ(CObvCoreApiMovieFile::IsReachedEnd(id), OBV_OK);
    // Starts one before the end, because the walk already stands on the last frame: times a, b, c,
    // d, e give d, c, b, a.
    const std::vector<uint64_t> back(expected.rbegin() + 1, expected.rend());
    EXPECT_EQ(walk(-1, back.size()), back);
    EXPECT_EQ(CObvCoreApiMovieFile::IsReachedBegin(id), OBV_OK);
    EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);
  }
}

TEST(ObvCoreApiFileTest, EveryCodecOfTheSoundRecordingsReachesTheDecoder) {
  // Codec is the number that both the frame's information and the device report; channels and
  // frequency are asked of the device alone.
  struct SCase {
    const char* Options;
    int32_t Codec;
    int32_t Channels;
    int32_t Frequency;
  };
  const SCase cases[] = {
      {"aud --codec g711 --duration 0.5", 1, 1, 8000},
      {"aud --codec g726-24 --duration 0.5", 2, 1, 8000},
      {"aud --codec aac --duration 0.5", 4, 2, 48000},
  };
  for (const SCase& item : cases) {
    SCOPED_TRACE(item.Options);
    const std::vector<std::string> files = CRecordingFixtures::Get().Make(item.Options);
    ASSERT_EQ(files.size(), 1u);
    SObvCoreExtendedId id;
    ASSERT_EQ(CObvCoreApiAudioFile::LoadAudFile(id, files[0].c_str()), OBV_OK);
    {
      // The inner block ends the lock before the file is unloaded below.
      CObvCoreUseLock use(id);
      auto* microphone = dynamic_cast<CAudioDevice*>(CObvCoreUtility::GetDevice(id, true, false, true));
      ASSERT_NE(microphone, nullptr);
      CDataArray data;
      SAudioInfo info;
      // Asks for the frame at the playback point until one is there. No cue is given first:
      // loading the file is enough to bring a frame.
      ASSERT_TRUE(WaitFor([&] { return microphone->GetCurrentFrame(data, info, -1, nullptr) >= 0; }));
      EXPECT_EQ(info.Codec, item.Codec);
      EXPECT_GT(data.GetLength(), 0);
      // The device's answers are read after a frame has come, and its codec must agree with the
      // one in that frame's information.
      EXPECT_EQ(microphone->GetAudioCodec(), item.Codec);
      EXPECT_EQ(microphone->GetChannelCount(), item.Channels);
      EXPECT_EQ(microphone->GetSamplingFrequency(), item.Frequency);
    }
    EXPECT_EQ(CObvCoreApiAudioFile::UnloadFile(id), OBV_OK);
  }
}

TEST(ObvCoreApiFileTest, CallsTraceTheirFrameAndRefuseIdsThatNameNoOpenFile) {
  CApiTraceCapture capture;
  // Slot 17 lies inside the tables, but nothing is loaded there, so the calls pass the range check
  // and fail at the lookup.
  const SObvCoreExtendedId free(0, 0, nullptr, 17, 17);
  const std::string freeText = CObvCoreApiTrace::FormatId(free).c_str();
  // A playback call on a free slot: its frame, its information line before the lookup, and
  // the lookup's error.
  EXPECT_EQ(CObvCoreApiMovieFile::PlayAtSpeed(free, kNormal), OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID);
  EXPECT_EQ(capture.TakeTexts(),
            (std::vector<std::string>{
                "[S]CObvCoreApiMovieFile::PlayAtSpeed()" + freeText,
                "[I]CObvCoreMovieFile::PlayAtSpeed() MovieFileID=" + freeText + ", Speed=00:00:01.000",
                "[E]Playback Movie : invalid parameter(Movie File index not found. " + freeText +
                    ") ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID",
                "[R]CObvCoreApiMovieFile::PlayAtSpeed() ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID"}));
  // The audio interface words its lines differently: no id after the start line, and an error line
  // without a tag or return code. The expected texts are therefore written out for each interface.
  EXPECT_EQ(CObvCoreApiAudioFile::CueToBegin(free, kStopped, true), OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID);
  EXPECT_EQ(capture.TakeTexts(),
            (std::vector<std::string>{
                "[S]CObvCoreApiAudioFile::CueToBegin()",
                "[I]CObvCoreAudioFile::CueToBegin() AudioFileID=" + freeText + ", Speed=00:00:00.000, bClearBuffer=1)",
                "Playback Audio : invalid parameter(Audio File index not found. " + freeText + ")",
                "[R]CObvCoreApiAudioFile::CueToBegin() ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID"}));

  // Numbers outside the table, and the answers of the questions and of GetCueStatus.
  for (int32_t number : {0, 257, -1}) {
    SCOPED_TRACE(number);
    const SObvCoreExtendedId id(0, 0, nullptr, number, number);
    // Reset before each call, so the 2 must have been written by the call itself. A caller that
    // only waits for a status other than 0 thus stops even when the id is invalid.
    int32_t status = 0;
    // Compared as a plain number, which pins the value of the invalid id code that callers
    // receive.
    EXPECT_EQ(CObvCoreApiMovieFile::GetCueStatus(id, status), 106);
    EXPECT_EQ(status, 2);
    status = 0;
    EXPECT_EQ(CObvCoreApiAudioFile::GetCueStatus(id, status), 106);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(CObvCoreApiMovieFile::IsReachedEnd(id), 106);
    EXPECT_EQ(CObvCoreApiAudioFile::IsPlaybackReady(id), 106);
    EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), 106);
    EXPECT_EQ(CObvCoreMovieFile::IsFileLoaded(id), 106);
    const std::vector<std::string> texts = capture.TakeTexts();
    ASSERT_FALSE(texts.empty());
    // GetCueStatus writes no start line, so its error comes first. A number outside the table is
    // reported with the id alone, without the words about an index not found that a free slot
    // gets.
    EXPECT_EQ(texts[0], "[E]Playback Movie : invalid parameter(" + std::string(CObvCoreApiTrace::FormatId(id).c_str()) +
                            ") ReturnCode=OBV_ERR_DEVICE_MANAGER_INVALID_EXTENDED_ID");
  }

  // A file that does not load: 401, the id stays clear and the slot free.
  SObvCoreExtendedId id;
  EXPECT_EQ(CObvCoreApiMovieFile::LoadCamFile(id, "/nonexistent/Gate 000001.cam"), OBV_ERR_PLAY_FILE_FAILED);
  EXPECT_EQ(id.MovieFileId, 0);
  const std::vector<std::string> texts = capture.TakeTexts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts.front(), "[S]CObvCoreApiMovieFile::LoadCamFile()");
  // Only the beginning is compared, because the times that follow are not part of what this test
  // fixes.
  EXPECT_EQ(texts[1].rfind("Playback Movie : Load file(FileName=/nonexistent/Gate 000001.cam, DisplayName=(null), "
                           "StartTime=", 0),
            0u)
      << texts[1];
  EXPECT_NE(texts[1].find(", NumberOfFiles=-1)"), std::string::npos);
  // The error stands just before the end line. The check for at least four lines keeps these
  // indexes valid.
  EXPECT_EQ(texts[texts.size() - 2], "Playback Movie : Load file error(internal error)");
  EXPECT_EQ(texts.back(), "[R]CObvCoreApiMovieFile::LoadCamFile() ReturnCode=OBV_ERR_PLAY_FILE_FAILED");
  // Slot 1 is the lowest and would have gone to the failed load, so it is the one that must be
  // free again.
  EXPECT_EQ(CObvCoreMovieFile::IsFileLoaded(SObvCoreExtendedId(0, 0, nullptr, 1, 0)), OBV_FALSE);
}

TEST(ObvCoreApiFileTest, TheTableHolds256FilesAndGivesTheLowestFreeSlot) {
  // Two small pictures. One file may be open in many slots at once, so a single recording is
  // enough to fill the table.
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("--codec jpeg --size 16x16 --rate 10 --duration 0.2");
  ASSERT_EQ(files.size(), 1u);
  CApiTraceCapture capture;
  // Expects slot numbers in rising order from 1, which holds only if no earlier test left a movie
  // loaded.
  for (int32_t slot = 1; slot <= 256; ++slot) {
    SObvCoreExtendedId id;
    ASSERT_EQ(CObvCoreApiMovieFile::LoadCamFile(id, files[0].c_str()), OBV_OK);
    ASSERT_EQ(id.MovieFileId, slot);
  }
  // Discards the lines of the 256 loads, so that the error text found below belongs to the refused
  // one.
  capture.Take();
  // Starts with a number in the id to show that it is cleared even when the load is refused.
  SObvCoreExtendedId id(0, 0, nullptr, 3, 0);
  EXPECT_EQ(CObvCoreApiMovieFile::LoadCamFile(id, files[0].c_str()), OBV_ERR_PLAY_FILE_OVER_MAX_OPEN_FILE_COUNT);
  EXPECT_TRUE(id.IsEmpty());
  const std::vector<std::string> texts = capture.TakeTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Playback Movie : Load file error(over max file count)"), texts.end());

  // Slot 5 becomes the only gap in a full table, so the next load has to return exactly 5.
  ASSERT_EQ(CObvCoreApiMovieFile::UnloadFile(SObvCoreExtendedId(0, 0, nullptr, 5, 0)), OBV_OK);
  EXPECT_EQ(CObvCoreMovieFile::IsFileLoaded(SObvCoreExtendedId(0, 0, nullptr, 5, 0)), OBV_FALSE);
  ASSERT_EQ(CObvCoreApiMovieFile::LoadCamFile(id, files[0].c_str()), OBV_OK);
  EXPECT_EQ(id.MovieFileId, 5);
  EXPECT_EQ(CObvCoreApiMovieFile::UnLoadAllRecordings(), OBV_OK);
  EXPECT_EQ(CObvCoreMovieFile::IsFileLoaded(id), OBV_FALSE);
}

TEST(ObvCoreApiFileTest, AudioSlotsAreReusedLowestFirstAndFollowTheirReaders) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("aud --codec g711 --duration 0.5");
  ASSERT_EQ(files.size(), 1u);
  SObvCoreExtendedId ids[3];
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(CObvCoreApiAudioFile::LoadAudFile(ids[i], files[0].c_str()), OBV_OK);
    EXPECT_EQ(ids[i].AudioFileId, i + 1);
  }
  // Frees the middle one of slots 1, 2 and 3. The next load must fill the gap with 2 and not
  // continue with 4.
  ASSERT_EQ(CObvCoreApiAudioFile::UnloadFile(ids[1]), OBV_OK);
  SObvCoreExtendedId again;
  ASSERT_EQ(CObvCoreApiAudioFile::LoadAudFile(again, files[0].c_str()), OBV_OK);
  EXPECT_EQ(again.AudioFileId, 2);

  // Readers: the last one to leave unloads the file and frees its slot.
  int32_t count = 0;
  // `count` receives the number of readers after the call: 1 here, and 0 when the same reader
  // leaves.
  ASSERT_EQ(CObvCoreAudioFile::StartMonitoring(again, count), OBV_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(CObvCoreAudioFile::GetReaderCount(again, count), OBV_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(CObvCoreAudioFile::StopMonitoring(again, count), OBV_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CObvCoreAudioFile::IsFileLoaded(again), OBV_FALSE);
  // Slots 1 and 3 are still loaded at this point; the second call then finds nothing to unload and
  // answers OK as well.
  EXPECT_EQ(CObvCoreApiAudioFile::UnLoadAllRecordings(), OBV_OK);
  EXPECT_EQ(CObvCoreApiAudioFile::UnLoadAllRecordings(), OBV_OK) << "nothing loaded";
}

// Failing and successful loads share one slot table. The test passes if no thread hangs, the
// failures are counted in full and the slots end up free.
TEST(ObvCoreApiFileTest, LoadsFailingOnSeveralThreadsAtOnceAllFinish) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make("aud --codec g711 --duration 0.3");
  ASSERT_EQ(files.size(), 1u);
  // Failing loads, good loads and calls on the files, on four threads.
  std::vector<std::thread> threads;
  // Atomic because four threads add to it at the same time.
  std::atomic<int32_t> failures{0};
  for (int32_t t = 0; t < 4; ++t) {
    // `t` is copied, since the loop changes it while the thread runs. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int32_t round = 0; round < 20; ++round) {
        SObvCoreExtendedId id;
        // Even sums fail and odd sums load, so in any one round two threads take each path. Every
        // thread fails in 10 of its 20 rounds, which makes 40 in all.
        if ((round + t) % 2 == 0) {
          if (CObvCoreApiAudioFile::LoadAudFile(id, "/nonexistent/Gate 000001.aud") == OBV_ERR_PLAY_FILE_FAILED) ++failures;
        } else if (CObvCoreApiAudioFile::LoadAudFile(id, files[0].c_str()) == OBV_OK) {
          int32_t status = 0;
          CObvCoreApiAudioFile::GetCueStatus(id, status);
          CObvCoreApiAudioFile::UnloadFile(id);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 40);
  // Each thread holds at most one file and the lowest free slot is given out, so eight slots are
  // more than the four threads can have used.
  for (int32_t slot = 1; slot <= 8; ++slot)
    EXPECT_EQ(CObvCoreAudioFile::IsFileLoaded(SObvCoreExtendedId(0, 0, nullptr, 0, slot)), OBV_FALSE);
}

TEST(ObvCoreApiFileTest, PasswordsOfLockedRecordings) {
  const std::vector<std::string> locked =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 0.5 --password secret");
  const std::vector<std::string> plain = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 0.5");
  ASSERT_EQ(locked.size(), 1u);
  ASSERT_EQ(plain.size(), 1u);
  // 1 stands for a password that fits and 0 for one that does not. A recording without a password
  // accepts any text.
  EXPECT_EQ(CObvCoreApiMovieFile::CheckPassword(locked[0].c_str(), "secret"), 1);
  EXPECT_EQ(CObvCoreApiMovieFile::CheckPassword(locked[0].c_str(), "wrong"), 0);
  EXPECT_EQ(CObvCoreApiMovieFile::CheckPassword(plain[0].c_str(), "anything"), 1);
  // A file that cannot be opened gives an error number and not 0, so the result must be compared
  // with 1 and not taken as a bool.
  EXPECT_EQ(CObvCoreApiAudioFile::CheckPassword("/nonexistent/Gate 000001.aud", "secret"), 2200);

  SObvCoreExtendedId id;
  ASSERT_EQ(CObvCoreApiMovieFile::LoadCamFile(id, locked[0].c_str()), OBV_OK);
  EXPECT_EQ(CObvCoreApiMovieFile::SetPassword(id, "secret"), OBV_OK);
  // The file keeps its first password: a second one is reported as not taken.
  EXPECT_EQ(CObvCoreApiMovieFile::SetPassword(id, "other"), OBV_FALSE);
  // The time stays 0 until a frame is current, so this waits for the locked recording to deliver
  // its first picture.
  EXPECT_TRUE(WaitFor([&] { return CurrentFrameTime(kMovieApi, id) != 0; }));
  EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);
}

// The metadata recorded beside a local recording, replayed by its file camera through the
// item store, as the interface reaches the camera behind the movie file's id.
class CClockedMetaRing : public CMetaRingBuffer {
 public:
  // Stands in for the ring's time source, so the test decides at which second a recording ends and
  // need not wait for real time to pass.
  int32_t Clock = 0;

 protected:
  int32_t Now() const override { return Clock; }
};

TEST(ObvCoreApiFileTest, ALocalRecordingGivesItsMetadataBack) {
  CTempFolder storage;
  CTestMetaItemStore items;
  // Skips before the process-wide store and log folder are set, so there is nothing to undo on
  // this way out.
  if (!items.Connect(storage.Path())) GTEST_SKIP() << "no PostgreSQL: " << CPostgresServer::Get().Failure();
  CSaveMeta& store = items.Store();
  CTempFolder logs;
  GetMetaFileLogger()->SetLogDirectory(logs.Path().c_str());
  // The store is set for the whole process and points into `items`, a local of this test, so it
  // has to be taken back before the test ends.
  SetMetaDataStore(&store);

  // Five slices of device 7, one a second, 20 ms apart by their stamps, each with a new object.
  constexpr int32_t kStart = 1765707600;
  {
    // The ring is gone before playback begins, so the slices can come back only from what it wrote
    // to the store and the folder.
    CClockedMetaRing ring;
    ASSERT_EQ(ring.Init(16, storage.Path().c_str(), "Gate 1", 0, "mta", &store, 7, 1), 1);
    ASSERT_EQ(ring.StartRecording(), 1);
    // Slice k carries object k + 1, the time kStart + k and the stamp 20 * k; the last one, k = 4,
    // has object 5 and stamp 80.
    for (int32_t k = 0; k < 5; ++k) {
      const Bytes frame = MetaFrame(kStart + k, 0, {{static_cast<uint32_t>(k + 1), 10, 10, 20, 20}});
      SMetaSlice slice;
      slice.pcTime = kStart + k;
      slice.camTime = kStart + k;
      slice.timeStamp = static_cast<uint32_t>(k * 20);
      ASSERT_EQ(ring.Add(slice, frame.data(), static_cast<int32_t>(frame.size()), false), 1);
    }
    // Moves the clock to the second of the last slice before stopping; until here it stood at 0.
    ring.Clock = kStart + 4;
    ASSERT_EQ(ring.StopRecording(), 1);
  }

  const std::vector<std::string> movie = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 0.5");
  ASSERT_EQ(movie.size(), 1u);
  SObvCoreExtendedId id;
  ASSERT_EQ(CObvCoreApiMovieFile::LoadCamFile(id, movie[0].c_str()), OBV_OK);
  // Takes the lock and looks the camera up anew for each use, so nothing is held while WaitFor
  // pauses between tries. A failed assertion in here leaves just the lambda, and the test itself
  // goes on.
  auto withCamera = [&](const std::function<void(CFileCamera&)>& use) {
    CObvCoreUseLock lockId(id);
    auto* camera = dynamic_cast<CFileCamera*>(CObvCoreUtility::GetDevice(id, true, false, true));
    ASSERT_NE(camera, nullptr);
    use(*camera);
  };
  const CDateTime last = CDateTime().FromUnixTime(kStart + 4);
  // The order matters: the metadata of device 7, the number the ring was given, is loaded first,
  // and playback then starts at the time of the first slice.
  withCamera([&](CFileCamera& camera) {
    SWqzPackage package;
    EXPECT_TRUE(camera.GetPlaybackPackageInfo(package));
    ASSERT_TRUE(camera.LoadMetaData(7));
    ASSERT_TRUE(camera.StartPlaybackMetaData(CDateTime().FromUnixTime(kStart)));
  });
  SMetaDataAllData sample;
  CDateTime time;
  // The slices are replayed in the background, and an earlier one may be the nearest for a while.
  // The wait therefore goes on until the time found equals that of the last slice.
  EXPECT_TRUE(WaitFor([&] {
    // Reset in each try, so a failed camera lookup does not count as a hit.
    int64_t index = -1;
    withCamera([&](CFileCamera& camera) {
      index = camera.GetNearestMetaData(sample, -1, &time, last, CTimeInterval(), false);
    });
    return index >= 0 && time == last;
  }));
  // Asserted before the lines below index into the groups and objects.
  ASSERT_EQ(sample.Objects.Groups.size(), 1u);
  ASSERT_FALSE(sample.Objects.Groups[0].Objects.empty());
  EXPECT_EQ(sample.Objects.Groups[0].Objects[0].m_ObjectId, 5u) << "the last slice's object";
  withCamera([&](CFileCamera& camera) { EXPECT_TRUE(camera.StopPlaybackMetaData()); });
  EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);
  // Takes the pointer back while `items` still exists; a later test would otherwise find a store
  // that has been destroyed.
  SetMetaDataStore(nullptr);
  GetMetaFileLogger()->SetLogDirectory(nullptr);
}

}  // namespace
