// Recordings made from the camera's downloaded alarm-buffer files: RIFF files made by the
// fixture writer with ffmpeg pictures, replayed through the file recorder into a temporary
// location, their rows on a scripted recording database.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/recordings/FileRecorder.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "core/storage/tests/StorageLogCapture.h"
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
  CFtpJqmDownloader m_Downloader{&m_Camera};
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

  m_State->Failing = {"UPDATE"};
  Record("12010508000000.m4f");
  m_Downloader.FinishDownloadedRecording();
  EXPECT_EQ(Remaining(), std::vector<std::string>{"12010508000000.m4f"});
  EXPECT_TRUE(logged("JQMF Recorder: the recording could not be saved, the downloaded files are kept"));

  m_State->Failing.clear();
  m_Database->DatabaseBusy = true;
  Record("12010509000000.m4f");
  m_Downloader.FinishDownloadedRecording();
  EXPECT_TRUE(logged("some JQM Files would be remained."));
  EXPECT_TRUE(logged("JQMF Recorder: the recording database is busy, the downloaded files are kept"));
  // Another user's mark stays set.
  EXPECT_TRUE(m_Database->DatabaseBusy.load());
  m_Database->DatabaseBusy = false;

  // Without a location no recorder is added: nothing is written and nothing deleted.
  ASSERT_TRUE(m_Manager.RemoveStorageLocation(SObvCoreDeviceId(1), false));
  const int32_t inserts = Statements("INSERT");
  Record("12010510000000.m4f");
  EXPECT_TRUE(logged("JQM to CAM recording for device " + std::string(m_Camera.GetFullName().c_str()) + " failed"));
  m_Downloader.FinishDownloadedRecording();
  EXPECT_EQ(Statements("INSERT"), inserts);
  EXPECT_EQ(Remaining(), (std::vector<std::string>{"12010508000000.m4f", "12010509000000.m4f", "12010510000000.m4f"}));
}

}  // namespace
