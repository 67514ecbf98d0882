// Recordings made from the camera's downloaded alarm-buffer files: RIFF files made by the
// fixture writer with ffmpeg pictures, replayed through the file recorder into a temporary
// location, their rows on a scripted recording database; and whole download jobs from the
// camera's FTP server (pyftpdlib) with the rows on PostgreSQL.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/camera/Camera.h"
#include "core/camera/ImageInfo.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/HeldJQMFileCamera.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/runtime/Property.h"
#include "core/storage/CurrentRecordingDatabase.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "core/storage/tests/StorageLogCapture.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class CGateCamera : public CCamera {
 public:
  CGateCamera() : CCamera(true) {
    SetName("Gate");
    SetDeviceId(7);
  }
};

int32_t CountStarting(const std::vector<std::string>& statements, const std::string& start) {
  return static_cast<int32_t>(std::count_if(statements.begin(), statements.end(),
                                            [&](const std::string& s) { return s.rfind(start, 0) == 0; }));
}

TEST(DownloadedFileNames, TheSuccessorCarriesTheNextSequenceNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"12010508000000.m4f", "12010508000001.m4f"},
      {"12010508000009.jpf", "12010508000010.jpf"},
      {"12010508000098.m4f", "12010508000099.m4f"},
      {"12010508000099.m4f", "No_Such_File.ext"},
      {"12010508000000", ""},
      {"notes.txt", ""},
      {"ab", ""},
  };
  for (const auto& [name, successor] : cases) {
    EXPECT_EQ(std::string(CFtpJqmDownloader::GetSuccessorName(name).c_str()), successor) << name;
  }
}

// A downloader whose recordings replay through a file camera that can hold its requests.
class CHeldDownloader : public CFtpJqmDownloader {
 public:
  using CFtpJqmDownloader::CFtpJqmDownloader;

  // Before the first recording only.
  CHeldJQMFileCamera& HeldCamera() {
    if (!m_FileCamera) m_FileCamera = std::make_unique<CHeldJQMFileCamera>();
    return static_cast<CHeldJQMFileCamera&>(*m_FileCamera);
  }
};

class DownloadedRecordings : public ::testing::Test {
 protected:
  DownloadedRecordings() {
    // The camera's stamps are its local time.
    setenv("TZ", "UTC", 1);
    tzset();
    m_State->LastInsertId = 41;
    SStorageLocation location;
    location.ID = SObvCoreDeviceId(1);
    location.Name = "Store";
    location.FullPath = (m_Store.Path() + "/").c_str();
    location.RecordType = 0x17;
    m_Manager.AddStorageLocation(location);
  }

  // A downloaded file of a second of pictures.
  std::string Download(const std::string& name) {
    const std::string path = m_Downloads / name;
    const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " +
                                std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_riff '" + path +
                                "' --codec jpeg --size 64x48 --rate 5 --duration 1 >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    return path;
  }
  void Record(const std::string& name) { m_Downloader.RecordDownloadedFile(Download(name).c_str(), name.c_str()); }
  std::vector<std::string> Remaining() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_Downloads.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  int32_t RecordingFiles() {
    int32_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_Store.Path())) count += entry.path().extension() == ".cam";
    return count;
  }
  int32_t Statements(const char* start) {
    EXPECT_TRUE(WaitForQueuedWrites());
    return CountStarting(m_State->Statements, start);
  }

  CTempFolder m_Store;
  CTempFolder m_Downloads;
  std::shared_ptr<SScriptedDatabase> m_State = std::make_shared<SScriptedDatabase>();
  std::shared_ptr<CBaseDatabase> m_Database = MakeScriptedRecordingDatabase(m_State);
  CFileRecorderFactory m_Recorders;
  CStorageLocationManager m_Manager;
  CGateCamera m_Camera;
  CHeldDownloader m_Downloader{&m_Camera};
};

TEST_F(DownloadedRecordings, FilesInSequenceMakeOneRecordingAndGoOnceItIsSaved) {
  Record("12010508000000.m4f");
  Record("12010508000001.m4f");
  Record("12010508000002.m4f");
  EXPECT_TRUE(m_Downloader.IsRecordingOpen());
  EXPECT_EQ(Statements("INSERT"), 1);
  std::vector<SRecordingItem> active;
  m_Manager.GetActiveRecordingItems(active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].Device.LocalId, 7);

  m_Downloader.FinishDownloadedRecording();
  EXPECT_FALSE(m_Downloader.IsRecordingOpen());
  EXPECT_EQ(Statements("INSERT"), 1);
  EXPECT_EQ(Statements("UPDATE"), 1);
  m_Manager.GetActiveRecordingItems(active);
  EXPECT_TRUE(active.empty());
  EXPECT_TRUE(Remaining().empty());
  EXPECT_GE(RecordingFiles(), 1);
}

