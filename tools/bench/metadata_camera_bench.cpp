// One metadata frame of 999 moving objects through a camera's stream callback, with an
// active package of three filters and a preview of the same package running: evaluation by
// both slots, the samples with their alarm histories into both rings and the pin decision.
// The reference is the control object's bare evaluation of the same frames in the same run.
// Prints the ratio (camera / bare; half or better is the aim).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaRingBuffer.h"
#include "core/metadata/library/tests/MetaTestFrames.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/MovingObjects.h"

namespace {

// Feeds the same prepared frames to two paths: the camera core's stream callback, and direct calls
// on the control object inside such a core. Each benchmark makes its own camera, loads and
// activates one package and gives up if a step is refused; the camera benchmark also starts a
// preview. Frames are encoded before the timed loop and reused in a circle, so encoding is not
// measured. main compares the two times per frame.
constexpr int32_t kObjects = 999;
constexpr int32_t kFrames = 64;

class CBenchCamera : public CMetaDataCamera {
 public:
  // CCamera is a virtual base, so this most derived class has to construct it itself; an
  // initializer for it in CMetaDataCamera would be ignored here.
  CBenchCamera() : CCamera(true), CMetaDataCamera("/nonexistent/CtrlMetaData.ini") {}
  bool CanMetaData() override { return true; }
  // Call this before the package is activated. The active id 1 has to equal the ID that Package()
  // gives its package.
  void Prepare() {
    m_UseMetaData.InitValue(true);
    m_ActiveWqzId.InitValue(1);
  }
};

SWqzPackage Package() {
  SWqzPackage package;
  package.ID = 1;
  package.Name = "bench";
  // One row per filter, so the table must have at least kFilterCount rows. The areas lie within
  // the 320 x 240 plane and overlap: the point (110, 80) is inside the first two, so one object
  // can concern several filters.
  const SJvxPoint areas[3][4] = {{{20, 20}, {140, 24}, {130, 120}, {24, 110}},
                                 {{100, 60}, {220, 60}, {220, 180}, {100, 180}},
                                 {{40, 140}, {160, 130}, {180, 220}, {30, 230}}};
  for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) {
    SWqzFilter& filter = package.Filters[k];
    filter.Active = true;
    // Filters 0 and 1 take their index as the event number; filter 2 takes the wander event.
    filter.Setting.Event = static_cast<uint16_t>(k == 2 ? eMetaFilterWander : k);
    filter.Setting.NodeCount = 4;
    for (int32_t n = 0; n < 4; ++n) filter.Setting.m_nodeList[n] = areas[k][n];
    // Sizes from 2 up to the whole plane pass, so the size limits exclude hardly any object.
    filter.Setting.WidthLowerLimit = filter.Setting.HeightLowerLimit = 2;
    filter.Setting.WidthUpperLimit = 320;
    filter.Setting.HeightUpperLimit = 240;
    filter.Setting.DvUpperLimit = 10000.0f;
    filter.Setting.DurationTimeLowerLimit = 2;
    filter.Setting.DurationTimeUpperLimit = 9999;
  }
  return package;
}

// The frames as the stream brings them: binary, on the 320 x 240 plane of divisor 2.
std::vector<Bytes> Frames() {
  std::vector<Bytes> frames;
  int32_t milliseconds = 0;
  for (const auto& objects : MovingObjectFrames({320, 240, 280, 200, 6, 8, 18, 1}, kFrames, kObjects)) {
    std::vector<SObject> listed;
    for (const SHkqMetaBinaryObjectData& o : objects) listed.push_back({o.m_ObjectId, o.m_Left, o.m_Top, o.m_Right, o.m_Bottom});
    // The time is advanced before use, so the 64 frames carry 100, 200 and so on up to 6400 ms.
    frames.push_back(MetaFrame(1765707630, milliseconds += 100, listed));
  }
  return frames;
}

