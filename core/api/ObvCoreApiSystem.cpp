/*
 * Starts and stops the core for an application and serves its calls about identity, folders,
 * device types and version. Initialize fills in the managers, recorder factory and archive folder
 * where none is registered, creates the database and then starts processing. Finalize stops
 * processing and recorders before it deletes the database, and leaves the other registrations in
 * place. Device types take two calls: one GetSupportDeviceTypes overload asks a recording server
 * for its library models, the other merges the models last reported into the core's own table.
 */
#include "core/api/ObvCoreApiSystem.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/api/AnalogEncoderDevice.h"
#include "core/api/ObvCoreApiFileLogListener.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDeviceManagers.h"
#include "core/api/ObvCoreManagerAdapter.h"
#include "core/api/ObvCoreProcessObjectsPresent.h"
#include "core/api/ObvCoreProcessing.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreSystemServices.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceRecorder.h"
#include "core/device/ports/Port.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/recordings/ArchiveProcessor.h"
#include "core/recordings/FileRecorder.h"
#include "core/runtime/ApplicationManager.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/NamedFolders.h"
#include "core/runtime/Property.h"
#include "core/runtime/UseLock.h"

namespace {

constexpr int32_t kMajorVersion = 1;
constexpr int32_t kMinorVersion = 0;
constexpr int32_t kInternalMajorVersion = 0;
constexpr int32_t kInternalMinorVersion = 0;

constexpr int32_t kRemotePcCategory = 13;
constexpr int32_t kLibraryDevicesReplyId = 2048;
constexpr int32_t kLibraryDevicesFailureId = 2049;

constexpr const char kSupportDeviceTypesText[] = "CObvCoreApiSystem::GetSupportDeviceTypes()";

// The application database; the atomic copy serves readers that take no lock.
CCheckedMutex g_DatabaseMutex{"application database"};
// Owns the database; it is created and destroyed under g_DatabaseMutex, and g_DatabasePointer must
// change with it under the same lock.
std::unique_ptr<IObvCoreApplicationDatabase> g_Database;
std::atomic<IObvCoreApplicationDatabase*> g_DatabasePointer{nullptr};

// The recordings layer from Initialize on: devices record through its factory, and the
// archive folder goes to its archive processor.
class CRecordingArchiveFolder : public IObvCoreArchiveFolder {
 public:
  // The leading :: selects the free function; without it the name would resolve to this member and
  // the call would recurse without end.
  void SetArchiveFolder(const char* path) override { ::SetArchiveFolder(path); }
};
CCheckedMutex g_RecordingsMutex{"recordings services"};
// Created once under g_RecordingsMutex and kept through Finalize, because the device layer is
// handed only the raw pointer.
std::unique_ptr<CFileRecorderFactory> g_RecorderFactory;
// Never destroyed: it stays registered until the program ends.
CRecordingArchiveFolder& RecordingArchiveFolder() {
  static auto* folder = new CRecordingArchiveFolder();
  return *folder;
}

// Both the listing and the remote request check against this set, so they accept the same
// categories. 13 passes here even though the listing adds no library models for it.
bool IsSupportedTypeCategory(int32_t category) {
  switch (category) {
    case 9:
    case 10:
    case 13:
    case 14:
    case 16:
      return true;
    default:
      return false;
  }
}

// The marker may stand anywhere in the name, not just at its start.
bool IsSeriesModel(const CStdStr& name) {
  return name.find("JQM-") != CStdStr::npos || name.find("VTZ-") != CStdStr::npos;
}

// The device-library models of a category that a recording server last reported: models of
// the maker's series in name order among the table's rows, the others after them in the
// order reported, then "ONVIF", and "KBV-Q72" in front of everything.
void AddLibraryDeviceTypes(int32_t category, std::vector<SIdName>& types) {
  IObvCoreLibraryDeviceTypes* source = GetObvCoreLibraryDeviceTypes();
  if (!source) return;
  // The two special models are only remembered during the loop, so their final place does not
  // depend on the order reported, and each yields one row even if reported twice. Duplicates among
  // the remaining models are kept.
  bool hasOnvif = false;
  bool hasKbvQ72 = false;
  std::vector<SIdName> others;
  for (const SLibraryDeviceType& model : source->GetLibraryDeviceTypes()) {
    if (model.Category != category) continue;
    const CStdStr& name = model.ModelName;
    if (name == "KBV-Q72") {
      hasKbvQ72 = true;
    } else if (name == "ONVIF") {
      hasOnvif = true;
    } else if (IsSeriesModel(name)) {
      // Inserts before the first row with a greater name: M goes between A and Z, and to the end
      // when no row is greater. The strict comparison puts a model behind a row of the same name
      // in a sorted table. The search runs again for each model because the insertion invalidates
      // iterators.
      const auto greater = std::find_if(types.begin(), types.end(), [&](const SIdName& row) { return row.Name > name; });
      types.insert(greater, SIdName(eDeviceTypeLibraryDevice, name.c_str()));
    } else {
      others.emplace_back(eDeviceTypeLibraryDevice, name.c_str());
    }
  }
  types.insert(types.end(), others.begin(), others.end());
  if (hasOnvif) types.emplace_back(eDeviceTypeLibraryDevice, "ONVIF");
  // Runs last so that nothing can get in front of it. With table rows A and Z and a report of
  // ONVIF, series model M, other model B and this one, the list becomes this one, A, M, Z, B,
  // ONVIF.
  if (hasKbvQ72) types.insert(types.begin(), SIdName(eDeviceTypeLibraryDevice, "KBV-Q72"));
}

int32_t ListSupportDeviceTypes(int32_t type, int32_t category, std::vector<SIdName>& types) {
  // Emptied before the checks, so a refused category or type leaves no rows of an earlier call.
  types.clear();
  if (!IsSupportedTypeCategory(category)) {
    CObvCoreApiTrace::ReportError("System : Get support device types error(invalid parameter. category = %d)", category);
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // Both tables of a category hold the same rows.
  if (type < 0 || type > 3) {
    CObvCoreApiTrace::ReportError("System : Get support device types error(fatal error)");
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // Without registered managers the table part stays empty and the call still succeeds; types 2
  // and 3 can then return library models alone.
  if (IObvCoreDeviceManagers* managers = GetObvCoreDeviceManagers()) types = managers->GetSupportedDeviceTypes(category);
  if (category != kRemotePcCategory && (type == 2 || type == 3)) AddLibraryDeviceTypes(category, types);
  return OBV_OK;
}

// The text of a port property of the device (by local id, then the remote-device cache).
int32_t GetPortPropertyText(const SObvCoreExtendedId& id, const char* caption, CStdStr& text) {
  // Declared before the lookups so that it is released last, after the property's text has been
  // copied out to the caller.
  CObvCoreUseLock useLock(id);
  CDevice* device = CObvCoreUtility::GetDevice(id, true, false, true);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  CPort* port = device->GetPort();
  if (!port) return OBV_ERR_DEVICE_MANAGER_PORT_NOT_EXIST;
  IProperty* property = port->FindProperty(caption, true, false);
  if (!property) return OBV_ERR_DEVICE_MANAGER_FATAL;
  text = property->GetValueText();
  return OBV_OK;
}

int32_t RequestLibraryDeviceTypes(const SObvCoreExtendedId& id, int32_t type, int32_t category) {
  // Decided before the category is looked at: type 0 with category 99 returns OBV_OK and sends
  // nothing.
  if (type == 0 || type == 1) return OBV_OK;
  if (!IsSupportedTypeCategory(category)) {
    CObvCoreApiTrace::ReportError("System : Get support device types error(invalid parameter. category = %d)", category);
    return OBV_ERR_APP_PARAM_ERROR;
  }
  CStdStr serverName;
  const int32_t code = GetPortPropertyText(id, "Server Name", serverName);
  if (code != OBV_OK) {
    CObvCoreApiTrace::ReportError("System : GetRemoteSupportDeviceTypes error(internal error(get property error))");
    return code;
  }
  CStdStr path;
  path.Format("/librarydevicelist?category=%d", category);
  IObvCoreRemotePcManager* remote = GetObvCoreRemotePcManager();
  // A missing remote manager is folded into -1, the same value as a failed send, so both end in
  // OBV_ERR_REMOTEPC_FATAL. For category 9 the path is "/librarydevicelist?category=9". OBV_OK
  // means only that the request went out; the models are not available yet.
  const int32_t request =
      remote ? remote->SendMessengerCommand(serverName.c_str(), path.c_str(), CDataArray(), true, kLibraryDevicesReplyId,
                                            kLibraryDevicesFailureId, nullptr)
             : -1;
  if (request == -1) {
    CObvCoreApiTrace::ReportError("System : GetRemoteSupportDeviceTypes error(cannot send message)");
    return OBV_ERR_REMOTEPC_FATAL;
  }
  return OBV_OK;
}

}  // namespace

// The acquire load pairs with the release store in Initialize, so a caller that sees the pointer
// also sees the fully built database. The result is null before Initialize and after Finalize.
IObvCoreApplicationDatabase* GetObvCoreApplicationDatabase() {
  return g_DatabasePointer.load(std::memory_order_acquire);
}

int32_t CObvCoreApiSystem::SetApplicationInfo(const char* familyName, const char* applicationName,
                                              const char* version, const char* os) {
  // Passing null for %s is undefined, so the trace gets an empty text instead. The setters below
  // still receive the caller's original pointers.
  auto text = [](const char* value) { return value ? value : ""; };
  CObvCoreApiTrace::Begin(
      "CObvCoreApiSystem::SetApplicationInfo(FamilyName = %s, ApplicationName = %s, Version = %s, OS=%s)",
      text(familyName), text(applicationName), text(version), text(os));
  if (CApplicationManager* application = CApplicationManager::GetInstance()) {
    application->SetFamily(familyName);
    application->SetApplication(applicationName);
    application->SetVersion(version);
    application->SetOsText(os);
  }
  CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiSystem::SetApplicationInfo()");
  return OBV_OK;
}

int32_t CObvCoreApiSystem::SetAudioFolder(const char* folder) {
  RegisterNamedFolder("Audio", folder);
  return OBV_OK;
}

int32_t CObvCoreApiSystem::SetArchiveFolder(const char* folder) {
  // With no archive folder registered, as can be the case before Initialize, the path is dropped
  // and the call still returns OBV_OK.
  if (IObvCoreArchiveFolder* archive = GetObvCoreArchiveFolder()) archive->SetArchiveFolder(folder);
  return OBV_OK;
}

int32_t CObvCoreApiSystem::Initialize() {
  CObvCoreApiTrace::Begin("CObvCoreApiSystem::Initialize()");
  // Calling it links the unit that builds them; missing, nothing the interface offers works.
  if (!ObvCoreProcessObjectsPresent()) {
    CObvCoreApiTrace::ReportError("System : Initialize error(the core's process objects (managers) are missing)");
    CObvCoreApiTrace::EndError(OBV_ERR_FATAL_ERROR, "CObvCoreApiSystem::Initialize()");
    return OBV_ERR_FATAL_ERROR;
  }
  // Managers that were registered earlier are kept; the adapter only fills a gap. The recordings
  // services below follow the same rule, which lets Initialize run repeatedly without replacing
  // them.
  if (!GetObvCoreDeviceManagers()) SetObvCoreDeviceManagers(GetObvCoreManagerAdapter());
  {
    TCheckedLock guard(g_RecordingsMutex);
    if (!g_RecorderFactory) g_RecorderFactory = std::make_unique<CFileRecorderFactory>();
    // Another factory that was registered since and has gone left none.
    if (!GetDeviceRecorderFactory()) SetDeviceRecorderFactory(g_RecorderFactory.get());
    if (!GetObvCoreArchiveFolder()) SetObvCoreArchiveFolder(&RecordingArchiveFolder());
  }
  {
    TCheckedLock guard(g_DatabaseMutex);
    ObvCoreApplicationDatabaseFactory factory = GetObvCoreApplicationDatabaseFactory();
    // An existing database survives a repeated Initialize, while one deleted by Finalize is built
    // anew. Without a registered factory the pointer stays null and Initialize still succeeds.
    if (!g_Database && factory) {
      g_Database = factory();
      g_DatabasePointer.store(g_Database.get(), std::memory_order_release);
    }
  }
  // The self-describing devices read their cached descriptions from there, and the cameras'
  // firmware is checked against the table kept beside them.
  SetDefaultGenericFilesFolder();
  LoadFirmwareSupportTable();
  // Started last, when the managers, recorder factory, database and files folder it may need are
  // in place.
  StartObvCoreProcessing();
  CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiSystem::Initialize()");
  return OBV_OK;
}

int32_t CObvCoreApiSystem::Finalize() {
  CObvCoreApiTrace::Begin("CObvCoreApiSystem::Finalize()");
  // What runs stops first: no pass starts a recording after the running ones are stopped.
  // The manager adapter, the recorder factory and the archive folder stay: the interface's
  // calls after Finalize are not refused, and they go at the program's exit.
  StopObvCoreProcessing();
  StopRecordersOfAllManagers();
  {
    TCheckedLock guard(g_DatabaseMutex);
    // Cleared before the object is deleted, so a lock-free load from here on yields null and not
    // the address of a destroyed database.
    g_DatabasePointer.store(nullptr, std::memory_order_release);
    g_Database.reset();
  }
  // Closed after the steps above, so that lines they log can still reach the file.
  CObvCoreApiFileLogListener::Close();
  CObvCoreApiTrace::End(OBV_OK, "CObvCoreApiSystem::Finalize()");
  return OBV_OK;
}

// Only sends the question. The caller waits for the notification and then calls the overload with
// a list to read the models.
int32_t CObvCoreApiSystem::GetSupportDeviceTypes(const SObvCoreExtendedId& id, int32_t type, int32_t category) {
  CObvCoreApiTrace::Begin("%s", kSupportDeviceTypesText);
  const int32_t code = RequestLibraryDeviceTypes(id, type, category);
  CObvCoreApiTrace::End(code, "%s", kSupportDeviceTypesText);
  return code;
}

// Works from local data and contacts no server. It traces under the same text as the requesting
// overload, so the log does not tell the two apart by name.
int32_t CObvCoreApiSystem::GetSupportDeviceTypes(const SObvCoreExtendedId& id, int32_t type, int32_t category,
                                                 std::vector<SIdName>& types) {
  CObvCoreApiTrace::Begin("%s", kSupportDeviceTypesText);
  const int32_t code = ListSupportDeviceTypes(type, category, types);
  CObvCoreApiTrace::End(code, "%s", kSupportDeviceTypesText);
  return code;
}

int32_t CObvCoreApiSystem::CheckAnalogEncoderInputStatus(std::vector<int32_t>& inputs, int32_t unused) {
  static constexpr const char kText[] = "CObvCoreApiSystem::CheckAnalogEncoderInputStatus()";
  CObvCoreApiTrace::Begin("%s", kText);
  // Emptied before the read so that no earlier values remain; the code of the read is passed on
  // unchanged.
  inputs.clear();
  CObvCoreApiTrace::ReportError("CheckAnalogEncoderInputStatus : this API supported TOLV only.");
  const int32_t code = ReadAnalogEncoderInputs(kAnalogEncoderLibraryPath, inputs);
  CObvCoreApiTrace::End(code, "%s", kText);
  return code;
}

int32_t CObvCoreApiSystem::GetApiVersion(int32_t& majorVersion, int32_t& minorVersion, int32_t& internalMajorVersion,
                                         int32_t& internalMinorVersion) {
  CObvCoreApiTrace::Begin("CObvCoreApiSystem::GetApiVersion()");
  majorVersion = kMajorVersion;
  minorVersion = kMinorVersion;
  internalMajorVersion = kInternalMajorVersion;
  internalMinorVersion = kInternalMinorVersion;
  CObvCoreApiTrace::Info("CObvCoreApiSystem::GetApiVersion() MjVer=%d,MiVer=%d,IMjVer=%d,IMiVer=%d", majorVersion,
                         minorVersion, internalMajorVersion, internalMinorVersion);
  // Return takes the code as a plain format argument, so this line shows its number, whereas End
  // would append its name.
  CObvCoreApiTrace::Return("CObvCoreApiSystem::GetApiVersion(ReturnCode=%d)", OBV_OK);
  return OBV_OK;
}
