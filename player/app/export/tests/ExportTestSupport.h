#pragma once
// Test support of the export: recordings made by the fixture makers in a scratch folder,
// what the independent dumper reads from them, pictures for ImageMagick, and one
// QGuiApplication for the fonts of the overlay.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/media/MediaDataArray.h"
#include "platform/codecs/tests/MediaToolRunner.h"

namespace exporttest {

using mediatest::Bytes;
using mediatest::Capture;

inline QGuiApplication* TestGuiApplication() {
  static int argc = 1;
  static char name[] = "player_export_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  return application;
}

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Runs a fixture maker ("make_cam", "make_aud") into `folder` (flat, times in UTC); the paths
// it wrote, in order.
inline std::vector<std::string> MakeRecording(const std::string& tool, const std::string& folder,
                                              const std::string& arguments) {
  const std::string command = "TZ=UTC PYTHONUTF8=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/" + tool + " " + Quote(folder) + " --flat " + arguments + " 2>&1";
  std::vector<std::string> paths;
  std::istringstream lines(Capture(command));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(folder, 0) == 0 || line.rfind("./", 0) == 0) paths.push_back(line);
  }
  EXPECT_FALSE(paths.empty()) << command;
  return paths;
}

// A frame as the dumper reads it: time and frame type (image) or codec (audio).
struct SDumpedFrame {
  uint64_t Time = 0;
  int Type = 0;
};

// With `extractTo`, the same run of the dumper also writes every frame's data there, back to
// back: each run costs a Python start, seconds on a busy machine.
inline std::vector<SDumpedFrame> DumpFrames(const std::string& path, const std::string& extractTo = "") {
  const std::string text =
      Capture("PYTHONUTF8=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/dump_recording " +
              Quote(path) + (extractTo.empty() ? std::string() : " --extract " + Quote(extractTo)));
  // "  element 1 length 48 image time ... (TICKS) type N ..." (or "audio time ... codec N").
  std::vector<SDumpedFrame> frames;
  std::istringstream lines(text);
  for (std::string row; std::getline(lines, row);) {
    if (row.rfind("  element 1 ", 0) != 0 && row.rfind("  element 3 ", 0) != 0) continue;
    const size_t open = row.find('(');
    const size_t close = row.find(')', open);
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(row.substr(close + 1));
    std::string word;
    int type = 0;
    rest >> word >> type;
    frames.push_back({std::stoull(row.substr(open + 1, close - open - 1)), type});
  }
  return frames;
}

// The data of every frame back to back, as the dumper extracts it.
inline Bytes DumpData(const std::string& path, const std::string& scratch) {
  Capture("PYTHONUTF8=1 /usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) + "/tools/fixtures/dump_recording " +
          Quote(path) + " --extract " + Quote(scratch) + " >/dev/null 2>&1");
  return mediatest::ReadFile(scratch);
}

// A 24-bit bottom-up picture filled by f(x, y) -> {b, g, r} in top-down coordinates.
template <typename F>
void FillPicture(SDecodedFrame& picture, int width, int height, F colourAt) {
  const int stride = BitmapStride(width, 24);
  picture.header = BITMAPINFOHEADER{};
  picture.header.biSize = 40;
  picture.header.biWidth = width;
  picture.header.biHeight = height;
  picture.header.biPlanes = 1;
  picture.header.biBitCount = 24;
  picture.header.biSizeImage = static_cast<uint32_t>(stride * height);
  picture.bitmap = CDataArray(stride * height, 0, stride * height);
  uint8_t* bits = ArrayBytes(picture.bitmap);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [b, g, r] = colourAt(x, y);
      uint8_t* pixel = bits + static_cast<size_t>(height - 1 - y) * stride + x * 3;
      pixel[0] = b;
      pixel[1] = g;
      pixel[2] = r;
    }
  }
}

// The {b, g, r} of a pixel in top-down coordinates.
inline std::array<uint8_t, 3> PixelAt(const SDecodedFrame& picture, int x, int y) {
  const int height = picture.header.biHeight;
  const int stride = BitmapStride(picture.header.biWidth, 24);
  const uint8_t* pixel = ArrayBytes(picture.bitmap) + static_cast<size_t>(height - 1 - y) * stride + x * 3;
  return {pixel[0], pixel[1], pixel[2]};
}

// The picture as a binary PPM (for ImageMagick).
inline void WritePpm(const SDecodedFrame& picture, const std::string& path) {
  const int width = picture.header.biWidth;
  const int height = picture.header.biHeight;
  Bytes bytes;
  const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  bytes.insert(bytes.end(), head.begin(), head.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [b, g, r] = PixelAt(picture, x, y);
      bytes.push_back(r);
      bytes.push_back(g);
      bytes.push_back(b);
    }
  }
  mediatest::WriteFile(path, bytes);
}

// ImageMagick's count of differing pixels of two pictures (or of the same crop of both).
inline long DifferingPixels(const std::string& a, const std::string& b, const std::string& crop = "") {
  const std::string cut = crop.empty() ? "" : "[" + crop + "]";
  const std::string text =
      Capture("/usr/bin/compare -metric AE " + Quote(a + cut) + " " + Quote(b + cut) + " null: 2>&1");
  return text.empty() ? -1 : std::stol(text);
}

}  // namespace exporttest
