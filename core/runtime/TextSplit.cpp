/*
 * Cuts texts at sets of single characters. One scan collects each run and passes it to a callback,
 * which stores it as text or reads it as a number.
 */
#include "core/runtime/TextSplit.h"

#include <cstring>

#include "core/runtime/TextRoutines.h"

namespace {

bool IsIn(const char* set, char c) {
  // strchr also finds the set's own terminator, hence the test for zero. A null set contains
  // nothing, so the text stays one token.
  return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr;
}

template <class TAppend>
void Split(const char* text, const char* delimiters, TAppend append) {
  if (text == nullptr) return;
  std::string token;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsIn(delimiters, *p)) {
      token += *p;
    } else if (!token.empty()) {
      append(token);
      // The token is reused for the next run, so append must copy what it keeps.
      token.clear();
    }
  }
  // The last run has no delimiter after it to trigger the append.
  if (!token.empty()) append(token);
}

}  // namespace

bool SplitToStrings(const char* text, const char* delimiters, std::vector<std::string>& list) {
  list.clear();
  Split(text, delimiters, [&list](const std::string& token) { list.push_back(token); });
  return true;
}

bool SplitToIntegers(const char* text, const char* delimiters, std::vector<int32_t>& list) {
  list.clear();
  Split(text, delimiters, [&list](const std::string& token) { list.push_back(ScanInt32(token)); });
  return true;
}

std::string RemoveCharacters(const char* text, const char* characters) {
  std::string result;
  if (text == nullptr) return result;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsIn(characters, *p)) result += *p;
  }
  return result;
}
