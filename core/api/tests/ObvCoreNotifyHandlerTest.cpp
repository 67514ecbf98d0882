// The notify-handler manager: replies of a fake recording server parsed into the core's
// objects, the handlers that wait for the replies of one call, and the manager's end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiSystem.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/managers/IoManager.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

// The core's managers with one interrogator aimed at the fake server, and the notify-handler
// manager.
class ObvCoreNotifyReplies : public ::testing::Test {
 public:  // the table's checks read the members
  // The server has to run before the interrogator is added, because its port is passed on; when
  // the start fails, the second step is skipped.
  bool Start(const std::string& routes) {
    return m_Server.Start(routes) && AddInterrogator(m_Remote, 1, "127.0.0.1", m_Server.Port()) != nullptr;
  }

  // Sends the request whose reply is announced by the id, and returns the one completion.
  SReplyCompletion Request(const std::string& path, int32_t replyId, int32_t& jobId) {
    // Drops completions of earlier requests, so that the wait below sees this request's own.
    m_Completions.Take();
    // The same id is given for success and failure, so the caller alone decides which kind of
    // reply the manager takes it for.
    jobId = m_Remote.SendMessengerCommand("127.0.0.1", path.c_str(), CDataArray(), true, replyId, replyId,
                                          CMultiArray<CDataArray>());
    const std::vector<SReplyCompletion> seen = m_Completions.Wait(1);
    // When nothing arrived, the empty completion has no sender and so cannot equal an expected
    // one, which names the manager.
    return seen.empty() ? SReplyCompletion{nullptr, 0, 0} : seen.front();
  }

  // Members are destroyed in reverse order: the notify-handler manager goes before the remote
  // manager and the server whose replies it handles.
  CInterrogatorClass m_InterrogatorClass;
  CFakeRecordingServer m_Server;
  CIoManager m_Io;
  CCameraManager m_Cameras;
  CRemotePcManager m_Remote;
  CObvCoreNotifyHandlerManager m_Manager;
  CCompletions m_Completions;
  CApiTraceCapture m_Trace;
};

