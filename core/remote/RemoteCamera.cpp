/*
 * Turns the picture stream of a recording server into camera frames and passes steering commands
 * on to an embedded head with its own connection. The path built from the properties opens the
 * stream, and CraftStoreData makes a frame of each picture part, takes over the state sent in its
 * headers and lets the frame through only if its index number fits. A changed property sends no
 * command of its own: it drops the stream, so that the next request carries the new value. What
 * the camera can do follows from its remote type, by table or by asking the server, and these
 * answers gate most calls to the head.
 */
#include "core/remote/RemoteCamera.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "core/camera/HttpTransport.h"
#include "core/camera/MaskingBlock.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/RemotePcServices.h"
#include "core/media/ImageCodec.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemotePictureParts.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// Doubles as the mark of the inquiry: FetchCameraInstallation sends it as the description and
// OnReceived knows the answer by it, so both have to use this one constant.
constexpr char kInstallationInquiry[] = "Update CameraInstallation Info";
// Start of a block of text ids: 9500 labels the property, and 9501 to 9505 name the resolutions in
// the order of their list values 0 to 4.
constexpr int32_t kRemoteTypeText = 9500;

// Which models behind a remote camera offer a capability; types 60 and 61 ask the server,
// and those marked server-only answer false for 60 without asking.
struct SCapabilityRow {
  // The key of the row. FindCapabilityRow takes the first match, so a second row for the same bit
  // would have no effect.
  uint32_t Bit;
  // Only a view of the numbers. The rows of the table are brace-initialised at namespace scope,
  // which keeps their arrays alive; a row built inside a function would lose its list at the end
  // of the scope.
  std::initializer_list<int32_t> Types;
  bool AllBut = false;  // every type except those listed
  bool ServerOnly = false;
};

// An empty list without AllBut means that no model of the table has the capability, so that only
// the server can grant it. A new model number may also need a case in GetPresetNum and
// ApplyRemoteTypeViewAngles, which keep lists of their own.
const SCapabilityRow kCapabilities[] = {
    {eCameraCanPanTilt, {17, 21, 41, 47, 48, 49, 50, 51, 58, 59}},
    {eCameraCanZoom, {17, 21, 24, 41, 47, 48, 49, 50, 51, 58, 59}},
    {eCameraCanFocus, {17, 21, 24, 41, 47, 48, 50, 51, 58, 59}},
    {eCameraCanBright, {17, 20, 21, 24, 40, 41, 42, 45, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 58, 59, 63}},
    {eCameraCanDayNight, {17, 21, 24, 41, 45, 47, 48, 50, 51, 52, 54, 58, 59, 63}},
    {eCameraCanPreset, {17, 24, 47, 48, 49, 50, 51, 58, 59}},
    {eCameraCanMetaData, {50, 51, 52, 53, 54, 58, 59, 63}},
    {eCameraCanTour, {17, 24, 47, 50, 51, 58, 59}},
    {eCameraCanCameraTour, {17, 21, 41, 47, 48, 50, 51, 58, 59}},
    {eCameraCanDynamicMasking, {48}, true},
    {eCameraAudioSupport, {40, 42, 45, 47, 48, 49, 50, 51, 52, 53, 54, 56, 58, 59, 63}},
    {eCameraCanEflip, {40, 47, 51, 55, 56}},
    {eCameraCanDrelvan, {}},
    {eCameraCanClarivex, {}, false, true},
    {eCameraCanNexor, {}, false, true},
    {eCameraCanShadowTour, {}, false, true},
    {eCameraCanRendil, {}, false, true},
    {eCameraCapabilityBit18, {48, 53}, true},
};

// The single tests CanFunction answers for a model of the table.
constexpr uint32_t kSingleTestBits[] = {0x1,  0x2,   0x4,   0x8,    0x10,   0x20,    0x40,
                                        0x80, 0x100, 0x800, 0x1000, 0x2000, 0x40000, 0x2000000};

