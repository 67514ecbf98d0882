// Presets, tours and shadow tours: commands to "/command/presetposition.cgi", read back
// from the "presetposition" group.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "plugins/common/CorvellCommon.h"

namespace {

// Tours are numbered from 1 in the interface, so tour 1 is entry 0, "A".
constexpr const char* kTourLetters[] = {"A", "B", "C", "D", "E"};
constexpr int32_t kMaxTours = 5;

// Tours and shadow tours beyond the five letters cannot be named.
int32_t LetteredCount(int32_t count) { return std::clamp(count, 0, kMaxTours); }

// Any value other than "on" counts as off; a missing key keeps the current state.
bool IsOn(const std::string& reply, const std::string& key, bool current) {
  std::string value;
  return CCorvellCommon::ReadReplyValue(reply, key, value) ? value == "on" : current;
}

// The resume time when resumption is on, 0 when it is off; unchanged without the key.
void ReadResumeTime(const std::string& reply, const std::string& prefix, int32_t& resumeTime) {
  std::string resume;
  if (!CCorvellCommon::ReadReplyValue(reply, prefix + "Resume=", resume)) return;
  if (resume == "on") {
    CCorvellCommon::ReadReplyInt(reply, prefix + "RsmTime=", resumeTime);
  } else {
    resumeTime = 0;
  }
}

}  // namespace

