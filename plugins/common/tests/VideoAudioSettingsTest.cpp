// Video channel and audio input settings against the fake camera: what the "camera" group's
// keys make of the stored settings, when the codec list is rebuilt, and the exact commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/tests/support/CameraTest.h"
#include "plugins/common/tests/TestCamera.h"

namespace {

// Returns the labels of the first codec's image sizes, in list order. The list must hold a codec,
// since at(0) throws on an empty one and ends the test there.
std::vector<std::string> SizeLabels(CCorvellCommon& camera) {
  SLibDVideoCodecList list;
  EXPECT_EQ(camera.GetVideoCodecInfo(&list), kLibDDone);
  std::vector<std::string> labels;
  for (const SLibDResolution& size : list.codecs.at(0).imageSizes) labels.push_back(size.label);
  return labels;
}

class VideoAudioSettingsTest : public CameraTest {
 protected:
  // Each reply in turn answers one "camera" inquiry.
  void StartWithCameraReplies(const std::vector<std::string>& replies, Routes more = {}) {
    // The replies are served in order and the fake camera is stateful, so a test must inquire
    // exactly in the order of its table. The camera route is added after any routes passed in, and
    // the camera is connected last, once there is something to answer it.
    std::vector<std::string> bodies;
    for (const std::string& reply : replies) bodies.push_back(Body(reply));
    more.push_back({InquiryPath("camera"), Turns(bodies)});
    StartCamera(more);
    Connect(m_Camera);
  }

  // Asks with a fresh struct in which only the channel is set, so whatever else comes back was
  // filled in by the camera object. Taking the path here also keeps the recorded requests in step
  // for the next call.
  SLibDVideoSettings Inquire(int32_t channel) {
    SLibDVideoSettings settings;
    settings.channelNumber = channel;
    EXPECT_EQ(m_Camera.InquireVideoSettings(&settings), kLibDDone);
    EXPECT_EQ(NextPath(), InquiryPath("camera"));
    return settings;
  }

  CTestCamera m_Camera;
};

// The rows run against one camera and build on each other. The label is stored and survives a
// reply that gives no usable size, while width and height come back as 0 in that case instead of
// keeping the earlier numbers.
TEST_F(VideoAudioSettingsTest, ImageSizeIsReadFromWidthAndHeightParts) {
  struct SCase {
    const char* Reply;
    int32_t Width;
    int32_t Height;
    const char* Label;
  };
  // The comma is what makes a value a size: "640," gives width 640 and the height 480 that goes
  // with it, but "640" alone gives 0 and 0. A height of 0 is filled in the same way, 384 giving
  // 288. Width 1024 has no such partner, so its height stays 0 and the label is not rewritten.
  const SCase cases[] = {
      {"ImageCodec1=jpeg&ImageSize1=800,600&FrameRate1=15", 800, 600, "800x600"},
      {"ImageSize1=640,", 640, 480, "640x480"},
      {"ImageSize1=1024,", 1024, 0, "640x480"},  // the text stays
      {"ImageSize1=640", 0, 0, "640x480"},
      {"ImageSize1=160,&FrameRate1=5", 160, 120, "160x120"},
      {"ImageSize1=384,0", 384, 288, "384x288"},
      {"ImageSize1=1280,720\r\n", 1280, 720, "1280x720\r\n"},  // the parts as they stand
      {"ImageSize1=abc,def", 0, 0, "1280x720\r\n"},
      {"ImageSize1=99999999999,480", 0, 0, "1280x720\r\n"},  // out of range: ignored
      {"ImageSize2=320,240", 0, 0, "1280x720\r\n"},            // another channel's
      {"ImageSize1=", 0, 0, "1280x720\r\n"},
  };
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(test.Reply);
  StartWithCameraReplies(replies);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    const SLibDVideoSettings settings = Inquire(1);
    EXPECT_EQ(settings.imageSize.width, test.Width);
    EXPECT_EQ(settings.imageSize.height, test.Height);
    EXPECT_EQ(settings.imageSize.label, test.Label);
  }
}

