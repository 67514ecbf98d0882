// Every requester of a recording server against every kind of wrong reply, one cell each: the
// rows come from one list of reply kinds and the columns from one list of requesters, so that
// a kind added to the list reaches every requester. In each cell the server answers wrongly
// until told otherwise, then rightly but late, as a busy server does. The requester reports
// an error whose text names what came, asks again only after growing holds, hands nothing
// out that is not what it asked for, and takes the right answer once it comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/device/MessengerManager.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/RequestBackoff.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/pantilt/RemotePanTilt.h"
#include "core/pantilt/tests/PanTiltTestSupport.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/remote/RemoteCamera.h"
#include "core/remote/RemoteFileCamera.h"
#include "core/remote/RemoteMicrophone.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/remote/RemotePcServicesAdapter.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemotePlaybackSupport.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"

namespace reply_table {

using Clock = std::chrono::steady_clock;

// Short holds and deadlines, so that a cell sees several holds in a short window.
constexpr int32_t kFirstHoldMs = 100;
constexpr int32_t kReceiveTimeoutMs = 1500;
// The window in which the requests of a failing requester are counted, and the most it may
// ask in it: holds of 100, 200, 400 and 800 ms allow five; a challenge's answer doubles a
// request, and a request that fails at once may be told twice.
constexpr int32_t kWindowMs = 2000;
constexpr int32_t kMostRequestsInWindow = 12;

// What a requester asks for and what a right answer is for it.
enum class EShape { Pictures, Sound, Status, List, Angles };

std::string Chunks(const std::vector<std::string>& chunks) {
  std::string list;
  for (const std::string& chunk : chunks) list += (list.empty() ? "" : ", ") + JsonText(chunk);
  return "[" + list + "]";
}

std::string MultipartReply(const std::vector<std::string>& chunks, const std::string& more = "") {
  return R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"}, "chunks": )" + Chunks(chunks) +
         R"(, "chunk_ms": 30, "hold": true)" + more + "}";
}

std::string Part(const std::string& type, const std::string& body, int32_t index, const std::string& boundary = "frame") {
  return "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nIndex-Number: " + std::to_string(index) + "\r\n\r\n" + body + "\r\n";
}

// The parts of a right stream of the shape (pictures or sound).
std::vector<std::string> RightParts(EShape shape, const std::string& boundary = "frame") {
  std::vector<std::string> parts;
  for (int32_t index = 1; index <= 20; ++index) {
    parts.push_back(shape == EShape::Sound ? Part("audio/g711", Media().MuLaw, index, boundary)
                                           : Part("image/jpeg", Media().Jpeg, index, boundary));
  }
  return parts;
}

std::string PinElement(int32_t number) {
  return "<iobox ID=\"5\"><pin number=\"" + std::to_string(number) +
         "\" type=\"input\" streamtype=\"0\" state=\"1\" rawdata=\"1\"/></iobox>";
}

std::string RightReply(EShape shape) {
  switch (shape) {
    case EShape::Pictures:
    case EShape::Sound:
      return MultipartReply(RightParts(shape));
    case EShape::Status:
      return R"({"chunks": )" + Chunks({PinElement(1), "<heartbeat/>" + PinElement(2)}) +
             R"(, "chunk_ms": 30, "hold": true})";
    case EShape::List:
      return R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><server IP=\"127.0.0.1\" name=\"Right\"/></xml>"})";
    case EShape::Angles:
      return R"({"body": "11,22,33"})";
  }
  return "";
}

// The right answer comes as a busy server sends it: a while after the request, well within
// the receive timeout. Nothing a wrong reply shortened may be left to the request after it.
constexpr int32_t kRightReplyDelayMs = 500;

std::string LateRightReply(EShape shape) {
  return R"({"delay_ms": )" + std::to_string(kRightReplyDelayMs) + ", " + RightReply(shape).substr(1);
}

// A kind of reply as a requester of a shape gets it.
struct SWrongReply {
  std::string Reply;  // the route's reply
  std::string Names;  // what the error text holds (without case): what came; empty: any text
};

struct SReplyKind {
  const char* Name;
  std::function<SWrongReply(EShape)> For;
  // Shapes whose requesters cannot receive this kind, with the reason.
  std::vector<std::pair<EShape, const char*>> CannotReceive;
};

// Every requester can receive the kind.
const std::vector<std::pair<EShape, const char*>> kEveryone;

bool IsStream(EShape shape) { return shape == EShape::Pictures || shape == EShape::Sound; }

