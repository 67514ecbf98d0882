/*
 * Checks which view of the device managers the core's lookups use once the interface is
 * initialised. Initialize registers the adapter of the real managers when no view is set and keeps
 * one that is; Finalize leaves the registration alone in both cases. The view is shared by the
 * whole process, so both tests set it before they call Initialize.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/api/IdName.h"
#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreManagerAdapter.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/managers/tests/ManagerTestSupport.h"

namespace {

// The core interface finds the devices of the real managers once it is initialised.
TEST(ObvCoreManagerAdapter, InitializeConnectsTheManagers) {
  SetObvCoreDeviceManagers(nullptr);  // as before the first Initialize of a process
  CTestManager cameras(9);
  const SObvCoreDeviceId key(4);
  CDevice* camera = cameras.AddDevice(40, "", "Camera", nullptr, &key);
  ASSERT_NE(camera, nullptr);
  const SObvCoreExtendedId id(4);
  // The manager already holds the camera, but with no view registered the lookup cannot reach it.
  EXPECT_EQ(CObvCoreUtility::GetDevice(id, true, false, true), nullptr);

  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  EXPECT_EQ(GetObvCoreDeviceManagers(), GetObvCoreManagerAdapter());
  EXPECT_EQ(CObvCoreUtility::GetDevice(id, true, false, true), camera);
  EXPECT_EQ(CObvCoreUtility::GetManager(id), &cameras);
  EXPECT_EQ(CObvCoreUtility::DeviceExists(id, true, false, false), OBV_OK);
  // No device was added under id 5, so the answer is OBV_FALSE even with the three flags set.
  EXPECT_EQ(CObvCoreUtility::DeviceExists(SObvCoreExtendedId(5), true, true, true), OBV_FALSE);
  std::vector<SIdName> types;
  EXPECT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(), 0, 9, types), OBV_OK);
  ASSERT_EQ(types.size(), 25u);
  EXPECT_EQ(types[0].Id, 60);
  EXPECT_EQ(types[0].Name, "JQM-Q60");

  // Finalize stops what runs; the managers' devices can still be found afterwards.
  ASSERT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(GetObvCoreDeviceManagers(), GetObvCoreManagerAdapter());
  EXPECT_EQ(CObvCoreUtility::GetDevice(id, true, false, true), camera);
}

TEST(ObvCoreManagerAdapter, AnotherRegisteredViewIsKept) {
  // A view that knows no devices; only its address matters here.
  struct SNoManagers : IObvCoreDeviceManagers {
    int32_t GetDeviceCategory(const SObvCoreDeviceId&) override { return 0; }
    CDeviceManager* GetDeviceManager(int32_t) override { return nullptr; }
    std::vector<CDeviceManager*> GetManagers() override { return {}; }
    CDevice* FindDevice(CDeviceManager*, const SObvCoreDeviceId&, bool, bool, bool) override { return nullptr; }
    bool HasDevice(CDeviceManager*, const SObvCoreDeviceId&, bool, bool, bool) override { return false; }
    std::vector<SIdName> GetSupportedDeviceTypes(int32_t) override { return {}; }
  } other;
  SetObvCoreDeviceManagers(&other);
  ASSERT_EQ(CObvCoreApiSystem::Initialize(), OBV_OK);
  EXPECT_EQ(GetObvCoreDeviceManagers(), &other);
  ASSERT_EQ(CObvCoreApiSystem::Finalize(), OBV_OK);
  EXPECT_EQ(GetObvCoreDeviceManagers(), &other);
  // The registered object is local to this test, so it is taken out before it is destroyed.
  SetObvCoreDeviceManagers(nullptr);
}

}  // namespace
