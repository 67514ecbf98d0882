// The remote PC interrogator: its poll clocks, the replies it caches and announces, the one
// "Error" per run of failures, and the whole cycle against the fake recording server with
// Digest on every path.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/remote/InterrogatorCredentials.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "platform/os/tests/support/PollUntil.h"

namespace {

// A fixed start for the test clock; from here time moves only through AdvanceMs, so the intervals
// are exact.
constexpr uint64_t kStart = 133000000000000000ULL;

// OnReceived uses the description of the command that was sent to decide how to read the reply, so
// these texts must match the interrogator's own.
const char* const kStorage = "StorageLocation List";
const char* const kDevices = "Device List";
const char* const kPackages = "PackageInfo List";

// The descriptions of the queued commands, emptying the queue.
std::vector<std::string> TakeQueued(CDevice& device) {
  std::vector<std::string> descriptions;
  CCommandBlock command;
  while (device.PopCommand(command)) descriptions.push_back(command.GetDescription());
  return descriptions;
}

// Clears the caller pointer and the data value so that notices can be compared with Notice(); the
// other fields stay.
std::vector<SNotice> OnlyIds(std::vector<SNotice> notices) {
  for (SNotice& notice : notices) {
    notice.Caller = nullptr;
    notice.Data = 0;
  }
  return notices;
}

SNotice Notice(int32_t notifyId) { return {nullptr, 2, 13, notifyId, 0}; }

TEST(RemotePcInterrogator, StartsWithItsSettingsAndTheApplicationsCredentials) {
  // The credentials are a setting for the whole process and are read when an interrogator is
  // constructed. The one built between set and reset keeps them; the one built after the reset
  // starts with the defaults.
  SetInterrogatorCredentials({"admin", "secret"});
  CRemotePcInterrogator configured;
  ResetInterrogatorCredentials();
  CRemotePcInterrogator interrogator;
  interrogator.Create(nullptr, nullptr, nullptr);

  EXPECT_EQ(configured.GetUserName(), "admin");
  EXPECT_EQ(configured.GetPassword(), "secret");
  EXPECT_EQ(interrogator.GetUserName(), "pelor");
  EXPECT_EQ(interrogator.GetPassword(), "pelor");
  EXPECT_EQ(interrogator.GetTypeCode(), 29);
  EXPECT_EQ(interrogator.GetCategory(), 13);
  // This status stands until the first valid reply, after which it reads 0.
  EXPECT_EQ(interrogator.GetErrorStatus(), 0x10000u);
  EXPECT_EQ(interrogator.GetInterrogateInterval(), 30000);
  EXPECT_EQ(interrogator.GetSystemVersion(), "0.0.0.0");
  auto* port = dynamic_cast<CTcpIpPort*>(interrogator.GetPort());
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetServerName(), "0.0.0.0");
  EXPECT_EQ(port->GetServerPort(), 80);
  EXPECT_EQ(port->GetReceiveTimeout(), 15000u);
  CRemoteStatusMonitor& monitor = interrogator.GetStatusMonitor();
  EXPECT_EQ(monitor.GetParent(), &interrogator);
  EXPECT_EQ(monitor.GetTypeCode(), 36);
  ASSERT_EQ(interrogator.GetChildren().size(), 1u);
  EXPECT_EQ(interrogator.GetChildren()[0], &monitor);
}

TEST(RemotePcInterrogator, PollsTheListsAndThePackagesEachOnItsOwnClock) {
  CTestInterrogator interrogator;
  interrogator.Create(nullptr, nullptr, nullptr);
  interrogator.Clock.Set(kStart);

  // The first round asks for all three, in this order.
  EXPECT_FALSE(interrogator.OnIdleCommand(nullptr));
  EXPECT_EQ(TakeQueued(interrogator), (std::vector<std::string>{kStorage, kDevices, kPackages}));

  // The interval counts from the last poll: at 29999 ms nothing is due, and the next millisecond
  // completes 30000.
  interrogator.Clock.AdvanceMs(29999);
  EXPECT_TRUE(interrogator.OnIdleCommand(nullptr));
  EXPECT_TRUE(TakeQueued(interrogator).empty());
  interrogator.Clock.AdvanceMs(1);
  EXPECT_FALSE(interrogator.OnIdleCommand(nullptr));
  EXPECT_EQ(TakeQueued(interrogator), (std::vector<std::string>{kStorage, kDevices, kPackages}));

  // A clock set back makes the lists due, not the packages.
  interrogator.Clock.AdvanceMs(-5000);
  // The clock now stands 25000 ms after the start while the last poll was at 30000. The lists take
  // the negative difference as due, the packages keep waiting.
  EXPECT_FALSE(interrogator.OnIdleCommand(nullptr));
  EXPECT_EQ(TakeQueued(interrogator), (std::vector<std::string>{kStorage, kDevices}));

  // Interval 0: the lists every round, the packages only when asked again.
  interrogator.SetInterrogateInterval(0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(interrogator.OnIdleCommand(nullptr));
    EXPECT_EQ(TakeQueued(interrogator), (std::vector<std::string>{kStorage, kDevices}));
  }
  interrogator.PollPackageInfoNow();
  interrogator.OnIdleCommand(nullptr);
  EXPECT_EQ(TakeQueued(interrogator), (std::vector<std::string>{kStorage, kDevices, kPackages}));

  interrogator.SetInterrogateInterval(30000);
  // One second into a 30-second interval nothing is due; PollNow then makes all three due without
  // the clock moving.
  interrogator.Clock.AdvanceMs(1000);
  EXPECT_TRUE(interrogator.OnIdleCommand(nullptr));
  interrogator.PollNow();
  EXPECT_FALSE(interrogator.OnIdleCommand(nullptr));
  EXPECT_EQ(TakeQueued(interrogator), (std::vector<std::string>{kStorage, kDevices, kPackages}));
  EXPECT_EQ(interrogator.GetErrorStatus(), 0x10000u);
}

