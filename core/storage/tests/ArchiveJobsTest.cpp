// The archive job exchange: the action files and the job counter on a temporary archive
// folder, and the results of the stand-in archiving process against the recording database
// on the test PostgreSQL server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/ArchiveJobs.h"
#include "core/storage/RecordingDatabase.h"
#include "core/storage/tests/ArchiverStandIn.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "core/storage/tests/StorageLogCapture.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A clock that stands still at 13:05:22, so that job numbers can be worked out beforehand.
void At130522(int32_t& hour, int32_t& minute, int32_t& second) {
  hour = 13;
  minute = 5;
  second = 22;
}

// The time part of a job number at that clock: the hour from bit 26, the minute from bit 20 and 5
// from bit 16, together 0x34550000. The low 16 bits stay free for the counter, so counter 42 gives
// 0x3455002A.
constexpr uint32_t kTime130522 = (13U << 26) | (5U << 20) | (5U << 16);

std::string ActionName(uint32_t jobNumber) {
  char name[40];
  // Eight digits padded with zeros: job 0x3455002B gives DUQ-Action-3455002B.xml.
  snprintf(name, sizeof(name), "DUQ-Action-%08X.xml", jobNumber);
  return name;
}

// The pointer leads into the caller's vector, so that vector must be kept in a variable for as
// long as the result is used. Null when no job has the number.
const SArchiveJob* FindJob(const std::vector<SArchiveJob>& jobs, uint32_t jobNumber) {
  auto found = std::find_if(jobs.begin(), jobs.end(),
                            [&](const SArchiveJob& job) { return job.JobNumber == static_cast<int32_t>(jobNumber); });
  return found != jobs.end() ? &*found : nullptr;
}

TEST(ArchivePaths, PathCombineJoinsTheFolderAndTheNamesFileName) {
  struct SCase {
    const char* Folder;
    const char* Name;
    const char* Expected;
  };
  // Only the part of the name after its last slash or backslash is kept, so "../../etc/passwd"
  // becomes passwd inside the folder. A separator is added only when the folder does not end with
  // one, and it is a backslash for a folder written with backslashes. An empty name leaves the
  // folder with its separator.
  const SCase cases[] = {
      {"C:\\arch", "x\\y.xml", "C:\\arch\\y.xml"},
      {".", "Action", "./Action"},
      {"/srv/archive/", "Processed", "/srv/archive/Processed"},
      {"/srv/archive", "../../etc/passwd", "/srv/archive/passwd"},
      {"C:\\arch\\", "a/b\\c.xml", "C:\\arch\\c.xml"},
      {"/srv", "", "/srv/"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.Folder) + " + " + c.Name);
    EXPECT_EQ(PathCombine(c.Folder, c.Name), c.Expected);
  }
  EXPECT_EQ(GetFileNamePart("/a/b c 000001.cam"), "b c 000001.cam");
  EXPECT_EQ(FormatNumberedText(7, "Cam"), "0007: Cam");
}

class ArchiveJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Root = m_Folder / "archive";
    // The folder is a process-wide setting, so each test points it at its own temporary folder and
    // TearDown resets it.
    SetArchiveFolder(m_Root.c_str());
  }
  void TearDown() override { SetArchiveFolder(""); }

  std::string Action(uint32_t jobNumber) const { return m_Root + "/Action/" + ActionName(jobNumber); }
  std::string SavedCounter() const { return XPath(m_Root + "/OBV-Server-Serial.xml", "/serializer/@job-number"); }
  // Has to run before Load, which reads the counter; a saved 41 makes 42 the next job's number.
  void SaveCounter(int32_t counter) const {
    WriteTextFile((m_Root + "/OBV-Server-Serial.xml").c_str(),
                  "<serializer job-number=\"" + std::to_string(counter) + "\"/>\n");
  }
  // Makes up detail IDs from 21 and matching paths, such as 21 with "Cam A 1 1 000001.cam". No
  // files are created, since writing an action needs only their names.
  std::vector<std::pair<SObvCoreDeviceId, CStdStr>> Files(int32_t count) const {
    std::vector<std::pair<SObvCoreDeviceId, CStdStr>> files;
    for (int32_t i = 1; i <= count; ++i)
      files.emplace_back(SObvCoreDeviceId(20 + i), CStdStr(m_Folder / ("Cam A 1 1 00000" + std::to_string(i) + ".cam")));
    return files;
  }

  CTempFolder m_Folder;
  std::string m_Root;
};

