// The bodies of a device's threads: the client and command-only client threads, which
// send queued commands and collect replies, and the server and listener threads, which
// answer requests arriving on the device's port.
//
// A body holds no device lock while it calls the port, the framing objects or the hooks,
// and checks for a stop before and after every blocking step. Every call into the device's
// overridable code passes CallDevice, which refuses it once the device has given the thread
// up (see Device.h). The per-pass sleeps pace an idle device; while commands keep coming
// (the last pass ran a transaction) they are skipped, so a stream of replies is not held to
// the sleeps' pace.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/device/CppException.h"
#include "core/device/Device.h"
#include "core/device/ports/FilePort.h"
#include "core/device/framing/FlowController.h"
#include "core/device/framing/Packetiser.h"
#include "core/device/ports/Port.h"
#include "core/device/ports/TraceText.h"
#include "core/device/RingBuffer.h"
#include "core/device/ServerSession.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/PackedArray.h"
#include "core/runtime/SystemRoutines.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {

// A wait of a server thread longer than this is worth a warning.
constexpr int64_t kLongServerWaitMs = 60000;

// A password-locked recording's packages are deciphered by its file port; a package that
// does not decipher is emptied and counts as nothing received.
bool DecryptPackage(CPort& port, CDataArray& buffer) {
  auto* filePort = dynamic_cast<CFilePort*>(&port);
  return filePort == nullptr || filePort->DecryptPackage(buffer) != 0;
}

}  // namespace

// One running body. It reads the device's flags and transport through friendship and keeps
// the state of its own thread.
class CDeviceThreadBody {
 public:
  explicit CDeviceThreadBody(const CDevice::SThreadContext& context)
      : m_Context(context), m_Device(context.Device), m_OuterDevice(CDevice::t_BodyDevice) {
    // A body called outside BeginMainThread still needs events to wait on.
    if (m_Context.StopEvent == nullptr) m_Context.StopEvent = std::make_shared<os::CEvent>(os::EResetPolicy::Manual);
    if (m_Context.CommandAvailableEvent == nullptr)
      m_Context.CommandAvailableEvent = std::make_shared<os::CEvent>(os::EResetPolicy::Manual);
    CDevice::t_BodyDevice = m_Device;
  }
  ~CDeviceThreadBody() { CDevice::t_BodyDevice = m_OuterDevice; }
  CDeviceThreadBody(const CDeviceThreadBody&) = delete;
  CDeviceThreadBody& operator=(const CDeviceThreadBody&) = delete;

  uint32_t RunClient(bool commandOnly);
  uint32_t RunServer(CPort* duplicate);
  uint32_t RunListener();

 private:
  enum class EPass { NoCommand, Command, Stopped };
  enum class EReceive { Complete, Failed, Stopped };

  // Stop requested, or the device has moved on to a newer main thread.
  bool IsStopped() const { return m_Device->m_StopRequested.load(std::memory_order_acquire) || !IsCurrent(); }
  bool IsFinished() const { return m_Device->m_FinishRequested.load(std::memory_order_acquire) || !IsCurrent(); }
  bool IsCurrent() const {
    return m_Device->m_ThreadGeneration.load(std::memory_order_acquire) == m_Context.Generation;
  }
  os::CEvent* StopEvent() const { return m_Context.StopEvent.get(); }

  // Runs a call into the device's overridable code: its hooks, and the property changes
  // that reach OnPropertyChanged. False, without the call, once the device no longer counts
  // this thread as its own (the body is then stopped, IsStopped says so).
  template <class TCall>
  bool CallDevice(TCall&& call) {
    if (!m_Device->EnterHook(m_Context.Generation)) return false;
    struct SLeave {
      CDevice* Device;
      ~SLeave() { Device->LeaveHook(); }
    } leave{m_Device};
    call();
    return true;
  }
  void ReportError(const CCommandBlock& block, int32_t kind) {
    CallDevice([&] { m_Device->OnError(block, kind); });
  }
  void SetPortErrorBit(bool set) {
    CallDevice([&] {
      if (set) {
        m_Device->m_ErrorStatus.SetBits(kErrorStatusPort);
      } else {
        m_Device->m_ErrorStatus.ClearBits(kErrorStatusPort);
      }
    });
  }

