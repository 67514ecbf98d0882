/*
 * Builds the frame-rate and bit-rate lists for live, schedule and alarm recording and registers
 * lists with their captions. A fill clears the old items first. FillFrameRates and FillBitRates
 * then add items to the live list alone and let CopyLive bring the other two into line, while
 * AdoptFrameRates assigns a ready source to all three.
 */
#include "core/drivers/jqm/JqmLists.h"

#include "core/runtime/PropertyManager.h"
#include "core/runtime/TextTable.h"

namespace jqm_lists {

namespace {

int32_t CaptionId(int32_t textBase, const char* format, int32_t value) {
  CStdStr text;
  text.Format(format, value);
  return CTextTable::GetInstance()->AllocateId(textBase, text.c_str());
}

}  // namespace

void AddCaptionedLists(CPropertyManager& owner, std::initializer_list<SCaptionedList> lists) {
  for (const SCaptionedList& list : lists) {
    CTextTable::GetInstance()->AddText(list.TextId, list.Text);
    owner.AddProperty(list.List, true, true, true, true);
  }
}

void CopyLive(const SListTriple& lists) {
  lists.Schedule->AssignItems(*lists.Live);
  lists.Alarm->AssignItems(*lists.Live);
}

// Clears the three lists, lets fill give them their items, and gives back each list's value
// when still offered, else the fallback.
template <class TFill>
void RefillKeepingValues(const SListTriple& lists, int32_t fallback, TFill fill) {
  TListProperty<int32_t>* all[3] = {lists.Live, lists.Schedule, lists.Alarm};
  int32_t remembered[3];
  for (int32_t i = 0; i < 3; ++i) {
    // Read before the clearing, which takes away the items the value is looked up in; a list
    // without items has no value to read.
    remembered[i] = all[i]->IsEmpty() ? fallback : all[i]->GetValue();
    all[i]->ClearItems(true);
  }
  fill();
  // Runs after the fill, because CopyLive inside it also overwrites values. The fallback is in
  // item units: for 15 fps it must be 1500.
  for (int32_t i = 0; i < 3; ++i) all[i]->InitValue(all[i]->IndexOfValue(remembered[i]) >= 0 ? remembered[i] : fallback);
}

void FillFrameRates(const SListTriple& lists, std::initializer_list<int32_t> fps, int32_t textBase, int32_t fallback) {
  RefillKeepingValues(lists, fallback, [&] {
    for (const int32_t rate : fps) lists.Live->AddItem(rate * 100, CaptionId(textBase, "%d fps", rate));
    CopyLive(lists);
  });
}

void AdoptFrameRates(const SListTriple& lists, const TListProperty<int32_t>& source, int32_t fallback) {
  RefillKeepingValues(lists, fallback, [&] {
    for (TListProperty<int32_t>* list : {lists.Live, lists.Schedule, lists.Alarm}) list->AssignItems(source);
  });
}

// Only an ascending list gives the nearest higher item: in 5, 10, 15 the value 7 becomes 10, while
// 20 stays 20.
int32_t RaiseToItem(const TListProperty<int32_t>& list, int32_t value) {
  const int32_t count = list.GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t item = list.GetItemValue(i);
    if (item >= value) return item;
  }
  return value;
}

void FillBitRates(const SListTriple& lists, std::initializer_list<int32_t> rates, int32_t maximum, int32_t textBase) {
  for (TListProperty<int32_t>* list : {lists.Live, lists.Schedule, lists.Alarm}) list->ClearItems(true);
  for (const int32_t rate : rates) {
    if (rate <= maximum) lists.Live->AddItem(rate, CaptionId(textBase, "%d kbps", rate));
  }
  // Set before CopyLive, so that the other two lists receive this value too.
  lists.Live->InitValue(maximum / 2);
  CopyLive(lists);
}

}  // namespace jqm_lists
