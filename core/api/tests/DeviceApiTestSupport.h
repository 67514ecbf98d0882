/*
 * Sets up five device managers holding eight devices with fixed local ids and connects them to the
 * core interface for the length of one test. The fixture's members do this in declaration order:
 * the device classes are registered first, then the managers are built, then the adapter makes
 * them visible to the interface, and the constructor body adds the devices last. Destruction runs
 * the other way round. A test calls the interface with one of the id keys and checks the effect
 * through the typed pointer to the same device.
 */
#pragma once
// The real device managers of one core, each with a device or two the tests address through
// the core interface: cameras that register their drivers' settings, I/O boxes of camera
// models, a microphone, an external control device and encoders with a TCP/IP or a serial
// port.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreManagerAdapter.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/ports/SerialPort.h"
#include "core/iobox/ExternalControlDevice.h"
#include "core/managers/AudioManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/ExternalControlManager.h"
#include "core/managers/IoManager.h"
#include "core/managers/tests/IoTestSupport.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/runtime/TextTable.h"

// A camera with the settings a camera driver registers besides the base's.
class CDriverCamera : public CTestCamera {
 public:
  // The listed settings are inherited members and are handed over by address, so the registered
  // list refers to this very object.
  explicit CDriverCamera(bool quiet) : CTestCamera(quiet) {
    for (IProperty* property : std::initializer_list<IProperty*>{
             &m_VideoCodec, &m_DefaultResolution, &m_Resolution, &m_DefaultImageQuality, &m_ImageQuality,
             &m_DefaultInterval, &m_Interval, &m_UserName, &m_Password, &m_BinaryMode, &m_Zoom, &m_MountAngle}) {
      AddProperty(property, true, true, true, true);
    }
  }
  // The text goes in under 2999, the id m_RemoteType is constructed with. A camera on which this
  // is not called has no such setting in its list.
  void SetRemoteType(int32_t type) {
    CTextTable::GetInstance()->AddText(2999, "Remote Type");
    m_RemoteType.InitValue(type);
    AddProperty(&m_RemoteType, false, true, true, true);
  }
  TProperty<CStdStr>& Password() { return m_Password; }
  TProperty<bool>& BinaryMode() { return m_BinaryMode; }
  int32_t MountAngleValue() const { return m_MountAngle.GetValue(); }

 private:
  TProperty<int32_t> m_RemoteType{0, 2999, "%d", 10};
};

class CCameraTestManager : public CTestManager {
 public:
  CCameraTestManager() : CTestManager(9) {}
  // Each type gives a CDriverCamera, which the cast in DeviceApiTest::Add relies on. A null or
  // empty name leaves the name the camera was built with.
  CDevice* CreateNew(int32_t type, const char*, bool quiet, const char* name, int32_t) override {
    auto* camera = new CDriverCamera(quiet);
    camera->SetType(type);
    if (name != nullptr && *name != '\0') camera->SetName(name);
    return camera;
  }
};

// The serial port outlives the device that uses it.
struct SSerialPortHolder {
  CSerialPort SerialPort{true};
};

// The holder is the first base, so the port is built before the device part and destroyed after
// it. As a plain member it would be gone before the device base's destructor runs.
class CSerialTestDevice : private SSerialPortHolder, public CManagedTestDevice {
 public:
  CSerialTestDevice(int32_t type, int32_t category) : CManagedTestDevice(type, category, false, nullptr) {}
  // The port passed in is ignored and the device's own serial port takes its place; the packetiser
  // and flow controller go on unchanged.
  void Create(CPort*, CPacketiser* packetiser, CFlowController* flowController) override {
    CManagedTestDevice::Create(&SerialPort, packetiser, flowController);
  }
};

// Encoders: type 1 has a serial port, any other a TCP/IP port.
class CEncoderTestManager : public CTestManager {
 public:
  CEncoderTestManager() : CTestManager(16, true) {}
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override {
    if (type == 1) return new CSerialTestDevice(type, 16);
    return CTestManager::CreateNew(type, model, quiet, name, fifth);
  }
};

// Registers the classes of a microphone (38) and of an external control device (23).
class CRegisteredApiDevices {
 public:
  CRegisteredApiDevices() {
    RegisterDeviceClass(14, 38, [](bool quiet, const char*) -> CDevice* { return new CTestAudioDevice(quiet); });
    RegisterDeviceClass(12, 23,
                        [](bool quiet, const char*) -> CDevice* { return new CExternalControlDevice(quiet, 23); });
  }
  // The registrations go beyond this object, so null factories replace them here and a later test
  // starts without these two classes.
  ~CRegisteredApiDevices() {
    RegisterDeviceClass(14, 38, nullptr);
    RegisterDeviceClass(12, 23, nullptr);
  }
};

