#pragma once
// The metadata-filter I/O box (type 57, id 2147483645): one input per analytics package of
// the metadata cameras (types 1006 and 1007), numbered by the package's pin number. A pin's
// pulse duration is its hold time: after an alert ends the pin stays on that long, and a
// new alert meanwhile cancels the running hold. Renaming a camera renames its package pins.
//
// Threads: any thread; the pins and the filter records are guarded by the pin lock, and the
// events are posted after it is let go.

#include <cstdint>
#include <vector>

#include "core/iobox/IoBox.h"
#include "core/runtime/NotifyListener.h"

// The record of one filter pin.
struct SWqzFilterPinInfo {
  int32_t PinNumber = 0;
  // When the last alert ended (the hold runs); 0 when none.
  CDateTime HoldStart;
  // Alerts may change the pin now.
  bool Armed = true;
  // The text of the last alert that changed the pin, in square brackets.
  CStdStr Comment;
};

class CWqzIoBox : public CIoBox, public CObvCoreNotifyListener {
 public:
  explicit CWqzIoBox(bool quiet);
  ~CWqzIoBox() override;

  using CDevice::GetName;
  void SetName(const char* name) override {}
  int32_t AddPin(const CIoPin& pin) override;
  bool RemovePin(const SIoPinRef& pin) override;
  using CIoBox::RemovePin;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;

  // Sets the filter pin from an analytics result; the text tells what fired. False without
  // such a pin. With deferred the event is appended there instead of posted.
  bool SetInput(int32_t pinNumber, int32_t level, const char* text, std::vector<SPinNotification>* deferred = nullptr);
  // False when the pin has no filter record.
  bool GetFilterPinInfo(int32_t pinNumber, SWqzFilterPinInfo& info);

 protected:
  // One idle pass at the given time: holds that have run out end.
  void IdlePass(CDateTime now);

 private:
  SWqzFilterPinInfo* FindRecordLocked(int32_t pinNumber);

  std::vector<SWqzFilterPinInfo> m_Records;
};
