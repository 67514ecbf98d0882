/*
 * Tests a store of keys with text and 32-bit number values kept in one text file, checking both
 * what the calls answer and what they leave on disk. The earlier tests build stores in temporary
 * folders; the last two use the process-wide ones from Get, whose place is settled at first use.
 * Failures are told by the last error, which several checks clear first so that an older code
 * cannot pass for a new one. Two tests change user and need root; they do so in a child process
 * whose exit code names the step that failed.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/os/Error.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

const char kKey[] = "Software\\Corvell\\Corvell Reelvant";

TEST(RegistryStoreTest, KeysValuesAndTheirErrors) {
  CTempFolder temp;
  os::CRegistryStore store(temp / "config/Reelvant/registry");  // folders made on first write
  os::SetLastError(0);
  EXPECT_FALSE(store.KeyExists(kKey));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_FALSE(store.WriteString(kKey, "Movie", "/data/"));  // the key must exist
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());

  ASSERT_TRUE(store.CreateKey(kKey));
  EXPECT_TRUE(store.CreateKey(kKey));
  EXPECT_TRUE(store.KeyExists("software\\corvell"));  // a key above
  // Key names match without regard to case, with either slash as separator and a trailing one
  // ignored. The next check shows that whole parts must match: its text is a prefix of kKey, but
  // no key ends there.
  EXPECT_TRUE(store.KeyExists("SOFTWARE/Corvell/corvell reelvant\\"));
  EXPECT_FALSE(store.KeyExists("Software\\Corvell\\Corvell"));

  ASSERT_TRUE(store.WriteString(kKey, "Movie", "/data/movies/"));
  ASSERT_TRUE(store.WriteDword(kKey, "Count", 0xDEADBEEF));
  std::string text;
  uint32_t number = 0;
  ASSERT_TRUE(store.ReadString(kKey, "movie", &text));
  EXPECT_EQ("/data/movies/", text);
  ASSERT_TRUE(store.ReadDword(kKey, "COUNT", &number));
  EXPECT_EQ(0xDEADBEEFu, number);

  struct SCase {
    const char* name;
    bool asDword;
    uint32_t error;
  };
  // The two codes let a caller tell a value of the wrong type, which exists, from a name that is
  // absent.
  const SCase failures[] = {
      {"Movie", true, os::kErrorInvalidData},
      {"Count", false, os::kErrorInvalidData},
      {"Audio", false, os::kErrorFileNotFound},
  };
  for (const SCase& test : failures) {
    os::SetLastError(0);
    EXPECT_FALSE(test.asDword ? store.ReadDword(kKey, test.name, &number) : store.ReadString(kKey, test.name, &text));
    EXPECT_EQ(test.error, os::GetLastError()) << test.name;
  }
  EXPECT_FALSE(store.ReadString("Software\\Other", "Movie", &text));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_FALSE(store.CreateKey(""));
  EXPECT_EQ(os::kErrorInvalidParameter, os::GetLastError());

  ASSERT_TRUE(store.WriteString(kKey, "MOVIE", "/other/"));  // replaces, keeps one value
  ASSERT_TRUE(store.DeleteValue(kKey, "Count"));
  EXPECT_FALSE(store.DeleteValue(kKey, "Count"));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  // The value keeps the spelling of its first write, Movie, although the last write said MOVIE.
  // Backslashes stand unescaped in the key line, and the deleted Count leaves no line behind.
  EXPECT_EQ("; Reelvant registry\n\n[Software\\Corvell\\Corvell Reelvant]\n\"Movie\"=\"/other/\"\n",
            CTempFolder::ReadText(store.GetFilePath()));
}

TEST(RegistryStoreTest, TextsSurviveARoundTripThroughTheFile) {
  CTempFolder temp;
  const std::string path = temp / "registry";
  // Holds characters that the file's own syntax uses, such as the backslash, the quote, the line
  // break and the closing bracket, besides control characters and a letter outside ASCII.
  const std::string awkward = "C:\\Videos\\\"quoted\"\nline two\r\t\x01 Ü]";
  {
    // This store is gone before the file is opened again, so the values read below cannot come
    // from its memory.
    os::CRegistryStore store(path);
    ASSERT_TRUE(store.CreateKey(kKey));
    ASSERT_TRUE(store.WriteString(kKey, "Name with \"quote\"", awkward));
    ASSERT_TRUE(store.WriteString(kKey, "", "default"));
    ASSERT_TRUE(store.WriteDword(kKey, "Zero", 0));
  }
  os::CRegistryStore reopened(path);
  std::string text;
  // Starts at 1 so that the stored 0 cannot be mistaken for a variable left untouched.
  uint32_t number = 1;
  ASSERT_TRUE(reopened.ReadString(kKey, "name with \"QUOTE\"", &text));
  EXPECT_EQ(awkward, text);
  ASSERT_TRUE(reopened.ReadString(kKey, "", &text));
  EXPECT_EQ("default", text);
  ASSERT_TRUE(reopened.ReadDword(kKey, "Zero", &number));
  EXPECT_EQ(0u, number);
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "registry" || name == "registry.lock") << name;  // no half-written files
  }
}

TEST(RegistryStoreTest, DamagedLinesAreSkipped) {
  CTempFolder temp;
  // A damaged line costs itself, not the good lines after it: Audio is still read as 0x2a, which
  // is 42. Number fails because its nine hex digits are more than 32 bits hold. The unreadable key
  // line still ends the key before it, so Lost must not turn up under kKey. The CRLF line ends
  // must not become part of the values.
  CTempFolder::WriteText(temp / "registry",
                         "\"Orphan\"=\"no key yet\"\r\n"
                         "[Software\\Corvell\\Corvell Reelvant]\r\n"
                         "\"Movie\"=\"/movies/\"\r\n"
                         "\"Broken\"=\"no end\r\n"
                         "\"Number\"=dword:123456789\r\n"
                         "\"Hex\"=dword:zz\r\n"
                         "garbage\r\n"
                         "\"Audio\"=dword:0000002a\r\n"
                         "[\x01]\r\n"
                         "\"Lost\"=\"under a bad key\"\r\n");
  os::CRegistryStore store(temp / "registry");
  std::string text;
  uint32_t number = 0;
  ASSERT_TRUE(store.ReadString(kKey, "Movie", &text));
  EXPECT_EQ("/movies/", text);
  ASSERT_TRUE(store.ReadDword(kKey, "Audio", &number));
  EXPECT_EQ(42u, number);
  // Both readers are tried because a value of the other type fails too; one reader alone would not
  // show that the name is absent.
  for (const char* name : {"Orphan", "Broken", "Number", "Hex", "Lost"}) {
    EXPECT_FALSE(store.ReadString(kKey, name, &text)) << name;
    EXPECT_FALSE(store.ReadDword(kKey, name, &number)) << name;
  }
}

// Gives the permission bits without the file type. A path that cannot be examined gives 0, which
// none of the expected modes equals, so a missing file fails the comparison.
uint32_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A new store gets the store's mode (and its new folders search rights to match); a rewritten
// one keeps the mode its file had.
TEST(RegistryStoreTest, FileModesOfNewAndRewrittenStores) {
  CTempFolder temp;
  // The umask belongs to the whole process, so it is fixed here and put back at the end. 022 takes
  // nothing from the modes expected below; a stricter one could. The folder modes follow from the
  // file modes by adding search wherever there is read: 0600 gives 0700 and 0644 gives 0755.
  const mode_t mask = umask(022);
  os::CRegistryStore user(temp / "user/Reelvant/registry");
  os::CRegistryStore machine(temp / "etc/Reelvant/registry", 0644);
  ASSERT_TRUE(user.CreateKey(kKey));
  ASSERT_TRUE(machine.CreateKey(kKey));
  EXPECT_EQ(ModeOf(temp / "user/Reelvant/registry"), 0600u);
  EXPECT_EQ(ModeOf(temp / "user/Reelvant"), 0700u);
  EXPECT_EQ(ModeOf(temp / "etc/Reelvant/registry"), 0644u);
  EXPECT_EQ(ModeOf(temp / "etc/Reelvant"), 0755u);

  // 0640 differs from the 0600 this store gives a new file, so finding it after the write shows
  // that the mode was taken from the old file.
  ASSERT_EQ(chmod((temp / "user/Reelvant/registry").c_str(), 0640), 0);
  ASSERT_TRUE(user.WriteString(kKey, "Movie", "/movies/"));
  EXPECT_EQ(ModeOf(temp / "user/Reelvant/registry"), 0640u);
  ASSERT_TRUE(machine.WriteDword(kKey, "Count", 3));
  EXPECT_EQ(ModeOf(temp / "etc/Reelvant/registry"), 0644u);
  umask(mask);
}

// A store that cannot be changed can still be read; asking for all access says why not.
TEST(RegistryStoreTest, AllAccessNeedsAWritableStore) {
  CTempFolder temp;
  // Lets other users pass through the folder, so that the child below, running as user 65534, can
  // reach the file and is refused only when it wants to write.
  ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
  os::CRegistryStore store(temp / "Reelvant/registry", 0644);
  os::SetLastError(0);
  EXPECT_FALSE(store.OpenForAllAccess(kKey));  // no key yet
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_TRUE(store.CanWrite());  // the folders are still to be made
  ASSERT_TRUE(store.CreateKey(kKey));
  ASSERT_TRUE(store.WriteString(kKey, "Movie", "/movies/"));
  EXPECT_TRUE(store.OpenForAllAccess(kKey));

  // Another user: root's store is readable, not writable.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Giving up root cannot be undone, so it happens in the child and the test program keeps its
  // rights. The child reports by exit code, as its failed expectations would not be counted in the
  // parent.
  EXPECT_EXIT(
      {
        if (setuid(65534) != 0) _exit(10);
        std::string text;
        if (!store.ReadString(kKey, "Movie", &text) || text != "/movies/") _exit(11);
        os::SetLastError(0);
        if (store.CanWrite() || os::GetLastError() != os::kErrorAccessDenied) _exit(12);
        os::SetLastError(0);
        if (store.OpenForAllAccess(kKey) || os::GetLastError() != os::kErrorAccessDenied) _exit(13);
        if (store.WriteString(kKey, "Movie", "/mine/")) _exit(14);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A user without a home folder has no store of their own (none in a shared folder either):
// every call fails with 2. A fresh process, so that the store is placed anew.
TEST(RegistryStoreTest, NoHomeFolderMeansNoUserStore) {
  // This style starts the program again for the child instead of only forking, so a user store
  // that an earlier test placed through Get is not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a user without a home folder";
  // The variables and the user must be changed before the first Get, because the store's place is
  // fixed then. With HOME gone, the password database is the other source of a home folder, and it
  // has no entry for 54321.
  EXPECT_EXIT(
      {
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        if (setuid(54321) != 0) _exit(10);  // a user the password database does not know
        os::CRegistryStore& store = os::CRegistryStore::Get(os::ERegistryRoot::CurrentUser);
        if (!store.GetFilePath().empty()) _exit(11);
        std::string text;
        os::SetLastError(0);
        if (store.CreateKey(kKey) || os::GetLastError() != os::kErrorFileNotFound) _exit(12);
        os::SetLastError(0);
        if (store.ReadString(kKey, "Movie", &text) || os::GetLastError() != os::kErrorFileNotFound) _exit(13);
        if (store.WriteString(kKey, "Movie", "/x/") || store.KeyExists(kKey) || store.CanWrite()) _exit(14);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RegistryStoreTest, ProcessStoresLiveInTheirFolders) {
  // The user's store is placed at first use, so only its place below the folder is fixed here.
  const std::string user = os::CRegistryStore::Get(os::ERegistryRoot::CurrentUser).GetFilePath();
  // 18 is the length of "/Reelvant/registry". The test needs a user who has a store: with an empty
  // path the subtraction would wrap round and substr would throw.
  EXPECT_EQ("/Reelvant/registry", user.substr(user.size() - 18));
  EXPECT_EQ("/etc/Reelvant/registry", os::CRegistryStore::Get(os::ERegistryRoot::LocalMachine).GetFilePath());
}

}  // namespace
