// The core interface's messenger-job operations on the registered messenger manager.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/api/ObvCoreRemotePc.h"
#include "core/api/ObvCoreRemotePcAdapter.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/device/MessengerManager.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/ObvCoreTime.h"
#include "platform/os/Event.h"

namespace {

// Owned copies of what one GetMessengerJobResult call handed out, so a test can compare them after
// the raw buffers are freed. A Null flag needs both a null pointer and a length of 0.
struct SResult {
  int32_t Code = -1;
  std::string Header;
  std::string Body;
  bool HeaderNull = false;
  bool BodyNull = false;
};

SResult GetResult(int32_t id, bool purge) {
  // Pointers and lengths start at values that are neither null nor 0, so the null flags below
  // prove that the call itself wrote its out-parameters. It has to write both pointers on failure
  // too, because they are read and freed afterwards whatever the code.
  uint8_t* header = reinterpret_cast<uint8_t*>(1);
  uint8_t* body = reinterpret_cast<uint8_t*>(1);
  int32_t headerLength = -1;
  int32_t bodyLength = -1;
  SResult result;
  result.Code = CObvCoreRemotePc::GetMessengerJobResult(id, &header, &headerLength, &body, &bodyLength, purge);
  result.HeaderNull = header == nullptr && headerLength == 0;
  result.BodyNull = body == nullptr && bodyLength == 0;
  if (header != nullptr) result.Header.assign(reinterpret_cast<char*>(header), static_cast<size_t>(headerLength));
  if (body != nullptr) result.Body.assign(reinterpret_cast<char*>(body), static_cast<size_t>(bodyLength));
  // The buffers belong to the caller and are released with free, which accepts the null of an
  // empty part.
  std::free(header);
  std::free(body);
  return result;
}

// Registers its own messenger manager with the interface for the length of one test. The
// destructor's body runs before the members are destroyed, so the interface lets go of m_Manager
// while it still exists. m_Server is declared first and so outlives the manager.
class ObvCoreRemotePcMessenger : public ::testing::Test {
 protected:
  ObvCoreRemotePcMessenger() { SetRemotePcMessengerManager(&m_Manager); }
  ~ObvCoreRemotePcMessenger() override { SetRemotePcMessengerManager(nullptr); }

  // The job's id once its result is in.
  int32_t Run(const char* path, CTimeInterval linger) {
    os::CEvent done(os::EResetPolicy::Manual);
    const int32_t id =
        m_Manager.AddJob("127.0.0.1", m_Server.Port(), false, "", 0, 30000, path, CDataArray(), false, &done, 1, 2,
                         CMultiArray<CDataArray>(), nullptr, -1, linger);
    // Returning after the event is signalled lets a test read the result without polling. Any
    // other end of the wait gives -1 instead of an id.
    return os::WaitForSingleObject(done, 30000) == 0 ? id : -1;
  }