// The saved counter 41 gives the two files the counters 42 and 43, and 43 is what is saved
// afterwards.
TEST_F(ArchiveJobsTest, AnActionFileCarriesOneJobPerFileNumberedByTheClockAndTheSavedCounter) {
  SaveCounter(41);
  CDUQXMLProcessor processor;
  processor.SetClock(At130522);
  processor.Load();
  for (const char* folder : {"Action", "Processing", "Processed", "History"})
    EXPECT_TRUE(fs::is_directory(m_Root + "/" + folder)) << folder;

  ASSERT_TRUE(processor.WriteArchiveAction(Files(2), 5, "Cam - 3", "host Cam - 3"));
  const uint32_t first = kTime130522 | 42;
  const uint32_t second = kTime130522 | 43;
  // Named after its last job, in upper-case hexadecimal digits.
  const std::string action = Action(second);
  ASSERT_TRUE(fs::exists(action)) << action;
  EXPECT_EQ(XPath(action, "count(/duq-action/archive)"), "2");
  EXPECT_EQ(XPath(action, "/duq-action/archive[1]/JobNumber"), std::to_string(first));
  EXPECT_EQ(XPath(action, "/duq-action/archive[2]/JobNumber"), std::to_string(second));
  EXPECT_EQ(XPath(action, "/duq-action/archive[2]/RecordingID"), "5");
  EXPECT_EQ(XPath(action, "/duq-action/archive[1]/RecordingDetailID"), "21");
  EXPECT_EQ(XPath(action, "/duq-action/archive[2]/RecordingDetailID"), "22");
  EXPECT_EQ(XPath(action, "/duq-action/archive[1]/@FileName"), m_Folder / "Cam A 1 1 000001.cam");
  EXPECT_EQ(XPath(action, "/duq-action/archive[1]/@SubDirectory"), "Cam - 3");
  EXPECT_EQ(XPath(action, "/duq-action/archive[1]/@ArchiveDirectory"), "host Cam - 3");
  EXPECT_EQ(SavedCounter(), "43");

  const std::vector<SArchiveJob> jobs = CArchiveProcessor::GetInstance()->GetJobs();
  for (const uint32_t number : {first, second}) {
    const SArchiveJob* job = FindJob(jobs, number);
    ASSERT_NE(job, nullptr) << number;
    EXPECT_EQ(job->Status, 1);
    EXPECT_EQ(job->StateText, "Processing");
    EXPECT_EQ(job->RecordingId, 5);
    EXPECT_EQ(job->SubDirectory, "Cam - 3");
  }
  // The job list keeps the bare file name, while the action file carries the full path.
  EXPECT_EQ(FindJob(jobs, second)->FileName, "Cam A 1 1 000002.cam");
}

// Three processors play the parts of a first run, a restart and a reader of results, all on the
// same archive folder.
TEST_F(ArchiveJobsTest, TheCounterIsSavedWithEachActionWrapsBelow65536AndNeverReusesAPendingName) {
  SaveCounter(65534);
  CDUQXMLProcessor processor;
  processor.SetClock(At130522);
  processor.Load();
  // Counter 65535 fills the low 16 bits; 65536 would change the time part, so the count goes on at
  // 1 and leaves out 0. The file is named after job 1 although its first job is 65535.
  ASSERT_TRUE(processor.WriteArchiveAction(Files(2), 5, "s", "a"));
  // 65535, then 1 again: the counter never reaches the time bits.
  EXPECT_TRUE(fs::exists(Action(kTime130522 | 1)));
  EXPECT_EQ(XPath(Action(kTime130522 | 1), "/duq-action/archive[1]/JobNumber"), std::to_string(kTime130522 | 65535));
  EXPECT_EQ(SavedCounter(), "1");

  // A restart goes on from the saved counter.
  CDUQXMLProcessor restarted;
  restarted.SetClock(At130522);
  restarted.Load();
  EXPECT_EQ(restarted.GetCounter(), 1);

  // An action still pending under the next name keeps its content; the new one takes the next number.
  const std::string pending = Action(kTime130522 | 2);
  WriteTextFile(pending.c_str(), "pending");
  // A result processed meanwhile leaves the counter file alone.
  CDUQXMLProcessor result;
  // Loaded while the saved counter is still 1. The next action raises it to 3, so a write from
  // this processor would show as a step back in the last check.
  result.Load();
  // Number 2 is taken by the pending file, so the single job gets 3.
  ASSERT_TRUE(restarted.WriteArchiveAction(Files(1), 6, "s", "a"));
  EXPECT_EQ(ReadTextFile(pending.c_str()), "pending");
  ASSERT_TRUE(fs::exists(Action(kTime130522 | 3)));
  EXPECT_EQ(XPath(Action(kTime130522 | 3), "/duq-action/archive[1]/RecordingID"), "6");
  const std::string other = m_Root + "/Processed/other.xml";
  WriteTextFile(other.c_str(), "<duq-result><Archive Status=\"0\"><JobNumber>1</JobNumber></Archive></duq-result>");
  result.ReadResultFile(other.c_str());
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(SavedCounter(), "3");
}

