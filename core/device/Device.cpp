/*
 * Builds a device with its properties and texts, adopts its transport, and opens, closes, quietens
 * and destroys it. Control runs from the constructor through Create to Open, which starts the main
 * thread, and back through SignalStop or Close; each of these takes the lifecycle lock or runs
 * under it, apart from a direct call to Create. Close, SignalStop and SetQuiet also reach the
 * children through a walk that pins the child it is calling, so that RemoveChildDevice can wait
 * for the call to end. The rest keeps the window of frame statistics and gives the default answers
 * of the virtual hooks.
 */
#include "core/device/Device.h"

#include <algorithm>
#include <condition_variable>

#include "core/device/DeviceSharingDefaults.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/device/framing/FlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/framing/Packetiser.h"
#include "core/device/ports/Port.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TextTable.h"
#include "core/runtime/UseLock.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"

namespace {

// Pairs a text table id with its English text.
struct STextEntry {
  int32_t Id;
  const char* Text;
};

// Ties a type code, as in EDeviceType, to the id of its caption in the text table. The two
// numberings are independent, so a new type needs an entry here and a text in kDeviceTexts.
struct STypeItem {
  int32_t Code;
  int32_t TextId;
};

// The items of "Type" after the first, in the order they are offered.
constexpr STypeItem kTypeItems[] = {
    {7, 522},  {8, 523},  {9, 524},  {10, 525}, {11, 526}, {23, 545}, {22, 546}, {25, 547}, {15, 530}, {16, 531},
    {21, 532}, {41, 533}, {17, 534}, {24, 535}, {20, 536}, {42, 538}, {40, 537}, {18, 539}, {19, 540}, {30, 541},
    {31, 542}, {32, 543}, {26, 544}, {28, 550}, {29, 549}, {27, 548}, {34, 552}, {35, 553}, {33, 554}, {36, 555},
    {44, 556}, {45, 557}, {47, 558}, {49, 560}, {48, 559}, {50, 561}, {51, 562}, {52, 563}, {53, 564}, {54, 565},
    {63, 573}, {55, 566}, {56, 567}, {57, 568}, {58, 569}, {59, 570}, {60, 571}, {61, 572},
};

// The texts every device adds to the text table, in this order.
constexpr STextEntry kDeviceTexts[] = {
    // Categories.
    {500, "Device"},
    {501, "Vcr"},
    {502, "Display"},
    {503, "Camera"},
    {504, "Audio"},
    {505, "Projector"},
    {506, "Plasma"},
    {507, "PIO Device"},
    {508, "Projection Screen"},
    {509, "Network"},
    {511, "Debug"},
    {510, "IO Box"},
    {512, "External Control"},
    {513, "Remote PC"},
    {514, "Activity Detector"},
    {515, "Encoder"},
    // Equipment of the external-control devices.
    {516, "Corvell 422 Vcr"},
    {517, "Corvell RWO Projector"},
    {518, "Corvell TKA-Q52 Plasma"},
    {519, "Corvell TKA-Q51 Plasma"},
    {520, "Generic PIO Device"},
    {521, "PIO Projection Screen"},
    // Device types, in the order of the "Type" items, then four that no item uses.
    {522, "Html Client"},
    {523, "Html Server"},
    {524, "Echo Server"},
    {525, "Raw Client"},
    {526, "Sync Server"},
    {545, "Generic External Control"},
    {546, "Corvell PLOV-Q53 Control"},
    {547, "Retail Client"},
    {530, "JQM-Q18"},
    {531, "VTZ-Q30"},
    {532, "VTZ-Q69"},
    {533, "VTZ-Q70"},
    {534, "JQM-Q16"},
    {535, "JQM-Q19"},
    {536, "JQM-Q01"},
    {538, "JQM-Q05"},
    {537, "JQM-Q10"},
    {539, "File Camera"},
    {540, "File Recorder"},
    {541, "BarioNet"},
    {542, "Instreamer"},
    {543, "Annuncicom"},
    {544, "Remote Camera"},
    {550, "Messenger"},
    {549, "Remote PC Interrogator"},
    {548, "Remote PC Server"},
    {552, "Local File Camera"},
    {553, "Remote File Camera"},
    {554, "System"},
    {555, "Remote Status Monitor"},
    {556, "Motion Detection"},
    {557, "JQM-Q07"},
    {558, "JQM-Q15"},
    {560, "JQM-Q11"},
    {559, "VTZ-Q32"},
    {561, "JQM-Q13"},
    {562, "JQM-Q17"},
    {563, "JQM-Q04"},
    {564, "JQM-Q06"},
    {565, "JQM-Q08"},
    {573, "JQM-Q09"},
    {566, "JQM-Q02"},
    {567, "JQM-Q03"},
    {568, "WQZ"},
    {569, "JQM-Q12"},
    {570, "JQM-Q14"},
    {571, "Generic Camera"},
    {572, "Library Device"},
    {527, "Insert Server"},
    {528, "Local Monitor"},
    {529, "Local Audio"},
    {551, "Generic Child Device"},
    // Captions.
    {577, "Category"},
    {18, "Type"},
    {19, "Name"},
    {578, "Manufacturer"},
    {579, "Power ON"},
    {580, "Power Status"},
    {581, "Error Status"},
    {582, "Model"},
    {583, "Sharing ReadOnly"},
    {584, "Sharing ReadOnly UserName"},
    {585, "Sharing ReadOnly Password"},
    {586, "Sharing FullControl"},
    {587, "Sharing FullControl UserName"},
    {588, "Sharing FullControl Password"},
    {589, "Remote ServerName"},
    {590, "Remote ID"},
    {591, "Type Alias"},
    {592, "Pre Rec Duration"},
    {593, "Type Name"},
    {594, "Firmware Version"},
    {574, "Communication"},
    {575, "Remote Communication"},
    {576, "Port"},
    {598, "Parent ID"},
};

}  // namespace

