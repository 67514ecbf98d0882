// A recording server's recording lists, alarm times and file paths, the searches around a
// recording that a movie file plays, and one-shot pictures: canned replies of the fake
// recording server, requested through the real remote PC manager and the core interface.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiDecoderMovie.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreFrameInfo.h"
#include "core/api/ObvCoreGeometry.h"
#include "core/api/ObvCoreMovieFile.h"
#include "core/api/ObvCoreNotifyHandler.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreRemotePc.h"
#include "core/api/ObvCoreRemotePcAdapter.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/tests/ApiTestSupport.h"
#include "core/api/tests/DecoderTestSupport.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/camera/MaskingBlock.h"
#include "core/managers/AudioManager.h"
#include "core/managers/StorageRecords.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/UseLock.h"

namespace {

// The reply notifications (below 4096) of the listed ids, seen after the manager handled them:
// the router calls listeners in the order they registered.
class CReplyWatch : public CObvCoreNotifyListener {
 public:
  // The listener registers itself here, so a watch made in a test's body comes after the fixture's
  // m_Manager and is called after it. Once WaitFor returns true, the manager has finished with
  // that reply.
  explicit CReplyWatch(std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) AddFilterTriple(2, 13, id);
  }
  // Leaves the router before the mutex and the job list are destroyed, since a notification may
  // come from another thread.
  ~CReplyWatch() override { NotifyRemoveListener(this); }

  void OnNotify(void* pCaller, int32_t, int32_t, int32_t, uint16_t) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    // For these notifications the caller pointer is not an object: it carries the job's id as a
    // number and must not be dereferenced.
    m_Jobs.push_back(static_cast<int32_t>(reinterpret_cast<uintptr_t>(pCaller)));
    m_Changed.notify_all();
  }
  // Jobs stay in the list once seen, so a reply that came before this call is found at once. False
  // means that the job did not show up within 20 seconds.
  bool WaitFor(int32_t job) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20),
                              [&] { return std::find(m_Jobs.begin(), m_Jobs.end(), job) != m_Jobs.end(); });
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<int32_t> m_Jobs;
};

// Joins a fake recording server, the real remote PC manager and the interface's notification
// manager, so that a canned reply takes the same way into the core as a real server's. Members are
// built in the order of their declaration and destroyed in reverse, and several of them depend on
// that order.
class RemoteRecordingReplies : public ::testing::Test {
 public:  // the tables' checks read the members
  bool Start(const std::string& routes) {
    // The server has to run before the interrogator is added, because its port is known only then.
    // If the server fails to start, no interrogator is added.
    return m_Server.Start(routes) && AddInterrogator(m_Remote, 1, "127.0.0.1", m_Server.Port()) != nullptr;
  }
  int32_t Send(const std::string& path, int32_t replyId, int32_t errorId) {
    // The caller picks the reply and error ids, so a test can lead the body of whatever path to
    // whatever reply handler. The result is the job's id, and the tests take a value above 0 as
    // sent.
    return m_Remote.SendMessengerCommand("127.0.0.1", path.c_str(), CDataArray(), true, replyId, errorId,
                                         CMultiArray<CDataArray>());
  }
  // The manager's completions so far, after waiting until there are at least count (the
  // listener also sees the replies numbered from 4096 on).
  std::vector<SReplyCompletion> Completions(size_t count) { return m_Completions.WaitFrom(&m_Manager, count); }
  // The interface's reports since the last call, without the call traces.
  std::vector<std::string> Reports() { return m_Trace.TakeReports(); }
  // The next request whose target starts with the text.
  std::string NextTarget(const std::string& start) {
    // Requests with another target are taken from the queue and dropped, so a test that wants
    // several targets has to ask for them in the order of their arrival. "(none)" means that no
    // further request came.
    SServerRequest request;
    while (m_Server.NextRequest(request)) {
      if (request.Target.rfind(start, 0) == 0) return request.Target;
    }
    return "(none)";
  }

  CInterrogatorClass m_InterrogatorClass;
  CFakeRecordingServer m_Server;
  CAudioManager m_Audio;
  CRemotePcManager m_Remote;
  // Built on m_Remote, so it has to be declared after it; that way it is also destroyed first.
  // While it exists, the interface's static calls reach this manager.
  CObvCoreRemotePcAdapter m_Adapter{m_Remote};
  // Made before the manager: what it holds, the manager has not handled yet.
  CHeldListener m_Gate;
  // Declared before m_Completions, so a reply has passed through this manager's own listener
  // registration before the collector's.
  CObvCoreNotifyHandlerManager m_Manager;
  CCompletions m_Completions;
  CApiTraceCapture m_Trace;
};

// One list with entries to keep and entries to drop. Recording 11 has its attributes filled in, 12
// has the trigger X, 13 ends in the second it starts, and 14 lasts one second and leaves out the
// optional parts. The tests expect 11 and 14. A missing Access is not what drops 12 and 13:
// recording 24 of a later test has none either and is listed.
const char* const kRecordingList =
    "<xml><server overmaximum=\"true\">"
    "<recording Device=\"5\" ID=\"11\" StorageLocationID=\"2\" Trigger=\"M\" Access=\"Streaming\" BaseFile=\"cam5\" "
    "Last=\"3\" StartTime=\"01-03-2026 10:00:00\" AvailableTime=\"01-03-2026 10:05:00\" EndTime=\"01-03-2026 "
    "11:00:00\" MetaData=\"1\" TriggerIoBoxID=\"x\" TriggerIoPinID=\"4\" Protect=\"1\" AssociatedDeviceId=\"8\">"
    "<details><detail ID=\"1\" FileName=\"a.cam\" IsArchived=\"0\" IsLocal=\"1\" StartTime=\"01-03-2026 10:00:00\" "
    "EndTime=\"01-03-2026 10:30:00\" ArchiveDate=\"02-03-2026 00:00:00\"/>"
    "<detail ID=\"2\" FileName=\"b.cam\" IsArchived=\"0\" StartTime=\"01-03-2026 10:30:00\" "
    "EndTime=\"01-03-2026 11:00:00\" ArchiveDate=\"02-03-2026 00:00:00\"/></details></recording>"
    "<recording Device=\"5\" ID=\"12\" StorageLocationID=\"2\" Trigger=\"X\" BaseFile=\"cam5\" "
    "StartTime=\"01-03-2026 12:00:00\" EndTime=\"01-03-2026 13:00:00\"/>"
    "<recording Device=\"5\" ID=\"13\" StorageLocationID=\"2\" Trigger=\"S\" BaseFile=\"cam5\" "
    "StartTime=\"01-03-2026 14:00:00\" EndTime=\"01-03-2026 14:00:00\"/>"
    "<note/>"
    "<recording Device=\"6\" ID=\"14\" StorageLocationID=\"3\" Trigger=\"E\" Access=\"Direct\" BaseFile=\"mic6\" "
    "StartTime=\"01-03-2026 15:00:00\" EndTime=\"01-03-2026 15:00:01\"/>"
    "</server></xml>";

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<int32_t> RecordingIds(const std::vector<SObvCoreRecordingItem>& items) {
  std::vector<int32_t> ids;
  for (const SObvCoreRecordingItem& item : items) ids.push_back(item.RecordingID.RemoteId);
  return ids;
}

