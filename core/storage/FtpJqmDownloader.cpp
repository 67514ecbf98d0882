/*
 * Fetches alarm files from a camera's FTP server into a local folder and hands each one over for
 * recording. CreatePorts has to come before Start, whose control thread logs in and then repeats
 * download passes: list the dated directories, list their files, fetch those newer than the
 * history. Each transfer uses two threads, the control thread reading the replies and a
 * short-lived one receiving the data, kept in step by events. The stop event ends waits on both.
 * m_Lock guards the folder, the history, the thread list and the running flag.
 */
#include "core/storage/FtpJqmDownloader.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/camera/Camera.h"
#include "core/device/Device.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/recordings/LocalJQMFileCamera.h"
#include "core/runtime/ErrorText.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/HostNames.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/Property.h"
#include "platform/os/Event.h"
#include "platform/os/File.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Thread.h"
#include "platform/os/Waitable.h"

namespace {

// This is the time for a whole reply, however many pieces it comes in.
constexpr uint32_t kReplyTimeoutMs = 15000;
constexpr int32_t kControlReceiveSize = 1024;
constexpr int32_t kDataReceiveSize = 100000;

using Clock = std::chrono::steady_clock;

// A property the camera does not have gives an empty text, the same as an empty value.
CStdStr PropertyText(CDevice& device, const char* name) {
  IProperty* property = device.FindProperty(name, false, false);
  return property != nullptr ? property->GetValueText() : CStdStr();
}

// Reads at most three characters as the number, so "226 Done" gives 226.
bool ReadCode(const std::string& line, int32_t& code) { return sscanf(line.c_str(), "%3d", &code) == 1; }

// In FTP a space after the code marks the last line of a reply, while a hyphen as in "230-"
// announces more lines.
bool IsFinalLine(const std::string& line) { return line.size() > 3 && line[3] == ' '; }

// The buffer ends with a final reply line: the camera has nothing more to say for now.
bool HoldsCompleteReplies(const CDataArray& reply) {
  const std::string text = reply.ToString();
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
  // The search starts before the closing line break, to find the one ahead of the last line. For
  // "230-Hi" and "230 Ok", each with CR LF, the text has 16 characters, the break is found at 6
  // and the last line starts at 8.
  const size_t previous = text.size() > 2 ? text.rfind("\r\n", text.size() - 3) : std::string::npos;
  const size_t start = previous == std::string::npos ? 0 : previous + 2;
  const std::string line = text.substr(start, text.size() - 2 - start);
  int32_t code = 0;
  return IsFinalLine(line) && ReadCode(line, code);
}

bool IsConnected(CTcpIpPort& port) { return port.IsOpen() && port.IsConnected(); }

void SetUpPort(CTcpIpPort& port, int32_t receiveSize) {
  port.SetDefaultReceiveSize(receiveSize);
  port.SetSingleRead(true);
  port.SetKeepLinger(true);
  port.SetConnectionPerCommand(false);
}

}  // namespace

std::unique_ptr<ICameraMemoryDownloader> MakeFtpJqmDownloader(CCamera& camera) {
  return std::make_unique<CFtpJqmDownloader>(&camera);
}

// The events are manual-reset because a stop has to reach both threads and the port waits, and
// must stay set until the next Start. The ports are made later, in CreatePorts.
CFtpJqmDownloader::CFtpJqmDownloader(CDevice* camera)
    : m_Camera(camera),
      m_StopEvent(std::make_unique<os::CEvent>(os::EResetPolicy::Manual)),
      m_ControlAccepted(std::make_unique<os::CEvent>(os::EResetPolicy::Manual)),
      m_TransferComplete(std::make_unique<os::CEvent>(os::EResetPolicy::Manual)),
      m_TransferFailed(std::make_unique<os::CEvent>(os::EResetPolicy::Manual)) {}

CFtpJqmDownloader::~CFtpJqmDownloader() {
  // The control thread uses the ports and the open recording, so it has to be gone before either
  // is touched.
  Stop(true);
  // Nor is a recording of downloaded files left to its recorder's end, which would end it now
  // rather than at its last picture and leave its files behind.
  if (m_RecordingOpen) FinishDownloadedRecording();
  if (m_ControlPort) m_ControlPort->Close();
  if (m_DataPort) m_DataPort->Close();
  // CreatePorts registered this object with the router by its address, which is about to become
  // invalid.
  if (CLogRouter* router = CLogRouter::GetInstance()) router->RemoveCaller(this);
}

void CFtpJqmDownloader::Log(const CStdStr& text, uint32_t level) {
  if (CLogRouter* router = CLogRouter::GetInstance()) router->Log(this, text.c_str(), level);
}

// The check waits up to 1 ms when no stop is requested, so it also costs that much in a loop.
bool CFtpJqmDownloader::IsStopRequested() { return os::WaitForSingleObject(*m_StopEvent, 1) == 0; }

// Returns a negative value when a stop is requested or the connection is missing. The text has to
// bring its own CR LF.
int32_t CFtpJqmDownloader::SendCommand(const CStdStr& text) {
  if (IsStopRequested() || !m_ControlPort || !IsConnected(*m_ControlPort)) return -1;
  return m_ControlPort->Send(CDataArray(text.data(), static_cast<int32_t>(text.size())), m_StopEvent.get());
}