// Shared by the walks and by the calls that change the list. A child may be called only while a
// pin for it stands here, and a pin is added only for a child that is still listed.
struct CDevice::SChildList {
  struct SPin {
    CDevice* Child;
    uint32_t Thread;
  };

  // Guards both vectors, so that checking the list and adding a pin are one step to a thread that
  // removes a child.
  CCheckedMutex Mutex{"CDevice::SChildList::Mutex"};
  // Notified after a walk drops its pin; RemoveChildDevice waits on it.
  std::condition_variable_any Unpinned;
  // Not owned: whoever creates a child also destroys it.
  std::vector<CDevice*> Children;
  // One entry per call a walk is making on a child; a nested walk adds its own.
  std::vector<SPin> Pins;

  bool IsListed(const CDevice* child) const {
    return std::find(Children.begin(), Children.end(), child) != Children.end();
  }
  // Pins of the given thread do not count. If thread 5 and thread 8 both pin a child, thread 5 has
  // to wait for 8; once 8 lets go, thread 5 may go on although its own pin still stands.
  bool IsPinnedByOtherThread(const CDevice* child, uint32_t thread) const {
    return std::any_of(Pins.begin(), Pins.end(),
                       [&](const SPin& pin) { return pin.Child == child && pin.Thread != thread; });
  }
};

// Copies the list under its lock, so children may be added or removed while the walk runs. The
// thread id is kept to mark the pins as this thread's.
CDevice::CChildWalk::CChildWalk(CDevice& parent) : m_Parent(parent), m_Thread(os::GetCurrentThreadId()) {
  TCheckedLock guard(parent.m_ChildList->Mutex);
  m_Children = parent.m_ChildList->Children;
}

// Covers a walk that is left before Next has returned null: without this the last pin would stay
// and block a removal on another thread for good.
CDevice::CChildWalk::~CChildWalk() { Unpin(); }

// Drops the pin on the previous child before looking for the next one, so the caller must be done
// with the earlier pointer. Removed children are compared by address only and not touched.
CDevice* CDevice::CChildWalk::Next() {
  Unpin();
  SChildList& list = *m_Parent.m_ChildList;
  TCheckedLock guard(list.Mutex);
  while (m_Index < m_Children.size()) {
    CDevice* child = m_Children[m_Index++];
    // A child removed since the copy was taken may be gone already.
    if (!list.IsListed(child)) continue;
    // Still under the lock that covered the IsListed check. A removal on another thread therefore
    // either came first, and the child was skipped, or comes later and finds this pin.
    list.Pins.push_back(SChildList::SPin{child, m_Thread});
    m_Pinned = child;
    return child;
  }
  return nullptr;
}