TEST_F(ArchiveJobsTest, ActionsWithoutAnArchiveFolderAreRefused) {
  SetArchiveFolder("");
  CDUQXMLProcessor processor;
  processor.Load();
  EXPECT_FALSE(processor.WriteArchiveAction(Files(1), 5, "s", "a"));
  // An empty folder joined with "/Action" would point at the root of the file system, so nothing
  // may turn up there.
  EXPECT_FALSE(fs::exists("/Action"));
}

// Results against the real recording database: one recording with one file per case.
class ArchiveResultsTest : public ArchiveJobsTest {
 protected:
  void SetUp() override {
    // The base sets m_Root and the archive folder, which the tests below rely on.
    ArchiveJobsTest::SetUp();
    std::string error;
    m_Owner = MakePostgresRecordingDatabase(m_ConnectionString, error);
    ASSERT_NE(m_Owner, nullptr) << error;
    // Fetched only after the PostgreSQL database has been made, and checked because every case
    // works through it.
    m_Database = GetCurrentRecordingDatabase();
    ASSERT_NE(m_Database, nullptr);
    fs::create_directories(m_Folder / "store");
  }

  std::string m_ConnectionString;
  // Holds the database for the length of the test. Members are destroyed in reverse order, so
  // m_Database is let go first.
  std::shared_ptr<CBaseDatabase> m_Owner;
  std::shared_ptr<CRecordingDatabase> m_Database;
};

CDateTime At(int32_t hour, int32_t minute) { return CDateTime().SetFromFields(2026, 1, 5, hour, minute, 0, 0, 0, true); }

