#pragma once
// Helpers of the framing tests: a log collector, a port stand-in that feeds recorded bytes
// to a flow controller the way the device's client thread does, and fixture loading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/device/framing/FlowController.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/LogListener.h"
#include "core/runtime/LogRouter.h"

struct SLogLine {
  std::string Type;  // "Error", "Warning", "Info"
  std::string Text;
  bool operator==(const SLogLine&) const = default;
};

inline void PrintTo(const SLogLine& line, std::ostream* os) { *os << line.Type << ": " << line.Text; }

// Collects every text line of the sources it watches.
class CLogCollector : public CObvCoreLogListener {
 public:
  CLogCollector() {
    SetLevelMask(31);
    CLogRouter::GetInstance()->AddListener(this);
  }
  ~CLogCollector() override { CLogRouter::GetInstance()->RemoveListener(this); }

  // Lets every text level of the source through to this collector.
  void Watch(const void* key) { CLogRouter::GetInstance()->SetLevels(key, this, 31); }

  void OnLog(const void* key, const SObvCoreTime&, const char* type, const char*,
             const char* text) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Lines.push_back({type, text});
  }
  std::vector<SLogLine> Take() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return std::exchange(m_Lines, {});
  }

 private:
  std::mutex m_Mutex;
  std::vector<SLogLine> m_Lines;
};

inline CDataArray Bytes(const std::string& text) {
  return CDataArray(text.data(), static_cast<int32_t>(text.size()));
}

inline std::string Text(const CDataArray& array) { return array.ToString(); }

inline std::string ReadFixture(const char* name) {
  const std::string path = std::string(REELVANT_SOURCE_DIR) + "/core/device/framing/tests/data/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A peer's byte stream read through a port: a read returns at most what was asked for (a
// negative count asks for up to `defaultRead`), and never more than `maxRead` at once.
struct SPeer {
  std::string Bytes;
  size_t Offset = 0;
  int32_t DefaultRead = 4096;
  int32_t MaxRead = 1 << 30;
  bool AtEnd() const { return Offset >= Bytes.size(); }
};

struct SReply {
  bool Ok = false;
  bool ClosedByPeer = false;  // ended by a read of nothing after a negative number
  CDataArray Buffer;
  std::vector<int32_t> Numbers;  // every number the flow controller asked for
};

// One receive loop of the client thread for one sent packet, starting from `kept` (the
// bytes kept from the previous reply).
inline SReply ReceiveReply(CFlowController& flow, SPeer& peer, const CDataArray& sent,
                           CDataArray kept = CDataArray()) {
  SReply reply;
  reply.Buffer = kept;
  int32_t index = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    int32_t number = 0;
    if (!flow.GetNumberToReceive(number, reply.Buffer, sent, &index)) return reply;
    reply.Numbers.push_back(number);
    if (number == 0) {
      reply.Ok = true;
      return reply;
    }
    const size_t wanted = static_cast<size_t>(std::min(number > 0 ? number : peer.DefaultRead, peer.MaxRead));
    const size_t take = std::min(wanted, peer.Bytes.size() - peer.Offset);
    if (take == 0) {
      reply.Ok = number < 0;
      reply.ClosedByPeer = number < 0;
      return reply;
    }
    reply.Buffer.AppendBytes(peer.Bytes.data() + peer.Offset, static_cast<int32_t>(take));
    peer.Offset += take;
  }
  ADD_FAILURE() << "the flow controller never finished";
  return reply;
}
