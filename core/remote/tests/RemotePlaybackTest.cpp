/*
 * Plays recordings that lie on a server through the file camera and the file microphone and checks
 * what they send and how they follow the answers. A part of the stream brings the playback handle.
 * Until then commands are dropped; afterwards they are queued in the device's controller with the
 * handle in their target. Speed and end state come from the commands, their answers and the
 * headers of later parts. A CPlaybackServices has to be in place before LoadRecording, which asks
 * it for the server's connection. One test runs against a fake HTTP server with Digest; the others
 * work on the devices directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/AudioInfo.h"
#include "core/camera/ImageInfo.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/HttpAuthorization.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/RemotePcServices.h"
#include "core/media/DecodedFrame.h"
#include "core/remote/RemoteFileCamera.h"
#include "core/remote/RemoteFileMicrophone.h"
#include "core/remote/tests/RemoteMediaSupport.h"
#include "core/remote/tests/RemotePlaybackSupport.h"
#include "core/remote/tests/RemoteTestSupport.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

namespace {

// Time intervals count in units of 100 ns. A play speed is the recorded time played per second, so
// kSecond is normal speed and the server's "Playback-Speed: 100".
constexpr int64_t kSecond = 10000000;

// Opens the camera to the tests: Store feeds it a part without a connection, TakeControls reads
// what it would send, and WaitForAnswers lets a test wait for the controller's confirmation.
class CTestFileCamera : public CRemoteFileCamera {
 public:
  explicit CTestFileCamera(bool quiet = true) : CRemoteFileCamera(quiet) {}
  ~CTestFileCamera() override {
    // Closed here and not left to the base class: ConfirmPlaybackCommand uses this class's mutex
    // and condition variable, which are gone by the time the base destructor runs.
    Close(true, false);
    GetController().Close(true, false);
  }

  // One part of the stream through CraftStoreData.
  bool Store(const std::string& header, const std::string& body = "x") {
    // Stands for the request that the part answers. The reply carries the part's header lines as
    // its command and the body as its data; the result tells whether the part was accepted.
    CCommandBlock command = Described("Request Frame");
    command.Info = SImageInfo().ToDataArray();
    CCommandBlock reply;
    reply.Command = DataOf("Content-Type: image/h264idr\r\n" + header);
    reply.Data = DataOf(body);
    CDeviceFrame frame;
    CDateTime time;
    bool key = false;
    return CraftStoreData(frame, reply, command, time, key);
  }
  void ConfirmPlaybackCommand(bool ok) override {
    // The base class goes first, so the speed is settled before a waiting test wakes up and reads
    // it.
    CRemoteFileCamera::ConfirmPlaybackCommand(ok);
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_Answers;
    m_Answered.notify_all();
  }
  // True once the server answered that many commands (30 s at most).
  bool WaitForAnswers(int32_t count) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The count is tested before waiting, so an answer that came earlier is not missed. A timeout
    // gives false.
    return m_Answered.wait_for(lock, std::chrono::seconds(30), [&] { return m_Answers >= count; });
  }
  // The commands the controller holds, "description|target".
  std::vector<std::string> TakeControls() {
    std::vector<std::string> taken;
    CCommandBlock command;
    // Popping empties the controller's queue, so each call returns only the commands queued since
    // the last one.
    while (GetController().PopCommand(command)) {
      const std::string address = Text(command.Address);
      // Drops the leading "GET ", four characters. An empty address is caught first, because
      // substr(4) on it would throw.
      taken.push_back(command.GetDescription() + "|" + (address.empty() ? "" : address.substr(4)));
    }
    return taken;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Answered;
  int32_t m_Answers = 0;
};

// Fractions and negative values are allowed: -0.5 gives -5000000, backwards at half speed.
CTimeInterval Seconds(double seconds) { return CTimeInterval(static_cast<int64_t>(seconds * kSecond)); }

// Every playback command in its query form, and what happens before the server names the
// playback: nothing at all.
TEST(RemoteFileCamera, PlaybackCommandsCarryTheHandle) {
  CPlaybackServices services;
  CTestFileCamera camera;
  ASSERT_TRUE(camera.LoadRecording(RemoteItem(), "Cam 1", CDateTime(), CDateTime(), CDateTime(), 0));
  EXPECT_EQ(camera.GetName(), "Playback Cam 1");
  EXPECT_FALSE(camera.IsPlaybackReady());
  const CTimeInterval two = Seconds(2);
  // Without a handle the commands are dropped, not kept for later, and they leave speed and
  // time-lapse as they were.
  camera.Play(&two);
  camera.Step(1);
  camera.SetTimelapse(true);
  EXPECT_TRUE(camera.TakeControls().empty());
  EXPECT_EQ(camera.GetPlaySpeed(), 0);
  EXPECT_FALSE(camera.IsTimelapse());

  // This part names the playback. Its start time is written day first, so 14-12-2026 is read as 14
  // December, and CueToBegin uses it below.
  ASSERT_TRUE(camera.Store("Playback-Handle: 7\r\nIndex-Number: 1\r\nStart-Time: 14-12-2026 19:30:05.250\r\n"));
  EXPECT_TRUE(camera.IsPlaybackReady());
  EXPECT_EQ(camera.GetStartTime().Format("%Y-%O-%D %H:%M:%S.%03L", true), "2026-12-14 19:30:05.250");

  struct SCase {
    const char* Name;
    std::function<void()> Call;
    std::string Sent;
  };
  const CTimeInterval back = Seconds(-0.5);
  const CTimeInterval normal = Seconds(1);
  CDateTime cueTime;
  cueTime.Parse("3-2-2026 4:05:06.007", true);
  const int32_t seconds = 30;
  // Speeds go out as a percentage of normal: 2 s gives 200 and -0.5 s gives -50. Times are sent
  // day first without leading zeros, with the space as %20 and the colon as %3A.
  const SCase cases[] = {
      {"play 2 s", [&] { camera.Play(&two); }, "Play|/recording/control?handle=7&command=play&speed=200"},
      {"play -0.5 s", [&] { camera.Play(&back); }, "Play|/recording/control?handle=7&command=play&speed=-50"},
      {"step", [&] { camera.Step(-3); }, "Step|/recording/control?handle=7&command=step&step=-3"},
      {"cue to a time (encoded)", [&] { camera.CueToTime(&cueTime, &normal, true); },
       "Cue|/recording/control?handle=7&command=cue&time=3-2-2026%204%3A05%3A06.007&speed=100"},
      {"cue to the start", [&] { camera.CueToBegin(&normal, false); },
       "Cue|/recording/control?handle=7&command=cue&time=14-12-2026%2019%3A30%3A05.250&speed=100"},
      {"cue before now", [&] { camera.CueToBeforeCurrent(&seconds, &two, false); },
       "Cue|/recording/control?handle=7&command=cue&currenttime=30&speed=200"},
      {"time-lapse", [&] { camera.SetTimelapse(true); }, "Timelapse|/recording/control?handle=7&timelapse=1"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Call();
    // Taking the commands after each call proves that it queued exactly one, and leaves nothing
    // that the next command of the same kind would replace.
    EXPECT_EQ(camera.TakeControls(), std::vector<std::string>{c.Sent});
  }
  // The flag follows the call at once; no answer from the server has come in here.
  EXPECT_TRUE(camera.IsTimelapse());

  // An unsent command of the kind is replaced.
  camera.Play(&two);
  camera.Step(1);
  // Replaces the first Play but does not take its place: the new one is queued behind the Step, so
  // Step goes out first.
  camera.Play(&back);
  EXPECT_EQ(camera.TakeControls(),
            (std::vector<std::string>{"Step|/recording/control?handle=7&command=step&step=1",
                                      "Play|/recording/control?handle=7&command=play&speed=-50"}));

  // Unloading forgets the handle, so the Play after it is dropped just as before the first part.
  camera.UnloadFile();
  EXPECT_FALSE(camera.IsPlaybackReady());
  camera.Play(&two);
  EXPECT_TRUE(camera.TakeControls().empty());
}

TEST(RemoteFileCamera, LoadRecordingRefuses) {
  struct SCase {
    const char* Name;
    SRecordingItem Item;
    bool Known;
    bool Loaded;
  };
  // A recording loads only with local id 0, a server name and an interrogator for that server.
  // Each of the last three cases breaks one of these conditions.
  const SCase cases[] = {
      {"remote", RemoteItem(), true, true},
      {"local id", RemoteItem(4), true, false},
      {"no server", RemoteItem(0, ""), true, false},
      {"no interrogator", RemoteItem(), false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared before the camera, so the camera is gone before the destructor puts the previous
    // services back.
    CPlaybackServices services;
    services.Known = c.Known;
    CTestFileCamera camera;
    EXPECT_EQ(camera.LoadRecording(c.Item, nullptr, CDateTime(), CDateTime(), CDateTime(), 0), c.Loaded);
    if (c.Loaded) {
      // No name was given, so the camera falls back on "Stream".
      EXPECT_EQ(camera.GetName(), "Playback Stream");
    }
  }
}

// The speed a command sets holds until the server answers; the parts' speed applies
// otherwise, and a limit reached stops the playback.
TEST(RemoteFileCamera, SpeedFollowsCommandsThenTheServer) {
  CPlaybackServices services;
  CTestFileCamera camera;
  ASSERT_TRUE(camera.LoadRecording(RemoteItem(), "Cam 1", CDateTime(), CDateTime(), CDateTime(), 0));
  // With no command pending, the part's speed applies: 100 gives kSecond.
  ASSERT_TRUE(camera.Store("Playback-Handle: 7\r\nIndex-Number: 1\r\nPlayback-Speed: 100\r\n"));
  EXPECT_EQ(camera.GetPlaySpeed(), kSecond);

  const CTimeInterval two = Seconds(2);
  camera.Play(&two);
  EXPECT_EQ(camera.GetPlaySpeed(), 2 * kSecond);
  // The play command is still unanswered. This part may have been sent before the server saw it,
  // so its speed must not undo the 2 s just set.
  ASSERT_TRUE(camera.Store("Index-Number: 2\r\nPlayback-Speed: 100\r\n"));
  EXPECT_EQ(camera.GetPlaySpeed(), 2 * kSecond) << "unconfirmed play";
  // A refusal restores the speed from before the command, here the 100 of the first part.
  camera.ConfirmPlaybackCommand(false);
  EXPECT_EQ(camera.GetPlaySpeed(), kSecond) << "refused play";

  camera.Play(&two);
  // After the confirmation the parts decide again, so the 50 in the next one halves the speed.
  camera.ConfirmPlaybackCommand(true);
  ASSERT_TRUE(camera.Store("Index-Number: 3\r\nPlayback-Speed: 50\r\n"));
  EXPECT_EQ(camera.GetPlaySpeed(), kSecond / 2);

  ASSERT_TRUE(camera.Store("Index-Number: 4\r\nReached-End: 1\r\n"));
  EXPECT_TRUE(camera.IsAtEnd());
  EXPECT_EQ(camera.GetPlaySpeed(), 0);
  // Leaving the end clears the end state only. The part names no speed, so the playback stays
  // stopped at 0.
  ASSERT_TRUE(camera.Store("Index-Number: 5\r\nReached-End: 0\r\n"));
  EXPECT_FALSE(camera.IsAtEnd());
  EXPECT_EQ(camera.GetPlaySpeed(), 0);

  // Index 5 was the last one stored, so this part is a repeat and is refused. The jump to 9 after
  // it is accepted.
  EXPECT_FALSE(camera.Store("Index-Number: 5\r\n")) << "repeated index";
  EXPECT_TRUE(camera.Store("Index-Number: 9\r\n")) << "a gap is no reason to refuse";
  EXPECT_FALSE(camera.Store("Index-Number: 10\r\n", "")) << "empty body";
}

// Purging unsent requests gives back their nonce counts only where no later count is still
// queued: a count may be skipped, never sent twice.
TEST(RemoteFileCamera, PurgeNeverRepeatsANonceCount) {
  // With qop in the challenge, Digest sends a count along with the nonce. A server may refuse a
  // request whose count it has already seen.
  const char* challenge =
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"rs\", qop=\"auth\", nonce=\"abc\"\r\n";
  struct SCase {
    const char* Name;
    std::vector<const char*> Queued;  // descriptions in order, counts 2, 3, ...
    const char* Purged;
    // The count that the next signed request must carry after the purge.
    int32_t NextCount;
  };
  // The first request uses count 1, so the queued ones hold 2 and 3. Purging the one with 3 frees
  // it for the next request. Purging the one with 2 frees nothing while 3 is still queued, so the
  // next is 4. With both gone the count falls back and the next is 2.
  const SCase cases[] = {
      {"the newest removed", {"Step", "Play"}, "Play", 3},
      {"an older one removed", {"Play", "Step"}, "Play", 4},
      {"all removed", {"Play", "Play"}, "Play", 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CTestFileCamera camera;
    CRemoteFileController& controller = camera.GetController();
    DigestAuthorizationInfo digest;
    CSimpleLock lock;
    CCommandBlock first;
    first.Address = CDataArray("GET /recording/control?handle=7");
    // Answers the challenge and uses up count 1, which is why the queued commands start at 2.
    ASSERT_TRUE(AddClientDigestAuthorizationFromChallenge(first, digest, challenge, "op", "pw", "rs1"));
    for (const char* description : c.Queued) {
      CCommandBlock command = first;
      command.SetDescription(description);
      ASSERT_TRUE(AddClientDigestAuthorization(command, digest, "op", "pw", "rs1"));
      controller.QueueCommand(command, false);
    }
    // The digest is passed in because the purge may lower its count; the signature below then
    // continues from there.
    controller.PurgeCommandLocked(c.Purged, lock, digest);
    CCommandBlock next = first;
    ASSERT_TRUE(AddClientDigestAuthorization(next, digest, "op", "pw", "rs1"));
    // Signing raises the count first, so it now holds the number that the last request carries.
    EXPECT_EQ(digest.NonceCount, c.NextCount);
  }
}

// A recording played by the fake server behind Digest: the stream starts at the cue time,
// the first part names the playback, and the controller's commands count only an exact
// "Ok" as accepted (a refusal brings back the speed before the command).
TEST(RemoteFileCamera, PlaysFromTheServer) {
  const SMedia& media = Media();
  ASSERT_FALSE(media.Jpeg.empty());
  std::string chunks;
  // One hundred parts at 30 ms each stream for about three seconds, after which the server holds
  // the connection open. The index rises with each part, as a repeated one would be refused.
  for (int32_t index = 1; index <= 100; ++index) {
    if (index > 1) chunks += ", ";
    chunks += JsonText("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(media.Jpeg.size()) +
                       "\r\nIndex-Number: " + std::to_string(index) +
                       "\r\nPlayback-Handle: 7\r\nTime-Stamp: 3-2-2026 4:05:06.007\r\n\r\n" + media.Jpeg + "\r\n");
  }
  CFakeRecordingServer server;
  // The control route has three replies, used in turn by the three play commands below. Their
  // order must match that of the cases.
  ASSERT_TRUE(server.Start(R"({"auth": {"scheme": "Digest", "user": "op", "password": "pw", "realm": "rs"},
      "routes": {"/recording/image": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},
                                      "chunks": [)" + chunks + R"(], "chunk_ms": 30, "hold": true},
                 "/recording/control": [{"body": "Ok"}, {"body": "OK"}, {"body": "Ok\r\n"}]}})"));
  CFixedServerCredentials credentials("op", "pw");
  CPlaybackServices services(server.Port());
  CTestFileCamera camera(false);
  CDateTime cueTime;
  cueTime.Parse("3-2-2026 4:05:06.007", true);
  ASSERT_TRUE(camera.LoadRecording(RemoteItem(), "Cam 1", CDateTime(), CDateTime(), cueTime, 0));

  SServerRequest request;
  // The first request goes out without credentials and is refused with the challenge. The second
  // repeats it with them, hence its "ok".
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Target,
            "/recording/image?id=77&motion=1&interval=0&timeout=60000&heartbeat=54150&raw=1&time=3-2-2026%204%3A05%3A06.007");
  ASSERT_TRUE(server.NextRequest(request));
  EXPECT_EQ(request.Auth, "ok");
  // The ring buffer and the playback fields have no event to wait on.
  auto waitFor = [](const std::function<bool()>& done) {
    // Looks every 20 ms, at most 500 times, so it gives up after about ten seconds.
    for (int32_t attempt = 0; attempt < 500 && !done(); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return camera.IsPlaybackReady(); })) << camera.GetLastErrorText();
  SDecodedFrame decoded;
  CDeviceFrame parts;
  // The handle comes with the part, which is stored just after.
  ASSERT_TRUE(waitFor([&] { return camera.GetCurrentFrame(decoded, -1, nullptr, nullptr, &parts) >= 0; }));
  // The image is the second entry of the stored frame, so there must be at least two before
  // parts[1] is read.
  ASSERT_GE(parts.GetSize(), 2);
  EXPECT_EQ(Text(parts[1]), media.Jpeg);

  struct SCase {
    double Speed;
    const char* Sent;
    int64_t SpeedAfter;
  };
  // The first play is accepted and sets 2 s. The other two replies are not exactly "Ok", so both
  // commands are refused and the speed returns to 2 s each time.
  const SCase cases[] = {
      {2, "/recording/control?handle=7&command=play&speed=200", 2 * kSecond},  // "Ok"
      {0.5, "/recording/control?handle=7&command=play&speed=50", 2 * kSecond},  // "OK"
      {1, "/recording/control?handle=7&command=play&speed=100", 2 * kSecond},   // "Ok" and a line end
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Sent);
    const CTimeInterval speed = Seconds(c.Speed);
    camera.Play(&speed);
    // Digest: refused once when the controller has no state yet, then answered.
    do {
      ASSERT_TRUE(server.NextRequest(request)) << camera.GetController().GetLastErrorText();
    } while (request.Auth != "ok");
    EXPECT_EQ(request.Target, c.Sent);
    // Waits for one answer per case so far: one in the first round, three in the last. Without it
    // the speed could be read while it is still the unconfirmed one.
    ASSERT_TRUE(camera.WaitForAnswers(static_cast<int32_t>(&c - cases) + 1));
    EXPECT_EQ(camera.GetPlaySpeed(), c.SpeedAfter);
  }
  camera.Close(true, false);
}

// The microphone's counterpart to CTestFileCamera. It does not count answers, as its test confirms
// no command.
class CTestFileMicrophone : public CRemoteFileMicrophone {
 public:
  CTestFileMicrophone() : CRemoteFileMicrophone(true) {}
  ~CTestFileMicrophone() override {
    Close(true, false);
    GetController().Close(true, false);
  }
  bool Store(const std::string& header) {
    CCommandBlock command = Described("Request Frame");
    command.Info = SAudioInfo().ToDataArray();
    CCommandBlock reply;
    reply.Command = DataOf("Content-Type: audio/g711\r\n" + header);
    reply.Data = DataOf("sound");
    CDeviceFrame frame;
    CDateTime time;
    bool key = false;
    return CraftStoreData(frame, reply, command, time, key);
  }
  // Takes the device as an argument because there are two queues: the microphone itself holds the
  // stream requests, its controller the playback commands. The "GET " in front is cut off.
  std::vector<std::string> TakeTargets(CDevice& device) {
    std::vector<std::string> taken;
    CCommandBlock command;
    while (device.PopCommand(command)) taken.push_back(Text(command.Address).substr(4));
    return taken;
  }
};

// The microphone's playback: the stream starts at the cue time, commands wait for the
// handle, and the speed follows the commands at once and the server's parts, never the
// limits.
TEST(RemoteFileMicrophone, PlaysWhatTheServerStreams) {
  CPlaybackServices services;
  CTestFileMicrophone microphone;
  CDateTime cueTime;
  cueTime.Parse("3-2-2026 4:05:06.007", true);
  // The last argument, 2, comes back as autostep=2 in the stream request below.
  ASSERT_TRUE(microphone.LoadRecording(RemoteItem(), nullptr, CDateTime(), CDateTime(), cueTime, 2));
  EXPECT_EQ(microphone.GetName(), "Playback Stream");
  microphone.RequestFrame();
  EXPECT_EQ(microphone.TakeTargets(microphone),
            std::vector<std::string>{"/recording/frame?id=77&autostep=2&timeout=60000&heartbeat=54150"
                                     "&time=3-2-2026%204%3A05%3A06.007"});

  const CTimeInterval two = Seconds(2);
  EXPECT_FALSE(microphone.IsPlaybackReady());
  microphone.Play(&two);
  EXPECT_TRUE(microphone.TakeTargets(microphone.GetController()).empty());
  EXPECT_EQ(microphone.GetPlaySpeed(), 0);

  // One part brings both the handle and the sound format; the sampling frequency is taken from its
  // SampleRate header.
  ASSERT_TRUE(microphone.Store("Playback-Handle: 9\r\nIndex-Number: 1\r\nSampleRate: 8000\r\nChannels: 1\r\n"));
  EXPECT_TRUE(microphone.IsPlaybackReady());
  EXPECT_EQ(microphone.GetSamplingFrequency(), 8000);
  const CTimeInterval half = Seconds(0.5);
  microphone.Play(&two);
  // Replaces the unsent play at 2 s, so only speed=50 is left in the queue.
  microphone.Play(&half);
  EXPECT_EQ(microphone.TakeTargets(microphone.GetController()),
            std::vector<std::string>{"/recording/control?handle=9&command=play&speed=50"});
  EXPECT_EQ(microphone.GetPlaySpeed(), kSecond / 2);
  // Unlike the camera, the microphone only notes the end and keeps its speed.
  ASSERT_TRUE(microphone.Store("Index-Number: 2\r\nReached-End: 1\r\n"));
  EXPECT_TRUE(microphone.IsAtEnd());
  EXPECT_EQ(microphone.GetPlaySpeed(), kSecond / 2);
  // The play command was never confirmed, yet this part's speed applies at once. The camera would
  // have held its own speed until the answer.
  ASSERT_TRUE(microphone.Store("Index-Number: 3\r\nPlayback-Speed: 100\r\n"));
  EXPECT_EQ(microphone.GetPlaySpeed(), kSecond);
}

}  // namespace
