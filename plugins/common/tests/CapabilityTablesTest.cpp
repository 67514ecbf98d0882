// The capability tables: the getters and their gates, the rebuilds through the resolution
// filter, readers during rebuilds, and the test camera loaded as a maker plug-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/LibraryHost.h"

namespace {

// Checks which capability getters answer, how the video codec list is rebuilt and filtered, and
// whether readers get a consistent copy meanwhile. Each test makes its own test camera, whose
// constructor builds the list once; the size, standard and filter setters then replace it.
// CodecList copies the list out and SizeLabels reduces one codec to its labels, which are compared
// with the expected lists. No test here connects to a camera. The last test repeats one filter
// case through the plug-in library and its host.
std::vector<std::string> SizeLabels(const SLibDVideoCodecList& list, size_t codec = 0) {
  std::vector<std::string> labels;
  for (const SLibDResolution& size : list.codecs.at(codec).imageSizes) labels.push_back(size.label);
  return labels;
}

// The check is an EXPECT because a fatal assertion needs a function that returns void, so the list
// is returned even after a refused call.
SLibDVideoCodecList CodecList(CLibraryDevice& camera) {
  SLibDVideoCodecList list;
  EXPECT_EQ(camera.GetVideoCodecInfo(&list), kLibDDone);
  return list;
}

// Labels are compared in list order. The last entry follows the video standard: 720x576 for
// standard 0, 720x480 for standard 1.
const std::vector<std::string> kWide = {"640x360", "1280x720", "1920x1080", "720x576"};
const std::vector<std::string> kWideNtsc = {"640x360", "1280x720", "1920x1080", "720x480"};
const std::vector<std::string> kFourByThree = {"320x240", "640x480", "1280x960", "1600x1200", "720x576"};

TEST(CapabilityTablesTest, CountsOfTheDeviceInformationGateTheGetters) {
  // Counts put into the device information, and the result each getter must then give. Audio needs
  // an input or an output, not both, as the output-only row shows. A video count of 4 opens the
  // codec getter just as 1 does.
  struct SCase {
    const char* Name;
    int32_t Video, AudioIn, AudioOut, PanTilt;
    int32_t CodecResult, AudioResult, PanTiltResult;
  };
  const SCase cases[] = {
      {"everything", 1, 1, 1, 1, kLibDDone, kLibDDone, kLibDDone},
      {"no video", 0, 1, 0, 1, kLibDNotSupported, kLibDDone, kLibDDone},
      {"no audio", 1, 0, 0, 1, kLibDDone, kLibDNotSupported, kLibDDone},
      {"audio output only", 1, 0, 1, 1, kLibDDone, kLibDDone, kLibDDone},
      {"no pan/tilt", 4, 0, 0, 0, kLibDDone, kLibDNotSupported, kLibDNotSupported},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    SLibDDeviceInfo counts = CTestCamera::DefaultDeviceInfo();
    counts.videoInputCount = test.Video;
    counts.audioInputCount = test.AudioIn;
    counts.audioOutputCount = test.AudioOut;
    counts.panTiltCount = test.PanTilt;
    CTestCamera camera(counts);

    // Records a refused getter would leave as they were.
    SLibDVideoCodecList codecs;
    codecs.codecNames = {"untouched"};
    SLibDAudioInfo audio;
    audio.items = {{"untouched", 1}};
    SLibDPanTiltInfo panTilt;
    // No real table has a negative count, so -5 at the end proves that a refused call did not
    // write.
    panTilt.presetCount = -5;
    EXPECT_EQ(camera.GetVideoCodecInfo(&codecs), test.CodecResult);
    EXPECT_EQ(camera.GetAudioInfo(&audio), test.AudioResult);
    EXPECT_EQ(camera.GetPanTiltInfo(&panTilt), test.PanTiltResult);

    if (test.CodecResult == kLibDDone) {
      EXPECT_EQ(codecs.codecNames, (std::vector<std::string>{"JPEG", "MPEG4"}));
      EXPECT_EQ(SizeLabels(codecs, 1), kWide);
    } else {
      EXPECT_EQ(codecs.codecNames, std::vector<std::string>{"untouched"});
    }
    if (test.AudioResult == kLibDDone) {
      ASSERT_EQ(audio.codecs.size(), 1u);
      EXPECT_EQ(audio.codecs[0].codecName, "G711");
      EXPECT_EQ(audio.items.size(), 2u);
      EXPECT_TRUE(audio.keepBitOrder);
    } else {
      EXPECT_EQ(audio.items.size(), 1u);
      // A filled record has this flag set, so false shows that the refusal came before any field
      // was written.
      EXPECT_FALSE(audio.keepBitOrder);
    }
    EXPECT_EQ(panTilt.presetCount, test.PanTiltResult == kLibDDone ? 20 : -5);
  }
}

TEST(CapabilityTablesTest, IdentityRecordsAreCopied) {
  CTestCamera camera;
  SLibDDeviceInfo device;
  ASSERT_EQ(camera.GetDeviceInfo(&device), kLibDDone);
  EXPECT_EQ(device.modelName, "TEST-CAM");
  EXPECT_EQ(device.panTiltCount, 1);
  SLibDVideoOptionInfo option;
  ASSERT_EQ(camera.GetVideoOptionInfo(&option), kLibDDone);
  EXPECT_EQ(option.portRange, "80,1024-65535");
}

TEST(CapabilityTablesTest, PanTiltSettingsAreKeptAsGiven) {
  CTestCamera camera;
  SLibDPanTiltSettings settings;
  settings.exposureMode = "Shutter Priority";
  settings.controlChannel = 3;
  EXPECT_EQ(camera.SetPanTiltSettings(&settings), kLibDDone);
  // Read into a second record, so the values can only have come from the camera.
  SLibDPanTiltSettings copy;
  EXPECT_EQ(camera.GetPanTiltSettings(&copy), kLibDDone);
  EXPECT_EQ(copy.exposureMode, "Shutter Priority");
  EXPECT_EQ(copy.controlChannel, 3);
}

TEST(CapabilityTablesTest, NullRecordsAreRefused) {
  CTestCamera camera;
  // The camera is never connected, so the null check has to come before anything that needs a
  // connection; otherwise some calls would give another result. The name is printed on failure,
  // since the loop has one check for the whole table.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> operations = {
      {"GetDeviceInfo", [&] { return camera.GetDeviceInfo(nullptr); }},
      {"GetVideoOptionInfo", [&] { return camera.GetVideoOptionInfo(nullptr); }},
      {"GetVideoCodecInfo", [&] { return camera.GetVideoCodecInfo(nullptr); }},
      {"GetPanTiltInfo", [&] { return camera.GetPanTiltInfo(nullptr); }},
      {"InquireSystemInfo", [&] { return camera.InquireSystemInfo(nullptr); }},
      {"SetConnectInfo", [&] { return camera.SetConnectInfo(nullptr); }},
      {"GetConnectInfo", [&] { return camera.GetConnectInfo(nullptr); }},
      {"GetLastErrorText", [&] { return camera.GetLastErrorText(nullptr); }},
      {"InquireVideoSettings", [&] { return camera.InquireVideoSettings(nullptr); }},
      {"SetVideoChannel", [&] { return camera.SetVideoChannel(nullptr); }},
      {"InquireAudioSettings", [&] { return camera.InquireAudioSettings(nullptr); }},
      {"SetAudioCodec", [&] { return camera.SetAudioCodec(nullptr); }},
      {"SetPanTiltSettings", [&] { return camera.SetPanTiltSettings(nullptr); }},
      {"GetPanTiltSettings", [&] { return camera.GetPanTiltSettings(nullptr); }},
      {"SetLogFileName", [&] { return camera.SetLogFileName(nullptr); }},
  };
  for (const auto& [name, operation] : operations) EXPECT_EQ(operation(), kLibDOutOfRange) << name;
}

