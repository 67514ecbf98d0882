// The stream requesters of a recording server (the live camera and the playback camera)
// against a server that answers a stream request wrongly, in each way it can, and then
// rightly again. A reply that is no picture is an error with its text and hands nothing out;
// the requester asks again only after a pause that grows; a wrong or missing framing costs at
// most the part it frames; and the requester recovers once the server answers right.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/remote/RemoteCamera.h"
#include "core/remote/RemoteFileCamera.h"
#include "core/recordings/tests/RecordingFixtures.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemotePlaybackSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace stream_faults {

using Clock = std::chrono::steady_clock;

constexpr int32_t kParts = 6;

std::string Stamp(int32_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "14-12-2026 19:30:05.%03d", 10 * index);
  return text;
}

CDateTime StampTime(int32_t index) { return CDateTime().SetFromFields(2026, 12, 14, 19, 30, 5, 10 * index, 0, true); }

// One picture part of the stream "frame", with or without its length.
std::string PicturePart(int32_t index, bool withLength) {
  const std::string& jpeg = Media().Jpeg;
  return "--frame\r\nContent-Type: image/jpeg\r\n" +
         (withLength ? "Content-Length: " + std::to_string(jpeg.size()) + "\r\n" : std::string()) +
         "Index-Number: " + std::to_string(index) + "\r\nTime-Stamp: " + Stamp(index) + "\r\n\r\n" + jpeg + "\r\n";
}

// A stream reply of the chunks; held open after the last one unless told otherwise.
std::string StreamReply(const std::vector<std::string>& chunks, bool hold = true, const std::string& more = "") {
  std::string list;
  for (const std::string& chunk : chunks) list += (list.empty() ? "" : ", ") + JsonText(chunk);
  return R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"}, "chunks": [)" + list +
         R"(], "chunk_ms": 30, "hold": )" + (hold ? "true" : "false") + more + "}";
}

std::string GoodStream() {
  std::vector<std::string> parts;
  for (int32_t index = 1; index <= kParts; ++index) parts.push_back(PicturePart(index, true));
  return StreamReply(parts);
}

// How the server answers the stream request, in the order of ReplyKinds.
constexpr const char* kKindNames[] = {"text 200",       "500",          "401 Basic",     "401 Digest",
                                      "closed at once", "cut mid-part", "stray boundary", "stray line",
                                      "no length",      "slow",         "no type",       "png",
                                      "trickle",        "half and open", "heartbeats only", "gzip"};

// The requesters' Receive Timeout: a reply or part that takes longer is late.
constexpr int32_t kReceiveTimeoutMs = 5000;

struct SReplyKind {
  const char* Name;
  std::string Reply;  // the route's reply
  // A failing kind: a text the error line holds. Empty: the kind is a stream that shows
  // its pictures, the last one stamped kParts.
  std::string ErrorText;
};

