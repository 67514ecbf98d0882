// Every way the program ends with recordings' rows still queued, against every state of the
// database at that end, for every kind of recording the program may hold then: the program (a
// child process of this binary) records each kind, whose start rows are written; the database
// goes away or refuses the login (or stays), the recordings that are to finish do, and the
// program ends by its own teardown or is killed with SIGKILL. The next start (this process, on
// the same store) leaves exactly one right row of each, and no file is lost: the downloaded
// files go only once their recording's row is written, and the download history names only
// files whose rows are kept.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/LocalJQMFileCamera.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/RowJournal.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/RecordingStore.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/PollUntil.h"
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

// What a recording is made from, and whether it still runs when the program ends.
enum class ESource { Manual, AlarmBuffer };
struct SRecordingKind {
  const char* Name;
  ESource Source;
  bool Running;
  // Its own camera, so that its row is told apart by the camera's ID.
  const char* Camera;
  int32_t CameraId;
  // An alarm-buffer file: its name, its first picture and how many seconds it holds.
  const char* Downloaded;
  const char* FirstPicture;
  int32_t Seconds;
};

// Every kind is recorded by every program of the table, whichever way it ends.
const SRecordingKind kKinds[] = {
    {"a manual recording that finished", ESource::Manual, false, "Gate", 7, nullptr, nullptr, 0},
    {"an alarm-buffer download that finished", ESource::AlarmBuffer, false, "Yard", 8, "12010508000000.m4f",
     "2012-01-05 08:00:00", 1},
    {"a manual recording still running", ESource::Manual, true, "Door", 9, nullptr, nullptr, 0},
    {"an alarm-buffer download still being recorded", ESource::AlarmBuffer, true, "Dock", 10,
     "12010509000000.m4f", "2012-01-05 09:00:00", 3},
};
// The dated directory the camera lists its alarm-buffer files in.
constexpr const char* kDownloadDirectory = "120105_0800/";

SDatabaseSettings EndSettings() {
  SDatabaseSettings settings;
  // A login on a busy machine may take seconds; a server that is away fails at once.
  settings.ConnectTimeoutMs = 15000;
  settings.StatementTimeoutMs = 30000;
  settings.ReconnectDelayMinMs = 0;
  return settings;
}

std::string EndSecond(const CDateTime& time) { return time.Format("%Y-%O-%D %H:%M:%S", true).c_str(); }

