// The interface's recording operations on real cameras recording through the file recorder
// into a temporary location, with the recording servers behind a scripted remote-PC seam.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreRecording.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/DeviceApiTestSupport.h"
#include "core/managers/CameraManager.h"
#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/recordings/FileRecorder.h"
#include "core/runtime/NotifyRouter.h"
#include "core/storage/StorageLocationManager.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// Server A owns the fixture's remote camera. Server B appears where a test must show that work for
// two servers is split into one request for each.
constexpr const char* kServerA = "192.0.2.1";
constexpr const char* kServerB = "192.0.2.2";

// The servers that answer, every request accepted unless refused, replies given by the test.
class CServers : public CScriptedMessenger {
 public:
  std::vector<CStdStr> GetAnsweringServerAddresses() override { return Answering; }
  // A refused request comes back as job -1 and is not queued, so a test can only answer jobs that
  // were really sent.
  int32_t SendMessengerCommandNotifying(const char* server, const char* request, const char* body, int32_t,
                                        int32_t) override {
    const int32_t job = SendMessengerCommand(server, request, body);
    if (job != -1) Queries.push_back(job);
    return job;
  }
  // The jobs of the queries sent since the last call.
  std::vector<int32_t> TakeQueries() {
    // Empties the list of sent requests as well, so that a later TakePaths shows only what was
    // sent after the queries.
    TakeSent();
    return std::exchange(Queries, {});
  }
  // Plays the reply of one server: the recordings are wrapped in the server's envelope and set as
  // the job's result, and only then is the completion posted. The address goes into both the XML
  // and the result, so pass the server that the job was sent to.
  void Answer(int32_t job, const std::string& recordings, const char* server) {
    Complete(job, "<xml><server IP=\"" + std::string(server) + "\"><Recordings>" + recordings + "</Recordings></server></xml>",
             server, false);
    // The job number travels in the pointer argument. Going through intptr_t first gives it the
    // size of a pointer before the cast.
    NotifyPost(reinterpret_cast<void*>(static_cast<intptr_t>(job)), 2, 13, 33, 0, "");
  }
  // Gives each request as server, space, path, in the order sent. The list is emptied by the call,
  // so successive calls check successive steps of a test.
  std::vector<std::string> TakePaths() {
    std::vector<std::string> paths;
    for (const SSentRequest& request : TakeSent()) paths.push_back(request.Server + " " + request.Path);
    return paths;
  }
  std::vector<CStdStr> Answering;
  std::vector<int32_t> Queries;
};

// Builds one entry of a server's list. The recording ID is the handle plus 50, so handle 3 gets ID
// 53 and a mix-up of the two numbers shows in a stop request, which must carry the handle. The
// trigger is a letter: in these tests mask 0x100 selects M, mask 0x800 selects E, and A is read
// back as trigger 4.
std::string Recording(int32_t device, int32_t handle, const char* trigger) {
  return "<Recording><Handle>" + std::to_string(handle) + "</Handle><RecordingID>" + std::to_string(50 + handle) +
         "</RecordingID><DeviceID>" + std::to_string(device) + "</DeviceID><Trigger>" + trigger +
         "</Trigger><StartTime>14-12-2026 10:11:12</StartTime></Recording>";
}

// The expected stop in the same form as TakePaths returns it, including the space between server
// and path. The two must change together.
std::string Stop(const char* server, const std::string& query) { return std::string(server) + " /recording/stop?" + query; }

// Sets up one camera of this PC and one that belongs to server A. In the trigger masks, kinds in
// the low byte act on recorders running here, while kinds from 0x100 up act on recordings made by
// the server; one mask may hold both, as 0x101 does.
class RecordingOperations : public ::testing::Test {
 protected:
  static constexpr int32_t kCameraType = 17;

