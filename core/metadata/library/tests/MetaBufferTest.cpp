/*
 * Runs the metadata stream reader and the control object above it against scripted cameras on the
 * loopback address, and checks what they report, send and store. A test gives a camera handler the
 * bytes to answer with, initialises a buffer with the event recorder as its callback, starts
 * monitoring, waits for events or requests, stops, and then compares. The recorder is shared
 * between the calling-back side and the test body, so it sits behind a mutex and has to outlive
 * the buffer that reports to it. The later fixture goes through the control object's numbered
 * slots instead, with a fake proxy, a direct connection or tinyproxy in between. Tests that need
 * tinyproxy or lighttpd skip themselves when the program is not installed.
 */
#include "core/metadata/library/MetaBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "core/metadata/library/tests/MetaFakeCamera.h"
#include "core/metadata/library/tests/MetaTestFrames.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/UrlRoutines.h"
#include "platform/net/tests/support/NetPeers.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

// One callback call, copied into values of its own, so a test can inspect it after the buffers
// behind the callback's pointers have been reused.
struct SEvent {
  int32_t Code = 0;
  std::string Text;
  std::string Data;
  SMetaSliceInfo Info;
  bool RawPart = false;
  std::string Stamp;  // the raw part's "Time-Stamp", "-" without one
  int32_t ScaleChanged = 0;
};

// Records callback calls and lets the test body wait for them. The object's address travels as the
// callback context, so it must be declared before the buffer that uses it: locals are destroyed in
// reverse order, and the buffer then goes first.
class CEvents {
 public:
  // Static, because the buffer takes a plain function pointer; the recorder comes back through the
  // context. The event is built completely before the lock is taken, so waiting tests are held up
  // just for the push. Info, text and raw part may each be null, and their fields then keep the
  // defaults.
  static void Callback(int32_t, void* context, const SMetaSliceInfo* info, int32_t code, const char* text,
                       const char* rawPart, int32_t scaleChanged) {
    auto* self = static_cast<CEvents*>(context);
    SEvent event;
    event.Code = code;
    if (text != nullptr) event.Text = text;
    if (info != nullptr) {
      event.Info = *info;
      // Copied by length and not as a C string, because a metadata body is binary and may hold
      // zero bytes.
      if (info->data != nullptr) event.Data.assign(info->data, static_cast<size_t>(info->length));
      // The bytes now live in Data; clearing the copied pointer keeps a test from reading memory
      // that belongs to the caller.
      event.Info.data = nullptr;
    }
    // Twelve is the full length of "--myboundary", so this is a starts-with test: the raw text has
    // to begin at the part's boundary, not somewhere inside the part.
    event.RawPart = rawPart != nullptr && std::strncmp(rawPart, "--myboundary", 12) == 0;
    CStdStr stamp = "-";
    if (rawPart != nullptr) GetHeaderField(rawPart, "Time-Stamp", stamp, false);
    event.Stamp = stamp;
    event.ScaleChanged = scaleChanged;
    {
      // The guard's scope closes before notify_all, so a woken waiter does not run straight into a
      // mutex that is still held.
      std::lock_guard<std::mutex> guard(self->m_Lock);
      self->m_Events.push_back(event);
    }
    self->m_Changed.notify_all();
  }
  // Waits (10 s at the most) until an event satisfies the test; all events so far.
  std::vector<SEvent> WaitFor(const std::function<bool(const std::vector<SEvent>&)>& done) {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait_for(lock, std::chrono::seconds(10), [&] { return done(m_Events); });
    return m_Events;
  }
  // Counts slices but returns the errors among them too, in order of arrival, so callers can check
  // what happened before or between the slices.
  std::vector<SEvent> WaitForSlices(size_t count) {
    return WaitFor([&](const std::vector<SEvent>& events) { return Slices(events).size() >= count; });
  }
  std::vector<SEvent> WaitForCode(int32_t code) {
    return WaitFor([&](const std::vector<SEvent>& events) {
      for (const SEvent& e : events) {
        if (e.Code == code) return true;
      }
      return false;
    });
  }
  // An event with kMetaOk stands for a delivered slice; every other code is an error report and is
  // left out.
  static std::vector<SEvent> Slices(const std::vector<SEvent>& events) {
    std::vector<SEvent> slices;
    for (const SEvent& e : events) {
      if (e.Code == kMetaOk) slices.push_back(e);
    }
    return slices;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<SEvent> m_Events;
};

// Replaces the pause before a new connection attempt. Tests that expect a reconnection pass 10 ms;
// tests that count requests pass 60000 ms, so that no further attempt falls inside the test and
// StopMonitor has to cut the pause short.
class CQuickBuffer : public CMetaBuffer {
 public:
  explicit CQuickBuffer(uint32_t pauseMs) { m_RetryPauseMs = pauseMs; }
};

class MetaBufferTest : public ::testing::Test {
 protected:
  // The logger is reached through a global accessor and outlives the fixture. TearDown runs before
  // the fixture's members are destroyed, so the directory is taken back while the temporary folder
  // still exists.
  void SetUp() override { GetMetaFileLogger()->SetLogDirectory(m_Logs.Path().c_str()); }
  void TearDown() override { GetMetaFileLogger()->SetLogDirectory(nullptr); }

  // Initialised for the camera with a 500 ms time-out.
  void Open(CMetaBuffer& buffer, const CFakeCamera& camera) {
    ASSERT_EQ(buffer.Initialize(m_Storage.Path().c_str(), "Gate 1", "127.0.0.1", camera.Port(), 16, 500, 0, "mta",
                                "/metadata.cgi", "admin", "secret", &CEvents::Callback, 0, &m_Events, nullptr, 7, 1,
                                ""),
              kMetaOk);
    buffer.SetScaleTargets(&m_Divisor, &m_Width, &m_Height);
    buffer.SetInquiryPaths("/command/inquiry.cgi?inq=metadata", "/command/inquiry.cgi?inq=system");
  }
  std::string Log() const { return CTempFolder::ReadText(m_Logs / "CtrlMetaDataLog.txt"); }

