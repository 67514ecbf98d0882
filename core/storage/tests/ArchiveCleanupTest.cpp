// From cleanup to archive and back: a location set to archive hands a recording's old files to
// the stand-in archiving process through the archive processor, and the exchange's worker
// brings the recording database in line with the results it leaves. Real recording files,
// the real recording database (PostgreSQL).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/recordings/tests/RecordingFixtures.h"
#include "core/storage/ArchiveJobs.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/ArchiverStandIn.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "platform/database/tests/support/PostgresServer.h"

namespace {

namespace fs = std::filesystem;

// Each location's folder, as the rows of the recording database name it.
struct CLocationFolders : IDeviceStorageLocations {
  // Puts itself in place of the process-wide lookup and remembers the one before, which the
  // destructor puts back. Instances must therefore end in the reverse order of their creation.
  explicit CLocationFolders(std::string root) : m_Root(std::move(root)), m_Previous(GetDeviceStorageLocations()) {
    SetDeviceStorageLocations(this);
  }
  ~CLocationFolders() override { SetDeviceStorageLocations(m_Previous); }
  void RemoveStorageLocationItem(const STypedExtendedId&, const SObvCoreDeviceId&) override {}
  CStdStr GetStorageLocationFullPath(const SObvCoreDeviceId& location) override {
    // Location 11 gives "<root>/store11/", the same folder the test fills for that location; the
    // two must be built alike.
    return m_Root + "/store" + std::to_string(location.LocalId) + "/";
  }

 private:
  std::string m_Root;
  IDeviceStorageLocations* m_Previous;
};

TEST(ArchiveCleanup, ALocationSetToArchiveHandsOldFilesOverAndTheResultsUpdateTheRows) {
  // Four closed files of one second each, 08:15:29.5 to 08:15:34.4 on 2025-12-24.
  const std::vector<std::string> series = CRecordingFixtures::Get().Make(
      std::string(kH264Options) + " --duration 4 --frames-per-file 10");
  ASSERT_EQ(series.size(), 4u);
  std::string connection;
  std::string error;
  const std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabase(connection, error);
  ASSERT_NE(database, nullptr) << error;

  CTempFolder folder;
  const std::string root = folder / "archive";
  CStorageLocationManager manager;
  CLocationFolders folders(folder.Path());
  // Declared after the temporary folder and the location lookup, so it is destroyed before them
  // and its worker does not outlive what it uses.
  CArchiveJobExchange exchange(20);
  SetArchiveFolder(root.c_str());

  struct SCase {
    const char* Answers;
    std::vector<int32_t> Jobs;  // the state of each file's job: 2 done, 3 failed
    const char* Archived;
  };
  // The first case has three files archived and the last one refused; in the second a single
  // answer serves for all four jobs.
  const SCase cases[] = {
      {"archive,archive,archive,fail", {2, 2, 2, 3}, "1"},
      {"fail", {3, 3, 3, 3}, "0"},
  };
  int32_t location = 10;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Answers);
    ++location;
    // Location 11 gives 'A' and location 12 gives 'B'.
    const std::string letter(1, static_cast<char>('A' + location - 11));
    const std::string store = folder / ("store" + std::to_string(location));
    fs::create_directories(store + "/Cam - 3");
    std::vector<std::string> files;
    for (size_t i = 0; i < series.size(); ++i) {
      // Detail rows hold file names once: each case has names of its own.
      files.push_back(store + "/Cam - 3/Cam " + letter + " 1 1 00000" + std::to_string(i + 1) + ".cam");
      fs::copy_file(series[i], files.back());
      // copy_file does not carry the write time over, so the copy gets the time of the original
      // instead of the present.
      fs::last_write_time(files.back(), fs::last_write_time(series[i]));
    }
    SRecordingItem item;
    item.Device = STypedExtendedId(SObvCoreDeviceId(3), 0);
    item.FileName = "x " + letter + " 1 1";
    item.SubDirectory = "Cam - 3/";
    item.Trigger = 2;
    item.StartTime = CDateTime().SetFromFields(2025, 12, 24, 8, 15, 29, 0, 0, true);
    item.StartTimeAvailable = item.StartTime;
    item.EndTime = CDateTime().SetFromFields(2025, 12, 24, 8, 15, 35, 0, 0, true);
    item.NumberOfFiles = 4;
    item.StorageLocation = SObvCoreDeviceId(location);
    // Saving also fills in item.ID, which the queries below need.
    ASSERT_TRUE(recording_db::SaveRecording(item, false));

