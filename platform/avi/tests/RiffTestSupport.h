#pragma once
// Test support of the AVI layer: paths for the shell, and whether a file says it is a
// complete RIFF file.

#include <string>

#include "platform/codecs/tests/MediaToolRunner.h"

namespace rifftest {

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

inline bool StartsAsRiff(const std::string& path) {
  const mediatest::Bytes bytes = mediatest::ReadFile(path);
  return bytes.size() >= 4 && std::string(bytes.begin(), bytes.begin() + 4) == "RIFF";
}

}  // namespace rifftest
