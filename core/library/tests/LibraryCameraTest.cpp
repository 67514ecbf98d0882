// The library-backed camera against the scripted model (codes the plug-ins never give) and
// against a built plug-in talking to the fake camera.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/library/LibraryBinding.h"
#include "core/library/SwitchingCamera.h"
#include "core/library/SwitchingPanTilt.h"
#include "core/library/tests/ScriptedLibrary.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TaggedDataArray.h"
#include "platform/os/TickCount.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/tests/support/CameraPeers.h"

namespace {

// "text=value" per item.
std::string Items(CPropertyManager& owner, const char* name) {
  std::string items;
  // A missing property and one of another type both give "(none)", while an existing list without
  // items gives an empty string, so a comparison can tell the two apart.
  const auto* list = dynamic_cast<TListProperty<int32_t>*>(Property(owner, name));
  if (list == nullptr) return "(none)";
  for (int32_t item = 0; item < list->GetItemCount(); ++item)
    items += (items.empty() ? "" : " ") + std::string(list->GetItemText(item)) + "=" +
             std::to_string(list->GetItemValue(item));
  return items;
}

// The sentinel -99999 stands for a property that is missing or does not hold an integer. A failed
// comparison then shows that number and the test goes on, with no null pointer followed.
int32_t Value(CPropertyManager& owner, const char* name) {
  const auto* list = dynamic_cast<TProperty<int32_t>*>(Property(owner, name));
  return list != nullptr ? list->GetValue() : -99999;
}

// The ability mask travels in the Status field of the shadow-tour record. It is made unsigned here
// so that it can be tested bit by bit against the eCameraCan constants.
uint32_t Capabilities(CCamera& camera) {
  SShadowTourStatus record;
  camera.GetCapabilities(record);
  return static_cast<uint32_t>(record.Status);
}

// Takes the queue empty and gives the descriptions in the order they were popped. The commands are
// not run, so a camera that waits for one of them goes on waiting. Tests also call this just to
// throw away what the construction queued, so that the next call shows only what followed.
std::vector<std::string> Drain(CDevice& device) {
  std::vector<std::string> queued;
  CCommandBlock command;
  while (device.PopCommand(command)) queued.push_back(command.GetDescription());
  return queued;
}

// Reads the bytes unchanged, zeros included. A file that cannot be opened gives an empty string
// and no error.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the whole file is on disk before
// a camera built afterwards reads it. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The script's folder, as the scripted model reads it for every new object.
class LibraryCamera : public ::testing::Test {
 protected:
  // The test framework calls this once for each fixture class, the derived ones included. The
  // static flag keeps the class registration and the loading of the modules to one run per
  // process.
  static void SetUpTestSuite() {
    static const bool loaded = [] {
      RegisterLibraryDeviceClasses();
      LoadDeviceLibraryModules(SCRIPTED_MODEL_FOLDER);
      LoadDeviceLibraryModules(MODEL_LIBRARY_DIR);
      // Only the scripted model is looked for here. Tests that need a built plug-in check for
      // themselves that their camera got a main device.
      return FindDeviceLibraryModule(kScripted) != nullptr;
    }();
    ASSERT_TRUE(loaded);
  }
  // The folder must be in the environment before a test builds a camera, because a library object
  // reads its script from there when it is made. The last argument 1 overwrites the folder of the
  // test before.
  void SetUp() override {
    setenv("REELVANT_SCRIPTED_MODEL", m_Folder.Path().c_str(), 1);
    Script("");
  }
  // Writes a new script and empties the call log. It has to come before the camera it is meant
  // for, and calls counted later are only those made since. Loops that build one camera per case
  // call it first, so the clean-up of the camera before is not counted either.
  void Script(const std::string& lines) {
    CTempFolder::WriteText(m_Folder / "script", lines);
    CTempFolder::WriteText(m_Folder / "calls", "");
  }
  // A log line holds the object, the operation and its arguments. The object is cut off, so the
  // same call made by two objects compares equal, and the arguments stay: a line ending in
  // "SetDayNightMode 20" is returned as exactly that text.
  std::vector<std::string> Calls(const std::string& operation) {
    std::vector<std::string> calls;
    std::istringstream lines(CTempFolder::ReadText(m_Folder / "calls"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string object, name;
      words >> object >> name;
      if (name == operation) calls.push_back(line.substr(line.find(name)));
    }
    return calls;
  }
  // The camera as its worker thread leaves it after the first "Set Parameters".
  static void Prepare(CSwitchingCamera& camera) {
    // The command is built by hand and applied directly, so commands that the camera queued itself
    // stay in its queue. The failed assertion in a helper leaves only the helper, and the calling
    // test runs on.
    camera.Create(nullptr, nullptr, nullptr);
    CCommandBlock command;
    command.SetDescription("Set Parameters");
    camera.ApplyLibraryParameters(command);
    ASSERT_FALSE(camera.AreParametersPending());
  }
  // One idle pass and its frame request; whether a frame was stored.
  static bool Fetch(CSwitchingCamera& camera) {
    // The idle pass is what starts streams and queues the frame request. Other commands found
    // before the request are popped and dropped, so a test that wants to see them has to drain the
    // queue before it fetches.
    camera.OnIdleCommand(nullptr);
    CCommandBlock command;
    bool queued = false;
    while (!queued && camera.PopCommand(command)) queued = command.GetDescription() == "Request Frame";
    // At this point the command may still hold the last one popped, of another kind. Both its
    // description and its info are therefore set anew.
    if (!queued) {
      // A camera that asks for no frame answers none when asked all the same.
      command.SetDescription("Request Frame");
      command.Info = SImageInfo().ToDataArray();
    }
    return camera.OnReceived(CCommandBlock(), command);
  }
  // Looks only at the newest frame of the instance's ring buffer. No frame and a frame without
  // that part both give an empty string. The length is passed on explicitly because picture bytes
  // contain zeros.
  static std::string StoredPart(CSwitchingCamera& camera, int32_t tag, int32_t instance = 0) {
    CDeviceFrame frame;
    if (!camera.GetRingBuffer(instance)->GetNewest(frame)) return std::string();
    CTaggedDataArray part;
    if (!frame.FindTag(tag, part)) return std::string();
    return std::string(reinterpret_cast<const char*>(part.GetData()), static_cast<size_t>(part.GetLength()));
  }

  // A new fixture object is made for each test, so each has its own folder with the script, the
  // call log and the frame files.
  CTempFolder m_Folder;
};

// No loaded library serves this model, so the camera has to stand on its own defaults. It is made
// through the class registry, the way the device manager's cameras are looked up by category and
// type.
TEST_F(LibraryCamera, AnUnservedModelIsAPlainCameraWithDefaults) {
  const FDeviceConstructor make = FindDeviceClass(eDeviceCategoryCamera, eDeviceTypeLibraryDevice);
  ASSERT_NE(make, nullptr);
  std::unique_ptr<CDevice> device(make(true, "JQM-Q99"));
  auto* camera = dynamic_cast<CSwitchingCamera*>(device.get());
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetTypeCode(), 61);
  EXPECT_EQ(camera->GetName(), "JQM-Q99 Video");
  EXPECT_EQ(ValueText(*camera, "Manufacturer"), "Unknown");
  EXPECT_EQ(ValueText(*camera, "User Name"), "fune");
  EXPECT_EQ(ValueText(*camera, "Use Meta Data"), "0");
  EXPECT_EQ(Value(*camera, "Camera Platform"), 6);
  // The head exists and knows its camera even though there is no library object to give it.
  // Callers can therefore use the head without asking first whether the model was found.
  ASSERT_NE(camera->GetPanTiltHead(), nullptr);
  EXPECT_EQ(camera->GetPanTiltHead()->GetParent(), camera);
  EXPECT_EQ(camera->GetMainDevice(), nullptr);
  camera->Create(nullptr, nullptr, nullptr);
  // Without a library object there is nothing to connect, which is reported as false. The fetch
  // after it must likewise end without a stored frame.
  EXPECT_FALSE(camera->ApplyConnectInfo());
  EXPECT_FALSE(Fetch(*camera));
  EXPECT_EQ(camera->GetRingBuffer(0)->GetCount(), 0);
}

TEST_F(LibraryCamera, DestructionHandsBackMainAndInstanceObjectsOnce) {
  { CSwitchingCamera camera(true, kScripted); }
  // One object is the camera's main one and the other belongs to instance 0. The inner block has
  // ended the camera's life before the log is read, so the number of objects freed can be set
  // against the number loaded.
  EXPECT_EQ(Calls("Load").size(), 2u);
  EXPECT_EQ(Calls("Free").size(), 2u);
}

// The lists a reading builds from the codec list, and what a second reading keeps.
TEST_F(LibraryCamera, CodecListsBecomeListsWithUniqueValuesAndKeptSelections) {
  // A videocodec line gives the codec, its sizes as text:width:height, then frame rates, JPEG
  // qualities, bit rates and GOV lengths, with "-" for a list the codec lacks. MPEG4 here has no
  // qualities, three bit rates and the GOV lengths 5 and 30.
  Script(
      "counts 2 0 0 0\n"
      "fractional 1\n"
      "videocodec JPEG 640x480:640:480,320x240:320:240 1,5,10,30 10,50,90 - -\n"
      "videocodec MPEG4 640x480:640:480,1280x960:1280:960 1,15,30 - 512,1024,2048 5,30\n"
      "videocodec XVID 640x480:640:480 - - - 7\n");
  CSwitchingCamera camera(true, kScripted);
  EXPECT_EQ(Items(camera, "Video Source"), "Input 1=1 Input 2=2");
  // XVID is not a codec the camera knows, so it adds no entry here. Its size still enters "Default
  // Resolution" below.
  EXPECT_EQ(Items(camera, "Video Codec"), "JPEG=0 MPEG4=1 MPEG4(I frame)=7");
  EXPECT_EQ(Value(camera, "Video Codec"), 1);
  // The same width in another codec gets the next free value.
  EXPECT_EQ(Items(camera, "Default Resolution"), "640x480=640 320x240=320 640x480=641 1280x960=1280 640x480=642");
  // The per-codec list takes over the values given in "Default Resolution". A value thus names a
  // codec and a size together: 640 is the JPEG picture, 641 the MPEG4 picture of the same width.
  EXPECT_EQ(Items(camera, "Mpeg4 Resolution List"), "640x480=641 1280x960=1280");
  EXPECT_EQ(Value(camera, "Mpeg4 Resolution List"), 1280);
  // Values are hundredths of a frame per second, so 25 is 0.25 fps and 1500 is 15 fps. The three
  // rates below one come from the fractional setting of the script, not from the codec's own list
  // of 1, 15 and 30.
  EXPECT_EQ(Items(camera, "Mpeg4 Frame Rate List"), "0.25fps=25 0.33fps=33 0.5fps=50 1=100 15=1500 30=3000");
  // The first reading chooses the middle one of the three entries the script gives: 15 of 1, 15,
  // 30, quality 50 of 10, 50, 90, and bit rate 1024 of 512, 1024, 2048.
  EXPECT_EQ(Value(camera, "Mpeg4 Frame Rate List"), 1500);
  EXPECT_EQ(Value(camera, "Jpeg Quality List"), 50);
  EXPECT_EQ(Value(camera, "Mpeg4 BitRate List"), 1024);
  EXPECT_EQ(Items(camera, "Alarm Mpeg4 BitRate List"), Items(camera, "Mpeg4 BitRate List"));
  EXPECT_EQ(Items(camera, "Schedule Video Codec"), Items(camera, "Video Codec"));
  // Instance 0 names the selected codec as the library does; the unknown codec's GOV is last.
  const std::vector<SLibDVideoChannelSetting> instances = camera.GetInstanceSettings();
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0].codecName, "MPEG4");
  EXPECT_EQ(instances[0].gov.value, 7);

  // The user's choices survive a reading, a fractional rate among them.
  auto* rates = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Mpeg4 Frame Rate List"));
  auto* sizes = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Mpeg4 Resolution List"));
  auto* codec = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Video Codec"));
  auto* alarmCodec = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Alarm Video Codec"));
  // The four choices all differ from what the first reading selected, so a reading that fell back
  // to its defaults would show in each of them.
  rates->InitValue(33);
  sizes->InitValue(641);
  codec->InitValue(0);
  alarmCodec->InitValue(7);
  camera.ReadLibraryCapabilities();
  EXPECT_EQ(Value(camera, "Mpeg4 Frame Rate List"), 33);
  // The text is compared as well as the value, since both have to belong to the same fractional
  // item after the list has been filled again.
  EXPECT_EQ(ValueText(camera, "Mpeg4 Frame Rate List"), "0.33fps");
  EXPECT_EQ(Value(camera, "Mpeg4 Resolution List"), 641);
  EXPECT_EQ(Value(camera, "Video Codec"), 0);
  EXPECT_EQ(Value(camera, "Alarm Video Codec"), 7);
  // The record of instance 0 is derived from the selection again at the reading. It said MPEG4
  // before and has to follow the user's JPEG now.
  EXPECT_EQ(camera.GetInstanceSettings()[0].codecName, "JPEG");
}

