#pragma once
// The base of every transport endpoint through which a device's worker thread talks to its
// equipment (socket, serial line, file). A port is a property manager (notify group 3) with
// the settings Name (not persistent, read-only), Type (read-only list) and Retries, a last
// error, an open flag that callers test after Open, and a log source of its own unless it
// is quiet. A quiet port posts no notifications either.
//
// Threads: one worker thread drives a port at a time (its device's client thread, or a
// server or listener thread); other threads only read its flags, set its settings, log
// through it or read its last error.
//
// Duplicates (Duplicate for child devices, DuplicateConnection for a listening port's
// connections) own their settings: they register their own properties, carrying the
// source's values, and keep no pointer into the source. A concrete port's copy constructor does the same for its own
// settings: construct and register them as its normal constructor does, assign the source's
// property (operator=) and give it back its owner with SetOwner(this).

#include <atomic>
#include <cstdint>

#include "core/runtime/DateTime.h"
#include "core/runtime/ListProperty.h"
#include "core/runtime/PropertyManager.h"
#include "core/runtime/SimpleLock.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TypedProperty.h"

class CDataArray;
class CStructuredElement;
namespace os {
class CEvent;
}

// Values of the Type property.
enum EPortType : int32_t {
  ePortTypeSerial = 1,
  ePortTypeTcpIp = 2,
  ePortTypeAdvantechPio = 3,
  ePortTypeFile = 5,
};

class CPort : public CPropertyManager {
 public:
  explicit CPort(bool quiet);
  CPort& operator=(const CPort&) = delete;
  // Posts the destruction notification and leaves the log router. Concrete ports close
  // themselves in their own destructors.
  ~CPort() override;

  // The settings as one child element "Port" (attributes of a child "port"); reading looks
  // for the first such child and changes nothing without one.
  void SerializeElements(CStructuredElement& element, bool write) override;
  void SerializeAttributes(CStructuredElement& element, bool write) override;

  // Success shows in IsOpen(), not in a result. A wait inside ends when the stop event
  // (null: none) is signalled. duplicate: open a listening port's duplicate for its
  // accepted connection; ports that cannot be duplicated refuse it.
  virtual void Open(os::CEvent* stopEvent, bool duplicate);
  virtual void Close();
  // Writes all bytes; a result below the data's length is a failure.
  virtual int32_t Send(const CDataArray& data, os::CEvent* stopEvent);
  // Reads up to count bytes (-1: the port's default amount) and appends them to the
  // buffer; the bytes received, or 0 or -1 on failure as each port states.
  virtual int32_t Receive(CDataArray& buffer, int32_t count, os::CEvent* stopEvent);
  // A command's packets are done.
  virtual void OnTransactionEnd();
  // Waits for one incoming connection; true when one was accepted (DuplicateConnection
  // takes it).
  virtual bool ListenForClients(os::CEvent* stopEvent);
  virtual bool IsSocketPort();
  // Drops stale input; called before each command.
  virtual void Purge();
  // A new port of the same class with the same settings, owned by the caller; null when
  // the port cannot be duplicated. A duplicate must not outlive its source's device.
  virtual CPort* Duplicate();
  // A duplicate that carries the connection ListenForClients accepted last; its Open with
  // duplicate set adopts it. The listening thread calls it right after the accept, so the
  // connection has left this port before the next accept. The base: Duplicate.
  virtual CPort* DuplicateConnection();

  // Sets Name and, unless quiet, the log source's name. A string-resource id is loaded.
  void SetName(const char* name);
  CStdStr GetName() const { return m_Name.GetValue(); }
  int32_t GetType() const { return m_Type.GetValue(); }
  int32_t GetRetries() const { return m_Retries.GetValue(); }

  // Logs through the log router with the port as the source (unless quiet). A message at
  // exactly level 1 (Error) also becomes the last error, quiet or not.
  void Log(const char* text, uint32_t level);
  // True when a message of one of the levels would reach a listener; ask before building
  // an expensive text.
  bool IsLogEnabled(uint32_t level) const;
  void ClearLastError();
  CStdStr GetLastErrorText() const;
  CDateTime GetLastErrorTime() const;

  // The device on whose behalf the port raises system alerts: stored only for an id below
  // 65536 (otherwise an error is logged and the old values stay).
  void SetSystemAlertDevice(int32_t deviceId, int32_t category, int32_t value);
  // False only while all three values are -1.
  bool HasSystemAlertDevice() const;
  void GetSystemAlertDevice(int32_t& deviceId, int32_t& category, int32_t& value) const;
  // True while no video-loss alert of this port is outstanding.
  bool IsAlertArmed() const;
  void SetAlertArmed(bool armed);

  bool IsOpen() const { return m_Open.load(std::memory_order_acquire); }
  // A connection setting changed since the last client connection was made.
  bool IsSettingsChanged() const;
  void SetSettingsChanged(bool changed);

 protected:
  // The command-only client thread of a device keeps the open flag of a port that opens
  // nothing.
  friend class CDevice;

  // The duplicate constructor: the source's quiet flag, notify group, state flag, Type,
  // Retries and alert record; Name "Duplicate of " + the source's name; closed; a new lock
  // and an empty last error.
  CPort(const CPort& source);

  void SetOpen(bool open) { m_Open.store(open, std::memory_order_release); }
  // Sets the length of a buffer that a read fills behind its bytes. The capacity grows
  // geometrically (doubling, by at most 64 MiB a step), so that a receive made of many
  // reads into one buffer copies it a few times, not once per read.
  static void LengthenForRead(CDataArray& buffer, int32_t length);
  // The decimal text of a number, for messages.
  template <class T>
  static CStdStr Number(T value) {
    return CStdStr(std::to_string(value));
  }

  TProperty<CStdStr> m_Name;
  TListProperty<int32_t> m_Type;
  TProperty<int32_t> m_Retries;

 private:
  // Steps shared by both constructors, after the properties are built.
  void RegisterSettings();
  void PostCreation(int32_t notifyId);

  CStdStr m_LastErrorText;
  CDateTime m_LastErrorTime;
  // Guards the last error and the alert record.
  mutable CSimpleLock m_PortLock{"CPort::m_PortLock"};
  std::atomic<bool> m_Open{false};
  bool m_SettingsChanged = false;  // under the property manager's lock
  bool m_Created = false;
  int32_t m_AlertDeviceId = -1;
  int32_t m_AlertCategory = -1;
  int32_t m_AlertValue = -1;
  bool m_AlertArmed = true;
};
