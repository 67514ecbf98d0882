#pragma once
// Where the file objects report that their recording reached its beginning or its end. The
// engine decides from both flags together what happens next (one file may wait at its end
// for the other).

class IObvMovieAudioBeginEndListener {
 public:
  enum : int { FLAG_NONE = 0, FLAG_BEGIN = 1, FLAG_END = 2 };

  IObvMovieAudioBeginEndListener() = default;
  virtual ~IObvMovieAudioBeginEndListener() = default;

  virtual void OnBeginEnd(int movieFlag, int audioFlag) = 0;

  void SetMovieBegin() { SetMovieFlag(FLAG_BEGIN); }
  void SetMovieEnd() { SetMovieFlag(FLAG_END); }
  void SetAudioBegin() { SetAudioFlag(FLAG_BEGIN); }
  void SetAudioEnd() { SetAudioFlag(FLAG_END); }
  void ClearMovieFlag() { m_MovieFlag = FLAG_NONE; }
  void ClearAudioFlag() { m_AudioFlag = FLAG_NONE; }
  void ClearFlags() {
    m_MovieFlag = FLAG_NONE;
    m_AudioFlag = FLAG_NONE;
  }
  int GetMovieFlag() const { return m_MovieFlag; }
  int GetAudioFlag() const { return m_AudioFlag; }

 private:
  void SetMovieFlag(int flag) {
    m_MovieFlag = flag;
    OnBeginEnd(flag, m_AudioFlag);
  }
  void SetAudioFlag(int flag) {
    m_AudioFlag = flag;
    OnBeginEnd(m_MovieFlag, flag);
  }

  int m_MovieFlag = FLAG_NONE;
  int m_AudioFlag = FLAG_NONE;
};
