#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QProgressDialog>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "player/app/NullEngines.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvCommonSliderCtrl.h"
#include "player/app/ObvCommonStatic2.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/PasswordDialog.h"
#include "player/app/SelectFileEngine.h"
#include "player/app/export/tests/ExportTestSupport.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/media/BitmapHeader.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/ObvFilePlayerLayoutView.h"
#include "player/app/ObvDewarpImageCtrl.h"
#include "AppTestSupport.h"
#include "PictureTestSupport.h"

namespace {

// How long a wait on the dialog's next state may last before the test calls it lost: a guard
// against a hang, never a measure. Under ThreadSanitizer on a busy machine a movie's prepare took
// longer than 10 s.
constexpr int kStateGuardMs = 60000;

namespace fs = std::filesystem;

// Calls `seen` for each event of `type` that reaches `watched`, before the widget handles it.
class CEventSpy final : public QObject {
 public:
  // Keeps a plain pointer to the watched object, which must outlive the spy because the destructor
  // still calls it. In the paint test the spy is a local and the dialog goes in TearDown, so that
  // order holds.
  CEventSpy(QObject* watched, QEvent::Type type, std::function<void()> seen)
      : m_Watched(watched), m_Type(type), m_Seen(std::move(seen)) {
    m_Watched->installEventFilter(this);
  }
  ~CEventSpy() override { m_Watched->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The watched widget is compared as well as the type, so an event passed in for another object
    // is not counted. Returning false lets the event go on to the widget, so the callback sees the
    // state from before the widget's own handling.
    if (watched == m_Watched && event->type() == m_Type) m_Seen();
    return false;
  }

 private:
  QObject* m_Watched;
  QEvent::Type m_Type;
  std::function<void()> m_Seen;
};

// A select-file engine whose state, mode and speed the test sets; commands are recorded.
class CFakeSelectFileEngine : public CNullSelectFileEngine {
 public:
  // The log holds commands only. The getters below answer from the plain fields without recording,
  // so a test can compare the whole list with the commands it expects, however often the dialog
  // asks for the state.
  std::vector<std::string> calls;
  int state = 0, mode = 0, speed = 0;
  bool hasMovie = false;

  void Record(const std::string& call) { calls.push_back(call); }
  // Logs name and password with a blank between them, so an empty password leaves a trailing
  // blank: "Prepare a.aud " is the expected text for an unlocked file. The call is logged even
  // when it then reports a cancelled password by returning false.
  bool Prepare(SFileInformationLite& file) override {
    Record("Prepare " + file.name + " " + file.password);
    return !cancelPassword;
  }
  bool cancelPassword = false;  // the user cancels the password dialog
  void Play() override { Record("Play"); }
  void PlayFast(int s) override { Record("PlayFast " + std::to_string(s)); }
  void PlaySlow() override { Record("PlaySlow"); }
  void PlayFrame() override { Record("PlayFrame"); }
  void Stop() override { Record("Stop"); }
  void Pause() override { Record("Pause"); }
  void Reverse() override { Record("Reverse"); }
  void ReverseFrame() override { Record("ReverseFrame"); }
  void ReverseImage(bool r) override { Record(r ? "ReverseImage 1" : "ReverseImage 0"); }
  void UnprepareMovie() override { Record("UnprepareMovie"); }
  void UnprepareAudio() override { Record("UnprepareAudio"); }
  void UnprepareIndexFile() override { Record("UnprepareIndexFile"); }
  // Logs no position. The slider test reads the target from GetPosition instead.
  void Goto() override { Record("Goto"); }
  int GetState() override { return state; }
  int GetMode() override { return mode; }
  int GetSpeed() override { return speed; }
  bool HasMovieFile() override { return hasMovie; }
  // Answers with initializeResult, 0 by default. A test that wants a failing start must set it
  // before the dialog runs.
  int Initialize() override { return initializeResult; }
  int initializeResult = 0;
};

// Stands in for the engine that plays several index files at once. Transport commands go to calls,
// while each PrepareLoad adds the file names of one load to loads, so the number of loads and the
// content of each can be checked apart from the commands.
class CFakeIndexEngine : public CNullIndexModeEngine {
 public:
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> loads;
  int state = 0, speed = 0;
  // CompleteLoad returns this: 1 lets the load count as done, 0 makes the dialog report files
  // locked with different passwords.
  int loadResult = 1;

  // Runs on the load's own thread, while its files load.
  std::function<void()> duringLoad;
  // Atomic because duringLoad writes them on the loading thread while the dialog asks for the
  // progress from another one.
  std::atomic<int> filesDone{0}, filesTotal{0};
  // What PrepareLoad leaves out.
  std::vector<SLeftOutEntry> leftOut;

  // Keeps the names in the order in which the dialog passed the records, so a test can check the
  // order of a selection as well as its size.
  std::vector<SLeftOutEntry> PrepareLoad(const std::vector<SFileInformationLite>& records) override {
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record.name);
    loads.push_back(names);
    return leftOut;
  }
  // Runs duringLoad on whichever thread calls it and returns only when that is done. A callback
  // that blocks therefore stands for a long load.
  int CompleteLoad() override {
    if (duringLoad) duringLoad();
    return loadResult;
  }
  void GetLoadProgress(int* done, int* total) override {
    *done = filesDone.load();
    *total = filesTotal.load();
  }
  void PlayIfLoaded(int s) override { calls.push_back("Play " + std::to_string(s)); }
  void PauseIfLoaded() override { calls.push_back("Pause"); }
  void StopIfLoaded() override { calls.push_back("Stop"); }
  void PlayFrameIfLoaded(int f) override { calls.push_back("Frame " + std::to_string(f)); }
  void GotoIfLoaded(const SObvCoreTime& t) override { calls.push_back("Goto " + std::to_string(t.ToMilliseconds())); }
  int GetState() override { return state; }
  int GetSpeed() override { return speed; }

  // Entries as the panes know them: only their addresses matter.
  std::vector<size_t> attached;
  // Its size is also the number of entries the engine claims to hold. It starts empty, so a test
  // that needs loaded entries must fill it first; the accessors use at(), which throws for an
  // entry beyond it.
  std::vector<bool> reversed;
  // Two bytes, so only Entry(0) and Entry(1) have an address here, even if reversed were made
  // longer.
  char entries[2] = {};
  bool hasFileAtClock = true;
  void Unload() override { calls.push_back("Unload"); }
  void AttachViews(const std::vector<ILayoutPaneSink*>& panes) override { attached.push_back(panes.size()); }
  int GetEntryCount() override { return static_cast<int>(reversed.size()); }
  bool IsEntryReverseImage(int entry) override { return reversed.at(static_cast<size_t>(entry)); }
  void SetEntryReverseImage(int entry, bool reverse) override { reversed.at(static_cast<size_t>(entry)) = reverse; }
  std::vector<std::string> paths;
  // Checks the upper bound only, so entry numbers must not be negative.
  bool IsEntryLoaded(int entry) override { return entry < GetEntryCount(); }
  // An entry without a path in the list yields an empty path, so tests that don't care about paths
  // can leave the list empty.
  CStdStr GetEntryPath(int entry) override { return static_cast<size_t>(entry) < paths.size() ? paths[static_cast<size_t>(entry)] : ""; }
  // Turns the address of a byte into an entry pointer that serves as an identity only. There is no
  // CQlvIndexFile2 behind it, so it must never be dereferenced; GetEntryIndex only compares it.
  CQlvIndexFile2* Entry(int i) { return reinterpret_cast<CQlvIndexFile2*>(&entries[i]); }
  // Finds the entry by address and answers -1 for a pointer it doesn't know, which is how a test
  // imitates an entry that has been unloaded in the meantime.
  int GetEntryIndex(const CQlvIndexFile2* entry) override {
    for (int i = 0; i < GetEntryCount(); ++i) {
      if (entry == Entry(i)) return i;
    }
    return -1;
  }
  // Fills in the path whatever the answer is; hasFileAtClock alone decides whether the entry
  // counts as having a file at the clock's time.
  bool GetEntryFileProperties(int entry, SCurrentFileProperties* properties) override {
    properties->path = "entry" + std::to_string(entry) + ".cam";
    return hasFileAtClock;
  }
};

class CTestMainDialog : public CObvFilePlayerMain {
 public:
  // Takes ownership of both raw pointers. The caller must have released them before, and may use
  // them only as long as the dialog lives.
  CTestMainDialog(CFakeSelectFileEngine* core, CFakeIndexEngine* core2)
      : CObvFilePlayerMain(nullptr, std::unique_ptr<ISelectFileEngine>(core), std::unique_ptr<IIndexModeEngine>(core2)) {}
  // Texts the dialog would have shown in a message box. Overriding ShowMessage keeps a modal box
  // from stopping the test.
  std::vector<std::string> messages;
  std::string browseAnswer;

 protected:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Answers the folder question without a dialog on screen. An empty browseAnswer stands for the
  // user cancelling and leaves the folder argument untouched.
  bool BrowseFolder(std::string* folder) override {
    if (browseAnswer.empty()) return false;
    *folder = browseAnswer;
    return true;
  }
};

