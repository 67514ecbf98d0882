#pragma once
// A framed one-line label: the text at the bottom, cut with an ellipsis, inside a one-pixel
// frame. Mode 0: left-aligned on the light face; other modes: on the dialog face, and mode 2
// right-aligned. Any thread may set the text: it is stored under a lock and the label repaints
// on the user-interface thread.

#include <mutex>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "player/app/ObvCommonGroup.h"

class CObvCommonStatic2 : public QWidget {
 public:
  explicit CObvCommonStatic2(QWidget* parent = nullptr);
  ~CObvCommonStatic2() override;

  // Takes the place and id of the dialog's control `id`.
  bool Replace(QWidget* parent, int id, int mode);
  virtual void Create(const QRect& rectangle, QWidget* parent, int id);

  void SetText(const char* text);
  void SetTextAndRedraw(const char* text);
  std::string GetText() const;
  int Mode() const { return m_Mode; }

  // The frame is shown and hidden with the control, also before the dialog is visible.
  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceFrame();

  const QColor m_TextColour{0, 0, 0};
  const QColor m_Background1{220, 220, 220};
  const QColor m_Background2{200, 200, 200};
  const QColor m_FrameColour{128, 128, 128};
  mutable std::mutex m_TextLock;
  std::string m_Text;
  int m_Replaced = 0;
  int m_Mode = 0;
  QPointer<CObvCommonGroup> m_Frame;
};
