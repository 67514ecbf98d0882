#pragma once
// What the benchmark programs share: running a tool and reading what it printed.

#include <cstdio>
#include <string>

// The command's standard output and error.
inline std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}
