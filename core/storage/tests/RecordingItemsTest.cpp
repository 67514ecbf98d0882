// The active recordings and their rows, and the cleanup of a location short of space, on a
// scripted recording database and a temporary folder of recording files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/RecordingStore.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"
#include "core/storage/tests/StorageLogCapture.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kItemsCamera = 9;
constexpr int32_t kAudio = 14;
constexpr int64_t kGiB = int64_t{1} << 30;
constexpr uint32_t kAllLevels = eLogError | eLogWarning | eLogInfo | eLogDebug;

SRecordingItem Item(int32_t deviceId, uint8_t recorder, const char* fileName, int32_t category = kItemsCamera) {
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(deviceId), category);
  item.RecorderId = recorder;
  item.Trigger = 1;
  item.FileName = fileName;
  item.StartTime = CDateTime::Now();
  return item;
}

bool Logged(const CStorageLogCapture& log, const std::string& start) {
  const auto lines = log.Lines();
  return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.Text.rfind(start, 0) == 0; });
}

int32_t CountItemsStarting(const std::vector<std::string>& statements, const std::string& start) {
  return static_cast<int32_t>(std::count_if(statements.begin(), statements.end(),
                                            [&](const std::string& s) { return s.rfind(start, 0) == 0; }));
}

class RecordingItemsTest : public ::testing::Test {
 protected:
  RecordingItemsTest() { m_State->LastInsertId = 1; }
  // The manager outlives the database: the database's queue still writes rows, which ask the
  // manager for their folders, until the database goes.
  CStorageLocationManager m_Manager;
  std::shared_ptr<SScriptedDatabase> m_State = std::make_shared<SScriptedDatabase>();
  std::shared_ptr<CBaseDatabase> m_Database = MakeScriptedRecordingDatabase(m_State);
};

// The row is written by the database's queue; the recording is listed whatever becomes of it.
TEST_F(RecordingItemsTest, AddingARecordingListsItAndQueuesItsRowUnlessTheDatabaseIsBusy) {
  struct SCase {
    const char* Name;
    bool Busy;
    bool InsertFails;
    int32_t Id;
    const char* Logged;
  };
  const SCase cases[] = {
      {"stored", false, false, 41, "AddRecordingItem: Successfully added manual recording"},
      {"insert refused", false, true, 0, "AddRecordingItem: Database error occured when adding manual"},
      {"busy", true, false, 0, "AddRecordingItem: Database is busy, adding manual recording is skipped"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CStorageLocationManager manager;
    CStorageLogCapture log({&manager}, kAllLevels);
    m_State->Statements.clear();
    m_State->Failing = c.InsertFails ? std::vector<std::string>{"INSERT"} : std::vector<std::string>{};
    m_State->LastInsertId = 41;
    m_Database->DatabaseBusy = c.Busy;

    EXPECT_TRUE(manager.AddActiveRecordingItem(Item(3, 7, "F")));
    ASSERT_TRUE(WaitForQueuedWrites());
    std::vector<SRecordingItem> active;
    manager.GetActiveRecordingItems(active);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].ID.LocalId, c.Id);
    EXPECT_EQ(CountItemsStarting(m_State->Statements, "INSERT"), c.Busy ? 0 : 1);
    EXPECT_TRUE(Logged(log, c.Logged));
    // Only the user that set the mark clears it.
    EXPECT_EQ(m_Database->DatabaseBusy.load(), c.Busy);
  }
  m_Database->DatabaseBusy = false;
}

