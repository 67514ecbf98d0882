/*
 * Builds the marker's path from the program's path, looks for the file and creates it if absent; a
 * failed path lookup or creation ends in the log call.
 */
#include "core/runtime/MarkerFile.h"

#include <string>

#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "platform/os/Error.h"
#include "platform/os/SpecialFolders.h"

void CreateErrorLedMarker() {
  std::string program;
  if (os::GetProgramPath(&program)) {
    // "/opt/rec/server" gives "/opt/rec/.errorled"; without a slash, npos + 1 wraps to 0 and the
    // bare name remains.
    const std::string marker = program.substr(0, program.rfind('/') + 1) + ".errorled";
    if (GetFileAttributesUtf8(marker.c_str()) != os::kInvalidFileAttributes) return;
    os::CFile file = CreateFileUtf8(marker.c_str(), os::kGenericWrite, os::kFileShareRead,
                                    os::ECreationDisposition::CreateNew);
    // Another thread or process may have made it in the meantime: that is success too.
    if (file.IsOpen() || os::GetLastError() == os::kErrorFileExists) return;
  }
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(nullptr, "cannot create tolverrorled file", eLogError);
}