TEST_F(RemoteRecordingReplies, ListsAlarmsAndFilePathsAreParsedIntoTheCore) {
  using FCheck = std::function<void(RemoteRecordingReplies&)>;
  // One canned reply and what has to come of it. ReplyId chooses the handler that gets the body,
  // Completion is the notification the manager then posts, and a null Check means that nothing is
  // looked at beyond the completion and the report.
  struct SRow {
    const char* Name;
    std::string Body;
    int32_t ReplyId;
    int32_t Completion;
    const char* Report;  // "" for none
    FCheck Check;
  };
  const auto list = [](RemoteRecordingReplies& t) {
    // This lambda returns a value, so it cannot use ASSERT, which returns without one. The size is
    // checked with EXPECT and an empty list is handed back when there is none, so the caller's
    // checks fail instead of reading past the end.
    const std::vector<SRemoteRecordingList> lists = t.m_Manager.GetRecordingLists();
    EXPECT_EQ(lists.size(), 1u);
    return lists.empty() ? SRemoteRecordingList() : lists[0];
  };
  // Reduces the alarm times to pairs of recording id and number of times: recording 11 with two
  // AlarmInfo elements gives {11, 2}, and 12 without any gives {12, 0}. The server id 1 is the one
  // that Start gave the interrogator.
  const auto alarms = [](RemoteRecordingReplies& t) {
    std::vector<std::pair<int32_t, size_t>> recordings;
    for (const SRemoteAlarmInfo& info : t.m_Manager.GetAlarmInfo()) {
      EXPECT_EQ(info.ServerDeviceId, 1);
      for (const SRemoteRecordingAlarms& recording : info.Recordings)
        recordings.emplace_back(recording.RecordingId, recording.AlarmTimes.size());
    }
    return recordings;
  };
  using SAlarms = std::vector<std::pair<int32_t, size_t>>;
  // The reply ids come in pairs of success and error: 3 and 4 for recording lists, 56 and 57 for
  // alarm times, 62 and 63 for file paths. Their completions pair up likewise, as 4106 and 4107,
  // 4146 and 4147, 4136 and 4137. A reply under a success id still ends in the failure completion
  // when its body cannot be parsed.
  const std::vector<SRow> rows = {
      {"recording list", kRecordingList, 3, 4106, "",
       [&](RemoteRecordingReplies& t) {
         const SRemoteRecordingList got = list(t);
         EXPECT_EQ(got.ServerDeviceId, 1);
         EXPECT_FALSE(got.OverMaximum) << "only \"1\" is over the maximum";
         ASSERT_EQ(RecordingIds(got.Items), std::vector<int32_t>({11, 14}));
         const SObvCoreRecordingItem& first = got.Items[0];
         EXPECT_EQ(first.RecordingID.RemoteServerName, "127.0.0.1");
         EXPECT_EQ(first.DeviceID.RemoteId, 5);
         EXPECT_EQ(first.StorageLocationID.RemoteId, 2);
         // In order: Trigger "M" gives 1, Access "Streaming" gives 1, Last "3" gives 3 files, the
         // box id "x" is no number and gives 0, and the pin id "4" gives 4.
         EXPECT_EQ(std::vector<int32_t>({first.Trigger, first.Access, first.NumberOfFiles, first.TriggerIoBoxID,
                                         first.TriggerIoPinID}),
                   std::vector<int32_t>({1, 1, 3, 0, 4}));
         EXPECT_EQ(first.FileName, "cam5");
         EXPECT_TRUE(first.MetaData);
         EXPECT_TRUE(first.Protect);
         EXPECT_EQ(first.AssociatedDeviceID.RemoteId, 8);
         // Ten o'clock is the start; the available time comes from its own attribute, five minutes
         // later.
         EXPECT_EQ(first.StartAvailableTime.Seconds, ApiTime("1-3-2026 10:05:00.000").Seconds);
         ASSERT_EQ(first.Details.size(), 1u) << "the detail without IsLocal goes";
         EXPECT_EQ(first.Details[0].ID.LocalId, 1);
         EXPECT_EQ(first.Details[0].FileName, "a.cam");
         const SObvCoreRecordingItem& last = got.Items[1];
         // Trigger "E" gives 16 and Access "Direct" gives 2.
         EXPECT_EQ(std::vector<int32_t>({last.Trigger, last.Access}), std::vector<int32_t>({16, 2}));
         // Recording 14 has no AvailableTime, so its start time of 15:00 takes that place.
         EXPECT_EQ(last.StartAvailableTime.Seconds, ApiTime("1-3-2026 15:00:00.000").Seconds);
         EXPECT_TRUE(last.Details.empty());
         EXPECT_FALSE(last.AssociatedDeviceID.RemoteId != 0 || last.AssociatedDeviceID.LocalId != 0);
       }},
      {"list over the maximum", "<xml><server overmaximum=\"1\"/></xml>", 3, 4106, "",
       [&](RemoteRecordingReplies& t) {
         // A server element without children is a valid empty list, so this row completes as a
         // success and carries nothing but the flag.
         const SRemoteRecordingList got = list(t);
         EXPECT_TRUE(got.OverMaximum);
         EXPECT_TRUE(got.Items.empty());
       }},
      {"list error reply", kRecordingList, 4, 4107, "Remote Pc : Get remote recording list error(notify(1))",
       [&](RemoteRecordingReplies& t) { EXPECT_EQ(RecordingIds(list(t).Items), std::vector<int32_t>({11, 14})); }},
      {"list under another top element", "<xml><Server/></xml>", 3, 4107,
       "Remote Pc : Get remote recording list error(notify(0))", nullptr},
      {"list without XML", "no list", 3, 4107, "Remote Pc : Get remote recording list error(notify(2))", nullptr},
      {"alarm times",
       "<xml><server><Recording ID=\"11\"><AlarmInfo Time=\"01-03-2026 10:10:00\"/>"
       "<AlarmInfo Time=\"01-03-2026 10:20:00\"/></Recording><Recording ID=\"12\"/></server></xml>",
       56, 4146, "", [&](RemoteRecordingReplies& t) { EXPECT_EQ(alarms(t), (SAlarms{{11, 2}, {12, 0}})); }},
      {"alarm recording in lower case", "<xml><server><Recording ID=\"13\"/><recording ID=\"14\"/></server></xml>",
       56, 4147, "Remote Pc : Get remote recording alarm info error(notify(2))",
       [&](RemoteRecordingReplies& t) { EXPECT_EQ(alarms(t), (SAlarms{{13, 0}})); }},
      {"alarm time of five fields",
       "<xml><server><Recording ID=\"15\"/><Recording ID=\"16\"><AlarmInfo Time=\"01-03-2026 10:10\"/></Recording>"
       "</server></xml>",
       56, 4147, "Remote Pc : Get remote recording alarm info error(notify(4))",
       [&](RemoteRecordingReplies& t) { EXPECT_EQ(alarms(t), (SAlarms{{15, 0}})) << "earlier recordings stay"; }},
      {"alarm time on 30 February",
       "<xml><server><Recording ID=\"18\"><AlarmInfo Time=\"30-02-2026 10:10:00\"/></Recording></server></xml>",
       56, 4147, "Remote Pc : Get remote recording alarm info error(notify(4))", nullptr},
      {"alarm with another child", "<xml><server><Recording ID=\"17\"><Alarm/></Recording></server></xml>", 56, 4147,
       "Remote Pc : Get remote recording alarm info error(notify(3))", nullptr},
      {"alarm error reply", "<xml><server/></xml>", 57, 4147,
       "Remote Pc : Get remote recording alarm info error(notify(5))", nullptr},
      {"file paths",
       "<xml><server><FilePath><CamFile Path=\"D:/rec\" FileName=\"a.cam,b.cam,\"/>"
       "<AudFile Path=\"E:/aud\" FileName=\"c.aud\"/></FilePath><Other/>"
       "<FilePath><AudFile Path=\"F:/\" FileName=\"\"/></FilePath></server></xml>",
       62, 4136, "",
       [](RemoteRecordingReplies& t) {
         const std::vector<SRecordingFilePath> paths = t.m_Remote.GetRecordingFilePaths();
         ASSERT_EQ(paths.size(), 2u);
         EXPECT_EQ(paths[0].CamFilePath, "D:/rec");
         // The names are split at each comma, so the one at the end of "a.cam,b.cam," yields a
         // third, empty name.
         EXPECT_EQ(paths[0].CamFileNames, std::vector<CStdStr>({"a.cam", "b.cam", ""}));
         EXPECT_EQ(paths[0].AudFilePath, "E:/aud");
         EXPECT_EQ(paths[0].AudFileNames, std::vector<CStdStr>({"c.aud"}));
         // The second FilePath has no CamFile, which leaves the path and the list empty. Its
         // AudFile has an empty FileName, and that splits into one empty name, not into none. The
         // Other element between the two is passed over.
         EXPECT_EQ(paths[1].CamFilePath, "");
         EXPECT_TRUE(paths[1].CamFileNames.empty());
         EXPECT_EQ(paths[1].AudFileNames, std::vector<CStdStr>({""}));
       }},
      {"file paths without FilePath", "<xml><server/></xml>", 62, 4137,
       "OnNotify: Get recording file path parameters error(notify(2))",
       [](RemoteRecordingReplies& t) { EXPECT_TRUE(t.m_Remote.GetRecordingFilePaths().empty()); }},
      {"file paths without server", "<xml/>", 62, 4137,
       "OnNotify: Get recording file path parameters error(notify(1))", nullptr},
      {"file paths under another top element", "<paths/>", 62, 4137,
       "OnNotify: Didn't receive valid remote device XML data\n<paths/>", nullptr},
      {"file paths error reply", "<xml/>", 63, 4137, "System : GetRecordingFilesPath error(notify(1))", nullptr},
  };
  // Each row gets its own route, "/r0", "/r1" and so on, so the path of a request alone decides
  // which body comes back.
  std::string routes = R"({"routes": {)";
  for (size_t i = 0; i < rows.size(); ++i)
    routes += (i ? ", " : "") + ("\"/r" + std::to_string(i) + "\": ") + RemoteReply(rows[i].Body);
  ASSERT_TRUE(Start(routes + "}}"));

  for (size_t i = 0; i < rows.size(); ++i) {
    const SRow& row = rows[i];
    SCOPED_TRACE(row.Name);
    // Drops what the row before left behind. Without this, its completions and reports would count
    // for this row.
    m_Completions.Take();
    Reports();
    // The row's id is passed both as the reply id and as the error id, so the handler under test
    // is reached however the request ends.
    const int32_t job = Send("/r" + std::to_string(i), row.ReplyId, row.ReplyId);
    ASSERT_GT(job, 0);
    // The completion carries the job's id in 16 bits, which is why the expected value is narrowed.
    // Comparing the whole vector also shows that nothing else had been posted by then.
    EXPECT_EQ(Completions(1), std::vector<SReplyCompletion>({{&m_Manager, row.Completion, static_cast<uint16_t>(job)}}));
    if (*row.Report != '\0') {
      EXPECT_EQ(Reports(), std::vector<std::string>({row.Report}));
    } else {
      EXPECT_EQ(Reports(), std::vector<std::string>());
    }
    if (row.Check) row.Check(*this);
  }
}

