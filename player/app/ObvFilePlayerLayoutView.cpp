/*
 * Draws one pane into an off-screen surface and copies that to the widget when Qt paints. Frames,
 * text, selection, presets and steering all lead to DrawCameras, which composes the picture, then
 * the text, then the border. The image lock guards the frame, text, surface and dewarper, because
 * other threads may render here. Drawing and showing are separate steps: after DrawCameras, a
 * caller still has to ask for a repaint through Paint or update.
 */
#include "player/app/ObvFilePlayerLayoutView.h"

#include <vector>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>

#include "player/app/DewarpLibrary.h"
#include "player/app/DewarpPreset.h"
#include "player/app/DewarpViewOwner.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/LayoutViewOwner.h"

namespace {

constexpr uint32_t kBorderColour = draw::Rgb(90, 179, 255);
constexpr int kBorderWidth = 3;
constexpr int kTextMargin = 8;

// A pane's text in lines that fit its width, broken between words; a word longer than the
// width keeps a line of its own.
std::vector<std::string> TextLines(const std::string& text, int width) {
  const QFontMetrics metrics(QGuiApplication::font());
  std::vector<std::string> lines;
  // Each paragraph yields at least one line, so blank lines in the text survive and the result has
  // at least one entry.
  for (const QString& paragraph : QString::fromStdString(text).split('\n')) {
    QString line;
    for (const QString& word : paragraph.split(' ')) {
      const QString longer = line.isEmpty() ? word : line + ' ' + word;
      // The test for an empty line lets an overlong word through instead of pushing an empty line
      // before it. "No Camera" in a pane too narrow for both words becomes "No" and "Camera".
      if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
        lines.push_back(line.toStdString());
        line = word;
      } else {
        line = longer;
      }
    }
    lines.push_back(line.toStdString());
  }
  return lines;
}

}  // namespace

CObvFilePlayerLayoutView::CObvFilePlayerLayoutView(QWidget* parent) : TDewarpSteering(parent) {
  // Qt then skips erasing the background, so paintEvent has to cover the whole pane itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The dewarper goes under the image lock, since a render on another thread may be using it.
CObvFilePlayerLayoutView::~CObvFilePlayerLayoutView() {
  m_ImageLock.Enter();
  m_Dewarper.reset();
  m_ImageLock.Leave();
}

// Expects the caller to hold the image lock, and changes only the surface. When the surface can't
// be reserved, nothing is drawn.
void CObvFilePlayerLayoutView::DrawCameras() {
  if (!m_Surface.Reserve(m_ClientWidth, m_ClientHeight)) return;
  RenderFrame(m_Surface, m_ClientWidth, m_ClientHeight, m_Frame, m_Dewarper.get(), nullptr);
  if (!m_Text.empty()) {
    // Centred as a block, each line centred in its row.
    const std::vector<std::string> lines = TextLines(m_Text, m_ClientWidth - 2 * kTextMargin);
    const int row = QFontMetrics(QGuiApplication::font()).height() + 2;
    // Three rows of 20 in a height of 200 start at 70. Too many rows make the value negative, and
    // the block then overhangs top and bottom alike.
    int top = (m_ClientHeight - row * static_cast<int>(lines.size())) / 2;
    for (const std::string& line : lines) {
      m_Surface.DrawTextCentred(draw::SRect{0, top, m_ClientWidth, top + row}, line, draw::Rgb(255, 255, 255),
                                draw::Rgb(0, 0, 0));
      top += row;
    }
  }
  // m_FullScreen is the state seen at the last resize, so drawing threads need not ask the owner.
  if (m_Selected.load() && !m_FullScreen) {
    m_Surface.FrameRect(draw::SRect{0, 0, m_ClientWidth - 1, m_ClientHeight - 1}, kBorderWidth, kBorderColour);
  }
}

void CObvFilePlayerLayoutView::Paint() { m_Repaint.Request(this); }

bool CObvFilePlayerLayoutView::event(QEvent* event) {
  // The repaint helper sees each event first, as Paint's requests come back through here; what it
  // doesn't handle goes on to the base class.
  return m_Repaint.Handle(this, event) || TDewarpSteering<QWidget>::event(event);
}

void CObvFilePlayerLayoutView::ShowText(const std::string& text) {
  m_ImageLock.Enter();
  m_Text = text;
  DrawCameras();
  m_ImageLock.Leave();
  // Requested after the lock is released, since paintEvent takes the same lock.
  Paint();
}

std::string CObvFilePlayerLayoutView::GetText() {
  m_ImageLock.Enter();
  std::string text = m_Text;
  m_ImageLock.Leave();
  return text;
}

void CObvFilePlayerLayoutView::SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound) {
  // Built before taking the lock, so rendering isn't held up meanwhile. The swap under the lock
  // also destroys the old dewarper while no render is using it. Nothing is redrawn here.
  std::unique_ptr<Dewarper> dewarper = MakeDewarper(presets, module, presetsFound);
  m_ImageLock.Enter();
  m_Dewarper = std::move(dewarper);
  m_Dewarping = IsPanoramic(m_Dewarper.get()) ? 1 : 0;
  m_ImageLock.Leave();
}

