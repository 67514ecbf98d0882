#pragma once
// Loading a package into a slot of a control object: its three filters, six masks and the
// combination, then the set-up of the slot's engine. Shared by the live and the file
// metadata cameras, which log a failure under their own operation's name.

#include <cstdint>

class CControlMetaData;
struct SWqzPackage;

// Results of the engine's set-up that leave it usable: none of the filters is active, or
// the slot was already set up.
inline bool IsMetaInitializeAccepted(int32_t result) { return result == 1 || result == -2208 || result == -2201; }

// Stops at the first failure, logged through Log as "<prefix>: Invalid Filter Number(%d)"
// for a filter or mask whose number is not its position, or as "<operation>: <step>
// Error(Error Code = %d Error Message = %s)" (without the message when not asked for).
// False on a failure.
struct SWqzPackageLog {
  const char* Operation;  // "SetWqzPackageConfiguration", "SetPlaybackPackageInfo"
  const char* FilterNumberPrefix;
  const char* MaskNumberPrefix;
  bool WithMessage;
  void (*Log)(void* context, const char* text);
  void* Context;
};
bool ApplyWqzPackage(CControlMetaData& control, int32_t slot, const SWqzPackage& package, const SWqzPackageLog& log,
                     int32_t* initializeResult = nullptr);
