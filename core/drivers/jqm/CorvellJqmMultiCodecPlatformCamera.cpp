/*
 * Runs a camera that can deliver JPEG, MPEG-4 and H.264, with a second stream beside the live one.
 * m_VideoCodec chooses which of the three codec sides handles idle steps, sending, replies and
 * stream set-up, while m_DefaultVideoCodec holds the mode the camera itself is to run in, a single
 * codec or a pair. Each inquiry reply is checked against that mode and a wrong codec is corrected
 * by command, followed by a new inquiry. Settings of both streams are gathered into one request.
 * The second stream has its own child device and ring buffer.
 */
#include "core/drivers/jqm/CorvellJqmMultiCodecPlatformCamera.h"

#include <algorithm>

#include "core/device/RingBuffer.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextTable.h"

namespace {

// Per codec mode: the caption's and the CGI text's ids, and the kinds of the
// two streams.
struct SCodecMode {
  // Caption and CGI text have separate ids because they differ for H.264, shown as "H.264" but
  // sent as "H264"; the first four modes use one id for both.
  int32_t CaptionId;
  const char* Caption;
  int32_t CgiId;
  const char* Cgi;
  // Kinds are numbered like the values of m_VideoCodec: 0 JPEG, 1 MPEG-4, 4 H.264. The
  // single-codec modes name a second kind as well.
  int32_t Primary;
  int32_t Secondary;
};

// The position is the mode number stored in m_DefaultVideoCodec and repeated in kReportedCodecs
// and IsTwoStreamMode, so rows must not be moved. In the single-codec modes 0, 1 and 4 the number
// equals the kind.
constexpr SCodecMode kModes[] = {{8008, "JPEG", 8008, "JPEG", 0, 1},
                                 {8514, "MPEG4", 8514, "MPEG4", 1, 0},
                                 {14506, "JPEG-MPEG4", 14506, "JPEG-MPEG4", 0, 1},
                                 {14507, "MPEG4-JPEG", 14507, "MPEG4-JPEG", 1, 0},
                                 {17503, "H.264", 17504, "H264", 4, 0},
                                 {14508, "JPEG-H.264", 14510, "JPEG-H264", 0, 4},
                                 {14509, "H.264-JPEG", 14511, "H264-JPEG", 4, 0}};
// Has to follow the number of rows above; it bounds the lookups by mode.
constexpr int32_t kModeCount = 7;

// The pairs first: a single codec's text begins its pairs'.
constexpr struct {
  // Written in lower case as looked for in the inquiry reply, unlike the upper-case texts sent to
  // the camera.
  const char* Text;
  int32_t Mode;
} kReportedCodecs[] = {{"&ImageCodec=mpeg4-jpeg", 3}, {"&ImageCodec=jpeg-mpeg4", 2}, {"&ImageCodec=jpeg-h264", 5},
                       {"&ImageCodec=h264-jpeg", 6},  {"&ImageCodec=mpeg4", 1},      {"&ImageCodec=jpeg", 0},
                       {"&ImageCodec=h264", 4}};

// The kind's CGI key among JPEG, MPEG-4 and H.264 ones.
const char* KeyOfKind(int32_t kind, const char* jpeg, const char* mpeg4, const char* h264) {
  // Any kind other than 0 and 1 takes the H.264 key, -1 included.
  return kind == 0 ? jpeg : kind == 1 ? mpeg4 : h264;
}

}  // namespace