TEST_F(LibraryCamera, DayNightCodesBecomeModesAndTheFirstIsSent) {
  Script("daynight 10,20,99\n");
  CSwitchingCamera camera(true, kScripted);
  // Library codes and property values are two number ranges: code 10 is offered as mode 1 and code
  // 20 as mode 2. The way back, from mode to code, is checked with the queued commands further
  // down.
  EXPECT_EQ(Items(camera, "DayNight Mode"), "Auto=1 Day Mode=2 Disable=0");
  EXPECT_EQ(Value(camera, "DayNight Mode"), 1);
  EXPECT_NE(Capabilities(camera) & eCameraCanDayNight, 0u);
  // Nobody has set the property, yet its request waits already. That is how the selected mode
  // reaches the camera without the user touching the list.
  EXPECT_TRUE(Property(camera, "DayNight Mode")->IsRequestPending());
}

// A property request as the worker thread's caller raises it: what instance 0 gets and
// which commands follow.
TEST_F(LibraryCamera, PropertyRequestsChooseTheCodecsEntries) {
  // The two codecs have different largest bit rates, 2048 and 4096, and different GOV lists. A
  // choice made from the wrong codec's lists would therefore show in the numbers.
  Script(
      "videocodec MPEG4 640x480:640:480 1,10,15,30 - 512,1024,2048 5,15,30\n"
      "videocodec H.264 640x480:640:480 1,30 - 256,4096 30\n");
  // Only the entries of the requested property are chosen anew (-1: not looked at).
  struct SCase {
    const char* Name;
    const char* Property;
    int32_t Value;
    int32_t FrameRate, BitRate, Gov;
  };
  // An interval is in milliseconds, so 100 gives 1000 / 100 = 10 fps, and 0 gives the largest rate
  // offered. Image quality is a percentage of the largest bit rate: 50 percent of 2048 is 1024 and
  // 25 percent is 512. The expected GOV of 30 is the last entry of 5, 15, 30.
  const SCase cases[] = {
      {"no interval means 30 fps", "Interval", 0, 30, -1, -1},
      {"100 ms is 10 fps", "Interval", 100, 10, -1, -1},
      {"half the largest bit rate", "Image Quality", 50, -1, 1024, 30},
      {"a quarter takes the next bit rate up", "Image Quality", 25, -1, 512, 30},
  };
  for (const SCase& test : cases) {
    // Each case gets a new camera, so that what one request chose cannot pass for the result of
    // the next.
    CSwitchingCamera camera(true, kScripted);
    camera.Create(nullptr, nullptr, nullptr);
    // Removes what construction and Create queued. The comparison at the end of the case demands
    // one command and no other.
    Drain(camera);
    ASSERT_EQ(camera.GetInstanceSettings()[0].codecName, "MPEG4");
    auto* property = dynamic_cast<TProperty<int32_t>*>(Property(camera, test.Property));
    ASSERT_NE(property, nullptr) << test.Name;
    property->SetValue(test.Value);
    // SetValue alone does not change the instance record in this test's view. The record, the
    // queued command and the pending mark are read only after the request has been sent.
    ASSERT_TRUE(camera.SendPropertyRequest(PropertyIndex(camera, test.Property))) << test.Name;
    const SLibDVideoChannelSetting instance = camera.GetInstanceSettings()[0];
    if (test.FrameRate >= 0) {
      EXPECT_EQ(instance.frameRate.value, test.FrameRate) << test.Name;
    }
    if (test.BitRate >= 0) {
      EXPECT_EQ(instance.bitRate.value, test.BitRate) << test.Name;
    }
    if (test.Gov >= 0) {
      EXPECT_EQ(instance.gov.value, test.Gov) << test.Name;
    }
    EXPECT_EQ(Drain(camera), std::vector<std::string>{"Set Parameters"}) << test.Name;
    // The record is already changed, but the camera counts as unconfigured until the queued
    // command has been applied.
    EXPECT_TRUE(camera.AreParametersPending()) << test.Name;
  }

  // A codec change chooses every entry anew from that codec's lists.
  CSwitchingCamera camera(true, kScripted);
  Drain(camera);
  auto* codec = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Video Codec"));
  // Makes sure that value 4 is offered before it is set, so a missing codec fails here and not as
  // a puzzling record below.
  ASSERT_GE(codec->IndexOfValue(4), 0);
  codec->SetValue(4);
  ASSERT_TRUE(camera.SendPropertyRequest(PropertyIndex(camera, "Video Codec")));
  EXPECT_EQ(camera.GetInstanceSettings()[0].codecName, "H.264");
  // 4096 is the larger of H.264's own 256 and 4096. Nothing of the bit rate chosen for MPEG4 is
  // carried over.
  EXPECT_EQ(camera.GetInstanceSettings()[0].bitRate.value, 4096);
}

