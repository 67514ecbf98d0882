#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/CorvellJqmAudioOutput.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/runtime/NamedFolders.h"
#include "core/runtime/TextTable.h"
#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/TickCount.h"

namespace {

class CTestAudioOutput : public CCorvellJqmAudioOutput {
 public:
  explicit CTestAudioOutput(bool quiet) : CCorvellJqmAudioOutput(quiet) {}

  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  CHttpPacketiser& Packetiser() { return dynamic_cast<CHttpPacketiser&>(*m_Packetiser); }
  int32_t IdleWait() const { return m_IdleWait.load(); }
  // The next chunk is long overdue: it goes out at the next idle cycle.
  void MakeChunkOverdue() {
    CSimpleLockGuard guard(m_SendLock);
    m_NextSendTime = Ms(CDateTime::Now(), -1000);
  }
  std::vector<CCommandBlock> TakeCommands() { return ::TakeCommands(*this); }

  // The device thread is held up once, before the chunk at this position.
  bool SendNextChunk(os::CEvent* stopEvent) override {
    bool stall = false;
    {
      CSimpleLockGuard guard(m_SendLock);
      stall = StallAt >= 0 && m_SendPosition == StallAt && !m_AudioData.IsEmpty();
      if (stall) StallAt = -1;
    }
    if (stall) os::Sleep(StallMs);
    return CCorvellJqmAudioOutput::SendNextChunk(stopEvent);
  }
  int32_t StallAt = -1;
  uint32_t StallMs = 0;

  // The device thread stops before it packs the command of this description, until the
  // gate opens.
  void OnSend(const CCommandBlock& command) override {
    if (!Gate.empty() && command.GetDescription() == Gate.c_str()) {
      Record.Change([&] { GateReached = true; });
      Record.WaitFor([&] { return GateOpen; });
    }
    CCorvellJqmAudioOutput::OnSend(command);
  }
  std::string Gate;
  CThreadRecord Record;
  bool GateReached = false;
  bool GateOpen = false;
};

// The camera's I/O box as its audio output sees it: a TCP/IP port aimed at the camera, a
// model type and the camera's credentials. It never runs; it is a log source, whose levels
// its output takes over when it opens.
class CTestCameraIoBox : public CDevice {
 public:
  CTestCameraIoBox()
      : CDevice(false), UserName(CStdStr(), 9, 2, 10002, nullptr, 0), Password(CStdStr(), 9, 3, 10003, nullptr, 0) {
    CTextTable::GetInstance()->AddText(10002, "User Name");
    CTextTable::GetInstance()->AddText(10003, "Password");
    AddProperty(&UserName, false, true, true, true);
    AddProperty(&Password, false, true, true, true);
  }
  void SetType(int32_t type) { m_Type.InitValue(type); }

  TProperty<CStdStr> UserName;
  TProperty<CStdStr> Password;
};

// A camera's I/O box with its audio output, and an "Audio" folder of their own.
class CorvellJqmAudioOutput : public ::testing::Test {
 protected:
  explicit CorvellJqmAudioOutput(bool quiet = true) : Output(quiet) {
    EXPECT_TRUE(RegisterNamedFolder("Audio", AudioFolder.Path().c_str()));
    BoxPort.SetServerName("camera.local");
    BoxPort.SetServerPort(8080);
    BoxPort.SetReceiveTimeout(7000);
    Box.Create(&BoxPort, &BoxPacketiser, &BoxFlowController);
    Box.UserName.InitValue("operator");
    Box.Password.InitValue("secret");
    Output.SetParent(&Box);
    Box.AddChildDevice(&Output);
  }
  ~CorvellJqmAudioOutput() override {
    Output.Close(true, false);
    Box.RemoveChildDevice(&Output);
  }

  // A sound file of the Audio folder, of length bytes counting up from the seed.
  std::string Sound(const std::string& name, int32_t length, int32_t seed = 0) {
    std::string bytes(static_cast<size_t>(length), '\0');
    for (int32_t i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i + seed) & 0xFF);
    AudioFolder.Write(name, bytes);
    return bytes;
  }

  CTempFolder AudioFolder;
  CTcpIpPort BoxPort{true};
  CHttpPacketiser BoxPacketiser{true};
  CHttpFlowController BoxFlowController{true};
  CTestCameraIoBox Box;
  CTestAudioOutput Output;
};

