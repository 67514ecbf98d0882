#pragma once
// What the core interface asks of the device managers: which manager owns a device, the
// managers' own lookups, and the tables of device types they support. The managers live in
// their own layer; an adapter over them registers here at start-up and withdraws (null)
// before they go. While none is registered, no device of this PC or of a recording server
// is found and no supported types are listed; open movie and audio files are found all the
// same.
//
// A manager is passed around as an opaque pointer that only the adapter dereferences.
// Every operation may be called from any thread; each takes the manager's own locks for
// the length of one search.

#include <cstdint>
#include <vector>

#include "core/api/IdName.h"

class CDevice;
class CDeviceManager;
struct SObvCoreDeviceId;

class IObvCoreDeviceManagers {
 public:
  // The category of the device with that key, asked of every registered manager in
  // registration order; 0 when none knows it.
  virtual int32_t GetDeviceCategory(const SObvCoreDeviceId& key) = 0;
  // The manager of a category (9, 10, 12, 13, 14, 16); null for any other.
  virtual CDeviceManager* GetDeviceManager(int32_t category) = 0;
  // The registered managers in registration order.
  virtual std::vector<CDeviceManager*> GetManagers() = 0;
  // The manager's lookup: by local id first when byLocalId and the key has one; then its
  // list of managed remote devices when inRemoteList (that answer is final); else its
  // remote-device cache when inCache, which may create the device.
  virtual CDevice* FindDevice(CDeviceManager* manager, const SObvCoreDeviceId& key, bool byLocalId, bool inCache,
                              bool inRemoteList) = 0;
  // Whether the manager holds a device with an equal key in the selected collections.
  virtual bool HasDevice(CDeviceManager* manager, const SObvCoreDeviceId& key, bool inList, bool inCache,
                         bool inRemoteList) = 0;
  // The rows of the category's supported-type table, in table order; empty for a category
  // without a table.
  virtual std::vector<SIdName> GetSupportedDeviceTypes(int32_t category) = 0;

 protected:
  ~IObvCoreDeviceManagers() = default;
};

// Registration happens during start-up and shutdown; lookups meanwhile see the registered
// adapter or none.
void SetObvCoreDeviceManagers(IObvCoreDeviceManagers* managers);
IObvCoreDeviceManagers* GetObvCoreDeviceManagers();