TEST_F(LibraryCamera, TheIFrameModeStreamsMpeg4WithItsFirstGov) {
  // The fractional setting is given because this test needs the I-frame entry, value 7, in the
  // codec list. Three GOV lengths make the first one distinguishable from the last.
  Script("fractional 1\nvideocodec MPEG4 640x480:640:480 1,30 - 512,1024 5,15,30\n");
  CSwitchingCamera camera(true, kScripted);
  auto* codec = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Video Codec"));
  ASSERT_GE(codec->IndexOfValue(7), 0);
  codec->SetValue(7);
  ASSERT_TRUE(camera.SendPropertyRequest(PropertyIndex(camera, "Video Codec")));
  // The I-frame mode exists only in the property list. Towards the library it is plain MPEG4, told
  // apart by its GOV of 5, the first of 5, 15, 30, where the quality requests above choose 30.
  EXPECT_EQ(camera.GetInstanceSettings()[0].codecName, "MPEG4");
  EXPECT_EQ(camera.GetInstanceSettings()[0].gov.value, 5);
}

TEST_F(LibraryCamera, RendilOnSwitchesClarivexBackOnAndQueuesItsCommand) {
  CSwitchingCamera camera(true, kScripted);
  Drain(camera);
  auto* clarivex = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Clarivex Mode"));
  auto* rendil = dynamic_cast<TProperty<int32_t>*>(Property(camera, "Rendil Mode"));
  ASSERT_NE(clarivex, nullptr);
  // Both starting values are chosen so that the effect shows: 3 is not the mode expected
  // afterwards, and from 0 the step to 1 is a real change.
  clarivex->InitValue(3);
  rendil->InitValue(0);
  rendil->SetValue(1);
  ASSERT_TRUE(camera.SendPropertyRequest(PropertyIndex(camera, "Rendil Mode")));
  EXPECT_EQ(clarivex->GetValue(), 1);
  // The change of the other property comes along silently. One command is queued, the one for the
  // property that was requested.
  EXPECT_EQ(Drain(camera), std::vector<std::string>{"Set Rendil Parameters"});
}

TEST_F(LibraryCamera, ACredentialsChangeWhileStreamingRestartsTheStreams) {
  Script("videocodec JPEG 640x480:640:480 1,10 10,50 - -\n");
  CSwitchingCamera camera(true, kScripted);
  Prepare(camera);
  // The parameters are no longer pending after Prepare, and this pass starts the stream. The drain
  // after it leaves an empty queue for the part under test.
  camera.OnIdleCommand(nullptr);
  ASSERT_TRUE(camera.IsInstanceStarted(0));
  Drain(camera);
  auto* user = dynamic_cast<TProperty<CStdStr>*>(Property(camera, "User Name"));
  user->SetValue(CStdStr("admin"));
  ASSERT_TRUE(camera.SendPropertyRequest(PropertyIndex(camera, "User Name")));
  // The stream is down as soon as the request returns, before a further idle pass has run. The old
  // connection thus does not stream on with the old user name.
  EXPECT_FALSE(camera.IsInstanceStarted(0));
  EXPECT_EQ(Calls("StopVideoStream").size(), 1u);
  // The next idle pass starts the stream again with the same objects.
  camera.OnIdleCommand(nullptr);
  EXPECT_TRUE(camera.IsInstanceStarted(0));
  // Two is the number loaded by the construction alone, so restarting the stream made no new
  // library object.
  EXPECT_EQ(Calls("Load").size(), 2u);
}

// Frames of the scripted model: what is stored, cut or dropped, and what is reported.
class LibraryCameraFrames : public LibraryCamera {
 protected:
  // The base set-up comes first because it prepares the script and the environment. If the picture
  // cannot be made, the fatal failure here keeps the test body from running. Its size of 160x120
  // is the one the scripts of these tests announce.
  void SetUp() override {
    LibraryCamera::SetUp();
    m_Jpeg = m_Folder / "picture.jpg";
    const std::string command = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120 -frames:v 1 -y " + m_Jpeg;
    ASSERT_EQ(std::system(command.c_str()), 0);
    m_Picture = ReadFile(m_Jpeg);
    ASSERT_GT(m_Picture.size(), 100u);
  }
  // Gives back the full path, ready to be put into a videoframe line of the script.
  std::string Frame(const std::string& name, const std::string& bytes) {
    WriteFile(m_Folder / name, bytes);
    return m_Folder / name;
  }
  std::string m_Jpeg;
  std::string m_Picture;
};

TEST_F(LibraryCameraFrames, JpegPicturesAreCutAfterTheirLastEndMarker) {
  // A thumbnail inside the picture ends with its own FF D9 before the picture does.
  const std::string withThumbnail = m_Picture.substr(0, 2) + std::string("\xFF\xE1\x00\x08XX\xFF\xD9", 8) +
                                    m_Picture.substr(2);
  // Expected holds the bytes that must be in the ring buffer, not those delivered. It is empty for
  // a picture that is refused, which is also what StoredPart gives when there is no frame.
  struct SCase {
    const char* Name;
    std::string Bytes;
    bool Stored;
    std::string Expected;
  };
  // The cut is found from the back. With "trail" appended to the picture with a thumbnail, the
  // last end marker is the picture's own, and only the five letters go. A search from the front
  // would stop inside the thumbnail. A picture lacking either marker is dropped whole, and so is
  // one of three bytes, although it begins correctly.
  const SCase cases[] = {
      {"whole picture", m_Picture, true, m_Picture},
      {"two zero bytes after the end", m_Picture + std::string(2, '\0'), true, m_Picture},
      {"thumbnail and trailing bytes", withThumbnail + "trail", true, withThumbnail},
      {"no end marker", m_Picture.substr(0, m_Picture.size() - 2), false, ""},
      {"no start marker", "ab" + m_Picture.substr(2), false, ""},
      {"three bytes", std::string("\xFF\xD8\xFF", 3), false, ""},
  };
  for (const SCase& test : cases) {
    // A videoframe line gives the result code of the fetch, the library's frame type and the file
    // with the bytes. Code 1 is a delivered frame and type 0 a JPEG picture.
    Script("videocodec JPEG 160x120:160:120 10 50 - -\nvideoframe 1 0 " + Frame("frame", test.Bytes) + "\n");
    CSwitchingCamera camera(true, kScripted);
    Prepare(camera);
    EXPECT_EQ(Fetch(camera), test.Stored) << test.Name;
    EXPECT_EQ(StoredPart(camera, eFramePartImageData), test.Expected) << test.Name;
    // A dropped picture leaves no image info behind, and reading one would fail the case.
    if (!test.Stored) continue;
    SImageInfo info;
    const std::string stored = StoredPart(camera, eFramePartImageInfo);
    ASSERT_TRUE(info.Read(CDataArray(stored.data(), static_cast<int32_t>(stored.size())))) << test.Name;
    // The stored frame type is the camera's own numbering: the library delivered this picture as
    // type 0 and it is stored as 1.
    EXPECT_EQ(info.FrameType, 1) << test.Name;
    EXPECT_EQ(info.Width, 160) << test.Name;
    EXPECT_EQ(info.Height, 120) << test.Name;
    // The length counts the bytes after the cut, so readers of the frame do not run into the
    // trailing ones.
    EXPECT_EQ(info.DataLength, test.Expected.size()) << test.Name;
  }
}

TEST_F(LibraryCameraFrames, VideoIsStoredFromItsFirstKeyFrame) {
  // Type 11 marks the P-frames and type 10 the I-frame, as the contents of the three files say.
  // Each fetch takes the next line of the script.
  Script(
      "videocodec MPEG4 160x120:160:120 10 - 512 10\n"
      "videoframe 1 11 " + Frame("p1", "P-frame one") + "\n"
      "videoframe 1 10 " + Frame("i", "I-frame") + "\n"
      "videoframe 1 11 " + Frame("p2", "P-frame two") + "\n");
  CSwitchingCamera camera(true, kScripted);
  Prepare(camera);
  // A P-frame needs the picture before it to be decoded. Before a key frame has arrived it is
  // therefore dropped, and the count stays at zero.
  EXPECT_FALSE(Fetch(camera));
  EXPECT_EQ(camera.GetRingBuffer(0)->GetCount(), 0);
  EXPECT_TRUE(Fetch(camera));
  EXPECT_EQ(StoredPart(camera, eFramePartImageData), "I-frame");
  EXPECT_TRUE(Fetch(camera));
  EXPECT_EQ(StoredPart(camera, eFramePartImageData), "P-frame two");
  // Two of the three frames delivered are stored. Once the I-frame is in, the P-frame after it is
  // kept.
  EXPECT_EQ(camera.GetRingBuffer(0)->GetCount(), 2);
}

TEST_F(LibraryCameraFrames, FetchResultsAndTheVideoLossTheyReport) {
  struct SCase {
    const char* Name;
    int32_t Code;
    bool Loss;
    bool Stopped;
  };
  // The first two results are part of normal streaming: the stream stays up and no loss is shown.
  // The last two end it: the loss is reported and the instance stops, so a later idle pass has to
  // start it again.
  const SCase cases[] = {
      {"no frame yet", kLibDNoFrame, false, false},
      {"a frame too large for the buffer", kLibDFrameTooLarge, false, false},
      {"the connection's time-out", kLibDTimeout, true, true},
      {"a failure", kLibDNothingDone, true, true},
  };
  for (const SCase& test : cases) {
    Script("videocodec JPEG 160x120:160:120 10 50 - -\nvideoframe " + std::to_string(test.Code) + " 0 -\n");
    CSwitchingCamera camera(true, kScripted);
    Prepare(camera);
    EXPECT_FALSE(Fetch(camera)) << test.Name;
    // The status word is masked to the communication bit, so other errors the camera may show do
    // not decide the case.
    EXPECT_EQ((camera.GetErrorStatus() & kErrorStatusCommunication) != 0, test.Loss) << test.Name;
    EXPECT_EQ(camera.IsInstanceStarted(0), !test.Stopped) << test.Name;
  }
}

