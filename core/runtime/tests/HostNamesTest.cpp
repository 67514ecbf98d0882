/*
 * Checks how host names turn into dotted addresses, what addresses this PC reports for itself, and
 * which names count as this PC. The captured log is the witness for lookups: a successful
 * resolution leaves one line, so an empty capture means the answer was fixed, numeric or already
 * kept. Resolved names outlive a single test, so a test that counts lookups must forget them
 * first. Expectations about the machine itself are worked out at run time, because its addresses
 * and host name differ from one PC to the next.
 */
#include "core/runtime/HostNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

// ".invalid" never resolves (RFC 6761); TEST-NET-3 addresses belong to no one.
constexpr const char* kUnresolvableHost = "no-such-host.invalid";
constexpr const char* kOtherPcAddress = "203.0.113.9";

TEST(HostNames, ServerAddressesOfFixedNamesAndDottedAddressesNeedNoLookup) {
  CRuntimeLogCapture capture;
  const struct {
    const char* name;
    const char* address;
  } cases[] = {
      {"", "127.0.0.1"},          {nullptr, "127.0.0.1"},      {"localhost", "127.0.0.1"},
      {"127.0.0.1", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"},    {"10.1", "10.0.0.1"},
      {"0x7f.1", "127.0.0.1"},    {kOtherPcAddress, kOtherPcAddress},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetServerIpAddress(c.name, true), c.address) << (c.name ? c.name : "(null)");
  }
  EXPECT_TRUE(capture.Take().empty());
}

TEST(HostNames, OtherNamesAreResolvedOnceAndKept) {
  CRuntimeLogCapture capture;
  // A result kept from an earlier test would suppress the log line that is counted below.
  ForgetResolvedServerNames();
  // A spelling of "localhost" other than the fixed one is resolved, through the hosts file,
  // like any other name.
  EXPECT_EQ(GetServerIpAddress("LocalHost", false), "127.0.0.1");
  const std::vector<SCapturedLine> lines = capture.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text,
            "GetServerIpAddress: Resolved server name LocalHost to IP address 127.0.0.1");
  EXPECT_EQ(lines[0].Level, 4u);
  EXPECT_EQ(lines[0].Component, "TCP/IP Port");
  EXPECT_EQ(lines[0].Key, nullptr);

  // The second call gives the same address without a log line, so it was answered from the kept
  // result.
  EXPECT_EQ(GetServerIpAddress("LocalHost", false), "127.0.0.1");
  EXPECT_TRUE(capture.Take().empty());
}

TEST(HostNames, UnresolvableNamesGiveEmptyAndAreReportedAtTheCallersLevel) {
  CRuntimeLogCapture capture;
  // A failure is reported again on each call, and the level follows the flag of that call: 1 for
  // an error, 2 otherwise. The third round shows that the earlier rounds do not decide it.
  for (bool failureIsError : {true, false, true}) {
    EXPECT_EQ(GetServerIpAddress(kUnresolvableHost, failureIsError), "");
    const std::vector<SCapturedLine> lines = capture.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, failureIsError ? 1u : 2u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The reason given in the parentheses is left open.
    EXPECT_EQ(lines[0].Text.rfind(std::string("GetServerIpAddress: Server name '") +
                                      kUnresolvableHost + "' can not be resolved (",
                                  0),
              0u)
        << lines[0].Text;
    EXPECT_EQ(lines[0].Text.back(), ')');
  }
}

TEST(HostNames, LocalAddressesAndHostName) {
  // The old entry must be replaced, not appended to: if it stayed in front, it would become
  // firstOther below and differ from the preferred address.
  std::vector<CStdStr> addresses{"stale"};
  ASSERT_TRUE(GetLocalIpAddresses(addresses));
  ASSERT_FALSE(addresses.empty());
  EXPECT_LE(addresses.size(), 20u);
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), CStdStr("127.0.0.1")), addresses.end());

  const CStdStr preferred = GetPreferredLocalIpAddress();
  // Stays empty on a PC that has only the loop-back address; the preferred address must then be
  // empty too.
  CStdStr firstOther;
  for (const CStdStr& address : addresses) {
    if (address != "127.0.0.1") {
      firstOther = address;
      break;
    }
  }
  EXPECT_EQ(preferred, firstOther);

  EXPECT_FALSE(GetLocalHostName().empty());
  CStdStr message;
  EXPECT_TRUE(InitialiseWinsock(message));
  EXPECT_EQ(message, "Requested Winsock version 2.0, using version 2.2, available version 2.2");
  EXPECT_TRUE(TerminateWinsock(message));
}

TEST(HostNames, LocalHostNamesAreThoseThatReachThisPc) {
  std::vector<CStdStr> addresses;
  ASSERT_TRUE(GetLocalIpAddresses(addresses));
  const CStdStr hostName = GetLocalHostName();
  // A host name that the machine cannot resolve names nothing.
  const bool hostResolves = !GetServerIpAddress(hostName.c_str(), false).empty();

  const struct {
    CStdStr name;
    bool local;
  } cases[] = {
      {"", true},
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.0.1.1", true},  // the loop-back network, as Debian names its host
      {"127.1", true},
      {"127.0.0.1 x", false},  // no address: resolved as a name, which it is not
      {hostName, hostResolves},
      {addresses.back(), true},
      {kOtherPcAddress, false},
      {kUnresolvableHost, false},
  };
  CRuntimeLogCapture capture;
  for (const auto& c : cases) {
    EXPECT_EQ(IsLocalHostName(c.name.c_str()), c.local) << c.name;
  }
  EXPECT_TRUE(IsLocalHostName(nullptr));

  // The output is left alone for "localhost", but receives the dotted form of an address whether
  // or not it is local: "127.1" arrives as 127.0.0.1.
  CStdStr address = "unchanged";
  EXPECT_TRUE(IsLocalHostName("localhost", &address));
  EXPECT_EQ(address, "unchanged");
  EXPECT_FALSE(IsLocalHostName(kOtherPcAddress, &address));
  EXPECT_EQ(address, kOtherPcAddress);
  EXPECT_TRUE(IsLocalHostName("127.1", &address));
  EXPECT_EQ(address, "127.0.0.1");
}

}  // namespace

namespace {

TEST(HostNames, KeptResultsServeManyThreads) {
  CRuntimeLogCapture capture;
  std::vector<CStdStr> expected;
  ASSERT_TRUE(GetLocalIpAddresses(expected));
  // Taken from a first call instead of assumed true, since a PC may be unable to resolve its own
  // name.
  const bool hostIsLocal = IsLocalHostName(GetLocalHostName().c_str());
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        std::vector<CStdStr> addresses;
        if (!GetLocalIpAddresses(addresses) || addresses != expected) ++mismatches;
        // Neither spelling is the fixed "localhost", so odd and even threads use two separately
        // resolved names at the same time.
        if (GetServerIpAddress(t % 2 ? "LOCALHOST" : "localHost", false) != "127.0.0.1") {
          ++mismatches;
        }
        if (IsLocalHostName(GetLocalHostName().c_str()) != hostIsLocal) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
