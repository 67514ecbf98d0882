/*
 * Writes a camera's settings as named XML sections and reads them back, and asks remote servers
 * for the details of their I/O boxes. The export goes by an include list, whereas the parser goes
 * by which sections are present. List sections are first read into a local list and then handed to
 * the camera in one call, so a section replaces the old content and a missing one changes nothing.
 * Metadata packages pass through a function registered from outside, held in an atomic pointer,
 * and are left out while none is set.
 */
#include "core/managers/CameraDetailsXml.h"

#include <atomic>
#include <cstdio>

#include "core/camera/Camera.h"
#include "core/camera/WqzPackage.h"
#include "core/device/DeviceCategory.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/managers/DetailsCameras.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/PropertyLookup.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/Property.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TypedProperty.h"

namespace {

// Cameras of this type also export their library parameters and get a "genericinfo" element.
constexpr int32_t kLibraryCameraType = 61;

// Null until SetWqzPackageXmlExchange is called, so users load it once and test that copy.
std::atomic<FWqzPackageXmlExchange> g_PackageXmlExchange{nullptr};

// Gives nullptr for a null device, another category or a device that is no CCamera, so callers
// need a single test.
CCamera* AsCamera(CDevice* device) {
  if (device == nullptr || device->GetCategory() != eDeviceCategoryCamera) return nullptr;
  return dynamic_cast<CCamera*>(device);
}

// "Active WQZ ID" by its ids.
int32_t ActiveWqzId(CCamera& camera) {
  // The cast passes a null pointer through, so a missing property and one with another value type
  // both end in 0.
  auto* property = dynamic_cast<TProperty<int32_t>*>(FindPropertyByItem(camera, eDeviceCategoryCamera, 45));
  return property != nullptr ? property->GetValue() : 0;
}

// A device without the property gives an empty text, not an error.
CStdStr PropertyText(CDevice& device, const char* name) {
  IProperty* property = device.FindProperty(name, false, false);
  return property != nullptr ? property->GetValueText() : CStdStr();
}

bool IsNamed(const CStructuredElement& element, const char* name) { return element.GetName() == name; }

// Each child named exactly so, in order.
template <class TRead>
void ForEachChildNamed(CStructuredElement& parent, const char* name, TRead read) {
  // Looks at direct children only, and the name must match in case too. The count is read again on
  // each turn, but a callback that removed children would shift the rest and make the loop skip
  // some.
  for (int32_t i = 0; i < parent.GetChildCount(); ++i) {
    CStructuredElement* child = parent.GetChild(i);
    if (IsNamed(*child, name)) read(*child);
  }
}

void WriteStorageLocations(CStructuredElement& element, CDevice& device) {
  CStructuredElement section("storagelocation");
  if (IDeviceStorageLocations* store = GetDeviceStorageLocations()) {
    for (const SStorageLocationItem& item : store->GetStorageLocationItemList(device.GetTypedExtendedId())) {
      CStructuredElement location("location");
      const int32_t id = item.Location.LocalId != 0 ? item.Location.LocalId : item.Location.RemoteId;
      location.AddAttribute("ID", static_cast<long>(id));
      location.AddAttribute("Trigger", item.Trigger);
      section.AddChild(location);
    }
  }
  // Added even when there is no store or no location, so the reader finds an empty section and not
  // a missing one.
  element.AddChild(section);
}

// All or nothing: one child that is no complete location keeps the stored ones.
void ReadStorageLocations(CStructuredElement& section, CDevice& device) {
  std::vector<SStorageLocationItem> items;
  const SObvCoreDeviceId camera = device.GetDeviceId();
  for (int32_t i = 0; i < section.GetChildCount(); ++i) {
    const CStructuredElement* child = section.GetChild(i);
    int32_t id = 0;
    SStorageLocationItem item;
    // The name is tested first, then the ID and the trigger. Returning from here is harmless,
    // because nothing has been stored yet.
    if (!IsNamed(*child, "location") || !child->GetAttributeLong("ID", id) || id == 0 ||
        !child->GetAttributeInt("Trigger", item.Trigger)) {
      return;
    }
    // The XML carries a bare number, and the camera decides its kind. ID 12 is local id 12 for a
    // local camera, and remote id 12 on the camera's server for a remote one.
    item.Location = camera.LocalId != 0 ? SObvCoreDeviceId(id, 0, "")
                                        : SObvCoreDeviceId(0, id, camera.ServerName.c_str());
    items.push_back(item);
  }
  IDeviceStorageLocations* store = GetDeviceStorageLocations();
  if (store == nullptr) return;
  const STypedExtendedId typed = device.GetTypedExtendedId();
  // The old entries are removed once the whole section has proved valid, then the new ones are
  // added in the order of the XML.
  store->RemoveStorageLocationItem(typed, SObvCoreDeviceId());
  for (const SStorageLocationItem& item : items) store->AddStorageLocationItem(typed, item.Location, item.Trigger);
}

// Both tours are optional and handled on their own. For a remote camera the values are just stored
// here, while a local one is also told to apply them.
void ReadCameraTours(CStructuredElement& section, CCamera& camera) {
  const bool local = camera.GetDeviceIdNumber() != 0;
  if (CStructuredElement* tour = section.FindChild("CameraTour", true)) {
    SCameraTourInfo info;
    info.ReadXml(*tour, false);
    camera.StoreCameraTourInfo(info);
    // SetCameraTours takes no argument, so the info has to be stored before this call.
    if (local) camera.SetCameraTours();
    SValueRange limit{0, 0, 0};
    // The speed range is read from the section itself and not from the "CameraTour" child,
    // matching where the export writes it. It is read only when that child exists.
    ReadPanTiltSpeedXml(limit, section, false);
    camera.SetTourStatusRange(limit);
  }
  if (const CStructuredElement* shadow = section.FindChild("ShadowTour", true)) {
    // The reader empties the element it reads.
    CStructuredElement copy = *shadow;
    SShadowTourInfo info;
    info.ReadXml(copy, false);
    camera.SetShadowTourInfo(info);
    // As with the camera tour, the info is set first, because the sending call is not given it.
    if (local) camera.SendShadowTourInfo();
  }
}

// Merges into the camera's own record: that record is fetched, three fields are overwritten and
// the result is stored.
void ReadGenericInfo(CStructuredElement& section, CCamera& camera) {
  SDeviceInfo read;
  // If the device info cannot be read, neither it nor the capabilities change. The versions at the
  // end are exchanged in either case.
  if (read.XmlExchange(section, false)) {
    // The appearance bitmap is not exchanged: the device keeps its own.
    SDeviceInfo info;
    camera.GetDeviceInfo(info);
    info.Model = read.Model;
    info.FirmwareVersion = read.FirmwareVersion;
    info.ConfigInfo = read.ConfigInfo;
    camera.SetDeviceInfo(info);
    SShadowTourStatus capabilities;
    // The capabilities lie in the same element as the device info, as the export writes both into
    // one section.
    capabilities.ReadXml(section, false);
    camera.SetCapabilities(capabilities);
  }
  camera.XmlExchangeGenericVersions(section, false);
}

}  // namespace

