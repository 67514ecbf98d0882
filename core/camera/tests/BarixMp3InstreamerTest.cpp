/*
 * Checks how the Barix device class turns MP3 stream replies into stored audio frames, and changed
 * properties into box commands. Replies go straight into OnReceived together with the command they
 * answer, whose audio record supplies the start time; the tests then read back the frame store,
 * the kept bytes and the log. A box carries state from one reply to the next (whether the stream
 * is in step, the bytes of an unfinished frame, the learnt format), so the order of the OnReceived
 * calls within a test matters. Settings go through SendPropertyRequest, and the queued commands
 * are taken out and compared. The last test joins both paths over a real connection and needs
 * ffmpeg, ffprobe and Python 3.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/camera/BarixMp3Instreamer.h"
#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/device/tests/ScriptedTransport.h"
#include "core/media/Mp3Header.h"
#include "platform/net/tests/support/NetPeers.h"

namespace {

// Opens the device's inner members to the tests, so that they can choose a type, set properties
// and look at the receive buffer without a running connection.
class CTestInstreamer : public TWatchedAudioDevice<CBarixMp3Instreamer> {
 public:
  // The tests that collect log lines pass false for quiet.
  explicit CTestInstreamer(bool quiet = true) : TWatchedAudioDevice(quiet) {}

  // The tests call this after Create. The reference cast throws std::bad_cast when the port is of
  // another type, so a wrong port fails the test at once.
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  void SetType(int32_t type) { m_Type.InitValue(type); }
  TProperty<bool>& TalkMode() { return m_TalkMode; }
  TListProperty<int32_t>& AudioQuality() { return m_AudioQuality; }
  TListProperty<int32_t>& SamplingFrequency() { return m_SamplingFrequency; }
  // Bytes left over from the last reply, which the next reply is appended to; 0 means that nothing
  // waits for completion.
  int32_t KeptBytes() const { return m_ReceiveBuffer.GetLength(); }
  int32_t IndexOf(const IProperty& property) { return FindPropertyIndex(&property); }
};

// One Layer III frame without CRC: the header's four bytes, then the fill byte to the
// frame's length.
std::string Mp3Frame(uint8_t second, uint8_t third, uint8_t fourth, char fill) {
  // FFh and the upper bits of the second byte form the sync pattern that OnReceived searches for.
  // The fill letters used here are not FFh, so no false sync can appear inside a frame.
  const uint8_t header[4] = {0xFF, second, third, fourth};
  int length = 0;
  // The length comes from the same header parser that the media code provides. A header it rejects
  // gives an empty string, so invalid headers have to be made by altering a finished frame, as
  // LostStepsAreResynchronised does.
  if (!ExamineMp3Header(header, &length, nullptr, nullptr, nullptr, nullptr)) return std::string();
  std::string frame(static_cast<size_t>(length), fill);
  // The header replaces the first four fill bytes, which keeps the total at the computed length.
  for (size_t i = 0; i < 4; ++i) frame[i] = static_cast<char>(header[i]);
  return frame;
}

// MPEG-2, 32 kbit/s, 22.05 kHz, mono: 104 bytes, 26 ms.
std::string MonoFrame(char fill) { return Mp3Frame(0xF3, 0x40, 0xC0, fill); }
// MPEG-1, 128 kbit/s, 48 kHz, stereo: 384 bytes, 24 ms.
std::string StereoFrame(char fill) { return Mp3Frame(0xFB, 0x94, 0x00, fill); }

// Builds the command a stream reply belongs to. The time put into the record becomes the time of
// the first frame stored from that reply, unless an earlier frame ends later. The last line calls
// the overload that takes a record, not this function again.
CCommandBlock StreamCommand(CDateTime time) {
  SAudioInfo record;
  record.Time = time;
  record.Codec = eAudioCodecMp3;
  return StreamCommand(record);
}

// Counts the lines that contain the text, not its occurrences: a line holding it twice counts
// once. Matching a part of the line lets the tests leave out positions and indices that vary.
size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

TEST(BarixMp3Instreamer, SettingsOfTheBox) {
  CTestInstreamer box;
  EXPECT_EQ(box.GetName(), "Barix Instreamer");
  EXPECT_EQ(box.GetTypeCode(), 31);
  EXPECT_EQ(box.FindProperty("Manufacturer", false, false)->GetValueText(), "Barix");
  EXPECT_EQ(box.GetAudioCodec(), eAudioCodecMp3);
  // The device's own three properties must be the last ones and in this order; the count before
  // them is left open, so that a new base property does not break the test.
  const int32_t count = box.GetPropertyCount();
  ASSERT_GE(count, 3);
  EXPECT_EQ(box.GetProperty(count - 3), &box.TalkMode());
  EXPECT_EQ(box.GetProperty(count - 2), &box.AudioQuality());
  EXPECT_EQ(box.GetProperty(count - 1), &box.SamplingFrequency());
  EXPECT_EQ(box.FindProperty("User Name", false, false), nullptr) << "the box takes no credentials";
  EXPECT_FALSE(box.TalkMode().IsPersistent());
  EXPECT_TRUE(box.AudioQuality().IsPersistent());

  ASSERT_EQ(box.AudioQuality().GetItemCount(), 8);
  EXPECT_EQ(box.AudioQuality().GetItemText(0), "0 (Lowest)");
  EXPECT_EQ(box.AudioQuality().GetItemText(3), "3");
  EXPECT_EQ(box.AudioQuality().GetItemText(7), "7 (Highest)");
  // This is the default quality index. The default frequency checked below is entry 4 of its list,
  // and later tests rely on both defaults.
  EXPECT_EQ(box.AudioQuality().GetValue(), 3);
  ASSERT_EQ(box.SamplingFrequency().GetItemCount(), 6);
  EXPECT_EQ(box.SamplingFrequency().GetItemText(1), "MPEG1 / 44.1 kHz");
  EXPECT_EQ(box.SamplingFrequency().GetValueText(), "MPEG2 / 22.05 kHz");

  // Port and flow controller are examined after Create, with the values the box has before any
  // server is configured.
  box.Create(nullptr, nullptr, nullptr);
  EXPECT_EQ(box.Port().GetServerName(), "0.0.0.0");
  EXPECT_EQ(box.Port().GetServerPort(), 80);
  EXPECT_EQ(box.Port().GetReceiveTimeout(), 15000U);
  auto* flowController = dynamic_cast<CHttpFlowController*>(box.GetFlowController());
  ASSERT_NE(flowController, nullptr);
  EXPECT_EQ(flowController->GetMaxReceiveSize(), 20000);
}

// Until a frame tells, the box's type and the selected frequency answer.
TEST(BarixMp3Instreamer, FormatBeforeAnyFrame) {
  struct SCase {
    int32_t Type;
    int32_t Frequency;
    int32_t Channels;
    int32_t Hertz;
  };
  // Type 31 is expected to answer with two channels and type 32 with one, while the frequency
  // index gives the rate: 0 is 48000, 2 is 32000, 4 is 22050 and 5 is 16000.
  for (const SCase& c : {SCase{31, 0, 2, 48000}, SCase{32, 4, 1, 22050}, SCase{31, 2, 2, 32000},
                         SCase{32, 5, 1, 16000}}) {
    CTestInstreamer box;
    box.SetType(c.Type);
    box.SamplingFrequency().InitValue(c.Frequency);
    EXPECT_EQ(box.GetChannelCount(), c.Channels) << c.Type;
    EXPECT_EQ(box.GetSamplingFrequency(), c.Hertz) << c.Frequency;
  }
}

TEST(BarixMp3Instreamer, SettingsAreSentAsBoxCommands) {
  enum EWhat { eTalk, eQuality, eFrequency };
  struct SCase {
    int32_t Type;
    EWhat What;
    int32_t Quality;
    int32_t Frequency;
    const char* Address;
    const char* Description;
  };
  // The expected e values equal quality times 16 plus a code for the frequency entry, where entry
  // 0 has code 3, entry 1 has code 1 and entry 4 has code 0. So quality 5 with entry 1 gives 5 *
  // 16 + 1 = 81, quality 7 with entry 4 gives 112, and quality 0 with entry 0 gives 3. Talk mode
  // uses c instead, and its number depends on the box type.
  const SCase cases[] = {
      {31, eTalk, 3, 4, "GET /rc.cgi?c=91", "Set Talk Mode"},
      {32, eTalk, 3, 4, "GET /rc.cgi?c=83", "Set Talk Mode"},
      {31, eQuality, 5, 1, "GET /rc.cgi?e=81", "Set Audio Quality"},
      {31, eFrequency, 7, 4, "GET /rc.cgi?e=112", "Set Sampling Frequency"},
      {32, eQuality, 0, 0, "GET /rc.cgi?e=3", "Set Audio Quality"},
  };
  for (const SCase& c : cases) {
    CTestInstreamer box;
    box.Create(nullptr, nullptr, nullptr);
    box.SetType(c.Type);
    // All three values are set before one request is sent, so the checks below can tell which
    // pending marks that request clears and which it must leave.
    box.AudioQuality().SetValue(c.Quality);
    box.SamplingFrequency().SetValue(c.Frequency);
    box.TalkMode().SetValue(true);
    // The cast gives the conditional a common type; a bool property and an integer list property
    // have none of their own, and the expression would not compile.
    const IProperty& property = c.What == eTalk       ? static_cast<const IProperty&>(box.TalkMode())
                                : c.What == eQuality ? box.AudioQuality()
                                                     : box.SamplingFrequency();
    EXPECT_TRUE(box.SendPropertyRequest(box.IndexOf(property))) << c.Address;
    EXPECT_FALSE(property.IsRequestPending()) << c.Address;
    // Quality and frequency travel in one number, so sending either must settle both. Talk mode is
    // a separate command and has to stay pending, or it would not be sent.
    if (c.What != eTalk) {
      EXPECT_FALSE(box.AudioQuality().IsRequestPending()) << "one command sets both";
      EXPECT_FALSE(box.SamplingFrequency().IsRequestPending());
      EXPECT_TRUE(box.TalkMode().IsRequestPending());
    }
    // One request must queue exactly one command, even where two changed properties are covered by
    // it.
    const std::vector<CCommandBlock> commands = box.TakeCommands();
    ASSERT_EQ(commands.size(), 1U) << c.Address;
    EXPECT_EQ(commands[0].Address.ToString(), c.Address);
    EXPECT_TRUE(commands[0].Command.IsEmpty()) << "no Host or Authorization lines of its own";
    EXPECT_EQ(commands[0].GetDescription(), c.Description);
  }

  CTestInstreamer box;
  box.Create(nullptr, nullptr, nullptr);
  // Index 0 belongs to the base device. The request is refused and must leave nothing in the
  // queue, which the next line checks.
  EXPECT_FALSE(box.SendPropertyRequest(0)) << "a device property has no command";
  EXPECT_TRUE(box.TakeCommands().empty());
  // Unused, the box asks for everything again, so that its next run sets the box up first.
  box.OnDeviceNotUsed();
  EXPECT_TRUE(box.TalkMode().IsRequestPending());
  // Nothing in this block sets talk mode, so the value true comes from the box itself.
  EXPECT_TRUE(box.TalkMode().GetValue());
  EXPECT_TRUE(box.AudioQuality().IsRequestPending());
  EXPECT_TRUE(box.SamplingFrequency().IsRequestPending());
}

TEST(BarixMp3Instreamer, RepliesThatAreNotFramed) {
  struct SCase {
    const char* Description;
    std::string Data;
    bool Record;
    bool Result;
    const char* Line;
  };
  // The command's description decides how a reply is judged. A setting needs an acknowledgement in
  // its text, and its missing audio record does not matter; a stream reply without a readable
  // record is refused even though its MP3 frame is valid.
  const SCase cases[] = {
      {"Set Talk Mode", "ACK\r\n", false, true, nullptr},
      {"Set Audio Quality", "<html>NAK</html>", false, false, "Error|OnReceived: Didn't receive acknowledge on command"},
      {"Request Stream", MonoFrame('a'), false, false, "Error|OnReceived: Can't retrieve Audio Info from SendCommand"},
  };
  for (const SCase& c : cases) {
    CTestInstreamer box(false);
    CWaitingLogCollector log(&box);
    CCommandBlock command = StreamCommand(kNoon);
    command.SetDescription(c.Description);
    // Cut to 39 bytes, the audio record can no longer be read back from the command.
    if (!c.Record) command.Info = command.Info.SubArray(0, 39);
    EXPECT_EQ(box.OnReceived(Reply(c.Data), command), c.Result) << c.Description;
    // An index of -1 means that the store has received no frame, whatever the result was.
    EXPECT_EQ(box.Frames().GetNewestIndex(), -1);
    if (c.Line != nullptr) {
      EXPECT_EQ(CountLines(log.Lines(), c.Line), 1U) << c.Line;
    }
  }
}

// Two garbage bytes before the first frame: one warning, the first two valid frames are
// dropped, the third is stored with the command's time and the fourth a frame later.
TEST(BarixMp3Instreamer, AStreamIsTakenFromTheThirdValidFrame) {
  CTestInstreamer box(false);
  CWaitingLogCollector log(&box);
  const std::string frames[] = {MonoFrame('a'), MonoFrame('b'), MonoFrame('c'), MonoFrame('d')};
  // The stream is 2 + 4 * 104 = 418 bytes long, which is the total the first warning names.
  const std::string stream = "\x12\x34" + frames[0] + frames[1] + frames[2] + frames[3];
  ASSERT_TRUE(box.OnReceived(Reply(stream), StreamCommand(kNoon)));

  const std::vector<SStoredAudioFrame> stored = StoredAudioFrames(box.Frames());
  ASSERT_EQ(stored.size(), 2U);
  for (size_t i = 0; i < stored.size(); ++i) {
    // Store entry 0 is the stream's third frame, hence the shift by two. The garbage must not be
    // part of the bytes.
    EXPECT_EQ(stored[i].Bytes, frames[i + 2]);
    EXPECT_EQ(stored[i].Time, Ms(kNoon, 26 * static_cast<int64_t>(i)));
    EXPECT_EQ(stored[i].Info.Time, stored[i].Time);
    EXPECT_EQ(stored[i].Info.Codec, eAudioCodecMp3);
    EXPECT_EQ(stored[i].Info.Channels, 1);
    EXPECT_EQ(stored[i].Info.SamplingFrequency, 22050);
    EXPECT_EQ(stored[i].Info.BitRate, 32) << "kbit/s, as the header table gives it";
    EXPECT_EQ(stored[i].Info.DataLength, 104U);
  }
  const std::vector<std::string> lines = log.Lines();
  EXPECT_EQ(CountLines(lines, "Warning|OnReceived: Didn't directly hit a FFh byte on position 0, but instead on "
                              "position 2 of 418, 0 from last package"),
            1U);
  EXPECT_EQ(CountLines(lines, "Warning|OnReceived: Skipping valid MP3 frame of size 104 bytes, 1 channel(s), "
                              "samplerate 22050 bps, bitrate 32"),
            2U);
  EXPECT_EQ(CountLines(lines, "Info|OnReceived: Stored MP3 frame with index"), 2U);
  // The reply ends exactly on a frame boundary, so nothing may be carried over.
  EXPECT_EQ(box.KeptBytes(), 0);
}

// Bytes that are no frame put the stream out of step: the two valid frames after them are
// dropped again.
TEST(BarixMp3Instreamer, LostStepsAreResynchronised) {
  std::string freeFormat = MonoFrame('x');
  // The third byte holds the bit-rate index in its upper four bits and the sampling-frequency
  // index in the next two. MonoFrame has 40h there, bit-rate index 4 and frequency index 0.
  freeFormat[2] = 0x00;  // bit-rate index 0
  std::string badRate = MonoFrame('x');
  // 4Ch is 0100 1100 in binary: the bit-rate index stays 4 and the frequency index becomes 3,
  // which MPEG audio reserves. The frame length cannot be computed from it.
  badRate[2] = 0x4C;  // sampling-frequency index 3
  struct SCase {
    std::string Bytes;
    const char* Line;
  };
  // The explicit length 4 is needed because the literal contains zero bytes, at which the string
  // would otherwise end. The two cut headers are followed by four fill bytes without FFh, so the
  // search finds no new start in them either.
  const SCase cases[] = {
      {std::string("\xFF\x12\x00\x00", 4), "Warning|OnReceived: Didn't find a F0h pattern after FFh byte on position 0 of"},
      {freeFormat.substr(0, 8), "Warning|OnReceived: Skipping bad MP3 frame header at position 0 of"},
      {badRate.substr(0, 8), "Warning|OnReceived: Skipping bad MP3 frame header at position 0 of"},
      {std::string(5000, '\0'), "Warning|OnReceived: Dropped 5000 bytes without a FFh byte"},
  };
  for (const SCase& c : cases) {
    CTestInstreamer box(false);
    CWaitingLogCollector log(&box);
    // Frames a and b bring the stream into step and c is stored, so the faulty bytes meet a box
    // that is already in step.
    const std::string synced = MonoFrame('a') + MonoFrame('b') + MonoFrame('c');
    ASSERT_TRUE(box.OnReceived(Reply(synced), StreamCommand(kNoon)));
    ASSERT_TRUE(box.OnReceived(Reply(c.Bytes), StreamCommand(Ms(kNoon, 1000))));
    EXPECT_EQ(box.KeptBytes(), 0) << c.Line << ": bytes that cannot begin a frame are not kept";
    // If the box had stayed in step, d and e would be stored as well and the count below would be
    // 4 instead of 2.
    ASSERT_TRUE(box.OnReceived(Reply(MonoFrame('d') + MonoFrame('e') + MonoFrame('f')), StreamCommand(Ms(kNoon, 2000))));
    const std::vector<SStoredAudioFrame> stored = StoredAudioFrames(box.Frames());
    ASSERT_EQ(stored.size(), 2U) << c.Line;
    EXPECT_EQ(stored[1].Bytes, MonoFrame('f')) << c.Line;
    EXPECT_EQ(CountLines(log.Lines(), c.Line), 1U) << c.Line;
  }
}

// A reply that ends inside a frame, or inside its header, keeps the frame's bytes from its
// FFh byte on for the next reply; the frame continues the earlier reply's time line.
TEST(BarixMp3Instreamer, FramesCutAcrossReplies) {
  // Two bytes cut the fourth frame inside its four-byte header, where its length is not yet known;
  // sixty cut it inside the data, where the length is known but 44 bytes are missing.
  for (const size_t cut : {size_t{2}, size_t{60}}) {
    CTestInstreamer box;
    const std::string frames = MonoFrame('a') + MonoFrame('b') + MonoFrame('c') + MonoFrame('d') + MonoFrame('e');
    const size_t fourth = 3 * 104;
    // With cut 2 the first reply has 312 + 2 = 314 bytes. Frames a and b are dropped, c is stored,
    // and the start of d is kept.
    ASSERT_TRUE(box.OnReceived(Reply(frames.substr(0, fourth + cut)), StreamCommand(kNoon)));
    EXPECT_EQ(box.KeptBytes(), static_cast<int32_t>(cut));
    // The command's time, 5 ms, lies inside frame c, which runs from 0 to 26 ms. Taking it for
    // frame d would make the two overlap, so d starts at 26 ms and e at 52 ms.
    ASSERT_TRUE(box.OnReceived(Reply(frames.substr(fourth + cut)), StreamCommand(Ms(kNoon, 5))));
    const std::vector<SStoredAudioFrame> stored = StoredAudioFrames(box.Frames());
    ASSERT_EQ(stored.size(), 3U) << cut;
    EXPECT_EQ(stored[1].Bytes, MonoFrame('d')) << cut;
    EXPECT_EQ(stored[1].Time, Ms(kNoon, 26)) << "not before the end of the frame stored before it";
    EXPECT_EQ(stored[2].Time, Ms(kNoon, 52));
  }
}

// The channel count and frequency come from the stored frames, except from the frames of
// the reply in which a new selection was first seen (they may still be of the old one).
TEST(BarixMp3Instreamer, TheFormatIsLearntFromTheFrames) {
  const std::string three = StereoFrame('a') + StereoFrame('b') + StereoFrame('c');
  {
    // A mono 22.05 kHz stream on a box set to 48 kHz.
    CTestInstreamer box;
    box.SamplingFrequency().InitValue(0);
    EXPECT_EQ(box.GetSamplingFrequency(), 48000);
    EXPECT_EQ(box.GetChannelCount(), 2);
    // Three frames are needed for the first stored one, which then overrides both the selected
    // rate and the channel count of the type.
    ASSERT_TRUE(box.OnReceived(Reply(MonoFrame('a') + MonoFrame('b') + MonoFrame('c')), StreamCommand(kNoon)));
    EXPECT_EQ(box.GetChannelCount(), 1);
    EXPECT_EQ(box.GetSamplingFrequency(), 22050);

    // A new selection: the frames of the reply that follows teach nothing, the next do.
    box.SamplingFrequency().InitValue(1);
    // The new selection answers at once and replaces the learnt 22050, before any reply has
    // arrived.
    EXPECT_EQ(box.GetSamplingFrequency(), 44100);
    // The stream is still in step, so a single frame per reply is enough from here on.
    ASSERT_TRUE(box.OnReceived(Reply(MonoFrame('d')), StreamCommand(Ms(kNoon, 100))));
    EXPECT_EQ(box.GetSamplingFrequency(), 44100);
    ASSERT_TRUE(box.OnReceived(Reply(MonoFrame('e')), StreamCommand(Ms(kNoon, 200))));
    EXPECT_EQ(box.GetSamplingFrequency(), 22050);
  }
  {
    // The encoder setting forgets the learnt frequency until frames come again.
    CTestInstreamer box;
    box.Create(nullptr, nullptr, nullptr);
    ASSERT_TRUE(box.OnReceived(Reply(three), StreamCommand(kNoon)));
    EXPECT_EQ(box.GetSamplingFrequency(), 48000);
    EXPECT_EQ(box.GetChannelCount(), 2);
    box.AudioQuality().SetValue(6);
    ASSERT_TRUE(box.SendPropertyRequest(box.IndexOf(box.AudioQuality())));
    // The selection is still the default entry 4, so the rate falls back from the learnt 48000 to
    // 22050.
    EXPECT_EQ(box.GetSamplingFrequency(), 22050);
    // The selection itself did not change here, so the first reply after the command teaches the
    // rate again, unlike in the block above.
    ASSERT_TRUE(box.OnReceived(Reply(StereoFrame('d')), StreamCommand(Ms(kNoon, 100))));
    EXPECT_EQ(box.GetSamplingFrequency(), 48000);
  }
}

// The box on 127.0.0.1 (the project's fake camera) acknowledges its settings and streams an
// ffmpeg-made 22.05 kHz mono MP3 with garbage before the first frame, in writes of odd
// sizes. From the third frame on, the stored frames are ffprobe's packets.
TEST(BarixMp3Instreamer, StreamsFromALiveBox) {
  // Declared first and therefore destroyed last: the folder outlives the fake camera that serves
  // files from it.
  const CTempFolder folder;
  const std::string mp3 = folder / "stream.mp3";
  std::string output;
  // The Xing header and the ID3 tags are switched off so that the file starts with an audio frame
  // and holds nothing but frames. Otherwise the packet sizes would not add up to offsets in the
  // file.
  ASSERT_EQ(RunCommand(folder,
                       "ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2"
                       " -ac 1 -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 -write_id3v1 0 -f mp3 " +
                           mp3,
                       &output),
            0)
      << output;
  std::string packets;
  ASSERT_EQ(RunCommand(folder, "ffprobe -v error -show_packets -of csv=p=0 -show_entries packet=size " + mp3, &packets),
            0)
      << packets;
  std::vector<size_t> sizes;
  std::istringstream lines(packets);
  for (std::string line; std::getline(lines, line);) sizes.push_back(static_cast<size_t>(std::atoi(line.c_str())));
  // Two seconds in frames of about 26 ms make some 77 packets. The check also protects the later
  // size() - 2, which is unsigned, and the use of the first two sizes.
  ASSERT_GT(sizes.size(), 20U);
  const std::string audio = CTempFolder::ReadText(mp3);
  const std::string body = folder.Write("body", "\x12\x34" + audio);
  // The Content-Length of 5 covers ACK, carriage return and line feed. The write sizes do not
  // match the frame length, so frames and headers are split between replies.
  const std::string routes = folder.Write(
      "routes.json", "{\"/rc.cgi*\": {\"headers\": {\"Content-Length\": \"5\"}, \"body\": \"ACK\\r\\n\"},"
                     " \"/xstream\": {\"headers\": {\"Content-Type\": \"audio/mpeg\"}, \"body_file\": \"" +
                         body + "\", \"writes\": [331, 977, 1283, 59, 1801, 2], \"hold\": true}}");
  socket_peers::CListeningPeer camera;
  ASSERT_TRUE(camera.Start({"/usr/bin/python3", "-u", REELVANT_SOURCE_DIR "/tools/peers/fake_camera.py", routes},
                           "listening on port "));

  CTestInstreamer box(false);
  box.Create(nullptr, nullptr, nullptr);
  box.Port().SetServerName("127.0.0.1");
  box.Port().SetServerPort(camera.Port());
  // Selecting 48 kHz for a 22.05 kHz stream shows further down that the reported rate was learnt
  // from the frames.
  box.SamplingFrequency().InitValue(0);
  box.TalkMode().SetValue(true);
  // The first two valid frames are dropped while the box gets into step.
  const auto wanted = static_cast<int32_t>(sizes.size() - 2);
  box.AddReader();
  ASSERT_TRUE(box.Record.WaitFor([&] { return box.Stored >= wanted; }));
  EXPECT_EQ(box.GetChannelCount(), 1);
  EXPECT_EQ(box.GetSamplingFrequency(), 22050);
  box.RemoveReader();

  EXPECT_TRUE(camera.WaitFor("REQUEST GET /rc.cgi?c=91"));
  // By the rule of the e command, 3 * 16 + 3 = 51.
  EXPECT_TRUE(camera.WaitFor("REQUEST GET /rc.cgi?e=51")) << "48 kHz (3) and quality 3";
  EXPECT_TRUE(camera.WaitFor("REQUEST GET /xstream"));
  const std::vector<SStoredAudioFrame> stored = StoredAudioFrames(box.Frames());
  ASSERT_EQ(stored.size(), sizes.size() - 2);
  // Offsets count within the audio without the two garbage bytes and begin behind the two dropped
  // frames.
  size_t offset = sizes[0] + sizes[1];
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].Bytes, audio.substr(offset, sizes[i + 2])) << i;
    EXPECT_EQ(stored[i].Info.DataLength, sizes[i + 2]);
    // Frames of 26 ms; a reply that came late may start later, never earlier.
    if (i > 0) {
      EXPECT_GE((stored[i].Time - stored[i - 1].Time).GetValue(), 26 * kTicksPerMillisecond) << i;
    }
    offset += sizes[i + 2];
  }
}

}  // namespace
