// The self-describing microphone's discovery through the audio manager against the fake
// camera serving a generic camera's profile (tools/peers/generic_camera.py).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/drivers/tests/GenericMicrophoneTestSupport.h"
#include "core/managers/AudioManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

constexpr const char* kMicrophoneDescription =
    "Model=XY-1&GenericCameraVersion=1.0&Bitmap=true&AudioInCodecList=g711_64,G726_32,g726_16&Revision=3";

std::string MicrophoneProfile(const std::string& description = kMicrophoneDescription, const std::string& model = "XY-1") {
  return "{\"model\": \"" + model + "\", \"soft_version\": \"1.20\", \"serial\": \"77\", \"description\": " +
         JsonText(description) + ", \"bitmap\": {\"width\": 3, \"height\": 2}}";
}

// The picture the peer serves, as generic_camera.py writes it.
std::string ProfileBitmap(const CTempFolder& folder, const std::string& profile) {
  const std::string made = folder / "made";
  std::string output;
  const int status = RunCommand(folder,
                                "/usr/bin/python3 " REELVANT_SOURCE_DIR "/tools/peers/generic_camera.py cache " +
                                    folder.Write("profile.json", profile) + " " + made,
                                &output);
  EXPECT_EQ(status, 0) << output;
  return CTempFolder::ReadText(made + "/XY-1.bmp");
}

bool IsDiscovery(const std::string& target) {
  return target.rfind("/command/camera.cgi", 0) != 0 && target != "/audio";
}

// The fake camera with the profile's discovery routes; codec commands are taken, "/audio"
// is not served unless given.
class CGenericCameraPeer {
 public:
  explicit CGenericCameraPeer(const std::string& profile, const std::string& routes = "") {
    EXPECT_TRUE(Camera.Start("{\"=profile\": " + profile + ", \"/command/camera.cgi*\": {\"body\": \"OK\"}" + routes +
                             "}"));
  }
  // The discovery requests the camera received since the last call, in order.
  std::vector<std::string> DiscoveryRequests() {
    std::vector<SCameraRequest> requests;
    EXPECT_TRUE(Camera.TakeRequests(requests));
    std::vector<std::string> targets;
    for (const SCameraRequest& request : requests) {
      if (IsDiscovery(request.Target)) targets.push_back(request.Target);
    }
    return targets;
  }
  // The same up to and including the target, waiting for it; a microphone that keeps asking
  // for other things is a failure, not a wait without end.
  std::vector<std::string> DiscoveryRequestsThrough(const std::string& last) {
    std::vector<std::string> targets;
    SCameraRequest request;
    for (int32_t read = 0; read < 100 && Camera.NextRequest(request); ++read) {
      if (IsDiscovery(request.Target)) targets.push_back(request.Target);
      if (request.Target == last) return targets;
    }
    ADD_FAILURE() << last << " was not requested";
    return targets;
  }
  void Aim(CTestGenericMicrophone& microphone) {
    microphone.Create(nullptr, nullptr, nullptr);
    microphone.Port().SetServerName("127.0.0.1");
    microphone.Port().SetServerPort(Camera.Port());
  }

  CFakeCamera Camera;
};

const std::vector<std::string> kColdDiscovery = {"/command/inquiry.cgi?inq=system", "/ConfigInfo.txt",
                                                 "/appearance.bmp"};

TEST(CorvellJqmGenericMicrophonePeer, TheAudioManagerMakesTheMicrophone) {
  RegisterGenericMicrophoneClass();
  CAudioManager manager;
  for (const auto& [asked, typeName] : {std::pair{"Generic Camera", ""}, std::pair{"XY-1", "XY-1"}}) {
    std::unique_ptr<CDevice> device(manager.CreateNew(60, asked, true, "", 0));
    ASSERT_NE(dynamic_cast<CCorvellJqmGenericMicrophone*>(device.get()), nullptr) << asked;
    EXPECT_EQ(device->GetTypeName(), typeName) << asked;
    EXPECT_EQ(device->GetName(), "Generic Camera Microphone");
  }
  RegisterDeviceClass(14, 60, nullptr);
}

