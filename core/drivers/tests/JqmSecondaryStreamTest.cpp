// The second stream of the multi-codec camera: the requests of its device, the transport they
// set up, the cutting of its chunks into the secondary ring buffer, its end after an error;
// then against the fake camera in the modes 2 and 3, with the peer dropping the stream, moving
// to another port, and the mode leaving 2 and 3.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/drivers/jqm/CorvellJqmMultiCodecPlatformCamera.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "core/drivers/tests/JqmTestSupport.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

// A position text of 24 characters, eight for "CamPos: " and sixteen after it. The H.264 test
// states that length as 0x18 in front of it, so a text of another length needs another byte there.
constexpr const char* kSecondaryCamPos = "CamPos: 111001000200003S";
// The description that marks a command as belonging to the second stream. The camera puts it on
// what it queues, and the callbacks tell the stream's commands from others by it, so Receive and
// the error tests must use the same words.
constexpr const char* kRequest = "Request Secondary Frame";
// One second in the units of CTimeInterval, that is ticks of 100 ns.
constexpr int64_t kSecondarySecond = 10000000;
constexpr const char* kStreamShutdown = "Secondary stream was shutdown, and the socket was closed.";

// Opens the camera's protected state and stands in for the second device's traffic: a test runs an
// idle pass, takes the queued request, and hands chunks or errors to the child callbacks in its
// own thread. The peer tests use the same class with a real port, where the camera's own threads
// do this work.
class CSecondaryCamera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  // CCamera and CCorvellJqmCamera are virtual bases, so the most derived class has to construct
  // them; the arguments that the multi-codec class passes on to them are ignored here.
  explicit CSecondaryCamera(int32_t port = 80)
      : CCamera(true), CCorvellJqmCamera(true, 0), CCorvellJqmMultiCodecPlatformCamera(true, 0) {
    RegisterCorvellZoomToViewAngle(&TestZoomTable);
    Create(nullptr, nullptr, nullptr);
    Port().SetServerName("127.0.0.1");
    Port().SetServerPort(port);
    // Without a metadata item store its metadata set-up logged an error; the checks here are
    // of what the camera says later.
    ClearLastError();
  }
  // Closes while the object is still whole. Once this destructor is done, virtual calls no longer
  // reach this class.
  ~CSecondaryCamera() override { Close(true, false); }

  // The cast is to a reference, so a port of another class throws std::bad_cast and fails the test
  // at once.
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  // The child's transport, made as Open makes it.
  void CreateSecondaryTransport() { GetSecondaryDevice().Create(nullptr, nullptr, nullptr); }
  CTcpIpPort& SecondaryPort() { return dynamic_cast<CTcpIpPort&>(*GetSecondaryDevice().GetPort()); }
  SJqmSecondaryStream& State() { return SecondaryState(); }
  CFrameRingBuffer& Live() { return *m_RingBuffer; }
  CFrameRingBuffer& Secondary() { return SecondaryFrames(); }
  std::vector<SStoredFrame> Stored() { return StoredFrames(SecondaryFrames()); }
  // Empties the queue as it reads, so a second call gives just what was queued since the first.
  // The tests rely on this to see what a single idle pass added.
  std::vector<CCommandBlock> TakeSecondaryQueued() {
    std::vector<CCommandBlock> taken;
    CCommandBlock command;
    while (GetSecondaryDevice().PopCommand(command)) taken.push_back(command);
    return taken;
  }
  // Runs the text through the camera's own parser, so that expected positions have the same form
  // as the stored ones. A text that yields no part gives an empty string, which is also what a
  // frame without a position shows.
  std::string PositionOf(const std::string& text) {
    CDeviceFrame parts;
    ParseCamPos(CStdStr(text.c_str()), parts);
    return parts.GetSize() > 0 ? parts[0].ToString() : std::string();
  }
  // A chunk for a request sent at the time.
  bool Receive(uint8_t type, const std::string& body, CDateTime sent = CDateTime::Now() - CTimeInterval(kSecondarySecond)) {
    // The request carries its time and frame type in Info. OnChildReceived reads them back from
    // the command: the type chooses the routine that cuts the chunk, and the time dates the first
    // frame.
    SImageInfo info;
    info.Time = sent;
    info.FrameType = type;
    CCommandBlock command;
    command.SetDescription(kRequest);
    command.Info = info.ToDataArray();
    return OnChildReceived(&GetSecondaryDevice(), FrameRequestReply(body), command);
  }

  TListProperty<int32_t>& VideoCodec() { return m_VideoCodec; }
  TListProperty<int32_t>& DefaultVideoCodec() { return m_DefaultVideoCodec; }
  TListProperty<int32_t>& ScheduleVideoCodec() { return m_ScheduleVideoCodec; }
  TListProperty<int32_t>& AlarmVideoCodec() { return m_AlarmVideoCodec; }
  TProperty<int32_t>& ImageQualitySecondary() { return m_ImageQualitySecondary; }
  TProperty<CStdStr>& UserName() { return m_UserName; }
  TProperty<CStdStr>& Password() { return m_Password; }
};


