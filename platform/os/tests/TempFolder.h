/*
 * mkdtemp fills in the X characters of the pattern in place and creates the directory under that
 * name; the destructor deletes the whole tree.
 */
#pragma once
// A fresh folder per test, removed with everything in it afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

class CTempFolder {
 public:
  CTempFolder() {
    char pattern[] = "/tmp/reelvant-os-XXXXXX";
    m_Path = mkdtemp(pattern);
  }
  ~CTempFolder() {
    std::error_code ignored;
    // A test may have taken its own rights to the folder away, and remove_all could not list or
    // empty it without them.
    std::filesystem::permissions(m_Path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_Path, ignored);
  }
  const std::string& Path() const { return m_Path; }
  std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_Path;
};
