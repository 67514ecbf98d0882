#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/camera/CameraMicrophoneDefaults.h"
#include "core/camera/CorvellG7xxMicrophone.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "platform/net/tests/support/NetPeers.h"
#include "core/device/tests/ScriptedTransport.h"

namespace {

constexpr int32_t kMicrophoneDeviceProperties = 18;  // the device's and "Parent ID"

class CTestMicrophone : public TWatchedAudioDevice<CCorvellG7xxMicrophone> {
 public:
  explicit CTestMicrophone(bool quiet = true, bool withG726 = true) : TWatchedAudioDevice(quiet, withG726) {}

  TListProperty<int32_t>& AudioQuality() { return m_AudioQuality; }
  TListProperty<int32_t>& SamplingFrequency() { return m_SamplingFrequency; }
  TProperty<CStdStr>& UserName() { return m_UserName; }
  TProperty<CStdStr>& Password() { return m_Password; }
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  void SetChannels(int32_t channels) { m_ChannelCount = channels; }
};

int32_t IndexOf(CDevice& device, const IProperty& property) {
  for (int32_t index = 0; index < device.GetPropertyCount(); ++index) {
    if (device.GetProperty(index) == &property) return index;
  }
  return -1;
}

TEST(CorvellG7xxMicrophone, SettingsOfTheCameraMicrophone) {
  CTestMicrophone microphone;
  EXPECT_EQ(microphone.GetName(), "G7xx Microphone");
  std::vector<std::string> names;
  for (int32_t index = kMicrophoneDeviceProperties; index < microphone.GetPropertyCount(); ++index)
    names.push_back(microphone.GetProperty(index)->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"Audio Quality", "Sampling Frequency", "User Name", "Password",
                                             "Audio Record"}));
  EXPECT_EQ(microphone.AudioQuality().GetItemCount(), 5);
  EXPECT_EQ(microphone.AudioQuality().GetItemText(4), "G726 16 Kbps");
  EXPECT_EQ(microphone.SamplingFrequency().GetValueText(), "8 kHz");
  EXPECT_EQ(microphone.UserName().GetValue(), "pelor");
  EXPECT_EQ(microphone.Password().GetValue(), "pelor");
  EXPECT_EQ(microphone.GetAudioCodec(), eAudioCodecG711);
  microphone.AudioQuality().InitValue(3);
  EXPECT_EQ(microphone.GetAudioCodec(), eAudioCodecG726);
  EXPECT_EQ(microphone.GetSamplingFrequency(), 8000);
  EXPECT_EQ(microphone.GetChannelCount(), 1);

  CTestMicrophone plain(true, false);
  EXPECT_EQ(plain.AudioQuality().GetItemCount(), 1);
  EXPECT_EQ(plain.AudioQuality().GetItemText(0), "G711 64 Kbps");

  // The credentials a microphone starts with are the application's settings.
  SetCameraMicrophoneDefaults({"operator", "secret"});
  CTestMicrophone configured;
  ResetCameraMicrophoneDefaults();
  EXPECT_EQ(configured.UserName().GetValue(), "operator");
  EXPECT_EQ(configured.Password().GetValue(), "secret");
}

TEST(CorvellG7xxMicrophone, CreatesAnHttpTransport) {
  CTestMicrophone microphone;
  microphone.Create(nullptr, nullptr, nullptr);
  CTcpIpPort& port = microphone.Port();
  EXPECT_EQ(port.GetServerName(), "0.0.0.0");
  EXPECT_EQ(port.GetServerPort(), 80);
  EXPECT_EQ(port.GetReceiveTimeout(), 15000U);
  ASSERT_NE(dynamic_cast<CHttpPacketiser*>(microphone.GetPacketiser()), nullptr);
  auto* flowController = dynamic_cast<CHttpFlowController*>(microphone.GetFlowController());
  ASSERT_NE(flowController, nullptr);
  EXPECT_EQ(flowController->GetMaxReceiveSize(), 8192);
}