const std::vector<SReplyKind>& ReplyKinds() {
  static const std::vector<SReplyKind> kinds = {
      {"text 200",
       [](EShape) {
         return SWrongReply{R"({"headers": {"Content-Type": "text/plain"}, "body": "Server busy."})", "Server busy."};
       },
       kEveryone},
      {"no type", [](EShape) { return SWrongReply{R"({"body": "twelve bytes"})", "twelve bytes"}; }, kEveryone},
      {"png",
       [](EShape) {
         return SWrongReply{R"({"headers": {"Content-Type": "image/png"}, "body": "\u0089PNG\r\n\u001a\nno signal"})",
                            "png"};
       },
       kEveryone},
      {"xml without the element",
       [](EShape) {
         return SWrongReply{R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><error>busy</error></xml>"})",
                            "busy"};
       },
       kEveryone},
      {"500",
       [](EShape) {
         return SWrongReply{R"({"status": 500, "reason": "Internal Server Error", "headers": {"Content-Type": "text/html"},
                                "body": "<html>down</html>"})",
                            "500"};
       },
       kEveryone},
      {"404", [](EShape) { return SWrongReply{R"({"status": 404, "reason": "Not Found", "body": "gone"})", "404"}; }, kEveryone},
      {"503",
       [](EShape) {
         return SWrongReply{R"({"status": 503, "reason": "Service Unavailable", "body": "busy"})", "503"};
       },
       kEveryone},
      {"401 Basic",
       [](EShape) {
         return SWrongReply{R"({"status": 401, "reason": "Unauthorized", "headers": {"WWW-Authenticate":
                                "Basic realm=\"rs\""}, "body": "refused"})",
                            "401"};
       },
       kEveryone},
      {"401 Digest",
       [](EShape) {
         return SWrongReply{R"({"status": 401, "reason": "Unauthorized", "headers": {"WWW-Authenticate":
                                "Digest realm=\"rs\", qop=\"auth\", nonce=\"4e6f6e6365\", opaque=\"0p\""},
                                "body": "refused"})",
                            "401"};
       },
       kEveryone},
      {"redirect",
       [](EShape) {
         return SWrongReply{R"({"status": 302, "reason": "Found", "headers": {"Location": "http://127.0.0.1:1/"},
                                "body": "moved"})",
                            "302"};
       },
       kEveryone},
      {"closed at once", [](EShape) { return SWrongReply{R"({"close": true})", ""}; }, kEveryone},
      {"length over the body",
       [](EShape) {
         return SWrongReply{R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml>a reply cut short</xml>",
                                "cut": 6})",
                            ""};
       },
       kEveryone},
      // A reply that ends part-way: a part or element cut and the connection closed.
      {"cut short",
       [](EShape shape) {
         if (IsStream(shape)) {
           const std::string part = RightParts(shape)[0];
           return SWrongReply{MultipartReply({part.substr(0, part.size() / 2)}, R"(, "hold": false)"), ""};
         }
         if (shape == EShape::Status)
           return SWrongReply{R"({"chunks": )" + Chunks({PinElement(1).substr(0, 30)}) + R"(, "hold": false})", ""};
         return SWrongReply{R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><server name=\"Cut\"/></xml>",
                                "cut": 12})",
                            ""};
       },
       kEveryone},
      // A reply that never comes whole: a byte at a time, or half of it and then nothing.
      {"trickle",
       [](EShape shape) {
         if (IsStream(shape)) return SWrongReply{MultipartReply({RightParts(shape)[0]}, R"(, "trickle_ms": 300)"), "within"};
         if (shape == EShape::Status)
           return SWrongReply{R"({"chunks": )" + Chunks({PinElement(1)}) + R"(, "trickle_ms": 300, "hold": true})",
                              "within"};
         return SWrongReply{RightReply(shape).substr(0, RightReply(shape).size() - 1) + R"(, "trickle_ms": 300})",
                            "within"};
       },
       kEveryone},
      {"half and open",
       [](EShape shape) {
         if (IsStream(shape)) {
           const std::string part = RightParts(shape)[0];
           return SWrongReply{MultipartReply({part.substr(0, part.size() / 2)}), "within"};
         }
         if (shape == EShape::Status)
           return SWrongReply{R"({"chunks": )" + Chunks({PinElement(1).substr(0, 30)}) + R"(, "hold": true})", "within"};
         return SWrongReply{R"({"headers": {"Content-Type": "text/xml"}, "body": "<xml><server name=\"Half\"/></xml>",
                                "cut": 8, "hold": true})",
                            "within"};
       },
       kEveryone},
      {"heartbeats only",
       [](EShape) {
         const std::vector<std::string> beats(60, Part("text/plain", "heartbeat", 0));
         return SWrongReply{MultipartReply(beats, R"(, "chunk_ms": 200)"), ""};
       },
       {{EShape::List, "a list is one whole reply, not a stream of parts"},
        {EShape::Angles, "the angles are one whole reply, not a stream of parts"}}},
      {"gzip",
       [](EShape shape) {
         const std::string zipped = "\x1f\x8b\x08zipped";
         if (IsStream(shape)) {
           return SWrongReply{R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame",
                                  "Content-Encoding": "gzip"}, "chunks": )" +
                                  Chunks({Part(shape == EShape::Sound ? "audio/g711" : "image/jpeg", zipped, 1)}) +
                                  R"(, "chunk_ms": 30, "hold": true})",
                              "gzip"};
         }
         return SWrongReply{R"({"headers": {"Content-Type": "text/xml", "Content-Encoding": "gzip"}, "body": )" +
                                JsonText(zipped) + "}",
                            "gzip"};
       },
       kEveryone},
  };
  return kinds;
}

