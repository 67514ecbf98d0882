/*
 * Plays sound files for triggered audio pins and holds the shared machinery of boxes fed by a
 * detection stream. An audio pin in m_Pins is tied by its number to a record in m_AudioOutputPins,
 * so adding, removing and loading pins must keep both in step under m_PinLock. The stream half
 * drives a second device, m_RawData: the idle pass opens it for an enabled detection pin, a
 * subclass reads its parts with ReadPartNumbers, and StoreDetection puts the result into the pin
 * and raises the events. Other threads ask for a new stream through one atomic flag.
 */
#include "core/iobox/CorvellJqmWithAudioOutputIoBox.h"

#include <cstdio>
#include <cstdlib>

#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextTable.h"
#include "platform/os/Waitable.h"

CCorvellJqmWithAudioOutputIoBox::CCorvellJqmWithAudioOutputIoBox(bool quiet)
    : CIoBox(quiet, 47), m_AudioOutput(quiet) {
  SetName("JQM with Audio Output IO-Box");
  m_AudioOutput.SetParent(this);
  m_AudioOutput.SetName(m_AudioOutput.GetName().c_str());
  AddChildDevice(&m_AudioOutput);
}

// The audio output is a member, destroyed after this body but before the CIoBox base, so it is
// detached here while both still exist.
CCorvellJqmWithAudioOutputIoBox::~CCorvellJqmWithAudioOutputIoBox() { RemoveChildDevice(&m_AudioOutput); }

// The pointer leads into m_AudioOutputPins: it holds only while the caller keeps the lock and
// neither adds nor erases records, since either can move them.
const SAudioOutputPin* CCorvellJqmWithAudioOutputIoBox::FindRecordLocked(int32_t number) const {
  for (const SAudioOutputPin& record : m_AudioOutputPins) {
    if (record.PinNumber == number) return &record;
  }
  return nullptr;
}

bool CCorvellJqmWithAudioOutputIoBox::OnIdleCommand(os::CEvent*) { return !PlayAudioOutputPin(); }

bool CCorvellJqmWithAudioOutputIoBox::PlayAudioOutputPin() {
  int32_t number = 0;
  int32_t fallen = -1;
  CStdStr name;
  SAudioOutputPin record;
  bool found = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    CIoPin* triggered = nullptr;
    // Table order decides: the first enabled pin with Changed set is taken, and later ones keep
    // their flag for the next call.
    for (CIoPin& pin : m_Pins) {
      if (pin.Enable && pin.Type == kAudioOutputPin && pin.Changed) {
        triggered = &pin;
        break;
      }
    }
    if (triggered == nullptr) return false;
    // Cleared under the lock before the file goes out, so a trigger that arrives during the
    // sending sets the flag anew and is played by a later call.
    triggered->Changed = false;
    number = triggered->PinNumber;
    name = triggered->Name;
    // With State already 0, fallen stays -1 and the "Set Output" event below is left out, as
    // nothing fell.
    if (triggered->State != 0) {
      triggered->State = 0;
      fallen = number;
    }
    // Copied by value, because the pointer is no longer good once the guard is gone.
    if (const SAudioOutputPin* kept = FindRecordLocked(number)) {
      record = *kept;
      found = true;
    }
  }
  // Loading the file takes a while: the pins stay free meanwhile.
  CStdStr line;
  if (found) {
    SendAudioFile(record.SoundFile);
    line.Format("OnIdleCommand: Audio Output pin #%d '%s' triggered, send file %s", number, name.c_str(),
                record.SoundFile.c_str());
    Log(line.c_str(), eLogInfo);
  } else {
    line.Format("OnIdleCommand: Audio Output pin #%d not found", number);
    Log(line.c_str(), eLogError);
  }
  // Raised after the lock is released, and also when no record was found: the pin's State has
  // fallen either way.
  if (fallen >= 0) OnPropertyChanged(eDeviceCategoryIoBox, 4, fallen, "Set Output");
  return true;
}

int32_t CCorvellJqmWithAudioOutputIoBox::AddPin(const CIoPin& pin) {
  int32_t index = 0;
  {
    CSimpleLockGuard guard(m_PinLock);
    index = AddPinLocked(pin);
    // The record starts with an empty file name. SetAudioOutputPin only changes existing records,
    // so without this one it would return false for the new pin.
    if (pin.Type == kAudioOutputPin) m_AudioOutputPins.push_back({pin.PinNumber, CStdStr()});
  }
  SetDirtyDevice(true);
  return index;
}

