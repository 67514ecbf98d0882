/*
 * Streams MP3 from an encoder box over HTTP and cuts the bytes into single frames for the ring
 * buffer. RequestStream opens the stream or reads on in the open response; OnReceived joins each
 * reply to the bytes left from the one before and stores the whole frames it finds. A changed
 * setting goes out through SendPropertyRequest on a connection of its own, which ends the stream
 * until the next RequestStream opens it again. m_Streaming ties these together, and must be set
 * before SendGetCommand, which derives the transport's mode from it.
 */
#include "core/camera/BarixMp3Instreamer.h"

#include <cstring>

#include "core/device/DeviceCategory.h"
#include "core/media/Mp3Header.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr int32_t kTypeInstreamer = 31;
// Serves both as the largest reply the flow controller accepts and as the read size while
// streaming.
constexpr int32_t kMaxReceiveSize = 20000;
constexpr int32_t kLargestFrame = 10000;

// The "Sampling Frequency" values: the rate and the code the box's encoder command takes.
struct SFrequency {
  int32_t Hertz;
  int32_t Code;
};
// The position in this table is the value of the setting and also the offset of its text from
// 10509, so the order must match the texts in the constructor: value 4 is 22050 Hz, code 0, text
// 10513.
constexpr SFrequency kFrequencies[] = {{48000, 3}, {44100, 1}, {32000, 5}, {24000, 2}, {22050, 0}, {16000, 4}};
constexpr int32_t kFrequencyCount = static_cast<int32_t>(sizeof(kFrequencies) / sizeof(kFrequencies[0]));

}  // namespace

CBarixMp3Instreamer::CBarixMp3Instreamer(bool quiet)
    : CAudioDevice(quiet), m_TalkMode(false, eDeviceCategoryAudio, 0, 10500, "%d", 0) {
  m_Type.SetValue(kTypeInstreamer);
  SetName("Barix Instreamer");
  m_Manufacturer.SetValue(CStdStr("Barix"));

  CTextTable& texts = *CTextTable::GetInstance();
  texts.AddText(10500, "Talk Mode");
  texts.AddText(10501, "0 (Lowest)");
  // Quality q has the text 10501 + q. The loop fills 10502 to 10507; the two ends have wording of
  // their own.
  for (int32_t quality = 1; quality <= 6; ++quality) texts.AddText(10501 + quality, CStdStr().Format("%d", quality).c_str());
  texts.AddText(10508, "7 (Highest)");
  texts.AddText(10509, "MPEG1 / 48 kHz");
  texts.AddText(10510, "MPEG1 / 44.1 kHz");
  texts.AddText(10511, "MPEG1 / 32 kHz");
  texts.AddText(10512, "MPEG2 / 24 kHz");
  texts.AddText(10513, "MPEG2 / 22.05 kHz");
  texts.AddText(10514, "MPEG2 / 16 kHz");
  for (int32_t quality = 0; quality <= 7; ++quality) m_AudioQuality.AddItem(quality, 10501 + quality);
  m_AudioQuality.InitValue(3);
  for (int32_t frequency = 0; frequency < kFrequencyCount; ++frequency)
    m_SamplingFrequency.AddItem(frequency, 10509 + frequency);
  m_SamplingFrequency.InitValue(4);

  AddProperty(&m_TalkMode, true, false, true, true);
  AddProperty(&m_AudioQuality, true, true, true, true);
  AddProperty(&m_SamplingFrequency, true, true, true, true);
}

CBarixMp3Instreamer::~CBarixMp3Instreamer() = default;

void CBarixMp3Instreamer::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  CreateHttpTransport(kMaxReceiveSize);
  UnregisterLogCallers(true, true);
}

void CBarixMp3Instreamer::SetStreamingMode(bool pathGiven) {
  SetHttpStreamingMode(m_Streaming, pathGiven, kMaxReceiveSize);
}

// An empty path leaves the address unset, which means reading on in the open response. The info
// bytes travel with the command and are handed back to OnReceived with its reply.
void CBarixMp3Instreamer::SendGetCommand(const char* path, const char* description, const CDataArray& info) {
  const CStdStr target(path);
  SetStreamingMode(!target.empty());
  CCommandBlock command;
  if (!target.empty()) command.Address = CDataArray(("GET " + target).c_str());
  command.Info = info;
  command.SetDescription(description);
  QueueCommand(command, false);
}