// The recorder's start runs the file camera before its file comes: a request the camera's
// thread made then ends against the file, which is recorded whole and goes all the same.
TEST_F(DownloadedRecordings, AFileAddedDuringTheCamerasFirstRequestIsRecordedWholeAndGoes) {
  m_Downloader.HeldCamera().HoldRequest(CHeldJQMFileCamera::EStage::Sent, 1, 0);
  Record("12010508000000.m4f");
  m_Downloader.FinishDownloadedRecording();
  EXPECT_EQ(Statements("UPDATE"), 1);
  EXPECT_TRUE(Remaining().empty());
  EXPECT_GE(RecordingFiles(), 1);
}

TEST_F(DownloadedRecordings, AGapOrTheLastSequenceNumberStartsANewRecording) {
  Record("12010508000000.m4f");
  Record("12010508000002.m4f");  // 01 is missing
  EXPECT_EQ(Statements("INSERT"), 2);
  EXPECT_EQ(Statements("UPDATE"), 1);
  EXPECT_EQ(Remaining(), std::vector<std::string>{"12010508000002.m4f"});

  Record("12010508000099.m4f");
  Record("12010509000000.m4f");
  m_Downloader.FinishDownloadedRecording();
  EXPECT_EQ(Statements("INSERT"), 4);
  EXPECT_EQ(Statements("UPDATE"), 4);
  EXPECT_TRUE(Remaining().empty());
}

// The downloaded files are the only copy until the recording is saved.
TEST_F(DownloadedRecordings, FilesStayWhenTheRecordingCouldNotBeMadeOrSaved) {
  // A job's preparation names the downloader's log source.
  CLogRouter::GetInstance()->AddCaller(&m_Downloader, "Gate FTP", eLogError, true);
  CStorageLogCapture log({&m_Downloader});
  const auto logged = [&](const std::string& text) {
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.Text == text; });
  };

  // Refused by the server.
  m_State->Failing = {"UPDATE"};
  Record("12010508000000.m4f");
  m_Downloader.FinishDownloadedRecording();
  ASSERT_TRUE(WaitForQueuedWrites());
  EXPECT_EQ(Remaining(), std::vector<std::string>{"12010508000000.m4f"});
  EXPECT_TRUE(logged("JQMF Recorder: the recording could not be saved, the downloaded files are kept"));
  m_State->Failing.clear();

  // Without a location no recorder is added: nothing is written and nothing deleted.
  ASSERT_TRUE(m_Manager.RemoveStorageLocation(SObvCoreDeviceId(1), false));
  const int32_t inserts = Statements("INSERT");
  Record("12010510000000.m4f");
  EXPECT_TRUE(logged("JQM to CAM recording for device " + std::string(m_Camera.GetFullName().c_str()) + " failed"));
  m_Downloader.FinishDownloadedRecording();
  EXPECT_EQ(Statements("INSERT"), inserts);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{"12010508000000.m4f", "12010510000000.m4f"}));
}

// A file the camera could not replay to its end (here a download cut short) keeps the
// pictures after the cut: the recording is saved with what it holds, and its files stay.
TEST_F(DownloadedRecordings, FilesStayWhenOneOfThemWasNotReplayedWhole) {
  CLogRouter::GetInstance()->AddCaller(&m_Downloader, "Gate FTP", eLogError, true);
  CStorageLogCapture log({&m_Downloader});
  Record("12010508000000.m4f");
  const std::string cut = Download("12010508000001.m4f");
  fs::resize_file(cut, fs::file_size(cut) / 2);
  m_Downloader.RecordDownloadedFile(cut.c_str(), "12010508000001.m4f");
  m_Downloader.FinishDownloadedRecording();
  EXPECT_EQ(Statements("UPDATE"), 1);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{"12010508000000.m4f", "12010508000001.m4f"}));
  const auto lines = log.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
    return line.Text == "JQMF Recorder: " + cut + " was not replayed whole";
  }));
}