  // The exit step of a body on the device's own port: while the body is still current,
  // clears the forced flag (a client) and closes the port (or only its open flag) when
  // close port on thread exit is set. False, and nothing done, when the device has moved on
  // (a newer main thread, or a forced end that gave this thread up).
  bool LeavePort(bool client, bool openFlagOnly);
  // The body ends without its exit step: the port and the flags are no longer its own.
  // Said as an exception ("<body>: Replaced ..." or "<body>: Given up ...") unless the
  // device is being destroyed.
  void EndReplaced(const char* body) const;

  // The starting message; without a device it goes to the router and the body ends.
  void Start(const char* format, const char* nullMessage);
  void LogClosing(const char* format);
  void LogException(const char* body, const CCppException& exception);

  void RunClientLoop(bool commandOnly);
  EPass ChooseNextCommand(CCommandBlock& command);
  // Lists the indices of the properties whose requests wait to be sent.
  void ListPendingRequests(std::vector<int32_t>& pending) const;
  // The pass's own hooks made a property request pending after the pass looked for one
  // (a request that was pending then and not sent is not new).
  bool IsOwnRequestLeft() const;
  // False when a stop ended the thread.
  bool RunTransaction(const CCommandBlock& command);
  bool RunCommandOnlyTransaction(const CCommandBlock& command);
  // The receive buffer: the bytes a parser left over (the remainder, emptied), grown for
  // the first read.
  CDataArray TakeReceiveBuffer(CDataArray& remainder, const char* traceFormat);
  // Reads until the flow controller says the reply is complete.
  EReceive Receive(CDataArray& buffer, const CDataArray& packet, int32_t* index, const CCommandBlock& errorBlock,
                   bool server, bool* received);

  // The server thread's sessions; false when a stop ended the thread.
  bool ServeSessions(CServerSession& session, bool listening);
  // Whether the connection is to be closed after this session.
  bool IsConnectionToClose(const CServerSession& session) const;

  CDevice::SThreadContext m_Context;
  CDevice* m_Device;
  const CDevice* m_OuterDevice;  // restored at the end: a body may be called on any thread
  uint32_t m_Id = os::GetCurrentThreadId();
  CPort* m_Port = nullptr;
  CPacketiser* m_Packetiser = nullptr;
  CFlowController* m_FlowController = nullptr;
  int32_t m_PropertyCount = 0;
  int32_t m_InquiryIndex = 0;
  uint32_t m_LastActivity = 0;
  bool m_Hurry = false;  // the last pass ran a transaction, or the thread started without its pause
  bool m_CommandOut = false;  // the pass's command reached the port (command-only: OnSend)
  bool m_RequestsLooked = false;      // this pass looked for pending property requests
  uint32_t m_OwnSignalsAtLook = 0;    // the device's own-thread signals when it looked
  std::vector<int32_t> m_PendingAtLook;  // the requests pending then
};

void CDeviceThreadBody::Start(const char* format, const char* nullMessage) {
  SeedRandomForThread(CDateTime::Now());
  CStdStr text;
  text.Format(format, m_Id);
  if (m_Device == nullptr) {
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogDebug);
    throw CCppException(1, nullMessage);
  }
  m_Device->Log(text.c_str(), eLogWarning);
}

void CDeviceThreadBody::LogClosing(const char* format) {
  CStdStr text;
  text.Format(format, m_Id);
  CLogRouter::GetInstance()->Log(m_Device, text.c_str(), eLogWarning);
}

// The body's name as its messages give it ("Client", "Server", "Listener").
void CDeviceThreadBody::LogException(const char* body, const CCppException& exception) {
  CStdStr text;
  text.Format("%sThread: Exception #%d raised in %s thread (%s)", body, exception.GetCode(), body,
              exception.GetMessage().c_str());
  const uint32_t level = exception.GetCode() != 0 ? eLogError : eLogDebug;
  if (m_Device != nullptr) {
    m_Device->Log(text.c_str(), level);
  } else {
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), level);
  }
}