// The whole value is compared, so this is no mask test: a combination of bits finds nothing unless
// a row holds exactly that value. The pointer leads into the constant table and stays valid; null
// means that there is no row.
const SCapabilityRow* FindCapabilityRow(uint32_t bit) {
  for (const SCapabilityRow& row : kCapabilities) {
    if (row.Bit == bit) return &row;
  }
  return nullptr;
}

bool Lists(std::initializer_list<int32_t> types, int32_t type) {
  for (const int32_t listed : types) {
    if (listed == type) return true;
  }
  return false;
}

// Returns 0 only so that the call can stand as the first argument of m_RemoteType's initialiser:
// the texts are then registered before that property is constructed. It runs again for each new
// camera, with the same ids and texts.
int32_t RegisterRemoteCameraTexts() {
  CTextTable& texts = *CTextTable::GetInstance();
  texts.AddText(kRemoteTypeText, "Remote Type");
  texts.AddText(9501, "SQCIF (80x60)");
  texts.AddText(9502, "QCIF (160x120)");
  texts.AddText(9503, "CIF (320x240)");
  texts.AddText(9504, "4CIF (640x480)");
  texts.AddText(9505, "Full Size (768x576)");
  return 0;
}

// The core's resolution code as an index of the camera's list.
int32_t ResolutionIndexOfType(int32_t type) {
  // Three neighbouring codes share an index: 11 gives 3, the item with text 9504, "4CIF
  // (640x480)". Codes 7 to 9, and those outside 1 to 15, fall through to 2, the index the
  // constructor also sets as the default.
  if (type >= 1 && type <= 3) return 0;
  if (type >= 4 && type <= 6) return 1;
  if (type >= 10 && type <= 12) return 3;
  if (type >= 13 && type <= 15) return 4;
  return 2;
}

}  // namespace

// Fills lists and properties and ties in the head, but makes no connection; that is left to
// Create.
CRemoteCamera::CRemoteCamera(bool quiet)
    : TRemoteStreamDevice(quiet, "OnReceived: Empty image data received"),
      m_RemoteType(RegisterRemoteCameraTexts(), kRemoteTypeText, nullptr, 0),
      m_Head(quiet),
      m_Pictures(*this, m_FreezeDuringPtzMovement, m_PositionLock, m_LastCameraPosition) {
  m_Type.InitValue(eDeviceTypeRemoteCamera);
  SetName("Remote Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  SetSequentialReading(true);

  // Both lists get the same values 0 to 4, the range ResolutionIndexOfType returns. Value 2 gets
  // text 9503, "CIF (320x240)".
  for (TListProperty<int32_t>* list : {&m_DefaultResolution, &m_Resolution}) {
    list->ClearItems(true);
    for (int32_t value = 0; value < 5; ++value) list->AddItem(value, 9501 + value);
  }
  m_DefaultResolution.InitValue(2);
  m_Resolution.InitValue(m_DefaultResolution.GetValue());
  // The remote type offers the same values and texts as the camera's own type list, so both use
  // one numbering of models.
  for (int32_t i = 0; i < m_Type.GetItemCount(); ++i)
    m_RemoteType.AddItem(m_Type.GetItemValue(i), m_Type.GetItemTextId(i));

  for (IProperty* property :
       std::initializer_list<IProperty*>{&m_DefaultInterval, &m_DefaultResolution, &m_DefaultImageQuality,
                                         &m_DefaultColorLevel, &m_MountAngle, &m_RemoteType})
    AddProperty(property, false, true, true, true);
  for (IProperty* property :
       std::initializer_list<IProperty*>{&m_Interval, &m_Resolution, &m_ImageQuality, &m_ColorLevel})
    AddProperty(property, true, false, false, false);
  for (IProperty* property : std::initializer_list<IProperty*>{&m_UserName, &m_Password, &m_StreamMode})
    AddProperty(property, true, true, true, true);
  AddProperty(&m_FreezeDuringPtzMovement, false, false, true, true);

  // Read once, at construction. Name and password are properties of this camera from then on, and
  // changing either of them drops the stream.
  const SRemoteMediaCredentials credentials = GetRemoteMediaCredentials();
  m_UserName.InitValue(credentials.UserName);
  m_Password.InitValue(credentials.Password);
  m_StreamMode.InitValue(true);
  // Type 0 stands in no list of the table. Until a real type is set, CanPanTilt and its like
  // answer false, while the AllBut rows, such as dynamic masking, answer true.
  m_RemoteType.InitValue(0);
  m_NewStreamForgetsIndex = false;
  // What the camera manager's pass gives a camera without a schedule (no frame rate asked
  // for): a new camera's first stream request asks for it already, and that pass, coming
  // right after the open, does not ask for the stream again.
  m_DefaultInterval.InitValue(-1);

  m_Head.SetParent(this);
  // The head's log name follows its new parent.
  m_Head.SetName(m_Head.GetName().c_str());
  AddChildDevice(&m_Head);
}

CRemoteCamera::~CRemoteCamera() {
  // The head is a member and is destroyed before the base class. It has to be closed and taken out
  // of the child list here, while it still exists, or the list would be left with a pointer to a
  // dead object.
  m_Head.Close(true, false);
  RemoveChildDevice(&m_Head);
}

void CRemoteCamera::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // Null is passed for a part this device does not own, so a port, packetiser or flow controller
  // supplied by the caller cannot be replaced here. The ownership flags are read only after
  // CDevice::Create has been given the caller's objects.
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  ConfigureRemoteMediaTransport(m_Port, m_Packetiser, m_FlowController, 1024, 8, 2000000);
  UnregisterLogCallers(true, true);
  // The head talks to the same server over a connection of its own.
  static_cast<CDevice&>(m_Head).Create(nullptr, nullptr, nullptr);
}

