#pragma once
// The state and work of one lens engine behind IMV_CameraInterface. Every operation
// returns an IMV status and changes nothing when it fails.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/lens/Fisheye.h"
#include "platform/lens/IMV_CameraInterface.h"
#include "platform/lens/RectangleSurface.h"
#include "platform/lens/RemapTable.h"
#include "platform/lens/ViewPane.h"

namespace lens {

class CCameraEngine {
 public:
  uint32_t CheckCameraType(const IMV_Buffer* picture, uint32_t colorFormat) const;

  uint32_t SetVideoParams(IMV_Buffer* input, IMV_Buffer* output, uint32_t colorFormat,
                          uint32_t viewType, uint32_t cameraPosition);
  uint32_t SetInputVideoParams(IMV_Buffer* input);
  uint32_t SetOutputVideoParams(IMV_Buffer* output);
  uint32_t SetViewType(uint32_t viewType);
  uint32_t SetPosition(float* pan, float* tilt, float* zoom, uint32_t navigation, uint32_t view);
  uint32_t SetCameraPosition(uint32_t cameraPosition);
  uint32_t SetZoomLimits(float minimum, float maximum);
  uint32_t SetFiltering(uint32_t filtering);
  uint32_t Update();

  uint32_t GetPosition(float* pan, float* tilt, float* zoom, uint32_t view) const;
  uint32_t GetViewType(uint32_t* viewType) const;
  uint32_t GetCameraPosition(uint32_t* cameraPosition) const;
  uint32_t GetZoomLimits(float* minimum, float* maximum) const;
  uint32_t GetFiltering(uint32_t* filtering) const;

  uint32_t SetLens(const char* lensCode);
  const SLensDescription* Lens() const { return m_pLens; }

  uint32_t GetPositionFromInputVideoPoint(int x, int y, float* pan, float* tilt) const;
  uint32_t GetPositionFromOutputVideoPoint(int x, int y, float* pan, float* tilt) const;
  // viewWidth or viewHeight 0: the size of output view 1.
  uint32_t GetPositionFromInputVideoPolygon(int count, const int* xs, const int* ys, int viewWidth,
                                            int viewHeight, float* pan, float* tilt,
                                            float* zoom) const;
  uint32_t GetPositionFromOutputVideoPolygon(int count, const int* xs, const int* ys, int viewWidth,
                                             int viewHeight, float* pan, float* tilt,
                                             float* zoom) const;
  uint32_t GetInputVideoPointFromPosition(float pan, float tilt, int* x, int* y) const;
  uint32_t GetOutputVideoPointFromPosition(float pan, float tilt, int* x, int* y,
                                           uint32_t view) const;
  static uint32_t GetPositionFrom3D(float x, float y, float z, float* pan, float* tilt);
  static uint32_t Get3DFromPosition(float pan, float tilt, float* x, float* y, float* z);

  uint32_t AddRectangleSurface(IMV_Buffer* picture, int* id);
  uint32_t RemoveRectangleSurface(int id);
  uint32_t SetRectangleSurfaceInputBuffer(int id, IMV_Buffer* picture);
  uint32_t SetRectangleSurfaceCorners(int id, const SVector corners[4]);
  uint32_t GetRectangleSurfaceCorners(int id, SVector corners[4]) const;
  uint32_t ShowRectangleSurface(int id, bool show);

 private:
  // Everything the remap table depends on.
  struct SRemapKey {
    IMV_Buffer input;
    IMV_Buffer output;
    const SLensDescription* lens;
    uint32_t viewType;
    uint32_t cameraPosition;
    bool bottomUp;
    SViewAngles views[4];

    bool operator==(const SRemapKey& other) const;
  };

  // IMV_OK when the video parameters are set and both records still hold a valid geometry.
  uint32_t CheckConfiguration() const;
  std::vector<CViewPane> Panes() const;
  CFisheye InputFisheye() const;
  uint32_t InputDirection(int x, int y, SVector* direction) const;
  uint32_t OutputDirection(const std::vector<CViewPane>& panes, int x, int y,
                           SVector* direction) const;
  uint32_t Frame(const std::vector<SVector>& directions, int viewWidth, int viewHeight, float* pan,
                 float* tilt, float* zoom) const;
  SRectangleSurface* FindSurface(int id);
  const SRectangleSurface* FindSurface(int id) const;

  const SLensDescription* m_pLens = nullptr;
  IMV_Buffer* m_pInput = nullptr;
  IMV_Buffer* m_pOutput = nullptr;
  uint32_t m_BytesPerPixel = 0;
  bool m_BottomUp = false;  // rows of every picture stored bottom-up
  uint32_t m_ViewType = IMV_VIEW_PTZ;
  uint32_t m_CameraPosition = IMV_POSITION_CEILING;
  bool m_Configured = false;
  float m_ZoomMinimum = 10.0f;
  float m_ZoomMaximum = 180.0f;
  uint32_t m_Filtering = IMV_FILTER_BILINEAR;
  SViewAngles m_Views[4];
  std::vector<SRectangleSurface> m_Surfaces;
  int m_NextSurfaceId = 1;
  CRemapTable m_Table;
  std::vector<CViewPane> m_TablePanes;
  std::optional<SRemapKey> m_TableKey;
};

}  // namespace lens
