#pragma once
// The box of the maker's MPEG-4 cameras with motion detection: the camera's four motion
// windows as one pin "VMD (Camera)" (type 1002, values the four windows), its motion
// settings sent as one "/command/motiondetection.cgi?" request. AlarmStreamType 0 follows
// the camera's window alarms ("/command/alarmdata.cgi?interval=7", "MdWin1=".."MdWin4="),
// any other value the raw window levels ("/mddata.cgi?", "Window1=".."Window4=") against
// the thresholds. The stream is asked for only once the camera took the first combined
// settings request.

#include "core/iobox/CorvellJqmWithAudioOutputIoBox.h"

class CCorvellJqmMpeg4IoBox : public CCorvellJqmStreamIoBox {
 public:
  static constexpr const char* kStreamDescription = "Camera Motion RawData";
  static constexpr const char* kAllSettingsDescription = "All Camera Motion Detection";

  explicit CCorvellJqmMpeg4IoBox(bool quiet);
  ~CCorvellJqmMpeg4IoBox() override;

  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  bool OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override;
  bool SetPin(const CIoPin& pin) override;
  void SetObjectPinState(int32_t number, int32_t state, int32_t value, int32_t value2, int32_t value3,
                         int32_t value4) override;

  // count disabled motion pins numbered after the input-class pins.
  void AddMotionPins(int32_t count, const char* name);
  // Every motion setting sent again with its value, in one request.
  bool SetAllInitialParameters() override;
  // The request of Threshold1, which carries every pending motion setting.
  bool RequestThreshold1() { return SendPropertyRequest(FindPropertyIndex(&m_Thresholds[0])); }
  bool AreMotionSettingsSent() const { return m_MotionSettingsSent.load(); }

 protected:
  bool RunIdlePass(CDateTime now) { return RunStreamIdlePass(now); }
  // One part of the stream at now; false when it could not be read.
  bool ApplyMotionData(const CDataArray& data, CDateTime now);
  // The switch that matches the motion pin, when one failed before.
  void ResendDetectionSwitch();
  // The seventeen settings in request order with their parameter keys.
  enum ESettingKind { eSettingNumber, eSettingArea, eSettingSwitch, eSettingFrames };
  struct SSetting {
    IProperty* Property;
    const char* Key;
    ESettingKind Kind;
  };
  std::vector<SSetting> Settings();

  TOnceReadProperty<TProperty<int32_t>> m_Thresholds[4];
  TOnceReadProperty<TProperty<int32_t>> m_Sensitivities[4];
  TOnceReadProperty<TRectangleProperty<int32_t>> m_DetectionAreas[4];
  TOnceReadProperty<TProperty<int32_t>> m_AreaEnables[4];
  TOnceReadProperty<TProperty<int32_t>> m_DisableDuration;
  std::atomic<bool> m_MotionSettingsSent{false};
};

// The MPEG-4 camera models: identity, keys and pins; the protocol is the family's.
struct SCorvellMpeg4Model {
  int32_t Type;
  const char* Name;
  // Null keeps the family's key.
  const char* InputKey;
  const char* OutputKey;
  int32_t Inputs;
  int32_t Outputs;
};

// The box of one of them (types 40, 42, 45, 47, 49, 55, 56).
class CCorvellJqmMpeg4ModelIoBox : public CCorvellJqmMpeg4IoBox {
 public:
  CCorvellJqmMpeg4ModelIoBox(bool quiet, const SCorvellMpeg4Model& model);
  // The model of a type code; null for a type of another family.
  static const SCorvellMpeg4Model* FindModel(int32_t type);
};
