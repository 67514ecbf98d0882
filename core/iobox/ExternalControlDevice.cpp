#include "core/iobox/ExternalControlDevice.h"

#include "core/device/DeviceCategory.h"
#include "core/runtime/TextTable.h"

namespace {
constexpr int32_t kControlStringTextId = 12000;
}  // namespace

CExternalControlDevice::CExternalControlDevice(bool quiet, int32_t type)
    : CDevice(quiet), m_ControlString(CStdStr(), eDeviceCategoryExternalControl, 1, kControlStringTextId, nullptr, 0) {
  CTextTable::GetInstance()->AddText(kControlStringTextId, "Control String");
  m_Type.InitValue(type);
  m_Category.InitValue(eDeviceCategoryExternalControl);
  AddProperty(&m_ControlString, false, true, false, true);
}

CExternalControlDevice::~CExternalControlDevice() = default;

void CExternalControlDevice::StoreCommand(const SCommand& command) {
  CSimpleLockGuard guard(m_CommandLock);
  for (SCommand& entry : m_Commands) {
    if (entry.Device.Equals(command.Device)) {
      entry.First = command.First;
      entry.Second = command.Second;
      return;
    }
  }
  m_Commands.push_back(command);
}

int32_t CExternalControlDevice::GetCommandCount() {
  CSimpleLockGuard guard(m_CommandLock);
  return static_cast<int32_t>(m_Commands.size());
}

bool CExternalControlDevice::GetCommand(int32_t index, SCommand& command) {
  CSimpleLockGuard guard(m_CommandLock);
  if (index < 0 || index >= static_cast<int32_t>(m_Commands.size())) return false;
  command = m_Commands[index];
  return true;
}
