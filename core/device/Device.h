#pragma once
// The base of every device of the core: cameras, microphones, I/O boxes, encoders, external
// control devices, remote recording servers and the file devices of the recordings.
//
// A device is a property manager (notify group 2) whose settings are typed properties. It
// owns or borrows a transport (port, packetiser, flow controller), keeps a queue of
// commands for its equipment that its worker threads send, stores the frames it receives
// in its ring buffer, and may have a parent and child devices. Subclasses set their mode,
// waits, type, category and name in their constructors and override the virtual hooks.
//
// Lifecycle: constructed -> Create (transport) -> Open (main thread) -> SignalStop/Close ->
// destroyed. A quiet device posts no notifications, is not a log source and never runs a
// thread: Open, Close and SignalStop do nothing while it is quiet.
//
// Threads and destruction, the contract subclasses rely on:
// - The owner closes a device before destroying it (the device managers do).
// - When Close (or EndThreads) returns, no thread of the device is inside a hook, and none
//   enters one until the next Open. A hook is any virtual operation the thread bodies call,
//   and a property change they make (it reaches OnPropertyChanged). A thread that a forced
//   end gives up on (a finite end-threads wait) is kept out of the hooks from then on, and
//   Close waits, however long, for a hook it is inside at that moment, logging meanwhile.
// - So a subclass needs nothing in its destructor for the threads.
// - A given-up thread may go on using the port, packetiser and flow controller until it
//   ends. Parts a subclass lends to Create must outlive the device object; parts it builds
//   into the device's own slots are deleted by the base destructor, after the threads.
// - The base destructor stops and joins whatever still runs; without Close first, a hook
//   may be running while the subclass is being destroyed.
// - Open may give up on a thread of the run before (one that ignores its stop) and start
//   the new one beside it: the old one enters no further hook, but a hook it is inside may
//   run beside the new thread's.
//
// Threads: any thread may call the public operations, except that the device's own worker
// threads must not open, close, stop or quieten it (those calls are ignored from them).
// Locks, each a re-entrant CSimpleLock:
//   lifecycle   open, close, stop, thread start and end, readers, recorders, quiet, the
//               sequence counter; Close waits for the threads while holding it, so a worker
//               thread never takes its own device's lifecycle lock
//   thread list the thread lists (listed and left aside) and the main-thread-started flag;
//               a stop that an idle thread's end or the listener's next server thread must
//               see is set under it
//   exit        a thread body leaving the port, and a new generation of threads
//   hook        the count of hook calls in progress; a leaf, taken inside the exit lock
//   command queue, request (pending request index and in-flight flag), state (device
//   information and usage flags; the device thread packs each request under it, since a
//   caller's RefreshHttpTarget may aim the packetiser's URL prefix meanwhile), error (last
//   error), statistics (frame window), suspend.
//   event       the two event pointers; a leaf, as is the child list's lock
// Order: lifecycle before thread list, exit and state; thread list before command queue (an
// idle client thread decides to end, and BeginMainThread wakes a running one, under the
// thread-list lock); command queue before request; a parent's lifecycle lock before its
// children's.
//
// Children: the child list has a lock of its own, taken last of all and held only to copy
// or change the list, never while a child is called. Close, SignalStop, SetQuiet, SetName,
// UnregisterLogCallers and OnPropertyChanged walk a copy taken when they begin, skip the
// children removed since, and keep the child they are calling pinned: RemoveChildDevice
// waits on any other thread until no walk is inside a call on that child. Whoever destroys a
// child removes it from its parent first (or the subclass's destructor does, first of all):
// until then a walk may be calling the subclass's overrides. The base destructor removes it
// as well, too late for a subclass's parts. The thread that removes a child must not hold
// what the child's hooks may need (the parent's lifecycle lock among them); a walk may remove
// or destroy the child it is calling, since a thread's own calls do not hold it back. A
// parent outlives its children's destruction or is destroyed while none of them runs: it
// clears their parent pointers, which they read without a lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/device/framing/CommandBlock.h"
#include "core/device/DeviceIdWatcher.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRecorder.h"
#include "core/runtime/BitmapProperty.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/ListProperty.h"
#include "core/runtime/PropertyManager.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"
#include "core/runtime/TypedProperty.h"

class CFlowController;
class DigestAuthorizationInfo;
class IHttpRequestAuthorizer;
class CObvCoreDeviceUse;
class CPacketiser;
class CPort;
class CServerSession;
class CStructuredElement;
class CTaggedDataArray;
template <class TElement>
class CMultiArray;
template <class TFrame>
class CRingBuffer;
namespace os {
class CEvent;
class CThread;
}  // namespace os

// One frame as a device stores it, and the buffer of such frames every device owns.
using CDeviceFrame = CMultiArray<CTaggedDataArray>;
using CFrameRingBuffer = CRingBuffer<CDeviceFrame>;

// Which body runs as the device's main thread.
enum EDeviceMode : int32_t {
  eDeviceModeClient = 0,
  eDeviceModeServer = 1,
  eDeviceModeListener = 2,
  eDeviceModeCommandOnlyClient = 3,
};

