#pragma once
// How every library-backed device (type 61) binds to the plug-in library of its model: the
// module is looked up by model name, each object comes from the module's "LoadLibraryDevice"
// export and goes back once through its "FreeLibraryDevice" export. A device whose model no
// library serves keeps a null object and skips every library call. The bridge calls the
// objects' operations by name, in the libraries' record layout (plugins/base).
//
// The registry of modules is filled once at start-up, before the first device, from the
// plug-in folder of the program.

#include <cstdint>
#include <memory>
#include <string>

#include "core/device/Device.h"
#include "core/runtime/StdStr.h"

class CLibraryDevice;
class CPort;
struct SLibDConnectInfo;
struct SLibDShadowTourList;
struct SLibDVideoSettings;

// The bridge's names of two records of the library interface, whose layout is the
// libraries' own: the settings of one video instance, and the shadow tours as they are sent.
using SLibDVideoChannelSetting = SLibDVideoSettings;
using SLibDShadowTourSetting = SLibDShadowTourList;
namespace os {
class CDynamicLibrary;
}  // namespace os

class CLibraryBinding {
 public:
  CLibraryBinding();
  CLibraryBinding(const CLibraryBinding&) = delete;
  CLibraryBinding& operator=(const CLibraryBinding&) = delete;
  ~CLibraryBinding();

  // Looks the model's module up and keeps it (also when there is none), then makes one
  // object through its export: null without a module, an export or an object.
  CLibraryDevice* CreateObject(const char* model);
  // Hands the object back through the module's export, resolved anew, and clears the
  // pointer. Without the module or the export the object is kept and the pointer stays.
  void ReleaseObject(CLibraryDevice*& object);
  bool HasModule() const { return m_Module != nullptr; }

 private:
  std::shared_ptr<os::CDynamicLibrary> m_Module;
};

// The binding part of a library-backed device of a core device class: its identity as a
// library device and the one object it holds, handed back at destruction.
template <class TBase>
class TLibraryDevice : public TBase {
 public:
  ~TLibraryDevice() override { m_Binding.ReleaseObject(m_LibraryDevice); }

 protected:
  // The quiet flag and whatever else the device class's base takes.
  template <class... TArguments>
  explicit TLibraryDevice(bool quiet, TArguments... arguments) : TBase(quiet, arguments...) {}

  // Type 61, the model as "Type Name", the model and the suffix as the device name,
  // "Manufacturer" "Unknown", the command-only worker thread. The model name.
  CStdStr InitLibraryIdentity(const char* model, const char* nameSuffix) {
    const CStdStr modelName(model != nullptr ? model : "");
    this->m_Type.InitValue(eDeviceTypeLibraryDevice);
    this->m_TypeName.SetValue(modelName);
    this->SetName((modelName + nameSuffix).c_str());
    this->m_Manufacturer.SetValue(CStdStr("Unknown"));
    this->SetDeviceMode(eDeviceModeCommandOnlyClient);
    return modelName;
  }

  CLibraryBinding m_Binding;
  CLibraryDevice* m_LibraryDevice = nullptr;
};

// Above this, the "channel" count of a library device's details ("libraryparam") is taken
// as damaged.
inline constexpr int32_t kMaximumLibrarySources = 64;

// Result codes as the bridge treats them: only 1 is success; a frame taken from damaged
// stream data (-301) counts as a frame.
inline bool IsLibraryDone(int32_t code) { return code == 1; }
inline bool IsLibraryFrame(int32_t code) { return code == 1 || code == -301; }

// The connection record every adapter gives its library: the port's server, port and proxy
// settings, the device's credentials, HTTP streaming and a 3000-ms time-out. False without a
// TCP/IP port.
bool FillLibraryConnectInfo(CPort* port, const CStdStr& userName, const CStdStr& password, SLibDConnectInfo& info);

// The own port of a library-backed device: a TCP/IP port ("0.0.0.0", 80, 15000 ms) named
// after the device. It carries no traffic and only holds the connection settings.
CPort* MakeLibraryDevicePort(const CStdStr& deviceName, bool quiet);

// Registers every library in the folder that exports both functions under the model name a
// temporary object reports; failures are logged. The number of libraries registered.
int32_t LoadDeviceLibraryModules(const std::string& folder);
// The program's plug-in folder: its own folder, or the build tree's library folder when the
// program runs from the build tree.
std::string GetDeviceLibraryFolder();
// The library-backed device classes: type 61 of the camera, audio, encoder and I/O managers.
void RegisterLibraryDeviceClasses();
