#pragma once
// Test support: recordings laid out as an index file's folder expects them.

#include <filesystem>
#include <string>

namespace enginetest {

// Copies a recording into the folder's "data/<kind>" ("cam" or "aud") and returns the make_qlx
// argument that lists it.
inline std::string AddToIndexFolder(const std::filesystem::path& root, const std::string& file, const char* kind) {
  const std::string name = std::filesystem::path(file).filename().string();
  std::filesystem::copy_file(file, root / "data" / kind / name);
  return std::string(" --") + kind + " '" + name + "'";
}

}  // namespace enginetest