// A date the calendar does not have is no time: its recording (or detail) is left out of the
// list with a report, instead of being listed as of 1601.
TEST_F(RemoteRecordingReplies, ImpossibleDatesDropTheirEntryWithAReport) {
  // Recordings 21, 22 and 23 each have one impossible date, in StartTime, AvailableTime and
  // EndTime in turn. Recording 24 uses 29 February 2028, which exists because 2028 is a leap year,
  // while 29 February 2026 does not. Its details try a day 0, a date before 1601 and a good date.
  const std::string body =
      "<xml><server>"
      "<recording Device=\"5\" ID=\"21\" StorageLocationID=\"2\" Trigger=\"M\" BaseFile=\"a\" "
      "StartTime=\"31-02-2026 10:00:00\" EndTime=\"01-03-2026 11:00:00\"/>"
      "<recording Device=\"5\" ID=\"22\" StorageLocationID=\"2\" Trigger=\"M\" BaseFile=\"b\" "
      "StartTime=\"01-03-2026 10:00:00\" AvailableTime=\"29-02-2026 10:00:00\" EndTime=\"01-03-2026 11:00:00\"/>"
      "<recording Device=\"5\" ID=\"23\" StorageLocationID=\"2\" Trigger=\"M\" BaseFile=\"c\" "
      "StartTime=\"01-03-2026 10:00:00\" EndTime=\"31-04-2026 11:00:00\"/>"
      "<recording Device=\"5\" ID=\"24\" StorageLocationID=\"2\" Trigger=\"M\" BaseFile=\"d\" "
      "StartTime=\"29-02-2028 10:00:00\" EndTime=\"29-02-2028 11:00:00\"><details>"
      "<detail ID=\"1\" FileName=\"d1.cam\" IsArchived=\"1\" IsLocal=\"0\" StartTime=\"29-02-2028 10:00:00\" "
      "EndTime=\"29-02-2028 10:30:00\" ArchiveDate=\"00-03-2028 00:00:00\"/>"
      "<detail ID=\"2\" FileName=\"d2.cam\" IsArchived=\"1\" IsLocal=\"0\" StartTime=\"29-02-2028 10:30:00\" "
      "EndTime=\"29-02-2028 11:00:00\" ArchiveDate=\"31-12-1600 00:00:00\"/>"
      "<detail ID=\"3\" FileName=\"d3.cam\" IsArchived=\"1\" IsLocal=\"0\" StartTime=\"29-02-2028 10:30:00\" "
      "EndTime=\"29-02-2028 11:00:00\" ArchiveDate=\"01-03-2028 00:00:00\"/>"
      "</details></recording></server></xml>";
  ASSERT_TRUE(Start(R"({"routes": {"/list": )" + RemoteReply(body) + "}}"));
  Reports();
  const int32_t job = Send("/list", 3, 4);
  ASSERT_GT(job, 0);
  // Dropped entries do not make the list fail: the completion is the one for success.
  EXPECT_EQ(Completions(1), std::vector<SReplyCompletion>({{&m_Manager, 4106, static_cast<uint16_t>(job)}}));
  const std::vector<SRemoteRecordingList> lists = m_Manager.GetRecordingLists();
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(RecordingIds(lists[0].Items), std::vector<int32_t>({24}));
  const SObvCoreRecordingItem& kept = lists[0].Items[0];
  EXPECT_EQ(kept.StartTime.Seconds, ApiTime("29-2-2028 10:00:00.000").Seconds);
  // Losing two of its details does not cost recording 24 its place in the list; the one with the
  // good archive date remains.
  ASSERT_EQ(kept.Details.size(), 1u);
  EXPECT_EQ(kept.Details[0].FileName, "d3.cam");
  // There is one report for each dropped entry, in the order of the document, naming the attribute
  // and quoting its text as the server sent it. The year 1600 is refused like a day that does not
  // exist.
  EXPECT_EQ(Reports(),
            std::vector<std::string>(
                {"Remote Pc : Remote recording skipped(ID=21, StartTime=\"31-02-2026 10:00:00\" is no date)",
                 "Remote Pc : Remote recording skipped(ID=22, AvailableTime=\"29-02-2026 10:00:00\" is no date)",
                 "Remote Pc : Remote recording skipped(ID=23, EndTime=\"31-04-2026 11:00:00\" is no date)",
                 "Remote Pc : Remote detail skipped(ID=1, ArchiveDate=\"00-03-2028 00:00:00\" is no date)",
                 "Remote Pc : Remote detail skipped(ID=2, ArchiveDate=\"31-12-1600 00:00:00\" is no date)"}));
}

