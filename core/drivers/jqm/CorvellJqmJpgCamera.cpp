/*
 * Fetches JPEG pictures either as one continuous stream or as single shots, depending on
 * m_StreamMode. OnIdleCommand paces the requests, RequestFrame picks the path, and OnSend notes
 * whether a path was sent. Stream replies are cut and stored in OnStreamPiece, while a single shot
 * is only checked in OnReceived and stored through CraftStoreData. m_Streaming, set with each
 * request, tells the later steps which of the two ways applies. Derived models use the setup
 * helpers here to fill lists, capabilities and head limits.
 */
#include "core/drivers/jqm/CorvellJqmJpgCamera.h"

#include <algorithm>

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"

namespace {

// One hour, the longest interval put into a stream path.
constexpr int32_t kMaximumIntervalMs = 3600000;

}  // namespace

CCorvellJqmJpgCamera::CCorvellJqmJpgCamera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet), CCorvellJqmCamera(quiet, panTiltKind) {
  CTextTable* texts = CTextTable::GetInstance();
  SetName("JQM JPEG Camera");
  texts->AddText(8008, "JPEG");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_NetworkGroup = "tcpip";
  // Ten levels unless a derived class sets another number before the lists are filled.
  m_MaximumJpegQuality = 10;
  // With platform 1 the resolution values are list codes from 0 to 7, not widths.
  m_CameraPlatform.InitValue(1);
  jqm_lists::AddCaptionedLists(*this, {{2051, "Jpeg Frame Rate List", &m_JpegFrameRateList},
                                       {2052, "Schedule Jpeg Frame Rate List", &m_ScheduleJpegFrameRateList},
                                       {2053, "Alarm Jpeg Frame Rate List", &m_AlarmJpegFrameRateList},
                                       {2061, "Jpeg Resolution List", &m_JpegResolutionList},
                                       {2062, "Schedule Jpeg Resolution List", &m_ScheduleJpegResolutionList},
                                       {2063, "Alarm Jpeg Resolution List", &m_AlarmJpegResolutionList},
                                       {2071, "Jpeg Quality List", &m_JpegQualityList},
                                       {2072, "Schedule Jpeg Quality List", &m_ScheduleJpegQualityList},
                                       {2073, "Alarm Jpeg Quality List", &m_AlarmJpegQualityList}});
  m_StreamType.InitValue(0);
}

CCorvellJqmJpgCamera::~CCorvellJqmJpgCamera() = default;

// Schedule and alarm offer the same codecs as the live list, so m_VideoCodec must have its items
// before this runs.
void CCorvellJqmJpgCamera::FillRecordingCodecLists() {
  m_ScheduleVideoCodec.ClearItems(true);
  m_AlarmVideoCodec.ClearItems(true);
  m_ScheduleVideoCodec.AssignItems(m_VideoCodec);
  m_AlarmVideoCodec.AssignItems(m_VideoCodec);
}

void CCorvellJqmJpgCamera::SetUpJpegOnlyLists() { SetUpCodecLists({{0, 8008}}, 0); }

// Registers the codec properties and then fills the dependent lists. Limits such as
// m_MaximumJpegQuality must be set before the call, because the Fill methods read them. The value
// should be one of the given codecs.
void CCorvellJqmJpgCamera::SetUpCodecLists(std::initializer_list<std::pair<int32_t, int32_t>> codecs, int32_t value) {
  AddProperty(&m_VideoCodec, true, true, true, true);
  bool first = true;
  for (const auto& [codec, textId] : codecs) {
    if (first)
      m_VideoCodec.InitValueWithItem(codec, textId);
    else
      m_VideoCodec.AddItem(codec, textId);
    first = false;
  }
  // Set after the items, so that the chosen codec and not the first one in the list is the
  // starting value.
  m_VideoCodec.InitValue(value);
  AddProperty(&m_ScheduleVideoCodec, true, true, true, true);
  AddProperty(&m_AlarmVideoCodec, true, true, true, true);
  FillRecordingCodecLists();
  FillResolutionList();
  FillFrameRateList();
  FillQualityList();
}

