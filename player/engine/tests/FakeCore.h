#pragma once
// A scripted core for the engine's tests: movie and audio recordings that move with the
// tick count at the speed the engine sets, frames of a chosen type pattern, and decoders
// that report what they decoded. Thread-safe: the engine's threads call it while the test
// reads it.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/api/ObvCoreDecompressInfo.h"
#include "core/api/ObvCoreUtility.h"
#include "core/runtime/DeviceId.h"
#include "platform/os/Event.h"
#include "platform/os/TickCount.h"
#include "platform/os/Waitable.h"
#include "player/engine/QlvCoreAccess.h"

namespace enginetest {

constexpr int32_t kRecordingStart = 1700000000;

struct SFakeMovie {
  int frames = 25;
  int periodMs = 40;
  std::vector<int> types;  // per frame; empty: all JPEG
  int32_t beginSeconds = kRecordingStart;
  int beginMs = 0;  // past beginSeconds
  bool noEndTime = false;
  int missesAfterOpen = 0;  // fetches that find no frame yet after each open
  double pace = 1;  // the recording's own clock runs this much of the speed set (a core that cannot keep up)
  int handOutAheadMs = 0;  // each picture is handed out this long before the recording's clock comes to it
  // Playing, the recording's clock leaps this far ahead once it comes to `leapAtMs` past its
  // begin (a reader that makes up at once for a while a busy machine held it).
  int leapAtMs = 0;
  int leapMs = 0;
  // After a cue that keeps what was read, this many fetches still hand out the picture the
  // recording stood at before it (a reader that turns to the cue late, its ring not emptied).
  int keptRingFetches = 0;
  // Its reader tells it has read to the end this long before the last picture is handed out.
  int endReadAheadMs = 0;
};

struct SFakeAudio {
  int durationMs = 1000;
  int32_t beginSeconds = kRecordingStart;
  int sampleRate = 8000;
  int codec = 1;
  bool counting = false;  // samples count up from 1 instead of the tone, so a skip or repeat shows
};

struct SFakeFile {
  bool movie = true;
  SFakeMovie movieScript;
  SFakeAudio audioScript;
  std::string password;  // non-empty: locked
};

// One recording as its file camera or file microphone plays it.
struct SFakePlayback {
  SObvCoreTime begin;
  int64_t lastMs = 0;   // position of the last frame, from the begin
  int periodMs = 40;
  double positionMs = 0;
  double ratio = 0;     // recording ms per wall ms
  SObvCoreTime speed = SObvCoreTime::FromSpan(0, 0, 0, 0, 1, 0);  // as last set, which the core tells
  double pace = 1;      // of the ratio, as the recording's clock keeps it
  int handOutAheadMs = 0;
  int endReadAheadMs = 0;
  int64_t leapAtMs = 0;
  int64_t leapMs = 0;  // 0 once it leapt
  uint32_t tick = 0;
  // The oldest frame read since the last cue: as the file camera does, the core reads on from
  // where it was cued (back from there only in reverse play), so a step back stops there.
  int oldest = 0;

