#pragma once
// An index entry of index mode: one index file with its movie list (and that list's
// scheduler) and its audio list. Loading reads the index file, asks for the password of a
// locked recording and loads the files; the first two steps may run on their own first
// (Prepare), so that the user answers the password before the long part of the load.

#include <vector>

#include "core/runtime/StdStr.h"
#include "player/engine/MovieFileList2.h"
#include "player/engine/QlvFile.h"
#include "player/engine/QlvFilePtr.h"

class CObvQlvCore2;
class CQlvAudioFile2;
class CQlvMediaThread;

// The audio files of an entry; the audio scheduler uses them on its thread. Open in the
// core are the current file and, near its end, the one that follows it.
class CAudioFileList2 : public std::vector<CQlvFilePtr<CQlvAudioFile2>> {
 public:
  CAudioFileList2(CObvQlvCore2* engine, const CQlvMediaThread* scheduler)
      : m_Engine(engine), m_Scheduler(scheduler) {}
  ~CAudioFileList2();
  CAudioFileList2(const CAudioFileList2&) = delete;
  CAudioFileList2& operator=(const CAudioFileList2&) = delete;

  void Add(const SFileInformationLite& file);
  void UnloadAll();
  // The file at `t`, made the current one; null before the first or after the last.
  CQlvAudioFile2* FindFileAt(const SObvCoreTime& t);
  bool SwitchFile(CQlvAudioFile2* previous, CQlvAudioFile2* next);
  // The loaded file that follows `file`; null after the last.
  CQlvAudioFile2* FileAfter(const CQlvAudioFile2* file) const;
  // Makes `file` the current one; false keeps the current one.
  bool SwitchTo(CQlvAudioFile2* file);
  // Opens `file` beside the current one and stands it at its first frame, so that its sound
  // can follow at once when play comes to it; null closes the one opened ahead.
  void OpenAhead(CQlvAudioFile2* file);

 private:
  // After the current file changed: one opened ahead that play did not enter is closed.
  void Entered(const CQlvAudioFile2* previous);

  CObvQlvCore2* m_Engine;
  const CQlvMediaThread* m_Scheduler;
  CQlvAudioFile2* m_Current = nullptr;
  CQlvAudioFile2* m_OpenedAhead = nullptr;
};

// Results of an entry's load.
enum : int {
  QLV_ENTRY_LOADED = 0,
  QLV_ENTRY_FAILED = 1,     // index file refused, or the password dialog cancelled
  QLV_ENTRY_DECLINED = 2,   // another password than the batch's
  QLV_ENTRY_CANCELLED = 3,  // of Prepare only: the user gave no password (Load says 1)
  QLV_ENTRY_NO_MOVIE = 5,   // no movie file could be loaded
};

class CQlvIndexFile2 : public CQlvFile {
 public:
  // `audioScheduler`: the thread that plays the entry's sound.
  CQlvIndexFile2(const SFileInformationLite& file, CObvQlvCore2* engine, const CQlvMediaThread* audioScheduler);
  ~CQlvIndexFile2() override;

  // Reads the index file and settles the password (asking the window): on the user-interface
  // thread. QLV_ENTRY_LOADED when the files can be loaded next.
  int Prepare();
  // Prepares (unless done), then loads the movie and audio files; the flag is not used.
  // After Prepare it may run on another thread.
  int Load(bool unused) override;
  // Why the entry did not load, naming its index file; empty while nothing failed.
  const CStdStr& GetFailure() const { return m_Failure; }
  // Whether the entry's recording is locked: its first movie file (first audio file when it
  // has none) carries a password.
  bool HasPassword() const;
  // Whether any of its files carries a password.
  bool HasAnyPassword() const;

  bool SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound) {
    return m_Movies.SelectDewarper(presets, module, presetsFound);
  }
  bool GetDewarper(Dewarper** dewarper) { return m_Movies.GetDewarper(dewarper); }
  bool GetImagePlacement(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    return m_Movies.GetImagePlacement(x, y, width, height);
  }

  CMovieFileList2& GetMovieList() { return m_Movies; }
  CAudioFileList2& GetAudioList() { return m_Audios; }
  const CStdStr& GetRecordingName() const { return m_RecordingName; }
  // One line for each file name of the index file refused for leaving its folder.
  const std::vector<CStdStr>& GetRefusedNames() const { return m_RefusedNames; }

 protected:
  bool PollPause(uint32_t ms) const override;

 private:
  // 0 with the password that opens the probe file, 3 cancelled, 2 declined.
  int AskPassword(const CStdStr& probePath, CStdStr* password);
  int LoadFiles();
  // Keeps the reason, names the index file with it, and logs it.
  int Fail(int result, const CStdStr& reason);

  CMovieFileList2 m_Movies;
  CAudioFileList2 m_Audios;
  CObvQlvCore2* m_Engine2;
  CStdStr m_RecordingName;
  std::vector<CStdStr> m_RefusedNames;
  bool m_Prepared = false;
  CStdStr m_Failure;
};
