#include "platform/lens/IMV_CameraInterface.h"

#include <atomic>
#include <cmath>

#include "platform/lens/CameraEngine.h"
#include "platform/lens/LensDescriptions.h"
#include "platform/lens/LensTestHook.h"

struct IMV_CameraInterface::Impl {
  lens::CCameraEngine engine;
};

namespace {

std::atomic<IMV_TestHook> g_TestHook{nullptr};
std::atomic<void*> g_TestHookContext{nullptr};

// Tells the test hook, if any, that a call enters and leaves the engine.
class CHookScope {
 public:
  CHookScope(const IMV_CameraInterface* engine, const char* method)
      : m_Hook(g_TestHook.load(std::memory_order_acquire)),
        m_Context(g_TestHookContext.load(std::memory_order_acquire)),
        m_Engine(engine),
        m_Method(method) {
    if (m_Hook != nullptr) m_Hook(m_Context, m_Engine, m_Method, true);
  }
  ~CHookScope() {
    if (m_Hook != nullptr) m_Hook(m_Context, m_Engine, m_Method, false);
  }
  CHookScope(const CHookScope&) = delete;
  CHookScope& operator=(const CHookScope&) = delete;

 private:
  IMV_TestHook m_Hook;
  void* m_Context;
  const IMV_CameraInterface* m_Engine;
  const char* m_Method;
};

// Texts handed out as char*: kept in writable storage so that the pointer type is honest.
char g_ErrorTexts[][32] = {
    "No error",
    "Invalid parameter",
    "Invalid picture buffer",
    "Unsupported colour format",
    "Unknown lens",
    "No lens set",
    "Video parameters not set",
    "Unknown view type",
    "Unknown camera position",
    "No such view",
    "Point outside the picture",
    "Point outside the lens",
    "No such rectangle surface",
    "Not a panoramic picture",
};
char g_UnknownStatusText[] = "Unknown status";
char g_AcsOkText[] = "ACS OK";
char g_UnknownAcsText[] = "Unknown ACS status";

lens::SVector FromPanTilt(float pan, float tilt) {
  float x = 0, y = 0, z = 0;
  lens::CCameraEngine::Get3DFromPosition(pan, tilt, &x, &y, &z);
  return {x, y, z};
}

void ToPanTilt(const lens::SVector& corner, float* pan, float* tilt) {
  if (lens::CCameraEngine::GetPositionFrom3D(static_cast<float>(corner.x),
                                             static_cast<float>(corner.y),
                                             static_cast<float>(corner.z), pan, tilt) != IMV_OK) {
    *pan = 0.0f;
    *tilt = 0.0f;
  }
}

}  // namespace

extern "C" void IMV_SetTestHook(IMV_TestHook hook, void* context) {
  g_TestHookContext.store(context, std::memory_order_release);
  g_TestHook.store(hook, std::memory_order_release);
}

IMV_CameraInterface::IMV_CameraInterface() : m_pImpl(nullptr) {
  const CHookScope scope(this, "IMV_CameraInterface");
  m_pImpl = new Impl;
}

IMV_CameraInterface::~IMV_CameraInterface() {
  const CHookScope scope(this, "~IMV_CameraInterface");
  delete m_pImpl;
}

uint32_t IMV_CameraInterface::CheckCameraType(IMV_Buffer* picture, uint32_t colorFormat) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.CheckCameraType(picture, colorFormat);
}

uint32_t IMV_CameraInterface::SetVideoParams(IMV_Buffer* input, IMV_Buffer* output,
                                             uint32_t colorFormat, uint32_t viewType,
                                             uint32_t cameraPosition) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetVideoParams(input, output, colorFormat, viewType, cameraPosition);
}

uint32_t IMV_CameraInterface::SetInputVideoParams(IMV_Buffer* input) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetInputVideoParams(input);
}

uint32_t IMV_CameraInterface::SetOutputVideoParams(IMV_Buffer* output) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetOutputVideoParams(output);
}

uint32_t IMV_CameraInterface::SetViewType(uint32_t viewType) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetViewType(viewType);
}

uint32_t IMV_CameraInterface::SetPosition(float* pan, float* tilt, float* zoom, uint32_t navigation,
                                          uint32_t view) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetPosition(pan, tilt, zoom, navigation, view);
}

uint32_t IMV_CameraInterface::SetCameraPosition(uint32_t cameraPosition) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetCameraPosition(cameraPosition);
}

uint32_t IMV_CameraInterface::SetZoomLimits(float minimum, float maximum) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetZoomLimits(minimum, maximum);
}

