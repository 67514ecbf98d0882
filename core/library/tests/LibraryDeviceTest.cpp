/*
 * Drives the library-backed encoder, audio and pan/tilt devices against a scripted device library,
 * and checks the JPEG, frame buffer and ring buffer helpers without one. A test hands its library
 * answers to Script before it builds the device, because counts and lists are already checked
 * right after construction. It then calls the device and compares what reached the library through
 * the log that Calls returns. Most audio tests take the place of the worker thread: Start sets the
 * parameters, and Fetch then runs one idle pass and one stream request at a time. The pan/tilt
 * tests build a camera, a library object and a head together through Make.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/camera/ShadowTourInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/library/LibraryBinding.h"
#include "core/library/LibraryFrames.h"
#include "core/library/SwitchingAudio.h"
#include "core/library/SwitchingEncoder.h"
#include "core/library/SwitchingPanTilt.h"
#include "core/library/tests/ScriptedLibrary.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TaggedDataArray.h"
#include "platform/os/TickCount.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// A property the owner does not have gives an empty list, the same result as a property without
// items.
std::vector<std::string> ItemTexts(CPropertyManager& owner, const char* name) {
  std::vector<std::string> texts;
  if (IProperty* property = Property(owner, name))
    for (int32_t item = 0; item < property->GetItemCount(); ++item) texts.push_back(property->GetItemText(item));
  return texts;
}

// Reads the values of the list rather than its display texts. A null property or one of another
// type fails the cast and gives an empty list.
std::vector<std::string> PresetNames(IProperty* property) {
  std::vector<std::string> names;
  const auto* presets = dynamic_cast<TListProperty<CStdStr>*>(property);
  if (presets != nullptr)
    for (int32_t item = 0; item < presets->GetItemCount(); ++item) names.push_back(presets->GetItemValue(item));
  return names;
}

// Log entries begin with the text of the library object they were made on, so comparing that part
// shows that each release reaches the object its own device loaded.
TEST_F(LibraryDevices, EachDeviceHoldsItsOwnObjectAndReleasesItOnce) {
  auto first = std::make_unique<CSwitchingEncoder>(true, kScripted);
  auto second = std::make_unique<CSwitchingEncoder>(true, kScripted);
  const std::vector<std::string> loads = Calls("Load");
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_NE(Object(loads[0]), Object(loads[1]));
  first.reset();
  ASSERT_EQ(Calls("Free"), std::vector<std::string>{Object(loads[0]) + " Free"});
  second.reset();
  EXPECT_EQ(Calls("Free").size(), 2u);
  EXPECT_EQ(Object(Calls("Free")[1]), Object(loads[1]));
}

TEST_F(LibraryDevices, TheBuiltPluginsAreFoundByTheirModelNames) {
  // The static keeps the count of the first load, so a repeated run in the same process compares
  // that count instead of loading the modules again.
  static const int32_t registered = LoadDeviceLibraryModules(MODEL_LIBRARY_DIR);
  EXPECT_GE(registered, 3);
  for (const char* model : {"JQM-Q21", "JQM-Q24", "VTZ-KB71"}) EXPECT_NE(FindDeviceLibraryModule(model), nullptr) << model;
  // A folder of no plug-ins registers nothing.
  EXPECT_EQ(LoadDeviceLibraryModules(Folder().Path()), 0);
}

// No module serves this model, so what is read here are the defaults the devices have on their
// own. The empty log at the end shows that none of these calls strayed to the scripted library.
TEST_F(LibraryDevices, AnUnservedModelKeepsItsDefaults) {
  CSwitchingEncoder encoder(true, "JQM-Q99");
  EXPECT_EQ(ValueText(encoder, "Manufacturer"), "Unknown");
  for (const char* count : {"Camera Max Count", "Audio Max Count", "IoBox Max Count"})
    EXPECT_EQ(ValueText(encoder, count), "0") << count;
  EXPECT_EQ(encoder.GetMaximumFrameRate(), INT32_MAX);
  CSwitchingAudio audio(true, "JQM-Q99");
  EXPECT_EQ(ValueText(audio, "Manufacturer"), "Unknown");
  audio.Create(nullptr, nullptr, nullptr);
  EXPECT_FALSE(audio.ApplyConnectInfo());
  CCommandBlock request;
  request.SetDescription("Request Stream");
  // Without a library a stream request has to fail cleanly through its result, after Create but
  // with no connection made.
  EXPECT_FALSE(audio.OnReceived(CCommandBlock(), request));
  CSwitchingPanTilt head(true, nullptr, "JQM-Q99");
  EXPECT_EQ(head.GetPresets(), nullptr);
  EXPECT_FALSE(head.StartShadowTour(1));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LibraryDevices, EncoderBudget) {
  Script("maker Acme\ncounts 4 1 4 1\nfractional 1\nframelimit 120\n");
  CSwitchingEncoder encoder(true, kScripted);
  EXPECT_EQ(ValueText(encoder, "Manufacturer"), "Acme");
  EXPECT_EQ(ValueText(encoder, "Camera Max Count"), "4");
  EXPECT_EQ(ValueText(encoder, "IoBox Max Count"), "4");
  EXPECT_EQ(ValueText(encoder, "Single Setting"), "1");
  ASSERT_EQ(encoder.GetMaximumFrameRate(), 120);
  EXPECT_TRUE(encoder.SetUsedFrameRate(90));
  // The limit itself is allowed: 90 in use plus 30 makes exactly 120, while 31 more makes 121 and
  // is refused.
  EXPECT_TRUE(encoder.CheckFrameRateBudget(30));
  EXPECT_FALSE(encoder.CheckFrameRateBudget(31));
  EXPECT_EQ(encoder.GetLastErrorText(), "[Encoder Total Framerate : 90] + [Increment Framerate : 31] > [Max FPS : 120] -> NG");
  // A total over the limit returns false but is still kept. That is why adding 0 fails next: 150 +
  // 0 is over 120, whereas the earlier 90 would have passed.
  EXPECT_FALSE(encoder.SetUsedFrameRate(150));
  EXPECT_FALSE(encoder.CheckFrameRateBudget(0));
}

TEST_F(LibraryDevices, EncoderWithoutALimit) {
  // CodecsRead tells whether the device gets as far as asking for the codec information. Its
  // release is counted, so a list that was read but not handed back would show up too.
  struct SCase {
    const char* Script;
    bool CodecsRead;
  };
  for (const SCase& test : {SCase{"fractional 0\nframelimit 120\n", false}, SCase{"fractional 1\nframelimit 0\n", true},
                            SCase{"deviceinfo -100\nfractional 1\nframelimit 120\n", false}}) {
    // Starts every case with an empty log. The third case expects no release directly after the
    // second one logged one.
    SetUp();
    Script(test.Script);
    CSwitchingEncoder encoder(true, kScripted);
    EXPECT_EQ(encoder.GetMaximumFrameRate(), INT32_MAX) << test.Script;
    EXPECT_EQ(Calls("ReleaseVideoCodecInfo").size(), test.CodecsRead ? 1u : 0u) << test.Script;
    // The sum passes the 32-bit range.
    encoder.SetUsedFrameRate(INT32_MAX);
    // The limit here is INT32_MAX itself, so a 32-bit sum would wrap to a negative number and pass
    // the check.
    EXPECT_FALSE(encoder.CheckFrameRateBudget(1));
  }
}

// An audio device driven hook by hook, as its worker thread drives it.
class LibraryAudio : public LibraryDevices {
 protected:
  // Must run before Fetch. With no worker thread the queued "Set Parameters" command is popped and
  // sent by hand, after which no parameters may be pending. A failed ASSERT leaves just this
  // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void Start(CSwitchingAudio& audio) {
    audio.Create(nullptr, nullptr, nullptr);
    audio.OnThreadStart();
    ASSERT_TRUE(audio.SendPropertyRequest(PropertyIndex(audio, "Audio Quality")));
    CCommandBlock command;
    ASSERT_TRUE(audio.PopCommand(command));
    ASSERT_EQ(command.GetDescription(), "Set Parameters");
    audio.OnSend(command);
    ASSERT_FALSE(audio.AreParametersPending());
  }
  // One idle pass and its stream request.
  static bool Fetch(CSwitchingAudio& audio) {
    audio.OnIdleCommand(nullptr);
    CCommandBlock command;
    // Commands queued ahead of the stream request are popped and dropped, so they have no effect
    // on the device.
    while (audio.PopCommand(command) && command.GetDescription() != "Request Stream") {
    }
    return audio.OnReceived(CCommandBlock(), command);
  }
  struct SStored {
    int32_t Length;
    CDateTime Time;
  };
  // Lists the stored chunks from oldest to newest, with the length of the frame's second part and
  // its time.
  static std::vector<SStored> Stored(CSwitchingAudio& audio) {
    std::vector<SStored> frames;
    CFrameRingBuffer& buffer = *audio.GetRingBuffer(0);
    // The loop below tests for the newest index after reading a frame, so an empty buffer has to
    // be turned away first.
    if (buffer.GetCount() == 0) return frames;
    for (int32_t index = buffer.GetOldestIndex();; ++index) {
      CDeviceFrame frame;
      CDateTime time;
      if (!buffer.GetFrameByIndex(index, frame, nullptr, &time)) break;
      frames.push_back({frame[1].GetLength(), time});
      if (index == buffer.GetNewestIndex()) break;
    }
    return frames;
  }
};

TEST_F(LibraryAudio, CapabilitiesBecomeTheQualityAndSourceLists) {
  // The second count is the number of audio inputs, which become "Input 1" and "Input 2". The four
  // bit rates of the one codec become four separate quality items.
  Script("counts 0 2 0 0\naudiocodec G726 1 40000,32000,24000,16000 800,640,480,320 8000\n");
  CSwitchingAudio audio(true, kScripted);
  EXPECT_EQ(ItemTexts(audio, "Audio Quality"),
            (std::vector<std::string>{"G726 40 Kbps", "G726 32 Kbps", "G726 24 Kbps", "G726 16 Kbps"}));
  EXPECT_EQ(ValueText(audio, "Audio Quality"), "G726 40 Kbps");
  EXPECT_EQ(audio.GetAudioSetting().bitRate.value, 16000);
  EXPECT_EQ(ItemTexts(audio, "Sampling Frequency"), std::vector<std::string>{"8 kHz"});
  EXPECT_EQ(ItemTexts(audio, "Audio Source"), (std::vector<std::string>{"Input 1", "Input 2"}));
  EXPECT_EQ(audio.GetAudioCodec(), eAudioCodecG726);
}

TEST_F(LibraryAudio, StreamBytesAreCutIntoTimedChunks) {
  // The answers are used up in order, one for each fetch. Chunks are 1280 bytes long, so the first
  // 3000 bytes give two chunks (2560 bytes) and leave 440 waiting for the next fetch.
  Script("audiocodec G711 1 64000 1280 8000\naudioframe 1 10 3000\naudioframe -301 10 840\n"
         "audioframe -200 10 0\naudioframe 1 10 0\naudioframe -200 10 0\naudioframe -200 10 0\n");
  CSwitchingAudio audio(true, kScripted);
  ASSERT_NO_FATAL_FAILURE(Start(audio));
  EXPECT_EQ(Arguments(Calls("SetConnectInfo")), std::vector<std::string>{"0.0.0.0:80 fune 3000 0"});
  EXPECT_EQ(Arguments(Calls("SetAudioCodec")), std::vector<std::string>{"G711 64000 1280 8000 1"});
  ASSERT_TRUE(Fetch(audio));
  std::vector<SStored> frames = Stored(audio);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].Length, 1280);
  // 1280 bytes at 64000 bits per second play for 1280 * 8 / 64000 = 0.16 s. The factor 10000 turns
  // the 160 milliseconds into the units of the time value.
  EXPECT_EQ((frames[1].Time - frames[0].Time).GetValue(), 160 * 10000);
  // The 440 bytes carried and 840 new ones make the third chunk, at the time its first byte had.
  ASSERT_TRUE(Fetch(audio));
  // This answer carried the result -301 instead of 1, yet its 840 bytes count as a good fetch and
  // are stored.
  frames = Stored(audio);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ((frames[2].Time - frames[1].Time).GetValue(), 160 * 10000);
  // A time-out, a fetch, and two time-outs in a row: only the second in a row stops the stream.
  EXPECT_FALSE(Fetch(audio));
  EXPECT_EQ(audio.GetErrorStatus() & kErrorStatusCommunication, kErrorStatusCommunication);
  // This fetch succeeds with no bytes at all. That is enough to clear the communication error and
  // to start the count of time-outs afresh.
  EXPECT_TRUE(Fetch(audio));
  EXPECT_EQ(audio.GetErrorStatus() & kErrorStatusCommunication, 0u);
  EXPECT_FALSE(Fetch(audio));
  EXPECT_TRUE(audio.IsStreamStarted());
  EXPECT_TRUE(Calls("StopAudioStream").empty());
  EXPECT_FALSE(Fetch(audio));
  EXPECT_FALSE(audio.IsStreamStarted());
  EXPECT_EQ(Calls("StopAudioStream").size(), 1u);
  // The fetches after the first one used the running stream and did not start it again.
  EXPECT_EQ(Calls("StartAudioStream").size(), 1u);
}

// The worker thread takes the device from its start to stored frames by itself.
TEST_F(LibraryAudio, ARunningDeviceStoresFramesOfItsStream) {
  // 1000 bytes hold three chunks of 320 and 40 bytes over, which is why exactly three frames are
  // expected below.
  Script("audiocodec G711 1 64000 320 8000\naudioframe 1 10 1000\n");
  CSwitchingAudio audio(false, kScripted);
  audio.Create(nullptr, nullptr, nullptr);
  // A reader keeps the device in use, which opens it.
  audio.AddReader();
  CFrameRingBuffer& buffer = *audio.GetRingBuffer(0);
  // Polls for at most 1000 * 10 ms, about ten seconds, so a worker that stores nothing fails the
  // count below instead of hanging the test.
  for (int32_t wait = 0; wait < 1000 && buffer.GetCount() < 3; ++wait) os::Sleep(10);
  audio.RemoveReader();
  audio.Close(true, false);
  EXPECT_EQ(buffer.GetCount(), 3);
  EXPECT_EQ(Arguments(Calls("SetAudioCodec")), std::vector<std::string>{"G711 64000 320 8000 1"});
  // The script's fetches after its frame time out: a worker that meets two in a row before the
  // device closes (a busy machine holding this thread) stops the stream and starts it again.
  EXPECT_GE(Calls("StartAudioStream").size(), 1u);
  EXPECT_FALSE(audio.IsStreamStarted());
}

TEST_F(LibraryAudio, CodeWordOrderAndPlayingTime) {
  struct SCase {
    int32_t Quality;
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> Expected;
  };
  // For quality 3 the bytes 88 C6 FA hold the 3-bit words 0 to 7, packed from the lowest bit up.
  // Packed from the highest bit down, the same words are 05 39 77. The single byte left over stays
  // as it is. Quality 2 has 4-bit words, so the halves of a byte change places (12 becomes 21),
  // again with the odd last byte untouched. Quality 1 is left unchanged.
  for (const SCase& test : {SCase{3, {0x88, 0xC6, 0xFA, 0x01}, {0x05, 0x39, 0x77, 0x01}},
                            SCase{2, {0x12, 0x34, 0x56, 0x78, 0x9A}, {0x21, 0x43, 0x65, 0x87, 0x9A}},
                            SCase{1, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}}}) {
    std::vector<uint8_t> bytes = test.Bytes;
    CSwitchingAudio::ReorderG726CodeWords(bytes.data(), static_cast<int32_t>(bytes.size()), test.Quality);
    EXPECT_EQ(bytes, test.Expected) << test.Quality;
  }
  EXPECT_EQ(CSwitchingAudio::ChunkPlayingTime(1280, 1, 64000), 160);
  // A bit rate of zero gives a playing time of 0 and must not end in a division by zero.
  EXPECT_EQ(CSwitchingAudio::ChunkPlayingTime(320, 1, 0), 0);
  // A codec of no channels.
  EXPECT_EQ(CSwitchingAudio::ChunkPlayingTime(320, 0, 64000), 0);
}

// ffmpeg's little-endian G.726 (the libraries' order), reordered, equals its big-endian G.726
// (the decoder's order), byte for byte.
TEST_F(LibraryAudio, ReorderedCodeWordsEqualTheBigEndianStream) {
  // Needs an ffmpeg with both G.726 encoders on the command path. At 8000 samples per second, 24k
  // means 3 bits a sample and 32k means 4, matching the word sizes of qualities 3 and 2.
  for (const auto& [quality, rate] : {std::pair{3, "24k"}, std::pair{2, "32k"}}) {
    // The generated tone is the same in both runs, so the two files differ just in how the code
    // words are packed.
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -ac 1 -b:a " + std::string(rate);
    const std::string little = Folder() / "little.g726", big = Folder() / "big.g726";
    const std::string command = "ffmpeg -hide_banner -loglevel error -y " + tone + " -c:a g726le -f g726le " + little +
                                " && ffmpeg -hide_banner -loglevel error -y " + tone + " -c:a g726 -f g726 " + big;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string bytes = CTempFolder::ReadText(little);
    // One second is about 3000 bytes at 24k and 4000 at 32k. The check keeps two nearly empty
    // files from passing as equal.
    ASSERT_GT(bytes.size(), 1000u);
    CSwitchingAudio::ReorderG726CodeWords(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                                          quality);
    EXPECT_TRUE(bytes == CTempFolder::ReadText(big)) << rate;
  }
}

TEST_F(LibraryAudio, LibraryParametersRoundTrip) {
  Script("counts 0 3 0 0\naudiocodec G711 1 64000 1280 8000,16000\naudiocodec G726 1 32000,24000 640,480 8000\n");
  CStructuredElement device("Device", "");
  {
    CSwitchingAudio stored(true, kScripted);
    // Nothing is written while the device has no id. The same call adds the element once an id is
    // set.
    stored.XmlExchangeLibraryParameters(device, true);
    EXPECT_EQ(device.GetChildCount(), 0);
    stored.SetDeviceId(7);
    stored.XmlExchangeLibraryParameters(device, true);
  }
  ASSERT_NE(device.FindChild("libraryparam"), nullptr);
  // No module serves this model, so the lists checked below can have come from the stored element
  // alone. Loading needs no device id.
  CSwitchingAudio loaded(true, "JQM-Q99");
  loaded.XmlExchangeLibraryParameters(device, false);
  EXPECT_EQ(ItemTexts(loaded, "Audio Quality"),
            (std::vector<std::string>{"G711 64 Kbps", "G726 32 Kbps", "G726 24 Kbps"}));
  // 8000 is listed by both codecs but appears once.
  EXPECT_EQ(ItemTexts(loaded, "Sampling Frequency"), (std::vector<std::string>{"8 kHz", "16 kHz"}));
  EXPECT_EQ(ItemTexts(loaded, "Audio Source"), (std::vector<std::string>{"Input 1", "Input 2", "Input 3"}));
  // A damaged channel count adds no entries.
  device.FindChild("libraryparam")->SetAttribute("channel", "100000");
  CSwitchingAudio damaged(true, "JQM-Q99");
  damaged.XmlExchangeLibraryParameters(device, false);
  EXPECT_TRUE(ItemTexts(damaged, "Audio Source").empty());
}

// A camera with the preset and shadow-tour counts of its model.
class CHeadCamera : public CCamera {
 public:
  CHeadCamera(int32_t presets, int32_t shadowTours) : CCamera(true) {
    m_PresetCount = presets;
    m_ShadowTourCount = shadowTours;
  }
};

// Holds the camera, the library object and the head that a test works on. The library object comes
// from the binding and is handed back to it, so the head does not own it.
class LibraryHead : public LibraryDevices {
 protected:
  // May be called again within a test: whatever the previous call built is taken down first. The
  // script is set before the library object is created.
  void Make(const std::string& script, int32_t presets, int32_t shadowTours) {
    TearDown();
    Script(script);
    m_Camera = std::make_unique<CHeadCamera>(presets, shadowTours);
    m_Binding = std::make_unique<CLibraryBinding>();
    m_Library = m_Binding->CreateObject(kScripted);
    ASSERT_NE(m_Library, nullptr);
    m_Head = std::make_unique<CSwitchingPanTilt>(true, m_Library, kScripted);
    m_Head->SetParent(m_Camera.get());
  }
  void TearDown() override {
    // The head goes first, since it works with both the library object and its parent camera. The
    // binding is still null when Make runs for the first time, so nothing is released then.
    m_Head.reset();
    if (m_Binding) m_Binding->ReleaseObject(m_Library);
    m_Camera.reset();
  }
  std::unique_ptr<CHeadCamera> m_Camera;
  std::unique_ptr<CLibraryBinding> m_Binding;
  CLibraryDevice* m_Library = nullptr;
  std::unique_ptr<CSwitchingPanTilt> m_Head;
};

TEST_F(LibraryHead, AnUpsideDownCameraIsMirrored) {
  ASSERT_NO_FATAL_FAILURE(Make("", 0, 0));
  // The angle 180 comes first, so the first logged call of each kind is the mirrored one.
  // Movements change sign. Points are mirrored on a scale of 10000: 2500 becomes 7500 and 4000
  // becomes 6000. The sizes of the area and of the picture stay as they are.
  for (int32_t angle : {180, 0}) {
    m_Head->MovePanTilt(30, -20, angle);
    m_Head->ZoomToPoint(2500, 4000, {640, 480}, angle);
    m_Head->ZoomToArea(2500, 4000, {100, 200}, {640, 480}, angle);
  }
  // Zoom takes no angle; its sign is turned around on the way to the library regardless of how the
  // camera hangs.
  m_Head->MoveZoom(5);
  EXPECT_EQ(Arguments(Calls("MovePanTilt")), (std::vector<std::string>{"-30 20", "30 -20"}));
  EXPECT_EQ(Arguments(Calls("ZoomToPoint")), (std::vector<std::string>{"7500 6000 640 480", "2500 4000 640 480"}));
  EXPECT_EQ(Arguments(Calls("ZoomToArea")),
            (std::vector<std::string>{"7500 6000 100 200 640 480", "2500 4000 100 200 640 480"}));
  EXPECT_EQ(Arguments(Calls("MoveZoom")), std::vector<std::string>{"-5"});
}

TEST_F(LibraryHead, AManualFocusMoveSwitchesAutomaticFocusOffOnce) {
  ASSERT_NO_FATAL_FAILURE(Make("", 0, 0));
  m_Head->MoveFocus(3, 0);
  m_Head->MoveFocus(4, 1);
  m_Head->MoveFocus(5, 1);
  // Three moves produce a single mode change, while all three movements are passed on.
  EXPECT_EQ(Arguments(Calls("SetFocusMode")), std::vector<std::string>{"0"});
  EXPECT_EQ(Arguments(Calls("MoveFocus")), (std::vector<std::string>{"3", "4", "5"}));
}

TEST_F(LibraryHead, PresetsAreReadWhileFewerThanSixteenAreKnown) {
  // Fifteen is the largest count that is still read again. Items run from 0 to 14, so the
  // library's preset 40 has no place in the list and is dropped.
  ASSERT_NO_FATAL_FAILURE(Make("presets 0:Door,3:Gate,40:Beyond\n", 15, 0));
  IProperty* presets = m_Head->GetPresets();
  ASSERT_NE(presets, nullptr);
  ASSERT_EQ(presets->GetItemCount(), 15);
  EXPECT_EQ(PresetNames(presets)[3], "Gate");
  m_Head->GetPresets();
  // Both calls of GetPresets asked the library, as the list is below the limit.
  EXPECT_EQ(Calls("GetPresetList").size(), 2u);
  m_Head->CallSelectedPreset("Gate");
  // A name that is not in the list reaches the library as preset -1 instead of being held back.
  m_Head->CallSelectedPreset("Nowhere");
  EXPECT_EQ(Arguments(Calls("CallPreset")), (std::vector<std::string>{"3", "-1"}));
  // A cleared preset is empty even while the library still names it.
  m_Head->ClearPreset(3);
  EXPECT_EQ(PresetNames(presets)[3], "");
  // Sixteen items are handed out as they are.
  ASSERT_NO_FATAL_FAILURE(Make("presets 0:Door\n", 16, 0));
  // Make has destroyed the previous head and camera, so the presets pointer taken above may not be
  // used from here on.
  m_Head->GetPresets();
  m_Head->GetPresets();
  EXPECT_EQ(Calls("GetPresetList").size(), 4u);
}

TEST_F(LibraryHead, ShadowToursOfTheCameraCount) {
  ASSERT_NO_FATAL_FAILURE(Make("shadowtours 1 30 60 2\n", 0, 2));
  SShadowTourInfo info;
  // A tour the camera knows keeps its settings.
  info.EachSettings[1].Enable = true;
  info.EachSettings[1].PeriodType = 5;
  ASSERT_TRUE(m_Head->InquireShadowTours(info));
  EXPECT_TRUE(info.SingleSettings.ShadowTourEnable);
  EXPECT_EQ(info.SingleSettings.MaxRecordTime, 60);
  // The size is checked before the entries are read, because indexing a missing tour would add it
  // and hide its absence.
  ASSERT_EQ(info.EachSettings.size(), 2u);
  EXPECT_EQ(info.EachSettings[1].PeriodType, 5);
  // Tour 2 was not known beforehand, so its values are filled in from the library.
  EXPECT_EQ(info.EachSettings[2].RecordedTime, 20);
  EXPECT_EQ(Calls("ReleaseShadowTours").size(), 1u);
  ASSERT_TRUE(m_Head->SetShadowTour(info));
  EXPECT_EQ(Arguments(Calls("SetShadowTour")), std::vector<std::string>{"1 30 0 1:1/0 2:0/0"});
  // A third tour is more than the camera's two. The call is refused before it reaches the library,
  // so the log still holds the one earlier entry.
  info.EachSettings[3] = SShadowTourEachSettings();
  EXPECT_FALSE(m_Head->SetShadowTour(info));
  EXPECT_EQ(Calls("SetShadowTour").size(), 1u);
}

}  // namespace

namespace {

// The returned length reaches just past the last FF D9. In the third case the first end is
// complete after 6 bytes and the last after 9, so cutting at the first one would lose the picture.
// Data that does not begin with FF D8 is reported as TooShort, as is a frame of three bytes.
TEST(LibraryFrames, JpegFramesAreCutAfterTheirLastEnd) {
  struct SCase {
    std::vector<uint8_t> Bytes;
    int32_t Length;
    EJpegFrameCheck Check;
  };
  const SCase cases[] = {
      {{0xFF, 0xD8, 0x01, 0xFF, 0xD9}, 5, EJpegFrameCheck::Valid},
      // Trailing bytes after the end.
      {{0xFF, 0xD8, 0x01, 0xFF, 0xD9, 0x00, 0x00}, 5, EJpegFrameCheck::Valid},
      // A thumbnail's end inside the picture, then the picture's own end and a trailer.
      {{0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xD9, 0x02, 0xFF, 0xD9, 0x00}, 9, EJpegFrameCheck::Valid},
      {{0xFF, 0xD8, 0x01, 0x02, 0x03}, 0, EJpegFrameCheck::NoEnd},
      {{0xFF, 0xD8, 0xD9}, 0, EJpegFrameCheck::TooShort},
      {{0x00, 0xD8, 0xFF, 0xD9}, 0, EJpegFrameCheck::TooShort},
  };
  for (const SCase& test : cases) {
    // Starts out as Valid, so the failing cases also prove that the function writes its result.
    EJpegFrameCheck check = EJpegFrameCheck::Valid;
    EXPECT_EQ(CheckJpegFrame(test.Bytes.data(), static_cast<int32_t>(test.Bytes.size()), check), test.Length);
    EXPECT_EQ(check, test.Check);
  }
}

TEST(LibraryFrames, TheLentBufferGrowsUpToItsLimit) {
  CLibraryFrameBuffer buffer;
  // Ten bytes more than the buffer starts with, so Assign has to grow it.
  const std::vector<uint8_t> large(CLibraryFrameBuffer::kInitialBytes + 10, 0x5A);
  ASSERT_TRUE(buffer.Assign(large.data(), static_cast<int32_t>(large.size())));
  EXPECT_EQ(buffer.GetLength(), static_cast<int32_t>(large.size()));
  EXPECT_EQ(buffer.GetBytes()[large.size() - 1], 0x5A);
  // The limit itself may be reserved; one byte more or a negative size is refused.
  EXPECT_TRUE(buffer.Reserve(CLibraryFrameBuffer::kLimitBytes));
  EXPECT_FALSE(buffer.Reserve(CLibraryFrameBuffer::kLimitBytes + 1));
  EXPECT_FALSE(buffer.Reserve(-1));
  // A length beyond the limit is cut back to it rather than rejected.
  buffer.SetLength(CLibraryFrameBuffer::kLimitBytes + 5);
  EXPECT_EQ(buffer.GetLength(), CLibraryFrameBuffer::kLimitBytes);
}

// The choice yields an index that RingBufferOfIndex then turns into a buffer for the stream type,
// so both are tested as a pair.
TEST(LibraryFrames, ReadersTakeTheRingBufferOfTheirTrigger) {
  struct SCase {
    SRingBufferChoice Choice;
    int32_t Trigger;
    int32_t Buffer;
  };
  const SCase cases[] = {
      {{0, true, true, {7, 7, 7}}, 4, 0},
      // One stream per codec: a recorder whose codec differs reads the second buffer.
      {{1, false, true, {}}, 4, 1},
      {{1, false, false, {}}, 4, 0},
      {{1, true, false, {}}, 2, 1},
      {{1, true, true, {}}, 1, 0},
      // A stream per instance: the first running one with the trigger's bit.
      {{2, false, false, {1, 2, 4}}, 16, 2},
      {{3, false, false, {1, 6, 4}}, 2, 1},
      {{2, false, false, {3, 0, 0}}, 4, 0},
      {{5, true, true, {7, 7, 7}}, 4, 0},
  };
  // With stream type 1, trigger 2 follows the first flag and trigger 4 the second, while trigger 1
  // stays on buffer 0. With one stream per instance, trigger 2 stops at the 6 in {1, 6, 4}, since
  // 6 contains bit 2. Trigger 4 finds no match in {3, 0, 0} and falls back to buffer 0.
  for (const SCase& test : cases) {
    const int32_t index = ChooseRingBufferIndex(test.Choice, test.Trigger);
    EXPECT_EQ(RingBufferOfIndex(test.Choice.StreamType, index), test.Buffer)
        << test.Choice.StreamType << " " << test.Trigger;
  }
  // An index beyond the buffers of its stream type also falls back to buffer 0: type 2 reaches up
  // to index 2 and type 1 up to index 1.
  EXPECT_EQ(RingBufferOfIndex(2, 3), 0);
  EXPECT_EQ(RingBufferOfIndex(1, 2), 0);
}

}  // namespace
