#pragma once
// Drives an analytics engine frame by frame with objects given as rectangles.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/HkqMetaBinary.h"

struct SBox {
  uint32_t id;
  int32_t left, top, right, bottom;
};

inline SHkqMetaBinaryObjectData MetaObject(const SBox& box) {
  SHkqMetaBinaryObjectData object;
  object.m_ObjectId = box.id;
  object.m_Left = static_cast<uint16_t>(box.left);
  object.m_Top = static_cast<uint16_t>(box.top);
  object.m_Right = static_cast<uint16_t>(box.right);
  object.m_Bottom = static_cast<uint16_t>(box.bottom);
  return object;
}

// A 10 x 10 box whose top left corner is (x, y).
inline SBox Box(uint32_t id, int32_t x, int32_t y) {
  return {id, x, y, x + 9, y + 9};
}

// A setting that lets objects of any size and speed through.
inline SJvxFilterSetting Filter(uint16_t event, std::initializer_list<SJvxPoint> nodes) {
  SJvxFilterSetting setting;
  setting.Event = event;
  setting.NodeCount = static_cast<uint16_t>(nodes.size());
  int32_t i = 0;
  for (const SJvxPoint& node : nodes) setting.m_nodeList[i++] = node;
  setting.WidthLowerLimit = setting.HeightLowerLimit = 0;
  setting.WidthUpperLimit = setting.HeightUpperLimit = 65535;
  setting.DvActive = 0;
  setting.DurationTimeUpperLimit = 0xFFFFFFFFu;
  setting.CapacityUpperLimit = 0xFFFFFFFFu;
  return setting;
}

// The square 100,100 - 200,100 - 200,200 - 100,200.
inline SJvxFilterSetting AreaFilter(uint16_t event) {
  return Filter(event, {{100, 100}, {200, 100}, {200, 200}, {100, 200}});
}

// The vertical line x = 150 from y = 0 to y = 300; its positive side is x < 150.
inline SJvxFilterSetting PassFilter(uint16_t direction = 0, uint16_t collision = 0) {
  SJvxFilterSetting setting = Filter(16, {{150, 0}, {150, 300}});
  setting.MovingDirection = direction;
  setting.Collision = collision;
  return setting;
}

class CEngineDriver {
 public:
  // Configures the engine; combo (when given) is set after the filters.
  explicit CEngineDriver(std::vector<SJvxFilterSetting> filters, const SJvxComboFilterSetting* combo = nullptr,
                         std::vector<SJvxMaskSetting> masks = {})
      : m_Count(static_cast<int32_t>(filters.size())), m_Details(new SJvxAlertDetail[7]) {
    EXPECT_EQ(m_Engine.Reset(), 0);
    EXPECT_EQ(m_Engine.SetNonDetectionAreas(static_cast<int32_t>(masks.size()), masks.data()), 0);
    int32_t failing = -1;
    EXPECT_EQ(m_Engine.SetFilters(m_Count, filters.data(), &failing), 0);
    if (combo != nullptr) {
      EXPECT_EQ(m_Engine.SetComboFilter(combo), 0);
      m_Combo = true;
    }
  }

  // One frame at the given millisecond time; answers the flags (the combination's last).
  std::vector<int16_t> Feed(uint32_t time, const std::vector<SBox>& moving, const std::vector<SBox>& still = {}) {
    std::vector<SHkqMetaBinaryObjectData> movingObjects, stillObjects;
    for (const SBox& box : moving) movingObjects.push_back(MetaObject(box));
    for (const SBox& box : still) stillObjects.push_back(MetaObject(box));
    SHkqMetaGroup groups[2];
    groups[0].BlockType = CHkqMetaBinary::kTypeMovingObjects;
    groups[0].ObjectCount = static_cast<int32_t>(movingObjects.size());
    groups[0].Objects = movingObjects.data();
    groups[1].BlockType = CHkqMetaBinary::kTypeStaticObjects;
    groups[1].ObjectCount = static_cast<int32_t>(stillObjects.size());
    groups[1].Objects = stillObjects.data();
    SHkqMetaFrame frame;
    frame.Seconds = static_cast<int32_t>(time / 1000);
    frame.Milliseconds = static_cast<int32_t>(time);
    frame.GroupCount = 2;
    frame.Groups = groups;
    int16_t flags[7] = {};
    EXPECT_EQ(m_Engine.SetObjectMetadata(&frame, m_Count, flags), 0);
    EXPECT_EQ(m_Engine.GetAlertDetail(m_Count, m_Details.get()), 0);
    return std::vector<int16_t>(flags, flags + m_Count + (m_Combo ? 1 : 0));
  }

  // The alert list of filter i (the combination's at index count) after the last frame.
  const SJvxAlertDetail& Detail(int32_t i) const { return m_Details[i]; }
  std::vector<uint32_t> AlarmIds(int32_t i) const {
    std::vector<uint32_t> ids;
    for (int32_t k = 0; k < m_Details[i].EntryCount; ++k) ids.push_back(m_Details[i].Objects[k].ObjectId);
    return ids;
  }
  CHkqJvx& Engine() { return m_Engine; }

 private:
  CHkqJvx m_Engine;
  int32_t m_Count;
  bool m_Combo = false;
  std::unique_ptr<SJvxAlertDetail[]> m_Details;
};
