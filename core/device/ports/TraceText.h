#pragma once
// The debug traces of the bytes a device sends and receives: whatever part of the bytes a
// trace shows, the value of every "Authorization:" header (any case, so also
// "Proxy-Authorization:") is starred out, blanks kept, and so is a "password=" query value,
// or one named "PW" (any case), up to the next "&", blank or line end. A Basic credential is the password itself, and
// traces end up in log files.

#include <cstdint>
#include <string>

class CDataArray;

// count bytes from position (-1: to the end), the credentials starred out. A header whose
// name lies before position, on the same line, still counts.
std::string MaskCredentials(const CDataArray& bytes, int32_t position, int32_t count);

// The most bytes of one transfer that the traces of the file and serial ports show.
inline constexpr int32_t kPortTraceBytes = 32;

// The same bytes as CDataArray::ToDisplayText shows them with the options.
std::string TraceText(const CDataArray& bytes, const char* options, int32_t position, int32_t count);
