// The JPEG, MPEG-4 and H.264 sides on byte fixtures: cutting, carry-over, times, positions,
// refusals, and the requests they build.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drivers/tests/JqmFamilyTestSupport.h"

namespace {

// The same text serves as a JPEG part header, as MPEG-4 user data and as an H.264 SEI payload, so
// that the position is looked for in all three containers.
constexpr const char* kCamPos = "CamPos: 111001000200003S";
// One second in units of 100 nanoseconds.
constexpr int64_t kSecond = 10000000;

template <class TCamera>
CCommandBlock FrameCommand(TCamera& camera, uint8_t type, bool withPath, CDateTime time) {
  // Builds the request a camera would have sent, with its time and frame type packed into Info.
  // The 320x240 is just what was asked for; the JPEG tests expect the stored size to come from the
  // picture itself.
  SImageInfo info;
  info.Time = time;
  info.FrameType = type;
  info.Width = 320;
  info.Height = 240;
  CCommandBlock command;
  command.SetDescription("Request Frame");
  // A request with a path opens a new stream, whose reply begins with an HTTP header. Without a
  // path, the reply continues the running stream.
  if (withPath) command.Address = CDataArray("GET /stream");
  command.Info = info.ToDataArray();
  // OnSend runs before the command is handed back, so the camera has seen the request before its
  // reply arrives.
  camera.OnSend(command);
  return command;
}

// Receives the piece for a frame request sent a second ago; false when the piece is refused.
template <class TCamera>
bool Receive(TCamera& camera, uint8_t type, const std::string& piece, bool withPath = false) {
  // The request is dated a second back so that there is a measurable span over which the frames of
  // one piece can be spread. The bytes the camera left over are put in front of the new piece,
  // since a frame may have begun in the one before.
  const CDateTime sent = CDateTime::Now() - CTimeInterval(kSecond);
  const CCommandBlock command = FrameCommand(camera, type, withPath, sent);
  return camera.OnReceived(FrameRequestReply(camera.Remainder() + piece), command);
}


// JPEG.

TEST(JqmJpegStream, PartsAreCutWithCarryOverTimesAndTheirOwnPositions) {
  CTestJpgCamera camera;
  camera.SetStreaming(true);
  const std::string first = TinyJpeg(160, 120, 'a');
  const std::string second = TinyJpeg(320, 240, 'b');
  const std::string third = TinyJpeg(640, 480, 'c');
  // A new stream: the reply header comes first and is no frame.
  ASSERT_TRUE(Receive(camera, 1,
                      "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n" + PartHeader(kCamPos) + first +
                          PartHeader() + second + PartHeader("CamPos: 111000500060007M") + third.substr(0, 9),
                      true));
  // A part counts as complete when the next boundary has been seen. The piece holds two whole
  // parts and nine bytes of a third, so two frames are stored.
  std::vector<SStoredFrame> frames = camera.Stored();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].Data, first);
  EXPECT_EQ(frames[0].Position, camera.PositionOf(kCamPos));
  EXPECT_EQ(frames[1].Data, second);
  // The second part has no CamPos header, and the position of the first must not be carried on to
  // it.
  EXPECT_EQ(frames[1].Position, "");
  // 160 comes from the JPEG data, not from the 320 in the request.
  EXPECT_EQ(frames[0].Info.Width, 160);
  EXPECT_EQ(frames[1].Info.Height, 240);
  EXPECT_EQ(frames[1].Info.DataLength, second.size());
  EXPECT_TRUE(frames[0].Key && frames[1].Key);
  // A third and two thirds of the way from the request to the reception.
  const int64_t span = static_cast<int64_t>(frames[1].Time.GetValue() - frames[0].Time.GetValue());
  // Two frames in one second lie a third of a second apart, about 3,333,333 units. The limits of
  // 0.3 and 0.5 seconds leave room for the time the test itself takes.
  EXPECT_GE(span, kSecond * 3 / 10);
  EXPECT_LT(span, kSecond / 2);
  // The third part waits; its header's position goes with it.
  EXPECT_EQ(camera.Remainder(), third.substr(0, 9));
  // This completes the third part and brings one more picture, then stops in the middle of
  // "--myboundary". The cut text cannot be recognised yet, so it has to stay in the carry-over
  // behind the picture.
  ASSERT_TRUE(Receive(camera, 1, third.substr(9) + PartHeader() + first + "\r\n--myboun"));
  // A piece cut inside the boundary text keeps the text for the next one.
  EXPECT_EQ(camera.Remainder(), first + "\r\n--myboun");
  // "dary" joins the kept "--myboun" to a full boundary, which releases the picture waiting in
  // front of it. The last picture is whole, but waits because no boundary follows it.
  ASSERT_TRUE(Receive(camera, 1, std::string("dary\r\nContent-Type: image/jpeg\r\n\r\n") + second));
  frames = camera.Stored();
  ASSERT_EQ(frames.size(), 4U);
  EXPECT_EQ(frames[2].Data, third);
  EXPECT_EQ(frames[2].Info.Width, 640);
  // The position arrived in the first piece and the picture's end in the second, so the camera
  // must keep the position together with the unfinished part.
  EXPECT_EQ(frames[2].Position, camera.PositionOf("CamPos: 111000500060007M"));
  EXPECT_EQ(frames[3].Data, first);
  EXPECT_EQ(frames[3].Position, "");
  EXPECT_EQ(camera.Remainder(), second);
}

