#pragma once
// The two calls of the recording core's system interface that start and end the player's
// use of the core.

#include <cstdint>
#include <string>

namespace core_system {

constexpr int32_t kObvOk = 1;

// CObvCoreApiSystem::Initialize; *codeName is the name of its return code.
int32_t Initialize(std::string* codeName);
// CObvCoreApiSystem::Finalize.
int32_t Finalize();

}  // namespace core_system
