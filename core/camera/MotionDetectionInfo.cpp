/*
 * Writes and reads what the detector found in a frame, as a binary part or as text, and adapts
 * detection settings to the video codec. Both readers hand single boxes to SDetectedObject and
 * advance by the position it returns. They differ in the list they fill: the binary reader empties
 * it first, the text reader appends to it.
 */
#include "core/camera/MotionDetectionInfo.h"

#include "core/runtime/TextRoutines.h"

namespace {

constexpr uint8_t kResultVersion = 1;
constexpr int32_t kResultHeadSize = 13;

// sscanf's "%d" followed by one literal character; false when either is missing.
bool ScanNumberThen(std::string_view& rest, char follower, int32_t& value) {
  int64_t number = 0;
  const size_t used = ScanDecimalNumber(rest, number);
  if (used == 0) return false;
  rest.remove_prefix(used);
  value = static_cast<int32_t>(number);
  // A follower of '\0' asks for no literal at all; the text after the number is then left in
  // place.
  if (follower == '\0') return true;
  if (rest.empty() || rest.front() != follower) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

CDataArray BuildDetectionResultPart(const std::vector<SDetectedObject>& boxes, int32_t color) {
  CDataArray part;
  part.AppendByte(kResultVersion);
  part.AppendDword(static_cast<uint32_t>(color));
  // Version, colour and these eight bytes make up the 13 bytes of kResultHeadSize.
  part.AppendDword(0);
  part.AppendDword(0);
  for (const SDetectedObject& box : boxes) part.Append(box.Pack());
  return part;
}

bool ReadDetectionResultPart(const CDataArray& data, std::vector<SDetectedObject>& boxes, int32_t& color) {
  boxes.clear();
  if (data.GetLength() < kResultHeadSize || data.GetAt(0) != kResultVersion) return false;
  color = static_cast<int32_t>(data.GetDword(1));
  // The box count is not stored but follows from the length: 50 bytes give (50 - 13) / 17 = 2
  // boxes, with 3 bytes left over.
  const int32_t count = (data.GetLength() - kResultHeadSize) / SDetectedObject::kPackedSize;
  for (int32_t i = 0, at = kResultHeadSize; i < count; ++i) {
    SDetectedObject box;
    at = box.Unpack(data, at);
    if (at < 0) return false;
    boxes.push_back(box);
  }
  return true;
}

bool ParseColorTriple(std::string_view text, std::vector<SDetectedObject>& boxes, int32_t& color) {
  if (text.empty() || text.front() != '[') return false;
  std::string_view rest = text.substr(1);
  int32_t red = 0;
  int32_t green = 0;
  int32_t blue = 0;
  // Blue asks for no follower because the "]" is searched for separately below, which lets other
  // characters stand before it.
  if (!ScanNumberThen(rest, ',', red) || !ScanNumberThen(rest, ',', green) || !ScanNumberThen(rest, '\0', blue)) {
    return false;
  }
  // Red is the lowest byte: "[0,255,0]" gives 65280, that is 0xFF00. The colour is set before the
  // "]" is looked for, so it may have changed even when the answer is false.
  color = red + green * 256 + blue * 65536;
  const size_t close = text.find(']');
  if (close == std::string_view::npos) return false;
  // Skips the "]" and one separator, whatever character that is: in "[0,255,0]" the bracket is at
  // 8 and the first box is read from 10.
  int32_t position = static_cast<int32_t>(close) + 2;
  while (position < static_cast<int32_t>(text.size())) {
    SDetectedObject box;
    const int32_t next = box.Parse(text, position);
    // A box that does not scan ends the list without an error; the boxes before it are kept.
    if (next < 0) break;
    boxes.push_back(box);
    position = next + 1;
  }
  return true;
}

bool NormalizeMotionDetectionInfoList(int32_t videoCodec, std::vector<SMotionDetectionInfo>& list) {
  // Codecs whose frames the detector cannot thin out by time.
  if (videoCodec != 1 && videoCodec != 4) return false;
  bool changed = false;
  for (SMotionDetectionInfo& info : list) {
    // Settings that are already dense keep their own history and candidate counts.
    if (!info.SparseFrame) continue;
    info.SparseFrame = false;
    info.Parameters.PreviousFrames = 10;
    info.Parameters.CandidateFrames = 10;
    changed = true;
  }
  return changed;
}
