#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/recordings/ArchiveProcessor.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/NotifyListener.h"
#include "core/runtime/NotifyRouter.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"
#include "platform/os/tests/support/TempFolder.h"

// The archive processor over series of the independent fixture writer, whose files carry
// their last frame time as their last-write time, with the recording database and the
// archive job exchange standing in as recorders of what they are asked.

namespace {

// CDateTime values count in steps of 100 ns, so one second is 10,000,000 of them.
constexpr uint64_t kSecond = 10000000;

CDateTime At(int32_t second, int32_t millisecond) {
  CDateTime time;
  time.SetFromFields(2025, 12, 24, 8, 15, second, millisecond, 0, true);
  return time;
}

// A refusal returns before anything is stored. Otherwise IDs follow the number of details held,
// 100 for the first and 101 for the second, so clearing Details makes the numbering start again at
// 100.
struct CDatabase : IRecordingDetailStore {
  bool AddRecordingDetail(SRecordingDetail& detail) override {
    if (Refuse) return false;
    detail.ID = SObvCoreDeviceId(100 + static_cast<int32_t>(Details.size()));
    Details.push_back(detail);
    return true;
  }
  bool Refuse = false;
  std::vector<SRecordingDetail> Details;
};

// A failing WriteArchiveAction returns before it stores its arguments, so an empty Files shows
// that no hand-over with files succeeded.
struct CExchange : IArchiveJobExchange {
  void Load() override { ++Loads; }
  bool WriteArchiveAction(const std::vector<std::pair<SObvCoreDeviceId, CStdStr>>& files, int32_t recordingId,
                          const char* subDirectory, const char* archiveDirectory) override {
    if (Fail) return false;
    Files = files;
    RecordingId = recordingId;
    SubDirectory = subDirectory;
    ArchiveDirectory = archiveDirectory;
    return true;
  }
  void ProcessResultFile(const char* path) override { Results.push_back(path); }
  bool Fail = false;
  int32_t Loads = 0;
  std::vector<std::pair<SObvCoreDeviceId, CStdStr>> Files;
  int32_t RecordingId = 0;
  CStdStr SubDirectory;
  CStdStr ArchiveDirectory;
  std::vector<CStdStr> Results;
};

class ArchiveProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRecordingDetailStore(&m_Database);
    SetArchiveJobExchange(&m_Exchange);
  }
  void TearDown() override {
    SetRecordingDetailStore(nullptr);
    SetArchiveJobExchange(nullptr);
  }

  CDatabase m_Database;
  CExchange m_Exchange;
};

// Four closed files of one second each; the fourth unclosed in the second series.
std::string Series(bool unclosed) {
  const std::vector<std::string> files = CRecordingFixtures::Get().Make(
      std::string(kH264Options) + " --duration 4 --frames-per-file 10" + (unclosed ? " --unclosed" : ""));
  // Cutting at the last space drops the file number and extension, " 000001.cam", and leaves the
  // base name the whole series shares. An unexpected number of files gives an empty string, which
  // the callers assert against.
  return files.size() == 4 ? files[0].substr(0, files[0].rfind(' ')) : std::string();
}

