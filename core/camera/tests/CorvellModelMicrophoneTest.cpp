/*
 * Checks the microphone classes of several camera models, first without a network and then against
 * a fake camera process. The offline tests build each model, compare its type, name and
 * properties, and take the queued commands to see what an idle cycle would send. The live tests
 * make audio with sox or ffmpeg, let a Python script serve it on a local port, and compare the
 * stored frames with the source bytes. TWatched gives the tests access to protected state, and
 * StreamFromFakeCamera holds the sequence the live tests share: start the server, set the address,
 * add a reader, wait, remove it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/CorvellModelMicrophone.h"
#include "core/camera/CorvellVtzQ32Microphone.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/ScriptedTransport.h"
#include "platform/net/tests/support/NetPeers.h"

namespace {

// A model's microphone that opens its parts to the test and counts the frames it stored.
template <class TMicrophone>
class TWatched : public TWatchedAudioDevice<TMicrophone> {
 public:
  // The arguments go to the base by value, so one wrapper fits constructors with different
  // parameter lists, such as one flag for the JQM-Q10 and two for the VTZ-Q32.
  template <class... TArguments>
  explicit TWatched(TArguments... arguments) : TWatchedAudioDevice<TMicrophone>(arguments...) {}

  // A reference cast throws std::bad_cast if the port is of another kind, so a wrong port type
  // ends the test at once. The this-> is needed because the base class depends on the template
  // parameter.
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*this->m_Port); }
  TListProperty<int32_t>& AudioQuality() { return this->m_AudioQuality; }
  TProperty<CStdStr>& UserName() { return this->m_UserName; }
  bool IsStreaming() const { return this->m_Streaming; }
};

// Names come back in index order, so comparing two of these lists checks the order of registration
// as well as the set of names.
std::vector<std::string> RegisteredNames(CDevice& device) {
  std::vector<std::string> names;
  for (int32_t index = 0; index < device.GetPropertyCount(); ++index)
    names.push_back(device.GetProperty(index)->GetName());
  return names;
}

// Returns -1 for a missing property, which keeps it apart from a property that has no items.
int32_t ItemCount(CDevice& device, const char* name) {
  IProperty* property = device.FindProperty(name, false, false);
  return property != nullptr ? property->GetItemCount() : -1;
}

TEST(CorvellModelMicrophone, EachModelIsTheCameraMicrophoneUnderItsTypeAndName) {
  struct SModel {
    // The factories hand out owning raw pointers; the loop below puts each into a unique_ptr
    // straight away.
    std::function<CCorvellG7xxMicrophone*()> Make;
    int32_t Type;
    const char* Name;
  };
  const std::vector<SModel> models = {
      {[] { return new CCorvellJqmQ10Microphone(true); }, 40, "JQM-Q10 Microphone"},
      {[] { return new CCorvellJqmQ05Microphone(true); }, 42, "JQM-Q05 Microphone"},
      {[] { return new CCorvellJqmQ07Microphone(true); }, 45, "JQM-Q07 Microphone"},
      {[] { return new CCorvellJqmQ15Microphone(true); }, 47, "JQM-Q15 Microphone"},
      {[] { return new CCorvellJqmQ11Microphone(true); }, 49, "JQM-Q11 Microphone"},
      {[] { return new CCorvellJqmQ13Microphone(true); }, 50, "JQM-Q13 Microphone"},
      {[] { return new CCorvellJqmQ17Microphone(true); }, 51, "JQM-Q17 Microphone"},
      {[] { return new CCorvellJqmQ04Microphone(true); }, 52, "JQM-Q04 Microphone"},
      {[] { return new CCorvellJqmQ06Microphone(true); }, 53, "JQM-Q06 Microphone"},
      {[] { return new CCorvellJqmQ08Microphone(true); }, 54, "JQM-Q08 Microphone"},
      {[] { return new CCorvellJqmQ03Microphone(true); }, 56, "JQM-Q03 Microphone"},
      {[] { return new CCorvellJqmQ12Microphone(true); }, 58, "JQM-Q12 Microphone"},
      {[] { return new CCorvellJqmQ14Microphone(true); }, 59, "JQM-Q14 Microphone"},
      {[] { return new CCorvellJqmQ09Microphone(true); }, 63, "JQM-Q09 Microphone"},
  };
  // The general microphone is the yardstick: a model may differ from it in type and name, but not
  // in its properties or their order.
  CCorvellG7xxMicrophone plain(true, true);
  for (const SModel& model : models) {
    std::unique_ptr<CCorvellG7xxMicrophone> microphone(model.Make());
    EXPECT_EQ(microphone->GetTypeCode(), model.Type) << model.Name;
    EXPECT_EQ(microphone->GetName(), model.Name);
    EXPECT_EQ(RegisteredNames(*microphone), RegisteredNames(plain)) << model.Name;
    EXPECT_EQ(ItemCount(*microphone, "Audio Quality"), 5) << model.Name << ": G.726 is offered";
    EXPECT_EQ(microphone->GetChannelCount(), 1) << model.Name;
    EXPECT_EQ(microphone->FindProperty("User Name", false, false)->GetValueText(), "pelor") << model.Name;
  }
}

TEST(CorvellVtzQ32Microphone, TwoChannelsOfG711WithoutAuthorisationOrCodecCommand) {
  // The second argument decides whether G.726 is offered. With false, Audio Quality has the single
  // G.711 item checked below.
  TWatched<CCorvellVtzQ32Microphone> withoutG726(true, false);
  EXPECT_EQ(withoutG726.GetTypeCode(), 48);
  EXPECT_EQ(withoutG726.GetName(), "VTZ-Q32 Microphone");
  EXPECT_EQ(withoutG726.GetChannelCount(), 2);
  EXPECT_EQ(withoutG726.GetSamplingFrequency(), 8000);
  // A fatal check, because the next line reads item 0.
  ASSERT_EQ(withoutG726.AudioQuality().GetItemCount(), 1);
  EXPECT_EQ(withoutG726.AudioQuality().GetItemText(0), "G711 64 Kbps");

  TWatched<CCorvellVtzQ32Microphone> microphone(true, true);
  microphone.Create(nullptr, nullptr, nullptr);
  microphone.Port().SetServerName("encoder.local");
  microphone.UserName().SetValue("admin");
  // One idle cycle queues the stream request. Taking it here also empties the queue, which the
  // later check for no commands relies on.
  microphone.OnIdleCommand(nullptr);
  ASSERT_EQ(microphone.TakeCommands().size(), 1U);
  ASSERT_TRUE(microphone.IsStreaming());
  // A setting of the device keeps the stream going.
  microphone.SetName("Encoder Microphone");
  // SendPropertyRequest works with an index, so the property is found by name first and then
  // turned into its position.
  const int32_t name = microphone.FindPropertyIndex(microphone.FindProperty("Name", false, false));
  // The result tells the two kinds of setting apart: false for Name, which leaves the stream
  // alone, true for Audio Quality below, which drops it. The pending mark is cleared in both
  // cases.
  EXPECT_FALSE(microphone.SendPropertyRequest(name));
  EXPECT_FALSE(microphone.GetProperty(name)->IsRequestPending());
  EXPECT_TRUE(microphone.IsStreaming());
  // A codec setting drops it and sends nothing. As a starting thread asks for both codec
  // settings, one drop serves both.
  microphone.AudioQuality().SetValue(2);
  microphone.OnThreadStart();
  const int32_t quality = microphone.FindPropertyIndex(&microphone.AudioQuality());
  EXPECT_TRUE(microphone.SendPropertyRequest(quality));
  EXPECT_FALSE(microphone.AudioQuality().IsRequestPending());
  // The request was sent for Audio Quality, yet this mark must go too; left standing, it would ask
  // for a second drop.
  EXPECT_FALSE(microphone.FindProperty("Sampling Frequency", false, false)->IsRequestPending());
  EXPECT_FALSE(microphone.IsStreaming());
  EXPECT_TRUE(microphone.TakeCommands().empty());

  for (int32_t cycle = 0; cycle < 2; ++cycle) {
    microphone.OnIdleCommand(nullptr);
    const std::vector<CCommandBlock> commands = microphone.TakeCommands();
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(commands[0].Address.ToString(), "GET /command/soundreceive.cgi");
    // The whole header text is compared, so an extra header of any kind fails. The user name set
    // above gives the missing Authorization its meaning.
    EXPECT_EQ(commands[0].Command.ToString(), "Host: encoder.local:80\r\n") << "no Authorization with a user name";
    SAudioInfo record;
    ASSERT_TRUE(record.Read(commands[0].Info));
    // Item 2 was chosen above, the same item that makes the JQM-Q10 ask for g726_32 in the live
    // test.
    EXPECT_EQ(record.Codec, eAudioCodecG711) << "whatever Audio Quality says";
    EXPECT_EQ(record.Channels, 2);
    EXPECT_EQ(record.SamplingFrequency, 8000);
    // 8000 samples of 8 bits give 64000 bit/s, the rate of one channel, although the record says
    // two.
    EXPECT_EQ(record.BitRate, 64000);
    // Not connected, the stream never started: the next cycle asks for it again.
  }
}

// The lines of the fake camera's next request block: "REQUEST ...", its "HEADER ..." lines.
std::vector<std::string> NextRequest(socket_peers::CListeningPeer& camera) {
  // Reads up to an END line or until ReadLine fails. A REQUEST line clears what was gathered
  // before it, so stray output ahead of the block is dropped. The result may be empty, which is
  // why callers check before they use element 0.
  std::vector<std::string> lines;
  std::string line;
  while (camera.ReadLine(line) && line != "END") {
    if (line.rfind("REQUEST ", 0) == 0) lines.clear();
    lines.push_back(line);
  }
  return lines;
}

// Streams the audio file from the project's fake camera on 127.0.0.1 (the route gets the
// file in writes of odd sizes) until the microphone stored the frames wanted.
template <class TMicrophone>
void StreamFromFakeCamera(TWatched<TMicrophone>& microphone, socket_peers::CListeningPeer& camera,
                          const CTempFolder& folder, const std::string& route, const std::string& audio,
                          int32_t frames) {
  // The codec route ends in a wildcard so that it matches with its query string, and its
  // Content-Length of 4 is "OK" plus CR LF. None of the write sizes is a multiple of 640 or 1280,
  // so the microphone cannot take one read for one frame.
  const std::string routes = folder.Write(
      "routes.json", "{\"/command/camera.cgi*\": {\"headers\": {\"Content-Length\": \"4\"}, \"body\": \"OK\\r\\n\"},"
                     " \"" + route + "\": {\"body_file\": \"" + audio +
                         "\", \"writes\": [331, 977, 1283, 59, 1801, 2], \"hold\": true}}");
  // The server has to run before its port number can be used below. A failed ASSERT leaves this
  // helper but not the calling test, which then stops at its own check for a first request.
  ASSERT_TRUE(camera.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py", routes},
                           "listening on port "));
  microphone.Create(nullptr, nullptr, nullptr);
  microphone.Port().SetServerName("127.0.0.1");
  microphone.Port().SetServerPort(camera.Port());
  microphone.AddReader();
  // Not fatal, so that the reader is removed even when the wait times out.
  EXPECT_TRUE(microphone.Record.WaitFor([&] { return microphone.Stored >= frames; }));
  microphone.RemoveReader();
}

// A model's microphone set to G.726 at 32 kbit/s sets the codec, then cuts the camera's
// ffmpeg-made G.726 stream into frames of 640 bytes, 160 ms apart.
TEST(CorvellModelMicrophone, StreamsG726FromALiveCamera) {
  const CTempFolder folder;
  std::string output;
  ASSERT_EQ(RunCommand(folder, "sox -n -r 8000 -c 1 -e signed -b 16 -t raw " + (folder / "pcm.raw") +
                                   " synth 2.56 sine 440 && ffmpeg -hide_banner -loglevel error -f s16le -ar 8000 -ac 1"
                                   " -i " + (folder / "pcm.raw") + " -c:a g726 -b:a 32k -f g726 " + (folder / "g726"),
                       &output),
            0)
      << output;
  const std::string audio = CTempFolder::ReadText(folder / "g726");
  // 32 kbit/s is 4000 bytes a second, so 2.56 s give 10240 bytes, exactly 16 frames of 640. No
  // partial frame is left over.
  ASSERT_EQ(audio.size(), 10240U);

  socket_peers::CListeningPeer camera;
  TWatched<CCorvellJqmQ10Microphone> microphone(false);
  microphone.AudioQuality().InitValue(2);
  StreamFromFakeCamera(microphone, camera, folder, "/audio", folder / "g726", 16);

  std::vector<std::string> request = NextRequest(camera);
  ASSERT_FALSE(request.empty());
  // The codec command must come before the audio request, since the stream that follows is already
  // expected in G.726.
  EXPECT_EQ(request[0], "REQUEST GET /command/camera.cgi?AudioIn=on&AudInCodec=g726_32");
  request = NextRequest(camera);
  ASSERT_FALSE(request.empty());
  EXPECT_EQ(request[0], "REQUEST GET /audio");
  const std::vector<SStoredAudioFrame> frames = StoredAudioFrames(microphone.Frames());
  ASSERT_EQ(frames.size(), 16U);
  std::string joined;
  for (size_t i = 0; i < frames.size(); ++i) {
    joined += frames[i].Bytes;
    // Times are taken relative to the first frame, as the start is not known beforehand; frame 15
    // lies at 2400 ms.
    EXPECT_EQ(frames[i].MsAfter(frames[0].Time), static_cast<int64_t>(160 * i));
    EXPECT_EQ(frames[i].Info.Codec, eAudioCodecG726);
    EXPECT_EQ(frames[i].Info.BitRate, 32000);
    EXPECT_EQ(frames[i].Info.DataLength, 640U);
  }
  // Compared inside EXPECT_TRUE so that a failure does not print 10240 bytes of binary data.
  EXPECT_TRUE(joined == audio) << "the stored frames, joined, are the camera's audio";
}

// The video encoder's microphone asks for its stereo stream without credentials and without
// a codec command; 1280 bytes of two channels are 80 ms.
TEST(CorvellVtzQ32Microphone, StreamsStereoMuLawFromALiveEncoder) {
  const CTempFolder folder;
  std::string output;
  ASSERT_EQ(RunCommand(folder, "sox -n -r 8000 -c 2 -e u-law -t raw " + (folder / "stereo.raw") +
                                   " synth 1.28 sine 440 sine 660",
                       &output),
            0)
      << output;
  const std::string audio = CTempFolder::ReadText(folder / "stereo.raw");
  // 1.28 s of 8000 samples in two channels of one byte make 20480 bytes, or 16 frames of 1280.
  ASSERT_EQ(audio.size(), 20480U);

  socket_peers::CListeningPeer encoder;
  TWatched<CCorvellVtzQ32Microphone> microphone(false, false);
  StreamFromFakeCamera(microphone, encoder, folder, "/command/soundreceive.cgi", folder / "stereo.raw", 16);

  const std::vector<std::string> request = NextRequest(encoder);
  ASSERT_FALSE(request.empty());
  // The fake camera would answer a codec command here as well, so finding the stream request first
  // shows that none was sent.
  EXPECT_EQ(request[0], "REQUEST GET /command/soundreceive.cgi") << "the stream is the first request";
  for (const std::string& line : request) EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
  const std::vector<SStoredAudioFrame> frames = StoredAudioFrames(microphone.Frames());
  ASSERT_EQ(frames.size(), 16U);
  std::string joined;
  for (size_t i = 0; i < frames.size(); ++i) {
    joined += frames[i].Bytes;
    // The step is 80 ms because both channels count: 1280 bytes at 16000 bytes a second. Counting
    // one channel would give 160.
    EXPECT_EQ(frames[i].MsAfter(frames[0].Time), static_cast<int64_t>(80 * i));
    EXPECT_EQ(frames[i].Info.Channels, 2);
    EXPECT_EQ(frames[i].Info.Codec, eAudioCodecG711);
  }
  EXPECT_TRUE(joined == audio) << "one stream, opened once";
}

}  // namespace