// A list the application cancelled while it was on its way posts nothing; the next one does.
TEST_F(RemoteRecordingReplies, CancelledRecordingListPostsNothing) {
  // The delay of 300 ms leaves time to cancel the list before its reply arrives.
  ASSERT_TRUE(Start(R"({"routes": {"/recording/list": )" +
                    RemoteReply("<xml><server/></xml>", "{}", R"(, "delay_ms": 300)") + "}}"));
  // Watches the reply id and the error id, because the wait below has to end whichever of them the
  // job comes back with.
  CReplyWatch watch({3, 4});
  const std::vector<SObvCoreExtendedId> devices = {SObvCoreExtendedId(0, 5, "127.0.0.1")};
  std::vector<int32_t> jobs;
  ASSERT_EQ(CObvCoreRemotePc::RequestRemoteRecordingLists(devices, SObvCoreTime(), SObvCoreTime(), 1, 0, &jobs),
            OBV_OK);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(CObvCoreRemotePc::CancelRemoteRecordingLists(jobs), OBV_OK);
  // Waiting for the reply first is what gives the next check its meaning. The manager has handled
  // it by now, so an empty list of completions means that nothing was posted, not that it is still
  // to come.
  ASSERT_TRUE(watch.WaitFor(jobs[0]));
  EXPECT_TRUE(m_Completions.Take().empty());
  // Handling the reply takes the job out of both sets, the pending and the cancelled jobs.
  EXPECT_TRUE(m_Remote.GetPendingRecordingListJobs().empty());
  EXPECT_TRUE(m_Remote.GetCancelledRecordingListJobs().empty());

  // The same request without a cancel, to show that the earlier one leaves no trace on later
  // lists.
  std::vector<int32_t> again;
  ASSERT_EQ(CObvCoreRemotePc::RequestRemoteRecordingLists(devices, SObvCoreTime(), SObvCoreTime(), 1, 0, &again),
            OBV_OK);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(Completions(1), std::vector<SReplyCompletion>({{&m_Manager, 4106, static_cast<uint16_t>(again[0])}}));
}

// The recording list asked through the interface of a server that answers it wrongly, in
// each way it can: each request ends in its one failure completion with a report, lists
// nothing and leaves no job pending; a slow server's list comes whole.
TEST_F(RemoteRecordingReplies, AWrongRecordingListEndsInItsFailureWithAReport) {
  struct SRow {
    const char* Name;
    std::string Reply;   // of "/recording/list"
    const char* Report;  // in the report; empty for the list's success
  };
  const std::string list = kRecordingList;
  // The seven wrong replies fail at different depths: the connection closes, the HTTP status
  // refuses, the body is shorter than it should be, or the text is not whole XML. The slow row is
  // the one that succeeds, after 1.5 seconds.
  const SRow rows[] = {
      {"not XML", RemoteReply("Service Unavailable"), "Get remote recording list error"},
      {"empty", RemoteReply(""), "Get remote recording list error"},
      {"cut short", RemoteReply(list, "{}", R"(, "cut": 40)"), "Get remote recording list error"},
      {"XML cut short", RemoteReply(list.substr(0, 300)), "Get remote recording list error"},
      {"HTTP error with a body", RemoteReply("<html>down</html>", "{}", R"(, "status": 500, "reason": "Down")"),
       "Get remote recording list error"},
      {"closed before the reply", R"({"close": true})", "Get remote recording list error"},
      {"401 refusal",
       RemoteReply("refused", R"({"WWW-Authenticate": "Basic realm=\"rs\""})", R"(, "status": 401)"),
       "Get remote recording list error"},
      {"slow", RemoteReply(list, "{}", R"(, "delay_ms": 1500)"), ""},
  };
  std::string routes = R"({"routes": {)";
  // The device number in the query picks the row, so row 0 answers "device=1" with whatever
  // parameters follow. The numbers have one digit as long as there are fewer than ten rows;
  // "device=10" would also fit the pattern of row 0.
  for (size_t i = 0; i < std::size(rows); ++i)
    routes += (i ? ", " : "") + ("\"/recording/list?device=" + std::to_string(i + 1) + "*\": ") + rows[i].Reply;
  ASSERT_TRUE(Start(routes + "}}"));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const SRow& row = rows[i];
    SCOPED_TRACE(row.Name);
    m_Completions.Take();
    Reports();
    const std::vector<SObvCoreExtendedId> devices = {SObvCoreExtendedId(0, static_cast<int32_t>(i + 1), "127.0.0.1")};
    std::vector<int32_t> jobs;
    ASSERT_EQ(CObvCoreRemotePc::RequestRemoteRecordingLists(devices, SObvCoreTime(), SObvCoreTime(), 1, 0, &jobs),
              OBV_OK);
    ASSERT_EQ(jobs.size(), 1u);
    const bool good = *row.Report == '\0';
    // A single completion is expected for either outcome, 4106 for the list and 4107 for a
    // failure.
    EXPECT_EQ(Completions(1), std::vector<SReplyCompletion>(
                                  {{&m_Manager, good ? 4106 : 4107, static_cast<uint16_t>(jobs[0])}}));
    const std::vector<std::string> reports = Reports();
    if (good) {
      EXPECT_EQ(reports, std::vector<std::string>());
      const std::vector<SRemoteRecordingList> lists = m_Manager.GetRecordingLists();
      ASSERT_EQ(lists.size(), 1u);
      EXPECT_EQ(RecordingIds(lists[0].Items), std::vector<int32_t>({11, 14}));
    } else {
      // Stops the test here if the number is wrong, because the next line reads the first report.
      ASSERT_EQ(reports.size(), 1u) << ::testing::PrintToString(reports);
      // Looks for the text within the report and leaves the notify number behind it open.
      EXPECT_NE(reports[0].find(row.Report), std::string::npos) << reports[0];
      // A failed row may leave a list for the server, but no recording may stand in it, even where
      // the reply held part of a good list.
      for (const SRemoteRecordingList& listed : m_Manager.GetRecordingLists())
        EXPECT_TRUE(listed.Items.empty()) << "garbage listed";
    }
    // A job that stayed pending after its failure would show here, so this is checked for good and
    // bad rows alike.
    EXPECT_TRUE(m_Remote.GetPendingRecordingListJobs().empty());
  }
}

// A recording of the server's, loaded into the movie table; the searches go to the fake server.
class RemoteRecordingSearches : public RemoteRecordingReplies {
 protected:
  // The recording that the searches start from: number 77 of camera 5, from 10:00 to 11:00 on 1
  // March 2026. The camera and the times come back in the queries that the tests expect, so
  // changing them here means changing those as well.
  static SObvCoreRecordingItem Loaded() {
    SObvCoreRecordingItem item;
    item.Access = 1;
    item.Trigger = 5;
    item.RecordingID = SObvCoreExtendedId(0, 77, "127.0.0.1");
    item.DeviceID = SObvCoreExtendedId(0, 5, "127.0.0.1");
    item.StartTime = ApiTime("1-3-2026 10:00:00.000");
    item.StartAvailableTime = item.StartTime;
    item.EndTime = ApiTime("1-3-2026 11:00:00.000");
    return item;
  }
  bool Load(const std::string& routes) {
    // The caller passes the inside of the routes object, without the outer braces. The picture
    // route is added for each test and stays silent, because loading a recording makes the
    // playback ask for pictures that these tests do not need.
    if (!Start(R"({"routes": {"/recording/image": {"silent": true}, )" + routes + "}}")) return false;
    const bool loaded = CObvCoreApiMovieFile::LoadRecording(m_Id, Loaded(), SObvCoreTime(), 0) == OBV_OK;
    // Throws away what the loading itself reported, so that a test sees the reports of its own
    // calls.
    Reports();
    return loaded;
  }
  void TearDown() override {
    // Unloads the movie file while the managers of the base class still exist. An id of 0 means
    // that no recording was loaded, as when Load failed early.
    if (m_Id.MovieFileId != 0) CObvCoreApiMovieFile::UnloadFile(m_Id);
  }
  std::vector<int32_t> Associated() {
    std::vector<SObvCoreRecordingItem> list;
    EXPECT_EQ(CObvCoreApiMovieFile::GetAssociatedRecordingList(m_Id, list), OBV_OK);
    return RecordingIds(list);
  }

  SObvCoreExtendedId m_Id;
};

// A "recording" of the list reply: the id, its available start and end on 1 March 2026.
std::string Recording(int32_t id, const char* start, const char* end) {
  // No AvailableTime is written, so the parser uses the start time for it. The device is 21 in
  // each of these recordings, whichever devices the request named.
  return "<recording Device=\"21\" ID=\"" + std::to_string(id) +
         "\" StorageLocationID=\"1\" Trigger=\"A\" Access=\"Streaming\" BaseFile=\"aud\" StartTime=\"01-03-2026 " +
         start + "\" EndTime=\"01-03-2026 " + end + "\"/>";
}