TEST_F(ArchiveProcessorTest, HandsOverTheFilesWrittenBeforeTheCutoff) {
  struct SCase {
    const char* name;
    bool unclosed;
    int32_t lastFile;
    CDateTime cutoff;
    int32_t handed;
    bool availableSet;
    CDateTime lastEnd;  // of the last file handed over
  };
  // The files end at 30.9, 31.9, 32.9 and 33.9 s. A cutoff of 33.5 therefore takes three, and one
  // of 30.5 takes none. The end time is widened by half a second only for the last file of the
  // series, 33.9 to 34.4; with lastFile 2 a third file follows, so 31.9 stays as it is.
  const SCase cases[] = {
      {"nothing old enough", false, 4, At(30, 500), 0, false, CDateTime()},
      {"three of four", false, 4, At(33, 500), 3, true, At(32, 900)},
      {"the fourth still open", true, 4, At(33, 500), 3, false, At(32, 900)},
      {"a later file exists", false, 2, At(40, 0), 2, true, At(31, 900)},
      {"the last file widened", false, 4, At(40, 0), 4, false, At(34, 400)},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string base = Series(test.unclosed);
    ASSERT_FALSE(base.empty());
    // Emptied for each case, because the checks below expect the counts and the first ID, 100, to
    // belong to this case alone.
    m_Database.Details.clear();
    m_Exchange.Files.clear();
    // Starts as true so that the case without files proves the call sets it to false.
    bool found = true;
    // An arbitrary marker that no file time equals, which tells an output left alone from one that
    // was written.
    const CDateTime untouched(12345);
    CDateTime available = untouched;
    // Both directories are passed with a trailing separator, one a backslash and one a slash, and
    // are expected to reach the exchange without it.
    const int32_t handed = CArchiveProcessor::GetInstance()->ArchiveFiles(
        base.c_str(), "cam", "sub\\", 7, test.lastFile, &test.cutoff, &found, &available, nullptr, "/archive/");
    EXPECT_EQ(handed, test.handed);
    EXPECT_EQ(found, test.handed > 0);
    ASSERT_EQ(m_Database.Details.size(), static_cast<size_t>(test.handed));
    if (test.handed == 0) {
      EXPECT_EQ(available, untouched);
      continue;
    }
    // The first file of the series starts half a second earlier.
    EXPECT_EQ(m_Database.Details[0].StartTime, At(29, 500));
    EXPECT_EQ(m_Database.Details.back().EndTime, test.lastEnd);
    EXPECT_EQ(m_Database.Details[0].RecordingID.LocalId, 7);
    ASSERT_EQ(m_Exchange.Files.size(), static_cast<size_t>(test.handed));
    EXPECT_EQ(m_Exchange.Files[0].first.LocalId, 100);
    EXPECT_NE(m_Exchange.Files[0].second.find(" 000001.cam"), std::string::npos);
    EXPECT_EQ(m_Exchange.SubDirectory, "sub");
    EXPECT_EQ(m_Exchange.ArchiveDirectory, "/archive");
    EXPECT_EQ(m_Exchange.RecordingId, 7);
    if (test.availableSet) {
      // The available time is the start of the first file not handed over: 33.0 s after three
      // files, 32.0 s after two. It stays untouched when that next file is still open or does not
      // exist.
      EXPECT_EQ(available, At(30 + test.handed, 0));
    } else {
      EXPECT_EQ(available, untouched);
    }
  }
}

TEST_F(ArchiveProcessorTest, RefusalsAreReportedAndNothingCountsAsHandedOver) {
  const std::string base = Series(false);
  ASSERT_FALSE(base.empty());
  const CDateTime cutoff = At(33, 500);
  CDateTime available;
  bool found = false;
  CArchiveProcessor* processor = CArchiveProcessor::GetInstance();

  // The cutoff makes three files eligible, so a result of 0 comes from the exchange's refusal and
  // not from an empty selection.
  m_Exchange.Fail = true;
  EXPECT_EQ(processor->ArchiveFiles(base.c_str(), "cam", "", 7, 4, &cutoff, &found, &available, nullptr, ""),
            0);
  EXPECT_TRUE(available.IsZero());

  m_Exchange.Fail = false;
  m_Database.Refuse = true;
  EXPECT_EQ(processor->ArchiveFiles(base.c_str(), "cam", "", 7, 4, &cutoff, &found, &available, nullptr, ""),
            0);
  EXPECT_TRUE(m_Exchange.Files.empty());

  m_Database.Refuse = false;
  // Names in this list carry neither folder nor extension. Of the three eligible files the second
  // is left out, hence 2.
  const std::vector<CStdStr> keep = {base.substr(base.rfind('/') + 1) + " 000002"};
  EXPECT_EQ(processor->ArchiveFiles(base.c_str(), "cam", "", 7, 4, &cutoff, &found, &available, &keep, ""), 2);
}

TEST_F(ArchiveProcessorTest, AvailableTimeNeedsAClosedVersion2File) {
  const std::vector<std::string> version1 = CRecordingFixtures::Get().Make(std::string(kH264Options) + " --version 1");
  const std::vector<std::string> unclosed =
      CRecordingFixtures::Get().Make(std::string(kH264Options) + " --duration 4 --frames-per-file 10 --unclosed");
  ASSERT_EQ(version1.size(), 1u);
  ASSERT_EQ(unclosed.size(), 4u);
  CDateTime start;
  CDateTime end;
  EXPECT_FALSE(CArchiveProcessor::GetAvailableTime(version1[0].c_str(), &start, &end, false, false));
  // Only the fourth file of this series is unclosed; the second, used below, is closed and gives
  // its times.
  EXPECT_FALSE(CArchiveProcessor::GetAvailableTime(unclosed[3].c_str(), &start, &end, false, false));
  EXPECT_FALSE(CArchiveProcessor::GetAvailableTime("/nonexistent/file.cam", &start, &end, false, false));
  // With both flags set the range grows by half a second at each end: 31.0 to 31.9 s becomes 30.5
  // to 32.4 s.
  ASSERT_TRUE(CArchiveProcessor::GetAvailableTime(unclosed[1].c_str(), &start, &end, true, true));
  EXPECT_EQ(start, At(30, 500));
  EXPECT_EQ(end, At(32, 400));
}

