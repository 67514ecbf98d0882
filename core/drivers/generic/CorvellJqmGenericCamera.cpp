/*
 * Routes live-stream work to the JPEG or the MPEG-4 base by the current value of "Video Codec",
 * queues the discovery requests and runs a second stream over a child device. On that child, an
 * idle pass queues a request, the reply is cut and stored for the other codec, and an error closes
 * the socket so that the next pass starts the stream anew. m_Secondary->Active ties these steps
 * together: it tells whether the next request may read on in the open stream or must send a full
 * GET. Description fields, codec modes and limitation sets are read under m_StateLock.
 */
#include "core/drivers/generic/CorvellJqmGenericCamera.h"

#include <algorithm>

#include "core/camera/ImageInfo.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/description/GenericDiscovery.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/managers/DeviceClassRegistry.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"

namespace {

// This text also marks the stream's requests: OnChildReceived and OnChildError handle only
// commands that carry it, so a request queued under another description would not be cut into
// frames.
constexpr const char* kRequestSecondaryFrame = "Request Secondary Frame";

// The codec of the main and of the second stream per mode 0 to 3.
constexpr int32_t kPrimaryCodecs[] = {0, 1, 0, 1};
// Each entry is the opposite of the one in kPrimaryCodecs: mode 2 pairs a JPEG main stream with an
// MPEG-4 second one, mode 3 the reverse.
constexpr int32_t kSecondaryCodecs[] = {1, 0, 1, 0};

// The pairs first: a single codec's text begins its pairs'.
constexpr struct {
  const char* Text;
  int32_t Codec;
} kReportedCodecs[] = {
    {"&ImageCodec=mpeg4-jpeg", 3}, {"&ImageCodec=jpeg-mpeg4", 2}, {"&ImageCodec=mpeg4", 1}, {"&ImageCodec=jpeg", 0}};

}  // namespace