// A scratch folder with movie, audio and index folders; the dialog scans them at start.
class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // The expected labels are written in UTC, for instance second 1706704496 as 12:34:56, so the
    // machine's own time zone must not enter the conversion.
    setenv("TZ", "UTC", 1);
    // Process id and test name together keep tests that run at the same time in separate folders.
    root = fs::temp_directory_path() / ("reelvant_main_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An interrupted run could have left a folder of the same name, and its files would show up in
    // the lists.
    fs::remove_all(root);
    for (const char* folder : {"data/cam", "data/aud", "index", "preset"}) fs::create_directories(root / folder);
    // The engines exist before the dialog does, so a test can set a failing start or a callback
    // before anything calls them.
    ownedCore = std::make_unique<CFakeSelectFileEngine>();
    ownedCore2 = std::make_unique<CFakeIndexEngine>();
    // The plain pointers stay usable after Open has moved ownership into the dialog, and end with
    // it in TearDown.
    core = ownedCore.get();
    core2 = ownedCore2.get();
  }
  void TearDown() override {
    // The dialog goes first, and its engines with it, so nothing works on the folder any more when
    // it is removed.
    dialog.reset();
    // The scans made the scratch folder the current one.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
  }

  // Replaces what the file held before. The stream is a temporary that closes at the end of the
  // statement, so the text is on disk before the dialog reads it.
  void Touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path) << text; }
  void WriteIndex(const std::string& name, const std::string& recording, const std::string& camera) {
    // The fields are lines of key, colon and value ending in CR LF. Only the recording and camera
    // text vary between files; the list shows them as recording(camera), such as "Rec0(Cam)".
    Touch(root / "index" / name, "recnm:" + recording + "\r\ncamnm:" + camera + "\r\nstltm:100\r\nsmstm:0\r\netltm:200\r\nemstm:0\r\ncamfn:a.cam\r\naudfn:\r\n");
  }

  // Builds the dialog on the folders (initialised, not shown).
  void Open(std::vector<std::string> cams = {}, std::vector<std::string> auds = {}) {
    // The files must exist before Rescan below, since the lists are filled by scanning.
    for (const auto& name : cams) Touch(root / "data/cam" / name);
    for (const auto& name : auds) Touch(root / "data/aud" / name);
    // The release empties the owning pointers, so Open can be called once per test. The tests go
    // on through core and core2.
    dialog = std::make_unique<CTestMainDialog>(ownedCore.release(), ownedCore2.release());
    dialog->show();
    Edit(1031)->setText(QString::fromStdString((root / "data/cam").string()));
    Edit(1035)->setText(QString::fromStdString((root / "data/aud").string()));
    Edit(10004)->setText(QString::fromStdString((root / "index").string()));
    // The scans of start-up, now on the test's folders.
    Rescan();
  }
  // Presses each of the three browse buttons with the path already in its edit as the answer, so
  // each list is read anew from its present folder.
  void Rescan() {
    dialog->browseAnswer = Edit(1031)->text().toStdString();
    Button(1030)->click();
    dialog->browseAnswer = Edit(1035)->text().toStdString();
    Button(1034)->click();
    dialog->browseAnswer = Edit(10004)->text().toStdString();
    Button(10003)->click();
    // With the answer cleared, a later press of a browse button counts as cancelled until a test
    // sets one again.
    dialog->browseAnswer.clear();
    Pump();
  }
  // A click toggles the check, so it is clicked only when its state differs from the one wanted;
  // calling this twice with the same value changes nothing. The check must be enabled, as in the
  // stopped state, for the click to count.
  void SelectFileMode(bool on) {
    auto* check = Check(10001);
    if ((check->GetCheckState() == 1) != on) QTest::mouseClick(check, Qt::LeftButton);
    Pump();
  }
  // Delivers posted events such as queued calls, in several rounds so that work posted by earlier
  // work gets its turn too. It does not fire timers by itself, so a test that depends on those
  // needs an event loop.
  void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::sendPostedEvents();
  }
  // Reports a state to the dialog as an engine would, which sets the controls. The fakes' own
  // state fields stay as they are, so a test that also presses buttons has to set those itself.
  void State(int state) {
    dialog->ChangePlayState(0, state);
    Pump();
  }

  QWidget* Find(int id) { return ui::FindControl(dialog.get(), id); }
  // These casts are unchecked: the id must name a control of that very kind. The ids are the
  // dialog's control numbers.
  QLineEdit* Edit(int id) { return static_cast<QLineEdit*>(Find(id)); }
  CObvCommonButton* Button(int id) { return static_cast<CObvCommonButton*>(Find(id)); }
  CObvCommonCheck* Check(int id) { return static_cast<CObvCommonCheck*>(Find(id)); }
  QTreeWidget* List(int id) { return static_cast<QTreeWidget*>(Find(id)); }
  std::string LabelText(int id) { return static_cast<CObvCommonStatic2*>(Find(id))->GetText(); }
  // Asks for the control's own hidden flag rather than whether it can be seen, so the answer does
  // not depend on the window being on screen.
  bool Visible(int id) { return !Find(id)->isHidden(); }

  fs::path root;
  // Owners only until the dialog takes over. If a test never opens a dialog, they free the
  // engines.
  std::unique_ptr<CFakeSelectFileEngine> ownedCore;
  std::unique_ptr<CFakeIndexEngine> ownedCore2;
  CFakeSelectFileEngine* core = nullptr;
  CFakeIndexEngine* core2 = nullptr;
  std::unique_ptr<CTestMainDialog> dialog;
};

TEST_F(MainDialogTest, StartsInIndexModeWithEverythingIdle) {
  Open();
  EXPECT_EQ(Check(10001)->GetCheckState(), 0);
  EXPECT_FALSE(dialog->IsSelectFileMode());
  // With nothing selected, neither the transport buttons nor the slider and checks may react.
  for (int id : {1012, 1013, 1014, 1015, 1020, 1021, 1066, 1067, 1069, 1071}) EXPECT_FALSE(Button(id)->isEnabled()) << id;
  EXPECT_FALSE(Find(1011)->isEnabled());
  EXPECT_FALSE(Check(1016)->isEnabled());
  EXPECT_FALSE(Check(1022)->isEnabled());
  for (int id : {1059, 1060, 1061, 1062, 1063, 1056, 1057, 1064, 1065, 1074, 1073}) EXPECT_FALSE(Visible(id)) << id;
  EXPECT_TRUE(Visible(10002));
  EXPECT_FALSE(Visible(1032));
  EXPECT_EQ(dialog->windowTitle(), "Reelvant");
  for (int id : {1031, 1035, 10004}) EXPECT_TRUE(ShowsUnderscores(Edit(id))) << "folder names show their underscores " << id;
  // Leaves a picture of the start window in the temporary folder for a look by eye. It lies
  // outside the scratch folder, so TearDown does not remove it, and nothing is compared with it.
  dialog->grab().save(QString::fromStdString((fs::temp_directory_path() / "reelvant_main_start.png").string()));
}