// The release store pairs with the acquire loads: a thread that sees the pointer also sees what
// was prepared before it was set. Setting nullptr turns the package exchange off again.
void SetWqzPackageXmlExchange(FWqzPackageXmlExchange exchange) {
  g_PackageXmlExchange.store(exchange, std::memory_order_release);
}

FWqzPackageXmlExchange GetWqzPackageXmlExchange() { return g_PackageXmlExchange.load(std::memory_order_acquire); }

// One table serves both directions, so a name cannot differ between writing and reading. A new
// parameter needs just a line in the table.
void ExchangeDetectionParametersXml(SMotionDetectionParameters& parameters, CStructuredElement* element, bool write) {
  if (element == nullptr) return;
  struct SField {
    const char* Name;
    int32_t* Value;
  };
  const SField fields[] = {
      {"Threshold", &parameters.Threshold},
      {"PreviousFrames", &parameters.PreviousFrames},
      {"CandidateFrames", &parameters.CandidateFrames},
      {"BlockSizeWidth", &parameters.BlockSizeWidth},
      {"BlockSizeHeight", &parameters.BlockSizeHeight},
      {"MinimumObjectSizeWidth", &parameters.MinimumObjectSizeWidth},
      {"MinimumObjectSizeHeight", &parameters.MinimumObjectSizeHeight},
      {"MaximumObjectSizeWidth", &parameters.MaximumObjectSizeWidth},
      {"MaximumObjectSizeHeight", &parameters.MaximumObjectSizeHeight},
  };
  // The pointers lead into the caller's record, so reading changes it directly.
  for (const SField& field : fields) {
    if (write) {
      element->AddAttribute(field.Name, *field.Value);
    } else {
      element->GetAttributeInt(field.Name, *field.Value);
    }
  }
}

