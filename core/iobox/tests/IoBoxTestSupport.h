#pragma once
// Boxes that record the pin events they report (group 10: item, pin number, text).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/iobox/IoBox.h"
#include "core/runtime/tests/XmllintComplaint.h"

template <class TBox>
class TRecordingBox : public TBox {
 public:
  using SEvent = std::tuple<int32_t, int32_t, std::string>;

  template <class... TArguments>
  explicit TRecordingBox(TArguments... arguments) : TBox(arguments...) {}

  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    if (groupId == 10) m_Events.emplace_back(itemId, code, text != nullptr ? text : "");
    TBox::OnPropertyChanged(groupId, itemId, code, text);
  }
  // The state as a device would have reported it, past the rules of SetPin.
  void ForceState(int32_t number, int32_t type, int32_t state) {
    CSimpleLockGuard guard(this->m_PinLock);
    const int32_t index = this->IndexOfPin(number, type, true);
    if (index >= 0) this->m_Pins[index].State = state;
  }
  std::vector<SEvent> Take() { return std::exchange(m_Events, {}); }

 private:
  std::vector<SEvent> m_Events;
};

class CRecordingIoBox : public TRecordingBox<CIoBox> {
 public:
  explicit CRecordingIoBox(int32_t type) : TRecordingBox<CIoBox>(true, type) {}
};
