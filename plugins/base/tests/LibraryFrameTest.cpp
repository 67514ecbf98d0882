// The plug-in frame as the core meets it: a library loaded with dlopen, its two exports, the
// interface's default bodies, and records filled inside the library and handed back through
// its release operations.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plugins/base/LibraryDevice.h"
#include "plugins/tests/support/LibraryHost.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// Gives each test its own host for model A. Objects made in a test body are locals there, so they
// are released before the host member is destroyed.
class LibraryFrameTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use m_Host without
  // checking it again.
  void SetUp() override { ASSERT_TRUE(m_Host.IsReady()) << m_Host.Failure(); }

  CLibraryHost m_Host{TEST_MODEL_A};
};

TEST_F(LibraryFrameTest, LibraryExportsOnlyTheFactoryPair) {
  for (const char* path : {TEST_MODEL_A, TEST_MODEL_B}) {
    // The whole list is compared in this order, so an additional exported symbol fails the test
    // just as a missing one does. A new export has to be added here.
    EXPECT_EQ(DefinedDynamicSymbols(path), (std::vector<std::string>{"FreeLibraryDevice", "LoadLibraryDevice"}))
        << path;
  }
}

// The call itself is the check: there is no result to compare, and a crash would end the run.
TEST_F(LibraryFrameTest, FreeingNullDoesNothing) { m_Host.Free()(nullptr); }