// Escape and Return are the keys a plain dialog would close on. Alt+F4 is the one that must end
// it, and with IDOK rather than a cancel code.
TEST_F(MainDialogTest, EnterAndEscNeverEndTheDialogButAltF4Does) {
  Open();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  QTest::keyClick(dialog.get(), Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(dialog.get(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), ui::IDOK);
}

TEST_F(MainDialogTest, ResizingMovesAndStretchesTheLaidOutControls) {
  Open();
  const auto geometryOf = [&](int id) { return Find(id)->geometry(); };
  std::map<int, QRect> before;
  // Measured at the starting size of 900 by 589; the checks below compare with these values.
  for (int id : {1017, 1018, 1019, 1011, 1012, 1021, 1066, 1034, 1035, 1033, 1029, 1058}) before[id] = geometryOf(id);

  // 100 pixels wider at the same height: the picture area takes up all of them, 1018 moves along
  // with the right edge, and the controls at the left keep their place.
  dialog->resize(1000, 589);
  QCoreApplication::processEvents();
  EXPECT_EQ(geometryOf(1017).width(), before[1017].width() + 100);
  EXPECT_EQ(geometryOf(1058).width(), before[1058].width() + 100);
  EXPECT_EQ(geometryOf(1018).left(), before[1018].left() + 100);
  for (int id : {1011, 1012, 1021, 1066}) EXPECT_EQ(geometryOf(id).left(), before[id].left()) << id;

  // Back to the first width and 690 - 589 = 101 pixels higher. The bottom row moves by all 101,
  // while the two stretching controls get 50 each, half of 101 rounded down. So 1033 starts 50
  // lower and ends 100 lower.
  dialog->resize(900, 690);
  QCoreApplication::processEvents();
  for (int id : {1011, 1012, 1021, 1066}) EXPECT_EQ(geometryOf(id).top(), before[id].top() + 101) << id;
  for (int id : {1034, 1035}) EXPECT_EQ(geometryOf(id).top(), before[id].top() + 50) << id;
  EXPECT_EQ(geometryOf(1033).top(), before[1033].top() + 50);
  EXPECT_EQ(geometryOf(1033).bottom(), before[1033].bottom() + 100);
  EXPECT_EQ(geometryOf(1029).bottom(), before[1029].bottom() + 50);

  // Asking for less than the minimum gives the minimum. That 1012 is back exactly where it began
  // shows that positions do not drift over several resizes.
  dialog->resize(700, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->size(), QSize(900, 589)) << "never smaller than 900 x 589";
  EXPECT_EQ(geometryOf(1012), before[1012]);
}

TEST_F(MainDialogTest, InitialLayoutFollowsTheFixedMeasures) {
  Open();
  const QRect picture = Find(1017)->geometry();
  // A QRect made of two points includes both corners, so this is 499 pixels wide and 425 high. The
  // rectangle of 1058 leaves 7 pixels free at its left and right, 23 above and 13 below.
  EXPECT_EQ(picture, QRect(QPoint(386, 51), QPoint(884, 475)));
  EXPECT_EQ(Find(1058)->geometry(), QRect(393, 74, 485, 389));
  // The row starts at 476 + 7 + 26 + 6 = 515. Its buttons are 80 wide with a gap of 5, which puts
  // the next one at 386 + 85 = 471.
  EXPECT_EQ(Find(1069)->geometry(), QRect(386, 476 + 7 + 26 + 6, 80, 26));
  EXPECT_EQ(Find(1014)->geometry().left(), 386 + 85);
  EXPECT_EQ(Find(1021)->geometry().right(), picture.right());
  EXPECT_EQ(Find(1000)->geometry(), QRect(880, 3, 17, 17));
  EXPECT_EQ(Find(1003)->geometry(), QRect(823, 3, 17, 17));
}

TEST_F(MainDialogTest, EachPlayStateAppliesItsControlSet) {
  Open();
  SelectFileMode(true);
  core->mode = 1;
  // One row per state: the button that must be down, then which groups of controls are enabled or
  // shown. Only the stopped state, 7, frees the lists and the mode check, which is why other tests
  // go to 7 before they switch modes.
  const struct {
    int state, toggled;
    bool frameButtons, lists, save, slider, speedLabel;
  } sets[] = {
      {5, 1069, false, false, false, false, false},  {9, 1012, false, false, false, false, false},
      {11, 1015, false, false, false, false, true},  {12, 1067, false, false, false, false, false},
      {8, 1013, true, false, true, true, false},     {7, 1014, true, true, true, true, false},
  };
  for (const auto& s : sets) {
    State(s.state);
    // Checks the whole row of buttons, so a button left down from the state before is noticed as
    // well.
    for (int id : {1069, 1071, 1014, 1013, 1012, 1020, 1015, 1067}) EXPECT_EQ(Button(id)->IsToggled(), id == s.toggled) << s.state << " " << id;
    EXPECT_EQ(Button(1020)->isEnabled(), s.frameButtons) << s.state;
    EXPECT_EQ(Button(1071)->isEnabled(), s.frameButtons) << s.state;
    EXPECT_TRUE(Button(1012)->isEnabled()) << s.state;
    EXPECT_EQ(Find(1032)->isEnabled(), s.lists) << s.state;
    EXPECT_EQ(Find(10001)->isEnabled(), s.lists) << s.state;
    EXPECT_EQ(Button(1021)->isEnabled(), s.save) << s.state;
    EXPECT_EQ(Find(1011)->isEnabled(), s.slider) << s.state;
    EXPECT_EQ(Find(1001)->isEnabled(), s.slider) << s.state;
    EXPECT_EQ(Visible(1063), s.speedLabel) << s.state;
  }
  // The stopped set enables Synchronize only for a movie with its audio.
  const struct {
    // Same state, different modes: the engine's mode, and not the state alone, decides whether the
    // check is enabled.
    int mode;
    bool enabled;
  } syncs[] = {{1, false}, {3, true}, {4, true}, {5, false}};
  for (const auto& s : syncs) {
    core->mode = s.mode;
    State(7);
    EXPECT_EQ(Check(1016)->isEnabled(), s.enabled) << s.mode;
  }
  // State 8 with mode 1 enabled 1021 in the table above; with mode 2 the same state must not.
  core->mode = 2;
  State(8);
  EXPECT_FALSE(Button(1021)->isEnabled()) << "no frame to save from audio alone";
  // Steps in progress leave the controls as they are.
  State(10);
  EXPECT_TRUE(Button(1013)->IsToggled());
}

TEST_F(MainDialogTest, TransportCommandsFollowTheEnginesStateAndSpeed) {
  Open();
  SelectFileMode(true);
  // Enables the buttons used below, because click() does nothing on a disabled button. The rows
  // then change only the engine's fields without reporting them, so the dialog has to ask the
  // engine at each click.
  State(7);
  // A button whose kind of play is already running pauses it. From pause, 1013 resumes in the kind
  // of play that the speed tells: 200 is slow, -1 reverse, 4 fast, 0 normal. 1015 steps through 2,
  // 4 and 8 and then starts at 2 again.
  const struct {
    int button, state, speed;
    const char* call;
  } commands[] = {
      {1012, 9, 1, "Pause"},          {1012, 8, 0, "Play"},         {1013, 9, 1, "Pause"},
      {1013, 8, 200, "PlaySlow"},     {1013, 8, 4, "PlayFast 4"},   {1013, 8, -1, "Reverse"},
      {1013, 8, 0, "Play"},           {1014, 9, 1, "Stop"},         {1015, 7, 0, "PlayFast 2"},
      {1015, 11, 2, "PlayFast 4"},    {1015, 11, 4, "PlayFast 8"},  {1015, 11, 8, "PlayFast 2"},
      {1020, 8, 0, "PlayFrame"},      {1067, 12, 200, "Pause"},     {1067, 9, 1, "PlaySlow"},
      {1069, 5, -1, "Pause"},         {1069, 9, 1, "Reverse"},      {1071, 6, -1, "Pause"},
      {1071, 8, 0, "ReverseFrame"},
  };
  for (const auto& c : commands) {
    core->state = c.state;
    core->speed = c.speed;
    core->calls.clear();
    Button(c.button)->click();
    // Exactly one command per click. The assert also keeps the next line from reading an empty
    // list when a click had no effect.
    ASSERT_EQ(core->calls.size(), 1u) << c.button;
    EXPECT_EQ(core->calls[0], c.call) << c.button << " in state " << c.state;
  }

  SelectFileMode(false);
  State(7);
  // In index mode one play command carries the speed as its argument, so slow is "Play 200" and
  // reverse "Play -1". 1012 pauses only at speed 1; at speed 2 it goes back to normal speed with
  // "Play 1".
  const struct {
    int button, state, speed;
    const char* call;
  } indexCommands[] = {
      {1012, 9, 1, "Pause"},   {1012, 9, 2, "Play 1"},   {1013, 8, 0, "Play 1"},  {1013, 8, 200, "Play 200"},
      {1013, 9, 1, "Pause"},   {1067, 9, 200, "Pause"},  {1067, 9, 1, "Play 200"}, {1069, 9, -1, "Pause"},
      {1069, 7, 0, "Play -1"}, {1071, 8, 0, "Frame -1"}, {1020, 8, 0, "Frame 1"},  {1015, 9, 8, "Play 2"},
      {1014, 9, 1, "Stop"},
  };
  for (const auto& c : indexCommands) {
    core2->state = c.state;
    core2->speed = c.speed;
    core2->calls.clear();
    Button(c.button)->click();
    ASSERT_EQ(core2->calls.size(), 1u) << c.button;
    EXPECT_EQ(core2->calls[0], c.call) << c.button << " in state " << c.state;
  }
}

TEST_F(MainDialogTest, TimeLabelsShowHundredthsAndRangesWholeSeconds) {
  // The second argument is in microseconds. 789000 shows as .78, since the hundredths are cut off
  // and not rounded to .79.
  const SObvCoreTime time(1706704496, 789000);  // 2024-01-31 12:34:56.789 UTC
  EXPECT_EQ(CObvFilePlayerMain::FormatTimeCode(time), " 2024/01/31 12:34:56.78 ");
  EXPECT_EQ(CObvFilePlayerMain::FormatRangeTime(time), " 2024/01/31 12:34:56 ");

  Open();
  SelectFileMode(true);
  core->speed = 4;
  // A range of 60 s gives a slider maximum of 60000 and a page of 6000, counted in milliseconds.
  // The time code lies 30 s after the begin, so the slider stands at 30000.
  dialog->ChangeTimeRange(time, SObvCoreTime(1706704556, 789000));
  dialog->ChangeMovieTimeCode(SObvCoreTime(1706704526, 789000));
  Pump();
  EXPECT_EQ(LabelText(1061), " 2024/01/31 12:35:26.78 ");
  EXPECT_EQ(LabelText(1063), " X4 ");
  EXPECT_EQ(LabelText(1064), " 2024/01/31 12:34:56 ");
  auto* slider = static_cast<CObvCommonSliderCtrl*>(Find(1011));
  EXPECT_EQ(slider->maximum(), 60000);
  EXPECT_EQ(slider->pageStep(), 6000);
  EXPECT_EQ(slider->value(), 30000);
}

TEST_F(MainDialogTest, SliderRangesAndPagesForBothModes) {
  const SObvCoreTime begin(1000, 0);
  // For a movie the page is a tenth of the range but at least 1, so 5 ms gives 1. For index files
  // the range stops at 1024 and the page is at least 10: an hour gives 1024 and 102, whereas 50 ms
  // gives 50 and 10.
  const struct {
    int64_t lengthMs;
    bool index;
    int range, page;
  } cases[] = {
      {5, false, 5, 1}, {10, false, 10, 1}, {60000, false, 60000, 6000}, {3600000, true, 1024, 102}, {50, true, 50, 10}, {0, true, 0, 10},
  };
  for (const auto& c : cases) {
    SObvCoreTime end = begin;
    end.AddMilliseconds(c.lengthMs);
    // For a movie the range is simply its length in milliseconds, so only the page size is
    // computed by the dialog in those rows.
    const int range = c.index ? CObvFilePlayerMain::IndexSliderRange(begin, end) : static_cast<int>(c.lengthMs);
    EXPECT_EQ(range, c.range) << c.lengthMs;
    EXPECT_EQ(CObvFilePlayerMain::SliderPageSize(range, c.index), c.page) << c.lengthMs;
  }
  // Index positions map to times and back; a zero-length range stays at its begin.
  SObvCoreTime hourEnd = begin;
  hourEnd.AddMilliseconds(3600000);
  // 512 of 1024 is half of the hour, 1800000 ms after the begin, and the way back gives 512 again.
  EXPECT_EQ(CObvFilePlayerMain::IndexSliderTime(begin, hourEnd, 512, 1024).ToMilliseconds(), begin.ToMilliseconds() + 1800000);
  EXPECT_EQ(CObvFilePlayerMain::IndexSliderPosition(begin, hourEnd, CObvFilePlayerMain::IndexSliderTime(begin, hourEnd, 512, 1024), 1024), 512);
  // A range of 0 must not lead to a division by zero, in either direction.
  EXPECT_EQ(CObvFilePlayerMain::IndexSliderTime(begin, begin, 7, 0).ToMilliseconds(), begin.ToMilliseconds());
  EXPECT_EQ(CObvFilePlayerMain::IndexSliderPosition(begin, begin, hourEnd, 0), 0);
}

TEST_F(MainDialogTest, SliderSeeksOnReleaseAndPagesButNotWhileDragging) {
  Open();
  SelectFileMode(true);
  core->mode = 1;
  dialog->ChangeTimeRange(SObvCoreTime(1000, 0), SObvCoreTime(1060, 0));
  Pump();
  // The paused state enables the slider; a disabled one would ignore the mouse.
  State(8);
  auto* slider = static_cast<CObvCommonSliderCtrl*>(Find(1011));
  core->calls.clear();
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, 10));
  // Moving with the button held changes the slider's value without a command to the engine. The
  // release then sends a single Goto, for the value the slider has by then.
  QTest::mouseMove(slider, QPoint(slider->width() / 2 + 20, 10));
  EXPECT_TRUE(core->calls.empty()) << "dragging does not seek";
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2 + 20, 10));
  ASSERT_EQ(core->calls, std::vector<std::string>{"Goto"});
  EXPECT_EQ(core->GetPosition(), slider->value());
  core->calls.clear();
  // A page step has no release to wait for, so it must seek at once.
  slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(core->calls, std::vector<std::string>{"Goto"});

  // Seeking in index mode pauses the entries.
  State(7);
  SelectFileMode(false);
  State(8);
  dialog->ChangeTimeRange(SObvCoreTime(1000, 0), SObvCoreTime(4600, 0));
  Pump();
  slider->setValue(512);
  // Cleared after the slider was placed, so only the commands of the page step are compared.
  core2->calls.clear();
  slider->triggerAction(QAbstractSlider::SliderPageStepSub);
  ASSERT_EQ(core2->calls.size(), 2u);
  // A page is 102 positions, so the slider goes from 512 to 410. 3600000 * 410 / 1024 is 1441406
  // in whole milliseconds, and with the begin of 1000 s the command is "Goto 2441406".
  EXPECT_EQ(core2->calls[0], "Goto " + std::to_string(1000000 + int64_t{3600000} * (512 - 102) / 1024));
  EXPECT_EQ(core2->calls[1], "Pause");
}

