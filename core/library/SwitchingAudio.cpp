/*
 * Turns a library object's audio stream into stored frames and keeps the library's codec in step
 * with the device's properties. Property requests rewrite m_AudioSetting and queue "Set
 * Parameters", which OnSend hands to the library. While that is pending, OnIdleCommand holds back;
 * afterwards each idle call starts the stream if needed and queues "Request Stream", whose reply
 * makes OnReceived fetch one block and cut it into chunks. m_CarryBuffer and m_NextChunkTime link
 * one block to the next. Repeated time-outs and library errors go through OnDeviceNotUsed, which
 * stops the stream so that a later idle call can start it again.
 */
#include "core/library/SwitchingAudio.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"
#include "platform/os/Event.h"
#include "platform/os/Waitable.h"
#include "plugins/base/LibraryDevice.h"

namespace {

constexpr const char* kSetParameters = "Set Parameters";
constexpr const char* kRequestStream = "Request Stream";
constexpr int32_t kReceiveBufferBytes = 8192;
constexpr int32_t kDefaultChunkBytes = 4096;
// Input n has the text id 16049 + n, so the first input uses 16050.
constexpr int32_t kSourceTextBase = 16049;

// A row's position in kQualities is the property value, so the order of the rows is fixed:
// GetAudioCodec takes 0 for G.711, and ReorderG726CodeWords tells the 32 and 24 kbit/s rows by 2
// and 3.
struct SQuality {
  int32_t TextId;
  const char* Text;
  int32_t Codec;
  int32_t BitRate;
};

// By "Audio Quality" value.
constexpr SQuality kQualities[] = {
    {16000, "G711 64 Kbps", eAudioCodecG711, 64000}, {16001, "G726 40 Kbps", eAudioCodecG726, 40000},
    {16002, "G726 32 Kbps", eAudioCodecG726, 32000}, {16003, "G726 24 Kbps", eAudioCodecG726, 24000},
    {16004, "G726 16 Kbps", eAudioCodecG726, 16000},
};
// Must equal the number of rows above, because the loops and range checks index the table by it.
constexpr int32_t kQualityCount = 5;

struct SFrequency {
  int32_t TextId;
  const char* Text;
  int32_t Rate;
};

// By "Sampling Frequency" value.
constexpr SFrequency kFrequencies[] = {{16005, "8 kHz", 8000}, {16006, "16 kHz", 16000}};
constexpr int32_t kFrequencyCount = 2;

// Maps a library bit rate to its row, so 32000 gives 2. A rate that is not in the table gives -1,
// and the caller then offers no list entry for it.
int32_t QualityOfBitRate(int32_t bitRate) {
  for (int32_t value = 0; value < kQualityCount; ++value)
    if (kQualities[value].BitRate == bitRate) return value;
  return -1;
}

int32_t FrequencyOfRate(int32_t rate) {
  for (int32_t value = 0; value < kFrequencyCount; ++value)
    if (kFrequencies[value].Rate == rate) return value;
  return -1;
}

// Only the name is lowered, so part must be given in lower case. The lambda takes unsigned char
// because std::tolower is undefined for negative char values.
bool NameContains(const std::string& name, const char* part) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(part) != std::string::npos;
}

bool IsServedCodec(const SLibDAudioCodecInfo& codec) {
  return NameContains(codec.codecName, "g711") || NameContains(codec.codecName, "g726");
}

CStdStr SourceText(int32_t input) {
  CStdStr text;
  text.Format("Input %d", input);
  return text;
}

}  // namespace

// The texts are registered first, because the list items that ReadLibraryCapabilities adds refer
// to them by id.
CSwitchingAudio::CSwitchingAudio(bool quiet, const char* model) : TLibraryDevice(quiet) {
  CTextTable& texts = *CTextTable::GetInstance();
  for (const SQuality& quality : kQualities) texts.AddText(quality.TextId, quality.Text);
  for (const SFrequency& frequency : kFrequencies) texts.AddText(frequency.TextId, frequency.Text);
  const CStdStr modelName = InitLibraryIdentity(model, " Audio");
  InitLibraryProperties();
  m_LibraryDevice = m_Binding.CreateObject(modelName.c_str());
  if (m_Binding.HasModule()) ReadLibraryCapabilities();
  m_UserName.SetValue(CStdStr("fune"));
  m_Password.SetValue(CStdStr("fune"));
}

