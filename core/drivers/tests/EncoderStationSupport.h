#pragma once
// The station camera under test: a VTZ-Q32 with its state opened to the tests, on a TCP/IP
// port that the tests point at a peer or leave unconnected.

#include <string>
#include <vector>

#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/encoder/CorvellVtzStationCamera.h"
#include "core/runtime/ListProperty.h"

class CTestQ32Camera : public CCorvellVtzQ32Camera {
 public:
  explicit CTestQ32Camera(bool quiet = true) : CCamera(quiet), CCorvellVtzStationMultiCamera(quiet, 3), CCorvellVtzQ32Camera(quiet) {
    Create(nullptr, nullptr, nullptr);
  }
  ~CTestQ32Camera() override { Close(true, false); }

  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  CFrameRingBuffer& Frames() { return *m_RingBuffer; }
  TListProperty<int32_t>& VideoSource() { return m_VideoSource; }
  TListProperty<int32_t>& VideoCodec() { return m_VideoCodec; }
  TListProperty<int32_t>& Protocol() { return m_Protocol; }
  TListProperty<int32_t>& TvStandard() { return m_TvStandard; }
  TListProperty<int32_t>& MountAngle() { return m_MountAngle; }
  TListProperty<int32_t>& DefaultResolution() { return m_DefaultResolution; }
  TProperty<int32_t>& Interval() { return m_Interval; }
  TProperty<int32_t>& DefaultInterval() { return m_DefaultInterval; }
  TProperty<int32_t>& ImageQuality() { return m_ImageQuality; }
  TProperty<int32_t>& ColorLevel() { return m_ColorLevel; }
  TListProperty<int32_t>& Resolution() { return m_Resolution; }
  TListProperty<int32_t>& List(const char* name) {
    return dynamic_cast<TListProperty<int32_t>&>(*FindProperty(name, false, false));
  }
  int32_t IndexOf(const IProperty& property) { return FindPropertyIndex(&property); }
  bool SettingsSent() { return m_SettingsSent.load(); }
  void SetSettingsSent(bool on) { m_SettingsSent.store(on); }
  void SetAuthenticationFailed(bool on) { m_AuthenticationFailed.store(on); }
  uint16_t Firmware() { return m_FirmwareVersion.load(); }
  void SetRefreshSpan(int32_t ms) { m_RefreshCameraInfoMs = ms; }

  // The queued commands, taken off the queue: description and address.
  std::vector<std::string> TakeQueued() {
    std::vector<std::string> taken;
    CCommandBlock command;
    while (PopCommand(command)) taken.push_back(command.GetDescription() + "|" + command.Address.ToString());
    return taken;
  }
};
