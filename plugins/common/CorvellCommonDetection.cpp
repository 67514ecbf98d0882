// Object detection settings (the windowed kind and the LOD kind), the detection raw data
// stream, tampering detection and audio detection.

#include <string>
#include <string_view>

#include "plugins/common/CorvellCommon.h"
#include "plugins/common/ReplyScan.h"

namespace {

// The index is the size class that the LOD kind keeps in minimumWidth: 0 small, 1 middle, 2 large.
// Reading and sending both rely on this order.
constexpr const char* kSizeClasses[] = {"small", "middle", "large"};
// The LOD settings hold for every preset position and the current one alike.
constexpr int32_t kLodRecordCount = 17;
constexpr int32_t kRawDataPartBytes = 1024;

// Lets each matching branch of ReadDetectionItem hand over the set number and report success in
// one return.
bool Named(int32_t& number, int32_t set) {
  number = set;
  return true;
}

// One item of an "objectdetection" reply into the record: false for an item of no known
// form, else true with the set number the item names.
bool ReadDetectionItem(std::string_view item, SLibDDetectionParam& param, int32_t& number) {
  // Room for the longest form, an area item: the set number and four coordinates.
  int32_t n[5];
  std::string word;
  // The mode word is dropped, as is the candidate frame below, but both items still count as known
  // because their set number can open a new set.
  if (corvell::ScanEntry(item, "Od%dMode=%s", n, &word) == 2) return Named(number, n[0]);
  if (corvell::ScanEntry(item, "Od%dCandidateFrame=%d", n) == 2) return Named(number, n[0]);
  // All three colours land in the one threshold of every window, so the last of them in the reply
  // stays. SetDetectionParam sends that one value back for all three.
  for (const char* format : {"Od%dThresholdR=%d", "Od%dThresholdG=%d", "Od%dThresholdB=%d"}) {
    if (corvell::ScanEntry(item, format, n) != 2) continue;
    for (SLibDDetectionWindow& window : param.windows) window.threshold = n[1];
    return Named(number, n[0]);
  }
  if (corvell::ScanEntry(item, "Od%dMinObjectSize=%d,%d", n) == 3) {
    for (SLibDDetectionWindow& window : param.windows) {
      window.minimumWidth = n[1];
      window.minimumHeight = n[2];
    }
    return Named(number, n[0]);
  }
  if (corvell::ScanEntry(item, "Od%dMaxObjectSize=%d,%d", n) == 3) {
    for (SLibDDetectionWindow& window : param.windows) {
      window.maximumWidth = n[1];
      window.maximumHeight = n[2];
    }
    return Named(number, n[0]);
  }
  for (int32_t k = 1; k <= 4; ++k) {
    SLibDDetectionWindow& window = param.windows[static_cast<size_t>(k - 1)];
    // Only the window number is filled in here; the %d stays in the text for ScanEntry to read the
    // set number. Window 2 gives "Od%dWin2" and goes into windows[1].
    const std::string prefix = "Od%dWin" + std::to_string(k);
    if (corvell::ScanEntry(item, prefix + "=%s", n, &word) == 2) {
      window.on = word == "on" ? 1 : 0;
      return Named(number, n[0]);
    }
    if (corvell::ScanEntry(item, prefix + "Area=%d,%d,%d,%d", n) == 5) {
      // Replaces the list with exactly two points, the count SetDetectionParam demands:
      // "Od01Win2Area=10,20,300,200" gives (10,20) and (300,200).
      window.points = {{n[1], n[2]}, {n[3], n[4]}};
      return Named(number, n[0]);
    }
    if (corvell::ScanEntry(item, prefix + "Mode=%s", n, &word) == 2) {
      // Any word but "det" becomes 1, which SetDetectionParam sends back as "mask".
      window.mode = word == "det" ? 0 : 1;
      return Named(number, n[0]);
    }
  }
  return false;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

// Fills the list from one of two replies, chosen by m_LodDetection. In both cases the old entries
// are released only once the reply is in, so a failed inquiry leaves the caller's list alone.
int32_t CCorvellCommon::GetDetectionParam(std::vector<SLibDDetectionParam>* list, int32_t* positionMode) {
  if (list == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (m_LodDetection) {
    if (!InquireGroup("lod", reply)) return GetLastErrorCode();
    ReleaseDetectionParam(list);
    SLibDDetectionParam param;
    std::string value;
    if (FindReplyValue(reply, "LODMinObjectSize=", value)) {
      // Stays -1 for a word outside kSizeClasses, which ends the call with kLibDNothingDone. A
      // reply without the key keeps the record's default instead.
      int32_t sizeClass = -1;
      for (int32_t i = 0; i < 3; ++i) {
        if (value == kSizeClasses[i]) sizeClass = i;
      }
      if (sizeClass < 0) return kLibDNothingDone;
      param.windows[0].minimumWidth = sizeClass;
    }
    if (FindReplyValue(reply, "LODSensitivity=", value)) {
      int32_t sensitivity = 0;
      if (corvell::ScanEntry(value, "%d", &sensitivity) != 1) return kLibDNothingDone;
      param.windows[0].threshold = sensitivity;
    }
    list->assign(kLodRecordCount, param);
    return kLibDDone;
  }

  if (!InquireGroup("objectdetection", reply, kSlowRequestMs)) return GetLastErrorCode();
  ReleaseDetectionParam(list);
  std::string value;
  // The caller may pass null when the mode is of no interest, and a reply without the key leaves
  // the value as it was. "current" gives 99, the set number tested after the loop; other words
  // give 0.
  if (positionMode != nullptr && FindReplyValue(reply, "PositionMode=", value)) {
    *positionMode = value == "current" ? 99 : 0;
  }
  // Items before this marker are not read. Without it the call still succeeds, with no sets added.
  const size_t predefined = reply.find("ODPreDef");
  if (predefined == std::string::npos) return kLibDDone;
  // Each set inherits what the set before it left in the working record.
  SLibDDetectionParam working;
  // Marks that no set has been opened yet, so the first known item does not push an empty record.
  working.number = -1;
  const std::string_view items(reply);
  // Each step takes the text between one '&' and the next; the last item runs to the end of the
  // reply, and npos then ends the loop.
  for (size_t amp = items.find('&', predefined); amp != std::string_view::npos;) {
    const size_t next = items.find('&', amp + 1);
    const std::string_view item = items.substr(amp + 1, next == std::string_view::npos ? next : next - amp - 1);
    amp = next;
    // The item is read into a copy, because the working record may still have to be pushed without
    // it.
    SLibDDetectionParam read = working;
    int32_t number = 0;
    if (!ReadDetectionItem(item, read, number)) continue;
    // A new set number closes the set before it: items for sets 1, 1 and 2 push set 1 when the
    // first item of set 2 arrives. The push comes before the copy is taken over, so that item
    // cannot leak into set 1. Models without presets push nothing here.
    if (m_PanTiltInfo.presetCount > 0 && working.number != -1 && working.number != number) list->push_back(working);
    working = read;
    working.number = number;
  }
  // The set still open at the end has no follower to close it; it is added only when its number is
  // 99.
  if (working.number == 99) list->push_back(working);
  return kLibDDone;
}

// Checks the whole record before anything is sent. The LOD kind uses the first window only, with
// its threshold as sensitivity from 1 to 100 and its minimumWidth as an index into kSizeClasses.
// The windowed kind goes out in up to three requests.
int32_t CCorvellCommon::SetDetectionParam(const SLibDDetectionParam* param) {
  if (param == nullptr) return kLibDOutOfRange;
  const SLibDDetectionWindow& first = param->windows[0];
  if (m_LodDetection) {
    if (first.threshold < 1 || first.threshold > 100 || first.minimumWidth < 0 || first.minimumWidth > 2) {
      return kLibDOutOfRange;
    }
    return SendCommand("/command/lod.cgi?LODMinObjectSize=%s&LODSensitivity=%d", kSizeClasses[first.minimumWidth],
                       first.threshold);
  }
  // The requests below index points[0] and points[1] of the windows, and the second and third go
  // out after the camera has taken the first, so a wrong count must be found here.
  for (const SLibDDetectionWindow& window : param->windows) {
    if (window.points.size() != 2) return kLibDOutOfRange;
  }
  const int32_t n = param->number;
  // Thresholds and sizes come from the first window and stand for the whole set. The set number
  // has at least two digits, so set 1 is written as Od01.
  int32_t result = SendSlowCommand(
      "/command/objectdetection.cgi?Od%02dThresholdR=%d&Od%02dThresholdG=%d&Od%02dThresholdB=%d"
      "&Od%02dMinObjectSize=%d,%d&Od%02dMaxObjectSize=%d,%d",
      n, first.threshold, n, first.threshold, n, first.threshold, n, first.minimumWidth, first.minimumHeight, n,
      first.maximumWidth, first.maximumHeight);
  // Runs for k = 1 and k = 3, sending windows 1 and 2, then 3 and 4. A failure stops the loop and
  // is returned, but what was sent before is not taken back.
  for (int32_t k = 1; k <= 3 && result == kLibDDone; k += 2) {
    const SLibDDetectionWindow& a = param->windows[static_cast<size_t>(k - 1)];
    const SLibDDetectionWindow& b = param->windows[static_cast<size_t>(k)];
    result = SendSlowCommand(
        "/command/objectdetection.cgi?Od%02dWin%d=%s&Od%02dWin%dArea=%d,%d,%d,%d&Od%02dWin%dMode=%s"
        "&Od%02dWin%d=%s&Od%02dWin%dArea=%d,%d,%d,%d&Od%02dWin%dMode=%s",
        n, k, OnOff(a.on == 1), n, k, a.points[0].x, a.points[0].y, a.points[1].x, a.points[1].y, n, k,
        a.mode != 0 ? "mask" : "det", n, k + 1, OnOff(b.on == 1), n, k + 1, b.points[0].x, b.points[0].y,
        b.points[1].x, b.points[1].y, n, k + 1, b.mode != 0 ? "mask" : "det");
  }
  return result;
}

int32_t CCorvellCommon::SetDetectionPositionMode(int32_t current) {
  return SendCommand("/command/objectdetection.cgi?PositionMode=%s", current != 0 ? "current" : "preset");
}

int32_t CCorvellCommon::StartDetectionRawData() {
  // Takes m_RawDataLock itself, so it has to finish before the guard below.
  StopDetectionRawData();
  CSimpleLockGuard guard(m_RawDataLock);
  if (const int32_t result = HttpGet(m_RawDataSocket, "/mddata.cgi"); result != kLibDDone) return result;
  m_RawDataLastData = NowSeconds();
  return kLibDDone;
}

// The caller provides room for four values, one for each window. Windows the part does not mention
// keep what the caller had there, so the array can be reused from call to call.
int32_t CCorvellCommon::GetDetectionRawData(int32_t* values) {
  if (values == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_RawDataLock);
  if (!m_RawDataSocket.IsOpen()) return kLibDNothingDone;
  char part[kRawDataPartBytes];
  const int32_t read = ReadRawDataPart(m_RawDataSocket, part, sizeof part, CurrentTimeoutMs());
  if (read < 0) return GetLastErrorCode();
  // Here the silence is turned into milliseconds: with a limit of 5000, 5 seconds give 5000 and
  // still kLibDNoFrame, while 6 seconds time out.
  if (read == 0)
    return (NowSeconds() - m_RawDataLastData) * 1000 > CurrentTimeoutMs() ? ReaderTimedOut("Detection data stream")
                                                                           : kLibDNoFrame;
  const std::string_view text(part, static_cast<size_t>(read));
  for (int32_t k = 1; k <= 4; ++k) {
    const std::string key = "Window" + std::to_string(k) + "=";
    const size_t at = text.find(key);
    if (at == std::string_view::npos) continue;
    corvell::ScanEntry(text.substr(at + key.size()), "%d", &values[k - 1]);
  }
  // Any part received restarts the silence clock, even one that names no window.
  m_RawDataLastData = NowSeconds();
  return kLibDDone;
}

int32_t CCorvellCommon::StopDetectionRawData() {
  CSimpleLockGuard guard(m_RawDataLock);
  if (m_RawDataSocket.IsOpen()) CloseSocket(m_RawDataSocket);
  return kLibDDone;
}

int32_t CCorvellCommon::SetTamperingDetection(bool on, int32_t level) {
  if (level < 1 || level > 3) return kLibDOutOfRange;
  {
    // The level is stored before the command is sent, so it stays stored if the camera refuses.
    // The lock covers the store alone and is not held during the request.
    CSimpleLockGuard guard(m_AlarmSourceLock);
    m_AlarmSources.tamperingLevel = level;
  }
  return SendTamperingSetting(on, level);
}

int32_t CCorvellCommon::SendTamperingSetting(bool on, int32_t level) {
  // Every level other than 1 and 2 becomes "high"; the range check is in SetTamperingDetection,
  // not here.
  const char* levelText = level == 1 ? "low" : level == 2 ? "middle" : "high";
  return SendCommand("/command/system.cgi?TamperingFunc=%s&TamperingLevel=%s", OnOff(on), levelText);
}

int32_t CCorvellCommon::SetAudioDetection(bool on) {
  if (!m_IoInfo.audioDetection) return kLibDNotSupported;
  return SendCommand("/command/audiodetection.cgi?ADFunc=%s", OnOff(on));
}
