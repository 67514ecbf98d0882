/*
 * Checks EncodeBase64 first on short inputs with known results, then on random buffers against the
 * system's base64 command. The buffers pass through files in the test's temporary folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/runtime/Base64.h"
#include "core/runtime/DataArray.h"

namespace {

TEST(Base64, PaddingCases) {
  EXPECT_EQ(EncodeBase64(CDataArray()), "");
  EXPECT_EQ(EncodeBase64(CDataArray(uint8_t{0})), "AA==");
  EXPECT_EQ(EncodeBase64(CDataArray(uint16_t{0})), "AAA=");
  EXPECT_EQ(EncodeBase64(CDataArray("abc")), "YWJj");
  EXPECT_EQ(EncodeBase64(CDataArray("user:password")), "dXOdmcazLCVlf29zKA==");
  // The bytes FB FF BF FF split into the six-bit values 62, 63, 62, 63, 63 and 48, so both
  // characters outside letters and digits appear.
  EXPECT_EQ(EncodeBase64(CDataArray(uint32_t{0xFBFFBFFF})), "+/+//w==");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Random buffers against coreutils' base64.
TEST(Base64, MatchesCoreutils) {
  const std::string base = testing::TempDir() + "reelvant_base64_" + std::to_string(getpid());
  std::mt19937 random(20140611);
  for (const int size : {1, 2, 3, 4, 5, 57, 58, 59, 60, 1000, 65537}) {
    std::vector<char> bytes(static_cast<size_t>(size));
    for (char& b : bytes) b = static_cast<char>(random());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(base + ".in", std::ios::binary).write(bytes.data(), size);
    // Without -w0 the command would break its output into lines and end it with a newline.
    const std::string command = "base64 -w0 '" + base + ".in' > '" + base + ".out'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(EncodeBase64(CDataArray(bytes.data(), size)), ReadFile(base + ".out")) << size;
  }
  std::remove((base + ".in").c_str());
  std::remove((base + ".out").c_str());
}

}  // namespace
