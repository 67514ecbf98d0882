// The self-describing camera: what it is when built, its discovery flags and requests, the
// current limitation choice in the device XML, the codec comparison, the geometry query, the
// ring buffer of each trigger, and the limitation sets it takes from the camera manager's store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/drivers/generic/CorvellJqmGenericCamera.h"
#include "core/drivers/tests/GenericCameraTestSupport.h"
#include "core/managers/CameraManager.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/runtime/StructuredElement.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// xmllint's answer to an XPath over the file; empty when it fails.
std::string GenericXPath(const CTempFolder& folder, const std::string& file, const std::string& expression) {
  // One answer file per folder, overwritten by each call. The shell puts the expression between
  // single quotes, so it must hold none itself. Error text goes into the same file, but a non-zero
  // exit returns empty before that file is read, so a message from xmllint can't pass for an
  // answer.
  const std::string output = folder / "xpath.txt";
  if (std::system(("xmllint --xpath '" + expression + "' " + file + " >" + output + " 2>&1").c_str()) != 0) return "";
  std::string text = CTempFolder::ReadText(output);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The line ends are stripped so that callers compare with the bare value, such as "2" for a
  // count.
  return text;
}

TEST(GenericCamera, WhatItIsWhenBuilt) {
  CTestGenericCamera camera("XY-1");
  EXPECT_EQ(camera.GetTypeCode(), 60);
  EXPECT_EQ(camera.GetName(), "Generic Camera");
  EXPECT_EQ(camera.GetTypeName(), "XY-1");
  EXPECT_EQ(camera.Find("Manufacturer")->GetValueText(), "Corvell Corporation");
  // The table separates three kinds of property. The three secondary defaults are stored but not
  // in request mode. Their counterparts without "Default" are the reverse: in request mode, but
  // neither persistent nor enabled. The remaining rows have all three marks set. A new property
  // needs its row here.
  const struct {
    const char* Name;
    bool RequestMode;
    bool Persistent;
    bool Enabled;
    const char* Value;  // null: not checked
  } rows[] = {{"Generic Version", true, true, true, nullptr},
              {"Limitation Revision", true, true, true, nullptr},
              {"Parameter Revision", true, true, true, nullptr},
              {"Video Codec", true, true, true, nullptr},
              {"Schedule Video Codec", true, true, true, nullptr},
              {"Alarm Video Codec", true, true, true, nullptr},
              {"Default Video Codec", true, true, true, nullptr},
              {"Default Interval Secondary", false, true, true, "0"},
              {"Default Resolution Secondary", false, true, true, nullptr},
              {"Default Image Quality Secondary", false, true, true, "50"},
              {"Interval Secondary", true, false, false, "0"},
              {"Resolution Secondary", true, false, false, nullptr},
              {"Image Quality Secondary", true, false, false, "50"},
              {"Drelvan Mode", true, true, true, "0"},
              {"Drelvan Threshold", true, true, true, "0"},
              {"Drelvan HoldTime", true, true, true, "30"}};
  for (const auto& row : rows) {
    IProperty* property = camera.Find(row.Name);
    // This must be an ASSERT: the lines below dereference the pointer, so a missing property has
    // to end the test here.
    ASSERT_NE(property, nullptr) << row.Name;
    EXPECT_EQ(property->IsRequestMode(), row.RequestMode) << row.Name;
    EXPECT_EQ(property->IsPersistent(), row.Persistent) << row.Name;
    EXPECT_EQ(property->IsEnabled(), row.Enabled) << row.Name;
    if (row.Value != nullptr) {
      EXPECT_EQ(property->GetValueText(), row.Value) << row.Name;
    }
  }
  EXPECT_EQ(camera.StreamType().GetValue(), 1);
  // The second stream: a child device and a ring of 3 s, 1500 entries and 10 MiB.
  ASSERT_EQ(camera.GetSecondaryDevice().GetParent(), &camera);
  EXPECT_EQ(camera.GetSecondaryDevice().GetName(), "Secondary Stream");
  CFrameRingBuffer& secondary = *camera.GetRingBuffer(1);
  EXPECT_NE(&secondary, camera.GetRingBuffer(0));
  // The fifth argument of the interval is the seconds, so this is 3 s.
  EXPECT_EQ(secondary.GetMaxAge().GetValue(), CTimeInterval(0, 0, 0, 0, 3, 0).GetValue());
  EXPECT_EQ(secondary.GetCapacity(), 1500);
  EXPECT_EQ(secondary.GetMaxBytes(), 10485760);
  // Nothing described yet.
  CStdStr version = "x";
  // The string starts as "x", so the empty result shows that the call clears it when there is no
  // description, instead of leaving the caller's text.
  camera.GetGenericDescription(version);
  EXPECT_EQ(version, "");
  EXPECT_FALSE(camera.IsGenericReady());
  EXPECT_EQ(camera.HasGenericInfo(), 0);
  EXPECT_EQ(camera.GetGenericState(), 0);
  // The manager's own name of type 60 leaves the type name empty.
  CTestGenericCamera unnamed("");
  EXPECT_EQ(unnamed.GetTypeName(), "");
}

