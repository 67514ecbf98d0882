#pragma once
// Files by UTF-8 path, opened with Win32 access, sharing and creation rules, read and
// written at the file pointer or at explicit positions. Paths may use "/" or "\" as the
// separator. Failures return false and set the last error (Error.h): 2 file not found,
// 3 path not found, 5 access denied (also for a directory), 32 sharing violation, 80 file
// exists, 112 disk full.
//
// Sharing is enforced among the opens of this process: an open fails with 32 when an open
// of the same file does not share the access asked for, or asks for access that the new
// open does not share. Other processes are not held back.

#include <cstdint>
#include <string>

namespace os {

// Access rights (combine with |).
constexpr uint32_t kGenericRead = 0x80000000;
constexpr uint32_t kGenericWrite = 0x40000000;
// Sharing (combine with |); kFileShareDelete also lets others delete or rename the file.
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kFileShareWrite = 0x2;
constexpr uint32_t kFileShareDelete = 0x4;

enum class ECreationDisposition : uint32_t {
  CreateNew = 1,         // fails with 80 when the file exists
  CreateAlways = 2,      // an existing file is emptied (last error 183 then, on success)
  OpenExisting = 3,      // fails with 2 when missing
  OpenAlways = 4,        // creates it when missing (last error 183 when it existed)
  TruncateExisting = 5,  // empties an existing file; needs write access
};

enum class ESeekOrigin { Begin, Current, End };

// An open file. Not copyable; a move leaves the source closed. Closed by the destructor.
// One CFile may be used by several threads only for ReadAt/WriteAt (positional calls do
// not touch the file pointer); everything else belongs to one thread at a time.
class CFile {
 public:
  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  CFile(CFile&& other) noexcept;
  CFile& operator=(CFile&& other) noexcept;
  ~CFile();

  // Closes a file held before. On success with CreateAlways/OpenAlways the last error is
  // 183 when the file existed and 0 when it was created.
  bool Open(const std::string& path, uint32_t access, uint32_t share, ECreationDisposition disposition);
  bool IsOpen() const { return m_Fd >= 0; }
  void Close();

  // At the file pointer, which they advance. Read at the end gives true and 0 bytes.
  bool Read(void* buffer, uint32_t count, uint32_t* bytesRead);
  bool Write(const void* data, uint32_t count, uint32_t* bytesWritten);
  bool Seek(int64_t distance, ESeekOrigin origin, uint64_t* newPosition = nullptr);

  // At an explicit offset. ReadAt at or past the end fails with 38 (end of file); a read
  // that reaches the end returns the bytes before it. A write that fails part-way (a full
  // disk: 112) returns false with *bytesWritten holding what reached the file.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead);
  bool WriteAt(uint64_t offset, const void* data, uint32_t count, uint32_t* bytesWritten);

  bool GetSize(uint64_t* size) const;
  // Sets the file's length: cuts, or extends with zeros. The file pointer stays.
  bool Truncate(uint64_t size);
  // Writes the file's data through to the disk.
  bool Flush();
  // Sets the last-write time (FILETIME: 100 ns since 1601, UTC); the access time stays.
  bool SetLastWriteTime(uint64_t fileTime);

 private:
  int m_Fd = -1;
};

}  // namespace os
