// The Halvik library as the core loads it, against the fake camera: its records, the OID
// requests and replies, the request form and what it shows of the credentials, and the JPEG
// push stream made of pictures that ffmpeg encoded.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/codecs/tests/MediaToolRunner.h"
#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/tests/support/TempFolder.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/tests/support/CameraTest.h"
#include "plugins/tests/support/FrameBuffer.h"
#include "plugins/tests/support/LibraryHost.h"

namespace {

// The tests compare these targets character by character with what the camera received, so the
// order of the OIDs and the closing "&" of the input request count too.
const std::string kSystemOids = "/get.oid?2.8&2.5&2.7";
const std::string kVideoOids = "/get.oid?1.2.7&1.2.4&1.2.6.2&1.2.6.3";
const std::string kIoOid = "/get.oid?1.3.15&";

// Joins the labels with commas, so that a whole list is compared in one go and a mismatch shows
// all of it. It serves sizes and named values alike, since both have a label.
template <typename Item>
std::string Labels(const std::vector<Item>& items) {
  std::string text;
  for (const Item& item : items) text += (text.empty() ? "" : ",") + item.label;
  return text;
}

std::vector<int32_t> Values(const std::vector<SLibDNamedValue>& items) {
  std::vector<int32_t> values;
  for (const SLibDNamedValue& item : items) values.push_back(item.value);
  return values;
}

// The height is 0 because the driver's requests depend on the width alone, through the scale
// factor. Quality 80 and rate 5 are the numbers that reappear in the expected "/set.oid" targets.
SLibDVideoSettings JpegChannel(int32_t width) {
  SLibDVideoSettings settings;
  settings.codecName = "JPEG";
  settings.imageSize = {std::to_string(width) + "x0", width, 0, 0};
  settings.quality = {"Level 8", 80};
  settings.frameRate = {"5fps", 5};
  return settings;
}

class HalvikTest : public CameraTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use m_Device
    // without checking it.
    ASSERT_TRUE(m_Host.IsReady()) << m_Host.Failure();
    m_Device = m_Host.Create();
    ASSERT_NE(m_Device, nullptr);
  }

  // The target exactly as the camera received it.
  std::string NextTarget() {
    // Each call takes one request, in the order of arrival, so a test has to fetch the requests it
    // does not care about as well. With no request the result is empty and fails the comparison.
    SCameraRequest request;
    return m_Peer.NextRequest(request) ? request.Target : std::string();
  }

  std::string LastErrorText() {
    std::string text;
    m_Device->GetLastErrorText(&text);
    return text;
  }

  // Declared before m_Device, so that the device is destroyed first, while the host that made it
  // still exists.
  CLibraryHost m_Host{HALVIK_LIBRARY};
  CLibraryHost::DevicePtr m_Device;
};

TEST_F(HalvikTest, LibraryExportsOnlyTheFactoryPairAndNeedsNoFilter) {
  // The whole list is compared, so one more exported symbol fails the test as surely as a missing
  // one.
  EXPECT_EQ(DefinedDynamicSymbols(HALVIK_LIBRARY), (std::vector<std::string>{"FreeLibraryDevice", "LoadLibraryDevice"}));
  const std::vector<std::string> needed = NeededLibraries(HALVIK_LIBRARY);
  // Without this check an empty listing would let the search below pass without having shown
  // anything.
  EXPECT_FALSE(needed.empty());
  EXPECT_EQ(std::find(needed.begin(), needed.end(), "libCorvellCommonFilter.so"), needed.end());
}

