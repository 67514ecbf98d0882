// The recording database while its PostgreSQL server restarts, freezes or is missing: the
// recordings stay listed, their rows wait in order and are all written once the server is
// back, exactly once, and no caller waits past the statement time-out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/managers/AudioManager.h"
#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/SqlDialect.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/RecordingStore.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "core/storage/tests/TracingConnection.h"
#include "platform/database/tests/support/CommitSwallowingProxy.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCamera = 9;

// Slack for a busy machine, below a second time-out: a caller held twice waits twice the
// statement time-out.
constexpr int64_t kSlackMs = 2500;

// Short time-outs; no back-off unless asked, so that a caller that waited for the server to
// come back is not sent away.
SDatabaseSettings ShortTimeOuts(int32_t reconnectDelayMs = 0) {
  SDatabaseSettings settings;
  settings.StatementTimeoutMs = 3000;
  settings.ConnectTimeoutMs = 1500;
  settings.ReconnectDelayMinMs = reconnectDelayMs;
  return settings;
}

SRecordingItem Recording(int32_t camera, uint8_t recorder, const std::string& fileName) {
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(camera), kCamera);
  item.RecorderId = recorder;
  item.Trigger = 1;
  item.FileName = fileName.c_str();
  item.StartTime = CDateTime().SetFromFields(2026, 1, 5, 8, 0, 0, 0, 0, true);
  item.EndTime = item.StartTime;
  return item;
}

// The longest call it timed.
class CCallTimer {
 public:
  template <typename TCall>
  auto operator()(TCall call) {
    const Clock::time_point start = Clock::now();
    auto result = call();
    const int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    int64_t longest = m_Longest.load();
    while (took > longest && !m_Longest.compare_exchange_weak(longest, took)) {
    }
    return result;
  }
  int64_t Longest() const { return m_Longest.load(); }

 private:
  std::atomic<int64_t> m_Longest{0};
};

// Whether the calling thread is inside a recorder's call, and how many statements ran on the
// database while one was.
thread_local bool t_InRecorderCall = false;
std::atomic<int32_t> s_StatementsInRecorderCalls{0};

// A recorder's call, which must only queue what it writes: it never waits for the server.
class CRecorderCalls {
 public:
  template <typename TCall>
  auto operator()(TCall call) {
    t_InRecorderCall = true;
    auto result = call();
    t_InRecorderCall = false;
    return result;
  }
};

// Counts the statements a recorder's call ran itself.
class CRecorderWatchingConnection : public CForwardingConnection {
 public:
  using CForwardingConnection::CForwardingConnection;
  bool Execute(const char* sql, IDatabaseResult* result) override {
    if (t_InRecorderCall) ++s_StatementsInRecorderCalls;
    return CForwardingConnection::Execute(sql, result);
  }
};

class RecordingDatabaseOutageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m_Database = MakePostgresRecordingDatabase(m_Connection, error, ShortTimeOuts());
    ASSERT_NE(m_Database, nullptr) << error;
  }
  void TearDown() override {
    CPostgresServer::Get().Resume();
    CPostgresServer::Get().StartServer();
    m_Database.reset();
    SqlDialect = 0;
    TimesAreUtc = false;
  }

  // The recorders' rows in the order of their ids: "FileName:NumberOfFiles".
  std::string Rows(const char* prefix) {
    return Psql(m_Connection, std::string("SELECT coalesce(string_agg(\"FileName\" || ':' || \"NumberOfFiles\", ',' ORDER BY \"ID\"), "
                            "'') FROM \"Recording\" WHERE \"FileName\" LIKE '") +
                prefix + "%'");
  }

  std::string m_Connection;
  std::shared_ptr<CBaseDatabase> m_Database;
};

// A thread that saves recordings straight into the database, as the archive and download
// paths do, and on a failure tries the same recording again once the server is up.
class CDirectSaver {
 public:
  explicit CDirectSaver(CCallTimer& timer) : m_Timer(timer) {
    m_Thread = std::thread([this] {
      for (int32_t n = 0; n < kSaves; ++n) {
        SRecordingItem item = Recording(50, 1, "direct " + std::to_string(n));
        while (!m_Timer([&] { return recording_db::SaveRecording(item, false); })) {
          std::unique_lock<std::mutex> lock(m_Mutex);
          m_Changed.wait(lock, [this] { return m_ServerUp; });
        }
        std::lock_guard<std::mutex> guard(m_Mutex);
        ++m_Saved;
        m_Changed.notify_all();
      }
    });
  }
  ~CDirectSaver() {
    SetServerUp(true);
    if (m_Thread.joinable()) m_Thread.join();
  }
  void SetServerUp(bool up) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_ServerUp = up;
    m_Changed.notify_all();
  }
  bool WaitForSaved(int32_t count) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::minutes(2), [&] { return m_Saved >= count; });
  }
  void Join() { m_Thread.join(); }

  static constexpr int32_t kSaves = 40;

 private:
  CCallTimer& m_Timer;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_ServerUp = true;
  int32_t m_Saved = 0;
  std::thread m_Thread;
};