// A finish while another job holds the database's busy mark is not given up: its row waits
// for the mark's next user, and its files for the row.
TEST_F(DownloadedRecordings, ARecordingThatEndsWhileTheDatabaseIsBusyIsWrittenByTheMarksNextUser) {
  Record("12010508000000.m4f");
  ASSERT_EQ(Statements("INSERT"), 1);
  ASSERT_TRUE(recording_db::TakeBusy());
  m_Downloader.FinishDownloadedRecording();
  ASSERT_TRUE(WaitForQueuedWrites());
  EXPECT_EQ(Statements("UPDATE"), 0) << "not written while the mark is held";
  EXPECT_EQ(Remaining(), std::vector<std::string>{"12010508000000.m4f"});
  EXPECT_TRUE(m_Database->DatabaseBusy.load()) << "another user's mark stays set";
  std::vector<SRecordingItem> active;
  m_Manager.GetActiveRecordingItems(active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_TRUE(active[0].Finished);
  recording_db::ClearBusy();

  // The next recording's start writes it.
  Record("12010509000000.m4f");
  EXPECT_EQ(Statements("UPDATE"), 1);
  EXPECT_EQ(Remaining(), std::vector<std::string>{"12010509000000.m4f"});
  m_Downloader.FinishDownloadedRecording();
  EXPECT_EQ(Statements("INSERT"), 2);
  EXPECT_EQ(Statements("UPDATE"), 2);
  EXPECT_TRUE(Remaining().empty());
  m_Manager.GetActiveRecordingItems(active);
  EXPECT_TRUE(active.empty());
}

// The pictures of a camera memory file in order: the data of its "00dc" chunks (one JPEG
// each), read by the layout alone. LIST heads are not descended into.
std::vector<std::string> PicturesOfMemoryFile(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  std::vector<std::string> pictures;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = word(at + 4);
    if (id == "LIST") {
      at += 12;
      continue;
    }
    if (id == "00dc") pictures.push_back(bytes.substr(at + 8, size));
    at += 8 + ((size + 3) & ~3u);
  }
  return pictures;
}

struct SRecordedPicture {
  std::string Data;
  CDateTime Time;
};

// The pictures of the recordings in the folder, one list per recording (its files share the
// name before the file number), in the order of the names, which begin with the start.
std::vector<std::vector<SRecordedPicture>> RecordedPictures(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".cam") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  std::vector<std::vector<SRecordedPicture>> recordings;
  std::string recording;
  for (const std::string& path : paths) {
    const std::string name = path.substr(0, path.rfind(' '));
    if (recordings.empty() || name != recording) recordings.emplace_back();
    recording = name;
    for (const SSourceFrame& frame : LoadFrames(path, MovieRecordingMedia())) {
      CTaggedDataArray picture;
      frame.Parts.FindTag(eFramePartImageData, picture);
      recordings.back().push_back(
          {std::string(reinterpret_cast<const char*>(picture.GetData()), picture.GetLength()), frame.Time});
    }
  }
  return recordings;
}

// Each picture by the number of its place in what the camera sent; -1 for one it never sent.
std::vector<int32_t> NumbersOf(const std::vector<SRecordedPicture>& pictures, const std::vector<std::string>& sent) {
  std::vector<int32_t> numbers;
  for (const SRecordedPicture& picture : pictures) {
    const auto found = std::find(sent.begin(), sent.end(), picture.Data);
    numbers.push_back(found != sent.end() ? static_cast<int32_t>(found - sent.begin()) : -1);
  }
  return numbers;
}

