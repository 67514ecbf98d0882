/*
 * Runs a CObjectDetector on a camera's frames and translates between the units of the settings, of
 * the detector's reduced picture and of the caller. Settings are stored as given or clamped; the
 * first frame after Start, or one of a new size, supplies the dimensions that ConfigureLocked
 * needs to set up the detector. From then on ProcessFrame passes the pixels to the detector and
 * turns its boxes upside down, because the detector counts rows in bitmap order. The methods
 * ending in Locked expect the caller to hold m_Lock.
 */
#include "core/metadata/MotionDetectionProcessor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/metadata/ObjectDetector.h"
#include "core/runtime/LogRouter.h"

namespace {

constexpr int32_t kResultCapacity = 100;

// Without a router the text is dropped, so detection does not depend on logging.
void Log(const char* text, uint32_t level) {
  if (CLogRouter* router = CLogRouter::GetInstance()) {
    router->Log(CLogRouter::MakeKey(eLogCallerMotionDetection), text, level);
  }
}

// value × reduced / 10000, truncated, kept within int.
int32_t ToReduced(int32_t value, int32_t reduced) {
  // The product is formed in 64 bits, as value may be any int: 2500 of a reduced width of 200
  // gives 50.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} * reduced / 10000, INT_MIN, INT_MAX));
}

int32_t Scaled(int32_t coordinate, float scale) {
  const double value = static_cast<double>(static_cast<float>(coordinate) * scale);
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  // Fractions are cut off: 101 at scale 1.5 gives 151.
  return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

}  // namespace

CMotionDetectionProcessor::CMotionDetectionProcessor()
    : m_Detector(std::make_unique<CObjectDetector>()), m_Results(kResultCapacity) {}

CMotionDetectionProcessor::~CMotionDetectionProcessor() = default;

bool CMotionDetectionProcessor::Start(int32_t informationId) {
  CSimpleLockGuard guard(m_Lock);
  m_InformationId = informationId;
  m_Running = true;
  // Makes the next frame configure the detector even if it has the size of the last one, since
  // Stop has released the buffers.
  m_WaitingForConfiguration = true;
  return true;
}

bool CMotionDetectionProcessor::Stop() {
  CSimpleLockGuard guard(m_Lock);
  m_Running = false;
  // Assigning an empty vector gives the memory back, whereas clear() would keep the capacity.
  m_AreaMask = std::vector<uint8_t>();
  m_Detector->Release();
  return true;
}

bool CMotionDetectionProcessor::IsRunning() {
  CSimpleLockGuard guard(m_Lock);
  return m_Running;
}

int32_t CMotionDetectionProcessor::GetCurrentId() {
  CSimpleLockGuard guard(m_Lock);
  return m_InformationId;
}

bool CMotionDetectionProcessor::SetParameters(int32_t threshold, int32_t historyFrames,
                                              int32_t confirmFrames, int32_t blockWidth,
                                              int32_t blockHeight, int32_t minimumWidth,
                                              int32_t minimumHeight, int32_t maximumWidth,
                                              int32_t maximumHeight) {
  CSimpleLockGuard guard(m_Lock);
  // Compared before clamping, as the caller gave it.
  const bool newHistory = historyFrames != m_Parameters.historyFrames;
  m_Parameters.threshold = std::clamp(threshold, 1, 100);
  m_Parameters.historyFrames = std::clamp(historyFrames, 1, 60);
  m_Parameters.confirmFrames = std::clamp(confirmFrames, 0, 60);
  m_Parameters.blockWidth = std::clamp(blockWidth, 1, 16);
  m_Parameters.blockHeight = std::clamp(blockHeight, 1, 16);
  m_Parameters.minimumWidth = minimumWidth;
  m_Parameters.minimumHeight = minimumHeight;
  m_Parameters.maximumWidth = maximumWidth;
  m_Parameters.maximumHeight = maximumHeight;
  if (m_Running && !m_WaitingForConfiguration) {
    // The history length fixes the size of the detector's buffers, so a change needs a full Init.
    // The other values are replaced in place and leave history and background alone.
    if (newHistory) {
      ConfigureLocked();
    } else {
      int32_t width = 0, height = 0, factor = 0;
      m_Detector->GetReducedSize(width, height, factor);
      ApplyParametersLocked(width, height);
    }
  }
  return true;
}

bool CMotionDetectionProcessor::SetAreas(const CPolygonList& areas, int32_t areaMode) {
  CSimpleLockGuard guard(m_Lock);
  m_Areas = areas;
  m_AreaMode = areaMode;
  if (m_Running && !m_WaitingForConfiguration) ConfigureLocked();
  return true;
}

bool CMotionDetectionProcessor::Configure() {
  CSimpleLockGuard guard(m_Lock);
  ConfigureLocked();
  return true;
}

void CMotionDetectionProcessor::ConfigureLocked() {
  if (!m_Running || m_WaitingForConfiguration) return;
  // Init puts thresholds, window and size limits back to defaults and creates new buffers, so the
  // parameters and the area mask must be given again after it, in every configuration.
  m_Detector->Init(m_FrameWidth, m_FrameHeight, m_Parameters.historyFrames);
  m_Detector->EnableDetection(true);
  int32_t w = 0, h = 0, factor = 0;
  m_Detector->GetReducedSize(w, h, factor);
  ApplyParametersLocked(w, h);

  // The engine looks only where the mask holds 0: outside the polygons in the exclude mode,
  // inside them otherwise. Polygon rows are mirrored to the bitmap's row order.
  m_AreaMask.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  CPolygonList areas = m_Areas;
  for (CPolygon& polygon : areas) {
    for (SPolygonPoint& point : polygon) {
      // Works on the copy, so m_Areas keeps its ten-thousandths and can be converted afresh for
      // another frame size. With h = 150, a y of 2500 becomes 37 and is mirrored to 113.
      point.x = ToReduced(point.x, w);
      point.y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{h} - ToReduced(point.y, h), INT_MIN, INT_MAX));
    }
  }
  BuildMaskArea(areas, m_AreaMode == kAreaModeExclude ? 1 : 0, m_AreaMask.data(), w, h);
  // The detector copies the mask into its own buffer.
  m_Detector->SetAreaMask(m_AreaMask.data());
}