TEST(GenericCamera, TheCameraManagerMakesItForType60) {
  // The class registry outlives this test, so the constructor found under 9 and 60 is kept here
  // and put back at the end. The inner block destroys the manager and its devices before that
  // happens.
  const FDeviceConstructor former = FindDeviceClass(9, 60);
  RegisterGenericCameraClass();
  {
    CCameraManager manager;
    // The asked name becomes the type name, except for the manager's own name of the type, which
    // stands for no model: "Generic Camera" gives "", while "XY-1" gives "XY-1".
    for (const auto& [asked, typeName] : {std::pair{"Generic Camera", ""}, std::pair{"XY-1", "XY-1"}}) {
      std::unique_ptr<CDevice> device(manager.CreateNew(60, asked, true, "", 0));
      ASSERT_NE(dynamic_cast<CCorvellJqmGenericCamera*>(device.get()), nullptr) << asked;
      EXPECT_EQ(device->GetTypeName(), typeName) << asked;
    }
  }
  RegisterDeviceClass(9, 60, former);
}

TEST(GenericCamera, DiscoveryIsCompleteOnlyWithAllFourFlags) {
  CTestGenericCamera camera("XY-1", 8080);
  // Sets all the flags but the one whose number is given. A number that matches none of them, such
  // as -1, sets all four.
  const auto setAll = [&](int32_t missing) {
    camera.SetDescriptionRead(missing != 0);
    camera.SetBitmapRead(missing != 1);
    camera.SetLimitationRead(missing != 2);
    camera.SetModelConfirmed(missing != 3);
  };
  // Each flag is left out alone once, so a flag that HasGenericInfo forgot to look at would show
  // up under its own number.
  for (int32_t missing = 0; missing < 4; ++missing) {
    setAll(missing);
    EXPECT_EQ(camera.HasGenericInfo(), 0) << missing;
  }
  setAll(-1);
  // A state other than 0 is put in first, so that the 0 expected after the reset is the work of
  // the reset and not the initial value.
  camera.SetGenericState(-1);
  EXPECT_EQ(camera.HasGenericInfo(), 1);
  // A reset re-opens the model check only.
  EXPECT_TRUE(camera.ResetGenericState());
  EXPECT_EQ(camera.HasGenericInfo(), 0);
  EXPECT_FALSE(camera.IsModelConfirmed());
  EXPECT_TRUE(camera.IsDescriptionRead());
  EXPECT_EQ(camera.GetGenericState(), 0);

  // Each request clears its flag and queues its GET.
  EXPECT_TRUE(camera.RequestGenericInfo());
  EXPECT_TRUE(camera.RequestConfigInfoInquiry());
  EXPECT_TRUE(camera.RequestLimitationInquiry());
  // The argument decides whether the flag is cleared: 0 queues the GET and leaves the bitmap
  // marked as read, 1 queues the same GET and clears the mark. That is why the bitmap request
  // stands twice in the expected queue.
  EXPECT_TRUE(camera.RequestAppearanceBitmap(0));
  EXPECT_TRUE(camera.IsBitmapRead());
  EXPECT_TRUE(camera.RequestAppearanceBitmap(1));
  EXPECT_FALSE(camera.IsDescriptionRead());
  EXPECT_FALSE(camera.IsLimitationRead());
  EXPECT_FALSE(camera.IsBitmapRead());
  // The queue keeps the order of the calls, and the comparison covers description, method and path
  // of each command.
  const std::vector<std::string> queued = camera.TakeQueued();
  const std::vector<std::string> expected = {"ModelVersion Inquiry|GET /command/inquiry.cgi?inq=system",
                                             "ConfigInfo Inquiry|GET /ConfigInfo.txt",
                                             "Limitation Inquiry|GET /limitation.xml", "Bitmap Inquiry|GET /appearance.bmp",
                                             "Bitmap Inquiry|GET /appearance.bmp"};
  EXPECT_EQ(queued, expected);
}