// A requester as the application has one, asking the fake server on its own.
class IRequester {
 public:
  virtual ~IRequester() = default;
  virtual void Open(int32_t port) = 0;
  // The error text of the failed request (the device's last error, or what the
  // requester keeps for the application).
  virtual std::string ErrorText() = 0;
  // Something reached the application: a picture, a sound, a pin, a list, angles.
  virtual bool HandedOut() = 0;
  // The right answer reached the application.
  virtual bool Answered() = 0;
};

bool HasFrames(CDevice& device) {
  CFrameRingBuffer* frames = device.GetRingBuffer(0);
  return frames != nullptr && frames->GetNewestIndex() >= 0;
}

// A live camera or microphone of the server.
template <class TDevice>
class TLive : public IRequester {
 public:
  ~TLive() override { m_Device.Close(true, false); }
  void Open(int32_t port) override {
    m_Services = std::make_unique<CPlaybackServices>(port);
    m_Device.Create(nullptr, nullptr, nullptr);
    m_Device.SetRemoteId(12);
    auto* tcp = dynamic_cast<CTcpIpPort*>(m_Device.GetPort());
    tcp->SetServerName("127.0.0.1");
    tcp->SetServerPort(port);
    tcp->SetReceiveTimeout(kReceiveTimeoutMs);
    m_Device.AddReader();
  }
  std::string ErrorText() override { return m_Device.GetLastErrorText(); }
  bool HandedOut() override { return HasFrames(m_Device); }
  bool Answered() override { return HasFrames(m_Device); }

 private:
  std::unique_ptr<CPlaybackServices> m_Services;  // the server has an interrogator
  TDevice m_Device{false};
};

class CPlayback : public IRequester {
 public:
  ~CPlayback() override {
    m_Camera.Close(true, false);
    m_Camera.GetController().Close(true, false);
  }
  void Open(int32_t port) override {
    m_Services = std::make_unique<CPlaybackServices>(port);
    ASSERT_TRUE(m_Camera.LoadRecording(RemoteItem(), "Table", CDateTime(), CDateTime(), CDateTime(), 0));
    dynamic_cast<CTcpIpPort*>(m_Camera.GetPort())->SetReceiveTimeout(kReceiveTimeoutMs);
  }
  std::string ErrorText() override { return m_Camera.GetLastErrorText(); }
  bool HandedOut() override { return HasFrames(m_Camera); }
  bool Answered() override { return HasFrames(m_Camera); }

 private:
  std::unique_ptr<CPlaybackServices> m_Services;
  CRemoteFileCamera m_Camera{false};
};

// A server's interrogator: its device-list polls and its status monitor.
class CInterrogated : public IRequester {
 public:
  ~CInterrogated() override { m_Interrogator.Close(true, false); }
  void Open(int32_t port) override {
    m_Interrogator.Create(nullptr, nullptr, nullptr);
    m_Interrogator.SetInterrogateInterval(200);
    m_Interrogator.GetStatusMonitor().SetElementTimeoutMs(kReceiveTimeoutMs);
    auto* tcp = dynamic_cast<CTcpIpPort*>(m_Interrogator.GetPort());
    tcp->SetServerName("127.0.0.1");
    tcp->SetServerPort(port);
    tcp->SetReceiveTimeout(kReceiveTimeoutMs);
    m_Interrogator.Open();
  }

