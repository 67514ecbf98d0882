/*
 * Fetches the pictures of one station channel, as JPEG singly or in a multipart stream, and as an
 * MPEG-4 stream. An idle call runs RequestFrame, which queues a GET carrying a serialised
 * SImageInfo; SetUpStream prepares the framing for the reply and OnReceived reads that info back
 * from the command. Stream pieces are cut into frames and stored right there, with unfinished
 * bytes left in m_ReceiveRemainder for the next piece, while a single JPEG is merely checked and
 * then stored through CraftStoreData. m_Streaming links these steps, so RequestFrame must set it
 * before it queues the command. Quality and interval changes go out as CGI settings instead.
 */
#include <algorithm>
#include <initializer_list>

#include "core/device/RingBuffer.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/drivers/encoder/CorvellVtzStationCamera.h"
#include "core/drivers/encoder/StationMpeg4Cutting.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"

namespace {

// Must stay in ascending order: StationBitRate takes the first entry that is not below the wanted
// rate.
constexpr int32_t kBitRates[] = {64, 128, 256, 384, 512, 768, 1024, 1536, 2048};

// Spreads the frames of one piece evenly between the request and now, as they carry no time of
// their own here. With begin 1000, now 1400 and count 4, index 0 gives 1000 and index 3 gives
// 1300; now itself is not reached while index is below count.
CDateTime InterpolateTime(const CDateTime& begin, const CDateTime& now, int32_t index, int32_t count) {
  if (index <= 0 || count <= 0) return begin;
  // Signed, so a clock set back between request and reply gives a negative span; the cast below
  // wraps and the sum still lands just before begin.
  const auto span = static_cast<int64_t>(now.GetValue() - begin.GetValue());
  return CDateTime(begin.GetValue() + static_cast<uint64_t>(span * index / count));
}

// Builds four-byte MPEG-4 start codes, 00 00 01 followed by the given byte: Codes({0xB0, 0xB6})
// gives 00 00 01 B0 and 00 00 01 B6.
CMultiArray<CDataArray> Codes(std::initializer_list<uint8_t> last) {
  CMultiArray<CDataArray> arrays;
  for (const uint8_t code : last) {
    const uint8_t bytes[4] = {0, 0, 1, code};
    arrays.Add(CDataArray(bytes, 4));
  }
  return arrays;
}

}  // namespace

// JPEG.

CCorvellVtzStationJpegMultiCamera::CCorvellVtzStationJpegMultiCamera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet), CCorvellVtzStationMultiCamera(quiet, panTiltKind) {
  CTextTable* texts = CTextTable::GetInstance();
  SetName("VTZ JPEG Station");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  texts->AddText(14010, "CORVELL PBZ-Q73");
  texts->AddText(14011, "CORVELL YWM-Q74");
  texts->AddText(14012, "CORVELL YWM-Q75");
  texts->AddText(14020, "Others");
  // Protocols 1 to 3 take the texts 14010 to 14012. The list starts at 99, which
  // CCorvellVtzQ32Camera reads as a channel without head control.
  m_Protocol.ClearItems(true);
  m_Protocol.InitValueWithItem(99, 14020);
  for (int32_t protocol = 1; protocol <= 3; ++protocol) m_Protocol.AddItem(protocol, 14010 + protocol - 1);
  m_Protocol.InitValue(99);
  jqm_lists::AddCaptionedLists(*this, {{2051, "Jpeg Frame Rate List", &m_JpegFrameRateList},
                                       {2052, "Schedule Jpeg Frame Rate List", &m_ScheduleJpegFrameRateList},
                                       {2053, "Alarm Jpeg Frame Rate List", &m_AlarmJpegFrameRateList},
                                       {2061, "Jpeg Resolution List", &m_JpegResolutionList},
                                       {2062, "Schedule Jpeg Resolution List", &m_ScheduleJpegResolutionList},
                                       {2063, "Alarm Jpeg Resolution List", &m_AlarmJpegResolutionList},
                                       {2071, "Jpeg Quality List", &m_JpegQualityList},
                                       {2072, "Schedule Jpeg Quality List", &m_ScheduleJpegQualityList},
                                       {2073, "Alarm Jpeg Quality List", &m_AlarmJpegQualityList}});
}