// The slice only points into the frame's bytes, so the frame must outlive it and stay unchanged
// while it is in use.
SMetaSliceInfo SliceOf(const Bytes& frame) {
  SMetaSliceInfo slice;
  slice.length = static_cast<int32_t>(frame.size());
  slice.data = reinterpret_cast<const char*>(frame.data());
  return slice;
}

void CameraCallbackFrame(benchmark::State& state) {
  GetMetaFileLogger()->SetLogDirectory(nullptr);
  CBenchCamera camera;
  camera.Prepare();
  CMetaDataCameraCore& core = camera.GetMetaData();
  if (!core.SetWqzPackageList({Package()}) || !core.UpdateActiveWqzPackage(false)) {
    state.SkipWithError("package refused");
    return;
  }
  // With the preview running, two slots evaluate each frame where the bare benchmark evaluates
  // once. A rate of 0.5 therefore means that the camera path adds almost nothing beyond the second
  // evaluation.
  core.SetPreviewMode(1);
  if (!core.StartMetaDataPreview(-1) || !core.UpdatePreviewSetting()) {
    state.SkipWithError("preview refused");
    return;
  }
  const std::vector<Bytes> frames = Frames();
  size_t index = 0;
  for (auto _ : state) {
    const SMetaSliceInfo slice = SliceOf(frames[index]);
    CMetaDataCameraCore::CallbackGetMetaData(0, &core, &slice, 1, nullptr, nullptr, 0);
    index = (index + 1) % frames.size();
  }
  SMetaDataAllData sample;
  // Read once after the loop, outside the timing. A negative result is shown as 0 records.
  state.counters["alert records"] = static_cast<double>(
      core.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), true) >= 0 ? sample.Alerts.size() : 0);
}
BENCHMARK(CameraCallbackFrame);

void BareEvaluationFrame(benchmark::State& state) {
  GetMetaFileLogger()->SetLogDirectory(nullptr);
  CBenchCamera camera;
  camera.Prepare();
  CMetaDataCameraCore& core = camera.GetMetaData();
  if (!core.SetWqzPackageList({Package()}) || !core.UpdateActiveWqzPackage(false)) {
    state.SkipWithError("package refused");
    return;
  }
  CControlMetaData& control = core.GetControl();
  const std::vector<Bytes> frames = Frames();
  size_t index = 0;
  int64_t alarms = 0;
  for (auto _ : state) {
    // GetMetaObjInFrame sets this pointer and GetAlarmFromJvx reads it, so the two calls must keep
    // this order.
    SHkqMetaFrame* frame = nullptr;
    control.GetMetaObjInFrame(0, frames[index].data(), frames[index].size(), false, 0, &frame);
    SJvxAlertDetail* lists[CControlMetaData::kAlertLists];
    control.GetAlarmFromJvx(0, frame, lists);
    // A null list counts as no entries. The sum covers all iterations and is divided by their
    // number below.
    for (SJvxAlertDetail* list : lists) alarms += list != nullptr ? list->EntryCount : 0;
    index = (index + 1) % frames.size();
  }
  state.counters["alarm entries/frame"] = static_cast<double>(alarms) / static_cast<double>(state.iterations());
}
BENCHMARK(BareEvaluationFrame);

}  // namespace

int main(int argc, char** argv) {
  CTimeCollector times;
  if (!RunBenchmarks(&argc, argv, times)) return 1;
  const double camera = times.Find("CameraCallbackFrame").Real;
  const double bare = times.Find("BareEvaluationFrame").Real;
  // Rates are the inverse of times, so the quotient is bare over camera: 200 us bare and 400 us
  // camera give 0.50. Dividing by 1000 turns nanoseconds into microseconds.
  if (camera > 0 && bare > 0) {
    std::printf("one frame of %d objects: camera %.1f us, bare %.1f us, rate camera / bare = %.2f (aim 0.5)\n",
                kObjects, camera / 1000, bare / 1000, bare / camera);
  }
  return 0;
}
