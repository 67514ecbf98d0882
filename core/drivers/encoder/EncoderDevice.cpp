/*
 * Models an encoder box as a device that holds a login and the numbers of cameras, audio channels
 * and I/O boxes it offers. The base class builds these properties and their captions without
 * adding them to the property list; the Corvell class fills in values for its type and then adds
 * them. Create supplies an HTTP transport for the parts the caller did not pass.
 */
#include "core/drivers/encoder/EncoderDevice.h"

#include "core/camera/HttpTransport.h"
#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr int32_t kVtzQ32 = 48;

}  // namespace

CEncoderDevice::CEncoderDevice(bool quiet)
    : CDevice(quiet),
      m_UserName(CStdStr(), eDeviceCategoryEncoder, 0, 17000, "", 0),
      m_Password(CStdStr(), eDeviceCategoryEncoder, 1, 17001, "", 0),
      m_CameraMaxCount(0, eDeviceCategoryEncoder, 2, 17002, "%d", 3),
      m_AudioMaxCount(0, eDeviceCategoryEncoder, 3, 17003, "%d", 3),
      m_IoBoxMaxCount(0, eDeviceCategoryEncoder, 4, 17004, "%d", 3),
      m_SingleSetting(false, eDeviceCategoryEncoder, 5, 17005, "%d", 1) {
  CTextTable* texts = CTextTable::GetInstance();
  texts->AddText(515, "Encoder");
  texts->AddText(17000, "User Name");
  texts->AddText(17001, "Password");
  texts->AddText(17002, "Camera Max Count");
  texts->AddText(17003, "Audio Max Count");
  texts->AddText(17004, "IoBox Max Count");
  texts->AddText(17005, "Single Setting");
  m_Category.AppendItem(eDeviceCategoryEncoder, 515);
  m_Category.InitValue(eDeviceCategoryEncoder);
}

CEncoderDevice::~CEncoderDevice() = default;

bool CEncoderDevice::HasFrameRateLimit() { return m_FrameRateLimited; }
// The base accepts any rate, whatever m_FrameRateLimited says.
bool CEncoderDevice::SetUsedFrameRate(int32_t /*framesPerSecond*/) { return true; }
bool CEncoderDevice::CheckFrameRateBudget(int32_t /*additionalFramesPerSecond*/) { return true; }

CCorvellVtzQ3nEncoder::CCorvellVtzQ3nEncoder(bool quiet, int32_t type) : CEncoderDevice(quiet) {
  m_Type.InitValue(type);
  SetName("VTZ-Q3n Encoder");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_UserName.SetValue(CStdStr("pelor"));
  m_Password.SetValue(CStdStr("pelor"));
  AddProperty(&m_UserName, true, true, true, true);
  AddProperty(&m_Password, true, true, true, true);
  // The limits are set ahead of AddProperty below; another type keeps the base's counts of 0.
  if (type == kVtzQ32) {
    SetName("VTZ-Q32 Encoder");
    m_CameraMaxCount.SetValue(4);
    m_AudioMaxCount.SetValue(1);
    m_IoBoxMaxCount.SetValue(4);
  }
  AddProperty(&m_CameraMaxCount, true, true, true, true);
  AddProperty(&m_AudioMaxCount, true, true, true, true);
  AddProperty(&m_IoBoxMaxCount, true, true, true, true);
  m_SingleSetting.SetValue(false);
  AddProperty(&m_SingleSetting, true, true, true, true);
}

CCorvellVtzQ3nEncoder::~CCorvellVtzQ3nEncoder() = default;

void CCorvellVtzQ3nEncoder::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  // Runs first, because the ownership flags and m_FlowController are read right after it. In the
  // call below, a null slot marks a part that is not to be made here.
  CDevice::Create(port, packetiser, flowController);
  // The flow controller only when the caller passed none.
  CHttpFlowController* made =
      MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr,
                        m_OwnsPacketiser ? &m_Packetiser : nullptr, flowController == nullptr ? &m_FlowController : nullptr);
  // The receive limit is applied to a controller made here; one passed in by the caller keeps its
  // own.
  if (made != nullptr) made->SetMaxReceiveSize(8192);
  UnregisterLogCallers(true, true);
}
