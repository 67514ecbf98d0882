/*
 * Checks the file system calls against real files in a temporary folder: creating, deleting,
 * moving and copying, attributes and times, the current directory, wildcard matching and folder
 * listing. Refusals are largely tested through tables of calls with the last error each must set,
 * and that error is cleared before a call so that an old value cannot pass for a new one. Contents
 * are read back afterwards to show that a refused call changed nothing. Some tests prepare their
 * state with plain system calls such as chmod, symlink and fork, so that it does not depend on the
 * code under test.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "platform/os/FileFind.h"
#include "platform/os/FileSystem.h"
#include "platform/os/tests/KeptAttributes.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

using os::EExistingTarget;

TEST(FileSystemTest, DirectoriesAndTheirErrors) {
  CTempFolder temp;
  EXPECT_TRUE(os::CreateDirectory(temp / "index"));
  struct SCase {
    // The calls in the table share this signature, so one loop can run them all.
    bool (*operation)(const std::string&);
    std::string path;
    uint32_t error;
  };
  CTempFolder::WriteText(temp / "file.txt", "x");
  CTempFolder::WriteText(temp / "index/entry.qlx", "x");
  // Every row must fail, so the folder tree stays the same and the rows do not depend on their
  // order. A missing last name gives "file not found", while a missing folder before it gives
  // "path not found".
  const SCase cases[] = {
      {os::CreateDirectory, temp / "index", os::kErrorAlreadyExists},
      {os::CreateDirectory, temp / "missing/child", os::kErrorPathNotFound},  // one level only
      {os::RemoveDirectory, temp / "index", os::kErrorDirNotEmpty},
      {os::RemoveDirectory, temp / "file.txt", os::kErrorDirectory},
      {os::RemoveDirectory, temp / "nothing", os::kErrorFileNotFound},
      {os::DeleteFile, temp / "index", os::kErrorAccessDenied},
      {os::DeleteFile, temp / "nothing.txt", os::kErrorFileNotFound},
      {os::DeleteFile, temp / "nofolder/nothing.txt", os::kErrorPathNotFound},
      {os::SetCurrentDirectory, temp / "file.txt", os::kErrorDirectory},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.path);
    os::SetLastError(0);
    EXPECT_FALSE(test.operation(test.path));
    EXPECT_EQ(test.error, os::GetLastError());
  }
  // The entry has to go first, since the table has just shown that a folder with contents is not
  // removed.
  EXPECT_TRUE(os::DeleteFile(temp / "index/entry.qlx"));
  EXPECT_TRUE(os::RemoveDirectory(temp / "index"));
  EXPECT_EQ(os::kInvalidFileAttributes, os::GetFileAttributes(temp / "index"));
}

TEST(FileSystemTest, DeleteRespectsOpensThatDoNotShareDeletion) {
  CTempFolder temp;
  const std::string path = temp / "Log.txt";
  CTempFolder::WriteText(path, "x");
  {
    os::CFile log;
    // Shares reading but not deletion. While this open lasts it blocks a move as well as a delete,
    // because a move takes the old name away.
    ASSERT_TRUE(log.Open(path, os::kGenericWrite, os::kFileShareRead, os::ECreationDisposition::OpenAlways));
    os::SetLastError(0);
    EXPECT_FALSE(os::DeleteFile(path));
    EXPECT_EQ(os::kErrorSharingViolation, os::GetLastError());
    EXPECT_FALSE(os::MoveFile(path, temp / "Log1.txt", EExistingTarget::Fail));
    EXPECT_EQ(os::kErrorSharingViolation, os::GetLastError());
  }
  {
    os::CFile reader;
    ASSERT_TRUE(reader.Open(path, os::kGenericRead, os::kFileShareRead | os::kFileShareDelete,
                            os::ECreationDisposition::OpenExisting));
    // The reader is still open here. Sharing deletion is enough for the file to go.
    EXPECT_TRUE(os::DeleteFile(path));
  }
}

TEST(FileSystemTest, MoveAndCopy) {
  CTempFolder temp;
  CTempFolder::WriteText(temp / "Log.txt", "current");
  CTempFolder::WriteText(temp / "Log1.txt", "older");

  os::SetLastError(0);
  EXPECT_FALSE(os::MoveFile(temp / "Log.txt", temp / "Log1.txt", EExistingTarget::Fail));
  // A move onto an existing name reports a different error than a copy does further down, where it
  // is kErrorFileExists. Callers that tell the two apart depend on this.
  EXPECT_EQ(os::kErrorAlreadyExists, os::GetLastError());
  EXPECT_TRUE(os::MoveFile(temp / "Log1.txt", temp / "Log2.txt", EExistingTarget::Fail));
  EXPECT_TRUE(os::MoveFile(temp / "Log.txt", temp / "Log2.txt", EExistingTarget::Replace));
  // Log2.txt held "older" from the first move, so "current" proves that the second one replaced
  // it.
  EXPECT_EQ("current", CTempFolder::ReadText(temp / "Log2.txt"));
  EXPECT_EQ(os::kInvalidFileAttributes, os::GetFileAttributes(temp / "Log.txt"));
  EXPECT_FALSE(os::MoveFile(temp / "Log.txt", temp / "Log3.txt", EExistingTarget::Fail));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  ASSERT_TRUE(os::CreateDirectory(temp / "dir"));
  EXPECT_TRUE(os::MoveFile(temp / "dir", temp / "renamed", EExistingTarget::Fail));
  EXPECT_EQ(os::kFileAttributeDirectory, os::GetFileAttributes(temp / "renamed"));

  // Copy: contents, mode and last write time; an existing target only when asked.
  ASSERT_NO_FATAL_FAILURE(StampFile(temp / "Log2.txt", 0640, {1200000000, 500}));
  EXPECT_TRUE(os::CopyFile(temp / "Log2.txt", temp / "copy.txt", EExistingTarget::Fail));
  EXPECT_EQ("current", CTempFolder::ReadText(temp / "copy.txt"));
  os::SFileAttributeData original;
  ASSERT_TRUE(os::GetFileAttributesEx(temp / "Log2.txt", &original));
  // The copy is compared with the time read back from the source, not with the number passed in
  // above, so both values have gone through the same conversion.
  ASSERT_NO_FATAL_FAILURE(ExpectKept(original.LastWriteTime, 0640, temp / "copy.txt"));
  CTempFolder::WriteText(temp / "other.txt", "other");
  os::SetLastError(0);
  EXPECT_FALSE(os::CopyFile(temp / "other.txt", temp / "copy.txt", EExistingTarget::Fail));
  EXPECT_EQ(os::kErrorFileExists, os::GetLastError());
  EXPECT_TRUE(os::CopyFile(temp / "other.txt", temp / "copy.txt", EExistingTarget::Replace));
  EXPECT_EQ("other", CTempFolder::ReadText(temp / "copy.txt"));
  // A missing source is "file not found"; in the next call the source exists and it is the
  // target's folder that is missing, which gives "path not found".
  EXPECT_FALSE(os::CopyFile(temp / "none.txt", temp / "x.txt", EExistingTarget::Fail));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_FALSE(os::CopyFile(temp / "other.txt", temp / "nofolder/x.txt", EExistingTarget::Fail));
  EXPECT_EQ(os::kErrorPathNotFound, os::GetLastError());
  // After successful and refused copies alike, no name containing ".copy-" may remain in the
  // folder.
  std::vector<std::string> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
    if (entry.path().filename().string().find(".copy-") != std::string::npos) leftovers.push_back(entry.path());
  }
  EXPECT_TRUE(leftovers.empty());
}

// A read-only file is not deleted or overwritten, though its folder would let it go (and root
// could write it); once writable again it is.
TEST(FileSystemTest, ReadOnlyTargetsAreRefused) {
  CTempFolder temp;
  const std::string target = temp / "Locked.cam";
  CTempFolder::WriteText(target, "kept");
  CTempFolder::WriteText(temp / "new.cam", "new");
  ASSERT_EQ(0, chmod(target.c_str(), 0444));
  ASSERT_NE(0u, os::GetFileAttributes(target) & os::kFileAttributeReadOnly);
  struct SCase {
    const char* name;
    // The lambdas below capture nothing, so they convert to this plain function pointer. They get
    // the folder and the target as arguments instead.
    bool (*call)(const CTempFolder&, const std::string&);
    uint32_t error;
  };
  const SCase cases[] = {
      {"delete", [](const CTempFolder&, const std::string& t) { return os::DeleteFile(t); }, os::kErrorAccessDenied},
      {"copy over", [](const CTempFolder& f, const std::string& t) {
         return os::CopyFile(f / "new.cam", t, EExistingTarget::Replace);
       }, os::kErrorAccessDenied},
      {"copy beside", [](const CTempFolder& f, const std::string& t) {
         // When existing targets are not allowed, the existence of the file is reported and its
         // read-only state does not come into it.
         return os::CopyFile(f / "new.cam", t, EExistingTarget::Fail);
       }, os::kErrorFileExists},
      {"move over", [](const CTempFolder& f, const std::string& t) {
         return os::MoveFile(f / "new.cam", t, EExistingTarget::Replace);
       }, os::kErrorAccessDenied},
  };
  for (const SCase& c : cases) {
    os::SetLastError(0);
    EXPECT_FALSE(c.call(temp, target)) << c.name;
    EXPECT_EQ(c.error, os::GetLastError()) << c.name;
    // A refused call must leave the contents alone. Since new.cam is not moved away either, each
    // row starts from the same two files.
    EXPECT_EQ("kept", CTempFolder::ReadText(target)) << c.name;
  }
  ASSERT_EQ(0, chmod(target.c_str(), 0644));
  EXPECT_TRUE(os::CopyFile(temp / "new.cam", target, EExistingTarget::Replace));
  EXPECT_TRUE(os::DeleteFile(target));
}

// A link to a read-only file is a name of its own: deleting it or putting a file in its
// place leaves the file it points to as it was, so the file's read-only state is no reason to
// refuse.
TEST(FileSystemTest, LinksToReadOnlyFilesAreReplacedAsNames) {
  CTempFolder temp;
  const std::string locked = temp / "Locked.cam";
  CTempFolder::WriteText(locked, "kept");
  CTempFolder::WriteText(temp / "new.cam", "new");
  ASSERT_EQ(0, chmod(locked.c_str(), 0444));
  struct SCase {
    const char* name;
    bool (*call)(const CTempFolder&, const std::string&);
    const char* left;  // what the link's name holds afterwards; null: nothing
  };
  const SCase cases[] = {
      {"delete", [](const CTempFolder&, const std::string& link) { return os::DeleteFile(link); }, nullptr},
      {"copy over", [](const CTempFolder& f, const std::string& link) {
         return os::CopyFile(f / "new.cam", link, EExistingTarget::Replace);
       }, "new"},
      {"move over", [](const CTempFolder& f, const std::string& link) {
         // A move uses up its source, so this row makes its own file and leaves new.cam in place.
         CTempFolder::WriteText(f / "moved.cam", "moved");
         return os::MoveFile(f / "moved.cam", link, EExistingTarget::Replace);
       }, "moved"},
  };
  for (const SCase& c : cases) {
    const std::string link = temp / "link.cam";
    // Each row needs a fresh link, because the call under test deletes or replaces it.
    ASSERT_EQ(0, symlink(locked.c_str(), link.c_str())) << c.name;
    os::SetLastError(0);
    EXPECT_TRUE(c.call(temp, link)) << c.name << " " << os::GetLastError();
    struct stat info;
    if (c.left == nullptr) {
      // lstat looks at the name itself and does not follow a link, so a failure means that the
      // name is gone.
      EXPECT_NE(0, lstat(link.c_str(), &info)) << c.name;
    } else {
      ASSERT_EQ(0, lstat(link.c_str(), &info)) << c.name;
      // Without this check a link that was still in place could be mistaken for its target. The
      // name must now be a regular file of its own.
      EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name;
      EXPECT_EQ(c.left, CTempFolder::ReadText(link)) << c.name;
    }
    EXPECT_EQ("kept", CTempFolder::ReadText(locked)) << c.name;
    // Clears the name for the next row, where symlink would fail on an existing one. After the
    // delete row there is nothing left to remove.
    unlink(link.c_str());
  }
}

TEST(FileSystemTest, AttributesTimesAndSizes) {
  CTempFolder temp;
  CTempFolder::WriteText(temp / "movie.cam", std::string(1234, 'm'));
  ASSERT_TRUE(os::CreateDirectory(temp / "Movies"));
  // 2001-09-09 01:46:40.5 UTC
  const timespec times[2] = {{1000000000, 500000000}, {1000000000, 500000000}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (temp / "movie.cam").c_str(), times, 0));

  os::SFileAttributeData data;
  ASSERT_TRUE(os::GetFileAttributesEx(temp / "movie.cam", &data));
  EXPECT_EQ(os::kFileAttributeNormal, data.Attributes);
  EXPECT_EQ(1234u, data.Size);
  // File times count steps of 100 ns from 1601. The start of 1970 is 116444736000000000, and
  // 1000000000.5 s add 10000000005000000 steps, which gives 126444736005000000.
  EXPECT_EQ(126444736005000000u, data.LastWriteTime);
  EXPECT_EQ(126444736005000000u, data.LastAccessTime);
  // utimensat cannot set the creation time, so the test can ask only that there is one.
  EXPECT_NE(0u, data.CreationTime);
  EXPECT_EQ(116444736000000000u, os::FileTimeFromUnix(0, 0));

  EXPECT_EQ(os::kFileAttributeDirectory, os::GetFileAttributes(temp / "Movies"));
  ASSERT_EQ(0, chmod((temp / "Movies").c_str(), 0555));
  EXPECT_EQ(os::kFileAttributeDirectory | os::kFileAttributeReadOnly, os::GetFileAttributes(temp / "Movies"));
  ASSERT_EQ(0, chmod((temp / "movie.cam").c_str(), 0444));
  // "Normal" stands alone: for a file it is replaced by the read-only bit and not combined with
  // it, while a read-only folder carries both of its bits.
  EXPECT_EQ(os::kFileAttributeReadOnly, os::GetFileAttributes(temp / "movie.cam"));
  os::SetLastError(0);
  EXPECT_EQ(os::kInvalidFileAttributes, os::GetFileAttributes(temp / "nothing"));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_EQ(os::kInvalidFileAttributes, os::GetFileAttributes(temp / "nothing/x"));
  EXPECT_EQ(os::kErrorPathNotFound, os::GetLastError());

  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  ASSERT_TRUE(os::GetDiskFreeSpace(temp.Path(), &freeToCaller, &total, &totalFree));
  EXPECT_GT(total, 0u);
  // File systems may hold back space for privileged users, so the caller can have less than the
  // total that is free.
  EXPECT_LE(freeToCaller, totalFree);
  EXPECT_LE(totalFree, total);
  EXPECT_FALSE(os::GetDiskFreeSpace(temp / "nothing/x", &freeToCaller, nullptr, nullptr));
}

// Times outside what a FILETIME holds (before 1601, or past 0x7FFFFFFFFFFFFFFF) come from
// file systems that keep any 64-bit time, such as tmpfs: they end at the nearest edge.
TEST(FileSystemTest, FileTimesEndAtTheEdgesOfTheFileTimeRange) {
  constexpr uint64_t kLast = 0x7FFFFFFFFFFFFFFF;
  // The start of 1601 is -11644473600 s in Unix time, so 100 ns later is 1 and anything earlier
  // stays at 0. At the far end, 910692730085 + 11644473600 = 922337203685 s, or
  // 9223372036850000000 steps, and 477580700 ns add 4775807, which is exactly kLast. The extreme
  // seconds would overflow 64 bits if they were multiplied by 10000000 before the range is
  // checked.
  const struct {
    int64_t seconds;
    uint32_t nanoseconds;
    uint64_t fileTime;
  } cases[] = {
      {0, 0, 116444736000000000u},
      {-11644473600, 0, 0},
      {-11644473600, 100, 1},
      {-11644473601, 999999999, 0},
      {-20000000000, 0, 0},
      {INT64_MIN, 0, 0},
      {910692730085, 477580700, kLast},
      {910692730085, 477580600, kLast - 1},
      {910692730085, 477580800, kLast},
      {910692730086, 0, kLast},
      {1000000000000, 0, kLast},
      {INT64_MAX, 999999999, kLast},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fileTime, os::FileTimeFromUnix(c.seconds, c.nanoseconds)) << c.seconds << " s " << c.nanoseconds << " ns";
  }
}

TEST(FileSystemTest, CurrentDirectory) {
  CTempFolder temp;
  std::string before, now;
  ASSERT_TRUE(os::GetCurrentDirectory(&before));
  ASSERT_TRUE(os::SetCurrentDirectory(temp.Path()));
  ASSERT_TRUE(os::GetCurrentDirectory(&now));
  // The system reports the folder with symbolic links resolved, so the expected path has to be
  // resolved too.
  EXPECT_EQ(std::filesystem::canonical(temp.Path()).string(), now);
  // The current directory belongs to the whole process. It is put back so that later tests do not
  // run inside a folder that is about to go.
  ASSERT_TRUE(os::SetCurrentDirectory(before));
}

TEST(WildcardTest, MatchesIgnoringCase) {
  struct SCase {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The pattern must cover the whole name, so "*.cam" does not match "a.cam.aud". A star may stand
  // for nothing, as in ".cam", and "?" for exactly one character. "*.*" matches names without a
  // dot as well. In "aXbYbZc" the second star of "a*b*c" can take "YbZ", but without the final "c"
  // there is no match.
  const SCase cases[] = {
      {"*.cam", "Kamera 1.CAM", true}, {"*.cam", "a.cam.aud", false}, {"*.cam", ".cam", true},
      {"*.*", "README", true},         {"*", "x.y.z", true},           {"?.qlx", "a.qlx", true},
      {"?.qlx", "ab.qlx", false},      {"Log*.txt", "log12.TXT", true}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},      {"exact.cam", "EXACT.cam", true}, {"", "x", false},
      {"*x", "", false},               {"**", "", true},
  };
  for (const SCase& test : cases) {
    EXPECT_EQ(test.matches, os::MatchWildcard(test.pattern, test.name)) << test.pattern << " / " << test.name;
  }
}

TEST(FileFindTest, ListsMatchesSortedIgnoringCase) {
  CTempFolder temp;
  for (const char* name : {"b.cam", "C.cam", "A.cam", "a2.CAM", "x.aud", ".hidden.cam"}) {
    // Each file holds its own name, so the size of x.aud is known to be 5 further down.
    CTempFolder::WriteText(temp / name, name);
  }
  ASSERT_TRUE(os::CreateDirectory(temp / "D.cam"));
  os::CFileFind find;
  os::SFindData data;
  std::vector<std::string> names;
  std::vector<uint32_t> attributes;
  // A backslash before the pattern separates the folder just as a slash does. FindFirst already
  // delivers an entry, so the loop body runs before the first FindNext.
  for (bool found = find.FindFirst(temp.Path() + "\\*.cam", &data); found; found = find.FindNext(&data)) {
    names.push_back(data.Name);
    attributes.push_back(data.Attributes);
  }
  EXPECT_EQ(os::kErrorNoMoreFiles, os::GetLastError());
  // Case is ignored, so "a2.CAM" comes before "C.cam", which a plain byte comparison would
  // reverse. "A.cam" precedes it because "." sorts before "2". Names with a leading dot are listed
  // like the others.
  EXPECT_EQ((std::vector<std::string>{".hidden.cam", "A.cam", "a2.CAM", "b.cam", "C.cam", "D.cam"}), names);
  EXPECT_EQ(os::kFileAttributeDirectory, attributes.back());
  ASSERT_TRUE(find.FindFirst(temp / "x.aud", &data));
  EXPECT_EQ(5u, data.Size);

  names.clear();
  for (bool found = find.FindFirst(temp / "*", &data); found; found = find.FindNext(&data)) names.push_back(data.Name);
  // The six files and the folder D.cam.
  EXPECT_EQ(7u, names.size());  // no "." or ".."

  os::SetLastError(0);
  // An existing folder without a match is "file not found". A missing folder, or a file used as
  // one, is "path not found".
  EXPECT_FALSE(find.FindFirst(temp / "*.qlx", &data));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_FALSE(find.FindFirst(temp / "missing/*.cam", &data));
  EXPECT_EQ(os::kErrorPathNotFound, os::GetLastError());
  EXPECT_FALSE(find.FindFirst(temp / "b.cam/*", &data));
  EXPECT_EQ(os::kErrorPathNotFound, os::GetLastError());
}

// A folder that fails part way through reading is a failure, not a short listing. The
// network folder of a process that has ended but was not yet waited for is one the kernel
// refuses to list.
TEST(FileFindTest, FolderThatCannotBeReadIsAFailure) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves out the exit handlers and buffered output that the child inherited from the test
  // program.
  if (child == 0) _exit(0);
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its entry under /proc stays until the waitpid at the
  // end.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // ended, kept
  const std::string folder = "/proc/" + std::to_string(child) + "/net";
  int readError = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // must be zero beforehand and saved before closedir can change it.
    errno = 0;
    while (readdir(dir) != nullptr) {
    }
    readError = errno;
    closedir(dir);
  }
  if (readError != 0) {
    os::CFileFind find;
    os::SFindData data;
    os::SetLastError(0);
    EXPECT_FALSE(find.FindFirst(folder + "/*", &data));
    EXPECT_EQ(os::GetLastError(), os::ErrorFromErrno(readError));
    // A search that failed to start has nothing to continue with.
    EXPECT_FALSE(find.FindNext(&data));
  }
  // The child is reaped before the skip below, which returns from the test.
  waitpid(child, nullptr, 0);
  if (readError == 0) GTEST_SKIP() << "this kernel lists the folder";
}

}  // namespace
