#pragma once
// A transport whose every answer the test writes beforehand, and a device that records what
// its worker thread does with it, for the tests of the device threads.
//
// The port, packetiser and flow controller share one CTransportScript. The device's thread
// changes it while the test waits, so every field is read and written under its mutex; the
// test waits for the thread with CThreadRecord::WaitFor, never with a sleep.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/device/framing/CommandBlock.h"
#include "core/device/Device.h"
#include "core/device/framing/FlowController.h"
#include "core/device/framing/Packetiser.h"
#include "core/device/ports/Port.h"
#include "core/device/RingBuffer.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "platform/os/Event.h"
#include "platform/os/Thread.h"
#include "platform/os/Waitable.h"

// Waits for a condition that another thread brings about; every change notifies. The limit
// only keeps a broken test from hanging: a test asserts the result, never a duration.
class CThreadRecord {
 public:
  template <class TPredicate>
  bool WaitFor(TPredicate predicate) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(30), predicate);
  }
  template <class TChange>
  void Change(TChange change) {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      change();
    }
    m_Changed.notify_all();
  }
  std::mutex& Mutex() { return m_Mutex; }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
};

// "Type|text" of the messages of one source (every text level), with a wait for a line.
class CWaitingLogCollector : public CObvCoreLogListener {
 public:
  explicit CWaitingLogCollector(const void* source) : m_Source(source) {
    CLogRouter::GetInstance()->AddListener(this);
    CLogRouter::GetInstance()->SetLevels(source, this, 15);
  }
  ~CWaitingLogCollector() override { CLogRouter::GetInstance()->RemoveListener(this); }

  void OnLog(const void* key, const SObvCoreTime&, const char* type, const char*, const char* text) override {
    if (key != m_Source) return;
    m_Record.Change([&] { m_Lines.push_back(std::string(type) + "|" + text); });
  }
  // True once a line containing the text was logged.
  bool WaitForLine(const std::string& text) { return WaitForAnyLine({text}); }
  // True once a line containing one of the texts was logged.
  bool WaitForAnyLine(std::initializer_list<std::string> texts) {
    return m_Record.WaitFor([&] {
      return std::any_of(m_Lines.begin(), m_Lines.end(), [&](const std::string& line) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return line.find(text) != std::string::npos; });
      });
    });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_Record.Mutex());
    return m_Lines;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(m_Record.Mutex());
    return std::exchange(m_Lines, {});
  }

 private:
  const void* m_Source;
  CThreadRecord m_Record;
  std::vector<std::string> m_Lines;
};

// One answer of CScriptedPort::Receive: the bytes appended and the count returned (the
// bytes' length unless Result is set), or a receive that returns 0 once the stop event is
// signalled, or once a release event is, whatever the stop event does (a thread that does
// not end when asked).
struct SReceiveStep {
  std::string Bytes;
  int32_t Result = 0;
  bool UseResult = false;
  bool BlockUntilStop = false;
  os::CEvent* Release = nullptr;

  static SReceiveStep Data(std::string bytes) { return SReceiveStep{std::move(bytes), 0, false, false, nullptr}; }
  static SReceiveStep Returns(int32_t result) { return SReceiveStep{{}, result, true, false, nullptr}; }
  static SReceiveStep Block() { return SReceiveStep{{}, 0, false, true, nullptr}; }
  static SReceiveStep BlockUntil(os::CEvent* release) { return SReceiveStep{{}, 0, false, true, release}; }
};

struct CTransportScript {
  std::mutex Mutex;
  // Port.
  int32_t OpenFailures = 0;  // opens that leave the port closed
  int32_t SendFailures = 0;  // sends that write one byte less
  std::deque<SReceiveStep> Receives;
  std::string DefaultReply;  // answered once the steps are used up; empty: -1
  // Packetiser.
  int32_t PackFailures = 0;
  int32_t CheckFailures = 0;
  int32_t UnpackFailures = 0;
  int32_t PacketsPerCommand = 1;
  // Flow controller: the length of every reply; -1 reads until a read of nothing.
  int32_t FlowFailures = 0;
  int32_t ReplyLength = 2;
  // What happened.
  std::vector<std::string> Sent;
  int32_t Opens = 0;
  int32_t Closes = 0;
  int32_t Receiving = 0;  // receives now waiting for the stop event

  template <class T>
  static bool TakeFailure(T& count) {
    if (count <= 0) return false;
    --count;
    return true;
  }
};

class CScriptedPort : public CPort {
 public:
  CScriptedPort(CTransportScript& script, CThreadRecord* record = nullptr)
      : CPort(true), m_Script(script), m_Record(record) {
    m_Type.InitValue(ePortTypeTcpIp);
  }
  ~CScriptedPort() override = default;

