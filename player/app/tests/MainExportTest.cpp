// The main window's save-frame (1021) and export (1066) buttons on sample recordings that the
// real select-file engine plays through the core, and in index mode on what the engine hands
// over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>
#include <QTreeWidget>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/ui/Dialog.h"
#include "player/app/ExportCommand.h"
#include "player/app/FrameSaver.h"
#include "player/app/IndexModeEngine.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/ObvFilePlayerLayoutView.h"
#include "player/app/NullEngines.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvCommonStatic2.h"
#include "player/app/ObvFilePlayerExport.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/ObvFilePlayerWaitConvert.h"
#include "player/app/PasswordDialog.h"
#include "player/app/SelectFileEngine.h"
#include "player/app/export/tests/ExportTestSupport.h"
#include "player/app/tests/AppTestSupport.h"
#include "player/app/tests/ModalDriver.h"
#include "player/app/tests/RecordingDump.h"

namespace {

namespace fs = std::filesystem;
using exporttest::Capture;
using exporttest::MakeRecording;
using exporttest::Quote;

constexpr int32_t kStart = 1704067200;  // 2024-01-01 00:00:00 UTC, the recordings' start

std::string Probe(const std::string& path, const std::string& stream, const std::string& entries) {
  return Capture("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries + " -of csv=p=0 " +
                 Quote(path));
}

// "rate,frames in the stream header,frames decoded" of the video stream, as ffprobe counts.
std::string CountedPictures(const std::string& path) {
  return Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                 "stream=r_frame_rate,nb_frames,nb_read_frames -of csv=p=0 " + Quote(path));
}

// sox's statistics of a WAV file: "Length (seconds)" and the others; empty when sox cannot read it.
double SoxValue(const std::string& path, const std::string& name) {
  const std::string text = Capture("sox " + Quote(path) + " -n stat 2>&1");
  const size_t at = text.find(name);
  if (at == std::string::npos) return -1;
  return std::stod(text.substr(text.find(':', at) + 1));
}

// Confirms the export dialog at 100% with an output path; `proposed` receives the name the
// dialog offered.
void ExportWholeTo(CModalDriver& driver, const std::string& path, std::string* proposed) {
  driver.On<CObvFilePlayerExport>([path, proposed](CObvFilePlayerExport* dialog) {
    auto* edit = static_cast<QLineEdit*>(ui::FindControl(dialog, 1111));
    *proposed = fs::path(edit->text().toStdString()).filename().string();
    edit->setText(QString::fromStdString(path));
    static_cast<QAbstractButton*>(ui::FindControl(dialog, 1099))->click();  // 100%
    static_cast<QPushButton*>(ui::FindControl(dialog, 1095))->click();
    return true;
  });
}

// Fills the export dialog with an output path and confirms it.
void MainExportTo(CModalDriver& driver, const std::string& path) {
  driver.On<CObvFilePlayerExport>([path](CObvFilePlayerExport* dialog) {
    static_cast<QLineEdit*>(ui::FindControl(dialog, 1111))->setText(QString::fromStdString(path));
    static_cast<QPushButton*>(ui::FindControl(dialog, 1095))->click();
    return true;
  });
}

// Types a path into the save-file dialog and confirms it.
void SaveAs(CModalDriver& driver, const std::string& path) {
  driver.On<QFileDialog>([path](QFileDialog* dialog) {
    dialog->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(dialog)->accept();
    return true;
  });
}

class CExportTestMainDialog : public CObvFilePlayerMain {
 public:
  using CObvFilePlayerMain::CObvFilePlayerMain;
  std::string browseAnswer;
  std::vector<std::string> messages;

 protected:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool BrowseFolder(std::string* folder) override {
    if (browseAnswer.empty()) return false;
    *folder = browseAnswer;
    return true;
  }
};

struct MainExportTest : testing::Test {
  void SetUp() override {
    TestApplication();
    setenv("TZ", "UTC", 1);
    setenv("TEMP", temp.Path().c_str(), 1);
    fs::create_directories(recordings / "cam");
    fs::create_directories(recordings / "aud");
  }
  void TearDown() override {
    dialog.reset();
    // Browsing a folder makes it the working folder; it is about to go.
    fs::current_path(fs::temp_directory_path());
    if (coreStarted) CObvCoreApiSystem::Finalize();
    unsetenv("TEMP");
  }

