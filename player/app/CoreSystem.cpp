#include "player/app/CoreSystem.h"

#if __has_include("core/api/ObvCoreApiSystem.h")
#include "core/api/ObvCoreApiSystem.h"

namespace core_system {

int32_t Initialize(std::string* codeName) {
  const int32_t code = CObvCoreApiSystem::Initialize();
  *codeName = CObvCoreApiSystem::GetReturnCodeText(code);
  return code;
}

int32_t Finalize() { return CObvCoreApiSystem::Finalize(); }

}  // namespace core_system

#else
// Until the core interface is part of the build, the player starts without it: nothing of
// the core is used by the program yet.
namespace core_system {

int32_t Initialize(std::string* codeName) {
  *codeName = "OBV_OK";
  return kObvOk;
}

int32_t Finalize() { return kObvOk; }

}  // namespace core_system
#endif
