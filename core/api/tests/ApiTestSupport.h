#pragma once
// Test support for the core interface: a log capture of the interface's own trace lines, a
// device of a chosen category, and stand-ins for the tables of open files and for the device
// managers that register through the frame's seams.

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDeviceManagers.h"
#include "core/api/ObvCoreFileTable.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

// Registers the interface's log caller, as the core's file log listener does when it opens,
// and collects what is logged under it, every text level, while it lives.
class CApiTraceCapture {
 public:
  CApiTraceCapture() {
    CLogRouter::GetInstance()->AddCaller(CObvCoreApiTrace::GetLogCallerKey(), "ObvCore", 0, true);
    m_Capture = std::make_unique<CRuntimeLogCapture>();
  }
  ~CApiTraceCapture() {
    m_Capture.reset();
    CLogRouter::GetInstance()->RemoveCaller(CObvCoreApiTrace::GetLogCallerKey());
  }
  CApiTraceCapture(const CApiTraceCapture&) = delete;
  CApiTraceCapture& operator=(const CApiTraceCapture&) = delete;

  // The lines of the interface's caller since the last call.
  std::vector<SCapturedLine> Take() {
    std::vector<SCapturedLine> lines = m_Capture->Take();
    std::erase_if(lines, [](const SCapturedLine& line) { return line.Key != CObvCoreApiTrace::GetLogCallerKey(); });
    return lines;
  }
  // Just the texts.
  std::vector<std::string> TakeTexts() {
    std::vector<std::string> texts;
    for (const SCapturedLine& line : Take()) texts.push_back(line.Text);
    return texts;
  }
  // The interface's reports since the last call, without the call traces ("[...]").
  std::vector<std::string> TakeReports() {
    std::vector<std::string> texts = TakeTexts();
    std::erase_if(texts, [](const std::string& text) { return text.empty() || text[0] == '['; });
    return texts;
  }

 private:
  std::unique_ptr<CRuntimeLogCapture> m_Capture;
};

// A quiet device of a category, with the device id it is known by.
class CApiTestDevice : public CDevice {
 public:
  explicit CApiTestDevice(int32_t category, int32_t localId = 0) : CDevice(true) {
    m_Category.InitValue(category);
    SetDeviceId(localId);
  }
};

// A table of open files: slots 1 to 256, counting the read locks lent to the use lock.
class CTestFileTable : public IObvCoreFileTable {
 public:
  CDevice* FindDevice(int32_t fileId) override {
    const auto it = m_Slots.find(fileId);
    return fileId >= 1 && fileId <= 256 && it != m_Slots.end() ? it->second : nullptr;
  }
  void LockForRead(int32_t fileId) override { ++m_Locked; }
  void UnlockForRead(int32_t fileId) override { --m_Locked; }

  std::map<int32_t, CDevice*> m_Slots;
  int m_Locked = 0;
};

// One stand-in manager: a category and the devices it knows by key. Its lookup finds a
// device by equal local id, or by equal remote id and server, whatever the switches; it
// records the switches it was called with.
struct STestManager {
  struct SCall {
    bool ByLocalId;
    bool InCache;
    bool InRemoteList;
  };

  int32_t Category = 0;
  std::vector<std::pair<SObvCoreDeviceId, CDevice*>> Devices;
  std::vector<SCall> Calls;

  CDevice* Find(const SObvCoreDeviceId& key) const {
    for (const auto& [known, device] : Devices) {
      const bool local = key.LocalId != 0 && known.LocalId == key.LocalId;
      const bool remote = key.LocalId == 0 && known.LocalId == 0 && known.RemoteId == key.RemoteId &&
                          known.ServerName == key.ServerName;
      if (local || remote) return device;
    }
    return nullptr;
  }
};

// The managers in registration order, registered with the frame while it lives. A device's
// category is the category of the first manager that lists it with a local id; remote
// devices have the category recorded in RemoteCategories (none by default).
class CTestDeviceManagers : public IObvCoreDeviceManagers {
 public:
  explicit CTestDeviceManagers(std::vector<STestManager*> managers) : m_Managers(std::move(managers)) {
    SetObvCoreDeviceManagers(this);
  }
  ~CTestDeviceManagers() { SetObvCoreDeviceManagers(nullptr); }

  static CDeviceManager* Handle(STestManager* manager) { return reinterpret_cast<CDeviceManager*>(manager); }
  static STestManager* Of(CDeviceManager* manager) { return reinterpret_cast<STestManager*>(manager); }

  int32_t GetDeviceCategory(const SObvCoreDeviceId& key) override {
    for (STestManager* manager : m_Managers) {
      if (key.LocalId != 0 && manager->Find(key)) return manager->Category;
    }
    const auto it = RemoteCategories.find(key.RemoteId);
    return key.LocalId == 0 && it != RemoteCategories.end() ? it->second : 0;
  }
  CDeviceManager* GetDeviceManager(int32_t category) override {
    for (STestManager* manager : m_Managers) {
      if (manager->Category == category) return Handle(manager);
    }
    return nullptr;
  }
  std::vector<CDeviceManager*> GetManagers() override {
    std::vector<CDeviceManager*> handles;
    for (STestManager* manager : m_Managers) handles.push_back(Handle(manager));
    return handles;
  }
  CDevice* FindDevice(CDeviceManager* manager, const SObvCoreDeviceId& key, bool byLocalId, bool inCache,
                      bool inRemoteList) override {
    Of(manager)->Calls.push_back({byLocalId, inCache, inRemoteList});
    return Of(manager)->Find(key);
  }
  bool HasDevice(CDeviceManager* manager, const SObvCoreDeviceId& key, bool inList, bool inCache,
                 bool inRemoteList) override {
    return (inList || inCache || inRemoteList) && Of(manager)->Find(key) != nullptr;
  }
  std::vector<SIdName> GetSupportedDeviceTypes(int32_t category) override {
    const auto it = SupportedTypes.find(category);
    return it == SupportedTypes.end() ? std::vector<SIdName>() : it->second;
  }

  std::map<int32_t, int32_t> RemoteCategories;  // remote id -> category
  std::map<int32_t, std::vector<SIdName>> SupportedTypes;

 private:
  std::vector<STestManager*> m_Managers;
};
