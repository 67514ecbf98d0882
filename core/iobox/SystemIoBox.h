#pragma once
// The system I/O box of this PC (type 33, id 2147483647). Its system-alert pin (number
// 32667, type 1003) carries the alerts the core raises (disk full, video loss, record
// count, a recording that stopped abnormally); each alert added or removed is posted as
// (1, 10, last alert code) with the data 40 or 41. Its output pins (type 4) each carry an
// HTTP command pair that the idle pass sends through the box's own messenger manager when
// the pin is switched, to the command's host or to every camera linked to the pin.
//
// Threads: any thread; pins, output commands and alerts are guarded by the pin lock. The
// idle pass collects its requests under that lock and starts them after letting it go.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/iobox/IoBox.h"
#include "core/runtime/NotifyListener.h"

class CMessengerManager;

// One held alert.
struct SSystemAlertInfo {
  int32_t PinNumber = 32667;
  int32_t Code = -1;
  CStdStr Text;
  CDateTime Time;
};

// The command pair of one output pin. A command is "http://", host, ":", port and a path
// that begins at or after index 9; "%camera" may stand for host and port.
struct SSystemOutputCommand {
  // The attributes of the pin's "pin" element.
  void Serialize(CStructuredElement& element, bool write);

  int32_t PinNumber = 0;
  CStdStr OnCommand;
  CStdStr OffCommand;
  CStdStr ServerName;
  int32_t IpPort = 0;
  bool UseProxy = false;
  CStdStr ProxyServerName;
  int32_t ProxyIpPort = 0;
  int32_t ReceiveTimeOut = 15000;
  // Start of the running pulse; 0 when none runs.
  CDateTime LastSwitchTime;
};

// A parsed command: host, port and path texts.
struct SSystemCommandTarget {
  CStdStr Host;
  CStdStr Port;
  CStdStr Path;
  // What is left once the path and the port are cut off: searched for "%camera".
  CStdStr Rest;
};
// Empty command: false.
bool ParseOutputCommand(const CStdStr& command, SSystemCommandTarget& target);
// A command the box can send: empty, or with a path at or after index 9, a port or
// "%camera", and no blanks or control characters.
bool IsValidOutputCommand(const CStdStr& command);

class CSystemIoBox : public CIoBox, public CObvCoreNotifyListener {
 public:
  static constexpr int32_t kAlertPinNumber = 32667;
  static constexpr int32_t kAlertAddedData = 40;
  static constexpr int32_t kAlertRemovedData = 41;
  static constexpr int32_t kJobResultId = 35;
  static constexpr int32_t kJobErrorId = 36;

  // Where a camera linked to an output pin is reached: its port's server and proxy.
  struct SCameraAddress {
    CStdStr ServerName;
    int32_t ServerPort = 0;
    bool UseProxy = false;
    CStdStr ProxyServerName;
    int32_t ProxyPort = 0;
  };
  // Answered by the layer that owns the cameras; false for a missing camera or one
  // without a port.
  using FCameraAddressLookup = bool (*)(const SObvCoreDeviceId& camera, SCameraAddress& address);
  static void SetCameraAddressLookup(FCameraAddressLookup lookup);

  // With the enabled alert pin "System Alert".
  explicit CSystemIoBox(bool quiet);
  ~CSystemIoBox() override;

  using CDevice::GetName;
  void SetName(const char* name) override {}
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override;
  int32_t AddPin(const CIoPin& pin) override;
  bool SetPin(const CIoPin& pin) override;
  void SerializePins(CStructuredElement& element, bool write) override;
  bool RemovePin(const SIoPinRef& pin) override;
  using CIoBox::RemovePin;
  // Switches an enabled output that has a command pair; cameras, when given, become the
  // pin's camera list. False without such a pin.
  virtual bool SetSystemOutput(int32_t pinNumber, int32_t value, const std::vector<SObvCoreDeviceId>& cameras);
  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;

  // Alerts. With deferred the notification is appended there instead of posted.
  bool AddSystemAlertInfo(int32_t code, int32_t pinNumber, const char* text,
                          std::vector<SPinNotification>* deferred = nullptr);
  bool RemoveSystemAlert(int32_t code, int32_t pinNumber, const char* text,
                         std::vector<SPinNotification>* deferred = nullptr);
  bool ClearAllSystemAlerts(std::vector<SPinNotification>* deferred = nullptr);
  // The held alerts, oldest first.
  std::vector<SSystemAlertInfo> GetAlertInfoList();
  int32_t GetAlertCount();
  bool GetLastAlertInfo(SSystemAlertInfo& info);
  int32_t GetLastAlertCode();
  CStdStr GetRemovedAlertText();

  // Output commands. A command the box could not send is refused.
  bool UpdateOutputCommand(const SSystemOutputCommand& command);
  bool GetOutputCommand(int32_t pinNumber, SSystemOutputCommand& command);
  bool UpdateOutputTime(int32_t pinNumber, CDateTime time);
  // The cameras an output pin was last switched for.
  std::vector<SObvCoreDeviceId> GetPinCameras(int32_t pinNumber);

 protected:
  // One idle pass at the given time.
  void IdlePass(CDateTime now);

 private:
  struct SRequest {
    int32_t PinNumber = 0;
    CStdStr Server;
    int32_t Port = 0;
    bool UseProxy = false;
    CStdStr ProxyServer;
    int32_t ProxyPort = 0;
    int32_t TimeOut = 0;
    CStdStr Path;
    // Per camera: the path goes to each of these at its own address.
    std::vector<SObvCoreDeviceId> Cameras;
  };
  // Under the pin lock: the request of one switch of the pin; false when it cannot be sent.
  bool BuildRequest(const CIoPin& pin, const SSystemOutputCommand& command, const std::vector<SObvCoreDeviceId>& cameras,
                    SRequest& request);
  void StartRequest(const SRequest& request);
  SSystemOutputCommand* FindCommandLocked(int32_t pinNumber);
  void PostAlert(int32_t code, uint32_t data, const char* text, std::vector<SPinNotification>* deferred);
  void ClearAutoClearedAlerts(CDateTime now);

  std::vector<SSystemOutputCommand> m_OutputCommands;
  // The cameras of each output pin, by pin number.
  std::vector<std::pair<int32_t, std::vector<SObvCoreDeviceId>>> m_PinCameras;
  std::unique_ptr<CMessengerManager> m_Messengers;
  std::set<int32_t> m_PendingJobs;
  std::vector<SSystemAlertInfo> m_Alerts;
  int32_t m_LastAlertCode = -1;
  CStdStr m_RemovedAlertText;
};

// The category text of an alert code (version, category, system-alert category and
// detail decide); "Unknown" and false for a code of no alert.
bool GetSystemAlertCategoryText(int32_t code, CStdStr& text);
// The name of what the code designates: the camera's name for a camera alert, the
// storage location's number for a storage alert; false and empty otherwise.
bool GetSystemAlertSourceText(int32_t code, const SObvCoreDeviceId& box, CStdStr& text);