int32_t CRemoteCamera::RemoveReader() {
  const int32_t left = CDevice::RemoveReader();
  if (left <= 0) {
    // The manager may delete this very object in the call. Nothing after it may touch a member;
    // only the local count is still used. Without a camera manager the camera simply stays.
    if (CDeviceManager* manager = GetDeviceManager(eDeviceCategoryCamera)) manager->DeleteRemoteDevice(this);
  }
  return left;
}

int32_t CRemoteCamera::GetRecorderCount(int32_t triggerMask) {
  // Adds the recordings the server reported to the recorders counted locally. The status is the
  // one CraftStoreData stored from the latest part on the worker thread, hence the atomic load.
  return CDevice::GetRecorderCount(triggerMask) + CountRecordingStatusBits(triggerMask, m_RecordingStatus.load());
}

// Requests.

CStdStr CRemoteCamera::MakeStreamPath(int32_t timeout, int32_t heartbeat) {
  // With stream mode on and an interval of 500 the path holds "&motion=1&interval=500" and
  // keepcameraalive=0. With it off, both parameters are left out and keepcameraalive becomes 700,
  // the interval plus 200.
  const bool streamMode = m_StreamMode.GetValue();
  const int32_t interval = m_Interval.GetValue();
  CStdStr intervalText;
  if (streamMode) intervalText.Format("&interval=%d", interval);
  CStdStr path;
  // Name and password are escaped because a "&" or "=" in them would otherwise start another
  // parameter. The encoded temporaries live until Format has returned, so their c_str() pointers
  // hold.
  path.Format("/camera/image?id=%ld%s%s&timeout=%d&keepcameraalive=%d&raw=1&heartbeat=%d&username=%s&password=%s",
              static_cast<long>(m_RemoteId.GetValue()), streamMode ? "&motion=1" : "", intervalText.c_str(), timeout,
              streamMode ? 0 : interval + 200, heartbeat, UrlEncodeComponent(m_UserName.GetValue().c_str()).c_str(),
              UrlEncodeComponent(m_Password.GetValue().c_str()).c_str());
  return path;
}

// Only sends. OnReceived finds the answer by its description and sets the flag, which callers can
// poll through IsCameraInstallationFetched instead of waiting here.
void CRemoteCamera::FetchCameraInstallation() {
  CStdStr path;
  path.Format("/camera/inq?ID=%d&command=videostd,aspectratio", GetDeviceId().RemoteId);
  SendRequest(path.c_str(), kInstallationInquiry, CDataArray());
  m_InstallationFetched.store(false);
}

