// Draws the player's skin bitmaps into PNG files named after their resource ids:
//   reelvant_skin_maker OUT_FOLDER
// Run by hand when the look changes; the PNGs are committed and compiled in as resources.
//
// Push-button faces come in threes (normal, pressed, disabled), one glyph a group, in the
// order of kButtonGroups below.

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Set by main before the first drawing group runs, because Save builds its paths from it.
QString g_Folder;

// The file format follows from the .png ending. A failed write is reported and the run goes on
// with the next image.
void Save(int id, const QImage& image) {
  const QString path = g_Folder + "/" + QString::number(id) + ".png";
  if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Runs the painting function before it returns, so callers may capture their loop variables by
// reference. The format holds no transparency: whatever the function leaves uncovered, such as the
// area outside a button's rounded corners, stays the 200 grey of the fill.
QImage Draw(int width, int height, const std::function<void(QPainter&)>& paint) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 200, 200));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  return image;
}

// The size is in pixels, not points, so the text keeps its size whatever resolution the screen
// reports.
QFont Font(int pixels, bool bold = false) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Title bar: a slice stretched over the bar, the logo drawn over it.
QColor TitleTop(bool active) { return active ? QColor(70, 84, 110) : QColor(150, 150, 150); }
QColor TitleBottom(bool active) { return active ? QColor(36, 44, 62) : QColor(118, 118, 118); }

// The colour changes from top to bottom only, so all columns are alike and a narrow slice can be
// stretched sideways without a visible seam.
void FillTitle(QPainter& p, int width, int height, bool active) {
  QLinearGradient gradient(0, 0, 0, height);
  gradient.setColorAt(0, TitleTop(active));
  gradient.setColorAt(1, TitleBottom(active));
  p.fillRect(0, 0, width, height, gradient);
}

void Logo(QPainter& p, int width, bool active) {
  // The same gradient at the same height of 21 as the slices, so that the logo's background runs
  // on into the bar beside it.
  FillTitle(p, width, 21, active);
  p.setPen(active ? QColor(235, 200, 120) : QColor(210, 210, 210));
  p.setBrush(Qt::NoBrush);
  // Both rings have their centre at (11.5, 10.5): 5.5 + 12 / 2 and 9.5 + 4 / 2 across, 4.5 + 6 and
  // 8.5 + 2 down.
  p.drawEllipse(QRectF(5.5, 4.5, 12, 12));
  p.drawEllipse(QRectF(9.5, 8.5, 4, 4));
  p.setPen(active ? Qt::white : QColor(230, 230, 230));
  p.setFont(Font(12, true));
  // The text starts at 23, clear of the outer ring, which ends at 17.5.
  p.drawText(QRect(23, 0, width - 23, 21), Qt::AlignVCenter | Qt::AlignLeft, "Reelvant");
}

enum class ETitleGlyph { Close, Maximise, Restore, Minimise, Information };

// Draws one 17 x 17 title bar button. The enabled flag changes colours alone; the glyph keeps its
// shape and place in both states.
void TitleButton(QPainter& p, ETitleGlyph glyph, bool enabled) {
  p.fillRect(0, 0, 17, 17, enabled ? QColor(220, 220, 220) : QColor(170, 170, 170));
  p.setPen(QColor(90, 90, 90));
  // The half-pixel offset puts a one-pixel line on pixel centres; on whole coordinates
  // antialiasing would smear it over two rows or columns.
  p.drawRect(QRectF(0.5, 0.5, 16, 16));
  QPen pen(enabled ? QColor(20, 20, 20) : QColor(120, 120, 120), 1.6);
  p.setPen(pen);
  switch (glyph) {
    case ETitleGlyph::Close:
      p.drawLine(QPointF(5, 5), QPointF(12, 12));
      p.drawLine(QPointF(12, 5), QPointF(5, 12));
      break;
    case ETitleGlyph::Maximise:
      p.drawRect(QRectF(4.5, 4.5, 8, 8));
      // A second line one pixel below the upper edge thickens it, so the square reads as a window
      // with a title.
      p.drawLine(QPointF(4.5, 5.5), QPointF(12.5, 5.5));
      break;
    case ETitleGlyph::Restore:
      p.drawRect(QRectF(6.5, 3.5, 7, 7));
      // The front window is filled with the button's own face colour to hide the lines of the back
      // one. It must come after the back rectangle and before the front outline, and its colours
      // must match the fill at the top of this function.
      p.fillRect(QRectF(3.5, 6.5, 7, 7), enabled ? QColor(220, 220, 220) : QColor(170, 170, 170));
      p.drawRect(QRectF(3.5, 6.5, 7, 7));
      break;
    case ETitleGlyph::Minimise: p.drawLine(QPointF(5, 12), QPointF(12, 12)); break;
    case ETitleGlyph::Information:
      p.setFont(Font(12, true));
      p.drawText(QRect(0, 0, 17, 17), Qt::AlignCenter, "i");
      break;
  }
}

