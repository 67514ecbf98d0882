/*
 * Tests both directions of HTTP framing: Pack turns a command block into one request packet, and
 * Unpack splits a reply into header, body and the bytes that follow. Two tables of cases drive
 * most of it, each row with a new packetiser and block, so that rows share no state. Settings are
 * made before the call, and results are compared as exact text, line ends included. The remaining
 * tests cover raw sending, joined replies, spare buffer space and cloning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/framing/tests/FramingTestSupport.h"

namespace {

// Expected is compared as a whole, so the order of the generated lines counts too: Connection,
// then Host, then Content-Length, then the lines from Command.
struct SPackCase {
  const char* Name;
  // Holds method and URL only; Pack appends the HTTP version.
  std::string Address;
  // Each line brings its own CRLF, so Pack adds just the blank line. A Host line in here
  // suppresses the generated one.
  std::string Command;
  std::string Data;
  std::string Prefix;
  // The fallback for a relative URL. A value with a line break is ignored, since it would
  // otherwise add a header line of its own.
  std::string Host;
  bool Close;
  // When set, a space in the URL becomes %20, so "/a b" goes out as "/a%20b".
  bool Rewrite;
  bool PostLength;
  // GET and POST are recognised in all upper or all lower case. "Get" is neither, so no version or
  // header is generated: with an empty Command the packet is empty, otherwise it is Address,
  // Command and two line breaks.
  std::string Expected;
};

TEST(HttpPacketiser, PacksRequests) {
  const std::vector<SPackCase> cases = {
      {"relative GET with host", "GET /image.jpg", "", "", "", "cam:80", true, true, true,
       "GET /image.jpg HTTP/1.1\r\nConnection: Close\r\nHost: cam:80\r\n\r\n"},
      // Without a known host the request says HTTP/1.0, which needs no Host line.
      {"relative GET, host unknown", "GET /image.jpg", "", "", "", "", true, true, true,
       "GET /image.jpg HTTP/1.0\r\nConnection: Close\r\n\r\n"},
      {"command lines carry the host", "GET /a", "Host: cam\r\nAccept: */*\r\n", "", "", "other",
       false, true, true, "GET /a HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: cam\r\nAccept: */*\r\n\r\n"},
      {"host line found whatever its case", "GET /a", "host: cam\r\n", "", "", "", true, true, true,
       "GET /a HTTP/1.1\r\nConnection: Close\r\nhost: cam\r\n\r\n"},
      {"proxy prefix", "GET /a b", "", "", "http://cam:8080", "", true, true, true,
       "GET http://cam:8080/a%20b HTTP/1.0\r\nConnection: Close\r\nHost: cam:8080\r\n\r\n"},
      {"absolute URL keeps scheme and host", "GET http://user@cam:81/x y?q=1", "", "", "", "",
       true, true, true,
       "GET http://user@cam:81/x%20y?q=1 HTTP/1.0\r\nConnection: Close\r\nHost: cam:81\r\n\r\n"},
      {"absolute URL without a path", "GET http://cam", "", "", "", "", true, true, true,
       "GET http://cam HTTP/1.0\r\nConnection: Close\r\nHost: cam\r\n\r\n"},
      {"no rewrite", "GET /a b", "", "", "", "cam", true, false, true,
       "GET /a b HTTP/1.1\r\nConnection: Close\r\nHost: cam\r\n\r\n"},
      {"lower-case get stays", "get /x", "", "", "", "cam", true, true, true,
       "get /x HTTP/1.1\r\nConnection: Close\r\nHost: cam\r\n\r\n"},
      {"mixed case is no GET", "Get /x", "", "", "", "cam", true, true, true, ""},
      {"mixed case with a command", "Get /x", "A: b\r\n", "", "", "cam", true, true, true,
       "Get /xA: b\r\n\r\n\r\n"},
      {"POST with length", "POST /set", "X: 1\r\n", "hello", "", "cam", true, true, true,
       "POST /set HTTP/1.1\r\nConnection: Close\r\nHost: cam\r\nContent-Length: 5\r\nX: 1\r\n\r\nhello"},
      {"POST without length", "post /set", "", "hello", "", "cam", true, true, false,
       "post /set HTTP/1.1\r\nConnection: Close\r\nHost: cam\r\n\r\nhello"},
      {"absolute POST", "POST http://cam/a b", "", "xy", "", "", false, true, true,
       "POST http://cam/a%20b HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: cam\r\nContent-Length: 2\r\n\r\nxy"},
      {"POST through a proxy", "POST /p", "", "", "http://cam", "", true, true, true,
       "POST http://cam/p HTTP/1.0\r\nConnection: Close\r\nHost: cam\r\nContent-Length: 0\r\n\r\n"},
      {"unsafe host is not used", "GET /a", "", "", "", "cam\r\nX: y", true, true, true,
       "GET /a HTTP/1.0\r\nConnection: Close\r\n\r\n"},
  };
  for (const SPackCase& c : cases) {
    // All rows fail on the same source lines, so the trace is what names the row.
    SCOPED_TRACE(c.Name);
    CHttpPacketiser packetiser(true);
    packetiser.SetUrlPrefix(c.Prefix.c_str());
    packetiser.SetHost(c.Host.c_str());
    packetiser.SetCloseConnection(c.Close);
    packetiser.SetRewriteUrl(c.Rewrite);
    packetiser.SetPostLength(c.PostLength);
    CCommandBlock block;
    block.Address = Bytes(c.Address);
    block.Command = Bytes(c.Command);
    block.Data = Bytes(c.Data);
    CMultiArray<CDataArray> packets;
    // Pack must replace what the array holds. If it appended, the size below would be 2 and
    // packets[0] would still be this text.
    packets.Add(Bytes("left over"));
    ASSERT_TRUE(packetiser.Pack(block, packets));
    ASSERT_EQ(packets.GetSize(), 1);
    EXPECT_EQ(Text(packets[0]), c.Expected);
  }
}