// The second of the picture that is the given seconds after the first.
std::string PictureSecond(const char* first, int32_t seconds) {
  CDateTime time;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  sscanf(first, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  time.SetFromFields(year, month, day, hour, minute, second, 0, 0, true);
  return EndSecond(time + CTimeInterval(0, 0, 0, 0, seconds, 0));
}

// Cameras of the camera manager, one per kind, recorded by the file recorder into the store.
class CEndRig {
 public:
  explicit CEndRig(const std::string& store) {
    Manager.AddStorageLocation(RecordingStore(store + "/"));
    for (const SRecordingKind& kind : kKinds) {
      const SObvCoreDeviceId key(kind.CameraId);
      CDevice* camera = m_Cameras.AddDevice(17, "", kind.Camera, nullptr, &key);
      if (camera != nullptr) Manager.AddStorageLocationItem(camera->GetTypedExtendedId(), SObvCoreDeviceId(1), 1);
      Cameras.push_back(camera);
    }
  }

 private:
  CFileRecorderFactory m_Recorders;

 public:
  CStorageLocationManager Manager;

 private:
  CRegisteredTestCameras m_Classes{{17}};
  CCameraManager m_Cameras;

 public:
  // In the order of the kinds.
  std::vector<CDevice*> Cameras;
};

// The downloader of a camera, its folder in the working folder; it tells when its open
// recording holds every picture of its files.
class CEndDownloader : public CFtpJqmDownloader {
 public:
  using CFtpJqmDownloader::CFtpJqmDownloader;

  // Empty once it holds them; else what is missing.
  std::string WaitUntilRecorded() {
    if (!m_FileCamera || m_RecorderHandle == 0) return "no recorder";
    if (!PollUntil([&] { return m_FileCamera->IsAtEnd(); }, std::chrono::milliseconds(kRowsWithinMs)))
      return "the file is not replayed to its end";
    std::string missing;
    for (const CStdStr& text : FindMissingPictures(kRowsWithinMs)) missing += (missing.empty() ? "" : "; ") + text;
    return missing;
  }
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

[[noreturn]] void Fail(const std::string& why) {
  Say("failed " + why);
  _exit(2);
}

// A recording of each kind, up to the program's end.
struct SEndRecording {
  const SRecordingKind* Kind = nullptr;
  CDevice* Camera = nullptr;
  uint8_t Recorder = 0;
  std::unique_ptr<CEndDownloader> Downloader;
  // start|end not before|end not after (empty: the program's end)
  std::string Times;
};

void StartRecording(SEndRecording& recording, CStorageLocationManager& manager) {
  const SRecordingKind& kind = *recording.Kind;
  if (kind.Source == ESource::Manual) {
    recording.Recorder = recording.Camera->AddRecorder(0, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::vector<SRecordingItem> active;
    manager.GetActiveRecordingItems(active);
    for (const SRecordingItem& item : active) {
      if (item.Device.LocalId == kind.CameraId) recording.Times = EndSecond(item.StartTime);
    }
    if (recording.Recorder == 0 || recording.Times.empty()) Fail("no recording");
    // A running recording ends at the program's end at the latest.
    if (kind.Running) recording.Times += "|" + recording.Times + "|";
    return;
  }
  recording.Downloader = std::make_unique<CEndDownloader>(recording.Camera);
  if (!recording.Downloader->CreatePorts(true, 0)) Fail("no downloader");
  const std::string downloaded = std::string(recording.Downloader->GetRecordingFolder()) + kind.Downloaded;
  const std::string make = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                           "/tools/fixtures/make_riff '" + downloaded + "' --codec jpeg --size 64x48 --rate 5 " +
                           "--duration " + std::to_string(kind.Seconds) + " --start '" + kind.FirstPicture +
                           "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) Fail("no downloaded file");
  // As a download pass does: the history names the file fetched, then it is recorded.
  recording.Downloader->SetHistory(kDownloadDirectory, kind.Downloaded);
  recording.Downloader->RecordDownloadedFile(downloaded.c_str(), kind.Downloaded);
  if (kind.Running) {
    const std::string missing = recording.Downloader->WaitUntilRecorded();
    if (!missing.empty()) Fail("the download is not recorded: " + missing);
  }
  const std::string last = PictureSecond(kind.FirstPicture, kind.Seconds - 1);
  recording.Times = std::string(kind.FirstPicture) + "|" + last + "|" + last;
}

void FinishRecording(SEndRecording& recording) {
  if (recording.Kind->Running) return;
  if (recording.Kind->Source == ESource::AlarmBuffer) {
    recording.Downloader->FinishDownloadedRecording();
    return;
  }
  const CDateTime beforeEnd = CDateTime::Now();
  recording.Camera->DeleteRecorder(recording.Recorder);
  recording.Times += "|" + EndSecond(beforeEnd) + "|" + EndSecond(CDateTime::Now());
}

[[noreturn]] void RunEndProgram(const SEndOrder& order) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (chdir(order.Work.c_str()) != 0) _exit(2);
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabaseAt(order.Login, error, EndSettings());
  if (database == nullptr) Fail(error);
  {
    CEndRig rig(order.Store);
    std::vector<SEndRecording> recordings(std::size(kKinds));
    for (size_t i = 0; i < recordings.size(); ++i) {
      recordings[i].Kind = &kKinds[i];
      recordings[i].Camera = rig.Cameras[i];
      if (recordings[i].Camera == nullptr) Fail("no camera");
      StartRecording(recordings[i], rig.Manager);
    }
    if (!recording_db::WaitForQueuedWrites(kRowsWithinMs)) Fail("the start rows are not written");
    // The start rows are written; the table now sets the server's state.
    Say("started");
    Hear();
    std::string ended = "ended";
    for (SEndRecording& recording : recordings) {
      FinishRecording(recording);
      ended += ";" + recording.Times;
    }
    Say(ended);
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

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::istringstream split(text);
  for (std::string field; std::getline(split, field, separator);) fields.push_back(field);
  if (!text.empty() && text.back() == separator) fields.emplace_back();
  return fields;
}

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

  // The rows of the camera: count|trigger|start|end|files|file name|folder.
  std::string RowsOf(int32_t camera) {
    return Psql(m_Connection,
                "SELECT count(*) || '|' || max(\"Trigger\") || '|' || "
                "max(to_char(\"StartTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || "
                "max(to_char(\"EndTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || max(\"NumberOfFiles\") || '|' || "
                "max(\"FileName\") || '|' || max(\"SubDirectory\") FROM \"Recording\" WHERE \"CameraID\" = " +
                    std::to_string(camera));
  }

  // Checks the kind's row against its start and end (seconds; the end between two) and the
  // files on disk, and what is left of its downloaded file. cutShort: it was still running
  // when the program was killed.
  void ExpectOneRightRow(const SRecordingKind& kind, bool cutShort, const std::string& store, const std::string& work,
                         const std::string& times) {
    SCOPED_TRACE(kind.Name);
    const std::vector<std::string> expected = SplitAt(times, '|');
    ASSERT_EQ(expected.size(), 3u) << times;
    std::string rows = RowsOf(kind.CameraId);
    if (!rows.empty() && rows.back() == '\n') rows.pop_back();
    const std::vector<std::string> fields = SplitAt(rows, '|');
    ASSERT_EQ(fields.size(), 7u) << rows;
    EXPECT_EQ(fields[0], "1") << "exactly one row: " << rows;
    // The alarm-buffer recording is stored as an alarm recording.
    EXPECT_EQ(fields[1], kind.Source == ESource::Manual ? "1" : "4") << rows;
    EXPECT_EQ(fields[2], expected[0]) << rows;
    EXPECT_TRUE(fields[3] >= expected[1] && fields[3] <= expected[2])
        << rows << " ended from " << expected[1] << " to " << expected[2];
    const int32_t files = CountFilesOf(store, fields[6], fields[5]);
    EXPECT_GE(files, 1);
    EXPECT_EQ(fields[4], std::to_string(files)) << "the files on disk: " << rows;
    if (kind.Source != ESource::AlarmBuffer) return;
    const fs::path folder = fs::path(work) / "JQMRecordings" / (std::string(kind.Camera) + " - " +
                                                                std::to_string(kind.CameraId));
    std::ifstream restore(folder / "Restore.dat", std::ios::binary);
    const std::string history((std::istreambuf_iterator<char>(restore)), std::istreambuf_iterator<char>());
    if (cutShort) {
      // Nothing holds its pictures but the recording cut short and the file: both stay, and
      // the next download starts before it.
      EXPECT_TRUE(fs::exists(folder / kind.Downloaded));
      EXPECT_EQ(history.find(kind.Downloaded), std::string::npos) << history;
    } else {
      // Its row is there (the program's own end finishes a running one): the file is gone,
      // and the next download starts after it.
      EXPECT_FALSE(fs::exists(folder / kind.Downloaded));
      EXPECT_EQ(history, std::string(kDownloadDirectory) + "\r\n" + kind.Downloaded);
    }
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
  CDateTime programEnd;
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
        Psql(m_Connection, std::string("ALTER ROLE ") + kEndRole + " PASSWORD 'changed'");
        Psql(m_Connection, std::string("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '") +
             kEndRole + "'");
        break;
    }
    ASSERT_TRUE(child.WriteLine("finish"));
    ended = ChildLine(child);
    ASSERT_EQ(ended.rfind("ended;", 0), 0u) << ended;
    if (end == EEnd::Kill) {
      // The rows are queued (and kept): the program goes without another step.
      ASSERT_EQ(kill(child.GetPid(), SIGKILL), 0);
      const int status = child.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      EXPECT_EQ(ChildLine(child), "done");
      const int status = child.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    programEnd = CDateTime::Now();
  }

  // The database as it was before the end.
  switch (server) {
    case EServer::Up: break;
    case EServer::Away: ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure(); break;
    case EServer::LoginRefused: Psql(m_Connection, std::string("ALTER ROLE ") + kEndRole + " PASSWORD 'right'"); break;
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

  // ended;start|end not before|end not after;... in the order of the kinds
  std::vector<std::string> times = SplitAt(ended, ';');
  ASSERT_EQ(times.size(), std::size(kKinds) + 1) << ended;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    std::string& each = times[i + 1];
    if (!each.empty() && each.back() == '|') each += EndSecond(programEnd);
    ExpectOneRightRow(kKinds[i], kKinds[i].Running && end == EEnd::Kill, store.Path(), work.Path(), each);
  }
  EXPECT_EQ(Psql(m_Connection, "SELECT count(*) FROM \"Recording\""), std::to_string(std::size(kKinds)) + "\n");
  EXPECT_FALSE(fs::exists(store / CRowJournal::kFileName)) << "nothing is kept once the rows are written";
}

// A test per end and state of the server: the shards run them side by side, and a busy
// machine's child programs (each makes its downloaded files with the fixture tools) keep
// each one well within a test's time.
struct SEndServer {
  EServer Server;
  const char* Name;
};
constexpr SEndServer kEndServers[] = {
    {EServer::Up, "ServerUp"},
    {EServer::Away, "ServerAwayAtTheEnd"},
    {EServer::LoginRefused, "LoginRefusedAtTheEnd"},
};

class RecordingRowsOfAnEnd : public RecordingRowsAtTheEnd,
                             public ::testing::WithParamInterface<std::tuple<EEnd, SEndServer>> {};

TEST_P(RecordingRowsOfAnEnd, LeaveOneRightRowAfterTheNextStart) {
  RunCell(std::get<0>(GetParam()), std::get<1>(GetParam()).Server);
}

std::string EndName(const ::testing::TestParamInfo<std::tuple<EEnd, SEndServer>>& info) {
  return std::string(std::get<0>(info.param) == EEnd::Kill ? "KilledAfterTheRowWasQueued" : "Finalized") + "_" +
         std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, RecordingRowsOfAnEnd,
                         ::testing::Combine(::testing::Values(EEnd::Finalize, EEnd::Kill),
                                            ::testing::ValuesIn(kEndServers)),
                         EndName);

// A manual recording of camera 7 in the store's first location, as its start row has it.
SRecordingItem GateRecording() {
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(7), eDeviceCategoryCamera);
  item.Trigger = 1;
  item.FileName = "Gate 2026-12-17 10-00-00";
  item.SubDirectory = "Gate - 7";
  item.StorageLocation = SObvCoreDeviceId(1);
  item.StartTime.SetFromFields(2026, 12, 17, 10, 0, 0, 0, 0, true);
  item.StartTimeAvailable = item.StartTime;
  item.EndTime = item.StartTime;
  return item;
}

// A program killed after its row was written but before the row was let go on disk: the
// next start finds the row and updates it rather than make a second one.
TEST_F(RecordingRowsAtTheEnd, AKeptRowThatWasWrittenIsNotDoubled) {
  m_Connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(m_Connection.empty()) << CPostgresServer::Get().Failure();
  std::string error;
  std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabaseAt(m_Connection, error, EndSettings());
  ASSERT_NE(database, nullptr) << error;
  CTempFolder store;
  SRecordingItem item = GateRecording();
  SRecordingItem written = item;
  ASSERT_TRUE(recording_db::SaveRecording(written, false));
  // Its finish, kept with the values the row is to get, and without the row's ID.
  item.EndTime.SetFromFields(2026, 12, 17, 10, 5, 0, 0, 0, true);
  item.NumberOfFiles = 3;
  {
    CRowJournal journal(store.Path(), nullptr);
    ASSERT_TRUE(journal.Load().empty());
    ASSERT_NE(journal.Keep(item, true, true, {}), 0);
  }
  {
    CStorageLocationManager manager;
    manager.AddStorageLocation(RecordingStore(store.Path() + "/"));
    ASSERT_TRUE(recording_db::WaitForQueuedWrites(kRowsWithinMs));
  }
  database.reset();
  EXPECT_EQ(Psql(m_Connection, "SELECT count(*) || '|' || max(to_char(\"EndTime\", 'YYYY-MM-DD HH24:MI:SS')) || '|' || "
                 "max(\"NumberOfFiles\") FROM \"Recording\""),
            "1|2026-12-17 10:05:00|3\n");
  EXPECT_FALSE(fs::exists(store / CRowJournal::kFileName));
}

// A kept row survives any text in its names, and a line that is not one is refused.
TEST(RowJournalLines, ReadBackAsWritten) {
  CRowJournal::SKeptRow row;
  row.Item.Device = STypedExtendedId(SObvCoreDeviceId(12), eDeviceCategoryCamera);
  row.Item.ID = SObvCoreDeviceId(41);
  row.Item.FileName = "Gate\t50%\nnew\r|";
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
  struct SVariant {
    const char* Name;
    bool Open;
    std::vector<std::string> FilesAfter;
  };
  const SVariant variants[] = {
      {"a finished row", false, {}},
      {"a running recording's row", true, {}},
      {"a row with files to delete after it", false, {"/w/JQMRecordings/Gate - 12/a|b%c.m4f", "/w/d\te.m4f"}},
      {"a running row with a file", true, {"/w/f.m4f"}},
  };
  for (const SVariant& variant : variants) {
    SCOPED_TRACE(variant.Name);
    row.Open = variant.Open;
    row.FilesAfter = variant.FilesAfter;
    const std::string line = CRowJournal::FormatRow(row);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    CRowJournal::SKeptRow read;
    ASSERT_TRUE(CRowJournal::ParseRow(line, read));
    EXPECT_EQ(CRowJournal::FormatRow(read), line);
    EXPECT_EQ(read.Item.FileName, row.Item.FileName);
    EXPECT_EQ(read.Item.InputGUID, row.Item.InputGUID);
    EXPECT_EQ(read.Item.EndTime.GetValue(), row.Item.EndTime.GetValue());
    EXPECT_EQ(read.Open, row.Open);
    EXPECT_EQ(read.FilesAfter, row.FilesAfter);
    const std::string broken[] = {"", "1\t2", line + "\t1\t\textra", "x" + line,
                                  "%zz" + line.substr(line.find('\t'))};
    for (const std::string& each : broken) EXPECT_FALSE(CRowJournal::ParseRow(each, read)) << each;
  }
  // The two last fields: the running mark is 0 or 1, and no file name is empty.
  row.Open = false;
  row.FilesAfter.clear();
  const std::string finished = CRowJournal::FormatRow(row);
  CRowJournal::SKeptRow read;
  for (const char* tail : {"\t2\t", "\t1\ta||b", "\t0\t|a", "\tx\t"})
    EXPECT_FALSE(CRowJournal::ParseRow(finished + tail, read)) << tail;
  EXPECT_TRUE(CRowJournal::ParseRow(finished + "\t1\t", read));
  EXPECT_TRUE(read.Open);
}

// A running recording's line outlives its written start row, with the row's ID, until its last
// write is done; a late write of the same recording does not bring it back.
TEST(RowJournalLines, ARunningRecordingsLineStaysUntilItsLastWrite) {
  CTempFolder store;
  const fs::path file = fs::path(store.Path()) / CRowJournal::kFileName;
  SRecordingItem item = GateRecording();
  const auto kept = [&store]() {
    CRowJournal journal(store.Path(), nullptr);
    return journal.Load();
  };
  CRowJournal journal(store.Path(), nullptr);
  const int64_t start = journal.Keep(item, false, false, {});
  ASSERT_NE(start, 0);
  journal.Release(start, 12);
  auto rows = kept();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second.Item.ID.LocalId, 12);
  EXPECT_TRUE(rows[0].second.Open);
  EXPECT_FALSE(rows[0].second.TimesOnly) << "the start row may not be there";

  // A cleanup's update while it runs, then its finish with a file to delete after it.
  const int64_t update = journal.Keep(item, true, false, {});
  journal.Release(update, 12);
  item.NumberOfFiles = 2;
  const int64_t finish = journal.Keep(item, true, true, {"/w/a.m4f"});
  rows = kept();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second.Item.ID.LocalId, 12);
  EXPECT_FALSE(rows[0].second.Open);
  EXPECT_EQ(rows[0].second.Item.NumberOfFiles, 2);
  EXPECT_EQ(rows[0].second.FilesAfter, std::vector<std::string>{"/w/a.m4f"});
  // A copy taken before the finish is queued after it: the line still goes with the writes.
  const int64_t late = journal.Keep(item, true, false, {});
  journal.Release(finish, 12);
  EXPECT_TRUE(fs::exists(file));
  journal.Release(late, 12);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
