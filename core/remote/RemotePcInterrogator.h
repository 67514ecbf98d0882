#pragma once
// The device that stands for one remote recording server. It polls the server's storage-
// location list and device list every Interrogate Interval and the metadata packages of its
// cameras on a clock of their own, keeps the latest reply of each as an XML tree, and
// announces a changed tree as (2, 13, 1 devices / 31 storage locations / 32 packages, the
// device's id, "Received XML Tree"); a server that stops answering after it delivered a
// device list is announced once as (2, 13, 2, "Error"). It carries the server's credentials
// and connection settings, and owns the server's status monitor as a child device.
//
// Threads: the device thread polls and handles the replies; any thread may read the trees,
// the properties and the monitor, and call PollNow. Locks: the device's state lock guards
// the three trees and the error-notified flag; the property lock the two poll times; the
// Digest state has its own leaf lock, and so has the list of settings its port had
// (m_ConnectionLock), which is also taken under the manager's list lock when a moved server
// is looked up. Notifications are posted with none of them held.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/device/Device.h"
#include "core/remote/InterrogatorCredentials.h"
#include "core/remote/RemoteRequests.h"
#include "core/remote/RemoteStatusMonitor.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TypedProperty.h"

struct SDeviceDescription;
struct SRemoteDeviceTree;
struct SDeviceGenericInfo;
struct SGenericObjectDetectionLimit;
struct SStorageLocation;
struct SValueRange;
struct SWqzPackage;

class CRemotePcInterrogator : public CDevice {
 public:
  // The connection settings of its port now (Server Name, Server Port and the proxy's), as
  // one text; the ones it had before are remembered, so that a device that took its
  // settings from here finds where its server went after they changed.
  CStdStr NoteConnection();
  // Whether its port had these settings (a text of NoteConnection) before the present ones.
  bool HadConnection(const CStdStr& connection);

  // The notifications of category 13.
  static constexpr int32_t kDeviceListReceived = 1;
  static constexpr int32_t kServerError = 2;
  static constexpr int32_t kStorageLocationListReceived = 31;
  static constexpr int32_t kPackageListReceived = 32;
  // "Error Status" until the first valid reply.
  static constexpr uint32_t kErrorStatusNoReply = 0x10000;

  // Type 29, "Corvell Corporation", category 13; the credentials of the application's
  // setting; the status monitor becomes its child.
  CRemotePcInterrogator();
  ~CRemotePcInterrogator() override;

  // The framework's Create, then the parts still missing: a TCP/IP port (server "0.0.0.0"
  // port 80, 15 s receive time-out, one connection per request), an HTTP packetiser and
  // flow controller.
  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  // Starts the device, then creates (once) and opens the status monitor.
  void Open() override;
  // The poll; true when the lists were not due.
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;
  bool OnChildReceived(CDevice* child, const CCommandBlock& reply, const CCommandBlock& command) override {
    return true;
  }

  // The next idle round requests all three lists.
  void PollNow();
  // The next idle round requests the package list.
  void PollPackageInfoNow();
  // Queues "GET " + path with the description that tells the replies apart.
  void QueueGet(const char* path, const char* description);

  // Copies of the cached trees (an element with an empty name before the first reply).
  CStructuredElement GetDeviceList();
  CStructuredElement GetStorageLocationList();
  CStructuredElement GetPackageList();

  // Readers and editors of the cached trees, each under the state lock. A server element is
  // an element "server" whose "IP" is the address, the top element included.