void CCorvellJqmJpgCamera::AddCapabilities(uint32_t bits) {
  // The current bits are read, extended and written back, so a capability can be added here but
  // not removed. The OR is done unsigned because the record holds the bits in a signed field.
  SShadowTourStatus record;
  GetCapabilities(record);
  record.Status = static_cast<int32_t>(static_cast<uint32_t>(record.Status) | bits);
  SetCapabilities(record);
}

void CCorvellJqmJpgCamera::SetUpPanTiltModel(const SPanTiltModel& model) {
  m_PresetCount = model.Presets;
  {
    // The lock covers the two angles only and is released before the head is called.
    CSimpleLockGuard guard(m_CameraLock);
    m_HorizontalViewingAngle = model.HorizontalView;
    m_VerticalViewingAngle = model.VerticalView;
  }
  if (ICorvellPanTiltHead* head = GetHead()) {
    // A copy, since the model is const. The two viewing angles are appended as the last entries,
    // so the order of the limits matters to the head.
    std::vector<int32_t> limits = model.Limits;
    limits.push_back(model.HorizontalView);
    limits.push_back(model.VerticalView);
    head->SetPanTiltLimits(limits);
    head->SetModelParameters(model.Family, model.Speeds, model.SecondSpeeds);
    // Variant 0 stands for no change and leaves the type the head already has.
    if (model.Variant != 0) head->SetPanTiltType(model.Variant);
    if (model.AreaZoomCodec) head->SetAreaZoomCodec(true);
  }
  SetTourStatus(model.TourStatus);
}

// Replaces the list with two modes and starts at mode 0; items from an earlier fill are dropped.
void CCorvellJqmJpgCamera::OfferAutoAndShutterExposure() {
  m_BrightExpMode.ClearItems(true);
  m_BrightExpMode.InitValueWithItem(0, 2029);
  m_BrightExpMode.AddItem(1, 2030);
  m_BrightExpMode.InitValue(0);
}

// Lists.

int32_t CCorvellJqmJpgCamera::ResolutionOfType(int32_t type) {
  // Platforms 2 and 3 use widths as values, other platforms the codes of FillResolutionList.
  // There, type 12 gives 15 - 12 = 3, which is "640x480 (Auto)", and type 15 gives 0, "736x544
  // (Auto)".
  const int32_t platform = m_CameraPlatform.GetValue();
  const bool widths = platform == 2 || platform == 3;
  if (type >= 1 && type <= 6) return widths ? 160 : 7;
  if ((type >= 7 && type <= 9) || type == 16) return widths ? 320 : 6;
  if (type >= 10 && type <= 15) return widths ? 640 : 15 - type;
  return 6;
}

void CCorvellJqmJpgCamera::SetResolutionByType(int32_t type) {
  const int32_t value = ResolutionOfType(type);
  // An unchanged value is not written again, which spares whatever follows from setting the
  // property.
  if (m_DefaultResolution.GetValue() != value) m_DefaultResolution.SetValue(value);
}

void CCorvellJqmJpgCamera::SetAlternateResolutionByType(int32_t type) {
  const int32_t value = ResolutionOfType(type);
  if (m_Resolution.GetValue() != value) m_Resolution.SetValue(value);
}