// One of two values is read per reply: the bit rate for MPEG4 and H.264, the quality otherwise.
// The one not read keeps what an earlier row stored, so the expected values carry over from row to
// row and the rows cannot be reordered.
TEST_F(VideoAudioSettingsTest, CodecKindDecidesBetweenQualityAndBitRate) {
  struct SCase {
    const char* Reply;
    const char* Codec;
    SLibDNamedValue Quality;
    SLibDNamedValue BitRate;
  };
  // Expected for the quality until a row first reads one. Row one sends Quality2=7 with mpeg4, and
  // the quality must still equal this default.
  const SLibDNamedValue none;
  // The start of the codec text decides in these rows: "jpeg-mpeg4" is JPEG and "mpeg4-jpeg" is
  // MPEG4. With no codec key the quality is read even though the stored name is MPEG4. In "4x" the
  // label takes the text whole and the value takes the leading 4.
  const SCase cases[] = {
      {"ImageCodec2=mpeg4&Quality2=7&BitRate2=512&FrameRate2=25", "MPEG4", none, {"512kbit/s", 512}},
      {"ImageCodec2=h264&BitRate2=1024", "H.264", none, {"1024kbit/s", 1024}},
      {"ImageCodec2=jpeg-mpeg4&Quality2=3&BitRate2=64", "JPEG", {"Level 3", 3}, {"1024kbit/s", 1024}},
      {"ImageCodec2=mpeg4-jpeg&BitRate2=768", "MPEG4", {"Level 3", 3}, {"768kbit/s", 768}},
      // An unknown codec keeps the name and reads the quality.
      {"ImageCodec2=mjpeg&Quality2=9&BitRate2=99", "MPEG4", {"Level 9", 9}, {"768kbit/s", 768}},
      {"Quality2=2&BitRate2=32", "MPEG4", {"Level 2", 2}, {"768kbit/s", 768}},
      {"ImageCodec1=h264&BitRate1=5&ImageCodec2=jpeg&Quality2=4x", "JPEG", {"Level 4x", 4}, {"768kbit/s", 768}},
  };
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(test.Reply);
  StartWithCameraReplies(replies);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    const SLibDVideoSettings settings = Inquire(2);
    EXPECT_EQ(settings.codecName, test.Codec);
    EXPECT_EQ(settings.quality.label, test.Quality.label);
    EXPECT_EQ(settings.quality.value, test.Quality.value);
    EXPECT_EQ(settings.bitRate.label, test.BitRate.label);
    EXPECT_EQ(settings.bitRate.value, test.BitRate.value);
  }
  // Only the first reply carried FrameRate2, so 25 here shows that the six replies after it, which
  // lack the key, left the stored rate alone.
  const SLibDVideoSettings last = m_Camera.StoredVideoSettings();
  EXPECT_EQ(last.frameRate.label, "25fps");
  EXPECT_EQ(last.frameRate.value, 25);
}

