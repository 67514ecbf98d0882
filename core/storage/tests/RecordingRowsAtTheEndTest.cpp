// Every way the program ends with recordings' rows still queued, against every state of the
// database at that end: the program (a child process of this binary) records a manual
// recording and one of a downloaded alarm-buffer file, whose start rows are written; the
// database goes away or refuses the login (or stays), both recordings finish, and the program
// ends by its own teardown or is killed with SIGKILL. The next start (this process, on the
// same store) leaves exactly one right row of each.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/RowJournal.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/RecordingStore.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Guards only: each wait ends with the event it waits for.
constexpr uint32_t kRowsWithinMs = 120000;
constexpr int kLineWithinMs = 120000;
constexpr const char* kEndRole = "reelvant_end";
// Set for the child: what it is to do (see SEndOrder).
constexpr const char* kOrderVariable = "REELVANT_ROWS_AT_THE_END";
// The child's own lines among the test framework's.
constexpr const char* kLinePrefix = "ROWS ";

enum class EEnd { Finalize, Kill };
enum class EServer { Up, Away, LoginRefused };

SDatabaseSettings EndSettings() {
  SDatabaseSettings settings;
  // A login on a busy machine may take seconds; a server that is away fails at once.
  settings.ConnectTimeoutMs = 15000;
  settings.StatementTimeoutMs = 30000;
  settings.ReconnectDelayMinMs = 0;
  return settings;
}

std::string EndSecond(const CDateTime& time) { return time.Format("%Y-%O-%D %H:%M:%S", true).c_str(); }

// A camera of the camera manager, recorded by the file recorder into the store.
class CEndRig {
 public:
  explicit CEndRig(const std::string& store) {
    Manager.AddStorageLocation(RecordingStore(store + "/"));
    const SObvCoreDeviceId key(7);
    Camera = m_Cameras.AddDevice(17, "", "Gate", nullptr, &key);
    if (Camera != nullptr) Manager.AddStorageLocationItem(Camera->GetTypedExtendedId(), SObvCoreDeviceId(1), 1);
  }

 private:
  CFileRecorderFactory m_Recorders;

 public:
  CStorageLocationManager Manager;

 private:
  CRegisteredTestCameras m_Classes{{17}};
  CCameraManager m_Cameras;

 public:
  CDevice* Camera = nullptr;
};

// The child program: set up by its order, it talks to the table on its standard input and
// output and never returns to the test framework.
struct SEndOrder {
  std::string Login;
  std::string Store;
  // The working folder, which holds the downloader's folders.
  std::string Work;
  EEnd End = EEnd::Finalize;
};

constexpr const char* kDownloadedName = "12010508000000.m4f";

// The downloader of the rig's camera, its folder in the working folder.
std::unique_ptr<CFtpJqmDownloader> MakeEndDownloader(CDevice* camera) {
  auto downloader = std::make_unique<CFtpJqmDownloader>(camera);
  if (!downloader->CreatePorts(true, 0)) return nullptr;
  return downloader;
}

