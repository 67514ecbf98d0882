#pragma once
// The index-mode engine as the main dialog drives it: the engine, with the dialog answering
// its state changes, time codes and password requests.

#include <vector>

#include "player/app/PlayerEngines.h"
#include "player/engine/IndexModeListeners.h"
#include "player/engine/ObvQlvCore2.h"

class CObvFilePlayerMain;
class CQlvMovieFile2;
class ILayoutPaneSink;

class CIndexModeEngine : public IIndexModeEngine,
                         private IPlayerStateChangeListener,
                         private IMovieTimeCodeListener,
                         private IPasswordRequestListener {
 public:
  CIndexModeEngine();
  ~CIndexModeEngine() override;
  // The dialog that listens; set before the first load.
  void AttachDialog(CObvFilePlayerMain* dialog) { m_Dialog = dialog; }
  // Binds the loaded entries to the layout's panes, in order.
  void AttachViews(const std::vector<ILayoutPaneSink*>& views) { m_Core.AttachViews(views); }
  CObvQlvCore2& Core() { return m_Core; }

  std::vector<SLeftOutEntry> PrepareLoad(const std::vector<SFileInformationLite>& records) override;
  int CompleteLoad() override;
  void GetLoadProgress(int* done, int* total) override { m_Core.GetLoadProgress(done, total); }
  void Unload() override { m_Core.Unload(); }
  void PlayIfLoaded(int speed) override { m_Core.PlayIfLoaded(speed); }
  void PauseIfLoaded() override { m_Core.PauseIfLoaded(); }
  void StopIfLoaded() override { m_Core.StopIfLoaded(); }
  void PlayFrameIfLoaded(int frames) override { m_Core.PlayFrameIfLoaded(frames); }
  void GotoIfLoaded(const SObvCoreTime& time) override { m_Core.GotoIfLoaded(time); }
  void ReverseImage(bool reverse) override { m_Core.ReverseImage(reverse); }
  int GetState() override { return m_Core.GetState(); }
  int GetSpeed() override { return m_Core.GetSpeed(); }
  int GetLoadMode() override { return m_Core.GetLoadMode(); }
  SObvCoreTime GetBeginTime() override { return m_Core.GetBeginTime(); }
  SObvCoreTime GetEndTime() override { return m_Core.GetEndTime(); }
  int GetEntryCount() override;
  bool IsEntryLoaded(int entry) override;
  int GetEntryLoadState(const CStdStr& indexPath) override;
  bool IsEntryReverseImage(int entry) override;
  void SetEntryReverseImage(int entry, bool reverse) override;
  bool GetActiveEntryCameraName(CStdStr* name) override;
  CStdStr GetEntryPath(int entry) override;
  int GetEntryIndex(const CQlvIndexFile2* entry) override;
  bool GetEntryFileProperties(int entry, SCurrentFileProperties* properties) override;
  bool GetExportRange(SIndexRangeExport* range) override;
  bool GetCurrentFrame(SSavedFrame* frame) override;

 private:
  void ChangeState(CObvQlvCore2* engine) override;
  void ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) override;
  intptr_t RequestPassword(char* buffer, intptr_t code) override;
  CQlvIndexFile2* Entry(int entry);
  // The movie file an entry shows at the engine's clock time, or null.
  CQlvMovieFile2* FileAtClock(CQlvIndexFile2* entry);

  CObvFilePlayerMain* m_Dialog = nullptr;
  CObvQlvCore2 m_Core;
};
