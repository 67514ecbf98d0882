// Every way a recording starts, against every way the database is disturbed: the camera's
// recorders (manual, schedule, alarm with pre-recording, motion) and the recording made from
// a downloaded alarm-buffer file, while the PostgreSQL server is away at the start or at the
// finish, while a cleanup holds the busy mark, and while the server refuses the login. Each
// leaves exactly one row, with its start, end and file count, written once the database is
// back; the downloaded file goes once its row is written.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/RecordingStore.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "platform/database/tests/support/CommitSwallowingProxy.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// How long the rows may take once the database is back: far more than they need.
constexpr uint32_t kWrittenWithinMs = 60000;
constexpr const char* kRole = "reelvant_rows";

enum class EStart { Manual, Schedule, AlarmWithPreRecording, Motion, AlarmBuffer };
enum class EDisturbance { AwayAtStart, AwayAtFinish, CleanupHoldsTheMark, LoginRefused };

// A camera of the camera manager, recorded by the file recorder into a location of its own.
class CRowsRig {
 public:
  explicit CRowsRig(const std::string& folder) {
    Location = RecordingStore(folder);
    Manager.AddStorageLocation(Location);
    const SObvCoreDeviceId key(7);
    Camera = m_Cameras.AddDevice(17, "", "Gate", nullptr, &key);
    if (Camera != nullptr) Manager.AddStorageLocationItem(Camera->GetTypedExtendedId(), Location.ID, 1);
  }

 private:
  CFileRecorderFactory m_Recorders;

 public:
  SStorageLocation Location;
  CStorageLocationManager Manager;

 private:
  CRegisteredTestCameras m_Classes{{17}};
  CCameraManager m_Cameras;

 public:
  CDevice* Camera = nullptr;
};

class RecordingRowsTable : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    CPostgresServer::Get().Resume();
    CPostgresServer::Get().StartServer();
    SqlDialect = 0;
    TimesAreUtc = false;
  }

  // A downloaded alarm-buffer file: a second of pictures (5) from the time given.
  static std::string MakeDownloadedFile(const std::string& folder, const std::string& name, const std::string& start) {
    const std::string path = folder + "/" + name;
    const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " +
                                std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_riff '" + path +
                                "' --codec jpeg --size 64x48 --rate 5 --duration 1 --start '" + start +
                                "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    return path;
  }

  static int32_t CountFiles(const std::string& folder, const char* extension) {
    int32_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.path().extension() == extension;
    return count;
  }

  static std::string Second(const CDateTime& time) { return time.Format("%Y-%O-%D %H:%M:%S", true).c_str(); }

  void RunCell(EStart start, EDisturbance disturbance);

  std::string m_Connection;
};