  void Advance() {
    const uint32_t now = os::GetTickCount();
    positionMs = std::clamp(positionMs + double(now - tick) * ratio * pace, 0.0, double(lastMs));
    if (leapMs != 0 && ratio > 0 && positionMs >= double(leapAtMs)) {
      positionMs = std::min(positionMs + double(leapMs), double(lastMs));
      leapMs = 0;
    }
    tick = now;
    oldest = std::min(oldest, Index());
  }
  int Index() const { return static_cast<int>(positionMs / periodMs + 1e-9); }
  // The picture a fetch is handed.
  int HandedIndex() const {
    return std::min(static_cast<int>((positionMs + handOutAheadMs) / periodMs + 1e-9), static_cast<int>(lastMs / periodMs));
  }
  SObvCoreTime At(int64_t ms) const {
    SObvCoreTime t = begin;
    t.AddMilliseconds(ms);
    return t;
  }
  int64_t FromTime(const SObvCoreTime& t) const {
    return std::clamp<int64_t>(t.ToMilliseconds() - begin.ToMilliseconds(), 0, lastMs);
  }
};

inline double SpeedRatio(const SObvCoreTime& speed) {
  return double(CObvCoreUtility::ApiTimeToSpan(speed)) / 10000.0 / 1000.0;
}

class CFakeCore;

class CFakeMovieDecoder final : public IQlvMovieDecoder {
 public:
  explicit CFakeMovieDecoder(CFakeCore* core) : m_Core(core) {
    m_Picture.Header.biSize = sizeof(BITMAPINFOHEADER);
    m_Picture.Header.biWidth = 2;
    m_Picture.Header.biHeight = 2;
    m_Picture.Header.biBitCount = 24;
  }
  SObvCoreDecompressInfo* GetPicture() override { return &m_Picture; }
  void ResetPictureCodec() override {}
  bool HasBitmap() override { return m_Decoded; }
  int GetPictureRotation() override { return 0; }
  int GetCurrentFrame(const SObvCoreExtendedId& id, int wanted, SObvCoreTime* time, int* frameIndex) override;
  int GetFrameType() override { return m_FrameType; }
  int DecodeImage(const SObvCoreExtendedId& id) override;
  int RotateImage(int) override;
  void Cleanup() override {
    m_Decoded = false;
    m_Picture.BitmapBits = nullptr;
  }

  int m_FrameType = QLV_FRAME_NONE;
  int m_FetchedIndex = -1;
  bool m_Decoded = false;

 private:
  CFakeCore* m_Core;
  // 2 x 2 pixels; the first byte is the decoded frame's index.
  SObvCoreDecompressInfo m_Picture;
  uint8_t m_Bits[16] = {};
};

class CFakeAudioDecoder final : public IQlvAudioDecoder {
 public:
  explicit CFakeAudioDecoder(CFakeCore* core) : m_Core(core) {}
  int GetCurrentFrame(const SObvCoreExtendedId& id, int lastIndex, int* index) override;
  int GetAudioInfo(SQlvAudioFrame* frame) override;
  int DecodeG7xx() override;
  int DecodeAac() override { return DecodeG7xx(); }

 private:
  CFakeCore* m_Core;
  int m_Index = -1;
  SObvCoreTime m_Time;
  std::vector<int16_t> m_Output;
  bool m_HasOutput = false;
  bool m_Counting = false;
};

class CFakeCore final : public IQlvCoreAccess {
 public:
  CFakeCore() { SetQlvCoreAccess(this); }
  ~CFakeCore() override { SetQlvCoreAccess(nullptr); }

  void AddFile(const std::string& path, const SFakeFile& file) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Files[path] = file;
  }

