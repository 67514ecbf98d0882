/*
 * Passes the core interface's requests on to the device-manager functions, or to the manager
 * handed in as argument. The adapter adds no state of its own; the one thing it converts is the
 * table of supported types, which it turns into a list.
 */
#include "core/api/ObvCoreManagerAdapter.h"

#include "core/managers/DeviceManager.h"
#include "core/managers/DeviceTypeTables.h"

namespace {

class CObvCoreManagerAdapter final : public IObvCoreDeviceManagers {
 public:
  // The leading :: picks the global function; without it the member would call itself without end.
  int32_t GetDeviceCategory(const SObvCoreDeviceId& key) override { return ::GetDeviceCategory(key); }
  CDeviceManager* GetDeviceManager(int32_t category) override { return ::GetDeviceManager(category); }
  std::vector<CDeviceManager*> GetManagers() override { return GetDeviceManagers(); }
  CDevice* FindDevice(CDeviceManager* manager, const SObvCoreDeviceId& key, bool byLocalId, bool inCache,
                      bool inRemoteList) override {
    return manager->FindDevice(key, byLocalId, inCache, inRemoteList);
  }
  bool HasDevice(CDeviceManager* manager, const SObvCoreDeviceId& key, bool inList, bool inCache,
                 bool inRemoteList) override {
    return manager->HasDevice(key, inList, inCache, inRemoteList);
  }
  std::vector<SIdName> GetSupportedDeviceTypes(int32_t category) override {
    std::vector<SIdName> types;
    const SSupportedDeviceType* table = ::GetSupportedDeviceTypes(category);
    // An entry with Type -1 ends the table; a null table gives an empty list.
    for (; table != nullptr && table->Type != -1; ++table) types.emplace_back(table->Type, table->Name);
    return types;
  }
};

}  // namespace

IObvCoreDeviceManagers* GetObvCoreManagerAdapter() {
  static CObvCoreManagerAdapter adapter;
  return &adapter;
}
