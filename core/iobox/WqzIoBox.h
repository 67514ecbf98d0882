#pragma once
// The metadata-filter I/O box of the analytics packages (type 57): one input per package
// filter (types 1006 and 1007), each with the filter's record.

#include <cstdint>
#include <map>

#include "core/iobox/IoBox.h"

struct SWqzFilterPinInfo {
  CStdStr Text;
};

class CWqzIoBox : public CIoBox {
 public:
  explicit CWqzIoBox(bool quiet) : CIoBox(quiet, 57) {}
  // Sets the filter input and posts the change; the text is the filter's comment.
  bool SetInput(int32_t pinNumber, int32_t state, const char* text, std::vector<SPinNotification>* deferred = nullptr);
  // False when the pin has no filter record.
  bool GetFilterPinInfo(int32_t pinNumber, SWqzFilterPinInfo& info);
  void SetFilterPinInfo(int32_t pinNumber, const SWqzFilterPinInfo& info);

 private:
  CSimpleLock m_FilterLock;
  std::map<int32_t, SWqzFilterPinInfo> m_Filters;
};
