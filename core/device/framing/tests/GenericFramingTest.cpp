/*
 * Drives packetisers, which turn a command block into wire bytes and back, and flow controllers,
 * which say how many more bytes a reply needs, through hand-computed packets and replies. A flow
 * controller answers a positive count, -1 for a read of unknown size, or 0 once the reply is
 * complete, and it is asked again after each read. Packetiser and flow controller share no state,
 * so a round trip works only when both are given the same layout. Failures are checked twice: by
 * the returned bool and by the exact log lines, which arrive only after the collector has been
 * told to watch that object.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/GenericFlowController.h"
#include "core/device/framing/GenericPacketiser.h"
#include "core/device/framing/SimpleFlowController.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/framing/tests/FramingTestSupport.h"

namespace {

// "01 02 ff" -> those bytes.
std::string Hex(const std::string& text) {
  // Extraction stops at the end of the text or at the first token that is not hexadecimal, so a
  // typing error in a literal shortens the result without failing the test by itself.
  std::istringstream in(text);
  std::string bytes;
  // An integer type is needed here: extracting into a char would take single characters, "0" and
  // "1", instead of the number 01.
  unsigned value = 0;
  while (in >> std::hex >> value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Goes through Bytes, which passes the size along, so zero bytes inside a field survive.
CCommandBlock Block(const std::string& address, const std::string& command, const std::string& data) {
  CCommandBlock block;
  block.Address = Bytes(address);
  block.Command = Bytes(command);
  block.Data = Bytes(data);
  return block;
}

// The checks are non-fatal because the function returns a value. A failed Pack therefore still
// yields an array, empty if there is no packet, and the caller's own comparison runs too.
CDataArray PackOne(CPacketiser& packetiser, const CCommandBlock& block) {
  CMultiArray<CDataArray> packets;
  EXPECT_TRUE(packetiser.Pack(block, packets));
  EXPECT_EQ(packets.GetSize(), 1);
  return packets.IsEmpty() ? CDataArray() : packets[0];
}

// Packing joins address, command and data without separators or header. Unpacking cannot tell the
// fields apart again, so the whole reply lands in Data.
TEST(TransparentFraming, BytesAsTheyStand) {
  CTransparentPacketiser packetiser(true);
  EXPECT_STREQ(packetiser.GetTypeName(), "Transparent");
  EXPECT_EQ(Text(PackOne(packetiser, Block("A", "CMD", "data"))), "ACMDdata");
  EXPECT_TRUE(PackOne(packetiser, Block("", "", "")).IsEmpty());

  CMultiArray<CDataArray> replies;
  replies.Add(Bytes("one,"));
  // An empty read between two others must neither end the joining nor leave a gap.
  replies.Add(CDataArray());
  replies.Add(Bytes("two"));
  CCommandBlock block;
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(Text(block.Data), "one,two");
  // The block still holds "one,two" here, so this shows that unpacking no replies clears Data
  // instead of leaving the old value.
  ASSERT_TRUE(packetiser.Unpack(CMultiArray<CDataArray>(), block));
  EXPECT_TRUE(block.Data.IsEmpty());
}

// With nothing received the answer is the initial number, -1 until it is set. A single byte is
// enough for 0, whatever the initial number asked for.
TEST(SimpleFraming, FirstNonEmptyReadCompletes) {
  CSimpleFlowController flow(true);
  EXPECT_STREQ(flow.GetTypeName(), "Simple");
  EXPECT_TRUE(flow.ClosePortAfterSession());
  CDataArray received;
  int32_t number = 0;
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, -1);
  flow.SetInitialNumber(16);
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 16);
  received = Bytes("x");
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 0);
}

// The layout without any setter calls is a 4-byte length, 2-byte command, data and 1-byte
// checksum. The address is absent from it, so unpacking leaves Address empty.
TEST(GenericFraming, DefaultLayoutPacksAndUnpacks) {
  CLogCollector log;
  CGenericPacketiser packetiser;
  log.Watch(&packetiser);
  const CDataArray packet = PackOne(packetiser, Block("", Hex("01 02"), Hex("10 20 30")));
  // Length 6 (command, data, checksum), command, data, then the sum of those nine bytes.
  EXPECT_EQ(Text(packet), Hex("00 00 00 06 01 02 10 20 30 69"));

  CMultiArray<CDataArray> replies;
  replies.Add(packet);
  CCommandBlock block;
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(Text(block.Command), Hex("01 02"));
  EXPECT_EQ(Text(block.Data), Hex("10 20 30"));
  EXPECT_TRUE(block.Address.IsEmpty());

  // Indices 6 to 8 are the three data bytes. Flipping the lowest bit changes the sum by one, for
  // example 0x10 to 0x11 makes it 0x6a, while the packet still carries 0x69.
  for (int32_t at = 6; at < 9; ++at) {
    CDataArray flipped(packet.GetData(), packet.GetLength());
    flipped.GetData()[at] ^= 0x01;
    replies.SetAt(0, flipped);
    EXPECT_FALSE(packetiser.Unpack(replies, block));
  }
  // Exactly three lines, one per flipped byte, also proves that the good pack and unpack before
  // the loop logged nothing.
  EXPECT_EQ(log.Take(), std::vector<SLogLine>(3, {"Error", "Unpack : Incorrect checksum"}));
}

// One layout with its input and the exact packet expected. The three masks share one set of bits:
// 0x01 start, 0x02 length, 0x04 address, 0x08 command, 0x10 data, 0x20 checksum, 0x40 end.
struct SLayout {
  const char* Name;
  uint32_t Presence;
  // Fields whose bytes the length value counts. It may count itself: with 0x7F the first layout
  // announces 10, its full size.
  uint32_t Counting;
  // Fields that go into the checksum, chosen independently of those the length counts.
  uint32_t Coverage;
  int32_t LengthBytes;
  int32_t AddressBytes;
  int32_t CommandBytes;
  int32_t ChecksumBytes;
  // 0 adds the covered bytes, 1 combines them with exclusive or.
  int32_t Method;
  std::string Address;
  std::string Command;
  std::string Data;
  std::string Packet;
};

// Packs, frames from a byte stream that goes on behind the message, and unpacks again.
TEST(GenericFraming, LayoutsRoundTrip) {
  // The first checksum is 0x012a, the sum of every other byte including the end byte. The second
  // is 01^02^03^04^ff = fb, leaving out start, length and command. In the last layout the widths
  // win over the input: address 05 is padded in front to 00 05, and command 01 02 is cut to its
  // first byte.
  const std::vector<SLayout> layouts = {
      {"every field, sum over all", 0x7F, 0x7F, 0x7F, 2, 1, 1, 2, 0, Hex("09"), Hex("41"), "hi",
       // start | length 10 | address | command | "hi" | 2-byte sum of all the others | end
       Hex("02 00 0a 09 41 68 69 01 2a 03")},
      {"xor over address and data, 4-byte fields", 0x3F, 0x10, 0x14, 1, 4, 4, 1, 1,
       Hex("01 02 03 04"), Hex("0a 0b 0c 0d"), Hex("ff"),
       Hex("02 01 01 02 03 04 0a 0b 0c 0d ff fb")},
      {"length counts only the data, no checksum", 0x1A, 0x10, 0x00, 1, 1, 1, 1, 0, "", Hex("07"),
       "abcd", Hex("04 07 61 62 63 64")},
      {"data and end byte", 0x50, 0x00, 0x00, 4, 1, 2, 1, 0, "", "", "abc", "abc\x03"},
      {"short address widened", 0x0E, 0x0E, 0x00, 1, 2, 1, 1, 0, Hex("05"), Hex("01 02"), "",
       Hex("04 00 05 01")},
  };
  for (const SLayout& l : layouts) {
    SCOPED_TRACE(l.Name);
    // Everything that affects the size of a message is set on both objects. Checksum coverage and
    // method go to the packetiser alone, since finding the end of a message takes only the
    // checksum's width.
    CGenericPacketiser packetiser(true);
    CGenericFlowController flow(true);
    packetiser.SetPresence(l.Presence);
    flow.SetPresence(l.Presence);
    packetiser.SetLengthCounting(l.Counting);
    flow.SetLengthCounting(l.Counting);
    packetiser.SetChecksumCoverage(l.Coverage);
    packetiser.SetChecksumMethod(l.Method);
    packetiser.SetLengthBytes(l.LengthBytes);
    flow.SetLengthBytes(l.LengthBytes);
    packetiser.SetAddressBytes(l.AddressBytes);
    flow.SetAddressBytes(l.AddressBytes);
    packetiser.SetCommandBytes(l.CommandBytes);
    flow.SetCommandBytes(l.CommandBytes);
    packetiser.SetChecksumBytes(l.ChecksumBytes);
    flow.SetChecksumBytes(l.ChecksumBytes);

    const CDataArray packet = PackOne(packetiser, Block(l.Address, l.Command, l.Data));
    EXPECT_EQ(Text(packet).size(), l.Packet.size());
    EXPECT_EQ(Text(packet), l.Packet);

    // The initial number may change how much is asked for, but not where the message ends. The
    // same flow controller serves all three passes, so a finished reply must not disturb the next.
    for (const int32_t initial : {-1, 1, 1000}) {
      flow.SetInitialNumber(initial);
      // The trailing text catches reading too far. Ok is also set when the peer runs dry after a
      // negative number, but then "NEXT" would be in the buffer and the comparison would fail.
      SPeer peer{Text(packet) + "NEXT"};
      peer.MaxRead = 1;  // a serial line: the bytes trickle in
      const SReply reply = ReceiveReply(flow, peer, packet);
      ASSERT_TRUE(reply.Ok);
      EXPECT_EQ(Text(reply.Buffer), Text(packet));
    }

    CMultiArray<CDataArray> replies;
    replies.Add(packet);
    CCommandBlock block;
    ASSERT_TRUE(packetiser.Unpack(replies, block));
    EXPECT_EQ(Text(block.Data), l.Data);
    // A present field comes back at its configured width, not at the length that was packed: the
    // one-byte address 05 returns as two bytes. An absent field comes back empty even if a width
    // is set for it.
    EXPECT_EQ(block.Command.GetLength(), (l.Presence & eGenericCommand) ? l.CommandBytes : 0);
    EXPECT_EQ(block.Address.GetLength(), (l.Presence & eGenericAddress) ? l.AddressBytes : 0);
  }
}

// The default layout has a length and a checksum, yet a block without content produces no header
// at all. It still counts as one packet, so Pack succeeds.
TEST(GenericFraming, EmptyBlockIsOneEmptyPacket) {
  CGenericPacketiser packetiser(true);
  EXPECT_TRUE(PackOne(packetiser, Block("", "", "")).IsEmpty());
}

TEST(GenericFraming, EndByteCompletesTheReply) {
  CGenericFlowController flow(true);
  // Data and end byte only, so the end byte is the sole sign that the reply is complete.
  flow.SetPresence(0x50);
  flow.SetEndByte(13);
  CDataArray received = Bytes("abc");
  int32_t number = 0;
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, -1);
  // The end byte is found in the middle of the buffer, not just at its tail, and the bytes behind
  // it do not keep the reply open.
  received.AppendText("\rrest");
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 0);

  // No length and no end byte: anything received completes.
  flow.SetPresence(0x18);
  received = Bytes("x");
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 0);
}

// A line protocol (data and end byte): the flow controller completes a reply at its first end
// byte, and what the same read brought behind the last one is handed on, not refused.
TEST(GenericFraming, LineReplyHandsOnWhatFollowsItsLastEndByte) {
  struct SCase {
    std::string Reply;
    std::string Data;
    std::string Info;
  };
  const SCase cases[] = {
      {"a,1\r", "a,1", ""},
      {"a,1\rb,2", "a,1", "b,2"},
      {"a,1\rb,2\rc", "a,1\rb,2", "c"},
      {"\rb", "", "b"},
  };
  // Unpack splits at the last end byte, not the first: "a,1\rb,2\rc" gives Data "a,1\rb,2", inner
  // end byte included, and Info "c". An end byte in first place gives empty Data and is still a
  // success.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Reply);
    CGenericPacketiser packetiser(true);
    packetiser.SetPresence(eGenericData | eGenericEnd);
    packetiser.SetEndByte(13);
    CMultiArray<CDataArray> replies;
    replies.Add(Bytes(c.Reply));
    CCommandBlock block;
    ASSERT_TRUE(packetiser.Unpack(replies, block));
    EXPECT_EQ(Text(block.Data), c.Data);
    EXPECT_EQ(Text(block.Info), c.Info);
  }
  // A length-framed layout keeps refusing bytes behind its end byte.
  CGenericPacketiser framed(true);
  // Length 1 covers just the 0x41, and 0x0d is the end byte, so 0x42 belongs to no field. A length
  // fixes where the message ends, which is why the surplus is an error here.
  framed.SetPresence(eGenericLength | eGenericData | eGenericEnd);
  framed.SetLengthCounting(eGenericData);
  framed.SetLengthBytes(1);
  framed.SetEndByte(13);
  CMultiArray<CDataArray> replies;
  replies.Add(Bytes(Hex("01 41 0d 42")));
  CCommandBlock block;
  EXPECT_FALSE(framed.Unpack(replies, block));
}

TEST(GenericFraming, ShortReplyAsksForTheMissingBytes) {
  CGenericPacketiser packetiser(true);
  const CDataArray packet = PackOne(packetiser, Block("", Hex("01 02"), Hex("10 20 30")));
  // Nine of the ten bytes, with only the checksum missing.
  const CDataArray partial = packet.SubArray(0, packet.GetLength() - 1);
  struct SCase {
    int32_t Initial;
    int32_t Number;
  };
  // A negative initial number is repeated as it stands. A positive one is an upper limit on what
  // is missing: 1000 comes down to the 1 byte lacking, so the read cannot run into a following
  // message.
  for (const SCase c : {SCase{-1, -1}, SCase{1, 1}, SCase{1000, 1}}) {
    CGenericFlowController flow(true);
    flow.SetInitialNumber(c.Initial);
    CDataArray received = partial;
    int32_t number = 0;
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, packet, nullptr));
    EXPECT_EQ(number, c.Number);
    // Two of the four length bytes, so the total is still unknown and only the rest of the length
    // field is asked for: 1000 becomes 2, while 1 stays 1. The explicit count is needed because a
    // literal of zero bytes would convert to an empty string.
    received = Bytes(std::string(2, '\0'));
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, packet, nullptr));
    EXPECT_EQ(number, c.Initial < 0 || c.Initial < 2 ? c.Initial : 2);  // header incomplete
  }
}

TEST(GenericFraming, AnnouncedLengthsAreCapped) {
  CLogCollector log;
  CGenericFlowController flow;
  log.Watch(&flow);
  // 0x7fffffff is the largest int32_t, so adding the size of the length field to it would
  // overflow. It must be refused from the header alone, before any such number is asked for.
  CDataArray received = Bytes(Hex("7f ff ff ff 01"));
  int32_t number = 0;
  EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  flow.SetLengthBytes(3);
  EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  flow.SetLengthBytes(4);
  // The announced 0x20 is 32 bytes, above the limit of 16, though only six have arrived.
  flow.SetMaxReceiveSize(16);
  received = Bytes(Hex("00 00 00 20 01 02"));
  EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  // Without a length nothing is announced, so the limit applies to what has been received: 17
  // bytes with no end byte are one too many, and the message differs accordingly.
  flow.SetPresence(0x50);
  received = CDataArray(17, 'x', 0);
  EXPECT_FALSE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{
                            {"Error", "GetNumberToReceive: Announced length exceeds maximum receive size"},
                            {"Error", "GetNumberToReceive: Unsupported number of length bytes"},
                            {"Error", "GetNumberToReceive: Announced length exceeds maximum receive size"},
                            {"Error", "GetNumberToReceive: Exceeded maximum receive size"}}));
}

// A reply, the layout it is read with, and the single log line it must cause. Ok is separate from
// the line because an empty reply is only a warning and still succeeds.
struct SUnpackFault {
  const char* Name;
  uint32_t Presence;
  int32_t LengthBytes;
  int32_t ChecksumBytes;
  std::string Reply;
  bool Ok;
  SLogLine Line;
};

TEST(GenericFraming, UnpackFaults) {
  // Order of the checks matters for these replies. In the end byte case the length 4 and the sum
  // 04+01+02+10 = 17 are right, so only the final 04 is at fault. In the last case 03+01+02 = 06
  // is right as well, and 99 is left over behind the checksum.
  const std::vector<SUnpackFault> cases = {
      {"empty reply", 0x3A, 4, 1, "", true, {"Warning", "Unpack: Empty packet, can't process"}},
      {"start byte", 0x3B, 4, 1, Hex("05 00 00 00 03 00 00 00"), false, {"Error", "Unpack: Invalid Start Of Message"}},
      {"too short", 0x3A, 4, 1, Hex("00 00 00"), false,
       {"Error", "Unpack: Length of packet is insufficient to hold data"}},
      {"length disagrees", 0x3A, 4, 1, Hex("00 00 00 09 01 02 10 13"), false, {"Error", "Unpack: Incorrect length"}},
      {"length width", 0x3A, 3, 1, Hex("00 00 03 01 02 10 13"), false,
       {"Error", "Unpack: Unsupported number of length bytes"}},
      {"checksum width", 0x3A, 4, 3, Hex("00 00 00 06 01 02 10 00 00 00"), false,
       {"Error", "Unpack: Unsupported number of checksum bytes"}},
      {"end byte", 0x7A, 4, 1, Hex("00 00 00 04 01 02 10 17 04"), false, {"Error", "Unpack: Invalid End Of Message"}},
      {"bytes the layout does not hold", 0x2A, 4, 1, Hex("00 00 00 03 01 02 06 99"), false,
       {"Error", "Unpack: Packet index synchronisation error"}},
  };
  for (const SUnpackFault& c : cases) {
    SCOPED_TRACE(c.Name);
    CLogCollector log;
    CGenericPacketiser packetiser;
    log.Watch(&packetiser);
    packetiser.SetPresence(c.Presence);
    packetiser.SetLengthBytes(c.LengthBytes);
    packetiser.SetChecksumBytes(c.ChecksumBytes);
    CMultiArray<CDataArray> replies;
    replies.Add(Bytes(c.Reply));
    CCommandBlock block;
    EXPECT_EQ(packetiser.Unpack(replies, block), c.Ok);
    // Comparing the whole list means a fault is reported once, with no follow-up errors from later
    // fields.
    EXPECT_EQ(log.Take(), std::vector<SLogLine>{c.Line});
  }
}

// The arguments are a running value, a number, and how many of its low bytes to include, so fields
// can be chained by passing the previous result back in. Two bytes of 0x01020304 add 03 and 04
// only.
TEST(GenericFraming, ChecksumRoutine) {
  CLogCollector log;
  CGenericPacketiser packetiser;
  log.Watch(&packetiser);
  EXPECT_EQ(packetiser.CalculateCheckSum(1, 0x01020304, 4), 1 + 1 + 2 + 3 + 4);
  EXPECT_EQ(packetiser.CalculateCheckSum(0, 0x01020304, 2), 3 + 4);
  packetiser.SetChecksumMethod(1);
  // The two equal bytes 0F cancel each other, which leaves the running value 0xF0.
  EXPECT_EQ(packetiser.CalculateCheckSum(0xF0, 0x0F0F, 2), 0xF0);
  EXPECT_TRUE(log.Take().empty());
  // An unsupported width or method logs an error and returns the running value unchanged, so the
  // result alone does not reveal the failure.
  EXPECT_EQ(packetiser.CalculateCheckSum(5, 1, 5), 5);
  packetiser.SetChecksumMethod(2);
  EXPECT_EQ(packetiser.CalculateCheckSum(5, 1, 1), 5);
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{
                            {"Error", "CalculateCheckSum: Unsupported number of bytes"},
                            {"Error", "CalculateCheckSum: Unsupported checksum calculation method"}}));
}

TEST(GenericFraming, PackFaults) {
  struct SCase {
    int32_t Length, Address, Command, Checksum;
    const char* Line;
  };
  // Each case spoils one width and keeps the others at values Pack accepts, so the message must
  // name that field.
  for (const SCase& c : {SCase{3, 1, 2, 1, "Pack: Unsupported number of length bytes"},
                         SCase{4, 0, 2, 1, "Pack: Unsupported number of address bytes"},
                         SCase{4, 1, 8, 1, "Pack: Unsupported number of command bytes"},
                         SCase{4, 1, 2, -1, "Pack: Unsupported number of checksum bytes"}}) {
    CLogCollector log;
    CGenericPacketiser packetiser;
    log.Watch(&packetiser);
    // Length, address, command, data and checksum are all present, so each of the four widths is
    // actually used. The one-byte command "c" in a two-byte field is no fault, as short values are
    // widened.
    packetiser.SetPresence(0x3E);
    packetiser.SetLengthBytes(c.Length);
    packetiser.SetAddressBytes(c.Address);
    packetiser.SetCommandBytes(c.Command);
    packetiser.SetChecksumBytes(c.Checksum);
    CMultiArray<CDataArray> packets;
    EXPECT_FALSE(packetiser.Pack(Block("a", "c", "d"), packets));
    EXPECT_EQ(log.Take(), (std::vector<SLogLine>{{"Error", c.Line}}));
  }
}

}  // namespace
