// The main dialog's file lists: browsing for the three folders, scanning them, what
// selecting an entry asks of the engines, the camera-name label and the "Properties"
// command.

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include "platform/os/FileFind.h"
#include "platform/os/FileSystem.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Messages.h"
#include "player/app/DewarpViewOwner.h"
#include "player/app/LayoutFrameWnd.h"
#include "player/app/ObvCommonEdit.h"
#include "player/app/ObvCommonListCtrl.h"
#include "player/app/ObvCommonStatic2.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/ObvFilePlayerProperties.h"
#include "player/app/ObvDewarpImageCtrl.h"
#include "player/app/PlayerTextRoutines.h"

namespace {

// Each list item carries the index of its record under this role, so a row finds its record
// through the item and not through its position in the list.
constexpr int kEntryRole = Qt::UserRole;

// The second field of a header line: fields are split at runs of colons.
std::string SecondField(const std::string& line) {
  // Runs of colons count as one separator and leading ones are skipped: "a::b:c" gives "b". Blanks
  // around a field stay, so "a: b" gives " b". Without a second field the result is empty.
  size_t start = line.find_first_not_of(':');
  if (start == std::string::npos) return {};
  const size_t firstEnd = line.find(':', start);
  if (firstEnd == std::string::npos) return {};
  start = line.find_first_not_of(':', firstEnd);
  if (start == std::string::npos) return {};
  // The second field needs no closing colon; it then runs to the end of the line.
  const size_t end = line.find(':', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Besides blanks this takes off the carriage return that std::getline leaves on lines ending in CR
// LF. Text of nothing but white space becomes empty.
std::string TrimWhite(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

// --- Browsing and scanning ---------------------------------------------------------------

bool CObvFilePlayerMain::BrowseFolder(std::string* folder) {
  std::string chosen;
  // A cancelled dialog leaves the caller's folder as it was, since the choice is made into a
  // string of its own and copied only on success.
  if (!ui::BrowseForFolder(this, "Select Folder", *folder, &chosen)) return false;
  *folder = chosen.substr(0, 260);
  return true;
}

// The scan takes no folder: it reads the edit again through PrepareScan, so the edit has to be set
// before the scan is called. True means that a folder was chosen and the scan was called; callers
// hang their follow-up work on it.
bool CObvFilePlayerMain::BrowseAndScan(CObvCommonEdit* edit, void (CObvFilePlayerMain::*scan)()) {
  std::string folder = edit->text().toStdString().substr(0, 260);
  if (!BrowseFolder(&folder) || folder.empty()) return false;
  edit->setText(QString::fromStdString(folder));
  (this->*scan)();
  return true;
}

void CObvFilePlayerMain::OnBnClickedBrowseCamFolder() { BrowseAndScan(m_MovieEdit, &CObvFilePlayerMain::ScanCamFolder); }

void CObvFilePlayerMain::OnBnClickedBrowseAudFolder() { BrowseAndScan(m_AudioEdit, &CObvFilePlayerMain::ScanAudFolder); }

void CObvFilePlayerMain::OnBnClickedBrowseIndexFolder() {
  // A new index folder leaves nothing of the old one loaded.
  if (!BrowseAndScan(m_IndexEdit, &CObvFilePlayerMain::ScanIndexFolder)) return;
  m_Core2->Unload();
  // The scan has just refilled the list with unselected items, so the count is 0 and the views are
  // laid out for an empty selection.
  m_LayoutWindow->CreateViews(CLayoutFrameWnd::GetGridSize(static_cast<int>(SelectedIndexItems().size())));
}

// Common start of the scans. An empty edit returns false before the list is touched, so the old
// entries and their records stay together; the callers must then leave their records alone too.
bool CObvFilePlayerMain::PrepareScan(CObvCommonEdit* edit, CObvCommonListCtrl* list, CStdStr* folder) {
  *folder = edit->text().toStdString();
  if (folder->empty()) return false;
  // The scans append the search pattern and file names directly to the folder: "rec" must become
  // "rec/" or the pattern would be "rec*.cam". The edit shows the completed form.
  if (folder->back() != '/' && folder->back() != '\\') {
    *folder += '/';
    edit->setText(QString::fromStdString(*folder));
  }
  list->SetFolder(QString::fromStdString(*folder));
  // Clearing a list with selected items can report selection changes. With the flag set
  // OnLvnItemchangedIndexList ignores them; otherwise it would mark records and post messages for
  // entries that are going away.
  m_ChangingSelection = true;
  list->clear();
  m_ChangingSelection = false;
  return true;
}

void CObvFilePlayerMain::ScanRecordingFolder(CObvCommonEdit* edit, CObvCommonListCtrl* list, std::vector<SFileInformationLite>* records,
                                             const char* extension, int type) {
  CStdStr folder;
  if (!PrepareScan(edit, list, &folder)) return;
  // The engine lets go of the file from the old folder before its record is cleared. Type 1 is the
  // movie list, type 2 the audio list, and each scan leaves the other's file alone.
  if (type == 1) m_Core->UnprepareMovie(); else m_Core->UnprepareAudio();
  records->clear();
  // The pending file is a copy of an audio record and outlives the cleared list. Left as it was,
  // deselecting a movie could post a file of the old folder again.
  if (type == 2) m_PendingFile = SFileInformationLite();
  os::SetCurrentDirectory(folder);
  os::CFileFind find;
  os::SFindData data;
  for (bool found = find.FindFirst(folder + "*." + extension, &data); found; found = find.FindNext(&data)) {
    SFileInformationLite record;
    // Taken before the push, the index equals the record's place in the vector: the third file
    // found gets 2. The selection handlers use it directly as a subscript.
    record.index = static_cast<int32_t>(records->size());
    record.name = data.Name;
    record.path = folder + data.Name;
    record.type = type;
    records->push_back(record);
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(data.Name)});
    item->setData(0, kEntryRole, record.index);
    list->addTopLevelItem(item);
  }
}

void CObvFilePlayerMain::ScanCamFolder() { ScanRecordingFolder(m_MovieEdit, m_MovieListCtrl, &m_MovieList, "cam", 1); }

void CObvFilePlayerMain::ScanAudFolder() { ScanRecordingFolder(m_AudioEdit, m_AudioListCtrl, &m_AudioList, "aud", 2); }

void CObvFilePlayerMain::ScanIndexFolder() {
  CStdStr folder;
  if (!PrepareScan(m_IndexEdit, m_IndexListCtrl, &folder)) return;
  m_Core->UnprepareIndexFile();
  m_IndexList.clear();
  // Selection order and pending marks belong to the old entries, so they go together with the
  // records.
  m_IndexSelectionOrder.clear();
  m_PendingSelections.clear();
  os::SetCurrentDirectory(folder);
  std::vector<std::string> names;
  os::CFileFind find;
  os::SFindData data;
  for (bool found = find.FindFirst(folder + "*.qlx", &data); found; found = find.FindNext(&data)) names.push_back(data.Name);
  // The names are collected first so that records and rows follow the sorted order and not the
  // order of the search. The comparison is by character: "10.qlx" comes before "2.qlx".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    SFileInformationLite record;
    record.index = static_cast<int32_t>(m_IndexList.size());
    record.name = name;
    record.path = folder + name;
    record.type = 3;
    m_IndexList.push_back(record);
    SIndexHeader header;
    // The result is not needed: a file that cannot be opened leaves the header at its initial
    // values and is listed all the same, which keeps one row for each record.
    ReadIndexHeader(record.path, &header);
    const std::string text = header.recordingName + "(" + header.cameraName + ")";
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(text)});
    item->setData(0, kEntryRole, record.index);
    m_IndexListCtrl->addTopLevelItem(item);
  }
}

