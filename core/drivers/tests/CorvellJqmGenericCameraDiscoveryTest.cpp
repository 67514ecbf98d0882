// The self-describing camera's discovery through the camera manager against the fake camera
// serving a generic camera's profile (tools/peers/generic_camera.py), cold, warm from a
// cache folder, and again after the camera changed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/tests/CameraTestSupport.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/managers/GenericDeviceFiles.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

constexpr const char* kSizes = "&JpImageSizeList=640,640,480,320,320,240&M4ImageSizeList=640,640,480";
constexpr const char* kDiscoveryLimitation = R"(<limitation revision="7"><category name="codec"><groups><group><paramsets>
<paramset cgi="camera.cgi" name="ImageCodec">ImageCodec<item id="1" type="item" name="jpeg">jpeg</item></paramset>
<paramset cgi="camera.cgi" name="JpImageSize">JpImageSize<item id="10" type="item">640x480</item></paramset>
</paramsets><sets><set><m value="1"/><m value="10"/></set></sets></group></groups></category></limitation>)";

std::string Description(int32_t revision, const std::string& sizes = kSizes) {
  return "Model=XY-1&GenericCameraVersion=1.0&Bitmap=true" + sizes +
         "&ImageCodecList=jpeg,mpeg4&JpFrameRateList=1,5,15&Revision=" + std::to_string(revision);
}

std::string Profile(const std::string& description, const char* version = "1.20", const char* model = "XY-1") {
  return std::string("{\"model\": \"") + model + "\", \"soft_version\": \"" + version +
         "\", \"serial\": \"77\", \"description\": " + JsonText(description) +
         ", \"limitation\": " + JsonText(kDiscoveryLimitation) + ", \"bitmap\": {\"width\": 3, \"height\": 2}}";
}

constexpr int32_t kMostRequestsRead = 100;

class CPeer {
 public:
  explicit CPeer(const std::string& profile) { EXPECT_TRUE(Camera.Start("{\"=profile\": " + profile + "}")); }
  void Aim(CTestGenericCamera& camera) { camera.Port().SetServerPort(Camera.Port()); }
  // The discovery requests up to and including the target, waiting for it. Settings that
  // the applied limitation set requested go out once the model is confirmed. A camera that
  // keeps asking for other things is a failure, not a wait without end.
  std::vector<std::string> RequestsThrough(const std::string& last) {
    std::vector<std::string> targets;
    SCameraRequest request;
    for (int32_t read = 0; read < kMostRequestsRead && Camera.NextRequest(request); ++read) {
      if (request.Target.rfind("/command/camera.cgi", 0) == 0) continue;
      targets.push_back(request.Target);
      if (request.Target == last) return targets;
    }
    ADD_FAILURE() << last << " was not requested";
    return targets;
  }
  CFakeCamera Camera;
};

const std::string kModelInquiry = kModelVersionInquiryPath;

TEST(GenericCameraDiscovery, ColdThenTheSameVersionThenNewRevisions) {
  CGenericCameraManager manager;
  CTestGenericCamera camera("", 1);
  {
    CPeer peer(Profile(Description(3)));
    peer.Aim(camera);
    ASSERT_TRUE(manager.Manager.RequestGenericInfo(&camera, true, 20000));
    EXPECT_EQ(peer.RequestsThrough(kBitmapInquiryPath),
              (std::vector<std::string>{kModelInquiry, kLimitationInquiryPath, kConfigInfoInquiryPath,
                                        kBitmapInquiryPath}));
  }
  EXPECT_EQ(camera.HasGenericInfo(), 1);
  EXPECT_EQ(camera.GetGenericState(), 1);
  EXPECT_EQ(camera.GetTypeName(), "XY-1");
  EXPECT_EQ(camera.GetFirmwareVersion(), "1.20");
  EXPECT_EQ(camera.GetLimitationRevision(), 7);
  EXPECT_EQ(camera.GetParameterRevision(), 3);
  EXPECT_EQ(camera.GetGenericVersion(), "1.0");
  // Applied: the preferred set is the current one and JPEG the codec.
  EXPECT_EQ(camera.GetGenericCurrentLimitationId(1, 1), 1);
  EXPECT_EQ(camera.VideoCodec().GetValue(), 0);
  SDeviceInfo info;
  camera.GetDeviceInfo(info);
  EXPECT_EQ(info.ConfigInfo, Description(3));
  EXPECT_EQ(info.Data.ToString().substr(0, 2), "BM");

  // The same version again: only the model is asked.
  camera.ResetGenericState();
  {
    CPeer peer(Profile(Description(3)));
    peer.Aim(camera);
    ASSERT_TRUE(manager.Manager.RequestGenericInfo(&camera, false, 20000));
    EXPECT_EQ(peer.RequestsThrough(kModelInquiry), std::vector<std::string>{kModelInquiry});
  }
  EXPECT_EQ(camera.GetGenericState(), 0);

  // New firmware with a new revision: the limitation set of the new version is asked for;
  // the lists keep every value (1), or lose the size in use (2).
  const struct {
    const char* Version;
    std::string Description;
    int32_t State;
  } changes[] = {{"1.30", Description(4), 1}, {"1.40", Description(5, "&JpImageSizeList=320,320,240"), 2}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.Version);
    camera.ResetGenericState();
    CPeer peer(Profile(change.Description, change.Version));
    peer.Aim(camera);
    ASSERT_TRUE(manager.Manager.RequestGenericInfo(&camera, false, 20000));
    EXPECT_EQ(peer.RequestsThrough(kBitmapInquiryPath),
              (std::vector<std::string>{kModelInquiry, kLimitationInquiryPath, kConfigInfoInquiryPath,
                                        kBitmapInquiryPath}));
    EXPECT_EQ(camera.GetGenericState(), change.State);
  }
}

