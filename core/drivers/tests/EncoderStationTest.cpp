// The station cameras and the encoder device without a station: requests as they are queued,
// replies handed in, the MPEG-4 cutting on byte fixtures.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/device/Device.h"
#include "core/drivers/encoder/EncoderClasses.h"
#include "core/drivers/encoder/EncoderDevice.h"
#include "core/drivers/encoder/StationMpeg4Cutting.h"
#include "core/drivers/tests/EncoderStationSupport.h"
#include "core/drivers/tests/JqmFamilyTestSupport.h"
#include "core/drivers/tests/JqmTestSupport.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/managers/EncoderManager.h"
#include "core/managers/IoManager.h"
#include "core/iobox/StationChannelLink.h"
#include "core/camera/HttpTransport.h"
#include "core/device/DeviceCategory.h"
#include "core/runtime/StructuredElement.h"

namespace {

std::string Value(CDevice& device, const char* name) {
  IProperty* property = device.FindProperty(name, false, false);
  return property != nullptr ? property->GetValueText() : std::string("<none>");
}

TEST(EncoderDevice, NamesAndCountsByType) {
  const struct {
    int32_t Type;
    const char* Name;
    const char* Cameras;
    const char* Audio;
    const char* IoBoxes;
  } cases[] = {{48, "VTZ-Q32 Encoder", "4", "1", "4"}, {49, "VTZ-Q3n Encoder", "0", "0", "0"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Type);
    CCorvellVtzQ3nEncoder encoder(true, test.Type);
    EXPECT_EQ(encoder.GetName(), test.Name);
    EXPECT_EQ(encoder.GetTypeCode(), test.Type);
    EXPECT_EQ(encoder.GetCategory(), 16);
    EXPECT_EQ(Value(encoder, "Camera Max Count"), test.Cameras);
    EXPECT_EQ(Value(encoder, "Audio Max Count"), test.Audio);
    EXPECT_EQ(Value(encoder, "IoBox Max Count"), test.IoBoxes);
    EXPECT_EQ(Value(encoder, "Single Setting"), "0");
    EXPECT_EQ(Value(encoder, "User Name"), "pelor");
    EXPECT_EQ(Value(encoder, "Manufacturer"), "Corvell Corporation");
    // No budget filled in: no limit, every rate fits.
    EXPECT_FALSE(encoder.HasFrameRateLimit());
    EXPECT_TRUE(encoder.SetUsedFrameRate(1000));
    EXPECT_TRUE(encoder.CheckFrameRateBudget(2147483647));
  }
}

TEST(EncoderDevice, TheEncoderManagerMakesTheQ32Encoder) {
  RegisterEncoderClasses();
  CEncoderManager manager;
  std::unique_ptr<CDevice> device(manager.CreateNew(48, "", true, "VTZ-Q32", 0));
  ASSERT_NE(device, nullptr);
  auto* encoder = dynamic_cast<CCorvellVtzQ3nEncoder*>(device.get());
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(Value(*encoder, "Camera Max Count"), "4");
  // The HTTP channel it makes takes small replies only.
  encoder->Create(nullptr, nullptr, nullptr);
  ASSERT_NE(encoder->GetFlowController(), nullptr);
  EXPECT_EQ(encoder->GetFlowController()->GetMaxReceiveSize(), 8192);
  EXPECT_EQ(dynamic_cast<CTcpIpPort&>(*encoder->GetPort()).GetServerPort(), 80);
}

// Replies.

TEST(StationReplies, VideoFormatAndSystemReplies) {
  CTestQ32Camera camera;
  const struct {
    const char* Description;
    const char* Body;
    int32_t TvStandard;
    uint16_t Firmware;
  } cases[] = {
      {"VideoFormat Inquiry", "TvStandard=1&Vi1Format=2", 0, 0},
      {"VideoFormat Inquiry", "TvStandard=0", 1, 0},
      {"VideoFormat Inquiry", "Other=1", 1, 0},  // neither: unchanged
      {"Refresh CameraInfo", "TvStandard=1", 0, 0},
      {"System Inquiry", "Model=VTZ-Q32&SoftVersion=2.05&", 0, 0x205},
      {"System Inquiry", "Model=VTZ-Q32&", 0, 0},
      {"System Inquiry", "Model=VTZ-Q32&SoftVersion=new&", 0, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.Description) + " " + test.Body);
    ASSERT_TRUE(camera.OnReceived(JqmReply(test.Body), Named(test.Description)));
    EXPECT_EQ(camera.TvStandard().GetValue(), test.TvStandard);
    EXPECT_EQ(camera.Firmware(), test.Firmware);
  }
}

