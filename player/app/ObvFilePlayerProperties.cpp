/*
 * Shows one recording's path, start, end, duration and codec as fixed label rows in a skinned
 * dialog. SetInfo stores the values and resolves the codec to its text at once. OnInitDialog later
 * formats the times and builds the rows from what is stored, so SetInfo has to come first: a later
 * call changes the members but not the labels. After that only the path row is live, with
 * eventFilter swapping its label and its edit box.
 */
#include "player/app/ObvFilePlayerProperties.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonStatic.h"
#include "player/app/PlayerStrings.h"
#include "player/app/QlvGlobalGdiObjects.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CObvFilePlayerProperties::CObvFilePlayerProperties(QWidget* parent) : CSkinnedDialog(parent) {
  m_Close = new CObvCommonButton(this);
  ui::SetControlId(m_Close, 1037);
  QObject::connect(m_Close, &QPushButton::clicked, this, [this] { EndDialog(ui::IDOK); });
  // Both keys carry the close button's control id, so 1037 here and in SetControlId above must
  // stay the same.
  SetAccelerators({{Qt::Key_Escape, 1037}, {Qt::Key_F4 | Qt::AltModifier, 1037}});
}

// The movie flag is tested first, so without video the codec number is ignored and may be
// anything.
std::string CObvFilePlayerProperties::CodecText(int codec, bool movie) {
  if (!movie) return "No Video";
  switch (codec) {
    case 0: return "WAV";
    case 1: return "JPEG";
    case 2: return "BITMAP";
    // Adjacent cases share one text: 3 and 4 give "MPEG4", and 5 to 7 give "H.264".
    case 3:
    case 4: return "MPEG4";
    case 5:
    case 6:
    case 7: return "H.264";
    default: return "Unknow Video Codec";
  }
}

std::string CObvFilePlayerProperties::FormatTime(const SObvCoreTime& time) {
  CStdStr text;
  text.Format("%04d/%02d/%02d %02d:%02d:%02d.%03d", time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(),
              time.GetMinute(), time.GetSecond(), time.GetMillisecond());
  return text;
}

std::string CObvFilePlayerProperties::FormatDuration(const SObvCoreTime& start, const SObvCoreTime& end) {
  // Widening the first operand makes the whole subtraction 64-bit.
  int64_t seconds = int64_t{end.GetSeconds()} - start.GetSeconds();
  int64_t micro = end.Microseconds - start.Microseconds;
  // Borrows one second when the end's microsecond part is the smaller. From 10 s 900000 to 12 s
  // 100000 the differences are 2 and -800000, which become 1 and 200000 and print as
  // "00:00:01.200".
  if (micro < 0) {
    micro += 1000000;
    --seconds;
  }
  CStdStr text;
  // Hours are not wrapped into days, so 100 hours print as "100:00:00.000". Microseconds are cut
  // to milliseconds, not rounded: 1999 gives 001.
  text.Format("%02d:%02d:%02d.%03d", static_cast<int>(seconds / 3600), static_cast<int>(seconds % 3600 / 60),
              static_cast<int>(seconds % 60), static_cast<int>(micro / 1000));
  return text;
}

void CObvFilePlayerProperties::SetInfo(const std::string& path, const SObvCoreTime& start, const SObvCoreTime& end,
                                       const int* codec, bool movie) {
  m_Path = path;
  m_Start = start;
  m_End = end;
  // A null codec becomes -1, which matches no case in CodecText and so gives the unknown text when
  // there is video.
  m_Codec = CodecText(codec != nullptr ? *codec : -1, movie);
}

void CObvFilePlayerProperties::OnInitDialog() {
  // The size follows the screen's text scale, as the original's logical inches did.
  m_Width = 600 * logicalDpiX() / 96;
  // Multiplying before dividing keeps the fraction in integer arithmetic: at 120 dpi the height is
  // 200 * 120 / 96 = 250, whereas 120 / 96 alone would be 1.
  m_Height = 200 * logicalDpiY() / 96;
  CentreOnScreen(this, m_Width, m_Height);
  setWindowTitle(Text(LoadPlayerString(2018)));
  SetTitleBarRect(QRect(1, 1, m_Width - 2, 21));
  m_Close->setGeometry(m_Width - 20, 3, 17, 17);
  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  m_Close->SetBitmapPair(&skin.Bitmap(134), &skin.Bitmap(135));

  const int captionWidth = 90;
  const int valueLeft = 20 + captionWidth;
  // Leaves a margin of 20 on the right as on the left: a width of 600 gives 600 - 110 - 20 = 470.
  const int valueWidth = m_Width - valueLeft - 20;
  const int row = 24;
  int top = 40;
  AddCommonStatic(this, 1038, Text(LoadPlayerString(2009)), QRect(20, top, captionWidth, 18));
  m_PathLabel = AddCommonStatic(this, 1039, Text(m_Path), QRect(valueLeft, top, valueWidth, 18));
  m_PathLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  m_PathLabel->installEventFilter(this);
  m_PathEdit = new CObvCommonEdit(this);
  // The box reaches 5 pixels beyond the label on each side, 28 high around 18, so it covers the
  // label's place when it is shown.
  m_PathEdit->Create(true, QRect(valueLeft - 5, top - 5, valueWidth + 10, 28), this, 1093);
  m_PathEdit->setText(Text(m_Path));
  // With the cursor at the end, a path longer than the box shows its last part, where the file
  // name is.
  m_PathEdit->setCursorPosition(static_cast<int>(m_PathEdit->text().size()));
  m_PathEdit->installEventFilter(this);
  m_PathEdit->hide();
  top += row;
  AddCommonStatic(this, 1046, Text(LoadPlayerString(2010)), QRect(20, top, captionWidth, 18));
  AddCommonStatic(this, 1047, Text(FormatTime(m_Start)), QRect(valueLeft, top, valueWidth, 18));
  top += row;
  AddCommonStatic(this, 1048, Text(LoadPlayerString(2011)), QRect(20, top, captionWidth, 18));
  AddCommonStatic(this, 1049, Text(FormatTime(m_End)), QRect(valueLeft, top, valueWidth, 18));
  top += row;
  AddCommonStatic(this, 1050, Text(LoadPlayerString(2012)), QRect(20, top, captionWidth, 18));
  AddCommonStatic(this, 1051, Text(FormatDuration(m_Start, m_End)), QRect(valueLeft, top, valueWidth, 18));
  top += row;
  AddCommonStatic(this, 1091, Text(LoadPlayerString(2044)), QRect(20, top, captionWidth, 18));
  AddCommonStatic(this, 1092, Text(m_Codec), QRect(valueLeft, top, valueWidth, 18));
}

bool CObvFilePlayerProperties::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_PathLabel && event->type() == QEvent::MouseButtonPress) {
    m_PathLabel->hide();
    m_PathEdit->show();
    m_PathEdit->setFocus();
    // The press is consumed here, so the label does not handle it as well.
    return true;
  }
  if (watched == m_PathEdit && event->type() == QEvent::FocusOut) {
    // This branch does not return true: the edit still has to receive its own focus-out event to
    // finish its focus handling.
    m_PathEdit->hide();
    m_PathLabel->show();
  }
  return CSkinnedDialog::eventFilter(watched, event);
}
