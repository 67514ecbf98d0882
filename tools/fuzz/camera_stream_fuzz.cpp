// The camera stream readers over a loopback connection: the start-code search against a
// plain one, then the bytes as a multipart JPEG stream or an MPEG-4 or H.264 elementary
// stream read frame by frame until the stream has nothing more.
// Input: a mode byte (0 JPEG, 1 MPEG-4, 2 H.264), then the camera's bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/StreamUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

const unsigned char* Plain(const unsigned char* data, size_t length, size_t zeros) {
  for (size_t i = 0; i + zeros < length; ++i) {
    bool code = data[i + zeros] == 1;
    for (size_t k = 0; k < zeros && code; ++k) code = data[i + k] == 0;
    if (code) return data + i;
  }
  return nullptr;
}

// A connected pair on 127.0.0.1: the camera's end holds the bytes, then closes.
bool Connect(net::CSocket& camera, net::CSocket& reader) {
  net::CSocket listener;
  net::SSocketAddress any;
  net::MakeSocketAddress("127.0.0.1", 0, any);
  if (!listener.CreateStream() || !listener.Bind(any) || !listener.Listen(1)) return false;
  net::SSocketAddress address;
  listener.GetLocalAddress(address);
  net::SSocketWait wait;
  wait.TimeoutMs = 1000;
  if (!reader.CreateStream() || reader.Connect(address, wait) != net::ESocketEnd::Done) return false;
  return listener.Accept(camera, nullptr, wait) == net::ESocketEnd::Done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(plugins::FindMpeg4StartCode(data, size) == Plain(data, size, 2));
  Check(plugins::FindH264StartCode(data, size) == Plain(data, size, 3));
  if (size < 1 || size > 60000) return 0;
  static const char* const kCodecs[] = {"JPEG", "MPEG4", "H.264"};
  plugins::CCameraHttpClient client;
  plugins::CMediaStreamReader reader(client);
  net::CSocket camera;
  if (!Connect(camera, reader.Socket())) return 0;
  size_t sent = 0;
  net::SSocketWait wait;
  wait.TimeoutMs = 1000;
  camera.Send(data + 1, size - 1, wait, &sent);
  camera.Close();
  plugins::SStreamSettings settings;
  settings.CodecName = kCodecs[data[0] % 3];
  settings.TimeoutMs = 20;
  reader.Begin(settings);
  for (int reads = 0; reads < 64; ++reads) {
    plugins::FrameQueueEntry entry;
    entry.capacity = 4096;
    entry.data = std::make_unique<unsigned char[]>(4096);
    const int32_t status = reader.ReadHttpFrame(entry);
    Check(entry.length >= 0 && entry.length <= entry.capacity);
    if (status == kLibDDone && settings.CodecName == "JPEG") {
      Check(plugins::FindJpegEnd(entry.length, entry.data.get()) == entry.length);
    }
    if (status != kLibDDone && status != kLibDFrameTooLarge) break;
  }
  reader.Close();
  return 0;
}
