// The bodies of a device's threads: their start checks, their life until a stop or finish
// request, and their end. The conversation with the equipment (taking commands, sending,
// receiving, serving connections) is not run by these bodies: queued commands stay queued.

#include "core/device/CppException.h"
#include "core/device/Device.h"
#include "core/device/Port.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/SystemRoutines.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"

namespace {

CStdStr ThreadText(const char* format, uint32_t id) {
  CStdStr text;
  text.Format(format, id);
  return text;
}

// The body's name as its messages give it ("Client", "Server", "Listener").
void LogException(CDevice* device, const char* body, const CCppException& exception) {
  CStdStr text;
  text.Format("%sThread: Exception #%d raised in %s thread (%s)", body, exception.GetCode(), body,
              exception.GetMessage().c_str());
  const uint32_t level = exception.GetCode() != 0 ? eLogError : eLogDebug;
  if (device != nullptr) {
    device->Log(text.c_str(), level);
  } else {
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), level);
  }
}

// Logs the starting message; without a device it goes to the router and the body ends.
void StartBody(CDevice* device, const char* format, uint32_t id, const char* nullMessage) {
  SeedRandomForThread(CDateTime::Now());
  const CStdStr text = ThreadText(format, id);
  if (device == nullptr) {
    CLogRouter::GetInstance()->Log(nullptr, text.c_str(), eLogDebug);
    throw CCppException(1, nullMessage);
  }
  device->Log(text.c_str(), eLogWarning);
}

// Waits until stop is requested, or finish without a forced command, waking on either
// event or after the device's idle wait.
void WaitUntilStopped(CDevice& device, int32_t idleWait) {
  const std::shared_ptr<os::CEvent> stopEvent = device.GetThreadStopEvent();
  const std::shared_ptr<os::CEvent> commandAvailable = device.GetCommandAvailableEvent();
  if (stopEvent == nullptr || commandAvailable == nullptr) return;
  while (!device.IsStopRequested() && !(device.IsFinishRequested() && !device.IsForcedCommand())) {
    os::Sleep(1);
    const uint32_t timeout = idleWait < 0 ? os::kInfinite : static_cast<uint32_t>(idleWait);
    os::WaitForMultipleObjects({stopEvent.get(), commandAvailable.get()}, os::EWaitMode::Any, timeout);
  }
}

}  // namespace

uint32_t CDevice::ClientThread(CDevice* device) {
  const uint32_t id = os::GetCurrentThreadId();
  uint32_t exitCode = 0;
  try {
    StartBody(device, "[ClientThread]: Client thread with ID %Xh is starting", id,
              "ClientThread: Thread parameter is Null");
    CPort* port = device->m_Port;
    if (port == nullptr) throw CCppException(2, "ClientThread: No Port available");
    if (device->m_Packetiser == nullptr) throw CCppException(3, "ClientThread: No Packetiser available");
    if (device->m_FlowController == nullptr) throw CCppException(4, "ClientThread: No FlowController available");
    device->OnThreadStart();
    os::Sleep(10);
    WaitUntilStopped(*device, device->m_IdleWait.load(std::memory_order_relaxed));
    device->m_ForcedCommand.store(false, std::memory_order_relaxed);
    if (device->m_ClosePortOnThreadExit.load(std::memory_order_relaxed)) port->Close();
  } catch (const CCppException& exception) {
    LogException(device, "Client", exception);
    exitCode = static_cast<uint32_t>(exception.GetCode());
  }
  CLogRouter::GetInstance()->Log(device, ThreadText("[ClientThread]: Client thread with ID %Xh is closing", id).c_str(),
                                 eLogWarning);
  if (device != nullptr) device->CleanupFinishedThreads(false);
  return exitCode;
}

uint32_t CDevice::CommandOnlyClientThread(CDevice* device) {
  const uint32_t id = os::GetCurrentThreadId();
  uint32_t exitCode = 0;
  try {
    StartBody(device, "[ClientThread]: Client thread with ID %Xh is starting", id,
              "ClientThread: Thread parameter is Null");
    CPort* port = device->m_Port;
    if (port == nullptr) throw CCppException(2, "ClientThread: No Port available");
    device->OnThreadStart();
    os::Sleep(10);
    WaitUntilStopped(*device, device->m_IdleWait.load(std::memory_order_relaxed));
    device->m_ForcedCommand.store(false, std::memory_order_relaxed);
    if (device->m_ClosePortOnThreadExit.load(std::memory_order_relaxed)) port->Close();
  } catch (const CCppException& exception) {
    LogException(device, "Client", exception);
    exitCode = static_cast<uint32_t>(exception.GetCode());
  }
  CLogRouter::GetInstance()->Log(device, ThreadText("[ClientThread]: Client thread with ID %Xh is closing", id).c_str(),
                                 eLogWarning);
  if (device != nullptr) device->CleanupFinishedThreads(false);
  return exitCode;
}

uint32_t CDevice::ServerThread(SServerThreadParameter* parameter) {
  CDevice* device = parameter != nullptr ? parameter->Device : nullptr;
  CPort* duplicate = parameter != nullptr ? parameter->Port : nullptr;
  delete parameter;
  const uint32_t id = os::GetCurrentThreadId();
  uint32_t exitCode = 0;
  try {
    StartBody(device, "[ServerThread]: Server thread with ID %Xh is starting", id,
              "ServerThread: Thread parameter is Null");
    if (device->m_DeviceMode == eDeviceModeListener) {
      if (duplicate == nullptr) throw CCppException(2, "ServerThread: No duplicated Port available");
    } else if (device->m_Port == nullptr) {
      throw CCppException(3, "ServerThread: No Port available");
    }
    WaitUntilStopped(*device, -1);
  } catch (const CCppException& exception) {
    LogException(device, "Server", exception);
    exitCode = static_cast<uint32_t>(exception.GetCode());
  }
  CLogRouter::GetInstance()->Log(device, ThreadText("[ServerThread]: Server thread with ID %Xh is closing", id).c_str(),
                                 eLogWarning);
  delete duplicate;
  return exitCode;
}

uint32_t CDevice::ListenerThread(CDevice* device) {
  const uint32_t id = os::GetCurrentThreadId();
  uint32_t exitCode = 0;
  try {
    StartBody(device, "[ListenerThread]: Listener thread with ID %Xh is starting", id,
              "ListenerThread: Thread parameter is Null");
    if (device->m_Port == nullptr) throw CCppException(2, "ListenerThread: No Port available");
    WaitUntilStopped(*device, -1);
  } catch (const CCppException& exception) {
    LogException(device, "Listener", exception);
    exitCode = static_cast<uint32_t>(exception.GetCode());
  }
  CLogRouter::GetInstance()->Log(
      device, ThreadText("[ListenerThread]: Listener thread with ID %Xh is closing", id).c_str(), eLogWarning);
  return exitCode;
}
