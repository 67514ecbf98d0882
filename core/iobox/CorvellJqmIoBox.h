#pragma once
// The box of the maker's older JPEG cameras (and the VTZ-Q31 encoder): sensor inputs and
// alarm outputs under "/command/", and the camera's activity detection as the pin
// "VMD (Camera)" (type 1), fed by a second connection on which the camera streams
// "ActRawData=<hex level>" parts. The per-model boxes set name, type and pins.
//
// Threads: the box's worker runs the idle pass, the settings and the replies; the raw-data
// device's worker the child hooks; SetPin runs in the caller's. Pins under the pin lock.

#include "core/iobox/IoBox.h"

class CCorvellJqmIoBox : public CIoBox {
 public:
  explicit CCorvellJqmIoBox(bool quiet);
  ~CCorvellJqmIoBox() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void Open() override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool SendPropertyRequest(int32_t index) override;
  bool SendInquiry(int32_t index) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  bool SetPin(const CIoPin& pin) override;

  void OnChildCreated(CDevice* child) override;
  bool OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent) override;
  void OnChildSend(CDevice* child, const CCommandBlock& command) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override;

  // The activity pin "VMD (Camera)", type 1, disabled.
  void AddCameraMotionPin(int32_t number = 1, int32_t pulseDuration = 0);
  CDevice& GetRawDataDevice() { return m_RawData; }

 protected:
  // The raw-data connection; it lets the box set its receive reserve.
  class CRawDataDevice : public CDevice {
   public:
    explicit CRawDataDevice(bool quiet) : CDevice(quiet) {}
    using CDevice::SetReceiveBufferSize;
  };

  bool RunIdlePass(CDateTime now);
  // One activity report of the stream at now.
  bool ApplyActivityData(const CDataArray& data, CDateTime now);

  CDateTime m_LastPollTime;
  CDateTime m_LastActivityTime;
  CRawDataDevice m_RawData;
  CStdStr m_InputKeyFormat = "Sensor%d";
  CStdStr m_OutputKeyFormat = "alarmout%d";

 private:
  SCameraDialect m_Dialect;
};

// The models of the older JPEG family: identity and pins (inputs, the activity pin after
// them with a one-second pulse, then two outputs).
struct SCorvellJqmModel {
  int32_t Type;
  const char* Name;
  int32_t Inputs;
};

class CCorvellJqmModelIoBox : public CCorvellJqmIoBox {
 public:
  // The VTZ-Q31 serves types 21 (one input) and 41 (four).
  CCorvellJqmModelIoBox(bool quiet, const SCorvellJqmModel& model);
  // The model of a type code (17, 20, 21, 24, 41); null for another.
  static const SCorvellJqmModel* FindModel(int32_t type);
};
