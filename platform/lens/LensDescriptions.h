#pragma once
// The lenses the engine knows.

struct SLensDescription;

namespace lens {

int LensDescriptionCount();
const SLensDescription* LensDescriptions();
// The lens of a code (case-sensitive), or null.
const SLensDescription* FindLensDescription(const char* code);

}  // namespace lens
