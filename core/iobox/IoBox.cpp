#include "core/iobox/IoBox.h"

#include "core/device/DeviceCategory.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/StructuredElement.h"

void PostPinNotifications(const std::vector<SPinNotification>& notifications) {
  for (const SPinNotification& notification : notifications) {
    NotifyPost(notification.Sender, notification.Group, notification.Category, notification.NotifyID,
               notification.Data, notification.Description.c_str());
  }
}

CIoBox::CIoBox(bool quiet, int32_t type) : CDevice(quiet) {
  m_Type.InitValue(type);
  m_Category.InitValue(eDeviceCategoryIoBox);
}

CIoBox::~CIoBox() = default;

int32_t CIoBox::IndexOfPin(int32_t number, int32_t type, bool exactType) const {
  for (size_t index = 0; index < m_Pins.size(); ++index) {
    const CIoPin& pin = m_Pins[index];
    if (pin.PinNumber != number) continue;
    if (exactType ? pin.Type == type : IsSameClass(pin.Type, type)) return static_cast<int32_t>(index);
  }
  return -1;
}

bool CIoBox::HasPin(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  return IndexOfPin(number, type, false) >= 0;
}

bool CIoBox::HasPinOfType(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  return IndexOfPin(number, type, true) >= 0;
}

CIoBox::CIoPin CIoBox::GetPin(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, type, false);
  return index >= 0 ? m_Pins[index] : CIoPin();
}

CIoBox::CIoPin CIoBox::GetPinByIndex(int32_t index) {
  CSimpleLockGuard guard(m_PinLock);
  if (index < 0 || index >= static_cast<int32_t>(m_Pins.size())) return CIoPin();
  return m_Pins[index];
}

int32_t CIoBox::GetPinCount() {
  CSimpleLockGuard guard(m_PinLock);
  return static_cast<int32_t>(m_Pins.size());
}

std::vector<CIoBox::CIoPin> CIoBox::GetPinList(int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  std::vector<CIoPin> pins;
  for (const CIoPin& pin : m_Pins) {
    if (pin.Type == type) pins.push_back(pin);
  }
  return pins;
}

int32_t CIoBox::GetPinState(int32_t number) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, kInputPin, false);
  return index >= 0 ? m_Pins[index].State : -1;
}

void CIoBox::AddPin(const CIoPin& pin) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(pin.PinNumber, pin.Type, false);
  if (index >= 0) {
    m_Pins[index] = pin;
  } else {
    m_Pins.push_back(pin);
  }
}

bool CIoBox::RemovePin(int32_t number, int32_t type) {
  CSimpleLockGuard guard(m_PinLock);
  const int32_t index = IndexOfPin(number, type, true);
  if (index < 0) return false;
  m_Pins.erase(m_Pins.begin() + index);
  return true;
}

bool CIoBox::SetPin(const CIoPin& pin) {
  CIoPin changed;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(pin.PinNumber, pin.Type, true);
    if (index < 0) return false;
    CIoPin& stored = m_Pins[index];
    stored.State = pin.State;
    stored.Value = pin.Value;
    stored.Value2 = pin.Value2;
    stored.Value3 = pin.Value3;
    stored.Value4 = pin.Value4;
    stored.Enable = pin.Enable;
    changed = stored;
  }
  OnPinChanged(changed);
  return true;
}

bool CIoBox::SetOutput(int32_t number, int32_t state, const std::vector<SObvCoreDeviceId>&) {
  CIoPin changed;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(number, kOutputPin, true);
    if (index < 0) return false;
    m_Pins[index].State = state;
    changed = m_Pins[index];
  }
  OnPinChanged(changed);
  return true;
}

void CIoBox::DeferNotification(std::vector<SPinNotification>& deferred, int32_t group, int32_t notifyId,
                               uint32_t data, const char* text) {
  if (IsQuiet()) return;
  SPinNotification notification;
  notification.Sender = static_cast<CPropertyManager*>(this);
  notification.Group = group;
  notification.Category = eDeviceCategoryIoBox;
  notification.NotifyID = notifyId;
  notification.Data = data;
  notification.Description = CStdStr("Property Manager (") + GetName() + " - " + text + ")";
  deferred.push_back(notification);
}

bool CIoBox::SetInputState(int32_t number, int32_t value, bool notify, std::vector<SPinNotification>* deferred) {
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(number, kInputPin, false);
    if (index < 0 || !m_Pins[index].Enable) return false;
    CIoPin& pin = m_Pins[index];
    pin.Value = value < 2 ? 0 : value;
    const bool on = value > 0;
    pin.State = (on != pin.Inverted) ? 1 : 0;
  }
  if (!notify) return true;
  if (deferred != nullptr) {
    DeferNotification(*deferred, GetNotifyGroup(), 3, static_cast<uint32_t>(number), "Set Input");
  } else {
    OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Set Input");
  }
  return true;
}

void CIoBox::SerializePins(CStructuredElement& element, bool write) {
  CSimpleLockGuard guard(m_PinLock);
  if (write) {
    for (const CIoPin& pin : m_Pins) {
      CStructuredElement child("pin");
      child.AddAttribute("Name", pin.Name.c_str());
      child.AddAttribute("Type", pin.Type);
      child.AddAttribute("PinNumber", pin.PinNumber);
      child.AddAttribute("Enable", pin.Enable);
      child.AddAttribute("Inverted", pin.Inverted);
      child.AddAttribute("State", pin.State);
      child.AddAttribute("Value", pin.Value);
      element.AddChild(child);
    }
    return;
  }
  std::vector<CIoPin> pins;
  for (int32_t index = 0; index < element.GetChildCount(); ++index) {
    const CStructuredElement* child = element.GetChild(index);
    if (child == nullptr || child->GetName() != "pin") continue;
    CIoPin pin;
    if (!child->GetAttributeInt("PinNumber", pin.PinNumber) || !child->GetAttributeInt("Type", pin.Type)) continue;
    pin.Name = child->GetAttribute("Name");
    child->GetAttributeBool("Enable", pin.Enable);
    child->GetAttributeBool("Inverted", pin.Inverted);
    child->GetAttributeInt("State", pin.State);
    child->GetAttributeInt("Value", pin.Value);
    pins.push_back(pin);
  }
  m_Pins.swap(pins);
}