// False only means that the file could not be opened. A file with fewer than six lines still
// returns true, and the fields of the absent lines keep the values the caller passed in.
bool CObvFilePlayerMain::ReadIndexHeader(const std::string& path, SIndexHeader* header) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  for (int number = 1; number <= 6 && std::getline(file, line); ++number) {
    // The line's meaning comes from its number alone; the label before the colon is not looked at.
    // A third line "x: 1200" sets startSeconds to 1200, as atoll skips the leading blank, and text
    // without a number gives 0.
    const std::string value = SecondField(ConvertUtf8ToAnsi(TrimWhite(line)));
    switch (number) {
      case 1: header->recordingName = value; break;
      case 2: header->cameraName = value; break;
      case 3: header->startSeconds = std::atoll(value.c_str()); break;
      case 4: header->startMicroseconds = std::atoll(value.c_str()); break;
      case 5: header->endSeconds = std::atoll(value.c_str()); break;
      case 6: header->endMicroseconds = std::atoll(value.c_str()); break;
    }
  }
  return true;
}

// --- Selection ---------------------------------------------------------------------------

int CObvFilePlayerMain::EntryOfItem(const QTreeWidgetItem* item) const {
  // The handlers' range checks turn away the -1 of a null item.
  return item == nullptr ? -1 : item->data(0, kEntryRole).toInt();
}

