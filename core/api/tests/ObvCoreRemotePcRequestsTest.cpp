// The core interface's requests to recording servers, through the real remote PC manager
// and notify-handler manager, as the fake recording servers receive them and as the
// application learns of their completion.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/api/ObvCoreGenericLimitation.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreRemoteDevice.h"
#include "core/api/ObvCoreRemotePc.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreValueRecords.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/camera/DeviceGroup.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/managers/IoManager.h"
#include "core/managers/RemotePcServices.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/tests/RuntimeLogCapture.h"
#include "platform/os/tests/support/PollUntil.h"

namespace {

// The order of the members matters, since they are destroyed from the last to the first: the trace
// and the completions go before the managers, and the server outlives m_Remote, whose
// interrogators talk to it. CObvCoreNotifyHandlerManager is left out on purpose: tests that need
// one create it as a local, so that they can also check what happens at its end and without it.
class ObvCoreRemotePcRequests : public ::testing::Test {
 protected:
  // Starts the server before adding interrogator 1, because the port is taken from the running
  // server. It does not call Open(), so a test that wants the polling opens the interrogator
  // itself. Use it inside ASSERT_TRUE: false means that either step failed.
  bool Start(const std::string& routes) {
    return m_Server.Start(routes) && AddInterrogator(m_Remote, 1, "127.0.0.1", m_Server.Port()) != nullptr;
  }
  // "METHOD target body" of the next request the server received.
  std::string Next() {
    SServerRequest request;
    // When no request comes, the text "none" shows up in the failed comparison instead of an empty
    // string.
    if (!m_Server.NextRequest(request)) return "none";
    // The body follows after a space only if there is one: "GET /x?y=1", but "POST /x ab".
    return request.Method + " " + request.Target + (request.Body.empty() ? "" : " " + request.Body);
  }
  // Takes the reports out of the trace, which is why tests call it and drop the result just before
  // the calls they want to check.
  std::vector<std::string> Reports() { return m_Trace.TakeReports(); }

  CInterrogatorClass m_InterrogatorClass;
  CFakeRecordingServer m_Server;
  CIoManager m_Io;
  CCameraManager m_Cameras;
  CRemotePcManager m_Remote;
  CApiTraceCapture m_Trace;
  CCompletions m_Completions;
};

// Return codes of the waited-for requests, and the completion each posts.
TEST_F(ObvCoreRemotePcRequests, CameraGroupRequestsCompleteOrSendNothing) {
  // The set route answers 404 on purpose. Its row still expects OBV_OK and a completion, because
  // the return code tells whether a request went out and not how the server answered it.
  ASSERT_TRUE(Start(R"({"routes": {"/cameragroup/get*": {"body": "<xml/>"}, "/cameragroup/set*": {"status": 404}}})"));
  {
    // The block ends the manager's life before the trace is read further down, so that what it
    // reports about its handlers at its end is captured too. The last call of the test also needs
    // it gone.
    CObvCoreNotifyHandlerManager manager;
    struct SRow {
      const char* Name;
      std::function<int32_t()> Call;
      int32_t Code;
      int32_t Completion;  // 0: none
      const char* Report;
    };
    const std::vector<SRow> rows = {
        {"get", [] { return CObvCoreRemotePc::GetRemoteCameraGroup("127.0.0.1"); }, OBV_OK, 4138, nullptr},
        {"set refused by the server", [] { return CObvCoreRemotePc::SetRemoteCameraGroup("127.0.0.1"); }, OBV_OK,
         4141, nullptr},
        {"get from a server nobody serves", [] { return CObvCoreRemotePc::GetRemoteCameraGroup("10.66.9.9"); },
         OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE, 0, "Remote Pc : get remote camera group. request message is none."},
        {"set to a server nobody serves", [] { return CObvCoreRemotePc::SetRemoteCameraGroup("10.66.9.9"); },
         OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE, 0, "Remote Pc : Set remote camera group. request message is none."},
    };
    for (const SRow& row : rows) {
      SCOPED_TRACE(row.Name);
      Reports();
      EXPECT_EQ(row.Call(), row.Code);
      if (row.Completion != 0) {
        // Waits for the completion, as it need not have been posted by the time the call returns.
        // The size is asserted before the first element is read.
        const std::vector<SReplyCompletion> seen = m_Completions.Wait(1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].NotifyID, row.Completion);
        EXPECT_EQ(seen[0].Data, 0);
      }
      EXPECT_TRUE(m_Completions.Take().size() <= 1u);
      const std::vector<std::string> reports = Reports();
      // Only the rows that send nothing have a text to compare; what the others trace is left
      // unchecked.
      if (row.Report != nullptr) {
        EXPECT_EQ(reports, std::vector<std::string>({row.Report}));
      }
    }
    // Empties the trace, so that the loop after the block sees only what is added from here on,
    // the manager's own destruction included.
    m_Trace.Take();
  }
  // Every handler completed or went with the call that sent nothing: none is left unfinished.
  // A completed one may still be in the list (it is marked finished just after its post, so
  // the next call's purge can miss it), and the manager then reports it as remaining.
  for (const SCapturedLine& line : m_Trace.Take())
    EXPECT_EQ(line.Text.find("NotifyHandler error"), std::string::npos) << line.Text;

  // Without the notify-handler manager no handler can be made.
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteCameraGroup("127.0.0.1"), OBV_ERR_REMOTEPC_FATAL);
  EXPECT_EQ(Reports(), std::vector<std::string>({"Remote Pc : get remote camera group error(internal error)"}));
}

// The storage setting goes back to a server only after one was read.
TEST_F(ObvCoreRemotePcRequests, StorageSettingIsSentOnlyAfterOneWasRead) {
  // The get route hands out the setting that the later POST has to carry back, so the attribute
  // values here and in the last two checks belong together.
  ASSERT_TRUE(Start(R"({"routes": {"/storagesetting/get*": )" +
                    RemoteReply("<xml><server><StorageSetting CleanupEnable=\"1\" CleanupStartTime=\"01-02-2013 03:04:05\" "
                          "StorageMode=\"2\"/></server></xml>") +
                    R"(, "/storagesetting/set*": {"body": ""}}})"));
  CObvCoreNotifyHandlerManager manager;
  Reports();
  EXPECT_EQ(CObvCoreRemotePc::SendRemoteStorageSetting("127.0.0.1"), OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE);
  EXPECT_EQ(Reports(), std::vector<std::string>({"Remote Pc : Send remote storage setting. request message is none."}));

  ASSERT_EQ(CObvCoreRemotePc::RequestRemoteStorageSetting("127.0.0.1"), OBV_OK);
  // Takes the GET off the server's queue; otherwise the Next() below would return it in place of
  // the POST.
  EXPECT_EQ(Next(), "GET /storagesetting/get?");
  // The completion marks the point from which a setting is held. Without this wait the send below
  // could still find none. at(0) throws on an empty result where an index would read past the end.
  ASSERT_EQ(m_Completions.Wait(1).at(0).NotifyID, 4148);
  EXPECT_EQ(CObvCoreRemotePc::SendRemoteStorageSetting("127.0.0.1"), OBV_OK);
  const std::string sent = Next();
  EXPECT_EQ(sent.rfind("POST /storagesetting/set? ", 0), 0u) << sent;
  // Compares fragments only, which leaves the layout and attribute order of the XML free.
  EXPECT_NE(sent.find("CleanupEnable=\"1\""), std::string::npos) << sent;
  EXPECT_NE(sent.find("StorageMode=\"2\""), std::string::npos) << sent;
}

