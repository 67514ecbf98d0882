#pragma once
// A file device's worker thread in slow motion: each Pass runs one idle pass of a
// CRecordingPlayback and, when it asked for a frame, the transaction the device thread would
// run (the flow controller's lengths, the file port's reads, deciphering, storing), all on
// the test's thread. The clock is the test's.

#include <cstdint>
#include <string>

#include "core/device/RingBuffer.h"
#include "core/device/ports/FilePort.h"
#include "core/recordings/RecordingFlowControl.h"
#include "core/recordings/RecordingMedia.h"
#include "core/recordings/RecordingPlayback.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"

class CPlaybackDriver : public IRecordingPlaybackHost {
 public:
  explicit CPlaybackDriver(const SRecordingMedia& media = MovieRecordingMedia())
      : m_Media(media), m_Port(true), m_Flow(media, true), m_Playback(media, *this, m_Ring, [this](const CDataArray& block) {
          m_MaskingBlock = block;
          return block.GetLength() >= 14;
        }) {
    m_Ring.SetMinCount(media.RingCapacity);
    m_Ring.SetCapacity(media.RingCapacity);
    m_Playback.SetClock([this] { return m_Now; });
  }

  // A plain load: the file alone when `single`, else the series it belongs to.
  bool Load(const std::string& path, bool single = false, const CDateTime& desired = CDateTime()) {
    const CDateTime none;
    CStdStr name;
    const bool loaded = m_Playback.LoadFile(path.c_str(), nullptr, &none, &none, &desired, -1, single, name);
    m_DeviceName = name;
    return loaded;
  }

  // One idle pass and its transaction; true when a frame was asked for.
  bool Pass() {
    if (!Idle()) return false;
    Read();
    return true;
  }

  // The two halves of a pass, between which the caller may look as the core's threads do:
  // the idle pass (true when it asked for a frame), and the reading of the frame asked for.
  bool Idle() {
    m_Queued = false;
    m_Playback.OnIdle(nullptr);
    return m_Queued;
  }
  void Read() {
    ++m_Requests;
    CDataArray buffer;
    for (;;) {
      int32_t number = 0;
      int32_t index = 0;
      if (!m_Flow.GetNumberToReceive(number, buffer, CDataArray(), &index)) {
        m_Playback.OnReadError(eDeviceErrorFlowController);
        return;
      }
      if (number == 0) break;
      if (m_Port.Receive(buffer, number, nullptr) <= 0) {
        m_Playback.OnReadError(eDeviceErrorReceiving);
        return;
      }
    }
    if (m_Port.DecryptPackage(buffer) == 0) {
      m_Playback.OnReadError(eDeviceErrorReceiving);
      return;
    }
    m_Playback.OnFrameReceived(buffer);
  }

  // Passes until one asks for nothing and switched no file (at most `limit`); the passes run.
  int32_t Settle(int32_t limit = 20000) {
    int32_t passes = 0;
    while (passes < limit) {
      m_IdleWait = 300;
      const bool queued = Pass();
      ++passes;
      if (!queued && m_IdleWait != 0) break;
    }
    return passes;
  }

  // The frame a caller with that last index gets now: its index (-1 none), time and type.
  int32_t Take(int32_t last, CDateTime* time = nullptr, int32_t* type = nullptr) {
    CDeviceFrame parts;
    CDateTime frameTime;
    const int32_t index = m_Playback.TakeCurrentFrame(last, &parts, &frameTime);
    if (time != nullptr) *time = frameTime;
    if (type != nullptr) *type = index < 0 || parts.GetSize() == 0 ? -1 : parts[0].GetByte(16);
    return index;
  }

  void PlaybackLog(const char* text, uint32_t level) override {
    if (level == 1) m_Errors += std::string(text) + "\n";
  }
  bool IsPlaybackLogEnabled(uint32_t level) override { return false; }
  CFilePort* GetPlaybackPort() override { return &m_Port; }
  void OnRecordingHeader(int32_t version, bool hasMaskingBlock) override {
    m_Flow.SetVersion(version);
    if (!hasMaskingBlock) m_MaskingBlock.Release();
  }
  void SetPlaybackIdleWait(int32_t milliseconds) override { m_IdleWait = milliseconds; }
  void QueueFrameRequest() override { m_Queued = true; }
  void RecordPlaybackFrame(int32_t bytes) override {}
  void RequestPlaybackFinish() override { m_Finished = true; }

  const SRecordingMedia& m_Media;
  CFilePort m_Port;
  CRecordingFlowController m_Flow;
  CFrameRingBuffer m_Ring;
  CRecordingPlayback m_Playback;
  CDateTime m_Now{134110377300000000};  // 2025-12-24 08:15:30 UTC, the makers' default start
  CDataArray m_MaskingBlock;
  CStdStr m_DeviceName;
  std::string m_Errors;
  int32_t m_IdleWait = 300;
  int32_t m_Requests = 0;
  bool m_Queued = false;
  bool m_Finished = false;
};
