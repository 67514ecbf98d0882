#pragma once
// IMV1, the panoramic-lens library: turns the circular picture of a fisheye lens into
// perspective views (or a panorama) chosen by pan, tilt and zoom angles.
//
// This is our own stand-in for the outside library, with the same class and records.
// One engine instance is not safe for use by two threads at once: callers serialise.
//
// Conventions:
// - Every status is a uint32_t, IMV_OK (0) on success. A failing call changes nothing.
// - Angles are degrees. Pan turns to the right, tilt raises the view (positive up), zoom is
//   the view's horizontal field of view.
// - Picture rows: without a bottom-up flag in the colour format, row 0 (the first in
//   memory) is the picture's top row; with it, row 0 is the bottom row, as in a
//   device-independent bitmap. The flag holds for the input, the output and the rectangle
//   surfaces alike. Output panes are placed in memory order (see IMV_VIEW_QUAD) and each
//   shows its view upright in that row order. Points (x, y) are pixel x of memory row y.
//   Channels are copied as they are.
// - The engine keeps the IMV_Buffer pointers it is given and reads them again on every
//   Update, so a caller may change a record (a new pixel pointer per frame) without
//   setting it again. The records and their pixels must outlive their use.

#include <cstdint>

#define IMV_EXPORT __attribute__((visibility("default")))

// A picture: a frame rectangle inside a larger picture of total width x total height,
// pixels packed without row padding (row length = total width x bytes per pixel).
struct IMV_Buffer {
  uint32_t width;   // total width
  uint32_t height;  // total height
  uint32_t frameX;
  uint32_t frameY;
  uint32_t frameWidth;
  uint32_t frameHeight;
  unsigned char* data;  // first pixel of row 0 of the total picture
};

// What the engine knows of a lens.
struct SLensDescription {
  char code[16];  // the code SetLens takes, e.g. "A8TRT"
  char name[48];
  float fieldOfView;    // full field of view, degrees
  uint32_t projection;  // IMV_PROJECTION_*
  float circleRatio;    // image-circle diameter / the frame's shorter side
};

enum : uint32_t {
  IMV_OK = 0,
  IMV_ERR_INVALID_PARAMETER = 1,
  IMV_ERR_INVALID_BUFFER = 2,
  IMV_ERR_COLOR_FORMAT = 3,
  IMV_ERR_UNKNOWN_LENS = 4,
  IMV_ERR_NO_LENS = 5,
  IMV_ERR_NOT_CONFIGURED = 6,
  IMV_ERR_VIEW_TYPE = 7,
  IMV_ERR_CAMERA_POSITION = 8,
  IMV_ERR_VIEW_NUMBER = 9,
  IMV_ERR_OUTSIDE_PICTURE = 10,
  IMV_ERR_OUTSIDE_LENS = 11,
  IMV_ERR_SURFACE = 12,
  IMV_ERR_NOT_PANOMORPH = 13,
};

// Colour format word of SetVideoParams: a pixel format in the low byte, flags above it.
// Each bottom-up flag goes with its own pixel format only.
enum : uint32_t {
  IMV_COLOR_RGB24 = 1,               // three bytes per pixel
  IMV_COLOR_RGB32 = 5,               // four bytes per pixel
  IMV_FLAG_RGB32_BOTTOM_UP = 0x100,  // RGB32 rows bottom-up
  IMV_FLAG_RGB24_BOTTOM_UP = 0x200,  // RGB24 rows bottom-up
};

enum : uint32_t {
  IMV_VIEW_PTZ = 0,        // one perspective view (view 1)
  IMV_VIEW_QUAD = 1,       // four perspective views: 1 | 2 over 3 | 4 in memory order
  IMV_VIEW_PERIMETER = 2,  // panorama of view 1: one 180-degree strip (wall) or two
                           // stacked strips facing opposite ways (ceiling, ground)
};

enum : uint32_t {
  IMV_POSITION_WALL = 0,     // lens looks ahead; pan 0 tilt 0 is the lens axis
  IMV_POSITION_CEILING = 1,  // lens looks down; tilt -90 is the lens axis
  IMV_POSITION_GROUND = 2,   // lens looks up; tilt 90 is the lens axis
};

enum : uint32_t {
  IMV_FILTER_NEAREST = 0,
  IMV_FILTER_BILINEAR = 1,
};

enum : uint32_t { IMV_PROJECTION_EQUIDISTANT = 0 };

// SetPosition's navigation word: only absolute angles.
enum : uint32_t { IMV_NAVIGATION_ABSOLUTE = 0 };

enum : uint32_t { IMV_ACS_OK = 0 };

class IMV_EXPORT IMV_CameraInterface {
 public:
  IMV_CameraInterface();
  ~IMV_CameraInterface();
  IMV_CameraInterface(const IMV_CameraInterface&) = delete;
  IMV_CameraInterface& operator=(const IMV_CameraInterface&) = delete;