// The position is that of the fitted picture within the pane, but the size is the stored frame's
// own, not the fitted one. Null pointers are skipped.
void CObvFilePlayerLayoutView::GetImagePlacement(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  m_ImageLock.Enter();
  const RECT picture =
      FitPicture(RECT{0, 0, m_ClientWidth, m_ClientHeight}, ImageRectOf(m_Frame.Width(), m_Frame.Height()));
  if (x) *x = picture.left;
  if (y) *y = picture.top;
  if (width) *width = m_Frame.Width();
  if (height) *height = m_Frame.Height();
  m_ImageLock.Leave();
}

void CObvFilePlayerLayoutView::OnActivateView(bool activate) {
  m_Selected.store(activate);
  m_ImageLock.Enter();
  // The border is part of the surface, so a change of selection needs a full redraw, not just a
  // repaint.
  DrawCameras();
  m_ImageLock.Leave();
  update();
  if (m_Owner) m_Owner->UpdateCameraName();
}

std::unique_ptr<QMenu> CObvFilePlayerLayoutView::CreateContextMenu() {
  if (m_Owner != nullptr && m_Owner->IsFullScreen()) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  QMenu* file = menu->addMenu(QStringLiteral("Selected File"));
  QAction* rotate = file->addAction(QStringLiteral("Rotate 180 degrees"));
  QAction* properties = file->addAction(QStringLiteral("Properties"));
  rotate->setData(kCommandRotate180);
  properties->setData(kCommandProperties);
  // Both stay false without an entry or an owner, which leaves the two file commands disabled.
  bool hasFile = false;
  bool rotated = false;
  CQlvIndexFile2* entry = GetEntry();
  if (entry != nullptr && m_Owner != nullptr) m_Owner->GetEntryMenuState(entry, &hasFile, &rotated);
  rotate->setEnabled(hasFile);
  properties->setEnabled(hasFile);
  rotate->setCheckable(true);
  rotate->setChecked(entry != nullptr && rotated);
  QObject::connect(rotate, &QAction::triggered, this, [this] { OnRotate180(); });
  QObject::connect(properties, &QAction::triggered, this, [this] { OnProperties(); });
  if (m_Owner != nullptr) {
    m_Owner->AppendPresetMenu(*file);
    ConnectPresetCommands(*file, this, [this](int command) { OnPresetCommand(command); });
  }
  return menu;
}

void CObvFilePlayerLayoutView::OnRotate180() {
  CQlvIndexFile2* entry = GetEntry();
  if (entry != nullptr && m_Owner != nullptr) m_Owner->RotateEntry(entry);
}

void CObvFilePlayerLayoutView::OnProperties() {
  CQlvIndexFile2* entry = GetEntry();
  if (entry != nullptr && m_Owner != nullptr) m_Owner->ShowEntryProperties(entry);
}