TEST(CorvellJqmAudioOutputDevice, SettingsOfTheOutput) {
  CTestAudioOutput output(true);
  CDevice plain(true);
  EXPECT_EQ(output.GetName(), "Audio Output");
  EXPECT_EQ(output.FindProperty("Manufacturer", false, false)->GetValueText(), "Corvell Corporation");
  EXPECT_EQ(output.GetCategory(), 10);
  EXPECT_EQ(output.GetTypeCode(), 43);
  EXPECT_TRUE(output.IsAutoOpen()) << "queueing the POST opens the device";
  EXPECT_EQ(output.GetPropertyCount(), plain.GetPropertyCount()) << "no property of its own";

  // Without a parent (and so without a port) a file is not even looked at.
  output.SendAudioFile("tone.g64");
  EXPECT_TRUE(output.TakeCommands().empty());
  EXPECT_EQ(output.GetLastErrorText(), "");
}

TEST_F(CorvellJqmAudioOutput, CreateKeepsOneConnectionForTheStreamedPost) {
  Output.Create(nullptr, nullptr, nullptr);
  EXPECT_EQ(Output.Port().GetServerName(), "localhost");
  EXPECT_EQ(Output.Port().GetServerPort(), 80);
  EXPECT_FALSE(Output.Port().IsConnectionPerCommand());
  EXPECT_EQ(Output.Port().GetDefaultReceiveSize(), 1024);
  EXPECT_FALSE(Output.Packetiser().GetPostLength()) << "the body is streamed, its length unknown";
  auto* flowController = dynamic_cast<CHttpFlowController*>(Output.GetFlowController());
  ASSERT_NE(flowController, nullptr);
  EXPECT_EQ(flowController->GetInitialNumber(), 0) << "no reply is awaited for a chunk";
}

TEST_F(CorvellJqmAudioOutput, FilesItDoesNotSend) {
  Sound("tone.g64", 800);
  Sound("empty.g32", 0);
  const CTempFolder elsewhere;
  const std::string outside = elsewhere.Write("tone.g64", std::string(800, 'x'));
  const std::string folder = AudioFolder.Path();
  struct SCase {
    std::string Path;
    std::string Error;
  };
  const SCase cases[] = {
      {"tone.wav", "SendAudioFile: Unrecognised extension wav in file tone.wav"},
      {"missing.g64", "SendAudioFile: Error opening raw audio file " + folder + "/missing.g64"},
      {"empty.g32", "SendAudioFile: Empty raw audio file " + folder + "/empty.g32"},
      {outside, "SendAudioFile: Raw audio file " + outside + " is not in the Audio folder"},
      {folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/tone.g64",
       "SendAudioFile: Raw audio file " + folder + "/../" + folder.substr(folder.rfind('/') + 1) +
           "/tone.g64 is not in the Audio folder"},
      {"sub/tone.g64", "SendAudioFile: Raw audio file sub/tone.g64 is not in the Audio folder"},
  };
  for (const SCase& c : cases) {
    Output.ClearLastError();
    Output.SendAudioFile(c.Path.c_str());
    EXPECT_EQ(Output.GetLastErrorText(), c.Error);
    EXPECT_TRUE(Output.TakeCommands().empty()) << c.Path;
    EXPECT_FALSE(Output.SendNextChunk(nullptr)) << "nothing loaded";
    EXPECT_TRUE(Output.TakeCommands().empty());
  }
}

// Run alone (as ctest runs each test), no Audio folder is registered yet: without one no
// file is sent, rather than one found relative to the current folder.
TEST(CorvellJqmAudioOutputDevice, NoAudioFolderNoFile) {
  CStdStr registered;
  if (GetNamedFolder("Audio", registered)) GTEST_SKIP() << "another test of this process registered the Audio folder";
  CTestCameraIoBox box;
  CTcpIpPort port(true);
  CHttpPacketiser packetiser(true);
  CHttpFlowController flowController(true);
  box.Create(&port, &packetiser, &flowController);
  CTestAudioOutput output(true);
  output.SetParent(&box);
  output.SendAudioFile("tone.g64");
  EXPECT_EQ(output.GetLastErrorText(), "SendAudioFile: No Audio folder for raw audio file tone.g64");
  EXPECT_TRUE(output.TakeCommands().empty());
}