// The core interface looks through the real managers while it lives.
class CRegisteredAdapter {
 public:
  CRegisteredAdapter() { SetObvCoreDeviceManagers(GetObvCoreManagerAdapter()); }
  ~CRegisteredAdapter() { SetObvCoreDeviceManagers(nullptr); }
};

class DeviceApiTest : public testing::Test {
 protected:
  // The ids differ across all the managers, so an id by itself names one device without its
  // category.
  static constexpr int32_t kCameraId = 1;
  static constexpr int32_t kRemoteCameraId = 2;
  static constexpr int32_t kBoxId = 3;
  static constexpr int32_t kEncoderBoxId = 4;
  static constexpr int32_t kMicrophoneId = 5;
  static constexpr int32_t kControlId = 6;
  static constexpr int32_t kEncoderId = 7;
  static constexpr int32_t kSerialEncoderId = 8;

  // Types 48 and 52 need m_BoxClasses, and 38 and 23 need m_Classes; both exist by the time this
  // body runs.
  DeviceApiTest() {
    m_Camera = Add<CDriverCamera>(m_Cameras, 40, kCameraId, "Gate");
    m_RemoteCamera = Add<CDriverCamera>(m_Cameras, 26, kRemoteCameraId, "Hall @ server");
    m_Box = Add<CTestIoBox>(m_IoBoxes, 52, kBoxId, "Gate I/O");
    m_EncoderBox = Add<CTestIoBox>(m_IoBoxes, 48, kEncoderBoxId, "Encoder I/O");
    m_Microphone = Add<CTestAudioDevice>(m_Audio, 38, kMicrophoneId, "Gate microphone");
    m_Control = Add<CExternalControlDevice>(m_Controls, 23, kControlId, "Control");
    m_Encoder = Add<CManagedTestDevice>(m_Encoders, 30, kEncoderId, "Encoder");
    m_SerialEncoder = Add<CManagedTestDevice>(m_Encoders, 1, kSerialEncoderId, "Serial encoder");
  }

  template <class TDevice>
  static TDevice* Add(CDeviceManager& manager, int32_t type, int32_t localId, const char* name) {
    const SObvCoreDeviceId key(localId);
    // A device of another class casts to null and is reported under its name. EXPECT is used
    // because ASSERT cannot return from a function with a result.
    auto* device = dynamic_cast<TDevice*>(manager.AddDevice(type, "", name, nullptr, &key));
    EXPECT_NE(device, nullptr) << name;
    return device;
  }

  CRegisteredTestBoxes m_BoxClasses{{48, 52, 21}};
  CRegisteredApiDevices m_Classes;
  CCameraTestManager m_Cameras;
  CIoManager m_IoBoxes;
  CAudioManager m_Audio;
  CExternalControlManager m_Controls;
  CEncoderTestManager m_Encoders;
  // It stands after the managers so that it is destroyed before them and the interface lets go of
  // them while they still exist.
  CRegisteredAdapter m_Adapter;
  CApiTraceCapture m_Trace;

  // The managers own the devices; a pointer dangles once a test removes its device.
  CDriverCamera* m_Camera = nullptr;
  CDriverCamera* m_RemoteCamera = nullptr;
  CTestIoBox* m_Box = nullptr;
  CTestIoBox* m_EncoderBox = nullptr;
  CTestAudioDevice* m_Microphone = nullptr;
  CExternalControlDevice* m_Control = nullptr;
  CManagedTestDevice* m_Encoder = nullptr;
  CManagedTestDevice* m_SerialEncoder = nullptr;

  const SObvCoreExtendedId m_CameraKey{kCameraId};
  const SObvCoreExtendedId m_BoxKey{kBoxId};
  const SObvCoreExtendedId m_MicrophoneKey{kMicrophoneId};
  const SObvCoreExtendedId m_ControlKey{kControlId};
  const SObvCoreExtendedId m_EncoderKey{kEncoderId};
  const SObvCoreExtendedId m_SerialEncoderKey{kSerialEncoderId};
  // No device is added under 99, so this key stands for a missing one.
  const SObvCoreExtendedId m_NothingKey{99};
};