CCorvellVtzStationJpegMultiCamera::~CCorvellVtzStationJpegMultiCamera() = default;

// The results are the item values that FillResolutionList offers, for example 10 gives 4, "640x480
// (Field)". A type not listed falls back to 2, "320x240". The MPEG-4 class maps through here too,
// so a change affects both codecs.
int32_t CCorvellVtzStationJpegMultiCamera::MapStationResolutionType(int32_t type) {
  switch (type) {
    case 10:
      return 4;
    case 11:
    case 12:
      return 1;
    case 13:
      return 3;
    case 14:
    case 15:
      return 0;
    default:
      return 2;
  }
}

// Divides 0 to 100 into equal steps. With 5 levels the step is 20, so quality 50 gives level 2,
// 100 gives 5, and 0 is lifted to 1. More than 100 levels would make the step 0, hence the lower
// bound of 1 before the division.
int32_t CCorvellVtzStationJpegMultiCamera::QualityLevel(int32_t quality, int32_t levels) {
  // std::clamp needs its lower bound not above the upper one, and the next line divides by levels.
  if (levels < 1) return 1;
  const int32_t step = std::max(100 / levels, 1);
  return std::clamp(quality / step, 1, levels);
}

// An interval of 40 ms is 25 frames a second: the full rate on PAL, so 0, but 25 on NTSC, whose
// maximum is 30. An interval of 5000 ms divides to 0 and is raised to 1, because 0 would ask for
// the full rate.
int32_t CCorvellVtzStationJpegMultiCamera::StationFrameRate(int32_t intervalMs, int32_t tvStandard) {
  const int32_t maximum = tvStandard == 1 ? 30 : 25;
  const int32_t rate = intervalMs == 0 ? maximum : 1000 / intervalMs;
  if (rate >= maximum) return 0;
  return rate < 1 ? 1 : rate;
}

// Writes the property just when the mapped value differs, so types that share a value, such as 11
// and 12, do not set it again.
void CCorvellVtzStationJpegMultiCamera::SetResolutionByType(int32_t type) {
  const int32_t value = MapStationResolutionType(type);
  if (m_DefaultResolution.GetValue() != value) m_DefaultResolution.SetValue(value);
}

void CCorvellVtzStationJpegMultiCamera::SetAlternateResolutionByType(int32_t type) {
  const int32_t value = MapStationResolutionType(type);
  if (m_Resolution.GetValue() != value) m_Resolution.SetValue(value);
}

void CCorvellVtzStationJpegMultiCamera::FillResolutionList() {
  CTextTable* texts = CTextTable::GetInstance();
  texts->AddText(14027, "320x240");
  texts->AddText(14028, "640x480 (Frame)");
  texts->AddText(14029, "640x480 (Field)");
  texts->AddText(14031, "720x480 (Frame)");
  texts->AddText(14033, "720x480 (Field)");
  // The item values are the numbers MapStationResolutionType returns and the MPEG-4 RequestFrame
  // switches on, so the three must change together. The start value 0 is chosen last, once its
  // item exists, and m_Resolution then copies both the items and the value.
  m_DefaultResolution.ClearItems(true);
  m_DefaultResolution.InitValueWithItem(2, 14027);
  m_DefaultResolution.AddItem(4, 14029);
  m_DefaultResolution.AddItem(1, 14028);
  m_DefaultResolution.AddItem(3, 14033);
  m_DefaultResolution.AddItem(0, 14031);
  m_DefaultResolution.InitValue(0);
  m_Resolution.AssignItems(m_DefaultResolution);
  m_Resolution.InitValue(m_DefaultResolution.GetValue());
}

// Asks for the next picture in one of three ways: an empty path reads on in an open stream, the
// image CGI opens a stream for the channel, and without stream mode the one-shot address fetches a
// single picture.
void CCorvellVtzStationJpegMultiCamera::RequestFrame() {
  const SImageInfo info = MakeRequestInfo(1, 0, 0);
  const bool streamMode = m_StreamMode.GetValue();
  CStdStr path;
  if (streamMode && IsStreamOpen()) {
    // Read on in the open stream.
  } else if (streamMode) {
    path.Format("%s?ChannelNO=%d", m_ImageCgi.c_str(), m_VideoSource.GetValue());
  } else {
    path.Format("/CH%d/oneshotimage.jpg", m_VideoSource.GetValue());
  }
  // Set before the command is queued, because SetUpStream, OnReceived and CraftStoreData choose
  // their treatment of the reply by this flag.
  m_Streaming.store(streamMode);
  SendGetCommand(path.c_str(), jqm_channel::kRequestFrame, info.ToDataArray());
}

