/*
 * Answers the engine interfaces with fixed values, so a caller can hold an engine object and send
 * it commands as usual. The file engine's only state is its three times, shared by the slider
 * methods under a lock. The index engine has no state at all: no entries, empty times and a load
 * state of 0.
 */
#pragma once
// Engines that play nothing, standing in where the player has no engine of that kind: every
// command is ignored and nothing ever loads. The time model of the slider works as in a
// real engine.

#include <mutex>

#include "player/app/PlayerEngines.h"

class CNullSelectFileEngine : public ISelectFileEngine {
 public:
  int Initialize() override { return 0; }
  void Uninitialize() override {}
  // Reports success although nothing is opened; HasMovieFile still returns false, so that is the
  // call that tells whether there is a picture.
  bool Prepare(SFileInformationLite&) override { return true; }
  void Play() override {}
  void PlayFast(int) override {}
  void PlaySlow() override {}
  void PlayFrame() override {}
  void Stop() override {}
  void Pause() override {}
  void Reverse() override {}
  void ReverseFrame() override {}
  void ReverseImage(bool) override {}
  void UnprepareMovie() override {}
  void UnprepareAudio() override {}
  void UnprepareIndexFile() override {}
  bool Synchronize(bool) override { return true; }
  void Goto() override {}
  int GetState() override { return 0; }
  int GetMode() override { return 0; }
  int GetSpeed() override { return 0; }
  bool IsReverseImage() override { return false; }
  bool HasMovieFile() override { return false; }
  bool IsLockedFile() override { return false; }
  bool IsMovieReachedEnd() override { return false; }
  bool IsMovieReachedBegin() override { return false; }
  bool GetCurrentFileProperties(SCurrentFileProperties*) override { return false; }

  void SetBegin(const SObvCoreTime& begin) override;
  void SetEnd(const SObvCoreTime& end) override;
  SObvCoreTime GetBegin() override;
  int32_t GetLength() override;
  int32_t GetPosition() override;
  void SetCurrent(const SObvCoreTime& current) override;

 private:
  // Guards the three times below. It is not recursive, so a method that holds it must not call
  // another one that takes it; GetLength and GetPosition read the fields directly.
  std::mutex m_Lock;
  SObvCoreTime m_Begin;
  SObvCoreTime m_End;
  // Clamped only when it is set; a later SetBegin or SetEnd does not move it.
  SObvCoreTime m_Current;
};

class CNullIndexModeEngine : public IIndexModeEngine {
 public:
  std::vector<SLeftOutEntry> PrepareLoad(const std::vector<SFileInformationLite>&) override { return {}; }
  int CompleteLoad() override { return 1; }
  // Both counts are written, so a caller that works out a percentage has to allow for a total of
  // 0.
  void GetLoadProgress(int* done, int* total) override { *done = *total = 0; }
  void Unload() override {}
  void PlayIfLoaded(int) override {}
  void PauseIfLoaded() override {}
  void StopIfLoaded() override {}
  void PlayFrameIfLoaded(int) override {}
  void GotoIfLoaded(const SObvCoreTime&) override {}
  void ReverseImage(bool) override {}
  int GetState() override { return 0; }
  int GetSpeed() override { return 0; }
  int GetLoadMode() override { return 0; }
  SObvCoreTime GetBeginTime() override { return {}; }
  SObvCoreTime GetEndTime() override { return {}; }
  int GetEntryCount() override { return 0; }
  bool IsEntryLoaded(int) override { return false; }
  int GetEntryLoadState(const CStdStr&) override { return 0; }
  bool IsEntryReverseImage(int) override { return false; }
  void SetEntryReverseImage(int, bool) override {}
  bool GetActiveEntryCameraName(CStdStr*) override { return false; }
  CStdStr GetEntryPath(int) override { return {}; }
};