void CCorvellJqmJpgCamera::FillResolutionList() {
  for (TListProperty<int32_t>* list : {&m_JpegResolutionList, &m_ScheduleJpegResolutionList, &m_AlarmJpegResolutionList})
    list->ClearItems(true);
  static const char* const kCaptions[] = {"160x120",        "320x240",        "640x480 (Auto)", "640x480 (Frame)",
                                          "640x480 (Field)", "736x544 (Auto)", "736x544 (Frame)", "736x544 (Field)"};
  CTextTable* texts = CTextTable::GetInstance();
  for (int32_t i = 0; i < 8; ++i) texts->AddText(8000 + i, kCaptions[i]);
  // The text ids run by picture size but the item values do not: 7 is the smallest size and 0 the
  // first of the largest. The values must agree with ResolutionOfType.
  m_DefaultResolution.InitValueWithItem(7, 8000);
  static const int32_t kItems[][2] = {{6, 8001}, {3, 8002}, {4, 8003}, {5, 8004}, {0, 8005}, {1, 8006}, {2, 8007}};
  for (const auto& item : kItems) m_DefaultResolution.AddItem(item[0], item[1]);
  m_DefaultResolution.InitValue(0);
  // Copied last, once the default list is complete; the live resolution takes its items from here
  // as well.
  for (TListProperty<int32_t>* list :
       {&m_Resolution, &m_JpegResolutionList, &m_ScheduleJpegResolutionList, &m_AlarmJpegResolutionList})
    list->AssignItems(m_DefaultResolution);
}

void CCorvellJqmJpgCamera::FillFrameRateList() {
  const jqm_lists::SListTriple lists{&m_JpegFrameRateList, &m_ScheduleJpegFrameRateList, &m_AlarmJpegFrameRateList};
  // Both standards share the rates up to 25, and 30 is added for standard 1. An unknown standard
  // gets no rates.
  switch (m_TvStandard.GetValue()) {
    case 0:
      jqm_lists::FillFrameRates(lists, {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25}, 8000, 1000);
      break;
    case 1:
      jqm_lists::FillFrameRates(lists, {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30}, 8000, 1000);
      break;
    default:
      jqm_lists::FillFrameRates(lists, {}, 8000, 1000);
      break;
  }
}

void CCorvellJqmJpgCamera::FillQualityList() {
  const jqm_lists::SListTriple lists{&m_JpegQualityList, &m_ScheduleJpegQualityList, &m_AlarmJpegQualityList};
  for (TListProperty<int32_t>* list : {lists.Live, lists.Schedule, lists.Alarm}) list->ClearItems(true);
  const int32_t scale = m_MaximumJpegQuality;
  for (int32_t level = 1; level <= scale; ++level) {
    CStdStr caption;
    caption.Format("Level %d", level);
    m_JpegQualityList.AddItem(level, CTextTable::GetInstance()->AllocateId(8000, caption.c_str()));
  }
  // Starts in the middle: ten levels give 11 / 2 = 5, five levels give 3. Schedule and alarm are
  // copied afterwards, so they follow the finished live list.
  m_JpegQualityList.InitValue((scale + 1) / 2);
  jqm_lists::CopyLive(lists);
}

// Requests.

void CCorvellJqmJpgCamera::RequestFrame() {
  const SImageInfo info = MakeRequestInfo(1, 0, 0);
  const bool streamMode = m_StreamMode.GetValue();
  CStdStr path;
  // An empty path continues the open stream; a new interval therefore reaches the path only when
  // the stream is opened again.
  if (streamMode && IsStreamOpen()) {
    // Read on in the open stream.
  } else if (streamMode) {
    const int32_t interval = m_Interval.GetValue();
    const int32_t tvStandard = m_TvStandard.GetValue();
    const uint16_t firmware = GetFirmwareVersionNumber();
    // 40 ms is the frame time at 25 frames per second and 33 ms about that at 30, so shorter
    // intervals use the speed form. An m_IntervalFirmware of 0 means that no minimum firmware
    // applies.
    if (interval >= (tvStandard == 0 ? 40 : 33) && (m_IntervalFirmware == 0 || firmware >= m_IntervalFirmware)) {
      path.Format("%s?interval=%d", m_ImagePath.c_str(), std::min(interval, kMaximumIntervalMs));
    } else {
      int32_t fps = 0;
      if (interval >= 50) {
        // Intervals above one second would divide to 0, so the rate is held at 1. An interval
        // below 50 ms skips this block and is sent as speed=0.
        fps = std::max(1000 / interval, 1);
        static const int32_t kPal[] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 20};
        static const int32_t kOther[] = {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25};
        const int32_t* table = tvStandard == 0 ? kPal : kOther;
        const int32_t count = tvStandard == 0 ? 10 : 11;
        // Rounds up to the next rate in the table: 110 ms gives 9, which becomes 12 for standard 0
        // and 10 otherwise. At 50 ms or more the rate is at most 20, which both tables contain.
        if (fps > table[0]) {
          for (int32_t i = 0; i < count; ++i) {
            if (table[i] >= fps) {
              fps = table[i];
              break;
            }
          }
        }
      }
      path.Format("%s?speed=%d", m_ImagePath.c_str(), fps);
    }
  } else {
    path = "/oneshotimage.jpg";
  }
  // Set before the command is queued, since the stream setup and the reply handling read it.
  m_Streaming.store(streamMode);
  SendGetCommand(path.c_str(), jqm_channel::kRequestFrame, info.ToDataArray());
}

