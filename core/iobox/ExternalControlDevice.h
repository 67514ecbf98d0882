#pragma once
// The external control device (type 23 "Generic External Control", category 12): an
// appliance on a serial line (9600 baud, 8 data bits, odd parity, 1 stop bit) that answers
// each control message with one byte, 4 to acknowledge or 5 to refuse; a refused message is
// sent again, three attempts in all. The device keeps a table of control entries, a key and
// two texts each, which it only stores: what goes out on the line is what callers queue.
//
// Threads: any thread; the table is read and changed under its own lock and read as copies.

#include <cstdint>
#include <vector>

#include "core/device/Device.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

struct SControlEntry {
  SObvCoreDeviceId key;
  CStdStr command;
  CStdStr secondText;
};

class CExternalControlDevice : public CDevice {
 public:
  // Starts with one entry, the empty key with two empty texts.
  explicit CExternalControlDevice(bool quiet, int32_t type = 23);
  ~CExternalControlDevice() override;

  // Builds a serial port, a pass-through packetiser and a flow controller with two retries
  // where none is given.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // A single byte 5 refuses the command (the attempt failed); anything else is taken.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;

  // Replaces the texts of the entry with an equal key, or appends one.
  void SetControlEntry(const SObvCoreDeviceId& key, const char* command, const char* secondText);
  // Removes the first entry of the key; the empty key only when allowed.
  void RemoveControlEntry(const SObvCoreDeviceId& key, bool allowEmptyKey);
  int32_t GetControlEntryCount();
  // A copy of the entry; false, leaving entry alone, outside the table.
  bool GetControlEntry(int32_t index, SControlEntry& entry);

 protected:
  TProperty<CStdStr> m_ControlString;

 private:
  CSimpleLock m_EntryLock{"CExternalControlDevice::m_EntryLock"};
  std::vector<SControlEntry> m_ControlEntries;
};
