/*
 * Adapts CMotionDetectionProcessor to the engine interface a camera works with: each call goes
 * straight to the processor held inside, and its result comes straight back. The adapter keeps no
 * state of its own and takes no lock, since the processor locks for itself.
 */
#include "core/camera/MotionDetectionEngine.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/metadata/MotionDetectionProcessor.h"

namespace {

class CProcessorEngine : public IMotionDetectionEngine {
 public:
  bool Start(int32_t informationId) override { return m_Processor.Start(informationId); }
  bool Stop() override { return m_Processor.Stop(); }
  bool IsRunning() override { return m_Processor.IsRunning(); }
  int32_t GetCurrentId() override { return m_Processor.GetCurrentId(); }
  bool SetAreas(const CPolygonList& areas, int32_t areaMode) override { return m_Processor.SetAreas(areas, areaMode); }
  bool SetParameters(const SMotionDetectionParameters& p) override {
    // The nine values are all passed by position, so their order must match the processor's list:
    // PreviousFrames arrives there as historyFrames and CandidateFrames as confirmFrames.
    return m_Processor.SetParameters(p.Threshold, p.PreviousFrames, p.CandidateFrames, p.BlockSizeWidth,
                                     p.BlockSizeHeight, p.MinimumObjectSizeWidth, p.MinimumObjectSizeHeight,
                                     p.MaximumObjectSizeWidth, p.MaximumObjectSizeHeight);
  }
  bool Configure() override { return m_Processor.Configure(); }
  bool ProcessFrame(const SDecodedFrame& frame, std::vector<SDetectedObject>& boxes, float scale) override {
    return m_Processor.ProcessFrame(frame, boxes, scale);
  }

 private:
  CMotionDetectionProcessor m_Processor;
};

}  // namespace

std::unique_ptr<IMotionDetectionEngine> MakeMotionDetectionProcessorEngine() { return std::make_unique<CProcessorEngine>(); }