// The two directions take different elements. Writing adds a new "MotionDetectionInfo" child to
// the element given, while reading expects that child itself.
void ExchangeMotionDetectionXml(SMotionDetectionInfo& record, CStructuredElement* element, bool write) {
  if (element == nullptr) return;
  if (write) {
    CStructuredElement info("MotionDetectionInfo");
    info.AddAttribute("Name", record.Name.c_str());
    info.AddAttribute("ID", static_cast<long>(record.ID));
    info.AddAttribute("PresetName", record.PresetName.c_str());
    info.AddAttribute("MinimumObjectsForAlarm", record.MinimumObjectsForAlarm);
    CStdStr color;
    // Written as unsigned hexadecimal, so a negative value survives the round trip: -1 becomes
    // FFFFFFFF and is cast back to -1 on reading.
    color.Format("%X", static_cast<uint32_t>(record.DisplayColor));
    info.AddAttribute("DisplayColor", color.c_str());
    info.AddAttribute("AreaMode", record.AreaMode);
    info.SetAttribute("SparseFrame", record.SparseFrame ? "1" : "0");
    ExchangeDetectionParametersXml(record.Parameters, &info, true);
    CStructuredElement areas("AreaList");
    for (const CPolygon& polygon : record.AreaList) {
      CStructuredElement area("Area");
      for (const SPolygonPoint& point : polygon) {
        CStructuredElement node("Point");
        node.AddAttribute("X", point.x);
        node.AddAttribute("Y", point.y);
        area.AddChild(node);
      }
      areas.AddChild(area);
    }
    info.AddChild(areas);
    element->AddChild(info);
    return;
  }
  record.Name = element->GetAttribute("Name");
  record.PresetName = element->GetAttribute("PresetName");
  element->GetAttributeLong("ID", record.ID);
  // Reset first, so a missing or unreadable colour gives 0 and not the record's earlier value.
  record.DisplayColor = 0;
  unsigned int color = 0;
  if (std::sscanf(element->GetAttribute("DisplayColor").c_str(), "%X", &color) == 1) {
    record.DisplayColor = static_cast<int32_t>(color);
  }
  element->GetAttributeInt("MinimumObjectsForAlarm", record.MinimumObjectsForAlarm);
  // Set before the attribute is read, so that 2 stands when the element has none.
  record.AreaMode = 2;
  element->GetAttributeInt("AreaMode", record.AreaMode);
  element->GetAttributeBool("SparseFrame", record.SparseFrame);
  ExchangeDetectionParametersXml(record.Parameters, element, false);
  CStructuredElement* areas = element->FindChild("AreaList");
  // Without an "AreaList" the record keeps its areas, although the other fields have been read by
  // now. An empty list does clear them.
  if (areas == nullptr) return;
  record.AreaList.clear();
  ForEachChildNamed(*areas, "Area", [&](CStructuredElement& area) {
    CPolygon polygon;
    ForEachChildNamed(area, "Point", [&](CStructuredElement& node) {
      SPolygonPoint point;
      // A point counts only with both coordinates; one with X alone is dropped, and the polygon
      // goes on with its other points.
      if (node.GetAttributeInt("X", point.x) && node.GetAttributeInt("Y", point.y)) polygon.push_back(point);
    });
    record.AreaList.push_back(std::move(polygon));
  });
}