  CFakeRecordingServer m_Server;
  CMessengerManager m_Manager;
};

TEST_F(ObvCoreRemotePcMessenger, ResultsAreCopiedOutAndPurged) {
  ASSERT_TRUE(m_Server.Start(R"({"routes": {"/device/get": {"body": "<xml/>"}, "/empty": {"body": ""}}})"));
  const int32_t id = Run("/device/get", CTimeInterval());
  ASSERT_GT(id, 0);
  EXPECT_EQ(CObvCoreRemotePc::MessengerJobExists(id), 1);
  // Read without a purge, the job stays, which is why the second read below still succeeds. That
  // one purges, and the job is gone afterwards.
  SResult result = GetResult(id, false);
  EXPECT_EQ(result.Code, OBV_OK);
  // Searching backwards from position 0 can match only at the start, so this checks the status
  // line and leaves the other headers open.
  EXPECT_EQ(result.Header.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
  EXPECT_EQ(result.Body, "<xml/>");
  result = GetResult(id, true);
  EXPECT_EQ(result.Code, OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::MessengerJobExists(id), 0);

  // An empty part comes out as null; an unknown job has nothing.
  const int32_t empty = Run("/empty", CTimeInterval());
  result = GetResult(empty, false);
  EXPECT_EQ(result.Code, OBV_OK);
  EXPECT_FALSE(result.HeaderNull);
  EXPECT_TRUE(result.BodyNull);
  result = GetResult(999, false);
  EXPECT_EQ(result.Code, OBV_FALSE);
  EXPECT_TRUE(result.HeaderNull);
  EXPECT_TRUE(result.BodyNull);
}

TEST_F(ObvCoreRemotePcMessenger, PurgeRemovesExpiredJobsAndTheOneNamed) {
  ASSERT_TRUE(m_Server.Start(R"({"routes": {"/a": {"body": "a"}}})"));
  // The two jobs differ only in their linger. This one's has not run out at soon but has 60
  // seconds later; the default one's has not run out even then.
  const int32_t lingering = Run("/a", CTimeInterval(0, 0, 0, 0, 1, 0));
  const int32_t kept = Run("/a", CTimeInterval());
  ASSERT_GT(lingering, 0);
  ASSERT_GT(kept, 0);
  SObvCoreTime soon = SObvCoreTime::Now();
  // The id -1 names no job, so the time alone decides what goes.
  EXPECT_EQ(CObvCoreRemotePc::PurgeMessengerJobs(soon, -1), OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::MessengerJobExists(lingering), 1);
  // The purge takes its time as an argument, so a later time replaces a minute of waiting.
  const SObvCoreTime later(soon.Seconds + 60, soon.Microseconds);
  EXPECT_EQ(CObvCoreRemotePc::PurgeMessengerJobs(later, -1), OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::MessengerJobExists(lingering), 0);
  EXPECT_EQ(CObvCoreRemotePc::MessengerJobExists(kept), 1);
  // The same time has just left this job alone; naming it is what removes it.
  EXPECT_EQ(CObvCoreRemotePc::PurgeMessengerJobs(later, kept), OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::MessengerJobExists(kept), 0);
}

// The fixture above sets the manager back to null after each of its tests, so this one finds none
// registered in whatever order the tests run.
TEST(ObvCoreRemotePc, WithoutAMessengerManagerThereAreNoJobs) {
  EXPECT_EQ(CObvCoreRemotePc::PurgeMessengerJobs(SObvCoreTime::Now(), 1), OBV_OK);
  EXPECT_EQ(CObvCoreRemotePc::MessengerJobExists(1), 0);
  const SResult result = GetResult(1, true);
  EXPECT_EQ(result.Code, OBV_FALSE);
  EXPECT_TRUE(result.HeaderNull && result.BodyNull);
}

// The core interface's one-shot requests go out through the real remote PC manager, which
// the adapter stands for while it exists.
TEST(ObvCoreRemotePcAdapter, SendsTheRequestsThroughTheManagerWhileItExists) {
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {"*": {"body": "<xml/>"}}})"));
  // AddDevice below needs this registration to create the interrogator. It is withdrawn with a
  // null factory at the end, after the inner scope has destroyed the manager.
  RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType,
                      [](bool, const char*) -> CDevice* { return new CRemotePcInterrogator(); });
  {
    CRemotePcManager manager;
    const SObvCoreDeviceId key(1);
    auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(
        manager.AddDevice(CRemotePcManager::kInterrogatorType, "", "Server", nullptr, &key));
    ASSERT_NE(interrogator, nullptr);
    CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
    port->SetServerName("127.0.0.1");
    port->SetServerPort(server.Port());
    {
      CObvCoreRemotePcAdapter adapter(manager);
      ASSERT_EQ(GetObvCoreRemotePcManager(), &adapter);
      EXPECT_GT(adapter.SendMessengerCommand("localhost", "/librarydevicelist?category=9", CDataArray(), true, 2048,
                                             2049, nullptr),
                0);
      SServerRequest request;
      ASSERT_TRUE(server.NextRequest(request));
      EXPECT_EQ(request.Method + " " + request.Target, "GET /librarydevicelist?category=9");
      EXPECT_EQ(adapter.SendMessengerCommand("10.66.9.9", "/x", CDataArray(), true, 1, 2, nullptr), -1);
    }
    EXPECT_EQ(GetObvCoreRemotePcManager(), nullptr);
  }
  RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType, nullptr);
}

}  // namespace
