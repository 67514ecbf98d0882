/*
 * Asks for the size, overlays and output path of an exported picture. SetSizes stores the inputs,
 * the constructor creates most controls without a place, and OnInitDialog lays them out and fills
 * them once the dialog runs. OK gathers the controls into m_Result and ends the dialog; cancel,
 * close and their keys end it and leave m_Result alone. Browsing changes the path edit and may
 * note a confirmed replacement, so the edit's text is what finally counts.
 */
#include "player/app/ObvFilePlayerExport.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "platform/os/FileSystem.h"
#include "platform/ui/CommonDialogs.h"
#include "player/app/ExportStrings.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonGroup.h"
#include "player/app/ObvCommonRadio.h"
#include "player/app/ObvCommonStatic.h"
#include "player/app/QlvGlobalGdiObjects.h"

namespace {

// The three tables run in step with m_SizeRadios: index k is one radio's id, text and percentage.
// The 0 for "Current size" is a placeholder, since OnBnClickedOk takes the shown width for index
// 0.
constexpr int kSizeIds[] = {1098, 1099, 1100, 1101, 1102};
constexpr const char* kSizeTexts[] = {"Current size", "100%", "75%", "50%", "25%"};
constexpr int kSizePercent[] = {0, 100, 75, 50, 25};

// A picture size every player of the AVI takes: even sides, the width as asked (rounded
// down), the height from the recorded picture's aspect.
QSize EvenSize(int width, const QSize& aspect) {
  // Clearing the lowest bit rounds down to even (333 becomes 332), and the floor of 2 keeps a
  // width of 0 or 1 from giving an empty picture.
  const int even = std::max(2, width & ~1);
  // Without a usable aspect the result is a square, which also avoids dividing by zero.
  if (aspect.width() <= 0 || aspect.height() <= 0) return QSize(even, even);
  const double height = double(even) * aspect.height() / aspect.width();
  // Half the height is rounded, then doubled, so the result is even. Width 332 at 1920x1080 gives
  // 186.75; its half, 93.375, rounds to 93, and the height is 186.
  return QSize(even, std::max(2, 2 * static_cast<int>(std::lround(height / 2))));
}

// The dialog is the button's Qt parent and deletes it, so callers keep a plain pointer.
CObvCommonButton* AddButton(QWidget* dialog, int id, const QRect& place) {
  auto* button = new CObvCommonButton(dialog);
  ui::SetControlId(button, id);
  button->setGeometry(place);
  return button;
}

}  // namespace

