// Live video and played recordings over RTSP: the camera's RTSP time-outs and port come
// from its HTTP settings, the session from a scripted RTSP server, and the RTP packets
// from the test itself.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/TickCount.h"
#include "plugins/common/tests/TestCamera.h"
#include "plugins/net/tests/RtspPeer.h"
#include "plugins/tests/support/CameraTest.h"
#include "plugins/tests/support/FrameBuffer.h"
#include "plugins/tests/support/LibraryHost.h"

namespace {

// The length has to be given: the text begins with a zero byte, so without it the string would end
// up empty. These four bytes stand before each NAL unit in the frames handed to the host.
const std::string kNal = std::string("\0\0\0\1", 4);

class CRtspCamera : public CTestCamera {
 public:
  // The base constructor has built the tables by now, and the table builder does not touch this
  // flag, so it survives later rebuilds.
  CRtspCamera() { m_VideoCodecList.edgeStorage = true; }
};

class RtspStreamTest : public CameraTest {
 protected:
  // The RTSP server must be running before the camera's replies are written, because its port goes
  // into the RTSPPort value. The describe text is the scripted answer to DESCRIBE, and SETUP hands
  // out session 4711.
  void Start(const std::string& codec, const std::string& describe) {
    ASSERT_TRUE(m_Rtsp.Start("{\"DESCRIBE\": " + describe + ", \"SETUP\": {\"headers\": [\"Session: 4711\"]}}"));
    StartCamera({{"/command/camera.cgi?RTSPTimeout=60", Body("")},
                 {"/command/edgestorage.cgi?EsRTSPRec1Timeout=60", Body("")},
                 {InquiryPath("edgestorage"), Body("EsRTSPRec1Timeout=10&X=1")},
                 {InquiryPath("camera"),
                  Body("ImageCodec1=" + codec + "&RTSPPort=" + std::to_string(m_Rtsp.Port()))}});
    Configure(m_Camera);
  }
  // RTSP streams, and the camera's RTSP port from its settings.
  void Configure(CLibraryDevice& camera) {
    SLibDConnectInfo info = ConnectInfo(3000);
    info.streamMode = 1;
    ASSERT_EQ(camera.SetConnectInfo(&info), kLibDDone);
    SLibDVideoSettings settings;
    // This inquiry is what brings RTSPPort into the driver; without it a stream would not know the
    // fake server's port. Its request is taken off below, so that ExpectCameraPrepared starts with
    // the time-out commands.
    ASSERT_EQ(camera.InquireVideoSettings(&settings), kLibDDone);
    EXPECT_EQ(NextPath(), InquiryPath("camera"));
  }
  // Some tests have stopped the stream already or never got one running, so a stop with nothing to
  // stop must succeed too.
  void TearDown() override { EXPECT_EQ(m_Camera.StopVideoStream(), kLibDDone); }

  std::string RtspUrl(const std::string& path) const {
    return "rtsp://127.0.0.1:" + std::to_string(m_Rtsp.Port()) + path;
  }

  // The handshake as the server saw it; the RTP sender aims at the client port of SETUP.
  void ExpectHandshake(const std::string& url, const std::string& scale) {
    SCameraRequest request;
    ASSERT_TRUE(m_Rtsp.NextRequest(request));
    EXPECT_EQ(request.Method, "DESCRIBE");
    EXPECT_EQ(request.Target, url);
    ASSERT_TRUE(m_Rtsp.NextRequest(request));
    EXPECT_EQ(request.Method, "SETUP");
    const std::string transport = request.Header("Transport");
    const size_t at = transport.find("client_port=");
    ASSERT_NE(at, std::string::npos);
    // The 12 is the length of "client_port=". The conversion ends at the first character that is
    // no digit, so a range such as 5000-5001 gives 5000.
    m_ClientPort = static_cast<uint16_t>(std::stoi(transport.substr(at + 12)));
    ASSERT_TRUE(m_Sender.Open(m_ClientPort));
    ASSERT_TRUE(m_Rtsp.NextRequest(request));
    EXPECT_EQ(request.Method, "PLAY");
    EXPECT_EQ(request.Header("Scale"), scale);
  }

  void ExpectCameraPrepared() {
    EXPECT_EQ(NextPath(), "/command/camera.cgi?RTSPTimeout=60");
    EXPECT_EQ(NextPath(), "/command/edgestorage.cgi?EsRTSPRec1Timeout=60");
    EXPECT_EQ(NextPath(), InquiryPath("edgestorage"));
  }

  // The next frame the host takes, polled as the host does (there is no event for it).
  bool TakeFrame(std::string& bytes, SLibDFrame& frame) {
    // The buffer lives only as long as this call, so the content is handed out in bytes and a
    // caller must not use frame.buffer afterwards.
    CTestFrameBuffer buffer;
    frame.buffer = &buffer;
    const uint32_t start = os::GetTickCount();
    // The unsigned difference stays right when the tick count wraps around, which comparing
    // against an end time would not.
    while (os::GetTickCount() - start < 10000) {
      if (m_Camera.GetVideoFrame(&frame) == kLibDDone) {
        bytes = buffer.Bytes();
        return true;
      }
      os::Sleep(2);
    }
    return false;
  }

