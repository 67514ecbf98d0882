// Every requester of a recording server takes the server's address and port from the server's
// interrogator: when they change there, the next request of each goes to the new place,
// also the request of a stream that is open at the old one.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/RemotePcServices.h"
#include "core/remote/RemoteCamera.h"
#include "core/remote/RemoteFileCamera.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemoteMicrophone.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemotePlaybackSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/MultiArray.h"

namespace server_move {

constexpr const char* kHost = "127.0.0.1";

// A stream of parts that lasts well past the test: the requester reads on at the old place
// until it learns that the server moved.
std::string LongStream(const std::string& type, const std::string& part) {
  std::string chunks;
  for (int32_t index = 1; index <= 60; ++index) {
    chunks += std::string(chunks.empty() ? "" : ", ") +
              JsonText("--frame\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(part.size()) +
                       "\r\nIndex-Number: " + std::to_string(index) + "\r\n\r\n" + part + "\r\n");
  }
  return R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"}, "chunks": [)" + chunks +
         R"(], "chunk_ms": 500, "hold": true})";
}

std::string Routes() {
  return R"({"routes": {"/camera/image": )" + LongStream("image/jpeg", Media().Jpeg) +
         R"(, "/recording/image": )" + LongStream("image/jpeg", Media().Jpeg) +
         R"(, "/audio/frame": )" + LongStream("audio/g711", Media().MuLaw) +
         R"(, "/device/get": {"body": "<xml><server IP=\"127.0.0.1\" name=\"Moved\"/></xml>"})"
         R"(, "/storagelocation/get": {"body": "<xml><storagelocations/></xml>"})"
         R"(, "/camera/get": {"body": "<xml><cameras/></xml>"})"
         R"(, "*": {"body": "<xml/>"}}})";
}

// A requester as the application has one: opened with the settings the server's interrogator
// hands out, asking on by itself or when told to.
class IRequester {
 public:
  virtual ~IRequester() = default;
  virtual bool Open(CRemotePcManager& manager, CRemotePcInterrogator& interrogator) = 0;
  // A requester that asks only when told: its next request.
  virtual void AskAgain(CRemotePcManager& /*manager*/, CRemotePcInterrogator& /*interrogator*/) {}
};

// A remote device of the server made with the remote id, its port set as the device cache
// sets it; false when no interrogator hands out the settings.
template <class TDevice>
bool MakeAsTheCacheDoes(TDevice& device, int32_t remoteId) {
  device.Create(nullptr, nullptr, nullptr);
  device.SetRemoteId(remoteId);
  SRemoteServerConnection connection;
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr || !services->FindInterrogatorOfDevice(SObvCoreDeviceId(0, remoteId, kHost), connection))
    return false;
  auto* tcp = dynamic_cast<CTcpIpPort*>(device.GetPort());
  tcp->SetServerName(connection.ServerName.c_str());
  tcp->SetServerPort(connection.ServerPort);
  return true;
}

// A live device of the server, opened at once.
template <class TDevice>
class CLiveRequester : public IRequester {
 public:
  ~CLiveRequester() override { m_Device.Close(true, false); }
  bool Open(CRemotePcManager&, CRemotePcInterrogator&) override {
    if (!MakeAsTheCacheDoes(m_Device, 12)) return false;
    m_Device.AddReader();
    return true;
  }

 private:
  TDevice m_Device{false};
};

// A camera the device cache made with the settings of before the move and opened only after
// it, beside an open one: its first request goes to the new place.
class CCachedCameraRequester : public IRequester {
 public:
  bool Open(CRemotePcManager& manager, CRemotePcInterrogator& interrogator) override {
    return m_Open.Open(manager, interrogator) && MakeAsTheCacheDoes(m_Cached, 13);
  }
  void AskAgain(CRemotePcManager&, CRemotePcInterrogator&) override { m_Cached.AddReader(); }
  ~CCachedCameraRequester() override { m_Cached.Close(true, false); }

 private:
  CLiveRequester<CRemoteCamera> m_Open;
  CRemoteCamera m_Cached{false};
};

class CPlaybackRequester : public IRequester {
 public:
  ~CPlaybackRequester() override {
    m_Camera.Close(true, false);
    m_Camera.GetController().Close(true, false);
  }
  bool Open(CRemotePcManager&, CRemotePcInterrogator&) override {
    return m_Camera.LoadRecording(RemoteItem(0, kHost), "Moved", CDateTime(), CDateTime(), CDateTime(), 0);
  }

 private:
  CRemoteFileCamera m_Camera{false};
};

// The interrogator's own polls of the device list.
class CDeviceListRequester : public IRequester {
 public:
  bool Open(CRemotePcManager&, CRemotePcInterrogator& interrogator) override {
    interrogator.Open();
    return true;
  }
  void AskAgain(CRemotePcManager&, CRemotePcInterrogator& interrogator) override { interrogator.PollNow(); }
};

// The recording lists and the other one-shot requests that go through the messenger.
class CListRequester : public IRequester {
 public:
  bool Open(CRemotePcManager& manager, CRemotePcInterrogator& interrogator) override {
    AskAgain(manager, interrogator);
    return true;
  }
  void AskAgain(CRemotePcManager& manager, CRemotePcInterrogator&) override {
    manager.SendMessengerCommand(kHost, "/recording/list", CDataArray(), false, 1, 2, CMultiArray<CDataArray>());
  }
};

// The interrogator's status monitor, which keeps its stream open.
class CStatusRequester : public IRequester {
 public:
  bool Open(CRemotePcManager&, CRemotePcInterrogator& interrogator) override {
    interrogator.Open();
    return true;
  }
};