  void SetRetries(int32_t retries) { m_Retries.InitValue(retries); }
  CPort* Duplicate() override { return new CScriptedPort(m_Script, m_Record); }

  void Open(os::CEvent*, bool) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    ++m_Script.Opens;
    if (!CTransportScript::TakeFailure(m_Script.OpenFailures)) SetOpen(true);
  }
  void Close() override {
    SetOpen(false);
    auto apply = [&] {
      std::lock_guard<std::mutex> guard(m_Script.Mutex);
      ++m_Script.Closes;
    };
    if (m_Record != nullptr) {
      m_Record->Change(apply);
    } else {
      apply();
    }
  }
  int32_t Send(const CDataArray& data, os::CEvent*) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    m_Script.Sent.push_back(data.ToString());
    return CTransportScript::TakeFailure(m_Script.SendFailures) ? data.GetLength() - 1 : data.GetLength();
  }
  int32_t Receive(CDataArray& buffer, int32_t, os::CEvent* stopEvent) override {
    SReceiveStep step;
    {
      std::lock_guard<std::mutex> guard(m_Script.Mutex);
      if (!m_Script.Receives.empty()) {
        step = std::move(m_Script.Receives.front());
        m_Script.Receives.pop_front();
      } else if (!m_Script.DefaultReply.empty()) {
        step = SReceiveStep::Data(m_Script.DefaultReply);
      } else {
        step = SReceiveStep::Returns(-1);
      }
    }
    if (step.BlockUntilStop) {
      Note(+1);
      if (step.Release != nullptr) {
        os::WaitForSingleObject(*step.Release, os::kInfinite);
      } else if (stopEvent != nullptr) {
        os::WaitForSingleObject(*stopEvent, os::kInfinite);
      }
      Note(-1);
      return 0;
    }
    buffer.AppendBytes(step.Bytes.data(), static_cast<int32_t>(step.Bytes.size()));
    return step.UseResult ? step.Result : static_cast<int32_t>(step.Bytes.size());
  }

 private:
  void Note(int32_t change) {
    auto apply = [&] {
      std::lock_guard<std::mutex> guard(m_Script.Mutex);
      m_Script.Receiving += change;
    };
    if (m_Record != nullptr) {
      m_Record->Change(apply);
    } else {
      apply();
    }
  }

  CTransportScript& m_Script;
  CThreadRecord* m_Record;
};

// Packs a command as its Address bytes, once per packet ("#n" appended from the second on);
// unpacks the replies joined into Data.
class CScriptedPacketiser : public CPacketiser {
 public:
  explicit CScriptedPacketiser(CTransportScript& script) : CPacketiser(true), m_Script(script) {}
  CPacketiser* Clone() const override { return new CScriptedPacketiser(m_Script); }

  bool Pack(const CCommandBlock& block, CMultiArray<CDataArray>& packets) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    packets.RemoveAll();
    if (CTransportScript::TakeFailure(m_Script.PackFailures)) return false;
    for (int32_t index = 0; index < m_Script.PacketsPerCommand; ++index) {
      CDataArray packet = block.Address;
      if (index > 0) packet.AppendText(("#" + std::to_string(index)).c_str());
      packets.Add(packet);
    }
    return true;
  }
  bool Unpack(const CMultiArray<CDataArray>& replies, CCommandBlock& block) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    block.Clear();
    if (CTransportScript::TakeFailure(m_Script.UnpackFailures)) return false;
    for (int32_t index = 0; index < replies.GetSize(); ++index) block.Data.Append(replies[index]);
    return true;
  }
  bool CheckPacket(const CDataArray&) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    return !CTransportScript::TakeFailure(m_Script.CheckFailures);
  }

 private:
  CTransportScript& m_Script;
};

class CScriptedFlowController : public CFlowController {
 public:
  explicit CScriptedFlowController(CTransportScript& script) : CFlowController(true), m_Script(script) {}
  CFlowController* Clone() const override { return new CScriptedFlowController(m_Script); }

  void GetPacket(CDataArray& packet, const CMultiArray<CDataArray>& packets, int32_t* packetIndex) override {
    GetPacketAt(packet, packets, packetIndex);
  }
  bool GetNumberToReceive(int32_t& number, CDataArray& received, const CDataArray&, int32_t*) override {
    std::lock_guard<std::mutex> guard(m_Script.Mutex);
    if (CTransportScript::TakeFailure(m_Script.FlowFailures)) return false;
    number = m_Script.ReplyLength < 0 ? -1 : std::max(m_Script.ReplyLength - received.GetLength(), 0);
    return true;
  }