CSwitchingAudio::~CSwitchingAudio() = default;

// The codec follows the selected quality, whereas channels, sampling rate and bit rate come from
// m_AudioSetting, the record that is handed to the library.
int32_t CSwitchingAudio::GetAudioCodec() { return m_AudioQuality.GetValue() == 0 ? eAudioCodecG711 : eAudioCodecG726; }
int32_t CSwitchingAudio::GetChannelCount() { return m_AudioSetting.channelCount; }
int32_t CSwitchingAudio::GetSamplingFrequency() { return m_AudioSetting.samplingRate.value; }
int32_t CSwitchingAudio::GetBitRate() { return m_AudioSetting.bitRate.value; }

void CSwitchingAudio::InitLibraryProperties() {
  for (IProperty* property : std::initializer_list<IProperty*>{&m_AudioQuality, &m_SamplingFrequency, &m_UserName,
                                                               &m_Password})
    AddProperty(property, true, true, true, true);
  AddProperty(&m_AudioSource, true, true, false, true);
  // Stays unsupported until AddSourceEntries has inputs to offer; until then OnThreadStart and
  // SendPropertyRequest pass the source over.
  m_AudioSource.SetSupported(false);
  AddProperty(&m_AudioRecord, true, true, true, true);
}

void CSwitchingAudio::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // A port is made here only when the device owns its port and still has none after
  // CDevice::Create.
  if (m_OwnsPort && m_Port == nullptr) m_Port = MakeLibraryDevicePort(GetName(), IsQuiet());
  UnregisterLogCallers(true, true);
}

bool CSwitchingAudio::ApplyConnectInfo() {
  if (m_LibraryDevice == nullptr || m_Port == nullptr) return false;
  SLibDConnectInfo info;
  if (!FillLibraryConnectInfo(m_Port, m_UserName.GetValue(), m_Password.GetValue(), info)) return false;
  return IsLibraryDone(m_LibraryDevice->SetConnectInfo(&info));
}

SLibDAudioInfo CSwitchingAudio::ReadAudioInfo() {
  SLibDAudioInfo info;
  if (m_LibraryDevice == nullptr) return info;
  m_LibraryDevice->GetAudioInfo(&info);
  // The copy is taken before the record goes back to the library, so callers can walk the codec
  // lists without depending on what the release does to them.
  SLibDAudioInfo copy = info;
  m_LibraryDevice->ReleaseAudioInfo(&info);
  return copy;
}

// Inputs count from 1. The first one also becomes the property's initial value, and later ones are
// appended: a count of 2 gives "Input 1" with text 16050 and "Input 2" with text 16051.
void CSwitchingAudio::AddSourceEntries(int32_t count) {
  CTextTable& texts = *CTextTable::GetInstance();
  m_AudioSource.SetSupported(true);
  for (int32_t input = 1; input <= count; ++input) {
    texts.AddText(kSourceTextBase + input, SourceText(input).c_str());
    if (input == 1) {
      m_AudioSource.InitValueWithItem(1, kSourceTextBase + 1);
      m_AudioSource.InitValue(1);
    } else {
      m_AudioSource.AppendItem(input, kSourceTextBase + input);
    }
  }
}