  RecordingOperations() {
    // Needed before any local start, which fails when no location exists. RecordType 0x17 is 1 + 2
    // + 4 + 16, so it holds the bit of each local trigger that the tests start successfully.
    SStorageLocation location;
    location.ID = SObvCoreDeviceId(1);
    location.Name = "Store";
    location.FullPath = (m_Folder.Path() + "/").c_str();
    location.RecordType = 0x17;
    m_Manager.AddStorageLocation(location);
    // The key fixes the camera's local ID at 7, and m_CameraId must repeat it to find this camera.
    const SObvCoreDeviceId key(7);
    m_Camera = m_Cameras.AddDevice(kCameraType, "", "Front", nullptr, &key);
    // Local ID 0 with remote ID 12 and a server address names a camera of that server.
    // m_ServerCameraId has to hold the same three values.
    m_ServerCamera =
        m_Cameras.GetOrCreateCachedDevice(kCameraType, "Yard", SObvCoreDeviceId(0, 12, kServerA), kServerA, 80, false, "", 0);
  }

  // Asks the servers for their active recordings; the queries' jobs, in server order.
  std::vector<int32_t> AskActive() {
    std::vector<SObvCoreRecordingItem> items;
    // This first pass only sends the queries. The list stays empty even when a camera here is
    // already recording, as in the StopRecords test. EXPECT is used because the ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(true, false, items), OBV_OK);
    EXPECT_TRUE(items.empty());
    return m_Servers.TakeQueries();
  }

  // The failures reported since the last call.
  std::vector<std::string> Reports() {
    std::vector<std::string> texts;
    for (const SCapturedLine& line : m_Trace.Take()) {
      // The level is tested as a bit, not compared for equality. Lines without the error bit are
      // dropped for good, since Take has already removed them from the capture.
      if ((line.Level & eLogError) != 0) texts.push_back(line.Text);
    }
    return texts;
  }

  // Members are built in this order and destroyed in reverse, so the folder outlives the recorders
  // that write into it, and the camera type stays registered until the camera manager is gone.
  CTempFolder m_Folder;
  CServers m_Servers;
  CFileRecorderFactory m_Recorders;
  CStorageLocationManager m_Manager;
  CRegisteredTestCameras m_Classes{{kCameraType}};
  CCameraManager m_Cameras;
  CRegisteredAdapter m_Adapter;
  CApiTraceCapture m_Trace;
  CDevice* m_Camera = nullptr;
  CDevice* m_ServerCamera = nullptr;
  const SObvCoreExtendedId m_CameraId{7};
  const SObvCoreExtendedId m_ServerCameraId{0, 12, kServerA};
};

