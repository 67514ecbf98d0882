// The live audio stream against the fake camera, fed with a mu-law tone that sox makes, and
// the small device commands beside it.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/common/tests/TestCamera.h"
#include "plugins/tests/support/CameraTest.h"

namespace {

// Silence is judged by the seconds clock, which the fixture replaces with m_Now, so a test steps
// over a time-out without waiting for it.
class AudioStreamTest : public CameraTest {
 protected:
  AudioStreamTest() { m_Camera.SetSecondsClock([this] { return m_Now.load(); }); }

  void SetCodecName(const std::string& name) {
    SLibDAudioSettings settings;
    settings.codecName = name;
    m_Camera.SetStoredAudioSettings(settings);
  }

  // Half a second of a 440 Hz tone, 8000 samples a second, one byte each.
  std::string MakeTone() {
    const std::string path = m_Folder / "tone.ul";
    CPeerProcess sox;
    EXPECT_TRUE(sox.Start({"/usr/bin/sox", "-n", "-r", "8000", "-c", "1", "-e", "mu-law", "-t", "raw", path, "synth",
                           "0.5", "sine", "440"},
                          true));
    std::string line;
    while (sox.ReadLine(line)) ADD_FAILURE() << "sox: " << line;
    return path;
  }

  CTempFolder m_Folder;
  // Declared before the camera and so destroyed after it, because the camera's clock reads this
  // member.
  std::atomic<int64_t> m_Now{100};
  CTestCamera m_Camera;
};

TEST_F(AudioStreamTest, BlocksArriveAsSentAndSilenceTimesOut) {
  const std::string tone = MakeTone();
  const std::string bytes = CTempFolder::ReadText(tone);
  // 0.5 seconds of 8000 one-byte samples; an empty file would let the loop below pass without
  // reading anything.
  ASSERT_EQ(bytes.size(), 4000u);
  StartCamera({{"/audio", "{\"body_file\": " + JsonText(tone) + ", \"writes\": [700, 1300], \"hold\": true}"}});
  Connect(m_Camera, 2000);
  SetCodecName("G711");

  std::vector<unsigned char> buffer(1024);
  SLibDAudioFrame frame;
  frame.buffer = buffer.data();
  frame.size = static_cast<int32_t>(buffer.size());
  EXPECT_EQ(m_Camera.GetAudioFrame(&frame), kLibDNothingDone);
  EXPECT_EQ(m_Camera.StopAudioStream(), kLibDDone);
  ASSERT_EQ(m_Camera.StartAudioStream(), kLibDDone);
  EXPECT_EQ(NextPath(), "/audio");

  std::string received;
  while (received.size() < bytes.size()) {
    // Cleared each time, so that a length left from the block before cannot pass the checks.
    frame.length = 0;
    const int32_t result = m_Camera.GetAudioFrame(&frame);
    // No data yet is no failure here. The clock stands at 100 throughout the loop, so the silence
    // rule cannot end it. Blocks may be cut anywhere, since the bytes are compared once they are
    // joined.
    if (result == kLibDNoFrame) continue;
    ASSERT_EQ(result, kLibDDone);
    ASSERT_GT(frame.length, 0);
    ASSERT_LE(frame.length, frame.size);
    EXPECT_EQ(frame.kind, kLibDAudioG711);
    received.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(frame.length));
  }
  EXPECT_EQ(received, bytes);

  // -300 until the silence is longer than the time-out's whole seconds.
  m_Now += 2;
  EXPECT_EQ(m_Camera.GetAudioFrame(&frame), kLibDNoFrame);
  m_Now += 1;
  // The last block came at 100 and the time-out is 2000 ms, 2 whole seconds. At 102 the silence is
  // 2, not yet longer; at 103 it is 3.
  EXPECT_EQ(m_Camera.GetAudioFrame(&frame), kLibDTimeout);
  std::string timedOut;
  EXPECT_EQ(m_Camera.GetLastErrorText(&timedOut), kLibDDone);
  EXPECT_EQ(timedOut, "Audio stream: nothing received within the time-out");
  EXPECT_EQ(m_Camera.StopAudioStream(), kLibDDone);
  EXPECT_EQ(m_Camera.GetAudioFrame(&frame), kLibDNothingDone);
}

TEST_F(AudioStreamTest, CodecKindFollowsTheAudioSettingsExactly) {
  StartCamera({{"/audio", "{\"body\": \"abc\", \"hold\": true}"}});
  Connect(m_Camera);
  ASSERT_EQ(m_Camera.StartAudioStream(), kLibDDone);
  unsigned char buffer[16];
  struct SCase {
    const char* Name;
    int32_t Kind;
  };
  // Names match by exact case: "g711" gives -1, just as "none" does.
  for (const SCase test : {SCase{"G726", 20}, SCase{"AAC", 30}, SCase{"g711", -1}, SCase{"none", -1}}) {
    SCOPED_TRACE(test.Name);
    SetCodecName(test.Name);
    SLibDAudioFrame frame;
    frame.buffer = buffer;
    frame.size = sizeof buffer;
    // A kind that none of the cases expects, so the call itself has to write the right one.
    frame.kind = 99;
    // The result is left unchecked, since a body of three bytes cannot feed four calls; the kind
    // is expected even from a call that finds no data.
    m_Camera.GetAudioFrame(&frame);
    EXPECT_EQ(frame.kind, test.Kind);
  }
  // A frame record without room is refused rather than read into.
  SLibDAudioFrame empty;
  EXPECT_EQ(m_Camera.GetAudioFrame(&empty), kLibDOutOfRange);
}

TEST_F(AudioStreamTest, FailedAudioRequestLeavesTheStreamClosed) {
  StartCamera({{"/audio", Status(401, "Unauthorized")}});
  Connect(m_Camera);
  EXPECT_EQ(m_Camera.StartAudioStream(), kLibDUnauthorized);
  unsigned char buffer[16];
  SLibDAudioFrame frame;
  frame.buffer = buffer;
  frame.size = sizeof buffer;
  EXPECT_EQ(m_Camera.GetAudioFrame(&frame), kLibDNothingDone);
}

TEST_F(AudioStreamTest, StopVideoChannelOnlyWithSeveralChannels) {
  StartCamera({{"*", Body("")}});
  Connect(m_Camera);
  // With a second count of 1 the call below still reports success but sends nothing; with 2 it
  // sends the command, with the channel number as part of the key.
  m_Camera.SetChannelCounts(1, 1);
  EXPECT_EQ(m_Camera.StopVideoChannel(2), kLibDDone);
  EXPECT_TRUE(m_Peer.NothingRequested());
  m_Camera.SetChannelCounts(1, 2);
  EXPECT_EQ(m_Camera.StopVideoChannel(2), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?ImageCodec2=off");
}

}  // namespace
