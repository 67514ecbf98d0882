#pragma once
// The interface form of one metadata sample of a camera: its times, its slice values, the
// frame's object groups and the alert records, without the raw bytes.

#include <cstdint>
#include <deque>
#include <vector>

#include "core/runtime/ObvCoreTime.h"

// One object of a frame as the stream carries it (20 bytes).
struct SObvCoreMetaObject {
  uint32_t ObjectId = 0;
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Right = 0;
  uint16_t Bottom = 0;
  uint32_t Reserved = 0;
  uint16_t Value = 0;
  uint8_t Extra[2] = {};
};
static_assert(sizeof(SObvCoreMetaObject) == 20);

struct SObvCoreMetaObjectGroup {
  uint16_t Kind = 0;
  uint32_t ObjectCount = 0;
  uint16_t BlockType = 0;
  std::vector<SObvCoreMetaObject> Objects;
};

// The frame's time and its object groups.
struct SObvCoreMetaObjectInfo {
  int32_t Seconds = 0;
  int32_t Milliseconds = 0;
  int32_t GroupCount = 0;
  std::vector<SObvCoreMetaObjectGroup> Groups;
};

// One object a filter alarms on.
struct SObvCoreMetaAlarmObject {
  uint32_t ObjectId = 0;
  float Dx = 0.0f;
  float Dy = 0.0f;
  float Dv = 0.0f;
  uint32_t Duration = 0;
  uint32_t AlertFlag = 0;
};

struct SObvCoreMetaAlarmList {
  uint32_t CumulativeCount = 0;
  uint32_t AlarmCount = 0;
  std::vector<SObvCoreMetaAlarmObject> Objects;
};

// The alarms of one frame: filters 0 to 5, then the combination. The trailing values are
// always zero.
struct SObvCoreMetaAlertRecord {
  uint8_t FilterActive[6] = {};
  SObvCoreMetaAlarmList Lists[7];
  int32_t Reserved = 0;
  uint32_t Trailing[4] = {};
};

struct SObvCoreMetaDataAllData {
  SObvCoreTime FirstTime;  // the PC's
  SObvCoreTime SecondTime;  // the camera's
  int32_t Evaluated = 0;
  int32_t CamTime = 0;
  uint32_t TimeStamp = 0;
  int32_t PcTime = 0;
  int32_t Length = 0;
  SObvCoreMetaObjectInfo Objects;
  std::deque<SObvCoreMetaAlertRecord> Alerts;  // newest first
};
