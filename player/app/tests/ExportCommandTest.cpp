/*
 * Runs the export command from end to end: tools make real recordings, a CModalDriver answers the
 * dialogs the command opens, and ffprobe and ffmpeg examine the AVI that comes out. A test fills a
 * source structure, registers its dialog handlers on the driver and only then calls
 * OnBnClickedAviConvert(), which is over when it returns. It then checks the messages shown, the
 * result code and what is left on disk. The fixture points TEMP at a folder of its own, so
 * leftovers of the cut copies can be found. Two tests also open the export dialog directly to
 * check the sizes it offers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/os/tests/support/TempFolder.h"
#include "platform/ui/Dialog.h"
#include "player/app/ExportCommand.h"
#include "player/app/ObvFilePlayerExport.h"
#include "player/app/ObvFilePlayerWaitConvert.h"
#include "player/app/export/tests/ExportTestSupport.h"
#include "player/app/tests/AppTestSupport.h"
#include "player/app/tests/ModalDriver.h"
#include "player/app/tests/RecordingDump.h"

namespace {

namespace fs = std::filesystem;
using exporttest::Capture;
using exporttest::MakeRecording;
using exporttest::Quote;

// "codec,width,height" of the video stream and the number of pictures, as ffprobe reads them.
std::string VideoStream(const std::string& path) {
  // The line end of ffprobe stays in the result, so callers compare with text such as
  // "mjpeg,88,72\n".
  return Capture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
                 Quote(path));
}
double Duration(const std::string& path) {
  const std::string text = Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(path));
  // An unreadable file gives no text; -1 then fails the caller's range check, where std::stod
  // would throw.
  return text.empty() ? -1 : std::stod(text);
}

// Fills the export dialog: output path, size button, then OK.
void ExportTo(CModalDriver& driver, const std::string& path, int sizeId = 1098) {
  driver.On<CObvFilePlayerExport>([path, sizeId](CObvFilePlayerExport* dialog) {
    static_cast<QLineEdit*>(ui::FindControl(dialog, 1111))->setText(QString::fromStdString(path));
    static_cast<QRadioButton*>(ui::FindControl(dialog, sizeId))->click();
    static_cast<QPushButton*>(ui::FindControl(dialog, 1095))->click();
    // True tells the driver that the dialog has been dealt with; a handler that returns false is
    // asked again.
    return true;
  });
}

struct ExportCommandTest : testing::Test {
  void SetUp() override {
    TestApplication();
    setenv("TZ", "UTC", 1);
    // The command puts its cut copies of an index range below TEMP, and tests look there for
    // leftovers.
    setenv("TEMP", temp.Path().c_str(), 1);
  }
  void TearDown() override { unsetenv("TEMP"); }

  // Makes a recording in a new numbered folder, so that recordings of one test cannot mix, and
  // returns its k-th file. If the tool made too few files, at() throws and the test fails here and
  // not later with a wrong path.
  std::string Recording(const std::string& tool, const std::string& arguments, size_t k = 0) {
    const std::string folder = recordings / std::to_string(++made);
    fs::create_directory(folder);
    return MakeRecording(tool, folder, "--start '2024-01-01 00:00:00' " + arguments).at(k);
  }
  // A source that the command accepts as it stands: stopped engine, supported codec, and one size
  // both shown and recorded. Tests change the one thing they are about.
  SSelectFileExport MovieSource(const std::string& movie) {
    SSelectFileExport source;
    source.EngineState = 8;
    source.MoviePath = movie;
    source.MovieListSelected = true;
    source.ReadMovieCodec = [] { return 1; };
    source.Picture.CurrentSize = QSize(160, 120);
    source.Picture.OwnSize = QSize(160, 120);
    return source;
  }

  CTempFolder recordings;
  CTempFolder temp;
  CTempFolder output;
  std::string saveFolder = "/nowhere";
  // Holds a pointer to saveFolder, through which a successful export changes the folder. Members
  // are destroyed in reverse order, so saveFolder has to stay declared before the command.
  CExportCommand command{nullptr, &saveFolder};
  int made = 0;
};

TEST_F(ExportCommandTest, ExportsTheIndexRangeFromCutCopies) {
  // Two files of 4 s each at 5 pictures a second, key frames every 7 pictures.
  const std::string folder = recordings / "series";
  fs::create_directory(folder);
  const std::vector<std::string> files = MakeRecording(
      "make_cam", folder, "--start '2024-01-01 00:00:00' --codec h264 --size 176x144 --rate 5 --gop 7 --duration 8 --frames-per-file 20");
  ASSERT_EQ(files.size(), 2u);
  // Occupies the name of the first recording in the temp folder. A cut copy written straight to
  // that place would overwrite this file, and a careless cleanup would delete it.
  fs::path stranger = temp / fs::path(files[0]).filename().string();
  CTempFolder::WriteText(stranger, "someone else's");

  SIndexRangeExport source;
  source.EngineState = 7;
  for (const std::string& file : files) {
    const exportuitest::SHeaderDump header = exportuitest::DumpHeader(file);
    source.MovieFiles.push_back({file, true, SObvCoreTime(static_cast<int32_t>(exportuitest::UnixSeconds(header.FirstFrame)), 0),
                                 SObvCoreTime(static_cast<int32_t>(exportuitest::UnixSeconds(header.LastFrame)), 0)});
  }
  // This is 2024-01-01 00:00:00 UTC, the start given to make_cam. The range from 2 s to 6 s begins
  // in the first file and ends in the second, so both have to be cut.
  const int32_t start = 1704067200;
  source.BeginTime = SObvCoreTime(start + 2, 0);
  source.EndTime = SObvCoreTime(start + 6, 0);
  source.Picture.CurrentSize = QSize(176, 144);
  source.Picture.OwnSize = QSize(176, 144);

  CModalDriver driver;
  std::string defaultName;
  driver.On<CObvFilePlayerExport>([&](CObvFilePlayerExport* dialog) {
    auto* edit = static_cast<QLineEdit*>(ui::FindControl(dialog, 1111));
    defaultName = fs::path(edit->text().toStdString()).filename().string();
    edit->setText(QString::fromStdString(output / "range.avi"));
    static_cast<QRadioButton*>(ui::FindControl(dialog, 1101))->click();  // 50%
    static_cast<QPushButton*>(ui::FindControl(dialog, 1095))->click();
    return true;
  });
  command.OnBnClickedAviConvert(source);

  EXPECT_EQ(defaultName, "Camera 010124 000000 M.avi") << "the serial is cut off";
  // The part after << is evaluated only when the expectation fails, so front() is never called on
  // an empty list.
  EXPECT_TRUE(driver.Messages.empty()) << driver.Messages.front();
  ASSERT_EQ(command.LastResultCode(), 1);
  // Half of 176x144, as chosen by button 1101.
  EXPECT_EQ(VideoStream(output / "range.avi"), "mjpeg,88,72\n");
  // From the key frame at 1.4 s to the picture at 6 s.
  const double duration = Duration(output / "range.avi");
  EXPECT_GT(duration, 4.0);
  EXPECT_LT(duration, 5.0);
  // An export that went through leaves its folder behind as the next default, with a closing
  // slash.
  EXPECT_EQ(saveFolder, output.Path() + "/");
  // The copies and their folder are gone; the stranger's file stays.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp.Path())) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{stranger.string()});
  EXPECT_EQ(CTempFolder::ReadText(stranger), "someone else's");
}

// The pictures an AVI holds: its packets that carry a picture (the positions a pause leaves
// empty carry none).
int PicturesIn(const std::string& avi) {
  std::istringstream sizes(Capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + Quote(avi)));
  int pictures = 0;
  // Adds 1 for each line with a size above 0. The test for an empty line comes first because
  // std::stol throws on one.
  for (std::string size; std::getline(sizes, size);) pictures += !size.empty() && std::stol(size) > 0;
  return pictures;
}

// Every picture of an index range goes out, whatever lies between its files: a long pause,
// a last file never closed, a range that ends at the last picture. The engine's times are
// the recorded ones, to the microsecond.
TEST_F(ExportCommandTest, AnIndexRangeExportsEveryPictureOfIt) {
  // The picture counts are rate times duration: 10 a second for 2.4 s give 24, in three files of
  // 8, and for 3 s they give 30, in three files of 10.
  const struct {
    const char* name;
    const char* recording;
    int pictures;
  } cases[] = {
      // Three files of eight pictures, the last two after a pause of 59.8 s.
      {"a long pause between the files", "--codec jpeg --rate 10 --duration 2.4 --frames-per-file 8 --gap 59.8", 24},
      // As the program's own sample: the last of three files never closed.
      {"a last file never closed", "--codec h264 --rate 10 --gop 10 --duration 3 --frames-per-file 10 --gap 5 --unclosed",
       30},
      // The older format versions are cut in their own.
      {"version 0", "--version 0 --codec jpeg --rate 10 --duration 2.4 --frames-per-file 8", 24},
      {"version 1, the last file never closed", "--version 1 --codec jpeg --rate 10 --duration 2.4 --frames-per-file 8 --unclosed",
       24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = recordings / std::to_string(++made);
    fs::create_directory(folder);
    const std::vector<std::string> files =
        MakeRecording("make_cam", folder, std::string("--flat --start '2024-01-01 00:00:00' --size 176x144 ") + c.recording);
    ASSERT_EQ(files.size(), 3u);
    const auto time = [](uint64_t ticks) {
      // The subtraction and the division by 10 leave microseconds since 1970, which are then
      // split: 1704067200300000 becomes 1704067200 s and 300000 microseconds. Whole seconds would
      // not do, as the range has to end exactly on the last picture.
      const uint64_t micro = (ticks - 116444736000000000ull) / 10;
      return SObvCoreTime(static_cast<int32_t>(micro / 1000000), static_cast<int64_t>(micro % 1000000));
    };
    SIndexRangeExport source;
    source.EngineState = 7;
    for (const std::string& file : files) {
      std::vector<uint64_t> times;
      // Collects the time of each picture as well; the first and last become the bounds of the
      // file.
      exportuitest::DumpHeader(file, &times);
      ASSERT_FALSE(times.empty());
      source.MovieFiles.push_back({file, true, time(times.front()), time(times.back())});
    }
    // The range runs from the very first picture to the very last, so one lost at either end shows
    // in the count.
    source.BeginTime = source.MovieFiles.front().Begin;
    source.EndTime = source.MovieFiles.back().End;
    source.Picture.CurrentSize = source.Picture.OwnSize = QSize(176, 144);
    const std::string avi = output / (std::to_string(made) + ".avi");
    CModalDriver driver;
    ExportTo(driver, avi);
    command.OnBnClickedAviConvert(source);
    EXPECT_TRUE(driver.Messages.empty()) << driver.Messages.front();
    EXPECT_EQ(command.LastResultCode(), 1);
    EXPECT_EQ(PicturesIn(avi), c.pictures);
    // Checked within the loop, so that leftovers are blamed on the case that made them.
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "no range copy nor its folder is left behind";
  }
}

// The frames of an AVI, one checksum line each.
std::string FrameSums(const std::string& avi) {
  // The lines starting with # are a header and not frames, so grep removes them. What remains
  // depends on the decoded frames, and two exports with the same pictures compare equal.
  return Capture("ffmpeg -v error -i " + Quote(avi) + " -map 0:v -f framemd5 - | grep -v '^#'");
}

// A locked index range exports with the password that opened it, frame by frame as the same
// recording unlocked; without the password it is refused.
TEST_F(ExportCommandTest, ALockedIndexRangeExportsWithItsPassword) {
  // Makes the same recording with or without a lock; password is what DumpHeader needs to read the
  // picture times of a locked file.
  const auto range = [&](const std::string& lock, const std::string& password) {
    const std::string folder = recordings / std::to_string(++made);
    fs::create_directory(folder);
    const std::vector<std::string> files = MakeRecording(
        "make_cam", folder,
        "--flat --start '2024-01-01 00:00:00' --size 176x144 --codec h264 --rate 10 --gop 5 --duration 2.4 "
        "--frames-per-file 8 " + lock);
    SIndexRangeExport source;
    source.EngineState = 7;
    for (const std::string& file : files) {
      std::vector<uint64_t> times;
      exportuitest::DumpHeader(file, &times, password);
      const auto time = [](uint64_t ticks) {
        const uint64_t micro = (ticks - 116444736000000000ull) / 10;
        return SObvCoreTime(static_cast<int32_t>(micro / 1000000), static_cast<int64_t>(micro % 1000000));
      };
      // GoogleTest's ASSERT macros cannot be used in a lambda that returns a value, so at(0)
      // guards against an empty list. Items in braces are evaluated from left to right, so it
      // throws before back() is reached.
      source.MovieFiles.push_back({file, true, time(times.at(0)), time(times.back())});
    }
    // From the middle of the first file to the middle of the last: both ends are cut copies.
    source.BeginTime = SObvCoreTime(1704067200, 300000);
    source.EndTime = SObvCoreTime(1704067202, 0);
    source.Picture.CurrentSize = source.Picture.OwnSize = QSize(176, 144);
    return source;
  };
  const SIndexRangeExport open = range("", "");
  SIndexRangeExport locked = range("--password secret", "secret");
  locked.Locked = true;

  std::string sums[2];
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // Until here the source is marked as locked but has no password.
    if (k == 1) locked.Password = "secret";
    const std::string avi = output / ("locked" + std::to_string(k) + ".avi");
    CModalDriver driver;
    ExportTo(driver, avi);
    command.OnBnClickedAviConvert(k == 0 ? open : locked);
    EXPECT_TRUE(driver.Messages.empty()) << driver.Messages.front();
    EXPECT_EQ(command.LastResultCode(), 1);
    // The key frame at 0 s to the picture at 2 s.
    EXPECT_EQ(PicturesIn(avi), 21);
    sums[k] = FrameSums(avi);
  }
  // Two failed dumps would both be empty and compare equal, so the first must hold something.
  EXPECT_FALSE(sums[0].empty());
  EXPECT_EQ(sums[1], sums[0]);

  // Nothing is registered on this driver: the refusal must come before any export dialog opens.
  locked.Password.reset();
  CModalDriver driver;
  command.OnBnClickedAviConvert(locked);
  EXPECT_EQ(driver.Messages, std::vector<std::string>{"This file cannot be converted."});
  EXPECT_TRUE(fs::is_empty(temp.Path()));
}

TEST_F(ExportCommandTest, CancelMidwayLeavesNoOutput) {
  // 600 pictures make the export long enough to be interrupted while it runs.
  const std::string movie = Recording("make_cam", "--flat --codec jpeg --size 320x240 --rate 10 --duration 60");
  CModalDriver driver;
  ExportTo(driver, output / "cancelled.avi");
  bool cancelled = false;
  driver.On<CObvFilePlayerWaitConvert>([&](CObvFilePlayerWaitConvert* wait) {
    // Returning false has the driver call again later. Closing only once the bar has moved makes
    // sure that writing is under way.
    if (static_cast<QProgressBar*>(ui::FindControl(wait, 1068))->value() == 0) return false;
    wait->close();  // as the window manager closes it
    cancelled = true;
    return true;
  });
  command.OnBnClickedAviConvert(MovieSource(movie));
  // If the export had ended before the bar was seen moving, the checks below would say nothing
  // about cancelling.
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(command.LastResultCode(), 4);
  EXPECT_TRUE(driver.Messages.empty());
  // The file is still listed as written even though it has been deleted, so the list tells what
  // was opened and not what exists.
  ASSERT_EQ(command.LastWrittenFiles(), std::vector<std::string>{output / "cancelled.avi"});
  EXPECT_FALSE(fs::exists(output / "cancelled.avi")) << "a stopped export is no complete output";
}

TEST_F(ExportCommandTest, FailuresAreReportedAndLeaveNothing) {
  const std::string movie = Recording("make_cam", "--flat --codec jpeg --size 160x120 --rate 5 --duration 2");
  // The number in the message is not always the result code: the missing recording ends with code
  // 7 but shows 000002, while the missing folder gives 8 in both places.
  const struct {
    const char* name;
    std::string movie;
    std::string output;
    int code;
    const char* message;
  } cases[] = {
      {"missing recording", recordings / "gone 010124 000000 M 000001.cam", output / "a.avi", 7,
       "Output file cannot be created. (Error:000002)"},
      {"no such folder", movie, output / "missing/b.avi", 8, "Output file cannot be created. (Error:000008)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CModalDriver driver;
    ExportTo(driver, c.output);
    command.OnBnClickedAviConvert(MovieSource(c.movie));
    EXPECT_EQ(command.LastResultCode(), c.code);
    EXPECT_EQ(driver.Messages, std::vector<std::string>{c.message});
    EXPECT_FALSE(fs::exists(c.output));
  }
}

TEST_F(ExportCommandTest, AnExistingFileIsReplacedOnlyWhenAgreedAndNeverAnInput) {
  const std::string movie = Recording("make_cam", "--flat --codec jpeg --size 160x120 --rate 5 --duration 2");
  const std::string audio = Recording("make_aud", "--flat --codec g711 --duration 2");
  const std::string recorded = CTempFolder::ReadText(movie);
  const std::string existing = output / "clip.avi";

  // Code -1 means that no export was run, 1 that one succeeded. In the first case the driver would
  // answer Yes, which must not help: a recording that is being read can never be its own output.
  struct {
    const char* name;
    bool movie;
    std::string path;
    QMessageBox::StandardButton answer;
    std::vector<std::string> messages;
    int code;
  } cases[] = {
      {"the recording itself", true, movie, QMessageBox::Yes,
       {"The output file is one of the recordings to export:\n" + movie}, -1},
      {"refused", true, existing, QMessageBox::No, {existing + " already exists.\nDo you want to replace it?"}, -1},
      // Sound alone goes to clip.wav: the AVI of that name is none of its business.
      {"sound beside an AVI", false, existing, QMessageBox::Yes, {}, 1},
      {"agreed", true, existing, QMessageBox::Yes, {existing + " already exists.\nDo you want to replace it?"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that a replacement in one cannot influence the next.
    CTempFolder::WriteText(existing, "keep me");
    SSelectFileExport source = MovieSource(c.movie ? movie : "");
    if (!c.movie) {
      source.MovieListSelected = false;
      source.AudioPath = audio;
      source.AudioListSelected = true;
      source.ReadAudioCodec = [] { return 1; };
    }
    // A new command for each case, as LastResultCode() would otherwise still show the result of
    // the one before.
    CExportCommand run(nullptr, &saveFolder);
    CModalDriver driver(c.answer);
    ExportTo(driver, c.path);
    run.OnBnClickedAviConvert(source);
    EXPECT_EQ(driver.Messages, c.messages);
    EXPECT_EQ(run.LastResultCode(), c.code);
    EXPECT_EQ(CTempFolder::ReadText(movie), recorded);
    // The old content may disappear in one case only, the movie export that was agreed to; the
    // sound export succeeds too but must leave the AVI alone.
    EXPECT_EQ(CTempFolder::ReadText(existing) == "keep me", c.code != 1 || !c.movie);
  }
  EXPECT_TRUE(fs::exists(output / "clip.wav"));
}

// A long export continues in clip_01.avi, clip_02.avi...: files of those names from an earlier
// export would be written over, or pass for parts of this one.
TEST_F(ExportCommandTest, ContinuationFilesAreReplacedOnlyWhenAgreedAndNeverAnInput) {
  const std::string movie = Recording("make_cam", "--flat --codec jpeg --size 160x120 --rate 5 --duration 2");
  // Number 02 is left out on purpose: the search for old parts must not stop at the first gap, and
  // the question has to name both files.
  const std::string first = output / "clip_01.avi";
  const std::string third = output / "clip_03.avi";
  const struct {
    const char* name;
    QMessageBox::StandardButton answer;
    int code;
  } cases[] = {{"refused", QMessageBox::No, -1}, {"agreed", QMessageBox::Yes, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTempFolder::WriteText(first, "earlier");
    CTempFolder::WriteText(third, "earlier");
    CExportCommand run(nullptr, &saveFolder);
    CModalDriver driver(c.answer);
    ExportTo(driver, output / "clip.avi");
    run.OnBnClickedAviConvert(MovieSource(movie));
    EXPECT_EQ(driver.Messages, std::vector<std::string>{first + "\n" + third + "\nalready exist.\nDo you want to replace them?"});
    EXPECT_EQ(run.LastResultCode(), c.code);
    // Two seconds of video fill no second part, so after an agreed export the old parts must have
    // been deleted and not merely overwritten.
    EXPECT_EQ(fs::exists(first), c.code != 1);
    EXPECT_EQ(fs::exists(third), c.code != 1);
    EXPECT_EQ(fs::exists(output / "clip.avi"), c.code == 1);
  }

  // A recording named as a continuation of the output is never written over.
  const std::string input = output / "clip_01.cam";
  fs::copy_file(movie, input);
  CModalDriver driver(QMessageBox::Yes);
  ExportTo(driver, output / "clip.cam");
  command.OnBnClickedAviConvert(MovieSource(input));
  EXPECT_EQ(driver.Messages, std::vector<std::string>{"The output file is one of the recordings to export:\n" + input});
  EXPECT_EQ(CTempFolder::ReadText(input), CTempFolder::ReadText(movie));
  EXPECT_FALSE(fs::exists(output / "clip.cam"));
}

TEST_F(ExportCommandTest, TheDialogOffersSizesAndNamesByWhatPlays) {
  // Sound alone: the dialog has to offer a .wav name, even though the source also carries picture
  // sizes.
  const std::string audio = Recording("make_aud", "--flat --codec g711 --duration 1");
  SSelectFileExport source;
  source.EngineState = 7;
  source.AudioPath = audio;
  source.AudioListSelected = true;
  source.ReadAudioCodec = [] { return 1; };
  source.Picture.CurrentSize = QSize(528, 360);
  source.Picture.OwnSize = QSize(704, 480);

  std::string path, scale, own;
  bool underscores = false;
  {
    CModalDriver driver;
    driver.On<CObvFilePlayerExport>([&](CObvFilePlayerExport* dialog) {
      path = static_cast<QLineEdit*>(ui::FindControl(dialog, 1111))->text().toStdString();
      scale = static_cast<QLabel*>(ui::FindControl(dialog, 1103))->text().toStdString();
      own = static_cast<QLabel*>(ui::FindControl(dialog, 1104))->text().toStdString();
      underscores = ShowsUnderscores(static_cast<QLineEdit*>(ui::FindControl(dialog, 1111)));
      // A click lands on the control, not on the frame around it.
      for (int id : {1098, 1099, 1100, 1101, 1102, 1107, 1108, 1111}) {
        QWidget* control = ui::FindControl(dialog, id);
        EXPECT_EQ(dialog->childAt(control->geometry().center()), control) << id;
      }
      // Escape cancels the dialog, so the command must end without touching the save folder or
      // setting a result.
      QTest::keyClick(dialog, Qt::Key_Escape);
      return true;
    });
    command.OnBnClickedAviConvert(source);
  }
  // The save folder has no closing slash here; the dialog's path has to supply it.
  EXPECT_EQ(path, "/nowhere/" + fs::path(audio).stem().string() + ".wav");
  EXPECT_TRUE(underscores) << "a file name's underscores are seen in the field";
  // 528 of 704 and 360 of 480 are both 75 %.
  EXPECT_EQ(scale, "[ 75 % ]");
  EXPECT_EQ(own, "[ 704x480 ]");
  EXPECT_EQ(saveFolder, "/nowhere") << "a cancelled dialog changes nothing";
  EXPECT_EQ(command.LastResultCode(), -1);

  const struct {
    int id;
    int width, height;
  } sizes[] = {{1098, 528, 360}, {1099, 704, 480}, {1100, 528, 360}, {1101, 352, 240}, {1102, 176, 120}};
  for (const auto& size : sizes) {
    CObvFilePlayerExport dialog;
    dialog.SetSizes(QSize(528, 360), QSize(704, 480), "/data", "x.avi");
    WhenModalOpen<CObvFilePlayerExport>([&](CObvFilePlayerExport* open) {
      static_cast<QRadioButton*>(ui::FindControl(open, size.id))->click();
      static_cast<QPushButton*>(ui::FindControl(open, 1095))->click();
    });
    ASSERT_EQ(dialog.DoModal(), ui::IDOK);
    SExportSettings settings;
    dialog.GetResult(&settings);
    EXPECT_EQ(QSize(settings.Width, settings.Height), QSize(size.width, size.height)) << size.id;
    EXPECT_EQ(settings.OutputPath, "/data/x.avi");
    EXPECT_TRUE(settings.CameraName && settings.Time);
  }
}

// Odd sizes trouble the players of the AVI, and the picture as shown may be a pixel off its
// aspect: every size comes out even, in the recorded picture's aspect.
TEST_F(ExportCommandTest, ExportSizesAreEvenInTheRecordedAspect) {
  const struct {
    QSize current, own;
    int id;
    QSize expected;
  } cases[] = {
      {{485, 364}, {640, 480}, 1098, {484, 364}},
      {{485, 364}, {640, 480}, 1099, {640, 480}},
      {{300, 200}, {175, 143}, 1099, {174, 142}},
      {{300, 200}, {175, 143}, 1100, {130, 106}},
      {{300, 200}, {175, 143}, 1101, {86, 70}},
      {{300, 200}, {175, 143}, 1102, {42, 34}},
      {{301, 227}, {0, 0}, 1098, {300, 226}},  // nothing recorded known: the shown aspect
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.current.width()) + " shown, button " + std::to_string(c.id));
    CObvFilePlayerExport dialog;
    dialog.SetSizes(c.current, c.own, "/data", "x.avi");
    WhenModalOpen<CObvFilePlayerExport>([&](CObvFilePlayerExport* open) {
      static_cast<QRadioButton*>(ui::FindControl(open, c.id))->click();
      static_cast<QPushButton*>(ui::FindControl(open, 1095))->click();
    });
    ASSERT_EQ(dialog.DoModal(), ui::IDOK);
    SExportSettings settings;
    dialog.GetResult(&settings);
    EXPECT_EQ(QSize(settings.Width, settings.Height), c.expected);
  }
}

TEST_F(ExportCommandTest, RefusesLockedAndUnsupportedRecordings) {
  // One driver serves the whole test, so its list of messages grows, and a step that must stay
  // silent is checked by the list being unchanged.
  CModalDriver driver;
  SSelectFileExport locked = MovieSource("/data/x.cam");
  locked.Locked = true;
  command.OnBnClickedAviConvert(locked);
  EXPECT_EQ(driver.Messages, std::vector<std::string>{"This file cannot be converted."});
  // With the password that opened it, it is not refused (it plays here: nothing happens).
  locked.Password = "pw";
  // In state 3 the command returns without a word. This lets the test show that the password lifts
  // the refusal without needing a real file at that path.
  locked.EngineState = 3;
  command.OnBnClickedAviConvert(locked);
  EXPECT_EQ(driver.Messages, std::vector<std::string>{"This file cannot be converted."});

  // Playing: the command does nothing.
  SSelectFileExport playing = MovieSource("/data/x.cam");
  playing.EngineState = 3;
  command.OnBnClickedAviConvert(playing);

  // The engine never delivers a supported frame: it is stopped before each new look.
  SSelectFileExport unsupported = MovieSource("/data/x.cam");
  int looks = 0, stops = 0;
  // ++looks is above 0 on every call, so codec 8 is reported each time. The command must give up
  // after ten looks and not wait for ever.
  unsupported.ReadMovieCodec = [&] { return ++looks > 0 ? 8 : 1; };
  unsupported.StopEngine = [&] { ++stops; };
  command.OnBnClickedAviConvert(unsupported);
  EXPECT_EQ(looks, 10);
  EXPECT_EQ(stops, 10);
  EXPECT_EQ(driver.Messages, (std::vector<std::string>{"This file cannot be converted.", "This CAM File Format is not supported."}));
  // None of the attempts in this test reached an export, so the code is still the initial -1.
  EXPECT_EQ(command.LastResultCode(), -1);
}

}  // namespace