// Registers itself with the shared router when constructed, so the test must remove it before it
// goes out of scope. Notifications from other callers are dropped; the data kept is the job's
// position in the list.
struct CJobListener : CObvCoreNotifyListener {
  CJobListener() { CObvCoreNotifyRouter::GetInstance()->AddFilter(this, SNotifyFilter{6, 3, 1}); }
  void OnNotify(void* caller, int32_t, int32_t, int32_t, uint16_t data) override {
    if (caller == CArchiveProcessor::GetInstance()) Positions.push_back(data);
  }
  std::vector<int32_t> Positions;
};

TEST_F(ArchiveProcessorTest, JobsAreAnnouncedAndPurgedAfterHalfAnHour) {
  CArchiveProcessor* processor = CArchiveProcessor::GetInstance();
  CJobListener listener;
  const CDateTime now = CDateTime::Now();
  SArchiveJob old;
  old.JobNumber = 1;
  // One minute past the half-hour limit, so the job is due for removal as soon as the next request
  // is added.
  old.Created = CDateTime(now.GetValue() - 31 * 60 * kSecond);
  old.StateText = "Processing";
  processor->AddArchiveRequest(old);
  SArchiveJob recent = old;
  recent.JobNumber = 2;
  recent.Created = now;
  processor->AddArchiveRequest(recent);
  // The old job left before the new one came: the new one is at the first place.
  const std::vector<SArchiveJob> jobs = processor->GetJobs();
  // Jobs live in the shared processor, so this count also depends on no other test having left a
  // recent job behind.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobNumber, 2);
  EXPECT_EQ(listener.Positions, (std::vector<int32_t>{0, 0}));

  processor->NotifyProgress(2, 3, "Disk not found");
  // No job has number 9, so this call announces nothing: two additions and one progress report
  // make three notifications.
  processor->NotifyProgress(9, 2, "unknown job");
  EXPECT_EQ(listener.Positions.size(), 3u);
  // The list is fetched again because the earlier one is a copy taken before the progress report.
  EXPECT_EQ(processor->GetJobs()[0].Status, 3);
  EXPECT_EQ(processor->GetJobs()[0].StateText, "Disk not found");
  EXPECT_FALSE(processor->GetJobs()[0].Updated.IsZero());
  CObvCoreNotifyRouter::GetInstance()->RemoveListener(&listener);
}

TEST_F(ArchiveProcessorTest, ResultFilesBecomeCommands) {
  CTempFolder folder;
  const std::string archive = folder / "archive";
  SetArchiveFolder(archive.c_str());
  EXPECT_EQ(GetArchiveFolder(), archive);
  // Setting the folder also creates it and has the exchange load once.
  EXPECT_EQ(m_Exchange.Loads, 1);
  ASSERT_TRUE(CTempFolder::Exists(archive));
  ASSERT_TRUE(CreateDirectoryUtf8((archive + "/Processed").c_str()));
  // Written in reverse order, so that the sorted results below do not merely mirror the order of
  // creation. The .txt file must be passed over.
  CTempFolder::WriteText(archive + "/Processed/b.xml", "<r/>");
  CTempFolder::WriteText(archive + "/Processed/a.xml", "<r/>");
  CTempFolder::WriteText(archive + "/Processed/c.txt", "");
  CArchiveProcessor* processor = CArchiveProcessor::GetInstance();
  processor->ScanProcessedFolder();
  // A timeout of zero only polls: 0 means the event is set. The scan queues the commands and sets
  // the event, and RunQueuedCommands then passes each path to the exchange.
  EXPECT_EQ(os::WaitForSingleObject(processor->GetCommandsAvailableEvent(), 0), 0u);
  processor->RunQueuedCommands();
  ASSERT_EQ(m_Exchange.Results.size(), 2u);
  EXPECT_EQ(m_Exchange.Results[0], archive + "/Processed/a.xml");
  EXPECT_EQ(m_Exchange.Results[1], archive + "/Processed/b.xml");
  EXPECT_NE(os::WaitForSingleObject(processor->GetCommandsAvailableEvent(), 0), 0u);
  // The folder setting is global and would otherwise go on naming the temporary folder after this
  // test.
  SetArchiveFolder("");
}

}  // namespace
