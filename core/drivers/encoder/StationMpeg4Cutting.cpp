/*
 * Walks the piece from front to back: each pass finds the next start code, settles the frame's end
 * from an announced size or from the marker that follows, and goes on from that end. Bytes between
 * frames are skipped, so a region holds no announcement text.
 */
#include "core/drivers/encoder/StationMpeg4Cutting.h"

#include <cstdlib>
#include <string>

namespace station_cutting {

namespace {

constexpr uint8_t kSequence[] = {0, 0, 1, 0xB0};
constexpr uint8_t kPlane[] = {0, 0, 1, 0xB6};
constexpr uint8_t kStartCode[] = {0, 0, 1};
constexpr char kFrameSize[] = "FrameSize:";
constexpr int32_t kFrameSizeLength = sizeof(kFrameSize) - 1;

// A negative offset stands for "not found" and must not win as the smaller number.
int32_t Earliest(int32_t a, int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// The number after "FrameSize:" at, within 20 characters and up to "\n"; false when none reads.
bool ReadFrameSize(const uint8_t* data, int32_t at, int32_t limit, int64_t& size) {
  std::string text;
  for (int32_t i = at + kFrameSizeLength; i < limit && i < at + kFrameSizeLength + 20 && data[i] != '\n'; ++i)
    text.push_back(static_cast<char>(data[i]));
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str() + first, &end, 10);
  if (end == text.c_str() + first) return false;
  size = value;
  return true;
}

}  // namespace

EStationCut CutFrames(const uint8_t* data, int32_t length, int32_t maximum, std::vector<jqm_cutting::SRegion>& frames,
                      int32_t& tail) {
  using jqm_cutting::FindBytes;
  int32_t position = 0;
  EStationCut result = EStationCut::Ok;
  while (position < length) {
    const int32_t start = Earliest(FindBytes(data, position, length, kPlane, 4),
                                   FindBytes(data, position, length, kSequence, 4));
    if (start < 0) break;
    // Only the gap before the start code is searched; a later announcement belongs to another
    // frame.
    const int32_t header = FindBytes(data, position, start, kFrameSize, kFrameSizeLength);
    int32_t end = -1;
    if (header >= 0) {
      int64_t size = 0;
      if (!ReadFrameSize(data, header, start, size) || size < 0 || size > maximum) {
        result = EStationCut::BadSize;
        break;
      }
      // Summed in 64 bits so it cannot overflow. With start 20, size 500 and length 400, 520 > 400
      // leaves the frame in the tail.
      if (int64_t{start} + size > length) break;
      end = start + static_cast<int32_t>(size);
    } else {
      // When start is a sequence header, its object plane is sought first, so both stay in one
      // frame.
      const int32_t plane = FindBytes(data, start, length, kPlane, 4);
      if (plane < 0) break;
      end = Earliest(FindBytes(data, plane + 4, length, kStartCode, 3),
                     FindBytes(data, plane + 4, length, kFrameSize, kFrameSizeLength));
      if (end < 0) break;
    }
    frames.push_back({start, end});
    position = end;
  }
  // This is the end of the last listed frame, so the tail keeps the size text before an unfinished
  // frame.
  tail = position;
  if (result == EStationCut::Ok && frames.empty()) return EStationCut::NoFrames;
  return result;
}

}  // namespace station_cutting