TEST_F(RecordingOperations, StartRecordChecksDeviceAndTriggerAndReplacesTheManualRecorder) {
  ASSERT_NE(m_Camera, nullptr);
  ASSERT_NE(m_ServerCamera, nullptr);
  const SObvCoreExtendedId unknown(99);
  struct SCase {
    // Only a pointer is kept, so the IDs must outlive the table; they are a local declared before
    // it and members of the fixture.
    const SObvCoreExtendedId* Id;
    int32_t Trigger;
    int32_t Code;
    std::string Text;
  };
  // The rows run in order against the same cameras, and the counts after the loop depend on the
  // successful ones. Trigger 2 is refused for the server's camera, although the StopRecord test
  // starts it on the local one.
  const SCase cases[] = {
      {&unknown, 1, OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST,
       "Record : start record error(illegal parameter. device doesn't exist(" +
           std::string(CObvCoreApiTrace::FormatId(unknown).c_str()) + ")"},
      {&m_CameraId, 0, OBV_ERR_APP_PARAM_ERROR, "Record : start record error(illegal parameter. Trigger = 0)"},
      {&m_ServerCameraId, 0, OBV_ERR_APP_PARAM_ERROR, "Record : start remote record error(illegal parameter. Trigger = 0)"},
      {&m_ServerCameraId, 2, OBV_ERR_APP_PARAM_ERROR, "Record : start remote record error(illegal parameter. Trigger = 2)"},
      {&m_CameraId, 1, OBV_OK, ""},
      {&m_CameraId, 1, OBV_OK, ""},
      {&m_CameraId, 4, OBV_OK, ""},
      {&m_ServerCameraId, 1, OBV_OK, ""},
      {&m_ServerCameraId, 1, OBV_OK, ""},
      {&m_ServerCameraId, 256, OBV_OK, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(CObvCoreApiTrace::FormatId(*c.Id).c_str()) + " trigger " + std::to_string(c.Trigger));
    EXPECT_EQ(CObvCoreRecording::StartRecord(*c.Id, c.Trigger, 250, 0), c.Code);
    // An empty text in the table stands for no report at all. Reports is called in every round, so
    // no row sees the failure of an earlier one.
    EXPECT_EQ(Reports(), c.Text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Text});
  }
  // A second manual start replaced the first, here and for the server's camera.
  EXPECT_EQ(m_Camera->GetRecorderCount(1), 1);
  EXPECT_EQ(m_Camera->GetRecorderCount(4), 1);
  // Two starts with trigger 1 leave one recorder here. The start with trigger 256 adds none,
  // because it went to the server.
  EXPECT_EQ(m_ServerCamera->GetRecorderCount(0x17), 1);
  // Just one request for the three successful starts on this camera: trigger 1 records here and
  // sends nothing. The request names the camera by its remote ID 12 and passes on the third
  // argument, 250, as the interval.
  EXPECT_EQ(m_Servers.TakePaths(), std::vector<std::string>{std::string(kServerA) + " /recording/start?id=12&interval=250"});

  // Without a location nothing records here, and a server that cannot be reached records nothing.
  ASSERT_TRUE(m_Manager.RemoveStorageLocation(SObvCoreDeviceId(1), false));
  m_Servers.Refuse = true;
  const SCase failures[] = {
      {&m_CameraId, 2, OBV_ERR_RECODING_FATAL, "Record : start record error(internal error. cannot start record)"},
      {&m_ServerCameraId, 1, OBV_ERR_RECODING_FATAL, "Record : start remote record error(local record error)"},
      {&m_ServerCameraId, 256, OBV_ERR_RECODING_FATAL, "Record : start remote record error(remote record error)"},
  };
  for (const SCase& c : failures) {
    SCOPED_TRACE("trigger " + std::to_string(c.Trigger));
    EXPECT_EQ(CObvCoreRecording::StartRecord(*c.Id, c.Trigger, 250, 0), c.Code);
    EXPECT_EQ(Reports(), std::vector<std::string>{c.Text});
  }
}