TEST(GenericCamera, TheCurrentLimitationChoiceGoesThroughTheDeviceXml) {
  CTestGenericCamera camera("XY-1");
  CStructuredElement empty("Device");
  // The second argument gives the direction: true writes the camera's values into the element,
  // false reads them from it. With no choice made the child is still written, only without pairs.
  camera.XmlExchangeGenericVersions(empty, true);
  ASSERT_NE(empty.FindChild("CurrentLimitations"), nullptr);
  EXPECT_EQ(empty.FindChild("CurrentLimitations")->GetChildCount(), 0);

  // The arguments are category, group and set. Category and group form the key, so the third call
  // replaces set 7 by 9 instead of adding a pair, and the export holds two pairs, not three.
  EXPECT_TRUE(camera.SetGenericCurrentLimitationId(3, 1, 7));
  EXPECT_TRUE(camera.SetGenericCurrentLimitationId(1, 2, 4));
  EXPECT_TRUE(camera.SetGenericCurrentLimitationId(3, 1, 9));
  EXPECT_EQ(camera.GetGenericCurrentLimitationId(3, 1), 9);
  // -1 means that no set is chosen for the pair. It can't be mistaken for a set, because ids below
  // 1 are not accepted when read back.
  EXPECT_EQ(camera.GetGenericCurrentLimitationId(3, 2), -1);
  CStructuredElement device("Device");
  camera.XmlExchangeGenericVersions(device, true);
  CTempFolder folder;
  const std::string file = folder.Write("device.xml", device.ExportToXml().c_str());
  EXPECT_EQ(GenericXPath(folder, file, "count(/Device/CurrentLimitations/LimitationPair)"), "2");
  // The pairs stand in the order in which they were first recorded, not sorted by category:
  // category 3 comes first and keeps its place when its set is replaced, and category 1 follows.
  EXPECT_EQ(GenericXPath(folder, file, "string(/Device/CurrentLimitations/LimitationPair[1]/@SetId)"), "9");
  EXPECT_EQ(GenericXPath(folder, file, "string(/Device/CurrentLimitations/LimitationPair[2]/@CategoryId)"), "1");
  EXPECT_EQ(GenericXPath(folder, file, "string(/Device/@ParameterRevision)"), "0");

  // Read back, with pairs that name no set and another child.
  CStructuredElement* pairs = device.FindChild("CurrentLimitations");
  // A zero, a negative number and a text that is no number. Each pair is otherwise complete, so
  // only its set id can be the reason for ignoring it.
  for (const char* bad : {"0", "-2", "x"}) {
    CStructuredElement pair("LimitationPair");
    pair.AddAttribute("CategoryId", "5");
    pair.AddAttribute("GroupId", "1");
    pair.AddAttribute("SetId", bad);
    pairs->AddChild(pair);
  }
  // Here the attributes are all valid and only the element name is wrong, which shows that
  // children are chosen by name.
  CStructuredElement other("Pair");
  other.AddAttribute("CategoryId", "6");
  other.AddAttribute("GroupId", "1");
  other.AddAttribute("SetId", "1");
  pairs->AddChild(other);
  CTestGenericCamera restored("XY-1");
  restored.XmlExchangeGenericVersions(device, false);
  // The good pairs have to survive the bad ones beside them: a pair that can't be used is skipped
  // and doesn't end the reading.
  EXPECT_EQ(restored.GetGenericCurrentLimitationId(3, 1), 9);
  EXPECT_EQ(restored.GetGenericCurrentLimitationId(1, 2), 4);
  EXPECT_EQ(restored.GetGenericCurrentLimitationId(5, 1), -1);
  EXPECT_EQ(restored.GetGenericCurrentLimitationId(6, 1), -1);
}

TEST(GenericCamera, CompareImageCodec) {
  // The codec numbers in the rows are 0 for jpeg, 1 for mpeg4, 2 for jpeg-mpeg4 and 3 for
  // mpeg4-jpeg. A difference is reported when the reply names a known codec other than the
  // default. Adopting also needs a default of a single codec, 0 or 1, that live doesn't have yet.
  // With reply jpeg, default 1 and live 0 both answers are true; with live 1 only the first is.
  const struct {
    const char* Reply;
    int32_t Default;
    int32_t Live;
    bool Differs;
    bool Adopt;
  } cases[] = {
      {"&ImageCodec=mpeg4-jpeg&x=1", 3, 1, false, false},  // the pair, although its start also matches
      {"a=1&ImageCodec=jpeg&b=2", 1, 0, true, true},
      {"a=1&ImageCodec=jpeg&b=2", 1, 1, true, false},      // live already at the default
      {"a=1&ImageCodec=jpeg&b=2", 2, 0, true, false},      // a dual default is not adopted
      {"a=1&ImageCodec=jpeg-mpeg4", 2, 0, false, false},
      {"a=1&ImageCodec=mpeg4", 0, 1, true, true},
      {"a=1&ImageCodec=h264", 0, 1, false, false},          // no codec of this camera
      {"", 1, 0, false, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Reply);
    CTestGenericCamera camera("XY-1");
    camera.DefaultVideoCodec().InitValue(test.Default);
    camera.VideoCodec().InitValue(test.Live);
    CCommandBlock reply;
    reply.Data = CDataArray(test.Reply);
    // Starts as true, so the rows that expect false also check that the call writes its answer
    // even when nothing differs.
    bool adopt = true;
    EXPECT_EQ(camera.CompareImageCodec(reply, adopt), test.Differs);
    EXPECT_EQ(adopt, test.Adopt);
  }
}