// Each request kind once, as the server receives it; a body makes a POST.
TEST_F(ObvCoreRemotePcRequests, RequestsReachTheServer) {
  // The wildcard route accepts whatever path a row asks for, since the test is about what arrives
  // and not about the reply.
  ASSERT_TRUE(Start(R"({"routes": {"*": {"body": ""}}})"));
  SObvCoreExtendedId recording;
  recording.RemoteId = 12;
  recording.RemoteServerName = "127.0.0.1";
  // Copied from recording so that both name the same server; only the id differs, 34 against 12.
  SObvCoreExtendedId detail = recording;
  detail.LocalId = 0;
  detail.RemoteId = 34;
  std::vector<SObvCoreRecordingItem> items(1);
  items[0].RecordingID = recording;
  int32_t job = 0;
  const uint8_t bytes[] = {'a', 'b'};
  struct SRow {
    const char* Name;
    std::function<int32_t()> Call;
    const char* Request;  // the request line's start
  };
  // The lambdas capture job, the ids and the items by reference, so these locals must outlive the
  // rows. The record count is asked with the same target as the system-alert setting, hence the
  // same text in two rows.
  const std::vector<SRow> rows = {
      {"command without a body",
       [&] { return CObvCoreRemotePc::SendRemoteCommand(&job, "127.0.0.1", "/x?y=1", nullptr, 0, false, 1, 2); },
       "GET /x?y=1"},
      {"command with a body",
       [&] { return CObvCoreRemotePc::SendRemoteCommand(&job, "127.0.0.1", "/x", bytes, 2, false, 1, 2); },
       "POST /x ab"},
      {"system-alert setting", [] { return CObvCoreRemotePc::RequestRemoteSystemAlertSetting("127.0.0.1"); },
       "GET /systemalertsetting/get?"},
      {"system-alert setting sent", [] { return CObvCoreRemotePc::SendRemoteSystemAlertSetting("127.0.0.1"); },
       "POST /systemalertsetting/set? "},
      {"record count", [] { return CObvCoreRemotePc::RequestRemoteRecordCount("127.0.0.1"); },
       "GET /systemalertsetting/get?"},
      {"server time", [] { return CObvCoreRemotePc::RequestRemoteServerTime("127.0.0.1"); }, "GET /servertime/get?"},
      {"restore", [&] { return CObvCoreRemotePc::RestoreRemoteRecording(recording, {}, {}, &job); },
       "GET /recording/restore?recording=12"},
      {"unrestore detail", [&] { return CObvCoreRemotePc::UnrestoreRemoteRecordingDetail(recording, detail, &job); },
       "GET /recording/unrestore?recording=12"},
      {"delete", [&] { return CObvCoreRemotePc::DeleteRemoteRecordings("127.0.0.1", items); },
       "POST /recording/delete?"},
      {"alarm info", [&] { return CObvCoreRemotePc::RequestRemoteRecordingAlarmInfo("127.0.0.1", items); },
       "POST /recording/alarm?"},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.Name);
    job = 0;
    EXPECT_EQ(row.Call(), OBV_OK);
    // Takes one request per call, which keeps rows and requests in step: a row that sent two would
    // make the next row fail.
    const std::string request = Next();
    // rfind with position 0 matches only at the start, so this is a prefix check, and parameters
    // after the prefix may vary.
    EXPECT_EQ(request.rfind(row.Request, 0), 0u) << request;
  }

  // Nothing sent: 900 without a job id to hand back, OBV_OK with -1 where there is one.
  EXPECT_EQ(CObvCoreRemotePc::RequestRemoteServerTime("10.66.9.9"), OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE);
  EXPECT_EQ(CObvCoreRemotePc::DeleteRemoteRecordings("10.66.9.9", items), OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE);
  // A caller that looks only at the return code would take this for a sent command; the job id of
  // -1 tells otherwise.
  EXPECT_EQ(CObvCoreRemotePc::SendRemoteCommand(&job, "10.66.9.9", "/x", nullptr, 0, false, 1, 2), OBV_OK);
  EXPECT_EQ(job, -1);
}

// One recording-list job per server, pending until cancelled; other ids change nothing.
TEST_F(ObvCoreRemotePcRequests, RecordingListsArePendingPerServerUntilCancelled) {
  ASSERT_TRUE(Start(R"({"routes": {"*": {"body": ""}}})"));
  // The other two servers have nobody listening; their jobs end in errors. No reply takes a
  // job off the pending list here.
  ASSERT_NE(AddInterrogator(m_Remote, 2, "127.0.0.2", m_Server.Port()), nullptr);
  ASSERT_NE(AddInterrogator(m_Remote, 3, "127.0.0.3", m_Server.Port()), nullptr);
  std::vector<SObvCoreExtendedId> devices;
  for (const char* server : {"127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.3"}) {
    SObvCoreExtendedId id;
    id.RemoteId = static_cast<int32_t>(devices.size() + 1);
    id.RemoteServerName = server;
    devices.push_back(id);
  }
  std::vector<int32_t> jobs;
  ASSERT_EQ(CObvCoreRemotePc::RequestRemoteRecordingLists(devices, {}, {}, 1, 31, &jobs), OBV_OK);
  ASSERT_EQ(jobs.size(), 3u);
  // The whole vectors are compared, so the pending list must also keep the order in which the jobs
  // were handed out.
  EXPECT_EQ(m_Remote.GetPendingRecordingListJobs(), jobs);

  // 30000 is the id that belongs to no job of this request: it neither fails the call nor turns up
  // among the cancelled ones.
  EXPECT_EQ(CObvCoreRemotePc::CancelRemoteRecordingLists({jobs[1], 30000}), OBV_OK);
  EXPECT_EQ(m_Remote.GetCancelledRecordingListJobs(), std::vector<int32_t>({jobs[1]}));
  // Cancelling notes the job as cancelled but does not take it off the pending list, so all three
  // are still there.
  EXPECT_EQ(m_Remote.GetPendingRecordingListJobs(), jobs);
}

