#pragma once
// An I/O box of a camera model as the tests need it (pins given, changes recorded), the
// registration of its class, and a recorder of the notifications pins and alerts post.

#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "core/iobox/IoBox.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/runtime/NotifyListener.h"

// Pin changes recorded outside a box, for looking at them after it is gone.
struct SPinChanges {
  std::mutex Mutex;
  std::vector<CIoBox::CIoPin> Pins;
};

class CTestIoBox : public CIoBox {
 public:
  CTestIoBox(bool quiet, int32_t type) : CIoBox(quiet, type) {}

  void AddTestPin(int32_t number, int32_t type, int32_t state = 0, const char* name = "") {
    CIoPin pin;
    pin.PinNumber = number;
    pin.Type = type;
    pin.State = state;
    pin.Name = name;
    AddPin(pin);
  }
  void SetSharing(bool readOnly, bool fullControl) {
    m_SharingReadOnly.SetValue(readOnly);
    m_SharingFullControl.SetValue(fullControl);
  }
  int32_t GetAlarmStreamType() override { return AlarmStreamType; }
  std::vector<CIoPin> TakeChanges() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Changes, {});
  }

  int32_t AlarmStreamType = 0;
  // When set, the changes go there instead.
  SPinChanges* Sink = nullptr;

 protected:
  void OnPinChanged(const CIoPin& pin) override {
    if (Sink != nullptr) {
      std::lock_guard<std::mutex> guard(Sink->Mutex);
      Sink->Pins.push_back(pin);
      return;
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Changes.push_back(pin);
  }

 private:
  std::mutex m_Mutex;
  std::vector<CIoPin> m_Changes;
};

// Registers the test box for I/O codes for the length of a test.
class CRegisteredTestBoxes {
 public:
  explicit CRegisteredTestBoxes(std::vector<int32_t> types) : m_Types(std::move(types)) {
    for (const int32_t type : m_Types) RegisterDeviceClass(10, type, Construct(type));
  }
  ~CRegisteredTestBoxes() {
    for (const int32_t type : m_Types) RegisterDeviceClass(10, type, nullptr);
  }

 private:
  static FDeviceConstructor Construct(int32_t type) {
    switch (type) {
      case 40: return [](bool quiet, const char*) -> CDevice* { return new CTestIoBox(quiet, 40); };
      case 48: return [](bool quiet, const char*) -> CDevice* { return new CTestIoBox(quiet, 48); };
      case 52: return [](bool quiet, const char*) -> CDevice* { return new CTestIoBox(quiet, 52); };
      default: return [](bool quiet, const char*) -> CDevice* { return new CTestIoBox(quiet, 21); };
    }
  }
  std::vector<int32_t> m_Types;
};

// (Group, Category, NotifyID, Data) of what the pins and alerts post.
using SPosted = std::tuple<int32_t, int32_t, int32_t, int32_t>;

class CPinNotifyRecorder : public CObvCoreNotifyListener {
 public:
  CPinNotifyRecorder() {
    AddFilterTriple(2, 10, 3);
    AddFilterTriple(1, 10, -1);
  }
  ~CPinNotifyRecorder() override { NotifyRemoveListener(this); }
  void OnNotify(void*, int32_t group, int32_t category, int32_t notifyId, uint16_t data) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Posted.emplace_back(group, category, notifyId, data);
  }
  std::vector<SPosted> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Posted, {});
  }

 private:
  std::mutex m_Mutex;
  std::vector<SPosted> m_Posted;
};
