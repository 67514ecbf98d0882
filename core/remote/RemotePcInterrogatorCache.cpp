// The readers and editors of the interrogator's cached trees.

#include <cstdio>

#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/ValueRange.h"
#include "core/camera/WqzPackage.h"
#include "core/iobox/GenericObjectDetectionLimit.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/managers/DeviceDescription.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/RemoteDeviceTree.h"
#include "core/managers/DeviceTypeTables.h"
#include "core/managers/StorageRecords.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/runtime/HostNames.h"

namespace {

// Ids are compared as text throughout, so the form must be the plain decimal one: 7 becomes "7"
// and would not match an attribute "007". The buffer holds the longest 64-bit value too, 20
// characters and the terminator.
CStdStr IdText(int32_t id) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(id));
  return text;
}

// The server element of the address, the top element included; null when there is none.
CStructuredElement* FindServer(CStructuredElement& tree, const char* address) {
  // The pointer leads into the tree itself. It is good only while the caller holds the state lock,
  // because a new list replaces the tree under that lock.
  return tree.FindChildWhere("server", "IP", address, nullptr, true, true);
}

bool HasId(const CStructuredElement& element, int32_t remoteId) {
  return element.GetAttribute("ID") == IdText(remoteId);
}

// The first element below the element, of any name, whose "ID" is the text; depth first.
CStructuredElement* FindAnyWithId(CStructuredElement& element, const CStdStr& idText) {
  // A child is tested before its own descendants, and these before its next sibling. The walk also
  // enters nested "server" elements, and the element it starts from is not tested.
  for (int32_t i = 0; i < element.GetChildCount(); ++i) {
    CStructuredElement* child = element.GetChild(i);
    if (child->GetAttribute("ID") == idText && child->FindAttribute("ID") != nullptr) return child;
    if (CStructuredElement* found = FindAnyWithId(*child, idText)) return found;
  }
  return nullptr;
}

// Pin types 3 to 999 and the others are two classes that never share a name.
bool IsSamePinClass(int32_t a, int32_t b) {
  // Both ends count as inside: 3 and 999 are one class, while 2 and 1000 both lie outside and so
  // match each other.
  const bool aInner = a >= 3 && a <= 999;
  const bool bInner = b >= 3 && b <= 999;
  return aInner == bInner;
}

// The first direct child named `name` with the id that has a "genericinfo"; its
// "genericinfo", or null.
const CStructuredElement* FindGenericInfo(const CStructuredElement& tree, const char* name, int32_t remoteId) {
  for (int32_t i = 0; i < tree.GetChildCount(); ++i) {
    const CStructuredElement* child = tree.GetChild(i);
    if (child->GetName() != name || !HasId(*child, remoteId)) continue;
    // A matching element without a "genericinfo" does not end the search; a later one with the
    // same id can still supply it. The pointer returned is into the tree, so the caller keeps the
    // state lock while using it.
    if (const CStructuredElement* generic = child->FindChild("genericinfo")) return generic;
  }
  return nullptr;
}

// A missing or unreadable number becomes 0, so callers cannot tell it from a stated 0.
// DeviceOfElement relies on this to treat a missing "ParentID" as no parent.
int32_t IntAttribute(const CStructuredElement& element, const char* name) {
  int32_t value = 0;
  return element.GetAttributeInt(name, value) ? value : 0;
}

// The model, versions and revisions of a generic camera from its "genericinfo".
void ReadGenericCamera(const CStructuredElement& device, CStdStr& typeName, CStdStr& firmware, CStdStr& generic,
                       int32_t& limitation, int32_t& parameter) {
  const CStructuredElement* info = device.FindChild("genericinfo");
  // Without a "genericinfo" the outputs keep what the caller put there, so GetRemoteGenericInfo
  // then still reports the "TypeName" of the device element. With one, "Model" replaces that text
  // even when it is empty.
  if (info == nullptr) return;
  typeName = info->GetAttribute("Model");
  firmware = info->GetAttribute("FirmwareVersion");
  generic = info->GetAttribute("GenericVersion");
  limitation = IntAttribute(*info, "LimitationRevision");
  parameter = IntAttribute(*info, "ParameterRevision");
}