void Say(const std::string& line) {
  const std::string text = kLinePrefix + line + "\n";
  if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

std::string Hear() {
  std::string line;
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

[[noreturn]] void RunEndProgram(const SEndOrder& order) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (chdir(order.Work.c_str()) != 0) _exit(2);
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabaseAt(order.Login, error, EndSettings());
  if (database == nullptr) {
    Say("failed " + error);
    _exit(2);
  }
  {
    CEndRig rig(order.Store);
    std::unique_ptr<CFtpJqmDownloader> downloader = MakeEndDownloader(rig.Camera);
    if (rig.Camera == nullptr || downloader == nullptr) {
      Say("failed no camera");
      _exit(2);
    }
    const uint8_t recorder = rig.Camera->AddRecorder(0, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::vector<SRecordingItem> active;
    rig.Manager.GetActiveRecordingItems(active);
    // A second of pictures (5), downloaded from the camera's alarm buffer.
    const std::string downloaded = std::string(downloader->GetRecordingFolder()) + kDownloadedName;
    const std::string make = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                             "/tools/fixtures/make_riff '" + downloaded +
                             "' --codec jpeg --size 64x48 --rate 5 --duration 1 --start '2012-01-05 08:00:00' "
                             ">/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      Say("failed no downloaded file");
      _exit(2);
    }
    downloader->RecordDownloadedFile(downloaded.c_str(), kDownloadedName);
    if (recorder == 0 || active.size() != 1 || !recording_db::WaitForQueuedWrites(kRowsWithinMs)) {
      Say("failed no recording");
      _exit(2);
    }
    // The start row is written; the table now sets the server's state.
    Say("started");
    Hear();
    const CDateTime beforeEnd = CDateTime::Now();
    rig.Camera->DeleteRecorder(recorder);
    const CDateTime afterEnd = CDateTime::Now();
    downloader->FinishDownloadedRecording();
    Say("ended|" + EndSecond(active[0].StartTime) + "|" + EndSecond(beforeEnd) + "|" + EndSecond(afterEnd));
    if (order.End == EEnd::Kill) {
      // The table kills the program now.
      Hear();
      _exit(4);
    }
  }
  // The program's own end: its recordings are stopped, then its database goes.
  database.reset();
  Say("done");
  _exit(0);
}

// In the child, the program runs before any test does.
class CEndProgramEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* order = getenv(kOrderVariable);
    if (order == nullptr) return;
    std::istringstream fields(order);
    SEndOrder parsed;
    std::string end;
    std::getline(fields, parsed.Login, '\t');
    std::getline(fields, parsed.Store, '\t');
    std::getline(fields, parsed.Work, '\t');
    std::getline(fields, end, '\t');
    parsed.End = end == "kill" ? EEnd::Kill : EEnd::Finalize;
    RunEndProgram(parsed);
  }
};

[[maybe_unused]] ::testing::Environment* const g_EndProgram =
    ::testing::AddGlobalTestEnvironment(new CEndProgramEnvironment);

class RecordingRowsAtTheEnd : public ::testing::Test {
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

  std::string Psql(const std::string& command) {
    std::string output;
    EXPECT_TRUE(CPostgresServer::Get().RunPsql(m_Connection, {"-At", "-c", command}, &output)) << output;
    return output;
  }

  // The child's next line of its own; empty when it ended first.
  static std::string ChildLine(CPeerProcess& child) {
    std::string line;
    while (child.ReadLine(line, kLineWithinMs)) {
      if (line.rfind(kLinePrefix, 0) == 0) return line.substr(std::string(kLinePrefix).size());
    }
    return {};
  }

  // The recording files of the row: its name in its folder, every number.
  static int32_t CountFilesOf(const std::string& store, const std::string& subDirectory, const std::string& name) {
    int32_t count = 0;
    const fs::path folder = fs::path(store) / subDirectory;
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string file = entry.path().filename();
      count += entry.path().extension() == ".cam" && file.rfind(name + " ", 0) == 0;
    }
    return count;
  }

  // The rows of the trigger: count|start|end|files|file name|folder.
  std::string RowsOf(int32_t trigger) {
    return Psql("SELECT count(*) || '|' || max(to_char(\"StartTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || "
                "max(to_char(\"EndTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || max(\"NumberOfFiles\") || '|' || "
                "max(\"FileName\") || '|' || max(\"SubDirectory\") FROM \"Recording\" WHERE \"Trigger\" = " +
                std::to_string(trigger));
  }

  // Checks the row of the trigger against its start and end (seconds; the end between two)
  // and the files on disk.
  void ExpectOneRow(const std::string& store, int32_t trigger, const std::string& start, const std::string& endFrom,
                    const std::string& endTo) {
    SCOPED_TRACE("trigger " + std::to_string(trigger));
    std::vector<std::string> fields;
    std::string rows = RowsOf(trigger);
    if (!rows.empty() && rows.back() == '\n') rows.pop_back();
    std::istringstream split(rows);
    for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 6u) << rows;
    EXPECT_EQ(fields[0], "1") << "exactly one row: " << rows;
    EXPECT_EQ(fields[1], start) << rows;
    EXPECT_TRUE(fields[2] >= endFrom && fields[2] <= endTo) << rows << " ended from " << endFrom << " to " << endTo;
    const int32_t files = CountFilesOf(store, fields[5], fields[4]);
    EXPECT_GE(files, 1);
    EXPECT_EQ(fields[3], std::to_string(files)) << "the files on disk: " << rows;
  }

  void RunCell(EEnd end, EServer server);

  std::string m_Connection;
};

