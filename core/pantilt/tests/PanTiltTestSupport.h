#pragma once
// A camera that owns a head in the pan/tilt tests, and heads whose hooks the tests call
// themselves. Quiet devices never run a thread: the tests take the queued commands.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/camera/HttpTransport.h"
#include "core/camera/ImageInfo.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/pantilt/CorvellAsciiPanTilt.h"
#include "core/pantilt/CorvellVtzPanTilt.h"
#include "core/pantilt/CorvellZuvoPanTilt.h"

// A camera with a TCP/IP port, the settings a head reads and a position of its newest frame.
class CHeadCamera : public CCamera {
 public:
  explicit CHeadCamera(bool quiet = true, uint32_t capabilities = 0xFFFFFFFF) : CCamera(quiet) {
    AddProperty(&m_UserName, true, true, true, true);
    AddProperty(&m_Password, true, true, true, true);
    AddProperty(&m_TvStandard, false, true, true, true);
    // As the station cameras do: a head reads the input under the camera's property lock.
    AddProperty(&m_VideoSource, true, true, false, true);
    SShadowTourStatus record;
    GetCapabilities(record);
    record.Status = static_cast<int32_t>(capabilities);
    SetCapabilities(record);
    Create(nullptr, nullptr, nullptr);
  }
  ~CHeadCamera() override { Close(true, false); }

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override {
    CDevice::Create(port, packetiser, flowController);
    MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                      m_OwnsFlowController ? &m_FlowController : nullptr);
  }
  bool GetCurrentCameraPosition(SCameraPosition& position) override {
    position = Position;
    return true;
  }

  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*this->m_Port); }
  void SetType(int32_t type) { m_Type.InitValue(type); }
  void SetTvStandard(int32_t standard) { m_TvStandard.InitValue(standard); }
  void SetContinuousMove(bool on, int64_t intervalMs) {
    m_ContinuousMove = on;
    m_ContinuousMoveInterval = CTimeInterval(intervalMs * kTicksPerMillisecond);
  }
  void SetVideoCodec(int32_t codec) {
    if (FindPropertyIndex(&m_VideoCodec) < 0) AddProperty(&m_VideoCodec, false, true, true, true);
    m_VideoCodec.InitValue(codec);
  }
  TListProperty<int32_t>& VideoSource() { return m_VideoSource; }
  void InitRemoteId(int32_t id) { m_RemoteId.InitValue(id); }
  void SetCredentials(const char* user, const char* password) {
    m_UserName.InitValue(CStdStr(user));
    m_Password.InitValue(CStdStr(password));
  }

  SCameraPosition Position;
};

// The queued commands of a device, taken off the queue: "description|request path".
inline std::vector<std::string> TakeCommands(CDevice& device) {
  std::vector<std::string> taken;
  CCommandBlock command;
  while (device.PopCommand(command)) {
    std::string address = command.Address.ToString();
    if (address.rfind("GET ", 0) == 0) address.erase(0, 4);
    taken.push_back(command.GetDescription() + "|" + address);
  }
  return taken;
}

// A head with its hooks opened to the tests.
template <class THead>
class CTestHead : public THead {
 public:
  explicit CTestHead(bool quiet = true) : THead(quiet) {}
  ~CTestHead() override { this->Close(true, false); }

  // Becomes the camera's head over a copy of its transport.
  void AttachTo(CCamera& camera) {
    this->SetParent(&camera);
    camera.AddChildDevice(this);
    this->Create(nullptr, nullptr, nullptr);
  }

  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override {
    if (groupId == 9 && itemId == 27 && text != nullptr && std::string(text) == "Change Preset") ++PresetChanges;
    THead::OnPropertyChanged(groupId, itemId, code, text);
  }
  std::atomic<int32_t> PresetChanges{0};

  using CCorvellPanTilt::OnError;
  using CCorvellPanTilt::OnThreadStart;
  using CCorvellPanTilt::PollPosition;
  using CCorvellPanTilt::SendInquiry;
  using THead::OnReceived;
  using THead::SendPropertyRequest;

  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*this->m_Port); }
  CHttpPacketiser& Packetiser() { return dynamic_cast<CHttpPacketiser&>(*this->m_Packetiser); }
  CHttpFlowController& FlowController() { return dynamic_cast<CHttpFlowController&>(*this->m_FlowController); }
  CStdStr Manufacturer() const { return this->m_Manufacturer.GetValue(); }
  int32_t IdleWait() const { return this->m_IdleWait.load(); }
  TListProperty<CStdStr>& Presets() { return this->m_Presets; }
  TListProperty<int32_t>& BrightExpMode() { return this->m_BrightExpMode; }
  TListProperty<int32_t>& DayNightMode() { return this->m_DayNightMode; }
  TProperty<bool>& FocusMode() { return this->m_FocusMode; }
  TProperty<bool>& AutoPanTiltSpeed() { return this->m_AutoPanTiltSpeed; }
  TProperty<bool>& BrightBlcMode() { return this->m_BrightBlcMode; }
  void SetAngles(int32_t pan, int32_t tilt, int32_t view) {
    CSimpleLockGuard guard(this->m_HeadLock);
    this->m_PanAngle = pan;
    this->m_TiltAngle = tilt;
    this->m_ViewAngle = view;
  }
  // Sends the request of a property the way the device thread does.
  bool Request(IProperty& property) { return SendPropertyRequest(this->FindPropertyIndex(&property)); }

  std::vector<std::string> Take() { return TakeCommands(*this); }
  // The queued Zuvo packets alone, taken off the queue.
  std::vector<std::string> TakePackets() {
    std::vector<std::string> packets;
    for (const std::string& line : Take()) {
      const size_t at = line.find("zuvo=");
      packets.push_back(at == std::string::npos ? line : line.substr(at + 5));
    }
    return packets;
  }
};

using CTestZuvoHead = CTestHead<CCorvellZuvoPanTilt>;
using CTestAsciiHead = CTestHead<CCorvellAsciiPanTilt>;
using CTestVtzHead = CTestHead<CCorvellVtzPanTilt>;

inline CCommandBlock Reply(const std::string& body) {
  CCommandBlock reply;
  reply.Data = CDataArray(body.data(), static_cast<int32_t>(body.size()));
  return reply;
}

inline CCommandBlock Named(const char* description) {
  CCommandBlock command;
  command.SetDescription(description);
  return command;
}