// Plays a table of replies through the whole path: the fake server answers, the manager parses,
// posts a completion and perhaps a report, and the row's check reads the result. The rows share
// one fixture and run in order, and several expect what an earlier row left behind, so moving or
// removing a row can break later ones.
TEST_F(ObvCoreNotifyReplies, RepliesAreParsedIntoTheCoreObjects) {
  struct SRow {
    const char* Name;
    std::string Reply;
    // The id that announces the reply; it selects the parser and tells a good reply from an error
    // reply.
    int32_t ReplyId;
    int32_t Completion;
    const char* Report;  // the interface's report, "" for none
    // Reads the parsed result from the fixture; nullptr where the completion and the report are
    // enough.
    std::function<void(ObvCoreNotifyReplies&)> Check;
  };
  // These values are the opposite of what an empty SystemAlert element has to produce, so that row
  // shows that they are really overwritten.
  SSystemAlertSettings changed;
  changed.UseVideoLoss = true;
  changed.UseRecordCount = false;
  changed.RecordCount = 7;
  const std::vector<SRow> rows = {
      {"storage setting between upper-case markers",
       RemoteReply("HTTP junk <XML><server><StorageSetting CleanupEnable=\"1\" CleanupStartTime=\"01-02-2013 03:04:05\" "
             "StorageMode=\"2\"/></server></XML> trailer"),
       48, 4148, "",
       [](ObvCoreNotifyReplies& t) {
         SObvCoreRemoteStorageSetting setting;
         ASSERT_TRUE(t.m_Manager.GetStorageSetting(setting));
         EXPECT_TRUE(setting.CleanupEnable);
         // The date is read day first: 01-02-2013 is the first of February.
         EXPECT_EQ(setting.CleanupStartTime.Seconds, 1359687845);  // 2013-02-01 03:04:05 UTC
         EXPECT_EQ(t.m_Manager.GetStorageMode(), 2);
       }},
      {"storage setting under Server", RemoteReply("<xml><Server><StorageSetting CleanupEnable=\"0\"/></Server></xml>"), 48,
       4149, "Remote Pc : Get remote storage setting error(notify(0))",
       [](ObvCoreNotifyReplies& t) {
         // The xml marker may be in upper case, but the element name may not: "Server" is not
         // found. CleanupEnable is therefore still true from the row before, although this reply
         // says 0.
         SObvCoreRemoteStorageSetting setting;
         t.m_Manager.GetStorageSetting(setting);
         EXPECT_TRUE(setting.CleanupEnable);
       }},
      {"storage setting with a five-field time",
       RemoteReply("<xml><server><StorageSetting CleanupEnable=\"0\" CleanupStartTime=\"01-02-2013 03:04\" "
             "StorageMode=\"5\"/></server></xml>"),
       48, 4149, "Remote Pc : Get remote storage setting error(notify(2))",
       [](ObvCoreNotifyReplies& t) {
         SObvCoreRemoteStorageSetting setting;
         t.m_Manager.GetStorageSetting(setting);
         EXPECT_FALSE(setting.CleanupEnable);  // read before the time failed
         // The time and the storage mode are still those of the first row. Values are taken over
         // while the reply is read, so a failure at the time keeps what came before it and loses
         // the 5 after it.
         EXPECT_EQ(setting.CleanupStartTime.Seconds, 1359687845);
         EXPECT_EQ(t.m_Manager.GetStorageMode(), 2);
       }},
      {"storage setting without StorageMode",
       RemoteReply("<xml><server><StorageSetting CleanupStartTime=\"02-02-2013 00:00:00\"/></server></xml>"), 48, 4148, "",
       [](ObvCoreNotifyReplies& t) { EXPECT_EQ(t.m_Manager.GetStorageMode(), 0); }},
      {"empty system-alert setting", RemoteReply("<xml><server><SystemAlert/></server></xml>"), 64, 4154, "",
       [](ObvCoreNotifyReplies& t) {
         // Missing attributes do not keep the old settings but fall back to fixed ones: false for
         // video loss and disk usage, true for record count and system error, and 0 for the
         // number, which was 7.
         const SSystemAlertSettings settings = t.m_Io.GetSystemAlertSettings();
         EXPECT_FALSE(settings.UseVideoLoss);
         EXPECT_FALSE(settings.UseDiskUsage);
         EXPECT_TRUE(settings.UseRecordCount);
         EXPECT_TRUE(settings.UseSystemError);
         EXPECT_EQ(settings.RecordCount, 0);
       }},
      {"system-alert setting without SystemAlert", RemoteReply("<xml><server/></xml>"), 64, 4155,
       "Remote Pc : Get remote systemfalert setting error(notify(1))", nullptr},
      {"system-alert record count",
       RemoteReply("<xml><server><SystemAlert RecordCount=\"9\" UseVideoLoss=\"1\"/></server></xml>"), 52, 4142, "",
       [](ObvCoreNotifyReplies& t) {
         // The same element as in the settings row, but announced by id 52. UseVideoLoss="1" is
         // passed over and stays false from the row before.
         const SSystemAlertSettings settings = t.m_Io.GetSystemAlertSettings();
         EXPECT_EQ(settings.RecordCount, 9);
         EXPECT_FALSE(settings.UseVideoLoss);  // only the count is taken
       }},
      {"record counts",
       RemoteReply("<xml><server><SystemAlert CurrentRecordCount=\"5\" MaximumRecordCount=\"10\"/></server></xml>"), 68, 4158,
       "",
       [](ObvCoreNotifyReplies& t) {
         EXPECT_EQ(t.m_Remote.GetCurrentRecordCount(), 5);
         EXPECT_EQ(t.m_Remote.GetMaximumRecordCount(), 10);
       }},
      {"record counts without XML", RemoteReply("no markers"), 68, 4159,
       "Remote Pc : Get remote recordcount error(notify(2))",
       [](ObvCoreNotifyReplies& t) { EXPECT_EQ(t.m_Remote.GetCurrentRecordCount(), 5); }},
      {"server time on a child", RemoteReply("<xml><server><clock servertime=\"02-03-2014 04:05:06\"/></server></xml>"), 70,
       4161, "Remote Pc : Get remote server time error(notify(1))",
       [](ObvCoreNotifyReplies& t) { EXPECT_EQ(t.m_Remote.GetRemoteServerTime().GetValue(), 0u); }},
      {"server time", RemoteReply("<xml><server servertime=\"02-03-2014 04:05:06\"/></xml>"), 70, 4160, "",
       [](ObvCoreNotifyReplies& t) {
         // The attribute counts on the server element itself; the row before had it on a child and
         // left the time at 0. The day comes first again, so 02-03-2014 is the second of March.
         EXPECT_EQ(t.m_Remote.GetRemoteServerTime().Format("%Y-%O-%D %H:%M:%S", true), "2014-03-02 04:05:06");
       }},
      {"limitation list under XML with a Limitation child", RemoteReply("<XML><Limitation/></XML>"), 40, 4129,
       "Remote Pc : Get remote generic limitation list error(notify(5))", nullptr},
      {"limitation list",
       RemoteReply("<XML><limitation><device TypeName=\"GC-7\" FirmwareVersion=\"1.00\"><l revision=\"4\"><c name=\"video\">"
             "<groups/></c></l></device></limitation></XML>"),
       40, 4128, "",
       [](ObvCoreNotifyReplies& t) {
         // The list ends up in the camera manager's store, filed under type name and firmware
         // version.
         EXPECT_EQ(t.m_Cameras.GetLimitationStore().GetLimitationRevision("GC-7", "1.00"), 4);
       }},
      {"limitation the store refuses",
       RemoteReply("<xml><limitation><device TypeName=\"GC-8\" FirmwareVersion=\"1.00\">"
             "<l revision=\"x\"><c name=\"codec\"><groups/></c></l></device></limitation></xml>"),
       40, 4129, "Remote Pc : Get remote generic limitation list error(notify(8))", nullptr},
      {"update whose second device lacks Status",
       RemoteReply("<xml><update><device ID=\"3\" Status=\"1\"/><device ID=\"4\"/></update></xml>"), 42, 4131,
       "Remote Pc : Update remote generic parameters error(notify(8))",
       [](ObvCoreNotifyReplies& t) {
         // The first device was stored before the second one failed, so one result remains
         // although the completion reports an error.
         const std::vector<SGenericParameterUpdateResult> results = t.m_Manager.GetGenericParameterUpdateResults();
         ASSERT_EQ(results.size(), 1u);
         EXPECT_EQ(results[0].ID, 3);
         EXPECT_EQ(results[0].Status, 1);
       }},
      {"generic image", RemoteReply("0123456789ABCDEF", R"({"X-Model": "TypeName=ABC,FirmwareVersion=1.0&BitmapLength=12"})"),
       38, 4126, "",
       [](ObvCoreNotifyReplies& t) {
         // The description comes in the X-Model header, with its fields separated by a comma or an
         // ampersand. BitmapLength cuts the body: 12 of its 16 bytes are kept.
         const std::vector<SRemoteGenericImage> images = t.m_Manager.GetGenericImages();
         ASSERT_EQ(images.size(), 1u);
         EXPECT_EQ(images[0].TypeName, "ABC");
         EXPECT_EQ(images[0].FirmwareVersion, "1.0");
         EXPECT_EQ(std::string(images[0].Bitmap.begin(), images[0].Bitmap.end()), "0123456789AB");
       }},
      {"generic image longer than its body", RemoteReply("0123", R"({"X-Model": "TypeName=L&BitmapLength=99"})"), 38, 4126,
       "",
       [](ObvCoreNotifyReplies& t) {
         // A length of 99 with a body of four bytes gives these four; the length is limited to
         // what arrived. The image is appended to the one before, hence back().
         EXPECT_EQ(t.m_Manager.GetGenericImages().back().Bitmap, std::vector<uint8_t>({'0', '1', '2', '3'}));
       }},
      {"generic image error with a negative length", RemoteReply("0123", R"({"X-Model": "TypeName=N&BitmapLength=-5"})"), 39,
       4127, "Remote Pc : Get remote generic image error(notify(2))",
       [](ObvCoreNotifyReplies& t) {
         // Even the error reply adds an entry, the third after the two rows above. Its length of
         // -5 gives an empty bitmap.
         const std::vector<SRemoteGenericImage> images = t.m_Manager.GetGenericImages();
         ASSERT_EQ(images.size(), 3u);
         EXPECT_EQ(images[2].TypeName, "N");
         EXPECT_TRUE(images[2].Bitmap.empty());
       }},
      {"device types",
       RemoteReply("<xml><librarydevice><category id=\"9\" name=\"KX-1\"><coefficient jpeg=\"1\" mpeg4=\"2\" h264=\"3\" "
             "h264lc=\"4\"/><coefficient jpeg=\"5\" mpeg4=\"6\" h264=\"7\" h264lc=\"8\"/></category>"
             "<category id=\"9\" name=\"KX-2\"/></librarydevice></xml>"),
       2048, 4152, "",
       [](ObvCoreNotifyReplies& t) {
         std::vector<SRemoteDeviceTypeInfo> types;
         ASSERT_TRUE(t.m_Manager.GetRemoteDeviceTypes(types));
         ASSERT_EQ(types.size(), 2u);
         EXPECT_EQ(types[0].name, "KX-1");
         // The category has two coefficient elements and the later one wins, so 5, 6, 7, 8 replace
         // 1, 2, 3, 4.
         EXPECT_EQ(std::vector<int32_t>({types[0].id, types[0].jpeg, types[0].mpeg4, types[0].h264, types[0].h264lc}),
                   std::vector<int32_t>({9, 5, 6, 7, 8}));
         // A category without coefficients gets zeros and takes nothing over from the one before
         // it.
         EXPECT_EQ(std::vector<int32_t>({types[1].jpeg, types[1].mpeg4, types[1].h264, types[1].h264lc}),
                   std::vector<int32_t>({0, 0, 0, 0}));
       }},
      // Error replies and the set replies only post their completion.
      {"storage setting get error", RemoteReply("<xml><server/></xml>"), 49, 4149, "", nullptr},
      {"storage setting set", RemoteReply("x"), 50, 4150, "", nullptr},
      {"storage setting set error", RemoteReply("x"), 51, 4151, "", nullptr},
      {"system-alert record count error", RemoteReply("x"), 53, 4143, "", nullptr},
      {"system-alert record count set", RemoteReply("x"), 54, 4144, "", nullptr},
      {"system-alert setting error", RemoteReply("x"), 65, 4155, "", nullptr},
      {"system-alert setting set", RemoteReply("x"), 66, 4156, "", nullptr},
      {"record count error", RemoteReply("x"), 69, 4159, "", nullptr},
      {"server time error", RemoteReply("x"), 71, 4161, "", nullptr},
      {"protect", RemoteReply("x"), 58, 4132, "", nullptr},
      {"protect error", RemoteReply("x"), 59, 4133, "System : ProtectRecordingItem error(notify(1))", nullptr},
      {"delete", RemoteReply("x"), 60, 4134, "", nullptr},
      {"delete error", RemoteReply("x"), 61, 4135, "System : ProtectRecordingItem error(notify(1))", nullptr},
      {"limitation list error", RemoteReply("x"), 41, 4129, "Remote Pc : Get remote generic limitation list error(notify(1))",
       nullptr},
      {"update error", RemoteReply("x"), 43, 4131, "Remote Pc : Update remote generic parameters error(notify(1))",
       [](ObvCoreNotifyReplies& t) { EXPECT_TRUE(t.m_Manager.GetGenericParameterUpdateResults().empty()); }},
      {"device types error", RemoteReply("x"), 2049, 4153, "System : GetRemoteSupportDeviceTypes error(notify(1))",
       [](ObvCoreNotifyReplies& t) {
         // An earlier row left two types; after the error reply none of them is handed out.
         std::vector<SRemoteDeviceTypeInfo> types;
         t.m_Manager.GetRemoteDeviceTypes(types);
         EXPECT_TRUE(types.empty());
       }},
  };
  // Joins the replies into one JSON route table, with row i at path /r followed by i: the first
  // row is /r0, the second /r1. One server then serves the whole table.
  std::string routes = R"({"routes": {)";
  for (size_t i = 0; i < rows.size(); ++i)
    routes += (i ? ", " : "") + ("\"/r" + std::to_string(i) + "\": ") + rows[i].Reply;
  ASSERT_TRUE(Start(routes + "}}"));
  // Has to be set before the loop, since the system-alert rows start from these values.
  m_Io.SetSystemAlertSettings(changed);

  for (size_t i = 0; i < rows.size(); ++i) {
    const SRow& row = rows[i];
    SCOPED_TRACE(row.Name);
    m_Trace.Take();
    int32_t jobId = -1;
    const SReplyCompletion completion = Request("/r" + std::to_string(i), row.ReplyId, jobId);
    ASSERT_GT(jobId, 0);
    // The completion carries the job number in 16 bits, so the expected number is cut the same
    // way; job 65537 would appear as 1.
    EXPECT_EQ(completion, (SReplyCompletion{&m_Manager, row.Completion, static_cast<uint16_t>(jobId)}));
    // The list is compared as a whole, so a second report for the same reply fails the row too.
    std::vector<std::string> reports;
    for (const SCapturedLine& line : m_Trace.Take()) reports.push_back(line.Text);
    if (*row.Report != '\0') {
      EXPECT_EQ(reports, std::vector<std::string>({row.Report}));
    } else {
      EXPECT_TRUE(reports.empty()) << reports.front();
    }
    if (row.Check) row.Check(*this);
  }
}