// A build record holds the standard, then the capture width and height. A rebuild happens when a
// reply changes one of the camera-wide values, and once however many change: the last row alters
// both the standard and Stedra and still expects a single build.
TEST_F(VideoAudioSettingsTest, ChangedCameraWideKeysRebuildAndFilterOnce) {
  struct SCase {
    const char* Reply;
    std::vector<SBuildCall> Builds;
    int32_t Standard;
    int32_t CaptureWidth, CaptureHeight;
    bool Stedra;
    int32_t MaxWidth, MaxHeight;
    std::vector<std::string> Sizes;
  };
  const std::string wide = "VidCapSize=1920,1080&Stedra=off&ImageMaxSize=1920,1080";
  const std::vector<std::string> kWide = {"640x360", "1280x720", "1920x1080", "720x576"};
  // The filter works from the sizes in the current reply, not from the stored ones. The last row
  // still reports a largest image of 640x480, yet lists 1600x1200, because its reply has no
  // ImageMaxSize. Values without a usable key stay as the row before left them, but "onn" counts
  // as a value and turns Stedra off.
  const SCase cases[] = {
      {"VideoStd=pal&VidCapSize=1920,1080&Stedra=off&ImageMaxSize=1920,1080", {{0, 1920, 1080}}, 0, 1920, 1080,
       false, 1920, 1080, kWide},
      {"VideoStd=pal&VidCapSize=1920,1080&Stedra=off&ImageMaxSize=1920,1080", {}, 0, 1920, 1080, false, 1920, 1080,
       kWide},
      // The standard alone.
      {"VideoStd=ntsc&VidCapSize=1920,1080&Stedra=off&ImageMaxSize=1920,1080", {{1, 1920, 1080}}, 1, 1920, 1080,
       false, 1920, 1080, {"640x360", "1280x720", "1920x1080", "720x480"}},
      // "NTSC" is no standard the camera names; the capture size narrows the new list.
      {"VideoStd=NTSC&VidCapSize=1280,960&Stedra=off&ImageMaxSize=1920,1080", {{1, 1280, 960}}, 1, 1280, 960, false,
       1920, 1080, {"320x240", "640x480", "1280x960", "720x480"}},
      // A capture size that does not read as two numbers is ignored, and gives no criterion.
      {"VidCapSize=1280x960&Stedra=on", {{1, 1280, 960}}, 1, 1280, 960, true, 1920, 1080,
       {"320x240", "640x480", "1280x960", "1600x1200", "720x480"}},
      {"ImageMaxSize=640,480", {{1, 1280, 960}}, 1, 1280, 960, true, 640, 480, {"320x240", "640x480"}},
      {"VideoStd=pal-ntsc&Stedra=onn", {{0, 1280, 960}}, 0, 1280, 960, false, 640, 480,
       {"320x240", "640x480", "1280x960", "1600x1200", "720x576"}},
  };
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(test.Reply);
  StartWithCameraReplies(replies);
  // Drops builds recorded before the first inquiry, so row one sees only its own. Taking the
  // records also empties them, which is why the repeated reply in row two can expect none.
  m_Camera.TakeBuilds();
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Reply);
    const SLibDVideoSettings settings = Inquire(1);
    EXPECT_EQ(m_Camera.TakeBuilds(), test.Builds);
    EXPECT_EQ(settings.videoStandard, test.Standard);
    EXPECT_EQ(settings.captureWidth, test.CaptureWidth);
    EXPECT_EQ(settings.captureHeight, test.CaptureHeight);
    EXPECT_EQ(settings.stedra, test.Stedra);
    EXPECT_EQ(settings.largestImageWidth, test.MaxWidth);
    EXPECT_EQ(settings.largestImageHeight, test.MaxHeight);
    EXPECT_EQ(SizeLabels(m_Camera), test.Sizes);
  }
  // The rebuild operations take the standard the camera gave last.
  m_Camera.SetVideoStandard(1);
  m_Camera.SetStedraFilter(true);
  // The first call builds with its own argument, 1. The second goes back to 0, the standard read
  // from "pal-ntsc" in the last row, so SetVideoStandard did not replace the stored one. Both
  // builds pass -1 for the capture size.
  EXPECT_EQ(m_Camera.TakeBuilds(), (std::vector<SBuildCall>{{1, -1, -1}, {0, -1, -1}}));
}

