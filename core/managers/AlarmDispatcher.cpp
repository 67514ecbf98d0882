/*
 * Turns I/O pin, system alert and user notifications into XML texts and queues them for
 * subscribers, who fetch them by id with TakeTexts. OnNotify filters the notifications; a user
 * event is built and queued there, while a pin or alert event goes on to DispatchPinEvent. That
 * gathers what the texts need in an SAlarmFacts, under the list locks of the managers, and only
 * then takes the dispatch lock to build and queue one text per interested subscriber. The dispatch
 * lock guards the subscribers, their queues and the members describing the current event.
 */
#include "core/managers/AlarmDispatcher.h"

#include <algorithm>

#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/iobox/IoBox.h"
#include "core/iobox/SystemIoBox.h"
#include "core/iobox/WqzIoBox.h"
#include "core/managers/CameraManagerServices.h"
#include "core/managers/IoManager.h"
#include "core/managers/PrivilegeManager.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/StructuredElement.h"

// What one pin event's texts are built from, gathered before the dispatch lock.
struct SAlarmFacts {
  // The box is held by id and copied values, never by pointer, because the list lock that keeps
  // the box alive is released before the texts are built.
  SObvCoreDeviceId Box;
  CStdStr BoxName;
  int32_t BoxType = 0;
  CIoBox::CIoPin Pin;
  bool AlertPin = false;
  bool UsedBySchedule = false;
  bool HasStreamType = false;
  int32_t StreamType = 0;
  bool HasFilter = false;
  // Valid only if HasFilter is set.
  SWqzFilterPinInfo Filter;
  // The cameras the pin triggers that may be shown (BuildCameraXml).
  bool HasCameras = false;
  std::vector<CStructuredElement> Cameras;
  // The system box and its alerts, for alert pins.
  bool HasSystemBox = false;
  std::vector<SSystemAlertInfo> Alerts;
  CStdStr RemovedAlertText;
  std::vector<CStdStr> AlertSources;  // one per alert
  CStdStr EventSource;                // of the alert code of an added or removed alert
  CDateTime Now;
};

namespace {

// A device with a local id belongs to this PC and is named by its preferred address, so that a
// receiver elsewhere can reach it; others carry the name of their server.
CStdStr ServerNameOf(const SObvCoreDeviceId& id) {
  return id.LocalId != 0 ? GetPreferredLocalIpAddress() : id.ServerName;
}

// The source of an alert by the code's source bits: a storage location, a camera, or none.
CStdStr AlertSourceText(int32_t code, const SObvCoreDeviceId& box) {
  // The source is in bits 24 to 29 of the code; the two bits above are masked off. 0x02000005
  // gives 2, a camera, and 0x43000000 gives 3, which has no source text.
  const int32_t source = static_cast<int32_t>((static_cast<uint32_t>(code) >> 24) & 0x3F);
  if (source == 3) return CStdStr();
  CStdStr text;
  GetSystemAlertSourceText(code, box, text);
  if (source == 1) return CStdStr("StorageLocation Name = ") + text;
  if (source == 2) return CStdStr("Camera Name = ") + text;
  // Other source values pass the text on without a prefix.
  return text;
}

// The text begins with a line break and separates its parts by tabs, so several of them can be put
// one after another in a log.
CStdStr AlertText(const CDateTime& now, const CStdStr& description, bool on) {
  return now.Format("\r\n%D-%O-%Y\t%H:%M:%S.%03L\t") + "\t" + description + "\tAlarm: " + (on ? "ON" : "OFF");
}

CStructuredElement IoBoxElement(const SAlarmFacts& facts) {
  CStructuredElement iobox("iobox");
  iobox.AddAttribute("servername", ServerNameOf(facts.Box).c_str());
  iobox.AddAttribute("id", static_cast<long>(facts.Box.LocalId));
  iobox.AddAttribute("name", facts.BoxName.c_str());
  return iobox;
}

// Describes an alert that is active now, hence the fixed state 1. A null alertText leaves the
// attribute out, which marks the entry for the pin as a whole.
CStdStr AlertPinText(const SAlarmFacts& facts, int32_t number, int32_t rawData, const CStdStr* alertText) {
  CStructuredElement iobox = IoBoxElement(facts);
  CStructuredElement pin("pin");
  pin.AddAttribute("number", number);
  pin.AddAttribute("name", facts.Pin.Name.c_str());
  pin.AddAttribute("type", "alert");
  pin.AddAttribute("state", 1);
  pin.AddAttribute("rawdata", rawData);
  if (alertText != nullptr) pin.AddAttribute("alerttext", alertText->c_str());
  iobox.AddChild(pin);
  return iobox.ExportToXml();
}

// The camera a pin names: on this PC by its own id (a negative id counts the shared
// cameras), else through the server. cacheReference tells whether a cached camera's use was
// taken. Called under the camera manager's list lock for cameras of this PC only: the
// cache lock is never taken inside it.
CDevice* FindCameraByServer(CDeviceManager& cameras, const char* server, int32_t id, bool* cacheReference) {
  *cacheReference = false;
  if (!IsLocalHostName(server)) return cameras.GetServerCamera(server, id, cacheReference);
  // Maps -1 to index 0, -2 to index 1 and so on, as 0 could not be told from an ordinary id.
  if (id < 0) return cameras.GetSharedDeviceAt(-id - 1);
  return cameras.FindCachedDeviceByServer(SObvCoreDeviceId(id, 0, ""));
}

}  // namespace

