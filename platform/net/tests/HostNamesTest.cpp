#include "platform/net/HostNames.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <thread>

#include "platform/net/NetError.h"

namespace {

TEST(HostNames, ParseDottedAddressNormalisesTheSocketLibraryForms) {
  struct Case {
    const char* text;
    bool valid;
    const char* dotted;
  };
  // In the short forms the last number fills all remaining bytes: the 2 of "10.1.2" takes the low
  // 16 bits, giving 10.1.0.2. A leading 0 means octal, so 012 is 10.
  const Case cases[] = {
      {"192.168.1.7", true, "192.168.1.7"},
      {"127.1", true, "127.0.0.1"},
      {"10.1.2", true, "10.1.0.2"},
      {"0x7f.0.0.1", true, "127.0.0.1"},
      {"012.0.0.1", true, "10.0.0.1"},
      {"255.255.255.255", true, "255.255.255.255"},
      {"localhost", false, ""},
      {"1.2.3.4.5", false, ""},
      {"256.1.1.1", false, ""},
      {"", false, ""},
      {"127.0.0.1 x", false, ""},
      {"127.0.0.1 ", false, ""},
      {"127.0.0.1\n", false, ""},
      {" 127.0.0.1", false, ""},
  };
  for (const Case& c : cases) {
    // The marker shows that a refused text leaves the output as it was.
    std::string dotted = "unchanged";
    EXPECT_EQ(net::ParseDottedAddress(c.text, dotted), c.valid) << c.text;
    EXPECT_EQ(dotted, c.valid ? c.dotted : "unchanged") << c.text;
  }
  std::string dotted;
  EXPECT_FALSE(net::ParseDottedAddress(nullptr, dotted));
}

TEST(HostNames, LookupFindsLocalhostAndReportsUnknownNames) {
  std::vector<std::string> addresses;
  ASSERT_TRUE(net::LookupIpv4("localhost", addresses));
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(addresses.front(), "127.0.0.1");

  // ".invalid" never resolves (RFC 6761).
  net::SetLastError(0);
  EXPECT_FALSE(net::LookupIpv4("no-such-host.invalid", addresses));
  // The list still held the localhost result before this call, so a failed lookup must clear it.
  EXPECT_TRUE(addresses.empty());
  // Which of the three numbers comes back depends on the resolver and on whether it can reach a
  // name server.
  const int32_t error = net::GetLastError();
  EXPECT_TRUE(error == net::kErrorHostNotFound || error == net::kErrorNoData ||
              error == net::kErrorTryAgain)
      << error;

  net::SetLastError(0);
  EXPECT_FALSE(net::LookupIpv4("", addresses));
  EXPECT_EQ(net::GetLastError(), net::kErrorHostNotFound);
}

TEST(HostNames, HostNameIsNotEmpty) {
  std::string name;
  ASSERT_TRUE(net::GetHostName(name));
  EXPECT_FALSE(name.empty());
}

TEST(HostNames, InterfaceListHoldsLoopbackAndKeepsToTheLimit) {
  std::vector<std::string> addresses;
  ASSERT_TRUE(net::GetInterfaceIpv4Addresses(addresses, 20));
  EXPECT_LE(addresses.size(), 20u);
  bool loopback = false;
  for (const std::string& address : addresses) {
    std::string dotted;
    // Parsing must give back the same text, which shows that the entry is already in its normal
    // form.
    EXPECT_TRUE(net::ParseDottedAddress(address.c_str(), dotted)) << address;
    EXPECT_EQ(dotted, address);
    loopback = loopback || address == "127.0.0.1";
  }
  EXPECT_TRUE(loopback);

  ASSERT_TRUE(net::GetInterfaceIpv4Addresses(addresses, 1));
  // The loopback address found above guarantees at least one entry, so the limit is what is
  // tested. A limit of 0 still succeeds and empties the list.
  EXPECT_EQ(addresses.size(), 1u);
  ASSERT_TRUE(net::GetInterfaceIpv4Addresses(addresses, 0));
  EXPECT_TRUE(addresses.empty());
}

TEST(HostNames, LoopbackNetworkIsAllOf127) {
  EXPECT_TRUE(net::IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(net::IsLoopbackAddress("127.0.1.1"));
  EXPECT_FALSE(net::IsLoopbackAddress("128.0.0.1"));
  // 127 counts only as the first byte, not anywhere in the address.
  EXPECT_FALSE(net::IsLoopbackAddress("10.0.0.127"));
  EXPECT_FALSE(net::IsLoopbackAddress("localhost"));
  EXPECT_FALSE(net::IsLoopbackAddress(nullptr));
}

TEST(NetError, MapsPlatformErrorsToWinsockNumbersAndTexts) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case texts[] = {
      {0, "No Winsock error"},
      {10060, "Connection timed out"},
      {10004, "Interrupted system call"},
      {10067, "Maximum number of tasks supported by Winsock reached"},
      {11001, "Authoritative answer host not found based on name, address..."},
      {12345, "Unknown Winsock error"},
      {-1, "Unknown Winsock error"},
  };
  for (const Case& c : texts) EXPECT_STREQ(net::GetErrorText(c.code), c.text) << c.code;

  EXPECT_EQ(net::ErrorFromErrno(0), 0);
  EXPECT_EQ(net::ErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(net::ErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(net::ErrorFromErrno(EWOULDBLOCK), 10035);
  EXPECT_EQ(net::ErrorFromErrno(EHOSTUNREACH), 10065);
  // An errno with no socket meaning falls back to the general failure number.
  EXPECT_EQ(net::ErrorFromErrno(EROFS), net::kErrorSystemCallFailure);

  EXPECT_EQ(net::ErrorFromLookup(EAI_NONAME, 0), 11001);
  EXPECT_EQ(net::ErrorFromLookup(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(net::ErrorFromLookup(EAI_FAIL, 0), 11003);
  EXPECT_EQ(net::ErrorFromLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
  // EAI_SYSTEM takes its cause from errno. With errno 0 the result must still be an error, since 0
  // would read as success.
  EXPECT_EQ(net::ErrorFromLookup(EAI_SYSTEM, 0), net::kErrorSystemCallFailure);
}

TEST(NetError, LastErrorBelongsToTheThread) {
  net::SetLastError(10060);
  int32_t other = -1;
  // The join comes before other is read, so the thread's write is complete. A new thread starts
  // with 0.
  std::thread([&] { other = net::GetLastError(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(net::GetLastError(), 10060);
}

}  // namespace
