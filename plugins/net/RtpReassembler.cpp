/*
 * Receives RTP packets into a ring, orders them by time stamp and sequence number, and hands out
 * one frame for each successful read. ReadFrame looks first at the packets it holds and receives
 * more only when the oldest frame is not ready; Assemble then joins the payloads as the codec
 * needs. m_Packets holds offsets into the ring, so a record has to go once its bytes are
 * overwritten. m_LastSequence links each frame to the one before; when that link breaks, MPEG-4
 * and H.264 hold frames back until a key frame. Begin has to succeed before any read.
 */
#include "plugins/net/RtpReassembler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/RtpJpeg.h"
#include "plugins/net/RtpPacketSource.h"

namespace plugins {

namespace {

constexpr int32_t kPacketRoom = 65536;
// 26 is RTP's fixed number for JPEG; the other two lie in the range that a session assigns freely.
constexpr uint8_t kJpegPayload = 26;
constexpr uint8_t kMpeg4Payload = 96;
constexpr uint8_t kH264Payload = 105;
constexpr uint32_t kFallbackClockRate = 90000;
// Goes before each H.264 unit, since RTP carries units without start codes.
constexpr unsigned char kStartCode[] = {0, 0, 0, 1};

// Time stamps and sequence numbers are compared by their difference, so that both may wrap.
bool IsBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

CRtpReassembler::CRtpReassembler(CCameraHttpClient& client, CMediaStreamReader& reader, IRtpPacketSource& source)
    : m_Client(client), m_Reader(reader), m_Source(source) {}

CRtpReassembler::~CRtpReassembler() = default;

// After this any sequence number may open the stream, and MPEG-4 and H.264 wait for a key frame.
// False means there was no memory for the ring.
bool CRtpReassembler::Begin(bool playback, int32_t timeoutMs, os::CWaitable* stop) {
  // A restart keeps the ring: no packet in it is used again.
  if (!m_Ring) m_Ring.reset(new (std::nothrow) unsigned char[kRingBytes]);
  m_RingOffset = 0;
  m_Packets.clear();
  m_LastSequenceKnown = false;
  m_WaitForKeyFrame = true;
  m_Playback = playback;
  m_FirstFrame = true;
  m_BaseTimestamp = 0;
  m_TimeoutMs = timeoutMs;
  m_Stop = stop;
  return m_Ring != nullptr;
}

// Reads give kLibDNoFrame from here on, until Begin makes a new ring.
void CRtpReassembler::End() {
  m_Ring.reset();
  m_Packets.clear();
}

// The names must match exactly. Another name, or a closed source, returns without receiving.
int32_t CRtpReassembler::ReadRtpFrame(const std::string& codecName, FrameQueueEntry& entry) {
  if (!m_Source.IsRtpOpen()) return kLibDNothingDone;
  if (codecName == "JPEG") return ReadFrame(ECodec::Jpeg, entry);
  if (codecName == "MPEG4") return ReadFrame(ECodec::Mpeg4, entry);
  if (codecName == "H.264") return ReadFrame(ECodec::H264, entry);
  return kLibDNothingDone;
}

// The list is sorted, so the packets of the oldest frame stand together at its front. An empty
// list gives 0.
size_t CRtpReassembler::GroupSize() const {
  size_t count = 0;
  while (count < m_Packets.size() && m_Packets[count].Timestamp == m_Packets.front().Timestamp) ++count;
  return count;
}

// Searches from the back, where a packet that arrives in order belongs. The signed 16-bit
// difference keeps the order across the wrap: 65535 goes before 0, as their difference is -1.
void CRtpReassembler::Insert(const SPacket& packet) {
  const auto comesAfter = [&packet](const SPacket& other) {
    if (other.Timestamp != packet.Timestamp) return IsBefore(packet.Timestamp, other.Timestamp);
    return static_cast<int16_t>(packet.Sequence - other.Sequence) < 0;
  };
  auto at = m_Packets.end();
  while (at != m_Packets.begin() && comesAfter(*(at - 1))) --at;
  m_Packets.insert(at, packet);
}

// Packets with exactly this time stamp go too. The result tells the caller whether anything was
// lost.
bool CRtpReassembler::RemoveOlderThan(uint32_t timestamp) {
  const size_t before = m_Packets.size();
  std::erase_if(m_Packets, [timestamp](const SPacket& p) { return !IsBefore(timestamp, p.Timestamp); });
  return m_Packets.size() != before;
}

// Drops the records whose bytes a new datagram has overwritten. It must run before the new packet
// is inserted, or that packet would remove itself.
void CRtpReassembler::RemoveOverlapped(int32_t offset, int32_t length) {
  const size_t before = m_Packets.size();
  bool lostLast = false;
  std::erase_if(m_Packets, [&](const SPacket& p) {
    const bool overlaps = p.Offset < offset + length && offset < p.Offset + p.Length;
    if (overlaps && m_LastSequenceKnown && p.Sequence == m_LastSequence) lostLast = true;
    return overlaps;
  });
  if (m_Packets.size() != before && lostLast) LoseContinuity();
}

// For codecs whose frames build on earlier ones: the next frame may start at any number but is
// held back until a key frame. JPEG clears only m_LastSequenceKnown, as each picture stands alone.
void CRtpReassembler::LoseContinuity() {
  m_LastSequenceKnown = false;
  m_WaitForKeyFrame = true;
}

int32_t CRtpReassembler::ReadFrame(ECodec codec, FrameQueueEntry& entry) {
  entry.length = 0;
  entry.kind = codec == ECodec::Jpeg ? kLibDFrameJpeg : kLibDFrameUnknown;
  if (!m_Ring) return kLibDNoFrame;
  if (!entry.data || entry.capacity < 4) return kLibDNothingDone;
  const uint8_t payloadType = codec == ECodec::Jpeg ? kJpegPayload : codec == ECodec::Mpeg4 ? kMpeg4Payload : kH264Payload;
  const uint32_t rate = m_Source.ClockRate() > 0 ? static_cast<uint32_t>(m_Source.ClockRate()) : kFallbackClockRate;
  // 1.2 seconds in clock ticks: 108000 at a rate of 90000.
  const uint32_t maximumAge = rate * 6 / 5;
  for (;;) {
    // The oldest frame, once its marker came and no packet of it is missing.
    if (const size_t count = GroupSize(); count > 0) {
      // Packets may come out of order, so the marker can be here while earlier ones are still
      // missing.
      const bool complete = std::any_of(m_Packets.begin(), m_Packets.begin() + static_cast<ptrdiff_t>(count),
                                        [](const SPacket& p) { return p.Marker; });
      const uint16_t first = m_Packets.front().Sequence;
      const uint16_t last = m_Packets[count - 1].Sequence;
      // Duplicates are kept out, so the count alone proves that none is missing. The cast handles
      // the wrap: 65534 to 1 gives 4.
      const bool gapless = count == static_cast<uint16_t>(last - first + 1);
      const bool continues = !m_LastSequenceKnown || first == static_cast<uint16_t>(m_LastSequence + 1);
      if (complete && gapless && continues) return Assemble(codec, count, entry);
      // Without its marker a frame is not given up here; it stays until it is too old.
      if (complete && m_Packets.size() > count) {
        // A later frame has begun: what this one misses is lost, not late.
        if (codec == ECodec::Jpeg) {
          m_LastSequenceKnown = false;
        } else {
          LoseContinuity();
        }
        m_Packets.erase(m_Packets.begin(), m_Packets.begin() + static_cast<ptrdiff_t>(count));
        continue;
      }
    }

    // A packet is not split at the ring's end: with less than 65536 bytes left, writing starts at
    // the front again, over packets received earlier.
    if (m_RingOffset + kPacketRoom > kRingBytes) m_RingOffset = 0;
    SRtpPacket packet;
    const int32_t received = m_Source.ReceiveRtpPacket(m_Ring.get() + m_RingOffset, kPacketRoom, m_TimeoutMs, m_Stop, packet);
    if (received < 0) return m_Client.GetLastErrorCode();
    if (received == 0) return m_Reader.NothingYet();
    // Comes before the packet is judged, since a rejected datagram has overwritten those bytes
    // just the same.
    RemoveOverlapped(m_RingOffset, received);
    // A datagram without a whole header, or of another stream, takes no room.
    if (packet.payloadLength < 0 || packet.payloadType != payloadType) {
      // Packets of another kind keep the receive from timing out, so the silence is checked here,
      // or the loop could run on without end.
      if (m_Reader.IsSilentTooLong()) return m_Reader.TimedOut();
      continue;
    }
    const unsigned char* payload = packet.data + packet.payloadOffset;
    bool marker = packet.marker;
    // The camera marks its configuration packet, which starts a frame rather than ends one.
    if (codec == ECodec::Mpeg4 && packet.payloadLength >= 5 && packet.payloadLength <= 171 && payload[0] == 0 &&
        payload[1] == 0 && payload[2] == 1 && payload[3] == 0xB0) {
      marker = false;
    }
    // A second copy would make the count larger than the sequence range, and the frame would never
    // pass as gapless.
    const bool duplicate = std::any_of(m_Packets.begin(), m_Packets.end(), [&packet](const SPacket& p) {
      return p.Sequence == packet.sequence && p.Timestamp == packet.timestamp;
    });
    if (duplicate) continue;
    Insert({m_RingOffset, received, packet.payloadOffset, packet.payloadLength, marker, packet.sequence,
            packet.timestamp});
    // Only an accepted packet moves the offset; the next datagram overwrites a rejected one.
    m_RingOffset += received;
    // Age is measured from the packet just received: at 90000 ticks, a time stamp of 200000 drops
    // everything up to 92000. This frees the list of a frame whose marker never came.
    if (RemoveOlderThan(packet.timestamp - maximumAge)) {
      if (codec == ECodec::Jpeg) {
        m_LastSequenceKnown = false;
      } else {
        LoseContinuity();
      }
      // Packets that never make up a whole frame would otherwise keep the loop going.
      if (m_Reader.IsSilentTooLong()) return m_Reader.TimedOut();
    }
  }
}

// Live streams, and playback without a known clock rate after the first frame, get a time of 0.
void CRtpReassembler::SetFrameTime(uint32_t timestamp, FrameQueueEntry& entry) {
  entry.seconds = entry.microseconds = 0;
  if (!m_Playback) return;
  const SRtspClock& base = m_Source.ClockBase();
  // A time stamp before the base starts the count anew from the recording's start.
  if (m_FirstFrame || IsBefore(timestamp, m_BaseTimestamp)) {
    m_FirstFrame = false;
    m_BaseTimestamp = timestamp;
    entry.seconds = static_cast<int32_t>(base.Seconds);
    entry.microseconds = base.Microseconds;
    return;
  }
  const int64_t rate = m_Source.ClockRate();
  if (rate <= 0) return;
  // The unsigned difference is right even when the time stamp has wrapped since the base.
  const int64_t elapsed = static_cast<uint32_t>(timestamp - m_BaseTimestamp);
  int64_t seconds = elapsed / rate + base.Seconds;
  // With a rate of 90000, 225000 ticks and a base of 10 s and 700000 us, this gives 12 s and
  // 1200000 us, carried over to 13 s and 200000 us.
  int64_t microseconds = (elapsed % rate) * 1000000 / rate + base.Microseconds;
  seconds += microseconds / 1000000;
  microseconds %= 1000000;
  entry.seconds = static_cast<int32_t>(seconds);
  entry.microseconds = static_cast<int32_t>(microseconds);
}

// Uses up the first count packets whatever the outcome, so a damaged frame is not tried again. The
// caller has made sure that they are one frame without gaps.
int32_t CRtpReassembler::Assemble(ECodec codec, size_t count, FrameQueueEntry& entry) {
  const uint32_t timestamp = m_Packets.front().Timestamp;
  const uint16_t last = m_Packets[count - 1].Sequence;
  unsigned char* const out = entry.data.get();
  // Copies all or nothing: what does not fit leaves the entry as it was.
  const auto append = [&entry, out](const unsigned char* data, size_t length) {
    if (length > static_cast<size_t>(entry.capacity - entry.length)) return false;
    std::memcpy(out + entry.length, data, length);
    entry.length += static_cast<int32_t>(length);
    return true;
  };
  int32_t result = kLibDDone;
  bool fits = true;
  bool keyFrame = false;
  for (size_t i = 0; i < count && fits && result == kLibDDone; ++i) {
    const SPacket& p = m_Packets[i];
    const unsigned char* payload = m_Ring.get() + p.Offset + p.PayloadOffset;
    const auto length = static_cast<size_t>(p.PayloadLength);
    switch (codec) {
      case ECodec::Jpeg:
        if (i == 0) {
          std::string block;
          // Bytes 1 to 3 of the RTP JPEG header, behind the leading block if there is one, are the
          // fragment offset. Unless it is 0, the picture's beginning is missing and no header can
          // be built.
          const bool firstFragment = length >= 8 && (payload[0] == 0xFF && payload[1] == 0xD8
                                                         ? length >= kJpegLeadingBlockBytes + 8 &&
                                                               payload[kJpegLeadingBlockBytes + 1] == 0 &&
                                                               payload[kJpegLeadingBlockBytes + 2] == 0 &&
                                                               payload[kJpegLeadingBlockBytes + 3] == 0
                                                         : payload[1] == 0 && payload[2] == 0 && payload[3] == 0);
          const SPictureSize size = m_Source.PictureSize();
          entry.length = firstFragment ? RebuildJpegFrame(out, entry.capacity, payload, p.PayloadLength, &block,
                                                          size.Width, size.Height)
                                       : 0;
          if (entry.length == 0) {
            result = kLibDDamagedFrame;
            m_Client.SetLastErrorText("JPEG picture header damaged or picture size unknown");
          }
          // The block is used even when the picture itself could not be rebuilt.
          if (!block.empty()) {
            m_Reader.ParseCameraPosition(reinterpret_cast<const unsigned char*>(block.data()), block.size());
          }
        } else {
          // Later packets repeat the 8 header bytes, and 4 more for types 64 to 127; only the scan
          // data behind them is joined on.
          const size_t header = length >= 12 && payload[4] >= 64 && payload[4] <= 127 ? 12 : 8;
          fits = length >= header && append(payload + header, length - header);
        }
        break;
      case ECodec::Mpeg4: fits = append(payload, length); break;
      case ECodec::H264: {
        if (length < 1) break;
        const int32_t type = payload[0] & 0x1F;
        int32_t unitType = -1;
        if (type == 28 || type == 29) {
          // Fragmentation units; FU-B carries a decoding order number before the fragment.
          const size_t skip = type == 29 ? 4 : 2;
          if (length < skip) {
            fits = false;
            break;
          }
          // The unit's own header byte was split up: its upper bits come from the first byte, its
          // type from the second. 7C 85 gives 60 | 05 = 65, a key picture's slice.
          const unsigned char header = static_cast<unsigned char>((payload[0] & 0x60) | (payload[1] & 0x1F));
          // Only the fragment with the start bit writes a start code and header; the others
          // continue the same unit.
          if ((payload[1] & 0x80) != 0) {
            unitType = payload[1] & 0x1F;
            fits = append(kStartCode, sizeof kStartCode) && append(&header, 1);
          }
          fits = fits && append(payload + skip, length - skip);
        } else if (type >= 1 && type <= 23) {
          unitType = type;
          fits = append(kStartCode, sizeof kStartCode) && append(payload, length);
        } else {
          // Aggregation packets are not taken: the frame is dropped rather than held up.
          result = kLibDNothingDone;
        }
        if (unitType >= 0) {
          // The kind follows the last unit begun, while keyFrame remembers a type 5 anywhere in
          // the frame.
          entry.kind = unitType == 1 ? kLibDFrameH264 : unitType == 5 ? kLibDFrameH264Key : kLibDFrameUnknown;
          keyFrame = keyFrame || unitType == 5;
        }
        break;
      }
    }
  }
  m_Packets.erase(m_Packets.begin(), m_Packets.begin() + static_cast<ptrdiff_t>(count));
  // Set even for a frame that fails below, so that the next one is measured against it;
  // LoseContinuity then undoes this where the codec needs it.
  m_LastSequence = last;
  m_LastSequenceKnown = true;
  m_Reader.MarkFrame();
  if (!fits) {
    entry.length = 0;
    if (codec != ECodec::Jpeg) LoseContinuity();
    m_Client.SetLastErrorText("Frame too large");
    return kLibDFrameTooLarge;
  }
  if (result != kLibDDone) {
    entry.length = 0;
    if (codec != ECodec::Jpeg) LoseContinuity();
    return result;
  }
  // Packets without a byte of payload make no frame: there is nothing to hand out.
  if (entry.length == 0 && codec != ECodec::Jpeg) return kLibDNoFrame;
  // Runs before the wait for a key frame, so a frame held back below can still set the base time
  // of a playback.
  SetFrameTime(timestamp, entry);
  if (codec == ECodec::Jpeg) {
    // The scan ends with its end-of-image marker, which the packets need not carry.
    static constexpr unsigned char kEnd[] = {0xFF, 0xD9};
    if (entry.length < 2 || out[entry.length - 2] != 0xFF || out[entry.length - 1] != 0xD9) {
      if (!append(kEnd, sizeof kEnd)) return kLibDFrameTooLarge;
    }
    return kLibDDone;
  }
  if (codec == ECodec::Mpeg4) {
    // A start code is 00 00 01 and a value, so the fourth byte tells what the frame begins with.
    // B0 and B3 open a sequence or a group of pictures, where decoding can start.
    const int32_t code = entry.length >= 4 ? out[3] : -1;
    entry.kind = code == 0x01 || code == 0xB6 ? kLibDFrameMpeg4
                 : code == 0xB0 || code == 0xB3 ? kLibDFrameMpeg4Key
                                                : kLibDFrameUnknown;
    keyFrame = entry.kind == kLibDFrameMpeg4Key;
  }
  if (keyFrame) m_WaitForKeyFrame = false;
  // The packets are used up all the same; the caller just gets no frame until a key frame has
  // come.
  if (m_WaitForKeyFrame) return kLibDNoFrame;
  // In these codecs the position is looked for in the whole assembled frame, not in a block of its
  // own as with JPEG.
  m_Reader.ParseCameraPosition(out, static_cast<size_t>(entry.length));
  return kLibDDone;
}

}  // namespace plugins
