#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/DataArray.h"

namespace {

CDataArray Bytes(std::initializer_list<uint8_t> bytes) {
  return CDataArray(std::data(bytes), static_cast<int32_t>(bytes.size()));
}

// The value's block is shared when both handles see the same bytes.
bool Shares(const CDataArray& a, const CDataArray& b) {
  return a.GetData() != nullptr && a.GetData() == b.GetData();
}

TEST(DataArray, Constructors) {
  const CDataArray empty;
  EXPECT_EQ(empty.GetLength(), 0);
  EXPECT_EQ(empty.GetCapacity(), 0);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetData(), nullptr);

  const CDataArray filled(3, 0xAB, 8);
  EXPECT_EQ(filled.GetLength(), 3);
  EXPECT_EQ(filled.GetCapacity(), 8);
  EXPECT_EQ(filled.ToDisplayText("X"), "ABABAB");
  EXPECT_EQ(filled.GetData()[5], 0);  // the rest of the block is zeroed
  EXPECT_EQ(CDataArray(4, -1, 0).ToDisplayText("X"), "00000000");
  EXPECT_EQ(CDataArray(-4, 1, -9).GetCapacity(), 0);  // negative sizes from outside: nothing

  const char raw[] = {'a', 'b', 'c'};
  const CDataArray copied(raw, 3, 2);
  EXPECT_EQ(copied.GetCapacity(), 3);  // capacity below the length is raised
  EXPECT_TRUE(copied.EqualsText("abc"));
  EXPECT_EQ(CDataArray(nullptr, 2, 0).ToDisplayText("X"), "0000");

