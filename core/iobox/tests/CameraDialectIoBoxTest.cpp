/*
 * Checks the requests two camera boxes queue and how they read the replies. Each test enables
 * pins, runs idle passes at chosen times, takes the queued GET targets off the queue instead of
 * sending them, and hands reply bodies back to the box. Targets() and Take() empty the request
 * queue and the event list, so an expectation covers only what happened since the last call, and
 * moving such a call changes what the next one sees. Pin type 0 is an input and type 3 an output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/iobox/CorvellJqmQ18IoBox.h"
#include "core/iobox/CorvellVtzQ30IoBox.h"
#include "core/iobox/tests/CameraIoBoxTestSupport.h"

namespace {

using SEvent = std::tuple<int32_t, int32_t, std::string>;
using SEvents = std::vector<SEvent>;
using SStrings = std::vector<std::string>;

class CTestQ30 : public TDrivenCameraBox<CCorvellVtzQ30IoBox> {
 public:
  // True means the pass had nothing to send, false that it queued a request.
  bool Pass(CDateTime now) { return RunIdlePass(now); }
  using CIoBox::GetIdleCloseSpan;
  void SetPollInterval(int32_t ms) { m_PollInterval.SetValue(ms); }
  void SetCredentials(const char* user, const char* password) {
    m_UserName.SetValue(CStdStr(user));
    m_Password.SetValue(CStdStr(password));
  }
};

class CTestQ18 : public TDrivenCameraBox<CCorvellJqmQ18IoBox> {
 public:
  void Pass(CDateTime now) { RunIdlePass(now); }
  void SetCredentials(const char* user, const char* password) {
    m_UserName.SetValue(CStdStr(user));
    m_Password.SetValue(CStdStr(password));
  }
  // Relies on the base constructor having created the transport, and on that port being a TCP/IP
  // one, since the static cast does not check it.
  CStdStr PortServerName() { return static_cast<CTcpIpPort*>(GetPort())->GetServerName(); }
};

TEST(VtzQ30IoBox, OutputsGoOutOnePerPassWithTheirPulses) {
  CTestQ30 box;
  EXPECT_EQ(box.GetPinCount(), 5);
  // Output 2 starts as a copy of output 1 with another number; Enable() then gives the two their
  // own settings.
  CIoBox::CIoPin second = box.GetPin(1, 3);
  second.PinNumber = 2;
  box.AddPin(second);
  box.Enable(1, 3, false, 3000);
  box.Enable(2, 3, true);
  box.Take();

  ASSERT_TRUE(box.SetOutput(1, 1, {}));
  ASSERT_TRUE(box.SetOutput(2, 1, {}));
  box.Take();
  // Two outputs are waiting, but a pass sends one request only, so output 2 has to wait for the
  // next pass. The slash switches on, the backslash off.
  EXPECT_FALSE(box.Pass(kNoon));
  EXPECT_EQ(box.Targets(), SStrings{"/cgi-bin/io/output.cgi?action=1:/"});
  // The inverted output is driven to the camera's rest level.
  EXPECT_FALSE(box.Pass(AfterMs(kNoon, 10)));
  EXPECT_EQ(box.Targets(), SStrings{"/cgi-bin/io/output.cgi?action=2:\\"});
  // Nothing more to send and no input enabled: the pulse is still running.
  EXPECT_TRUE(box.Pass(AfterMs(kNoon, 2999)));
  EXPECT_TRUE(box.Targets().empty());
  EXPECT_TRUE(box.Take().empty());

  // The pulse runs from the pass that sent the "on" request: at 2999 ms it is still running, at
  // exactly 3000 ms it is over and the "off" request goes out.
  EXPECT_FALSE(box.Pass(AfterMs(kNoon, 3000)));
  EXPECT_EQ(box.Targets(), SStrings{"/cgi-bin/io/output.cgi?action=1:\\"});
  // The pin number is the second value of the event. Sending "on" raised no event of its own, so
  // this one reports the fall back to off.
  EXPECT_EQ(box.Take(), (SEvents{{4, 1, "Set Output"}}));
  EXPECT_EQ(box.GetOutputPinState(1), 0);
  // An ended pulse is finished: a whole pulse length later the "off" request is not repeated.
  EXPECT_TRUE(box.Pass(AfterMs(kNoon, 6000)));
  EXPECT_TRUE(box.Targets().empty());

  // A clock set back ends a running pulse as well.
  ASSERT_TRUE(box.SetOutput(1, 1, {}));
  EXPECT_FALSE(box.Pass(kNoon));
  EXPECT_EQ(box.Targets(), SStrings{"/cgi-bin/io/output.cgi?action=1:/"});
  // One millisecond before the start of the pulse is enough to end it; otherwise the output would
  // stay on until the clock had caught up.
  EXPECT_FALSE(box.Pass(AfterMs(kNoon, -1)));
  EXPECT_EQ(box.Targets(), SStrings{"/cgi-bin/io/output.cgi?action=1:\\"});
}

TEST(VtzQ30IoBox, IdleLimitWithoutInputsFollowsTheLongestPulse) {
  struct SCase {
    int32_t Pulse;
    int64_t LimitMs;
  };
  // The limits agree with the pulse plus 5000 ms, but at least 10000 ms: 8000 gives 13000, while
  // 5000 gives just 10000. The poll interval of 700 ms must not show in them, as no input is
  // polled.
  for (const SCase& c : {SCase{0, 10000}, SCase{5000, 10000}, SCase{8000, 13000}}) {
    CTestQ30 box;
    box.SetPollInterval(700);
    box.Enable(1, 3, false, c.Pulse);
    EXPECT_TRUE(box.Pass(kNoon));
    EXPECT_TRUE(box.IsAutoOpen());
    EXPECT_EQ(box.GetIdleCloseSpan().GetValue() / kTicksPerMillisecond, c.LimitMs) << c.Pulse;
    EXPECT_TRUE(box.Targets().empty());
  }
  // With an input the box polls and stays.
  CTestQ30 box;
  box.Enable(2, 0);
  // The first pass polls at once; the second, at the same time, is still within the poll interval
  // and has nothing to do.
  EXPECT_FALSE(box.Pass(kNoon));
  EXPECT_TRUE(box.Pass(kNoon));
  EXPECT_FALSE(box.IsAutoOpen());
}

TEST(VtzQ30IoBox, PollsTheEnabledInputsAndReadsTheirKeys) {
  CTestQ30 box;
  box.SetPollInterval(500);
  box.Enable(1, 0);
  box.Enable(3, 0, true);
  box.Enable(4, 0);
  EXPECT_FALSE(box.Pass(kNoon));
  // One request asks for all enabled inputs by number; input 2 is disabled and left out.
  EXPECT_EQ(box.Targets(), SStrings{"/cgi-bin/io/input.cgi?check=1,3,4"});
  // Within the interval the box waits; at its end it polls again.
  EXPECT_TRUE(box.Pass(AfterMs(kNoon, 499)));
  EXPECT_TRUE(box.Targets().empty());
  EXPECT_FALSE(box.Pass(AfterMs(kNoon, 500)));
  EXPECT_EQ(box.Targets().size(), 1u);

  struct SCase {
    const char* Reply;
    int32_t Input1;
    int32_t Input3;
    int32_t Input4;
  };
  // The cases run in order on one box, each starting from the states the one before left. The
  // third finds 0, 1, 0: input 1 goes on, "x" leaves input 3 at 1 and the missing key leaves input
  // 4 at 0. Input 3 is inverted, so its key 1 reads as state 0.
  const SCase cases[] = {
      {"input1=1\r\ninput3=1\r\ninput4=1\r\n", 1, 0, 1},
      {"input1=0\r\ninput3=0\r\ninput4=0\r\n", 0, 1, 0},
      // A missing key, a bad state and a key at the very end leave their inputs.
      {"input1=1\r\ninput3=x\r\n", 1, 1, 0},
      {"input3=1\r\ninput4=", 1, 0, 0},
  };
  for (const SCase& c : cases) {
    // The reply is accepted even when keys are missing or bad; only the pin states show what was
    // read.
    EXPECT_TRUE(box.Reply("IO Sense", c.Reply)) << c.Reply;
    EXPECT_EQ(box.GetPinState(1), c.Input1) << c.Reply;
    EXPECT_EQ(box.GetPinState(3), c.Input3) << c.Reply;
    EXPECT_EQ(box.GetPinState(4), c.Input4) << c.Reply;
  }
  box.Take();
  // The keys may be separated by "&" as well as by line ends. The states before are 1, 0, 0; the
  // inverted input 3 stays 0, so only inputs 1 and 4 raise an event.
  EXPECT_TRUE(box.Reply("IO Sense", "input1=0&input3=1&input4=1"));
  EXPECT_EQ(box.Take(), (SEvents{{3, 1, "Input Change"}, {3, 4, "Input Change"}}));
  // Other replies are not read as sensor replies.
  EXPECT_TRUE(box.Reply("IO Output", "input1=1"));
  EXPECT_EQ(box.GetPinState(1), 0);
}

TEST(VtzQ30IoBox, AuthorizesWithoutHostAndSendsThePathUnencoded) {
  CTestQ30 box;
  box.Enable(1, 3);
  ASSERT_TRUE(box.SetOutput(1, 0, {}));
  box.Pass(kNoon);
  // Called for its side effect: it keeps the command it popped in Last, whose header lines are
  // read next.
  box.Targets();
  EXPECT_EQ(Text(box.Last.GetCommand()), "") << "no credentials, no lines";
  box.SetCredentials("admin", "pa:ss");
  ASSERT_TRUE(box.SetOutput(1, 1, {}));
  box.Pass(kNoon);
  EXPECT_EQ(box.Targets(), SStrings{"/cgi-bin/io/output.cgi?action=1:/"});
  // The value is the Base64 form of user name, colon and password. The colon inside the password
  // does no harm, as the first colon ends the user name.
  EXPECT_EQ(Text(box.Last.GetCommand()), "Authorization: Basic YWRtaW46cGE6c3M=\r\n");
  auto* packetiser = dynamic_cast<CHttpPacketiser*>(box.GetPacketiser());
  ASSERT_NE(packetiser, nullptr);
  EXPECT_FALSE(packetiser->GetRewriteUrl());
  EXPECT_EQ(packetiser->GetUrlPrefix(), "");
  // Through a proxy the target names the encoder.
  auto* port = dynamic_cast<CTcpIpPort*>(box.GetPort());
  ASSERT_NE(port, nullptr);
  port->SetServerName("10.1.2.3");
  port->SetServerPort(8080);
  port->SetUseProxy(true);
  ASSERT_TRUE(box.SetOutput(1, 0, {}));
  box.Pass(kNoon);
  EXPECT_EQ(packetiser->GetUrlPrefix(), "http://10.1.2.3:8080");
}

TEST(JqmQ18IoBox, OutputsAreTriggersThatFallBackAtOnce) {
  CTestQ18 box;
  EXPECT_EQ(box.GetPinCount(), 3);
  // This box starts with colons between the zeros, where the shared camera transport has dots.
  EXPECT_EQ(box.PortServerName(), "0:0:0:0");
  box.Enable(1, 3);
  box.Enable(2, 3);
  box.Take();
  ASSERT_TRUE(box.SetOutput(1, 1, {}));
  ASSERT_TRUE(box.SetOutput(2, 1, {}));
  box.Take();
  box.Pass(kNoon);
  SStrings targets = box.Targets();
  ASSERT_EQ(targets.size(), 1u);
  // The time stamp is the local time of day with milliseconds: nine digits.
  const std::string head = "/cgi-bin/utility?&OP=OUTSENSOR1&ID=pelor&PW=pelor&TMP_CNT=";
  ASSERT_EQ(targets[0].substr(0, head.size()), head);
  // Only the length of the stamp is checked, so the result does not depend on the time of day.
  EXPECT_EQ(targets[0].size(), head.size() + 9);
  EXPECT_EQ(Text(box.Last.GetCommand()), "") << "the credentials travel in the query only";
  // The output is off again within the pass that sent its trigger, with no second request and no
  // pulse duration set.
  EXPECT_EQ(box.Take(), (SEvents{{4, 1, "Set Output"}}));
  EXPECT_EQ(box.GetOutputPinState(1), 0);
  box.Pass(kNoon);
  targets = box.Targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_NE(targets[0].find("OP=OUTSENSOR2&"), std::string::npos);
  box.Take();
  // Switching off sends the same trigger, without an event.
  ASSERT_TRUE(box.SetOutput(1, 0, {}));
  box.Take();
  box.Pass(kNoon);
  targets = box.Targets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_NE(targets[0].find("OP=OUTSENSOR1&"), std::string::npos);
  EXPECT_TRUE(box.Take().empty());
}

TEST(JqmQ18IoBox, PollsWithEscapedCredentialsAndReadsTheActiveLowInput) {
  struct SCredentialCase {
    const char* User;
    const char* Password;
    const char* Target;
  };
  // In the second case the space becomes %20, "&" becomes %26 and "=" becomes %3D, so the whole
  // password stays the value of PW.
  const SCredentialCase credentials[] = {
      {"pelor", "", "/cgi-bin/config?OP=GET&ID=pelor&PW=&SIO_SI_CURSTATUS"},
      // An "&" or "=" in a value cannot add a parameter.
      {"a b", "x&OP=SET=1", "/cgi-bin/config?OP=GET&ID=a%20b&PW=x%26OP%3DSET%3D1&SIO_SI_CURSTATUS"},
  };
  for (const SCredentialCase& c : credentials) {
    CTestQ18 box;
    box.SetCredentials(c.User, c.Password);
    box.Enable(1, 0);
    box.Pass(kNoon);
    EXPECT_EQ(box.Targets(), SStrings{c.Target});
  }

  struct SCase {
    const char* Reply;
    int32_t State;
  };
  // The cases of a group share one box and run in order, so a bad value is checked against the
  // state the case before it left: "7" keeps the 1, "nothing" keeps the 0.
  struct SGroup {
    bool Invert;
    std::vector<SCase> Cases;
  };
  // '0' is the active value; bad or missing values keep the input.
  const SGroup groups[] = {
      {false, {{"SIO_SI_CURSTATUS=0\n", 1}, {"SIO_SI_CURSTATUS=7", 1}, {"SIO_SI_CURSTATUS=1\n", 0}, {"nothing", 0}}},
      {true, {{"SIO_SI_CURSTATUS=1", 1}, {"SIO_SI_CURSTATUS=0", 0}}},
  };
  for (const SGroup& group : groups) {
    CTestQ18 box;
    box.Enable(1, 0, group.Invert);
    for (const SCase& c : group.Cases) {
      EXPECT_TRUE(box.Reply("IO Sense", c.Reply));
      EXPECT_EQ(box.GetPinState(1), c.State) << c.Reply << " " << group.Invert;
    }
  }
}

}  // namespace