TEST(CorvellJqmGenericMicrophonePeer, ColdDiscoveryThenTheSameVersionAgain) {
  CTempFolder folder;
  const std::string profile = MicrophoneProfile();
  CGenericCameraPeer peer(profile);
  CTestGenericMicrophone microphone("", false);
  peer.Aim(microphone);
  CAudioManager manager;

  // Another thread looks at the discovery state while the replies come in.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      microphone.HasGenericInfo();
      microphone.GetGenericState();
      microphone.Info();
    }
  });
  const bool found = manager.RequestGenericInfo(&microphone, false, 20000);
  done = true;
  watcher.join();
  ASSERT_TRUE(found);

  EXPECT_EQ(peer.DiscoveryRequests(), kColdDiscovery);
  EXPECT_FALSE(microphone.IsRunning()) << "the manager closes what it opened";
  EXPECT_EQ(microphone.GetTypeName(), "XY-1");
  EXPECT_EQ(microphone.GetFirmwareVersion(), "1.20");
  EXPECT_EQ(microphone.GetGenericState(), 1);
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 2, 4}));
  const SDeviceInfo info = microphone.Info();
  EXPECT_EQ(info.Model, "XY-1");
  EXPECT_EQ(info.FirmwareVersion, "1.0");
  EXPECT_EQ(info.ConfigInfo, kMicrophoneDescription);
  EXPECT_TRUE(info.Data.ToString() == ProfileBitmap(folder, profile));

  // Asked again with the same firmware: only the model is confirmed.
  microphone.ResetGenericState();
  EXPECT_TRUE(manager.RequestGenericInfo(&microphone, false, 20000));
  EXPECT_EQ(peer.DiscoveryRequests(), std::vector<std::string>{"/command/inquiry.cgi?inq=system"});
  EXPECT_EQ(microphone.GetGenericState(), 0);
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 2, 4}));
}

TEST(CorvellJqmGenericMicrophonePeer, WarmFromACacheFolder) {
  CTempFolder folder;
  std::string output;
  ASSERT_EQ(RunCommand(folder,
                       "/usr/bin/python3 " REELVANT_SOURCE_DIR "/tools/peers/generic_camera.py cache " +
                           folder.Write("profile.json", MicrophoneProfile()) + " " + folder / "cache",
                       &output),
            0)
      << output;
  SetGenericFilesFolder((folder / "cache").c_str());
  // The camera's own picture differs from the cached one, which stays.
  CGenericCameraPeer peer(MicrophoneProfile(), ", \"/appearance.bmp\": {\"body\": \"BM-camera\"}");
  CTestGenericMicrophone microphone("XY-1", false);
  peer.Aim(microphone);
  CAudioManager manager;
  microphone.AddReader();  // keeps it running for the announced picture's request
  const bool found = manager.RequestGenericInfo(&microphone, false, 20000);
  SetGenericFilesFolder("");
  ASSERT_TRUE(found);
  const std::vector<std::string> asked = peer.DiscoveryRequestsThrough(kBitmapInquiryPath);
  microphone.RemoveReader();
  EXPECT_EQ(asked, std::vector<std::string>{"/appearance.bmp"});
  EXPECT_TRUE(peer.DiscoveryRequests().empty());

  EXPECT_EQ(microphone.GetFirmwareVersion(), "1.20");
  EXPECT_EQ(microphone.GetGenericVersion(), "1.0");
  EXPECT_EQ(microphone.GetParameterRevision(), 3);
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_TRUE(microphone.Info().Data.ToString() == CTempFolder::ReadText(folder / "cache/XY-1.bmp"));
}

TEST(CorvellJqmGenericMicrophonePeer, AVersionRestoredWithoutADescriptionIsNoStall) {
  CGenericCameraPeer peer(MicrophoneProfile());
  CTestGenericMicrophone microphone("XY-1", false);
  microphone.FirmwareVersion().InitValue("1.20");
  peer.Aim(microphone);
  CAudioManager manager;
  ASSERT_TRUE(manager.RequestGenericInfo(&microphone, false, 20000));
  EXPECT_EQ(peer.DiscoveryRequests(), kColdDiscovery);
  EXPECT_EQ(microphone.Qualities(), (std::vector<int32_t>{0, 2, 4}));
}

// Discoveries that never complete: the microphone runs for a reader, and the camera's next
// request shows that the last reply was handled.
TEST(CorvellJqmGenericMicrophonePeer, DiscoveriesThatChangeNothing) {
  struct SCase {
    const char* Name;
    const char* TypeName;
    const char* Description;
    std::vector<std::string> Asked;
    int32_t State;
  };
  const SCase cases[] = {
      {"another model", "ZZ-9", kMicrophoneDescription, {"/command/inquiry.cgi?inq=system"}, -1},
      {"format version 2", "XY-1", "Model=XY-1&GenericCameraVersion=2.0&AudioInCodecList=g726_32&Revision=3",
       {"/command/inquiry.cgi?inq=system", "/ConfigInfo.txt"}, 0},
      {"empty value", "XY-1", "Model=XY-1&GenericCameraVersion=1.0&AudioInCodecList=&Revision=3",
       {"/command/inquiry.cgi?inq=system", "/ConfigInfo.txt"}, 0},
  };
  for (const SCase& c : cases) {
    CGenericCameraPeer peer(MicrophoneProfile(c.Description));
    CTestGenericMicrophone microphone(c.TypeName, false);
    peer.Aim(microphone);
    CAudioManager manager;
    microphone.AddReader();
    EXPECT_TRUE(manager.RequestGenericInfo(&microphone, false, 0)) << c.Name;
    const std::vector<std::string> asked = peer.DiscoveryRequestsThrough(c.Asked.back());
    SCameraRequest next;
    EXPECT_TRUE(peer.Camera.NextRequest(next)) << c.Name;
    EXPECT_EQ(microphone.GetGenericState(), c.State) << c.Name;
    EXPECT_FALSE(microphone.HasGenericInfo()) << c.Name;
    EXPECT_FALSE(microphone.IsDescriptionRead()) << c.Name;
    EXPECT_TRUE(microphone.Info().ConfigInfo.empty()) << c.Name;
    EXPECT_EQ(microphone.Qualities(), std::vector<int32_t>{0}) << c.Name;
    microphone.RemoveReader();
    EXPECT_EQ(asked, c.Asked) << c.Name;
  }
}

