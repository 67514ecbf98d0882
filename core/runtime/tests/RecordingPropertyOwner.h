#pragma once
// A property owner for tests: quiet towards the router, it records every change event as
// "code text" and every OnPropertySet as "set", in order.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/PropertyManager.h"

class CRecordingPropertyOwner : public CPropertyManager {
 public:
  CRecordingPropertyOwner() : CPropertyManager(true) {}

  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    Add(std::to_string(code) + " " + (text ? text : ""));
  }
  void OnPropertySet() override { Add("set"); }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Events, {});
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Events.push_back(std::move(event));
  }
  std::mutex m_Mutex;
  std::vector<std::string> m_Events;
};