// Does nothing without a pin, so the repeated calls from Next and the destructor do no harm.
void CDevice::CChildWalk::Unpin() {
  if (m_Pinned == nullptr) return;
  SChildList& list = *m_Parent.m_ChildList;
  {
    TCheckedLock guard(list.Mutex);
    // Erases one entry, not every match: a nested walk of the same thread on the same child has an
    // equal entry, which must stay until that walk ends.
    const auto pin = std::find_if(list.Pins.begin(), list.Pins.end(), [&](const SChildList::SPin& entry) {
      return entry.Child == m_Pinned && entry.Thread == m_Thread;
    });
    if (pin != list.Pins.end()) list.Pins.erase(pin);
  }
  m_Pinned = nullptr;
  // Wakes every waiter, since several threads may be waiting for different children and each
  // checks its own condition again. The lock is already released, so they can take it at once.
  list.Unpinned.notify_all();
}

// A child that is already listed is not added again, so walks call it once and one removal takes
// it out completely.
void CDevice::AddChildDevice(CDevice* child) {
  TCheckedLock guard(m_ChildList->Mutex);
  if (!m_ChildList->IsListed(child)) m_ChildList->Children.push_back(child);
}

// The child leaves the list before the wait, so no walk can pin it anew and the wait is only for
// calls already begun. A child that is not listed is still waited for, because another thread may
// have removed it while a walk is inside it.
void CDevice::RemoveChildDevice(CDevice* child) {
  SChildList& list = *m_ChildList;
  TCheckedLock lock(list.Mutex);
  const auto listed = std::find(list.Children.begin(), list.Children.end(), child);
  if (listed != list.Children.end()) list.Children.erase(listed);
  // The calling thread's own walks are further up its stack and cannot be waited for.
  const uint32_t thread = os::GetCurrentThreadId();
  // The wait releases the list lock while it sleeps; otherwise Unpin could not get in to drop the
  // pin. If no other thread has a pin, it returns at once.
  list.Unpinned.wait(lock, [&] { return !list.IsPinnedByOtherThread(child, thread); });
}

std::vector<CDevice*> CDevice::GetChildren() const {
  TCheckedLock guard(m_ChildList->Mutex);
  return m_ChildList->Children;
}