// Searches by the stored index, not by row, and gives null when no item carries it.
QTreeWidgetItem* CObvFilePlayerMain::ItemOfEntry(CObvCommonListCtrl* list, int entry) const {
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    if (EntryOfItem(list->topLevelItem(row)) == entry) return list->topLevelItem(row);
  }
  return nullptr;
}

// The copy stays the dialog's until its message is handled, so that one still queued when
// the dialog goes is freed with it.
void CObvFilePlayerMain::PostPrepare(const SFileInformationLite& record) {
  // The message carries only an address, so it must not point into the lists: a rescan clears them
  // while the message may still be queued.
  auto copy = std::make_unique<SFileInformationLite>(record);
  // Only a posted copy is kept; if posting fails, the unique_ptr frees it here. Moving the pointer
  // into the vector leaves the record at the address the message holds.
  if (ui::PostMessage(this, WM_PREPARE_FILE, reinterpret_cast<uintptr_t>(copy.get()), 0)) m_PostedRecords.push_back(std::move(copy));
}

// The movie and audio lists: a click on an entry selects it (the selected one before is
// deselected), a click on the selected entry deselects it. Each change goes through the
// changing notification first, which may refuse it.
bool CObvFilePlayerMain::eventFilter(QObject* watched, QEvent* event) {
  // Qt reports the second press of a quick pair as a double click instead of a press; without it
  // that click would be lost.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    for (CObvCommonListCtrl* list : {m_MovieListCtrl, m_AudioListCtrl}) {
      // Mouse events of a scrolling list arrive at its viewport, not at the list itself.
      if (watched != list->viewport()) continue;
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      if (QTreeWidgetItem* item = list->itemAt(mouse->position().toPoint())) ClickFileItem(ui::GetControlId(list), list->indexOfTopLevelItem(item));
      // The press is consumed even beside the entries, so the list never applies its own selection
      // rules and a click on empty space keeps the selection.
      return true;
    }
  }
  return CSkinnedDialog::eventFilter(watched, event);
}