// The interface's list of a server's supported types comes from the last device-type reply.
TEST_F(ObvCoreNotifyReplies, SupportedDeviceTypesListTheModelsOfTheLastReply) {
  // The reply names one model of category 9 and one of category 10. The list is then asked for
  // category 9, so IO-1 must not appear.
  ASSERT_TRUE(Start(R"({"routes": {"/t": )" +
                    RemoteReply("<xml><librarydevice><category id=\"9\" name=\"KX-1\"/><category id=\"10\" name=\"IO-1\"/>"
                          "</librarydevice></xml>") +
                    "}}"));
  int32_t jobId = -1;
  ASSERT_EQ(Request("/t", 2048, jobId).NotifyID, 4152);
  std::vector<SIdName> types;
  ASSERT_EQ(CObvCoreApiSystem::GetSupportDeviceTypes(SObvCoreExtendedId(), 2, 9, types), OBV_OK);
  // The library models among the types of the registered managers.
  std::vector<std::string> models;
  for (const SIdName& type : types)
    if (type.Id == eDeviceTypeLibraryDevice) models.push_back(type.Name);
  EXPECT_EQ(models, std::vector<std::string>({"KX-1"}));
}

// Handlers waiting for device-list (mode 1) and camera-group (mode 2) replies, fed directly.
class ObvCoreNotifyHandlers : public ::testing::Test {
 protected:
  using SNotify = CObvCoreNotifyHandler::SObvCoreNotifyStruct;

