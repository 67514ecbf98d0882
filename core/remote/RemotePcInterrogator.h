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
// Digest state has its own leaf lock. Notifications are posted with none of them held.

#include <cstdint>

#include "core/device/Device.h"
#include "core/remote/RemoteRequests.h"
#include "core/remote/RemoteStatusMonitor.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TypedProperty.h"

class CRemotePcInterrogator : public CDevice {
 public:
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

  CRemoteStatusMonitor& GetStatusMonitor() { return m_StatusMonitor; }
  int32_t GetInterrogateInterval() const { return m_InterrogateInterval.GetValue(); }
  void SetInterrogateInterval(int32_t ms) { m_InterrogateInterval.SetValue(ms); }
  bool IsRemotePcPrivate() const { return m_RemotePcPrivate.GetValue(); }
  void SetRemotePcPrivate(bool isPrivate) { m_RemotePcPrivate.SetValue(isPrivate); }
  CStdStr GetUserName() const { return m_UserName.GetValue(); }
  void SetUserName(const char* name) { m_UserName.SetValue(CStdStr(name)); }
  CStdStr GetPassword() const { return m_Password.GetValue(); }
  void SetPassword(const char* password) { m_Password.SetValue(CStdStr(password)); }
  CStdStr GetSystemVersion() const { return m_SystemVersion.GetValue(); }

 protected:
  // The clock of the poll; a seam for the tests.
  virtual CDateTime GetNow();

 private:
  CDateTime m_LastListPoll;  // property lock
  CStructuredElement m_DeviceList;
  CStructuredElement m_StorageLocationList;
  CDigestRetryState m_DigestState;
  CDateTime m_LastPackagePoll;  // property lock
  CStructuredElement m_PackageList;
  bool m_ErrorNotified = false;
  TProperty<int32_t> m_InterrogateInterval;
  TProperty<bool> m_RemotePcPrivate;
  TProperty<CStdStr> m_UserName;
  TProperty<CStdStr> m_Password;
  TProperty<CStdStr> m_SystemVersion;
  CRemoteStatusMonitor m_StatusMonitor;
};