TEST_F(HalvikTest, IdentityAndCapabilityRecords) {
  SLibDDeviceInfo device;
  ASSERT_EQ(m_Device->GetDeviceInfo(&device), kLibDDone);
  EXPECT_EQ(device.maker, "IQinvision");
  EXPECT_EQ(device.modelName, "Halvik");
  EXPECT_EQ(device.version, "V2.8/6");
  EXPECT_EQ(device.firstCount, 1);
  EXPECT_EQ(device.videoInputCount, 1);
  // The sum covers both directions of audio; with both at zero GetAudioInfo refuses, as the next
  // test expects.
  EXPECT_EQ(device.audioInputCount + device.audioOutputCount, 0);
  EXPECT_EQ(device.ioCount, 1);
  EXPECT_EQ(device.panTiltCount, 0);
  EXPECT_FALSE(device.multiInputEncoder);

  SLibDVideoOptionInfo option;
  ASSERT_EQ(m_Device->GetVideoOptionInfo(&option), kLibDDone);
  EXPECT_EQ(option.options, (std::array<bool, 3>{true, false, false}));
  EXPECT_FALSE(option.fractionalRates);
  EXPECT_EQ(option.portRange, "0-65535");

  SLibDVideoCodecList list;
  ASSERT_EQ(m_Device->GetVideoCodecInfo(&list), kLibDDone);
  ASSERT_EQ(list.codecs.size(), 1u);
  const SLibDVideoCodecInfo& jpeg = list.codecs[0];
  EXPECT_EQ(jpeg.codecName, "JPEG");
  EXPECT_EQ(Labels(jpeg.imageSizes), "256x192,512x384,1024x768,2048x1536");
  // The label has to agree with the numbers, because the host shows the one while the driver
  // computes its scale factor from the other.
  for (const SLibDResolution& size : jpeg.imageSizes) {
    EXPECT_EQ(size.label, std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_EQ(size.frameRateLimit, 0);
  }
  EXPECT_EQ(Labels(jpeg.frameRates), "1fps,2fps,3fps,4fps,5fps,8fps,10fps,12fps");
  EXPECT_EQ(Values(jpeg.frameRates), (std::vector<int32_t>{1, 2, 3, 4, 5, 8, 10, 12}));
  EXPECT_EQ(Labels(jpeg.qualities), "Level 1,Level 2,Level 3,Level 4,Level 5,Level 6,Level 7,Level 8,Level 9,Level 10");
  // The last level breaks the steps of ten: 92 is "Level 10". InquireVideoSettings gives the same
  // label to a 92 read from the camera, since 92 is not a multiple of ten.
  EXPECT_EQ(Values(jpeg.qualities), (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 92}));
  EXPECT_EQ(Labels(jpeg.bitRates), "32kbit/s,64kbit/s,128kbit/s,256kbit/s,512kbit/s,1024kbit/s,2048kbit/s");
  EXPECT_EQ(Values(jpeg.bitRates), (std::vector<int32_t>{32, 64, 128, 256, 512, 1024, 2048}));
  EXPECT_EQ(Labels(jpeg.govValues), "none");
  EXPECT_EQ(list.codecNames, std::vector<std::string>{"JPEG"});
  EXPECT_EQ(list.integerList, (std::vector<int32_t>{0, 180}));
  EXPECT_EQ(list.eflip, 0);
  EXPECT_FALSE(list.edgeStorage);
  EXPECT_EQ(list.codecSupportMask, 2);
  EXPECT_EQ(m_Device->ReleaseVideoCodecInfo(&list), kLibDDone);
  EXPECT_EQ(m_Device->HasCodecCapability(2), 1);
  // 0x11 has bits 0 and 4 set and shares none with the support mask 2, so the answer is 0 although
  // the mask is not empty.
  EXPECT_EQ(m_Device->HasCodecCapability(0x11), 0);
  EXPECT_EQ(m_Device->HasCodecCapability(0), 0);

  SLibDIoInfo io;
  ASSERT_EQ(m_Device->GetIoInfo(&io), kLibDDone);
  EXPECT_EQ(io.inputCount, 1);
  EXPECT_EQ(io.outputCount, 1);
  EXPECT_FALSE(io.detection || io.tampering || io.audioDetection);
  EXPECT_EQ(io.detectionWidth, 640);
  EXPECT_EQ(io.detectionHeight, 480);

  SLibDAlarmSourceList sources;
  // A stale entry put in beforehand shows that the list is replaced, not extended: two entries are
  // expected afterwards, not three.
  sources.sources.push_back({9, 9, false, 1, 0, false});
  ASSERT_EQ(m_Device->InquireAlarmSources(&sources), kLibDDone);
  ASSERT_EQ(sources.sources.size(), 2u);
  EXPECT_EQ(sources.sources[0].number, 1);
  EXPECT_EQ(sources.sources[0].kind, kLibDPinSensorInput);
  // The output is number 1 again, as the numbering restarts for each kind.
  EXPECT_EQ(sources.sources[1].number, 1);
  EXPECT_EQ(sources.sources[1].kind, kLibDPinAlarmOutput);
  for (const SLibDIoStatus& source : sources.sources) {
    EXPECT_TRUE(source.enabled);
    EXPECT_EQ(source.state, 0);
  }
}

