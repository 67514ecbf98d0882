#pragma once
// How requests to recording servers are gathered: remote keys once each, then one group per
// server. The device managers and the storage-location manager send one request per group.

#include <algorithm>
#include <utility>
#include <vector>

#include "core/runtime/DeviceId.h"

class CStructuredElement;

// The "_Result" a server gives an element it removed.
inline constexpr const char* kRemovedResult = "0000: Removed";

inline bool IsSeen(const std::vector<SObvCoreDeviceId>& seen, const SObvCoreDeviceId& key) {
  return std::any_of(seen.begin(), seen.end(), [&](const SObvCoreDeviceId& other) { return other.Equals(key); });
}

// The remote keys of the list, in order, without local ids and repeats.
inline std::vector<SObvCoreDeviceId> RemoteKeysOnce(const std::vector<SObvCoreDeviceId>& keys) {
  std::vector<SObvCoreDeviceId> result;
  for (const SObvCoreDeviceId& key : keys) {
    if (key.LocalId != 0 || IsSeen(result, key)) continue;
    result.push_back(key);
  }
  return result;
}

// Splits the items into groups of one server each, the first item of a group naming it.
template <class TItem, class TKeyOf>
std::vector<std::vector<TItem>> GroupByServer(std::vector<TItem> items, TKeyOf keyOf) {
  std::vector<std::vector<TItem>> groups;
  while (!items.empty()) {
    const CStdStr server = keyOf(items.front()).ServerName;
    std::vector<TItem> group;
    std::vector<TItem> rest;
    group.push_back(std::move(items.front()));
    for (size_t i = 1; i < items.size(); ++i) {
      if (keyOf(items[i]).IsSameServer(server.c_str())) {
        group.push_back(std::move(items[i]));
      } else {
        rest.push_back(std::move(items[i]));
      }
    }
    groups.push_back(std::move(group));
    items = std::move(rest);
  }
  return groups;
}

inline const SObvCoreDeviceId& KeyOf(const SObvCoreDeviceId& key) { return key; }

// The "server" element of a finished job's reply, its "IP" made the name of the server the
// job reached; null when there is none, with the error text. `records` names what the reply
// holds ("device", "storage location"). Passwords in a reply the error shows are masked.
CStructuredElement* ReadServerReply(int32_t jobId, const char* records, CStructuredElement& root, CStdStr& error);
