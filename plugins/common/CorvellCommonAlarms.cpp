// Alarm sources, the alarm data stream and its pin states, alarm outputs, and the clearing of
// a tampering alarm that stays on.

#include <string>
#include <string_view>

#include "platform/os/TickCount.h"
#include "plugins/common/AlarmMessage.h"
#include "plugins/common/CorvellCommon.h"
#include "plugins/common/ReplyScan.h"

namespace {

constexpr int32_t kAlarmMessageBytes = 1023;
constexpr int32_t kSensorReplyBytes = 512;
// Between switching the alarm data on and asking for it.
constexpr uint32_t kAlarmDataSettleMs = 100;
// Beyond the time-out, the silence that an alarm stream may keep before it counts as lost.
constexpr int64_t kAlarmSilenceSeconds = 15;
constexpr int64_t kTamperingClearSeconds = 60;

// Bit n of a mask; pin numbers come from the camera, so any number maps onto the 32 bits.
// The mask bit of a pin number; none for numbers outside 1 to 32.
uint32_t PinBit(int64_t number) { return number >= 1 && number <= 32 ? 1u << (number - 1) : 0u; }

// "on" 1, "off" 0; another value keeps what the pin before had.
bool EnabledOf(const std::string& reply, const std::string& key, const SLibDIoStatusList& pins) {
  // The value comes from the last pin already in the list, or is false when the list is empty. In
  // InquireAlarmSources a missing "TamperingFunc=" therefore takes the flag of the last input or
  // output pin, and a missing "ADFunc=" that of the tampering pin when there is one.
  const bool previous = !pins.empty() && pins.back().enabled;
  std::string value;
  if (!CCorvellCommon::FindReplyValue(reply, key, value)) return previous;
  return value == "on" ? true : value == "off" ? false : previous;
}

SLibDIoStatus Pin(int32_t number, int32_t kind, bool enabled, int32_t state) {
  SLibDIoStatus pin;
  pin.number = number;
  pin.kind = kind;
  pin.enabled = enabled;
  pin.state = state;
  return pin;
}

}  // namespace

// Inputs and outputs are both numbered from 1, and the function pins continue after the inputs.
// With 4 inputs, 2 outputs, tampering and audio detection, the list holds inputs 1 to 4, outputs 1
// and 2, tampering 5 and audio detection 6; without tampering, audio detection gets 5. When an
// inquiry fails, the caller keeps the pins added so far and m_AlarmSources stays as it was.
int32_t CCorvellCommon::InquireAlarmSources(SLibDAlarmSourceList* list) {
  if (list == nullptr) return kLibDOutOfRange;
  list->sources.clear();
  for (int32_t n = 1; n <= m_IoInfo.inputCount; ++n) list->sources.push_back(Pin(n, kLibDPinSensorInput, true, 0));
  for (int32_t n = 1; n <= m_IoInfo.outputCount; ++n) list->sources.push_back(Pin(n, kLibDPinAlarmOutput, true, 0));
  int32_t next = m_IoInfo.inputCount + 1;
  std::string reply;
  if (m_IoInfo.tampering) {
    if (!InquireGroup("system", reply)) return GetLastErrorCode();
    list->sources.push_back(Pin(next++, kLibDPinTampering, EnabledOf(reply, "TamperingFunc=", list->sources), 0));
    std::string level;
    if (FindReplyValue(reply, "TamperingLevel=", level)) {
      // An unknown word gives 0, while a missing key leaves the level the caller passed in.
      list->tamperingLevel = level == "low" ? 1 : level == "middle" ? 2 : level == "high" ? 3 : 0;
    }
  }
  if (m_IoInfo.audioDetection) {
    if (!InquireGroup("audiodetection", reply)) return GetLastErrorCode();
    list->sources.push_back(Pin(next, kLibDPinAudioDetection, EnabledOf(reply, "ADFunc=", list->sources), 0));
  }
  CSimpleLockGuard guard(m_AlarmSourceLock);
  // The camera is not asked for this flag. It must be copied into the list before the whole list
  // is stored, or the caller's value would replace the one SetWqzAlarm set.
  list->wqzAlarm = m_AlarmSources.wqzAlarm;
  m_AlarmSources = *list;
  return kLibDDone;
}