bool CCorvellJqmJpgCamera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  if (IsInquiryPending()) return false;
  const CDateTime now = CDateTime::Now();
  const int32_t interval = m_Interval.GetValue();
  // Only single shots are paced here, because a stream has its pace in the path. The first request
  // and an interval of 0 go out without waiting.
  if (!m_StreamMode.GetValue() && interval > 0 && !m_LastRequestTime.IsZero()) {
    const CDateTime due = m_LastRequestTime + CTimeInterval(int64_t{interval} * kTicksPerMillisecond);
    if (now < due) {
      // The division drops the fraction, so one is added to keep the wait from ending early: 40.5
      // ms left gives 41. True is returned with no request sent.
      SetIdleWait(static_cast<int32_t>((due - now).GetValue() / kTicksPerMillisecond) + 1);
      return true;
    }
  }
  RequestFrame();
  // Uses the time taken before the request, so the interval counts from one request to the next
  // and not from the reply.
  m_LastRequestTime = now;
  return false;
}

void CCorvellJqmJpgCamera::OnSend(const CCommandBlock& command) {
  SendWithinStream(command);
  // OnStreamPiece needs this to know whether the piece came from a request that carried a path or
  // from reading on.
  if (command.GetDescription() == jqm_channel::kRequestFrame) m_RequestHadPath = !command.Address.IsEmpty();
  // A command with a path breaks with the data before it, so a camera position kept for the next
  // picture must not be carried over.
  if (!command.Address.IsEmpty()) m_NextCamPos.clear();
}

void CCorvellJqmJpgCamera::SetUpStream(bool withPath) {
  CCorvellJqmCamera::SetUpStream(withPath);
  // Framing depends on m_Streaming, so RequestFrame has to set it before the stream is set up.
  jqm_channel::SetUpJpegStream(m_Packetiser, m_FlowController, m_Streaming.load());
}

bool CCorvellJqmJpgCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  // m_Interval is not among these, unlike on the H.264 side: JPEG has no frame rate key, hence the
  // nullptr below, and RequestFrame puts the interval into the path.
  if (property != &m_Resolution && property != &m_ImageQuality && property != &m_ColorLevel)
    return CCorvellJqmCamera::SendPropertyRequest(index);
  return SendImageSettings(*property, {EImageCodec::Jpeg, nullptr, "ImageSize", m_QualityKey.c_str()});
}

// Frames.

bool CCorvellJqmJpgCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  SImageInfo info;
  bool handled = false;
  const bool result = ReadFrameRequest(reply, command, 1, nullptr, info, handled);
  if (handled) return result;
  if (m_Streaming.load()) return OnStreamPiece(reply.Data, info);
  // Only the start of a single shot is checked; storing it is left to CraftStoreData.
  if (!jqm_channel::StartsWithJpeg(reply.Data)) {
    Log("OnReceived: Invalid single shot JPEG image data received", eLogError);
    return false;
  }
  return true;
}

