#pragma once
// The motion detection engine: finds moving objects in the frames of one camera against a
// history of reduced frames and a slowly adapted background, and tracks them from frame to
// frame so that confirmed objects keep an id. It has no lock: its one owner serialises calls.

#include <cstdint>
#include <memory>

// One object of a frame. Boxes are inclusive after labelling and have exclusive right and
// bottom edges from tracking on; what DetectObject hands out is in frame pixels.
struct SDetectorObject {
  // 0 while unconfirmed; -1 and -2 only as temporary marks inside tracking.
  int32_t id = 0;
  // Consecutive frames in which the object was matched.
  int32_t age = 0;
  int32_t xmin = 0;
  int32_t ymin = 0;
  int32_t xmax = 0;
  int32_t ymax = 0;
  // Smoothed displacement per frame.
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t pixelCount = 0;
  // Mean absolute difference to the oldest frame of the history, over pixels and channels.
  uint8_t colorChange = 0;
};

class CObjectDetector {
 public:
  // Returned by the setters for a value outside their limits (nothing changes) and by
  // DetectObject without buffers.
  static constexpr int kInvalid = -3;
  static constexpr int32_t kMaximumObjects = 5000;

  CObjectDetector();
  ~CObjectDetector();
  CObjectDetector(const CObjectDetector&) = delete;
  CObjectDetector& operator=(const CObjectDetector&) = delete;

  // Starts afresh for frames of this size: every setting back to its initial value, history,
  // frame counter and id counter reset. The frame is reduced by the smallest power of two
  // that brings its width to 200 or less. A history of 1 keeps the engine from detecting
  // anything. When the buffers cannot be had the engine stays without them.
  int Init(int32_t frameWidth, int32_t frameHeight, int32_t historyFrames);
  // Frees the buffers; DetectObject fails until the next Init.
  void Release();

  // Per-channel difference above which two pixels differ (each 0 to 255).
  int SetThresholds(int32_t threshold0, int32_t threshold1, int32_t threshold2);
  // Frames an object must be matched before it gets an id.
  int SetConfirmFrames(int32_t frames);
  // The window that turns foreground into solid blocks, in reduced pixels (1 to w, 1 to h).
  // Pulls the object size limits out to include the window.
  int SetWindowSize(int32_t width, int32_t height);
  // Reduced pixels, from the window size up to the reduced frame size.
  int SetMaxObjectSize(int32_t width, int32_t height);
  // Reduced pixels, at most the maximum size.
  int SetMinObjectSize(int32_t width, int32_t height);
  int EnableDetection(bool enable);
  int GetReducedSize(int32_t& width, int32_t& height, int32_t& factor) const;
  // Copies w × h bytes: 0 marks a pixel to examine, anything else one to ignore.
  int SetAreaMask(const uint8_t* mask);

  // Processes one frame: `pixels` holds the rows of the full frame, 3 bytes a pixel, rows
  // `stride` bytes apart (the rows past the reduced size times the factor are not read).
  // Copies at most maxCount confirmed objects, boxes in frame pixels, into `objects` (may be
  // null) and sets count to the number copied. kInvalid without buffers.
  int DetectObject(const uint8_t* pixels, int32_t stride, int32_t maxCount,
                   SDetectorObject* objects, int32_t& count);

 private:
  struct SBuffers;

  void Step();
  void ExtractForeground();
  void LabelObjects();
  // Drops lighting changes, uncovered background and objects of the wrong size, then matches
  // the rest to the previous frame's objects (ObjectTracking.cpp).
  void TrackObjects();
  void UpdateBackground();

  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_Factor = 1;
  int32_t m_HistoryFrames = 0;
  int32_t m_FrameCounter = 0;
  int32_t m_IdCounter = 0;
  int32_t m_CurrentCount = 0;
  int32_t m_PreviousCount = 0;
  int32_t m_OutputCount = 0;
  bool m_ResetPending = false;

  int32_t m_Thresholds[3] = {30, 30, 30};
  int32_t m_ConfirmFrames = 5;
  int32_t m_WindowWidth = 4;
  int32_t m_WindowHeight = 4;
  int32_t m_MaxObjectWidth = 0;
  int32_t m_MaxObjectHeight = 0;
  int32_t m_MinObjectWidth = 4;
  int32_t m_MinObjectHeight = 4;
  int32_t m_MaxObjects = 0;
  bool m_Detection = true;

  std::unique_ptr<SBuffers> m_Buffers;
};