// The POST goes to the I/O box's camera, for the file's codec (the encoder has one path
// for all), with the camera's credentials when it has any.
TEST_F(CorvellJqmAudioOutput, ThePostGoesToTheCameraOfTheBox) {
  struct SCase {
    int32_t Type;
    const char* File;
    const char* User;
    const char* Password;
    const char* Address;
    const char* Lines;
  };
  const SCase cases[] = {
      {58, "Tone.G64", "operator", "secret", "POST /audio-out/g711_64.cgi",
       "Host: camera.local:8080\r\nAuthorization: Basic b3BlcmF0b3I6c2VjcmV0\r\n"},
      {58, "tone.g40", "", "", "POST /audio-out/g726_40.cgi", "Host: camera.local:8080\r\n"},
      {58, "tone.g24", "", "pass", "POST /audio-out/g726_24.cgi",
       "Host: camera.local:8080\r\nAuthorization: Basic OnBhc3M=\r\n"},
      {48, "tone.g16", "", "", "POST /command/soundsendmono.cgi", "Host: camera.local:8080\r\n"},
      {48, "tone.g32", "", "", "POST /command/soundsendmono.cgi", "Host: camera.local:8080\r\n"},
  };
  for (const SCase& c : cases) {
    Sound(c.File, 10);
    Box.SetType(c.Type);
    Box.UserName.InitValue(c.User);
    Box.Password.InitValue(c.Password);
    Output.SendAudioFile(c.File);
    std::vector<CCommandBlock> commands = Output.TakeCommands();
    ASSERT_EQ(commands.size(), 1U) << c.File;
    EXPECT_EQ(commands[0].Address.ToString(), c.Address);
    EXPECT_EQ(commands[0].Command.ToString(), c.Lines);
    EXPECT_TRUE(commands[0].Data.IsEmpty());
    EXPECT_EQ(commands[0].GetDescription(), "Send Audio File " + AudioFolder.Path() + "/" + c.File);
    // Send the whole file, so that the next one is taken.
    Output.MakeChunkOverdue();
    EXPECT_FALSE(Output.SendNextChunk(nullptr));
    commands = Output.TakeCommands();
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(commands[0].Data.GetLength(), 10);
  }

  // The camera's connection settings are taken over; through a proxy the request line
  // names the camera.
  BoxPort.SetUseProxy(true);
  BoxPort.SetProxyServerName("proxy.local");
  BoxPort.SetProxyPort(3128);
  Sound("tone.g64", 10);
  Output.SendAudioFile("tone.g64");
  ASSERT_EQ(Output.TakeCommands().size(), 1U);
  EXPECT_EQ(Output.Port().GetServerName(), "camera.local");
  EXPECT_EQ(Output.Port().GetServerPort(), 8080);
  EXPECT_EQ(Output.Port().GetReceiveTimeout(), 7000U);
  EXPECT_TRUE(Output.Port().GetUseProxy());
  EXPECT_EQ(Output.Port().GetProxyServerName(), "proxy.local");
  EXPECT_EQ(Output.Port().GetProxyPort(), 3128);
  EXPECT_EQ(Output.Packetiser().GetUrlPrefix(), "http://camera.local:8080");
  EXPECT_FALSE(Output.Packetiser().IsRaw()) << "the POST itself is packed as a request";
}

// 1000 bytes of G.711 go out as chunks of 400, 400 and 200 bytes of the file, as bare body
// bytes; a second file offered meanwhile is ignored.
TEST_F(CorvellJqmAudioOutput, TheFileGoesOutInChunks) {
  const std::string sound = Sound("tone.g64", 1000);
  Sound("other.g64", 600, 7);
  Output.SendAudioFile("tone.g64");
  ASSERT_EQ(Output.TakeCommands().size(), 1U);
  struct SChunk {
    int32_t Start;
    int32_t Bytes;
  };
  for (const SChunk chunk : {SChunk{0, 400}, SChunk{400, 400}, SChunk{800, 200}}) {
    Output.MakeChunkOverdue();
    EXPECT_FALSE(Output.SendNextChunk(nullptr));
    const std::vector<CCommandBlock> commands = Output.TakeCommands();
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_TRUE(commands[0].Address.IsEmpty());
    EXPECT_TRUE(commands[0].Command.IsEmpty());
    EXPECT_EQ(commands[0].Data.ToString(), sound.substr(static_cast<size_t>(chunk.Start), chunk.Bytes));
    EXPECT_EQ(commands[0].GetDescription(), "Send Audio File, " + std::to_string(chunk.Bytes) + " bytes, start " +
                                                std::to_string(chunk.Start));
    EXPECT_TRUE(Output.Packetiser().IsRaw());
    if (chunk.Start == 0) {
      Output.SendAudioFile("other.g64");
      EXPECT_TRUE(Output.TakeCommands().empty()) << "a file is being sent";
    }
  }
  // Sent: the thread waits for a command.
  EXPECT_FALSE(Output.SendNextChunk(nullptr));
  EXPECT_TRUE(Output.TakeCommands().empty());
  EXPECT_EQ(Output.IdleWait(), -1);
}