// Calls the dialog from a second thread as an engine does, and checks that the results appear once
// the window gets to handle them.
TEST_F(MainDialogTest, EngineThreadHandsOverWithoutWaitingForTheWindow) {
  Open({"Gate 2 000000 000000 1 000000.cam"});
  SelectFileMode(true);
  // Selecting the movie gives the picture its (pass-through) dewarper.
  dialog->ClickFileItem(1032, 0);
  Pump();
  // The user-interface thread handles nothing while the engine's thread calls: a blocking
  // hand-over would hang here.
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 4;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  // Blue, green, red: one colour for the whole frame.
  std::vector<uint8_t> frame(4 * 2 * 3, 0);
  for (size_t i = 0; i < frame.size(); i += 3) frame[i + 2] = 200;
  // The thread uses the header, the frame and the dialog by reference, so it has to be joined
  // before any of them goes.
  std::thread engine([&] {
    dialog->ChangeTimeRange(SObvCoreTime(1000, 0), SObvCoreTime(1010, 0));
    dialog->UpdateImage(header, frame.data());
    dialog->ChangeMovieTimeCode(SObvCoreTime(1005, 0));
    dialog->ChangeAudioTimeCode(SObvCoreTime(1005, 0));
    dialog->ChangePlayMode(1);
    dialog->ChangePlayState(7, 9);
  });
  engine.join();
  Pump();
  // 1005 s in a range from 1000 s to 1010 s is 5000 ms after the begin.
  EXPECT_EQ(static_cast<QSlider*>(Find(1011))->value(), 5000);
  CObvDewarpImageCtrl* picture = dialog->PictureControl();
  EXPECT_EQ(picture->GetDrawMode(), CObvCommonImageCtrl::kDrawPicture);
  EXPECT_EQ(picture->Surface().Image().pixelColor(picture->width() / 2, picture->height() / 2), QColor(200, 0, 0))
      << "the frame fills the middle of the control";
  // The last call reported state 9, for which 1012 is the button that is down.
  EXPECT_TRUE(Button(1012)->IsToggled());
  EXPECT_TRUE(Visible(1058));
}

