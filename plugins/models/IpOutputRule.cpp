/*
 * Works on a reply the caller already holds, so a request is made only when the output must
 * change.
 */
#include "plugins/models/IpOutputRule.h"

#include "plugins/common/CorvellCommon.h"

int32_t ApplyIpOutputRule(CCorvellCommon& driver, const std::string& systemReply) {
  std::string mode;
  if (!CCorvellCommon::FindReplyValue(systemReply, "VideoOutMode=", mode)) return kLibDDone;
  if (mode.find("ip") != std::string::npos) return kLibDDone;
  return driver.SendCommand("/command/system.cgi?VideoOutMode=ip");
}
