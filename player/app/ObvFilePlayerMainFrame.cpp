// The main dialog's frame: caption buttons, dragging and sizing, the layout of its controls,
// full screen, and the dewarp presets of panoramic cameras.

#include <cmath>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "platform/os/FileSystem.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvFilePlayerLayoutView.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonListCtrl.h"
#include "player/app/ObvCommonSliderCtrl.h"
#include "player/app/ObvCommonStatic2.h"
#include "player/app/ObvFilePlayerInformation.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/ObvDewarpImageCtrl.h"
#include "player/app/PlayerTextRoutines.h"
#include "player/app/QlvGlobalGdiObjects.h"

namespace {

// OnSize measures growth from these too, so the rectangles LayoutControls stores have to be
// computed for a window of 900 by 589.
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 589;

// Lets the text of label 1073 serve as a key: " Cam 1 " gives "Cam 1". Blanks alone give an empty
// string, which LoadPreset refuses.
CStdStr Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Works from m_Width and m_Height, so both have to be set first. It must run after each change of
// size, before m_PictureRect is read.
void CObvFilePlayerMain::ComputeFrameRects() {
  // Qt rectangles are inclusive: (left, top, right, bottom) exclusive edges less one.
  const auto rect = [](int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); };
  m_TitleBarRect = rect(1, 1, m_Width - 1, 22);
  // Slot 0 is the rightmost, and each slot is 17 wide with 2 pixels between. At a width of 900
  // slot 0 covers 880 to 897 and slot 1 covers 861 to 878.
  for (int i = 0; i < 4; ++i) m_CaptionRects[i] = rect(m_Width - 19 * i - 20, 3, m_Width - 19 * i - 3, 20);
  // Lies inside frame 1017 of LayoutControls: 7 pixels in from its sides, 23 from its top and 13
  // from its bottom. The numbers here and there have to change together.
  m_PictureRect = rect(393, 74, m_Width - 22, m_Height - 126);
  m_SizeGripRect = rect(m_Width - 20, m_Height - 20, m_Width - 2, m_Height - 2);
  SetTitleBarRect(m_TitleBarRect);
}

// --- Caption buttons ---------------------------------------------------------------------

void CObvFilePlayerMain::OnBnClickedClose() { EndDialog(ui::IDOK); }

void CObvFilePlayerMain::OnBnClickedMinimize() { showMinimized(); }

void CObvFilePlayerMain::OnBnClickedInformation() {
  CObvFilePlayerInformation information(this);
  if (information.DoModal() == ui::IDCANCEL) EndDialog(ui::IDOK);
}

void CObvFilePlayerMain::OnBnClickedMaximize() {
  Control<QWidget>(1001)->hide();
  Control<QWidget>(1004)->show();
  // Saved before the window grows, since OnBnClickedRestore goes back to it. 1001 and 1004 share
  // one caption slot, so these two methods hide one and show the other.
  m_RestoreRect = geometry();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) setGeometry(screen->availableGeometry());
  m_Maximized = true;
}

void CObvFilePlayerMain::OnBnClickedRestore() {
  Control<QWidget>(1004)->hide();
  Control<QWidget>(1001)->show();
  setGeometry(m_RestoreRect);
  m_Maximized = false;
}

// --- Title bar, size grip and painting ---------------------------------------------------

bool CObvFilePlayerMain::IsSizingBlocked() const {
  // ApplyControlSet toggles 1012 for normal and 1015 for fast play; either one blocks the size
  // grip and the title bar's double click.
  return Control<CObvCommonButton>(1012)->IsToggled() || Control<CObvCommonButton>(1015)->IsToggled();
}

void CObvFilePlayerMain::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton && !m_Maximized && !IsSizingBlocked() && m_SizeGripRect.contains(point)) {
    // The window system is asked first. Without a window handle, or when it refuses,
    // mouseMoveEvent does the resize itself.
    if (windowHandle() == nullptr || !windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge)) {
      m_Resizing = true;
      // Pointer and size are kept from the press, so each move is computed from the start and not
      // from the last step.
      m_ResizeOrigin = event->globalPosition().toPoint();
      m_ResizeStart = size();
    }
    return;
  }
  // A maximised window stays where it is.
  if (m_Maximized && m_TitleBarRect.contains(point)) return;
  CSkinnedDialog::mousePressEvent(event);
}

