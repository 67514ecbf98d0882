#pragma once
// The codec sides under test: a family class with its state opened to the tests, the frames
// it stored, and byte fixtures of the three stream formats.

#include <cstdint>
#include <string>
#include <vector>

#include "core/camera/CorvellPanTiltHead.h"
#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/jqm/CorvellJqmH264Camera.h"
#include "core/drivers/jqm/CorvellJqmJpgCamera.h"
#include "core/drivers/jqm/CorvellJqmMpeg4Camera.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "platform/os/tests/support/PeerProcess.h"

// A stored frame, taken apart.
struct SStoredFrame {
  SImageInfo Info;
  std::string Data;
  std::string Position;  // the tag-5 bytes, empty without
  CDateTime Time;
  bool Key = false;
};

inline SStoredFrame TakeApart(const CDeviceFrame& parts, CDateTime time, bool key) {
  SStoredFrame frame;
  frame.Time = time;
  frame.Key = key;
  for (int32_t i = 0; i < parts.GetSize(); ++i) {
    const CTaggedDataArray& part = parts[i];
    if (part.GetTag() == eFramePartImageInfo) frame.Info.Read(part);
    if (part.GetTag() == eFramePartImageData) frame.Data = part.ToString();
    if (part.GetTag() == eFramePartCameraPosition) frame.Position = part.ToString();
  }
  return frame;
}

// Every frame in the ring buffer, oldest first.
inline std::vector<SStoredFrame> StoredFrames(CFrameRingBuffer& buffer) {
  std::vector<SStoredFrame> frames;
  if (buffer.GetCount() == 0) return frames;
  for (int32_t index = buffer.GetOldestIndex();; ++index) {
    CDeviceFrame parts;
    CDateTime time;
    bool key = false;
    if (buffer.GetFrameByIndex(index, parts, nullptr, &time)) {
      buffer.GetEntryInfo(index, nullptr, &key);
      frames.push_back(TakeApart(parts, time, key));
    }
    if (index == buffer.GetNewestIndex()) break;
  }
  return frames;
}

// A zoom table for the position records: 100 per zoom step, both ways.
inline bool TestZoomTable(int32_t zoom, int32_t& horizontal, int32_t& vertical, int32_t, int32_t) {
  horizontal = 100 * zoom;
  vertical = 75 * zoom;
  return true;
}

template <class TFamily>
class CTestFamilyCamera : public TFamily {
 public:
  explicit CTestFamilyCamera(bool quiet = true)
      : CCamera(quiet), CCorvellJqmCamera(quiet, 0), TFamily(quiet, 0) {
    RegisterCorvellZoomToViewAngle(&TestZoomTable);
    this->Create(nullptr, nullptr, nullptr);
    this->FillResolutionList();
    this->FillFrameRateList();
    this->FillQualityList();
  }
  ~CTestFamilyCamera() override { this->Close(true, false); }

  using TFamily::OnReceived;
  using TFamily::IsInquiryPending;
  CTcpIpPort& Port() { return dynamic_cast<CTcpIpPort&>(*this->m_Port); }
  void SetStreaming(bool on) { this->m_Streaming.store(on); }
  bool IsStreaming() { return this->m_Streaming.load(); }
  void SetInquiryPending(bool on) { this->m_InquiryPending.store(on); }
  void SetFirmware(uint16_t number) { this->m_FirmwareVersionNumber.store(number); }
  void SetAuthenticationFailed(bool on) { this->m_AuthenticationFailed.store(on); }
  std::string Remainder() { return this->m_ReceiveRemainder.ToString(); }
  int32_t IdleWait() { return this->m_IdleWait.load(); }
  CFrameRingBuffer& Frames() { return *this->m_RingBuffer; }
  // Every frame in the ring buffer, oldest first.
  std::vector<SStoredFrame> Stored() { return StoredFrames(*this->m_RingBuffer); }
  // The queued commands, taken off the queue: description and address.
  std::vector<std::string> TakeQueued() {
    std::vector<std::string> taken;
    CCommandBlock command;
    while (this->PopCommand(command)) taken.push_back(command.GetDescription() + "|" + command.Address.ToString());
    return taken;
  }
  // A frame request as it was queued, with its info record.
  CCommandBlock TakeFrameRequest() {
    CCommandBlock command;
    while (this->PopCommand(command)) {
      if (command.GetDescription() == "Request Frame") return command;
    }
    return CCommandBlock();
  }
  // The position record the driver makes of a "CamPos: " text.
  std::string PositionOf(const std::string& text) {
    CDeviceFrame parts;
    this->ParseCamPos(CStdStr(text.c_str()), parts);
    return parts.GetSize() > 0 ? parts[0].ToString() : std::string();
  }

