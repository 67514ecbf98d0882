/*
 * Drives a file camera's replay callback with hand-made slices and checks its queries, its loading
 * of packages and the lines it logs on failures. CReplayCamera opens the protected members the
 * tests need, and the fixture's Replay turns a time and an object id into a slice and hands it
 * straight to the callback, so these slices need no recording. Logged lines are taken from a
 * capture step by step, so each check sees only what was logged since the last one.
 */
#include "core/metadata/cameras/LocalFileMetaDataCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaRingBuffer.h"
#include "core/metadata/library/SaveMeta.h"
#include "core/metadata/library/tests/MetaTestFrames.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// Lets a test switch the queries on without a replay and look into the control object that a
// package was loaded into.
class CReplayCamera : public CLocalFileMetaDataCamera {
 public:
  explicit CReplayCamera(const std::string& settings) : CLocalFileMetaDataCamera(false, settings) {}
  // What a running replay sets.
  void SetUseMetaData(bool on) { m_UseMetaData.InitValue(on); }
  using CLocalFileMetaDataCamera::GetControl;
};

// The library's log file goes to a temporary folder for the length of a test; TearDown takes the
// setting back before m_Logs is destroyed with the fixture.
class LocalFileMetaDataCamera : public ::testing::Test {
 protected:
  void SetUp() override { GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str()); }
  void TearDown() override { GetMetaFileLogger()->SetLogDirectory(nullptr); }

  // One replayed slice with a single object (its id the object's), at pcTime seconds.
  void Replay(CReplayCamera& camera, int32_t pcTime, uint32_t object) {
    const Bytes frame = MetaFrame(pcTime, 0, {{object, 10, 10, 20, 20}});
    SMetaSliceInfo slice;
    // One second before pcTime, so that a test can tell which of the two became FirstTime and
    // which SecondTime.
    slice.camTime = pcTime - 1;
    slice.pcTime = pcTime;
    slice.timeStamp = object;
    slice.length = static_cast<int32_t>(frame.size());
    slice.data = reinterpret_cast<const char*>(frame.data());
    // The callback gets the camera as its private pointer. 1 is the code of a good slice; a code
    // such as -1021 reports an error.
    CLocalFileMetaDataCamera::CallbackGetMetaData(0, &camera, &slice, 1, nullptr, nullptr, 0);
  }
  static CDateTime At(int32_t seconds) { return CDateTime().FromUnixTime(seconds); }

  CTempFolder m_Logs;
};