void CObvFilePlayerMain::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_Resizing && (event->buttons() & Qt::LeftButton)) {
    const QPoint moved = event->globalPosition().toPoint() - m_ResizeOrigin;
    // A start width of 1000 moved by -150 gives 850, which is raised to 900.
    resize(std::max(kMinWidth, m_ResizeStart.width() + moved.x()), std::max(kMinHeight, m_ResizeStart.height() + moved.y()));
    return;
  }
  // A move without the left button ends the resize. The sizing cursor then appears under the same
  // conditions as those mousePressEvent sets for starting one.
  m_Resizing = false;
  if (!m_Maximized && !IsSizingBlocked() && m_SizeGripRect.contains(point)) setCursor(Qt::SizeFDiagCursor);
  else unsetCursor();
  CSkinnedDialog::mouseMoveEvent(event);
}

void CObvFilePlayerMain::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_TitleBarRect.contains(event->position().toPoint()) && !IsSizingBlocked()) {
    if (m_Maximized) OnBnClickedRestore(); else OnBnClickedMaximize();
    return;
  }
  CSkinnedDialog::mouseDoubleClickEvent(event);
}

void CObvFilePlayerMain::paintEvent(QPaintEvent* event) {
  CSkinnedDialog::paintEvent(event);
  QPainter painter(this);
  if (!m_Maximized && !m_FullScreen) PlayerSkin().DrawBitmap(painter, m_SizeGripRect);
}

void CObvFilePlayerMain::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    for (int id : {1000, 1001, 1002, 1003, 1004}) {
      if (auto* button = Control<CObvCommonButton>(id)) button->SetActive(isEnabled() ? 1 : 0);
    }
  }
  CSkinnedDialog::changeEvent(event);
}

void CObvFilePlayerMain::keyPressEvent(QKeyEvent* event) {
  if (m_FullScreen && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) return;
  // Full screen needs a movie file or a selected index item, and an engine that is not in state 7,
  // the stopped state in OnChangePlayState. The key is used up even when this fails.
  if (!m_FullScreen && event->key() == Qt::Key_F && (event->modifiers() & Qt::ControlModifier)) {
    if (IsSelectFileMode()) {
      if (m_Core->HasMovieFile() && m_Core->GetState() != 7) EnterFullScreen(m_Picture);
    } else if (!SelectedIndexItems().empty() && m_Core2->GetState() != 7) {
      EnterFullScreen(m_LayoutWindow);
    }
    return;
  }
  CSkinnedDialog::keyPressEvent(event);
}

// --- Layout ------------------------------------------------------------------------------

