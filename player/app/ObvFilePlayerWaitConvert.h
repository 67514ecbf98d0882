#pragma once
// The modal dialog that runs one export: a worker thread makes the export's one blocking call,
// a progress bar follows it, and the dialog closes about 100 ms after the call returned.
// Cancel (the button, Esc, Alt+F4) ends the dialog at once with result 4 and tells the export
// to stop at its next unit of work; the worker is never killed.
//
// What the export wrote is deleted once the worker has ended, unless the export completed
// (1) or stopped at invalid data (101 to 112, the part written stays): only the files the
// export itself created, never a file that was there before.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/app/SkinnedDialog.h"

class CObvCommonButton;
class CObvCommonStatic;
class QProgressBar;
struct SAviConvertParams;

class CObvFilePlayerWaitConvert : public CSkinnedDialog {
 public:
  explicit CObvFilePlayerWaitConvert(QWidget* parent = nullptr);
  // Waits for the worker (it was told to stop), then deletes a useless output.
  ~CObvFilePlayerWaitConvert() override;

  // Copies the export's arguments; progress starts at 0 and the continue flag at 1.
  void SetParams(const SAviConvertParams& params);

  // -1 while not finished, else the export's result code (4 after a cancel).
  int GetResultCode() const { return m_ResultCode; }
  int GetResultDetail() const { return m_ResultDetail; }

  // Waits until the worker has ended and the useless output is deleted (the destructor does
  // it too); the files the export wrote.
  std::vector<std::string> WaitForWorker();

 protected:
  void OnInitDialog() override;
  // Closing the window is a cancel.
  void OnCancel() override { OnBnClickedCancel(); }
  void timerEvent(QTimerEvent* event) override;

 private:
  struct SJob;
  void StartWorker();
  static void WorkerProc(const std::shared_ptr<SJob>& job);
  void OnTimer(int timer);
  void OnBnClickedCancel();
  void DeleteUselessOutput();

  const int m_Width = 400;
  const int m_Height = 150;
  CObvCommonStatic* m_Label;
  QProgressBar* m_Progress;
  CObvCommonButton* m_Cancel;
  std::shared_ptr<SJob> m_Job;
  std::thread m_Worker;
  int m_UpdateTimer = 0;
  int m_CloseTimer = 0;
  int m_ResultDetail = 0;
  int m_ResultCode = -1;
  bool m_OutputHandled = false;
};
