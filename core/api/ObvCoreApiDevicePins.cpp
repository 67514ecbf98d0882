// The pins of I/O boxes, the video-motion-detection configuration of camera boxes and the
// command tables of external control devices, as the device family offers them.

#include <algorithm>
#include <iterator>
#include <initializer_list>

#include "core/api/ObvCoreApiDevice.h"
#include "core/api/ObvCoreApiTrace.h"
#include "core/api/ObvCoreDeviceProperties.h"
#include "core/api/ObvCoreIoRecords.h"
#include "core/api/ObvCoreRemotePcLookup.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/iobox/CorvellJqmMultiCodecPlatformIoBox.h"
#include "core/iobox/CorvellVtzMpeg4IoBox.h"
#include "core/iobox/ExternalControlDevice.h"
#include "core/iobox/IoBox.h"
#include "core/iobox/SystemIoBox.h"
#include "core/library/SwitchingIoBox.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/IoManager.h"
#include "core/managers/RemotePcServices.h"
#include "core/remote/RemoteStatusMonitor.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/UseLock.h"

namespace {

// Serves pins of I/O boxes, detection settings of camera boxes and command tables of external
// control devices. Most calls pass through a frame that resolves the id, checks category and
// class, and then runs a lambda on the typed object. The logged frame takes a use lock, checks the
// type code through a predicate and reports each refusal, while the silent frame only returns
// codes. Pin states of boxes on recording servers come from the status monitor of the server's
// interrogator. Notifications are traced back to a pin by trying local boxes first and remote
// monitors second.
constexpr int32_t kAllPinTypes = 1009;
// Id number of the system box. SetSystemInput compares it with both the local and the remote id,
// and also writes it into the request sent to a server.
constexpr int32_t kSystemDeviceId = 2147483647;

// The texts of one operation's logging frame: no device, wrong category, wrong type.
struct SFrameTexts {
  // Each text is a format with one %s for the id. Type may stay empty when the operation uses
  // AcceptsAll, because that refusal then cannot occur.
  const char* Missing;
  const char* Category;
  const char* Type;
};

// The type groups of camera I/O boxes.
constexpr std::initializer_list<int32_t> kOlderBoxes = {17, 20, 21, 24, 41};
// The groups do not overlap, so a type code belongs to one group or is one of the three single
// types below. A new type has to be entered here before the predicates accept it.
constexpr std::initializer_list<int32_t> kMpeg4Boxes = {40, 42, 45, 47, 49, 55, 56};
constexpr std::initializer_list<int32_t> kMultiCodecBoxes = {50, 51, 52, 53, 54, 58, 59, 63};
constexpr int32_t kEncoderBox = 48;
constexpr int32_t kSelfDescribingBox = 60;
constexpr int32_t kLibraryBox = 61;

bool IsIn(std::initializer_list<int32_t> group, int32_t type) {
  return std::find(group.begin(), group.end(), type) != group.end();
}

// The widest of the type predicates apart from AcceptsAll: it takes all three groups and the three
// single types. Type 17 passes here but fails in the narrower checks below.
bool AcceptsVmdConfiguration(int32_t type) {
  return IsIn(kOlderBoxes, type) || IsIn(kMpeg4Boxes, type) || IsIn(kMultiCodecBoxes, type) ||
         type == kEncoderBox || type == kSelfDescribingBox || type == kLibraryBox;
}

// Stands in where an operation has no type restriction, so that WithLoggedIoBox can call its
// predicate without a null check.
bool AcceptsAll(int32_t) { return true; }

// Unlike AcceptsCommit, this also takes the kMpeg4Boxes group. Type 42 can therefore have its
// initial parameters set but is refused for a commit, while type 48 passes both.
bool AcceptsInitialParameters(int32_t type) {
  return IsIn(kMultiCodecBoxes, type) || IsIn(kMpeg4Boxes, type) || type == kEncoderBox || type == kSelfDescribingBox;
}

bool AcceptsCommit(int32_t type) {
  return IsIn(kMultiCodecBoxes, type) || type == kEncoderBox || type == kSelfDescribingBox;
}

// Type 48 is left out here although AcceptsCommit takes it. Type 63 passes here but is excluded
// again by AcceptsObjectDetectionRequests.
bool AcceptsObjectDetection(int32_t type) { return IsIn(kMultiCodecBoxes, type) || type == kSelfDescribingBox; }

// The boxes that keep detection settings per camera position.
bool AcceptsPositionList(int32_t type) { return AcceptsObjectDetection(type) || type == kLibraryBox; }

// The converters take the records by address.
template <class TRecord>
std::vector<const TRecord*> RecordAddresses(const std::vector<TRecord>& records) {
  // The pointers refer to elements of the caller's vector, so that vector must outlive the result
  // and must not be resized while the addresses are in use.
  std::vector<const TRecord*> addresses;
  addresses.reserve(records.size());
  for (const TRecord& record : records) addresses.push_back(&record);
  return addresses;
}

// The type without presets to refresh or flush.
bool AcceptsObjectDetectionRequests(int32_t type) { return AcceptsObjectDetection(type) && type != 63; }

// Silent frame, category 10, the camera boxes with audio output.
template <class F>
int32_t WithAudioOutputBox(const SObvCoreExtendedId& id, F&& action) {
  // The silent frame has already checked category and base class, so only the derived class and
  // the type code remain to be tested.
  return WithSilentDevice<CIoBox>(id, eDeviceCategoryIoBox, [&](CIoBox& box) -> int32_t {
    auto* audio = dynamic_cast<CCorvellJqmWithAudioOutputIoBox*>(&box);
    // Both tests must pass. Types 55 and 56, for example, are refused by the list even though they
    // belong to kMpeg4Boxes.
    if (audio == nullptr || !IsIn({40, 42, 45, 47, 48, 49}, box.GetTypeCode()))
      return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE;
    return action(*audio);
  });
}

// Use lock for the call, mode B, category 10 and the type; each refusal logged.
template <class F>
int32_t WithLoggedIoBox(const SObvCoreExtendedId& id, const SFrameTexts& texts, bool (*accepts)(int32_t),
                        F&& action) {
  // The lock is taken before the lookup and lives until the action has returned, so the box is in
  // use for the whole operation.
  CObvCoreUseLock useLock(id);
  CDevice* device = ResolveDevice(id, 0);
  // Formatted once up front, because each of the three refusals below needs the same text.
  const CStdStr formatted = CObvCoreApiTrace::FormatId(id);
  if (!device) {
    CObvCoreApiTrace::ReportError(texts.Missing, formatted.c_str());
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  // The cast gives the action its typed reference, and the category test next to it is a separate
  // condition. A device that fails either one is reported as the wrong category.
  auto* box = dynamic_cast<CIoBox*>(device);
  if (device->GetCategory() != eDeviceCategoryIoBox || !box) {
    CObvCoreApiTrace::ReportError(texts.Category, formatted.c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  }
  // The type is checked last, after the device is known to be an I/O box, because the type codes
  // in the predicates are meant for that category only.
  if (!accepts(device->GetTypeCode())) {
    CObvCoreApiTrace::ReportError(texts.Type, formatted.c_str());
    return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE;
  }
  // The action's result is passed on unchanged, so an action may return something other than a
  // standard code, as CheckPresetSupport does with 1 and 0.
  return action(*box);
}

// Mode B, no use lock, nothing logged.
template <class TDevice, class F>
int32_t WithSilentDevice(const SObvCoreExtendedId& id, int32_t category, F&& action) {
  // Declared ahead of the lookup so that its scope covers both ResolveDevice and the action that
  // works on the device found.
  CObvCoreDeviceHolds holds;
  CDevice* device = ResolveDevice(id, 0);
  if (!device) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  auto* typed = dynamic_cast<TDevice*>(device);
  // A wrong class is answered with the same code as a wrong category. The action therefore runs
  // only on an object that passed both checks.
  if (device->GetCategory() != category || !typed) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_CATEGORY;
  return action(*typed);
}

// Gives null both when the category has no manager and when the manager is of another class, so
// each caller has to test the result.
CIoManager* GetIoManager() { return dynamic_cast<CIoManager*>(::GetDeviceManager(eDeviceCategoryIoBox)); }

SObvCoreDeviceId DeviceKeyOf(const SObvCoreExtendedId& id) {
  SObvCoreDeviceId key;
  CObvCoreUtility::ToDeviceId(id, key);
  return key;
}

// Keeps order and length: entry n of the result belongs to entry n of the input, and duplicates
// are kept.
std::vector<SObvCoreDeviceId> KeysOf(const std::vector<SObvCoreExtendedId>& ids) {
  std::vector<SObvCoreDeviceId> keys;
  for (const SObvCoreExtendedId& id : ids) keys.push_back(DeviceKeyOf(id));
  return keys;
}

// Replaces the content of ids instead of appending to it, so an empty key list leaves the caller
// with an empty list.
void ToExtendedIds(const std::vector<SObvCoreDeviceId>& keys, std::vector<SObvCoreExtendedId>& ids) {
  ids.clear();
  for (const SObvCoreDeviceId& key : keys) {
    SObvCoreExtendedId id;
    CObvCoreUtility::ToExtendedId(key, id);
    ids.push_back(id);
  }
}

// The pins whose activity a box reports (notification 5), in the order they are looked for.
constexpr int32_t kActivityPinTypes[] = {CIoBox::kDetectionPin, CIoBox::kObjectDataPin, CIoBox::kLibraryPin};

bool IsActivityPinType(int32_t type) {
  return std::find(std::begin(kActivityPinTypes), std::end(kActivityPinTypes), type) != std::end(kActivityPinTypes);
}

// What the status stream of a server told of a pin of one of its boxes.
struct SRemotePinReading {
  int32_t State = 0;
  // Stays 0 for pins that are not state pins, because ReadRemotePin fills it only in the state pin
  // branch.
  int32_t Value = 0;  // of a state pin
};

// The reading of the status monitor of the server's interrogator (a private one does not
// serve); false when no interrogator serves the server.
bool ReadRemotePin(const SObvCoreDeviceId& box, int32_t number, int32_t type, SRemotePinReading& reading) {
  CRemotePcManager* remote = RemotePcManager();
  if (remote == nullptr) return false;
  // The manager's list lock is held until the values have been copied into reading, because the
  // interrogator and its monitor are used by pointer and reference.
  CReadLockGuard guard(remote->GetListLock());
  CRemotePcInterrogator* interrogator = remote->FindInterrogator(box.ServerName.c_str(), false);
  if (interrogator == nullptr) return false;
  CRemoteStatusMonitor& monitor = GetStatusMonitorOf(interrogator);
  // State pins and other pins are kept apart by the monitor, so the type decides which of its
  // queries is asked. Only state pins also have a raw value.
  if (CObvCoreUtility::IsStatePinType(type)) {
    reading.State = monitor.GetPinState(box, number);
    reading.Value = monitor.GetPinRawData(box, number);
  } else {
    reading.State = monitor.GetOutputPinState(box, number);
  }
  return true;
}

// The pin a notification of an I/O box concerns.
struct SNotifiedPin {
  SObvCoreDeviceId Box;
  int32_t Type = 0;
  int32_t Number = 0;
  CStdStr Name;
  bool State = false;
  // Set only for a remote sender, from the raw data of its record. For a local box it keeps its
  // default of false.
  bool Second = false;
  bool Invert = false;
};

// Not a sender this lookup knows; the other may.
constexpr int32_t kOtherSender = -1;

// A listed or mirrored box that posted (input 3, raw data 4, activity 5).
int32_t LocalNotifiedPin(CIoManager& manager, void* source, int32_t notifyId, int32_t number, SNotifiedPin& out) {
  // The box is looked at under the manager's list lock: the sender may be going.
  CReadLockGuard guard(manager.GetListLock());
  // Not finding the sender is no error yet: kOtherSender tells GetNotifyInformation to try the
  // remote monitors next.
  CIoBox* box = manager.FindBoxBySenderLocked(source, true);
  if (!box) return kOtherSender;
  CIoBox::CIoPin pin;
  switch (notifyId) {
    case 3:
      pin = box->GetPin(number, CIoBox::kInputPin);
      // A state above zero counts as active, so zero and negative values such as the -1 used for a
      // missing pin both give false.
      out.State = box->GetPinState(number) > 0;
      out.Invert = pin.Invert;
      break;
    case 4:
      pin = box->GetPin(number, 3);
      // A pin number of -1 marks a pin that was not found. It is tested first so that the state of
      // such a placeholder does not count as active.
      out.State = pin.PinNumber != -1 && pin.State > 0;
      out.Invert = pin.Invert;
      break;
    default: {
      // The notification carries a number but no type, so the types are tried in array order and
      // the first match wins. If number 4 exists both as a detection pin and as a library pin, the
      // detection pin is reported.
      const int32_t* type = std::find_if(std::begin(kActivityPinTypes), std::end(kActivityPinTypes),
                                         [&](int32_t candidate) { return box->HasPinOfType(number, candidate); });
      if (type == std::end(kActivityPinTypes)) {
        CObvCoreApiTrace::ReportError("Device : Get notify information error(NotifyActivityChange:Pin not found)");
        return OBV_ERR_DEVICE_MANAGER_FATAL;
      }
      pin = box->GetPin(number, *type);
      // The matched type is written back, so the type reported further down is the one that was
      // searched for. State and Invert keep their default of false for activity notifications.
      pin.Type = *type;
      break;
    }
  }
  out.Box = box->GetDeviceId();
  out.Type = pin.Type;
  // The number comes from the notification and not from the pin, so it stays right even when
  // GetPin returned a placeholder.
  out.Number = number;
  out.Name = pin.Name;
  return OBV_OK;
}

// The status monitor of a server's interrogator that posted: the key it sends is that of its
// pin record.
int32_t RemoteNotifiedPin(CIoManager& manager, void* source, int32_t key, SNotifiedPin& out) {
  // Without a remote PC manager no interrogator can have sent this, so the answer is the same as
  // for an unknown sender.
  CRemotePcManager* remote = RemotePcManager();
  if (remote == nullptr) return kOtherSender;
  SRemotePinRecord record;
  {
    // The inner block limits this lock to finding the monitor and copying its record. It is
    // released before the I/O manager's list lock is taken below, so this method does not hold the
    // two guards together.
    CReadLockGuard guard(remote->GetListLock());
    CDevice* child = remote->FindInterrogatorChildLocked(source);
    // Here the source belongs to no interrogator. A child that is found but is not a status
    // monitor counts as a fatal error instead, because no other lookup could explain it.
    if (child == nullptr) return kOtherSender;
    auto* monitor = dynamic_cast<CRemoteStatusMonitor*>(child);
    if (child->GetTypeCode() != eDeviceTypeRemoteStatusMonitor || monitor == nullptr) {
      CObvCoreApiTrace::ReportError("Device : Get notify information error(fatal error)");
      return OBV_ERR_DEVICE_MANAGER_FATAL;
    }
    if (!monitor->GetPinRecord(key, record)) {
      CObvCoreApiTrace::ReportError("Device : Get notify information error(Remote IoBox doesn't exist)");
      return OBV_ERR_DEVICE_MANAGER_FATAL;
    }
  }
  out.Box = record.DeviceId;
  out.Type = record.Type;
  out.Number = record.Number;
  // The record carries no name, so the I/O manager is asked for it by box, number and type.
  out.Name = manager.GetPinName(record.DeviceId, record.Number, record.Type);
  out.State = record.State > 0;
  out.Second = record.RawData > 0;
  CReadLockGuard guard(manager.GetListLock());
  // The invert setting comes from the local object for the box, if the manager has one. Without
  // it, or without the matching pin, Invert stays false while the call still succeeds.
  if (CIoBox* box = manager.FindBoxLocked(record.DeviceId)) {
    const CIoBox::CIoPin pin = box->GetPin(record.Number, 3);
    out.Invert = pin.PinNumber != -1 && pin.Invert;
  }
  return OBV_OK;
}

// Switches the alarm stream in one of two ways. Boxes in kOlderBoxes are opened or closed
// directly, while the others get their AlarmStreamType property set to 1 or 0 and are marked as
// changed.
int32_t AlarmStreamVmd(CIoBox& box, bool start) {
  if (IsIn(kOlderBoxes, box.GetTypeCode())) {
    if (start) {
      box.AddReader();
      // A box that is already running is not opened a second time; it only gains a reader.
      if (!box.IsRunning()) box.Open();
    } else {
      box.Close(true, false);  // the reader added at the start stays
    }
    return OBV_OK;
  }
  // The property may be missing, in which case no value is written, but the box is still marked as
  // changed and the call returns OBV_OK.
  if (IProperty* streamType = box.FindProperty("AlarmStreamType", false, false)) {
    streamType->SetValueFromText(start ? "1" : "0");
  }
  box.SetDirtyDevice(true);
  return OBV_OK;
}

}  // namespace

int32_t CObvCoreApiDevice::AddIoPin(const SObvCoreExtendedId& id, const SObvCoreIoPin& pin) {
  static constexpr SFrameTexts kTexts{
      "Device Configuration : add io pin to iobox error(device doesn't exist. %s)",
      "Device Configuration : add io pin to iobox error(category is not IoBox. %s)", ""};
  // The lambda uses only the resolved box and the converted pin. Missing ids and wrong categories
  // have been logged and returned by the frame before it runs.
  return WithLoggedIoBox(id, kTexts, AcceptsAll, [&](CIoBox& box) {
    box.AddPin(CObvCoreUtility::ApiPinToPin(pin));
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::SetIoPin(const SObvCoreExtendedId& id, const SObvCoreIoPin& pin) {
  static constexpr SFrameTexts kTexts{
      "Device Configuration : set io pin to iobox error(device doesn't exist. %s)",
      "Device Configuration : set io pin to iobox error(category is not IoBox. %s)", ""};
  return WithLoggedIoBox(id, kTexts, AcceptsAll, [&](CIoBox& box) {
    box.SetPin(CObvCoreUtility::ApiPinToPin(pin));
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::RemoveIoPin(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType) {
  static constexpr SFrameTexts kTexts{
      "Device Configuration : remove io pin to iobox error(device doesn't exist. %s)",
      "Device Configuration : remove io pin to iobox error(category is not IoBox. %s)", ""};
  return WithLoggedIoBox(id, kTexts, AcceptsAll, [&](CIoBox& box) {
    // RemovePin answers false when it removed nothing, which is reported as fatal but not logged,
    // unlike the refusals of the frame.
    return box.RemovePin(pinNumber, pinType) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
  });
}

int32_t CObvCoreApiDevice::GetPinCount(const SObvCoreExtendedId& id, int32_t& count) {
  static constexpr SFrameTexts kTexts{"Device : get pin count error(IoBox doesn't exist. %s)",
                                      "Device : get pin count error(device category is not IoBox. %s)", ""};
  return WithLoggedIoBox(id, kTexts, AcceptsAll, [&](CIoBox& box) {
    count = box.GetPinCount();
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::GetUniquePinNumber(const SObvCoreExtendedId& id, int32_t pinType, int32_t& number) {
  static constexpr SFrameTexts kTexts{"Device : get unique pin number error(IoBox doesn't exist. %s)",
                                      "Device : get unique pin number error(device category is not IoBox. %s)", ""};
  return WithLoggedIoBox(id, kTexts, AcceptsAll, [&](CIoBox& box) {
    // Starting from 0 makes the first number 1 when the box has no pin of the class. Pins with a
    // negative number cannot lower the result.
    int32_t highest = 0;
    const int32_t count = box.GetPinCount();
    for (int32_t index = 0; index < count; ++index) {
      const CIoBox::CIoPin pin = box.GetPinByIndex(index);
      // Numbers are compared within a class of types and not only within the same type. With
      // numbers 1, 2 and 5 in the class the result is 6; gaps are not filled.
      if (CIoBox::IsSameClass(pin.Type, pinType)) highest = std::max(highest, pin.PinNumber);
    }
    number = highest + 1;
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::GetPinList(std::vector<SObvCoreIoPin>& pins, const SObvCoreExtendedId& id,
                                      int32_t pinType) {
  static constexpr SFrameTexts kTexts{"Device Configuration : Get pin list error(IoBox doesn't exist. %s)",
                                      "Device Configuration : Get pin list error(category is not IoBox. %s)", ""};
  // Cleared before the lookup, so the caller does not keep an old list when the id is refused.
  pins.clear();
  return WithLoggedIoBox(id, kTexts, AcceptsAll, [&](CIoBox& box) -> int32_t {
    const int32_t count = box.GetPinCount();
    for (int32_t index = 0; index < count; ++index) {
      const CIoBox::CIoPin pin = box.GetPinByIndex(index);
      // 1009 acts as a wildcard that lets every type through; any other value has to match the
      // pin's type exactly.
      if (pinType != kAllPinTypes && pin.Type != pinType) continue;
      SObvCoreIoPin apiPin;
      CObvCoreUtility::PinToApiPin(pin, apiPin);
      // The description comes from the box but the current state is asked for by id. For an id
      // without a local part, the state is therefore read from the server's monitor.
      const int32_t code = GetPinStatus(id, apiPin);
      if (code != OBV_OK) {
        CObvCoreApiTrace::ReportError("Device Configuration : Get pin list error(internal error)");
        // One failed status ends the whole call. Pins added before it remain in the list, so the
        // list is complete only when the result is OBV_OK.
        return code;
      }
      pins.push_back(apiPin);
    }
    return OBV_OK;
  });
}

// pin is both question and answer: PinNumber and Type select the pin, and the state and values are
// filled in. A nonzero LocalId is answered from the box itself, and LocalId 0 from the status
// monitor of the server.
int32_t CObvCoreApiDevice::GetPinStatus(const SObvCoreExtendedId& id, SObvCoreIoPin& pin) {
  if (id.LocalId != 0) {
    return WithSilentDevice<CIoBox>(id, eDeviceCategoryIoBox, [&](CIoBox& box) {
      const CIoBox::CIoPin found = box.GetPin(pin.PinNumber, pin.Type);
      if (CObvCoreUtility::IsStatePinType(pin.Type)) {
        // For state pins the state comes from GetPinState, while the four values are taken from
        // the pin record fetched above.
        pin.State = box.GetPinState(pin.PinNumber);
        pin.Value1 = found.Value1;
        pin.Value2 = found.Value2;
        pin.Value3 = found.Value3;
        pin.Value4 = found.Value4;
      } else {
        // Reports -1 for a pin the box does not have, so the caller can tell a missing pin from
        // one whose state is 0. The call itself still returns OBV_OK.
        pin.State = found.PinNumber == -1 ? -1 : found.State;
        pin.Value1 = pin.Value2 = pin.Value3 = pin.Value4 = 0;
      }
      return OBV_OK;
    });
  }
  // A box of a recording server: what the server's status stream told of the pin.
  CObvCoreDeviceHolds holds;
  // May be null, which is no error here: the state comes from the monitor, and the box serves only
  // as a possible source of the values.
  auto* box = dynamic_cast<CIoBox*>(ResolveDevice(id, 0));  // the mirror of the box, when there is one
  SRemotePinReading reading;
  if (!ReadRemotePin(DeviceKeyOf(id), pin.PinNumber, pin.Type, reading)) return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  pin.State = reading.State;
  // Pins of other types are finished here. A state pin gets only Value1 from the raw reading and
  // keeps the remaining values the caller passed in, while other pins have all four set to 0.
  if (!IsActivityPinType(pin.Type)) {
    if (CObvCoreUtility::IsStatePinType(pin.Type)) {
      pin.Value1 = reading.Value;
    } else {
      pin.Value1 = pin.Value2 = pin.Value3 = pin.Value4 = 0;
    }
    return OBV_OK;
  }
  // A box whose detection stream reaches this PC itself holds the pin's values.
  const bool ownStream = box != nullptr && box->GetCategory() == eDeviceCategoryIoBox &&
                         ((pin.Type == CIoBox::kDetectionPin && IsIn(kOlderBoxes, box->GetTypeCode()) &&
                           box->IsDetectionStreamRunning()) ||
                          ReadIntValue(box->FindProperty("AlarmStreamType", false, false)) == 1);
  const CIoBox::CIoPin found = ownStream ? box->GetPin(pin.PinNumber, pin.Type) : CIoBox::CIoPin();
  // The box's own values are used only if it also has the pin. Otherwise Value1 falls back to the
  // monitor's reading, and Value2 to Value4 keep what was passed in.
  if (ownStream && found.PinNumber != -1) {
    pin.Value1 = found.Value1;
    pin.Value2 = found.Value2;
    pin.Value3 = found.Value3;
    pin.Value4 = found.Value4;
  } else {
    pin.Value1 = reading.Value;
  }
  return OBV_OK;
}

int32_t CObvCoreApiDevice::HasPin(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType, bool& has) {
  return WithSilentDevice<CIoBox>(id, eDeviceCategoryIoBox, [&](CIoBox& box) {
    // has is written only when the box was found, so it means nothing after an error code.
    has = box.HasPin(pinNumber, pinType);
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::GetPinCameraList(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType,
                                            std::vector<SObvCoreExtendedId>& cameras) {
  return WithSilentDevice<CIoBox>(id, eDeviceCategoryIoBox, [&](CIoBox& box) {
    std::vector<SObvCoreDeviceId> keys;
    // Without an I/O manager the key list stays empty, so the caller gets an empty camera list
    // together with OBV_OK.
    if (CIoManager* manager = GetIoManager()) manager->GetGroupDevices(box.GetDeviceId(), pinNumber, pinType, keys);
    ToExtendedIds(keys, cameras);
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::SetPinCameraList(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t pinType,
                                            const std::vector<SObvCoreExtendedId>& cameras) {
  return WithSilentDevice<CIoBox>(id, eDeviceCategoryIoBox, [&](CIoBox& box) {
    // The device id is taken from the resolved box, so the manager gets the key the box itself
    // reports. The cameras are converted to keys in the order given.
    if (CIoManager* manager = GetIoManager()) manager->SetCameraList(box.GetDeviceId(), pinNumber, pinType, KeysOf(cameras));
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::SetOutputPin(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t state,
                                        const std::vector<SObvCoreExtendedId>& cameras) {
  const std::vector<SObvCoreDeviceId> keys = KeysOf(cameras);
  CIoManager* manager = GetIoManager();
  // The request goes to the manager by key, without resolving the box here first. keys is passed
  // by address and has to live until the call returns.
  if (!manager || !manager->SendRemotePinState(DeviceKeyOf(id), pinNumber, state, &keys)) {
    CObvCoreApiTrace::ReportError("Device : Set output pin(internal error. %s, outputPin=%d, state=%d)",
                                  CObvCoreApiTrace::FormatId(id).c_str(), pinNumber, state);
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  return OBV_OK;
}

int32_t CObvCoreApiDevice::SetSystemInput(const SObvCoreExtendedId& id, int32_t pinNumber, int32_t state) {
  // At least one of the two ids must be the system id, which keeps this call away from the inputs
  // of ordinary boxes.
  if (id.LocalId != kSystemDeviceId && id.RemoteId != kSystemDeviceId) {
    CObvCoreApiTrace::ReportError("Device : Set system input error(illegal parameter)");
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // A nonzero local id is handled by the local manager. With LocalId 0 and the system id as
  // RemoteId, the input belongs to the server named in the id, and a message is sent to it
  // instead.
  if (id.LocalId != 0) {
    CIoManager* manager = GetIoManager();
    if (!manager || !manager->SetSystemInput(pinNumber, state)) {
      CObvCoreApiTrace::ReportError("Device : Set local system input error(internal error)");
      return OBV_ERR_DEVICE_MANAGER_FATAL;
    }
    return OBV_OK;
  }
  CStdStr request;
  // For pin 3 and state 1 the request reads /io/set?id=2147483647&pinnumber=3&type=input&state=1.
  request.Format("/io/set?id=%d&pinnumber=%d&type=input&state=%d", kSystemDeviceId, pinNumber, state);
  IRemotePcServices* remote = GetRemotePcServices();
  // A result of -1 means that the message could not be sent. OBV_OK therefore tells of the sending
  // and not of the input's new state on the server.
  if (!remote || remote->SendMessengerCommand(id.RemoteServerName.c_str(), request.c_str(), "") == -1) {
    CObvCoreApiTrace::ReportError("Device : Set remote system input error(cannot send message)");
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  }
  return OBV_OK;
}

int32_t CObvCoreApiDevice::GetNotifyInformation(void* source, int32_t group, int32_t category, int32_t notifyId,
                                                uint32_t parameter, SObvCoreExtendedId& id, int32_t& pinType,
                                                int32_t& pinNumber, std::string& pinName, bool& state, bool& second,
                                                bool& invert) {
  // Only group 2 of the I/O box category with notifications 3 to 5 is handled. LocalNotifiedPin
  // relies on this, since its default branch treats whatever is not 3 or 4 as an activity
  // notification.
  if (group != 2 || category != eDeviceCategoryIoBox || notifyId < 3 || notifyId > 5) {
    CObvCoreApiTrace::ReportError("Device : Get notify information error(invalid parameter. NotifyId = %d)", notifyId);
    return OBV_ERR_APP_PARAM_ERROR;
  }
  // Only the low 16 bits count: a parameter of 0x00020005 gives 5. For a local box this is the pin
  // number, for a remote monitor the key of its pin record.
  const int32_t number = static_cast<int32_t>(parameter & 0xFFFF);
  CIoManager* manager = GetIoManager();
  SNotifiedPin notified;
  int32_t code = kOtherSender;
  if (manager) code = LocalNotifiedPin(*manager, source, notifyId, number, notified);
  // The remote lookup runs only if the local one did not know the sender. A local box that was
  // found but failed keeps its own error code.
  if (manager && code == kOtherSender) code = RemoteNotifiedPin(*manager, source, number, notified);
  if (code == kOtherSender) {
    CObvCoreApiTrace::ReportError("Device : Get notify information error(IoBox doesn't exist)");
    return OBV_ERR_DEVICE_MANAGER_DEVICE_NOT_EXIST;
  }
  // Other failures have already been logged where they arose, so the code is passed on without a
  // second report.
  if (code != OBV_OK) return code;
  // The id is converted before the remaining outputs are written, so those keep their old values
  // when the conversion fails.
  code = CObvCoreUtility::ToExtendedId(notified.Box, id);
  if (code != OBV_OK) {
    CObvCoreApiTrace::ReportError("Device : Get notify information error(internal error)");
    return code;
  }
  pinType = notified.Type;
  pinNumber = notified.Number;
  pinName = notified.Name;
  state = notified.State;
  second = notified.Second;
  invert = notified.Invert;
  return OBV_OK;
}

int32_t CObvCoreApiDevice::StartVmdCameraConfiguration(const SObvCoreExtendedId& id) {
  static constexpr SFrameTexts kTexts{
      "Device Configuration : Start VMD CameraConfiguration error(device doesn't exist. id = %s)",
      "Device Configuration : Start VMD CameraConfiguration error(Device category is not IoBox.%s)",
      "Device Configuration : Start VMD CameraConfiguration error(Device type is invalid.%s)"};
  // The frame's use lock covers only this call and is released on return, while the stream stays
  // switched on until StopVmdCameraConfiguration is called.
  return WithLoggedIoBox(id, kTexts, AcceptsVmdConfiguration, [](CIoBox& box) { return AlarmStreamVmd(box, true); });
}

int32_t CObvCoreApiDevice::StopVmdCameraConfiguration(const SObvCoreExtendedId& id) {
  static constexpr SFrameTexts kTexts{
      "Device Configuration : Stop VMD CameraConfiguration error(device doesn't exist. id = %s)",
      "Device Configuration : Stop VMD CameraConfiguration error(Device category is not IoBox.%s)",
      "Device Configuration : Stop VMD CameraConfiguration error(Device type is invalid.%s)"};
  return WithLoggedIoBox(id, kTexts, AcceptsVmdConfiguration, [](CIoBox& box) { return AlarmStreamVmd(box, false); });
}

namespace {

constexpr int32_t kSystemIoBoxType = 33;

// Silent frame; a system I/O box of type 33, else 104.
template <class F>
int32_t WithSystemIoBox(const SObvCoreExtendedId& id, F&& action) {
  return WithSilentDevice<CIoBox>(id, eDeviceCategoryIoBox, [&](CIoBox& box) -> int32_t {
    auto* system = dynamic_cast<CSystemIoBox*>(&box);
    // Type code and class must both match. An I/O box of another kind gets the invalid type code,
    // which sets it apart from a device of another category.
    if (box.GetTypeCode() != kSystemIoBoxType || system == nullptr) return OBV_ERR_DEVICE_MANAGER_INVALID_DEVICE_TYPE;
    return action(*system);
  });
}

}  // namespace

int32_t CObvCoreApiDevice::GetOutputCommand(const SObvCoreExtendedId& id, int32_t pinNumber,
                                            SObvCoreIoOutputCommand& command) {
  return WithSystemIoBox(id, [&](CSystemIoBox& box) -> int32_t {
    SSystemOutputCommand stored;
    // Each pin has its own stored command. If the box has none for this number, the call fails
    // before anything is written to the caller's record.
    if (!box.GetOutputCommand(pinNumber, stored)) return OBV_ERR_DEVICE_MANAGER_FATAL;
    command.PinNumber = stored.PinNumber;
    command.IpPort = stored.IpPort;
    command.UseProxy = stored.UseProxy;
    command.ProxyIpPort = stored.ProxyIpPort;
    command.ReceiveTimeOut = stored.ReceiveTimeOut;
    // The cameras are not part of the stored command; they are asked from the box separately and
    // converted to extended ids.
    ToExtendedIds(box.GetPinCameras(pinNumber), command.Cameras);
    command.OnCommand = stored.OnCommand;
    command.OffCommand = stored.OffCommand;
    command.ServerName = stored.ServerName;
    command.ProxyServerName = stored.ProxyServerName;
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::SetAllInitialParameters(const SObvCoreExtendedId& id) {
  static constexpr SFrameTexts kTexts{"Device : Set all initial parameters error(IoBox doesn't exist. %s)",
                                      "Device : Set all initial parameters error(device category is not IoBox. %s)",
                                      "Device : Set all initial parameters error(device type error. %s)"};
  return WithLoggedIoBox(id, kTexts, AcceptsInitialParameters, [](CIoBox& box) {
    box.SetAllInitialParameters();
    return OBV_OK;
  });
}

// Reads the stored command, replaces the fields below and writes it back, so that whatever the
// caller's record does not carry survives. The pin must already have a command, since none is
// created here, and the camera list in the caller's record is not used.
int32_t CObvCoreApiDevice::SetOutputCommand(const SObvCoreExtendedId& id, const SObvCoreIoOutputCommand& command) {
  return WithSystemIoBox(id, [&](CSystemIoBox& box) -> int32_t {
    // The running pulse is the box's own; the record keeps it.
    SSystemOutputCommand stored;
    if (!box.GetOutputCommand(command.PinNumber, stored)) return OBV_ERR_DEVICE_MANAGER_FATAL;
    stored.IpPort = command.IpPort;
    stored.UseProxy = command.UseProxy;
    stored.ProxyIpPort = command.ProxyIpPort;
    stored.ReceiveTimeOut = command.ReceiveTimeOut;
    stored.OnCommand = command.OnCommand.c_str();
    stored.OffCommand = command.OffCommand.c_str();
    stored.ServerName = command.ServerName.c_str();
    stored.ProxyServerName = command.ProxyServerName.c_str();
    // The change takes effect only here, because stored is a local copy until the box accepts it.
    return box.UpdateOutputCommand(stored) ? OBV_OK : OBV_ERR_DEVICE_MANAGER_FATAL;
  });
}

int32_t CObvCoreApiDevice::CommitAllParameters(const SObvCoreExtendedId& id) {
  static constexpr SFrameTexts kTexts{"Device : Commit all parameters error(IoBox doesn't exist. %s)",
                                      "Device : Commit all parameters error(device category is not IoBox. %s)",
                                      "Device : Commit all parameters error(device type error. %s)"};
  return WithLoggedIoBox(id, kTexts, AcceptsCommit, [](CIoBox& box) {
    // The two casts are independent, and each commits only if the box is of that class. A box of
    // neither class is left alone and still returns OBV_OK.
    if (auto* station = dynamic_cast<CCorvellVtzMpeg4IoBox*>(&box)) station->CommitAllParameters();
    if (auto* camera = dynamic_cast<CCorvellJqmMultiCodecPlatformIoBox*>(&box)) camera->CommitAllParameters();
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::CheckPresetSupport(const SObvCoreExtendedId& id) {
  static constexpr SFrameTexts kTexts{"Device : Check preset support error(IoBox doesn't exist. %s)",
                                      "Device : Check preset support error(device category is not IoBox. %s)",
                                      "Device : Check preset support error(device type error. %s)"};
  return WithLoggedIoBox(id, kTexts, AcceptsObjectDetection, [](CIoBox& box) -> int32_t {
    auto* camera = dynamic_cast<CCorvellJqmMultiCodecPlatformIoBox*>(&box);
    // The answer travels in the return value itself: 1 with presets, 0 without. Refusals by the
    // frame come back through the same value as error codes, so a caller has to compare with 1 and
    // 0 explicitly.
    return camera != nullptr && camera->HasPresets() ? 1 : 0;
  });
}

int32_t CObvCoreApiDevice::RefreshBackgroundImage(const SObvCoreExtendedId& id) {
  static constexpr SFrameTexts kTexts{"Device : Refresh background image error(IoBox doesn't exist. %s)",
                                      "Device : Refresh background image error(device category is not IoBox. %s)",
                                      "Device : Refresh background image error(device type error. %s)"};
  return WithLoggedIoBox(id, kTexts, AcceptsObjectDetectionRequests, [&](CIoBox& box) -> int32_t {
    auto* camera = dynamic_cast<CCorvellJqmMultiCodecPlatformIoBox*>(&box);
    // Success needs both the right class and a restart that the camera accepted. Either failure
    // falls through to the same logged fatal error.
    if (camera != nullptr && camera->RestartUnattendedObjectDetection()) return OBV_OK;
    CObvCoreApiTrace::ReportError("Device : Refresh background image error(Fatal error. %s)",
                                  CObvCoreApiTrace::FormatId(id).c_str());
    return OBV_ERR_DEVICE_MANAGER_FATAL;
  });
}

int32_t CObvCoreApiDevice::PropertyRequestFlush(const SObvCoreExtendedId& id) {
  static constexpr SFrameTexts kTexts{"Device : Property request flush error(IoBox doesn't exist. %s)",
                                      "Device : Property request flush error(device category is not IoBox. %s)",
                                      "Device : Property request flush error(device type error. %s)"};
  // Type 63 is refused by this predicate, although CheckPresetSupport accepts it.
  return WithLoggedIoBox(id, kTexts, AcceptsObjectDetectionRequests, [](CIoBox& box) {
    if (auto* camera = dynamic_cast<CCorvellJqmMultiCodecPlatformIoBox*>(&box)) camera->FlushPropertyRequests();
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::GetPositionParameterList(const SObvCoreExtendedId& id,
                                                    std::vector<SObvCorePositionParameter>& list) {
  static constexpr SFrameTexts kTexts{"Device : get position parameter list error(IoBox doesn't exist. %s)",
                                      "Device : get position parameter list error(device category is not IoBox. %s)",
                                      "Device : get position parameter list error(device type error. %s)"};
  list.clear();
  return WithLoggedIoBox(id, kTexts, AcceptsPositionList, [&](CIoBox& box) {
    if (auto* camera = dynamic_cast<CCorvellJqmMultiCodecPlatformIoBox*>(&box)) {
      const std::vector<SPositionParameter> positions = camera->GetPositionParameterList();
      // positions has to be a named local, because the converter receives pointers into it and
      // they must stay valid until the conversion is done.
      list = CObvCoreUtility::PositionParameterListToApi(RecordAddresses(positions));
    } else if (auto* library = dynamic_cast<CSwitchingIoBox*>(&box)) {
      const std::vector<SLibraryPositionParameter> positions = library->GetPositionList();
      list = CObvCoreUtility::LibraryPositionParameterListToApi(RecordAddresses(positions));
    }
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::GetAudioOutputPin(const SObvCoreExtendedId& id, int32_t pinNumber,
                                             SObvCoreAudioOutputPin& record) {
  return WithAudioOutputBox(id, [&](CCorvellJqmWithAudioOutputIoBox& box) {
    SAudioOutputPin kept;
    // When the box has no entry for this pin, the record stays as the caller passed it and the
    // result is still OBV_OK.
    if (box.GetAudioOutputPin(pinNumber, kept)) {
      record.PinNumber = kept.PinNumber;
      record.SoundFile = kept.SoundFile;
    }
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::SetAudioOutputPin(const SObvCoreExtendedId& id, const SObvCoreAudioOutputPin& record) {
  return WithAudioOutputBox(id, [&](CCorvellJqmWithAudioOutputIoBox& box) {
    SAudioOutputPin kept;
    kept.PinNumber = record.PinNumber;
    kept.SoundFile = record.SoundFile.c_str();
    box.SetAudioOutputPin(kept);
    return OBV_OK;
  });
}

int32_t CObvCoreApiDevice::SetControlCommand(const SObvCoreExtendedId& id, const SObvCoreControlCommand& command) {
  return WithSilentDevice<CExternalControlDevice>(id, eDeviceCategoryExternalControl,
                                                  [&](CExternalControlDevice& device) {
                                                    SControlEntry entry;
                                                    CObvCoreUtility::ApiToControlCommand(command, entry);
                                                    // The entry is handed over as a key with its two
                                                    // texts. The pointers come from the local entry,
                                                    // which lives until the call has returned.
                                                    device.SetControlEntry(entry.key, entry.command.c_str(), entry.secondText.c_str());
                                                    return OBV_OK;
                                                  });
}

int32_t CObvCoreApiDevice::GetControlCommandList(const SObvCoreExtendedId& id,
                                                 std::vector<SObvCoreControlCommand>& commands) {
  return WithSilentDevice<CExternalControlDevice>(id, eDeviceCategoryExternalControl,
                                                  [&](CExternalControlDevice& device) -> int32_t {
                                                    // Clearing happens after the checks, so a refused id
                                                    // leaves the caller's list untouched, unlike
                                                    // GetPinList, which clears first.
                                                    commands.clear();
                                                    const int32_t count = device.GetControlEntryCount();
                                                    for (int32_t index = 0; index < count; ++index) {
                                                      SControlEntry entry;
                                                      // The count was read once before the loop, so an
                                                      // entry may no longer be readable. The list then
                                                      // ends early with what was gathered, and the call
                                                      // returns OBV_OK.
                                                      if (!device.GetControlEntry(index, entry)) break;
                                                      SObvCoreControlCommand apiCommand;
                                                      const int32_t code =
                                                          CObvCoreUtility::ControlCommandToApi(entry, apiCommand);
                                                      // A failed conversion, in contrast, ends the call
                                                      // with its code, and the entries converted before it
                                                      // remain in the list.
                                                      if (code != OBV_OK) return code;
                                                      commands.push_back(apiCommand);
                                                    }
                                                    return OBV_OK;
                                                  });
}