void CRemoteCamera::ApplyRemoteTypeViewAngles() {
  // The pair for types without a case of their own. 3375 is three quarters of 4500, as for a 4:3
  // picture; types 49, 50 and 51 do not keep that ratio, so the vertical value cannot be derived
  // from the horizontal one.
  int32_t horizontal = 4500;
  int32_t vertical = 3375;
  switch (m_RemoteType.GetValue()) {
    case 24:
    case 47:
    case 58:
      horizontal = 4800;
      vertical = 3600;
      break;
    case 49:
      horizontal = 5580;
      vertical = 4330;
      break;
    case 50:
      horizontal = 5420;
      vertical = 4200;
      break;
    case 51:
      horizontal = 4200;
      vertical = 3210;
      break;
    case 59:
      horizontal = 5780;
      vertical = 4335;
      break;
    default:
      break;
  }
  // Both angles change under one lock, so a reader that holds it gets a matching pair. The choice
  // is made before, which keeps the lock short.
  CSimpleLockGuard guard(m_CameraLock);
  m_HorizontalViewingAngle = horizontal;
  m_VerticalViewingAngle = vertical;
}

// Worker-thread hooks.

void CRemoteCamera::OnThreadStart() {
  CCamera::OnThreadStart();
  // No stream is open yet: the first request is built with these values, and a request of
  // theirs would only close the stream it opens.
  for (IProperty* property : std::initializer_list<IProperty*>{&m_Interval, &m_Resolution, &m_ImageQuality,
                                                               &m_ColorLevel})
    property->RemoveRequest();
  // A worker thread that is started again begins without the authentication state of its earlier
  // run.
  m_Digest.Clear();
}

bool CRemoteCamera::SendPropertyRequest(int32_t index) {
  // Properties are told apart by address below, not by index, so the order in which the
  // constructor adds them may change.
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  // Taken back for every property, also for those that need nothing done, so that a handled
  // request does not stay pending.
  property->RemoveRequest();
  for (const IProperty* reconnecting :
       std::initializer_list<const IProperty*>{&m_StreamMode, &m_VideoSource, &m_UserName, &m_Password}) {
    if (property == reconnecting) OnDeviceNotUsed();
  }
  // The camera manager's pass sets these on every camera; an open stream is asked for again
  // only when its request changes (the server chooses resolution, quality and colour).
  for (const IProperty* streamed :
       std::initializer_list<const IProperty*>{&m_Interval, &m_Resolution, &m_ImageQuality, &m_ColorLevel}) {
    if (property == streamed && WouldAskOtherwise()) OnDeviceNotUsed();
  }
  // False in every case, as no command goes out for a property; a change takes effect through the
  // next stream request.
  return false;
}

bool CRemoteCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!TRemoteStreamDevice::OnReceived(reply, command)) return false;
  // Reached only for a reply the base class accepted. A refused one leaves the flag as it was.
  if (command.GetDescription() == kInstallationInquiry) m_InstallationFetched.store(true);
  return true;
}