TEST(GenericCamera, ImageGeometry) {
  // Without the flag the range is divided by the whole number width / 320: for 1280 that is 4, so
  // 8, 64, 6, 48 become 2, 16, 1, 12, with 6 / 4 cut to 1. A width of 160 gives 0 and is refused.
  // With the flag each value is multiplied by 640 and divided by the width, so 320 doubles the
  // range. A minimum that is or becomes 0 is refused, as is a size of 0.
  const struct {
    int32_t Width;
    int32_t Height;
    SGenericAreaRange Range;  // {x min, y min, x max, y max}
    bool Flag;
    bool Answer;
    std::vector<int32_t> Out;
  } cases[] = {
      {640, 480, {8, 6, 64, 48}, false, true, {4, 32, 3, 24}},
      {1280, 960, {8, 6, 64, 48}, false, true, {2, 16, 1, 12}},
      {160, 120, {8, 6, 64, 48}, false, false, {-1, -1, -1, -1}},  // no whole scale: untouched
      {640, 480, {0, 6, 64, 48}, false, false, {-1, -1, -1, -1}},
      {640, 480, {8, 6, 64, 48}, true, true, {8, 64, 6, 48}},
      {1280, 960, {8, 6, 64, 48}, true, true, {4, 32, 3, 24}},
      {320, 240, {8, 6, 64, 48}, true, true, {16, 128, 12, 96}},
      {1280, 960, {1, 6, 64, 48}, true, false, {-1, -1, -1, -1}},  // 1 x 640 / 1280 is 0
      {0, 0, {8, 6, 64, 48}, true, false, {-1, -1, -1, -1}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.Width) + (test.Flag ? " flag" : ""));
    CTestGenericCamera camera("XY-1");
    camera.Describe([&](SGenericCameraParameters& parameters) {
      parameters.OdBaseSize = {test.Width, test.Height};
      parameters.OdMinObjectSizeRange = test.Range;
    });
    // The -1 values show whether a refused call left the outputs alone. The outputs come as x min,
    // x max, y min, y max, while the range itself is stored as x min, y min, x max, y max.
    int32_t out[4] = {-1, -1, -1, -1};
    EXPECT_EQ(camera.GetImageGeometry(&out[0], &out[1], &out[2], &out[3], test.Flag), test.Answer);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), test.Out);
  }
}

TEST(GenericCamera, RecordersReadTheRingOfTheirTrigger) {
  CTestGenericCamera camera("XY-1");
  camera.VideoCodec().InitValue(0);
  camera.ScheduleVideoCodec().InitValue(0);
  camera.AlarmVideoCodec().InitValue(1);
  // Trigger 2 follows the schedule codec, 4 and 16 the alarm codec, and the others stay on ring 0.
  // A trigger reads ring 1 when its codec differs from the live one: here live is 0 and alarm is
  // 1, so 4 and 16 go to ring 1.
  const struct {
    int32_t Trigger;
    int32_t Index;
  } cases[] = {{2, 0}, {4, 1}, {16, 1}, {1, 0}, {8, 0}, {32, 0}};
  for (const auto& test : cases) {
    int32_t index = -1;
    EXPECT_EQ(camera.GetRingBufferForStream(test.Trigger, &index), camera.GetRingBuffer(test.Index)) << test.Trigger;
    EXPECT_EQ(index, test.Index) << test.Trigger;
  }
  // The schedule codec now differs from live as well, so trigger 2 moves from ring 0 to ring 1
  // without any other call.
  camera.ScheduleVideoCodec().InitValue(1);
  EXPECT_EQ(camera.GetRingBufferIndex(2), 1);
  // MPEG-4 live frames are stored as they are cut, never crafted from a reply.
  camera.VideoCodec().InitValue(1);
  CDeviceFrame frame;
  CDateTime time;
  bool key = false;
  CCommandBlock reply;
  // The data opens with the two bytes that start a JPEG picture, so the refusal comes from the
  // live codec and not from the content. The space after D8 is needed: a letter a directly behind
  // it would be read as another digit of the hex escape.
  reply.Data = CDataArray("\xFF\xD8 a picture");
  EXPECT_FALSE(camera.CraftStoreData(frame, reply, CCommandBlock(), time, key));
  // A new maximum age reaches both rings.
  camera.SetFrameBufferMaxAge(CTimeInterval(0, 0, 0, 0, 7, 0));
  EXPECT_EQ(camera.GetRingBuffer(1)->GetMaxAge().GetValue(), CTimeInterval(0, 0, 0, 0, 7, 0).GetValue());
  EXPECT_EQ(camera.GetRingBuffer(0)->GetMaxAge().GetValue(), CTimeInterval(0, 0, 0, 0, 7, 0).GetValue());
}

