/*
 * Converts lists of device ids and pin references, and the nested camera group and remote device
 * trees, between core and interface types. Lists go through ConvertObvCoreList with a converter
 * for one element, either a named function or a lambda. The two tree types use the same route for
 * their children by passing their own converter, so one call on the root converts the whole tree.
 * Keys change form through ObvCoreApiKey outward and ObvCoreKey inward, or through
 * ToTypedExtendedId where the core wants a typed id.
 */
#include "core/api/ObvCoreCameraGroup.h"
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreRemoteDevice.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/CameraGroup.h"
#include "core/managers/RemoteDeviceTree.h"

std::vector<SObvCoreExtendedId> CObvCoreUtility::DeviceIdListToExtendedIds(const std::vector<SObvCoreDeviceId>& keys) {
  return ConvertObvCoreList<SObvCoreExtendedId>(keys, ObvCoreApiKey);
}

std::vector<SObvCoreExtendedId> CObvCoreUtility::TypedIdListToExtendedIds(const std::vector<STypedExtendedId>& keys) {
  // ObvCoreApiKey accepts typed ids as well as plain device ids, so both list functions can use
  // it.
  return ConvertObvCoreList<SObvCoreExtendedId>(keys, ObvCoreApiKey);
}

std::vector<SObvCoreDeviceId> CObvCoreUtility::ExtendedIdListToDeviceIds(const std::vector<SObvCoreExtendedId>& ids) {
  return ConvertObvCoreList<SObvCoreDeviceId>(ids, ObvCoreKey);
}

std::vector<STypedExtendedId> CObvCoreUtility::ExtendedIdListToTypedIds(const std::vector<SObvCoreExtendedId>& ids) {
  return ConvertObvCoreList<STypedExtendedId>(ids, ToTypedExtendedId);
}

std::vector<STypedExtendedId> CObvCoreUtility::DeviceListToTypedIds(const std::vector<SObvCoreRemoteDevice>& devices) {
  // The category comes from the device record, unlike in ExtendedIdListToTypedIds, which has only
  // the id to work from.
  return ConvertObvCoreList<STypedExtendedId>(
      devices, [](const SObvCoreRemoteDevice& device) { return STypedExtendedId(ObvCoreKey(device.ID), device.Category); });
}

std::vector<SObvCoreIoPinRef> CObvCoreUtility::PinRefListToApi(const std::vector<SIoPinRef>& pins) {
  return ConvertObvCoreList<SObvCoreIoPinRef>(pins, [](const SIoPinRef& pin) {
    SObvCoreIoPinRef apiPin;
    apiPin.Device = ObvCoreApiKey(pin.DeviceId);
    apiPin.PinNumber = pin.PinNumber;
    apiPin.PinType = pin.PinType;
    return apiPin;
  });
}

SObvCoreCameraGroup CObvCoreUtility::CameraGroupToApi(const SCameraGroup& group) {
  SObvCoreCameraGroup apiGroup;
  apiGroup.GroupName = group.GroupName.c_str();
  apiGroup.ID = group.ID;
  apiGroup.ServerName = group.ServerName.c_str();
  apiGroup.DeviceIds = DeviceIdListToExtendedIds(group.DeviceIds);
  // Recurses into the subgroups; an empty list ends the descent, and the call depth follows the
  // nesting depth of the groups.
  apiGroup.Groups = ConvertObvCoreList<SObvCoreCameraGroup>(group.Groups, CameraGroupToApi);
  return apiGroup;
}

SCameraGroup CObvCoreUtility::ApiToCameraGroup(const SObvCoreCameraGroup& apiGroup) {
  SCameraGroup group;
  group.GroupName = apiGroup.GroupName.c_str();
  group.ID = apiGroup.ID;
  group.DeviceIds = ExtendedIdListToDeviceIds(apiGroup.DeviceIds);
  group.Groups = ConvertObvCoreList<SCameraGroup>(apiGroup.Groups, ApiToCameraGroup);
  return group;
}

