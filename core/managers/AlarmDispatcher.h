#pragma once
// Turns pin changes of the I/O boxes and user events into short texts for the subscribers
// that asked for them, and feeds the I/O manager's alarm-event queue with every pin that
// goes on. Kinds of subscriber: 1 "alarm" texts of pin events; 2 "iobox" texts of pin
// events; 3 "user" texts; 4 both "iobox" and "user" texts. Only pins of shared boxes
// ("Sharing FullControl" or "Sharing ReadOnly") reach subscribers.
//
// Threads: OnNotify runs in the posting thread (the router serialises it). Everything an
// event needs from the managers (boxes, pins, alerts, links, cameras) is gathered before the
// dispatch lock is taken; under it only texts are built and queued, so the dispatch lock
// never waits for a manager's lock and a manager never waits for it.

#include <cstdint>
#include <vector>

#include "core/runtime/NotifyListener.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"

class CPrivilegeManager;
class CStructuredElement;
struct SAlarmFacts;
struct SObvCoreDeviceId;

struct SAlarmSubscriber {
  int32_t Id = 0;
  int32_t Kind = 0;
  bool InitialAlertsSent = false;
  std::vector<CStdStr> Queue;
};

class CAlarmDispatcher : public CObvCoreNotifyListener {
 public:
  // The users are described by the privilege manager given, which outlives the dispatcher.
  explicit CAlarmDispatcher(CPrivilegeManager* privileges);
  ~CAlarmDispatcher() override;

  void OnNotify(void* pCaller, int32_t Group, int32_t Category, int32_t NotifyID, uint16_t Data) override;

  // A "user" element as text: "id", "name", "fullname", "loginstate".
  CStdStr BuildUserXml(int32_t userId);
  // A "camera" element with "servername" and "id", and for a shared camera "name",
  // "active" and, while it runs, "lasttimestamp" of its newest frame (UTC). False for a
  // camera that is not shared.
  bool BuildCameraXml(const SObvCoreDeviceId& camera, CStructuredElement& element);

  // A new subscriber of the kind; its id (above 0).
  int32_t AddSubscriber(int32_t kind);
  bool RemoveSubscriber(int32_t id);
  // Moves the subscriber's queued texts out, oldest first; false for an unknown id.
  bool TakeTexts(int32_t id, std::vector<CStdStr>& texts);

 private:
  void DispatchPinEvent(void* sender, int32_t group, int32_t notifyId, uint16_t data);
  // The text of one subscriber; may queue the initial alerts first. Under the dispatch lock.
  CStdStr BuildAlarmXml(SAlarmSubscriber& subscriber, const SAlarmFacts& facts);

  CPrivilegeManager* m_Privileges;
  CSimpleLock m_DispatchLock{"CAlarmDispatcher::m_DispatchLock"};
  std::vector<SAlarmSubscriber> m_Subscribers;
  int32_t m_NextSubscriberId = 1;
  // The event being dispatched.
  int32_t m_EventGroup = 0;
  int32_t m_EventCategory = 0;
  int32_t m_EventKind = 0;
  int32_t m_EventValue = 0;
};