const std::string kServedAudio(1280, 'a');

// The microphone discovered against one camera, then aimed at another that serves "/audio",
// with "G726 32 Kbps" asked for while the device is closed.
void DiscoverThenAimAtAudio(CAudioManager& manager, CTestGenericMicrophone& microphone,
                            std::optional<CGenericCameraPeer>& peer, const std::function<void()>& beforeSelect = {}) {
  {
    CGenericCameraPeer discovery(MicrophoneProfile());
    discovery.Aim(microphone);
    ASSERT_TRUE(manager.RequestGenericInfo(&microphone, false, 20000));
  }
  peer.emplace(MicrophoneProfile(), ", \"/audio\": {\"body\": \"" + kServedAudio + "\", \"hold\": true}");
  microphone.Port().SetServerPort(peer->Camera.Port());
  if (beforeSelect) beforeSelect();
  IProperty* quality = microphone.FindProperty("Audio Quality", false, false);
  ASSERT_NE(quality, nullptr);
  ASSERT_EQ(quality->FindItem("G726 32 Kbps"), 1);
  quality->SelectItem(1);
}

// Runs the microphone for a reader until it stored two frames; each must be G.726 at
// 32 kbit/s, cut as such, and stamped within the run.
void ExpectARunOfG726At32k(CTestGenericMicrophone& microphone) {
  const CDateTime opened = CDateTime::Now();
  microphone.AddReader();
  ASSERT_TRUE(microphone.Record.WaitFor([&] { return microphone.Stored >= 2; }));
  microphone.RemoveReader();
  for (const SStoredAudioFrame& frame : StoredAudioFrames(microphone.Frames())) {
    EXPECT_EQ(frame.Info.Codec, eAudioCodecG726);
    EXPECT_EQ(frame.Info.BitRate, 32000);
    EXPECT_EQ(frame.Bytes, kServedAudio.substr(0, 640));
    EXPECT_FALSE(frame.Time < opened) << "stamped before the run began";
  }
}

TEST(CorvellJqmGenericMicrophonePeer, StreamsWithADescribedCodec) {
  CAudioManager manager;
  CTestGenericMicrophone microphone("", false);
  std::optional<CGenericCameraPeer> peer;
  ASSERT_NO_FATAL_FAILURE(DiscoverThenAimAtAudio(manager, microphone, peer));
  ASSERT_NO_FATAL_FAILURE(ExpectARunOfG726At32k(microphone));
  std::vector<SCameraRequest> requests;
  ASSERT_TRUE(peer->Camera.TakeRequests(requests));
  // The codec command and the stream come on connections of their own, in either order.
  std::vector<std::string> targets;
  for (const SCameraRequest& request : requests) targets.push_back(request.Target);
  EXPECT_THAT(targets, ::testing::IsSupersetOf({std::string("/command/camera.cgi?AudioIn=on&AudInCodec=g726_32"),
                                                std::string("/audio")}));
}

// A stream request the last run queued and never sent carries that run's codec and time: the
// next run sets the codec first and streams with a record of its own.
TEST(CorvellJqmGenericMicrophonePeer, ARunDoesNotSendTheStreamRequestOfTheLastRun) {
  CAudioManager manager;
  CTestGenericMicrophone microphone("", false);
  std::optional<CGenericCameraPeer> peer;
  // Left as by a run closed before its thread took it: recorded as G.711, the codec of then.
  ASSERT_NO_FATAL_FAILURE(
      DiscoverThenAimAtAudio(manager, microphone, peer, [&] { microphone.OnIdleCommand(nullptr); }));
  ASSERT_NO_FATAL_FAILURE(ExpectARunOfG726At32k(microphone));
}

}  // namespace