// The closing "--myboundary--" is enough to complete a part, though no further part header
// follows; nothing waits for a next picture.
TEST(JqmJpegStream, TheEndMarkerEndsTheLastPart) {
  CTestJpgCamera camera;
  camera.SetStreaming(true);
  const std::string jpeg = TinyJpeg(160, 120);
  ASSERT_TRUE(Receive(camera, 1, jpeg + "\r\n--myboundary--\r\n"));
  const std::vector<SStoredFrame> frames = camera.Stored();
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].Data, jpeg);
}

// The second boundary comes before the blank line that ends the first one's header, so it belongs
// to that header. Treating it as a new part would cut a piece of header text out as a picture
// between the two real ones.
TEST(JqmJpegStream, ABoundaryInsideAPartHeaderIsNoPart) {
  CTestJpgCamera camera;
  camera.SetStreaming(true);
  const std::string first = TinyJpeg(160, 120, 'a');
  const std::string second = TinyJpeg(320, 240, 'b');
  const std::string boundary = "\r\n--myboundary\r\nContent-Type: image/jpeg";
  ASSERT_TRUE(Receive(camera, 1, first + boundary + boundary + "\r\n\r\n" + second + PartHeader()));
  const std::vector<SStoredFrame> frames = camera.Stored();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].Data, first);
  EXPECT_EQ(frames[1].Data, second);
}

// The third row stores one frame: the first part is good and stays stored, and the piece is
// refused when the second part turns out to begin with 130 bytes that are no JPEG. The last row
// has just the JPEG start and end markers, so there is no header from which to read a size.
TEST(JqmJpegStream, DamagedPiecesAreRefused) {
  const struct {
    std::string Piece;
    const char* Error;
    size_t Stored;
  } cases[] = {
      {TinyJpeg(8, 8), "OnReceived: No streaming end markers present", 0},
      // A part header that never ends within 256 bytes is no boundary either.
      {TinyJpeg(8, 8) + "\r\n--myboundary\r\nContent-Type: image/jpeg\r\n" + std::string(300, 'h') + "\r\n\r\n",
       "OnReceived: No streaming end markers present", 0},
      {TinyJpeg(8, 8) + PartHeader() + std::string(130, 'z') + TinyJpeg(8, 8) + PartHeader(),
       "OnReceived: Invalid streaming JPEG image data received", 1},
      {std::string("\xFF\xD8\xFF\xD9", 4) + PartHeader(), "CCorvellJqmJpgCamera::OnReceived: GetJpegDimensions Error.",
       0},
  };
  for (const auto& test : cases) {
    // A new camera for each row keeps carry-over, stored frames and the last error apart.
    CTestJpgCamera camera;
    camera.SetStreaming(true);
    EXPECT_FALSE(Receive(camera, 1, test.Piece));
    EXPECT_EQ(camera.GetLastErrorText(), test.Error);
    EXPECT_EQ(camera.Stored().size(), test.Stored);
  }
}

