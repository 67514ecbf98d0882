#include <gtest/gtest.h>

#include "platform/os/Error.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/tests/TempFolder.h"

namespace {

const char kKey[] = "Software\\Corvell\\Corvell Reelvant";

TEST(RegistryStoreTest, KeysValuesAndTheirErrors) {
  CTempFolder temp;
  os::CRegistryStore store(temp / "config/Reelvant/registry");  // folders made on first write
  os::SetLastError(0);
  EXPECT_FALSE(store.KeyExists(kKey));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_FALSE(store.WriteString(kKey, "Movie", "/data/"));  // the key must exist
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());

  ASSERT_TRUE(store.CreateKey(kKey));
  EXPECT_TRUE(store.CreateKey(kKey));
  EXPECT_TRUE(store.KeyExists("software\\corvell"));  // a key above
  EXPECT_TRUE(store.KeyExists("SOFTWARE/Corvell/corvell reelvant\\"));
  EXPECT_FALSE(store.KeyExists("Software\\Corvell\\Corvell"));

  ASSERT_TRUE(store.WriteString(kKey, "Movie", "/data/movies/"));
  ASSERT_TRUE(store.WriteDword(kKey, "Count", 0xDEADBEEF));
  std::string text;
  uint32_t number = 0;
  ASSERT_TRUE(store.ReadString(kKey, "movie", &text));
  EXPECT_EQ("/data/movies/", text);
  ASSERT_TRUE(store.ReadDword(kKey, "COUNT", &number));
  EXPECT_EQ(0xDEADBEEFu, number);

  struct SCase {
    const char* name;
    bool asDword;
    uint32_t error;
  };
  const SCase failures[] = {
      {"Movie", true, os::kErrorInvalidData},
      {"Count", false, os::kErrorInvalidData},
      {"Audio", false, os::kErrorFileNotFound},
  };
  for (const SCase& test : failures) {
    os::SetLastError(0);
    EXPECT_FALSE(test.asDword ? store.ReadDword(kKey, test.name, &number) : store.ReadString(kKey, test.name, &text));
    EXPECT_EQ(test.error, os::GetLastError()) << test.name;
  }
  EXPECT_FALSE(store.ReadString("Software\\Other", "Movie", &text));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_FALSE(store.CreateKey(""));
  EXPECT_EQ(os::kErrorInvalidParameter, os::GetLastError());

  ASSERT_TRUE(store.WriteString(kKey, "MOVIE", "/other/"));  // replaces, keeps one value
  ASSERT_TRUE(store.DeleteValue(kKey, "Count"));
  EXPECT_FALSE(store.DeleteValue(kKey, "Count"));
  EXPECT_EQ(os::kErrorFileNotFound, os::GetLastError());
  EXPECT_EQ("; Reelvant registry\n\n[Software\\Corvell\\Corvell Reelvant]\n\"Movie\"=\"/other/\"\n",
            CTempFolder::ReadText(store.GetFilePath()));
}

TEST(RegistryStoreTest, TextsSurviveARoundTripThroughTheFile) {
  CTempFolder temp;
  const std::string path = temp / "registry";
  const std::string awkward = "C:\\Videos\\\"quoted\"\nline two\r\t\x01 Ü]";
  {
    os::CRegistryStore store(path);
    ASSERT_TRUE(store.CreateKey(kKey));
    ASSERT_TRUE(store.WriteString(kKey, "Name with \"quote\"", awkward));
    ASSERT_TRUE(store.WriteString(kKey, "", "default"));
    ASSERT_TRUE(store.WriteDword(kKey, "Zero", 0));
  }
  os::CRegistryStore reopened(path);
  std::string text;
  uint32_t number = 1;
  ASSERT_TRUE(reopened.ReadString(kKey, "name with \"QUOTE\"", &text));
  EXPECT_EQ(awkward, text);
  ASSERT_TRUE(reopened.ReadString(kKey, "", &text));
  EXPECT_EQ("default", text);
  ASSERT_TRUE(reopened.ReadDword(kKey, "Zero", &number));
  EXPECT_EQ(0u, number);
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "registry" || name == "registry.lock") << name;  // no half-written files
  }
}

TEST(RegistryStoreTest, DamagedLinesAreSkipped) {
  CTempFolder temp;
  CTempFolder::WriteText(temp / "registry",
                         "\"Orphan\"=\"no key yet\"\r\n"
                         "[Software\\Corvell\\Corvell Reelvant]\r\n"
                         "\"Movie\"=\"/movies/\"\r\n"
                         "\"Broken\"=\"no end\r\n"
                         "\"Number\"=dword:123456789\r\n"
                         "\"Hex\"=dword:zz\r\n"
                         "garbage\r\n"
                         "\"Audio\"=dword:0000002a\r\n"
                         "[\x01]\r\n"
                         "\"Lost\"=\"under a bad key\"\r\n");
  os::CRegistryStore store(temp / "registry");
  std::string text;
  uint32_t number = 0;
  ASSERT_TRUE(store.ReadString(kKey, "Movie", &text));
  EXPECT_EQ("/movies/", text);
  ASSERT_TRUE(store.ReadDword(kKey, "Audio", &number));
  EXPECT_EQ(42u, number);
  for (const char* name : {"Orphan", "Broken", "Number", "Hex", "Lost"}) {
    EXPECT_FALSE(store.ReadString(kKey, name, &text)) << name;
    EXPECT_FALSE(store.ReadDword(kKey, name, &number)) << name;
  }
}

TEST(RegistryStoreTest, ProcessStoresLiveInTheirFolders) {
  // The user's store is placed at first use, so only its place below the folder is fixed here.
  const std::string user = os::CRegistryStore::Get(os::ERegistryRoot::CurrentUser).GetFilePath();
  EXPECT_EQ("/Reelvant/registry", user.substr(user.size() - 18));
  EXPECT_EQ("/etc/Reelvant/registry", os::CRegistryStore::Get(os::ERegistryRoot::LocalMachine).GetFilePath());
}

}  // namespace