TEST(RemotePcInterrogator, CachesValidRepliesAndAnnouncesOnlyChanges) {
  CTestInterrogator interrogator;
  interrogator.Create(nullptr, nullptr, nullptr);
  // The port's server name is what must end up in the IP attribute of the device list, in place of
  // the one the server reports.
  dynamic_cast<CTcpIpPort*>(interrogator.GetPort())->SetServerName("10.1.2.3");
  CNoticeCollector notices({{13, 1}, {13, 2}, {13, 31}, {13, 32}});

  struct SCase {
    const char* Name;
    const char* Description;
    const char* Body;
    bool Result;
    std::vector<SNotice> Posted;
  };
  // The envelope is matched without regard to case, as XML opens it and xml closes it. The nested
  // SERVER and the remotepc element are left out of the cached tree, so of four children only
  // camera and iobox remain.
  const char* const devices =
      "<XML><server name=\"Rec 1\" IP=\"1.1.1.1\" typename=\"Rec\" version=\"2.1\" systemversion=\"5.0.1\">"
      "<camera ID=\"4\"/><SERVER IP=\"9.9.9.9\"/><iobox ID=\"5\"/><remotepc/></server></xml>";
  // The cases share one interrogator and run in order, so a case can depend on what earlier ones
  // cached: the second device list posts nothing because it equals the first. An unknown
  // description with a sound envelope counts as a valid reply without a notice, whereas a device
  // list without a server element fails.
  const SCase cases[] = {
      {"empty body", kDevices, "", false, {}},
      {"no envelope", kDevices, "<server name=\"x\"/>", false, {}},
      {"end before start", kDevices, "</xml><xml><server/>", false, {}},
      {"cut inside the envelope", kDevices, "<xml><server name=\"x\"><camera ID=\"1\"></xml>", false, {}},
      {"another description", "Something Else", "<xml><server/></xml>", true, {}},
      {"no server element", kDevices, "<xml><error>busy</error></xml>", false, {}},
      {"device list", kDevices, devices, true, {Notice(1)}},
      {"same device list", kDevices, devices, true, {}},
      {"storage locations",
       kStorage,
       "<xml><storagelocations><sl ID=\"1\"/></storagelocations></xml>",
       true,
       {Notice(31)}},
      {"packages", kPackages, "<xml><cameras/></xml>", true, {Notice(32)}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(interrogator.OnReceived(MakeReply("HTTP/1.0 200 OK", c.Body), Described(c.Description)), c.Result);
    EXPECT_EQ(OnlyIds(notices.Take()), c.Posted);
  }
  EXPECT_EQ(interrogator.GetErrorStatus(), 0u);

  const CStructuredElement tree = interrogator.GetDeviceList();
  EXPECT_EQ(tree.GetName(), "server");
  EXPECT_EQ(tree.GetAttribute("IP"), "10.1.2.3");
  ASSERT_EQ(tree.GetChildCount(), 2);
  EXPECT_EQ(tree.GetChild(0)->GetName(), "camera");
  EXPECT_EQ(tree.GetChild(1)->GetName(), "iobox");
  EXPECT_EQ(interrogator.GetName(), "Rec 1");
  EXPECT_EQ(interrogator.GetTypeName(), "Rec");
  EXPECT_EQ(interrogator.GetFirmwareVersion(), "2.1");
  EXPECT_EQ(interrogator.GetSystemVersion(), "5.0.1");
  EXPECT_EQ(interrogator.GetStorageLocationList().GetName(), "storagelocations");
  EXPECT_EQ(interrogator.GetPackageList().GetName(), "cameras");
}

TEST(RemotePcInterrogator, AFailedReplyLeavesNoValidReplyPending) {
  CTestInterrogator interrogator;
  interrogator.Create(nullptr, nullptr, nullptr);
  // The envelope is complete here, but the inner element a is never closed, so the reply still
  // cannot be used.
  EXPECT_FALSE(interrogator.OnReceived(MakeReply("HTTP/1.0 200 OK", "<xml><server><a></xml>"), Described(kDevices)));
  EXPECT_EQ(interrogator.GetErrorStatus(), 0x10000u);
  EXPECT_EQ(interrogator.GetDeviceList().GetName(), "");
}

TEST(RemotePcInterrogator, PostsErrorOncePerRunAndAgainOnlyAfterAChangedDeviceList) {
  CTestInterrogator interrogator;
  interrogator.Create(nullptr, nullptr, nullptr);
  CNoticeCollector notices({{13, 2}});
  const CCommandBlock request = Described(kDevices);

  // Nothing to lose before a device list arrived.
  interrogator.OnError(request, eDeviceErrorCommand);
  EXPECT_TRUE(notices.Take().empty());

  ASSERT_TRUE(interrogator.OnReceived(MakeReply("HTTP/1.0 200 OK", "<xml><server><a/></server></xml>"), request));
  // The first error uses up the one notice; the other two find it already spent.
  for (int i = 0; i < 3; ++i) interrogator.OnError(request, eDeviceErrorCommand);
  EXPECT_EQ(notices.Take().size(), 1u);

  // The reply is valid but equals the cached list, so it does not arm the notice again and the
  // next error stays silent.
  ASSERT_TRUE(interrogator.OnReceived(MakeReply("HTTP/1.0 200 OK", "<xml><server><a/></server></xml>"), request));
  interrogator.OnError(request, eDeviceErrorCommand);
  EXPECT_TRUE(notices.Take().empty());

  // The element b in place of a makes this a changed list, which arms the notice again.
  ASSERT_TRUE(interrogator.OnReceived(MakeReply("HTTP/1.0 200 OK", "<xml><server><b/></server></xml>"), request));
  interrogator.OnError(request, eDeviceErrorCommand);
  const std::vector<SNotice> posted = notices.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Caller, static_cast<CPropertyManager*>(&interrogator));
}