// Outside streaming mode OnReceived just checks the picture, and CraftStoreData builds the frame
// to store. The position then comes from the HTTP reply header in Command, as there are no part
// headers.
TEST(JqmJpegSingleShot, APictureWithItsPositionHeader) {
  CTestJpgCamera camera;
  const std::string jpeg = TinyJpeg(736, 544);
  const CCommandBlock command = FrameCommand(camera, 1, true, CDateTime::Now());
  CCommandBlock reply = FrameRequestReply(jpeg);
  reply.Command = CDataArray((std::string("HTTP/1.0 200 OK\r\n") + kCamPos + "\r\nContent-Length: 40").c_str());
  ASSERT_TRUE(camera.OnReceived(reply, command));
  CDeviceFrame parts;
  CDateTime time;
  bool key = true;
  ASSERT_TRUE(camera.CraftStoreData(parts, reply, command, time, key));
  const SStoredFrame frame = TakeApart(parts, time, key);
  EXPECT_EQ(frame.Data, jpeg);
  EXPECT_EQ(frame.Info.Width, 736);
  EXPECT_EQ(frame.Info.FrameType, 1);
  EXPECT_EQ(frame.Position, camera.PositionOf(kCamPos));
  EXPECT_TRUE(key);

  // A reply that is not a JPEG, such as an HTML page, is refused at reception. CraftStoreData
  // checks for itself too: two bytes of start marker are no picture.
  EXPECT_FALSE(camera.OnReceived(FrameRequestReply("<html>"), command));
  EXPECT_EQ(camera.GetLastErrorText(), "OnReceived: Invalid single shot JPEG image data received");
  CDeviceFrame none;
  EXPECT_FALSE(camera.CraftStoreData(none, FrameRequestReply("\xFF\xD8"), command, time, key));
}

// Firmware 0x100 takes the interval itself, capped at 3600000. Firmware 0x063 takes a speed: 70 is
// 14.3 frames a second and goes out as 16 under PAL and 15 under NTSC, and 2000 goes out as 1.
// With 0x200, an interval shorter than one frame, 39 under PAL or 30 under NTSC, becomes speed 0.
// Single shot mode has a fixed path whatever the interval.
TEST(JqmJpegRequests, ThePathFollowsModeIntervalFirmwareAndTvStandard) {
  const struct {
    bool StreamMode;
    uint16_t Firmware;
    int32_t TvStandard;
    int32_t Interval;
    std::string Path;
  } cases[] = {
      {true, 0x100, 0, 40, "GET /image?interval=40"},
      {true, 0x100, 0, 4000000, "GET /image?interval=3600000"},
      {true, 0x063, 0, 70, "GET /image?speed=16"},
      {true, 0x063, 1, 70, "GET /image?speed=15"},
      {true, 0x063, 0, 2000, "GET /image?speed=1"},
      {true, 0x200, 1, 30, "GET /image?speed=0"},
      {true, 0x200, 0, 39, "GET /image?speed=0"},
      {false, 0x200, 0, 1000, "GET /oneshotimage.jpg"},
  };
  for (const auto& test : cases) {
    CTestJpgCamera camera;
    camera.StreamMode().InitValue(test.StreamMode);
    camera.SetFirmware(test.Firmware);
    camera.TvStandard().InitValue(test.TvStandard);
    camera.Interval().InitValue(test.Interval);
    camera.RequestFrame();
    const CCommandBlock command = camera.TakeFrameRequest();
    EXPECT_EQ(command.Address.ToString(), test.Path) << test.Interval;
    SImageInfo info;
    ASSERT_TRUE(info.Read(command.Info));
    EXPECT_EQ(info.FrameType, 1);
    // Requesting a frame switches the camera into streaming exactly when the stream mode is set.
    EXPECT_EQ(camera.IsStreaming(), test.StreamMode);
  }
}

TEST(JqmJpegRequests, SingleShotsArePacedByTheInterval) {
  CTestJpgCamera camera;
  camera.StreamMode().InitValue(false);
  camera.Interval().InitValue(1000);
  // While an inquiry is pending, the idle handler asks for no frame.
  camera.SetInquiryPending(true);
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_TRUE(camera.TakeQueued().empty());
  camera.SetInquiryPending(false);
  // The first idle call queues the picture and returns false; the next returns true, because the
  // camera now has to wait.
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{"Request Frame|GET /oneshotimage.jpg"});
  // The rest of the second is waited out.
  EXPECT_TRUE(camera.OnIdleCommand(nullptr));
  EXPECT_TRUE(camera.TakeQueued().empty());
  // The wait is the interval of 1000 less the time already gone. The upper limit leaves one
  // millisecond for rounding.
  EXPECT_GT(camera.IdleWait(), 900);
  EXPECT_LE(camera.IdleWait(), 1001);
}

