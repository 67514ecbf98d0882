#pragma once
// The camera type codes the metadata cameras tell apart.

#include <cstdint>

// The maker's self-describing camera: its image geometry bounds the smallest object.
inline constexpr int32_t kSelfDescribingCameraType = 60;