std::string ServerList(const std::string& recordings) { return "<xml><server>" + recordings + "</server></xml>"; }

TEST_F(RemoteRecordingSearches, NextAndPreviousRecordings) {
  // Built from the loaded recording: its camera 5 and its start at 10:00:00, with the space and
  // the colons escaped. The route has no pattern, so a search that asks for something else misses
  // it.
  const std::string next = "/recording/list?device=5&latestnum=1&nearestmode=1&time=01-03-2026%2010%3A00%3A00";
  ASSERT_TRUE(Load("\"" + next + "\": " +
                   RemoteReply(ServerList(Recording(78, "11:00:00", "12:00:00") + Recording(79, "12:00:00", "13:00:00"))) +
                   ", \"/empty\": " + RemoteReply(ServerList(""))));

  ASSERT_EQ(CObvCoreApiMovieFile::SetAutoNextRecordingItem(m_Id), OBV_OK);
  // The playback's picture requests reach the same server; NextTarget skips them and returns the
  // search's request.
  EXPECT_EQ(NextTarget("/recording/list"), next);
  const std::vector<SReplyCompletion> seen = Completions(1);
  ASSERT_EQ(seen.size(), 1u);
  // 4116 is the completion of a search for the next recording, and 4118 further down is the one
  // for the previous recording.
  EXPECT_EQ(seen[0].NotifyID, 4116);
  SObvCoreRecordingItem found;
  ASSERT_EQ(CObvCoreApiMovieFile::GetNextRecordingItem(m_Id, found), OBV_OK);
  EXPECT_EQ(found.RecordingID.RemoteId, 78) << "the first recording of the reply";
  EXPECT_EQ(found.RecordingID.RemoteServerName, "127.0.0.1");

  // An empty list completes the search and keeps the item; the reply comes 200 ms before the
  // search is recorded and waits for it.
  SObvCoreRecordingItem previous = Loaded();
  // An id that no reply contains, so the check at the end can tell a kept item from one that was
  // overwritten.
  previous.RecordingID.RemoteId = 90;
  ASSERT_EQ(CObvCoreMovieFile::SetPreviousRecordingItem(m_Id, previous), OBV_OK);
  // Sent by hand instead of through SetAutoPreviousRecordingItem, so that the reply can arrive
  // before a search with this job id exists.
  const int32_t job = Send("/empty", 4114, 4115);
  ASSERT_GT(job, 0);
  EXPECT_EQ(NextTarget("/empty"), "/empty");
  // By now the server has the request, so the reply gets in and its handling has to wait for the
  // search that is added below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SPendingRecordingRequest search;
  search.Id = m_Id;
  search.RequestIds = {job};
  CObvCoreMovieFile::AddPendingRequest(search);
  // The completions still hold the one from the search for the next recording, so the second is
  // waited for and the last is compared.
  EXPECT_EQ(Completions(2).back(), (SReplyCompletion{&m_Manager, 4118, static_cast<uint16_t>(job)}));
  ASSERT_EQ(CObvCoreApiMovieFile::GetPreviousRecordingItem(m_Id, found), OBV_OK);
  EXPECT_EQ(found.RecordingID.RemoteId, 90);
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

// Two audio devices on one server and one on another: two requests, whose answers gather in
// front of each other; the last one orders the list and completes the search once.
TEST_F(RemoteRecordingSearches, AssociatedRecordingsGatherFromEveryServer) {
  const SObvCoreDeviceId camera(0, 5, "127.0.0.1");
  m_Audio.SetAudioGroup(SObvCoreDeviceId(0, 21, "127.0.0.1"), {camera});
  m_Audio.SetAudioGroup(SObvCoreDeviceId(0, 23, "127.0.0.1"), {camera});
  m_Audio.SetAudioGroup(SObvCoreDeviceId(0, 22, "localhost"), {camera});
  const std::string query = "&trigger=M,A&time=01-03-2026%2010%3A00%3A00,01-03-2026%2011%3A00%3A00&include=details";
  // Devices of the same server share a request, here 21 and 23. The time window is that of the
  // loaded recording.
  const std::string first = "/recording/list?device=21,23" + query;
  const std::string second = "/recording/list?device=22" + query;
  // Overlaps with the loaded 10:00 to 11:00: 31 ten minutes, 32 fifty, 33 thirty.
  const std::string firstItems = ServerList(Recording(31, "10:00:00", "10:10:00") + Recording(32, "10:00:00", "10:50:00"));
  const std::string secondItems = ServerList(Recording(33, "10:30:00", "11:00:00"));
  // Late enough that the first server's answer always comes first.
  const std::string late = R"(, "delay_ms": 600)";
  // The first route has three answers that are used in turn: two good ones for the rounds in the
  // loop, then an HTTP error with the same body for the failing search at the end. Another search
  // put in between would shift them.
  ASSERT_TRUE(Load("\"" + first + "\": [" + RemoteReply(firstItems) + ", " + RemoteReply(firstItems) + ", " +
                   RemoteReply(firstItems, "{}", R"(, "status": 500)") + "], \"" + second + "\": " +
                   RemoteReply(secondItems, "{}", late)));

  struct SRound {
    const char* Name;
    int32_t Order;
    std::vector<int32_t> Ids;
  };
  // With order 7 the list stays as it was gathered: the second answer's 33 stands before 31 and 32
  // of the first. With order 0 the longest overlap comes first, so 50, 30 and 10 minutes give 32,
  // 33, 31.
  for (const SRound& round : {SRound{"no order", 7, {33, 31, 32}}, SRound{"by overlap", 0, {32, 33, 31}}}) {
    SCOPED_TRACE(round.Name);
    m_Completions.Take();
    ASSERT_EQ(CObvCoreApiMovieFile::SetAutoAssociatedRecordingList(m_Id, round.Order), OBV_OK);
    std::vector<std::string> targets = {NextTarget("/recording/list"), NextTarget("/recording/list")};
    // The two requests go to different servers and may arrive in either order, so they are sorted
    // before the comparison.
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, std::vector<std::string>({first, second}));
    // Two answers have come in, yet there is one completion, because the first answer only adds to
    // the list while the other is still due.
    const std::vector<SReplyCompletion> seen = Completions(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].NotifyID, 4110);
    EXPECT_EQ(Associated(), round.Ids);
  }
  m_Completions.Take();

  // The first answer fails: its recordings stay, the search ends, and the second answer finds
  // no search after its wait.
  Reports();
  ASSERT_EQ(CObvCoreApiMovieFile::SetAutoAssociatedRecordingList(m_Id, 0), OBV_OK);
  // Both answers end in a failure completion here: the first for its HTTP error, the second
  // because the search that it belonged to is over.
  const std::vector<SReplyCompletion> seen = Completions(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].NotifyID, 4111);
  EXPECT_EQ(seen[1].NotifyID, 4111);
  // The notify numbers tell the two failures apart: 5 is the error reply and 1 is the answer
  // without a search.
  EXPECT_EQ(Reports(), std::vector<std::string>({"Remote Pc : Search Associated audio recording error(notify(5))",
                                                 "Remote Pc : Search Associated audio recording error(notify(1))"}));
  // The body of the error reply was parsed and its recordings kept, while 33 from the second
  // answer was not added.
  EXPECT_EQ(Associated(), std::vector<int32_t>({31, 32}));
}