int32_t CCorvellCommon::SetWqzAlarm(int32_t on) {
  if (on != 0 && on != 1) return kLibDOutOfRange;
  // Nothing is sent: ParseAlarmMessage picks the flag up with the next message it receives.
  CSimpleLockGuard guard(m_AlarmSourceLock);
  m_AlarmSources.wqzAlarm = on;
  return kLibDDone;
}

int32_t CCorvellCommon::SetAlarmOutput(const SLibDIoOutput* output) {
  if (output == nullptr) return kLibDOutOfRange;
  return SendCommand("/command/main.cgi?Trigger=alarmout%d%s", output->number, output->state != 0 ? "on" : "off");
}

int32_t CCorvellCommon::StartAlarmMonitoring() {
  StopAlarmMonitoring();
  if (const int32_t result = SendSlowCommand("/command/system.cgi?AlarmData=on"); result != kLibDDone) return result;
  os::Sleep(kAlarmDataSettleMs);
  {
    // Held only while the stream is opened, since StopAlarmMonitoring, called further down on
    // failure, takes this lock itself.
    CSimpleLockGuard guard(m_AlarmLock);
    if (const int32_t result = HttpGetWithTimeout(m_AlarmSocket, kSlowRequestMs, "/command/alarmdata.cgi?interval=1");
        result != kLibDDone) {
      return result;
    }
  }
  std::string reply;
  if (const int32_t result = HttpGetReply(reply, kSensorReplyBytes, "/command/inquiry.cgi?inq=sensor");
      result != kLibDDone) {
    // Stopping sends a request of its own: the sensor inquiry's failure is the one to report.
    StopAlarmMonitoring();
    SetLastErrorCode(result);
    return result;
  }
  SLibDIoStatusList states;
  uint32_t sensors = 0;
  // An entry that does not scan as two numbers, or whose sensor number is outside 1 to 32, is
  // skipped. "Sensor1=0&Sensor2=1" gives pin 1 off, pin 2 on and the sensor mask 3.
  for (size_t at = reply.find("Sensor"); at != std::string::npos; at = reply.find("Sensor", at + 1)) {
    int32_t numbers[2];
    if (corvell::ScanEntry(std::string_view(reply).substr(at), "Sensor%d=%d", numbers) == 2 && PinBit(numbers[0]) != 0) {
      states.push_back(Pin(numbers[0], kLibDPinSensorInput, true, numbers[1] != 0 ? 1 : 0));
      sensors |= PinBit(numbers[0]);
    }
  }
  CSimpleLockGuard guard(m_AlarmLock);
  m_IoStates = std::move(states);
  m_InquiredSensors = sensors;
  // The silence that ReadIoStatus measures counts from here, not from the opening of the stream.
  m_AlarmLastData = NowSeconds();
  return kLibDDone;
}

int32_t CCorvellCommon::StopAlarmMonitoring() {
  {
    CSimpleLockGuard guard(m_AlarmLock);
    // Cleared even when the stream is not open, so no states of an earlier start remain. In that
    // case no command is sent either, which keeps the stop at the head of StartAlarmMonitoring
    // free of a request on first use.
    m_IoStates.clear();
    m_InquiredSensors = 0;
    if (!m_AlarmSocket.IsOpen()) return kLibDDone;
    CloseSocket(m_AlarmSocket);
  }
  return SendCommand("/command/system.cgi?AlarmData=off");
}

int32_t CCorvellCommon::ParseAlarmMessage(net::CSocket& socket, int32_t* presentMask, int32_t* stateMask) {
  // ReadIoStatus returns the last error code when this read fails, so a code left by an earlier
  // request must not remain.
  SetLastErrorCode(kLibDNothingDone);
  char buffer[kAlarmMessageBytes + 1];
  const int32_t received = ReceiveHttpHeader(socket, buffer, kAlarmMessageBytes, CurrentTimeoutMs());
  if (received <= 0) return received;
  bool wqzAlarm = false;
  {
    // ReadIoStatus calls this with m_AlarmLock held, so this lock is the inner one; code holding
    // it must not take m_AlarmLock.
    CSimpleLockGuard guard(m_AlarmSourceLock);
    wqzAlarm = m_AlarmSources.wqzAlarm != 0;
  }
  const corvell::SAlarmPins pins =
      corvell::ReadAlarmMessage(std::string_view(buffer, static_cast<size_t>(received)), wqzAlarm, m_LodDetection);
  for (const int32_t number : pins.IgnoredSensors) {
    WriteLogLine(("Alarm data: sensor number " + std::to_string(number) + " ignored").c_str());
  }
  const uint32_t present = pins.Present;
  const uint32_t state = pins.State;
  if (presentMask != nullptr) *presentMask = static_cast<int32_t>(present);
  if (stateMask != nullptr) *stateMask = static_cast<int32_t>(state);
  return 1;
}

