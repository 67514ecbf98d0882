#pragma once
// The base of every packetiser: turns a command block into the packets a device sends and
// the replies it receives back into a command block. Used by one thread at a time (the
// device's worker thread or one server thread); only logging is shared, through the log
// router. Unless logging is off the object is a log source under its own address from
// construction to destruction.

#include <cstdint>

#include "core/runtime/DataArray.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StdStr.h"

class CCommandBlock;

class CPacketiser {
 public:
  explicit CPacketiser(bool loggingOff = false);
  // Named "Duplicate of " + the other's name; type and logging switch copied; the log
  // levels of the other's source are taken over.
  CPacketiser(const CPacketiser& other);
  CPacketiser& operator=(const CPacketiser&) = delete;
  virtual ~CPacketiser();

  // A copy of the same kind with the same settings, owned by the caller; null when the
  // kind cannot be copied.
  virtual CPacketiser* Clone() const;
  // Replaces the list's contents by the packets of one command. False: the command cannot
  // be packed (logged).
  virtual bool Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) = 0;
  // Turns the complete replies of one command into the reply block (cleared first).
  virtual bool Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) = 0;
  virtual bool CheckPacket(const CDataArray& reply);
  // The server variants, for the replies a server sends and the requests it receives.
  virtual bool ServerPack(const CCommandBlock& block, CMultiArray<CDataArray>& packets);
  virtual bool ServerUnpack(const CMultiArray<CDataArray>& requests, CCommandBlock& block);
  virtual bool ServerCheckPacket(const CDataArray& request);

  CStdStr GetName() const { return m_Name; }
  // Also renames the log source.
  void SetName(const char* name);
  int32_t GetType() const { return m_Type; }
  // "HTTP", "Generic", ...: the kind's entry in the packetiser type-name table.
  const char* GetTypeName() const;
  bool IsLoggingOff() const { return m_LoggingOff; }

  void Log(const char* text, uint32_t level);
  // Formats only when a listener takes the level from this source.
  void LogFormatted(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Text put between an HTTP request's method and its target ("http://host:port" for a
  // request through a proxy). Only the HTTP packetisers read it.
  void SetUrlPrefix(const char* prefix) { m_UrlPrefix = prefix != nullptr ? prefix : ""; }
  CStdStr GetUrlPrefix() const { return m_UrlPrefix; }
  // The "host[:port]" of the server, for the Host line of HTTP requests whose command
  // lines carry none. A device sets it from its TCP/IP port's server at Create and Open and
  // before its client thread packs each command.
  void SetHost(const char* host) { m_Host = host != nullptr ? host : ""; }
  CStdStr GetHost() const { return m_Host; }

 protected:
  void SetType(int32_t type) { m_Type = type; }
  // All replies one after the other in one array (a single reply is shared, not copied).
  // False when they would not fit in one array.
  static bool ConcatenateReplies(const CMultiArray<CDataArray>& replies, CDataArray& joined);
  // The byte stream framing: Address, Command and Data as one packet; every reply, joined,
  // as the Data part. False, with a message, when they do not fit in one array.
  bool PackAsOnePacket(const CCommandBlock& block, CMultiArray<CDataArray>& packets);
  bool UnpackAsData(const CMultiArray<CDataArray>& replies, CCommandBlock& block);

  CStdStr m_UrlPrefix;
  CStdStr m_Host;

 private:
  CStdStr m_Name = "Packetiser";
  int32_t m_Type = 7;
  bool m_LoggingOff;
};
