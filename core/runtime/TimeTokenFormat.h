#pragma once
// The %-token walk shared by the date and span formatters.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace time_tokens {

// Copies `format` into the result and hands every token ('%', flags from "#-.0123456789",
// one character) to `expand`, which appends its text. Stops before the next character or
// token once 241 characters are written; a token cut off by the end of the format is
// dropped. A multi-byte UTF-8 character is copied whole.
using Expander = std::function<void(char letter, std::string_view flags, std::string& out)>;
std::string Expand(const char* format, const Expander& expand);

// printf with "%" + flags + "lld" / "s". Flags outside the printf grammar are dropped and
// widths are limited to 255, so no format can make the text grow without bound.
void AppendNumber(std::string& out, std::string_view flags, long long value);
void AppendText(std::string& out, std::string_view flags, const char* text);
// Appends "%" + flags + letter, how an unknown token is written.
void AppendAsWritten(std::string& out, std::string_view flags, char letter);

}  // namespace time_tokens