  // The window on the real engine in select-file mode, its lists on the recordings.
  void OpenWithEngine() {
    ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
    coreStarted = true;
    auto owned = std::make_unique<CSelectFileEngine>(nullptr);
    engine = owned.get();
    dialog = std::make_unique<CExportTestMainDialog>(nullptr, std::move(owned));
    engine->AttachDialog(dialog.get());
    dialog->show();
    for (const auto& [button, folder] : {std::pair{1030, "cam"}, std::pair{1034, "aud"}}) {
      dialog->browseAnswer = recordings / folder;
      static_cast<QAbstractButton*>(Find(button))->click();
    }
    dialog->browseAnswer.clear();
    auto* mode = static_cast<CObvCommonCheck*>(Find(10001));
    if (mode->GetCheckState() != 1) QTest::mouseClick(mode, Qt::LeftButton);
    ASSERT_TRUE(dialog->IsSelectFileMode());
  }
  // The window on the real index-mode engine, the index files of `folder` listed and the one
  // named (the first when none is) loaded, stopped at its begin with its first picture in the
  // pane.
  CIndexModeEngine* OpenIndexWithEngine(const fs::path& folder, const QString& name = QString()) {
    return OpenIndexWithEngine(folder, name.isEmpty() ? QStringList() : QStringList{name});
  }
  // The same with the entries named selected in that order.
  CIndexModeEngine* OpenIndexWithEngine(const fs::path& folder, const QStringList& names) {
    EXPECT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
    coreStarted = true;
    auto owned = std::make_unique<CIndexModeEngine>();
    CIndexModeEngine* engine2 = owned.get();
    dialog = std::make_unique<CExportTestMainDialog>(nullptr, std::make_unique<CNullSelectFileEngine>(), std::move(owned));
    engine2->AttachDialog(dialog.get());
    dialog->show();
    EXPECT_FALSE(dialog->IsSelectFileMode());
    dialog->browseAnswer = folder;
    static_cast<QAbstractButton*>(Find(10003))->click();
    dialog->browseAnswer.clear();
    auto* list = static_cast<QTreeWidget*>(Find(10002));
    std::vector<QTreeWidgetItem*> items;
    if (names.isEmpty() && list->topLevelItemCount() > 0) items.push_back(list->topLevelItem(0));
    for (const QString& name : names) {
      for (int k = 0; k < list->topLevelItemCount(); ++k) {
        if (list->topLevelItem(k)->text(0).startsWith(name)) items.push_back(list->topLevelItem(k));
      }
    }
    EXPECT_FALSE(items.empty());
    if (items.empty()) return nullptr;
    for (QTreeWidgetItem* item : items) item->setSelected(true);
    const bool loaded = QTest::qWaitFor([&] {
      SSavedFrame frame;
      return engine2->GetState() == 7 && Find(1021)->isEnabled() && engine2->GetCurrentFrame(&frame);
    }, 20000);
    EXPECT_TRUE(loaded);
    return loaded ? engine2 : nullptr;
  }
  // Prepares row 0 of the movie (1032) or audio (1036) list and waits until the engine stands
  // at its first frame.
  void Play(int list) {
    dialog->ClickFileItem(list, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      SSavedFrame frame;
      return engine->GetState() == 7 && Find(1066)->isEnabled() && (list != 1032 || engine->GetCurrentFrame(&frame));
    }, 20000));
  }
  // A one-picture JPEG recording of 160 x 120 with masks in `options`, shown by the window
  // on the real engine: the frame as shown, masked.
  SSavedFrame ShowMaskedRecording(const std::string& options) {
    MakeRecording("make_cam", recordings / "cam",
                  "--start '2024-01-01 00:00:00' --codec jpeg --size 160x120 --rate 10 --duration 0.1 " + options);
    OpenWithEngine();
    Play(1032);
    SSavedFrame frame;
    EXPECT_TRUE(engine != nullptr && engine->GetCurrentFrame(&frame));
    EXPECT_TRUE(frame.Masked);
    return frame;
  }
  // As the user clicks; after use the button is drawn at rest again.
  void Click(int id) {
    auto* button = static_cast<CObvCommonButton*>(Find(id));
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->IsToggled()) << id;
    EXPECT_EQ(button->IsPressedLook(), 0) << id;
  }
  QWidget* Find(int id) { return ui::FindControl(dialog.get(), id); }

  CTempFolder recordings;
  CTempFolder temp;
  CTempFolder output;
  bool coreStarted = false;
  CSelectFileEngine* engine = nullptr;
  std::unique_ptr<CExportTestMainDialog> dialog;
};

