// The alarm-buffer downloader's FTP client: its reply and passive-port parsers on their own,
// and its dialogue with a camera's FTP server played by pyftpdlib with the camera's manners.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/Property.h"
#include "core/storage/FtpJqmDownloader.h"
#include "core/storage/tests/ArchiverStandIn.h"
#include "core/storage/tests/StorageLogCapture.h"
#include "platform/os/Event.h"
#include "platform/os/tests/support/PeerProcess.h"
#include "platform/os/tests/support/TempFolder.h"

namespace {

class CFtpTestCamera : public CCamera {
 public:
  CFtpTestCamera() : CCamera(true) {
    SetName("Gate");
    // The credentials as a driver registers them.
    AddProperty(&m_UserName, true, true, true, true);
    AddProperty(&m_Password, true, true, true, true);
    m_UserName.SetValue(CStdStr("cam"));
    m_Password.SetValue(CStdStr("secret"));
  }
  void SetUser(const char* name) { m_UserName.SetValue(CStdStr(name)); }
  using CCamera::SetMemoryDownloader;
};

bool HasLine(const CStorageLogCapture& log, const std::string& text) {
  for (const auto& line : log.Lines()) {
    if (line.Text == text) return true;
  }
  return false;
}

TEST(FtpReplies, RepliesAreSplitByTheirFinalLines) {
  struct SCase {
    const char* Text;
    std::vector<int32_t> Codes;
    std::vector<std::string> Messages;
  };
  const SCase cases[] = {
      {"220 ready\r\n", {220}, {"ready"}},
      {"220-Camera FTP\r\n220 ready\r\n", {220}, {"220-Camera FTPready"}},
      {"220 Camera FTP\r\n220 ready\r\n", {220, 220}, {"Camera FTP", "ready"}},
      {"150 Opening\r\n226 Done\r\n", {150, 226}, {"Opening", "Done"}},
      {"220 ready", {}, {}},           // no line end
      {"ready\r\n", {}, {}},           // no code
      {"220-a\r\nmore\r\n", {}, {}},   // no final line
  };
  CFtpJqmDownloader downloader(nullptr);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<int32_t> codes;
    std::vector<CStdStr> messages;
    EXPECT_EQ(downloader.ParseReplies(CDataArray(c.Text), codes, messages), static_cast<int32_t>(c.Codes.size()));
    if (c.Codes.empty()) continue;
    EXPECT_EQ(codes, c.Codes);
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.end()), c.Messages);
  }
}

TEST(FtpReplies, ThePassivePortComesFromTheLastTwoNumbers) {
  EXPECT_EQ(CFtpJqmDownloader::ParsePassivePort(CDataArray("227 Entering Passive Mode (10,0,0,2,3,4)\r\n")), 772);
  EXPECT_EQ(CFtpJqmDownloader::ParsePassivePort(CDataArray("227 Entering Passive Mode (10,0,0,2,1,2).\r\n")), 258);
  EXPECT_EQ(CFtpJqmDownloader::ParsePassivePort(CDataArray("227 Entering Passive Mode (10,0,2,1,2)\r\n")), 0);
  EXPECT_EQ(CFtpJqmDownloader::ParsePassivePort(CDataArray("227 Entering Passive Mode (10,0,0,0,2,1,2)\r\n")), 0);
}

// The camera's memory: one alarm folder with a picture file. The downloader's folders go into
// a working folder of the test's own.
class FtpDialogueTest : public ::testing::Test {
 protected:
  static constexpr const char* kFolder = "120105_0800";
  static constexpr const char* kFile = "12010508000000.m4f";

  void SetUp() override {
    m_OldFolder = std::filesystem::current_path();
    std::filesystem::current_path(m_Work.Path());
    ASSERT_EQ(system(("mkdir -p '" + m_Root / kFolder + "'").c_str()), 0);
    m_Content.assign(250000, 'x');
    for (size_t i = 0; i < m_Content.size(); ++i) m_Content[i] = static_cast<char>('a' + i % 26);
    CTempFolder::WriteText(m_Root / (std::string(kFolder) + "/" + kFile), m_Content);
    CTempFolder::WriteText(m_Root / (std::string(kFolder) + "/12010508000001.jpf"), "jpf");
    m_CameraPort.SetServerName("127.0.0.1");
    m_Camera.Create(&m_CameraPort, nullptr, nullptr);
  }
  void TearDown() override { std::filesystem::current_path(m_OldFolder); }

