/*
 * Wraps the index-mode core for the main dialog: commands and queries go down to m_Core, while
 * state changes, time codes and password requests come back through the private listener methods
 * to m_Dialog. Loading takes two steps, PrepareLoad and then CompleteLoad, with the dialog
 * attached beforehand. Queries by entry number resolve it through Entry, and those about the
 * picture or the export start from the active entry. FileAtClock leads from an entry to the movie
 * file at the engine's clock time.
 */
#include "player/app/IndexModeEngine.h"

#include "core/api/ObvCoreDecompressInfo.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Messages.h"
#include "player/app/CamRangeCopy.h"
#include "player/app/ExportCommand.h"
#include "player/app/FrameSaver.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/app/export/ExportReader.h"
#include "player/engine/QlvAudioFile2.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/QlvIndexFormat.h"
#include "player/engine/QlvMovieFile2.h"

namespace {

// The codec of a recording's first audio frame; 0 when it cannot be read.
int ReadAudioFileCodec(const std::string& path, const RecordingPassword& password) {
  CRecordingFile file;
  SAudioFrame frame;
  // The order matters: the header has to be read before the frame count means anything, and frame
  // 0 exists only when that count is not 0.
  if (!file.ReadRecordingHeader(path, {}, password) || file.GetFrameCount() == 0 || !file.ReadAudioFrame(0, frame)) return 0;
  return frame.Info.Codec;
}

// The password the entry's files were opened with; none when they are not locked.
template <typename Files>
void TakePassword(const Files& files, std::optional<std::string>* password) {
  for (const auto& handle : files) {
    // The first password found wins, and one already in place is kept, so a second call with
    // another list only fills a gap.
    if (!*password && !handle.Get()->password.empty()) *password = std::string(handle.Get()->password.c_str());
  }
}

template <typename Files>
std::vector<SIndexRangeFile> RangeFilesOf(const Files& files) {
  // Files that are not loaded are listed too, with their flag, so positions here match positions
  // in the engine's list.
  std::vector<SIndexRangeFile> range;
  for (const auto& handle : files) {
    range.push_back({handle.Get()->path, handle.IsLoaded(), handle.Get()->GetBeginTime(), handle.Get()->GetEndTime()});
  }
  return range;
}

}  // namespace

// The listeners are registered before any dialog is attached, which is why the callbacks below
// test m_Dialog first.
CIndexModeEngine::CIndexModeEngine() {
  m_Core.SetStateListener(this);
  m_Core.SetPasswordListener(this);
}

CIndexModeEngine::~CIndexModeEngine() {
  // The dialog may be going too: the last unload reports to nobody.
  m_Core.SetStateListener(nullptr);
  m_Core.SetPasswordListener(nullptr);
  m_Core.Unload();
}

std::vector<SLeftOutEntry> CIndexModeEngine::PrepareLoad(const std::vector<SFileInformationLite>& records) {
  m_Core.PrepareLoad(records);
  std::string refused;
  for (const CQlvFilePtr<CQlvIndexFile2>& entry : m_Core.GetEntries()) {
    // The names refused by all entries are joined, one to a line, so that the user gets one
    // message box instead of one for each entry.
    for (const CStdStr& line : entry.Get()->GetRefusedNames()) refused += line + "\n";
  }
  if (!refused.empty() && m_Dialog != nullptr) ui::MessageBox(m_Dialog, refused, "", ui::MB_OK);
  std::vector<SLeftOutEntry> leftOut;
  for (const CObvQlvCore2::SLeftOut& entry : m_Core.GetLeftOut()) leftOut.push_back({entry.Record.path, entry.Reason});
  return leftOut;
}

int CIndexModeEngine::CompleteLoad() {
  const int result = m_Core.CompleteLoad();
  // The time code follows the first loaded entry only.
  if (CQlvIndexFile2* first = m_Core.GetFirstLoadedEntry()) first->GetMovieList().SetTimeCodeListener(this);
  return result;
}