// The channel asked for selects which numbered keys are read, but the copy handed back shows the
// stored channel. The channel id from the system reply, 3, is used only for a multi-input encoder
// or a device whose first count is 0; the plain camera reports 1.
TEST_F(VideoAudioSettingsTest, CopyHandedBackCarriesTheStoredChannelAndTheSystemsChannelId) {
  SLibDDeviceInfo encoder = CTestCamera::DefaultDeviceInfo();
  encoder.multiInputEncoder = true;
  struct SCase {
    const char* Name;
    SLibDDeviceInfo Info;
    int32_t ChannelId;
  };
  SLibDDeviceInfo noFirstCount = CTestCamera::DefaultDeviceInfo();
  noFirstCount.firstCount = 0;
  const SCase cases[] = {
      {"camera", CTestCamera::DefaultDeviceInfo(), 1},
      {"multi-input encoder", encoder, 3},
      {"first count 0", noFirstCount, 3},
  };
  StartCamera({{InquiryPath("system"), Body("ModelName=X&ChannelId=3")},
               {InquiryPath("network"), Body("MacAddress=1")},
               {InquiryPath("camera"),
                Body("ImageCodec2=h264&UcVideoPort=8080&UcVideoPort1=8081&UcVideoPort2=x&RTSPPort=554")}});
  // The device info goes in through the constructor, so each row needs a camera of its own and the
  // fixture's is not used.
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Name);
    CTestCamera camera(test.Info);
    Connect(camera);
    SLibDSystemInfo system;
    // Must come before the video inquiry, because this reply is where ChannelId=3 is learned.
    ASSERT_EQ(camera.InquireSystemInfo(&system), kLibDDone);
    SLibDVideoSettings settings;
    settings.channelNumber = 2;
    ASSERT_EQ(camera.InquireVideoSettings(&settings), kLibDDone);
    EXPECT_EQ(settings.codecName, "H.264");  // channel 2's keys
    EXPECT_EQ(settings.channelNumber, 1);    // the stored channel
    EXPECT_EQ(settings.channelId, test.ChannelId);
    EXPECT_EQ(settings.port, 8080);
    EXPECT_EQ(settings.port1, 8081);
    // The reply has "x" for this port, which is no number and reads as 0.
    EXPECT_EQ(settings.port2, 0);
    EXPECT_EQ(settings.rtspPort, 554);
  }
}

// A refused inquiry has two different effects: the stored settings and the caller's struct stay as
// they were, but the cached reply text is emptied, so it no longer matches the settings that came
// from it.
TEST_F(VideoAudioSettingsTest, FailedInquiryLeavesTheSettingsAndAnEmptyReplyCache) {
  const std::string reply = "ImageCodec1=jpeg&ImageSize1=640,480&Quality1=5";
  StartCamera({{InquiryPath("camera"), Turns({Body(reply), Status(401, "Unauthorized")})}});
  Connect(m_Camera);
  const SLibDVideoSettings first = Inquire(1);
  EXPECT_EQ(m_Camera.CameraReply(), reply);

  SLibDVideoSettings settings;
  // A marker no reply could produce, to show that the failed call wrote nothing into the caller's
  // struct.
  settings.codecName = "caller's";
  EXPECT_EQ(m_Camera.InquireVideoSettings(&settings), kLibDUnauthorized);
  EXPECT_EQ(settings.codecName, "caller's");
  EXPECT_EQ(m_Camera.CameraReply(), "");
  const SLibDVideoSettings stored = m_Camera.StoredVideoSettings();
  EXPECT_EQ(stored.codecName, first.codecName);
  EXPECT_EQ(stored.imageSize.label, "640x480");
  EXPECT_EQ(stored.quality.value, 5);
}

