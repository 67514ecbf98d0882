/*
 * Joins the JPEG and the MPEG4 station classes into one camera and builds the VTZ-Q32 on top of
 * it. Work that depends on the codec is handed to one of the two base classes, chosen by IsMpeg4()
 * at the moment of the call, while the property lists for both codecs are filled together in the
 * constructor. A codec change is not sent at once: OnReceived compares the next video-information
 * reply with the wanted codec and sends the change if the encoder still reports the other one. The
 * Q32 class adds its capabilities, the choice of input and protocol, and its own turning of
 * pan/tilt directions.
 */
#include <initializer_list>

#include "core/drivers/encoder/CorvellVtzStationCamera.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/runtime/TextTable.h"

// Both codecs.

CCorvellVtzStationJpegAndMpeg4MultiCamera::CCorvellVtzStationJpegAndMpeg4MultiCamera(bool quiet,
                                                                                     int32_t panTiltKind)
    : CCamera(quiet),
      CCorvellVtzStationMultiCamera(quiet, panTiltKind),
      CCorvellVtzStationJpegMultiCamera(quiet, panTiltKind),
      CCorvellVtzStationMpeg4MultiCamera(quiet, panTiltKind) {
  CTextTable* texts = CTextTable::GetInstance();
  SetName("VTZ JPEG & MPEG4 Station");
  m_QualityKey = "JpQuality";
  // Both maxima must be set before FillQualityList runs at the end of this constructor, which
  // builds the quality levels and the bit rates from them.
  m_MaximumJpegQuality = 10;
  m_MaximumMpeg4BitRate = 2048;
  m_CeilingMount.store(true);
  // The group names complete the inquiry path of the station class, for instance
  // "/command/inquiry.cgi?inq=videoinfo". SendInquiry skips a group whose name is empty.
  m_VideoInfoGroup = "videoinfo";
  m_VideoFormatGroup = "videoformat";
  m_NetworkGroup = "tcpip";
  m_VideoSelectCgi = "/command/videoselect.cgi";
  m_VideoSetCgi = "/command/videoset.cgi";
  m_ImageCgi = "/command/image.cgi";

  static const char* const kProtocols[] = {"CORVELL HVT-Q76",
                                           "Pelco-D (Spectra III)",
                                           "Bosch Dome Control Code Protocol (Bi-phase)",
                                           "BBV RS422 Telemetry Control Protocol",
                                           "American Dynamics RS-422 Protocol",
                                           "GE Digiplex Protocol",
                                           "Honeywell VCL Protocol"};
  // The item value is what the protocol request sends, the text id is only its caption: values 4
  // to 10 pair with ids 14013 to 14019.
  for (int32_t i = 0; i < 7; ++i) {
    texts->AddText(14013 + i, kProtocols[i]);
    m_Protocol.AddItem(4 + i, 14013 + i);
  }
  // Continues the values without a gap, 11 to 15, but with ids 14022 to 14026. Entry i = 2 is "New
  // Protocol 3", value 13, id 14024.
  for (int32_t i = 0; i < 5; ++i) {
    CStdStr caption;
    caption.Format("New Protocol %d", i + 1);
    texts->AddText(14022 + i, caption.c_str());
    m_Protocol.AddItem(11 + i, 14022 + i);
  }
  AddProperty(&m_VideoSource, true, true, false, true);
  m_VideoSource.SetSupported(true);
  AddProperty(&m_Protocol, true, true, false, true);
  for (IProperty* property : std::initializer_list<IProperty*>{&m_VideoCodec, &m_ScheduleVideoCodec, &m_AlarmVideoCodec})
    AddProperty(property, true, true, true, true);
  texts->AddText(8008, "JPEG");
  texts->AddText(8514, "MPEG4");
  // The values 0 for JPEG and 1 for MPEG4 are also the numbers sent and looked for as
  // "ImageCodec=", so they must not be renumbered. MPEG4 is the initial choice. The schedule and
  // alarm lists take their items from this list and must come after it.
  m_VideoCodec.ClearItems(true);
  m_VideoCodec.InitValueWithItem(0, 8008);
  m_VideoCodec.AddItem(1, 8514);
  m_VideoCodec.InitValue(1);
  for (TListProperty<int32_t>* list : {&m_ScheduleVideoCodec, &m_AlarmVideoCodec}) {
    list->ClearItems(true);
    list->AssignItems(m_VideoCodec);
  }
  // Called from a constructor, these run the versions of this class even for an object of a
  // derived class, so a further override would not take effect here.
  FillResolutionList();
  FillFrameRateList();
  FillQualityList();
  m_StreamType.InitValue(0);
}

