#pragma once
// The list rule of the interface's converters: one element out per element in, in order.

#include <vector>

template <class TTo, class TFrom, class TConvert>
std::vector<TTo> ConvertObvCoreList(const std::vector<TFrom>& from, TConvert convert) {
  std::vector<TTo> to;
  to.reserve(from.size());
  for (const TFrom& element : from) to.push_back(convert(element));
  return to;
}

#include "core/api/ObvCoreUtility.h"
#include "core/runtime/DeviceId.h"

// The key rule as values: an interface key has no file handles; a core key drops them.
inline SObvCoreExtendedId ObvCoreApiKey(const SObvCoreDeviceId& key) {
  SObvCoreExtendedId id;
  CObvCoreUtility::ToExtendedId(key, id);
  return id;
}

inline SObvCoreDeviceId ObvCoreKey(const SObvCoreExtendedId& id) {
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  return key;
}