// The command carries the quality for JPEG and the bit rate for MPEG4 and H.264. Names are matched
// exactly: an empty name or "h264" is sent as jpeg. With the flip option on, rotation 180 sends
// Eflip=on and 90 sends off; with it off, the key is left out.
TEST_F(VideoAudioSettingsTest, VideoChannelCommandNamesEveryValueOfTheChannel) {
  struct SCase {
    const char* Codec;
    int32_t Channel;
    int32_t Rotation;
    bool Eflip;
    const char* QualityKey;  // the model's; empty: the driver's
    const char* Path;
  };
  const SCase cases[] = {
      {"JPEG", 2, 0, false, "", "ImageCodec2=jpeg&ImageSize2=640,480&FrameRate2=15&Quality2=5"},
      {"MPEG4", 2, 0, false, "", "ImageCodec2=mpeg4&ImageSize2=640,480&FrameRate2=15&BitRate2=512"},
      {"H.264", 1, 0, false, "", "ImageCodec1=h264&ImageSize1=640,480&FrameRate1=15&BitRate1=512"},
      {"", 1, 0, false, "", "ImageCodec1=jpeg&ImageSize1=640,480&FrameRate1=15&Quality1=5"},
      {"h264", 1, 0, false, "", "ImageCodec1=jpeg&ImageSize1=640,480&FrameRate1=15&Quality1=5"},
      {"JPEG", 1, 0, false, "Compression", "ImageCodec1=jpeg&ImageSize1=640,480&FrameRate1=15&Compression1=5"},
      {"JPEG", 1, 180, true, "", "ImageCodec1=jpeg&ImageSize1=640,480&FrameRate1=15&Quality1=5&Eflip=on"},
      {"MPEG4", 1, 90, true, "", "ImageCodec1=mpeg4&ImageSize1=640,480&FrameRate1=15&BitRate1=512&Eflip=off"},
  };
  // One empty success per row, then the error that the refused command at the end receives. The
  // count follows the table, so adding a row keeps the error last.
  std::vector<std::string> replies(std::size(cases), Body(""));
  replies.push_back(Status(500, "Internal Server Error"));
  StartCamera({{"/command/camera.cgi*", Turns(replies)}});
  Connect(m_Camera);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Path);
    // Both settings stay on the camera between rows, so each row sets them again. Without that,
    // the "Compression" key would leak into the rows after it.
    m_Camera.SetEflip(test.Eflip);
    m_Camera.SetQualityParamName(test.QualityKey);
    SLibDVideoSettings settings;
    settings.codecName = test.Codec;
    settings.channelNumber = test.Channel;
    settings.imageSize = CTestCamera::Size(640, 480);
    settings.frameRate = {"15fps", 15};
    settings.quality = {"Level 5", 5};
    settings.bitRate = {"512kbit/s", 512};
    settings.rotation = test.Rotation;
    EXPECT_EQ(m_Camera.SetVideoChannel(&settings), kLibDDone);
    EXPECT_EQ(NextPath(), std::string("/command/camera.cgi?") + test.Path);
    // The name is stored as the caller gave it, not as it was sent: after the "h264" row the
    // command said jpeg but the store says "h264".
    EXPECT_EQ(m_Camera.StoredVideoSettings().codecName, test.Codec);
    EXPECT_EQ(m_Camera.StoredVideoSettings().channelNumber, test.Channel);
  }
  // A refused command stores nothing.
  SLibDVideoSettings refused;
  refused.codecName = "H.264";
  refused.channelNumber = 4;
  // Status 500 comes back as kLibDNothingDone, unlike 401, which has a result of its own. The
  // store must still show the last row's channel 1 and MPEG4.
  EXPECT_EQ(m_Camera.SetVideoChannel(&refused), kLibDNothingDone);
  EXPECT_EQ(m_Camera.StoredVideoSettings().channelNumber, 1);
  EXPECT_EQ(m_Camera.StoredVideoSettings().codecName, "MPEG4");
}