// As the most derived class this one builds the virtual bases itself. The codec sides are
// constructed before the body runs, so the names and keys set here replace theirs, such as the
// JPEG side's quality key. The secondary stream record is built over the ring buffer, which must
// therefore exist first.
CCorvellJqmMultiCodecPlatformCamera::CCorvellJqmMultiCodecPlatformCamera(bool quiet, int32_t panTiltKind)
    : CCamera(quiet),
      CCorvellJqmCamera(quiet, panTiltKind),
      CCorvellJqmJpgCamera(quiet, panTiltKind),
      CCorvellJqmMpeg4Camera(quiet, panTiltKind),
      CCorvellJqmH264Camera(quiet, panTiltKind),
      CMetaDataCamera(),
      m_SecondaryRingBuffer(std::make_unique<CFrameRingBuffer>()),
      m_Secondary(std::make_unique<SJqmSecondaryStream>(*m_SecondaryRingBuffer)),
      m_SecondaryDevice(quiet) {
  m_CgiName = "camera.cgi";
  m_SystemGroup = "system";
  m_TvStandardGroup.clear();
  m_NetworkGroup = "network";
  m_QualityKey = "JpQuality";
  m_ImagePath = "/mjpeg";
  m_AlarmSwitchKey1 = "ImAlmDetection";
  m_AlarmSwitchKey2 = "ImAlmSensor1";
  SetName("JQM MultiCodec Platform Camera");
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));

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
                   {2046, "Default Video Codec"}};
  for (const auto& caption : kCaptions) texts->AddText(caption.Id, caption.Text);
  for (const SCodecMode& mode : kModes) {
    texts->AddText(mode.CaptionId, mode.Caption);
    texts->AddText(mode.CgiId, mode.Cgi);
  }

  AddProperty(&m_DefaultVideoCodec, true, true, true, true);
  m_DefaultVideoCodec.InitValueWithItem(0, kModes[0].CaptionId);
  for (int32_t mode = 1; mode < kModeCount; ++mode) m_DefaultVideoCodec.AddItem(mode, kModes[mode].CaptionId);
  // MPEG-4 is the starting mode. Its number is also an item of m_VideoCodec, which offers single
  // codecs only and can copy it below.
  m_DefaultVideoCodec.InitValue(1);
  AddProperty(&m_VideoCodec, true, true, true, true);
  m_VideoCodec.InitValueWithItem(0, 8008);
  m_VideoCodec.AddItem(1, 8514);
  m_VideoCodec.AddItem(4, 17503);
  m_VideoCodec.InitValue(m_DefaultVideoCodec.GetValue());
  AddProperty(&m_DefaultIntervalSecondary, false, true, true, true);
  m_DefaultIntervalSecondary.InitValue(0);
  AddProperty(&m_IntervalSecondary, true, false, false, false);
  m_IntervalSecondary.InitValue(m_DefaultIntervalSecondary.GetValue());
  AddProperty(&m_DefaultResolutionSecondary, false, true, true, true);
  AddProperty(&m_ResolutionSecondary, true, false, false, false);
  AddProperty(&m_DefaultImageQualitySecondary, false, true, true, true);
  m_DefaultImageQualitySecondary.InitValue(50);
  AddProperty(&m_ImageQualitySecondary, true, false, false, false);
  m_ImageQualitySecondary.InitValue(m_DefaultImageQualitySecondary.GetValue());
  AddProperty(&m_ScheduleVideoCodec, true, true, true, true);
  AddProperty(&m_AlarmVideoCodec, true, true, true, true);
  m_CameraPlatform.InitValue(3);

  // Must follow the set-up of m_VideoCodec, whose items and value the recording codec lists take
  // over. The fillers are virtual, but inside this constructor they resolve to the versions of
  // this class.
  FillRecordingCodecLists();
  FillResolutionList();
  FillFrameRateList();
  FillQualityList();

  m_SecondaryDevice.SetParent(this);
  m_SecondaryDevice.SetName("Secondary Stream");
  AddChildDevice(&m_SecondaryDevice);
  m_SecondaryRingBuffer->SetMaxAge(CTimeInterval(0, 0, 0, 0, 3, 0));
  // Room for 1500 frames or the buffer's own minimum, whichever is larger; the byte limit below is
  // 10 MiB.
  m_SecondaryRingBuffer->SetCapacity(std::max(m_SecondaryRingBuffer->GetMinCount(), 1500));
  m_SecondaryRingBuffer->SetMaxBytes(10485760);
  m_StreamType.InitValue(1);
}

CCorvellJqmMultiCodecPlatformCamera::~CCorvellJqmMultiCodecPlatformCamera() {
  // The child is closed and taken off the device tree before the ring buffer and stream record it
  // works with are destroyed.
  m_SecondaryDevice.Close(true, false);
  RemoveChildDevice(&m_SecondaryDevice);
}