// The secondary state is built on a reference to the secondary ring buffer. Members are
// initialised in the order the class declares them, so the buffer must stay declared before the
// state.
CCorvellJqmGenericCamera::CCorvellJqmGenericCamera(bool quiet, const char* typeName)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, 2),
      CCorvellJqmJpgCamera(quiet, 2),
      CCorvellJqmMpeg4Camera(quiet, 2),
      CMetaDataCamera(),
      m_SecondaryRingBuffer(std::make_unique<CFrameRingBuffer>()),
      m_Secondary(std::make_unique<SJqmSecondaryStream>(*m_SecondaryRingBuffer)),
      m_SecondaryDevice(quiet) {
  m_Type.InitValue(eDeviceTypeGenericCamera);
  m_TypeName.InitValue(CStdStr(typeName != nullptr ? typeName : ""));
  SetName("Generic Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_CgiName = "camera.cgi";
  m_SystemGroup = "system";
  m_TvStandardGroup.clear();
  m_NetworkGroup = "network";
  m_QualityKey = "JpQuality";
  m_ImagePath = "/mjpeg";
  m_AlarmSwitchKey1 = "ImAlmDetection";
  m_AlarmSwitchKey2 = "ImAlmSensor1";

  CTextTable* texts = CTextTable::GetInstance();
  static const struct {
    int32_t Id;
    const char* Text;
  } kCaptions[] = {{2039, "Default Interval Secondary"},
                   {2040, "Default Resolution Secondary"},
                   {2041, "Default Image Quality Secondary"},
                   {2042, "Interval Secondary"},
                   {2043, "Resolution Secondary"},
                   {2044, "Image Quality Secondary"},
                   {2046, "Default Video Codec"},
                   {595, "Generic Version"},
                   {596, "Limitation Revision"},
                   {597, "Parameter Revision"},
                   {2094, "Drelvan Mode"},
                   {2095, "Drelvan Threshold"},
                   {2096, "Drelvan HoldTime"}};
  for (const auto& caption : kCaptions) texts->AddText(caption.Id, caption.Text);

  for (IProperty* property : std::initializer_list<IProperty*>{
           &m_GenericVersion, &m_LimitationRevision, &m_ParameterRevision, &m_VideoCodec, &m_ScheduleVideoCodec,
           &m_AlarmVideoCodec, &m_DefaultVideoCodec}) {
    AddProperty(property, true, true, true, true);
  }
  AddProperty(&m_DefaultIntervalSecondary, false, true, true, true);
  AddProperty(&m_DefaultResolutionSecondary, false, true, true, true);
  AddProperty(&m_DefaultImageQualitySecondary, false, true, true, true);
  AddProperty(&m_IntervalSecondary, true, false, false, false);
  AddProperty(&m_ResolutionSecondary, true, false, false, false);
  AddProperty(&m_ImageQualitySecondary, true, false, false, false);
  m_DefaultIntervalSecondary.InitValue(0);
  m_DefaultImageQualitySecondary.InitValue(50);
  // The live values start as copies of the defaults, so the defaults must be set first: interval 0
  // and quality 50.
  m_IntervalSecondary.InitValue(m_DefaultIntervalSecondary.GetValue());
  m_ImageQualitySecondary.InitValue(m_DefaultImageQualitySecondary.GetValue());

  m_Tour.ArrivalWait = CTimeInterval(15 * 1000 * kTicksPerMillisecond);

  m_SecondaryDevice.SetParent(this);
  m_SecondaryDevice.SetName("Secondary Stream");
  AddChildDevice(&m_SecondaryDevice);
  m_SecondaryRingBuffer->SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
  // Room for at least 1500 frames, or more if the buffer's own minimum count is higher. The byte
  // limit below is 10 x 1024 x 1024.
  m_SecondaryRingBuffer->SetCapacity(std::max(m_SecondaryRingBuffer->GetMinCount(), 1500));
  m_SecondaryRingBuffer->SetMaxBytes(10485760);

  for (IProperty* property : std::initializer_list<IProperty*>{&m_DrelvanMode, &m_DrelvanThreshold, &m_DrelvanHoldTime})
    AddProperty(property, true, true, true, true);
  m_DrelvanMode.InitValue(0);
  m_DrelvanThreshold.InitValue(0);
  m_DrelvanHoldTime.InitValue(30);
  m_StreamType.InitValue(1);
}

// The child's hooks use the secondary state and ring buffer, so the device is closed while these
// still exist. It is then taken off the child list, which would otherwise keep a pointer to a
// destroyed member.
CCorvellJqmGenericCamera::~CCorvellJqmGenericCamera() {
  m_SecondaryDevice.Close(true, false);
  RemoveChildDevice(&m_SecondaryDevice);
}

int32_t CCorvellJqmGenericCamera::GetPrimaryCodec(int32_t mode) {
  return mode >= 0 && mode < 4 ? kPrimaryCodecs[mode] : -1;
}

// The request and receive code here tests the result only against 0, so the -1 of an unknown mode
// takes the MPEG-4 path there.
int32_t CCorvellJqmGenericCamera::GetSecondaryCodec(int32_t mode) {
  return mode >= 0 && mode < 4 ? kSecondaryCodecs[mode] : -1;
}

// Discovery.

void CCorvellJqmGenericCamera::SetLimitationRead(bool read) { WriteFlag(m_LimitationRead, read); }
bool CCorvellJqmGenericCamera::IsLimitationRead() { return ReadFlag(m_LimitationRead); }

int32_t CCorvellJqmGenericCamera::GetGenericState() { return ReadGenericState(); }

// True means only that the request was handed over. Whether the answer came shows later in the
// matching "read" flag.
bool CCorvellJqmGenericCamera::QueueDiscoveryRequest(const char* path, const char* description) {
  SendGetCommand(path, description, CDataArray());
  return true;
}

bool CCorvellJqmGenericCamera::RequestModelVersionInquiry() {
  return QueueDiscoveryRequest(kModelVersionInquiryPath, kModelVersionInquiry);
}

bool CCorvellJqmGenericCamera::RequestConfigInfoInquiry() {
  // Cleared before the request is queued: cleared afterwards, it could wipe out the mark of a
  // reply that had already come in. While the flag is set, a newly read description would not be
  // applied.
  SetDescriptionRead(false);
  return QueueDiscoveryRequest(kConfigInfoInquiryPath, kConfigInfoInquiry);
}

bool CCorvellJqmGenericCamera::RequestLimitationInquiry() {
  // The same order as for the description. Until the new file is read, HasGenericInfo answers
  // false.
  SetLimitationRead(false);
  return QueueDiscoveryRequest(kLimitationInquiryPath, kLimitationInquiry);
}

bool CCorvellJqmGenericCamera::RequestBitmapInquiry(bool reset) {
  // Without reset, a picture that was read before goes on counting as read while the new one is on
  // its way.
  if (reset) SetBitmapRead(false);
  return QueueDiscoveryRequest(kBitmapInquiryPath, kBitmapInquiry);
}

bool CCorvellJqmGenericCamera::RequestAppearanceBitmap(int32_t value) { return RequestBitmapInquiry(value != 0); }

bool CCorvellJqmGenericCamera::RequestGenericInfo() {
  // The cache files come first. The camera is asked only when they do not make a whole
  // description, and then from the model and version inquiry on.
  if (!LoadCachedDescription()) RequestModelVersionInquiry();
  return true;
}

// The limitation flag is a member of this class, so it is joined here to what the discovery base
// reports.
bool CCorvellJqmGenericCamera::HasGenericInfo() { return HasDiscoveredAll() && IsLimitationRead(); }

bool CCorvellJqmGenericCamera::ResetGenericState() {
  ResetDiscovery();
  return true;
}

// With store true the current limitation sets are written into the element; with false they are
// read from it and made current one by one. The base class handles its own versions first in both
// directions.
void CCorvellJqmGenericCamera::XmlExchangeGenericVersions(CStructuredElement& element, bool store) {
  CCorvellJqmCamera::XmlExchangeGenericVersions(element, store);
  if (store) {
    CStructuredElement current("CurrentLimitations");
    {
      CSimpleLockGuard guard(m_StateLock);
      for (const SCurrentLimitation& limitation : m_CurrentLimitations) {
        CStructuredElement pair("LimitationPair");
        pair.AddAttribute("CategoryId", limitation.CategoryId);
        pair.AddAttribute("GroupId", limitation.GroupId);
        pair.AddAttribute("SetId", limitation.SetId);
        current.AddChild(pair);
      }
    }
    element.AddChild(current);
    return;
  }
  const CStructuredElement* current = element.FindChild("CurrentLimitations");
  // An element without this child leaves the current sets as they are.
  if (current == nullptr) return;
  for (int32_t i = 0; i < current->GetChildCount(); ++i) {
    const CStructuredElement* pair = current->GetChild(i);
    if (pair->GetName() != "LimitationPair") continue;
    int32_t category = -1;
    int32_t group = -1;
    int32_t set = -1;
    // A failed read is forced back to -1, whatever the call left in the variable, so the test
    // below drops the pair.
    if (!pair->GetAttributeInt("CategoryId", category)) category = -1;
    if (!pair->GetAttributeInt("GroupId", group)) group = -1;
    if (!pair->GetAttributeInt("SetId", set)) set = -1;
    // All three ids must be positive. A pair with CategoryId 3 and GroupId 2 but no SetId gives 3,
    // 2, -1 and is skipped, while the pairs after it are still read.
    if (category > 0 && group > 0 && set > 0) SetGenericCurrentLimitationId(category, group, set);
  }
}

// Finds the codec named in the reply and compares it with "Default Video Codec". Example: the
// default is 1, "Video Codec" is 0 and the reply holds "&ImageCodec=jpeg-mpeg4". The reported
// codec is 2, which differs from 1, so the result is true; as the default is a single codec that
// is not live yet, adoptDefault is true as well.
bool CCorvellJqmGenericCamera::CompareImageCodec(const CCommandBlock& reply, bool& adoptDefault) {
  adoptDefault = false;
  if (reply.Data.IsEmpty()) return false;
  const std::string text = reply.Data.ToString();
  int32_t reported = -1;
  for (const auto& codec : kReportedCodecs) {
    if (text.find(codec.Text) != std::string::npos) {
      reported = codec.Codec;
      break;
    }
  }
  // A reply that names no known codec counts as no difference, just like an empty one.
  if (reported < 0) return false;
  const int32_t configured = m_DefaultVideoCodec.GetValue();
  // The dual modes 2 and 3 never set adoptDefault, because "Video Codec" selects one live side and
  // cannot take over a pair.
  if (reported != configured && (configured == 0 || configured == 1) && m_VideoCodec.GetValue() != configured)
    adoptDefault = true;
  return reported != configured;
}

int32_t CCorvellJqmGenericCamera::GetCodecModeTextId(int32_t value) {
  CSimpleLockGuard guard(m_StateLock);
  for (const auto& mode : m_CodecModes)
    if (mode.first == value) return mode.second;
  return 0;
}

// The whole table is replaced under the lock, so a lookup sees either the old modes or the new
// ones, never a mixture.
void CCorvellJqmGenericCamera::SetCodecModes(std::vector<std::pair<int32_t, int32_t>> modes) {
  CSimpleLockGuard guard(m_StateLock);
  m_CodecModes = std::move(modes);
}

void CCorvellJqmGenericCamera::GetGenericDescription(CStdStr& text) {
  CSimpleLockGuard guard(m_StateLock);
  text = m_Parameters.GenericCameraVersion;
}

bool CCorvellJqmGenericCamera::IsGenericReady() {
  CSimpleLockGuard guard(m_StateLock);
  return m_Parameters.ExistDualCodecPriority;
}

// Copies the two description fields under the lock and calculates outside it. Example with flag
// false: a base width of 640 gives scale 2, so an x minimum of 32 becomes 16. With flag true and a
// base of 1280 x 960, an x value of 128 becomes 64 and a y value of 96 becomes 48. When the result
// is false the four outputs are left untouched.
bool CCorvellJqmGenericCamera::GetImageGeometry(int32_t* width, int32_t* height, int32_t* x, int32_t* y, bool flag) {
  SGenericSize base;
  SGenericAreaRange range;
  {
    CSimpleLockGuard guard(m_StateLock);
    base = m_Parameters.OdBaseSize;
    range = m_Parameters.OdMinObjectSizeRange;
  }
  // In the order of the text: x minimum, x maximum, y minimum, y maximum.
  const int64_t numbers[4] = {range.XMinimum, range.XMaximum, range.YMinimum, range.YMaximum};
  int64_t results[4] = {};
  if (!flag) {
    if (std::any_of(std::begin(numbers), std::end(numbers), [](int64_t n) { return n <= 0; })) return false;
    // Whole-number division: widths from 320 to 639 give 1, and 640 gives 2.
    const int64_t scale = base.Width / 320;
    // A base narrower than a package's default image cannot be scaled.
    if (scale <= 0) return false;
    for (int32_t i = 0; i < 4; ++i) results[i] = numbers[i] / scale;
  } else {
    if (base.Width <= 0 || base.Height <= 0) return false;
    for (int32_t i = 0; i < 4; ++i)
      results[i] = i < 2 ? numbers[i] * 640 / base.Width : numbers[i] * 480 / base.Height;
    // Checked after scaling, since a small value can round down to nothing: 1 * 640 / 1280 is 0
    // and makes the call fail. The upper limit keeps the casts below from cutting a value off.
    if (std::any_of(std::begin(results), std::end(results), [](int64_t n) { return n <= 0 || n > INT32_MAX; }))
      return false;
  }
  *width = static_cast<int32_t>(results[0]);
  *height = static_cast<int32_t>(results[1]);
  *x = static_cast<int32_t>(results[2]);
  *y = static_cast<int32_t>(results[3]);
  return true;
}

// Codec routing.

CFrameRingBuffer* CCorvellJqmGenericCamera::GetRingBufferForStream(int32_t stream, int32_t* index) {
  const int32_t found = GetRingBufferIndex(stream);
  if (index != nullptr) *index = found;
  return GetRingBuffer(found);
}

CFrameRingBuffer* CCorvellJqmGenericCamera::GetRingBuffer(int32_t index) {
  // Any index other than 1 gets the main buffer, so an unknown index does not yield null.
  return index == 1 ? m_SecondaryRingBuffer.get() : m_RingBuffer.get();
}

int32_t CCorvellJqmGenericCamera::GetRingBufferIndex(int32_t trigger) { return GetSecondaryRingBufferIndex(trigger); }

void CCorvellJqmGenericCamera::SetFrameBufferMaxAge(const CTimeInterval& age) {
  CCamera::SetFrameBufferMaxAge(age);
  // Both streams keep frames for the same span; this replaces the age the constructor gave the
  // secondary buffer.
  m_SecondaryRingBuffer->SetMaxAge(age);
}

bool CCorvellJqmGenericCamera::OnIdleCommand(os::CEvent* stopEvent) {
  // A suspended camera queues no live request. The codec is looked up on each call, so a changed
  // "Video Codec" takes effect with the next idle pass.
  if (IsSuspended()) return false;
  if (IsLiveJpeg()) return CCorvellJqmJpgCamera::OnIdleCommand(stopEvent);
  return CCorvellJqmMpeg4Camera::OnIdleCommand(stopEvent);
}

void CCorvellJqmGenericCamera::OnSend(const CCommandBlock& command) {
  if (IsLiveJpeg()) {
    CCorvellJqmJpgCamera::OnSend(command);
  } else {
    CCorvellJqmMpeg4Camera::OnSend(command);
  }
}

bool CCorvellJqmGenericCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                              const CCommandBlock& command, CDateTime& time, bool& key) {
  // With MPEG-4 live nothing is crafted here, and frame, time and key stay as the caller passed
  // them.
  if (!IsLiveJpeg()) return false;
  return CCorvellJqmJpgCamera::CraftStoreData(frame, reply, command, time, key);
}

