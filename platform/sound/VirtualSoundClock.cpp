/*
 * Plays sound rings without hardware: a test's Advance lets each device pull the bytes that much
 * time calls for and append what was played to one shared buffer, which TakePlayed empties. The
 * clock, the sound system and the outputs share one state, so open buffers outlive the clock.
 * OpenOutput puts a ring on a new device or on a matching kept one; destroying the output takes
 * the ring away and keeps the device. The state's mutex covers devices, settings and played bytes,
 * while a separate one covers only which clock is installed.
 */
#include "platform/sound/VirtualSoundClock.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundSystem.h"

namespace sound {

// One virtual device: the ring it plays (none while it is kept for a next buffer) and, for a
// server-like device, what it took and holds.
struct SVirtualDevice {
  SPcmFormat Format;
  std::shared_ptr<CSoundRing> Ring;
  bool Kept = false;
  // Server-like (SetServerLike); all 0 for a device that plays what it takes at once.
  uint32_t PullFrames = 0;
  // The level that refilling must reach. Pulls are whole, so Held can end above it: 1550 held of
  // 1600, with pulls of 80, becomes 1630.
  uint32_t HeldFrames = 0;
  uint64_t StartFrames = 0;  // still to pass before it plays
  // Stays false while the ring refuses, so the first pull is tried again as the start delay runs
  // on.
  bool FirstPulled = false;
  std::deque<uint8_t> Held;
  // The remainder carries over so that short steps lose no time: at 44100 Hz, 1 ms plays 44 frames
  // and leaves 100, and the tenth such call reaches 45000 and plays 45.
  uint64_t Thousandths = 0;  // sample frames × 1000 not yet played

  bool IsServerLike() const { return PullFrames > 0; }
  uint32_t HeldCount() const { return static_cast<uint32_t>(Held.size() / Format.BlockAlign()); }

  // Appends to Held only when the ring gave sound; without a ring, or when it refuses, Held is
  // unchanged and false ends the refilling.
  bool Pull(uint32_t frames) {
    std::vector<uint8_t> bytes(size_t{frames} * Format.BlockAlign());
    if (!Ring || !Ring->Render(bytes.data(), static_cast<uint32_t>(bytes.size()))) return false;
    Held.insert(Held.end(), bytes.begin(), bytes.end());
    return true;
  }

  void Advance(uint32_t milliseconds, std::vector<uint8_t>& played) {
    if (!IsServerLike()) {
      if (!Ring || !Ring->IsPlaying()) return;
      Thousandths += static_cast<uint64_t>(milliseconds) * Format.SamplesPerSecond;
      const uint64_t frames = Thousandths / 1000;
      Thousandths %= 1000;
      const size_t start = played.size();
      played.resize(start + frames * Format.BlockAlign());
      if (!Ring->Render(played.data() + start, static_cast<uint32_t>(played.size() - start)))
        played.resize(start);  // stopped meanwhile
      return;
    }
    // Unlike above, time counts here whether or not the ring plays, so a stopped or kept device
    // still plays out what it holds.
    Thousandths += static_cast<uint64_t>(milliseconds) * Format.SamplesPerSecond;
    uint64_t frames = Thousandths / 1000;
    Thousandths %= 1000;
    while (frames > 0) {
      if (StartFrames > 0) {
        if (!FirstPulled) FirstPulled = Pull(PullFrames);
        const uint64_t waited = std::min(frames, StartFrames);
        StartFrames -= waited;
        frames -= waited;
        continue;
      }
      // A period played, then what it holds filled up again.
      const uint64_t step = std::min<uint64_t>(frames, PullFrames);
      // With pulls of 80 frames and 1600 to hold, the first period plays the 80 pulled at the
      // start, then twenty pulls fill it up. When less is held than the step, the whole step still
      // passes but only the held bytes reach the played sound.
      const size_t bytes = static_cast<size_t>(std::min<uint64_t>(step, HeldCount())) * Format.BlockAlign();
      played.insert(played.end(), Held.begin(), Held.begin() + static_cast<long>(bytes));
      Held.erase(Held.begin(), Held.begin() + static_cast<long>(bytes));
      frames -= step;
      while (HeldCount() < HeldFrames && Pull(PullFrames)) {
      }
    }
  }
};

class CVirtualSoundState {
 public:
  std::mutex Mutex;
  bool Available = true;
  uint32_t StartMs = 0;
  uint32_t PullMs = 0;
  uint32_t HeldMs = 0;
  std::vector<std::shared_ptr<SVirtualDevice>> Devices;  // in use and kept
  std::vector<uint8_t> Played;
};

namespace {

// Guards the pointer below, not the state it points to.
std::mutex g_InstallMutex;
std::shared_ptr<CVirtualSoundState> g_Installed;

// Devices of two formats at most are kept, as on the real device.
constexpr size_t kMostKept = 2;

}  // namespace

class CVirtualOutput : public CSoundOutput {
 public:
  CVirtualOutput(std::shared_ptr<CVirtualSoundState> state, std::shared_ptr<SVirtualDevice> device)
      : m_State(std::move(state)), m_Device(std::move(device)) {}
  // Runs under the state's mutex, so no Advance is pulling from the ring while it is taken away.
  // Held and the remaining start delay stay with the device for its next buffer.
  ~CVirtualOutput() override {
    std::lock_guard<std::mutex> guard(m_State->Mutex);
    m_Device->Ring.reset();
    m_Device->Kept = true;
    size_t kept = 0;
    for (const auto& device : m_State->Devices) kept += device->Kept ? 1 : 0;
    if (kept > kMostKept) {
      // Devices stand in order of creation, so this finds the one made first. One erasure is
      // enough, since each output's end adds a single kept device.
      const auto oldest = std::find_if(m_State->Devices.begin(), m_State->Devices.end(),
                                       [](const auto& device) { return device->Kept; });
      m_State->Devices.erase(oldest);
    }
  }