TEST_F(MainExportTest, ExportsWhatThePlayerPlays) {
  MakeRecording("make_cam", recordings / "cam", "--start '2024-01-01 00:00:00' --codec jpeg --size 320x240 --rate 10 --duration 3");
  MakeRecording("make_aud", recordings / "aud", "--start '2024-01-01 00:00:00' --codec g711 --duration 3");
  OpenWithEngine();

  // Sound alone first: a WAV file, whatever the name says.
  Play(1036);
  {
    CModalDriver driver;
    MainExportTo(driver, output / "sound.wav");
    Click(1066);
    EXPECT_TRUE(driver.Messages.empty()) << driver.Messages.front();
  }
  EXPECT_NEAR(SoxValue(output / "sound.wav", "Length (seconds)"), 3.0, 0.1);
  EXPECT_GT(SoxValue(output / "sound.wav", "RMS     amplitude"), 0.01) << "the tone, not silence";

  Play(1032);
  {
    CModalDriver driver;
    std::string proposed;
    ExportWholeTo(driver, output / "clip.avi", &proposed);
    Click(1066);
    EXPECT_TRUE(driver.Messages.empty()) << driver.Messages.front();
    EXPECT_EQ(proposed, "Camera 010124 000000 M 000001.avi");
  }
  EXPECT_EQ(Probe(output / "clip.avi", "v:0", "codec_name,width,height"), "mjpeg,320,240\n");
  EXPECT_EQ(Probe(output / "clip.avi", "a:0", "codec_name,sample_rate,channels"), "pcm_s16le,48000,2\n");
  const std::string duration = Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(output / "clip.avi"));
  EXPECT_NEAR(std::stod(duration), 3.0, 0.2);
}

TEST_F(MainExportTest, CancelLeavesNoOutputBehind) {
  MakeRecording("make_cam", recordings / "cam", "--start '2024-01-01 00:00:00' --codec jpeg --size 320x240 --rate 10 --duration 60");
  OpenWithEngine();
  Play(1032);
  CModalDriver driver;
  MainExportTo(driver, output / "cancelled.avi");
  bool cancelled = false;
  driver.On<CObvFilePlayerWaitConvert>([&](CObvFilePlayerWaitConvert* wait) {
    if (static_cast<QProgressBar*>(ui::FindControl(wait, 1068))->value() == 0) return false;
    static_cast<QAbstractButton*>(ui::FindControl(wait, 1072))->click();
    cancelled = true;
    return true;
  });
  Click(1066);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(driver.Messages.empty());
  EXPECT_FALSE(fs::exists(output / "cancelled.avi"));
  EXPECT_TRUE(fs::is_empty(output.Path()));
}

