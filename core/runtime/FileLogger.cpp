/*
 * Appends text to a log file and moves full files through numbered backups. Open builds its banner
 * and then hands over to OpenLocked; Write appends and lets RollOverIfFull check the size, which
 * may close, rename and reopen the file. The routines ending in Locked, and RollOverIfFull, expect
 * the caller to hold m_Lock, which guards the name, the settings and the file handle.
 */
#include "core/runtime/FileLogger.h"

#include <string>
#include <vector>

#include "core/runtime/ApplicationManager.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/HostNames.h"

namespace {

const CStdStr kRule(103, '-');

bool Exists(const CStdStr& path) { return GetFileAttributesUtf8(path.c_str()) != os::kInvalidFileAttributes; }

}  // namespace

CFileLogger::CFileLogger() : m_FileName("Log.txt") {}

CFileLogger::~CFileLogger() { Close(); }

void CFileLogger::SetFileName(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return;
  CSimpleLockGuard guard(m_Lock);
  m_FileName = fileName;
}

CStdStr CFileLogger::GetFileName() {
  CSimpleLockGuard guard(m_Lock);
  return m_FileName;
}

// GetFileName takes the lock and returns a copy, so the path is split without holding it.
CStdStr CFileLogger::GetShortName() {
  CStdStr baseName, extension;
  SplitPathUtf8(GetFileName().c_str(), nullptr, nullptr, &baseName, &extension);
  return baseName + extension;
}

void CFileLogger::SetSizeLimit(int32_t kilobytes) {
  CSimpleLockGuard guard(m_Lock);
  m_SizeLimit = kilobytes;
}

int32_t CFileLogger::GetSizeLimit() {
  CSimpleLockGuard guard(m_Lock);
  return m_SizeLimit;
}

void CFileLogger::SetBackupCount(int32_t count) {
  CSimpleLockGuard guard(m_Lock);
  m_BackupCount = count;
}

int32_t CFileLogger::GetBackupCount() {
  CSimpleLockGuard guard(m_Lock);
  return m_BackupCount;
}

// Uses no member of the logger, which is what lets Open call it before locking. Without an
// application manager the identity fields stay empty and the banner is still written.
CStdStr CFileLogger::BuildOpeningBanner() {
  CStdStr banner = "\r\n" + kRule;
  banner += CDateTime::Now().Format("\r\n%D-%O-%Y\t%H:%M:%S.%03L\tLogFile Opened. ");
  CStdStr family, application, version, osText;
  if (CApplicationManager* manager = CApplicationManager::GetInstance()) {
    family = manager->GetFamily();
    application = manager->GetApplication();
    version = manager->GetVersion();
    osText = manager->GetOsText();
  }
  std::vector<CStdStr> addresses;
  GetLocalIpAddresses(addresses);
  CStdStr joined;
  for (const CStdStr& address : addresses) {
    if (address == "127.0.0.1") continue;
    if (!joined.empty()) joined += ", ";
    joined += address;
  }
  const CStdStr hostName = GetLocalHostName();
  // Left out as a whole when longer than AppendFormat takes.
  banner.AppendFormat("Running %s, %s Version %s. PC Name %s, IP Address(es) %s. Operating system is %s",
                      family.c_str(), application.c_str(), version.c_str(), hostName.c_str(), joined.c_str(),
                      osText.c_str());
  return banner;
}

void CFileLogger::Open() {
  // Built before taking the lock: the host-name routines may log, and the router's lock
  // comes before this one.
  const CStdStr banner = BuildOpeningBanner();
  CSimpleLockGuard guard(m_Lock);
  OpenLocked(banner);
}