// Answers from what the core holds, with the codes of a server not yet (or never) heard.
TEST_F(ObvCoreRemotePcRequests, CacheQueriesAnswerFromWhatTheCoreHolds) {
  // The interrogator is not opened, so no polling starts and its lists stay as this test sets
  // them.
  CRemotePcInterrogator* interrogator = AddInterrogator(m_Remote, 1, "10.66.3.3", 80);
  ASSERT_NE(interrogator, nullptr);
  SObvCoreExtendedId gate;
  gate.RemoteId = 2;
  gate.RemoteServerName = "10.66.3.3";
  SObvCoreExtendedId other = gate;
  other.RemoteId = 1;
  std::vector<SObvCoreRemoteDevice> devices;
  std::vector<SObvCoreExtendedId> ids;
  std::vector<SObvCoreStorageLocation> locations;
  std::string text = "x";
  int32_t groupId = 0;
  Reports();

  // Before the server's first answer, and for a server nobody serves.
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerDevices(devices, gate, false, false),
            OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET);
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteStorageLocationIds("10.66.9.9", ids), OBV_ERR_REMOTEPC_FATAL);
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteStorageLocationList("10.66.9.9", locations), OBV_ERR_REMOTEPC_FATAL);
  // The "(2)" belongs to the call for the ids, the first of the two that failed. The "not yet"
  // answer before them adds no report.
  EXPECT_EQ(Reports(), std::vector<std::string>({"Remote Pc : Get storage location list error(internal error(2))",
                                                 "Remote Pc : Get storage location list error(internal error)"}));

  // Stands in for a server's reply: the parsed element goes straight into the interrogator's
  // cache, with an empty element as the storage list.
  CStructuredElement list;
  ASSERT_TRUE(
      list.ImportFromXml(R"(<server IP="10.66.3.3" name="S"><camera ID="2" name="Gate" type="JQM-Q12"/></server>)"));
  interrogator->SetCachedLists(list, CStructuredElement());
  // Name and id must both fit. "Gate" is listed under id 2, so asking for it under id 1 gives
  // OBV_FALSE, which is an answer and not an error.
  EXPECT_EQ(CObvCoreRemotePc::HasRemoteDevice("Gate", eDeviceCategoryCamera, "10.66.3.3", gate), OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::HasRemoteDevice("Gate", eDeviceCategoryCamera, "10.66.3.3", other), OBV_FALSE);

  // The device groups: the top group holds 1, so 2 with no others, then the first gap.
  EXPECT_EQ(CObvCoreRemotePc::GetUnusedDeviceGroupId(groupId), OBV_OK);
  EXPECT_EQ(groupId, 2);
  // With 1, 2 and 4 taken the answer must be 3. Neither the number of groups plus one (4) nor the
  // highest id plus one (5) would give that.
  for (int32_t id : {2, 4}) {
    CDeviceGroup group;
    group.Name = "G" + std::to_string(id);
    group.Id = id;
    group.SecondAttribute = 1;
    m_Cameras.AddGroup(group, -1);
  }
  EXPECT_EQ(CObvCoreRemotePc::GetUnusedDeviceGroupId(groupId), OBV_OK);
  EXPECT_EQ(groupId, 3);

  // No manager reports a sync error.
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteDeviceSyncErrors(text), OBV_FALSE);
  EXPECT_EQ(text, "");
}

// An interrogator whose server can be marked as having answered.
class CAnsweredInterrogator : public CRemotePcInterrogator {
 public:
  // Clears only the no-reply bit of the inherited error status, so that the server counts as heard
  // without any exchange over the network.
  void MarkAnswered() { m_ErrorStatus.ClearBits(kErrorStatusNoReply); }
};

