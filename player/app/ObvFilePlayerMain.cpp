/*
 * Builds the player's main window, connects its controls to the command handlers and links it with
 * two playback engines. The constructor makes plain controls; initialisation swaps in the
 * owner-drawn ones, and m_Controls maps an id to the widget now in place. Engine reports arrive as
 * posted messages that event() passes on, while pictures go straight to the picture control under
 * its lock. A changed index selection takes two messages: one settles the order of the chosen
 * rows, the next loads them on a worker thread. Messages other than password requests wait until
 * that load is done.
 */
#include "player/app/ObvFilePlayerMain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QEventLoop>
#include <QMetaObject>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>

#include "core/media/BitmapHeader.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/SpecialFolders.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Messages.h"
#include "player/app/NullEngines.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonGroup.h"
#include "player/app/ObvCommonListCtrl.h"
#include "player/app/ObvCommonSliderCtrl.h"
#include "player/app/ObvCommonStatic.h"
#include "player/app/ObvCommonStatic2.h"
#include "player/app/DewarpLibrary.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/ObvDewarpImageCtrl.h"
#include "player/app/ObvFilePlayerApp.h"
#include "player/app/ObvFilePlayerLayoutView.h"
#include "player/app/PasswordDialog.h"
#include "player/app/PlayerStrings.h"

namespace {

// The cast to int32_t comes before the widening, so the value is sign-extended to -2147467259 on a
// 64-bit system too, and RequestPassword can narrow it back to int without changing it.
constexpr intptr_t kEFail = static_cast<int32_t>(0x80004005);

// The folder the dewarping library is loaded from: the program's own (empty), else the build
// tree's library folder when the program runs from the build tree.
std::string DewarpLibraryFolder() {
  std::string program;
  if (!os::GetProgramPath(&program)) return {};
  // Keeps the trailing slash: "/opt/player/bin/app" gives "/opt/player/bin/". Without a slash,
  // npos + 1 wraps to 0 and the folder is empty, so the paths below become relative to the working
  // directory.
  const std::string folder = program.substr(0, program.find_last_of('/') + 1);
  std::error_code ignored;
  // The error_code overloads do not throw on a failed lookup; such a file counts as absent. The
  // empty result therefore stands both for "beside the program" and for "found in neither place".
  if (std::filesystem::exists(folder + "libQlvExpand.so", ignored)) return {};
  return std::filesystem::exists(folder + "../../lib/libQlvExpand.so", ignored) ? folder + "../../lib" : std::string();
}

}  // namespace

// An engine that is not given is replaced by a null engine, so m_Core and m_Core2 always point to
// an object and the rest of the code calls them without a check.
CObvFilePlayerMain::CObvFilePlayerMain(QWidget* parent, std::unique_ptr<ISelectFileEngine> selectFileEngine,
                                       std::unique_ptr<IIndexModeEngine> indexEngine)
    : CSkinnedDialog(parent),
      m_PasswordDialog(std::make_unique<CPasswordDialog>(this)),
      m_Core(selectFileEngine ? std::move(selectFileEngine) : std::make_unique<CNullSelectFileEngine>()),
      m_Core2(indexEngine ? std::move(indexEngine) : std::make_unique<CNullIndexModeEngine>()) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setMinimumSize(900, 589);
  ComputeFrameRects();
  m_PlaceholderBitmap = LoadSkinBitmap(148);
  CreateControls();
  SetAccelerators({{Qt::Key_F4 | Qt::AltModifier, 1000}});
  LoadDewarpLibraries();
}

// Qt deletes the child widgets in the base class destructor, after this class's members are gone.
// The dewarpers held by those widgets must therefore be released here, while m_DewarpLibrary still
// exists. Shutdown does nothing if done() has already run it.
CObvFilePlayerMain::~CObvFilePlayerMain() {
  Shutdown();
  FreeDewarpLibrary();
}

