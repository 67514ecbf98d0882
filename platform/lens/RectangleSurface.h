#pragma once
// A picture placed as a flat quadrilateral in the scene and drawn over the views.

#include <cstdint>
#include <vector>

#include "platform/lens/LensMath.h"
#include "platform/lens/ViewPane.h"

struct IMV_Buffer;

namespace lens {

struct SRectangleSurface {
  int id = 0;
  IMV_Buffer* picture = nullptr;
  SVector corners[4];  // world coordinates: top-left, top-right, bottom-right, bottom-left
  bool placed = false;
  bool shown = false;
};

// Draws the shown and placed surfaces over the output frame, the nearest in front. Their
// pictures have been checked and have the output's bytes per pixel and row order.
void DrawRectangleSurfaces(const std::vector<SRectangleSurface>& surfaces,
                           const std::vector<CViewPane>& panes, const CMountFrame& mount,
                           IMV_Buffer& output, uint32_t bytesPerPixel, bool bottomUp);

}  // namespace lens
