/*
 * Gives a test direct access to the microphone's protected properties, port, codec list and
 * command queue. Reading the codec list copies it under the state lock. Reading the queue empties
 * it, so a second call returns only what was queued after the first.
 */
#pragma once
// The self-describing microphone with its state opened to the tests.

#include <string>
#include <vector>

#include "core/camera/tests/CameraTestSupport.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/generic/CorvellJqmGenericMicrophone.h"

class CTestGenericMicrophone : public TWatchedAudioDevice<CCorvellJqmGenericMicrophone> {
 public:
  explicit CTestGenericMicrophone(const char* typeName = "", bool quiet = true)
      : TWatchedAudioDevice(quiet, typeName) {}
  // Closed in this destructor because virtual calls made from a base destructor no longer reach
  // overrides in the classes below it.
  ~CTestGenericMicrophone() override { Close(true, false); }

  TListProperty<int32_t>& AudioQuality() { return m_AudioQuality; }
  TProperty<CStdStr>& TypeName() { return m_TypeName; }
  TProperty<CStdStr>& FirmwareVersion() { return m_FirmwareVersion; }
  // Throws std::bad_cast if the port is of another kind, so a wrong transport fails at once.
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*m_Port); }
  std::vector<CStdStr> AudioInCodecList() {
    CSimpleLockGuard guard(m_StateLock);
    return m_AudioInCodecList;
  }

  // The values "Audio Quality" offers.
  std::vector<int32_t> Qualities() {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < m_AudioQuality.GetItemCount(); ++i) values.push_back(m_AudioQuality.GetItemValue(i));
    return values;
  }
  // The queued commands, taken off the queue: description and address.
  std::vector<std::string> Queued() {
    std::vector<std::string> queued;
    for (const CCommandBlock& command : TakeCommands())
      queued.push_back(command.GetDescription() + "|" + command.Address.ToString());
    return queued;
  }
  SDeviceInfo Info() {
    SDeviceInfo info;
    GetDeviceInfo(info);
    return info;
  }
};
