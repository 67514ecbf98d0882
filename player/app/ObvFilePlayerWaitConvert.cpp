/*
 * Runs one export on a worker thread while a modal dialog shows its progress. OnInitDialog starts
 * a 40 ms timer and then the worker. The two sides share only an SJob: the dialog clears its
 * continue flag to ask for a stop, and the worker stores the result and sets Ended under the lock.
 * The timer picks that result up, and a second timer closes the dialog. SetParams has to be called
 * before the dialog opens, and WaitForWorker or the destructor joins the thread.
 */
#include "player/app/ObvFilePlayerWaitConvert.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QProgressBar>
#include <QTimerEvent>

#include "platform/os/FileSystem.h"
#include "player/app/ExportStrings.h"
#include "player/app/ObvCommonButton.h"
#include "player/app/ObvCommonStatic.h"
#include "player/app/ObvFilePlayerApp.h"
#include "player/app/QlvGlobalGdiObjects.h"
#include "player/app/export/ExportJob.h"

namespace {

// Without an application object the line is simply dropped.
void Trace(const char* text) {
  if (CObvFilePlayerApp* app = CObvFilePlayerApp::Get()) app->m_Log.Write(text, 4);
}

// The export's output is worth keeping: complete, or cut short by invalid data.
bool KeepsOutput(int code) { return code == kExportDone || (code >= kExportLeadSilence && code <= kExportUnsupportedSound); }

}  // namespace

// Shared by the dialog and the worker, so that neither outlives what the other uses.
struct CObvFilePlayerWaitConvert::SJob {
  SAviConvertParams Params;
  // Guards Ended and Result, and is the mutex that EndedSignal waits with.
  std::mutex Lock;
  std::condition_variable EndedSignal;
  bool Ended = false;  // under Lock
  // The worker's own result, stored before Ended.
  SAviConvertResult Result;
};

CObvFilePlayerWaitConvert::CObvFilePlayerWaitConvert(QWidget* parent)
    : CSkinnedDialog(parent), m_Job(std::make_shared<SJob>()) {
  m_Label = new CObvCommonStatic(this);
  ui::SetControlId(m_Label, 1010);
  m_Label->setText("Please wait for converting AVI file...");
  m_Progress = new QProgressBar(this);
  ui::SetControlId(m_Progress, 1068);
  m_Cancel = new CObvCommonButton(this);
  ui::SetControlId(m_Cancel, 1072);
  QObject::connect(m_Cancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
  SetAccelerators({{Qt::Key_Escape, 1072}, {Qt::Key_F4 | Qt::AltModifier, 1072}});
}

CObvFilePlayerWaitConvert::~CObvFilePlayerWaitConvert() {
  // The join must happen before m_Worker is destroyed, because destroying a std::thread that is
  // still joinable terminates the program.
  WaitForWorker();
  Trace("[WaitConvert] Destructor end.\n");
}

// Fills the same object the worker reads, so it must not be called once the worker is running.
// Progress and Continue get their starting values and are not taken from the caller.
void CObvFilePlayerWaitConvert::SetParams(const SAviConvertParams& params) {
  SAviConvertParams& own = m_Job->Params;
  own.MoviePath = params.MoviePath;
  own.AudioPath = params.AudioPath;
  own.OutputPath = params.OutputPath;
  own.MovieFileCount = params.MovieFileCount;
  own.AudioFileCount = params.AudioFileCount;
  own.MovieFiles = params.MovieFiles;
  own.AudioFiles = params.AudioFiles;
  own.Rotation = params.Rotation;
  own.CameraName = params.CameraName;
  own.Time = params.Time;
  own.DewarperObject = params.DewarperObject;
  own.Output = params.Output;
  own.RangeCopies = params.RangeCopies;
  own.Password = params.Password;
  own.SplitThreshold = params.SplitThreshold;
  own.Progress = 0;
  own.Continue = 1;
}

void CObvFilePlayerWaitConvert::OnInitDialog() {
  CentreOnScreen(this, m_Width, m_Height);
  setWindowTitle(QString::fromStdString(LoadExportString(2029)));
  m_Label->setText(QString::fromStdString(LoadExportString(2028)));
  SetTitleBarRect(QRect(1, 1, m_Width - 2, 21));
  const QRect client = rect();
  m_Label->setGeometry(client.left() + 30, client.top() + 40, 200, 20);
  // A QRect made from two points includes both corners, hence the extra - 1. In a client area 400
  // wide, right() is 399 and the bar runs from 30 to 369, which leaves 30 pixels on either side.
  m_Progress->setGeometry(QRect(QPoint(client.left() + 30, client.top() + 65),
                                QPoint(client.right() + 1 - 30 - 1, client.top() + 95 - 1)));
  m_Cancel->setGeometry(client.right() + 1 - 110, client.bottom() + 1 - 41, 80, 26);
  const CQlvGlobalGdiObjects& skin = PlayerSkin();
  m_Label->setFont(skin.Font());
  m_Cancel->setFont(skin.Font());
  m_Cancel->SetBitmaps(&skin.Bitmap(1087), &skin.Bitmap(1088), &skin.Bitmap(1089));
  m_Cancel->setEnabled(true);
  m_Progress->setRange(0, 100);
  m_Progress->setTextVisible(false);
  m_Progress->setStyleSheet(
      "QProgressBar { border: 1px solid rgb(128, 128, 128); background: rgb(220, 220, 220); }"
      "QProgressBar::chunk { background: rgb(70, 70, 70); }");
  m_UpdateTimer = startTimer(40);
  StartWorker();
}

void CObvFilePlayerWaitConvert::StartWorker() {
  // std::thread keeps its own copy of the shared pointer, so the job stays alive for as long as
  // the worker uses it.
  m_Worker = std::thread(WorkerProc, m_Job);
  Trace("[WaitConvert] Thread start.\n");
}

void CObvFilePlayerWaitConvert::WorkerProc(const std::shared_ptr<SJob>& job) {
  Trace("[WaitConvert] ThreadProc() start.\n");
  const SAviConvertResult result = ConvertToAvi(job->Params);
  Trace("[WaitConvert] ThreadProc() end.\n");
  // The lock is taken only after the conversion has returned, so the dialog's timer is not blocked
  // while the export runs.
  std::lock_guard<std::mutex> guard(job->Lock);
  job->Result = result;
  job->Ended = true;
  job->EndedSignal.notify_all();
}

void CObvFilePlayerWaitConvert::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_UpdateTimer) OnTimer(1);
  if (event->timerId() == m_CloseTimer) OnTimer(2);
}