uint32_t IMV_CameraInterface::SetFiltering(uint32_t filtering) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetFiltering(filtering);
}

uint32_t IMV_CameraInterface::Update() {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.Update();
}

uint32_t IMV_CameraInterface::GetPosition(float* pan, float* tilt, float* zoom, uint32_t view) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetPosition(pan, tilt, zoom, view);
}

uint32_t IMV_CameraInterface::GetViewType(uint32_t* viewType) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetViewType(viewType);
}

uint32_t IMV_CameraInterface::GetCameraPosition(uint32_t* cameraPosition) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetCameraPosition(cameraPosition);
}

uint32_t IMV_CameraInterface::GetZoomLimits(float* minimum, float* maximum) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetZoomLimits(minimum, maximum);
}

uint32_t IMV_CameraInterface::GetFiltering(uint32_t* filtering) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetFiltering(filtering);
}

char* IMV_CameraInterface::GetErrorString(int status) {
  const CHookScope scope(this, __func__);
  constexpr int count = static_cast<int>(sizeof g_ErrorTexts / sizeof g_ErrorTexts[0]);
  return status >= 0 && status < count ? g_ErrorTexts[status] : g_UnknownStatusText;
}

const char* IMV_CameraInterface::GetVersion() {
  const CHookScope scope(nullptr, __func__);
  return "IMV1 1.0 (Reelvant)";
}

uint32_t IMV_CameraInterface::GetACSStatus() {
  const CHookScope scope(this, __func__);
  return IMV_ACS_OK;
}

char* IMV_CameraInterface::GetACSStatusString(int status) {
  const CHookScope scope(this, __func__);
  return status == static_cast<int>(IMV_ACS_OK) ? g_AcsOkText : g_UnknownAcsText;
}

uint32_t IMV_CameraInterface::SetLens(char* lensCode) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetLens(lensCode);
}

int IMV_CameraInterface::GetLensDescriptionCount() {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.Lens() != nullptr ? 1 : 0;
}

const SLensDescription* IMV_CameraInterface::GetLensDescription() {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.Lens();
}

uint32_t IMV_CameraInterface::GetPositionFromInputVideoPoint(int x, int y, float* pan,
                                                             float* tilt) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetPositionFromInputVideoPoint(x, y, pan, tilt);
}

uint32_t IMV_CameraInterface::GetPositionFromOutputVideoPoint(int x, int y, float* pan,
                                                              float* tilt) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetPositionFromOutputVideoPoint(x, y, pan, tilt);
}

uint32_t IMV_CameraInterface::GetPositionFromInputVideoPolygon(int count, int* xs, int* ys,
                                                               int viewWidth, int viewHeight,
                                                               float* pan, float* tilt,
                                                               float* zoom) {
  const CHookScope scope(this, __func__);
  if (viewWidth <= 0 || viewHeight <= 0) return IMV_ERR_INVALID_PARAMETER;
  return m_pImpl->engine.GetPositionFromInputVideoPolygon(count, xs, ys, viewWidth, viewHeight, pan,
                                                          tilt, zoom);
}

uint32_t IMV_CameraInterface::GetPositionFromInputVideoPolygon(int count, int* xs, int* ys,
                                                               float* pan, float* tilt,
                                                               float* zoom) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetPositionFromInputVideoPolygon(count, xs, ys, 0, 0, pan, tilt, zoom);
}

uint32_t IMV_CameraInterface::GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys,
                                                                int viewWidth, int viewHeight,
                                                                float* pan, float* tilt,
                                                                float* zoom) {
  const CHookScope scope(this, __func__);
  if (viewWidth <= 0 || viewHeight <= 0) return IMV_ERR_INVALID_PARAMETER;
  return m_pImpl->engine.GetPositionFromOutputVideoPolygon(count, xs, ys, viewWidth, viewHeight,
                                                           pan, tilt, zoom);
}

uint32_t IMV_CameraInterface::GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys,
                                                                float* pan, float* tilt,
                                                                float* zoom) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetPositionFromOutputVideoPolygon(count, xs, ys, 0, 0, pan, tilt, zoom);
}

uint32_t IMV_CameraInterface::GetInputVideoPointFromPosition(float pan, float tilt, int* x,
                                                             int* y) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetInputVideoPointFromPosition(pan, tilt, x, y);
}

uint32_t IMV_CameraInterface::GetOutputVideoPointFromPosition(float pan, float tilt, int* x, int* y,
                                                              uint32_t view) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.GetOutputVideoPointFromPosition(pan, tilt, x, y, view);
}

