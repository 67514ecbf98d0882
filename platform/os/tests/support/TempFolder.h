#pragma once
// A fresh folder under /tmp for one test, removed with everything in it (read-only parts
// too) when the object goes.

#include <string>

class CTempFolder {
 public:
  CTempFolder();
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& Path() const { return m_Path; }
  std::string operator/(const std::string& name) const { return m_Path + "/" + name; }
  // Writes the bytes to a file of the folder; its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

  static void WriteText(const std::string& path, const std::string& text);
  // Empty when the file cannot be read.
  static std::string ReadText(const std::string& path);
  static bool Exists(const std::string& path);

 private:
  std::string m_Path;
};