  EXPECT_TRUE(CDataArray("text").EqualsText("text"));
  EXPECT_EQ(CDataArray("text").GetCapacity(), 4);
  EXPECT_TRUE(CDataArray(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_TRUE(CDataArray(uint8_t{0x7F}).EqualsByte(0x7F));
  EXPECT_EQ(CDataArray(uint16_t{0x1234}).ToDisplayText("X"), "1234");
  EXPECT_EQ(CDataArray(uint32_t{0x12345678}).ToDisplayText("X"), "12345678");
}

TEST(DataArray, ValueAdoptsAMallocBlockOrCopies) {
  auto* block = static_cast<uint8_t*>(std::malloc(3));
  std::memcpy(block, "xyz", 3);
  auto* adopted = new CDataArray::CDataArrayValue(block, 3, true);
  {
    const CDataArray a(adopted);
    EXPECT_EQ(a.GetData(), block);
    EXPECT_EQ(a.GetCapacity(), 3);
    EXPECT_TRUE(a.EqualsText("xyz"));
  }  // the last handle frees the value and its block (ASan checks)

  const char text[] = "copy";
  auto* copiedValue = new CDataArray::CDataArrayValue(text, 4, false);
  const CDataArray b(copiedValue);
  EXPECT_NE(b.GetData(), reinterpret_cast<const uint8_t*>(text));
  EXPECT_TRUE(b.EqualsText("copy"));

  // A value that is not shareable is copied by every handle that would take it.
  copiedValue->SetShareable(false);
  const CDataArray c(b);
  EXPECT_FALSE(Shares(b, c));
  EXPECT_TRUE(c.EqualsText("copy"));
}

TEST(DataArray, CopyOnWriteKeepsCopiesApart) {
  CDataArray first("xyz");
  CDataArray copy = first;
  EXPECT_TRUE(Shares(first, copy));
  copy.AppendText("abc");
  EXPECT_TRUE(first.EqualsText("xyz"));
  EXPECT_TRUE(copy.EqualsText("xyzabc"));
  EXPECT_EQ(copy.GetCapacity(), 6);  // exact growth

  // Appending to a default array shares the other's value; a later change unshares.
  CDataArray target;
  target.Append(first);
  EXPECT_TRUE(Shares(target, first));
  target.AppendByte('!');
  EXPECT_TRUE(first.EqualsText("xyz"));
  EXPECT_TRUE(target.EqualsText("xyz!"));

  CDataArray shared = first;
  shared.Fill(0, -1, 'q');
  EXPECT_TRUE(first.EqualsText("xyz"));
  EXPECT_TRUE(shared.EqualsText("qqq"));

  shared = first;
  shared.SetLength(-1, 100, -1);  // capacity only: still gets its own block
  EXPECT_EQ(first.GetCapacity(), 3);
  EXPECT_EQ(shared.GetCapacity(), 100);
  EXPECT_TRUE(shared.EqualsText("xyz"));

  // Empty never touches the bytes another handle sees.
  for (const bool freeBlock : {false, true}) {
    CDataArray other = first;
    other.Empty(freeBlock);
    EXPECT_EQ(other.GetLength(), 0);
    EXPECT_EQ(other.GetCapacity(), 0);
    EXPECT_TRUE(first.EqualsText("xyz"));
  }

  // Writing through GetData is the one way to change what every sharer sees.
  CDataArray alias = first;
  alias.GetData()[0] = 'X';
  EXPECT_TRUE(first.EqualsText("Xyz"));
}

TEST(DataArray, AppendsGrowExactlyAndWriteBigEndian) {
  CDataArray a;
  a.AppendByte(0x01).AppendWord(0x0203).AppendDword(0x04050607);
  EXPECT_EQ(a.ToDisplayText("X"), "01020304050607");
  EXPECT_EQ(a.GetCapacity(), 7);
  a.AppendBytes(nullptr, 5)
      .AppendBytes("zz", 0)
      .AppendBytes("zz", -1)
      .AppendText(nullptr)
      .AppendText("");
  EXPECT_EQ(a.GetLength(), 7);
  a.Append(CDataArray()).Append(CDataArray(0, -1, 10));
  EXPECT_EQ(a.GetLength(), 7);

  // Sources inside the array's own block, and the array itself.
  CDataArray self("abcd");
  self.AppendBytes(self.GetData(1), 2);
  EXPECT_TRUE(self.EqualsText("abcdbc"));
  self.Append(self);
  EXPECT_TRUE(self.EqualsText("abcdbcabcdbc"));

  const CDataArray left("ab");
  const CDataArray joined = left.Concat(CDataArray("cd"));
  EXPECT_TRUE(joined.EqualsText("abcd"));
  EXPECT_TRUE(left.EqualsText("ab"));
  EXPECT_TRUE(CDataArray().Concat(CDataArray()).IsEmpty());
}

TEST(DataArray, BigEndianReadsAtTheTail) {
  const CDataArray a = Bytes({0x12, 0x34, 0x56});
  struct Case {
    int32_t position;
    uint8_t byte;
    uint16_t word;
    uint32_t dword;
    uint16_t littleWord;
    uint32_t littleDword;
  } const cases[] = {
      {0, 0x12, 0x1234, 0x123456, 0x3412, 0x563412},
      {1, 0x34, 0x3456, 0x3456, 0x5634, 0x5634},
      {2, 0x56, 0x56, 0x56, 0x56, 0x56},
      {3, 0, 0, 0, 0, 0},
      {-1, 0, 0, 0, 0, 0},
      {INT32_MAX, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(a.GetByte(c.position), c.byte);
    EXPECT_EQ(a.GetAt(c.position), c.byte);
    EXPECT_EQ(a.GetWord(c.position), c.word);
    EXPECT_EQ(a.GetDword(c.position), c.dword);
    EXPECT_EQ(a.GetLittleEndianWord(c.position), c.littleWord);
    EXPECT_EQ(a.GetLittleEndianDword(c.position), c.littleDword);
  }
  EXPECT_EQ(Bytes({1, 2, 3, 4, 5}).GetDword(1), 0x02030405u);
  EXPECT_EQ(Bytes({1, 2, 3, 4, 5}).GetLittleEndianDword(1), 0x05040302u);
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0xFF, 0xFF}).GetLittleEndianDword(0), 0xFFFFFFFFu);
  EXPECT_EQ(CDataArray().GetDword(0), 0u);
  EXPECT_EQ(CDataArray().GetLittleEndianWord(0), 0u);
}