// Recorders start and end while the server restarts (stopped fast or at once) and while a
// second thread saves straight into the database: afterwards every row is there once, the
// recorders' rows in the order they came, with what their end wrote.
TEST_F(RecordingDatabaseOutageTest, EveryRowIsWrittenOnceAcrossARestart) {
  for (const char* mode : {"fast", "immediate"}) {
    SCOPED_TRACE(mode);
    Psql(m_Connection, "DELETE FROM \"Recording\"");
    CStorageLocationManager manager;
    CCallTimer timer;
    std::vector<SRecordingItem> started;
    const auto start = [&](int32_t count) {
      for (int32_t i = 0; i < count; ++i) {
        const int32_t n = static_cast<int32_t>(started.size());
        SRecordingItem item = Recording(1 + n % 3, static_cast<uint8_t>(n + 1), "queued " + std::to_string(n));
        EXPECT_TRUE(timer([&] { return manager.AddActiveRecordingItem(item); }));
        started.push_back(item);
      }
    };
    // Ends the recordings from first on: each wrote 7 files.
    const auto finish = [&](size_t first, size_t count) {
      std::vector<SRecordingItem> active;
      manager.GetActiveRecordingItems(active);
      for (size_t n = first; n < first + count; ++n) {
        auto found = std::find_if(active.begin(), active.end(),
                                  [&](const SRecordingItem& item) { return item.FileName == started[n].FileName; });
        ASSERT_NE(found, active.end());
        SRecordingItem ended = *found;
        ended.NumberOfFiles = 7;
        ASSERT_TRUE(manager.RemoveActiveRecordingItem(ended.Device, ended.RecorderId));
        EXPECT_TRUE(timer([&] { return manager.FinishRecordingItem(ended); }));
      }
    };

    CDirectSaver saver(timer);
    start(10);
    finish(0, 5);
    ASSERT_TRUE(saver.WaitForSaved(5));
    saver.SetServerUp(false);
    ASSERT_TRUE(CPostgresServer::Get().StopServer(mode)) << CPostgresServer::Get().Failure();
    start(10);
    finish(5, 10);
    ASSERT_TRUE(CPostgresServer::Get().StartServer()) << CPostgresServer::Get().Failure();
    saver.SetServerUp(true);
    start(10);
    finish(15, 15);
    saver.Join();
    ASSERT_TRUE(WaitForQueuedWrites());

    std::string expected;
    for (size_t n = 0; n < started.size(); ++n) {
      expected += (n > 0 ? "," : "") + std::string(started[n].FileName.c_str()) + ":7";
    }
    EXPECT_EQ(Rows("queued"), expected + "\n");
    EXPECT_EQ(Psql(m_Connection, "SELECT count(*), count(DISTINCT \"FileName\") FROM \"Recording\" WHERE \"FileName\" LIKE 'direct%'"),
              std::to_string(CDirectSaver::kSaves) + "|" + std::to_string(CDirectSaver::kSaves) + "\n");
    EXPECT_LT(timer.Longest(), ShortTimeOuts().StatementTimeoutMs + kSlackMs);
  }
}

