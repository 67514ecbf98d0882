#pragma once
// Whole video frames from the RTP packets of an RTSP stream: packets are received straight
// into a ring of packet memory, kept in order of time stamp and sequence number (both
// compared so that they may wrap), and the packets of the oldest time stamp become a frame
// once its marker has come and no packet is missing: a JPEG picture rebuilt from its RTP
// JPEG headers (payload type 26), an MPEG-4 frame (96) or an H.264 access unit with start
// codes (105). Packets older than the maximum age (1.2 s of the stream's clock) are
// dropped, so lost packets never stall the stream; MPEG-4 and H.264 then wait for the next
// key frame. Only the stream thread reads; the caller's thread begins and ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {
class CWaitable;
}

namespace plugins {

class CCameraHttpClient;
class CMediaStreamReader;
class IRtpPacketSource;
struct FrameQueueEntry;

class CRtpReassembler {
 public:
  static constexpr int32_t kRingBytes = 2097152;

  // The packets come from the source (the RTSP session), whose clock times the frames.
  CRtpReassembler(CCameraHttpClient& client, CMediaStreamReader& reader, IRtpPacketSource& source);
  ~CRtpReassembler();
  CRtpReassembler(const CRtpReassembler&) = delete;
  CRtpReassembler& operator=(const CRtpReassembler&) = delete;

  // Makes the ring (a restart keeps it) and forgets every packet; nothing is delivered
  // before a key frame.
  // A played recording's frames get their time from the source's clock.
  bool Begin(bool playback, int32_t timeoutMs, os::CWaitable* stop);
  void End();

  // One frame by the codec name ("JPEG", "MPEG4", "H.264"); 0 for another name or without
  // an open packet source. The status as the frame queue takes it.
  int32_t ReadRtpFrame(const std::string& codecName, FrameQueueEntry& entry);

 private:
  enum class ECodec { Jpeg, Mpeg4, H264 };
  struct SPacket {
    int32_t Offset;  // in the ring
    int32_t Length;
    int32_t PayloadOffset;
    int32_t PayloadLength;
    bool Marker;
    uint16_t Sequence;
    uint32_t Timestamp;
  };

  int32_t ReadFrame(ECodec codec, FrameQueueEntry& entry);
  // The packets at the list's front that share its first time stamp.
  size_t GroupSize() const;
  void Insert(const SPacket& packet);
  // Removes the packets older than the time stamp: true when any went.
  bool RemoveOlderThan(uint32_t timestamp);
  void RemoveOverlapped(int32_t offset, int32_t length);
  void LoseContinuity();
  int32_t Assemble(ECodec codec, size_t count, FrameQueueEntry& entry);
  void SetFrameTime(uint32_t timestamp, FrameQueueEntry& entry);

  CCameraHttpClient& m_Client;
  CMediaStreamReader& m_Reader;
  IRtpPacketSource& m_Source;
  std::unique_ptr<unsigned char[]> m_Ring;
  int32_t m_RingOffset = 0;
  std::vector<SPacket> m_Packets;
  bool m_LastSequenceKnown = false;
  uint16_t m_LastSequence = 0;
  bool m_WaitForKeyFrame = true;
  bool m_Playback = false;
  bool m_FirstFrame = true;
  uint32_t m_BaseTimestamp = 0;
  int32_t m_TimeoutMs = 0;
  os::CWaitable* m_Stop = nullptr;
};

}  // namespace plugins
