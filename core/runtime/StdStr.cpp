/*
 * Adds null-tolerant pointer arguments, printf formatting, string resources and clamped substrings
 * to std::string. Format hands its arguments to FormatV, and a constructor given a resource number
 * goes through Load. Assigning or appending a pointer first checks whether it lies in the string's
 * own buffer, because changing the string could destroy the text being read.
 */
#include "core/runtime/StdStr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool PointsInto(const std::string& s, const char* p) {
  // The end counts as inside: a pointer to the terminator is a valid empty text in this buffer.
  return p >= s.data() && p <= s.data() + s.size();
}

}  // namespace

CStdStr::CStdStr(const char* text) {
  if (text == nullptr) return;
  // Tested before anything reads through the pointer, since a resource number is no address. If
  // Load fails, the new string stays empty.
  if (IsResourceId(text)) {
    Load(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text)));
    return;
  }
  assign(text);
}

CStdStr& CStdStr::operator=(const char* text) {
  if (text == nullptr) {
    clear();
  } else if (PointsInto(*this, text)) {
    // Dropping what precedes the pointer leaves just its text: for "abcdef" and a pointer to the
    // c, two characters go and "cdef" stays.
    erase(0, static_cast<size_type>(text - data()));
  } else {
    assign(text);
  }
  return *this;
}

CStdStr& CStdStr::AppendText(const char* text) {
  if (text == nullptr) return *this;
  if (PointsInto(*this, text)) {
    // The append may reallocate the buffer the text points into.
    const std::string copy(text);
    append(copy);
  } else {
    append(text);
  }
  return *this;
}

CStdStr& CStdStr::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
  return *this;
}

CStdStr& CStdStr::FormatV(const char* format, va_list args) {
  // Six growing attempts; what does not fit the last one is cut to its room.
  size_t room = 0;
  std::unique_ptr<char[]> buffer;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    // The room runs through 2048, 6144, 12288, 20480, 30720 and 43008 characters.
    room += 2048 * static_cast<size_t>(attempt);
    buffer = std::make_unique<char[]>(room + 1);
    // vsnprintf uses up the list it is given, so each attempt needs a fresh copy.
    va_list copy;
    va_copy(copy, args);
    const int written = std::vsnprintf(buffer.get(), room + 1, format, copy);
    va_end(copy);
    if (written < 0) {
      clear();
      return *this;
    }
    if (static_cast<size_t>(written) <= room) {
      assign(buffer.get(), static_cast<size_t>(written));
      return *this;
    }
  }
  assign(buffer.get(), room);
  return *this;
}

void CStdStr::AppendFormat(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Long text is not cut as in FormatV: from 1024 characters on, nothing is appended.
  if (written > 0 && written <= 1023) append(buffer, static_cast<size_t>(written));
}

bool CStdStr::Load(uint32_t id, os::ModuleHandle module) {
  const char* text = nullptr;
  size_t blockBytes = 0;
  // Only the low 16 bits of the id count. A failed search or an empty block keeps the old text,
  // while a null text clears it.
  if (!os::FindStringResource(module, static_cast<uint16_t>(id), &text, &blockBytes)) return false;
  if (blockBytes == 0) return false;
  if (text == nullptr) {
    clear();
    return false;
  }
  // Sized once from the block, then cut at the end of the text.
  resize(blockBytes);
  const size_t length = std::min(std::strlen(text), blockBytes);
  std::memcpy(data(), text, length);
  resize(length);
  return !empty();
}

CStdStr CStdStr::Left(int32_t count) const {
  if (count <= 0) return CStdStr();
  return CStdStr(substr(0, static_cast<size_type>(count)));
}

CStdStr CStdStr::Right(int32_t count) const {
  if (count <= 0) return CStdStr();
  // Capped so that size() - n cannot wrap: "hello" with count 2 starts at 3 and gives "lo", with
  // count 9 it gives the whole string.
  const size_type n = std::min(size(), static_cast<size_type>(count));
  return CStdStr(substr(size() - n));
}

CStdStr CStdStr::Mid(int32_t start, int32_t count) const {
  // A negative start moves to 0 without shortening the count: Mid(-2, 3) of "hello" gives "hel".
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  // substr throws for a start beyond the end, so that case is answered here.
  if (static_cast<size_type>(start) >= size()) return CStdStr();
  return CStdStr(substr(static_cast<size_type>(start), static_cast<size_type>(count)));
}

CStdStr operator+(const CStdStr& left, const char* right) {
  CStdStr result(left);
  if (right) result.append(right);
  return result;
}

CStdStr operator+(const char* left, const CStdStr& right) {
  CStdStr result;
  const size_t leftLength = left ? std::strlen(left) : 0;
  result.reserve(leftLength + right.size());
  if (left) result.append(left, leftLength);
  result.append(right);
  return result;
}

CStdStr operator+(const CStdStr& left, const CStdStr& right) {
  CStdStr result(left);
  result.append(right);
  return result;
}

CStdStr operator+(const CStdStr& left, const std::string& right) {
  CStdStr result(left);
  result.append(right);
  return result;
}

CStdStr operator+(const std::string& left, const CStdStr& right) {
  CStdStr result(left);
  result.append(right);
  return result;
}

CStdStr operator+(const CStdStr& left, std::string&& right) {
  // Builds the result in the temporary's own buffer and moves it out, which can save an
  // allocation.
  right.insert(0, left);
  return CStdStr(std::move(right));
}

CStdStr operator+(std::string&& left, const CStdStr& right) {
  left.append(right);
  return CStdStr(std::move(left));
}

CStdStr operator+(const CStdStr& left, char right) {
  CStdStr result(left);
  result.push_back(right);
  return result;
}

CStdStr operator+(char left, const CStdStr& right) {
  CStdStr result(1, left);
  result.append(right);
  return result;
}