  // "IP" of the device list's top element when it is named "server", else empty.
  CStdStr GetCachedServerAddress();
  // The device list holds a server element of the address (compared as given).
  bool HoldsServer(const char* address);
  // The device list has, under a server element of the address, an element named keyword
  // whose "ID" is the text.
  bool HoldsDeviceOfServer(const char* address, const char* keyword, const char* idText);
  // "name" of the server element; the interrogator's Name for its own port's server.
  CStdStr GetCachedServerName(const char* address);
  // "name" of the element with the remote id below the server element of the id's server.
  CStdStr GetRemoteDeviceName(const SObvCoreDeviceId& id);
  // The category of that element by its name; kept once answered. 0 when not described.
  int32_t GetRemoteDeviceCategory(const SObvCoreDeviceId& id);
  // "ConfigInfo" of the first "camera", "iobox" or "audio" with the id and a "genericinfo";
  // true when not empty.
  bool GetRemoteConfigInfo(const SObvCoreDeviceId& id, CStdStr& info);
  // The "Name" of a pin of an "iobox" with the id whose type lies in the same class as the
  // asked one (3 to 999, or outside); empty when none.
  CStdStr GetPinName(const SObvCoreDeviceId& id, int32_t pinNumber, int32_t pinType);
  // From the first "camera" (object-detection limit: "iobox") child with the id and a
  // "genericinfo"; false when there is none.
  bool GetRemotePanTiltSpeedLimit(const SObvCoreDeviceId& id, SValueRange& limit);
  bool GetRemoteObjectDetectionStatus(const SObvCoreDeviceId& id, int32_t& status);
  bool GetRemoteObjectDetectionLimit(const SObvCoreDeviceId& id, SGenericObjectDetectionLimit& limit);
  // The description of the device with the id and category below the server element; the
  // model text of a generic camera (60) from its "genericinfo". False when not described.
  bool GetRemoteGenericInfo(const STypedExtendedId& id, SDeviceGenericInfo& info);
  // The server element of the address: its name, address (Description), port and private
  // flag, the servers directly under it (those four only) and its devices of the category
  // (1 or -1: all; only shared ones with sharedOnly). False when there is none.
  bool FillDeviceRecord(SRemoteDeviceTree& record, const char* address, int32_t category, bool sharedOnly);
  // The first camera of the audio device's "cameras"; the audio devices that list the
  // camera. The number of ids.
  int32_t GetCamerasOfRemoteAudio(const SObvCoreDeviceId& audio, std::vector<SObvCoreDeviceId>& cameras);
  int32_t GetAudiosOfRemoteCamera(const SObvCoreDeviceId& camera, std::vector<SObvCoreDeviceId>& audios);
  // Edits of the device list after the core asked the server for the change: a device
  // added under its server (refused when its ID is there already), a device removed (with
  // a "DummyElement"), an audio device's cameras replaced.
  bool AddCachedDevice(const SDeviceDescription& device);
  bool RemoveCachedDevice(const STypedExtendedId& id);
  bool SetCachedAudioCameras(const SObvCoreDeviceId& audio, const std::vector<SObvCoreDeviceId>& cameras);
  // "PresetNum" and "ShadowTourNum" of the first "camera" with the id and a "genericinfo"
  // that states it; 0 otherwise.
  int32_t GetRemotePresetCount(const SObvCoreDeviceId& id);
  int32_t GetRemoteShadowTourCount(const SObvCoreDeviceId& id);
  // The packages (ID not 0) of every "camera" of the package list with the id's remote id,
  // read by the registered "PackageInfo" exchange; none while none is registered. The count.
  int32_t GetRemotePackageList(const SObvCoreDeviceId& id, std::vector<SWqzPackage>& packages);
  // Whether the camera's function bits ("CameraFunctions", else "genericinfo" "Status")
  // share a bit with the mask; the bits are kept once read.
  bool HasRemoteCameraFunction(const SObvCoreDeviceId& id, int32_t mask);
  // An element of the category with the name (and the id when it names this server),
  // enabled or "_disabled", below the server element of the resolved server.
  bool HasCachedDevice(const char* name, int32_t category, const char* serverName, const SObvCoreDeviceId& id);
  // The server element of the storage-location list: its locations (local ids moved to
  // the remote ones), their ids, its children counted; false or 0 without one.
  bool GetRemoteStorageLocationList(const char* address, std::vector<SStorageLocation>& locations);
  bool GetRemoteStorageLocationIds(const char* address, std::vector<SObvCoreDeviceId>& ids);
  int32_t CountServerStorageElements(const char* address);
  // The id of the first child with the "Name": a local id for this PC, else a remote one.
  SObvCoreDeviceId FindStorageLocationIdByName(const char* address, const char* name);
  // The server record of the device list: name, address (Description), port, private flag,
  // devices (only shared ones with sharedOnly) and nested servers.
  void FillRemotePcRecord(SRemoteDeviceTree& record, bool sharedOnly);
  // Appends the location to, or removes it from, the server element of the storage-location
  // list, with a "DummyElement" so that the next reply is announced even when it equals the
  // edited tree.
  bool AddCachedStorageLocation(const SStorageLocation& location);
  bool RemoveCachedStorageLocation(const SStorageLocation& location);
  // Sets the cached trees, as a reply would (tests).
  void SetCachedLists(const CStructuredElement& devices, const CStructuredElement& storageLocations);
  void SetCachedPackageList(const CStructuredElement& packages);