// The frame saved is the picture on screen: the recorded JPEG while nothing changed it, a new
// encoding once it is turned.
TEST_F(MainExportTest, SavesTheFrameTheUserSees) {
  MakeRecording("make_cam", recordings / "cam",
                "--start '2024-01-01 00:00:00' --codec jpeg --size 320x240 --rate 10 --duration 0.1");
  OpenWithEngine();
  Play(1032);
  const std::string movie = (*fs::directory_iterator(recordings / "cam")).path();
  const mediatest::Bytes recorded = exporttest::DumpData(movie, output / "recorded.jpg");
  ASSERT_FALSE(recorded.empty());

  {
    CModalDriver driver;
    SaveAs(driver, output / "as recorded.jpg");
    Click(1021);
    EXPECT_TRUE(driver.Messages.empty());
  }
  EXPECT_EQ(mediatest::ReadFile(output / "as recorded.jpg"), recorded);
  EXPECT_EQ(Capture("identify -format '%wx%h' " + Quote(output / "as recorded.jpg")), "320x240");

  // Reverse Image turns the picture on screen, and the saved one with it.
  QTest::mouseClick(Find(1022), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    SSavedFrame frame;
    return engine->GetState() == 7 && engine->GetCurrentFrame(&frame) && frame.Turned;
  }, 20000));
  {
    CModalDriver driver;
    SaveAs(driver, output / "turned.jpg");
    Click(1021);
  }
  EXPECT_NE(mediatest::ReadFile(output / "turned.jpg"), recorded);
  Capture("convert " + Quote(output / "recorded.jpg") + " -rotate 180 " + Quote(output / "reference.png"));
  const std::string differing = Capture("compare -metric AE -fuzz 8% " + Quote(output / "turned.jpg") + " " +
                                         Quote(output / "reference.png") + " null: 2>&1");
  // Sharp colour edges land on other chroma blocks once turned: a few percent differ.
  EXPECT_LT(std::stol(differing), 320 * 240 / 10) << "the recorded picture turned";
}

// A recording's stored privacy mask is drawn into the picture the player shows, and the frame
// saved is that masked picture, never the recorded bytes.
TEST_F(MainExportTest, StoredMasksAreShownAndSaved) {
  // A red fill over the directions 10 degrees around the middle of a 45-degree view.
  const SSavedFrame frame = ShowMaskedRecording(
      "--position 0,0,450000,337500,0 --mask 4,0x0000FF,-100000:-100000,100000:-100000,100000:100000,-100000:100000");
  ASSERT_EQ(frame.Bits.size(), 120u * ((160 * 3 + 3) / 4 * 4));
  const size_t stride = (160 * 3 + 3) / 4 * 4;
  const uint8_t* middle = frame.Bits.data() + 60 * stride + 80 * 3;
  EXPECT_EQ((std::vector<int>{middle[0], middle[1], middle[2]}), (std::vector<int>{0, 0, 255})) << "red, as blue, green, red";
  const uint8_t* corner = frame.Bits.data() + 2 * stride + 2 * 3;
  EXPECT_NE((std::vector<int>{corner[0], corner[1], corner[2]}), (std::vector<int>{0, 0, 255})) << "outside the mask";

  const std::string movie = (*fs::directory_iterator(recordings / "cam")).path();
  const mediatest::Bytes recorded = exporttest::DumpData(movie, output / "recorded.jpg");
  {
    CModalDriver driver;
    SaveAs(driver, output / "masked.jpg");
    Click(1021);
    EXPECT_TRUE(driver.Messages.empty());
  }
  EXPECT_NE(mediatest::ReadFile(output / "masked.jpg"), recorded);
  const std::string red = Capture("convert " + Quote(output / "masked.jpg") + " -format '%[fx:int(255*p{80,60}.r)],%[fx:int(255*p{80,60}.g)]' info:");
  const size_t comma = red.find(',');
  ASSERT_NE(comma, std::string::npos) << red;
  EXPECT_GT(std::stoi(red.substr(0, comma)), 200) << red;
  EXPECT_LT(std::stoi(red.substr(comma + 1)), 60) << red;
}