// The routes must be a complete JSON object, as the text is pasted in without quotes. The auth
// entry stands beside them, so the challenge covers every route, and its user and password are the
// ones AimAt sets.
std::string DigestSettings(const std::string& routes) {
  return R"({"auth": {"scheme": "Digest", "user": "op", "password": "pw", "realm": "rec"}, "routes": )" + routes + "}";
}

// Create must come first, because it makes the port that is then used without a check.
void AimAt(CRemotePcInterrogator& interrogator, int32_t port) {
  interrogator.Create(nullptr, nullptr, nullptr);
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(interrogator.GetPort());
  tcpIpPort->SetServerName("127.0.0.1");
  tcpIpPort->SetServerPort(port);
  interrogator.SetUserName("op");
  interrogator.SetPassword("pw");
}

TEST(RemotePcInterrogator, AnswersTheDigestChallengeOfEveryPathOnceAndKeepsTheLists) {
  // Held by pointer so that the server can be shut down in the middle of the test.
  auto server = std::make_unique<CFakeRecordingServer>();
  ASSERT_TRUE(server->Start(DigestSettings(R"({
      "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},
      "/device/get": {"body": "<xml><server name=\"Rec\"><camera ID=\"1\"/><server/></server></xml>"},
      "/camera/get": {"body": "<xml><cameras/></xml>"},
      "/remote/status": {"silent": true}})")));
  CFixedServerCredentials credentials("op", "pw");
  CNoticeCollector notices({{13, 1}, {13, 2}, {13, 31}, {13, 32}, {13, 37}});
  CTestInterrogator interrogator;
  AimAt(interrogator, server->Port());
  interrogator.Open();
  ASSERT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& list) { return list.size() >= 3; }));

  // The interrogator's polls and, after the first valid reply, the status monitor's request
  // come on two connections, in no order between them.
  std::vector<SServerRequest> polls;
  std::vector<SServerRequest> statuses;
  // Each target is requested twice, once refused and once accepted: three lists make 6 polls, and
  // the monitor's single path makes 2.
  while (polls.size() < 6 || statuses.size() < 2) {
    SServerRequest request;
    ASSERT_TRUE(server->NextRequest(request)) << polls.size() << " polls, " << statuses.size() << " status requests";
    (request.Target == "/remote/status" ? statuses : polls).push_back(request);
  }

  // Each path is refused once and then let through; no request goes out twice unanswered.
  const std::vector<std::string> paths = {"/storagelocation/get", "/device/get?", "/camera/get?"};
  // Polls go one at a time, so a refusal and its accepted repeat are neighbours: the path with k =
  // 1 is at positions 2 and 3.
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::string& path = paths[k];
    const SServerRequest& refused = polls[2 * k];
    const SServerRequest& accepted = polls[2 * k + 1];
    EXPECT_EQ(refused.Target.rfind(path, 0), 0u) << refused.Target;
    EXPECT_EQ(refused.Auth.rfind("refused", 0), 0u);
    EXPECT_EQ(accepted.Target, refused.Target);
    EXPECT_EQ(accepted.Auth, "ok");
  }
  // The notices follow the order of the polls: storage locations, devices, packages.
  EXPECT_EQ(OnlyIds(notices.Take()), (std::vector<SNotice>{Notice(31), Notice(1), Notice(32)}));
  EXPECT_EQ(interrogator.GetDeviceList().GetAttribute("IP"), "127.0.0.1");
  EXPECT_EQ(interrogator.GetDeviceList().GetChildCount(), 1);
  EXPECT_EQ(interrogator.GetErrorStatus(), 0u);

  // After the first valid reply the monitor connects, with the server's credentials.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].Auth.rfind("refused", 0), 0u);
  EXPECT_EQ(statuses[1].Auth, "ok");
  CRemoteStatusMonitor& monitor = interrogator.GetStatusMonitor();
  EXPECT_TRUE(monitor.IsRunning());

  // The server goes: one "Error", the monitor closed and its users logged out.
  monitor.HandleUserElement("<user ID=\"7\" name=\"ann\" loginstate=\"1\"/>", "user");
  server.reset();
  interrogator.PollNow();
  // The variable logouts counts every notice 37, so 2 stands for the login and the logout
  // together. The notices of the first round were already removed by Take.
  ASSERT_TRUE(notices.WaitUntil([](const std::vector<SNotice>& list) {
    int errors = 0;
    int logouts = 0;
    for (const SNotice& notice : list) {
      errors += notice.NotifyId == 2 ? 1 : 0;
      logouts += notice.NotifyId == 37 ? 1 : 0;
    }
    return errors == 1 && logouts == 2;
  }));
  EXPECT_FALSE(monitor.IsRunning());
  EXPECT_FALSE(monitor.GetUsers().at(0).LoggedIn);
  interrogator.Close(true, false);
  EXPECT_EQ(notices.CountOf(2), 1u);
}