// An audio inquiry overlays the reply on a copy of the stored settings and does not store the
// result. That is why the unrecognised values at the end give back G726 at 24 Kbps and not the AAC
// of the row before.
TEST_F(VideoAudioSettingsTest, AudioInputCodecIsReadOverTheStoredSettings) {
  struct SCase {
    const char* Value;
    const char* Codec;
    SLibDNamedValue BitRate;
    SLibDNamedValue FrameSize;
  };
  // For G711 and G726 the frame size is the bit rate divided by 50, which is 160 ms of sound:
  // 64000 gives 1280 bytes and 24000 gives 480. AAC rows expect 0. Matching is case-sensitive, so
  // "G711_64" is not recognised.
  const SCase cases[] = {
      {"g711_64", "G711", {"64 Kbps", 64000}, {"1280 bytes", 1280}},
      {"g726_40", "G726", {"40 Kbps", 40000}, {"800 bytes", 800}},
      {"g726_32", "G726", {"32 Kbps", 32000}, {"640 bytes", 640}},
      {"g726_24", "G726", {"24 Kbps", 24000}, {"480 bytes", 480}},
      {"g726_16", "G726", {"16 Kbps", 16000}, {"320 bytes", 320}},
      {"aac16_64", "AAC", {"64 Kbps", 64000}, {"0 bytes", 0}},
      {"aac48_128", "AAC", {"128 Kbps", 128000}, {"0 bytes", 0}},
      // Anything else: the stored settings as they are.
      {"G711_64", "G726", {"24 Kbps", 24000}, {"480 bytes", 480}},
      {"", "G726", {"24 Kbps", 24000}, {"480 bytes", 480}},
  };
  std::vector<std::string> replies;
  for (const SCase& test : cases) replies.push_back(Body(std::string("AudioIn=on&AudInCodec=") + test.Value));
  StartCamera({{InquiryPath("camera"), Turns(replies)}, {"/command/camera.cgi*", Body("")}});
  Connect(m_Camera);
  SLibDAudioSettings stored;
  stored.codecName = "G726";
  stored.bitRate = {"24 Kbps", 24000};
  stored.frameSize = {"480 bytes", 480};
  // Seeds the stored settings the rows fall back on. Its request is taken on the next line so that
  // the loop finds the inquiries at the front.
  ASSERT_EQ(m_Camera.SetAudioCodec(&stored), kLibDDone);
  EXPECT_EQ(NextPath(), "/command/camera.cgi?AudInCodec=g726_24&AudioIn=on");
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Value);
    SLibDAudioSettings settings;
    settings.codecName = "caller's";
    ASSERT_EQ(m_Camera.InquireAudioSettings(&settings), kLibDDone);
    EXPECT_EQ(NextPath(), InquiryPath("camera"));
    EXPECT_EQ(settings.codecName, test.Codec);
    EXPECT_EQ(settings.bitRate.label, test.BitRate.label);
    EXPECT_EQ(settings.bitRate.value, test.BitRate.value);
    EXPECT_EQ(settings.frameSize.label, test.FrameSize.label);
    EXPECT_EQ(settings.frameSize.value, test.FrameSize.value);
    // The sampling rate is the same in each row, also for the aac48 value.
    EXPECT_EQ(settings.samplingRate.label, "8 kHz");
    EXPECT_EQ(settings.samplingRate.value, 8000);
    EXPECT_EQ(m_Camera.StoredAudioSettings().codecName, "G726");
  }
  // The audio inquiry leaves the camera reply cache alone.
  EXPECT_EQ(m_Camera.CameraReply(), "");
}

// G726 puts the rate in the text as thousands, 32000 becoming g726_32, while AAC at 128000 and
// 64000 maps to aac48_128 and aac16_64. An empty or unknown name, such as lower-case "aac", is
// sent as g711_64 yet stored as given.
TEST_F(VideoAudioSettingsTest, AudioCodecCommandNamesCodecAndRate) {
  struct SCase {
    const char* Codec;
    int32_t BitRate;
    const char* Text;
  };
  const SCase cases[] = {
      {"G711", 64000, "g711_64"},  {"", 0, "g711_64"},         {"G726", 32000, "g726_32"},
      {"G726", 16000, "g726_16"},  {"AAC", 128000, "aac48_128"}, {"AAC", 64000, "aac16_64"},
      {"aac", 64000, "g711_64"},
  };
  std::vector<std::string> replies(std::size(cases), Body(""));
  replies.push_back(Status(401, "Unauthorized"));
  StartCamera({{"/command/camera.cgi*", Turns(replies)}});
  Connect(m_Camera);
  for (const SCase& test : cases) {
    SCOPED_TRACE(test.Text);
    SLibDAudioSettings settings;
    settings.codecName = test.Codec;
    settings.bitRate.value = test.BitRate;
    EXPECT_EQ(m_Camera.SetAudioCodec(&settings), kLibDDone);
    EXPECT_EQ(NextPath(), std::string("/command/camera.cgi?AudInCodec=") + test.Text + "&AudioIn=on");
    EXPECT_EQ(m_Camera.StoredAudioSettings().codecName, test.Codec);
  }
  SLibDAudioSettings refused;
  refused.codecName = "G726";
  refused.bitRate.value = 40000;
  EXPECT_EQ(m_Camera.SetAudioCodec(&refused), kLibDUnauthorized);
  // The refused G726 is not stored, so the name from the last row of the table remains.
  EXPECT_EQ(m_Camera.StoredAudioSettings().codecName, "aac");
}

}  // namespace