// "PresetNum" or "ShadowTourNum" of the first camera with the id that states it.
int32_t CameraCount(const CStructuredElement& tree, int32_t remoteId, const char* attribute) {
  for (int32_t i = 0; i < tree.GetChildCount(); ++i) {
    const CStructuredElement* child = tree.GetChild(i);
    if (child->GetName() != "camera" || !HasId(*child, remoteId)) continue;
    const CStructuredElement* generic = child->FindChild("genericinfo");
    int32_t value = 0;
    // A camera that does not state the number is passed over, but a stated 0 ends the search. With
    // two cameras of id 5, the first silent and the second stating 12, the result is 12.
    if (generic != nullptr && generic->GetAttributeInt(attribute, value)) return value;
  }
  return 0;
}

// An element below the element named `element` with the "name" (and the "ID" when the id
// text is not empty), at any depth.
bool HasNamedDevice(const CStructuredElement& parent, const CStdStr& element, const char* name,
                    const CStdStr& idText) {
  for (int32_t i = 0; i < parent.GetChildCount(); ++i) {
    const CStructuredElement* child = parent.GetChild(i);
    // An empty idText leaves the id out of the match, so name and element name decide alone. A
    // child that fails the test is still searched below.
    if (child->GetName() == element && child->GetAttribute("name") == name &&
        (idText.empty() || child->GetAttribute("ID") == idText))
      return true;
    if (HasNamedDevice(*child, element, name, idText)) return true;
  }
  return false;
}

// Fills what both record readers need. The type name, versions and revisions are left to the
// callers, which take them from different places: ReadServerElement from the device element,
// FillDeviceRecord from the "genericinfo" of a generic camera.
SDeviceDescription DeviceOfElement(const CStructuredElement& element, const CStdStr& ip) {
  SDeviceDescription device;
  // The first argument, the local id, stays 0: the device is known here by its remote id and the
  // server address passed in.
  device.Key = SObvCoreDeviceId(0, IntAttribute(element, "ID"), ip.c_str());
  device.Category = GetDeviceCategoryFromKey(element.GetName().c_str());
  device.Type = GetDeviceTypeFromName(element.GetAttribute("type").c_str());
  device.Name = element.GetAttribute("name");
  device.TypeAlias = element.GetAttribute("TypeAlias");
  // AddCachedDevice writes "0" for a device without a parent, and that is read back here as none.
  // The parent's category is given as 0, since the element states just its id.
  if (const int32_t parent = IntAttribute(element, "ParentID"); parent != 0)
    device.Parent = STypedExtendedId(SObvCoreDeviceId(0, parent, ip.c_str()), 0);
  return device;
}

// A server record's name, address, port and private flag, its lists empty.
void ReadServerHead(const CStructuredElement& server, SRemoteDeviceTree& record) {
  // The reset drops devices and children gathered before, so the head must be read before anything
  // is added to the record.
  record = SRemoteDeviceTree();
  record.Name = server.GetAttribute("name");
  // The address goes into Description, from where the record readers take it again as the server
  // part of each device's key.
  record.Description = server.GetAttribute("IP");
  record.Port = IntAttribute(server, "port");
  // Just the text "1" means private; a missing attribute or any other text gives 0.
  record.Private = server.GetAttribute("private") == "1" ? 1 : 0;
}

// Walks the whole tree below the element, one record per server. A top element that is not a
// "server", as before the first reply, leaves the head blank, but its children are still read.
void ReadServerElement(const CStructuredElement& element, SRemoteDeviceTree& record, bool sharedOnly) {
  record = SRemoteDeviceTree();
  if (element.GetName() == "server") ReadServerHead(element, record);
  for (int32_t i = 0; i < element.GetChildCount(); ++i) {
    const CStructuredElement* child = element.GetChild(i);
    if (child->GetName() == "server") {
      record.Children.emplace_back();
      // The recursion fills the new child record in place. It adds to that child's own lists and
      // not to record.Children, so the reference from back() stays valid during the call.
      ReadServerElement(*child, record.Children.back(), sharedOnly);
      continue;
    }
    // Any text in "share" counts as shared, and an empty or missing one as not. A device put in by
    // AddCachedDevice has an empty "share" and is therefore left out of a shared-only record.
    if (sharedOnly && child->GetAttribute("share").empty()) continue;
    // Relies on the head having been read first: record.Description is the address of the server
    // that directly holds this device, also for nested servers.
    SDeviceDescription device = DeviceOfElement(*child, record.Description);
    device.TypeName = child->GetAttribute("TypeName");
    device.FirmwareVersion = child->GetAttribute("FirmwareVersion");
    device.GenericVersion = child->GetAttribute("GenericVersion");
    device.LimitationRevision = IntAttribute(*child, "LimitationRevision");
    device.ParameterRevision = IntAttribute(*child, "ParameterRevision");
    record.Devices.push_back(device);
  }
}

}  // namespace