// A server's cached description as the interface hands it out: the server records, the
// interrogator ids, the devices of a server and the edits kept in step with requests.
TEST_F(ObvCoreRemotePcRequests, ServerDescriptionsAnswerFromTheCache) {
  // Must come before AddInterrogator: the factory registered here for the interrogator type makes
  // it create the subclass, and the static_cast below relies on that.
  RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType,
                      [](bool, const char*) -> CDevice* { return new CAnsweredInterrogator(); });
  auto* interrogator = static_cast<CAnsweredInterrogator*>(AddInterrogator(m_Remote, 1, "10.66.3.3", 80));
  ASSERT_NE(interrogator, nullptr);
  CStructuredElement devices;
  CStructuredElement storage;
  // One list for the cases below: camera 2 is shared, camera 5 describes itself in genericinfo, IO
  // box 6 has camera 2 as its parent, and camera 9 belongs to a server further down, so it must
  // not appear among the devices of "Main".
  ASSERT_TRUE(devices.ImportFromXml(
      R"(<server IP="10.66.3.3" name="Main" port="8080">)"
      R"(<camera ID="2" name="Gate" type="JQM-Q12" TypeName="JQM-Q12N" share="1"/>)"
      R"(<camera ID="5" name="Dome" type="Generic Camera" TypeName="unused">)"
      R"(<genericinfo Model="GC-9" FirmwareVersion="1.00" GenericVersion="2.1" LimitationRevision="3" )"
      R"(ParameterRevision="4"/></camera>)"
      R"(<iobox ID="6" name="Relay" ParentID="2"/>)"
      R"(<server IP="10.66.3.4" name="Sub" port="81"><camera ID="9" name="Deep"/></server>)"
      R"(</server>)"));
  ASSERT_TRUE(storage.ImportFromXml(R"(<server IP="10.66.3.3"><storagelocation ID="7" Name="Disk"/></server>)"));
  interrogator->SetCachedLists(devices, storage);
  // Sets the remote id and the server name only, which is how a device of a recording server is
  // named here; the local id keeps its default.
  const auto remoteId = [](int32_t id, const char* server = "10.66.3.3") {
    SObvCoreExtendedId key;
    key.RemoteId = id;
    key.RemoteServerName = server;
    return key;
  };
  const auto remoteIds = [](const std::vector<SObvCoreRemoteDevice>& list) {
    std::vector<int32_t> ids;
    for (const SObvCoreRemoteDevice& device : list) ids.push_back(device.ID.RemoteId);
    return ids;
  };

  // The calls from here to GetInterrogatorOfDevice answer from the cached lists although the
  // server has not been marked as heard. GetRemoteServerInfo further down insists on that mark.
  int32_t count = -1;
  std::vector<SObvCoreRemoteDeviceTree> servers;
  ASSERT_EQ(CObvCoreRemotePc::GetRemotePcList(count, servers, false, false), OBV_OK);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].Name + " " + servers[0].Description, "Main 10.66.3.3");
  ASSERT_EQ(servers[0].Children.size(), 1u);
  EXPECT_EQ(servers[0].Children[0].Name, "Sub");

  // The interrogator's id carries the address its port resolves.
  SObvCoreExtendedId id;
  ASSERT_EQ(CObvCoreRemotePc::GetInterrogatorId(id, "10.66.3.3", false), OBV_OK);
  EXPECT_EQ(id.LocalId, 1);
  EXPECT_EQ(id.RemoteServerName, "10.66.3.3");
  // Reset, so that the local id 1 must come from this call and not from the one before.
  id = SObvCoreExtendedId();
  ASSERT_EQ(CObvCoreRemotePc::GetInterrogatorOfDevice(id, "10.66.3.3", 6, false), OBV_OK);
  EXPECT_EQ(id.LocalId, 1);
  EXPECT_EQ(CObvCoreRemotePc::GetInterrogatorId(id, "10.66.9.9", false), OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);
  // The server is known here but lists no device 77; the code is the same as for an unknown
  // server.
  EXPECT_EQ(CObvCoreRemotePc::GetInterrogatorOfDevice(id, "10.66.3.3", 77, false),
            OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST);

  // The server record, once the server has answered: its own devices by category and
  // sharing, the servers below it bare.
  SObvCoreRemoteDeviceTree info;
  // The lists are in the cache already, but the no-reply bit still stands, and that decides the
  // answer.
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerInfo(info, "10.66.3.3", -1, false, false),
            OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET);
  interrogator->MarkAnswered();
  struct SInfoCase {
    int32_t Category;
    bool SharedOnly;
    std::vector<int32_t> Devices;
  };
  // Category -1 takes devices of any category, the camera category drops IO box 6, and shared only
  // leaves camera 2, the one with share="1".
  for (const SInfoCase& c : {SInfoCase{-1, false, {2, 5, 6}}, SInfoCase{eDeviceCategoryCamera, false, {2, 5}},
                             SInfoCase{-1, true, {2}}}) {
    SCOPED_TRACE(::testing::Message() << c.Category << " " << c.SharedOnly);
    ASSERT_EQ(CObvCoreRemotePc::GetRemoteServerInfo(info, "10.66.3.3", c.Category, c.SharedOnly, false), OBV_OK);
    EXPECT_EQ(info.Name + " " + info.Description + " " + std::to_string(info.Port), "Main 10.66.3.3 8080");
    EXPECT_EQ(remoteIds(info.Devices), c.Devices);
    ASSERT_EQ(info.Children.size(), 1u);
    EXPECT_TRUE(info.Children[0].Devices.empty());
  }
  // "Sub" is known only as an entry inside the list of "Main" and has no interrogator of its own,
  // so asking for it by address does not bring out that entry.
  SObvCoreRemoteDeviceTree none;
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerInfo(none, "10.66.3.4", -1, false, false),
            OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET);

  // A device and those whose parent it is.
  std::vector<SObvCoreRemoteDevice> found;
  ASSERT_EQ(CObvCoreRemotePc::GetRemoteServerDevices(found, remoteId(2), false, false), OBV_OK);
  EXPECT_EQ(remoteIds(found), std::vector<int32_t>({2, 6}));
  std::vector<SObvCoreExtendedId> ids;
  // Shared only: IO box 6 carries no share attribute and drops out, although its parent stays.
  ASSERT_EQ(CObvCoreRemotePc::GetRemoteServerDeviceIds(ids, remoteId(2), true, false), OBV_OK);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].RemoteId, 2);

  // A self-describing camera states its model and versions; another device its TypeName.
  struct SGenericCase {
    int32_t Id;
    std::string Text;  // name, type, alias, TypeName, versions and revisions
  };
  // The parts are joined with single spaces, so an empty one shows as an extra space: "Dome 60
  // GC-9" has an empty alias. For camera 5 the model GC-9 takes the place of its TypeName
  // "unused". Camera 2 has no genericinfo, so both versions are empty and both revisions 0.
  for (const SGenericCase& c :
       {SGenericCase{5, "Dome 60  GC-9 1.00 2.1 3 4"}, SGenericCase{2, "Gate 58  JQM-Q12N   0 0"}}) {
    SCOPED_TRACE(c.Id);
    std::string name, alias, typeName, firmware, generic;
    int32_t type = 0, limitation = 0, parameter = 0;
    ASSERT_EQ(CObvCoreRemotePc::GetRemoteGenericInfo(remoteId(c.Id), name, type, alias, typeName, firmware, generic,
                                                     limitation, parameter),
              OBV_OK);
    EXPECT_EQ(name + " " + std::to_string(type) + " " + alias + " " + typeName + " " + firmware + " " + generic + " " +
                  std::to_string(limitation) + " " + std::to_string(parameter),
              c.Text);
  }
  // One string and one number serve for all the out parameters, because the failed lookup is
  // expected to write none of them.
  std::string name = "kept";
  int32_t type = 0;
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteGenericInfo(remoteId(77), name, type, name, name, name, name, type, type),
            OBV_ERR_REMOTEPC_FATAL);
  EXPECT_EQ(name, "kept");

  // Names and storage locations of the server.
  EXPECT_EQ(CObvCoreRemotePc::GetServerName("10.66.3.3", name), OBV_OK);
  EXPECT_EQ(name, "Main");
  // The two name calls differ for an unknown server: this one falls back to the address it was
  // given, GetRemoteServerName gives an empty name, and both answer OBV_OK.
  EXPECT_EQ(CObvCoreRemotePc::GetServerName("10.66.9.9", name), OBV_OK);
  EXPECT_EQ(name, "10.66.9.9");
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerName("10.66.3.3", name), OBV_OK);
  EXPECT_EQ(name, "Main");
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerName("10.66.9.9", name), OBV_OK);
  EXPECT_EQ(name, "");
  SObvCoreExtendedId location;
  ASSERT_EQ(CObvCoreRemotePc::GetRemoteStorageLocationIdByName("10.66.3.3", "Disk", location), OBV_OK);
  EXPECT_EQ(location.RemoteId, 7);
  EXPECT_EQ(location.RemoteServerName, "10.66.3.3");
  // An unknown name is no error, so a caller has to check the id for 0. The 7 left from the call
  // before shows that the 0 is written.
  ASSERT_EQ(CObvCoreRemotePc::GetRemoteStorageLocationIdByName("10.66.3.3", "None", location), OBV_OK);
  EXPECT_EQ(location.RemoteId, 0);
  // Starts with one entry, so the empty result shows that the call replaces the contents.
  std::vector<SObvCoreWqzPackage> packages(1);
  EXPECT_EQ(CObvCoreRemotePc::GetRemotePackageList(remoteId(2), packages), OBV_OK);
  EXPECT_TRUE(packages.empty());

  // Edits: a device added once, removed once; 902 when no interrogator takes the edit.
  SObvCoreRemoteDevice added;
  added.ID = remoteId(8);
  added.Category = eDeviceCategoryCamera;
  added.Type = 58;
  added.Name = "Yard";
  EXPECT_EQ(CObvCoreRemotePc::AddRemoteDevice(added), OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::HasRemoteDevice("Yard", eDeviceCategoryCamera, "10.66.3.3", remoteId(8)), OBV_OK);
  // The second add finds id 8 listed already, and the second removal at the end finds it gone;
  // both get the same code.
  EXPECT_EQ(CObvCoreRemotePc::AddRemoteDevice(added), OBV_ERR_REMOTEPC_FATAL);
  EXPECT_EQ(CObvCoreRemotePc::RemoveRemoteDevice(remoteId(8)), OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::HasRemoteDevice("Yard", eDeviceCategoryCamera, "10.66.3.3", remoteId(8)), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::RemoveRemoteDevice(remoteId(8)), OBV_ERR_REMOTEPC_FATAL);
}