void CObvFilePlayerMain::CreateControls() {
  // The template: plain controls at provisional places; initialisation replaces the
  // owner-drawn ones and lays every control out.
  const auto keep = [this](QWidget* control, int id) {
    ui::SetControlId(control, id);
    // The map does not own the widget; its Qt parent does. A replacement made later must be stored
    // under the same id, or Control() would go on returning the old widget.
    m_Controls[id] = control;
  };
  const auto button = [&](int id) {
    auto* control = new CObvCommonButton(this);
    keep(control, id);
    return control;
  };
  // Clicking a caption button must not take the keyboard focus away from the control that has it.
  for (int id : {1000, 1001, 1004, 1002, 1003}) button(id)->setFocusPolicy(Qt::NoFocus);
  for (int id : {1030, 1034, 10003, 1012, 1013, 1014, 1015, 1020, 1021, 1066, 1067, 1069, 1071}) button(id);
  Control<QAbstractButton>(10003)->setText(QString::fromUtf8("Browse Ｉｎｄｅｘ File Folder"));
  Control<QAbstractButton>(1030)->setText("Browse \".cam\" File Folder");
  Control<QAbstractButton>(1034)->setText("Browse \".aud\" File Folder");

  for (int id : {1031, 1035, 10004}) {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    keep(edit, id);
  }
  for (int id : {1032, 1036, 10002}) {
    auto* list = new CObvCommonListCtrl(this);
    keep(list, id);
  }
  m_MovieListCtrl = Control<CObvCommonListCtrl>(1032);
  m_AudioListCtrl = Control<CObvCommonListCtrl>(1036);
  m_IndexListCtrl = Control<CObvCommonListCtrl>(10002);
  // The movie and audio lists toggle their single selection themselves (see eventFilter).
  for (CObvCommonListCtrl* list : {m_MovieListCtrl, m_AudioListCtrl}) {
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    // Mouse events of an item view go to its viewport, so a filter on the list itself would miss
    // the clicks.
    list->viewport()->installEventFilter(this);
  }
  // Unlike the two file lists, this one uses Qt's own selection, which lets several rows be chosen
  // together; the selectionChanged connection in OnInitDialog reports the changes.
  m_IndexListCtrl->setSelectionMode(QAbstractItemView::ExtendedSelection);

  const auto check = [&](int id, const char* text) {
    auto* control = new CObvCommonCheck(this);
    control->setText(QString::fromUtf8(text));
    keep(control, id);
    return control;
  };
  m_SyncCheck = check(1016, "Synchronize");
  m_ReverseImageCheck = check(1022, "Reverse Image");
  m_ModeCheck = check(10001, "Use \"Select Cam or Aud file\" mode");

  m_Slider = new CObvCommonSliderCtrl(this);
  keep(m_Slider, 1011);

  for (int id : {1019, 1018}) keep(new QLabel(this), id);
  Control<QLabel>(1019)->setPixmap(QPixmap::fromImage(LoadSkinBitmap(151)));
  Control<QLabel>(1019)->hide();
  Control<QLabel>(1018)->setPixmap(QPixmap::fromImage(LoadSkinBitmap(150)));
  for (int id : {1029, 1033, 1017, 10005}) keep(new QLabel(this), id);

  m_Picture = new CPictureControl(this);
  m_Picture->SetOwner(this);
  m_Picture->SetPropertiesCommand([this] { OnProperties(); });
  keep(m_Picture, 1058);

  const struct {
    int id;
    const char* text;
  } labels[] = {{1056, "Start Time"}, {1057, "End Time"}, {1059, " Image : "}, {1060, " Audio : "}, {1061, ""},
                {1062, ""},           {1063, ""},         {1064, ""},          {1065, ""},          {1074, "Camera Name :"},
                {1073, ""}};
  for (const auto& label : labels) {
    // The four ids named here keep the widget made now. The labels made as a plain QLabel are the
    // ones OnInitDialog replaces by CObvCommonStatic2.
    QLabel* control = (label.id == 1056 || label.id == 1057 || label.id == 1060 || label.id == 1074)
                          ? new CObvCommonStatic(this)
                          : new QLabel(this);
    control->setText(label.text);
    keep(control, label.id);
  }
}

void CObvFilePlayerMain::LoadDewarpLibraries() {
  // A missing library is a log line, never a message at every start: pictures pass undewarped.
  auto expand = std::make_unique<os::CDynamicLibrary>();
  // The library moves into the member after a successful load, so a non-null m_DewarpLibrary means
  // a usable one; HasDewarpLibrary() relies on that.
  if (LoadDewarpLibrary(*expand, DewarpLibraryFolder())) m_DewarpLibrary = std::move(expand);
}

// m_LayoutWindow is still null when the dialog was never initialised or the core failed to start,
// hence the check.
void CObvFilePlayerMain::FreeDewarpLibrary() {
  // The panoramic dewarpers hand their objects back to the library when they go: they go first.
  if (m_LayoutWindow != nullptr) m_LayoutWindow->DestroyViews();
  if (m_Picture != nullptr) m_Picture->SelectDewarper(SDewarpPresetList(), nullptr, false);
  m_DewarpLibrary.reset();
}

// While the window is not visible the box gets no parent, as with a message shown during
// initialisation.
void CObvFilePlayerMain::ShowMessage(const std::string& text) { ui::MessageBox(isVisible() ? this : nullptr, text, "", ui::MB_OK); }