  // Starts the camera's server with the manners; false when it did not come up.
  bool StartCamera(const std::vector<std::string>& manners) {
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          std::string(REELVANT_SOURCE_DIR) + "/core/storage/tests/ftp_camera.py",
                                          m_Served.empty() ? m_Root.Path() : m_Served};
    arguments.insert(arguments.end(), manners.begin(), manners.end());
    std::string port;
    // The port is its first line; the interpreter and its FTP library start slowly on a busy machine.
    if (!m_Peer.Start(arguments, true) || !m_Peer.ReadLine(port, 120000)) return false;
    if (!m_Downloader.CreatePorts(true, 0)) return false;
    // A connection the last peer dropped may not be noticed yet, and Quit leaves a port it
    // finds unconnected open: it goes with that peer, as the next attempt would close it.
    m_Downloader.GetControlPort()->Close();
    m_Downloader.GetControlPort()->SetServerPort(std::stoi(port));
    return true;
  }

  bool Command(const char* text, int32_t kind) { return m_Downloader.RunCommand(m_Reply, text, kind); }

  std::string m_Served;  // the root when empty
  std::filesystem::path m_OldFolder;
  CTempFolder m_Work;
  CTempFolder m_Root;
  std::string m_Content;
  CTcpIpPort m_CameraPort{true};
  CFtpTestCamera m_Camera;
  CPeerProcess m_Peer;
  CFtpJqmDownloader m_Downloader{&m_Camera};
  CDataArray m_Reply;
};

TEST_F(FtpDialogueTest, ListsAndFetchesAFileAsTheCameraServesIt) {
  for (const char* manner : {"plain", "split"}) {
    SCOPED_TRACE(manner);
    m_Peer.Stop();
    ASSERT_TRUE(StartCamera({manner}));
    ASSERT_TRUE(m_Downloader.ConnectControl(m_Reply));
    ASSERT_TRUE(m_Downloader.Login(m_Reply));
    ASSERT_TRUE(m_Downloader.ReadWorkingDirectory(m_Reply));
    EXPECT_EQ(m_Downloader.GetCurrentDirectory(), "/");
    ASSERT_TRUE(Command("TYPE I\r\n", CFtpJqmDownloader::eReplyType));

    ASSERT_TRUE(Command("CWD /120105_0800\r\n", CFtpJqmDownloader::eReplyCwd));
    m_Downloader.SetCurrentDirectory("/120105_0800");
    ASSERT_EQ(m_Downloader.StartDataCommand(m_Reply, CFtpJqmDownloader::eReplyList, ""), 1);
    ASSERT_EQ(m_Downloader.ReceiveData(m_Reply, CFtpJqmDownloader::eReplyList), 1);
    EXPECT_EQ(m_Downloader.GetDataBuffer().ToString(), "12010508000000.m4f\r\n12010508000001.jpf*\r\n");

    EXPECT_EQ(m_Downloader.RequestSize(m_Reply, kFile), static_cast<int32_t>(m_Content.size()));
    ASSERT_EQ(m_Downloader.StartDataCommand(m_Reply, CFtpJqmDownloader::eReplyFile, kFile), 1);
    ASSERT_EQ(m_Downloader.ReceiveData(m_Reply, CFtpJqmDownloader::eReplyFile), 1);
    EXPECT_EQ(m_Downloader.GetDataBuffer().ToString(), m_Content);

    m_Downloader.Quit(m_Reply);
    EXPECT_FALSE(m_Downloader.GetControlPort()->IsOpen());
    EXPECT_FALSE(m_Downloader.IsStopRequested());
  }
}

TEST_F(FtpDialogueTest, TheGreetingMustBeExactlyOneAcceptedReply) {
  for (const auto& [manner, connects] : {std::pair{"multiline", true}, std::pair{"doubled", false}}) {
    SCOPED_TRACE(manner);
    m_Peer.Stop();
    ASSERT_TRUE(StartCamera({manner}));
    CStorageLogCapture log({&m_Downloader});
    EXPECT_EQ(m_Downloader.ConnectControl(m_Reply), connects);
    EXPECT_EQ(HasLine(log, "JQM Downloader failed to connect to FTP server"), !connects);
    // A connection left open is closed by the next attempt, which reports it once.
    if (!connects) {
      EXPECT_FALSE(m_Downloader.ConnectControl(m_Reply));
      EXPECT_TRUE(HasLine(log, "Wait and retry, because former FTP connection wasn't closed correctly"));
    }
    m_Downloader.Quit(m_Reply);
  }
}

