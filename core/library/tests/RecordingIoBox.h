#pragma once
// The library I/O box as the tests drive it: its hooks called in the test's thread, its pin
// events and queued commands recorded.

#include <string>
#include <utility>
#include <vector>

#include "core/library/SwitchingIoBox.h"

// The box with its pin events ("Input Change" and the like) recorded as "<kind> <pin> <text>".
class CRecordingIoBox : public CSwitchingIoBox {
 public:
  using CSwitchingIoBox::CSwitchingIoBox;
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    const std::string description = text != nullptr ? text : "";
    for (const char* pinText : {"Input Change", "Output Change", "Activity Input Change", "Activity Change"})
      if (description == pinText) Events.push_back(std::to_string(itemId) + " " + std::to_string(code) + " " + description);
    CSwitchingIoBox::OnPropertyChanged(groupId, itemId, code, text);
  }
  std::vector<std::string> TakeEvents() { return std::exchange(Events, {}); }
  // The descriptions of the queued commands, taken off the queue.
  std::vector<std::string> TakeCommands() {
    std::vector<std::string> descriptions;
    for (CCommandBlock command; PopCommand(command);) descriptions.push_back(command.GetDescription());
    return descriptions;
  }
  bool Run(const char* description) {
    CCommandBlock command;
    command.SetDescription(description);
    OnSend(command);
    return OnReceived(CCommandBlock(), command);
  }
  // A property set the way a user sets it, then handed to the property pass.
  bool Request(const char* name, const char* value) {
    IProperty* property = FindProperty(name, false, false);
    property->SetValueFromText(value);
    return SendPropertyRequest(FindPropertyIndex(property));
  }
  bool Enable(int32_t number, int32_t type, bool invert = false, int32_t pulse = 0) {
    CIoPin pin = GetPin(number, type);
    pin.Enable = true;
    pin.Invert = invert;
    pin.PulseDuration = pulse;
    return SetPin(pin);
  }

  std::vector<std::string> Events;
};