CStdStr CRemotePcInterrogator::GetCachedServerAddress() {
  CSimpleLockGuard guard(m_StateLock);
  return m_DeviceList.GetName() == "server" ? m_DeviceList.GetAttribute("IP") : CStdStr();
}

bool CRemotePcInterrogator::HoldsServer(const char* address) {
  CSimpleLockGuard guard(m_StateLock);
  return FindServer(m_DeviceList, address) != nullptr;
}

bool CRemotePcInterrogator::HoldsDeviceOfServer(const char* address, const char* keyword, const char* idText) {
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_DeviceList, address);
  return server != nullptr && server->FindChildWhere(keyword, "ID", idText, nullptr, false, true) != nullptr;
}

// The name in the tree wins. The interrogator's own name is the fallback both when the server is
// not in the list and when its element has no name.
CStdStr CRemotePcInterrogator::GetCachedServerName(const char* address) {
  CStdStr name;
  {
    CSimpleLockGuard guard(m_StateLock);
    if (CStructuredElement* server = FindServer(m_DeviceList, address)) name = server->GetAttribute("name");
  }
  if (name.empty()) {
    // Runs after the state lock is released, so the port and the device name are not asked with it
    // held. The cast gives null for a missing port as well as for one of another kind.
    auto* port = dynamic_cast<CTcpIpPort*>(GetPort());
    if (port != nullptr && port->GetServerName() == address) name = GetName();
  }
  return name;
}

CStdStr CRemotePcInterrogator::GetRemoteDeviceName(const SObvCoreDeviceId& id) {
  // The tree identifies servers by "IP", so the id's server name is turned into an address first.
  // This is done before the lock, so that other threads do not wait for it at the trees.
  const CStdStr address = GetServerIpAddress(id.ServerName.c_str(), false);
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_DeviceList, address.c_str());
  if (server == nullptr) return CStdStr();
  CStructuredElement* device = FindAnyWithId(*server, IdText(id.RemoteId));
  return device != nullptr ? device->GetAttribute("name") : CStdStr();
}

// Tries the cache first, then the tree. A hit needs neither the address nor the state lock, and it
// keeps answering for a device that has since left the list.
int32_t CRemotePcInterrogator::GetRemoteDeviceCategory(const SObvCoreDeviceId& id) {
  {
    CSimpleLockGuard guard(m_CategoryCacheLock);
    for (const SCategoryEntry& entry : m_CategoryCache)
      if (entry.Id.Equals(id)) return entry.Category;
  }
  const CStdStr address = GetServerIpAddress(id.ServerName.c_str(), false);
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_DeviceList, address.c_str());
  // The two early returns store nothing, so a device that is not described yet is looked for again
  // at the next call.
  if (server == nullptr) return 0;
  CStructuredElement* device = FindAnyWithId(*server, IdText(id.RemoteId));
  if (device == nullptr) return 0;
  const int32_t category = GetDeviceCategoryFromKey(device->GetName().c_str());
  // The cache lock is taken inside the state lock here. The lookup above released it before the
  // state lock was taken, and that order must stay: taking the state lock with the cache lock held
  // could deadlock with this line.
  CSimpleLockGuard cacheGuard(m_CategoryCacheLock);
  m_CategoryCache.push_back({id, category});
  return category;
}

// Looks at the direct children of the top element and compares the remote id alone; the id's
// server name and nested servers play no part.
bool CRemotePcInterrogator::GetRemoteConfigInfo(const SObvCoreDeviceId& id, CStdStr& info) {
  CSimpleLockGuard guard(m_StateLock);
  for (int32_t i = 0; i < m_DeviceList.GetChildCount(); ++i) {
    const CStructuredElement* child = m_DeviceList.GetChild(i);
    const CStdStr name = child->GetName();
    if (name != "camera" && name != "iobox" && name != "audio") continue;
    if (!HasId(*child, id.RemoteId)) continue;
    const CStructuredElement* generic = child->FindChild("genericinfo");
    if (generic == nullptr) continue;
    // The first matching device with a "genericinfo" decides, even if its text is empty: info is
    // then emptied and the result is false. When no device matches, info is left untouched.
    info = generic->GetAttribute("ConfigInfo");
    return !info.empty();
  }
  return false;
}