TEST(StationReplies, TheExportHoldsEveryPairOfTheThreeReplies) {
  CTestQ32Camera camera;
  camera.OnReceived(JqmReply("Model=VTZ-Q32&=x&Empty=&SoftVersion=2.00"), Named("System Inquiry"));
  camera.OnReceived(JqmReply("Vi1ImageCodec=1&Key=a=b"), Named("VideoInfo Inquiry"));
  camera.OnReceived(JqmReply("TvStandard=1"), Named("VideoFormat Inquiry"));
  CStructuredElement element("Query");
  element.SetText("old");
  camera.XmlExportQueryParameters(element);
  std::vector<std::string> pairs;
  for (int32_t i = 0; i < element.GetChildCount(); ++i)
    pairs.push_back(element.GetChild(i)->GetName() + "=" + element.GetChild(i)->GetText());
  EXPECT_EQ(pairs, (std::vector<std::string>{"Model=VTZ-Q32", "SoftVersion=2.00", "Vi1ImageCodec=1", "Key=a=b",
                                             "TvStandard=1"}));
  EXPECT_EQ(element.GetText(), "");
}

TEST(StationReplies, TheCodecCheckSwitchesOnlyAChannelRunningTheOtherCodec) {
  const struct {
    int32_t Channel;
    int32_t Codec;
    const char* Body;
    const char* Expected;  // empty: nothing queued
  } cases[] = {
      {1, 0, "Vi1ImageCodec=1&Vi2ImageCodec=0", "Set Video Codec|GET /command/videoselect.cgi?ChannelNo=1&ImageCodec=0"},
      {1, 0, "Vi1ImageCodec=0&Vi2ImageCodec=1", ""},
      {3, 1, "Vi1ImageCodec=0&Vi3ImageCodec=0", "Set Video Codec|GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=1"},
      {3, 1, "Vi1ImageCodec=0", ""},  // the channel's entry is missing
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Body);
    CTestQ32Camera camera;
    camera.VideoSource().InitValue(test.Channel);
    camera.VideoCodec().InitValue(test.Codec);
    camera.SetSettingsSent(false);
    ASSERT_TRUE(camera.OnReceived(JqmReply(test.Body), Named("VideoInfo Inquiry")));
    const std::vector<std::string> queued = camera.TakeQueued();
    if (*test.Expected == 0) {
      EXPECT_TRUE(queued.empty());
      EXPECT_FALSE(camera.SettingsSent());
    } else {
      EXPECT_EQ(queued, std::vector<std::string>{test.Expected});
      EXPECT_TRUE(camera.SettingsSent());
    }
  }
}

// Settings.

