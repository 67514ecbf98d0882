// A set request of a mirrored device to its recording server, as the server receives it: a
// password changed here goes along where the request carries the device's details, and
// nowhere else; a set that cannot carry it sends nothing and says why.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/managers/tests/ManagerTestSupport.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/TypedProperty.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

constexpr const char* kServer = "127.0.0.1";
constexpr const char* kPassword = "hunter2";

class RemoteDeviceSetPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Server.Start(R"({"routes": {"/": {"body": "<xml><server IP=\"127.0.0.1\"/></xml>"}}})"));
    ASSERT_NE(AddInterrogator(m_Remote, 1, kServer, m_Server.Port()), nullptr);
  }

  // A mirrored box of the server, changed here: its name, and its password when asked.
  SObvCoreDeviceId AddChangedBox(int32_t remoteId, bool passwordChanged) {
    const SObvCoreDeviceId key(0, remoteId, kServer);
    CDevice* box = m_Boxes.CreateNew(50, "", false, "Relay", 0);
    box->SetDeviceId(key);
    m_Boxes.AddRemoteEntry(key, box);
    box->SetName(("Relay " + std::to_string(remoteId)).c_str());
    // The passwords as the server gave them.
    for (const char* name : {"Sharing ReadOnly Password", "Sharing FullControl Password"}) {
      auto* password = dynamic_cast<TProperty<CStdStr>*>(box->FindProperty(name, false, false));
      EXPECT_NE(password, nullptr);
      if (password != nullptr) password->InitValue(CStdStr("as read"));
    }
    if (passwordChanged) {
      auto* password = dynamic_cast<TProperty<CStdStr>*>(box->FindProperty("Sharing ReadOnly Password", false, false));
      if (password != nullptr) password->SetValue(CStdStr(kPassword));
    }
    box->SetDirtyDevice(true);
    return key;
  }

  CInterrogatorClass m_InterrogatorClass;
  CFakeRecordingServer m_Server;
  CTestManager m_Boxes{eDeviceCategoryIoBox, true};
  CRemotePcManager m_Remote;
};

}  // namespace

// One row per request: whether it reaches the server, and whether the password is in it. A
// request that is not sent is followed by one that is, which the server must see next.
TEST_F(RemoteDeviceSetPassword, AChangedPasswordGoesOnlyWithTheDetailsAndOnlyToTheServer) {
  struct SRow {
    const char* Name;
    std::vector<CStdStr> Include;
    bool PasswordChanged;
    bool Sent;
    bool PasswordInBody;
  };
  const SRow rows[] = {
      {"details, password changed", {"details"}, true, true, true},
      {"details, password as it was", {"details"}, false, true, false},
      {"identity only, password as it was", {}, false, true, false},
      {"identity only, password changed", {}, true, false, false},
      {"details and port, password changed", {"details", "port"}, true, true, true},
  };
  CRuntimeLogCapture log;
  CNoticeCollector replies({{eDeviceCategoryRemotePc, 17}, {eDeviceCategoryRemotePc, 18}});
  int32_t remoteId = 20;
  size_t answered = 0;
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const SObvCoreDeviceId key = AddChangedBox(++remoteId, row.PasswordChanged);
    int32_t job = 0;
    EXPECT_EQ(m_Boxes.SetRemoteDevice({key}, row.Include, false, &job), 1);
    if (!row.Sent) {
      EXPECT_EQ(job, -1);
      EXPECT_EQ(std::string(m_Boxes.GetLastRemoteError()),
                "Changed password of \"Relay " + std::to_string(remoteId) +
                    "\" not sent: only a set with \"details\" carries it");
      continue;
    }
    ASSERT_NE(job, -1);
    SServerRequest request;
    ASSERT_TRUE(m_Server.NextRequest(request));
    EXPECT_EQ(request.Method + " " + request.Target, "POST /");
    EXPECT_NE(request.Body.find("ID=\"" + std::to_string(remoteId) + "\""), std::string::npos) << request.Body;
    EXPECT_EQ(request.Body.find("SharingReadOnlyPassword=\"" + std::string(kPassword) + "\"") != std::string::npos,
              row.PasswordInBody)
        << request.Body;
    if (!row.PasswordInBody) {
      EXPECT_EQ(request.Body.find("Password"), std::string::npos) << request.Body;
    }
    // The reply is handled before the next row: its lines are in the log.
    ++answered;
    ASSERT_TRUE(replies.WaitUntil([&](const std::vector<SNotice>& notices) { return notices.size() >= answered; }));
  }
  for (const SCapturedLine& line : log.Take()) EXPECT_EQ(line.Text.find(kPassword), std::string::npos) << line.Text;
}
