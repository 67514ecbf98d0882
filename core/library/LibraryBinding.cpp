/*
 * Connects devices to plug-in libraries that are found by model name. At start-up the libraries of
 * one folder are loaded, each is asked for its model through a temporary object, and its module is
 * registered under that name. Later a binding looks the module up, makes its object through the
 * library's load export and hands it back through the free export, so that an object is released
 * by the library that made it. Helpers fill the connection record, make the port that holds the
 * settings, and register the device classes.
 */
#include "core/library/LibraryBinding.h"

#include <cstdarg>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/library/SwitchingAudio.h"
#include "core/library/SwitchingCamera.h"
#include "core/library/SwitchingEncoder.h"
#include "core/library/SwitchingIoBox.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/FileFind.h"
#include "platform/os/FileSystem.h"
#include "platform/os/SpecialFolders.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr int32_t kLibraryTimeoutMs = 3000;
// Levels of folders between a program of the build tree and the tree's top.
constexpr int32_t kBuildTreeDepth = 4;

// Null when the library does not export the name. The cast cannot check the signature, so an
// export of this name must match the function type exactly.
LoadLibraryDeviceFunction FindLoad(os::CDynamicLibrary& module) {
  return reinterpret_cast<LoadLibraryDeviceFunction>(module.GetSymbol(kLoadLibraryDeviceExport));
}

FreeLibraryDeviceFunction FindFree(os::CDynamicLibrary& module) {
  return reinterpret_cast<FreeLibraryDeviceFunction>(module.GetSymbol(kFreeLibraryDeviceExport));
}

// Like every holder of a plug-in library, the core never unloads one: the library's
// process-wide objects live to the end of the process.
void KeepLoaded(const std::shared_ptr<os::CDynamicLibrary>& module) {
  // Allocated and never deleted, so no destructor at process exit drops these references and
  // unloads a library whose objects are still in use.
  static auto* kept = new std::vector<std::shared_ptr<os::CDynamicLibrary>>;
  kept->push_back(module);
}