// Turns an entry number into a pointer, or null when it is out of range: with 3 entries, -1 and 3
// both give null. A returned entry need not be loaded.
CQlvIndexFile2* CIndexModeEngine::Entry(int entry) {
  CIndexFileList2& entries = m_Core.GetEntries();
  return entry >= 0 && entry < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(entry)].Get() : nullptr;
}

// Compares by identity, not by path. Null, or an entry that is not in the list, gives -1, which
// Entry in turn answers with null.
int CIndexModeEngine::GetEntryIndex(const CQlvIndexFile2* entry) {
  CIndexFileList2& entries = m_Core.GetEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entry != nullptr && entries[i].Get() == entry) return static_cast<int>(i);
  }
  return -1;
}

int CIndexModeEngine::GetEntryCount() { return static_cast<int>(m_Core.GetEntries().size()); }

bool CIndexModeEngine::IsEntryLoaded(int entry) {
  // The Entry test comes first because it is also the range check for the subscript after it.
  return Entry(entry) != nullptr && m_Core.GetEntries()[static_cast<size_t>(entry)].IsLoaded();
}

// Matches the exact path and stops at the first hit. A path that is not in the list counts as not
// tried.
int CIndexModeEngine::GetEntryLoadState(const CStdStr& indexPath) {
  for (const CQlvFilePtr<CQlvIndexFile2>& entry : m_Core.GetEntries()) {
    if (entry.Get()->path == indexPath) return entry.GetLoadState();
  }
  return QLV_LOAD_NOT_TRIED;
}

bool CIndexModeEngine::IsEntryReverseImage(int entry) {
  CQlvIndexFile2* found = Entry(entry);
  return found != nullptr && found->GetMovieList().IsReverseImage();
}

void CIndexModeEngine::SetEntryReverseImage(int entry, bool reverse) {
  if (CQlvIndexFile2* found = Entry(entry)) found->GetMovieList().SetReverseImage(reverse);
}

bool CIndexModeEngine::GetActiveEntryCameraName(CStdStr* name) {
  CQlvIndexFile2* active = m_Core.GetActiveEntry();
  SQlvIndexHeader header;
  // The name is read from the index file itself, and *name stays untouched when there is no active
  // entry or the header cannot be read.
  if (active == nullptr || !CQlvIndexFormat::ReadHeader(active->path, header)) return false;
  *name = header.cameraName;
  return true;
}

CStdStr CIndexModeEngine::GetEntryPath(int entry) {
  CQlvIndexFile2* found = Entry(entry);
  return found != nullptr ? found->path : CStdStr();
}

CQlvMovieFile2* CIndexModeEngine::FileAtClock(CQlvIndexFile2* entry) {
  // A look-up only: the entry's scheduler may be playing the file it has open.
  return entry != nullptr ? entry->GetMovieList().PeekFileAt(m_Core.GetCurrentTime()) : nullptr;
}

// Nothing is written to properties until the file has been found, so a false return leaves them as
// they were.
bool CIndexModeEngine::GetEntryFileProperties(int entry, SCurrentFileProperties* properties) {
  if (!IsEntryLoaded(entry)) return false;
  CQlvMovieFile2* file = FileAtClock(Entry(entry));
  if (file == nullptr) return false;
  properties->path = file->path;
  properties->begin = file->GetBeginTime();
  properties->end = file->GetEndTime();
  // From the file, not the decoder, whose picture changes under a playing scheduler.
  uint8_t type = 0;
  // An empty stored password means the file is not locked and is passed on as no password at all.
  const std::optional<std::string> password =
      file->password.empty() ? std::nullopt : std::optional<std::string>(file->password.c_str());
  // Only a result of 1 means that type was filled in; otherwise the codec becomes 8, the value
  // SSavedFrame also starts with and counts as not savable.
  properties->codec =
      CCamRangeCopy::GetMovieFileType(file->path, &type, [](const std::string&) {}, password) == 1 ? type : 8;
  properties->movie = true;
  return true;
}