TEST(StationSettings, SettingCommandsNameTheChannel) {
  const struct {
    int32_t Codec;
    int32_t TvStandard;
    const char* Property;
    int32_t Value;
    const char* Expected;
  } cases[] = {
      {0, 0, "Image Quality", 50, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpQuality=5"},
      {0, 0, "Image Quality", 0, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpQuality=1"},
      {0, 0, "Image Quality", 100, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpQuality=10"},
      {0, 0, "Interval", 0, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpFrameRate=0"},
      {0, 0, "Interval", 1000, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpFrameRate=1"},
      {0, 0, "Interval", 40, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpFrameRate=0"},
      {0, 1, "Interval", 40, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpFrameRate=25"},
      {0, 0, "Interval", 5000, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=0&JpFrameRate=1"},
      {1, 0, "Image Quality", 30, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=1&M4BitRate=768"},
      {1, 0, "Image Quality", 1, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=1&M4BitRate=64"},
      {1, 0, "Image Quality", 100, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=1&M4BitRate=2048"},
      {1, 0, "Interval", 200, "GET /command/videoselect.cgi?ChannelNo=3&ImageCodec=1&M4FrameRate=5"},
      {1, 0, "Resolution", 4, "GET /command/videoset.cgi?ChannelNo=3&ImageSize=4"},
      {1, 0, "Protocol", 5, "GET /command/system.cgi?Cam3Protocol=5"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.Property) + " " + std::to_string(test.Value) + " codec " +
                 std::to_string(test.Codec));
    CTestQ32Camera camera;
    camera.VideoSource().InitValue(3);
    camera.VideoCodec().InitValue(test.Codec);
    camera.TvStandard().InitValue(test.TvStandard);
    camera.SetSettingsSent(false);
    auto* property = dynamic_cast<TProperty<int32_t>*>(camera.FindProperty(test.Property, false, false));
    ASSERT_NE(property, nullptr);
    property->SetValue(test.Value);
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(*property)));
    EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{std::string("Set ") + test.Property + "|" + test.Expected});
    EXPECT_TRUE(camera.SettingsSent());
    EXPECT_FALSE(property->IsRequestPending());
  }
}

TEST(StationSettings, RefusedCredentialsAndSettingsWithoutCommand) {
  CTestQ32Camera camera;
  camera.SetSettingsSent(false);
  // A colour level has no station command.
  camera.ColorLevel().SetValue(60);
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(camera.ColorLevel())));
  // After a 401 neither the image size, the quality nor the protocol goes out.
  camera.SetAuthenticationFailed(true);
  for (IProperty* property : std::initializer_list<IProperty*>{&camera.Resolution(), &camera.ImageQuality(),
                                                               &camera.Protocol(), &camera.VideoSource()}) {
    property->SetValueFromText("2");
    EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(*property))) << property->GetName();
  }
  EXPECT_TRUE(camera.TakeQueued().empty());
  EXPECT_FALSE(camera.SettingsSent());
}

TEST(StationSettings, OnlyTheMountAngleQueuesTheInquiries) {
  CTestQ32Camera camera;
  EXPECT_TRUE(camera.SendInquiry(camera.IndexOf(camera.Interval())));
  EXPECT_TRUE(camera.TakeQueued().empty());
  EXPECT_TRUE(camera.SettingsSent());
  EXPECT_TRUE(camera.SendInquiry(camera.IndexOf(camera.MountAngle())));
  EXPECT_EQ(camera.TakeQueued(), (std::vector<std::string>{"System Inquiry|GET /command/inquiry.cgi?inq=system",
                                                           "VideoInfo Inquiry|GET /command/inquiry.cgi?inq=videoinfo",
                                                           "VideoFormat Inquiry|GET /command/inquiry.cgi?inq=videoformat",
                                                           "NetWork|GET /command/inquiry.cgi?inq=tcpip"}));
  EXPECT_FALSE(camera.SettingsSent());
}

TEST(StationSettings, FrameRequestsByCodecAndStreamMode) {
  const struct {
    int32_t Codec;
    bool Stream;
    const char* Expected;
  } cases[] = {{0, false, "Request Frame|GET /CH2/oneshotimage.jpg"},
               {0, true, "Request Frame|GET /command/image.cgi?ChannelNO=2"},
               {1, true, "Request Frame|GET /command/image.cgi?ChannelNO=2"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Expected);
    CTestQ32Camera camera;
    camera.VideoSource().InitValue(2);
    camera.VideoCodec().InitValue(test.Codec);
    camera.FindProperty("Stream Mode", false, false)->SetValueFromText(test.Stream ? "1" : "0");
    camera.Interval().InitValue(1000);
    // Nothing while the settings are being sent.
    EXPECT_FALSE(camera.OnIdleCommand(nullptr));
    EXPECT_TRUE(camera.TakeQueued().empty());
    camera.SetSettingsSent(false);
    EXPECT_FALSE(camera.OnIdleCommand(nullptr));
    EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{test.Expected});
    // Single pictures wait out the interval.
    EXPECT_EQ(camera.OnIdleCommand(nullptr), !test.Stream);
  }
}

TEST(StationLists, FrameRatesQualityLevelsAndBitRates) {
  CTestQ32Camera camera;
  const auto values = [](TListProperty<int32_t>& list) {
    std::vector<int32_t> items;
    for (int32_t i = 0; i < list.GetItemCount(); ++i) items.push_back(list.GetItemValue(i));
    return items;
  };
  for (int32_t tv : {0, 1}) {
    SCOPED_TRACE(tv);
    camera.TvStandard().InitValue(tv);
    camera.FillFrameRateList();
    for (const char* name : {"Mpeg4 Frame Rate List", "Alarm Jpeg Frame Rate List"}) {
      TListProperty<int32_t>& list = camera.List(name);
      EXPECT_EQ(values(list), tv == 0 ? (std::vector<int32_t>{100, 200, 300, 400, 500, 600, 800, 1200, 2500})
                                      : (std::vector<int32_t>{100, 200, 300, 400, 500, 600, 700, 1000, 1500, 3000}))
          << name;
      EXPECT_EQ(list.GetValue(), tv == 0 ? 1200 : 1000) << name;
    }
  }
  TListProperty<int32_t>& quality = camera.List("Jpeg Quality List");
  EXPECT_EQ(values(quality), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(quality.GetValue(), 5);
  EXPECT_EQ(camera.List("Schedule Mpeg4 BitRate List").GetValue(), 1024);
  EXPECT_EQ(values(camera.List("Alarm Mpeg4 Resolution List")), (std::vector<int32_t>{2, 4, 1, 3, 0}));
}

// Pan/tilt.

TEST(StationPanTilt, TheQ32ForwardsByProtocolAndTurnsByTheMountAngle) {
  CRecordingHeadMakers makers;
  CTestQ32Camera camera;
  CRecordingHead* head = CRecordingHeadMakers::Last();
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->TakeModel(), (std::vector<std::string>{"SetModelParameters 2 21 17", "SetPanTiltType 5"}));
  camera.Protocol().InitValue(99);
  EXPECT_FALSE(camera.CanPanTilt() || camera.CanZoom() || camera.CanFocus() || camera.CanBright());
  camera.ContinuousPanTilt(1, 2, 350);
  camera.AbsoluteZoom(5);
  EXPECT_TRUE(head->Take().empty());
  camera.Protocol().InitValue(5);
  EXPECT_TRUE(camera.CanPanTilt() && camera.CanZoom() && camera.CanFocus() && camera.CanBright());
  camera.MountAngle().InitValue(90);
  camera.ContinuousPanTilt(1, 2, 350);
  camera.ContinuousPanTiltScaled(1, 2, 10);
  camera.AbsoluteZoom(5);
  EXPECT_EQ(head->Take(), (std::vector<std::string>{"ContinuousPanTilt 1 2 80", "ContinuousPanTiltScaled 1 2 100",
                                                    "AbsoluteZoom 5"}));
  // A new input: the channel restarts and the head reads that input's presets.
  camera.VideoSource().SetValue(2);
  EXPECT_FALSE(camera.SendPropertyRequest(camera.IndexOf(camera.VideoSource())));
  EXPECT_EQ(head->Take(), std::vector<std::string>{"RefreshPresetList"});
  EXPECT_TRUE(camera.SettingsSent());
}

class CTestStationCamera : public CCorvellVtzStationJpegAndMpeg4MultiCamera {
 public:
  explicit CTestStationCamera(int32_t kind)
      : CCamera(true), CCorvellVtzStationMultiCamera(true, kind), CCorvellVtzStationJpegAndMpeg4MultiCamera(true, kind) {}
  void SetCapabilityMask(uint32_t mask) {
    SShadowTourStatus record;
    GetCapabilities(record);
    record.Status = static_cast<int32_t>(mask);
    SetCapabilities(record);
  }
};

TEST(StationPanTilt, TheBaseTurnsCeilingMountedAndWithoutHeadDoesNothing) {
  CRecordingHeadMakers makers;
  {
    CTestStationCamera camera(3);
    CRecordingHead* head = CRecordingHeadMakers::Last();
    camera.SetCapabilityMask(eCameraCanPanTilt | eCameraCanZoom);
    camera.ContinuousPanTiltScaled(1, 1, 90);
    camera.AreaZoom(1, 2, 3, 4, 0);
    camera.AbsoluteFocus(3);  // no focus capability
    EXPECT_EQ(head->Take(), (std::vector<std::string>{"ContinuousPanTiltScaled 1 1 270", "AreaZoom 1 2 3 4 0"}));
  }
  CTestStationCamera camera(0);
  camera.SetCapabilityMask(0xFFFFFFFF);
  camera.ContinuousPanTilt(1, 1, 90);
  EXPECT_TRUE(camera.ArePresetsFetched());
  EXPECT_EQ(camera.GetFixedPresets(), 0);
  EXPECT_EQ(camera.GetPresets(), nullptr);
  int32_t pan = -1;
  int32_t tilt = -1;
  int32_t view = -1;
  EXPECT_TRUE(camera.GetPanTiltViewingAngles(pan, tilt, view));
  EXPECT_EQ(std::vector<int32_t>({pan, tilt, view}), std::vector<int32_t>({0, 0, 450000}));
}

// The MPEG-4 stream.

std::string Sized(const std::string& frame) { return "FrameSize: " + std::to_string(frame.size()) + "\r\n\r\n" + frame; }

TEST(StationMpeg4Cutting, SizedUnsizedIncompleteAndBadFrames) {
  const std::string intra = Code(0xB0, "seq") + Code(0xB6, std::string(1, '\x00') + "iframe");
  const std::string predicted = Code(0xB6, std::string(1, '\x40') + "pframe");
  const struct {
    const char* Name;
    std::string Piece;
    station_cutting::EStationCut Result;
    std::vector<std::string> Frames;
    size_t Tail;
  } cases[] = {
      {"two sized", Sized(intra) + Sized(predicted), station_cutting::EStationCut::Ok, {intra, predicted},
       Sized(intra).size() + Sized(predicted).size()},
      {"second beyond the piece", Sized(intra) + Sized(predicted).substr(0, 25), station_cutting::EStationCut::Ok,
       {intra}, Sized(intra).size()},
      {"unsized ends at the next header", predicted + Sized(intra), station_cutting::EStationCut::Ok,
       {predicted, intra}, predicted.size() + Sized(intra).size()},
      {"unsized without an end waits", Sized(intra) + predicted, station_cutting::EStationCut::Ok, {intra},
       Sized(intra).size()},
      {"negative size", "FrameSize: -5\r\n\r\n" + intra, station_cutting::EStationCut::BadSize, {}, 0},
      {"size above the limit", Sized(intra) + "FrameSize: 999999999\r\n\r\n" + intra,
       station_cutting::EStationCut::BadSize, {intra}, Sized(intra).size()},
      {"no start code", "FrameSize: 12\r\n\r\n", station_cutting::EStationCut::NoFrames, {}, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    std::vector<jqm_cutting::SRegion> regions;
    int32_t tail = -1;
    const auto* data = reinterpret_cast<const uint8_t*>(test.Piece.data());
    EXPECT_EQ(station_cutting::CutFrames(data, static_cast<int32_t>(test.Piece.size()), 1200000, regions, tail),
              test.Result);
    std::vector<std::string> frames;
    for (const auto& region : regions) frames.push_back(test.Piece.substr(region.Begin, region.End - region.Begin));
    EXPECT_EQ(frames, test.Frames);
    EXPECT_EQ(static_cast<size_t>(tail), test.Tail);
  }
}

TEST(StationMpeg4Cutting, ACodingTypeOtherThanIOrPEndsTheReply) {
  CTestQ32Camera camera;
  camera.VideoCodec().InitValue(1);
  camera.SetSettingsSent(false);
  camera.OnIdleCommand(nullptr);
  CCommandBlock request;
  ASSERT_TRUE(camera.PopCommand(request));
  ASSERT_EQ(request.GetDescription(), "Request Frame");
  const std::string intra = Code(0xB0, "seq") + Code(0xB6, std::string(1, '\x00') + "iframe");
  const std::string bidirectional = Code(0xB6, std::string(1, '\x80') + "bframe");
  EXPECT_FALSE(camera.OnReceived(FrameRequestReply(Sized(intra) + Sized(bidirectional)), request));
  EXPECT_EQ(camera.Frames().GetCount(), 1);
}

}  // namespace

namespace {

// A station I/O box that records what the camera tells it.
class CTestStationBox : public CDevice, public IStationChannelLink {
 public:
  CTestStationBox() : CDevice(true) { m_Type.InitValue(48); }
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override {
    CDevice::Create(port, packetiser, flowController);
    MakeHttpTransport(GetName(), true, m_OwnsPort ? &m_Port : nullptr, nullptr, nullptr);
  }
  void SetChannel(int32_t channel) override { Calls.push_back("SetChannel " + std::to_string(channel)); }
  bool SetActivityArea(int32_t w0, int32_t h0, int32_t w1, int32_t h1) override {
    Calls.push_back("SetActivityArea " + std::to_string(w0) + " " + std::to_string(h0) + " " + std::to_string(w1) +
                    " " + std::to_string(h1));
    return true;
  }
  std::vector<std::string> Calls;
};

TEST(StationIoBox, LoadedChannelAndSizeReachOnlyTheSameStationsBox) {
  RegisterDeviceClass(eDeviceCategoryIoBox, 48, [](bool, const char*) -> CDevice* { return new CTestStationBox(); });
  for (const int32_t boxPort : {8080, 8081}) {
    SCOPED_TRACE(boxPort);
    CIoManager io;
    const SObvCoreDeviceId key(7, 0, "");
    auto* box = dynamic_cast<CTestStationBox*>(io.AddDevice(48, "", "VTZ-Q32 Station", nullptr, &key));
    ASSERT_NE(box, nullptr);
    auto& boxTcp = dynamic_cast<CTcpIpPort&>(*box->GetPort());
    boxTcp.SetServerName("10.0.0.5");
    boxTcp.SetServerPort(boxPort);

    // The port goes with the attributes.
    CTestQ32Camera source;
    source.Port().SetServerName("10.0.0.5");
    source.Port().SetServerPort(8080);
    source.VideoSource().InitValue(3);
    source.DefaultResolution().InitValue(1);
    CStructuredElement element("Camera");
    source.XmlExchangePropertyAttributes(element, true);

    CTestQ32Camera camera;
    camera.DefaultResolution().InitValue(0);
    camera.XmlExchangePropertyAttributes(element, false);
    EXPECT_EQ(camera.VideoSource().GetValue(), 3);
    if (boxPort == 8080) {
      EXPECT_EQ(box->Calls, (std::vector<std::string>{"SetChannel 3", "SetActivityArea 720 480 640 480"}));
    } else {
      EXPECT_TRUE(box->Calls.empty());
    }
  }
}

}  // namespace
