/*
 * Turns a camera-tour reply into a SCameraTourInfo and hands it to the camera. ParseTourParameters
 * picks the record to start from; ParseCameraTourText fills the fields of the record as a whole
 * and calls ReadTour for up to five tours, and the small Read helpers convert one kind of value
 * each. They look their keys up through CTourText, which searches the text anew for each key, so
 * the order of the pairs does not matter. The pan/tilt type decides which keys are looked up and
 * how their values are read.
 */
#include "core/pantilt/TourParameters.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/camera/Camera.h"
#include "core/pantilt/CameraTourRequests.h"
#include "core/pantilt/CorvellPanTilt.h"
#include "platform/os/LocalTime.h"

namespace {

constexpr int32_t kTourCount = 5;
constexpr size_t kTourSequenceMax = 16;
constexpr size_t kRecordSequenceMax = 8;

class CTourText {
 public:
  explicit CTourText(const char* text) : m_Text(text != nullptr ? text : "") {}

  // Where the value of the key starts: after "&key=", or after "key=" at the start.
  bool Find(const std::string& key, size_t& start) const {
    // The "=" is part of the search text, so "TourA" does not match "TourASequence=1". The first
    // match wins.
    const std::string pair = key + "=";
    if (m_Text.compare(0, pair.size(), pair) == 0) {
      start = pair.size();
      return true;
    }
    const size_t found = m_Text.find("&" + pair);
    if (found == std::string::npos) return false;
    start = found + 1 + pair.size();
    return true;
  }

  // A single value runs to the next "," or "&".
  bool Value(const std::string& key, std::string& value) const {
    size_t start = 0;
    if (!Find(key, start)) return false;
    // With no delimiter left, npos - start still exceeds the rest of the text, so substr returns
    // everything to the end.
    value = m_Text.substr(start, m_Text.find_first_of(",&", start) - start);
    return true;
  }

  // A list runs to the next "&".
  bool List(const std::string& key, std::string& value) const {
    size_t start = 0;
    if (!Find(key, start)) return false;
    value = m_Text.substr(start, m_Text.find('&', start) - start);
    return true;
  }

  bool Number(const std::string& key, int32_t& number) const {
    std::string value;
    if (!Value(key, value)) return false;
    number = std::atoi(value.c_str());
    return true;
  }

  bool Numbers(const std::string& key, std::vector<int32_t>& numbers) const {
    std::string value;
    if (!List(key, value)) return false;
    numbers.clear();
    size_t position = 0;
    for (;;) {
      const size_t comma = value.find(',', position);
      numbers.push_back(std::atoi(value.substr(position, comma - position).c_str()));
      if (comma == std::string::npos) return true;
      position = comma + 1;
    }
  }