// Quality is sent in tens: 55 gives 5, 100 gives 10, and 5 is raised to the lowest level, 1.
// TempCamera=On marks a temporary setting; it is absent in the last row, where the quality equals
// its default.
TEST(JqmJpegRequests, ImageSettingsGoOutInOneCommand) {
  const struct {
    int32_t Quality;
    int32_t DefaultQuality;
    std::string Path;
  } cases[] = {
      {55, 50, "GET /command/jpeg.cgi?ImageSize=3&Quality=5&Saturation=4&TempCamera=On"},
      {5, 50, "GET /command/jpeg.cgi?ImageSize=3&Quality=1&Saturation=4&TempCamera=On"},
      {100, 100, "GET /command/jpeg.cgi?ImageSize=3&Quality=10&Saturation=4"},
  };
  for (const auto& test : cases) {
    CTestJpgCamera camera;
    camera.SetStreaming(true);
    camera.DefaultImageQuality().InitValue(test.DefaultQuality);
    camera.Resolution().SetValue(3);
    camera.ImageQuality().SetValue(test.Quality);
    camera.ColorLevel().SetValue(60);
    // Just the quality is requested, yet the size and colour set before it go out in the same
    // command.
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(camera.ImageQuality())));
    EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{"Set Image Quality|" + test.Path});
    // Changing the settings ends the running stream, and an inquiry is due before frames are asked
    // for again.
    EXPECT_FALSE(camera.IsStreaming());
    EXPECT_TRUE(camera.IsInquiryPending());
  }
  CTestJpgCamera refused;
  refused.SetAuthenticationFailed(true);
  refused.ImageQuality().SetValue(30);
  EXPECT_FALSE(refused.SendPropertyRequest(refused.IndexOf(refused.ImageQuality())));
  EXPECT_TRUE(refused.TakeQueued().empty());
  // The refused request is also taken off the property, so it does not stay pending for a login
  // that has failed.
  EXPECT_FALSE(refused.ImageQuality().IsRequestPending());
  EXPECT_EQ(refused.GetLastErrorText(),
            "SendPropertyRequest: Will not set image quality because of earlier authentication failure");
}

TEST(JqmJpegLists, ListsResolutionsAndTheTvStandard) {
  CTestJpgCamera camera;
  TListProperty<int32_t>& quality = camera.List("Jpeg Quality List");
  ASSERT_EQ(quality.GetItemCount(), 10);
  EXPECT_EQ(quality.GetItemText(0), "Level 1");
  EXPECT_EQ(quality.GetItemText(9), "Level 10");
  EXPECT_EQ(quality.GetValue(), 5);
  EXPECT_EQ(camera.List("Alarm Jpeg Quality List").GetItemCount(), 10);

  // The default size depends on platform and type together: type 12 gives 3 on platform 1 but 640
  // on platform 3, while type 0 gives 6 on both.
  const struct {
    int32_t Platform;
    int32_t Type;
    int32_t Value;
  } types[] = {{1, 12, 3}, {3, 12, 640}, {1, 0, 6}, {3, 0, 6}, {2, 16, 320}, {1, 4, 7}};
  for (const auto& test : types) {
    camera.CameraPlatform().InitValue(test.Platform);
    camera.SetResolutionByType(test.Type);
    EXPECT_EQ(camera.DefaultResolution().GetValue(), test.Value) << test.Platform << " " << test.Type;
  }

  // A new TV standard rebuilds the frame rates, keeping a value still offered.
  TListProperty<int32_t>& rates = camera.List("Jpeg Frame Rate List");
  EXPECT_EQ(rates.GetItemCount(), 11);
  // Rates are stored as hundredths of a frame per second, so 2500 is 25 fps. It exists under both
  // PAL and NTSC and therefore survives the change, while the list grows from 11 to 12 items with
  // 30 fps at the end.
  rates.InitValue(2500);
  camera.TvStandard().SetValue(1);
  EXPECT_EQ(rates.GetItemCount(), 12);
  EXPECT_EQ(rates.GetItemText(11), "30 fps");
  EXPECT_EQ(rates.GetValue(), 2500);
  EXPECT_EQ(camera.List("Schedule Jpeg Frame Rate List").GetItemCount(), 12);
  // Standard 2 has no frame rates here: the list becomes empty and the value goes to 1000, which
  // is 10 fps.
  camera.TvStandard().SetValue(2);
  EXPECT_EQ(rates.GetItemCount(), 0);
  EXPECT_EQ(rates.GetValue(), 1000);
}

