#pragma once
// The engine's listener in tests: keeps every report and lets the test wait for one.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "player/engine/ObvQlvCore.h"
#include "player/engine/tests/FakeCore.h"

namespace enginetest {

struct SShownPicture {
  int frame;  // the frame the fake decoder decoded last
  int state;  // the engine's state when it was shown
};

class CRecordingListener final : public IObvQlvCoreListener {
 public:
  explicit CRecordingListener(CFakeCore* core) : m_Core(core) {}

  void ChangePlayState(int oldState, int newState) override {
    Record([&] {
      m_States.push_back(newState);
      m_State = newState;
    });
  }
  void UpdateImage(SObvCoreDecompressInfo*) override {
    const int frame = m_Core->LastDecoded();
    Record([&] { m_Pictures.push_back({frame, m_State}); });
  }
  void ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end) override {
    Record([&] { m_Ranges.emplace_back(begin.ToMilliseconds(), end.ToMilliseconds()); });
  }
  void ChangeMovieTimeCode(const SObvCoreTime& time) override {
    Record([&] {
      m_MovieCodes.push_back(time.ToMilliseconds());
      m_LastMovieCode = time.ToMilliseconds();
    });
  }
  void ChangeAudioTimeCode(const SObvCoreTime& time) override {
    Record([&] {
      m_AudioCodes.push_back(time.ToMilliseconds());
      m_AudioMovieOffsets.push_back(time.ToMilliseconds() - m_LastMovieCode);
    });
  }
  void ChangePlayMode(int mode) override { Record([&] { m_Modes.push_back(mode); }); }
  void NotifyPrepareError(int code) override { Record([&] { m_Errors.push_back(code); }); }
  int RequestPassword(CStdStr* password) override {
    std::lock_guard<std::mutex> guard(m_Mutex);
    ++m_PasswordRequests;
    if (m_PasswordAnswers.empty()) return 1;
    *password = m_PasswordAnswers.front();
    m_PasswordAnswers.pop_front();
    return 0;
  }

  // Answers of the password requests to come; none left means cancel.
  void AnswerPasswords(std::deque<CStdStr> answers) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_PasswordAnswers = std::move(answers);
  }

  // Waits until `done` holds (under the listener's lock); false after a long guard time
  // (a hang, never a speed check).
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), done);
  }
  bool WaitForState(int state, size_t fromIndex = 0) {
    return WaitFor([&] {
      for (size_t i = fromIndex; i < m_States.size(); ++i) {
        if (m_States[i] == state) return true;
      }
      return false;
    });
  }
  template <typename F>
  auto Read(F read) {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return read();
  }
  size_t StateCount() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_States.size();
  }

  // Read under Read()/WaitFor() only.
  std::vector<int> m_States;
  std::vector<int> m_Modes;
  std::vector<int> m_Errors;
  std::vector<SShownPicture> m_Pictures;
  std::vector<std::pair<int64_t, int64_t>> m_Ranges;
  std::vector<int64_t> m_MovieCodes;
  std::vector<int64_t> m_AudioCodes;
  std::vector<int64_t> m_AudioMovieOffsets;
  int m_PasswordRequests = 0;

 private:
  void Record(const std::function<void()>& change) {
    {
      std::lock_guard<std::mutex> guard(m_Mutex);
      change();
    }
    m_Changed.notify_all();
  }

  CFakeCore* m_Core;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::deque<CStdStr> m_PasswordAnswers;
  int m_State = 0;
  int64_t m_LastMovieCode = 0;
};

}  // namespace enginetest