TEST(CorvellG7xxMicrophone, RequestsCarryHostAndCredentials) {
  CTestMicrophone unconnected;
  unconnected.SendGetCommand("/audio", "Request Stream", CDataArray());
  EXPECT_TRUE(unconnected.TakeCommands().empty()) << "no TCP/IP port, no command";

  CTestMicrophone microphone;
  microphone.Create(nullptr, nullptr, nullptr);
  microphone.Port().SetServerName("camera.local");
  microphone.SendGetCommand("/audio", "Request Stream", CDataArray("record"));
  microphone.UserName().InitValue("");
  microphone.Password().InitValue("");
  microphone.SendGetCommand("/x", "Plain", CDataArray());
  microphone.SendGetCommand("", "Request Stream", CDataArray());
  const std::vector<CCommandBlock> commands = microphone.TakeCommands();
  ASSERT_EQ(commands.size(), 3U);
  EXPECT_EQ(commands[0].Address.ToString(), "GET /audio");
  EXPECT_EQ(commands[0].Command.ToString(), "Host: camera.local:80\r\nAuthorization: Basic cGVsb3I6cGVsb3I=\r\n");
  EXPECT_EQ(commands[0].Info.ToString(), "record");
  EXPECT_EQ(commands[0].GetDescription(), "Request Stream");
  EXPECT_EQ(commands[1].Command.ToString(), "Host: camera.local:80\r\n") << "no credentials, no Authorization";
  EXPECT_TRUE(commands[2].Address.IsEmpty()) << "an empty path reads on in the open stream";
  EXPECT_TRUE(commands[2].Command.IsEmpty());
}

TEST(CorvellG7xxMicrophone, PropertyRequestsSetTheCodecOrDropTheConnection) {
  CTestMicrophone microphone;
  microphone.Create(nullptr, nullptr, nullptr);
  struct SCase {
    int32_t Quality;
    const char* Key;
  };
  for (const SCase& c : {SCase{0, "g711_64"}, SCase{2, "g726_32"}, SCase{4, "g726_16"}}) {
    microphone.AudioQuality().SetValue(c.Quality);
    microphone.SamplingFrequency().SetValue(0);
    EXPECT_TRUE(microphone.SendPropertyRequest(IndexOf(microphone, microphone.AudioQuality())));
    EXPECT_FALSE(microphone.AudioQuality().IsRequestPending());
    EXPECT_FALSE(microphone.SamplingFrequency().IsRequestPending()) << "the codec command carries it";
    const std::vector<CCommandBlock> commands = microphone.TakeCommands();
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(commands[0].Address.ToString(), std::string("GET /command/camera.cgi?AudioIn=on&AudInCodec=") + c.Key);
    EXPECT_EQ(commands[0].GetDescription(), "Set Audio Quality");
  }

  // New credentials only close the connection: the next stream request carries them.
  microphone.UserName().SetValue("admin");
  EXPECT_FALSE(microphone.SendPropertyRequest(IndexOf(microphone, microphone.UserName())));
  EXPECT_FALSE(microphone.UserName().IsRequestPending());
  EXPECT_TRUE(microphone.TakeCommands().empty());
  EXPECT_TRUE(microphone.SamplingFrequency().IsRequestPending()) << "asked again on the next connection";
  microphone.OnIdleCommand(nullptr);
  const std::vector<CCommandBlock> commands = microphone.TakeCommands();
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(commands[0].Address.ToString(), "GET /audio");
  EXPECT_NE(commands[0].Command.ToString().find("Basic YWRtaW46cGVsb3I="), std::string::npos);
}

// A "Request Stream" command as the idle cycle queues it at the time.
CCommandBlock G7xxStreamCommand(CDateTime time, int32_t bitRate = 64000, int32_t channels = 1) {
  SAudioInfo record;
  record.Time = time;
  record.Codec = bitRate == 64000 ? eAudioCodecG711 : eAudioCodecG726;
  record.Channels = channels;
  record.SamplingFrequency = 8000;
  record.BitRate = bitRate;
  return StreamCommand(record);
}