  CTempFolder m_Storage;
  CTempFolder m_Logs;
  CEvents m_Events;
  // The three scale fields are written through the pointers handed over in Open; the values here
  // are just the starting point.
  int16_t m_Divisor = 2;
  int32_t m_Width = 320;
  int32_t m_Height = 240;
};

// Checks that part boundaries do not depend on how the bytes are cut into reads: one part spread
// over two writes, two parts in one write, a body longer than its announced length, and a body too
// large to be stored.
TEST_F(MetaBufferTest, PartsSplitAcrossWritesAndTwoInOneWrite) {
  // 2996 filler bytes plus the four-byte end mark make a body of exactly 3000 bytes, the length
  // expected of the fifth slice below.
  const std::string big = std::string(2996, 'x') + "\xff\xff\xff\xff";
  const std::string noMark = Frame(4, 0, 0, false);
  CFakeCamera camera([&](const std::string&, size_t, CFakeCamera::CConnection& c) {
    c.Send(kStreamHead);
    const std::string first = Part(Frame(1), 1);
    c.Send(first.substr(0, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // two reads for one part
    c.Send(first.substr(40));
    c.Send(Part(Frame(2), 2) + Part(Frame(3), 3));
    // Four bytes beyond the announced length when the end mark is not inside it.
    c.Send(Part(noMark + "\xff\xff\xff\xff", 4, "2026-12-14 Mon 10:20:30", static_cast<int64_t>(noMark.size())));
    c.Send(Part(big, 5));
    c.Send(Part(Frame(6), 6));
  });
  CMetaBuffer buffer;
  Open(buffer, camera);
  ASSERT_EQ(buffer.StartMonitor(500, false), kMetaOk);
  const std::vector<SEvent> events = m_Events.WaitForSlices(6);
  buffer.StopMonitor();
  const std::vector<SEvent> slices = CEvents::Slices(events);
  // At least six, not exactly six: the handler returns after the sixth part, and the buffer may
  // connect again and receive the same parts before it is stopped.
  ASSERT_GE(slices.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(slices[i].Info.timeStamp, i + 1);
  EXPECT_EQ(slices[0].Data, Frame(1));
  EXPECT_TRUE(slices[0].RawPart);
  // The announced length left out the four mark bytes, yet the slice has to include them: the
  // reader goes on to the mark when the announced body does not contain it.
  EXPECT_EQ(slices[3].Info.length, static_cast<int32_t>(noMark.size()) + 4);
  EXPECT_EQ(slices[4].Info.length, 3000);
  EXPECT_NE(slices[0].Info.camTime, 0);
  // The 3000-byte body reached the callback, but no slot holds it.
  bool saveError = false;
  // The events were taken when the sixth slice had arrived, so the error of the fifth part must
  // have been reported by then. It comes in addition to that part's slice and does not end the
  // stream, since slice six still follows.
  for (const SEvent& e : events) saveError |= e.Code == kMetaErrParameter && e.Text == "Save error";
  EXPECT_TRUE(saveError);
}

// Checks that a field missing from one part is not picked up from the next part, which is already
// in the receive buffer because both were sent in one write.
TEST_F(MetaBufferTest, EachPartIsReadFromItsOwnHeader) {
  // Bodies of the end mark alone: no zero byte in them stops a search that runs on.
  auto part = [](const std::string& fields) {
    return "\r\n--myboundary\r\nContent-Type: application/octet-stream\r\n" + fields + "\r\n\r\n\xff\xff\xff\xff";
  };
  CFakeCamera camera([&](const std::string&, size_t number, CFakeCamera::CConnection& c) {
    c.Send(kStreamHead);
    if (number == 1) {
      // The first part has no Time-Stamp but the second one does. A search that ran past the first
      // header would report the second part's stamp for both; the expected "1 -" rules that out.
      c.Send(part("Content-Length: 4\r\nTimStamp: 1") +
             part("Content-Length: 4\r\nTimStamp: 2\r\nTime-Stamp: 1-2-2003 04:05:06.007"));
      // A part without its length, before one that has it.
      c.Send(part("TimStamp: 3") + part("Content-Length: 4\r\nTimStamp: 4"));
    } else {
      c.Send(part("Content-Length: 4\r\nTimStamp: 5"));
    }
    // Keeps the connection open and silent, so that no event caused by a closing stream gets into
    // the exact list compared below.
    c.Hold();
  });
  CQuickBuffer buffer(10);
  Open(buffer, camera);
  ASSERT_EQ(buffer.StartMonitor(2000, false), kMetaOk);
  // Waits for stamp 5 and not for a number of slices, because how many arrive is part of what is
  // being tested.
  const std::vector<SEvent> events = m_Events.WaitFor([](const std::vector<SEvent>& seen) {
    const std::vector<SEvent> slices = CEvents::Slices(seen);
    return !slices.empty() && slices.back().Info.timeStamp == 5;
  });
  buffer.StopMonitor();
  std::vector<std::string> seen;
  for (const SEvent& e : events) {
    // Turns each event into one line of text, so that a single comparison covers order, codes,
    // stamps and the absence of extra events.
    seen.push_back(e.Code == kMetaOk ? std::to_string(e.Info.timeStamp) + " " + e.Stamp
                                     : std::to_string(e.Code) + " " + e.Text);
  }
  // Part 4 is well formed but missing from the list: the part without a length drops the whole
  // connection, including what was received behind it, and the next slice is number 5 from the
  // second connection.
  EXPECT_EQ(seen, (std::vector<std::string>{"1 -", "2 1-2-2003 04:05:06.007", "-1027 Illegal Content-Length", "5 -"}));
}

// Maps the status of the stream's reply to an error code and text. 404 and 401 share -1011 and
// differ in the text alone, while 503 has a code and a text of its own.
TEST_F(MetaBufferTest, HttpErrorsOfTheStream) {
  struct SCase {
    const char* Status;
    int32_t Code;
    const char* Text;
  } cases[] = {
      {"404 Not Found", -1011, "HTTP error:404"},
      {"503 Service Unavailable", -1025, "Service Unavailable Error"},
      {"401 Unauthorized", -1011, "HTTP error:401"},  // no Digest challenge: an ordinary error
      {"500 Internal Server Error", -1001, "HTTP error:500"},
  };
  for (const SCase& c : cases) {
    // Each case has its own recorder, because an event left from the case before could satisfy the
    // wait too early. Open ties the buffer to the fixture's recorder, so Initialize is called
    // directly here.
    CEvents events;
    CFakeCamera camera([&](const std::string&, size_t, CFakeCamera::CConnection& cam) {
      cam.Send(std::string("HTTP/1.0 ") + c.Status + "\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
    });
    // With a pause of a minute the single request counted below cannot be followed by a retry, and
    // a StopMonitor that sat out the pause would show as a very slow test.
    CQuickBuffer buffer(60000);
    ASSERT_EQ(buffer.Initialize(nullptr, "Gate 1", "127.0.0.1", camera.Port(), 4, 2000, 0, "mta", "/metadata.cgi",
                                "admin", "secret", &CEvents::Callback, 0, &events, nullptr, 7, 1, ""),
              kMetaOk);
    ASSERT_EQ(buffer.StartMonitor(2000, false), kMetaOk);
    const std::vector<SEvent> seen = events.WaitForCode(c.Code);
    // The pause after the error ends on the stop request.
    buffer.StopMonitor();
    // Read after the stop on purpose: the result of the failed stream has to survive StopMonitor.
    EXPECT_EQ(buffer.GetResult(), c.Code) << c.Status;
    bool found = false;
    for (const SEvent& e : seen) found |= e.Code == c.Code && e.Text == c.Text;
    EXPECT_TRUE(found) << c.Status;
    EXPECT_EQ(camera.Requests().size(), 1u) << c.Status;
  }
}

// The camera refuses every request with a Digest challenge. The first refusal is answered at once
// with the digest credentials; the second is reported as an HTTP error and followed by the pause,
// so a wrong password does not produce a stream of requests.
TEST_F(MetaBufferTest, DigestChallengeAnsweredOnceAndAWrongPasswordPaced) {
  CFakeCamera camera([&](const std::string&, size_t, CFakeCamera::CConnection& c) {
    c.Send(
        "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\"\r\n\r\n");
  });
  CQuickBuffer buffer(60000);
  Open(buffer, camera);
  buffer.SetDigestCredentials("viewer", "wrong");
  ASSERT_EQ(buffer.StartMonitor(2000, false), kMetaOk);
  ASSERT_TRUE(camera.WaitForRequests(2));
  const std::vector<SEvent> events = m_Events.WaitForCode(-1011);
  buffer.StopMonitor();
  const std::vector<std::string> requests = camera.Requests();
  ASSERT_EQ(requests.size(), 2u);  // the second 401 waits out the pause
  // The first request carries the Basic pair given to Initialize, not the credentials set for
  // Digest.
  EXPECT_NE(requests[0].find("Authorization: Basic YWRtaW46c2VjcmV0\r\n"), std::string::npos);
  // rfind with position 0 can match just at the start, so comparing with 0 is a starts-with test.
  // It pins the Authorization header directly behind the request line.
  EXPECT_EQ(requests[1].rfind("GET /metadata.cgi HTTP/1.0\r\nAuthorization: Digest username=\"viewer\"", 0), 0u)
      << requests[1];
  bool httpError = false;
  for (const SEvent& e : events) httpError |= e.Code == -1011 && e.Text == "HTTP error:401";
  EXPECT_TRUE(httpError);
}

// Three lengths that must be refused: no number, a negative one, and one that is too large. A
// length of 3000 still reaches the callback in the first test, while 30000 is turned away here
// before any slice is made.
TEST_F(MetaBufferTest, BadPartLengthsDropTheConnectionAndReconnect) {
  for (const char* length : {"abc", "-5", "30000"}) {
    CEvents events;
    CFakeCamera camera([&](const std::string&, size_t number, CFakeCamera::CConnection& c) {
      c.Send(kStreamHead);
      if (number == 1) {
        c.Send(std::string("\r\n--myboundary\r\nContent-Length: ") + length + "\r\nTimStamp: 1\r\n\r\n" + Frame(1));
      } else {
        c.Send(Part(Frame(2), 2));
      }
    });
    CQuickBuffer buffer(10);
    ASSERT_EQ(buffer.Initialize(nullptr, "Gate 1", "127.0.0.1", camera.Port(), 4, 2000, 0, "mta", "/metadata.cgi",
                                "admin", "secret", &CEvents::Callback, 0, &events, nullptr, 7, 1, ""),
              kMetaOk);
    ASSERT_EQ(buffer.StartMonitor(2000, false), kMetaOk);
    const std::vector<SEvent> seen = events.WaitForSlices(1);
    // Asked before the stop: losing a connection to a bad part leaves the buffer in the monitoring
    // state, because it reconnects by itself.
    EXPECT_EQ(buffer.GetMonitorState(), CMetaBuffer::eMonitoring) << length;
    buffer.StopMonitor();
    ASSERT_FALSE(seen.empty()) << length;
    // The error has to be the very first event. A slice with stamp 1 ahead of it would mean that
    // the body had been delivered in spite of its length.
    EXPECT_EQ(seen.front().Code, -1027) << length;
    EXPECT_EQ(seen.front().Text, "Illegal Content-Length") << length;
    EXPECT_EQ(CEvents::Slices(seen).front().Info.timeStamp, 2u) << length;
  }
}

TEST_F(MetaBufferTest, SilenceEndsInATimeOutAndAReconnection) {
  CFakeCamera camera([&](const std::string&, size_t number, CFakeCamera::CConnection& c) {
    c.Send(kStreamHead);
    // The first connection sends the stream head and then falls silent for longer than the 300 ms
    // given to StartMonitor. The time-out must therefore be the first event, and part 9 arrives
    // through a later request.
    if (number == 1) c.Hold();
    c.Send(Part(Frame(9), 9));
  });
  CQuickBuffer buffer(10);
  Open(buffer, camera);
  ASSERT_EQ(buffer.StartMonitor(300, false), kMetaOk);
  const std::vector<SEvent> events = m_Events.WaitForSlices(1);
  buffer.StopMonitor();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].Code, -1006);
  EXPECT_EQ(events[0].Text, "Receive Timeout");
  EXPECT_EQ(CEvents::Slices(events).front().Info.timeStamp, 9u);
  EXPECT_GE(camera.Requests().size(), 2u);
}

// StartMonitor with true asks the camera for its date format and its versions before it opens the
// stream. The case with moving-object version 1.3.12 streams; the one with 2.0.1 ends in -1034
// before the stream is requested.
TEST_F(MetaBufferTest, CameraInquiriesSetTheDateFormatTheScaleAndRefuseAVersion) {
  struct SCase {
    const char* Versions;
    bool Streams;
  } cases[] = {
      {"MovingObjectDetectionVersion=1.3.12&UnattendedObjectDetectionVersion=1.0.2", true},
      {"MovingObjectDetectionVersion=2.0.1&UnattendedObjectDetectionVersion=1.0.2", false},
  };
  for (const SCase& c : cases) {
    CEvents events;
    CFakeCamera camera([&](const std::string& request, size_t, CFakeCamera::CConnection& cam) {
      if (request.find("inq=system") != std::string::npos) {
        cam.Send(CgiReply("TimeZone=0&DateFormat=dmy&Other=1"));
      } else if (request.find("inq=metadata") != std::string::npos) {
        cam.Send(CgiReply(c.Versions));
      } else {
        cam.Send(kStreamHead);
        // The first part writes its date day first, as the DateFormat=dmy reply announces. Both
        // frames are 640 by 480, so the second one shows that a known scale is not reported as
        // changed again.
        cam.Send(Part(Frame(1, 640, 480), 1, "14-12-2026 Mon 10:20:30") + Part(Frame(2, 640, 480), 2));
      }
    });
    CQuickBuffer buffer(60000);
    // Starting values that differ from the expected 0, 640 and 480, so the checks below fail if
    // nothing is written through the pointers.
    int16_t divisor = 2;
    int32_t width = 320, height = 240;
    ASSERT_EQ(buffer.Initialize(nullptr, "Gate 1", "127.0.0.1", camera.Port(), 4, 2000, 0, "mta", "/metadata.cgi",
                                "admin", "secret", &CEvents::Callback, 0, &events, nullptr, 7, 1, ""),
              kMetaOk);
    buffer.SetScaleTargets(&divisor, &width, &height);
    buffer.SetInquiryPaths("/command/inquiry.cgi?inq=metadata", "/command/inquiry.cgi?inq=system");
    ASSERT_EQ(buffer.StartMonitor(2000, true), kMetaOk);
    if (c.Streams) {
      const std::vector<SEvent> slices = CEvents::Slices(events.WaitForSlices(2));
      buffer.StopMonitor();
      // Exactly two: the handler closes after its two parts, and the pause of a minute keeps the
      // buffer from fetching them again.
      ASSERT_EQ(slices.size(), 2u);
      int32_t dmo[3], dso[3];
      buffer.GetVersions(dmo, dso);
      EXPECT_EQ(std::vector<int32_t>(dmo, dmo + 3), (std::vector<int32_t>{1, 3, 12}));
      EXPECT_EQ(std::vector<int32_t>(dso, dso + 3), (std::vector<int32_t>{1, 0, 2}));
      // Day-month-year: the same instant as the year-first form.
      CMetaRingBuffer ymd;
      SMetaSlice expected;
      const std::string header = "CamTim: 2026-12-14 Mon 10:20:30\r\n";
      // A ring buffer that was told no date format parses the same moment written year first,
      // which gives the reference value without a fixed number that would depend on how the time
      // is counted.
      ymd.ParseHeader(header.c_str(), static_cast<int32_t>(header.size()), expected);
      EXPECT_EQ(slices[0].Info.camTime, expected.camTime);
      // 640 wide: no divisor, the plane's size instead; learnt once.
      EXPECT_EQ(divisor, 0);
      EXPECT_EQ(width, 640);
      EXPECT_EQ(height, 480);
      EXPECT_EQ(slices[0].ScaleChanged, 1);
      EXPECT_EQ(slices[1].ScaleChanged, 0);
      EXPECT_TRUE(buffer.IsScaleKnown());
      EXPECT_FALSE(slices[0].RawPart);
    } else {
      const std::vector<SEvent> seen = events.WaitForCode(-1034);
      buffer.StopMonitor();
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back().Text, "DMO version unmatch");
      // The two requests are the date-format and the version inquiry.
      EXPECT_EQ(camera.Requests().size(), 2u);  // no stream request
    }
  }
}

// Queues 25 commands before the thread starts. The first one is kept, and of the 24 behind it the
// newest 20 remain, so commands 1 to 4 are dropped and 0, then 5 to 24, reach the camera in that
// order.
TEST_F(MetaBufferTest, QueuedCommandsAreSentBetweenPartsAndCutToTwenty) {
  CFakeCamera camera([&](const std::string& request, size_t, CFakeCamera::CConnection& c) {
    if (request.rfind("GET /cmd", 0) == 0) {
      c.Send(CgiReply(""));
    } else {
      c.StreamUntilClosed(1);
    }
  });
  CQuickBuffer buffer(60000);
  Open(buffer, camera);
  for (int32_t i = 0; i < 25; ++i) buffer.QueueCameraCommands(("/cmd" + std::to_string(i)).c_str(), nullptr);
  ASSERT_EQ(buffer.StartMonitor(2000, false), kMetaOk);
  // One stream request plus 21 commands make 22.
  ASSERT_TRUE(camera.WaitForRequests(22));
  buffer.StopMonitor();
  std::vector<std::string> commands;
  for (const std::string& request : camera.Requests()) {
    // Cuts the path out of the request line: "GET " takes four characters, so for "GET /cmd7
    // HTTP/1.0" the next space is at 9 and 9 - 4 = 5 characters give "/cmd7".
    if (request.rfind("GET /cmd", 0) == 0) commands.push_back(request.substr(4, request.find(' ', 4) - 4));
  }
  std::vector<std::string> expected = {"/cmd0"};
  for (int32_t i = 5; i < 25; ++i) expected.push_back("/cmd" + std::to_string(i));
  EXPECT_EQ(commands, expected);
}

// Walks one buffer through its states: a failed Initialize may be followed by a good one, a second
// start is refused while the first is running, and a stopped buffer can be started again without
// initialising it anew.
TEST_F(MetaBufferTest, StartAndStopStates) {
  CFakeCamera camera([&](const std::string&, size_t, CFakeCamera::CConnection& c) { c.StreamUntilClosed(1); });
  CMetaBuffer buffer;
  // The .invalid domain is reserved and does not resolve, so this fails at the name lookup.
  EXPECT_EQ(buffer.Initialize(nullptr, "Gate 1", "no-such-host.invalid", 80, 4, 2000, 0, "mta", "/m", "a", "b",
                              nullptr, 0, nullptr, nullptr, 7, 1, ""),
            -1021);
  Open(buffer, camera);
  EXPECT_EQ(buffer.StartMonitor(0, false), kMetaErrParameter);
  EXPECT_EQ(buffer.StartRecording(), kMetaErrState);  // not monitoring
  ASSERT_EQ(buffer.StartMonitor(2000, false), kMetaOk);
  EXPECT_EQ(buffer.StartMonitor(2000, false), -1022);
  // Makes sure that slices have arrived before the stop; otherwise the count of 0 below would say
  // nothing about StopMonitor emptying the buffer.
  m_Events.WaitForSlices(1);
  EXPECT_EQ(buffer.StopMonitor(), kMetaOk);
  EXPECT_EQ(buffer.GetMonitorState(), CMetaBuffer::eIdle);
  EXPECT_EQ(buffer.GetSliceCount(), 0u);
  ASSERT_EQ(buffer.StartMonitor(2000, false), kMetaOk);  // again after a stop
  buffer.StopMonitor();
}

// Calls the scale calculation directly, without a stream. Up to 320 wide the divisor is 320 /
// width and the plane size is left alone: 160 gives 2. At 640 the divisor becomes 0 and the plane
// takes the frame's own size. A width of 0 leaves all three targets untouched.
TEST(MetaScale, CameraBlockWidths) {
  struct SCase {
    uint16_t Width, Height;
    bool Learnt;
    int16_t Divisor;
    int32_t PlaneWidth, PlaneHeight;
  } cases[] = {
      {0, 0, false, 7, 1, 1},     // no camera block
      {0, 240, false, 7, 1, 1},   // no divisor from a width of 0: still unknown
      {160, 120, true, 2, 1, 1},  // 320 / 160
      {320, 240, true, 1, 1, 1},
      {640, 480, true, 0, 640, 480},  // wider: the plane's own size
  };
  CHkqMetaBinary reader;
  ASSERT_EQ(0, reader.Allocate(CHkqMetaBinary::kTimeBlock | CHkqMetaBinary::kCameraBlock, 1000));
  for (const SCase& c : cases) {
    const Bytes frame = MetaFrame(1, 1, {{1, 1, 1, 2, 2}}, c.Width, c.Height);
    // 7, 1 and 1 are results no learnt case produces for the divisor and plane size it writes, so
    // an untouched target can be told from a written one.
    int16_t divisor = 7;
    int32_t width = 1, height = 1;
    EXPECT_EQ(c.Learnt, LearnMetaScale(reader, frame.data(), static_cast<int32_t>(frame.size()), &divisor, &width,
                                       &height))
        << c.Width;
    EXPECT_EQ(c.Divisor, divisor) << c.Width;
    EXPECT_EQ(c.PlaneWidth, width) << c.Width;
    EXPECT_EQ(c.PlaneHeight, height) << c.Width;
  }
}

// The control object's stream operations against a camera reached through a proxy.
class ControlMetaDataStreamTest : public MetaBufferTest {
 protected:
  void SetUp() override {
    // The base goes first, so that the log directory is set before the control object exists.
    MetaBufferTest::SetUp();
    m_Control = std::make_unique<CControlMetaData>(m_Storage / "CtrlMetaData.ini");
  }
  void TearDown() override {
    // The reverse of SetUp: the control object is destroyed while the logger still has its
    // directory and the recorder is still alive.
    m_Control.reset();
    MetaBufferTest::TearDown();
  }
  // The path of each request line, in order.
  static std::vector<std::string> Paths(const std::vector<std::string>& requests) {
    std::vector<std::string> paths;
    // Skips the four characters of "GET " and cuts before " HTTP/1.0", so an absolute URL sent to
    // a proxy is returned whole.
    for (const std::string& request : requests) paths.push_back(request.substr(4, request.find(" HTTP/1.0") - 4));
    return paths;
  }

  // Answers the date-format and version inquiries, streams the metadata and accepts any
  // other command.
  static void AnsweringCamera(const std::string& request, size_t, CFakeCamera::CConnection& c) {
    // Searches the whole request for a fragment instead of comparing paths, because the target is
    // an absolute URL when this handler plays the proxy and a bare path when tinyproxy has
    // forwarded it.
    if (request.find("inq=system") != std::string::npos) {
      c.Send(CgiReply("DateFormat=ymd"));
    } else if (request.find("inq=metadata") != std::string::npos) {
      c.Send(CgiReply("MovingObjectDetectionVersion=1.2.0&UnattendedObjectDetectionVersion=1.0.0"));
    } else if (request.find("metadata.cgi") != std::string::npos) {
      c.StreamUntilClosed(1);
    } else {
      c.Send(CgiReply(""));
    }
  }

  std::unique_ptr<CControlMetaData> m_Control;
};

// A fake camera plays the proxy, so the test sees the absolute URLs exactly as sent. The inquiry
// commands are kept in the settings with the camera's address in front; the second round would
// show that address twice if it were added to a command that already has it.
TEST_F(ControlMetaDataStreamTest, MonitoringThroughAProxyKeepsOnePrefix) {
  CFakeCamera proxy(AnsweringCamera);
  auto request = [&](int32_t timeoutSeconds) {
    return m_Control->StartMonitoringRequest(0, m_Storage.Path().c_str(), "Gate 1", "cam.local", 8080, "admin",
                                             "secret", 16, timeoutSeconds, "127.0.0.1", proxy.Port(),
                                             &CEvents::Callback, &m_Events, 8, 8);
  };
  // The time-out is given in seconds. 1 and 7201 are refused and leave the slot empty, while 3 is
  // accepted and read back as 3000 ms.
  EXPECT_EQ(request(1), kMetaErrParameter);
  EXPECT_EQ(request(7201), kMetaErrParameter);
  EXPECT_EQ(m_Control->GetMetaBuffer(0), nullptr);
  for (int32_t round = 0; round < 2; ++round) {
    ASSERT_EQ(request(3), kMetaOk);
    EXPECT_EQ(request(3), -1022);  // the slot holds a buffer
    EXPECT_EQ(m_Control->GetStreamTimeout(), 3000);
    ASSERT_EQ(m_Control->StartMonitoring(0), kMetaOk);
    // The recorder is not emptied between rounds, so in the second round this returns at once and
    // the request count on the next line does the waiting.
    m_Events.WaitForSlices(1);
    // Each round makes four requests: two inquiries, the stream and the moving-object command.
    ASSERT_TRUE(proxy.WaitForRequests(4 * (round + 1)));
    m_Control->StopMonitoring(0);
    // Frees the slot; without it the next round's request would get -1022.
    m_Control->ReleaseMetaBuffer(0);
  }
  EXPECT_EQ(m_Control->GetMetaBuffer(0), nullptr);
  const std::vector<std::string> paths = Paths(proxy.Requests());
  ASSERT_GE(paths.size(), 4u);
  const SMetaSettings& settings = m_Control->GetSettings();
  EXPECT_STREQ(settings.GetVersionCommand, "http://cam.local:8080/command/inquiry.cgi?inq=metadata");
  EXPECT_STREQ(settings.GetDateFormatCommand, "http://cam.local:8080/command/inquiry.cgi?inq=system");
  // Date format and versions, then the stream and, on a connection of its own, the
  // moving-object command; the same again after the second request.
  const std::vector<std::string> expected = {
      settings.GetDateFormatCommand, settings.GetVersionCommand,
      "http://cam.local:8080" + std::string(settings.GetMetaCommand) + "1",
      "http://cam.local:8080" + std::string(settings.SetDmoCommand) + "8,8"};
  // Looks at the first four and the last four requests, one group for each round.
  for (size_t first : {size_t{0}, paths.size() - 4}) {
    EXPECT_EQ(paths[first], expected[0]);
    EXPECT_EQ(paths[first + 1], expected[1]);
    std::vector<std::string> rest(paths.begin() + static_cast<ptrdiff_t>(first) + 2,
                                  paths.begin() + static_cast<ptrdiff_t>(first) + 4);
    // The stream and the command use separate connections and may arrive either way round. Sorting
    // removes that, and expected[3] stands first below because it sorts before expected[2].
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{expected[3], expected[2]}));
  }
}

