/*
 * Puts null checks in front of the os layer's file calls and converts their results to the core's
 * types; SplitPathUtf8 and MakePathUtf8 work on the text alone and never touch the disk. A search
 * starts in FindFirstFileUtf8, whose handle the caller owns and passes to FindNextFileUtf8, and
 * both fill the caller's record through Fill.
 */
#include "core/runtime/FileRoutines.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/runtime/TextRoutines.h"
#include "platform/os/Error.h"

namespace {

// True means the caller must stop. The callers test it ahead of the os call, so a null path never
// gets that far and the last error set here is the one they leave.
bool RefuseNull(const char* path) {
  if (path != nullptr) return false;
  os::SetLastError(os::kErrorInvalidParameter);
  return true;
}

void Fill(const os::SFindData& entry, SFindDataUtf8* data) {
  if (data == nullptr) return;
  data->FileAttributes = entry.Attributes;
  data->CreationTime = entry.CreationTime;
  data->LastAccessTime = entry.LastAccessTime;
  data->LastWriteTime = entry.LastWriteTime;
  // The 64-bit size is split into halves: 5 GiB, 0x140000000, gives high 1 and low 0x40000000.
  data->FileSizeHigh = static_cast<uint32_t>(entry.Size >> 32);
  data->FileSizeLow = static_cast<uint32_t>(entry.Size);
  size_t length = entry.Name.size();
  // An exact fit counts as too long because the terminator needs a byte: a name of 260 bytes is
  // cut to at most 259.
  if (length >= sizeof data->FileName) {
    length = sizeof data->FileName - 1;
    // Back up to the start of a character, so the name stays valid UTF-8.
    while (length > 0 && (static_cast<unsigned char>(entry.Name[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(data->FileName, entry.Name.data(), length);
  data->FileName[length] = '\0';
}

}  // namespace

bool CreateDirectoryUtf8(const char* path) { return !RefuseNull(path) && os::CreateDirectory(path); }

os::CFile CreateFileUtf8(const char* path, uint32_t access, uint32_t share, os::ECreationDisposition disposition) {
  os::CFile file;
  if (!RefuseNull(path)) file.Open(path, access, share, disposition);
  return file;
}

bool DeleteFileUtf8(const char* path) { return !RefuseNull(path) && os::DeleteFile(path); }

uint32_t GetFileAttributesUtf8(const char* path) {
  return RefuseNull(path) ? os::kInvalidFileAttributes : os::GetFileAttributes(path);
}

bool GetFileAttributesExUtf8(const char* path, os::SFileAttributeData* data) {
  if (RefuseNull(path)) return false;
  os::SFileAttributeData record;
  if (!os::GetFileAttributesEx(path, &record)) return false;
  // Copied only after success, so a failed call leaves the caller's record as it was. A null
  // record is allowed.
  if (data) *data = record;
  return true;
}

FindHandleUtf8 FindFirstFileUtf8(const char* pattern, SFindDataUtf8* data) {
  if (RefuseNull(pattern)) return nullptr;
  auto handle = std::make_unique<os::CFileFind>();
  os::SFindData entry;
  if (!handle->FindFirst(pattern, &entry)) return nullptr;
  Fill(entry, data);
  return handle;
}

bool FindNextFileUtf8(os::CFileFind* handle, SFindDataUtf8* data) {
  if (handle == nullptr) {
    os::SetLastError(os::kErrorInvalidHandle);
    return false;
  }
  os::SFindData entry;
  if (!handle->FindNext(&entry)) return false;
  Fill(entry, data);
  return true;
}

void SplitPathUtf8(const char* path, CStdStr* drive, CStdStr* folder, CStdStr* baseName, CStdStr* extension) {
  const std::string_view text = TextView(path);
  size_t nameStart = 0;
  // The index stays one past the character examined, which lets the unsigned count end at 0 and
  // makes nameStart the first character after the separator.
  for (size_t i = text.size(); i > 0; --i) {
    if (IsPathSeparator(text[i - 1])) {
      nameStart = i;
      break;
    }
  }
  const std::string_view name = text.substr(nameStart);
  // Searched in the last part only, so a dot in a folder name is no extension: "v1.2/log" has
  // none. "rec/a.b.avi" splits into "rec/", "a.b" and ".avi", while ".profile" is all extension
  // with an empty base name.
  const size_t dot = name.rfind('.');
  const size_t baseLength = dot == std::string_view::npos ? name.size() : dot;
  if (drive) drive->clear();
  if (folder) *folder = CStdStr(text.substr(0, nameStart));
  if (baseName) *baseName = CStdStr(name.substr(0, baseLength));
  if (extension) *extension = CStdStr(name.substr(baseLength));
}

CStdStr MakePathUtf8(const char* drive, const char* folder, const char* baseName, const char* extension) {
  CStdStr path(TextView(drive));
  const std::string_view directory = TextView(folder);
  path.append(directory);
  // An empty folder gets no separator; otherwise a relative name would turn into one at the root.
  if (!directory.empty() && !IsPathSeparator(directory.back())) path += '/';
  path.append(TextView(baseName));
  const std::string_view suffix = TextView(extension);
  if (!suffix.empty() && suffix.front() != '.') path += '.';
  path.append(suffix);
  return path;
}