// The order matters: the owner-drawn controls come first, then fonts, bitmaps and texts, which
// must reach the new widgets, then the start values, and the signals last, so that setting start
// values does not run the handlers.
void CObvFilePlayerMain::OnInitDialog() {
  if (m_Core->Initialize() != 0) {
    // Returning early leaves m_Initialized at 0 and the edit pointers null; Shutdown tests the
    // flag and so does not read the edits.
    ShowMessage("Failed to init Core, exit.");
    // The modal run has not begun yet: it ends as soon as it does.
    QMetaObject::invokeMethod(this, [this] { EndDialog(ui::IDOK); }, Qt::QueuedConnection);
    return;
  }
  CentreOnScreen(this, 900, 589);
  setWindowTitle(QString::fromStdString(LoadPlayerString(2004)));

  // Owner-drawn controls take the template's places.
  for (int id : {1029, 10005, 1033, 1017}) {
    auto* group = new CObvCommonGroup(this);
    group->Replace(this, id);
    // A group box is created after the controls that lie inside it and would otherwise be stacked
    // over them, hiding them and taking their clicks.
    group->lower();
    // Without this the typed lookups further down would still find the template's widget, and the
    // cast to the owner-drawn class would yield null.
    m_Controls[id] = group;
  }
  for (int id : {1031, 10004, 1035}) {
    auto* edit = new CObvCommonEdit(this);
    edit->Replace(this, id);
    m_Controls[id] = edit;
  }
  m_MovieEdit = Control<CObvCommonEdit>(1031);
  m_IndexEdit = Control<CObvCommonEdit>(10004);
  m_AudioEdit = Control<CObvCommonEdit>(1035);
  for (int id : {1059, 1061, 1062, 1064, 1065, 1063, 1073}) {
    auto* label = new CObvCommonStatic2(this);
    label->Replace(this, id, id == 1059 ? 2 : 1);
    m_Controls[id] = label;
  }
  Control<CObvCommonStatic2>(1059)->SetText(" Image : ");

  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  // Runs after the replacements, so the new controls get the skin's font as well.
  for (const auto& [id, control] : m_Controls) control->setFont(skin.Font());
  const struct {
    int id, normal, disabled;
  } captions[] = {{1000, 134, 135}, {1001, 136, 137}, {1004, 138, 139}, {1002, 140, 141}, {1003, 142, 143}};
  for (const auto& c : captions) Control<CObvCommonButton>(c.id)->SetBitmapPair(&skin.Bitmap(c.normal), &skin.Bitmap(c.disabled));
  const struct {
    int id, normal, pressed, disabled;
  } transport[] = {{1012, 162, 160, 161},  {1015, 180, 178, 179},    {1013, 159, 157, 158},    {1014, 165, 163, 164},
                   {1020, 183, 181, 182},  {1021, 184, 185, 186},    {1066, 1084, 1085, 1086}, {1067, 1075, 1076, 1077},
                   {1069, 1078, 1079, 1080}, {1071, 1081, 1082, 1083}};
  for (const auto& t : transport) {
    Control<CObvCommonButton>(t.id)->SetBitmaps(&skin.Bitmap(t.normal), &skin.Bitmap(t.pressed), &skin.Bitmap(t.disabled));
  }
  const int captionIds[] = {1000, 1001, 1002, 1003};
  for (int i = 0; i < 4; ++i) Control<QWidget>(captionIds[i])->setGeometry(m_CaptionRects[i]);
  // Maximize (1001) and restore (1004) share the second caption rectangle, so just one of them may
  // be visible at a time; the window starts unmaximised, with restore hidden.
  Control<QWidget>(1004)->setGeometry(m_CaptionRects[1]);
  Control<QWidget>(1004)->hide();

  for (CObvCommonListCtrl* list : {m_MovieListCtrl, m_IndexListCtrl, m_AudioListCtrl}) {
    list->setColumnCount(1);
    list->header()->resizeSection(0, 300);
    list->EnableDrag(1);
  }
  m_MovieListCtrl->setHeaderLabels({"Movie File"});
  m_IndexListCtrl->setHeaderLabels({"Index File"});
  m_AudioListCtrl->setHeaderLabels({"Audio File"});

  m_LayoutWindow = new CLayoutFrameWnd(1, this);
  m_LayoutWindow->SetOwner(this);
  m_LayoutWindow->show();

  const struct {
    int id;
    const char* text;
  } texts[] = {{1030, "Browse \".cam\" File Folder"},
               {10003, "Browse Index File Folder"},
               {1034, "Browse \".aud\" File Folder"},
               {1016, "Synchronize with Image Data"},
               {1022, "Rotate 180 degrees"},
               {10001, "Use \"Select Cam or Aud file\" mode"},
               {1056, "Start Time : "},
               {1057, "End Time : "},
               {1060, " Audio : "},
               {1074, "Camera Name :"}};
  for (const auto& t : texts) {
    // An id is tried as a button and as a label. Control() casts dynamically and gives null for
    // the wrong kind, so a single table serves both.
    if (auto* b = Control<QAbstractButton>(t.id)) b->setText(QString::fromUtf8(t.text));
    if (auto* l = Control<QLabel>(t.id)) l->setText(QString::fromUtf8(t.text));
  }
  Control<CObvCommonStatic2>(1073)->SetText("");
  LayoutControls();

  for (int id : {1012, 1015, 1013, 1014, 1020, 1021, 1066, 1067, 1069, 1071}) {
    auto* b = Control<CObvCommonButton>(id);
    b->setEnabled(false);
    b->SetActive(0);
    b->SetToggleMode(1);
  }
  m_Slider->setEnabled(false);
  m_SyncCheck->setEnabled(false);
  m_ReverseImageCheck->setEnabled(false);
  m_SyncCheck->SetCheckState(0);
  m_ReverseImageCheck->SetCheckState(0);

  if (CObvFilePlayerApp* app = CObvFilePlayerApp::Get()) {
    m_MovieEdit->setText(QString::fromStdString(app->Movie));
    m_IndexEdit->setText(QString::fromStdString(app->IndexFile));
    m_AudioEdit->setText(QString::fromStdString(app->Audio));
    // At most the first 260 bytes are kept; a shorter path is taken whole.
    m_SaveFolder = app->FileSave.substr(0, 260);
  }
  ScanIndexFolder();
  ScanCamFolder();
  ScanAudFolder();

  m_Picture->hide();
  m_Picture->SetDrawBitmap(&m_PlaceholderBitmap);
  SetPictureDrawMode(0);
  for (int id : {1059, 1060, 1061, 1062, 1063, 1056, 1057, 1064, 1065, 1074, 1073}) Control<QWidget>(id)->hide();
  // From here on Shutdown may write the edit texts back to the application object.
  m_Initialized = 1;

  m_ModeCheck->SetCheckState(0);
  // Called directly because the check box is not connected yet. It brings the window into line
  // with the unchecked box, which means index mode.
  OnBnClickedSelectFileMode();

  // Commands.
  const auto onClick = [this](int id, void (CObvFilePlayerMain::*handler)()) {
    connect(Control<QAbstractButton>(id), &QAbstractButton::clicked, this, handler);
  };
  onClick(1000, &CObvFilePlayerMain::OnBnClickedClose);
  onClick(1001, &CObvFilePlayerMain::OnBnClickedMaximize);
  onClick(1002, &CObvFilePlayerMain::OnBnClickedMinimize);
  onClick(1003, &CObvFilePlayerMain::OnBnClickedInformation);
  onClick(1004, &CObvFilePlayerMain::OnBnClickedRestore);
  onClick(1012, &CObvFilePlayerMain::OnBnClickedPlay);
  onClick(1013, &CObvFilePlayerMain::OnBnClickedPause);
  onClick(1014, &CObvFilePlayerMain::OnBnClickedStop);
  onClick(1015, &CObvFilePlayerMain::OnBnClickedPlayFast);
  onClick(1020, &CObvFilePlayerMain::OnBnClickedPlayFrame);
  onClick(1021, &CObvFilePlayerMain::OnBnClickedSaveFrame);
  onClick(1066, &CObvFilePlayerMain::OnBnClickedAviConvert);
  onClick(1067, &CObvFilePlayerMain::OnBnClickedPlaySlow);
  onClick(1069, &CObvFilePlayerMain::OnBnClickedReverse);
  onClick(1071, &CObvFilePlayerMain::OnBnClickedReverseFrame);
  onClick(1022, &CObvFilePlayerMain::OnBnClickedReverseImage);
  onClick(1016, &CObvFilePlayerMain::OnBnClickedSynchronize);
  onClick(10001, &CObvFilePlayerMain::OnBnClickedSelectFileMode);
  onClick(1030, &CObvFilePlayerMain::OnBnClickedBrowseCamFolder);
  onClick(1034, &CObvFilePlayerMain::OnBnClickedBrowseAudFolder);
  onClick(10003, &CObvFilePlayerMain::OnBnClickedBrowseIndexFolder);
  // OnHScroll takes a code for the kind of movement: 0 and 1 are a line back and forward, 2 and 3
  // a page back and forward, and 4 is the thumb being let go.
  connect(m_Slider, &QSlider::sliderReleased, this, [this] { OnHScroll(4); });
  // Qt emits this signal before the slider's value() follows the action; sliderPosition() already
  // has the new place. Code reached from here has to read the latter to see the step.
  connect(m_Slider, &QSlider::actionTriggered, this, [this](int action) {
    // Page and line steps; a drag seeks only when the thumb is released.
    if (action == QAbstractSlider::SliderPageStepSub) OnHScroll(2);
    if (action == QAbstractSlider::SliderPageStepAdd) OnHScroll(3);
    if (action == QAbstractSlider::SliderSingleStepSub) OnHScroll(0);
    if (action == QAbstractSlider::SliderSingleStepAdd) OnHScroll(1);
  });
  // Connected after the folder scan, so filling the list is not reported. The list has one column,
  // so a changed row yields one index and is reported once. Newly selected rows are reported
  // before deselected ones.
  connect(m_IndexListCtrl->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            for (const QModelIndex& index : selected.indexes()) OnLvnItemchangedIndexList(m_IndexListCtrl->topLevelItem(index.row()), true);
            for (const QModelIndex& index : deselected.indexes()) OnLvnItemchangedIndexList(m_IndexListCtrl->topLevelItem(index.row()), false);
          });
}

