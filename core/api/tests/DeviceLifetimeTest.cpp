// A camera of this PC that one thread calls through the core interface while another removes
// or resets it: the call runs on the camera to its end, and the removal waits for it.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/tests/DeviceApiTestSupport.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/runtime/UseLock.h"

namespace {

constexpr int32_t kCameraId = 1;
constexpr int32_t kCameraType = 40;

// What the test and its cameras share; it outlives every camera.
struct SGate {
  CThreadRecord Record;
  bool Armed = false;  // the next recorder count waits for Released
  bool Entered = false;
  bool Released = false;
  int32_t Destroyed = 0;
};

// A camera whose recorder count, when armed, waits inside the call until the test lets it go
// on, and then reads the camera's recorders like any call.
class CGatedCamera : public CDriverCamera {
 public:
  explicit CGatedCamera(SGate& gate) : CDriverCamera(true), m_Gate(gate) {}
  ~CGatedCamera() override {
    m_Gate.Record.Change([&] { ++m_Gate.Destroyed; });
  }
  int32_t GetRecorderCount(int32_t triggerMask) override {
    bool armed = false;
    m_Gate.Record.Change([&] {
      armed = std::exchange(m_Gate.Armed, false);
      m_Gate.Entered = m_Gate.Entered || armed;
    });
    if (armed) m_Gate.Record.WaitFor([&] { return m_Gate.Released; });
    return CDriverCamera::GetRecorderCount(triggerMask);
  }

 private:
  SGate& m_Gate;
};

class CGatedCameraManager : public CTestManager {
 public:
  explicit CGatedCameraManager(SGate& gate) : CTestManager(9), m_Gate(gate) {}
  CDevice* CreateNew(int32_t type, const char*, bool, const char* name, int32_t) override {
    auto* camera = new CGatedCamera(m_Gate);
    camera->SetType(type);
    if (name != nullptr && *name != '\0') camera->SetName(name);
    return camera;
  }

 private:
  SGate& m_Gate;
};

class DeviceLifetime : public testing::Test {
 protected:
  DeviceLifetime() { AddCamera(); }

  CDevice* AddCamera() {
    const SObvCoreDeviceId key(kCameraId);
    return m_Cameras.AddDevice(kCameraType, "", "Gate", nullptr, &key);
  }

  SGate m_Gate;
  CGatedCameraManager m_Cameras{m_Gate};
  CRegisteredAdapter m_Adapter;
  CWaitingLogCollector m_ManagerLog{static_cast<CDeviceManager*>(&m_Cameras)};
  const SObvCoreExtendedId m_Id{kCameraId, 0, nullptr};
};

TEST_F(DeviceLifetime, RemovalWaitsForTheCallThatFoundTheCamera) {
  struct SCase {
    const char* Name;
    void (*Remove)(CDeviceManager& manager);
  };
  const SCase cases[] = {
      {"remove by key", [](CDeviceManager& manager) { manager.RemoveDevice(SObvCoreDeviceId(kCameraId)); }},
      {"reset", [](CDeviceManager& manager) { manager.ResetDevices(true, false); }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (m_Cameras.GetDeviceAt(0) == nullptr) {
      ASSERT_NE(AddCamera(), nullptr);
    }
    int32_t destroyedBefore = 0;
    m_Gate.Record.Change([&] {
      m_Gate.Armed = true;
      m_Gate.Entered = m_Gate.Released = false;
      destroyedBefore = m_Gate.Destroyed;
    });

    int32_t count = -1;
    int32_t code = 0;
    std::thread caller([&] { code = CObvCoreApiDevice::GetRecordStatus(m_Id, 0xFF, count); });
    ASSERT_TRUE(m_Gate.Record.WaitFor([&] { return m_Gate.Entered; }));
    std::thread remover([&] { c.Remove(m_Cameras); });

    // The camera has left the list and its removal waits: the call still has it.
    EXPECT_TRUE(m_ManagerLog.WaitForLine("Waiting for the calls on Gate to end"));
    bool destroyedWhileCalled = false;
    m_Gate.Record.Change([&] {
      destroyedWhileCalled = m_Gate.Destroyed != destroyedBefore;
      m_Gate.Released = true;
    });
    caller.join();
    remover.join();
    EXPECT_FALSE(destroyedWhileCalled);
    EXPECT_EQ(code, OBV_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_Gate.Destroyed, destroyedBefore + 1);
    EXPECT_EQ(m_Cameras.GetDeviceAt(0), nullptr);
    m_ManagerLog.Take();
  }
}

TEST_F(DeviceLifetime, ACallThatRemovesItsOwnCameraDoesNotWaitForItself) {
  {
    CObvCoreUseLock useLock(m_Id);
    ASSERT_NE(CObvCoreUtility::GetDevice(m_Id, true, false, true), nullptr);
    EXPECT_TRUE(m_Cameras.RemoveDevice(SObvCoreDeviceId(kCameraId)));
    EXPECT_EQ(m_Gate.Destroyed, 1);
  }
  for (const std::string& line : m_ManagerLog.Lines()) {
    EXPECT_EQ(line.find("Waiting for the calls"), std::string::npos) << line;
  }
}

// Calls of every kind on the camera while it is removed, reset and added again: each finds
// the camera whole or not at all.
TEST_F(DeviceLifetime, CallsWhileTheCameraComesAndGoes) {
  std::atomic<bool> done{false};
  std::atomic<int32_t> failures{0};
  auto expectFoundOrMissing = [&](int32_t code) {
    if (code != OBV_OK && code != OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST) ++failures;
  };
  std::vector<std::thread> callers;
  callers.emplace_back([&] {
    while (!done) {
      int32_t count = 0;
      expectFoundOrMissing(CObvCoreApiDevice::GetRecordStatus(m_Id, 0xFF, count));
    }
  });
  callers.emplace_back([&] {
    while (!done) {
      std::string name;
      expectFoundOrMissing(CObvCoreApiDevice::GetDeviceName(m_Id, name));
      if (!name.empty() && name != "Gate") ++failures;
    }
  });
  callers.emplace_back([&] {
    while (!done) {
      std::vector<SObvCoreExtendedId> ids;
      expectFoundOrMissing(CObvCoreApiDevice::GetAllDeviceIds(ids, 9));
      SObvCoreExtendedId found;
      expectFoundOrMissing(CObvCoreApiDevice::LookupDeviceId(9, SObvCoreDeviceId(kCameraId), found));
      if (!found.IsEmpty() && found.LocalId != kCameraId) ++failures;
    }
  });
  for (int32_t round = 0; round < 200; ++round) {
    if (round % 2 == 0) {
      m_Cameras.RemoveDevice(SObvCoreDeviceId(kCameraId));
    } else {
      m_Cameras.ResetDevices(true, false);
    }
    AddCamera();
  }
  done = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(m_Gate.Destroyed, 200);
}

}  // namespace
