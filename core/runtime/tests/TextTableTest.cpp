/*
 * Checks a table that maps numeric ids to texts and back and hands out new ids on demand. The
 * tests build tables of their own, which start with the general texts; one also reads the shared
 * instance. Lookup by id, lookup by text and allocation work on the same entries, so a text added
 * one way decides what the others answer. The last test allocates from several threads at once.
 */
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/TextTable.h"

namespace {

TEST(TextTable, GeneralTexts) {
  CTextTable table;
  // Id 18 holds no entry: "<Invalid>" is what an unused id yields, as -1 does, so AllocateId can
  // still hand 18 out.
  const std::pair<int32_t, const char*> texts[] = {
      {0, "Unknown"}, {1, ""},           {2, "Default"},   {3, "Invalid"},    {4, "Not Applicable"},
      {5, "Info"},    {6, "Warning"},    {7, "Error"},     {8, "OK"},         {9, "Not Active"},
      {10, "None"},   {11, "On"},        {12, "Off"},      {13, "Custom"},    {14, "*Unknown*"},
      {15, "*Invalid*"}, {16, "*Error*"}, {17, "*Unsupported*"}, {18, "<Invalid>"}, {-1, "<Invalid>"},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(table.GetText(id), text) << "id " << id;

  ASSERT_NE(CTextTable::GetInstance(), nullptr);
  EXPECT_EQ(CTextTable::GetInstance()->GetText(17), "*Unsupported*");
}

TEST(TextTable, AnIdKeepsItsFirstTextAndReportsAConflict) {
  CTextTable table;
  testing::internal::CaptureStderr();
  table.AddText(7, "Error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  table.AddText(7, "Fault");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "IDT is 7, text is >>Error<<\nIDT is 7, text is >>Fault<<\n");
  EXPECT_EQ(table.GetText(7), "Error");

  table.AddText(2000, "Resolution");
  table.AddText(2001, nullptr);
  EXPECT_EQ(table.GetText(2000), "Resolution");
  EXPECT_EQ(table.GetText(2001), "");
}

// 15 is also the id of "*Invalid*", so finding that text looks the same as a miss.
TEST(TextTable, FindIdIsExactAndAnswers15WhenMissing) {
  CTextTable table;
  EXPECT_EQ(table.FindId("Warning"), 6);
  EXPECT_EQ(table.FindId("warning"), 15);
  EXPECT_EQ(table.FindId("Warning "), 15);
  EXPECT_EQ(table.FindId(""), 1);
  table.AddText(3000, "Warning");  // the first entry wins
  EXPECT_EQ(table.FindId("Warning"), 6);
}

TEST(TextTable, AllocateIdAboveTheBase) {
  CTextTable table;
  const int32_t h264 = table.AllocateId(15500, "H.264");
  EXPECT_EQ(h264, 15500);
  EXPECT_EQ(table.AllocateId(15500, "H.264"), 15500);
  EXPECT_EQ(table.AllocateId(15500, "MPEG-4"), 15501);
  EXPECT_EQ(table.GetText(15501), "MPEG-4");
  // A lower base continues above the largest id; an existing text keeps its id.
  EXPECT_EQ(table.AllocateId(15000, "Night"), 15502);
  EXPECT_EQ(table.AllocateId(15000, "Warning"), 6);
  // "*Invalid*" looks absent, so it is added again.
  EXPECT_EQ(table.AllocateId(15000, "*Invalid*"), 15503);
  // Negative ids count as large numbers.
  table.AddText(-5, "Negative");
  // As unsigned, -5 is 0xFFFFFFFB and the largest id, so the next one is 0xFFFFFFFC, which is -4.
  EXPECT_EQ(table.AllocateId(16000, "After negative"), -4);
}

TEST(TextTable, AllocateIdNeverHandsOutATakenId) {
  CTextTable table;
  // Base 0 starts the count at 0xFFFFFFFF; the next number wraps onto the general texts.
  const int32_t id = table.AllocateId(0, "Wrapped");
  // 0xFFFFFFFF plus one wraps to 0; ids 0 to 17 are taken, so the search ends at 18.
  EXPECT_EQ(id, 18);
  EXPECT_EQ(table.GetText(id), "Wrapped");
  EXPECT_EQ(table.GetText(0), "Unknown");
}

TEST(TextTable, ThreadsAllocatingTheSameTextsAgreeOnTheirIds) {
  CTextTable table;
  constexpr int kThreads = 4;
  constexpr int kTexts = 200;
  std::vector<std::vector<int32_t>> ids(kThreads, std::vector<int32_t>(kTexts));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The latch releases the threads together so that their allocations collide.
      start.arrive_and_wait();
      for (int i = 0; i < kTexts; ++i) {
        ids[t][i] = table.AllocateId(15000, ("codec " + std::to_string(i)).c_str());
        table.GetText(ids[t][i]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]);
  for (int i = 0; i < kTexts; ++i) EXPECT_EQ(table.GetText(ids[0][i]), "codec " + std::to_string(i));
  // Four threads asking for the same 200 texts may use up just 200 ids, 15000 to 15199.
  EXPECT_EQ(table.AllocateId(15000, "one more"), 15000 + kTexts);
}

}  // namespace