bool CFtpJqmDownloader::ReceiveReply(CDataArray& reply, int32_t kind) {
  reply.Empty(true);
  if (!m_ControlPort) return false;
  // The final reply to a listing or a file comes after the data, which may take any time. These
  // waits therefore have no limit and end by a reply, a lost connection or the stop event.
  const bool unlimited = kind == eReplyList || kind == eReplyFile;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  // A reply may come in pieces: read until it is complete or the step's time is up.
  for (;;) {
    uint32_t timeout = os::kInfinite;
    if (!unlimited) {
      // The remaining time is worked out anew for each piece, so slow pieces cannot stretch the
      // step beyond its 15 seconds.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      timeout = static_cast<uint32_t>(left);
    }
    m_ControlPort->SetReceiveTimeout(timeout);
    if (m_ControlPort->Receive(reply, -1, m_StopEvent.get()) <= 0) break;
    if (HoldsCompleteReplies(reply)) break;
  }
  // Fewer than three bytes cannot hold a code. A longer but unfinished reply passes here and is
  // left for ParseReplies to judge.
  if (reply.GetLength() < 3) {
    Log("Control Port couldn't receive enough data to judge command result", eLogError);
    return false;
  }
  return true;
}

// Splits the text into replies, with codes and messages matching by index. Returns their number,
// or 0 for malformed text; the lists may then still hold the replies read before the bad one, so
// callers go by the result.
int32_t CFtpJqmDownloader::ParseReplies(const CDataArray& reply, std::vector<int32_t>& codes,
                                        std::vector<CStdStr>& messages) {
  codes.clear();
  messages.clear();
  const std::string text = reply.ToString();
  std::vector<std::string> lines;
  // Text after the last CR LF is not taken as a line.
  for (size_t start = 0, end = text.find("\r\n"); end != std::string::npos;
       start = end + 2, end = text.find("\r\n", start))
    lines.push_back(text.substr(start, end - start));

  bool malformed = lines.empty();
  if (lines.size() == 1) {
    int32_t code = 0;
    malformed = !ReadCode(text, code);
    if (!malformed) {
      codes.push_back(code);
      // The message lies between the four characters of code and separator and the closing CR LF:
      // "213 1234" with its line break has 10 characters, so 4 are taken from position 4.
      messages.push_back(text.size() > 6 ? CStdStr(text.substr(4, text.size() - 6)) : CStdStr());
    }
  } else {
    // One buffer may hold several replies, such as 150 and 226 of a short transfer, and a reply
    // may have several lines. Each turn consumes one reply.
    for (size_t first = 0; first < lines.size() && !malformed;) {
      int32_t code = 0;
      if (!ReadCode(lines[first], code)) {
        malformed = true;
        break;
      }
      CStdStr message;
      // Lines are joined up to the final one. "230-Hi" followed by "230 Ok" gives one reply with
      // code 230 and the message "230-HiOk".
      size_t line = first;
      while (line < lines.size() && !IsFinalLine(lines[line])) message += lines[line++];
      // The lines ran out before a final one came, so the reply is cut off.
      if (line == lines.size()) {
        malformed = true;
        break;
      }
      message += lines[line].substr(4);
      codes.push_back(code);
      messages.push_back(message);
      first = line + 1;
    }
  }
  if (malformed) {
    Log("Invalid return string from FTP server (" + CStdStr(text) + ")", eLogError);
    return 0;
  }
  return static_cast<int32_t>(codes.size());
}

// Returns how many of the codes are accepted for this kind of reply, not a yes or no. Single
// commands want exactly 1, while a transfer may bring 2.
int32_t CFtpJqmDownloader::CheckReplyCodes(int32_t kind, const std::vector<int32_t>& codes,
                                           const std::vector<CStdStr>& messages) {
  // The row is the reply kind; a second code of 0 means there is none. The two rows with 150 and
  // 226 are for transfers, which are answered at the start and again at the end.
  static constexpr int32_t kAccepted[12][2] = {{220, 0},   {331, 0}, {230, 0}, {257, 0}, {200, 0}, {200, 0},
                                               {227, 0},   {213, 0}, {150, 226}, {150, 226}, {221, 0}, {250, 0}};
  if (kind < 0 || kind > 11) return 0;
  int32_t accepted = 0;
  CLogRouter* router = CLogRouter::GetInstance();
  for (size_t i = 0; i < codes.size(); ++i) {
    const bool ok = codes[i] == kAccepted[kind][0] || (kAccepted[kind][1] != 0 && codes[i] == kAccepted[kind][1]);
    if (ok) ++accepted;
    const uint32_t level = ok ? eLogDebug : eLogError;
    if (router != nullptr && router->IsEnabled(level, this)) {
      CStdStr text;
      text.Format("Control Port(Code : %d, Message : %s)", codes[i], i < messages.size() ? messages[i].c_str() : "");
      router->Log(this, text.c_str(), level);
    }
  }
  return accepted;
}

// Sends a command and wants exactly one accepted reply; two in one buffer count as failure, since
// the dialogue would be out of step. The raw reply stays in the buffer for callers that need its
// text.
bool CFtpJqmDownloader::RunCommand(CDataArray& reply, const CStdStr& text, int32_t kind) {
  if (SendCommand(text) < 0 || !ReceiveReply(reply, kind)) return false;
  std::vector<int32_t> codes;
  std::vector<CStdStr> messages;
  return ParseReplies(reply, codes, messages) > 0 && CheckReplyCodes(kind, codes, messages) == 1;
}

bool CFtpJqmDownloader::ConnectControl(CDataArray& reply) {
  if (IsStopRequested() || !m_ControlPort) return false;
  // A port still open here belongs to an earlier attempt. It is closed and the attempt given up,
  // so the control thread pauses a second before it connects anew.
  if (m_ControlPort->IsOpen()) {
    m_ControlPort->Close();
    Log("Wait and retry, because former FTP connection wasn't closed correctly", eLogError);
    return false;
  }
  m_ControlPort->Open(m_StopEvent.get(), false);
  if (IsConnected(*m_ControlPort)) {
    m_ControlPort->Purge();
    std::vector<int32_t> codes;
    std::vector<CStdStr> messages;
    if (ReceiveReply(reply, eReplyGreeting) && ParseReplies(reply, codes, messages) > 0 &&
        CheckReplyCodes(eReplyGreeting, codes, messages) == 1)
      return true;
  }
  Log("JQM Downloader failed to connect to FTP server", eLogError);
  return false;
}

