/*
 * Compares device keys and packs alert numbers. Equals works from the ids that are set and tests
 * the numbers first, so the server names, whose comparison may wait for name resolution, are
 * looked at only once the ids match.
 */
#include "core/runtime/DeviceId.h"

#include "core/runtime/HostNames.h"

bool SObvCoreDeviceId::IsSameServer(const char* serverName) const {
  const CStdStr other(std::string_view(serverName ? serverName : ""));
  if (ServerName == other) return true;
  const CStdStr mine = GetServerIpAddress(ServerName.c_str(), false);
  const CStdStr theirs = GetServerIpAddress(other.c_str(), false);
  // Two names that both fail to resolve give two empty texts, which must not count as a match.
  return !mine.empty() && !theirs.empty() && mine == theirs;
}

bool SObvCoreDeviceId::Equals(const SObvCoreDeviceId& other) const {
  if (this == &other) return true;
  if (LocalId != 0 && other.LocalId != 0) return LocalId == other.LocalId;
  if (LocalId != 0) return LocalId == other.RemoteId && IsLocalHostName(other.ServerName.c_str());
  if (other.LocalId != 0) return other.LocalId == RemoteId && IsLocalHostName(ServerName.c_str());
  return RemoteId == other.RemoteId && IsSameServer(other.ServerName.c_str());
}

int32_t MakeErrorCode(int32_t kind, int32_t category, int32_t code, int32_t level,
                      int32_t detail) {
  if (kind != 1) return -1;
  uint32_t letter = 0;
  switch (category) {
    case 9: letter = 0x42; break;
    case 15: letter = 0x41; break;
    case 17: letter = 0x43; break;
    default: return -1;
  }
  // Unsigned: the fields wrap in 32 bits as the alert receivers expect.
  const uint32_t value =
      ((((letter << 16) + static_cast<uint32_t>(code)) * 4u + static_cast<uint32_t>(level)) *
           64u +
       static_cast<uint32_t>(detail));
  // For example category 9, code 1, level 2 and detail 3 give 0x42000183. No field is masked, so a
  // level of 4 would add one to the code.
  return static_cast<int32_t>(value);
}