// These filters must let through what OnNotify handles. The last one names no particular
// notification id, because for group 1 the id is the alert code; OnNotify selects by Data instead.
CAlarmDispatcher::CAlarmDispatcher(CPrivilegeManager* privileges) : m_Privileges(privileges) {
  m_Name = "Alarm Dispatcher";
  NotifyAddListenerWithFilter(this, 2, eDeviceCategoryIoBox, 3);
  AddFilterTriple(2, eDeviceCategoryIoBox, 5);
  AddFilterTriple(2, eDeviceCategoryIoBox, 4);
  AddFilterTriple(6, 2, 1);
  AddFilterTriple(1, eDeviceCategoryIoBox, -1);
}

// Ends the notifications, which would otherwise reach a destroyed object.
CAlarmDispatcher::~CAlarmDispatcher() { NotifyRemoveListener(this); }

// Ids are counted upwards and not given out again, so the id of a removed subscriber cannot reach
// the queue of a later one.
int32_t CAlarmDispatcher::AddSubscriber(int32_t kind) {
  CSimpleLockGuard guard(m_DispatchLock);
  SAlarmSubscriber subscriber;
  subscriber.Id = m_NextSubscriberId++;
  subscriber.Kind = kind;
  m_Subscribers.push_back(subscriber);
  return subscriber.Id;
}

// Texts still waiting in the queue are lost. False means that the id is not, or no longer, known.
bool CAlarmDispatcher::RemoveSubscriber(int32_t id) {
  CSimpleLockGuard guard(m_DispatchLock);
  return std::erase_if(m_Subscribers, [&](const SAlarmSubscriber& subscriber) { return subscriber.Id == id; }) > 0;
}

// Appends to the caller's list and empties the queue in one locked step, so no text is lost or
// delivered twice. True with nothing added means an empty queue; false means an unknown id.
bool CAlarmDispatcher::TakeTexts(int32_t id, std::vector<CStdStr>& texts) {
  CSimpleLockGuard guard(m_DispatchLock);
  for (SAlarmSubscriber& subscriber : m_Subscribers) {
    if (subscriber.Id != id) continue;
    texts.insert(texts.end(), subscriber.Queue.begin(), subscriber.Queue.end());
    subscriber.Queue.clear();
    return true;
  }
  return false;
}