// Leaves the device closed, with no transport and no threads. The stop and finish flags start out
// true, which is how Create recognises a device that has not run yet.
CDevice::CDevice(bool quiet)
    : CPropertyManager(quiet),  // no lock class: devices of every kind share this base
      m_Type(0, 18, nullptr, 0),
      m_Category(1, 577, nullptr, 0),
      m_Name(CStdStr("Device"), 1, 3, 19, nullptr, 0),
      m_Manufacturer(CStdStr(), 578, nullptr, 0),
      m_Model(0, 1, 6, 582, nullptr, 0),
      m_ErrorStatus(0, 1, 10, 581, nullptr, 0),
      m_PowerStatus(0, 1, 9, 580, nullptr, 0),
      m_SharingReadOnly(false, 583, "%d", 10),
      m_SharingReadOnlyUserName(CStdStr(), 584, nullptr, 0),
      m_SharingReadOnlyPassword(CStdStr(), 585, nullptr, 0),
      m_SharingFullControl(false, 586, "%d", 10),
      m_SharingFullControlUserName(CStdStr(), 587, nullptr, 0),
      m_SharingFullControlPassword(CStdStr(), 588, nullptr, 0),
      m_RemoteServerName(CStdStr("localhost"), 589, nullptr, 0),
      m_RemoteId(0, 590, "%d", 10),
      m_TypeAlias(CStdStr(), 591, nullptr, 0),
      m_PreRecDuration(0, 1, 13, 592, "%d", 10),
      m_TypeName(CStdStr(), 1, 14, 593, nullptr, 0),
      m_FirmwareVersion(CStdStr(), 1, 15, 594, nullptr, 0),
      m_GenericVersion(CStdStr(), 1, 16, 595, nullptr, 0),
      m_LimitationRevision(0, 1, 17, 596, "%d", 10),
      m_ParameterRevision(0, 1, 18, 597, "%d", 10),
      m_ParentId(0, 598, "%d", 10),
      m_IdleCloseSpan(0, 0, 0, 0, 10, 0),
      m_RingBuffer(std::make_unique<CFrameRingBuffer>()),
      m_SavedQuiet(quiet),
      m_StatisticsSpan(0, 0, 0, 0, 5, 0),
      m_ChildList(std::make_unique<SChildList>()),
      m_HookCallsEnded(std::make_shared<os::CEvent>(os::EResetPolicy::Manual)),
      m_Use(std::make_shared<CObvCoreDeviceUse>()) {
  // The locks are set up before the calls further down, which may reach code that takes them.
  m_CommandQueueLock.Initialize();
  m_StateLock.Initialize();
  m_LifecycleLock.Initialize();
  m_ThreadListLock.Initialize();
  m_ErrorLock.Initialize();
  m_StatisticsLock.Initialize();
  m_SuspendLock.Initialize();
  m_EventLock.Initialize();
  m_ThreadExitLock.Initialize();
  SetNotifyGroup(2);
  m_RingBuffer->SetName(m_Name.GetValue().c_str());

  // A quiet device does not become a log source. The destructor makes the same distinction when it
  // removes the source.
  if (!quiet) CLogRouter::GetInstance()->AddCaller(this, m_Name.GetValue().c_str(), eLogError, true);

  CTextTable* texts = CTextTable::GetInstance();
  // Runs for each device constructed, so the same ids are handed to the table again every time.
  for (const STextEntry& entry : kDeviceTexts) texts->AddText(entry.Id, entry.Text);

  // Registers the properties common to every device. Model, power status, generic version, the two
  // revisions and the parent id are members too but are not registered here.
  AddProperty(&m_Name, true, true, true, true);
  AddProperty(&m_Type, false, true, true, true);
  AddProperty(&m_TypeName, true, true, true, true);
  AddProperty(&m_FirmwareVersion, true, true, true, true);
  AddProperty(&m_Category, false, true, true, true);
  AddProperty(&m_Manufacturer, false, true, true, true);
  AddProperty(&m_ErrorStatus, false, false, true, true);
  AddProperty(&m_SharingReadOnly, false, true, true, true);
  AddProperty(&m_SharingReadOnlyUserName, false, true, true, true);
  AddProperty(&m_SharingReadOnlyPassword, false, true, true, true);
  AddProperty(&m_SharingFullControl, false, true, true, true);
  AddProperty(&m_SharingFullControlUserName, false, true, true, true);
  AddProperty(&m_SharingFullControlPassword, false, true, true, true);
  AddProperty(&m_RemoteServerName, false, true, true, true);
  AddProperty(&m_RemoteId, false, true, true, true);
  AddProperty(&m_TypeAlias, false, true, true, true);
  AddProperty(&m_PreRecDuration, true, true, true, true);

  m_Type.AddItem(eDeviceTypeUnknown, 0);
  // For example {15, 530} offers type code 15, eDeviceTypeJqmQ18, under text 530, "JQM-Q18".
  for (const STypeItem& item : kTypeItems) m_Type.AppendItem(item.Code, item.TextId);
  m_Type.SetReadOnly(true);

  // The base category, shown as text 500, "Device".
  m_Category.AddItem(1, 500);
  m_Category.InitValue(1);
  m_Category.SetReadOnly(true);

  m_Manufacturer.SetValue(texts->GetText(0));
  m_PowerStatus.InitValue(0);

  m_ErrorStatus.AddItem(0, 10);
  // Each of the three error values is a bit of its own, so failures can stand side by side:
  // communication with port is 0x20000 | 0x80000 = 0xA0000. The value 0 means no error.
  m_ErrorStatus.AppendItem(kErrorStatusCommunication, 574);
  m_ErrorStatus.AppendItem(kErrorStatusRemoteCommunication, 575);
  m_ErrorStatus.AppendItem(kErrorStatusPort, 576);
  m_ErrorStatus.InitValue(0);
  m_ErrorStatus.SetSuffixes(" Error", "s");
  m_ErrorStatus.SetReadOnly(true);
  m_ErrorStatus.SetPersistent(false);

  m_Model.InitValue(0);
  m_Model.SetReadOnly(true);
  m_Model.SetPersistent(false);

  // Both sharing switches start off; just the user names and passwords come from the defaults.
  const SDeviceSharingDefaults sharing = GetDeviceSharingDefaults();
  m_SharingReadOnly.SetValue(false);
  m_SharingReadOnlyUserName.SetValue(sharing.ReadOnlyUserName);
  m_SharingReadOnlyPassword.SetValue(sharing.ReadOnlyPassword);
  m_SharingFullControl.SetValue(false);
  m_SharingFullControlUserName.SetValue(sharing.FullControlUserName);
  m_SharingFullControlPassword.SetValue(sharing.FullControlPassword);

  m_RemoteServerName.InitValue(CStdStr("localhost"));
  m_RemoteServerName.SetReadOnly(true);
  m_RemoteId.InitValue(0);
  m_RemoteId.SetReadOnly(true);
  m_PreRecDuration.InitValue(0);
  m_ParentId.InitValue(0);
}