bool CRemoteCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command,
                                   CDateTime& time, bool& key) {
  // Other commands are answered on this device too, such as the installation inquiry, and their
  // replies must not be taken for pictures.
  if (reply.Data.IsEmpty() || command.GetDescription() != kRequestFrame) return false;
  const CDataArray& body = reply.Data;
  // Counts each picture reply with data, also one that is refused further down.
  RecordFrameStatistics(body.GetLength());
  const CRemotePartHeader header(reply, true);
  // The local clock stands in for a part whose header gives no time.
  CDateTime frameTime = GetNow();
  header.GetTime("Time-Stamp", frameTime);

  SRemotePicturePart part;
  const bool readable = ReadRemotePicturePart(header, body, GetMountAngle(), false, part);
  // An unknown content type ends here, before the headers can change interval or tour. An
  // unreadable picture of a known type is refused only later, after these headers have been taken
  // over.
  if (!part.KnownType) return false;
  // The picture carries its own time: readers take it from there, not from the ring buffer.
  part.Info.Time = frameTime;
  // Starts from the last number, but whether the part had one of its own is told by the result,
  // not by the value.
  int32_t indexNumber = m_LastIndexNumber;
  const bool indexed = header.GetIndexNumber(indexNumber);

  int32_t frameInterval = 0;
  if (header.GetInt("FrameInterval", frameInterval) && frameInterval != m_Interval.GetValue()) {
    // The stream's own interval: nothing to ask the server again for.
    m_Interval.SetValue(frameInterval);
    m_Interval.RemoveRequest();
  }
  CStdStr shadowTour;
  if (header.GetText("ShadowTourInfo", shadowTour) && !shadowTour.empty()) {
    SShadowTourInfo tour;
    // The present info is read first and written back with one field changed, so the other fields
    // keep their values.
    GetShadowTourInfo(tour);
    // Only the first letter counts: a text starting with "R" sets the flag and any other clears
    // it. The test for an empty text above makes the access to the first character valid.
    tour.Flag = shadowTour[0] == 'R';
    SetShadowTourInfo(tour);
  }
  if (!readable) {
    Log("CRemoteCamera::CraftStoreData: GetJpegDimensions Error.", eLogError);
    return false;
  }

  const SImageInfo& info = part.Info;
  m_Pictures.Store(part, frame);
  const CStdStr& motion = part.Motion;
  if (!motion.empty() && GetMotionDetectionPreviewMode() == 0) {
    std::vector<SDetectedObject> boxes;
    int32_t color = 0;
    // Held while the text is parsed and the boxes are added. Text that does not parse adds no
    // boxes, and the picture is still stored.
    CSimpleLockGuard guard(m_StateLock);
    if (ParseColorTriple(motion.c_str(), boxes, color))
      frame.Add(CTaggedDataArray(eFramePartDetectionBoxes, BuildDetectionResultPart(boxes, color)));
  }

  time = frameTime;
  // Types 4 and 7 are the P-frames, which need the pictures before them. Any other type, JPEG
  // included, counts as a key frame.
  key = info.FrameType != 4 && info.FrameType != 7;
  const uint32_t status = m_ErrorStatus.GetValue();
  // Set only if the header changes something, so a steady status does not set the property anew
  // with each part.
  if (header.WithErrorStatus(status) != status) m_ErrorStatus.SetValue(header.WithErrorStatus(status));
  m_RecordingStatus.store(header.GetRecordingStatus());

  // A part without a number of its own is stored, the last number kept.
  if (indexed) {
    // With 10 as the last number, another 10 is dropped as a repeat and 11 is stored. 13 is stored
    // only as a key frame, because a P-frame after a gap lacks the picture it builds on. A dropped
    // part leaves the number at 10, so the P-frames that follow are dropped too until a key frame
    // starts afresh.
    if (indexNumber == m_LastIndexNumber) return false;
    if (indexNumber != m_LastIndexNumber + 1 && !key) return false;
    m_LastIndexNumber = indexNumber;
  }
  return ProcessImage(frame);
}

// Settings and queries.

int32_t CRemoteCamera::GetMountAngle() { return m_MountAngle.GetValue(); }

void CRemoteCamera::SetResolutionByType(int32_t type) {
  const int32_t value = ResolutionIndexOfType(type);
  // Sets the default, while the alternate call below sets the value in use. Both skip an equal
  // value, so that no needless change is raised.
  if (m_DefaultResolution.GetValue() != value) m_DefaultResolution.SetValue(value);
}

void CRemoteCamera::SetAlternateResolutionByType(int32_t type) {
  const int32_t value = ResolutionIndexOfType(type);
  if (m_Resolution.GetValue() != value) m_Resolution.SetValue(value);
}

int32_t CRemoteCamera::GetFlipAngle() { return m_Pictures.GetFlipAngle(); }
bool CRemoteCamera::GetMaskWithoutPosition() { return m_Pictures.GetMaskWithoutPosition(); }
void CRemoteCamera::ProcessTour(const CDateTime& /*now*/) {}