// A device closed while it sends a file drops the rest of it: it could only reach the
// camera outside its request, and while loaded no other file would be taken.
TEST_F(CorvellJqmAudioOutput, ACloseEndsTheFile) {
  Sound("tone.g64", 1000);
  Sound("other.g64", 600);
  Output.SendAudioFile("tone.g64");
  Output.MakeChunkOverdue();
  Output.SendNextChunk(nullptr);
  ASSERT_EQ(Output.TakeCommands().size(), 2U);
  Output.Close(true, false);
  EXPECT_FALSE(Output.SendNextChunk(nullptr));
  EXPECT_TRUE(Output.TakeCommands().empty());
  Output.SendAudioFile("other.g64");
  const std::vector<CCommandBlock> commands = Output.TakeCommands();
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(commands[0].GetDescription(), "Send Audio File " + AudioFolder.Path() + "/other.g64");
}

// One chunk per chunk duration: a cycle before its time waits for the rest of it; a sender
// that fell two chunks behind, or whose clock went back, starts again from now.
TEST(CorvellJqmAudioOutputDevice, ChunksArePaced) {
  const CDateTime due = kNoon;
  struct SCase {
    int64_t NowMs;       // after due
    int32_t DurationMs;
    bool Send;
    int64_t DueAfterMs;  // the new due time after due
    int32_t WaitMs;
  };
  const SCase cases[] = {
      {0, 50, false, 0, 50},      {30, 50, false, 0, 20},    {49, 50, false, 0, 1},
      {50, 50, true, 50, 0},      {99, 50, true, 50, 0},     {100, 50, true, 100, 0},
      {300, 100, true, 300, 0},   {-10, 50, true, -10, 0},   {150, 80, true, 80, 0},
  };
  for (const SCase& c : cases) {
    CDateTime next = due;
    int32_t waitMs = 0;
    EXPECT_EQ(CCorvellJqmAudioOutput::IsChunkDue(Ms(due, c.NowMs), next,
                                                 CTimeInterval(int64_t{c.DurationMs} * kTicksPerMillisecond), &waitMs),
              c.Send)
        << c.NowMs;
    EXPECT_EQ(next, Ms(due, c.DueAfterMs)) << c.NowMs;
    if (!c.Send) {
      EXPECT_EQ(waitMs, c.WaitMs) << c.NowMs;
    }
  }
  // Waits are whole milliseconds, cut.
  CDateTime next = due;
  int32_t waitMs = 0;
  EXPECT_FALSE(CCorvellJqmAudioOutput::IsChunkDue(due + CTimeInterval(5000), next,
                                                  CTimeInterval(50 * kTicksPerMillisecond), &waitMs));
  EXPECT_EQ(waitMs, 49);
}

// The output runs against a camera's audio input on 127.0.0.1, which keeps each body.
class CorvellJqmAudioOutputLive : public CorvellJqmAudioOutput {
 protected:
  CorvellJqmAudioOutputLive() : CorvellJqmAudioOutput(false) {}
  void SetUp() override {
    ASSERT_TRUE(Receiver.Start(
        {"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/core/camera/tests/audio_receiver.py", Bodies.Path()},
        "listening on port "));
    BoxPort.SetServerName("127.0.0.1");
    BoxPort.SetServerPort(Receiver.Port());
  }
  // The body of the receiver's n-th request.
  std::string Body(int32_t number) const { return CTempFolder::ReadText(Bodies / ("body-" + std::to_string(number))); }

  CTempFolder Bodies;
  socket_peers::CListeningPeer Receiver;
};

struct SRequest {
  std::vector<std::string> Head;  // "REQUEST ..." and its "HEADER ..." lines
  int32_t Bytes = -1;
};

