/*
 * Turns a tour description into request paths for one head type; sending them is left to the
 * caller. Types 1 to 4 share one builder that picks its parameter names by type, while type 5 gets
 * a selection request followed by one request per tour. The helpers raise the shared cut flag but
 * do not clear it, so it is reset once at the start and then speaks for all sequences of the call.
 */
#include "core/pantilt/CameraTourRequests.h"

#include <algorithm>

namespace {

constexpr char kTourMode[] = "Set CameraTour Mode";
constexpr char kStationTours[] = "Set CameraTours";
constexpr size_t kTours = 5;
constexpr size_t kPresetsPerTour = 16;
constexpr size_t kPresetsOfType4 = 8;

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Outside 0..5 there is no tour to select: "none".
const char* SelectWord(int32_t select) {
  static constexpr const char* kWords[] = {"none", "a", "b", "c", "d", "e"};
  return select >= 0 && select <= 5 ? kWords[select] : kWords[0];
}

// The time the tour resumes after a manual operation; 5 without resuming.
int32_t ResumeTime(const SCameraTourInfo& info) {
  // A time of 0 counts as not resuming even when Resume is set. Otherwise 3 becomes 5 and 900
  // becomes 600.
  return info.Resume && info.RsmTime != 0 ? std::clamp(info.RsmTime, 5, 600) : 5;
}

// Writes the first bound elements separated by commas: 18 presets with a bound of 16 give 16 and
// set cut. An empty sequence gives an empty text.
CStdStr Join(const std::vector<int32_t>& sequence, size_t bound, bool& cut) {
  if (sequence.size() > bound) cut = true;
  CStdStr text;
  const size_t count = std::min(sequence.size(), bound);
  for (size_t i = 0; i < count; ++i) {
    CStdStr number;
    number.Format(i == 0 ? "%d" : ",%d", sequence[i]);
    text += number;
  }
  return text;
}

CStdStr ResumePart(const SCameraTourInfo& info) {
  CStdStr text;
  text.Format("&TourResume=%s&TourRsmTime=%d", OnOff(info.Resume && info.RsmTime != 0), ResumeTime(info));
  return text;
}

const char* PeriodWord(int32_t period) { return period != 0 ? "schedule" : "always"; }

// Types 1 to 4: one request to presetposition.cgi.
CStdStr PresetPositionRequest(const SCameraTourInfo& info, int32_t type, bool& cut) {
  CStdStr path = "/command/presetposition.cgi?";
  CStdStr part;
  if (type == 1) {
    part.Format("Tour=%s", OnOff(info.Enable));
  } else if (type == 4) {
    part.Format("TourManualFunc=%s", OnOff(info.Enable));
  } else {
    part.Format("TourSelect=%s", SelectWord(info.Select));
  }
  path += part;
  // Type 4 has a single sequence, taken from info itself further down, so the lettered tours are
  // skipped. The other types take at most five, A to E; cut speaks of sequences, not of tours left
  // out here.
  const size_t tours = type == 4 ? 0 : std::min(info.Positions.size(), kTours);
  for (size_t n = 0; n < tours; ++n) {
    const SCameraTourPosition& tour = info.Positions[n];
    const char letter = static_cast<char>('A' + n);
    const CStdStr sequence = Join(tour.Sequence, kPresetsPerTour, cut);
    if (type == 1) {
      part.Format("&Tour%c=%s&Tour%cSequence=%s&Tour%cStaytime=%d&Tour%cPeriod=%s&Tour%cSpeed=%d", letter,
                  OnOff(tour.Enable), letter, sequence.c_str(), letter, tour.StayTime, letter, PeriodWord(tour.Period),
                  letter, tour.Speed);
    } else if (type == 2) {
      // Speed packs two values, the first in the upper 16 bits and the second in the low byte:
      // 0x0003000C is sent as 3,12.
      part.Format("&TourSequence%c=%s&TourStaytime%c=%d&TourSpeed%c=%d,%d", letter, sequence.c_str(), letter,
                  tour.StayTime, letter, tour.Speed >> 16, tour.Speed & 0xFF);
    } else {
      part.Format("&TourSequence%c=%s&TourStaytime%c=%d&TourSpeed%c=%d", letter, sequence.c_str(), letter,
                  tour.StayTime, letter, tour.Speed);
    }
    path += part;
  }
  path += ResumePart(info);
  if (type == 2 || type == 3) {
    part.Format("&TourPeriod=%s", PeriodWord(info.Period));
    path += part;
  } else if (type == 4) {
    // The joined text is a temporary that lives until the end of this statement, so its c_str()
    // holds for the call.
    part.Format("&TourSequence=%s&TourStaytime=%d&TourSpeed=%d", Join(info.Sequence, kPresetsOfType4, cut).c_str(),
                info.StayTime, info.Speed);
    path += part;
  }
  return path;
}

// Type 5: an element is channel x 65536 + preset; (0, 0) ends the sequence.
CStdStr StationTourRequest(const SCameraTourPosition& tour, size_t number, bool& cut) {
  CStdStr path;
  path.Format("/command/tourset.cgi?&TourSelect=%d", static_cast<int32_t>(number));
  size_t written = 0;
  for (const int32_t element : tour.Sequence) {
    // Keeps the sign of the upper half. 131079 is 2 x 65536 + 7 and is written as 2-7.
    const auto channel = static_cast<int16_t>(element >> 16);
    const int32_t preset = element & 0xFF;
    if (channel == 0 && preset == 0) break;
    // Tested after the end mark, so 64 positions followed by (0, 0) do not count as cut.
    if (written == kStationPositions) {
      cut = true;
      break;
    }
    ++written;
    CStdStr part;
    part.Format("&Pos%dSequence=%d-%d", static_cast<int32_t>(written), int32_t{channel}, preset);
    path += part;
  }
  CStdStr part;
  part.Format("&StayTime=%d&PanSpeed=%d&TiltSpeed=%d", tour.StayTime, tour.Speed >> 16, tour.Speed & 0xFF);
  return path + part;
}

}  // namespace

std::vector<SCameraTourRequest> BuildCameraTourRequests(const SCameraTourInfo& info, int32_t type, bool& cut) {
  cut = false;
  std::vector<SCameraTourRequest> requests;
  if (type >= 1 && type <= 4) {
    requests.push_back({PresetPositionRequest(info, type, cut), kTourMode});
    // Follows the request that carries the sequence, so the tour is triggered with the new
    // settings.
    if (type == 4 && info.Enable) requests.push_back({"/command/main.cgi?Trigger=onetimetour", kTourMode});
  } else if (type == 5) {
    CStdStr path;
    path.Format("/command/tourselect.cgi?&TourSelect=%d&TourResume=%d&TourRsmTime=%d", info.Select,
                info.Resume && info.RsmTime != 0 ? 1 : 0, ResumeTime(info));
    requests.push_back({path, kStationTours});
    for (size_t n = 0; n < info.Positions.size(); ++n)
      requests.push_back({StationTourRequest(info.Positions[n], n + 1, cut), kStationTours});
  }
  return requests;
}