 private:
  std::string m_Text;
};

// A format with one placeholder ignores b.
std::string Key(const char* format, int32_t a, int32_t b = 0) {
  char key[64];
  std::snprintf(key, sizeof key, format, a, b);
  return key;
}

// Keeps the date of time and replaces its clock: 1830 gives hour 18 and minute 30. An end of 2400
// becomes hour 0. If the local time cannot be read, time stays unchanged.
void SetClock(CDateTime& time, int32_t hhmm, bool end) {
  int32_t hour = 0;
  int32_t minute = 0;
  if (hhmm >= 100) {
    hour = hhmm / 100;
    minute = hhmm % 100;
  }
  if (end && hour == 24) hour = 0;
  os::SSystemTime fields;
  if (!time.ToLocalSystemTime(&fields)) return;
  time.SetFromFields(fields.Year, fields.Month, fields.Day, hour, minute, 0, 0, 0, false);
}

// Triples of enable, start and end into the seven schedules.
void ReadSchedules(const CTourText& text, const std::string& key, std::array<STourSchedule, 7>& schedules) {
  std::vector<int32_t> items;
  if (!text.Numbers(key, items)) return;
  // An incomplete triple at the end is ignored: 7 items fill slots 0 and 1, since slot 2 would
  // need index 8. Slots without a triple keep their old values.
  for (size_t slot = 0; slot < schedules.size() && slot * 3 + 2 < items.size(); ++slot) {
    STourSchedule& schedule = schedules[slot];
    schedule.Enable = items[slot * 3] != 0;
    SetClock(schedule.StartTime, items[slot * 3 + 1], false);
    SetClock(schedule.EndTime, items[slot * 3 + 2], true);
  }
}

bool IsOn(const CTourText& text, const std::string& key, bool& on) {
  std::string value;
  if (!text.Value(key, value)) return false;
  on = value == "on";
  return true;
}

void ReadPeriod(const CTourText& text, const std::string& key, int32_t& period) {
  std::string value;
  if (text.Value(key, value)) period = value == "always" ? 0 : 1;
}

// Appends instead of replacing, so the limit of 16 includes entries already in sequence.
void ReadTourSequence(const CTourText& text, const std::string& key, std::vector<int32_t>& sequence) {
  std::vector<int32_t> items;
  if (!text.Numbers(key, items)) return;
  for (int32_t item : items) {
    if (sequence.size() >= kTourSequenceMax) break;
    sequence.push_back(item);
  }
}

void ReadStationSequence(const CTourText& text, int32_t tour, std::vector<int32_t>& sequence) {
  // A record copied from the camera may hold fewer entries than positions.
  if (sequence.size() < kStationPositions) sequence.resize(kStationPositions, 0);
  for (int32_t position = 1; position <= static_cast<int32_t>(kStationPositions); ++position) {
    int32_t channel = 0;
    int32_t preset = 0;
    // Both numbers start at 0, which is out of range, so a position with a missing key keeps its
    // entry. Channel 2 with preset 5 is stored as 5 | 2 << 16 = 131077.
    text.Number(Key("Tour%dPos%dChannel", tour, position), channel);
    text.Number(Key("Tour%dPos%dSequence", tour, position), preset);
    if (channel >= 1 && channel <= 4 && preset >= 1 && preset <= 16)
      sequence[static_cast<size_t>(position - 1)] = preset | channel << 16;
  }
}

// Packs the last two numbers of the list, the earlier one in the high half: "24,20" gives 24 << 16
// | 20 = 1572884. A single number is stored as it stands.
void ReadPackedSpeed(const CTourText& text, const std::string& key, int32_t& speed) {
  std::string value;
  if (!text.List(key, value)) return;
  const size_t last = value.rfind(',');
  if (last == std::string::npos) {
    speed = std::atoi(value.c_str());
    return;
  }
  // The search for an earlier comma has to start before last. When last is 0 it finds last itself,
  // and the test before >= last then yields an empty part, which reads as 0.
  const size_t before = value.rfind(',', last == 0 ? 0 : last - 1);
  const size_t partStart = before == std::string::npos || before >= last ? 0 : before + 1;
  const int32_t high = std::atoi(value.substr(partStart, last - partStart).c_str());
  speed = high << 16 | std::atoi(value.substr(last + 1).c_str());
}

void ReadTour(const CTourText& text, int32_t type, int32_t number, SCameraTourPosition& tour) {
  // Tours 1 to 5 become the letters A to E; type 5 keys carry the number itself.
  const char letter = static_cast<char>('A' + number - 1);
  if (type == 1) IsOn(text, Key("Tour%c", letter), tour.Enable);
  if (type >= 1 && type <= 3)
    ReadTourSequence(text, Key(type == 1 ? "Tour%cSequence" : "TourSequence%c", letter), tour.Sequence);
  if (type == 5) ReadStationSequence(text, number, tour.Sequence);
  if (type == 1) text.Number(Key("Tour%cStaytime", letter), tour.StayTime);
  if (type == 2 || type == 3) text.Number(Key("TourStaytime%c", letter), tour.StayTime);
  if (type == 5) text.Number(Key("Tour%dStayTime", number), tour.StayTime);
  if (type == 1) {
    ReadPeriod(text, Key("Tour%cPeriod", letter), tour.Period);
    ReadSchedules(text, Key("Tour%cSchedule", letter), tour.Schedules);
    text.Number(Key("Tour%cSpeed", letter), tour.Speed);
  }
  if (type == 3) text.Number(Key("TourSpeed%c", letter), tour.Speed);
  if (type == 2) ReadPackedSpeed(text, Key("TourSpeed%c", letter), tour.Speed);
  if (type == 5) {
    int32_t pan = 0;
    int32_t tilt = 0;
    text.Number(Key("Tour%dPanSpeed", number), pan);
    // Speed is written only if the tilt key is present: a pan speed alone changes nothing, and a
    // tilt speed alone leaves the high half at 0.
    if (text.Number(Key("Tour%dTiltSpeed", number), tilt)) tour.Speed = pan << 16 | tilt;
  }
}

}  // namespace

SCameraTourInfo ParseCameraTourText(const char* source, int32_t type, SCameraTourInfo record) {
  const CTourText text(source);
  if (record.Positions.empty()) {
    record.Positions.resize(kTourCount);
    if (type == 5) {
      for (SCameraTourPosition& tour : record.Positions) tour.Sequence.assign(kStationPositions, 0);
    }
  }

  if (type == 1) IsOn(text, "Tour", record.Enable);
  if (type == 4) IsOn(text, "TourManualFunc", record.Enable);
  if (type == 2 || type == 3) {
    std::string value;
    // The letters a to e become 1 to 5, so "b" gives 2. Another value, such as "none", gives 0.
    if (text.Value("TourSelect", value)) {
      record.Select = 0;
      for (int32_t tour = 1; tour <= kTourCount; ++tour) {
        if (value == std::string(1, static_cast<char>('a' + tour - 1))) record.Select = tour;
      }
    }
  }
  if (type == 5) text.Number("TourSelect", record.Select);

  // The second bound matters for a record that came with fewer than five tours: only those it has
  // are read, and none are added.
  for (int32_t number = 1; number <= kTourCount && number <= static_cast<int32_t>(record.Positions.size()); ++number)
    ReadTour(text, type, number, record.Positions[static_cast<size_t>(number - 1)]);

  if ((type >= 1 && type <= 3) || type == 5) {
    std::string value;
    if (text.Value("TourResume", value)) record.Resume = type == 5 ? std::atoi(value.c_str()) != 0 : value == "on";
    text.Number("TourRsmTime", record.RsmTime);
  }
  if (type == 4) {
    std::vector<int32_t> items;
    if (text.Numbers("TourSequence", items)) {
      if (items.size() > kRecordSequenceMax) items.resize(kRecordSequenceMax);
      record.Sequence = items;
    }
    text.Number("TourStaytime", record.StayTime);
    text.Number("TourSpeed", record.Speed);
  }
  if (type == 2 || type == 3) ReadPeriod(text, "TourPeriod", record.Period);
  if (type == 3) ReadSchedules(text, "TourSchedule", record.Schedules);
  return record;
}

void CCorvellPanTilt::ParseTourParameters(const char* text) {
  CCamera* camera = GetCamera();
  const int32_t type = m_PanTiltType.load();
  SCameraTourInfo start;
  // For types 1 to 3 a new record is needed because ReadTourSequence appends: starting from the
  // stored one would put the new entries behind the old.
  if (type == 5 && camera != nullptr) camera->CopyCameraTourInfo(start);
  const SCameraTourInfo record = ParseCameraTourText(text, type, start);
  if (camera != nullptr) camera->StoreCameraTourInfo(record);
}