std::string Bytes(int32_t count, int32_t seed) {
  std::string bytes(static_cast<size_t>(count), '\0');
  for (int32_t i = 0; i < count; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

TEST(CorvellG7xxMicrophone, RepliesAreCutIntoFramesOf160Milliseconds) {
  CTestMicrophone microphone;
  const std::string first = Bytes(3000, 1);
  const std::string second = Bytes(1000, 2);
  ASSERT_TRUE(microphone.OnReceived(Reply(first), G7xxStreamCommand(kNoon)));
  // The second command was queued 5 s later; its first frame continues the first reply's.
  ASSERT_TRUE(microphone.OnReceived(Reply(second), G7xxStreamCommand(Ms(kNoon, 5000))));
  std::vector<SStoredAudioFrame> frames = StoredAudioFrames(microphone.Frames());
  ASSERT_EQ(frames.size(), 3U);
  const std::string joined = first + second;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].MsAfter(kNoon), static_cast<int64_t>(160 * i));
    EXPECT_EQ(frames[i].Bytes, joined.substr(1280 * i, 1280));
    EXPECT_EQ(frames[i].Info.Time, Ms(kNoon, static_cast<int64_t>(160 * i)));
    EXPECT_EQ(frames[i].Info.DataLength, 1280U);
    EXPECT_EQ(frames[i].Info.Codec, eAudioCodecG711);
  }

  // The second reply left 160 bytes; 1120 more complete a frame on the same time line.
  ASSERT_TRUE(microphone.OnReceived(Reply(Bytes(1120, 3)), G7xxStreamCommand(Ms(kNoon, 6000))));
  frames = StoredAudioFrames(microphone.Frames(), 3);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].MsAfter(kNoon), 480);
  // Nothing left over: the next reply starts at its own command's time.
  ASSERT_TRUE(microphone.OnReceived(Reply(Bytes(1280, 4)), G7xxStreamCommand(Ms(kNoon, 7000))));
  frames = StoredAudioFrames(microphone.Frames(), 4);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].MsAfter(kNoon), 7000);
  // ... unless that time lies before the end of the frames already stored.
  ASSERT_TRUE(microphone.OnReceived(Reply(Bytes(1280, 5)), G7xxStreamCommand(Ms(kNoon, 7100))));
  frames = StoredAudioFrames(microphone.Frames(), 5);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].MsAfter(kNoon), 7160);
}

TEST(CorvellG7xxMicrophone, FrameSizesFollowTheBitRate) {
  struct SCase {
    int32_t BitRate;
    int32_t Channels;
    int32_t FrameSize;
    int64_t DurationMs;
  };
  for (const SCase& c : {SCase{40000, 1, 800, 160}, SCase{16000, 1, 320, 160}, SCase{64000, 2, 1280, 80},
                         SCase{12345, 1, 1280, 829}}) {
    CTestMicrophone microphone;
    ASSERT_TRUE(microphone.OnReceived(Reply(Bytes(c.FrameSize * 2, 0)), G7xxStreamCommand(kNoon, c.BitRate, c.Channels)));
    const std::vector<SStoredAudioFrame> frames = StoredAudioFrames(microphone.Frames());
    ASSERT_EQ(frames.size(), 2U) << c.BitRate;
    EXPECT_EQ(frames[1].Bytes.size(), static_cast<size_t>(c.FrameSize)) << c.BitRate;
    EXPECT_EQ(frames[1].MsAfter(kNoon), c.DurationMs) << c.BitRate;
  }
}