TEST_F(LocalFileMetaDataCamera, ReplayedSlicesAnswerTheQueries) {
  CReplayCamera camera(m_Logs / "CtrlMetaData.ini");
  SMetaDataAllData sample;
  Replay(camera, 1000, 1);
  EXPECT_EQ(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false), -1)
      << "no replay runs";
  camera.SetUseMetaData(true);
  // Two seconds apart: k = 2 is at 1002 and k = 11 at 1020, which makes eleven slices with the one
  // above.
  for (int32_t k = 2; k <= 11; ++k) Replay(camera, 1000 + 2 * (k - 1), static_cast<uint32_t>(k));

  CDateTime time;
  const int64_t newest = camera.GetCurrentMetaData(sample, -1, &time, CDateTime(), CTimeInterval(), false);
  ASSERT_GE(newest, 0);
  EXPECT_EQ(time, At(1020));
  EXPECT_EQ(sample.FirstTime, At(1020));
  EXPECT_EQ(sample.SecondTime, At(1019));
  EXPECT_EQ(sample.TimeStamp, 11u);
  EXPECT_FALSE(sample.Evaluated);
  ASSERT_EQ(sample.Objects.Groups.size(), 1u);
  EXPECT_EQ(sample.Objects.Groups[0].Objects[0].m_ObjectId, 11u);
  ASSERT_EQ(sample.Alerts.size(), 10u) << "the eleventh slice carries the ten newest records";
  // Evaluation is off, and the records then carry no time.
  for (const SMetaAlertRecord& alert : sample.Alerts) EXPECT_TRUE(alert.Time.IsZero());
  EXPECT_EQ(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), true), -1)
      << "a file camera has no preview";

  // The ring keeps three seconds: samples at 1018 and 1020.
  struct SCase {
    int32_t Reference;
    int32_t MaxDifferenceS;
    int32_t Expected;  // the sample's time, -1 for none
  };
  // A MaxDifferenceS of 0 sets no limit: 1030 is ten seconds past the newest sample and still
  // finds it.
  const SCase cases[] = {
      {1019, 0, 1020},  // between two: the later
      {1030, 0, 1020},  // after the newest: the newest
      {1000, 0, 1018},  // before the oldest: the oldest
      {1022, 1, -1},    // two seconds off with one allowed
      {1021, 1, 1020},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Reference);
    CDateTime found;
    const int64_t index = camera.GetNearestMetaData(sample, newest, &found, At(c.Reference),
                                                    CTimeInterval(int64_t{c.MaxDifferenceS} * kTicksPerSecond), false);
    if (c.Expected < 0) {
      EXPECT_EQ(index, -1);
      EXPECT_TRUE(sample.FirstTime.IsZero()) << "a sample too far off is cleared";
      EXPECT_TRUE(sample.Alerts.empty());
    } else {
      EXPECT_GE(index, 0);
      EXPECT_EQ(found, At(c.Expected));
    }
  }
  // A refused stop leaves the samples readable; it is UnloadFile that ends the answers.
  EXPECT_FALSE(camera.StopPlaybackMetaData()) << "no replay runs";
  EXPECT_GE(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false), 0);
  camera.UnloadFile();
  EXPECT_EQ(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false), -1);
}

TEST_F(LocalFileMetaDataCamera, APackageStopsAtItsFirstBadFilterNumber) {
  CReplayCamera camera(m_Logs / "CtrlMetaData.ini");
  // Only the second filter's number is wrong, so the load must get through the first filter and
  // stop at the next.
  SWqzPackage package;
  package.ID = 3;
  package.Filters[0].Active = true;
  package.Filters[0].Setting.Event = 1;
  package.Filters[0].Setting.NodeCount = 4;
  package.Filters[0].Setting.m_nodeList[0] = {10, 10};
  package.Filters[0].Setting.m_nodeList[1] = {300, 10};
  package.Filters[0].Setting.m_nodeList[2] = {300, 200};
  package.Filters[0].Setting.m_nodeList[3] = {10, 200};
  package.Filters[1].No = 5;
  CRuntimeLogCapture log;
  EXPECT_FALSE(camera.SetPlaybackPackageInfo(package));
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"SetPlaybackPackageInfo: Invalid Filter Number(5)"});
  SMetaFilterSetting first;
  ASSERT_EQ(camera.GetControl().GetJvxFilterSetting(0, 0, &first), 1);
  EXPECT_TRUE(first.Active) << "the first filter went to the library";
  EXPECT_EQ(first.Filter.NodeCount, 4);
  // The camera keeps the package it was given even though loading it failed.
  SWqzPackage kept;
  ASSERT_TRUE(camera.GetPlaybackPackageInfo(kept));
  EXPECT_EQ(kept.ID, 3);
  EXPECT_EQ(kept.Filters[1].No, 5);

  package.Filters[1].No = 1;
  EXPECT_TRUE(camera.SetPlaybackPackageInfo(package));
  EXPECT_TRUE(log.TakeErrors().empty());

  // With evaluation on, each sample carries the filters' switches.
  camera.SetMetaDataAlarmEvaluation(true);
  camera.SetUseMetaData(true);
  Replay(camera, 2000, 4);
  SMetaDataAllData sample;
  ASSERT_GE(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false), 0);
  EXPECT_TRUE(sample.Evaluated);
  // This is the first slice the camera has received, so the history holds a single record.
  ASSERT_EQ(sample.Alerts.size(), 1u);
  EXPECT_EQ(sample.Alerts[0].FilterActive[0], 1);
  EXPECT_EQ(sample.Alerts[0].FilterActive[1], 0);
  EXPECT_TRUE(log.TakeErrors().empty());
}