// Each search's reply races the call that records the search; every one finds its search.
TEST_F(RemoteRecordingSearches, RepliesRacingTheirSearchFindIt) {
  ASSERT_TRUE(Load("\"/recording/list\": " + RemoteReply(ServerList(Recording(78, "11:00:00", "12:00:00")))));
  constexpr int32_t kSearches = 20;
  // The searches are started without waiting for each other's replies. A reply can therefore
  // arrive before its call has recorded the search, and twenty tries give this race several
  // chances to happen.
  for (int32_t i = 0; i < kSearches; ++i) ASSERT_EQ(CObvCoreApiMovieFile::SetAutoNextRecordingItem(m_Id), OBV_OK);
  const std::vector<SReplyCompletion> seen = Completions(kSearches);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kSearches));
  for (const SReplyCompletion& completion : seen) EXPECT_EQ(completion.NotifyID, 4116);
  // A reply that did not find its search would be reported, so no report means that none was lost.
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

// The handling of a reply falls behind (a busy machine) until a purge from another thread
// runs long past the reply's linger: the search still gets the reply's recording.
TEST_F(RemoteRecordingSearches, AReplyHandledLateStillFindsItsResult) {
  ASSERT_TRUE(Load("\"/recording/list\": " + RemoteReply(ServerList(Recording(78, "11:00:00", "12:00:00")))));
  // The gate registered before m_Manager, so it holds the notification 4112 before the manager
  // sees it. That is the reply to a search for the next recording.
  m_Gate.Hold(4112);
  ASSERT_EQ(CObvCoreApiMovieFile::SetAutoNextRecordingItem(m_Id), OBV_OK);
  // From here on the reply is in and its thread stands in the gate, which is the moment the purge
  // has to hit.
  ASSERT_TRUE(m_Gate.WaitUntilEntered());
  SObvCoreTime late;
  CObvCoreUtility::TimeToApiTime(CDateTime::Now() + CTimeInterval(0, 1, 0, 0, 0, 0), late);
  std::promise<void> purged;
  // The purge runs in its own thread because it might block. The future puts a limit of 20 seconds
  // on the wait, so a blocked purge fails the test instead of hanging it here.
  std::thread purger([&] {
    CObvCoreRemotePc::PurgeMessengerJobs(late, -1);
    purged.set_value();
  });
  // A purge that took the job would wait for the held thread to end.
  EXPECT_EQ(purged.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The gate has to open before the join. If the purge is waiting for the held thread, joining
  // first would never return.
  m_Gate.Release();
  purger.join();
  const std::vector<SReplyCompletion> seen = Completions(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].NotifyID, 4116);
  SObvCoreRecordingItem found;
  ASSERT_EQ(CObvCoreApiMovieFile::GetNextRecordingItem(m_Id, found), OBV_OK);
  EXPECT_EQ(found.RecordingID.RemoteId, 78);
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

TEST_F(RemoteRecordingSearches, SearchesNeedARecordingOfAServer) {
  ASSERT_TRUE(Load("\"/x\": " + RemoteReply("")));
  SObvCoreExtendedId local;
  // No audio device is grouped with the recording's camera.
  EXPECT_EQ(CObvCoreApiMovieFile::SetAutoAssociatedRecordingList(m_Id, 0), OBV_ERR_PLAY_NOT_EXIST_ASSOCIATED_AUDIO);
  EXPECT_EQ(Reports(), std::vector<std::string>(
                           {"Playback Movie : Search associated audio recording error(not found associated audio device)"}));
  // A file loaded by name has nothing to search around.
  const std::vector<std::string> files =
      CRecordingFixtures::Get().Make("--codec jpeg --size 32x32 --rate 10 --duration 0.2");
  ASSERT_EQ(files.size(), 1u);
  SObvCoreExtendedId named;
  ASSERT_EQ(CObvCoreApiMovieFile::LoadCamFile(named, files[0].c_str()), OBV_OK);
  Reports();
  // The next, previous and associated searches each refuse a local file with the same code; the
  // reports say which search it was.
  EXPECT_EQ(CObvCoreApiMovieFile::SetAutoNextRecordingItem(named), OBV_ERR_PLAY_FATAL);
  EXPECT_EQ(CObvCoreApiMovieFile::SetAutoPreviousRecordingItem(named), OBV_ERR_PLAY_FATAL);
  EXPECT_EQ(CObvCoreApiMovieFile::SetAutoAssociatedRecordingList(named, 0), OBV_ERR_PLAY_FATAL);
  EXPECT_EQ(Reports(), std::vector<std::string>(
                           {"Playback Movie : Search next recording error(not support local recording)",
                            "Playback Movie : Search previous recording error(not support local recording)",
                            "Playback Movie : Search associated audio recording error(not support local recording)"}));
  EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(named), OBV_OK);
  // A recording whose camera has no server to ask.
  CObvCoreApiMovieFile::UnloadFile(m_Id);
  SObvCoreRecordingItem item = Loaded();
  item.DeviceID.RemoteServerName = "10.66.9.9";
  ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(m_Id, item, SObvCoreTime(), 0), OBV_OK);
  Reports();
  EXPECT_EQ(CObvCoreApiMovieFile::SetAutoPreviousRecordingItem(m_Id), OBV_ERR_REMOTEPC_FATAL);
  EXPECT_EQ(Reports(),
            std::vector<std::string>({"Playback Movie : Search previous recording error(cannot send message)"}));
}

// One-shot pictures of a server's camera: the reply fills the decoder's context, which
// GetOneshotImage hands out.
class RemoteOneshotPictures : public RemoteRecordingReplies {
 protected:
  // Makes the pictures once for the whole suite with ffmpeg, cjpeg and djpeg. The bitmap is made
  // from the JPEG and not from the source picture, so the loss of the JPEG coding is in both sides
  // of the later comparison and they can be compared bit for bit.
  static void SetUpTestSuite() {
    s_Folder = new mediatest::CTempFolder;
    mediatest::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 1 " + Path("p.ppm"));
    mediatest::Run("cjpeg -quality 90 -outfile " + Path("p.jpg") + " " + Path("p.ppm"));
    mediatest::Run("djpeg -bmp -outfile " + Path("p.bmp") + " " + Path("p.jpg"));
  }
  static void TearDownTestSuite() { delete s_Folder; }
  static std::string Path(const std::string& name) { return *s_Folder / name; }
  static inline mediatest::CTempFolder* s_Folder = nullptr;
};

// Room for the values that GetOneshotImage hands out through its parameters, so that a case can
// check whichever it needs. The Has flags tell whether Position, Objects and Masks were filled in.
struct SOneshot {
  decodertest::SOwnedInfo Info;
  int32_t Width = 0, Height = 0, Index = 0;
  SObvCoreTime Time;
  bool HasPosition = false, HasObjects = false, HasMasks = false;
  SObvCoreCameraPosition Position;
  std::vector<SObvCorePolygon> Objects, Masks;
  bool Flag1 = false, Flag2 = false;
  int32_t Value = 0;

  // Goes by the length and not by a terminator, since a picture may contain zero bytes. No data
  // gives an empty string.
  std::string Data() const {
    return Info.CompressedData ? std::string(reinterpret_cast<const char*>(Info.CompressedData),
                                             static_cast<size_t>(Info.CompressedLength))
                               : std::string();
  }
};