// Without a privilege manager the names are empty and the login state is "0", but the element is
// still complete.
CStdStr CAlarmDispatcher::BuildUserXml(int32_t userId) {
  CStructuredElement user("user");
  user.AddAttribute("id", static_cast<long>(userId));
  user.AddAttribute("name", m_Privileges != nullptr ? m_Privileges->GetUserName(userId).c_str() : "");
  user.AddAttribute("fullname", m_Privileges != nullptr ? m_Privileges->GetUserFullName(userId).c_str() : "");
  const bool loggedIn = m_Privileges != nullptr && userId == m_Privileges->GetLoggedInUserId();
  user.AddAttribute("loginstate", loggedIn ? "1" : "0");
  return user.ExportToXml();
}

// False means that the camera was found but is not shared, and the caller must then leave the
// element out. A camera that is not found, or a missing camera manager, gives true with only
// server name and id filled in.
bool CAlarmDispatcher::BuildCameraXml(const SObvCoreDeviceId& camera, CStructuredElement& element) {
  element.Clear();
  element.SetName("camera");
  const CStdStr server = ServerNameOf(camera);
  const int32_t id = camera.LocalId != 0 ? camera.LocalId : camera.RemoteId;
  element.AddAttribute("servername", server.c_str());
  element.AddAttribute("id", static_cast<long>(id));
  CDeviceManager* cameras = GetDeviceManager(eDeviceCategoryCamera);
  if (cameras == nullptr) return true;

  // The caller must keep the device alive meanwhile, by the list lock or by a cache reference.
  // Sharing is checked first, so the name of an unshared camera is not put into the element.
  auto describe = [&](CDevice* device) {
    if (!device->IsSharingFullControl() && !device->IsSharingReadOnly()) return false;
    element.AddAttribute("name", device->GetFullName().c_str());
    const bool active = device->IsRunning();
    element.AddAttribute("active", active ? "1" : "0");
    if (active) {
      CDeviceFrame frame;
      CDateTime time;
      // The time is added only if the camera is running and its buffer already holds a frame.
      CFrameRingBuffer* buffer = device->GetRingBuffer(0);
      if (buffer != nullptr && buffer->GetNewest(frame, nullptr, &time)) {
        element.AddAttribute("lasttimestamp", time.Format("%D-%O-%Y %H:%M:%S", true).c_str());
      }
    }
    return true;
  };
  if (IsLocalHostName(server.c_str())) {
    // Held until describe has returned, since a local device is used through its bare pointer.
    CReadLockGuard guard(cameras->GetListLock());
    bool reference = false;
    CDevice* device = FindCameraByServer(*cameras, server.c_str(), id, &reference);
    return device == nullptr || describe(device);
  }
  // A camera of a server: the cache's use count keeps it meanwhile.
  bool reference = false;
  CDevice* device = FindCameraByServer(*cameras, server.c_str(), id, &reference);
  if (device == nullptr) return true;
  const bool shown = describe(device);
  // Must come after describe, the last use of the device. It is skipped when no use was taken, as
  // the count would otherwise drop below its real users.
  if (reference) cameras->ReleaseCachedDevice(device);
  return shown;
}

void CAlarmDispatcher::OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) {
  // For this event pCaller is not an object but the user id in pointer form. It is therefore
  // handled before the null check below, which would drop user 0.
  if (Group == 6 && Category == 2 && NotifyID == 1) {
    // Built before the lock is taken, so the privilege manager is not called with the dispatch
    // lock held.
    const CStdStr text = BuildUserXml(static_cast<int32_t>(reinterpret_cast<intptr_t>(pCaller)));
    CSimpleLockGuard guard(m_DispatchLock);
    for (SAlarmSubscriber& subscriber : m_Subscribers) {
      // Kind 3 gets user events only, kind 4 user and pin events.
      if (subscriber.Kind == 3 || subscriber.Kind == 4) subscriber.Queue.push_back(text);
    }
    return;
  }
  if (pCaller == nullptr || Category != eDeviceCategoryIoBox) return;
  const bool pinChanged = Group == 2 && (NotifyID == 3 || NotifyID == 4 || NotifyID == 5);
  // For group 1, Data tells whether an alert was added (40) or removed (41).
  const bool alertChanged = Group == 1 && (Data == 40 || Data == 41);
  if (!pinChanged && !alertChanged) return;
  DispatchPinEvent(pCaller, Group, NotifyID, Data);
}