void CObvFilePlayerMain::LayoutControls() {
  // Each rectangle is both applied and remembered. OnSize starts from the remembered one each
  // time, so repeated resizing causes no drift.
  const auto place = [this](int id, const QRect& r) {
    m_LayoutRects[id] = r;
    if (QWidget* control = Control<QWidget>(id)) control->setGeometry(r);
  };
  // (left, top, right, bottom) with exclusive right and bottom edges.
  const auto rect = [](int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); };
  const int W = m_Width;
  const int H = m_Height;
  place(1019, rect(W - 15 - 74, 30, W - 15, 46));
  place(1018, rect(W - 15 - 103, 30, W - 15, 46));

  // right() and bottom() name the last pixel inside, hence the + 1 below: the exclusive edge is
  // 377, but right() gives 376.
  const QRect g1 = rect(14, 51, 377, 310);
  place(1029, g1);
  place(1030, rect(g1.left() + 20, g1.top() + 8, g1.right() + 1 - 20, g1.top() + 34));
  const int edit1Top = g1.top() + 34 + 9;
  place(1031, rect(g1.left() + 25, edit1Top, g1.right() + 1 - 25, edit1Top + 16));
  place(1032, rect(g1.left() + 20, edit1Top + 16 + 10, g1.right() + 1 - 20, edit1Top + 209));

  // Covers both select-file groups: 51 + 2 * 259 + 6 = 575, with 6 for the gap between them.
  // OnBnClickedSelectFileMode shows either this group or those two, so they can share the place.
  const QRect g3 = rect(14, 51, 377, g1.top() + 2 * 259 + 6);
  place(10005, g3);
  place(10003, rect(g3.left() + 20, g3.top() + 8, g3.right() + 1 - 20, g3.top() + 34));
  const int edit3Top = g3.top() + 34 + 9;
  place(10004, rect(g3.left() + 25, edit3Top, g3.right() + 1 - 25, edit3Top + 16));
  place(10002, rect(g3.left() + 20, edit3Top + 16 + 10, g3.right() + 1 - 20, g3.bottom() + 1 - 5));

  const int g2Top = g1.bottom() + 1 + 6;
  const QRect g2 = rect(14, g2Top, 377, g2Top + 259);
  place(1033, g2);
  place(1034, rect(g2.left() + 20, g2.top() + 8, g2.right() + 1 - 20, g2.top() + 34));
  const int edit2Top = g2.top() + 34 + 9;
  place(1035, rect(g2.left() + 25, edit2Top, g2.right() + 1 - 25, edit2Top + 16));
  // Ends 20 pixels earlier than in the first group to leave room for check box 1016: the list
  // stops at 548, the box covers 551 to 571 and the group ends at 575.
  const int list2Bottom = edit2Top + 189;
  place(1036, rect(g2.left() + 20, edit2Top + 16 + 10, g2.right() + 1 - 20, list2Bottom));
  // Measured on the texts the check boxes get after the layout.
  const auto textWidth = [&](int id) {
    const char* text = id == 1016 ? "Synchronize with Image Data" : id == 1022 ? "Rotate 180 degrees" : "Use \"Select Cam or Aud file\" mode";
    // Text advances are fractional: rounding down would cut the last letter off.
    return static_cast<int>(std::ceil(QFontMetricsF(Control<QWidget>(id)->font()).horizontalAdvance(QString::fromUtf8(text))));
  };
  place(1016, rect(g2.left() + 20, list2Bottom + 3, g2.left() + 20 + textWidth(1016) + 15, list2Bottom + 3 + 20));

  // The slider and both button rows hang from the bottom of this frame. In a window of 900 by 589
  // it ends at 476, the slider covers 483 to 509 and the rows 515 to 541 and 548 to 574.
  const QRect p = rect(g1.right() + 1 + 9, 51, W - 15, H - 113);
  place(1017, p);
  place(1058, m_PictureRect);
  if (m_LayoutWindow != nullptr) m_LayoutWindow->setGeometry(m_PictureRect);
  place(1022, rect(p.left(), p.top() - 20, p.left() + textWidth(1022) + 15, p.top()));
  place(10001, rect(14, p.top() - 20, 14 + textWidth(10001) + 15, p.top()));
  const int sliderTop = p.bottom() + 1 + 7;
  place(1011, rect(p.left() - 6, sliderTop, W - 9, sliderTop + 26));
  const int row1 = sliderTop + 26 + 6;
  const int row2 = row1 + 26 + 7;
  const int firstRow[] = {1069, 1014, 1012, 1015};
  const int secondRow[] = {1071, 1013, 1020, 1067};
  for (int i = 0; i < 4; ++i) {
    const int left = p.left() + i * 85;
    place(firstRow[i], rect(left, row1, left + 80, row1 + 26));
    place(secondRow[i], rect(left, row2, left + 80, row2 + 26));
  }
  place(1021, rect(p.right() + 1 - 80, row1, p.right() + 1, row1 + 26));
  place(1066, rect(p.right() + 1 - 80, row2, p.right() + 1, row2 + 26));
  LayoutTimeLabels(m_PictureRect);
}

