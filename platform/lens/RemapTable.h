#pragma once
// For each pixel of the output frame, the point of the input picture it shows; built once
// per geometry and applied to every picture.

#include <cstdint>
#include <vector>

#include "platform/lens/Fisheye.h"
#include "platform/lens/ViewPane.h"

struct IMV_Buffer;

namespace lens {

class CRemapTable {
 public:
  // The input frame bounds where samples are read; output is the output buffer's frame.
  void Build(const CFisheye& fisheye, const std::vector<CViewPane>& panes, const SFrameRect& input,
             const SFrameRect& output);
  // Writes the output frame; pixels that see nothing of the lens are black. Both buffers
  // have been checked against the geometry the table was built for.
  void Apply(const IMV_Buffer& input, IMV_Buffer& output, uint32_t bytesPerPixel,
             bool bilinear) const;

 private:
  struct SEntry {
    int32_t x;  // sample point in 1/256 pixel of the input's total picture, or kNothing
    int32_t y;
  };
  static constexpr int32_t kNothing = INT32_MIN;

  std::vector<SEntry> m_Entries;  // output frame rows, top first
  uint32_t m_Width = 0;
  uint32_t m_Height = 0;
};

}  // namespace lens