// Works in three steps: copy the facts of the box under the I/O list lock, add those that need
// other managers, then queue under the dispatch lock. Calls into the managers for cameras,
// schedules and alerts are made before the last step, so they cannot wait on the dispatch lock
// held here.
void CAlarmDispatcher::DispatchPinEvent(void* sender, int32_t group, int32_t notifyId, uint16_t data) {
  CIoManager* io = FindIoManager();
  if (io == nullptr) return;
  SAlarmFacts facts;
  bool shared = false;
  {
    CReadLockGuard guard(io->GetListLock());
    CIoBox* box = io->FindBoxBySenderLocked(sender, false);
    if (box == nullptr) return;
    facts.Box = box->GetDeviceId();
    facts.BoxName = box->GetFullName();
    facts.BoxType = box->GetTypeCode();
    // Notification 5 is passed on for box type 48, or for a listed type whose alarm stream type is
    // 1. Type 42 with stream type 1 goes on, type 41 ends here.
    if (group == 2 && notifyId == 5) {
      static constexpr int32_t kAlarmStreamTypes[] = {40, 42, 45, 47, 49, 50, 51, 52, 53,
                                                      54, 55, 56, 58, 59, 60, 61, 63};
      const bool streams = std::find(std::begin(kAlarmStreamTypes), std::end(kAlarmStreamTypes), facts.BoxType) !=
                           std::end(kAlarmStreamTypes);
      if (facts.BoxType != 48 && !(box->GetAlarmStreamType() == 1 && streams)) return;
    }
    if (group == 2) {
      // The raw-data class for raw data, the switching class otherwise.
      facts.Pin = box->GetPin(data, notifyId == 4 ? 3 : CIoBox::kInputPin);
    } else {
      // Here data is 40 or 41 and not a pin number, so the fixed alert pin of the box is taken.
      facts.Pin = box->GetPin(CSystemIoBox::kAlertPinNumber, CIoBox::kSystemAlertPin);
    }
    // Decides whether subscribers hear of the event. For an unshared box the costly facts below
    // are not gathered, but its alarm is still added to the I/O manager.
    shared = box->IsSharingFullControl() || box->IsSharingReadOnly();
    if (shared && facts.Box.LocalId != 0) {
      facts.HasStreamType = true;
      facts.StreamType = box->GetAlarmStreamType();
    }
    if (shared && facts.BoxType == 57) {
      // Needs facts.Pin from above. The cast guards against a box that reports type 57 without
      // being a CWqzIoBox.
      if (auto* wqz = dynamic_cast<CWqzIoBox*>(box)) facts.HasFilter = wqz->GetFilterPinInfo(facts.Pin.PinNumber, facts.Filter);
    }
  }
  facts.Now = CDateTime::Now();
  // For an alert added or removed the notification's id carries the alert code.
  const int32_t kind = group == 1 ? data : notifyId;
  // For an alert this is its code, for a pin event the pin number; BuildAlarmXml compares the code
  // with the alerts still held.
  const int32_t value = group == 1 ? notifyId : facts.Pin.PinNumber;
  if (shared) {
    facts.AlertPin = io->IsSystemAlertPin(facts.Box, facts.Pin.PinNumber);
    if (ICameraManagerServices* cameras = GetCameraManagerServices()) {
      facts.UsedBySchedule = cameras->IsInputUsedBySchedule(facts.Box, facts.Pin.PinNumber);
    }
    std::vector<SObvCoreDeviceId> linked;
    if (io->GetGroupDevices(facts.Box, facts.Pin.PinNumber, facts.Pin.Type, linked) && !linked.empty()) {
      // Set even if each linked camera turns out not to be shown; the text then has an empty
      // "cameras" element.
      facts.HasCameras = true;
      for (const SObvCoreDeviceId& camera : linked) {
        CStructuredElement element;
        if (BuildCameraXml(camera, element)) facts.Cameras.push_back(element);
      }
    }
    if (facts.AlertPin) {
      // The lock was released above, so the system box is looked up again here, and its alerts are
      // copied before the lock ends.
      CReadLockGuard guard(io->GetListLock());
      if (CSystemIoBox* system = io->GetSystemIoBox(facts.Box)) {
        facts.HasSystemBox = true;
        facts.Alerts = system->GetAlertInfoList();
        facts.RemovedAlertText = system->GetRemovedAlertText();
      }
    }
    // One source per alert in the same order, as BuildAlarmXml uses one index for both lists.
    for (const SSystemAlertInfo& alert : facts.Alerts) facts.AlertSources.push_back(AlertSourceText(alert.Code, facts.Box));
    if (group == 1) facts.EventSource = AlertSourceText(value, facts.Box);
  }

  // Held to the end, because BuildAlarmXml reads the m_Event members set here; a second event in
  // between would mix its kind and value into these texts.
  CSimpleLockGuard guard(m_DispatchLock);
  m_EventGroup = group;
  m_EventCategory = eDeviceCategoryIoBox;
  m_EventKind = kind;
  m_EventValue = value;
  // Comes before the check for sharing, so a pin that is on is added for unshared boxes as well.
  if (facts.Pin.State == 1) io->AddAlarmEvent(facts.Box, facts.Pin.PinNumber, facts.Now);
  if (!shared) return;
  for (SAlarmSubscriber& subscriber : m_Subscribers) {
    if (subscriber.Kind != 1 && subscriber.Kind != 2 && subscriber.Kind != 4) continue;
    subscriber.Queue.push_back(BuildAlarmXml(subscriber, facts));
  }
}