// A mask is never lost: a frame without a camera position cannot place the masks, and a
// recording set to hide the whole picture then shows none of it; a blur without a usable
// radius still hides what it covers. The saved frame is the picture shown.
TEST_F(MainExportTest, MasksHideWhatTheyCoverWithoutPositionOrRadius) {
  const char* square = "-100000:-100000,100000:-100000,100000:100000,-100000:100000";
  const struct {
    const char* name;
    std::string options;
    // The picture's rectangle that must be one colour, and that colour (blue, green, red;
    // empty: any one colour).
    QRect hidden;
    std::vector<int> colour;
  } cases[] = {
      {"no camera position: the whole picture", std::string("--mask 2,0x00080008,") + square, QRect(0, 0, 160, 120),
       {0, 0, 255}},
      {"a blur of radius 0", std::string("--position 0,0,450000,337500,0 --mask 1,0,") + square, QRect(70, 52, 20, 16),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(recordings / "cam");
    fs::create_directories(recordings / "cam");
    const SSavedFrame frame = ShowMaskedRecording(c.options);
    ASSERT_EQ(frame.Bits.size(), 120u * ((160 * 3 + 3) / 4 * 4));
    const size_t stride = (160 * 3 + 3) / 4 * 4;
    const auto pixel = [&](int x, int y) {
      const uint8_t* at = frame.Bits.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      return std::vector<int>{at[0], at[1], at[2]};
    };
    const std::vector<int> first = pixel(c.hidden.left(), c.hidden.top());
    if (!c.colour.empty()) {
      EXPECT_EQ(first, c.colour);
    }
    int differing = 0;
    for (int y = c.hidden.top(); y <= c.hidden.bottom(); ++y) {
      for (int x = c.hidden.left(); x <= c.hidden.right(); ++x) differing += pixel(x, y) != first;
    }
    EXPECT_EQ(differing, 0) << "nothing of what the mask covers shows";

    const std::string movie = (*fs::directory_iterator(recordings / "cam")).path();
    const mediatest::Bytes recorded = exporttest::DumpData(movie, output / "recorded.jpg");
    const std::string saved = output / (std::to_string(&c - cases) + ".jpg");
    {
      CModalDriver driver;
      SaveAs(driver, saved);
      Click(1021);
      EXPECT_TRUE(driver.Messages.empty());
    }
    EXPECT_NE(mediatest::ReadFile(saved), recorded) << "the masked picture, not the recorded one";
    dialog.reset();
    CObvCoreApiSystem::Finalize();
    coreStarted = false;
  }
}

// Index mode: the engine names the active entry's files and range; the button exports the
// range from cut copies.
class CRangeEngine : public CNullIndexModeEngine {
 public:
  int state = 8;
  bool active = true;
  SIndexRangeExport range;
  SSavedFrame frame;
  int GetState() override { return state; }
  bool GetCurrentFrame(SSavedFrame* out) override {
    if (!active) return false;
    *out = frame;
    return true;
  }
  bool GetExportRange(SIndexRangeExport* out) override {
    if (!active) return false;
    *out = range;
    out->EngineState = state;
    return true;
  }
};

TEST_F(MainExportTest, IndexModeExportsTheEnginesRange) {
  const std::vector<std::string> files = MakeRecording(
      "make_cam", recordings / "cam", "--start '2024-01-01 00:00:00' --codec jpeg --size 176x144 --rate 5 --duration 8 --frames-per-file 20");
  ASSERT_EQ(files.size(), 2u);
  auto owned = std::make_unique<CRangeEngine>();
  CRangeEngine* engine2 = owned.get();
  std::vector<SIndexRangeFile> entries;
  for (const std::string& file : files) {
    const exportuitest::SHeaderDump header = exportuitest::DumpHeader(file);
    entries.push_back({file, true, SObvCoreTime(static_cast<int32_t>(exportuitest::UnixSeconds(header.FirstFrame)), 0),
                       SObvCoreTime(static_cast<int32_t>(exportuitest::UnixSeconds(header.LastFrame)), 0)});
  }
  engine2->range.Picture.CurrentSize = engine2->range.Picture.OwnSize = QSize(176, 144);
  dialog = std::make_unique<CExportTestMainDialog>(nullptr, std::make_unique<CNullSelectFileEngine>(), std::move(owned));
  dialog->show();
  ASSERT_FALSE(dialog->IsSelectFileMode());
  // The buttons are enabled by the state; the command itself is what is checked here.
  for (int id : {1021, 1066}) Find(id)->setEnabled(true);

  // The second file as an engine may know it: from 3 s, though its first frame is at 4 s.
  SIndexRangeFile early = entries[1];
  early.Begin = SObvCoreTime(kStart + 3, 0);
  const struct {
    const char* name;
    std::vector<SIndexRangeFile> files;
    int32_t begin, end;  // seconds after the start
    const char* output;
    std::vector<std::string> messages;
    double duration;  // of the AVI; 0: none written
  } cases[] = {
      // From the frame at 2 s to the one at 6 s.
      {"across both files", entries, 2, 6, "range.avi", {}, 4.0},
      // The second file starts at 4 s: the range keeps its first frame.
      {"ending where the second file starts", entries, 1, 4, "first.avi", {}, 3.0},
      {"no picture in the range", {early}, 3, 3, "none.avi", {"The range holds no pictures to export."}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine2->range.MovieFiles = c.files;
    engine2->range.BeginTime = SObvCoreTime(kStart + c.begin, 0);
    engine2->range.EndTime = SObvCoreTime(kStart + c.end, 0);
    CModalDriver driver;
    MainExportTo(driver, output / c.output);
    Click(1066);
    EXPECT_EQ(driver.Messages, c.messages);
    if (c.duration == 0) {
      EXPECT_FALSE(fs::exists(output / c.output));
      continue;
    }
    EXPECT_EQ(Probe(output / c.output, "v:0", "codec_name,width,height"), "mjpeg,176,144\n");
    const std::string duration = Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(output / c.output));
    EXPECT_NEAR(std::stod(duration), c.duration, 0.3);
  }
  // No copies stay in the temporary folder.
  EXPECT_TRUE(fs::is_empty(temp.Path()));

  // The active entry's frame is saved as its pane shows it.
  engine2->frame.Codec = 1;
  engine2->frame.Compressed = exporttest::DumpData(files[0], output / "frames");
  engine2->frame.FileName = files[0];
  {
    CModalDriver driver;
    SaveAs(driver, output / "entry.jpg");
    Click(1021);
    EXPECT_TRUE(driver.Messages.empty());
  }
  EXPECT_EQ(mediatest::ReadFile(output / "entry.jpg"), engine2->frame.Compressed);

  // While playing, or without an active entry, the buttons do nothing.
  engine2->state = 3;
  Click(1066);
  Click(1021);
  engine2->state = 7;
  engine2->active = false;
  Click(1066);
  Click(1021);
  EXPECT_FALSE(fs::exists(output / "none.avi"));
}

// Index mode on the real engine: an index entry over two movie files and a sound file, chosen
// in the list as a user does; its pane's menu, frame saving and the export act on what the
// pane shows.
TEST_F(MainExportTest, IndexModeButtonsActOnThePaneOfTheRealEngine) {
  const fs::path data = recordings / "index";
  for (const char* folder : {"data/cam", "data/aud", "index"}) fs::create_directories(recordings / folder);
  const auto startsWith = [](const mediatest::Bytes& whole, const mediatest::Bytes& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
  };
  const std::vector<std::string> movies = MakeRecording(
      "make_cam", recordings / "data/cam", "--start '2024-01-01 00:00:00' --codec jpeg --size 176x144 --rate 5 --duration 4 --frames-per-file 10");
  const std::vector<std::string> sounds =
      MakeRecording("make_aud", recordings / "data/aud", "--start '2024-01-01 00:00:00' --codec g711 --duration 4");
  ASSERT_EQ(movies.size(), 2u);
  ASSERT_EQ(sounds.size(), 1u);
  const auto name = [](const std::string& path) { return Quote(fs::path(path).filename().string()); };
  Capture("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_qlx " +
          Quote(data / "gate.qlx") + " --recording Gate --camera Gate --start " + std::to_string(kStart) + " --end " +
          std::to_string(kStart + 4) + " --cam " + name(movies[0]) + " --cam " + name(movies[1]) + " --aud " +
          name(sounds[0]));
  ASSERT_TRUE(fs::exists(data / "gate.qlx"));
  const mediatest::Bytes recorded = exporttest::DumpData(movies[0], output / "recorded.mjpeg");
  ASSERT_GT(recorded.size(), 4u);

  CIndexModeEngine* engine2 = OpenIndexWithEngine(data);
  ASSERT_TRUE(engine2);
  ASSERT_TRUE(Find(1021)->isEnabled());
  CObvFilePlayerLayoutView* pane = dialog->LayoutWindow()->Panes().at(0);
  ASSERT_TRUE(pane->IsSelectedPane());

  // The pane's menu: the file at the clock is the first one, so both items are offered.
  std::unique_ptr<QMenu> menu = pane->CreateContextMenu();
  ASSERT_TRUE(menu);
  const QList<QAction*> items = menu->actions().at(0)->menu()->actions();
  EXPECT_TRUE(items.at(0)->isEnabled()) << "Rotate 180 degrees";
  EXPECT_TRUE(items.at(1)->isEnabled()) << "Properties";
  SCurrentFileProperties properties;
  ASSERT_TRUE(engine2->GetEntryFileProperties(0, &properties));
  EXPECT_EQ(properties.path.substr(properties.path.find_last_of("/\\") + 1), fs::path(movies[0]).filename().string());
  EXPECT_EQ(properties.codec, 1) << "JPEG";
  EXPECT_EQ(properties.begin.GetSeconds(), kStart);
  EXPECT_TRUE(properties.movie);

  // The frame saved is the first picture, as recorded.
  {
    CModalDriver driver;
    SaveAs(driver, output / "first.jpg");
    Click(1021);
    EXPECT_TRUE(driver.Messages.empty());
  }
  const mediatest::Bytes saved = mediatest::ReadFile(output / "first.jpg");
  ASSERT_GT(saved.size(), 4u);
  EXPECT_TRUE(startsWith(recorded, saved)) << "the recorded JPEG, byte for byte";
  EXPECT_EQ(Capture("identify -format '%wx%h' " + Quote(output / "first.jpg")), "176x144");

  // The export covers the engine's range, pictures and sound.
  {
    CModalDriver driver;
    std::string proposed;
    ExportWholeTo(driver, output / "gate.avi", &proposed);
    Click(1066);
    EXPECT_TRUE(driver.Messages.empty()) << driver.Messages.front();
    EXPECT_EQ(proposed, "Camera 010124 000000 M.avi") << "the first file's name up to its last space";
  }
  EXPECT_EQ(Probe(output / "gate.avi", "v:0", "codec_name,width,height"), "mjpeg,176,144\n");
  // The headers state the pictures the file holds, at the recording's rate.
  EXPECT_EQ(CountedPictures(output / "gate.avi"), "5/1,20,20\n");
  EXPECT_EQ(Probe(output / "gate.avi", "a:0", "codec_name,sample_rate,channels"), "pcm_s16le,48000,2\n");
  const std::string duration = Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(output / "gate.avi"));
  // The range ends at the last picture, 3.8 s in: every picture goes out, 20 of 0.2 s.
  EXPECT_NEAR(std::stod(duration), 4.0, 0.1);
  EXPECT_TRUE(fs::is_empty(temp.Path())) << "no range copy is left behind";

  // Turned from the pane's menu, the picture saved is turned too: encoded anew.
  items.at(0)->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    SSavedFrame frame;
    return engine2->GetState() == 7 && engine2->GetCurrentFrame(&frame) && frame.Turned;
  }, 20000));
  {
    CModalDriver driver;
    SaveAs(driver, output / "turned.jpg");
    Click(1021);
  }
  const mediatest::Bytes turned = mediatest::ReadFile(output / "turned.jpg");
  EXPECT_FALSE(turned.empty());
  EXPECT_FALSE(startsWith(recorded, turned));
  // The pane owns its menu: the menu goes first.
  menu.reset();
  dialog.reset();
}