// The kinds of failure handed to CDevice::OnError.
enum EDeviceErrorKind : int32_t {
  eDeviceErrorPortOpen = 0,
  eDeviceErrorPack = 1,
  eDeviceErrorSending = 2,
  eDeviceErrorFlowController = 3,
  eDeviceErrorReceiving = 4,
  eDeviceErrorPacketCheck = 5,
  eDeviceErrorPacket = 6,
  eDeviceErrorUnpack = 7,
  eDeviceErrorParse = 8,
  eDeviceErrorCommand = 9,
  eDeviceErrorListen = 10,
  eDeviceErrorOther = 11,
};

// Bits of "Error Status".
constexpr uint32_t kErrorStatusCommunication = 0x20000;
constexpr uint32_t kErrorStatusRemoteCommunication = 0x40000;
constexpr uint32_t kErrorStatusPort = 0x80000;

// Type codes ("Type"): one code per model or kind across all categories (a network camera
// is a camera, an I/O box and a microphone of the same code). The device managers' tables
// give their names (core/managers/DeviceTypeTables.h).
enum EDeviceType : int32_t {
  eDeviceTypeUnknown = 0,
  eDeviceTypeJqmQ18 = 15,
  eDeviceTypeVtzQ30 = 16,
  eDeviceTypeJqmQ16 = 17,
  eDeviceTypeFileRecorder = 19,
  eDeviceTypeJqmQ01 = 20,
  eDeviceTypeVtzQ69 = 21,
  eDeviceTypePlovQ53Control = 22,
  eDeviceTypeGenericExternalControl = 23,
  eDeviceTypeJqmQ19 = 24,
  eDeviceTypeRemoteCamera = 26,
  eDeviceTypeMessenger = 28,
  eDeviceTypeRemotePcInterrogator = 29,
  eDeviceTypeBarioNet = 30,
  eDeviceTypeInstreamer = 31,
  eDeviceTypeAnnuncicom = 32,
  eDeviceTypeSystem = 33,
  eDeviceTypeLocalFileCamera = 34,
  eDeviceTypeRemoteFileCamera = 35,
  eDeviceTypeRemoteStatusMonitor = 36,
  eDeviceTypeRemoteMicrophone = 38,
  eDeviceTypeJqmQ10 = 40,
  eDeviceTypeVtzQ70 = 41,
  eDeviceTypeJqmQ05 = 42,
  eDeviceTypeAudioOutput = 43,
  eDeviceTypeMotionDetection = 44,
  eDeviceTypeJqmQ07 = 45,
  eDeviceTypeJqmQ15 = 47,
  eDeviceTypeVtzQ32 = 48,
  eDeviceTypeJqmQ11 = 49,
  eDeviceTypeJqmQ13 = 50,
  eDeviceTypeJqmQ17 = 51,
  eDeviceTypeJqmQ04 = 52,
  eDeviceTypeJqmQ06 = 53,
  eDeviceTypeJqmQ08 = 54,
  eDeviceTypeJqmQ02 = 55,
  eDeviceTypeJqmQ03 = 56,
  eDeviceTypeWqz = 57,
  eDeviceTypeJqmQ12 = 58,
  eDeviceTypeJqmQ14 = 59,
  eDeviceTypeGenericCamera = 60,
  eDeviceTypeLibraryDevice = 61,
  eDeviceTypeAutoConnect = 62,
  eDeviceTypeJqmQ09 = 63,
};

// Recording triggers; a linked alarm is accepted when a recorder is added and stored as Alarm.
enum ERecordTrigger : int32_t {
  eRecordTriggerManual = 1,
  eRecordTriggerSchedule = 2,
  eRecordTriggerAlarm = 4,
  eRecordTriggerLinkedAlarm = 8,
  eRecordTriggerEvent = 16,
};
constexpr int32_t kRecordTriggerAll = 0x17;

// A thread started for a device.
struct SDeviceThread {
  std::shared_ptr<os::CThread> Handle;
  uint32_t Id = 0;
};

// A running recorder of a device.
struct SDeviceRecorder {
  uint8_t Id = 0;
  int32_t Trigger = 0;
  SObvCoreDeviceId StorageLocation;
  std::unique_ptr<IDeviceRecorder> Recorder;
  bool Stopping = false;  // a delete has begun
  int32_t ValueA = 0;
  int32_t ValueB = 0;
  bool MetaData = false;
};

// One received frame in the statistics window.
struct SFrameStatistic {
  int32_t Bytes = 0;
  CDateTime Time;
};

class CDevice : public CPropertyManager {
 public:
  explicit CDevice(bool quiet);
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;

  // Virtual operations, in the order of their slots.