void CCorvellJqmGenericCamera::SetResolutionByType(int32_t type) {
  if (IsLiveJpeg()) {
    CCorvellJqmJpgCamera::SetResolutionByType(type);
  } else {
    CCorvellJqmMpeg4Camera::SetResolutionByType(type);
  }
}

void CCorvellJqmGenericCamera::SetAlternateResolutionByType(int32_t type) {
  // Unlike SetResolutionByType, this goes to the MPEG-4 side whichever codec is live.
  CCorvellJqmMpeg4Camera::SetAlternateResolutionByType(type);
}

// The schedule and alarm lists are emptied and then filled from the JPEG and MPEG-4 lists, so
// those two must hold the allowed values before this runs.
void CCorvellJqmGenericCamera::FillResolutionList() {
  for (TListProperty<int32_t>* list : {&m_ScheduleJpegResolutionList, &m_AlarmJpegResolutionList,
                                       &m_ScheduleMpeg4ResolutionList, &m_AlarmMpeg4ResolutionList})
    list->ClearItems(true);
  m_ScheduleJpegResolutionList.AssignItems(m_JpegResolutionList);
  m_AlarmJpegResolutionList.AssignItems(m_JpegResolutionList);
  m_ScheduleMpeg4ResolutionList.AssignItems(m_Mpeg4ResolutionList);
  m_AlarmMpeg4ResolutionList.AssignItems(m_Mpeg4ResolutionList);
}

