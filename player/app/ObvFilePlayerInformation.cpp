/*
 * Shows the program's version and maker text in a small dialog with one button. The constructor
 * wires the button and its keys, OnInitDialog places the picture and texts relative to each other,
 * and DrawTitleBar replaces the title bar's drawing with one that includes the logo box.
 */
#include "player/app/ObvFilePlayerInformation.h"

#include <QLabel>
#include <QPainter>

#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonStatic.h"
#include "player/app/PlayerStrings.h"
#include "player/app/QlvGlobalGdiObjects.h"

CObvFilePlayerInformation::CObvFilePlayerInformation(QWidget* parent) : CSkinnedDialog(parent) {
  m_Close = new CObvCommonButton(this);
  ui::SetControlId(m_Close, 1005);
  QObject::connect(m_Close, &QPushButton::clicked, this, [this] { EndDialog(ui::IDOK); });
  // Both keys carry the button's id, so they close the dialog as a click does, with IDOK.
  SetAccelerators({{Qt::Key_Escape, 1005}, {Qt::Key_F4 | Qt::AltModifier, 1005}});
}

void CObvFilePlayerInformation::GetFileVersion(std::string* text) {
#ifdef REELVANT_VERSION
  *text = REELVANT_VERSION;
#endif
}

void CObvFilePlayerInformation::DrawTitleBar(QPainter& painter, bool active) {
  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  DrawSkinTitleBar(painter, TitleBarRect(), skin.Bitmap(active ? 130 : 131), skin.Bitmap(187), m_LogoBox);
}

void CObvFilePlayerInformation::OnInitDialog() {
  CentreOnScreen(this, m_Width, m_Height);
  setWindowTitle(QString::fromStdString(LoadPlayerString(2013)));
  SetTitleBarRect(QRect(1, 1, m_Width - 2, 21));
  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  m_Close->setGeometry(m_Width - 20, 3, 17, 17);
  m_Close->SetBitmapPair(&skin.Bitmap(134), &skin.Bitmap(135));

  const QRect picture(80, 45, 32, 32);
  auto* image = new QLabel(this);
  ui::SetControlId(image, 1006);
  image->setGeometry(picture);
  image->setPixmap(QPixmap(":/skin/145.png"));

  // Starts empty because GetFileVersion may leave it untouched; the label then shows the loaded
  // text alone.
  std::string version;
  GetFileVersion(&version);
  auto* versionLabel = new CObvCommonStatic(this);
  ui::SetControlId(versionLabel, 1008);
  // QRect's right() and bottom() name the last pixel inside, hence the + 1 before each gap of 25:
  // 111 + 1 + 25 puts the label at 137.
  versionLabel->setGeometry(picture.right() + 1 + 25, picture.top() + 10, 200, 30);
  versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  versionLabel->setText(QString::fromStdString(LoadPlayerString(2014) + version));

  auto* maker = new CObvCommonStatic(this);
  ui::SetControlId(maker, 1009);
  // Hangs below the version label, whose last row is 84, so this line starts at 110.
  maker->setGeometry(picture.left() - 16, versionLabel->geometry().bottom() + 1 + 25, 270, 20);
  maker->setText(QString::fromStdString(LoadPlayerString(2015)));
}