TEST(GenericCamera, TheRecordingListsCopyTheLiveLists) {
  CTestGenericCamera camera("XY-1");
  camera.JpegResolutionList().AddItem(320, 0);
  camera.JpegResolutionList().AddItem(640, 0);
  camera.JpegResolutionList().InitValue(640);
  // An entry that the live list doesn't have. It must be gone afterwards, which shows that the
  // fill replaces the old entries instead of adding to them. The chosen value, 640, is copied
  // along with the items.
  camera.ScheduleJpegResolutionList().AddItem(1280, 0);
  camera.FillResolutionList();
  for (TListProperty<int32_t>* list : {&camera.ScheduleJpegResolutionList(), &camera.AlarmJpegResolutionList()}) {
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->IndexOfValue(1280), -1);
    EXPECT_EQ(list->GetValue(), 640);
  }
}

TEST(GenericCamera, CodecModeTextIds) {
  CTestGenericCamera camera("XY-1");
  // Mode 0 is listed twice on purpose: the first entry wins, so the answer is 8008 and not 9000. A
  // mode that isn't listed gives 0.
  camera.CodecModes({{0, 8008}, {3, 14507}, {0, 9000}});
  EXPECT_EQ(camera.GetCodecModeTextId(0), 8008);
  EXPECT_EQ(camera.GetCodecModeTextId(3), 14507);
  EXPECT_EQ(camera.GetCodecModeTextId(2), 0);
}

TEST(GenericCamera, SecondStreamRequestsAndTheirEnd) {
  CTestGenericCamera camera("XY-1", 8080);
  CDevice& secondary = camera.GetSecondaryDevice();
  // Without its transport the request does nothing.
  EXPECT_FALSE(camera.RequestSecondaryFrame(&secondary));
  EXPECT_EQ(secondary.GetCommandCount(), 0);
  // From here on the child can take commands. The same request before this call queued nothing and
  // left the camera's state alone.
  secondary.Create(nullptr, nullptr, nullptr);
  camera.UserName().SetValue(CStdStr("u"));
  camera.Password().SetValue(CStdStr(""));
  const struct {
    int32_t Live;
    const char* Address;
    uint8_t Type;
  } cases[] = {{0, "GET /mpeg4", 3}, {1, "GET /mjpeg", 1}};
  for (const auto& test : cases) {
    // The second stream carries the codec that live does not, so live 0 asks for /mpeg4 with frame
    // type 3, and live 1 for /mjpeg with frame type 1.
    camera.VideoCodec().InitValue(test.Live);
    // The request marks the stream as active, so the mark of the previous round has to be taken
    // away before the next one is tested.
    camera.State().Active.store(false);
    // The answer is false although a command is queued, so a caller can't take false as a sign
    // that nothing was asked for. The queue and the active mark tell that.
    EXPECT_FALSE(camera.RequestSecondaryFrame(&secondary));
    CCommandBlock command;
    ASSERT_TRUE(secondary.PopCommand(command)) << test.Live;
    EXPECT_EQ(command.Address.ToString(), test.Address);
    EXPECT_EQ(command.GetDescription(), "Request Secondary Frame");
    // A name without password still authorises: the Base64 form of "u:".
    EXPECT_NE(command.Command.ToString().find("Authorization: Basic dTo=\r\n"), std::string::npos);
    SImageInfo info;
    // The image info travels with the command in serialized form. OnChildReceived reads it back
    // from the request to learn which kind of frame the reply belongs to, so a request queued
    // without it can't be handled.
    ASSERT_TRUE(info.Read(command.Info));
    EXPECT_EQ(info.FrameType, test.Type);
    EXPECT_EQ(info.ImageSetting1, 50);
    EXPECT_TRUE(camera.State().Active.load());
  }
  // The camera's own pan/tilt child, or another command, is not the stream's.
  CCommandBlock request;
  request.SetDescription("Request Secondary Frame");
  CCommandBlock other;
  other.SetDescription("Request Frame");
  // Both the sender and the description must match before the reply is treated as part of the
  // second stream. When either differs the answer is true and no stream handling takes place.
  EXPECT_TRUE(camera.OnChildReceived(&camera, CCommandBlock(), request));
  EXPECT_TRUE(camera.OnChildReceived(&secondary, CCommandBlock(), other));
  CErrorLines errors(camera);
  EXPECT_FALSE(camera.OnChildReceived(&secondary, CCommandBlock(), request));
  EXPECT_EQ(errors.Count("OnChildReceived: Can't retrieve Image Info from SendCommand"), 1);
  SImageInfo jpeg;
  jpeg.FrameType = 1;
  // With the info present the earlier check passes, and the next one is reached: a JPEG frame is
  // accepted only while the stream is active.
  request.Info = jpeg.ToDataArray();
  camera.State().Active.store(false);
  EXPECT_FALSE(camera.OnChildReceived(&secondary, CCommandBlock(), request));
  EXPECT_EQ(errors.Count("OnChildReceived: Can't be in non-streaming mode when requesting JPEG frames"), 1);

  // A failed request of an open stream is reported once and ends it.
  camera.State().Active.store(true);
  // An error of another command on the same child must leave the stream open.
  camera.OnChildError(&secondary, other, 0);
  EXPECT_TRUE(camera.State().Active.load());
  camera.OnChildError(&secondary, request, 0);
  // The second failure finds the stream no longer active, so it is silent. Without that check a
  // broken connection would be reported once for each request still under way.
  camera.OnChildError(&secondary, request, 0);
  EXPECT_FALSE(camera.State().Active.load());
  EXPECT_EQ(errors.Count("Secondary stream was shutdown, and the socket was closed."), 1);
}

