#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/device/framing/CommandBlock.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpFraming.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/framing/tests/FramingTestSupport.h"
#include "core/runtime/Md5.h"

namespace {

// Read sizes a socket may hand out: one byte at a time, small pieces, whole replies.
const std::vector<int32_t> kReadSizes = {1, 7, 100, 1 << 30};

struct SExpected {
  std::string Body;                // "length md5"
  std::vector<std::string> Parts;  // "length md5" of each JPEG of the stream
};

SExpected ReadExpected() {
  SExpected expected;
  std::istringstream lines(ReadFixture("http_expected.txt"));
  std::string kind, length, md5;
  while (lines >> kind >> length >> md5) {
    if (kind == "body") expected.Body = length + " " + md5;
    if (kind == "part") expected.Parts.push_back(length + " " + md5);
  }
  return expected;
}

std::string Describe(const CDataArray& data) {
  return std::to_string(data.GetLength()) + " " + Md5HexString(data);
}

const CDataArray kGet = Bytes("GET /x HTTP/1.1\r\nConnection: Close\r\nHost: cam\r\n\r\n");

// Sends kGet and hands the next call the whole of `reply`: checks what that call returns, the
// number it asks for when it accepts, and its one error line (none for an empty `line`).
void ExpectReplyFraming(CHttpFlowController& flow, const std::string& reply, bool ok, int32_t number,
                        const std::string& line) {
  CLogCollector log;
  log.Watch(&flow);
  CDataArray received;
  int32_t asked = 0;
  ASSERT_TRUE(flow.GetNumberToReceive(asked, received, kGet, nullptr));
  received = Bytes(reply);
  EXPECT_EQ(flow.GetNumberToReceive(asked, received, kGet, nullptr), ok);
  if (ok) {
    EXPECT_EQ(asked, number);
  }
  const std::vector<SLogLine> lines = log.Take();
  if (line.empty()) {
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_EQ(lines, (std::vector<SLogLine>{{"Error", line}}));
  }
}

// Length-framed and chunked replies recorded from real servers end exactly where their
// body does, whatever the read sizes and whatever follows on the connection.
TEST(HttpFlowController, FramesRecordedRepliesByTheirLength) {
  const SExpected expected = ReadExpected();
  for (const char* fixture : {"http_200_file.bin", "http_200_lowercase.bin", "http_200_chunked.bin"}) {
    for (const int32_t readSize : kReadSizes) {
      SCOPED_TRACE(std::string(fixture) + " read " + std::to_string(readSize));
      const std::string reply = ReadFixture(fixture);
      CHttpFlowController flow(true);
      SPeer peer{reply + "HTTP/1.1 200 OK\r\n"};  // the next reply on a kept-alive connection
      peer.MaxRead = readSize;
      peer.DefaultRead = std::min<int32_t>(readSize, 512);
      const SReply received = ReceiveReply(flow, peer, kGet);
      ASSERT_TRUE(received.Ok);
      EXPECT_FALSE(received.ClosedByPeer);
      EXPECT_TRUE(flow.IsComplete());
      EXPECT_EQ(flow.GetStatus(), 200);

      CHttpPacketiser packetiser(true);
      CMultiArray<CDataArray> replies;
      replies.Add(received.Buffer);
      CCommandBlock block;
      ASSERT_TRUE(packetiser.Unpack(replies, block));
      EXPECT_EQ(Describe(block.Data), expected.Body);
      EXPECT_EQ(Text(block.Command).substr(0, 15), reply.substr(0, 15));
      // Bytes read past the reply (only with reads of unknown size) are handed back.
      EXPECT_EQ(Text(received.Buffer).size() - reply.size(), Text(block.Info).size());
    }
  }
}

TEST(HttpFlowController, NoContentEndsWithTheHeader) {
  CHttpFlowController flow(true);
  SPeer peer{ReadFixture("http_204.bin")};
  const SReply received = ReceiveReply(flow, peer, kGet);
  ASSERT_TRUE(received.Ok);
  EXPECT_FALSE(received.ClosedByPeer);
  EXPECT_EQ(received.Numbers.back(), 0);
  EXPECT_TRUE(flow.IsComplete());
}

struct SStatusCase {
  const char* Fixture;
  std::string Challenge;
  std::string Type;
  std::string Line;
};

TEST(HttpFlowController, FailedStatusesKeepChallengeAndBody) {
  const std::vector<SStatusCase> cases = {
      {"http_401_digest.bin",
       "WWW-Authenticate: Digest realm=\"cameras\", nonce=\"5f1e2a9c0b7d4e3f\", qop=\"auth\", "
       "algorithm=MD5",
       "Info",
       "GetNumberToReceive: Received HTTP status code 401 Unauthorized (<html><body>401 "
       "Unauthorized</body></html>\\n)"},
      {"http_401_basic.bin", "WWW-Authenticate: Basic realm=\"cameras\"", "Error",
       "GetNumberToReceive: Received HTTP status code 401 Unauthorized"},
      {"http_404.bin", "", "Error", "GetNumberToReceive: Received HTTP status code 404 Not Found ("},
  };
  for (const SStatusCase& c : cases) {
    SCOPED_TRACE(c.Fixture);
    CLogCollector log;
    CHttpFlowController flow;
    log.Watch(&flow);
    const std::string reply = ReadFixture(c.Fixture);
    SPeer peer{reply};
    const SReply received = ReceiveReply(flow, peer, kGet);
    EXPECT_FALSE(received.Ok);
    EXPECT_EQ(flow.GetChallenge(), c.Challenge);
    const size_t headerEnd = reply.find("\r\n\r\n") + 4;
    EXPECT_EQ(Text(flow.GetErrorBody()), reply.substr(headerEnd));
    const std::vector<SLogLine> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().Type, c.Type);
    EXPECT_EQ(lines.back().Text.substr(0, c.Line.size()), c.Line);
    if (!c.Challenge.empty()) {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], (SLogLine{"Info", "GetNumberToReceive: Received challenge, no more bytes "
                                            "needed. Challenge header " + c.Challenge}));
    }
  }
}

