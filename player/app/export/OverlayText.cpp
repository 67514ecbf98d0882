/*
 * Renders each text with Qt into a small RGB image and copies that image pixel by pixel into the
 * decoded picture. The draw call checks the application object and the picture format first, then
 * picks one font from the picture size and uses it for both measuring and pasting, so a text that
 * measures as fitting also fits when drawn. The camera name is state kept between calls and may be
 * replaced by its shortened form, while the time text is built anew for each frame.
 */
#include "player/app/export/OverlayText.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

#include "core/media/ImageCodec.h"
#include "core/media/MediaDataArray.h"
#include "core/runtime/TimeInterval.h"
#include "platform/os/LocalTime.h"

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr size_t kMaxNameBytes = 259;

QFont OverlayFont(int width, int height) {
  QFont font;
  // The system's face where it is installed, else the font every machine here has.
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  // One small side is enough: a 352 × 120 picture gets the small font too.
  const bool small = width <= 160 || height <= 120;
  font.setPixelSize(small ? 11 : 16);
  font.setWeight(small ? QFont::Normal : QFont::Bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// The text without its last character (a surrogate pair counts as one).
QString WithoutLastCharacter(const QString& text) {
  qsizetype cut = text.size() - 1;
  if (cut > 0 && text.at(cut).isLowSurrogate() && text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut);
}

// Counts code points, so a surrogate pair is one here just as it is when the last character is
// cut.
qsizetype CharacterCount(const QString& text) { return text.toUcs4().size(); }

// A white box as tall as the font's lines with the text on it, pasted into the picture with
// its top-left corner at (x, y) of the top-down picture, cut to the picture.
bool PasteText(SDecodedFrame& picture, int rows, int stride, const QFont& font, const QString& text, int x, int y) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(text);
  const int height = metrics.height();
  if (width <= 0 || height <= 0) return true;
  QImage box(width, height, QImage::Format_RGB888);
  if (box.isNull()) return false;
  box.fill(Qt::white);
  {
    // The inner scope ends the painter before the box's pixels are read below.
    QPainter painter(&box);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Qt takes y as the baseline, so the ascent puts the top of the letters at row 0.
    painter.drawText(0, metrics.ascent(), text);
  }
  const int pixelBytes = picture.header.biBitCount / 8;
  const int pictureWidth = picture.header.biWidth;
  uint8_t* bits = PrivateBytes(picture.bitmap);
  for (int row = 0; row < height; ++row) {
    const int py = y + row;
    // A box taller than the picture gives the time text a negative y; these rows must be skipped
    // before an address is formed.
    if (py < 0 || py >= rows) continue;
    const uchar* source = box.constScanLine(row);
    // Rows are stored bottom-up: with 120 rows, row 0 of the view is stored row 119.
    uint8_t* target = bits + static_cast<size_t>(rows - 1 - py) * stride;
    for (int column = 0; column < width; ++column) {
      const int px = x + column;
      if (px < 0 || px >= pictureWidth) continue;
      const uchar* rgb = source + column * 3;
      uint8_t* pixel = target + static_cast<size_t>(px) * pixelBytes;
      if (pixelBytes == 1) {
        pixel[0] = rgb[0];
      } else {
        // The picture stores blue first, the box red first. At 32 bits the fourth byte keeps its
        // value.
        pixel[0] = rgb[2];
        pixel[1] = rgb[1];
        pixel[2] = rgb[0];
      }
    }
  }
  return true;
}

}  // namespace

void COverlayText::SetCameraNameText(const std::string& text) {
  // If byte 259 continues a two-byte character begun at 258, the length drops to 258.
  size_t length = std::min(text.size(), kMaxNameBytes);
  // Never cut inside a character.
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  m_CameraName = text.substr(0, length);
}

std::string FormatOverlayTime(uint64_t frameTime, bool longForm) {
  const int64_t seconds = static_cast<int64_t>(frameTime / kTicksPerSecond) - kSecondsFrom1601To1970;
  const int milliseconds = static_cast<int>(frameTime % kTicksPerSecond / 10000);
  os::SSystemTime local;
  // The year limits guarantee four digits, which the short form relies on when it skips the first
  // two: 2012 gives "12".
  if (!os::UnixTimeToLocal(seconds, &local) || local.Year < 0 || local.Year > 9999) return {};
  char text[64];
  if (longForm) {
    std::snprintf(text, sizeof text, " %04d/%02d/%02d %02d:%02d:%02d.%03d", local.Year, local.Month, local.Day,
                  local.Hour, local.Minute, local.Second, milliseconds);
    std::string result(text);
    // This truncates and does not round: .129 becomes .12.
    result.pop_back();  // hundredths of a second are enough
    return result + " ";
  }
  char year[8];
  std::snprintf(year, sizeof year, "%04d", local.Year);
  std::snprintf(text, sizeof text, " %s/%02d/%02d %02d:%02d:%02d ", year + 2, local.Month, local.Day, local.Hour,
                local.Minute, local.Second);
  return text;
}

bool COverlayText::DrawOverlayText(SDecodedFrame& picture, uint64_t frameTime, bool cameraName, bool time) {
  if (!cameraName && !time) return true;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const int bits = picture.header.biBitCount;
  int rows = 0;
  int stride = 0;
  if (picture.header.biCompression != BI_RGB || (bits != 8 && bits != 24 && bits != 32) ||
      !HeldPictureSize(picture, bits, rows, stride)) {
    return false;
  }
  const int width = picture.header.biWidth;
  const QFont font = OverlayFont(width, rows);
  const QFontMetrics metrics(font);
  bool drawn = true;

  if (cameraName) {
    QString working = QString::fromUtf8(m_CameraName.c_str());
    QString text = " " + working + " ";
    bool shortened = false;
    // The dots are measured too. Cutting stops at two characters, and whatever is still too wide
    // is clipped when pasted.
    while (metrics.horizontalAdvance(text) > width && CharacterCount(working) >= 3) {
      working = WithoutLastCharacter(working);
      text = " " + working + "... ";
      shortened = true;
    }
    // The full name is lost here until it is set again, even if a wider picture follows.
    if (shortened) m_CameraName = (working + "...").toStdString();
    // The paste comes before "&& drawn" so that it runs whatever happened earlier.
    drawn = PasteText(picture, rows, stride, font, text, 0, 0) && drawn;
  }

  if (time) {
    const std::string longForm = FormatOverlayTime(frameTime, true);
    if (!longForm.empty()) {
      QString text = QString::fromStdString(longForm);
      if (metrics.horizontalAdvance(text) > width) {
        QString working = QString::fromStdString(FormatOverlayTime(frameTime, false));
        text = working;
        while (metrics.horizontalAdvance(text) > width && CharacterCount(working) >= 3) {
          // The short form ends in a space, so the first cut removes only that.
          working = WithoutLastCharacter(working);
          text = working + "... ";
        }
      }
      drawn = PasteText(picture, rows, stride, font, text, 0, rows - metrics.height()) && drawn;
    }
  }
  return drawn;
}