// Limitation sets.

// A codec group whose sets merge into one JPEG set of the sizes, in ids order.
std::string JpegSizeDocument(const std::vector<std::string>& sizes, const char* codec) {
  // Items are referred to by id within the group. The codec has id 1 and the sizes count from 10,
  // so they can't collide. Two sizes give the items 10 and 11 and the sets {1, 10} and {1, 11},
  // which differ only in the size and can therefore be merged.
  std::string xml = R"(<limitation revision="2"><category name="codec"><groups><group><paramsets>)";
  xml += std::string(R"(<paramset cgi="camera.cgi" name="ImageCodec">ImageCodec<item id="1" type="item" name=")") +
         codec + "\">" + codec + "</item></paramset>";
  xml += R"(<paramset cgi="camera.cgi" name="JpImageSize">JpImageSize)";
  for (size_t i = 0; i < sizes.size(); ++i)
    xml += "<item id=\"" + std::to_string(10 + i) + "\" type=\"item\">" + sizes[i] + "</item>";
  xml += "</paramset></paramsets><sets>";
  for (size_t i = 0; i < sizes.size(); ++i) xml += "<set><m value=\"1\"/><m value=\"" + std::to_string(10 + i) + "\"/></set>";
  return xml + "</sets></group></groups></category></limitation>";
}

// The order of the sizes counts, not only their values: W1 takes 640 although 1280 follows, W2
// takes 1280 because it stands before 640, and W3, where no width reaches 640, takes 320 over 160.
// W4 shows that the codec name is matched without regard to case. In W5 MPEG-4 is the first codec,
// so the JPEG width goes to the secondary default.
TEST(GenericLimitations, ApplyTakesTheCodecAndTheWidthOfThePreferredSet) {
  CGenericCameraManager manager;
  const struct {
    const char* Model;
    std::vector<std::string> Sizes;
    const char* Codec;
    int32_t Width;
    int32_t DefaultCodec;
    int32_t Live;
    const char* Resolution;  // which default takes the width
  } cases[] = {
      {"W1", {"320x240", "640x480", "1280x960"}, "jpeg", 640, 0, 0, "Default Resolution"},
      {"W2", {"1280x960", "640x480"}, "jpeg", 1280, 0, 0, "Default Resolution"},
      {"W3", {"160x120", "320x240"}, "jpeg", 320, 0, 0, "Default Resolution"},
      {"W4", {"160x120", "320x240"}, "JPEG-MPEG4", 320, 2, 1, "Default Resolution"},
      {"W5", {"160x120", "320x240"}, "mpeg4-jpeg", 320, 3, 1, "Default Resolution Secondary"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Model);
    // Sets are stored under model and firmware together. The camera below finds them only because
    // its type name and its firmware text match both.
    ASSERT_TRUE(manager.Store(test.Model, "1.00", JpegSizeDocument(test.Sizes, test.Codec)));
    CTestGenericCamera camera(test.Model);
    camera.SetFirmware("1.00");
    // Live starts on MPEG-4 so that a change can be seen: a default of one codec pulls live along
    // to 0, while a dual default leaves it at 1.
    camera.VideoCodec().InitValue(1);
    ASSERT_TRUE(camera.ApplyGenericLimitation()) << camera.GetLastErrorText();
    EXPECT_EQ(camera.DefaultVideoCodec().GetValue(), test.DefaultCodec);
    EXPECT_EQ(camera.VideoCodec().GetValue(), test.Live);
    for (const char* list : {"Jpeg Resolution List", "Schedule Jpeg Resolution List", "Alarm Jpeg Resolution List"})
      EXPECT_EQ(camera.ValueOf(list), test.Width) << list;
    EXPECT_EQ(camera.ValueOf(test.Resolution), test.Width);
    // The sets that differ only in size were merged, so set 1 is the current one whichever width
    // was taken.
    EXPECT_EQ(camera.GetGenericCurrentLimitationId(1, 1), 1);
  }
  // Nothing stored for the firmware: nothing changes.
  CTestGenericCamera unknown("W1");
  unknown.SetFirmware("9.99");
  CErrorLines errors(unknown);
  EXPECT_FALSE(unknown.ApplyGenericLimitation());
  // The text is compared as it is logged, spelling included, so a change to the message has to be
  // made here too.
  EXPECT_EQ(errors.Count("TypeName W1 Limtation is not found. "), 1);
  EXPECT_EQ(unknown.GetGenericCurrentLimitationId(1, 1), -1);
}