TEST_F(FtpDialogueTest, AFailedTransferStopsTheJob) {
  struct SCase {
    const char* Manner;
    int32_t Kind;
  };
  // A refused listing; a file shorter than SIZE said; a transfer the camera never confirms.
  const SCase cases[] = {{"refuse", CFtpJqmDownloader::eReplyList},
                         {"shortsize", CFtpJqmDownloader::eReplyFile},
                         {"no226", CFtpJqmDownloader::eReplyFile}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Manner);
    m_Peer.Stop();
    m_Downloader.GetStopEvent().Reset();
    ASSERT_TRUE(StartCamera({c.Manner}));
    CStorageLogCapture log({&m_Downloader});
    ASSERT_TRUE(m_Downloader.ConnectControl(m_Reply));
    ASSERT_TRUE(m_Downloader.Login(m_Reply));
    ASSERT_TRUE(Command("TYPE I\r\n", CFtpJqmDownloader::eReplyType));
    m_Downloader.SetCurrentDirectory("/120105_0800");
    if (c.Kind == CFtpJqmDownloader::eReplyFile) {
      ASSERT_GT(m_Downloader.RequestSize(m_Reply, kFile), 0);
    }
    ASSERT_EQ(m_Downloader.StartDataCommand(m_Reply, c.Kind, kFile), 1);
    EXPECT_EQ(m_Downloader.ReceiveData(m_Reply, c.Kind), -1);
    EXPECT_TRUE(m_Downloader.IsStopRequested());
    EXPECT_TRUE(HasLine(log, "JQM Downloader failed to receive data via FTP Data Port"));
    // Every later step fails at once.
    EXPECT_FALSE(Command("PWD\r\n", CFtpJqmDownloader::eReplyPwd));
    m_Downloader.GetStopEvent().Reset();
    m_Downloader.Quit(m_Reply);
  }
}

// While it lives, files of the process cannot grow beyond the limit: a write past it fails
// as on a full disk (EFBIG, the signal it raises ignored).
class CFileSizeLimit {
 public:
  explicit CFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_Old);
    m_OldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_Old;
    limit.rlim_cur = std::min(bytes, m_Old.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~CFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_Old);
    signal(SIGXFSZ, m_OldSignal);
  }
  CFileSizeLimit(const CFileSizeLimit&) = delete;
  CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

 private:
  rlimit m_Old{};
  void (*m_OldSignal)(int) = nullptr;
};

// A fetched file goes block by block into its local file, not into the data buffer; it takes
// the local name, replacing what was there, only once it is whole. A file that cannot be
// created, received or written leaves nothing, and a failed write still lets the dialogue
// go on.
TEST_F(FtpDialogueTest, AFetchedFileIsWrittenAsItArrives) {
  struct SCase {
    const char* Name;
    const char* Manner;
    std::string Local;
    int32_t Result;
    const char* Logged;  // null: nothing at Error
    bool Stops;          // the stop event is set afterwards
  };
  const std::string folder = m_Work / "local";
  std::filesystem::create_directories(folder);
  const std::string local = folder + "/" + kFile;
  const SCase cases[] = {
      {"whole", "plain", local, 1, nullptr, false},
      {"shorter than SIZE said", "shortsize", local, -1, "JQM Downloader failed to receive data via FTP Data Port",
       true},
      {"no folder to create it in", "plain", m_Work / ("missing/" + std::string(kFile)), -1, "JQM Downloader failed to create file",
       false},
      // The process may write no file beyond 100000 bytes meanwhile, as on a disk that fills.
      {"the disk is full", "plain", local, -1, "JQM Downloader failed to write received file", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.Name);
    m_Peer.Stop();
    m_Downloader.GetStopEvent().Reset();
    ASSERT_TRUE(StartCamera({c.Manner}));
    CTempFolder::WriteText(local, "an older file of that name");
    CStorageLogCapture log({&m_Downloader});
    ASSERT_TRUE(m_Downloader.ConnectControl(m_Reply));
    ASSERT_TRUE(m_Downloader.Login(m_Reply));
    ASSERT_TRUE(Command("TYPE I\r\n", CFtpJqmDownloader::eReplyType));
    m_Downloader.SetCurrentDirectory("/120105_0800");
    ASSERT_GT(m_Downloader.RequestSize(m_Reply, kFile), 0);

    {
      CFileSizeLimit limit(std::string(c.Name) == "the disk is full" ? 100000 : RLIM_INFINITY);
      EXPECT_EQ(m_Downloader.FetchFile(m_Reply, kFile, c.Local.c_str()), c.Result);
    }
    EXPECT_EQ(m_Downloader.GetDataBuffer().GetLength(), 0);
    EXPECT_EQ(CTempFolder::ReadText(local), c.Result == 1 ? m_Content : "an older file of that name");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(c.Local + ".part")));
    const std::vector<CStorageLogCapture::SLine> lines = log.Lines();
    EXPECT_EQ(lines.empty(), c.Logged == nullptr);
    if (c.Logged != nullptr) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const CStorageLogCapture::SLine& line) {
        return line.Text.rfind(c.Logged, 0) == 0;
      }));
    }
    EXPECT_EQ(m_Downloader.IsStopRequested(), c.Stops);
    if (!c.Stops) {
      EXPECT_TRUE(Command("PWD\r\n", CFtpJqmDownloader::eReplyPwd));
    }
    m_Downloader.GetStopEvent().Reset();
    m_Downloader.Quit(m_Reply);
  }
}

