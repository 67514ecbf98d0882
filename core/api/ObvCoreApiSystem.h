#pragma once
// The calls of the core interface that an application makes around everything else: its
// identity, start and end of the core, folders, the device types the core supports, the
// interface version and the names of return codes. Static members only; each returns a
// code of ObvCoreReturnCodes.h.
//
// Meant for the application's start and end; they take no lock of their own beyond the
// parts they call. Calls of the rest of the interface before Initialize or after Finalize
// are not refused.

#include <cstdint>
#include <vector>

#include "core/api/IdName.h"
#include "core/runtime/StdStr.h"

struct SObvCoreExtendedId;

class CObvCoreApiSystem {
 public:
  CObvCoreApiSystem() = delete;

  // The application's identity as the core's log banner and HTTP clients show it; a null
  // text is empty. 1.
  static int32_t SetApplicationInfo(const char* familyName, const char* applicationName, const char* version,
                                    const char* os);
  // Registers the named folder "Audio" (a text or a string-resource id); a refused folder
  // shows only through the folder registry. 1.
  static int32_t SetAudioFolder(const char* folder);
  // The archive processor's folder (created when missing). 1.
  static int32_t SetArchiveFolder(const char* folder);
  // Creates the application database unless one exists. 1; 2200 (logged) when the program
  // holds none of the core's process objects, its managers.
  static int32_t Initialize();
  // Deletes the application database and closes the core's log file. 1.
  static int32_t Finalize();

  // Asks the recording server of a remote PC device (id) for the device-library types of a
  // category (9, 10, 13, 14, 16); the answer arrives later as a notification. Types 0 and 1
  // ask nothing. 1; 2001 for another category; the property lookup's code when the device
  // or its "Port Server Name" is missing; 902 when the request cannot be sent.
  static int32_t GetSupportDeviceTypes(const SObvCoreExtendedId& id, int32_t type, int32_t category);
  // The device types of a category (9, 10, 13, 14, 16) that the core supports: types 0 and 1
  // list its table; types 2 and 3 add the device-library models of the category (not for
  // remote PCs, 13). 1; 2001 and an empty list for another category or type. id is not used.
  static int32_t GetSupportDeviceTypes(const SObvCoreExtendedId& id, int32_t type, int32_t category,
                                       std::vector<SIdName>& types);
  // The signal status (1 or 0) of the 16 analog inputs of the encoder board, read through
  // the board's device library; 0 and an empty list when that library is missing.
  static int32_t CheckAnalogEncoderInputStatus(std::vector<int32_t>& inputs, int32_t unused);

  // The name of a code ("OBV_OK"), "unknown return code" for a code without one. The text
  // lives as long as the program.
  static const char* GetReturnCodeName(int32_t code);
  static const char* GetReturnCodeText(int32_t code);
  static CStdStr GetReturnCodeString(int32_t code);

  // 1, 0, 0, 0. 1.
  static int32_t GetApiVersion(int32_t& majorVersion, int32_t& minorVersion, int32_t& internalMajorVersion,
                               int32_t& internalMinorVersion);
};
