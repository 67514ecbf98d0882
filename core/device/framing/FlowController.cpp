/*
 * Holds what the concrete flow controllers share: name, type, retry count, receive limit and the
 * tie to the log router. With logging on and a router present, an object registers itself when
 * built, is renamed through SetName and removes itself in the destructor, so the router holds no
 * address of a dead object. The server-side calls fall back on the client-side virtuals, so a
 * subclass that frames both directions alike overrides just GetPacket and GetNumberToReceive.
 */
#include "core/device/framing/FlowController.h"

#include <cstdarg>
#include <iterator>

#include "core/runtime/LogRouter.h"

namespace {

// Indexed by m_Type, so the order is bound to the numbers passed to SetType: 3 gives "HTTP", 4
// gives "Generic", and the default 11 gives "Unknown".
constexpr const char* kFlowControllerTypeNames[] = {
    "Corvell9Pin",
    "CorvellRwoProjector",
    "CorvellTkaPlasma",
    "HTTP",
    "Generic",
    "PIO",
    "Simple",
    "Fenlo",
    "File",
    "File Camera",
    "File Microphone",
    "Unknown",
};

}  // namespace

CFlowController::CFlowController(bool loggingOff) : m_LoggingOff(loggingOff) {
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->AddCaller(this, m_Name.c_str(), eLogError, true);
}

CFlowController::CFlowController(const CFlowController& other)
    : m_Name("Duplicate of " + other.m_Name),
      m_Type(other.m_Type),
      m_CommandRetries(other.m_CommandRetries),
      m_MaxReceiveSize(other.m_MaxReceiveSize),
      m_LoggingOff(other.m_LoggingOff) {
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->AddCaller(this, m_Name.c_str(), eLogError, true, &other);
}

CFlowController::~CFlowController() {
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->RemoveCaller(this);
}

// A subclass that does not override this yields null, so a caller has to check the result.
CFlowController* CFlowController::Clone() const { return nullptr; }

void CFlowController::ServerGetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                                      int32_t* packetIndex) {
  GetPacket(packet, packets, packetIndex);
}

bool CFlowController::ServerGetNumberToReceive(int32_t& number, CDataArray& received,
                                               const CDataArray& sent, int32_t* packetIndex) {
  return GetNumberToReceive(number, received, sent, packetIndex);
}

bool CFlowController::IsServerSessionDone(const CMultiArray<CDataArray>& /*requests*/,
                                          int32_t* exchanges) {
  // A null counter means nobody counts exchanges; the session is then done at once.
  return exchanges == nullptr || *exchanges >= 1;
}

bool CFlowController::ClosePortAfterSession() { return false; }

void CFlowController::SetName(const char* name) {
  m_Name = name != nullptr ? name : "";
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->SetCallerName(this, m_Name.c_str());
}

const char* CFlowController::GetTypeName() const {
  const auto count = static_cast<int32_t>(std::size(kFlowControllerTypeNames));
  return m_Type >= 0 && m_Type < count ? kFlowControllerTypeNames[m_Type] : "Unknown";
}

void CFlowController::Log(const char* text, uint32_t level) {
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->Log(this, text, level);
}

void CFlowController::LogFormatted(uint32_t level, const char* format, ...) {
  // Leaves before va_start, so that a started argument list always reaches its va_end.
  if (m_LoggingOff || CLogRouter::GetInstance() == nullptr) return;
  va_list args;
  va_start(args, format);
  CLogRouter::GetInstance()->LogFormattedV(this, level, format, args);
  va_end(args);
}

void CFlowController::GetPacketAt(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                                  const int32_t* packetIndex) {
  // A null index stands for the first packet.
  const int32_t index = packetIndex != nullptr ? *packetIndex : 0;
  if (index >= 0 && index < packets.GetSize()) {
    packet = packets[index];
  } else {
    packet.Release();
  }
}
