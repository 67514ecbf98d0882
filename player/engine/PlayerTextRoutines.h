#pragma once
// Text and path helpers of the player. The 8-bit code page of this platform is UTF-8, so the
// two conversions keep valid text as it is and differ in what they do with bytes that are not
// UTF-8. Folders are separated by "/" or "\" alike.

#include "core/runtime/StdStr.h"

// The path less one trailing separator, cut before its last separator; the path (less a
// trailing separator) when it holds none.
CStdStr GetParentFolder(const CStdStr& path);

// False, the text unchanged, when it is empty or not valid in the code page.
bool ConvertAnsiToUtf8(CStdStr& text);

// A byte sequence that is not UTF-8 becomes "?", the code page's default character.
CStdStr ConvertUtf8ToAnsi(const CStdStr& text);