// A wrong password: each challenge is answered once, the refusal of the answer is an error
// of the device and holds its polls back, doubling the hold with each refusal in a row.
TEST(RemotePcInterrogator, ARefusedPasswordIsAnErrorThatHoldsThePollsBack) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(DigestSettings(R"({"*": {"body": "<xml><server/></xml>"}})")));
  CTestInterrogator interrogator;
  AimAt(interrogator, server.Port());
  interrogator.SetPassword("wrong");
  // With the clock held by the test, neither the hold nor the poll interval can run out by itself.
  interrogator.Clock.Set(kStart);
  interrogator.Open();

  std::vector<std::string> verdicts;
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // One round is two requests: the first carries no answer to the challenge, the second carries
    // the wrong one. The next round starts without an answer again.
    for (int32_t k = 0; k < 2; ++k) {
      SServerRequest request;
      ASSERT_TRUE(server.NextRequest(request));
      EXPECT_EQ(request.Target, "/storagelocation/get") << "the other lists wait with it";
      verdicts.push_back(request.Auth);
    }
    // The refusal comes with no notification to wait on.
    ASSERT_TRUE(PollUntil([&] { return interrogator.AreCredentialsRefused(); }, std::chrono::seconds(60)));
    EXPECT_NE(interrogator.GetErrorStatus() & kErrorStatusCommunication, 0u);
    // Past the hold (1 s, then 2 s) and the poll interval, the next round goes out.
    interrogator.Clock.AdvanceMs(round == 0 ? 30000 : 1000);
    interrogator.PollNow();
  }
  // The second hold is 2 s: a second later nothing more may go out.
  interrogator.Close(true, false);
  SServerRequest more;
  EXPECT_FALSE(server.NextRequest(more, 500)) << more.Target << " " << more.Auth;
  EXPECT_EQ(verdicts, (std::vector<std::string>{"refused no Authorization", "refused response",
                                                "refused no Authorization", "refused response"}));
  // Closing does not clear the refusal.
  EXPECT_TRUE(interrogator.AreCredentialsRefused());
}

}  // namespace
