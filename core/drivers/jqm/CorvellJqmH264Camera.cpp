/*
 * Drives one H.264 stream over HTTP and turns its bytes into stored frames. An idle channel calls
 * RequestFrame, which opens the stream or reads on in it; OnReceived then cuts the reply into
 * frames, stamps and stores them, and keeps the unfinished end for the next reply. The decode
 * record in m_Decoded is shared by the frames and is released with the camera. Image settings
 * leave as CGI parameters, and what is not H.264 specific falls through to the common driver.
 */
#include "core/drivers/jqm/CorvellJqmH264Camera.h"

#include "core/camera/CameraMemoryDownloader.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"

namespace {

// Each value is the start code 00 00 01 followed by the NAL header byte. The low five bits of that
// byte are the NAL type: 0x25 gives 5, an IDR slice, and 0x27 gives 7, a sequence parameter set.
constexpr uint32_t kSei = 0x00000106;
constexpr uint32_t kSlice = 0x00000121;
constexpr uint32_t kIdrSlice = 0x00000125;
constexpr uint32_t kSequenceParameterSet = 0x00000127;

}  // namespace

CCorvellJqmH264Camera::CCorvellJqmH264Camera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet), CCorvellJqmCamera(quiet, panTiltKind), m_Decoded(std::make_unique<SDecodedFrame>()) {
  CTextTable* texts = CTextTable::GetInstance();
  SetName("JQM H264 Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_CgiName = "camera.cgi";
  m_SystemGroup = "system";
  m_TvStandardGroup.clear();
  SetSequentialReading(true);
  // The downloader belongs to the shared virtual base, so another codec side of the same camera
  // may have set one already; that one is kept.
  if (!HasMemoryDownloader()) SetMemoryDownloader(MakeCameraMemoryDownloader(*this));
  m_ClockCommand = "/command/etc.cgi?Time=";
  m_MaximumH264BitRate = 1536;
  texts->AddText(17503, "H.264");
  texts->AddText(17504, "H264");
  jqm_lists::AddCaptionedLists(*this, {{2111, "H264 Frame Rate List", &m_H264FrameRateList},
                                       {2101, "H264 Resolution List", &m_H264ResolutionList},
                                       {2106, "H264 BitRate List", &m_H264BitRateList},
                                       {2112, "Schedule H264 Frame Rate List", &m_ScheduleH264FrameRateList},
                                       {2102, "Schedule H264 Resolution List", &m_ScheduleH264ResolutionList},
                                       {2107, "Schedule H264 BitRate List", &m_ScheduleH264BitRateList},
                                       {2113, "Alarm H264 Frame Rate List", &m_AlarmH264FrameRateList},
                                       {2103, "Alarm H264 Resolution List", &m_AlarmH264ResolutionList},
                                       {2108, "Alarm H264 BitRate List", &m_AlarmH264BitRateList}});
  m_StreamType.InitValue(0);
}

CCorvellJqmH264Camera::~CCorvellJqmH264Camera() {
  // Cleared, so that an MPEG-4 side of the same camera finds none left to delete.
  SetMemoryDownloader(nullptr);
  // The decoder is released while the record still exists; the unique_ptr frees the record itself
  // only after this body.
  ResetVideoDecoder(*m_Decoded);
}

// Lists.

void CCorvellJqmH264Camera::SetResolutionByType(int32_t type) { SetStreamResolutionByType(type, false); }

// Differs from SetResolutionByType only in the flag, which selects the alternate resolution
// instead of the default one.
void CCorvellJqmH264Camera::SetAlternateResolutionByType(int32_t type) { SetStreamResolutionByType(type, true); }

// The item values are picture widths, and RequestFrame relies on that when it derives the height
// from the value.
void CCorvellJqmH264Camera::FillResolutionList() {
  CTextTable* texts = CTextTable::GetInstance();
  texts->AddText(17500, "160x120");
  texts->AddText(17501, "320x240");
  texts->AddText(17502, "640x480");
  for (TListProperty<int32_t>* list : {&m_DefaultResolution, &m_Resolution}) {
    list->InitValueWithItem(160, 17500);
    list->AddItem(320, 17501);
    list->AddItem(640, 17502);
  }
  m_DefaultResolution.InitValue(320);
  // The live resolution starts at the default, 320, so this line has to follow the one that sets
  // the default.
  m_Resolution.InitValue(m_DefaultResolution.GetValue());
}

// The TV standard bounds the rates: 0 ends at 25 frames per second, 1 at 30. Another value leaves
// the lists without rates. The lists have to be filled again when the standard changes.
void CCorvellJqmH264Camera::FillFrameRateList() {
  const jqm_lists::SListTriple lists{&m_H264FrameRateList, &m_ScheduleH264FrameRateList, &m_AlarmH264FrameRateList};
  switch (m_TvStandard.GetValue()) {
    case 0:
      jqm_lists::FillFrameRates(lists, {1, 2, 3, 4, 5, 6, 8, 12, 16, 20, 25}, 17500, 1200);
      break;
    case 1:
      jqm_lists::FillFrameRates(lists, {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30}, 17500, 1000);
      break;
    default:
      jqm_lists::FillFrameRates(lists, {}, 17500, 1000);
      break;
  }
}

// m_MaximumH264BitRate is read at the time of the call, so a model with another limit must set it
// before the lists are filled.
void CCorvellJqmH264Camera::FillQualityList() {
  jqm_lists::FillBitRates({&m_H264BitRateList, &m_ScheduleH264BitRateList, &m_AlarmH264BitRateList},
                          {32, 64, 128, 256, 384, 512, 768, 1024, 1536}, m_MaximumH264BitRate, 8500);
}

// Requests.

void CCorvellJqmH264Camera::RequestFrame() {
  SImageInfo info;
  const char* path = "";
  {
    CSimpleLockGuard guard(GetLock());
    const int32_t resolution = m_Resolution.GetValue();
    const bool known = resolution == 160 || resolution == 320 || resolution == 384 || resolution == 640;
    // Widths map to 4:3 heights, so 384 gives 288 and 640 gives 480. An unknown width is sent as 0
    // by 0 rather than as a guessed size.
    info = MakeRequestInfo(5, known ? resolution : 0, known ? resolution * 3 / 4 : 0);
    // The path stays empty while the stream is open, which makes the request read on instead of
    // opening a second stream.
    if (!IsStreamOpen()) path = "/h264";
    m_Streaming.store(true);
  }
  // Sent after the guard's block has ended, so the lock taken above is not held by this method
  // during the call.
  SendGetCommand(path, jqm_channel::kRequestFrame, info.ToDataArray());
}

bool CCorvellJqmH264Camera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  // A pending inquiry goes first; frames are requested again once it is done.
  if (!IsInquiryPending()) RequestFrame();
  return false;
}

