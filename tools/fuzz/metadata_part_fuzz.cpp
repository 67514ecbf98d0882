// The metadata stream's part parser over a loopback connection: the stream thread connects,
// the camera answers its request with the input and closes, and the parser splits what came
// into parts, reads their headers and hands each body to the ring and the callback.
// Input: a mode byte (bit 0: the input is the whole reply; else a 200 multipart head comes
// first), then the camera's bytes.
//
// The thread runs for the whole run and reconnects without a pause; the input is done once
// it has come back for the next one, so a fault shows with the input that caused it.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/metadata/library/MetaBuffer.h"
#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "tools/fuzz/FuzzCheck.h"
#include "tools/fuzz/MetaStoreStubs.h"

namespace {

class CFuzzBuffer : public CMetaBuffer {
 public:
  CFuzzBuffer() { m_RetryPauseMs = 0; }
};

void Callback(int32_t, void*, const SMetaSliceInfo* info, int32_t code, const char*, const char*, int32_t) {
  if (code != 1 || info == nullptr) return;
  Check(info->length >= 0 && info->length <= kMetaFrameLimit);
  Check(info->length == 0 || info->data != nullptr);
  // The body handed out is the callback's to read.
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < info->length; ++i) sum = static_cast<uint8_t>(sum + info->data[i]);
}

net::SSocketWait Wait(uint32_t timeoutMs) {
  net::SSocketWait wait;
  wait.TimeoutMs = timeoutMs;
  return wait;
}

// The stream thread's next connection, its request read.
bool NextConnection(net::CSocket& listener, net::CSocket& camera) {
  if (listener.Accept(camera, nullptr, Wait(10000)) != net::ESocketEnd::Done) return false;
  std::string request;
  char chunk[1024];
  while (request.find("\r\n\r\n") == std::string::npos) {
    size_t received = 0;
    if (camera.Receive(chunk, sizeof(chunk), Wait(10000), &received) != net::ESocketEnd::Done || received == 0)
      return false;
    request.append(chunk, received);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static net::CSocket listener;
  static net::CSocket camera;
  static CFuzzBuffer buffer;
  if (!listener.IsOpen()) {
    net::SSocketAddress any;
    net::MakeSocketAddress("127.0.0.1", 0, any);
    Check(listener.CreateStream() && listener.Bind(any) && listener.Listen(1) && listener.GetLocalAddress(any));
    Check(buffer.Initialize(nullptr, "Fuzz", "127.0.0.1", any.Port, 4, 5000, 0, "mta", "/metadata.cgi", "admin",
                            "secret", &Callback, 0, nullptr, nullptr, 1, 1, "") == 1);
    buffer.SetDigestCredentials("viewer", "secret");
    Check(buffer.StartMonitor(5000, false) == 1);
    Check(NextConnection(listener, camera));
  }
  std::string reply;
  if ((data[0] & 1) == 0)
    reply = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n";
  reply.append(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t sent = 0;
  // The thread may have dropped the connection already (an error status): a failed send is
  // no fault.
  camera.Send(reply.data(), reply.size(), Wait(5000), &sent);
  camera.Close();
  // A thread that does not come back hangs on what it was sent.
  Check(NextConnection(listener, camera));
  return 0;
}