// Fills the choice lists from the served codecs and leaves the last reported values in
// m_AudioSetting as a starting point. If the last served codec lists 40000 and then 16000, the bit
// rate is 16000 until SelectAudioCodec picks another. Without an object or device information, the
// lists stay as they are.
void CSwitchingAudio::ReadLibraryCapabilities() {
  if (m_LibraryDevice == nullptr) return;
  SLibDDeviceInfo device;
  if (!IsLibraryDone(m_LibraryDevice->GetDeviceInfo(&device))) return;
  m_Manufacturer.SetValue(CStdStr(device.maker));
  if (device.audioInputCount > 0) AddSourceEntries(device.audioInputCount);
  const SLibDAudioInfo audio = ReadAudioInfo();
  m_KeepBitOrder = audio.keepBitOrder;
  LogAudioParameters(audio.codecs);
  m_AudioQuality.ClearItems(true);
  m_SamplingFrequency.ClearItems(true);
  for (const SLibDAudioCodecInfo& codec : audio.codecs) {
    if (!IsServedCodec(codec)) continue;
    m_AudioSetting.codecName = codec.codecName;
    m_AudioSetting.channelCount = codec.channelCount;
    for (const SLibDNamedValue& bitRate : codec.bitRates) {
      const int32_t quality = QualityOfBitRate(bitRate.value);
      // Two codecs may report the same rate, so a value already in the list is not added again.
      if (quality >= 0 && m_AudioQuality.IndexOfValue(quality) < 0) m_AudioQuality.AddItem(quality, kQualities[quality].TextId);
      m_AudioSetting.bitRate = bitRate;
    }
    for (const SLibDNamedValue& frameSize : codec.frameSizes) m_AudioSetting.frameSize = frameSize;
    for (const SLibDNamedValue& rate : codec.samplingRates) {
      const int32_t frequency = FrequencyOfRate(rate.value);
      if (frequency >= 0 && m_SamplingFrequency.IndexOfValue(frequency) < 0)
        m_SamplingFrequency.AddItem(frequency, kFrequencies[frequency].TextId);
      m_AudioSetting.samplingRate = rate;
    }
  }
}

int32_t CSwitchingAudio::LogAudioParameters(const std::vector<SLibDAudioCodecInfo>& codecs) {
  CStdStr line;
  for (const SLibDAudioCodecInfo& codec : codecs) {
    Log(codec.codecName.c_str(), eLogWarning);
    for (const SLibDNamedValue& value : codec.bitRates) {
      line.Format("Audio Bitrate [%s: %d] ", value.label.c_str(), value.value);
      Log(line.c_str(), eLogWarning);
    }
    for (const SLibDNamedValue& value : codec.frameSizes) {
      line.Format("Audio FrameSize [%s: %d] ", value.label.c_str(), value.value);
      Log(line.c_str(), eLogWarning);
    }
    for (const SLibDNamedValue& value : codec.samplingRates) {
      line.Format("Audio SamplingFrequency [%s: %d] ", value.label.c_str(), value.value);
      Log(line.c_str(), eLogWarning);
    }
  }
  return static_cast<int32_t>(codecs.size());
}

void CSwitchingAudio::OnThreadStart() {
  CAudioDevice::OnThreadStart();
  if (m_AudioSource.IsSupported()) m_AudioSource.SetValue(m_AudioSource.GetValue());
  ApplyConnectInfo();
}

// Copies the library's own values for the selected quality into m_AudioSetting. If several codec
// names match, the last one wins. A quality outside the table or an empty codec list leaves the
// setting unchanged.
void CSwitchingAudio::SelectAudioCodec() {
  const SLibDAudioInfo audio = ReadAudioInfo();
  const int32_t quality = m_AudioQuality.GetValue();
  if (quality < 0 || quality >= kQualityCount || audio.codecs.empty()) return;
  const char* wanted = kQualities[quality].Codec == eAudioCodecG711 ? "g711" : "g726";
  for (const SLibDAudioCodecInfo& codec : audio.codecs) {
    if (!NameContains(codec.codecName, wanted)) continue;
    m_AudioSetting.codecName = codec.codecName;
    m_AudioSetting.channelCount = codec.channelCount;
    // The index is kept after the loop because frame sizes are paired with bit rates by position.
    // With bit rates {40000, 32000, 24000, 16000} and quality 2, the loop stops at 1 and
    // frameSizes[1] is taken.
    size_t index = 0;
    for (; index < codec.bitRates.size(); ++index) {
      m_AudioSetting.bitRate = codec.bitRates[index];
      if (codec.bitRates[index].value == kQualities[quality].BitRate) break;
    }
    if (index < codec.frameSizes.size()) {
      m_AudioSetting.frameSize = codec.frameSizes[index];
    } else {
      Log("Audio Codec Frame Size Invalid.", eLogError);
    }
  }
}

