/*
 * Puts a file behind the port interface: sends become writes at one tracked position, receives
 * become reads at another, and an optional cache joins small sends into larger writes. Opening
 * enters the file in a process-wide register and closing flushes the cache and takes the entry
 * out. Once a key is installed, a received frame package can be deciphered element by element into
 * a work buffer, which replaces the package only on success. Port state is guarded by one file
 * lock that public methods take again when they call each other, so the lock has to be re-entrant.
 */
#include "core/device/ports/FilePort.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "core/device/ports/RecordingCipher.h"
#include "core/device/ports/TraceText.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"

namespace {

constexpr int32_t kFatalError = 2200;

// The files the ports hold open, one entry per open port. Never destroyed: ports close in
// exit-time destructors.
struct SFilesInUse {
  // Taken while a port already holds its file lock, in Open and CloseFile. Code holding this mutex
  // must therefore not go on to take a port's file lock, or two threads could block each other.
  CCheckedMutex Mutex{"files in use by file ports"};
  // A multiset, because two ports may hold the same file: with two entries for one path, the first
  // close leaves one and the file still counts as in use.
  std::multiset<std::string> Paths;
};

SFilesInUse& FilesInUse() {
  static SFilesInUse* files = new SFilesInUse();
  return *files;
}

// Relative paths are resolved against the current directory at the time of the call. The clean-up
// works on the text alone, so "a/../b" ends in "b" but symbolic links are not followed, and two
// links to one file give two keys. When no absolute path can be made, the text itself is
// normalised and used.
std::string InUseKey(const char* path) {
  std::string text(path != nullptr ? path : "");
  std::replace(text.begin(), text.end(), '\\', '/');
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(text, error);
  return (error ? std::filesystem::path(text) : absolute).lexically_normal().string();
}

// A frame package: the start-of-frame block {tag 202, length 10} with its record {magic,
// element count, total length of the elements}, then the elements, each a block header
// {tag, length} and its data. All little-endian.
constexpr uint16_t kStartOfFrameTag = 202;
constexpr uint32_t kStartOfFrameLength = 10;
constexpr uint32_t kStartOfFrameMagic = 0x1A2A6948;
constexpr int32_t kPackageBlockHeaderSize = 6;
// 6 + 10 = 16 bytes, the part of a package before its first element. Inside it the magic fills
// bytes 6 to 9, the element count 10 and 11, and the total length 12 to 15.
constexpr int32_t kPackageHeaderSize = kPackageBlockHeaderSize + kStartOfFrameLength;
constexpr int32_t kElementCountOffset = 10;
constexpr int32_t kTotalLengthOffset = 12;

// Image info, image data, audio info and audio data are enciphered; other elements are plain.
bool IsEncipheredElement(uint16_t tag) { return tag >= 1 && tag <= 4; }

// Takes the lowest byte first, whatever the byte order of the machine: 0x1A2A6948 becomes 48 69 2A
// 1A.
void WriteLittleEndian32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

CFilePort::CFilePort(bool quiet) : CPort(quiet), m_File(std::make_unique<os::CFile>()) {
  SetName("File Port");
  m_Type.SetValue(ePortTypeFile);
}

// The key copies are wiped with OPENSSL_cleanse because a plain memset before the end of an
// object's life may be optimised away. Close comes last and needs no key, since the cache is
// written as it stands. Called from a destructor, it is this class's Close that runs, not an
// override in a derived class.
CFilePort::~CFilePort() {
  if (m_CipherContext != nullptr) EVP_CIPHER_CTX_free(m_CipherContext);
  OPENSSL_cleanse(m_Key, sizeof(m_Key));
  OPENSSL_cleanse(m_Iv, sizeof(m_Iv));
  Close();
}

CStdStr CFilePort::SystemText() const { return GetSystemErrorText(nullptr, nullptr); }

// The level is tested first so that no dump text is built when debug logging is off. At most
// kPortTraceBytes bytes are shown, however long the data is.
void CFilePort::LogDump(const char* prefix, const CDataArray& data, int32_t position, int32_t count) {
  if (!IsLogEnabled(eLogDebug)) return;
  Log((prefix + TraceText(data, "M .", position, std::min(count, kPortTraceBytes))).c_str(), eLogDebug);
}

void CFilePort::Open(os::CEvent* stopEvent, bool duplicate) {
  CSimpleLockGuard guard(m_FileLock);
  if (duplicate) {
    Log("Open: Can't duplicate a file port", eLogError);
    SetOpen(false);
    return;
  }
  // Flushing here, before CloseFile, also settles m_CacheRefused: after a full disk CloseFile
  // drops the bytes without a second attempt, while after another error it tries once more.
  if (IsOpen()) Flush(stopEvent);
  CloseFile();
  // Reading asks to share the file with writers, so a file that is still being written can be
  // opened. Writing asks to share it with readers only.
  if (m_Mode == kModeRead) {
    *m_File = CreateFileUtf8(m_FileName.c_str(), os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                             os::ECreationDisposition::OpenExisting);
  } else {
    *m_File = CreateFileUtf8(m_FileName.c_str(), os::kGenericWrite, os::kFileShareRead,
                             os::ECreationDisposition::CreateAlways);
  }
  // CloseFile has already cleared the open flag, so returning here leaves the port closed and
  // unregistered.
  if (!m_File->IsOpen()) {
    Log(("Open: Error opening file " + m_FileName + " (" + SystemText() + ")").c_str(), eLogError);
    return;
  }
  m_ReadPosition = 0;
  m_WritePosition = 0;
  // The key is kept rather than worked out again on closing, because SetFileName or a changed
  // current directory could by then lead to a different one.
  m_RegisteredPath = InUseKey(m_FileName.c_str());
  {
    SFilesInUse& files = FilesInUse();
    TCheckedLock guard(files.Mutex);
    files.Paths.insert(m_RegisteredPath);
  }
  SetOpen(true);
  Log(("Open: Opened file " + m_FileName).c_str(), eLogInfo);
}

void CFilePort::Close() {
  CSimpleLockGuard guard(m_FileLock);
  CloseFile();
}

// The caller holds the file lock. Running it on a closed port does no harm: the cache is empty,
// because Send caches only while the port is open, and the registered path is empty, so no entry
// is removed twice.
void CFilePort::CloseFile() {
  // Read before the flag is cleared on the next line; the flag must not carry over to the next
  // file. When it is set, the test below skips the flush altogether.
  const bool refused = m_CacheRefused && m_WriteCache.GetLength() > 0;
  m_CacheRefused = false;
  if (refused || !FlushCachedBytes(nullptr)) {
    // What the file could not take is lost with it; it must not reach the next file opened.
    Log(("Close: " + Number(static_cast<uint64_t>(m_WriteCache.GetLength())) +
         " cached byte(s) could not be written to file " + m_FileName)
            .c_str(),
        eLogError);
    m_WriteCache.Empty(false);
  }
  // Only after the flush, because Flush refuses to write once the open flag is off.
  SetOpen(false);
  m_File->Close();
  if (m_RegisteredPath.empty()) return;
  SFilesInUse& files = FilesInUse();
  TCheckedLock guard(files.Mutex);
  // Erasing by iterator removes a single entry. Erasing by value would also remove those of other
  // ports that hold the same file.
  if (auto it = files.Paths.find(m_RegisteredPath); it != files.Paths.end()) files.Paths.erase(it);
  m_RegisteredPath.clear();
}

bool CFilePort::IsFileInUse(const char* path) {
  const std::string key = InUseKey(path);
  SFilesInUse& files = FilesInUse();
  TCheckedLock guard(files.Mutex);
  return files.Paths.count(key) > 0;
}

bool CFilePort::WriteAtPosition(const uint8_t* data, int32_t length, int32_t* written) {
  uint32_t count = 0;
  const bool ok = m_File->WriteAt(m_WritePosition, data, static_cast<uint32_t>(length), &count);
  *written = static_cast<int32_t>(count);
  // Advances even when the write fails, so that the position always matches what reached the file.
  // At position 100, a 50-byte write that stops after 20 leaves the position at 120 and returns
  // false.
  m_WritePosition += count;
  if (ok && *written == length) return true;
  // Fetched straight away, before another system call can replace it. Flush compares this value to
  // recognise a full disk.
  m_LastWriteError = os::GetLastError();
  return false;
}

// With a cache of 1000 bytes holding 600, a send of 300 is cached (900). A send of 200 would make
// 1100, so the 900 are flushed and the 200 start a new cache. A send of 1500 then flushes the 200
// and goes directly to the file, as it could never fit.
int32_t CFilePort::Send(const CDataArray& data, os::CEvent* stopEvent) {
  const int32_t length = data.GetLength();
  if (length <= 0) {
    Log("Send: No data to send", eLogError);
    return 0;
  }
  CSimpleLockGuard guard(m_FileLock);
  if (!IsOpen()) {
    Log(("Send: File " + m_FileName + " is not open").c_str(), eLogError);
    return 0;
  }
  // Added in 64 bits, since the sum of two int32_t lengths could overflow. A cache size of 0 skips
  // this branch and the one after the flush.
  if (m_CacheSize > 0 && int64_t{m_WriteCache.GetLength()} + length <= m_CacheSize) {
    m_WriteCache.AppendBytes(data.GetData(), length);
    LogDump(("Send: Cached " + Number(static_cast<uint64_t>(length)) + " bytes : ").c_str(), data, 0, length);
    return length;
  }
  // Everything cached goes to the file first; writing past bytes that are still cached
  // would put them out of order.
  if (!FlushCachedBytes(stopEvent)) {
    Log(("Send: Not sent: " + Number(static_cast<uint64_t>(m_WriteCache.GetLength())) +
         " cached byte(s) could not be written to file " + m_FileName)
            .c_str(),
        eLogError);
    return 0;
  }
  // The cache is empty at this point, so the length alone decides whether the data fits.
  if (m_CacheSize > 0 && length <= m_CacheSize) {
    m_WriteCache.AppendBytes(data.GetData(), length);
    LogDump(("Send: Cached " + Number(static_cast<uint64_t>(length)) + " bytes : ").c_str(), data, 0, length);
    return length;
  }
  int32_t written = 0;
  if (!WriteAtPosition(data.GetData(), length, &written)) {
    // The error text is taken before anything is logged, as logging may itself change the system's
    // last error.
    const CStdStr reason = SystemText();
    if (written == 0) {
      Log(("Send: Error writing to file in WriteFile() (" + reason + ")").c_str(), eLogError);
      return 0;
    }
    Log(("Send: Send only " + Number(static_cast<uint64_t>(written)) + " instead of " +
         Number(static_cast<uint64_t>(length)) + " byte(s)")
            .c_str(),
        eLogError);
    // A partial write returns a positive count, so callers must compare it with the length they
    // sent. The remainder is not cached.
    return written;
  }
  LogDump(("Send: " + Number(static_cast<uint64_t>(written)) + " bytes : ").c_str(), data, 0, length);
  return written;
}

// Flush answers -1 for an empty cache too, which is no failure to the callers here; testing the
// length first keeps the two cases apart.
bool CFilePort::FlushCachedBytes(os::CEvent* stopEvent) {
  return m_WriteCache.GetLength() == 0 || Flush(stopEvent) >= 0;
}

int32_t CFilePort::Flush(os::CEvent* stopEvent) {
  CSimpleLockGuard guard(m_FileLock);
  const int32_t cached = m_WriteCache.GetLength();
  if (!IsOpen() || cached == 0) return -1;
  if (IsLogEnabled(eLogDebug)) {
    CStdStr count;
    count.Format("%d cached bytes", cached);
    Log(("Flush: Flushing " + count).c_str(), eLogDebug);
  }
  int32_t written = 0;
  if (WriteAtPosition(m_WriteCache.GetData(), cached, &written)) {
    m_WriteCache.Empty(false);
    m_CacheRefused = false;
    return cached;
  }
  // Only a full disk sets the flag; another error clears it. Only CloseFile acts on it, so later
  // sends and flushes still try to write and can succeed once there is room.
  m_CacheRefused = m_LastWriteError == os::kErrorDiskFull;
  Log(("Flush: Couldn't flush " + Number(static_cast<uint64_t>(cached)) + " bytes to file " + m_FileName).c_str(),
      eLogError);
  // What reached the file leaves the cache, so that the next flush goes on after it.
  if (written > 0) m_WriteCache = m_WriteCache.SubArray(written);
  return -1;
}

void CFilePort::SetWriteCacheSize(int32_t size) {
  if (size < 0) return;
  CSimpleLockGuard guard(m_FileLock);
  // The result is not needed, because bytes that stay behind are kept. If 3000 bytes remain under
  // a new size of 1024, the next send exceeds the limit and must flush them before its own data is
  // taken.
  if (size < m_CacheSize) Flush(nullptr);
  m_CacheSize = size;
  // Bytes that could not be flushed are kept, whatever the new size.
  m_WriteCache.SetLength(-1, std::max(size, m_WriteCache.GetLength()));
}

int32_t CFilePort::GetWriteCacheSize() {
  CSimpleLockGuard guard(m_FileLock);
  return m_CacheSize;
}

int32_t CFilePort::Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent) {
  if (count <= 0) {
    Log("Receive: No data to receive", eLogError);
    return -1;
  }
  CSimpleLockGuard guard(m_FileLock);
  if (!IsOpen()) {
    Log(("Receive: File " + m_FileName + " is not open").c_str(), eLogError);
    return -1;
  }
  // Room for no more than the file holds past the read position, whatever count asks.
  uint64_t size = 0;
  const bool sized = m_File->GetSize(&size);
  if (!sized || m_ReadPosition >= size) {
    // Nothing has failed in the system at the end of the file, so the code is set by hand for the
    // log text and for callers that read the last error. If GetSize failed, its own error is left
    // in place.
    if (sized) os::SetLastError(os::kErrorHandleEof);
    Log(("Receive: No I/O pending after ReadFile() (" + SystemText() + ")").c_str(), eLogError);
    return -1;
  }
  const int32_t length = buffer.GetLength();
  // The smallest of three limits. With count 1000, file size 1500 and read position 1200, 300
  // bytes are wanted. The third limit keeps the buffer's new length within int32_t.
  const int32_t wanted =
      static_cast<int32_t>(std::min<uint64_t>({static_cast<uint64_t>(count), size - m_ReadPosition,
                                               static_cast<uint64_t>(std::numeric_limits<int32_t>::max() - length)}));
  // Lengthen first: bytes written behind the length of a shared buffer would be lost.
  LengthenForRead(buffer, length + wanted);
  uint32_t read = 0;
  const bool ok = m_File->ReadAt(m_ReadPosition, buffer.GetData(length), static_cast<uint32_t>(wanted), &read);
  // Cuts off the room that was not filled. It comes before the test of ok so that a failed read
  // does not leave unread bytes in the caller's buffer either.
  buffer.SetLength(length + static_cast<int32_t>(read));
  if (!ok) {
    Log(("Receive: No I/O pending after ReadFile() (" + SystemText() + ")").c_str(), eLogError);
    return -1;
  }
  m_ReadPosition += read;
  const int32_t received = static_cast<int32_t>(read);
  // A short read is logged as an error but still returns its bytes, and the position has moved
  // past them.
  if (received < count) {
    Log(("Receive: Received only " + Number(read) + " instead of " + Number(static_cast<uint64_t>(count)) + " byte(s)")
            .c_str(),
        eLogError);
  } else {
    LogDump(("Receive: " + Number(read) + " bytes : ").c_str(), buffer, length, received);
  }
  return received;
}