  CRemoteStatusMonitor& GetStatusMonitor() { return m_StatusMonitor; }
  int32_t GetInterrogateInterval() const { return m_InterrogateInterval.GetValue(); }
  void SetInterrogateInterval(int32_t ms) { m_InterrogateInterval.SetValue(ms); }
  bool IsRemotePcPrivate() const { return m_RemotePcPrivate.GetValue(); }
  void SetRemotePcPrivate(bool isPrivate) { m_RemotePcPrivate.SetValue(isPrivate); }
  CStdStr GetUserName() const { return m_UserName.GetValue(); }
  // New credentials are tried at the next idle round, which they start at once.
  void SetUserName(const char* name) {
    m_UserName.SetValue(CStdStr(name));
    CDevice::OnPropertySet();
  }
  CStdStr GetPassword() const { return m_Password.GetValue(); }
  void SetPassword(const char* password) {
    m_Password.SetValue(CStdStr(password));
    CDevice::OnPropertySet();
  }
  CStdStr GetSystemVersion() const { return m_SystemVersion.GetValue(); }
  // The server refused the user name and password, and has not answered a request since.
  bool AreCredentialsRefused() const { return m_CredentialsRefused.load(); }
  // What was wrong with the server's last answer to one of the lists (a reply that is not
  // the list asked for: empty, not XML, cut short, an HTTP error, a connection closed without
  // one), as long as no right answer to that list has come since; empty otherwise.
  CStdStr GetAnswerError();
  // The text of the last device-list reply when it was wrong; empty once one was right.
  CStdStr GetDeviceListError();

 protected:
  // The clock of the poll; a seam for the tests.
  virtual CDateTime GetNow();

 private:
  // The cached server address, else the port's Server Name.
  CStdStr GetCachedOrPortAddress();
  // A refusal of the credentials at the list's request: a wrong answer to it, the queued
  // lists dropped.
  void OnCredentialsRefused(const CStdStr& description);
  // The idle wait, at most kCredentialsCheckMs while the server refuses the credentials.
  int32_t RefusedWait(int32_t waitMs) const;
  static constexpr int32_t kCredentialsCheckMs = 1000;
  // While the refused credentials stand, or after a wrong answer, true with the idle wait set
  // until the back-off ends. New credentials end it and have the lists asked at once.
  bool HoldAfterRefusal(const CDateTime& now);
  // A wrong answer to the list of the description: its text kept and the polls held back.
  void OnWrongAnswer(const char* description, const CStdStr& text);
  // The next hold after a failure (CRequestBackoff, at most 300 s).
  void StartHold();
  // The kept text of the list's last wrong answer (state lock).
  CStdStr* AnswerErrorOf(const CStdStr& description);

  CDateTime m_LastListPoll;  // property lock
  CStructuredElement m_DeviceList;
  CStructuredElement m_StorageLocationList;
  CDigestRetryState m_DigestState;
  CDateTime m_LastPackagePoll;  // property lock
  CStructuredElement m_PackageList;
  bool m_ErrorNotified = false;
  // The refusal state; the worker thread's, the flag atomic for readers.
  std::atomic<bool> m_CredentialsRefused{false};
  CRequestBackoff m_Backoff{CRequestBackoff::kPollLongestMs};
  size_t m_RefusedCredentials = 0;
  // Per list, the text of its last wrong answer (state lock); the text OnReceived found
  // for the parse error that follows it (worker thread).
  CStdStr m_DeviceListError;
  CStdStr m_StorageLocationListError;
  CStdStr m_PackageListError;
  CStdStr m_ParseError;
  TProperty<int32_t> m_InterrogateInterval;
  TProperty<bool> m_RemotePcPrivate;
  TProperty<CStdStr> m_UserName;
  CSealedTextProperty m_Password;
  TProperty<CStdStr> m_SystemVersion;
  CRemoteStatusMonitor m_StatusMonitor;
  struct SCategoryEntry {
    SObvCoreDeviceId Id;
    int32_t Category = 0;
  };
  CSimpleLock m_CategoryCacheLock{"CRemotePcInterrogator::m_CategoryCacheLock"};
  std::vector<SCategoryEntry> m_CategoryCache;
  // The connection settings its port had, as ConnectionKey texts, the present ones last.
  CSimpleLock m_ConnectionLock{"CRemotePcInterrogator::m_ConnectionLock"};
  std::vector<CStdStr> m_Connections;
  CSimpleLock m_FunctionCacheLock{"CRemotePcInterrogator::m_FunctionCacheLock"};
  std::vector<SCategoryEntry> m_FunctionCache;  // Category holds the function bits
};