// Number and class must both fit. Asked for pin 2 of type 5, it passes over a pin 2 of type 1000
// and returns the name of a pin 2 of type 3, as 3 and 5 are in the same class.
CStdStr CRemotePcInterrogator::GetPinName(const SObvCoreDeviceId& id, int32_t pinNumber, int32_t pinType) {
  CSimpleLockGuard guard(m_StateLock);
  for (int32_t i = 0; i < m_DeviceList.GetChildCount(); ++i) {
    const CStructuredElement* box = m_DeviceList.GetChild(i);
    if (box->GetName() != "iobox" || !HasId(*box, id.RemoteId)) continue;
    const CStructuredElement* pins = box->FindChild("pins");
    // A box without "pins" does not end the search, but the first one that has them does, whether
    // or not the pin is found in it.
    if (pins == nullptr) continue;
    for (int32_t p = 0; p < pins->GetChildCount(); ++p) {
      const CStructuredElement* pin = pins->GetChild(p);
      int32_t number = 0;
      int32_t type = 0;
      if (!pin->GetAttributeInt("PinNumber", number) || number != pinNumber) continue;
      if (!pin->GetAttributeInt("Type", type) || !IsSamePinClass(type, pinType)) continue;
      return pin->GetAttribute("Name");
    }
    return CStdStr();
  }
  return CStdStr();
}

bool CRemotePcInterrogator::AddCachedStorageLocation(const SStorageLocation& location) {
  if (location.ID.RemoteId == 0 || location.ID.ServerName.empty()) return false;
  CSimpleLockGuard guard(m_StateLock);
  // The server name is compared as given, without being resolved, so the location must carry the
  // address in the form the tree's "IP" has.
  CStructuredElement* server = FindServer(m_StorageLocationList, location.ID.ServerName.c_str());
  if (server == nullptr) return false;
  CStructuredElement element("storagelocation");
  // The exchange serves both directions, true to write and false to read, and is called on a copy
  // because the location passed in is const.
  SStorageLocation copy(location);
  copy.XmlExchange(element, true);
  server->AddChild(element);
  server->AddChild(CStructuredElement("DummyElement"));
  return true;
}

bool CRemotePcInterrogator::RemoveCachedStorageLocation(const SStorageLocation& location) {
  if (location.ID.ServerName.empty()) return false;
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_StorageLocationList, location.ID.ServerName.c_str());
  if (server == nullptr) return false;
  const CStdStr id = IdText(location.ID.RemoteId);
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    const CStructuredElement* child = server->GetChild(i);
    if (child->GetName() == "storagelocation" && child->GetAttribute("ID") == id) {
      // The removal shifts the later children and makes child unusable, so the loop is left at
      // once and neither it nor the index is used again.
      server->RemoveChildAt(i);
      server->AddChild(CStructuredElement("DummyElement"));
      return true;
    }
  }
  return false;
}

void CRemotePcInterrogator::SetCachedLists(const CStructuredElement& devices,
                                           const CStructuredElement& storageLocations) {
  // Both trees change under one lock, so no reader sees just one of them replaced. The category
  // and function caches are not cleared and go on answering for ids they already hold.
  CSimpleLockGuard guard(m_StateLock);
  m_DeviceList = devices;
  m_StorageLocationList = storageLocations;
}

void CRemotePcInterrogator::SetCachedPackageList(const CStructuredElement& packages) {
  CSimpleLockGuard guard(m_StateLock);
  m_PackageList = packages;
}

// True says that the camera has a "genericinfo", not that it states a speed limit. Without a
// "PanTiltSpeed" child the limit keeps the caller's values, so these should be set beforehand.
bool CRemotePcInterrogator::GetRemotePanTiltSpeedLimit(const SObvCoreDeviceId& id, SValueRange& limit) {
  CSimpleLockGuard guard(m_StateLock);
  const CStructuredElement* generic = FindGenericInfo(m_DeviceList, "camera", id.RemoteId);
  if (generic == nullptr) return false;
  for (int32_t i = 0; i < generic->GetChildCount(); ++i) {
    // The exchange needs an element it may change, while the tree is read here through a const
    // pointer, hence the copy.
    CStructuredElement range = *generic->GetChild(i);
    if (range.GetName() == "PanTiltSpeed") limit.XmlExchange(range, false);
  }
  return true;
}

bool CRemotePcInterrogator::GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& id, int32_t& status) {
  CSimpleLockGuard guard(m_StateLock);
  const CStructuredElement* generic = FindGenericInfo(m_DeviceList, "camera", id.RemoteId);
  if (generic == nullptr) return false;
  generic->GetAttributeInt("OdStatus", status);
  // True even when "OdStatus" is missing: the result tells whether the camera's "genericinfo" was
  // found.
  return true;
}

