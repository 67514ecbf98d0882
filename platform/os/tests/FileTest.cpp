/*
 * Checks the file class on real files: how each disposition opens or refuses, which opens may
 * exist side by side, reading and writing by offset and by file pointer, path handling, full
 * disks, and moves between file systems. Results are compared with the last error and with
 * contents read back separately. The full disk and the second file system both come from a small
 * private tmpfs held by CFullDisk. Where it cannot be mounted, the tests that need it are skipped
 * wholly or in part.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"
#include "platform/os/tests/KeptAttributes.h"
#include "platform/os/tests/support/PrivateTmpfs.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using os::CFile;
using os::ECreationDisposition;

constexpr uint32_t kReadWrite = os::kGenericRead | os::kGenericWrite;
// Puts no limit on other opens, so a refusal in a row that uses it for the second open must come
// from the first one.
constexpr uint32_t kShareAll = os::kFileShareRead | os::kFileShareWrite | os::kFileShareDelete;

TEST(FileTest, DispositionsAndTheirErrors) {
  CTempFolder temp;
  CTempFolder::WriteText(temp / "old.txt", "old");
  ASSERT_EQ(0, mkdir((temp / "folder").c_str(), 0755));
  struct SCase {
    const char* name;
    uint32_t access;
    ECreationDisposition disposition;
    bool opens;
    // Success has an error value too. OpenAlways and CreateAlways report whether the file was
    // there before: kErrorAlreadyExists if so, kErrorSuccess if it was new.
    uint32_t error;  // last error after the call
    const char* contentAfter;
  };
  const SCase cases[] = {
      {"old.txt", kReadWrite, ECreationDisposition::CreateNew, false, os::kErrorFileExists, "old"},
      {"new1.txt", kReadWrite, ECreationDisposition::CreateNew, true, 0xFFFF, ""},
      {"missing.txt", os::kGenericRead, ECreationDisposition::OpenExisting, false, os::kErrorFileNotFound, nullptr},
      {"nofolder/x.txt", os::kGenericRead, ECreationDisposition::OpenAlways, false, os::kErrorPathNotFound, nullptr},
      {"old.txt/x.txt", os::kGenericRead, ECreationDisposition::OpenExisting, false, os::kErrorPathNotFound, nullptr},
      {"old.txt", kReadWrite, ECreationDisposition::OpenAlways, true, os::kErrorAlreadyExists, "old"},
      {"new2.txt", kReadWrite, ECreationDisposition::OpenAlways, true, os::kErrorSuccess, ""},
      {"old.txt", kReadWrite, ECreationDisposition::CreateAlways, true, os::kErrorAlreadyExists, ""},
      {"new3.txt", os::kGenericWrite, ECreationDisposition::CreateAlways, true, os::kErrorSuccess, ""},
      {"new4.txt", kReadWrite, ECreationDisposition::TruncateExisting, false, os::kErrorFileNotFound, nullptr},
      {"folder", os::kGenericRead, ECreationDisposition::OpenExisting, false, os::kErrorAccessDenied, nullptr},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.name);
    CFile file;
    // A value that no refusal in the table expects. If it is still there after a successful
    // CreateNew, that call left the last error alone, which a start value of 0 could not show.
    os::SetLastError(0xFFFF);
    EXPECT_EQ(test.opens, file.Open(temp / test.name, test.access, 0, test.disposition));
    EXPECT_EQ(test.error, os::GetLastError());
    EXPECT_EQ(test.opens, file.IsOpen());
    // These opens share nothing, so the file must be closed before the next row can open the same
    // name.
    file.Close();
    if (test.contentAfter != nullptr) {
      EXPECT_EQ(test.contentAfter, CTempFolder::ReadText(temp / test.name));
    }
    // CreateAlways empties this file, and the rows expect it to hold "old" when they start.
    if (std::strcmp(test.name, "old.txt") == 0) CTempFolder::WriteText(temp / "old.txt", "old");
  }
  CFile file;
  os::SetLastError(0);
  // Emptying a file needs write access. With read access alone the combination is refused as a bad
  // parameter and the file is not touched.
  EXPECT_FALSE(file.Open(temp / "old.txt", os::kGenericRead, 0, ECreationDisposition::TruncateExisting));
  EXPECT_EQ(os::kErrorInvalidParameter, os::GetLastError());
}

TEST(FileTest, SharingAmongOpensOfTheProcess) {
  CTempFolder temp;
  const std::string path = temp / "shared.cam";
  CTempFolder::WriteText(path, "data");
  struct SCase {
    uint32_t firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  };
  // Sharing is checked in both directions: the second access must be allowed by the first open,
  // and the first access by the share of the second. In the second row the reader asks for nothing
  // forbidden, but it does not share writing with the writer already there.
  const SCase cases[] = {
      // the recorder writes sharing read; a reader that shares read and write gets in
      {os::kGenericWrite, os::kFileShareRead, os::kGenericRead, os::kFileShareRead | os::kFileShareWrite, true},
      // a reader that does not share write is refused while a writer holds the file
      {os::kGenericWrite, os::kFileShareRead, os::kGenericRead, os::kFileShareRead, false},
      // a second writer is refused when the first shares only read
      {os::kGenericWrite, os::kFileShareRead, os::kGenericWrite, kShareAll, false},
      {os::kGenericRead, 0, os::kGenericRead, kShareAll, false},
      {os::kGenericRead, os::kFileShareRead, os::kGenericRead, os::kFileShareRead, true},
      {os::kGenericRead, kShareAll, os::kGenericWrite, kShareAll, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const SCase& test = cases[i];
    // Both are closed at the end of each round, so no open carries over into the next row.
    CFile first, second;
    ASSERT_TRUE(first.Open(path, test.firstAccess, test.firstShare, ECreationDisposition::OpenExisting));
    os::SetLastError(0);
    EXPECT_EQ(test.secondOpens, second.Open(path, test.secondAccess, test.secondShare, ECreationDisposition::OpenExisting));
    if (!test.secondOpens) {
      EXPECT_EQ(os::kErrorSharingViolation, os::GetLastError());
    }
  }
  // A refused CreateAlways does not empty the file, and closing frees the file again.
  {
    CFile holder, intruder;
    ASSERT_TRUE(holder.Open(path, os::kGenericRead, os::kFileShareRead, ECreationDisposition::OpenExisting));
    // The sharing check has to come before the file is emptied. Otherwise a refused call would
    // still destroy the contents.
    EXPECT_FALSE(intruder.Open(path, os::kGenericWrite, kShareAll, ECreationDisposition::CreateAlways));
    EXPECT_EQ("data", CTempFolder::ReadText(path));
    CFile moved = std::move(holder);  // the move keeps the open registered
    EXPECT_FALSE(intruder.Open(path, os::kGenericWrite, kShareAll, ECreationDisposition::OpenExisting));
  }
  CFile writer;
  // Sharing nothing succeeds only if no other open is left, so this shows that the opens above
  // were all given back when they closed.
  EXPECT_TRUE(writer.Open(path, os::kGenericWrite, 0, ECreationDisposition::OpenExisting));
}

TEST(FileTest, PositionalAndPointerInputOutput) {
  CTempFolder temp;
  CFile file;
  ASSERT_TRUE(file.Open(temp / "data.bin", kReadWrite, os::kFileShareRead, ECreationDisposition::CreateNew));
  uint32_t count = 0;
  // Writes past the end of an empty file. The first four bytes are a gap until the next write
  // fills them, which makes "abcdWXYZ".
  ASSERT_TRUE(file.WriteAt(4, "WXYZ", 4, &count));
  EXPECT_EQ(4u, count);
  ASSERT_TRUE(file.WriteAt(0, "abcd", 4, &count));
  uint64_t size = 0;
  ASSERT_TRUE(file.GetSize(&size));
  EXPECT_EQ(8u, size);

  char buffer[16] = {};
  ASSERT_TRUE(file.ReadAt(2, buffer, 4, &count));
  EXPECT_EQ(4u, count);
  EXPECT_EQ("cdWX", std::string(buffer, 4));
  ASSERT_TRUE(file.ReadAt(6, buffer, 10, &count));  // reaches the end: the bytes before it
  EXPECT_EQ(2u, count);
  os::SetLastError(0);
  // Reading by offset at the end is an error, while reading by pointer at the end, further down,
  // succeeds with a count of 0.
  EXPECT_FALSE(file.ReadAt(8, buffer, 1, &count));  // at the end
  EXPECT_EQ(os::kErrorHandleEof, os::GetLastError());
  EXPECT_FALSE(file.ReadAt(100, buffer, 1, &count));
  EXPECT_EQ(0u, count);

  // The pointer calls are not moved by the positional ones.
  ASSERT_TRUE(file.Read(buffer, 3, &count));
  EXPECT_EQ("abc", std::string(buffer, count));
  uint64_t position = 0;
  ASSERT_TRUE(file.Seek(0, os::ESeekOrigin::End, &position));
  EXPECT_EQ(8u, position);
  // Appends at offset 8 and leaves the pointer at 9, the new end, which is why the next read finds
  // nothing.
  ASSERT_TRUE(file.Write("!", 1, &count));
  ASSERT_TRUE(file.Read(buffer, 4, &count));
  EXPECT_EQ(0u, count);  // at the end: success with nothing
  os::SetLastError(0);
  EXPECT_FALSE(file.Seek(-1, os::ESeekOrigin::Begin));
  EXPECT_EQ(os::kErrorNegativeSeek, os::GetLastError());

  // Cuts the nine bytes "abcdWXYZ!" down to the first five.
  ASSERT_TRUE(file.Truncate(5));
  ASSERT_TRUE(file.Flush());
  file.Close();
  EXPECT_EQ("abcdW", CTempFolder::ReadText(temp / "data.bin"));
  os::SetLastError(0);
  EXPECT_FALSE(file.ReadAt(0, buffer, 1, &count));
  EXPECT_EQ(os::kErrorInvalidHandle, os::GetLastError());
}

TEST(FileTest, Utf8PathsAndBackslashes) {
  CTempFolder temp;
  ASSERT_EQ(0, mkdir((temp / "Aufnahmen Ü").c_str(), 0755));
  CFile file;
  const std::string windowsStyle = temp.Path() + "\\Aufnahmen Ü\\Kamera 1 – Tür.cam";
  ASSERT_TRUE(file.Open(windowsStyle, os::kGenericWrite, 0, ECreationDisposition::CreateNew));
  file.Close();
  // Asks the system directly for the path with slashes. This proves that the backslashes became
  // folder separators and did not end up inside a file name.
  EXPECT_EQ(0, access((temp / "Aufnahmen Ü/Kamera 1 – Tür.cam").c_str(), F_OK));
}

// A full disk: a small private tmpfs where mounting is allowed, else /dev/full (writes only).
class CFullDisk {
 public:
  // Has to be asked before a path on the disk is used, since mounting may not be allowed.
  bool Mounted() const { return m_Disk.IsMounted(); }
  std::string operator/(const std::string& name) const { return m_Disk / name; }

 private:
  // The size is in KiB, as the total of 64 * 1024 bytes checked in the next test shows.
  CPrivateTmpfs m_Disk{64};
};

TEST(FileTest, FullDiskIsError112) {
  CFullDisk disk;
  CFile file;
  const std::string path = disk.Mounted() ? disk / "big.cam" : "/dev/full";
  ASSERT_TRUE(file.Open(path, os::kGenericWrite, os::kFileShareRead,
                        disk.Mounted() ? ECreationDisposition::CreateNew : ECreationDisposition::OpenExisting));
  // At 256 KiB this is four times what the disk holds, so the write must run out of space part
  // way.
  const std::vector<char> block(256 * 1024, 'x');
  uint32_t written = 0;
  os::SetLastError(0);
  EXPECT_FALSE(file.WriteAt(0, block.data(), static_cast<uint32_t>(block.size()), &written));
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  EXPECT_LT(written, block.size());
  os::SetLastError(0);
  // The pointer is still at 0, because WriteAt does not move it. The second call therefore begins
  // at the start of the file and runs out of space again.
  EXPECT_FALSE(file.Write(block.data(), static_cast<uint32_t>(block.size()), &written));
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  file.Close();
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs: the copy onto a full disk is not tested";

  CTempFolder source;
  CTempFolder::WriteText(source / "big.cam", std::string(128 * 1024, 'y'));
  // Frees the disk, so that the copy fails for its own size: 128 KiB do not fit into 64.
  ASSERT_TRUE(os::DeleteFile(disk / "big.cam"));
  os::SetLastError(0);
  EXPECT_FALSE(os::CopyFile(source / "big.cam", disk / "copy.cam", os::EExistingTarget::Fail));
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
  // The part that did fit must not remain under the target's name.
  EXPECT_EQ(os::kInvalidFileAttributes, os::GetFileAttributes(disk / "copy.cam"));
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  ASSERT_TRUE(os::GetDiskFreeSpace(disk / "", &freeToCaller, &total, &totalFree));
  EXPECT_EQ(64u * 1024u, total);
  EXPECT_EQ(total, totalFree);  // the failed copy left nothing behind
}

// A move onto another file system copies and deletes: contents, mode and last write time
// arrive, the source goes, and the existing-target rules hold as for a rename. Folders do not
// move across (17).
TEST(FileTest, MoveAcrossFileSystems) {
  CFullDisk other;  // its own file system
  if (!other.Mounted()) GTEST_SKIP() << "no tmpfs: moves across file systems are not tested";
  CTempFolder here;
  CTempFolder::WriteText(here / "Camera 1.cam", "pictures");
  ASSERT_NO_FATAL_FAILURE(StampFile(here / "Camera 1.cam", 0640, {1200000000, 0}));
  os::SFileAttributeData before;
  // The times are read now because the move removes the source they belong to.
  ASSERT_TRUE(os::GetFileAttributesEx(here / "Camera 1.cam", &before));

  ASSERT_TRUE(os::MoveFile(here / "Camera 1.cam", other / "Camera 1.cam", os::EExistingTarget::Fail));
  EXPECT_EQ(os::kInvalidFileAttributes, os::GetFileAttributes(here / "Camera 1.cam"));
  EXPECT_EQ("pictures", CTempFolder::ReadText(other / "Camera 1.cam"));
  ASSERT_NO_FATAL_FAILURE(ExpectKept(before.LastWriteTime, 0640, other / "Camera 1.cam"));

  // The new text differs from "pictures" on the other disk, so the checks below can tell a refused
  // move from one that replaced the file.
  CTempFolder::WriteText(here / "Camera 1.cam", "newer");
  os::SetLastError(0);
  EXPECT_FALSE(os::MoveFile(here / "Camera 1.cam", other / "Camera 1.cam", os::EExistingTarget::Fail));
  EXPECT_EQ(os::kErrorAlreadyExists, os::GetLastError());
  EXPECT_EQ("newer", CTempFolder::ReadText(here / "Camera 1.cam"));
  ASSERT_TRUE(os::MoveFile(here / "Camera 1.cam", other / "Camera 1.cam", os::EExistingTarget::Replace));
  EXPECT_EQ("newer", CTempFolder::ReadText(other / "Camera 1.cam"));
  EXPECT_EQ(os::kInvalidFileAttributes, os::GetFileAttributes(here / "Camera 1.cam"));

  ASSERT_TRUE(os::CreateDirectory(here / "folder"));
  os::SetLastError(0);
  EXPECT_FALSE(os::MoveFile(here / "folder", other / "folder", os::EExistingTarget::Fail));
  EXPECT_EQ(os::kErrorNotSameDevice, os::GetLastError());
  // The refused move leaves the source folder in place.
  EXPECT_EQ(os::kFileAttributeDirectory, os::GetFileAttributes(here / "folder"));
}

}  // namespace