CCorvellVtzStationJpegAndMpeg4MultiCamera::~CCorvellVtzStationJpegAndMpeg4MultiCamera() = default;

void CCorvellVtzStationJpegAndMpeg4MultiCamera::FillResolutionList() {
  // Every list is emptied first, then the JPEG class does its own fill, and at last all six take
  // their items from m_DefaultResolution. Both codecs therefore offer the same sizes for live,
  // schedule and alarm use.
  for (TListProperty<int32_t>* list : {&m_JpegResolutionList, &m_Mpeg4ResolutionList, &m_ScheduleJpegResolutionList,
                                       &m_ScheduleMpeg4ResolutionList, &m_AlarmJpegResolutionList,
                                       &m_AlarmMpeg4ResolutionList})
    list->ClearItems(true);
  CCorvellVtzStationJpegMultiCamera::FillResolutionList();
  for (TListProperty<int32_t>* list : {&m_JpegResolutionList, &m_Mpeg4ResolutionList, &m_ScheduleJpegResolutionList,
                                       &m_ScheduleMpeg4ResolutionList, &m_AlarmJpegResolutionList,
                                       &m_AlarmMpeg4ResolutionList})
    list->AssignItems(m_DefaultResolution);
}

void CCorvellVtzStationJpegAndMpeg4MultiCamera::FillFrameRateList() {
  const int32_t tvStandard = m_TvStandard.GetValue();
  // The fallback is the frame rate times 100: 10 * 100 = 1000 for standard 1, 12 * 100 = 1200 for
  // anything else. Both rates occur in the matching list below, so a change of a list must keep
  // its fallback rate.
  const int32_t fallback = (tvStandard == 1 ? 10 : 12) * 100;
  const jqm_lists::SListTriple mpeg4{&m_Mpeg4FrameRateList, &m_ScheduleMpeg4FrameRateList, &m_AlarmMpeg4FrameRateList};
  switch (tvStandard) {
    case 0:
      jqm_lists::FillFrameRates(mpeg4, {1, 2, 3, 4, 5, 6, 8, 12, 25}, 8500, fallback);
      break;
    case 1:
      jqm_lists::FillFrameRates(mpeg4, {1, 2, 3, 4, 5, 6, 7, 10, 15, 30}, 8500, fallback);
      break;
    default:
      jqm_lists::FillFrameRates(mpeg4, {}, 8500, fallback);
      break;
  }
  // The JPEG lists are derived from the live MPEG4 list, so this has to follow the switch that
  // fills it.
  jqm_lists::AdoptFrameRates({&m_JpegFrameRateList, &m_ScheduleJpegFrameRateList, &m_AlarmJpegFrameRateList},
                             m_Mpeg4FrameRateList, fallback);
}

void CCorvellVtzStationJpegAndMpeg4MultiCamera::FillQualityList() {
  const jqm_lists::SListTriple jpeg{&m_JpegQualityList, &m_ScheduleJpegQualityList, &m_AlarmJpegQualityList};
  for (TListProperty<int32_t>* list : {jpeg.Live, jpeg.Schedule, jpeg.Alarm}) list->ClearItems(true);
  const int32_t levels = m_MaximumJpegQuality;
  for (int32_t level = 1; level <= levels; ++level) {
    CStdStr caption;
    caption.Format("Level %d", level);
    m_JpegQualityList.AddItem(level, CTextTable::GetInstance()->AllocateId(14000, caption.c_str()));
  }
  // The middle level, rounded up: 10 levels give 5 + 0 = 5, and 5 levels would give 2 + 1 = 3. The
  // live list has to be complete before CopyLive passes it on to schedule and alarm.
  m_JpegQualityList.InitValue(levels / 2 + levels % 2);
  jqm_lists::CopyLive(jpeg);
  jqm_lists::FillBitRates({&m_Mpeg4BitRateList, &m_ScheduleMpeg4BitRateList, &m_AlarmMpeg4BitRateList},
                          {64, 128, 256, 384, 512, 768, 1024, 1536, 2048}, m_MaximumMpeg4BitRate, 14000);
}

