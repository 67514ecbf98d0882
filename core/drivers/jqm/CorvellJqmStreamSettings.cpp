// What the codec sides share: their image settings, stream set-up and frame storing.

#include <algorithm>

#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/drivers/jqm/CorvellJqmCamera.h"
#include "core/drivers/jqm/JqmHttpChannel.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/drivers/jqm/JqmStreamCutting.h"
#include "core/runtime/LogRouter.h"
#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

// Gathers the pending image settings into one GET command, so several changes cost a single
// request, and clears each request as it is taken up. The result is true only when a command went
// out.
bool CCorvellJqmCamera::SendImageSettings(IProperty& property, const SImageSettingKeys& keys) {
  // After a failed login only the property passed in loses its request; other pending settings
  // keep theirs.
  if (m_AuthenticationFailed.load()) {
    property.RemoveRequest();
    const char* what = &property == &m_Interval        ? "image interval "
                       : &property == &m_Resolution    ? "image size"
                       : &property == &m_ImageQuality  ? "image quality"
                                                        : "color level";
    CStdStr text;
    text.Format("SendPropertyRequest: Will not set %s because of earlier authentication failure", what);
    Log(text.c_str(), eLogError);
    return false;
  }
  CStdStr path;
  // One setting equal to its default is enough to keep the temporary suffix off the whole command.
  bool equalsDefault = false;
  const auto append = [&](const char* key, int32_t value) {
    if (path.empty())
      path.Format("/command/%s?%s=%d", m_CgiName.c_str(), key, value);
    else
      path.AppendFormat("&%s=%d", key, value);
  };
  // The interval becomes a rate of 1000 / interval: 200 gives 5, 2000 gives 0 and is raised to 1,
  // and 10 gives 100 and is cut to 30 or 25. Interval 0 means the full rate and must be caught
  // before the division. Without a frame-rate key the request stays pending.
  if (keys.FrameRate != nullptr && m_Interval.IsRequestPending()) {
    m_Interval.RemoveRequest();
    const int32_t interval = m_Interval.GetValue();
    equalsDefault = equalsDefault || interval == m_DefaultInterval.GetValue();
    const int32_t limit = m_TvStandard.GetValue() == 1 ? 30 : 25;
    append(keys.FrameRate, interval == 0 ? limit : std::clamp(1000 / interval, 1, limit));
  }
  if (m_Resolution.IsRequestPending()) {
    m_Resolution.RemoveRequest();
    const int32_t value = m_Resolution.GetValue();
    equalsDefault = equalsDefault || value == m_DefaultResolution.GetValue();
    append(keys.ImageSize, value);
  }
  if (m_ImageQuality.IsRequestPending()) {
    m_ImageQuality.RemoveRequest();
    const int32_t value = m_ImageQuality.GetValue();
    equalsDefault = equalsDefault || value == m_DefaultImageQuality.GetValue();
    int32_t setting = 0;
    switch (keys.Codec) {
      // Maps the value onto 1 to the top quality in whole steps. With a top of 10 a step is 10, so
      // 75 gives 7, and 5 gives 0, raised to 1. With a top of 30 the step is 3, and 100 gives 33,
      // cut to 30. The max calls keep both divisors above zero.
      case EImageCodec::Jpeg: {
        const int32_t scale = std::max(m_MaximumJpegQuality, 1);
        setting = std::clamp(value / std::max(100 / scale, 1), 1, scale);
        break;
      }
      // The share of 2048 is taken first and fitted to the bit-rate list; the clamp comes last, so
      // the result stays within 64 to 2048 whatever the list holds. A value of 50 asks for 1024.
      case EImageCodec::Mpeg4:
        setting = std::clamp(jqm_lists::RaiseToItem(m_Mpeg4BitRateList, value * 2048 / 100), 64, 2048);
        break;
      // A straight line from 32 to 1536: 0 gives 32, 50 gives 32 + 752 = 784 and 100 gives 1536.
      case EImageCodec::H264:
        setting = std::clamp(32 + value * 1504 / 100, 32, 1536);
        break;
    }
    append(keys.Quality, setting);
  }
  if (m_ColorLevel.IsRequestPending()) {
    m_ColorLevel.RemoveRequest();
    const int32_t value = m_ColorLevel.GetValue();
    equalsDefault = equalsDefault || value == m_DefaultColorLevel.GetValue();
    // Whole steps of 15: 14 gives 0, 50 gives 3, and everything from 90 up gives 6.
    append("Saturation", std::clamp(value / 15, 0, 6));
  }
  if (path.empty()) return false;
  if (!equalsDefault) path.AppendFormat("&%s", m_TemporarySuffix.c_str());
  // Reached only with a setting to send, so a call with nothing pending doesn't break off a
  // running stream.
  EndStream();
  SendGetCommand(path.c_str(), ("Set " + property.GetName()).c_str(), CDataArray());
  m_InquiryPending.store(true);
  return true;
}

