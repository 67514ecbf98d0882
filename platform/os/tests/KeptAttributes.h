#pragma once
// A file given a mode and a last write time of its own, so that a copy or a move can be seen
// to keep both. Call through ASSERT_NO_FATAL_FAILURE.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/FileSystem.h"

inline void StampFile(const std::string& path, mode_t mode, const timespec& lastWrite) {
  const timespec times[2] = {{1000000000, 0}, lastWrite};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
  ASSERT_EQ(0, chmod(path.c_str(), mode));
}

// The file at path has the last write time and the mode.
inline void ExpectKept(uint64_t lastWriteTime, mode_t mode, const std::string& path) {
  os::SFileAttributeData now;
  ASSERT_TRUE(os::GetFileAttributesEx(path, &now));
  EXPECT_EQ(lastWriteTime, now.LastWriteTime);
  struct stat info;
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(mode, info.st_mode & 07777);
}