void CMotionDetectionProcessor::ApplyParametersLocked(int32_t reducedWidth, int32_t reducedHeight) {
  // The engine refuses what lies outside its limits and keeps its value: nothing to report.
  const SParameters& p = m_Parameters;
  // One threshold serves all three channels.
  m_Detector->SetThresholds(p.threshold, p.threshold, p.threshold);
  m_Detector->SetConfirmFrames(p.confirmFrames);
  // The order of the next three calls matters: the maximum is refused when below the window, and
  // the minimum when above the maximum, so each check must see the new value of the one before.
  m_Detector->SetWindowSize(p.blockWidth, p.blockHeight);
  m_Detector->SetMaxObjectSize(ToReduced(p.maximumWidth, reducedWidth), ToReduced(p.maximumHeight, reducedHeight));
  m_Detector->SetMinObjectSize(ToReduced(p.minimumWidth, reducedWidth), ToReduced(p.minimumHeight, reducedHeight));
}

bool CMotionDetectionProcessor::ProcessFrame(const SDecodedFrame& frame, std::vector<SDetectedObject>& objects,
                                             float scale) {
  CSimpleLockGuard guard(m_Lock);
  Log("ProcessFrame: Start of function", eLogDebug);

  // Held for the whole call, so the pixels stay while the caller's record changes.
  const CDataArray pixels = frame.bitmap;
  int32_t rows = 0, stride = 0;
  // The detector reads three bytes per pixel, so other formats are turned away before their size
  // can reconfigure it.
  if (frame.header.biBitCount != 24 || frame.header.biCompression != BI_RGB ||
      !HeldPictureSize(frame, 24, rows, stride)) {
    Log("ProcessFrame: Not a 24-bit picture of the size its header announces", eLogError);
    return false;
  }

  const int32_t width = frame.header.biWidth;
  // Must precede DetectObject, which reads as many pixels as the detector was set up for. When
  // stopped, ConfigureLocked does nothing and DetectObject then fails for want of buffers.
  if (m_WaitingForConfiguration || width != m_FrameWidth || rows != m_FrameHeight) {
    m_FrameWidth = width;
    m_FrameHeight = rows;
    m_WaitingForConfiguration = false;
    ConfigureLocked();
  }

  int32_t count = 0;
  if (m_Detector->DetectObject(pixels.GetData(0), stride, kResultCapacity, m_Results.data(), count) != 0) {
    Log("ProcessFrame: Failed on DetectObject()", eLogError);
    return false;
  }

  // Emptied only after detection succeeded, so the failing returns above leave the caller's list
  // as it was.
  objects.clear();
  const int32_t height = m_FrameHeight;
  for (int32_t i = 0; i < count; ++i) {
    const SDetectorObject& found = m_Results[static_cast<size_t>(i)];
    SDetectedObject object;
    object.id = found.id;
    object.age = found.age;
    object.colorChange = found.colorChange;
    object.x0 = found.xmin;
    // Mirrored from bitmap rows to rows counted from the top. As ymin is the smaller, y0 ends up
    // the larger: ymin 40 and ymax 80 in a height of 480 give y0 = 440 and y1 = 400.
    object.y0 = height - found.ymin;
    object.x1 = found.xmax;
    object.y1 = height - found.ymax;
    if (scale > 1.0f) {
      object.x0 = Scaled(object.x0, scale);
      object.y0 = Scaled(object.y0, scale);
      object.x1 = Scaled(object.x1, scale);
      object.y1 = Scaled(object.y1, scale);
    }
    objects.push_back(object);
  }
  return true;
}
