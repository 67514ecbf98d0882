// The library's two exports; every other symbol stays inside (see QlvExpand.map).

#include "expand/QlvExpand.h"

#include <new>
#include <type_traits>

#include "expand/QlvExpandDewarp.h"

#define QLVEXPAND_EXPORT extern "C" __attribute__((visibility("default")))

QLVEXPAND_EXPORT CQlvExpand* LoadQlvExpand() {
  auto* object = new (std::nothrow) CQlvExpandDewarp();
  if (object != nullptr && !object->HasEngine()) {
    // Never hand out an object without an engine.
    delete object;
    return nullptr;
  }
  return object;
}

QLVEXPAND_EXPORT void FreeQlvExpand(CQlvExpand* object) { delete object; }

#undef QLVEXPAND_EXPORT

static_assert(std::is_same_v<decltype(&LoadQlvExpand), LoadQlvExpandFunction>);
static_assert(std::is_same_v<decltype(&FreeQlvExpand), FreeQlvExpandFunction>);