 protected:
  CFixedServerCredentials m_Credentials{"op", "pw"};
  CRemotePcInterrogator m_Interrogator;
};

class CStatusMonitor : public CInterrogated {
 public:
  std::string ErrorText() override { return m_Interrogator.GetStatusMonitor().GetLastErrorText(); }
  bool HandedOut() override { return !m_Interrogator.GetStatusMonitor().GetPins().empty(); }
  bool Answered() override { return m_Interrogator.GetStatusMonitor().GetPins().size() == 2; }
};

class CDeviceList : public CInterrogated {
 public:
  // What was wrong with the list, else the line of a request that got no list at all.
  std::string ErrorText() override {
    const std::string wrong = m_Interrogator.GetDeviceListError();
    return wrong.empty() ? std::string(m_Interrogator.GetLastErrorText()) : wrong;
  }
  bool HandedOut() override { return !m_Interrogator.GetDeviceList().GetAttribute("name").empty(); }
  bool Answered() override { return m_Interrogator.GetDeviceList().GetAttribute("name") == "Right"; }
};

class CRemoteHead : public CRemotePanTilt {
 public:
  CRemoteHead() : CRemotePanTilt(false) {}
  ~CRemoteHead() override { Close(true, false); }
  void AttachTo(CCamera& camera) {
    SetParent(&camera);
    camera.AddChildDevice(this);
    Create(nullptr, nullptr, nullptr);
  }
};

// The angle polling of a camera's pan/tilt head on the server.
class CHeadAngles : public IRequester {
 public:
  ~CHeadAngles() override {
    m_Head.Close(true, false);
    m_Camera.RemoveChildDevice(&m_Head);
  }
  void Open(int32_t port) override {
    m_Camera.InitRemoteId(7);
    m_Head.AttachTo(m_Camera);
    m_Camera.Port().SetServerName("127.0.0.1");
    m_Camera.Port().SetServerPort(port);
    m_Camera.Port().SetReceiveTimeout(kReceiveTimeoutMs);
    m_Head.Open();
    m_Head.PollViewingAngles(true);
  }
  std::string ErrorText() override { return m_Head.GetLastErrorText(); }
  bool HandedOut() override {
    int32_t pan = 0;
    int32_t tilt = 0;
    int32_t view = 0;
    return m_Head.GetViewingAngles(pan, tilt, view);
  }
  bool Answered() override {
    int32_t pan = 0;
    int32_t tilt = 0;
    int32_t view = 0;
    return m_Head.GetViewingAngles(pan, tilt, view) && pan == 11 && tilt == 22 && view == 33;
  }

 private:
  CFixedServerCredentials m_Credentials{"op", "pw"};
  CHeadCamera m_Camera{false};
  CRemoteHead m_Head;
};

// A list asked once of the server through its manager, as the application asks it; the
// application asks again, not the requester. Each ask is two requests at once: the second
// must fail or succeed on its own, not wait behind the first.
class COneShotList : public IRequester, public CObvCoreNotifyListener {
 public:
  // The path of the ask, by the ok and error results it is told with.
  COneShotList(int32_t okNotifyId, int32_t errorNotifyId) : m_OkNotifyId(okNotifyId) {
    m_Serialize = false;
    AddFilterTriple(2, eDeviceCategoryRemotePc, okNotifyId);
    AddFilterTriple(2, eDeviceCategoryRemotePc, errorNotifyId);
  }
  ~COneShotList() override { NotifyRemoveListener(this); }

  void Open(int32_t port) override {
    RegisterDeviceClass(eDeviceCategoryRemotePc, CRemotePcManager::kInterrogatorType,
                        [](bool, const char*) -> CDevice* { return new CTestInterrogator(); });
    const SObvCoreDeviceId key(1);
    auto* interrogator = dynamic_cast<CRemotePcInterrogator*>(
        m_Manager.AddDevice(CRemotePcManager::kInterrogatorType, "", "Table", nullptr, &key));
    ASSERT_NE(interrogator, nullptr);
    CTcpIpPort* tcp = GetInterrogatorTcpPort(interrogator);
    tcp->SetServerName("127.0.0.1");
    tcp->SetServerPort(port);
    tcp->SetReceiveTimeout(kReceiveTimeoutMs);
    Ask();
    Ask();
  }