TEST_F(RecordingOperations, StopRecordStopsTheFirstLocalRecorderAndTheServersRecordingsOfTheKinds) {
  ASSERT_EQ(CObvCoreRecording::StartRecord(m_CameraId, 2, 0, 0), OBV_OK);
  ASSERT_EQ(CObvCoreRecording::StartRecord(m_CameraId, 1, 0, 0), OBV_OK);
  const std::vector<uint8_t> recorders = m_Camera->GetRecorderIds(0x17);
  ASSERT_EQ(recorders.size(), 2u);
  // The mask 0x17 covers both triggers, 1 and 2, yet one call stops one recorder: the first in the
  // order of GetRecorderIds. The second is still there afterwards.
  EXPECT_EQ(CObvCoreRecording::StopRecord(m_CameraId, 0x17), OBV_OK);
  EXPECT_EQ(m_Camera->GetRecorderIds(0x17), std::vector<uint8_t>{recorders[1]});

  const SObvCoreExtendedId unknown(99);
  EXPECT_EQ(CObvCoreRecording::StopRecord(unknown, 1), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Record : Stop local record(local device) error(Device doesn't exist. " +
                                                           std::string(CObvCoreApiTrace::FormatId(unknown).c_str()) + ")"});

  // Server kinds need the servers' answers first.
  m_Servers.Answering = {kServerA};
  const std::vector<int32_t> queries = AskActive();
  ASSERT_EQ(queries.size(), 1u);
  const SObvCoreExtendedId gone(0, 14, kServerA);  // known to the server only
  // The query has been sent but not answered, so there is no list to match against and the stop
  // finds nothing.
  EXPECT_EQ(CObvCoreRecording::StopRecord(gone, 0x100), OBV_ERR_RECODING_REMOTE_REC_NOT_FOUND);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Record : Stop Record error(Active RecordingItem not found)"});
  // Device 14 gets three kinds, and devices 12 and 13 get an M each, so the stops below must match
  // on both device and kind. For device 14, mask 0x100 may pick handle 3 only, and never 5 or 7.
  m_Servers.Answer(queries[0],
                   Recording(14, 3, "M") + Recording(14, 4, "A") + Recording(14, 6, "E") + Recording(12, 5, "M") +
                       Recording(13, 7, "M"),
                   kServerA);

  // The server's kinds are matched without looking the device up.
  EXPECT_EQ(CObvCoreRecording::StopRecord(gone, 0x100), OBV_OK);
  EXPECT_EQ(m_Servers.TakePaths(), std::vector<std::string>{Stop(kServerA, "id=14&trigger=M&handle=3")});
  EXPECT_EQ(CObvCoreRecording::StopRecord(gone, 0x800), OBV_OK);
  EXPECT_EQ(m_Servers.TakePaths(), std::vector<std::string>{Stop(kServerA, "id=14&trigger=E&handle=6")});
  // With a local kind the device itself is needed.
  EXPECT_EQ(CObvCoreRecording::StopRecord(gone, 0x101), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  EXPECT_EQ(m_Servers.TakePaths(), std::vector<std::string>{Stop(kServerA, "id=14&trigger=M&handle=3")});
  EXPECT_EQ(Reports(), std::vector<std::string>{"Record : Stop local record(remote device) error(Device doesn't exist. " +
                                                           std::string(CObvCoreApiTrace::FormatId(gone).c_str()) + ")"});

  ASSERT_EQ(CObvCoreRecording::StartRecord(m_ServerCameraId, 1, 0, 0), OBV_OK);
  // One call handles both halves of the mask: 0x100 stops handle 5 at the server, and 0x001 stops
  // the recorder that was just started here.
  EXPECT_EQ(CObvCoreRecording::StopRecord(m_ServerCameraId, 0x101), OBV_OK);
  EXPECT_EQ(m_Servers.TakePaths(), std::vector<std::string>{Stop(kServerA, "id=12&trigger=M&handle=5")});
  EXPECT_EQ(m_ServerCamera->GetRecorderCount(0x17), 0);
  EXPECT_TRUE(Reports().empty());

  // A stop that cannot be sent is a failure, and the local recorders still stop.
  ASSERT_EQ(CObvCoreRecording::StartRecord(m_ServerCameraId, 1, 0, 0), OBV_OK);
  // Set only after the local start, so that a recorder is running when the server's half fails.
  m_Servers.Refuse = true;
  EXPECT_EQ(CObvCoreRecording::StopRecord(m_ServerCameraId, 0x101), OBV_ERR_RECODING_FATAL);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Record : Stop Record error(internal error)"});
  EXPECT_EQ(m_ServerCamera->GetRecorderCount(0x17), 0);
}

TEST_F(RecordingOperations, StopRecordsSendsTheServersStopsTogether) {
  ASSERT_EQ(CObvCoreRecording::StartRecord(m_CameraId, 1, 0, 0), OBV_OK);
  m_Servers.Answering = {kServerA, kServerB};
  const std::vector<int32_t> queries = AskActive();
  ASSERT_EQ(queries.size(), 2u);
  m_Servers.Answer(queries[0], Recording(14, 3, "M") + Recording(14, 6, "E") + Recording(13, 7, "M"), kServerA);
  m_Servers.Answer(queries[1], Recording(15, 2, "M"), kServerB);
  const std::vector<SObvCoreExtendedId> devices = {m_CameraId, SObvCoreExtendedId(0, 14, kServerA),
                                                   SObvCoreExtendedId(0, 15, kServerB)};
  // The mask 0x900 is 0x100 + 0x800, so M and E match. Both recordings of device 14 are joined
  // with a comma in one request to server A, and server B gets its own. Handle 7 is left alone
  // because device 13 is not in the list.
  EXPECT_EQ(CObvCoreRecording::StopRecords(devices, 0x900), OBV_OK);
  EXPECT_EQ(m_Servers.TakePaths(), (std::vector<std::string>{Stop(kServerA, "id=14&trigger=M&handle=3,id=14&trigger=E&handle=6"),
                                                             Stop(kServerB, "id=15&trigger=M&handle=2")}));
  // The mask had no local kind: the camera's recorder runs on.
  EXPECT_EQ(m_Camera->GetRecorderCount(1), 1);
  EXPECT_EQ(CObvCoreRecording::StopRecords({m_CameraId}, 1), OBV_OK);
  EXPECT_EQ(m_Camera->GetRecorderCount(1), 0);

  m_Servers.Refuse = true;
  EXPECT_EQ(CObvCoreRecording::StopRecords(devices, 0x100), OBV_ERR_RECODING_FATAL);
  // Two servers have stops to receive, but the failure is reported once for the whole call.
  EXPECT_EQ(Reports(), std::vector<std::string>{"Record : Stop Record error(internal error)"});
}

TEST_F(RecordingOperations, ActiveRecordingsComeInTwoPassesAndAreAppended) {
  ASSERT_EQ(CObvCoreRecording::StartRecord(m_CameraId, 1, 0, 0), OBV_OK);
  // Starts with one item already in the list, so that the checks can tell appending from
  // replacing: a failed call leaves the size at 1, and the local pass raises it to 2.
  std::vector<SObvCoreRecordingItem> items(1);
  // With no server answering there is nobody to ask, and the first pass fails instead of returning
  // an empty success.
  EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(true, false, items), OBV_ERR_RECODING_NOT_EXISTS_REMOTE_PC);
  EXPECT_EQ(Reports(),
            std::vector<std::string>{"Record : get active recording Item list error(remote pc not found)"});
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(false, false, items), OBV_OK);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].DeviceID.LocalId, 7);
  EXPECT_EQ(items[1].Trigger, 1);
  EXPECT_EQ(items[1].RecorderId, m_Camera->GetRecorderIds(1).front());

  m_Servers.Answering = {kServerA, kServerB};
  items.clear();
  const std::vector<int32_t> queries = AskActive();
  ASSERT_EQ(queries.size(), 2u);
  const std::string fatal = "Record : get active recording Item list error(fatal error)";
  // The second pass collects what the queries brought. It fails until every queried server has
  // replied: once here with no reply, and once more after server A alone. Neither failure puts
  // anything into the list.
  EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(true, true, items), OBV_ERR_RECODING_FATAL);
  m_Servers.Answer(queries[0], Recording(14, 3, "A"), kServerA);
  EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(true, true, items), OBV_ERR_RECODING_FATAL);
  EXPECT_EQ(Reports(), (std::vector<std::string>{fatal, fatal}));
  EXPECT_TRUE(items.empty());
  m_Servers.Answer(queries[1], "", kServerB);
  EXPECT_EQ(CObvCoreRecording::GetActiveRecordingItemList(true, true, items), OBV_OK);
  // One item comes from server A and the other is the recording running on this PC, so the second
  // pass returns local and remote recordings together. The server's item follows the local one,
  // with its handle 3 as the recorder ID and the letter A turned into trigger 4.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].DeviceID.RemoteId, 14);
  EXPECT_EQ(std::string(items[1].DeviceID.RemoteServerName.c_str()), kServerA);
  EXPECT_EQ(items[1].Trigger, 4);
  EXPECT_EQ(items[1].RecorderId, 3);
}