// The shared send handling runs first. A command other than a frame request then breaks off a
// running stream: the connection closes and the set-up is done anew with m_Streaming already
// false, because set-up such as SetUpStartCodeStream reads that flag.
void CCorvellJqmCamera::SendWithinStream(const CCommandBlock& command) {
  CCorvellJqmCamera::OnSend(command);
  if (command.GetDescription() != "Request Frame" && m_Streaming.load()) {
    CloseConnection();
    m_Streaming.store(false);
    SetUpStream(true);
  }
  // An address means a new request whose reply starts afresh, so bytes left from the reply before
  // must not end up in front of it. A frame request built without a path has no address and keeps
  // the remainder.
  if (!command.Address.IsEmpty()) {
    m_ReceiveRemainder.Release();
    m_PictureClock.Restart();
  }
}

// Switches the HTTP framing between start codes and plain replies according to m_Streaming, so the
// flag must be right before the call. Replies are joined only within a stream and for a request
// without a path. A flow controller or packetiser of another type is left as it is.
void CCorvellJqmCamera::SetUpStartCodeStream(bool withPath, std::initializer_list<uint32_t> boundaries,
                                             std::initializer_list<uint32_t> terminators) {
  const bool streaming = m_Streaming.load();
  const auto codes = [streaming](std::initializer_list<uint32_t> list) {
    CMultiArray<CDataArray> arrays;
    // Outside streaming the lists are empty, and setting them still matters: they replace the
    // codes of an earlier stream.
    if (!streaming) return arrays;
    for (const uint32_t code : list) {
      // Highest byte first, as the code stands in the stream: 0x000001B6 becomes 00 00 01 B6.
      const uint8_t bytes[4] = {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
                                static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
      arrays.Add(CDataArray(bytes, 4));
    }
    return arrays;
  };
  if (auto* flowController = dynamic_cast<CHttpFlowController*>(m_FlowController)) {
    flowController->SetNoLengthFraming(streaming);
    flowController->SetBoundaries(codes(boundaries));
    flowController->SetTerminators(codes(terminators));
  }
  if (auto* packetiser = dynamic_cast<CHttpPacketiser*>(m_Packetiser)) packetiser->SetJoinReplies(streaming && !withPath);
}

// Writes the width only when it differs, so a repeated type doesn't set the property again.
void CCorvellJqmCamera::SetStreamResolutionByType(int32_t type, bool alternate) {
  TListProperty<int32_t>& target = alternate ? m_Resolution : m_DefaultResolution;
  const int32_t width = StreamWidthOfType(type);
  if (target.GetValue() != width) target.SetValue(width);
}

// Sorts out replies before a codec side cuts them. If handled comes back true the result is final;
// only handled false with a true result means a frame reply of the wanted type, with info filled
// in. A frame of another type is dropped without an error.
bool CCorvellJqmCamera::ReadFrameRequest(const CCommandBlock& reply, const CCommandBlock& command, uint8_t type,
                                         const char* codecName, SImageInfo& info, bool& handled) {
  handled = true;
  if (command.GetDescription() != "Request Frame") return CCorvellJqmCamera::OnReceived(reply, command);
  if (!CDevice::OnReceived(reply, command)) return false;
  if (!info.Read(command.Info)) {
    Log("OnReceived: Can't retrieve Image Info from SendCommand", eLogError);
    return false;
  }
  if (info.FrameType != type) return true;
  // A null codecName skips this check, which allows frames outside streaming.
  if (codecName != nullptr && !m_Streaming.load()) {
    CStdStr text;
    text.Format("OnReceived: Can't be in non-streaming mode when requesting %s frames", codecName);
    Log(text.c_str(), eLogError);
    return false;
  }
  handled = false;
  return true;
}

// Takes info by value because MakeVideoFrameParts writes the size and length into it; the caller's
// copy stays as it was.
void CCorvellJqmCamera::StoreVideoFrame(const CDataArray& bytes, SImageInfo info, const CStdStr& camPos,
                                        SDecodedFrame& decoded, const char* kind) {
  RecordFrameStatistics(bytes.GetLength());
  CDeviceFrame parts = MakeVideoFrameParts(bytes, info, camPos, decoded);
  // 4 and 7 are what CutMpeg4Chunk and CutH264Chunk give to frames that are not intra or IDR;
  // other types are stored as key frames.
  const bool key = info.FrameType != 4 && info.FrameType != 7;
  const int32_t index = StoreFrame(parts, info.Time, key);
  if (index >= 0 && IsStoreLogged()) {
    CStdStr text;
    text.Format("OnReceived: Stored %s-frame of %d bytes in ringbuffer, index %ld", kind, bytes.GetLength(),
                static_cast<long>(index));
    Log(text.c_str(), eLogInfo);
  }
}

// The codec and bytes must be in decoded before the dimensions can be read from it. If that fails,
// info keeps the size it came with and the frame is still built. Info has to be final before
// ToDataArray packs it into the first part.
CDeviceFrame CCorvellJqmCamera::MakeVideoFrameParts(const CDataArray& bytes, SImageInfo& info, const CStdStr& camPos,
                                                    SDecodedFrame& decoded) {
  decoded.codec = info.FrameType;
  decoded.rotation = info.Rotation;
  decoded.compressed = bytes;
  int width = 0;
  int height = 0;
  if (GetVideoDimensions(decoded, width, height)) {
    info.Width = width;
    info.Height = height;
  }
  info.DataLength = static_cast<uint32_t>(bytes.GetLength());
  CDeviceFrame parts;
  parts.Add(CTaggedDataArray(eFramePartImageInfo, info.ToDataArray()));
  parts.Add(CTaggedDataArray(eFramePartImageData, bytes));
  if (!camPos.empty()) ParseCamPos(camPos, parts);
  return parts;
}

// Asked before the message is formatted, so a switched-off log costs no formatting per frame.
bool CCorvellJqmCamera::IsStoreLogged() {
  return !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, static_cast<CDevice*>(this));
}

