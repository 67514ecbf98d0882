#pragma once
// The base of every flow controller: hands out the packets of one command and, after
// every read from the port, tells the device's worker thread how many more bytes make the
// reply complete. Used by one thread at a time, like the packetiser; unless logging is off
// the object is a log source under its own address.
//
// How the client thread drives it, per packet index:
//   GetPacket(packet, packets, &index); send the packet unless it is empty;
//   buffer = the bytes kept from the previous reply (usually none);
//   loop: GetNumberToReceive(number, buffer, packet, &index)
//         false: transaction error; 0: reply complete;
//         otherwise read `number` bytes (negative: whatever arrives) and append them;
//         a read of nothing after a negative number also completes the reply.

#include <cstdint>

#include "core/runtime/DataArray.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StdStr.h"

// The largest reply a flow controller accepts unless its device sets another maximum.
// Lengths announced by a peer are checked against the maximum before anything is read.
inline constexpr int32_t kDefaultMaxReceiveSize = 64 * 1024 * 1024;

class CFlowController {
 public:
  explicit CFlowController(bool loggingOff = false);
  // Named "Duplicate of " + the other's name; type, command retries, maximum receive size
  // and logging switch copied; the log levels of the other's source are taken over.
  CFlowController(const CFlowController& other);
  CFlowController& operator=(const CFlowController&) = delete;
  virtual ~CFlowController();

  virtual CFlowController* Clone() const;
  // The packet to send at *packetIndex; an empty packet sends nothing. The caller moves the
  // index on; a flow controller may move it too.
  virtual void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                         int32_t* packetIndex) = 0;
  // number out: bytes still to read (0: complete, negative: whatever arrives). received:
  // the reply's bytes so far; some flow controllers drop bytes they refuse. false: the
  // transaction failed (logged).
  virtual bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray& sent,
                                  int32_t* packetIndex) = 0;
  virtual void ServerGetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                               int32_t* packetIndex);
  virtual bool ServerGetNumberToReceive(int32_t& number, CDataArray& received,
                                        const CDataArray& sent, int32_t* packetIndex);
  // True once one exchange is done: a server connection serves one request.
  virtual bool IsServerSessionDone(const CMultiArray<CDataArray>& requests, int32_t* exchanges);
  // The server thread closes the connection's port when its session ends.
  virtual bool ClosePortAfterSession();

  CStdStr GetName() const { return m_Name; }
  void SetName(const char* name);
  int32_t GetType() const { return m_Type; }
  const char* GetTypeName() const;
  bool IsLoggingOff() const { return m_LoggingOff; }

  // How often the client thread repeats a failed command after the first attempt.
  int32_t GetCommandRetries() const { return m_CommandRetries; }
  void SetCommandRetries(int32_t retries) { m_CommandRetries = retries; }
  // The largest reply in bytes; 0 or less stands for kDefaultMaxReceiveSize.
  int32_t GetMaxReceiveSize() const { return m_MaxReceiveSize; }
  void SetMaxReceiveSize(int32_t size) { m_MaxReceiveSize = size; }
  int32_t GetEffectiveMaxReceiveSize() const {
    return m_MaxReceiveSize > 0 ? m_MaxReceiveSize : kDefaultMaxReceiveSize;
  }

  void Log(const char* text, uint32_t level);
  void LogFormatted(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 protected:
  void SetType(int32_t type) { m_Type = type; }
  // The shared packet getter: a copy of the packet at the index, or an empty array when
  // the index is outside the list.
  static void GetPacketAt(CDataArray& packet, const CMultiArray<CDataArray>& packets,
                          const int32_t* packetIndex);

 private:
  CStdStr m_Name = "Flow Controller";
  int32_t m_Type = 11;
  int32_t m_CommandRetries = 0;
  int32_t m_MaxReceiveSize = 0;
  bool m_LoggingOff;
};
