// The alarm buffer of a JQM camera, from the camera's FTP server to recordings, in a program
// that holds the core's process objects: the start-up gives the MPEG-4 and H.264 cameras
// their FTP downloaders, and a download's files become recordings with their rows.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/tests/ProcessLives.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A second of pictures in the camera's file format, as the camera keeps them.
void MakeAlarmFile(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  const std::string command = "TZ=UTC PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/make_riff '" + path +
                              "' --codec jpeg --size 64x48 --rate 5 --duration 1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << path;
}

bool HasLine(const SProgramRun& run, const std::string& line) {
  return std::find(run.Lines.begin(), run.Lines.end(), line) != run.Lines.end();
}

TEST(AlarmBufferDownload, TheCameraFetchesItsBufferAndItsFilesBecomeRecordings) {
  // Two files in sequence make one recording; the file of the next alarm makes another.
  CTempFolder camera;
  MakeAlarmFile(camera / "120105_0800/12010508000000.m4f");
  MakeAlarmFile(camera / "120105_0800/12010508000001.m4f");
  MakeAlarmFile(camera / "120105_0900/12010509000000.m4f");
  CPeerProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/python3", std::string(REELVANT_SOURCE_DIR) + "/core/storage/tests/ftp_camera.py",
                            camera.Path()},
                           true));
  std::string port;
  ASSERT_TRUE(server.ReadLine(port));
  const std::string database = CPostgresServer::Get().CreateDatabase();
  ASSERT_FALSE(database.empty()) << CPostgresServer::Get().Failure();
  CTempFolder work;
  CTempFolder store;

  const SProgramRun run = RunProgram("cd '" + work.Path() + "' && TZ=UTC REELVANT_DATABASE='" + database + "' " +
                                     REELVANT_CORE_EXIT_PROGRAM + " alarm-buffer " + port + " '" + store.Path() +
                                     "' 12010509000000.m4f");
  ASSERT_TRUE(WIFEXITED(run.Status)) << run.Output;
  EXPECT_EQ(WEXITSTATUS(run.Status), 0) << run.Output;
  EXPECT_TRUE(HasLine(run, "downloader of the MPEG-4 camera: FTP")) << run.Output;
  EXPECT_TRUE(HasLine(run, "downloader of the H.264 camera: FTP")) << run.Output;
  EXPECT_TRUE(HasLine(run, "downloaded: 12010509000000.m4f")) << run.Output;

  // Each recording's files are in the store and its row says so; the downloaded files have
  // gone once their recordings were saved, and the history names the newest.
  int32_t recordingFiles = 0;
  for (const auto& entry : fs::recursive_directory_iterator(store.Path())) recordingFiles += entry.path().extension() == ".cam";
  EXPECT_GE(recordingFiles, 2);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work / "JQMRecordings/Gate - 7")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"Restore.dat"});
  EXPECT_EQ(CTempFolder::ReadText(work / "JQMRecordings/Gate - 7/Restore.dat"), "120105_0900/\r\n12010509000000.m4f");
  std::string rows;
  ASSERT_TRUE(CPostgresServer::Get().RunPsql(
      database, {"-At", "-c", "SELECT \"CameraID\", \"Trigger\", \"NumberOfFiles\" > 0 FROM \"Recording\" ORDER BY \"StartTime\""},
      &rows))
      << rows;
  // Alarm recordings (4): the recorder takes a linked alarm's trigger for an alarm's.
  EXPECT_EQ(rows, "7|4|t\n7|4|t\n");
}

}  // namespace
