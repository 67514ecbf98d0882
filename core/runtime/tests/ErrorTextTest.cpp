/*
 * Checks three functions that turn an error number into text between a prefix and a suffix. Each
 * takes the number as an argument or, when it is left out, from the last error of its own layer,
 * and treats a null prefix or suffix as empty. A number without a text of its own gives a fixed
 * phrase, not an empty result.
 */
#include "core/runtime/ErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/net/NetError.h"
#include "platform/os/Error.h"

namespace {

TEST(ErrorText, WinsockTexts) {
  const struct {
    const char* prefix;
    const char* suffix;
    int32_t code;
    const char* text;
  } cases[] = {
      {"", "", 10060, "Connection timed out"},
      {"", "", 0, "No Winsock error"},
      {"", "", 12345, "Unknown Winsock error"},
      {"", "", 11001, "Authoritative answer host not found based on name, address..."},
      {"", "", 10067, "Maximum number of tasks supported by Winsock reached"},
      {"Connect failed (", ")", 10061, "Connect failed (Connection refused)"},
      {nullptr, nullptr, 10054, "Connection reset by peer"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetWinsockErrorText(c.prefix, c.suffix, c.code), c.text) << c.code;

  net::SetLastError(10065);
  EXPECT_EQ(GetWinsockErrorText("(", ")"), "(No route to host)");
}

// The dot goes before the suffix is added, so 5 gives "Open failed (Access is denied)" with
// nothing between text and bracket.
TEST(ErrorText, SystemTextsLoseTheirTrailingDot) {
  EXPECT_EQ(GetSystemErrorText("", "", 2), "The system cannot find the file specified");
  EXPECT_EQ(GetSystemErrorText("Open failed (", ")", 5), "Open failed (Access is denied)");
  EXPECT_EQ(GetSystemErrorText(nullptr, nullptr, 0x1FFFFFFF), "Unknown error");
  os::SetLastError(3);
  EXPECT_EQ(GetSystemErrorText("<", ">"), "<The system cannot find the path specified>");
}

TEST(ErrorText, RuntimeLibraryTexts) {
  EXPECT_EQ(GetCrtErrorText("", "", ENOENT), "No such file or directory");
  EXPECT_EQ(GetCrtErrorText("(", ")", EAGAIN), "(Resource temporarily unavailable)");
  EXPECT_EQ(GetCrtErrorText(nullptr, nullptr, -5), "Unknown error");
  EXPECT_EQ(GetCrtErrorText(nullptr, nullptr, 100000), "Unknown error");
  // Set directly before the call, since other library calls may change errno.
  errno = EACCES;
  EXPECT_EQ(GetCrtErrorText("", ""), "Permission denied");
}

}  // namespace
