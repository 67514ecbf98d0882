#pragma once
// The readers of the key and value texts that a self-describing camera serves: its
// description text, its model and version reply and the ".conf" cache file. A text is
// entries "key=value" joined by "&". A key is found by its search key ("Model=",
// "&Bitmap=") without regard to case, at its first occurrence anywhere in the text; the
// value runs to the next "&" or the end and keeps its case. Numbers read as atoi reads them.
//
// Every reader takes the text in lower case (made once by the caller with ToLowerText), the
// text as received, the search key, the empty-value mark and the result, and answers whether
// the key was found. A key found with an empty value sets the mark (which the caller starts
// false) and still counts as found; an absent key leaves the mark alone. Readers of texts,
// lists and the two-vector kinds empty their result first; the others keep it when the key
// is absent. The readers keep no state: any thread.

#include <array>
#include <cstdint>
#include <vector>

#include "core/runtime/StdStr.h"

// {minimum, maximum, step}: the number at position i goes to field i mod 3.
struct SGenericRange {
  int32_t Minimum = 0;
  int32_t Maximum = 0;
  int32_t Step = 0;
};

// Written in the text as x minimum, x maximum, y minimum, y maximum.
struct SGenericAreaRange {
  int32_t XMinimum = 0;
  int32_t YMinimum = 0;
  int32_t XMaximum = 0;
  int32_t YMaximum = 0;
};

struct SGenericSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// Groups of three numbers, a width and a height; the last group counts. Size is
// "<width>x<height>", rebuilt by every group that holds its height.
struct SGenericZoomRange {
  std::array<int32_t, 3> Values{};
  CStdStr Size;
};

bool ExtractReplyValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                       CStdStr& value);
bool ReadNumberValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                     int32_t& value);
// Only "true" is true.
bool ReadFlagValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue, bool& value);
// Every piece between two commas counts, empty ones too; an empty value gives no piece.
bool ReadListValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                   std::vector<CStdStr>& values);
bool ReadRangeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                    SGenericRange& value);
bool ReadAreaRangeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                        SGenericAreaRange& value);
bool ReadSizeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                   SGenericSize& value);
bool ReadZoomRangeValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                        SGenericZoomRange& value);
// Pairs of an id and a text, or with sizeForm triples of an id, a width and a height whose
// text is "<width>x<height>". An incomplete last group is dropped, so ids and texts always
// have the same length.
bool ReadNumberedListValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                           std::vector<int32_t>& ids, std::vector<CStdStr>& texts, bool sizeForm);
// Numbers at even positions go to first, at odd positions to second.
bool ReadPairTableValue(const CStdStr& lowerText, const CStdStr& text, const char* key, bool& emptyValue,
                        std::vector<int32_t>& first, std::vector<int32_t>& second);
