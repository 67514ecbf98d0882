#pragma once
// A named group of cameras and microphones as the camera manager keeps it in its group list
// (the top group "Root" first). A plain value: the manager copies groups in and out of its
// list under its own locks.

#include <cstdint>
#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"

class CDeviceGroup {
 public:
  // No name, id 0, both attributes 0, no members.
  CDeviceGroup() = default;
  CDeviceGroup(int32_t id, const char* name, int32_t firstAttribute, int32_t secondAttribute);
  CDeviceGroup(const CDeviceGroup&) = default;
  CDeviceGroup& operator=(const CDeviceGroup&) = default;
  virtual ~CDeviceGroup() = default;

  // Members compare with SObvCoreDeviceId::Equals, which may resolve server names.
  // The position of the first member equal to the id; -1 when none.
  int32_t IndexOfDevice(const SObvCoreDeviceId& id) const;
  // A copy of the member at the position; an empty id for a position out of range.
  SObvCoreDeviceId GetDeviceAt(int32_t position) const;
  // False, nothing changed, for a position out of range.
  bool RemoveDeviceAt(int32_t position);
  // False, nothing changed, when the id is not a member.
  bool RemoveDevice(const SObvCoreDeviceId& id);

  CStdStr Name;
  int32_t FirstAttribute = 0;
  int32_t Id = 0;
  int32_t SecondAttribute = 0;
  std::vector<SObvCoreDeviceId> Devices;  // in order of addition
};
