/*
 * Drives the modal message, save and folder dialogs from inside their own event loops and checks
 * what the calls return. Each of these calls blocks until its dialog closes, so a test first arms
 * WhenOpen with the action to take and then opens the dialog. The filter conversion is checked
 * directly, without a dialog.
 */
#include "platform/ui/CommonDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "platform/os/tests/support/TempFolder.h"
#include "platform/ui/Dialog.h"
#include "UiTestMain.h"

namespace {

// Runs `act` on the modal dialog of type T as soon as it is open.
template <typename T, typename F>
void WhenOpen(F act) {
  // The timer fires inside the dialog's nested event loop, which is the only place code can run
  // while the opening call blocks. It polls every 10 ms until the active modal widget is a T, then
  // stops before acting so that it cannot act on a later dialog. deleteLater is used because the
  // timer is still emitting its signal here.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
}

// Descriptions and patterns alternate between bars. A pattern already in the description is not
// repeated, semicolons between patterns become spaces, and a description without a pattern yields
// no filter.
TEST(CommonDialogsTest, FilterTextBecomesQtNameFilters) {
  const struct {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"AVI Files (*.avi)|*.avi|All Files (*.*)|*.*||", "AVI Files (*.avi);;All Files (*.*)"},
      {"JPEG|*.jpg;*.jpeg|Bitmap|*.bmp||", "JPEG (*.jpg *.jpeg);;Bitmap (*.bmp)"},
      {"", ""},
      {"Odd|", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::ConvertFilterText(c.filter), c.expected) << c.filter;
}

TEST(CommonDialogsTest, MessageBoxAnswersWithTheButtonPressed) {
  TestApplication();
  WhenOpen<QMessageBox>([](QMessageBox* box) {
    EXPECT_EQ(box->text(), "This file cannot be converted.");
    EXPECT_EQ(box->windowTitle(), "Reelvant");
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ui::MessageBox(nullptr, "This file cannot be converted.", "Reelvant", ui::MB_YESNO | ui::MB_ICONQUESTION), ui::IDNO);

  // No flags are passed this time, so the box is expected to offer OK by default.
  WhenOpen<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
  EXPECT_EQ(ui::MessageBox(nullptr, "Done", "AviConvert"), ui::IDOK);
}

TEST(CommonDialogsTest, SaveDialogAddsTheDefaultExtensionInTheInitialFolder) {
  TestApplication();
  CTempFolder folder;
  ui::SSaveFileOptions options;
  options.Title = "Save File As AVI";
  options.InitialFolder = folder.Path();
  options.DefaultName = "Gate.avi";
  options.DefaultExtension = "avi";
  options.Filter = "AVI Files (*.avi)|*.avi|All Files (*.*)|*.*||";
  WhenOpen<QFileDialog>([](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Save File As AVI");
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"AVI Files (*.avi)", "All Files (*.*)"}));
    // Looked up by the object name that Qt's own widget dialog gives its name field.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Gate.avi");
    // Typed without an extension, so the expected "Yard.avi" shows that the default one was added.
    name->setText("Yard");
    // accept is protected in QFileDialog but public in QDialog; the call is virtual, so
    // QFileDialog's version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string path;
  ASSERT_TRUE(ui::GetSaveFileName(nullptr, options, &path));
  EXPECT_EQ(path, folder / "Yard.avi");

  WhenOpen<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  // A marker value, to show that a cancelled dialog leaves the output alone.
  path = "unchanged";
  EXPECT_FALSE(ui::GetSaveFileName(nullptr, options, &path));
  EXPECT_EQ(path, "unchanged");
}

TEST(CommonDialogsTest, FolderBrowserReturnsTheChosenFolderWithoutTrailingSeparator) {
  TestApplication();
  CTempFolder folder;
  WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    // The dialog opens in the initial folder; accepting with no name typed chooses it.
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string chosen;
  ASSERT_TRUE(ui::BrowseForFolder(nullptr, "Browse", folder.Path(), &chosen));
  EXPECT_EQ(chosen, folder.Path());
}

}  // namespace
