/*
 * Checks the picture control offscreen, from the plain fitting arithmetic up to whole drawn
 * images. The drawing tests build an SControl, choose pass-through by selecting a dewarper with no
 * library, hand over a synthetic frame and read pixels, stretch mode or sizes back from the
 * control. A control with no selection stays black, so the selection comes before the frame. One
 * test compares the result with ImageMagick run in child processes, and the last one drives the
 * context menu through a fake owner.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"
#include "player/app/DewarpPreset.h"
#include "player/app/DewarpViewOwner.h"
#include "player/app/ObvDewarpImageCtrl.h"
#include "AppTestSupport.h"
#include "PictureTestSupport.h"

namespace {

// RECT is a plain struct without a comparison, so the fitting test compares through this operator
// and prints mismatches through Text.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// The fitted size keeps the frame's proportions and the rest is split into two bars. In a 1000
// wide window a 640x480 frame leaves 360 columns, so the picture runs from 180 to 820, right edge
// excluded. At 1001 the left bar is 361 / 2 = 180 and the odd column goes to the right. A window
// that does not start at 0 shifts the result: 10 + 180 = 190.
TEST(PictureFit, FramesKeepTheirProportionsCentred) {
  struct {
    RECT window;
    int frameWidth, frameHeight;
    RECT picture;
  } cases[] = {
      {{0, 0, 704, 480}, 704, 240, {0, 0, 704, 480}},     // half height shown at full height
      {{0, 0, 704, 576}, 704, 288, {0, 0, 704, 576}},
      {{0, 0, 704, 480}, 704, 200, {0, 140, 704, 340}},   // other half-height sizes are taken as they are
      {{0, 0, 1000, 480}, 640, 480, {180, 0, 820, 480}},  // wider window: bars left and right
      {{0, 0, 1001, 480}, 640, 480, {180, 0, 820, 480}},  // the left bar is the truncated half
      {{0, 0, 640, 1000}, 640, 480, {0, 260, 640, 740}},  // taller window: bars above and below
      {{0, 0, 640, 480}, 320, 240, {0, 0, 640, 480}},
      {{10, 20, 1010, 500}, 640, 480, {190, 20, 830, 500}},
      {{0, 0, 0, 480}, 640, 480, {0, 0, 0, 480}},         // nothing to fit into
      {{0, 0, 640, 480}, 0, 0, {0, 0, 640, 480}},         // no frame yet
  };
  for (const auto& c : cases) {
    const RECT picture = FitPicture(c.window, ImageRectOf(c.frameWidth, c.frameHeight));
    EXPECT_TRUE(picture == c.picture) << c.frameWidth << "x" << c.frameHeight << " in " << Text(c.window) << " gave "
                                      << Text(picture);
  }
}

// In a 100x80 view the middle lines are x = 50 and y = 40. A point on either line gives view 0
// even when its other coordinate lies in the right or lower half, as (50, 70) and (90, 40) show.
// Without quadrants the answer is 0 wherever the click falls.
TEST(PictureFit, ClicksChooseTheQuarterOfTheirView) {
  struct {
    int x, y;
    bool quadrant;
    int view;
  } cases[] = {
      {10, 10, true, 0},  {90, 10, true, 1},  {10, 70, true, 2},  {90, 70, true, 3},
      {50, 70, true, 0},  // on the middle line
      {90, 40, true, 0},  {90, 70, false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseView(c.x, c.y, 100, 80, c.quadrant), c.view) << c.x << "," << c.y;
}

// The control as the main dialog holds it, shown (offscreen) at a size.
struct SControl {
  explicit SControl(int width, int height) {
    control.resize(width, height);
    control.show();
  }
  // The leading :: is needed because this member hides the free function of the same name.
  void HandOver(const STestFrame& frame) { ::HandOver(control, frame); }
  QColor At(int x, int y) const { return control.Surface().Image().pixelColor(x, y); }
  // Must stay declared before the control: members are built in declaration order, and Qt needs
  // the application object before any widget is constructed.
  QApplication* application = TestApplication();
  CObvDewarpImageCtrl control;
};

TEST(PictureControl, NoDewarperChosenShowsBlack) {
  SControl view(320, 240);
  // The frame is white so that a black pixel proves the frame was not drawn.
  view.HandOver(SolidFrame(320, 240, Qt::white));
  for (auto [x, y] : {std::pair{0, 0}, {160, 120}, {319, 239}}) EXPECT_EQ(view.At(x, y), QColor(Qt::black));
}

TEST(PictureControl, PassThroughDrawsTheFrameFittedWithBlackBars) {
  SControl wide(1000, 480);
  wide.control.SelectDewarper(SDewarpPresetList{}, nullptr, true);  // no library: pass-through
  EXPECT_FALSE(wide.control.IsDewarping());
  wide.HandOver(SolidFrame(640, 480, Qt::white));
  // Columns 179 and 180 straddle the left edge, 819 and 820 the right one, so a shift by a single
  // pixel fails.
  EXPECT_EQ(wide.At(179, 240), QColor(Qt::black));
  EXPECT_EQ(wide.At(180, 240), QColor(Qt::white));
  EXPECT_EQ(wide.At(819, 240), QColor(Qt::white));
  EXPECT_EQ(wide.At(820, 240), QColor(Qt::black));

  SControl tall(640, 1000);
  tall.control.SelectDewarper(SDewarpPresetList{}, nullptr, false);
  tall.HandOver(SolidFrame(640, 480, Qt::white));
  // The bars are (1000 - 480) / 2 = 260 rows, so the picture covers rows 260 to 739.
  EXPECT_EQ(tall.At(320, 259), QColor(Qt::black));
  EXPECT_EQ(tall.At(320, 260), QColor(Qt::white));
  EXPECT_EQ(tall.At(320, 739), QColor(Qt::white));
  EXPECT_EQ(tall.At(320, 740), QColor(Qt::black));
}

// The mode follows from comparing the stored frame with the area it is drawn into; equal sizes
// count as not enlarging.
TEST(PictureControl, ShrinkingPicksNearestPixelsAndEnlargingSmoothing) {
  struct {
    int frameWidth, frameHeight, controlWidth, controlHeight;
    draw::EStretchMode mode;
  } cases[] = {
      {640, 480, 320, 240, draw::EStretchMode::kColorOnColor},
      {640, 480, 640, 480, draw::EStretchMode::kColorOnColor},
      {640, 480, 1280, 960, draw::EStretchMode::kHalftone},
      {704, 240, 704, 480, draw::EStretchMode::kHalftone},  // placed at 480 rows, stored with 240
  };
  for (const auto& c : cases) {
    SControl view(c.controlWidth, c.controlHeight);
    view.control.SelectDewarper(SDewarpPresetList{}, nullptr, false);
    view.HandOver(SolidFrame(c.frameWidth, c.frameHeight, Qt::gray));
    EXPECT_EQ(view.control.Surface().GetStretchMode(), c.mode) << c.frameWidth << "x" << c.frameHeight;
  }
}

TEST(PictureControl, RowsArriveInEitherOrderAndWithPadding) {
  // 5 pixels a row: 15 bytes padded to 16. Drawn 1:1, every pixel must come back.
  const auto colourAt = [](int x, int y) { return QColor(40 * x, 100 + 50 * y, 7); };
  STestFrame bottomUp = MakeFrame(5, 3, colourAt);
  STestFrame topDown = bottomUp;
  // A negative height marks a bitmap whose first stored row is the top one. The loop reverses the
  // 16-byte rows to match: row 0 comes from byte 32, the last row of the bottom-up frame.
  topDown.Header.biHeight = -3;
  for (int row = 0; row < 3; ++row) {
    std::copy_n(bottomUp.Bits.data() + (2 - row) * 16, 16, topDown.Bits.data() + row * 16);
  }
  for (const STestFrame* frame : {&bottomUp, &topDown}) {
    SControl view(5, 3);
    view.control.SelectDewarper(SDewarpPresetList{}, nullptr, false);
    view.HandOver(*frame);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(view.At(x, y), colourAt(x, y)) << frame->Header.biHeight << " " << x << "," << y;
    }
  }
}

TEST(PictureControl, OversizedHeadersStoreNothing) {
  SControl view(64, 64);
  view.control.SelectDewarper(SDewarpPresetList{}, nullptr, false);
  STestFrame frame = SolidFrame(8, 8, Qt::white);
  // Rows of this width would take 300000 bytes each, while the buffer holds 8 rows of 24, so
  // copying by the header would read far past its end.
  frame.Header.biWidth = 100000;  // a header that does not match its few bytes
  view.HandOver(frame);
  EXPECT_EQ(view.At(32, 32), QColor(Qt::black));
  QSize picture, stored;
  view.control.GetPictureSize(&picture, &stored);
  // The reported size still follows the header although nothing was drawn.
  EXPECT_EQ(stored, QSize(100000, 8));
}

// ImageMagick scales the same half-height frame to full height as a reference: a smooth
// pattern, so that only the two scalers' rounding may differ.
TEST(PictureControl, HalfHeightFrameMatchesTheReferencePicture) {
  CTempFolder folder;
  const STestFrame frame = MakeFrame(704, 240, [](int x, int y) {
    // Dividing by the last column and row makes red and green span 0 to 255 exactly; the sine
    // keeps blue between 28 and 228.
    return QColor(x * 255 / 703, y * 255 / 239, static_cast<int>(128 + 100 * std::sin(x / 23.0 + y / 17.0)));
  });
  ASSERT_TRUE(FrameImage(frame).save(QString::fromStdString(folder / "frame.png")));

  SControl view(704, 480);
  view.control.SelectDewarper(SDewarpPresetList{}, nullptr, false);
  view.HandOver(frame);
  const QImage drawn = view.control.Surface().Image().copy(0, 0, 704, 480);
  ASSERT_TRUE(drawn.save(QString::fromStdString(folder / "drawn.png")));
  KeepPicture(drawn, "pass-through-704x240.png");

  CPeerProcess convert;
  // The "!" makes ImageMagick ignore the proportions; without it the 704x240 picture would already
  // fit and keep its height.
  ASSERT_TRUE(convert.Start({"/usr/bin/convert", folder / "frame.png", "-filter", "Triangle", "-resize", "704x480!",
                             folder / "reference.png"},
                            true));
  std::string line;
  while (convert.ReadLine(line)) ADD_FAILURE() << line;
  CPeerProcess compare;
  // compare prints its count on the error stream without a line end, hence the redirection and the
  // echo that completes the line for ReadLine.
  ASSERT_TRUE(compare.Start({"/bin/sh", "-c",
                             "compare -metric AE -fuzz 3% '" + folder / "drawn.png" + "' '" + folder / "reference.png" +
                                 "' null: 2>&1; echo"},
                            true));
  ASSERT_TRUE(compare.ReadLine(line));
  const long differing = std::strtol(line.c_str(), nullptr, 10);
  // The allowance equals two full rows, 1408 of 337920 pixels.
  EXPECT_LE(differing, 704 * 2) << "pixels differing by more than 3%: " << line;
}

class CFakeOwner : public IDewarpViewOwner {
 public:
  bool FullScreen = false;
  std::vector<SDewarpPreset> Presets;
  int Mount = 0;
  // Stays -1 until a preset is requested.
  int Asked = -1;
  bool IsFullScreen() const override { return FullScreen; }
  void AppendPresetMenu(QMenu& menu) override {
    QMenu* popup = menu.addMenu(QStringLiteral("Preset"));
    for (size_t i = 0; i < Presets.size(); ++i) {
      // The command number is 40000 plus the index; the control has to turn it back into the index
      // when the action is triggered.
      popup->addAction(QString::fromStdString(Presets[i].Name))->setData(static_cast<int>(40000 + i));
    }
  }
  bool GetDewarpPreset(int index, SDewarpPreset* preset, int* mount) override {
    // Recorded before the range check, so a request for a missing preset is noticed too.
    Asked = index;
    if (index < 0 || index >= static_cast<int>(Presets.size())) return false;
    *preset = Presets[static_cast<size_t>(index)];
    *mount = Mount;
    return true;
  }
};

TEST(PictureControl, ContextMenuOffersPropertiesAndPresetsOutsideFullScreen) {
  SControl view(200, 100);
  CFakeOwner owner;
  owner.Presets.resize(2);
  owner.Presets[0].Name = "Door";
  owner.Presets[1].Name = "Hall";
  view.control.SetOwner(&owner);
  int properties = 0;
  view.control.SetPropertiesCommand([&properties] { ++properties; });

  std::unique_ptr<QMenu> menu = view.control.CreateContextMenu();
  ASSERT_TRUE(menu);
  QMenu* file = menu->actions().first()->menu();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->title(), "Selected File");
  ASSERT_EQ(file->actions().size(), 2);
  EXPECT_EQ(file->actions()[0]->text(), "Properties");
  file->actions()[0]->trigger();
  EXPECT_EQ(properties, 1);
  ASSERT_EQ(file->actions()[1]->menu()->actions().size(), 2);
  file->actions()[1]->menu()->actions()[1]->trigger();
  EXPECT_EQ(owner.Asked, 1) << "the second preset's command asks for preset 1";

  // The same owner is switched back and forth, so the control has to ask for the state each time a
  // menu is created.
  owner.FullScreen = true;
  EXPECT_FALSE(view.control.CreateContextMenu()) << "no menu in full screen";
  owner.FullScreen = false;
  view.control.hide();
  EXPECT_FALSE(view.control.CreateContextMenu()) << "no menu while hidden";
}

}  // namespace