// A peer's error body goes into the line cut to 256 bytes and with its control characters
// escaped: it can neither flood the log nor end the line and forge the next one. A request
// it echoes shows without its credentials.
TEST(HttpFlowController, ErrorBodiesAreLoggedCutAndEscaped) {
  const std::string forged = "oops\r\n2024-01-01 00:00:00 Error: forged line\x01\t\x7f";
  const std::string longBody = std::string(300, 'x');
  const struct {
    std::string Body;
    std::string Logged;
  } cases[] = {
      {forged, "oops\\r\\n2024-01-01 00:00:00 Error: forged line\\x01\\t\\x7F"},
      {longBody, std::string(256, 'x') + "..."},
      {std::string(256, 'y'), std::string(256, 'y')},
      {"Authorization: Basic dXNlcjpzZWNyZXQ=\r\n", "Authorization: ***** ****************\\r\\n"},
  };
  for (const auto& c : cases) {
    CHttpFlowController flow;
    ExpectReplyFraming(flow,
                       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + std::to_string(c.Body.size()) +
                           "\r\n\r\n" + c.Body,
                       false, 0,
                       "GetNumberToReceive: Received HTTP status code 500 Internal Server Error (" + c.Logged + ")");
    EXPECT_EQ(Text(flow.GetErrorBody()), c.Body);  // kept whole for the caller
  }
}

// A multipart JPEG stream made by ffmpeg: the first transaction sends the request and reads
// the HTTP header with the first part; every later one sends nothing and reads the next part,
// starting from the bytes the previous reply read too far.
TEST(HttpFlowController, FramesRecordedMultipartStream) {
  const SExpected expected = ReadExpected();
  ASSERT_EQ(expected.Parts.size(), 3u);
  for (const int32_t readSize : kReadSizes) {
    SCOPED_TRACE("read " + std::to_string(readSize));
    CHttpFlowController flow(true);
    flow.SetStream(true);
    CHttpPacketiser packetiser(true);
    packetiser.SetStream(true);
    SPeer peer{ReadFixture("http_mpjpeg.bin")};
    peer.MaxRead = readSize;
    CDataArray kept;
    for (size_t part = 0; part < expected.Parts.size(); ++part) {
      SCOPED_TRACE("part " + std::to_string(part));
      // Once the peer has sent everything, each part is taken from the kept bytes.
      const bool allKept = part > 0 && peer.AtEnd();
      const SReply received = ReceiveReply(flow, peer, part == 0 ? kGet : CDataArray(), kept);
      ASSERT_TRUE(received.Ok);
      if (allKept) {
        EXPECT_EQ(received.Numbers, std::vector<int32_t>{0});
      }
      CMultiArray<CDataArray> replies;
      replies.Add(received.Buffer);
      CCommandBlock block;
      ASSERT_TRUE(packetiser.Unpack(replies, block));
      EXPECT_EQ(Describe(block.Data), expected.Parts[part]);
      kept = block.Info;
    }
  }
}

