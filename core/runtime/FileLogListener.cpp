/*
 * Formats each log message as a single line and passes it to CFileLogger::Write, which drops it
 * while the file is closed. Arm and Disarm do nothing when there is no router.
 */
#include "core/runtime/FileLogListener.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/TextRoutines.h"

CFileLogListener::CFileLogListener(EArming arming) {
  // An empty name keeps the default file name; the call is made for its other effect, setting
  // m_Name before the router can see the listener.
  SetFileName("");
  if (arming == kArm) Arm();
}

CFileLogListener::~CFileLogListener() { Disarm(); }

void CFileLogListener::Arm() {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->AddListener(this);
}

void CFileLogListener::Disarm() {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->RemoveListener(this);
}

void CFileLogListener::SetFileName(const char* fileName) {
  CFileLogger::SetFileName(fileName);
  m_Name = "File Logger (" + GetShortName() + ")";
}

void CFileLogListener::OnLog(const void*, const SObvCoreTime&, const char* type, const char* component,
                             const char* text) {
  CStdStr line = CDateTime::Now().Format("\r\n%D-%O-%Y\t%H:%M:%S.%03L\t");
  line += type;
  line += '\t';
  line += component;
  line += '\t';
  line += ReplaceChars(text, "\r\n", '_');
  Write(line.c_str());
}