// vsftpd as a stock server: the dialogue is plain FTP.
TEST_F(FtpDialogueTest, FetchesAFileFromAStockServer) {
  // A free port for vsftpd, which takes it from its configuration.
  std::string port = RunCommand("/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); "
                                   "print(s.getsockname()[1])'");
  while (!port.empty() && port.back() == '\n') port.pop_back();
  ASSERT_FALSE(port.empty());
  const std::string empty = m_Work / "empty";
  std::filesystem::create_directories(empty);
  std::filesystem::permissions(m_Root.Path(), std::filesystem::perms(0755));
  const std::string config = m_Work / "vsftpd.conf";
  CTempFolder::WriteText(config, "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + port +
                                     "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nanon_root=" +
                                     m_Root.Path() + "\nsecure_chroot_dir=" + empty +
                                     "\nseccomp_sandbox=NO\nxferlog_enable=NO\nconnect_from_port_20=NO\n");
  ASSERT_TRUE(m_Peer.Start({"/usr/sbin/vsftpd", config}, true));
  ASSERT_TRUE(m_Downloader.CreatePorts(true, 0));
  m_Downloader.GetControlPort()->SetServerPort(std::stoi(port));
  m_Camera.SetUser("anonymous");
  // vsftpd listens once it has read its configuration: the first attempts may find nobody.
  bool connected = false;
  for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
    connected = m_Downloader.ConnectControl(m_Reply);
    if (!connected) {
      m_Downloader.GetControlPort()->Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(connected);
  ASSERT_TRUE(m_Downloader.Login(m_Reply));
  ASSERT_TRUE(m_Downloader.ReadWorkingDirectory(m_Reply));
  EXPECT_EQ(m_Downloader.GetCurrentDirectory(), "/");
  ASSERT_TRUE(Command("TYPE I\r\n", CFtpJqmDownloader::eReplyType));
  m_Downloader.SetCurrentDirectory("/120105_0800");
  EXPECT_EQ(m_Downloader.RequestSize(m_Reply, kFile), static_cast<int32_t>(m_Content.size()));
  ASSERT_EQ(m_Downloader.StartDataCommand(m_Reply, CFtpJqmDownloader::eReplyFile, kFile), 1);
  ASSERT_EQ(m_Downloader.ReceiveData(m_Reply, CFtpJqmDownloader::eReplyFile), 1);
  EXPECT_EQ(m_Downloader.GetDataBuffer().ToString(), m_Content);
  m_Downloader.Quit(m_Reply);
}

TEST(FtpListings, OnlyWholeAlarmNamesAtOrAfterTheHistoryAreTaken) {
  CFtpJqmDownloader downloader(nullptr);
  std::vector<CStdStr> directories;
  const CDataArray top("120105_0800/\r\n120105_0800x/\r\n12345_1234/\r\n../\r\nnotes/\r\n120105_0900/\r\n"
                       "12010508000000.m4f\r\n");
  EXPECT_TRUE(downloader.ParseDirectoryList(top, directories));
  EXPECT_EQ(directories, (std::vector<CStdStr>{"120105_0800/", "120105_0900/"}));
  // The alarm buffers lie one level down.
  EXPECT_FALSE(downloader.ParseDirectoryList(CDataArray("ftp/\r\n"), directories));
  EXPECT_EQ(directories, (std::vector<CStdStr>{"ftp/"}));

  // The history's directory is listed again; only later files are taken from it.
  downloader.SetHistory("120105_0900/", "12010509000000.m4f");
  EXPECT_TRUE(downloader.ParseDirectoryList(top, directories));
  EXPECT_EQ(directories, (std::vector<CStdStr>{"120105_0900/"}));
  const CDataArray files("12010509000001.m4f\r\n12010509000002.jpf*\r\n12010509000000.m4f\r\n"
                         "12345612345600.m4f/../../x\r\n12010509000003.m4f/..\r\n1201050900000.m4f\r\n"
                         "12010509000004.avi\r\n12010509000005.m4f**\r\nsub/\r\n");
  EXPECT_TRUE(downloader.ParseFileList(files, "120105_0900/"));
  using SEntry = std::pair<CStdStr, CStdStr>;
  EXPECT_EQ(downloader.GetDownloadList(), (std::vector<SEntry>{{"120105_0900/", "12010509000001.m4f"},
                                                               {"120105_0900/", "12010509000002.jpf"}}));
  EXPECT_FALSE(downloader.ParseFileList(CDataArray("12010509000000.m4f\r\n"), "120105_0900/"));
}

// Whole jobs against a camera whose alarm buffers lie below "ftp/".
class FtpJobTest : public FtpDialogueTest {
 protected:
  void SetUp() override {
    FtpDialogueTest::SetUp();
    m_Served = m_Tree.Path();
    Put("120105_0800/12010508000000.m4f");
    Put("120105_0800/12010508000001.m4f");
    Put("120105_0800/notes.txt");
    Put("120105_0900/12010509000000.jpf");
    m_Camera.SetDeviceId(7);
  }

  void Put(const std::string& path) {
    const std::string full = m_Tree / ("ftp/" + path);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    CTempFolder::WriteText(full, "content of " + path);
  }
  std::string Local(const std::string& name) { return std::string(m_Downloader.GetRecordingFolder()) + name; }
  // Runs a job until the files are here, then stops it.
  void RunJob(const std::vector<std::string>& names) {
    ASSERT_TRUE(m_Downloader.Start(0));
    EXPECT_TRUE(WaitUntil([&] {
      return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return CTempFolder::Exists(Local(name)); });
    }));
    m_Downloader.Stop(true);
    EXPECT_TRUE(m_Downloader.IsIdle());
  }
  static bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 600; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::vector<std::string> LocalAlarmFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(m_Downloader.GetRecordingFolder()))) {
      if (entry.path().filename() != "Restore.dat") names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  CTempFolder m_Tree;
};