// A frozen server (SIGSTOP) takes connections and never answers: recorders start and end
// without waiting, a caller of the database waits at most the statement time-out, and once
// the server runs again the rows are written, once each.
TEST_F(RecordingDatabaseOutageTest, AFrozenServerHoldsNoCallerPastTheStatementTimeOut) {
  // With the back-off, who waited for a caller that found the server frozen is not held a
  // second time.
  std::string error;
  m_Connection = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(m_Connection.empty()) << CPostgresServer::Get().Failure();
  m_Database = MakePostgresRecordingDatabaseAt(m_Connection, error, ShortTimeOuts(250), [](auto connection) {
    return std::make_unique<CRecorderWatchingConnection>(std::move(connection));
  });
  ASSERT_NE(m_Database, nullptr) << error;
  CStorageLocationManager manager;
  CRecorderCalls recorders;
  s_StatementsInRecorderCalls = 0;
  CCallTimer callers;
  ASSERT_TRUE(CPostgresServer::Get().Pause());
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t n = 0; n < 3; ++n) {
        SRecordingItem item = Recording(60 + t, static_cast<uint8_t>(n + 1), "frozen " + std::to_string(t * 3 + n));
        EXPECT_FALSE(callers([&] { return recording_db::SaveRecording(item, false); }));
        std::vector<SRecordingItem> rows;
        EXPECT_FALSE(callers([&] { return recording_db::ReadRecordingsBefore(1, CDateTime::Now(), rows); }));
        EXPECT_TRUE(recorders([&] { return manager.AddActiveRecordingItem(item); }));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LT(callers.Longest(), ShortTimeOuts().StatementTimeoutMs + kSlackMs);
  std::vector<SRecordingItem> active;
  manager.GetActiveRecordingItems(active);
  ASSERT_EQ(active.size(), 9u);
  // The first five end while the server is frozen, the others once it runs again.
  const auto end = [&](size_t first, size_t last) {
    for (size_t n = first; n < last; ++n) {
      SRecordingItem ended = active[n];
      ended.NumberOfFiles = 3;
      ASSERT_TRUE(manager.RemoveActiveRecordingItem(ended.Device, ended.RecorderId));
      EXPECT_TRUE(recorders([&] { return manager.FinishRecordingItem(ended); }));
    }
  };
  end(0, 5);
  // Queued, not waited for: no recorder's call ran a statement on the frozen server itself.
  EXPECT_EQ(s_StatementsInRecorderCalls.load(), 0);

  ASSERT_TRUE(CPostgresServer::Get().Resume());
  end(5, 9);
  ASSERT_TRUE(WaitForQueuedWrites());
  EXPECT_EQ(Psql(m_Connection, "SELECT count(*), count(DISTINCT \"FileName\"), min(\"NumberOfFiles\") FROM \"Recording\""),
            "9|9|3\n");
}

// A camera recording with its grouped microphone, recorded by the file recorder into a
// folder of a location. The folder is the caller's: rows kept for a database out of reach
// are still written there after the rig is gone.
class CRecordingRig {
 public:
  explicit CRecordingRig(const std::string& folder) {
    Location = RecordingStore(folder + "/");
    const SStorageLocation& location = Location;
    Manager.AddStorageLocation(location);
    const SObvCoreDeviceId cameraKey(7);
    const SObvCoreDeviceId microphoneKey(8);
    Camera = m_Cameras.AddDevice(17, "", "Front", nullptr, &cameraKey);
    Microphone = m_Microphones.AddDevice(40, "", "Door", nullptr, &microphoneKey);
    if (Camera == nullptr || Microphone == nullptr) return;
    m_Microphones.SetAudioGroup(microphoneKey, {cameraKey});
    Manager.AddStorageLocationItem(Camera->GetTypedExtendedId(), location.ID, 1);
    Manager.AddStorageLocationItem(Microphone->GetTypedExtendedId(), location.ID, 1);
  }

  std::vector<SRecordingItem> Active() {
    std::vector<SRecordingItem> active;
    Manager.GetActiveRecordingItems(active);
    return active;
  }

 private:
  CFileRecorderFactory m_Recorders;

 public:
  SStorageLocation Location;
  CStorageLocationManager Manager;

 private:
  CRegisteredTestCameras m_Classes{{17}};
  CCameraManager m_Cameras;
  CAudioManager m_Microphones;

 public:
  CDevice* Camera = nullptr;
  CDevice* Microphone = nullptr;
};

