/*
 * Loads the skin's images, brushes and font, and draws title bars and the size grip from them.
 * LoadAll needs a running QApplication for the font and must come before drawing: until then
 * lookups give empty images, which the drawing methods skip.
 */
#include "player/app/QlvGlobalGdiObjects.h"

#include <QApplication>
#include <QPainter>

// LoadAll loads just these ids, so an id missing here yields an empty image from Bitmap even if
// its resource exists.
const int CQlvGlobalGdiObjects::kBitmapIds[] = {
    134,  135,  136,  137,  138,  139,  140,  141,  142, 143, 130, 131, 187, 162, 160, 161, 180, 178,
    179,  159,  157,  158,  165,  163,  164,  183,  181, 182, 184, 185, 186, 1084, 1085, 1086, 1075, 1076,
    1077, 1078, 1079, 1080, 1081, 1082, 1083, 1087, 1088, 1089, 196, 194, 195, 201, 199, 200,
    132,  133,  168};
// Computed here because the header declares the array without its length.
const int CQlvGlobalGdiObjects::kBitmapCount = sizeof(kBitmapIds) / sizeof(kBitmapIds[0]);

CQlvGlobalGdiObjects::CQlvGlobalGdiObjects() = default;

QImage LoadSkinBitmap(int id) { return QImage(QString(":/skin/%1.png").arg(id)); }

void CQlvGlobalGdiObjects::LoadAll() {
  for (int i = 0; i < kBitmapCount; ++i) {
    m_Bitmaps[kBitmapIds[i]] = LoadSkinBitmap(kBitmapIds[i]);
  }
  m_BackgroundBrush = QBrush(m_BackgroundColour);
  m_FrameBrush = QBrush(m_FrameColour);
  // The stock dialog font of the original look: a small sans face.
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  m_Font = font;
}

QFont CQlvGlobalGdiObjects::Font() const { return m_Font ? *m_Font : QApplication::font(); }

const QImage& CQlvGlobalGdiObjects::Bitmap(int id) const {
  // Gives a missing id something to refer to, since the result is a reference that outlives the
  // call.
  static const QImage empty;
  const auto found = m_Bitmaps.find(id);
  return found == m_Bitmaps.end() ? empty : found->second;
}

void DrawSkinTitleBar(QPainter& painter, const QRect& rectangle, const QImage& slice, const QImage& logo, const QRect& logoBox) {
  // Saving and restoring keeps the smoothing hint from leaking into the caller's later drawing.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!slice.isNull()) painter.drawImage(rectangle, slice);
  // The source rectangle crops a larger logo to the box instead of scaling it. The box is in
  // painter coordinates and does not follow the title rectangle.
  if (!logo.isNull()) painter.drawImage(logoBox.topLeft(), logo, QRect(QPoint(0, 0), logoBox.size()));
  painter.restore();
}

void CQlvGlobalGdiObjects::DrawTitleBar(QPainter& painter, const QRect& rectangle, bool active) const {
  DrawSkinTitleBar(painter, rectangle, Bitmap(active ? 130 : 131), Bitmap(active ? 132 : 133), m_LogoBox);
}

void CQlvGlobalGdiObjects::DrawBitmap(QPainter& painter, const QRect& rectangle) const {
  const QImage& grip = Bitmap(168);
  if (!grip.isNull()) painter.drawImage(rectangle.topLeft(), grip, QRect(QPoint(0, 0), rectangle.size()));
}