// What the receiver printed of its n-th connection, once the client closed it.
SRequest WaitForRequest(socket_peers::CListeningPeer& receiver, int32_t number) {
  const std::string end = "BODY " + std::to_string(number) + " ";
  SRequest request;
  std::string line;
  while (receiver.ReadLine(line, 30000)) {
    if (line.rfind("REQUEST ", 0) == 0) request.Head.clear();
    if (line.rfind("REQUEST ", 0) == 0 || line.rfind("HEADER ", 0) == 0) request.Head.push_back(line);
    if (line.rfind(end, 0) != 0) continue;
    request.Bytes = std::atoi(line.c_str() + end.size());
    return request;
  }
  return request;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A camera's audio input on 127.0.0.1 gets the sox-made file as the body of one POST with
// the camera's credentials, at 8000 bytes a second. When the device thread is held up for
// a second it sends the next chunk at once and keeps the pace from there, rather than
// catching up in a burst. The next file is a request of its own.
TEST_F(CorvellJqmAudioOutputLive, PostsTheFileAtTheCodecsPace) {
  const std::string sound = AudioFolder / "tone.g64";
  std::string output;
  ASSERT_EQ(RunCommand(AudioFolder, "sox -n -r 8000 -c 1 -e u-law -t raw " + sound + " synth 1 sine 440", &output), 0)
      << output;
  const std::string audio = CTempFolder::ReadText(sound);
  ASSERT_EQ(audio.size(), 8000U);
  const std::string second = Sound("chime.g16", 800, 3);
  CWaitingLogCollector log(&Output);
  CLogRouter::GetInstance()->SetLevels(&Box, &log, 15);

  Output.StallAt = 4000;
  Output.StallMs = 1000;
  const auto asked = std::chrono::steady_clock::now();
  Output.SendAudioFile("tone.g64");
  const SRequest first = WaitForRequest(Receiver, 1);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  ASSERT_FALSE(first.Head.empty());
  EXPECT_EQ(first.Head[0], "REQUEST POST /audio-out/g711_64.cgi");
  EXPECT_TRUE(HasLine(first.Head, "HEADER Host: 127.0.0.1:" + std::to_string(Receiver.Port())));
  EXPECT_TRUE(HasLine(first.Head, "HEADER Authorization: Basic b3BlcmF0b3I6c2VjcmV0"));
  for (const std::string& line : first.Head) EXPECT_EQ(line.find("Content-Length"), std::string::npos) << line;
  ASSERT_EQ(first.Bytes, 8000);
  EXPECT_TRUE(Body(1) == audio) << "the body is the file";
  // 20 chunks of 50 ms, with a second's stall before the eleventh: at least 9 x 50 ms on
  // each side of it. A burst after the stall would end some 450 ms sooner. Timed from the
  // ask to the body's end as read here: a receiver a loaded machine holds up starts its own
  // clock on chunks that waited for it, so only this span is never shorter than the pace.
  EXPECT_GE(tookMs, 9 * 50 + 1000 + 9 * 50 - 150);

  Output.SendAudioFile("chime.g16");
  const SRequest next = WaitForRequest(Receiver, 2);
  ASSERT_FALSE(next.Head.empty());
  EXPECT_EQ(next.Head[0], "REQUEST POST /audio-out/g726_16.cgi");
  ASSERT_EQ(next.Bytes, 800);
  EXPECT_TRUE(Body(2) == second);
  Output.Close(true, false);

  // The device's traces show the requests, never the credentials.
  bool traced = false;
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("b3BlcmF0b3I6c2VjcmV0"), std::string::npos) << line;
    traced = traced || line.find("OnSend: Send Audio File " + AudioFolder.Path()) != std::string::npos;
  }
  EXPECT_TRUE(traced);
}

// A file offered while the device thread is about to send the last chunk of the one before
// waits for that chunk: the chunk goes out whole, as body bytes of the first request.
TEST_F(CorvellJqmAudioOutputLive, TheNextFileWaitsForTheLastChunk) {
  const std::string first = Sound("first.g16", 400, 1);
  const std::string second = Sound("second.g16", 200, 2);

  Output.Gate = "Send Audio File, 200 bytes, start 200";
  Output.SendAudioFile("first.g16");
  ASSERT_TRUE(Output.Record.WaitFor([&] { return Output.GateReached; }));
  std::thread offer([&] { Output.SendAudioFile("second.g16"); });
  // Lets the offer reach the device before the thread goes on; nothing tells when it has.
  os::Sleep(100);
  Output.Record.Change([&] { Output.GateOpen = true; });
  offer.join();

  const SRequest one = WaitForRequest(Receiver, 1);
  EXPECT_EQ(one.Bytes, 400);
  EXPECT_TRUE(Body(1) == first);
  const SRequest two = WaitForRequest(Receiver, 2);
  ASSERT_FALSE(two.Head.empty());
  EXPECT_EQ(two.Head[0], "REQUEST POST /audio-out/g726_16.cgi");
  EXPECT_TRUE(Body(2) == second);
}

}  // namespace
