#include "core/iobox/CorvellJqmWithAudioOutputIoBox.h"

#include <cstdlib>

#include "core/device/DeviceCategory.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"

CCorvellJqmWithAudioOutputIoBox::CCorvellJqmWithAudioOutputIoBox(bool quiet)
    : CIoBox(quiet, 47), m_AudioOutput(quiet) {
  SetName("JQM with Audio Output IO-Box");
  m_AudioOutput.SetParent(this);
  m_AudioOutput.SetName(m_AudioOutput.GetName().c_str());
  AddChildDevice(&m_AudioOutput);
}

CCorvellJqmWithAudioOutputIoBox::~CCorvellJqmWithAudioOutputIoBox() { RemoveChildDevice(&m_AudioOutput); }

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
    for (CIoPin& pin : m_Pins) {
      if (pin.Enable && pin.Type == kAudioOutputPin && pin.Changed) {
        triggered = &pin;
        break;
      }
    }
    if (triggered == nullptr) return false;
    triggered->Changed = false;
    number = triggered->PinNumber;
    name = triggered->Name;
    if (triggered->State != 0) {
      triggered->State = 0;
      fallen = number;
    }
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
  if (fallen >= 0) OnPropertyChanged(eDeviceCategoryIoBox, 4, fallen, "Set Output");
  return true;
}

int32_t CCorvellJqmWithAudioOutputIoBox::AddPin(const CIoPin& pin) {
  int32_t index = 0;
  {
    CSimpleLockGuard guard(m_PinLock);
    index = AddPinLocked(pin);
    if (pin.Type == kAudioOutputPin) m_AudioOutputPins.push_back({pin.PinNumber, CStdStr()});
  }
  SetDirtyDevice(true);
  return index;
}

bool CCorvellJqmWithAudioOutputIoBox::RemovePin(const SIoPinRef& pin) {
  if (!CIoBox::RemovePin(pin)) return false;
  if (pin.PinType == kAudioOutputPin) {
    CSimpleLockGuard guard(m_PinLock);
    std::erase_if(m_AudioOutputPins, [&](const SAudioOutputPin& record) { return record.PinNumber == pin.PinNumber; });
  }
  return true;
}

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
    m_AudioOutputPins.clear();
    for (int32_t index = 0; index < element.GetChildCount(); ++index) {
      CStructuredElement& child = *element.GetChild(index);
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
    auto* kept = const_cast<SAudioOutputPin*>(FindRecordLocked(record.PinNumber));
    if (kept == nullptr) return false;
    kept->SoundFile = record.SoundFile;
  }
  SetDirtyDevice(true);
  return true;
}

bool CCorvellJqmWithAudioOutputIoBox::GetAudioOutputPin(int32_t number, SAudioOutputPin& record) {
  CSimpleLockGuard guard(m_PinLock);
  const SAudioOutputPin* kept = FindRecordLocked(number);
  if (kept == nullptr) return false;
  record = *kept;
  return true;
}
