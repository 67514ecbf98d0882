#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/PollUntil.h"
#include "platform/os/tests/support/TempFolder.h"
#include "platform/sound/SoundBuffer.h"
#include "platform/sound/SoundDevice.h"
#include "platform/sound/tests/RawSamples.h"

namespace {

using sound::CSoundBuffer;
using sound::CSoundDevice;
using sound::ESoundResult;

// Sets environment variables for one test and puts the old values back.
class CEnvironment {
 public:
  ~CEnvironment() {
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

TEST(SdlSound, DiskDriverPlaysTheLoopFromThePlayCursor) {
  CTempFolder temp;
  const std::string output = temp / "sound.raw";
  CEnvironment environment;
  environment.Set("SDL_AUDIODRIVER", "disk");
  environment.Set("SDL_DISKAUDIOFILE", output.c_str());
  environment.Set("SDL_DISKAUDIODELAY", "0");

  // 8000 Hz mono, a quarter of a second; no sample is 0, so silence tells itself apart.
  constexpr uint32_t kSamples = 2000;
  std::vector<int16_t> ring(kSamples);
  for (uint32_t i = 0; i < kSamples; ++i) ring[i] = static_cast<int16_t>(1000 + i);
  constexpr uint32_t kStart = 500;
  uint32_t play = 0, stopped = 0;
  {
    std::unique_ptr<CSoundDevice> device;
    std::string detail;
    ASSERT_EQ(ESoundResult::Ok, CSoundDevice::Create(device, &detail)) << detail;
    std::unique_ptr<CSoundBuffer> buffer;
    ASSERT_EQ(ESoundResult::Ok, device->CreateBuffer({1, 8000}, kSamples * 2, buffer, &detail)) << detail;

    // Filled through a lock that wraps: from sample 1500 to the end, then from the start.
    sound::SLockedParts parts;
    ASSERT_EQ(ESoundResult::Ok, buffer->Lock(3000, kSamples * 2, &parts));
    ASSERT_EQ(1000u, parts.Bytes1);
    std::memcpy(parts.Part1, ring.data() + 1500, parts.Bytes1);
    std::memcpy(parts.Part2, ring.data(), parts.Bytes2);
    ASSERT_EQ(ESoundResult::Ok, buffer->Unlock(parts));
    ASSERT_EQ(ESoundResult::Ok, buffer->SetCurrentPosition(kStart * 2));

    buffer->PlayLooping();
    EXPECT_EQ(sound::kStatusPlaying | sound::kStatusLooping, buffer->GetStatus());
    // No event marks a turn of the loop: watch the write cursor come round three times.
    int wraps = 0;
    uint32_t last = kStart * 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (wraps < 3 && std::chrono::steady_clock::now() < deadline) {
      uint32_t write = 0;
      buffer->GetCurrentPosition(&play, &write);
      EXPECT_LT(play, kSamples * 2);
      EXPECT_EQ(0u, write % 2);
      if (write < last) ++wraps;
      last = write;
      std::this_thread::yield();
    }
    ASSERT_EQ(3, wraps);
    buffer->Stop();
    EXPECT_EQ(0u, buffer->GetStatus());
    buffer->GetCurrentPosition(&play, &stopped);
    EXPECT_EQ(play, stopped);
  }  // closing the device closes its file

  // Silence while paused, then the ring round the loop from the play cursor, then silence.
  const std::vector<int16_t> written = ReadSamples(output);
  size_t first = 0;
  while (first < written.size() && written[first] == 0) ++first;
  size_t end = first;
  while (end < written.size() && written[end] != 0) ++end;
  ASSERT_GE(end - first, 2u * kSamples);
  // Everything the device took went out: the cursor stopped where the sound ends.
  EXPECT_EQ((end - first) % kSamples, (stopped / 2 + kSamples - kStart) % kSamples);
  for (size_t i = first; i < end; ++i) {
    ASSERT_EQ(ring[(kStart + i - first) % kSamples], written[i]) << "sample " << i - first;
  }
  for (size_t i = end; i < written.size(); ++i) ASSERT_EQ(0, written[i]) << "sound after the stop";
}

TEST(SdlSound, NoDeviceIsAResultNeverASilentStandIn) {
  struct SCase {
    const char* name;
    const char* driver;
    const char* diskFile;
  } cases[] = {
      {"an unknown driver", "no-such-driver", nullptr},
      {"a disk driver that cannot make its file", "disk", "/nonexistent-folder/sound.raw"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CEnvironment environment;
    environment.Set("SDL_AUDIODRIVER", c.driver);
    environment.Set("SDL_DISKAUDIOFILE", c.diskFile);
    std::unique_ptr<CSoundDevice> device;
    std::string detail;
    EXPECT_EQ(ESoundResult::NoDevice, CSoundDevice::Create(device, &detail));
    EXPECT_EQ(nullptr, device);
    EXPECT_NE(std::string::npos, detail.find("no sound")) << detail;
  }
}

// SDL's audio starts its event subsystem, which would catch SIGINT and SIGTERM and turn
// them into events that nobody reads: the program could no longer be stopped.
TEST(SdlSound, OpeningTheDeviceLeavesTheProgramsSignalsAlone) {
  CEnvironment environment;
  environment.Set("SDL_AUDIODRIVER", "dummy");
  std::unique_ptr<CSoundDevice> device;
  ASSERT_EQ(ESoundResult::Ok, CSoundDevice::Create(device));
  for (int signal : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    ASSERT_EQ(0, sigaction(signal, nullptr, &action));
    EXPECT_EQ(SIG_DFL, action.sa_handler) << signal;
  }
}

TEST(SdlSound, NoDriverChosenAndNoSoundOutputFailsToOpen) {
  // Every driver SDL tries by itself is pointed at a sound output that does not exist, so
  // that neither the machine's sound cards nor a sound server it runs are found.
  CTempFolder temp;
  const std::string nothing = temp / "no-sound-output";
  const std::string emptyConfig = temp / "asound.conf";
  std::ofstream(emptyConfig).flush();
  CEnvironment environment;
  environment.Set("SDL_AUDIODRIVER", nullptr);
  environment.Set("XDG_RUNTIME_DIR", temp.Path().c_str());
  environment.Set("PULSE_SERVER", ("unix:" + nothing).c_str());  // named: no server is started either
  environment.Set("PIPEWIRE_RUNTIME_DIR", temp.Path().c_str());
  environment.Set("PIPEWIRE_REMOTE", nothing.c_str());
  environment.Set("ALSA_CONFIG_PATH", emptyConfig.c_str());
  environment.Set("AUDIODEV", nothing.c_str());  // ALSA's device name and OSS's device file
  environment.Set("AUDIODEVICE", "snd/9");       // sndio: a server that does not run
  environment.Set("JACK_NO_START_SERVER", "1");
  std::unique_ptr<CSoundDevice> device;
  std::string detail;
  EXPECT_EQ(ESoundResult::NoDevice, CSoundDevice::Create(device, &detail));
  EXPECT_EQ(nullptr, device);
  EXPECT_FALSE(detail.empty());
}

// A PulseAudio server of the test's own, with a null sink, running until the object goes.
// The player's devices reach it through the environment it sets.
class CSoundServer {
 public:
  CSoundServer() {
    m_Environment.Set("HOME", m_Folder.Path().c_str());
    m_Environment.Set("XDG_RUNTIME_DIR", m_Folder.Path().c_str());
    m_Environment.Set("PULSE_RUNTIME_PATH", (m_Folder / "pulse").c_str());
    m_Environment.Set("PULSE_SERVER", ("unix:" + m_Folder / "socket").c_str());
    m_Environment.Set("SDL_AUDIODRIVER", nullptr);
    m_Environment.Set("PULSE_LATENCY_MSEC", nullptr);
    const bool started = m_Server.Start({"/usr/bin/pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                                         "--use-pid-file=no", "--log-target=stderr", "--log-level=info",
                                         "--load=module-null-sink sink_name=test_null",
                                         "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                                             m_Folder / "socket"},
                                        true);
    // It says when it takes clients; a server that cannot start ends first.
    std::string line;
    while (started && m_Server.ReadLine(line, 60000)) {
      if (line.find("Daemon startup complete") != std::string::npos) {
        m_Ready = true;
        break;
      }
    }
  }
  bool Ready() const { return m_Ready; }

 private:
  CTempFolder m_Folder;
  CEnvironment m_Environment;
  CPeerProcess m_Server;
  bool m_Ready = false;
};

// The server plays in its own time: its state is polled.
bool WaitFor(const std::function<bool()>& condition) { return PollUntil(condition, std::chrono::seconds(60)); }

uint32_t RingDistance(uint32_t from, uint32_t to, uint32_t size) { return (to + size - from) % size; }

// On a sound server the play cursor is what the server says is heard, and Stop drops what the
// server still held: those bytes are the buffer's again, and a play goes on from where the
// sound stopped. Each stop is tried with the server holding sound it had not played yet.
TEST(PulseSound, StopDropsWhatTheServerHeldAndTheCursorsStandWhereTheSoundStopped) {
  CSoundServer server;
  ASSERT_TRUE(server.Ready()) << "pulseaudio (package pulseaudio) did not start";
  std::unique_ptr<CSoundDevice> device;
  std::string detail;
  ASSERT_EQ(ESoundResult::Ok, CSoundDevice::Create(device, &detail)) << detail;
  struct SCase {
    const char* name;
    uint16_t channels;
    uint32_t rate;
  };
  for (const SCase& c : {SCase{"8000 Hz mono", 1, 8000}, SCase{"48000 Hz stereo", 2, 48000},
                         SCase{"44100 Hz, 6 channels", 6, 44100}}) {
    SCOPED_TRACE(c.name);
    const sound::SPcmFormat format{c.channels, c.rate};
    const uint32_t size = 3 * format.BytesPerSecond();
    std::unique_ptr<CSoundBuffer> buffer;
    ASSERT_EQ(ESoundResult::Ok, device->CreateBuffer(format, size, buffer, &detail)) << detail;
    int givenBack = 0;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      uint32_t startPlay = 0, startWrite = 0;
      buffer->GetCurrentPosition(&startPlay, &startWrite);
      EXPECT_EQ(startPlay, startWrite) << "stopped: the cursors stand together";
      buffer->PlayLooping();
      // Heard for a tenth of a second, while the server still holds more than it played.
      uint32_t play = 0, write = 0;
      ASSERT_TRUE(WaitFor([&] {
        buffer->GetCurrentPosition(&play, &write);
        return RingDistance(startPlay, play, size) >= format.BytesPerSecond() / 10;
      }));
      const uint32_t heardBefore = RingDistance(startPlay, play, size);
      const uint32_t takenBefore = RingDistance(startPlay, write, size);
      EXPECT_LE(heardBefore, takenBefore) << "no byte is heard before the server took it";
      buffer->Stop();
      uint32_t stoppedPlay = 0, stoppedWrite = 0;
      buffer->GetCurrentPosition(&stoppedPlay, &stoppedWrite);
      EXPECT_EQ(stoppedPlay, stoppedWrite);
      const uint32_t kept = RingDistance(startPlay, stoppedWrite, size);
      EXPECT_GE(kept, heardBefore) << "what was heard is not given back";
      EXPECT_LE(kept, takenBefore);
      EXPECT_EQ(0u, kept % format.BlockAlign());
      // A machine may keep the feeding thread from running until the server ran dry: then it
      // held nothing to give back at that stop, but not at every one.
      if (kept < takenBefore) ++givenBack;
    }
    EXPECT_GT(givenBack, 0) << "what the server held unheard is the buffer's again";
  }
}

// The server's streams now, by their numbers.
std::vector<std::string> ServerStreams() {
  CPeerProcess pactl;
  std::vector<std::string> streams;
  if (!pactl.Start({"/usr/bin/pactl", "list", "short", "sink-inputs"})) return streams;
  std::string line;
  while (pactl.ReadLine(line, 60000)) {
    if (!line.empty()) streams.push_back(line.substr(0, line.find('\t')));
  }
  pactl.Wait();
  return streams;
}

// A new stream's sound is heard only after what its sink mixed ahead before it came, seconds
// on a sink nobody asked for a short latency (the server takes back no more than the new
// stream's own latency); the player makes a new buffer at each new file and after a stall. So
// a buffer after another of its format goes on in the server stream the other had, whose
// sink mixes no further ahead than it asks. Each step makes a buffer, plays it until it is
// heard and releases it; streams of two formats are kept, the oldest goes first.
TEST(PulseSound, ABufferAfterAnotherOfItsFormatGoesOnInTheStreamTheOtherHad) {
  CSoundServer server;
  ASSERT_TRUE(server.Ready()) << "pulseaudio (package pulseaudio) did not start";
  std::unique_ptr<CSoundDevice> device;
  std::string detail;
  ASSERT_EQ(ESoundResult::Ok, CSoundDevice::Create(device, &detail)) << detail;
  const sound::SPcmFormat a{1, 8000};
  const sound::SPcmFormat b{2, 48000};
  const sound::SPcmFormat c{6, 44100};
  struct SStep {
    const char* name;
    sound::SPcmFormat format;
    bool newStream;
  };
  const SStep steps[] = {
      {"first buffer", a, true},
      {"the same format again", a, false},
      {"another format", b, true},
      {"the first format after another", a, false},
      {"a third format", c, true},
      {"the oldest kept format was let go for it", b, true},
      {"and the one after it", a, true},
      {"the format kept last", b, false},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    const std::vector<std::string> before = ServerStreams();
    const uint32_t size = 3 * step.format.BytesPerSecond();
    std::unique_ptr<CSoundBuffer> buffer;
    ASSERT_EQ(ESoundResult::Ok, device->CreateBuffer(step.format, size, buffer, &detail)) << detail;
    buffer->PlayLooping();
    uint32_t play = 0;
    uint32_t write = 0;
    ASSERT_TRUE(WaitFor([&] {
      buffer->GetCurrentPosition(&play, &write);
      return play >= step.format.BytesPerSecond() / 20;
    })) << "heard";
    const std::vector<std::string> during = ServerStreams();
    size_t added = 0;
    for (const std::string& stream : during) {
      if (std::find(before.begin(), before.end(), stream) == before.end()) ++added;
    }
    EXPECT_EQ(step.newStream ? 1u : 0u, added);
    EXPECT_LE(during.size(), 3u) << "two kept and the one playing";
  }
  device.reset();
  EXPECT_TRUE(WaitFor([] { return ServerStreams().empty(); })) << "no stream outlives the device";
}

// How far ahead the server's sink mixes now, in microseconds; -1 when it does not say.
double SinkAheadUsec() {
  CPeerProcess pactl;
  double usec = -1;
  if (!pactl.Start({"/usr/bin/pactl", "list", "sinks"})) return usec;
  std::string line;
  while (pactl.ReadLine(line, 60000)) {
    const size_t at = line.find("Latency: ");
    if (at != std::string::npos && usec < 0) usec = std::atof(line.c_str() + at + 9);
  }
  pactl.Wait();
  return usec;
}

// A sink that nobody asks for a short latency mixes seconds ahead, and the server takes back
// no more of that for a new stream than the latency the stream asks for: its sound would be
// heard seconds after the play began, which the player takes for a stall. A new buffer is
// ready once its sink mixes no further ahead than a picture may wait. Each format on a new
// device, on a sink that mixes far ahead again.
TEST(PulseSound, ANewBufferIsReadyOnceItsSinkNoLongerMixesFarAhead) {
  CSoundServer server;
  ASSERT_TRUE(server.Ready()) << "pulseaudio (package pulseaudio) did not start";
  for (const sound::SPcmFormat format : {sound::SPcmFormat{1, 8000}, sound::SPcmFormat{2, 48000}}) {
    SCOPED_TRACE(format.SamplesPerSecond);
    ASSERT_TRUE(WaitFor([] { return ServerStreams().empty() && SinkAheadUsec() > 500000; }))
        << "the sink mixes far ahead while nobody plays";
    std::unique_ptr<CSoundDevice> device;
    std::string detail;
    ASSERT_EQ(ESoundResult::Ok, CSoundDevice::Create(device, &detail)) << detail;
    std::unique_ptr<CSoundBuffer> buffer;
    ASSERT_EQ(ESoundResult::Ok, device->CreateBuffer(format, 3 * format.BytesPerSecond(), buffer, &detail)) << detail;
    const double ahead = SinkAheadUsec();
    EXPECT_GE(ahead, 0);
    EXPECT_LE(ahead, 100000);
    buffer->PlayLooping();
    uint32_t play = 0;
    uint32_t write = 0;
    EXPECT_TRUE(WaitFor([&] {
      buffer->GetCurrentPosition(&play, &write);
      return play >= format.BytesPerSecond() / 20;
    })) << "heard";
  }
}

}  // namespace