// Depends in the same way on the two frame-rate lists being filled beforehand.
void CCorvellJqmGenericCamera::FillFrameRateList() {
  for (TListProperty<int32_t>* list : {&m_ScheduleJpegFrameRateList, &m_AlarmJpegFrameRateList,
                                       &m_ScheduleMpeg4FrameRateList, &m_AlarmMpeg4FrameRateList})
    list->ClearItems(true);
  m_ScheduleJpegFrameRateList.AssignItems(m_JpegFrameRateList);
  m_AlarmJpegFrameRateList.AssignItems(m_JpegFrameRateList);
  m_ScheduleMpeg4FrameRateList.AssignItems(m_Mpeg4FrameRateList);
  m_AlarmMpeg4FrameRateList.AssignItems(m_Mpeg4FrameRateList);
}

void CCorvellJqmGenericCamera::FillQualityList() {
  CCorvellJqmJpgCamera::FillQualityList();
  // The MPEG-4 side's quality list is its bit-rate list.
  CCorvellJqmMpeg4Camera::FillQualityList();
}

void CCorvellJqmGenericCamera::SetUpStream(bool withPath) {
  if (IsLiveJpeg()) {
    CCorvellJqmJpgCamera::SetUpStream(withPath);
  } else {
    CCorvellJqmMpeg4Camera::SetUpStream(withPath);
  }
  // Codecs are checked here, so setting up the live stream also opens or closes the secondary
  // device to match the current codec settings.
  SetUpSecondaryStream(withPath, true);
}