  // The ring's playing flag is all there is to starting and stopping.
  void Start() override {}
  void Stop() override {}

 private:
  std::shared_ptr<CVirtualSoundState> m_State;
  std::shared_ptr<SVirtualDevice> m_Device;
};

namespace {

class CVirtualSoundSystem : public CSoundSystem {
 public:
  explicit CVirtualSoundSystem(std::shared_ptr<CVirtualSoundState> state) : m_State(std::move(state)) {}

  ESoundResult OpenOutput(const std::shared_ptr<CSoundRing>& ring, std::unique_ptr<CSoundOutput>& output,
                          std::string*) override {
    std::lock_guard<std::mutex> guard(m_State->Mutex);
    const SPcmFormat& format = ring->Format();
    const uint32_t rate = format.SamplesPerSecond;
    // Widened before multiplying: 100000 ms at 48000 Hz is 4.8 billion, more than 32 bits hold.
    const uint32_t pullFrames = static_cast<uint32_t>(uint64_t{m_State->PullMs} * rate / 1000);
    const uint32_t heldFrames = static_cast<uint32_t>(uint64_t{m_State->HeldMs} * rate / 1000);
    std::shared_ptr<SVirtualDevice> device;
    // The pull and hold sizes must match too, so a device made under other SetServerLike values is
    // not reused. The start delay is not compared: a reused device has only what is left of its
    // own.
    for (const auto& kept : m_State->Devices) {
      if (kept->Kept && kept->Format.Channels == format.Channels && kept->Format.SamplesPerSecond == rate &&
          kept->PullFrames == pullFrames && kept->HeldFrames == heldFrames) {
        device = kept;
        break;
      }
    }
    if (device == nullptr) {
      device = std::make_shared<SVirtualDevice>();
      device->Format = format;
      device->PullFrames = pullFrames;
      device->HeldFrames = heldFrames;
      device->StartFrames = uint64_t{m_State->StartMs} * rate / 1000;
      m_State->Devices.push_back(device);
    }
    device->Kept = false;
    device->Ring = ring;
    output = std::make_unique<CVirtualOutput>(m_State, device);
    return ESoundResult::Ok;
  }

 private:
  std::shared_ptr<CVirtualSoundState> m_State;
};

}  // namespace

// True means a clock is installed and `result` is set, even to NoDevice; on false the arguments
// are untouched.
bool OpenVirtualSoundSystem(std::shared_ptr<CSoundSystem>& system, ESoundResult& result, std::string* detail) {
  std::shared_ptr<CVirtualSoundState> state;
  {
    std::lock_guard<std::mutex> guard(g_InstallMutex);
    state = g_Installed;
  }
  if (state == nullptr) return false;
  std::lock_guard<std::mutex> guard(state->Mutex);
  if (!state->Available) {
    if (detail != nullptr) *detail = "no sound device (virtual clock)";
    result = ESoundResult::NoDevice;
  } else {
    system = std::make_shared<CVirtualSoundSystem>(state);
    result = ESoundResult::Ok;
  }
  return true;
}

CVirtualSoundClock::CVirtualSoundClock() : m_State(std::make_shared<CVirtualSoundState>()) {
  std::lock_guard<std::mutex> guard(g_InstallMutex);
  g_Installed = m_State;
}

CVirtualSoundClock::~CVirtualSoundClock() {
  std::lock_guard<std::mutex> guard(g_InstallMutex);
  // A clock installed later stays in place when an earlier one goes.
  if (g_Installed == m_State) g_Installed.reset();
}

void CVirtualSoundClock::SetDeviceAvailable(bool available) {
  std::lock_guard<std::mutex> guard(m_State->Mutex);
  m_State->Available = available;
}

// Takes effect in OpenOutput, which turns the times into frames at the ring's rate; existing
// devices keep their sizes.
void CVirtualSoundClock::SetServerLike(uint32_t startMs, uint32_t pullMs, uint32_t heldMs) {
  std::lock_guard<std::mutex> guard(m_State->Mutex);
  m_State->StartMs = startMs;
  m_State->PullMs = pullMs;
  m_State->HeldMs = heldMs;
}

void CVirtualSoundClock::Advance(uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(m_State->Mutex);
  for (const auto& device : m_State->Devices) device->Advance(milliseconds, m_State->Played);
}

std::vector<uint8_t> CVirtualSoundClock::TakePlayed() {
  std::lock_guard<std::mutex> guard(m_State->Mutex);
  return std::exchange(m_State->Played, {});
}

}  // namespace sound
