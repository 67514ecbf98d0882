#include "player/app/ObvFilePlayerMain.h"

#include <QLineEdit>

#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonGroup.h"
#include "player/app/ObvCommonStatic.h"
#include "player/app/ObvFilePlayerApp.h"
#include "player/app/ObvFilePlayerInformation.h"
#include "player/app/PlayerStrings.h"

CObvFilePlayerMain::CObvFilePlayerMain(QWidget* parent) : CSkinnedDialog(parent) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  const auto captionButton = [this](int id, int left) {
    auto* button = new CObvCommonButton(this);
    ui::SetControlId(button, id);
    button->setGeometry(left, 3, 17, 17);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
  };
  m_CloseButton = captionButton(1000, 880);
  m_MinimiseButton = captionButton(1002, 842);
  m_InformationButton = captionButton(1003, 823);
  QObject::connect(m_CloseButton, &QPushButton::clicked, this, [this] { EndDialog(ui::IDOK); });
  QObject::connect(m_MinimiseButton, &QPushButton::clicked, this, [this] { showMinimized(); });
  QObject::connect(m_InformationButton, &QPushButton::clicked, this, [this] { OnBnClickedInformation(); });
  SetAccelerators({{Qt::Key_F4 | Qt::AltModifier, 1000}});
}

void CObvFilePlayerMain::OnInitDialog() {
  CentreOnScreen(this, m_Width, m_Height);
  setWindowTitle(QString::fromStdString(LoadPlayerString(2004)));
  SetTitleBarRect(QRect(1, 1, m_Width - 2, 21));
  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  m_CloseButton->SetBitmapPair(&skin.Bitmap(134), &skin.Bitmap(135));
  m_MinimiseButton->SetBitmapPair(&skin.Bitmap(140), &skin.Bitmap(141));
  m_InformationButton->SetBitmapPair(&skin.Bitmap(142), &skin.Bitmap(143));

  auto* group = new CObvCommonGroup(this);
  group->Create("Folders", QRect(14, 51, m_Width - 29, 200), this, 1029);
  CObvFilePlayerApp* app = CObvFilePlayerApp::Get();
  const struct {
    const char* Caption;
    CObvCommonEdit** Edit;
    QString Folder;
  } rows[] = {
      {"Movie files", &m_MovieEdit, app != nullptr ? QString::fromStdString(app->Movie) : QString()},
      {"Audio files", &m_AudioEdit, app != nullptr ? QString::fromStdString(app->Audio) : QString()},
      {"Index files", &m_IndexEdit, app != nullptr ? QString::fromStdString(app->IndexFile) : QString()},
      {"Saved files", &m_SaveEdit, app != nullptr ? QString::fromStdString(app->FileSave) : QString()},
  };
  int top = 80;
  int id = 1031;
  for (const auto& row : rows) {
    auto* caption = new CObvCommonStatic(this);
    caption->setText(row.Caption);
    caption->setGeometry(34, top + 5, 100, 16);
    *row.Edit = new CObvCommonEdit(this);
    (*row.Edit)->Create(true, QRect(140, top, m_Width - 180, 26), this, id++);
    (*row.Edit)->setText(row.Folder);
    top += 40;
  }
}

void CObvFilePlayerMain::OnBnClickedInformation() {
  CObvFilePlayerInformation information(this);
  if (information.DoModal() == ui::IDCANCEL) EndDialog(ui::IDOK);
}

void CObvFilePlayerMain::done(int result) {
  // The folders go back to the application whichever way the dialog ends; only an OK end
  // stores them.
  if (CObvFilePlayerApp* app = CObvFilePlayerApp::Get(); app != nullptr && m_MovieEdit != nullptr) {
    app->Movie = m_MovieEdit->text().toStdString();
    app->Audio = m_AudioEdit->text().toStdString();
    app->IndexFile = m_IndexEdit->text().toStdString();
    app->FileSave = m_SaveEdit->text().toStdString();
  }
  CSkinnedDialog::done(result);
}