void CCorvellJqmGenericCamera::OnThreadStart() {
  CCorvellJqmCamera::OnThreadStart();
  m_Correction.Reset();
}

void CCorvellJqmGenericCamera::Close(bool closeChildren, bool graceful) {
  CCorvellJqmCamera::Close(closeChildren, graceful);
  // Skipped when the call comes from the camera's own thread; the secondary device then stays
  // open.
  if (!IsDeviceThread()) m_SecondaryDevice.Close(true, graceful);
}

// The secondary stream.

void CCorvellJqmGenericCamera::SetUpSecondaryStream(bool withPath, bool checkCodecs) {
  // The device's own thread cannot open or close it; its camera does that.
  if (checkCodecs && !m_SecondaryDevice.IsDeviceThread()) {
    const int32_t live = m_VideoCodec.GetValue();
    // The second stream is needed only when some recorder uses another codec than the live one.
    // Live 0, schedule 0 and alarm 1 open the device; 0, 0 and 0 close it.
    if (m_ScheduleVideoCodec.GetValue() == live && m_AlarmVideoCodec.GetValue() == live) {
      if (m_SecondaryDevice.IsRunning()) m_SecondaryDevice.Close(true, false);
      // Cleared after closing, so that a later opening starts with a full GET instead of reading
      // on in a stream that has ended.
      m_Secondary->Active.store(false);
    } else if (!m_SecondaryDevice.IsRunning()) {
      m_SecondaryDevice.Open();
    }
  }
  // Reached even when the check above is skipped, as when OnChildError calls from the secondary
  // device's thread: the transport is then renewed without opening or closing the device.
  SetUpSecondaryTransport(m_SecondaryDevice, *m_Secondary, GetSecondaryCodec(m_VideoCodec.GetValue()), withPath);
}

