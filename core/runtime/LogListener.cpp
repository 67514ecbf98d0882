/*
 * Ties a listener's lifetime to its router entry: entered inactive on construction, removed on
 * destruction, both skipped when there is no router.
 */
#include "core/runtime/LogListener.h"

#include "core/runtime/LogRouter.h"

CObvCoreLogListener::CObvCoreLogListener() : m_Name("Log Listener") {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->AddInactiveListener(this);
}

CObvCoreLogListener::~CObvCoreLogListener() {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->RemoveListener(this);
}

void CObvCoreLogListener::OnData(const char*, uint32_t, const char*) {}