// Push-button faces: a raised face, a sunk face, a flat grey face.
enum class EFace { Normal, Pressed, Disabled };

// Paints the background under a push-button glyph. Normal runs from light to dark and pressed from
// dark to light, which makes the face look raised or sunk; equal colours at both ends make the
// disabled face flat. The pen and brush set here stay on the painter, so callers choose their own
// before drawing a glyph.
void ButtonFace(QPainter& p, int width, int height, EFace face) {
  QLinearGradient gradient(0, 0, 0, height);
  switch (face) {
    case EFace::Normal:
      gradient.setColorAt(0, QColor(246, 246, 246));
      gradient.setColorAt(1, QColor(205, 205, 205));
      break;
    case EFace::Pressed:
      gradient.setColorAt(0, QColor(196, 206, 222));
      gradient.setColorAt(1, QColor(228, 234, 244));
      break;
    case EFace::Disabled:
      gradient.setColorAt(0, QColor(214, 214, 214));
      gradient.setColorAt(1, QColor(214, 214, 214));
      break;
  }
  p.setPen(face == EFace::Pressed ? QColor(60, 80, 120) : QColor(128, 128, 128));
  p.setBrush(gradient);
  // With the half-pixel offset the outline reaches from 0.5 to width - 0.5, so its one-pixel line
  // fills the outermost columns and is not cut off.
  p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
}

// x is the left edge of the shape whichever way it points, and cy its vertical middle; the flag
// only decides which side carries the tip. Outline and filling come from the painter's current pen
// and brush.
void Triangle(QPainter& p, double x, double cy, double w, double h, bool left) {
  QPolygonF shape;
  if (left) {
    shape << QPointF(x + w, cy - h / 2) << QPointF(x + w, cy + h / 2) << QPointF(x, cy);
  } else {
    shape << QPointF(x, cy - h / 2) << QPointF(x, cy + h / 2) << QPointF(x + w, cy);
  }
  p.drawPolygon(shape);
}

using Glyph = std::function<void(QPainter&, double cx, double cy)>;

