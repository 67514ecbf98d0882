#pragma once
// A manager's device list, in order of addition, with an index by the devices' id numbers
// beside it, so that a look-up by id costs about the same for a hundred devices as for ten
// thousand.
//
// Both live under the manager's list lock: reads under it for reading, changes for writing.
// A listed device tells the list of every change of its id number (CDevice::SetDeviceId),
// and the list mends its index under the lock for writing before that change returns; a
// device stops telling when it leaves the list. The list does not own its devices.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/device/DeviceIdWatcher.h"

class CReadWriteLock;

class CListedDevices final : private IDeviceIdWatcher {
 public:
  using const_iterator = std::vector<CDevice*>::const_iterator;

  // The manager's list lock, which the list takes to mend its index.
  explicit CListedDevices(CReadWriteLock& lock) : m_Lock(lock) {}
  CListedDevices(const CListedDevices&) = delete;
  CListedDevices& operator=(const CListedDevices&) = delete;
  // The devices still listed are no longer watched.
  ~CListedDevices();

  const_iterator begin() const { return m_Devices.begin(); }
  const_iterator end() const { return m_Devices.end(); }
  size_t size() const { return m_Devices.size(); }
  bool empty() const { return m_Devices.empty(); }
  CDevice* operator[](size_t index) const { return m_Devices[index]; }

  void push_back(CDevice* device);
  const_iterator erase(const_iterator position);
  // The whole list, which is left empty; its devices are no longer watched.
  std::vector<CDevice*> TakeAll();

  // The first device in list order whose id number is `id`; null when none.
  CDevice* FindById(int32_t id) const;
  // Devices that have left the list so far: while it stays the same, every device seen
  // listed is listed still.
  uint64_t Removals() const { return m_Removals; }

 private:
  void OnDeviceIdChanged(CDevice& device) override;
  void Reindex();

  CReadWriteLock& m_Lock;
  std::vector<CDevice*> m_Devices;
  // The first device of each id number, in order of id: one block searched by halves, with
  // no node per device to miss in the cache.
  std::vector<std::pair<int32_t, CDevice*>> m_ById;
  uint64_t m_Removals = 0;
};