uint32_t CDeviceThreadBody::RunClient(bool commandOnly) {
  uint32_t exitCode = 0;
  try {
    Start("[ClientThread]: Client thread with ID %Xh is starting", "ClientThread: Thread parameter is Null");
    m_Port = m_Device->m_Port;
    m_Packetiser = m_Device->m_Packetiser;
    m_FlowController = m_Device->m_FlowController;
    if (m_Port == nullptr) throw CCppException(2, "ClientThread: No Port available");
    if (!commandOnly) {
      if (m_Packetiser == nullptr) throw CCppException(3, "ClientThread: No Packetiser available");
      if (m_FlowController == nullptr) throw CCppException(4, "ClientThread: No FlowController available");
    }
    m_PropertyCount = m_Device->GetPropertyCount();
    m_InquiryIndex = 0;
    CallDevice([&] { m_Device->OnThreadStart(); });
    m_LastActivity = os::GetTickCount();
    bool pause = true;
    CallDevice([&] { pause = m_Device->PausesAtThreadStart(); });
    if (pause) {
      os::Sleep(10);
    } else {
      m_Hurry = true;
    }
    RunClientLoop(commandOnly);
    if (!LeavePort(true, commandOnly)) EndReplaced("ClientThread");
  } catch (const CCppException& exception) {
    LogException("Client", exception);
    exitCode = static_cast<uint32_t>(exception.GetCode());
  }
  LogClosing("[ClientThread]: Client thread with ID %Xh is closing");
  if (m_Device != nullptr) m_Device->CleanupFinishedThreads(false);
  return exitCode;
}

bool CDeviceThreadBody::LeavePort(bool client, bool openFlagOnly) {
  CDevice& device = *m_Device;
  CSimpleLockGuard guard(device.m_ThreadExitLock);
  if (!IsCurrent()) return false;
  if (client) device.m_ForcedCommand.store(false, std::memory_order_relaxed);
  if (device.m_ClosePortOnThreadExit.load(std::memory_order_relaxed)) {
    if (openFlagOnly) {
      CDevice::SetPortOpenFlag(*m_Port, false);
    } else {
      if (!client) device.Log("ServerThread: Closing port at thread exit", eLogDebug);
      m_Port->Close();
    }
  }
  return true;
}

void CDeviceThreadBody::EndReplaced(const char* body) const {
  if (m_Device->m_Destroying.load(std::memory_order_acquire)) return;
  const CStdStr message = CStdStr(body) + (m_Device->m_MainThreadStarted.load(std::memory_order_acquire)
                                               ? ": Replaced by a newer thread"
                                               : ": Given up on by its device");
  throw CCppException(0, message.c_str());
}

void CDeviceThreadBody::RunClientLoop(bool commandOnly) {
  for (;;) {
    // Counted before the flags are looked at: a finish signalled after this look is a
    // signal of this pass, and the pass's PopCommand may reset its event.
    const uint32_t signals = m_Device->m_CommandAvailableSignals.load(std::memory_order_acquire);
    if ((IsStopped() || IsFinished()) && !m_Device->IsForcedCommand()) return;
    if (!m_Hurry) os::Sleep(1);
    CCommandBlock command;
    // One call: the pass walks the subclass's properties and hooks throughout.
    EPass pass = EPass::Stopped;
    CallDevice([&] { pass = ChooseNextCommand(command); });
    if (pass == EPass::Stopped) return;
    if (pass == EPass::Command) {
      m_CommandOut = false;
      const bool goOn = commandOnly ? RunCommandOnlyTransaction(command) : RunTransaction(command);
      if (!goOn) {
        // Stopped before the command went out: it stays queued for the thread that follows
        // (the one replacing this thread, or the next run's), as if never taken.
        if (!m_CommandOut) m_Device->ReturnCommand(command);
        return;
      }
      m_Hurry = true;
      continue;
    }
    m_Hurry = false;

    uint32_t waitTime = CDevice::ToWaitTime(m_Device->m_IdleWait.load(std::memory_order_relaxed));
    const bool autoOpen = m_Device->IsAutoOpen();
    const auto idleCloseMs = static_cast<uint32_t>(m_Device->m_IdleCloseSpan.GetValue() / 10000);
    // Tick differences are taken in 32 bits, so the tick count may wrap meanwhile.
    if (autoOpen) {
      const uint32_t idle = os::GetTickCount() - m_LastActivity;
      if (idle > idleCloseMs) {
        waitTime = 1;
      } else if (waitTime == os::kInfinite || waitTime > idleCloseMs - idle) {
        waitTime = idleCloseMs - idle;
      }
    }
    // A signal that came during the pass may have been reset with the empty queue.
    uint32_t woken = os::kWaitTimeout;
    bool ownRequestLeft = false;
    CallDevice([&] { ownRequestLeft = IsOwnRequestLeft(); });
    if (m_Device->m_CommandAvailableSignals.load(std::memory_order_acquire) != signals || ownRequestLeft) {
      woken = 1;
    } else if (waitTime != 0) {
      woken = os::WaitForMultipleObjects({m_Context.StopEvent.get(), m_Context.CommandAvailableEvent.get()},
                                         os::EWaitMode::Any, waitTime);
    }
    if (autoOpen && woken != 1 && os::GetTickCount() - m_LastActivity > idleCloseMs) {
      {
        // Decided under the thread-list lock: a command queued or a property set until now
        // is still taken, and one later finds the device stopped and opens it anew (both
        // signal before they look whether the device runs).
        CSimpleLockGuard guard(m_Device->m_ThreadListLock);
        if (!IsCurrent()) return;
        if (m_Device->GetCommandCount() > 0 ||
            m_Device->m_CommandAvailableSignals.load(std::memory_order_acquire) != signals)
          continue;
        m_Device->m_StopRequested.store(true, std::memory_order_release);
      }
      m_Device->Log("ClientThread: Thread idle for too long, exiting after waiting", eLogDebug);
      m_Device->UnregisterLogCallers(true, true);
      return;
    }
  }
}