// Call with the dispatch lock held and the m_Event members set. The result is queued by the
// caller, but the first alert event of a subscriber also puts texts into the queue directly.
CStdStr CAlarmDispatcher::BuildAlarmXml(SAlarmSubscriber& subscriber, const SAlarmFacts& facts) {
  const CIoBox::CIoPin& pin = facts.Pin;
  // Kind 1 gets this short form with names and state only; kinds 2 and 4 get the full element
  // below.
  if (subscriber.Kind != 2 && subscriber.Kind != 4) {
    CStructuredElement alarm("alarm");
    alarm.AddAttribute("iobox", facts.BoxName.c_str());
    alarm.AddAttribute("pin", pin.Name.c_str());
    alarm.AddAttribute("state", pin.State == 1 ? "ON" : "OFF");
    return alarm.ExportToXml();
  }

  if (facts.AlertPin && !subscriber.InitialAlertsSent) {
    // A new subscriber first learns the alerts that were already active.
    if (facts.HasSystemBox && !facts.Alerts.empty()) {
      // The pin itself comes first, with raw data 0 and no alert text, followed by one text for
      // each active alert with its code as raw data.
      subscriber.Queue.push_back(AlertPinText(facts, pin.PinNumber, 0, nullptr));
      for (size_t index = 0; index < facts.Alerts.size(); ++index) {
        const SSystemAlertInfo& alert = facts.Alerts[index];
        CStdStr description;
        if (!alert.Text.empty()) {
          // For a pin "System", a source "Camera Name = Door" and the text "Lost" this gives
          // "System ( Camera Name = Door : Lost )".
          description.Format("%s ( %s : %s )", pin.Name.c_str(), facts.AlertSources[index].c_str(), alert.Text.c_str());
        } else {
          description = pin.Name;
        }
        const CStdStr text = AlertText(facts.Now, description, true);
        subscriber.Queue.push_back(AlertPinText(facts, alert.PinNumber, alert.Code, &text));
      }
    }
    // Left unset when no system box was found, so the next alert pin event tries again. An empty
    // alert list does count as sent.
    if (facts.HasSystemBox) subscriber.InitialAlertsSent = true;
    return CStdStr();
  }

  CStructuredElement iobox = IoBoxElement(facts);
  CStructuredElement element("pin");
  element.AddAttribute("number", pin.PinNumber);
  element.AddAttribute("name", pin.Name.c_str());
  element.AddAttribute("type", facts.AlertPin ? "alert" : (CIoBox::IsInputClass(pin.Type) ? "input" : "output"));
  element.AddAttribute("eventtype", facts.UsedBySchedule ? "alarm" : "event");
  if (facts.HasStreamType) element.AddAttribute("streamtype", facts.StreamType);

  // Kinds 40 and 41 come from group 1 only, as pin events have kinds 3 to 5. An ordinary change of
  // the alert pin therefore takes the first branch.
  const bool alertEvent = facts.AlertPin && (m_EventKind == 40 || m_EventKind == 41);
  if (!alertEvent) {
    element.AddAttribute("state", pin.State);
    // An alert pin reports 0 here, since its raw data stands for an alert code and this event has
    // none.
    element.AddAttribute("rawdata", facts.AlertPin ? 0 : pin.Value1);
    if (pin.Type == CIoBox::kObjectDataPin || pin.Type == CIoBox::kLibraryPin) {
      element.AddAttribute("rawdata2", pin.Value2);
      element.AddAttribute("rawdata3", pin.Value3);
      element.AddAttribute("rawdata4", pin.Value4);
    } else if (pin.Type == CIoBox::kFilterPinA || pin.Type == CIoBox::kFilterPinB) {
      if (facts.BoxType == 57 && facts.HasFilter) {
        // SetAttribute replaces the type "input" or "output" written above; a second AddAttribute
        // would not be the same.
        element.SetAttribute("type", "wqz");
        element.AddAttribute("comment", facts.Filter.Comment.c_str());
      }
    } else if (facts.BoxType == 48 && pin.Type == CIoBox::kAlarmOutputPin) {
      element.AddAttribute("rawdata2", pin.Value2);
    }
  } else {
    const bool added = m_EventKind == 40;
    // The state follows the event and not the pin: removing one alert reports 0 even while others
    // keep the pin on.
    element.AddAttribute("state", added ? 1 : 0);
    element.AddAttribute("rawdata", m_EventValue);
    if (!facts.HasSystemBox) return CStdStr();
    CStdStr description;
    bool held = false;
    for (const SSystemAlertInfo& alert : facts.Alerts) {
      // Looks for the event's code among the alerts held when the facts were gathered. An added
      // alert that is already gone again is not found and gets the kept text as well.
      if (alert.Code != m_EventValue) continue;
      description.Format("%s ( %s : %s )", pin.Name.c_str(), facts.EventSource.c_str(), alert.Text.c_str());
      held = true;
    }
    // A removed alert is no longer held, also while others are: its kept text describes it.
    if (!held) description.Format("%s ( %s )", pin.Name.c_str(), facts.RemovedAlertText.c_str());
    element.AddAttribute("alerttext", AlertText(facts.Now, description, added).c_str());
  }

  if (facts.HasCameras) {
    // Added last, below the pin, with only the cameras that BuildCameraXml allowed to be shown.
    CStructuredElement cameras("cameras");
    for (const CStructuredElement& camera : facts.Cameras) cameras.AddChild(camera);
    element.AddChild(cameras);
  }
  iobox.AddChild(element);
  return iobox.ExportToXml();
}