// Loading may run before the log router exists.
void LogLoad(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogLoad(uint32_t level, const char* format, ...) {
  CLogRouter* log = CLogRouter::GetInstance();
  if (log == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  log->LogFormattedV(nullptr, level, format, arguments);
  va_end(arguments);
}

bool IsFolder(const std::string& path) {
  const uint32_t attributes = os::GetFileAttributes(path);
  // The invalid marker is ruled out first, because the directory bit means nothing in it.
  return attributes != os::kInvalidFileAttributes && (attributes & os::kFileAttributeDirectory) != 0;
}

}  // namespace

CLibraryBinding::CLibraryBinding() = default;
CLibraryBinding::~CLibraryBinding() = default;

CLibraryDevice* CLibraryBinding::CreateObject(const char* model) {
  // Replaces the module held so far. An earlier object must be released before this call, since
  // ReleaseObject uses whichever module is held at that time.
  m_Module = FindDeviceLibraryModule(model);
  if (m_Module == nullptr) return nullptr;
  LoadLibraryDeviceFunction load = FindLoad(*m_Module);
  return load != nullptr ? load() : nullptr;
}

void CLibraryBinding::ReleaseObject(CLibraryDevice*& object) {
  if (object == nullptr || m_Module == nullptr) return;
  FreeLibraryDeviceFunction release = FindFree(*m_Module);
  if (release == nullptr) return;
  release(object);
  // Cleared through the reference, so a second call returns at the first check instead of freeing
  // the object twice.
  object = nullptr;
}

bool FillLibraryConnectInfo(CPort* port, const CStdStr& userName, const CStdStr& password, SLibDConnectInfo& info) {
  // The cast gives null for a null port as well as for one of another kind; the record is then
  // left unchanged.
  auto* tcpIp = dynamic_cast<CTcpIpPort*>(port);
  if (tcpIp == nullptr) return false;
  info.streamMode = 0;
  info.hostName = tcpIp->GetServerName();
  info.portNumber = tcpIp->GetServerPort();
  info.reservedFlag = false;
  info.useProxy = tcpIp->GetUseProxy();
  info.proxyHostName = tcpIp->GetProxyServerName();
  info.proxyPortNumber = tcpIp->GetProxyPort();
  info.timeoutMs = kLibraryTimeoutMs;
  info.userName = userName;
  info.password = password;
  return true;
}

CPort* MakeLibraryDevicePort(const CStdStr& deviceName, bool quiet) {
  auto* tcpIp = new CTcpIpPort(quiet);
  // Puts the device name in front of the port's own default name. The caller receives the new port
  // as a plain pointer.
  tcpIp->SetName((deviceName + " " + tcpIp->GetName()).c_str());
  tcpIp->SetServerName("0.0.0.0");
  tcpIp->SetServerPort(80);
  tcpIp->SetReceiveTimeout(15000);
  return tcpIp;
}

int32_t LoadDeviceLibraryModules(const std::string& folder) {
  os::CFileFind find;
  os::SFindData entry;
  int32_t registered = 0;
  for (bool found = find.FindFirst(folder + "/*.so", &entry); found; found = find.FindNext(&entry)) {
    // A folder can also match the *.so pattern.
    if ((entry.Attributes & os::kFileAttributeDirectory) != 0) continue;
    const std::string path = folder + "/" + entry.Name;
    auto module = std::make_shared<os::CDynamicLibrary>();
    if (!module->Load(path)) {
      LogLoad(eLogError, "Device library %s not loaded: %s", path.c_str(),
                        module->GetErrorText().c_str());
      continue;
    }
    LoadLibraryDeviceFunction load = FindLoad(*module);
    FreeLibraryDeviceFunction release = FindFree(*module);
    // Other shared libraries of the folder (the filters the plug-ins use) are no plug-ins.
    if (load == nullptr || release == nullptr) continue;
    // This object exists just to report its model name.
    CLibraryDevice* device = load();
    if (device == nullptr) {
      LogLoad(eLogError, "Device library %s made no device", path.c_str());
      continue;
    }
    SLibDDeviceInfo info;
    const int32_t result = device->GetDeviceInfo(&info);
    // Released before the result is judged, so the failure path below hands it back too. The
    // record filled above is a local and stays usable.
    release(device);
    if (!IsLibraryDone(result) || info.modelName.empty()) {
      LogLoad(eLogError, "Device library %s named no model (%d)", path.c_str(), result);
      continue;
    }
    // Must come before the next line, which moves the pointer away and leaves this variable empty.
    KeepLoaded(module);
    AddDeviceLibraryModule(info.modelName.c_str(), std::move(module));
    LogLoad(eLogDisplay, "Device library %s serves %s", path.c_str(), info.modelName.c_str());
    ++registered;
  }
  return registered;
}

std::string GetDeviceLibraryFolder() {
  std::string program;
  if (!os::GetProgramPath(&program)) return ".";
  std::string folder = program.substr(0, program.find_last_of('/'));
  std::string candidate = folder;
  // Checks the program's own folder and then up to three above it. A program in /b/bin/tests tries
  // /b/bin/tests, /b/bin and /b; with CMakeCache.txt in /b, the answer is /b/lib. The walk also
  // ends when cutting the last part leaves nothing.
  for (int32_t level = 0; level < kBuildTreeDepth && !candidate.empty(); ++level) {
    if (os::GetFileAttributes(candidate + "/CMakeCache.txt") != os::kInvalidFileAttributes) {
      // The first cache file decides: without a lib folder beside it the program's own folder is
      // used, and the search goes no higher.
      return IsFolder(candidate + "/lib") ? candidate + "/lib" : folder;
    }
    candidate = candidate.substr(0, candidate.find_last_of('/'));
  }
  return folder;
}

void RegisterLibraryDeviceClasses() {
  // The camera class has its own registration function; the other three are registered here, with
  // factories that pass the model name on to the new device.
  RegisterLibraryCameraClass();
  RegisterDeviceClass(eDeviceCategoryAudio, eDeviceTypeLibraryDevice,
                      [](bool quiet, const char* model) -> CDevice* { return new CSwitchingAudio(quiet, model); });
  RegisterDeviceClass(eDeviceCategoryEncoder, eDeviceTypeLibraryDevice,
                      [](bool quiet, const char* model) -> CDevice* { return new CSwitchingEncoder(quiet, model); });
  RegisterDeviceClass(eDeviceCategoryIoBox, eDeviceTypeLibraryDevice,
                      [](bool quiet, const char* model) -> CDevice* { return new CSwitchingIoBox(quiet, model); });
}
