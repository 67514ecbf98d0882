#pragma once
// The tour records of the core interface: preset (software) tours, the tour a camera runs by
// itself, and shadow tours. Copies are member-wise; none has a virtual operation.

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
  int32_t MoveDuration = 0;
  int32_t MoveSpeed = 0;
  int32_t StayDuration = 0;
  std::string Name;
};

struct SObvCoreTour {
  std::vector<SObvCoreTourPosition> Positions;
  std::string Name;
};

// One weekday's slot of a camera tour; the slot's place in the array is its weekday.
struct SObvCoreTourSchedule {
  bool Enable = false;
  SObvCoreTime StartTime;
  SObvCoreTime EndTime;
};

struct SObvCoreCameraTourPosition {
  bool Enable = false;
  std::vector<int32_t> Sequence;
  int32_t StayTime = 0;
  // 0 or 1.
  int32_t Period = 0;
  std::array<SObvCoreTourSchedule, 7> Schedules;
  int32_t Speed = 0;
};

// A new record is all zero, unlike the camera's own (RsmTime 5, StayTime 10, Speed 1).
struct SObvCoreCameraTourInfo {
  int32_t Select = 0;
  bool Enable = false;
  bool Resume = false;
  int32_t RsmTime = 0;
  std::vector<SObvCoreCameraTourPosition> Positions;
  std::vector<int32_t> Sequence;
  int32_t StayTime = 0;
  // 0 or 1.
  int32_t Period = 0;
  std::array<SObvCoreTourSchedule, 7> Schedules;
  int32_t Speed = 0;
};

struct SObvCoreShadowTourEntry {
  bool Enable = false;
  int32_t PeriodType = 0;
  int32_t RecordedTime = 0;
};

// Tours are numbered from 1 in the order of the camera's own numbers.
struct SObvCoreShadowTourInfo {
  bool ShadowTourEnable = false;
  int32_t ResumeTime = 0;
  int32_t MaxRecordTime = 0;
  std::map<int32_t, SObvCoreShadowTourEntry> Tours;
};