// One row for a button: its three resource ids, a readable name and the glyph, drawn around a
// centre point that PushButtons passes in. The ids are written out because their order differs
// between rows: play has normal 162 after pressed 160 and disabled 161, while save frame counts up
// from normal 184.
const struct {
  int Normal, Pressed, Disabled;
  const char* Name;
  Glyph Paint;
} kButtonGroups[] = {
    {162, 160, 161, "play", [](QPainter& p, double cx, double cy) { Triangle(p, cx - 5, cy, 11, 12, false); }},
    {180, 178, 179, "fast", [](QPainter& p, double cx, double cy) {
       // Two triangles 10 wide, placed end to end, span cx - 10 to cx + 10, so the pair is
       // centred.
       Triangle(p, cx - 10, cy, 10, 12, false);
       Triangle(p, cx, cy, 10, 12, false);
     }},
    {159, 157, 158, "pause", [](QPainter& p, double cx, double cy) {
       p.drawRect(QRectF(cx - 6, cy - 6, 4, 12));
       p.drawRect(QRectF(cx + 2, cy - 6, 4, 12));
     }},
    {165, 163, 164, "stop", [](QPainter& p, double cx, double cy) { p.drawRect(QRectF(cx - 6, cy - 6, 12, 12)); }},
    {183, 181, 182, "frame forward", [](QPainter& p, double cx, double cy) {
       Triangle(p, cx - 6, cy, 9, 12, false);
       p.drawRect(QRectF(cx + 4, cy - 6, 3, 12));
     }},
    {184, 185, 186, "save frame", [](QPainter& p, double cx, double cy) {
       p.drawRoundedRect(QRectF(cx - 9, cy - 5, 18, 12), 2, 2);
       p.drawRect(QRectF(cx - 4, cy - 8, 8, 3));
       // The lens takes a light brush so that it stands out from the body. It is drawn last, since
       // the brush stays changed for whatever follows on this painter.
       p.setBrush(QColor(230, 230, 230));
       p.drawEllipse(QPointF(cx, cy + 1), 3.5, 3.5);
     }},
    {1084, 1085, 1086, "export", [](QPainter& p, double cx, double cy) {
       p.drawRect(QRectF(cx - 10, cy - 5, 13, 10));
       Triangle(p, cx + 3, cy, 7, 10, false);
     }},
    {1075, 1076, 1077, "slow", [](QPainter& p, double cx, double cy) {
       Triangle(p, cx - 7, cy, 9, 12, false);
       p.drawRect(QRectF(cx + 4, cy - 6, 2, 12));
       p.drawRect(QRectF(cx + 8, cy - 6, 2, 12));
     }},
    {1078, 1079, 1080, "reverse", [](QPainter& p, double cx, double cy) { Triangle(p, cx - 6, cy, 11, 12, true); }},
    {1081, 1082, 1083, "frame backward", [](QPainter& p, double cx, double cy) {
       // The mirror image of frame forward about cx: there the bar covers +4 to +7 and the
       // triangle -6 to +3, here -7 to -4 and -3 to +6.
       p.drawRect(QRectF(cx - 7, cy - 6, 3, 12));
       Triangle(p, cx - 3, cy, 9, 12, true);
     }},
    {1087, 1088, 1089, "cancel", [](QPainter& p, double cx, double cy) {
       // The text rectangle is as large as the 80 x 26 face and centred on the point passed in, so
       // a caption moves with the pressed offset just as a shape does.
       p.setFont(Font(12, true));
       p.drawText(QRectF(cx - 40, cy - 13, 80, 26), Qt::AlignCenter, "Cancel");
     }},
    {196, 194, 195, "ok", [](QPainter& p, double cx, double cy) {
       p.setFont(Font(12, true));
       p.drawText(QRectF(cx - 40, cy - 13, 80, 26), Qt::AlignCenter, "OK");
     }},
};

void PushButtons() {
  for (const auto& group : kButtonGroups) {
    // The ids and the faces below are matched by position, so both arrays must keep the order
    // normal, pressed, disabled.
    const int ids[] = {group.Normal, group.Pressed, group.Disabled};
    const EFace faces[] = {EFace::Normal, EFace::Pressed, EFace::Disabled};
    for (int k = 0; k < 3; ++k) {
      Save(ids[k], Draw(80, 26, [&](QPainter& p) {
             ButtonFace(p, 80, 26, faces[k]);
             const QColor ink = faces[k] == EFace::Disabled ? QColor(150, 150, 150) : QColor(30, 30, 30);
             p.setPen(ink);
             // Pen and brush get the same ink, so the shapes come out solid; captions use the pen
             // alone.
             p.setBrush(ink);
             // A pressed glyph moves one pixel right and down, from (40, 13) to (41, 14), so that
             // it seems to sink with the face.
             group.Paint(p, 40 + (faces[k] == EFace::Pressed ? 1 : 0), 13 + (faces[k] == EFace::Pressed ? 1 : 0));
           }));
    }
  }
  // The small "..." button.
  const int small[] = {201, 199, 200};
  const EFace faces[] = {EFace::Normal, EFace::Pressed, EFace::Disabled};
  for (int k = 0; k < 3; ++k) {
    Save(small[k], Draw(30, 26, [&](QPainter& p) {
           ButtonFace(p, 30, 26, faces[k]);
           p.setPen(faces[k] == EFace::Disabled ? QColor(150, 150, 150) : QColor(30, 30, 30));
           p.setFont(Font(12, true));
           // The rectangle is 24 high on a face of 26, which lifts the dots by one pixel. Unlike
           // the large buttons, the text keeps its place when pressed.
           p.drawText(QRect(0, 0, 30, 24), Qt::AlignCenter, "...");
         }));
  }
}