CDeviceThreadBody::EPass CDeviceThreadBody::ChooseNextCommand(CCommandBlock& command) {
  CDevice& device = *m_Device;
  m_RequestsLooked = false;
  const bool skip = device.OnStartCommandCheck(StopEvent());
  if (IsStopped()) return EPass::Stopped;
  if (skip) {
    device.AcknowledgeCommandAvailable();
    return EPass::NoCommand;
  }
  if (device.PopCommand(command)) {
    // A plainly queued command answers no property.
    CSimpleLockGuard guard(device.m_RequestLock);
    device.m_PendingRequestIndex = -1;
    return EPass::Command;
  }
  m_OwnSignalsAtLook = device.m_OwnThreadSignals.load(std::memory_order_relaxed);
  ListPendingRequests(m_PendingAtLook);
  m_RequestsLooked = true;
  device.SendPendingPropertyRequests();
  if (IsStopped()) return EPass::Stopped;
  if (device.PopCommand(command)) return EPass::Command;
  bool idleDone = device.OnIdleCommand(StopEvent());
  if (IsStopped()) return EPass::Stopped;
  if (device.PopCommand(command)) return EPass::Command;
  // The inquiries walk through the properties in turn, from pass to pass.
  for (int32_t tried = 0; !idleDone && tried < m_PropertyCount; ++tried) {
    idleDone = device.SendPropertyInquiry(m_InquiryIndex);
    if (IsStopped()) return EPass::Stopped;
    m_InquiryIndex = (m_InquiryIndex + 1) % m_PropertyCount;
    if (device.PopCommand(command)) return EPass::Command;
  }
  return EPass::NoCommand;
}

void CDeviceThreadBody::ListPendingRequests(std::vector<int32_t>& pending) const {
  pending.clear();
  for (int32_t index = 0;; ++index) {
    const IProperty* property = m_Device->GetProperty(index);
    if (property == nullptr) return;
    if (CDevice::IsRequestWaiting(*property)) pending.push_back(index);
  }
}

bool CDeviceThreadBody::IsOwnRequestLeft() const {
  if (!m_RequestsLooked || m_Device->m_OwnThreadSignals.load(std::memory_order_relaxed) == m_OwnSignalsAtLook)
    return false;
  std::vector<int32_t> pending;
  ListPendingRequests(pending);
  return std::any_of(pending.begin(), pending.end(), [this](int32_t index) {
    return std::find(m_PendingAtLook.begin(), m_PendingAtLook.end(), index) == m_PendingAtLook.end();
  });
}

bool CDeviceThreadBody::RunCommandOnlyTransaction(const CCommandBlock& command) {
  m_LastActivity = os::GetTickCount();
  if (IsStopped()) return false;
  // OnSend is this mode's sending.
  if (!CallDevice([&] {
        m_CommandOut = true;
        m_Device->OnSend(command);
      }))
    return false;
  if (!m_Port->IsOpen()) CDevice::SetPortOpenFlag(*m_Port, true);
  if (IsStopped()) return false;
  return CallDevice([&] { m_Device->OnReceived(CCommandBlock(), command); });
}

