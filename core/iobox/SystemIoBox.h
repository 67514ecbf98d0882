#pragma once
// The system I/O box of this PC (type 33): its system-alert pin (number 32667, type 1003)
// carries the alerts the core raises (video loss, disk full, record count and the like).
// Each alert added or removed is posted as (1, 10, alert code) with the data 40 or 41.

#include <cstdint>
#include <vector>

#include "core/iobox/IoBox.h"

// One held alert.
struct SSystemAlertInfo {
  int32_t PinNumber = 0;
  int32_t Code = 0;
  CStdStr Text;
};

class CSystemIoBox : public CIoBox {
 public:
  static constexpr int32_t kAlertPinNumber = 32667;
  static constexpr int32_t kAlertAddedData = 40;
  static constexpr int32_t kAlertRemovedData = 41;

  // With the enabled alert pin "System Alert".
  explicit CSystemIoBox(bool quiet);

  // Records the alert on an enabled pin of type 1003 and posts it; false when the pin is
  // missing or disabled, or the alert of that code is held on that pin already. With
  // deferred the notification is appended there instead.
  bool AddSystemAlertInfo(int32_t code, int32_t pinNumber, const char* text,
                          std::vector<SPinNotification>* deferred = nullptr);
  // Removes the alert of that code and pin, keeps its text as the last removed one and
  // posts it; false when no such alert is held.
  bool RemoveSystemAlert(int32_t code, int32_t pinNumber, const char* text,
                         std::vector<SPinNotification>* deferred = nullptr);
  // The held alerts, oldest first.
  std::vector<SSystemAlertInfo> GetAlertInfoList();
  CStdStr GetRemovedAlertText();

 private:
  void PostAlert(int32_t code, uint32_t data, const char* text, std::vector<SPinNotification>* deferred);

  CSimpleLock m_AlertLock;
  std::vector<SSystemAlertInfo> m_Alerts;
  CStdStr m_RemovedAlertText;
};

// The category text of an alert code by its source bits (24 to 29): 1 "DISK FULL" (storage
// locations), 2 "VIDEO LOSS" (cameras), 3 "RECORD COUNT" (recordings), else "SYSTEM ERROR".
void GetSystemAlertCategoryText(int32_t code, CStdStr& text);
// The name of what the code designates: the camera's name for a camera alert, the
// storage location's number for a storage alert; empty otherwise.
void GetSystemAlertSourceText(int32_t code, const SObvCoreDeviceId& box, CStdStr& text);
