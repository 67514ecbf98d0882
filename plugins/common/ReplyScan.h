#pragma once
// Reading the camera's "Name%d=%d"-style entries out of stream messages and reply items the
// way scanf reads them, without its overflow: "%d" takes a 32-bit number (white space and a
// sign allowed; a number out of range ends the scan), "%s" a word up to white space, any
// other character must match. The count of conversions made, as scanf counts them.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvell {

int32_t ScanEntry(std::string_view text, std::string_view format, int32_t* numbers, std::string* word = nullptr);

}  // namespace corvell
