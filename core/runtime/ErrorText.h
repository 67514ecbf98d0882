#pragma once
// Error texts for messages: prefix + the text of the error + suffix (a null prefix or suffix
// counts as empty). Always a text, never a failure. Any thread.

#include <cstdint>

#include "core/runtime/StdStr.h"

// The platform's message for a system error code (the os layer's Win32 numbers), without
// trailing tabs, line breaks, blanks and dots; "Unknown error" when it has none. -1: the
// calling thread's last error.
CStdStr GetSystemErrorText(const char* prefix, const char* suffix, int32_t code = -1);

// The run-time library's text for an error number (errno); "Unknown error" for a negative
// number or one it does not know. -1: the calling thread's current errno.
CStdStr GetCrtErrorText(const char* prefix, const char* suffix, int32_t number = -1);

// The text of a Winsock error number ("Connection timed out" for 10060, "No Winsock error"
// for 0, "Unknown Winsock error" for one not in the table). -1: the calling thread's last
// error of the socket layer.
CStdStr GetWinsockErrorText(const char* prefix, const char* suffix, int32_t code = -1);
