#pragma once

class CDevice;

// Told of every change of a device's id number, by the thread that made it, before the
// change returns. The device managers keep their lists indexed by it.
class IDeviceIdWatcher {
 public:
  virtual void OnDeviceIdChanged(CDevice& device) = 0;

 protected:
  ~IDeviceIdWatcher() = default;
};