void CCorvellJqmH264Camera::OnSend(const CCommandBlock& command) { SendWithinStream(command); }

void CCorvellJqmH264Camera::SetUpStream(bool withPath) {
  // The common setup runs first and the start code framing is then laid over it.
  CCorvellJqmCamera::SetUpStream(withPath);
  SetUpStartCodeStream(withPath, {kIdrSlice, kSlice}, {kSequenceParameterSet, kSei});
}

bool CCorvellJqmH264Camera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  // These four properties travel together as image settings of the H.264 encoder; other properties
  // are left to the common driver.
  if (property != &m_Interval && property != &m_Resolution && property != &m_ImageQuality && property != &m_ColorLevel)
    return CCorvellJqmCamera::SendPropertyRequest(index);
  return SendImageSettings(*property, {EImageCodec::H264, "H264FrameRate", "H264ImageSize", "H264BitRate"});
}

// Frames.

bool CCorvellJqmH264Camera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  SImageInfo requestInfo;
  bool handled = false;
  const bool result = ReadFrameRequest(reply, command, 5, "H264", requestInfo, handled);
  // When the helper has dealt with the reply, its result is final and there is nothing to cut.
  if (handled) return result;
  const CDataArray& data = reply.Data;
  const SVideoChunk chunk = CutH264Chunk(data, "OnReceived: No H264 frames present");
  // A negative tail means that nothing could be cut. The method leaves before it touches
  // m_ReceiveRemainder.
  if (chunk.Tail < 0) return false;
  // Bytes behind the last cut frame are kept for the next reply: of 1000 bytes with a tail of 900,
  // the last 100 stay. With nothing left over the remainder is emptied, so old bytes are not used
  // twice.
  m_ReceiveRemainder = chunk.Tail < data.GetLength() ? data.SubArray(chunk.Tail) : CDataArray();
  const CDateTime now = CDateTime::Now();
  for (size_t i = 0; i < chunk.Frames.size(); ++i) {
    const SVideoChunk::SFrame& frame = chunk.Frames[i];
    SImageInfo info = requestInfo;
    // The frames of one chunk share the arrival time, so the index and the count are passed to let
    // the clock tell them apart.
    info.Time = m_PictureClock.Stamp(requestInfo.Time, now, static_cast<int32_t>(i), chunk.Count);
    info.FrameType = frame.FrameType;
    StoreVideoFrame(frame.Bytes, info, frame.CamPos, *m_Decoded, frame.FrameType == 5 ? "IDR" : "P");
  }
  // Frames cut so far are stored even when the chunk was not whole and the result is false.
  return chunk.Whole;
}

bool CCorvellJqmH264Camera::CraftStoreData(CDeviceFrame& /*frame*/, const CCommandBlock& /*reply*/,
                                           const CCommandBlock& /*command*/, CDateTime& /*time*/, bool& /*key*/) {
  return false;
}