  // IMV_OK when the buffer's picture shows an image circle with dark corners around it.
  uint32_t CheckCameraType(IMV_Buffer* picture, uint32_t colorFormat);

  // Sets everything at once; nothing changes unless all of it is valid.
  uint32_t SetVideoParams(IMV_Buffer* input, IMV_Buffer* output, uint32_t colorFormat,
                          uint32_t viewType, uint32_t cameraPosition);
  uint32_t SetInputVideoParams(IMV_Buffer* input);    // after SetVideoParams
  uint32_t SetOutputVideoParams(IMV_Buffer* output);  // after SetVideoParams
  uint32_t SetViewType(uint32_t viewType);
  // Views are numbered from 1 (1 to 4). Angles outside what the camera position and the
  // zoom limits allow are clamped, and the values applied are written back.
  uint32_t SetPosition(float* pan, float* tilt, float* zoom, uint32_t navigation, uint32_t view);
  uint32_t SetCameraPosition(uint32_t cameraPosition);
  uint32_t SetZoomLimits(float minimum, float maximum);
  uint32_t SetFiltering(uint32_t filtering);
  // Computes the output frame from the input frame's current pixels.
  uint32_t Update();

  uint32_t GetPosition(float* pan, float* tilt, float* zoom, uint32_t view);
  uint32_t GetViewType(uint32_t* viewType);
  uint32_t GetCameraPosition(uint32_t* cameraPosition);
  uint32_t GetZoomLimits(float* minimum, float* maximum);
  uint32_t GetFiltering(uint32_t* filtering);
  char* GetErrorString(int status);  // never null
  static const char* GetVersion();

  uint32_t GetACSStatus();
  char* GetACSStatusString(int status);  // never null

  uint32_t SetLens(char* lensCode);
  // The lens chosen by SetLens: count 1 and its description, or 0 and null before.
  int GetLensDescriptionCount();
  const SLensDescription* GetLensDescription();

  // Points are pixel coordinates of the total picture.
  uint32_t GetPositionFromInputVideoPoint(int x, int y, float* pan, float* tilt);
  uint32_t GetPositionFromOutputVideoPoint(int x, int y, float* pan, float* tilt);
  // The view position (pan, tilt, zoom) that frames a polygon of points in a view of
  // viewWidth x viewHeight pixels; the shorter forms use the size of output view 1.
  uint32_t GetPositionFromInputVideoPolygon(int count, int* xs, int* ys, int viewWidth,
                                            int viewHeight, float* pan, float* tilt, float* zoom);
  uint32_t GetPositionFromInputVideoPolygon(int count, int* xs, int* ys, float* pan, float* tilt,
                                            float* zoom);
  uint32_t GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys, int viewWidth,
                                             int viewHeight, float* pan, float* tilt, float* zoom);
  uint32_t GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys, float* pan, float* tilt,
                                             float* zoom);
  uint32_t GetInputVideoPointFromPosition(float pan, float tilt, int* x, int* y);
  uint32_t GetOutputVideoPointFromPosition(float pan, float tilt, int* x, int* y, uint32_t view);
  // 3D directions: x towards pan 0, y towards pan 90, z up.
  uint32_t GetPositionFrom3D(float x, float y, float z, float* pan, float* tilt);
  uint32_t Get3DFromPosition(float pan, float tilt, float* x, float* y, float* z);

  // Rectangle surfaces: pictures placed as flat quadrilaterals in the scene and drawn over
  // the views by Update while shown. Corners run top-left, top-right, bottom-right,
  // bottom-left, as 3D points (x, y, z) or as directions (pan, tilt) at distance 1.
  // A new surface is hidden and placed nowhere.
  uint32_t AddRectangleSurface(IMV_Buffer* picture, int* id);
  uint32_t RemoveRectangleSurface(int id);
  uint32_t SetRectangleSurfaceInputBuffer(int id, IMV_Buffer* picture);
  uint32_t SetRectangleSurfacePosition(int id, float x1, float y1, float z1, float x2, float y2,
                                       float z2, float x3, float y3, float z3, float x4, float y4,
                                       float z4);
  uint32_t SetRectangleSurfacePosition(int id, float pan1, float tilt1, float pan2, float tilt2,
                                       float pan3, float tilt3, float pan4, float tilt4);
  uint32_t GetRectangleSurfacePosition(int id, float* x1, float* y1, float* z1, float* x2,
                                       float* y2, float* z2, float* x3, float* y3, float* z3,
                                       float* x4, float* y4, float* z4);
  uint32_t GetRectangleSurfacePosition(int id, float* pan1, float* tilt1, float* pan2, float* tilt2,
                                       float* pan3, float* tilt3, float* pan4, float* tilt4);
  uint32_t ShowRectangleSurface(int id, bool show);

  // Every lens the engine knows, as a table of count entries.
  static int StaticGetLensDescriptionCount();
  static const SLensDescription* StaticGetLensDescription();

 private:
  struct Impl;
  Impl* m_pImpl;
};
