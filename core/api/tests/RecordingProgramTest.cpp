// An application that records through the core's interface (tests/recording/
// RecordingProgram.cpp), with a recording database on PostgreSQL and a JQM-Q01 camera played
// by the camera peer, which numbers its pictures: every picture it sent is found in the
// files, a cleanup during the recording leaves the running series whole from its cutoff on,
// and a full disk pauses the recording until there is space again.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/tests/NumberingCamera.h"
#include "core/recordings/tests/RecorderSupport.h"
#include "core/runtime/DateTime.h"
#include "platform/database/tests/support/PostgresServer.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDefaultMaxFileSize = 52428800;

// The JQM-Q01 camera the program records from.
const char* const kCameraRoutes =
    "\"/command/inquiry.cgi?inq=sysinfo\": {\"body\": \"Model=JQM-Q01&SoftVersion=2.00&\"},\n"
    " \"/command/inquiry.cgi?inq=camera\": {\"body\": \"Eflip=off&VideoStd=pal&\"},\n"
    " \"/command/inquiry.cgi?inq=tvstandard\": {\"body\": \"TvStandard=pal\"},\n"
    " \"/command/inquiry.cgi?inq=tcpip\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
    " \"/command/*\": {\"body\": \"OK\"}";

// A self-describing camera: the profile the core discovers it by, its settings, and its
// JPEG stream on "/mjpeg".
std::string DiscoveredCameraRoutes() {
  const std::string description =
      "Model=XY-1&GenericCameraVersion=1.0&Bitmap=false&JpImageSizeList=1,160,120,2,320,240"
      "&ImageCodecList=jpeg&JpFrameRateList=1,5,10&Revision=3";
  const std::string limitation =
      R"(<limitation revision="7"><category name="codec"><groups><group><paramsets>)"
      R"(<paramset cgi="camera.cgi" name="ImageCodec">ImageCodec<item id="1" type="item" name="jpeg">jpeg</item></paramset>)"
      R"(<paramset cgi="camera.cgi" name="JpImageSize">JpImageSize<item id="10" type="item">160x120</item></paramset>)"
      R"(</paramsets><sets><set><m value="1"/><m value="10"/></set></sets></group></groups></category></limitation>)";
  return std::string(R"("=profile": {"model": "XY-1", "soft_version": "1.20", "serial": "77", "description": )") +
         JsonText(description) + R"(, "limitation": )" + JsonText(limitation) + "},\n" +
         R"( "/command/inquiry.cgi?inq=system": {"body": "ModelName=XY-1&SoftVersion=1.20&Serial=77"},)" + "\n" +
         R"( "/command/inquiry.cgi?inq=camera": {"body": "Eflip=off&ImageCodec=jpeg"},)" + "\n" +
         R"( "/command/*": {"body": "OK"})";
}

// The recording program on a fresh database, one command at a time.
class CRecordingApplication {
 public:
  // config: the program's configuration folder (its self-describing cameras' cache).
  CRecordingApplication(const std::string& connection, const std::string& config) {
    const char* former = std::getenv("XDG_CONFIG_HOME");
    const std::string formerValue = former != nullptr ? former : "";
    setenv("REELVANT_DATABASE", connection.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    m_Started = m_Program.Start({REELVANT_RECORDING_PROGRAM}, true, true);
    unsetenv("REELVANT_DATABASE");
    if (former != nullptr) {
      setenv("XDG_CONFIG_HOME", formerValue.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // Its answer ("ok ..." or "error ..."); the log lines that come first are kept.
  std::string Run(const std::string& command) {
    if (!m_Started || !m_Program.WriteLine(command)) return "error not running";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!m_Program.ReadLine(line, 1000)) continue;
      if (line.rfind("LOG ", 0) == 0) {
        Log.push_back(line.substr(4));
      } else if (line.rfind("ok", 0) == 0 || line.rfind("error", 0) == 0) {
        return line;
      }
    }
    return "error no answer to " + command;
  }
  // Reads the log until a line holds the text; false when none came.
  bool AwaitLog(const std::string& text) {
    if (Count(text) > 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!m_Program.ReadLine(line, 1000) || line.rfind("LOG ", 0) != 0) continue;
      Log.push_back(line.substr(4));
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The lines of frames a ring dropped before the recorder read them, for a failure's text: a
  // machine too busy for the recorder to keep up, not a picture lost on its way.
  std::string Drops() const {
    std::string drops;
    for (const std::string& line : Log)
      if (line.find("Dropped") != std::string::npos) drops += "\n" + line;
    return drops.empty() ? "; no ring dropped a frame" : drops;
  }
  int32_t Count(const std::string& text) const {
    return static_cast<int32_t>(std::count_if(Log.begin(), Log.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
  // Finalises the core; the program's exit status.
  int Quit() {
    EXPECT_EQ(Run("quit"), "ok");
    const int status = m_Program.Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> Log;

 private:
  CPeerProcess m_Program;
  bool m_Started = false;
};

struct SRecordedPicture {
  int32_t Number = -1;  // the camera's, -1 for a picture it never sent
  CDateTime Time;
};

struct SRecordedFile {
  std::string Path;
  std::vector<SRecordedPicture> Pictures;
};

// The camera's series in file order, each file read to its last whole frame.
std::vector<SRecordedFile> ReadSeries(const std::string& folder, const std::map<std::string, int32_t>& numbers) {
  std::vector<std::string> paths;
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".cam") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<SRecordedFile> series;
  for (const std::string& path : paths) {
    SRecordedFile file{path, {}};
    for (const SSourceFrame& frame : LoadFrames(path, MovieRecordingMedia())) {
      CTaggedDataArray picture;
      frame.Parts.FindTag(eFramePartImageData, picture);
      const auto found =
          numbers.find(std::string(reinterpret_cast<const char*>(picture.GetData()), picture.GetLength()));
      file.Pictures.push_back({found != numbers.end() ? found->second : -1, frame.Time});
    }
    series.push_back(file);
  }
  return series;
}

std::vector<int32_t> Numbers(const std::vector<SRecordedFile>& series) {
  std::vector<int32_t> numbers;
  for (const SRecordedFile& file : series)
    for (const SRecordedPicture& picture : file.Pictures) numbers.push_back(picture.Number);
  return numbers;
}

// What the numbers lack of first to last and what they hold besides, for a failure's text.
std::string Difference(const std::vector<int32_t>& numbers, int32_t first, int32_t last) {
  std::string text = "missing";
  for (int32_t n = first; n <= last; ++n)
    if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) text += " " + std::to_string(n);
  text += "; extra or out of order at";
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] != first + static_cast<int32_t>(i)) {
      text += " " + std::to_string(i) + ":" + std::to_string(numbers[i]);
      break;
    }
  return text + "; " + std::to_string(numbers.size()) + " in all";
}

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> numbers;
  for (int32_t n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

// Fields of the recording's row, "|" between them.
std::string Row(const std::string& connection, const std::string& columns) {
  std::string out;
  EXPECT_TRUE(
      CPostgresServer::Get().RunPsql(connection, {"-At", "-c", "SELECT " + columns + " FROM \"Recording\""}, &out))
      << out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string RowTime(const CDateTime& time) { return time.Format("%Y-%O-%D %H:%M:%S", true).c_str(); }

// One recording run: a fresh database, the camera peer and the program recording from it.
class RecordingProgram : public ::testing::Test {
 protected:
  // The camera sends `total` pictures; the program records them into the folder (it must
  // exist) in files of at most maxFileSize bytes.
  // discovered: a self-describing camera instead of the JQM-Q01.
  void Start(int32_t total, const std::string& folder, int32_t maxFileSize, bool discovered = false) {
    ASSERT_FALSE(m_Connection.empty()) << CPostgresServer::Get().Failure();
    m_Total = total;
    m_Camera = discovered ? std::make_unique<CNumberingCamera>(m_Folder, total, DiscoveredCameraRoutes(), "/mjpeg")
                          : std::make_unique<CNumberingCamera>(m_Folder, total, kCameraRoutes, "/image*");
    ASSERT_NE(m_Camera->Port, 0);
    const std::string config = m_Folder / "config";
    fs::create_directories(config);
    m_Application = std::make_unique<CRecordingApplication>(m_Connection, config);
    ASSERT_EQ(m_Application->Run("start " + folder + " " + std::to_string(maxFileSize) + " " +
                                 std::to_string(m_Camera->Port) + (discovered ? " discovered" : " jqm")),
              "ok");
  }
  // Once the camera sent its last picture and the recorder wrote it: the recording stopped
  // and the core finalised.
  void Finish() {
    ASSERT_EQ(m_Camera->AwaitSent(), m_Total);
    ASSERT_EQ(m_Application->Run("await " + std::to_string(m_Total)), "ok");
    ASSERT_EQ(m_Application->Run("stop"), "ok");
    EXPECT_EQ(m_Application->Quit(), 0);
  }
  // The camera's pictures by their bytes (all different).
  std::map<std::string, int32_t> Pictures() {
    std::map<std::string, int32_t> numbers = m_Camera->Pictures();
    EXPECT_EQ(numbers.size(), static_cast<size_t>(m_Total)) << "the camera's pictures are not all different";
    return numbers;
  }
  std::string Storage() {
    const std::string storage = m_Folder / "storage";
    EXPECT_TRUE(fs::create_directory(storage));
    return storage;
  }

  CTempFolder m_Folder;
  std::string m_Connection = CPostgresServer::Get().CreateDatabase();
  int32_t m_Total = 0;
  std::unique_ptr<CNumberingCamera> m_Camera;
  std::unique_ptr<CRecordingApplication> m_Application;
};

// A manual recording every frame (interval 0) from a camera at 10 pictures a second holds
// every picture the camera sent, in order, and its row counts its file.
TEST_F(RecordingProgram, AManualRecordingHoldsEveryPictureTheCameraSent) {
  const std::string storage = Storage();
  ASSERT_NO_FATAL_FAILURE(Start(300, storage, kDefaultMaxFileSize));
  ASSERT_NO_FATAL_FAILURE(Finish());

  const std::vector<SRecordedFile> series = ReadSeries(storage + "/Gate - 5", Pictures());
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(Numbers(series), Range(0, m_Total - 1)) << Difference(Numbers(series), 0, m_Total - 1)
      << m_Application->Drops();
  EXPECT_EQ(Row(m_Connection, "\"NumberOfFiles\", \"Deleted\""), "1|0");
}

// A stop keeps every picture the camera received before it: those that came while the
// recorder waited between its passes are written before the file is closed, and none after.
TEST_F(RecordingProgram, AStopKeepsEveryPictureReceivedBeforeIt) {
  const std::string storage = Storage();
  ASSERT_NO_FATAL_FAILURE(Start(600, storage, kDefaultMaxFileSize));
  ASSERT_EQ(m_Application->Run("await 30"), "ok");
  const std::string stopped = m_Application->Run("cut");
  ASSERT_EQ(stopped.rfind("ok ", 0), 0u) << stopped;
  const int32_t received = std::stoi(stopped.substr(3));
  EXPECT_EQ(m_Application->Quit(), 0);

  const std::vector<SRecordedFile> series = ReadSeries(storage + "/Gate - 5", Pictures());
  ASSERT_EQ(series.size(), 1u);
  const std::vector<int32_t> numbers = Numbers(series);
  ASSERT_FALSE(numbers.empty());
  EXPECT_GE(numbers.back(), received - 1) << Difference(numbers, 0, received - 1) << m_Application->Drops();
  EXPECT_EQ(numbers, Range(0, numbers.back())) << Difference(numbers, 0, numbers.back()) << m_Application->Drops();
}

// A cleanup while the camera records deletes the running series' files that ended before its
// cutoff and nothing else: the series holds every picture from the cutoff on, and the row
// says how many files are left and from when video is available: the first kept picture's
// time, or the cutoff where the first file left was still being written during the cleanup
// (its header is whole only at its close).
TEST_F(RecordingProgram, ACleanupLeavesTheRunningSeriesWholeFromItsCutoffOn) {
  const std::string storage = Storage();
  const std::string folder = storage + "/Gate - 5";
  // Files of about ten pictures, a second of video each.
  ASSERT_NO_FATAL_FAILURE(Start(200, storage, 40000));
  ASSERT_EQ(m_Application->Run("await 120"), "ok");
  const std::map<std::string, int32_t> numbers = Pictures();
  // The files closed so far; the last one is being written.
  std::vector<SRecordedFile> closed = ReadSeries(folder, numbers);
  ASSERT_GT(closed.size(), 6u);
  closed.pop_back();
  const std::string cleaned = m_Application->Run("cleanup 5");
  ASSERT_EQ(cleaned.rfind("ok 1 ", 0), 0u) << cleaned;
  std::istringstream answer(cleaned.substr(3));
  int32_t recordings = 0;
  int32_t files = 0;
  int32_t writing = 0;
  uint64_t ticks = 0;
  ASSERT_TRUE(answer >> recordings >> files >> writing >> ticks) << cleaned;
  const CDateTime cutoff(ticks);
  ASSERT_NO_FATAL_FAILURE(Finish());

  // Exactly the files whose last picture came before the cutoff are gone.
  int32_t gone = 0;
  for (const SRecordedFile& file : closed) {
    ASSERT_FALSE(file.Pictures.empty()) << file.Path;
    const bool old = file.Pictures.back().Time < cutoff;
    EXPECT_EQ(fs::exists(file.Path), !old) << file.Path;
    if (old) ++gone;
  }
  EXPECT_GT(gone, 0);
  const std::vector<SRecordedFile> series = ReadSeries(folder, numbers);
  const std::vector<int32_t> kept = Numbers(series);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept, Range(kept.front(), m_Total - 1)) << Difference(kept, kept.front(), m_Total - 1)
      << m_Application->Drops();
  const std::string& first = series.front().Path;
  const int32_t firstNumber = std::atoi(first.substr(first.rfind(' ') + 1, 6).c_str());
  const std::string row = Row(m_Connection, "\"NumberOfFiles\", \"StartTimeAvailable\", \"Deleted\"");
  const std::string count = std::to_string(series.size()) + "|";
  const std::string fromFirst = count + RowTime(series.front().Pictures.front().Time) + "|0";
  if (firstNumber < writing) {
    EXPECT_EQ(row, fromFirst) << first << " was closed before the cleanup began";
  } else {
    const std::string fromCutoff = count + RowTime(cutoff) + "|0";
    EXPECT_TRUE(row == fromFirst || row == fromCutoff) << row << " is neither " << fromFirst << " nor " << fromCutoff;
  }
}

// The ways a recording ends, for a JQM camera and for a self-describing camera the core
// discovered, each recording every picture (interval 0, the camera's "Interval" 0): a stop,
// a stop right after a file reached its size limit (every file takes one picture there, so
// the next file has always begun), the camera's removal. Every picture the camera sent up to
// the end is in the files, in order, once; every file the row counts is there and holds a
// picture.
struct SRecordingEnd {
  const char* Name;
  bool Discovered;
  int32_t MaxFileSize;
  const char* End;  // the program's command
};

void PrintTo(const SRecordingEnd& end, std::ostream* out) { *out << end.Name; }

class RecordingEnds : public RecordingProgram, public ::testing::WithParamInterface<SRecordingEnd> {};

TEST_P(RecordingEnds, KeepEveryPictureAndCountTheFiles) {
  const SRecordingEnd& c = GetParam();
  const std::string storage = Storage();
  ASSERT_NO_FATAL_FAILURE(Start(600, storage, c.MaxFileSize, c.Discovered));
  ASSERT_EQ(m_Application->Run("await 30"), "ok");
  const std::string ended = m_Application->Run(c.End);
  ASSERT_EQ(ended.rfind("ok ", 0), 0u) << ended;
  const int32_t received = std::stoi(ended.substr(3));
  EXPECT_EQ(m_Application->Quit(), 0);

  const std::vector<SRecordedFile> series = ReadSeries(storage + "/Gate - 5", Pictures());
  ASSERT_FALSE(series.empty());
  for (const SRecordedFile& file : series) EXPECT_FALSE(file.Pictures.empty()) << file.Path;
  const std::vector<int32_t> numbers = Numbers(series);
  ASSERT_FALSE(numbers.empty());
  // A camera's stream is asked for anew when the recording changes what it asks of it. On a
  // busy machine pictures of the earlier request can come first and stay in the ring the
  // recorder starts from, and the camera numbers each request's pictures from 0: each
  // request's pictures are whole, and every picture received is in the files.
  std::vector<std::vector<int32_t>> requests;
  for (const int32_t number : numbers) {
    if (requests.empty() || (number == 0 && !requests.back().empty())) requests.emplace_back();
    requests.back().push_back(number);
  }
  const std::string sent = m_Camera->Requests();
  EXPECT_LE(requests.size(), 2u) << sent;
  for (const std::vector<int32_t>& request : requests)
    EXPECT_EQ(request, Range(0, request.back())) << Difference(request, 0, request.back()) << "\n" << sent;
  EXPECT_GE(static_cast<int32_t>(numbers.size()), received) << Difference(numbers, 0, received - 1)
      << m_Application->Drops();
  EXPECT_EQ(Row(m_Connection, "\"NumberOfFiles\""), std::to_string(series.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordingEnds,
    ::testing::Values(SRecordingEnd{"JqmStop", false, kDefaultMaxFileSize, "cut"},
                      SRecordingEnd{"JqmStopAtTheSizeLimit", false, 1000, "cut"},
                      SRecordingEnd{"JqmRemoved", false, kDefaultMaxFileSize, "remove"},
                      SRecordingEnd{"DiscoveredStop", true, kDefaultMaxFileSize, "cut"},
                      SRecordingEnd{"DiscoveredStopAtTheSizeLimit", true, 1000, "cut"},
                      SRecordingEnd{"DiscoveredRemoved", true, kDefaultMaxFileSize, "remove"}),
    [](const ::testing::TestParamInfo<SRecordingEnd>& info) { return std::string(info.param.Name); });

// On a full disk the file being written keeps every picture that reached it whole, the
// recording pauses with one report, and it goes on in the next file once there is space.
TEST_F(RecordingProgram, AFullDiskPausesTheRecordingUntilThereIsSpaceAgain) {
  CPrivateTmpfs disk(2048);
  if (!disk.IsMounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.Failure() << ")";
  // Some 150 KiB are left for the recording.
  const std::string filler = disk / "filler";
  CTempFolder::WriteText(filler, std::string(1900 * 1024, 'f'));
  ASSERT_NO_FATAL_FAILURE(Start(150, disk.Path(), kDefaultMaxFileSize));
  ASSERT_TRUE(m_Application->AwaitLog("Recording paused, the disk is full (Gate)"))
      << testing::PrintToString(m_Application->Log);
  ASSERT_TRUE(fs::remove(filler));
  ASSERT_TRUE(m_Application->AwaitLog("Recording resumed (Gate)"));
  ASSERT_NO_FATAL_FAILURE(Finish());
  EXPECT_EQ(m_Application->Count("Recording paused, the disk is full"), 1);
  EXPECT_EQ(m_Application->Count("Recording resumed"), 1);
  // The pause is said at the failed write, before the file is closed on the full disk.
  const std::vector<std::string>& log = m_Application->Log;
  const auto at = [&](const std::string& text) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
           log.begin();
  };
  ASSERT_LT(at("CloseRecordingFile: Error closing file"), std::ssize(log)) << testing::PrintToString(log);
  EXPECT_LT(at("Recording paused, the disk is full"), at("CloseRecordingFile: Error closing file"))
      << testing::PrintToString(log);

  const std::vector<SRecordedFile> series = ReadSeries(disk / "Gate - 5", Pictures());
  ASSERT_EQ(series.size(), 2u);
  // Each file is read whole: the first from the first picture to the last that fit, the
  // second from where the recording went on to the camera's last picture.
  const std::vector<int32_t> before = Numbers({series[0]});
  const std::vector<int32_t> after = Numbers({series[1]});
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(before, Range(0, before.back())) << Difference(before, 0, before.back()) << m_Application->Drops();
  EXPECT_GT(after.front(), before.back());
  EXPECT_EQ(after, Range(after.front(), m_Total - 1)) << Difference(after, after.front(), m_Total - 1)
      << m_Application->Drops();
}

}  // namespace