// An index entry of a locked recording and one of a plain recording, in the layout of the
// recorded data (index files beside the data folder).
struct SLockedIndex {
  fs::path Index;
  std::string Password = "gate key";
};

SLockedIndex MakeLockedIndex(const fs::path& root) {
  SLockedIndex made;
  made.Index = root / "index";
  for (const char* folder : {"data/cam", "data/aud", "index"}) fs::create_directories(root / folder);
  const auto name = [](const std::string& path) { return Quote(fs::path(path).filename().string()); };
  const auto index = [&](const std::string& file, const std::string& recording, const std::vector<std::string>& movies) {
    Capture("TZ=UTC /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/make_qlx " +
            Quote(made.Index / file) + " --recording " + recording + " --camera " + recording + " --start " +
            std::to_string(kStart) + " --end " + std::to_string(kStart + 2) + " --cam " + name(movies.at(0)));
  };
  index("locked.qlx", "Locked", MakeRecording("make_cam", root / "data/cam",
                                              "--device Locked --start '2024-01-01 00:00:00' --codec jpeg --size 176x144 "
                                              "--rate 5 --duration 2 --password '" + made.Password + "'"));
  index("plain.qlx", "Plain", MakeRecording("make_cam", root / "data/cam",
                                            "--device Plain --start '2024-01-01 00:00:00' --codec jpeg --size 176x144 "
                                            "--rate 5 --duration 2"));
  return made;
}

