#pragma once
// The dewarping extension library, libQlvExpand.so: hands out dewarping objects that drive
// the panoramic-lens library (IMV1), one call at a time per object.
//
// A program loads the library at run time, looks up "LoadQlvExpand" and "FreeQlvExpand",
// and uses the object only through this interface. Each operation enters the object's lock,
// calls the lens engine's method of the same name with the arguments unchanged, leaves the
// lock and returns the engine's result unchanged (statuses: 0 is success). The two static
// lens-description operations take no lock. An exception raised by the engine passes to the
// caller with the lock left free. Texts and lens descriptions returned belong to the engine.
//
// The operations are called by their place in this declaration across the library
// boundary: never reorder them.

#include <cstdint>

struct IMV_Buffer;
struct SLensDescription;

inline constexpr const char* kQlvExpandLibraryFileName = "libQlvExpand.so";

class CQlvExpand {
 public:
  // Destroys the engine under the lock; run only by FreeQlvExpand.
  virtual ~CQlvExpand() = default;

  virtual uint32_t CheckCameraType(IMV_Buffer* picture, uint32_t colorFormat) = 0;
  virtual uint32_t SetVideoParams(IMV_Buffer* input, IMV_Buffer* output, uint32_t colorFormat,
                                  uint32_t viewType, uint32_t cameraPosition) = 0;
  virtual uint32_t SetInputVideoParams(IMV_Buffer* input) = 0;
  virtual uint32_t SetOutputVideoParams(IMV_Buffer* output) = 0;
  virtual uint32_t SetViewType(uint32_t viewType) = 0;
  virtual uint32_t SetPosition(float* pan, float* tilt, float* zoom, uint32_t navigation,
                               uint32_t view) = 0;
  virtual uint32_t SetCameraPosition(uint32_t cameraPosition) = 0;
  virtual uint32_t SetZoomLimits(float minimum, float maximum) = 0;
  virtual uint32_t SetFiltering(uint32_t filtering) = 0;
  virtual uint32_t Update() = 0;
  virtual uint32_t GetPosition(float* pan, float* tilt, float* zoom, uint32_t view) = 0;
  virtual uint32_t GetViewType(uint32_t* viewType) = 0;
  virtual uint32_t GetCameraPosition(uint32_t* cameraPosition) = 0;
  virtual uint32_t GetZoomLimits(float* minimum, float* maximum) = 0;
  virtual uint32_t GetFiltering(uint32_t* filtering) = 0;
  virtual char* GetErrorString(int status) = 0;
  // The engine class's version; waits for the lock like every other operation.
  virtual const char* GetVersion() = 0;
  virtual uint32_t GetACSStatus() = 0;
  virtual char* GetACSStatusString(int status) = 0;
  virtual uint32_t SetLens(char* lensCode) = 0;
  virtual int GetLensDescriptionCount() = 0;
  virtual const SLensDescription* GetLensDescription() = 0;
  virtual uint32_t GetPositionFromInputVideoPoint(int x, int y, float* pan, float* tilt) = 0;
  virtual uint32_t GetPositionFromOutputVideoPoint(int x, int y, float* pan, float* tilt) = 0;
  virtual uint32_t GetPositionFromInputVideoPolygon(int count, int* xs, int* ys, int viewWidth,
                                                    int viewHeight, float* pan, float* tilt,
                                                    float* zoom) = 0;
  virtual uint32_t GetPositionFromInputVideoPolygon(int count, int* xs, int* ys, float* pan,
                                                    float* tilt, float* zoom) = 0;
  virtual uint32_t GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys, int viewWidth,
                                                     int viewHeight, float* pan, float* tilt,
                                                     float* zoom) = 0;
  virtual uint32_t GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys, float* pan,
                                                     float* tilt, float* zoom) = 0;
  virtual uint32_t GetInputVideoPointFromPosition(float pan, float tilt, int* x, int* y) = 0;
  virtual uint32_t GetOutputVideoPointFromPosition(float pan, float tilt, int* x, int* y,
                                                   uint32_t view) = 0;
  virtual uint32_t GetPositionFrom3D(float x, float y, float z, float* pan, float* tilt) = 0;
  virtual uint32_t Get3DFromPosition(float pan, float tilt, float* x, float* y, float* z) = 0;
  virtual uint32_t AddRectangleSurface(IMV_Buffer* picture, int* id) = 0;
  virtual uint32_t RemoveRectangleSurface(int id) = 0;
  virtual uint32_t SetRectangleSurfaceInputBuffer(int id, IMV_Buffer* picture) = 0;
  virtual uint32_t SetRectangleSurfacePosition(int id, float x1, float y1, float z1, float x2,
                                               float y2, float z2, float x3, float y3, float z3,
                                               float x4, float y4, float z4) = 0;
  virtual uint32_t SetRectangleSurfacePosition(int id, float pan1, float tilt1, float pan2,
                                               float tilt2, float pan3, float tilt3, float pan4,
                                               float tilt4) = 0;
  virtual uint32_t GetRectangleSurfacePosition(int id, float* x1, float* y1, float* z1, float* x2,
                                               float* y2, float* z2, float* x3, float* y3,
                                               float* z3, float* x4, float* y4, float* z4) = 0;
  virtual uint32_t GetRectangleSurfacePosition(int id, float* pan1, float* tilt1, float* pan2,
                                               float* tilt2, float* pan3, float* tilt3, float* pan4,
                                               float* tilt4) = 0;
  virtual uint32_t ShowRectangleSurface(int id, bool show) = 0;
  // No lock: these may run while another thread is inside the object.
  virtual int StaticGetLensDescriptionCount() = 0;
  virtual const SLensDescription* StaticGetLensDescription() = 0;

 protected:
  CQlvExpand() = default;
  CQlvExpand(const CQlvExpand&) = delete;
  CQlvExpand& operator=(const CQlvExpand&) = delete;
};

// The library's two exports. LoadQlvExpand returns a new object with its own engine, or
// null when it cannot be had; FreeQlvExpand destroys one (null is ignored).
using LoadQlvExpandFunction = CQlvExpand* (*)();
using FreeQlvExpandFunction = void (*)(CQlvExpand* object);
