// The maker cameras' "key=value&..." reply readers and the I/O boxes' object-detection reply.
// Input: a mode byte (0 the reply readers, 1 the object-detection reply), then for the
// readers a key length byte, the key and the reply; for the box the reply's body.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/iobox/CorvellJqmMultiCodecPlatformIoBox.h"
#include "plugins/common/CorvellCommon.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

class CFuzzedIoBox : public CCorvellJqmMultiCodecPlatformIoBox {
 public:
  CFuzzedIoBox() : CCorvellJqmMultiCodecPlatformIoBox(true) {}
  using CCorvellJqmMultiCodecPlatformIoBox::ParseObjectDetectionReply;
};

void ReadReply(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t keyLength = std::min<size_t>(data[0], size - 1);
  const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
  const std::string reply(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);
  std::string value;
  std::string found;
  const bool there = CCorvellCommon::FindReplyValue(reply, key, found);
  if (CCorvellCommon::ReadReplyValue(reply, key, value)) {
    Check(there && !value.empty() && value == found && value.size() <= reply.size());
  }
  int32_t number = 7;
  if (!CCorvellCommon::ReadReplyInt(reply, key, number)) Check(number == 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  if ((data[0] & 1) == 0) {
    ReadReply(data + 1, size - 1);
  } else {
    static CFuzzedIoBox* box = new CFuzzedIoBox();
    box->ParseObjectDetectionReply(CStdStr(std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str()));
  }
  return 0;
}