void CCorvellJqmGenericCamera::BuildHttpGet(CDevice* device, const CStdStr& path, const char* description,
                                            const CDataArray& info) {
  if (device != &m_SecondaryDevice) return;
  QueueSecondaryGet(m_SecondaryDevice, *m_Secondary, GetSecondaryCodec(m_VideoCodec.GetValue()), path, description,
                    info);
}

// Decides between reading on in the open stream and starting a new one. It answers false in every
// case, even after queueing a request, so the result does not tell whether one went out.
bool CCorvellJqmGenericCamera::RequestSecondaryFrame(CDevice* child) {
  if (child != &m_SecondaryDevice) return false;
  auto* port = dynamic_cast<CTcpIpPort*>(m_SecondaryDevice.GetPort());
  if (port == nullptr || port->GetType() != ePortTypeTcpIp) return false;
  const bool jpeg = GetSecondaryCodec(m_VideoCodec.GetValue()) == 0;
  SImageInfo info = MakeRequestInfo(jpeg ? 1 : 3, 0, 0);
  // The image info travels with the command and is read back in OnChildReceived, which needs it to
  // store the frames.
  info.ImageSetting1 = m_ImageQualitySecondary.GetValue();
  // A camera that moved to another server or port gets a new request on a new connection.
  const bool moved = FollowCameraConnection(*port);
  // exchange reads and clears the flag in one step, so a stop set by the camera's thread at the
  // same moment is not lost. Clearing Active then forces a full GET below.
  if (m_SecondaryStop.exchange(false)) {
    if (port->IsSocketOpen()) port->ShutdownAndCloseSocket(true);
    m_Secondary->Active.store(false);
  }
  // Reading on needs the same server and port, a started stream and a live connection. If one is
  // lacking, the path is sent again.
  if (!moved && m_Secondary->Active.load() && port->IsConnected()) {
    BuildHttpGet(child, CStdStr(), kRequestSecondaryFrame, info.ToDataArray());
  } else {
    // Set before the GET is queued, because OnChildError ignores errors while Active is false and
    // would otherwise miss a failure of this very request.
    m_Secondary->Active.store(true);
    BuildHttpGet(child, jpeg ? m_ImagePath : CStdStr("/mpeg4"), kRequestSecondaryFrame, info.ToDataArray());
  }
  return false;
}

