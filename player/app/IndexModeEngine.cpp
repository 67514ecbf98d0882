#include "player/app/IndexModeEngine.h"

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/Messages.h"
#include "player/app/ObvFilePlayerMain.h"
#include "player/engine/QlvIndexFile2.h"
#include "player/engine/QlvIndexFormat.h"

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

int CIndexModeEngine::Load(const std::vector<SFileInformationLite>& records) {
  const int result = m_Core.Load(records);
  std::string refused;
  for (const CQlvFilePtr<CQlvIndexFile2>& entry : m_Core.GetEntries()) {
    for (const CStdStr& line : entry.Get()->GetRefusedNames()) refused += line + "\n";
  }
  if (!refused.empty() && m_Dialog != nullptr) ui::MessageBox(m_Dialog, refused, "", ui::MB_OK);
  // The time code follows the first loaded entry only.
  if (CQlvIndexFile2* first = m_Core.GetFirstLoadedEntry()) first->GetMovieList().SetTimeCodeListener(this);
  return result;
}

CQlvIndexFile2* CIndexModeEngine::Entry(int entry) {
  CIndexFileList2& entries = m_Core.GetEntries();
  return entry >= 0 && entry < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(entry)].Get() : nullptr;
}

int CIndexModeEngine::GetEntryIndex(const CQlvIndexFile2* entry) {
  CIndexFileList2& entries = m_Core.GetEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entry != nullptr && entries[i].Get() == entry) return static_cast<int>(i);
  }
  return -1;
}

int CIndexModeEngine::GetEntryCount() { return static_cast<int>(m_Core.GetEntries().size()); }

bool CIndexModeEngine::IsEntryLoaded(int entry) {
  return Entry(entry) != nullptr && m_Core.GetEntries()[static_cast<size_t>(entry)].IsLoaded();
}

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
  if (active == nullptr || !CQlvIndexFormat::ReadHeader(active->path, header)) return false;
  *name = header.cameraName;
  return true;
}

CStdStr CIndexModeEngine::GetEntryPath(int entry) {
  CQlvIndexFile2* found = Entry(entry);
  return found != nullptr ? found->path : CStdStr();
}

void CIndexModeEngine::ChangeState(CObvQlvCore2* engine) {
  if (m_Dialog != nullptr) m_Dialog->ChangeState(engine->GetState());
}

void CIndexModeEngine::ChangeTimeCode(const SObvCoreTime& time) {
  if (m_Dialog != nullptr) m_Dialog->ChangeTimeCode(time);
}

intptr_t CIndexModeEngine::RequestPassword(char* buffer, intptr_t code) {
  if (m_Dialog == nullptr) return code == QLV_PASSWORD_ASK ? 2 : 0;
  return ui::SendMessage(m_Dialog, CObvFilePlayerMain::WM_REQUEST_PASSWORD, reinterpret_cast<uintptr_t>(buffer), code);
}
