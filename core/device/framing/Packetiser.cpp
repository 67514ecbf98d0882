/*
 * Holds what the packetisers have in common: joining byte arrays, the log source, and server
 * variants that fall back on the client ones. A derived kind supplies Pack and Unpack, and can
 * build them on PackAsOnePacket and UnpackAsData, which both rest on ConcatenateReplies. The
 * constructors register the object with the log router and the destructor removes it, under the
 * same logging switch.
 */
#include "core/device/framing/Packetiser.h"

#include <cstdarg>
#include <iterator>

#include "core/device/framing/CommandBlock.h"
#include "core/runtime/LogRouter.h"

namespace {

// Indexed by the type number, so the order matters: 5 gives "Transparent" and the default 7 gives
// "Unknown".
constexpr const char* kPacketiserTypeNames[] = {
    "Corvell9Pin",
    "CorvellRwoProjector",
    "CorvellTkaPlasma",
    "HTTP",
    "Generic",
    "Transparent",
    "Fenlo",
    "Unknown",
};

}  // namespace

CPacketiser::CPacketiser(bool loggingOff) : m_LoggingOff(loggingOff) {
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->AddCaller(this, m_Name.c_str(), eLogError, true);
}

CPacketiser::CPacketiser(const CPacketiser& other)
    : m_Host(other.m_Host),
      m_Name("Duplicate of " + other.m_Name),
      m_Type(other.m_Type),
      m_LoggingOff(other.m_LoggingOff) {
  // Registers the copy under its own address; the original is passed along as the source to take
  // log levels from.
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->AddCaller(this, m_Name.c_str(), eLogError, true, &other);
}

CPacketiser::~CPacketiser() {
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->RemoveCaller(this);
}

// A kind that can be copied has to override this.
CPacketiser* CPacketiser::Clone() const { return nullptr; }

bool CPacketiser::CheckPacket(const CDataArray& /*reply*/) { return true; }

bool CPacketiser::ServerPack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) {
  return Pack(block, packets);
}

bool CPacketiser::ServerUnpack(const CMultiArray<CDataArray>& requests, CCommandBlock& block) {
  return Unpack(requests, block);
}

bool CPacketiser::ServerCheckPacket(const CDataArray& request) { return CheckPacket(request); }

// Works in two passes: the first adds up the lengths in 64 bits and counts the non-empty arrays,
// the second joins. The result must not be an element of the list, since it is released before the
// list is read again.
bool CPacketiser::ConcatenateReplies(const CMultiArray<CDataArray>& replies, CDataArray& joined) {
  int64_t total = 0;
  int32_t nonEmpty = 0;
  for (const CDataArray& reply : replies) {
    total += reply.GetLength();
    if (!reply.IsEmpty()) ++nonEmpty;
  }
  joined.Release();
  // The result is already released here, so a failure leaves it empty.
  if (total > INT32_MAX) return false;
  // With one non-empty array among any number of empty ones, plain assignment is enough; with
  // none, the result stays empty.
  if (nonEmpty <= 1) {
    for (const CDataArray& reply : replies) {
      if (!reply.IsEmpty()) joined = reply;
    }
    return true;
  }
  joined.SetLength(0, static_cast<int32_t>(total));
  for (const CDataArray& reply : replies) joined.Append(reply);
  return true;
}

void CPacketiser::SetName(const char* name) {
  m_Name = name != nullptr ? name : "";
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->SetCallerName(this, m_Name.c_str());
}

const char* CPacketiser::GetTypeName() const {
  const auto count = static_cast<int32_t>(std::size(kPacketiserTypeNames));
  return m_Type >= 0 && m_Type < count ? kPacketiserTypeNames[m_Type] : "Unknown";
}

void CPacketiser::Log(const char* text, uint32_t level) {
  if (!m_LoggingOff && CLogRouter::GetInstance() != nullptr)
    CLogRouter::GetInstance()->Log(this, text, level);
}

void CPacketiser::LogFormatted(uint32_t level, const char* format, ...) {
  // Leaves before va_start, so the argument list is opened only when it will also be closed.
  if (m_LoggingOff || CLogRouter::GetInstance() == nullptr) return;
  va_list args;
  va_start(args, format);
  CLogRouter::GetInstance()->LogFormattedV(this, level, format, args);
  va_end(args);
}

bool CPacketiser::PackAsOnePacket(const CCommandBlock& block, CMultiArray<CDataArray>& packets) {
  packets.RemoveAll();
  CMultiArray<CDataArray> parts;
  parts.Add(block.Address);
  parts.Add(block.Command);
  parts.Add(block.Data);
  CDataArray packet;
  if (!ConcatenateReplies(parts, packet)) {
    Log("Pack: Command exceeds the largest buffer", eLogError);
    return false;
  }
  // Three empty parts still give one packet, an empty one.
  packets.Add(packet);
  return true;
}

bool CPacketiser::UnpackAsData(const CMultiArray<CDataArray>& replies, CCommandBlock& block) {
  // Clearing comes first, so address and command are empty after a failure as well.
  block.Clear();
  if (ConcatenateReplies(replies, block.Data)) return true;
  Log("Unpack: Replies exceed the largest buffer", eLogError);
  return false;
}
