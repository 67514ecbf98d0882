#pragma once
// The box of the maker's multi-codec cameras: sensor inputs, alarm outputs, audio outputs and
// the camera's object detection (moving or unattended objects in up to four windows), kept per
// camera position (16 presets and the current view, or the current view alone). The detection
// pin "VMD (Camera)" (type 1004) follows the camera's alarm-data stream, read by the child
// device of that name on a connection of its own.
//
// Threads: the box's worker runs the idle pass, inquiries, property requests and replies; the
// child's worker the child hooks; SetPin, the XML exchanges and the core interface's calls run
// in their callers'. Pins under the pin lock; the position records under the object-detection
// lock (handed out as copies); stream hold and restart under the control lock.

#include <atomic>
#include <vector>

#include "core/iobox/CorvellJqmWithAudioOutputIoBox.h"
#include "core/iobox/PositionParameter.h"
#include "core/device/Messenger.h"

class CCorvellJqmMultiCodecPlatformIoBox : public CCorvellJqmWithAudioOutputIoBox {
 public:
  // The two halves of every position setting.
  static constexpr size_t kCommitted = 0;
  static constexpr size_t kPending = 1;
  static constexpr int32_t kPresetCount = 16;
  static constexpr int32_t kCurrentPosition = 99;
  // The detection kinds (bit 0 moving, bit 1 unattended objects).
  static constexpr int32_t kMovingObjects = 1;
  static constexpr int32_t kUnattendedObjects = 2;

  explicit CCorvellJqmMultiCodecPlatformIoBox(bool quiet);
  ~CCorvellJqmMultiCodecPlatformIoBox() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool SendInquiry(int32_t index) override;
  bool SendPropertyRequest(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  void XmlExchangePropertyAttributes(CStructuredElement& element, bool store) override;
  bool SetPin(const CIoPin& pin) override;

  void OnChildCreated(CDevice* child) override;
  bool OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent) override;
  void OnChildSend(CDevice* child, const CCommandBlock& command) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override;

  // The committed half of every record sent in one POST and made the pending half too.
  bool SetAllInitialParameters() override;
  // The pending requests accepted and the pending half of every record committed.
  void CommitAllParameters();
  // Sends every pending object-detection setting now.
  bool FlushPropertyRequests();
  // Asks the camera for a new background picture (unattended detection); through the
  // messenger while the box has no device id.
  bool RestartUnattendedObjectDetection();
  std::vector<SPositionParameter> GetPositionParameterList();
  // "Preset%d" children and "Current"; committed selects the half.
  void SerializePositionList(CStructuredElement& element, bool write, bool committed) override;
  static void SerializePositionRecord(SPositionParameter& record, CStructuredElement& element, bool write,
                                      bool committed);

  void SetAlarmStreamHold(bool hold);
  void RequestAlarmStreamRestart();
  bool HasPresets() const { return m_HasPresets.load(); }
  int32_t GetStartupPhase() const { return m_StartupPhase.load(); }
  CDevice& GetAlarmDataDevice() { return m_AlarmData; }
  CMessenger& GetMessenger() { return m_Messenger; }

 protected:
  class CAlarmDataDevice : public CDevice {
   public:
    explicit CAlarmDataDevice(bool quiet) : CDevice(quiet) {}
    using CDevice::SetReceiveBufferSize;
  };

  // Models without presets keep one record, for the current view.
  void SetHasPresets(bool hasPresets) { m_HasPresets.store(hasPresets); }
  // The records anew with their defaults: one per preset and the current view.
  void BuildPositionRecords();
  // After a failed stream switch: the switch matching the detection pin goes out again.
  void ResendAlarmDataSwitch();
  // The reply of the object-detection inquiry into both halves of the records.
  bool ParseObjectDetectionReply(const CStdStr& body);
  // What the reply holds before the records; false (logged) stops the reading.
  virtual bool ReadReplyPreamble(const CStdStr& body) { return true; }
  // One block of the alarm-data stream at now; the values of the first compared windows
  // decide whether the pin's values changed.
  bool ReadAlarmData(const CStdStr& description, const CStdStr& body, CDateTime now, int32_t compared = 4);
  // The detection kinds the camera offers (bit 0 moving, bit 1 unattended objects) and how
  // many of the four windows it has: both kinds and four windows here.
  virtual int32_t GetDetectionKinds() { return kMovingObjects | kUnattendedObjects; }
  virtual int32_t GetWindowCount() { return 4; }
  // The kind of a DetectionType or record Mode value: 0 moving, 1 unattended, any other
  // none; false, logged with the operation's name, when the camera does not offer it.
  bool IsDetectionKindOffered(int32_t mode, int32_t kinds, const char* operation);
  // Enable, Active and DetectionArea of each window the camera has.
  std::vector<IProperty*> WindowProperties();
  bool RunIdlePass(CDateTime now);
  // The record of the DetectionPosition; -1 (logged) when it names none.
  int32_t RecordIndexOf(int32_t position) const;
  bool IsDetectionPinEnabled();
  void WakeAlarmData();

  CDateTime m_LastPollTime;
  CDateTime m_LastPulseTime;  // the child's worker only
  CStdStr m_InputKeyFormat = "Sensor%d";
  CStdStr m_OutputKeyFormat = "alarmout%d";
  CAlarmDataDevice m_AlarmData;
  std::atomic<int32_t> m_StartupPhase{0};
  std::atomic<bool> m_HasPresets{true};
  // The preset positions before the current one, when the box has presets; object-detection
  // lock.
  int32_t m_PresetCount = kPresetCount;
  CSimpleLock m_ControlLock{"CCorvellJqmMultiCodecPlatformIoBox::m_ControlLock"};
  bool m_StreamRestart = false;  // control lock
  bool m_StreamHold = true;      // control lock
  CSimpleLock m_ObjectDetectionLock{"CCorvellJqmMultiCodecPlatformIoBox::m_ObjectDetectionLock"};
  std::vector<SPositionParameter> m_Positions;  // object-detection lock
  CStdStr m_StreamDescription;                  // the child's worker only
  CMessenger m_Messenger;

 private:
  SCameraDialect m_Dialect;
};

// The per-model boxes of the multi-codec cameras: identity, pins and presets.
struct SCorvellMultiCodecModel {
  int32_t Type;
  const char* Name;
  int32_t Inputs;
  bool HasPresets;
};

class CCorvellJqmMultiCodecModelIoBox : public CCorvellJqmMultiCodecPlatformIoBox {
 public:
  CCorvellJqmMultiCodecModelIoBox(bool quiet, const SCorvellMultiCodecModel& model);
  // The model of a type code (50 to 54, 58, 59, 63); null for another.
  static const SCorvellMultiCodecModel* FindModel(int32_t type);
};
