#pragma once
// The I/O box of a library-served camera model (type 61). Its pins come from the library's
// I/O information: the sensor inputs, the alarm outputs, one detection pin "VMD (Camera)"
// for models with moving- or unattended-object detection and, with it, a tampering pin.
// A main library object monitors the alarms, reports the I/O status, drives outputs and
// takes the detection settings; a second object delivers the moving-object raw data.
//
// Detection settings are kept per camera position (16 presets and the current view) as a
// pair of library records: the set last read from or sent to the library and the set as
// the detection properties last edited it.
//
// Threads: the command-only worker runs the idle pass, the commands and the property
// requests; SetPin, the XML exchanges and GetPositionList come from other threads. Pins are
// guarded by the pin lock, the position list by its own lock (taken before the pin lock);
// library calls are made on copies, outside the pin lock.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/iobox/IoBox.h"
#include "core/iobox/PositionParameter.h"
#include "core/library/LibraryBinding.h"
#include "core/runtime/SimpleLock.h"

class CLibraryDevice;

class CSwitchingIoBox : public TLibraryDevice<CIoBox> {
 public:
  static constexpr int32_t kTamperingPin = 1008;
  static constexpr int32_t kCurrentPosition = 99;

  CSwitchingIoBox(bool quiet, const char* model);
  ~CSwitchingIoBox() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void Close(bool closeChildren, bool graceful) override;
  void XmlExchangeProperties(CStructuredElement& element, bool store) override;
  bool SetPin(const CIoPin& pin) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void OnDeviceNotUsed() override;

  virtual bool ApplyConnectInfo();
  // The position list as children "Preset%d" and "Current" of the element, with the sent
  // (sent true) or the edited records.
  void SerializePositionList(CStructuredElement& element, bool store, bool sent) override;
  // Sends the first position's sent record; 1 when the library took it.
  bool SetAllInitialParameters() override;
  virtual void ReadLibraryCapabilities();
  virtual void InitLibraryProperties();

  // A copy of the position list, made under its lock.
  std::vector<SLibraryPositionParameter> GetPositionList();
  void ClearPositionList();
  void BuildDefaultPositionList();

  bool IsAlarmMonitoring() const { return m_AlarmMonitoring.load(); }
  bool IsPositionListRead() const { return m_PositionsReceived.load(); }
  bool HasRawDataObject() const { return m_RawDataObject != nullptr; }
  // The position list index "DetectionPosition" selects; may lie outside the list.
  int32_t SelectedPositionIndex();

  // Hooks of the worker, public for the tests that drive the box without a thread.
  void OnThreadStart() override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnSend(const CCommandBlock& command) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;

 private:
  bool SupportsDetection() const { return m_SupportMOD.GetValue() != 0 || m_SupportUOD.GetValue() != 0; }
  void QueueNamedCommand(const char* description);
  // Waits on the worker's stop event, so that a closing box does not wait the pause out.
  void Pause(uint32_t milliseconds);
  // "User Name" and "Password" set to themselves: pending requests that make the worker's
  // next property pass queue "Retry Start I/O Streaming".
  void RequestConnectionRetry();
  void StartMonitoringForRetry();
  void ReadDetectionParameters();
  bool ApplyIoStatus();
  bool ApplyRawData();
  // The detection steps of a property pass; false when the pass is to end.
  bool SendDetectionRequests();
  // Each group of properties that changed is written into the working and the edited
  // record; true when any did.
  bool EditDetectionRecord(SLibDDetectionParam& working, SLibDDetectionParam& edited);
  // The camera that bears this box's name gives way to the camera's own detection.
  void ExcludeCameraDetection();
  void TrimPinsToLibrary();

  CLibraryDevice* m_RawDataObject = nullptr;
  CStdStr m_ModelName;
  CSimpleLock m_PositionLock{"CSwitchingIoBox::m_PositionLock"};
  std::vector<SLibraryPositionParameter> m_Positions;  // position lock
  std::atomic<bool> m_AlarmMonitoring{false};
  bool m_PresetsAvailable = false;  // set at construction only
  CDateTime m_LastDetectionPulse;   // pin lock
};
