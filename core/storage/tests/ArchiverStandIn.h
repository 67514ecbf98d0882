#pragma once
// Test support: the stand-in archiving process (archiver.py) and xmllint over the files the
// exchange writes.

#include <cstdio>
#include <string>
#include <vector>

// Runs the command; its output (stdout and stderr). ok is false when it did not end with 0.
inline std::string RunCommand(const std::string& command, bool* ok = nullptr) {
  std::string output;
  bool ended = false;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
    ended = pclose(pipe) == 0;
  }
  if (ok != nullptr) *ok = ended;
  return output;
}

// Answers every pending action of the archive folder (see archiver.py); the result files.
inline std::vector<std::string> RunArchiver(const std::string& root, const std::string& answers) {
  bool ok = false;
  const std::string output = RunCommand("/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                                            "/core/storage/tests/archiver.py '" + root + "' '" + answers + "'",
                                        &ok);
  std::vector<std::string> results;
  if (!ok) return {"failed: " + output};
  size_t start = 0;
  for (size_t end = output.find('\n'); end != std::string::npos; start = end + 1, end = output.find('\n', start))
    results.push_back(output.substr(start, end - start));
  return results;
}

// The string value of the XPath expression in the file.
inline std::string XPath(const std::string& file, const std::string& expression) {
  std::string value = RunCommand("xmllint --xpath 'string(" + expression + ")' '" + file + "'");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}
