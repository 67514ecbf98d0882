#pragma once
// Asks for the password of a locked recording: at most 32 characters, hidden as typed; OK
// only while something is typed. The password stays in memory only: it is never logged.

#include <string>

#include "platform/ui/Dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CPasswordDialog : public ui::CDialog {
 public:
  static constexpr int kMaxLength = 32;

  explicit CPasswordDialog(QWidget* parent = nullptr);
  ~CPasswordDialog() override;

  // The password typed when the dialog last ended with OK. Asked again while it is set, the
  // dialog says that it did not open the recording.
  std::string m_Password;

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  // Each time it is asked, the typing goes into the edit box, whatever had the focus before.
  void showEvent(QShowEvent* event) override;

 private:
  void OnChangeEdit();

  QLineEdit* m_Edit;
  QPushButton* m_OkButton;
  QLabel* m_Refused;  // shown when asked again after a password was typed
};