TEST(CapabilityTablesTest, RebuildsUseTheirArgumentsOnceAndFilterAFreshList) {
  struct SCase {
    const char* Name;
    std::function<int32_t(CTestCamera&)> Rebuild;
    // Arguments the list build must receive, in the order standard, width, height; -1 means that
    // no capture size is given.
    SBuildCall Build;
    std::vector<std::string> Sizes;
  };
  // A size stays only if it fits in both directions. With 1280 by 720 the 4:3 list loses 1600x1200
  // and also 1280x960, whose width fits but whose height of 960 is more than 720; 720x576 fits and
  // stays. Without a capture size, as in the stedra and standard rows, the wide list comes back
  // whole.
  const SCase cases[] = {
      {"capture size", [](CTestCamera& c) { return c.SetVideoCaptureSize(1280, 960); }, {0, 1280, 960},
       {"320x240", "640x480", "1280x960", "720x576"}},
      {"capture size of the wide list", [](CTestCamera& c) { return c.SetVideoCaptureSize(1280, 720); },
       {0, 1280, 720}, {"320x240", "640x480", "720x576"}},
      {"stedra", [](CTestCamera& c) { return c.SetStedraFilter(true); }, {0, -1, -1}, kWide},
      {"largest image size", [](CTestCamera& c) { return c.SetImageMaxSize(1280, 720, 1); }, {1, 1280, 720},
       {"320x240", "640x480", "720x480"}},
      {"standard", [](CTestCamera& c) { return c.SetVideoStandard(1); }, {1, -1, -1}, kWideNtsc},
  };
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    CTestCamera camera;
    // Taking the builds also clears them, so the comparison after the rebuild sees that one alone
    // and fails if a setter builds twice.
    EXPECT_EQ(camera.TakeBuilds(), (std::vector<SBuildCall>{{0, -1, -1}}));  // the constructor's
    EXPECT_EQ(test.Rebuild(camera), kLibDDone);
    EXPECT_EQ(camera.TakeBuilds(), std::vector<SBuildCall>{test.Build});
    const SLibDVideoCodecList list = CodecList(camera);
    EXPECT_EQ(SizeLabels(list, 0), test.Sizes);
    EXPECT_EQ(SizeLabels(list, 1), test.Sizes);
    // Only image sizes go.
    EXPECT_EQ(list.codecs[0].frameRates.size(), 3u);
    EXPECT_EQ(list.codecs[1].bitRates.size(), 2u);
  }
}