uint32_t IMV_CameraInterface::GetPositionFrom3D(float x, float y, float z, float* pan,
                                                float* tilt) {
  const CHookScope scope(this, __func__);
  return lens::CCameraEngine::GetPositionFrom3D(x, y, z, pan, tilt);
}

uint32_t IMV_CameraInterface::Get3DFromPosition(float pan, float tilt, float* x, float* y,
                                                float* z) {
  const CHookScope scope(this, __func__);
  return lens::CCameraEngine::Get3DFromPosition(pan, tilt, x, y, z);
}

uint32_t IMV_CameraInterface::AddRectangleSurface(IMV_Buffer* picture, int* id) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.AddRectangleSurface(picture, id);
}

uint32_t IMV_CameraInterface::RemoveRectangleSurface(int id) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.RemoveRectangleSurface(id);
}

uint32_t IMV_CameraInterface::SetRectangleSurfaceInputBuffer(int id, IMV_Buffer* picture) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.SetRectangleSurfaceInputBuffer(id, picture);
}

uint32_t IMV_CameraInterface::SetRectangleSurfacePosition(int id, float x1, float y1, float z1,
                                                          float x2, float y2, float z2, float x3,
                                                          float y3, float z3, float x4, float y4,
                                                          float z4) {
  const CHookScope scope(this, __func__);
  const lens::SVector corners[4] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
  return m_pImpl->engine.SetRectangleSurfaceCorners(id, corners);
}

uint32_t IMV_CameraInterface::SetRectangleSurfacePosition(int id, float pan1, float tilt1,
                                                          float pan2, float tilt2, float pan3,
                                                          float tilt3, float pan4, float tilt4) {
  const CHookScope scope(this, __func__);
  for (float value : {pan1, tilt1, pan2, tilt2, pan3, tilt3, pan4, tilt4}) {
    if (!std::isfinite(value)) return IMV_ERR_INVALID_PARAMETER;
  }
  const lens::SVector corners[4] = {FromPanTilt(pan1, tilt1), FromPanTilt(pan2, tilt2),
                                    FromPanTilt(pan3, tilt3), FromPanTilt(pan4, tilt4)};
  return m_pImpl->engine.SetRectangleSurfaceCorners(id, corners);
}

uint32_t IMV_CameraInterface::GetRectangleSurfacePosition(int id, float* x1, float* y1, float* z1,
                                                          float* x2, float* y2, float* z2,
                                                          float* x3, float* y3, float* z3,
                                                          float* x4, float* y4, float* z4) {
  const CHookScope scope(this, __func__);
  float* out[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
  for (auto& corner : out) {
    for (float* value : corner) {
      if (value == nullptr) return IMV_ERR_INVALID_PARAMETER;
    }
  }
  lens::SVector corners[4];
  if (const uint32_t status = m_pImpl->engine.GetRectangleSurfaceCorners(id, corners);
      status != IMV_OK)
    return status;
  for (int i = 0; i < 4; ++i) {
    *out[i][0] = static_cast<float>(corners[i].x);
    *out[i][1] = static_cast<float>(corners[i].y);
    *out[i][2] = static_cast<float>(corners[i].z);
  }
  return IMV_OK;
}

uint32_t IMV_CameraInterface::GetRectangleSurfacePosition(int id, float* pan1, float* tilt1,
                                                          float* pan2, float* tilt2, float* pan3,
                                                          float* tilt3, float* pan4, float* tilt4) {
  const CHookScope scope(this, __func__);
  float* out[4][2] = {{pan1, tilt1}, {pan2, tilt2}, {pan3, tilt3}, {pan4, tilt4}};
  for (auto& corner : out) {
    if (corner[0] == nullptr || corner[1] == nullptr) return IMV_ERR_INVALID_PARAMETER;
  }
  lens::SVector corners[4];
  if (const uint32_t status = m_pImpl->engine.GetRectangleSurfaceCorners(id, corners);
      status != IMV_OK)
    return status;
  for (int i = 0; i < 4; ++i) ToPanTilt(corners[i], out[i][0], out[i][1]);
  return IMV_OK;
}

uint32_t IMV_CameraInterface::ShowRectangleSurface(int id, bool show) {
  const CHookScope scope(this, __func__);
  return m_pImpl->engine.ShowRectangleSurface(id, show);
}

int IMV_CameraInterface::StaticGetLensDescriptionCount() {
  const CHookScope scope(nullptr, __func__);
  return lens::LensDescriptionCount();
}

const SLensDescription* IMV_CameraInterface::StaticGetLensDescription() {
  const CHookScope scope(nullptr, __func__);
  return lens::LensDescriptions();
}
