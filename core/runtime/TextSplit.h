#pragma once
// Reading lists out of texts: comma-separated numbers and names in device descriptions and
// settings.

#include <cstdint>
#include <string>
#include <vector>

// Empties the list, then appends every non-empty run of characters that are not in the
// delimiter set, in order; consecutive delimiters give no empty entries. Null texts count as
// empty. Returns true.
bool SplitToStrings(const char* text, const char* delimiters, std::vector<std::string>& list);
// The same runs read as decimal integers the way atoi does: leading blanks and a sign,
// digits up to the first other character, 0 when there are none; out of range sticks at the
// 32-bit limits.
bool SplitToIntegers(const char* text, const char* delimiters, std::vector<int32_t>& list);
// The text without every character that occurs in the set.
std::string RemoveCharacters(const char* text, const char* characters);
