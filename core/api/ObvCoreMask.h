#pragma once
// A privacy mask of a pan/tilt camera as the core interface hands it out and takes it in:
// its type and data word, and its corners as pan/tilt directions in 1/10000 degree. The
// interface builds it from the camera's mask by copying the type, the data word and every
// angle pair in order. Each record has a virtual destructor as its only virtual operation,
// so a record handed out can be destroyed through its base; copies are member-wise.

#include <cstdint>
#include <vector>

struct SObvCoreAnglePair {
  SObvCoreAnglePair() = default;
  SObvCoreAnglePair(int32_t horizontal, int32_t vertical) : Horizontal(horizontal), Vertical(vertical) {}
  SObvCoreAnglePair(const SObvCoreAnglePair&) = default;
  SObvCoreAnglePair& operator=(const SObvCoreAnglePair&) = default;
  virtual ~SObvCoreAnglePair() = default;

  int32_t Horizontal = 0;
  int32_t Vertical = 0;
};

struct SObvCoreMask {
  SObvCoreMask() = default;
  SObvCoreMask(const SObvCoreMask&) = default;
  SObvCoreMask& operator=(const SObvCoreMask&) = default;
  virtual ~SObvCoreMask() = default;

  int32_t Type = 0;
  uint32_t Data = 0;
  std::vector<SObvCoreAnglePair> Pairs;
};
