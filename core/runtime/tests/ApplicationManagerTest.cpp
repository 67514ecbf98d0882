/*
 * Checks the identity text that a program gives of itself: the texts set on a manager, joined with
 * the PC's name and its addresses by BuildIdentityText. Fixed names and addresses pin the exact
 * layout first, then GetIdentity is held against the same function fed with this PC's real values.
 * The last test reads the identity on one thread while another sets the texts. Apart from the null
 * check of the shared instance, the tests work on managers of their own, so no text leaks between
 * them.
 */
#include "core/runtime/ApplicationManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/runtime/HostNames.h"

namespace {

TEST(ApplicationManager, ExistsFromStartUpWithAnEmptyIdentity) {
  CApplicationManager* manager = CApplicationManager::GetInstance();
  ASSERT_NE(manager, nullptr);
  CApplicationManager fresh;
  EXPECT_EQ(fresh.GetFamily(), "");
  EXPECT_EQ(fresh.GetApplication(), "");
  EXPECT_EQ(fresh.GetVersion(), "");
  EXPECT_EQ(fresh.GetOsText(), "");
  EXPECT_EQ(fresh.GetDataFolder(), "");
  EXPECT_EQ(BuildIdentityText(fresh, "", {}),
            "Family=\"\", Application=\"\", Version=\"\", OS=\"\", PcName=\"\", IpAddress=\"\"");
}

TEST(ApplicationManager, IdentityJoinsTheAddressesOtherThanLoopback) {
  CApplicationManager manager;
  manager.SetFamily("Obv");
  manager.SetApplication("Reelvant");
  manager.SetVersion("1.2.3");
  manager.SetOsText("Linux");
  EXPECT_EQ(BuildIdentityText(manager, "pc1", {"127.0.0.1"}),
            "Family=\"Obv\", Application=\"Reelvant\", Version=\"1.2.3\", OS=\"Linux\", "
            "PcName=\"pc1\", IpAddress=\"\"");
  // Loopback is dropped wherever it stands, first here and in the middle below, without leaving a
  // stray comma.
  EXPECT_EQ(BuildIdentityText(manager, "pc1", {"127.0.0.1", "10.0.0.5", "192.168.1.7"}),
            "Family=\"Obv\", Application=\"Reelvant\", Version=\"1.2.3\", OS=\"Linux\", "
            "PcName=\"pc1\", IpAddress=\"10.0.0.5,192.168.1.7\"");
  EXPECT_EQ(BuildIdentityText(manager, "pc1", {"10.0.0.5", "127.0.0.1", "192.168.1.7"}),
            "Family=\"Obv\", Application=\"Reelvant\", Version=\"1.2.3\", OS=\"Linux\", "
            "PcName=\"pc1\", IpAddress=\"10.0.0.5,192.168.1.7\"");

  // A null text clears that one field to empty and leaves its neighbours as they were.
  manager.SetFamily(nullptr);
  EXPECT_EQ(manager.GetFamily(), "");
  EXPECT_EQ(manager.GetApplication(), "Reelvant");
}

TEST(ApplicationManager, IdentityNamesThisPc) {
  CApplicationManager manager;
  manager.SetVersion("9");
  std::vector<CStdStr> addresses;
  ASSERT_TRUE(GetLocalIpAddresses(addresses));
  EXPECT_EQ(manager.GetIdentity(), BuildIdentityText(manager, GetLocalHostName(), addresses));
  EXPECT_NE(manager.GetIdentity().find("PcName=\"" + GetLocalHostName() + "\""), CStdStr::npos);
}

}  // namespace

namespace {

TEST(ApplicationManager, IdentityMayBeReadWhileTheTextsAreSet) {
  CApplicationManager manager;
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      // The last round is i = 199, which is odd, so the family must end as "Obv" once the writer
      // is joined.
      manager.SetFamily(i % 2 ? "Obv" : "Other");
      manager.SetOsText("Linux");
    }
  });
  for (int i = 0; i < 50; ++i) {
    const CStdStr identity = manager.GetIdentity();
    // With start position 0, rfind can match only at the front, so this is a test for the prefix.
    EXPECT_EQ(identity.rfind("Family=\"", 0), 0u);
  }
  writer.join();
  EXPECT_EQ(manager.GetFamily(), "Obv");
}

}  // namespace