TEST_F(LibraryCameraFrames, AFrameLargerThanTheBufferMayGrowIsDropped) {
  // The picture is four bytes longer than the limit, two for each marker. Both markers are in
  // place, so its size is the only ground for dropping it.
  std::string large = m_Picture.substr(0, 2) + std::string(CLibraryFrameBuffer::kLimitBytes, 'x') + "\xFF\xD9";
  Script("videocodec JPEG 160x120:160:120 10 50 - -\nvideoframe 1 0 " + Frame("large", large) +
         "\nvideoframe 1 0 " + m_Jpeg + "\n");
  CSwitchingCamera camera(true, kScripted);
  Prepare(camera);
  EXPECT_FALSE(Fetch(camera));
  EXPECT_EQ(camera.GetErrorStatus() & kErrorStatusCommunication, 0u);
  // The next frame is taken as usual and whole. The oversized one has left neither a stopped
  // stream nor spoiled contents in the buffer.
  EXPECT_TRUE(Fetch(camera));
  EXPECT_EQ(StoredPart(camera, eFramePartImageData), m_Picture);
}

TEST_F(LibraryCamera, VideoLossIsReportedAtMostOnceInThreeSeconds) {
  CSwitchingCamera camera(true, kScripted);
  camera.ReportVideoLoss(true);
  EXPECT_NE(camera.GetErrorStatus() & kErrorStatusCommunication, 0u);
  // Taking the loss back at once has no effect, because it falls within three seconds of the first
  // report. The bit stays set, and a caller must not expect a recovery to show immediately.
  camera.ReportVideoLoss(false);
  EXPECT_NE(camera.GetErrorStatus() & kErrorStatusCommunication, 0u);
}

TEST_F(LibraryCamera, ReadersOfATriggerTakeTheirInstancesBuffer) {
  Script("videocodec JPEG 640x480:640:480 10 50 - -\nvideocodec H.264 640x480:640:480 10 - 1024 10\nstreamtype 1\n");
  CSwitchingCamera camera(true, kScripted);
  ASSERT_EQ(Value(camera, "Stream Type"), 1);
  auto* alarmCodec = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Alarm Video Codec"));
  // Chooses whichever of JPEG (0) and H.264 (4) the live stream does not use, so the alarm needs a
  // stream of its own regardless of which codec was selected at the start.
  alarmCodec->InitValue(Value(camera, "Video Codec") == 0 ? 4 : 0);
  int32_t index = -1;
  // The buffer and the index have to agree, since a caller uses the index for the instance and the
  // pointer for its frames. The alarm's reader gets instance 1, while a reader with 2 stays with
  // the live stream's instance 0.
  EXPECT_EQ(camera.GetRingBufferForStream(4, &index), camera.GetRingBuffer(1));
  EXPECT_EQ(index, 1);
  EXPECT_NE(camera.GetRingBuffer(1), camera.GetRingBuffer(0));
  EXPECT_EQ(camera.GetRingBufferForStream(2, &index), camera.GetRingBuffer(0));
  EXPECT_EQ(index, 0);
  // With the alarm codec equal to the live one there is no second stream to read from, and the
  // reader is led back to instance 0.
  alarmCodec->InitValue(Value(camera, "Video Codec"));
  EXPECT_EQ(camera.GetRingBufferForStream(16, &index), camera.GetRingBuffer(0));
}

TEST_F(LibraryCamera, HeadOperationsNeedTheirAbility) {
  struct SCase {
    const char* Name;
    uint32_t Needs;
    const char* Call;  // the library operation the head makes
    // A plain function pointer is enough because the lambdas in the table capture nothing and get
    // the camera as their argument.
    void (*Operation)(CSwitchingCamera&);
  };
  const uint32_t panTiltZoom = eCameraCanPanTilt | eCameraCanZoom;
  // Picture and area sizes are packed into one number, the width in the low 16 bits and the height
  // above it: 640 | (480 << 16) is a picture of 640x480.
  const SCase cases[] = {
      {"scaled move", eCameraCanPanTilt, "MovePanTilt",
       [](CSwitchingCamera& camera) { camera.ContinuousPanTiltScaled(100, -200, 5); }},
      {"move", eCameraCanPanTilt, "MovePanTilt", [](CSwitchingCamera& camera) { camera.ContinuousPanTilt(100, -200, 5); }},
      {"point", eCameraCanPanTilt, "ZoomToPoint",
       [](CSwitchingCamera& camera) { camera.DirectPanTilt(5000, 5000, 640 | (480 << 16), 0); }},
      {"area", panTiltZoom, "ZoomToArea",
       [](CSwitchingCamera& camera) { camera.AreaZoom(5000, 5000, 100 | (100 << 16), 640 | (480 << 16), 0); }},
      {"zoom", eCameraCanZoom, "MoveZoom", [](CSwitchingCamera& camera) { camera.ContinuousZoom(3); }},
      {"preset", eCameraCanPreset, "CallPreset", [](CSwitchingCamera& camera) { camera.CheckPresetIndex(2); }},
  };
  for (const SCase& test : cases) {
    // Without the ability, and for the area with only one of its two, nothing reaches the head.
    for (const uint32_t mask : {0u, test.Needs, test.Needs & ~eCameraCanZoom}) {
      // Empties the log for each mask, so the count belongs to this one run.
      Script("");
      CSwitchingCamera camera(true, kScripted);
      SShadowTourStatus record;
      record.Status = static_cast<int32_t>(mask);
      // Replaces the whole mask read from the library. The operation therefore meets exactly the
      // abilities of the case.
      camera.SetCapabilities(record);
      test.Operation(camera);
      const bool expected = mask == test.Needs;
      EXPECT_EQ(Calls(test.Call).size(), expected ? 1u : 0u) << test.Name << " with mask " << mask;
    }
  }
  // The log holds only the last run, that of the preset, so this shows that recalling a preset
  // makes no move of its own.
  EXPECT_EQ(Calls("MovePanTilt").size(), 0u);
  // Both moves give the head the same speeds.
  Script("");
  CSwitchingCamera camera(true, kScripted);
  SShadowTourStatus record;
  record.Status = eCameraCanPanTilt;
  camera.SetCapabilities(record);
  // The third arguments differ on purpose. The two logged calls are still equal with all their
  // arguments, so neither 5 nor 9 is handed on to the library.
  camera.ContinuousPanTiltScaled(100, -200, 5);
  camera.ContinuousPanTilt(100, -200, 9);
  const std::vector<std::string> moves = Calls("MovePanTilt");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], moves[1]);
  // With pan/tilt as its only ability the camera counts its presets as fetched, so nobody waits
  // for a list. A shadow-tour recording is refused and leaves no recording state behind.
  EXPECT_TRUE(camera.ArePresetsFetched());
  EXPECT_FALSE(camera.StartRecordShadowTour(1));
  EXPECT_FALSE(camera.IsShadowTourRecording());
  EXPECT_EQ(camera.ResetInstanceStream(3), 3);
}

TEST_F(LibraryCamera, QueuedCommandsSendTheLibrarysCodes) {
  struct SCase {
    const char* Property;
    int32_t Value;
    const char* Command;
    const char* Call;  // the library call it makes, with its argument
  };
  // The property value is translated before it is sent. Modes 0 and 2 of day/night both become
  // code 20, and Rendil value 2 becomes 0. The argument in the last column is therefore the part
  // to look at.
  const SCase cases[] = {
      {"DayNight Mode", 0, "Set DayNight Parameters", "SetDayNightMode 20"},
      {"DayNight Mode", 1, "Set DayNight Parameters", "SetDayNightMode 10"},
      {"DayNight Mode", 2, "Set DayNight Parameters", "SetDayNightMode 20"},
      {"DayNight Mode", 3, "Set DayNight Parameters", "SetDayNightMode 30"},
      {"Rendil Mode", 1, "Set Rendil Parameters", "SetRendilMode 1"},
      {"Rendil Mode", 2, "Set Rendil Parameters", "SetRendilMode 0"},
  };
  for (const SCase& test : cases) {
    Script("daynight 10,20,30,99\n");
    CSwitchingCamera camera(true, kScripted);
    SShadowTourStatus record;
    camera.GetCapabilities(record);
    // The ability is added to those read from the library, so the day/night ability that comes
    // from the script's list is kept.
    record.Status |= eCameraCanRendil;
    camera.SetCapabilities(record);
    // The value is placed without sending a request, and the command is applied by hand. The call
    // found in the log can then come only from this command.
    dynamic_cast<TProperty<int32_t>*>(Property(camera, test.Property))->InitValue(test.Value);
    CCommandBlock command;
    command.SetDescription(test.Command);
    camera.ApplyLibraryParameters(command);
    // Cuts "SetDayNightMode 20" at the blank to get the operation to search for. The comparison
    // then uses the whole text and also demands that the call was made just once.
    const std::string operation = std::string(test.Call).substr(0, std::string(test.Call).find(' '));
    EXPECT_EQ(Calls(operation), std::vector<std::string>{test.Call}) << test.Property << " " << test.Value;
  }
}