void Marks() {
  // Check boxes, 11 x 11: checked, unchecked, checked disabled, unchecked disabled, third state.
  const struct {
    int Id;
    bool Enabled;
    // 0 is empty, 1 draws the tick and 2 the filled square of the third state.
    int State;
  } checks[] = {{176, true, 1}, {177, true, 0}, {174, false, 1}, {175, false, 0}, {192, true, 2}};
  for (const auto& c : checks) {
    Save(c.Id, Draw(11, 11, [&](QPainter& p) {
           // Off for the box, so that its border stays one sharp pixel wide; the slanted tick
           // turns it on again.
           p.setRenderHint(QPainter::Antialiasing, false);
           p.fillRect(0, 0, 11, 11, c.Enabled ? Qt::white : QColor(220, 220, 220));
           p.setPen(QColor(128, 128, 128));
           // With a one-pixel pen a rectangle of size 10 covers pixels 0 to 10, which is the full
           // 11.
           p.drawRect(0, 0, 10, 10);
           const QColor ink = c.Enabled ? QColor(0, 0, 0) : QColor(128, 128, 128);
           if (c.State == 1) {
             p.setRenderHint(QPainter::Antialiasing);
             p.setPen(QPen(ink, 1.8));
             p.drawPolyline(QPolygonF() << QPointF(2.5, 5.5) << QPointF(4.5, 7.8) << QPointF(8.5, 2.8));
           } else if (c.State == 2) {
             // Pixels 3 to 7, centred in the 11-pixel box. ControlsTest expects this same 110 grey
             // for the third-state mark.
             p.fillRect(3, 3, 5, 5, QColor(110, 110, 110));
           }
         }));
  }
  // Radio buttons, 16 x 16: checked, unchecked.
  for (const int id : {197, 198}) {
    Save(id, Draw(16, 16, [&](QPainter& p) {
           p.setPen(QColor(128, 128, 128));
           p.setBrush(Qt::white);
           p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
           if (id == 197) {
             // Without an outline the dot is exactly 5 wide. From 5.5 to 10.5 it shares the centre
             // 8 with the ring, which runs from 2.5 to 13.5.
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
           }
         }));
  }
  // Slider thumb, 11 x 19.
  Save(170, Draw(11, 19, [](QPainter& p) {
         QPolygonF shape;
         // A rectangle that narrows below 13.5 to a tip at (5.5, 18.5), the middle of the lower
         // edge, so the thumb points down.
         shape << QPointF(0.5, 0.5) << QPointF(10.5, 0.5) << QPointF(10.5, 13.5) << QPointF(5.5, 18.5) << QPointF(0.5, 13.5);
         QLinearGradient gradient(0, 0, 11, 0);
         gradient.setColorAt(0, QColor(250, 250, 250));
         gradient.setColorAt(1, QColor(190, 190, 190));
         p.setPen(QColor(80, 80, 80));
         p.setBrush(gradient);
         p.drawPolygon(shape);
       }));
}