bool CBarixMp3Instreamer::SendPropertyRequest(int32_t index) {
  IProperty* property = nullptr;
  CStdStr path;
  {
    CSimpleLockGuard guard(GetLock());
    property = GetProperty(index);
    if (property == &m_TalkMode) {
      // What the box does in talk mode is its own business: the command carries no value.
      m_TalkMode.RemoveRequest();
      path = m_Type.GetValue() == kTypeInstreamer ? "/rc.cgi?c=91" : "/rc.cgi?c=83";
    } else if (property == &m_AudioQuality || property == &m_SamplingFrequency) {
      // One command carries both settings, so both requests are cleared whichever of them led
      // here. Otherwise the other would send the same command again and break the stream a second
      // time.
      m_AudioQuality.RemoveRequest();
      m_SamplingFrequency.RemoveRequest();
      const int32_t frequency = m_SamplingFrequency.GetValue();
      const int32_t code = frequency >= 0 && frequency < kFrequencyCount ? kFrequencies[frequency].Code : 0;
      // The quality fills the upper four bits and the frequency code the lower: quality 7 at 48
      // kHz (code 3) gives 7 * 16 + 3 = 115.
      path.Format("/rc.cgi?e=%d", code + (m_AudioQuality.GetValue() & 15) * 16);
      // Forgets the rate of the old stream, so that GetSamplingFrequency answers with the selected
      // one until new frames are examined.
      m_DetectedSamplingFrequency = 0;
    } else {
      return false;
    }
    DropStreamConnection();
    m_Streaming = false;
  }
  SendGetCommand(path.c_str(), ("Set " + property->GetName()).c_str(), CDataArray());
  return true;
}

bool CBarixMp3Instreamer::RequestStream(os::CEvent* stopEvent) {
  SAudioInfo record;
  // The time of the request, not of the reply, is what the first frame of the reply is stamped
  // with, unless the time line is already past it.
  record.Time = CDateTime::Now();
  record.Codec = eAudioCodecMp3;
  const char* path = "";
  {
    CSimpleLockGuard guard(GetLock());
    m_Streaming = KeepStreamConnection(m_Streaming);
    if (!m_Streaming) {
      path = "/xstream";
      // A new stream must not be joined to the tail of the old one, nor continue its time line.
      m_ReceiveBuffer.Release();
      m_ResyncCount = 2;
      m_StreamEnd = CDateTime();
    }
    // Set only after the path was chosen from the old state, and before SendGetCommand reads it.
    m_Streaming = true;
  }
  SendGetCommand(path, kRequestStream, record.ToDataArray());
  return false;
}

