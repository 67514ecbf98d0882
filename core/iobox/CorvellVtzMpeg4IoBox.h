#pragma once
// The box of one video channel of the maker's encoder station: the channel's activity
// detection of two picture parts as one pin "VMD (Camera)" (type 1, values the two parts),
// its settings sent per property with "/command/activitydetection.cgi", the channel's alarm
// data switched with "/command/system.cgi" and streamed as "AdWin1="/"AdWin2=" parts.
// Without a channel (-1) nothing is sent. The station camera moves the box to another
// channel and scales its areas to a new resolution.

#include "core/iobox/CorvellJqmWithAudioOutputIoBox.h"
#include "core/iobox/StationChannelLink.h"
#include "core/runtime/ListProperty.h"

class CCorvellVtzMpeg4IoBox : public CCorvellJqmStreamIoBox, public IStationChannelLink {
 public:
  static constexpr const char* kStreamDescription = "Activity Alarm";

  explicit CCorvellVtzMpeg4IoBox(bool quiet);
  ~CCorvellVtzMpeg4IoBox() override;

  bool SendPropertyRequest(int32_t index) override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  bool OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override;
  bool SetPin(const CIoPin& pin) override;
  bool IsChannel(int32_t number) override { return number == m_Channel.GetValue(); }

  // count disabled activity pins numbered after the input-class pins.
  void AddActivityPins(int32_t count, const char* name);
  // The alarm data of the old channel goes off and that of the new one on, with the
  // activity settings sent again, when the activity pin is enabled.
  void SetChannel(int32_t channel) override;
  int32_t GetChannel() const { return m_Channel.GetValue(); }
  // Both areas scaled from the old picture size to the new one, within the new one. An old
  // size of 0 changes nothing (false).
  bool SetActivityArea(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight) override;
  // The activity settings sent again with their values.
  bool SetAllInitialParameters() override;
  // The activity settings not yet sent are dropped.
  void CommitAllParameters();
  // State and both part values of an enabled activity pin; false without the pin.
  bool SetActivityPinState(int32_t number, int32_t state, int32_t value1, int32_t value2);

 protected:
  bool RunIdlePass(CDateTime now);
  // One part of the stream at now; false when it could not be read.
  bool ApplyActivityData(const CDataArray& data, CDateTime now);
  void SendAlarmDataSwitch(bool on);
  std::vector<IProperty*> ActivitySettings();

  TOnceReadProperty<TProperty<int32_t>> m_Area1Enable;
  TOnceReadProperty<TProperty<int32_t>> m_Area2Enable;
  TOnceReadProperty<TRectangleProperty<int32_t>> m_DetectionArea1;
  TOnceReadProperty<TRectangleProperty<int32_t>> m_DetectionArea2;
  TOnceReadProperty<TListProperty<int32_t>> m_Sensitivity1;
  TOnceReadProperty<TListProperty<int32_t>> m_Sensitivity2;
  TProperty<int32_t> m_Channel;
};

// The VTZ-Q32 station (type 48): four inputs, four outputs and the activity pin. An
// output's Enable also arms or disarms the station's alarm output.
class CCorvellVtzQ32IoBox : public CCorvellVtzMpeg4IoBox {
 public:
  explicit CCorvellVtzQ32IoBox(bool quiet);
  bool SetPin(const CIoPin& pin) override;
};