TEST_F(FtpJobTest, JobsFetchTheNewFilesAndKeepTheNewestAsHistory) {
  ASSERT_TRUE(StartCamera({"plain"}));
  EXPECT_EQ(std::string(m_Downloader.GetRecordingFolder()), "JQMRecordings/Gate - 7/");
  RunJob({"12010508000000.m4f", "12010508000001.m4f", "12010509000000.jpf"});
  EXPECT_EQ(LocalAlarmFiles(), (std::vector<std::string>{"12010508000000.m4f", "12010508000001.m4f", "12010509000000.jpf"}));
  EXPECT_EQ(CTempFolder::ReadText(Local("12010508000001.m4f")), "content of 120105_0800/12010508000001.m4f");
  EXPECT_EQ(CTempFolder::ReadText(Local("Restore.dat")), "120105_0900/\r\n12010509000000.jpf");

  // The next job takes only what came after the history.
  for (const std::string& name : LocalAlarmFiles()) std::filesystem::remove(Local(name));
  Put("120105_0900/12010509000001.m4f");
  RunJob({"12010509000001.m4f"});
  EXPECT_EQ(LocalAlarmFiles(), (std::vector<std::string>{"12010509000001.m4f"}));
  EXPECT_EQ(CTempFolder::ReadText(Local("Restore.dat")), "120105_0900/\r\n12010509000001.m4f");

  // A history newer than everything on the camera is dropped: every file comes again.
  for (const std::string& name : LocalAlarmFiles()) std::filesystem::remove(Local(name));
  CTempFolder::WriteText(Local("Restore.dat"), "130101_0000/\r\n13010100000000.m4f");
  RunJob({"12010508000000.m4f", "12010508000001.m4f", "12010509000000.jpf", "12010509000001.m4f"});
  EXPECT_EQ(CTempFolder::ReadText(Local("Restore.dat")), "120105_0900/\r\n12010509000001.m4f");
}