  // The second request's failure, once both have failed.
  std::string ErrorText() override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_Asked.size() < 2) return "";
    const auto first = m_Results.find(m_Asked[0]);
    const auto second = m_Results.find(m_Asked[1]);
    if (first == m_Results.end() || second == m_Results.end() || first->second.Ok || second->second.Ok ||
        first->second.Failure.empty())
      return "";
    return second->second.Failure;
  }
  bool HandedOut() override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::any_of(m_Results.begin(), m_Results.end(), [](const auto& result) { return result.second.Ok; });
  }
  // Asks again once every ask so far is answered, as the application would.
  bool Answered() override {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      if (std::any_of(m_Results.begin(), m_Results.end(), [](const auto& result) {
            return result.second.Ok && result.second.Body.find("Right") != std::string::npos;
          }))
        return true;
      if (std::any_of(m_Asked.begin(), m_Asked.end(), [&](int32_t job) { return m_Results.count(job) == 0; }))
        return false;
    }
    Ask();
    return false;
  }

  void OnNotify(void* pCaller, int32_t, int32_t, int32_t NotifyID, uint16_t) override {
    const auto job = static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller));
    CDataArray header;
    CDataArray body;
    CStdStr server;
    CStdStr failure;
    m_Manager.GetMessengerManager().WaitForJobResult(job, header, body, server, nullptr, CTimeInterval(), nullptr,
                                                     false, &failure);
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Results[job] = {NotifyID == m_OkNotifyId, std::string(failure), body.ToString()};
  }

 protected:
  // Sends the request; -1 when it was not sent.
  virtual int32_t Send() = 0;
  CRemotePcManager m_Manager;

 private:
  void Ask() {
    const int32_t job = Send();
    if (job == -1) return;
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Asked.push_back(job);
  }

  struct SResult {
    bool Ok = false;
    std::string Failure;
    std::string Body;
  };
  const int32_t m_OkNotifyId;
  std::mutex m_Mutex;
  std::vector<int32_t> m_Asked;
  std::map<int32_t, SResult> m_Results;
};

class CRecordingList : public COneShotList {
 public:
  CRecordingList() : COneShotList(CRemotePcManager::kRecordingListReceived, 4) {}

 protected:
  int32_t Send() override {
    const std::vector<int32_t> jobs = m_Manager.RequestRecordingLists(
        {STypedExtendedId(SObvCoreDeviceId(0, 12, "127.0.0.1"), 9)}, CDateTime(), CDateTime(), 31, 31, kReceiveTimeoutMs);
    return jobs.empty() ? -1 : jobs.front();
  }
};

class CAlarmList : public COneShotList {
 public:
  CAlarmList() : COneShotList(CRemotePcManager::kRecordingAlarmsReceived, 57) {}

 protected:
  int32_t Send() override { return m_Manager.RequestRecordingAlarmInfo("127.0.0.1", {RemoteItem(0, "127.0.0.1")}); }
};

// The active recordings, asked as the storage locations ask them of every server.
class CActiveRecordings : public COneShotList {
 public:
  CActiveRecordings() : COneShotList(CRemotePcManager::kActiveRecordingsReceived, 34) {}

 protected:
  int32_t Send() override {
    return CRemotePcServicesAdapter(m_Manager).SendMessengerCommandNotifying(
        "127.0.0.1", "/recording/active", "", CRemotePcManager::kActiveRecordingsReceived, 34);
  }
};

struct SRequester {
  const char* Name;
  EShape Shape;
  const char* Route;   // the route of its requests at the fake server
  const char* Prefix;  // what its requests' targets start with
  std::function<std::unique_ptr<IRequester>()> Make;
};

const std::vector<SRequester>& Requesters() {
  static const std::vector<SRequester> requesters = {
      {"live stream", EShape::Pictures, "/camera/image", "/camera/image?", [] { return std::make_unique<TLive<CRemoteCamera>>(); }},
      {"playback stream", EShape::Pictures, "/recording/image", "/recording/image?",
       [] { return std::make_unique<CPlayback>(); }},
      {"microphone stream", EShape::Sound, "/audio/frame", "/audio/frame?",
       [] { return std::make_unique<TLive<CRemoteMicrophone>>(); }},
      {"status monitor", EShape::Status, "/remote/status", "/remote/status",
       [] { return std::make_unique<CStatusMonitor>(); }},
      {"device list", EShape::List, "/device/get", "/device/get", [] { return std::make_unique<CDeviceList>(); }},
      {"pan/tilt angles", EShape::Angles, "/camera/ptz?id=7&command=getangles*", "/camera/ptz?id=7&command=getangles",
       [] { return std::make_unique<CHeadAngles>(); }},
      {"recording list", EShape::List, "/recording/list", "/recording/list?",
       [] { return std::make_unique<CRecordingList>(); }},
      {"alarm list", EShape::List, "/recording/alarm", "/recording/alarm?", [] { return std::make_unique<CAlarmList>(); }},
      {"active recordings", EShape::List, "/recording/active", "/recording/active",
       [] { return std::make_unique<CActiveRecordings>(); }},
  };
  return requesters;
}