// A picture handed over is painted before the window's other queued work (the labels and the
// slider its time code moves), and pictures that come while the window is busy are painted
// once, the newest.
TEST_F(MainDialogTest, TheNewestPictureIsPaintedAheadOfTheWindowsOtherWork) {
  Open({"Gate 2 000000 000000 1 000000.cam"});
  SelectFileMode(true);
  dialog->ClickFileItem(1032, 0);
  dialog->ChangePlayMode(1);
  Pump();
  CObvDewarpImageCtrl* picture = dialog->PictureControl();
  ASSERT_TRUE(picture->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << "a window not exposed paints nothing";
  Pump();
  // What each paint of the control found in its surface, by the red of its middle.
  std::vector<int> painted;
  // Installed after the window has settled, so paints caused by opening and showing it are not
  // counted. The filter runs before the control paints and reads the surface that this paint will
  // show.
  CEventSpy spy(picture, QEvent::Paint, [&] {
    painted.push_back(picture->Surface().Image().pixelColor(picture->width() / 2, picture->height() / 2).red());
  });
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 4;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  const auto frame = [](uint8_t red) {
    std::vector<uint8_t> bits(4 * 2 * 3, 0);
    for (size_t i = 0; i < bits.size(); i += 3) bits[i + 2] = red;
    return bits;
  };
  std::vector<uint8_t> first = frame(100);
  std::vector<uint8_t> second = frame(200);
  // Both frames arrive while the window handles nothing. The one with red 100 is replaced by the
  // one with red 200 before any paint can happen.
  std::thread engine([&] {
    dialog->UpdateImage(header, first.data());
    dialog->ChangeMovieTimeCode(SObvCoreTime(1005, 0));
    dialog->UpdateImage(header, second.data());
    dialog->ChangeMovieTimeCode(SObvCoreTime(1005, 100000));
  });
  engine.join();
  // Work the window queues after the pictures came.
  std::vector<int> paintedBefore;
  // This copy is taken in its turn among the window's queued work. If the picture were painted
  // only through a later request, the copy would still be empty at this point.
  QMetaObject::invokeMethod(dialog.get(), [&] { paintedBefore = painted; }, Qt::QueuedConnection);
  Pump();
  EXPECT_EQ(std::vector<int>{200}, paintedBefore) << "painted before the work queued after it: the newest only";
  // Still one entry after everything has been handled: the first frame caused no paint of its own,
  // and the time codes caused none of the picture either.
  EXPECT_EQ(std::vector<int>{200}, painted);
}

TEST_F(MainDialogTest, PlayModesChooseThePictureAndTheTimeLabels) {
  Open();
  SelectFileMode(true);
  // The fake's mode is set along with each report, so the dialog gets the same answer whether it
  // goes by the reported mode or asks the engine.
  core->mode = 2;
  dialog->ChangePlayMode(2);
  Pump();
  EXPECT_EQ(dialog->PictureControl()->GetDrawMode(), CObvCommonImageCtrl::kDrawBitmap) << "the placeholder bitmap";
  EXPECT_TRUE(Visible(1058));
  EXPECT_FALSE(Check(1022)->isEnabled());
  EXPECT_EQ(Check(1022)->GetCheckState(), 0);
  // With audio alone, the movie's two labels give way to the audio's. The audio label moves up to
  // the movie label's place so that no empty row is left.
  EXPECT_TRUE(Visible(1060));
  EXPECT_TRUE(Visible(1062));
  EXPECT_FALSE(Visible(1059));
  EXPECT_FALSE(Visible(1061));
  EXPECT_EQ(Find(1060)->geometry().topLeft(), Find(1059)->geometry().topLeft()) << "audio in the first row";

  // Mode 4 checks Synchronize by itself, with no click, and a second time label would only repeat
  // the first.
  core->mode = 4;
  dialog->ChangePlayMode(4);
  Pump();
  EXPECT_EQ(Check(1016)->GetCheckState(), 1);
  EXPECT_TRUE(Check(1016)->isEnabled());
  EXPECT_FALSE(Visible(1062)) << "synchronised: one time code";

  // Mode 0 means nothing is prepared: picture and range labels go, 1014 is down and 1012 cannot be
  // pressed.
  core->mode = 0;
  dialog->ChangePlayMode(0);
  Pump();
  EXPECT_FALSE(Visible(1058));
  EXPECT_FALSE(Visible(1064));
  EXPECT_TRUE(Button(1014)->IsToggled());
  EXPECT_FALSE(Button(1012)->isEnabled());
}

TEST_F(MainDialogTest, MovieAndAudioListsToggleAndPrepare) {
  Open({"b.cam", "a.cam", "notes.txt"}, {"a.aud"});
  SelectFileMode(true);
  // Two items from three files: notes.txt has the wrong extension for this list.
  ASSERT_EQ(List(1032)->topLevelItemCount(), 2);
  EXPECT_EQ(List(1032)->topLevelItem(0)->text(0), "a.cam") << "sorted by text";
  EXPECT_EQ(Edit(1031)->text().toStdString(), (root / "data/cam").string() + "/") << "a trailing separator is added";

  core->calls.clear();
  // The second argument is the row in the sorted list, so in the movie list row 0 is a.cam and row
  // 1 is b.cam.
  dialog->ClickFileItem(1036, 0);
  Pump();
  EXPECT_EQ(core->calls, (std::vector<std::string>{"Prepare a.aud "}));
  core->calls.clear();
  dialog->ClickFileItem(1032, 0);
  Pump();
  EXPECT_EQ(core->calls, (std::vector<std::string>{"Prepare a.cam "}));
  // Selecting the other movie lets the first go; a click on the selected one lets it go
  // and prepares the audio alone again.
  core->calls.clear();
  dialog->ClickFileItem(1032, 1);
  Pump();
  // One click goes through two steps. Letting a.cam go leaves the audio selected, so it is
  // prepared alone first; b.cam is prepared after that.
  EXPECT_EQ(core->calls, (std::vector<std::string>{"UnprepareMovie", "Prepare a.aud ", "Prepare b.cam "}));
  // While the engine is in state 2, a click on the selected movie must neither deselect it nor
  // send a command.
  core->state = 2;
  core->calls.clear();
  dialog->ClickFileItem(1032, 1);
  EXPECT_TRUE(List(1032)->topLevelItem(1)->isSelected()) << "kept while the engine prepares";
  EXPECT_TRUE(core->calls.empty());
  core->state = 7;
  dialog->ClickFileItem(1032, 1);
  Pump();
  EXPECT_FALSE(List(1032)->topLevelItem(1)->isSelected());
  EXPECT_EQ(core->calls, (std::vector<std::string>{"UnprepareMovie", "Prepare a.aud "}));

  // A locked movie whose password dialog is cancelled is not left highlighted.
  core->cancelPassword = true;
  dialog->ClickFileItem(1032, 0);
  Pump();
  EXPECT_FALSE(List(1032)->topLevelItem(0)->isSelected());
}

TEST_F(MainDialogTest, PrepareErrorsClearTheirListOnly) {
  Open({"a.cam"}, {"a.aud"});
  SelectFileMode(true);
  dialog->ClickFileItem(1032, 0);
  dialog->ClickFileItem(1036, 0);
  Pump();
  // Three codes, three effects: 104 concerns the index file and leaves both selections, 100 clears
  // the movie, 102 clears the audio. The order matters, because the audio must still be selected
  // after the movie's error.
  dialog->NotifyPrepareError(104);
  Pump();
  EXPECT_EQ(dialog->messages.back(), "Failed to open index file.");
  EXPECT_TRUE(List(1032)->topLevelItem(0)->isSelected());
  EXPECT_TRUE(List(1036)->topLevelItem(0)->isSelected());
  dialog->NotifyPrepareError(100);
  Pump();
  EXPECT_EQ(dialog->messages.back(), "This CAM File Format is not supported.");
  EXPECT_FALSE(List(1032)->topLevelItem(0)->isSelected());
  EXPECT_TRUE(List(1036)->topLevelItem(0)->isSelected());
  dialog->NotifyPrepareError(102);
  Pump();
  EXPECT_EQ(dialog->messages.back(), "This AUD File Format is not supported.");
  EXPECT_FALSE(List(1036)->topLevelItem(0)->isSelected());
}

TEST_F(MainDialogTest, IndexListLoadsOnceAfterABurstAndRefusesTheTenth) {
  for (int i = 0; i < 10; ++i) WriteIndex("rec" + std::to_string(i) + ".qlx", "Rec" + std::to_string(i), "Cam");
  // An empty file is still listed. Its name would sort before the others anyway: "(" comes before
  // "R" in the shown texts.
  Touch(root / "index" / "Broken.qlx", "");
  Open();
  QTreeWidget* list = List(10002);
  ASSERT_EQ(list->topLevelItemCount(), 11);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "()") << "byte order puts upper case first; an empty header shows ()";
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Rec0(Cam)");

  // Row 0 is the empty file, so the loop selects rec0 to rec9. Nine are accepted and row 10, the
  // tenth one, is not.
  for (int i = 1; i <= 10; ++i) list->topLevelItem(i)->setSelected(true);
  EXPECT_FALSE(list->selectionModel()->isRowSelected(10, QModelIndex())) << "the tenth is refused";
  Pump();
  // The load is started by posted work and not by the selection itself, which is why nine
  // selections in a row end in one load with all of them.
  ASSERT_EQ(core2->loads.size(), 1u) << "one load for the whole burst";
  EXPECT_EQ(core2->loads[0].size(), 9u);
  EXPECT_EQ(core2->loads[0][0], "rec0.qlx");
}

TEST_F(MainDialogTest, ALongIndexLoadKeepsTheWindowAnsweringShowsProgressAndHoldsInput) {
  WriteIndex("a.qlx", "A", "Cam");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> loadedOnWindowThread{true};
  // Runs on the loading thread. It sets the counts before it waits, so the progress window has 120
  // of 500 to show while the load is held.
  core2->duringLoad = [&] {
    loadedOnWindowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    core2->filesTotal = 500;
    core2->filesDone = 120;
    released.wait();
  };
  Open();
  // Enables the play button, so that the click during the load is ignored because of the load and
  // not because the button is disabled.
  State(8);
  core2->calls.clear();

  // The load is held until the window has shown its progress: every tick until then ran
  // while the load was under way. How many there were is the machine's business.
  int ticks = 0;
  int ticksWhileHeld = 0;
  int shownValue = -1, shownMaximum = -1;
  bool releasedOnce = false;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    auto* progress = dialog->findChild<QProgressDialog*>();
    // shownValue is still -1 only until the first sight of the progress window, so the values are
    // read and the button is pressed once.
    if (progress != nullptr && progress->isVisible() && shownValue < 0) {
      shownValue = progress->value();
      shownMaximum = progress->maximum();
      // The user presses play while the files load: the engine must not hear it yet.
      QTest::mouseClick(Button(1012), Qt::LeftButton);
    }
    // A load that never shows progress still ends, and the checks below say so.
    if (!releasedOnce && (shownValue >= 0 || ticks > 1000)) {
      releasedOnce = true;
      ticksWhileHeld = ticks;
      release.set_value();
    }
  });
  ticker.start(10);
  List(10002)->topLevelItem(0)->setSelected(true);
  // The load runs within this call. The dialog keeps handling events until the load has ended, and
  // that is when the ticker fires.
  Pump();
  ticker.stop();

  EXPECT_FALSE(loadedOnWindowThread);
  EXPECT_GE(ticksWhileHeld, 1) << "the window's timers ran during the load";
  EXPECT_LE(ticksWhileHeld, 1000) << "the progress showed while the load was under way";
  EXPECT_EQ(shownMaximum, 500);
  EXPECT_EQ(shownValue, 120);
  ASSERT_EQ(core2->loads.size(), 1u);
  EXPECT_EQ(dialog->findChild<QProgressDialog*>(), nullptr) << "the progress goes with the load";
  // rfind with position 0 matches only at the start of the text, so this looks for commands that
  // begin with "Play".
  for (const auto& call : core2->calls) EXPECT_EQ(call.rfind("Play", 0), std::string::npos) << call;
  State(8);
  QTest::mouseClick(Button(1012), Qt::LeftButton);
  EXPECT_FALSE(core2->calls.empty()) << "input counts again after the load";
}