void RecordingRowsTable::RunCell(EStart start, EDisturbance disturbance) {
  m_Connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(m_Connection.empty()) << CPostgresServer::Get().Failure();
  const std::string login = CPostgresServer::Get().PasswordLogin(m_Connection, kRole, "right");
  ASSERT_FALSE(login.empty()) << CPostgresServer::Get().Failure();
  SDatabaseSettings settings;
  // A login on a busy machine may take seconds; a server that is away fails at once.
  settings.ConnectTimeoutMs = 15000;
  // Long enough for a cleanup to hold the mark across the finish while the server is frozen.
  settings.StatementTimeoutMs = 30000;
  settings.ReconnectDelayMinMs = 0;
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabaseAt(login, error, settings);
  ASSERT_NE(database, nullptr) << error;

  CTempFolder store;
  CTempFolder downloads;
  CRowsRig rig(store.Path() + "/");
  ASSERT_NE(rig.Camera, nullptr);
  CFtpJqmDownloader downloader(rig.Camera);
  std::string downloaded;
  if (start == EStart::AlarmBuffer) downloaded = MakeDownloadedFile(downloads.Path(), "12010508000000.m4f", "2012-01-05 08:00:00");

  // Before the start.
  switch (disturbance) {
    case EDisturbance::AwayAtStart:
      ASSERT_TRUE(CPostgresServer::Get().StopServer("fast")) << CPostgresServer::Get().Failure();
      break;
    case EDisturbance::LoginRefused:
      // The role's password changes and its connections end: the next login is refused.
      Psql(m_Connection, std::string("ALTER ROLE ") + kRole + " PASSWORD 'changed'");
      Psql(m_Connection, std::string("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '") + kRole + "'");
      break;
    default:
      break;
  }

  uint8_t recorder = 0;
  CDateTime listedStart;
  switch (start) {
    case EStart::Manual: recorder = rig.Camera->AddRecorder(0, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0); break;
    case EStart::Schedule: recorder = rig.Camera->AddRecorder(0, 0, 2, nullptr, nullptr, nullptr, nullptr, 0, 0); break;
    case EStart::AlarmWithPreRecording:
      recorder = rig.Camera->AddRecorder(0, 2000, 4, nullptr, nullptr, nullptr, nullptr, 0, 0);
      break;
    case EStart::Motion: recorder = rig.Camera->AddRecorder(0, 0, 16, nullptr, nullptr, nullptr, nullptr, 0, 0); break;
    case EStart::AlarmBuffer: downloader.RecordDownloadedFile(downloaded.c_str(), "12010508000000.m4f"); break;
  }
  if (start != EStart::AlarmBuffer) {
    ASSERT_NE(recorder, 0);
  }
  {
    std::vector<SRecordingItem> active;
    rig.Manager.GetActiveRecordingItems(active);
    ASSERT_EQ(active.size(), 1u) << "listed whatever the database does";
    listedStart = active[0].StartTime;
  }

  // Between the start and the finish.
  std::thread cleanup;
  // A failed step still ends the cleanup before the rig goes.
  struct SJoin {
    std::thread& Thread;
    ~SJoin() {
      if (!Thread.joinable()) return;
      CPostgresServer::Get().Resume();
      Thread.join();
    }
  } joinCleanup{cleanup};
  switch (disturbance) {
    case EDisturbance::AwayAtStart:
      ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure();
      break;
    case EDisturbance::AwayAtFinish:
      ASSERT_TRUE(recording_db::WaitForQueuedWrites(kWrittenWithinMs));
      ASSERT_TRUE(CPostgresServer::Get().StopServer("fast")) << CPostgresServer::Get().Failure();
      break;
    case EDisturbance::CleanupHoldsTheMark: {
      ASSERT_TRUE(recording_db::WaitForQueuedWrites(kWrittenWithinMs));
      ASSERT_TRUE(CPostgresServer::Get().Pause());
      // Frozen, the server holds the cleanup in its first statement, with the mark.
      SStorageLocation location = rig.Location;
      location.ActionType = 3;
      cleanup = std::thread([&rig, location] {
        rig.Manager.Cleanup(location, CDateTime().SetFromFields(2000, 1, 1, 0, 0, 0, 0, 0, true), false, true);
      });
      const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!database->DatabaseBusy.load() && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
      ASSERT_TRUE(database->DatabaseBusy.load());
      break;
    }
    default:
      break;
  }

  const CDateTime beforeEnd = CDateTime::Now();
  if (start == EStart::AlarmBuffer) {
    downloader.FinishDownloadedRecording();
  } else {
    ASSERT_TRUE(rig.Camera->DeleteRecorder(recorder));
  }
  const CDateTime afterEnd = CDateTime::Now();
  {
    std::vector<SRecordingItem> active;
    rig.Manager.GetActiveRecordingItems(active);
    for (const SRecordingItem& item : active) EXPECT_TRUE(item.Finished) << "no running recording is left";
  }
  // The alarm-buffer recording's row as its finish writes it.
  const auto finishedRow = [&] {
    return "1|2012-01-05 08:00:00|2012-01-05 08:00:00|" + std::to_string(CountFiles(store.Path(), ".cam")) + "\n";
  };
  const auto rowNow = [&] {
    return Psql(m_Connection, "SELECT count(*) || '|' || max(to_char(\"StartTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || "
                "max(to_char(\"EndTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || max(\"NumberOfFiles\") FROM \"Recording\"");
  };
  if (start == EStart::AlarmBuffer) {
    // Looked at before the row: a file found gone went after what the row then shows.
    const bool kept = fs::exists(downloaded);
    if (disturbance == EDisturbance::AwayAtStart) {
      // The server is back before the finish: the row may be written, and the file gone, by now.
      if (!kept) {
        EXPECT_EQ(rowNow(), finishedRow()) << "the file stays until its row is written";
      }
    } else {
      EXPECT_TRUE(kept) << "the file stays until its row is written";
    }
  }

  // The database comes back.
  switch (disturbance) {
    case EDisturbance::AwayAtFinish:
      ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure();
      break;
    case EDisturbance::CleanupHoldsTheMark:
      ASSERT_TRUE(CPostgresServer::Get().Resume());
      cleanup.join();
      break;
    case EDisturbance::LoginRefused:
      Psql(m_Connection, std::string("ALTER ROLE ") + kRole + " PASSWORD 'right'");
      break;
    default:
      break;
  }
  ASSERT_TRUE(recording_db::WaitForQueuedWrites(kWrittenWithinMs)) << "written once the database is back";

  // Exactly one row, as the recording is.
  const std::string row = rowNow();
  const int32_t files = CountFiles(store.Path(), ".cam");
  if (start == EStart::AlarmBuffer) {
    EXPECT_GE(files, 1);
    EXPECT_EQ(row, finishedRow());
    EXPECT_FALSE(fs::exists(downloaded)) << "the downloaded file goes once its row is written";
  } else {
    const std::string expectedStart = "1|" + Second(listedStart) + "|";
    EXPECT_EQ(row.substr(0, expectedStart.size()), expectedStart) << row;
    const std::string end = row.substr(expectedStart.size(), 19);
    EXPECT_TRUE(end >= Second(beforeEnd) && end <= Second(afterEnd)) << row;
    EXPECT_EQ(row.substr(expectedStart.size() + 19), "|" + std::to_string(files) + "\n") << "the files on disk";
  }
}