// MPEG-4.

TEST(JqmMpeg4Stream, FramesAreCutAtTheStartCodesAndLoseTheirUserData) {
  CTestMpeg4Camera camera;
  camera.SetStreaming(true);
  const std::string head = Code(0xB0, "\x01") + Code(0x20, "vol");
  const std::string userData = Code(0xB2, kCamPos);
  const std::string intra = head + Vop(0x00, "intra");
  const std::string predicted = Vop(0x40, "predicted");
  ASSERT_TRUE(Receive(camera, 3, head + userData + Vop(0x00, "intra") + Code(0xB2, "Lavc") + predicted + Vop(0x40)));
  std::vector<SStoredFrame> frames = camera.Stored();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].Data, intra);
  EXPECT_EQ(frames[0].Info.FrameType, 3);
  EXPECT_TRUE(frames[0].Key);
  EXPECT_EQ(frames[0].Position, camera.PositionOf(kCamPos));
  EXPECT_EQ(frames[1].Data, predicted);
  EXPECT_EQ(frames[1].Info.FrameType, 4);
  EXPECT_FALSE(frames[1].Key);
  EXPECT_EQ(frames[1].Position, "");
  EXPECT_EQ(frames[1].Info.DataLength, predicted.size());
  EXPECT_GT(frames[1].Time, frames[0].Time);
  // The last plane waits for what follows it; a start code cut in two as well.
  EXPECT_EQ(camera.Remainder(), Vop(0x40));
  // The new plane completes the one that was waiting, which makes three stored frames. The two
  // zero bytes may be the beginning of a start code, so they stay behind the plane. Their length
  // is given explicitly, as a zero byte would end a plain string.
  ASSERT_TRUE(Receive(camera, 3, Vop(0x40, "zz") + std::string("\x00\x00", 2)));
  EXPECT_EQ(camera.Stored().size(), 3U);
  EXPECT_EQ(camera.Remainder(), Vop(0x40, "zz") + std::string("\x00\x00", 2));
}

// The four pieces begin with a code the cutter does not accept (B3), hold a B frame (0x80), hold
// one plane with nothing after it to end it, and hold a bare start code. Nothing may be stored
// from any of them.
TEST(JqmMpeg4Stream, PiecesTheCutterCannotTake) {
  const struct {
    std::string Piece;
    const char* Error;
  } cases[] = {
      {Code(0xB3, "gov") + Vop(0x00) + Vop(0x40), "OnReceived: Next MPEG4 frame doesn't start with Visual Object Sequence, User Data or Video Object Plane code"},
      {Vop(0x80) + Vop(0x40), "OnReceived: Unsupported frame coding type, not I or P frame"},
      {Vop(0x00), "OnReceived: No MPEG frames present"},
      {std::string("\x00\x00\x01", 3), "OnReceived: No MPEG frames present"},
  };
  for (const auto& test : cases) {
    CTestMpeg4Camera camera;
    camera.SetStreaming(true);
    EXPECT_FALSE(Receive(camera, 3, test.Piece));
    EXPECT_EQ(camera.GetLastErrorText(), test.Error);
    EXPECT_TRUE(camera.Stored().empty());
  }
  // The same two planes that make a frame in streaming mode are refused when no stream is open.
  CTestMpeg4Camera closed;
  EXPECT_FALSE(Receive(closed, 3, Vop(0x00) + Vop(0x40)));
  EXPECT_EQ(closed.GetLastErrorText(), "OnReceived: Can't be in non-streaming mode when requesting MPEG4 frames");
}