TEST_F(RecordingItemsTest, FinishingUpdatesTheQueuedRowOrInsertsOneABusyStartMissed) {
  CStorageLogCapture log({&m_Manager}, eLogError);
  m_State->LastInsertId = 9;
  // Finished at once: the update finds the ID that the insert before it got.
  ASSERT_TRUE(m_Manager.AddActiveRecordingItem(Item(3, 1, "F")));
  std::vector<SRecordingItem> active;
  m_Manager.GetActiveRecordingItems(active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_TRUE(m_Manager.FinishRecordingItem(active[0]));
  ASSERT_TRUE(WaitForQueuedWrites());
  ASSERT_EQ(m_State->Statements.size(), 2u);
  EXPECT_EQ(m_State->Statements[0].rfind("INSERT", 0), 0u);
  EXPECT_EQ(m_State->Statements[1].rfind("UPDATE", 0), 0u);
  EXPECT_NE(m_State->Statements[1].find("WHERE \"ID\"=9"), std::string::npos) << m_State->Statements[1];

  // A start that found the database busy has no row: its finish inserts it whole.
  m_State->Statements.clear();
  SRecordingItem missed = Item(3, 2, "G");
  EXPECT_TRUE(m_Manager.FinishRecordingItem(missed));
  ASSERT_TRUE(WaitForQueuedWrites());
  EXPECT_EQ(CountItemsStarting(m_State->Statements, "INSERT"), 1);
  EXPECT_EQ(CountItemsStarting(m_State->Statements, "UPDATE"), 0);

  // A refused update is reported once it is refused; the mark is cleared all the same.
  SRecordingItem stored = Item(3, 3, "H");
  stored.ID = SObvCoreDeviceId(9);
  m_State->Failing = {"UPDATE"};
  m_Database->DatabaseBusy = true;
  EXPECT_TRUE(m_Manager.FinishRecordingItem(stored));
  EXPECT_FALSE(m_Database->DatabaseBusy.load());
  ASSERT_TRUE(WaitForQueuedWrites());
  EXPECT_TRUE(Logged(log, "FinishRecordingItem: Database error occured when saving manual recording"));
}

TEST_F(RecordingItemsTest, AnUnknownRecorderEndsNothingAndLeavesTheMarkAsItWas) {
  ASSERT_TRUE(m_Manager.AddActiveRecordingItem(Item(3, 7, "F")));
  for (const bool busy : {false, true}) {
    m_Database->DatabaseBusy = busy;
    EXPECT_FALSE(m_Manager.OnRecorderDeleted(STypedExtendedId(SObvCoreDeviceId(3), kItemsCamera), 8));
    EXPECT_EQ(m_Database->DatabaseBusy.load(), busy);
  }
  m_Database->DatabaseBusy = false;
  EXPECT_FALSE(m_Manager.RemoveActiveRecordingItem(STypedExtendedId(SObvCoreDeviceId(4), kItemsCamera), 7));
  EXPECT_TRUE(m_Manager.RemoveActiveRecordingItem(STypedExtendedId(SObvCoreDeviceId(3), kItemsCamera), 7));
  std::vector<SRecordingItem> active;
  m_Manager.GetActiveRecordingItems(active);
  EXPECT_TRUE(active.empty());
}

TEST_F(RecordingItemsTest, ActiveFileNamesStartAtTheNextFileOfEachRecording) {
  SRecordingItem camera = Item(3, 1, "F");
  camera.NumberOfFiles = 3;
  SRecordingItem audio = Item(4, 2, "M", kAudio);
  ASSERT_TRUE(m_Manager.AddActiveRecordingItem(camera));
  ASSERT_TRUE(m_Manager.AddActiveRecordingItem(audio));

  std::vector<CStdStr> names = {"old"};
  m_Manager.GetActiveRecordingFiles(names, true, false);
  ASSERT_EQ(names.size(), 40u);
  EXPECT_EQ(names[0], "F 000003.cam");
  EXPECT_EQ(names[19], "F 000022.cam");
  EXPECT_EQ(names[20], "M 000000.aud");

  // Kept without clearFirst: appended.
  m_Manager.GetActiveRecordingFiles(names, false, false);
  EXPECT_EQ(names.size(), 80u);
}

// A camera removed while it records: its recorders stop while it is still whole, since their
// threads read its frames, and the recording's item is finished and its row written.
TEST_F(RecordingItemsTest, RemovingARecordingCameraStopsItsRecordersFirstAndFinishesTheirItems) {
  // Outlives the recorders, which write there until they stop.
  CTempFolder root;
  ASSERT_FALSE(root.Path().empty());
  {
    CFileRecorderFactory recorders;
    m_Manager.AddStorageLocation(RecordingStore(root.Path() + "/"));
    CRegisteredTestCameras classes{{17}};
    CCameraManager cameras;
    const SObvCoreDeviceId key(7);
    auto* camera = dynamic_cast<CManagedTestCamera*>(cameras.AddDevice(17, "", "Front", nullptr, &key));
    ASSERT_NE(camera, nullptr);
    int32_t recordersLeft = -1;
    camera->RecordersAtDestruction = &recordersLeft;
    ASSERT_NE(camera->AddRecorder(0, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    ASSERT_NE(camera->AddRecorder(0, 0, 4, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
    ASSERT_TRUE(WaitForQueuedWrites());
    m_State->Statements.clear();

    ASSERT_TRUE(cameras.DeleteDevice(key));
    EXPECT_EQ(recordersLeft, 0);
    std::vector<SRecordingItem> active;
    m_Manager.GetActiveRecordingItems(active);
    EXPECT_TRUE(active.empty());
    ASSERT_TRUE(WaitForQueuedWrites());
    EXPECT_EQ(CountItemsStarting(m_State->Statements, "UPDATE"), 2);
  }
}

// A folder of a location with recording files, aged by their write times.
class CleanupTest : public RecordingItemsTest {
 protected:
  void SetUp() override {
    m_Root = fs::temp_directory_path() / ("reelvant-cleanup-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_Root);
    fs::create_directories(m_Root / "store" / "Cam - 3");
    fs::create_directories(m_Root / "outside");
    m_Location.ID = SObvCoreDeviceId(1);
    m_Location.Name = "Store";
    m_Location.FullPath = (m_Root / "store").string() + "/";
    m_Location.TotalBytes = 100 * kGiB;
    m_Location.FreeBytes = 50 * kGiB;
    m_Location.ActionType = 3;
    m_Location.CleanupType = 1;
    m_State->RowsFor = {{"FROM RecordingDetail", {}}};
  }
  void TearDown() override { fs::remove_all(m_Root); }

  // A file last written hoursAgo hours ago.
  fs::path File(const fs::path& relative, int hoursAgo) {
    const fs::path path = m_Root / relative;
    std::ofstream(path) << "x";
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
    return path;
  }

  static std::string Time(const CDateTime& time) { return time.Format("%Y-%O-%D %H:%M:%S").c_str(); }
  // A Recording row of camera 3 in the location.
  std::vector<std::string> Row(int32_t id, const char* fileName, const char* subDirectory, const CDateTime& start,
                               const CDateTime& end, int32_t files) {
    return {std::to_string(id), "3", fileName, subDirectory, "2", Time(start), Time(start), Time(end),
            std::to_string(files), "0", "1", "", "0", "0", "0", "0", m_Location.FullPath, "0"};
  }

  fs::path m_Root;
  SStorageLocation m_Location;
};

TEST_F(CleanupTest, RunsOnlyWhenTheLocationIsShortOfSpaceOrForced) {
  struct SCase {
    const char* Name;
    int32_t CheckType;
    int32_t CheckData;
    int64_t FreeBytes;
    int64_t TotalBytes;
    int32_t ActionType;
    bool Enabled;
    bool Force;
    bool Runs;
  };
  const SCase cases[] = {
      {"5 of 100 GiB under 10 %", 1, 10, 5 * kGiB, 100 * kGiB, 3, true, false, true},
      {"5 of 100 GiB not under 5 %", 1, 5, 5 * kGiB, 100 * kGiB, 3, true, false, false},
      {"9 GiB free under 10", 2, 10, 9 * kGiB, 100 * kGiB, 4, true, false, true},
      {"10 GiB free not under 10", 2, 10, 10 * kGiB, 100 * kGiB, 3, true, false, false},
      // The percentage comes from the bytes: a small location is checked too.
      {"under 1 GiB, 5 % free", 1, 10, kGiB / 20, kGiB - 1, 3, true, false, true},
      {"under 1 GiB, 50 % free", 1, 10, kGiB / 2, kGiB - 1, 3, true, false, false},
      {"other check type", 3, 10, 0, 100 * kGiB, 3, true, false, false},
      {"forced", 1, 10, 50 * kGiB, 100 * kGiB, 3, true, true, true},
      {"action 2, forced", 1, 10, 5 * kGiB, 100 * kGiB, 2, true, true, false},
      {"disabled, forced", 1, 10, 5 * kGiB, 100 * kGiB, 3, false, true, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    m_State->Statements.clear();
    SStorageLocation location = m_Location;
    location.CheckType = c.CheckType;
    location.CheckData = c.CheckData;
    location.FreeBytes = c.FreeBytes;
    location.TotalBytes = c.TotalBytes;
    location.ActionType = c.ActionType;
    location.Enabled = c.Enabled;
    int32_t files = -1;
    EXPECT_EQ(m_Manager.Cleanup(location, CDateTime::Now(), false, c.Force, &files), 0);
    EXPECT_EQ(!m_State->Statements.empty(), c.Runs);
    EXPECT_EQ(files, 0);
  }
}

TEST_F(CleanupTest, DeletesOldFilesAndBringsTheRowsInLine) {
  const CDateTime now = CDateTime::Now();
  const CDateTime cutoff = now - CTimeInterval(0, 0, 1, 0, 0, 0);
  const CDateTime longAgo = now - CTimeInterval(0, 0, 5, 0, 0, 0);
  // 5 overlaps the cutoff: it loses its two old files. 6 ended before it: all go, the row too.
  // A row keeps the last three words of its name; the folder's name gives the rest.
  File("store/Cam - 3/Cam A 1 1 000001.cam", 4);
  File("store/Cam - 3/Cam A 1 1 000002.cam", 3);
  const fs::path recent = File("store/Cam - 3/Cam A 1 1 000003.cam", 0);
  File("store/Cam - 3/Cam B 1 1 000001.cam", 4);
  // 7 climbs out of the location.
  const fs::path outside = File("outside/C 000001.cam", 4);
  // 8 is held as a local detail: its name is kept.
  const fs::path kept = File("store/Cam - 3/Cam D 1 1 000001.cam", 4);
  m_State->RowsFor = {
      {"IsLocal", {{"1", "8", "Cam D 1 1 000001.cam", "0", "1", "", Time(longAgo), Time(longAgo)}}},
      {"FROM RecordingDetail", {}},
      {"ORDER BY",
       {Row(5, "x A 1 1", "Cam - 3/", longAgo, now, 3), Row(6, "x B 1 1", "Cam - 3/", longAgo, longAgo, 1),
        Row(7, "x C 1 1", "../outside/", longAgo, longAgo, 1), Row(8, "x D 1 1", "Cam - 3/", longAgo, longAgo, 1)}},
  };
  CStorageLogCapture log({&m_Manager}, kAllLevels);
  int32_t files = 0;
  // 8 lost no file but ended before the cutoff: touched, its row kept.
  EXPECT_EQ(m_Manager.Cleanup(m_Location, cutoff, false, true, &files), 3);
  EXPECT_EQ(files, 3);
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(m_Root / "store/Cam - 3/Cam A 1 1 000001.cam"));
  EXPECT_FALSE(fs::exists(m_Root / "store/Cam - 3/Cam B 1 1 000001.cam"));
  EXPECT_TRUE(Logged(log, "Cleanup: Recording 7 of storage location \"Store\" has the sub-directory"));
  // The second figure counts what is left for deletion once the kept rows were updated.
  EXPECT_TRUE(Logged(log, "Cleanup: Storage location 'Store', deleted 3 of 1 (partial) recordings and 3 files"));

  std::string update;
  std::string remove;
  for (const std::string& statement : m_State->Statements) {
    if (statement.rfind("UPDATE", 0) == 0) update += statement + "\n";
    if (statement.rfind("DELETE", 0) == 0) remove += statement + "\n";
  }
  // 5 keeps its row, its available part now starting at the cutoff; 6 goes.
  EXPECT_NE(update.find(Time(cutoff)), std::string::npos) << update;
  EXPECT_NE(update.find("5"), std::string::npos) << update;
  EXPECT_NE(remove.find("6"), std::string::npos) << remove;
  EXPECT_EQ(m_Database->DatabaseBusy.load(), false);
}

TEST_F(CleanupTest, ARecordingWithoutFilesIsMarkedDeletedOnlyAnHourAfterItEnded) {
  const CDateTime now = CDateTime::Now();
  for (const auto& [minutes, marked] : {std::pair{61, true}, std::pair{30, false}}) {
    SCOPED_TRACE(minutes);
    const CDateTime ended = now - CTimeInterval(0, 0, 0, minutes, 0, 0);
    m_State->Statements.clear();
    m_State->RowsFor = {{"FROM RecordingDetail", {}},
                        {"ORDER BY", {Row(5, "A", "Cam - 3/", ended - CTimeInterval(0, 0, 1, 0, 0, 0), ended, 0)}}};
    EXPECT_EQ(m_Manager.Cleanup(m_Location, now, false, true), 1);
    // A marked row is deleted, not updated.
    EXPECT_EQ(CountItemsStarting(m_State->Statements, "UPDATE") == 0, marked);
  }
}

TEST_F(CleanupTest, ABusyDatabaseSkipsTheCleanupWithOneMessage) {
  CStorageLogCapture log({&m_Manager}, eLogError);
  m_Database->DatabaseBusy = true;
  File("store/Cam - 3/A 000001.cam", 4);
  EXPECT_EQ(m_Manager.Cleanup(m_Location, CDateTime::Now(), true, true), 0);
  const auto lines = log.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& line) {
                            return line.Text == "Cleanup: Database is busy, cleanup for storage location \"Store\" is skipped";
                          }),
            1);
  EXPECT_TRUE(m_State->Statements.empty());
  EXPECT_TRUE(fs::exists(m_Root / "store/Cam - 3/A 000001.cam"));
  m_Database->DatabaseBusy = false;
}

// Recorders starting and ending on other threads while a cleanup runs: every item gets its
// row, at its start or at the latest when it is written next.
TEST_F(CleanupTest, RecordersAndACleanupShareTheBusyMark) {
  m_State->LastInsertId = 1;
  std::atomic<bool> done{false};
  std::thread cleaner([&] {
    while (!done.load()) m_Manager.Cleanup(m_Location, CDateTime::Now(), false, true);
  });
  std::vector<std::thread> recorders;
  for (int32_t t = 0; t < 3; ++t) {
    recorders.emplace_back([&, t] {
      for (uint8_t n = 1; n <= 20; ++n) {
        SRecordingItem item = Item(10 + t, n, "F");
        if (m_Manager.AddActiveRecordingItem(item)) {
          std::vector<SRecordingItem> active;
          m_Manager.GetActiveRecordingItems(active);
        }
      }
    });
  }
  for (std::thread& recorder : recorders) recorder.join();
  done = true;
  cleaner.join();
  std::vector<SRecordingItem> active;
  m_Manager.GetActiveRecordingItems(active);
  EXPECT_EQ(active.size(), 60u);
  // Items added while the cleanup held the mark are inserted when they end: each has one row.
  for (SRecordingItem& item : active) EXPECT_TRUE(m_Manager.FinishRecordingItem(item));
  ASSERT_TRUE(WaitForQueuedWrites());
  EXPECT_EQ(CountItemsStarting(m_State->Statements, "INSERT"), 60);
}

// A device of this PC recording through the file recorder, its row on PostgreSQL from the
// recorder's start to its end.
TEST(RecordingsOnPostgres, ARecorderHasItsRowFromStartToEnd) {
  // Outlives the database, whose queue keeps and releases the rows there.
  CTempFolder root;
  ASSERT_FALSE(root.Path().empty());
  std::string connection;
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabase(connection, error);
  ASSERT_NE(database, nullptr) << error;
  const std::string folder = root.Path() + "/";
  const auto rows = [&] {
    std::string out;
    EXPECT_TRUE(CPostgresServer::Get().RunPsql(
        connection,
        {"-At", "-c",
         "SELECT \"ID\", \"CameraID\", \"Trigger\", \"StorageLocationID\", \"SubDirectory\", \"FullPath\", "
         "\"TriggerIoBoxID\", \"TriggerIoPinID\", \"Deleted\" FROM \"Recording\" ORDER BY \"ID\""},
        &out))
        << out;
    return out;
  };
  {
    CFileRecorderFactory recorders;
    CStorageLocationManager manager;
    const SStorageLocation location = RecordingStore(folder);
    manager.AddStorageLocation(location);
    CRegisteredTestCameras classes{{17}};
    CCameraManager cameras;
    const SObvCoreDeviceId key(7);
    CDevice* added = cameras.AddDevice(17, "", "Front", nullptr, &key);
    ASSERT_NE(added, nullptr);
    CDevice& camera = *added;
    manager.AddStorageLocationItem(camera.GetTypedExtendedId(), location.ID, 1 | 2 | 4);

    const uint8_t id = camera.AddRecorder(0, 0, 1, nullptr, nullptr, nullptr, nullptr, 5, 6);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(WaitForQueuedWrites());
    std::vector<SRecordingItem> active;
    manager.GetActiveRecordingItems(active);
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].ID.LocalId, 1);
    EXPECT_EQ(rows(), "1|7|1|1|Front - 7/|" + folder + "|5|6|0\n");
    // The row names the files the recorder writes, from its start on.
    std::string name;
    ASSERT_TRUE(CPostgresServer::Get().RunPsql(connection, {"-At", "-c", "SELECT \"FileName\" FROM \"Recording\""},
                                               &name));
    ASSERT_FALSE(name.empty());
    name.pop_back();
    EXPECT_EQ(name, active[0].FileName);
    EXPECT_TRUE(fs::exists(folder + "Front - 7/" + name + " 000001.cam")) << name;

    EXPECT_TRUE(camera.DeleteRecorder(id));
    ASSERT_TRUE(WaitForQueuedWrites());
    manager.GetActiveRecordingItems(active);
    EXPECT_TRUE(active.empty());
    EXPECT_EQ(rows(), "1|7|1|1|Front - 7/|" + folder + "|5|6|0\n");
  }
  SqlDialect = 0;
  TimesAreUtc = false;
}

}  // namespace