TEST_F(RecordingOperations, StopRecordingItemTellsWhetherTheStopWasMade) {
  ASSERT_EQ(CObvCoreRecording::StartRecord(m_CameraId, 1, 0, 0), OBV_OK);
  std::vector<SObvCoreRecordingItem> items;
  ASSERT_EQ(CObvCoreRecording::GetActiveRecordingItemList(false, false, items), OBV_OK);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(CObvCoreRecording::StopRecordingItem(items[0]), OBV_OK);
  EXPECT_EQ(m_Camera->GetRecorderCount(1), 0);
  EXPECT_TRUE(Reports().empty());
  // The item still describes a recorder that is already gone, so a repeated stop is an error and
  // not a silent success.
  EXPECT_EQ(CObvCoreRecording::StopRecordingItem(items[0]), OBV_ERR_RECODING_FATAL);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Record : Stop Record error(internal error)"});

  // A server's recording is stopped there; one of a device this PC does not know has no
  // server to go to.
  SObvCoreRecordingItem remote;
  remote.RecordingID = SObvCoreExtendedId(0, 51, kServerA);
  remote.DeviceID = m_ServerCameraId;
  remote.Trigger = 2;
  remote.RecorderId = 1;
  EXPECT_EQ(CObvCoreRecording::StopRecordingItem(remote), OBV_OK);
  EXPECT_EQ(m_Servers.TakePaths(), std::vector<std::string>{Stop(kServerA, "id=12&trigger=S&handle=1")});
  remote.DeviceID = SObvCoreExtendedId(0, 14, kServerA);
  EXPECT_EQ(CObvCoreRecording::StopRecordingItem(remote), OBV_ERR_RECODING_FATAL);
  EXPECT_TRUE(m_Servers.TakePaths().empty());
}

