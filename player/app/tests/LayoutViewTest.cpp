/*
 * Checks the grid of camera panes: how the frame window sizes and arranges them, what each pane
 * draws, its context menu, and how pictures from other threads reach the screen. SLayout builds a
 * shown window with a fake owner, which supplies the full-screen and menu states and records the
 * calls made to it. Drawing is mostly checked by reading pixels from a pane's surface. The last
 * two tests hand pictures over from worker threads while painting stays on the user-interface
 * thread, so they have to run the event loop themselves.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "player/app/DewarpPreset.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/LayoutViewOwner.h"
#include "player/app/ObvFilePlayerLayoutView.h"
#include "AppTestSupport.h"
#include "PictureTestSupport.h"

namespace {

class CFakeLayoutOwner : public ILayoutViewOwner {
 public:
  bool FullScreen = false;
  bool HasFile = false;
  bool Rotated = false;
  int CameraNameUpdates = 0;
  // Keeps each entry passed in, in order, so a test can see both which entry was rotated and how
  // often.
  std::vector<CQlvIndexFile2*> Rotations;
  bool IsFullScreen() const override { return FullScreen; }
  void AppendPresetMenu(QMenu& menu) override { menu.addMenu(QStringLiteral("Preset")); }
  bool GetDewarpPreset(int, SDewarpPreset*, int*) override { return false; }
  void UpdateCameraName() override { ++CameraNameUpdates; }
  void GetEntryMenuState(CQlvIndexFile2*, bool* hasFile, bool* rotated) override {
    *hasFile = HasFile;
    *rotated = Rotated;
  }
  void RotateEntry(CQlvIndexFile2* entry) override { Rotations.push_back(entry); }
  void ShowEntryProperties(CQlvIndexFile2*) override {}
};

// A frame window shown (offscreen) at a size, with n x n panes.
struct SLayout {
  SLayout(int width, int height, int n) : frame(1) {
    frame.SetOwner(&owner);
    frame.resize(width, height);
    frame.show();
    // The owner and the size are set before the panes are made.
    frame.CreateViews(n);
  }
  CObvFilePlayerLayoutView* Pane(int i) const { return frame.Panes()[static_cast<size_t>(i)]; }
  static QColor At(CObvFilePlayerLayoutView* pane, int x, int y) { return pane->Surface().Image().pixelColor(x, y); }
  // The order of these members matters: the application must exist before the first widget, and
  // the frame, which refers to the owner, is destroyed before it.
  QApplication* application = TestApplication();
  CFakeLayoutOwner owner;
  CLayoutFrameWnd frame;
};

TEST(LayoutFrame, GridsAreSquaresUpToNineThenFiveByFive) {
  // The second number is the panes per side. Counts from 10 up skip 4 by 4 and go to 5, and 40
  // shows that 5 is the limit.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {9, 3}, {10, 5}, {25, 5}, {40, 5}};
  for (auto [count, n] : cases) EXPECT_EQ(CLayoutFrameWnd::GetGridSize(count), n) << count;
}

TEST(LayoutFrame, PanesFillTheirCellsLessTheGapAndTheLastTakeTheRest) {
  SLayout layout(301, 202, 2);
  ASSERT_EQ(layout.frame.Panes().size(), 4U);
  // Cells (301 + 1) / 2 = 151 wide and (202 + 1) / 2 = 101 high.
  const QRect expected[4] = {QRect(0, 0, 150, 100), QRect(151, 0, 150, 100), QRect(0, 101, 150, 101), QRect(151, 101, 150, 101)};
  // The last column has 301 - 151 = 150 pixels left, the same as the first. The last row has 202 -
  // 101 = 101, one more than the 100 of the row above.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(layout.Pane(i)->geometry(), expected[i]) << i;
    EXPECT_EQ(layout.Pane(i)->GetText(), "No Camera");
  }
}

TEST(LayoutFrame, DoubleClickShowsOnePaneAloneAndBackOutsideFullScreen) {
  SLayout layout(300, 200, 3);
  CObvFilePlayerLayoutView* pane = layout.Pane(4);
  QTest::mouseDClick(pane, Qt::LeftButton);
  EXPECT_EQ(layout.frame.GetMaximisedPane(), 4);
  EXPECT_EQ(pane->geometry(), QRect(0, 0, 300, 200));
  EXPECT_TRUE(layout.Pane(0)->isHidden());
  layout.frame.resize(400, 300);
  EXPECT_EQ(pane->geometry(), QRect(0, 0, 400, 300)) << "a resize keeps the pane alone";

  QTest::mouseDClick(pane, Qt::LeftButton);
  EXPECT_EQ(layout.frame.GetMaximisedPane(), -1);
  EXPECT_FALSE(layout.Pane(0)->isHidden());
  // Pane 4 is the middle one of nine. Cells are (400 + 1) / 3 = 133 by (300 + 1) / 3 = 100, less
  // one pixel of gap.
  EXPECT_EQ(pane->geometry(), QRect(133, 100, 132, 99)) << "the grid of the new size";

  layout.owner.FullScreen = true;
  QTest::mouseDClick(pane, Qt::LeftButton);
  EXPECT_EQ(layout.frame.GetMaximisedPane(), -1) << "double clicks do nothing in full screen";
}

TEST(LayoutView, SelectedPaneHasABlueBorderOutsideFullScreen) {
  SLayout layout(200, 100, 1);
  CObvFilePlayerLayoutView* pane = layout.Pane(0);
  const QColor blue(90, 179, 255);
  EXPECT_NE(SLayout::At(pane, 1, 50), blue);
  layout.frame.SetActiveView(pane);
  EXPECT_TRUE(pane->IsSelectedPane());
  EXPECT_EQ(layout.owner.CameraNameUpdates, 1);
  // Samples all four sides; on the left, columns 0 and 1 are blue and column 3 is picture again.
  for (auto [x, y] : {std::pair{0, 50}, {1, 50}, {199, 50}, {197, 50}, {100, 0}, {100, 99}}) EXPECT_EQ(SLayout::At(pane, x, y), blue) << x << "," << y;
  EXPECT_NE(SLayout::At(pane, 3, 50), blue);

  layout.owner.FullScreen = true;
  // The width has to change, by one pixel here, since Qt sends no resize event for an unchanged
  // size.
  pane->resize(201, 100);  // a resize copies the full-screen state
  EXPECT_NE(SLayout::At(pane, 1, 50), blue);
  layout.frame.SetActiveView(nullptr);
  EXPECT_FALSE(pane->IsSelectedPane());
}

TEST(LayoutView, HalfHeightFrameIsDrawnAtTwiceItsHeightInBlack) {
  SLayout layout(400, 400, 1);
  CObvFilePlayerLayoutView* pane = layout.Pane(0);
  pane->SelectDewarper(SDewarpPresetList{}, nullptr, false);
  HandOver(*pane, SolidFrame(704, 240, Qt::green));
  EXPECT_EQ(pane->GetText(), "");
  // 704 x 480 fitted into 400 x 400: 272 rows from row 64.
  EXPECT_EQ(SLayout::At(pane, 200, 63), QColor(Qt::black));
  // The doubled frame is scaled by 400 / 704, so 480 rows become 272 and (400 - 272) / 2 = 64 stay
  // black above. Rows 64 and 335 are the first and last of the picture, each tested against its
  // black neighbour.
  EXPECT_EQ(SLayout::At(pane, 200, 64), QColor(Qt::green));
  EXPECT_EQ(SLayout::At(pane, 200, 335), QColor(Qt::green));
  EXPECT_EQ(SLayout::At(pane, 200, 336), QColor(Qt::black));
  int32_t x = -1, y = -1, width = 0, height = 0;
  pane->GetImagePlacement(&x, &y, &width, &height);
  // The position is in pane pixels, but the size is the frame's own, neither doubled nor scaled.
  EXPECT_EQ(QRect(x, y, width, height), QRect(0, 64, 704, 240));

  pane->ShowText("Cam file load failed");
  EXPECT_EQ(pane->GetText(), "Cam file load failed");
}

TEST(LayoutView, MenuItemsAreGreyWithoutAFileAndNoMenuInFullScreen) {
  SLayout layout(200, 100, 1);
  CObvFilePlayerLayoutView* pane = layout.Pane(0);
  // The items sit in a submenu under the first action. The pointers returned belong to the menu,
  // so it must outlive their use.
  auto itemsOf = [](QMenu& menu) { return menu.actions().first()->menu()->actions(); };

  std::unique_ptr<QMenu> empty = pane->CreateContextMenu();
  ASSERT_TRUE(empty);
  EXPECT_EQ(itemsOf(*empty)[0]->text(), "Rotate 180 degrees");
  EXPECT_FALSE(itemsOf(*empty)[0]->isEnabled()) << "a pane without an entry";
  EXPECT_FALSE(itemsOf(*empty)[1]->isEnabled());

  auto* entry = reinterpret_cast<CQlvIndexFile2*>(0x1000);  // only passed through
  pane->SetEntry(entry);
  layout.owner.HasFile = false;
  // The temporary menu lives until the end of this statement, just long enough for the check.
  EXPECT_FALSE(itemsOf(*pane->CreateContextMenu())[0]->isEnabled()) << "no movie file at the clock time";
  layout.owner.HasFile = true;
  layout.owner.Rotated = true;
  std::unique_ptr<QMenu> menu = pane->CreateContextMenu();
  EXPECT_TRUE(itemsOf(*menu)[0]->isEnabled());
  EXPECT_TRUE(itemsOf(*menu)[0]->isChecked());
  itemsOf(*menu)[0]->trigger();
  EXPECT_EQ(layout.owner.Rotations, std::vector<CQlvIndexFile2*>{entry});

  layout.owner.FullScreen = true;
  EXPECT_FALSE(pane->CreateContextMenu());
}

// Nine panes, each fed by a thread of its own at 25 frames a second as the movie schedulers
// do, while the user-interface thread paints.
TEST(LayoutView, NinePanesPlayFromTheirOwnThreads) {
  SLayout layout(704 * 3 / 2, 480 * 3 / 2, 3);
  const QColor colours[9] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::white, Qt::gray, Qt::darkGreen};
  // Done on this thread for every pane before any scheduler starts.
  for (int i = 0; i < 9; ++i) layout.Pane(i)->SelectDewarper(SDewarpPresetList{}, nullptr, false);
  layout.frame.SetActiveView(layout.Pane(4));

  constexpr int kFrames = 12;
  std::atomic<int> running{9};
  std::vector<std::thread> schedulers;
  for (int i = 0; i < 9; ++i) {
    // The pane number is copied, as the loop variable moves on while the thread runs. What is
    // captured by reference lives until the joins below.
    schedulers.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      for (int n = 0; n < kFrames; ++n) {
        // A moving bar over the pane's colour, so that each frame differs.
        const STestFrame frame = MakeFrame(704, 480, [&, n](int x, int) {
          // The bar is 16 pixels wide and moves right by its width per frame. In the last one, n =
          // 11, it covers columns 176 to 191 of 704 and has not reached the middle.
          return x / 16 == n ? QColor(Qt::black) : colours[i];
        });
        HandOver(*layout.Pane(i), frame);
        // Waits for a time counted from the start, so the time spent making a frame does not add
        // up: frame n ends at 40 * (n + 1) ms, the last at 480 ms.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (n + 1)));
      }
      --running;
    });
  }
  while (running.load() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joined only after the loop above has seen every thread finish; joining at once would stop this
  // thread from painting while they play.
  for (std::thread& scheduler : schedulers) scheduler.join();
  // Delivers what the last pictures posted after the loop had ended.
  QCoreApplication::sendPostedEvents();

  const QImage shown = layout.frame.grab().toImage();
  KeepPicture(shown, "nine-panes.png");
  if (QGuiApplication::platformName() == "xcb") {
    // Under a real X server (xvfb-run), what the server shows.
    KeepPicture(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "nine-panes-screen.png");
  }
  for (int i = 0; i < 9; ++i) {
    const QRect cell = layout.Pane(i)->geometry();
    // A point near the middle is clear of the bar and of the selected pane's border, so it must
    // show the pane's plain colour.
    EXPECT_EQ(shown.pixelColor(cell.center() + QPoint(0, 20)), colours[i]) << "pane " << i;
  }
}

// A pane's picture is painted before the window's other queued work (what the time code of
// the picture moves), once for the pictures handed over while the window was busy: the newest.
TEST(LayoutView, TheNewestPictureIsPaintedAheadOfTheWindowsOtherWork) {
  SLayout layout(400, 300, 1);
  CObvFilePlayerLayoutView* pane = layout.Pane(0);
  pane->SelectDewarper(SDewarpPresetList{}, nullptr, false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&layout.frame)) << "a window not exposed paints nothing";
  // Clears events left over from showing the window, so they do not count as paints below.
  QCoreApplication::sendPostedEvents();
  std::vector<QColor> painted;  // what each paint found in the middle of the pane's surface
  struct CSpy final : QObject {
    CObvFilePlayerLayoutView* Pane;
    std::vector<QColor>* Painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == Pane && event->type() == QEvent::Paint) {
        // A filter sees the event before the pane does, so this reads what the surface holds as
        // painting starts. Returning false lets the paint go on.
        Painted->push_back(SLayout::At(Pane, Pane->width() / 2, Pane->height() / 2));
      }
      return false;
    }
  } spy;
  spy.Pane = pane;
  spy.Painted = &painted;
  pane->installEventFilter(&spy);
  const STestFrame red = MakeFrame(64, 48, [](int, int) { return QColor(Qt::red); });
  const STestFrame green = MakeFrame(64, 48, [](int, int) { return QColor(Qt::green); });
  std::thread scheduler([&] {
    HandOver(*pane, red);
    HandOver(*pane, green);
  });
  // This thread handles no events until both pictures are handed over, so red can't be painted in
  // between.
  scheduler.join();
  std::vector<QColor> paintedBefore;
  // Queued after the pictures, this copies the list of paints at the moment its turn comes. Had it
  // run before the paint, the copy would be empty.
  QMetaObject::invokeMethod(&layout.frame, [&] { paintedBefore = painted; }, Qt::QueuedConnection);
  // Several rounds also deliver events posted while earlier ones were being handled.
  for (int i = 0; i < 5; ++i) QCoreApplication::sendPostedEvents();
  pane->removeEventFilter(&spy);
  EXPECT_EQ(std::vector<QColor>{QColor(Qt::green)}, paintedBefore) << "painted before the work queued after it";
  // Exactly one entry means that red was dropped and that no second paint followed.
  EXPECT_EQ(std::vector<QColor>{QColor(Qt::green)}, painted);
}

}  // namespace
