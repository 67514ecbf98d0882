/*
 * Registers this object as a caller of the shared log router and gives the router a file listener
 * to write to. Write only passes lines to the router, which decides by level where they go. The
 * lock guards the file pointer alone and is not held during router calls.
 */
#include "player/app/ObvCommonLog.h"

#include "core/runtime/FileLogListener.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/FileSystem.h"

namespace {
constexpr uint32_t kCoreLevels = eLogError | eLogWarning;
constexpr uint32_t kOwnLevels = eLogError | eLogWarning | eLogInfo | eLogDebug;
}  // namespace

CObvCommonLog::CObvCommonLog() : m_Lock(true, 4000) {}

CObvCommonLog::~CObvCommonLog() { Close(); }

bool CObvCommonLog::Open(const CStdStr& folder) {
  Close();
  CStdStr path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  if (os::GetFileAttributes(path.c_str()) == os::kInvalidFileAttributes) os::CreateDirectory(path.c_str());
  const uint32_t attributes = os::GetFileAttributes(path.c_str());
  // The attributes are read again after the attempt to create the folder, so one test catches both
  // a failed creation and a plain file of that name.
  if (attributes == os::kInvalidFileAttributes || (attributes & os::kFileAttributeDirectory) == 0) return false;
  CLogRouter* router = CLogRouter::GetInstance();
  if (router == nullptr) return false;
  auto file = std::make_unique<CFileLogListener>();
  file->SetFileName((path + "Log.txt").c_str());
  file->Open();
  router->AddCaller(this, "File Player", kOwnLevels, true);
  // This object was added just before, so the loop reaches it too and gives it the wider set of
  // levels.
  for (int32_t k = 0; k < router->GetCallerCount(); ++k) {
    const void* key = router->GetCaller(k);
    router->SetLevels(key, file.get(), key == this ? kOwnLevels : kCoreLevels);
  }
  CObvSimpleLockGuard guard(m_Lock);
  m_File = std::move(file);
  return true;
}

void CObvCommonLog::Close() {
  std::unique_ptr<CFileLogListener> file;
  {
    // Moving the pointer out under the lock means that of two closing threads only one goes on to
    // the router.
    CObvSimpleLockGuard guard(m_Lock);
    file = std::move(m_File);
  }
  if (file == nullptr) return;
  if (CLogRouter* router = CLogRouter::GetInstance()) router->RemoveCaller(this);
  // The listener leaves the router, then closes its file with the closing line.
  file.reset();
}

CStdStr CObvCommonLog::GetPath() {
  CObvSimpleLockGuard guard(m_Lock);
  return m_File != nullptr ? m_File->GetFileName() : CStdStr();
}

void CObvCommonLog::Write(const CStdStr& text, int level) {
  CStdStr line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(this, line.c_str(), static_cast<uint32_t>(level));
}