CDataArray CDeviceThreadBody::TakeReceiveBuffer(CDataArray& remainder, const char* traceFormat) {
  CDevice& device = *m_Device;
  CDataArray buffer;
  if (!remainder.IsEmpty()) {
    if (!device.IsQuiet() && CLogRouter::GetInstance()->IsEnabled(eLogDebug, &device)) {
      CStdStr text;
      text.Format(traceFormat, remainder.GetLength());
      text += TraceText(remainder, nullptr, 0, 64);
      device.Log(text.c_str(), eLogDebug);
    }
    buffer = remainder;
    remainder.Release();
  }
  if (buffer.GetCapacity() < device.m_ReceiveBufferSize)
    buffer.SetLength(buffer.GetLength(), device.m_ReceiveBufferSize);
  return buffer;
}

CDeviceThreadBody::EReceive CDeviceThreadBody::Receive(CDataArray& buffer, const CDataArray& packet, int32_t* index,
                                                       const CCommandBlock& errorBlock, bool server, bool* received) {
  for (;;) {
    int32_t count = 0;
    const bool known = server ? m_FlowController->ServerGetNumberToReceive(count, buffer, packet, index)
                              : m_FlowController->GetNumberToReceive(count, buffer, packet, index);
    if (!known) {
      ReportError(errorBlock, eDeviceErrorFlowController);
      return EReceive::Failed;
    }
    if (count == 0) return EReceive::Complete;
    const int32_t got = m_Port->Receive(buffer, count, StopEvent());
    if (got > 0) {
      if (received != nullptr) *received = true;
      if (IsStopped()) return EReceive::Stopped;
      continue;
    }
    if (IsStopped()) return EReceive::Stopped;
    // Asked for whatever arrives: a read of nothing ends the reply.
    if (count < 0 && got == 0) return EReceive::Complete;
    ReportError(errorBlock, eDeviceErrorReceiving);
    return EReceive::Failed;
  }
}

bool CDeviceThreadBody::RunTransaction(const CCommandBlock& command) {
  CDevice& device = *m_Device;
  m_LastActivity = os::GetTickCount();
  if (IsStopped()) return false;
  if (!CallDevice([&] { device.OnSend(command); })) return false;
  if (!m_Port->IsOpen()) {
    device.Log("ClientThread: Opening Port", eLogDebug);
    m_Port->Open(StopEvent(), false);
    if (IsStopped()) return false;
    if (!m_Port->IsOpen()) {
      SetPortErrorBit(true);
      device.Log("ClientThread: Port was and remains closed", eLogWarning);
      ReportError(command, eDeviceErrorPortOpen);
      return true;
    }
  }
  SetPortErrorBit(false);
  m_Port->Purge();

  CPackedArray packets;
  bool packed = false;
  {
    // Under the state lock: another thread may aim the URL prefix meanwhile (RefreshHttpTarget).
    CSimpleLockGuard guard(device.m_StateLock);
    CDevice::SetPacketiserHost(m_Port, m_Packetiser);
    packed = m_Packetiser->Pack(command, packets);
  }
  if (!packed) {
    ReportError(command, eDeviceErrorPack);
    return true;
  }

  const int32_t commandRetries = m_FlowController->GetCommandRetries();
  bool succeeded = false;
  for (int32_t attempt = 0; attempt <= commandRetries && !IsStopped(); ++attempt) {
    if (attempt > 0) {
      CStdStr text;
      text.Format("ClientThread: Command retry %d", attempt);
      device.Log(text.c_str(), eLogWarning);
    }
    CPackedArray received;
    bool failed = false;
    int32_t packetIndex = 0;
    while (packetIndex < packets.GetSize() && !IsStopped()) {
      CDataArray packet;
      m_FlowController->GetPacket(packet, packets, &packetIndex);
      const int32_t packetRetries = m_Port->GetRetries();
      bool done = false;
      for (int32_t packetAttempt = 0; packetAttempt <= packetRetries && !done; ++packetAttempt) {
        if (packetAttempt > 0) {
          CStdStr text;
          text.Format("ClientThread: Packet #%d retry %d", packetIndex + 1, packetAttempt);
          device.Log(text.c_str(), eLogWarning);
        }
        m_CommandOut = true;
        if (!packet.IsEmpty() && m_Port->Send(packet, StopEvent()) < packet.GetLength()) {
          if (IsStopped()) return false;
          ReportError(command, eDeviceErrorSending);
          continue;
        }
        if (!CallDevice([&] { device.OnPacketSent(command, packet); })) return false;
        CDataArray buffer =
            TakeReceiveBuffer(device.m_ReceiveRemainder, "ClientThread: Stuffed %d bytes to front of receive buffer : ");
        if (!m_Hurry) os::Sleep(1);
        const EReceive result = Receive(buffer, packet, &packetIndex, command, false, nullptr);
        if (result == EReceive::Stopped || IsStopped()) return false;
        if (result == EReceive::Failed) continue;
        if (m_Port->GetType() == ePortTypeFile && !DecryptPackage(*m_Port, buffer)) {
          ReportError(command, eDeviceErrorReceiving);
          continue;
        }
        if (!m_Packetiser->CheckPacket(buffer)) {
          ReportError(command, eDeviceErrorPacketCheck);
          continue;
        }
        received.Add(buffer);
        done = true;
      }
      if (!done) {
        device.Log("ClientThread: Failed to process Packet", eLogWarning);
        ReportError(command, eDeviceErrorPacket);
        failed = true;
        break;
      }
      ++packetIndex;
    }
    m_Port->OnTransactionEnd();
    if (IsStopped()) return false;
    if (failed) continue;
    if (!received.IsEmpty()) {
      CCommandBlock reply;
      if (!m_Packetiser->Unpack(received, reply)) {
        ReportError(command, eDeviceErrorUnpack);
        continue;
      }
      bool parsed = false;
      if (!CallDevice([&] { parsed = device.OnReceived(reply, command); })) return false;
      if (!parsed) {
        ReportError(command, eDeviceErrorParse);
        continue;
      }
      if (IsStopped()) return false;
      CDeviceFrame frame;
      CDateTime time;
      bool key = true;
      bool store = false;
      if (!CallDevice([&] { store = device.CraftStoreData(frame, reply, command, time, key); })) return false;
      if (store) device.m_RingBuffer->Store(frame, time, key);
    }
    succeeded = true;
    break;
  }
  if (!succeeded && !IsStopped()) {
    device.Log("ClientThread: Failed to process Command", eLogWarning);
    ReportError(command, eDeviceErrorCommand);
  }
  return true;
}