void ExportCameraDetails(CStructuredElement* element, CDevice* device, const std::vector<CStdStr>& include) {
  CCamera* camera = AsCamera(device);
  if (element == nullptr || camera == nullptr) return;
  const int32_t type = camera->GetTypeCode();
  // Written into the element itself and whatever sections were asked for.
  if (type == kLibraryCameraType) camera->XmlExchangeLibraryParameters(*element, true);
  const bool all = IncludesSection(include, "all");
  // Makes "all" stand for the sections tested through it. The "genericinfo" part below does not
  // use it and follows its own rule.
  auto wanted = [&](const char* section) { return all || IncludesSection(include, section); };
  if (wanted("masks")) {
    std::vector<SPrivacyMask> masks;
    camera->GetMaskList(masks);
    CStructuredElement section("masks");
    for (SPrivacyMask& mask : masks) mask.SerializeXml(section, true);
    element->AddChild(section);
  }
  if (wanted("tours")) {
    CStructuredElement section("tours");
    // Despite its name, ReadXml writes when its flag is true. The tour and capability calls below
    // work the same way.
    for (STour& tour : camera->GetTourList()) tour.ReadXml(section, true);
    element->AddChild(section);
  }
  if (wanted("cameratours")) {
    CStructuredElement section("cameratours");
    SCameraTourInfo tourInfo;
    camera->CopyCameraTourInfo(tourInfo);
    tourInfo.ReadXml(section, true);
    SValueRange status;
    // The speed range, like both tours, goes into the one "cameratours" section, where
    // ReadCameraTours looks for it.
    camera->GetTourStatus(status);
    ReadPanTiltSpeedXml(status, section, true);
    SShadowTourInfo shadow;
    camera->GetShadowTourInfo(shadow);
    shadow.ReadXml(section, true);
    element->AddChild(section);
  }
  if (wanted("schedule")) {
    // The schedule adds its own child straight to the element, so no section is built here. The
    // child is renamed afterwards to match the lower-case names of the other sections.
    camera->GetSchedule().SerializeXml(*element, true, nullptr);
    if (CStructuredElement* schedule = element->FindChild("Schedule")) schedule->SetName("schedule");
  }
  if (wanted("motiondetection")) {
    CStructuredElement section("motiondetection");
    for (SMotionDetectionInfo& record : camera->GetMotionDetectionInfo()) {
      ExchangeMotionDetectionXml(record, &section, true);
    }
    element->AddChild(section);
  }
  if (wanted("storagelocation")) WriteStorageLocations(*element, *camera);
  // A camera that cannot do metadata gets no section, not even for "all".
  if (camera->CanMetaData() && wanted("metadata")) {
    CStructuredElement section("metadata");
    section.AddAttribute("ActiveWQZID", ActiveWqzId(*camera));
    std::vector<SWqzPackage> packages;
    const FWqzPackageXmlExchange exchange = g_PackageXmlExchange.load(std::memory_order_acquire);
    // Without a registered exchange function, or without a package list from the camera, the
    // section still carries the active id.
    if (exchange != nullptr && camera->GetWqzPackageList(packages)) {
      for (SWqzPackage& package : packages) exchange(package, section, true);
    }
    element->AddChild(section);
  }
  // For these two types the element is always added. The device info and capabilities are filled
  // in only when "genericinfo" is named, so "all" by itself is not enough. The generic camera's
  // versions are written either way.
  if (type == eDeviceTypeGenericCamera || type == kLibraryCameraType) {
    CStructuredElement section("genericinfo");
    if (IncludesSection(include, "genericinfo")) {
      SDeviceInfo info;
      camera->GetDeviceInfo(info);
      info.XmlExchange(section, true);
      SShadowTourStatus capabilities;
      camera->GetCapabilities(capabilities);
      capabilities.ReadXml(section, true);
    }
    if (type == eDeviceTypeGenericCamera) camera->XmlExchangeGenericVersions(section, true);
    element->AddChild(section);
  }
}