CObvFilePlayerExport::CObvFilePlayerExport(QWidget* parent) : CSkinnedDialog(parent) {
  m_Close = AddButton(this, 1090, QRect());
  // Keeps the title bar's button out of the tab order and stops a click from moving the focus.
  m_Close->setFocusPolicy(Qt::NoFocus);
  for (int k = 0; k < 5; ++k) {
    m_SizeRadios[k] = new CObvCommonRadio(this);
    ui::SetControlId(m_SizeRadios[k], kSizeIds[k]);
    m_SizeRadios[k]->setText(kSizeTexts[k]);
  }
  m_ScaleLabel = AddCommonStatic(this, 1103, QString(), QRect());
  m_OwnSizeLabel = AddCommonStatic(this, 1104, QString(), QRect());
  m_CameraNameCheck = new CObvCommonCheck(this);
  ui::SetControlId(m_CameraNameCheck, 1107);
  m_CameraNameCheck->setText("Camera name");
  m_TimeCheck = new CObvCommonCheck(this);
  ui::SetControlId(m_TimeCheck, 1108);
  m_TimeCheck->setText("Time");
  m_PathEdit = new CObvCommonEdit(this);
  m_Browse = AddButton(this, 1110, QRect());
  m_Ok = AddButton(this, 1095, QRect());
  m_CancelButton = AddButton(this, 1097, QRect());
  QObject::connect(m_Ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  QObject::connect(m_Browse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
  QObject::connect(m_CancelButton, &QPushButton::clicked, this, [this] { EndDialog(ui::IDCANCEL); });
  QObject::connect(m_Close, &QPushButton::clicked, this, [this] { EndDialog(ui::IDCANCEL); });
  // 1097 is the cancel button's id, so Escape and Alt+F4 end the dialog as that button does.
  SetAccelerators({{Qt::Key_Escape, 1097}, {Qt::Key_F4 | Qt::AltModifier, 1097}});
}

// Stores the values without touching a control. OnInitDialog derives the labels and the path from
// them, so a call after that leaves the display as it was.
void CObvFilePlayerExport::SetSizes(const QSize& currentSize, const QSize& ownSize, const std::string& folder,
                                    const std::string& fileName) {
  m_CurrentSize = currentSize;
  m_OwnSize = ownSize;
  m_Folder = folder;
  m_FileName = fileName;
}

void CObvFilePlayerExport::OnInitDialog() {
  CentreOnScreen(this, m_Width, m_Height);
  setWindowTitle(QString::fromStdString(LoadExportString(2023)));
  SetTitleBarRect(QRect(1, 1, m_Width - 2, 21));
  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  m_Close->setGeometry(m_Width - 20, 3, 17, 17);
  m_Close->SetBitmapPair(&skin.Bitmap(134), &skin.Bitmap(135));

  auto* sizeGroup = new CObvCommonGroup(this);
  sizeGroup->Create(QString(), QRect(15, 40, m_Width - 30, 140), this, 1096);
  AddCommonStatic(this, 1040, "Image size", QRect(25, 32, 70, 16));
  // Rows are 23 pixels apart, so k = 1 lies at 79. The two labels below use 56 and 79 to stand
  // beside "Current size" and "100%"; move them together with the rows.
  for (int k = 0; k < 5; ++k) m_SizeRadios[k]->setGeometry(35, 56 + 23 * k, 110, 20);
  m_ScaleLabel->setGeometry(150, 56, 160, 20);
  m_OwnSizeLabel->setGeometry(150, 79, 160, 20);

  auto* displayGroup = new CObvCommonGroup(this);
  displayGroup->Create(QString(), QRect(15, 198, m_Width - 30, 44), this, 1105);
  AddCommonStatic(this, 1106, "Display information", QRect(25, 190, 120, 16));
  m_CameraNameCheck->setGeometry(35, 214, 120, 20);
  m_TimeCheck->setGeometry(175, 214, 100, 20);
  // The frames lie beneath what they hold, or they would take its clicks.
  sizeGroup->lower();
  displayGroup->lower();

  AddCommonStatic(this, 1109, "File name", QRect(15, 262, 60, 20));
  // The edit ends at 85 + 200 = 285, ten pixels before the browse button at 295.
  m_PathEdit->Create(false, QRect(85, 261, m_Width - 85 - 55, 22), this, 1111);
  m_PathEdit->setFont(skin.Font());
  m_Browse->setGeometry(m_Width - 45, 259, 30, 26);
  m_Browse->SetBitmaps(&skin.Bitmap(201), &skin.Bitmap(199), &skin.Bitmap(200));
  m_Ok->setGeometry(m_Width / 2 - 90, m_Height - 42, 80, 26);
  m_Ok->SetBitmaps(&skin.Bitmap(196), &skin.Bitmap(194), &skin.Bitmap(195));
  m_CancelButton->setGeometry(m_Width / 2 + 10, m_Height - 42, 80, 26);
  m_CancelButton->SetBitmaps(&skin.Bitmap(1087), &skin.Bitmap(1088), &skin.Bitmap(1089));

  // The guard prevents a division by zero; without a recorded width both labels stay empty. The
  // percentage is cut, not rounded: 640 of 1920 shows 33.
  if (m_OwnSize.width() > 0) {
    m_ScaleLabel->setText(QString::asprintf("[ %d %% ]", m_CurrentSize.width() * 100 / m_OwnSize.width()));
    m_OwnSizeLabel->setText(QString::asprintf("[ %dx%d ]", m_OwnSize.width(), m_OwnSize.height()));
  }
  std::string folder = m_Folder;
  // An empty folder gets no slash, or the bare file name would turn into a path at the root.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  m_PathEdit->setText(QString::fromStdString(folder + m_FileName));
  m_SizeRadios[0]->setChecked(true);
  m_CameraNameCheck->SetCheckState(1);
  m_TimeCheck->SetCheckState(1);
  m_Ok->setFocus();
}

void CObvFilePlayerExport::OnBnClickedOk() {
  int chosen = 0;
  for (int k = 0; k < 5; ++k) {
    if (m_SizeRadios[k]->isChecked()) chosen = k;
  }
  // The recorded size decides the aspect; the shown size stands in when either recorded side is
  // missing.
  const QSize aspect = m_OwnSize.width() > 0 && m_OwnSize.height() > 0 ? m_OwnSize : m_CurrentSize;
  // The percentage applies to the width, and EvenSize derives the height: 75 percent of 1920x1080
  // is 1440 wide, hence 810 high.
  const QSize size = EvenSize(chosen == 0 ? m_CurrentSize.width() : m_OwnSize.width() * kSizePercent[chosen] / 100, aspect);
  m_Result.Width = size.width();
  m_Result.Height = size.height();
  m_Result.OutputPath = m_PathEdit->text().toStdString();
  m_Result.CameraName = m_CameraNameCheck->GetCheckState() == 1;
  m_Result.Time = m_TimeCheck->GetCheckState() == 1;
  EndDialog(ui::IDOK);
}

void CObvFilePlayerExport::OnBnClickedBrowse() {
  const QFileInfo current(m_PathEdit->text());
  const std::string extension = LoadExportString(2024);
  ui::SSaveFileOptions options;
  options.Title = LoadExportString(2026);
  // A relative path in the edit is resolved to an absolute folder; an empty edit passes no folder.
  options.InitialFolder = m_PathEdit->text().isEmpty() ? std::string() : current.absolutePath().toStdString();
  options.DefaultName = current.fileName().toStdString();
  options.DefaultExtension = extension;
  CStdStr filter;
  // The loaded text is a format string, so its placeholders must match these three strings in this
  // order.
  filter.Format(LoadExportString(2025).c_str(), "AVI", extension.c_str(), extension.c_str());
  options.Filter = filter;
  options.PromptOverwrite = true;
  std::string path;
  if (!ui::GetSaveFileName(this, options, &path)) return;
  m_PathEdit->setText(QString::fromStdString(path));
  // A file that already exists at the returned path is one the prompt asked about. The path is
  // kept rather than a flag, because the edit can still be changed before OK.
  if (os::GetFileAttributes(path) != os::kInvalidFileAttributes) m_ReplaceConfirmed = path;
}