bool CIndexModeEngine::GetExportRange(SIndexRangeExport* range) {
  // Set before the active entry is tested, so the flag is valid even when the method returns
  // false.
  range->Locked = m_Core.IsLockedSelection();
  CQlvIndexFile2* active = m_Core.GetActiveEntry();
  if (active == nullptr) return false;
  range->MovieFiles = RangeFilesOf(active->GetMovieList());
  range->AudioFiles = RangeFilesOf(active->GetAudioList());
  // The movie files are asked first; the audio files supply a password only when no movie file had
  // one.
  TakePassword(active->GetMovieList(), &range->Password);
  TakePassword(active->GetAudioList(), &range->Password);
  // Read from the files themselves: opening one in the core would disturb the sound output.
  std::vector<std::string> audioPaths;
  for (const SIndexRangeFile& file : range->AudioFiles) audioPaths.push_back(file.Path);
  // The function holds its own copies of the paths and the password, so it does not depend on the
  // entry still being loaded when it is called. k counts as in range->AudioFiles, and a k past the
  // end gives 0.
  range->ReadAudioCodec = [audioPaths, password = range->Password](size_t k) {
    return k < audioPaths.size() ? ReadAudioFileCodec(audioPaths[k], password) : 0;
  };
  // The times are the core's, not those of the active entry alone.
  range->BeginTime = m_Core.GetBeginTime();
  range->EndTime = m_Core.GetEndTime();
  int32_t width = 0;
  int32_t height = 0;
  if (active->GetImagePlacement(nullptr, nullptr, &width, &height)) {
    range->Picture.OwnSize = range->Picture.CurrentSize = QSize(width, height);
  }
  range->Picture.ReverseImage = active->GetMovieList().IsReverseImage();
  Dewarper* dewarper = nullptr;
  if (active->GetDewarper(&dewarper)) range->Picture.DewarperObject = dewarper;
  return true;
}

// Fills the frame for CFrameSaver from the active entry. Each false return comes before the first
// change to frame, since CopyDecodedFrame leaves it alone on failure.
bool CIndexModeEngine::GetCurrentFrame(SSavedFrame* frame) {
  CQlvIndexFile2* active = m_Core.GetActiveEntry();
  CQlvMovieFile2* file = FileAtClock(active);
  // Only the file open in the core holds the picture its pane shows.
  if (file == nullptr || !file->IsOpenInCore()) return false;
  const SObvCoreDecompressInfo* picture = file->GetDecompressInfo();
  if (picture == nullptr || !CopyDecodedFrame(*picture, frame)) return false;
  // Either flag tells the saver that the recorded bytes no longer show this picture, so a JPEG has
  // to be encoded from the rows instead.
  frame->Turned = file->IsTurned();
  frame->Masked = file->HasMasks();
  frame->FileName = file->name;
  Dewarper* dewarper = nullptr;
  frame->DewarperObject = active->GetDewarper(&dewarper) ? dewarper : nullptr;
  return true;
}

void CIndexModeEngine::ChangeState(CObvQlvCore2* engine) {
  if (m_Dialog != nullptr) m_Dialog->ChangeState(engine->GetState());
}

void CIndexModeEngine::ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) {
  if (m_Dialog != nullptr) m_Dialog->ChangeTimeCode(clock, picture);
}

intptr_t CIndexModeEngine::RequestPassword(char* buffer, intptr_t code) {
  // With no dialog there is nobody to ask, so the request is answered here: 2 for
  // QLV_PASSWORD_ASK, 0 for the other codes.
  if (m_Dialog == nullptr) return code == QLV_PASSWORD_ASK ? 2 : 0;
  // Sent, not posted, because the dialog's answer is this method's return value.
  return ui::SendMessage(m_Dialog, CObvFilePlayerMain::WM_REQUEST_PASSWORD, reinterpret_cast<uintptr_t>(buffer), code);
}
