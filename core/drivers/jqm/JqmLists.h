#pragma once
// The list fillers the codec sides share: frame rates and bit rates offered for live, schedule
// and alarm recording.

#include <cstdint>
#include <initializer_list>

#include "core/runtime/ListProperty.h"

class CPropertyManager;

namespace jqm_lists {

// The live, schedule and alarm list of one kind.
struct SListTriple {
  TListProperty<int32_t>* Live;
  TListProperty<int32_t>* Schedule;
  TListProperty<int32_t>* Alarm;
};

// Rebuilds the three lists with "%d fps" items (value fps x 100, caption ids from textBase on);
// each list keeps its value when it is still offered, else takes the fallback (also the value
// remembered by a list that had no items), without a request.
void FillFrameRates(const SListTriple& lists, std::initializer_list<int32_t> fps, int32_t textBase, int32_t fallback);
// Rebuilds the three lists with the "%d kbps" rates up to the maximum; the live list's value
// becomes half the maximum, and the other two copy it.
void FillBitRates(const SListTriple& lists, std::initializer_list<int32_t> rates, int32_t maximum, int32_t textBase);
// The three lists take the items of the source, each keeping its value when still offered,
// else taking the fallback (also the value remembered by a list that had no items).
void AdoptFrameRates(const SListTriple& lists, const TListProperty<int32_t>& source, int32_t fallback);
// The first item of the list, in list order, at or above the value; the value when none is.
int32_t RaiseToItem(const TListProperty<int32_t>& list, int32_t value);
// The schedule and alarm lists take the items and value of the live one.
void CopyLive(const SListTriple& lists);

// A list property with the caption of its name.
struct SCaptionedList {
  int32_t TextId;
  const char* Text;
  TListProperty<int32_t>* List;
};
// Adds the captions and registers the lists with all four flags.
void AddCaptionedLists(CPropertyManager& owner, std::initializer_list<SCaptionedList> lists);

}  // namespace jqm_lists
