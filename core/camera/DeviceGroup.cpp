/*
 * Keeps a group's members as an ordered list of device ids, searched from the front, with
 * positions checked before each access.
 */
#include "core/camera/DeviceGroup.h"

CDeviceGroup::CDeviceGroup(int32_t id, const char* name, int32_t firstAttribute, int32_t secondAttribute)
    : FirstAttribute(firstAttribute), Id(id), SecondAttribute(secondAttribute) {
  Name = name;
}

int32_t CDeviceGroup::IndexOfDevice(const SObvCoreDeviceId& id) const {
  for (size_t index = 0; index < Devices.size(); ++index) {
    if (Devices[index].Equals(id)) return static_cast<int32_t>(index);
  }
  return -1;
}

SObvCoreDeviceId CDeviceGroup::GetDeviceAt(int32_t position) const {
  if (position < 0 || static_cast<size_t>(position) >= Devices.size()) return SObvCoreDeviceId();
  return Devices[position];
}

bool CDeviceGroup::RemoveDeviceAt(int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= Devices.size()) return false;
  // Later members move down by one, so positions taken before the removal no longer fit them.
  Devices.erase(Devices.begin() + position);
  return true;
}

// An id that is not a member gives -1, which the range check of RemoveDeviceAt turns into false.
// Of equal ids only the first goes.
bool CDeviceGroup::RemoveDevice(const SObvCoreDeviceId& id) { return RemoveDeviceAt(IndexOfDevice(id)); }
