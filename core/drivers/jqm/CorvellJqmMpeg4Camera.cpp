/*
 * Drives the MPEG-4 stream of a camera over HTTP. While no inquiry is pending, the idle step
 * queues frame requests: one that finds no open stream names the stream path, later ones read on
 * from the open stream. Replies arrive in OnReceived, which cuts them into frames, keeps the
 * unfinished end in m_ReceiveRemainder and stores each frame with its own time and type. The lists
 * offer sizes by width, rates by TV standard and bit rates up to m_MaximumMpeg4BitRate; changed
 * image settings go out as CGI parameters.
 */
#include "core/drivers/jqm/CorvellJqmMpeg4Camera.h"

#include "core/camera/CameraMemoryDownloader.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr uint32_t kVisualObjectSequence = 0x000001B0;
constexpr uint32_t kUserData = 0x000001B2;
constexpr uint32_t kVideoObjectPlane = 0x000001B6;

// Each width is a multiple of 32, so the 4:3 height, width * 3 / 4, comes out whole: 352 gives
// 264. The position in the table also fixes the caption id, 8500 plus the index, and
// FillResolutionList counts the 14 entries by hand, so a new width needs both loops changed.
constexpr int32_t kWidths[] = {160, 192, 224, 256, 320, 352, 384, 416, 448, 480, 512, 544, 576, 640};

}  // namespace

CCorvellJqmMpeg4Camera::CCorvellJqmMpeg4Camera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet), CCorvellJqmCamera(quiet, panTiltKind), m_Decoded(std::make_unique<SDecodedFrame>()) {
  CTextTable* texts = CTextTable::GetInstance();
  SetName("JQM MPEG4 Camera");
  texts->AddText(8514, "MPEG4");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_CgiName = "camera.cgi";
  m_SystemGroup = "system";
  m_TvStandardGroup.clear();
  m_NetworkGroup = "network";
  SetSequentialReading(true);
  SetMemoryDownloader(MakeCameraMemoryDownloader(*this));
  m_ClockCommand = "/command/etc.cgi?Time=";
  // FillQualityList takes this as the upper bound of the bit rates, so it has to be set before
  // that filler runs.
  m_MaximumMpeg4BitRate = 2048;
  jqm_lists::AddCaptionedLists(*this, {{2056, "Mpeg4 Frame Rate List", &m_Mpeg4FrameRateList},
                                       {2066, "Mpeg4 Resolution List", &m_Mpeg4ResolutionList},
                                       {2076, "Mpeg4 BitRate List", &m_Mpeg4BitRateList},
                                       {2057, "Schedule Mpeg4 Frame Rate List", &m_ScheduleMpeg4FrameRateList},
                                       {2067, "Schedule Mpeg4 Resolution List", &m_ScheduleMpeg4ResolutionList},
                                       {2077, "Schedule Mpeg4 BitRate List", &m_ScheduleMpeg4BitRateList},
                                       {2058, "Alarm Mpeg4 Frame Rate List", &m_AlarmMpeg4FrameRateList},
                                       {2068, "Alarm Mpeg4 Resolution List", &m_AlarmMpeg4ResolutionList},
                                       {2078, "Alarm Mpeg4 BitRate List", &m_AlarmMpeg4BitRateList}});
  m_StreamType.InitValue(0);
}

CCorvellJqmMpeg4Camera::~CCorvellJqmMpeg4Camera() {
  // The downloader was made over this object, so it is taken off first, while the members still
  // exist.
  SetMemoryDownloader(nullptr);
  ResetVideoDecoder(*m_Decoded);
}

// Lists.

void CCorvellJqmMpeg4Camera::SetResolutionByType(int32_t type) { SetStreamResolutionByType(type, false); }

void CCorvellJqmMpeg4Camera::SetAlternateResolutionByType(int32_t type) { SetStreamResolutionByType(type, true); }

// m_DefaultResolution is the master list: it gets the width as value and the size as caption, and
// must be complete before its items are assigned to the live, schedule and alarm lists at the end.
void CCorvellJqmMpeg4Camera::FillResolutionList() {
  for (TListProperty<int32_t>* list :
       {&m_Mpeg4ResolutionList, &m_ScheduleMpeg4ResolutionList, &m_AlarmMpeg4ResolutionList})
    list->ClearItems(true);
  CTextTable* texts = CTextTable::GetInstance();
  for (int32_t i = 0; i < 14; ++i) {
    CStdStr caption;
    caption.Format("%dx%d", kWidths[i], kWidths[i] * 3 / 4);
    texts->AddText(8500 + i, caption.c_str());
  }
  m_DefaultResolution.InitValueWithItem(160, 8500);
  for (int32_t i = 1; i < 14; ++i) m_DefaultResolution.AddItem(kWidths[i], 8500 + i);
  m_DefaultResolution.InitValue(640);
  for (TListProperty<int32_t>* list :
       {&m_Resolution, &m_Mpeg4ResolutionList, &m_ScheduleMpeg4ResolutionList, &m_AlarmMpeg4ResolutionList})
    list->AssignItems(m_DefaultResolution);
}