// Preparing the detection in preview mode sends two commands, the first with a changed release
// time and the values 12 and 16, the second exactly as the settings hold it.
TEST_F(ControlMetaDataStreamTest, PreviewSendsTheStationaryCommandPair) {
  CFakeCamera camera([&](const std::string& request, size_t, CFakeCamera::CConnection& c) {
    if (request.find("/preview.cgi") != std::string::npos) {
      c.StreamUntilClosed(1);
    } else {
      c.Send(CgiReply(""));
    }
  });
  ASSERT_EQ(m_Control->StartPreviewRequest(1, nullptr, "Gate 1", "127.0.0.1", camera.Port(), 16, 10, "", 0,
                                           &CEvents::Callback, &m_Events, "/preview.cgi", "admin", "secret", "d",
                                           "p", 12, 16),
            kMetaOk);
  EXPECT_EQ(m_Control->GetMetaBuffer(1)->GetStreamRequest().rfind("GET /preview.cgi HTTP/1.0\r\n", 0), 0u);
  ASSERT_EQ(m_Control->PrepareDetectingToCamera(1, false), kMetaOk);
  ASSERT_EQ(m_Control->StartMonitoring(1), kMetaOk);  // preview: no inquiries, no moving-object command
  // The stream request and the two commands.
  ASSERT_TRUE(camera.WaitForRequests(3));
  m_Control->ReleaseMetaBuffer(1);
  std::vector<std::string> paths = Paths(camera.Requests());
  ASSERT_EQ(paths.size(), 3u);
  // The stream and the commands come on connections of their own: only the commands' order holds.
  const auto stream = std::find(paths.begin(), paths.end(), "/preview.cgi");
  ASSERT_NE(stream, paths.end());
  paths.erase(stream);
  const std::string dso = m_Control->GetSettings().SetDsoCommand;
  std::string patched = dso;
  // "ReleaseTime=" has 12 characters and six digits follow, so offset 17 is the last digit: 025959
  // becomes 025950 in the first command.
  patched[patched.find("ReleaseTime=025959") + 17] = '0';
  EXPECT_EQ(paths[0], patched + "12,16");
  EXPECT_EQ(paths[1], dso);
}

