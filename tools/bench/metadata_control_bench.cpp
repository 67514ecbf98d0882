// One metadata frame of 1000 moving objects through six filters as the camera's callback
// runs it: the control object's GetAlarmFromJvx (engine, box scaling and spreading of the
// alert lists under the slot lock) against the bare engine calls on the same frames and the
// same converted filters. Prints the ratio (bare engine / control object; 0.8 or more is
// the aim).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/MovingObjects.h"

namespace {

// Both benchmarks wrap the same generated object lists in an SHkqMetaFrame, add up the alert
// entries and move the clock on, so their times differ by the route a frame takes. One route is a
// CControlMetaData holding the six filters; the other borrows such an object only to convert them
// and then drives a CHkqJvx directly. Filters are set before the first frame, outside the timed
// loop, and main divides the two times.
constexpr int32_t kObjects = 999;  // the most a frame record takes
constexpr int32_t kFrames = 64;
constexpr int32_t kFilters = 6;

// Camera units on the default divisor 2: a 320 x 240 plane.
SMetaFilterSetting Setting(uint16_t type, std::vector<SJvxPoint> nodes) {
  SMetaFilterSetting s;
  s.Active = true;
  s.Filter.Event = type;
  s.Filter.NodeCount = static_cast<uint16_t>(nodes.size());
  // There is no bounds check here, so a caller must keep the list within m_nodeList; the longest
  // one in use has five points.
  for (size_t i = 0; i < nodes.size(); ++i) s.Filter.m_nodeList[i] = nodes[i];
  s.Filter.WidthLowerLimit = s.Filter.HeightLowerLimit = 2;
  s.Filter.WidthUpperLimit = 320;
  s.Filter.HeightUpperLimit = 240;
  s.Filter.DvUpperLimit = 10000.0f;
  s.Filter.DurationTimeLowerLimit = 2;
  s.Filter.DurationTimeUpperLimit = 9999;
  s.Filter.CapacityLowerLimit = 1;
  s.Filter.CapacityUpperLimit = 9999;
  return s;
}

// Both benchmarks index this list from 0 to kFilters - 1, so the two must change together. The
// pass filters are lines of two points, the others areas of four or five.
std::vector<SMetaFilterSetting> Filters() {
  return {
      Setting(eMetaFilterEnter, {{20, 20}, {140, 24}, {130, 120}, {24, 110}}),
      Setting(eMetaFilterExit, {{100, 60}, {220, 60}, {220, 180}, {100, 180}}),
      Setting(eMetaFilterWander, {{40, 140}, {160, 130}, {180, 220}, {30, 230}, {20, 180}}),
      Setting(eMetaFilterCapacity, {{160, 20}, {300, 20}, {300, 120}, {160, 120}}),
      Setting(eMetaFilterPass, {{0, 120}, {320, 124}}),
      Setting(eMetaFilterPass, {{240, 0}, {240, 240}}),
  };
}

// Objects of 4 to 12 units on the 160 x 120 grid.
std::vector<std::vector<SHkqMetaBinaryObjectData>> Frames() {
  return MovingObjectFrames({160, 120, 140, 100, 3, 4, 9, 1}, kFrames, kObjects);
}

// No objects are copied: the frame points to group and group points into objects, so both must
// outlive the frame.
SHkqMetaFrame FrameOf(SHkqMetaGroup& group, std::vector<SHkqMetaBinaryObjectData>& objects, uint32_t time) {
  group.BlockType = CHkqMetaBinary::kTypeMovingObjects;
  group.ObjectCount = static_cast<int32_t>(objects.size());
  group.Objects = objects.data();
  SHkqMetaFrame frame;
  frame.Milliseconds = static_cast<int32_t>(time);
  frame.GroupCount = 1;
  frame.Groups = &group;
  return frame;
}

void ControlObjectFrame(benchmark::State& state) {
  GetMetaFileLogger()->SetLogDirectory(nullptr);
  CControlMetaData control("/nonexistent/CtrlMetaData.ini");
  control.FilterInitialize(0);
  const std::vector<SMetaFilterSetting> filters = Filters();
  for (int32_t i = 0; i < kFilters; ++i) control.SetJvxFilterSetting(0, i, filters[i]);
  // Success is 1 here, whereas the engine calls in BareEngineFrame return 0 for it.
  if (control.HkqApiInitialize(0, 0) != 1) {
    state.SkipWithError("configuration refused");
    return;
  }
  auto frames = Frames();
  // The clock starts 65536 ms before the 32-bit wrap, so a long run crosses it: after 656 steps of
  // 100 the value is 64. Unsigned arithmetic keeps that wrap well defined.
  uint32_t time = 0xFFFF0000u;
  size_t index = 0;
  int64_t alarms = 0;
  for (auto _ : state) {
    SHkqMetaGroup group;
    SHkqMetaFrame frame = FrameOf(group, frames[index], time);
    SJvxAlertDetail* lists[CControlMetaData::kAlertLists];
    control.GetAlarmFromJvx(0, &frame, lists);
    for (SJvxAlertDetail* list : lists) alarms += list->EntryCount;
    // After list 63 the objects start over at list 0, while the time keeps rising by 100 ms, ten
    // frames a second.
    index = (index + 1) % frames.size();
    time += 100;
  }
  state.counters["alarm entries/frame"] = static_cast<double>(alarms) / static_cast<double>(state.iterations());
  control.ReleaseFilterSettings(0);
}
BENCHMARK(ControlObjectFrame);

void BareEngineFrame(benchmark::State& state) {
  GetMetaFileLogger()->SetLogDirectory(nullptr);
  CControlMetaData control("/nonexistent/CtrlMetaData.ini");
  const std::vector<SMetaFilterSetting> filters = Filters();
  std::vector<SJvxFilterSetting> converted(kFilters);
  for (int32_t i = 0; i < kFilters; ++i) control.ToEngineFilter(0, filters[i].Filter, &converted[i]);
  CHkqJvx engine;
  if (engine.Reset() != 0 || engine.SetNonDetectionAreas(0, nullptr) != 0 ||
      engine.SetFilters(kFilters, converted.data(), nullptr) != 0) {
    state.SkipWithError("configuration refused");
    return;
  }
  auto frames = Frames();
  auto details = std::make_unique<SJvxAlertDetail[]>(kFilters + 1);
  int16_t flags[kFilters + 1];
  uint32_t time = 0xFFFF0000u;
  size_t index = 0;
  int64_t alarms = 0;
  for (auto _ : state) {
    SHkqMetaGroup group;
    SHkqMetaFrame frame = FrameOf(group, frames[index], time);
    // The details are fetched only after the engine has accepted the frame. A refusal ends the
    // benchmark with an error, so that a failed call is not timed as a fast one.
    if (engine.SetObjectMetadata(&frame, kFilters, flags) != 0 || engine.GetAlertDetail(kFilters, details.get()) != 0) {
      state.SkipWithError("frame refused");
      return;
    }
    for (int32_t i = 0; i < kFilters; ++i) alarms += details[i].EntryCount;
    index = (index + 1) % frames.size();
    time += 100;
  }
  state.counters["alarm entries/frame"] = static_cast<double>(alarms) / static_cast<double>(state.iterations());
}
BENCHMARK(BareEngineFrame);

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  // Find needs the function names as BENCHMARK registers them, so a renamed benchmark must be
  // renamed here too.
  const double control = times.Find("ControlObjectFrame").Real;
  const double engine = times.Find("BareEngineFrame").Real;
  if (control > 0 && engine > 0) {
    // Times are in nanoseconds, the library's default unit, hence the division by 1000. An engine
    // time of 400 us against 500 us for the control object gives 0.80.
    std::printf("one frame of %d objects: %.1f us, bare engine / control object = %.2f\n", kObjects, control / 1000,
                engine / control);
  }
  return 0;
}