int32_t CCorvellJqmMultiCodecPlatformCamera::GetPrimaryCodecKind(int32_t mode) {
  // A mode outside the table gives -1, which callers must expect.
  return mode >= 0 && mode < kModeCount ? kModes[mode].Primary : -1;
}

int32_t CCorvellJqmMultiCodecPlatformCamera::GetSecondaryCodecKind(int32_t mode) {
  return mode >= 0 && mode < kModeCount ? kModes[mode].Secondary : -1;
}

CCorvellJqmMultiCodecPlatformCamera::ELive CCorvellJqmMultiCodecPlatformCamera::Live() {
  // H.264 also stands for any value other than 0 and 1.
  switch (m_VideoCodec.GetValue()) {
    case 0:
      return ELive::Jpeg;
    case 1:
      return ELive::Mpeg4;
    default:
      return ELive::H264;
  }
}

// Ring buffers.

CFrameRingBuffer* CCorvellJqmMultiCodecPlatformCamera::GetRingBufferForStream(int32_t stream, int32_t* index) {
  const int32_t found = GetRingBufferIndex(stream);
  // The index is optional for the caller; the returned buffer stays owned by the camera.
  if (index != nullptr) *index = found;
  return GetRingBuffer(found);
}

CFrameRingBuffer* CCorvellJqmMultiCodecPlatformCamera::GetRingBuffer(int32_t index) {
  // Every index other than 1 leads to the main buffer.
  return index == 1 ? m_SecondaryRingBuffer.get() : m_RingBuffer.get();
}

int32_t CCorvellJqmMultiCodecPlatformCamera::GetRingBufferIndex(int32_t trigger) {
  return GetSecondaryRingBufferIndex(trigger);
}

void CCorvellJqmMultiCodecPlatformCamera::SetFrameBufferMaxAge(const CTimeInterval& age) {
  CCamera::SetFrameBufferMaxAge(age);
  // Both buffers get the same age, which replaces the one the constructor gave the secondary
  // buffer.
  m_SecondaryRingBuffer->SetMaxAge(age);
}

// The live side.

bool CCorvellJqmMultiCodecPlatformCamera::OnIdleCommand(os::CEvent* stopEvent) {
  // A suspended camera queues no live request, whichever codec is set.
  if (IsSuspended()) return false;
  switch (Live()) {
    case ELive::Jpeg:
      return CCorvellJqmJpgCamera::OnIdleCommand(stopEvent);
    case ELive::Mpeg4:
      return CCorvellJqmMpeg4Camera::OnIdleCommand(stopEvent);
    case ELive::H264:
      break;
  }
  return CCorvellJqmH264Camera::OnIdleCommand(stopEvent);
}

void CCorvellJqmMultiCodecPlatformCamera::OnSend(const CCommandBlock& command) {
  switch (Live()) {
    case ELive::Jpeg:
      CCorvellJqmJpgCamera::OnSend(command);
      return;
    case ELive::Mpeg4:
      CCorvellJqmMpeg4Camera::OnSend(command);
      return;
    case ELive::H264:
      CCorvellJqmH264Camera::OnSend(command);
      return;
  }
}

bool CCorvellJqmMultiCodecPlatformCamera::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  // The codec check comes before the reply goes to the codec side, and a failed check keeps the
  // reply from it. That happens when the wanted mode is outside the table.
  if (command.GetDescription() == "Camera Inquiry" && !CheckCodec(CStdStr(reply.Data.ToString().c_str()))) return false;
  switch (Live()) {
    case ELive::Jpeg:
      return CCorvellJqmJpgCamera::OnReceived(reply, command);
    case ELive::Mpeg4:
      return CCorvellJqmMpeg4Camera::OnReceived(reply, command);
    case ELive::H264:
      break;
  }
  return CCorvellJqmH264Camera::OnReceived(reply, command);
}