TEST_F(HalvikTest, WhatTheCameraLacksAnswersNotSupportedWithoutARequest) {
  // The camera would answer any request with success, so an operation that wrongly sent one would
  // be seen both in its result and in the check at the end.
  StartCamera({{"*", Body("")}});
  Connect(*m_Device);
  CLibraryDevice& d = *m_Device;
  SLibDPanTiltInfo panTilt;
  SLibDAudioInfo audio;
  SLibDEdgeStorageInfo edge;
  SLibDRecordedClipList clips;
  SLibDCameraPosition position;
  int32_t mode = 0;
  // The calls are wrapped so that one loop can run them and name the one that fails. They hold
  // references to the records above, which therefore have to outlive the loop.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> operations = {
      {"GetPanTiltInfo", [&] { return d.GetPanTiltInfo(&panTilt); }},
      {"GetAudioInfo", [&] { return d.GetAudioInfo(&audio); }},
      {"GetEdgeStorageInfo", [&] { return d.GetEdgeStorageInfo(&edge); }},
      {"SearchEdgeStorage", [&] { return d.SearchEdgeStorage(&clips); }},
      {"MovePanTilt", [&] { return d.MovePanTilt(100, 100); }},
      {"GetCameraPosition", [&] { return d.GetCameraPosition(&position); }},
      {"SetExposureMode", [&] { return d.SetExposureMode("Default"); }},
      {"GetDayNightMode", [&] { return d.GetDayNightMode(&mode); }},
      {"SetRendilMode", [&] { return d.SetRendilMode(1); }},
      {"GetMountType", [&] { return d.GetMountType(&mode); }},
      {"StartAudioStream", [&] { return d.StartAudioStream(); }},
  };
  for (const auto& [name, operation] : operations) EXPECT_EQ(operation(), kLibDNotSupported) << name;
  EXPECT_EQ(d.StartAlarmMonitoring(), kLibDDone);
  EXPECT_EQ(d.StopAlarmMonitoring(), kLibDDone);
  // This covers the two alarm monitoring calls as well: they succeed without asking the camera
  // anything.
  EXPECT_TRUE(m_Peer.NothingRequested());
}

TEST_F(HalvikTest, SystemInformationFromTheIdentifierReply) {
  // The second reply differs in two ways at once: its lines end in a lone LF, and it has no "2.7"
  // line.
  StartCamera({{kSystemOids, Turns({Body("2.8=Halvik A1\r\n2.5=V2.8/6 build 12\r\n2.7=00:0E:64:01:02:03\r\n"),
                                    Body("2.8=Halvik B2\n2.5=V3.0\n")})}});
  Connect(*m_Device);
  SLibDSystemInfo info;
  ASSERT_EQ(m_Device->InquireSystemInfo(&info), kLibDDone);
  EXPECT_EQ(info.maker, "IQinvision");
  EXPECT_EQ(info.modelName, "Halvik A1");
  EXPECT_EQ(info.softwareVersion, "V2.8/6 build 12");
  EXPECT_EQ(info.macAddress, "00:0E:64:01:02:03");
  EXPECT_EQ(info.serialNumber, "00:0E:64:01:02:03");

  // A plain request path with Basic credentials, nothing else.
  SCameraRequest request;
  ASSERT_TRUE(m_Peer.NextRequest(request));
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(request.Target, kSystemOids);
  // Comparing the complete header list means that a further header, such as a host or agent name,
  // would fail here.
  EXPECT_EQ(request.Headers, std::vector<std::string>{"Authorization: Basic " + plugins::Base64Encode("admin:secret")});

  // Without "2.7=" the MAC address stays and the serial number copies it.
  info.macAddress = "kept";
  // The same record is passed again, because only a field with earlier content can show that an
  // absent OID leaves it alone.
  ASSERT_EQ(m_Device->InquireSystemInfo(&info), kLibDDone);
  EXPECT_EQ(info.modelName, "Halvik B2");
  EXPECT_EQ(info.softwareVersion, "V3.0");
  EXPECT_EQ(info.macAddress, "kept");
  EXPECT_EQ(info.serialNumber, "kept");
}

TEST_F(HalvikTest, VideoSettingsFromTheIdentifierReplyGoToTheCallerOnly) {
  struct SCase {
    std::string Reply;
    int32_t Quality;
    const char* QualityText;
    int32_t Rotation;
    const char* Size;
  };
  // The expected values mix the reply with the stored settings. "92 percent" yields 92, as only
  // the leading number is read; the height missing beside 2048 stays at the stored 240, giving
  // "2048x240". In the last case neither the empty value nor 99999999999 is usable, so the quality
  // stays 0 and "none".
  const SCase cases[] = {
      {"1.2.7=85\r\n1.2.4=180\r\n1.2.6.2=1024\r\n1.2.6.3=768\r\n", 85, "Level 10", 180, "1024x768"},
      {"1.2.7=50\r\n1.2.4=none\r\n", 50, "Level 5", 0, "320x240"},
      {"1.2.7=92 percent\r\n1.2.6.2=2048\r\n", 92, "Level 10", 0, "2048x240"},
      {"1.2.4=180\n1.2.6.3=1536\n", 0, "none", 180, "320x1536"},
      {"1.2.7=\r\n1.2.7=99999999999\r\n", 0, "none", 0, "320x240"},
  };
  // The replies are handed out in the order of the cases, so both loops have to run through the
  // table the same way.
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(Body(test.Reply));
  StartCamera({{kVideoOids, Turns(replies)}});
  Connect(*m_Device);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    SLibDVideoSettings settings;
    // A channel number that is not the stored one shows that the caller's record is overwritten as
    // a whole; 1 is expected back.
    settings.channelNumber = 5;
    ASSERT_EQ(m_Device->InquireVideoSettings(&settings), kLibDDone);
    EXPECT_EQ(NextTarget(), kVideoOids);
    // The stored settings, QVGA until a channel is set, with the camera's values over them.
    EXPECT_EQ(settings.channelNumber, 1);
    EXPECT_EQ(settings.quality.value, test.Quality);
    EXPECT_EQ(settings.quality.label, test.QualityText);
    EXPECT_EQ(settings.rotation, test.Rotation);
    EXPECT_EQ(settings.imageSize.label, test.Size);
    // The camera is not asked for this limit, so the 30 set in the driver's constructor has to
    // come through.
    EXPECT_EQ(settings.imageSize.frameRateLimit, 30);
  }
}