void CObvFilePlayerWaitConvert::OnTimer(int timer) {
  if (timer == 1) {
    m_Progress->setValue(m_Job->Params.Progress);
    {
      std::lock_guard<std::mutex> guard(m_Job->Lock);
      // The result is taken over once, and only while no code is set, so a code that a cancel has
      // stored is not overwritten.
      if (m_Job->Ended && m_ResultCode == -1) {
        m_ResultDetail = m_Job->Result.Detail;
        m_ResultCode = m_Job->Result.Code;
      }
    }
    // Once a code is known, polling ends and the close timer is started a single time. Its tick
    // arrives as timer 2 and runs the part below.
    if (m_ResultCode != -1) {
      killTimer(m_UpdateTimer);
      m_UpdateTimer = 0;
      if (m_CloseTimer == 0) m_CloseTimer = startTimer(100);
      Trace("[WaitConvert] Update timer end.\n");
    }
    return;
  }
  // Both timers are stopped and their ids zeroed before EndDialog, so no later tick can close the
  // dialog a second time.
  if (m_UpdateTimer != 0) killTimer(m_UpdateTimer);
  if (m_CloseTimer != 0) killTimer(m_CloseTimer);
  m_UpdateTimer = m_CloseTimer = 0;
  DeleteUselessOutput();
  Trace("[WaitConvert] WaitConvert-Dialog close.\n");
  EndDialog(0);
}

void CObvFilePlayerWaitConvert::OnBnClickedCancel() {
  Trace("[WaitConvert] no DLL end.\n");
  // The export stops at its next unit of work; what it wrote is dealt with once it has.
  m_Job->Params.Continue = 0;
  // A cancel in the short time between the result's arrival and the closing keeps the real result:
  // code 1 stays 1 and does not become 4.
  if (m_ResultCode == -1) m_ResultCode = kExportStopped;
  if (m_UpdateTimer != 0) killTimer(m_UpdateTimer);
  if (m_CloseTimer != 0) killTimer(m_CloseTimer);
  m_UpdateTimer = m_CloseTimer = 0;
  EndDialog(0);
}

// Called while the export is running, it also cancels it. A second call finds nothing to join and
// just returns the list again.
std::vector<std::string> CObvFilePlayerWaitConvert::WaitForWorker() {
  if (m_Worker.joinable()) {
    m_Job->Params.Continue = 0;
    std::unique_lock<std::mutex> lock(m_Job->Lock);
    // The two seconds only decide whether the delay is logged, since the join below waits without
    // a limit. The predicate covers a worker that ended before the wait began, as well as spurious
    // wake-ups.
    if (!m_Job->EndedSignal.wait_for(lock, std::chrono::milliseconds(2000), [this] { return m_Job->Ended; })) {
      Trace("[WaitConvert] Still waiting for the worker to stop.\n");
    }
    // The worker needs this lock to set Ended, so joining while holding it could wait forever.
    lock.unlock();
    m_Worker.join();
  }
  DeleteUselessOutput();
  return m_Job->Params.WrittenFiles;
}

void CObvFilePlayerWaitConvert::DeleteUselessOutput() {
  if (m_OutputHandled) return;
  {
    std::lock_guard<std::mutex> guard(m_Job->Lock);
    // With the worker still running, or never started, nothing is deleted and m_OutputHandled
    // stays false, so a later call can still do the work.
    if (!m_Job->Ended) return;
  }
  m_OutputHandled = true;
  // The worker's own result decides here, not m_ResultCode. An export that completes in spite of a
  // cancel keeps its files, although the dialog reports 4.
  if (KeepsOutput(m_Job->Result.Code)) return;
  for (const std::string& file : m_Job->Params.WrittenFiles) os::DeleteFile(file);
}
