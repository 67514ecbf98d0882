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

#include "core/camera/JvxSettings.h"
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