// With part-delimiter framing a stream part whose header gives no length ends where the
// next part's delimiter begins: its body is cut there and the rest is the next part's,
// whatever the read sizes. "--" and the token inside a line is no delimiter.
TEST(HttpFlowController, StreamPartsWithoutALengthEndAtTheNextDelimiter) {
  const std::string stream =
      "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: image/jpeg\r\n\r\nfirst --b inside\r\n"
      "--b\r\nContent-Length: 6\r\n\r\nsecond\r\n"
      "--b\r\nContent-Type: image/jpeg\r\n\r\nthird\r\n"
      "--b\r\n";
  const std::vector<std::string> bodies = {"first --b inside", "second", "third"};
  for (const int32_t readSize : kReadSizes) {
    SCOPED_TRACE("read " + std::to_string(readSize));
    CHttpFlowController flow(true);
    flow.SetStream(true);
    flow.SetPartDelimiterFraming(true);
    CHttpPacketiser packetiser(true);
    packetiser.SetStream(true);
    packetiser.SetPartDelimiterFraming(true);
    SPeer peer{stream};
    peer.MaxRead = readSize;
    CDataArray kept;
    for (size_t part = 0; part < bodies.size(); ++part) {
      SCOPED_TRACE("part " + std::to_string(part));
      const SReply received = ReceiveReply(flow, peer, part == 0 ? kGet : CDataArray(), kept);
      ASSERT_TRUE(received.Ok);
      CMultiArray<CDataArray> replies;
      replies.Add(received.Buffer);
      CCommandBlock block;
      ASSERT_TRUE(packetiser.Unpack(replies, block));
      EXPECT_EQ(block.Data.ToString(), bodies[part]);
      kept = block.Info;
    }
  }
}

// A recorded stream whose parts give no length, with a stray part in between and nothing
// behind the last picture: the stray part ends at the stream's next delimiter, whether it is
// headed by a boundary line of its own, by a line that is no boundary line at all, or by
// such a line before the stream's boundary line, and not at a delimiter of its own that never
// comes; and each picture ends at its end marker, so the last one is whole while the server
// sends nothing more. Also when the stream writes its boundary lines with the dashes of the
// declared boundary.
TEST(HttpFlowController, LengthlessPartsEndAtTheStreamsDelimiterOrTheirPicturesEnd) {
  const SExpected expected = ReadExpected();
  ASSERT_EQ(expected.Parts.size(), 3u);
  std::string lengthless = ReadFixture("http_mpjpeg.bin");
  for (size_t at = lengthless.find("Content-length: "); at != std::string::npos;
       at = lengthless.find("Content-length: ")) {
    lengthless.erase(at, lengthless.find("\r\n", at) + 2 - at);
  }
  const std::string last = "\r\n--ffmpeg\r\n";
  ASSERT_EQ(lengthless.rfind(last), lengthless.size() - last.size());
  lengthless.erase(lengthless.size() - last.size());
  const size_t second = lengthless.find("--ffmpeg\r\n", lengthless.find("--ffmpeg\r\n") + 1);
  ASSERT_NE(second, std::string::npos);
  const std::vector<std::string> bodies = {expected.Parts[0], "9 " + Md5HexString(Bytes("left over")),
                                           expected.Parts[1], expected.Parts[2]};
  const char* const strays[] = {
      "--stray\r\nContent-type: text/plain\r\n\r\nleft over\r\n",
      "stray line\r\nContent-type: text/plain\r\n\r\nleft over\r\n",
      "stray line\r\n--ffmpeg\r\nContent-type: text/plain\r\n\r\nleft over\r\n",
  };
  for (const char* stray : strays) {
    std::string recorded = lengthless;
    recorded.insert(second, stray);
    // Declared "--ffmpeg", written "--ffmpeg" all the same.
    std::string declaredWithDashes = recorded;
    const size_t declared = declaredWithDashes.find("boundary=ffmpeg");
    ASSERT_NE(declared, std::string::npos);
    declaredWithDashes.insert(declared + 9, "--");
    for (const std::string* stream : {&recorded, &declaredWithDashes}) {
      for (const int32_t readSize : kReadSizes) {
        SCOPED_TRACE(std::string(stray).substr(0, 12) + ", read " + std::to_string(readSize) +
                     (stream == &recorded ? "" : ", dashes declared"));
        CHttpFlowController flow(true);
        flow.SetStream(true);
        flow.SetPartDelimiterFraming(true);
        CHttpPacketiser packetiser(true);
        packetiser.SetStream(true);
        packetiser.SetPartDelimiterFraming(true);
        SPeer peer{*stream};
        peer.MaxRead = readSize;
        CDataArray kept;
        for (size_t part = 0; part < bodies.size(); ++part) {
          SCOPED_TRACE("part " + std::to_string(part));
          const SReply received = ReceiveReply(flow, peer, part == 0 ? kGet : CDataArray(), kept);
          ASSERT_TRUE(received.Ok);
          EXPECT_FALSE(received.ClosedByPeer) << "the part waited for more";
          CMultiArray<CDataArray> replies;
          replies.Add(received.Buffer);
          CCommandBlock block;
          ASSERT_TRUE(packetiser.Unpack(replies, block));
          EXPECT_EQ(Describe(block.Data), bodies[part]);
          kept = block.Info;
        }
      }
    }
  }
}