TEST_F(FtpJobTest, AMalformedHistoryIsReportedAndLeftAsItWas) {
  ASSERT_TRUE(StartCamera({"plain"}));
  for (const char* text : {"120105_0900/\r\n12010", "no slash at all in this history text"}) {
    SCOPED_TRACE(text);
    m_Downloader.SetHistory("", "");
    CTempFolder::WriteText(Local("Restore.dat"), text);
    CStorageLogCapture log({&m_Downloader});
    ASSERT_TRUE(m_Downloader.Start(5));
    m_Downloader.Stop(true);
    EXPECT_TRUE(HasLine(log, "History File is invalid, you may download duplicate files"));
    EXPECT_EQ(m_Downloader.GetHistory(), (std::pair<CStdStr, CStdStr>{"", ""}));
  }
}

// The camera starts the job through its downloader seam; a rename during the job moves the
// folder, and the history goes along.
TEST_F(FtpJobTest, TheCameraDrivesTheJobAndARenameMovesTheHistory) {
  ASSERT_TRUE(StartCamera({"plain"}));
  auto owned = std::make_unique<CFtpJqmDownloader>(&m_Camera);
  CFtpJqmDownloader* downloader = owned.get();
  ASSERT_TRUE(downloader->CreatePorts(true, 0));
  downloader->GetControlPort()->SetServerPort(m_Downloader.GetControlPort()->GetServerPort());
  m_Camera.SetMemoryDownloader(std::move(owned));
  ASSERT_TRUE(m_Camera.StartAlarmBufferDownload(0));
  const std::string old = "JQMRecordings/Gate - 7/";
  // The second directory's file ends the recording of the first two and opens one of its own:
  // the history names the ended recording's newest file, not the open one's.
  const std::string ended = "120105_0800/\r\n12010508000001.m4f";
  ASSERT_TRUE(WaitUntil([&] {
    return CTempFolder::Exists(old + "12010509000000.jpf") && CTempFolder::ReadText(old + "Restore.dat") == ended;
  }));

  m_Camera.SetName("Yard");
  EXPECT_EQ(std::string(downloader->GetRecordingFolder()), "JQMRecordings/Yard - 7/");
  EXPECT_EQ(CTempFolder::ReadText(old + "Restore.dat"), ended);
  EXPECT_EQ(CTempFolder::ReadText("JQMRecordings/Yard - 7/Restore.dat"), ended);
  // New files of the job land in the new folder.
  Put("120105_0900/12010509000001.m4f");
  EXPECT_TRUE(WaitUntil([&] { return CTempFolder::Exists("JQMRecordings/Yard - 7/12010509000001.m4f"); }));
  m_Camera.SetMemoryDownloader(nullptr);
  EXPECT_EQ(CTempFolder::ReadText("JQMRecordings/Yard - 7/Restore.dat"), "120105_0900/\r\n12010509000001.m4f");
}

TEST_F(FtpJobTest, DestroyingADownloaderMidJobWaitsForItsControlThread) {
  ASSERT_TRUE(StartCamera({"plain"}));
  const std::string history = Local("Restore.dat");
  {
    CFtpJqmDownloader downloader(&m_Camera);
    ASSERT_TRUE(downloader.CreatePorts(true, 0));
    downloader.GetControlPort()->SetServerPort(m_Downloader.GetControlPort()->GetServerPort());
    ASSERT_TRUE(downloader.Start(0));
    ASSERT_TRUE(WaitUntil([&] { return CTempFolder::Exists(Local("12010508000000.m4f")); }));
  }
  // The history of the files written so far is in place once the downloader is gone.
  const std::string text = CTempFolder::ReadText(history);
  EXPECT_EQ(text.rfind("120105_0", 0), 0u) << text;
}

}  // namespace
