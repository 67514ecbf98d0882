// The remote file camera as the movie player makes it: the server's metadata commands and
// the samples of the stream's part headers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/managers/CameraDetailsXml.h"
#include "core/metadata/cameras/tests/MetaDataCameraTestSupport.h"
#include "core/remote/RemoteFileMetaDataCamera.h"
#include "core/remote/tests/RemotePlaybackSupport.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

class CTestRemoteFileMetaCamera : public CRemoteFileMetaDataCamera {
 public:
  explicit CTestRemoteFileMetaCamera(bool quiet = true) : CRemoteFileMetaDataCamera(quiet) {}
  ~CTestRemoteFileMetaCamera() override {
    Close(true, false);
    GetController().Close(true, false);
  }

  // One stream part (a JPEG-less H.264 key frame) through CraftStoreData.
  void Part(const std::string& lines) {
    CCommandBlock command;
    command.SetDescription("Request Frame");
    command.Info = SImageInfo().ToDataArray();
    CCommandBlock reply;
    reply.Command = CDataArray(("Content-Type: image/h264idr\r\n" + lines).c_str());
    reply.Data = CDataArray("x");
    CDeviceFrame frame;
    CDateTime time;
    bool key = false;
    CraftStoreData(frame, reply, command, time, key);
  }
  bool UseMetaData() { return m_UseMetaData.GetValue(); }
  // The requests the controller holds, "description|request line", and the last body.
  std::vector<std::string> TakeRequests() {
    std::vector<std::string> taken;
    CCommandBlock command;
    while (GetController().PopCommand(command)) {
      taken.push_back(command.GetDescription() + "|" + command.Address.ToString());
      LastBody = command.Data.ToString();
    }
    return taken;
  }
  std::string LastBody;
};

const char kLaterInfo[] =
    "MetaDataInfo: 14-12-2026 10:20:31.250,14-12-2026 10:20:30.500,1765707631,1765707630,1765707631,1\r\n";

std::vector<std::string> NotReadyLines(CRuntimeLogCapture& log) {
  std::vector<std::string> lines;
  for (const SCapturedLine& line : log.Take()) {
    if (line.Text.find("Not ready") != std::string::npos) lines.push_back(line.Text);
  }
  return lines;
}

// Before the server names the playback every command is refused with its own line and
// nothing goes out; the flags stay as they were.
TEST(RemoteFileMetaDataCamera, CommandsWaitForThePlaybackHandle) {
  CPlaybackServices services;
  CTestRemoteFileMetaCamera camera(false);
  ASSERT_TRUE(camera.LoadRecording(RemoteItem(), "Cam 1", CDateTime(), CDateTime(), CDateTime(), 0));
  CRuntimeLogCapture log;
  const SWqzPackage package;
  const std::pair<const char*, std::function<bool()>> cases[] = {
      {"LoadFileMetaData", [&] { return camera.LoadMetaData(3); }},
      {"StartPlaybackMetaData", [&] { return camera.StartPlaybackMetaData(CDateTime::Now()); }},
      {"PauseMetaData", [&] { return camera.PauseMetaData(true); }},
      {"StopPlaybackMetaData", [&] { return camera.StopPlaybackMetaData(); }},
      {"ClearFilterObjectCount", [&] { return camera.ClearFilterObjectCount(false); }},
      {"SetPlaybackPackageInfo", [&] { return camera.SetPlaybackPackageInfo(package); }},
  };
  for (const auto& [operation, call] : cases) {
    SCOPED_TRACE(operation);
    EXPECT_FALSE(call());
    EXPECT_EQ(NotReadyLines(log), std::vector<std::string>{std::string(operation) + ": Not ready(PlaybackHandle)"});
  }
  EXPECT_TRUE(camera.TakeRequests().empty());
  EXPECT_FALSE(camera.IsMetaDataLoaded());
  EXPECT_FALSE(camera.IsPlaybackMetaData());
  EXPECT_FALSE(camera.IsPackageSent());
}

