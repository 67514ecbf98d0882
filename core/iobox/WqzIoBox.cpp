#include "core/iobox/WqzIoBox.h"

bool CWqzIoBox::SetInput(int32_t pinNumber, int32_t state, const char* text, std::vector<SPinNotification>* deferred) {
  if (text != nullptr && *text != '\0') {
    CSimpleLockGuard guard(m_FilterLock);
    m_Filters[pinNumber].Text = text;
  }
  return SetInputState(pinNumber, state, true, deferred);
}

bool CWqzIoBox::GetFilterPinInfo(int32_t pinNumber, SWqzFilterPinInfo& info) {
  CSimpleLockGuard guard(m_FilterLock);
  auto it = m_Filters.find(pinNumber);
  if (it == m_Filters.end()) return false;
  info = it->second;
  return true;
}

void CWqzIoBox::SetFilterPinInfo(int32_t pinNumber, const SWqzFilterPinInfo& info) {
  CSimpleLockGuard guard(m_FilterLock);
  m_Filters[pinNumber] = info;
}