bool CCorvellVtzStationJpegMultiCamera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  // A setting suspends frames until the inquiries have run again, so nothing is requested
  // meanwhile.
  if (m_SettingsSent.load()) return false;
  const CDateTime now = CDateTime::Now();
  if (WaitForInterval(now)) return true;
  RequestFrame();
  // Keeps the time read before the request was queued, not the time after it.
  m_LastRequestTime = now;
  return false;
}

void CCorvellVtzStationJpegMultiCamera::OnSend(const CCommandBlock& command) {
  SendWithinStream(command);
  // The cutter is told whether the piece answers a request that opened the stream or one that read
  // on in it. Commands other than frame requests leave the flag as it was.
  if (command.GetDescription() == jqm_channel::kRequestFrame) m_RequestHadPath = !command.Address.IsEmpty();
  // A command with an address starts a new reply, so a camera position held over from the earlier
  // stream must not be attached to its pictures.
  if (!command.Address.IsEmpty()) m_NextCamPos.clear();
}

void CCorvellVtzStationJpegMultiCamera::SetUpStream(bool withPath) {
  // The base goes first, so that the JPEG framing set afterwards is what stands.
  CCorvellVtzStationMultiCamera::SetUpStream(withPath);
  jqm_channel::SetUpJpegStream(m_Packetiser, m_FlowController, m_Streaming.load());
}

bool CCorvellVtzStationJpegMultiCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property != &m_ImageQuality && property != &m_Interval)
    return CCorvellVtzStationMultiCamera::SendPropertyRequest(index);
  // Withdrawn before the credential check, so a setting held back by a refused login does not stay
  // pending.
  property->RemoveRequest();
  if (m_AuthenticationFailed.load()) {
    Log("SendPropertyRequest: Will not set image quality because of earlier authentication failure", eLogError);
    return false;
  }
  CStdStr path;
  // ImageCodec=0 addresses the JPEG settings of the channel. With five levels, quality 50 is sent
  // as level 2; an interval of 100 ms is sent as JpFrameRate=10.
  if (property == &m_ImageQuality)
    path.Format("%s?ChannelNo=%d&ImageCodec=0&%s=%d", m_VideoSelectCgi.c_str(), m_VideoSource.GetValue(),
                m_QualityKey.c_str(), QualityLevel(m_ImageQuality.GetValue(), m_MaximumJpegQuality));
  else
    path.Format("%s?ChannelNo=%d&ImageCodec=0&JpFrameRate=%d", m_VideoSelectCgi.c_str(), m_VideoSource.GetValue(),
                StationFrameRate(m_Interval.GetValue(), m_TvStandard.GetValue()));
  return SendSetting(path, *property);
}

bool CCorvellVtzStationJpegMultiCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (command.GetDescription() != jqm_channel::kRequestFrame)
    return CCorvellVtzStationMultiCamera::OnReceived(reply, command);
  // Goes straight to CCamera: the station's own OnReceived handles the replies that are not
  // frames.
  if (!CCamera::OnReceived(reply, command)) return false;
  if (!m_Streaming.load()) {
    // A single picture is just checked here; CraftStoreData stores it afterwards.
    if (!jqm_channel::StartsWithJpeg(reply.Data)) {
      Log("OnReceived: Invalid single shot JPEG image data received", eLogError);
      return false;
    }
    return true;
  }
  SImageInfo info;
  if (!info.Read(command.Info)) {
    Log("OnReceived: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  return OnStreamPiece(reply.Data, info);
}

// Stores the pictures the cutter finds in one piece of the multipart stream. False reports a piece
// without markers, a picture whose size cannot be read or a broken part; pictures stored before
// the fault stay in the ring buffer.
bool CCorvellVtzStationJpegMultiCamera::OnStreamPiece(const CDataArray& data, const SImageInfo& requestInfo) {
  std::vector<jqm_channel::SJpegPart> jpegs;
  int32_t tail = 0;
  const jqm_channel::EJpegPiece cut =
      jqm_channel::CutJpegStreamPiece(data, m_RequestHadPath, m_NextCamPos, jpegs, tail);
  if (cut == jqm_channel::EJpegPiece::NoMarkers) {
    Log("OnReceived: No streaming end markers present", eLogError);
    return false;
  }
  // Bytes from tail on belong to a picture that is not complete yet: of 1000 bytes with tail 900,
  // the last 100 are kept. Done before the loop, so an early return there does not lose them.
  m_ReceiveRemainder = tail < data.GetLength() ? data.SubArray(tail) : CDataArray();
  const CDateTime now = CDateTime::Now();
  const auto count = static_cast<int32_t>(jpegs.size());
  for (int32_t i = 0; i < count; ++i) {
    const CDataArray jpeg = data.SubArray(jpegs[i].Begin, jpegs[i].End - jpegs[i].Begin);
    RecordFrameStatistics(jpeg.GetLength());
    SImageInfo info = requestInfo;
    // The cutter supplies the place of the picture and the number of places, so the times need not
    // follow the loop index.
    info.Time = InterpolateTime(requestInfo.Time, now, jpegs[i].Slot, jpegs[i].Slots);
    CDeviceFrame parts;
    if (!jqm_channel::FillJpegFrame(jpeg, info, parts)) {
      Log("CCorvellVtzStationJpegMultiCamera::OnReceived: GetJpegDimensions Error.", eLogError);
      return false;
    }
    if (!jpegs[i].CamPos.empty()) ParseCamPos(jpegs[i].CamPos, parts);
    StoreFrame(parts, info.Time, true);
  }
  // Checked after the loop, so that the good pictures ahead of the broken part are stored first.
  if (cut == jqm_channel::EJpegPiece::BadPart) {
    Log("OnReceived: Invalid streaming JPEG image data received", eLogError);
    return false;
  }
  return true;
}

// Fills the frame from a one-shot reply and hands back the request's time as the frame time. False
// means there is nothing to store.
bool CCorvellVtzStationJpegMultiCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                                       const CCommandBlock& command, CDateTime& time, bool& /*key*/) {
  // A stream's frames are stored already.
  if (m_Streaming.load()) return false;
  if (command.GetDescription() != jqm_channel::kRequestFrame || !jqm_channel::StartsWithJpeg(reply.Data)) return false;
  RecordFrameStatistics(reply.Data.GetLength());
  SImageInfo info;
  if (!info.Read(command.Info)) {
    Log("CraftStoreData: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  if (!jqm_channel::FillJpegFrame(reply.Data, info, frame)) {
    Log("CCorvellVtzStationJpegMultiCamera::CraftStoreData: GetJpegDimensions Error.", eLogError);
    return false;
  }
  const std::string headers = reply.Command.ToString();
  const size_t at = headers.find("\r\nCamPos: ");
  // Skipping two characters drops the line break, so the text starts at "CamPos: " as ParseCamPos
  // expects. The 24 characters are the 8 of that label and up to 16 of the value; a shorter header
  // simply ends earlier.
  if (at != std::string::npos) ParseCamPos(CStdStr(headers.substr(at + 2, 24).c_str()), frame);
  time = info.Time;
  return ProcessImage(frame);
}

// MPEG-4.

CCorvellVtzStationMpeg4MultiCamera::CCorvellVtzStationMpeg4MultiCamera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet), CCorvellVtzStationMultiCamera(quiet, panTiltKind) {
  SetName("VTZ MPEG4 Station");
  // A P-frame can be decoded only after the frames it builds on, so the order of reading matters
  // for this codec.
  SetSequentialReading(true);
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
}

CCorvellVtzStationMpeg4MultiCamera::~CCorvellVtzStationMpeg4MultiCamera() = default;

// Quality 50 is 1024 and sent as such; 30 is 614 and rises to 768; 1 is 20 and is lifted to 64.
// After the two limits the value lies within 64 to 2048, so the loop finds an entry.
int32_t CCorvellVtzStationMpeg4MultiCamera::StationBitRate(int32_t quality) {
  int32_t value = quality * 2048 / 100;
  if (value < 64) value = 64;
  if (value > 2047) value = 2048;
  for (const int32_t rate : kBitRates)
    if (rate >= value) return rate;
  return 2048;
}

