#include "core/runtime/DeviceId.h"

#include <gtest/gtest.h>

#include "core/runtime/HostNames.h"
#include "core/runtime/tests/RuntimeLogCapture.h"

namespace {

constexpr const char* kOtherPc = "203.0.113.9";
constexpr const char* kUnresolvable = "no-such-host.invalid";

TEST(DeviceId, ConstructionAndEmptiness) {
  const SObvCoreDeviceId empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(SObvCoreDeviceId(0, 0, nullptr).IsEmpty());
  EXPECT_FALSE(SObvCoreDeviceId(0, 0, " ").IsEmpty());
  EXPECT_FALSE(SObvCoreDeviceId(1).IsEmpty());
  EXPECT_FALSE(SObvCoreDeviceId(0, 1).IsEmpty());
  // A small pointer value is a text here, never a string-resource id; only null is empty.
  const SObvCoreDeviceId named(0, 3, "server");
  EXPECT_EQ(named.ServerName, "server");

  const SObvCoreExtendedId extended(1, 2, "srv", 3, 4);
  const SObvCoreExtendedId copy(extended);
  EXPECT_EQ(copy.LocalId, 1);
  EXPECT_EQ(copy.RemoteId, 2);
  EXPECT_EQ(copy.RemoteServerName, "srv");
  EXPECT_EQ(copy.MovieFileId, 3);
  EXPECT_EQ(copy.AudioFileId, 4);
  EXPECT_EQ(SObvCoreExtendedId().RemoteServerName, "");

  // Any one field makes an extended id name something; Clear empties every one.
  EXPECT_TRUE(SObvCoreExtendedId().IsEmpty());
  for (const SObvCoreExtendedId& one : {SObvCoreExtendedId(1), SObvCoreExtendedId(0, 1),
                                        SObvCoreExtendedId(0, 0, "s"), SObvCoreExtendedId(0, 0, nullptr, 1),
                                        SObvCoreExtendedId(0, 0, nullptr, 0, 1)}) {
    EXPECT_FALSE(one.IsEmpty());
  }
  SObvCoreExtendedId cleared(extended);
  cleared.Clear();
  EXPECT_TRUE(cleared.IsEmpty());

  const SIoPinRef pin;
  EXPECT_TRUE(pin.DeviceId.IsEmpty());
  EXPECT_EQ(pin.PinNumber, -1);
  EXPECT_EQ(pin.PinType, -1);
  const STypedExtendedId typed(SObvCoreDeviceId(0, 7, "srv"), 9);
  EXPECT_EQ(typed.RemoteId, 7);
  EXPECT_EQ(typed.ServerName, "srv");
  EXPECT_EQ(typed.Category, 9);
}

TEST(DeviceId, EqualityAcrossLocalIdsServersAndNamesOfThisPc) {
  const CStdStr hostName = GetLocalHostName();
  const CStdStr ownAddress = GetPreferredLocalIpAddress();
  ASSERT_FALSE(hostName.empty());
  // A host name that the machine cannot resolve names no server at all; one that resolves
  // names this PC (Debian maps it to 127.0.1.1), but as a server it is the same as
  // "localhost" only when it resolves to the very address 127.0.0.1.
  const CStdStr hostAddress = GetServerIpAddress(hostName.c_str(), false);
  const bool hostResolves = !hostAddress.empty();
  const bool hostIsLocalhostServer = hostAddress == "127.0.0.1";

  const struct {
    SObvCoreDeviceId a;
    SObvCoreDeviceId b;
    bool equal;
  } cases[] = {
      // Local ids decide alone.
      {{5, 0, ""}, {5, 9, "any server"}, true},
      {{5, 0, ""}, {6, 0, ""}, false},
      // A device of this PC as seen through the local server.
      {{5, 0, ""}, {0, 5, "localhost"}, true},
      {{5, 0, ""}, {0, 5, ""}, true},
      {{5, 0, ""}, {0, 5, "127.0.0.1"}, true},
      {{5, 0, ""}, {0, 5, hostName.c_str()}, hostResolves},
      {{5, 0, ""}, {0, 5, "127.0.1.1"}, true},  // the whole loop-back network
      {{5, 0, ""}, {0, 6, "localhost"}, false},
      {{5, 0, ""}, {0, 5, kOtherPc}, false},
      {{5, 0, ""}, {0, 5, kUnresolvable}, false},
      // Devices of servers: equal remote ids on the same server.
      {{0, 5, kOtherPc}, {0, 5, kOtherPc}, true},
      {{0, 5, "203.0.113.9"}, {0, 5, "203.0.113.011"}, true},  // its octal form
      {{0, 5, "10.0.0.1"}, {0, 5, "10.1"}, true},
      {{0, 5, kOtherPc}, {0, 6, kOtherPc}, false},
      {{0, 5, "localhost"}, {0, 5, "127.0.0.1"}, true},
      {{0, 5, "localhost"}, {0, 5, ""}, true},
      {{0, 5, "localhost"}, {0, 5, "LOCALHOST"}, true},  // resolved to the same address
      {{0, 5, "localhost"}, {0, 5, "127.0.1.1"}, false},  // this PC, another address
      {{0, 5, "localhost"}, {0, 5, hostName.c_str()}, hostIsLocalhostServer},
      {{0, 5, hostName.c_str()}, {0, 5, hostAddress.c_str()}, hostResolves},
      {{0, 5, "localhost"}, {0, 5, kOtherPc}, false},
      {{0, 5, kUnresolvable}, {0, 5, kUnresolvable}, true},  // the same text
      {{0, 5, kUnresolvable}, {0, 5, "localhost"}, false},
  };
  CRuntimeLogCapture capture;
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.a.ServerName << " / " << c.b.ServerName;
    EXPECT_EQ(c.b.Equals(c.a), c.equal) << c.b.ServerName << " / " << c.a.ServerName;
  }
  if (!ownAddress.empty()) {
    EXPECT_TRUE(SObvCoreDeviceId(5, 0, "").Equals(SObvCoreDeviceId(0, 5, ownAddress.c_str())));
    // Both are this PC, but the addresses differ: servers are compared by address only.
    EXPECT_FALSE(SObvCoreDeviceId(0, 5, ownAddress.c_str()).Equals(SObvCoreDeviceId(0, 5, "")));
  }
  const SObvCoreDeviceId self(0, 5, kUnresolvable);
  EXPECT_TRUE(self.Equals(self));
  EXPECT_TRUE(SObvCoreDeviceId(0, 1, "a").IsSameServer("a"));
  EXPECT_FALSE(SObvCoreDeviceId(0, 1, "a b").IsSameServer("localhost"));
}

TEST(DeviceId, MakeErrorCodeComposesLetterCodeLevelAndDetail) {
  const struct {
    int32_t kind, category, code, level, detail;
    uint32_t expected;
  } cases[] = {
      {1, 9, 12, 3, 1, 0x42000CC1u},
      {1, 17, 0, 3, 2, 0x430000C2u},
      {1, 15, 65535, 0, 63, 0x41FFFF3Fu},
      {1, 9, 0x10000, 0, 0, 0x43000000u},  // wraps into the letter, in 32 bits
      {1, 9, 0x12345678, 3, 1, 0x765678C1u},
      {2, 9, 12, 3, 1, 0xFFFFFFFFu},
      {1, 10, 12, 3, 1, 0xFFFFFFFFu},
      {0, 17, 1, 1, 1, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(MakeErrorCode(c.kind, c.category, c.code, c.level, c.detail)),
              c.expected)
        << c.kind << " " << c.category << " " << c.code;
  }
}

}  // namespace