TEST(DataArray, FindWithinAWindow) {
  const CDataArray text("a\r\nb\r\n");
  const CDataArray crlf("\r\n");
  struct Case {
    int32_t start;
    int32_t count;
    int32_t expected;
  } const cases[] = {
      {0, -1, 1},  {2, -1, 4},  {2, 3, -1},    {2, 4, 4},    {0, 2, -1},   {0, 3, 1},
      {5, -1, -1}, {6, -1, -1}, {100, -1, -1}, {-1, -1, -1}, {0, 1000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text.Find(crlf, c.start, c.count), c.expected) << c.start << "," << c.count;
  }
  EXPECT_EQ(text.Find(CDataArray()), -1);
  EXPECT_EQ(CDataArray().Find(crlf), -1);
  EXPECT_EQ(CDataArray("aab").Find(CDataArray("ab")), 1);  // a mismatch resumes one byte on
  EXPECT_EQ(text.Find(text), 0);
  EXPECT_EQ(CDataArray("ab").Find(CDataArray("abc")), -1);
}

TEST(DataArray, CopiesOutOfRanges) {
  const CDataArray a("0123456789");
  char out[8] = {};
  EXPECT_EQ(a.CopyOut(out, 4, 2), 4);
  EXPECT_EQ(std::string(out, 4), "2345");
  EXPECT_EQ(a.CopyOut(out, 8, 8), 2);
  EXPECT_EQ(a.CopyOut(out, 8, 3, 2), 2);
  EXPECT_EQ(a.CopyOut(out, 8, 10), 0);
  EXPECT_EQ(a.CopyOut(out, -1, 0), 0);
  EXPECT_EQ(a.CopyOut(nullptr, 8, 0), 0);

  EXPECT_TRUE(a.SubArray(7).EqualsText("789"));
  EXPECT_EQ(a.SubArray(2, 3).GetCapacity(), 3);
  EXPECT_TRUE(a.SubArray(2, 3).EqualsText("234"));
  EXPECT_TRUE(a.SubArray(10).IsEmpty());
  EXPECT_TRUE(a.SubArray(-1, 3).IsEmpty());
  EXPECT_EQ(a.ToString(8, 100), "89");
  EXPECT_EQ(a.ToString(), "0123456789");
  EXPECT_EQ(a.ToString(11), "");

  EXPECT_TRUE(CDataArray().EqualsText(""));
  EXPECT_FALSE(CDataArray().EqualsText(nullptr));
  EXPECT_FALSE(a.EqualsText("012345678"));
  EXPECT_FALSE(a.EqualsByte('0'));
}

TEST(DataArray, SetLengthAndFill) {
  CDataArray a(10, 'a', 0);
  a.SetLength(-1, 100, -1);
  EXPECT_EQ(a.GetLength(), 10);
  EXPECT_EQ(a.GetCapacity(), 100);
  a.GetData()[50] = 'z';
  a.SetLength(20, -1, 0);
  EXPECT_EQ(a.GetLength(), 20);
  for (int32_t i = 10; i < 100; ++i) ASSERT_EQ(a.GetData()[i], 0) << i;
  EXPECT_EQ(a.ToString(0, 10), std::string(10, 'a'));

  a.SetLength(5, 2, -1);  // capacity raised to the length
  EXPECT_EQ(a.GetCapacity(), 5);
  a.SetLength(0, 0, -1);
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
  a.SetLength(3, -1, -1);  // bytes that appear without a fill are zero
  EXPECT_EQ(a.ToDisplayText("X"), "000000");

  CDataArray b("abcdef");
  b.Fill(2, 2, 'x');
  EXPECT_TRUE(b.EqualsText("abxxef"));
  b.Fill(4, -1, 'y');
  EXPECT_TRUE(b.EqualsText("abxxyy"));
  b.Fill(5, 100, 'z');
  EXPECT_TRUE(b.EqualsText("abxxyz"));
  b.Fill(6, 1, 'q');
  b.Fill(-1, 1, 'q');
  b.Fill(0, 1, -1);
  EXPECT_TRUE(b.EqualsText("abxxyz"));

  CDataArray c("abc");
  c.Empty(false);
  EXPECT_EQ(c.GetLength(), 0);
  EXPECT_EQ(c.GetCapacity(), 3);
  c.Empty(true);
  EXPECT_EQ(c.GetCapacity(), 0);
}

