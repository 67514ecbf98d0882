/*
 * Drives an appliance on a serial line that acknowledges or refuses each message with one byte,
 * and keeps a table of control entries beside it. Create fills in the transport parts nobody
 * supplied, and OnReceived turns the answer byte into success or failure of the attempt. The table
 * has its own lock, keeps one entry per key, and marks the device dirty after a change.
 */
#include "core/iobox/ExternalControlDevice.h"

#include "core/device/DeviceCategory.h"
#include "core/device/framing/SimpleFlowController.h"
#include "core/device/framing/TransparentPacketiser.h"
#include "core/device/ports/SerialPort.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextTable.h"

namespace {
constexpr int32_t kControlStringTextId = 13000;
// These are the appliance's own codes, not the ASCII ACK (6) and NAK (21).
constexpr uint8_t kAck = 4;
constexpr uint8_t kNak = 5;
}  // namespace

CExternalControlDevice::CExternalControlDevice(bool quiet, int32_t type)
    : CDevice(quiet),
      // The letters of the escapes, not the control bytes: callers expand them.
      m_ControlString(CStdStr("\\x02%b\\x03"), eDeviceCategoryExternalControl, 1, kControlStringTextId, nullptr, 0) {
  m_Type.InitValue(type);
  m_Category.AppendItem(eDeviceCategoryExternalControl, 512);
  m_Category.InitValue(eDeviceCategoryExternalControl);
  CTextTable::GetInstance()->AddText(kControlStringTextId, "Control String");
  AddProperty(&m_ControlString, false, true, true, true);
  // The entry with the empty key exists from the start; RemoveControlEntry spares it unless told
  // otherwise.
  SetControlEntry(SObvCoreDeviceId(), "", "");
}

CExternalControlDevice::~CExternalControlDevice() = default;

void CExternalControlDevice::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  const CStdStr name = GetName() + " ";
  // Only a part the device owns and does not yet have is built, so a port passed in keeps its own
  // line settings.
  if (m_OwnsPort && m_Port == nullptr) {
    auto* serial = new CSerialPort(IsQuiet());
    serial->SetName((name + serial->GetName()).c_str());
    serial->SetBaudRate(9600);
    // Here 0 means one stop bit and, below, 1 means odd parity, as in the Windows serial settings.
    serial->SetStopBits(0);
    serial->SetParity(1);
    serial->SetDataBits(8);
    m_Port = serial;
  }
  if (m_OwnsPacketiser && m_Packetiser == nullptr) {
    m_Packetiser = new CTransparentPacketiser(IsQuiet());
    m_Packetiser->SetName((name + m_Packetiser->GetName()).c_str());
  }
  if (m_OwnsFlowController && m_FlowController == nullptr) {
    auto* made = new CSimpleFlowController(IsQuiet());
    made->SetName((name + made->GetName()).c_str());
    // Two retries after the first attempt make the three attempts in all.
    made->SetCommandRetries(2);
    m_FlowController = made;
  }
}

bool CExternalControlDevice::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  const CDataArray& data = reply.GetData();
  // An empty or longer reply is no answer code and counts as accepted.
  if (data.GetLength() != 1) return true;
  if (data.GetByte(0) == kAck) {
    Log("OnReceived: ACK received", eLogDebug);
    return true;
  }
  if (data.GetByte(0) == kNak) {
    Log("OnReceived: NAK received", eLogDebug);
    return false;
  }
  return true;
}

// Null texts become empty ones. Replacing on an equal key is what keeps keys unique, so removing
// the first match removes the entry entirely.
void CExternalControlDevice::SetControlEntry(const SObvCoreDeviceId& key, const char* command, const char* secondText) {
  const SControlEntry entry{key, CStdStr(command != nullptr ? command : ""), CStdStr(secondText != nullptr ? secondText : "")};
  {
    CSimpleLockGuard guard(m_EntryLock);
    bool replaced = false;
    for (SControlEntry& existing : m_ControlEntries) {
      if (!existing.key.Equals(key)) continue;
      existing.command = entry.command;
      existing.secondText = entry.secondText;
      replaced = true;
      break;
    }
    if (!replaced) m_ControlEntries.push_back(entry);
  }
  SetDirtyDevice(true);
}

void CExternalControlDevice::RemoveControlEntry(const SObvCoreDeviceId& key, bool allowEmptyKey) {
  if (key.IsEmpty() && !allowEmptyKey) return;
  {
    CSimpleLockGuard guard(m_EntryLock);
    auto it = m_ControlEntries.begin();
    while (it != m_ControlEntries.end() && !it->key.Equals(key)) ++it;
    // An unknown key returns before the dirty mark, as nothing has changed.
    if (it == m_ControlEntries.end()) return;
    m_ControlEntries.erase(it);
  }
  SetDirtyDevice(true);
}

int32_t CExternalControlDevice::GetControlEntryCount() {
  CSimpleLockGuard guard(m_EntryLock);
  return static_cast<int32_t>(m_ControlEntries.size());
}

bool CExternalControlDevice::GetControlEntry(int32_t index, SControlEntry& entry) {
  CSimpleLockGuard guard(m_EntryLock);
  // The index is checked under the same lock as the copy, because the table may have shrunk since
  // the caller asked for the count.
  if (index < 0 || index >= static_cast<int32_t>(m_ControlEntries.size())) return false;
  entry = m_ControlEntries[index];
  return true;
}
