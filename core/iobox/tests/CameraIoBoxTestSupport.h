#pragma once
// Camera boxes driven by hand: an idle pass at a chosen time, the requests it queued, and
// replies handed to the box as its worker would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iobox/tests/IoBoxTestSupport.h"
#include "core/runtime/tests/Noon.h"

inline CDateTime AfterMs(CDateTime time, int64_t milliseconds) {
  return time + CTimeInterval(milliseconds * kTicksPerMillisecond);
}

inline std::string Text(const CDataArray& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetLength()));
}

template <class TBox>
class TDrivenCameraBox : public TRecordingBox<TBox> {
 public:
  TDrivenCameraBox() : TRecordingBox<TBox>(true) { this->Create(nullptr, nullptr, nullptr); }

  // Enables the pin with the settings given.
  void Enable(int32_t number, int32_t type, bool invert = false, int32_t pulse = 0) {
    CIoBox::CIoPin pin = this->GetPin(number, type);
    pin.Enable = true;
    pin.Invert = invert;
    pin.PulseDuration = pulse;
    this->SetPin(pin);
  }
  void Disable(int32_t number, int32_t type) {
    CIoBox::CIoPin pin = this->GetPin(number, type);
    pin.Enable = false;
    this->SetPin(pin);
  }
  // The GET targets queued, in order (a request without one as "-").
  std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    CCommandBlock command;
    while (this->PopCommand(command)) {
      const std::string address = Text(command.GetAddress());
      targets.push_back(address.empty() ? "-" : address.substr(4));
      Last = command;
    }
    return targets;
  }
  // "target|description" of each queued request.
  std::vector<std::string> Queued() {
    std::vector<std::string> queued;
    CCommandBlock command;
    while (this->PopCommand(command)) {
      queued.push_back(Text(command.GetAddress()) + "|" + command.GetDescription().c_str());
      Last = command;
    }
    return queued;
  }
  void SetValue(const char* name, const char* text) {
    IProperty* property = this->FindProperty(name, false, false);
    ASSERT_NE(property, nullptr) << name;
    property->SetValueFromText(text);
  }
  // Sends the request of the property, as the worker does for a pending one.
  bool Request(const char* name) {
    return this->SendPropertyRequest(this->FindPropertyIndex(this->FindProperty(name, false, false)));
  }
  bool Reply(const char* description, const std::string& body) {
    CCommandBlock reply;
    reply.Data = CDataArray(body.c_str());
    CCommandBlock command;
    command.SetDescription(description);
    return this->OnReceived(reply, command);
  }

  CCommandBlock Last;
};