bool CFtpJqmDownloader::Login(CDataArray& reply) {
  if (IsStopRequested() || m_Camera == nullptr) return false;
  // PASS is sent once USER has been accepted. Missing properties are sent as empty texts.
  return RunCommand(reply, "USER " + PropertyText(*m_Camera, "User Name") + "\r\n", eReplyUser) &&
         RunCommand(reply, "PASS " + PropertyText(*m_Camera, "Password") + "\r\n", eReplyPass);
}

bool CFtpJqmDownloader::ReadWorkingDirectory(CDataArray& reply) {
  if (!RunCommand(reply, "PWD\r\n", eReplyPwd)) return false;
  const std::string text = reply.ToString();
  // The directory stands between the first two quotes: 257 "/data" is current gives /data. Later
  // paths are built on it with a slash in between.
  const size_t open = text.find('"');
  const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
  if (close == std::string::npos) return false;
  m_CurrentDirectory = text.substr(open + 1, close - open - 1);
  return true;
}

// Returns the announced size or -1. The size is kept as well, because the data thread uses it both
// as the limit and as the exact length a file must have.
int32_t CFtpJqmDownloader::RequestSize(CDataArray& reply, const CStdStr& path) {
  if (!RunCommand(reply, "SIZE " + m_CurrentDirectory + "/" + path + "\r\n", eReplySize)) return -1;
  std::vector<int32_t> codes;
  std::vector<CStdStr> messages;
  // RunCommand keeps its parsed lists to itself, so the reply is parsed again to get the number
  // out of the message.
  ParseReplies(reply, codes, messages);
  m_ExpectedSize = messages.empty() ? -1 : atoi(messages[0].c_str());
  return m_ExpectedSize;
}

// A goodbye as far as possible: the port is closed whatever the camera answers. After a stop
// request SendCommand refuses, and the connection is closed without QUIT.
void CFtpJqmDownloader::Quit(CDataArray& reply) {
  if (!m_ControlPort || !IsConnected(*m_ControlPort)) return;
  if (SendCommand("QUIT\r\n") >= 0 && ReceiveReply(reply, eReplyQuit)) {
    std::vector<int32_t> codes;
    std::vector<CStdStr> messages;
    if (ParseReplies(reply, codes, messages) > 0) CheckReplyCodes(eReplyQuit, codes, messages);
  }
  m_ControlPort->Close();
}

// Opens the data connection and sends the transfer command, but does not read its reply;
// ReceiveData has to follow to do that. The order is fixed: PASV names the port, and the
// connection has to stand before the command is sent.
int32_t CFtpJqmDownloader::StartDataCommand(CDataArray& reply, int32_t kind, const CStdStr& path) {
  if (kind == eReplyFile && path.empty()) return -1;
  if (!m_DataPort || !RunCommand(reply, "PASV\r\n", eReplyPasv)) return -1;
  const uint16_t port = ParsePassivePort(reply);
  if (port == 0) return -1;
  // The data connection goes to the camera's own host, whatever address the reply names.
  m_DataPort->SetServerPort(port);
  m_DataPort->Open(m_StopEvent.get(), false);
  if (!IsConnected(*m_DataPort)) return -1;
  // Set before the data thread exists, which takes its size limit from it.
  m_TransferKind = kind;
  // The listing names no path and so shows the session's working directory; the caller changes to
  // the wanted one first.
  const CStdStr command = kind == eReplyList ? CStdStr("NLST -AF\r\n") : "RETR " + m_CurrentDirectory + "/" + path + "\r\n";
  if (SendCommand(command) < 0) {
    m_DataPort->Close();
    return -1;
  }
  return 1;
}

