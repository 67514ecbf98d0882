#pragma once
// The base of every I/O box (category 10): a device with a list of pins. A pin is named by
// its number together with its type; the types fall into two classes that the look-ups
// treat as one name space each:
//   switching pins  0 input, 1 output and the special pins 1001 to 1008 (1001 a camera's
//                   recorder motion-detection pin, 1002 object data, 1003 the system-alert
//                   pin, 1004 a device-library pin, 1006 and 1007 metadata filter pins);
//   raw-data pins   every other type (the raw detection-data inputs 3 to 999).
//
// Threads: any thread; the pins are read and changed under the box's pin lock, and every
// read hands out copies. A change is reported (notification, hook) after the lock is let go.

#include <cstdint>
#include <vector>

#include "core/device/Device.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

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
  struct CIoPin {
    CStdStr Name;
    int32_t Type = 0;
    int32_t PinNumber = -1;
    bool Enable = true;
    bool Inverted = false;
    // Outputs: the pin only pulses by itself, for PulseDuration (0: no pulse).
    bool SelfPulseOnly = false;
    int32_t PulseDuration = 0;
    int32_t State = 0;
    // The pin's value and its three extra values (raw data, object data).
    int32_t Value = 0;
    int32_t Value2 = 0;
    int32_t Value3 = 0;
    int32_t Value4 = 0;
  };

  static constexpr int32_t kInputPin = 0;
  static constexpr int32_t kOutputPin = 1;
  static constexpr int32_t kMotionDetectionPin = 1001;
  static constexpr int32_t kObjectDataPin = 1002;
  static constexpr int32_t kSystemAlertPin = 1003;
  static constexpr int32_t kLibraryPin = 1004;
  static constexpr int32_t kFilterPinA = 1006;
  static constexpr int32_t kFilterPinB = 1007;

  static bool IsSwitchingType(int32_t type) { return type == 0 || type == 1 || (type >= 1001 && type <= 1008); }
  // Two types whose pins share one number space.
  static bool IsSameClass(int32_t a, int32_t b) { return IsSwitchingType(a) == IsSwitchingType(b); }

  // Category 10, the type code given.
  CIoBox(bool quiet, int32_t type);
  ~CIoBox() override;

  // A pin of that number in the class of the type.
  bool HasPin(int32_t number, int32_t type);
  // A pin of exactly that number and type.
  bool HasPinOfType(int32_t number, int32_t type);
  // A copy of the pin of that number in the class of the type; PinNumber -1 when none.
  CIoPin GetPin(int32_t number, int32_t type);
  CIoPin GetPinByIndex(int32_t index);
  int32_t GetPinCount();
  // Copies of the pins of exactly that type, in list order.
  std::vector<CIoPin> GetPinList(int32_t type);
  // The state of the switching pin of that number; -1 when there is none.
  int32_t GetPinState(int32_t number);

  // Appends the pin, or replaces the pin of its number and class.
  void AddPin(const CIoPin& pin);
  bool RemovePin(int32_t number, int32_t type);
  // Stores the state, the values and the enabled flag of the pin of that number and exact
  // type, and reports the change (OnPinChanged). False when there is none.
  virtual bool SetPin(const CIoPin& pin);
  // Switches an output pin; the cameras go to boxes that trigger them. False when the box
  // has no output of that number.
  virtual bool SetOutput(int32_t number, int32_t state, const std::vector<SObvCoreDeviceId>& cameras);
  // On an enabled switching pin: the value (below 2 kept as 0), the state 1 for a value
  // above 0 and 0 otherwise (the other way round for an inverted pin), and with notify the
  // "Set Input" notification (2, 10, 3; the pin number), appended to deferred when given.
  // False without such a pin.
  bool SetInputState(int32_t number, int32_t value, bool notify, std::vector<SPinNotification>* deferred = nullptr);

  // Writing appends one "pin" child per pin; reading replaces the pins by the "pin"
  // children of the element.
  void SerializePins(CStructuredElement& element, bool write);

  // What boxes of camera models add; a plain box answers these.
  virtual int32_t GetAlarmStreamType() { return 0; }
  // The box's object-detection record as attributes of the element.
  virtual void ExchangeObjectDetectionRecord(CStructuredElement& element, bool write) {}
  // The position list as the children "Current" and "Preset%d"; copy selects which value.
  virtual void SerializePositionList(CStructuredElement& element, bool write, bool copy) {}
  virtual bool SendObjectDetectionSettings() { return false; }
  virtual void AddChannelPins(int32_t channel) {}
  void SetPositionsReceived(bool received) { m_PositionsReceived = received; }
  // Values of an analytics pin that a recording server reports for the box this one
  // mirrors; a plain box ignores them.
  virtual void SetOutputPinValues(int32_t number, int32_t state, int32_t value, int32_t value2) {}
  virtual void SetObjectPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                                 int32_t value4) {}
  virtual void SetLibraryPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                                  int32_t value4) {}

 protected:
  // After a pin's settings changed; camera boxes send the output command.
  virtual void OnPinChanged(const CIoPin& pin) {}
  // A notification of this box as its property manager posts it; none while quiet.
  void DeferNotification(std::vector<SPinNotification>& deferred, int32_t group, int32_t notifyId, uint32_t data,
                         const char* text);
  // Under the pin lock.
  int32_t IndexOfPin(int32_t number, int32_t type, bool exactType) const;

  CSimpleLock m_PinLock;
  std::vector<CIoPin> m_Pins;
  bool m_PositionsReceived = false;
};