// A remote PC's own id, as the application holds it or as the interface hands it out, names
// the server its interrogator polls: "not yet" until the server's device list arrived, then
// every device of that server.
TEST_F(ObvCoreRemotePcRequests, ARemotePcsOwnIdListsItsServersDevicesOnceTheyArrived) {
  // Here the lists come over the network: the routes answer the requests of an opened
  // interrogator, while the status request is left without a reply.
  ASSERT_TRUE(Start(R"({"routes": {"/device/get": )" +
                    RemoteReply(R"(<xml><server name="Rec"><camera ID="2" name="Gate" type="JQM-Q12" share="1"/>)"
                          R"(<iobox ID="6" name="Relay" ParentID="2"/></server></xml>)") +
                    R"(, "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},)"
                    R"( "/camera/get": {"body": "<xml><cameras/></xml>"}, "/remote/status": {"silent": true}}})"));
  CDevice* interrogator = m_Remote.FindDeviceById(SObvCoreDeviceId(1), true);
  ASSERT_NE(interrogator, nullptr);
  // One remote PC named in two ways: own holds just the local id, and resolved is what the
  // interface gives for the address. Both have to lead to the same devices.
  const SObvCoreExtendedId own(1);
  SObvCoreExtendedId resolved;
  ASSERT_EQ(CObvCoreRemotePc::GetInterrogatorId(resolved, "127.0.0.1", false), OBV_OK);
  std::vector<SObvCoreRemoteDevice> devices;
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerDevices(devices, own, false, false),
            OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET);

  // Must exist before Open(), or the notice could arrive with nobody collecting it.
  CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
  interrogator->Open();
  ASSERT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& list) { return !list.empty(); }));
  struct SCase {
    const char* Name;
    const SObvCoreExtendedId* Id;
    bool SharedOnly;
    std::vector<int32_t> Devices;
  };
  for (const SCase& c : {SCase{"own", &own, false, {2, 6}}, SCase{"resolved", &resolved, false, {2, 6}},
                         SCase{"own, shared only", &own, true, {2}}}) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(CObvCoreRemotePc::GetRemoteServerDevices(devices, *c.Id, c.SharedOnly, false), OBV_OK);
    std::vector<int32_t> ids;
    for (const SObvCoreRemoteDevice& device : devices) {
      ids.push_back(device.ID.RemoteId);
      // own holds no server name, yet the devices found through it must carry one.
      EXPECT_EQ(device.ID.RemoteServerName, "127.0.0.1");
    }
    EXPECT_EQ(ids, c.Devices);
  }
  // Closed while the collector, a local of this test, still exists.
  interrogator->Close(true, false);
}

// Keeps the order of the list, so comparing the result also checks the order in which the devices
// are handed out.
std::vector<int32_t> RemoteIdsOf(const std::vector<SObvCoreRemoteDevice>& devices) {
  std::vector<int32_t> ids;
  for (const SObvCoreRemoteDevice& device : devices) ids.push_back(device.ID.RemoteId);
  return ids;
}

// Returns only the value of the "routes" setting; the caller wraps it in the outer object. The
// other lists are answered empty and the status request stays silent, so the devices are the only
// content that a poll brings.
std::string DeviceListRoutes(const std::string& devices) {
  return R"({"/device/get": )" + RemoteReply("<xml><server>" + devices + "</server></xml>") +
         R"(, "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},)"
         R"( "/camera/get": {"body": "<xml><cameras/></xml>"}, "/remote/status": {"silent": true}})";
}

// A remote PC added as a program adds it, without a local id: the id the interface hands
// out for it names its server, lists that server's devices, and is what its name finds;
// the list of remote PCs counts what it holds.
TEST_F(ObvCoreRemotePcRequests, ARemotePcWithoutALocalIdIsNamedByItsServer) {
  ASSERT_TRUE(m_Server.Start(R"({"routes": )" +
                             DeviceListRoutes(R"(<camera ID="2" name="Gate" share="1"/><iobox ID="6" name="Relay"/>)") +
                             "}"));
  // Added by type and name, with no address given. The dynamic_cast gives null for a device of
  // another class as well as for a failed add, and the assertion catches both.
  auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(
      m_Remote.AddDevice(CRemotePcManager::kInterrogatorType, "", "RecServer", nullptr, nullptr));
  ASSERT_NE(interrogator, nullptr);
  // Server name and port have to be on the TCP port before Open(), which starts the requests.
  GetInterrogatorTcpPort(interrogator)->SetServerName("127.0.0.1");
  GetInterrogatorTcpPort(interrogator)->SetServerPort(m_Server.Port());
  CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
  interrogator->Open();
  ASSERT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& list) { return !list.empty(); }));

  SObvCoreExtendedId id;
  ASSERT_EQ(CObvCoreRemotePc::GetInterrogatorId(id, "127.0.0.1", false), OBV_OK);
  std::vector<SObvCoreRemoteDevice> devices;
  ASSERT_EQ(CObvCoreRemotePc::GetRemoteServerDevices(devices, id, false, false), OBV_OK);
  EXPECT_EQ(RemoteIdsOf(devices), std::vector<int32_t>({2, 6}));
  SObvCoreExtendedId named;
  ASSERT_EQ(CObvCoreRemotePc::FindDeviceByName(eDeviceCategoryRemotePc, "RecServer", named), OBV_OK);
  // Comparing the formatted ids covers the parts that FormatId prints in one check, and a failure
  // shows them.
  EXPECT_EQ(CObvCoreApiTrace::FormatId(named), CObvCoreApiTrace::FormatId(id));
  int32_t count = -1;
  std::vector<SObvCoreRemoteDeviceTree> servers;
  ASSERT_EQ(CObvCoreRemotePc::GetRemotePcList(count, servers, false, false), OBV_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(servers.size(), 1u);
  interrogator->Close(true, false);
}

