#pragma once
// For programs that check the lives of the process-wide objects: printing the record at
// the very end of such a program, and running one from a test.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/runtime/ProcessObjects.h"

// One line per event: "+name" built, "-name" destroyed.
inline void PrintProcessObjectLives() {
  int32_t kept = 0;
  int32_t total = 0;
  const SProcessObjectEvent* events = GetProcessObjectEvents(kept, total);
  for (int32_t i = 0; i < kept; ++i) std::printf("%c%s\n", events[i].Created ? '+' : '-', events[i].Name);
  if (total > kept) std::printf("%d more\n", total - kept);
  std::fflush(stdout);
}

// A program's wait status and its output (standard error included), whole and by lines.
struct SProgramRun {
  int Status = -1;
  std::string Output;
  std::vector<std::string> Lines;
};

inline SProgramRun RunProgram(const std::string& command) {
  SProgramRun run;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.Output.append(buffer, count);
    run.Status = pclose(pipe);
  }
  size_t start = 0;
  for (size_t end = run.Output.find('\n'); end != std::string::npos; end = run.Output.find('\n', start)) {
    run.Lines.push_back(run.Output.substr(start, end - start));
    start = end + 1;
  }
  return run;
}
