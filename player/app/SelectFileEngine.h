#pragma once
// The select-file engine as the main dialog drives it: the engine, with the dialog as its
// listener. Frames are handed to the dialog as 24-bit rows on the engine's thread.

#include <memory>
#include <mutex>

#include "player/app/PlayerEngines.h"
#include "player/engine/ObvQlvCore.h"

class CObvCommonLog;
class CObvFilePlayerMain;
class CQlvMovieFile;

class CSelectFileEngine : public ISelectFileEngine, private IObvQlvCoreListener {
 public:
  explicit CSelectFileEngine(CObvCommonLog* log);
  ~CSelectFileEngine() override;
  // The dialog that listens; set before the engine is initialised.
  void AttachDialog(CObvFilePlayerMain* dialog) { m_Dialog = dialog; }

  int Initialize() override { return m_Core.Initialize(); }
  void Uninitialize() override { m_Core.Uninitialize(); }
  bool Prepare(SFileInformationLite& file) override { return m_Core.Prepare(file); }
  void Play() override { m_Core.Play(); }
  void PlayFast(int speed) override { m_Core.PlayFast(speed); }
  void PlaySlow() override { m_Core.PlaySlow(); }
  void PlayFrame() override { m_Core.PlayFrame(); }
  void Stop() override { m_Core.Stop(); }
  void Pause() override { m_Core.Pause(); }
  void Reverse() override { m_Core.Reverse(); }
  void ReverseFrame() override { m_Core.ReverseFrame(); }
  void ReverseImage(bool reverse) override { m_Core.ReverseImage(reverse); }
  void UnprepareMovie() override { m_Core.UnprepareMovie(); }
  void UnprepareAudio() override { m_Core.UnprepareAudio(); }
  void UnprepareIndexFile() override { m_Core.UnprepareIndexFile(); }
  bool Synchronize(bool synchronize) override { return m_Core.Synchronize(synchronize); }
  void Goto() override { m_Core.Goto(); }
  int GetState() override { return m_Core.GetState(); }
  int GetMode() override { return m_Core.GetMode(); }
  int GetSpeed() override { return m_Core.GetSpeed(); }
  bool IsReverseImage() override { return m_Core.IsReverseImage(); }
  bool HasMovieFile() override { return m_Core.HasMovieFile(); }
  bool IsLockedFile() override { return m_Core.IsLockedFile(); }
  bool IsMovieReachedEnd() override;
  bool IsMovieReachedBegin() override;
  bool GetCurrentFileProperties(SCurrentFileProperties* properties) override;
  void SetBegin(const SObvCoreTime& begin) override { m_Core.SetBegin(begin); }
  void SetEnd(const SObvCoreTime& end) override { m_Core.SetEnd(end); }
  SObvCoreTime GetBegin() override { return m_Core.GetBegin(); }
  int32_t GetLength() override { return m_Core.GetLength(); }
  int32_t GetPosition() override { return m_Core.GetPosition(); }
  void SetCurrent(const SObvCoreTime& current) override { m_Core.SetCurrent(current); }
  void GetExportFiles(SSelectFileExport* source) override;
  bool GetCurrentFrame(SSavedFrame* frame) override;

 private:
  void ChangePlayState(int oldState, int newState) override;
  void UpdateImage(SObvCoreDecompressInfo* picture) override;
  // Under m_ShownLock.
  void KeepShownFrame(const SObvCoreDecompressInfo& picture, CQlvMovieFile* movie, bool turned, bool masked);
  void ChangeTimeRange(const SObvCoreTime& begin, const SObvCoreTime& end) override;
  void ChangeMovieTimeCode(const SObvCoreTime& time) override;
  void ChangeAudioTimeCode(const SObvCoreTime& time) override;
  void ChangePlayMode(int mode) override;
  void NotifyPrepareError(int code) override;
  int RequestPassword(CStdStr* password) override;

  CObvFilePlayerMain* m_Dialog = nullptr;
  CObvQlvCore m_Core;
  // The picture last shown, described on the engine's thread: the decoder's own record
  // changes under a reader whenever the engine fetches again (a turn, a stop). Its rows are
  // the picture control's copy, taken when asked for.
  std::mutex m_ShownLock;
  std::unique_ptr<SSavedFrame> m_Shown;
  const void* m_ShownMovie = nullptr;  // the movie file it came from
};