void CCorvellJqmMpeg4Camera::FillFrameRateList() {
  const jqm_lists::SListTriple lists{&m_Mpeg4FrameRateList, &m_ScheduleMpeg4FrameRateList, &m_AlarmMpeg4FrameRateList};
  // Standard 1 adds 30 frames per second to the rates; a standard other than 0 or 1 gets no rates
  // at all.
  switch (m_TvStandard.GetValue()) {
    case 0:
      jqm_lists::FillFrameRates(lists, {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25}, 8500, 1000);
      break;
    case 1:
      jqm_lists::FillFrameRates(lists, {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30}, 8500, 1000);
      break;
    default:
      jqm_lists::FillFrameRates(lists, {}, 8500, 1000);
      break;
  }
}

void CCorvellJqmMpeg4Camera::FillQualityList() {
  jqm_lists::FillBitRates({&m_Mpeg4BitRateList, &m_ScheduleMpeg4BitRateList, &m_AlarmMpeg4BitRateList},
                          {64, 128, 256, 384, 512, 768, 1024, 1536, 2048}, m_MaximumMpeg4BitRate, 8500);
}

// Requests.

void CCorvellJqmMpeg4Camera::RequestFrame() {
  const int32_t resolution = UsesPrimaryResolution() ? m_Resolution.GetValue() : m_ResolutionSecondary.GetValue();
  int32_t width = 0;
  int32_t height = 0;
  // A width that is not in the table, such as 704, leaves both sizes at 0; 320 gives 320 by 240.
  for (const int32_t known : kWidths) {
    if (known == resolution) {
      width = known;
      height = known * 3 / 4;
    }
  }
  const SImageInfo info = MakeRequestInfo(3, width, height);
  // An empty path goes on with the stream that is already open instead of asking for a new one.
  const char* path = IsStreamOpen() ? "" : "/mpeg4";
  // Set before the command is queued, so the flag already stands when the command is sent.
  m_Streaming.store(true);
  SendGetCommand(path, jqm_channel::kRequestFrame, info.ToDataArray());
}

bool CCorvellJqmMpeg4Camera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  // Holding frame requests back while an inquiry is pending gives the inquiry its turn; the stream
  // resumes on a later idle step.
  if (!IsInquiryPending()) RequestFrame();
  return false;
}

void CCorvellJqmMpeg4Camera::OnSend(const CCommandBlock& command) { SendWithinStream(command); }

void CCorvellJqmMpeg4Camera::SetUpStream(bool withPath) {
  CCorvellJqmCamera::SetUpStream(withPath);
  SetUpStartCodeStream(withPath, {kVideoObjectPlane}, {kUserData, kVisualObjectSequence, kVideoObjectPlane});
}

bool CCorvellJqmMpeg4Camera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  // These four are turned into CGI parameters by SendImageSettings; the common driver handles the
  // other properties.
  if (property != &m_Interval && property != &m_Resolution && property != &m_ImageQuality && property != &m_ColorLevel)
    return CCorvellJqmCamera::SendPropertyRequest(index);
  return SendImageSettings(*property, {EImageCodec::Mpeg4, "M4FrameRate", "ImageSize", "M4BitRate"});
}

// Frames.

bool CCorvellJqmMpeg4Camera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  SImageInfo requestInfo;
  bool handled = false;
  const bool result = ReadFrameRequest(reply, command, 3, "MPEG4", requestInfo, handled);
  if (handled) return result;
  const CDataArray& data = reply.Data;
  const SVideoChunk chunk = CutMpeg4Chunk(data, "OnReceived: ", false);
  // With a negative tail no frame is stored and m_ReceiveRemainder is left as it was.
  if (chunk.Tail < 0) return false;
  // The bytes from Tail on belong to a frame that is not complete yet. Of 5000 bytes with Tail at
  // 4200 the last 800 are kept; with Tail at 5000 the remainder is emptied, so that old bytes are
  // not used twice.
  m_ReceiveRemainder = chunk.Tail < data.GetLength() ? data.SubArray(chunk.Tail) : CDataArray();
  // Read once, so that the frames of one piece are stamped against the same arrival time and told
  // apart by their index.
  const CDateTime now = CDateTime::Now();
  for (size_t i = 0; i < chunk.Frames.size(); ++i) {
    const SVideoChunk::SFrame& frame = chunk.Frames[i];
    // A fresh copy for each frame keeps the time and type of one frame out of the next.
    SImageInfo info = requestInfo;
    info.Time = m_PictureClock.Stamp(requestInfo.Time, now, static_cast<int32_t>(i), chunk.Count);
    info.FrameType = frame.FrameType;
    // Type 3 is the I-frame; any other type is passed on as a P-frame.
    StoreVideoFrame(frame.Bytes, info, frame.CamPos, *m_Decoded, frame.FrameType == 3 ? "I" : "P");
  }
  return chunk.Whole;
}

bool CCorvellJqmMpeg4Camera::CraftStoreData(CDeviceFrame& /*frame*/, const CCommandBlock& /*reply*/,
                                            const CCommandBlock& /*command*/, CDateTime& /*time*/, bool& /*key*/) {
  return false;
}