// A reply of a stream request that is no multipart stream and gives no length is not cut at
// a line that starts with "--": it is read as a whole.
TEST(HttpFlowController, AWholeReplyWithoutALengthIsNotFramedAsAPart) {
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nServer busy\r\n--\r\nsee\r\n\r\nlater";
  CHttpPacketiser packetiser(true);
  packetiser.SetStream(true);
  packetiser.SetPartDelimiterFraming(true);
  CMultiArray<CDataArray> replies;
  replies.Add(Bytes(reply));
  CCommandBlock block;
  ASSERT_TRUE(packetiser.Unpack(replies, block));
  EXPECT_EQ(block.Data.ToString(), "Server busy\r\n--\r\nsee\r\n\r\nlater");
}

// The end of a picture is its end marker behind its segments and scan data: the marker's
// bytes inside a segment, stuffed bytes and restarts do not end it, whatever the pieces it
// comes in; what is no JPEG says so.
TEST(HttpFraming, JpegEndIsFoundBehindSegmentsAndScanData) {
  using namespace HttpFraming;
  const uint8_t bytes[] = {0xFF, 0xD8,
                           0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD9,                // a segment holding end markers
                           0xFF, 0xDA, 0x00, 0x04, 0x01, 0x02,                            // start of scan
                           0x11, 0xFF, 0x00, 0x22, 0xFF, 0xD3, 0x33, 0xFF, 0xFF, 0xD9};  // stuffed, restart, fill, end
  const std::string picture(reinterpret_cast<const char*>(bytes), sizeof bytes);
  const std::string stream = picture + "\r\n--b\r\n";
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    SJpegScan scan;
    int32_t behind = -1;
    EJpegResult result = EJpegResult::NeedMore;
    for (size_t have = piece; result == EJpegResult::NeedMore && have < stream.size() + piece; have += piece) {
      result = ScanJpeg(reinterpret_cast<const uint8_t*>(stream.data()),
                        static_cast<int32_t>(std::min(have, stream.size())), scan, &behind);
    }
    EXPECT_EQ(result, EJpegResult::Complete);
    EXPECT_EQ(behind, static_cast<int32_t>(picture.size()));
  }
  const std::string notJpeg = "GIF89a";
  SJpegScan scan;
  int32_t behind = -1;
  EXPECT_EQ(ScanJpeg(reinterpret_cast<const uint8_t*>(notJpeg.data()), 6, scan, &behind), EJpegResult::Invalid);
}

struct SLengthCase {
  std::string Header;  // behind "HTTP/1.1 200 OK\r\n"
  int32_t Maximum;
  bool Ok;
  int32_t Number;
  std::string Line;
};

