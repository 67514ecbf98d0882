#pragma once
// A group frame: a one-pixel frame whose top runs through the middle of its centred caption,
// optionally filled. Also the frame behind the framed label and the framed edit.

#include <QColor>
#include <QWidget>

class CObvCommonGroup : public QWidget {
 public:
  explicit CObvCommonGroup(QWidget* parent = nullptr);

  // Takes the place, text and id of the dialog's control `id`, which it deletes.
  bool Replace(QWidget* dialog, int id);
  void Create(const QString& text, const QRect& rectangle, QWidget* parent, int id);
  void SetColors(const QColor& text, const QColor& fill, const QColor& frame);
  void SetFill(int fill) { m_Fill = fill; update(); }
  void SetText(const QString& text) { m_Text = text; update(); }
  const QString& Text() const { return m_Text; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_TextColour{0, 0, 0};
  QColor m_FillColour{220, 220, 220};
  QColor m_FrameColour{128, 128, 128};
  int m_Fill = 0;
  QString m_Text;
};

// The dialog's control with that id, removed so that an owner-drawn one takes its place:
// its geometry, visibility and text (empty when it has none) are returned.
struct STemplateControl {
  QRect Geometry;
  bool Visible = true;
  QString Text;
  bool ReadOnly = false;
};
bool TakeTemplateControl(QWidget* dialog, int id, STemplateControl* control);