// Each set lists one item id for each setting, and ids count anew in each category. The two codec
// sets differ only in Sharpness, 50 or 51, so they merge into one set with a choice, whose default
// is 51. The order attribute mixes a bare and a quoted name to test both forms. Reboot and Title
// are there to be refused: one for the path of its cgi, the other because its option contains &
// and =.
constexpr const char* kSettingsDocument = R"(<limitation revision="5">
<category name="codec"><groups><group>
 <paramsets>
  <paramset cgi="camera.cgi" name="ImageCodec">ImageCodec<item id="1" type="item" name="mpeg4">mpeg4</item></paramset>
  <paramset cgi="camera.cgi" name="M4ImageSize">M4ImageSize<item id="20" type="item">640x480</item></paramset>
  <paramset cgi="camera.cgi" name="M4BitRate">M4Bitrate<item id="30" type="numeric" min="64" max="1500"/></paramset>
  <paramset cgi="camera.cgi" name="JpQuality">JpLevel<item id="40" type="numeric" min="0" max="8"/></paramset>
  <paramset cgi="camera.cgi" name="Sharpness" default="51">Sharpness<item id="50" type="item" name="low">Low</item><item id="51" type="item" name="high">High</item></paramset>
  <paramset cgi="ptz.cgi" name="PanSpeed">PanSpeed<item id="60" type="list" default="5" list="1,5"/></paramset>
  <paramset cgi="camera.cgi" name="DrelvanMode">DrelvanMode<item id="70" type="item" name="on">On</item></paramset>
  <paramset cgi="../admin.cgi" name="Reboot">Reboot<item id="80" type="item" name="now">Now</item></paramset>
  <paramset cgi="camera.cgi" name="Title">Title<item id="90" type="item" name="a&amp;b=c">Bad</item></paramset>
  <paramset cgi="camera.cgi" name="Contrast">Contrast<item id="100" type="numeric" min="0" max="9" default="3"/></paramset>
 </paramsets>
 <sets>
  <set order="PanSpeed,&quot;Sharpness&quot;"><m value="1"/><m value="20"/><m value="30"/><m value="40"/><m value="50"/><m value="60"/><m value="70"/><m value="80"/><m value="90"/><m value="100"/></set>
  <set order="PanSpeed,&quot;Sharpness&quot;"><m value="1"/><m value="20"/><m value="30"/><m value="40"/><m value="51"/><m value="60"/><m value="70"/><m value="80"/><m value="90"/><m value="100"/></set>
 </sets>
</group></groups></category>
<category name="camera"><groups><group>
 <paramsets>
  <paramset cgi="camera.cgi" name="ExpComp">ExpComp<item id="1" type="list" default="0" list="-3,0,3"/><item id="2" type="none"/></paramset>
  <paramset cgi="camera.cgi" name="Shutter">Shutter<item id="3" type="item" name="auto">Auto</item><item id="4" type="item" name="fixed">Fixed</item></paramset>
  <paramset cgi="camera.cgi" name="BLComp">BLComp<item id="5" type="item" name="on">On</item></paramset>
 </paramsets>
 <sets>
  <set><m value="1"/><m value="3"/><m value="5"/></set>
  <set><m value="2"/><m value="4"/></set>
 </sets>
</group></groups></category>
</limitation>)";