// Two recording servers on one host, on two ports: each remote PC's own id lists its own
// server's devices; a device id finds the server that lists it, and one that both list, or
// the bare address, is refused rather than answered from either.
TEST_F(ObvCoreRemotePcRequests, TwoRemotePcsOnOneAddressKeepTheirServersApart) {
  CFakeRecordingServer second;
  // Camera 7 is in both lists, while 2 and 5 are in one each. That gives an id with two possible
  // servers beside two ids that point to one.
  ASSERT_TRUE(m_Server.Start(R"({"routes": )" +
                             DeviceListRoutes(R"(<camera ID="2" name="Gate"/><camera ID="7" name="Both"/>)") + "}"));
  ASSERT_TRUE(second.Start(R"({"routes": )" +
                           DeviceListRoutes(R"(<camera ID="5" name="Dome"/><camera ID="7" name="Both"/>)") + "}"));
  CRemotePcInterrogator* first = AddInterrogator(m_Remote, 1, "127.0.0.1", m_Server.Port());
  CRemotePcInterrogator* other = AddInterrogator(m_Remote, 2, "127.0.0.1", second.Port());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  CNoticeCollector lists({{eDeviceCategoryRemotePc, CRemotePcInterrogator::kDeviceListReceived}});
  first->Open();
  other->Open();
  // Waits for two notices because the cases need the lists of both servers: with only one list in,
  // device 7 would not be ambiguous yet.
  ASSERT_TRUE(lists.WaitUntil([](const std::vector<SNotice>& list) { return list.size() >= 2; }));

  struct SCase {
    SObvCoreExtendedId Id;
    int32_t Code;
    std::vector<int32_t> Devices;
  };
  // The first two ids are local ids of the remote PCs and bring the whole list of each. The others
  // give a remote id and the address: 2 and 5 are listed by one server each and bring just that
  // device. 7 is listed by both and 0 names no device, so neither settles which server is meant.
  const SCase cases[] = {
      {SObvCoreExtendedId(1), OBV_OK, {2, 7}},
      {SObvCoreExtendedId(2), OBV_OK, {5, 7}},
      {SObvCoreExtendedId(0, 2, "127.0.0.1"), OBV_OK, {2}},
      {SObvCoreExtendedId(0, 5, "127.0.0.1"), OBV_OK, {5}},
      {SObvCoreExtendedId(0, 7, "127.0.0.1"), OBV_ERR_REMOTEPC_FATAL, {}},
      {SObvCoreExtendedId(0, 0, "127.0.0.1"), OBV_ERR_REMOTEPC_FATAL, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(CObvCoreApiTrace::FormatId(c.Id));
    std::vector<SObvCoreRemoteDevice> devices;
    EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerDevices(devices, c.Id, false, false), c.Code);
    EXPECT_EQ(RemoteIdsOf(devices), c.Devices);
  }
  SObvCoreRemoteDeviceTree info;
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerInfo(info, "127.0.0.1", -1, false, false), OBV_ERR_REMOTEPC_FATAL);

  // The pictures of a server's camera come from the server that lists it.
  IRemotePcServices* services = GetRemotePcServices();
  ASSERT_NE(services, nullptr);
  SRemoteServerConnection connection;
  ASSERT_TRUE(services->FindInterrogatorOfDevice(SObvCoreDeviceId(0, 5, "127.0.0.1"), connection));
  // Both servers have the same address, so the port is what tells the connections apart.
  EXPECT_EQ(connection.ServerPort, second.Port());
  ASSERT_TRUE(services->FindInterrogatorOfDevice(SObvCoreDeviceId(0, 2, "127.0.0.1"), connection));
  EXPECT_EQ(connection.ServerPort, m_Server.Port());
  EXPECT_FALSE(services->FindInterrogatorOfDevice(SObvCoreDeviceId(0, 7, "127.0.0.1"), connection));
  // second is a local and is destroyed before the fixture's m_Remote, so the interrogators are
  // closed here, while both servers are still up.
  first->Close(true, false);
  other->Close(true, false);
}

// A server that refuses the remote PC's password is told apart from one that has not
// answered yet.
TEST_F(ObvCoreRemotePcRequests, RefusedCredentialsAreReportedAsSuch) {
  // The server accepts only "op" with "pw", and the interrogator is given another password below.
  ASSERT_TRUE(m_Server.Start(R"({"auth": {"scheme": "Digest", "user": "op", "password": "pw", "realm": "rec"},)"
                             R"( "routes": {"*": {"body": "<xml/>"}}})"));
  CRemotePcInterrogator* interrogator = AddInterrogator(m_Remote, 1, "127.0.0.1", m_Server.Port());
  ASSERT_NE(interrogator, nullptr);
  interrogator->SetUserName("op");
  interrogator->SetPassword("wrong");
  SObvCoreRemoteDeviceTree info;
  // Before Open() no password has been tried, so the answer is still "not yet" and not a refusal.
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerInfo(info, "127.0.0.1", -1, false, false),
            OBV_ERR_REMOTEPC_GET_DEVICELIST_NOT_YET);
  interrogator->Open();
  // The refusal comes with no notification to wait on.
  ASSERT_TRUE(PollUntil([&] { return interrogator->AreCredentialsRefused(); }, std::chrono::seconds(60)));
  // Clears the trace, so that the two reports counted below belong to the two calls that follow.
  Reports();
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerInfo(info, "127.0.0.1", -1, false, false),
            OBV_ERR_REMOTEPC_CREDENTIALS_REFUSED);
  std::vector<SObvCoreRemoteDevice> devices;
  EXPECT_EQ(CObvCoreRemotePc::GetRemoteServerDevices(devices, SObvCoreExtendedId(1), false, false),
            OBV_ERR_REMOTEPC_CREDENTIALS_REFUSED);
  const std::vector<std::string> reports = Reports();
  // One report for each call. Asserted, because the line after it reads the first element.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0],
            "Remote Pc : Get remote server info error(the server 127.0.0.1 refused the user name and password)");
  // Stops the polling first, so that no further request can join the ones read next.
  interrogator->Close(true, false);
  // One answer to the one challenge, then no more.
  std::vector<std::string> verdicts;
  SServerRequest request;
  while (m_Server.NextRequest(request, 500)) verdicts.push_back(request.Auth);
  // The request without Authorization draws the challenge, and the one after it answers with the
  // wrong password. A retry with the refused password would add a third entry.
  EXPECT_EQ(verdicts, (std::vector<std::string>{"refused no Authorization", "refused response"}));
}

