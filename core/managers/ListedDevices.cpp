#include "core/managers/ListedDevices.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/device/Device.h"
#include "core/runtime/ReadWriteLock.h"

namespace {

bool IdBelow(const std::pair<int32_t, CDevice*>& entry, int32_t id) { return entry.first < id; }

}  // namespace

CListedDevices::~CListedDevices() {
  for (CDevice* device : m_Devices) device->SetDeviceIdWatcher(nullptr);
}

void CListedDevices::push_back(CDevice* device) {
  m_Devices.push_back(device);
  device->SetDeviceIdWatcher(this);
  // A change of the id that did not yet see the watcher is seen here: the watcher's store and
  // the id's load are both sequentially consistent (the change's side is in CDevice::SetDeviceId).
  // The first device of an id keeps its place in the index.
  const int32_t id = device->GetDeviceIdNumber();
  const auto place = std::lower_bound(m_ById.begin(), m_ById.end(), id, IdBelow);
  if (place == m_ById.end() || place->first != id) m_ById.insert(place, {id, device});
}

CListedDevices::const_iterator CListedDevices::erase(const_iterator position) {
  (*position)->SetDeviceIdWatcher(nullptr);
  ++m_Removals;
  const auto next = m_Devices.erase(position);
  // Rebuilt rather than patched: the index may still hold the device under an id it was
  // leaving while it went.
  Reindex();
  return next;
}

std::vector<CDevice*> CListedDevices::TakeAll() {
  for (CDevice* device : m_Devices) device->SetDeviceIdWatcher(nullptr);
  m_ById.clear();
  m_Removals += m_Devices.size();
  return std::exchange(m_Devices, {});
}

void CListedDevices::OnDeviceIdChanged(CDevice&) {
  CWriteLockGuard guard(m_Lock);
  Reindex();
}

CDevice* CListedDevices::FindById(int32_t id) const {
  const auto found = std::lower_bound(m_ById.begin(), m_ById.end(), id, IdBelow);
  return found != m_ById.end() && found->first == id ? found->second : nullptr;
}

void CListedDevices::Reindex() {
  m_ById.clear();
  for (CDevice* device : m_Devices) m_ById.emplace_back(device->GetDeviceIdNumber(), device);
  // Stable: of the devices of one id, the first listed stays in front and is kept.
  std::stable_sort(m_ById.begin(), m_ById.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  m_ById.erase(std::unique(m_ById.begin(), m_ById.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               m_ById.end());
}