// Types outside the three cases, such as 0 or 7 to 9, fall to 320.
int32_t CCorvellJqmCamera::StreamWidthOfType(int32_t type) {
  if (type >= 1 && type <= 6) return 160;
  if (type >= 10 && type <= 15) return 640;
  if (type == 16) return 384;
  return 320;
}

// Whole is set only after the last frame has passed. A refusal returns the chunk as it stands at
// that moment, possibly with Tail, Count and earlier frames already filled in, so Whole has to be
// looked at first.
CCorvellJqmCamera::SVideoChunk CCorvellJqmCamera::CutMpeg4Chunk(const CDataArray& data, const char* prefix,
                                                                bool resynchronise) {
  SVideoChunk chunk;
  std::vector<jqm_cutting::SRegion> frames;
  int32_t tail = 0;
  const auto refuse = [&](const char* text) {
    Log((CStdStr(prefix) + text).c_str(), eLogError);
    return chunk;
  };
  switch (jqm_cutting::CutMpeg4Frames(data.GetData(), data.GetLength(), frames, tail, nullptr, resynchronise)) {
    case jqm_cutting::ECutResult::BadStart:
      return refuse(
          "Next MPEG4 frame doesn't start with Visual Object Sequence, User Data or Video Object Plane code");
    case jqm_cutting::ECutResult::NoFrames:
      return refuse("No MPEG frames present");
    case jqm_cutting::ECutResult::Ok:
      break;
  }
  chunk.Tail = tail;
  chunk.Count = static_cast<int32_t>(frames.size());
  for (const jqm_cutting::SRegion& region : frames) {
    SVideoChunk::SFrame frame;
    const jqm_cutting::EMpeg4Frame type = jqm_channel::TakeMpeg4Frame(data, region, frame.Bytes, frame.CamPos);
    if (const char* complaint = jqm_channel::Mpeg4FrameComplaint(type)) return refuse(complaint);
    // Types with a complaint are gone by now, so 4 marks the P frames, the value StoreVideoFrame
    // tests for.
    frame.FrameType = type == jqm_cutting::EMpeg4Frame::Intra ? 3 : 4;
    chunk.Frames.push_back(frame);
  }
  chunk.Whole = true;
  return chunk;
}