// Handles the pending requests of all these properties in one pass, whichever index was asked for;
// the index only names the property whose request is removed at the end. Quality comes first,
// because the lookup below searches for the codec name that SelectAudioCodec has just written.
bool CSwitchingAudio::SendPropertyRequest(int32_t index) {
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  bool parametersChanged = false;
  bool connectionChanged = false;
  bool qualityChanged = false;
  if (m_AudioQuality.IsRequestPending()) {
    m_AudioQuality.RemoveRequest();
    SelectAudioCodec();
    parametersChanged = connectionChanged = qualityChanged = true;
  }
  const SLibDAudioInfo audio = ReadAudioInfo();
  const auto codec = std::find_if(audio.codecs.begin(), audio.codecs.end(), [&](const SLibDAudioCodecInfo& entry) {
    return entry.codecName == m_AudioSetting.codecName;
  });
  if (codec == audio.codecs.end()) return false;
  // Sampling rates belong to a codec, so a new quality picks the rate again even when no request
  // for the frequency is pending.
  if (qualityChanged || m_SamplingFrequency.IsRequestPending()) {
    m_SamplingFrequency.RemoveRequest();
    const int32_t frequency = m_SamplingFrequency.GetValue();
    // A selection outside the table becomes 0, which no real rate equals, so the loop runs to its
    // end and keeps the codec's last rate.
    const int32_t wanted = frequency >= 0 && frequency < kFrequencyCount ? kFrequencies[frequency].Rate : 0;
    for (const SLibDNamedValue& rate : codec->samplingRates) {
      m_AudioSetting.samplingRate = rate;
      if (rate.value == wanted) break;
    }
    if (!codec->samplingRates.empty()) parametersChanged = connectionChanged = true;
  }
  if (m_AudioSource.IsSupported() && m_AudioSource.IsRequestPending()) {
    m_AudioSource.RemoveRequest();
    m_AudioSetting.audioInput = m_AudioSource.GetValue();
    parametersChanged = connectionChanged = true;
  }
  // New credentials need a new connection but no new codec, so they leave parametersChanged alone
  // and queue no command.
  for (IProperty* credential : std::initializer_list<IProperty*>{&m_UserName, &m_Password}) {
    if (!credential->IsRequestPending()) continue;
    credential->RemoveRequest();
    connectionChanged = true;
  }
  property->RemoveRequest();
  // A running stream still uses the old settings or login. Stopping it here lets the next
  // StartAudioMonitoring begin afresh.
  if (m_StreamStarted.load() && connectionChanged) OnDeviceNotUsed();
  if (parametersChanged) {
    // Raised before the command is queued, so that OnIdleCommand cannot start the stream before
    // OnSend has applied the new codec.
    m_ParametersPending.store(true);
    CCommandBlock command;
    command.SetDescription(kSetParameters);
    QueueCommand(command, false);
  }
  return true;
}

// The pending flag is true from construction, so the first stream also waits until SetAudioCodec
// has succeeded once.
bool CSwitchingAudio::OnIdleCommand(os::CEvent* /*stopEvent*/) {
  if (!m_ParametersPending.load()) StartAudioMonitoring();
  return false;
}

// Starts the stream if it is not running, then queues one request for a block. The header travels
// in the command and is read back in OnReceived, so a block is stored with the channels and rates
// that held when it was requested. After a failed start the request is still queued, but
// OnReceived turns it away because m_StreamStarted is false.
void CSwitchingAudio::StartAudioMonitoring() {
  SAudioInfo header;
  header.Time = CDateTime::Now();
  header.Codec = static_cast<uint8_t>(m_AudioQuality.GetValue() != 0 ? eAudioCodecG726 : eAudioCodecG711);
  header.Channels = GetChannelCount();
  header.SamplingFrequency = GetSamplingFrequency();
  header.BitRate = GetBitRate();
  header.DataLength = 0;
  if (!m_StreamStarted.load() && m_LibraryDevice != nullptr) {
    // Left-over bytes and their time belong to the previous stream; kept, they would be joined to
    // the first block of the new one.
    m_CarryBuffer.Release();
    m_NextChunkTime = CDateTime();
    if (IsLibraryDone(m_LibraryDevice->StartAudioStream())) {
      m_StreamStarted.store(true);
    } else {
      Log("Failed to Start Audio Monitoring.", eLogError);
      Pause(3000);
      ApplyConnectInfo();
    }
  }
  CCommandBlock command;
  command.SetDescription(kRequestStream);
  command.Info = header.ToDataArray();
  QueueCommand(command, false);
}