uint32_t CFilePort::GetFileSize(bool includeCache) {
  CSimpleLockGuard guard(m_FileLock);
  if (IsOpen()) {
    uint64_t size = 0;
    if (!m_File->GetSize(&size)) {
      Log(("GetFileSize: Failed to retrieve file size of open file " + m_FileName + " (" + SystemText() + ")").c_str(),
          eLogError);
      return kNoSize;
    }
    if (includeCache) size += static_cast<uint64_t>(m_WriteCache.GetLength());
    // Only the low 32 bits survive: a file of 5 GiB is reported as 1 GiB.
    return static_cast<uint32_t>(size);
  }
  // A closed port has no cached bytes, so includeCache makes no difference here. The size is
  // looked up by the current file name, which may have been changed since the last Open.
  os::SFileAttributeData attributes;
  if (!GetFileAttributesExUtf8(m_FileName.c_str(), &attributes)) {
    Log(("GetFileSize: Failed to retrieve file attributes of closed file " + m_FileName + " (" + SystemText() + ")")
            .c_str(),
        eLogError);
    return kNoSize;
  }
  return static_cast<uint32_t>(attributes.Size);
}

bool CFilePort::SetFilePosition(uint64_t position) {
  CSimpleLockGuard guard(m_FileLock);
  if (!IsOpen()) {
    Log(("SetFilePosition: File " + m_FileName + " is not open").c_str(), eLogError);
    return false;
  }
  // Not compared with the file size. A position at or past the end is accepted, and the next
  // Receive then reports the end of the file.
  m_ReadPosition = position;
  return true;
}