void CObvFilePlayerMain::ClickFileItem(int listId, int row) {
  CObvCommonListCtrl* list = listId == 1032 ? m_MovieListCtrl : m_AudioListCtrl;
  QTreeWidgetItem* item = list->topLevelItem(row);
  if (item == nullptr) return;
  if (item->isSelected()) {
    // Old and new state both "selected and focused": refused, and the entry is let go.
    const int entry = EntryOfItem(item);
    if (listId == 1032) OnLvnItemchangingCamList(entry, 3, 3); else OnLvnItemchangingAudList(entry, 3, 3);
    return;
  }
  // The old entry goes before the new one comes. With row 0 selected and row 2 clicked in the
  // movie list, row 0 changes 3 to 0 and the movie is unprepared, then row 2 changes 0 to 3 and
  // its record is posted. The other order would unprepare after the new request.
  for (int other = 0; other < list->topLevelItemCount(); ++other) {
    if (list->topLevelItem(other)->isSelected()) SetFileItemState(list, list->topLevelItem(other), false);
  }
  SetFileItemState(list, item, true);
  // NoUpdate moves only the current item. Letting it change the selection would go past the
  // changing handlers.
  list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

// Asks the list's handler first and sets the item's flag only if it agrees, so during the handler
// the item still shows its old state. Any list other than the movie list is treated as the audio
// list; the index list must not come through here.
void CObvFilePlayerMain::SetFileItemState(CObvCommonListCtrl* list, QTreeWidgetItem* item, bool selected) {
  const int oldState = item->isSelected() ? 3 : 0;
  const int newState = selected ? 3 : 0;
  const int entry = EntryOfItem(item);
  const bool allowed = list == m_MovieListCtrl ? OnLvnItemchangingCamList(entry, oldState, newState)
                                               : OnLvnItemchangingAudList(entry, oldState, newState);
  if (allowed) item->setSelected(selected);
}

// Returns whether the change may happen. States 2 and 3 count as selected, 0 and 1 as not
// selected. An entry outside the records is allowed without telling the engine.
bool CObvFilePlayerMain::OnLvnItemchangingCamList(int entry, int oldState, int newState) {
  if (entry < 0 || entry >= static_cast<int>(m_MovieList.size())) return true;
  SFileInformationLite& record = m_MovieList[entry];
  if (newState == 0 && (oldState == 2 || oldState == 3)) {
    record.selected = 0;
    m_Core->UnprepareMovie();
    // The audio file plays on by itself.
    if (m_PendingFile.selected == 1) PostPrepare(m_PendingFile);
  } else if (newState == 3 && (oldState == 0 || oldState == 1)) {
    record.selected = 1;
    PostPrepare(record);
  } else if (newState == 3 && oldState == 3) {
    // A click on the selected entry deselects it through a nested call with 3 to 0, which does the
    // unpreparing and the label update. In engine state 2 the entry stays selected.
    if (record.selected == 1 && m_Core->GetState() != 2) {
      if (QTreeWidgetItem* item = ItemOfEntry(m_MovieListCtrl, entry)) {
        SetFileItemState(m_MovieListCtrl, item, false);
        m_MovieListCtrl->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
      }
    }
    // The 3 to 3 change itself is always refused; what had to change was done by the nested call.
    return false;
  } else {
    return true;
  }
  // Reached only when an entry was really selected or deselected, and after its flag was set,
  // since the label is chosen by those flags.
  UpdateCameraName();
  ApplyDewarpPresets();
  return true;
}

bool CObvFilePlayerMain::OnLvnItemchangingAudList(int entry, int oldState, int newState) {
  if (entry < 0 || entry >= static_cast<int>(m_AudioList.size())) return true;
  SFileInformationLite& record = m_AudioList[entry];
  if (newState == 0 && (oldState == 2 || oldState == 3)) {
    record.selected = 0;
    // Copied after the flag is cleared, so that a later movie deselection sees 0 and does not post
    // this file again.
    m_PendingFile = record;
    m_Core->UnprepareAudio();
  } else if (newState == 3 && (oldState == 0 || oldState == 1)) {
    record.selected = 1;
    // The copy with its flag at 1 is what the movie handler posts again when the movie is
    // deselected.
    m_PendingFile = record;
    PostPrepare(record);
  } else if (newState == 3 && oldState == 3) {
    // Unlike the movie list, this does not depend on the engine's state.
    if (record.selected == 1) {
      if (QTreeWidgetItem* item = ItemOfEntry(m_AudioListCtrl, entry)) {
        SetFileItemState(m_AudioListCtrl, item, false);
        m_AudioListCtrl->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
      }
    }
    return false;
  } else {
    return true;
  }
  UpdateCameraName();
  return true;
}

// Goes through SetFileItemState so that records and engine follow each deselection; for the movie
// and audio lists only.
void CObvFilePlayerMain::ClearListSelection(CObvCommonListCtrl* list) {
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (item->isSelected()) SetFileItemState(list, item, false);
  }
  list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
}

