// The device list that the remote-device synchronisation sends to recording servers.

#include <algorithm>

#include "core/camera/Camera.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/Port.h"
#include "core/managers/DetailsCameras.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/Property.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"

namespace {

constexpr int32_t kRemoteCameraType = 26;

// Passwords stay on this PC, but for a change made here that the device's own server is
// to take (see ExportDevicesXml).
bool IsPassword(const CStdStr& propertyName) {
  // Matches part of the name in any case, so "Camera Password" counts as well as "password".
  return ToLowerText(propertyName.c_str()).find("password") != std::string::npos;
}

bool IsChangedPassword(IProperty& property) { return IsPassword(property.GetName()) && property.IsDirty(); }

bool EqualsIgnoringCase(const CStdStr& text, const char* word) { return CompareText(text.c_str(), word, true) == 0; }

// Every persistent property of the owner whose sanitised name equals the name (any when
// the name is null) gives an attribute of the element; false when none did.
bool AddPropertyAttributes(CPropertyManager& owner, CStructuredElement& element, const CStdStr* name,
                           CDeviceManager::EPasswords passwords) {
  bool added = false;
  const int32_t count = owner.GetPropertyCount();
  for (int32_t index = 0; index < count; ++index) {
    IProperty* property = owner.GetProperty(index);
    if (property == nullptr || !property->IsPersistent()) continue;
    const CStdStr propertyName = property->GetName();
    // Withheld skips every password; otherwise a password still passes only while its property is
    // dirty.
    if (IsPassword(propertyName) &&
        (passwords == CDeviceManager::EPasswords::Withheld || !IsChangedPassword(*property))) {
      continue;
    }
    // The requested name must already be in sanitised form, while the attribute is added under the
    // property's own name.
    if (name != nullptr && SanitizeElementName(propertyName.c_str()) != *name) continue;
    element.AddAttribute(propertyName.c_str(), property->GetValueText().c_str());
    added = true;
  }
  return added;
}

// For type 26 the "Remote Type" property wins and "Type" is the fallback; the text is empty when
// neither exists.
CStdStr TypeText(CDevice& device) {
  IProperty* type = nullptr;
  if (device.GetTypeCode() == kRemoteCameraType) type = device.FindProperty("Remote Type", false, false);
  if (type == nullptr) type = device.FindProperty("Type", false, false);
  return type != nullptr ? type->GetValueText() : CStdStr();
}

CStructuredElement BuildDeviceElement(CDevice& device, const std::vector<CStdStr>& attributeNames,
                                      const std::vector<CStdStr>& include, CDeviceManager::EPasswords passwords) {
  CStdStr name = GetDeviceCategoryKey(device.GetCategory());
  // A category without a key takes its element name from the lower-cased "Category" property.
  if (name.empty()) {
    IProperty* category = device.FindProperty("Category", false, false);
    if (category != nullptr) name = ToLowerText(category->GetValueText().c_str());
  }
  CStructuredElement element(name.c_str());
  // Port attributes gather in a separate child, which is attached only if at least one property
  // matched.
  CStructuredElement port("port");
  bool portHasAttributes = false;
  const auto localId = static_cast<long>(device.GetDeviceIdNumber());
  // Without requested names the element carries the ID and every persistent property that the
  // password rule lets through.
  if (attributeNames.empty()) {
    element.AddAttribute("ID", localId);
    AddPropertyAttributes(device, element, nullptr, passwords);
  }
  for (const CStdStr& name : attributeNames) {
    if (EqualsIgnoringCase(name, "id")) {
      element.AddAttribute("ID", localId);
    } else if (EqualsIgnoringCase(name, "share")) {
      // Gives "rw", "r", "w" or an empty text; the attribute is written even when nothing is
      // shared.
      CStdStr share;
      if (device.IsSharingReadOnly()) share += "r";
      if (device.IsSharingFullControl()) share += "w";
      element.AddAttribute(name.c_str(), share.c_str());
    } else if (EqualsIgnoringCase(name, "_icon")) {
      element.AddAttribute("type", TypeText(device).c_str());
    } else if (name == "name") {
      element.AddAttribute("name", device.GetName().c_str());
    } else {
      // A name such as "port.Address" is tried whole on the device first, then as "Address" on its
      // port. The prefix matches in any case, but the rest must equal the port property's
      // sanitised name exactly.
      AddPropertyAttributes(device, element, &name, passwords);
      CPort* devicePort = device.GetPort();
      if (devicePort != nullptr && ToLowerText(name.Left(5).c_str()) == "port.") {
        const CStdStr portName = name.Mid(5, static_cast<int32_t>(name.size()) - 5);
        portHasAttributes |= AddPropertyAttributes(*devicePort, port, &portName, passwords);
      }
    }
  }
  if (portHasAttributes) {
    element.AddChild(port);
  } else if (CPort* devicePort = device.GetPort(); devicePort != nullptr && IncludesSection(include, "port")) {
    // Here the port writes its attributes onto the device element itself, not into a "port" child;
    // this happens only when no requested port property matched.
    devicePort->SerializeAttributes(element, true);
  }
  return element;
}

}  // namespace