// Runs InterfaceHost as a separate process, which loads model A, makes one object, asks for its
// device information and frees it. Its exit codes 2 to 6 tell which step failed.
TEST_F(LibraryFrameTest, HostWithTheInterfaceAloneDrivesAnObject) {
  // Built with the project's flags, type checks of the sanitizer builds included.
  FILE* pipe = popen((std::string(INTERFACE_HOST) + " " + TEST_MODEL_A + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  // Reads until the program closes its end, so pclose does not wait for a program that is itself
  // blocked on a full pipe.
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  // pclose gives the wait status rather than the bare exit code; 0 means a normal exit with code
  // 0. On Linux, exit code 4 shows up here as 1024.
  EXPECT_EQ(pclose(pipe), 0) << output;
  // The command sends stderr into the same pipe, so a diagnostic printed beside the model name
  // fails this comparison even if the exit code is 0.
  EXPECT_EQ(output, "TEST-A\n");
}

TEST_F(LibraryFrameTest, EachLoadMakesANewObject) {
  auto first = m_Host.Create();
  auto second = m_Host.Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both objects are alive at this point, so different addresses prove two objects. Had the first
  // been released, its address could have been used again.
  EXPECT_NE(first.get(), second.get());
}

// Calls operations that CTestModel does not override and expects the interface's own answers. An
// override added to the model for an operation in this table would make its entry fail.
TEST_F(LibraryFrameTest, OperationsAModelLacksAnswerWithTheirDefaults) {
  auto device = m_Host.Create();
  ASSERT_NE(device, nullptr);
  CLibraryDevice& d = *device;
  SLibDVideoOptionInfo option;
  SLibDIoInfo io;
  SLibDSystemInfo system;
  SLibDConnectInfo connect;
  SLibDVideoSettings video;
  SLibDAudioSettings audio;
  SLibDAlarmSourceList sources;
  SLibDPanTiltSettings panTilt;
  SLibDTourList tours;
  SLibDShadowTourList shadowTours;
  SLibDFrame frame;
  SLibDAudioFrame audioFrame;
  SLibDIoStatusList status;
  SLibDIoOutput output;
  SLibDCameraPosition position;
  SLibDImageArea area;
  SLibDPreset preset;
  SLibDDetectionParam detection;
  SLibDEdgeStorageInfo edge;
  SLibDPlaybackRequest playback;
  int32_t values[4] = {};
  int32_t value = 0;
  // Pairs each call with its name, so a failure can say which operation answered differently. The
  // lambdas capture by reference, so the records above must stay alive until the loop has run.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> notSupported = {
      {"GetVideoOptionInfo", [&] { return d.GetVideoOptionInfo(&option); }},
      {"SetVideoStandard", [&] { return d.SetVideoStandard(1); }},
      {"SetVideoCaptureSize", [&] { return d.SetVideoCaptureSize(640, 480); }},
      {"SetStedraFilter", [&] { return d.SetStedraFilter(true); }},
      {"SetImageMaxSize", [&] { return d.SetImageMaxSize(640, 480, 0); }},
      {"GetIoInfo", [&] { return d.GetIoInfo(&io); }},
      {"InquireSystemInfo", [&] { return d.InquireSystemInfo(&system); }},
      {"GetConnectInfo", [&] { return d.GetConnectInfo(&connect); }},
      {"InquireVideoSettings", [&] { return d.InquireVideoSettings(&video); }},
      {"InquireAudioSettings", [&] { return d.InquireAudioSettings(&audio); }},
      {"InquireAlarmSources", [&] { return d.InquireAlarmSources(&sources); }},
      {"GetPanTiltSettings", [&] { return d.GetPanTiltSettings(&panTilt); }},
      {"SetVideoChannel", [&] { return d.SetVideoChannel(&video); }},
      {"SetAudioCodec", [&] { return d.SetAudioCodec(&audio); }},
      {"SetPanTiltSettings", [&] { return d.SetPanTiltSettings(&panTilt); }},
      {"SetTour", [&] { return d.SetTour(&tours); }},
      {"StopVideoChannel", [&] { return d.StopVideoChannel(2); }},
      {"SetShadowTour", [&] { return d.SetShadowTour(&shadowTours); }},
      {"SetFrameQueueLimit", [&] { return d.SetFrameQueueLimit(10); }},
      {"StartVideoStream", [&] { return d.StartVideoStream(); }},
      {"StopVideoStream", [&] { return d.StopVideoStream(); }},
      {"GetVideoFrame", [&] { return d.GetVideoFrame(&frame); }},
      {"StartAudioStream", [&] { return d.StartAudioStream(); }},
      {"StopAudioStream", [&] { return d.StopAudioStream(); }},
      {"GetAudioFrame", [&] { return d.GetAudioFrame(&audioFrame); }},
      {"StartAlarmMonitoring", [&] { return d.StartAlarmMonitoring(); }},
      {"StopAlarmMonitoring", [&] { return d.StopAlarmMonitoring(); }},
      {"GetIoStatus", [&] { return d.GetIoStatus(&status); }},
      {"SetAlarmOutput", [&] { return d.SetAlarmOutput(&output); }},
      {"GetDetectionRawData", [&] { return d.GetDetectionRawData(values); }},
      {"GetCameraPosition", [&] { return d.GetCameraPosition(&position); }},
      {"MovePanTilt", [&] { return d.MovePanTilt(100, -100); }},
      {"SetPanTiltPosition", [&] { return d.SetPanTiltPosition(0, 0); }},
      {"ZoomToPoint", [&] { return d.ZoomToPoint(5000, 5000, &area); }},
      {"MoveZoom", [&] { return d.MoveZoom(1); }},
      {"SetZoomPosition", [&] { return d.SetZoomPosition(1); }},
      {"SetZoomRelative", [&] { return d.SetZoomRelative(1); }},
      {"ZoomToArea", [&] { return d.ZoomToArea(1, 1, 1, 1, &area); }},
      {"SetFocusMode", [&] { return d.SetFocusMode(true); }},
      {"MoveFocus", [&] { return d.MoveFocus(1); }},
      {"SetFocusPosition", [&] { return d.SetFocusPosition(1); }},
      {"SetExposureMode", [&] { return d.SetExposureMode("Full auto"); }},
      {"SetBacklightCompensation", [&] { return d.SetBacklightCompensation(true); }},
      {"SetExposureValue", [&] { return d.SetExposureValue(1); }},
      {"SetExposureLevel", [&] { return d.SetExposureLevel(1); }},
      {"ClearPreset", [&] { return d.ClearPreset(0); }},
      {"SetPreset", [&] { return d.SetPreset(&preset); }},
      {"CallPreset", [&] { return d.CallPreset(0); }},
      {"GetDayNightMode", [&] { return d.GetDayNightMode(&value); }},
      {"SetDayNightMode", [&] { return d.SetDayNightMode(10); }},
      {"GetClarivexMode", [&] { return d.GetClarivexMode(&value); }},
      {"SetClarivexMode", [&] { return d.SetClarivexMode(1); }},
      {"GetNexorMode", [&] { return d.GetNexorMode(&value); }},
      {"SetNexorMode", [&] { return d.SetNexorMode(1); }},
      {"GetRendilMode", [&] { return d.GetRendilMode(&value); }},
      {"SetRendilMode", [&] { return d.SetRendilMode(1); }},
      {"GetIrLedMode", [&] { return d.GetIrLedMode(&value, &value); }},
      {"SetIrLedMode", [&] { return d.SetIrLedMode(1, 1); }},
      {"StartShadowTour", [&] { return d.StartShadowTour(1); }},
      {"StopShadowTour", [&] { return d.StopShadowTour(); }},
      {"StartShadowTourRecord", [&] { return d.StartShadowTourRecord(1); }},
      {"StopShadowTourRecord", [&] { return d.StopShadowTourRecord(); }},
      {"StartShadowTourPreview", [&] { return d.StartShadowTourPreview(1); }},
      {"StopShadowTourPreview", [&] { return d.StopShadowTourPreview(); }},
      {"SetDetectionParam", [&] { return d.SetDetectionParam(&detection); }},
      {"SetDetectionPositionMode", [&] { return d.SetDetectionPositionMode(1); }},
      {"StartDetectionRawData", [&] { return d.StartDetectionRawData(); }},
      {"StopDetectionRawData", [&] { return d.StopDetectionRawData(); }},
      {"SetTamperingDetection", [&] { return d.SetTamperingDetection(true, 2); }},
      {"SetAudioDetection", [&] { return d.SetAudioDetection(true); }},
      {"SetWqzAlarm", [&] { return d.SetWqzAlarm(1); }},
      {"GetVideoOutMode", [&] { return d.GetVideoOutMode(&value); }},
      {"SetStreamOption", [&] { return d.SetStreamOption(1); }},
      {"GetMountType", [&] { return d.GetMountType(&value); }},
      {"HasCodecCapability", [&] { return d.HasCodecCapability(0xFFFFFFFF); }},
      {"SetCgiLogging", [&] { return d.SetCgiLogging(true); }},
      {"GetEdgeStorageInfo", [&] { return d.GetEdgeStorageInfo(&edge); }},
      {"SetEdgeStorage", [&] { return d.SetEdgeStorage(&edge); }},
      {"StartEdgeStoragePlayback", [&] { return d.StartEdgeStoragePlayback(&playback); }},
      {"DeleteAllEdgeStorage", [&] { return d.DeleteAllEdgeStorage(); }},
      {"DeleteEdgeStorageRecording", [&] { return d.DeleteEdgeStorageRecording("clip"); }},
      {"SetEdgeStorageOption", [&] { return d.SetEdgeStorageOption(true); }},
      {"Reserved24", [&] { return d.Reserved24(-1); }},
      {"Reserved28", [&] { return d.Reserved28(0x7FFFFFFF); }},
      {"Reserved40", [&] { return d.Reserved40(); }},
      {"Reserved41", [&] { return d.Reserved41(); }},
      {"Reserved42", [&] { return d.Reserved42(1); }},
      {"Reserved95", [&] { return d.Reserved95(-100); }},
      {"Reserved101", [&] { return d.Reserved101(0); }},
      {"Reserved102", [&] { return d.Reserved102(1); }},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows all the
  // operations that differ.
  for (const auto& [name, call] : notSupported) EXPECT_EQ(call(), kLibDNotSupported) << name;
  // Three reserved operations answer differently from the table. InterfaceHost.cpp relies on the
  // first of them too and expects it to give 0.
  EXPECT_EQ(d.Reserved96(), kLibDNothingDone);
  // These two report success without any help from the model, so their answer does not tell a
  // caller that a model implements them.
  EXPECT_EQ(d.Reserved105(), kLibDDone);
  EXPECT_EQ(d.Reserved106(), kLibDDone);
}

TEST_F(LibraryFrameTest, RecordTheLibraryLeavesAloneKeepsItsDefaults) {
  auto device = m_Host.Create();
  ASSERT_NE(device, nullptr);
  SLibDDeviceInfo info;
  ASSERT_EQ(device->GetDeviceInfo(&info), kLibDDone);
  // This is the one field the model writes. The values checked after it come from the record's own
  // initial state, so they show that passing through the library does not reset the rest.
  EXPECT_EQ(info.modelName, "TEST-A");
  EXPECT_EQ(info.maker, "Unknown");
  EXPECT_EQ(info.version, "Unknown");
  EXPECT_EQ(info.fourthText, "1.0.0.0");
  EXPECT_EQ(info.fifthText, "Corvell Corporation");
  EXPECT_EQ(info.firstCount, -1);
  EXPECT_EQ(info.videoInputCount + info.audioInputCount + info.audioOutputCount + info.ioCount + info.panTiltCount, 0);
  EXPECT_FALSE(info.multiInputEncoder || info.furtherFlags[0] || info.furtherFlags[1] || info.furtherFlags[2]);
}

// Each release empties exactly the lists its pair filled and keeps the others.
TEST_F(LibraryFrameTest, ReleasesEmptyWhatTheirGetFilledAndNothingElse) {
  auto device = m_Host.Create();
  ASSERT_NE(device, nullptr);
  CLibraryDevice& d = *device;
  // One release operation under test. Run returns the result of the release, which the loop at the
  // end compares, and checks the lists itself.
  struct SCase {
    const char* Name;
    std::function<int32_t(bool fill)> Run;  // fills first when asked, then releases
  };
  // Each case makes its record on the host side, has the library fill it, and passes it back to
  // the matching release. Lists that the release keeps are destroyed later with the record, in the
  // host.
  const std::vector<SCase> cases = {
      {"VideoCodecInfo",
       [&](bool fill) {
         // The model adds two codecs, each with nested lists of sizes, rates and qualities.
         // Emptying `codecs` takes the nested lists along, while the two names and the two
         // integers stay.
         SLibDVideoCodecList list;
         if (fill) { EXPECT_EQ(d.GetVideoCodecInfo(&list), kLibDDone); }
         const int32_t result = d.ReleaseVideoCodecInfo(&list);
         EXPECT_TRUE(list.codecs.empty());
         EXPECT_EQ(list.codecNames.size(), fill ? 2u : 0u);
         EXPECT_EQ(list.integerList.size(), fill ? 2u : 0u);
         return result;
       }},
      {"AudioInfo",
       [&](bool fill) {
         // The kept lists have different lengths, 2 and 1, so a mix-up between `items` and
         // `secondItems` would show.
         SLibDAudioInfo info;
         if (fill) { EXPECT_EQ(d.GetAudioInfo(&info), kLibDDone); }
         const int32_t result = d.ReleaseAudioInfo(&info);
         EXPECT_TRUE(info.codecs.empty() && info.secondCodecs.empty());
         EXPECT_EQ(info.items.size(), fill ? 2u : 0u);
         EXPECT_EQ(info.secondItems.size(), fill ? 1u : 0u);
         return result;
       }},
      {"PanTiltInfo",
       [&](bool fill) {
         // The two day/night modes, 0 and 10, must survive, while the exposure modes go together
         // with their nested choices.
         SLibDPanTiltInfo info;
         if (fill) { EXPECT_EQ(d.GetPanTiltInfo(&info), kLibDDone); }
         const int32_t result = d.ReleasePanTiltInfo(&info);
         EXPECT_TRUE(info.exposureModes.empty() && info.zoomTable.empty() && info.protocols.empty());
         EXPECT_EQ(info.dayNightModes.size(), fill ? 2u : 0u);
         return result;
       }},
      {"Tours",
       [&](bool fill) {
         SLibDTourList list;
         if (fill) { EXPECT_EQ(d.InquireTours(&list), kLibDDone); }
         const int32_t result = d.ReleaseTours(&list);
         EXPECT_TRUE(list.tours.empty());
         return result;
       }},
      {"ShadowTours",
       [&](bool fill) {
         SLibDShadowTourList list;
         if (fill) { EXPECT_EQ(d.InquireShadowTours(&list), kLibDDone); }
         const int32_t result = d.ReleaseShadowTours(&list);
         EXPECT_TRUE(list.tours.empty());
         return result;
       }},
      {"PresetList",
       [&](bool fill) {
         std::vector<SLibDPreset> list;
         if (fill) { EXPECT_EQ(d.GetPresetList(&list), kLibDDone); }
         const int32_t result = d.ReleasePresetList(&list);
         EXPECT_TRUE(list.empty());
         return result;
       }},
      {"DetectionParam",
       [&](bool fill) {
         std::vector<SLibDDetectionParam> list;
         // The model writes through this pointer without testing it, so a real variable is needed
         // although its value is not checked here.
         int32_t positionMode = 0;
         if (fill) { EXPECT_EQ(d.GetDetectionParam(&list, &positionMode), kLibDDone); }
         const int32_t result = d.ReleaseDetectionParam(&list);
         EXPECT_TRUE(list.empty());
         return result;
       }},
      {"ClearDetectionParam",
       [&](bool fill) {
         SLibDDetectionParam param;
         if (fill) {
           // Here the host fills the lists and the library empties them, the reverse of the other
           // cases, so memory allocated on the host side is let go inside the library.
           for (SLibDDetectionWindow& window : param.windows) window.points = {{1, 2}, {3, 4}};
           param.windows[0].threshold = 50;
         }
         const int32_t result = d.ClearDetectionParam(&param);
         for (const SLibDDetectionWindow& window : param.windows) EXPECT_TRUE(window.points.empty());
         // The release clears the points and leaves the other window fields: 50 stays when it was
         // set, and an untouched record keeps its initial -1.
         EXPECT_EQ(param.windows[0].threshold, fill ? 50 : -1);
         return result;
       }},
      {"EdgeStorageList",
       [&](bool fill) {
         SLibDRecordedClipList list;
         // Filling goes through the search operation; the release is named after the list, not
         // after the search.
         if (fill) { EXPECT_EQ(d.SearchEdgeStorage(&list), kLibDDone); }
         const int32_t result = d.ReleaseEdgeStorageList(&list);
         EXPECT_TRUE(list.empty());
         return result;
       }},
  };
  for (const SCase& test : cases) {
    // The second round releases a record that was never filled, which must succeed as well. Nine
    // cases make 18 runs.
    for (const bool fill : {true, false}) {
      // The checks sit inside the lambdas, so without this trace a failure would not tell whether
      // the record had been filled.
      SCOPED_TRACE(std::string(test.Name) + (fill ? " filled" : " empty"));
      EXPECT_EQ(test.Run(fill), kLibDDone);
    }
  }
}

// A null record counts as nothing to release and gets the same answer as an empty one.
TEST_F(LibraryFrameTest, ReleasesIgnoreANullRecord) {
  auto device = m_Host.Create();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->ReleaseVideoCodecInfo(nullptr), kLibDDone);
  EXPECT_EQ(device->ReleasePresetList(nullptr), kLibDDone);
  EXPECT_EQ(device->ClearDetectionParam(nullptr), kLibDDone);
}

TEST_F(LibraryFrameTest, ObjectsNamingOneLogFileShareIt) {
  // Declared outside the inner block, so the folder is still there when the log is read after both
  // objects have gone.
  CTempFolder folder;
  const std::string log = folder / "Shared.txt";
  {
    auto first = m_Host.Create();
    auto second = m_Host.Create();
    ASSERT_TRUE(first && second);
    const SLibDConnectInfo connect;
    for (CLibraryDevice* device : {first.get(), second.get()}) {
      // The name has to come first: the model only stores it here, and SetConnectInfo opens the
      // log under the stored name.
      device->SetLogFileName(log.c_str());
      device->SetConnectInfo(&connect);
    }
    // Destroying the object destroys its logger, which lets go of the file. The second object
    // still holds it, so no closing banner may appear yet.
    first.reset();
    EXPECT_EQ(CTempFolder::ReadText(log).find("LogFile Closed"), std::string::npos);
  }
  const std::string text = CTempFolder::ReadText(log);
  // The first and the last hit are at the same place, which rules out a second opening banner from
  // the second object.
  EXPECT_EQ(text.find("LogFile Opened."), text.rfind("LogFile Opened."));
  // The closing banner appears once the last holder is gone, without an explicit Close by the
  // model.
  EXPECT_NE(text.find("LogFile Closed"), std::string::npos);
}

// Two libraries in one process each keep their own copy of the base: their objects name
// themselves and start with their own log file name.
TEST(LibrariesSideBySide, KeepTheirOwnCopiesOfTheBase) {
  CLibraryHost hostA(TEST_MODEL_A);
  CLibraryHost hostB(TEST_MODEL_B);
  ASSERT_TRUE(hostA.IsReady() && hostB.IsReady());
  // Declared after the hosts, so the objects are destroyed first, while the host of the library
  // that made them still exists.
  auto a = hostA.Create();
  auto b = hostB.Create();
  ASSERT_TRUE(a && b);

  SLibDDeviceInfo infoA, infoB;
  a->GetDeviceInfo(&infoA);
  b->GetDeviceInfo(&infoB);
  EXPECT_EQ(infoA.modelName, "TEST-A");
  EXPECT_EQ(infoB.modelName, "TEST-B");

  std::string nameA, nameB;
  // The test model uses this operation to hand out the logger's default file name; no error is
  // involved.
  a->GetLastErrorText(&nameA);
  b->GetLastErrorText(&nameB);
  // Each name carries that of its own library. If both libraries resolved to one copy of the base,
  // the two results would be the same.
  EXPECT_EQ(nameA, "plugins_test_model_ALog.txt");
  EXPECT_EQ(nameB, "plugins_test_model_BLog.txt");
}

}  // namespace