TEST(GenericLimitations, CommandsOfTheCurrentSets) {
  CGenericCameraManager manager;
  ASSERT_TRUE(manager.Store("XY-5", "2.10", kSettingsDocument));
  CTestGenericCamera* camera = manager.AddCamera("XY-5", "2.10");
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(camera->ApplyGenericLimitation());
  EXPECT_EQ(camera->VideoCodec().GetValue(), 1);
  // Created after the sets were applied, so the count below covers only what building the commands
  // reports.
  CErrorLines errors(*camera);
  std::vector<CStdStr> commands;
  // The value sent is the default of each setting: 5 from the list of PanSpeed, 3 for Contrast,
  // and for Sharpness the name of item 51, "high", not its text "High". Bit rate and quality have
  // no default and produce no command; they only narrow the ranges checked below.
  ASSERT_TRUE(camera->BuildLimitationCommands(commands));
  // The order text puts PanSpeed first; the two settings of camera.cgi share one command;
  // the low-light setting is left to the property requests; a path out of the folder and
  // an option that would add parameters are refused.
  const std::vector<CStdStr> expected = {"ptz.cgi?PanSpeed=5", "camera.cgi?Sharpness=high&Contrast=3"};
  EXPECT_EQ(commands, expected);
  // One report for the refused path and one for the refused option. The setting that is left out
  // on purpose adds none.
  EXPECT_EQ(errors.Total(), 2);
  SGenericRange bitRate;
  SGenericRange quality;
  camera->Describe([&](SGenericCameraParameters& parameters) {
    bitRate = parameters.M4BitrateRange;
    quality = parameters.JpQualityRange;
  });
  EXPECT_EQ(bitRate.Minimum, 64);
  EXPECT_EQ(bitRate.Maximum, 1500);
  // A minimum of 0 keeps the description's.
  EXPECT_EQ(quality.Minimum, 0);
  EXPECT_EQ(quality.Maximum, 8);

  // The exposure commands of the model's "camera" category.
  camera->Describe([](SGenericCameraParameters& parameters) {
    // The exposure sets are looked up by the model and revision of the description, so both must
    // agree with the stored document, whose revision is 5.
    parameters.Model = "XY-5";
    parameters.Revision = 5;
  });
  CStdStr first;
  CStdStr second;
  // The first command comes from the set in which ExpComp has a list, the second from the one in
  // which it is "none". Only Shutter is written; the other two settings of the category do not
  // appear in either command.
  ASSERT_TRUE(camera->BuildExposureCommands(first, second));
  EXPECT_EQ(first, "/command/camera.cgi?Shutter=auto&");
  EXPECT_EQ(second, "/command/camera.cgi?Shutter=fixed&");
  // A setting request sends the limitation commands first.
  camera->SetModelConfirmed(true);
  // Empties the queue, so that the comparison below sees only what the property request adds.
  camera->TakeQueued();
  auto* resolution = dynamic_cast<TProperty<int32_t>*>(camera->Find("Resolution"));
  ASSERT_NE(resolution, nullptr);
  resolution->SetValue(320);
  EXPECT_TRUE(camera->SendPropertyRequest(camera->IndexOf(resolution)));
  // The limitation commands are the same two as built above, now with /command/ in front. The
  // resolution goes out as M4ImageSize because live is MPEG-4, and a value of 320 has no height,
  // which is sent as 0.
  const std::vector<std::string> sent = {
      "Set Generic Unknown Parameter|GET /command/ptz.cgi?PanSpeed=5",
      "Set Generic Unknown Parameter|GET /command/camera.cgi?Sharpness=high&Contrast=3",
      "Set Resolution|GET /command/camera.cgi?M4ImageSize=320,0"};
  EXPECT_EQ(camera->TakeQueued(), sent);

  // The stored document still has revision 5, so a description of revision 6 no longer matches it
  // and no exposure commands can be built.
  camera->Describe([](SGenericCameraParameters& parameters) { parameters.Revision = 6; });
  first.clear();
  EXPECT_FALSE(camera->BuildExposureCommands(first, second));
  EXPECT_EQ(errors.Count("TypeName [XY-5] Category [camera] Limtation is not found. "), 1);
}

// The manager's thread applies the sets while the camera's thread builds its commands and
// the core interface reads and records current sets.
TEST(GenericLimitations, ApplyingWhileCommandsAreBuilt) {
  CGenericCameraManager manager;
  ASSERT_TRUE(manager.Store("XY-6", "2.10", kSettingsDocument));
  CTestGenericCamera* camera = manager.AddCamera("XY-6", "2.10");
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(camera->ApplyGenericLimitation());
  // All three loops work on the same camera at once. The outcome is the same in each round, so any
  // other result means that a thread saw a state half changed by another.
  std::thread applier([&] {
    for (int32_t i = 0; i < 50; ++i) EXPECT_TRUE(camera->ApplyGenericLimitation());
  });
  std::thread reader([&] {
    for (int32_t i = 0; i < 50; ++i) {
      // Records and reads the key that applying also sets, so the writes of the two threads meet
      // on the same entry.
      camera->SetGenericCurrentLimitationId(1, 1, 1);
      camera->GetGenericCurrentLimitationId(1, 1);
    }
  });
  for (int32_t i = 0; i < 50; ++i) {
    std::vector<CStdStr> commands;
    // EXPECT and not ASSERT: leaving the test here would destroy threads that were not joined,
    // which ends the whole program.
    EXPECT_TRUE(camera->BuildLimitationCommands(commands));
    // Two commands, as in the test before. Fewer or more would mean that the sets were read while
    // they were being replaced.
    EXPECT_EQ(commands.size(), 2U);
  }
  // Both threads use the camera by reference, so they must end before the manager goes out of
  // scope.
  applier.join();
  reader.join();
}

}  // namespace
