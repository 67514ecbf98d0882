/*
 * One helper serves both directions, so storing and reading cannot drift apart in their attribute
 * names.
 */
#include "core/device/ValueRange.h"

#include "core/runtime/StructuredElement.h"

namespace {

void ExchangeInt(CStructuredElement& element, bool store, const char* name, int32_t& value) {
  if (store) {
    element.AddAttribute(name, value);
  } else if (!element.GetAttributeInt(name, value)) {
    // Overwrites what the field held: reading into a range whose Step was 5 gives 0, not the old
    // 5, when "Step" is missing.
    value = 0;
  }
}

}  // namespace

void SValueRange::XmlExchange(CStructuredElement& element, bool store) {
  ExchangeInt(element, store, "Min", Min);
  ExchangeInt(element, store, "Max", Max);
  ExchangeInt(element, store, "Step", Step);
}

void XmlExchangeSize(CStructuredElement& element, bool store, int32_t& width, int32_t& height) {
  ExchangeInt(element, store, "Width", width);
  ExchangeInt(element, store, "Height", height);
}
