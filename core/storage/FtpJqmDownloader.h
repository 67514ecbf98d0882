#pragma once
// The alarm-buffer downloader of one camera: fetches the files the camera keeps in its own
// memory around an alarm over FTP into "JQMRecordings/<camera> - <id>/", passes after passes
// until no new file appeared for the poll window, and keeps the newest file fetched in
// "Restore.dat" there so that the next job starts after it.
//
// Threads: the camera's schedule processing calls CreatePorts, Start and IsIdle; a job runs
// on a control thread, with a data-receive thread beside it during each transfer. The two
// meet only through the transfer events and the stop event. The stop event ends every wait
// and every send, and a failed transfer sets it, so the rest of the job fails at once. The
// downloader's lock guards the running flag, the threads, the folder and the history.
//
// The downloaded files become recordings of the camera on the control thread: a file whose
// two-digit sequence follows the last one's continues the open recording, any other starts
// a new one. An embedded file camera replays them into a recorder; when the recording ends
// its row is queued like a recorder's, and the downloaded files are deleted once it is
// written (when the server is back, after a busy database, or at the next start when the
// program ended first). "Restore.dat" names only files of recordings that ended: their rows
// are kept, so a job cut short fetches again only what no kept row holds.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/camera/CameraMemoryDownloader.h"
#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StdStr.h"

class CDevice;
class CLocalJQMFileCamera;
class CTcpIpPort;
namespace os {
class CEvent;
class CFile;
class CThread;
}  // namespace os

class CCamera;

// The downloader of a JQM camera, as the start-up registers it for the drivers
// (RegisterCameraMemoryDownloaderMaker).
std::unique_ptr<ICameraMemoryDownloader> MakeFtpJqmDownloader(CCamera& camera);

class CFtpJqmDownloader : public ICameraMemoryDownloader {
 public:
  // The steps whose replies are read and checked.
  enum EReplyKind : int32_t {
    eReplyGreeting = 0,
    eReplyUser = 1,
    eReplyPass = 2,
    eReplyPwd = 3,
    eReplyType = 4,
    eReplyPasv = 6,
    eReplySize = 7,
    eReplyList = 8,
    eReplyFile = 9,
    eReplyQuit = 10,
    eReplyCwd = 11,
  };
  // The most a listing may hold.
  static constexpr int32_t kListingLimit = 1024 * 1024;
  // How long a transfer waits for 226 once the camera closed the data connection.
  static constexpr uint32_t kCompletionWaitMs = 15000;

  // For the camera; null only for the parsers.
  explicit CFtpJqmDownloader(CDevice* camera);
  CFtpJqmDownloader(const CFtpJqmDownloader&) = delete;
  CFtpJqmDownloader& operator=(const CFtpJqmDownloader&) = delete;
  // Stops a running job and waits for its control thread before the ports go; a recording
  // still open is finished.
  ~CFtpJqmDownloader() override;

  // Makes the folder of the camera's files for its name; a running job's history goes
  // with it. False when the folder cannot be made or its history file not opened.
  void SetUpRecordingDirectory(const char* cameraName) override;
  bool SetUpRecordingFolder(const char* cameraName);
  // Prepares a job: the folder when none is set yet, the log source (the camera's name +
  // " FTP"), the ports (made on the first call) aimed at the camera's server.
  bool CreatePorts(bool sendCommand, int32_t pollWindow) override;
  // Reads the history and starts the control thread, which first waits the delay.
  bool Start(int32_t delaySeconds) override;
  bool IsIdle() override;
  // Ends a running job; waits for its control thread without limit or for 1 s.
  void Stop(bool waitWithoutLimit);

  // Directory entries ("123456_1234/") at or after the history's; false when none was taken
  // or the listing names "ftp/" (then the only entry).
  bool ParseDirectoryList(const CDataArray& listing, std::vector<CStdStr>& directories);
  // Adds the alarm-buffer files of the listing newer than the history's to the download
  // list; false when none was added.
  bool ParseFileList(const CDataArray& listing, const CStdStr& directory);
  // One pass over the camera's memory; false when the connection must be made anew.
  bool RunDownloadPass(CDataArray& reply);

  bool IsStopRequested();
  // The bytes sent, -1 when stopped, not connected or failed.
  int32_t SendCommand(const CStdStr& text);
  // Reads until the buffer holds complete replies (a last line "nnn " ended by CR LF), within
  // the step's time-out (none for listings and files). False with fewer than 3 bytes.
  bool ReceiveReply(CDataArray& reply, int32_t kind);
  // The replies of the buffer; 0 when it is malformed.
  int32_t ParseReplies(const CDataArray& reply, std::vector<int32_t>& codes, std::vector<CStdStr>& messages);
  // How many of the codes the step accepts.
  int32_t CheckReplyCodes(int32_t kind, const std::vector<int32_t>& codes, const std::vector<CStdStr>& messages);
  // Sends the command and reads its replies: true with exactly one accepted reply.
  bool RunCommand(CDataArray& reply, const CStdStr& text, int32_t kind);