uint32_t CDeviceThreadBody::RunServer(CPort* duplicate) {
  std::unique_ptr<CPort> ownedPort(duplicate);
  std::unique_ptr<CPacketiser> ownedPacketiser;
  std::unique_ptr<CFlowController> ownedFlowController;
  uint32_t exitCode = 0;
  try {
    Start("[ServerThread]: Server thread with ID %Xh is starting", "ServerThread: Thread parameter is Null");
    CDevice& device = *m_Device;
    const bool listening = device.m_DeviceMode == eDeviceModeListener;
    if (listening) {
      m_Port = duplicate;
      if (m_Port == nullptr) throw CCppException(2, "ServerThread: No duplicated Port available");
      if (!m_Port->IsOpen()) {
        device.Log("ServerThread: Opening duplicated Port", eLogDebug);
        m_Port->Open(StopEvent(), true);
      }
    } else {
      m_Port = device.m_Port;
      if (m_Port == nullptr) throw CCppException(3, "ServerThread: No Port available");
      if (!m_Port->IsOpen()) {
        device.Log("ServerThread: Opening Port", eLogDebug);
        m_Port->Open(StopEvent(), false);
      }
    }
    if (IsStopped()) throw CCppException(0, "ServerThread: Stopping during opening port");
    if (!m_Port->IsOpen()) {
      SetPortErrorBit(true);
      throw CCppException(4, "ServerThread: Port was and remains closed");
    }
    SetPortErrorBit(false);

    if (listening) CallDevice([&] { ownedPacketiser.reset(device.CreateServerPacketiser()); });
    m_Packetiser = ownedPacketiser != nullptr ? ownedPacketiser.get() : device.m_Packetiser;
    if (m_Packetiser == nullptr) throw CCppException(5, "ServerThread: No Packetiser available");
    if (listening) CallDevice([&] { ownedFlowController.reset(device.CreateServerFlowController()); });
    m_FlowController = ownedFlowController != nullptr ? ownedFlowController.get() : device.m_FlowController;
    if (m_FlowController == nullptr) throw CCppException(6, "ServerThread: No FlowController available");

    CServerSession session;
    session.Port = m_Port;
    session.Packetiser = m_Packetiser;
    session.FlowController = m_FlowController;
    session.StopEvent = StopEvent();
    if (CallDevice([&] { device.OnServerConnected(&session); })) ServeSessions(session, listening);
    if (!CallDevice([&] { device.OnServerDisconnected(&session); })) {
      EndReplaced("ServerThread");
    } else {
      if (listening) {
        // The connection's own port.
        if (device.m_ClosePortOnThreadExit.load(std::memory_order_relaxed)) {
          device.Log("ServerThread: Closing port at thread exit", eLogDebug);
          m_Port->Close();
        }
      } else if (!LeavePort(false, false)) {
        EndReplaced("ServerThread");
      }
    }
  } catch (const CCppException& exception) {
    LogException("Server", exception);
    exitCode = static_cast<uint32_t>(exception.GetCode());
  }
  LogClosing("[ServerThread]: Server thread with ID %Xh is closing");
  const bool listening = m_Device != nullptr && m_Device->m_DeviceMode == eDeviceModeListener;
  ownedPort.reset();
  ownedPacketiser.reset();
  ownedFlowController.reset();
  if (listening) m_Device->CleanupFinishedThreads(false);
  return exitCode;
}