  // A live H.264 stream, and its first frame taken.
  void StartLiveH264(std::string& bytes, SLibDFrame& frame) {
    Start("h264", R"({"body": "a=rtpmap:105 H264/90000\r\n"})");
    ASSERT_EQ(m_Camera.StartVideoStream(), kLibDDone);
    ExpectCameraPrepared();
    ExpectHandshake(RtspUrl("/media/video1"), "1");
    // Both packets carry time stamp 1000 and only the second has the marker set, so the two NAL
    // units come out as one frame. Tests that go on sending continue from sequence number 3.
    m_Sender.Send(105, 1, 1000, false, "\x67sps");
    m_Sender.Send(105, 2, 1000, true, "\x65idr");
    ASSERT_TRUE(TakeFrame(bytes, frame));
  }

  CFakeRtspServer m_Rtsp;
  CRtpSender m_Sender;
  uint16_t m_ClientPort = 0;
  CRtspCamera m_Camera;
};

TEST_F(RtspStreamTest, LiveH264AtTheCamerasRtspPort) {
  std::string bytes;
  SLibDFrame frame;
  // A fatal check inside a helper only leaves the helper, so the test has to look for it here or
  // it would go on without a stream.
  ASSERT_NO_FATAL_FAILURE(StartLiveH264(bytes, frame));
  EXPECT_EQ(bytes, kNal + "\x67sps" + kNal + "\x65idr");
  EXPECT_EQ(frame.kind, kLibDFrameH264Key);
  EXPECT_EQ(frame.seconds, 0);

  EXPECT_EQ(m_Camera.StopVideoStream(), kLibDDone);
  SCameraRequest request;
  // Requests to keep the session alive may arrive before the end of the stream, in a number that
  // depends on timing, so they are skipped.
  do {
    ASSERT_TRUE(m_Rtsp.NextRequest(request));
  } while (request.Method == "GET_PARAMETER");
  EXPECT_EQ(request.Method, "TEARDOWN");
  EXPECT_EQ(request.Header("Session"), "4711");
}

TEST_F(RtspStreamTest, HostTakesFramesWhileThePlaybackHandshakeRuns) {
  // The SDP comes late: the host can take frames (none yet) while the handshake runs.
  Start("jpeg", R"({"split_ms": 1500, "body": "a=x-clock=20120305T140709.5Z\r\na=rtpmap:26 JPEG/90000\r\n"})");
  SLibDPlaybackRequest playback;
  playback.clip.streamName = "clip 1&x";
  playback.clip.imageCodec = "JPEG";
  playback.scale = 2;
  // The 1000 marks a start that has not returned yet. It is atomic because the test reads it while
  // the other thread may be writing it.
  std::atomic<int32_t> started{1000};
  std::thread starter([&] { started = m_Camera.StartEdgeStoragePlayback(&playback); });
  ExpectCameraPrepared();
  SCameraRequest request;
  // Once DESCRIBE has arrived the start is surely inside the handshake, so the frame call below
  // really runs beside it.
  ASSERT_TRUE(m_Rtsp.NextRequest(request));
  EXPECT_EQ(request.Target, RtspUrl("/media/clip%201%26x"));
  CTestFrameBuffer buffer;
  SLibDFrame frame;
  frame.buffer = &buffer;
  EXPECT_EQ(m_Camera.GetVideoFrame(&frame), kLibDNoFrame);
  EXPECT_EQ(started, 1000);  // the start still waits for its SDP
  starter.join();
  ASSERT_EQ(started, kLibDDone);
  // This takes SETUP and then PLAY; the request is overwritten each time, so PLAY is what remains
  // to be checked.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(m_Rtsp.NextRequest(request));
  EXPECT_EQ(request.Method, "PLAY");
  EXPECT_EQ(request.Header("Scale"), "2");
}

TEST_F(RtspStreamTest, PlaybackFrameTimes) {
  Start("jpeg", R"({"body": "a=x-clock=20120305T140709.5Z\r\na=rtpmap:26 JPEG/90000\r\n"})");
  SLibDPlaybackRequest playback;
  playback.clip.streamName = "clip1";
  playback.clip.imageCodec = "JPEG";
  ASSERT_EQ(m_Camera.StartEdgeStoragePlayback(&playback), kLibDDone);
  ExpectCameraPrepared();
  ExpectHandshake(RtspUrl("/media/clip1"), "1");
  // The length is given because the data begins with zero bytes, which would otherwise end the
  // string.
  const std::string first = std::string("\0\0\0\0\1\x32\x0A\x08", 8) + "scan";
  // The second time stamp overflows 32 bits: 0xFFFFFFF0 + 135000 wraps to 134984. At 90000 ticks a
  // second the step is 1.5 s, and it must be taken modulo 2^32 to come out right.
  for (const auto& [sequence, timestamp] : {std::pair<uint16_t, uint32_t>{1, 0xFFFFFFF0u}, {2, 0xFFFFFFF0u + 135000}}) {
    m_Sender.Send(26, sequence, timestamp, true, first);
  }
  std::string bytes;
  SLibDFrame frame;
  ASSERT_TRUE(TakeFrame(bytes, frame));
  EXPECT_EQ(frame.kind, kLibDFrameJpeg);
  // The packets carry neither the JPEG start marker FF D8 nor the end marker FF D9; the driver has
  // to add both.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "scan\xFF\xD9");
  // This is 14:07:09 UTC on 5 March 2012, the x-clock of the SDP, whose .5 becomes 500000
  // microseconds. The first packet's time stamp is tied to that moment; adding 1.5 s gives a whole
  // second and 0 microseconds for the next frame.
  EXPECT_EQ(frame.seconds, 1330956429);
  EXPECT_EQ(frame.microseconds, 500000);
  ASSERT_TRUE(TakeFrame(bytes, frame));
  EXPECT_EQ(frame.seconds, 1330956431);  // 1.5 s later, the wrap of the time stamp between
  EXPECT_EQ(frame.microseconds, 0);
}

TEST_F(RtspStreamTest, DatagramsOfAnotherSenderAreIgnored) {
  std::string bytes;
  SLibDFrame frame;
  ASSERT_NO_FATAL_FAILURE(StartLiveH264(bytes, frame));
  // Another socket of the camera's address sends the stream's next frame first.
  CRtpSender intruder;
  ASSERT_TRUE(intruder.Open(m_ClientPort));
  // The literals are split because b, a and d are hex digits and would be read as part of the
  // escape. The packets use the numbers and time stamp of the real ones, so if they were accepted,
  // "bad" would show up in the frame.
  intruder.Send(105, 3, 2000, false, "\x67" "bad");
  intruder.Send(105, 4, 2000, true, "\x65" "bad");
  m_Sender.Send(105, 3, 2000, false, "\x67sps");
  m_Sender.Send(105, 4, 2000, true, "\x41next");
  ASSERT_TRUE(TakeFrame(bytes, frame));
  EXPECT_EQ(bytes, kNal + "\x67sps" + kNal + "\x41next");
}

TEST_F(RtspStreamTest, RefusedCredentialsOverRtsp) {
  Start("h264", R"({"status": 401, "reason": "Unauthorized"})");
  EXPECT_EQ(m_Camera.StartVideoStream(), kLibDUnauthorized);
  // The error text is the reason phrase from the server's status line.
  EXPECT_EQ(m_Camera.GetLastErrorText(), "Unauthorized");
}

TEST_F(RtspStreamTest, StopReachesTheHandshakeOfASilentCamera) {
  Start("h264", R"({"silent": true})");
  CLibraryHost host(TEST_CAMERA_LIBRARY);
  ASSERT_TRUE(host.IsReady()) << host.Failure();
  // A stop, and the object's end, from another thread than the start's.
  for (const bool free : {false, true}) {
    SCOPED_TRACE(free ? "free" : "stop");
    CLibraryDevice* const camera = host.Load()();
    ASSERT_NE(camera, nullptr);
    // Each pass works on a new object, which needs its own connection settings and RTSP port.
    Configure(*camera);
    std::atomic<int32_t> started{1000};
    std::string text;
    std::thread starter([&started, &text, camera, free] {
      started = camera->StartVideoStream();
      // The error text is read only in the pass that stops: in the other one the object may be
      // gone as soon as the start returns.
      if (!free) camera->GetLastErrorText(&text);
    });
    ExpectCameraPrepared();
    SCameraRequest request;
    EXPECT_TRUE(m_Rtsp.NextRequest(request));
    EXPECT_EQ(request.Method, "DESCRIBE");  // never answered
    if (free) {
      // The object is freed while StartVideoStream is still running inside it on the other thread,
      // so freeing has to bring that call to an end first.
      host.Free()(camera);
    } else {
      EXPECT_EQ(camera->StopVideoStream(), kLibDDone);
    }
    // The join comes before the free below because the other thread still reads the error text
    // from the camera after the stop.
    starter.join();
    if (!free) host.Free()(camera);
    EXPECT_NE(started, kLibDDone);
    if (!free) {
      EXPECT_EQ(text, "Stopped");  // not the handshake's own time-out
    }
  }
}

TEST_F(RtspStreamTest, RefusedSessionAndUnsafeNames) {
  // The DESCRIBE succeeds here, but its SDP names no rtpmap, so there is no payload type to
  // receive and the session is not set up.
  Start("h264", R"({"body": "v=0\r\n"})");
  EXPECT_EQ(m_Camera.StartVideoStream(), kLibDSessionNotSetUp);
  EXPECT_EQ(m_Camera.GetLastErrorText(), "rtpmap: not found");
  SLibDPlaybackRequest playback;
  // A line break in the name would cut the RTSP request in two, so such a name is refused, as is
  // one of 300 characters.
  playback.clip.streamName = "bad\r\nname";
  EXPECT_EQ(m_Camera.StartEdgeStoragePlayback(&playback), kLibDOutOfRange);
  playback.clip.streamName = std::string(300, 'n');
  EXPECT_EQ(m_Camera.StartEdgeStoragePlayback(&playback), kLibDOutOfRange);
}

}  // namespace