TEST_F(RecordingOperations, RemoteStorageLocationRequestsGoToTheirServers) {
  // Starts at -1, a value no successful call should leave, so the checks prove that the count is
  // written.
  int32_t count = -1;
  const std::vector<SObvCoreExtendedId> ids = {SObvCoreExtendedId(0, 4, kServerA), SObvCoreExtendedId(0, 5, kServerA)};
  EXPECT_EQ(CObvCoreRecording::RequestRemoteStorageLocations(count, ids, {"camera"}, false, false), OBV_OK);
  // Counts locations, not requests: both IDs belong to server A and travel in one request as 4,5.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(m_Servers.TakePaths(), std::vector<std::string>{std::string(kServerA) + " /storagelocation/get?ID=4,5&include=camera"});
  // Nothing cached yet: nothing to save or remove.
  EXPECT_EQ(CObvCoreRecording::RequestSetRemoteStorageLocations(count, ids, {}, false), OBV_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CObvCoreRecording::RequestRemoveRemoteStorageLocations(count, ids, true), OBV_OK);
  EXPECT_EQ(count, 0);

  SObvCoreStorageLocation location;
  location.ID = SObvCoreExtendedId(0, 0, kServerB);
  // The query sent above is still unanswered here. The same add that fails now is accepted once
  // the requests have been cancelled and the locations cleared.
  EXPECT_EQ(CObvCoreRecording::AddRemoteStorageLocation(location, true), OBV_ERR_REMOTEPC_FATAL);
  EXPECT_EQ(CObvCoreRecording::CancelRemoteStorageLocationRequests(true), OBV_OK);
  EXPECT_EQ(CObvCoreRecording::ClearRemoteStorageLocations(), OBV_OK);
  EXPECT_EQ(CObvCoreRecording::AddRemoteStorageLocation(location, true), OBV_OK);
  m_Servers.Refuse = true;
  EXPECT_EQ(CObvCoreRecording::AddRemoteStorageLocation(location, false), OBV_ERR_REMOTEPC_FATAL);
  // Both failed adds give the same text, the one before the cancel and the refused one. The
  // accepted add between them reports nothing.
  EXPECT_EQ(Reports(), (std::vector<std::string>{"Storage Location : Add remote storage location error(internal error)",
                                                            "Storage Location : Add remote storage location error(internal error)"}));
  std::string error = "x";
  EXPECT_EQ(CObvCoreRecording::GetRemoteStorageLocationError(error), OBV_OK);
  EXPECT_EQ(error, "");
}

}  // namespace
