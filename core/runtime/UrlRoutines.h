#pragma once
// Percent-encoding, and reading values out of URLs and HTTP-style messages. A null text
// counts as empty. With ignoreCase set, names are found without regard to the case of ASCII
// letters; values are always returned as the message holds them. Reentrant.

#include <cstdint>

#include "core/runtime/StdStr.h"

// ASCII letters and digits stay; unless strict, so do "$-_.+!*'(),/?&#="; every other byte
// becomes "%XX" (upper-case hex). Meant for paths and whole URLs: the non-strict form lets
// query syntax through, so it must not carry names, passwords or other values.
CStdStr UrlEncode(const char* text, bool strict);
// For one value of a query, a path segment or a user name or password: only the unreserved
// characters (ASCII letters, digits, "-._~") stay, so "&", "=", "?", "#", "+", "/", ":"
// and "@" cannot change what the URL says.
CStdStr UrlEncodeComponent(const char* text);
// "%" and two hex digits become that byte; everything else, "+" and an incomplete "%"
// sequence included, is copied.
CStdStr UrlDecode(const char* text);

// The occurrence-th (1 for the first) number given to "?name=" or "&name=" in the URL: the
// run of "+-0123456789" after the "=", read as a decimal (clamped to 32 bits). False when
// the parameter is missing or its run has no digit; value is then unchanged.
bool GetUrlParameterLong(const char* url, const char* name, int32_t& value, bool ignoreCase,
                         int32_t occurrence = 1);

// The value of the header field "name:" (also "name :"), found at the start of the message
// or after a line feed, without the blanks and tabs after the colon and up to the line's
// end. False when the field is missing; value is then unchanged.
bool GetHeaderField(const char* message, const char* name, CStdStr& value, bool ignoreCase);
// The field's value read as a decimal number (a text that is no number gives 0, out-of-range
// values are clamped to 32 bits); the bool is true for a non-zero number.
bool GetHeaderFieldInt(const char* message, const char* name, int32_t& value, bool ignoreCase);
bool GetHeaderFieldLong(const char* message, const char* name, int32_t& value, bool ignoreCase);
bool GetHeaderFieldBool(const char* message, const char* name, bool& value, bool ignoreCase);

// The message without the field's line (its line break included). False, and the message
// unchanged in result, when the field is missing.
bool RemoveHeaderField(const char* message, const char* name, CStdStr& result, bool ignoreCase);

// The occurrence-th value of "name=" in a comma-separated parameter list such as a digest
// challenge: at the start of the text or after "," or ", ". A quoted value loses its quotes
// (a doubled quote inside it stays doubled); an unquoted one runs to the next ",". False
// when missing; value is then unchanged.
bool GetHeaderParameter(const char* text, const char* name, CStdStr& value, bool ignoreCase,
                        int32_t occurrence = 1);