  // Creates a handler that listens for one success and one error notification. The manager owns
  // it, so the tests do not delete it. With setCondition false the handler does not yet know what
  // it waits for, which lets a test send replies first.
  CObvCoreNotifyHandler* Arm(int32_t mode, int32_t success, int32_t error, std::vector<uint16_t> ids,
                             bool setCondition = true) {
    CObvCoreNotifyHandler* handler = m_Manager.CreateHandler();
    handler->AddFilterTriple(2, 13, success);
    handler->AddFilterTriple(2, 13, error);
    handler->SetMode(mode);
    if (setCondition) SetCondition(handler, mode, ids);
    return handler;
  }
  // Mode 1 completes with 4096 or 4097 and mode 2 with 4138 or 4139; the error id is the success
  // id plus one. For mode 1 the ids are matched with a notification's data, for mode 2 with the
  // job that sends it.
  void SetCondition(CObvCoreNotifyHandler* handler, int32_t mode, std::vector<uint16_t> ids) {
    const int32_t completion = mode == 1 ? 4096 : 4138;
    handler->SetFinishConditionInfo(std::move(ids), SNotify(&m_Manager, 2, 13, completion, 0),
                                    SNotify(&m_Manager, 2, 13, completion + 1, 0));
  }

  CObvCoreNotifyHandlerManager m_Manager;
  CCompletions m_Completions;
};