bool CRemotePcInterrogator::GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& id,
                                                          SGenericObjectDetectionLimit& limit) {
  CSimpleLockGuard guard(m_StateLock);
  const CStructuredElement* generic = FindGenericInfo(m_DeviceList, "iobox", id.RemoteId);
  if (generic == nullptr) return false;
  // Copied for the same reason as in the pan/tilt limit: the serializer does not take the const
  // element of the tree.
  CStructuredElement copy = *generic;
  limit.SerializeToXml(copy, false);
  return true;
}

// Every failure returns before info is written, so on false the caller's record is unchanged.
// Address, keyword and manager are settled before the lock and do not depend on the tree.
bool CRemotePcInterrogator::GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info) {
  const CStdStr address = GetServerIpAddress(id.ServerName.c_str(), false);
  const CStdStr keyword = GetDeviceCategoryKey(id.Category);
  CDeviceManager* manager = GetDeviceManager(id.Category);
  if (keyword.empty() || manager == nullptr) return false;
  CStdStr name;
  CStdStr type;
  {
    CSimpleLockGuard guard(m_StateLock);
    CStructuredElement* server = FindServer(m_DeviceList, address.c_str());
    if (server == nullptr) return false;
    CStructuredElement* device =
        server->FindChildWhere(keyword.c_str(), "ID", IdText(id.RemoteId).c_str(), nullptr, false, true);
    if (device == nullptr) return false;
    name = device->GetAttribute("name");
    type = device->GetAttribute("type");
    info.TypeAlias = device->GetAttribute("TypeAlias");
    info.TypeName = device->GetAttribute("TypeName");
    // For a generic camera the versions and revisions come from the "genericinfo" too. For other
    // types these fields are not touched and keep what the caller had in them.
    if (manager->TypeFromName(type.c_str()) == eDeviceTypeGenericCamera)
      ReadGenericCamera(*device, info.TypeName, info.FirmwareVersion, info.GenericVersion, info.LimitationRevision,
                        info.ParameterRevision);
  }
  info.FullName = name;
  info.Type = manager->TypeFromName(type.c_str());
  return true;
}

bool CRemotePcInterrogator::FillDeviceRecord(SRemoteDeviceTree& record, const char* address, int32_t category,
                                             bool sharedOnly) {
  CSimpleLockGuard guard(m_StateLock);
  const CStructuredElement* server = FindServer(m_DeviceList, address);
  if (server == nullptr) return false;
  // Must come before the loop: it clears the record and sets the Description that DeviceOfElement
  // needs for the keys. On a missing server the record is left as it was.
  ReadServerHead(*server, record);
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    const CStructuredElement* child = server->GetChild(i);
    if (child->GetName() == "server") {
      record.Children.emplace_back();
      // Just the head is read, with no descent, unlike in ReadServerElement. Nested servers are
      // added before the tests below, so neither the category nor sharedOnly leaves them out.
      ReadServerHead(*child, record.Children.back());
      continue;
    }
    if (sharedOnly && child->GetAttribute("share").empty()) continue;
    const int32_t childCategory = GetDeviceCategoryFromKey(child->GetName().c_str());
    // With category 1 or -1 the last comparison is not reached and devices of every category pass;
    // any other value must equal the category of the element's name.
    if (category != 1 && category != -1 && category != childCategory) continue;
    SDeviceDescription device = DeviceOfElement(*child, record.Description);
    if (device.Type == eDeviceTypeGenericCamera)
      ReadGenericCamera(*child, device.TypeName, device.FirmwareVersion, device.GenericVersion,
                        device.LimitationRevision, device.ParameterRevision);
    record.Devices.push_back(device);
  }
  return true;
}

int32_t CRemotePcInterrogator::GetCamerasOfRemoteAudio(const SObvCoreDeviceId& audio,
                                                       std::vector<SObvCoreDeviceId>& cameras) {
  cameras.clear();
  // Fetched before the guard, because the helper takes the state lock itself. The "audio" elements
  // carry an id but no server, so the address is needed to build a full key to compare.
  const CStdStr address = GetCachedOrPortAddress();
  CSimpleLockGuard guard(m_StateLock);
  for (int32_t i = 0; i < m_DeviceList.GetChildCount(); ++i) {
    const CStructuredElement* element = m_DeviceList.GetChild(i);
    if (element->GetName() != "audio") continue;
    if (!SObvCoreDeviceId(0, IntAttribute(*element, "ID"), address.c_str()).Equals(audio)) continue;
    const CStructuredElement* list = element->FindChild("cameras");
    // An audio device with an empty camera list is passed over instead of ending the search. After
    // a hit the loop stops, so the count returned is 0 or 1.
    if (list == nullptr || list->GetChildCount() == 0) continue;
    const CStructuredElement* first = list->GetChild(0);
    // The camera's server comes from its own entry and not from the audio device's address, since
    // the entry can name a different server.
    cameras.emplace_back(0, IntAttribute(*first, "ID"), first->GetAttribute("ServerName").c_str());
    break;
  }
  return static_cast<int32_t>(cameras.size());
}

