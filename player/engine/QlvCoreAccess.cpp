/*
 * Hands out the process-wide core access: the installed one, or g_CoreApi while g_Access is null.
 */
#include "player/engine/QlvCoreAccess.h"

#include "player/engine/QlvCoreApiAccess.h"

namespace {

CQlvCoreApiAccess g_CoreApi;
IQlvCoreAccess* g_Access = nullptr;

}  // namespace

IQlvCoreAccess& GetQlvCoreAccess() { return g_Access ? *g_Access : g_CoreApi; }

void SetQlvCoreAccess(IQlvCoreAccess* access) { g_Access = access; }