// With the write position at 100 and 20 bytes cached, those bytes are written to 100 to 119 before
// the position moves. If that fails, the position stays where the rest of the cache belongs. The
// read position is independent and needs no flush.
bool CFilePort::SetWriteFilePosition(uint64_t position) {
  CSimpleLockGuard guard(m_FileLock);
  if (!IsOpen()) {
    Log(("SetFilePosition: File " + m_FileName + " is not open").c_str(), eLogError);
    return false;
  }
  // Cached bytes belong at the old position.
  if (!FlushCachedBytes(nullptr)) {
    Log(("SetFilePosition: Cached bytes could not be written to file " + m_FileName).c_str(), eLogError);
    return false;
  }
  m_WritePosition = position;
  return true;
}

bool CFilePort::OffsetFilePosition(int64_t offset) {
  CSimpleLockGuard guard(m_FileLock);
  if (!IsOpen()) {
    Log(("OffsetFilePosition: File " + m_FileName + " is not open").c_str(), eLogError);
    return false;
  }
  // The cast lets unsigned wrap-around do the subtraction: position 100 with offset -30 gives 70.
  return SetFilePosition(m_ReadPosition + static_cast<uint64_t>(offset));
}

uint64_t CFilePort::GetFilePosition() {
  CSimpleLockGuard guard(m_FileLock);
  if (!IsOpen()) {
    Log(("GetFilePosition: File " + m_FileName + " is not open").c_str(), eLogError);
    return kNoPosition;
  }
  return m_ReadPosition;
}