TEST_F(HalvikTest, SetterRequests) {
  struct SCase {
    const char* Name;
    std::function<int32_t(CLibraryDevice&)> Call;
    std::string Target;
  };
  const auto output = [](int32_t state) {
    // The inner function is called after this one has returned, so it has to hold the state by
    // value.
    return [=](CLibraryDevice& d) {
      SLibDIoOutput out;
      // A number other than 1 is given on purpose: the expected targets name the same output
      // regardless.
      out.number = 3;
      out.state = state;
      return d.SetAlarmOutput(&out);
    };
  };
  const SCase cases[] = {
      {"video channel", [](CLibraryDevice& d) {
         SLibDVideoSettings settings = JpegChannel(1024);
         settings.rotation = 180;
         return d.SetVideoChannel(&settings);
       },
       "/set.oid?OidIB1.2.7=80&OidIB1.2.4=180&OidIB1.2.6.5=1&OidIB1.2.31=5"},
      {"video channel upright", [](CLibraryDevice& d) {
         SLibDVideoSettings settings = JpegChannel(1024);
         // Only 180 is passed on as a rotation; 90 has to go out as "none".
         settings.rotation = 90;
         return d.SetVideoChannel(&settings);
       },
       "/set.oid?OidIB1.2.7=80&OidIB1.2.4=none&OidIB1.2.6.5=1&OidIB1.2.31=5"},
      {"output on", output(1), "/set.oid?OidTB1.3.5.1=\"Close\""},
      {"output off", output(0), "/set.oid?OidTB1.3.5.1=\"Open\""},
      {"output below 0", output(-1), "/set.oid?OidTB1.3.5.1=\"Open\""},
  };
  // The body holds no "<oid>=" line, which does not matter to the setters: they go by the status
  // alone.
  StartCamera({{"*", Body("OK\r\n")}});
  Connect(*m_Device);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_EQ(test.Call(*m_Device), kLibDDone);
    EXPECT_EQ(NextTarget(), test.Target);
  }
}

TEST_F(HalvikTest, InputStatusFromTheIdentifierReply) {
  // The last reply carries the neighbouring OID "1.3.14", which must not be taken for the one
  // asked for.
  StartCamera({{kIoOid, Turns({Body("1.3.15=OPEN\r\n"), Body("1.3.15=CLOSED\r\n"), Body("1.3.15=open\r\n"),
                                Body("1.3.14=OPEN\r\n")})}});
  Connect(*m_Device);
  SLibDIoStatusList list;
  // The expected states follow the replies: "OPEN" is 0, "CLOSED" is 1, and "open" is 1 too
  // because the comparison minds the case.
  for (const int32_t state : {0, 1, 1}) {
    list.clear();
    ASSERT_EQ(m_Device->GetIoStatus(&list), kLibDDone);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].number, 1);
    EXPECT_EQ(list[0].kind, kLibDPinSensorInput);
    EXPECT_TRUE(list[0].enabled);
    EXPECT_EQ(list[0].state, state);
    EXPECT_EQ(NextTarget(), kIoOid);
  }
  // No value: nothing is added, and only an empty list is no status.
  EXPECT_EQ(m_Device->GetIoStatus(&list), kLibDDone);
  // The one entry is left from the last turn of the loop. It makes the call a success although
  // this reply added nothing.
  EXPECT_EQ(list.size(), 1u);
  list.clear();
  // The same missing value with an empty list is reported as no status.
  EXPECT_EQ(m_Device->GetIoStatus(&list), kLibDNoFrame);
}

