/*
 * Drives the player's three dialogs as a user would, with keys and mouse clicks, and checks their
 * texts and the code they end with. DoModal() blocks until the dialog closes, so a test first
 * hands WhenModalOpen() a function to run on the open dialog, and that function has to end the
 * dialog or the test would hang. Controls are found by number through ui::FindControl(). The text
 * functions of the properties dialog are also called directly, without a window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ui/Dialog.h"
#include "player/app/ObvFilePlayerInformation.h"
#include "player/app/ObvFilePlayerProperties.h"
#include "player/app/PasswordDialog.h"
#include "AppTestSupport.h"

namespace {

TEST(PasswordDialogTest, TakesAtMost32CharactersAndOkNeedsOne) {
  TestApplication();
  CPasswordDialog dialog;
  WhenModalOpen<CPasswordDialog>([](CPasswordDialog* open) {
    EXPECT_EQ(open->windowTitle(), "Password");
    auto* edit = static_cast<QLineEdit*>(ui::FindControl(open, 1094));
    auto* ok = static_cast<QPushButton*>(ui::FindControl(open, ui::IDOK));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(ok->isEnabled());
    // One key more than fits: the 33rd must be dropped while the first 32 stay.
    QTest::keyClicks(edit, QString(33, 'k'));
    EXPECT_EQ(edit->text(), QString(32, 'k'));
    EXPECT_TRUE(ok->isEnabled());
    edit->clear();
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(open->isVisible()) << "Enter with an empty box ends nothing";
    QTest::keyClicks(edit, "reelvant");
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_EQ(dialog.DoModal(), ui::IDOK);
  EXPECT_EQ(dialog.m_Password, "reelvant");

  WhenModalOpen<CPasswordDialog>([](CPasswordDialog* open) {
    auto* edit = static_cast<QLineEdit*>(ui::FindControl(open, 1094));
    EXPECT_EQ(edit->text(), "reelvant") << "the last password is offered again";
    // Cancelled by its button, which takes the focus.
    QTest::mouseClick(static_cast<QWidget*>(ui::FindControl(open, ui::IDCANCEL)), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);

  // Asked again, what the user types goes into the box, in place of what it held.
  WhenModalOpen<CPasswordDialog>([](CPasswordDialog* open) {
    // The keyboard goes to the window once it is activated, which comes after it opens.
    const bool active = QTest::qWaitForWindowActive(open, 60000);
    EXPECT_TRUE(active);
    // The previous run left the focus on the Cancel button, so opening again has to bring it back
    // to the box.
    EXPECT_EQ(QApplication::focusWidget(), ui::FindControl(open, 1094));
    // Without a focus widget the keys below would have no target, and the dialog still has to end
    // so that DoModal() returns.
    if (!active || QApplication::focusWidget() == nullptr) return open->reject();
    QTest::keyClicks(QApplication::focusWidget(), "vault");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(dialog.DoModal(), ui::IDOK);
  EXPECT_EQ(dialog.m_Password, "vault");
}

TEST(PropertiesDialogTest, CodecAndTimeTexts) {
  // The movie flag outranks the codec: codec 1 is JPEG with a movie and "No Video" without one.
  const struct {
    int codec;
    bool movie;
    const char* text;
  } codecs[] = {{0, true, "WAV"},   {1, true, "JPEG"},  {2, true, "BITMAP"}, {3, true, "MPEG4"}, {4, true, "MPEG4"},
                {5, true, "H.264"}, {7, true, "H.264"}, {8, true, "Unknow Video Codec"},      {1, false, "No Video"}};
  for (const auto& c : codecs) EXPECT_EQ(CObvFilePlayerProperties::CodecText(c.codec, c.movie), c.text) << c.codec;

  // In the first span the microseconds run backwards, from 900000 to 100000, so a second is
  // borrowed: 86400.1 - 86399.9 = 0.2 s. In the second, 3723 s are 1 h, 2 min and 3 s, and 45000
  // microseconds are 45 ms.
  const struct {
    SObvCoreTime start, end;
    const char* duration;
  } spans[] = {
      {{86399, 900000}, {86400, 100000}, "00:00:00.200"},  // over midnight
      {{1000, 0}, {1000 + 3723, 45000}, "01:02:03.045"},
      {{1000, 500000}, {1000, 500000}, "00:00:00.000"},
  };
  for (const auto& c : spans) EXPECT_EQ(CObvFilePlayerProperties::FormatDuration(c.start, c.end), c.duration);

  // The expected text is in UTC; tzset() makes the C library take up the zone just set.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(CObvFilePlayerProperties::FormatTime(SObvCoreTime(1700000000, 123456)), "2023/11/14 22:13:20.123");
}

TEST(PropertiesDialogTest, ShowsTheFileAndClosesWithEscAsOk) {
  TestApplication();
  CObvFilePlayerProperties dialog;
  const int codec = 5;
  dialog.SetInfo("/data/cam/Gate - 1/Gate 20231114 221320.cam", SObvCoreTime(1700000000, 0), SObvCoreTime(1700000062, 500000),
                 &codec, true);
  WhenModalOpen<CObvFilePlayerProperties>([](CObvFilePlayerProperties* open) {
    // The width follows the screen's dots per inch: 600 at 96, 750 at 120.
    EXPECT_EQ(open->width(), 600 * open->logicalDpiX() / 96);
    EXPECT_EQ(static_cast<QLabel*>(ui::FindControl(open, 1051))->text(), "00:01:02.500");
    EXPECT_EQ(static_cast<QLabel*>(ui::FindControl(open, 1092))->text(), "H.264");
    // A click on the path swaps in the edit box, scrolled to the path's end.
    auto* path = ui::FindControl(open, 1039);
    auto* edit = static_cast<QLineEdit*>(ui::FindControl(open, 1093));
    EXPECT_TRUE(edit->isHidden());
    QTest::mouseClick(path, Qt::LeftButton);
    EXPECT_FALSE(edit->isHidden());
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    QTest::keyClick(open, Qt::Key_Return);
    EXPECT_TRUE(open->isVisible()) << "Enter does not end the dialog";
    QTest::keyClick(open, Qt::Key_Escape);
  });
  // Escape ends this dialog with IDOK, not with IDCANCEL.
  EXPECT_EQ(dialog.DoModal(), ui::IDOK);
}

TEST(InformationDialogTest, ShowsTheVersionAndClosesWithAltF4) {
  TestApplication();
  CObvFilePlayerInformation dialog;
  WhenModalOpen<CObvFilePlayerInformation>([](CObvFilePlayerInformation* open) {
    EXPECT_EQ(open->size(), QSize(400, 150));
    EXPECT_EQ(static_cast<QLabel*>(ui::FindControl(open, 1008))->text(), "Reelvant version 0.1");
    // QTest delivers the keys inside the application, where no window manager can act on them, so
    // the dialog has to handle Alt+F4 itself.
    QTest::keyClick(open, Qt::Key_F4, Qt::AltModifier);
  });
  EXPECT_EQ(dialog.DoModal(), ui::IDOK);
}

}  // namespace