// What every requester's server answers rightly besides the requester's own route.
std::string OtherRoutes() {
  return R"("/storagelocation/get": {"body": "<xml><storagelocations/></xml>"},
            "/camera/get": {"body": "<xml><cameras/></xml>"},
            "/device/get": )" +
         RightReply(EShape::List) + R"(, "/remote/status": )" + RightReply(EShape::Status) +
         R"(, "/camera/ptz*": {"body": ""})";
}

// A cell of the table: a kind a requester can receive.
struct SCell {
  size_t Kind;
  size_t Requester;
};

std::vector<SCell> Cells() {
  std::vector<SCell> cells;
  for (size_t kind = 0; kind < ReplyKinds().size(); ++kind) {
    for (size_t requester = 0; requester < Requesters().size(); ++requester) {
      const auto& cannot = ReplyKinds()[kind].CannotReceive;
      const EShape shape = Requesters()[requester].Shape;
      if (std::none_of(cannot.begin(), cannot.end(), [&](const auto& entry) { return entry.first == shape; }))
        cells.push_back({kind, requester});
    }
  }
  return cells;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class RemoteReplyTable : public ::testing::TestWithParam<SCell> {
 protected:
  void SetUp() override { CRequestBackoff::SetFirstHoldMs(kFirstHoldMs); }
  void TearDown() override { CRequestBackoff::SetFirstHoldMs(0); }
};

TEST_P(RemoteReplyTable, WrongRepliesAreErrorsHeldBackAndRightOnesComeThrough) {
  ASSERT_FALSE(Media().Jpeg.empty());
  const SReplyKind& kind = ReplyKinds()[GetParam().Kind];
  const SRequester& column = Requesters()[GetParam().Requester];
  const SWrongReply wrong = kind.For(column.Shape);
  SCOPED_TRACE(std::string(column.Name) + ", " + kind.Name);

  CFakeRecordingServer server;
  // The requester's route last: it wins over the others.
  ASSERT_TRUE(server.Start(R"({"routes": {)" + OtherRoutes() + R"(, ")" + column.Route + R"(": )" + wrong.Reply +
                           R"(}, "cues": {"right": {")" + column.Route + R"(": )" + LateRightReply(column.Shape) + "}}}"));
  std::unique_ptr<IRequester> requester = column.Make();
  requester->Open(server.Port());

  const auto isOwn = [&](const SServerRequest& request) { return request.Target.rfind(column.Prefix, 0) == 0; };
  SServerRequest request;
  bool asked = false;
  while (!asked && server.NextRequest(request, 30000)) asked = isOwn(request);
  ASSERT_TRUE(asked) << "no request";
  const Clock::time_point first = Clock::now();

  // The failure is told, naming what came.
  EXPECT_TRUE(WaitFor([&] {
    const std::string text = requester->ErrorText();
    return !text.empty() && Lower(text).find(Lower(wrong.Names)) != std::string::npos;
  })) << "error text: \"" << requester->ErrorText() << "\"";

  // A few requests in the window, not a flood; nothing handed out meanwhile.
  int32_t requests = 1;
  const Clock::time_point end = first + std::chrono::milliseconds(kWindowMs);
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    const int waitMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
    if (!server.NextRequest(request, waitMs)) break;
    requests += isOwn(request) ? 1 : 0;
  }
  EXPECT_LE(requests, kMostRequestsInWindow) << "in " << kWindowMs << " ms";
  EXPECT_FALSE(requester->HandedOut()) << "something not asked for reached the application";

  // The server answers right: the requester takes it on its next request.
  server.Cue("right");
  EXPECT_TRUE(WaitFor([&] { return requester->Answered(); })) << "no recovery; error text: " << requester->ErrorText();
}

std::string CellName(const ::testing::TestParamInfo<SCell>& info) {
  std::string name =
      std::string(Requesters()[info.param.Requester].Name) + "_" + ReplyKinds()[info.param.Kind].Name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, RemoteReplyTable, ::testing::ValuesIn(Cells()), CellName);

}  // namespace reply_table