// The index list's selection is read from and changed in its selection model: an item's own
// flag is stale while a change made inside the change notification unwinds.
std::vector<int> CObvFilePlayerMain::SelectedIndexItems() const {
  // Rows in list order, not in the order they were selected.
  std::vector<int> items;
  for (int row = 0; row < m_IndexListCtrl->topLevelItemCount(); ++row) {
    if (m_IndexListCtrl->selectionModel()->isRowSelected(row, QModelIndex())) items.push_back(row);
  }
  return items;
}

void CObvFilePlayerMain::SetIndexItemSelected(int row, bool selected) {
  const QModelIndex index = m_IndexListCtrl->model()->index(row, 0);
  // The whole row is changed because isRowSelected in SelectedIndexItems counts a row only when
  // all its columns are selected.
  m_IndexListCtrl->selectionModel()->select(index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                       QItemSelectionModel::Rows);
}

void CObvFilePlayerMain::OnLvnItemchangedIndexList(QTreeWidgetItem* item, bool selected) {
  if (m_ChangingSelection || item == nullptr) return;
  const int entry = EntryOfItem(item);
  // Only a deselection is written to the record here; a selection leaves the flag for later
  // handling.
  if (entry >= 0 && entry < static_cast<int>(m_IndexList.size()) && !selected) m_IndexList[entry].selected = 0;
  // The new item is already in the count, so exactly kMaxIndexSelection items pass and the next
  // one is taken back.
  if (selected && static_cast<int>(SelectedIndexItems().size()) > kMaxIndexSelection) {
    // The deselection comes back here as a change of its own.
    SetIndexItemSelected(m_IndexListCtrl->indexOfTopLevelItem(item), false);
    return;
  }
  // One mark and one message for each accepted change; the work is left to the message, outside
  // the list's notification.
  m_PendingSelections.push_back(1);
  ui::PostMessage(this, WM_INDEX_SELECTION_CHANGED, 0, 0);
}

// The row is checked because the list may have been refilled since the entry was chosen.
void CObvFilePlayerMain::DeselectFailedEntry(int item) {
  if (item >= 0 && item < m_IndexListCtrl->topLevelItemCount()) SetIndexItemSelected(item, false);
}

// --- Camera name and properties ----------------------------------------------------------

int CObvFilePlayerMain::GetCameraNameFromFileName(const CStdStr& fileName, CStdStr* cameraName) {
  // From the end: a three-character extension and ".", then 6, 1, 6 and 6 characters, each
  // group behind a separator; the four separators are all blanks or all underscores.
  constexpr size_t kTail = 4 + 6 + 1 + 1 + 1 + 6 + 1 + 6 + 1;
  // Also keeps the unsigned subtractions below from wrapping around.
  if (fileName.size() < kTail) return 0;
  const size_t n = fileName.size();
  if (fileName[n - 4] != '.') return 0;
  // For "Gate_010203_040506_1_000007.cam" n is 31, which puts the separators at 20, 18, 11 and 4,
  // and the name is the first 4 characters, "Gate". Only separators and the dot are checked, not
  // the characters between, and the camera name may itself contain separators.
  const size_t separators[] = {n - 11, n - 13, n - 20, n - 27};
  const char separator = fileName[separators[0]];
  if (separator != ' ' && separator != '_') return 0;
  for (size_t at : separators) {
    if (fileName[at] != separator) return 0;
  }
  *cameraName = fileName.substr(0, separators[3]);
  return 1;
}

