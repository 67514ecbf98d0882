#pragma once
// The base of every I/O box (category 10): a device with a table of pins. A pin is named by
// its number within the class of its type:
//   input class   0 sensor input, 1 detection input, 1001 a camera's recorder motion
//                 detection, 1002 object detection, 1003 the system-alert pin (kept last),
//                 1004 a named detection pin, 1006 and 1007 metadata filters (one number
//                 space), 1008 tampering; changes are reported with item 3;
//   output class  3 to 999 (3 alarm output, 4 the system box's HTTP output, 5 audio);
//                 changes are reported with item 4.
// Other types belong to neither class: no class-matched look-up finds them.
//
// Threads: any thread; the table is read and changed under the box's pin lock, and every
// read hands out copies. Events, hooks and virtual calls run after the lock is let go.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/device/Device.h"
#include "core/iobox/GenericObjectDetectionLimit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/RectangleProperty.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TypedProperty.h"

class CStructuredElement;

// A notification of a box held back until its maker has let go of the locks it holds:
// listeners of pin changes take the I/O manager's locks themselves.
struct SPinNotification {
  void* Sender = nullptr;
  int32_t Group = 0;
  int32_t Category = 0;
  int32_t NotifyID = 0;
  uint32_t Data = 0;
  CStdStr Description;
};
void PostPinNotifications(const std::vector<SPinNotification>& notifications);

class CIoBox : public CDevice {
 public:
  class CIoPin {
   public:
    virtual ~CIoPin() = default;
    // Child elements "Name", "Type", "PinNumber", "Enable", "Invert", "SelfPulseOnly",
    // "PulseDuration" with text.
    virtual void Serialize(CStructuredElement& element, bool write);
    // The same as attributes, for type 1006 and 1007 also "CameraId" and "PackageId" when
    // the metadata camera of the pin is known.
    virtual void SerializeWithIds(CStructuredElement& element, bool write);

    int32_t Type = 0;
    int32_t PinNumber = 0;
    CStdStr Name;
    int32_t State = 0;
    bool Enable = true;
    bool Invert = false;
    // A state was set and not yet acted on by the concrete box.
    bool Changed = false;
    bool SelfPulseOnly = false;
    int32_t PulseDuration = 0;
    int32_t Value1 = 0;
    int32_t Value2 = 0;
    int32_t Value3 = 0;
    int32_t Value4 = 0;
    CDateTime PulseStartTime;
    std::vector<SObvCoreDeviceId> SourceDeviceIds;
  };

  static constexpr int32_t kInputPin = 0;
  static constexpr int32_t kDetectionPin = 1;
  static constexpr int32_t kAlarmOutputPin = 3;
  static constexpr int32_t kSystemOutputPin = 4;
  static constexpr int32_t kMotionDetectionPin = 1001;
  static constexpr int32_t kObjectDataPin = 1002;
  static constexpr int32_t kSystemAlertPin = 1003;
  static constexpr int32_t kLibraryPin = 1004;
  static constexpr int32_t kFilterPinA = 1006;
  static constexpr int32_t kFilterPinB = 1007;
  static constexpr int32_t kAllPins = 1009;
  static constexpr int32_t kFirstSystemPinNumber = 32667;

  static bool IsInputClass(int32_t type) { return type == 0 || type == 1 || (type >= 1001 && type <= 1008); }
  static bool IsOutputClass(int32_t type) { return type >= 3 && type <= 999; }
  // Both of one class; a type of neither class matches nothing.
  static bool IsSameClass(int32_t a, int32_t b) {
    return (IsInputClass(a) && IsInputClass(b)) || (IsOutputClass(a) && IsOutputClass(b));
  }
  static bool IsFilterType(int32_t type) { return type == kFilterPinA || type == kFilterPinB; }