// The device-list requests of managers that have nothing to send leave no handler behind.
TEST_F(ObvCoreRemotePcRequests, DeviceListsWithNothingToSendLeaveNoHandler) {
  {
    // Lives in a block of its own, because a handler left behind is reported when the manager
    // ends, and the trace is searched after that.
    CObvCoreNotifyHandlerManager manager;
    // Starts at -1, so the 0 shows that the call sets the count even when it answers that nothing
    // was sent.
    int32_t count = -1;
    Reports();
    EXPECT_EQ(CObvCoreRemotePc::GetRemoteDeviceList(&count, {}, {}, false, false), OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CObvCoreRemotePc::RemoveRemoteDeviceList(&count, {}, false, false), OBV_ERR_REMOTEPC_NOT_SEND_MESSAGE);
    EXPECT_EQ(Reports(), std::vector<std::string>({"Remote Pc : get remote device list. request message is none.",
                                                   "Remote Pc : Remote remote device list. request message is none."}));
  }
  for (const SCapturedLine& line : m_Trace.Take())
    EXPECT_EQ(line.Text.find("remain NotifyHandlers"), std::string::npos) << line.Text;
}

// The limitation queries on a store holding one codec document.
TEST_F(ObvCoreRemotePcRequests, LimitationQueriesReadTheCameraManagersStore) {
  // The m values refer to item ids: the first set joins JPEG (1) with the JpImageSize item 10, and
  // the second joins MPEG4 (2) with the M4ImageSize item 20.
  CStructuredElement document;
  ASSERT_TRUE(document.ImportFromXml(
      R"(<limitation revision="2"><category name="codec"><groups><group><paramsets>)"
      R"(<paramset cgi="codec" name="Codec">ImageCodec<item id="1" type="item" name="jpeg">JPEG</item>)"
      R"(<item id="2" type="item" name="mpeg4">MPEG4</item></paramset>)"
      R"(<paramset>JpImageSize<item id="10" type="item">640x480</item></paramset>)"
      R"(<paramset>M4ImageSize<item id="20" type="item">640x480</item></paramset></paramsets>)"
      R"(<sets><set><m value="1"/><m value="10"/></set><set><m value="2"/><m value="20"/></set></sets>)"
      R"(</group></groups></category></limitation>)"));
  // The document goes straight into the store under the type GC-9 and version 1.00, so the queries
  // need no device.
  ASSERT_TRUE(m_Cameras.GetLimitationStore().ParseLimitationCategories("GC-9", "1.00", document));

  SObvCoreGenericLimitation limitation;
  ASSERT_EQ(CObvCoreRemotePc::GetGenericLimitation("GC-9", "1.00", limitation), OBV_OK);
  EXPECT_EQ(limitation.Name, "GC-9");
  EXPECT_EQ(limitation.ID, 2);
  std::vector<SObvCoreGenericLimitation> all;
  ASSERT_EQ(CObvCoreRemotePc::GetGenericLimitationList(all), OBV_OK);
  ASSERT_EQ(all.size(), 1u);
  SObvCoreLimitationGroup group;
  // Category and group are counted from 1, and this document has one of each. The three parameter
  // sets below are ImageCodec, JpImageSize and M4ImageSize.
  ASSERT_EQ(CObvCoreRemotePc::GetGenericLimitationItem("GC-9", "1.00", 1, 1, group), OBV_OK);
  EXPECT_EQ(group.ParamSets.size(), 3u);
  // A set that allows MPEG-4 at 480 lines ranks first.
  SObvCoreLimitationSet set;
  ASSERT_EQ(CObvCoreRemotePc::GetGenericLimitationCodecGroup("GC-9", "1.00", 1, 1, set, false), OBV_OK);
  std::vector<std::string> fixed;
  for (const SObvCoreLimitationOrder& order : set.Orders) fixed.push_back(order.Description);
  // Two members, the codec and its size. The codec coming first is MPEG4, so the second set won
  // although the JPEG set stands before it in the document.
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_NE(fixed[0].find("MPEG4"), std::string::npos) << fixed[0];

  // An unknown type leaves the out records alone.
  limitation.Name = "kept";
  group.Name = "kept";
  set.Order = "kept";
  EXPECT_EQ(CObvCoreRemotePc::GetGenericLimitation("GC-0", "1.00", limitation), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::GetGenericLimitationItem("GC-0", "1.00", 1, 1, group), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::GetGenericLimitationCodecGroup("GC-0", "1.00", 1, 1, set, false), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::GetDeviceLimitationCodecGroup(SObvCoreExtendedId(), 1, 1, set, false), OBV_FALSE);
  EXPECT_EQ(limitation.Name + group.Name + set.Order, "keptkeptkept");
}