int32_t CRemotePcInterrogator::GetAudiosOfRemoteCamera(const SObvCoreDeviceId& camera,
                                                       std::vector<SObvCoreDeviceId>& audios) {
  audios.clear();
  const CStdStr address = GetCachedOrPortAddress();
  CSimpleLockGuard guard(m_StateLock);
  for (int32_t i = 0; i < m_DeviceList.GetChildCount(); ++i) {
    const CStructuredElement* element = m_DeviceList.GetChild(i);
    if (element->GetName() != "audio") continue;
    const CStructuredElement* list = element->FindChild("cameras");
    if (list == nullptr) continue;
    for (int32_t c = 0; c < list->GetChildCount(); ++c) {
      // The key borrows the server name of the camera asked for, so the listed "ID" is what
      // decides the match. The audio device's own key is built with the address of this
      // interrogator's server.
      if (SObvCoreDeviceId(0, IntAttribute(*list->GetChild(c), "ID"), camera.ServerName.c_str()).Equals(camera))
        audios.emplace_back(0, IntAttribute(*element, "ID"), address.c_str());
    }
  }
  return static_cast<int32_t>(audios.size());
}

// The element is built completely before the lock is taken, so readers wait just for the check and
// the insertion.
bool CRemotePcInterrogator::AddCachedDevice(const SDeviceDescription& device) {
  const CStdStr keyword = GetDeviceCategoryKey(device.Category);
  CDeviceManager* manager = GetDeviceManager(device.Category);
  if (device.Key.RemoteId == 0 || device.Key.ServerName.empty() || keyword.empty() || manager == nullptr)
    return false;
  const CStdStr model = manager->NameFromType(device.Type);
  // A type the manager has no name for is refused: "type" holds that name, and the readers turn it
  // back into the type.
  if (model.empty()) return false;
  CStructuredElement element(keyword.c_str());
  element.AddAttribute("ID", IdText(device.Key.RemoteId).c_str());
  element.AddAttribute("name", device.Name.c_str());
  element.AddAttribute("type", model.c_str());
  element.AddAttribute("TypeAlias", device.TypeAlias.c_str());
  element.AddAttribute("share", "");
  element.AddAttribute("TypeName", device.TypeName.c_str());
  element.AddAttribute("FirmwareVersion", device.FirmwareVersion.c_str());
  element.AddAttribute("GenericVersion", device.GenericVersion.c_str());
  element.AddAttribute("LimitationRevision", device.LimitationRevision);
  element.AddAttribute("ParameterRevision", device.ParameterRevision);
  element.AddAttribute("ParentID", IdText(device.Parent.RemoteId).c_str());

  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_DeviceList, device.Key.ServerName.c_str());
  if (server == nullptr) return false;
  const CStdStr id = IdText(device.Key.RemoteId);
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    const CStructuredElement* child = server->GetChild(i);
    // The element name is not compared, so an id is taken whatever the kind of device: a "camera"
    // with ID 5 also keeps out an "iobox" with ID 5. Direct children alone are checked, not
    // devices of nested servers.
    if (child->FindAttribute("ID") != nullptr && child->GetAttribute("ID") == id) return false;
  }
  server->AddChild(element);
  return true;
}

bool CRemotePcInterrogator::RemoveCachedDevice(const STypedExtendedId& id) {
  const CStdStr keyword = GetDeviceCategoryKey(id.Category);
  if (id.RemoteId == 0 || id.ServerName.empty() || keyword.empty()) return false;
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_DeviceList, id.ServerName.c_str());
  if (server == nullptr) return false;
  const CStdStr idText = IdText(id.RemoteId);
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    const CStructuredElement* child = server->GetChild(i);
    // Both must match, so a device of another category with the same id stays. Like the other
    // edits, this takes the server name as the tree has it and does not resolve it.
    if (child->GetName() != keyword || child->GetAttribute("ID") != idText) continue;
    server->RemoveChildAt(i);
    server->AddChild(CStructuredElement("DummyElement"));
    return true;
  }
  return false;
}