TEST_F(HalvikTest, RefusedRequestsReturnTheirCodeAndARedirectIsNoReply) {
  // Of these refusals only 401 has a code of its own; 204, 302 and 500 all end as "nothing done"
  // and are told apart by the error text, which is the camera's reason phrase.
  StartCamera({{kSystemOids, Status(401, "Unauthorized")},
               {kVideoOids, Status(204, "No Content")},
               {kIoOid, Status(302, "Found")},
               {"/now.jpg?snap=spush&ds=4", "{\"status\": 302, \"reason\": \"Found\", \"headers\": {\"Location\": "
                                            "\"/elsewhere\"}, \"body\": \"--myboundary\\r\\n\"}"},
               {"*", Status(500, "Internal Server Error")}});
  Connect(*m_Device);
  SLibDSystemInfo info;
  EXPECT_EQ(m_Device->InquireSystemInfo(&info), kLibDUnauthorized);
  EXPECT_EQ(LastErrorText(), "Unauthorized");
  // The maker is a constant that the driver writes itself, so finding the default here proves that
  // the record is not touched before the request has succeeded.
  EXPECT_EQ(info.maker, "Unknown");
  SLibDVideoSettings settings;
  EXPECT_EQ(m_Device->InquireVideoSettings(&settings), kLibDNothingDone);
  EXPECT_EQ(LastErrorText(), "No Content");
  SLibDIoStatusList list;
  EXPECT_EQ(m_Device->GetIoStatus(&list), kLibDNothingDone);
  EXPECT_EQ(LastErrorText(), "Found");

  // The channel is stored although the camera refuses it; the stream's redirect is no stream.
  const SLibDVideoSettings channel = JpegChannel(320);
  // Were the refused channel not stored, the start below would answer "session not set up" without
  // a request. The stored width of 320 is also why the stream is asked for with "ds=4".
  EXPECT_EQ(m_Device->SetVideoChannel(&channel), kLibDNothingDone);
  EXPECT_EQ(LastErrorText(), "Internal Server Error");
  EXPECT_EQ(m_Device->StartVideoStream(), kLibDNothingDone);
  EXPECT_EQ(LastErrorText(), "Found");
  CTestFrameBuffer buffer;
  SLibDFrame frame;
  frame.buffer = &buffer;
  // The redirect's body begins with a boundary line, yet no stream may be open to read it from.
  EXPECT_EQ(m_Device->GetVideoFrame(&frame), kLibDNothingDone);
}

TEST_F(HalvikTest, ThroughAProxyTheRequestNamesTheCamera) {
  CTempFolder folder;
  socket_peers::CProxy proxy;
  ASSERT_TRUE(proxy.Start(folder));
  StartCamera({{kSystemOids, Body("2.8=Halvik\r\n")}});
  SLibDConnectInfo info = ConnectInfo();
  // A request to a proxy has to name the host it is meant for, while the camera behind it sees
  // only the path. The model name coming back is therefore the evidence that the proxy was given
  // the right address.
  info.useProxy = true;
  info.proxyHostName = "127.0.0.1";
  info.proxyPortNumber = proxy.Port();
  ASSERT_EQ(m_Device->SetConnectInfo(&info), kLibDDone);
  SLibDSystemInfo system;
  ASSERT_EQ(m_Device->InquireSystemInfo(&system), kLibDDone);
  EXPECT_EQ(system.modelName, "Halvik");
  EXPECT_EQ(NextTarget(), kSystemOids);  // tinyproxy passes the path on
}

TEST_F(HalvikTest, RequestsGoToTheLogOnlyAndWithoutCredentials) {
  CTempFolder folder;
  const std::string logFile = folder / "halvik.log";
  StartCamera({{kSystemOids, Body("2.8=Halvik\r\n")}});
  ASSERT_EQ(m_Device->SetLogFileName(logFile.c_str()), kLibDDone);
  SLibDConnectInfo info = ConnectInfo();
  // A password this unusual cannot turn up in the log by chance, so finding it would mean that it
  // was written there.
  info.password = "s3cr3t-Pa55";
  ASSERT_EQ(m_Device->SetConnectInfo(&info), kLibDDone);
  ASSERT_EQ(m_Device->SetCgiLogging(true), kLibDDone);
  testing::internal::CaptureStdout();
  SLibDSystemInfo system;
  const int32_t result = m_Device->InquireSystemInfo(&system);
  // The capture is ended before the result is asserted, because a failed assertion leaves the test
  // at once and would leave standard output redirected.
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, kLibDDone);
  m_Device.reset();  // closes the log file

  const std::string credentials = plugins::Base64Encode("admin:s3cr3t-Pa55");
  EXPECT_EQ(printed, "");  // the host's standard output is not the library's
  const std::string log = CTempFolder::ReadText(logFile);
  // First the log has to show both the request and the reply; otherwise the search for secrets
  // below would succeed on an empty file.
  EXPECT_NE(log.find("\tCGI\tTo\t" + kSystemOids), std::string::npos) << log;
  EXPECT_NE(log.find("\tCGI\tFrom\t200 OK"), std::string::npos) << log;
  // Basic authorisation is only an encoding of name and password, so the encoded form gives them
  // away as much as the plain one, and both are searched for.
  for (const std::string& secret : {credentials, std::string("s3cr3t-Pa55")}) {
    EXPECT_EQ(printed.find(secret), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
  }
}