TEST_F(LibraryCamera, AStreamListChangeConfiguresEveryInstanceAndSwitchesUnusedOnesOff) {
  Script("videocodec MPEG4 320x240:320:240,640x480:640:480 10 - 1024 10\nstreamtype 2\n");
  CSwitchingCamera camera(true, kScripted);
  Drain(camera);
  // All modes alike: one instance for all three, the second channel off.
  auto* sizes = dynamic_cast<TListProperty<int32_t>*>(Property(camera, "Mpeg4 Resolution List"));
  // The value is set to what it already is. The request is served all the same, and the layout
  // stays that of three modes which agree.
  sizes->SetValue(sizes->GetValue());
  ASSERT_TRUE(camera.SendPropertyRequest(PropertyIndex(camera, "Mpeg4 Resolution List")));
  const std::vector<std::string> queued = Drain(camera);
  ASSERT_EQ(queued, std::vector<std::string>{"Set All Instance Parameters"});
  // The pending list has a record for each of the two streams allowed, the unused one included.
  // Its usage mask of 0 is what turns into the stop of channel 2 below.
  ASSERT_EQ(camera.GetPendingSettings().size(), 2u);
  EXPECT_EQ(camera.GetPendingSettings()[1].usageMask, 0);
  CCommandBlock command;
  command.SetDescription(queued[0].c_str());
  camera.ApplyLibraryParameters(command);
  // One channel is configured and the other is stopped. Leaving the second alone would let it go
  // on with an earlier use.
  EXPECT_EQ(Calls("SetVideoChannel").size(), 1u);
  EXPECT_EQ(Calls("StopVideoChannel"), std::vector<std::string>{"StopVideoChannel 2"});
  EXPECT_FALSE(camera.AreParametersPending());
}

TEST_F(LibraryCamera, ARefusedTourSettingIsNoSuccessButTheToursAreReadBack) {
  CSwitchingCamera camera(true, kScripted);
  Drain(camera);
  SCameraTourInfo tours;
  tours.Positions.resize(2);
  // The script names no tours, and the library does not take the two positions. The caller learns
  // this from the return value.
  EXPECT_FALSE(camera.ApplyTourInfo(tours));
  CCommandBlock command;
  command.SetDescription("Set CameraTourInfo");
  camera.ApplyLibraryParameters(command);
  // After the refused setting the one command left is the refresh, so the camera's tours are
  // replaced by what the device really holds.
  EXPECT_EQ(Drain(camera), std::vector<std::string>{"Refresh CameraTourInfo"});
}

// The idle step reads the tours again when the camera asks for it: once per request, and a
// request made while a refresh of its kind waits is served after that one has run.
TEST_F(LibraryCamera, IdleStepsRefreshTheToursTheCameraAsksFor) {
  // The 600 in this line is the longest recording time in seconds, which the end of the second
  // recording below depends on.
  Script("shadowtours 1 30 600 2\n");
  CSwitchingCamera camera(true, kScripted);
  SShadowTourStatus record;
  camera.GetCapabilities(record);
  record.Status |= eCameraCanCameraTour | eCameraCanShadowTour;
  camera.SetCapabilities(record);
  Drain(camera);
  // Runs one idle pass and takes its commands out of the queue without executing them. To the
  // camera such a refresh still waits, until the second helper applies it.
  const auto idle = [&] {
    camera.OnIdleCommand(nullptr);
    return Drain(camera);
  };
  const auto run = [&](const char* description) {
    CCommandBlock command;
    command.SetDescription(description);
    camera.ApplyLibraryParameters(command);
  };
  using Queued = std::vector<std::string>;
  EXPECT_EQ(idle(), Queued{}) << "nothing asked";

  camera.RefreshCameraTour();
  EXPECT_EQ(idle(), Queued{"Refresh CameraTourInfo"});
  EXPECT_EQ(idle(), Queued{}) << "taken once";
  camera.RefreshCameraTour();
  // The queue is empty, but the refresh taken from it has not been run. The new request is
  // remembered and not queued a second time.
  EXPECT_EQ(idle(), Queued{}) << "the first still waits";
  run("Refresh CameraTourInfo");
  // Running the first refresh has released the remembered request, and this pass queues it.
  // Without the run after it, the camera would go on holding back later requests of this kind.
  EXPECT_EQ(idle(), Queued{"Refresh CameraTourInfo"});
  run("Refresh CameraTourInfo");

  // A shadow tour recorded, stopped by hand or at its longest time, has a new recorded time.
  run("Refresh ShadowTourInfo");  // takes the longest recording time, 600 s
  Drain(camera);
  ASSERT_TRUE(camera.StartRecordShadowTour(1));
  // Starting a recording asks for no refresh, since the recorded time is not known before it ends.
  EXPECT_EQ(idle(), Queued{});
  ASSERT_TRUE(camera.StopRecordShadowTour());
  EXPECT_EQ(idle(), Queued{"Refresh ShadowTourInfo"});
  run("Refresh ShadowTourInfo");
  ASSERT_TRUE(camera.StartRecordShadowTour(2));
  // The time is passed in, so the test need not wait. At 601 seconds from now the limit of 600 has
  // been passed by one, and the recording ends without a stop by the user.
  camera.EndExpiredShadowTourRecording(CDateTime::Now() + CTimeInterval(0, 0, 0, 0, 601, 0));
  EXPECT_FALSE(camera.IsShadowTourRecording());
  EXPECT_EQ(idle(), Queued{"Refresh ShadowTourInfo"});

  // A camera without the ability keeps the request unserved.
  record.Status &= ~eCameraCanCameraTour;
  camera.SetCapabilities(record);
  camera.RefreshCameraTour();
  EXPECT_EQ(idle(), Queued{});
}

// A camera whose model the libraries lack runs the refreshes it was asked for as nothing,
// and is not left waiting for them: the next request of each kind is queued again.
TEST_F(LibraryCamera, RefreshesOfACameraWithoutItsModelDoNotStayPending) {
  CSwitchingCamera camera(true, "XX-Unknown");
  SShadowTourStatus record;
  camera.GetCapabilities(record);
  record.Status |= eCameraCanCameraTour | eCameraCanShadowTour;
  camera.SetCapabilities(record);
  Drain(camera);
  const auto idle = [&] {
    camera.OnIdleCommand(nullptr);
    return Drain(camera);
  };
  using Queued = std::vector<std::string>;
  // A std::function is needed here because the two requests capture the camera.
  struct SKind {
    const char* Command;
    std::function<void()> Request;
  };
  const SKind kinds[] = {{"Refresh CameraTourInfo", [&] { camera.RefreshCameraTour(); }},
                         {"Refresh ShadowTourInfo", [&] { camera.RequestShadowTourRefresh(); }}};
  for (const SKind& kind : kinds) {
    // The second round is the real check. If applying the command left the refresh marked as
    // waiting, the first round would pass and the second would find an empty queue.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(kind.Command) + " " + std::to_string(round));
      kind.Request();
      ASSERT_EQ(idle(), Queued{kind.Command});
      CCommandBlock command;
      command.SetDescription(kind.Command);
      camera.ApplyLibraryParameters(command);
    }
  }
}