// The camera's error lines while in scope.
class CErrorLines : public CObvCoreLogListener {
 public:
  // Taking a CDevice& matters: with virtual bases the CDevice part may lie at another address than
  // the camera object, and OnLog compares bare addresses.
  explicit CErrorLines(CDevice& device) : m_Key(&device) {
    SetLevelMask(eLogError);
    CLogRouter::GetInstance()->AddListener(this);
  }
  // Tests declare this object after the camera, so it is destroyed first and the listener is gone
  // before the camera closes.
  ~CErrorLines() override { CLogRouter::GetInstance()->RemoveListener(this); }
  void OnLog(const void* key, const SObvCoreTime&, const char*, const char*, const char* text) override {
    if (key != m_Key) return;
    // Lines can arrive from the camera's threads while the test thread counts.
    std::lock_guard<std::mutex> guard(m_Mutex);
    // Building a std::string from a null pointer is undefined, so a null text is kept as an empty
    // line.
    m_Lines.emplace_back(text != nullptr ? text : "");
  }
  // Counts whole lines equal to the text; a line that merely contains it does not count.
  int32_t Count(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return static_cast<int32_t>(std::count(m_Lines.begin(), m_Lines.end(), text));
  }

 private:
  const void* m_Key;
  std::mutex m_Mutex;
  std::vector<std::string> m_Lines;
};

// Requests and transport.

TEST(JqmSecondaryRequests, TheIdlePassAsksForTheStreamOfTheOtherCodec) {
  // Live codec 0 is JPEG, so the second stream is MPEG-4. With 1, which is MPEG-4, and with 4 the
  // second stream is JPEG.
  const struct {
    int32_t Live;
    const char* Address;
    // The type of the stream's key frames, 1 for JPEG and 3 for MPEG-4. The store routine is later
    // chosen by it.
    uint8_t Type;
    // Whether a reply without a length is framed by start codes. Joining replies is expected to be
    // the exact opposite, so one flag serves both checks.
    bool StartCodes;
  } cases[] = {{1, "GET /mjpeg", 1, false}, {4, "GET /mjpeg", 1, false}, {0, "GET /mpeg4", 3, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Live);
    CSecondaryCamera camera(8080);
    camera.CreateSecondaryTransport();
    camera.VideoCodec().InitValue(test.Live);
    camera.ImageQualitySecondary().InitValue(70);
    // An empty user name with a password still counts as credentials. The text encoded is ":pw",
    // the bytes 3A 70 77, which in Base64 gives the "OnB3" expected below.
    camera.UserName().InitValue(CStdStr(""));
    camera.Password().InitValue(CStdStr("pw"));
    // The pass reports false even though it has queued a request, so its result does not tell
    // whether there is work.
    EXPECT_FALSE(camera.OnChildIdleCommand(&camera.GetSecondaryDevice(), nullptr));
    std::vector<CCommandBlock> queued = camera.TakeSecondaryQueued();
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0].GetDescription(), kRequest);
    EXPECT_EQ(queued[0].Address.ToString(), test.Address);
    EXPECT_EQ(queued[0].Command.ToString(), "Host: 127.0.0.1:8080\r\nAuthorization: Basic OnB3\r\n");
    SImageInfo info;
    // Asserted, because the checks after it read fields that would mean nothing if the info could
    // not be read.
    ASSERT_TRUE(info.Read(queued[0].Info));
    EXPECT_EQ(info.FrameType, test.Type);
    EXPECT_EQ(info.ImageSetting1, 70);
    // The stream counts as active from the moment the request is queued, before there is a
    // connection. The error path depends on this flag to tell a broken stream from one that was
    // not running.
    EXPECT_TRUE(camera.State().Active.load());

    // The stream's transport: one connection kept, parts delimited, the header read once.
    auto& flow = dynamic_cast<CHttpFlowController&>(*camera.GetSecondaryDevice().GetFlowController());
    auto& packetiser = dynamic_cast<CHttpPacketiser&>(*camera.GetSecondaryDevice().GetPacketiser());
    EXPECT_FALSE(camera.SecondaryPort().IsConnectionPerCommand());
    EXPECT_EQ(camera.SecondaryPort().GetDefaultReceiveSize(), 200000);
    EXPECT_TRUE(flow.IsStream());
    EXPECT_EQ(flow.GetNoLengthFraming(), test.StartCodes);
    EXPECT_TRUE(packetiser.IsStream());
    EXPECT_EQ(packetiser.GetJoinReplies(), !test.StartCodes);

    // No connection came up: the next pass asks anew rather than reading on.
    camera.OnChildIdleCommand(&camera.GetSecondaryDevice(), nullptr);
    // The earlier take emptied the queue, so the one command found here comes from the second
    // pass.
    queued = camera.TakeSecondaryQueued();
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0].Address.ToString(), test.Address);
  }
}

// With both name and password empty there is no Authorization line at all. The second half shows
// that an idle pass copies the camera's server port and receive timeout to the child's port, so a
// change of settings reaches the stream without reopening the device.
TEST(JqmSecondaryRequests, CredentialsAndTheCamerasConnectionSettings) {
  CSecondaryCamera camera(8080);
  camera.CreateSecondaryTransport();
  camera.UserName().InitValue(CStdStr(""));
  camera.Password().InitValue(CStdStr(""));
  camera.OnChildIdleCommand(&camera.GetSecondaryDevice(), nullptr);
  std::vector<CCommandBlock> queued = camera.TakeSecondaryQueued();
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_EQ(queued[0].Command.ToString(), "Host: 127.0.0.1:8080\r\n");

  // Changed on the camera's own port alone. The child's port follows in the next idle pass, not at
  // this moment.
  camera.Port().SetServerPort(8081);
  camera.Port().SetReceiveTimeout(4000);
  camera.OnChildIdleCommand(&camera.GetSecondaryDevice(), nullptr);
  EXPECT_EQ(camera.SecondaryPort().GetServerPort(), 8081);
  EXPECT_EQ(camera.SecondaryPort().GetReceiveTimeout(), 4000);
  queued = camera.TakeSecondaryQueued();
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_EQ(queued[0].Address.ToString(), "GET /mjpeg");

  // Other children and other devices are not the stream's.
  CDevice other(true);
  EXPECT_FALSE(camera.OnChildIdleCommand(&other, nullptr));
  // The address and description are those of the stream, but the device is not. The second
  // device's queue must stay empty, so the choice is made by device.
  camera.QueueHttpGet(&other, "/mjpeg", kRequest, CDataArray());
  EXPECT_TRUE(camera.TakeSecondaryQueued().empty());
}

