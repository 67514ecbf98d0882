#pragma once
// The recorder's own motion detection on the decoded frames of one camera. The camera starts
// it with one of its motion-detection settings (stop, SetAreas, SetParameters, Start), asks
// IsRunning before each frame and hands the frame to ProcessFrame, which returns the objects
// found. Sizes and area points are in ten-thousandths of the frame's width and height.
//
// Every operation takes the processor's own lock, so settings may change on one thread while
// frames are processed on another. Settings given before the first frame after Start are only
// stored; that frame applies them.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/media/PolygonMask.h"
#include "core/camera/DetectedObject.h"
#include "core/runtime/SimpleLock.h"

class CObjectDetector;
struct SDecodedFrame;
struct SDetectorObject;

class CMotionDetectionProcessor {
 public:
  // Area modes: look for motion outside the polygons; any other value looks inside them only.
  static constexpr int32_t kAreaModeExclude = 2;

  // Default parameters, area mode 2 (the whole frame) and no areas; not running.
  CMotionDetectionProcessor();
  ~CMotionDetectionProcessor();
  CMotionDetectionProcessor(const CMotionDetectionProcessor&) = delete;
  CMotionDetectionProcessor& operator=(const CMotionDetectionProcessor&) = delete;

  // Runs with the setting of this id; the engine is set up at the next frame.
  bool Start(int32_t informationId);
  // Frees the engine's buffers; ProcessFrame fails until the next Start.
  bool Stop();
  bool IsRunning();
  // The id given to the last Start: the camera reports alarms under the setting it names.
  int32_t GetCurrentId();

  // Clamped on the way in: threshold 1..100, history frames 1..60, confirmation frames 0..60,
  // block width and height 1..16; the object sizes are taken as they are. While configured, a
  // new number of history frames restarts the engine (history, ids); the others apply at once.
  bool SetParameters(int32_t threshold, int32_t historyFrames, int32_t confirmFrames,
                     int32_t blockWidth, int32_t blockHeight, int32_t minimumWidth,
                     int32_t minimumHeight, int32_t maximumWidth, int32_t maximumHeight);
  // Polygons with y counted from the top of the picture. While configured, restarts the engine.
  bool SetAreas(const CPolygonList& areas, int32_t areaMode);
  // Restarts the engine with the settings held, once a frame has given its size.
  bool Configure();

  // Detects on one 24-bit frame and replaces `objects` with the confirmed objects, boxes in the
  // frame's pixels; a scale above 1 multiplies them (for a frame the camera shrank before).
  // A frame of another size than the last restarts the engine. False, with `objects` left as
  // it was, when the engine has no buffers (stopped) or the frame is not a 24-bit picture of
  // the size its header announces.
  bool ProcessFrame(const SDecodedFrame& frame, std::vector<SDetectedObject>& objects, float scale);

 private:
  struct SParameters {
    int32_t threshold = 30;
    int32_t historyFrames = 10;
    int32_t confirmFrames = 10;
    int32_t blockWidth = 4;
    int32_t blockHeight = 4;
    int32_t minimumWidth = 0;
    int32_t minimumHeight = 0;
    int32_t maximumWidth = 10000;
    int32_t maximumHeight = 10000;
  };

  // Both under the lock.
  void ConfigureLocked();
  void ApplyParametersLocked(int32_t reducedWidth, int32_t reducedHeight);

  CSimpleLock m_Lock{"CMotionDetectionProcessor::m_Lock"};
  int32_t m_InformationId = 0;
  bool m_Running = false;
  bool m_WaitingForConfiguration = false;
  std::unique_ptr<CObjectDetector> m_Detector;
  SParameters m_Parameters;
  CPolygonList m_Areas;
  int32_t m_AreaMode = kAreaModeExclude;
  std::vector<uint8_t> m_AreaMask;
  std::vector<SDetectorObject> m_Results;
  int32_t m_FrameWidth = 0;
  int32_t m_FrameHeight = 0;
};

class IMotionDetectionEngine;

// The processor as a camera's detection engine (core/camera/MotionDetectionEngine.h); the
// start-up registers this maker for every camera.
std::unique_ptr<IMotionDetectionEngine> MakeMotionDetectionProcessorEngine();