bool CCorvellJqmWithAudioOutputIoBox::RemovePin(const SIoPinRef& pin) {
  // The base decides first: if it does not remove the pin, the record must stay. The guard below
  // is taken only after the base call has returned.
  if (!CIoBox::RemovePin(pin)) return false;
  if (pin.PinType == kAudioOutputPin) {
    CSimpleLockGuard guard(m_PinLock);
    std::erase_if(m_AudioOutputPins, [&](const SAudioOutputPin& record) { return record.PinNumber == pin.PinNumber; });
  }
  return true;
}

// Writing makes one "pin" element for each table entry. Reading rebuilds the records from the same
// elements and then leaves the pins themselves to the base.
void CCorvellJqmWithAudioOutputIoBox::SerializePins(CStructuredElement& element, bool write) {
  if (write) {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      CStructuredElement child("pin");
      pin.SerializeWithIds(child, true);
      if (pin.Type == kAudioOutputPin) {
        if (const SAudioOutputPin* record = FindRecordLocked(pin.PinNumber))
          child.SetAttribute("SoundFile", record->SoundFile.c_str());
      }
      element.AddChild(child);
    }
    return;
  }
  {
    CSimpleLockGuard guard(m_PinLock);
    // Loading replaces the records. Without the clear, a second load would leave two records for a
    // number, and FindRecordLocked would return the older one.
    m_AudioOutputPins.clear();
    for (int32_t index = 0; index < element.GetChildCount(); ++index) {
      CStructuredElement& child = *element.GetChild(index);
      // Text without a leading number converts to 0, which is not the audio type 5, so such an
      // element gets no record.
      if (std::strtol(child.GetAttribute("Type").c_str(), nullptr, 10) != kAudioOutputPin) continue;
      m_AudioOutputPins.push_back({static_cast<int32_t>(std::strtol(child.GetAttribute("PinNumber").c_str(), nullptr, 10)),
                                   child.GetAttribute("SoundFile")});
    }
  }
  CIoBox::SerializePins(element, false);
}

bool CCorvellJqmWithAudioOutputIoBox::SetAudioOutputPin(const SAudioOutputPin& record) {
  {
    CSimpleLockGuard guard(m_PinLock);
    // The cast only lifts the const added by the lookup; the vector itself is not const here. The
    // number is the key, so nothing but the file name is changed.
    auto* kept = const_cast<SAudioOutputPin*>(FindRecordLocked(record.PinNumber));
    if (kept == nullptr) return false;
    kept->SoundFile = record.SoundFile;
  }
  SetDirtyDevice(true);
  return true;
}

// Hands out a copy made under the lock; on false the caller's record is left as it was.
bool CCorvellJqmWithAudioOutputIoBox::GetAudioOutputPin(int32_t number, SAudioOutputPin& record) {
  CSimpleLockGuard guard(m_PinLock);
  const SAudioOutputPin* kept = FindRecordLocked(number);
  if (kept == nullptr) return false;
  record = *kept;
  return true;
}

namespace {

// Null until a function is registered. Atomic, so that registering and calling may happen on
// different threads.
std::atomic<FRecorderDetectionExclusion> g_RecorderDetectionExclusion{nullptr};

}  // namespace

void SetRecorderDetectionExclusion(FRecorderDetectionExclusion exclusion) { g_RecorderDetectionExclusion.store(exclusion); }

// The stream description is kept as a bare pointer, so the text passed in must outlive the box.
CCorvellJqmStreamIoBox::CCorvellJqmStreamIoBox(bool quiet, const char* triggerFormat, const char* outputKeyFormat,
                                               int32_t detectionPinType, const char* streamDescription)
    : CCorvellJqmWithAudioOutputIoBox(quiet),
      m_OutputKeyFormat(outputKeyFormat),
      m_RawData(quiet),
      m_AlarmStreamType(0, kAlarmStreamTypeText, "%d", 0),
      m_DetectionPinType(detectionPinType),
      m_StreamDescription(streamDescription) {
  CTextTable& texts = *CTextTable::GetInstance();
  // Each group has four consecutive ids: n = 3 puts "Threshold3" at 3008, "Sensitivity3" at 3012,
  // "DetectionArea3" at 3016 and "Area3Enable" at 3024.
  for (int32_t n = 1; n <= 4; ++n) {
    CStdStr text;
    text.Format("Threshold%d", n);
    texts.AddText(kThreshold1Text + n - 1, text.c_str());
    text.Format("Sensitivity%d", n);
    texts.AddText(kSensitivity1Text + n - 1, text.c_str());
    text.Format("DetectionArea%d", n);
    texts.AddText(kDetectionArea1Text + n - 1, text.c_str());
    text.Format("Area%dEnable", n);
    texts.AddText(kArea1EnableText + n - 1, text.c_str());
  }
  texts.AddText(kDisableDurationText, "MDDisableDuration");
  texts.AddText(kAlarmStreamTypeText, "AlarmStreamType");
  m_Manufacturer.InitValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  m_PreviousPins.clear();
  m_Dialect = MakerDialect(triggerFormat, m_InputKeyFormat, m_OutputKeyFormat);
}

