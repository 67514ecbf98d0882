/*
 * Tests the small system services side by side: error codes and texts, the single-instance lock,
 * special folders, module paths, shared libraries, string tables and random bytes. What links them
 * is the last error, kept per thread, through which several of the calls tell why they failed. The
 * lock and folder tests steer the code through environment variables, which belong to the whole
 * process, so they must be set before the call that reads them. Lookups during exit are tried in a
 * child process, since the exit ends it.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/DynamicLibrary.h"
#include "platform/os/Error.h"
#include "platform/os/Random.h"
#include "platform/os/SingleInstanceLock.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/StringResource.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

TEST(ErrorTest, ErrnoMapsToWin32Numbers) {
  struct SCase {
    int errnoValue;
    uint32_t code;
  };
  // Several errno values share one number, as EACCES, EPERM and EISDIR share 5, so the errno
  // cannot be recovered from a mapped code.
  const SCase cases[] = {
      {0, 0},          {ENOENT, 2},  {ENOTDIR, 3},  {EACCES, 5},    {EPERM, 5},     {EISDIR, 5},
      {EEXIST, 80},    {ENOSPC, 112}, {EDQUOT, 112}, {EMFILE, 4},   {EBADF, 6},     {ENOMEM, 8},
      {EINVAL, 87},    {ENOTEMPTY, 145}, {EROFS, 19}, {EXDEV, 17},  {EAGAIN, 1237},
      {ENAMETOOLONG, 206}, {EIO, 1117},
  };
  for (const SCase& test : cases) EXPECT_EQ(test.code, os::ErrorFromErrno(test.errnoValue)) << test.errnoValue;
  // An errno without a number of its own is kept whole beside a marker bit, so GetErrorText can
  // still find the system's text for it.
  EXPECT_EQ(os::kErrorFromErrnoBit | EPROTO, os::ErrorFromErrno(EPROTO));
  EXPECT_EQ(os::kErrorDiskFull, os::SetLastErrorFromErrno(ENOSPC));
  EXPECT_EQ(os::kErrorDiskFull, os::GetLastError());
}

TEST(ErrorTest, TextsAndPerThreadLastError) {
  EXPECT_EQ("The system cannot find the file specified.", os::GetErrorText(2));
  EXPECT_EQ("There is not enough space on the disk.", os::GetErrorText(112));
  EXPECT_EQ("The operation could not be completed. A retry should be performed.", os::GetErrorText(1237));
  EXPECT_EQ("The process cannot access the file because it is being used by another process.", os::GetErrorText(32));
  EXPECT_EQ("The directory name is invalid.", os::GetErrorText(267));
  EXPECT_EQ(std::string(strerror(EPROTO)) + ".", os::GetErrorText(os::kErrorFromErrnoBit | EPROTO));
  EXPECT_EQ("", os::GetErrorText(54321));

  os::SetLastError(5);
  // Starts at 99 so that the 0 read in the new thread is seen to be that thread's own initial
  // value. The join makes the variable ready to read here.
  uint32_t other = 99;
  std::thread([&] { other = os::GetLastError(); }).join();
  EXPECT_EQ(0u, other);
  EXPECT_EQ(5u, os::GetLastError());
}

TEST(SingleInstanceLockTest, OneHolderAtATime) {
  CTempFolder runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  EXPECT_EQ(runtime.Path(), os::CSingleInstanceLock::GetLockFolder());
  const std::string name = "OBV File Player old";
  os::CSingleInstanceLock first, second, unrelated;
  EXPECT_EQ(os::EInstanceLock::Acquired, first.Acquire(name));
  os::SetLastError(0);
  // The holder is in this same process, so the lock must belong to the object and not to the
  // process; POSIX record locks, for one, would let the second caller through.
  EXPECT_EQ(os::EInstanceLock::HeldElsewhere, second.Acquire(name));
  EXPECT_EQ(os::kErrorAlreadyExists, os::GetLastError());
  // The slashes and dots would lead through other folders if the name were used as a path; it must
  // become a single file name instead.
  EXPECT_EQ(os::EInstanceLock::Acquired, unrelated.Acquire("other/../name"));
  first.Release();
  EXPECT_EQ(os::EInstanceLock::Acquired, second.Acquire(name));
  // Names become file names inside the folder, whatever they hold.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.Path())) {
    ++files;
    EXPECT_EQ(runtime.Path(), entry.path().parent_path().string());
  }
  // One file for each distinct name: the second holder uses the file of the first again.
  EXPECT_EQ(2u, files);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(SpecialFolderTest, DocumentsAppDataAndTemp) {
  CTempFolder home;
  setenv("HOME", home.Path().c_str(), 1);
  // Without this variable the configuration folder is .config under HOME, which is where the test
  // later puts user-dirs.dirs.
  unsetenv("XDG_CONFIG_HOME");
  setenv("TMPDIR", "/var/tmp/", 1);
  std::string path;
  ASSERT_TRUE(os::GetSpecialFolder(os::ESpecialFolder::Documents, &path));
  EXPECT_EQ(home.Path(), path);  // neither folder exists
  ASSERT_EQ(0, mkdir((home / "Documents").c_str(), 0755));
  ASSERT_TRUE(os::GetSpecialFolder(os::ESpecialFolder::Documents, &path));
  EXPECT_EQ(home / "Documents", path);
  ASSERT_EQ(0, mkdir((home / ".config").c_str(), 0755));
  ASSERT_EQ(0, mkdir((home / "Dokumente").c_str(), 0755));
  // Documents still exists at this point, so the answer below shows that the entry in
  // user-dirs.dirs goes before it, and that $HOME inside the entry is expanded.
  CTempFolder::WriteText(home / ".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  ASSERT_TRUE(os::GetSpecialFolder(os::ESpecialFolder::Documents, &path));
  EXPECT_EQ(home / "Dokumente", path);
  ASSERT_TRUE(os::GetSpecialFolder(os::ESpecialFolder::AppData, &path));
  EXPECT_EQ(home / ".config", path);
  // The folder is never made by the test: the variable's value is returned as it stands.
  setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  ASSERT_TRUE(os::GetSpecialFolder(os::ESpecialFolder::AppData, &path));
  EXPECT_EQ("/elsewhere", path);
  ASSERT_TRUE(os::GetSpecialFolder(os::ESpecialFolder::Temp, &path));
  // TMPDIR was set with a slash at its end, which the result drops.
  EXPECT_EQ("/var/tmp", path);
}

// Its address is what matters: it lies in the program itself, so GetModulePath must answer with
// the program's path.
int FunctionOfTheProgram() { return 1; }

TEST(ModulePathTest, ProgramAndLibraryPaths) {
  std::string program, module;
  ASSERT_TRUE(os::GetProgramPath(&program));
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), program);
  ASSERT_TRUE(os::GetModulePath(reinterpret_cast<const void*>(&FunctionOfTheProgram), &module));
  EXPECT_EQ(program, module);

  os::CDynamicLibrary library;
  ASSERT_TRUE(library.Load(REELVANT_OS_TEST_LIBRARY)) << library.GetErrorText();
  void* symbol = library.GetSymbol("TestLibraryAnswer");
  ASSERT_NE(nullptr, symbol);
  // The symbol may be called only while its library is loaded, which holds until the library
  // object goes at the end of the test.
  EXPECT_EQ(42, reinterpret_cast<int (*)()>(symbol)());
  ASSERT_TRUE(os::GetModulePath(symbol, &module));
  EXPECT_EQ(std::filesystem::canonical(REELVANT_OS_TEST_LIBRARY).string(), module);
  EXPECT_FALSE(os::GetModulePath(nullptr, &module));
}

TEST(DynamicLibraryTest, FailuresAndLifetime) {
  os::CDynamicLibrary library;
  os::SetLastError(0);
  EXPECT_FALSE(library.Load("/nonexistent/libnothing.so"));
  EXPECT_EQ(os::kErrorModNotFound, os::GetLastError());
  EXPECT_NE("", library.GetErrorText());
  EXPECT_FALSE(library.IsLoaded());
  // With nothing loaded the failure is an invalid handle; in a loaded library an unknown name
  // gives procedure not found. Callers can tell the two apart by the last error.
  EXPECT_EQ(nullptr, library.GetSymbol("x"));
  EXPECT_EQ(os::kErrorInvalidHandle, os::GetLastError());

  ASSERT_TRUE(library.Load(REELVANT_OS_TEST_LIBRARY));
  EXPECT_EQ(nullptr, library.GetSymbol("NoSuchSymbol"));
  EXPECT_EQ(os::kErrorProcNotFound, os::GetLastError());
  EXPECT_NE(std::string::npos, library.GetErrorText().find("NoSuchSymbol"));
  // The move hands over the loaded library and leaves the source empty, so one object alone is
  // left to free it. The failed symbol lookup before it has not unloaded anything.
  os::CDynamicLibrary moved = std::move(library);
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_NE(nullptr, moved.GetSymbol("TestLibraryAnswer"));
  moved.Free();
  EXPECT_FALSE(moved.IsLoaded());
}

// Texts stay readable while the process exits: a thread still looking them up then finds the
// tables whole.
TEST(StringResourceTest, LookupsDuringExitFindTheTables) {
  // The child then runs this test from its start in a fresh process, so it registers the table
  // itself before it reaches the block below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const os::SStringResource kTexts[] = {{40001, "still here"}};
  os::RegisterStringTable(nullptr, kTexts, 1);
  // std::exit runs the static destructors while the detached thread goes on looking up. If the
  // table went away under it, the thread would end the process with 3 before exit could give 0.
  // The thread may keep its reference to started, because std::exit does not unwind this block's
  // locals.
  EXPECT_EXIT(
      {
        std::atomic<bool> started{false};
        std::thread([&started] {
          for (;;) {
            const char* text = nullptr;
            size_t bytes = 0;
            if (!os::FindStringResource(nullptr, 40001, &text, &bytes) ||
                std::strcmp(text, "still here") != 0) {
              _exit(3);
            }
            // Set only after a lookup has succeeded, so the exit begins with the thread already
            // inside its loop.
            started = true;
          }
        }).detach();
        while (!started) std::this_thread::yield();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RandomTest, FillsBuffersDifferently) {
  // Both buffers start as zeros, so a call that reports success without filling them leaves them
  // equal and fails the test. Two random fills of 32 bytes agree by chance once in 2^256.
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(os::GetRandomBytes(a, sizeof a));
  ASSERT_TRUE(os::GetRandomBytes(b, sizeof b));
  EXPECT_NE(0, std::memcmp(a, b, sizeof a));
  // A request for no bytes succeeds, even with a null buffer.
  EXPECT_TRUE(os::GetRandomBytes(nullptr, 0));
}

}  // namespace