void CSwitchingAudio::OnSend(const CCommandBlock& command) {
  CAudioDevice::OnSend(command);
  if (m_LibraryDevice == nullptr || command.GetDescription() != kSetParameters) return;
  CStdStr line;
  line.Format("CH[%d],  Codec[%s],  Bitrate[%s: %d], FrameSize[%s: %d], SamplingFrequency[%s: %d]",
              m_AudioSetting.audioInput, m_AudioSetting.codecName.c_str(), m_AudioSetting.bitRate.label.c_str(),
              m_AudioSetting.bitRate.value, m_AudioSetting.frameSize.label.c_str(), m_AudioSetting.frameSize.value,
              m_AudioSetting.samplingRate.label.c_str(), m_AudioSetting.samplingRate.value);
  Log(line.c_str(), eLogDisplay);
  const int32_t result = m_LibraryDevice->SetAudioCodec(&m_AudioSetting);
  if (IsLibraryDone(result)) {
    // Only a successful SetAudioCodec clears the flag. After a failure it stays set, and
    // OnIdleCommand does not start the stream.
    m_ParametersPending.store(false);
    return;
  }
  line.Format("Set Library Device Parameters Error Code = %d", result);
  Log(line.c_str(), eLogError);
  Pause(3000);
  OnDeviceNotUsed();
}

// Bytes times 8 bits times 1000 ms, divided by channels and bits per second: 4096 bytes of one
// channel at 64000 give 512 ms. The product is formed in 64 bits because 32 bits would overflow
// from 268436 bytes on.
int32_t CSwitchingAudio::ChunkPlayingTime(int32_t chunkBytes, int32_t channels, int32_t bitRate) {
  // A codec of no channels would divide by zero.
  if (bitRate == 0 || channels == 0) return 0;
  return static_cast<int32_t>(int64_t{chunkBytes} * 8000 / channels / bitRate);
}

// Works in place on whole groups counted from the first byte; bytes after the last whole group are
// left alone.
void CSwitchingAudio::ReorderG726CodeWords(uint8_t* bytes, int32_t length, int32_t quality) {
  if (quality == 3) {
    for (int32_t group = 0; group + 3 <= length; group += 3) {
      uint8_t* b = bytes + group;
      // Eight 3-bit words fill 24 bits. The library puts the first word in the lowest bits and the
      // result has it in the highest, so word 0 moves from bit 0 to bit 21: bytes 01 00 00 become
      // 20 00 00.
      const uint32_t low = b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
      uint32_t high = 0;
      for (int32_t word = 0; word < 8; ++word) high |= ((low >> (3 * word)) & 7u) << (21 - 3 * word);
      b[0] = static_cast<uint8_t>(high >> 16);
      b[1] = static_cast<uint8_t>(high >> 8);
      b[2] = static_cast<uint8_t>(high);
    }
  } else if (quality == 2) {
    for (int32_t group = 0; group + 4 <= length; group += 4) {
      // Two 4-bit words share a byte, so swapping its halves swaps their order: 0x12 becomes 0x21.
      for (int32_t i = group; i < group + 4; ++i) bytes[i] = static_cast<uint8_t>((bytes[i] << 4) | (bytes[i] >> 4));
    }
  }
}