TEST(GenericCameraDiscovery, AnotherModelAndAVersionWithoutItsDescription) {
  CGenericCameraManager manager;
  {
    CTestGenericCamera camera("ZZ-9", 1);
    CPeer peer(Profile(Description(3)));
    peer.Aim(camera);
    camera.AddReader();
    EXPECT_FALSE(manager.Manager.RequestGenericInfo(&camera, false, 2000));
    EXPECT_EQ(camera.GetGenericState(), -1);
    EXPECT_FALSE(camera.IsDescriptionRead());
    camera.RemoveReader();
    EXPECT_EQ(peer.RequestsThrough(kModelInquiry), std::vector<std::string>{kModelInquiry});
  }
  // A version restored from the settings confirms nothing that was never learnt.
  CTestGenericCamera camera("XY-1", 1);
  camera.SetFirmware("1.20");
  CPeer peer(Profile(Description(3)));
  peer.Aim(camera);
  ASSERT_TRUE(manager.Manager.RequestGenericInfo(&camera, false, 20000));
  EXPECT_EQ(peer.RequestsThrough(kBitmapInquiryPath),
            (std::vector<std::string>{kModelInquiry, kLimitationInquiryPath, kConfigInfoInquiryPath,
                                      kBitmapInquiryPath}));
  EXPECT_EQ(camera.HasGenericInfo(), 1);
}

TEST(GenericCameraDiscovery, WarmFromACacheFolder) {
  CTempFolder folder;
  std::string output;
  ASSERT_EQ(RunCommand(folder,
                       "/usr/bin/python3 " REELVANT_SOURCE_DIR "/tools/peers/generic_camera.py cache " +
                           folder.Write("profile.json", Profile(Description(3), "2.50")) + " " + folder / "cache",
                       &output),
            0)
      << output;
  CGenericCameraManager manager;
  SetGenericFilesFolder((folder / "cache").c_str());
  CPeer peer(Profile(Description(3), "2.50"));
  CTestGenericCamera camera("XY-1", 1);
  peer.Aim(camera);
  camera.AddReader();  // keeps it running for the announced picture's request
  const bool found = manager.Manager.RequestGenericInfo(&camera, true, 20000);
  SetGenericFilesFolder("");
  ASSERT_TRUE(found);
  EXPECT_EQ(peer.RequestsThrough(kBitmapInquiryPath), std::vector<std::string>{kBitmapInquiryPath});
  camera.RemoveReader();
  EXPECT_EQ(camera.GetFirmwareVersion(), "2.50");
  EXPECT_EQ(camera.GetLimitationRevision(), 7);
  EXPECT_EQ(camera.GetGenericState(), 1);
  EXPECT_EQ(camera.GetGenericCurrentLimitationId(1, 1), 1);
  SDeviceInfo info;
  camera.GetDeviceInfo(info);
  EXPECT_TRUE(info.Data.ToString() == CTempFolder::ReadText(folder / "cache/XY-1.bmp"));
}

}  // namespace
