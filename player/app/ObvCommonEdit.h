#pragma once
// A framed edit field: the edit sits 5 pixels inside a one-pixel frame whose margin shows the
// edit's face, light grey when editable, dialog grey when read-only; grey text when disabled.
// Where the frame is too low for the font, the edit takes from the margin above and below, so
// that no line of its text (an underscore, a descender) is cut off.

#include <QLineEdit>
#include <QPointer>

class CObvCommonGroup;

class CObvCommonEdit : public QLineEdit {
 public:
  explicit CObvCommonEdit(QWidget* parent = nullptr);
  ~CObvCommonEdit() override;

  // Takes the place, text, read-only state and id of the dialog's edit `id`.
  bool Replace(QWidget* dialog, int id);
  void Create(bool readOnly, const QRect& rectangle, QWidget* parent, int id);
  void SetReadOnly(bool readOnly);

  // The frame is shown and hidden with the control, also before the dialog is visible.
  void setVisible(bool visible) override;

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColours();
  void PlaceFrame();
  // The edit inside the frame made by Create, as high as its font needs.
  void PlaceInFrame();

  int m_Replaced = 0;
  QRect m_FrameRect;  // of an edit made by Create
  QPointer<CObvCommonGroup> m_Frame;
};