uint64_t CFilePort::GetWriteFilePosition(bool includeCache) {
  CSimpleLockGuard guard(m_FileLock);
  if (!IsOpen()) {
    Log(("GetFilePosition: File " + m_FileName + " is not open").c_str(), eLogError);
    return kNoPosition;
  }
  // With 500 bytes written from the start and 40 cached, this is 540 with the cache and 500
  // without: the place of the next byte sent, or of the next byte to reach the file.
  return m_WritePosition + (includeCache ? static_cast<uint64_t>(m_WriteCache.GetLength()) : 0);
}

// The registered path is left alone, so closing still removes the entry of the file that was
// actually opened.
void CFilePort::SetFileName(const char* path) {
  CSimpleLockGuard guard(m_FileLock);
  m_FileName = CStdStr(path);
}

CStdStr CFilePort::GetFileName() {
  CSimpleLockGuard guard(m_FileLock);
  return m_FileName;
}

void CFilePort::SetMode(int32_t mode) {
  CSimpleLockGuard guard(m_FileLock);
  m_Mode = mode;
}

int32_t CFilePort::GetMode() {
  CSimpleLockGuard guard(m_FileLock);
  return m_Mode;
}

// A later success or a new Open does not reset the code; it is 0 until a write first fails.
uint32_t CFilePort::GetLastWriteError() {
  CSimpleLockGuard guard(m_FileLock);
  return m_LastWriteError;
}