// --- Listener calls ---------------------------------------------------------------------

void CObvFilePlayerMain::ChangePlayState(int oldState, int newState) {
  // The old state travels along in wParam, but event() passes just lParam, the new state, to the
  // handler.
  ui::PostMessage(this, WM_CHANGE_PLAY_STATE, static_cast<uintptr_t>(oldState), newState);
}

void CObvFilePlayerMain::ChangeState(int state) {
  // The index engine gives no old state, so the same value fills both parameters and the message
  // shares the handler of the select-file engine.
  ui::PostMessage(this, WM_CHANGE_PLAY_STATE, static_cast<uintptr_t>(state), state);
}

void CObvFilePlayerMain::ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) {
  // The label tells the time of the picture shown; the slider follows the clock, also where
  // the recording pauses and the picture stays.
  ShowMovieTimeCode(picture.IsZero() ? clock : picture, clock);
}

int CObvFilePlayerMain::ChangePlayMode(int mode) {
  // The 0 returned below means that the message was posted, not that the window has already
  // changed.
  ui::PostMessage(this, WM_CHANGE_PLAY_MODE, static_cast<uintptr_t>(mode), 0);
  return 0;
}

void CObvFilePlayerMain::NotifyPrepareError(int code) { ui::PostMessage(this, WM_PREPARE_ERROR, static_cast<uintptr_t>(code), 0); }

