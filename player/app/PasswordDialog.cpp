/*
 * Asks for a password and hands it back in m_Password, which OnOK writes before it ends the dialog
 * with IDOK. The same member is also input: when it is already filled on opening, the dialog shows
 * it, hidden, together with the refusal line. The OK button's enabled state follows the edit
 * through OnChangeEdit, and OnOK relies on that state as its test for an empty password.
 */
#include "player/app/PasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CPasswordDialog::CPasswordDialog(QWidget* parent) : ui::CDialog(parent) {
  auto* label = new QLabel("Password:", this);
  m_Edit = new QLineEdit(this);
  ui::SetControlId(m_Edit, 1094);
  m_Edit->setEchoMode(QLineEdit::Password);
  m_OkButton = new QPushButton("OK", this);
  ui::SetControlId(m_OkButton, ui::IDOK);
  // As the default button, OK is also pressed by Enter in the edit.
  m_OkButton->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  ui::SetControlId(cancel, ui::IDCANCEL);
  m_Refused = new QLabel("The password is not correct.", this);
  m_Refused->hide();

  auto* fields = new QHBoxLayout;
  fields->addWidget(label);
  fields->addWidget(m_Edit, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_OkButton);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_Refused);
  layout->addLayout(fields);
  layout->addLayout(buttons);

  QObject::connect(m_Edit, &QLineEdit::textChanged, this, [this] { OnChangeEdit(); });
  QObject::connect(m_OkButton, &QPushButton::clicked, this, [this] { OnOK(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CPasswordDialog::~CPasswordDialog() {
  // Leave no copy of the typed text in the edit's buffers.
  m_Edit->clear();
}

void CPasswordDialog::OnInitDialog() {
  setWindowTitle("Password");
  resize(280, sizeHint().height());
  // The limit is set before the text, so an earlier password longer than 32 characters would be
  // cut as well.
  m_Edit->setMaxLength(kMaxLength);
  m_Edit->setText(QString::fromStdString(m_Password));
  // The engine asks only when the passwords it has do not open the recording.
  m_Refused->setVisible(!m_Password.empty());
  // Needed besides OnChangeEdit: putting an empty text into an empty edit emits no textChanged,
  // and OK would stay enabled on the first opening.
  m_OkButton->setEnabled(!m_Password.empty());
  activateWindow();
  m_Edit->setFocus();
}

void CPasswordDialog::showEvent(QShowEvent* event) {
  ui::CDialog::showEvent(event);
  // The earlier password is selected as a whole, so the first key typed replaces it.
  m_Edit->selectAll();
  m_Edit->setFocus();
}

void CPasswordDialog::OnChangeEdit() { m_OkButton->setEnabled(!m_Edit->text().isEmpty()); }

void CPasswordDialog::OnOK() {
  // OnOK is virtual and can be reached without a click on the button, so the empty case is refused
  // here too.
  if (!m_OkButton->isEnabled()) return;
  m_Password = m_Edit->text().toStdString();
  // Asked once more, it is because this password did not open the recording.
  m_Refused->setVisible(true);
  EndDialog(ui::IDOK);
}
