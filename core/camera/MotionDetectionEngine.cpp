/*
 * Holds the one registered maker of detection engines and creates engines through it. While none
 * is registered, cameras get an idle engine that refuses to start, so they need no null check for
 * that case. A new maker affects only engines created afterwards.
 */
#include "core/camera/MotionDetectionEngine.h"

#include <atomic>

#include "core/camera/DetectedObject.h"

namespace {

std::atomic<FMotionDetectionEngineMaker>& EngineMaker() {
  // A local static is set up on first use, so a maker can be registered even during static
  // initialisation.
  static std::atomic<FMotionDetectionEngineMaker> maker{nullptr};
  return maker;
}

// Without the analytics area's engine a camera's detection never starts.
class CIdleMotionDetectionEngine final : public IMotionDetectionEngine {
 public:
  bool Start(int32_t) override { return false; }
  // True, since nothing is ever running and the stopped state is already reached.
  bool Stop() override { return true; }
  bool IsRunning() override { return false; }
  int32_t GetCurrentId() override { return 0; }
  bool SetAreas(const CPolygonList&, int32_t) override { return false; }
  bool SetParameters(const SMotionDetectionParameters&) override { return false; }
  bool Configure() override { return false; }
  bool ProcessFrame(const SDecodedFrame&, std::vector<SDetectedObject>& boxes, float) override {
    boxes.clear();
    return false;
  }
};

}  // namespace

void RegisterMotionDetectionEngineMaker(FMotionDetectionEngineMaker maker) { EngineMaker().store(maker); }

std::unique_ptr<IMotionDetectionEngine> CreateMotionDetectionEngine() {
  // Loaded once, so that a maker removed by another thread between the test and the call cannot
  // lead to a call through null.
  const FMotionDetectionEngineMaker maker = EngineMaker().load();
  if (maker != nullptr) return maker();
  return std::make_unique<CIdleMotionDetectionEngine>();
}