void CCorvellVtzStationMpeg4MultiCamera::SetResolutionByType(int32_t type) {
  const int32_t value = CCorvellVtzStationJpegMultiCamera::MapStationResolutionType(type);
  if (m_DefaultResolution.GetValue() != value) m_DefaultResolution.SetValue(value);
}

void CCorvellVtzStationMpeg4MultiCamera::SetAlternateResolutionByType(int32_t type) {
  const int32_t value = CCorvellVtzStationJpegMultiCamera::MapStationResolutionType(type);
  if (m_Resolution.GetValue() != value) m_Resolution.SetValue(value);
}

// Opens the stream or reads on in it. The picture size comes from m_Resolution and travels with
// the request, and OnReceived copies it into the info of the frames it stores. A value outside 0
// to 4 leaves the size at 0 by 0.
void CCorvellVtzStationMpeg4MultiCamera::RequestFrame() {
  int32_t width = 0;
  int32_t height = 0;
  switch (m_Resolution.GetValue()) {
    case 1:
    case 4:
      width = 640;
      height = 480;
      break;
    case 2:
      width = 320;
      height = 240;
      break;
    case 0:
    case 3:
      width = 720;
      // The 720-wide pictures have 480 lines on NTSC and 576 on PAL, whatever the item's caption
      // says.
      height = m_TvStandard.GetValue() == 1 ? 480 : 576;
      break;
    default:
      break;
  }
  // Frame type 3 marks the request as MPEG-4; OnReceived cuts the reply under that type alone.
  const SImageInfo info = MakeRequestInfo(3, width, height);
  CStdStr path;
  if (!(m_StreamMode.GetValue() && IsStreamOpen()))
    path.Format("%s?ChannelNO=%d", m_ImageCgi.c_str(), m_VideoSource.GetValue());
  // Set regardless of "Stream Mode", since OnReceived refuses MPEG-4 data outside streaming.
  m_Streaming.store(true);
  SendGetCommand(path.c_str(), jqm_channel::kRequestFrame, info.ToDataArray());
}

bool CCorvellVtzStationMpeg4MultiCamera::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  if (m_SettingsSent.load()) return false;
  const CDateTime now = CDateTime::Now();
  if (WaitForInterval(now)) return true;
  RequestFrame();
  m_LastRequestTime = now;
  return false;
}

void CCorvellVtzStationMpeg4MultiCamera::OnSend(const CCommandBlock& command) {
  SendWithinStream(command);
  if (auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController))
    flowController->SetUseFrameSize(command.GetDescription() == jqm_channel::kRequestFrame);
}

void CCorvellVtzStationMpeg4MultiCamera::SetUpStream(bool withPath) {
  CCorvellVtzStationMultiCamera::SetUpStream(withPath);
  const bool streaming = m_Streaming.load();
  if (auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController)) {
    flowController->SetNoLengthFraming(false);
    // While streaming, pieces are framed by the two start codes and a blank line. Otherwise both
    // lists are set empty, which clears what an earlier stream left in the controller.
    CMultiArray<CDataArray> terminators;
    if (streaming) terminators.Add(CDataArray("\r\n\r\n"));
    flowController->SetBoundaries(streaming ? Codes({0xB0, 0xB6}) : CMultiArray<CDataArray>());
    flowController->SetTerminators(terminators);
  }
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser))
    packetiser->SetJoinReplies(!withPath && streaming);
}

bool CCorvellVtzStationMpeg4MultiCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property != &m_ImageQuality && property != &m_Interval)
    return CCorvellVtzStationMultiCamera::SendPropertyRequest(index);
  // As in the JPEG class, the request is withdrawn first so that a refused login does not leave it
  // pending.
  property->RemoveRequest();
  if (m_AuthenticationFailed.load()) {
    Log("SendPropertyRequest: Will not set image quality because of earlier authentication failure", eLogError);
    return false;
  }
  CStdStr path;
  // ImageCodec=1 addresses the MPEG-4 settings, where quality is expressed as a bit rate: 30 is
  // sent as M4BitRate=768. An interval of 200 ms is sent as M4FrameRate=5.
  if (property == &m_ImageQuality)
    path.Format("%s?ChannelNo=%d&ImageCodec=1&M4BitRate=%d", m_VideoSelectCgi.c_str(), m_VideoSource.GetValue(),
                StationBitRate(m_ImageQuality.GetValue()));
  else
    path.Format("%s?ChannelNo=%d&ImageCodec=1&M4FrameRate=%d", m_VideoSelectCgi.c_str(), m_VideoSource.GetValue(),
                CCorvellVtzStationJpegMultiCamera::StationFrameRate(m_Interval.GetValue(), m_TvStandard.GetValue()));
  return SendSetting(path, *property);
}