int CObvFilePlayerMain::UpdateImage(const BITMAPINFOHEADER& header, const uint8_t* bits) {
  // Header, bits and draw mode are changed and rendered under one lock, so the user-interface
  // thread cannot draw the new header with the old bits.
  m_Picture->Lock();
  m_Picture->SetFrameHeader(&header);
  m_Picture->SetFrameBits(bits);
  m_Picture->SetDrawMode(CObvCommonImageCtrl::kDrawPicture);
  m_Picture->Render();
  m_Picture->Unlock();
  // Queued, not painted here: the user-interface thread may itself be waiting for this one.
  m_Picture->RequestRepaint();
  if (m_FullScreen) {
    const int state = m_Core->GetState();
    // In state 5 the picture runs towards the beginning, so reaching the beginning ends it; in the
    // other states the end does. Sitting at the beginning in a forward state therefore does not
    // leave full screen.
    if ((m_Core->IsMovieReachedEnd() && state != 5) || (m_Core->IsMovieReachedBegin() && state == 5)) {
      // Widgets may be changed on the user-interface thread alone, so the step is queued there.
      // Full screen is tested again because the user may have left it, or an earlier frame may
      // have queued the same call.
      QMetaObject::invokeMethod(this, [this] { if (m_FullScreen) LeaveFullScreen(m_Picture); }, Qt::QueuedConnection);
    }
  }
  return 0;
}

bool CObvFilePlayerMain::CopyShownBits(const BITMAPINFOHEADER& header, std::vector<uint8_t>* bits) {
  return m_Picture != nullptr && m_Picture->CopyFrameBits(header, bits);
}

int CObvFilePlayerMain::RequestPassword(CStdStr* password) {
  char buffer[CPasswordDialog::kMaxLength + 1] = {};
  // The message is sent, not posted: the caller waits for the handler, which keeps the buffer on
  // this stack valid while it is filled. The code 0 in lParam selects the branch that asks the
  // user. On a non-zero result *password stays as it was.
  const intptr_t result = ui::SendMessage(this, WM_REQUEST_PASSWORD, reinterpret_cast<uintptr_t>(buffer), 0);
  if (result == 0) *password = buffer;
  return static_cast<int>(result);
}

// --- Messages ----------------------------------------------------------------------------

bool CObvFilePlayerMain::event(QEvent* event) {
  if (ui::CMessageEvent* message = ui::CMessageEvent::From(event)) {
    // LoadIndexEntries runs a nested event loop, so messages can arrive in the middle of a load.
    // They are stored in order and posted again afterwards. A password request cannot be stored,
    // because its sender is blocked until it is answered.
    if (m_IndexLoading && message->Message() != WM_REQUEST_PASSWORD) {
      m_HeldMessages.emplace_back(message->Message(), message->WParam(), message->LParam());
      return true;
    }
    switch (message->Message()) {
      case WM_CHANGE_PLAY_STATE:
        OnChangePlayState(static_cast<int>(message->LParam()));
        return true;
      case WM_CHANGE_PLAY_MODE:
        OnChangePlayMode(static_cast<int>(message->WParam()));
        return true;
      case WM_PREPARE_ERROR:
        OnPrepareError(static_cast<int>(message->WParam()));
        return true;
      case WM_LOAD_INDEX_FILES:
        OnLoadIndexFiles();
        return true;
      case WM_INDEX_SELECTION_CHANGED:
        OnIndexSelectionChanged();
        return true;
      case WM_REQUEST_PASSWORD:
        message->SetResult(OnRequestPassword(reinterpret_cast<char*>(message->WParam()), message->LParam()));
        return true;
      case WM_PREPARE_FILE:
        OnPrepareFile(reinterpret_cast<SFileInformationLite*>(message->WParam()));
        return true;
      default:
        break;
    }
  }
  // Esc leaves full screen, and Space does nothing there.
  if (m_FullScreen && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Space) {
      // One press arrives first as ShortcutOverride and then as KeyPress. Accepting the first
      // keeps the key from being used as a shortcut; acting on the second alone makes OnHotKey run
      // once.
      if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape) OnHotKey();
      event->accept();
      return true;
    }
  }
  return CSkinnedDialog::event(event);
}

// Sets picture, time labels and check boxes for what is loaded: 0 nothing, 1 movie, 2 audio, 3 to
// 5 both, 6 the index files. Modes 3 and 4 differ in the synchronize box being clear or ticked,
// and mode 5 disables it. Other values change nothing. OnLoadIndexFiles calls this directly with 6
// or 0.
void CObvFilePlayerMain::OnChangePlayMode(int mode) {
  const auto showPicture = [this] {
    m_ReverseImageCheck->setEnabled(true);
    m_ReverseImageCheck->SetCheckState(m_Core->IsReverseImage() ? 1 : 0);
    PlaceImageArea(m_PictureRect);
    SetPictureDrawMode(2);
    m_Picture->show();
  };
  const auto syncCheck = [this](bool enabled, int state) {
    m_SyncCheck->setEnabled(enabled);
    m_SyncCheck->SetCheckState(state);
  };
  switch (mode) {
    case 0:
      m_ReverseImageCheck->setEnabled(false);
      m_ReverseImageCheck->SetCheckState(0);
      PlaceImageArea(m_PictureRect);
      SetPictureDrawMode(0);
      m_Picture->hide();
      ShowTimeLabels(false, false);
      syncCheck(false, 0);
      SetControlsNoFile();
      break;
    case 1:
      showPicture();
      ShowTimeLabels(true, false);
      syncCheck(false, 0);
      break;
    case 2:
      m_ReverseImageCheck->setEnabled(false);
      m_ReverseImageCheck->SetCheckState(0);
      PlaceImageArea(m_PictureRect);
      SetPictureDrawMode(1);
      m_Picture->show();
      m_Picture->update();
      ShowTimeLabels(false, true);
      syncCheck(false, 0);
      break;
    case 3:
    case 4:
      showPicture();
      ShowTimeLabels(true, true);
      syncCheck(true, mode == 4 ? 1 : 0);
      break;
    case 5:
      showPicture();
      ShowTimeLabels(true, true);
      syncCheck(false, 0);
      break;
    case 6:
      m_ReverseImageCheck->setEnabled(true);
      UpdateReverseImageCheck();
      PlaceImageArea(m_PictureRect);
      SetPictureDrawMode(2);
      // Index mode shows its pictures in the panes of the layout window, so the picture control of
      // select-file mode is hidden.
      m_Picture->hide();
      ShowTimeLabels(true, false);
      syncCheck(true, 1);
      break;
    default:
      break;
  }
}