// IsMpeg4() is asked anew on each call, here and in the similar methods below, so a codec change
// redirects the next call without any state being moved between the two base classes.
void CCorvellVtzStationJpegAndMpeg4MultiCamera::SetResolutionByType(int32_t type) {
  if (IsMpeg4())
    CCorvellVtzStationMpeg4MultiCamera::SetResolutionByType(type);
  else
    CCorvellVtzStationJpegMultiCamera::SetResolutionByType(type);
}

void CCorvellVtzStationJpegAndMpeg4MultiCamera::SetAlternateResolutionByType(int32_t type) {
  if (IsMpeg4())
    CCorvellVtzStationMpeg4MultiCamera::SetAlternateResolutionByType(type);
  else
    CCorvellVtzStationJpegMultiCamera::SetAlternateResolutionByType(type);
}

void CCorvellVtzStationJpegAndMpeg4MultiCamera::OnSend(const CCommandBlock& command) {
  if (IsMpeg4())
    CCorvellVtzStationMpeg4MultiCamera::OnSend(command);
  else
    CCorvellVtzStationJpegMultiCamera::OnSend(command);
}

bool CCorvellVtzStationJpegAndMpeg4MultiCamera::SendPropertyRequest(int32_t index) {
  // The codec change travels through the codec check of the next video-information reply.
  if (GetProperty(index) == &m_VideoCodec) m_SettingsSent.store(true);
  return IsMpeg4() ? CCorvellVtzStationMpeg4MultiCamera::SendPropertyRequest(index)
                   : CCorvellVtzStationJpegMultiCamera::SendPropertyRequest(index);
}

bool CCorvellVtzStationJpegAndMpeg4MultiCamera::OnIdleCommand(os::CEvent* stopEvent) {
  return IsMpeg4() ? CCorvellVtzStationMpeg4MultiCamera::OnIdleCommand(stopEvent)
                   : CCorvellVtzStationJpegMultiCamera::OnIdleCommand(stopEvent);
}

bool CCorvellVtzStationJpegAndMpeg4MultiCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                                               const CCommandBlock& command, CDateTime& time,
                                                               bool& key) {
  // With MPEG4 the JPEG picture path is not entered, and frame, time and key stay as the caller
  // passed them.
  if (IsMpeg4()) return false;
  return CCorvellVtzStationJpegMultiCamera::CraftStoreData(frame, reply, command, time, key);
}

// Looks for the opposite codec in the reply. With input 2 and MPEG4 wanted, the text searched for
// is "Vi2ImageCodec=0"; if present, "?ChannelNo=2&ImageCodec=1" is sent. A reply that names the
// wanted codec, or none, sends nothing.
bool CCorvellVtzStationJpegAndMpeg4MultiCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (command.GetDescription() == "VideoInfo Inquiry") {
    const int32_t codec = m_VideoCodec.GetValue() == 1 ? 1 : 0;
    CStdStr other;
    other.Format("Vi%d%s%d", m_VideoSource.GetValue(), "ImageCodec=", 1 - codec);
    if (reply.Data.ToString().find(other) != std::string::npos) {
      // The running connection belongs to the old codec, so it is closed and its buffered bytes
      // dropped before the change is queued.
      OnDeviceNotUsed();
      CStdStr path;
      path.Format("%s?ChannelNo=%d&ImageCodec=%d", m_VideoSelectCgi.c_str(), m_VideoSource.GetValue(), codec);
      SendGetCommand(path.c_str(), "Set Video Codec", CDataArray());
      m_SettingsSent.store(true);
    }
  }
  // The reply goes on to the codec class even when a codec change was just queued, since the kept
  // replies and the TV standard are handled further down.
  return IsMpeg4() ? CCorvellVtzStationMpeg4MultiCamera::OnReceived(reply, command)
                   : CCorvellVtzStationJpegMultiCamera::OnReceived(reply, command);
}