std::vector<int32_t> Counting(int32_t first, int32_t last) {
  std::vector<int32_t> numbers;
  for (int32_t n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

class CFtpGateCamera : public CCamera {
 public:
  CFtpGateCamera() : CCamera(true) {
    SetName("Gate");
    SetDeviceId(7);
    // The credentials as a driver registers them.
    AddProperty(&m_UserName, true, true, true, true);
    AddProperty(&m_Password, true, true, true, true);
    m_UserName.SetValue(CStdStr("cam"));
    m_Password.SetValue(CStdStr("secret"));
  }
};

// A download job from the camera's FTP server: the files become recordings in a location,
// their rows on PostgreSQL, and the downloaded files go once their recording holds them.
class DownloadedRecordingJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    m_OldFolder = fs::current_path();
    fs::current_path(m_Work.Path());
    std::string error;
    m_Database = MakePostgresRecordingDatabase(m_Connection, error);
    ASSERT_NE(m_Database, nullptr) << error;
    SStorageLocation location;
    location.ID = SObvCoreDeviceId(1);
    location.Name = "Store";
    location.FullPath = (m_Store.Path() + "/").c_str();
    location.RecordType = 0x17;
    m_Manager.AddStorageLocation(location);
    m_CameraPort.SetServerName("127.0.0.1");
    m_Camera.Create(&m_CameraPort, nullptr, nullptr);
  }
  void TearDown() override { fs::current_path(m_OldFolder); }

  // A memory file of a second of pictures (5) on the camera, starting at the time given.
  void Put(const std::string& folder, const std::string& name, const std::string& start) {
    const std::string path = m_Tree / ("ftp/" + folder + "/" + name);
    fs::create_directories(fs::path(path).parent_path());
    const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " +
                                std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_riff '" + path +
                                "' --codec jpeg --size 64x48 --rate 5 --duration 1 --start '" + start +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    m_Sent[name] = PicturesOfMemoryFile(path);
    ASSERT_EQ(m_Sent[name].size(), 5u) << name;
  }
  bool StartCamera() {
    std::string port;
    if (!m_Peer.Start({"/usr/bin/python3", std::string(REELVANT_SOURCE_DIR) + "/core/storage/tests/ftp_camera.py",
                       m_Tree.Path()},
                      true) ||
        !m_Peer.ReadLine(port) || !m_Downloader.CreatePorts(true, 0))
      return false;
    m_Downloader.GetControlPort()->SetServerPort(std::stoi(port));
    return true;
  }
  // Runs a job until the file is the download history, whose recording step has then run,
  // and ends the job.
  bool RunJobUntil(const std::string& directory, const std::string& file) {
    if (!m_Downloader.Start(0)) return false;
    bool reached = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!reached && std::chrono::steady_clock::now() < deadline) {
      reached = m_Downloader.GetHistory() == std::pair<CStdStr, CStdStr>(directory.c_str(), file.c_str());
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_Downloader.Stop(true);
    return reached;
  }
  std::vector<std::string> LocalAlarmFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(std::string(m_Downloader.GetRecordingFolder())))
      if (entry.path().filename() != "Restore.dat") names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Rows(const std::string& columns) {
    std::string out;
    EXPECT_TRUE(CPostgresServer::Get().RunPsql(
        m_Connection, {"-At", "-c", "SELECT " + columns + " FROM \"Recording\" ORDER BY \"StartTime\""}, &out))
        << out;
    return out;
  }
  std::vector<std::string> Sent(std::initializer_list<const char*> names) {
    std::vector<std::string> pictures;
    for (const char* name : names) pictures.insert(pictures.end(), m_Sent[name].begin(), m_Sent[name].end());
    return pictures;
  }

  fs::path m_OldFolder;
  CTempFolder m_Work;
  CTempFolder m_Tree;
  CTempFolder m_Store;
  std::string m_Connection;
  std::shared_ptr<CBaseDatabase> m_Database;
  CFileRecorderFactory m_Recorders;
  CStorageLocationManager m_Manager;
  std::map<std::string, std::vector<std::string>> m_Sent;
  CPeerProcess m_Peer;
  CTcpIpPort m_CameraPort{true};
  CFtpGateCamera m_Camera;
  CFtpJqmDownloader m_Downloader{&m_Camera};
};

// Three files of one alarm followed at once by the next alarm's file: the first recording
// holds all fifteen pictures of its files, in order, before they go, and its row ends at the
// last of them; the next alarm's file makes the second recording when the job ends.
TEST_F(DownloadedRecordingJobs, EveryPictureIsRecordedBeforeItsFileGoes) {
  Put("120105_0800", "12010508000000.m4f", "2012-01-05 08:00:00");
  Put("120105_0800", "12010508000001.m4f", "2012-01-05 08:00:01");
  Put("120105_0800", "12010508000002.m4f", "2012-01-05 08:00:02");
  Put("120105_0900", "12010509000000.m4f", "2012-01-05 09:00:00");
  ASSERT_TRUE(StartCamera());
  ASSERT_TRUE(RunJobUntil("120105_0900/", "12010509000000.m4f"));

  const std::vector<std::vector<SRecordedPicture>> recordings = RecordedPictures(m_Store.Path());
  ASSERT_EQ(recordings.size(), 2u);
  // The camera's pictures in the order sent, 0 to 19.
  const std::vector<std::string> sent =
      Sent({"12010508000000.m4f", "12010508000001.m4f", "12010508000002.m4f", "12010509000000.m4f"});
  EXPECT_EQ(NumbersOf(recordings[0], sent), Counting(0, 14));
  EXPECT_EQ(NumbersOf(recordings[1], sent), Counting(15, 19));
  // The downloaded files go once the rows are written.
  ASSERT_TRUE(WaitForQueuedWrites());
  EXPECT_TRUE(LocalAlarmFiles().empty());
  ASSERT_FALSE(recordings[0].empty());
  ASSERT_FALSE(recordings[1].empty());
  const auto at = [](const CDateTime& time) { return std::string(time.Format("%Y-%O-%D %H:%M:%S", true).c_str()); };
  EXPECT_EQ(Rows("to_char(\"StartTime\", 'YYYY-MM-DD HH24:MI:SS'), to_char(\"EndTime\", 'YYYY-MM-DD HH24:MI:SS')"),
            at(recordings[0].front().Time) + "|" + at(recordings[0].back().Time) + "\n" +
                at(recordings[1].front().Time) + "|" + at(recordings[1].back().Time) + "\n");
}

}  // namespace