void CObvFilePlayerMain::OnPrepareError(int code) {
  // Clearing the selection keeps the list from showing a file as chosen that did not load. Codes
  // other than 100 to 104 are passed over silently.
  if (code == 100 || code == 103) {
    ShowMessage("This CAM File Format is not supported.");
    ClearListSelection(m_MovieListCtrl);
  } else if (code == 101 || code == 102) {
    ShowMessage("This AUD File Format is not supported.");
    ClearListSelection(m_AudioListCtrl);
  } else if (code == 104) {
    ShowMessage("Failed to open index file.");
  }
}

// Code 1 returns the last password without asking, 16 and 17 turn asking off and on, and other
// codes open the dialog. The result is 0 for success, 1 when asking is turned off and kEFail when
// the user cancels. `buffer` needs room for kMaxLength + 1 bytes; it is written just where a
// password is handed over.
intptr_t CObvFilePlayerMain::OnRequestPassword(char* buffer, intptr_t code) {
  const auto copyPassword = [this, buffer] {
    const std::string& password = m_PasswordDialog->m_Password;
    // A longer password is cut to kMaxLength bytes, so the terminating zero lands at the latest on
    // the buffer's last byte.
    const size_t length = std::min<size_t>(password.size(), CPasswordDialog::kMaxLength);
    std::memcpy(buffer, password.data(), length);
    buffer[length] = '\0';
  };
  switch (code) {
    case 1:
      copyPassword();
      return 0;
    case 16:
      m_SuppressPassword = true;
      return 0;
    case 17:
      m_SuppressPassword = false;
      return 0;
    default:
      if (m_SuppressPassword) return 1;
      if (m_PasswordDialog->DoModal() != ui::IDOK) return kEFail;
      copyPassword();
      return 0;
  }
}

void CObvFilePlayerMain::OnPrepareFile(SFileInformationLite* record) {
  // The message carries a raw pointer while m_PostedRecords owns the record. The pointer is
  // compared with the owned ones before it is followed, so a message whose record is no longer in
  // the list is dropped.
  const auto posted = std::find_if(m_PostedRecords.begin(), m_PostedRecords.end(), [record](const auto& r) { return r.get() == record; });
  if (posted == m_PostedRecords.end()) return;
  // Ownership is taken out before the list node is erased; erasing first would destroy the record
  // that is still needed below.
  std::unique_ptr<SFileInformationLite> owned = std::move(*posted);
  m_PostedRecords.erase(posted);
  // A record without a password is tried with the one last given in the dialog, so files locked
  // alike need not ask again.
  if (owned->password.empty()) owned->password = m_PasswordDialog->m_Password;
  if (!m_Core->Prepare(*owned)) {
    // Cancelled: nothing of the file is loaded, so it is not shown as chosen either.
    const bool movie = std::any_of(m_MovieList.begin(), m_MovieList.end(),
                                   [&](const SFileInformationLite& entry) { return entry.path == owned->path; });
    ClearListSelection(movie ? m_MovieListCtrl : m_AudioListCtrl);
    return;
  }
  for (std::vector<SFileInformationLite>* list : {&m_MovieList, &m_AudioList}) {
    const auto found = std::find_if(list->begin(), list->end(), [&](const SFileInformationLite& entry) { return entry.path == owned->path; });
    if (found != list->end()) {
      // The password is stored with the list entry of the same path. The movie list is searched
      // first, and the first match ends the search.
      found->password = owned->password;
      break;
    }
  }
}

