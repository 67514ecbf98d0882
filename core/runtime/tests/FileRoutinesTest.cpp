/*
 * Checks file functions that take UTF-8 paths, with either slash as separator, and report failures
 * through the last error in Win32 numbers. Real files in a temporary folder serve for the failure,
 * path and listing tests, while splitting and joining work on text alone. Since each failure is
 * known by its number, the tests read the last error directly after the call that sets it.
 */
#include "core/runtime/FileRoutines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/DateTime.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/os/Error.h"

namespace {

TEST(FileRoutines, FailuresLeaveTheWin32NumbersTheCoreTests) {
  CTempFolder temp;
  CTempFolder::WriteText(temp / "file.txt", "hello");
  std::filesystem::create_directory(temp / "dir");

  const auto failsWith = [](bool succeeded, uint32_t expected, const char* what) {
    // Read before the checks, which could otherwise replace it. The temporary file objects in the
    // calls below live until this function returns, so their destruction cannot disturb the number
    // either.
    const uint32_t error = os::GetLastError();
    EXPECT_FALSE(succeeded) << what;
    EXPECT_EQ(error, expected) << what;
  };
  failsWith(CreateDirectoryUtf8((temp / "dir").c_str()), 183, "directory exists");
  failsWith(CreateDirectoryUtf8((temp / "missing/dir").c_str()), 3, "parent missing");
  failsWith(DeleteFileUtf8((temp / "missing.txt").c_str()), 2, "delete missing file");
  failsWith(DeleteFileUtf8((temp / "dir").c_str()), 5, "delete a directory");
  failsWith(CreateFileUtf8((temp / "file.txt").c_str(), os::kGenericWrite, 0, os::ECreationDisposition::CreateNew).IsOpen(),
            80, "create a new file over an existing one");
  // A missing last part gives 2, a missing folder before it gives 3; callers can tell the two
  // apart by this.
  failsWith(CreateFileUtf8((temp / "none.txt").c_str(), os::kGenericRead, 0, os::ECreationDisposition::OpenExisting).IsOpen(),
            2, "open a missing file");
  failsWith(CreateFileUtf8((temp / "none/a.txt").c_str(), os::kGenericRead, 0, os::ECreationDisposition::OpenExisting).IsOpen(),
            3, "open in a missing folder");
  failsWith(GetFileAttributesUtf8((temp / "none.txt").c_str()) != os::kInvalidFileAttributes, 2, "attributes of a missing file");
  failsWith(GetFileAttributesExUtf8((temp / "none/a.txt").c_str(), nullptr), 3, "attributes in a missing folder");
  failsWith(CreateDirectoryUtf8(nullptr), 87, "null path");
  failsWith(DeleteFileUtf8(nullptr), 87, "null path");
  failsWith(CreateFileUtf8(nullptr, os::kGenericRead, 0, os::ECreationDisposition::OpenExisting).IsOpen(), 87, "null path");
  failsWith(GetFileAttributesUtf8(nullptr) != os::kInvalidFileAttributes, 87, "null path");
  failsWith(FindFirstFileUtf8(nullptr, nullptr) != nullptr, 87, "null pattern");
}

TEST(FileRoutines, PathsWithBackslashesFromStoredFilesWork) {
  CTempFolder temp;
  // The bytes C3 A9 are one accented letter in UTF-8. The folder is made through a backslash path
  // and then looked up with a slash, which proves that both name the same place.
  const std::string folder = temp.Path() + "\\Caf\xC3\xA9 sub";
  ASSERT_TRUE(CreateDirectoryUtf8(folder.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(temp / "Caf\xC3\xA9 sub"));
  os::CFile file = CreateFileUtf8((folder + "\\a.txt").c_str(), os::kGenericWrite, os::kFileShareRead,
                                  os::ECreationDisposition::CreateAlways);
  ASSERT_TRUE(file.IsOpen());
  uint32_t written = 0;
  ASSERT_TRUE(file.Write("12345", 5, &written));
  file.Close();

  os::SFileAttributeData data;
  ASSERT_TRUE(GetFileAttributesExUtf8((folder + "\\a.txt").c_str(), &data));
  EXPECT_EQ(data.Size, 5u);
  EXPECT_EQ(data.Attributes & os::kFileAttributeDirectory, 0u);
  EXPECT_NE(GetFileAttributesUtf8(folder.c_str()) & os::kFileAttributeDirectory, 0u);
  ASSERT_TRUE(DeleteFileUtf8((folder + "\\a.txt").c_str()));
  EXPECT_FALSE(CTempFolder::Exists(temp / "Caf\xC3\xA9 sub/a.txt"));
}

TEST(FileRoutines, ListingsComeSortedByNameWithoutCase) {
  CTempFolder temp;
  for (const char* name : {"b.TXT", "A.txt", "c.log", "a2.txt", "\xC3\xA9.txt"}) CTempFolder::WriteText(temp / name, "abc");
  std::filesystem::create_directory(temp / "D.txt");

  // The bound lies 600 * 10,000,000 = 6,000,000,000 units before now. That is too large for 32
  // bits, so the factor is a 64-bit constant.
  const CDateTime before = CDateTime::Now() - CTimeInterval(600 * INT64_C(10000000));
  SFindDataUtf8 data;
  FindHandleUtf8 handle = FindFirstFileUtf8((temp.Path() + "\\*.TXT").c_str(), &data);
  ASSERT_NE(handle, nullptr);
  // The first call already fills in an entry, so it is stored before the loop asks for the next
  // one. It is "A.txt" with the three bytes of "abc".
  std::vector<std::string> names{data.FileName};
  EXPECT_EQ(data.FileSizeLow, 3u);
  EXPECT_EQ(data.FileSizeHigh, 0u);
  EXPECT_EQ(data.FileAttributes & os::kFileAttributeDirectory, 0u);
  EXPECT_GT(data.LastWriteTime, before.GetValue());
  while (FindNextFileUtf8(handle.get(), &data)) {
    names.emplace_back(data.FileName);
    if (names.back() == "D.txt") {
      EXPECT_NE(data.FileAttributes & os::kFileAttributeDirectory, 0u);
    }
  }
  // This number marks the normal end of a listing, as opposed to a failure on the way.
  EXPECT_EQ(os::GetLastError(), 18u);
  // The pattern "*.TXT" also ignores case, and it takes folders as well as files. "A.txt" precedes
  // "a2.txt" because the dot sorts before the digit 2, and the accented name follows the ASCII
  // ones.
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a2.txt", "b.TXT", "D.txt", "\xC3\xA9.txt"}));

  // Clears the 18 left by the finished listing, so the 2 below must come from the new search.
  os::SetLastError(0);
  EXPECT_EQ(FindFirstFileUtf8((temp / "*.none").c_str(), &data), nullptr);
  EXPECT_EQ(os::GetLastError(), 2u);
  EXPECT_EQ(FindFirstFileUtf8((temp / "missing/*.*").c_str(), &data), nullptr);
  EXPECT_EQ(os::GetLastError(), 3u);
  EXPECT_FALSE(FindNextFileUtf8(nullptr, &data));
}

TEST(FileRoutines, SplitAndJoinPaths) {
  const struct {
    const char* path;
    const char* folder;
    const char* baseName;
    const char* extension;
  } cases[] = {
      {"D:\\logs\\core.log", "D:\\logs\\", "core", ".log"},
      {"/var/log/Log.txt", "/var/log/", "Log", ".txt"},
      {"Log.txt", "", "Log", ".txt"},
      {"a.b/c", "a.b/", "c", ""},
      {"dir\\sub/archive.tar.gz", "dir\\sub/", "archive.tar", ".gz"},
      {".errorled", "", "", ".errorled"},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // The drive starts as "x" to show that it is overwritten with an empty text; a drive letter
    // stays part of the folder.
    CStdStr drive = "x", folder, baseName, extension;
    SplitPathUtf8(c.path, &drive, &folder, &baseName, &extension);
    EXPECT_EQ(drive, "") << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(baseName, c.baseName) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
    // Joining the parts must give back the exact path, so the folder keeps its final separator and
    // the extension its dot. The extension starts at the last dot after the last separator:
    // "archive.tar.gz" splits into "archive.tar" and ".gz", while "a.b/c" has none.
    EXPECT_EQ(MakePathUtf8(drive.c_str(), folder.c_str(), baseName.c_str(), extension.c_str()), c.path);
  }
  CStdStr only;
  // Null outputs are skipped, so a caller can ask for one part alone.
  SplitPathUtf8("a/b.c", nullptr, nullptr, &only, nullptr);
  EXPECT_EQ(only, "b");
  // A null path still writes its outputs: the "b" from the call before is replaced by an empty
  // text.
  SplitPathUtf8(nullptr, nullptr, &only, nullptr, nullptr);
  EXPECT_EQ(only, "");

  // A missing separator or dot is added, but one that is there is not doubled, and null parts add
  // nothing.
  EXPECT_EQ(MakePathUtf8(nullptr, "/var/log", "Log3", "txt"), "/var/log/Log3.txt");
  EXPECT_EQ(MakePathUtf8("", "D:\\logs\\", "core1", ".log"), "D:\\logs\\core1.log");
  EXPECT_EQ(MakePathUtf8(nullptr, nullptr, "Log", nullptr), "Log");
}

}  // namespace
