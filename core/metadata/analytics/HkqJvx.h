#pragma once
// The analytics engine of one camera slot: configured with mask areas, up to six filters and
// a combination filter, fed one metadata frame at a time, read back as one alarm flag and one
// alert list per filter. No threads and no locks: the caller serialises every call.
//
// Coordinates are one plane shared by areas and object rectangles; times are wrapping 32-bit
// millisecond counts; velocities are coordinate units per millisecond.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/metadata/analytics/JvxArea.h"

class CJvxDB;
struct CJvxObjectBasic;
struct SHkqMetaBinaryObjectData;

// Result codes of the engine.
enum EJvxResult : int32_t {
  eJvxOk = 0,
  eJvxNullInput = 1,
  eJvxUnknownEvent = 2,
  eJvxOverInput = 3,
  eJvxOverNode = 4,
  eJvxCollisionError = 5,  // in the code space; no operation answers it
  eJvxWrongData = 6,
  eJvxUnknownAlgorithm = 7,
  eJvxNoFilter = 8,
  eJvxMemoryError = 9,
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

// Objects of a group are moving for block type 0x1001 or 0x1003 and static for 0x1002; with
// block type 0 the kind decides: 1 to 3 moving, 4 static.
struct SHkqMetaGroup {
  uint16_t Kind = 0;
  int32_t ObjectCount = 0;
  uint16_t BlockType = 0;
  SHkqMetaBinaryObjectData* Objects = nullptr;
};

struct SHkqMetaFrame {
  int32_t Seconds = 0;
  int32_t Milliseconds = 0;  // the frame's wrapping millisecond count: the engine's "now"
  int32_t GroupCount = 0;
  SHkqMetaGroup* Groups = nullptr;
};

struct SJvxAlertObject {
  uint32_t ObjectId = 0;
  float Dx = 0.0f;
  float Dy = 0.0f;
  float Dv = 0.0f;
  uint32_t Duration = 0;  // ms from the filter's first sight of the object to its last
  int32_t AlertFlag = 0;  // 0 while the sparse alert interval holds the alarm back
};

struct SJvxAlertDetail {
  static constexpr int32_t kMaxObjects = 1000;
  int32_t CumulativeCount = 0;
  int32_t EntryCount = 0;
  SJvxAlertObject Objects[kMaxObjects];
};

struct SJvxAlgorithmVersion {
  int32_t Major = 0;
  int32_t Minor = 0;
};

class CHkqJvx {
 public:
  static constexpr int32_t kMaxMasks = 6;
  static constexpr int32_t kMaxFilters = 8;
  static constexpr int32_t kMaxEvaluatedFilters = 6;

  // Without memory for the object database the engine still exists and answers 9.
  CHkqJvx();
  ~CHkqJvx();
  CHkqJvx(const CHkqJvx&) = delete;
  CHkqJvx& operator=(const CHkqJvx&) = delete;

  // Filters, masks, objects and the combination filter forgotten.
  int32_t Reset();
  // Count 0 removes the masks. Filters keep the masks that exist when they are set: set
  // masks first, and the filters again after new masks. A mask of more than 8 nodes answers
  // 4 and leaves no masks.
  int32_t SetNonDetectionAreas(int32_t count, const SJvxMaskSetting* masks);
  // Replaces every filter; on a refusal failingIndex (when given) names the record, the
  // filters before it exist and the rest of the slots stay empty (never evaluated).
  int32_t SetFilters(int32_t count, const SJvxFilterSetting* settings, int32_t* failingIndex);
  // None switches the combination off (answer 1); 6 when the first or second entry names no
  // filter slot.
  int32_t SetComboFilter(const SJvxComboFilterSetting* setting);
  // count must equal the number of filter slots (at most 6); flags receives count values,
  // and one more for the combination when it is set. A refused frame changes nothing.
  int32_t SetObjectMetadata(const SHkqMetaFrame* frame, int32_t count, int16_t* flags);
  // One record per filter slot, and one more for the combination when it is set. At most
  // 1000 objects are listed per record.
  int32_t GetAlertDetail(int32_t count, SJvxAlertDetail* details);
  int32_t SetCumulativeCounts(int32_t count, const int32_t* counts);

  // 2 a supported version, 1 a supported major number only, 0 none, 3 no version.
  int32_t CheckDmoVersion(const SJvxAlgorithmVersion* version) const;
  int32_t CheckDsoVersion(const SJvxAlgorithmVersion* version) const;
  bool CheckConvexPolygon(int32_t count, const SJvxPoint* nodes) const;

 private:
  int32_t FilterCount() const;
  int32_t BuildObjectLists(const SHkqMetaFrame& frame);

  std::unique_ptr<CJvxDB> m_pDB;
  bool m_Combo = false;
  // Reused from frame to frame.
  std::vector<CJvxObjectBasic> m_MovingList;
  std::vector<CJvxObjectBasic> m_StaticList;
};