// The order matters: parent walks are shut out first, then the threads are joined, and only then
// do recorders, children and transport go, since the threads may use them. A subclass's own parts
// are already destroyed when this runs.
CDevice::~CDevice() {
  // First of all no walk of the parent may call into what is being torn down.
  if (m_Parent != nullptr) m_Parent->RemoveChildDevice(this);
  // Threads still running use the device: they end before anything of it goes.
  JoinRemainingThreads();
  {
    // Usage tracking ends before the recorders are deleted, so that a change of use is not acted
    // on while the device is being torn down. The lock is released again at once.
    CSimpleLockGuard guard(m_StateLock);
    m_UsageTracked = false;
  }
  if (m_AnnounceDestruction.load(std::memory_order_relaxed)) {
    // In a destructor a virtual call reaches the version of CDevice, not an override in a
    // subclass.
    OnPropertyChanged(1, 2, 0, "Device Destruction");
    // The flag is read a second time because it may have been cleared while the notification ran.
    // A device whose id number is 0 has no storage location entry removed.
    if (m_AnnounceDestruction.load(std::memory_order_relaxed) && GetDeviceIdNumber() != 0) {
      if (IDeviceStorageLocations* locations = GetDeviceStorageLocations())
        locations->RemoveStorageLocationItem(GetTypedExtendedId(), SObvCoreDeviceId());
    }
  }
  // The mask 0x17 is 1 + 2 + 4 + 16. Linked alarm, 8, is not in it because such a recorder is
  // stored as Alarm, 4.
  DeleteRecorders(kRecordTriggerAll, false);
  // No child may keep a pointer to a parent that is gone.
  {
    TCheckedLock guard(m_ChildList->Mutex);
    // The children are detached, not deleted.
    for (CDevice* child : m_ChildList->Children) child->m_Parent = nullptr;
    m_ChildList->Children.clear();
  }
  // Remaining readers are only reported; the destruction goes on regardless.
  if (const int32_t readers = GetReaderCount(); readers != 0) {
    CStdStr text;
    text.Format("~CDevice: Reader count is %d at destruction, device is still being used ?", readers);
    Log(text.c_str(), eLogError);
  }
  // Comes after the reader message above, which still needs the device as its log source.
  if (!IsQuiet()) CLogRouter::GetInstance()->RemoveCaller(this);
  // Borrowed parts are left to their lender. An owned part may be null, when there was no parent
  // to copy it from, and deleting null does nothing.
  if (m_OwnsPort) delete m_Port;
  if (m_OwnsPacketiser) delete m_Packetiser;
  if (m_OwnsFlowController) delete m_FlowController;
  m_Port = nullptr;
  m_Packetiser = nullptr;
  m_FlowController = nullptr;
  // Guards the two pointers only. A thread that fetched a copy of an event earlier keeps that
  // event alive through its own shared pointer.
  CSimpleLockGuard guard(m_EventLock);
  m_ThreadStopEvent.reset();
  m_hCommandAvailableEvent.reset();
}

