// The cutters of the maker's camera streams over arbitrary pieces: every region they give
// lies inside the piece, regions follow one another, and the tail is where the last one ends.
// Input: a mode byte (low bits: 0 JPEG multipart, 1 MPEG-4, 2 H.264; bit 7: resynchronise the
// MPEG-4 cut as the second stream does, pairs only for JPEG), then the piece.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/drivers/jqm/JqmStreamCutting.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

void CheckInside(const jqm_cutting::SRegion& region, int32_t begin, int32_t end) {
  if (region.End == region.Begin) return;
  Check(region.Begin >= begin && region.Begin < region.End && region.End <= end);
}

void CheckFrames(const std::vector<jqm_cutting::SRegion>& frames, int32_t tail, int32_t length,
                 jqm_cutting::ECutResult result) {
  int32_t previous = 0;
  for (const jqm_cutting::SRegion& frame : frames) {
    Check(frame.Begin >= previous && frame.Begin < frame.End && frame.End <= length);
    previous = frame.End;
  }
  Check(tail >= previous && tail <= length);
  if (result == jqm_cutting::ECutResult::Ok) Check(!frames.empty() && tail == frames.back().End);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const uint8_t mode = (data[0] & 0x7F) % 3;
  const bool secondary = (data[0] & 0x80) != 0;
  // A copy of exactly the piece's size, so that a read past its end is seen.
  const std::vector<uint8_t> piece(data + 1, data + size);
  const auto length = static_cast<int32_t>(piece.size());
  const uint8_t* bytes = piece.data();
  if (mode == 0) {
    std::vector<jqm_cutting::SJpegMarker> markers;
    const bool found = secondary ? jqm_cutting::FindJpegPairs(bytes, length, markers)
                                 : jqm_cutting::FindJpegMarkers(bytes, length, markers);
    if (!found) return 0;
    int32_t previous = 0;
    for (const jqm_cutting::SJpegMarker& marker : markers) {
      Check(marker.Boundary >= previous && marker.Boundary < marker.BodyStart && marker.BodyStart <= length);
      CheckInside(marker.CamPos, marker.Boundary, marker.BodyStart);
      const int32_t start = jqm_cutting::FindJpegStart(bytes, previous, marker.Boundary);
      Check(start < 0 || (start >= previous && start + 2 <= marker.Boundary));
      previous = marker.BodyStart;
    }
  } else if (mode == 1) {
    std::vector<jqm_cutting::SRegion> frames;
    int32_t tail = 0;
    const jqm_cutting::ECutResult result =
        jqm_cutting::CutMpeg4Frames(bytes, length, frames, tail, nullptr, secondary);
    CheckFrames(frames, tail, length, result);
    for (const jqm_cutting::SRegion& frame : frames) {
      const int32_t frameLength = frame.End - frame.Begin;
      const jqm_cutting::SMpeg4FrameInfo info = jqm_cutting::AnalyseMpeg4Frame(bytes + frame.Begin, frameLength);
      CheckInside(info.UserData, 0, frameLength);
      CheckInside(info.CamPos, 0, frameLength);
    }
  } else {
    std::vector<jqm_cutting::SRegion> frames;
    int32_t tail = 0;
    const jqm_cutting::ECutResult result = jqm_cutting::CutH264Frames(bytes, length, frames, tail);
    CheckFrames(frames, tail, length, result);
    for (const jqm_cutting::SRegion& frame : frames) {
      const int32_t frameLength = frame.End - frame.Begin;
      const jqm_cutting::SH264FrameInfo info = jqm_cutting::AnalyseH264Frame(bytes + frame.Begin, frameLength);
      CheckInside(info.CamPos, 0, frameLength);
    }
  }
  return 0;
}