TEST(JqmSecondaryRequests, AnErrorWhileStreamingEndsTheStreamOnce) {
  CSecondaryCamera camera;
  camera.CreateSecondaryTransport();
  // The idle pass is what sets Active and switches the port to one lasting connection, the two
  // things that the error has to undo.
  camera.OnChildIdleCommand(&camera.GetSecondaryDevice(), nullptr);
  camera.TakeSecondaryQueued();
  // Planted here to be looked at after OnChildSend further down, which is where a new request
  // clears it.
  camera.State().CarryOver = CDataArray("tail");
  CCommandBlock request;
  request.SetDescription(kRequest);
  camera.OnChildError(&camera.GetSecondaryDevice(), request, 0);
  EXPECT_EQ(camera.GetLastErrorText(), kStreamShutdown);
  EXPECT_FALSE(camera.State().Active.load());
  // Back to one connection per command, the reverse of what the idle pass set for streaming.
  EXPECT_TRUE(camera.SecondaryPort().IsConnectionPerCommand());
  // Not streaming any more, and another command: nothing more.
  camera.ClearLastError();
  camera.OnChildError(&camera.GetSecondaryDevice(), request, 0);
  // Active is set again so that the description is the sole reason left for the next error to go
  // unreported.
  camera.State().Active.store(true);
  camera.OnChildError(&camera.GetSecondaryDevice(), Named("Set Video Codec"), 0);
  EXPECT_EQ(camera.GetLastErrorText(), "");
  // The new request drops what was left of the old stream.
  CCommandBlock fresh;
  fresh.Address = CDataArray("GET /mjpeg");
  camera.OnChildSend(&camera.GetSecondaryDevice(), fresh);
  EXPECT_TRUE(camera.State().CarryOver.IsEmpty());
}

// JPEG chunks.

TEST(JqmSecondaryJpeg, PartsWithCarryOverTimesAndTheirOwnPositions) {
  // The chunk holds two whole pictures and the first nine bytes of a third. A picture ends where
  // the next part header begins, and bytes with no end marker after them wait in CarryOver for the
  // next chunk.
  CSecondaryCamera camera;
  camera.VideoCodec().InitValue(1);
  camera.State().Active.store(true);
  // Different sizes and fill letters make a frame stored under the wrong header, or cut at the
  // wrong place, show up in its data and its dimensions.
  const std::string first = TinyJpeg(160, 120, 'a');
  const std::string second = TinyJpeg(320, 240, 'b');
  const std::string third = TinyJpeg(640, 480, 'c');
  // Within the ring buffer's three seconds.
  const CDateTime sent = CDateTime::Now() - CTimeInterval(2 * kSecondarySecond);
  ASSERT_TRUE(camera.Receive(1, first + PartHeader(kSecondaryCamPos) + second + PartHeader() + third.substr(0, 9), sent));
  const CDateTime after = CDateTime::Now();
  std::vector<SStoredFrame> frames = camera.Stored();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].Data, first);
  // The first frame takes the time of the request itself; later frames of the same chunk are
  // spread between that time and the arrival.
  EXPECT_EQ(frames[0].Time, sent);
  EXPECT_EQ(frames[0].Info.Width, 160);
  EXPECT_EQ(frames[0].Info.DataLength, first.size());
  EXPECT_TRUE(frames[0].Key);
  EXPECT_EQ(frames[1].Data, second);
  // A position belongs to the picture after its header: the one sent between the first and second
  // pictures is the second's.
  EXPECT_EQ(frames[1].Position, camera.PositionOf(kSecondaryCamPos));
  // Two frames over about two seconds put the second one halfway, near sent + 1 s. The lower bound
  // is sent + 0.9 s. The upper bound is half the span up to a moment taken after the call, which
  // cannot be earlier than the arrival the camera used.
  EXPECT_GT(frames[1].Time, sent + CTimeInterval(kSecondarySecond - kSecondarySecond / 10));
  EXPECT_LE(frames[1].Time.GetValue(), sent.GetValue() + (after.GetValue() - sent.GetValue()) / 2);
  EXPECT_EQ(camera.State().CarryOver.ToString(), third.substr(0, 9));

  // The rest of the third part; its position is the header's before it, which had none.
  ASSERT_TRUE(camera.Receive(1, third.substr(9) + PartHeader("CamPos: 111000500060007M")));
  frames = camera.Stored();
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_EQ(frames[2].Data, third);
  EXPECT_EQ(frames[2].Position, "");
  EXPECT_EQ(frames[2].Info.Height, 480);
}

