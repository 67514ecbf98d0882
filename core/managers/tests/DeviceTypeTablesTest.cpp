#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/managers/DeviceTypeTables.h"

namespace {

using ::testing::ElementsAre;

// The rows of the type-code table as the system's documentation gives them: the code, the
// name returned, the further names accepted, the managers that know the code (C camera,
// I I/O, A audio, X external control, R remote PC, E encoder), and the managers that
// accept the further names when not all of them do.
struct SExpectedRow {
  int32_t Code;
  const char* Name;
  const char* Aliases;
  const char* Managers;
  const char* AliasManagers;
};

constexpr SExpectedRow kRows[] = {
    {15, "JQM-Q18", "JQM-Q18N JQM-Q18P", "CI", ""},
    {16, "VTZ-Q30", "", "CI", ""},
    {17, "JQM-Q16", "JQM-Q16N JQM-Q16P", "CI", ""},
    {20, "JQM-Q01", "JQM-Q01N JQM-Q01P", "CI", ""},
    {21, "VTZ-Q69", "", "CI", ""},
    {22, "Corvell PLOV-Q53 Control", "", "X", ""},
    {23, "Generic External Control", "", "X", ""},
    {24, "JQM-Q19", "JQM-Q19N JQM-Q19P", "CI", ""},
    {26, "Remote Camera", "", "C", ""},
    {29, "Remote PC Interrogator", "", "R", ""},
    {30, "BarioNet", "", "I", ""},
    {31, "Instreamer", "", "A", ""},
    {32, "Annuncicom", "", "A", ""},
    {33, "System", "", "I", ""},
    {38, "Remote Microphone", "", "A", ""},
    {40, "JQM-Q10", "", "CIA", ""},
    {41, "VTZ-Q70", "", "CI", ""},
    {42, "JQM-Q05", "JQM-Q05N JQM-Q05P", "CIA", ""},
    {44, "Motion Detection", "", "I", ""},
    {45, "JQM-Q07", "JQM-Q07N JQM-Q07P", "CIA", ""},
    {47, "JQM-Q15", "JQM-Q15N JQM-Q15P", "CIA", ""},
    {48, "VTZ-Q32", "", "CIAE", ""},
    {49, "JQM-Q11", "", "CIA", ""},
    {50, "JQM-Q13", "JQM-Q13N JQM-Q13P", "CIA", ""},
    {51, "JQM-Q17", "JQM-Q17N JQM-Q17P", "CIA", ""},
    {52, "JQM-Q04", "JQM-Q04N JQM-Q04P", "CIA", ""},
    {53, "JQM-Q06", "JQM-Q06N JQM-Q06P", "CIA", ""},
    {54, "JQM-Q08", "JQM-Q08N JQM-Q08P", "CIA", ""},
    {55, "JQM-Q02", "JQM-Q02N JQM-Q02P", "CI", "I"},
    {56, "JQM-Q03", "JQM-Q03N JQM-Q03P", "CIA", "IA"},
    {57, "WQZ", "", "I", ""},
    {58, "JQM-Q12", "JQM-Q12N JQM-Q12P", "CIA", ""},
    {59, "JQM-Q14", "JQM-Q14N JQM-Q14P", "CIA", ""},
    {60, "Generic Camera", "JQM-Q60 JQM-Q61 JQM-Q62 JQM-Q63 JQM-Q64 JQM-Q65", "CIA", ""},
    {61, "Library Device", "", "CIAE", ""},
    {62, "Auto Connect", "", "C", ""},
    {63, "JQM-Q09", "JQM-Q09N JQM-Q09P", "CIA", ""},
};

const std::map<char, int32_t> kManagerCategories = {{'C', 9}, {'I', 10}, {'X', 12}, {'R', 13}, {'A', 14}, {'E', 16}};

std::vector<std::string> Words(const char* text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

bool Knows(const char* managers, char manager) { return std::string(managers).find(manager) != std::string::npos; }

// Every manager against every row: the name of each code and the code of each name, and
// nothing for the codes and names of other managers.
TEST(DeviceTypeTables, EveryManagerAnswersItsRowsAndOnlyThose) {
  for (const auto& [manager, category] : kManagerCategories) {
    SCOPED_TRACE(std::string("manager ") + manager);
    std::set<int32_t> known;
    for (const SExpectedRow& row : kRows) {
      const bool knows = Knows(row.Managers, manager);
      if (knows) known.insert(row.Code);
      EXPECT_EQ(GetManagerTypeName(category, row.Code), knows ? row.Name : "") << row.Code;
      EXPECT_EQ(GetManagerTypeFromName(category, row.Name), knows ? row.Code : 0) << row.Name;
      const char* aliasManagers = *row.AliasManagers != '\0' ? row.AliasManagers : row.Managers;
      for (const std::string& alias : Words(row.Aliases)) {
        EXPECT_EQ(GetManagerTypeFromName(category, alias.c_str()), Knows(aliasManagers, manager) ? row.Code : 0)
            << alias;
      }
    }
    // No code outside the rows has a name.
    for (int32_t code = -2; code < 100; ++code) {
      if (known.count(code) == 0) {
        EXPECT_EQ(GetManagerTypeName(category, code), "") << code;
      }
    }
  }
}

TEST(DeviceTypeTables, EachManagerKnowsTheNumberOfCodesTheDocumentationCounts) {
  const std::map<int32_t, size_t> expected = {{9, 27}, {10, 29}, {14, 20}, {12, 2}, {13, 1}, {16, 2}};
  for (const auto& [category, count] : expected) {
    size_t known = 0;
    for (int32_t code = 0; code < 100; ++code) known += GetManagerTypeName(category, code).empty() ? 0 : 1;
    EXPECT_EQ(known, count) << category;
  }
}

TEST(DeviceTypeTables, NamesCompareExactly) {
  for (const char* name : {"jqm-q16", "JQM-Q16 ", " JQM-Q16", "JQM-Q1", "", "JQM-Q16PN"}) {
    EXPECT_EQ(GetDeviceTypeFromName(name), 0) << '"' << name << '"';
  }
  EXPECT_EQ(GetDeviceTypeFromName(nullptr), 0);
  EXPECT_EQ(GetManagerTypeFromName(10, nullptr), 0);
  // Categories without a manager know nothing.
  for (const int32_t category : {0, 1, 11, 15, -1}) {
    EXPECT_EQ(GetManagerTypeFromName(category, "JQM-Q16"), 0);
    EXPECT_EQ(GetManagerTypeName(category, 17), "");
  }
}

TEST(DeviceTypeTables, GlobalLookupsTakeTheFirstManagerThatKnows) {
  // The camera manager does not know "JQM-Q02N"; the I/O manager answers.
  EXPECT_EQ(GetDeviceTypeFromName("JQM-Q02N"), 55);
  EXPECT_EQ(GetDeviceTypeFromName("JQM-Q03P"), 56);
  EXPECT_EQ(GetDeviceTypeFromName("JQM-Q62"), 60);
  EXPECT_EQ(GetDeviceTypeFromName("Remote PC Interrogator"), 29);
  EXPECT_EQ(GetDeviceTypeFromName("Corvell PLOV-Q53 Control"), 22);
  EXPECT_EQ(GetDeviceTypeName(60), "Generic Camera");
  EXPECT_EQ(GetDeviceTypeName(29), "Remote PC Interrogator");
  EXPECT_EQ(GetDeviceTypeName(38), "Remote Microphone");
  // Codes that other devices carry but no manager names.
  for (const int32_t code : {0, -1, 18, 19, 25, 34, 35, 36, 43, 64}) EXPECT_EQ(GetDeviceTypeName(code), "") << code;
}

std::vector<SSupportedDeviceType> Entries(const SSupportedDeviceType* table) {
  std::vector<SSupportedDeviceType> entries;
  for (; table->Type != -1; ++table) entries.push_back(*table);
  return entries;
}

std::vector<std::string> GenericNames(const std::vector<SSupportedDeviceType>& entries) {
  std::vector<std::string> names;
  for (const SSupportedDeviceType& entry : entries) {
    if (entry.Type == 60) names.push_back(entry.Name);
  }
  return names;
}

TEST(DeviceTypeTables, SupportedTypeTables) {
  const std::vector<SSupportedDeviceType> camera = Entries(GetSupportedDeviceTypes(9));
  const std::vector<SSupportedDeviceType> io = Entries(GetSupportedDeviceTypes(10));
  const std::vector<SSupportedDeviceType> audio = Entries(GetSupportedDeviceTypes(14));
  ASSERT_EQ(camera.size(), 25u);
  ASSERT_EQ(io.size(), 26u);
  ASSERT_EQ(audio.size(), 21u);
  EXPECT_EQ(camera.front().Type, 60);
  EXPECT_STREQ(camera.front().Name, "JQM-Q60");
  EXPECT_STREQ(camera.back().Name, "VTZ-Q32");
  // The I/O table is the camera table and then "BarioNet".
  for (size_t index = 0; index < camera.size(); ++index) {
    EXPECT_EQ(io[index].Type, camera[index].Type);
    EXPECT_STREQ(io[index].Name, camera[index].Name);
  }
  EXPECT_EQ(io.back().Type, 30);
  EXPECT_STREQ(io.back().Name, "BarioNet");
  // The six generic models stand in each of the three, in the same order.
  for (const auto* entries : {&camera, &io, &audio}) {
    EXPECT_THAT(GenericNames(*entries), ElementsAre("JQM-Q60", "JQM-Q61", "JQM-Q62", "JQM-Q63", "JQM-Q64", "JQM-Q65"));
    // Every other entry carries the name of its code.
    for (const SSupportedDeviceType& entry : *entries) {
      if (entry.Type != 60) {
        EXPECT_EQ(GetDeviceTypeName(entry.Type), entry.Name);
      }
    }
  }
  for (const SSupportedDeviceType& entry : audio) EXPECT_NE(GetManagerTypeFromName(14, entry.Name), 0) << entry.Name;

  const std::vector<SSupportedDeviceType> remotePc = Entries(GetSupportedDeviceTypes(13));
  const std::vector<SSupportedDeviceType> encoder = Entries(GetSupportedDeviceTypes(16));
  ASSERT_EQ(remotePc.size(), 1u);
  EXPECT_EQ(remotePc[0].Type, 29);
  EXPECT_STREQ(remotePc[0].Name, "Remote PC Interrogator");
  ASSERT_EQ(encoder.size(), 1u);
  EXPECT_EQ(encoder[0].Type, 48);
  EXPECT_STREQ(encoder[0].Name, "VTZ-Q32");
  for (const int32_t category : {0, 1, 11, 12}) EXPECT_EQ(GetSupportedDeviceTypes(category), nullptr);
}

}  // namespace
