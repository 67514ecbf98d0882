#pragma once
// What the main dialog asks of its two playback engines. The select-file engine plays the
// movie, audio and index file chosen in the lists; the index-mode engine plays up to nine
// index entries side by side. Commands return at once (the engines work on their own
// threads and answer through the dialog's listener calls); queries may be made from any
// thread. Adapters over the engines implement these; tests give fakes.

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/ObvCoreTime.h"
#include "core/runtime/StdStr.h"
#include "player/engine/FileInformationLite.h"

class CQlvIndexFile2;
class ILayoutPaneSink;
struct SIndexRangeExport;
struct SSavedFrame;
struct SSelectFileExport;

// An index entry the user left out of a load by not giving its recording's password.
struct SLeftOutEntry {
  std::string IndexPath;
  std::string Reason;  // naming the index file
};

// The properties the dialog shows of the engine's current file.
struct SCurrentFileProperties {
  std::string path;
  SObvCoreTime begin;
  SObvCoreTime end;
  int codec = 8;
  bool movie = false;
};

class ISelectFileEngine {
 public:
  virtual ~ISelectFileEngine() = default;

  // 0 when the engine's thread runs.
  virtual int Initialize() = 0;
  virtual void Uninitialize() = 0;

  // Runs the password check on the calling thread (the user-interface thread); on return the
  // record's password is the one that opened the file.
  // False when the user cancelled the password dialog: nothing was prepared.
  virtual bool Prepare(SFileInformationLite& file) = 0;
  virtual void Play() = 0;
  virtual void PlayFast(int speed) = 0;
  virtual void PlaySlow() = 0;
  virtual void PlayFrame() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Reverse() = 0;
  virtual void ReverseFrame() = 0;
  virtual void ReverseImage(bool reverse) = 0;
  virtual void UnprepareMovie() = 0;
  virtual void UnprepareAudio() = 0;
  virtual void UnprepareIndexFile() = 0;
  virtual bool Synchronize(bool synchronize) = 0;
  // Seeks to the slider support's current time.
  virtual void Goto() = 0;

  virtual int GetState() = 0;
  virtual int GetMode() = 0;
  virtual int GetSpeed() = 0;
  virtual bool IsReverseImage() = 0;
  virtual bool HasMovieFile() = 0;
  virtual bool IsLockedFile() = 0;
  // Whether the movie file stands at its end or at its beginning.
  virtual bool IsMovieReachedEnd() = 0;
  virtual bool IsMovieReachedBegin() = 0;
  // False when there is no current file.
  virtual bool GetCurrentFileProperties(SCurrentFileProperties* properties) = 0;

  // The slider's time model: begin, end and the current time clamped between them.
  virtual void SetBegin(const SObvCoreTime& begin) = 0;
  virtual void SetEnd(const SObvCoreTime& end) = 0;
  virtual SObvCoreTime GetBegin() = 0;
  virtual int32_t GetLength() = 0;
  virtual int32_t GetPosition() = 0;
  virtual void SetCurrent(const SObvCoreTime& current) = 0;

  // For the export and frame saving, asked while the engine stands (stopped or paused).
  // The engine's movie and audio file: their paths and how to read their codecs.
  virtual void GetExportFiles(SSelectFileExport* /*source*/) {}
  // A copy of the current frame of the engine's movie file as it is shown; false without a
  // movie file or a decoded picture.
  virtual bool GetCurrentFrame(SSavedFrame* /*frame*/) { return false; }
};

// The index-mode engine. Its guarded calls do nothing while no entry is loaded.
class IIndexModeEngine {
 public:
  virtual ~IIndexModeEngine() = default;

  // A load in two parts. First, on the window's thread, the entries of the records replace
  // those loaded: their index files are read and the passwords of locked recordings asked for
  // (refused names are shown). An entry whose password the user does not give is left out.
  virtual std::vector<SLeftOutEntry> PrepareLoad(const std::vector<SFileInformationLite>& records) = 0;
  // Then the files of the entries, on a worker while the window shows progress; it asks the
  // window nothing. 1 when the entries were loaded; 0 when a locked entry's password differed
  // from the others' (those entries stay unloaded).
  virtual int CompleteLoad() = 0;
  // Files of the running load and how many are done; any thread.
  virtual void GetLoadProgress(int* done, int* total) = 0;
  virtual void Unload() = 0;
  virtual void PlayIfLoaded(int speed) = 0;
  virtual void PauseIfLoaded() = 0;
  virtual void StopIfLoaded() = 0;
  virtual void PlayFrameIfLoaded(int frames) = 0;
  virtual void GotoIfLoaded(const SObvCoreTime& time) = 0;
  virtual void ReverseImage(bool reverse) = 0;

  virtual int GetState() = 0;
  virtual int GetSpeed() = 0;
  // 6 after a successful load of at least one entry.
  virtual int GetLoadMode() = 0;
  virtual SObvCoreTime GetBeginTime() = 0;
  virtual SObvCoreTime GetEndTime() = 0;
  // The entries in load order; an entry is loaded when its file opened.
  virtual int GetEntryCount() = 0;
  virtual bool IsEntryLoaded(int entry) = 0;
  // The entry's load state (3: not loaded).
  virtual int GetEntryLoadState(const CStdStr& indexPath) = 0;
  virtual bool IsEntryReverseImage(int entry) = 0;
  virtual void SetEntryReverseImage(int entry, bool reverse) = 0;
  // The camera name of the active entry's index file; false with no active entry.
  virtual bool GetActiveEntryCameraName(CStdStr* name) = 0;
  // The index file's path of an entry, for its dewarp presets.
  virtual CStdStr GetEntryPath(int entry) = 0;

  // The panes of the layout view: entry i shows in pane i.
  virtual void AttachViews(const std::vector<ILayoutPaneSink*>& /*panes*/) {}
  // The entry's place in load order; -1 for one the engine does not hold.
  virtual int GetEntryIndex(const CQlvIndexFile2* /*entry*/) { return -1; }
  // The movie file the entry shows at the engine's clock time; false when it has none there.
  virtual bool GetEntryFileProperties(int /*entry*/, SCurrentFileProperties* /*properties*/) { return false; }
  // For the export and frame saving, asked while the engine stands (stopped or paused).
  // The active entry's movie and audio files, the engine's range and the entry's picture
  // (sizes, dewarper, turn); false without an active entry.
  virtual bool GetExportRange(SIndexRangeExport* /*range*/) { return false; }
  // A copy of the picture of the active entry's movie file at the engine's current time, as
  // its pane shows it; false without an entry, a file or a decoded picture.
  virtual bool GetCurrentFrame(SSavedFrame* /*frame*/) { return false; }
};