SObvCoreRemoteDeviceTree CObvCoreUtility::RemoteDeviceTreeToApi(const SRemoteDeviceTree& tree) {
  SObvCoreRemoteDeviceTree apiTree;
  apiTree.Name = tree.Name.c_str();
  apiTree.Description = tree.Description.c_str();
  apiTree.Port = tree.Port;
  apiTree.Private = tree.Private;
  apiTree.Devices = ConvertObvCoreList<SObvCoreRemoteDevice>(tree.Devices, RemoteDeviceToApi);
  // The devices of this node need a single pass, while child nodes recurse through this same
  // function.
  apiTree.Children = ConvertObvCoreList<SObvCoreRemoteDeviceTree>(tree.Children, RemoteDeviceTreeToApi);
  return apiTree;
}

SRemoteDeviceTree CObvCoreUtility::ApiToRemoteDeviceTree(const SObvCoreRemoteDeviceTree& apiTree) {
  SRemoteDeviceTree tree;
  tree.Name = apiTree.Name.c_str();
  tree.Description = apiTree.Description.c_str();
  tree.Port = apiTree.Port;
  tree.Private = apiTree.Private;
  tree.Devices = ConvertObvCoreList<SDeviceDescription>(apiTree.Devices, ApiToRemoteDevice);
  tree.Children = ConvertObvCoreList<SRemoteDeviceTree>(apiTree.Children, ApiToRemoteDeviceTree);
  return tree;
}

SObvCoreRemoteDevice CObvCoreUtility::RemoteDeviceToApi(const SDeviceDescription& device) {
  SObvCoreRemoteDevice apiDevice;
  apiDevice.Type = device.Type;
  // The category has a field of its own next to the key; DeviceListToTypedIds joins the two again.
  apiDevice.ID = ObvCoreApiKey(device.Key);
  apiDevice.Category = device.Category;
  apiDevice.Name = device.Name.c_str();
  apiDevice.ServerName = device.ServerName.c_str();
  apiDevice.ServerPort = device.ServerPort;
  // Any nonzero value counts as true and ApiToRemoteDevice writes 1, so a 5 sent out comes back as
  // 1.
  apiDevice.UseProxy = device.UseProxy != 0;
  apiDevice.ProxyServerName = device.ProxyServerName.c_str();
  apiDevice.ProxyPort = device.ProxyPort;
  apiDevice.TypeAlias = device.TypeAlias.c_str();
  apiDevice.TypeName = device.TypeName.c_str();
  apiDevice.MacAddress = device.MacAddress.c_str();
  apiDevice.ParentID = ObvCoreApiKey(device.Parent);
  return apiDevice;
}

SDeviceDescription CObvCoreUtility::ApiToRemoteDevice(const SObvCoreRemoteDevice& apiDevice) {
  SDeviceDescription device;
  device.Type = apiDevice.Type;
  device.Key = ObvCoreKey(apiDevice.ID);
  device.Category = apiDevice.Category;
  device.Name = apiDevice.Name.c_str();
  device.ServerName = apiDevice.ServerName.c_str();
  device.ServerPort = apiDevice.ServerPort;
  device.UseProxy = apiDevice.UseProxy ? 1 : 0;
  device.ProxyServerName = apiDevice.ProxyServerName.c_str();
  device.ProxyPort = apiDevice.ProxyPort;
  device.TypeAlias = apiDevice.TypeAlias.c_str();
  device.TypeName = apiDevice.TypeName.c_str();
  device.MacAddress = apiDevice.MacAddress.c_str();
  // The parent's category is not carried by the interface.
  device.Parent = STypedExtendedId(ObvCoreKey(apiDevice.ParentID), 0);
  // The camera login goes inward only: RemoteDeviceToApi does not copy the user name or password
  // out, so a caller that sends a received device back must fill in both again to keep them.
  device.CameraUserName = apiDevice.CameraUserName.c_str();
  device.CameraPassword = apiDevice.CameraPassword.c_str();
  return device;
}