// Formats the path itself and sends it with the kSlowRequestMs timeout in place of SendCommand. A
// first pass measures the text, a second one writes it.
int32_t CCorvellCommon::SendSlowCommand(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  // Measuring uses up its argument list, so it works on a copy and leaves the original for the
  // second pass.
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  // vsnprintf returns a negative length on a format error; that becomes an empty path rather than
  // a huge size.
  std::string path(static_cast<size_t>(std::max(length, 0)), '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  std::vsnprintf(path.data(), path.size() + 1, format, arguments);
  va_end(arguments);
  net::CSocket socket;
  // The finished path goes in as an argument, so a percent sign in it is not taken for a format
  // again.
  const int32_t result = HttpGetWithTimeout(socket, kSlowRequestMs, "%s", path.c_str());
  if (result == kLibDDone) CloseSocket(socket);
  return result;
}

// Parses the flat "PresetName=" list into entries indexed from 0. The list is filled with unnamed
// entries first, so the caller gets one for each preset even when the inquiry fails or the names
// break off.
int32_t CCorvellCommon::GetPresetList(std::vector<SLibDPreset>* list) {
  if (list == nullptr) return kLibDOutOfRange;
  const int32_t count = std::max(m_PanTiltInfo.presetCount, 0);
  list->clear();
  for (int32_t i = 0; i < count; ++i) list->push_back({i, std::string()});
  std::string reply;
  if (!InquireGroup("presetposition", reply)) return GetLastErrorCode();
  std::string names;
  if (!ReadReplyValue(reply, "PresetName=", names)) return kLibDNothingDone;
  // Number, name, number, name, ...
  int32_t number = 0;
  // Flips after each item. "1,Door,3,Gate" names entries 0 and 2 and leaves entry 1 without a
  // name.
  bool atName = false;
  size_t start = 0;
  for (;;) {
    const size_t comma = names.find(',', start);
    const std::string item = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // An empty value or a trailing comma ends here. Names stored before that stay in the list.
    if (item.empty()) return kLibDNothingDone;
    if (!atName) {
      // An unreadable number becomes 0, which the range test then rejects when its name comes up.
      if (!ReadLeadingInt(item, number)) number = 0;
    } else {
      // The camera counts from 1. The test also keeps the list access below within bounds.
      if (number < 1 || number > count) return kLibDNothingDone;
      (*list)[static_cast<size_t>(number - 1)] = {number - 1, item};
    }
    atName = !atName;
    // A number without a name at the end is dropped, and the result is still kLibDDone.
    if (comma == std::string::npos) return kLibDDone;
    start = comma + 1;
  }
}

// Takes an index from 0 and sends the camera's number, one higher, as SetPreset and CallPreset do.
int32_t CCorvellCommon::ClearPreset(int32_t index) {
  if (index < 0 || index >= m_PanTiltInfo.presetCount) return kLibDOutOfRange;
  return SendCommand("/command/presetposition.cgi?PresetClear=%d", index + 1);
}

int32_t CCorvellCommon::SetPreset(const SLibDPreset* preset) {
  if (preset == nullptr || preset->index < 0 || preset->index >= m_PanTiltInfo.presetCount) return kLibDOutOfRange;
  // The name becomes part of the URL, so it is encoded first; a preset without a name is refused.
  const std::string name = UrlEncode(preset->name.c_str(), true);
  if (name.empty()) return kLibDOutOfRange;
  return SendSlowCommand("/command/presetposition.cgi?PresetSet=%d,%s,on", preset->index + 1, name.c_str());
}

int32_t CCorvellCommon::CallPreset(int32_t index) {
  if (index < 0 || index >= m_PanTiltInfo.presetCount) return kLibDOutOfRange;
  // The lower of the two maximum speeds is sent, as one number must suit both axes.
  return SendCommand("/command/presetposition.cgi?PresetCall=%d,%d", index + 1,
                     std::min(m_PanTiltInfo.panSpeed.maximum, m_PanTiltInfo.tiltSpeed.maximum));
}

// The main switch and the resume time keep the caller's values when their keys are absent, so the
// list should be initialised beforehand. The tours themselves are rebuilt from nothing.
int32_t CCorvellCommon::InquireTours(SLibDTourList* list) {
  if (list == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (!InquireGroup("presetposition", reply)) return GetLastErrorCode();
  // With its leading "&" the key is not contained in "&STour=", the shadow tours' key in the same
  // group.
  list->tourOn = IsOn(reply, "&Tour=", list->tourOn);
  ReadResumeTime(reply, "&Tour", list->resumeTime);
  list->tours.clear();
  for (int32_t i = 0; i < LetteredCount(m_PanTiltInfo.tourCount); ++i) {
    // For the first tour this is "&TourA", which the lines below extend to "&TourA=",
    // "&TourASequence=" and so on.
    const std::string key = std::string("&Tour") + kTourLetters[i];
    // A new object in each round, so values of the previous tour cannot carry over when a key is
    // absent.
    SLibDTour tour;
    tour.on = IsOn(reply, key + "=", false);
    std::string sequence;
    if (ReadReplyValue(reply, key + "Sequence=", sequence)) ParseIntList(sequence, tour.sequence);
    ReadReplyInt(reply, key + "Staytime=", tour.stayTime);
    ReadReplyInt(reply, key + "Speed=", tour.speed);
    list->tours[i + 1] = tour;
  }
  return kLibDDone;
}

// Builds one command for all tours and checks while building, so a single bad value means nothing
// is sent.
int32_t CCorvellCommon::SetTour(const SLibDTourList* list) {
  const int32_t count = m_PanTiltInfo.tourCount;
  // The limit of five keeps the letter index in range. The size test, with the lookup of each
  // number in the loop, makes the list hold exactly the tours 1 to count.
  if (list == nullptr || count < 1 || count > kMaxTours || list->tours.size() != static_cast<size_t>(count)) {
    return kLibDOutOfRange;
  }
  std::string path = std::string("/command/presetposition.cgi?Tour=") + (list->tourOn ? "on" : "off");
  // 0 means no resumption, matching what ReadResumeTime stores when it is off.
  if (list->resumeTime == 0) {
    path += "&TourResume=off";
  } else {
    if (list->resumeTime < 5 || list->resumeTime > 3600) return kLibDOutOfRange;
    path += "&TourResume=on&TourRsmTime=" + std::to_string(list->resumeTime);
  }
  bool oneOn = false;
  for (int32_t i = 0; i < count; ++i) {
    const auto found = list->tours.find(i + 1);
    if (found == list->tours.end()) return kLibDOutOfRange;
    const SLibDTour& tour = found->second;
    // At most one tour may be on. exchange returns the flag's old value, so the first tour that is
    // on sets it and passes, and a second one is refused.
    if (tour.on && std::exchange(oneOn, true)) return kLibDOutOfRange;
    if (tour.sequence.empty() || tour.stayTime < 1 || tour.stayTime > 3600 || tour.speed < 1 || tour.speed > 24) {
      return kLibDOutOfRange;
    }
    const std::string key = std::string("&Tour") + kTourLetters[i];
    path += key + "=" + (tour.on ? "on" : "off");
    path += key + "Sequence=";
    // A comma goes before each number but the first: 1, 4 and 2 become "1,4,2".
    for (size_t n = 0; n < tour.sequence.size(); ++n) path += (n > 0 ? "," : "") + std::to_string(tour.sequence[n]);
    path += key + "Staytime=" + std::to_string(tour.stayTime);
    path += key + "Period=always";
    path += key + "Speed=" + std::to_string(tour.speed);
  }
  // SendCommand takes a format, so the path is passed as an argument to it.
  return SendCommand("%s", path.c_str());
}

// Reads the same group as InquireTours under the "&STour" keys. A camera without shadow tours is
// reported before the pointer is looked at.
int32_t CCorvellCommon::InquireShadowTours(SLibDShadowTourList* list) {
  if (m_PanTiltInfo.shadowTourCount < 1) return kLibDNotSupported;
  if (list == nullptr) return kLibDOutOfRange;
  std::string reply;
  if (!InquireGroup("presetposition", reply)) return GetLastErrorCode();
  list->shadowTourOn = IsOn(reply, "&STour=", list->shadowTourOn);
  ReadResumeTime(reply, "&STour", list->resumeTime);
  ReadReplyInt(reply, "&STourMaxRecordTime=", list->maximumRecordingTime);
  list->tours.clear();
  for (int32_t i = 0; i < LetteredCount(m_PanTiltInfo.shadowTourCount); ++i) {
    const std::string key = std::string("&STour") + kTourLetters[i];
    SLibDShadowTour tour;
    tour.on = IsOn(reply, key + "=", false);
    ReadReplyInt(reply, key + "RecordedTime=", tour.recordedTime);
    list->tours[i + 1] = tour;
  }
  return kLibDDone;
}

// Sends the main switch, the resumption and each tour's state in one command. Recorded times and
// the maximum recording time are read-only here and are not sent.
int32_t CCorvellCommon::SetShadowTour(const SLibDShadowTourList* list) {
  const int32_t count = m_PanTiltInfo.shadowTourCount;
  if (count < 1) return kLibDNotSupported;
  if (list == nullptr || count > kMaxTours || list->tours.size() != static_cast<size_t>(count)) return kLibDOutOfRange;
  std::string path = std::string("/command/presetposition.cgi?STour=") + (list->shadowTourOn ? "on" : "off");
  if (list->resumeTime == 0) {
    path += "&STourResume=off";
  } else {
    path += "&STourResume=on&STourRsmTime=" + std::to_string(list->resumeTime);
  }
  bool oneOn = false;
  size_t letter = 0;
  for (const auto& [number, tour] : list->tours) {
    if (tour.on && std::exchange(oneOn, true)) return kLibDOutOfRange;
    // The letter advances once per entry. The size test above limits the entries to count, at most
    // five, so the index stays within the letters.
    const std::string key = std::string("&STour") + kTourLetters[letter++];
    path += key + "=" + (tour.on ? "on" : "off");
    path += key + "Period=always";
  }
  return SendCommand("%s", path.c_str());
}

// Turns the chosen tour on and the others off in the same command. With four tours, tour 2 gives
// "&STourA=off&STourB=on&STourC=off&STourD=off".
int32_t CCorvellCommon::StartShadowTour(int32_t tour) {
  const int32_t count = LetteredCount(m_PanTiltInfo.shadowTourCount);
  if (tour < 1 || tour > count) return kLibDOutOfRange;
  std::string path = "/command/presetposition.cgi?STour=on";
  for (int32_t i = 0; i < count; ++i) {
    path += std::string("&STour") + kTourLetters[i] + "=" + (i + 1 == tour ? "on" : "off");
  }
  return SendCommand("%s", path.c_str());
}

int32_t CCorvellCommon::StopShadowTour() {
  return SendCommand("/command/presetposition.cgi?STour=off&STourA=off&STourB=off&STourC=off&STourD=off");
}

int32_t CCorvellCommon::StartShadowTourRecord(int32_t tour) {
  // Without shadow tours the count is 0, so every number is refused. The same test bounds the
  // letter index below.
  if (tour < 1 || tour > LetteredCount(m_PanTiltInfo.shadowTourCount)) return kLibDOutOfRange;
  return SendCommand("/command/presetposition.cgi?STourRecord=%s", kTourLetters[tour - 1]);
}

// Needs no tour number: "stop" takes the place of the letter.
int32_t CCorvellCommon::StopShadowTourRecord() {
  return SendCommand("/command/presetposition.cgi?STourRecord=stop");
}

// Tour 3 is sent as "C"; StopShadowTourPreview ends the preview without naming a tour.
int32_t CCorvellCommon::StartShadowTourPreview(int32_t tour) {
  if (tour < 1 || tour > LetteredCount(m_PanTiltInfo.shadowTourCount)) return kLibDOutOfRange;
  return SendCommand("/command/presetposition.cgi?STourPreview=%s", kTourLetters[tour - 1]);
}

int32_t CCorvellCommon::StopShadowTourPreview() {
  return SendCommand("/command/presetposition.cgi?STourPreview=stop");
}