// Each section is optional and a missing one leaves that setting as it is. A section that is
// present but has no matching children sets an empty list, which clears the masks or tours.
void ParseCameraDetails(CStructuredElement* element, CDevice* device) {
  CCamera* camera = AsCamera(device);
  if (element == nullptr || camera == nullptr) return;
  if (element->FindChild("schedule", true) != nullptr) {
    CCameraSchedule schedule;
    // The schedule gets the whole element, as in the export, and finds its own child. The server
    // name comes from a property and is an empty text for a camera without it.
    schedule.SerializeXml(*element, false, PropertyText(*camera, "Remote ServerName").c_str());
    camera->SetSchedule(schedule);
  }
  if (CStructuredElement* section = element->FindChild("masks", true)) {
    std::vector<SPrivacyMask> masks;
    ForEachChildNamed(*section, "Mask", [&](CStructuredElement& child) {
      // A fresh record for each child, so that no value carries over from the one before.
      SPrivacyMask mask;
      mask.SerializeXml(child, false);
      masks.push_back(std::move(mask));
    });
    camera->SetMaskList(masks);
  }
  if (CStructuredElement* section = element->FindChild("tours", true)) {
    std::vector<STour> tours;
    ForEachChildNamed(*section, "Tour", [&](CStructuredElement& child) {
      STour tour;
      tour.ReadXml(child, false);
      tours.push_back(std::move(tour));
    });
    camera->SetTourList(tours);
  }
  if (CStructuredElement* section = element->FindChild("cameratours", true)) ReadCameraTours(*section, *camera);
  if (CStructuredElement* section = element->FindChild("motiondetection", true)) {
    std::vector<SMotionDetectionInfo> list;
    ForEachChildNamed(*section, "MotionDetectionInfo", [&](CStructuredElement& child) {
      SMotionDetectionInfo record;
      // The child itself is passed, because the reading direction expects the record's own element
      // and not its parent.
      ExchangeMotionDetectionXml(record, &child, false);
      list.push_back(std::move(record));
    });
    camera->ApplyMotionDetectionInfo(list);
  }
  // Loaded once, so the pointer tested below is the one called, even if another thread changes the
  // registration in between.
  const FWqzPackageXmlExchange exchange = g_PackageXmlExchange.load(std::memory_order_acquire);
  CStructuredElement* metadata = element->FindChild("metadata", true);
  if (metadata != nullptr && exchange != nullptr && camera->CanMetaData()) {
    std::vector<SWqzPackage> packages;
    ForEachChildNamed(*metadata, "PackageInfo", [&](CStructuredElement& child) {
      SWqzPackage package;
      exchange(package, child, false);
      packages.push_back(std::move(package));
    });
    camera->SetWqzPackageList(packages);
    // Must follow the new list, since the active package is chosen from the packages the camera
    // now holds.
    camera->UpdateActiveWqzPackage(true);
  }
  if (CStructuredElement* section = element->FindChild("storagelocation", true)) {
    ReadStorageLocations(*section, *camera);
  }
  if (CStructuredElement* section = element->FindChild("genericinfo", true)) ReadGenericInfo(*section, *camera);
}

// Sends one request per remote server, not one per camera. The key list is copied because entries
// are erased from it as servers are dealt with.
void ExportCameraIncludeSections(const std::vector<SObvCoreDeviceId>& keys, const std::vector<CStdStr>& include) {
  if (!IncludesSection(include, "details")) return;
  IRemotePcServices* services = GetRemotePcServices();
  CDeviceManager* ioManager = GetDeviceManager(eDeviceCategoryIoBox);
  if (services == nullptr || ioManager == nullptr) return;
  std::vector<SObvCoreDeviceId> remaining = keys;
  for (size_t i = 0; i < remaining.size(); ++i) {
    const SObvCoreDeviceId key = remaining[i];
    if (key.LocalId != 0) continue;
    // Later keys of the same server are dropped: A1, A2, B1 becomes A1, B1, giving one request for
    // A and one for B. Going backwards keeps the positions still to be visited valid after an
    // erase. With three keys and i at 0, j takes 2 and then 1.
    for (size_t j = remaining.size(); j-- > i + 1;) {
      if (remaining[j].IsSameServer(key.ServerName.c_str())) remaining.erase(remaining.begin() + static_cast<long>(j));
    }
    std::vector<SDeviceDescription> boxes;
    // A server that gives no list, or has no I/O boxes, is passed over and the others are still
    // asked.
    if (!services->GetServerDeviceList(boxes, key.ServerName.c_str(), eDeviceCategoryIoBox) || boxes.empty()) continue;
    std::vector<SObvCoreDeviceId> boxKeys;
    bool positions = false;
    for (const SDeviceDescription& box : boxes) {
      boxKeys.push_back(box.Key);
      const int32_t type = box.Type;
      // A single box of these types is enough to ask for positions, and the section is then
      // requested for all boxes of that server.
      if (type == 50 || type == 51 || type == 58 || type == 59 || type == 60) positions = true;
    }
    std::vector<CStdStr> sections = {"details", "port"};
    if (positions) sections.push_back("positions");
    int32_t jobId = -1;
    ioManager->UpdateRemoteDevice(boxKeys, sections, false, &jobId, false);
  }
}
