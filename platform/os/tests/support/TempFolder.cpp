/*
 * Makes a uniquely named folder, deletes its whole tree at the end, and offers helpers that read
 * and write files as plain bytes. An empty m_Path records that the folder could not be made, and
 * the destructor then touches nothing.
 */
#include "platform/os/tests/support/TempFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

CTempFolder::CTempFolder() {
  char pattern[] = "/tmp/reelvant-test-XXXXXX";
  // mkdtemp fills in the X characters in place, so pattern has to be a writable array.
  if (mkdtemp(pattern) != nullptr) m_Path = pattern;
}

CTempFolder::~CTempFolder() {
  if (m_Path.empty()) return;
  std::error_code ignored;
  // A test may have taken rights away; give them back so that everything goes.
  fs::permissions(m_Path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto entry = fs::recursive_directory_iterator(m_Path, ignored); entry != fs::recursive_directory_iterator();
       entry.increment(ignored)) {
    // Changing permissions follows a symbolic link, and its target may lie outside the folder.
    if (!entry->is_symlink(ignored))
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(m_Path, ignored);
}

std::string CTempFolder::Write(const std::string& name, const std::string& bytes) const {
  const std::string path = *this / name;
  WriteText(path, bytes);
  return path;
}

void CTempFolder::WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string CTempFolder::ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool CTempFolder::Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}