void CCorvellVtzStationJpegAndMpeg4MultiCamera::SetUpStream(bool withPath) {
  if (IsMpeg4())
    CCorvellVtzStationMpeg4MultiCamera::SetUpStream(withPath);
  else
    CCorvellVtzStationJpegMultiCamera::SetUpStream(withPath);
}

// VTZ-Q32.

CCorvellVtzQ32Camera::CCorvellVtzQ32Camera(bool quiet)
    : CCamera(quiet),
      CCorvellVtzStationMultiCamera(quiet, eCorvellPanTiltVtz),
      CCorvellVtzStationJpegAndMpeg4MultiCamera(quiet, eCorvellPanTiltVtz) {
  SetName("VTZ-Q32 Station");
  m_Type.InitValue(48);
  SShadowTourStatus record;
  // The present capabilities are read first and the new bits are added with OR, so whatever the
  // base classes set is kept.
  GetCapabilities(record);
  record.Status = static_cast<int32_t>(static_cast<uint32_t>(record.Status) | eCameraCanPanTilt | eCameraCanZoom |
                                       eCameraCanFocus | eCameraCanBright | eCameraCanPreset | eCameraCanCameraTour |
                                       eCameraCanDayNight | eCameraAudioSupport);
  SetCapabilities(record);
  m_PresetCount = 16;
  m_CameraPlatform.InitValue(5);
  // The head can be null, so its parameters are set only when one was made.
  if (ICorvellPanTiltHead* head = GetHead()) {
    head->SetModelParameters(2, 21, 17);
    head->SetPanTiltType(5);
  }
  AddProperty(&m_ParentId, true, true, true, true);
  m_ParentId.InitValue(0);
  SetTourStatus(20);
}

CCorvellVtzQ32Camera::~CCorvellVtzQ32Camera() = default;

void CCorvellVtzQ32Camera::Open() {
  // The values stay the same; writing them back has these settings requested again for the newly
  // opened device.
  m_VideoSource.SetValue(m_VideoSource.GetValue());
  m_Protocol.SetValue(m_Protocol.GetValue());
  m_VideoCodec.SetValue(m_VideoCodec.GetValue());
  CCamera::Open();
}

bool CCorvellVtzQ32Camera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == &m_VideoSource) {
    property->RemoveRequest();
    // No request carries the input by itself: it is part of the later paths as "ChannelNo", so a
    // reset is enough. After a refused login the reset is left out, because it would also clear
    // m_AuthenticationFailed.
    if (!m_AuthenticationFailed.load()) OnDeviceNotUsed();
    // The head's presets are those of the new input.
    ReloadPresetList();
    return false;
  }
  if (property == &m_Protocol) {
    // Removed before the login check, so a refused camera drops the request instead of meeting it
    // again. Otherwise camera 2 with value 11 gives "/command/system.cgi?Cam2Protocol=11".
    property->RemoveRequest();
    if (m_AuthenticationFailed.load()) return false;
    CStdStr path;
    path.Format("/command/system.cgi?Cam%dProtocol=%d", CameraNumber(), m_Protocol.GetValue());
    return SendSetting(path, *property);
  }
  return CCorvellVtzStationJpegAndMpeg4MultiCamera::SendPropertyRequest(index);
}

// Replaces the forwarding of the station class, which adds mount angle and ceiling mount itself;
// here HeadDirection alone supplies the direction, so the two must not be chained.
void CCorvellVtzQ32Camera::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) {
  if (GetHead() != nullptr && CanPanTilt()) GetHead()->ContinuousPanTiltScaled(pan, tilt, HeadDirection(direction));
}

void CCorvellVtzQ32Camera::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) {
  if (GetHead() != nullptr && CanPanTilt()) GetHead()->ContinuousPanTilt(pan, tilt, HeadDirection(direction));
}
