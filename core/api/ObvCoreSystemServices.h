#pragma once
// What the system calls of the core interface (CObvCoreApiSystem) need of subsystems built
// on top of the interface. Each registers its part at start-up and withdraws it (null)
// before it goes; a call whose part is missing does without it, as said at each part.
// Registration happens during start-up and shutdown; any thread may read meanwhile.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/StdStr.h"

class CDataArray;
class CTaggedDataArray;
template <class TElement>
class CMultiArray;

// The application database of the storage subsystem. Initialize creates one through the
// registered factory and owns it until Finalize deletes it; without a factory there is none.
class IObvCoreApplicationDatabase {
 public:
  virtual ~IObvCoreApplicationDatabase() = default;
};
using ObvCoreApplicationDatabaseFactory = std::unique_ptr<IObvCoreApplicationDatabase> (*)();
void SetObvCoreApplicationDatabaseFactory(ObvCoreApplicationDatabaseFactory factory);
ObvCoreApplicationDatabaseFactory GetObvCoreApplicationDatabaseFactory();
// The database that Initialize created; null before it and after Finalize.
IObvCoreApplicationDatabase* GetObvCoreApplicationDatabase();

// The archive processor's folder. Without it SetArchiveFolder keeps nothing.
class IObvCoreArchiveFolder {
 public:
  // Under the archive lock: creates the folder when it does not exist and keeps the path;
  // then the archive job processor reloads its job numbers from that folder.
  virtual void SetArchiveFolder(const char* path) = 0;

 protected:
  ~IObvCoreArchiveFolder() = default;
};
void SetObvCoreArchiveFolder(IObvCoreArchiveFolder* archive);
IObvCoreArchiveFolder* GetObvCoreArchiveFolder();

// The remote PC manager's messenger. Without it no request reaches a recording server.
class IObvCoreRemotePcManager {
 public:
  // Queues the HTTP request (path and query, body) to the server's interrogator; with
  // notify, the reply is announced by a notification with one of the two ids. The request
  // id, or -1 when no interrogator serves the server.
  virtual int32_t SendMessengerCommand(const char* serverName, const char* path, const CDataArray& body, bool notify,
                                       int32_t successNotifyId, int32_t failureNotifyId,
                                       CMultiArray<CTaggedDataArray>* parts) = 0;

 protected:
  ~IObvCoreRemotePcManager() = default;
};
void SetObvCoreRemotePcManager(IObvCoreRemotePcManager* manager);
IObvCoreRemotePcManager* GetObvCoreRemotePcManager();

// A device model that a recording server serves through a device library, from its last
// answer to a supported-device-types request.
struct SLibraryDeviceType {
  int32_t Category = 0;
  CStdStr ModelName;
};

// The notify-handler manager's list of library device types. Without it the list is empty.
class IObvCoreLibraryDeviceTypes {
 public:
  // A copy, taken under the manager's lock, in the order of the answer.
  virtual std::vector<SLibraryDeviceType> GetLibraryDeviceTypes() = 0;

 protected:
  ~IObvCoreLibraryDeviceTypes() = default;
};
void SetObvCoreLibraryDeviceTypes(IObvCoreLibraryDeviceTypes* types);
IObvCoreLibraryDeviceTypes* GetObvCoreLibraryDeviceTypes();