TEST_F(LibraryCamera, LibraryParametersFillOnlyEmptyLists) {
  Script(
      "counts 2 0 0 0\nfractional 1\n"
      "videocodec JPEG 640x480:640:480 1,30 10,50 - -\n"
      "videocodec MPEG4 640x480:640:480,1280x960:1280:960 1,15 - 512,1024 5\n"
      "daynight 10,30\n");
  CStructuredElement device("Device", "");
  // The lists are kept as text because the camera they come from is gone by the time they are
  // compared. Only the element tree links the two cameras.
  std::vector<std::string> written;
  {
    CSwitchingCamera stored(true, kScripted);
    stored.XmlExchangeLibraryParameters(device, true);
    // Before the camera has a device number, writing adds nothing to the element. With number 7
    // set, the same call writes the parameters.
    EXPECT_EQ(device.GetChildCount(), 0);
    stored.SetDeviceId(7);
    stored.XmlExchangeLibraryParameters(device, true);
    for (const char* list : {"Video Source", "Video Codec", "Jpeg Resolution List", "Mpeg4 Resolution List",
                             "Mpeg4 Frame Rate List", "Jpeg Quality List", "Mpeg4 BitRate List", "DayNight Mode"})
      written.push_back(Items(stored, list));
    written.push_back(std::to_string(Capabilities(stored)));
  }
  const CStructuredElement* parameters = device.FindChild("libraryparam");
  ASSERT_NE(parameters, nullptr);
  EXPECT_EQ(parameters->GetAttribute("codec"), "JPEG,MPEG4,MPEG4(I frame)");
  // No library serves this model, so its lists are empty and whatever they hold afterwards was
  // read from the element.
  CSwitchingCamera loaded(true, "JQM-Q99");
  loaded.XmlExchangeLibraryParameters(device, false);
  std::vector<std::string> read;
  for (const char* list : {"Video Source", "Video Codec", "Jpeg Resolution List", "Mpeg4 Resolution List",
                           "Mpeg4 Frame Rate List", "Jpeg Quality List", "Mpeg4 BitRate List", "DayNight Mode"})
    read.push_back(Items(loaded, list));
  read.push_back(std::to_string(Capabilities(loaded)));
  // The ability mask is compared along with the lists. A camera without its library can thus offer
  // the same choices and operations as the one that was stored.
  EXPECT_EQ(read, written);

  // Filled lists keep their entries; a damaged channel count and the I-frame mode alone.
  CStructuredElement other("Device", "");
  CStructuredElement changed("libraryparam", "");
  // A count this large is not believed, and the list of inputs stays empty. The codec list has
  // only the I-frame mode, to which the reading adds MPEG4 in front, since that mode streams
  // MPEG4.
  changed.AddAttribute("channel", 100000);
  changed.AddAttribute("codec", "MPEG4(I frame)");
  CStructuredElement rate("mpeg4_framerate", "");
  rate.AddAttribute("value", 700);
  rate.AddAttribute("text", "7");
  changed.AddChild(rate);
  other.AddChild(changed);
  CSwitchingCamera fresh(true, "JQM-Q99");
  fresh.XmlExchangeLibraryParameters(other, false);
  EXPECT_EQ(Items(fresh, "Video Source"), "");
  EXPECT_EQ(Items(fresh, "Default Video Codec"), "MPEG4=1 MPEG4(I frame)=7");
  EXPECT_EQ(Items(fresh, "Mpeg4 Frame Rate List"), "7=700");
  loaded.XmlExchangeLibraryParameters(other, false);
  // Entry 4 of the saved texts is the MPEG4 frame rate list. The camera filled from the first
  // element keeps it, and the rate 700 that the empty camera took over does not appear.
  EXPECT_EQ(Items(loaded, "Mpeg4 Frame Rate List"), read[4]);
}

// Bit 1 is monitoring, 2 the schedule and 4 the alarm. The result is what all three masks have in
// common: 7, 7 and 3 give 3. A single common mode is no sharing, so 7, 3 and 5, which have only
// bit 1 in common, give 0.
TEST(LibraryCameraShareMasks, MasksOfSharedModesCombine) {
  struct SCombination {
    int32_t A, B, C, Shared;
  };
  for (const SCombination& test : {SCombination{7, 3, 5, 0}, SCombination{7, 7, 3, 3}, SCombination{3, 7, 3, 3},
                                   SCombination{6, 6, 6, 6}, SCombination{0, 7, 7, 0}, SCombination{5, 3, 7, 0}})
    EXPECT_EQ(CSwitchingCamera::CombineShareMasks(test.A, test.B, test.C), test.Shared)
        << test.A << " " << test.B << " " << test.C;
}

class LibraryCameraStreams : public LibraryCamera {
 protected:
  // Checks that the value is offered before it is selected, and sends no request. The camera acts
  // on the new selection when the test calls for the layout or the masks.
  static void Select(CPropertyManager& camera, const char* name, int32_t value) {
    auto* list = dynamic_cast<TListProperty<int32_t>*>(Property(camera, name));
    ASSERT_NE(list, nullptr) << name;
    ASSERT_GE(list->IndexOfValue(value), 0) << name << " " << value;
    list->InitValue(value);
  }
  // One schedule item with alarm recording is what makes the alarm mode count as used. An empty
  // list stands for a camera with nothing scheduled.
  static std::vector<CCameraSchedule::CScheduleItem> AlarmItem() {
    std::vector<CCameraSchedule::CScheduleItem> items(1);
    items[0].AlarmRecording = true;
    return items;
  }
  // "<number>:<usage>" per instance record.
  static std::string Layout(const std::vector<SLibDVideoChannelSetting>& records) {
    // The text "1:3 2:4" reads as channel 1 for monitoring and schedule and channel 2 for the
    // alarm. A usage of 0 is a channel that is switched off.
    std::string layout;
    for (const SLibDVideoChannelSetting& record : records)
      layout += (layout.empty() ? "" : " ") + std::to_string(record.channelNumber) + ":" +
                std::to_string(record.usageMask);
    return layout;
  }
};

TEST_F(LibraryCameraStreams, ModesAgreeingInAValueShareIt) {
  // MPEG4 comes first, so its sizes take the plain values 320, 640 and 1280 that are selected
  // below. The JPEG size of 640 has to take another value.
  Script(
      "videocodec MPEG4 320x240:320:240,640x480:640:480,1280x960:1280:960 10 - 256,512,1024 10\n"
      "videocodec JPEG 640x480:640:480 10 10,50 - -\n");
  CSwitchingCamera camera(true, kScripted);
  struct SCase {
    int32_t Values[3];  // monitoring, schedule, alarm
    int32_t Mask;
  };
  const auto select = [&](const char* const (&lists)[3], const int32_t (&values)[3]) {
    for (int32_t mode = 0; mode < 3; ++mode) Select(camera, lists[mode], values[mode]);
  };
  const char* const codecs[] = {"Video Codec", "Schedule Video Codec", "Alarm Video Codec"};
  for (const SCase& test : {SCase{{1, 1, 1}, 7}, SCase{{1, 1, 0}, 3}, SCase{{1, 0, 1}, 5}, SCase{{0, 1, 1}, 6}}) {
    select(codecs, test.Values);
    // The mask holds the modes that agree: codecs 1, 1, 0 give monitoring and schedule, 1 + 2 = 3,
    // and 0, 1, 1 give schedule and alarm, 2 + 4 = 6.
    EXPECT_EQ(camera.GetCodecShareMask(), test.Mask) << test.Values[0] << test.Values[1] << test.Values[2];
  }
  // All modes go back to MPEG4, because the sizes and bit rates selected from here on are those of
  // the MPEG4 lists.
  select(codecs, {1, 1, 1});
  const char* const sizes[] = {"Mpeg4 Resolution List", "Schedule Mpeg4 Resolution List",
                               "Alarm Mpeg4 Resolution List"};
  for (const SCase& test : {SCase{{640, 640, 640}, 7}, SCase{{640, 320, 640}, 5}, SCase{{320, 640, 1280}, 0}}) {
    select(sizes, test.Values);
    // Three different sizes pair monitoring with alarm only for a schedule without alarm recording.
    EXPECT_EQ(camera.GetResolutionShareMask(true, false), test.Mask != 0 ? test.Mask : 3) << test.Values[1];
    // A mask of 0 in the table means that no two sizes agree. A pair is then still made, 3 with
    // the first flag set and 5 with the second, so that monitoring shares its stream with one of
    // the recordings.
    EXPECT_EQ(camera.GetResolutionShareMask(false, true), test.Mask != 0 ? test.Mask : 5) << test.Values[1];
  }
  const char* const bitRates[] = {"Mpeg4 BitRate List", "Schedule Mpeg4 BitRate List", "Alarm Mpeg4 BitRate List"};
  for (const SCase& test : {SCase{{1024, 1024, 512}, 3}, SCase{{512, 1024, 1024}, 6}, SCase{{256, 512, 1024}, 0}}) {
    select(bitRates, test.Values);
    // Bit rates have no such forced pair: 256, 512 and 1024 give 0.
    EXPECT_EQ(camera.GetQualityShareMask(), test.Mask) << test.Values[0] << test.Values[1] << test.Values[2];
  }
}

TEST_F(LibraryCameraStreams, JpegModesShareOneStreamPacedForTheFastest) {
  // The result must not depend on how many streams are allowed. Those not needed only add records
  // with usage 0.
  for (const int32_t streamType : {2, 3}) {
    Script("videocodec JPEG 640x480:640:480 1,5,10 10,50 - -\nstreamtype " + std::to_string(streamType) + "\n");
    CSwitchingCamera camera(true, kScripted);
    Select(camera, "Jpeg Frame Rate List", 1000);
    Select(camera, "Schedule Jpeg Frame Rate List", 500);
    Select(camera, "Alarm Jpeg Frame Rate List", 100);
    // The outputs start at -1, which is no interval, so a value that was not written would be
    // noticed.
    int32_t interval = -1, scheduleInterval = -1, alarmInterval = -1;
    camera.UpdateRecordingParameters(AlarmItem(), interval, scheduleInterval, alarmInterval);
    const std::vector<SLibDVideoChannelSetting> records = camera.GetInstanceSettings();
    EXPECT_EQ(Layout(records), streamType == 3 ? "1:7 2:0 3:0" : "1:7 2:0");
    // The stream runs at 10 fps, the highest of the three rates 10, 5 and 1. Each slower mode
    // takes its frames from it at its own interval: 1000 / 10 = 100 ms, 1000 / 5 = 200 ms and 1000
    // / 1 = 1000 ms.
    EXPECT_EQ(records[0].frameRate.value, 10);
    EXPECT_EQ(interval, 100);
    EXPECT_EQ(scheduleInterval, 200);
    EXPECT_EQ(alarmInterval, 1000);
  }
}