TEST_F(HalvikTest, LogFileNameOfMoreThan1023CharactersIsRefused) {
  // The two lengths lie on either side of the limit. A file name of 1023 letters is more than
  // common file systems take, so the second result speaks of the length check and not of an opened
  // file.
  EXPECT_EQ(m_Device->SetLogFileName(std::string(1024, 'a').c_str()), kLibDOutOfRange);
  EXPECT_EQ(m_Device->SetLogFileName(std::string(1023, 'a').c_str()), kLibDDone);
}

TEST_F(HalvikTest, StreamIsAskedScaledDownTowardsTheStoredWidth) {
  struct SCase {
    int32_t Width;
    int32_t Factor;
  };
  // The factors fit a largest picture 2048 wide. 2048 / 320 = 6 goes down to 4, 2048 / 100 = 20 is
  // capped at 8, and 2048 / 2000 = 1 stays 1. A width of 4096 gives the ratio 0 and so 1, and a
  // width of 0 is caught before the division.
  const SCase cases[] = {{320, 4}, {256, 8}, {100, 8}, {512, 4}, {1024, 2}, {2000, 1}, {2048, 1}, {4096, 1}, {0, 1}};
  StartCamera({{"*", Body("")}});
  Connect(*m_Device);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Width);
    const SLibDVideoSettings channel = JpegChannel(test.Width);
    ASSERT_EQ(m_Device->SetVideoChannel(&channel), kLibDDone);
    // Takes the request of SetVideoChannel out of the way, so that the next target is the one the
    // stream start sent.
    NextTarget();
    EXPECT_EQ(m_Device->StartVideoStream(), kLibDDone);
    EXPECT_EQ(NextTarget(), "/now.jpg?snap=spush&ds=" + std::to_string(test.Factor));
    EXPECT_EQ(m_Device->StopVideoStream(), kLibDDone);
  }
}

TEST_F(HalvikTest, StreamNeedsAJpegChannel) {
  StartCamera({{"*", Body("")}});
  Connect(*m_Device);
  CTestFrameBuffer buffer;
  SLibDFrame frame;
  frame.buffer = &buffer;
  EXPECT_EQ(m_Device->GetVideoFrame(&frame), kLibDNothingDone);  // before any start
  EXPECT_EQ(m_Device->StartVideoStream(), kLibDSessionNotSetUp);  // no channel set yet
  SLibDVideoSettings channel = JpegChannel(320);
  // The codec name is compared with its case, so this channel is accepted and stored but cannot
  // start a stream.
  channel.codecName = "jpeg";
  ASSERT_EQ(m_Device->SetVideoChannel(&channel), kLibDDone);
  // With the one expected request taken here, the check at the end shows that neither refused
  // start reached the camera.
  NextTarget();
  EXPECT_EQ(m_Device->StartVideoStream(), kLibDSessionNotSetUp);
  EXPECT_EQ(m_Device->GetVideoFrame(&frame), kLibDNothingDone);
  EXPECT_EQ(m_Device->StopVideoStream(), kLibDDone);
  EXPECT_TRUE(m_Peer.NothingRequested());
}

// The factor 4 belongs to the width 320 that StartCameraWithStreams stores; another width there
// would ask for another path and miss the streams.
const std::string kStreamPath = "/now.jpg?snap=spush&ds=4";

class HalvikStreamTest : public HalvikTest {
 protected:
  void SetUp() override {
    HalvikTest::SetUp();
    // The test pattern moves from frame to frame, so the three pictures differ and a repeated or
    // skipped one shows in a byte comparison. The files are numbered from 1, as the loops here
    // expect.
    ASSERT_TRUE(mediatest::Ffmpeg("-f lavfi -i testsrc=size=256x192:rate=5 -frames:v 3 -c:v mjpeg -q:v 4 " +
                                  m_Folder / "frame%d.jpg"));
    for (int32_t i = 1; i <= 3; ++i) {
      m_Pictures.push_back(CTempFolder::ReadText(m_Folder / ("frame" + std::to_string(i) + ".jpg")));
      // Besides catching an empty file, this keeps the lengths valid in the test that announces
      // 100 bytes fewer than a picture has.
      ASSERT_GT(m_Pictures.back().size(), 100u);
    }
    m_Frame.buffer = &m_Buffer;
  }

