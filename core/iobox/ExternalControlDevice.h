#pragma once
// The base of the external control devices (category 12): a device that keeps a table of
// control commands, one entry per device it controls, and its "Control String". What the
// commands mean is the concrete device's; the table only stores them.
//
// Threads: any thread; the table is read and changed under its own lock and read as copies.

#include <cstdint>
#include <vector>

#include "core/device/Device.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CExternalControlDevice : public CDevice {
 public:
  struct SCommand {
    SObvCoreDeviceId Device;
    CStdStr First;
    CStdStr Second;
  };

  // Category 12, the type code given.
  CExternalControlDevice(bool quiet, int32_t type);
  ~CExternalControlDevice() override;

  // The entry of a device with an equal key (SObvCoreDeviceId::Equals) takes both texts;
  // otherwise the entry is appended.
  void StoreCommand(const SCommand& command);
  int32_t GetCommandCount();
  // A copy of the entry; false, leaving command alone, outside the table.
  bool GetCommand(int32_t index, SCommand& command);

 protected:
  TProperty<CStdStr> m_ControlString;

 private:
  CSimpleLock m_CommandLock;
  std::vector<SCommand> m_Commands;
};
