#pragma once
// The client of one recording server's status stream. A child device of the server's
// interrogator that shares its connection settings and credentials: it sends one GET for
// "/remote/status" and keeps reading the same connection, where the server writes small XML
// elements as things happen ("iobox" pin states, "user" logins and logouts, "heartbeat").
// The monitor frames the stream into elements, keeps a table of the remote pins and of the
// users seen within the last minute, reports their changes and answers the I/O manager's
// and the core interface's questions about the pins.
//
// Threads: the monitor's device thread reads the stream and runs the element handlers; the
// queries and LogoutAllUsers may be called from any thread. The table lock guards the pin
// and user tables and the system-alert record; it is a leaf, and notifications are posted
// after it is released. The Digest state has its own leaf lock. The carry-over buffer
// belongs to the device thread.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/device/Device.h"
#include "core/remote/RemoteRequests.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

// One remote pin as the monitor last stored it.
struct SRemotePinRecord {
  int32_t Key = 0;
  CStdStr Name;
  SObvCoreDeviceId DeviceId;  // the remote I/O box: remote id and the server's name
  int32_t Number = -1;
  // 0 input, 3 output, 1003 system alert, 1006 analytics; -1 for an unknown type text.
  int32_t Type = -1;
  int32_t State = 0;
  int32_t RawData = 0;
  int32_t RawData2 = 0;
  int32_t RawData3 = 0;
  int32_t RawData4 = 0;
  CDateTime Time;
  bool Alarm = false;
  int32_t StreamType = 0;
  std::vector<SObvCoreDeviceId> LinkedDevices;
};

// One user whose login state changed within the last minute.
struct SRemoteUserRecord {
  int32_t Key = 0;
  SObvCoreDeviceId UserId;
  CStdStr Name;
  CStdStr FullName;
  bool LoggedIn = false;
  CDateTime Time;
};

// The last system-alert state that came with raw data 0 (-1: none yet) and the last alert
// text. Device id, number and type are never filled (see Close).
struct SRemoteSystemAlertRecord {
  SObvCoreDeviceId DeviceId;
  int32_t Number = -1;
  int32_t Type = -1;
  int32_t State = -1;
  std::vector<SObvCoreDeviceId> Devices;
  int32_t Value = 0;
  CStdStr AlertText;
};

class CRemoteStatusMonitor : public CDevice {
 public:
  static constexpr int32_t kSystemAlertType = 1003;
  static constexpr int32_t kAnalyticsType = 1006;

  // Named "Remote Status Monitor", made by "Corvell Corporation", category 13, type 36; an
  // idle round at least every 2 s.
  CRemoteStatusMonitor();
  ~CRemoteStatusMonitor() override;

  // Category 10 posts from NotifyID 40 on go to the router in the form of the pin
  // notifications of a local box; every other post as the device posts it.
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override;
  // The framework's Create (copies of the interrogator's transport when none is given), then
  // the stream settings: connection kept open, 1024-byte reads, no receive time-out,
  // "Keep-Alive", streaming replies of up to 10000 bytes.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void Close(bool closeChildren, bool graceful) override;
  // Connects (GET "/remote/status") or reads on, unless the interrogator has no valid reply.
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  // The stream scanner.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override {
    return true;
  }
  void OnParentPortConnected() override;

  // Opens the monitor when it does not run and takes over the interrogator's connection
  // settings.
  void SyncWithParent();
  // Queues one stream request with the interrogator's settings and credentials; an empty
  // path reads on in the open reply.
  void QueueStatusRequest(const char* path, const char* description);

  // The element handlers, with the element's text from its "<" to its end and its name as
  // received.
  void HandleIoBoxElement(const char* text, const char* name);
  void HandleUserElement(const char* text, const char* name);

  // Pin queries. Input class: types 0, 1 and 1001 to 1008; output class: 3 to 999. Each
  // answers 0 (or false) when no pin matches.
  int32_t GetPinState(const SObvCoreDeviceId& device, int32_t number);
  int32_t GetPinRawData(const SObvCoreDeviceId& device, int32_t number);
  int32_t GetOutputPinState(const SObvCoreDeviceId& device, int32_t number);
  bool GetPinLinkedDevices(const SObvCoreDeviceId& device, int32_t number, int32_t type,
                           std::vector<SObvCoreDeviceId>& devices);
  bool IsDeviceLinkedToActiveInput(const SObvCoreDeviceId& device);
  bool GetPinRecord(int32_t key, SRemotePinRecord& record);
  // Every user still logged in is logged out, each with its "Remote User Logout".
  void LogoutAllUsers();

  // Table changes (under the table lock). UpdatePin and UpdateUser store the record (giving
  // it its key) and report whether anything changed.
  bool UpdatePin(SRemotePinRecord& record);
  void PurgePins(bool systemAlerts, int32_t alertState);
  bool UpdateUser(SRemoteUserRecord& record);
  void PurgeUsers();

  // Copies, for the tests and the diagnostics.
  std::vector<SRemotePinRecord> GetPins();
  std::vector<SRemoteUserRecord> GetUsers();
  SRemoteSystemAlertRecord GetSystemAlert();
  CDataArray GetCarryOver() const { return m_CarryOver; }
  // The length of the hold after the failed requests in a row (0: none since the last
  // element).
  int32_t GetFailureHoldMs() const { return m_Hold.GetLengthMs(); }
  // How long one element of the stream may take from its first byte to its last (tests
  // shorten it).
  static constexpr uint32_t kElementTimeoutMs = 15000;
  void SetElementTimeoutMs(uint32_t ms) { m_ElementTimeoutMs.store(ms); }

 protected:
  // The clock of the tables; a seam for the tests.
  virtual CDateTime GetNow();

 private:
  // Hands an input pin's analytics values to the local I/O box that mirrors the remote one;
  // false when the element is to be dropped. forwarded tells whether a box took them.
  bool ForwardAnalytics(const CStructuredElement& pin, SRemotePinRecord& record, const char* name, bool& forwarded,
                        CDevice*& box);
  // Scans the text for complete elements, hands them over and keeps the start of an
  // incomplete one.
  void ScanStream(CDataArray text);
  void HandleElement(const CStdStr& element, const CStdStr& name);
  // Drops the unfinished element and its deadline, the port's wait with it.
  void ForgetElement();
  void LogFailure(const char* message, const char* name);
  static bool IsInputClass(int32_t type);
  static bool IsOutputClass(int32_t type);

  // Tables (table lock).
  CSimpleLock m_TableLock{"CRemoteStatusMonitor::m_TableLock"};
  int32_t m_NextPinKey = 1;
  int32_t m_NextUserKey = 1;
  std::vector<SRemotePinRecord> m_Pins;
  SRemoteSystemAlertRecord m_SystemAlert;
  std::vector<SRemoteUserRecord> m_Users;

  CDigestRetryState m_DigestState;
  // After a failed request the next waits (the device thread starts and reads it; an
  // element clears it).
  CRemoteFailureHold m_Hold;
  bool m_FailureTold = false;  // the failing request's error line is written
  bool m_HoldStarted = false;  // the failing request has started the hold
  // The reply on the connection has brought no element of the stream yet; what it was.
  bool m_AwaitingElement = false;
  CStdStr m_ReplySeen;

  CDataArray m_CarryOver;
  uint32_t m_CarryOverSince = 0;  // tick count of the carried element's first read
  std::atomic<uint32_t> m_ElementTimeoutMs{kElementTimeoutMs};
};