 private:
  CTransportScript& m_Script;
};

// A device that records its thread's hooks. Replies are stored as one-part frames.
class CScriptedDevice : public CDevice {
 public:
  explicit CScriptedDevice(const char* name = "Scripted") : CDevice(false) { SetName(name); }
  ~CScriptedDevice() override = default;

  using CDevice::SetAutoOpen;
  using CDevice::SetClosePortOnThreadExit;
  using CDevice::SetDeviceMode;
  using CDevice::SetEndThreadsWait;
  using CDevice::SetErrorThreshold;
  using CDevice::SetIdleWait;
  using CDevice::SetThreadPriority;
  using CDevice::SetUsageTracked;

  CThreadRecord Record;
  // Under Record's mutex.
  std::vector<std::string> SentCommands;                // descriptions, "" for none
  std::vector<uint32_t> StatusAtSend;                   // "Error Status" as each command was sent
  std::vector<std::string> Replies;                     // reply data
  std::vector<std::string> ReplyCommands;               // the description of each reply's command
  std::vector<uint32_t> ReplyThreads;                   // the thread that took each reply
  std::vector<std::pair<std::string, int32_t>> Errors;  // {description, kind}
  int32_t ThreadStarts = 0;
  int32_t ParseFailures = 0;
  // Called in OnReceived before the reply is recorded, without any lock.
  std::function<void(const CCommandBlock& reply)> OnReply;
  // Called on the device's thread when it has taken a command off the queue, without any lock.
  std::function<void(const CCommandBlock& command)> OnTaken;

  bool PopCommand(CCommandBlock& command) override {
    if (!CDevice::PopCommand(command)) return false;
    if (OnTaken) OnTaken(command);
    return true;
  }

  void OnThreadStart() override {
    Record.Change([&] { ++ThreadStarts; });
  }
  void OnSend(const CCommandBlock& command) override {
    CDevice::OnSend(command);
    const uint32_t status = GetErrorStatus();
    Record.Change([&] {
      SentCommands.push_back(command.GetDescription());
      StatusAtSend.push_back(status);
    });
  }
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override {
    const bool result = CDevice::OnReceived(reply, command);
    if (OnReply) OnReply(reply);
    bool parsed = true;
    Record.Change([&] {
      if (CTransportScript::TakeFailure(ParseFailures)) {
        parsed = false;
        return;
      }
      Replies.push_back(reply.Data.ToString());
      ReplyCommands.push_back(command.GetDescription());
      ReplyThreads.push_back(os::GetCurrentThreadId());
    });
    return result && parsed;
  }
  void OnError(const CCommandBlock& command, int32_t kind) override {
    CDevice::OnError(command, kind);
    Record.Change([&] { Errors.emplace_back(command.GetDescription(), kind); });
  }
  bool CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply, const CCommandBlock&, CDateTime&,
                      bool&) override {
    frame.Add(CTaggedDataArray(1, reply.Data));
    return true;
  }

  // The kinds of the errors of commands with this description.
  std::vector<int32_t> ErrorsOf(const std::string& description) {
    std::lock_guard<std::mutex> guard(Record.Mutex());
    std::vector<int32_t> kinds;
    for (const auto& [command, kind] : Errors) {
      if (command == description) kinds.push_back(kind);
    }
    return kinds;
  }
  // The data of the replies to commands with this description.
  std::vector<std::string> RepliesOf(const std::string& description) {
    std::lock_guard<std::mutex> guard(Record.Mutex());
    std::vector<std::string> replies;
    for (size_t i = 0; i < Replies.size(); ++i) {
      if (ReplyCommands[i] == description) replies.push_back(Replies[i]);
    }
    return replies;
  }
  bool HasReplied(const std::string& description) {
    return std::find(ReplyCommands.begin(), ReplyCommands.end(), description) != ReplyCommands.end();
  }
  bool HasSent(const std::string& description) {
    return std::find(SentCommands.begin(), SentCommands.end(), description) != SentCommands.end();
  }
  size_t ReplyCount() {
    std::lock_guard<std::mutex> guard(Record.Mutex());
    return Replies.size();
  }
  TBitmapProperty<uint32_t>& ErrorStatus() { return m_ErrorStatus; }
};

// A command with a description and the Address bytes that the scripted packetiser sends.
inline CCommandBlock ScriptedCommand(const char* description, const char* bytes = "cmd") {
  CCommandBlock command;
  command.SetDescription(description);
  command.Address.AppendText(bytes);
  return command;
}