// The context is stored only after it has been set up, so a failure leaves the port without a key
// and the call can be repeated. The key and vector are copied because DecipherPiece needs them
// again for every piece.
int32_t CFilePort::SetCipherKey(const uint8_t (&key)[32], const uint8_t (&iv)[16]) {
  CSimpleLockGuard guard(m_FileLock);
  if (m_CipherContext != nullptr) return 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return kFatalError;
  if (EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
    EVP_CIPHER_CTX_free(context);
    return kFatalError;
  }
  std::copy(std::begin(key), std::end(key), m_Key);
  std::copy(std::begin(iv), std::end(iv), m_Iv);
  m_CipherContext = context;
  return 1;
}

bool CFilePort::HasCipherContext() {
  CSimpleLockGuard guard(m_FileLock);
  return m_CipherContext != nullptr;
}

bool CFilePort::DecipherPiece(const uint8_t* data, int32_t length, CDataArray& plaintext) {
  CSimpleLockGuard guard(m_FileLock);
  if (m_CipherContext == nullptr || length < 0 || (data == nullptr && length > 0)) return false;
  // Every piece starts the chain again from the key and the vector.
  if (EVP_DecryptInit_ex(m_CipherContext, nullptr, nullptr, m_Key, m_Iv) != 1) return false;
  // Plaintext is appended behind this length, and OpenSSL may ask for up to one block more than
  // the input. A 32-byte piece holding 20 bytes of plaintext gets 48 bytes of room; the update
  // yields 16, the final step checks the padding and yields 4, and the length ends at start + 20.
  const int32_t start = plaintext.GetLength();
  const int32_t room =
      std::min<int64_t>(int64_t{length} + EVP_MAX_BLOCK_LENGTH, std::numeric_limits<int32_t>::max() - int64_t{start});
  if (room < length) return false;
  plaintext.SetLength(start + room);
  int32_t updated = 0;
  int32_t finished = 0;
  const bool ok = EVP_DecryptUpdate(m_CipherContext, plaintext.GetData(start), &updated, data, length) == 1 &&
                  EVP_DecryptFinal_ex(m_CipherContext, plaintext.GetData(start + updated), &finished) == 1;
  // Gives back the spare room. When the final step fails, its output is not counted. An empty
  // piece fails there too, since padded data has at least one block.
  plaintext.SetLength(start + updated + (ok ? finished : 0));
  return ok;
}