// The same through tinyproxy: it forwards only requests whose target is one absolute URL,
// and hands the camera its path.
TEST_F(ControlMetaDataStreamTest, MonitoringThroughTinyproxy) {
  if (!std::filesystem::exists("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  CFakeCamera camera(AnsweringCamera);
  socket_peers::CProxy proxy;
  ASSERT_TRUE(proxy.Start(m_Storage));
  ASSERT_EQ(m_Control->StartMonitoringRequest(0, m_Storage.Path().c_str(), "Gate 1", "127.0.0.1", camera.Port(),
                                              "admin", "secret", 16, 3, "127.0.0.1", proxy.Port(),
                                              &CEvents::Callback, &m_Events, 8, 8),
            kMetaOk);
  ASSERT_EQ(m_Control->StartMonitoring(0), kMetaOk);
  const std::vector<SEvent> slices = CEvents::Slices(m_Events.WaitForSlices(2));
  ASSERT_TRUE(camera.WaitForRequests(4));
  m_Control->StopMonitoring(0);
  m_Control->ReleaseMetaBuffer(0);
  ASSERT_GE(slices.size(), 2u);
  EXPECT_EQ(slices[0].Data, Frame(1));

  std::vector<std::string> paths;
  // Cuts at " HTTP/1." without the minor version, because the proxy writes the request line that
  // the camera sees.
  for (const std::string& request : camera.Requests()) paths.push_back(request.substr(4, request.find(" HTTP/1.") - 4));
  ASSERT_GE(paths.size(), 4u);
  const SMetaSettings& settings = m_Control->GetSettings();
  // The same inquiry that went to the fake proxy as an absolute URL arrives here as a bare path.
  EXPECT_EQ(paths[0], "/command/inquiry.cgi?inq=system");
  EXPECT_EQ(paths[1], "/command/inquiry.cgi?inq=metadata");
  std::vector<std::string> rest(paths.begin() + 2, paths.begin() + 4);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{std::string(settings.SetDmoCommand) + "8,8",
                                            std::string(settings.GetMetaCommand) + "1"}));
}