  TProperty<int32_t>& Interval() { return this->m_Interval; }
  TProperty<int32_t>& DefaultInterval() { return this->m_DefaultInterval; }
  TListProperty<int32_t>& Resolution() { return this->m_Resolution; }
  TListProperty<int32_t>& DefaultResolution() { return this->m_DefaultResolution; }
  TProperty<int32_t>& ImageQuality() { return this->m_ImageQuality; }
  TProperty<int32_t>& DefaultImageQuality() { return this->m_DefaultImageQuality; }
  TProperty<int32_t>& ColorLevel() { return this->m_ColorLevel; }
  TProperty<bool>& StreamMode() { return this->m_StreamMode; }
  TListProperty<int32_t>& TvStandard() { return this->m_TvStandard; }
  TProperty<int32_t>& CameraPlatform() { return this->m_CameraPlatform; }
  TListProperty<int32_t>& List(const char* name) {
    return dynamic_cast<TListProperty<int32_t>&>(*this->FindProperty(name, false, false));
  }
  int32_t IndexOf(const IProperty& property) { return this->FindPropertyIndex(&property); }
};

using CTestJpgCamera = CTestFamilyCamera<CCorvellJqmJpgCamera>;
using CTestMpeg4Camera = CTestFamilyCamera<CCorvellJqmMpeg4Camera>;
using CTestH264Camera = CTestFamilyCamera<CCorvellJqmH264Camera>;

// The smallest JPEG the size reader takes: SOI, a baseline frame header of the size, EOI.
inline std::string TinyJpeg(int32_t width, int32_t height, char filler = 'x') {
  std::string jpeg = "\xFF\xD8\xFF\xC0";
  jpeg += std::string("\x00\x11\x08", 3);
  jpeg += static_cast<char>(height >> 8);
  jpeg += static_cast<char>(height & 0xFF);
  jpeg += static_cast<char>(width >> 8);
  jpeg += static_cast<char>(width & 0xFF);
  jpeg += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  jpeg += std::string(8, filler);
  jpeg += "\xFF\xD9";
  return jpeg;
}

inline std::string PartHeader(const std::string& camPos = "") {
  std::string header = "\r\n--myboundary\r\nContent-Type: image/jpeg\r\n";
  if (!camPos.empty()) header += camPos + "\r\n";
  return header + "\r\n";
}

// A start code with its code byte, and the bytes that follow it.
inline std::string Code(uint8_t code, const std::string& payload = "") {
  return std::string("\x00\x00\x01", 3) + static_cast<char>(code) + payload;
}

// An MPEG-4 video object plane of the coding byte; an H.264 unit of the header byte.
inline std::string Vop(uint8_t coding, const std::string& payload = "abcd") {
  return Code(0xB6, std::string(1, static_cast<char>(coding)) + payload);
}
inline std::string Nal(uint8_t header, const std::string& payload = "data") { return Code(header, payload); }

inline CCommandBlock FrameRequestReply(const std::string& body) {
  CCommandBlock reply;
  reply.Data = CDataArray(body.data(), static_cast<int32_t>(body.size()));
  return reply;
}

// ffprobe's picture types of the frames of the file, and any complaint it made.
inline std::vector<std::string> Probe(const std::string& format, const std::string& path) {
  CPeerProcess probe;
  std::vector<std::string> lines;
  if (!probe.Start({"/usr/bin/ffprobe", "-v", "error", "-f", format, "-show_entries", "frame=pict_type", "-of",
                    "csv=p=0", path},
                   true))
    return lines;
  std::string line;
  while (probe.ReadLine(line, 30000)) {
    // A frame with side data ends its line in a comma and is followed by an empty one.
    while (!line.empty() && line.back() == ',') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}