// Id 5 succeeds and id 7 is not waited for, so nothing is posted yet. When id 6 fails, the set is
// complete and the error completion goes out; the late success for id 6 changes nothing and posts
// no second completion.
TEST_F(ObvCoreNotifyHandlers, ModeOneWaitsForEveryIdAndFailsWhenOneFailed) {
  CObvCoreNotifyHandler* handler = Arm(1, 15, 16, {5, 6});
  NotifyPost(&m_Manager, 2, 13, 15, 5, "");
  NotifyPost(&m_Manager, 2, 13, 15, 7, "");
  EXPECT_TRUE(m_Completions.Take().empty());
  NotifyPost(&m_Manager, 2, 13, 16, 6, "");
  NotifyPost(&m_Manager, 2, 13, 15, 6, "");
  // The prepared Data (0), the handler as sender.
  EXPECT_EQ(m_Completions.Take(), std::vector<SReplyCompletion>({{handler, 4097, 0}}));
  // Ask this before the next Arm: creating a handler removes the finished ones, and the pointer
  // would then be dead.
  EXPECT_TRUE(handler->IsFinished());

  // Of two replies for one id only the first decides.
  struct SCase {
    int32_t First;
    int32_t Second;
    int32_t Completion;
  };
  // With 16 before 15, id 5 counts as failed and the result is 4097; the other way round it is
  // 4096. The second reply for id 5 does not count for id 6 either, whose own reply has to come
  // before the handler completes.
  for (const SCase& c : {SCase{16, 15, 4097}, SCase{15, 16, 4096}}) {
    CObvCoreNotifyHandler* again = Arm(1, 15, 16, {5, 6});
    NotifyPost(&m_Manager, 2, 13, c.First, 5, "");
    NotifyPost(&m_Manager, 2, 13, c.Second, 5, "");
    NotifyPost(&m_Manager, 2, 13, 15, 6, "");
    EXPECT_EQ(m_Completions.Take(), std::vector<SReplyCompletion>({{again, c.Completion, 0}})) << c.First;
  }
}

