#pragma once
// A file as a port: "sending" writes to the file, "receiving" reads from it. The port keeps
// its own read and write positions (reads and writes are positional, so seeking is setting
// a position), gathers small writes in an optional write cache, and holds the decryption
// context of a password-locked recording. It cannot be duplicated.
//
// Threads: Send, Receive, Flush, SetWriteCacheSize and the position and size operations
// exclude each other under the port's file lock, so the device's worker thread and the
// owner's other callers may share one port. Open and Close take it too.
//
// Files in use: every open port lists its file in a process-wide register until it closes;
// whoever deletes recording files asks it first (IsFileInUse), since nothing on this system
// refuses to unlink a file that a recorder or a playback still holds.
//
// Order of bytes in the file: cached bytes always reach the file before anything sent after
// them. When the cache cannot be written (a full disk), a send that would have to write
// past it fails instead, and a write-position change is refused; the cache keeps its bytes
// for the next flush that succeeds. Closing does not try a cache again that a full disk has
// just refused: its bytes are let go at once, so that a close never holds its thread on a full
// disk.

#include <cstdint>
#include <memory>
#include <string>

#include "core/device/ports/Port.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
namespace os {
class CFile;
}

class CFilePort : public CPort {
 public:
  // Mode 1 reads an existing file; any other value creates a new file for writing.
  static constexpr int32_t kModeRead = 1;
  static constexpr int32_t kModeWrite = 0;
  static constexpr uint64_t kNoPosition = ~uint64_t{0};
  static constexpr uint32_t kNoSize = 0xFFFFFFFF;

  // Named "File Port", Type 5, read mode, no cache.
  explicit CFilePort(bool quiet);
  CFilePort(const CFilePort&) = delete;
  CFilePort& operator=(const CFilePort&) = delete;
  // Releases the decryption context and closes the port (flushing the cache).
  ~CFilePort() override;

  // Opens the file name in the mode; the open flag tells the result. An open port is
  // flushed and closed first. Both positions start at 0. Refuses duplicate.
  void Open(os::CEvent* stopEvent, bool duplicate) override;
  // Flushes the cache and closes the file.
  void Close() override;
  // The data's length when it was cached or written; 0 on failure; fewer bytes when the
  // file took only part of them (the write position advances by what was written).
  int32_t Send(const CDataArray& data, os::CEvent* stopEvent) override;
  // Reads up to count bytes at the read position and appends them; the bytes read, or -1
  // on failure (also at or past the end of the file, which leaves the position).
  int32_t Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent) override;

  // Writes the cache at the write position: the number of bytes written, or -1 when the
  // port is closed, the cache is empty or the write failed. Bytes that reached the file
  // leave the cache; the rest stay for the next flush.
  int32_t Flush(os::CEvent* stopEvent);
  // 0 switches caching off; a negative size is ignored. A smaller size flushes first; bytes
  // that could not be flushed stay cached.
  void SetWriteCacheSize(int32_t size);
  int32_t GetWriteCacheSize();

  // The file's size (low 32 bits), plus the cached bytes when asked; closed: the size on
  // disk. kNoSize on failure.
  uint32_t GetFileSize(bool includeCache);
  // False when the port is closed.
  bool SetFilePosition(uint64_t position);
  // Flushes first; false when the port is closed or the cache could not be flushed.
  bool SetWriteFilePosition(uint64_t position);
  bool OffsetFilePosition(int64_t offset);
  // kNoPosition when the port is closed.
  uint64_t GetFilePosition();
  uint64_t GetWriteFilePosition(bool includeCache);

  // The path the next Open uses (UTF-8; no check, no effect on an open file).
  void SetFileName(const char* path);
  CStdStr GetFileName();
  void SetMode(int32_t mode);
  int32_t GetMode();
  // The platform error code (Error.h; 112 = disk full) of the last write that failed.
  uint32_t GetLastWriteError();

  // Password-locked recordings. A null password is the empty one; no password or key is
  // ever logged.
  //
  // 1 when the file at the UTF-8 path is not locked or the password opens it, 0 when it is
  // locked and the password does not open it, 2200 when it cannot be read or no key can be
  // derived. Reads the file by itself: no port's state is used or changed.
  static int32_t CheckPassword(const char* path, const char* password);

  // Whether a file port of this process holds the file open. Paths are compared after
  // making them absolute and plain ("a//b/./c" is "a/b/c", '\\' is '/').
  static bool IsFileInUse(const char* path);
  // Installs the key of the password for every package read from now on, whatever file the
  // port opens next: 1 done, 0 the port already has a password (the first stays), 2200 no key
  // could be derived. The password is not checked here; CheckPassword does that.
  int32_t SetPassword(const char* password);
  // Deciphers one received frame package in place, so that it reads exactly like the package
  // of a plain file (element and total lengths describe the plaintext; elements other than
  // image and audio info and data pass unchanged). 1 when deciphered, or when the array was
  // left unchanged because the port has no password or the array is empty. 0 when the package
  // is not a whole frame package or does not decipher (damaged, or a wrong password): the
  // array is then emptied, and the caller must treat it as a receive error, never as data.
  int32_t DecryptPackage(CDataArray& package);

  // The AES-256-CBC decryption context, owned by the port for the life of the port.
  // Installs the key: 1 done, 0 the port already has a context (the first key stays),
  // 2200 the context could not be set up.
  int32_t SetCipherKey(const uint8_t (&key)[32], const uint8_t (&iv)[16]);
  bool HasCipherContext();
  // Deciphers one piece from the start of the chain (same key and vector for every piece)
  // and appends the plaintext. False without a context or when the data does not decipher
  // (not whole blocks, wrong padding); the bytes that did decipher are appended.
  bool DecipherPiece(const uint8_t* data, int32_t length, CDataArray& plaintext);
  // Work space for deciphering whole packages; grow it as needed.
  CDataArray& GetDecryptionBuffer() { return m_DecryptionBuffer; }

 private:
  // The caller holds the file lock and the port is open. Writes at the write position and
  // advances it by what reached the file; false when not all of it did.
  bool WriteAtPosition(const uint8_t* data, int32_t length, int32_t* written);
  // Flushes when the cache holds bytes; false only when they could not all be written.
  bool FlushCachedBytes(os::CEvent* stopEvent);
  void CloseFile();
  // The caller holds the file lock and the port has a cipher context. Writes the deciphered
  // package into the decryption buffer; false when it is damaged or does not decipher.
  bool DecipherPackage(const CDataArray& package);
  CStdStr SystemText() const;
  void LogDump(const char* prefix, const CDataArray& data, int32_t position, int32_t count);

  CSimpleLock m_FileLock{"CFilePort::m_FileLock"};
  int32_t m_Mode = kModeRead;
  CStdStr m_FileName;
  std::string m_RegisteredPath;  // in the register while open
  int32_t m_CacheSize = 0;
  CDataArray m_WriteCache;
  std::unique_ptr<os::CFile> m_File;
  uint64_t m_ReadPosition = 0;
  uint64_t m_WritePosition = 0;
  uint32_t m_LastWriteError = 0;
  bool m_CacheRefused = false;  // the last flush failed on a full disk
  EVP_CIPHER_CTX* m_CipherContext = nullptr;
  uint8_t m_Key[32] = {};
  uint8_t m_Iv[16] = {};
  CDataArray m_DecryptionBuffer;
};