void CObvFilePlayerMain::LayoutTimeLabels(const QRect& area) {
  const QFontMetrics metrics(PlayerSkin().Font());
  const auto extent = [&](const std::string& text) { return metrics.size(Qt::TextSingleLine, QString::fromStdString(text)); };
  // Sizes come from sample texts. The formats print a fixed number of digits per field, so a
  // default time stands for the others and the labels need not move as time runs.
  const QSize t = extent(FormatTimeCode(SObvCoreTime()));
  const QSize image = extent(" Image : ");
  const QSize audio = extent(" Audio : ");
  const int captionWidth = std::max(image.width(), audio.width());
  const QSize r = extent(FormatRangeTime(SObvCoreTime()));
  const QSize s = extent(" X0 ");
  const int top = area.bottom() + 1 + 3;
  const int second = top + t.height() + 4;
  const auto set = [this](int id, const QRect& rectangle) {
    if (QWidget* control = Control<QWidget>(id)) control->setGeometry(rectangle);
  };
  const QRect image1059(area.left(), top, captionWidth + 2, t.height());
  set(1059, image1059);
  set(1060, QRect(area.left(), second, captionWidth + 2, t.height()));
  const QRect time1061(image1059.right() + 1 + 1, top, t.width(), t.height());
  set(1061, time1061);
  set(1062, QRect(time1061.left(), second, t.width(), t.height()));
  const QRect range1064(area.right() - r.width(), top, r.width(), r.height());
  set(1064, range1064);
  set(1065, QRect(range1064.left(), top + r.height() + 4, r.width(), r.height()));
  set(1063, QRect(time1061.right() + 1 + 1, top, s.width(), s.height()));
  // Measured on the labels themselves, so their texts have to be set before the layout.
  const auto captionOf = [&](int id) { return metrics.size(Qt::TextSingleLine, Control<QLabel>(id)->text()); };
  const QSize start = captionOf(1056);
  set(1056, QRect(range1064.left() - 1 - start.width(), top, start.width(), start.height()));
  const QSize end = captionOf(1057);
  set(1057, QRect(range1064.left() - 1 - end.width(), top + start.height() + 4, end.width(), end.height()));
  // Only the left and top of frame 1017 are used. OnSize moves neither, so the stored rectangle
  // still serves after a resize.
  const QRect picture = m_LayoutRects.count(1017) != 0 ? m_LayoutRects.at(1017) : area;
  const QSize camera = captionOf(1074);
  const QRect camera1074(picture.left() + 7, picture.top() + 8, camera.width(), camera.height());
  set(1074, camera1074);
  set(1073, QRect(camera1074.right() + 1 + 5, camera1074.top(), area.right() - camera1074.right() - 5, extent(" ").height()));
}

void CObvFilePlayerMain::PlaceImageArea(const QRect& picture) {
  // Keeps 25 pixels free for the time labels, which hang from the shortened area. At the minimum
  // size the height of 389 becomes 364; a height under 25 becomes 0, not negative.
  const QRect area(picture.left(), picture.top(), picture.width(), std::max(0, picture.height() - 25));
  if (!m_FullScreen) {
    m_Picture->setGeometry(area);
    if (m_LayoutWindow != nullptr) m_LayoutWindow->setGeometry(area);
  }
  LayoutTimeLabels(area);
}

void CObvFilePlayerMain::resizeEvent(QResizeEvent* event) {
  CSkinnedDialog::resizeEvent(event);
  // The window system makes the window full screen after the request: the picture follows.
  if (m_FullScreen && m_FullScreenWindow != nullptr) m_FullScreenWindow->setGeometry(rect());
  OnSize(width(), height());
}

void CObvFilePlayerMain::OnSize(int cx, int cy) {
  // Until m_Initialized is 1 there is no layout to adjust. In full screen the old layout is kept
  // for the return.
  if (m_Initialized != 1 || m_FullScreen) return;
  if (cx < kMinWidth || cy < kMinHeight) {
    // The larger size brings another resizeEvent, and that call does the layout.
    resize(std::max(cx, kMinWidth), std::max(cy, kMinHeight));
    return;
  }
  m_Width = cx;
  m_Height = cy;
  ComputeFrameRects();
  const int captionIds[] = {1000, 1001, 1002, 1003};
  for (int i = 0; i < 4; ++i) Control<QWidget>(captionIds[i])->setGeometry(m_CaptionRects[i]);
  Control<QWidget>(1004)->setGeometry(m_CaptionRects[1]);

  const int dx = cx - kMinWidth;
  const int dy = cy - kMinHeight;
  // The stacked groups 1029 and 1033 share the added height: the upper grows by h, the lower moves
  // down by h and grows by h. With 11 extra pixels h is 5, and the odd one stays below the lower
  // group.
  const int h = dy / 2;
  for (const auto& [id, initial] : m_LayoutRects) {
    QRect r = initial;
    switch (id) {
      case 1012: case 1013: case 1014: case 1015: case 1020: case 1021: case 1066: case 1067: case 1069: case 1071:
      case 1016: case 1011:
        r.translate(0, dy);
        break;
      case 1034: case 1035:
        r.translate(0, h);
        break;
      case 1019: case 1018:
        r.translate(dx, 0);
        break;
      case 1029: case 10005: case 1032: case 10002:
        r.setBottom(r.bottom() + h);
        break;
      case 1017:
        r.setRight(r.right() + dx);
        r.setBottom(r.bottom() + dy);
        break;
      case 1033: case 1036:
        r.setTop(r.top() + h);
        r.setBottom(r.bottom() + 2 * h);
        break;
      case 1058:
        // The picture area is placed by PlaceImageArea after the loop, from the m_PictureRect just
        // computed.
        continue;
      default:
        break;
    }
    Control<QWidget>(id)->setGeometry(r);
  }
  PlaceImageArea(m_PictureRect);
  update();
}