bool CCorvellJqmGenericCamera::OnChildIdleCommand(CDevice* child, os::CEvent* /*stopEvent*/) {
  RequestSecondaryFrame(child);
  return false;
}

void CCorvellJqmGenericCamera::OnChildSend(CDevice* child, const CCommandBlock& command) {
  // The pan/tilt head is a child too, on a thread of its own.
  if (child != &m_SecondaryDevice || command.Address.IsEmpty()) return;
  m_Secondary->CarryOver.Release();
  m_Secondary->NextCamPos.clear();
}

bool CCorvellJqmGenericCamera::OnChildReceived(CDevice* child, const CCommandBlock& reply,
                                               const CCommandBlock& command) {
  // Replies to other children or other commands are passed with true and left alone.
  if (child != &m_SecondaryDevice || command.GetDescription() != kRequestSecondaryFrame) return true;
  SImageInfo info;
  // Without the info that RequestSecondaryFrame attached, the frames cannot be stored, so the
  // reply is dropped and false reported.
  if (!info.Read(command.Info)) {
    Log("OnChildReceived: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  if (GetSecondaryCodec(m_VideoCodec.GetValue()) == 0) return CraftStoreSecondaryJpeg(*m_Secondary, reply.Data, info);
  return CraftStoreSecondaryMpeg4(*m_Secondary, reply.Data, info);
}

void CCorvellJqmGenericCamera::OnChildError(CDevice* child, const CCommandBlock& command, int32_t /*kind*/) {
  if (child != &m_SecondaryDevice || command.GetDescription() != kRequestSecondaryFrame) return;
  auto* port = dynamic_cast<CTcpIpPort*>(m_SecondaryDevice.GetPort());
  // When the stream is not active there is nothing to tear down, so an error that follows an
  // earlier shutdown is neither logged nor handled again.
  if (port == nullptr || port->GetType() != ePortTypeTcpIp || !m_Secondary->Active.load()) return;
  Log("Secondary stream was shutdown, and the socket was closed.", eLogError);
  port->ShutdownAndCloseSocket(true);
  // Cleared once the socket is closed, so the next idle pass sends the full path. Setting the
  // transport up comes last, ready for that request.
  m_Secondary->Active.store(false);
  SetUpSecondaryStream(true, true);
}

void RegisterGenericCameraClass() {
  // The model passed in becomes the camera's type name; a null pointer is taken as an empty name.
  RegisterDeviceClass(eDeviceCategoryCamera, eDeviceTypeGenericCamera, [](bool quiet, const char* model) -> CDevice* {
    return new CCorvellJqmGenericCamera(quiet, model);
  });
}