int32_t CCorvellCommon::ReadIoStatus(SLibDIoStatusList* list) {
  if (list == nullptr) return kLibDOutOfRange;
  CSimpleLockGuard guard(m_AlarmLock);
  if (!m_AlarmSocket.IsOpen()) return kLibDNothingDone;
  if (!m_IoStates.empty()) {
    *list = std::move(m_IoStates);
    // A list that was moved from has no guaranteed content; it must be empty for the next call to
    // go on to the stream.
    m_IoStates.clear();
    m_AlarmLastData = NowSeconds();
    return kLibDDone;
  }
  int32_t present = 0;
  int32_t state = 0;
  const int32_t read = ParseAlarmMessage(m_AlarmSocket, &present, &state);
  if (read < 0) return GetLastErrorCode();
  if (read == 0) {
    // The time-out is cut to whole seconds. With 5000 ms the limit is 20 seconds: a silence of 20
    // still gives "no frame", 21 counts as lost.
    const bool silent = NowSeconds() - m_AlarmLastData > CurrentTimeoutMs() / 1000 + kAlarmSilenceSeconds;
    return silent ? ReaderTimedOut("Alarm stream") : kLibDNoFrame;
  }
  list->clear();
  bool detectionTaken = false;
  bool tamperingTaken = false;
  for (int32_t bit = 0; bit < 32; ++bit) {
    if ((static_cast<uint32_t>(present) & (1u << bit)) == 0) continue;
    const int32_t number = bit + 1;
    // A sensor the inquiry reported is an input here too; other pins past the inputs take
    // the kinds of the model's functions in bit order.
    int32_t kind = kLibDPinSensorInput;
    // The kinds are handed out anew for each message. With 4 inputs and all three functions, pins
    // 5, 6 and 7 become detection, tampering and audio detection. Further pins are audio detection
    // too, or sensor inputs on a model without it.
    if (number > m_IoInfo.inputCount && (m_InquiredSensors & (1u << bit)) == 0) {
      if (m_IoInfo.detection && !detectionTaken) {
        kind = kLibDPinDetection;
        detectionTaken = true;
      } else if (m_IoInfo.tampering && !tamperingTaken) {
        kind = kLibDPinTampering;
        tamperingTaken = true;
      } else if (m_IoInfo.audioDetection) {
        kind = kLibDPinAudioDetection;
      }
    }
    list->push_back(Pin(number, kind, true, (static_cast<uint32_t>(state) >> bit) & 1u));
  }
  m_AlarmLastData = NowSeconds();
  // A message that names no pin still counts as a sign of life, though the caller gets no states
  // from it.
  return list->empty() ? kLibDNoFrame : kLibDDone;
}

int32_t CCorvellCommon::GetIoStatus(SLibDIoStatusList* list) {
  if (const int32_t result = ReadIoStatus(list); result != kLibDDone) return result;
  for (const SLibDIoStatus& pin : *list) {
    if (pin.kind != kLibDPinTampering) continue;
    if (pin.state != 1) {
      // An off state restarts the minute, whereas a message without the tampering pin leaves the
      // running time alone.
      m_TamperingSeen = 0;
      continue;
    }
    const int64_t now = NowSeconds();
    int64_t seen = m_TamperingSeen;
    if (seen == 0) {
      seen = now;
      m_TamperingSeen = now;
    }
    // First seen on at second 100, the pin causes no request at 159 and a clear at 160. If the
    // clear fails, the start time stays, so the next status with the pin on tries again; after a
    // success a new minute begins.
    if (now - seen < kTamperingClearSeconds) continue;
    // Until the camera's status is cleared its tampering alarm stays on.
    if (const int32_t result = SendTamperingClear(); result != kLibDDone) return result;
    m_TamperingSeen = 0;
  }
  return kLibDDone;
}

// The command is passed as an argument because a model may replace the text, and a percent sign in
// it must not be read as a format.
int32_t CCorvellCommon::SendTamperingClear() { return SendSlowCommand("%s", m_TamperingClearCommand.c_str()); }