// --- Full screen -------------------------------------------------------------------------

QWidget* CObvFilePlayerMain::FullScreenWindow() const {
  // Has to name the window keyPressEvent gave to EnterFullScreen, so the mode must not change
  // during full screen.
  return IsSelectFileMode() ? static_cast<QWidget*>(m_Picture) : static_cast<QWidget*>(m_LayoutWindow);
}

void CObvFilePlayerMain::EnterFullScreen(QWidget* window) {
  if (window == nullptr) return;
  m_SavedPlacement = window->geometry();
  m_SavedDialogGeometry = geometry();
  // Set before the window grows, so that OnSize leaves the layout alone when the resize events
  // arrive.
  m_FullScreen = true;
  // Taken before the children are hidden, because hiding the focused one moves the focus.
  m_FocusBeforeFullScreen = focusWidget();
  m_HiddenControls.clear();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Children already hidden are not listed, or LeaveFullScreen would show controls that the
    // current mode keeps hidden.
    if (child == window || child->isHidden()) continue;
    m_HiddenControls.push_back(child);
    child->hide();
  }
  // resizeEvent stretches this window over the dialog, so it has to be known before
  // showFullScreen.
  m_FullScreenWindow = window;
  showFullScreen();
  // Without a window manager the request alone changes nothing.
  if (QScreen* shown = screen()) setGeometry(shown->geometry());
  window->setGeometry(rect());
  window->raise();
  window->show();
  activateWindow();
}

void CObvFilePlayerMain::LeaveFullScreen(QWidget* window) {
  // Cleared first, so the resize events of the return reach OnSize again. The window's saved
  // geometry is put back afterwards, over what that layout gave it.
  m_FullScreen = false;
  m_FullScreenWindow = nullptr;
  showNormal();
  setGeometry(m_SavedDialogGeometry);
  if (window != nullptr) window->setGeometry(m_SavedPlacement);
  // Shown before the focus goes back, as a hidden widget cannot hold it.
  for (QWidget* control : m_HiddenControls) control->show();
  m_HiddenControls.clear();
  if (m_FocusBeforeFullScreen) m_FocusBeforeFullScreen->setFocus();
  update();
}

void CObvFilePlayerMain::OnHotKey() {
  if (m_FullScreen) LeaveFullScreen(FullScreenWindow());
}

// --- Dewarp presets ----------------------------------------------------------------------

std::string CObvFilePlayerMain::PresetFilePath(const CStdStr& cameraName) const {
  // The name comes from a file name or an index file: it must stay a plain file name.
  if (cameraName.empty() || cameraName == "." || cameraName == ".." || cameraName.find_first_of("/\\") != std::string::npos ||
      cameraName.find('\0') != std::string::npos) {
    return {};
  }
  CStdStr base;
  if (IsSelectFileMode()) {
    // The preset folder lies beside the movie's folder, so the parent is taken twice; for an index
    // file it lies next to the file itself.
    base = GetParentFolder(GetParentFolder(m_MovieEdit->text().toStdString()));
  } else {
    base = GetParentFolder(m_IndexEdit->text().toStdString());
  }
  return base + "/preset/" + cameraName + ".prt";
}