// Selects devices from the list and then from the remote devices, and appends one element for each
// to the parent. A null parent gives 0.
int32_t CDeviceManager::ExportDevicesXml(CStructuredElement* parent, const std::vector<SObvCoreDeviceId>& keys,
                                         const std::vector<CStdStr>& attributeNames,
                                         const std::vector<CStdStr>& include, bool remoteListOnly,
                                         EPasswords passwords) {
  if (parent == nullptr) return 0;
  const bool anyKey = std::any_of(keys.begin(), keys.end(), [](const SObvCoreDeviceId& key) { return key.IsEmpty(); });
  auto isSelected = [&](const SObvCoreDeviceId& deviceKey, bool remotePass) {
    // Without keys the listed devices are all selected and the remote ones are not, so no keys
    // together with remoteListOnly adds nothing. One empty key among the keys selects everything
    // in both passes.
    if (keys.empty()) return !remotePass;
    if (anyKey) return true;
    return std::any_of(keys.begin(), keys.end(), [&](const SObvCoreDeviceId& key) { return deviceKey.Equals(key); });
  };
  auto exportDevice = [&](CDevice* device) {
    CStructuredElement element = BuildDeviceElement(*device, attributeNames, include, passwords);
    ExportDeviceDetails(&element, device, include);
    if (device->GetCategory() == eDeviceCategoryCamera) {
      auto* camera = dynamic_cast<CCamera*>(device);
      // Only a flip angle of exactly 180 gives "1"; a device of the camera category that is no
      // CCamera gives "0".
      element.AddAttribute("ImageFlip", camera != nullptr && camera->GetFlipAngle() == 180 ? "1" : "0");
    }
    parent->AddChild(element);
  };
  if (!remoteListOnly) {
    // The read lock is held while the elements are built, because the device pointers come
    // straight from the list. It is released before the remote lock is taken, so the two are not
    // nested here.
    CReadLockGuard guard(m_ListLock);
    for (CDevice* device : m_Devices) {
      if (isSelected(device->GetDeviceId(), false)) exportDevice(device);
    }
  }
  {
    CReadLockGuard guard(m_RemoteLock);
    for (const SRemoteDeviceEntry& entry : m_RemoteDevices) {
      // Remote devices are matched by the key of their entry, not by the id the device reports.
      if (entry.Device != nullptr && isSelected(entry.Key, true)) exportDevice(entry.Device);
    }
  }
  // Counts all children of the parent, including those it had before the call.
  return parent->GetChildCount();
}

// Returns names only, no values. They are sanitised as AddPropertyAttributes compares them, so
// they can be passed to ExportDevicesXml as attribute names; the values go out only if its
// password mode is not Withheld.
std::vector<CStdStr> CDeviceManager::ChangedPasswords(CDevice& device) {
  std::vector<CStdStr> names;
  const int32_t count = device.GetPropertyCount();
  for (int32_t index = 0; index < count; ++index) {
    IProperty* property = device.GetProperty(index);
    if (property != nullptr && property->IsPersistent() && IsChangedPassword(*property)) {
      names.push_back(SanitizeElementName(property->GetName().c_str()));
    }
  }
  return names;
}