// Whatever the database does, a running recording is listed (the cleanup spares its files)
// and its end stops the microphone that started with the camera.
TEST_F(RecordingDatabaseOutageTest, ARunningRecordingIsListedWithOrWithoutTheDatabase) {
  enum class EDatabase { None, Unconnected, Gone, Back };
  struct SCase {
    const char* Name;
    EDatabase Database;
    int32_t Rows;
  };
  const SCase cases[] = {
      {"no database", EDatabase::None, 0},
      {"a database without a connection", EDatabase::Unconnected, 0},
      {"the server gone till after the end", EDatabase::Gone, 2},
      {"the server back before the end", EDatabase::Back, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Psql(m_Connection, "DELETE FROM \"Recording\"");
    std::shared_ptr<CBaseDatabase> unconnected;
    if (c.Database == EDatabase::None) {
      m_Database.reset();
    } else if (c.Database == EDatabase::Unconnected) {
      m_Database.reset();
      unconnected = MakeScriptedRecordingDatabase(std::make_shared<SScriptedDatabase>());
      unconnected->SetConnection(nullptr);
    } else {
      ASSERT_TRUE(CPostgresServer::Get().StopServer("fast"));
    }
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    {
      CRecordingRig rig(folder.Path());
      ASSERT_NE(rig.Camera, nullptr);
      ASSERT_NE(rig.Microphone, nullptr);
      const uint8_t recorder = rig.Camera->AddRecorder(0, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0);
      ASSERT_NE(recorder, 0);
      EXPECT_EQ(rig.Microphone->GetRecorderCount(1), 1) << "the microphone records along";
      const std::vector<SRecordingItem> active = rig.Active();
      ASSERT_EQ(active.size(), 2u);
      const auto camera = std::find_if(active.begin(), active.end(),
                                       [](const SRecordingItem& item) { return item.Device.Category == kCamera; });
      ASSERT_NE(camera, active.end());
      // The files being written are kept from a cleanup.
      std::vector<CStdStr> kept;
      rig.Manager.GetActiveRecordingFiles(kept, true, false);
      EXPECT_EQ(kept.size(), 40u);
      EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const CStdStr& name) {
        return name.rfind(camera->FileName + " 0", 0) == 0 && name.find(".cam") != CStdStr::npos;
      }));

      if (c.Database == EDatabase::Back) {
        ASSERT_TRUE(CPostgresServer::Get().StartServer());
      }
      ASSERT_TRUE(rig.Camera->DeleteRecorder(recorder));
      EXPECT_EQ(rig.Microphone->GetRecorderCount(1), 0) << "the microphone stops with the camera";
      EXPECT_TRUE(rig.Active().empty());
    }
    // The rows waited for the server.
    if (c.Database == EDatabase::Gone) {
      ASSERT_TRUE(CPostgresServer::Get().StartServer());
    }
    ASSERT_TRUE(WaitForQueuedWrites());
    if (m_Database == nullptr) SetUp();
    EXPECT_EQ(Psql(m_Connection, "SELECT count(*), count(DISTINCT \"CameraID\") FROM \"Recording\""),
              std::to_string(c.Rows) + "|" + std::to_string(c.Rows) + "\n");
  }
}

// Recorders' rows go through the write queue while a second thread saves rows straight into
// the database, and the answers to a dozen COMMITs are lost, each time with the server out of
// reach for a moment, so that both threads have inserts of unknown outcome at once: every row
// is there once.
TEST_F(RecordingDatabaseOutageTest, EveryRowIsWrittenOnceWhileCommitAnswersAreLost) {
  char folderTemplate[] = "/tmp/reelvant-proxy-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  {
    CCommitSwallowingProxy proxy(CCommitSwallowingProxy::ServerSocketOf(m_Connection), folder);
    ASSERT_TRUE(proxy.IsReady());
    std::string error;
    m_Database = MakePostgresRecordingDatabaseAt(proxy.Through(m_Connection), error, ShortTimeOuts());
    ASSERT_NE(m_Database, nullptr) << error;
    CStorageLocationManager manager;
    constexpr int32_t kLost = 12;
    constexpr int32_t kRows = 20;
    proxy.SwallowCommits(kLost);
    for (int32_t n = 0; n < kRows; ++n) {
      EXPECT_TRUE(manager.AddActiveRecordingItem(
          Recording(1 + n % 3, static_cast<uint8_t>(n + 1), "queued " + std::to_string(n))));
    }
    // The second thread starts once the queue has lost its first answer, while that row's
    // outcome is not known yet.
    const Clock::time_point guard = Clock::now() + std::chrono::minutes(2);
    while (proxy.Swallowed() == 0 && Clock::now() < guard) std::this_thread::yield();
    ASSERT_GT(proxy.Swallowed(), 0);
    std::thread direct([] {
      for (int32_t n = 0; n < kRows; ++n) {
        SRecordingItem item = Recording(50, 1, "direct " + std::to_string(n));
        bool saved = false;
        for (int32_t attempt = 0; attempt < 1000 && !saved; ++attempt) saved = recording_db::SaveRecording(item, false);
        EXPECT_TRUE(saved) << n;
      }
    });
    direct.join();
    ASSERT_TRUE(WaitForQueuedWrites());
    EXPECT_EQ(proxy.Swallowed(), kLost);
    EXPECT_EQ(Psql(m_Connection, "SELECT count(*), count(DISTINCT \"FileName\") FROM \"Recording\""),
              std::to_string(2 * kRows) + "|" + std::to_string(2 * kRows) + "\n");
    m_Database.reset();
  }
  fs::remove_all(folder);
}

