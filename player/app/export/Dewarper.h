#pragma once
// The dewarping interface that the picture control, the layout view, frame saving and the
// export share; the pass-through and the panoramic dewarpers implement it with the picture
// control. The export only sizes pictures through it, so the interface lives with the export,
// the lowest of its users.

#include <cstdint>

struct SDewarpPreset;

// A rectangle in pixels, right and bottom exclusive.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class Dewarper {
 public:
  virtual ~Dewarper() = default;

  virtual bool SetInputSize(const RECT& frame) = 0;
  virtual bool SetOutputSize(const RECT& picture) = 0;
  virtual bool MoveView(int dx, int dy, int dzoom, int* panDone, int* tiltDone, int* zoomDone) = 0;
  virtual bool SetZoom(int zoomCount) = 0;
  virtual bool Initialize(const SDewarpPreset& preset, int mount) = 0;
  // `source` holds the frame's 24-bit rows; the caller sets *width and *height to the frame's
  // size and *output to a value of its own. True: *output points to a dewarped picture of
  // *width × *height pixels, 3 bytes each without row padding, owned by the dewarper and
  // valid until its next call, and the picture's right and bottom are left + width and
  // top + height. False: no dewarped picture; *output is the source or as the caller set it,
  // and the sizes and the rectangle are unchanged.
  virtual bool Dewarp(const uint8_t* source, const uint8_t** output, int* width, int* height, RECT* picture) = 0;
  virtual bool ResetView() = 0;
  virtual bool SelectView(int view) = 0;
};