void CObvFilePlayerMain::OnIndexSelectionChanged() {
  // Acts as a counter that merges a burst of changes: with three tokens queued, the first two
  // messages return below and the third, finding the queue empty, does the work once for the final
  // selection.
  if (!m_PendingSelections.empty()) m_PendingSelections.pop_front();
  if (!m_PendingSelections.empty()) return;

  const std::vector<int> selected = SelectedIndexItems();
  // The pairs hold a row and its rotation flag, in the order the rows were chosen. The count
  // before new rows are added is needed below to recognise a single selection that moved.
  const size_t pairsBefore = m_IndexSelectionOrder.size();
  for (int item : selected) {
    const bool known = std::any_of(m_IndexSelectionOrder.begin(), m_IndexSelectionOrder.end(), [item](const auto& pair) { return pair.first == item; });
    // New rows go to the end with rotation 0, so rows already chosen keep their place and their
    // flag.
    if (!known) m_IndexSelectionOrder.emplace_back(item, 0);
  }
  if (selected.empty()) {
    m_IndexSelectionOrder.clear();
  } else if (!(selected.size() == 1 && pairsBefore == 1)) {
    // Drops the rows no longer selected. When one single selection follows another this is
    // skipped, since the old pair is still needed for its rotation.
    std::erase_if(m_IndexSelectionOrder, [&](const auto& pair) { return std::find(selected.begin(), selected.end(), pair.first) == selected.end(); });
  }
  // The single selection moved to another camera: the new one keeps the old one's rotation.
  if (selected.size() == 1 && pairsBefore == 1 && m_IndexSelectionOrder.size() == 2) {
    if (m_IndexSelectionOrder[0].first == selected[0]) {
      m_IndexSelectionOrder[0].second = m_IndexSelectionOrder[1].second;
      m_IndexSelectionOrder.erase(m_IndexSelectionOrder.begin() + 1);
    } else if (m_IndexSelectionOrder[1].first == selected[0]) {
      // Example: the order is [(2,1)] and the selection moves from row 2 to row 5. Adding gives
      // [(2,1),(5,0)], row 5 takes over the 1, and erasing the first pair leaves [(5,1)].
      m_IndexSelectionOrder[1].second = m_IndexSelectionOrder[0].second;
      m_IndexSelectionOrder.erase(m_IndexSelectionOrder.begin());
    }
  }
  // Posted for an empty selection too, so that deselecting the last row also goes through the
  // load.
  ui::PostMessage(this, WM_LOAD_INDEX_FILES, 0, 0);
}

// Loads the chosen index files in selection order and shows the result. A result of 1 rebuilds the
// panes and sets the mode; otherwise the failing rows are deselected and the user is told why.
void CObvFilePlayerMain::OnLoadIndexFiles() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<SFileInformationLite> records;
  for (const auto& [item, rotate] : m_IndexSelectionOrder) {
    const int entry = EntryOfItem(m_IndexListCtrl->topLevelItem(item));
    // Guards the access to m_IndexList: a row without a matching record is skipped.
    if (entry < 0 || entry >= static_cast<int>(m_IndexList.size())) continue;
    m_IndexList[entry].selected = 1;
    records.push_back(m_IndexList[entry]);
  }
  std::vector<SLeftOutEntry> leftOut;
  const int loaded = LoadIndexEntries(records, &leftOut);
  // Comes before the result is used, because the loops below match positions in
  // m_IndexSelectionOrder with the entries the engine has loaded.
  LeaveOut(leftOut);
  if (loaded == 1) {
    // The grid is sized for the files really loaded: five chosen and one left out ask for a grid
    // for four.
    m_LayoutWindow->CreateViews(CLayoutFrameWnd::GetGridSize(static_cast<int>(records.size() - leftOut.size())));
    const std::vector<CObvFilePlayerLayoutView*>& panes = m_LayoutWindow->Panes();
    if (!panes.empty()) m_LayoutWindow->SetActiveView(panes.front());
    // The panes must exist before the engine can be given them, hence after CreateViews.
    m_Core2->AttachViews(std::vector<ILayoutPaneSink*>(panes.begin(), panes.end()));
    UpdateCameraName();
    ApplyDewarpPresets();
    if (m_Core2->GetLoadMode() == 6) {
      // Pair i is taken to be engine entry i, as the records were passed in that order. The second
      // bound keeps the index within the engine's entries.
      for (size_t i = 0; i < m_IndexSelectionOrder.size() && static_cast<int>(i) < m_Core2->GetEntryCount(); ++i) {
        m_Core2->SetEntryReverseImage(static_cast<int>(i), m_IndexSelectionOrder[i].second != 0);
      }
      OnChangePlayMode(6);
      ChangeTimeRange(m_Core2->GetBeginTime(), m_Core2->GetEndTime());
      m_Core2->StopIfLoaded();
    } else {
      OnChangePlayMode(0);
    }
  } else {
    // Runs over a copy, so the loop stays valid should deselecting a row change the order vector
    // itself.
    for (const auto& [item, rotate] : std::vector<std::pair<int, int>>(m_IndexSelectionOrder)) {
      const int entry = EntryOfItem(m_IndexListCtrl->topLevelItem(item));
      if (entry >= 0 && entry < static_cast<int>(m_IndexList.size()) && m_Core2->GetEntryLoadState(m_IndexList[entry].path) == 3) {
        DeselectFailedEntry(item);
      }
    }
    ShowMessage("The files which are locked using different password cannot be selected at same time.");
  }
  QApplication::restoreOverrideCursor();
  if (!leftOut.empty()) {
    std::string text;
    for (const SLeftOutEntry& entry : leftOut) text += entry.Reason + "; it is left out of the selection.\n";
    // Removes the line break after the last reason. The text cannot be empty here, because leftOut
    // has at least one entry.
    text.pop_back();
    ShowMessage(text);
  }
}