TEST_F(MainDialogTest, MovingTheSingleIndexSelectionKeepsTheRotation) {
  WriteIndex("a.qlx", "A", "Cam");
  WriteIndex("b.qlx", "B", "Cam");
  Open();
  QTreeWidget* list = List(10002);
  // setCurrentItem moves the selection to this row and drops the one before, unlike setSelected,
  // which adds a row.
  list->setCurrentItem(list->topLevelItem(0));
  Pump();
  // At rest, so the click on the rotation check below applies to a loaded selection; a mouse click
  // on a disabled check would be lost, hence the explicit enabling.
  core2->state = 7;
  Check(1022)->setEnabled(true);
  QTest::mouseClick(Check(1022), Qt::LeftButton);
  // Each pair is the row in the list and whether it is turned. After the move the row changes from
  // 0 to 1 and the turn stays.
  ASSERT_EQ(dialog->IndexSelectionOrder(), (std::vector<std::pair<int, int>>{{0, 1}}));
  list->setCurrentItem(list->topLevelItem(1));
  Pump();
  EXPECT_EQ(dialog->IndexSelectionOrder(), (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(core2->loads.back(), std::vector<std::string>{"b.qlx"});

  // A load declined for differing passwords deselects what did not load.
  core2->loadResult = 0;
  list->topLevelItem(0)->setSelected(true);
  Pump();
  EXPECT_EQ(dialog->messages.back(), "The files which are locked using different password cannot be selected at same time.");
}

TEST_F(MainDialogTest, PasswordRequestsAnswerByCode) {
  Open();
  char buffer[33];
  // Filled without a terminator, so the empty text below can only come from the dialog having
  // written it. 33 bytes hold 32 characters and the terminator.
  std::memset(buffer, 'x', sizeof buffer);
  // The last argument selects the request: 1 fetches the password typed last, 16 turns the
  // question off, 17 turns it on again, and 0 asks. With the question off, 0 returns 1 without
  // opening a dialog.
  EXPECT_EQ(ui::SendMessage(dialog.get(), 1129, reinterpret_cast<uintptr_t>(buffer), 1), 0);
  EXPECT_STREQ(buffer, "") << "nothing typed yet";

  EXPECT_EQ(ui::SendMessage(dialog.get(), 1129, reinterpret_cast<uintptr_t>(buffer), 16), 0);
  EXPECT_EQ(ui::SendMessage(dialog.get(), 1129, reinterpret_cast<uintptr_t>(buffer), 0), 1) << "suppressed: not asked";
  EXPECT_EQ(ui::SendMessage(dialog.get(), 1129, reinterpret_cast<uintptr_t>(buffer), 17), 0);

  // Whether the dialog says that the password typed before did not open the recording.
  const auto saysRefused = [](CPasswordDialog* open) {
    // Finds the label by its text and reports whether it is shown. A dialog without such a label
    // counts as not saying it.
    for (QLabel* label : open->findChildren<QLabel*>()) {
      if (label->text() == "The password is not correct.") return !label->isHidden();
    }
    return false;
  };
  const std::string password(32, 'p');
  // Has to be arranged before the request, because RequestPassword returns only after the password
  // dialog has been closed.
  WhenModalOpen<CPasswordDialog>([&](CPasswordDialog* open) {
    EXPECT_FALSE(saysRefused(open)) << "nothing typed yet";
    QTest::keyClicks(ui::FindControl(open, 1094), QString::fromStdString(password));
    QTest::mouseClick(static_cast<QWidget*>(ui::FindControl(open, ui::IDOK)), Qt::LeftButton);
  });
  CStdStr typed;
  EXPECT_EQ(dialog->RequestPassword(&typed), 0);
  EXPECT_EQ(typed, password) << "32 characters reach the engine whole";

  // Asked again: the password typed did not open the recording.
  WhenModalOpen<CPasswordDialog>([&](CPasswordDialog* open) {
    EXPECT_TRUE(saysRefused(open));
    QTest::keyClick(ui::FindControl(open, 1094), Qt::Key_Escape);
  });
  // Escape makes the request answer with the failure code 0x80004005. The cast keeps the low 32
  // bits, so the comparison does not depend on the sign of the return value.
  EXPECT_EQ(static_cast<uint32_t>(ui::SendMessage(dialog.get(), 1129, reinterpret_cast<uintptr_t>(buffer), 0)), 0x80004005u);
}

TEST_F(MainDialogTest, CameraNamesFromRecordingFileNames) {
  // The name is what stands before four groups of digits, with the same separator, blank or
  // underscore, throughout. Mixed separators do not match. The separator in front of the first
  // group is required, so a leading blank gives an empty name, while a file that starts with the
  // digits gives no match.
  const struct {
    const char* file;
    int match;
    const char* camera;
  } cases[] = {
      {"Gate 2 123456 123456 1 123456.cam", 1, "Gate 2"},
      {"Gate_123456_123456_1_123456.cam", 1, "Gate"},
      {"Gate 123456_123456 1 123456.cam", 0, ""},
      {"Gate.cam", 0, ""},
      {" 123456 123456 1 123456.cam", 1, ""},
      {"123456 123456 1 123456.cam", 0, ""},
  };
  for (const auto& c : cases) {
    CStdStr camera;
    EXPECT_EQ(CObvFilePlayerMain::GetCameraNameFromFileName(c.file, &camera), c.match) << c.file;
    // Without a match the camera text is not checked, so a caller should go by the return value.
    if (c.match == 1) {
      EXPECT_EQ(camera, c.camera) << c.file;
    }
  }
  // Sorting puts upper case first, so row 0 is the Gate recording and row 1 is plain.cam, whose
  // name has no digit groups.
  Open({"Gate 2 123456 123456 1 123456.cam", "plain.cam"});
  SelectFileMode(true);
  dialog->ClickFileItem(1032, 0);
  EXPECT_EQ(LabelText(1073), " Gate 2 ");
  dialog->ClickFileItem(1032, 1);
  EXPECT_EQ(LabelText(1073), " Unknown Camera ");
}

TEST_F(MainDialogTest, DewarpPresetFilesReadTypesMountsAndPositions) {
  const fs::path file = root / "preset" / "p.prt";
  // Covers numbers given as text and as numbers, a fraction, a missing name, a type in the wrong
  // case, and more positions than are used.
  Touch(file,
        "{\"mount\": \"wall\",\n \"presets\": [\n"
        " {\"name\": \"Door\", \"type\": \"Rx4\", \"position\": [{\"pan\": \"10\", \"tilt\": \"-5\", \"zoom\": \"12.5\"},"
        " {}, {}, {}, {\"pan\": \"99\"}]},\n"
        " {\"name\": \"Hall\", \"type\": \"rx4\"},\n {\"type\": \"P\", \"position\": [{\"pan\": 7, \"tilt\": \"x\"}]}]}\n");
  SDewarpPresetList list;
  ASSERT_TRUE(ReadDewarpPresetFile(file.string(), &list));
  EXPECT_EQ(list.Mount, 1);
  ASSERT_EQ(list.Presets.size(), 3u);
  // "Rx4" reads as 3 and "P" as 2. "rx4" is not recognised and falls back to 1.
  EXPECT_EQ(list.Presets[0].Type, 3);
  EXPECT_EQ(list.Presets[0].Name, "Door");
  EXPECT_EQ(list.Presets[0].Position[0].Pan, 10);
  EXPECT_EQ(list.Presets[0].Position[0].Tilt, -5);
  // Zoom "12.5" loses its fraction and becomes 12. Likewise, text that is no number, as in tilt
  // "x", reads as 0 and does not reject the file.
  EXPECT_EQ(list.Presets[0].Position[0].Zoom, 12);
  EXPECT_EQ(list.Presets[0].Position[3].Pan, 0) << "a fifth position is not used";
  EXPECT_EQ(list.Presets[1].Type, 1) << "types compare case-sensitively";
  EXPECT_EQ(list.Presets[2].Type, 2);
  EXPECT_EQ(list.Presets[2].Name, "");
  EXPECT_EQ(list.Presets[2].Position[0].Pan, 7);
  EXPECT_EQ(list.Presets[2].Position[0].Tilt, 0);

  // An empty file, one cut off in the middle and one that is not JSON are refused as a whole, as
  // is a file that does not exist.
  for (const char* bad : {"", "{\"presets\": [", "not json"}) {
    Touch(file, bad);
    SDewarpPresetList none;
    EXPECT_FALSE(ReadDewarpPresetFile(file.string(), &none)) << bad;
  }
  EXPECT_FALSE(ReadDewarpPresetFile((root / "missing.prt").string(), &list));
}

TEST_F(MainDialogTest, PresetsAreLookedUpInThePresetFolderOnly) {
  Open();
  SelectFileMode(true);
  // The path is only put together here; the file does not exist yet. A camera name with a slash, a
  // backslash or just ".." gives an empty path, so a name taken from a recording cannot lead out
  // of the folder.
  EXPECT_EQ(dialog->PresetFilePath("Gate"), (root / "preset" / "Gate.prt").string());
  for (const char* escape : {"../x", "a/b", "..", "a\\b", ""}) EXPECT_EQ(dialog->PresetFilePath(escape), "") << escape;
  if (!dialog->HasDewarpLibrary()) GTEST_SKIP() << "no dewarping library built";
  // A failed lookup must not be remembered, since the next load has to find the file written in
  // between.
  EXPECT_FALSE(dialog->LoadPreset("Gate"));
  Touch(root / "preset" / "Gate.prt", "{\"presets\": [{\"name\": \"One\"}]}");
  EXPECT_TRUE(dialog->LoadPreset("Gate")) << "a file made after a failed lookup is found";
  // A successful load, on the other hand, is kept. Although the file now has no presets, the
  // preset "One" from the first reading is still there below.
  Touch(root / "preset" / "Gate.prt", "{\"presets\": []}");
  EXPECT_TRUE(dialog->LoadPreset("Gate"));
  QMenu menu;
  // The menu takes its camera from this label, where the name stands between two blanks.
  static_cast<CObvCommonStatic2*>(Find(1073))->SetText(" Gate ");
  ASSERT_TRUE(dialog->AppendPresetMenu(&menu));
  SDewarpPreset preset;
  int mount = -1;
  EXPECT_TRUE(dialog->GetPreset(0, &preset, &mount)) << "the file is not read again";
  EXPECT_EQ(preset.Name, "One");
  // The list holds one preset, so index 1 is beyond its end and is answered with false.
  EXPECT_FALSE(dialog->GetPreset(1, &preset, &mount));
}

TEST_F(MainDialogTest, FullScreenNeedsAPictureAndEscBringsEverythingBack) {
  Open({"a.cam"});
  SelectFileMode(true);
  // Full screen needs a prepared movie and a state with a picture. Both the engine's own state and
  // the reported one are set, so the two agree at each step.
  core->hasMovie = true;
  core->mode = 1;
  dialog->ChangePlayMode(1);
  core->state = 7;
  State(7);
  // Ctrl+F is the key for full screen. In state 7 it must have no effect; in state 8 the same key
  // works.
  QTest::keyClick(dialog.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(dialog->IsFullScreen()) << "stopped: nothing to show";
  core->state = 8;
  State(8);
  QTest::keyClick(dialog.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(dialog->IsFullScreen());
  EXPECT_FALSE(Visible(1012));
  EXPECT_FALSE(Visible(1032));
  EXPECT_TRUE(Visible(1058));
  dialog->grab().save(QString::fromStdString((fs::temp_directory_path() / "reelvant_main_fullscreen.png").string()));
  // Esc only leaves full screen here. The dialog has to stay open, as it does for Esc in the
  // normal view.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->IsFullScreen());
  for (int id : {1012, 1032, 1011, 1000}) EXPECT_TRUE(Visible(id)) << id;
  EXPECT_TRUE(dialog->isVisible()) << "Esc in full screen does not end the dialog";

  // Played to its end, the movie stops and the controls come back.
  core->state = 9;
  State(9);
  QTest::keyClick(dialog.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(dialog->IsFullScreen());
  EXPECT_EQ(dialog->PictureControl()->geometry(), dialog->rect()) << "the picture covers the window";
  core->state = 7;
  // No key this time: the report of the stopped state alone must end full screen, or the user
  // would be left without controls.
  State(7);
  EXPECT_FALSE(dialog->IsFullScreen());
  EXPECT_TRUE(Visible(1012));
}

TEST_F(MainDialogTest, TitleBarDoubleClickMaximisesUnlessPlaying) {
  Open();
  SelectFileMode(true);
  core->mode = 1;
  State(9);
  // The point (300, 10) lies in the title bar, left of the window buttons.
  QTest::mouseDClick(dialog.get(), Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_FALSE(dialog->IsMaximized());
  State(8);
  QTest::mouseDClick(dialog.get(), Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_TRUE(dialog->IsMaximized());
  // 1004 takes the place of 1001 while the window is maximised.
  EXPECT_TRUE(Visible(1004));
  EXPECT_FALSE(Visible(1001));
  QTest::mouseDClick(dialog.get(), Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_FALSE(dialog->IsMaximized());
}

TEST_F(MainDialogTest, ModeSwitchPreparesAndLoadsTheSelectionAgain) {
  WriteIndex("a.qlx", "A", "Cam");
  Open({"a.cam"});
  SelectFileMode(true);
  dialog->ClickFileItem(1032, 0);
  Pump();
  core->calls.clear();
  SelectFileMode(false);
  SelectFileMode(true);
  // The list covers both switches: the movie is let go on the way, and on return the file that was
  // still selected is prepared again without a click.
  EXPECT_EQ(core->calls, (std::vector<std::string>{"UnprepareIndexFile", "UnprepareMovie", "Prepare a.cam "}));
  SelectFileMode(false);
  List(10002)->topLevelItem(0)->setSelected(true);
  Pump();
  const size_t loads = core2->loads.size();
  SelectFileMode(true);
  SelectFileMode(false);
  // Exactly one load more, though nothing was selected anew: coming back to index mode loads the
  // kept selection again.
  EXPECT_EQ(core2->loads.size(), loads + 1);
}

TEST_F(MainDialogTest, RotatingWhileAtRestShowsThePictureTurnedAtOnce) {
  Open();
  SelectFileMode(true);
  core->mode = 1;
  dialog->ChangePlayMode(1);
  Pump();
  const struct {
    // The check toggles with each click, so the rows expect 1, 0 and 1 in turn and depend on their
    // order. In pause or stop the same command is repeated to make the engine show the picture
    // again; while playing, the turn alone is sent.
    int state;
    std::vector<std::string> calls;
  } cases[] = {{8, {"ReverseImage 1", "Pause"}}, {7, {"ReverseImage 0", "Stop"}}, {9, {"ReverseImage 1"}}};
  for (const auto& c : cases) {
    core->state = c.state;
    core->calls.clear();
    QTest::mouseClick(Check(1022), Qt::LeftButton);
    EXPECT_EQ(core->calls, c.calls) << c.state;
  }
}

TEST_F(MainDialogTest, IndexEntriesAtTheirEndStopAndMoveTheSlider) {
  Open();
  State(7);
  dialog->ChangeTimeRange(SObvCoreTime(1000, 0), SObvCoreTime(4600, 0));
  core2->speed = 8;
  // The first time is the clock and moves the slider; the second is that of the picture shown and
  // goes to the label.
  std::thread entry([&] {
    dialog->ChangeTimeCode(SObvCoreTime(2800, 0), SObvCoreTime(2799, 960000));
    dialog->ChangeState(9);
  });
  entry.join();
  Pump();
  // 2800 s is 1800 s into a range of 3600 s, half of 1024 positions. The label shows 2799.96 s,
  // which is 46 minutes and 39.96 seconds.
  EXPECT_EQ(static_cast<QSlider*>(Find(1011))->value(), 512) << "the slider follows the clock";
  EXPECT_EQ(LabelText(1061), " 1970/01/01 00:46:39.96 ") << "the label, the picture shown";
  // A zero picture time means there is none. Called on the window's own thread, the change is
  // visible without pumping.
  dialog->ChangeTimeCode(SObvCoreTime(3000, 0), SObvCoreTime());
  EXPECT_EQ(LabelText(1061), " 1970/01/01 00:50:00.00 ") << "no picture: the clock";
  EXPECT_EQ(LabelText(1063), " X8 ");
  EXPECT_TRUE(Button(1015)->IsToggled()) << "speed 8: the fast set";
  core2->calls.clear();
  // State 14 comes when the entries have reached their end. The dialog itself then sends Stop and
  // shows the stopped set.
  dialog->ChangeState(14);
  Pump();
  EXPECT_EQ(core2->calls, std::vector<std::string>{"Stop"});
  EXPECT_TRUE(Button(1014)->IsToggled());
}

// Goes past Open, because the engine is first started when the dialog runs. DoModal must return by
// itself; otherwise this test would hang.
TEST_F(MainDialogTest, AnEngineThatDoesNotStartEndsTheDialog) {
  core->initializeResult = -1;
  CTestMainDialog failing(ownedCore.release(), ownedCore2.release());
  const int result = failing.DoModal();
  EXPECT_EQ(result, ui::IDOK);
  ASSERT_FALSE(failing.messages.empty());
  EXPECT_EQ(failing.messages.back(), "Failed to init Core, exit.");
}

}  // namespace

TEST_F(MainDialogTest, IndexSelectionGetsOnePanePerEntryInASquareGrid) {
  // The names also serve as recording names, so the rows are in the order a to e.
  for (const char* name : {"a.qlx", "b.qlx", "c.qlx", "d.qlx", "e.qlx"}) WriteIndex(name, name, "Cam");
  Open();
  QTreeWidget* list = List(10002);
  CLayoutFrameWnd* layout = dialog->LayoutWindow();
  ASSERT_NE(layout, nullptr);
  EXPECT_TRUE(layout->Panes().empty());

  list->topLevelItem(0)->setSelected(true);
  Pump();
  ASSERT_EQ(layout->Panes().size(), 1u);
  EXPECT_EQ(layout->GetActiveView(), layout->Panes().front());
  for (int i = 1; i < 5; ++i) list->topLevelItem(i)->setSelected(true);
  Pump();
  // The grid has the smallest square that holds all entries: one entry needs 1 pane, five need 9,
  // because 4 would be too few.
  EXPECT_EQ(layout->Panes().size(), 9u) << "five entries: a grid of three by three";
  // Two loads, so two hand-overs: 1 pane for the first selection and 9 for the burst of four that
  // follows. Panes without an entry are passed on too.
  EXPECT_EQ(core2->attached, (std::vector<size_t>{1, 9})) << "the engine gets every pane, in grid order";
  EXPECT_EQ(layout->GetActiveView(), layout->Panes().front());

  // Another index folder: nothing loaded, no panes.
  dialog->browseAnswer = Edit(10004)->text().toStdString();
  Button(10003)->click();
  EXPECT_TRUE(layout->Panes().empty());
  EXPECT_EQ(core2->calls.back(), "Unload");
}

TEST_F(MainDialogTest, PanesRotateTheirEntryAndKeepItForTheNextLoad) {
  WriteIndex("a.qlx", "A", "Cam");
  WriteIndex("b.qlx", "B", "Cam");
  Open();
  QTreeWidget* list = List(10002);
  list->topLevelItem(0)->setSelected(true);
  list->topLevelItem(1)->setSelected(true);
  Pump();
  // Set after the load, so the fake now claims two entries, both unturned, that match the two
  // selected rows.
  core2->reversed = {false, false};
  core2->state = 8;

  bool hasFile = false, rotated = true;
  dialog->GetEntryMenuState(core2->Entry(1), &hasFile, &rotated);
  EXPECT_TRUE(hasFile);
  EXPECT_FALSE(rotated);
  dialog->RotateEntry(core2->Entry(1));
  EXPECT_EQ(core2->reversed, (std::vector<bool>{false, true}));
  EXPECT_EQ(dialog->IndexSelectionOrder(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
  // The check has three states: 0 for no entry turned, 2 for some and 1 for all. Turning entry 0
  // as well takes it from 2 to 1.
  EXPECT_EQ(Check(1022)->GetCheckState(), 2) << "some entries turned";
  EXPECT_EQ(core2->calls.back(), "Pause") << "paused: the panes show the turned picture at once";
  dialog->RotateEntry(core2->Entry(0));
  EXPECT_EQ(Check(1022)->GetCheckState(), 1);

  // An entry the engine no longer holds changes nothing.
  core2->calls.clear();
  core2->hasFileAtClock = false;
  // An address that is none of the engine's entries, so GetEntryIndex answers -1. The dialog must
  // then report no file and no rotation, and send nothing.
  char stranger = 0;
  dialog->RotateEntry(reinterpret_cast<CQlvIndexFile2*>(&stranger));
  dialog->GetEntryMenuState(reinterpret_cast<CQlvIndexFile2*>(&stranger), &hasFile, &rotated);
  EXPECT_FALSE(hasFile);
  EXPECT_FALSE(rotated);
  EXPECT_TRUE(core2->calls.empty());
  // A properties dialog would be modal and hold the test here; coming back is the check.
  dialog->ShowEntryProperties(core2->Entry(0));  // no file at the clock time: no dialog
}

TEST_F(MainDialogTest, SelectingAMovieDewarpsItWhenItsCameraHasPresets) {
  const std::string gate = "Gate 2 000000 000000 1 000000.cam";
  const std::string yard = "Yard 000000 000000 1 000000.cam";
  // The preset file is named after the camera as read from the recording's name, "Gate 2", blank
  // included.
  Touch(root / "preset" / "Gate 2.prt", "{\"mount\": \"wall\", \"presets\": [{\"name\": \"Door\", \"type\": \"P\"}]}");
  Open({gate, yard});
  SelectFileMode(true);
  if (!dialog->HasDewarpLibrary()) GTEST_SKIP() << "no dewarping library built";
  // The row without presets is chosen first, so the check at the Gate recording shows a change and
  // not a value left from before.
  dialog->ClickFileItem(1032, 1);
  Pump();
  EXPECT_FALSE(dialog->PictureControl()->IsDewarping()) << "no preset file: shown as recorded";
  dialog->ClickFileItem(1032, 0);
  Pump();
  EXPECT_TRUE(dialog->PictureControl()->IsDewarping());
  EXPECT_EQ(LabelText(1073), " Gate 2 ");
  // The dialog goes with a panoramic dewarper in use: it lets go of it before the library.
}

// The dialog's own menu offers the presets of the picture's camera; choosing one steers the
// picture as the picture's own menu does.
TEST_F(MainDialogTest, APresetChosenInTheDialogsMenuSteersThePicture) {
  Touch(root / "preset" / "Gate 2.prt",
        "{\"presets\": [{\"name\": \"Wide\", \"type\": \"R\"}, {\"name\": \"Four\", \"type\": \"Rx4\"}]}");
  Open({"Gate 2 000000 000000 1 000000.cam"});
  SelectFileMode(true);
  if (!dialog->HasDewarpLibrary()) GTEST_SKIP() << "no dewarping library built";
  dialog->ClickFileItem(1032, 0);
  Pump();
  CObvDewarpImageCtrl* picture = dialog->PictureControl();
  ASSERT_TRUE(picture->IsDewarping());
  core->mode = 1;
  dialog->ChangePlayMode(1);
  // A picture whose colours change across it, so that other views show other pixels.
  const STestFrame frame = MakeFrame(320, 240, [](int x, int y) { return QColor(x % 256, y, (x + y) / 2 % 256); });
  dialog->UpdateImage(frame.Header, frame.Bits.data());
  Pump();
  // Takes a copy, since the control goes on drawing into its surface. This is the picture of the
  // first preset, "Wide".
  const QImage wide = picture->Surface().Image().copy();

  // The menu pops up at a right click on the dialog; the user picks "Four" under "Preset".
  QStringList offered;
  // The popup menu runs its own event loop and holds the code that opened it, so the choice has to
  // come from a timer started beforehand.
  QTimer chooser;
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The menu may not be open yet; the timer simply tries again at the next tick.
    if (menu == nullptr) return;
    chooser.stop();
    for (QAction* item : menu->actions()) {
      offered << item->text();
      if (item->menu() == nullptr) continue;
      for (QAction* preset : item->menu()->actions()) {
        if (preset->text() == "Four") preset->trigger();
      }
    }
    // Ends the menu's loop so that sendEvent below returns. The preset was triggered directly,
    // which leaves the menu open until then.
    menu->close();
  });
  chooser.start(5);
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(100, 40), dialog->mapToGlobal(QPoint(100, 40)));
  QCoreApplication::sendEvent(dialog.get(), &click);
  EXPECT_EQ(offered, (QStringList{"Properties", "Preset"}));
  const QImage four = picture->Surface().Image().copy();
  EXPECT_NE(four, wide) << "the four-view preset shows other pixels";

  // The picture's own menu commands give the same pictures.
  picture->OnPresetCommand(40000);
  EXPECT_EQ(picture->Surface().Image(), wide);
  picture->OnPresetCommand(40001);
  EXPECT_EQ(picture->Surface().Image(), four);
}

// The dialog on the real select-file engine and a real recording.
TEST(MainDialogPlaybackTest, PicksAMoviePlaysItAndStops) {
  TestApplication();
  const fs::path folder = fs::temp_directory_path() / ("reelvant_main_play_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<std::string> files =
      exporttest::MakeRecording("make_cam", folder.string(), "--codec jpeg --size 160x120 --rate 10 --duration 2");
  ASSERT_EQ(files.size(), 1u);
  // The core has to be up before the engine is made and may go down only after it is gone. The
  // inner block ends the life of the dialog, and so of its engine, before Finalize.
  ASSERT_EQ(OBV_OK, CObvCoreApiSystem::Initialize());
  {
    class CDialog : public CObvFilePlayerMain {
     public:
      using CObvFilePlayerMain::CObvFilePlayerMain;
      std::vector<std::string> messages;
      std::string folder;

     protected:
      void ShowMessage(const std::string& text) override { messages.push_back(text); }
      bool BrowseFolder(std::string* chosen) override {
        *chosen = folder;
        return true;
      }
    };
    // Engine and dialog need each other: the engine is made without a dialog, handed over to it,
    // and then told about it through the plain pointer. Until AttachDialog it has no one to report
    // to.
    auto engine = std::make_unique<CSelectFileEngine>(nullptr);
    CSelectFileEngine* listener = engine.get();
    CDialog dialog(nullptr, std::move(engine));
    listener->AttachDialog(&dialog);
    dialog.show();
    dialog.folder = folder.string();
    static_cast<QAbstractButton*>(ui::FindControl(&dialog, 1030))->click();
    CObvCommonCheck* mode = static_cast<CObvCommonCheck*>(ui::FindControl(&dialog, 10001));
    QTest::mouseClick(mode, Qt::LeftButton);
    ASSERT_EQ(mode->GetCheckState(), 1);

    auto* play = static_cast<CObvCommonButton*>(ui::FindControl(&dialog, 1012));
    auto* stop = static_cast<CObvCommonButton*>(ui::FindControl(&dialog, 1014));
    auto* slider = static_cast<QSlider*>(ui::FindControl(&dialog, 1011));
    auto* timeCode = static_cast<CObvCommonStatic2*>(ui::FindControl(&dialog, 1061));
    dialog.ClickFileItem(1032, 0);
    // The real engine prepares in its own time, so this waits for the controls to show the stopped
    // state instead of pumping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return play->isEnabled() && stop->IsToggled(); }, kStateGuardMs)) << "prepared and stopped";
    // The engine reports the stopped state before the movie's play mode, which shows the picture.
    CObvDewarpImageCtrl* picture = dialog.PictureControl();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picture->isHidden(); }, kStateGuardMs)) << "the picture control is shown";
    const std::string first = timeCode->GetText();
    // 2 s at 10 pictures a second are 20 pictures. The range ends at the time of the last one, 19
    // * 100 = 1900 ms.
    EXPECT_EQ(slider->maximum(), 1900) << "twenty pictures, 100 ms apart";

    play->click();
    // Both must have moved on: the slider from 0 and the label from the text it had while stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() > 0 && timeCode->GetText() != first; }, kStateGuardMs))
        << "the slider and the time follow the movie";
    EXPECT_EQ(picture->GetDrawMode(), CObvCommonImageCtrl::kDrawPicture);
    const QImage shown = picture->grab().toImage();
    bool coloured = false;
    // Looks at every fourth pixel in both directions and stops at the first one that isn't black,
    // which is enough to tell a picture from an empty control.
    for (int y = 0; y < shown.height() && !coloured; y += 4) {
      for (int x = 0; x < shown.width() && !coloured; x += 4) coloured = shown.pixelColor(x, y) != QColor(Qt::black);
    }
    EXPECT_TRUE(coloured) << "the picture is not black";

    stop->click();
    // Stopping also takes the movie back to its begin, so the slider has to return to 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->IsToggled() && slider->value() == 0; }, kStateGuardMs));
    EXPECT_TRUE(dialog.messages.empty());
  }
  CObvCoreApiSystem::Finalize();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);
}

TEST_F(MainDialogTest, EachPaneDewarpsWhenItsCameraHasPresets) {
  WriteIndex("a.qlx", "A", "Fish");
  WriteIndex("b.qlx", "B", "Plain");
  Touch(root / "preset" / "Fish.prt", "{\"presets\": [{\"name\": \"Hall\", \"type\": \"Rx4\"}]}");
  Open();
  if (!dialog->HasDewarpLibrary()) GTEST_SKIP() << "no dewarping library built";
  core2->reversed = {false, false};
  // In the order of selection and not of the list: row 1, b.qlx, is selected first and so becomes
  // entry 0.
  core2->paths = {(root / "index" / "b.qlx").string(), (root / "index" / "a.qlx").string()};
  QTreeWidget* list = List(10002);
  list->topLevelItem(1)->setSelected(true);
  list->topLevelItem(0)->setSelected(true);
  Pump();
  const std::vector<CObvFilePlayerLayoutView*>& panes = dialog->LayoutWindow()->Panes();
  // Two entries need a grid of two by two. The first two panes belong to entries 0 and 1, and each
  // looks for presets under its own camera's name.
  ASSERT_EQ(panes.size(), 4u);
  EXPECT_FALSE(panes[0]->IsDewarping()) << "Plain has no preset file";
  EXPECT_TRUE(panes[1]->IsDewarping()) << "Fish is dewarped with its first preset";
}