std::vector<SReplyKind> ReplyKinds() {
  const std::string& jpeg = Media().Jpeg;
  std::vector<std::string> stray;
  std::vector<std::string> strayLine;
  std::vector<std::string> noLength;
  for (int32_t index = 1; index <= kParts; ++index) {
    // A part left over from elsewhere, with a boundary line of its own and no length; or
    // headed by a line that is no boundary line at all.
    if (index == 3) stray.push_back("--wrong\r\nContent-Type: text/plain\r\n\r\nleft over\r\n");
    if (index == 3) strayLine.push_back("left over\r\nContent-Type: text/plain\r\n\r\nleft over\r\n");
    stray.push_back(PicturePart(index, index != 3));
    strayLine.push_back(PicturePart(index, index != 3));
    noLength.push_back(PicturePart(index, false));
  }
  const std::string cutPart = PicturePart(1, true);
  const std::string zipped =
      JsonText("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 10\r\n\r\n\x1f\x8b\x08zipped\r\n");
  std::vector<std::string> heartbeats(60, "--frame\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nheartbeat\r\n");
  return {
      {"text 200", R"({"headers": {"Content-Type": "text/plain"}, "body": "Server busy."})",
       "no picture but text/plain (Server busy.)"},
      {"500", R"({"status": 500, "reason": "Internal Server Error", "headers": {"Content-Type": "text/html"},
                  "body": "<html>down</html>"})",
       "500 Internal Server Error (<html>down</html>)"},
      {"401 Basic", R"({"status": 401, "reason": "Unauthorized", "headers": {"WWW-Authenticate": "Basic realm=\"rs\""},
                        "body": "refused"})",
       "401 Unauthorized (refused)"},
      {"401 Digest", R"({"status": 401, "reason": "Unauthorized", "headers": {"WWW-Authenticate":
                         "Digest realm=\"rs\", qop=\"auth\", nonce=\"4e6f6e6365\", opaque=\"0p\""},
                         "body": "refused"})",
       "401 Unauthorized (refused)"},
      {"closed at once", R"({"close": true})", "Empty image data received"},
      {"cut mid-part", StreamReply({cutPart.substr(0, cutPart.size() - jpeg.size() / 2)}, false), "broke off"},
      {"stray boundary", StreamReply(stray), ""},
      {"stray line", StreamReply(strayLine), ""},
      {"no length", StreamReply(noLength), ""},
      {"slow", StreamReply({PicturePart(1, true), PicturePart(2, true), PicturePart(3, true), PicturePart(4, true),
                            PicturePart(5, true), PicturePart(6, true)},
                           true, R"(, "delay_ms": 1500)"),
       ""},
      // Whole replies that hold no picture the core can show, whatever their headers say.
      {"no type", R"({"body": "twelve bytes"})", "no picture but no Content-Type (twelve bytes)"},
      {"png", R"({"headers": {"Content-Type": "image/png"}, "body": "\u0089PNG\r\n\u001a\nno signal"})",
       "no picture but image/png"},
      // A reply that never comes whole: a byte at a time, or half of it and then nothing.
      {"trickle", R"({"headers": {"Content-Type": "image/jpeg"}, "body": "a picture that takes its time",
                      "trickle_ms": 400})",
       "did not come whole within 5000 ms"},
      {"half and open", R"({"headers": {"Content-Type": "image/jpeg"}, "body": "half of a picture", "cut": 8,
                            "hold": true})",
       "did not come whole within 5000 ms"},
      {"heartbeats only", StreamReply(heartbeats, true, R"(, "chunk_ms": 200)"), "no picture within 5000 ms"},
      {"gzip",
       R"({"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame", "Content-Encoding": "gzip"},
           "chunks": [)" + zipped + ", " + zipped + ", " + zipped + R"(], "chunk_ms": 30, "hold": true})",
       "encoded as gzip"},
  };
}

// A requester as a player opens one.
class IRequester {
 public:
  virtual ~IRequester() = default;
  virtual bool Open(int32_t port) = 0;
  virtual CDevice& Device() = 0;
  virtual CFrameRingBuffer& Frames() { return *Device().GetRingBuffer(0); }
};

class CLiveRequester : public IRequester {
 public:
  ~CLiveRequester() override { m_Camera.Close(true, false); }
  bool Open(int32_t port) override {
    m_Services = std::make_unique<CPlaybackServices>(port);
    m_Camera.Create(nullptr, nullptr, nullptr);
    m_Camera.SetRemoteId(12);
    auto* tcp = dynamic_cast<CTcpIpPort*>(m_Camera.GetPort());
    tcp->SetServerName("127.0.0.1");
    tcp->SetServerPort(port);
    tcp->SetReceiveTimeout(kReceiveTimeoutMs);
    m_Camera.AddReader();
    return true;
  }
  CDevice& Device() override { return m_Camera; }

 private:
  std::unique_ptr<CPlaybackServices> m_Services;  // the server has an interrogator
  CRemoteCamera m_Camera{false};
};

