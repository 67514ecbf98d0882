#pragma once
// Test support: a private temporary folder, running ffmpeg and friends (the elementary streams
// they write are split into frames by StreamSplitters.h), and picture comparison.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codecs/tests/StreamSplitters.h"

namespace mediatest {

class CTempFolder {
 public:
  CTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reelvant-media-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_Path = pattern;
  }
  ~CTempFolder() {
    std::error_code ignored;
    if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ignored);
  }
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  std::string operator/(const std::string& name) const { return (m_Path / name).string(); }

 private:
  std::filesystem::path m_Path;
};

// Runs a shell command quietly; true when it exited with 0.
inline bool Run(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  const int status = std::system(quiet.c_str());
  if (status != 0) ADD_FAILURE() << "command failed (" << status << "): " << command;
  return status == 0;
}

// ffmpeg with the options every fixture maker wants.
inline bool Ffmpeg(const std::string& arguments) {
  return Run("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments);
}

// Runs a command and returns what it printed.
inline std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Peak signal-to-noise ratio in dB of two equally long byte pictures; 99 for identical ones.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * count / sum);
}

}  // namespace mediatest