// Returns true for a fetched block even if it was too short to fill a chunk, and false when no
// usable block came. A stream stopped since the request was queued is noticed before the library
// is asked for a frame.
bool CSwitchingAudio::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CAudioDevice::OnReceived(reply, command)) return false;
  if (command.GetDescription() != kRequestStream) return true;
  if (m_LibraryDevice == nullptr || !m_StreamStarted.load()) return false;
  SAudioInfo header;
  const CDataArray info = command.GetInfo();
  if (info.GetLength() != SAudioInfo::kSize || !header.Read(info)) {
    Log("OnReceived: Can't retrieve Audio Info from SendCommand", eLogError);
    return false;
  }
  CDataArray received(kReceiveBufferBytes, 0, kReceiveBufferBytes);
  SLibDAudioFrame frame;
  frame.buffer = received.GetData();
  frame.size = kReceiveBufferBytes;
  frame.kind = kLibDAudioUnknown;
  const int32_t result = m_LibraryDevice->GetAudioFrame(&frame);
  if (IsLibraryFrame(result)) {
    // A fetched frame ends a run of time-outs, so the next time-out counts as a first one again.
    m_ErrorStatus.ClearBits(kErrorStatusCommunication);
    // The length comes from the library; clamping it keeps the reordering and the copy inside the
    // receive buffer.
    const int32_t length = std::clamp(frame.length, 0, kReceiveBufferBytes);
    if (frame.kind == kLibDAudioG711) {
      header.Codec = eAudioCodecG711;
    } else if (frame.kind == kLibDAudioG726) {
      header.Codec = eAudioCodecG726;
      // Done before the block is joined to the carried bytes, which were already reordered with
      // their own block and would otherwise be turned twice.
      if (!m_KeepBitOrder) ReorderG726CodeWords(received.GetData(), length, m_AudioQuality.GetValue());
    } else {
      Log("OnReceived: Unknown Audio Codec.", eLogError);
      return false;
    }
    const int32_t carried = m_CarryBuffer.GetLength();
    // With a chunk of 1000 bytes, 300 carried and 2500 received make 2800: chunks are stored from
    // positions 0 and 1000, and the last 800 bytes are carried on.
    const CDataArray data = m_CarryBuffer.Concat(received.SubArray(0, length));
    const int32_t chunk = m_AudioSetting.frameSize.value > 0 ? m_AudioSetting.frameSize.value : kDefaultChunkBytes;
    const CTimeInterval playing(0, 0, 0, 0, 0, ChunkPlayingTime(chunk, header.Channels, header.BitRate));
    const bool logStores = !IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogInfo, this);
    int32_t position = 0;
    for (; data.GetLength() - position >= chunk; position += chunk) {
      RecordFrameStatistics(chunk);
      // A chunk that begins with carried bytes takes the time computed for it earlier, not the
      // time of this request. Clearing the value makes it count for the first chunk only.
      if (!m_NextChunkTime.IsZero()) {
        header.Time = m_NextChunkTime;
        m_NextChunkTime = CDateTime();
      }
      const int32_t index = StoreAudioFrame(header, data.SubArray(position, chunk), header.Time);
      if (logStores) {
        CStdStr line;
        line.Format(
            "OnReceived: Stored %s frame with index %ld of size %d bytes, %d channel(s), samplerate %d bps, bitrate %d, "
            "timestamp %s, duration %s at position %d of %d, %d from last package",
            header.Codec == eAudioCodecG711 ? "G711" : "G726", static_cast<long>(index), chunk, header.Channels,
            header.SamplingFrequency, header.BitRate, header.Time.Format("%H:%M:%S.%03L").c_str(),
            (CDateTime() + playing).Format("%H:%M:%S.%03L").c_str(), position, data.GetLength(), carried);
        Log(line.c_str(), eLogInfo);
      }
      // Chunks follow each other by playing time: at 125 ms each, a first chunk at 12:00:00.000 is
      // followed by one at 12:00:00.125, and bytes left after it are due at 12:00:00.250.
      header.Time += playing;
    }
    m_CarryBuffer = data.SubArray(position);
    // With nothing carried there is no chunk to continue, and the next block starts from its own
    // request time.
    m_NextChunkTime = m_CarryBuffer.GetLength() == 0 ? CDateTime() : header.Time;
    return true;
  }
  // No frame yet is normal, so the stream stays up and the short wait keeps the loop from
  // spinning. A first time-out only marks the communication error.
  if (result == kLibDNoFrame) {
    Pause(100);
  } else if (result == kLibDTimeout && (m_ErrorStatus.GetValue() & kErrorStatusCommunication) == 0) {
    m_ErrorStatus.SetBits(kErrorStatusCommunication);
  } else {
    // A second time-out in a row, or a failure.
    OnDeviceNotUsed();
  }
  return false;
}

