#include "platform/lens/LensDescriptions.h"

#include <cstring>
#include <iterator>

#include "platform/lens/IMV_CameraInterface.h"

namespace lens {
namespace {

// The panomorph lens of the maker's panoramic cameras: a half sphere on a circle that
// touches the top and bottom of the picture.
const SLensDescription kLenses[] = {
    {"A8TRT", "Panomorph 180", 180.0f, IMV_PROJECTION_EQUIDISTANT, 1.0f},
};

}  // namespace

int LensDescriptionCount() { return static_cast<int>(std::size(kLenses)); }

const SLensDescription* LensDescriptions() { return kLenses; }

const SLensDescription* FindLensDescription(const char* code) {
  if (code == nullptr) return nullptr;
  for (const SLensDescription& lens : kLenses) {
    if (std::strncmp(lens.code, code, sizeof lens.code) == 0) return &lens;
  }
  return nullptr;
}

}  // namespace lens
