/*
 * Tests the encoder and external-control managers together with the class registry they build
 * devices from. A test registers constructor functions under a category and a type code, and a
 * manager of that category then turns the code into a device through CreateNew or AddDevice, or
 * returns null where no class stands. The registry is reached through free functions and belongs
 * to no manager, so what a test registers must be taken out again before the next test runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/EncoderManager.h"
#include "core/managers/ExternalControlManager.h"
#include "core/managers/tests/ManagerTestSupport.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A device that keeps the model text its class was made with.
class CModelDevice : public CManagedTestDevice {
 public:
  CModelDevice(int32_t type, int32_t category, const char* model)
      : CManagedTestDevice(type, category, false, nullptr), Model(model) {}
  // Read back after a cast, to show that the model text given to CreateNew reached the constructor
  // function.
  CStdStr Model;
};

// Registers the classes of a test for its length.
class CRegisteredClasses {
 public:
  CRegisteredClasses(int32_t category, std::initializer_list<std::pair<int32_t, FDeviceConstructor>> classes)
      : m_Category(category) {
    for (const auto& [type, constructor] : classes) {
      RegisterDeviceClass(category, type, constructor);
      m_Types.push_back(type);
    }
  }
  ~CRegisteredClasses() {
    // Registering null clears the entry, so later tests find no class left over. A function that
    // stood there before this object was made is not put back.
    for (const int32_t type : m_Types) RegisterDeviceClass(m_Category, type, nullptr);
  }

 private:
  int32_t m_Category;
  std::vector<int32_t> m_Types;
};

// The bool is ignored. The fixed type and category repeat the key the manager tests register each
// function under, such as 48 in category 16.
CDevice* NewMultiChannelEncoder(bool, const char* model) { return new CModelDevice(48, 16, model); }
CDevice* NewLibraryEncoder(bool, const char* model) { return new CModelDevice(61, 16, model); }
CDevice* NewControlDevice(bool, const char* model) { return new CModelDevice(23, 12, model); }

TEST(EncoderManager, TypesAndNames) {
  CEncoderManager manager;
  EXPECT_EQ(manager.GetCategory(), 16);
  EXPECT_EQ(manager.GetManagerName(), "Encoder Manager");
  EXPECT_FALSE(manager.IsAutoOpen());
  // Constructing the manager is enough for it to be found by its category.
  EXPECT_EQ(GetDeviceManager(16), &manager);
  EXPECT_EQ(manager.TypeFromName("VTZ-Q32"), 48);
  EXPECT_EQ(manager.TypeFromName("Library Device"), 61);
  for (const char* name : {"vtz-q32", "VTZ-Q32 ", "VTZ-Q32N", "JQM-Q10", ""}) EXPECT_EQ(manager.TypeFromName(name), 0);
  EXPECT_EQ(manager.NameFromType(48), "VTZ-Q32");
  EXPECT_EQ(manager.NameFromType(40), "");
}

TEST(EncoderManager, CreatesTheRegisteredClassesAndReportsTheRest) {
  CEncoderManager manager;
  CWaitingLogCollector log(&manager);
  {
    // Only 61 gets a class. That leaves 48 as a type the manager knows but cannot build and 40 as
    // one it does not know, and each has its own message.
    CRegisteredClasses classes(16, {{61, &NewLibraryEncoder}});
    CDevice* library = manager.CreateNew(61, "Halvik HX-2", false, "", 0);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(static_cast<CModelDevice*>(library)->Model, "Halvik HX-2");
    EXPECT_EQ(library->GetName(), "Scripted");  // not renamed
    // The caller owns what CreateNew returns.
    delete library;

    EXPECT_EQ(manager.CreateNew(48, "", false, "Encoder 1", 0), nullptr);
    EXPECT_EQ(manager.CreateNew(40, "", false, "Camera 1", 0), nullptr);
  }
  EXPECT_THAT(log.Lines(),
              ElementsAre("Error|CreateNew: Could not create Encoder 1, the device class of type 48 (VTZ-Q32) is "
                          "not available.",
                          "Error|CreateNew: Could not create Camera 1, type not supported."));
}

// The encoders stay closed until their users open them.
TEST(EncoderManager, OpenAllDevicesOpensNoEncoder) {
  // Declared before the manager, so the manager is destroyed while the class is still registered.
  CRegisteredClasses classes(16, {{48, &NewMultiChannelEncoder}});
  CEncoderManager manager;
  const SObvCoreDeviceId key(3);
  CDevice* encoder = manager.AddDevice(48, "", "Encoder", nullptr, &key);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->GetName(), "Encoder");
  manager.OpenAllDevices();
  EXPECT_FALSE(encoder->IsMainThreadStarted());
}

TEST(ExternalControlManager, TypesNamesAndFactory) {
  CExternalControlManager manager;
  CWaitingLogCollector log(&manager);
  EXPECT_EQ(manager.GetCategory(), 12);
  EXPECT_EQ(manager.GetManagerName(), "External Control Manager");
  EXPECT_TRUE(manager.IsAutoOpen());
  EXPECT_EQ(manager.TypeFromName("Generic External Control"), 23);
  EXPECT_EQ(manager.TypeFromName("Corvell PLOV-Q53 Control"), 22);
  EXPECT_EQ(manager.TypeFromName("Library Device"), 0);
  EXPECT_EQ(manager.NameFromType(22), "Corvell PLOV-Q53 Control");
  EXPECT_EQ(manager.NameFromType(24), "");

  CRegisteredClasses classes(12, {{23, &NewControlDevice}});
  CDevice* device = manager.CreateNew(23, "", true, "Shutter", 0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetName(), "Shutter");
  delete device;
  // Outside the table: no message; in the table without a class: reported.
  EXPECT_EQ(manager.CreateNew(24, "", false, "Other", 0), nullptr);
  // Searched for the device name instead of compared whole, so unrelated lines do not matter.
  EXPECT_THAT(log.Lines(), Not(Contains(HasSubstr("Other"))));
  EXPECT_EQ(manager.CreateNew(22, "", false, "Recorder", 0), nullptr);
  EXPECT_THAT(log.Lines(), Contains(HasSubstr("Could not create Recorder, the device class of type 22")));
}

// Category and type form the key together: replacing 30 in category 10 leaves 30 in category 16 as
// it was. Both entries are cleared by hand, as no CRegisteredClasses does it here.
TEST(DeviceClassRegistry, RegistrationsReplaceAndClear) {
  EXPECT_EQ(FindDeviceClass(10, 30), nullptr);
  RegisterDeviceClass(10, 30, &NewControlDevice);
  RegisterDeviceClass(16, 30, &NewLibraryEncoder);
  EXPECT_EQ(FindDeviceClass(10, 30), &NewControlDevice);
  RegisterDeviceClass(10, 30, &NewMultiChannelEncoder);
  EXPECT_EQ(FindDeviceClass(10, 30), &NewMultiChannelEncoder);
  EXPECT_EQ(FindDeviceClass(16, 30), &NewLibraryEncoder);
  RegisterDeviceClass(10, 30, nullptr);
  RegisterDeviceClass(16, 30, nullptr);
  EXPECT_EQ(FindDeviceClass(10, 30), nullptr);
}

}  // namespace