TEST(JqmMpeg4Requests, StreamSettingsTable) {
  // An interval of 0 is the default one: that setting is permanent.
  const struct {
    const char* Setting;
    int32_t Value;
    int32_t TvStandard;
    std::string Path;
  } cases[] = {
      {"Image Quality", 25, 0, "M4BitRate=512&TempCamera=On"}, {"Image Quality", 30, 0, "M4BitRate=768&TempCamera=On"},
      {"Image Quality", 0, 0, "M4BitRate=64&TempCamera=On"},   {"Image Quality", 100, 0, "M4BitRate=2048&TempCamera=On"},
      {"Interval", 0, 0, "M4FrameRate=25"},                    {"Interval", 0, 1, "M4FrameRate=30"},
      {"Interval", 40, 0, "M4FrameRate=25&TempCamera=On"},     {"Interval", 5000, 0, "M4FrameRate=1&TempCamera=On"},
      {"Resolution", 384, 0, "ImageSize=384&TempCamera=On"},   {"Color Level", 100, 0, "Saturation=6&TempCamera=On"},
  };
  // Bit rates go in steps: quality 25 gives 512 and 30 already gives 768, with 64 at the bottom
  // and 2048 at the top. An interval of 40 gives 1000 / 40 = 25 frames, and 5000 is raised to the
  // lowest rate, 1.
  for (const auto& test : cases) {
    CTestMpeg4Camera camera;
    camera.TvStandard().InitValue(test.TvStandard);
    auto& setting = dynamic_cast<TProperty<int32_t>&>(*camera.FindProperty(test.Setting, false, false));
    setting.SetValue(test.Value);
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(setting)));
    EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{std::string("Set ") + test.Setting +
                                                            "|GET /command/camera.cgi?" + test.Path})
        << test.Setting << " " << test.Value;
  }
  // Several settings in one command; a default value leaves the setting permanent.
  CTestMpeg4Camera camera;
  camera.DefaultInterval().InitValue(200);
  // 1000 / 200 gives M4FrameRate=5. The interval equals the default set just above, so
  // TempCamera=On is left out.
  camera.Interval().SetValue(200);
  camera.ImageQuality().SetValue(50);
  EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(camera.Interval())));
  EXPECT_EQ(camera.TakeQueued(),
            std::vector<std::string>{"Set Interval|GET /command/camera.cgi?M4FrameRate=5&M4BitRate=1024"});
}

TEST(JqmMpeg4Requests, TheStreamOpensOnceAndTheListsFollowTheMaximum) {
  CTestMpeg4Camera camera;
  camera.Resolution().InitValue(480);
  // The idle call opens the stream once no inquiry is pending.
  camera.SetInquiryPending(false);
  EXPECT_FALSE(camera.OnIdleCommand(nullptr));
  const CCommandBlock command = camera.TakeFrameRequest();
  EXPECT_EQ(command.Address.ToString(), "GET /mpeg4");
  SImageInfo info;
  ASSERT_TRUE(info.Read(command.Info));
  EXPECT_EQ(info.FrameType, 3);
  EXPECT_EQ(info.Width, 480);
  // The resolution property holds just the width; the height of 360 follows from it in the ratio 4
  // to 3.
  EXPECT_EQ(info.Height, 360);
  EXPECT_TRUE(camera.IsStreaming());

  TListProperty<int32_t>& rates = camera.List("Mpeg4 BitRate List");
  EXPECT_EQ(rates.GetItemCount(), 9);
  EXPECT_EQ(rates.GetValue(), 1024);
  for (const auto& [type, width] : std::vector<std::pair<int32_t, int32_t>>{{16, 384}, {9, 320}, {0, 320}, {12, 640}}) {
    camera.SetResolutionByType(type);
    EXPECT_EQ(camera.DefaultResolution().GetValue(), width) << type;
  }
}

// H.264.

std::string Sei(const std::string& text = "x") { return Nal(0x06, std::string("\x05\x18", 2) + text); }