  bool ConnectControl(CDataArray& reply);
  bool Login(CDataArray& reply);
  bool ReadWorkingDirectory(CDataArray& reply);
  // The size the camera announces for the file (also kept for the transfer); -1 when none.
  int32_t RequestSize(CDataArray& reply, const CStdStr& path);
  void Quit(CDataArray& reply);
  // PASV, the data connection and NLST (kind 8) or RETR of the path (kind 9): 1 or -1.
  int32_t StartDataCommand(CDataArray& reply, int32_t kind, const CStdStr& path);
  // The port of a passive reply; 0 when it has not exactly five commas.
  static uint16_t ParsePassivePort(const CDataArray& reply);
  // One transfer into the data buffer: 1 or -1.
  int32_t ReceiveData(CDataArray& reply, int32_t kind);
  // RETR of the path (after SIZE) streamed block by block into the local file, so that the
  // memory a file takes does not grow with its size. It is written under a name of its own
  // beside the local path and takes that path, replacing any file there, only once it is
  // whole: 1, or -1 (logged) when it could not be created, received or written, and then
  // nothing is left of it.
  int32_t FetchFile(CDataArray& reply, const CStdStr& path, const CStdStr& localPath);
  // The bytes the last transfer received.
  int64_t GetReceivedBytes() const { return m_ReceivedBytes; }

  // The name of the file that continues the sequence of this one; "No_Such_File.ext" after
  // sequence 99, empty for a name without a sequence.
  static CStdStr GetSuccessorName(const CStdStr& name);
  // A file written locally joins the open recording or starts one; under the lock.
  void RecordDownloadedFile(const CStdStr& localPath, const CStdStr& name);
  // Ends the open recording: its row queued, its downloaded files deleted once it is written.
  void FinishDownloadedRecording();
  bool IsRecordingOpen() const { return m_RecordingOpen; }

  const CDataArray& GetDataBuffer() const { return m_Data; }
  CStdStr GetRecordingFolder();
  std::pair<CStdStr, CStdStr> GetHistory();
  void SetHistory(const CStdStr& directory, const CStdStr& file);
  const std::vector<std::pair<CStdStr, CStdStr>>& GetDownloadList() const { return m_DownloadList; }
  const CStdStr& GetCurrentDirectory() const { return m_CurrentDirectory; }
  void SetCurrentDirectory(const CStdStr& folder) { m_CurrentDirectory = folder; }
  os::CEvent& GetStopEvent() { return *m_StopEvent; }
  CTcpIpPort* GetControlPort() { return m_ControlPort.get(); }
  CTcpIpPort* GetDataPort() { return m_DataPort.get(); }

 protected:
  void Log(const CStdStr& text, uint32_t level);
  // The data-receive thread's body: true on success; a failure sets the stop event.
  bool ReceiveDataBody();
  uint32_t ControlThread();
  // Under the lock: forgets ended threads; with wait until none is left.
  void CleanUpThreads(bool wait);
  void ReadHistory();
  // The history now names the file just recorded: the open recording's newest.
  void TakeRecordingHistory();
  // Once the file camera has replayed the open recording's files to their end: empty when
  // the recording holds every picture of them, waiting at most writeWaitMs for its recorder;
  // else what it lacks.
  std::vector<CStdStr> FindMissingPictures(uint32_t writeWaitMs);
  // The history of the ended recordings into the folder's "Restore.dat"; only an existing
  // one when onlyExisting.
  void WriteHistory(const CStdStr& folder, bool onlyExisting, bool emptyFirst, bool withDirectory);
  bool WaitForStop(uint32_t ms);
  bool IsWanted(uint32_t level);

  CDevice* m_Camera = nullptr;
  CCheckedRecursiveMutex m_Lock{"CFtpJqmDownloader::m_Lock"};
  bool m_Running = false;
  std::vector<std::unique_ptr<os::CThread>> m_Threads;
  std::unique_ptr<os::CEvent> m_FinishedEvent;
  uint32_t m_StartDelay = 0;
  // The newest file fetched: where the passes of a job go on from.
  CStdStr m_HistoryDirectory;
  CStdStr m_HistoryFile;
  // The newest file of the ended recordings, and of the open one: what "Restore.dat" may name.
  std::pair<CStdStr, CStdStr> m_KeptHistory;
  std::pair<CStdStr, CStdStr> m_RecordingHistory;
  std::vector<std::pair<CStdStr, CStdStr>> m_DownloadList;
  CStdStr m_LocalHostName;
  CStdStr m_RecordingFolder;
  CDateTime m_PassStart;
  std::unique_ptr<CTcpIpPort> m_ControlPort;
  std::unique_ptr<CTcpIpPort> m_DataPort;
  std::unique_ptr<os::CEvent> m_StopEvent;
  std::unique_ptr<os::CEvent> m_ControlAccepted;
  std::unique_ptr<os::CEvent> m_TransferComplete;
  std::unique_ptr<os::CEvent> m_TransferFailed;
  CDataArray m_Data;
  // While FetchFile runs: where the data-receive thread writes the file instead of into the
  // data buffer, and whether a write failed. The control thread sets them before the thread
  // starts and reads them after it ended.
  os::CFile* m_Destination = nullptr;
  bool m_DestinationFailed = false;
  int64_t m_ReceivedBytes = 0;
  CStdStr m_CurrentDirectory;
  int32_t m_ExpectedSize = -1;
  int32_t m_TransferKind = eReplyList;
  bool m_SendCommand = true;
  int32_t m_PollWindow = 0;

  // The recording of downloaded files; the control thread's.
  std::unique_ptr<CLocalJQMFileCamera> m_FileCamera;
  bool m_RecordingOpen = false;
  uint8_t m_RecorderHandle = 0;
  CStdStr m_ExpectedNextFile;
  std::vector<CStdStr> m_FilesToDelete;
  // Where the open recording's own files begin in that list.
  size_t m_FirstFileOfRecording = 0;
  // The file camera's newest frame index before the open recording's first frame.
  int32_t m_IndexBeforeRecording = -1;
};
