#pragma once
// The tours of a camera as the core interface hands them out and takes them in: the
// software (preset) tours the core drives itself, the tour a camera runs by itself, and the
// shadow-tour settings. Plain values; copies are member-wise.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/runtime/ObvCoreTime.h"

struct SObvCoreTourPosition {
  int32_t PanAngle = 0;
  int32_t TiltAngle = 0;
  int32_t ViewingAngle = 0;
  int32_t MoveDuration = 0;  // milliseconds
  int32_t MoveSpeed = 0;
  int32_t StayDuration = 0;  // milliseconds
  std::string Name;
};

struct SObvCoreTour {
  std::vector<SObvCoreTourPosition> Positions;
  std::string Name;
};

// One day's window of a camera tour; the seven of a record are Monday to Sunday by position.
// Only the local hour and minute of the times count.
struct SObvCoreTourSchedule {
  bool Enable = false;
  SObvCoreTime StartTime;
  SObvCoreTime EndTime;
};

struct SObvCoreCameraTourPosition {
  bool Enable = false;
  std::vector<int32_t> Sequence;
  int32_t StayTime = 0;
  int32_t Period = 0;  // read as a flag
  std::array<SObvCoreTourSchedule, 7> Schedules;
  int32_t Speed = 0;
};

struct SObvCoreCameraTourInfo {
  int32_t Select = 0;
  bool Enable = false;
  bool Resume = false;
  int32_t RsmTime = 0;
  std::vector<SObvCoreCameraTourPosition> Positions;
  std::vector<int32_t> Sequence;
  int32_t StayTime = 0;
  int32_t Period = 0;  // read as a flag
  std::array<SObvCoreTourSchedule, 7> Schedules;
  int32_t Speed = 0;
};

struct SObvCoreShadowTourEntry {
  bool Enable = false;
  int32_t PeriodType = 0;
  int32_t RecordedTime = 0;
};

// The interface numbers the tours 1, 2, 3 ... in the camera's order of tour numbers.
struct SObvCoreShadowTourInfo {
  bool ShadowTourEnable = false;
  int32_t ResumeTime = 0;
  int32_t MaxRecordTime = 0;
  std::map<int32_t, SObvCoreShadowTourEntry> Tours;
};