// Four body bytes have arrived with the header.
TEST(HttpFlowController, ChecksAnnouncedLengthsAgainstTheMaximumBeforeReading) {
  const std::string exceeds =
      "GetNumberToReceive: Number to receive from content length exceeds maximum receive size";
  const std::vector<SLengthCase> cases = {
      {"Content-Length: 10\r\n", 0, true, 6, ""},
      {"content-length:10\r\n", 0, true, 6, ""},
      {"Content-Length: 2147483647\r\n", 0, false, 0, exceeds},
      {"Content-Length: 2147483648\r\n", 0, false, 0, exceeds},
      {"Content-Length: 4294967302\r\n", 0, false, 0, exceeds},
      {"Content-Length: 99999999999999999999999\r\n", 0, false, 0, exceeds},
      {"Content-Length: 67108800\r\n", 0, true, 67108796, ""},  // just under the default maximum
      {"Content-Length: 20000\r\n", 10000, false, 0, exceeds},
      {"Content-Length: 9000\r\n", 10000, true, 8996, ""},
      {"Content-Length: 2147483647\r\n", INT32_MAX, false, 0, exceeds},
      {"Content-Length: -5\r\n", 0, false, 0, "DetermineContentLength: Invalid Content-Length value"},
      {"Content-Length: many\r\n", 0, false, 0, "DetermineContentLength: Invalid Content-Length value"},
  };
  for (const SLengthCase& c : cases) {
    SCOPED_TRACE(c.Header);
    CHttpFlowController flow;
    flow.SetMaxReceiveSize(c.Maximum);
    ExpectReplyFraming(flow, "HTTP/1.1 200 OK\r\n" + c.Header + "\r\nbody", c.Ok, c.Number, c.Line);
  }
}

TEST(HttpFlowController, StreamPartLengthsAreCheckedToo) {
  struct SCase {
    std::string PartHeader;
    bool UseFrameSize;
    bool Ok;
    int32_t Number;
  };
  const std::vector<SCase> cases = {
      {"Content-length: 12\r\n", false, true, 10},
      {"Content-length: 4294967296\r\n", false, false, 0},
      {"FrameSize: 12\r\n", true, true, 10},
      {"FrameSize: 3000000000\r\n", true, false, 0},
      {"FrameSize: 12\r\n", false, true, -1},  // not used: left to boundaries and the close
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.PartHeader);
    CHttpFlowController flow(true);
    flow.SetStream(true);
    flow.SetUseFrameSize(c.UseFrameSize);
    CDataArray received;
    int32_t number = 0;
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, CDataArray(), nullptr));
    received = Bytes("\r\n--b\r\nContent-Type: image/jpeg\r\n" + c.PartHeader + "\r\nJP");
    EXPECT_EQ(flow.GetNumberToReceive(number, received, CDataArray(), nullptr), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(number, c.Number);
    }
  }
}

TEST(HttpFlowController, CountedReplyCompletesAndTheNextCallStartsAgain) {
  CHttpFlowController flow(true);
  CDataArray received;
  int32_t number = 0;
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, kGet, nullptr));
  EXPECT_EQ(number, -1);
  received = Bytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123");
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, kGet, nullptr));
  EXPECT_EQ(number, 6);
  received.AppendText("456789");
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, kGet, nullptr));
  EXPECT_EQ(number, 0);
  EXPECT_TRUE(flow.IsComplete());
  // The next call starts a new reply, framed from the bytes it is given.
  ASSERT_TRUE(flow.GetNumberToReceive(number, received, kGet, nullptr));
  EXPECT_EQ(number, 0);
  CDataArray none;
  ASSERT_TRUE(flow.GetNumberToReceive(number, none, kGet, nullptr));
  EXPECT_EQ(number, -1);
  EXPECT_FALSE(flow.IsComplete());
  EXPECT_EQ(flow.GetStatus(), 0);
}