int32_t CFilePort::CheckPassword(const char* path, const char* password) {
  switch (CheckRecordingPassword(path, password)) {
    case ERecordingPasswordCheck::Opens:
      return 1;
    case ERecordingPasswordCheck::DoesNotOpen:
      return 0;
    case ERecordingPasswordCheck::Unreadable:
      break;
  }
  return kFatalError;
}

// The key is derived without holding the file lock, so other callers of the port are not kept
// waiting. If another thread installs a key in the meantime, SetCipherKey sees it under the lock
// and returns 0.
int32_t CFilePort::SetPassword(const char* password) {
  if (HasCipherContext()) return 0;
  SRecordingKey key;
  if (!DeriveRecordingKey(password, key)) {
    Log("SetPassword: No key could be derived from the password", eLogError);
    return kFatalError;
  }
  return SetCipherKey(key.Key, key.Iv);
}

// The lock is held throughout because the context and the decryption buffer are shared by all
// calls on this port. The package is only read until deciphering has succeeded as a whole.
int32_t CFilePort::DecryptPackage(CDataArray& package) {
  CSimpleLockGuard guard(m_FileLock);
  if (m_CipherContext == nullptr || package.IsEmpty()) return 1;
  if (!DecipherPackage(package)) {
    Log(("DecryptPackage: A package of " + Number(static_cast<uint64_t>(package.GetLength())) +
         " bytes is damaged or does not decipher")
            .c_str(),
        eLogError);
    // The buffer may hold elements that were deciphered before the damaged one; they are dropped,
    // so no partial package gets out.
    m_DecryptionBuffer.Empty(false);
    package.Empty(false);
    return 0;
  }
  // A fresh copy: the received array may share its block with other handles.
  package.Empty(false);
  package.AppendBytes(m_DecryptionBuffer.GetData(), m_DecryptionBuffer.GetLength());
  return 1;
}