// Where a statement of the cleanup stands: it freezes the server (SIGSTOP) just before the
// first statement that starts with the text it was armed with, and tells when that statement
// began and when it came back.
struct SFreezePoint {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::string Prefix;
  bool Entered = false;
  bool Returned = false;
  bool CleanupDone = false;

  void Set(bool& flag) {
    std::lock_guard<std::mutex> guard(Mutex);
    flag = true;
    Changed.notify_all();
  }
  bool Get(const bool& flag) {
    std::lock_guard<std::mutex> guard(Mutex);
    return flag;
  }
};

class CFreezingConnection : public CForwardingConnection {
 public:
  CFreezingConnection(std::unique_ptr<IDatabaseConnection> inner, std::shared_ptr<SFreezePoint> point)
      : CForwardingConnection(std::move(inner)), m_Point(std::move(point)) {}

  bool Execute(const char* sql, IDatabaseResult* result) override {
    bool freeze = false;
    {
      std::lock_guard<std::mutex> guard(m_Point->Mutex);
      freeze = !m_Point->Prefix.empty() && !m_Point->Entered && std::string(sql).rfind(m_Point->Prefix, 0) == 0;
    }
    if (!freeze) return CForwardingConnection::Execute(sql, result);
    EXPECT_TRUE(CPostgresServer::Get().Pause());
    m_Point->Set(m_Point->Entered);
    const bool done = CForwardingConnection::Execute(sql, result);
    m_Point->Set(m_Point->Returned);
    return done;
  }

 private:
  std::shared_ptr<SFreezePoint> m_Point;
};

// A cleanup finds the server frozen, at its first read and at the writes of the running
// recordings' rows (which it queues); a recorder that starts meanwhile starts at once: its
// start is done while the statement still waits for the server.
TEST_F(RecordingDatabaseOutageTest, ARecorderStartsWhileACleanupWaitsForAFrozenServer) {
  struct SCase {
    const char* Name;
    const char* Statement;
  };
  const SCase cases[] = {{"the cleanup's first read", "SELECT"}, {"the rows of the running recordings", "UPDATE"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto point = std::make_shared<SFreezePoint>();
    SDatabaseSettings settings = ShortTimeOuts();
    // Far longer than a recorder's start may take on a busy machine.
    settings.StatementTimeoutMs = 120000;
    std::string error;
    m_Database = MakePostgresRecordingDatabaseAt(m_Connection, error, settings, [&](auto inner) {
      return std::make_unique<CFreezingConnection>(std::move(inner), point);
    });
    ASSERT_NE(m_Database, nullptr) << error;
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    {
      CRecordingRig rig(folder.Path());
      ASSERT_NE(rig.Camera, nullptr);
      const uint8_t running = rig.Camera->AddRecorder(0, 0, 1, nullptr, nullptr, nullptr, nullptr, 0, 0);
      ASSERT_NE(running, 0);
      // The running recordings' rows have their ids.
      ASSERT_TRUE(WaitForQueuedWrites());
      SStorageLocation location = rig.Location;
      location.ActionType = 3;
      location.CleanupType = 1;
      {
        std::lock_guard<std::mutex> guard(point->Mutex);
        point->Prefix = c.Statement;
      }
      std::thread cleanup([&] {
        rig.Manager.Cleanup(location, CDateTime::Now() + CTimeInterval(3600 * kTicksPerSecond), false, true, nullptr);
        point->Set(point->CleanupDone);
      });
      {
        std::unique_lock<std::mutex> lock(point->Mutex);
        point->Changed.wait_for(lock, std::chrono::minutes(2), [&] { return point->Entered; });
      }
      const bool frozen = point->Get(point->Entered);
      uint8_t started = 0;
      if (frozen) {
        started = rig.Camera->AddRecorder(0, 0, 2, nullptr, nullptr, nullptr, nullptr, 0, 0);
        EXPECT_NE(started, 0);
        EXPECT_FALSE(point->Get(point->Returned)) << "the start waited for the cleanup's statement";
      }
      ASSERT_TRUE(CPostgresServer::Get().Resume());
      cleanup.join();
      ASSERT_TRUE(frozen) << "the cleanup ran no such statement";
      EXPECT_TRUE(rig.Camera->DeleteRecorder(started));
      EXPECT_TRUE(rig.Camera->DeleteRecorder(running));
    }
    ASSERT_TRUE(WaitForQueuedWrites());
    m_Database.reset();
  }
}

}  // namespace