TEST(JqmH264Stream, IdrAndPFramesWithTheirSeiPositions) {
  CTestH264Camera camera;
  camera.SetStreaming(true);
  // The low five bits of a unit's first byte give its type: 0x27 is a sequence parameter set, 0x28
  // a picture parameter set, 0x25 an IDR slice and 0x21 an ordinary slice. The parameter sets and
  // the SEI belong to the slice that follows them, so all four units make one key frame.
  const std::string idr = Nal(0x27, "sps") + Nal(0x28, "pps") + Sei(kCamPos) + Nal(0x25, "idr");
  // An SEI without position text stays in the frame but leaves its position empty.
  const std::string predicted = Sei("no position") + Nal(0x21, "p");
  // A four-byte start code counts from its second byte.
  ASSERT_TRUE(Receive(camera, 5, std::string(1, '\0') + idr + predicted + Sei("next") + Nal(0x21, "x")));
  const std::vector<SStoredFrame> frames = camera.Stored();
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].Data, idr);
  EXPECT_EQ(frames[0].Info.FrameType, 5);
  EXPECT_TRUE(frames[0].Key);
  EXPECT_EQ(frames[0].Position, camera.PositionOf(kCamPos));
  EXPECT_EQ(frames[1].Data, predicted);
  EXPECT_EQ(frames[1].Info.FrameType, 7);
  EXPECT_FALSE(frames[1].Key);
  EXPECT_EQ(frames[1].Position, "");
  // The slice after the last SEI may still go on, so the SEI and the slice wait together for the
  // next piece.
  EXPECT_EQ(camera.Remainder(), Sei("next") + Nal(0x21, "x"));
}

// In the first row no unit follows that would end the frame begun by the SEI. The second row does
// hold an SEI frame closed by another SEI, but the piece begins with a 0x09 unit, which the cutter
// does not accept, so nothing is stored.
TEST(JqmH264Stream, PiecesTheCutterCannotTake) {
  const struct {
    std::string Piece;
    const char* Error;
  } cases[] = {
      {Nal(0x21) + Sei() + Nal(0x21), "OnReceived: No H264 frames present"},
      {Nal(0x09, "\xF0") + Sei() + Nal(0x21) + Sei(), "OnReceived: Next H264 frame doesn't start code (00000109)"},
      {std::string("\x00\x00", 2), "OnReceived: No H264 frames present"},
  };
  for (const auto& test : cases) {
    CTestH264Camera camera;
    camera.SetStreaming(true);
    EXPECT_FALSE(Receive(camera, 5, test.Piece));
    EXPECT_EQ(camera.GetLastErrorText(), test.Error);
    EXPECT_TRUE(camera.Stored().empty());
  }
}

TEST(JqmH264Requests, BitRatesFrameRatesAndLists) {
  // The bit rate runs in a straight line from 32 to 1536: quality 50 gives 32 + 1504 / 2 = 784.
  // Unlike the MPEG-4 side, it is not rounded to a step of the list.
  for (const auto& [quality, rate] : std::vector<std::pair<int32_t, int32_t>>{{0, 32}, {50, 784}, {100, 1536}}) {
    CTestH264Camera camera;
    // None of the three qualities tested equals this default, so each command carries
    // TempCamera=On.
    camera.DefaultImageQuality().InitValue(10);
    camera.ImageQuality().SetValue(quality);
    EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(camera.ImageQuality())));
    EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{"Set Image Quality|GET /command/camera.cgi?H264BitRate=" +
                                                            std::to_string(rate) + "&TempCamera=On"});
  }
  CTestH264Camera camera;
  camera.Interval().SetValue(100);
  camera.Resolution().SetValue(640);
  // The resolution is requested, but the waiting interval goes out in the same command, as 1000 /
  // 100 = 10 frames a second.
  EXPECT_TRUE(camera.SendPropertyRequest(camera.IndexOf(camera.Resolution())));
  EXPECT_EQ(camera.TakeQueued(), std::vector<std::string>{"Set Resolution|GET /command/camera.cgi?H264FrameRate=10&"
                                                          "H264ImageSize=640&TempCamera=On"});
  // An empty list takes 12 fps under PAL.
  for (const char* name : {"H264 Frame Rate List", "Schedule H264 Frame Rate List", "Alarm H264 Frame Rate List"})
    EXPECT_EQ(camera.List(name).GetValue(), 1200) << name;
  EXPECT_EQ(camera.List("H264 BitRate List").GetValue(), 768);
  EXPECT_EQ(camera.DefaultResolution().GetItemCount(), 3);
  EXPECT_EQ(camera.DefaultResolution().GetValue(), 320);

  camera.SetInquiryPending(false);
  camera.OnIdleCommand(nullptr);
  const CCommandBlock command = camera.TakeFrameRequest();
  EXPECT_EQ(command.Address.ToString(), "GET /h264");
  SImageInfo info;
  ASSERT_TRUE(info.Read(command.Info));
  EXPECT_EQ(info.FrameType, 5);
  // The stream request carries the width set above, not the default of 320.
  EXPECT_EQ(info.Width, 640);
}

}  // namespace
