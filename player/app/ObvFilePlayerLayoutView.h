#pragma once
// One pane of index mode: the picture of one index entry, fitted and dewarped as in the
// picture control, a text when there is no picture, a blue border when it is the selected
// pane, and a context menu (rotate, properties, dewarp presets).
//
// Threads: see ILayoutPaneSink. Mouse, menus and activation run on the user-interface
// thread; the dewarper is changed and steered under the image lock, since a scheduler thread
// may be rendering through it.

#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "platform/draw/DrawSurface.h"
#include "platform/os/CriticalSection.h"
#include "player/app/DewarpSteering.h"
#include "player/app/LayoutPaneSink.h"
#include "player/app/PictureFrame.h"
#include "player/app/UrgentRepaint.h"

class CLayoutFrameWnd;
class ILayoutViewOwner;
class QMenu;

class CObvFilePlayerLayoutView : public TDewarpSteering<QWidget>, public ILayoutPaneSink {
 public:
  enum : int {
    kCommandProperties = 32790,
    kCommandRotate180 = 32791,
    kCommandFirstPreset = 40000,
    kCommandLastPreset = 40020,
  };

  explicit CObvFilePlayerLayoutView(QWidget* parent = nullptr);
  ~CObvFilePlayerLayoutView() override;

  void SetOwner(ILayoutViewOwner* owner) { m_Owner = owner; }

  // ILayoutPaneSink
  void Lock() override { m_ImageLock.Enter(); }
  void Unlock() override { m_ImageLock.Leave(); }
  void ClearText() override { m_Text.clear(); }
  void SetFrameHeader(const BITMAPINFOHEADER& header) override { m_Frame.SetHeader(header); }
  void SetFrameBits(const uint8_t* bits) override { m_Frame.SetBits(bits); }
  void SetDisplayState(int state) override { m_DisplayState = state; }
  void DrawCameras() override;
  void Paint() override;
  void ShowText(const std::string& text) override;
  void SetEntry(CQlvIndexFile2* entry) override { m_Entry.store(entry); }
  CQlvIndexFile2* GetEntry() const override { return m_Entry.load(); }
  bool IsSelectedPane() const override { return m_Selected.load(); }
  void SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound) override;
  Dewarper* GetDewarper() override { return m_Dewarper.get(); }
  void GetImagePlacement(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override;

  // Becoming (or ceasing to be) the frame's active pane.
  void OnActivateView(bool activate);
  bool IsDewarping() const { return m_Dewarping != 0; }
  std::string GetText();

  // The context menu, or null in full screen.
  std::unique_ptr<QMenu> CreateContextMenu();
  void OnRotate180();
  void OnProperties();
  void OnPresetCommand(int id);
  void MoveView(int dx, int dy, int dzoom);

  const draw::CDrawSurface& Surface() const { return m_Surface; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  bool IsSteering() const override { return m_Dewarping == 1; }
  void SelectSteeredView(int view) override;
  void MoveSteeredView(int dx, int dy, int dzoom) override { MoveView(dx, dy, dzoom); }
  void RedrawSteered() override { RenderAndPaint(); }

 private:
  CLayoutFrameWnd* Frame() const;
  void RenderAndPaint();

  std::atomic<bool> m_Selected{false};
  CUrgentRepaint m_Repaint;
  CFrameStore m_Frame;
  int m_DisplayState = 2;
  os::CCriticalSection m_ImageLock{4000};
  std::string m_Text = "No Camera";
  draw::CDrawSurface m_Surface;
  std::atomic<CQlvIndexFile2*> m_Entry{nullptr};
  std::unique_ptr<Dewarper> m_Dewarper;
  int m_Dewarping = 0;
  bool m_FullScreen = false;
  // The client size of the last resize: scheduler threads render without asking the widget.
  int m_ClientWidth = 0;
  int m_ClientHeight = 0;
  ILayoutViewOwner* m_Owner = nullptr;
};
