#pragma once
// One file the player plays, as the dialog's lists and the engines pass it around.

#include <cstdint>

#include "core/runtime/StdStr.h"

// File kinds of SFileInformationLite::type.
enum : int32_t {
  QLV_FILE_MOVIE = 1,
  QLV_FILE_AUDIO = 2,
  QLV_FILE_INDEX = 3,
};

struct SFileInformationLite {
  int32_t index = 0;      // position in the list it came from
  CStdStr name;           // as shown to the user
  CStdStr path;           // full path (the 8-bit code page is UTF-8 here)
  int32_t selected = 0;   // 1 while the dialog's list item is selected; the engine only copies it
  int32_t type = 0;       // QLV_FILE_MOVIE, QLV_FILE_AUDIO or QLV_FILE_INDEX
  CStdStr password;       // of a locked recording; empty when none
};