bool CBarixMp3Instreamer::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  if (command.GetDescription() != kRequestStream) {
    // The answer to a setting counts as accepted when these letters stand anywhere in it.
    if (reply.Data.Find(CDataArray("ACK")) >= 0) return true;
    Log("OnReceived: Didn't receive acknowledge on command", eLogError);
    return false;
  }
  SAudioInfo record;
  if (!record.Read(command.Info)) {
    Log("OnReceived: Can't retrieve Audio Info from SendCommand", eLogError);
    return false;
  }
  // For example, three frames of 24 ms in a reply stamped 10.000 s end at 10.072 s. If the next
  // reply is stamped 10.050 s, its first frame gets 10.072 s; if stamped 10.100 s, it keeps that
  // time.
  CDateTime frameTime = record.Time;
  // A reply queued before the stream's time line had reached it (bytes that came in a
  // burst) continues the line instead of going back in time.
  if (frameTime < m_StreamEnd) frameTime = m_StreamEnd;

  const int32_t previous = m_ReceiveBuffer.GetLength();
  const CDataArray buffer = m_ReceiveBuffer.Concat(reply.Data);
  const int32_t length = buffer.GetLength();
  const uint8_t* data = buffer.GetData();
  const bool warned = !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogWarning, this);
  const bool informed = !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this);
  auto warn = [&](const char* format, auto... values) {
    if (!warned) return;
    CStdStr text;
    text.Format(format, values...);
    Log(text.c_str(), eLogWarning);
  };

  int32_t start = 0;
  // start is the first byte not yet dealt with. Leaving the loop keeps everything from there on
  // for the next reply, so a break means that more bytes are needed.
  while (start < length) {
    const void* found = std::memchr(data + start, 0xFF, static_cast<size_t>(length - start));
    if (found == nullptr) {
      // Nothing here can begin a frame: kept, such bytes would pile up for as long as the
      // stream sends no frame.
      warn("OnReceived: Dropped %d bytes without a FFh byte at position %d of %d, %d from last package",
           length - start, start, length, previous);
      m_ResyncCount = 2;
      start = length;
      break;
    }
    const auto position = static_cast<int32_t>(static_cast<const uint8_t*>(found) - data);
    // A header takes four bytes: with 100 bytes in the buffer, one that begins at 97 is incomplete
    // and has to wait.
    if (position > length - 4) break;
    if (position != start) {
      warn("OnReceived: Didn't directly hit a FFh byte on position %d, but instead on position %d of %d, %d from last "
           "package",
           start, position, length, previous);
      m_ResyncCount = 2;
    }
    // Stricter than the eleven sync bits of an MPEG audio header: the twelfth must be set too,
    // which lets MPEG-1 and MPEG-2 through but not MPEG-2.5.
    if ((data[position + 1] & 0xF0) != 0xF0) {
      warn("OnReceived: Didn't find a F0h pattern after FFh byte on position %d of %d, %d from last package", position,
           length, previous);
      m_ResyncCount = 2;
      start = position + 1;
      continue;
    }
    int size = 0;
    int bitRate = 0;
    int channels = 0;
    int frequency = 0;
    CTimeInterval duration;
    // A size below 1 would keep the loop from advancing, and one above the limit would hold back
    // the stream while waiting for a frame that a chance match announced.
    if (!ExamineMp3Header(data + position, &size, &bitRate, &duration, &channels, &frequency) || size < 1 ||
        size > kLargestFrame) {
      warn("OnReceived: Skipping bad MP3 frame header at position %d of %d, %d from last package", position, length,
           previous);
      m_ResyncCount = 2;
      // Moves on by a single byte, since the true header may begin within the four just rejected.
      start = position + 1;
      continue;
    }
    if (int64_t{position} + size > length) break;

    RecordFrameStatistics(size);
    // After a loss of sync, two valid frames in a row must pass before one is stored, so a chance
    // match does not reach the readers at once.
    if (m_ResyncCount <= 0) {
      record.Channels = channels;
      record.SamplingFrequency = frequency;
      record.BitRate = bitRate;
      const int32_t index = StoreAudioFrame(record, buffer.SubArray(position, size), frameTime);
      if (informed) {
        CStdStr text;
        text.Format(
            "OnReceived: Stored MP3 frame with index %d of size %d bytes, %d channel(s), samplerate %d bps, bitrate %d, "
            "timestamp %s, duration %s at position %d of %d, %d from last package",
            index, size, channels, frequency, bitRate, frameTime.Format("%h:%M:%S.%03L").c_str(),
            duration.FormatTokens("%h:%M:%S.%03L").c_str(), position, length, previous);
        Log(text.c_str(), eLogInfo);
      }
      frameTime += duration;
      // Kept across replies, so that the next one can tell how far the time line has come.
      m_StreamEnd = frameTime;
      CSimpleLockGuard guard(GetLock());
      // After a new selection, frames of the reply in hand may still have the old rate, so nothing
      // is learnt from them.
      if (!m_RateChanged && (channels != m_DetectedChannelCount || frequency != m_DetectedSamplingFrequency)) {
        m_DetectedChannelCount = channels;
        m_DetectedSamplingFrequency = frequency;
        // Tells the setting's listeners that the stream's format is known.
        m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
        // SetValue also raised a request. Left standing, it would send the encoder command and
        // drop the very stream that was just recognised.
        m_SamplingFrequency.RemoveRequest();
      }
    } else {
      warn("OnReceived: Skipping valid MP3 frame of size %d bytes, %d channel(s), samplerate %d bps, bitrate %d, "
           "timestamp %s, duration %s at position %d of %d, %d from last package",
           size, channels, frequency, bitRate, frameTime.Format("%h:%M:%S.%03L").c_str(),
           duration.FormatTokens("%h:%M:%S.%03L").c_str(), position, length, previous);
      // frameTime does not move here: a skipped frame takes up no time on the line.
      --m_ResyncCount;
    }
    start = position + size;
  }
  {
    CSimpleLockGuard guard(GetLock());
    // Cleared once per reply, so the next reply's frames may set the detected format again.
    m_RateChanged = false;
  }
  m_ReceiveBuffer = buffer.SubArray(start);
  return true;
}

// An error ends like disuse: after the pause the connection is dropped and the settings are
// requested anew.
void CBarixMp3Instreamer::OnError(const CCommandBlock& command, int32_t kind) {
  OnErrorWait(command, kind);
  OnDeviceNotUsed();
}

void CBarixMp3Instreamer::OnDeviceNotUsed() {
  DropStreamConnection();
  m_TalkMode.SetValue(true);
  // As in OnThreadStart, writing back the same value only raises the request again.
  m_AudioQuality.SetValue(m_AudioQuality.GetValue());
  m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
  m_Streaming = false;
}

// Zero means that no frame has been examined yet; until then the answer depends on the device
// type.
int32_t CBarixMp3Instreamer::GetChannelCount() {
  CSimpleLockGuard guard(GetLock());
  if (m_DetectedChannelCount != 0) return m_DetectedChannelCount;
  return m_Type.GetValue() == kTypeInstreamer ? 2 : 1;
}

// Not a plain getter: it also notices a changed selection. Going from value 4 to 0 discards the
// detected rate, returns 48000 at once and sets m_RateChanged, so that OnReceived does not bring
// the old rate back. A selection outside the table gives 0.
int32_t CBarixMp3Instreamer::GetSamplingFrequency() {
  CSimpleLockGuard guard(GetLock());
  const int32_t selected = m_SamplingFrequency.GetValue();
  // The first look only takes note: nothing was selected before it, so nothing changed
  // and the frequency learnt from the frames stands.
  if (selected != m_LastSelectedFrequency && m_LastSelectedFrequency != -1) {
    m_DetectedSamplingFrequency = 0;
    m_RateChanged = true;
  }
  m_LastSelectedFrequency = selected;
  if (m_DetectedSamplingFrequency != 0) return m_DetectedSamplingFrequency;
  return selected >= 0 && selected < kFrequencyCount ? kFrequencies[selected].Hertz : 0;
}