void Frame() {
  // The title bar slices need no more than a few columns, since the gradient does not vary across.
  Save(130, Draw(5, 21, [](QPainter& p) { FillTitle(p, 5, 21, true); }));
  Save(131, Draw(5, 21, [](QPainter& p) { FillTitle(p, 5, 21, false); }));
  Save(132, Draw(120, 21, [](QPainter& p) { Logo(p, 120, true); }));
  Save(133, Draw(120, 21, [](QPainter& p) { Logo(p, 120, false); }));
  Save(187, Draw(160, 21, [](QPainter& p) { Logo(p, 160, true); }));
  // The position in this array decides the ids written below, so a new order would put the glyphs
  // under the wrong files.
  const ETitleGlyph glyphs[] = {ETitleGlyph::Close, ETitleGlyph::Maximise, ETitleGlyph::Restore, ETitleGlyph::Minimise,
                                ETitleGlyph::Information};
  for (int i = 0; i < 5; ++i) {
    // Even ids are enabled and odd ones disabled: Close gets 134 and 135, Maximise 136 and 137, up
    // to Information with 142 and 143.
    Save(134 + 2 * i, Draw(17, 17, [&](QPainter& p) { TitleButton(p, glyphs[i], true); }));
    Save(135 + 2 * i, Draw(17, 17, [&](QPainter& p) { TitleButton(p, glyphs[i], false); }));
  }
  // Size grip, 18 x 18: three diagonal ridges in the corner.
  Save(168, Draw(18, 18, [](QPainter& p) {
         p.setRenderHint(QPainter::Antialiasing, false);
         for (int k = 0; k < 3; ++k) {
           // The ridges start at 4, 8 and 12 and get shorter towards the corner. One white and two
           // grey diagonals fill three of the four steps; the fourth keeps the background as a
           // gap.
           const int o = 4 + 4 * k;
           p.setPen(Qt::white);
           p.drawLine(o, 17, 17, o);
           p.setPen(QColor(128, 128, 128));
           p.drawLine(o + 1, 17, 17, o + 1);
           p.drawLine(o + 2, 17, 17, o + 2);
         }
       }));
  // The information dialog's picture, 32 x 32.
  Save(145, Draw(32, 32, [](QPainter& p) {
         p.setPen(QPen(QColor(36, 44, 62), 2));
         p.setBrush(QColor(70, 84, 110));
         p.drawEllipse(QRectF(2, 2, 28, 28));
         p.setBrush(QColor(235, 200, 120));
         p.setPen(Qt::NoPen);
         for (int k = 0; k < 6; ++k) {
           // Steps of 60 degrees on a circle of radius 8 around (16, 16), the first dot at (24,
           // 16). With a radius of 3 the dots reach 11 from the centre, inside the disc's 14.
           const double a = k * 3.14159265 / 3;
           p.drawEllipse(QPointF(16 + 8 * std::cos(a), 16 + 8 * std::sin(a)), 3, 3);
         }
         p.setBrush(QColor(36, 44, 62));
         p.drawEllipse(QPointF(16, 16), 2.5, 2.5);
       }));
}

// The main dialog's own pictures: the sound-only placeholder of the picture (148) and the
// two marks at the top right (150, 151).
void MainDialog() {
  Save(148, Draw(320, 240, [](QPainter& p) {
         p.fillRect(0, 0, 320, 240, QColor(128, 128, 128));
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(220, 220, 220));
         p.drawRect(QRectF(120, 100, 24, 40));
         // The cone shares the edge x = 144 with the box drawn before it. Both are centred on y =
         // 120, as are the two arcs.
         p.drawPolygon(QPolygonF({QPointF(144, 100), QPointF(172, 76), QPointF(172, 164), QPointF(144, 140)}));
         p.setBrush(Qt::NoBrush);
         p.setPen(QPen(QColor(220, 220, 220), 5, Qt::SolidLine, Qt::RoundCap));
         // Qt takes arc angles in sixteenths of a degree. Starting at -50 and spanning 100, the
         // arc lies evenly about the direction to the right.
         p.drawArc(QRectF(160, 90, 40, 60), -50 * 16, 100 * 16);
         p.drawArc(QRectF(158, 72, 64, 96), -50 * 16, 100 * 16);
       }));
  const auto mark = [](int width, const char* text) {
    return Draw(width, 16, [width, text](QPainter& p) {
      p.setPen(QColor(70, 84, 110));
      p.setFont(Font(10, true));
      // Right alignment lets the text end at the image's right edge, so a difference in font width
      // shows on the left.
      p.drawText(QRect(0, 0, width, 16), Qt::AlignVCenter | Qt::AlignRight, text);
    });
  };
  Save(150, mark(103, "Recording Player"));
  Save(151, mark(74, "Index Mode"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Checked after the application object is built, because QApplication removes the options it
  // knows, such as -platform, from argc and argv.
  if (argc != 2) {
    std::fprintf(stderr, "usage: reelvant_skin_maker OUT_FOLDER\n");
    return 2;
  }
  g_Folder = argv[1];
  // Creates missing parent folders too and accepts a folder that exists. It has to come before the
  // first Save, since writing an image does not create folders.
  QDir().mkpath(g_Folder);
  Frame();
  PushButtons();
  Marks();
  MainDialog();
  return 0;
}