// If the base class refuses the index, the head is not asked to change its tour.
bool CRemoteCamera::ChangeTour(int32_t index) { return CCamera::ChangeTour(index) && m_Head.SetTour(index); }

int32_t CRemoteCamera::GetShadowTourNum() {
  // Only a library device has its count asked from the server. Other types, and a process without
  // the services object, get 0.
  if (m_RemoteType.GetValue() != eDeviceTypeLibraryDevice) return 0;
  IRemotePcServices* services = GetRemotePcServices();
  return services != nullptr ? services->GetRemoteShadowTourCount(GetDeviceId()) : 0;
}

// The same 6 that GetPresetNum gives for type 24; the two have to be kept in step.
int32_t CRemoteCamera::GetFixedPresets() { return m_RemoteType.GetValue() == 24 ? 6 : 0; }

bool CRemoteCamera::IsModelTypeVariant() {
  const int32_t type = m_RemoteType.GetValue();
  return type == 47 || type == 49;
}

// Capabilities.

bool CRemoteCamera::HasRemoteCapability(uint32_t bit) {
  const int32_t type = m_RemoteType.GetValue();
  const SCapabilityRow* row = FindCapabilityRow(bit);
  if (type == eDeviceTypeGenericCamera || type == eDeviceTypeLibraryDevice) {
    // Comes before the server call: CanClarivex is false at once for type 60, but is asked for
    // type 61. A bit without a row is asked for both.
    if (row != nullptr && row->ServerOnly && type == eDeviceTypeGenericCamera) return false;
    IRemotePcServices* services = GetRemotePcServices();
    // Without the services object the answer is no, never a guess from the table.
    return services != nullptr && services->GetRemoteCameraFunctionStatus(GetDeviceId(), static_cast<int32_t>(bit));
  }
  if (row == nullptr) return false;
  // AllBut turns the list round. Pan/tilt lists 47, so 47 gives true != false, which is yes.
  // Dynamic masking is all but 48: 48 gives true != true, which is no, and 47 gives false != true,
  // which is yes.
  return Lists(row->Types, type) != row->AllBut;
}

bool CRemoteCamera::CanPanTilt() { return HasRemoteCapability(eCameraCanPanTilt); }
bool CRemoteCamera::CanZoom() { return HasRemoteCapability(eCameraCanZoom); }
bool CRemoteCamera::CanFocus() { return HasRemoteCapability(eCameraCanFocus); }
bool CRemoteCamera::CanBright() { return HasRemoteCapability(eCameraCanBright); }
bool CRemoteCamera::CanDayNight() { return HasRemoteCapability(eCameraCanDayNight); }
bool CRemoteCamera::CanPreset() { return HasRemoteCapability(eCameraCanPreset); }
bool CRemoteCamera::CanMetaData() { return HasRemoteCapability(eCameraCanMetaData); }
bool CRemoteCamera::CanTour() { return HasRemoteCapability(eCameraCanTour); }
bool CRemoteCamera::CanCameraTour() { return HasRemoteCapability(eCameraCanCameraTour); }
bool CRemoteCamera::CanDynamicMasking() { return HasRemoteCapability(eCameraCanDynamicMasking); }
bool CRemoteCamera::GetAudioSupport() { return HasRemoteCapability(eCameraAudioSupport); }
bool CRemoteCamera::CanEflip() { return HasRemoteCapability(eCameraCanEflip); }
bool CRemoteCamera::CanDrelvan() { return HasRemoteCapability(eCameraCanDrelvan); }
bool CRemoteCamera::CanClarivex() { return HasRemoteCapability(eCameraCanClarivex); }
bool CRemoteCamera::CanNexor() { return HasRemoteCapability(eCameraCanNexor); }
bool CRemoteCamera::CanShadowTour() { return HasRemoteCapability(eCameraCanShadowTour); }
bool CRemoteCamera::CanRendil() { return HasRemoteCapability(eCameraCanRendil); }
bool CRemoteCamera::HasCapabilityBit18() { return HasRemoteCapability(eCameraCapabilityBit18); }