// The raw-data child is closed first and then detached, while the member still exists. Attaching
// it is the job of the subclass constructor.
CCorvellJqmStreamIoBox::~CCorvellJqmStreamIoBox() {
  m_RawData.Close(true, false);
  RemoveChildDevice(&m_RawData);
}

void CCorvellJqmStreamIoBox::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CreateCameraTransport(port, packetiser, flowController);
}

void CCorvellJqmStreamIoBox::OnChildCreated(CDevice* child) {
  if (child == &m_RawData && TuneRawDataChild(m_RawData)) m_RawData.SetReceiveBufferSize(1024);
}

// Requests are told apart by their description alone, so each command meant for the stream must
// carry m_StreamDescription or it costs the connection.
void CCorvellJqmStreamIoBox::OnChildSend(CDevice* child, const CCommandBlock& command) {
  if (child != &m_RawData || command.GetDescription() == m_StreamDescription) return;
  // Any other request must not go down the open stream.
  if (auto* port = dynamic_cast<CTcpIpPort*>(m_RawData.GetPort())) port->ShutdownAndCloseSocket(false);
}

bool CCorvellJqmStreamIoBox::IsStreamConnected() {
  auto* port = dynamic_cast<CTcpIpPort*>(m_RawData.GetPort());
  return port != nullptr && port->IsConnected();
}

// Can be called on each idle pass: a running child returns at once, and Create is skipped for one
// that is already created.
void CCorvellJqmStreamIoBox::OpenRawData() {
  if (m_RawData.IsRunning()) return;
  if (!m_RawData.IsCreated()) m_RawData.Create(nullptr, nullptr, nullptr);
  m_RawData.Open();
}

void CCorvellJqmStreamIoBox::CloseRawData() {
  if (m_RawData.IsRunning()) m_RawData.Close(true, false);
}

bool CCorvellJqmStreamIoBox::TakeRestart() {
  // The exchange reads and clears in one step: several requests before the next part make one
  // restart, and a later request is kept for a later part.
  if (!m_RestartRequested.exchange(false)) return false;
  if (auto* port = dynamic_cast<CTcpIpPort*>(m_RawData.GetPort())) port->ShutdownAndCloseSocket(false);
  return true;
}

void CCorvellJqmStreamIoBox::AddDetectionPins(int32_t count, const char* name) {
  std::vector<SIoPinRef> inputs;
  // The count is taken once, before the loop, so the input pins must already be in the table: a
  // count of 4 makes 5 the first detection number.
  const int32_t first = GetPinList(inputs, kInputPin, false) + 1;
  for (int32_t at = 0; at < count; ++at) {
    CIoPin pin;
    pin.Type = m_DetectionPinType;
    pin.PinNumber = first + at;
    pin.Name = name;
    pin.Enable = false;
    AddPin(pin);
  }
}

// Returns a snapshot, so the caller can use it without the pin lock, but the table may have
// changed since.
CIoBox::CIoPin CCorvellJqmStreamIoBox::FirstDetectionPin() {
  const std::vector<CIoPin> pins = GetPinsOfType(m_DetectionPinType);
  if (!pins.empty()) return pins.front();
  CIoPin none;
  none.PinNumber = -1;
  return none;
}

bool CCorvellJqmStreamIoBox::TakePreviousDetectionEnable() {
  CSimpleLockGuard guard(m_PinLock);
  // This is a reference to the list in use, not a copy, so m_PreviousPins may be cleared only
  // after the loop.
  const std::vector<CIoPin>& from = m_PreviousPins.empty() ? m_Pins : m_PreviousPins;
  bool enabled = false;
  for (const CIoPin& pin : from) {
    if (pin.Type == m_DetectionPinType) {
      enabled = pin.Enable;
      break;
    }
  }
  m_PreviousPins.clear();
  return enabled;
}

bool CCorvellJqmStreamIoBox::RunStreamIdlePass(CDateTime now) {
  const CIoPin detection = FirstDetectionPin();
  if (detection.PinNumber != -1 && detection.Enable) OpenRawData();
  // An output request ends the pass; the input poll waits for a later one.
  if (RunOutputStep(m_Dialect, now)) return false;
  return RunPollStep(m_Dialect, now, m_LastPollTime, true);
}