// Bytes cut off by a shrink or an Empty that keeps the block must not come back when the
// length grows again without a fill; bytes written into the room behind the length (a
// receive buffer filled through GetData) do stay.
TEST(DataArray, CutBytesNeverComeBack) {
  const std::string zeros(4, '\0');
  const struct {
    const char* Name;
    void (*Cut)(CDataArray&);
  } cases[] = {
      {"shrink", [](CDataArray& a) { a.SetLength(2); }},
      {"shrink with capacity", [](CDataArray& a) { a.SetLength(2, 4); }},
      {"empty keeping the block", [](CDataArray& a) {
         a.Empty(false);
         a.AppendText("se");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CDataArray a("secret");
    c.Cut(a);
    a.SetLength(6);
    EXPECT_EQ(a.ToString(), "se" + zeros);
  }

  CDataArray buffer("ab");
  buffer.SetLength(-1, 8);
  std::memcpy(buffer.GetData(2), "cd", 2);
  buffer.SetLength(4);
  EXPECT_EQ(buffer.ToString(), "abcd");
}

TEST(DataArray, DisplayText) {
  const CDataArray ok = Bytes({'O', 'K', 0x0D, 0x0A});
  struct Case {
    const char* options;
    int32_t position;
    int32_t count;
    const char* expected;
  } const cases[] = {
      {"M .", 0, -1, "OK 0D 0A"}, {nullptr, 0, -1, "OK 0D 0A"},
      {"X", 0, -1, "4F4B0D0A"},   {"x ", 0, -1, "4f 4b 0d 0a"},
      {"C ", 0, -1, "OK.."},      {"m", 0, -1, "OK0d0a"},
      {"", 0, -1, "OK0D0A"},      {"M .", 0, 2, "OK ..."},
      {"M .", 1, 2, "K 0D ..."},  {"M", 0, 2, "OK"},
      {"M .", 4, -1, ""},         {"M .", -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options != nullptr ? c.options : "null");
    EXPECT_EQ(ok.ToDisplayText(c.options, c.position, c.count), c.expected);
  }
  EXPECT_EQ(Bytes({0x01, 'a', 'b', 0x02, 0x03, 'c'}).ToDisplayText("M "), "01 ab 02 03 c");
  EXPECT_EQ(CDataArray().ToDisplayText(), "");
}

TEST(DataArray, MovesLeaveTheSourceEmpty) {
  CDataArray a("abc");
  CDataArray b(std::move(a));
  EXPECT_TRUE(b.EqualsText("abc"));
  EXPECT_EQ(a.GetLength(), 0);  // NOLINT: moved-from state is specified
  a = std::move(b);
  EXPECT_TRUE(a.EqualsText("abc"));
  a.AppendText("d");
  EXPECT_TRUE(a.EqualsText("abcd"));
}

// Handles that share one value, used on many threads at once: readers see the original
// bytes while each thread's own copies are changed, and whichever thread holds the last
// reference changes the block in place or frees it (run under TSan by `scripts/build tsan`).
TEST(DataArray, SharedValueAcrossThreads) {
  CDataArray source(4096, 0x5A, 0);
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&failures, t, copyOfSource = CDataArray(source)]() mutable {
      for (int round = 0; round < 200; ++round) {
        CDataArray mine = copyOfSource;
        if (mine.GetByte(round) != 0x5A || mine.GetDword(100) != 0x5A5A5A5Au) ++failures[t];
        switch (round % 4) {
          case 0: mine.AppendByte(static_cast<uint8_t>(t)); break;
          case 1: mine.Fill(0, 16, t); break;
          case 2: mine.SetLength(10, -1, -1); break;
          default: mine.Empty(round % 8 == 3); break;
        }
        CDataArray passed = mine;  // hand-over to a queue, say
        mine = copyOfSource;
        if (copyOfSource.GetByte(0) != 0x5A || copyOfSource.GetLength() != 4096) ++failures[t];
      }
      // The last thread here owns the block alone and writes it in place; the others copy.
      copyOfSource.Fill(0, -1, t);
      if (copyOfSource.GetByte(4095) != t) ++failures[t];
    });
  }
  source = CDataArray("replaced while the threads run");
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
