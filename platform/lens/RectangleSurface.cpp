/*
 * Draws flat pictures over views that are already in the output frame. Corners of the surfaces
 * that are shown and placed are brought into camera coordinates and split into two triangles.
 * Every pane pixel then sends its viewing ray through these triangles, and the nearest hit
 * supplies one picture pixel, copied without blending. Pixels whose ray hits nothing keep their
 * content, so the views must be written first.
 */
#include "platform/lens/RectangleSurface.h"

#include <algorithm>
#include <cstring>

#include "platform/lens/IMV_CameraInterface.h"

namespace lens {
namespace {

struct STriangle {
  SVector a, b, c;                // corners in camera coordinates
  double ua, va, ub, vb, uc, vc;  // picture coordinates (0..1) of the corners
};

struct SPlacedSurface {
  const IMV_Buffer* picture;
  STriangle halves[2];
};

// Distance along a ray from the camera to the triangle, and the picture point hit there.
bool Intersect(const STriangle& t, const SVector& ray, double* distance, double* u, double* v) {
  // Solves distance * ray = a + b1 * e1 + b2 * e2 with the camera at the origin. The three outputs
  // are written only on a hit.
  const SVector e1 = t.b - t.a;
  const SVector e2 = t.c - t.a;
  const SVector p = Cross(ray, e2);
  const double det = Dot(e1, p);
  // A determinant near zero means that the ray runs parallel to the triangle or that the triangle
  // has no area; dividing by it would give meaningless weights.
  if (std::fabs(det) < 1e-12) return false;
  const SVector s = SVector{} - t.a;
  const double b1 = Dot(s, p) / det;
  if (b1 < 0.0 || b1 > 1.0) return false;
  const SVector q = Cross(s, e1);
  const double b2 = Dot(ray, q) / det;
  if (b2 < 0.0 || b1 + b2 > 1.0) return false;
  const double d = Dot(e2, q) / det;
  // The line also meets planes behind the camera, at negative distances, and those must not show.
  if (d <= 0.0) return false;
  const double b0 = 1.0 - b1 - b2;
  *distance = d;
  *u = b0 * t.ua + b1 * t.ub + b2 * t.uc;
  *v = b0 * t.va + b1 * t.vb + b2 * t.vc;
  return true;
}

}  // namespace

void DrawRectangleSurfaces(const std::vector<SRectangleSurface>& surfaces,
                           const std::vector<CViewPane>& panes, const CMountFrame& mount,
                           IMV_Buffer& output, uint32_t bytesPerPixel, bool bottomUp) {
  std::vector<SPlacedSurface> placed;
  for (const SRectangleSurface& surface : surfaces) {
    if (!surface.shown || !surface.placed) continue;
    SVector c[4];
    for (int i = 0; i < 4; ++i) c[i] = mount.FromWorld(surface.corners[i]);
    // Both halves share the diagonal from top-left to bottom-right, so four corners that do not
    // lie in one plane still give a closed surface, folded there.
    placed.push_back(
        {surface.picture,
         {{c[0], c[1], c[2], 0, 0, 1, 0, 1, 1}, {c[0], c[2], c[3], 0, 0, 1, 1, 0, 1}}});
  }
  if (placed.empty()) return;

  const size_t outStride = static_cast<size_t>(output.width) * bytesPerPixel;
  for (const CViewPane& pane : panes) {
    const SFrameRect& rect = pane.Rect();
    for (uint32_t v = 0; v < static_cast<uint32_t>(rect.height); ++v) {
      for (uint32_t u = 0; u < static_cast<uint32_t>(rect.width); ++u) {
        const SVector ray = pane.ToDirection(rect.x + u + 0.5, rect.y + v + 0.5);
        const SPlacedSurface* nearest = nullptr;
        double best = 0.0, su = 0.0, sv = 0.0;
        for (const SPlacedSurface& surface : placed) {
          for (const STriangle& half : surface.halves) {
            double d = 0.0, hu = 0.0, hv = 0.0;
            // The strict comparison lets the earlier surface in the list win at equal distance.
            if (Intersect(half, ray, &d, &hu, &hv) && (nearest == nullptr || d < best)) {
              nearest = &surface;
              best = d;
              su = hu;
              sv = hv;
            }
          }
        }
        if (nearest == nullptr) continue;
        const IMV_Buffer& picture = *nearest->picture;
        // A hit on the far edge has su = 1: with 100 columns that gives 100, which is limited to
        // column 99.
        const uint32_t px =
            std::min(static_cast<uint32_t>(su * picture.frameWidth), picture.frameWidth - 1);
        uint32_t py =
            std::min(static_cast<uint32_t>(sv * picture.frameHeight), picture.frameHeight - 1);
        // sv counts from the picture's top, while row 0 is the bottom row here: of 10 rows, row 0
        // becomes 9.
        if (bottomUp) py = picture.frameHeight - 1 - py;
        const unsigned char* from =
            picture.data +
            (static_cast<size_t>(picture.frameY) + py) * picture.width * bytesPerPixel +
            (static_cast<size_t>(picture.frameX) + px) * bytesPerPixel;
        unsigned char* to = output.data + static_cast<size_t>(rect.y + v) * outStride +
                            static_cast<size_t>(rect.x + u) * bytesPerPixel;
        std::memcpy(to, from, bytesPerPixel);
      }
    }
  }
}

}  // namespace lens