// Copies the 16-byte header, then walks the elements and corrects the lengths. Take a 68-byte
// package with an enciphered element of 32 bytes and a plain one of 8: 16 + 38 + 14. If the first
// deciphers to 20 bytes, its length becomes 20, the result is 16 + 26 + 14 = 56 bytes and the
// total length becomes 40.
bool CFilePort::DecipherPackage(const CDataArray& package) {
  const int32_t size = package.GetLength();
  const uint8_t* bytes = package.GetData();
  if (size < kPackageHeaderSize || package.GetLittleEndianWord(0) != kStartOfFrameTag ||
      package.GetLittleEndianDword(2) != kStartOfFrameLength ||
      package.GetLittleEndianDword(kPackageBlockHeaderSize) != kStartOfFrameMagic) {
    return false;
  }
  CDataArray& result = m_DecryptionBuffer;
  result.Empty(false);
  // Plaintext is never longer than its ciphertext; the extra block is the room that
  // deciphering asks for behind the last piece.
  const int32_t room =
      size <= std::numeric_limits<int32_t>::max() - EVP_MAX_BLOCK_LENGTH ? size + EVP_MAX_BLOCK_LENGTH : size;
  // Taking the larger of the two keeps room gained from an earlier, bigger package, so the buffer
  // is reused from frame to frame.
  result.SetLength(0, std::max(result.GetCapacity(), room));
  result.AppendBytes(bytes, kPackageHeaderSize);

  const uint16_t count = package.GetLittleEndianWord(kElementCountOffset);
  int32_t position = kPackageHeaderSize;
  for (uint16_t element = 0; element < count; ++element) {
    // The position never exceeds the size, so this difference cannot go negative; adding to the
    // position instead could overflow near the int32_t limit.
    if (size - position < kPackageBlockHeaderSize) return false;
    const uint16_t tag = package.GetLittleEndianWord(position);
    const uint32_t length = package.GetLittleEndianDword(position + 2);
    const int32_t data = position + kPackageBlockHeaderSize;
    // Compared unsigned before any cast, so a huge length cannot turn negative. In a 68-byte
    // package with data starting at 60, a length above 8 is rejected.
    if (length > static_cast<uint32_t>(size - data)) return false;
    const int32_t header = result.GetLength();
    result.AppendBytes(bytes + position, kPackageBlockHeaderSize);
    if (IsEncipheredElement(tag)) {
      if (!DecipherPiece(bytes + data, static_cast<int32_t>(length), result)) return false;
      // The header is remembered as an offset and its address fetched only now, because appending
      // may have moved the buffer. The new length is what was added behind the 6-byte header.
      WriteLittleEndian32(result.GetData(header + 2),
                          static_cast<uint32_t>(result.GetLength() - header - kPackageBlockHeaderSize));
    } else {
      result.AppendBytes(bytes + data, static_cast<int32_t>(length));
    }
    position = data + static_cast<int32_t>(length);
  }
  // Bytes behind the counted elements mean that the count and the total length disagree.
  if (position != size) return false;
  // The stored total is not checked on input, only replaced. It covers the elements with their
  // block headers but not the first 16 bytes.
  WriteLittleEndian32(result.GetData(kTotalLengthOffset),
                      static_cast<uint32_t>(result.GetLength() - kPackageHeaderSize));
  return true;
}
