#pragma once
// The skin every dialog and owner-drawn control of the player draws with: the bitmaps, the
// two brushes and the font. Loaded once at start-up on the user-interface thread.

#include <map>
#include <optional>

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;

class CQlvGlobalGdiObjects {
 public:
  CQlvGlobalGdiObjects();
  virtual ~CQlvGlobalGdiObjects() = default;

  // Loads every skin bitmap, the brushes and the font. A bitmap that does not load stays
  // empty and draws as nothing.
  void LoadAll();
  // Lets go of the font before the widget library ends.
  void DetachFont() { m_Font.reset(); }

  // Stretches the title slice (active or not) over the rectangle, then the logo unscaled
  // into the logo box at (1, 1).
  void DrawTitleBar(QPainter& painter, const QRect& rectangle, bool active) const;
  // The size-grip picture from its top-left corner, unscaled, clipped to the rectangle.
  void DrawBitmap(QPainter& painter, const QRect& rectangle) const;

  // A skin bitmap by resource id; an empty image for an id the skin does not hold.
  const QImage& Bitmap(int id) const;
  const QBrush& BackgroundBrush() const { return m_BackgroundBrush; }
  const QBrush& FrameBrush() const { return m_FrameBrush; }
  // The shared font; the widget library's default until LoadAll.
  QFont Font() const;

  // The resource ids of the skin's bitmaps in member order.
  static const int kBitmapIds[];
  static const int kBitmapCount;

  const QSize m_TitleSliceSize{5, 21};
  const QRect m_LogoBox{1, 1, 150, 21};
  const QColor m_BackgroundColour{200, 200, 200};
  const QColor m_FrameColour{0, 0, 0};

 private:
  std::map<int, QImage> m_Bitmaps;
  QBrush m_BackgroundBrush;
  QBrush m_FrameBrush;
  std::optional<QFont> m_Font;
};

// A bitmap of the program's resources by id; empty when there is none.
QImage LoadSkinBitmap(int id);

// Draws a title bar with the given slices and logo; the information dialog has its own logo.
void DrawSkinTitleBar(QPainter& painter, const QRect& rectangle, const QImage& slice, const QImage& logo, const QRect& logoBox);
