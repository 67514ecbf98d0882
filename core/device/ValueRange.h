#pragma once
// An integer range as devices describe their settings, and the XML form of a size.

#include <cstdint>

class CStructuredElement;

struct SValueRange {
  // Storing appends the attributes "Min", "Max" and "Step" ("%d"); reading sets each field
  // from its attribute, 0 when the attribute is missing or not a number.
  void XmlExchange(CStructuredElement& element, bool store);

  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Step = 0;
};

// The same for the attributes "Width" and "Height".
void XmlExchangeSize(CStructuredElement& element, bool store, int32_t& width, int32_t& height);