bool CCorvellJqmMultiCodecPlatformCamera::CheckCodec(const CStdStr& reply) {
  int32_t reported = -1;
  for (const auto& codec : kReportedCodecs) {
    if (reply.find(codec.Text) != std::string::npos) {
      reported = codec.Mode;
      // The first hit counts, so the order of the table decides.
      break;
    }
  }
  // A reply that names no known codec is no reason to correct anything.
  if (reported < 0) return true;
  const int32_t mode = m_DefaultVideoCodec.GetValue();
  if (reported == mode) {
    m_Correction.OnMatch();
    return true;
  }
  // m_Correction decides whether a mismatch is let pass, reported once as given up, or answered
  // with a command. The first two return true, so the reply is still handled as usual.
  switch (m_Correction.OnMismatch(mode)) {
    case CJqmCodecCorrection::EStep::Quiet:
      return true;
    case CJqmCodecCorrection::EStep::GiveUp: {
      CStdStr text;
      text.Format("OnReceived: The camera does not take the video codec %d; not asking again", mode);
      Log(text.c_str(), eLogError);
      return true;
    }
    case CJqmCodecCorrection::EStep::Correct:
      break;
  }
  OnDeviceNotUsed();
  if (mode < 0 || mode >= kModeCount) return false;
  const CStdStr cgi = CTextTable::GetInstance()->GetText(kModes[mode].CgiId);
  CStdStr path;
  // Mode 5, for example, gives "/command/camera.cgi?ImageCodec=JPEG-H264".
  path.Format("/command/%s?ImageCodec=%s", m_CgiName.c_str(), cgi.c_str());
  SendGetCommand(path.c_str(), "Set Video Codec", CDataArray());
  // In a single-codec mode the live codec has to be that codec. A pair leaves the live choice
  // alone.
  if ((mode == 0 || mode == 1 || mode == 4) && m_VideoCodec.GetValue() != mode) m_VideoCodec.SetValue(mode);
  // Asks for another inquiry, whose reply comes through this method again and shows whether the
  // camera took the codec.
  m_InquiryPending.store(true);
  return true;
}

bool CCorvellJqmMultiCodecPlatformCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                                         const CCommandBlock& command, CDateTime& time, bool& key) {
  // The other codecs store their frames as they are cut in OnReceived, so there is nothing left to
  // craft for them.
  if (Live() != ELive::Jpeg) return false;
  return CCorvellJqmJpgCamera::CraftStoreData(frame, reply, command, time, key);
}

void CCorvellJqmMultiCodecPlatformCamera::OnThreadStart() {
  CCorvellJqmCamera::OnThreadStart();
  // Each start of the thread begins the correction anew, so a codec given up earlier can be asked
  // for again.
  m_Correction.Reset();
}

void CCorvellJqmMultiCodecPlatformCamera::SetUpStream(bool withPath) {
  switch (Live()) {
    case ELive::Jpeg:
      CCorvellJqmJpgCamera::SetUpStream(withPath);
      break;
    case ELive::Mpeg4:
      CCorvellJqmMpeg4Camera::SetUpStream(withPath);
      break;
    case ELive::H264:
      CCorvellJqmH264Camera::SetUpStream(withPath);
      break;
  }
  // Done for each live codec, after the live side has set up its own part.
  SetUpSecondaryStream(withPath, true);
}

void CCorvellJqmMultiCodecPlatformCamera::Close(bool closeChildren, bool graceful) {
  CCorvellJqmCamera::Close(closeChildren, graceful);
  // On the device thread the secondary device is left open here; the destructor closes it at the
  // latest.
  if (!IsDeviceThread()) m_SecondaryDevice.Close(true, graceful);
}

// Settings.