// lighttpd with a Digest area in front of a CGI that streams three parts and ends.
class CDigestStreamServer {
 public:
  // Writes a streaming script, a password file and a configuration into the temporary folder, then
  // starts lighttpd in the foreground and waits for its "server started" message. The result says
  // whether that worked.
  bool Start(const std::string& frame) {
    const std::string root = m_Folder / "htdocs";
    std::filesystem::create_directories(root);
    std::string hex;
    // The frame goes into the script as hex text, since raw bytes could break a Python literal:
    // 0xff becomes "ff". The loop variable is unsigned because a negative char shifted right would
    // index before the digit table.
    for (unsigned char c : frame) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    CTempFolder::WriteText(
        root + "/metadata.cgi",
        "import sys\nout = sys.stdout.buffer\nframe = bytes.fromhex('" + hex +
            "')\nout.write(b'Content-Type: multipart/x-mixed-replace;boundary=myboundary\\r\\n\\r\\n')\n"
            "for stamp in (1, 2, 3):\n"
            "    out.write(b'\\r\\n--myboundary\\r\\nContent-Type: application/octet-stream\\r\\n'\n"
            "              b'Content-Length: %d\\r\\nCamTim: 2026-12-14 Mon 10:20:30\\r\\n'\n"
            "              b'TimStamp: %d\\r\\n\\r\\n' % (len(frame), stamp) + frame)\n"
            "out.flush()\n");
    // Written by Python, independently of the client's hashing.
    const std::string users = m_Folder.Write(
        "digest.users",
        RunPython("import hashlib\nprint('viewer:cam:' + hashlib.md5(b'viewer:cam:secret').hexdigest())") + "\n");
    m_Port = socket_peers::FindFreePort();
    // The request-header logging switched on here is what NextScheme reads; without it no
    // Authorization line would appear in the output.
    const std::string config = m_Folder.Write(
        "lighttpd.conf",
        "server.document-root = \"" + root + "\"\nserver.port = " + std::to_string(m_Port) +
            "\nserver.bind = \"127.0.0.1\"\n"
            "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_cgi\")\n"
            "debug.log-request-header = \"enable\"\n"
            "cgi.assign = ( \".cgi\" => \"/usr/bin/python3\" )\n"
            "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" + users + "\"\n"
            "auth.require = ( \"/\" => ( \"method\" => \"digest\", \"realm\" => \"cam\", "
            "\"require\" => \"valid-user\" ) )\n");
    return socket_peers::StartAndAwait(m_Process, {"/usr/sbin/lighttpd", "-D", "-f", config}, "server started");
  }
  int32_t Port() const { return m_Port; }
  // The scheme of the next request's Authorization ("Basic", "Digest"); empty when none came
  // within the time.
  std::string NextScheme(int timeoutMs = 10000) {
    std::string line;
    while (m_Process.ReadLine(line, timeoutMs)) {
      const size_t at = line.find("Authorization: ");
      if (at != std::string::npos) return line.substr(at + 15, line.find(' ', at + 15) - at - 15);
    }
    return std::string();
  }