// The reply is recognised by its sender: job 8 is ignored, and job 9 completes the handler with
// 4138 for notification 44 and 4139 for 45. The data is 0 throughout and plays no part.
TEST_F(ObvCoreNotifyHandlers, ModeTwoTakesTheFirstJobsReply) {
  for (const auto& [reply, completion] : {std::pair{44, 4138}, std::pair{45, 4139}}) {
    CObvCoreNotifyHandler* handler = Arm(2, 44, 45, {9});
    NotifyPost(Job(8), 2, 13, 44, 0, "");
    EXPECT_TRUE(m_Completions.Take().empty());
    NotifyPost(Job(9), 2, 13, reply, 0, "");
    EXPECT_EQ(m_Completions.Take(), std::vector<SReplyCompletion>({{handler, completion, 0}}));
  }
}

// A single reply that comes before the ids are stored still completes the handler.
TEST_F(ObvCoreNotifyHandlers, AReplyBeforeTheConditionCompletesWhenItIsSet) {
  // The handler notes the reply but cannot judge it without the ids, so it stays unfinished and
  // survives the creation of the second one. Setting the condition makes up for it: job 9
  // succeeded and id 3 failed, giving 4138 and 4097 in the order the conditions are set.
  CObvCoreNotifyHandler* group = Arm(2, 44, 45, {}, false);
  NotifyPost(Job(9), 2, 13, 44, 0, "");
  CObvCoreNotifyHandler* list = Arm(1, 15, 16, {}, false);
  NotifyPost(&m_Manager, 2, 13, 16, 3, "");
  EXPECT_TRUE(m_Completions.Take().empty());
  SetCondition(group, 2, {9});
  SetCondition(list, 1, {3});
  EXPECT_EQ(m_Completions.Take(), std::vector<SReplyCompletion>({{group, 4138, 0}, {list, 4097, 0}}));
}

// Three handlers are created and the finished one is dropped on the way, so two remain at the end.
// The manager first logs their number and then one error for each of them, both lines repeating
// the number 2.
TEST(ObvCoreNotifyHandlerManager, EndReportsTheUnfinishedHandlers) {
  CApiTraceCapture trace;
  {
    CObvCoreNotifyHandlerManager manager;
    CObvCoreNotifyHandler* done = manager.CreateHandler();
    done->SetFinished();
    // The finished one goes with the next creation; a pointer not in the list changes nothing.
    manager.CreateHandler();
    manager.CreateHandler();
    CObvCoreNotifyHandler stranger;
    manager.RemoveNotifyHandler(&stranger);
    // Leaves in the trace just what the manager's destructor writes at the end of this block.
    trace.Take();
  }
  EXPECT_EQ(trace.TakeTexts(),
            std::vector<std::string>({"[R]CObvCoreNotifyHandlerManager::~CObvCoreNotifyHandlerManager() remain "
                                      "NotifyHandlers = 2.",
                                      "[E]NotifyHandler error. remain NotifyHandlers = 2.",
                                      "[E]NotifyHandler error. remain NotifyHandlers = 2."}));
}