void CFileLogger::OpenLocked(const CStdStr& banner) {
  // An open file gets its closing banner first. The handle still belongs to the old file here,
  // even if SetFileName has changed m_FileName since.
  CloseLocked();
  m_File = CreateFileUtf8(m_FileName.c_str(), os::kGenericWrite, os::kFileShareRead, os::ECreationDisposition::OpenAlways);
  if (!m_File.IsOpen()) return;
  // OpenAlways keeps the content of an existing file; without this seek the banner would overwrite
  // its beginning.
  m_File.Seek(0, os::ESeekOrigin::End);
  uint32_t written = 0;
  m_File.Write(banner.data(), static_cast<uint32_t>(banner.size()), &written);
}

void CFileLogger::Close() {
  CSimpleLockGuard guard(m_Lock);
  CloseLocked();
}

void CFileLogger::CloseLocked() {
  // Makes closing repeatable: a destructor that runs after Close writes no second banner.
  if (!m_File.IsOpen()) return;
  const CStdStr banner = CDateTime::Now().Format("\r\n%D-%O-%Y\t%H:%M:%S.%03L\tLogFile Closed\r\n") + kRule + "\r\n";
  uint32_t written = 0;
  m_File.Write(banner.data(), static_cast<uint32_t>(banner.size()), &written);
  m_File.Close();
}

bool CFileLogger::IsOpen() {
  CSimpleLockGuard guard(m_Lock);
  return m_File.IsOpen();
}

void CFileLogger::Write(const char* text) {
  if (text == nullptr) return;
  const size_t length = std::char_traits<char>::length(text);
  CSimpleLockGuard guard(m_Lock);
  // The file's write call takes a 32-bit length, so a longer text is dropped whole rather than cut
  // by the cast below.
  if (!m_File.IsOpen() || length > UINT32_MAX) return;
  uint32_t written = 0;
  if (!m_File.Write(text, static_cast<uint32_t>(length), &written) || written != length) return;
  RollOverIfFull();
}

void CFileLogger::RollOverIfFull() {
  // A negative limit turns roll-over off whatever the backup count; it must be caught before the
  // cast to unsigned below, which would make it huge. The default limit of 1024 rolls over at
  // 1,048,576 bytes.
  if (!m_File.IsOpen() || (m_SizeLimit == 0 && m_BackupCount == 0) || m_SizeLimit < 0) return;
  uint64_t size = 0;
  if (!m_File.GetSize(&size) || size < static_cast<uint64_t>(m_SizeLimit) * 1024) return;
  CloseLocked();
  CStdStr folder, baseName, extension;
  SplitPathUtf8(m_FileName.c_str(), nullptr, &folder, &baseName, &extension);
  // Number 0 is the live file itself, so the loop below can treat it as the source of the first
  // backup. For "logs/Log.txt", number 2 gives "logs/Log2.txt".
  auto backup = [&](int32_t n) {
    if (n == 0) return m_FileName;
    CStdStr numbered = baseName;
    numbered += std::to_string(n);
    return MakePathUtf8(nullptr, folder.c_str(), numbered.c_str(), extension.c_str());
  };
  if (m_BackupCount <= 0) {
    // Without backups the full file is started anew; appending to it would let it grow
    // without bound.
    DeleteFileUtf8(m_FileName.c_str());
  }
  // Runs from the oldest backup down so that each name is vacated before the next file moves into
  // it. With 3 backups Log3.txt is deleted, then Log2.txt becomes Log3.txt, Log1.txt becomes
  // Log2.txt and Log.txt becomes Log1.txt. Going upwards would overwrite backups not yet moved.
  for (int32_t n = m_BackupCount; n >= 1; --n) {
    const CStdStr target = backup(n);
    // The move below refuses an existing target, so the oldest backup has to be deleted first.
    if (Exists(target)) DeleteFileUtf8(target.c_str());
    const CStdStr source = backup(n - 1);
    if (Exists(source)) os::MoveFile(source, target, os::EExistingTarget::Fail);
  }
  // The file is closed while the banner is built, so a line logged meanwhile is dropped
  // instead of landing in a backup.
  OpenLocked(BuildOpeningBanner());
}
