/*
 * Drives the storage location manager over a messenger that keeps the requests for inspection and
 * lets the test decide when and how each job ends. Starting and stopping are judged by the request
 * paths. A query for active recordings takes several calls: GetActiveRecordingItems with false as
 * its last argument sends the requests, Answer ends the jobs, and a call with true collects what
 * has arrived. Once the last job has ended, the manager announces 4104 or 4105 and collecting
 * returns true. Jobs are numbered from 1 through a whole test, so answers must use the number
 * matching the order of sending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/managers/tests/CameraManagerTestSupport.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/NotifyRouter.h"
#include "core/storage/StorageLocationManager.h"

// Recordings started and stopped on recording servers, and the servers' active recordings,
// against a scripted messenger.

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kServerA = "192.0.2.1";
constexpr const char* kServerB = "192.0.2.2";

// The messenger, with the servers that answer and the requests that announce their end.
class CActiveRecordingsMessenger : public CScriptedMessenger {
 public:
  std::vector<CStdStr> GetAnsweringServerAddresses() override { return Answering; }
  // Accepts a request only with the notification codes that Answer posts, 33 for success and 34
  // for failure. With other codes the caller gets -1 and no request is recorded.
  int32_t SendMessengerCommandNotifying(const char* server, const char* request, const char* body, int32_t success,
                                        int32_t failure) override {
    if (success != 33 || failure != 34) return -1;
    return SendMessengerCommand(server, request, body);
  }
  // The job ends with the reply (or, failed, without one) and the notification asked for.
  void Answer(int32_t job, const std::string& reply, const char* server, bool failed = false) {
    // The reply is stored before the notification goes out, so it is there when the manager
    // reacts.
    Complete(job, reply, server, failed);
    // The job number travels in the pointer argument; the step over intptr_t widens it to pointer
    // size first. The 77 has to come out again in the completion that the tests expect.
    NotifyPost(reinterpret_cast<void*>(static_cast<intptr_t>(job)), 2, 13, failed ? 34 : 33, 77, "");
  }
  std::vector<CStdStr> Answering;
};

// Puts the server in front of each path, so one comparison covers the destination, the request and
// the order.
std::vector<std::string> Paths(const std::vector<SSentRequest>& sent) {
  std::vector<std::string> paths;
  for (const SSentRequest& request : sent) paths.push_back(request.Server + " " + request.Path);
  return paths;
}

// Makes an item known by remote ids only. The recording's id is 100 above the device's, so a
// request that used the wrong one would show 107 instead of 7.
SRecordingItem RemoteItem(int32_t deviceId, int32_t trigger, uint8_t handle, const char* server) {
  SRecordingItem item;
  item.Device = STypedExtendedId(SObvCoreDeviceId(0, deviceId, server), 9);
  item.ID = SObvCoreDeviceId(0, 100 + deviceId, server);
  item.Trigger = trigger;
  item.RecorderId = handle;
  return item;
}

// The recording and device ids are fixed at 5 and 12. A null start leaves the StartTime element
// out altogether, which differs from an empty one.
std::string Recording(const char* handle, const char* trigger, const char* start) {
  std::string xml = std::string("<Recording><Handle>") + handle + "</Handle><RecordingID>5</RecordingID>" +
                    "<DeviceID>12</DeviceID><Trigger>" + trigger + "</Trigger>";
  if (start != nullptr) xml += std::string("<StartTime>") + start + "</StartTime>";
  return xml + "</Recording>";
}

// Members are destroyed in reverse order, so the messenger outlives the manager that uses it.
class RemoteRecordings : public ::testing::Test {
 protected:
  CActiveRecordingsMessenger m_Messenger;
  CStorageLocationManager m_Manager;
  // Listens for the two announcements of a finished query, 4104 when it succeeded and 4105 when it
  // failed.
  CCompletionRecorder m_Completions{4104, 4105};
};

TEST_F(RemoteRecordings, StartAndStopRequestsGoToTheDevicesServer) {
  EXPECT_TRUE(m_Manager.StartRecording(STypedExtendedId(SObvCoreDeviceId(0, 5, kServerA), 9), 4, 250, 0));
  // A device of this PC without a local location for the trigger records on its server.
  EXPECT_TRUE(m_Manager.StartRecording(STypedExtendedId(SObvCoreDeviceId(3, 6, kServerB), 9), 1, 0, 0));
  // The trigger number becomes a letter in the path: 16 is E here, and the next test shows 1 as M,
  // 2 as S and 4 as A.
  EXPECT_TRUE(m_Manager.StopRecording(RemoteItem(7, 16, 2, kServerA)));
  EXPECT_THAT(Paths(m_Messenger.TakeSent()),
              ElementsAre(std::string(kServerA) + " /recording/start?id=5&interval=250",
                          std::string(kServerB) + " /recording/start?id=6&interval=0",
                          std::string(kServerA) + " /recording/stop?id=7&trigger=E&handle=2"));

  // Without a server name there is nowhere to send the stop, so the call fails.
  EXPECT_FALSE(m_Manager.StopRecording(RemoteItem(7, 1, 2, "")));
  // From here the messenger turns requests down, and both kinds of call have to pass that on as
  // false.
  m_Messenger.Refuse = true;
  EXPECT_FALSE(m_Manager.StartRecording(STypedExtendedId(SObvCoreDeviceId(0, 5, kServerA), 9), 4, 250, 0));
  EXPECT_FALSE(m_Manager.StopRecordingItems({RemoteItem(1, 1, 3, kServerA)}));
}

// Items are grouped by server. Those of one server share a request, in which a comma separates one
// item's parameters from the next.
TEST_F(RemoteRecordings, StopOfSeveralItemsSendsOneRequestPerServer) {
  EXPECT_TRUE(m_Manager.StopRecordingItems(
      {RemoteItem(1, 1, 3, kServerA), RemoteItem(2, 4, 4, kServerA), RemoteItem(9, 2, 1, kServerB)}));
  EXPECT_THAT(Paths(m_Messenger.TakeSent()),
              ElementsAre(std::string(kServerA) + " /recording/stop?id=1&trigger=M&handle=3,id=2&trigger=A&handle=4",
                          std::string(kServerB) + " /recording/stop?id=9&trigger=S&handle=1"));
  // Nothing to stop is a success and causes no request.
  EXPECT_TRUE(m_Manager.StopRecordingItems({}));
  EXPECT_THAT(m_Messenger.TakeSent(), IsEmpty());
}

TEST_F(RemoteRecordings, ActiveRecordingsAreCollectedOnceEveryServerAnswered) {
  m_Messenger.Answering = {kServerA, kServerB};
  std::vector<SRecordingItem> items;
  // False means that answers are outstanding, not that the query went wrong.
  EXPECT_FALSE(m_Manager.GetActiveRecordingItems(items, true, false));
  EXPECT_THAT(Paths(m_Messenger.TakeSent()), ElementsAre(std::string(kServerA) + " /recording/active",
                                                         std::string(kServerB) + " /recording/active"));
  EXPECT_FALSE(m_Manager.GetActiveRecordingItems(items, true, true));

  // A bad trigger and a missing start time leave those recordings out.
  m_Messenger.Answer(1,
                     "<xml><server IP=\"" + std::string(kServerA) + "\"><recordings>" +
                         Recording("259", "A", "14-12-2026 10:11:12") + Recording("4", "X", "14-12-2026 10:11:12") +
                         Recording("5", "M", nullptr) + "</recordings></server></xml>",
                     kServerA);
  // One server is still to answer, so nothing is announced, but the call below already hands out
  // the first server's recordings while returning false.
  EXPECT_THAT(m_Completions.Take(), IsEmpty());
  EXPECT_FALSE(m_Manager.GetActiveRecordingItems(items, true, true));
  ASSERT_EQ(items.size(), 1u);
  // The handle is held in one byte: 259 - 256 = 3.
  EXPECT_EQ(items[0].RecorderId, 3);
  EXPECT_EQ(items[0].Trigger, 4);
  EXPECT_EQ(items[0].ID.RemoteId, 5);
  EXPECT_EQ(items[0].Device.RemoteId, 12);
  EXPECT_EQ(items[0].Device.ServerName, kServerA);

  // An empty list is a valid answer. It ends the query as a success and leaves the item of the
  // first server in place.
  m_Messenger.Answer(2, "<xml><server IP=\"x\"><recordings/></server></xml>", kServerB);
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Manager, 4104, 77}));
  EXPECT_TRUE(m_Manager.GetActiveRecordingItems(items, true, true));
  EXPECT_EQ(items.size(), 1u);

  // A failed query is announced as such.
  EXPECT_FALSE(m_Manager.GetActiveRecordingItems(items, true, false));
  m_Messenger.TakeSent();
  // The jobs of the second query are 3 and 4, which also shows that the collecting calls above
  // sent nothing. An unusable reply ends its own job, but the announcement still waits for the
  // other server.
  m_Messenger.Answer(3, "not xml", kServerA);
  EXPECT_THAT(m_Completions.Take(), IsEmpty());
  m_Messenger.Answer(4, "", kServerB, true);
  EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Manager, 4105, 77}));
  EXPECT_TRUE(m_Manager.GetActiveRecordingItems(items, true, true));
  // The recording found by the first query is gone: a new query starts from an empty list, and the
  // output is replaced rather than added to.
  EXPECT_TRUE(items.empty());
}

// Every reply that is not a list of the server's recordings ends the query with the failure
// announced, so that whoever waits for the completion is not left waiting, and says what was
// wrong; nothing of it is listed, also when a failed request brought a list along. A
// recording with a start time that names no day is left out, not listed as starting at 0,
// and said.
TEST_F(RemoteRecordings, EveryUnusableReplyEndsTheQueryAsFailed) {
  // Failures are the replies that make the whole query fail; Skips are single recordings left out
  // of an otherwise good list. Both are compared in full, so a message left over from the case
  // before would be noticed.
  struct SCase {
    const char* Name;
    std::string Reply;
    const char* Server;
    bool JobFailed;
    int32_t Completion;
    size_t Items;
    std::vector<CStdStr> Failures;
    std::vector<CStdStr> Skips;
  };
  const std::string server = "<server IP=\"" + std::string(kServerA) + "\">";
  const std::string list =
      "<xml>" + server + "<recordings>" + Recording("1", "A", "14-12-2026 10:11:12") + "</recordings></server></xml>";
  const CStdStr wrongly = CStdStr("the server ") + kServerA + " answered wrongly: ";
  // The last case is the only one to end in 4104: February has no day 31, so that recording is
  // skipped, while the one of the 28th is listed.
  const SCase cases[] = {
      {"not XML", "Service Unavailable", kServerA, false, 4105, 0, {wrongly + "the reply is not XML"}, {}},
      {"empty", "", kServerA, false, 4105, 0, {wrongly + "the reply is empty"}, {}},
      {"cut short", "<xml>" + server + "<recordings>" + Recording("1", "A", "14-12-2026 10:11:12"), kServerA, false,
       4105, 0, {wrongly + "the reply is not XML"}, {}},
      {"no server element", "<xml><recordings/></xml>", kServerA, false, 4105, 0,
       {wrongly + "the reply has no server element"}, {}},
      {"no server address", "<xml><server IP=\"\"><recordings/></server></xml>", "", false, 4105, 0,
       {wrongly + "the reply names no server address"}, {}},
      {"job failed", "", kServerA, true, 4105, 0, {CStdStr("the server ") + kServerA + " gave no answer"}, {}},
      {"job failed with a list", list, kServerA, true, 4105, 0, {CStdStr("the server ") + kServerA + " gave no answer"},
       {}},
      {"no such day", "<xml>" + server + "<recordings>" + Recording("1", "A", "31-02-2026 10:11:12") +
                          Recording("2", "M", "28-02-2026 10:11:12") + "</recordings></server></xml>",
       kServerA, false, 4104, 1, {}, {"ID=5, StartTime=\"31-02-2026 10:11:12\" is no date"}},
  };
  m_Messenger.Answering = {kServerA};
  int32_t job = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<SRecordingItem> items;
    EXPECT_FALSE(m_Manager.GetActiveRecordingItems(items, true, false));
    // One request per case keeps the counter below in step with the messenger's job numbers, which
    // run on over the cases.
    ASSERT_EQ(m_Messenger.TakeSent().size(), 1u);
    m_Messenger.Answer(++job, c.Reply, c.Server, c.JobFailed);
    EXPECT_THAT(m_Completions.Take(), ElementsAre(SCompletion{&m_Manager, c.Completion, 77}));
    // True even after a failure: it says that the query is over, and the failures tell how it
    // went.
    EXPECT_TRUE(m_Manager.GetActiveRecordingItems(items, true, true));
    ASSERT_EQ(items.size(), c.Items);
    for (const SRecordingItem& item : items) EXPECT_FALSE(item.StartTime.IsZero());
    EXPECT_EQ(m_Manager.GetActiveRecordingFailures(), c.Failures);
    EXPECT_EQ(m_Manager.GetActiveRecordingSkips(), c.Skips);
  }
}

// The server writes its start times in UTC: read so in any time zone of this PC.
TEST_F(RemoteRecordings, StartTimesAreUtc) {
  const char* zone = std::getenv("TZ");
  // The value is copied because setenv may invalidate the text getenv pointed to. After that the
  // pointer is used only to tell whether TZ was set.
  const std::string previous = zone != nullptr ? zone : "";
  // Tokyo is nine hours ahead of UTC, so 10:11:12 read as local time would come out as 01:11:12
  // UTC and fail the comparison. tzset makes the C library take up the new value.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  m_Messenger.Answering = {kServerA};
  std::vector<SRecordingItem> items;
  EXPECT_FALSE(m_Manager.GetActiveRecordingItems(items, true, false));
  m_Messenger.Answer(1,
                     "<xml><server IP=\"" + std::string(kServerA) + "\"><recordings>" +
                         Recording("1", "A", "14-12-2026 10:11:12") + "</recordings></server></xml>",
                     kServerA);
  EXPECT_TRUE(m_Manager.GetActiveRecordingItems(items, true, true));
  // The zone is restored before the assertion, which could leave the test early. An unset TZ is
  // removed rather than set to "", because an empty value does not mean the system's own zone.
  if (zone != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].StartTime.GetValue(), CDateTime().SetFromFields(2026, 12, 14, 10, 11, 12, 0, 0, true).GetValue());
}

}  // namespace
