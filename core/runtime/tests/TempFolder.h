/*
 * Ties a directory under /tmp to the life of one object and offers small helpers that read and
 * write files as unchanged bytes.
 */
#pragma once
// A fresh folder per test, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class CTempFolder {
 public:
  CTempFolder() {
    // Has to be a writable array, as mkdtemp replaces the X characters in place with the name it
    // chose.
    char pattern[] = "/tmp/reelvant-runtime-XXXXXX";
    m_Path = mkdtemp(pattern);
  }
  ~CTempFolder() {
    std::error_code ignored;
    // A test may have taken rights away from a folder, which would keep remove_all from emptying
    // it. Each entry gets them back before the iterator goes on and descends into it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Path, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_Path, ignored);
  }
  // A copy would delete the same folder a second time, while the other object still uses it.
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::string& Path() const { return m_Path; }
  std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
  }

 private:
  std::string m_Path;
};