bool CDeviceThreadBody::IsConnectionToClose(const CServerSession& session) const {
  return session.CloseDecision == -1 ? m_FlowController->ClosePortAfterSession() : session.CloseDecision != 0;
}

bool CDeviceThreadBody::ServeSessions(CServerSession& session, bool listening) {
  CDevice& device = *m_Device;
  const CCommandBlock noBlock;
  const CDataArray noPacket;
  while (!IsStopped() && !IsFinished()) {
    CPackedArray requests;
    bool failed = false;
    session.CloseDecision = -1;
    int32_t requestIndex = 0;
    while (!IsStopped()) {
      session.Wait = 0;
      session.WaitUntil = CDateTime();
      if (m_FlowController->IsServerSessionDone(requests, &requestIndex) || IsStopped()) break;
      CDataArray buffer = TakeReceiveBuffer(listening ? session.Remainder : device.m_ReceiveRemainder,
                                            "ServerThread: Stuffed %d bytes to front of receive buffer : ");
      bool bytesArrived = false;
      const EReceive result = Receive(buffer, noPacket, &requestIndex, noBlock, true, &bytesArrived);
      if (result == EReceive::Stopped) return false;
      failed = result == EReceive::Failed;
      if (!failed && !m_Packetiser->ServerCheckPacket(buffer)) {
        ReportError(noBlock, eDeviceErrorPacketCheck);
        failed = true;
      }
      if (failed) {
        device.Log("ServerThread: Failed to process Command", eLogWarning);
        ReportError(noBlock, eDeviceErrorCommand);
        break;
      }
      requests.Add(buffer);
      CCommandBlock request;
      CCommandBlock response;
      if (!requests.IsEmpty() && !m_Packetiser->ServerUnpack(requests, request)) {
        ReportError(response, eDeviceErrorUnpack);
        failed = true;
        break;
      }
      if (session.FirstRequestTime.IsZero()) session.FirstRequestTime = CDateTime::Now();
      bool handled = false;
      if (!CallDevice([&] { handled = device.OnServerRequest(request, requestIndex, response, &session); }))
        return false;
      if (!handled) {
        ReportError(response, eDeviceErrorParse);
        failed = true;
        break;
      }
      if (IsStopped()) break;
      if (response.GetTotalSize() > 0) {
        if (!CallDevice([&] { device.OnSend(response); })) return false;
        CPackedArray packets;
        if (!m_Packetiser->ServerPack(response, packets)) {
          ReportError(response, eDeviceErrorPack);
          failed = true;
          break;
        }
        if (!packets.IsEmpty()) {
          CDataArray packet;
          m_FlowController->ServerGetPacket(packet, packets, &requestIndex);
          if (!packet.IsEmpty() && m_Port->Send(packet, StopEvent()) < packet.GetLength()) {
            if (IsStopped()) return false;
            ReportError(response, eDeviceErrorSending);
            failed = true;
            break;
          }
        }
      }

      int64_t waitTime = session.Wait;
      if (waitTime == 0 && !session.WaitUntil.IsZero()) {
        const CDateTime now = CDateTime::Now();
        if (session.WaitUntil > now) waitTime = (session.WaitUntil - now).GetValue() / 10000;
      }
      // A negative wait lasts until the stop, as the device's other waits do.
      if (waitTime < 0 || waitTime > kLongServerWaitMs) {
        CStdStr text;
        text.Format("ServerThread : Server thread with ID %Xh idling for a long time %d", m_Id,
                    static_cast<int32_t>(std::min<int64_t>(waitTime, INT32_MAX)));
        device.Log(text.c_str(), eLogWarning);
      }
      if (waitTime != 0 || !bytesArrived) {
        if (listening && IsConnectionToClose(session) && device.m_ClosePortOnThreadExit.load(std::memory_order_relaxed))
          m_Port->Close();
        if (waitTime == 0) {
          os::Sleep(0);
        } else {
          os::WaitForSingleObject(*m_Context.StopEvent, CDevice::ToWaitTime(waitTime));
        }
        if (IsStopped()) return false;
      }
      ++requestIndex;
    }
    if (IsStopped()) return false;
    if (listening && IsConnectionToClose(session)) return true;
    if (failed && m_Port->IsSocketPort()) return true;
    session.NewConnection = false;
    ++session.SessionCount;
  }
  return true;
}

