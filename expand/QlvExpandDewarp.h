/*
 * Forwards dewarping calls to a lens engine that belongs to this object alone. An operation takes
 * the object's lock, calls the engine method of the same name and hands back its result unchanged,
 * so a second thread on the same object waits while two objects can run at once. The static
 * lens-description calls go round the lock. Order matters: SetLens comes before SetVideoParams,
 * which fails with IMV_ERR_NO_LENS otherwise, and Update needs both.
 */
#pragma once
// The one dewarping object: owns a lens engine and serialises every use of it.

#include "core/runtime/ObvSimpleLock.h"
#include "expand/QlvExpand.h"

class IMV_CameraInterface;

class CQlvExpandDewarp : public CQlvExpand {
 public:
  // Creates the engine under the lock. An exception from the engine's constructor passes
  // out with everything released; an engine that cannot be allocated leaves HasEngine false.
  CQlvExpandDewarp();
  // Waits for a call still running on another thread before the engine is destroyed. No new call
  // may start once destruction begins.
  ~CQlvExpandDewarp() override;

  // Reads the pointer without taking the lock.
  bool HasEngine() const { return m_pEngine != nullptr; }

  uint32_t CheckCameraType(IMV_Buffer* picture, uint32_t colorFormat) override;
  // The last three arguments share one type, so swapping them still compiles: 513, 2, 0 means
  // colour format 513, view type 2, camera position 0.
  uint32_t SetVideoParams(IMV_Buffer* input, IMV_Buffer* output, uint32_t colorFormat,
                          uint32_t viewType, uint32_t cameraPosition) override;
  uint32_t SetInputVideoParams(IMV_Buffer* input) override;
  // Update writes into the pixels given here, so they must stay valid until they are replaced or
  // no further Update runs.
  uint32_t SetOutputVideoParams(IMV_Buffer* output) override;
  uint32_t SetViewType(uint32_t viewType) override;
  // The pointers are read and written back with the values applied: with zoom limits 24 to 180,
  // pan 200 returns as -160 and zoom 10 as 24.
  uint32_t SetPosition(float* pan, float* tilt, float* zoom, uint32_t navigation,
                       uint32_t view) override;
  uint32_t SetCameraPosition(uint32_t cameraPosition) override;
  uint32_t SetZoomLimits(float minimum, float maximum) override;
  uint32_t SetFiltering(uint32_t filtering) override;
  uint32_t Update() override;
  uint32_t GetPosition(float* pan, float* tilt, float* zoom, uint32_t view) override;
  uint32_t GetViewType(uint32_t* viewType) override;
  uint32_t GetCameraPosition(uint32_t* cameraPosition) override;
  uint32_t GetZoomLimits(float* minimum, float* maximum) override;
  uint32_t GetFiltering(uint32_t* filtering) override;
  char* GetErrorString(int status) override;
  // Takes the lock although the engine's function is static, so it can block behind a running
  // Update.
  const char* GetVersion() override;
  uint32_t GetACSStatus() override;
  char* GetACSStatusString(int status) override;
  uint32_t SetLens(char* lensCode) override;
  int GetLensDescriptionCount() override;
  // Null until a lens has been set, when the count is 0 as well.
  const SLensDescription* GetLensDescription() override;
  uint32_t GetPositionFromInputVideoPoint(int x, int y, float* pan, float* tilt) override;
  uint32_t GetPositionFromOutputVideoPoint(int x, int y, float* pan, float* tilt) override;
  uint32_t GetPositionFromInputVideoPolygon(int count, int* xs, int* ys, int viewWidth,
                                            int viewHeight, float* pan, float* tilt,
                                            float* zoom) override;
  uint32_t GetPositionFromInputVideoPolygon(int count, int* xs, int* ys, float* pan, float* tilt,
                                            float* zoom) override;
  uint32_t GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys, int viewWidth,
                                             int viewHeight, float* pan, float* tilt,
                                             float* zoom) override;
  uint32_t GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys, float* pan, float* tilt,
                                             float* zoom) override;
  uint32_t GetInputVideoPointFromPosition(float pan, float tilt, int* x, int* y) override;
  uint32_t GetOutputVideoPointFromPosition(float pan, float tilt, int* x, int* y,
                                           uint32_t view) override;
  uint32_t GetPositionFrom3D(float x, float y, float z, float* pan, float* tilt) override;
  uint32_t Get3DFromPosition(float pan, float tilt, float* x, float* y, float* z) override;
  uint32_t AddRectangleSurface(IMV_Buffer* picture, int* id) override;
  uint32_t RemoveRectangleSurface(int id) override;
  uint32_t SetRectangleSurfaceInputBuffer(int id, IMV_Buffer* picture) override;
  uint32_t SetRectangleSurfacePosition(int id, float x1, float y1, float z1, float x2, float y2,
                                       float z2, float x3, float y3, float z3, float x4, float y4,
                                       float z4) override;
  uint32_t SetRectangleSurfacePosition(int id, float pan1, float tilt1, float pan2, float tilt2,
                                       float pan3, float tilt3, float pan4, float tilt4) override;
  uint32_t GetRectangleSurfacePosition(int id, float* x1, float* y1, float* z1, float* x2,
                                       float* y2, float* z2, float* x3, float* y3, float* z3,
                                       float* x4, float* y4, float* z4) override;
  uint32_t GetRectangleSurfacePosition(int id, float* pan1, float* tilt1, float* pan2, float* tilt2,
                                       float* pan3, float* tilt3, float* pan4,
                                       float* tilt4) override;
  uint32_t ShowRectangleSurface(int id, bool show) override;
  // Returns at once even while another thread is inside the engine, because it needs no engine
  // state.
  int StaticGetLensDescriptionCount() override;
  const SLensDescription* StaticGetLensDescription() override;

 private:
  // Stays null when allocation fails.
  IMV_CameraInterface* m_pEngine = nullptr;
  // Declared after the engine pointer, yet still alive throughout the destructor's body, since
  // members are destroyed only after it.
  CObvSimpleLock m_Lock{true, 4000};
};
