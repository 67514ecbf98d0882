#pragma once
// Recordings for the tests, made at test time by the independent fixture writer in
// tools/fixtures (flat folders, times in UTC) and shared by the tests of one process.

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/tests/support/PollUntil.h"
#include "platform/os/tests/support/TempFolder.h"

class CRecordingFixtures {
 public:
  static CRecordingFixtures& Get() {
    static CRecordingFixtures fixtures;
    return fixtures;
  }

  // The files `make_cam` (or `make_aud` when the options begin with "aud") writes with the
  // options, in series order; empty when the maker failed.
  std::vector<std::string> Make(const std::string& options) {
    auto found = m_Made.find(options);
    if (found != m_Made.end()) return found->second;
    const std::string out = m_Folder / std::to_string(m_Made.size());
    const bool audio = options.rfind("aud", 0) == 0;
    const std::string command = "TZ=UTC PYTHONUTF8=1 PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " +
                                std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/" +
                                (audio ? "make_aud" : "make_cam") + " '" + out + "' --flat " +
                                (audio ? options.substr(3) : options) + " 2>&1";
    std::string output;
    std::vector<std::string> paths;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t count = 0;
      while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
      if (pclose(pipe) == 0) {
        size_t start = 0;
        for (size_t end = output.find('\n'); end != std::string::npos; start = end + 1, end = output.find('\n', start))
          paths.push_back(output.substr(start, end - start));
      }
    }
    m_Made[options] = paths;
    return paths;
  }

 private:
  CRecordingFixtures() = default;
  CTempFolder m_Folder;
  std::map<std::string, std::vector<std::string>> m_Made;
};

// Small pictures keep the makers quick: 10 frames a second.
inline const char* const kH264Options = "--codec h264 --size 64x48 --rate 10 --gop 5";

// The file devices have no event for "read so far"; the player polls them too.
inline bool WaitFor(const std::function<bool()>& condition) { return PollUntil(condition); }