  // A push stream of the three pictures, with these further reply fields.
  std::string PictureStream(const std::string& fields = "") const {
    // The further fields are appended directly behind the closing bracket of the parts, so a
    // caller has to begin them with a comma.
    std::string parts;
    for (int32_t i = 1; i <= 3; ++i) {
      parts += std::string(parts.empty() ? "" : ", ") + "{\"file\": " +
               JsonText(m_Folder / ("frame" + std::to_string(i) + ".jpg")) + "}";
    }
    return "{\"parts\": [" + parts + "]" + fields + "}";
  }

  // The streams in turn, one per start; a JPEG channel of width 320 set.
  void StartCameraWithStreams(const std::vector<std::string>& streams, int32_t timeoutMs = 10000) {
    // Only the stream path has prepared replies; any other request, such as the one that sets the
    // channel, gets an empty success.
    StartCamera({{kStreamPath, Turns(streams)}, {"*", Body("")}});
    Connect(*m_Device, timeoutMs);
    const SLibDVideoSettings channel = JpegChannel(320);
    ASSERT_EQ(m_Device->SetVideoChannel(&channel), kLibDDone);
  }

  int32_t NextFrame() {
    // Reset before each call, so that a JPEG kind found afterwards was set by this call and not by
    // the one before.
    m_Frame.kind = kLibDFrameUnknown;
    return m_Device->GetVideoFrame(&m_Frame);
  }

  CTempFolder m_Folder;
  std::vector<std::string> m_Pictures;
  CTestFrameBuffer m_Buffer;
  SLibDFrame m_Frame;
};

TEST_F(HalvikStreamTest, EachCallTakesOnePicture) {
  // One stream for each start, in the order of the names below, which serve only to label a
  // failure. The "hold" field keeps the connection open behind the last picture.
  StartCameraWithStreams({PictureStream(", \"hold\": true"), PictureStream(", \"hold\": true, \"eol\": \"\\n\"")});
  for (const char* lineEnd : {"CR LF", "lone LF"}) {
    SCOPED_TRACE(lineEnd);
    ASSERT_EQ(m_Device->StartVideoStream(), kLibDDone);
    for (const std::string& picture : m_Pictures) {
      ASSERT_EQ(NextFrame(), kLibDDone);
      EXPECT_EQ(m_Frame.kind, kLibDFrameJpeg);
      EXPECT_EQ(m_Buffer.Bytes(), picture);
      // The driver puts no time into the frame, so the field keeps its initial value.
      EXPECT_EQ(m_Frame.seconds, 0);
    }
    EXPECT_EQ(m_Device->StopVideoStream(), kLibDDone);
    // After the stop the answer is "nothing done", not "no frame": the closed socket is noticed
    // before any waiting.
    EXPECT_EQ(NextFrame(), kLibDNothingDone);
  }
}

TEST_F(HalvikStreamTest, SilenceIsNoFrameUntilTheTimeOutPasses) {
  StartCameraWithStreams({PictureStream(", \"hold\": true")}, 3000);
  ASSERT_EQ(m_Device->StartVideoStream(), kLibDDone);
  for (size_t i = 0; i < m_Pictures.size(); ++i) ASSERT_EQ(NextFrame(), kLibDDone);
  // Each empty call waits a second for a part: no frame while the stream has been silent
  // for 3 seconds or less, then a time-out at every call.
  EXPECT_EQ(NextFrame(), kLibDNoFrame);
  int32_t result = kLibDNoFrame;
  // With a time-out of 3000 ms the silence has to reach 4 whole seconds, which takes about four
  // calls of one second each, counting the one above. The limit of ten ends the loop if the
  // time-out never comes.
  for (int32_t call = 0; call < 10 && result == kLibDNoFrame; ++call) result = NextFrame();
  EXPECT_EQ(result, kLibDTimeout);
  std::string text;
  m_Device->GetLastErrorText(&text);
  EXPECT_EQ(text, "No frame within the time-out") << "the host logs why";
  // Only a delivered picture moves the time of the last frame, so the time-out is repeated until
  // one arrives.
  EXPECT_EQ(NextFrame(), kLibDTimeout);
}

