/*
 * Shows message boxes, a folder browser and a save dialog through Qt widgets, translating style
 * bits, filter strings and answers between the callers' conventions and Qt's. Strings come in as
 * UTF-8, become QString for the dialog and go back as UTF-8. The two file dialogs write their
 * result only when the user accepts, so a cancelled one leaves the caller's string as it was.
 */
#include "platform/ui/CommonDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/ui/Dialog.h"

namespace ui {
namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Dialogs of our own widgets behave the same under every desktop and under test.
constexpr QFileDialog::Options kDialogOptions = QFileDialog::DontUseNativeDialog;

}  // namespace

int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style) {
  QMessageBox box(parent);
  box.setText(Text(text));
  box.setWindowTitle(Text(caption));
  // The icon is a number in bits 4 to 7, not a set of flags: 0x30 for a warning contains the bits
  // of 0x10 and 0x20, so the whole field is compared.
  switch (style & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (style & 0xF) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // A Yes/No box has no Cancel, so any other outcome counts as No there.
    default: return (style & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
  }
}

bool BrowseForFolder(QWidget* parent, const std::string& title, const std::string& initialFolder, std::string* folder) {
  QFileDialog dialog(parent, Text(title), Text(initialFolder));
  dialog.setOptions(kDialogOptions | QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // Trailing slashes are cut, but a lone "/" stays, as the root would otherwise become an empty
  // path.
  QString chosen = dialog.selectedFiles().first();
  while (chosen.size() > 1 && chosen.endsWith('/')) chosen.chop(1);
  *folder = chosen.toStdString();
  return true;
}

std::string ConvertFilterText(const std::string& filter) {
  const QStringList parts = Text(filter).split('|');
  QStringList filters;
  // Takes description and pattern in pairs. The "||" at the end of "Text|*.ext||" yields empty
  // parts, and the first empty one ends the list; an empty filter gives an empty result.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    if (description.isEmpty()) break;
    QString patterns = parts[i + 1];
    if (patterns.isEmpty()) break;
    // Qt separates patterns with spaces, and ";;" is kept for joining filters.
    patterns.replace(';', ' ');
    filters << (description.contains(patterns) ? description : description + " (" + patterns + ")");
  }
  return filters.join(";;").toStdString();
}

bool GetSaveFileName(QWidget* parent, const SSaveFileOptions& options, std::string* path) {
  QFileDialog dialog(parent, Text(options.Title), Text(options.InitialFolder));
  // Qt asks before overwriting unless told not to, hence the inverted option.
  dialog.setOptions(kDialogOptions | (options.PromptOverwrite ? QFileDialog::Options{} : QFileDialog::DontConfirmOverwrite));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!options.Filter.empty()) dialog.setNameFilters(Text(ConvertFilterText(options.Filter)).split(";;"));
  dialog.setDefaultSuffix(Text(options.DefaultExtension));
  if (!options.DefaultName.empty()) dialog.selectFile(Text(options.DefaultName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().first().toStdString();
  return true;
}

}  // namespace ui