class CPlaybackRequester : public IRequester {
 public:
  ~CPlaybackRequester() override {
    m_Camera.Close(true, false);
    m_Camera.GetController().Close(true, false);
  }
  bool Open(int32_t port) override {
    m_Services = std::make_unique<CPlaybackServices>(port);
    if (!m_Camera.LoadRecording(RemoteItem(), "Faults", CDateTime(), CDateTime(), CDateTime(), 0)) return false;
    dynamic_cast<CTcpIpPort*>(m_Camera.GetPort())->SetReceiveTimeout(kReceiveTimeoutMs);
    return true;
  }
  CDevice& Device() override { return m_Camera; }

 private:
  std::unique_ptr<CPlaybackServices> m_Services;
  CRemoteFileCamera m_Camera{false};
};

struct SColumn {
  const char* Name;
  const char* Path;
  std::unique_ptr<IRequester> (*Make)();
};

const SColumn kColumns[] = {
    {"live", "/camera/image", [] { return std::unique_ptr<IRequester>(new CLiveRequester); }},
    {"playback", "/recording/image", [] { return std::unique_ptr<IRequester>(new CPlaybackRequester); }},
};

// The newest stored frame's time once it is the given one (30 s at most); the ring buffer
// has no event to wait on.
bool WaitForNewest(CFrameRingBuffer& frames, const CDateTime& time) {
  return WaitFor([&] { return frames.GetNewestTime().GetValue() == time.GetValue(); });
}

// Every stored frame's picture and time, oldest first.
struct SStored {
  std::vector<std::string> Pictures;
  std::vector<uint64_t> Times;
};

SStored StoredFrames(CFrameRingBuffer& frames) {
  SStored stored;
  if (frames.GetNewestIndex() < 0) return stored;
  for (int32_t index = frames.GetOldestIndex(); index <= frames.GetNewestIndex(); ++index) {
    CDeviceFrame frame;
    CDateTime time;
    if (!frames.GetFrameByIndex(index, frame, nullptr, &time)) continue;
    std::string picture = "(none)";
    for (int32_t i = 0; i < frame.GetSize(); ++i) {
      if (frame[i].GetTag() == eFramePartImageData) picture = Text(frame[i]);
    }
    stored.Pictures.push_back(picture);
    stored.Times.push_back(time.GetValue());
  }
  return stored;
}

class RemoteStreamFaults : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(RemoteStreamFaults, AnswerFailureWithATextAPauseAndNothingHandedOut) {
  ASSERT_FALSE(Media().Jpeg.empty());
  const SColumn& column = kColumns[std::get<0>(GetParam())];
  const SReplyKind kind = ReplyKinds()[std::get<1>(GetParam())];
  SCOPED_TRACE(std::string(column.Name) + ", " + kind.Name);
  const std::string path = column.Path;

