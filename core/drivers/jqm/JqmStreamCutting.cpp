/*
 * Finds the frames in a received piece of a JPEG multipart, MPEG-4 or H.264 stream and reports
 * them as offsets, without copying bytes or keeping state between calls. For the two video streams
 * a cutting function walks the start codes from the front, stops at the first frame whose end is
 * not in the piece and gives that place as the tail; the matching analysing function then reads
 * one cut frame, with offsets counted from the frame's start. For JPEG the part markers are listed
 * first, and the picture's start is looked for separately. The caller has to put the tail in front
 * of the next piece, or the frame that spans the two is lost.
 */
#include "core/drivers/jqm/JqmStreamCutting.h"

#include <algorithm>
#include <initializer_list>

namespace jqm_cutting {

namespace {

// Ends before the line break of the Content-Type line, so that a CamPos line right after it, or
// the blank line that ends the header, can still be matched with its leading "\r\n".
constexpr char kPartBoundary[] = "\r\n--myboundary\r\nContent-Type: image/jpeg";
constexpr int32_t kPartBoundaryLength = sizeof(kPartBoundary) - 1;
constexpr char kStreamEnd[] = "\r\n--myboundary--";
constexpr int32_t kStreamEndLength = sizeof(kStreamEnd) - 1;
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr char kCamPosLine[] = "\r\nCamPos: ";
constexpr char kCamPos[] = "CamPos: ";
// The 8 characters of "CamPos: ", 15 of position digits and one for the moving mark.
constexpr int32_t kCamPosLength = 24;
// How far past the boundary text the end of a part header is looked for.
constexpr int32_t kHeaderWindow = 256;
constexpr int32_t kJpegWindow = 128;
constexpr int32_t kCamPosWindow = 128;

constexpr uint32_t kVisualObjectSequence = 0x000001B0;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kVideoObjectPlane = 0x000001B6;
constexpr uint32_t kVideoObjectLayer = 0x00000120;

constexpr uint32_t kSei = 0x00000106;
constexpr uint32_t kSlice = 0x00000121;
constexpr uint32_t kIdrSlice = 0x00000125;
constexpr uint32_t kSequenceParameterSet = 0x00000127;
constexpr uint32_t kPictureParameterSet = 0x00000128;

// Reads four bytes, most significant first, so 00 00 01 B6 gives 0x000001B6. The caller must make
// sure that at + 4 does not pass the end of the data.
uint32_t ReadCode(const uint8_t* data, int32_t at) {
  return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

// The first of the start codes at or after from whose four bytes lie before to; -1 when none.
int32_t FindCode(const uint8_t* data, int32_t from, int32_t to, std::initializer_list<uint32_t> codes) {
  for (int32_t at = std::max(from, 0); at + 4 <= to; ++at) {
    // The codes looked for here all begin with 00 00 01, so other positions are dropped without
    // reading a code.
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
    const uint32_t code = ReadCode(data, at);
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) return at;
  }
  return -1;
}

// "CamPos: " and up to 24 characters from it, inside [from, to).
SRegion FindCamPos(const uint8_t* data, int32_t from, int32_t to) {
  const int32_t at = FindBytes(data, from, to, kCamPos, sizeof(kCamPos) - 1);
  if (at < 0) return {};
  return {at, std::min(at + kCamPosLength, to)};
}

}  // namespace

// A negative from counts as 0, and an empty pattern is never found. The caller must keep to within
// the buffer, as only the range itself is checked here.
int32_t FindBytes(const uint8_t* data, int32_t from, int32_t to, const void* pattern, int32_t patternLength) {
  if (from < 0) from = 0;
  if (patternLength <= 0 || to - from < patternLength) return -1;
  const auto* first = static_cast<const uint8_t*>(pattern);
  const uint8_t* end = data + to;
  const uint8_t* hit = std::search(data + from, end, first, first + patternLength);
  return hit == end ? -1 : static_cast<int32_t>(hit - data);
}

bool FindJpegPairs(const uint8_t* data, int32_t length, std::vector<SJpegMarker>& markers) {
  markers.clear();
  for (int32_t from = 0;;) {
    const int32_t hit = FindBytes(data, from, length, kPartBoundary, kPartBoundaryLength);
    if (hit < 0) break;
    const int32_t searched = hit + kPartBoundaryLength;
    const int32_t end = FindBytes(data, searched, std::min(searched + kHeaderWindow, length), kHeaderEnd, 4);
    // The header is cut off by the end of the piece or longer than the window. The boundary is
    // left out of the list, so the markers hold only parts whose body start is known.
    if (end < 0) break;
    SJpegMarker marker;
    marker.Boundary = hit;
    marker.BodyStart = end + 4;
    const int32_t line =
        FindBytes(data, searched, std::min(searched + kCamPosWindow, marker.BodyStart), kCamPosLine, 10);
    // The 2 skips the line break, so the region starts at "CamPos: ". A text shorter than 24
    // characters is limited by the end of the header and may then include line breaks.
    if (line >= 0) marker.CamPos = {line + 2, std::min(line + 2 + kCamPosLength, marker.BodyStart)};
    markers.push_back(marker);
    // The next boundary comes after this header, never inside it.
    from = marker.BodyStart;
  }
  return !markers.empty();
}

// The end marker is looked for only when no complete part header was found. The two texts cannot
// be confused: after "myboundary" one goes on with a line break, the other with "--".
bool FindJpegMarkers(const uint8_t* data, int32_t length, std::vector<SJpegMarker>& markers) {
  if (FindJpegPairs(data, length, markers)) return true;
  const int32_t end = FindBytes(data, 0, length, kStreamEnd, kStreamEndLength);
  if (end < 0) return false;
  SJpegMarker marker;
  marker.Boundary = end;
  marker.BodyStart = end + kStreamEndLength;
  markers.push_back(marker);
  return true;
}

int32_t FindJpegStart(const uint8_t* data, int32_t begin, int32_t end) {
  static const uint8_t kStart[2] = {0xFF, 0xD8};
  return FindBytes(data, begin, std::min(begin + kJpegWindow, end), kStart, 2);
}

ECutResult CutMpeg4Frames(const uint8_t* data, int32_t length, std::vector<SRegion>& frames, int32_t& tail,
                          uint32_t* badCode, bool resynchronise) {
  frames.clear();
  int32_t p = 0;
  while (p + 4 <= length) {
    const uint32_t code = ReadCode(data, p);
    // The cut must stand on a start code here: at the start of the piece, or where the previous
    // frame ended.
    if (code != kVisualObjectSequence && code != kVideoObjectLayer && code != kUserData && code != kVideoObjectPlane) {
      const int32_t next = resynchronise ? FindCode(data, p, length, {kVisualObjectSequence}) : -1;
      if (next >= 0) {
        // This moves forward every time, since the code at p was just seen not to be a sequence
        // start; the loop cannot hang here.
        p = next;
        continue;
      }
      if (badCode != nullptr) *badCode = code;
      tail = p;
      return ECutResult::BadStart;
    }
    // Searched from p itself, so headers in front of the plane join its frame, and a frame that
    // begins with its plane is found at once.
    const int32_t plane = FindCode(data, p, length, {kVideoObjectPlane});
    if (plane < 0) break;
    // A frame is complete only when the next start code is seen. With headers at 0, the plane at
    // 40 and the next code at 900, the frame is 0 to 900; if no code follows, everything from 0
    // stays in the tail.
    const int32_t end =
        FindCode(data, plane + 4, length, {kVisualObjectSequence, kVideoObjectLayer, kUserData, kVideoObjectPlane});
    if (end < 0) break;
    frames.push_back({p, end});
    p = end;
  }
  // Also reached with fewer than four bytes left, which may be the beginning of a start code.
  tail = p;
  return frames.empty() ? ECutResult::NoFrames : ECutResult::Ok;
}

SMpeg4FrameInfo AnalyseMpeg4Frame(const uint8_t* frame, int32_t length) {
  SMpeg4FrameInfo info;
  const int32_t plane = FindCode(frame, 0, length, {kVideoObjectPlane});
  if (plane < 0) return info;
  // The coding type is in the byte after the four-byte plane code, so that byte must be there too.
  if (plane + 5 > length) {
    info.Type = EMpeg4Frame::TooShort;
    return info;
  }
  // The top two bits hold the coding type: 0x10 gives 0, an I-frame, and 0x50 gives 1, a P-frame.
  switch (frame[plane + 4] >> 6) {
    case 0:
      info.Type = EMpeg4Frame::Intra;
      break;
    case 1:
      info.Type = EMpeg4Frame::Predicted;
      break;
    default:
      info.Type = EMpeg4Frame::Unsupported;
      return info;
  }
  const int32_t user = FindCode(frame, 0, length, {kUserData});
  if (user < 0) return info;
  const int32_t userPlane = FindCode(frame, user + 4, length, {kVideoObjectPlane});
  if (userPlane < 0) return info;
  const int32_t layer = FindCode(frame, user + 4, userPlane, {kVideoObjectLayer});
  // The block ends at a layer header if one stands before the plane, so cutting the block out
  // keeps the header the decoder needs.
  info.UserData = {user, layer >= 0 ? layer : userPlane};
  info.CamPos = FindCamPos(frame, user + 4, userPlane);
  return info;
}

ECutResult CutH264Frames(const uint8_t* data, int32_t length, std::vector<SRegion>& frames, int32_t& tail,
                         uint32_t* badCode) {
  frames.clear();
  int32_t p = 0;
  while (p + 4 <= length) {
    const uint32_t code = ReadCode(data, p);
    // For 00 00 00 01 27 this steps one byte on, and the next read gives 00 00 01 27.
    if (code == 0x00000001) {
      ++p;
      continue;
    }
    if (code != kSei && code != kSlice && code != kIdrSlice && code != kSequenceParameterSet &&
        code != kPictureParameterSet) {
      if (badCode != nullptr) *badCode = code;
      tail = p;
      return ECutResult::BadStart;
    }
    int32_t slice = -1;
    // The first code decides which slice completes the frame: a parameter set waits for an IDR
    // slice, an SEI for an ordinary one.
    if (code == kSequenceParameterSet) {
      slice = FindCode(data, p, length, {kIdrSlice});
    } else if (code == kSei) {
      slice = FindCode(data, p, length, {kSlice});
    }
    if (slice < 0) break;
    // The search starts behind the frame's own slice code. If the next start code has four bytes,
    // it is found at its second one, and its first zero stays at the end of this frame.
    const int32_t end = FindCode(data, slice + 4, length, {kSei, kSequenceParameterSet, kSlice});
    if (end < 0) break;
    frames.push_back({p, end});
    p = end;
  }
  tail = p;
  return frames.empty() ? ECutResult::NoFrames : ECutResult::Ok;
}

SH264FrameInfo AnalyseH264Frame(const uint8_t* frame, int32_t length) {
  SH264FrameInfo info;
  if (length < 4) return info;
  // Relies on the frame beginning as CutH264Frames cuts it, with a parameter set for an IDR frame
  // and an SEI for a P-frame.
  const bool idr = ReadCode(frame, 0) == kSequenceParameterSet;
  const uint32_t sliceCode = idr ? kIdrSlice : kSlice;
  const int32_t slice = FindCode(frame, 0, length, {sliceCode});
  if (slice < 0 || slice + 4 > length) return info;
  info.Type = idr ? EH264Frame::Idr : EH264Frame::Predicted;
  const int32_t sei = FindCode(frame, 0, length, {kSei});
  if (sei >= 0) {
    // The position counts only when a slice follows the SEI; without one the region stays empty
    // and the frame type still holds.
    const int32_t seiSlice = FindCode(frame, sei + 4, length, {sliceCode});
    if (seiSlice >= 0) info.CamPos = FindCamPos(frame, sei + 4, seiSlice);
  }
  return info;
}

}  // namespace jqm_cutting