TEST_F(RemoteOneshotPictures, RepliesFillTheDecodersContext) {
  const mediatest::Bytes jpegBytes = mediatest::ReadFile(Path("p.jpg"));
  const std::string jpeg(jpegBytes.begin(), jpegBytes.end());
  // One mask with three points, packed into the binary block that a server appends to its picture.
  // The arguments true, false and 90 come back as Flag1, Flag2 and Value in the dynamic masks
  // case.
  const SPrivacyMask mask{2, 0xFF, {{1, 2}, {3, 4}, {5, 6}}};
  const CDataArray block = BuildMaskingBlock({mask}, true, false, 90);
  const std::string blockBytes(reinterpret_cast<const char*>(block.GetData()), static_cast<size_t>(block.GetLength()));
  const std::string multipart = R"({"Content-Type": "multipart/x-mixed-replace; boundary=frame"})";
  const std::string motion =
      "[1,2,3] 1,1,49,(0,0),(10,10);1,1,50,(0,0),(20,20);1,1,199,(0,0),(30,30);1,1,250,(0,0),(40,40)";

  using FCheck = std::function<void(const SOneshot&)>;
  struct SCase {
    const char* Name;
    std::string Reply;
    int32_t Completion;
    const char* Report;
    FCheck Check;
  };
  // The order of the cases matters: their replies are joined into one list below and the server
  // hands them out one per request. Each case needs a Check, because the loop calls it without
  // testing for null.
  const std::vector<SCase> cases = {
      {"multipart H.264 picture",
       RemoteReply("--frame\r\nContent-Type: image/H264IDR\r\nContent-Length: 4\r\nIndex-Number: 12\r\n\r\nabcd\r\n"
             "--frame--\r\n",
             multipart),
       4124, "",
       [](const SOneshot& got) {
         // The part's headers decide here: the type image/H264IDR gives codec 5, image/jpeg gives
         // 1 in the later cases, and a reply without a Content-Type gives 8.
         EXPECT_EQ(got.Info.Codec, 5);
         EXPECT_EQ(got.Data(), "abcd");
         EXPECT_EQ(got.Index, 12);
       }},
      {"JPEG with position and motion",
       RemoteReply(jpeg, R"({"Content-Type": "image/jpeg", "Image-Width": "64", "Image-Height": "48", "Mount-Angle": "180",
                       "Time-Stamp": "1-3-2026 10:00:00.000", "PanTiltZoomInfo": "100,200,300,400,M",
                       "MotionDetection": ")" + motion + "\"}"),
       4124, "",
       [&](const SOneshot& got) {
         EXPECT_EQ(got.Info.Codec, 1);
         EXPECT_EQ(got.Info.Rotation, 180);
         EXPECT_EQ(got.Data(), jpeg);
         EXPECT_EQ(std::vector<int32_t>({got.Width, got.Height}), std::vector<int32_t>({64, 48}));
         EXPECT_EQ(got.Time.Seconds, ApiTime("1-3-2026 10:00:00.000").Seconds);
         ASSERT_TRUE(got.HasPosition);
         // Four numbers and the letter M: centre pan and tilt, horizontal and vertical view, and
         // Moving as 1.
         EXPECT_EQ(std::vector<int32_t>({got.Position.CenterPan, got.Position.CenterTilt, got.Position.ViewHorizontal,
                                         got.Position.ViewVertical, got.Position.Moving}),
                   std::vector<int32_t>({100, 200, 300, 400, 1}));
         ASSERT_TRUE(got.HasObjects);
         std::vector<uint32_t> values;
         for (const SObvCorePolygon& object : got.Objects) {
           // Each object arrives as two corners, such as (0,0),(10,10), and is stored as a polygon
           // of four points.
           EXPECT_EQ(object.Kind, 6);
           EXPECT_EQ(object.Points.size(), 4u);
           values.push_back(object.Value);
         }
         // The lower three bytes are the prefix [1,2,3], with the first number lowest. The top
         // byte is a step taken from the third number of each object: 49 gives 1, 50 gives 2, 199
         // gives 4 and 250 gives 5.
         EXPECT_EQ(values, std::vector<uint32_t>({0x01030201, 0x02030201, 0x04030201, 0x05030201}));
         // The stored picture decodes to the source picture.
         CObvCoreApiDecoderMovie decoder;
         decodertest::SOwnedInfo info;
         info.Load(jpegBytes, got.Info.Codec);
         ASSERT_EQ(decoder.DecodeImage(info), OBV_OK);
         // Decoding with the codec that came out of the reply shows that the stored bytes and the
         // stored codec fit together.
         EXPECT_EQ(info.Bits(), decodertest::BmpBits(Path("p.bmp")));
       }},
      {"position of three numbers, masks of no length",
       RemoteReply(std::string(150, 'x'), R"({"PanTiltZoomInfo": "1,2,3", "DynamicMaskConfiguration": "100,0"})"), 4124,
       "",
       [](const SOneshot& got) {
         EXPECT_EQ(got.Info.Codec, 8);
         // Three numbers are too few for a position, so none is reported instead of one that is
         // half filled.
         EXPECT_FALSE(got.HasPosition);
         EXPECT_FALSE(got.HasMasks);
         // The mask header "100,0" names a picture length of 100, but with no mask bytes it has no
         // effect and the 150 bytes stay whole.
         EXPECT_EQ(got.Data().size(), 150u);
       }},
      {"dynamic masks after the picture",
       RemoteReply("0123456789" + blockBytes,
             R"({"DynamicMaskConfiguration": "10,)" + std::to_string(blockBytes.size()) + "\"}"),
       4124, "",
       [](const SOneshot& got) {
         // The header gives the length of the picture, 10, and then that of the mask block. The
         // picture is cut off at 10 so that the mask bytes do not become part of it.
         EXPECT_EQ(got.Data(), "0123456789");
         ASSERT_TRUE(got.HasMasks);
         EXPECT_EQ(std::vector<int32_t>({got.Flag1, got.Flag2, got.Value}), std::vector<int32_t>({1, 0, 90}));
         ASSERT_EQ(got.Masks.size(), 1u);
         EXPECT_EQ(got.Masks[0].Kind, 2);
         EXPECT_EQ(got.Masks[0].Value, 0xFFu);
         EXPECT_EQ(got.Masks[0].Points.size(), 3u);
       }},
      // Lengths the server gets wrong never reach past the body.
      {"masks beyond the body", RemoteReply("0123456789", R"({"DynamicMaskConfiguration": "4,100"})"), 4124, "",
       [](const SOneshot& got) {
         // 4 and 100 bytes do not fit into a body of 10. The header is then ignored as a whole: no
         // masks, and the picture is not cut to 4 bytes either.
         EXPECT_FALSE(got.HasMasks);
         EXPECT_EQ(got.Data(), "0123456789");
       }},
      {"part longer than its bytes",
       RemoteReply("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 9999\r\n\r\nabcd\r\n--frame--\r\n", multipart),
       4124, "",
       [](const SOneshot& got) {
         EXPECT_EQ(got.Info.Codec, 1);
         // The part announces 9999 bytes but has four before the closing boundary, and those four
         // are what is kept.
         EXPECT_EQ(got.Data(), "abcd");
       }},
      {"single picture that starts like a boundary", RemoteReply("--x\r\n\r\nyz", R"({"Content-Type": "image/jpeg"})"),
       4124, "", [](const SOneshot& got) { EXPECT_EQ(got.Data(), "--x\r\n\r\nyz"); }},
      {"error reply", RemoteReply("zz", "{}", R"(, "status": 500)"), 4125,
       "Remote Pc : Get remote one shot image error(notify(3))",
       [](const SOneshot& got) { EXPECT_EQ(got.Data(), "zz") << "stored all the same"; }},
  };
  std::string replies;
  for (const SCase& c : cases) replies += (replies.empty() ? "" : ", ") + c.Reply;
  ASSERT_TRUE(Start(R"({"routes": {"/camera/image": [)" + replies + "]}}"));

  const SObvCoreExtendedId camera(0, 9, "127.0.0.1");
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Completions.Take();
    Reports();
    // A new decoder for each case, so the context cannot still hold values from the case before.
    CObvCoreApiDecoderMovie decoder;
    ASSERT_EQ(decoder.GetRemoteOneshotImage(camera, false, "user", "p&w"), OBV_OK);
    // The & in the password has to arrive as %26; unescaped, it would end the password and begin
    // another parameter.
    EXPECT_EQ(NextTarget("/camera/image"), "/camera/image?id=9&motion=0&username=user&password=p%26w");
    const std::vector<SReplyCompletion> seen = Completions(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].NotifyID, c.Completion);
    EXPECT_EQ(Reports(), *c.Report ? std::vector<std::string>({c.Report}) : std::vector<std::string>());
    SOneshot got;
    // The picture is fetched after a failed reply too, because its body is stored and the call
    // still returns OBV_OK.
    ASSERT_EQ(decoder.GetOneshotImage(camera, got.Info, got.Width, got.Height, got.Index, got.Time, got.HasPosition,
                                      got.HasObjects, got.HasMasks, got.Position, got.Objects, got.Flag1, got.Flag2,
                                      got.Value, got.Masks),
              OBV_OK);
    c.Check(got);
  }
}

