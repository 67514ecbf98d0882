#pragma once
// The text of every result code of the metadata library and of the analytics engine's codes
// (-2200 - r).

#include <cstddef>
#include <cstdint>

// The longest text is 60 characters.
constexpr size_t kMetaErrorTextSize = 1024;

// Writes the code's text ("Unknown error code." for a code without one), cut to size - 1
// characters; its length, 0 for a null buffer or a size of 0.
int32_t GetMetaDataErrorMessage(int32_t code, char* buffer, size_t size = kMetaErrorTextSize);