// A passive reply holds six numbers and thus five commas; any other count gives 0, which the
// caller takes as failure. The port is the last two numbers: 4 and 1 give 4 * 256 + 1 = 1025.
uint16_t CFtpJqmDownloader::ParsePassivePort(const CDataArray& reply) {
  const std::string text = reply.ToString();
  std::vector<size_t> commas;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',') commas.push_back(i);
  }
  if (commas.size() != 5) return 0;
  uint32_t high = 0;
  for (size_t i = commas[3] + 1; i < commas[4]; ++i) {
    if (text[i] >= '0' && text[i] <= '9') high = high * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  uint32_t low = 0;
  for (size_t i = commas[4] + 1; i < text.size() && text[i] != ')'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') low = low * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<uint16_t>(high * 256 + low);
}

// Runs one transfer to its end and returns 1 or -1. The data thread does the receiving, while this
// thread reads the replies and tells it by events whether to begin, finish or give up.
int32_t CFtpJqmDownloader::ReceiveData(CDataArray& reply, int32_t kind) {
  // The events keep their state from the last transfer, so they are cleared before the new thread
  // can look at them.
  m_ControlAccepted->Reset();
  m_TransferComplete->Reset();
  m_TransferFailed->Reset();
  os::CThread thread;
  if (!thread.Start([this]() -> uint32_t { return ReceiveDataBody() ? 1 : 0; })) {
    Log("JQM Downloader failed to start data receive thread.", eLogError);
    if (m_DataPort) m_DataPort->Close();
    return -1;
  }

  // The control side: 150 lets the data flow, 226 ends the transfer, anything else fails it.
  std::vector<int32_t> codes;
  std::vector<CStdStr> messages;
  bool accepted = false;
  for (;;) {
    if (!ReceiveReply(reply, kind) || ParseReplies(reply, codes, messages) == 0 ||
        CheckReplyCodes(kind, codes, messages) == 0) {
      m_TransferFailed->Set();
      break;
    }
    bool refused = false;
    bool complete = false;
    for (const int32_t code : codes) {
      if (code != 150 && code != 226) {
        refused = true;
        break;
      }
      complete = complete || code == 226;
    }
    if (refused) {
      m_TransferFailed->Set();
      break;
    }
    // The first good reply releases the data thread. When 150 and 226 arrive together, both events
    // are set in this one turn.
    if (!accepted) {
      accepted = true;
      m_ControlAccepted->Set();
    }
    if (complete) {
      m_TransferComplete->Set();
      break;
    }
  }

  // The data thread uses the data port and the caller's destination file, so neither may be closed
  // before it has ended.
  thread.Join(os::kInfinite);
  // The thread returns 1 for success and 0 for failure.
  uint32_t code = 0;
  thread.GetExitCode(&code);
  if (m_DataPort) m_DataPort->Close();
  if (code != 0) return 1;
  Log("JQM Downloader failed to receive data via FTP Data Port", eLogError);
  return -1;
}

// Receives into a ".part" file and moves it to its final name at the end, so that a transfer
// broken off leaves no half file under that name.
int32_t CFtpJqmDownloader::FetchFile(CDataArray& reply, const CStdStr& path, const CStdStr& localPath) {
  const CStdStr partial = localPath + ".part";
  os::CFile file =
      CreateFileUtf8(partial.c_str(), os::kGenericWrite, os::kFileShareRead, os::ECreationDisposition::CreateAlways);
  if (!file.IsOpen()) {
    Log("JQM Downloader failed to create file \"" + localPath + "\"", eLogError);
    return -1;
  }
  // The file is closed before it is deleted, because it was opened without sharing for deletion.
  const auto abandon = [&] {
    file.Close();
    DeleteFileUtf8(partial.c_str());
    return -1;
  };
  if (m_SendCommand && StartDataCommand(reply, eReplyFile, path) < 0) return abandon();
  // The pointer leads to a local variable. That holds because ReceiveData joins the data thread
  // before it returns, and the pointer is cleared right after.
  m_Destination = &file;
  m_DestinationFailed = false;
  const int32_t received = ReceiveData(reply, eReplyFile);
  m_Destination = nullptr;
  if (received < 0) return abandon();
  // A write error does not end the transfer, so it shows up here, after a dialogue that otherwise
  // went well.
  if (m_DestinationFailed) {
    Log("JQM Downloader failed to write received file \"" + localPath + "\"", eLogError);
    return abandon();
  }
  file.Close();
  if (!os::MoveFile(partial, localPath, os::EExistingTarget::Replace)) {
    Log("JQM Downloader failed to create file \"" + localPath + "\"", eLogError);
    DeleteFileUtf8(partial.c_str());
    return -1;
  }
  return 1;
}

// Body of the data thread. It succeeds when the camera has closed the data connection and 226 has
// arrived, in whichever order, and a file has exactly its announced size.
bool CFtpJqmDownloader::ReceiveDataBody() {
  // The control side may be waiting for a reply without limit, and the stop event releases it. The
  // event stays set until the next Start, so a failed transfer also ends the control thread's job.
  const auto fail = [this] {
    m_StopEvent->Set();
    return false;
  };
  // Index 0 is the accepted event; a failed transfer or a stop request gives another index.
  if (os::WaitForMultipleObjects({m_ControlAccepted.get(), m_TransferFailed.get(), m_StopEvent.get()},
                                 os::EWaitMode::Any, os::kInfinite) != 0)
    return fail();
  m_Data.Empty(true);
  m_ReceivedBytes = 0;
  const bool file = m_TransferKind == eReplyFile;
  // Nothing is taken beyond what SIZE announced for a file or the listing limit.
  const int64_t limit = file ? m_ExpectedSize : kListingLimit;
  // A file fetched into a local file passes through one block, written out and used again.
  CDataArray block;
  CDataArray& target = m_Destination != nullptr ? block : m_Data;
  bool ended = false;
  bool complete = false;
  Clock::time_point closed;
  for (;;) {
    if (!ended) {
      const int32_t received = m_DataPort->Receive(target, -1, m_StopEvent.get());
      if (received < 0) return fail();
      m_ReceivedBytes += received;
      // Checked before the block is written, so bytes beyond the limit do not reach the file.
      if (m_ReceivedBytes > limit) return fail();
      if (m_Destination != nullptr && received > 0) {
        // After a failed write the rest is still received, so that the dialogue ends in step.
        uint32_t written = 0;
        if (!m_DestinationFailed)
          m_DestinationFailed = !m_Destination->Write(block.GetData(), static_cast<uint32_t>(block.GetLength()), &written);
        block.SetLength(0);
      }
      // Zero bytes mean that the camera closed the connection. With 1000 bytes announced and 900
      // received, the file is incomplete and fails.
      if (received == 0) {
        if (file && m_ReceivedBytes != m_ExpectedSize) return fail();
        ended = true;
        closed = Clock::now();
      }
    }
    if (ended && complete) return true;
    // While data flows the events are only looked at; once it ended 226 has its time.
    const uint32_t waited = os::WaitForMultipleObjects(
        {m_TransferComplete.get(), m_TransferFailed.get(), m_StopEvent.get()}, os::EWaitMode::Any, ended ? 40 : 0);
    if (waited == 0) {
      complete = true;
    } else if (waited != os::kWaitTimeout) {
      // Either the control side reported a failure or a stop was requested.
      return fail();
    } else if (ended && Clock::now() - closed > std::chrono::milliseconds(kCompletionWaitMs)) {
      return fail();
    }
  }
}

namespace {

constexpr const char* kHistoryName = "Restore.dat";
constexpr int32_t kMinimumPollWindow = 15;

bool AllDigits(const std::string& text, size_t from, size_t count) {
  // Keeps the iterators below within the text when it is too short.
  if (from + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "123456_1234/": a dated alarm directory as the camera lists it, nothing more.
bool IsAlarmDirectory(const std::string& entry) {
  return entry.size() == 12 && AllDigits(entry, 0, 6) && entry[6] == '_' && AllDigits(entry, 7, 4) && entry[11] == '/';
}

// Twelve digits of date and time, a two-digit sequence, ".m4f" or ".jpf".
bool IsAlarmFile(const std::string& name) {
  // 14 digits and 4 characters of extension make 18, as in "12082514300501.jpf". The fixed width
  // lets names be compared as plain text.
  if (name.size() != 18 || !AllDigits(name, 0, 14)) return false;
  const std::string extension = name.substr(14);
  return extension == ".m4f" || extension == ".jpf";
}

std::vector<std::string> ListingLines(const CDataArray& listing) {
  std::vector<std::string> lines;
  const std::string text = listing.ToString();
  for (size_t start = 0, end = text.find("\r\n"); end != std::string::npos;
       start = end + 2, end = text.find("\r\n", start))
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace

// Asked before a message is put together, to save the formatting when nobody takes it.
bool CFtpJqmDownloader::IsWanted(uint32_t level) {
  CLogRouter* router = CLogRouter::GetInstance();
  return router != nullptr && router->IsEnabled(level, this);
}

// A pause that ends early on a stop request and then returns true.
bool CFtpJqmDownloader::WaitForStop(uint32_t ms) { return os::WaitForSingleObject(*m_StopEvent, ms) == 0; }

CStdStr CFtpJqmDownloader::GetRecordingFolder() {
  TCheckedLock guard(m_Lock);
  return m_RecordingFolder;
}

std::pair<CStdStr, CStdStr> CFtpJqmDownloader::GetHistory() {
  TCheckedLock guard(m_Lock);
  return {m_HistoryDirectory, m_HistoryFile};
}

// Sets the pair that listings are filtered by. WriteHistory saves m_KeptHistory instead, so a
// change made here alone does not reach the file.
void CFtpJqmDownloader::SetHistory(const CStdStr& directory, const CStdStr& file) {
  TCheckedLock guard(m_Lock);
  m_HistoryDirectory = directory;
  m_HistoryFile = file;
}

// Writes the kept history, the directory on one line and the file name after it. The folder has to
// end with a slash, since the file name is appended as it is.
void CFtpJqmDownloader::WriteHistory(const CStdStr& folder, bool onlyExisting, bool emptyFirst, bool withDirectory) {
  const CStdStr path = folder + kHistoryName;
  const bool exists = GetFileAttributesUtf8(path.c_str()) != os::kInvalidFileAttributes;
  if (onlyExisting && !exists) return;
  std::ios::openmode mode = std::ios::binary | std::ios::out;
  // Opening for input as well keeps the present content and writes over it from the start; without
  // it the file is emptied, or created if it is missing.
  if (exists && !emptyFirst) mode |= std::ios::in;
  std::fstream file(path, mode);
  if (!file) {
    Log("Couldn't create a file to save history, anyway this downloader keeps going", eLogError);
    return;
  }
  if (withDirectory) file << m_KeptHistory.first << "\r\n";
  file << m_KeptHistory.second;
  file.flush();
  if (!file) Log("Couldn't save download history, you may download the same file next time", eLogError);
}

void CFtpJqmDownloader::SetUpRecordingDirectory(const char* cameraName) { SetUpRecordingFolder(cameraName); }

bool CFtpJqmDownloader::SetUpRecordingFolder(const char* cameraName) {
  const int32_t id = m_Camera != nullptr ? m_Camera->GetDeviceId().LocalId : 0;
  // The base folder is empty: the folders lie in the working directory.
  const CStdStr parent = "JQMRecordings/";
  CStdStr folder;
  // The id keeps two cameras of the same name apart: "Yard" with id 7 gets "JQMRecordings/Yard -
  // 7/".
  folder.Format("%s%s - %d/", parent.c_str(), MakeValidPathName(cameraName != nullptr ? cameraName : "").c_str(), id);
  if (GetFileAttributesUtf8(folder.c_str()) == os::kInvalidFileAttributes) {
    // A failure to make the parent is not checked, as making the folder inside it then fails and
    // is reported.
    if (GetFileAttributesUtf8(parent.c_str()) == os::kInvalidFileAttributes) CreateDirectoryUtf8(parent.c_str());
    if (!CreateDirectoryUtf8(folder.c_str())) {
      Log("System couldn't create directory for alarm buffer recording.\r\n(" + GetSystemErrorText(nullptr, nullptr) +
              ")\r\nYou can't use this function.",
          eLogError);
      return false;
    }
  }
  // CreatePorts calls this with m_Lock already held, so the lock has to be re-entrant.
  TCheckedLock guard(m_Lock);
  const bool history = m_Running && !m_KeptHistory.first.empty() && !m_KeptHistory.second.empty();
  // While a job runs, the folder being left gets its history brought up to date, provided it has a
  // history file.
  if (history && !m_RecordingFolder.empty() && m_RecordingFolder != folder)
    WriteHistory(m_RecordingFolder, true, true, true);
  // An existing history of the new folder is not emptied: without a running job it stays.
  const CStdStr path = folder + kHistoryName;
  const bool exists = GetFileAttributesUtf8(path.c_str()) != os::kInvalidFileAttributes;
  std::fstream file(path, std::ios::binary | std::ios::out | (exists ? std::ios::in : std::ios::out));
  m_RecordingFolder = folder;
  if (!file) {
    Log("Couldn't create a file to save history, anyway this downloader keeps going", eLogError);
    return false;
  }
  if (history) file << m_KeptHistory.first << "\r\n";
  file << m_KeptHistory.second;
  file.flush();
  if (!file) Log("Couldn't save download history, you may download the same file next time", eLogError);
  return true;
}

// Prepares the ports and the folder and can be called again: existing ports are kept, but names
// and server are taken from the camera anew. Start relies on this having been done, as it makes no
// ports itself.
bool CFtpJqmDownloader::CreatePorts(bool sendCommand, int32_t pollWindow) {
  if (m_Camera == nullptr) return false;
  TCheckedLock guard(m_Lock);
  CleanUpThreads(false);
  if (m_RecordingFolder.empty() && !SetUpRecordingFolder(m_Camera->GetFullName().c_str())) return false;
  const CStdStr name = m_Camera->GetName();
  if (CLogRouter* router = CLogRouter::GetInstance()) {
    // Registered again rather than kept, so that the log shows the camera's present name.
    if (router->FindCaller(this) != -1) router->RemoveCaller(this);
    router->AddCaller(this, (name + " FTP").c_str(), eLogError, true);
  }
  // The window can grow from call to call but does not shrink.
  m_PollWindow = std::max(m_PollWindow, pollWindow);
  m_SendCommand = sendCommand;
  if (!m_ControlPort) {
    m_ControlPort = std::make_unique<CTcpIpPort>(true);
    // 21 is the standard FTP control port. The data port gets its number from the PASV reply of
    // each transfer.
    m_ControlPort->SetServerPort(21);
    SetUpPort(*m_ControlPort, kControlReceiveSize);
  }
  if (!m_DataPort) {
    m_DataPort = std::make_unique<CTcpIpPort>(true);
    SetUpPort(*m_DataPort, kDataReceiveSize);
  }
  m_ControlPort->SetName((name + " FTP ControlPort").c_str());
  m_DataPort->SetName((name + " FTP DataPort(PASV)").c_str());
  // A camera on another kind of port gives an empty server name.
  const auto* cameraPort = dynamic_cast<const CTcpIpPort*>(m_Camera->GetPort());
  const CStdStr server = cameraPort != nullptr ? cameraPort->GetServerName() : CStdStr();
  m_ControlPort->SetServerName(server.c_str());
  m_DataPort->SetServerName(server.c_str());
  return true;
}

void CFtpJqmDownloader::ReadHistory() {
  const CStdStr path = GetRecordingFolder() + kHistoryName;
  // A missing history is created empty, so that a first run reads nothing rather than warning of a
  // file it cannot open.
  if (GetFileAttributesUtf8(path.c_str()) == os::kInvalidFileAttributes) std::ofstream(path, std::ios::binary);
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (IsWanted(eLogWarning)) Log("JQM Downloader couldn't open history file, you may download duplicate files", eLogWarning);
    return;
  }
  // The history is two short lines: more than the buffer of old is not read.
  std::string text(1039, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.empty()) return;
  // The directory ends with the last slash, and the name starts after it and the CR LF. With
  // "120825_1430/" on the first line the slash is at 11 and the name begins at 14.
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos || text.size() < 30) {
    Log("History File is invalid, you may download duplicate files", eLogError);
    return;
  }
  const CStdStr directory = text.substr(0, slash + 1);
  const CStdStr name = slash + 3 <= text.size() ? CStdStr(text.substr(slash + 3)) : CStdStr();
  SetHistory(directory, name);
  {
    TCheckedLock guard(m_Lock);
    m_KeptHistory = {directory, name};
  }
  if (!IsAlarmDirectory(directory) || !IsAlarmFile(name)) {
    Log("History File is invalid, you may download duplicate files", eLogError);
  } else if (IsWanted(eLogDebug)) {
    Log("The latest downloaded file is " + directory + name, eLogDebug);
  }
}

// Starts the control thread after the given delay in seconds, a negative one counting as 0. The
// history is read first, because the thread filters its listings by it.
bool CFtpJqmDownloader::Start(int32_t delaySeconds) {
  m_LocalHostName = GetLocalHostName();
  if (m_LocalHostName.empty()) {
    Log("JQM Downloader couldn't start processing because it failed to get host's name", eLogError);
    return false;
  }
  if (GetServerIpAddress(m_LocalHostName.c_str(), false).empty()) {
    Log("Couldn't start processing because it failed to get host's IP Address", eLogError);
    return false;
  }
  ReadHistory();
  TCheckedLock guard(m_Lock);
  CleanUpThreads(false);
  m_StartDelay = static_cast<uint32_t>(std::max(delaySeconds, 0));
  // The stop event is cleared here and nowhere else, so after a stop or a failed transfer no
  // command goes out until Start is called.
  m_StopEvent->Reset();
  // Set before the thread starts. The thread needs m_Lock to clear it, and that is held until this
  // method returns, so the two cannot cross.
  m_Running = true;
  auto thread = std::make_unique<os::CThread>();
  if (!thread->Start([this] { return ControlThread(); })) {
    Log("JQM Downloader failed to start control thread.", eLogError);
    m_Running = false;
    return false;
  }
  if (IsWanted(eLogDebug)) {
    CStdStr text;
    text.Format("FTP control thread (ID:%#x) started", thread->GetId());
    Log(text, eLogDebug);
  }
  m_Threads.push_back(std::move(thread));
  return true;
}

// Removes ended threads first; otherwise a finished job would still count as busy through its
// entry in the list.
bool CFtpJqmDownloader::IsIdle() {
  TCheckedLock guard(m_Lock);
  CleanUpThreads(false);
  return !m_Running && m_Threads.empty();
}

// Joins and removes the threads that have ended and, with wait, goes on until none is left. m_Lock
// has to be held by the caller, and just once when waiting, since a single unlock must really
// release it.
void CFtpJqmDownloader::CleanUpThreads(bool wait) {
  for (;;) {
    bool closed = false;
    for (auto it = m_Threads.begin(); it != m_Threads.end(); ++it) {
      if ((*it)->IsActive()) continue;
      (*it)->Join(os::kInfinite);
      if (IsWanted(eLogDebug)) {
        CStdStr text;
        text.Format("FTP control thread (ID:%#x) was closed", (*it)->GetId());
        Log(text, eLogDebug);
      }
      // Erasing invalidates the iterator, so the search starts over from the beginning.
      m_Threads.erase(it);
      closed = true;
      break;
    }
    if (closed) continue;
    if (!wait || m_Threads.empty()) return;
    // The control thread may need the lock to finish.
    m_Lock.unlock();
    os::WaitForSingleObject(*m_StopEvent, 100);
    m_Lock.lock();
  }
}

void CFtpJqmDownloader::Stop(bool waitWithoutLimit) {
  os::CEvent* finished = nullptr;
  {
    TCheckedLock guard(m_Lock);
    if (!m_Running && m_Threads.empty()) return;
    // A new event starts out unset, while one from an earlier Stop may still be set and would end
    // the wait at once.
    if (!m_FinishedEvent) {
      m_FinishedEvent = std::make_unique<os::CEvent>(os::EResetPolicy::Manual);
    } else if (m_Running) {
      m_FinishedEvent->Reset();
    }
    // The thread has already run its finish step but is still listed, so nothing else would set
    // the event.
    if (!m_Running) m_FinishedEvent->Set();
    finished = m_FinishedEvent.get();
    m_StopEvent->Set();
  }
  Log("JQM Downloader start waiting to finish threads...", eLogDebug);
  // Waits without the lock, which the thread needs to report its end. The 1000 ms bound this wait;
  // the clean-up below still goes on until the thread list is empty.
  os::WaitForSingleObject(*finished, waitWithoutLimit ? os::kInfinite : 1000);
  TCheckedLock guard(m_Lock);
  CleanUpThreads(true);
  Log("JQM Downloader finished cleaning up all threads", eLogDebug);
}

uint32_t CFtpJqmDownloader::ControlThread() {
  // Both ways out of the thread pass through here. The flag and the event change under one lock,
  // so Stop sees either both or neither.
  const auto finish = [this](uint32_t code) {
    TCheckedLock guard(m_Lock);
    m_Running = false;
    if (m_FinishedEvent) m_FinishedEvent->Set();
    return code;
  };
  if (m_StartDelay > 0) {
    Log("JQM Downloader start waiting...", eLogDebug);
    if (WaitForStop(m_StartDelay * 1000)) {
      Log("JQM Downloader stop processing before entering actual download process", eLogInfo);
      return finish(0);
    }
  }
  Log("JQM Downloader start processing", eLogInfo);
  CDataArray reply;
  m_PassStart = CDateTime::Now();
  const auto windowOver = [this] {
    // A window below 15 is raised to 15, and one of 20 stays 20. It counts from m_PassStart, which
    // a pass with files moves forward.
    const int32_t window = std::max(m_PollWindow, kMinimumPollWindow);
    return CDateTime::Now() > m_PassStart + CTimeInterval(0, 0, 0, 0, window, 0);
  };
  while (!IsStopRequested()) {
    if (windowOver()) break;
    // The steps build on one another and stop at the first failure. The connection is then closed
    // and tried again after a second, until the window is over.
    if (!ConnectControl(reply) || !Login(reply) || !ReadWorkingDirectory(reply)) {
      Quit(reply);
      WaitForStop(1000);
      continue;
    }
    // Passes follow one another on the same connection as long as they succeed.
    for (;;) {
      m_DownloadList.clear();
      // After a failed pass, replies may be outstanding, so the session is given up and the outer
      // loop logs in anew.
      if (!RunDownloadPass(reply)) {
        Quit(reply);
        WaitForStop(1000);
        break;
      }
      // The outer loop finds the window over as well and ends.
      if (windowOver()) break;
    }
  }
  Quit(reply);
  // No recording spans two jobs.
  if (m_RecordingOpen) FinishDownloadedRecording();
  {
    TCheckedLock guard(m_Lock);
    if (!m_KeptHistory.first.empty() && !m_KeptHistory.second.empty()) WriteHistory(m_RecordingFolder, true, true, true);
  }
  Log("Downloader finish processing", eLogInfo);
  return finish(1);
}

// Collects the alarm directories at or after the history's. False means either that none was
// found, or that an "ftp/" entry was met, which is then in the list for the caller to step into.
bool CFtpJqmDownloader::ParseDirectoryList(const CDataArray& listing, std::vector<CStdStr>& directories) {
  directories.clear();
  const CStdStr history = GetHistory().first;
  for (const std::string& line : ListingLines(listing)) {
    if (line.empty() || line.back() != '/') continue;
    if (line == "ftp/") {
      directories.push_back(line);
      return false;
    }
    // The history's own directory is included, since it may have gained files since then.
    if (IsAlarmDirectory(line) && (history.empty() || line >= history)) directories.push_back(line);
  }
  return !directories.empty();
}

// Adds to m_DownloadList without clearing it, since one pass calls this for several directories;
// the control thread clears it before each pass.
bool CFtpJqmDownloader::ParseFileList(const CDataArray& listing, const CStdStr& directory) {
  const CStdStr history = GetHistory().second;
  bool added = false;
  for (std::string line : ListingLines(listing)) {
    if (line.empty() || line.back() == '/') continue;
    // The listing marks executable files with a trailing star, which is not part of the name.
    if (line.back() == '*') line.pop_back();
    // Names begin with date and time digits, so the text comparison leaves out the last downloaded
    // file and those sorted before it.
    if (!IsAlarmFile(line) || (!history.empty() && line <= history)) continue;
    m_DownloadList.emplace_back(directory, line);
    added = true;
  }
  return added;
}

bool CFtpJqmDownloader::RunDownloadPass(CDataArray& reply) {
  // Listings are asked for as text; the files below need the binary type.
  if (!RunCommand(reply, "TYPE A\r\n", eReplyType)) return false;
  if (m_SendCommand && StartDataCommand(reply, eReplyList, "") < 0) return false;
  if (ReceiveData(reply, eReplyList) < 0) return false;
  std::vector<CStdStr> directories;
  if (!ParseDirectoryList(m_Data, directories)) {
    bool rescanned = false;
    if (directories.empty()) {
      // Nothing at or after the history's directory: the history is gone from the camera.
      SetHistory("", "");
      for (const std::string& line : ListingLines(m_Data)) {
        if (IsAlarmDirectory(line)) directories.push_back(line);
      }
      rescanned = true;
    }
    if (!directories.empty() && directories.front() == "ftp/") {
      // The alarm directories lie one level down. The pass ends here, and the next one on this
      // connection lists the new directory; after a new login PWD sets the path afresh.
      m_CurrentDirectory += "/ftp";
      return RunCommand(reply, "CWD " + m_CurrentDirectory + "\r\n", eReplyCwd);
    }
    if (!rescanned) {
      if (IsWanted(eLogDebug)) {
        const CStdStr history = GetHistory().first;
        Log("No new directory exists" + (history.empty() ? CStdStr() : ", the newest is " + history), eLogDebug);
      }
      return true;
    }
  }
  std::vector<int32_t> codes;
  std::vector<CStdStr> messages;
  for (const CStdStr& directory : directories) {
    if (IsStopRequested()) return false;
    // The listing command shows the working directory, so the session moves into each directory
    // and back again. Both paths are given in full from m_CurrentDirectory.
    if (SendCommand("CWD " + m_CurrentDirectory + "/" + directory + "\r\n") < 0) continue;
    if (!ReceiveReply(reply, eReplyCwd) || ParseReplies(reply, codes, messages) == 0) return false;
    // A refused change leaves the session where it was, so no way back is needed.
    if (CheckReplyCodes(eReplyCwd, codes, messages) != 1) continue;
    if (m_SendCommand && StartDataCommand(reply, eReplyList, "") < 0) return false;
    if (ReceiveData(reply, eReplyList) >= 0) ParseFileList(m_Data, directory);
    if (!RunCommand(reply, "CWD " + m_CurrentDirectory + "\r\n", eReplyCwd)) return false;
  }
  if (IsWanted(eLogInfo)) {
    CStdStr text;
    if (m_DownloadList.empty()) {
      text = "No files are to be downloaded";
    } else {
      text.Format("%d files are to be downloaded", static_cast<int32_t>(m_DownloadList.size()));
    }
    Log(text, eLogInfo);
  }
  if (m_DownloadList.empty()) return true;
  // Binary type, so that the bytes arrive unchanged and their number can match the announced size.
  if (SendCommand("TYPE I\r\n") < 0 || !ReceiveReply(reply, eReplyType) || ParseReplies(reply, codes, messages) == 0)
    return false;
  if (CheckReplyCodes(eReplyType, codes, messages) != 1) return true;

  int32_t written = 0;
  for (const auto& [directory, name] : m_DownloadList) {
    if (IsStopRequested()) return false;
    const CStdStr path = directory + name;
    // Has to come right before the fetch, which checks the data against this size.
    if (RequestSize(reply, path) < 0) continue;
    if (IsWanted(eLogInfo)) {
      CStdStr text;
      text.Format("%s/%s (%d bytes) download start", m_CurrentDirectory.c_str(), path.c_str(), m_ExpectedSize);
      Log(text, eLogInfo);
    }
    // Files of all directories go into the one folder; their names carry date, time and sequence.
    const CStdStr local = GetRecordingFolder() + name;
    if (FetchFile(reply, path, local) < 0) continue;
    const auto bytes = static_cast<int32_t>(m_ReceivedBytes);
    if (IsWanted(eLogInfo)) {
      CStdStr text;
      text.Format("%s/%s (%d bytes) download complete", m_CurrentDirectory.c_str(), path.c_str(), bytes);
      Log(text, eLogInfo);
    }
    TCheckedLock guard(m_Lock);
    if (IsWanted(eLogDebug)) {
      CStdStr text;
      text.Format("JQM Downloader finished writing %s (%d bytes)", local.c_str(), bytes);
      Log(text, eLogDebug);
    }
    // The history moves on after the file has its final name, so a file broken off by a stop is
    // still listed as new next time.
    m_HistoryDirectory = directory;
    m_HistoryFile = name;
    ++written;
    RecordDownloadedFile(local, name);
  }
  CStdStr text;
  text.Format("%d files were downloaded", written);
  Log(text, eLogInfo);
  // Having had files to fetch restarts the window, so the job lasts until a whole window goes by
  // without any.
  m_PassStart = CDateTime::Now();
  return true;
}
