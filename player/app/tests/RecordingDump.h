#pragma once
// The record header of a recording as the independent dumper reads it.

#include <sstream>
#include <string>
#include <vector>

#include "player/app/export/tests/ExportTestSupport.h"

namespace exportuitest {

// Valid when the dumper read the whole file.
struct SHeaderDump {
  bool Valid = false;
  uint64_t Frames = 0, Alarms = 0, FirstFrame = 0, LastFrame = 0, IndexOffset = 0;
  bool Masking = false;  // a masking block was read
};

inline uint64_t DumpedTicks(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return 0;
  return std::stoull(line.substr(line.find('(', at) + 1));
}

inline uint64_t DumpedNumber(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + " ");
  return at == std::string::npos ? 0 : std::stoull(line.substr(at + key.size() + 2));
}

// The header and the frame times of one dumper run.
// `password` deciphers a locked file.
inline SHeaderDump DumpHeader(const std::string& path, std::vector<uint64_t>* frameTimes = nullptr,
                              const std::string& password = "") {
  const std::string text = exporttest::Capture(
      "PYTHONUTF8=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/dump_recording " +
      (password.empty() ? std::string() : "--password " + exporttest::Quote(password) + " ") + exporttest::Quote(path) +
      " 2>&1; echo exit=$?");
  SHeaderDump header;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (frameTimes != nullptr && line.rfind("  element 1 ", 0) == 0) frameTimes->push_back(DumpedTicks(line, "image time"));
    if (line.rfind("record at", 0) == 0) {
      header.Frames = DumpedNumber(line, "frames");
      header.Alarms = DumpedNumber(line, "alarms");
    }
    if (line.find("first-frame") != std::string::npos) header.FirstFrame = DumpedTicks(line, "first-frame");
    if (line.find("last-frame") != std::string::npos) header.LastFrame = DumpedTicks(line, "last-frame");
    if (line.rfind("  index-offset", 0) == 0) header.IndexOffset = DumpedNumber(line, "index-offset");
    if (line.rfind("masking ", 0) == 0) header.Masking = true;
    if (line == "exit=0") header.Valid = true;
  }
  return header;
}

// Whole seconds since 1970 of a recording time.
inline int64_t UnixSeconds(uint64_t ticks) { return static_cast<int64_t>((ticks - 116444736000000000) / 10000000); }

}  // namespace exportuitest
