#pragma once
// The camera's door to the recorder-side detection engine of the analytics area
// (CMotionDetectionProcessor), which registers its maker here: only the calls a camera makes.
// A camera may be given another engine, which is how its tests script what is detected.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/media/PolygonMask.h"

struct SDecodedFrame;
struct SDetectedObject;
struct SMotionDetectionParameters;

class IMotionDetectionEngine {
 public:
  virtual ~IMotionDetectionEngine() = default;

  // Runs with the setting of this id, which becomes the current id.
  virtual bool Start(int32_t informationId) = 0;
  virtual bool Stop() = 0;
  virtual bool IsRunning() = 0;
  virtual int32_t GetCurrentId() = 0;
  virtual bool SetAreas(const CPolygonList& areas, int32_t areaMode) = 0;
  virtual bool SetParameters(const SMotionDetectionParameters& parameters) = 0;
  // Rebuilds the engine after the picture changed under it (a head movement).
  virtual bool Configure() = 0;
  // Replaces `boxes` with the objects found; false when nothing could be detected.
  virtual bool ProcessFrame(const SDecodedFrame& frame, std::vector<SDetectedObject>& boxes, float scale) = 0;
};

// Makes the engine of a new camera. The engine is the analytics area's
// (MakeMotionDetectionProcessorEngine), which the start-up registers.
using FMotionDetectionEngineMaker = std::unique_ptr<IMotionDetectionEngine> (*)();

// Replaces the maker; null removes it. Any thread.
void RegisterMotionDetectionEngineMaker(FMotionDetectionEngineMaker maker);
// A new engine by the registered maker; without one, an engine that never runs and finds
// nothing.
std::unique_ptr<IMotionDetectionEngine> CreateMotionDetectionEngine();