// Whole has the same meaning as in CutMpeg4Chunk, but the frame bytes stay uncut: a position is
// copied out and also remains in the data.
CCorvellJqmCamera::SVideoChunk CCorvellJqmCamera::CutH264Chunk(const CDataArray& data, const char* noFrames) {
  SVideoChunk chunk;
  std::vector<jqm_cutting::SRegion> frames;
  int32_t tail = 0;
  uint32_t badCode = 0;
  switch (jqm_cutting::CutH264Frames(data.GetData(), data.GetLength(), frames, tail, &badCode)) {
    case jqm_cutting::ECutResult::BadStart: {
      CStdStr text;
      text.Format("OnReceived: Next H264 frame doesn't start code (%08x)", badCode);
      Log(text.c_str(), eLogError);
      return chunk;
    }
    case jqm_cutting::ECutResult::NoFrames:
      Log(noFrames, eLogError);
      return chunk;
    case jqm_cutting::ECutResult::Ok:
      break;
  }
  chunk.Tail = tail;
  chunk.Count = static_cast<int32_t>(frames.size());
  for (const jqm_cutting::SRegion& region : frames) {
    const int32_t length = region.End - region.Begin;
    const jqm_cutting::SH264FrameInfo analysed = jqm_cutting::AnalyseH264Frame(data.GetData(region.Begin), length);
    if (analysed.Type == jqm_cutting::EH264Frame::TooShort) {
      Log(data.GetAt(region.Begin + 3) == 0x27 ? "OnReceived: Not enough data in IDR-Picture to read coding type"
                                               : "OnReceived: Not enough data in P-Picture to read coding type",
          eLogError);
      return chunk;
    }
    SVideoChunk::SFrame frame;
    frame.Bytes = data.SubArray(region.Begin, length);
    frame.FrameType = analysed.Type == jqm_cutting::EH264Frame::Idr ? 5 : 7;
    // The position's offsets count from the start of the frame, not of data, because the analysis
    // was given the frame's first byte. Hence the text is read from frame.Bytes.
    if (analysed.CamPos.End > analysed.CamPos.Begin)
      frame.CamPos = frame.Bytes.ToString(analysed.CamPos.Begin, analysed.CamPos.End - analysed.CamPos.Begin).c_str();
    chunk.Frames.push_back(frame);
  }
  chunk.Whole = true;
  return chunk;
}