// Replaces the three transport parts, each decided separately: a given part is borrowed, a null
// one is owned and copied from the parent if possible. A caller must not pass in a part this
// device already owns, because the old parts are deleted before the new ones are used.
void CDevice::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  // True for a newly constructed device: not created, not running, both request flags still at
  // their initial true. On a second Create the created flag is set, so the device is closed first.
  const bool fresh = !IsCreated() && !IsRunning() && IsStopRequested() && IsFinishRequested();
  if (!fresh) {
    Close(true, false);
    // A thread given up on may still use the parts replaced below.
    JoinThreadsLeft("Create");
  }

  if (m_OwnsPort) delete m_Port;
  m_Port = port;
  m_OwnsPort = port == nullptr;
  if (m_OwnsPacketiser) delete m_Packetiser;
  m_Packetiser = packetiser;
  m_OwnsPacketiser = packetiser == nullptr;
  if (m_OwnsFlowController) delete m_FlowController;
  m_FlowController = flowController;
  m_OwnsFlowController = flowController == nullptr;

  // A child without transport parts of its own talks through copies of its parent's. A part
  // the parent lacks stays null.
  if (m_Parent != nullptr) {
    // These hold just the copies made here. They are passed to NameTransport in place of the
    // members so that borrowed parts keep their own names.
    CPort* derivedPort = nullptr;
    CPacketiser* derivedPacketiser = nullptr;
    CFlowController* derivedFlowController = nullptr;
    if (port == nullptr && m_Parent->m_Port != nullptr) m_Port = derivedPort = m_Parent->m_Port->Duplicate();
    if (packetiser == nullptr && m_Parent->m_Packetiser != nullptr)
      m_Packetiser = derivedPacketiser = m_Parent->m_Packetiser->Clone();
    if (flowController == nullptr && m_Parent->m_FlowController != nullptr)
      m_FlowController = derivedFlowController = m_Parent->m_FlowController->Clone();
    NameTransport(GetFullName(), derivedPort, derivedPacketiser, derivedFlowController);
  }

  SetPacketiserHost(m_Port, m_Packetiser);
  // Set after the transport pointers, with release order: a thread that reads true through
  // IsCreated also sees the pointers stored before it. The notification below already finds the
  // device created.
  m_Created.store(true, std::memory_order_release);
  if (GetTypeCode() != eDeviceTypeFileRecorder) OnPropertyChanged(1, 1, 0, "Device Created");
  // The parent is told last, when the child's transport is complete.
  if (m_Parent != nullptr) m_Parent->OnChildCreated(this);
}

// Starts the main thread of a device that is not quiet and not running. Create is called here with
// the lifecycle lock held, which works because the lock is re-entrant.
void CDevice::Open() {
  // This test must precede the lock, here and in the other lifecycle calls: Close holds the lock
  // while it waits for the threads, so a device thread waiting for the lock would deadlock with
  // it.
  if (IsDeviceThread()) return;
  CSimpleLockGuard guard(m_LifecycleLock);
  if (IsQuiet()) return;
  if (IsRunning()) {
    Log("Open: Device is already open", eLogError);
    return;
  }
  // Null arguments ask for parts copied from the parent. A device created earlier keeps the parts
  // it has.
  if (!IsCreated()) Create(nullptr, nullptr, nullptr);
  // An open port is only a warning and the start goes on, whereas a running device is an error and
  // ends the call.
  if (m_Port != nullptr && m_Port->IsOpen()) Log("Open: Port is already open", eLogWarning);
  // Children that are not running are dropped as log sources, then the device and its transport
  // are registered. The thread starts afterwards, so its first messages have their sources.
  UnregisterLogCallers(false, true);
  RegisterLogCallers();
  BeginMainThread();
}

void CDevice::SetPacketiserHost(CPort* port, CPacketiser* packetiser) {
  auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(port);
  auto* httpPacketiser = dynamic_cast<CHttpPacketiser*>(packetiser);
  if (tcpIpPort == nullptr || httpPacketiser == nullptr) return;
  // Through a proxy too the request is meant for the server, which the Host line names.
  CStdStr host = tcpIpPort->GetServerName();
  const int32_t serverPort = tcpIpPort->GetServerPort();
  // The empty test keeps a nameless server from turning into ":8080": without a name the host
  // stays empty whatever the port.
  if (!host.empty() && serverPort != 80) host.AppendFormat(":%d", serverPort);
  httpPacketiser->SetHost(host.c_str());
}

