#pragma once
// The core's string: the standard 8-bit string plus printf-style formatting, string
// resources by id and clamped substrings. Its bytes carry no fixed encoding; paths and XML
// text are UTF-8 by convention.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/StringResource.h"

class CStdStr : public std::string {
 public:
  CStdStr() = default;
  // A pointer value from 1 to 0xFFFF is a string-resource id, not an address: the string
  // takes that resource's text (empty when it is missing). Null gives an empty string.
  CStdStr(const char* text);  // NOLINT: implicit like the standard string's
  CStdStr(const char* text, size_type count) : std::string(text, count) {}
  CStdStr(const std::string& other) : std::string(other) {}  // NOLINT
  CStdStr(std::string&& other) noexcept : std::string(std::move(other)) {}  // NOLINT
  CStdStr(std::string_view text) : std::string(text) {}  // NOLINT
  CStdStr(size_type count, char c) : std::string(count, c) {}
  CStdStr(const CStdStr&) = default;
  CStdStr(CStdStr&&) noexcept = default;
  CStdStr& operator=(const CStdStr&) = default;
  CStdStr& operator=(CStdStr&&) noexcept = default;
  ~CStdStr() = default;

  // Always a text, never a resource id. Null empties the string; a pointer into the string's
  // own characters keeps the tail that starts there.
  CStdStr& operator=(const char* text);
  CStdStr& operator=(const std::string& text) {
    std::string::operator=(text);
    return *this;
  }
  CStdStr& operator=(char c) {
    std::string::operator=(c);
    return *this;
  }

  // Null appends nothing; the string's own characters append as they were before the call.
  CStdStr& AppendText(const char* text);
  using std::string::operator+=;
  CStdStr& operator+=(const char* text) { return AppendText(text); }

  bool Equals(const CStdStr& other) const { return size() == other.size() && compare(other) == 0; }

  // Replaces the content by the formatted text; output beyond 43008 characters is cut.
  CStdStr& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  CStdStr& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // Appends the formatted text when it is 1 to 1023 characters long; otherwise nothing.
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Replaces the content by the resource's text; true when a non-empty text was loaded.
  // A missing block leaves the string unchanged; an empty or missing entry empties it.
  bool Load(uint32_t id, os::ModuleHandle module = nullptr);

  // Counts and positions are clamped; these never fail.
  CStdStr Left(int32_t count) const;
  CStdStr Right(int32_t count) const;
  CStdStr Mid(int32_t start, int32_t count) const;

  // Comparisons and joins with standard strings, views and texts. Each has an exact overload,
  // so the standard library's own do not tie with them (a CStdStr converts to its base as
  // readily as a standard string converts to a CStdStr), and each is a hidden friend, found
  // only when a CStdStr takes part: comparisons between standard types stay the library's.
  // != and the reversed operand orders come from C++20's rewritten comparisons.
  friend bool operator==(const CStdStr& left, const CStdStr& right) { return left.Equals(right); }
  friend bool operator==(const CStdStr& left, const std::string& right) {
    return std::string_view(left) == std::string_view(right);
  }
  friend bool operator==(const CStdStr& left, std::string_view right) { return std::string_view(left) == right; }
  friend bool operator==(const CStdStr& left, const char* right) {
    return right ? std::string_view(left) == std::string_view(right) : left.empty();
  }

  // A null text counts as empty.
  friend CStdStr operator+(const CStdStr& left, const char* right);
  friend CStdStr operator+(const char* left, const CStdStr& right);
  friend CStdStr operator+(const CStdStr& left, const CStdStr& right);
  friend CStdStr operator+(const CStdStr& left, const std::string& right);
  friend CStdStr operator+(const std::string& left, const CStdStr& right);
  friend CStdStr operator+(const CStdStr& left, std::string&& right);
  friend CStdStr operator+(std::string&& left, const CStdStr& right);
  friend CStdStr operator+(const CStdStr& left, char right);
  friend CStdStr operator+(char left, const CStdStr& right);
};

// True for a pointer value that stands for a string-resource id rather than a text.
inline bool IsResourceId(const char* text) {
  const auto value = reinterpret_cast<uintptr_t>(text);
  return value != 0 && value <= 0xFFFF;
}

// Hash so CStdStr keys work in unordered containers like the standard string.
template <>
struct std::hash<CStdStr> : std::hash<std::string> {};