TEST(JqmSecondaryJpeg, TheReplyHeaderAndTheStreamEnd) {
  CSecondaryCamera camera;
  camera.VideoCodec().InitValue(1);
  camera.State().Active.store(true);
  const std::string jpeg = TinyJpeg(320, 240);
  // A new stream's first piece is no picture and goes without a word.
  ASSERT_TRUE(camera.Receive(1, "--myboundary\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg + PartHeader()));
  // The picture that shared this first piece with the reply header is dropped too, so streaming
  // starts with the part that follows it.
  EXPECT_EQ(camera.Stored().size(), 0U);
  EXPECT_EQ(camera.GetLastErrorText(), "");
  // Without a part header the bare boundary ends the picture.
  ASSERT_TRUE(camera.Receive(1, jpeg + "\r\n--myboundary--\r\n"));
  ASSERT_EQ(camera.Stored().size(), 1U);
  // The cut is made right at "--myboundary", so the line break before it stays with the picture.
  // What follows the boundary, "--" and a line break, is carried over.
  EXPECT_EQ(camera.Stored()[0].Data, jpeg + "\r\n");
  EXPECT_EQ(camera.State().CarryOver.ToString(), "--\r\n");
}

// MPEG-4 chunks.

TEST(JqmSecondaryMpeg4, BytesBeforeTheSequenceAreSkippedAndUserDataCut) {
  // The chunk begins with bytes that belong to no frame, then has a sequence with user data, an
  // intra frame, a predicted frame and the start of another. Two frames come out, since the last
  // one has no start code after it to end it.
  CSecondaryCamera camera;
  camera.VideoCodec().InitValue(0);
  camera.State().Active.store(true);
  // The start codes of a visual object sequence and a video object layer. They stay in front of
  // the intra frame in the stored data, since a decoder needs them before the first picture.
  const std::string head = Code(0xB0, "\x01") + Code(0x20, "vol");
  // The top two bits of the byte after the start code give the coding type: 0x00 is 00, an intra
  // frame, and 0x40 is 01, a predicted one. In the refusal cases 0x80 is 10, a bidirectional
  // frame, which is not accepted.
  const std::string predicted = Vop(0x40, "predicted");
  ASSERT_TRUE(camera.Receive(3, "stale" + head + Code(0xB2, kSecondaryCamPos) + Vop(0x00, "intra") + predicted + Vop(0x40)));
  const std::vector<SStoredFrame> frames = camera.Stored();
  ASSERT_EQ(frames.size(), 2U);
  // The user data between head and picture is gone from the stored bytes, while its position is
  // kept as the frame's own part.
  EXPECT_EQ(frames[0].Data, head + Vop(0x00, "intra"));
  EXPECT_EQ(frames[0].Info.FrameType, 3);
  EXPECT_TRUE(frames[0].Key);
  EXPECT_EQ(frames[0].Position, camera.PositionOf(kSecondaryCamPos));
  EXPECT_EQ(frames[1].Data, predicted);
  EXPECT_EQ(frames[1].Info.FrameType, 4);
  EXPECT_FALSE(frames[1].Key);
  // The unfinished frame is kept from its start code on, so that the next chunk can complete it.
  EXPECT_EQ(camera.State().CarryOver.ToString(), Vop(0x40));
}

// What the store routines refuse: the message, what stays stored and the carry-over kept.
TEST(JqmSecondaryStore, ChunksThatAreRefused) {
  // Each row is one chunk sent to a fresh camera. The first three are refused because the stream
  // is not active, the others because of their bytes.
  const struct {
    int32_t Live;
    // The frame type placed in the request, which picks the routine: 1 for JPEG, 3 for MPEG-4, 5
    // for H.264.
    uint8_t Type;
    bool Active;
    std::string Body;
    const char* Error;
    // Frames cut out before the bad piece stay stored. A good JPEG followed by "no picture" leaves
    // 1, and a chunk refused at its first piece leaves 0.
    size_t Stored;
  } cases[] = {
      {1, 1, false, TinyJpeg(160, 120) + PartHeader(),
       "OnChildReceived: Can't be in non-streaming mode when requesting JPEG frames", 0},
      {0, 3, false, Vop(0x00) + Vop(0x40), "OnChildReceived: Can't be in non-streaming mode when requesting MPEG4 frames",
       0},
      {5, 5, false, Nal(0x27) + Nal(0x25) + Nal(0x06),
       "CraftStoreSecondaryH264: Can't be in non-streaming mode when requesting H264 frames", 0},
      {1, 1, true, TinyJpeg(160, 120), "OnReceived: No streaming end markers present", 0},
      {1, 1, true, TinyJpeg(160, 120) + PartHeader() + "no picture" + PartHeader(),
       "OnReceived: Invalid streaming JPEG image data received", 1},
      {1, 1, true, TinyJpeg(160, 120) + PartHeader() + "\xFF\xD8 broken" + PartHeader(),
       "CCorvellJqmJpgCamera::OnReceived: GetJpegDimensions Error.", 1},
      {0, 3, true, "stale" + Code(0xB3, "gov") + Vop(0x00) + Vop(0x40),
       "OnChildReceived: Next MPEG4 frame doesn't start with Visual Object Sequence, User Data or Video Object Plane "
       "code",
       0},
      {0, 3, true, Vop(0x00), "OnChildReceived: No MPEG frames present", 0},
      {0, 3, true, Vop(0x00) + Vop(0x80) + Vop(0x40), "OnChildReceived: Unsupported frame coding type, not I or P frame",
       1},
      {5, 5, true, Nal(0x21) + Nal(0x06) + Nal(0x21), "CraftStoreSecondaryH264: No H264 frames present", 0},
      {5, 5, true, Nal(0x09) + Nal(0x27), "OnReceived: Next H264 frame doesn't start code (00000109)", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Error);
    CSecondaryCamera camera;
    camera.VideoCodec().InitValue(test.Live);
    camera.State().Active.store(test.Active);
    // Nothing is carried over, so the outcome depends on the row's body alone.
    camera.State().CarryOver = CDataArray();
    EXPECT_FALSE(camera.Receive(test.Type, test.Body));
    EXPECT_EQ(camera.GetLastErrorText(), test.Error);
    EXPECT_EQ(camera.Stored().size(), test.Stored);
  }
  // A chunk of another frame type is not the routine's; a request without its info is refused.
  CSecondaryCamera camera;
  camera.VideoCodec().InitValue(1);
  camera.State().Active.store(true);
  // With live codec 1 the second stream is JPEG, so an MPEG-4 chunk belongs to no stream here. It
  // is passed over with true and without an error.
  EXPECT_TRUE(camera.Receive(3, Vop(0x00) + Vop(0x40)));
  EXPECT_EQ(camera.GetLastErrorText(), "");
  EXPECT_FALSE(camera.OnChildReceived(&camera.GetSecondaryDevice(), FrameRequestReply("x"), Named(kRequest)));
  EXPECT_EQ(camera.GetLastErrorText(), "OnChildReceived: Can't retrieve Image Info from SendCommand");
  // This command has no info either, but its description is not the stream's, so the info is not
  // asked for.
  EXPECT_TRUE(camera.OnChildReceived(&camera.GetSecondaryDevice(), FrameRequestReply("x"), Named("Request Frame")));
}

// H.264 chunks, from a second stream of the value 5.

TEST(JqmSecondaryH264, FramesFromACarriedOverStartCode) {
  // A frame ends where the SEI unit that opens the next one begins. The first chunk stores the key
  // frame and carries over six bytes of the second frame; the second chunk completes that one,
  // closed by the start of a third.
  CSecondaryCamera camera;
  camera.VideoCodec().InitValue(5);
  camera.State().Active.store(true);
  // The low five bits of the byte after the start code are the unit type: 0x27 is 7, a sequence
  // parameter set; 0x28 is 8, a picture parameter set; 0x06 is 6, SEI; 0x25 is 5, an IDR slice.
  // The SEI payload begins with type 5, user data, and size 0x18, the 24 characters of the
  // position text.
  const std::string idr = Nal(0x27, "sps") + Nal(0x28, "pps") + Code(0x06, std::string("\x05\x18", 2) + kSecondaryCamPos) +
                          Nal(0x25, "idr");
  // 0x21 has unit type 1, a slice of a picture that is not IDR, so this frame is stored as
  // predicted with type 7 and without the key mark.
  const std::string predicted = Nal(0x06, "x") + Nal(0x21, "p");
  // The extra zero byte in front is not part of the stored key frame, whose data must equal idr
  // exactly.
  ASSERT_TRUE(camera.Receive(5, std::string(1, '\0') + idr + predicted.substr(0, 6)));
  ASSERT_EQ(camera.Stored().size(), 1U);
  // The carry-over begins with a three-byte start code.
  ASSERT_TRUE(camera.Receive(5, predicted.substr(6) + Nal(0x06, "next")));
  const std::vector<SStoredFrame> frames = camera.Stored();
  // Asserted, since frames[1] is read below; the camera's last error is printed to tell why a
  // frame is missing.
  ASSERT_EQ(frames.size(), 2U) << camera.GetLastErrorText();
  EXPECT_EQ(frames[0].Data, idr);
  EXPECT_EQ(frames[0].Info.FrameType, 5);
  EXPECT_EQ(frames[0].Position, camera.PositionOf(kSecondaryCamPos));
  EXPECT_TRUE(frames[0].Key);
  EXPECT_EQ(frames[1].Data, predicted);
  EXPECT_EQ(frames[1].Info.FrameType, 7);
  EXPECT_FALSE(frames[1].Key);
}

// Against the fake camera.

std::string SecondaryCamPosOf(int32_t j) {
  char text[32];
  // The source frame's number goes into the four hex digits, so each of the eight frames has its
  // own position: 3 gives "CamPos: 111000300000100S". With the ending zero that is 25 bytes,
  // within the buffer.
  std::snprintf(text, sizeof(text), "CamPos: 111%04X00000100S", j);
  return text;
}

// A route serving the fake camera's stream.
std::string StreamRoute(const char* kind, const std::string& dump, int32_t closeAfter = 0) {
  std::ostringstream spec;
  // Eight source frames in groups of four, at 25 frames a second. The writes are capped at 1500
  // bytes, so a frame may reach the camera in several pieces. The folder given as dump receives
  // the source frames that ExpectSourceFrames compares with.
  spec << "{\"stream\": {\"kind\": \"" << kind
       << "\", \"width\": 160, \"height\": 120, \"frames\": 8, \"gop\": 4, \"fps\": 25"
       << ", \"seed\": 3, \"max_write\": 1500, \"dump\": \"" << dump << "\"";
  // Left out when zero, so that the peer keeps such a stream open.
  if (closeAfter > 0) spec << ", \"close_after\": " << closeAfter;
  spec << "}}";
  return spec.str();
}

std::string SecondaryRoutes(const char* codec, const std::string& mjpeg, const std::string& mpeg4) {
  // The codec is held as state by the fake camera: the camera inquiry answers with the current
  // value, and a camera command can change it. The stream routes are inserted as they come, so a
  // test may pass a raw reply in place of a generated stream.
  return std::string("{\"=state\": {\"values\": {\"ImageCodec\": \"") + codec +
         "\"}},\n"
         " \"/command/inquiry.cgi?inq=system\": {\"body\": \"Model=JQM-Q13&SoftVersion=2.00&CamPosition=on&\"},\n"
         " \"/command/inquiry.cgi?inq=camera\": {\"template\": true,"
         " \"body\": \"Eflip=off&VideoStd=pal&ImageCodec={ImageCodec}&Zoom=0\"},\n"
         " \"/command/inquiry.cgi?inq=network\": {\"body\": \"MacAddress=08:00:46:AB:CD:EF\"},\n"
         " \"/command/camera.cgi*\": {\"sets_state\": true, \"body\": \"OK\"},\n"
         " \"/command/*\": {\"body\": \"OK\"},\n"
         " \"/mjpeg\": " +
         mjpeg + ",\n \"/mpeg4\": " + mpeg4 + "}";
}

int32_t CountSecondaryTargets(const std::vector<SCameraRequest>& requests, const std::string& path) {
  int32_t count = 0;
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test. A target with a query after the path counts as well.
  for (const SCameraRequest& request : requests) count += request.Target.rfind(path, 0) == 0 ? 1 : 0;
  return count;
}

// Collects frames of both rings until each has the count, or a minute has passed.
void Collect(CSecondaryCamera& camera, size_t wanted, std::vector<SStoredFrame>& live,
             std::vector<SStoredFrame>& secondary) {
  // A failed assertion in here leaves just this helper, and the deadline passes without a failure
  // of its own. The callers therefore check the sizes of both vectors afterwards.
  int32_t liveHandle = -1;
  int32_t secondaryHandle = -1;
  ASSERT_TRUE(camera.Live().AddRecorder(&liveHandle));
  ASSERT_TRUE(camera.Secondary().AddRecorder(&secondaryHandle));
  // Both recorders are in place before the reader is added, so they are there when the frames it
  // brings about are stored.
  camera.AddReader();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((live.size() < wanted || secondary.size() < wanted) && std::chrono::steady_clock::now() < deadline) {
    bool any = false;
    // The tuple holds pointers, so the copies made by the loop still fill the caller's vectors.
    for (auto [ring, handle, frames] : {std::make_tuple(&camera.Live(), liveHandle, &live),
                                        std::make_tuple(&camera.Secondary(), secondaryHandle, &secondary)}) {
      CDeviceFrame parts;
      CDateTime time;
      int32_t index = 0;
      // A ring whose vector is full is passed over while the other catches up, so neither vector
      // grows beyond the wanted count.
      if (frames->size() >= wanted || !ring->GetNextForRecorder(handle, parts, &index, &time)) continue;
      bool key = false;
      // GetNextForRecorder does not give the key mark; it is looked up by the index just returned.
      ring->GetEntryInfo(index, nullptr, &key);
      frames->push_back(TakeApart(parts, time, key));
      any = true;
    }
    // Rests only after a round in which neither ring had a frame, so a backlog is read without
    // delay.
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  camera.RemoveReader();
  camera.Live().RemoveRecorder(liveHandle);
  camera.Secondary().RemoveRecorder(secondaryHandle);
}

// The stored frames are the source's, with their positions, and decode from the first key frame.
void ExpectSourceFrames(CSecondaryCamera& camera, const std::vector<SStoredFrame>& frames, const std::string& dump,
                        const CTempFolder& folder, const char* probeFormat) {
  // Maps each parsed position back to the number of its source frame. The stream may be joined
  // anywhere, so the position and not the order of arrival tells which dump file to compare.
  std::map<std::string, int32_t> sourceOfPosition;
  for (int32_t j = 0; j < 8; ++j) sourceOfPosition[camera.PositionOf(SecondaryCamPosOf(j))] = j;
  std::string written;
  std::vector<std::string> types;
  for (size_t i = 0; i < frames.size(); ++i) {
    const SStoredFrame& frame = frames[i];
    // Asserted before the lookup below, because operator[] would add an unknown position as frame
    // 0 and compare with the wrong file.
    ASSERT_EQ(sourceOfPosition.count(frame.Position), 1U) << i;
    const int32_t j = sourceOfPosition[frame.Position];
    EXPECT_EQ(frame.Data, CTempFolder::ReadText(dump + "/frame-" + std::to_string(j) + ".bin")) << i;
    EXPECT_EQ(frame.Info.Width, 160) << i;
    EXPECT_EQ(frame.Info.Height, 120) << i;
    // Predicted frames before the first key frame are compared but not written, since a decoder
    // has nothing to build them on. Once something is written, all later frames follow.
    if (written.empty() && !frame.Key) continue;
    written += frame.Data;
    types.push_back(frame.Key ? "I" : "P");
  }
  // The probe has to find one picture for each frame written, and of the same kind. For JPEG,
  // where each picture stands alone, that is a list of "I".
  EXPECT_EQ(Probe(probeFormat, folder.Write(std::string("stored.") + probeFormat, written)), types);
}

TEST(JqmSecondaryPeer, BothStreamsOfModes2And3FillTheirRings) {
  // Mode 2 has JPEG live and MPEG-4 as the second stream, mode 3 the reverse. The fake camera
  // starts with the matching codec pair, so no command to change it is expected.
  const struct {
    int32_t Mode;
    int32_t Live;
    const char* CameraCodec;
  } cases[] = {{2, 0, "jpeg-mpeg4"}, {3, 1, "mpeg4-jpeg"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Mode);
    CTempFolder folder;
    CFakeCamera peer;
    ASSERT_TRUE(peer.Start(SecondaryRoutes(test.CameraCodec, StreamRoute("mjpeg", folder / "jpeg"),
                                  StreamRoute("mpeg4", folder / "mpeg4"))));
    CSecondaryCamera camera(peer.Port());
    camera.DefaultVideoCodec().InitValue(test.Mode);
    camera.VideoCodec().InitValue(test.Live);
    // The schedule gets the codec that is not live and the alarm gets the live one. In mode 2 that
    // is 1 and 0, which decides the two rings checked at the end.
    camera.ScheduleVideoCodec().InitValue(1 - test.Live);
    camera.AlarmVideoCodec().InitValue(test.Live);
    std::vector<SStoredFrame> live;
    std::vector<SStoredFrame> secondary;
    // Twelve is more than the eight source frames, so some source frames must come round again in
    // each ring.
    Collect(camera, 12, live, secondary);
    ASSERT_EQ(live.size(), 12U) << camera.GetLastErrorText();
    ASSERT_EQ(secondary.size(), 12U) << camera.GetLastErrorText();
    // Types 3 and 4 are the key and predicted frames of MPEG-4; the JPEG stream starts from type
    // 1.
    const uint8_t secondaryType = test.Live == 0 ? 3 : 1;
    for (const SStoredFrame& frame : secondary) {
      EXPECT_TRUE(frame.Info.FrameType == secondaryType || frame.Info.FrameType == secondaryType + 1);
    }
    ExpectSourceFrames(camera, secondary, folder / (test.Live == 0 ? "mpeg4" : "jpeg"), folder,
                       test.Live == 0 ? "m4v" : "mjpeg");
    // Schedule recorders read the second stream, alarm recorders the live one.
    EXPECT_EQ(camera.GetRingBufferForStream(2, nullptr), &camera.Secondary());
    EXPECT_EQ(camera.GetRingBufferForStream(4, nullptr), &camera.Live());
    std::vector<SCameraRequest> requests;
    ASSERT_TRUE(peer.TakeRequests(requests));
    EXPECT_EQ(CountSecondaryTargets(requests, "/command/camera.cgi?ImageCodec="), 0);
  }
}

// Polls for the recorder's next unread frame for up to 30 s. A caller that passes no frame gets
// only the answer, but the frame is used up all the same.
bool WaitForFrame(CFrameRingBuffer& ring, int32_t handle, CDeviceFrame* taken = nullptr) {
  CDeviceFrame parts;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ring.GetNextForRecorder(handle, taken != nullptr ? *taken : parts)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits for the next request of the path; false when none comes within 20 s, or when the
// camera keeps asking for other things (a reconnecting stream, say) instead.
bool WaitForRequest(CFakeCamera& peer, const std::string& target) {
  SCameraRequest request;
  // Requests read on the way are used up, including the matching one. Another wait for the same
  // path therefore needs a new request, and a later TakeRequests does not count the ones read
  // here.
  for (int32_t read = 0; read < 200 && peer.NextRequest(request, 20000); ++read) {
    if (request.Target == target) return true;
  }
  ADD_FAILURE() << target << " was not requested";
  return false;
}

// The drop may end a read-on reply whose bytes finish the frame before: that reply is good,
// and the next pass finds the connection gone and asks anew without a word. So a dropped
// stream is started again each time and reported at most once.
TEST(JqmSecondaryPeer, ADroppedStreamIsStartedAgainAndReportedAtMostOnce) {
  CTempFolder folder;
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(SecondaryRoutes("jpeg-mpeg4", StreamRoute("mjpeg", folder / "jpeg"),
                                StreamRoute("mpeg4", folder / "mpeg4", 6))));
  CSecondaryCamera camera(peer.Port());
  camera.DefaultVideoCodec().InitValue(2);
  camera.VideoCodec().InitValue(0);
  // Declared after the camera, and before the reader is added inside Collect, so reports from the
  // first stream on are counted.
  CErrorLines errors(camera);
  std::vector<SStoredFrame> live;
  std::vector<SStoredFrame> secondary;
  // Streams of six frames; the sixth has no end before the drop, so five are stored of each.
  Collect(camera, 12, live, secondary);
  ASSERT_EQ(secondary.size(), 12U) << camera.GetLastErrorText();
  // Counted before the requests: a stream's report follows its request.
  const int32_t reported = errors.Count(kStreamShutdown);
  std::vector<SCameraRequest> requests;
  ASSERT_TRUE(peer.TakeRequests(requests));
  const int32_t streams = CountSecondaryTargets(requests, "/mpeg4");
  // With five frames stored from each stream, twelve take 5 + 5 + 2, so at least three requests.
  EXPECT_GE(streams, 3);
  EXPECT_LE(reported, streams);
}

// Each stream holds one whole frame and the start of a cut-off one. The reply that brings the
// end of the whole frame is complete before the drop, so the drop meets a read of the cut-off
// frame alone, which fails: reported once, before the stream is asked for again.
TEST(JqmSecondaryPeer, ADropInACutOffFrameIsReportedOncePerStream) {
  const std::string head = Code(0xB0, "\x01") + Code(0x20, "vol");
  const std::string intra = Vop(0x00, "intra");
  // The second user data closes the intra frame. The predicted frame after it has no start code
  // behind it, so it stays unfinished when the reply ends.
  const std::string body = head + Code(0xB2, SecondaryCamPosOf(0)) + intra + Code(0xB2, SecondaryCamPosOf(1)) +
                           Vop(0x40, "cut off");
  // The reply has no length in its header, so the end of the connection is the one thing that ends
  // it.
  const std::string dropped =
      "{\"raw\": " + JsonText("HTTP/1.0 200 OK\r\nContent-Type: video/mp4v-es\r\n\r\n" + body) + "}";
  CTempFolder folder;
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(SecondaryRoutes("jpeg-mpeg4", StreamRoute("mjpeg", folder / "jpeg"), dropped)));
  CSecondaryCamera camera(peer.Port());
  camera.DefaultVideoCodec().InitValue(2);
  camera.VideoCodec().InitValue(0);
  CErrorLines errors(camera);
  int32_t handle = -1;
  ASSERT_TRUE(camera.Secondary().AddRecorder(&handle));
  camera.AddReader();
  for (int32_t stream = 1; stream <= 4; ++stream) {
    SCOPED_TRACE(stream);
    ASSERT_TRUE(WaitForRequest(peer, "/mpeg4"));
    // Before the request of stream n the n - 1 streams ahead of it have been dropped and reported:
    // none at the first request, at least three at the fourth.
    EXPECT_GE(errors.Count(kStreamShutdown), stream - 1);
    // The stream's whole frame, without its user data.
    CDeviceFrame parts;
    ASSERT_TRUE(WaitForFrame(camera.Secondary(), handle, &parts)) << camera.GetLastErrorText();
    // The time and key mark are fixed values here, since only the data and the position are
    // compared.
    const SStoredFrame frame = TakeApart(parts, CDateTime(), true);
    EXPECT_EQ(frame.Data, head + intra);
    EXPECT_EQ(frame.Position, camera.PositionOf(SecondaryCamPosOf(0)));
  }
  const int32_t reported = errors.Count(kStreamShutdown);
  std::vector<SCameraRequest> requests;
  ASSERT_TRUE(peer.TakeRequests(requests));
  // WaitForRequest already used up four requests for /mpeg4, so they are added to those still
  // waiting at the peer. The count of reports was taken first, so a stream begun meanwhile can
  // only raise the limit.
  EXPECT_LE(reported, 4 + CountSecondaryTargets(requests, "/mpeg4"));
  camera.RemoveReader();
  camera.Secondary().RemoveRecorder(handle);
}

TEST(JqmSecondaryPeer, ANewScheduleCodecEndsTheStreamAndItStartsAgain) {
  CTempFolder folder;
  CFakeCamera peer;
  ASSERT_TRUE(peer.Start(SecondaryRoutes("jpeg-mpeg4", StreamRoute("mjpeg", folder / "jpeg"), StreamRoute("mpeg4", folder / "mpeg4"))));
  CSecondaryCamera camera(peer.Port());
  camera.DefaultVideoCodec().InitValue(2);
  camera.VideoCodec().InitValue(0);
  camera.ScheduleVideoCodec().InitValue(0);
  int32_t handle = -1;
  ASSERT_TRUE(camera.Secondary().AddRecorder(&handle));
  camera.AddReader();
  ASSERT_TRUE(WaitForRequest(peer, "/mpeg4"));
  ASSERT_TRUE(WaitForFrame(camera.Secondary(), handle)) << camera.GetLastErrorText();
  // Set while the stream is running and after its first request was read, so the next /mpeg4
  // request that WaitForRequest finds is a new one.
  camera.ScheduleVideoCodec().SetValue(1);
  // The schedule's thread meanwhile: the codecs stay apart, so the mode stays 2.
  std::vector<CCameraSchedule::CScheduleItem> items;
  // Twenty passes, as a schedule running beside the stream would make them. The item list is
  // empty, and the mode must come through unchanged.
  for (int32_t pass = 0; pass < 20; ++pass) {
    int32_t interval = 0;
    int32_t scheduleInterval = 0;
    int32_t alarmInterval = 0;
    camera.UpdateRecordingParameters(items, interval, scheduleInterval, alarmInterval);
  }
  EXPECT_EQ(camera.DefaultVideoCodec().GetValue(), 2);
  EXPECT_TRUE(WaitForRequest(peer, "/mpeg4"));
  EXPECT_TRUE(WaitForFrame(camera.Secondary(), handle)) << camera.GetLastErrorText();
  camera.RemoveReader();
  camera.Secondary().RemoveRecorder(handle);
}

// Both peers serve the same routes, so the one the stream is asked from shows which port the
// second device uses. Live codec 1 makes the second stream /mjpeg.
TEST(JqmSecondaryPeer, TheStreamFollowsTheCameraToAnotherPortAndStopsWithTheMode) {
  CTempFolder folder;
  CFakeCamera first;
  CFakeCamera second;
  const std::string routes =
      SecondaryRoutes("mpeg4-jpeg", StreamRoute("mjpeg", folder / "jpeg"), StreamRoute("mpeg4", folder / "mpeg4"));
  ASSERT_TRUE(first.Start(routes));
  ASSERT_TRUE(second.Start(routes));
  CSecondaryCamera camera(first.Port());
  camera.DefaultVideoCodec().InitValue(3);
  camera.VideoCodec().InitValue(1);
  int32_t handle = -1;
  ASSERT_TRUE(camera.Secondary().AddRecorder(&handle));
  camera.AddReader();
  ASSERT_TRUE(WaitForFrame(camera.Secondary(), handle)) << camera.GetLastErrorText();
  // Just the camera's port is changed; the second device takes the new one over from it and has to
  // ask again there.
  camera.Port().SetServerPort(second.Port());
  EXPECT_TRUE(WaitForRequest(second, "/mjpeg"));

  // Leaving the modes 2 and 3 closes the secondary device at the next frame request.
  camera.DefaultVideoCodec().InitValue(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for both the device to stop and the stream to be marked as ended, since the two need not
  // happen at the same moment. After 30 s the checks below report what is still open.
  while ((camera.GetSecondaryDevice().IsRunning() || camera.State().Active.load()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(camera.GetSecondaryDevice().IsRunning());
  EXPECT_FALSE(camera.State().Active.load());
  camera.RemoveReader();
  camera.Secondary().RemoveRecorder(handle);
}

}  // namespace