bool CCorvellVtzStationMpeg4MultiCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (command.GetDescription() != jqm_channel::kRequestFrame)
    return CCorvellVtzStationMultiCamera::OnReceived(reply, command);
  if (!CCamera::OnReceived(reply, command)) return false;
  SImageInfo requestInfo;
  if (!requestInfo.Read(command.Info)) {
    Log("OnReceived: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  if (requestInfo.FrameType != 3) return true;
  if (!m_Streaming.load()) {
    Log("OnReceived: Can't be in non-streaming mode when requesting MPEG4 frames", eLogError);
    return false;
  }
  const CDataArray& data = reply.Data;
  std::vector<jqm_cutting::SRegion> frames;
  int32_t tail = 0;
  const station_cutting::EStationCut cut =
      station_cutting::CutFrames(data.GetData(), data.GetLength(), kMaximumFrameSize, frames, tail);
  if (cut == station_cutting::EStationCut::NoFrames) {
    // Nothing could be cut, so the whole piece is kept for the next one to complete.
    m_ReceiveRemainder = data;
    Log("OnReceived: No MPEG frames present", eLogError);
    return false;
  }
  m_ReceiveRemainder = tail < data.GetLength() ? data.SubArray(tail) : CDataArray();
  const CDateTime now = CDateTime::Now();
  const auto count = static_cast<int32_t>(frames.size());
  for (int32_t i = 0; i < count; ++i) {
    CDataArray bytes;
    CStdStr camPos;
    const jqm_cutting::EMpeg4Frame type = jqm_channel::TakeMpeg4Frame(data, frames[i], bytes, camPos);
    if (const char* complaint = jqm_channel::Mpeg4FrameComplaint(type)) {
      Log((CStdStr("OnReceived: ") + complaint).c_str(), eLogError);
      return false;
    }
    const bool intra = type == jqm_cutting::EMpeg4Frame::Intra;
    SImageInfo info = requestInfo;
    // Three frames get the request time, then one third and two thirds of the way to now.
    info.Time = InterpolateTime(requestInfo.Time, now, i, count);
    // The request's type 3 is replaced by the frame's own: 3 for an I-frame, 4 for a P-frame. Type
    // and length must be set before the info is serialised into the parts below.
    info.FrameType = intra ? 3 : 4;
    info.DataLength = static_cast<uint32_t>(bytes.GetLength());
    CDeviceFrame parts;
    parts.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
    parts.Add(CTaggedDataArray(eFramePartImageData, bytes));
    if (!camPos.empty()) ParseCamPos(camPos, parts);
    RecordFrameStatistics(bytes.GetLength());
    const int32_t index = StoreFrame(parts, info.Time, intra);
    // A negative index means no stored frame to report. Asking the log router first avoids
    // formatting a text for every frame when the level is off.
    if (index >= 0 && !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, static_cast<CDevice*>(this))) {
      CStdStr text;
      text.Format("OnReceived: Stored %c-frame of %d bytes in ringbuffer, index %ld", intra ? 'I' : 'P',
                  bytes.GetLength(), static_cast<long>(index));
      Log(text.c_str(), eLogInfo);
    }
  }
  // Reported after the loop, so that the frames ahead of the bad size are kept.
  if (cut == station_cutting::EStationCut::BadSize) {
    Log("OnReceived: Invalid FrameSize value in MPEG4 stream", eLogError);
    return false;
  }
  return true;
}

bool CCorvellVtzStationMpeg4MultiCamera::CraftStoreData(CDeviceFrame& /*frame*/, const CCommandBlock& /*reply*/,
                                                        const CCommandBlock& /*command*/, CDateTime& /*time*/,
                                                        bool& /*key*/) {
  // OnReceived has already stored the frames, so there is nothing to add here.
  return false;
}
