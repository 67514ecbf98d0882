#include "platform/sound/VirtualSoundClock.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/sound/SoundRing.h"
#include "platform/sound/SoundSystem.h"

namespace sound {

class CVirtualOutput;

class CVirtualSoundState {
 public:
  std::mutex Mutex;
  bool Available = true;
  std::vector<CVirtualOutput*> Outputs;
  std::vector<uint8_t> Played;
};

namespace {

std::mutex g_InstallMutex;
std::shared_ptr<CVirtualSoundState> g_Installed;

}  // namespace

class CVirtualOutput : public CSoundOutput {
 public:
  CVirtualOutput(std::shared_ptr<CVirtualSoundState> state, std::shared_ptr<CSoundRing> ring)
      : m_State(std::move(state)), m_Ring(std::move(ring)) {
    std::lock_guard<std::mutex> guard(m_State->Mutex);
    m_State->Outputs.push_back(this);
  }
  ~CVirtualOutput() override {
    std::lock_guard<std::mutex> guard(m_State->Mutex);
    std::erase(m_State->Outputs, this);
  }

  // The ring's playing flag is all there is to starting and stopping.
  void Start() override {}
  void Stop() override {}

  // Under the state's mutex.
  void Advance(uint32_t milliseconds, std::vector<uint8_t>& played) {
    if (!m_Ring->IsPlaying()) return;
    m_Thousandths += static_cast<uint64_t>(milliseconds) * m_Ring->Format().SamplesPerSecond;
    const uint64_t frames = m_Thousandths / 1000;
    m_Thousandths %= 1000;
    const size_t start = played.size();
    played.resize(start + frames * m_Ring->Format().BlockAlign());
    if (!m_Ring->Render(played.data() + start, static_cast<uint32_t>(played.size() - start)))
      played.resize(start);  // stopped meanwhile
  }

 private:
  std::shared_ptr<CVirtualSoundState> m_State;
  std::shared_ptr<CSoundRing> m_Ring;
  uint64_t m_Thousandths = 0;  // sample frames × 1000 not yet played
};

namespace {

class CVirtualSoundSystem : public CSoundSystem {
 public:
  explicit CVirtualSoundSystem(std::shared_ptr<CVirtualSoundState> state) : m_State(std::move(state)) {}

  ESoundResult OpenOutput(const std::shared_ptr<CSoundRing>& ring, std::unique_ptr<CSoundOutput>& output,
                          std::string*) override {
    output = std::make_unique<CVirtualOutput>(m_State, ring);
    return ESoundResult::Ok;
  }

 private:
  std::shared_ptr<CVirtualSoundState> m_State;
};

}  // namespace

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
  if (g_Installed == m_State) g_Installed.reset();
}

void CVirtualSoundClock::SetDeviceAvailable(bool available) {
  std::lock_guard<std::mutex> guard(m_State->Mutex);
  m_State->Available = available;
}

void CVirtualSoundClock::Advance(uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(m_State->Mutex);
  for (CVirtualOutput* output : m_State->Outputs) output->Advance(milliseconds, m_State->Played);
}

std::vector<uint8_t> CVirtualSoundClock::TakePlayed() {
  std::lock_guard<std::mutex> guard(m_State->Mutex);
  return std::exchange(m_State->Played, {});
}

}  // namespace sound