// With the handle: each command's request, the flags it leaves, and an unsent request of
// the same kind replaced rather than queued behind.
TEST(RemoteFileMetaDataCamera, CommandsGoToTheServerWithTheHandle) {
  CPlaybackServices services;
  CTestRemoteFileMetaCamera camera;
  ASSERT_TRUE(camera.LoadRecording(RemoteItem(), "Cam 1", CDateTime(), CDateTime(), CDateTime(), 0));
  camera.Part("Playback-Handle: 7\r\nIndex-Number: 1\r\n");
  ASSERT_TRUE(camera.IsPlaybackReady());

  CDateTime start;
  start.Parse("5-3-2012 09:07:03.045", true);
  struct SCase {
    const char* Name;
    std::function<bool()> Call;
    std::vector<std::string> Requests;
    bool Loaded;
    bool Replaying;
  };
  const SCase cases[] = {
      {"two loads, one request", [&] { return camera.LoadMetaData(3) && camera.LoadMetaData(4); },
       {"loadfile|GET /recording/metadata/loadfile?handle=7&id=4"}, true, false},
      {"start, the time encoded",
       [&] { return camera.StartPlaybackMetaData(start); },
       {"startmetadata|GET /recording/metadata/control?handle=7&command=start&time=5-3-2012%209%3A07%3A03.045"}, true,
       true},
      {"pause", [&] { return camera.PauseMetaData(true); },
       {"pausemetadata|GET /recording/metadata/control?handle=7&command=pause&pause=1"}, true, true},
      {"clearing the counts ends the replay", [&] { return camera.ClearFilterObjectCount(false); },
       {"clearcount|GET /recording/metadata/control?handle=7&command=clearcount"}, true, false},
      {"stop", [&] { return camera.StartPlaybackMetaData(start) && camera.StopPlaybackMetaData(); },
       {"startmetadata|GET /recording/metadata/control?handle=7&command=start&time=5-3-2012%209%3A07%3A03.045",
        "stopmetadata|GET /recording/metadata/control?handle=7&command=stop"},
       true, false},
      {"unload sends nothing", [&] { return camera.UnloadMetaData() && camera.SynchronizeMetaData(start); }, {}, false,
       false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(c.Call());
    EXPECT_EQ(camera.TakeRequests(), c.Requests);
    EXPECT_EQ(camera.IsMetaDataLoaded(), c.Loaded);
    EXPECT_EQ(camera.IsPlaybackMetaData(), c.Replaying);
  }
}

// The package goes out in its "PackageInfo" form and is kept; without that form nothing
// goes out and nothing is kept.
TEST(RemoteFileMetaDataCamera, ThePackageGoesOutAsItsPackageInfoElement) {
  CPlaybackServices services;
  CTestRemoteFileMetaCamera camera;
  ASSERT_TRUE(camera.LoadRecording(RemoteItem(), "Cam 1", CDateTime(), CDateTime(), CDateTime(), 0));
  camera.Part("Playback-Handle: 7\r\nIndex-Number: 1\r\n");
  SWqzPackage package;
  package.Name = "Doors";
  package.ID = 12;

  SetWqzPackageXmlExchange(nullptr);
  EXPECT_FALSE(camera.SetPlaybackPackageInfo(package));
  EXPECT_TRUE(camera.TakeRequests().empty());
  EXPECT_FALSE(camera.IsPackageSent());

  SetWqzPackageXmlExchange(&SWqzPackage::Exchange);
  ASSERT_TRUE(camera.SetPlaybackPackageInfo(package));
  EXPECT_EQ(camera.TakeRequests(), std::vector<std::string>{"setfilter|POST /recording/metadata/setfilter?handle=7"});
  CStructuredElement tree;
  SWqzPackage::Exchange(package, tree, true);
  ASSERT_NE(tree.FindChild("PackageInfo"), nullptr);
  EXPECT_EQ(camera.LastBody, tree.FindChild("PackageInfo")->ExportToXml().c_str());
  EXPECT_NE(camera.LastBody.find("Doors"), std::string::npos);
  EXPECT_TRUE(camera.IsPackageSent());
  SWqzPackage kept;
  ASSERT_TRUE(camera.GetPlaybackPackageInfo(kept));
  EXPECT_EQ(kept.Name, "Doors");
  EXPECT_EQ(kept.ID, 12);
  SetWqzPackageXmlExchange(nullptr);
}

// The stream's metadata: read only with the capability and "Use Meta Data" (which the
// server's field sets), the newest sample kept, and gone with the file.
TEST(RemoteFileMetaDataCamera, StreamPartsKeepTheNewestSample) {
  CPlaybackServices services;
  CTestRemoteFileMetaCamera camera;
  ASSERT_TRUE(camera.LoadRecording(RemoteItem(), "Cam 1", CDateTime(), CDateTime(), CDateTime(), 0));
  SMetaDataAllData sample;
  const auto newest = [&] { return camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), false); };

  camera.Part(std::string("UseMetaData: 1\r\n") + kMetaDataInfoLine);
  EXPECT_EQ(newest(), -1) << "a recording without metadata";
  EXPECT_FALSE(camera.UseMetaData());

  // The recording's metadata flag gives the camera the capability.
  SRecordingItem withMetaData = RemoteItem();
  withMetaData.MetaData = true;
  ASSERT_TRUE(camera.LoadRecording(withMetaData, "Cam 1", CDateTime(), CDateTime(), CDateTime(), 0));
  EXPECT_TRUE(camera.CanMetaData());
  camera.Part("UseMetaData: 1\r\nMetaData-Object: 256,1,0,[7,10,20,30,40,5,6,1,2]\r\n");
  EXPECT_TRUE(camera.UseMetaData());
  EXPECT_EQ(newest(), -1) << "objects without their information";

  camera.Part(kMetaDataInfoLine);
  camera.Part(kLaterInfo);
  CDateTime time;
  ASSERT_GE(camera.GetCurrentMetaData(sample, -1, &time, CDateTime(), CTimeInterval(), false), 0);
  EXPECT_EQ(time.Format("%H:%M:%S.%03L", true), "10:20:31.250");
  // The earlier sample is gone: the nearest to its time is the later one.
  CDateTime earlier;
  earlier.Parse("14-12-2026 10:20:30.250", true);
  ASSERT_GE(camera.GetNearestMetaData(sample, -1, &time, earlier, CTimeInterval(), false), 0);
  EXPECT_EQ(time.Format("%H:%M:%S.%03L", true), "10:20:31.250");
  EXPECT_EQ(camera.GetCurrentMetaData(sample, -1, nullptr, CDateTime(), CTimeInterval(), true), -1) << "no preview";

  camera.Part(std::string("UseMetaData: 0\r\n") + kMetaDataInfoLine);
  EXPECT_EQ(newest(), -1) << "switched off by the server";
  camera.Part(std::string("UseMetaData: 1\r\nPlayback-Handle: 7\r\n") + kMetaDataInfoLine);
  ASSERT_TRUE(camera.LoadMetaData(3));
  ASSERT_GE(newest(), 0);
  camera.UnloadFile();
  EXPECT_EQ(newest(), -1);
  EXPECT_FALSE(camera.IsMetaDataLoaded());
}

}  // namespace
