#pragma once
// The framing shared by the flow controllers that read recordings (the file camera's and the
// file microphone's): nothing is sent, and each "Request Frame" reads one frame package by
// the lengths the file stores. The format version of the file being read decides the
// layout; the device sets it whenever it reads a file header.

#include <cstdint>
#include <functional>
#include <utility>

#include "core/device/framing/FlowController.h"

struct SRecordingMedia;

// Bytes of the file behind the bytes received so far; negative when unknown.
using RemainingBytesSource = std::function<int64_t()>;

class CPort;

// What a file port's file holds behind its read position; -1 for a port that is no file
// port or knows neither.
RemainingBytesSource MakeFilePortRemainingBytes(CPort* port);

class CRecordingFlowController : public CFlowController {
 public:
  // Version 1 until a header is read.
  CRecordingFlowController(const SRecordingMedia& media, bool loggingOff);

  // Always an empty packet: a frame request writes nothing.
  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets, int32_t* packetIndex) override;
  // Version 2: the 16 bytes of the start-of-frame block, then its total length; versions 0
  // and 1: the info record, then its data length. False, logged, when the bytes cannot open
  // a package or the package would run past the file's end or the maximum receive size.
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                          int32_t* packetIndex) override;

  void SetVersion(int32_t version) { m_Version = version; }
  int32_t GetVersion() const { return m_Version; }
  // A package longer than what the file holds behind the read position is refused before
  // it is read.
  void SetRemainingBytesSource(RemainingBytesSource source) { m_RemainingBytes = std::move(source); }

 private:
  const SRecordingMedia& m_Media;
  int32_t m_Version = 1;
  RemainingBytesSource m_RemainingBytes;
};
