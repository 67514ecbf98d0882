// A cleanup while a camera records: the file recorder writes a series of two-frame files
// whose write times are their last frames' times, the rows live on PostgreSQL.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/RecordingStore.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

CTimeInterval Minutes(int64_t minutes) { return CTimeInterval(minutes * 60 * kTicksPerSecond); }

std::string RowTime(const CDateTime& time) {
  return time.Format("%Y-%O-%D %H:%M:%S", TimesAreUtc.load()).c_str();
}

// The numbers of the series' files in the folder.
std::vector<int32_t> FileNumbers(const std::string& folder, const std::string& name) {
  std::vector<int32_t> numbers;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(name + " ", 0) == 0) numbers.push_back(std::stoi(file.substr(name.size() + 1, 6)));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> numbers;
  for (int32_t n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

// The running series loses exactly its files from before the cutoff; the file being written
// and everything from the cutoff on stay, and the row and the active item say what is left,
// then and at the recording's end.
TEST(RunningRecordingCleanup, TheRunningSeriesLosesItsOldFilesAndKeepsTheRestWhole) {
  struct SCase {
    const char* name;
    int32_t cutoffMinutes;  // plus a second
    int32_t firstLeft;      // the first file left
    bool fromCutoff;        // the video left is available from the cutoff, else from file firstLeft
    int32_t framesAfter;    // frames recorded after the cleanup
    int32_t lastFile;
  };
  // Two frames a file, a minute apart: file f holds the frames 2f - 2 and 2f - 1 and was last
  // written at the latter; file 26 is being written and holds frame 50. A cutoff past every
  // closed file leaves the one being written, available from the cutoff on.
  const SCase cases[] = {{"cutoff in file 21", 40, 21, false, 2, 27}, {"cutoff in file 26", 50, 26, true, 0, 26}};
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::string connection;
    std::string error;
    const std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabase(connection, error);
    ASSERT_NE(database, nullptr) << error;
    CTempFolder root;
    const std::string folder = root.Path() + "/";
    CFileRecorderFactory recorders;
    CStorageLocationManager manager;
    SStorageLocation location = RecordingStore(folder);
    location.ActionType = 3;
    location.CleanupType = 1;
    // A file's head (62 bytes) and one frame package (1032) stay below it, a second frame
    // passes it.
    location.MaxFileSize = 1500;
    manager.AddStorageLocation(location);
    CRegisteredTestCameras classes{{17}};
    CCameraManager cameras;
    const SObvCoreDeviceId key(7);
    CDevice* camera = cameras.AddDevice(17, "", "Front", nullptr, &key);
    ASSERT_NE(camera, nullptr);
    manager.AddStorageLocationItem(camera->GetTypedExtendedId(), location.ID, 1 | 2 | 4);
    // Frames a minute apart from an hour ago on, each written before the next comes.
    const CDateTime first = CDateTime::Now() - Minutes(60);
    const CDateTime start = first - Minutes(1);
    const uint8_t id = camera->AddRecorder(0, 0, 1, &start, nullptr, nullptr, nullptr, 0, 0);
    ASSERT_NE(id, 0);
    CDeviceFrame frame;
    frame.Add(CTaggedDataArray(1, CDataArray("info", 4)));
    frame.Add(CTaggedDataArray(2, CDataArray(std::string(1000, 'p').c_str(), 1000)));
    const auto store = [&](int32_t k) {
      const CDateTime time = first + Minutes(k);
      camera->GetRingBuffer(0)->Store(frame, time, true);
      return WaitFor([&] {
        CDateTime last;
        camera->GetRecorderInfo(id, nullptr, nullptr, nullptr, nullptr, &last, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
        // The first frame counts a second long.
        return last == (k == 0 ? time + CTimeInterval(kTicksPerSecond) : time);
      });
    };
    for (int32_t k = 0; k <= 50; ++k) ASSERT_TRUE(store(k)) << k;
    std::vector<SRecordingItem> active;
    manager.GetActiveRecordingItems(active);
    ASSERT_EQ(active.size(), 1u);
    const std::string name = active[0].FileName.c_str();
    const std::string series = folder + "Front - 7";
    ASSERT_EQ(FileNumbers(series, name), Range(1, 26));

    const CDateTime cutoff = first + Minutes(test.cutoffMinutes) + CTimeInterval(kTicksPerSecond);
    const CDateTime available = test.fromCutoff ? cutoff : first + Minutes(2 * test.firstLeft - 2);
    int32_t files = 0;
    EXPECT_EQ(manager.Cleanup(location, cutoff, true, true, &files), 1);
    EXPECT_EQ(files, test.firstLeft - 1);
    EXPECT_EQ(FileNumbers(series, name), Range(test.firstLeft, 26));
    manager.GetActiveRecordingItems(active);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].NumberOfFiles, 27 - test.firstLeft);
    EXPECT_EQ(active[0].StartTimeAvailable, available);
    const auto row = [&] {
      std::string out;
      EXPECT_TRUE(CPostgresServer::Get().RunPsql(
          connection, {"-At", "-c", "SELECT \"NumberOfFiles\", \"StartTimeAvailable\" FROM \"Recording\""}, &out))
          << out;
      return out;
    };
    EXPECT_EQ(row(), std::to_string(27 - test.firstLeft) + "|" + RowTime(available) + "\n");

    // A second cleanup with the same cutoff finds nothing more to delete.
    EXPECT_EQ(manager.Cleanup(location, cutoff, true, true, &files), 0);
    EXPECT_EQ(files, 0);

    // The series goes on; at its end the row counts the files left.
    for (int32_t k = 51; k <= 50 + test.framesAfter; ++k) ASSERT_TRUE(store(k)) << k;
    EXPECT_TRUE(camera->DeleteRecorder(id));
    EXPECT_EQ(FileNumbers(series, name), Range(test.firstLeft, test.lastFile));
    EXPECT_EQ(row(), std::to_string(test.lastFile - test.firstLeft + 1) + "|" + RowTime(available) + "\n");
  }
  SqlDialect = 0;
  TimesAreUtc = false;
}

}  // namespace