TEST_F(LocalFileMetaDataCamera, ReplayFailuresAreLogged) {
  CReplayCamera camera(m_Logs / "CtrlMetaData.ini");
  CRuntimeLogCapture log;
  EXPECT_FALSE(camera.StartPlaybackMetaData(At(1000))) << "nothing loaded";
  EXPECT_FALSE(camera.IsPlaybackMetaData());
  EXPECT_FALSE(camera.SynchronizeMetaData(At(1000)));
  // IsPlaybackMetaData and SynchronizeMetaData log nothing, so the three lines expected come from
  // the refused start, this error code and the missing camera pointer.
  CLocalFileMetaDataCamera::CallbackGetMetaData(0, &camera, nullptr, -1021, "gone", nullptr, 0);
  CLocalFileMetaDataCamera::CallbackGetMetaData(0, nullptr, nullptr, 1, nullptr, nullptr, 0);
  const std::vector<SCapturedLine> lines = log.Take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Text, "StartPlaybackMetaData: Error StartReplay");
  EXPECT_EQ(lines[1].Text, "CControlMetaData Error: Error Code = -1021, Error Message = gone");
  EXPECT_EQ(lines[2].Text, "CallbackGetMetaData: Fatal Error. pPrivate == NULL.");
  EXPECT_EQ(lines[2].Component, "LocalFileMetaDataCamera");
  EXPECT_TRUE(camera.UnloadMetaData());
  EXPECT_FALSE(camera.IsMetaDataLoaded());
}

// As in a program that registers no item store: a camera that only plays logs nothing; the
// replay that needs the store logs its refusal, naming the file, and refuses to start instead
// of its thread reading a store that is not there.
TEST_F(LocalFileMetaDataCamera, WithoutAStoreOnlyAReplayIsRefusedAndLogged) {
  CSaveMeta store(nullptr, nullptr, nullptr);  // registered later; outlives the camera
  CRuntimeLogCapture log;
  CReplayCamera camera(m_Logs / "CtrlMetaData.ini");
  EXPECT_TRUE(log.TakeErrors().empty());
  camera.UnloadFile();
  EXPECT_TRUE(log.TakeErrors().empty());

  // Loading succeeds without a store and only logs; it is the start of the replay that is refused.
  ASSERT_TRUE(camera.LoadMetaData(7));
  std::vector<std::string> errors = log.TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  // Only the beginning is compared here: the message in the middle is left open, and the file name
  // is checked at the end of the line below.
  EXPECT_EQ(errors[0].rfind("MetaInitialize: SetSaveMetaPtr Error(Error Code = -1001 Error Message = ", 0), 0u)
      << errors[0];
  const std::string file = " File = " + std::string(camera.GetLoadFileName().c_str());
  EXPECT_EQ(errors[0].substr(errors[0].size() - file.size()), file);
  EXPECT_FALSE(camera.StartPlaybackMetaData(At(1000)));
  EXPECT_FALSE(camera.IsPlaybackMetaData());
  EXPECT_EQ(log.TakeErrors(), std::vector<std::string>{"StartPlaybackMetaData: Error StartReplay"});
  EXPECT_TRUE(camera.UnloadMetaData());

  // A store registered after the camera was made serves its next replay.
  SetMetaDataStore(&store);
  EXPECT_TRUE(camera.LoadMetaData(7));
  // The registration lies outside the camera and points to a local object, so it is taken back
  // before the test ends; the load above has already used it.
  SetMetaDataStore(nullptr);
  EXPECT_TRUE(log.TakeErrors().empty());
  EXPECT_TRUE(camera.UnloadMetaData());
}

}  // namespace
