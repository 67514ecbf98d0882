/*
 * Offers the input layout and the pan/tilt protocol as two properties whose list values go into
 * the request unchanged. The constructor fills both lists; SendPropertyRequest turns a change into
 * a GET command and hands other properties to the JPEG side. The chosen protocol also decides at
 * run time whether pan/tilt calls reach the head. The head may be absent, so each use of it here
 * is guarded.
 */
#include "core/drivers/jqm/CorvellVtzQ31Camera.h"

#include "core/camera/CorvellPanTiltHead.h"
#include "core/runtime/TextTable.h"

CCorvellVtzQ31Camera::CCorvellVtzQ31Camera(bool quiet)
    : CCamera(quiet), CCorvellJqmCamera(quiet, eCorvellPanTiltZuvo), CCorvellJqmJpgCamera(quiet, eCorvellPanTiltZuvo) {
  SetName("VTZ-Q31 Camera");
  m_CeilingMount.store(true);
  CTextTable* texts = CTextTable::GetInstance();
  static const char* const kInputs[] = {"Input 1", "Input 2", "Input 3", "Input 4", "Quad"};
  for (int32_t i = 0; i < 5; ++i) {
    texts->AddText(14000 + i, kInputs[i]);
    m_VideoSource.AddItem(i + 1, 14000 + i);
  }
  static const char* const kLayouts[] = {"Large 1 Small 2,3,4", "Large 2 Small 1,3,4", "Large 3 Small 1,2,4",
                                         "Large 4 Small 1,2,3"};
  // Layouts 6 to 9 show inputs 1 to 4 large, and CameraNumberOfLayout relies on that gap of 5:
  // value 8 gives input 3.
  for (int32_t i = 0; i < 4; ++i) {
    texts->AddText(6500 + i, kLayouts[i]);
    m_VideoSource.AddItem(6 + i, 6500 + i);
  }
  m_VideoSource.InitValue(1);
  const struct {
    int32_t Value;
    int32_t TextId;
    const char* Text;
  } protocols[] = {{1, 14011, "YWM-Q74"}, {2, 14012, "YWM-Q75"}, {3, 14013, "HVT-Q76"}, {4, 14010, "PBZ-Q73"},
                   {99, 14020, "Others"}};
  for (const auto& protocol : protocols) {
    texts->AddText(protocol.TextId, protocol.Text);
    m_Protocol.AddItem(protocol.Value, protocol.TextId);
  }
  m_Protocol.InitValue(99);
  AddProperty(&m_VideoSource, true, true, false, true);
  m_VideoSource.SetSupported(false);
  AddProperty(&m_Protocol, true, true, false, true);
  FillResolutionList();
  FillFrameRateList();
  FillQualityList();
  m_CameraPlatform.InitValue(4);
  // These capabilities are set once, while CanPanTilt and its siblings follow the protocol and
  // answer false for 99.
  AddCapabilities(eCameraCanPanTilt | eCameraCanZoom | eCameraCanFocus | eCameraCanBright | eCameraCanCameraTour |
                  eCameraCanDynamicMasking | eCameraCanDayNight | eCameraCanEflip);
  if (GetHead() != nullptr) {
    GetHead()->SetModelParameters(3, 21, 17);
    GetHead()->SetPanTiltType(2);
  }
  SetTourStatus(20);
}

CCorvellVtzQ31Camera::~CCorvellVtzQ31Camera() = default;

void CCorvellVtzQ31Camera::Open() {
  // Setting a property to the value it already has is what raises its request again.
  if (GetTypeCode() == eDeviceTypeVtzQ70) m_VideoSource.SetValue(m_VideoSource.GetValue());
  m_Protocol.SetValue(m_Protocol.GetValue());
  CCamera::Open();
}

bool CCorvellVtzQ31Camera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property != &m_VideoSource && property != &m_Protocol) return CCorvellJqmJpgCamera::SendPropertyRequest(index);
  if (IsAuthenticationFailed()) {
    property->RemoveRequest();
    return false;
  }
  CStdStr path;
  if (property == &m_VideoSource) {
    path.Format("/command/channelselect.cgi?DisplayChannel=%d", m_VideoSource.GetValue());
  } else if (m_VideoSource.IsEnabled()) {
    // With layouts enabled the protocol goes to the input shown large or alone: layout 7 with
    // protocol 2 gives Protocol2=2, and the quad picture gives Protocol0.
    path.Format("/command/system.cgi?Protocol%d=%d", CameraNumberOfLayout(m_VideoSource.GetValue()),
                m_Protocol.GetValue());
  } else {
    path.Format("/command/system.cgi?Protocol=%d", m_Protocol.GetValue());
  }
  SendGetCommand(path.c_str(), ("Set " + property->GetName()).c_str(), CDataArray());
  return true;
}

// The head gets the direction turned by the mount angle and wrapped at 360: 300 with a mount angle
// of 90 becomes 30.
void CCorvellVtzQ31Camera::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) {
  if (GetHead() != nullptr && CanPanTilt()) GetHead()->ContinuousPanTiltScaled(pan, tilt, HeadDirection(direction));
}

void CCorvellVtzQ31Camera::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) {
  if (GetHead() != nullptr && CanPanTilt()) GetHead()->ContinuousPanTilt(pan, tilt, HeadDirection(direction));
}
