#pragma once
// The record a server thread hands to its device's server hooks (OnServerConnected,
// OnServerRequest, OnServerDisconnected): one per server thread, living as long as the
// thread serves its connection. Only that thread and the hooks it calls use it.

#include <cstdint>

#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StdStr.h"

class CFlowController;
class CPacketiser;
class CPort;
namespace os {
class CEvent;
}

class CServerSession {
 public:
  CServerSession() = default;
  CServerSession(const CServerSession&) = delete;
  CServerSession& operator=(const CServerSession&) = delete;

  // Set by the thread; not owned.
  CPort* Port = nullptr;
  CPacketiser* Packetiser = nullptr;
  CFlowController* FlowController = nullptr;
  os::CEvent* StopEvent = nullptr;  // the device's ThreadStop event

  // Cleared when the first session of the connection ends.
  bool NewConnection = true;
  // The time of the first request of the connection; 0 until then.
  CDateTime FirstRequestTime;
  // Sessions ended so far on this connection.
  int32_t SessionCount = 0;
  // Reset to -1 at the start of every session. A request handler sets 0 to keep the
  // connection or another value to close it; -1 leaves it to the flow controller.
  int32_t CloseDecision = -1;
  // Reset before every request: how long the thread waits before reading the next one, in
  // milliseconds (negative: until the stop), or (when Wait is 0) until when.
  int32_t Wait = 0;
  CDateTime WaitUntil;
  // For a listening device: the bytes a request handler did not consume, put in front of
  // this connection's next reception. The connections run side by side, so the device's
  // own remainder serves only its client or single server thread.
  CDataArray Remainder;

  // Free for the request handlers.
  int32_t HandlerValues[2] = {-1, -1};
  CMultiArray<CDataArray> HandlerRequests;
  CStdStr HandlerText;
  int32_t HandlerCounters[4] = {0, 0, 0, 0};
  int32_t HandlerSlots[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int64_t HandlerLongValue = 0;
  int32_t HandlerValue = -1;
  CDataArray HandlerData;
};