void CSwitchingAudio::OnDeviceNotUsed() {
  // Must read the flag before the next line clears it, or the condition would hold on every call.
  if (!m_StreamStarted.load()) m_SamplingFrequency.SetValue(m_SamplingFrequency.GetValue());
  m_StreamStarted.store(false);
  if (m_LibraryDevice != nullptr) m_LibraryDevice->StopAudioStream();
  ApplyConnectInfo();
}

void CSwitchingAudio::OnError(const CCommandBlock& command, int32_t kind) {
  OnErrorWait(command, kind);
  OnDeviceNotUsed();
}

void CSwitchingAudio::Close(bool closeChildren, bool graceful) {
  if (m_LibraryDevice != nullptr && m_StreamStarted.load()) m_LibraryDevice->StopAudioStream();
  // Cleared before the base closes, so that a request still in the queue finds no started stream.
  m_StreamStarted.store(false);
  CAudioDevice::Close(closeChildren, graceful);
}

void CSwitchingAudio::XmlExchangeProperties(CStructuredElement& element, bool store) {
  CAudioDevice::XmlExchangeProperties(element, store);
  if (!store) ApplyConnectInfo();
}

// Lets the choice lists be rebuilt where the library supplied none. A device with an id writes its
// lists, and only a device with id 0 reads them back, filling just those that are empty. Reading
// uses the values alone and takes the texts from the tables here.
void CSwitchingAudio::XmlExchangeLibraryParameters(CStructuredElement& element, bool store) {
  if (store) {
    if (GetDeviceIdNumber() == 0) return;
    CStructuredElement parameters("libraryparam", "");
    if (m_AudioSource.GetItemCount() > 0) parameters.AddAttribute("channel", m_AudioSource.GetItemCount());
    const auto addItems = [&](const TListProperty<int32_t>& list, const char* name) {
      for (int32_t item = 0; item < list.GetItemCount(); ++item) {
        CStructuredElement child(name, "");
        child.AddAttribute("value", list.GetItemValue(item));
        child.AddAttribute("text", list.GetItemText(item).c_str());
        parameters.AddChild(child);
      }
    };
    addItems(m_AudioQuality, "quality");
    addItems(m_SamplingFrequency, "samplingfrequency");
    element.AddChild(parameters);
    return;
  }
  if (GetDeviceIdNumber() != 0) return;
  // Taken once before anything is added. Asked again inside the loop, a list would count as filled
  // after its first entry and lose the rest.
  const bool qualityEmpty = m_AudioQuality.IsEmpty();
  const bool frequencyEmpty = m_SamplingFrequency.IsEmpty();
  const bool sourceEmpty = m_AudioSource.IsEmpty();
  if (!qualityEmpty && !frequencyEmpty && !sourceEmpty) return;
  const CStructuredElement* parameters = element.FindChild("libraryparam");
  if (parameters == nullptr) return;
  int32_t channels = 0;
  if (sourceEmpty && parameters->GetAttributeInt("channel", channels) && channels > 0 &&
      channels <= kMaximumLibrarySources)
    AddSourceEntries(channels);
  for (int32_t index = 0; index < parameters->GetChildCount(); ++index) {
    const CStructuredElement& child = *parameters->GetChild(index);
    // A child without a readable value is skipped, and a value outside the table is ignored, since
    // it would index past the rows.
    int32_t value = -1;
    if (!child.GetAttributeInt("value", value)) continue;
    if (qualityEmpty && child.GetName() == "quality" && value >= 0 && value < kQualityCount)
      m_AudioQuality.AddItem(value, kQualities[value].TextId);
    if (frequencyEmpty && child.GetName() == "samplingfrequency" && value >= 0 && value < kFrequencyCount)
      m_SamplingFrequency.AddItem(value, kFrequencies[value].TextId);
  }
}

void CSwitchingAudio::Pause(uint32_t milliseconds) {
  // Holding the shared pointer keeps the event alive during the wait. Without a stop event the
  // call returns at once.
  if (const std::shared_ptr<os::CEvent> stop = GetThreadStopEvent()) os::WaitForSingleObject(*stop, milliseconds);
}