// A locked recording chosen in the index list is asked for before anything else waits on the
// user: the prompt is the one window that takes input, also when the user takes a while. With
// the password typed, it plays and exports.
TEST_F(MainExportTest, ALockedIndexEntryIsAskedForFirstAndPlaysAndExportsWithItsPassword) {
  const SLockedIndex locked = MakeLockedIndex(recordings / "rec");
  // The user at the prompt, wherever it stands among the windows.
  QElapsedTimer shown;
  int asked = 0;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* prompt = dialog ? dialog->findChild<CPasswordDialog*>() : nullptr;
    if (prompt == nullptr || !prompt->isVisible()) return;
    if (!shown.isValid()) shown.start();
    // The user takes a moment to type: longer than a load waits before it shows progress.
    if (shown.elapsed() < 500) return;
    shown.invalidate();
    ++asked;
    EXPECT_EQ(dialog->findChild<QProgressDialog*>(), nullptr) << "nothing waits over the prompt";
    EXPECT_EQ(QApplication::activeModalWidget(), prompt);
    // Typed as the window system delivers it: a window another modal one blocks gets none.
    QWindow* window = prompt->windowHandle();
    for (char c : locked.Password) QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
    if (prompt->isVisible()) {
      ADD_FAILURE() << "the prompt takes no input";
      prompt->reject();
    }
  });
  user.start(5);
  CIndexModeEngine* engine2 = OpenIndexWithEngine(locked.Index, QStringList{"Locked"});
  user.stop();
  ASSERT_TRUE(engine2);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(dialog->messages.empty());

  // It plays: the pictures shown pass the first second of the recording.
  const auto label = [&] { return static_cast<CObvCommonStatic2*>(Find(1061))->GetText(); };
  QTest::mouseClick(Find(1012), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return label() >= " 2024/01/01 00:00:01.00 "; }, 20000)) << label();
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine2->GetState() == 7 && Find(1066)->isEnabled(); }, 20000));

  // And exports every picture, read with its password.
  CModalDriver exporting;
  std::string proposed;
  ExportWholeTo(exporting, output / "locked.avi", &proposed);
  Click(1066);
  EXPECT_TRUE(exporting.Messages.empty()) << exporting.Messages.front();
  EXPECT_EQ(CountedPictures(output / "locked.avi"), "5/1,10,10\n");
  dialog.reset();
}