bool CRemoteCamera::CanFunction(uint32_t mask) {
  const int32_t type = m_RemoteType.GetValue();
  if (type == eDeviceTypeGenericCamera || type == eDeviceTypeLibraryDevice) {
    IRemotePcServices* services = GetRemotePcServices();
    // The mask goes to the server whole, so several bits may be asked at once. Server-only bits
    // are asked for type 60 as well, unlike in HasRemoteCapability.
    return services != nullptr && services->GetRemoteCameraFunctionStatus(GetDeviceId(), static_cast<int32_t>(mask));
  }
  for (const uint32_t bit : kSingleTestBits) {
    // A model of the table answers one listed bit at a time. 0x3 equals none of them and gives
    // false, even if 0x1 and 0x2 would each give true.
    if (bit == mask) return HasRemoteCapability(bit);
  }
  return false;
}

int32_t CRemoteCamera::GetPresetNum() {
  // The models with a count here are exactly those of the eCameraCanPreset row. One added there
  // alone would offer presets but report 0 of them.
  switch (m_RemoteType.GetValue()) {
    case 49:
      return 8;
    case 17:
    case 47:
    case 48:
    case 50:
    case 51:
    case 58:
    case 59:
      return 16;
    case 24:
      return 6;
    case eDeviceTypeGenericCamera:
    case eDeviceTypeLibraryDevice: {
      IRemotePcServices* services = GetRemotePcServices();
      return services != nullptr ? services->GetRemotePresetCount(GetDeviceId()) : 0;
    }
    default:
      return 0;
  }
}

// Pan/tilt forwarding.

bool CRemoteCamera::StartShadowTour(int32_t number) { return CanShadowTour() && m_Head.StartShadowTour(number); }
// Shadow tours are a server-only capability, so these calls can reach the head only for type 61.
// For type 60 and the models of the table they return false without asking.
bool CRemoteCamera::StopShadowTour() { return CanShadowTour() && m_Head.StopShadowTour(); }
bool CRemoteCamera::StartRecordShadowTour(int32_t number) {
  return CanShadowTour() && m_Head.StartRecordShadowTour(number);
}
bool CRemoteCamera::StopRecordShadowTour() { return CanShadowTour() && m_Head.StopRecordShadowTour(); }
bool CRemoteCamera::StartPreviewShadowTour(int32_t number) {
  return CanShadowTour() && m_Head.StartPreviewShadowTour(number);
}
bool CRemoteCamera::StopPreviewShadowTour() { return CanShadowTour() && m_Head.StopPreviewShadowTour(); }

void CRemoteCamera::ContinuousPanTiltScaled(int32_t pan, int32_t tilt, int32_t direction) {
  // The direction is turned by the mount angle and wrapped: 350 with a mount angle of 90 gives 80.
  // The remainder keeps its sign, so a sum below zero would stay negative.
  if (CanPanTilt()) m_Head.PanTiltAutoSpeed(pan, tilt, (direction + GetMountAngle()) % 360);
}

void CRemoteCamera::ContinuousPanTilt(int32_t pan, int32_t tilt, int32_t direction) {
  if (CanPanTilt()) m_Head.PanTiltSpeed(pan, tilt, (direction + GetMountAngle()) % 360);
}

void CRemoteCamera::AbsolutePanTilt(int32_t pan, int32_t tilt) {
  // Positions go to the head as they are; the mount angle is applied only to directions.
  if (CanPanTilt()) m_Head.PanTiltAbsolute(pan, tilt);
}

void CRemoteCamera::AbsolutePanTiltZoom(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) {
  // Either capability is enough here, whereas AreaZoom needs both, since it has to move and zoom
  // to reach its area.
  if (CanPanTilt() || CanZoom()) m_Head.AbsolutePanTiltZoom(pan, tilt, zoom, speed);
}

void CRemoteCamera::AbsolutePanTiltZoomInTime(int32_t pan, int32_t tilt, int32_t zoom, int32_t spanMs) {
  // The span is widened to 64 bits before it is multiplied into ticks, so a long one does not
  // overflow 32 bits.
  if (CanPanTilt() || CanZoom())
    m_Head.AbsolutePanTiltZoomInTime(pan, tilt, zoom, CTimeInterval(int64_t{spanMs} * kTicksPerMillisecond));
}

