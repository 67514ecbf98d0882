/*
 * Checks that the marker is created as an empty file beside the running executable, and that a
 * second call leaves an existing file alone.
 */
#include "core/runtime/MarkerFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// The marker goes beside the program file whatever the program is called.
TEST(MarkerFile, ErrorLedMarkerIsCreatedOnceInTheProgramsFolder) {
  const std::filesystem::path marker = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".errorled";
  // A marker left by an earlier run would hide a failure to create it.
  std::filesystem::remove(marker);
  CRuntimeLogCapture capture;

  CreateErrorLedMarker();
  ASSERT_TRUE(std::filesystem::is_regular_file(marker));
  EXPECT_EQ(std::filesystem::file_size(marker), 0u);

  // Text in the file makes a truncating second call visible.
  CTempFolder::WriteText(marker.string(), "kept");
  CreateErrorLedMarker();
  EXPECT_EQ(CTempFolder::ReadText(marker.string()), "kept");
  EXPECT_TRUE(capture.Take().empty());
  std::filesystem::remove(marker);
}

}  // namespace
