#pragma once
// The appearance picture of a self-describing device, from the camera's bitmap reply or the
// ".bmp" cache file: judged by the discovery rules, kept by the device, its bitmap-read flag
// following. Any thread.

#include "core/drivers/description/GenericDiscovery.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/LogRouter.h"

// keep(data) stores a valid picture unless one is held. True when a picture was taken.
template <class TDevice, class TKeep>
bool TakeGenericPicture(TDevice& device, const CDataArray& data, TKeep keep) {
  switch (CheckGenericBitmap(data)) {
    case EGenericBitmap::None:
      // The camera has no picture to give.
      device.SetBitmapRead(true);
      return false;
    case EGenericBitmap::Invalid:
      device.SetBitmapRead(false);
      device.Log(kInvalidBitmapText, eLogError);
      return false;
    case EGenericBitmap::Valid:
      break;
  }
  keep(data);
  device.SetBitmapRead(true);
  return true;
}
