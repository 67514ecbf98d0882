#pragma once
// Where the panoramic-lens library is found: the file name that a program loads it by.
// The build puts it in the build tree's lib folder.

namespace lens {

inline constexpr const char* kLensLibraryFileName = "libIMV1.so";

}  // namespace lens