// The manager ends while a reply's thread is still posting a handler's completion: the
// handler is finished once the post returns, and the manager waits for that instead of
// reporting it as left unfinished.
TEST(ObvCoreNotifyHandlerManager, EndWaitsForTheCompletionBeingPosted) {
  // Signals the manager's count of the handlers that remain: its end has begun.
  class CEndWatch : public CRuntimeLogCapture {
   public:
    void OnLog(const void* key, const SObvCoreTime& time, const char* type, const char* component,
               const char* text) override {
      // The base class still records the line, so watching for the end takes nothing away from the
      // capture.
      CRuntimeLogCapture::OnLog(key, time, type, component, text);
      if (text == nullptr || std::string(text).find("remain NotifyHandlers") == std::string::npos) return;
      std::lock_guard<std::mutex> guard(m_Mutex);
      // Set under the mutex that the waiting side holds while it tests the flag, so the signal
      // cannot fall between its test and its wait.
      m_Begun = true;
      m_Changed.notify_all();
    }
    bool WaitUntilBegun() {
      std::unique_lock<std::mutex> lock(m_Mutex);
      // The predicate covers an end that began before the wait as well as a spurious wake-up.
      // After 30 seconds the result is false, so a missing log line fails the test without hanging
      // it.
      return m_Changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_Begun; });
    }

   private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Begun = false;
  };
  CApiTraceCapture trace;
  CEndWatch end;
  // The application's listener, which holds the completion's post until it is let go.
  CHeldListener application;
  // 4138 is the success completion prepared below, so the thread that posts the reply stops inside
  // this listener.
  application.Hold(4138);
  auto manager = std::make_unique<CObvCoreNotifyHandlerManager>();
  CObvCoreNotifyHandler* handler = manager->CreateHandler();
  handler->AddFilterTriple(2, 13, 44);
  handler->AddFilterTriple(2, 13, 45);
  handler->SetMode(2);
  using SNotify = CObvCoreNotifyHandler::SObvCoreNotifyStruct;
  handler->SetFinishConditionInfo({9}, SNotify(manager.get(), 2, 13, 4138, 0), SNotify(manager.get(), 2, 13, 4139, 0));

  std::thread reply([] { NotifyPost(Job(9), 2, 13, 44, 0, ""); });
  // From here on the completion is known to be in the middle of its post, so the manager's end
  // cannot come too early.
  ASSERT_TRUE(application.WaitUntilEntered());
  // The destructor waits for the held post, so it needs a thread of its own; run here, it would
  // keep Release below from being reached.
  std::thread ending([&] { manager.reset(); });
  // Kept and asserted only after both joins: a failed ASSERT leaves the function, and destroying a
  // thread that is still joinable ends the process.
  const bool begun = end.WaitUntilBegun();
  // Let go only after the destructor has started; released earlier, the handler could be finished
  // by then and there would be nothing to wait for.
  application.Release();
  reply.join();
  ending.join();
  ASSERT_TRUE(begun);
  // The line with the count is allowed here, because the handler was still unfinished when the end
  // began. The error line is not.
  for (const std::string& text : trace.TakeTexts())
    EXPECT_EQ(text.find("NotifyHandler error"), std::string::npos) << text;
}

// Replies race the arming and the purging; every handler completes exactly once.
TEST_F(ObvCoreNotifyHandlers, RepliesRacingArmingAndPurgingCompleteOnce) {
  // In each round the reply may come before the condition, after it or during it, while another
  // thread keeps purging. Both orders must lead to one completion.
  constexpr int kRounds = 200;
  std::atomic<bool> stop{false};
  std::thread purger([&] {
    while (!stop) m_Manager.PurgeFinished();
  });
  for (int i = 0; i < kRounds; ++i) {
    // Armed without its condition, so that the reply thread and SetCondition below really compete.
    CObvCoreNotifyHandler* handler = Arm(2, 44, 45, {}, false);
    std::thread reply([] { NotifyPost(Job(9), 2, 13, 44, 0, ""); });
    SetCondition(handler, 2, {9});
    // The rounds all use job 9, so a reply still under way could be taken by the next round's
    // handler; the join keeps the rounds apart.
    reply.join();
  }
  // The purger is stopped and joined before the result is read, so nothing touches the manager any
  // more at that point.
  stop = true;
  purger.join();
  const std::vector<SReplyCompletion> seen = m_Completions.Take();
  // One completion per round makes 200; a lost one would leave fewer and a doubled one more.
  ASSERT_EQ(seen.size(), static_cast<size_t>(kRounds));
  for (const SReplyCompletion& completion : seen) EXPECT_EQ(completion.NotifyID, 4138);
}

}  // namespace
