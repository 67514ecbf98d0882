#pragma once
// The dialog base of the player: modal runs that end with the system's result codes, a
// one-time initialisation when first shown, control ids, accelerators and the Enter-key
// click of the caption-less dialogs.

#include <QDialog>

class QKeyEvent;

namespace ui {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The id of a control within its dialog (a dynamic property, 0 when none).
void SetControlId(QWidget* control, int id);
int GetControlId(const QWidget* control);
// The first descendant of the parent with that id, or null.
QWidget* FindControl(const QWidget* parent, int id);

// Clicks the focused control of the window at its centre with the left button, as a user
// would; nothing when no control has the focus.
void ClickFocusedControl(QWidget* window);

class CDialog : public QDialog {
 public:
  explicit CDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

  // Runs the dialog modally; the result passed to EndDialog (IDCANCEL when the window was
  // closed otherwise).
  int DoModal();
  void EndDialog(int result);

  // Esc and Enter end nothing unless a subclass says so.
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 protected:
  // Called once, before the dialog is first shown (by DoModal, or by the first show).
  virtual void OnInitDialog() {}
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  void showEvent(QShowEvent* event) override;

 private:
  bool m_Initialized = false;
};

}  // namespace ui
