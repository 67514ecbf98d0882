// Both picture views, the picture control and a pane of index mode, steer a panoramic picture
// with the mouse the same way: with the four-view preset, the quarter clicked is the view that
// dragging and the wheel move.

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include "platform/os/DynamicLibrary.h"
#include "player/app/DewarpLibrary.h"
#include "player/app/DewarpPreset.h"
#include "player/app/LayoutViewOwner.h"
#include "player/app/ObvDewarpImageCtrl.h"
#include "player/app/ObvFilePlayerLayoutView.h"
#include "AppTestSupport.h"
#include "PictureTestSupport.h"

namespace {

// One owner for both views: a camera with the single-view and the four-view preset.
class COwner : public ILayoutViewOwner {
 public:
  COwner() {
    Presets.Presets.resize(2);
    Presets.Presets[1].Type = 3;
    for (SDewarpPreset& preset : Presets.Presets) {
      for (SDewarpPosition& position : preset.Position) position = SDewarpPosition{0, 90, 5};
    }
  }
  SDewarpPresetList Presets;
  bool IsFullScreen() const override { return false; }
  void AppendPresetMenu(QMenu&) override {}
  bool GetDewarpPreset(int index, SDewarpPreset* preset, int* mount) override {
    if (index < 0 || index >= static_cast<int>(Presets.Presets.size())) return false;
    *preset = Presets.Presets[static_cast<size_t>(index)];
    *mount = Presets.Mount;
    return true;
  }
  void UpdateCameraName() override {}
  void GetEntryMenuState(CQlvIndexFile2*, bool*, bool*) override {}
  void RotateEntry(CQlvIndexFile2*) override {}
  void ShowEntryProperties(CQlvIndexFile2*) override {}
};

template <typename T>
struct SView {
  T widget;
  void Show(const STestFrame& frame) { HandOver(widget, frame); }
};
using SControlView = SView<CObvDewarpImageCtrl>;
using SPaneView = SView<CObvFilePlayerLayoutView>;

template <typename T>
class PictureSteering : public ::testing::Test {
 protected:
  QApplication* application = TestApplication();
  // Outlives the view, whose dewarper hands its object back to the library.
  os::CDynamicLibrary module;
  T view;
};

using Views = ::testing::Types<SControlView, SPaneView>;
TYPED_TEST_SUITE(PictureSteering, Views);

TYPED_TEST(PictureSteering, FourViewPresetSteersTheQuarterClicked) {
  os::CDynamicLibrary& module = this->module;
  ASSERT_TRUE(LoadDewarpLibrary(module, std::string(REELVANT_BINARY_DIR) + "/lib"));
  COwner owner;
  auto& widget = this->view.widget;
  widget.SetOwner(&owner);
  widget.resize(400, 400);
  widget.show();
  widget.SelectDewarper(owner.Presets, &module, true);
  ASSERT_TRUE(widget.IsDewarping());
  widget.OnPresetCommand(40001);

  // A fisheye picture with a colour that changes all around its circle.
  const STestFrame frame = MakeFrame(400, 400, [](int x, int y) {
    return QColor::fromHsv(static_cast<int>(std::atan2(y - 200.0, x - 200.0) * 180 / M_PI + 180) % 360, 255, 255);
  });
  this->view.Show(frame);
  const QImage before = widget.Surface().Image().copy(0, 0, 400, 400);
  KeepPicture(before, "steering-before.png");

  const auto changedQuarters = [&widget](const QImage& reference) {
    const QImage now = widget.Surface().Image().copy(0, 0, 400, 400);
    std::vector<bool> changed;
    for (QPoint corner : {QPoint(0, 0), QPoint(200, 0), QPoint(0, 200), QPoint(200, 200)}) {
      // Inside the quarter, away from the blue border of a selected pane.
      changed.push_back(now.copy(QRect(corner + QPoint(10, 10), QSize(180, 180))) !=
                        reference.copy(QRect(corner + QPoint(10, 10), QSize(180, 180))));
    }
    return changed;
  };

  QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(300, 300));
  QTest::mouseMove(&widget, QPoint(360, 300));
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(360, 300));
  EXPECT_EQ(changedQuarters(before), (std::vector<bool>{false, false, false, true})) << "dragging turned view 3 only";
  const QImage dragged = widget.Surface().Image().copy(0, 0, 400, 400);
  KeepPicture(dragged, "steering-dragged.png");

  QWheelEvent wheel(QPointF(300, 300), widget.mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &wheel);
  EXPECT_EQ(changedQuarters(dragged), (std::vector<bool>{false, false, false, true})) << "the wheel zoomed view 3 only";

  QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(&widget, QPoint(100, 140));
  QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(100, 140));
  EXPECT_EQ(changedQuarters(dragged)[0], true) << "a click top-left steers view 0";
}

}  // namespace
