#include "core/iobox/SystemIoBox.h"

#include <algorithm>

#include "core/device/ports/SystemAlert.h"

namespace {

int32_t AlertSource(int32_t code) { return static_cast<int32_t>((static_cast<uint32_t>(code) >> 24) & 0x3F); }
int32_t AlertSubject(int32_t code) { return static_cast<int32_t>((static_cast<uint32_t>(code) >> 8) & 0xFFFF); }

}  // namespace

CSystemIoBox::CSystemIoBox(bool quiet) : CIoBox(quiet, 33) {
  CIoPin pin;
  pin.Name = "System Alert";
  pin.Type = kSystemAlertPin;
  pin.PinNumber = kAlertPinNumber;
  AddPin(pin);
}

bool CSystemIoBox::AddSystemAlertInfo(int32_t code, int32_t pinNumber, const char* text,
                                      std::vector<SPinNotification>* deferred) {
  {
    CSimpleLockGuard pins(m_PinLock);
    const int32_t index = IndexOfPin(pinNumber, kSystemAlertPin, true);
    if (index < 0 || !m_Pins[index].Enable) return false;
  }
  {
    CSimpleLockGuard guard(m_AlertLock);
    // A second raise of a held alert would need a second clear and show the alert twice.
    const bool held = std::any_of(m_Alerts.begin(), m_Alerts.end(), [&](const SSystemAlertInfo& alert) {
      return alert.Code == code && alert.PinNumber == pinNumber;
    });
    if (held) return false;
    m_Alerts.push_back(SSystemAlertInfo{pinNumber, code, CStdStr(text)});
  }
  PostAlert(code, kAlertAddedData, "System Alert Added", deferred);
  return true;
}

bool CSystemIoBox::RemoveSystemAlert(int32_t code, int32_t pinNumber, const char*,
                                     std::vector<SPinNotification>* deferred) {
  {
    CSimpleLockGuard guard(m_AlertLock);
    auto it = std::find_if(m_Alerts.begin(), m_Alerts.end(), [&](const SSystemAlertInfo& alert) {
      return alert.Code == code && alert.PinNumber == pinNumber;
    });
    if (it == m_Alerts.end()) return false;
    m_RemovedAlertText = it->Text;
    m_Alerts.erase(it);
  }
  PostAlert(code, kAlertRemovedData, "System Alert Removed", deferred);
  return true;
}

void CSystemIoBox::PostAlert(int32_t code, uint32_t data, const char* text, std::vector<SPinNotification>* deferred) {
  std::vector<SPinNotification> own;
  DeferNotification(deferred != nullptr ? *deferred : own, 1, code, data, text);
  PostPinNotifications(own);
}

std::vector<SSystemAlertInfo> CSystemIoBox::GetAlertInfoList() {
  CSimpleLockGuard guard(m_AlertLock);
  return m_Alerts;
}

CStdStr CSystemIoBox::GetRemovedAlertText() {
  CSimpleLockGuard guard(m_AlertLock);
  return m_RemovedAlertText;
}

void GetSystemAlertCategoryText(int32_t code, CStdStr& text) {
  switch (AlertSource(code)) {
    case 1: text = "DISK FULL"; break;
    case 2: text = "VIDEO LOSS"; break;
    case 3: text = "RECORD COUNT"; break;
    default: text = "SYSTEM ERROR"; break;
  }
}

void GetSystemAlertSourceText(int32_t code, const SObvCoreDeviceId&, CStdStr& text) {
  text.clear();
  switch (AlertSource(code)) {
    case 1: text.Format("%d", AlertSubject(code)); break;
    case 2: text = GetAlertCameraName(AlertSubject(code)); break;
    default: break;
  }
}