TEST_F(HalvikStreamTest, BrokenPartsReturnTheLastErrorCode) {
  // Builds a stream of a single part with exactly this header line, which lets a case leave the
  // length out or state a wrong one.
  const auto part = [](const std::string& header, const std::string& body) {
    return "{\"parts\": [{\"headers\": [" + JsonText(header) + "], \"body\": " + JsonText(body) + "}]}";
  };
  struct SCase {
    const char* Name;
    std::string Stream;
    int32_t Result;
    const char* Text;  // nullptr: the picture arrives
  };
  // Zero and 99999999999 lie outside the accepted 1 to 8388608 bytes. The length 100000 lies
  // inside, so that part fails only later, when the stream ends after the four bytes of "jpeg".
  const SCase cases[] = {
      {"no length", part("Content-Type: image/jpeg", "jpeg"), kLibDNothingDone, "Content-Length not found"},
      {"negative length", part("Content-Length: -5", "jpeg"), kLibDNothingDone, "Content-Length out of range"},
      {"zero length", part("Content-Length: 0", ""), kLibDNothingDone, "Content-Length out of range"},
      {"huge length", part("Content-Length: 99999999999", "jpeg"), kLibDNothingDone, "Content-Length out of range"},
      {"cut short", part("Content-Length: 100000", "jpeg"), kLibDNothingDone, "Part cut short"},
      // Header names are matched without case, as HTTP has them.
      {"lower-case name", part("content-length: 4", "jpeg"), kLibDDone, nullptr},
  };
  std::vector<std::string> streams;
  for (const SCase& test : cases) streams.push_back(test.Stream);
  StartCameraWithStreams(streams);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // Each case starts anew and so gets its own connection; what a broken part leaves behind
    // cannot reach the next case.
    ASSERT_EQ(m_Device->StartVideoStream(), kLibDDone);
    // The failing cases share one result code, so it is the error text below that shows which
    // check refused the part.
    EXPECT_EQ(NextFrame(), test.Result);
    if (test.Text != nullptr) {
      EXPECT_EQ(LastErrorText(), test.Text);
    } else {
      EXPECT_EQ(m_Buffer.Bytes(), "jpeg");
    }
  }
}

TEST_F(HalvikStreamTest, OneBrokenPartCostsOnePictureOnOneConnection) {
  const std::string broken = m_Pictures[1];
  // The announced lengths are measured against the real size of the second picture, 100 bytes to
  // either side. 2000000000 would still fit into 32 bits and has to be refused by the picture
  // limit.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no length", ""},
      {"too long", "Content-Length: " + std::to_string(broken.size() + 100)},
      {"too short", "Content-Length: " + std::to_string(broken.size() - 100)},
      {"far too long", "Content-Length: 2000000000"},
  };
  // Sends the picture's true bytes under the given header; an empty header leaves just the content
  // type, which is the case without a length.
  const auto part = [](const std::string& header, const std::string& file) {
    return "{\"file\": " + JsonText(file) + ", \"headers\": [\"Content-Type: image/jpeg\"" +
           (header.empty() ? "" : ", " + JsonText(header)) + "]}";
  };
  // The stream opens with an intact picture, followed for each case by the broken second picture
  // and the intact third one: nine parts in all.
  std::string parts = "{\"file\": " + JsonText(m_Folder / "frame1.jpg") + "}";
  for (const auto& test : cases) {
    parts += ", " + part(test.second, m_Folder / "frame2.jpg") + ", {\"file\": " + JsonText(m_Folder / "frame3.jpg") + "}";
  }
  // All parts are in one stream and the driver is started once, so it has to find its way back to
  // a boundary without a new connection.
  StartCameraWithStreams({"{\"hold\": true, \"parts\": [" + parts + "]}"});
  ASSERT_EQ(m_Device->StartVideoStream(), kLibDDone);
  ASSERT_EQ(NextFrame(), kLibDDone);
  EXPECT_EQ(m_Buffer.Bytes(), m_Pictures[0]);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.first);
    // A broken part may cost exactly one call. The next has to deliver the third picture whole, so
    // a remainder of the second read as a part would fail either the result or the byte
    // comparison.
    EXPECT_EQ(NextFrame(), kLibDNothingDone);
    ASSERT_EQ(NextFrame(), kLibDDone);
    EXPECT_EQ(m_Buffer.Bytes(), m_Pictures[2]);
  }
}

TEST_F(HalvikStreamTest, PictureLargerThanTheBufferIsRefused) {
  StartCameraWithStreams({PictureStream(", \"hold\": true")});
  // SetUp has made sure that each picture exceeds 100 bytes, so none can fit into 16.
  CTestFrameBuffer small(16);
  m_Frame.buffer = &small;
  ASSERT_EQ(m_Device->StartVideoStream(), kLibDDone);
  EXPECT_EQ(NextFrame(), kLibDNothingDone);
  // The text shows that the buffer refused the picture and not the length check, which ends with
  // the same code.
  EXPECT_EQ(LastErrorText(), "No room for the picture");
}

}  // namespace
