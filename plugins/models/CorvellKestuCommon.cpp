/*
 * Shared behaviour of a camera family, built around the model name and the IP-output flag. The
 * system inquiry reads two reply groups into one record and may send a command between them.
 * IsOnKestuList splits the models: listed ones skip that command and report their real output
 * mode, the others do the reverse.
 */
#include "plugins/models/CorvellKestuCommon.h"

#include "plugins/models/IpOutputRule.h"

CCorvellKestuCommon::~CCorvellKestuCommon() = default;

bool CCorvellKestuCommon::IsOnKestuList(const std::string& modelName) {
  return modelName == "JQM-Q66" || modelName == "JQM-Q67" || modelName == "JQM-Q68";
}

int32_t CCorvellKestuCommon::InquireSystemInfo(SLibDSystemInfo* info) {
  if (info == nullptr) return kLibDOutOfRange;
  const bool ipRule = m_IpOutput && !IsOnKestuList(m_DeviceInfo.modelName);
  std::string reply;
  if (!InquireGroup("system", reply)) return GetLastErrorCode();
  ParseSystemReply(reply, *info);
  if (ipRule) {
    // Must run before the next InquireGroup call, which reuses the reply string. Returning here
    // leaves the network part of the record unfilled.
    if (const int32_t result = ApplyIpOutputRule(*this, reply); result != kLibDDone) return result;
  }
  if (!InquireGroup("network", reply)) return GetLastErrorCode();
  ParseNetworkReply(reply, *info);
  return kLibDDone;
}

// Names CLibraryDevice directly, so the call bypasses CCorvellCommon.
int32_t CCorvellKestuCommon::SetExposureMode(const std::string& mode) { return CLibraryDevice::SetExposureMode(mode); }

int32_t CCorvellKestuCommon::GetVideoOutMode(int32_t* mode) {
  if (mode == nullptr) return kLibDOutOfRange;
  if (!IsOnKestuList(m_DeviceInfo.modelName)) {
    *mode = 0;
    return kLibDDone;
  }
  std::string reply;
  if (!InquireGroup("system", reply)) return GetLastErrorCode();
  std::string value;
  if (!FindReplyValue(reply, "VideoOutMode=", value)) return kLibDNothingDone;
  // Whole, case-sensitive comparison, stricter than the substring test in ApplyIpOutputRule.
  if (value == "ip") {
    *mode = 0;
  } else if (value == "pal") {
    *mode = 1;
  } else if (value == "ntsc") {
    *mode = 2;
  } else {
    return kLibDNothingDone;
  }
  return kLibDDone;
}
