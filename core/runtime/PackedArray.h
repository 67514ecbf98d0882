#pragma once
// The packets a packetiser makes of one command, sent one after the other by the device's
// worker thread.

#include "core/runtime/DataArray.h"
#include "core/runtime/MultiArray.h"

class CPackedArray : public CMultiArray<CDataArray> {
 public:
  CPackedArray() = default;
  ~CPackedArray() override = default;
};
