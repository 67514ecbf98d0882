#pragma once
// The picture control of select-file mode with its dewarper: panoramic pictures are steered
// by dragging (pan, tilt) and the mouse wheel (zoom); a context menu offers the file's
// properties and the camera's dewarp presets.
//
// Threads: the frame hand-over (Lock, SetFrameHeader, SetFrameBits, SetDrawMode, Render,
// Unlock, then RequestRepaint) may run on an engine thread; everything else runs on the
// user-interface thread. Lock order: the image lock before the dewarper lock.

#include <functional>
#include <memory>

#include "platform/os/CriticalSection.h"
#include "player/app/DewarpSteering.h"
#include "player/app/ObvCommonImageCtrl.h"

class Dewarper;
class IDewarpViewOwner;
class QMenu;
struct SDewarpPresetList;

namespace os {
class CDynamicLibrary;
}

class CObvDewarpImageCtrl : public TDewarpSteering<CObvCommonImageCtrl> {
 public:
  // Menu commands.
  enum : int { kCommandProperties = 156, kCommandFirstPreset = 40000, kCommandLastPreset = 40020 };

  explicit CObvDewarpImageCtrl(QWidget* parent = nullptr);
  ~CObvDewarpImageCtrl() override;

  void SetOwner(IDewarpViewOwner* owner) { m_Owner = owner; }
  // The main dialog's properties command (menu item "Properties").
  void SetPropertiesCommand(std::function<void()> command) { m_PropertiesCommand = std::move(command); }

  void Lock() { m_ImageLock.Enter(); }
  void Unlock() { m_ImageLock.Leave(); }
  // The frame hand-over; the caller holds the image lock. The header comes first.
  void SetFrameHeader(const BITMAPINFOHEADER* header);
  void SetFrameBits(const uint8_t* bits);
  void Render() override;
  // Safe from any thread: the paint runs later on the user-interface thread.
  void RequestRepaint() { CObvCommonImageCtrl::RequestRepaint(); }

  // The panoramic dewarper when presets were found and the dewarping library is loaded
  // (null: not loaded), else the pass-through one. Does not redraw.
  void SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound);
  // Without taking the dewarper lock; the control keeps ownership.
  void GetDewarper(Dewarper** out) { *out = m_Dewarper.get(); }
  bool IsDewarping() const { return m_Dewarping != 0; }

  // The context menu, or null where none is shown (full screen, hidden control).
  std::unique_ptr<QMenu> CreateContextMenu();
  void OnPresetCommand(int id);
  void OnProperties();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  bool IsSteering() const override { return m_Dewarping == 1; }
  void SelectSteeredView(int view) override;
  void MoveSteeredView(int dx, int dy, int dzoom) override;
  void RedrawSteered() override { Redraw(); }

 private:
  void Redraw();

  std::unique_ptr<Dewarper> m_Dewarper;
  int m_Dewarping = 0;
  os::CCriticalSection m_DewarperLock{4000};
  IDewarpViewOwner* m_Owner = nullptr;
  std::function<void()> m_PropertiesCommand;
};