TEST(CorvellG7xxMicrophone, OnlyStreamRepliesAreFramed) {
  CTestMicrophone microphone(false);
  CWaitingLogCollector log(&microphone);
  CCommandBlock codec;
  codec.SetDescription("Set Audio Quality");
  EXPECT_TRUE(microphone.OnReceived(Reply(Bytes(4000, 0)), codec));
  EXPECT_EQ(microphone.Frames().GetNewestIndex(), -1);

  CCommandBlock withoutRecord = G7xxStreamCommand(kNoon);
  withoutRecord.Info = withoutRecord.Info.SubArray(0, 39);
  EXPECT_FALSE(microphone.OnReceived(Reply(Bytes(4000, 0)), withoutRecord));
  EXPECT_EQ(microphone.Frames().GetNewestIndex(), -1);
  EXPECT_TRUE(log.WaitForLine("Error|OnReceived: Can't retrieve Audio Info from SendCommand"));
}

// The project's fake camera on 127.0.0.1 streams sox-made mu-law audio in writes of odd sizes.
TEST(CorvellG7xxMicrophone, StreamsTheAudioOfALiveCamera) {
  const CTempFolder folder;
  const std::string source = folder / "source.raw";
  std::string output;
  ASSERT_EQ(RunCommand(folder, "sox -n -r 8000 -c 1 -e u-law -t raw " + source + " synth 2.56 sine 440", &output), 0)
      << output;
  const std::string audio = CTempFolder::ReadText(source);
  ASSERT_EQ(audio.size(), 20480U);
  const std::string routes = folder.Write(
      "routes.json", "{\"/command/camera.cgi*\": {\"headers\": {\"Content-Length\": \"4\"}, \"body\": \"OK\\r\\n\"},"
                     " \"/audio\": {\"headers\": {\"Content-Type\": \"audio/basic\"}, \"body_file\": \"" +
                         source + "\", \"writes\": [331, 977, 1283, 59, 1801, 2], \"hold\": true}}");

  socket_peers::CListeningPeer camera;
  ASSERT_TRUE(camera.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py", routes},
                           "listening on port "));
  CTestMicrophone microphone(false);
  CWaitingLogCollector log(&microphone);
  microphone.Create(nullptr, nullptr, nullptr);
  microphone.Port().SetServerName("127.0.0.1");
  microphone.Port().SetServerPort(camera.Port());
  microphone.AddReader();
  ASSERT_TRUE(microphone.Record.WaitFor([&] { return microphone.Stored >= 16; }));
  microphone.RemoveReader();

  // The codec is set first, then the stream is asked for, both with the credentials.
  EXPECT_TRUE(camera.WaitFor("REQUEST GET /command/camera.cgi?AudioIn=on&AudInCodec=g711_64"));
  EXPECT_TRUE(camera.WaitFor("HEADER Authorization: Basic cGVsb3I6cGVsb3I="));
  EXPECT_TRUE(camera.WaitFor("REQUEST GET /audio"));
  EXPECT_TRUE(camera.WaitFor("HEADER Authorization: Basic cGVsb3I6cGVsb3I="));

  const std::vector<SStoredAudioFrame> frames = StoredAudioFrames(microphone.Frames());
  ASSERT_EQ(frames.size(), 16U);
  std::string joined;
  for (size_t i = 0; i < frames.size(); ++i) {
    joined += frames[i].Bytes;
    EXPECT_EQ(frames[i].MsAfter(frames[0].Time), static_cast<int64_t>(160 * i)) << i;
    EXPECT_EQ(frames[i].Info.Codec, eAudioCodecG711);
    EXPECT_EQ(frames[i].Info.BitRate, 64000);
    EXPECT_EQ(frames[i].Info.SamplingFrequency, 8000);
    EXPECT_EQ(frames[i].Info.Channels, 1);
  }
  EXPECT_TRUE(joined == audio) << "the stored frames, joined, are the camera's audio";
  // The device's traces show the requests, never the credentials.
  bool traced = false;
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("cGVsb3I6cGVsb3I="), std::string::npos) << line;
    traced = traced || line.find("OnSend: Request Stream") != std::string::npos;
  }
  EXPECT_TRUE(traced);
}

}  // namespace