void RecordingRowsAtTheEnd::RunCell(EEnd end, EServer server) {
  m_Connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(m_Connection.empty()) << CPostgresServer::Get().Failure();
  const std::string login = CPostgresServer::Get().PasswordLogin(m_Connection, kEndRole, "right");
  ASSERT_FALSE(login.empty()) << CPostgresServer::Get().Failure();
  CTempFolder store;
  CTempFolder work;

  // The program, up to its end.
  std::string ended;
  {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    setenv(kOrderVariable,
           (login + "\t" + store.Path() + "\t" + work.Path() + "\t" + (end == EEnd::Kill ? "kill" : "finalize")).c_str(),
           1);
    // The child runs whole, not a shard of it: a shard without a test to run sets nothing up.
    std::vector<std::pair<std::string, std::string>> shards;
    for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"}) {
      if (const char* value = getenv(name)) shards.emplace_back(name, value);
      unsetenv(name);
    }
    CPeerProcess child;
    const bool started = child.Start({self, "--gtest_filter=RecordingRowsAtTheEnd.*"}, false, true);
    unsetenv(kOrderVariable);
    for (const auto& [name, value] : shards) setenv(name.c_str(), value.c_str(), 1);
    ASSERT_TRUE(started);
    ASSERT_EQ(ChildLine(child), "started");
    switch (server) {
      case EServer::Up: break;
      case EServer::Away: ASSERT_TRUE(CPostgresServer::Get().StopServer("fast")) << CPostgresServer::Get().Failure(); break;
      case EServer::LoginRefused:
        // The role's password changes and its connections end: the next login is refused.
        Psql(std::string("ALTER ROLE ") + kEndRole + " PASSWORD 'changed'");
        Psql(std::string("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '") +
             kEndRole + "'");
        break;
    }
    ASSERT_TRUE(child.WriteLine("finish"));
    ended = ChildLine(child);
    ASSERT_EQ(ended.rfind("ended|", 0), 0u) << ended;
    if (end == EEnd::Kill) {
      // The row is queued (and kept): the program goes without another step.
      ASSERT_EQ(kill(child.GetPid(), SIGKILL), 0);
      const int status = child.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      EXPECT_EQ(ChildLine(child), "done");
      const int status = child.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }

  // The database as it was before the end.
  switch (server) {
    case EServer::Up: break;
    case EServer::Away: ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure(); break;
    case EServer::LoginRefused: Psql(std::string("ALTER ROLE ") + kEndRole + " PASSWORD 'right'"); break;
  }

  // The next start: its database, then its store.
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabaseAt(login, error, EndSettings());
  ASSERT_NE(database, nullptr) << error;
  {
    CStorageLocationManager manager;
    manager.AddStorageLocation(RecordingStore(store.Path() + "/"));
    ASSERT_TRUE(recording_db::WaitForQueuedWrites(kRowsWithinMs));
  }
  database.reset();

  // ended|start|before the finish|after it
  std::vector<std::string> times;
  std::istringstream fields(ended);
  for (std::string field; std::getline(fields, field, '|');) times.push_back(field);
  ASSERT_EQ(times.size(), 4u) << ended;
  ExpectOneRow(store.Path(), 1, times[1], times[2], times[3]);
  // The alarm-buffer recording is stored as an alarm recording.
  ExpectOneRow(store.Path(), 4, "2012-01-05 08:00:00", "2012-01-05 08:00:00", "2012-01-05 08:00:00");
  EXPECT_EQ(Psql("SELECT count(*) FROM \"Recording\""), "2\n");
  EXPECT_FALSE(fs::exists(store / CRowJournal::kFileName)) << "nothing is kept once the rows are written";
}

// A test per end: the shards run them side by side.
class RecordingRowsOfAnEnd : public RecordingRowsAtTheEnd, public ::testing::WithParamInterface<EEnd> {};

TEST_P(RecordingRowsOfAnEnd, LeaveOneRightRowAfterTheNextStart) {
  const std::pair<EServer, const char*> servers[] = {
      {EServer::Up, "the server up"},
      {EServer::Away, "the server away at the end"},
      {EServer::LoginRefused, "the login refused at the end"},
  };
  for (const auto& [server, serverName] : servers) {
    SCOPED_TRACE(serverName);
    RunCell(GetParam(), server);
    CPostgresServer::Get().Resume();
    CPostgresServer::Get().StartServer();
  }
}