// True means that m_DewarpPresets holds a list for the camera, which ApplyDewarpPresets relies on.
// A failure is not remembered, so the next call looks at the disk again.
bool CObvFilePlayerMain::LoadPreset(const CStdStr& cameraName) {
  if (cameraName.empty() || m_DewarpLibrary == nullptr) return false;
  if (m_DewarpPresets.count(cameraName) != 0) return true;
  const std::string path = PresetFilePath(cameraName);
  if (path.empty()) return false;
  os::SFileAttributeData attributes;
  if (!os::GetFileAttributesEx(path, &attributes)) return false;
  SDewarpPresetList list;
  if (!ReadDewarpPresetFile(path, &list)) return false;
  m_DewarpPresets.emplace(cameraName, std::move(list));
  return true;
}

bool CObvFilePlayerMain::LoadPresetOfCurrentCamera() { return LoadPreset(Trimmed(Control<CObvCommonStatic2>(1073)->GetText())); }

bool CObvFilePlayerMain::AppendPresetMenu(QMenu* menu) {
  const auto found = m_DewarpPresets.find(Trimmed(Control<CObvCommonStatic2>(1073)->GetText()));
  if (menu == nullptr || found == m_DewarpPresets.end()) return false;
  QMenu* presets = menu->addMenu("Preset");
  for (size_t i = 0; i < found->second.Presets.size(); ++i) {
    QAction* action = presets->addAction(QString::fromStdString(found->second.Presets[i].Name));
    // Carries 40000 plus the place in the list, so the third preset gets 40002. GetPreset takes
    // the bare index.
    action->setData(static_cast<int>(40000 + i));
  }
  return true;
}

bool CObvFilePlayerMain::GetPreset(int index, SDewarpPreset* preset, int* mount) {
  const auto found = m_DewarpPresets.find(Trimmed(Control<CObvCommonStatic2>(1073)->GetText()));
  // An index of 2 needs at least 3 presets. On failure preset and mount stay untouched.
  if (found == m_DewarpPresets.end() || index < 0 || found->second.Presets.size() < static_cast<size_t>(index) + 1) return false;
  *preset = found->second.Presets[index];
  *mount = found->second.Mount;
  return true;
}

void CObvFilePlayerMain::AppendPresetMenu(QMenu& menu) {
  // The result can be dropped: without a list the other overload adds no submenu.
  LoadPresetOfCurrentCamera();
  AppendPresetMenu(&menu);
}

void CObvFilePlayerMain::ApplyDewarpPresets() {
  // A camera without a preset file gets an empty list: the pass-through dewarper.
  const auto presetsOf = [this](const CStdStr& camera, bool named, SDewarpPresetList* list) {
    if (!named || !LoadPreset(camera)) return false;
    *list = m_DewarpPresets.at(camera);
    return true;
  };
  if (IsSelectFileMode()) {
    // The first selected movie decides; without one the picture keeps its dewarper.
    const auto selected = std::find_if(m_MovieList.begin(), m_MovieList.end(), [](const SFileInformationLite& e) { return e.selected == 1; });
    if (selected == m_MovieList.end()) return;
    CStdStr camera;
    SDewarpPresetList list;
    const bool named = GetCameraNameFromFileName(selected->name, &camera) == 1;
    const bool found = presetsOf(camera, named, &list);
    m_Picture->SelectDewarper(list, m_DewarpLibrary.get(), found);
    return;
  }
  // Entry i shows in pane i.
  const std::vector<CObvFilePlayerLayoutView*>& panes = m_LayoutWindow->Panes();
  // Stops at the shorter of entries and panes. An entry that is not loaded leaves its pane's
  // dewarper alone.
  for (int i = 0; i < m_Core2->GetEntryCount() && i < static_cast<int>(panes.size()); ++i) {
    if (!m_Core2->IsEntryLoaded(i)) continue;
    SIndexHeader header;
    SDewarpPresetList list;
    const bool named = ReadIndexHeader(m_Core2->GetEntryPath(i), &header);
    const bool found = presetsOf(header.cameraName, named, &list);
    panes[static_cast<size_t>(i)]->SelectDewarper(list, m_DewarpLibrary.get(), found);
  }
}
