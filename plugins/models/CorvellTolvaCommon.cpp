/*
 * Shared behaviour of a camera family: a system inquiry that fills the record from two reply
 * groups before it may send the output command, and an exposure setter that goes straight to
 * CLibraryDevice.
 */
#include "plugins/models/CorvellTolvaCommon.h"

#include "plugins/models/IpOutputRule.h"

CCorvellTolvaCommon::~CCorvellTolvaCommon() = default;

int32_t CCorvellTolvaCommon::InquireSystemInfo(SLibDSystemInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  const bool ipRule = m_IpOutput;
  std::string systemReply;
  if (!InquireGroup("system", systemReply)) return GetLastErrorCode();
  ParseSystemReply(systemReply, *info);
  // A string of its own, because the rule below still needs the system reply.
  std::string networkReply;
  if (!InquireGroup("network", networkReply)) return GetLastErrorCode();
  ParseNetworkReply(networkReply, *info);
  return ipRule ? ApplyIpOutputRule(*this, systemReply) : kLibDDone;
}

int32_t CCorvellTolvaCommon::SetExposureMode(const std::string& mode) { return CLibraryDevice::SetExposureMode(mode); }
