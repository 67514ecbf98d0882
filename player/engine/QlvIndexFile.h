#pragma once
// An index file (".qlx") in the select-file engine: the movie and audio files it lists play
// as one continuous recording on one clock, one file of each kind loaded at a time. The
// clock jumps over gaps between movie files. Every operation runs on the engine's core
// thread.

#include <cstdint>

#include "player/engine/MediaFileList.h"
#include "player/engine/PlaybackClock.h"
#include "player/engine/QlvFile.h"
#include "player/engine/TickCountMgr.h"

class CQlvMovieFile;
class CQlvAudioFile;

class CQlvIndexFile : public CQlvFile, public CTickCountMgr {
 public:
  CQlvIndexFile(const SFileInformationLite& file, CObvQlvCore* engine);
  ~CQlvIndexFile() override;

  // Reads the index file, lists its files and loads the first of each kind: 0, or 1 (prepare
  // error 104 reported) when the index file cannot be read.
  virtual int Load();
  int Load(bool) override { return QLV_FILE_OK; }
  int SetupPlayback() override { return QLV_FILE_OK; }
  int Unload() override { return QLV_FILE_OK; }
  int Play() override;
  int PlaySlow() override;
  int PlayFrame(int frames) override;
  int Stop() override;
  int Pause() override;
  int Goto(const SObvCoreTime& time) override;
  int OnPlayTimer(bool continuePlayback) override;
  int ContinuePlayback(bool) override { return QLV_FILE_OK; }
  int StartTimer(uint32_t delay) override;
  void StopTimer() override;
  SObvCoreTime GetCurrentTime() override { return SObvCoreTime(); }
  // Shows the picture and queues the sound of `time` in the current files.
  virtual int UpdateAt(const SObvCoreTime& time, bool* sameFrame);
  // Drops the sound queued ahead of what was heard, for the control that comes.
  void DropQueuedSound();

  const CMediaFileList<CQlvMovieFile>& GetMovies() const { return m_Movies; }
  const CMediaFileList<CQlvAudioFile>& GetAudios() const { return m_Audios; }
  SObvCoreTime GetClockTime() const { return m_Clock.time; }

 private:
  int PlayAt(const SObvCoreTime& speed, bool audioFirst);
  // False at the end of the index, or when the next file does not load; `time` moves over
  // a gap to the next file's begin (backwards: to the previous file's end).
  bool StepForward(SObvCoreTime& time);
  bool StepBackward(SObvCoreTime& time);
  // A file the clock moved into while playing plays on at the speed of the one before.
  void KeepPlaying();
  // Once a play: shows the current file's picture where play ends; false when shown already.
  bool ShowEdgePicture(int speed);

  CMediaFileList<CQlvMovieFile> m_Movies;
  CMediaFileList<CQlvAudioFile> m_Audios;
  uint32_t m_IndexTimerId = 0;
  bool m_IndexTimerRunning = false;
  SPlaybackClock m_Clock;
  bool m_EdgeShown = false;
};
