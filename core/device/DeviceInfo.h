#pragma once
// What a device reports about itself: model, firmware and configuration texts and one data
// array that drivers fill. A plain value; the device reads and writes it whole under its
// state lock (CDevice::GetDeviceInfo, CDevice::SetDeviceInfo).

#include "core/runtime/DataArray.h"
#include "core/runtime/StdStr.h"

class CStructuredElement;

struct SDeviceInfo {
  // Storing appends the attributes "Model", "FirmwareVersion" and "ConfigInfo" and returns
  // true. Reading takes them in that order, each only when present and not empty, and stops
  // at the first that is not: true only when all three were taken. Data is not exchanged.
  bool XmlExchange(CStructuredElement& element, bool store);

  CStdStr Model;
  CStdStr FirmwareVersion;
  CStdStr ConfigInfo;
  CDataArray Data;
};