    SStorageLocation settings;
    settings.ID = SObvCoreDeviceId(location);
    settings.Name = "Archived store";
    settings.FullPath = store + "/";
    settings.ActionType = 3;
    settings.CleanupType = 2;
    // Total and free space are equal, so a shortage of space cannot be why the files are handed
    // over.
    settings.TotalBytes = settings.FreeBytes = int64_t{1} << 40;
    manager.Cleanup(settings, CDateTime::Now(), false, true);

    // One action file, one job per file in series order.
    std::vector<std::string> actions;
    for (const auto& entry : fs::directory_iterator(root + "/Action")) actions.push_back(entry.path());
    ASSERT_EQ(actions.size(), 1u);
    std::vector<int32_t> jobs;
    // XPath counts elements from 1, so archive[i] belongs to files[i - 1].
    for (size_t i = 1; i <= files.size(); ++i)
      jobs.push_back(std::stoi(XPath(actions[0], "/duq-action/archive[" + std::to_string(i) + "]/JobNumber")));
    EXPECT_EQ(XPath(actions[0], "/duq-action/archive[4]/@FileName"), files[3]);
    std::vector<SRecordingDetail> details;
    ASSERT_TRUE(recording_db::ReadRecordingDetails(item.ID.LocalId, details));
    // The test saved only the recording itself, yet by now each of its four files has a detail
    // row.
    ASSERT_EQ(details.size(), 4u);

    const std::vector<std::string> results = RunArchiver(root, c.Answers);
    ASSERT_EQ(results.size(), 1u) << results[0];
    // The worker runs on its own, and the vanishing of the result file is the sign that it has
    // dealt with it. Rows read before that could still show the old state.
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(results[0]); }));

    const std::vector<SArchiveJob> states = CArchiveProcessor::GetInstance()->GetJobs();
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      const bool done = c.Jobs[i] == 2;
      // The job list is shared by the whole process and can hold jobs of the earlier case, so each
      // job is looked up by number, not by position.
      auto job = std::find_if(states.begin(), states.end(), [&](const SArchiveJob& j) { return j.JobNumber == jobs[i]; });
      ASSERT_NE(job, states.end());
      EXPECT_EQ(job->Status, c.Jobs[i]);
      EXPECT_EQ(fs::exists(files[i]), !done);
    }
    std::vector<SRecordingDetail> after;
    ASSERT_TRUE(recording_db::ReadRecordingDetails(item.ID.LocalId, after));
    ASSERT_EQ(after.size(), 4u);
    // The expected start of what is still available locally is the latest end among the archived
    // files. In the first case that is the end of the third file; in the second nothing moves it.
    CDateTime available = item.StartTimeAvailable;
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].IsArchived, c.Jobs[i] == 2) << i;
      EXPECT_EQ(after[i].IsLocal, c.Jobs[i] != 2) << i;
      if (c.Jobs[i] == 2 && after[i].EndTime > available) available = after[i].EndTime;
    }
    std::string output;
    ASSERT_TRUE(CPostgresServer::Get().RunPsql(
        connection,
        {"-At", "-c", "SELECT COALESCE(\"Archived\", 0) FROM \"Recording\" WHERE \"ID\" = " + std::to_string(item.ID.LocalId)},
        &output));
    // One refused file out of four does not keep the recording from counting as archived.
    EXPECT_EQ(output, std::string(c.Archived) + "\n");
    std::vector<SRecordingItem> rows;
    // Every case has a location of its own, so exactly one recording is found.
    ASSERT_TRUE(recording_db::ReadRecordingsBefore(location, CDateTime::Now(), rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].StartTimeAvailable, available);
    // Makes sure the start really moved; the comparison above would also hold if no archived file
    // ended later.
    if (c.Jobs[0] == 2) {
      EXPECT_GT(available, item.StartTimeAvailable);
    }
    for (const auto& entry : fs::directory_iterator(root + "/History")) fs::remove(entry.path());
  }
  // The archive folder is a process-wide setting and must not go on pointing into the temporary
  // folder.
  SetArchiveFolder("");
}

}  // namespace