// Works from the children inwards: children, own threads, port, log sources. On a quiet device it
// returns before the walk, so the children are not closed either.
void CDevice::Close(bool closeChildren, bool graceful) {
  if (IsDeviceThread()) return;
  CSimpleLockGuard guard(m_LifecycleLock);
  if (IsQuiet()) return;
  if (IsRunning()) Log("Close: Closing device", eLogDebug);
  if (closeChildren) {
    CChildWalk children(*this);
    while (CDevice* child = children.Next()) child->Close(closeChildren, graceful);
  }
  // The threads are ended before the port is closed, so that they do not lose it in the middle of
  // a transfer.
  EndThreads(graceful);
  if (m_Port != nullptr) {
    if (m_Port->IsOpen()) Log("Close: Closing port", eLogDebug);
    m_Port->Close();
  }
  // Comes last so that the messages above still have their log sources.
  UnregisterLogCallers(true, true);
}

// Sets the request and wakes the threads, but does not wait; a later Close or EndThreads does
// that. A quiet device passes nothing on to its children.
void CDevice::SignalStop(bool graceful) {
  if (IsDeviceThread()) return;
  CSimpleLockGuard guard(m_LifecycleLock);
  if (IsQuiet()) return;
  if (graceful) {
    // The flag is set before the wake-up, so a thread woken by the signal finds the request. A
    // graceful end leaves the stop event alone, so the current command can finish.
    m_FinishRequested.store(true, std::memory_order_release);
    SignalCommandAvailable();
  } else {
    m_StopRequested.store(true, std::memory_order_release);
    // The event is null when no run is in progress. The shared copy keeps it valid even if the
    // device closes it meanwhile.
    if (const std::shared_ptr<os::CEvent> event = GetThreadStopEvent()) event->Set();
  }
  CChildWalk children(*this);
  while (CDevice* child = children.Next()) child->SignalStop(graceful);
}

// Returns the state before the call, which AddReader stores for later. When nothing changes the
// children are not visited, even if one of them differs.
bool CDevice::SetQuiet(bool quiet) {
  if (IsDeviceThread()) return IsQuiet();
  CSimpleLockGuard guard(m_LifecycleLock);
  const bool previous = IsQuiet();
  if (previous == quiet) return previous;
  if (quiet) {
    UnregisterLogCallers(true, true);
    // UnregisterLogCallers removes the device itself only when it has a parent, so a top-level
    // device is removed here.
    if (m_Parent == nullptr) CLogRouter::GetInstance()->RemoveCaller(this);
    // Must come before the quiet flag is set: Close does nothing on a quiet device, so the threads
    // would otherwise keep running.
    Close(true, false);
    SetQuietFlag(true);
  } else {
    SetQuietFlag(false);
    // Lets an auto-open device start again now that it is active.
    OnPropertySet();
  }
  CChildWalk children(*this);
  while (CDevice* child = children.Next()) child->SetQuiet(quiet);
  return previous;
}

// Only the first reader switches the device to active and records what it was. On a quiet device
// SetQuiet(false) returns true, which is saved; a second reader leaves that value alone. On a
// device thread nothing is counted.
int32_t CDevice::AddReader() {
  if (IsDeviceThread()) return GetReaderCount();
  CSimpleLockGuard guard(m_LifecycleLock);
  if (GetReaderCount() == 0) m_SavedQuiet = SetQuiet(false);
  m_ReaderCount.fetch_add(1, std::memory_order_acq_rel);
  // Called after the count has risen, so that the new reader is taken into account.
  UpdateUsage(false);
  return GetReaderCount();
}

void CDevice::UnregisterLogCallers(bool self, bool children) {
  CLogRouter* router = CLogRouter::GetInstance();
  if (self) {
    if (m_Parent != nullptr) router->RemoveCaller(this);
    if (m_Port != nullptr) router->RemoveCaller(m_Port);
    if (m_FlowController != nullptr) router->RemoveCaller(m_FlowController);
    if (m_Packetiser != nullptr) router->RemoveCaller(m_Packetiser);
  }
  if (children) {
    CChildWalk walk(*this);
    while (CDevice* child = walk.Next()) {
      // A running child is passed over together with its whole branch: its own children are not
      // visited, even those that are not running.
      if (!child->IsRunning()) child->UnregisterLogCallers(true, true);
    }
  }
}