// Choosing settings within a group through the interface: what the chosen members leave
// open, what a kind can still take, the best set, and the preferred codec members.
TEST_F(ObvCoreRemotePcRequests, LimitationChoicesFollowTheChosenMembers) {
  // The first set holds JPEG, 1280x960 and Low; the second holds MPEG4, 640x480 and High, whose id
  // 41 is the Brightness default. In the queries ImageCodec is kind 0, JpImageSize kind 1 and
  // M4ImageSize kind 2; Brightness has no kind among these.
  CStructuredElement document;
  ASSERT_TRUE(document.ImportFromXml(
      R"(<limitation revision="2"><category name="codec"><groups><group><paramsets>)"
      R"(<paramset>ImageCodec<item id="1" type="item">JPEG</item><item id="2" type="item">MPEG4</item></paramset>)"
      R"(<paramset>JpImageSize<item id="10" type="item">1280x960</item></paramset>)"
      R"(<paramset>M4ImageSize<item id="20" type="item">640x480</item></paramset>)"
      R"(<paramset default="41">Brightness<item id="40" type="item">Low</item><item id="41" type="item">High</item>)"
      R"(</paramset>)"
      R"(</paramsets><sets><set><m value="1"/><m value="10"/><m value="40"/></set>)"
      R"(<set><m value="2"/><m value="20"/><m value="41"/></set></sets>)"
      R"(</group></groups></category></limitation>)"));
  ASSERT_TRUE(m_Cameras.GetLimitationStore().ParseLimitationCategories("GC-9", "1.00", document));
  // Makes a choice of one member: a kind together with the description picked for it.
  const auto chose = [](int32_t kind, const char* description) {
    SObvCoreLimitationOrder order;
    order.Kind = kind;
    order.Description = description;
    return std::vector<SObvCoreLimitationOrder>{order};
  };
  const std::vector<SObvCoreLimitationOrder> nothing;

  // Zero at first, so that 1,1 must be written by the call. The same two variables are checked
  // again after the failing calls at the end.
  int32_t category = 0;
  int32_t group = 0;
  ASSERT_EQ(CObvCoreRemotePc::FindGenericLimitationElement("GC-9", "1.00", 2, category, group), OBV_OK);
  EXPECT_EQ(std::to_string(category) + "," + std::to_string(group), "1,1");

  struct SOpenCase {
    std::vector<SObvCoreLimitationOrder> Chosen;
    std::vector<int32_t> Kinds;
  };
  // A chosen kind is no longer open, so picking MPEG4 removes 0. Kind 1 stays in the list even
  // though the MPEG4 set has no JPEG size; the match below then finds no value for it.
  for (const SOpenCase& c : {SOpenCase{nothing, {0, 1, 2}}, SOpenCase{chose(0, "MPEG4"), {1, 2}}}) {
    std::vector<int32_t> kinds;
    EXPECT_EQ(CObvCoreRemotePc::GetGenericLimitationElementIds("GC-9", "1.00", 1, 1, c.Chosen, kinds), OBV_OK);
    EXPECT_EQ(kinds, c.Kinds);
  }

  // A chosen description rules out the sets that fix its kind otherwise.
  struct SMatchCase {
    int32_t Kind;
    std::vector<SObvCoreLimitationOrder> Chosen;
    int32_t Code;
    std::vector<std::string> Texts;
  };
  // With nothing chosen both sets count, and kind 0 offers both codecs. With MPEG4 chosen only the
  // second set is left: it offers 640x480 for kind 2 and nothing for kind 1, so that row gets
  // OBV_FALSE and its text stays.
  for (const SMatchCase& c : {SMatchCase{0, nothing, OBV_OK, {"JPEG", "MPEG4"}},
                              SMatchCase{2, chose(0, "MPEG4"), OBV_OK, {"640x480"}},
                              SMatchCase{1, chose(0, "MPEG4"), OBV_FALSE, {"kept"}}}) {
    SCOPED_TRACE(c.Kind);
    std::vector<std::string> texts = {"kept"};
    EXPECT_EQ(CObvCoreRemotePc::MatchGenericLimitationElements("GC-9", "1.00", 1, 1, c.Kind, c.Chosen, texts), c.Code);
    EXPECT_EQ(texts, c.Texts);
  }

  // The set holding the parameter set's default wins unless the choice rules it out.
  struct SBestCase {
    std::vector<SObvCoreLimitationOrder> Chosen;
    int32_t Code;
    int32_t Index;
  };
  // The second set holds 41, the Brightness default, and is the answer with nothing chosen.
  // Choosing JPEG leaves only the first set. H265 is in neither, so the call answers OBV_FALSE and
  // the index keeps its -7.
  for (const SBestCase& c : {SBestCase{nothing, OBV_OK, 2}, SBestCase{chose(0, "JPEG"), OBV_OK, 1},
                             SBestCase{chose(0, "H265"), OBV_FALSE, -7}}) {
    int32_t index = -7;
    EXPECT_EQ(CObvCoreRemotePc::CountGenericLimitationMatches("GC-9", "1.00", 1, 1, c.Chosen, index), c.Code);
    EXPECT_EQ(index, c.Index);
  }

  // MPEG-4 at 480 lines ranks first; members of no codec kind only when asked for.
  for (bool keepUnknown : {false, true}) {
    std::vector<SObvCoreLimitationOrder> members;
    ASSERT_EQ(CObvCoreRemotePc::GetGenericLimitationCodecGroups("GC-9", "1.00", 1, 1, members, keepUnknown), OBV_OK);
    std::vector<std::string> texts;
    for (const SObvCoreLimitationOrder& member : members) texts.push_back(member.Description);
    std::vector<std::string> expected = {"MPEG4", "640x480"};
    // "High" is the Brightness member of the winning set. It belongs to no codec kind and comes
    // after the codec members.
    if (keepUnknown) expected.push_back("High");
    EXPECT_EQ(texts, expected);
  }

  // An unknown type is logged by the camera manager; the out records stay as they were.
  CRuntimeLogCapture log;
  // Each out variable gets a recognisable content, which the checks after the calls must find
  // unchanged.
  std::vector<int32_t> kinds = {9};
  std::vector<std::string> texts = {"kept"};
  std::vector<SObvCoreLimitationOrder> members(1);
  int32_t index = -7;
  EXPECT_EQ(CObvCoreRemotePc::FindGenericLimitationElement("GC-0", "1.00", 2, category, group), OBV_FALSE);
  // Here the type is known and the element asked for is not; the answer is OBV_FALSE as well.
  EXPECT_EQ(CObvCoreRemotePc::FindGenericLimitationElement("GC-9", "1.00", 5, category, group), OBV_FALSE);
  EXPECT_EQ(std::to_string(category) + "," + std::to_string(group), "1,1");
  EXPECT_EQ(CObvCoreRemotePc::GetGenericLimitationElementIds("GC-0", "1.00", 1, 1, nothing, kinds), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::MatchGenericLimitationElements("GC-0", "1.00", 1, 1, 0, nothing, texts), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::CountGenericLimitationMatches("GC-0", "1.00", 1, 1, nothing, index), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::GetGenericLimitationCodecGroups("GC-0", "1.00", 1, 1, members, false), OBV_FALSE);
  EXPECT_EQ(CObvCoreRemotePc::GetDeviceLimitationCodecGroups(SObvCoreExtendedId(), 1, 1, members, false), OBV_FALSE);
  EXPECT_EQ(kinds, std::vector<int32_t>({9}));
  EXPECT_EQ(texts, std::vector<std::string>({"kept"}));
  EXPECT_EQ(members.size(), 1u);
  EXPECT_EQ(index, -7);
  // The log may hold lines of other objects too, so only those keyed to this test's camera manager
  // are compared.
  std::vector<std::string> logged;
  for (const SCapturedLine& line : log.Take())
    if (line.Key == &m_Cameras) logged.push_back(line.Text);
  // Five calls above name GC-0 but four lines are expected, so a change that makes another of them
  // log has to change this number.
  EXPECT_EQ(logged, std::vector<std::string>(4, "TypeName GC-0 LimtationGroup is not found. "));
}

}  // namespace
