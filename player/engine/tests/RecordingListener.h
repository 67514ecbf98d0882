#pragma once
// The engine's listener in tests: keeps every report and lets the test wait for one.

#include <deque>
#include <vector>

#include "player/engine/ObvQlvCore.h"
#include "player/engine/tests/FakeCore.h"
#include "player/engine/tests/ReportWaiter.h"

namespace enginetest {

struct SShownPicture {
  int frame;  // the frame the fake decoder decoded last
  int state;  // the engine's state when it was shown
};

class CRecordingListener final : public IObvQlvCoreListener, public CReportWaiter {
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
    return Read([&] {
      ++m_PasswordRequests;
      if (m_PasswordAnswers.empty()) return 1;
      *password = m_PasswordAnswers.front();
      m_PasswordAnswers.pop_front();
      return 0;
    });
  }

  // Answers of the password requests to come; none left means cancel.
  void AnswerPasswords(std::deque<CStdStr> answers) {
    Read([&] { m_PasswordAnswers = std::move(answers); });
  }

  // Read under Read()/WaitFor() only.
  std::vector<int> m_Modes;
  std::vector<int> m_Errors;
  std::vector<SShownPicture> m_Pictures;
  std::vector<std::pair<int64_t, int64_t>> m_Ranges;
  std::vector<int64_t> m_MovieCodes;
  std::vector<int64_t> m_AudioCodes;
  std::vector<int64_t> m_AudioMovieOffsets;
  int m_PasswordRequests = 0;

 private:
  CFakeCore* m_Core;
  std::deque<CStdStr> m_PasswordAnswers;
  int m_State = 0;
  int64_t m_LastMovieCode = 0;
};

}  // namespace enginetest
