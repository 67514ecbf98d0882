#pragma once
// The metadata library's settings file "CtrlMetaData.ini", section "MetaBuffer", read by
// its own line reader: lines of at most 511 characters a read, the section opened by the
// first line that starts with "[name]" and never closed, a key found by the first line that
// starts with "key=" (exact case), its value everything after the "=". Every key has a
// default; what is missing only logs a warning to the metadata log.

#include <cstdint>
#include <string>

// 1 found; -1007 section or key not found; -1002 value longer than size - 1; -1028 empty
// value; -1004 file cannot be opened; -1001 section or key null or empty; -1029 no memory.
// The default is not used here.
int32_t GetMyProfile(const char* section, const char* key, const char* defaultText, char* out, int32_t size,
                     const char* path);
// The value or, with a warning, the default; the length of the text left in out, or
// size - 1 when the value was too long.
int32_t GetMyProfileString(const char* section, const char* key, const char* defaultText, char* out, int32_t size,
                           const char* path);
// The decimal number at the start of the value (sign and digits; the rest is ignored), or
// the default with a warning.
int32_t GetMyProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);

constexpr int32_t kMetaCommandSize = 260;

// What the control object takes from the settings file.
struct SMetaSettings {
  int32_t SocketBufSize = 8192;
  char GetMetaCommand[kMetaCommandSize] = {};
  char GetVersionCommand[kMetaCommandSize] = {};
  char GetDateFormatCommand[kMetaCommandSize] = {};
  char SetDmoCommand[kMetaCommandSize] = {};
  char SetDsoCommand[kMetaCommandSize] = {};
  int32_t DataTimeType = 0;
};

// The program's folder + "CtrlMetaData.ini", or "./CtrlMetaData.ini" when the program's
// path is unknown.
std::string GetMetaSettingsPath();
// Reads the seven keys in their order; a text value of 259 characters or more gives the
// key's default.
void LoadSettings(SMetaSettings& settings, const char* path);