// Raw mode joins the three fields as they are: no version, no Connection line and no blank line,
// although the address looks like a GET.
TEST(HttpPacketiser, RawSendsTheBlockUnchanged) {
  CHttpPacketiser packetiser(true);
  packetiser.SetRaw(true);
  CCommandBlock block;
  block.Address = Bytes("GET /x");
  block.Command = Bytes("|c|");
  block.Data = Bytes("d");
  CMultiArray<CDataArray> packets;
  ASSERT_TRUE(packetiser.Pack(block, packets));
  EXPECT_EQ(Text(packets[0]), "GET /x|c|d");
}

// For a refused reply Command, Data and Info are all expected empty, so a caller finds no
// half-parsed result.
struct SUnpackCase {
  const char* Name;
  std::string Reply;
  bool Stream;
  bool Ok;
  // The header without its closing blank line. If no blank line is found, the whole reply lands
  // here, trailing line break included, with a warning but still as a success.
  std::string Command;
  std::string Data;
  // Receives the bytes behind a counted or chunked body: a length of 3 with "abcNEXT" leaves
  // "NEXT".
  std::string Info;
  // An empty list is a check as well: nothing may be logged.
  std::vector<SLogLine> Log;
};

TEST(HttpPacketiser, UnpacksReplies) {
  // Some lengths probe integer limits. 4294967299 is 2^32 + 3, so cut to 32 bits it would be 3 and
  // wrongly fit the body "abc"; 2147483647 would overflow a signed 32-bit sum once the header size
  // is added. In the chunked row the Content-Length of 2 is ignored: chunks of 3 and 2 bytes give
  // "abcde", and the trailer is dropped.
  const std::vector<SUnpackCase> cases = {
      {"counted body and what followed", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcNEXT",
       false, true, "HTTP/1.1 200 OK\r\nContent-Length: 3", "abc", "NEXT", {}},
      {"lower-case length", "HTTP/1.0 200 OK\r\ncontent-length:3\r\n\r\nabcd", false, true,
       "HTTP/1.0 200 OK\r\ncontent-length:3", "abc", "d", {}},
      {"no length: the rest", "HTTP/1.0 200 OK\n\nbody", false, true, "HTTP/1.0 200 OK", "body", "", {}},
      {"zero length: the rest", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nxy", false, true,
       "HTTP/1.0 200 OK\r\nContent-Length: 0", "xy", "", {}},
      {"no blank line", "HTTP/1.0 200 OK\r\n", false, true, "HTTP/1.0 200 OK\r\n", "", "",
       {{"Warning", "Unpack: Can't find double-newline separator"}}},
      {"invalid length", "HTTP/1.0 200 OK\r\nContent-Length: -3\r\n\r\nabc", false, false, "", "", "",
       {{"Error", "Unpack: Invalid Content-Length value"}}},
      {"largest length, short body", "HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\nabc",
       false, false, "", "", "",
       {{"Error", "Unpack: Not enough data in packet according to parsed Content-Length value"}}},
      {"length beyond 32 bits", "HTTP/1.0 200 OK\r\nContent-Length: 4294967299\r\n\r\nabc", false,
       false, "", "", "",
       {{"Error", "Unpack: Not enough data in packet according to parsed Content-Length value"}}},
      {"chunked body is decoded",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"
       "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: 1\r\n\r\nNEXT",
       false, true, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2", "abcde",
       "NEXT", {}},
      {"truncated chunked body is refused",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5\r\nab", false, false, "", "", "",
       {{"Error", "Unpack: Invalid chunked body"}}},
      {"stream: first reply carries the part header",
       "HTTP/1.0 200 OK\r\ncontent-type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
       "--b\r\nContent-type: image/jpeg\r\nContent-length: 4\r\n\r\nJPEG\r\n--b",
       true, true,
       "HTTP/1.0 200 OK\r\ncontent-type: multipart/x-mixed-replace;boundary=b\r\n\r\n"
       "--b\r\nContent-type: image/jpeg\r\nContent-length: 4",
       "JPEG", "\r\n--b", {}},
      {"stream: a later part", "\r\n--b\r\nContent-Length: 2\r\n\r\nabcd", true, true,
       "\r\n--b\r\nContent-Length: 2", "ab", "cd", {}},
      {"stream: bad part length",
       "HTTP/1.0 200 OK\r\nContent-Type: multipart/mixed\r\n\r\n--b\r\nContent-Length: x\r\n\r\nab",
       true, false, "", "", "", {{"Error", "Unpack: Invalid Content-Length value in Stream Header"}}},
      {"stream: chunked is refused", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       true, false, "", "", "",
       {{"Error", "Unpack: Chunked transfer coding is not supported for streams"}}},
  };
  for (const SUnpackCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared before the packetiser so that it is destroyed after it; the watched object never
    // outlives its collector.
    CLogCollector log;
    CHttpPacketiser packetiser;
    log.Watch(&packetiser);
    packetiser.SetStream(c.Stream);
    CMultiArray<CDataArray> replies;
    replies.Add(Bytes(c.Reply));
    CCommandBlock block;
    // Old data must go even when Unpack fails, since the refused rows expect an empty Data.
    block.Data = Bytes("stale");
    // EXPECT, not ASSERT, so that a wrong result still shows the fields and the log, and later
    // rows still run.
    EXPECT_EQ(packetiser.Unpack(replies, block), c.Ok);
    EXPECT_EQ(Text(block.Command), c.Command);
    EXPECT_EQ(Text(block.Data), c.Data);
    EXPECT_EQ(Text(block.Info), c.Info);
    EXPECT_EQ(log.Take(), c.Log);
  }
}