TEST_F(LibraryCameraStreams, LayoutsFollowWhatTheModesShare) {
  struct SCase {
    const char* Name;
    int32_t StreamType;
    int32_t Codecs[3];
    int32_t Resolutions[3];  // of the modes' codec lists
    bool AlarmUsed;
    const char* Layout;
  };
  // In the first case the two recordings agree in codec and size, so they share channel 2 while
  // the live picture has channel 1. With nothing scheduled that channel is off. In the third case
  // no sizes agree, so the schedule joins monitoring and the alarm gets its own size. A third
  // stream being allowed does not change this.
  const SCase cases[] = {
      {"live H.264, recording MPEG-4", 2, {4, 1, 1}, {1280, 640, 640}, true, "1:1 2:6"},
      {"... with nothing scheduled", 2, {4, 1, 1}, {1280, 640, 640}, false, "1:1 2:0"},
      {"three sizes, alarm in use", 2, {1, 1, 1}, {640, 1280, 320}, true, "1:3 2:4"},
      {"... three streams allowed", 3, {1, 1, 1}, {640, 1280, 320}, true, "1:3 2:4 3:0"},
  };
  for (const SCase& test : cases) {
    Script(
        "videocodec MPEG4 320x240:320:240,640x480:640:480,1280x960:1280:960 10 - 1024 10\n"
        "videocodec H.264 1280x960:1280:960 10 - 1024 10\n"
        "streamtype " + std::to_string(test.StreamType) + "\n");
    CSwitchingCamera camera(true, kScripted);
    const char* codecs[] = {"Video Codec", "Schedule Video Codec", "Alarm Video Codec"};
    const char* sizes[] = {"Mpeg4 Resolution List", "Schedule Mpeg4 Resolution List", "Alarm Mpeg4 Resolution List"};
    const char* h264Sizes[] = {"H264 Resolution List", "Schedule H264 Resolution List", "Alarm H264 Resolution List"};
    for (int32_t mode = 0; mode < 3; ++mode) {
      Select(camera, codecs[mode], test.Codecs[mode]);
      // The H.264 picture of 1280 took the next free value after MPEG-4's.
      if (test.Codecs[mode] == 4) {
        Select(camera, h264Sizes[mode], 1281);
      } else {
        Select(camera, sizes[mode], test.Resolutions[mode]);
      }
    }
    int32_t interval = -1, scheduleInterval = -1, alarmInterval = -1;
    // The empty list is what distinguishes the second case from the first. Selections and codecs
    // are the same in both.
    const auto items = test.AlarmUsed ? AlarmItem() : std::vector<CCameraSchedule::CScheduleItem>();
    camera.UpdateRecordingParameters(items, interval, scheduleInterval, alarmInterval);
    EXPECT_EQ(Layout(camera.GetInstanceSettings()), test.Layout) << test.Name;
  }
}

TEST_F(LibraryCameraStreams, ASecondInstanceIsMadeConnectedAndLaterStoppedButKept) {
  Script("videocodec MPEG4 320x240:320:240,640x480:640:480 10 - 1024 10\nstreamtype 2\n");
  CSwitchingCamera camera(true, kScripted);
  camera.Create(nullptr, nullptr, nullptr);
  // The address has to be set before the second instance is made, because the new object gets its
  // connection record at that moment.
  dynamic_cast<CTcpIpPort*>(camera.GetPort())->SetServerName("127.0.0.1");
  Select(camera, "Mpeg4 Resolution List", 640);
  Select(camera, "Schedule Mpeg4 Resolution List", 320);
  Select(camera, "Alarm Mpeg4 Resolution List", 320);
  int32_t interval = -1, scheduleInterval = -1, alarmInterval = -1;
  camera.UpdateRecordingParameters(AlarmItem(), interval, scheduleInterval, alarmInterval);
  ASSERT_EQ(Layout(camera.GetInstanceSettings()), "1:1 2:6");
  ASSERT_NE(camera.GetInstanceDevice(1), nullptr);
  // Main object, instance 0 and now instance 1. The new one is made while the layout is worked
  // out, not at the next idle pass.
  EXPECT_EQ(Calls("Load").size(), 3u);
  // Its first record goes to the camera, not to "0.0.0.0".
  const std::vector<std::string> connects = Calls("SetConnectInfo");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_NE(connects[0].find("127.0.0.1:80"), std::string::npos) << connects[0];

  CCommandBlock command;
  command.SetDescription("Set Parameters");
  camera.ApplyLibraryParameters(command);
  // Both channels are in use, so one command configures both. The idle pass after it can then
  // start the second stream.
  EXPECT_EQ(Calls("SetVideoChannel").size(), 2u);
  camera.OnIdleCommand(nullptr);
  ASSERT_TRUE(camera.IsInstanceStarted(1));
  // Back to one stream: the second stops and keeps its object.
  Select(camera, "Schedule Mpeg4 Resolution List", 640);
  Select(camera, "Alarm Mpeg4 Resolution List", 640);
  camera.UpdateRecordingParameters(AlarmItem(), interval, scheduleInterval, alarmInterval);
  EXPECT_EQ(Layout(camera.GetInstanceSettings()), "1:7 2:0");
  // The second stream is stopped within the update itself, with no command or idle pass in
  // between. Its object remains, so a later change back to two streams need not load one again.
  EXPECT_FALSE(camera.IsInstanceStarted(1));
  EXPECT_NE(camera.GetInstanceDevice(1), nullptr);
  EXPECT_EQ(Calls("StopVideoStream").size(), 1u);
  EXPECT_EQ(Calls("Free").size(), 0u);
}

TEST_F(LibraryCameraStreams, OneStreamOfAFractionalModelServesEveryMode) {
  Script("fractional 1\nvideocodec MPEG4 640x480:640:480 1,10 - 1024 10\nstreamtype 2\n");
  CSwitchingCamera camera(true, kScripted);
  for (const char* list : {"Mpeg4 Frame Rate List", "Schedule Mpeg4 Frame Rate List", "Alarm Mpeg4 Frame Rate List"})
    Select(camera, list, 25);
  // The value 25 selected for each mode is 0.25 fps, and 1 / 0.25 s is the interval of 4000 ms
  // expected for all three.
  int32_t interval = -1, scheduleInterval = -1, alarmInterval = -1;
  camera.UpdateRecordingParameters(AlarmItem(), interval, scheduleInterval, alarmInterval);
  EXPECT_EQ(interval, 4000);
  EXPECT_EQ(scheduleInterval, 4000);
  EXPECT_EQ(alarmInterval, 4000);
  // Two streams are allowed, yet there is a single record. The cameras without fractional rates
  // above keep a second record with usage 0.
  EXPECT_EQ(camera.GetInstanceSettings().size(), 1u);
}

TEST_F(LibraryCamera, BuiltPluginsGiveTheirModelsListsAndAbilities) {
  struct SCase {
    const char* Model;
    const char* Sources;
    const char* Codecs;
    int32_t StreamType;
    uint32_t Set;
    uint32_t Clear;
  };
  const uint32_t audio = eCameraAudioSupport;
  // The two masks are checked in opposite directions: all bits of the first have to be there and
  // none of the second. Bits in neither are left open, so a plug-in may report more than the table
  // says.
  const SCase cases[] = {
      {"JQM-Q21", "Input 1=1", "JPEG=0 MPEG4=1 H.264=4", 2, eCameraCanMetaData | 0x80000u | eCameraCanDynamicMasking,
       audio | eCameraCanPanTilt | eCameraCanClarivex},
      {"JQM-Q24", "Input 1=1", "JPEG=0 H.264=4", 4,
       audio | eCameraCanRendil | eCameraCapabilityBit18 | eCameraCanDayNight | eCameraCanPreset,
       eCameraCanMetaData | eCameraCanPanTilt | eCameraCanNexor},
      {"VTZ-KB71", "Input 1=1 Input 2=2 Input 3=3 Input 4=4", "JPEG=0 MPEG4=1 H.264=4", 2,
       eCameraCanClarivex | eCameraCanNexor, audio | eCameraCanRendil | eCameraCanMetaData},
  };
  for (const SCase& test : cases) {
    CSwitchingCamera camera(true, test.Model);
    // Stops here if no built library serves the model. The checks below would otherwise compare
    // the defaults of a camera without one.
    ASSERT_NE(camera.GetMainDevice(), nullptr) << test.Model;
    EXPECT_EQ(ValueText(camera, "Manufacturer"), "Corvell Corporation") << test.Model;
    EXPECT_EQ(Items(camera, "Video Source"), test.Sources) << test.Model;
    EXPECT_EQ(Items(camera, "Video Codec"), test.Codecs) << test.Model;
    EXPECT_EQ(Value(camera, "Stream Type"), test.StreamType) << test.Model;
    const uint32_t mask = Capabilities(camera);
    EXPECT_EQ(mask & test.Set, test.Set) << test.Model << " " << std::hex << mask;
    EXPECT_EQ(mask & test.Clear, 0u) << test.Model << " " << std::hex << mask;
    // Every per-codec list offers what "Default Resolution" holds of its codec, and the
    // schedule and alarm lists copy the live ones.
    EXPECT_FALSE(Items(camera, "Jpeg Resolution List").empty()) << test.Model;
    EXPECT_EQ(Items(camera, "Schedule H264 BitRate List"), Items(camera, "H264 BitRate List")) << test.Model;
    EXPECT_EQ(Items(camera, "Resolution"), Items(camera, "Default Resolution")) << test.Model;
  }
}