uint32_t CDeviceThreadBody::RunListener() {
  uint32_t exitCode = 0;
  try {
    Start("[ListenerThread]: Listener thread with ID %Xh is starting", "ListenerThread: Thread parameter is Null");
    CDevice& device = *m_Device;
    m_Port = device.m_Port;
    if (m_Port == nullptr) throw CCppException(2, "ListenerThread: No Port available");
    if (!m_Port->IsOpen()) {
      device.Log("ListenerThread: Opening Port", eLogDebug);
      m_Port->Open(StopEvent(), false);
      if (!m_Port->IsOpen()) {
        SetPortErrorBit(true);
        throw CCppException(3, "ListenerThread: Port was and remains closed");
      }
    }
    SetPortErrorBit(false);
    while (!IsStopped()) {
      if (!m_Port->ListenForClients(StopEvent())) {
        if (IsStopped()) break;
        ReportError(CCommandBlock(), eDeviceErrorListen);
        continue;
      }
      // The connection moves to its duplicate here, on this thread: the next accept must not
      // meet it in the listening port.
      auto* parameter = new CDevice::SServerThreadParameter{&device, m_Port->DuplicateConnection(), m_Context};
      {
        CSimpleLockGuard guard(device.m_ThreadListLock);
        // A stop is set under this lock before the threads are counted to be joined.
        if (IsStopped()) {
          delete parameter->Port;
          delete parameter;
          break;
        }
        device.CleanupFinishedThreads(false);
        auto thread = std::make_shared<os::CThread>();
        if (thread->Start([parameter] { return CDevice::ServerThread(parameter); })) {
          device.AddThread(thread, thread->GetId());
        } else {
          device.Log(GetSystemErrorText("ListenerThread: Error starting Server thread (", ")").c_str(), eLogError);
          delete parameter->Port;
          delete parameter;
        }
      }
      os::Sleep(0);
    }
  } catch (const CCppException& exception) {
    LogException("Listener", exception);
    exitCode = static_cast<uint32_t>(exception.GetCode());
  }
  LogClosing("[ListenerThread]: Listener thread with ID %Xh is closing");
  return exitCode;
}

uint32_t CDevice::ClientThread(CDevice* device) {
  return ClientThread(device != nullptr ? device->MakeThreadContext() : SThreadContext());
}

uint32_t CDevice::CommandOnlyClientThread(CDevice* device) {
  return CommandOnlyClientThread(device != nullptr ? device->MakeThreadContext() : SThreadContext());
}

uint32_t CDevice::ListenerThread(CDevice* device) {
  return ListenerThread(device != nullptr ? device->MakeThreadContext() : SThreadContext());
}

uint32_t CDevice::ClientThread(const SThreadContext& context) { return CDeviceThreadBody(context).RunClient(false); }

uint32_t CDevice::CommandOnlyClientThread(const SThreadContext& context) {
  return CDeviceThreadBody(context).RunClient(true);
}

uint32_t CDevice::ListenerThread(const SThreadContext& context) { return CDeviceThreadBody(context).RunListener(); }

uint32_t CDevice::ServerThread(SServerThreadParameter* parameter) {
  CDevice* device = parameter != nullptr ? parameter->Device : nullptr;
  CPort* duplicate = parameter != nullptr ? parameter->Port : nullptr;
  SThreadContext context = parameter != nullptr ? parameter->Context : SThreadContext();
  delete parameter;
  if (context.Device == nullptr && device != nullptr) context = device->MakeThreadContext();
  context.Device = device;
  return CDeviceThreadBody(context).RunServer(duplicate);
}