// Bytes kept from the previous reply are framed before anything is read: a complete reply
// or part among them needs no read, and the rest asks for what it lacks.
TEST(HttpFlowController, KeptBytesAreFramedBeforeAnyRead) {
  struct SCase {
    const char* Name;
    bool Stream;
    CDataArray Sent;
    std::string Kept;
    int32_t Number;
  };
  const std::vector<SCase> cases = {
      {"a whole part", true, CDataArray(), "\r\n--b\r\nContent-Length: 4\r\n\r\nJPEG\r\n--b\r\nContent-Len", 0},
      {"a part header and some of its body", true, CDataArray(), "\r\n--b\r\nContent-Length: 4\r\n\r\nJP", 2},
      {"a reply that came early", false, kGet, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", 0},
      {"some of a reply's header", false, kGet, "HTTP/1.1 200 OK\r\n", -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CHttpFlowController flow(true);
    flow.SetStream(c.Stream);
    // The reply (the stream's first part) before ended by its length.
    CDataArray received = Bytes(c.Stream ? "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n"
                                           "\r\n--b\r\nContent-Length: 1\r\n\r\nx"
                                         : "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
    int32_t number = 0;
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, kGet, nullptr));
    ASSERT_TRUE(flow.IsComplete());
    received = Bytes(c.Kept);
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, c.Sent, nullptr));
    EXPECT_EQ(number, c.Number);
  }
}

TEST(HttpFlowController, ChunkedRepliesAreFramedOrRefused) {
  struct SCase {
    std::string Body;
    bool Ok;
    int32_t Number;
    std::string Line;
  };
  const std::vector<SCase> cases = {
      {"5\r\nabc", true, 4, ""},  // the rest of the chunk and its line break
      {"5\r\nabcde\r\n", true, -1, ""},
      {"5\r\nabcde\r\n0\r\n\r\n", true, 0, ""},
      {"5\r\nabcde\r\n0\r\nX: 1\r\n", true, -1, ""},
      {"zz\r\n", false, 0, "GetNumberToReceive: Invalid chunked body"},
      {"5\r\nabcdeXY", false, 0, "GetNumberToReceive: Invalid chunked body"},
      {"7fffffff\r\n", false, 0, "GetNumberToReceive: Chunk size exceeds maximum receive size"},
      {"ffffffffffffffffffff\r\n", false, 0, "GetNumberToReceive: Chunk size exceeds maximum receive size"},
      {std::string(9000, '1'), false, 0, "GetNumberToReceive: Invalid chunked body"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Body.substr(0, 30));
    CHttpFlowController flow;
    ExpectReplyFraming(flow, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n" + c.Body,
                       c.Ok, c.Number, c.Line);
  }

  CLogCollector log;
  CHttpFlowController stream;
  log.Watch(&stream);
  stream.SetStream(true);
  CDataArray received;
  int32_t number = 0;
  ASSERT_TRUE(stream.GetNumberToReceive(number, received, kGet, nullptr));
  received = Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_FALSE(stream.GetNumberToReceive(number, received, kGet, nullptr));
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{
                            {"Error", "GetNumberToReceive: Chunked transfer coding is not supported for streams"}}));
}

// Without a length the reply is read until the peer closes, but never beyond the maximum.
TEST(HttpFlowController, RepliesOfUnknownLengthAreCapped) {
  const std::string header = "HTTP/1.0 200 OK\r\n\r\n";
  CHttpFlowController flow(true);
  SPeer peer{header + std::string(3000, 'x')};
  peer.DefaultRead = 512;
  SReply received = ReceiveReply(flow, peer, kGet);
  EXPECT_TRUE(received.Ok);
  EXPECT_TRUE(received.ClosedByPeer);
  EXPECT_EQ(received.Buffer.GetLength(), static_cast<int32_t>(peer.Bytes.size()));

  CLogCollector log;
  CHttpFlowController capped;
  log.Watch(&capped);
  capped.SetMaxReceiveSize(1000);
  peer.Offset = 0;
  received = ReceiveReply(capped, peer, kGet);
  EXPECT_FALSE(received.Ok);
  EXPECT_LE(received.Buffer.GetLength(), 1000 + 512);
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{{"Error", "GetNumberToReceive: Exceeded maximum receive size"}}));

  EXPECT_EQ(CHttpFlowController(true).GetEffectiveMaxReceiveSize(), kDefaultMaxReceiveSize);
}

