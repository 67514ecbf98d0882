// The camera stream readers over a loopback connection: the start-code search against a
// plain one, then the bytes as a multipart JPEG stream or an MPEG-4 or H.264 elementary
// stream read frame by frame until the stream has nothing more.
// Input: a mode byte (0 JPEG, 1 MPEG-4, 2 H.264), then the camera's bytes.
//
// Nothing waits: the camera has sent everything and closed before the reader starts, so the
// connection is always readable, and the stream's stop event is set, so the reader does not
// retry a cut-short part header until its time runs out. The reader is begun anew for each
// input, as the stream thread begins it for each connection.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/net/Socket.h"
#include "platform/net/SocketAddress.h"
#include "platform/os/Event.h"
#include "plugins/base/LibraryDevice.h"
#include "plugins/net/CameraHttpClient.h"
#include "plugins/net/FrameQueueEntry.h"
#include "plugins/net/MediaStreamReader.h"
#include "plugins/net/StreamUnits.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

const unsigned char* Plain(const unsigned char* data, size_t length, size_t zeros) {
  for (size_t i = 0; i + zeros < length; ++i) {
    bool code = data[i + zeros] == 1;
    for (size_t k = 0; k < zeros && code; ++k) code = data[i + k] == 0;
    if (code) return data + i;
  }
  return nullptr;
}

// A connected pair on 127.0.0.1 from one listener kept for the whole run.
bool Connect(net::CSocket& camera, net::CSocket& reader) {
  static net::CSocket listener;
  static net::SSocketAddress address;
  if (!listener.IsOpen()) {
    net::SSocketAddress any;
    net::MakeSocketAddress("127.0.0.1", 0, any);
    if (!listener.CreateStream() || !listener.Bind(any) || !listener.Listen(1)) return false;
    listener.GetLocalAddress(address);
  }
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
  // One reader for the run: a new one would allocate its megabyte stream buffer per input.
  static plugins::CCameraHttpClient client;
  static plugins::CMediaStreamReader reader(client);
  net::CSocket camera;
  // A refused loopback connection would pass every input over unseen.
  Check(Connect(camera, reader.Socket()));
  size_t sent = 0;
  net::SSocketWait wait;
  wait.TimeoutMs = 1000;
  if (size > 1) Check(camera.Send(data + 1, size - 1, wait, &sent) == net::ESocketEnd::Done);
  camera.Close();
  static os::CEvent stop(os::EResetPolicy::Manual, os::EInitialState::Signalled);
  plugins::SStreamSettings settings;
  settings.CodecName = kCodecs[data[0] % 3];
  // One receive per read: the reader sleeps between its receives.
  settings.TimeoutMs = 10;
  settings.Stop = &stop;
  reader.Begin(settings);
  // The first read takes the bytes in; the stream is over after two reads without a frame.
  for (int reads = 0, idle = 0; reads < 64 && idle < 2; ++reads) {
    plugins::FrameQueueEntry entry;
    entry.capacity = 4096;
    entry.data = std::make_unique<unsigned char[]>(4096);
    const int32_t status = reader.ReadHttpFrame(entry);
    Check(entry.length >= 0 && entry.length <= entry.capacity);
    if (status == kLibDDone && settings.CodecName == "JPEG") {
      Check(plugins::FindJpegEnd(entry.length, entry.data.get()) == entry.length);
    }
    idle = status == kLibDDone || status == kLibDFrameTooLarge ? 0 : idle + 1;
  }
  // The connection goes, the buffer stays for the next input's Begin.
  reader.Socket().Close();
  return 0;
}