bool CCorvellJqmMultiCodecPlatformCamera::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  if (property == &m_VideoCodec || property == &m_DefaultVideoCodec) {
    // The camera's codec is set once its inquiry shows another one.
    property->RemoveRequest();
    // A new mode needs the inquiry, because CheckCodec compares the reply with it and sends the
    // command. A change of the live codec alone just ends the running stream.
    if (property == &m_DefaultVideoCodec) m_InquiryPending.store(true);
    EndStream();
    return CCorvellJqmCamera::SendPropertyRequest(index);
  }
  const IProperty* const streamSettings[] = {&m_Interval,           &m_Resolution,          &m_ImageQuality,
                                             &m_IntervalSecondary,  &m_ResolutionSecondary, &m_ImageQualitySecondary,
                                             &m_ScheduleVideoCodec, &m_AlarmVideoCodec};
  // These eight concern one or both streams and are sent together. Other properties go to the side
  // of the first stream's codec, taken from the mode and not from the live codec.
  if (std::find(std::begin(streamSettings), std::end(streamSettings), property) != std::end(streamSettings))
    return SendImageSettingsOfStreams(*property);
  switch (GetPrimaryCodecKind(m_DefaultVideoCodec.GetValue())) {
    case 0:
      return CCorvellJqmJpgCamera::SendPropertyRequest(index);
    case 1:
      return CCorvellJqmMpeg4Camera::SendPropertyRequest(index);
    default:
      return CCorvellJqmH264Camera::SendPropertyRequest(index);
  }
}

