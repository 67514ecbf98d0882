/*
 * Reads one key at a time from the metadata INI file and fills the settings structure, falling
 * back to built-in defaults. GetMyProfile scans the file and reports a result code;
 * GetMyProfileString and GetMyProfileInt turn a failure into the caller's default, and
 * LoadSettings calls them for the control object's settings. Nothing parsed is kept between calls,
 * so each lookup opens the file and scans it from the top. The order of keys in the file therefore
 * does not matter.
 */
#include "core/metadata/library/MetaSettings.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/metadata/library/FileUtf8.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"
#include "core/runtime/FileRoutines.h"
#include "platform/os/Error.h"
#include "platform/os/SpecialFolders.h"

namespace {

constexpr const char* kSection = "MetaBuffer";
constexpr int32_t kLineSize = 512;

constexpr const char* kDefaultGetMeta = "/metadata.cgi?format=binary&package=obj&time=on&ptzpos=on&sinterval=";
constexpr const char* kDefaultGetVersion = "/command/inquiry.cgi?inq=metadata";
constexpr const char* kDefaultGetDateFormat = "/command/inquiry.cgi?inq=system";
constexpr const char* kDefaultSetDmo =
    "/command/objectdetection.cgi?PositionMode=current&Od99Mode=mod&Od99Win1=on&Od99Win1Area=1,1,639,479"
    "&Od99Win1Mode=det&Od99MaxObjectSize=639,479&Od99MinObjectSize=";
constexpr const char* kDefaultSetDso =
    "/command/objectdetection.cgi?PositionMode=current&Od99Mode=uod&Od99Win1=on&Od99Win1Area=1,1,639,479"
    "&Od99Win1Mode=det&DetectionTime=000040&ReleaseTime=025959&Od99MaxObjectSize=639,479&Od99MinObjectSize=";

bool StartsWith(const char* line, const std::string& prefix) {
  return std::strncmp(line, prefix.c_str(), prefix.size()) == 0;
}

// Leading blanks, a sign and at least one digit; clamped to 32 bits.
bool ReadDecimal(const char* text, int32_t* value) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return false;
  int64_t number = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Growth stops once the number is past INT32_MAX, so the 64-bit value cannot overflow however
    // many digits follow; the remaining digits are still consumed. 9999999999 ends as 2147483647
    // and -9999999999 as -2147483648.
    if (number <= INT32_MAX) number = number * 10 + (*text - '0');
  }
  if (negative) number = -number;
  *value = number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : static_cast<int32_t>(number);
  return true;
}

void LoadText(const char* key, const char* defaultText, char* out, const char* path) {
  // A result of 259 means either that the value was too long, with the default already in out, or
  // that it has exactly 259 characters. The two cannot be told apart here, so both end with the
  // default.
  if (GetMyProfileString(kSection, key, defaultText, out, kMetaCommandSize, path) == kMetaCommandSize - 1) {
    std::snprintf(out, kMetaCommandSize, "%s", defaultText);
  }
}

}  // namespace

int32_t GetMyProfile(const char* section, const char* key, const char* defaultText, char* out, int32_t size,
                     const char* path) {
  static constexpr const char* kSource = "CCtrlMetaData::GetMyProfile";
  CMetaFileLogger* log = GetMetaFileLogger();
  const char* refusal = section == nullptr ? "pAppName is NULL."
                        : key == nullptr   ? "pKeyName is NULL."
                        : *section == 0    ? "pAppName is empty."
                        : *key == 0        ? "pKeyName is empty."
                                           : nullptr;
  if (refusal != nullptr) {
    log->Log(CMetaFileLogger::eWarning, kSource, "%s", refusal);
    return kMetaErrParameter;
  }
  FILE* file = OpenFileUtf8(path, "r");
  if (file == nullptr) {
    log->Log(CMetaFileLogger::eWarning, kSource, "No INI file: %s.", path != nullptr ? path : "");
    return kMetaErrFile;
  }
  std::unique_ptr<char[]> line(new (std::nothrow) char[kLineSize]);
  if (!line) {
    log->Log(CMetaFileLogger::eError, kSource, "Alloc fail: %d.", static_cast<int32_t>(os::kErrorNotEnoughMemory));
    std::fclose(file);
    return kMetaErrMemory;
  }
  const std::string sectionLine = std::string("[") + section + "]";
  // With the "=" in the prefix, a key is not mistaken for a longer one that begins with the same
  // letters. A blank before the "=" in the file also keeps the line from matching.
  const std::string keyText = std::string(key) + "=";
  int32_t result = kMetaErrNotFound;
  bool inSection = false;
  // A longer line arrives in pieces, and each further piece is tested as if it were a line of its
  // own.
  while (std::fgets(line.get(), kLineSize, file) != nullptr) {
    size_t length = std::strlen(line.get());
    if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
    // Text mode on Windows ends a line at CR LF; keep the CR out of the value here as well.
    if (length > 0 && line[length - 1] == '\r') line[--length] = 0;
    if (!inSection) {
      inSection = StartsWith(line.get(), sectionLine);
      continue;
    }
    if (!StartsWith(line.get(), keyText)) continue;
    const char* value = line.get() + keyText.size();
    const size_t valueLength = std::strlen(value);
    // The test of size comes first because size - 1 would turn into a huge unsigned number for 0.
    // With size 16, 15 characters fit and 16 are refused, which leaves room for the terminator.
    if (size <= 0 || valueLength > static_cast<size_t>(size - 1)) {
      log->Log(CMetaFileLogger::eError, kSource, "Too long data.");
      result = kMetaErrTooLong;
    } else if (valueLength == 0) {
      result = kMetaErrEmpty;
    } else {
      std::memcpy(out, value, valueLength + 1);
      result = kMetaOk;
    }
    // The first line with the key ends the search even if its value is empty or too long; a later
    // duplicate is not looked at.
    break;
  }
  std::fclose(file);
  return result;
}