// A built plug-in streaming from the fake camera: what the camera stores is what the
// camera sent.
// The camera set up against the fake camera, streaming the codec ("JPEG" 0, "H.264" 4).
class PluginCamera : public LibraryCamera {
 protected:
  // The fake camera is started first, since its port number goes into the connection data. It
  // names its codec in the inquiry, accepts the commands with an empty answer and sends the stream
  // under the image path. The two codec arguments have to mean the same codec, one as the device's
  // text and one as the property value.
  void Start(const char* cameraCodec, int32_t codec, const std::string& stream) {
    ASSERT_TRUE(m_Peer.Start("{" + JsonText("/command/inquiry.cgi?inq=camera") + ": {\"body\": " +
                             JsonText(std::string("ImageCodec1=") + cameraCodec) + "}, " +
                             JsonText("/command/camera.cgi*") + ": {\"body\": \"\"}, " + JsonText("/image1") +
                             ": " + stream + "}"));
    m_Camera = std::make_unique<CSwitchingCamera>(true, "JQM-Q21");
    ASSERT_NE(m_Camera->GetMainDevice(), nullptr);
    // Create makes the port that the address is then written to, and the connection data is
    // applied only after that. In another order the library object would not get the fake camera's
    // address.
    m_Camera->Create(nullptr, nullptr, nullptr);
    auto* port = dynamic_cast<CTcpIpPort*>(m_Camera->GetPort());
    ASSERT_NE(port, nullptr);
    port->SetServerName("127.0.0.1");
    port->SetServerPort(m_Peer.Port());
    ASSERT_TRUE(m_Camera->ApplyConnectInfo());
    auto* list = dynamic_cast<TListProperty<int32_t>*>(Property(*m_Camera, "Video Codec"));
    ASSERT_GE(list->IndexOfValue(codec), 0);
    list->SetValue(codec);
    ASSERT_TRUE(m_Camera->SendPropertyRequest(PropertyIndex(*m_Camera, "Video Codec")));
    CCommandBlock command;
    // Skips what else was queued until the wanted command is in hand. It is applied here in place
    // of the worker thread, and without it the parameters would stay pending.
    while (m_Camera->PopCommand(command) && command.GetDescription() != "Set Parameters") {
    }
    m_Camera->ApplyLibraryParameters(command);
    ASSERT_FALSE(m_Camera->AreParametersPending());
  }
  // The stream as the fake camera loops it, its stored bytes written to the dump folder.
  std::string Stream(const char* kind, const std::string& more) const {
    // The extra text goes inside the inner object, so it has to begin with a comma. The six frames
    // are also the number that SourceFrame searches.
    return "{\"stream\": {\"kind\": \"" + std::string(kind) +
           "\", \"width\": 320, \"height\": 240, \"frames\": 6, \"gop\": 3, \"fps\": 25, \"dump\": " +
           JsonText(m_Dump.Path()) + more + "}}";
  }
  // Idle passes until a frame is stored (the worker thread's polling; there is no event).
  bool FetchUntilStored(uint32_t milliseconds = 20000) {
    const uint32_t start = os::GetTickCount();
    // The unsigned difference stays correct when the tick counter wraps. Fetches that give nothing
    // are normal while the connection is being built up.
    while (os::GetTickCount() - start < milliseconds) {
      if (Fetch(*m_Camera)) return true;
      os::Sleep(5);
    }
    return false;
  }
  // The index of the dumped source frame with these bytes; -1 for none.
  int32_t SourceFrame(const std::string& bytes) const {
    // Compares all bytes, so a frame that was cut, padded or joined with its neighbour matches
    // none of the dumped ones.
    for (int32_t j = 0; j < 6; ++j)
      if (ReadFile(m_Dump / ("frame-" + std::to_string(j) + ".bin")) == bytes) return j;
    return -1;
  }
  // The function returns a value and so cannot stop at a fatal failure. Unreadable info is
  // recorded as a failure and the caller goes on with what the record holds.
  SImageInfo StoredInfo() {
    SImageInfo info;
    const std::string stored = StoredPart(*m_Camera, eFramePartImageInfo);
    EXPECT_TRUE(info.Read(CDataArray(stored.data(), static_cast<int32_t>(stored.size()))));
    return info;
  }

  CTempFolder m_Dump;
  CFakeCamera m_Peer;
  // Declared last and so destroyed first: the camera ends its connection while the fake camera
  // still answers and the dump folder still exists.
  std::unique_ptr<CSwitchingCamera> m_Camera;
};

TEST_F(PluginCamera, AJpegStreamIsStoredAsSent) {
  Start("jpeg", 0, Stream("mjpeg", ""));
  ASSERT_TRUE(FetchUntilStored());
  // The stream loops and the first frame caught may be any of the six, so an index of 0 or more is
  // enough.
  EXPECT_GE(SourceFrame(StoredPart(*m_Camera, eFramePartImageData)), 0);
  const SImageInfo info = StoredInfo();
  EXPECT_EQ(info.FrameType, 1);
  EXPECT_EQ(info.Width, 320);
  EXPECT_EQ(info.Height, 240);
}

TEST_F(PluginCamera, H264IsStoredFromItsFirstIdrFrameAndAStopIsOneVideoLoss) {
  const std::string source = m_Dump / "source.h264";
  // Twenty frames with a key frame at every tenth and no B-frames, so the stream order is also the
  // display order and key frames are at known distances.
  const std::string encode = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=10 -pix_fmt yuv420p "
                             "-frames:v 20 -c:v libx264 -bf 0 -g 10 -f h264 -y " + source;
  ASSERT_EQ(std::system(encode.c_str()), 0);
  // Start codes four bytes long, as the cameras send them.
  const std::string plain = ReadFile(source);
  std::string stream;
  for (size_t i = 0; i < plain.size(); ++i) {
    // A zero is added only in front of a three-byte start code. For 00 00 01 at the beginning the
    // result is 00 00 00 01. For a code that has four bytes already, the match is found at its
    // second byte, the byte before is zero, and nothing is added.
    const bool startCode = i + 3 <= plain.size() && plain.compare(i, 3, std::string("\0\0\1", 3)) == 0;
    if (startCode && (i == 0 || plain[i - 1] != 0)) stream.push_back('\0');
    stream.push_back(plain[i]);
  }
  WriteFile(m_Dump / "camera.h264", stream);
  const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                            source + " > " + (m_Dump / "probe.txt");
  ASSERT_EQ(std::system(probe.c_str()), 0);
  int32_t width = 0, height = 0;
  // The expected size is taken from the encoded stream by a separate tool, so the camera's own
  // reading of the stream is measured against something independent of it.
  ASSERT_EQ(std::sscanf(CTempFolder::ReadText(m_Dump / "probe.txt").c_str(), "%d,%d", &width, &height), 2);

  Start("h264", 4, "{\"body_file\": " + JsonText(m_Dump / "camera.h264") + ", \"hold\": true}");
  ASSERT_TRUE(FetchUntilStored());
  const SImageInfo info = StoredInfo();
  // H.264 is stored as frame type 5, where the JPEG test above has 1.
  EXPECT_EQ(info.FrameType, 5);
  EXPECT_EQ(info.Width, width);
  EXPECT_EQ(info.Height, height);
  const std::string picture = StoredPart(*m_Camera, eFramePartImageData);
  EXPECT_EQ(info.DataLength, picture.size());
  // The stored key frame decodes on its own, without a word from the decoder.
  WriteFile(m_Dump / "stored.h264", picture);
  const std::string decode = "ffmpeg -nostdin -v error -f h264 -i " + (m_Dump / "stored.h264") + " -f null - > " +
                             (m_Dump / "decode.txt") + " 2>&1";
  // The exit code alone is not enough, since the decoder can complain about damaged data and still
  // end with 0. Its messages were sent to the file, which has to be empty.
  EXPECT_EQ(std::system(decode.c_str()), 0);
  EXPECT_EQ(CTempFolder::ReadText(m_Dump / "decode.txt"), "");
  // The stream ends: after the 3-s time-out the video loss is reported, also when the frames
  // taken just before it make the camera pass over the first report (the loss is given again).
  const uint32_t start = os::GetTickCount();
  // The limit of 60 seconds only keeps a missing report from hanging the test. Fetching has to go
  // on in the loop, because the loss is noticed by the fetches themselves.
  while ((m_Camera->GetErrorStatus() & kErrorStatusCommunication) == 0 && os::GetTickCount() - start < 60000) {
    Fetch(*m_Camera);
    os::Sleep(5);
  }
  EXPECT_NE(m_Camera->GetErrorStatus() & kErrorStatusCommunication, 0u);
}

}  // namespace
