/*
 * Checks the MD5 functions in three ways: against fixed digests, by feeding one buffer in pieces
 * of different sizes, and against the md5sum program, which the shell must be able to find.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/runtime/Md5.h"

namespace {

TEST(Md5, KnownDigests) {
  const std::string empty = "d41d8cd98f00b204e9800998ecf8427e";
  EXPECT_EQ(Md5HexString(CDataArray()), empty);
  EXPECT_EQ(Md5HexString(""), empty);
  EXPECT_EQ(Md5HexString(static_cast<const char*>(nullptr)), empty);
  EXPECT_EQ(Md5HexString("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5HexString(
                "12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  const CDataArray digest = Md5Digest(CDataArray("abc"));
  EXPECT_EQ(digest.GetLength(), 16);
  EXPECT_EQ(digest.ToDisplayText("x"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, UpdateInPiecesEqualsOneUpdate) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  // Sizes 63 to 65 straddle the 64-byte block, so the context has to carry partial blocks over;
  // 999 leaves a last piece of 1.
  for (const size_t piece : {1u, 3u, 63u, 64u, 65u, 999u}) {
    SMd5Context context;
    Md5Init(&context);
    for (size_t i = 0; i < bytes.size(); i += piece) {
      Md5Update(&context, bytes.data() + i, std::min(piece, bytes.size() - i));
    }
    uint8_t digest[16];
    Md5Final(digest, &context);
    EXPECT_EQ(CDataArray(digest, 16).ToDisplayText("x"),
              Md5HexString(CDataArray(bytes.data(), static_cast<int32_t>(bytes.size()))))
        << piece;
  }
}

// Random buffers against coreutils' md5sum, around every padding boundary.
TEST(Md5, MatchesMd5sum) {
  const std::string base = testing::TempDir() + "reelvant_md5_" + std::to_string(getpid());
  // The fixed seed gives the same bytes in each run.
  std::mt19937 random(1321);
  // Padding takes at least 9 bytes: 55 + 9 = 64 fits one block, 56 needs a second, and 119 and 120
  // repeat this one block later.
  for (const int size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 4096, 100003}) {
    std::vector<char> bytes(static_cast<size_t>(size));
    for (char& b : bytes) b = static_cast<char>(random());
    // The temporary stream closes with this statement, so md5sum reads a complete file.
    std::ofstream(base + ".in", std::ios::binary).write(bytes.data(), size);
    const std::string command = "md5sum < '" + base + ".in' > '" + base + ".out'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(base + ".out");
    std::string expected;
    out >> expected;
    EXPECT_EQ(Md5HexString(CDataArray(bytes.data(), size)), expected) << size;
  }
  std::remove((base + ".in").c_str());
  std::remove((base + ".out").c_str());
}

}  // namespace
