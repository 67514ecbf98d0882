#pragma once
// The common dialogs of the player: a folder browser, the save-file dialog and the message
// box. Texts are UTF-8. Each runs modally on the user-interface thread.

#include <string>

class QWidget;

namespace ui {

// Message box styles (combinable as on the original platform) and its answers are the
// IDOK/IDCANCEL/IDYES/IDNO of Dialog.h.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

int MessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned style = MB_OK);

// Lets the user pick a folder, starting in initialFolder; true with the folder (no trailing
// separator) when the user chose one.
bool BrowseForFolder(QWidget* parent, const std::string& title, const std::string& initialFolder, std::string* folder);

struct SSaveFileOptions {
  std::string Title;
  std::string InitialFolder;
  std::string DefaultName;       // file name proposed in the name field
  std::string DefaultExtension;  // without the dot; added to a name typed without one
  std::string Filter;            // "Text|*.ext|All|*.*||" as the original platform writes it
  bool PromptOverwrite = true;
};

// The save-file dialog; true with the chosen path when the user confirmed.
bool GetSaveFileName(QWidget* parent, const SSaveFileOptions& options, std::string* path);

// "AVI Files (*.avi)|*.avi|All Files (*.*)|*.*||" as a Qt name filter list:
// "AVI Files (*.avi);;All Files (*.*)". A description that does not show its patterns gets
// them appended in brackets so the dialog still filters.
std::string ConvertFilterText(const std::string& filter);

}  // namespace ui