void CObvFilePlayerMain::UpdateCameraName() {
  auto* label = Control<CObvCommonStatic2>(1073);
  if (IsSelectFileMode()) {
    const auto selected = [](const std::vector<SFileInformationLite>& list) {
      return std::find_if(list.begin(), list.end(), [](const SFileInformationLite& e) { return e.selected == 1; });
    };
    // A selected movie names the camera before a selected audio file does. With neither selected
    // the label keeps its text.
    const SFileInformationLite* entry = nullptr;
    if (auto movie = selected(m_MovieList); movie != m_MovieList.end()) entry = &*movie;
    else if (auto audio = selected(m_AudioList); audio != m_AudioList.end()) entry = &*audio;
    if (entry == nullptr) return;
    CStdStr camera;
    const std::string text = GetCameraNameFromFileName(entry->name, &camera) == 1 ? " " + camera + " " : " Unknown Camera ";
    label->SetTextAndRedraw(text.c_str());
    return;
  }
  bool loaded = false;
  // One loaded entry is enough to show the label; with none, label and control 1074 are hidden
  // together.
  for (int i = 0; i < m_Core2->GetEntryCount() && !loaded; ++i) loaded = m_Core2->IsEntryLoaded(i);
  if (!loaded) {
    label->hide();
    Control<QWidget>(1074)->hide();
    return;
  }
  label->show();
  Control<QWidget>(1074)->show();
  CStdStr camera;
  const std::string text = m_Core2->GetActiveEntryCameraName(&camera) ? " " + camera + " " : " Unknown camera ";
  label->SetTextAndRedraw(text.c_str());
}

namespace {

// The dialog is given the address of the codec data, so the properties must outlive it; they live
// in the caller, which waits for the modal dialog.
void ShowProperties(QWidget* owner, SCurrentFileProperties& properties) {
  CObvFilePlayerProperties dialog(owner);
  dialog.SetInfo(properties.path, properties.begin, properties.end, &properties.codec, properties.movie);
  dialog.DoModal();
}

}  // namespace

void CObvFilePlayerMain::OnProperties() {
  SCurrentFileProperties properties;
  if (m_Core->GetCurrentFileProperties(&properties)) ShowProperties(this, properties);
}

void CObvFilePlayerMain::GetEntryMenuState(CQlvIndexFile2* entry, bool* hasFile, bool* rotated) {
  // An entry the engine does not know has a negative index and gives false for both answers. The
  // properties are fetched only to learn whether there are any.
  const int index = m_Core2->GetEntryIndex(entry);
  SCurrentFileProperties properties;
  *hasFile = index >= 0 && m_Core2->GetEntryFileProperties(index, &properties);
  *rotated = index >= 0 && m_Core2->IsEntryReverseImage(index);
}

void CObvFilePlayerMain::RotateEntry(CQlvIndexFile2* entry) {
  const int index = m_Core2->GetEntryIndex(entry);
  if (index < 0) return;
  const bool rotated = !m_Core2->IsEntryReverseImage(index);
  m_Core2->SetEntryReverseImage(index, rotated);
  // The entries were loaded in selection order: the choice survives the next load there.
  if (index < static_cast<int>(m_IndexSelectionOrder.size())) m_IndexSelectionOrder[static_cast<size_t>(index)].second = rotated ? 1 : 0;
  // Comes after the engine has the new value, so that the check box can follow it.
  UpdateReverseImageCheck();
  const int state = m_Core2->GetState();
  if (state == 7) m_Core2->StopIfLoaded();
  else if (state == 8) m_Core2->PauseIfLoaded();
}

void CObvFilePlayerMain::ShowEntryProperties(CQlvIndexFile2* entry) {
  const int index = m_Core2->GetEntryIndex(entry);
  SCurrentFileProperties properties;
  if (index >= 0 && m_Core2->GetEntryFileProperties(index, &properties)) ShowProperties(this, properties);
}

void CObvFilePlayerMain::contextMenuEvent(QContextMenuEvent* event) {
  if (isMinimized() || m_Picture->isHidden() || m_FullScreen) return;
  QMenu menu(this);
  QMenu* file = menu.addMenu("Selected File");
  QAction* properties = file->addAction("Properties");
  // The current camera's presets are loaded before the menu is filled from them.
  LoadPresetOfCurrentCamera();
  AppendPresetMenu(file);
  // The menu is shown only beside a visible picture: its presets steer that picture.
  ConnectPresetCommands(*file, this, [this](int command) { m_Picture->OnPresetCommand(command); });
  // The submenu is shown directly, without its parent, which only owns it. Preset commands act
  // through their connection; a dismissed menu returns null, which matches no action.
  if (file->exec(event->globalPos()) == properties) OnProperties();
}