 private:
  // Declared before the process and therefore destroyed after it, so the script and the
  // configuration outlive the object that runs the server.
  CTempFolder m_Folder;
  CPeerProcess m_Process;
  int32_t m_Port = -1;
};

// The stream behind a real Digest area: the challenge to the Basic request is answered once
// and the stream follows; a wrong password gets its 401 as an HTTP error and waits out the
// pause instead of asking again at once.
TEST_F(MetaBufferTest, LighttpdDigestAreaInFrontOfAStreamingCgi) {
  if (!std::filesystem::exists("/usr/sbin/lighttpd")) GTEST_SKIP() << "lighttpd is not installed";
  struct SCase {
    const char* Password;
    bool Streams;
  };
  for (const SCase& c : {SCase{"secret", true}, SCase{"wrong", false}}) {
    SCOPED_TRACE(c.Password);
    CDigestStreamServer server;
    ASSERT_TRUE(server.Start(Frame(1)));
    CEvents events;
    CQuickBuffer buffer(60000);
    ASSERT_EQ(buffer.Initialize(nullptr, "Gate 1", "127.0.0.1", server.Port(), 16, 5000, 0, "mta", "/metadata.cgi",
                                "admin", "secret", &CEvents::Callback, 0, &events, nullptr, 7, 1, ""),
              kMetaOk);
    buffer.SetDigestCredentials("viewer", c.Password);
    ASSERT_EQ(buffer.StartMonitor(5000, false), kMetaOk);
    std::vector<SEvent> seen;
    if (c.Streams) {
      // All three parts come from one CGI run. The pause of a minute then keeps the buffer from
      // asking for the stream again.
      seen = events.WaitForSlices(3);
    } else {
      seen = events.WaitForCode(-1011);
    }
    // The pause after the stream or the error ends on the stop request.
    buffer.StopMonitor();
    EXPECT_EQ(server.NextScheme(), "Basic");
    EXPECT_EQ(server.NextScheme(), "Digest");
    // The thread has ended: a third request would have been logged already.
    EXPECT_EQ(server.NextScheme(500), "");
    const std::vector<SEvent> slices = CEvents::Slices(seen);
    bool httpError = false;
    for (const SEvent& e : seen) httpError |= e.Code == -1011 && e.Text == "HTTP error:401";
    if (c.Streams) {
      ASSERT_EQ(slices.size(), 3u);
      EXPECT_EQ(slices[2].Data, Frame(1));
      EXPECT_EQ(slices[2].Info.timeStamp, 3u);
      EXPECT_FALSE(httpError);
    } else {
      EXPECT_TRUE(slices.empty());
      EXPECT_TRUE(httpError);
    }
  }
}