// Cancelled, the prompt leaves the locked recording out of the selection, says so, and the
// others of the selection load once.
TEST_F(MainExportTest, CancellingThePasswordLeavesTheLockedEntryOut) {
  const SLockedIndex locked = MakeLockedIndex(recordings / "rec");
  CModalDriver driver;
  int asked = 0;
  driver.On<CPasswordDialog>([&](CPasswordDialog* prompt) {
    ++asked;
    QTest::keyClick(prompt->windowHandle(), Qt::Key_Escape);
    return true;
  });
  CIndexModeEngine* engine2 = OpenIndexWithEngine(locked.Index, QStringList{"Locked", "Plain"});
  ASSERT_TRUE(engine2);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dialog->messages,
            std::vector<std::string>{
                "locked.qlx: no password was given for the locked recording; it is left out of the selection."});
  EXPECT_EQ(engine2->GetEntryCount(), 1);
  EXPECT_EQ(dialog->LayoutWindow()->Panes().size(), 1u);
  auto* list = static_cast<QTreeWidget*>(Find(10002));
  for (int k = 0; k < list->topLevelItemCount(); ++k) {
    QTreeWidgetItem* item = list->topLevelItem(k);
    EXPECT_EQ(item->isSelected(), item->text(0).startsWith("Plain")) << item->text(0).toStdString();
  }
  EXPECT_EQ(dialog->IndexSelectionOrder().size(), 1u);
  dialog.reset();
}

}  // namespace