bool CRemotePcInterrogator::SetCachedAudioCameras(const SObvCoreDeviceId& audio,
                                                  const std::vector<SObvCoreDeviceId>& cameras) {
  if (audio.RemoteId == 0 || audio.ServerName.empty()) return false;
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_DeviceList, audio.ServerName.c_str());
  if (server == nullptr) return false;
  const CStdStr idText = IdText(audio.RemoteId);
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    CStructuredElement* child = server->GetChild(i);
    if (child->GetName() != "audio" || child->GetAttribute("ID") != idText) continue;
    CStructuredElement* list = child->FindChild("cameras");
    // An audio element without a "cameras" list is not given one; the edit is refused and the tree
    // stays as it was.
    if (list == nullptr) return false;
    list->RemoveAllChildren();
    // The order given is kept, and it matters: GetCamerasOfRemoteAudio reports the first entry. An
    // empty vector leaves an empty list, for which that method returns 0.
    for (const SObvCoreDeviceId& camera : cameras) {
      CStructuredElement element("camera");
      element.AddAttribute("ServerName", camera.ServerName.c_str());
      element.AddAttribute("ID", IdText(camera.RemoteId).c_str());
      list->AddChild(element);
    }
    return true;
  }
  return false;
}

int32_t CRemotePcInterrogator::GetRemotePresetCount(const SObvCoreDeviceId& id) {
  CSimpleLockGuard guard(m_StateLock);
  return CameraCount(m_DeviceList, id.RemoteId, "PresetNum");
}

int32_t CRemotePcInterrogator::GetRemoteShadowTourCount(const SObvCoreDeviceId& id) {
  CSimpleLockGuard guard(m_StateLock);
  return CameraCount(m_DeviceList, id.RemoteId, "ShadowTourNum");
}

int32_t CRemotePcInterrogator::GetRemotePackageList(const SObvCoreDeviceId& id, std::vector<SWqzPackage>& packages) {
  packages.clear();
  const FWqzPackageXmlExchange exchange = GetWqzPackageXmlExchange();
  // Checked before the tree is touched, after packages was cleared, so the caller gets an empty
  // list and not an old one.
  if (exchange == nullptr) return 0;
  CSimpleLockGuard guard(m_StateLock);
  for (int32_t i = 0; i < m_PackageList.GetChildCount(); ++i) {
    CStructuredElement* camera = m_PackageList.GetChild(i);
    // There is no stop at the first hit: when several "camera" elements have the id, their
    // packages are gathered into one list in tree order.
    if (camera->GetName() != "camera" || !HasId(*camera, id.RemoteId)) continue;
    CStructuredElement* metadata = camera->FindChild("metadata");
    if (metadata == nullptr) continue;
    for (int32_t j = 0; j < metadata->GetChildCount(); ++j) {
      CStructuredElement* child = metadata->GetChild(j);
      if (child->GetName() != "PackageInfo") continue;
      SWqzPackage package;
      // Runs with the state lock held, so a registered exchange should be quick and must not wait
      // for a thread that needs this device's trees.
      exchange(package, *child, false);
      if (package.ID != 0) packages.push_back(std::move(package));
    }
  }
  return static_cast<int32_t>(packages.size());
}

bool CRemotePcInterrogator::HasRemoteCameraFunction(const SObvCoreDeviceId& id, int32_t mask) {
  {
    CSimpleLockGuard guard(m_FunctionCacheLock);
    for (const SCategoryEntry& entry : m_FunctionCache)
      if (entry.Id.Equals(id)) return (entry.Category & mask) != 0;
  }
  CSimpleLockGuard guard(m_StateLock);
  for (int32_t i = 0; i < m_DeviceList.GetChildCount(); ++i) {
    const CStructuredElement* child = m_DeviceList.GetChild(i);
    if (child->GetName() != "camera" || !HasId(*child, id.RemoteId)) continue;
    const CStructuredElement* functions = child->FindChild("CameraFunctions");
    // The fallback depends on the element being absent. A "CameraFunctions" that is there but has
    // no "Status" makes the loop pass over this camera without asking its "genericinfo".
    if (functions == nullptr) functions = child->FindChild("genericinfo");
    int32_t status = 0;
    if (functions == nullptr || !functions->GetAttributeInt("Status", status)) continue;
    // Same lock order as for the categories: the cache lock inside the state lock. A camera that
    // was not found is not stored, so it is searched for again next time.
    CSimpleLockGuard cacheGuard(m_FunctionCacheLock);
    m_FunctionCache.push_back({id, status});
    return (status & mask) != 0;
  }
  return false;
}

