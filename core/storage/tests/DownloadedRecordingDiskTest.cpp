// A recording made from downloaded alarm-buffer files on a location whose disk is full: its
// row counts the files the recording kept, each of which holds pictures, whether the full
// disk closed the last file early or left no picture to keep at all. The location is a small
// tmpfs of the test's own; the row is on PostgreSQL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/recordings/FileRecorder.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/StorageLocationManager.h"
#include "core/storage/tests/ScriptedRecordingDatabase.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class CDiskGateCamera : public CCamera {
 public:
  CDiskGateCamera() : CCamera(true) {
    SetName("Gate");
    SetDeviceId(7);
  }
};

// Writes the file until the disk refuses more.
void FillUp(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  const std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
  }
  std::fclose(file);
}

TEST(DownloadedRecordingOnAFullDisk, ItsRowCountsTheFilesItKept) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct SCase {
    const char* Name;
    size_t Room;  // bytes left on the disk for the recording
    bool KeepsPictures;
  };
  // A picture of 320x240 is some 8 KiB: a few fit in the first case.
  for (const SCase& test : {SCase{"room for a few pictures", 24 * 1024, true}, SCase{"no room for a picture", 0, false}}) {
    SCOPED_TRACE(test.Name);
    CPrivateTmpfs disk(1024);
    if (!disk.IsMounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Failure() << ")";
    std::string connection;
    std::string error;
    std::shared_ptr<CBaseDatabase> database = MakePostgresRecordingDatabase(connection, error);
    ASSERT_NE(database, nullptr) << error;

    const std::string folder = disk / "Gate - 7";
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string room = disk / "room";
    if (test.Room > 0) CTempFolder::WriteText(room, std::string(test.Room, 'r'));
    FillUp(disk / "filler");
    if (test.Room > 0) {
      ASSERT_TRUE(fs::remove(room));
    }

    CTempFolder downloads;
    CFileRecorderFactory recorders;
    CStorageLocationManager manager;
    SStorageLocation location;
    location.ID = SObvCoreDeviceId(1);
    location.Name = "Store";
    location.FullPath = (disk.Path() + "/").c_str();
    location.RecordType = 0x17;
    manager.AddStorageLocation(location);
    CDiskGateCamera camera;
    {
      CFtpJqmDownloader downloader(&camera);
      // Two files of one alarm, five pictures each.
      for (const char* name : {"12010508000000.m4f", "12010508000001.m4f"}) {
        const std::string path = downloads / name;
        const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " +
                                    std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_riff '" + path +
                                    "' --codec jpeg --size 320x240 --rate 5 --duration 1 >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << name;
        downloader.RecordDownloadedFile(path.c_str(), name);
      }
      ASSERT_TRUE(downloader.IsRecordingOpen());
      downloader.FinishDownloadedRecording();
    }
    ASSERT_TRUE(WaitForQueuedWrites());

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".cam") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<CDateTime> recorded;
    for (const std::string& path : files) {
      const std::vector<SSourceFrame> kept = LoadFrames(path, MovieRecordingMedia());
      EXPECT_FALSE(kept.empty()) << path;
      for (const SSourceFrame& frame : kept) recorded.push_back(frame.Time);
    }
    EXPECT_EQ(files.empty(), !test.KeepsPictures);
    EXPECT_TRUE(std::is_sorted(recorded.begin(), recorded.end()));
    EXPECT_EQ(std::adjacent_find(recorded.begin(), recorded.end()), recorded.end());
    std::string rows;
    ASSERT_TRUE(CPostgresServer::Get().RunPsql(connection, {"-At", "-c", "SELECT \"NumberOfFiles\" FROM \"Recording\""},
                                               &rows))
        << rows;
    EXPECT_EQ(rows, std::to_string(files.size()) + "\n");
  }
}

}  // namespace