  // A failing kind answers the first two requests wrongly and the third rightly: the
  // recovery comes on the request after the second pause, not after a third one.
  const std::string reply = kind.ErrorText.empty()
                                ? kind.Reply
                                : "[" + kind.Reply + ", " + kind.Reply + ", " + GoodStream() + "]";
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {")" + path + R"(": )" + reply + "}}"));
  std::unique_ptr<IRequester> requester = column.Make();
  ASSERT_TRUE(requester->Open(server.Port()));
  CDevice& device = requester->Device();
  CFrameRingBuffer& frames = requester->Frames();

  SServerRequest request;
  ASSERT_TRUE(server.NextRequest(request, 30000));
  EXPECT_EQ(request.Target.rfind(path + "?", 0), 0u) << request.Target;
  const Clock::time_point first = Clock::now();

  if (kind.ErrorText.empty()) {
    // The pictures come as they are sent, on the one request.
    ASSERT_TRUE(WaitForNewest(frames, StampTime(kParts))) << "newest " << frames.GetNewestTime().GetValue();
    const SStored stored = StoredFrames(frames);
    for (const std::string& picture : stored.Pictures) EXPECT_TRUE(picture == Media().Jpeg) << picture.size() << " bytes";
    EXPECT_GE(stored.Pictures.size(), static_cast<size_t>(kParts - 1)) << "at most one picture lost";
    EXPECT_EQ(device.GetLastErrorText(), "");
    // Closed, the requester has asked for all it will.
    requester.reset();
    EXPECT_FALSE(server.NextRequest(request, 500)) << "a second request: " << request.Target;
    return;
  }

  // The failure is reported and asked again only after a pause, which grows: the third
  // request comes after at least 1 s and 2 s more.
  // A Digest challenge's answer belongs to the request it answers.
  const auto nextRequest = [&](int timeoutMs) {
    while (server.NextRequest(request, timeoutMs)) {
      if (request.Header("Authorization").rfind("Digest", 0) != 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(nextRequest(30000)) << 2;
  // Every wrong reply leaves the same text and counts as an error; a new request's
  // connection clears the text until its reply comes, and a reply read counts one error
  // off before its failure counts: wait for both within the pause before the next request.
  EXPECT_TRUE(WaitFor([&] {
    return device.GetLastErrorText().find(kind.ErrorText) != std::string::npos && device.GetErrorCount() > 0;
  })) << device.GetLastErrorText() << ", errors " << device.GetErrorCount();
  EXPECT_EQ(frames.GetNewestIndex(), -1) << "something handed out as a picture";
  ASSERT_TRUE(nextRequest(30000)) << 3;
  const double elapsed = std::chrono::duration<double>(Clock::now() - first).count();
  int32_t requests = 3;
  while (requests < 200 && nextRequest(100)) ++requests;
  EXPECT_LE(requests, 3 + static_cast<int32_t>(elapsed)) << "in " << elapsed << " s";
  EXPECT_GE(elapsed, 2.5) << "no pause between the requests";

  // The server answers right again: that request shows its pictures.
  ASSERT_TRUE(WaitForNewest(frames, StampTime(kParts)));
  for (const std::string& picture : StoredFrames(frames).Pictures)
    EXPECT_TRUE(picture == Media().Jpeg) << picture.size() << " bytes";
}

std::string CellName(const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
  std::string name = std::string(kColumns[std::get<0>(info.param)].Name) + "_" + kKindNames[std::get<1>(info.param)];
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, RemoteStreamFaults,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kColumns)),
                                            ::testing::Range<size_t>(0, std::size(kKindNames))),
                         CellName);

}  // namespace stream_faults

namespace stream_faults {

// A live camera as the camera manager keeps it: right after the open, the manager's pass
// over its cameras sets the recording parameters of one without a schedule. The stream the
// open asked for goes on; nothing asks for it again.
TEST(RemoteCameraOpen, OneStreamRequestWhileTheCameraManagerPassesOverIt) {
  ASSERT_FALSE(Media().Jpeg.empty());
  CFakeRecordingServer server;
  ASSERT_TRUE(server.Start(R"({"routes": {"/camera/image": )" + GoodStream() + "}}"));
  CLiveRequester requester;
  ASSERT_TRUE(requester.Open(server.Port()));
  auto& camera = dynamic_cast<CCamera&>(requester.Device());
  SServerRequest request;
  ASSERT_TRUE(server.NextRequest(request, 30000));
  EXPECT_EQ(request.Target.rfind("/camera/image?", 0), 0u) << request.Target;
  camera.ProcessSchedule(CDateTime::Now());
  ASSERT_TRUE(WaitForNewest(requester.Frames(), StampTime(kParts)));
  camera.Close(true, false);
  EXPECT_FALSE(server.NextRequest(request, 500)) << "a second stream request: " << request.Target;
  EXPECT_EQ(camera.GetLastErrorText(), "");
}

}  // namespace stream_faults