std::string EndName(const ::testing::TestParamInfo<EEnd>& info) {
  return info.param == EEnd::Kill ? "KilledAfterTheRowWasQueued" : "Finalized";
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, RecordingRowsOfAnEnd, ::testing::Values(EEnd::Finalize, EEnd::Kill), EndName);

// A program killed after its row was written but before the row was let go on disk: the
// next start finds the row and updates it rather than make a second one.
TEST_F(RecordingRowsAtTheEnd, AKeptRowThatWasWrittenIsNotDoubled) {
  m_Connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(m_Connection.empty()) << CPostgresServer::Get().Failure();
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabaseAt(m_Connection, error, EndSettings());
  ASSERT_NE(database, nullptr) << error;
  CTempFolder store;
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(7), eDeviceCategoryCamera);
  item.Trigger = 1;
  item.FileName = "Gate 2026-12-17 10-00-00";
  item.SubDirectory = "Gate - 7";
  item.StorageLocation = SObvCoreDeviceId(1);
  item.StartTime.SetFromFields(2026, 12, 17, 10, 0, 0, 0, 0, true);
  item.StartTimeAvailable = item.StartTime;
  item.EndTime = item.StartTime;
  SRecordingItem written = item;
  ASSERT_TRUE(recording_db::SaveRecording(written, false));
  // Its finish, kept with the values the row is to get, and without the row's ID.
  item.EndTime.SetFromFields(2026, 12, 17, 10, 5, 0, 0, 0, true);
  item.NumberOfFiles = 3;
  {
    CRowJournal journal(store.Path(), nullptr);
    ASSERT_TRUE(journal.Load().empty());
    ASSERT_NE(journal.Keep(item, true), 0);
  }
  {
    CStorageLocationManager manager;
    manager.AddStorageLocation(RecordingStore(store.Path() + "/"));
    ASSERT_TRUE(recording_db::WaitForQueuedWrites(kRowsWithinMs));
  }
  database.reset();
  EXPECT_EQ(Psql("SELECT count(*) || '|' || max(to_char(\"EndTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || "
                 "max(\"NumberOfFiles\") FROM \"Recording\""),
            "1|2026-12-17 10:05:00|3\n");
  EXPECT_FALSE(fs::exists(store / CRowJournal::kFileName));
}

// A kept row survives any text in its names, and a line that is not one is refused.
TEST(RowJournalLines, ReadBackAsWritten) {
  CRowJournal::SKeptRow row;
  row.Item.Device = STypedExtendedId(SObvCoreDeviceId(12), eDeviceCategoryCamera);
  row.Item.ID = SObvCoreDeviceId(41);
  row.Item.FileName = "Gate\t50%\nnew\r";
  row.Item.SubDirectory = "Gate - 12";
  row.Item.InputGUID = "{a%b}";
  row.Item.Trigger = 4;
  row.Item.StartTime.SetValue(133800000000000000ULL);
  row.Item.StartTimeAvailable.SetValue(133800000000000001ULL);
  row.Item.EndTime.SetValue(133800000000000002ULL);
  row.Item.NumberOfFiles = 9;
  row.Item.StorageLocation = SObvCoreDeviceId(3);
  row.Item.TriggerIoBoxID = 5;
  row.Item.TriggerIoPinID = 6;
  row.Item.MetaData = true;
  row.Item.AssociatedDeviceID = SObvCoreDeviceId(8);
  row.TimesOnly = true;
  const std::string line = CRowJournal::FormatRow(row);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  CRowJournal::SKeptRow read;
  ASSERT_TRUE(CRowJournal::ParseRow(line, read));
  EXPECT_EQ(CRowJournal::FormatRow(read), line);
  EXPECT_EQ(read.Item.FileName, row.Item.FileName);
  EXPECT_EQ(read.Item.InputGUID, row.Item.InputGUID);
  EXPECT_EQ(read.Item.EndTime.GetValue(), row.Item.EndTime.GetValue());
  const std::string broken[] = {"", "1\t2", line + "\textra", line.substr(0, line.size() - 1) + "x",
                                "%zz" + line.substr(line.find('\t'))};
  for (const std::string& each : broken) EXPECT_FALSE(CRowJournal::ParseRow(each, read)) << each;
}

}  // namespace