TEST(HttpFlowController, BoundariesAndTerminatorsEndRepliesOfUnknownLength) {
  struct SCase {
    std::vector<std::string> Boundaries;
    std::vector<std::string> Terminators;
    bool NoLengthFraming;
    std::string Body;
    int32_t Number;
  };
  const std::vector<SCase> cases = {
      {{"</xml>"}, {}, false, "<xml>1</xml>", 0},
      {{"</xml>"}, {}, false, "<xml>1</x", -1},
      {{"END", "</xml>"}, {}, false, "<xml>1</xml>", 0},
      {{"</xml>"}, {"\r\n"}, false, "<xml>1</xml>", -1},
      {{"</xml>"}, {"\r\n"}, false, "<xml>1</xml>\r\n", 0},
      {{}, {}, true, "anything", 0},
      {{"</xml>"}, {}, true, "<xml>", -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Body);
    CHttpFlowController flow(true);
    CMultiArray<CDataArray> boundaries;
    for (const std::string& b : c.Boundaries) boundaries.Add(Bytes(b));
    CMultiArray<CDataArray> terminators;
    for (const std::string& t : c.Terminators) terminators.Add(Bytes(t));
    flow.SetBoundaries(boundaries);
    flow.SetTerminators(terminators);
    flow.SetNoLengthFraming(c.NoLengthFraming);
    CDataArray received;
    int32_t number = 0;
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, kGet, nullptr));
    // The header's own length is ignored with no length framing.
    received = Bytes("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + c.Body);
    if (!c.NoLengthFraming) received = Bytes("HTTP/1.1 200 OK\r\n\r\n" + c.Body);
    ASSERT_TRUE(flow.GetNumberToReceive(number, received, kGet, nullptr));
    EXPECT_EQ(number, c.Number);
    EXPECT_FALSE(flow.IsComplete());
  }
}

TEST(HttpFlowController, HeaderFaults) {
  struct SCase {
    std::string Reply;
    std::string Line;
  };
  const std::vector<SCase> cases = {
      {"garbage\r\n\r\n", "GetNumberToReceive: No HTTP version field found"},
      {"HTTP/1.1 OK\r\n\r\n", "GetNumberToReceive: No HTTP status code found"},
      {"HTTP/x.1 200 OK\r\n\r\n", "GetNumberToReceive: No HTTP status code found"},
  };
  for (const SCase& c : cases) {
    CHttpFlowController flow;
    ExpectReplyFraming(flow, c.Reply, false, 0, c.Line);
  }
}

TEST(HttpFlowController, ServerReadsPostsToTheirLength) {
  CLogCollector log;
  CHttpFlowController flow;
  log.Watch(&flow);
  CDataArray received;
  int32_t number = 0;
  ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, -1);
  received = Bytes("GET / HTTP/1.1\r\n");
  ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 0);

  received.Release();
  ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  received = Bytes("POST /a HTTP/1.1\r\ncontent-length: 5\r\n\r\nab");
  ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 3);
  received.AppendText("cde");
  ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(number, 0);
  received.AppendText("f");
  EXPECT_FALSE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{
                            {"Error", "ServerGetNumberToReceive: Received more data than ContentLength indicates"}}));

  received.Release();
  ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  received = Bytes("POST /a HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n");
  EXPECT_FALSE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
  EXPECT_EQ(log.Take(), (std::vector<SLogLine>{
                            {"Error", "ServerGetNumberToReceive: Number to receive from content length exceeds maximum receive size"}}));
}

// A peer's first segment may end inside the method: a POST split after 1 to 3 bytes is still
// read to its length, and a short request of another method still completes at once.
TEST(HttpFlowController, ServerReadsPostsSplitInsideTheMethod) {
  const std::string requests[] = {"POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz",
                                  "post /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz"};
  for (const std::string& request : requests) {
    for (const int32_t readSize : {1, 2, 3}) {
      SCOPED_TRACE(request.substr(0, 4) + " read " + std::to_string(readSize));
      CHttpFlowController flow(true);
      CDataArray received;
      size_t offset = 0;
      int32_t number = 0;
      for (int guard = 0; guard < 1000; ++guard) {
        ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
        if (number == 0) break;
        const size_t take = std::min<size_t>(number > 0 ? static_cast<size_t>(number) : readSize,
                                             request.size() - offset);
        ASSERT_GT(take, 0u);
        received.AppendBytes(request.data() + offset, static_cast<int32_t>(take));
        offset += take;
      }
      EXPECT_EQ(Text(received), request);
    }
  }
  for (const char* other : {"G", "PU", "Pxs", "PUT"}) {
    CHttpFlowController flow(true);
    CDataArray received;
    int32_t number = 0;
    ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
    received = Bytes(other);
    ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
    EXPECT_EQ(number, 0) << other;
  }
}