// A start a test: the shards run them side by side, each on a server of its own.
class RecordingRowsOfAStart : public RecordingRowsTable, public ::testing::WithParamInterface<EStart> {};

TEST_P(RecordingRowsOfAStart, LeaveOneRowWhateverTheDatabaseDoes) {
  const std::pair<EDisturbance, const char*> disturbances[] = {
      {EDisturbance::AwayAtStart, "the server away at the start"},
      {EDisturbance::AwayAtFinish, "the server away at the finish"},
      {EDisturbance::CleanupHoldsTheMark, "a cleanup holding the busy mark at the finish"},
      {EDisturbance::LoginRefused, "the login refused from the start to past the finish"},
  };
  for (const auto& [disturbance, disturbanceName] : disturbances) {
    SCOPED_TRACE(disturbanceName);
    RunCell(GetParam(), disturbance);
    CPostgresServer::Get().Resume();
    CPostgresServer::Get().StartServer();
  }
}

std::string StartName(const ::testing::TestParamInfo<EStart>& info) {
  const char* const names[] = {"Manual", "Schedule", "AlarmWithPreRecording", "Motion", "AlarmBufferDownload"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryStart, RecordingRowsOfAStart,
                         ::testing::Values(EStart::Manual, EStart::Schedule, EStart::AlarmWithPreRecording,
                                           EStart::Motion, EStart::AlarmBuffer),
                         StartName);

// The finish of an alarm-buffer recording whose start made no row (a cleanup held the mark)
// inserts it; the answer to its COMMIT is lost and the server is out of reach for a moment.
// The row is there once, and the downloaded file goes: the finish asks again, as the queue
// does, rather than take the "failed" for a row that was committed.
TEST_F(RecordingRowsTable, AnAlarmBufferRowWhoseCommitAnswerIsLostIsWrittenOnceAndItsFileGoes) {
  m_Connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(m_Connection.empty()) << CPostgresServer::Get().Failure();
  CTempFolder proxyFolder;
  CCommitSwallowingProxy proxy(CCommitSwallowingProxy::ServerSocketOf(m_Connection), proxyFolder.Path());
  ASSERT_TRUE(proxy.IsReady());
  SDatabaseSettings settings;
  // A login on a busy machine may take seconds; a server that is away fails at once.
  settings.ConnectTimeoutMs = 15000;
  settings.StatementTimeoutMs = 3000;
  settings.ReconnectDelayMinMs = 0;
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabaseAt(proxy.Through(m_Connection), error, settings);
  ASSERT_NE(database, nullptr) << error;
  {
    CTempFolder store;
    CTempFolder downloads;
    CRowsRig rig(store.Path() + "/");
    ASSERT_NE(rig.Camera, nullptr);
    CFtpJqmDownloader downloader(rig.Camera);
    const std::string downloaded =
        MakeDownloadedFile(downloads.Path(), "12010508000000.m4f", "2012-01-05 08:00:00");
    ASSERT_TRUE(recording_db::TakeBusy());
    downloader.RecordDownloadedFile(downloaded.c_str(), "12010508000000.m4f");
    recording_db::ClearBusy();
    ASSERT_TRUE(recording_db::WaitForQueuedWrites(kWrittenWithinMs));
    ASSERT_EQ(Psql(m_Connection, "SELECT count(*) FROM \"Recording\""), "0\n") << "the start made no row";

    proxy.SwallowCommits(1);
    downloader.FinishDownloadedRecording();
    ASSERT_TRUE(recording_db::WaitForQueuedWrites(kWrittenWithinMs));
    EXPECT_EQ(proxy.Swallowed(), 1);
    const int32_t files = CountFiles(store.Path(), ".cam");
    EXPECT_GE(files, 1);
    EXPECT_EQ(Psql(m_Connection, "SELECT count(*) || '|' || max(\"NumberOfFiles\") FROM \"Recording\""),
              "1|" + std::to_string(files) + "\n");
    EXPECT_FALSE(fs::exists(downloaded)) << "the downloaded file goes once its row is written";
  }
  database.reset();
}

}  // namespace