// Checks the order of the refusals: no buffer in the slot, then no store, then the arguments. The
// -1 passed to RecordMetaPreAlarm is wrong from the first call on, but is reported as a parameter
// error once both the buffer and the store are there.
TEST_F(ControlMetaDataStreamTest, RecordingNeedsABufferAndAStore) {
  EXPECT_EQ(m_Control->RecordMetaPreAlarm(0, 1, 7, nullptr, "Gate 1", -1), kMetaErrNotReady);
  EXPECT_EQ(m_Control->StopRecording(0), kMetaErrNotReady);
  EXPECT_EQ(m_Control->StartMonitoring(0), kMetaErrNotReady);
  EXPECT_EQ(m_Control->PrepareDetectingToCamera(0, true), kMetaErrNotReady);
  // A buffer that did not initialise leaves the slot free.
  EXPECT_EQ(m_Control->StartMonitoringRequest(0, nullptr, "Gate 1", "no-such-host.invalid", 80, "a", "b", 16, 10, "",
                                              0, nullptr, nullptr, 8, 8),
            -1021);
  EXPECT_EQ(m_Control->GetMetaBuffer(0), nullptr);
  // Succeeds without a camera behind the port: the request sets the buffer up, and monitoring is
  // not started in this test.
  ASSERT_EQ(m_Control->StartMonitoringRequest(0, nullptr, "Gate 1", "127.0.0.1", 9, "a", "b", 16, 10, "", 0,
                                              nullptr, nullptr, 8, 8),
            kMetaOk);
  EXPECT_EQ(m_Control->RecordMetaPreAlarm(0, 1, 7, nullptr, "Gate 1", -1), kMetaErrNotReady);  // no store
  CSaveMeta store(nullptr, nullptr, nullptr);
  ASSERT_EQ(m_Control->SetSaveMetaPtr(&store), kMetaOk);
  EXPECT_EQ(m_Control->RecordMetaPreAlarm(0, 1, 7, nullptr, "Gate 1", -1), kMetaErrParameter);
  EXPECT_NE(Log().find("Invalid lSec: -1."), std::string::npos);
  EXPECT_NE(Log().find("m_pMetaBuffer[0] is NULL."), std::string::npos);
}

}  // namespace
