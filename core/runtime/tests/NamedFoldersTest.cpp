/*
 * Checks the registry of named folders. Registering stores a path under a name and creates the
 * last folder level if needed; looking up ignores the case of the name and returns the path with a
 * separator at its end. The tests do not take their entries out again, so each uses names of its
 * own. The helper classes change the current directory or mount a folder and undo that in their
 * destructors, so they are declared after the temporary folder they work on.
 */
#include "core/runtime/NamedFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/tests/support/TempFolder.h"
#include "platform/os/StringResource.h"

namespace {

// Also passed as a pointer value in place of a path; RegisterNamedFolder then takes it as a text
// id, not as an address.
constexpr uint16_t kFolderTextId = 61001;
const os::SStringResource kTexts[] = {{kFolderTextId, "From Resource"}};
const os::CStringTableRegistration kRegistration(nullptr, kTexts);

namespace fs = std::filesystem;

// Runs the test body with the process's current directory set to a folder.
class CCurrentDirectory {
 public:
  // The old folder is read in the initialiser list, before the body switches.
  explicit CCurrentDirectory(const std::string& path) : m_Old(fs::current_path()) { fs::current_path(path); }
  ~CCurrentDirectory() { fs::current_path(m_Old); }

 private:
  fs::path m_Old;
};

// True when the permission bits of a folder stop this process from writing in it (they do
// not for root).
bool PermissionBitsHold(const CTempFolder& temp) {
  const std::string probe = temp / "probe";
  fs::create_directory(probe);
  fs::permissions(probe, fs::perms::owner_read | fs::perms::owner_exec);
  // Tries the real operation; with an error code a refusal comes back as false and does not throw.
  std::error_code error;
  const bool created = fs::create_directory(probe + "/inside", error);
  fs::permissions(probe, fs::perms::owner_all);
  fs::remove_all(probe);
  return !created;
}

// A folder mounted read-only onto itself for the life of the object, where mounting works.
class CReadOnlyMount {
 public:
  explicit CReadOnlyMount(const std::string& path) : m_Path(path) {
    // Binding the folder onto itself keeps its path while writes below it fail. The path must not
    // contain a single quote.
    const std::string command = "mount --bind -o ro '" + path + "' '" + path + "' 2>/dev/null";
    m_Mounted = std::system(command.c_str()) == 0;
  }
  ~CReadOnlyMount() {
    if (m_Mounted) std::system(("umount '" + m_Path + "'").c_str());
  }
  bool Mounted() const { return m_Mounted; }

 private:
  std::string m_Path;
  bool m_Mounted = false;
};

TEST(NamedFolders, RelativePathsGoBelowTheCurrentDirectoryAndTheLastLevelIsCreated) {
  CTempFolder temp;
  CCurrentDirectory current(temp.Path());
  ASSERT_TRUE(RegisterNamedFolder("Audio", "Sounds"));
  EXPECT_TRUE(fs::is_directory(temp / "Sounds"));
  CStdStr path;
  ASSERT_TRUE(GetNamedFolder("audio", path));
  EXPECT_EQ(path, temp / "Sounds/");
  ASSERT_TRUE(GetNamedFolder("AUDIO", path));
  EXPECT_EQ(path, temp / "Sounds/");

  // The path may be a string-resource id.
  ASSERT_TRUE(RegisterNamedFolder("Resource", reinterpret_cast<const char*>(uintptr_t{kFolderTextId})));
  ASSERT_TRUE(GetNamedFolder("resource", path));
  EXPECT_EQ(path, temp / "From Resource/");
  EXPECT_TRUE(fs::is_directory(temp / "From Resource"));
}

TEST(NamedFolders, AbsolutePathsKeepExactlyOneTrailingSeparator) {
  CTempFolder temp;
  // A path that ends in either separator is kept as it is; otherwise a slash is added, even after
  // backslashes, so \mixed becomes \mixed/.
  const struct {
    std::string registered;
    std::string lookedUp;
  } cases[] = {
      {temp / "plain", temp / "plain/"},
      {temp / "slash/", temp / "slash/"},
      {temp.Path() + "\\back\\", temp.Path() + "\\back\\"},  // as a stored file may give it
      {temp.Path() + "\\mixed", temp.Path() + "\\mixed/"},
  };
  for (const auto& c : cases) {
    // The same name is registered in each pass, and the newest path replaces the one before.
    ASSERT_TRUE(RegisterNamedFolder("Clips", c.registered.c_str())) << c.registered;
    CStdStr path;
    ASSERT_TRUE(GetNamedFolder("clips", path));
    EXPECT_EQ(path, c.lookedUp);
  }
  EXPECT_TRUE(fs::is_directory(temp / "back"));
  EXPECT_TRUE(fs::is_directory(temp / "mixed"));

  CStdStr unchanged = "unchanged";
  EXPECT_FALSE(GetNamedFolder("never registered", unchanged));
  EXPECT_EQ(unchanged, "unchanged");
}

TEST(NamedFolders, RefusedPathsRegisterNothing) {
  CTempFolder temp;
  CTempFolder::WriteText(temp / "file", "in the way");
  fs::create_directory(temp / "Other");
  fs::create_directory(temp / "ReadOnly");
  fs::permissions(temp / "ReadOnly", fs::perms::owner_read | fs::perms::owner_exec);
  // Two dots are refused even inside a name such as a..b. The path missing/last fails because its
  // parent does not exist and only the last level would be created.
  const std::string refused[] = {
      temp / "Data/../Other", temp / "a..b", temp / "..", "..", temp / "file", temp / "missing/last",
      temp / "ReadOnly",  // the read-only attribute, whoever runs the test
  };
  for (const std::string& path : refused) {
    EXPECT_FALSE(RegisterNamedFolder("Refused", path.c_str())) << path;
    CStdStr found;
    EXPECT_FALSE(GetNamedFolder("refused", found)) << path;
  }
  EXPECT_FALSE(fs::exists(temp / "a..b"));
  EXPECT_FALSE(fs::exists(temp / "missing"));
}

TEST(NamedFolders, AFolderThatCannotBeCreatedInAReadOnlyParentIsRefused) {
  CTempFolder temp;
  const std::string parent = temp / "parent";
  fs::create_directory(parent);
  // Declared after the temporary folder, so it is unmounted first.
  std::unique_ptr<CReadOnlyMount> mount;
  // Permission bits do not limit root, so the mount stands in for them there.
  if (PermissionBitsHold(temp)) {
    fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
  } else {
    mount = std::make_unique<CReadOnlyMount>(parent);
    if (!mount->Mounted()) {
      GTEST_SKIP() << "running with rights that permission bits do not limit (root), and no read-only bind mount "
                      "could be made: the refusal of a read-only parent cannot be shown here";
    }
  }
  EXPECT_FALSE(RegisterNamedFolder("Blocked", (parent + "/child").c_str()));
  EXPECT_FALSE(fs::exists(parent + "/child"));
  CStdStr found;
  EXPECT_FALSE(GetNamedFolder("blocked", found));
}

TEST(NamedFolders, ConcurrentRegistrationsAndLookUps) {
  CTempFolder temp;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop variable is captured by value because it changes; the folder may be captured by
    // reference because the threads are joined before it goes.
    threads.emplace_back([&, t] {
      const std::string name = "Folder" + std::to_string(t);
      const std::string path = temp / name;
      for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(RegisterNamedFolder(name.c_str(), path.c_str()));
        CStdStr found;
        EXPECT_TRUE(GetNamedFolder(name.c_str(), found));
        EXPECT_EQ(found, path + "/");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