  // What the movie decoder decoded (frame indexes in order) and the rotations asked for.
  std::vector<int> Decoded() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Decoded;
  }
  int LastDecoded() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Decoded.empty() ? -1 : m_Decoded.back();
  }
  int Rotations() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Rotations;
  }
  int LoadedCount() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return static_cast<int>(m_Open.size());
  }
  int PasswordChecks() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_PasswordChecks;
  }
  // How often each recording was opened, and the most recordings open at once.
  std::map<std::string, int> Opens() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Opens;
  }
  size_t MostOpen() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_MostOpen;
  }

  int CheckPassword(const char* path, const char* password) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_PasswordChecks;
    auto it = m_Files.find(path);
    if (it == m_Files.end()) return 2200;
    if (it->second.password.empty()) return 1;
    return password != nullptr && it->second.password == password ? 1 : 0;
  }

  int LoadFile(EQlvMediaKind kind, SObvCoreExtendedId* id, const char* path) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    auto it = m_Files.find(path);
    if (it == m_Files.end() || it->second.movie != (kind == EQlvMediaKind::Movie)) return 401;
    const int handle = ++m_NextHandle;
    SOpen open;
    open.file = it->second;
    SFakePlayback& p = open.playback;
    if (open.file.movie) {
      const SFakeMovie& m = open.file.movieScript;
      p.begin = SObvCoreTime(m.beginSeconds, 0);
      p.begin.AddMilliseconds(m.beginMs);
      p.periodMs = m.periodMs;
      p.pace = m.pace;
      p.handOutAheadMs = m.handOutAheadMs;
      p.endReadAheadMs = m.endReadAheadMs;
      p.leapAtMs = m.leapAtMs;
      p.leapMs = m.leapMs;
      p.lastMs = int64_t{m.frames - 1} * m.periodMs;
      open.misses = m.missesAfterOpen;
      id->MovieFileId = handle;
    } else {
      const SFakeAudio& a = open.file.audioScript;
      p.begin = SObvCoreTime(a.beginSeconds, 0);
      p.periodMs = 20;
      p.lastMs = a.durationMs - 20;
      id->AudioFileId = handle;
    }
    p.tick = os::GetTickCount();
    m_Open[handle] = open;
    ++m_Opens[path];
    m_MostOpen = std::max(m_MostOpen, m_Open.size());
    return 1;
  }
  int SetPassword(EQlvMediaKind, const SObvCoreExtendedId&, const char*) override { return 1; }
  int UnloadFile(EQlvMediaKind, const SObvCoreExtendedId& id) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Open.erase(Handle(id));
    return 1;
  }
  int GetStartTime(EQlvMediaKind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    *time = open->playback.begin;
    return 1;
  }
  int GetEndTime(EQlvMediaKind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    if (open->file.movie && open->file.movieScript.noEndTime) return 1;
    *time = open->playback.At(open->playback.lastMs);
    return 1;
  }
  // While a gate is set, every cue (of the sound only, with `soundOnly`) waits until it opens
  // (a core call that hangs); `held` is set once a cue waits.
  void SetCueGate(os::CEvent* gate, os::CEvent* held = nullptr, bool soundOnly = false) {
    m_CueHeld.store(held);
    m_GateSoundOnly.store(soundOnly);
    m_CueGate.store(gate);
  }
  // Called before every cue and frame step of a movie, on the thread that moves it: the test
  // holds a scheduler there.
  void SetMoveHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_MoveHook = std::move(hook);
  }
  // Told each answer of the movie decoders to an ask for the current picture, on the engine's
  // threads: the time of the picture handed out, or null when none was.
  using HandOut = std::function<void(const SObvCoreTime*)>;
  void SetHandOutListener(HandOut listener) {
    std::lock_guard<std::mutex> guard(m_HandOutMutex);
    m_HandOut = std::move(listener);
  }
  void NoteHandOut(const SObvCoreTime* picture) {
    std::lock_guard<std::mutex> guard(m_HandOutMutex);
    if (m_HandOut) m_HandOut(picture);
  }
  // The speed (recording ms per wall ms) of each movie recording open now.
  std::vector<double> MovieRatios() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::vector<double> ratios;
    for (const auto& [handle, open] : m_Open) {
      if (open.file.movie) ratios.push_back(open.playback.ratio);
    }
    return ratios;
  }

  int Cue(EQlvMediaKind kind, const SObvCoreExtendedId& id, const SObvCoreTime& time, const SObvCoreTime& speed,
          bool clearBuffer) override {
    if (kind == EQlvMediaKind::Movie) CallMoveHook();
    os::CEvent* gate = m_CueGate.load();
    if (gate != nullptr && (!m_GateSoundOnly.load() || kind == EQlvMediaKind::Audio)) {
      if (os::CEvent* held = m_CueHeld.load()) held->Set();
      os::WaitForSingleObject(*gate, os::kInfinite);
    }
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    if (clearBuffer) {
      open->keptFetches = 0;
    } else if (open->file.movie && open->keptFetches == 0 && open->file.movieScript.keptRingFetches > 0) {
      open->playback.Advance();
      open->keptIndex = open->playback.HandedIndex();
      open->keptFetches = open->file.movieScript.keptRingFetches;
    }
    open->playback.positionMs = double(open->playback.FromTime(time));
    open->playback.ratio = SpeedRatio(speed);
    open->playback.speed = speed;
    open->playback.tick = os::GetTickCount();
    open->playback.oldest = open->playback.Index();
    ++m_Cues;
    return 1;
  }
  int GetCueStatus(EQlvMediaKind, const SObvCoreExtendedId&, int* status) override {
    *status = 1;
    return 1;
  }
  int PlayAtSpeed(EQlvMediaKind, const SObvCoreExtendedId& id, const SObvCoreTime& speed) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    open->playback.Advance();
    open->playback.ratio = SpeedRatio(speed);
    open->playback.speed = speed;
    return 1;
  }
  int StepFrames(EQlvMediaKind kind, const SObvCoreExtendedId& id, int* frames) override {
    if (kind == EQlvMediaKind::Movie) CallMoveHook();
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    SFakePlayback& p = open->playback;
    // As the file camera does, a step counts from the frame shown and holds the recording
    // where it stepped to.
    p.tick = os::GetTickCount();
    p.ratio = 0;
    p.speed = SObvCoreTime::FromSpan(0, 0, 0, 0, 0, 0);
    const int last = static_cast<int>(p.lastMs / p.periodMs);
    const int index = std::clamp(p.Index() + *frames, std::min(p.oldest, p.Index()), last);
    if (index == p.Index()) return 0;
    p.positionMs = double(index) * p.periodMs;
    return 1;
  }
  int GetCurrentTime(EQlvMediaKind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    open->playback.Advance();
    *time = open->playback.At(static_cast<int64_t>(open->playback.positionMs));
    return 1;
  }
  int GetCurrentFrameTime(EQlvMediaKind, const SObvCoreExtendedId& id, SObvCoreTime* time) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    open->playback.Advance();
    *time = open->playback.At(int64_t{open->playback.HandedIndex()} * open->playback.periodMs);
    return 1;
  }
  int IsReachedBegin(EQlvMediaKind, const SObvCoreExtendedId& id) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    return open && open->playback.Index() == 0 ? 1 : 0;
  }
  int IsReachedEnd(EQlvMediaKind, const SObvCoreExtendedId& id) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    return open && open->playback.positionMs + open->playback.endReadAheadMs >= double(open->playback.lastMs) ? 1 : 0;
  }
  int GetAudioPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime* speed) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 0;
    *speed = open->playback.speed;
    return 1;
  }
  int GetTimelapseMode(const SObvCoreExtendedId&) override { return 0; }
  int GetDeviceType(const SObvCoreExtendedId&, int* type) override {
    *type = 46;
    return 1;
  }
  int GetAudioCodec(const SObvCoreExtendedId& id, int* codec) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    *codec = open->file.audioScript.codec;
    return 1;
  }
  int GetChannels(const SObvCoreExtendedId& id, int* channels) override {
    *channels = 1;
    return 1;
  }
  int GetSampleRate(const SObvCoreExtendedId& id, int* rate) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return 100;
    *rate = open->file.audioScript.sampleRate;
    return 1;
  }
  std::unique_ptr<IQlvMovieDecoder> CreateMovieDecoder() override {
    return std::make_unique<CFakeMovieDecoder>(this);
  }
  std::unique_ptr<IQlvAudioDecoder> CreateAudioDecoder() override {
    return std::make_unique<CFakeAudioDecoder>(this);
  }

  // For the decoders.
  bool FetchMovieFrame(const SObvCoreExtendedId& id, int* index, int* type, SObvCoreTime* time) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return false;
    if (open->misses > 0) {
      --open->misses;
      return false;
    }
    open->playback.Advance();
    *index = open->playback.HandedIndex();
    if (open->keptFetches > 0) {
      --open->keptFetches;
      *index = open->keptIndex;
    }
    if (time != nullptr) *time = open->playback.At(int64_t{*index} * open->playback.periodMs);
    const std::vector<int>& types = open->file.movieScript.types;
    *type = types.empty() ? QLV_FRAME_JPEG : types[static_cast<size_t>(*index) % types.size()];
    return true;
  }
  void NoteDecoded(int index) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Decoded.push_back(index);
  }
  void NoteRotation() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_Rotations;
  }
  // The audio frame the microphone stands at, and its time.
  bool AudioPosition(const SObvCoreExtendedId& id, int* index, SObvCoreTime* begin, int* rate,
                     bool* counting = nullptr) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    SOpen* open = Find(id);
    if (!open) return false;
    open->playback.Advance();
    *index = open->playback.Index();
    *begin = open->playback.begin;
    *rate = open->file.audioScript.sampleRate;
    if (counting != nullptr) *counting = open->file.audioScript.counting;
    return true;
  }

 private:
  struct SOpen {
    SFakeFile file;
    SFakePlayback playback;
    int misses = 0;
    int keptFetches = 0;  // still to hand out the picture kept from before a cue
    int keptIndex = 0;
  };
  void CallMoveHook() {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      hook = m_MoveHook;
    }
    if (hook) hook();
  }
  static int Handle(const SObvCoreExtendedId& id) { return id.MovieFileId != 0 ? id.MovieFileId : id.AudioFileId; }
  SOpen* Find(const SObvCoreExtendedId& id) {
    auto it = m_Open.find(Handle(id));
    return it == m_Open.end() ? nullptr : &it->second;
  }

  std::mutex m_Mutex;
  std::mutex m_HandOutMutex;  // taken before the listener's own lock, never under m_Mutex
  HandOut m_HandOut;
  std::atomic<os::CEvent*> m_CueGate{nullptr};
  std::atomic<os::CEvent*> m_CueHeld{nullptr};
  std::atomic<bool> m_GateSoundOnly{false};
  std::function<void()> m_MoveHook;
  std::map<std::string, SFakeFile> m_Files;
  std::map<int, SOpen> m_Open;
  int m_NextHandle = 0;
  std::vector<int> m_Decoded;
  int m_Rotations = 0;
  int m_PasswordChecks = 0;
  int m_Cues = 0;
  std::map<std::string, int> m_Opens;
  size_t m_MostOpen = 0;
};

