// A program that holds the core as an integrating program may: without including
// ObvCoreProcessObjects.h (and built a second time linked by hand from the static
// libraries). It adds a camera before it starts the core, starts the core, adds a storage
// location in the folder given as its argument and prints what the core then holds, one line
// each.

#include <cstdio>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceManager.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  // Calls before Initialize are not refused: the camera is there to be set up.
  SObvCoreExtendedId camera(5);
  std::printf("add camera %d\n",
              CObvCoreApiDevice::AddDevice(eDeviceCategoryCamera, eDeviceTypeJqmQ14, "Gate", false, false, camera, 0));
  std::printf("rename camera %d\n", CObvCoreApiDevice::SetPropertyValue(camera, "Name", "Door"));
  std::printf("initialize %d\n", CObvCoreApiSystem::Initialize());
  std::string name;
  std::printf("camera %d %s\n", CObvCoreApiDevice::GetDeviceName(camera, name), name.c_str());
  std::printf("camera manager %s\n", GetDeviceManager(eDeviceCategoryCamera) != nullptr ? "yes" : "no");
  SObvCoreStorageLocation location;
  location.ID = SObvCoreExtendedId(1);
  location.Name = "Store";
  location.FullPath = std::string(argv[1]) + "/";
  int32_t position = -1;
  const int32_t added = CObvCoreRecording::AddStorageLocation(location, position);
  std::printf("add %d at %d\n", added, position);
  std::vector<SObvCoreStorageLocation> locations;
  CObvCoreRecording::GetStorageLocationList(locations);
  for (const SObvCoreStorageLocation& held : locations) std::printf("location %s\n", held.Name.c_str());
  std::printf("finalize %d\n", CObvCoreApiSystem::Finalize());
  return 0;
}
