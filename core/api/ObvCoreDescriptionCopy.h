#pragma once
// The description of one kind of device, copied out of the record the device family builds.

#include <cstdint>
#include <memory>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreDeviceRecords.h"
#include "core/api/ObvCoreReturnCodes.h"

// The builder's code when it fails; 0 with category and type zeroed for a device of another
// kind. The built record is freed in every case.
template <class TRecord>
int32_t CopyDeviceDescription(const SObvCoreExtendedId& id, TRecord& record) {
  SObvCoreDevice* built = nullptr;
  const int32_t code = CObvCoreApiDevice::DeviceToRecord(id, built);
  const std::unique_ptr<SObvCoreDevice> owned(built);
  if (code != OBV_OK || !built) return code;
  if (auto* kind = dynamic_cast<TRecord*>(built)) {
    record = *kind;
    return OBV_OK;
  }
  record.Category = 0;
  record.Type = 0;
  return OBV_FALSE;
}
