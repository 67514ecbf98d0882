#pragma once
// Test and benchmark support: the elementary streams ffmpeg writes (H.264 Annex B, MPEG-4
// Part 2, AAC in ADTS) split into the frames a camera or microphone delivers. No test
// framework here, so the benchmarks use it too.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// One compressed frame and the codec id a camera would give it (1 JPEG, 3/4 MPEG-4 intra and
// predicted, 5/6/7 H.264 IDR, intra, predicted).
struct SFrame {
  Bytes Data;
  int Codec = 8;
};

inline bool StartCodeAt(const Bytes& b, size_t i) {
  return i + 3 < b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

// A unit ends before the parameter sets, SEI or delimiter that follow a slice, or before a
// slice that starts a new picture (first_mb_in_slice 0). Units with an IDR slice are codec 5,
// the others 7 (B pictures included: a camera calls every non-IDR frame predicted).
inline std::vector<SFrame> SplitH264(const Bytes& stream) {
  std::vector<size_t> starts;  // positions of the zero bytes before each NAL
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (StartCodeAt(stream, i)) {
      starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<SFrame> frames;
  SFrame current;
  bool hasSlice = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k];
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    size_t header = begin;
    while (stream[header] == 0) ++header;
    const int type = stream[header + 1] & 0x1F;
    const bool slice = type == 1 || type == 5;
    const bool firstSlice = slice && (stream[header + 2] & 0x80);
    const bool opensUnit = type == 6 || type == 7 || type == 8 || type == 9 || firstSlice;
    if (hasSlice && opensUnit) {
      frames.push_back(std::move(current));
      current = SFrame();
      hasSlice = false;
    }
    current.Data.insert(current.Data.end(), stream.begin() + static_cast<std::ptrdiff_t>(begin),
                        stream.begin() + static_cast<std::ptrdiff_t>(end));
    if (slice) {
      hasSlice = true;
      if (type == 5) current.Codec = 5;
      else if (current.Codec != 5) current.Codec = 7;
    }
  }
  if (hasSlice) frames.push_back(std::move(current));
  return frames;
}

// MPEG-4 Part 2 elementary stream into frames: headers before a VOP belong to its frame.
inline std::vector<SFrame> SplitMpeg4(const Bytes& stream) {
  std::vector<SFrame> frames;
  SFrame current;
  bool hasVop = false;
  size_t begin = 0;
  for (size_t i = 0; i + 4 <= stream.size(); ++i) {
    if (!StartCodeAt(stream, i)) continue;
    const uint8_t code = stream[i + 3];
    if (hasVop && i > begin) {
      current.Data.assign(stream.begin() + begin, stream.begin() + i);
      frames.push_back(std::move(current));
      current = SFrame();
      hasVop = false;
      begin = i;
    }
    if (code == 0xB6) {
      hasVop = true;
      current.Codec = (stream[i + 4] >> 6) == 0 ? 3 : 4;
    }
    i += 3;
  }
  if (hasVop) {
    current.Data.assign(stream.begin() + begin, stream.end());
    frames.push_back(std::move(current));
  }
  return frames;
}

// ADTS stream into frames by the 13-bit frame length of each header.
inline std::vector<Bytes> SplitAdts(const Bytes& stream) {
  std::vector<Bytes> frames;
  size_t pos = 0;
  while (pos + 7 <= stream.size() && stream[pos] == 0xFF && (stream[pos + 1] & 0xF0) == 0xF0) {
    const size_t length = ((stream[pos + 3] & 3u) << 11) | (stream[pos + 4] << 3) | (stream[pos + 5] >> 5);
    if (length < 7 || pos + length > stream.size()) break;
    frames.emplace_back(stream.begin() + pos, stream.begin() + pos + length);
    pos += length;
  }
  return frames;
}

}  // namespace mediatest