// Remote playback as the interface sets it up (the movie file of a server's recording, the
// remote PC manager and its interrogator) against a server that answers the picture request
// wrongly: the reply is an error with its text that hands out no picture and holds the next
// request back, a stray line in the stream costs no picture, and the playback shows the
// server's pictures once it answers right.
struct SPlaybackFault {
  const char* Name;
  std::string Reply;      // of "/recording/image"
  std::string ErrorText;  // in the movie camera's error line; empty: the pictures come
  int32_t FirstRound;     // requests of the first round (a Basic challenge is answered once)
};

// One part of the picture stream. The index becomes the last digit of the seconds, so it has to
// stay between 0 and 9: index 4 gives 10:30:04.000. Without a Content-Length the reader has to
// find the end of the picture by the next boundary.
std::string PlaybackPart(int32_t index, bool withLength) {
  const std::string& jpeg = Media().Jpeg;
  return "--frame\r\nContent-Type: image/jpeg\r\n" +
         (withLength ? "Content-Length: " + std::to_string(jpeg.size()) + "\r\n" : std::string()) +
         "Index-Number: " + std::to_string(index) + "\r\nTime-Stamp: 1-3-2026 10:30:0" + std::to_string(index) +
         ".000\r\n\r\n" + jpeg + "\r\n";
}

// Four parts, sent 30 ms apart. With strayLine, text that no boundary introduces comes before the
// third part, and that part has no Content-Length, so the reader has to find its way back to the
// boundary by itself.
std::string PlaybackStream(bool strayLine) {
  std::string chunks;
  for (int32_t index = 1; index <= 4; ++index) {
    if (strayLine && index == 3) chunks += ", " + JsonBytes("left over\r\nContent-Type: text/plain\r\n\r\nleft\r\n");
    chunks += (index == 1 ? "" : ", ") + JsonBytes(PlaybackPart(index, !(strayLine && index == 3)));
  }
  return R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"}, "chunks": [)" + chunks +
         R"(], "chunk_ms": 30, "hold": true})";
}

// The suite runs once for each row and takes the row's index as its parameter. The last row has no
// error text: its stream has to be shown in spite of the fault.
const SPlaybackFault kPlaybackFaults[] = {
    {"text 200", R"({"headers": {"Content-Type": "text/plain"}, "body": "Server busy."})",
     "no picture but text/plain (Server busy.)", 1},
    {"401 Basic", R"({"status": 401, "reason": "Unauthorized", "headers": {"WWW-Authenticate": "Basic realm=\"rs\""},
                      "body": "refused"})",
     "401 Unauthorized (refused)", 2},
    {"stray line", PlaybackStream(true), "", 1},
};

class RemotePlaybackFaults : public RemoteRecordingSearches, public ::testing::WithParamInterface<size_t> {
 protected:
  // The newest picture's time of the movie camera, 0 while it has none.
  uint64_t Newest() {
    // Taken before the camera is looked up and kept until the return, so the lock covers the whole
    // time in which the pointer is used.
    CObvCoreUseLock use(m_Id);
    auto* camera = dynamic_cast<CCamera*>(CObvCoreUtility::GetDevice(m_Id, true, false, true));
    // A negative newest index means an empty ring buffer, which is told apart here so that its
    // time is not read.
    return camera != nullptr && camera->GetRingBuffer(0)->GetNewestIndex() >= 0
               ? camera->GetRingBuffer(0)->GetNewestTime().GetValue()
               : 0;
  }
  CStdStr ErrorText() {
    CObvCoreUseLock use(m_Id);
    CDevice* camera = CObvCoreUtility::GetDevice(m_Id, true, false, true);
    // The replacement text keeps a missing camera from looking like a camera without an error.
    return camera != nullptr ? camera->GetLastErrorText() : CStdStr("(no camera)");
  }
  // The next picture request, without the answers to a challenge.
  bool NextImageRequest(int timeoutMs) {
    SServerRequest request;
    // Requests for other targets, such as /recording/control, are dropped. The time limit applies
    // to each wait for a request, so such a request starts it again.
    while (m_Server.NextRequest(request, timeoutMs)) {
      if (request.Target.rfind("/recording/image", 0) == 0) return true;
    }
    return false;
  }
};

TEST_P(RemotePlaybackFaults, AWrongPictureReplyIsAnErrorThatHoldsTheRequestsBackUntilTheServerAnswersRight) {
  ASSERT_FALSE(Media().Jpeg.empty());
  const SPlaybackFault& row = kPlaybackFaults[GetParam()];
  // A failing row answers the first round and the first held one wrongly, and the second
  // held one rightly.
  std::string replies = row.Reply;
  // A row without an error text keeps its single reply, which then answers each picture request.
  if (!row.ErrorText.empty()) {
    replies = "[";
    // For "text 200" this makes two wrong replies and then the good stream, so the third request
    // gets the pictures. For "401 Basic", whose first round takes two requests, it makes three
    // wrong ones and the fourth gets the pictures.
    for (int32_t wrong = 0; wrong < row.FirstRound + 1; ++wrong) replies += row.Reply + ", ";
    replies += PlaybackStream(false) + "]";
  }
  ASSERT_TRUE(Start(R"({"routes": {"/recording/control": {"body": "Ok"}, "/recording/image": )" + replies + "}}"));
  ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(m_Id, Loaded(), SObvCoreTime(), 0), OBV_OK);
  ASSERT_TRUE(NextImageRequest(30000));
  // Taken at the arrival of the first request, so the check further down measures the pauses
  // between the requests and not the time it took to load the recording.
  const auto first = std::chrono::steady_clock::now();
  CDateTime last;
  // The time of the fourth and last part in PlaybackStream. Once it is the newest, the reader has
  // got past the third part as well, where the stray text stands.
  last.Parse("1-3-2026 10:30:04.000", true);
  const auto lastShown = [&] { return Newest() == last.GetValue(); };
  if (row.ErrorText.empty()) {
    ASSERT_TRUE(WaitFor(lastShown)) << ErrorText();
    // The skipped text must not leave an error behind either.
    EXPECT_EQ(ErrorText(), "");
    return;
  }
  // Asked again after 1 s, then after 2 s more.
  for (int32_t asked = 2; asked <= row.FirstRound + 1; ++asked) ASSERT_TRUE(NextImageRequest(30000)) << asked;
  // Each new request's connection clears the text until its reply comes, and the next
  // request waits for the pause: wait for the reply in between.
  EXPECT_TRUE(WaitFor([&] { return ErrorText().find(row.ErrorText) != std::string::npos; })) << ErrorText();
  EXPECT_EQ(Newest(), 0u) << "something handed out as a picture";
  // The request that gets the good stream, number 3 for "text 200" and number 4 for "401 Basic".
  ASSERT_TRUE(NextImageRequest(30000)) << row.FirstRound + 2;
  // The pauses of 1 s and 2 s add up to 3 s since the first request. Asking for 2.5 leaves half a
  // second for inexact timing and still fails if one of the pauses is missing.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count(), 2.5);
  // Right again: that request shows the pictures.
  ASSERT_TRUE(WaitFor(lastShown)) << ErrorText();
}

// GoogleTest accepts only letters, digits and underscores in these names, so "text 200" becomes
// "text_200". Two rows must not end up with the same name.
std::string PlaybackFaultName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = kPlaybackFaults[info.param].Name;
  for (char& c : name) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The range follows the size of the table, so a new row is run without a change here.
INSTANTIATE_TEST_SUITE_P(Table, RemotePlaybackFaults, ::testing::Range<size_t>(0, std::size(kPlaybackFaults)),
                         PlaybackFaultName);

}  // namespace
