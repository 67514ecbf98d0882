#pragma once
// The tour a camera runs by itself. The core only keeps it, exchanges it as XML and hands
// it to the driver, which turns it into the camera's own commands.
//
// XML: a "CameraTour" element with one "Position" per position, then seven "Schedule"
// elements. Sequences are decimal numbers joined by ","; times are the local "%02d:%02d".
// The readers never fail: what is missing keeps the default named at each reader.

#include <array>
#include <cstdint>
#include <vector>

#include "core/runtime/DateTime.h"

class CStructuredElement;

// Appends the numbers of a text cut at every separator, each read as atoi does (0 when a
// piece holds no number); an empty text appends nothing. "1,,3" gives 1, 0, 3.
void ParseIntList(const char* text, char separator, std::vector<int32_t>& list);

struct STourSchedule {
  // 1 January 2007 00:00 local time: only the local hour and minute count.
  STourSchedule();

  bool Enable = false;
  CDateTime StartTime;
  CDateTime EndTime;
  // Passed to the drivers unchanged.
  int32_t Weekday = 1;

  // Write appends a "Schedule" element; read takes the schedule's own element. An end time
  // that is absent or holds only an hour keeps the start's minute (and hour).
  void ReadXml(CStructuredElement& element, bool write);
};

struct SCameraTourPosition {
  bool Enable = false;
  std::vector<int32_t> Sequence;
  int32_t StayTime = 10;
  int32_t Period = 0;
  std::array<STourSchedule, 7> Schedules;
  int32_t Speed = 1;

  // Write appends a "Position" element; read takes the position's own element. Child i
  // fills schedule slot i when it is a "Schedule"; children past the seventh are ignored.
  void ReadXml(CStructuredElement& element, bool write);
};

struct SCameraTourInfo {
  int32_t Select = 0;
  bool Enable = false;
  bool Resume = false;
  int32_t RsmTime = 5;
  std::vector<SCameraTourPosition> Positions;
  std::vector<int32_t> Sequence;
  int32_t StayTime = 10;
  int32_t Period = 0;
  std::array<STourSchedule, 7> Schedules;
  int32_t Speed = 1;
  // Copied with the record, never exchanged.
  int32_t Reserved = 1;

  // Write appends a "CameraTour" element; read takes the tour's own element. Positions and
  // sequence numbers are appended to what the record holds: read into a new record.
  void ReadXml(CStructuredElement& element, bool write);
};