inline int CFakeMovieDecoder::GetCurrentFrame(const SObvCoreExtendedId& id, int, SObvCoreTime* time, int* frameIndex) {
  int type = QLV_FRAME_NONE;
  if (!m_Core->FetchMovieFrame(id, frameIndex, &type, time)) {
    *frameIndex = -1;
    m_FrameType = QLV_FRAME_NONE;
    m_Core->NoteHandOut(nullptr);
    return 0;
  }
  m_FrameType = type;
  m_FetchedIndex = *frameIndex;
  m_Core->NoteHandOut(time);
  return 1;
}

inline int CFakeMovieDecoder::DecodeImage(const SObvCoreExtendedId&) {
  m_Decoded = true;
  m_Bits[0] = static_cast<uint8_t>(m_FetchedIndex);
  m_Picture.BitmapBits = m_Bits;
  m_Core->NoteDecoded(m_FetchedIndex);
  return 1;
}

inline int CFakeMovieDecoder::RotateImage(int) {
  m_Core->NoteRotation();
  return 1;
}

inline int CFakeAudioDecoder::GetCurrentFrame(const SObvCoreExtendedId& id, int lastIndex, int* index) {
  int current = 0;
  SObvCoreTime begin;
  int rate = 0;
  if (!m_Core->AudioPosition(id, &current, &begin, &rate, &m_Counting)) {
    *index = -1;
    return 0;
  }
  // The frames read since the last one taken, one per call.
  *index = lastIndex >= 0 && lastIndex < current ? lastIndex + 1 : current;
  m_Index = *index;
  m_Time = begin;
  m_Time.AddMilliseconds(int64_t{*index} * 20);
  m_Output.assign(static_cast<size_t>(rate / 50), 0);
  m_HasOutput = false;
  return 1;
}

inline int CFakeAudioDecoder::GetAudioInfo(SQlvAudioFrame* frame) {
  frame->time = m_Time;
  frame->codec = 1;
  frame->output = m_HasOutput ? reinterpret_cast<const uint8_t*>(m_Output.data()) : nullptr;
  frame->outputLength = m_HasOutput ? static_cast<int32_t>(m_Output.size()) : -1;
  return 1;
}

// A 1 kHz tone, continuous across frames.
inline int CFakeAudioDecoder::DecodeG7xx() {
  const size_t n = m_Output.size();
  for (size_t i = 0; i < n; ++i) {
    const double t = double(size_t(m_Index) * n + i) / double(n * 50);
    m_Output[i] = m_Counting ? static_cast<int16_t>((size_t(m_Index) * n + i) % 30000 + 1)
                             : static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
  }
  m_HasOutput = true;
  return 1;
}

}  // namespace enginetest