// Works out what changed under the lock and raises events after it. For example, a pin with State
// 0 and values 0 and 0 that gets state true with 12 and 0, not held, has both changes: stream type
// 0 then raises event 3, type 1 raises event 5.
void CCorvellJqmStreamIoBox::StoreDetection(int32_t number, bool state, const int32_t* values, int32_t count,
                                            CDateTime now) {
  bool stateChanged = false;
  bool valueChanged = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    const int32_t index = IndexOfPin(number, m_DetectionPinType, true);
    if (index < 0) return;
    CIoPin& pin = m_Pins[index];
    // Four slots, so count must not exceed 4. The comparison has to come before the new values are
    // stored below.
    int32_t* kept[4] = {&pin.Value1, &pin.Value2, &pin.Value3, &pin.Value4};
    for (int32_t at = 0; at < count; ++at) valueChanged = valueChanged || *kept[at] != values[at];
    const bool held = IsDetectionHeld(pin, state, now, m_HoldStart);
    stateChanged = !held && (state ? 1 : 0) != pin.State;
    // A disabled pin takes nothing.
    if (pin.Enable) {
      // A hold freezes only the State; the values are still taken.
      if (!held) pin.State = state ? 1 : 0;
      for (int32_t at = 0; at < count; ++at) *kept[at] = values[at];
      // Or-ed with the old flag, so a change nobody has handled yet is not lost when an equal part
      // follows.
      pin.Changed = pin.Changed || stateChanged || valueChanged;
    }
  }
  const int32_t streamType = m_AlarmStreamType.GetValue();
  if (stateChanged && streamType == 0) OnPropertyChanged(eDeviceCategoryIoBox, 3, number, "Activity Input Change");
  if (valueChanged && streamType == 1) OnPropertyChanged(eDeviceCategoryIoBox, 5, number, "Activity Change");
}

// Each key is searched from the start of the body, so the order of the lines does not matter. In
// "AdWin1=12" the key is 7 characters long, so the number is read from offset 7 and gives 12. The
// array needs room for one value per key, and those before a fault are already written.
const char* CCorvellJqmStreamIoBox::ReadPartNumbers(const CStdStr& body, const std::vector<CStdStr>& keys,
                                                    bool lastLineEnd, const SPartFaults& faults, int32_t* values,
                                                    size_t& failed) {
  for (failed = 0; failed < keys.size(); ++failed) {
    const size_t at = body.find(keys[failed]);
    if (at == CStdStr::npos) return faults.Missing;
    const size_t begin = at + keys[failed].size();
    if (begin >= body.size()) return faults.Short;
    // Without the line end the number may be cut off: "1" could be the start of "12".
    if ((failed + 1 < keys.size() || lastLineEnd) && body.find("\r\n", begin) == CStdStr::npos) return faults.NoLineEnd;
    if (std::sscanf(body.c_str() + begin, "%d", &values[failed]) != 1) return faults.NoNumber;
  }
  return nullptr;
}

CIoBox::CIoPin CCorvellJqmStreamIoBox::DetectionPinForPart() {
  const CIoPin pin = FirstDetectionPin();
  if (pin.PinNumber == -1) Log("OnChildReceived: VMD (Camera) pin not found", eLogError);
  return pin;
}

void CCorvellJqmStreamIoBox::ExcludeRecorderDetection() { ExcludeRecorderDetectionFor(*this); }

void ExcludeRecorderDetectionFor(CIoBox& box) {
  // Loaded once into a local, so the null test and the call use the same pointer.
  if (const FRecorderDetectionExclusion exclusion = g_RecorderDetectionExclusion.load()) exclusion(box);
}

void CCorvellJqmStreamIoBox::RequeueWithCurrentCredentials(const CCommandBlock& command) {
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  if (port == nullptr) return;
  CCommandBlock copy(command);
  copy.Command = CDataArray(HostAndAuthorization(port->GetServerNameAndPort()).c_str());
  // The purge goes by description, so it must come before the queueing or it would match the new
  // copy too.
  PurgeCommand(copy.GetDescription().c_str());
  QueueCommand(copy, true);
}

void CCorvellJqmStreamIoBox::WaitOnStop(int32_t milliseconds) {
  // The shared pointer keeps the event alive during the wait. Without a stop event there is no
  // wait at all.
  if (const std::shared_ptr<os::CEvent> stop = GetThreadStopEvent())
    os::WaitForSingleObject(*stop, static_cast<uint32_t>(milliseconds));
}