bool CCorvellJqmJpgCamera::OnStreamPiece(const CDataArray& data, const SImageInfo& requestInfo) {
  std::vector<jqm_channel::SJpegPart> jpegs;
  int32_t tail = 0;
  const jqm_channel::EJpegPiece cut =
      jqm_channel::CutJpegStreamPiece(data, m_RequestHadPath, m_NextCamPos, jpegs, tail);
  // Without markers there is nothing to store, and m_ReceiveRemainder is left as it was.
  if (cut == jqm_channel::EJpegPiece::NoMarkers) {
    Log("OnReceived: No streaming end markers present", eLogError);
    return false;
  }
  // The incomplete end is saved before the frames are stored, so an early return below does not
  // lose it.
  m_ReceiveRemainder = tail < data.GetLength() ? data.SubArray(tail) : CDataArray();
  const CDateTime now = CDateTime::Now();
  const auto count = static_cast<int32_t>(jpegs.size());
  for (int32_t i = 0; i < count; ++i) {
    const CDataArray jpeg = data.SubArray(jpegs[i].Begin, jpegs[i].End - jpegs[i].Begin);
    RecordFrameStatistics(jpeg.GetLength());
    SImageInfo info = requestInfo;
    // Pictures that arrive together share one arrival time; slot and slot count let the clock give
    // them separate times.
    info.Time = m_PictureClock.Stamp(requestInfo.Time, now, jpegs[i].Slot, jpegs[i].Slots);
    CDeviceFrame parts;
    // An unreadable picture ends the loop, but those stored before it stay.
    if (!jqm_channel::FillJpegFrame(jpeg, info, parts)) {
      Log("CCorvellJqmJpgCamera::OnReceived: GetJpegDimensions Error.", eLogError);
      return false;
    }
    if (!jpegs[i].CamPos.empty()) ParseCamPos(jpegs[i].CamPos, parts);
    const int32_t index = StoreFrame(parts, info.Time, true);
    // A negative index means that no frame was stored, so there is nothing to report.
    if (index >= 0 && IsStoreLogged()) {
      CStdStr text;
      text.Format("OnReceived: Stored JPEG frame of %d bytes in ringbuffer, index %ld", jpeg.GetLength(),
                  static_cast<long>(index));
      Log(text.c_str(), eLogInfo);
    }
  }
  // Checked after the loop, so the pictures that could be cut are stored before the piece is
  // reported as bad.
  if (cut == jqm_channel::EJpegPiece::BadPart) {
    Log("OnReceived: Invalid streaming JPEG image data received", eLogError);
    return false;
  }
  return true;
}

bool CCorvellJqmJpgCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command,
                                          CDateTime& time, bool& /*key*/) {
  // A stream's frames are stored already.
  if (m_Streaming.load()) return false;
  // Replies to other commands, and data that does not begin as a JPEG, produce no frame.
  if (command.GetDescription() != jqm_channel::kRequestFrame || !jqm_channel::StartsWithJpeg(reply.Data)) return false;
  RecordFrameStatistics(reply.Data.GetLength());
  SImageInfo info;
  if (!info.Read(command.Info)) {
    Log("CraftStoreData: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  if (!jqm_channel::FillJpegFrame(reply.Data, info, frame)) {
    Log("CCorvellJqmJpgCamera::CraftStoreData: GetJpegDimensions Error.", eLogError);
    return false;
  }
  const std::string headers = reply.Command.ToString();
  const size_t at = headers.find("\r\nCamPos: ");
  // Skipping two characters passes the line break, so the text starts at "CamPos: ". Of the 24
  // characters taken, 8 are that label and up to 16 the value; substr simply takes fewer if the
  // headers end sooner.
  if (at != std::string::npos) ParseCamPos(CStdStr(headers.substr(at + 2, 24).c_str()), frame);
  // A single shot keeps the time of its request and does not go through m_PictureClock as stream
  // pictures do.
  time = info.Time;
  return ProcessImage(frame);
}