  // The bytes of a reply or command as text, NULs included.
  static CStdStr BodyText(const CDataArray& data) {
    return CStdStr(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetLength()));
  }

  // The metadata camera whose filter package uses a pin of type 1006 or 1007, as the layer
  // that owns the cameras answers it: its local id and the package id (0 when none).
  using FPackagePinLookup = bool (*)(int32_t pinNumber, int32_t& cameraId, int32_t& packageId);
  static void SetPackagePinLookup(FPackagePinLookup lookup);
  // Drops the cameras bound to a pin that left a box (the I/O manager's links); called
  // without the box's lock.
  using FPinCameraListRemoval = void (*)(const SIoPinRef& pin);
  static void SetPinCameraListRemoval(FPinCameraListRemoval removal);

  // Category 10, the type code given.
  CIoBox(bool quiet, int32_t type);
  ~CIoBox() override;

  void XmlExchangeProperties(CStructuredElement& element, bool store) override;
  void XmlExchangePropertyAttributes(CStructuredElement& element, bool store) override;
  void OnError(const CCommandBlock& command, int32_t kind) override { OnErrorWait(command, kind); }

  // Queries.
  int32_t GetPinState(int32_t number);
  int32_t GetOutputPinState(int32_t number);
  bool GetPinValues(int32_t number, int32_t type, int32_t& value1, int32_t& value2, int32_t& value3, int32_t& value4);
  // A copy of the first pin of that number in the class of the type; PinNumber -1 when none.
  CIoPin GetPin(int32_t number, int32_t type);
  CIoPin GetPinByIndex(int32_t index);
  CStdStr GetPinName(int32_t number, int32_t type);
  int32_t GetPinCount();
  // References of the pins of the type's class (every pin for 1009); the list's size.
  int32_t GetPinList(std::vector<SIoPinRef>& pins, int32_t type, bool enabledOnly);
  // Copies of the pins of exactly that type, in table order.
  std::vector<CIoPin> GetPinsOfType(int32_t type);
  bool HasPinOfType(int32_t number, int32_t type);
  // The first pin of that number decides: the partner filter type answers false, a pin of
  // the type's class true.
  bool HasPin(int32_t number, int32_t type);
  // The smallest number, from 1, that no pin of this type (1006 and 1007 counting as one)
  // uses; -1 when none up to 16511 is free.
  int32_t FindFreePinNumber(int32_t type);
  // One more than the highest number of the type's class, leaving the system pins out.
  int32_t GetNextPinNumber(int32_t type);

  // Setters; they post nothing unless said so.
  bool SetDetectionInputState(int32_t number, int32_t state, int32_t value);
  bool SetPinType(int32_t number, int32_t type);
  bool SetPinName(int32_t number, int32_t type, const char* name);
  // Clears state and value of the pin and posts "Clear Input" or "Clear Output".
  bool ClearPin(int32_t number, int32_t type);
  // Pins 1 to count of the kind, disabled; a number the kind already has is left as it is,
  // so a box that learns its pins again does not double them.
  void AddInputPins(int32_t count);
  void AddOutputPins(int32_t count, bool selfPulseOnly);
  void AddNamedPins(int32_t count, const char* name);
  // On an enabled input-class pin: the value (below 2 kept as 0), the state (value > 0)
  // honouring Invert, the changed flag; with notify "Set Input" (item 3), appended to
  // deferred when given. False on a missing or disabled pin.
  bool SetInputState(int32_t number, int32_t value, bool notify, std::vector<SPinNotification>* deferred = nullptr);

  // Virtual operations of the box.
  // Appends the copy, in front of a trailing system pin; the copy's position.
  virtual int32_t AddPin(const CIoPin& pin);
  // Switches an enabled output and posts "Set Output"; false without such an output.
  virtual bool SetOutput(int32_t number, int32_t state, const std::vector<SObvCoreDeviceId>& sources);
  // Takes over the settings of the pin of the same type and number; see IoBox.cpp.
  virtual bool SetPin(const CIoPin& pin);
  // Writing appends a "pin" element per pin; reading replaces the table, keeping the runtime
  // state of pins that stay, and applies each pin with SetPin.
  virtual void SerializePins(CStructuredElement& element, bool write);
  // Switches the pin off through SetPin, then removes it and drops its cameras.
  virtual bool RemovePin(const SIoPinRef& pin);
  bool RemovePin(int32_t number, int32_t type) { return RemovePin(SIoPinRef(GetDeviceId(), number, type)); }
  virtual bool IsDetectionStreamRunning() { return false; }
  virtual void GetObjectDetectionRecord(SGenericObjectDetectionLimit& record);
  virtual void SetObjectDetectionRecord(SGenericObjectDetectionLimit record);
  virtual bool IsChannel(int32_t number) { return false; }

  // What boxes of camera models add; a plain box answers these.
  virtual int32_t GetAlarmStreamType() { return 0; }
  // The position list as the children "Current" and "Preset%d"; copy selects which value.
  virtual void SerializePositionList(CStructuredElement& element, bool write, bool copy) {}
  virtual bool SetAllInitialParameters() { return false; }
  // The station box's input channel.
  virtual void SetChannel(int32_t channel) {}
  void SetPositionsReceived(bool received) { m_PositionsReceived = received; }
  // Values of an analytics pin that a recording server reports for the box this one
  // mirrors; a plain box ignores them.
  virtual void SetOutputPinValues(int32_t number, int32_t state, int32_t value, int32_t value2) {}
  virtual void SetObjectPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                                 int32_t value4) {}
  // The setter of named detection pins (type 1004) that the camera boxes share with the
  // library box: an enabled first pin of that number takes the state and values and is
  // marked changed; nothing is posted. True when such a pin exists, enabled or not.
  virtual bool SetLibraryPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                                  int32_t value4);

  int32_t GetObjectDetectionFrameCount() const { return m_ObjectDetectionFrameCount; }
  std::vector<CIoPin> GetPreviousPins();

  // A CGI GET to the camera: "Host" and, with a user name or password, Basic authorization;
  // through a proxy the target is made absolute. Nothing is queued without a TCP/IP port
  // and an HTTP packetiser.
  void SendGetCommand(const char* path, const char* description);
  // The same with "POST"; the body goes in every case.
  void SendPostCommand(const char* path, const char* body, const char* description);

 protected:
  // After SetPin or SetOutput applied a pin, before the worker is woken.
  virtual void OnPinChanged(const CIoPin& pin) {}
  // The body of the pin-state setters of detection pins fed with values (SetLibraryPinState
  // for type 1004): the first pin of exactly that type and number, when enabled, takes the
  // state and values and is marked changed; nothing is posted. True when the pin exists.
  bool SetDetectionPinState(int32_t type, int32_t number, int32_t state, int32_t value, int32_t value2,
                            int32_t value3, int32_t value4);
  // The box whose input states follow enable and invert changes (the system box).
  bool IsSystemBox() const { return GetDeviceIdNumber() == 2147483647; }
  // A notification of this box as its property manager posts it; none while quiet.
  void DeferNotification(std::vector<SPinNotification>& deferred, int32_t group, int32_t notifyId, uint32_t data,
                         const char* text);
  // "Set Input" (item 3) for the pin, appended to deferred when given.
  void PostSetInput(int32_t number, std::vector<SPinNotification>* deferred);
  // Under the pin lock: the first pin of that number, by exact type or by class.
  int32_t IndexOfPin(int32_t number, int32_t type, bool exactType) const;
  int32_t AddPinLocked(const CIoPin& pin);
  // A pin read anew takes the runtime state (State, values, Enable, Invert) of the pin of
  // the same number and type in old.
  static void CarryRuntimeState(CIoPin& pin, const std::vector<CIoPin>& old);
  // An input follows a detection level: Value1 the level from 2 up (else 0), State
  // (level > 0) honouring Invert; true, with Changed set, when either changed.
  static bool ApplyLevel(CIoPin& pin, int32_t level);
  // The reload of both XML exchanges; empty makes the table start empty. Pins that are
  // gone afterwards lose their cameras.
  void PinsFromXml(CStructuredElement* pins, bool empty);

  // The HTTP camera boxes' transport, for their Create: the parts the box owns and lacks are
  // made (port at the server name given, port 80, 15 s receive time-out, a connection per
  // request; HTTP packetiser asking to close it; HTTP flow controller).
  void CreateCameraTransport(CPort* port, CPacketiser* packetiser, CFlowController* flowController,
                             const char* serverName = "0.0.0.0");
  // How a camera model's CGI drives outputs and reads inputs.
  struct SCameraDialect {
    // The request that drives output n to the camera's active (true) or rest level.
    std::function<CStdStr(int32_t number, bool active)> OutputPath;
    // The request that reads the enabled inputs listed, in pin order.
    std::function<CStdStr(const std::vector<int32_t>& inputs)> SensePath;
    std::function<void(const char* path, const char* description)> Send;
    // The key of input n in the sense reply; "=" and the state character follow it.
    std::function<CStdStr(int32_t number)> InputKey;
    char ActiveCharacter = '1';
  };
  // The maker's CGI: outputs by the trigger format ("%s%s": output key and "on"/"off"), the
  // sensor inquiry, keys by the patterns (members of the box, read when used).
  SCameraDialect MakerDialect(const char* triggerFormat, const CStdStr& inputKeyFormat, const CStdStr& outputKeyFormat);
  // "Sensor%d" style patterns: the number put in, or the pattern as it is without "%d".
  static CStdStr KeyFromPattern(const CStdStr& pattern, int32_t number);
  // One output per pass: a pulse that ran out ends (the pin goes off with "Set Output"), or a
  // changed output is sent and its pulse started. True when an output was handled.
  bool RunOutputStep(const SCameraDialect& dialect, CDateTime now);
  // No enabled input: the worker may end after 10 s idle (5 s past the longest pulse when
  // longer with pulses) and true. Else the poll every "Poll Interval": true while waiting,
  // false when the inquiry was sent.
  bool RunPollStep(const SCameraDialect& dialect, CDateTime now, CDateTime& lastPoll, bool countPulses);
  // The reply to the inquiry: each enabled input whose key and state are found takes that
  // state; "Input Change" for each that changed. Unreadable inputs are logged and kept.
  void ApplySenseReply(const SCameraDialect& dialect, const CDataArray& data);

  // Hold of a detection pin with a PulseDuration: an off state within PulseDuration of the
  // hold start is held (true: only the values are to be stored). Otherwise the hold starts
  // anew at now and the state is taken (false).
  static bool IsDetectionHeld(const CIoPin& pin, bool state, CDateTime now, CDateTime& holdStart);
  // A GET on the box's raw-data child, which first takes over the box port's server, time-out
  // and proxy settings (dropping its connection when they differ). An empty path sends
  // nothing and only reads on. Nothing without TCP/IP ports and HTTP framing.
  void SendChildGetCommand(CDevice& child, const char* path, const char* description);

  // The raw-data child's transport for the camera's detection stream: the connection stays
  // open, 1024-byte reads, multipart parts at the camera's one boundary. False when the child
  // lacks a TCP/IP port or HTTP framing.
  static bool TuneRawDataChild(CDevice& child);
  static constexpr const char* kRawDataBoundary = "--qwrisrgymx\r\nItedqck-Mbrk: drnv/tvgra\r\n";
  // On an HTTP packetiser: the target made absolute through a proxy, and sent unescaped.
  void PrepareUnescapedRequest();
  // One request queued at the back: "GET"/"POST" and the path with the Host and
  // authorization lines (none for an empty path), the body as the data.
  void QueueHttpCommand(const char* method, const char* path, const char* body, const char* description);
  // With a user name or password, their Basic authorization line; else empty.
  CStdStr AuthorizationLine();
  // The "Host" line and the authorization line.
  CStdStr HostAndAuthorization(const CStdStr& server);

  CTimeInterval GetIdleCloseSpan() const { return m_IdleCloseSpan; }
  // The worker ends the device after that long without work, until it is used again.
  void ArmIdleExit(CTimeInterval limit) {
    m_IdleCloseSpan = limit;
    SetAutoOpen(true);
  }
  void DisarmIdleExit() { SetAutoOpen(false); }

  // The detection settings (group 10, names by the texts 3000 to 3042). The base registers
  // only "Poll Interval" (and the device's "Parent ID"); a box registers the others it
  // uses, and adds the texts of 3028 to 3035 and 3038 to 3042 when it does. Rectangles are
  // position, width and height.
  TProperty<int32_t> m_PollInterval;
  TProperty<CStdStr> m_UserName;
  TProperty<CStdStr> m_Password;
  TProperty<int32_t> m_Threshold;
  TProperty<int32_t> m_Sensitivity;
  TRectangleProperty<int32_t> m_ActivityArea;
  TProperty<int32_t> m_Threshold1;
  TProperty<int32_t> m_Threshold2;
  TProperty<int32_t> m_Threshold3;
  TProperty<int32_t> m_Threshold4;
  TProperty<int32_t> m_Sensitivity1;
  TProperty<int32_t> m_Sensitivity2;
  TProperty<int32_t> m_Sensitivity3;
  TProperty<int32_t> m_Sensitivity4;
  TRectangleProperty<int32_t> m_DetectionArea1;
  TRectangleProperty<int32_t> m_DetectionArea2;
  TRectangleProperty<int32_t> m_DetectionArea3;
  TRectangleProperty<int32_t> m_DetectionArea4;
  TProperty<int32_t> m_Area1Active;
  TProperty<int32_t> m_Area2Active;
  TProperty<int32_t> m_Area3Active;
  TProperty<int32_t> m_Area4Active;
  TProperty<int32_t> m_Area1Enable;
  TProperty<int32_t> m_Area2Enable;
  TProperty<int32_t> m_Area3Enable;
  TProperty<int32_t> m_Area4Enable;
  TProperty<int32_t> m_MDDisableDuration;
  TProperty<int32_t> m_AlarmStreamType;
  TProperty<int32_t> m_PositionMode;
  TProperty<int32_t> m_DetectionPosition;
  TProperty<int32_t> m_DetectionType;
  TProperty<int32_t> m_MinObjectWidth;
  TProperty<int32_t> m_MinObjectHeight;
  TProperty<int32_t> m_MaxObjectWidth;
  TProperty<int32_t> m_MaxObjectHeight;
  TProperty<int32_t> m_UnattendedDetectionTime;
  TProperty<int32_t> m_TamperLevel;
  TProperty<int32_t> m_SupportDCU;
  TProperty<int32_t> m_SupportMOD;
  TProperty<int32_t> m_SupportUOD;
  TProperty<int32_t> m_SupportEdgeWQZ;
  TProperty<int32_t> m_VMDType;

  CSimpleLock m_PinLock{"CIoBox::m_PinLock"};
  std::vector<CIoPin> m_Pins;
  std::vector<CIoPin> m_PreviousPins;
  SGenericObjectDetectionLimit m_ObjectDetectionLimit;
  int32_t m_ObjectDetectionFrameCount = 1;
  // Read by the worker, set by the I/O manager's thread.
  std::atomic<bool> m_PositionsReceived{false};
};