void CRemoteCamera::DirectPanTilt(int32_t pan, int32_t tilt, int32_t zoom, int32_t speed) {
  if (CanPanTilt()) m_Head.PanTiltDirect(pan, tilt, zoom, speed);
}

void CRemoteCamera::ContinuousZoom(int32_t speed) {
  if (CanZoom()) m_Head.ZoomSpeed(speed);
}

void CRemoteCamera::AbsoluteZoom(int32_t position) {
  if (CanZoom()) m_Head.ZoomAbsolute(position);
}

void CRemoteCamera::RelativeZoom(int32_t amount) {
  if (CanZoom()) m_Head.ZoomRelative(amount);
}

void CRemoteCamera::AreaZoom(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode) {
  if (CanPanTilt() && CanZoom()) m_Head.AreaZoom(left, top, right, bottom, mode);
}

void CRemoteCamera::ContinuousFocus(int32_t direction, int32_t speed) {
  if (CanFocus()) m_Head.FocusSpeed(direction, speed);
}

void CRemoteCamera::AbsoluteFocus(int32_t position) {
  if (CanFocus()) m_Head.FocusAbsolute(position);
}

void CRemoteCamera::RelativeFocus(int32_t amount) {
  if (CanFocus()) m_Head.FocusRelative(amount);
}

void CRemoteCamera::ContinuousBright(int32_t direction, int32_t speed) {
  if (CanBright()) m_Head.BrightSpeed(direction, speed);
}

void CRemoteCamera::AbsoluteBright(int32_t value) {
  if (CanBright()) m_Head.BrightAbsolute(value);
}

void CRemoteCamera::SetPreset(int32_t index, const char* name) {
  if (CanPreset()) m_Head.SetPreset(index, name);
}

void CRemoteCamera::ClearPreset(int32_t index) {
  if (CanPreset()) m_Head.ClearPreset(index);
}

void CRemoteCamera::ReloadPresetList() {
  if (CanPreset()) m_Head.RefreshPresetList();
}

void CRemoteCamera::SetPresets(const char* name) {
  // The qualified name runs CPanTilt's own version, past any SetPresets of the head's class.
  if (CanPreset()) m_Head.CPanTilt::SetPresets(name);
}

void CRemoteCamera::CheckPresetIndex(int32_t index) {
  if (CanPreset()) m_Head.CheckPresetIndex(index);
}

// The property belongs to the head, so the pointer must not be used after this camera is gone.
IProperty* CRemoteCamera::GetPresets() { return m_Head.FindProperty("Presets", false, false); }

void CRemoteCamera::RefreshPresets() {
  if (!CanPreset()) return;
  m_Head.RefreshPresetList();
  // The same call as in WakePanTilt, made after the refresh has been asked for. ReloadPresetList
  // leaves it out.
  m_Head.OnPropertySet();
}

void CRemoteCamera::WakePanTilt() { m_Head.OnPropertySet(); }
void CRemoteCamera::GetCameraTourInfo() { m_Head.RefreshCameraTour(); }
void CRemoteCamera::RefreshCameraTour() { m_Head.RefreshCameraTour(); }

// True without the capability, so a caller waiting for presets is not held up by a camera that has
// none. The pan/tilt query below follows the same rule.
bool CRemoteCamera::ArePresetsFetched() { return CanPreset() ? m_Head.ArePresetsReady() : true; }
bool CRemoteCamera::IsPanTiltInfoReady() { return CanPanTilt() || CanZoom() ? m_Head.IsTourInfoReady() : true; }
void CRemoteCamera::PollPanTiltViewingAngles(bool on) { m_Head.PollViewingAngles(on); }
bool CRemoteCamera::GetPanTiltViewingAngles(int32_t& pan, int32_t& tilt, int32_t& viewAngle) {
  return m_Head.GetViewingAngles(pan, tilt, viewAngle);
}