TEST_F(ArchiveResultsTest, EachResultBringsTheRowsAndTheLocalFileInLine) {
  struct SCase {
    const char* Answer;
    bool OtherName;       // the action names a file other than the detail row's
    bool EndsLater;       // the detail ends after the recording's available start
    bool ArchivedBefore;  // the detail was archived and its local copy removed before
    int32_t JobState;     // 1 processing, 2 done, 3 failed
    const char* Detail;   // "IsArchived|IsLocal", empty when the row is gone
    const char* Archived;
    bool AvailableMoved;
    bool FileKept;
    bool ResultKept;
  };
  // The available start is 08:10. An archived detail ending at 08:20 moves it there, while one
  // ending at 08:05 leaves it. "Archive" with a capital finishes the job but changes no row, so
  // answers are matched by case. A "foreign" result leaves the job processing and its file in
  // place.
  const SCase cases[] = {
      {"archive", false, true, false, 2, "1|0", "1", true, false, false},
      {"archive", false, false, false, 2, "1|0", "1", false, false, false},
      {"fail", false, true, false, 3, "0|1", "0", false, true, false},
      {"archive", true, true, false, 2, "1|0", "1", true, true, false},
      {"Archive", false, true, false, 2, "0|1", "0", false, true, false},
      {"foreign", false, true, false, 1, "0|1", "0", false, true, true},
      {"restore", false, true, true, 2, "1|1", "0", false, true, false},
      {"delete", false, true, true, 2, "", "0", false, true, false},
  };
  int32_t index = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.Answer) + " case " + std::to_string(index));
    ++index;
    SRecordingItem item;
    item.Device = STypedExtendedId(SObvCoreDeviceId(3), 0);
    item.FileName = "Front 2026-01-05 080000 S";
    item.SubDirectory = "Cam - 3/";
    item.Trigger = 2;
    item.StartTime = At(8, 0);
    item.StartTimeAvailable = At(8, 10);
    item.EndTime = At(9, 0);
    item.NumberOfFiles = 1;
    item.StorageLocation = SObvCoreDeviceId(3);
    // Saving gives the recording its ID, which the detail row and the action refer to.
    ASSERT_TRUE(m_Database->SaveRecording(item, false));
    const int32_t recording = item.ID.LocalId;

    const std::string name = "Cam A " + std::to_string(index) + " 000001.cam";
    const std::string local = m_Folder / ("store/" + name);
    CTempFolder::WriteText(local, "x");
    const std::string other = m_Folder / ("store/Other " + std::to_string(index) + " 000001.cam");
    CTempFolder::WriteText(other, "x");
    SRecordingDetail detail;
    detail.RecordingID = SObvCoreDeviceId(recording);
    detail.FileName = name;
    detail.StartTime = At(8, 0);
    detail.EndTime = c.EndsLater ? At(8, 20) : At(8, 5);
    ASSERT_TRUE(m_Database->AddRecordingDetail(detail));
    // Only the detail is marked here, which is why the recording's own Archived value is still
    // expected to be 0 after a restore or delete.
    if (c.ArchivedBefore) {
      ASSERT_TRUE(m_Database->SetDetailArchived(detail.ID.LocalId, true));
    }

    CDUQXMLProcessor processor;
    processor.Load();
    // With OtherName the detail ID is right but the path is not that of its row. The rows are
    // still updated, yet neither file is removed.
    ASSERT_TRUE(processor.WriteArchiveAction({{detail.ID, CStdStr(c.OtherName ? other : local)}}, recording, "Cam - 3",
                                             "host Cam - 3"));
    // This processor uses the real clock, so the number cannot be worked out beforehand. The
    // action just written has a single job, which makes it the last in the list.
    const uint32_t job = static_cast<uint32_t>(CArchiveProcessor::GetInstance()->GetJobs().back().JobNumber);
    const std::vector<std::string> results = RunArchiver(m_Root, c.Answer);
    ASSERT_EQ(results.size(), 1u) << results[0];

    // A second processor reads the result; it still finds the job, because the job list belongs to
    // the shared CArchiveProcessor.
    CDUQXMLProcessor result;
    result.Load();
    result.ReadResultFile(results[0].c_str());
    EXPECT_EQ(fs::exists(results[0]), c.ResultKept);
    const std::vector<SArchiveJob> jobs = CArchiveProcessor::GetInstance()->GetJobs();
    const SArchiveJob* state = FindJob(jobs, job);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Status, c.JobState);

    const std::string id = std::to_string(detail.ID.LocalId);
    // The casts make the flags print as 1 and 0 instead of t and f, so an archived row reads
    // "1|0". A deleted row gives no output at all.
    const std::string row = Psql(m_ConnectionString, "SELECT CAST(\"IsArchived\" AS INTEGER), CAST(\"IsLocal\" AS INTEGER) FROM "
                                 "\"RecordingDetail\" WHERE \"ID\" = " + id);
    EXPECT_EQ(row, c.Detail[0] != 0 ? std::string(c.Detail) + "\n" : "");
    SRecordingItem read;
    read.ID = item.ID;
    ASSERT_TRUE(m_Database->ReadRecording(read, false));
    // The start moves to the end of the archived detail, 08:20, or stays at 08:10.
    EXPECT_EQ(read.StartTimeAvailable, c.AvailableMoved ? detail.EndTime : item.StartTimeAvailable);
    EXPECT_EQ(Psql(m_ConnectionString, "SELECT COALESCE(\"Archived\", 0) FROM \"Recording\" WHERE \"ID\" = " + std::to_string(recording)),
              std::string(c.Archived) + "\n");
    EXPECT_EQ(fs::exists(local), c.FileKept);
    EXPECT_TRUE(fs::exists(other));
    // The archived copy keeps its file name, and it is the file named in the action that is
    // copied, not the one in the detail row.
    if (std::string(c.Answer) == "archive") {
      EXPECT_TRUE(fs::exists(m_Root + "/store/" + fs::path(c.OtherName ? other : local).filename().string()));
    }
    // Clears away the result that the "foreign" case keeps. In the other cases it is already gone,
    // and remove does not fail on a missing file.
    fs::remove(results[0]);
  }
}

}  // namespace