TEST(CapabilityTablesTest, RebuildsRememberNothingOfEachOther) {
  CTestCamera camera;
  camera.SetVideoCaptureSize(1280, 720);
  camera.SetStedraFilter(false);
  // Neither the capture size nor its filter stays.
  EXPECT_EQ(SizeLabels(CodecList(camera)), kWide);
  camera.SetImageMaxSize(640, 480, 1);
  // 1600x1200 is the largest size of the 4:3 list, so nothing is cut. The last entry must be
  // 720x576, which belongs to standard 0, although SetImageMaxSize was called with 1.
  camera.SetVideoCaptureSize(1600, 1200);
  // The standard given to SetImageMaxSize is not the current standard either.
  EXPECT_EQ(SizeLabels(CodecList(camera)), kFourByThree);
  camera.SetVideoCaptureSize(640, 480);
  // Setting the standard that is already in force still rebuilds, which brings back the sizes cut
  // for 640x480.
  camera.SetVideoStandard(0);
  EXPECT_EQ(SizeLabels(CodecList(camera)), kWide);
}

TEST(CapabilityTablesTest, ReadersDuringRebuildsSeeWholeLists) {
  CTestCamera camera;
  std::atomic<bool> done{false};
  std::thread rebuilder([&] {
    // Each round replaces the list twice, 4000 rebuilds in all, while the main thread keeps
    // copying it.
    for (int i = 0; i < 2000; ++i) {
      camera.SetVideoCaptureSize(1920, 1080);
      camera.SetVideoStandard(1);
    }
    done = true;
  });
  int32_t reads = 0;
  // Bad reads are counted and judged after the join. Leaving the test early through a fatal
  // assertion would destroy a joinable std::thread, which terminates the process.
  int32_t halfBuilt = 0;
  // The second condition ensures at least one read even if the rebuilder is done before the loop
  // starts.
  while (!done || reads == 0) {
    const SLibDVideoCodecList list = CodecList(camera);
    ++reads;
    // The counts are tested first, because SizeLabels(list, 1) throws when there is no second
    // codec. Equal labels in both codecs rule out a half-filtered list, and the list of either
    // standard is accepted.
    const bool whole = list.codecs.size() == 2 && list.codecNames.size() == 2 &&
                       SizeLabels(list, 0) == SizeLabels(list, 1) &&
                       (SizeLabels(list, 0) == kWide || SizeLabels(list, 0) == kWideNtsc);
    if (!whole) ++halfBuilt;
  }
  rebuilder.join();
  EXPECT_EQ(halfBuilt, 0) << "of " << reads << " reads";
}

TEST(CapabilityTablesTest, MakerPlugInNeedsTheFilterLibraryAndFiltersThroughIt) {
  // Compared for equality, so an additional exported symbol fails the test as much as a missing
  // one.
  EXPECT_EQ(DefinedDynamicSymbols(TEST_CAMERA_LIBRARY),
            (std::vector<std::string>{"FreeLibraryDevice", "LoadLibraryDevice"}));
  const std::vector<std::string> needed = NeededLibraries(TEST_CAMERA_LIBRARY);
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libCorvellCommonFilter.so"), needed.end());

  CLibraryHost host(TEST_CAMERA_LIBRARY);
  ASSERT_TRUE(host.IsReady()) << host.Failure();
  // Declared after the host, so it is destroyed while the host still exists.
  auto camera = host.Create();
  ASSERT_NE(camera, nullptr);
  // Same size and same result as the first rebuild case, this time with the filter in a library of
  // its own.
  EXPECT_EQ(camera->SetVideoCaptureSize(1280, 960), kLibDDone);
  SLibDVideoCodecList list;
  ASSERT_EQ(camera->GetVideoCodecInfo(&list), kLibDDone);
  EXPECT_EQ(SizeLabels(list), (std::vector<std::string>{"320x240", "640x480", "1280x960", "720x576"}));
  EXPECT_EQ(camera->ReleaseVideoCodecInfo(&list), kLibDDone);
  EXPECT_TRUE(list.codecs.empty());
}

}  // namespace