void CDevice::RecordFrameStatistics(int32_t bytes) { RecordFrameStatistics(bytes, CDateTime::Now()); }

// Adds the entry first and trims afterwards, measuring both from the same time. The time is a
// parameter, so one clock reading serves the whole step.
void CDevice::RecordFrameStatistics(int32_t bytes, CDateTime now) {
  CSimpleLockGuard guard(m_StatisticsLock);
  // The clock went back: what the window holds no longer measures anything.
  if (!m_FrameStatistics.empty() && now < m_FrameStatistics.front().Time) m_FrameStatistics.clear();
  m_FrameStatistics.push_back(SFrameStatistic{bytes, now});
  DropExpiredFrameStatistics(now);
}

// Stops at the first entry inside the window, relying on the oldest being at the front. With the
// span of 5 seconds, a frame at second 6 gives the bound 1: an entry from second 0 goes, one from
// second 2 stays. The caller holds the statistics lock.
void CDevice::DropExpiredFrameStatistics(CDateTime now) {
  // An entry exactly at the bound stays.
  const CDateTime bound = now - m_StatisticsSpan;
  while (!m_FrameStatistics.empty() && m_FrameStatistics.front().Time < bound) m_FrameStatistics.pop_front();
}

void CDevice::SetPowerStatus(bool on) { m_PowerStatus.SetValue(on ? 1 : 0); }

// Any value other than 1 counts as off.
bool CDevice::IsPowerOn() { return m_PowerStatus.GetValue() == 1; }

// The index may be null if the caller does not need it. The buffer stays the device's property and
// is fixed at construction, so no lock is taken to return it.
CFrameRingBuffer* CDevice::GetRingBufferForStream(int32_t stream, int32_t* index) {
  if (index != nullptr) *index = 0;
  return m_RingBuffer.get();
}

// Ignores the index and returns the same buffer as GetRingBufferForStream, so callers must not
// take a non-null result as proof of a valid index.
CFrameRingBuffer* CDevice::GetRingBuffer(int32_t index) { return m_RingBuffer.get(); }

int32_t CDevice::GetRingBufferIndex(int32_t stream) { return 0; }

// This and the following functions that just return a constant touch no state, so an override has
// nothing to gain from calling them.
int32_t CDevice::GetMetaDataState() { return 0; }

bool CDevice::RequestGenericInfo() { return true; }

bool CDevice::HasGenericInfo() { return true; }

void CDevice::SetGenericParameters(const char* text, int32_t value) {}

// Copies the whole structure under the state lock, so a caller does not get half of an update that
// SetDeviceInfo is making.
void CDevice::GetDeviceInfo(SDeviceInfo& info) {
  CSimpleLockGuard guard(m_StateLock);
  info = m_DeviceInfo;
}

void CDevice::SetDeviceInfo(const SDeviceInfo& info) {
  CSimpleLockGuard guard(m_StateLock);
  m_DeviceInfo = info;
}

bool CDevice::GetImageGeometry(int32_t* width, int32_t* height, int32_t* x, int32_t* y, bool flag) { return false; }

bool CDevice::RequestAppearanceBitmap(int32_t value) { return true; }

bool CDevice::ApplyGenericLimitation() { return false; }

bool CDevice::ResetGenericState() { return true; }

int32_t CDevice::GetGenericState() { return 0; }

bool CDevice::SendSystemInquiry(int32_t value) { return true; }

bool CDevice::IsIdentified() { return true; }

bool CDevice::RefreshSettings() { return false; }

// Runs on the thread that creates the child, at the end of its Create. When Open did the creating,
// the child's lifecycle lock is held, so an override must not take the parent's: the parent's
// comes first in the lock order.
void CDevice::OnChildCreated(CDevice* child) {}

// Changes just the flag; the device is neither opened nor closed by this call.
void CDevice::SetUsageTracked(bool tracked) {
  CSimpleLockGuard guard(m_StateLock);
  m_UsageTracked = tracked;
}
