/*
 * Turns each message into one recorder log line and writes it. BuildTolvLogLine moves an error
 * code from the text to its own column, shortens the type, shapes the component and joins the
 * columns with tabs.
 */
#include "core/runtime/ObvCoreFileLogForTolvListener.h"

#include <string_view>

#include "core/runtime/DateTime.h"
#include "core/runtime/TextRoutines.h"
#include "platform/os/Thread.h"

namespace {

constexpr std::string_view kErrorCodeHead = "//TolvErrorCode";
constexpr std::string_view kDisplayErrorCodeHead = "//TolvDisplayErrorCode";
constexpr size_t kCodeLength = 9;  // eight digits and a tab

void ReplaceFirst(std::string& text, std::string_view word, std::string_view by) {
  const size_t at = text.find(word);
  if (at != std::string::npos) text.replace(at, word.size(), by);
}

// Takes the code after head off the text; false when the text does not hold one.
bool TakeCode(std::string_view& text, std::string_view head, std::string_view& code) {
  // "//TolvErrorCode" has 15 characters, so the text needs at least 24. On failure text and code
  // stay untouched, which lets the caller try another head.
  if (!text.starts_with(head) || text.size() < head.size() + kCodeLength) return false;
  code = text.substr(head.size(), kCodeLength);
  text.remove_prefix(head.size() + kCodeLength);
  return true;
}

}  // namespace

CStdStr BuildTolvLogLine(const char* type, const char* component, const char* text, bool displayOnly) {
  std::string_view body = text ? text : "";
  std::string_view code = "00000000\t";
  if (displayOnly) {
    if (!TakeCode(body, kDisplayErrorCodeHead, code)) return CStdStr();
  } else if (!TakeCode(body, kErrorCodeHead, code)) {
    // With neither head, code keeps its zeros and body the whole text.
    TakeCode(body, kDisplayErrorCodeHead, code);
  }

  std::string typeColumn = type ? type : "";
  ReplaceFirst(typeColumn, "Error", "E");
  ReplaceFirst(typeColumn, "Warning", "W");
  ReplaceFirst(typeColumn, "Info", "I");
  ReplaceFirst(typeColumn, "Debug", "D");

  const std::string_view name = component ? component : "";
  CStdStr componentColumn;
  if (name.starts_with('/')) {
    componentColumn = CStdStr(name.substr(1));
  } else if (name == std::string_view("KQ") || name.empty()) {
    componentColumn = CStdStr(name);
  } else {
    // The tab after OT makes such lines one column longer than the others.
    componentColumn = "OT\t" + CStdStr(name);
  }

  // The time is read while the line is built; the one handed to OnLog is not used.
  CStdStr line = CDateTime::Now().Format("\r\n%D-%O-%Y %H:%M:%S.%03L\t");
  line.AppendFormat("[0x%08x]", os::GetCurrentThreadId());
  line += '\t';
  line += typeColumn;
  line += '\t';
  line.append(code);
  line += componentColumn;
  line += '\t';
  // Breaks inside the message are replaced because CR LF starts the next entry.
  line += ReplaceChars(CStdStr(body).c_str(), "\r\n", '_');
  return line;
}

CObvCoreFileLogForTolvListener::CObvCoreFileLogForTolvListener() : CFileLogListener(kLeaveUnarmed) { Arm(); }

CObvCoreFileLogForTolvListener::~CObvCoreFileLogForTolvListener() { Disarm(); }

void CObvCoreFileLogForTolvListener::OnLog(const void*, const SObvCoreTime&, const char* type, const char* component,
                                           const char* text) {
  Write(BuildTolvLogLine(type, component, text, false).c_str());
}