struct SRequester {
  const char* Name;
  const char* Path;       // what its requests ask for
  const char* FirstPath;  // what its first request at the old place asks for
  std::function<std::unique_ptr<IRequester>()> Make;
};

const SRequester kRequesters[] = {
    {"live camera", "/camera/image", "/camera/image", [] { return std::make_unique<CLiveRequester<CRemoteCamera>>(); }},
    {"live microphone", "/audio/frame", "/audio/frame",
     [] { return std::make_unique<CLiveRequester<CRemoteMicrophone>>(); }},
    {"playback", "/recording/image", "/recording/image", [] { return std::make_unique<CPlaybackRequester>(); }},
    {"device list", "/device/get", "/device/get", [] { return std::make_unique<CDeviceListRequester>(); }},
    {"recording list", "/recording/list", "/recording/list", [] { return std::make_unique<CListRequester>(); }},
    {"status monitor", "/remote/status", "/remote/status", [] { return std::make_unique<CStatusRequester>(); }},
    {"camera cached before the move", "/camera/image?id=13", "/camera/image?id=12",
     [] { return std::make_unique<CCachedCameraRequester>(); }},
};

class RemoteServerMove : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType,
                        [](bool, const char*) -> CDevice* { return new CRemotePcInterrogator(); });
  }

  // The next request at the server for the path; false when none came within 30 s.
  static bool NextFor(CFakeRecordingServer& server, const std::string& path) {
    SServerRequest request;
    while (server.NextRequest(request, 30000)) {
      if (request.Target.rfind(path, 0) == 0) return true;
    }
    return false;
  }

  CFakeRecordingServer m_Old;
  CFakeRecordingServer m_New;
  CRemotePcManager m_Manager;
};

TEST_P(RemoteServerMove, NextRequestGoesToTheNewPort) {
  ASSERT_FALSE(Media().Jpeg.empty());
  const SRequester& row = kRequesters[GetParam()];
  SCOPED_TRACE(row.Name);
  ASSERT_TRUE(m_Old.Start(Routes()));
  ASSERT_TRUE(m_New.Start(Routes()));
  const SObvCoreDeviceId key(1);
  auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(
      m_Manager.AddDevice(CRemotePcManager::kInterrogatorType, "", "Server", nullptr, &key));
  ASSERT_NE(interrogator, nullptr);
  CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
  port->SetServerName(kHost);
  port->SetServerPort(m_Old.Port());

  std::unique_ptr<IRequester> requester = row.Make();
  ASSERT_TRUE(requester->Open(m_Manager, *interrogator));
  ASSERT_TRUE(NextFor(m_Old, row.FirstPath)) << "the first request";

  port->SetServerPort(m_New.Port());
  requester->AskAgain(m_Manager, *interrogator);
  EXPECT_TRUE(NextFor(m_New, row.Path)) << "no request at the new port";
  // Closed, it asks for nothing more, wherever it was: the test returns.
  requester.reset();
  interrogator->Close(true, false);
}

std::string RowName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = kRequesters[info.param].Name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, RemoteServerMove, ::testing::Range<size_t>(0, std::size(kRequesters)), RowName);

// Whose server moved is decided by where the settings were handed out from: a port follows
// only the one interrogator that had its settings, and none while one still has them.
TEST_F(RemoteServerMove, FollowsOnlyTheOneServerThatWasThere) {
  IRemotePcServices* services = GetRemotePcServices();
  ASSERT_NE(services, nullptr);
  int32_t added = 0;
  const auto add = [&](int32_t port) {
    const SObvCoreDeviceId key(++added);
    auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(
        m_Manager.AddDevice(CRemotePcManager::kInterrogatorType, "", "Server", nullptr, &key));
    GetInterrogatorTcpPort(interrogator)->SetServerName(kHost);
    GetInterrogatorTcpPort(interrogator)->SetServerPort(port);
    return GetInterrogatorTcpPort(interrogator);
  };
  // A device's port as the interrogators hand the settings out.
  const auto handedOut = [&](const char* server) {
    auto port = std::make_unique<CTcpIpPort>();
    SRemoteServerConnection connection;
    EXPECT_TRUE(services->FindInterrogator(server, connection));
    AimAtServerConnection(port.get(), connection);
    return port;
  };

  CTcpIpPort* first = add(7001);
  std::unique_ptr<CTcpIpPort> device = handedOut(kHost);
  EXPECT_FALSE(FollowMovedServer(device.get())) << "not moved";
  first->SetServerPort(7002);
  ASSERT_TRUE(FollowMovedServer(device.get()));
  EXPECT_EQ(device->GetServerPort(), 7002);
  EXPECT_EQ(device->GetServerName(), kHost);

  // A second server now at the old place: a port still there stays.
  CTcpIpPort* second = add(7001);
  std::unique_ptr<CTcpIpPort> stays = handedOut(kHost);
  stays->SetServerPort(7001);
  EXPECT_FALSE(FollowMovedServer(stays.get()));
  EXPECT_EQ(stays->GetServerPort(), 7001);
  // Both leave it: both were there, so neither is known to be the device's.
  second->SetServerPort(7003);
  EXPECT_FALSE(FollowMovedServer(stays.get()));
  EXPECT_EQ(stays->GetServerPort(), 7001);
  // Settings no interrogator ever had are left alone.
  stays->SetServerPort(80);
  EXPECT_FALSE(FollowMovedServer(stays.get()));
  EXPECT_EQ(stays->GetServerPort(), 80);
}

}  // namespace server_move