TEST(HttpPacketiser, SpareCapacityAndJoinedReplies) {
  CHttpPacketiser packetiser(true);
  packetiser.SetSpareCapacity(64);
  CMultiArray<CDataArray> replies;
  replies.Add(Bytes("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab"));
  CCommandBlock block;
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(Text(block.Data), "ab");
  // The spare room comes on top of the body: 2 bytes of "ab" plus 64 make 66. The text compared
  // above shows that it does not count as data.
  EXPECT_GE(block.Data.GetCapacity(), 66);

  // Joining skips the header parsing. The array still holds the first reply, so Data becomes both
  // replies end to end, header included and Content-Length not applied.
  packetiser.SetJoinReplies(true);
  replies.Add(Bytes("|second"));
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(Text(block.Data), "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab|second");

  CLogCollector log;
  CHttpPacketiser logging;
  log.Watch(&logging);
  // An empty array is refused with a logged error, before any reply is read.
  EXPECT_FALSE(logging.Unpack(CMultiArray<CDataArray>(), block));
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{{"Error", "Unpack: No HTTP data to process"}}));
}

// The prefix is the one setting here that a clone does not take over; whoever clones must set it
// again. The name gains "Duplicate of " in front.
TEST(HttpPacketiser, CloneCopiesFlagsButNotThePrefix) {
  CHttpPacketiser original(true);
  original.SetName("Gate HTTP Packetiser");
  original.SetCloseConnection(false);
  original.SetStream(true);
  original.SetRaw(true);
  original.SetJoinReplies(true);
  original.SetSpareCapacity(16);
  original.SetRewriteUrl(false);
  original.SetPostLength(false);
  original.SetUrlPrefix("http://proxy");
  CPacketiser* copy = original.Clone();
  ASSERT_NE(copy, nullptr);
  // Clone returns the base type. The cast proves that the object really is an HTTP packetiser and
  // gives access to the getters below.
  auto* http = dynamic_cast<CHttpPacketiser*>(copy);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->GetName(), "Duplicate of Gate HTTP Packetiser");
  EXPECT_STREQ(http->GetTypeName(), "HTTP");
  EXPECT_FALSE(http->GetCloseConnection());
  EXPECT_TRUE(http->IsStream());
  EXPECT_TRUE(http->IsRaw());
  EXPECT_TRUE(http->GetJoinReplies());
  EXPECT_EQ(http->GetSpareCapacity(), 16u);
  EXPECT_FALSE(http->GetRewriteUrl());
  EXPECT_FALSE(http->GetPostLength());
  EXPECT_EQ(http->GetUrlPrefix(), "");
  // The caller owns the clone. http points to the same object, so it must not be used or deleted
  // after this.
  delete copy;
}

}  // namespace
