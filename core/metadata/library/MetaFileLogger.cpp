/*
 * Appends tab-separated messages to one log file and shifts that file into numbered backups once
 * it reaches its size limit. Log wraps LogV, which filters the level, opens the file on demand,
 * checks the free disk space, writes prefix and text, and ends in RollOverLocked. RollOverLocked
 * and CloseLocked take no lock themselves: their callers hold the shared one. A log directory has
 * to be set first, as an empty one means silence.
 */
#include "core/metadata/library/MetaFileLogger.h"

#include <ctime>

#include "core/metadata/library/FileUtf8.h"
#include "core/metadata/library/MetaResults.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/FileRoutines.h"
#include "platform/os/FileSystem.h"
#include "platform/os/LocalTime.h"

namespace {

// Shared by every logger and never deleted: a logger going away must not pull it from
// under the others.
CCheckedMutex& SharedLock() {
  // Held through a pointer so that no destructor runs at exit: the static logger of
  // GetMetaFileLogger still takes this lock in its own destructor.
  static CCheckedMutex* lock = new CCheckedMutex("CMetaFileLogger shared lock");
  return *lock;
}

const char* LevelName(int32_t level) {
  switch (level) {
    case CMetaFileLogger::eError:
      return "Error";
    case CMetaFileLogger::eWarning:
      return "Warning";
    case CMetaFileLogger::eInfo:
      return "Info";
    case CMetaFileLogger::eDebug:
      return "Debug";
    default:
      return "Unknown";
  }
}

}  // namespace

CMetaFileLogger::CMetaFileLogger() { SharedLock(); }

CMetaFileLogger::~CMetaFileLogger() { Close(); }

void CMetaFileLogger::SetLogDirectory(const char* directory) {
  TCheckedLock guard(SharedLock());
  // LogV opens a file only while m_File is null, so without this close later messages would still
  // go to the old directory.
  CloseLocked();
  m_Directory = directory != nullptr ? directory : "";
  // An empty directory gets no separator: it has to stay empty, because LogV takes that as the
  // sign for silence.
  if (!m_Directory.empty() && m_Directory.back() != '/' && m_Directory.back() != '\\') m_Directory += '/';
}

std::string CMetaFileLogger::GetLogDirectory() const {
  TCheckedLock guard(SharedLock());
  return m_Directory;
}

std::string CMetaFileLogger::GetFilePath() const {
  TCheckedLock guard(SharedLock());
  return m_Directory + kFileName;
}

int32_t CMetaFileLogger::MakePrefix(char* buffer, size_t size, int32_t level, const char* source) const {
  char stamp[64] = "";
  os::SSystemTime local;
  if (os::UnixTimeToLocal(static_cast<int64_t>(std::time(nullptr)), &local)) {
    std::snprintf(stamp, sizeof(stamp), "%02d-%02d-%04d\t%02d:%02d:%02d", local.Day, local.Month, local.Year,
                  local.Hour, local.Minute, local.Second);
  }
  // snprintf returns the uncut length, so the result can exceed size - 1 when the prefix did not
  // fit.
  const int32_t written =
      std::snprintf(buffer, size, "%s\t%s\t%s\t", stamp, LevelName(level), source != nullptr ? source : "");
  return written < 0 ? 0 : written;
}

int32_t CMetaFileLogger::Log(int32_t level, const char* source, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t result = LogV(level, source, format, arguments);
  va_end(arguments);
  return result;
}

int32_t CMetaFileLogger::LogV(int32_t level, const char* source, const char* format, va_list arguments) {
  TCheckedLock guard(SharedLock());
  if (m_Directory.empty()) return kMetaErrNotReady;
  if (level < eError || level > eUnknown) return kMetaErrParameter;
  // A message above m_MaxLevel counts as handled: with the limit at eInfo (3), eDebug (4) is
  // dropped and still gives kMetaOk.
  if (level > m_MaxLevel) return kMetaOk;

  if (m_File == nullptr) {
    m_File = OpenFileUtf8((m_Directory + kFileName).c_str(), "a");
    if (m_File == nullptr) return kMetaErrOpen;
  }
  uint64_t available = 0;
  // With 3 backups of 512 KB this asks for 5 x 512 x 1024 = 2,621,440 bytes. If the free space
  // can't be queried, the message is written anyway.
  const uint64_t needed = static_cast<uint64_t>(m_BackupCount + 2) * static_cast<uint64_t>(m_SizeLimitKb) * 1024;
  if (GetDiskFreeSpaceUtf8(m_Directory.c_str(), &available, nullptr, nullptr) && available < needed) {
    return kMetaErrDiskFull;
  }

  MakePrefix(m_Line, sizeof(m_Line), level, source);
  if (std::fputs(m_Line, m_File) < 0) return kMetaErrWrite;
  // m_Line is used again once the prefix is out, so prefix and text are each cut to 1023
  // characters. The shared lock guards the buffer.
  std::vsnprintf(m_Line, sizeof(m_Line), format != nullptr ? format : "", arguments);
  if (std::fputs(m_Line, m_File) < 0 || std::fputc('\n', m_File) == EOF || std::fflush(m_File) != 0) {
    return kMetaErrWrite;
  }
  return RollOverLocked();
}

int32_t CMetaFileLogger::RollOver() {
  TCheckedLock guard(SharedLock());
  return RollOverLocked();
}

int32_t CMetaFileLogger::RollOverLocked() {
  if (m_File == nullptr) return kMetaErrNoOpenFile;
  if (m_Directory.empty()) return kMetaErrNotReady;
  if (std::fseek(m_File, 0, SEEK_END) == 0 && std::ftell(m_File) < static_cast<long>(m_SizeLimitKb) * 1024) {
    return kMetaOk;
  }
  // The file is about to be renamed, so its stream is closed first. After an early return below,
  // m_File stays null and the next LogV opens the file again.
  CloseLocked();

  const std::string path = m_Directory + kFileName;
  CStdStr baseName;
  CStdStr extension;
  SplitPathUtf8(kFileName, nullptr, nullptr, &baseName, &extension);
  auto backup = [&](int32_t n) { return m_Directory + baseName + std::to_string(n) + extension; };
  // Runs from the oldest down, so a target is free before its younger file moves in: 3 is deleted,
  // 2 becomes 3, 1 becomes 2, and the log itself becomes 1. Missing files are skipped.
  for (int32_t n = m_BackupCount; n >= 1; --n) {
    const std::string target = backup(n);
    if (GetFileAttributesUtf8(target.c_str()) != os::kInvalidFileAttributes && !DeleteFileUtf8(target.c_str())) {
      return kMetaErrBackup;
    }
    const std::string younger = n == 1 ? path : backup(n - 1);
    if (GetFileAttributesUtf8(younger.c_str()) != os::kInvalidFileAttributes &&
        !os::MoveFile(younger, target, os::EExistingTarget::Fail)) {
      return kMetaErrBackup;
    }
  }
  m_File = OpenFileUtf8(path.c_str(), "a");
  return m_File != nullptr ? kMetaOk : kMetaErrOpen;
}

void CMetaFileLogger::Close() {
  TCheckedLock guard(SharedLock());
  CloseLocked();
}

void CMetaFileLogger::CloseLocked() {
  if (m_File != nullptr) std::fclose(m_File);
  m_File = nullptr;
}

CMetaFileLogger* GetMetaFileLogger() {
  static CMetaFileLogger logger;
  return &logger;
}