// On a connection kept open, the bytes a handler left over start the next request: it is
// framed by its own header, not by the length of the request before it.
TEST(HttpFlowController, ServerFramesARequestStartedByLeftOverBytesAfresh) {
  struct SCase {
    std::string Kept;
    int32_t Number;  // asked for right after the kept bytes
  };
  const std::vector<SCase> cases = {
      {"POST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\n", 2},
      {"POST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi", 0},
      {"POST /b HTTP/1.1\r\nContent-Length: 40\r\n\r\n", 40},
      {"POST /b HTTP/1.1\r\n", -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Kept);
    CHttpFlowController flow(true);
    CDataArray received;
    int32_t number = 0;
    ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
    received = Bytes("POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz");
    ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
    ASSERT_EQ(number, 0);
    received = Bytes(c.Kept);
    ASSERT_TRUE(flow.ServerGetNumberToReceive(number, received, CDataArray(), nullptr));
    EXPECT_EQ(number, c.Number);
  }
}

TEST(HttpFlowController, CloneCopiesSettingsBoundariesAndReplyState) {
  CHttpFlowController original(true);
  original.SetName("Gate HTTP Flow Controller");
  original.SetInitialNumber(512);
  original.SetMaxReceiveSize(1000);
  original.SetStream(true);
  original.SetUseFrameSize(true);
  original.SetCommandRetries(2);
  CMultiArray<CDataArray> texts;
  texts.Add(Bytes("END"));
  original.SetBoundaries(texts);
  original.SetTerminators(texts);
  CDataArray received;
  int32_t number = 0;
  ASSERT_TRUE(original.GetNumberToReceive(number, received, kGet, nullptr));
  received = Bytes("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest x\r\n\r\n");
  EXPECT_FALSE(original.GetNumberToReceive(number, received, kGet, nullptr));

  CFlowController* copy = original.Clone();
  ASSERT_NE(copy, nullptr);
  auto* http = dynamic_cast<CHttpFlowController*>(copy);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->GetName(), "Duplicate of Gate HTTP Flow Controller");
  EXPECT_EQ(http->GetInitialNumber(), 512);
  EXPECT_EQ(http->GetMaxReceiveSize(), 1000);
  EXPECT_EQ(http->GetCommandRetries(), 2);
  EXPECT_TRUE(http->IsStream());
  EXPECT_TRUE(http->GetUseFrameSize());
  EXPECT_EQ(http->GetStatus(), 401);
  EXPECT_EQ(http->GetChallenge(), "");
  EXPECT_TRUE(http->ClosePortAfterSession());
  // The boundary came along, the terminator did not: "END" alone ends a reply.
  received.Release();
  ASSERT_TRUE(http->GetNumberToReceive(number, received, kGet, nullptr));
  received = Bytes("HTTP/1.1 200 OK\r\n\r\nEND");
  http->SetStream(false);
  ASSERT_TRUE(http->GetNumberToReceive(number, received, kGet, nullptr));
  EXPECT_EQ(number, 0);
  delete copy;
}

TEST(HttpFlowController, StatusTexts) {
  EXPECT_EQ(GetHttpStatusText(200), "OK");
  EXPECT_EQ(GetHttpStatusText(302), "Moved Temporarily");
  EXPECT_EQ(GetHttpStatusText(408), "Request Time-out");
  EXPECT_EQ(GetHttpStatusText(504, "[", "]"), "[Gateway Time-out]");
  EXPECT_EQ(GetHttpStatusText(505), "HTTP Version not supported");
  EXPECT_EQ(GetHttpStatusText(418), "Unknown Code");
  EXPECT_EQ(GetHttpStatusText(0, nullptr, " !"), "Unknown Code !");
}

TEST(HttpFlowController, PacketsByIndex) {
  CHttpFlowController flow(true);
  CMultiArray<CDataArray> packets;
  packets.Add(Bytes("one"));
  packets.Add(Bytes("two"));
  CDataArray packet = Bytes("stale");
  int32_t index = 1;
  flow.GetPacket(packet, packets, &index);
  EXPECT_EQ(Text(packet), "two");
  index = 2;
  flow.GetPacket(packet, packets, &index);
  EXPECT_TRUE(packet.IsEmpty());
  EXPECT_STREQ(flow.GetTypeName(), "HTTP");
}

}  // namespace