void CObvFilePlayerMain::LeaveOut(const std::vector<SLeftOutEntry>& leftOut) {
  for (const SLeftOutEntry& out : leftOut) {
    for (size_t pair = 0; pair < m_IndexSelectionOrder.size(); ++pair) {
      const int item = m_IndexSelectionOrder[pair].first;
      const int entry = EntryOfItem(m_IndexListCtrl->topLevelItem(item));
      // The engine names a left-out entry by its path, not by its row, so the row is found by
      // going through the selected records.
      if (entry < 0 || entry >= static_cast<int>(m_IndexList.size()) || m_IndexList[entry].path != out.IndexPath) continue;
      m_IndexList[entry].selected = 0;
      // The rest of the selection is loaded already: the change must not load it again.
      m_ChangingSelection = true;
      DeselectFailedEntry(item);
      m_ChangingSelection = false;
      // Erasing moves the later pairs down, so the loop over the pairs is left at once; the next
      // left-out entry starts again from the first pair.
      m_IndexSelectionOrder.erase(m_IndexSelectionOrder.begin() + static_cast<long>(pair));
      break;
    }
  }
}

namespace {

// Holds back the user's input to one window (and its closing) while it waits; other windows,
// such as a password dialog, take theirs.
class CInputHold : public QObject {
 public:
  // A filter on the application sees events before their targets do. The destructor removes it, so
  // input is released however the holding scope is left.
  explicit CInputHold(QWidget* window) : m_Window(window) { QApplication::instance()->installEventFilter(this); }
  ~CInputHold() override { QApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Close: {
        auto* widget = qobject_cast<QWidget*>(target);
        // Dialogs opened over the held window are windows of their own, so window() differs and
        // their input passes. Painting and timers are not among the cases above and go on as
        // usual.
        if (widget != nullptr && widget->window() == m_Window) {
          // Returning true just stops the delivery. A close event starts out accepted, so it must
          // be ignored explicitly for the window to stay open.
          event->ignore();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* m_Window;
};

}  // namespace

int CObvFilePlayerMain::LoadIndexEntries(const std::vector<SFileInformationLite>& records,
                                         std::vector<SLeftOutEntry>* leftOut) {
  constexpr int kProgressDelayMs = 300;
  // In place before the passwords are asked for, so the main window takes no input during either
  // part of the load; it is released when this method returns.
  CInputHold hold(this);
  m_IndexLoading = true;
  // Here, before the wait, the password dialog is the only window that asks the user.
  *leftOut = m_Core2->PrepareLoad(records);
  QEventLoop loop;
  int result = 0;
  // The worker uses this method's local variables by reference, so it must be joined before they
  // go out of scope.
  std::thread worker([&] {
    result = m_Core2->CompleteLoad();
    // Queued to the loop's own thread. If the load ends before exec() starts, the call waits in
    // the queue and ends the loop once it runs; a direct quit() at that moment would have no
    // effect and the window would wait forever.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });

  std::unique_ptr<QProgressDialog> progress;
  QTimer poll;
  // By the clock: on a busy machine the polls come late, and counting them would delay the progress.
  QElapsedTimer waited;
  waited.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    int done = 0;
    int total = 0;
    // Called on the user-interface thread while CompleteLoad may still be running on the worker,
    // so an engine has to allow both at the same time.
    m_Core2->GetLoadProgress(&done, &total);
    if (!progress && waited.elapsed() >= kProgressDelayMs) {
      // With minimum and maximum both 0 the bar just shows activity. The null button text leaves
      // out the cancel button, as nothing here could stop the load.
      progress = std::make_unique<QProgressDialog>("Loading the index files...", QString(), 0, 0, this);
      progress->setWindowModality(Qt::WindowModal);
      // The delay has already been waited out above; the dialog's own default delay would come on
      // top of it.
      progress->setMinimumDuration(0);
      progress->show();
    }
    if (progress) {
      progress->setMaximum(total);
      progress->setValue(done);
    }
  });
  // At 50 ms a poll, a load that ends within about 300 ms shows no progress dialog.
  poll.start(50);
  loop.exec();
  // Joining also makes the worker's write to `result` visible here, so the value needs no lock.
  worker.join();
  poll.stop();
  progress.reset();
  m_IndexLoading = false;
  // The list is emptied before the messages go out, in the order they came. Posting them instead
  // of handling them here lets the caller show the loaded files first.
  for (const auto& [message, wParam, lParam] : std::exchange(m_HeldMessages, {})) {
    ui::PostMessage(this, message, wParam, lParam);
  }
  return result;
}

// --- Shutdown ----------------------------------------------------------------------------

void CObvFilePlayerMain::done(int result) {
  // Settings are saved and the engines stopped before the base class ends the dialog; the
  // destructor's later call then finds m_ShutDown set.
  Shutdown();
  CSkinnedDialog::done(result);
}

void CObvFilePlayerMain::Shutdown() {
  if (m_ShutDown) return;
  m_ShutDown = true;
  // Folders are written back just when initialisation got through; before that the edits may be
  // null and would hold nothing worth keeping.
  if (CObvFilePlayerApp* app = CObvFilePlayerApp::Get(); app != nullptr && m_Initialized == 1) {
    app->Movie = m_MovieEdit->text().toStdString();
    app->IndexFile = m_IndexEdit->text().toStdString();
    app->Audio = m_AudioEdit->text().toStdString();
    app->FileSave = m_SaveFolder;
  }
  // Done even after a failed initialisation, so both engines have to accept this call without
  // having loaded a file.
  m_Core2->Unload();
  m_Core->Uninitialize();
}