  // Stops and joins the threads still running (none after Close: see the head of this
  // file), announces the destruction, removes the device's storage locations and recorders,
  // and deletes the owned transport.
  ~CDevice() override;
  // Storing appends a "Device" element with the properties and the port's element;
  // reading reads the element passed in (the caller passes the "Device" element).
  virtual void XmlExchange(CStructuredElement& element, bool store);
  // The same as attributes: storing appends an element named after the category
  // ("device", "camera", "iobox", ...) with "ID" first.
  virtual void XmlExchangeAttributes(CStructuredElement& element, bool store);
  // Posts the change (the text prefixed with the device's name), logs or clears the error
  // status, follows a new name, and tells the children.
  void OnPropertyChanged(uint16_t groupId, uint16_t itemId, int32_t code, const char* text) override;
  // Opens an auto-open device that is not running and wakes the worker thread.
  void OnPropertySet() override;
  // Adopts the given transport parts (borrowed) or, for a null argument, owns the part:
  // derived from the parent's when there is a parent, else null. Closes a created or
  // running device first; deletes the parts it owned.
  virtual void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController);
  // Starts the main thread (creating the device first when it never was).
  virtual void Open();
  // Closes the children (when asked), ends the threads, closes the port. Afterwards no
  // thread of the device runs a hook (see the head of this file).
  virtual void Close(bool closeChildren, bool graceful);
  // Asks the threads (and the children's) to end without waiting: graceful after the
  // current command, otherwise at once.
  virtual void SignalStop(bool graceful);
  // Storing appends "GenericVersion", "LimitationRevision" and "ParameterRevision".
  virtual void XmlExchangeGenericVersions(CStructuredElement& element, bool store);
  virtual void XmlExchangeLibraryParameters(CStructuredElement& element, bool store);
  virtual void SetPowerStatus(bool on);
  virtual bool IsPowerOn();
  // "Not Active" without threads, else "Error" while "Error Status" is not 0, else "OK".
  virtual CStdStr GetStatusText();
  // The device's one buffer (index 0) whatever the stream.
  virtual CFrameRingBuffer* GetRingBufferForStream(int32_t stream, int32_t* index);
  virtual CFrameRingBuffer* GetRingBuffer(int32_t index);
  virtual int32_t GetRingBufferIndex(int32_t stream);
  // Sets "Name" (when it differs) and renames the ring buffer, the log source, the
  // transport objects and, through their own names, the children.
  virtual void SetName(const char* name);
  // Queues a copy of the command (at the front or the back) and wakes the worker thread;
  // opens an auto-open or forced device that is not running.
  virtual void QueueCommand(const CCommandBlock& command, bool atFront);
  virtual void XmlExportQueryParameters(CStructuredElement& element);
  // One reader less; the last one restores the quiet state the first one replaced.
  virtual int32_t RemoveReader();
  // Starts a file recorder on this device; its id, 0 on failure.
  virtual uint8_t AddRecorder(int32_t durationMs, int32_t preRecordingMs, int32_t trigger, const CDateTime* startTime,
                              const CTimeInterval* preRecordingInterval, const CDeviceFrame* headerParts,
                              const char* callerText, int32_t valueA, int32_t valueB);
  // Stops and deletes the recorders of the triggers in the mask; the file count of the last
  // matching one, -1 when none matched.
  virtual int32_t DeleteRecorders(int32_t triggerMask, bool updateUsage);
  virtual bool DeleteRecorder(uint8_t id);
  virtual int32_t GetRecorderCount(int32_t triggerMask);
  virtual int32_t GetMetaDataState();
  // Clears the last error of the device and of its port.
  virtual void ClearLastError();
  // A property of the parent changed; the answer is passed back to the parent.
  virtual int32_t OnParentPropertyChanged(CDevice* parent, uint16_t groupId, uint16_t itemId);
  // Hooks of the generic, auto-connect and library devices; the constants here are what
  // every other device answers.
  virtual bool RequestGenericInfo();
  virtual bool HasGenericInfo();
  virtual void SetGenericParameters(const char* text, int32_t value);
  virtual void GetDeviceInfo(SDeviceInfo& info);
  virtual void SetDeviceInfo(const SDeviceInfo& info);
  // False with the outputs untouched.
  virtual bool GetImageGeometry(int32_t* width, int32_t* height, int32_t* x, int32_t* y, bool flag);
  virtual bool RequestAppearanceBitmap(int32_t value);
  virtual bool ApplyGenericLimitation();
  virtual bool ResetGenericState();
  virtual int32_t GetGenericState();
  virtual bool SendSystemInquiry(int32_t value);
  virtual bool IsIdentified();
  virtual bool RefreshSettings();
  // The worker thread's side of the queue: takes the front command; resets the
  // CommandAvailable event when the queue is left empty.
  virtual bool PopCommand(CCommandBlock& command);
  virtual void OnThreadStart();
  // False for a device whose port needs no settling (a local file): its client thread goes
  // to its first pass at once instead of pausing after the start.
  virtual bool PausesAtThreadStart() const;
  virtual void OnServerConnected(CServerSession* session);
  // True when the device is unused and the pass is to skip its commands.
  virtual bool OnStartCommandCheck(os::CEvent* stopEvent);
  // Queue the command that sets the property; true when one was queued.
  virtual bool SendPropertyRequest(int32_t index);
  // Periodic work of an idle pass; true ends the idle work of this pass.
  virtual bool OnIdleCommand(os::CEvent* stopEvent);
  // Queue a command that reads the property; false ends the current pass of inquiries.
  virtual bool SendInquiry(int32_t index);
  // Just before a command is sent: trace, confirm the property request, tell the parent.
  virtual void OnSend(const CCommandBlock& command);
  virtual void OnPacketSent(const CCommandBlock& command, const CDataArray& packet);
  // A reply arrived: error count, trace, parent. False: the reply could not be used.
  virtual bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command);
  virtual bool OnServerRequest(const CCommandBlock& request, int32_t index, CCommandBlock& response,
                               CServerSession* session);
  // Turns a reply into one frame to store (time 0 = now); false stores nothing.
  virtual bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock& command,
                              CDateTime& time, bool& key);
  virtual void OnServerDisconnected(CServerSession* session);
  // A transaction failed: request bookkeeping, error count ("Communication" at the
  // threshold), the error line, the parent.
  virtual void OnError(const CCommandBlock& command, int32_t kind);
  virtual void OnPortConnected();
  virtual void OnDeviceNotUsed();
  virtual void OnChildCreated(CDevice* child);
  virtual void AddCommand(const CCommandBlock& command);
  virtual bool OnChildIdleCommand(CDevice* child, os::CEvent* stopEvent);
  virtual void OnChildSend(CDevice* child, const CCommandBlock& command);
  virtual bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command);
  virtual void OnChildError(CDevice* child, const CCommandBlock& command, int32_t kind);
  virtual void OnParentPortConnected();
  // The properties as child elements (as attributes, after "ID"), then the port's.
  virtual void XmlExchangeProperties(CStructuredElement& element, bool store);
  virtual void XmlExchangePropertyAttributes(CStructuredElement& element, bool store);
  // Per connection of a listening device; null uses the device's own.
  virtual CPacketiser* CreateServerPacketiser();
  virtual CFlowController* CreateServerFlowController();

  // Identity and relations.

  // {device id number, "Remote ID", "Remote ServerName"}.
  SObvCoreDeviceId GetDeviceId();
  // The device id with the "Category" value.
  STypedExtendedId GetTypedExtendedId();
  // Sequentially consistent, for the device list that watches the id (see SetDeviceId).
  int32_t GetDeviceIdNumber() const { return m_DeviceIdNumber.load(); }
  // The count of interface calls that found the device (core/runtime/UseLock.h).
  const std::shared_ptr<CObvCoreDeviceUse>& GetUse() const { return m_Use; }
  // A change is told to the watcher, when there is one.
  void SetDeviceId(int32_t id);
  // The key's local id becomes the id number, its remote id and server name "Remote ID"
  // and "Remote ServerName".
  void SetDeviceId(const SObvCoreDeviceId& key);
  // Null for none. The watcher outlives its watching: whoever sets one clears it before it goes.
  void SetDeviceIdWatcher(IDeviceIdWatcher* watcher) { m_DeviceIdWatcher.store(watcher); }
  CDevice* GetParent() const { return m_Parent; }
  // Set before the child's Create; the parent is not owned.
  void SetParent(CDevice* parent) { m_Parent = parent; }
  // Appends the child unless it is listed. Any thread.
  void AddChildDevice(CDevice* child);
  // Removes the child's first occurrence, then waits until no walk over the children on
  // another thread is calling it (see the head of this file). Any thread.
  void RemoveChildDevice(CDevice* child);
  // A copy of the list as it is now; a child in it may be destroyed meanwhile.
  std::vector<CDevice*> GetChildren() const;
  // The "Name" value; with a parent, the parent's full name, a blank and the name.
  CStdStr GetFullName();
  CStdStr GetName() const { return m_Name.GetValue(); }
  int32_t GetTypeCode() const { return m_Type.GetValue(); }
  int32_t GetCategory() const { return m_Category.GetValue(); }
  uint32_t GetErrorStatus() const { return m_ErrorStatus.GetValue(); }
  // What the device managers describe a device by. The generic versions, the revisions and
  // "Parent ID" are read whether or not the device registered them.
  bool IsSharingReadOnly() const { return m_SharingReadOnly.GetValue(); }
  bool IsSharingFullControl() const { return m_SharingFullControl.GetValue(); }
  CStdStr GetTypeAlias() const { return m_TypeAlias.GetValue(); }
  CStdStr GetTypeName() const { return m_TypeName.GetValue(); }
  CStdStr GetFirmwareVersion() const { return m_FirmwareVersion.GetValue(); }
  CStdStr GetGenericVersion() const { return m_GenericVersion.GetValue(); }
  int32_t GetLimitationRevision() const { return m_LimitationRevision.GetValue(); }
  int32_t GetParameterRevision() const { return m_ParameterRevision.GetValue(); }
  int32_t GetParentId() const { return m_ParentId.GetValue(); }
  void SetParentId(int32_t id) { m_ParentId.SetValue(id); }
  void SetRemoteServerName(const char* name) { m_RemoteServerName.SetValue(CStdStr(name)); }
  void SetRemoteId(int32_t id) { m_RemoteId.SetValue(id); }

  // Transport (not owned by the caller).
  CPort* GetPort() const { return m_Port; }
  CPacketiser* GetPacketiser() const { return m_Packetiser; }
  CFlowController* GetFlowController() const { return m_FlowController; }

  // Lifecycle and threads.

  // Switches between quiet and active (also the children); the previous state. Becoming
  // quiet closes the device.
  bool SetQuiet(bool quiet);
  // One reader more; the first one makes a quiet device active. The count after the call.
  int32_t AddReader();
  // Any thread, without waiting for a lock.
  int32_t GetReaderCount() const { return m_ReaderCount.load(std::memory_order_acquire); }
  // Opens, wakes, suspends or closes a usage-tracked device as its users come and go.
  void UpdateUsage(bool signalOnly);
  // The device counts as used without readers or recorders (kept active by a schedule), or
  // while its installation data is fetched. UpdateUsage acts on the change. Kept active is
  // the pre-recording-needed flag: a camera's schedule sets it while pre-recording is
  // wanted, and an audio device follows the flags of its linked cameras.
  void SetKeptActive(bool keptActive);
  bool IsKeptActive();
  void SetFetchingInstallation(bool fetching);
  bool IsFetchingInstallation();
  // Main thread started, neither stop nor finish requested, and a live thread listed.
  bool IsRunning();
  // The calling thread is one of the device's threads.
  bool IsDeviceThread();
  bool IsCreated() const { return m_Created.load(std::memory_order_acquire); }
  bool IsMainThreadStarted();
  bool IsStopRequested() const { return m_StopRequested.load(std::memory_order_acquire); }
  bool IsFinishRequested() const { return m_FinishRequested.load(std::memory_order_acquire); }
  int32_t GetDeviceMode() const { return m_DeviceMode; }
  bool IsAutoOpen() const { return m_AutoOpen.load(std::memory_order_relaxed); }
  void SetAutoOpen(bool autoOpen) { m_AutoOpen.store(autoOpen, std::memory_order_relaxed); }
  bool IsForcedCommand() const { return m_ForcedCommand.load(std::memory_order_relaxed); }
  void SetForcedCommand(bool forced) { m_ForcedCommand.store(forced, std::memory_order_relaxed); }
  // Gives the run events of its own and starts the main thread for the device mode (with
  // the thread priority, when it is not 0).
  void BeginMainThread();
  // Asks all threads to end, waits for them (the end-threads wait), forgets them and
  // closes the events. Threads that a forced attempt cannot end are told to stop, kept out
  // of the hooks (a hook they are inside is waited for) and joined by the destructor at the
  // latest.
  void EndThreads(bool graceful);
  void EndAllThreads(bool graceful) { EndThreads(graceful); }
  // Forgets the threads that have ended. With force, live threads leave the list too: they
  // are told to stop and are joined by the destructor at the latest, never forgotten.
  void CleanupFinishedThreads(bool force);
  // Forgets the threads that have ended; true while one is left, listed or kept aside.
  bool HasThreads();
  // Records a started thread; an exact duplicate is not added twice.
  void AddThread(const std::shared_ptr<os::CThread>& handle, uint32_t id);

  // What a thread body runs with, fixed when it is started: its own copies of the events,
  // and the generation of the threads it belongs to. A body counts as stopped once stop is
  // requested or a newer main thread was started, so a thread that outlived a forced end
  // never runs beside its successor.
  struct SThreadContext {
    CDevice* Device = nullptr;
    uint32_t Generation = 0;
    std::shared_ptr<os::CEvent> StopEvent;
    std::shared_ptr<os::CEvent> CommandAvailableEvent;
  };
  // The thread bodies; the result is the thread's exit code. Called with a device alone
  // they run with the device's current events and generation.
  static uint32_t ClientThread(CDevice* device);
  static uint32_t CommandOnlyClientThread(CDevice* device);
  static uint32_t ListenerThread(CDevice* device);
  static uint32_t ClientThread(const SThreadContext& context);
  static uint32_t CommandOnlyClientThread(const SThreadContext& context);
  static uint32_t ListenerThread(const SThreadContext& context);
  // The record is {device, duplicated port or null}; the body frees it first. Its context
  // is filled by the device's own starters; left empty, the device's current one is used.
  struct SServerThreadParameter {
    CDevice* Device = nullptr;
    CPort* Port = nullptr;
    SThreadContext Context;
  };
  static uint32_t ServerThread(SServerThreadParameter* parameter);
  // The events, null outside BeginMainThread .. EndThreads. The copy stays valid after the
  // device closes them.
  std::shared_ptr<os::CEvent> GetThreadStopEvent();
  std::shared_ptr<os::CEvent> GetCommandAvailableEvent();

  // Commands.

  // Removes every queued command with exactly this description; the number removed.
  int32_t PurgeCommand(const char* description);
  // PurgeCommand under the lock that guards the Digest state of the device's requests, and
  // the state's nonce count lowered by the number removed, but never to or below a count
  // still queued: a count may be skipped, never sent twice.
  int32_t PurgeCommandLocked(const char* description, CSimpleLock& digestLock, DigestAuthorizationInfo& digest);
  // Queues "GET " + path at the back with a Host line naming the port's server and, when a
  // user name or a password is given (null counts as not given), a Basic Authorization line.
  // Through a proxy the packetiser's URL prefix names the server. Nothing unless the port is
  // a TCP/IP one and the packetiser an HTTP one.
  void SendBasicAuthGet(const char* path, const char* userName, const char* password, const char* description);
  // A child talking to its parent's equipment over a connection of its own: when both ports
  // are TCP/IP and the packetiser is the HTTP one, takes over the parent port's server,
  // port, receive timeout and proxy settings where any of them differs, and aims the
  // packetiser's URL prefix at the server through a proxy (empty without one).
  void RefreshHttpTarget();
  // A child's request to its parent's server over its own connection: RefreshHttpTarget,
  // then method + " " + path with the User-Agent line and the authorizer's line for the
  // port's server (body, when given, as the data), queued at the back. With an empty path,
  // or without a parent of parentCategory, the command is queued empty and sends nothing.
  void SendHttpRequest(const char* method, const char* path, const CDataArray* body, const char* description,
                       int32_t parentCategory, IHttpRequestAuthorizer& authorizer);
  // The same to the server of a parent camera.
  void SendHttpGet(const char* path, const char* description, IHttpRequestAuthorizer& authorizer);
  void SendHttpPost(const char* path, const char* body, const char* description, IHttpRequestAuthorizer& authorizer);
  // Resets the CommandAvailable event when the queue is empty.
  void AcknowledgeCommandAvailable();
  int32_t GetCommandCount();
  // Queues the request of the first property with a pending request.
  void SendPendingPropertyRequests();
  // A writable request-mode property whose request waits to be sent.
  static bool IsRequestWaiting(const IProperty& property);
  // One inquiry with its bookkeeping; true when nothing was sent (the pass ends).
  bool SendPropertyInquiry(int32_t index);
  int32_t GetPendingRequestIndex();
  bool IsRequestInFlight();
  int32_t GetErrorCount();
  // The error hook of devices that pause after a failure: CDevice::OnError (not the
  // override, which may well call this), then a wait of up to one second on the
  // thread-stop event, so that a failing peer is not asked again at once.
  void OnErrorWait(const CCommandBlock& command, int32_t kind);

  // Frames, usage and recorders.

  // Adds one received frame to the statistics window.
  void RecordFrameStatistics(int32_t bytes);
  // Over the window (5 s): frames per second rounded, bytes per second truncated.
  int32_t GetFramesPerSecond();
  int32_t GetBytesPerSecond();
  void SetSuspended(bool suspended);
  bool IsSuspended();
  // The counter that numbers files and starts the recorder-id search. Called from one of
  // the device's own threads: 0 and no change.
  uint8_t NextSequenceNumber();
  void SetSequenceNumber(uint8_t number);
  std::vector<uint8_t> GetRecorderIds(int32_t triggerMask);
  // Any output may be null. False on a device thread or for an unknown id. fileName is the
  // base name of the recorder's files (its recording row's FileName).
  bool GetRecorderInfo(uint8_t id, int32_t* trigger, CDateTime* startTime, CDateTime* stopTime,
                       CDateTime* firstFrameTime, CDateTime* lastFrameTime, CStdStr* triggerLetter, int32_t* fileCount,
                       CStdStr* recordingFolder, CStdStr* callerText, SObvCoreDeviceId* storageLocation,
                       int32_t* durationMs, int32_t* valueA, int32_t* valueB, bool* metaData,
                       CStdStr* fileName = nullptr);
  bool SetRecorderDuration(uint8_t id, int32_t durationMs);
  void DeleteStoppedRecorders();

  // Logging and errors.

  // Through the log router with the device as the source (unless quiet). A message at
  // exactly level 1 (Error) also becomes the last error, quiet or not.
  void Log(const char* text, uint32_t level);
  // The device, its port, packetiser and flow controller become (or move to the end of the
  // list of) log sources, taking over the levels of the parent's counterparts.
  void RegisterLogCallers();
  // self: the transport objects, and the device itself when it has a parent (a top-level
  // device stays a source from construction to destruction). children: every child that is
  // not running, recursively.
  void UnregisterLogCallers(bool self, bool children);
  CStdStr GetLastErrorText();
  CDateTime GetLastErrorTime();

 protected:
  void SetDeviceMode(int32_t mode) { m_DeviceMode = mode; }
  void SetIdleWait(int32_t ms) { m_IdleWait.store(ms, std::memory_order_relaxed); }
  void SetEndThreadsWait(int32_t ms) { m_EndThreadsWait = ms; }
  void SetThreadPriority(int32_t priority) { m_ThreadPriority = priority; }
  void SetErrorThreshold(int32_t threshold) { m_ErrorThreshold = threshold; }
  void SetReceiveBufferSize(int32_t size) { m_ReceiveBufferSize = size; }
  void SetClosePortOnThreadExit(bool close) { m_ClosePortOnThreadExit.store(close, std::memory_order_relaxed); }
  void SetUsageTracked(bool tracked);
  void SetAnnounceDestruction(bool announce) { m_AnnounceDestruction.store(announce, std::memory_order_relaxed); }
  // The statistics operations at a given time.
  void RecordFrameStatistics(int32_t bytes, CDateTime now);
  void GetFrameRates(CDateTime now, int32_t* framesPerSecond, int32_t* bytesPerSecond);

  // The properties every device has, in the order they are constructed.
  TListProperty<int32_t> m_Type;
  TBitmapProperty<int32_t> m_Category;
  TProperty<CStdStr> m_Name;
  TProperty<CStdStr> m_Manufacturer;
  TListProperty<uint32_t> m_Model;
  TBitmapProperty<uint32_t> m_ErrorStatus;
  TListProperty<uint32_t> m_PowerStatus;
  TProperty<bool> m_SharingReadOnly;
  TProperty<CStdStr> m_SharingReadOnlyUserName;
  TProperty<CStdStr> m_SharingReadOnlyPassword;
  TProperty<bool> m_SharingFullControl;
  TProperty<CStdStr> m_SharingFullControlUserName;
  TProperty<CStdStr> m_SharingFullControlPassword;
  TProperty<CStdStr> m_RemoteServerName;
  TProperty<int32_t> m_RemoteId;
  TProperty<CStdStr> m_TypeAlias;
  TProperty<int32_t> m_PreRecDuration;
  TProperty<CStdStr> m_TypeName;
  TProperty<CStdStr> m_FirmwareVersion;
  TProperty<CStdStr> m_GenericVersion;
  TProperty<int32_t> m_LimitationRevision;
  TProperty<int32_t> m_ParameterRevision;
  TProperty<int32_t> m_ParentId;

  // Locks (see the head of this file). The request lock is created on first use.
  CSimpleLock m_RequestLock{"CDevice::m_RequestLock"};
  CSimpleLock m_CommandQueueLock{"CDevice::m_CommandQueueLock"};
  CSimpleLock m_StateLock{"CDevice::m_StateLock"};
  CSimpleLock m_LifecycleLock{"CDevice::m_LifecycleLock"};
  CSimpleLock m_ThreadListLock{"CDevice::m_ThreadListLock"};
  CSimpleLock m_ErrorLock{"CDevice::m_ErrorLock"};
  CSimpleLock m_StatisticsLock{"CDevice::m_StatisticsLock"};
  CSimpleLock m_SuspendLock{"CDevice::m_SuspendLock"};

  // Identity and relations.
  std::atomic<int32_t> m_DeviceIdNumber{0};
  std::atomic<IDeviceIdWatcher*> m_DeviceIdWatcher{nullptr};
  CDevice* m_Parent = nullptr;
  SDeviceInfo m_DeviceInfo;  // state lock

  // Transport. An owned part is deleted when it is replaced and with the device.
  CPort* m_Port = nullptr;
  CPacketiser* m_Packetiser = nullptr;
  CFlowController* m_FlowController = nullptr;
  bool m_OwnsPort = false;
  bool m_OwnsPacketiser = false;
  bool m_OwnsFlowController = false;
  std::atomic<bool> m_LastPortState{false};
  std::atomic<bool> m_LastParentPortState{false};
  int32_t m_ReceiveBufferSize = 1024;
  // Bytes a reply parser left for the next reception; a listening device's connections
  // keep theirs in their session instead.
  CDataArray m_ReceiveRemainder;

  // Worker threads. The flags are read by the threads without a lock.
  int32_t m_DeviceMode = eDeviceModeClient;
  std::atomic<bool> m_MainThreadStarted{false};  // thread-list lock
  std::atomic<bool> m_Created{false};
  std::atomic<bool> m_StopRequested{true};
  std::atomic<bool> m_FinishRequested{true};
  std::atomic<bool> m_ClosePortOnThreadExit{true};
  std::atomic<bool> m_ForcedCommand{false};
  std::atomic<bool> m_AutoOpen{false};
  std::atomic<int32_t> m_IdleWait{-1};  // milliseconds, -1 infinite
  int32_t m_EndThreadsWait = -1;        // milliseconds, -1 infinite
  int32_t m_ThreadPriority = 0;
  std::vector<SDeviceThread> m_Threads;  // thread-list lock
  CTimeInterval m_IdleCloseSpan;

  // Commands.
  std::deque<CCommandBlock> m_CommandQueue;  // command-queue lock
  int32_t m_PendingRequestIndex = -1;        // request lock
  bool m_RequestInFlight = false;            // request lock
  std::atomic<int32_t> m_ErrorCount{0};  // one atomic step per change: server threads share it
  int32_t m_ErrorThreshold = 1;

  // Frames, readers and recorders (lifecycle lock unless said otherwise).
  std::unique_ptr<CFrameRingBuffer> m_RingBuffer;  // fixed at construction; locks itself
  // Changed under the lifecycle lock, read without it: a device thread asks for it while
  // a Close may hold the lock and wait for that thread.
  std::atomic<int32_t> m_ReaderCount{0};
  bool m_SavedQuiet = false;
  bool m_UsageTracked = false;          // state lock
  bool m_InUse = false;                 // state lock
  bool m_KeptActive = false;            // state lock
  bool m_FetchingInstallation = false;  // state lock
  bool m_Suspended = false;             // suspend lock
  std::atomic<bool> m_AnnounceDestruction{true};
  std::vector<SDeviceRecorder> m_Recorders;
  // The recorder with the id (ids are unique), null when none; under the lifecycle lock.
  SDeviceRecorder* FindRecorder(uint8_t id);
  uint8_t m_SequenceNumber = 0;

  // Statistics window, oldest entry first (statistics lock). Entries leave at the front on
  // every frame, hence a deque.
  std::deque<SFrameStatistic> m_FrameStatistics;
  CTimeInterval m_StatisticsSpan;

  // Last error (error lock).
  CStdStr m_LastErrorText;
  CDateTime m_LastErrorTime;

 private:
  // Names each given part after the device: full name, a blank, its type and its kind.
  static void NameTransport(const CStdStr& fullName, CPort* port, CPacketiser* packetiser,
                            CFlowController* flowController);

  friend class CDeviceThreadBody;

  // The children listed when the walk begins, in list order, without those removed since
  // (a child added since at the address of a removed one counts as listed). The child that
  // Next returned stays pinned until the next call or the end of the walk.
  class CChildWalk {
   public:
    explicit CChildWalk(CDevice& parent);
    CChildWalk(const CChildWalk&) = delete;
    CChildWalk& operator=(const CChildWalk&) = delete;
    ~CChildWalk();
    // The next child still listed, or null at the end.
    CDevice* Next();

   private:
    void Unpin();

    CDevice& m_Parent;
    std::vector<CDevice*> m_Children;
    size_t m_Index = 0;
    CDevice* m_Pinned = nullptr;
    uint32_t m_Thread;
  };
  // The list, its lock and the pins of the walks in progress.
  struct SChildList;

  // Inserts a copy of the command under the command-queue lock, and nothing else: callers
  // that hold the thread-list lock call no virtual operation.
  void EnqueueCommand(const CCommandBlock& command, bool atFront);
  // Puts a command that a thread took and did not send back at the front of the queue and
  // wakes the current thread, whichever thread gives it back. Takes the command-queue lock,
  // then, once it is left, the event lock: that one is a leaf (PopCommand takes it inside the
  // queue lock, nothing takes another lock inside it).
  void ReturnCommand(const CCommandBlock& command);
  // The wait for a time in milliseconds: -1 (or any negative time) waits without limit, and
  // a finite time never becomes the infinite wait.
  static uint32_t ToWaitTime(int64_t milliseconds);
  // Sets the CommandAvailable event (when it exists) and counts the signal: PopCommand
  // resets the event when the queue is empty, and the worker thread must not lose a wake-up
  // (a finish, a property set) that came in the same pass. Nothing on the device's own
  // thread: its pass looks at the queue after every hook, and a hook that sets a property
  // on every pass would otherwise keep it from ever waiting.
  void SignalCommandAvailable();
  // The device's current events and generation.
  SThreadContext MakeThreadContext();
  // Stops the threads of an earlier run and waits for them (the end-threads wait, and at
  // most a few seconds for those kept aside before); those that did not end are kept aside.
  void FinishEarlierThreads();
  // For the destructor: stops the threads still listed or abandoned and joins them, however
  // long that takes, since they use the device.
  void JoinRemainingThreads();
  // Joins every thread still running but the caller's, telling them to stop first and
  // logging under the caller's name while one takes long.
  void JoinThreadsLeft(const char* caller);
  // The command-only client thread keeps the open flag of a port that opens nothing.
  static void SetPortOpenFlag(CPort& port, bool open);
  // An HTTP packetiser (or one derived from it) on a TCP/IP port gets the port's server as
  // the text of its Host lines: "name", or "name:port" when the port is not 80; empty
  // without a name. Other pairs are left alone. Called at Create, while no thread uses the
  // packetiser, and by the client thread before it packs each command, so that a
  // change of the server reaches the next request.
  static void SetPacketiserHost(CPort* port, CPacketiser* packetiser);
  // Under the statistics lock: drops the entries that are older than the window before now.
  void DropExpiredFrameStatistics(CDateTime now);

  std::atomic<uint32_t> m_CommandAvailableSignals{0};
  // The signals given on the device's own thread, which wake nothing: a pass that made a
  // property request pending after it looked for such requests passes once more.
  std::atomic<uint32_t> m_OwnThreadSignals{0};
  // The device whose thread body runs on the calling thread, null on other threads.
  static thread_local const CDevice* t_BodyDevice;
  // Raised (RetireThreads) for every new main thread, when a forced end gives threads up,
  // and at destruction.
  std::atomic<uint32_t> m_ThreadGeneration{0};
  // Held by a thread body while it decides that it is still current and leaves the port
  // and the forced flag (closing the port), and by whoever raises the generation: a thread
  // left from before never closes the port of its successor. A body takes it holding no
  // device lock; BeginMainThread takes it under the lifecycle lock.
  CSimpleLock m_ThreadExitLock{"CDevice::m_ThreadExitLock"};
  // Set by the destructor before it stops the threads: they end without saying they were
  // replaced.
  std::atomic<bool> m_Destroying{false};

  // The threads started so far count as stopped from now on and call no hook any more.
  // Under the exit lock (a body leaving the port sees one generation) and the hook lock (no
  // call of theirs begins after it).
  void RetireThreads();
  // A body's call into the overridable code (see the head of this file): entered only while
  // the body's generation is current; false, and nothing entered, once it is not.
  bool EnterHook(uint32_t generation);
  void LeaveHook();
  // Waits until no body is inside such a call (none when the caller is a hook of this
  // device), logging under the caller's name while one takes long.
  void WaitForHookCalls(const char* caller);
  // Threads that left the list while still running (thread-list lock).
  std::vector<SDeviceThread> m_AbandonedThreads;

  std::unique_ptr<SChildList> m_ChildList;

  // Guards the count of calls in progress; a leaf. The event is set whenever it drops to 0.
  CSimpleLock m_HookLock{"CDevice::m_HookLock"};
  int32_t m_HookCalls = 0;
  std::shared_ptr<os::CEvent> m_HookCallsEnded;

  // Guards the two event pointers only; nothing is taken while it is held.
  CSimpleLock m_EventLock{"CDevice::m_EventLock"};
  std::shared_ptr<os::CEvent> m_ThreadStopEvent;
  std::shared_ptr<os::CEvent> m_hCommandAvailableEvent;

  const std::shared_ptr<CObvCoreDeviceUse> m_Use;
};
