/*
 * Copies the three texts to or from attributes of one element.
 */
#include "core/device/DeviceInfo.h"

#include "core/runtime/StructuredElement.h"

bool SDeviceInfo::XmlExchange(CStructuredElement& element, bool store) {
  if (store) {
    element.AddAttribute("Model", Model.c_str());
    element.AddAttribute("FirmwareVersion", FirmwareVersion.c_str());
    element.AddAttribute("ConfigInfo", ConfigInfo.c_str());
    return true;
  }
  // The two arrays run in parallel: a new field needs its name at the same position.
  CStdStr* const fields[] = {&Model, &FirmwareVersion, &ConfigInfo};
  const char* const names[] = {"Model", "FirmwareVersion", "ConfigInfo"};
  for (size_t i = 0; i < std::size(fields); ++i) {
    const CStdStr value = element.GetAttribute(names[i]);
    // Fields already read keep their new values: without "FirmwareVersion", Model is replaced and
    // ConfigInfo stays old.
    if (value.empty()) return false;
    *fields[i] = value;
  }
  return true;
}
