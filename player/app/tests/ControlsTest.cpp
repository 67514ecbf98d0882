/*
 * Drives the player's custom controls with made-up mouse events and messages, then checks their
 * state through accessors and their look through single pixels of a grabbed picture. Tests that
 * use widgets first obtain the one application object of the process, which Qt needs before any
 * widget is built. Messages posted between controls wait in Qt's queue, so a test delivers them
 * with sendPostedEvents before it looks at the result. Colours are compared exactly, at points
 * chosen away from text, frames and arrows where the face is meant.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTest>

#include "platform/ui/Dialog.h"
#include "platform/ui/DropFiles.h"
#include "platform/ui/Messages.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonCheck.h"
#include "player/app/ObvCommonCombo.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonListCtrl.h"
#include "player/app/ObvCommonStatic2.h"
#include "AppTestSupport.h"

namespace {

// A parent that keeps the mouse messages its buttons post.
class CParent : public QWidget {
 public:
  // Message numbers in order of arrival, so a test can compare the whole sequence at once.
  std::vector<uint32_t> Messages;
  bool event(QEvent* event) override {
    // From gives null for an ordinary Qt event, which then takes the normal path through QWidget
    // below.
    if (ui::CMessageEvent* message = ui::CMessageEvent::From(event)) {
      Messages.push_back(message->Message());
      // The message carries the drop block as a bare address, and this parent is its last holder,
      // so it frees the block itself.
      if (message->Message() == ui::WM_DROPFILES) ui::FreeDropBlock(reinterpret_cast<void*>(message->WParam()));
      return true;
    }
    return QWidget::event(event);
  }
};

// Renders the widget into an image, with the point in the widget's own coordinates, so nothing is
// read from a real screen.
QColor PixelAt(QWidget* widget, QPoint point) { return widget->grab().toImage().pixelColor(point); }

TEST(ControlsTest, ButtonFacesFollowHoverPressToggleAndActive) {
  TestApplication();
  CParent parent;
  auto* button = new CObvCommonButton(&parent);
  button->setGeometry(10, 10, 80, 26);
  parent.show();
  EXPECT_EQ(button->FaceColour(), QColor(220, 220, 220));

  // The event names no button as its cause but the left one as held down, which is how a drag
  // across the button arrives.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(button, &move);
  EXPECT_EQ(button->FaceColour(), QColor(240, 240, 240)) << "hovered with the left button down looks pressed";
  // Sent by hand because the made-up move never placed a real pointer that could leave the button.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(button, &leave);
  EXPECT_EQ(button->FaceColour(), QColor(220, 220, 220));

  // In this mode a click flips the state, so the two clicks below switch it on and off again.
  button->SetToggleMode(1);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(button->IsToggled());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(button->IsToggled());
  // The button posts its mouse messages instead of sending them, so the parent's list stays empty
  // until this call. The two clicks then give down, up, down, up.
  QCoreApplication::sendPostedEvents(&parent);
  EXPECT_EQ(parent.Messages, (std::vector<uint32_t>{ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP, ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP}));

  button->SetActive(0);
  // The button has no caption, so even its centre shows the plain face.
  EXPECT_EQ(PixelAt(button, QPoint(40, 13)), QColor(200, 200, 200));
  QTest::mouseClick(button, Qt::LeftButton);
  // Two clicks in toggle mode and this one make three: inactive changes the look and does not
  // block the signal.
  EXPECT_EQ(clicks, 3) << "an inactive button still reacts";
}

// A click that opens a dialog (the export, the frame saving) leaves the button drawn as
// it rests once the dialog is gone, though the mouse left it while the dialog was up.
TEST(ControlsTest, AButtonWhoseClickOpensADialogIsDrawnAtRestAfterIt) {
  TestApplication();
  CParent parent;
  auto* button = new CObvCommonButton(&parent);
  button->setGeometry(10, 10, 80, 26);
  parent.show();
  parent.activateWindow();
  // The dialog can take the activation away from the parent only if the parent has it, so the test
  // stops here if that fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
  QObject::connect(button, &QPushButton::clicked, [&] {
    QDialog dialog(&parent);
    // The timer runs inside the dialog's own event loop and closes it after 50 ms; without it exec
    // would not return and the test would hang.
    QTimer::singleShot(50, &dialog, &QDialog::accept);
    dialog.exec();
  });
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(button, &move);
  // Makes sure the button was hovered before the click; otherwise the 0 expected at the end would
  // prove nothing.
  ASSERT_EQ(button->IsHover(), 1);
  QTest::mouseClick(button, Qt::LeftButton);
  // Hands over the mouse messages still queued for the parent before the button's final state is
  // read.
  QCoreApplication::sendPostedEvents(&parent);
  EXPECT_EQ(button->IsHover(), 0);
  EXPECT_EQ(button->IsPressedLook(), 0);
  EXPECT_EQ(button->FaceColour(), QColor(220, 220, 220));
}

TEST(ControlsTest, CheckBoxStatesCycleByClicks) {
  TestApplication();
  CObvCommonCheck check;
  check.setText("Rotate 180 degrees");
  check.resize(140, 20);
  check.show();
  QTest::mouseClick(&check, Qt::LeftButton);
  EXPECT_EQ(check.GetCheckState(), 1);
  QTest::mouseClick(&check, Qt::LeftButton);
  EXPECT_EQ(check.GetCheckState(), 0);
  // The third state is set by code here. A click leaves it for 0, while a click on 0 leads to 1,
  // so clicks alone do not reach 2.
  check.SetCheckState(2);
  const QImage third = check.grab().toImage();
  EXPECT_EQ(third.pixelColor(5, 10), QColor(110, 110, 110)) << "the third-state mark";
  QTest::mouseClick(&check, Qt::LeftButton);
  EXPECT_EQ(check.GetCheckState(), 0);
}

TEST(ControlsTest, FramedLabelAndEditFaces) {
  TestApplication();
  QWidget dialog;
  dialog.resize(300, 200);
  const struct {
    int mode;
    QColor face;
  } labels[] = {{0, QColor(220, 220, 220)}, {1, QColor(200, 200, 200)}, {2, QColor(200, 200, 200)}};
  for (const auto& c : labels) {
    auto* placeholder = new QWidget(&dialog);
    // Replace looks its target up by control id, so the placeholder needs the id before the label
    // can take over its place.
    ui::SetControlId(placeholder, 1061);
    placeholder->setGeometry(10, 10, 120, 20);
    CObvCommonStatic2 label;
    ASSERT_TRUE(label.Replace(&dialog, 1061, c.mode));
    label.SetText("00:01:02");
    // One pixel is left free on every side of the placeholder: 10, 10, 120 x 20 becomes 11, 11,
    // 118 x 18.
    EXPECT_EQ(label.geometry(), QRect(11, 11, 118, 18));
    const QImage image = label.grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), c.face) << c.mode;
    // The text sits at the bottom, at the left or (mode 2) at the right.
    int darkLeft = 118, darkRight = -1;
    // Finds the leftmost and rightmost dark column. The start values lie outside the 118-pixel
    // label, so a label without any text fails both the left and the right check below.
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y).lightness() < 100) {
          darkLeft = std::min(darkLeft, x);
          darkRight = std::max(darkRight, x);
        }
      }
    }
    if (c.mode == 2) {
      EXPECT_GT(darkRight, 100);
    } else {
      EXPECT_LT(darkLeft, 10);
    }
    ui::FindControl(&dialog, 1061)->deleteLater();
  }

  for (const bool readOnly : {true, false}) {
    // Created on the stack as a child of the dialog: its destructor takes it out of the parent at
    // the end of the pass, so the dialog does not delete it a second time.
    CObvCommonEdit edit;
    edit.Create(readOnly, QRect(10, 50, 200, 26), &dialog, 1031);
    dialog.show();
    const QImage image = dialog.grab().toImage();
    const QColor face = readOnly ? QColor(200, 200, 200) : QColor(220, 220, 220);
    // Two pixels inside the corner at (10, 50): past the frame line checked next, but still before
    // the text area.
    EXPECT_EQ(image.pixelColor(12, 52), face) << "frame margin, read-only " << readOnly;
    EXPECT_EQ(image.pixelColor(10, 50), QColor(128, 128, 128));
  }
}

TEST(ControlsTest, ListRowsAndDroppedFiles) {
  TestApplication();
  // The sign matters: the negative heights give their size plus 2, so -12 becomes 14 and -9
  // becomes 11, while the positive 16 becomes 14 and not 18.
  const int heights[][2] = {{-12, 14}, {16, 14}, {-9, 11}};
  for (const auto& h : heights) EXPECT_EQ(CObvCommonListCtrl::RowHeightForFontHeight(h[0]), h[1]);

  CObvCommonListCtrl source;
  source.SetFolder("/data/cam/");
  // Four rows are selected together below, which a single-selection mode would reduce to one.
  source.setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const char* name : {"a.cam", "b.txt", "C.CAM", "d.Aud"}) source.addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
  for (int i = 0; i < 4; ++i) source.topLevelItem(i)->setSelected(true);
  const QStringList paths = source.SelectedPaths();
  EXPECT_EQ(paths, (QStringList{"/data/cam/a.cam", "/data/cam/b.txt", "/data/cam/C.CAM", "/data/cam/d.Aud"}));

  // A posted drop block reaches only a list that takes drops.
  CObvCommonListCtrl target;
  std::vector<std::string> files;
  for (const QString& path : paths) files.push_back(path.toStdString());
  // Each post gets a block of its own, since a block passes to the receiver together with the
  // message.
  ui::PostMessage(&target, ui::WM_DROPFILES, reinterpret_cast<uintptr_t>(ui::CreateDropBlock(files)), 0);
  QCoreApplication::sendPostedEvents(&target);
  EXPECT_EQ(target.topLevelItemCount(), 0);
  target.SetAcceptFiles(true);
  ui::PostMessage(&target, ui::WM_DROPFILES, reinterpret_cast<uintptr_t>(ui::CreateDropBlock(files)), 0);
  QCoreApplication::sendPostedEvents(&target);
  // Of the four paths b.txt is left out. C.CAM and d.Aud get in, so the ending is compared without
  // regard to case, and the order is kept.
  ASSERT_EQ(target.topLevelItemCount(), 3);
  EXPECT_EQ(target.topLevelItem(0)->text(0), "/data/cam/a.cam");
  EXPECT_EQ(target.topLevelItem(1)->text(0), "/data/cam/C.CAM");
  EXPECT_EQ(target.topLevelItem(2)->text(0), "/data/cam/d.Aud");
}

// Recording names hold underscores: they are drawn in full, not cut off at the row's foot.
TEST(ControlsTest, ListRowsShowUnderscores) {
  TestApplication();
  for (const int pixels : {9, 12, 16}) {
    SCOPED_TRACE(pixels);
    CObvCommonListCtrl list;
    QFont font = list.font();
    font.setPixelSize(pixels);
    list.setFont(font);
    list.resize(200, 100);
    // A row below paints over whatever the first row's text let fall out of it.
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"________"}));
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"next"}));
    list.show();
    // The row's own rectangle bounds the search below, so a line that fell into the next row would
    // not count.
    const QRect row = list.visualItemRect(list.topLevelItem(0));
    ASSERT_FALSE(row.isEmpty());
    const QImage image = list.viewport()->grab().toImage();
    // Taken near the right end of the row, beyond the eight underscores, so it is the colour of an
    // empty spot.
    const QColor background = image.pixelColor(row.right() - 2, row.center().y());
    bool drawn = false;
    // The text holds nothing but underscores, so the first pixel that differs from the background
    // proves that they are drawn.
    for (int y = row.top(); y <= row.bottom() && !drawn; ++y) {
      for (int x = row.left() + 6; x < row.left() + 40 && !drawn; ++x) drawn = image.pixelColor(x, y) != background;
    }
    EXPECT_TRUE(drawn) << "row height " << row.height();
  }
}

TEST(ControlsTest, DropBlockKeepsThePathsInOrder) {
  const std::vector<std::string> paths = {"/a/one.cam", "/b/two words.aud"};
  void* block = ui::CreateDropBlock(paths);
  // The block starts with the offset of its path list, and 20 is the size of the Windows DROPFILES
  // header that comes before it.
  EXPECT_EQ(*static_cast<uint32_t*>(block), 20u);
  EXPECT_EQ(ui::QueryDropBlock(block), paths);
  ui::FreeDropBlock(block);
  // A null block reads as an empty list.
  EXPECT_TRUE(ui::QueryDropBlock(nullptr).empty());
}

TEST(ControlsTest, FontComboListsEachTrueTypeFamilyOnce) {
  TestApplication();
  CObvCommonCombo combo;
  const struct {
    const char* Name;
    int Type;
  } enumerated[] = {
      {"Serif Pro", CObvCommonCombo::kTrueTypeFontType},
      {"Fixed", CObvCommonCombo::kRasterFontType},
      {"Serif Pro", CObvCommonCombo::kTrueTypeFontType},
      {"SERIF PRO", CObvCommonCombo::kTrueTypeFontType},
      {"Printer", CObvCommonCombo::kDeviceFontType},
      {"Arial Black", CObvCommonCombo::kTrueTypeFontType},
      {"Arial", CObvCommonCombo::kTrueTypeFontType},  // the beginning of a listed name
      {"Serif", CObvCommonCombo::kTrueTypeFontType},
  };
  for (const auto& family : enumerated) {
    // The result is true for families that are skipped as well, since a font enumeration stops
    // when its callback returns zero.
    EXPECT_TRUE(CObvCommonCombo::EnumFontFamilyProc(QFont(family.Name), family.Type, &combo)) << family.Name;
  }
  // Four of the eight remain. The raster and the printer font go because of their type, and the
  // repeats of Serif Pro go even in capitals. Arial and Serif stay although a longer listed name
  // begins with them, so whole names have to be compared.
  const QStringList expected{"Serif Pro", "Arial Black", "Arial", "Serif"};
  // Stops the test on a wrong count, because the loop uses the same index for both lists.
  ASSERT_EQ(combo.count(), expected.size());
  for (int i = 0; i < combo.count(); ++i) {
    EXPECT_EQ(combo.itemText(i), expected[i]);
    ASSERT_NE(combo.GetFamilyFont(i), nullptr);
    EXPECT_EQ(combo.GetFamilyFont(i)->family(), expected[i]);
  }
  // One past the end and -1 both give null instead of a font.
  EXPECT_EQ(combo.GetFamilyFont(combo.count()), nullptr);
  EXPECT_EQ(combo.GetFamilyFont(-1), nullptr);

  // The system's own families: outline ones only, each once.
  CObvCommonCombo system;
  system.AddTrueTypeFamilies();
  QStringList seen;
  for (int i = 0; i < system.count(); ++i) {
    const QString name = system.itemText(i);
    // The installed fonts differ between machines, so the test checks properties of the families
    // and not their names.
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(name)) << name.toStdString();
    EXPECT_FALSE(seen.contains(name, Qt::CaseInsensitive)) << name.toStdString();
    seen.push_back(name);
  }
}

TEST(ControlsTest, FontComboFacesButtonAndItems) {
  TestApplication();
  CObvCommonCombo combo;
  combo.resize(160, 22);
  // Adds one family directly, so the combo has a name to show whatever fonts the system offers.
  CObvCommonCombo::EnumFontFamilyProc(QFont("Serif"), CObvCommonCombo::kTrueTypeFontType, &combo);
  combo.show();
  const QRect button = combo.DropButtonRect();
  ASSERT_GT(button.width(), 4);
  // QRect::right() is left + width - 1, so this means the button touches the combo's right edge.
  EXPECT_EQ(button.right(), combo.width() - 1);
  EXPECT_EQ(button.height(), combo.height());
  // A point of the button's face away from its frame and arrow.
  const QPoint buttonFace(button.left() + button.width() * 3 / 10, button.top() + button.height() * 17 / 20);
  const auto darkestLeftOfTheButton = [&](const QImage& image) {
    int darkest = 255;
    // Starts at 8 and leaves out the first and last row and the button, because the frame's 128
    // grey would otherwise count as dark text.
    for (int x = 8; x < button.left() - 1; ++x) {
      for (int y = 1; y < image.height() - 1; ++y) darkest = std::min(darkest, image.pixelColor(x, y).lightness());
    }
    return darkest;
  };
  const struct {
    bool Enabled;
    QColor Face;
    QColor ButtonFace;
    bool DarkText;
  } states[] = {{true, QColor(220, 220, 220), QColor(220, 220, 220), true},
                {false, QColor(200, 200, 200), QColor(200, 200, 200), false}};
  for (const auto& state : states) {
    combo.setEnabled(state.Enabled);
    const QImage image = combo.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(128, 128, 128)) << "the frame";
    EXPECT_EQ(image.pixelColor(3, 3), state.Face) << state.Enabled;
    EXPECT_EQ(combo.CtlColor().color(), state.Face) << state.Enabled;
    EXPECT_EQ(image.pixelColor(buttonFace), state.ButtonFace) << state.Enabled;
    // The family's name: black text when enabled, grey when not.
    EXPECT_EQ(darkestLeftOfTheButton(image) < 80, state.DarkText) << state.Enabled;
    // The disabled face has a lightness of exactly 200, so a value below that proves that the grey
    // name is drawn at all.
    EXPECT_LT(darkestLeftOfTheButton(image), 200) << state.Enabled;
  }

  // The button looks pressed while the left button is down, and rests when the list closes.
  combo.setEnabled(true);
  // A press without a release, so the pressed look can be read before hidePopup ends it.
  QTest::mousePress(&combo, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  EXPECT_EQ(combo.IsPressed(), 1);
  EXPECT_EQ(combo.grab().toImage().pixelColor(buttonFace), QColor(240, 240, 240));
  combo.hidePopup();
  EXPECT_EQ(combo.IsPressed(), 0);
  EXPECT_EQ(combo.grab().toImage().pixelColor(buttonFace), QColor(220, 220, 220));

  // The list's items: the sample text's height, drawn on the selected or the normal colours.
  const QModelIndex first = combo.model()->index(0, 0);
  QStyleOptionViewItem option;
  const QSize size = combo.itemDelegate()->sizeHint(option, first);
  EXPECT_EQ(size.height(), QFontMetrics(combo.font()).height());
  // The sample text is this fixed word, so the extent does not depend on the families in the list.
  EXPECT_EQ(combo.GetTextExtent().width(), QFontMetrics(combo.font()).horizontalAdvance("OBVCOMMONCombo"));
  for (const bool selected : {true, false}) {
    QImage item(120, size.height(), QImage::Format_RGB32);
    // Green appears in neither expected colour, so a background the delegate failed to paint would
    // show up.
    item.fill(Qt::green);
    option.rect = item.rect();
    option.state = selected ? QStyle::State_Selected : QStyle::State_None;
    QPainter painter(&item);
    combo.itemDelegate()->paint(&painter, option, first);
    // Drawing has to be finished before the image is read and before it goes out of scope with a
    // painter still on it.
    painter.end();
    EXPECT_EQ(item.pixelColor(2, 1), selected ? QColor(128, 128, 128) : QColor(220, 220, 220)) << selected;
  }
}

}  // namespace
