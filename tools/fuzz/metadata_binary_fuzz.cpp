// Binary metadata frames: whatever the reader accepts must lie within the frame, and the
// accepted objects are fed to an analytics engine with one filter of every kind and a
// combination, over a few frames (moved, lost, back), as a camera's stream would.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/HkqMetaBinary.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

// The limits are set wide so that size, duration and capacity rule out as little as possible. The
// caller keeps the number of nodes within m_nodeList, as the copy does not check it.
SJvxFilterSetting Setting(uint16_t event, std::vector<SJvxPoint> nodes) {
  SJvxFilterSetting setting;
  setting.Event = event;
  setting.NodeCount = static_cast<uint16_t>(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) setting.m_nodeList[i] = nodes[i];
  setting.WidthLowerLimit = setting.HeightLowerLimit = 0;
  setting.WidthUpperLimit = setting.HeightUpperLimit = 70000;
  setting.DurationTimeUpperLimit = 0xFFFFFFFFu;
  setting.CapacityUpperLimit = 0xFFFFFFFFu;
  // The remainders spread the settings over the kinds of event: 0 to 2 here and 0 to 4 for
  // Collision.
  setting.AreaIntersection = static_cast<uint16_t>(event % 3);
  setting.Collision = static_cast<uint16_t>(event % 5);
  setting.SparseAlertInterval = 100;
  return setting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CHkqMetaBinary reader;
  static const bool allocated = reader.Allocate(CHkqMetaBinary::kTimeBlock | CHkqMetaBinary::kCameraBlock, 1000) == 0;
  Check(allocated);
  const int32_t answer = reader.Parse(data, size);
  Check(answer == 0 || answer == 1 || answer == 3 || answer == 4);
  if (answer != 0) {
    // The reader is shared by all inputs, so a refused frame must not leave the blocks of an
    // earlier one visible.
    Check(reader.GetTimeBlock() == nullptr && reader.GetObjects() == nullptr);
    return 0;
  }
  Check(reader.GetTimeBlock() != nullptr && reader.GetObjects() != nullptr);
  const int32_t count = reader.GetObjectCount();
  // The sign is checked first because a negative count would turn huge in the cast. Two objects,
  // for example, need 28 + 40 = 68 bytes.
  Check(count >= 0 && 28 + 20 * static_cast<size_t>(count) <= size);

  CHkqJvx engine;
  const SJvxFilterSetting filters[] = {
      Setting(eJvxEventEnter, {{100, 100}, {30000, 200}, {20000, 40000}}),
      Setting(eJvxEventExit, {{0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}}),
      Setting(eJvxEventWander, {{500, 500}, {9000, 500}, {9000, 9000}, {500, 9000}}),
      Setting(eJvxEventCapacity, {{0, 0}, {40000, 0}, {0, 40000}}),
      Setting(eJvxEventPass, {{0, 300}, {65535, 320}}),
      Setting(eJvxEventPark, {{10, 10}, {60000, 10}, {60000, 60000}, {10, 60000}}),
  };
  SJvxMaskSetting mask;
  mask.NodeCount = 3;
  mask.m_nodeList[0] = {0, 0};
  mask.m_nodeList[1] = {5000, 0};
  mask.m_nodeList[2] = {0, 5000};
  SJvxComboFilterSetting combo;
  // 0, 4 and 1 are the positions of the enter, pass and exit entries in filters.
  combo.Filter[0] = 0;
  combo.Filter[1] = 4;
  combo.Filter[2] = 1;
  combo.Gap[0] = combo.Gap[1] = 1000;
  Check(engine.SetNonDetectionAreas(1, &mask) == 0);
  Check(engine.SetFilters(6, filters, nullptr) == 0);
  Check(engine.SetComboFilter(&combo) == 0);

  // A copy, because the steps below move the objects. The group points into it, so it must not be
  // resized while the engine is fed.
  std::vector<SHkqMetaBinaryObjectData> objects(reader.GetObjects(), reader.GetObjects() + count);
  SHkqMetaGroup group;
  group.BlockType = reader.GetObjectBlockType();
  group.Objects = objects.data();
  SHkqMetaFrame frame;
  frame.Seconds = reader.GetTimeBlock()->m_Seconds;
  frame.GroupCount = 1;
  frame.Groups = &group;
  // Six filters and the combination make seven entries, although the calls below are given 6.
  auto details = std::make_unique<SJvxAlertDetail[]>(7);
  int16_t flags[7];
  // Unsigned, so that adding to a large value from the frame wraps instead of overflowing.
  uint32_t time = static_cast<uint32_t>(reader.GetTimeBlock()->m_Milliseconds);
  for (int32_t step = 0; step < 4; ++step) {
    group.ObjectCount = step == 2 ? 0 : count;
    frame.Milliseconds = static_cast<int32_t>(time);
    Check(engine.SetObjectMetadata(&frame, 6, flags) == 0);
    Check(engine.GetAlertDetail(6, details.get()) == 0);
    for (int32_t i = 0; i < 7; ++i) {
      Check(details[i].EntryCount >= 0 && details[i].EntryCount <= SJvxAlertDetail::kMaxObjects);
      Check(flags[i] == 0 || flags[i] == 1);
    }
    for (SHkqMetaBinaryObjectData& object : objects) {
      // The shifts add up: the steps see the objects moved by 0, 0, 7 (not shown, as the group is
      // empty) and 21. The cast wraps at 65536, so a left edge can end up beyond its right one.
      object.m_Left = static_cast<uint16_t>(object.m_Left + 7 * step);
      object.m_Right = static_cast<uint16_t>(object.m_Right + 7 * step);
    }
    // Adds 40 and 440 in turn, so the steps fall at 0, 40, 480 and 520 after the frame's own time;
    // Seconds stays as it was.
    time += 40 + 400 * (step & 1);
  }
  return 0;
}