bool CCorvellJqmMultiCodecPlatformCamera::SendImageSettingsOfStreams(IProperty& property) {
  if (IsAuthenticationFailed()) {
    // Taken off although nothing is sent, so that the same request does not come up again.
    property.RemoveRequest();
    const char* what = &property == &m_Resolution              ? "image size"
                       : &property == &m_ImageQuality          ? "image quality"
                       : &property == &m_Interval              ? "interval"
                       : &property == &m_ResolutionSecondary   ? "secondary image size"
                       : &property == &m_ImageQualitySecondary ? "secondary image quality"
                                                               : "secondary interval";
    CStdStr text;
    text.Format("SendPropertyRequest: Will not set %s because of earlier authentication failure", what);
    Log(text.c_str(), eLogError);
    return false;
  }
  const int32_t mode = m_DefaultVideoCodec.GetValue();
  const int32_t liveCodec = m_VideoCodec.GetValue();
  // Standard 1 allows 30 frames per second, any other 25.
  const int32_t fpsLimit = m_TvStandard.GetValue() == 1 ? 30 : 25;
  CStdStr path;
  // The first parameter opens the path, later ones are joined with "&", and a size gets ",0" after
  // its width. An interval of 66 ms and a width of 640 on an MPEG-4 stream give
  // "/command/camera.cgi?M4FrameRate=15&M4ImageSize=640,0". A path still empty at the end means
  // there is nothing to send.
  const auto append = [&](const char* key, int32_t value, bool size) {
    if (path.empty())
      path.Format(size ? "/command/%s?%s=%d,0" : "/command/%s?%s=%d", m_CgiName.c_str(), key, value);
    else
      path.AppendFormat(size ? "&%s=%d,0" : "&%s=%d", key, value);
  };
  const struct {
    TProperty<int32_t>* Interval;
    TListProperty<int32_t>* Resolution;
    TProperty<int32_t>* Quality;
    int32_t Kind;
    // The bit-rate list of an MPEG-4 or H.264 stream: the first stream's
    // follows the live codec.
    int32_t ListCodec;
  } streams[] = {{&m_Interval, &m_Resolution, &m_ImageQuality, GetPrimaryCodecKind(mode), liveCodec},
                 {&m_IntervalSecondary, &m_ResolutionSecondary, &m_ImageQualitySecondary, GetSecondaryCodecKind(mode),
                  GetSecondaryCodecKind(mode)}};
  // Collects whatever is pending on both streams, not just the property that brought the call
  // here. Each request is removed as it is taken, so a later call does not send it again.
  for (const auto& stream : streams) {
    if (stream.Interval->IsRequestPending()) {
      stream.Interval->RemoveRequest();
      const int32_t interval = stream.Interval->GetValue();
      // From milliseconds to frames per second: 40 gives 25. An interval of 0 means as fast as
      // allowed, and 2000 would come out as 0 and is lifted to 1.
      append(KeyOfKind(stream.Kind, "JpFrameRate", "M4FrameRate", "H264FrameRate"),
             interval == 0 ? fpsLimit : std::clamp(1000 / interval, 1, fpsLimit), false);
    }
    if (stream.Resolution->IsRequestPending()) {
      stream.Resolution->RemoveRequest();
      const int32_t value = stream.Resolution->GetValue();
      // kPal704 and kNtsc704 are separate list values for one width; the camera is sent 704 for
      // either.
      append(KeyOfKind(stream.Kind, "JpImageSize", "M4ImageSize", "H264ImageSize"),
             value == kPal704 || value == kNtsc704 ? 704 : value, true);
    }
    if (stream.Quality->IsRequestPending()) {
      stream.Quality->RemoveRequest();
      const int32_t quality = stream.Quality->GetValue();
      if (stream.Kind == 0) {
        const int32_t scale = std::max(m_MaximumJpegQuality, 1);
        // Maps the percentage to the camera's own scale: with a maximum of 10, 50 becomes 5 and 3
        // becomes 1 instead of 0. The inner lower bound prevents a division by zero when the scale
        // is above 100.
        append(m_QualityKey.c_str(), std::clamp(quality / std::max(100 / scale, 1), 1, scale), false);
      } else {
        const bool h264 = stream.Kind == 4;
        const int32_t maximum = h264 ? 1536 : 2048;
        const int32_t minimum = h264 ? 32 : 64;
        const TListProperty<int32_t>& list = stream.ListCodec == 4 ? m_H264BitRateList : m_Mpeg4BitRateList;
        // Turns the percentage back into a bit rate. Because percentages are rounded down, the
        // result can miss the list: 18 percent of 2048 is 368, while 384 was chosen, so it is
        // fitted to the list before the limits apply.
        append(h264 ? "H264BitRate" : "M4BitRate",
               std::clamp(jqm_lists::RaiseToItem(list, quality * maximum / 100), minimum, maximum), false);
      }
    }
  }
  // The recording codecs are the recorders' business; the camera has nothing to
  // set.
  for (TListProperty<int32_t>* codec : {&m_ScheduleVideoCodec, &m_AlarmVideoCodec}) {
    if (!codec->IsRequestPending()) continue;
    codec->RemoveRequest();
    // The secondary device's thread ends its stream before its next request.
    if (codec->GetValue() != liveCodec && m_Secondary->Active.load()) m_SecondaryStop.store(true);
  }
  // The stream ends even if no parameter was gathered, so the next frame request opens it anew
  // with the current settings.
  EndStream();
  // False tells the caller that no command was queued, as when only a recording codec changed.
  if (path.empty()) return false;
  // The command bears the name of the property that started the call, though it may carry several
  // settings.
  SendGetCommand(path.c_str(), ("Set " + property.GetName()).c_str(), CDataArray());
  // Has the camera read again, so that the settings it really took can be seen.
  m_InquiryPending.store(true);
  return true;
}

int32_t CCorvellJqmMultiCodecPlatformCamera::SetWidthOfType(TListProperty<int32_t>& list, int32_t type) {
  const int32_t width = StreamWidthOfType(type);
  // The list is written only when the width differs, so a repeated call with the same type raises
  // no new change.
  if (list.GetValue() != width) list.SetValue(width);
  return width;
}

void CCorvellJqmMultiCodecPlatformCamera::SetResolutionByType(int32_t type) {
  // Sets the default size of the first stream; the alternate setter below works on the current
  // size instead.
  SetWidthOfType(m_DefaultResolution, type);
}

void CCorvellJqmMultiCodecPlatformCamera::SetSecondaryResolutionByType(int32_t type) {
  SetWidthOfType(m_DefaultResolutionSecondary, type);
}

void CCorvellJqmMultiCodecPlatformCamera::SetAlternateResolutionByType(int32_t type) {
  SetWidthOfType(m_Resolution, type);
}

void CCorvellJqmMultiCodecPlatformCamera::SetAlternateSecondaryResolutionByType(int32_t type) {
  // The current size of the second stream; its default is left as it is.
  SetWidthOfType(m_ResolutionSecondary, type);
}
