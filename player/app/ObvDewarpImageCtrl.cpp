/*
 * Shows frames through an optional dewarper and lets the user choose its preset from a context
 * menu. Frame and surface belong to the image lock, the dewarper to its own lock; where both are
 * needed the image lock comes first. Commands change the dewarper under its lock and then call
 * Redraw, which renders and asks for a paint.
 */
#include "player/app/ObvDewarpImageCtrl.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "player/app/DewarpLibrary.h"
#include "player/app/DewarpPreset.h"
#include "player/app/DewarpViewOwner.h"

CObvDewarpImageCtrl::CObvDewarpImageCtrl(QWidget* parent) : TDewarpSteering(parent) {}

CObvDewarpImageCtrl::~CObvDewarpImageCtrl() {
  // Holding both locks makes sure that no thread which uses them is still working with the
  // dewarper when it goes.
  m_ImageLock.Enter();
  m_DewarperLock.Enter();
  m_Dewarper.reset();
  m_DewarperLock.Leave();
  m_ImageLock.Leave();
}

// Neither this nor SetFrameBits takes the image lock, so the caller must hold it. A null header
// keeps the stored one.
void CObvDewarpImageCtrl::SetFrameHeader(const BITMAPINFOHEADER* header) {
  if (header) m_Frame.SetHeader(*header);
}

void CObvDewarpImageCtrl::SetFrameBits(const uint8_t* bits) { m_Frame.SetBits(bits); }

void CObvDewarpImageCtrl::Render() {
  if (!m_Surface.Reserve(m_ClientWidth, m_ClientHeight)) return;
  // The dewarper's lock is handed over and not taken here; the caller already holds the image
  // lock.
  RenderFrame(m_Surface, m_ClientWidth, m_ClientHeight, m_Frame, m_Dewarper.get(), &m_DewarperLock);
}

void CObvDewarpImageCtrl::SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound) {
  m_DewarperLock.Enter();
  m_Dewarper = MakeDewarper(presets, module, presetsFound);
  // Set under the same lock as the dewarper, so that the two change together.
  m_Dewarping = IsPanoramic(m_Dewarper.get()) ? 1 : 0;
  m_DewarperLock.Leave();
}

// Gives null in full screen or while hidden. Otherwise the caller owns the menu, whose first entry
// is the submenu that is really shown.
std::unique_ptr<QMenu> CObvDewarpImageCtrl::CreateContextMenu() {
  if ((m_Owner != nullptr && m_Owner->IsFullScreen()) || !isVisible()) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  QMenu* file = menu->addMenu(QStringLiteral("Selected File"));
  QAction* properties = file->addAction(QStringLiteral("Properties"));
  QObject::connect(properties, &QAction::triggered, this, [this] { OnProperties(); });
  if (m_Owner != nullptr) {
    m_Owner->AppendPresetMenu(*file);
    ConnectPresetCommands(*file, this, [this](int command) { OnPresetCommand(command); });
  }
  return menu;
}

void CObvDewarpImageCtrl::OnPresetCommand(int id) {
  SDewarpPreset preset;
  int mount = 0;
  // Reset before the lookup, so it stays 0 even when the preset is not found.
  m_Quadrant = 0;
  if (m_Owner == nullptr || !m_Owner->GetDewarpPreset(id - kCommandFirstPreset, &preset, &mount)) return;
  if (preset.Type == 3) m_Quadrant = 1;
  m_DewarperLock.Enter();
  if (m_Dewarper) {
    m_Dewarper->SelectView(0);
    m_Dewarper->Initialize(preset, mount);
  }
  m_DewarperLock.Leave();
  // Called after the dewarper lock is released, because it takes the image lock, which must never
  // be taken second.
  Redraw();
}

void CObvDewarpImageCtrl::OnProperties() {
  if (m_PropertiesCommand) m_PropertiesCommand();
}

void CObvDewarpImageCtrl::paintEvent(QPaintEvent* event) {
  m_ImageLock.Enter();
  // The lock keeps a render on another thread from changing the surface while it is copied.
  CObvCommonImageCtrl::paintEvent(event);
  m_ImageLock.Leave();
}

void CObvDewarpImageCtrl::resizeEvent(QResizeEvent* event) {
  m_ImageLock.Enter();
  CObvCommonImageCtrl::resizeEvent(event);
  m_ImageLock.Leave();
}

void CObvDewarpImageCtrl::mousePressEvent(QMouseEvent* event) {
  // The control takes the keyboard focus when a drag starts.
  if (IsSteering() && event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
  TDewarpSteering::mousePressEvent(event);
}

void CObvDewarpImageCtrl::SelectSteeredView(int view) {
  m_DewarperLock.Enter();
  if (m_Dewarper) m_Dewarper->SelectView(view);
  m_DewarperLock.Leave();
}

void CObvDewarpImageCtrl::contextMenuEvent(QContextMenuEvent* event) {
  // The outer menu must live until exec returns, since it owns the submenu.
  if (std::unique_ptr<QMenu> menu = CreateContextMenu()) {
    QMenu* shown = menu->actions().isEmpty() ? nullptr : menu->actions().first()->menu();
    if (shown) shown->exec(event->globalPos());
  }
}

void CObvDewarpImageCtrl::MoveSteeredView(int dx, int dy, int dzoom) {
  m_DewarperLock.Enter();
  if (m_Dewarper) {
    // MoveView reports the new position through these; it is not needed here.
    int pan = 0, tilt = 0, zoom = 0;
    m_Dewarper->MoveView(dx, dy, dzoom, &pan, &tilt, &zoom);
  }
  m_DewarperLock.Leave();
}

void CObvDewarpImageCtrl::Redraw() {
  m_ImageLock.Enter();
  Render();
  m_ImageLock.Leave();
  // Only the rendering needs the lock; the paint comes later and takes it again.
  update();
}
