/*
 * Drives the IO box of a self-describing camera through its discovery, its object detection
 * settings and its alarm stream. Describe() builds the camera's key and value text and
 * InquiryReply() its detection state; CTestBox hands such texts to the box as replies and takes
 * the queued requests off by hand, so most tests need no worker or network. A description has to
 * come first, since it makes the pins, position records and limits that later replies and requests
 * are checked against. The cache tests put files in a folder set for the whole process, and the
 * last test runs a real worker against a camera peer.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/drivers/generic/CorvellJqmGenericIoBox.h"
#include "core/iobox/tests/CameraIoBoxTestSupport.h"
#include "core/iobox/tests/CameraPeerTestSupport.h"
#include "core/managers/GenericDeviceFiles.h"
#include "core/managers/IoManager.h"
#include "core/runtime/StructuredElement.h"

namespace {

using SStrings = std::vector<std::string>;
using SChanges = std::vector<std::pair<std::string, const char*>>;

// The description of a camera with two inputs, two outputs, both detection kinds, three
// presets and four windows; changes replace a key's value or, with null, drop the key.
std::string Describe(const SChanges& changes = {}) {
  // A vector, not a map, keeps the keys in this order: Model starts the text and is the key
  // without a leading "&".
  std::vector<std::pair<std::string, std::string>> keys = {
      {"Model", "JQM-G1"},
      {"GenericCameraVersion", "1.0"},
      {"Bitmap", "false"},
      {"SensorInNumber", "2"},
      {"AlarmOutNumber", "2"},
      {"AlarmDurationRange", "1,60,1"},
      {"MovingObjectDetection", "1.0.0"},
      {"UnattendedObjectDetection", "1.0.0"},
      {"OdPresetNumber", "3"},
      {"OdFrameNumber", "4"},
      {"OdWinAreaRange", "1,639,1,479"},
      {"OdThresholdRange", "0,100,1"},
      {"OdMinObjectSizeRange", "8,100,8,80"},
      {"OdMaxObjectSizeRange", "9,639,9,479"},
      {"ReleaseTimeRange", "1,60,1"},
      {"OdMinDetectionAreaSize", "4,6"},
      {"OdBaseSize", "640,480"},
      {"Revision", "1"},
  };
  // A key not in the list, such as SoftwareVersion, is appended behind Revision; null for a key
  // that is not there changes nothing.
  for (const auto& [key, value] : changes) {
    bool found = false;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (it->first != key) continue;
      found = true;
      if (value == nullptr)
        keys.erase(it);
      else
        it->second = value;
      // Needed after the erase, which leaves the iterator invalid; going on with the loop would
      // use it.
      break;
    }
    if (!found && value != nullptr) keys.emplace_back(key, value);
  }
  std::string text;
  for (const auto& [key, value] : keys) text += (text.empty() ? "" : "&") + key + "=" + value;
  return text;
}

// The default type name equals the Model in Describe(), so a box made without arguments fits the
// default description.
class CGenericBox : public CCorvellJqmGenericIoBox {
 public:
  explicit CGenericBox(bool quiet, const char* typeName = "JQM-G1") : CCorvellJqmGenericIoBox(quiet, typeName) {}
};

// A registered box driven by hand: replies and stream blocks as the workers would hand them.
class CTestBox : public TDrivenCameraBox<CGenericBox> {
 public:
  CTestBox() { SetDeviceId(7); }
  // The worker stays down: requests are taken by hand.
  void Open() override { ++Opens; }
  int32_t Opens = 0;
  // The read flag is cleared first, so that IsDescriptionRead() afterwards tells about this text
  // and not about an earlier one that was accepted.
  void Describe(const std::string& text) {
    SetDescriptionRead(false);
    SetGenericParameters(text.c_str(), 0);
  }
  // Past the start-up: the first inquiry reply and the one after it.
  void Started(const std::string& inquiry = "") {
    // After the two replies the parameters are committed and the queue is emptied, so a test that
    // follows sees just the requests and pending settings it causes itself.
    Reply("Object Detection Inquiry", inquiry);
    Reply("Other", "");
    CommitAllParameters();
    Queued();
  }
  std::string ValueOf(const char* name) {
    IProperty* property = FindProperty(name, false, false);
    return property != nullptr ? property->GetValueText().c_str() : "<none>";
  }
  // Passes the body on as if the box's alarm data device had received it; the command's
  // description tells the box which kind of block it is.
  bool Block(const char* description, const std::string& body) {
    CCommandBlock reply;
    reply.Data = CDataArray(body.c_str());
    CCommandBlock command;
    command.SetDescription(description);
    return OnChildReceived(&GetAlarmDataDevice(), reply, command);
  }
  SGenericObjectDetectionLimit Limit() {
    SGenericObjectDetectionLimit limit;
    GetObjectDetectionRecord(limit);
    return limit;
  }
  void ClearTypeName() { m_TypeName.InitValue(CStdStr()); }
};

// An object-detection reply: the two leading keys, then each position's keys of the windows
// given.
std::string InquiryReply(const std::vector<int32_t>& numbers, int32_t windows = 4,
                         const char* lead = "DetectionTime=013020&PositionMode=preset&") {
  // Values are derived from the position number n, so that a test can tell where a value came
  // from. Position 2 gets mod, threshold 12 and areas starting with 2; position 99 gets uod,
  // threshold 109 and, for window 3, the area 99,3,50,60.
  std::string body = lead;
  // Large enough for the longer of the two formats, which takes about 80 characters with two-digit
  // positions; snprintf would cut a longer entry without an error here.
  char entry[200];
  for (const int32_t n : numbers) {
    std::snprintf(entry, sizeof entry,
                  "Od%02dMode=%s&Od%02dThresholdR=%d&Od%02dMinObjectSize=8,8&Od%02dMaxObjectSize=600,400&", n,
                  n % 2 == 0 ? "mod" : "uod", n, 10 + n, n, n);
    body += entry;
    for (int32_t w = 1; w <= windows; ++w) {
      std::snprintf(entry, sizeof entry, "Od%02dWin%d=on&Od%02dWin%dArea=%d,%d,50,60&Od%02dWin%dMode=det&", n, w, n, w,
                    n, w, n, w);
      body += entry;
    }
  }
  return body;
}

TEST(GenericIoBox, IsTheSelfDescribingCamerasBox) {
  CTestBox box;
  EXPECT_EQ(box.GetTypeCode(), 60);
  EXPECT_EQ(box.GetName(), "Generic Camera IO-Box");
  EXPECT_EQ(box.GetTypeName(), "JQM-G1");
  EXPECT_EQ(box.ValueOf("Manufacturer"), "Corvell Corporation");
  EXPECT_EQ(box.GetPinCount(), 0) << "no pins until the description comes";
  // The values a box has before any description or reply. In both position properties 99 means the
  // current view, not a preset.
  const std::pair<const char*, const char*> values[] = {
      {"User Name", "pelor"},
      {"PositionMode", "99"},
      {"DetectionPosition", "99"},
      {"DetectionType", "0"},
      {"UnattendedDetectionTime", "40"},
      {"Threshold", "30"},
      {"Area1Enable", "1"},
      {"Area1Active", "1"},
      {"DetectionArea1", "3,3,637,477"},
      {"Area4Enable", "0"},
      {"DetectionArea4", "200,200,300,300"},
      {"MinObjectWidth", "8"},
      {"MaxObjectHeight", "479"},
      {"AlarmStreamType", "0"},
  };
  for (const auto& [name, value] : values) EXPECT_EQ(box.ValueOf(name), value) << name;
  // The detection settings are read back once after a set.
  for (const char* name : {"PositionMode", "MinObjectHeight", "DetectionArea2"}) {
    auto* property = dynamic_cast<CPropertyBase*>(box.FindProperty(name, false, false));
    ASSERT_NE(property, nullptr) << name;
    // The property is set directly, not through the box, so the reading count comes from the
    // property's own setup.
    property->SetValueFromText("5");
    EXPECT_EQ(property->GetReadingCount(), 1) << name;
  }
}

TEST(GenericIoBox, DescriptionKeysMakeThePinsRecordsAndLimits) {
  struct SCase {
    const char* Name;
    SChanges Changes;
    bool Accepted;
    int32_t Inputs;
    int32_t Outputs;
    bool DetectionPin;
    int32_t FrameCount;
    size_t Records;
    int32_t Kinds;
  };
  // Pins are capped at 16 of a kind and windows at 4. Records are the presets plus one for the
  // current view: 3 gives 4, none gives 1, and 100 is capped at 64 and gives 65. Kinds adds 1 for
  // moving and 2 for unattended detection, so both make 3; it stays 0 for a refused text, even
  // where pins and records were already made.
  const SCase cases[] = {
      {"as described", {}, true, 2, 2, true, 4, 4, 3},
      {"inputs clamped", {{"SensorInNumber", "20"}}, true, 16, 2, true, 4, 4, 3},
      {"no inputs", {{"SensorInNumber", "0"}, {"AlarmOutNumber", "17"}}, true, 0, 16, true, 4, 4, 3},
      {"frames clamped", {{"OdFrameNumber", "7"}}, true, 2, 2, true, 4, 4, 3},
      {"two windows", {{"OdFrameNumber", "2"}}, true, 2, 2, true, 2, 4, 3},
      {"presets clamped", {{"OdPresetNumber", "100"}}, true, 2, 2, true, 4, 65, 3},
      {"no presets", {{"OdPresetNumber", nullptr}}, true, 2, 2, true, 4, 1, 3},
      {"moving as a word", {{"MovingObjectDetection", "yes"}}, true, 2, 2, true, 4, 4, 3},
      {"unattended only", {{"MovingObjectDetection", nullptr}}, true, 2, 2, true, 4, 4, 2},
      {"no detection",
       {{"MovingObjectDetection", nullptr}, {"UnattendedObjectDetection", nullptr}},
       true,
       2,
       2,
       false,
       4,
       4,
       0},
      // Refused texts: what came before the refusing key stays.
      {"format 2.0", {{"GenericCameraVersion", "2.0"}}, false, 0, 0, false, 4, 1, 0},
      {"moving 2.0.0", {{"MovingObjectDetection", "2.0.0"}}, false, 2, 2, false, 4, 1, 0},
      {"an empty value", {{"OdThresholdRange", ""}}, false, 2, 2, true, 4, 4, 0},
  };
  for (const SCase& c : cases) {
    CTestBox box;
    ASSERT_EQ(box.GetPositionParameterList().size(), 1u) << "one record until the description comes";
    const std::string text = Describe(c.Changes);
    for (int32_t pass = 0; pass < 2; ++pass) {
      // A second parse of the same text adds no pin.
      box.Describe(text);
      EXPECT_EQ(box.IsDescriptionRead(), c.Accepted) << c.Name;
      EXPECT_EQ(box.GetPinsOfType(CIoBox::kInputPin).size(), static_cast<size_t>(c.Inputs)) << c.Name;
      EXPECT_EQ(box.GetPinsOfType(CIoBox::kAlarmOutputPin).size(), static_cast<size_t>(c.Outputs)) << c.Name;
      const std::vector<CIoBox::CIoPin> detection = box.GetPinsOfType(CIoBox::kLibraryPin);
      // An ASSERT, because the next lines read the first element.
      ASSERT_EQ(detection.size(), c.DetectionPin ? 1u : 0u) << c.Name;
      if (c.DetectionPin) {
        EXPECT_EQ(detection[0].Name, "VMD (Camera)");
        // The detection pin is numbered on from the inputs: 3 behind two inputs, 17 behind
        // sixteen, and 1 when there are none.
        EXPECT_EQ(detection[0].PinNumber, c.Inputs + 1) << c.Name;
      }
      EXPECT_EQ(box.GetObjectDetectionFrameCount(), c.FrameCount) << c.Name;
      EXPECT_EQ(box.GetPositionParameterList().size(), c.Records) << c.Name;
      EXPECT_EQ(box.Limit().OdStatus, c.Kinds) << c.Name;
    }
  }

  CTestBox box;
  box.Describe(Describe());
  const SGenericObjectDetectionLimit limit = box.Limit();
  EXPECT_EQ(limit.OdPresetNum, 3);
  EXPECT_EQ(limit.OdFrameNum, 4);
  // The object size limits are put together from two keys: the lower end comes from
  // OdMinObjectSizeRange (8 and 8), the upper end from OdMaxObjectSizeRange (639 and 479). Those
  // keys and OdWinAreaRange carry no step, and the step is 1.
  const std::vector<std::pair<SValueRange, SValueRange>> ranges = {
      {limit.OdWinAreaXPos, {1, 639, 1}},     {limit.OdWinAreaYPos, {1, 479, 1}},
      {limit.OdThreshold, {0, 100, 1}},       {limit.ReleaseTimeRange, {1, 60, 1}},
      {limit.OdObjectSizeWidth, {8, 639, 1}}, {limit.OdObjectSizeHeight, {8, 479, 1}},
  };
  for (size_t at = 0; at < ranges.size(); ++at) {
    EXPECT_EQ(ranges[at].first.Min, ranges[at].second.Min) << at;
    EXPECT_EQ(ranges[at].first.Max, ranges[at].second.Max) << at;
    EXPECT_EQ(ranges[at].first.Step, ranges[at].second.Step) << at;
  }
  EXPECT_EQ(limit.OdMinDetectionAreaWidth, 4);
  EXPECT_EQ(limit.OdMinDetectionAreaHeight, 6);
  SDeviceInfo info;
  box.GetDeviceInfo(info);
  EXPECT_EQ(info.Model, "JQM-G1");
  // The description is kept word for word as received, not rebuilt from the parsed values.
  EXPECT_EQ(info.ConfigInfo, Describe().c_str());
}

TEST(GenericIoBox, MinimumObjectSizesScaleToTheBaseWidth) {
  struct SCase {
    const char* BaseSize;
    const char* MinSizes;
    bool Scaled;
    int32_t Expected[4];
  };
  // The divisor is the base width over 320 in whole numbers: 640 gives 2, so 8,100,8,80 becomes
  // 4,50,4,40; 1280 gives 4, and 9 becomes 2 as the remainder is dropped. A base size of 0,0
  // counts as 640 by 480. A width of 300 would give the divisor 0 and is refused, as is a minimum
  // of 0.
  const SCase cases[] = {
      {"640,480", "8,100,8,80", true, {4, 50, 4, 40}},
      {nullptr, "8,100,8,80", true, {4, 50, 4, 40}},  // no base size: 640 by 480
      {"0,0", "9,101,9,81", true, {4, 50, 4, 40}},
      {"1280,960", "8,100,9,80", true, {2, 25, 2, 20}},
      {"300,200", "8,100,8,80", false, {}},  // narrower than 320: no scale
      {"640,480", "0,100,8,80", false, {}},
  };
  for (const SCase& c : cases) {
    CTestBox box;
    box.Describe(Describe({{"OdBaseSize", c.BaseSize}, {"OdMinObjectSizeRange", c.MinSizes}}));
    int32_t values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(box.GetScaledMinObjectSizeRange(values[0], values[1], values[2], values[3]), c.Scaled) << c.BaseSize;
    if (!c.Scaled) continue;
    for (int32_t at = 0; at < 4; ++at) EXPECT_EQ(values[at], c.Expected[at]) << (c.BaseSize ? c.BaseSize : "-") << at;
  }
}

// One box goes through the steps in order, each starting from the state the last one left. The
// return value tells whether a reply was accepted; the generic state tells the outcome: -1 for
// another model, 1 for a new Revision, 0 for nothing new.
TEST(GenericIoBox, DiscoveryRepliesConfirmTheModelAndFetchWhatIsNew) {
  CTestBox box;
  // Another model than the box's: nothing changes, the discovery ends with -1.
  EXPECT_FALSE(box.Reply("ModelVersion Inquiry", "ModelName=JQM-G1&Version=1.1")) << "no SoftVersion";
  EXPECT_TRUE(box.Reply("ModelVersion Inquiry", "ModelName=JQM-G2&SoftVersion=1.1"));
  EXPECT_EQ(box.GetGenericState(), -1);
  // The flag turns true for a differing model as well, so it must be read together with the state.
  EXPECT_TRUE(box.IsModelConfirmed());
  EXPECT_EQ(box.GetTypeName(), "JQM-G1");
  EXPECT_EQ(box.GetFirmwareVersion(), "");
  EXPECT_TRUE(box.Queued().empty());

  // The box's model with a new firmware: the description is asked for.
  box.ResetGenericState();
  EXPECT_TRUE(box.Reply("ModelVersion Inquiry", "ModelName=JQM-G1&SoftVersion=1.1"));
  EXPECT_EQ(box.GetFirmwareVersion(), "1.1");
  EXPECT_EQ(box.Queued(), (SStrings{"GET /ConfigInfo.txt|ConfigInfo Inquiry"}));
  // An empty description is refused, and the box stays undescribed until a usable one arrives.
  EXPECT_FALSE(box.Reply("ConfigInfo Inquiry", ""));
  EXPECT_FALSE(box.IsDescriptionRead());
  // A picture announced is asked for; until it comes the discovery is not complete.
  const std::string text = Describe({{"Bitmap", "true"}});
  EXPECT_TRUE(box.Reply("ConfigInfo Inquiry", text));
  EXPECT_TRUE(box.IsDescriptionRead());
  EXPECT_EQ(box.Queued(), (SStrings{"GET /appearance.bmp|Bitmap Inquiry"}));
  // Model and description are known by now; the announced picture alone holds the discovery back.
  EXPECT_FALSE(box.HasGenericInfo());
  EXPECT_EQ(box.GetGenericState(), 1) << "a new Revision";
  EXPECT_FALSE(box.Reply("Bitmap Inquiry", "XY"));
  EXPECT_FALSE(box.IsBitmapRead());
  EXPECT_TRUE(box.Reply("Bitmap Inquiry", "BM\x01\x02"));
  EXPECT_TRUE(box.HasGenericInfo());
  EXPECT_TRUE(box.Reply("Bitmap Inquiry", "BMzz")) << "a second picture is taken but not kept";
  SDeviceInfo info;
  box.GetDeviceInfo(info);
  // Still the first picture: the later "BMzz" was accepted as a reply but did not replace it.
  EXPECT_EQ(Text(info.Data), "BM\x01\x02");
  EXPECT_EQ(info.FirmwareVersion, "1.1");
  EXPECT_EQ(info.ConfigInfo, text.c_str());

  // The same firmware once the description is known: confirmed without asking.
  box.ResetGenericState();
  EXPECT_TRUE(box.Reply("ModelVersion Inquiry", "ModelName=JQM-G1&SoftVersion=1.1"));
  EXPECT_EQ(box.GetGenericState(), 0);
  EXPECT_TRUE(box.HasGenericInfo());
  EXPECT_TRUE(box.Queued().empty());

  // A box made without a type name takes the camera's.
  CTestBox unnamed;
  // With an empty type name there is nothing to compare the reply with, so the box adopts the
  // reported name and goes on to ask for the description.
  unnamed.ClearTypeName();
  EXPECT_TRUE(unnamed.Reply("ModelVersion Inquiry", "ModelName=JQM-G3&SoftVersion=2.0"));
  EXPECT_EQ(unnamed.GetTypeName(), "JQM-G3");
  EXPECT_EQ(unnamed.Queued(), (SStrings{"GET /ConfigInfo.txt|ConfigInfo Inquiry"}));
}

TEST(GenericIoBox, ANewRevisionChoosesTheDetectionKind) {
  struct SCase {
    SChanges Changes;
    int32_t State;
    const char* DetectionType;
  };
  // Type 0 is moving and 1 is unattended detection; with both described, moving wins. The 7 set
  // beforehand is neither, so it shows when the type was left alone: for an unchanged Revision,
  // and for a new one that offers no detection.
  const SCase cases[] = {
      {{{"Revision", "0"}, {"MovingObjectDetection", nullptr}}, 0, "7"},  // the same Revision: left alone
      {{}, 1, "0"},
      {{{"MovingObjectDetection", nullptr}}, 1, "1"},
      {{{"MovingObjectDetection", nullptr}, {"UnattendedObjectDetection", nullptr}}, 1, "7"},
  };
  for (const SCase& c : cases) {
    CTestBox box;
    box.SetValue("DetectionType", "7");
    box.Describe(Describe(c.Changes));
    EXPECT_EQ(box.GetGenericState(), c.State);
    EXPECT_TRUE(box.IsModelConfirmed());
    EXPECT_EQ(box.ValueOf("DetectionType"), c.DetectionType);
  }
}

// The folder is set through a free function and not on a box, so it outlasts the test unless
// TearDown takes it back; boxes in later tests would otherwise look for files there.
class GenericIoBoxCache : public ::testing::Test {
 protected:
  void SetUp() override { SetGenericFilesFolder(m_Folder.Path().c_str()); }
  void TearDown() override { SetGenericFilesFolder(""); }
  CTempFolder m_Folder;
};

// The cached files carry the type name of the box. With no camera to ask, the firmware version
// comes from the SoftwareVersion key of the cached text.
TEST_F(GenericIoBoxCache, AWarmStartAsksTheCameraNothing) {
  m_Folder.Write("JQM-G1.conf", Describe({{"SoftwareVersion", "2.5"}}));
  m_Folder.Write("JQM-G1.bmp", "BM12");
  CTestBox box;
  EXPECT_TRUE(box.RequestGenericInfo());
  EXPECT_TRUE(box.Queued().empty());
  EXPECT_TRUE(box.HasGenericInfo());
  EXPECT_EQ(box.GetFirmwareVersion(), "2.5");
  EXPECT_EQ(box.GetGenericVersion(), "1.0");
  EXPECT_EQ(box.GetParameterRevision(), 1);
  EXPECT_EQ(box.GetPinsOfType(CIoBox::kInputPin).size(), 2u);
  SDeviceInfo info;
  box.GetDeviceInfo(info);
  EXPECT_EQ(Text(info.Data), "BM12");

  // A cached text that announces a picture still asks for it, the cached one kept meanwhile.
  m_Folder.Write("JQM-G1.conf", Describe({{"SoftwareVersion", "2.5"}, {"Bitmap", "true"}}));
  // A new box, since the first one already holds its description and picture.
  CTestBox announcing;
  announcing.RequestGenericInfo();
  EXPECT_EQ(announcing.Queued(), (SStrings{"GET /appearance.bmp|Bitmap Inquiry"}));
  announcing.GetDeviceInfo(info);
  EXPECT_EQ(Text(info.Data), "BM12");
}

// Both files must be present and usable. If one is not, the box starts at the model inquiry as
// without a cache, and even a good description does not count as read while the picture file is
// missing.
TEST_F(GenericIoBoxCache, AnIncompleteCacheGoesToTheCamera) {
  struct SCase {
    const char* Name;
    const char* Conf;  // null: no file
    const char* Bitmap;
  };
  const std::string good = Describe({{"SoftwareVersion", "2.5"}});
  const std::string emptyVersion = Describe({{"SoftwareVersion", ""}});
  const std::string refused = Describe({{"SoftwareVersion", "2.5"}, {"GenericCameraVersion", "3.1"}});
  const SCase cases[] = {
      {"no description", nullptr, "BM12"},
      {"no picture file", good.c_str(), nullptr},
      {"empty description", "", "BM12"},
      {"empty software version", emptyVersion.c_str(), "BM12"},
      {"refused description", refused.c_str(), "BM12"},
  };
  for (const SCase& c : cases) {
    // Each case starts without files, so none are left over from the one before; remove() on a
    // missing file is no error.
    std::filesystem::remove(m_Folder / "JQM-G1.conf");
    std::filesystem::remove(m_Folder / "JQM-G1.bmp");
    if (c.Conf != nullptr) m_Folder.Write("JQM-G1.conf", c.Conf);
    if (c.Bitmap != nullptr) m_Folder.Write("JQM-G1.bmp", c.Bitmap);
    CTestBox box;
    box.RequestGenericInfo();
    // One request is expected, not three: the description and picture are asked for after the
    // replies that call for them.
    EXPECT_EQ(box.Queued(), (SStrings{"GET /command/inquiry.cgi?inq=system|ModelVersion Inquiry"})) << c.Name;
    EXPECT_FALSE(box.IsDescriptionRead()) << c.Name;
  }
}

TEST(GenericIoBox, ObjectDetectionFollowsTheDescribedPositions) {
  CTestBox box;
  box.Describe(Describe());
  box.Started();
  // Four records (presets 0-2 and the current view), read with the numbers 00-02 and 99.
  ASSERT_TRUE(box.Reply("Object Detection Inquiry", InquiryReply({0, 1, 2, 99})));
  // DetectionTime is hours, minutes and seconds in two digits each: 013020 is 3600 + 1800 + 20 =
  // 5420 seconds. PositionMode=preset reads as 0.
  EXPECT_EQ(box.ValueOf("UnattendedDetectionTime"), "5420");
  EXPECT_EQ(box.ValueOf("PositionMode"), "0");
  std::vector<SPositionParameter> records = box.GetPositionParameterList();
  ASSERT_EQ(records.size(), 4u);
  // The index in the list is not always the camera's number: record 2 is position 02 with
  // threshold 12, but record 3 is position 99, with threshold 109 and the odd number's unattended
  // detection, type 1.
  EXPECT_EQ(records[2].Threshold[0], 12);
  EXPECT_EQ(records[3].Threshold[0], 109);
  EXPECT_EQ(records[3].DetectionType[0], 1);

  CStructuredElement list("Positions");
  box.SerializePositionList(list, true, true);
  ASSERT_EQ(list.GetChildCount(), 4);
  for (int32_t at = 0; at < 4; ++at)
    EXPECT_EQ(list.GetChild(at)->GetName(), at == 3 ? "Current" : ("Preset" + std::to_string(at)).c_str());

  // The two leading keys are required; the time only with unattended detection.
  const std::string positions = InquiryReply({0, 1, 2, 99}, 4, "");
  // The described camera has unattended detection, so the reply fails without DetectionTime,
  // without PositionMode, and with an empty time, although the position keys are complete each
  // time.
  EXPECT_FALSE(box.Reply("Object Detection Inquiry", "PositionMode=current&" + positions));
  EXPECT_FALSE(box.Reply("Object Detection Inquiry", "DetectionTime=000010&" + positions));
  EXPECT_FALSE(box.Reply("Object Detection Inquiry", "DetectionTime=&PositionMode=current&" + positions));
  CTestBox moving;
  moving.Describe(Describe({{"UnattendedObjectDetection", nullptr}}));
  moving.Started();
  EXPECT_TRUE(moving.Reply("Object Detection Inquiry", "PositionMode=current&" + positions));
  EXPECT_EQ(moving.ValueOf("PositionMode"), "99");

  // The current view is the last record.
  box.CommitAllParameters();
  box.SetValue("DetectionPosition", "99");
  box.SetValue("Threshold", "44");
  box.Request("Threshold");
  // The one Threshold value is sent for red, green and blue alike, and the keys take the number 99
  // from DetectionPosition.
  EXPECT_EQ(box.Queued(),
            (SStrings{"GET /command/objectdetection.cgi?Od99ThresholdR=44&Od99ThresholdG=44&Od99ThresholdB=44|"
                      "Threshold,  Request"}));
  records = box.GetPositionParameterList();
  // In the record's pairs, index 0 holds what the camera last reported and index 1 what was set
  // here. They differ until the camera's state is read again.
  EXPECT_EQ(records[3].Threshold[1], 44);
  EXPECT_EQ(records[3].Threshold[0], 109);
  // A preset the camera does not have is refused.
  box.SetValue("DetectionPosition", "3");
  box.SetValue("Threshold", "45");
  EXPECT_FALSE(box.Request("Threshold"));
  EXPECT_TRUE(box.Queued().empty());
}

TEST(GenericIoBox, OnlyWhatTheCameraOffersIsRequestedAndSent) {
  // Unattended detection only: a moving-detection request goes nowhere.
  CTestBox unattended;
  unattended.Describe(Describe({{"MovingObjectDetection", nullptr}}));
  unattended.Started(InquiryReply({0, 1, 2, 99}));
  unattended.SetValue("DetectionPosition", "1");
  unattended.SetValue("DetectionType", "0");
  unattended.SetValue("Area1Enable", "0");
  // The request fails as a whole: Area1Enable, set along with the type, is not sent either, as the
  // empty queue shows.
  EXPECT_FALSE(unattended.Request("DetectionType"));
  EXPECT_TRUE(unattended.Queued().empty());
  EXPECT_EQ(unattended.GetPositionParameterList()[1].DetectionType[1], 1) << "the position keeps its kind";
  // Its threshold is not the camera's: it stays pending and is not sent.
  unattended.SetValue("Threshold", "50");
  unattended.SetValue("DetectionType", "1");
  unattended.Request("DetectionType");
  SStrings queued = unattended.Queued();
  // Checked first, because the loop below would pass without looking at anything if no request was
  // queued.
  ASSERT_FALSE(queued.empty());
  for (const std::string& request : queued) EXPECT_EQ(request.find("Threshold"), std::string::npos) << request;
  IProperty* threshold = unattended.FindProperty("Threshold", false, false);
  EXPECT_TRUE(threshold->IsRequestPending());

  // Two windows: the reply needs no keys of windows 3 and 4, their settings are not sent.
  CTestBox twoWindows;
  twoWindows.Describe(Describe({{"OdFrameNumber", "2"}}));
  twoWindows.Started();
  EXPECT_TRUE(twoWindows.Reply("Object Detection Inquiry", InquiryReply({0, 1, 2, 99}, 2)));
  twoWindows.CommitAllParameters();
  twoWindows.SetValue("DetectionArea3", "5,5,20,20");
  twoWindows.SetValue("Area2Enable", "0");
  // A request for one setting would take other pending ones along; the area of window 3 is held
  // back because the camera has two windows.
  twoWindows.Request("Area2Enable");
  queued = twoWindows.Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0].find("Od99Win2=off"), std::string::npos) << queued[0];
  EXPECT_TRUE(twoWindows.FindProperty("DetectionArea3", false, false)->IsRequestPending());

  // The body of "Set all initial parameters" without presets and without unattended
  // detection starts with the first record's parameter.
  struct SCase {
    SChanges Changes;
    const char* Start;
  };
  // PositionMode appears only with presets, and the two times only with unattended detection. The
  // times are the defaults written as hours, minutes and seconds: 40 seconds is 000040. The first
  // record is Od00 with presets and Od99 without. Null as the start means that the call must fail
  // and post nothing.
  const SCase cases[] = {
      {{{"OdPresetNumber", nullptr}, {"UnattendedObjectDetection", nullptr}}, "Od99Mode=mod&Od99ThresholdR=30&"},
      {{{"OdPresetNumber", nullptr}}, "DetectionTime=000040&ReleaseTime=000100&Od99Mode=mod&"},
      {{{"UnattendedObjectDetection", nullptr}}, "PositionMode=current&Od00Mode=mod&"},
      {{}, "PositionMode=current&DetectionTime=000040&ReleaseTime=000100&Od00Mode=mod&"},
      {{{"MovingObjectDetection", nullptr}, {"OdFrameNumber", "1"}, {"OdPresetNumber", nullptr}},
       nullptr},  // the records hold moving detection, which the camera lacks
  };
  for (const SCase& c : cases) {
    CTestBox box;
    box.Describe(Describe(c.Changes));
    // Takes away whatever the description queued, so that the list below holds the posted request
    // alone.
    box.Queued();
    EXPECT_EQ(box.SetAllInitialParameters(), c.Start != nullptr);
    const SStrings posted = box.Queued();
    if (c.Start == nullptr) {
      EXPECT_TRUE(posted.empty());
      continue;
    }
    ASSERT_EQ(posted.size(), 1u);
    const std::string body = Text(box.Last.Data);
    // rfind() from position 0 can match at the start only, so this checks how the body begins and
    // leaves the rest open.
    EXPECT_EQ(body.rfind(c.Start, 0), 0u) << body;
  }
}

TEST(GenericIoBox, AlarmDataSetsTheDetectionPin) {
  struct SCase {
    const char* Description;
    const char* Block;
    int32_t State;
  };
  // One active window is enough to set the pin, and any value above 0 counts, such as 3 or 5. In
  // the unattended raw data the first number of a pair decides: 0,2 leaves the pin at 0, while 2,0
  // sets it.
  const SCase cases[] = {
      {"Moving Object Detection Alarm", "OdWin1=0\r\nOdWin2=3\r\n", 1},
      {"Moving Object Detection Alarm", "OdWin1=0\r\nOdWin2=0\r\n", 0},
      {"Unattended Object Detection RawData", "Window1=0,2\r\nWindow2=0,0\r\n", 0},
      {"Unattended Object Detection RawData", "Window1=2,0\r\nWindow2=0,0\r\n", 1},
      {"Moving Object Detection RawData", "Window1=0\r\nWindow2=5\r\n", 1},
  };
  for (const SCase& c : cases) {
    CTestBox box;
    box.Describe(Describe({{"OdFrameNumber", "2"}}));
    // The detection pin has number 3 because the described camera has two inputs.
    box.Enable(3, CIoBox::kLibraryPin);
    box.Take();
    // Only the two windows of the camera are read: no third line is needed.
    EXPECT_TRUE(box.Block(c.Description, c.Block)) << c.Block;
    EXPECT_EQ(box.GetPin(3, CIoBox::kLibraryPin).State, c.State) << c.Description << " " << c.Block;
  }
  CTestBox box;
  box.Describe(Describe({{"OdFrameNumber", "2"}}));
  EXPECT_FALSE(box.Block("Moving Object Detection Alarm", "OdWin1=1\r\n")) << "a window missing";
  // A block of another kind is accepted without being read, so even an empty body passes.
  EXPECT_TRUE(box.Block("Other", "")) << "not the stream's";
}

// Takes a discovered box through export, XML text and import into a second box, which gets no
// reply from a camera; whatever it knows afterwards came from the configuration.
TEST(GenericIoBox, DeviceDetailsKeepTheLimitsAndEveryPosition) {
  CIoManager manager;
  CTestBox box;
  ASSERT_TRUE(box.Reply("ModelVersion Inquiry", "ModelName=JQM-G1&SoftVersion=1.1"));
  ASSERT_TRUE(box.Reply("ConfigInfo Inquiry", Describe({{"OdFrameNumber", "3"}})));
  box.Started();
  ASSERT_TRUE(box.Reply("Object Detection Inquiry", InquiryReply({0, 1, 2, 99}, 3)));
  box.CommitAllParameters();
  CStructuredElement details("details");
  manager.ExportDeviceDetails(&details, &box, {"genericinfo", "details", "positions"});
  const std::string text = details.ExportToXml().c_str();
  EXPECT_EQ(XmllintComplaint(text), "") << text;

  // A box made anew from the configuration, before its camera is asked: the positions find
  // their records.
  CStructuredElement read;
  ASSERT_TRUE(read.ImportFromXml(text.c_str()));
  // A fresh box has one position record. The stored limits have to make the other three before the
  // stored positions can be put into them.
  CTestBox copy;
  std::vector<SRemoteDetailsRequest> requests;
  manager.ParseExtraDeviceDetails(&read, &copy, requests);
  const SGenericObjectDetectionLimit limit = copy.Limit();
  EXPECT_EQ(limit.OdStatus, 3);
  EXPECT_EQ(limit.OdPresetNum, 3);
  EXPECT_EQ(limit.OdFrameNum, 3);
  EXPECT_EQ(limit.OdObjectSizeWidth.Max, 639);
  EXPECT_EQ(copy.GetObjectDetectionFrameCount(), 3);
  const std::vector<SPositionParameter> records = copy.GetPositionParameterList();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].DetectionType[0], 1);
  EXPECT_EQ(records[2].Threshold[0], 12);
  EXPECT_EQ(records[3].Threshold[0], 109);
  // The value InquiryReply() made for position 99, window 3: the last window of the last record,
  // so neither list was cut short on the way.
  EXPECT_EQ(records[3].Win3.Area[0], "99,3,50,60");
  SDeviceInfo info;
  copy.GetDeviceInfo(info);
  EXPECT_EQ(info.ConfigInfo, Describe({{"OdFrameNumber", "3"}}).c_str());
}

// The box of its own worker discovers a camera peer that knows nothing of it yet.
class CPeerGenericBox : public TPeerBox<CGenericBox> {
 public:
  explicit CPeerGenericBox(int port) : TPeerBox<CGenericBox>(port) {}
  // Closed in this destructor, while the mutex and the condition that OnReceived() uses still
  // exist; they are destroyed as soon as its body ends.
  ~CPeerGenericBox() override { Close(true, false); }
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
    const bool result = TPeerBox<CGenericBox>::OnReceived(reply, command);
    // The reply is handled before the lock is taken and the waiter is woken under it. A waiter
    // that has just found the information incomplete is thus already waiting when the notification
    // comes, and cannot miss it.
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Replied.notify_all();
    return result;
  }
  bool WaitForGenericInfo() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The condition is tested before waiting, so a discovery that is already complete returns at
    // once; after 20 seconds without it the result is false.
    return m_Replied.wait_for(lock, std::chrono::seconds(20), [this] { return HasGenericInfo(); });
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Replied;
};

TEST(GenericIoBoxPeer, ACameraIsDiscoveredColdAndItsPinsMade) {
  CTempFolder folder;
  const std::string description = Describe({{"Bitmap", "true"}, {"SensorInNumber", "3"}});
  // The description is pasted into a JSON string as it is, so it must not contain quotes or
  // backslashes.
  CCameraPeer camera(folder,
                     "{\"/command/inquiry.cgi?inq=system\": {\"body\": \"ModelName=JQM-G1&SoftVersion=3.2\"},"
                     " \"/ConfigInfo.txt\": {\"body\": \"" +
                         description +
                         "\"},"
                         " \"/appearance.bmp\": {\"body\": \"BM-picture\"}}");
  ASSERT_GT(camera.Port, 0);
  CPeerGenericBox box(camera.Port);
  box.Open();
  box.RequestGenericInfo();
  EXPECT_TRUE(camera.Await({"/command/inquiry.cgi?inq=system", "/ConfigInfo.txt", "/appearance.bmp"}).empty());
  // That the camera saw the requests does not mean the box has handled the last reply, so the
  // values below are read only after this wait.
  ASSERT_TRUE(box.WaitForGenericInfo());
  EXPECT_EQ(box.GetFirmwareVersion(), "3.2");
  // Three inputs, unlike the default two, show that the pins come from the description this peer
  // served.
  EXPECT_EQ(box.GetPinsOfType(CIoBox::kInputPin).size(), 3u);
  EXPECT_EQ(box.GetPinsOfType(CIoBox::kLibraryPin).size(), 1u);
  SDeviceInfo info;
  box.GetDeviceInfo(info);
  EXPECT_EQ(Text(info.Data), "BM-picture");
}

}  // namespace