void CObvFilePlayerLayoutView::OnPresetCommand(int id) {
  m_Quadrant = 0;
  SDewarpPreset preset;
  int mount = 0;
  // Menu ids count up from kCommandFirstPreset, so command 40002 asks the owner for preset 2.
  if (m_Owner == nullptr || !m_Owner->GetDewarpPreset(id - kCommandFirstPreset, &preset, &mount)) return;
  if (preset.Type == 3) m_Quadrant = 1;
  m_ImageLock.Enter();
  if (m_Dewarper) {
    m_Dewarper->SelectView(0);
    m_Dewarper->Initialize(preset, mount);
  }
  m_ImageLock.Leave();
  RenderAndPaint();
}

// Moves the view without redrawing; RedrawSteered does that. The resulting pan, tilt and zoom are
// not used here.
void CObvFilePlayerLayoutView::MoveView(int dx, int dy, int dzoom) {
  m_ImageLock.Enter();
  if (m_Dewarper) {
    int pan = 0, tilt = 0, zoom = 0;
    m_Dewarper->MoveView(dx, dy, dzoom, &pan, &tilt, &zoom);
  }
  m_ImageLock.Leave();
}

void CObvFilePlayerLayoutView::paintEvent(QPaintEvent*) {
  m_ImageLock.Enter();
  // Covers a paint that arrives before any drawing has created the surface.
  if (!m_Surface.IsCreated()) m_Surface.Reserve(m_ClientWidth, m_ClientHeight);
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), m_Surface.Image(), QRect(0, 0, m_ClientWidth, m_ClientHeight));
  m_ImageLock.Leave();
}

void CObvFilePlayerLayoutView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Asked before taking the lock, so the owner's code doesn't run under it.
  const bool fullScreen = m_Owner != nullptr && m_Owner->IsFullScreen();
  m_ImageLock.Enter();
  m_FullScreen = fullScreen;
  m_ClientWidth = width();
  m_ClientHeight = height();
  // Draws at the new size at once; Qt follows a resize with a paint event, so no update is needed.
  DrawCameras();
  m_ImageLock.Leave();
}

void CObvFilePlayerLayoutView::mousePressEvent(QMouseEvent* event) {
  // A click selects the pane, as activating a view does.
  if (CLayoutFrameWnd* frame = Frame()) frame->SetActiveView(this);
  TDewarpSteering::mousePressEvent(event);
}

void CObvFilePlayerLayoutView::SelectSteeredView(int view) {
  m_ImageLock.Enter();
  if (m_Dewarper) m_Dewarper->SelectView(view);
  m_ImageLock.Leave();
}

void CObvFilePlayerLayoutView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Full screen leaves the maximised state alone, but the base class receives the double click
  // either way.
  if (m_Owner == nullptr || !m_Owner->IsFullScreen()) {
    if (CLayoutFrameWnd* frame = Frame()) frame->ToggleMaximise(this);
  }
  TDewarpSteering::mouseDoubleClickEvent(event);
}

void CObvFilePlayerLayoutView::contextMenuEvent(QContextMenuEvent* event) {
  if (std::unique_ptr<QMenu> menu = CreateContextMenu()) {
    // What pops up is the "Selected File" submenu, not the menu around it. The outer menu owns it
    // and must live until exec returns.
    QMenu* shown = menu->actions().isEmpty() ? nullptr : menu->actions().first()->menu();
    if (shown) shown->exec(event->globalPos());
  }
}

// Null when the parent is not a layout frame; clicks then neither select nor maximise the pane.
CLayoutFrameWnd* CObvFilePlayerLayoutView::Frame() const { return dynamic_cast<CLayoutFrameWnd*>(parentWidget()); }

void CObvFilePlayerLayoutView::RenderAndPaint() {
  m_ImageLock.Enter();
  DrawCameras();
  m_ImageLock.Leave();
  // update() belongs to the user-interface thread, so call this from there.
  update();
}
