/*
 * Tests how Fenlo replies and camera file chunks are cut out of a byte stream, and how Fenlo
 * packetisers build requests and turn replies into frames. Small builders make the input: frames,
 * bitmaps and little-endian lengths. Some tests call a flow controller directly with a prepared
 * buffer. Others let ReceiveReply run it against an SPeer that holds the bytes of the other side,
 * then hand the result to a packetiser. Where messages matter, a CLogCollector watches the object,
 * and its lines are compared in full, so an extra message fails the test too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/FenloFlowController.h"
#include "core/device/framing/FenloPacketiser.h"
#include "core/device/framing/JQMFileCameraFlowController.h"
#include "core/device/framing/tests/FramingTestSupport.h"

namespace {

// Lowest byte first: 200000 is 0x00030D40 and becomes 40 0D 03 00.
std::string LittleEndian32(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

// A binary frame: version 1, the kind byte, two bytes, the payload length, the payload.
std::string FenloFrame(char kind, const std::string& payload, uint8_t version = 0x12) {
  // The header is 1 + 1 + 2 + 4 = 8 bytes, which the sizes and split points in the tests below
  // rely on.
  return std::string(1, static_cast<char>(version)) + kind + "ab" +
         LittleEndian32(static_cast<uint32_t>(payload.size())) + payload;
}

// A repeating alphabet instead of one fill byte, so that data taken from a wrong offset shows up
// in a comparison.
std::string Wavelet(size_t bytes) {
  std::string data;
  for (size_t i = 0; i < bytes; ++i) data.push_back(static_cast<char>('A' + i % 26));
  return data;
}

// "BM", the total length, the rest of the 62 header bytes, the wavelet data.
std::string Bitmap(const std::string& wavelet, int32_t lengthError = 0) {
  // The error changes only the announced length, not the bytes that follow: with 100 wavelet bytes
  // and an error of 1 the header says 163 while 162 are there.
  return "BM" + LittleEndian32(static_cast<uint32_t>(62 + wavelet.size() + lengthError)) +
         std::string(56, 'h') + wavelet;
}

TEST(FenloFraming, BinaryFramesByTheirHeader) {
  struct SCase {
    const char* Name;
    std::string Sent;
    std::string Received;
    bool Ok;
    int32_t Number;
    SLogLine Line;
  };
  // The first four header bytes with a different length behind them and no payload, so the limit
  // is tested on the announced size alone. 200000 is still accepted, 200001 is not.
  const std::string header200000 = FenloFrame('0', "").substr(0, 4) + LittleEndian32(200000);
  const std::string header200001 = FenloFrame('0', "").substr(0, 4) + LittleEndian32(200001);
  // The first byte sent decides whether a reply is expected: after 'p', '2' or 0x80 the answer is
  // 0 although nothing has arrived. For the rest, the length field counts: a payload of 3 makes a
  // frame of 11 bytes, so 9 received leave 2 to read, and a twelfth byte is an error.
  const std::vector<SCase> cases = {
      {"largest payload", "0", header200000, true, 200000, {}},
      {"payload too large", "0", header200001, false, 0, {"Error", "GetNumberToReceive: Abnormal payload size"}},
      {"header incomplete", "0", "\x12", true, -1, {}},
      {"version 2", "0", FenloFrame('0', "xy", 0x21), false, 0,
       {"Error", "GetNumberToReceive: Incorrect Fenlo version number"}},
      {"no reply to p", "p", "", true, 0, {}},
      {"no reply to 2", "2xyz", "", true, 0, {}},
      {"no reply to 0x80", "\x80", "", true, 0, {}},
      {"the rest of the payload", "1", FenloFrame('5', "xyz").substr(0, 9), true, 2, {}},
      {"complete", "1", FenloFrame('5', "xyz"), true, 0, {}},
      {"more than announced", "1", FenloFrame('5', "xyz") + "!", false, 0,
       {"Error", "GetNumberToReceive: Already received more data than payload indicates"}},
      {"nothing sent", "", "", false, 0, {"Error", "GetNumberToReceive: Empty send data"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Collector and controller are new for each case, so neither messages nor progress carry over
    // from the one before.
    CLogCollector log;
    CFenloFlowController flow;
    log.Watch(&flow);
    CDataArray received = Bytes(c.Received);
    int32_t number = 0;
    EXPECT_EQ(flow.GetNumberToReceive(number, received, Bytes(c.Sent), nullptr), c.Ok);
    // After a refusal the number has no meaning, so it is compared only on success.
    if (c.Ok) {
      EXPECT_EQ(number, c.Number);
    }
    const std::vector<SLogLine> lines = log.Take();
    // A case without a message text expects complete silence in the log.
    if (c.Line.Text.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<SLogLine>{c.Line});
    }
  }
}

TEST(FenloFraming, FrameRequestDropsFramesThatAreNotPictures) {
  CLogCollector log;
  CFenloFlowController flow;
  log.Watch(&flow);
  const std::string picture = FenloFrame('0', Wavelet(40));
  // A status frame of 8 + 6 = 14 bytes comes ahead of the picture that the request "0" asks for;
  // it has to be consumed without ending the transaction.
  SPeer peer{FenloFrame('7', "status") + picture};
  // Eight bytes is the size of a frame header.
  peer.DefaultRead = 8;
  const SReply reply = ReceiveReply(flow, peer, Bytes("0"));
  ASSERT_TRUE(reply.Ok);
  // Only the picture is left in the buffer; nothing of the status frame remains in front of it.
  EXPECT_EQ(Text(reply.Buffer), picture);
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{
                            {"Warning", "GetNumberToReceive: Request Frame doesn't return Normal Frame, eating data"}}));

  CFenloPacketiser packetiser(true);
  CMultiArray<CDataArray> replies;
  // Cut at byte 10, two bytes into the payload, so Unpack has to join the replies before it can
  // deliver the frame.
  replies.Add(reply.Buffer.SubArray(0, 10));
  replies.Add(reply.Buffer.SubArray(10));
  CCommandBlock block;
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(Text(block.Data), picture);
}

TEST(FenloFraming, BinaryRequestsGoOutAsTheyStand) {
  CFenloPacketiser packetiser(true);
  CCommandBlock block;
  block.Address = Bytes("0");
  block.Command = Bytes("\x01\x02");
  block.Data = Bytes("zz");
  CMultiArray<CDataArray> packets;
  ASSERT_TRUE(packetiser.Pack(block, packets));
  ASSERT_EQ(packets.GetSize(), 1);
  // One plain packet of five bytes: no header, length or terminator is added in binary mode.
  EXPECT_EQ(Text(packets[0]), "0\x01\x02zz");

  // The same packetiser now builds HTTP requests. The version, Connection and Host lines are
  // supplied by Pack, because the command has none of them.
  packetiser.SetBinary(false);
  packetiser.SetHost("cam");
  block.Address = Bytes("GET /wavelet");
  block.Command.Release();
  ASSERT_TRUE(packetiser.Pack(block, packets));
  // The block's data part still holds "zz" from before, but the expected GET request ends at its
  // blank line. The list needs no clearing, since Pack replaces its contents.
  EXPECT_EQ(Text(packets[0]), "GET /wavelet HTTP/1.1\r\nConnection: Close\r\nHost: cam\r\n\r\n");
}

struct SBitmapCase {
  const char* Name;
  std::string Reply;
  bool Ok;
  // Left empty, it also tells the test to expect an empty data part.
  std::string Wavelet;  // expected payload of the frame
  SLogLine Line;
};

std::string Repeat(const std::string& piece, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(FenloFraming, BitmapRepliesBecomeFrames) {
  const std::string wavelet = Wavelet(100);
  // The bitmap has to start the reply or follow directly on the first blank line of a 200 header.
  // Finding "BM" is therefore not enough: it also occurs in "Server: IBM", and text or a second
  // blank line in front of the bitmap makes the header invalid. The announced length must match
  // the bytes present. A bitmap without wavelet data is accepted with a warning, while one with 19
  // bytes is an error.
  const std::vector<SBitmapCase> cases = {
      {"behind an HTTP header", "HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\n\r\n" + Bitmap(wavelet),
       true, wavelet, {}},
      {"LF-only header", "HTTP/1.0 200 OK\nServer: x\n\n" + Bitmap(wavelet), true, wavelet, {}},
      {"no header at all", Bitmap(wavelet), true, wavelet, {}},
      {"BM inside the header", "HTTP/1.1 200 OK\r\nServer: IBM\r\n\r\n" + Bitmap(wavelet), true, wavelet, {}},
      {"no blank line before it", "HTTP/1.1 200 OK\r\n" + Bitmap(wavelet), false, "",
       {"Error", "Unpack: Invalid HTTP header"}},
      {"not a 200 reply", "HTTP/1.1 404 Not Found\r\n\r\n" + Bitmap(wavelet), false, "",
       {"Error", "Unpack: Invalid HTTP header"}},
      // Hostile replies full of "BM" are read in one pass (no timing asserted here).
      {"many BM inside the header", "HTTP/1.1 200 OK\r\nX-Junk: " + Repeat("BM\n", 100000) + "\r\n\r\n" +
       Bitmap(wavelet), true, wavelet, {}},
      {"many blank lines and BM, no 200", "HTTP/1.1 404 Not Found\r\n" + Repeat("\n\nBM", 100000) + Bitmap(wavelet),
       false, "", {"Error", "Unpack: Invalid HTTP header"}},
      {"blank line, then text before the bitmap", "HTTP/1.1 200 OK\r\n\r\nxx" + Bitmap(wavelet), false, "",
       {"Error", "Unpack: Invalid HTTP header"}},
      {"a later blank line before the bitmap", "HTTP/1.1 200 OK\r\n\r\nxx\n\n" + Bitmap(wavelet), false, "",
       {"Error", "Unpack: Invalid HTTP header"}},
      {"length one too many", Bitmap(wavelet, 1), false, "", {"Error", "Unpack: Wrong wavelet data size"}},
      {"headers only", "HTTP/1.0 200 OK\r\nX-Frame: 1\r\n\r\n" + Bitmap(""), true, "",
       {"Warning", "Unpack: Empty wavelet data in bitmap"}},
      {"no bitmap", std::string(100, 'x'), false, "", {"Error", "Unpack: Can't find wavelet bitmap signature"}},
      {"too short", Bitmap(Wavelet(19)), false, "", {"Error", "Unpack: Not enough wavelet data"}},
  };
  for (const SBitmapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CLogCollector log;
    CFenloPacketiser packetiser;
    log.Watch(&packetiser);
    packetiser.SetBinary(false);
    CMultiArray<CDataArray> replies;
    replies.Add(Bytes(c.Reply));
    CCommandBlock block;
    EXPECT_EQ(packetiser.Unpack(replies, block), c.Ok);
    if (!c.Wavelet.empty()) {
      const std::string frame = Text(block.Data);
      // The bitmap's 62 header bytes are replaced by an 8-byte frame header, so 100 wavelet bytes
      // give 108.
      ASSERT_EQ(frame.size(), c.Wavelet.size() + 8);
      // The same two bytes that FenloFrame('0', ...) begins with, as 0x30 is the character '0'.
      EXPECT_EQ(frame.substr(0, 2), "\x12\x30");
      // Bytes 14 and 15 of the wavelet data are repeated in the frame header; in the test pattern
      // they are "OP".
      EXPECT_EQ(frame.substr(2, 2), c.Wavelet.substr(14, 2));
      EXPECT_EQ(frame.substr(4, 4), LittleEndian32(static_cast<uint32_t>(c.Wavelet.size())));
      EXPECT_EQ(frame.substr(8), c.Wavelet);
      // At least 8 bytes of spare capacity must remain behind the frame.
      EXPECT_GE(block.Data.GetCapacity(), block.Data.GetLength() + 8);
    } else {
      EXPECT_TRUE(block.Data.IsEmpty());
    }
    const std::vector<SLogLine> lines = log.Take();
    if (c.Line.Text.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<SLogLine>{c.Line});
    }
  }

  // An empty reply list does not fit the table, where each case adds one reply, so it is checked
  // on its own.
  CLogCollector log;
  CFenloPacketiser packetiser;
  log.Watch(&packetiser);
  packetiser.SetBinary(false);
  CCommandBlock block;
  EXPECT_FALSE(packetiser.Unpack(CMultiArray<CDataArray>(), block));
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{{"Error", "Unpack: No wavelet data to process"}}));
}

// An HTTP stream of wavelet bitmaps: each part is counted by its bitmap's own length.
TEST(FenloFraming, BitmapStreamOverHttp) {
  const std::string first = Bitmap(Wavelet(300));
  const std::string second = Bitmap(Wavelet(120));
  // There is no Content-Length here, so the end of a part can come only from the bitmap's length
  // field.
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n";
  CFenloFlowController flow(true);
  // Flow controller and packetiser each have their own binary switch, and both must be off for
  // bitmaps.
  flow.SetBinary(false);
  flow.SetStream(true);
  CFenloPacketiser packetiser(true);
  packetiser.SetBinary(false);
  SPeer peer{header + first + second};
  // The HTTP header alone is 60 bytes, so even that does not fit into one read, and each bitmap
  // takes several.
  peer.MaxRead = 50;

  SReply reply = ReceiveReply(flow, peer, Bytes("GET /stream HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(reply.Ok);
  // The reply stops exactly at 60 + 362 bytes. One byte more would be missing from the start of
  // the second bitmap.
  EXPECT_EQ(Text(reply.Buffer), header + first);
  CMultiArray<CDataArray> replies;
  replies.Add(reply.Buffer);
  CCommandBlock block;
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(block.Data.GetLength(), 300 + 8);

  // The next part is read with nothing sent, by the same controller, and starts directly with "BM"
  // without another HTTP header.
  reply = ReceiveReply(flow, peer, CDataArray());
  ASSERT_TRUE(reply.Ok);
  EXPECT_EQ(Text(reply.Buffer), second);
  replies.SetAt(0, reply.Buffer);
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(block.Data.GetLength(), 120 + 8);
}

TEST(FenloFraming, BitmapStreamFaults) {
  struct SCase {
    std::string Part;
    std::string Line;
  };
  // Announces 200001 bytes but carries only 106: the size must be refused from the header, without
  // waiting for the data.
  const std::string huge = "BM" + LittleEndian32(200001) + std::string(100, 'h');
  for (const SCase& c : {SCase{std::string(100, 'x'), "ProcessStream: Invalid wavelet bitmap data"},
                         SCase{huge, "ProcessStream: Abnormal wavelet file size"}}) {
    CLogCollector log;
    CFenloFlowController flow;
    log.Watch(&flow);
    flow.SetBinary(false);
    flow.SetStream(true);
    CDataArray received;
    int32_t number = 0;
    // A transaction starts with an empty buffer, so this first call has to succeed before the bad
    // part is put in.
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
    received = Bytes(c.Part);
    EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
    EXPECT_EQ(log.Take(), (std::vector<SLogLine>{{"Error", c.Line}}));
  }
}

TEST(FenloFraming, ClonesKeepTheirKind) {
  CFenloPacketiser packetiser(true);
  packetiser.SetBinary(false);
  CPacketiser* packetiserCopy = packetiser.Clone();
  // The cast fails both for a null result and for a copy of the wrong class, so one check covers
  // the two.
  auto* fenloPacketiser = dynamic_cast<CFenloPacketiser*>(packetiserCopy);
  ASSERT_NE(fenloPacketiser, nullptr);
  // Binary mode was switched off before cloning, so this shows that the setting is copied and not
  // reset.
  EXPECT_FALSE(fenloPacketiser->IsBinary());
  EXPECT_STREQ(fenloPacketiser->GetTypeName(), "Fenlo");
  // The caller owns the clone.
  delete packetiserCopy;

  CFenloFlowController flow(true);
  flow.SetMaxReceiveSize(200000);
  CFlowController* flowCopy = flow.Clone();
  auto* fenloFlow = dynamic_cast<CFenloFlowController*>(flowCopy);
  ASSERT_NE(fenloFlow, nullptr);
  EXPECT_TRUE(fenloFlow->IsBinary());
  EXPECT_EQ(fenloFlow->GetMaxReceiveSize(), 200000);
  EXPECT_STREQ(fenloFlow->GetTypeName(), "Fenlo");
  delete flowCopy;
}

struct SChunkCase {
  const char* Name;
  std::vector<std::string> Reads;  // what the port delivers, in turn
  // One entry longer than the reads, because the last answer, 0, comes after the final read.
  std::vector<int32_t> Numbers;    // what the flow controller asks for before each read
  bool Ok;
};

TEST(JQMFileCameraFraming, ReadsOneChunkPerTransaction) {
  // Length 10 is padded, so 12 bytes are asked for. The list asks for 4 despite its length of 500.
  // In the last case 3 bytes leave 5 of the header, length 3 is then rounded up to 4, and with 12
  // bytes received the 11-byte chunk is complete.
  const std::vector<SChunkCase> cases = {
      {"a chunk padded to four bytes", {"00dc" + LittleEndian32(10), std::string(12, 'd')}, {8, 12, 0}, true},
      {"a list header", {"LIST" + LittleEndian32(500), "movi"}, {8, 4, 0}, true},
      {"an empty chunk", {"idx1" + LittleEndian32(0)}, {8, 0}, true},
      {"header in pieces", {"jqm", "h" + LittleEndian32(3), "abc."}, {8, 5, 4, 0}, true},
  };
  for (const SChunkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CJQMFileCameraFlowController flow(true);
    CDataArray received;
    std::vector<int32_t> numbers;
    // Runs once more than there are reads, to collect the closing 0.
    for (size_t i = 0; i <= c.Reads.size(); ++i) {
      // A value the controller does not produce, so a number it failed to set would show in the
      // comparison.
      int32_t number = -5;
      ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
      numbers.push_back(number);
      if (i < c.Reads.size())
        received.AppendBytes(c.Reads[i].data(), static_cast<int32_t>(c.Reads[i].size()));
    }
    EXPECT_EQ(numbers, c.Numbers);
  }
}

TEST(JQMFileCameraFraming, RefusesUnknownChunksAndLengthsBeyondTheFile) {
  CLogCollector log;
  CJQMFileCameraFlowController flow;
  log.Watch(&flow);
  // The old content must be gone afterwards, since this controller has nothing to send.
  CDataArray packet = Bytes("stale");
  flow.GetPacket(packet, CMultiArray<CDataArray>(), nullptr);
  EXPECT_TRUE(packet.IsEmpty());

  int32_t number = 0;
  // Read as a little-endian number, "RIFF" is 0x46464952, the value in the expected message.
  CDataArray received = Bytes("RIFF" + LittleEndian32(100));
  EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  // No source for the remaining bytes is set yet, so this length gets as far as the receive limit;
  // with a source it would be refused earlier, with the other message.
  received = Bytes("00dc" + LittleEndian32(0xFFFFFFFF));
  EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  int64_t left = 1000;
  // The lambda refers to the local variable, which must outlive the calls below.
  flow.SetRemainingBytesSource([&left] { return left; });
  received = Bytes("00dc" + LittleEndian32(1001));
  EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  // Exactly as many bytes as are left is still allowed.
  received = Bytes("00dc" + LittleEndian32(1000));
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 1000);
  EXPECT_EQ(log.Take(),
            (std::vector<SLogLine>{
                {"Error",
                 "GetNumberToReceive: Couldn't determine data size, because identifier of the chunk "
                 "(0x46464952) is unknown identifier"},
                {"Error", "GetNumberToReceive: Chunk length (4294967295) exceeds maximum receive size"},
                {"Error", "GetNumberToReceive: Chunk length (1001) exceeds the 1000 bytes left in the file"}}));
}

// A camera memory file written by the fixture maker, read chunk by chunk as the file
// camera's client thread does; a cut file is refused at the chunk that runs past its end.
TEST(JQMFileCameraFraming, WalksARecordedCameraFile) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("jqm-walk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "camera.jqm").string();
  const std::string command = "/usr/bin/python3 " + std::string(REELVANT_SOURCE_DIR) +
                              "/tools/fixtures/make_riff " + file +
                              " --duration 1 --rate 5 --size 32x24 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file is in memory by now, so the folder can go before any check below ends the test.
  std::filesystem::remove_all(folder);
  // Has to stop the test here, because the form type is taken from bytes 8 to 11.
  ASSERT_GT(bytes.size(), 12u);
  ASSERT_EQ(bytes.substr(8, 4), "JQMF");

  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "whole");
    CJQMFileCameraFlowController flow(true);
    // Ten bytes less leave the last chunk with a length that runs past the end.
    SPeer peer{cut ? bytes.substr(0, bytes.size() - 10) : bytes};
    peer.Offset = 12;  // the form header is the file camera's own business
    // Holds the peer by reference, so the answer shrinks as reading moves its offset forward.
    flow.SetRemainingBytesSource([&peer] { return static_cast<int64_t>(peer.Bytes.size() - peer.Offset); });
    int32_t pictures = 0;
    int32_t chunks = 0;
    bool refused = false;
    while (!peer.AtEnd()) {
      const SReply reply = ReceiveReply(flow, peer, CDataArray());
      // A refused chunk is not skipped, so the walk ends here.
      if (!reply.Ok) {
        refused = true;
        break;
      }
      ++chunks;
      if (reply.Buffer.ToString(0, 4) == "00dc") ++pictures;
    }
    // One second at 5 pictures per second. The cut file must give all five as well, which means
    // the refused chunk lies behind the last picture.
    EXPECT_EQ(pictures, 5);
    EXPECT_EQ(refused, cut);
    EXPECT_GT(chunks, 10);
  }
}

}  // namespace
