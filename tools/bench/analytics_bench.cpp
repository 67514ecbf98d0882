// One metadata frame of 1000 moving objects through six filters (enter, exit, wander and
// capacity on areas, two pass filters on lines) with two mask areas and a combination, as
// the camera does it per frame: SetObjectMetadata, then GetAlertDetail. The reference in the
// same run is the floor of any such engine: every object's centre tested against six convex
// polygons with plain cross products. Prints the ratio (engine / reference).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/HkqMetaBinary.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/MovingObjects.h"

namespace {

constexpr int32_t kObjects = 1000;
constexpr int32_t kFrames = 64;
// Must equal the number of settings Filters() returns, because SetFilters gets this count with a
// bare pointer.
constexpr int32_t kFilters = 6;

// The nodes are copied without a bounds check, so a caller must keep the list within m_nodeList.
// The size limits of 1 to 1000 contain the 20 to 60 unit sides that Frames() produces.
SJvxFilterSetting Setting(uint16_t event, std::vector<SJvxPoint> nodes) {
  SJvxFilterSetting setting;
  setting.Event = event;
  setting.NodeCount = static_cast<uint16_t>(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) setting.m_nodeList[i] = nodes[i];
  setting.WidthLowerLimit = setting.HeightLowerLimit = 1;
  setting.WidthUpperLimit = setting.HeightUpperLimit = 1000;
  setting.DvUpperLimit = 1000.0f;
  setting.DurationTimeLowerLimit = 2000;
  setting.DurationTimeUpperLimit = 0xFFFFFFFFu;
  setting.CapacityUpperLimit = 0xFFFFFFFFu;
  setting.AreaIntersection = 1;
  setting.SparseAlertInterval = 1000;
  return setting;
}

std::vector<SJvxFilterSetting> Filters() {
  // A vertical line across the plane's full height at x = 1200; unlike the other line it also sets
  // Collision and MovingDirection.
  SJvxFilterSetting right = Setting(eJvxEventPass, {{1200, 0}, {1200, 1200}});
  right.Collision = 3;
  right.MovingDirection = 1;
  // The order matters: EngineFrame's combination refers to these settings by index.
  return {
      Setting(eJvxEventEnter, {{100, 100}, {700, 120}, {650, 600}, {120, 550}}),
      Setting(eJvxEventExit, {{500, 300}, {1100, 300}, {1100, 900}, {500, 900}}),
      Setting(eJvxEventWander, {{200, 700}, {800, 650}, {900, 1100}, {150, 1150}, {100, 900}}),
      Setting(eJvxEventCapacity, {{800, 100}, {1500, 100}, {1500, 600}, {800, 600}}),
      Setting(eJvxEventPass, {{0, 600}, {1600, 620}}),
      right,
  };
}

// Objects of 20 to 60 units walking at their own speeds, bouncing off the 1600 x 1200 plane.
std::vector<std::vector<SHkqMetaBinaryObjectData>> Frames() {
  // Starts stay below 1500 and 1100, so even a side of 60 begins inside the plane. The ids run 1,
  // 4, 7 and so on. The sequence is fixed, so both benchmarks get identical frames.
  return MovingObjectFrames({1600, 1200, 1500, 1100, 15, 20, 41, 3}, kFrames, kObjects);
}

void EngineFrame(benchmark::State& state) {
  CHkqJvx engine;
  SJvxMaskSetting masks[2];
  masks[0].NodeCount = masks[1].NodeCount = 3;
  masks[0].m_nodeList[0] = {0, 0}, masks[0].m_nodeList[1] = {200, 0}, masks[0].m_nodeList[2] = {0, 200};
  masks[1].m_nodeList[0] = {1400, 1000}, masks[1].m_nodeList[1] = {1600, 1200}, masks[1].m_nodeList[2] = {1400, 1200};
  const std::vector<SJvxFilterSetting> filters = Filters();
  // Combines index 0, the enter area, with index 4, the nearly horizontal pass line.
  SJvxComboFilterSetting combo;
  combo.Filter[0] = 0;
  combo.Filter[1] = 4;
  combo.Gap[0] = 5000;
  // Configuration happens once, before the timed loop, so its cost stays out of the result.
  if (engine.Reset() != 0 || engine.SetNonDetectionAreas(2, masks) != 0 ||
      engine.SetFilters(kFilters, filters.data(), nullptr) != 0 || engine.SetComboFilter(&combo) != 0) {
    state.SkipWithError("configuration refused");
    return;
  }
  auto frames = Frames();
  // One slot more than there are filters: the loop below reads details 0 to 6 although the calls
  // pass 6.
  auto details = std::make_unique<SJvxAlertDetail[]>(kFilters + 1);
  int16_t flags[kFilters + 1];
  // Starts 65536 below the unsigned wrap. At 100 a frame, the 656th step brings it to 64, so a
  // long enough run carries the engine across the wrap.
  uint32_t time = 0xFFFF0000u;
  int64_t alarms = 0;
  size_t index = 0;
  for (auto _ : state) {
    SHkqMetaGroup group;
    group.BlockType = CHkqMetaBinary::kTypeMovingObjects;
    group.ObjectCount = kObjects;
    group.Objects = frames[index].data();
    SHkqMetaFrame frame;
    frame.Milliseconds = static_cast<int32_t>(time);
    frame.GroupCount = 1;
    frame.Groups = &group;
    if (engine.SetObjectMetadata(&frame, kFilters, flags) != 0 || engine.GetAlertDetail(kFilters, details.get()) != 0) {
      state.SkipWithError("frame refused");
      return;
    }
    for (int32_t i = 0; i <= kFilters; ++i) alarms += details[i].EntryCount;
    // After frame 63 the objects jump back to their places in frame 0, while the time keeps
    // rising.
    index = (index + 1) % frames.size();
    time += 100;
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kObjects, benchmark::Counter::kIsRate);
  state.counters["alarm entries/frame"] = static_cast<double>(alarms) / static_cast<double>(state.iterations());
}
BENCHMARK(EngineFrame);

// Walks the edges and demands that the point lie on the same side of each, whichever way the nodes
// turn. For the area from (800, 100) to (1500, 600), the point (900, 200) gives four positive
// products and is inside; (700, 200) gives -50000 on the last edge and is outside.
bool InConvex(const SJvxPoint* nodes, int32_t count, int32_t x, int32_t y) {
  int32_t sign = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SJvxPoint& a = nodes[i];
    const SJvxPoint& b = nodes[(i + 1) % count];
    const int64_t cross = int64_t{b.m_x - a.m_x} * (y - a.m_y) - int64_t{b.m_y - a.m_y} * (x - a.m_x);
    const int32_t s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    // A point on an edge's line takes no side, so the border counts as inside. With two nodes the
    // edge is walked both ways with opposite signs, so only points on the infinite line through
    // them pass.
    if (s == 0) continue;
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

void ReferenceCentreInPolygons(benchmark::State& state) {
  const std::vector<SJvxFilterSetting> filters = Filters();
  auto frames = Frames();
  size_t index = 0;
  int64_t inside = 0;
  for (auto _ : state) {
    for (const SHkqMetaBinaryObjectData& object : frames[index]) {
      // The shift rounds the centre down: edges 101 and 122 give 111.
      const int32_t x = (object.m_Left + object.m_Right) >> 1, y = (object.m_Top + object.m_Bottom) >> 1;
      // The two pass lines go through the same test as two-node polygons. Summing the results into
      // a reported counter keeps the work from being optimised away.
      for (const SJvxFilterSetting& filter : filters) inside += InConvex(filter.m_nodeList, filter.NodeCount, x, y);
    }
    index = (index + 1) % frames.size();
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kObjects, benchmark::Counter::kIsRate);
  state.counters["inside/frame"] = static_cast<double>(inside) / static_cast<double>(state.iterations());
}
BENCHMARK(ReferenceCentreInPolygons);

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  // Find gives zero for a benchmark that did not run, for example one excluded by a command-line
  // filter, and the comparison is then left out.
  const double engine = times.Find("EngineFrame").Real;
  const double reference = times.Find("ReferenceCentreInPolygons").Real;
  if (engine > 0 && reference > 0) {
    // Times come in nanoseconds, the library's default unit, so 250000 prints as 250.0 us. Setting
    // another unit on either benchmark would break both figures.
    std::printf("one frame of %d objects: %.1f us = %.1f x the reference\n", kObjects, engine / 1000,
                engine / reference);
  }
  return 0;
}
