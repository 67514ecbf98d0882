#pragma once
// The picture control: keeps the latest decoded frame, renders it fitted into the control
// (aspect ratio kept, bordered in black) into an off-screen surface, and paints that surface.
//
// Rendering may run on any thread while the caller holds the derived control's image lock;
// a paint only copies the surface. Sizes are read from the last resize, not from the window,
// so that rendering off the user-interface thread never touches the widget.

#include <QWidget>

#include <atomic>
#include <vector>

#include "platform/draw/DrawSurface.h"
#include "platform/os/CriticalSection.h"
#include "player/app/PictureFrame.h"
#include "player/app/UrgentRepaint.h"

class QImage;

class CObvCommonImageCtrl : public QWidget {
 public:
  // Draw modes.
  enum : int { kDrawFill = 0, kDrawBitmap = 1, kDrawPicture = 2 };

  explicit CObvCommonImageCtrl(QWidget* parent = nullptr);
  ~CObvCommonImageCtrl() override;

  // Neither repaints.
  void SetDrawMode(int mode) { m_DrawMode = mode; }
  int GetDrawMode() const { return m_DrawMode; }
  // The bitmap of draw mode 1; not owned.
  void SetDrawBitmap(const QImage* bitmap) { m_DrawBitmap = bitmap; }

  // Renders the stored frame into the surface. The caller holds the image lock.
  virtual void Render();

  // A copy of the stored frame's rows (bottom-up, padded to 4 bytes) when its header is
  // `header`'s size, taken under the image lock; false, leaving `bits`, otherwise.
  bool CopyFrameBits(const BITMAPINFOHEADER& header, std::vector<uint8_t>* bits);

  // The size the frame has when fitted into the control, and the frame's own size.
  void GetPictureSize(QSize* picture, QSize* frame);

  // The surface as it was last rendered (for tests and screenshots).
  const draw::CDrawSurface& Surface() const { return m_Surface; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // Asks for a repaint from any thread; the paint runs on the user-interface thread ahead of
  // its other work, and shows the surface as it is then: pictures rendered meanwhile are not
  // painted one by one.
  void RequestRepaint();

  // Guards the frame, the draw mode and the surface; re-entrant. Taken before any
  // dewarper lock.
  os::CCriticalSection m_ImageLock{4000};
  CFrameStore m_Frame;
  int m_DrawMode = kDrawBitmap;
  const QImage* m_DrawBitmap = nullptr;
  draw::CDrawSurface m_Surface;
  int m_ClientWidth = 0;
  int m_ClientHeight = 0;

 private:
  CUrgentRepaint m_Repaint;
};