int32_t GetMyProfileString(const char* section, const char* key, const char* defaultText, char* out, int32_t size,
                           const char* path) {
  const int32_t result = GetMyProfile(section, key, defaultText, out, size, path);
  if (result != kMetaOk) {
    const char* fallback = defaultText != nullptr ? defaultText : "";
    GetMetaFileLogger()->Log(CMetaFileLogger::eWarning, "CCtrlMetaData::GetMyProfileString",
                             "Return default value for [%s]%s=%s.", section != nullptr ? section : "",
                             key != nullptr ? key : "", fallback);
    // GetMyProfile writes to out only when it succeeds, so this is what gives the buffer its text
    // after a failure.
    if (size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", fallback);
    // Here the result is not the length of the fallback in out; it is the signal by which LoadText
    // notices an oversized value.
    if (result == kMetaErrTooLong) return size - 1;
  }
  return size > 0 ? static_cast<int32_t>(std::strlen(out)) : 0;
}

int32_t GetMyProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  static constexpr const char* kSource = "CCtrlMetaData::GetMyProfileInt";
  CMetaFileLogger* log = GetMetaFileLogger();
  // Room for 15 characters, counted over the whole value and not just its digits. "8192 bytes"
  // gives 8192, but "8192 bytes per socket" has 21 characters and gives the default.
  std::unique_ptr<char[]> value(new (std::nothrow) char[16]);
  if (!value) {
    log->Log(CMetaFileLogger::eError, kSource, "Alloc fail: %d.", static_cast<int32_t>(os::kErrorNotEnoughMemory));
    return defaultValue;
  }
  if (GetMyProfile(section, key, "", value.get(), 16, path) != kMetaOk) {
    log->Log(CMetaFileLogger::eWarning, kSource, "Return default value for [%s]%s=%d.", section != nullptr ? section : "",
             key != nullptr ? key : "", defaultValue);
    return defaultValue;
  }
  int32_t number = 0;
  if (!ReadDecimal(value.get(), &number)) {
    log->Log(CMetaFileLogger::eWarning, kSource, "Not digit: %s.", value.get());
    return defaultValue;
  }
  return number;
}

std::string GetMetaSettingsPath() {
  std::string program;
  // The relative fallback depends on the current directory of the process, unlike the path built
  // below from the program's drive and folder.
  if (!os::GetProgramPath(&program) || program.size() > 1019) return "./CtrlMetaData.ini";
  CStdStr drive;
  CStdStr folder;
  SplitPathUtf8(program.c_str(), &drive, &folder, nullptr, nullptr);
  return MakePathUtf8(drive.c_str(), folder.c_str(), "CtrlMetaData", ".ini");
}

void LoadSettings(SMetaSettings& settings, const char* path) {
  // An absent or unreadable number gives 8192 here, but a 0 or negative number in the file is
  // stored as it is; CheckMetaInitializeParam refuses it later.
  settings.SocketBufSize = GetMyProfileInt(kSection, "SocketBufSize", 8192, path);
  LoadText("GetMetaCommand", kDefaultGetMeta, settings.GetMetaCommand, path);
  LoadText("GetVersionCommand", kDefaultGetVersion, settings.GetVersionCommand, path);
  LoadText("GetDateFormatCommand", kDefaultGetDateFormat, settings.GetDateFormatCommand, path);
  LoadText("SetDmoCommand", kDefaultSetDmo, settings.SetDmoCommand, path);
  LoadText("SetDsoCommand", kDefaultSetDso, settings.SetDsoCommand, path);
  settings.DataTimeType = GetMyProfileInt(kSection, "DataTimeType", 0, path);
}
