#pragma once
// The settings of the analytics engine (core/metadata/analytics/HkqJvx.h): plain records that
// the cameras' filter packages carry (WqzPackage.h) and the engine is configured with.

#include <cstdint>

struct SJvxPoint {
  int32_t m_x = 0;
  int32_t m_y = 0;
};

// Filter kinds as a setting's Event bit.
enum EJvxEvent : int32_t {
  eJvxEventEnter = 1,
  eJvxEventExit = 2,
  eJvxEventWander = 4,
  eJvxEventCapacity = 8,
  eJvxEventPass = 16,
  eJvxEventPark = 32,
};

// One filter.
struct SJvxFilterSetting {
  uint16_t Event = 0;  // an EJvxEvent
  uint16_t NodeCount = 0;  // 2 for a pass filter (the line), 3 to 8 for an area
  SJvxPoint m_nodeList[8] = {};
  int32_t WidthLowerLimit = 2;
  int32_t WidthUpperLimit = 160;
  int32_t HeightLowerLimit = 2;
  int32_t HeightUpperLimit = 120;
  float DxLowerLimit = 0.0f;
  float DxUpperLimit = 0.0f;
  float DyLowerLimit = 0.0f;
  float DyUpperLimit = 0.0f;
  float DvLowerLimit = 0.0f;
  float DvUpperLimit = 9999.0f;
  uint8_t DxActive = 0;
  uint8_t DyActive = 0;
  uint8_t DvActive = 1;
  uint32_t DurationTimeLowerLimit = 0;
  uint32_t DurationTimeUpperLimit = 9999;
  uint32_t CapacityLowerLimit = 1;
  uint32_t CapacityUpperLimit = 9999;
  uint16_t MovingDirection = 0;  // pass: 0 either way, 1 to the positive side, 2 to the negative
  uint16_t Collision = 0;  // pass: 0 centre, 1 left, 2 top, 3 right, 4 bottom
  uint16_t AreaIntersection = 0;  // areas: 0 centre inside, 1 overlap, 2 wholly inside
  uint32_t SparseAlertInterval = 0;  // wander, park, capacity: ms between alerts of an object
};

// An area in which the area filters ignore objects.
struct SJvxMaskSetting {
  uint16_t NodeCount = 0;
  SJvxPoint m_nodeList[8] = {};
};

struct SJvxComboFilterSetting {
  uint8_t Filter[3] = {255, 255, 255};  // filter indexes in order; 255 ends the sequence
  uint8_t Logic[2] = {};  // carried, not read
  uint8_t Reserved[3] = {};
  uint32_t Gap[2] = {};  // longest ms from one filter's trigger to the next's
  uint32_t SparseAlertInterval = 0;
};