bool CRemotePcInterrogator::HasCachedDevice(const char* name, int32_t category, const char* serverName,
                                            const SObvCoreDeviceId& id) {
  const CStdStr address = GetServerIpAddress(serverName, false);
  const CStdStr keyword = GetDeviceCategoryKey(category);
  // The id narrows the search only if its server name equals the resolved address and it is not
  // empty. Otherwise the text is empty, and a device with the name matches whatever its id.
  const CStdStr idText = id.ServerName == address && !id.IsEmpty() ? IdText(id.RemoteId) : CStdStr();
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_DeviceList, address.c_str());
  if (server == nullptr) return false;
  // For the keyword "camera" this tries "camera" and then "camera_disabled", each at any depth
  // below the server.
  for (const CStdStr& elementName : {keyword, keyword + "_disabled"})
    if (HasNamedDevice(*server, elementName, name, idText)) return true;
  return false;
}

bool CRemotePcInterrogator::GetRemoteStorageLocationList(const char* address,
                                                         std::vector<SStorageLocation>& locations) {
  locations.clear();
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_StorageLocationList, address);
  if (server == nullptr) return false;
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    // Read from a copy, so that the exchange cannot alter the cached tree.
    CStructuredElement child = *server->GetChild(i);
    if (child.GetName() != "storagelocation") continue;
    SStorageLocation location;
    location.XmlExchange(child, false);
    // The server lists its locations under its own local ids, which are remote ones seen from
    // here: local 7 becomes local 0, remote 7. An entry whose local id is 0 is kept as read.
    if (location.ID.LocalId != 0) {
      location.ID.RemoteId = location.ID.LocalId;
      location.ID.LocalId = 0;
    }
    locations.push_back(location);
  }
  return true;
}

bool CRemotePcInterrogator::GetRemoteStorageLocationIds(const char* address, std::vector<SObvCoreDeviceId>& ids) {
  ids.clear();
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_StorageLocationList, address);
  if (server == nullptr) return false;
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    const CStructuredElement* child = server->GetChild(i);
    // Uses the address as it was passed for the server part of the id. An entry without a readable
    // "ID" still yields one, with remote id 0, so the ids stay in step with the locations of
    // GetRemoteStorageLocationList.
    if (child->GetName() == "storagelocation") ids.emplace_back(0, IntAttribute(*child, "ID"), address);
  }
  return true;
}

int32_t CRemotePcInterrogator::CountServerStorageElements(const char* address) {
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_StorageLocationList, address);
  // Counts children of any name, the "DummyElement" of an edit included: two locations and one
  // added make 4, not 3.
  return server != nullptr ? server->GetChildCount() : 0;
}

SObvCoreDeviceId CRemotePcInterrogator::FindStorageLocationIdByName(const char* address, const char* name) {
  // Settled before the lock, as it does not depend on the tree.
  const bool local = IsLocalHostName(address);
  CSimpleLockGuard guard(m_StateLock);
  CStructuredElement* server = FindServer(m_StorageLocationList, address);
  if (server == nullptr) return SObvCoreDeviceId();
  for (int32_t i = 0; i < server->GetChildCount(); ++i) {
    const CStructuredElement* child = server->GetChild(i);
    if (child->GetAttribute("Name") != name) continue;
    const int32_t id = IntAttribute(*child, "ID");
    // For ID 4 the result is local id 4 when the address is this PC, and otherwise remote id 4
    // with the address as its server. The first child with the name wins; without one an empty id
    // is returned.
    return local ? SObvCoreDeviceId(id) : SObvCoreDeviceId(0, id, address);
  }
  return SObvCoreDeviceId();
}

void CRemotePcInterrogator::FillRemotePcRecord(SRemoteDeviceTree& record, bool sharedOnly) {
  CSimpleLockGuard guard(m_StateLock);
  // The recursion over the whole tree runs under one lock, so the record shows a single state of
  // the list. Before the first reply it comes out empty.
  ReadServerElement(m_DeviceList, record, sharedOnly);
}

// GetCachedServerAddress takes and releases the state lock itself, so the port is asked without
// it. Callers get the address before they take their own guard.
CStdStr CRemotePcInterrogator::GetCachedOrPortAddress() {
  const CStdStr address = GetCachedServerAddress();
  return address.empty() ? GetPortServerName(m_Port) : address;
}
