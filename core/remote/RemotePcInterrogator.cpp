/*
 * Polls a recording server for three XML lists (devices, storage locations and packages) and keeps
 * the last accepted copy of each. OnIdleCommand finds what is due and queues it through QueueGet;
 * OnReceived checks a reply and either replaces the kept list or leaves it and notes the reason.
 * OnError answers digest challenges and turns wrong answers into a hold on the polls, which
 * HoldAfterRefusal ends early when the credentials change. The lists and their error texts are
 * shared under m_StateLock, the poll times under the device lock. A child status monitor is opened
 * while the server answers and closed on a communication error.
 */
#include "core/remote/RemotePcInterrogator.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "core/device/DeviceCategory.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/remote/InterrogatorCredentials.h"
#include "core/remote/RemoteRequests.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TimeInterval.h"
#include "core/runtime/TextTable.h"

namespace {

// Each id ties a property to its name: the constructor registers the name under the same id in the
// text table.
constexpr int32_t kInterrogateIntervalId = 12500;
constexpr int32_t kRemotePcPrivateId = 12501;
constexpr int32_t kUserNameId = 12502;
constexpr int32_t kPasswordId = 12503;
constexpr int32_t kSystemVersionId = 12504;

// These texts are also keys: a command carries one as its description, and OnReceived, OnError and
// AnswerErrorOf compare against it to find the list a reply or failure belongs to.
constexpr const char* kDeviceList = "Device List";
constexpr const char* kStorageLocationList = "StorageLocation List";
constexpr const char* kPackageList = "PackageInfo List";
constexpr const char* kDeviceListPath =
    "/device/get?id=&name=&_icon=&TypeAlias=&TypeName=&share=&UserName=&Password=&ParentID=&include=details"
    "&include=port&include=storagelocation&include=genericinfo";
constexpr const char* kPackageListPath = "/camera/get?id=&UseMetaData=&DefaultActiveWQZID=&include=metadata";

// 100-ns ticks per millisecond.
// The hold after refused credentials, doubled with each refusal in a row.

CStructuredElement EmptyElement() {
  // A cleared element stands for a list not received yet; OnError compares the device list with it
  // before it sends an error notice.
  CStructuredElement element;
  element.Clear();
  return element;
}

// Tells changed credentials from the refused ones without keeping the password.
size_t CredentialsHash(const CStdStr& user, const CStdStr& password) {
  // The newline keeps the two parts apart: user "ab" with password "c" gives another text than
  // user "a" with password "bc".
  return std::hash<std::string>()(std::string(user.c_str()) + '\n' + password.c_str());
}

// A decimal number that no int32 holds.
bool IsOutOfRangeId(const CStdStr& text) {
  const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  // Empty text, a lone minus and anything with a non-digit are not numbers, so they are not
  // reported as out of range.
  if (text.size() == start || text.find_first_not_of("0123456789", start) != CStdStr::npos) return false;
  // Leading zeros are dropped so that the number of digits can be compared: 0002147483648 becomes
  // 2147483648. Text of zeros alone leaves no digit to find and is in range.
  const size_t first = text.find_first_not_of('0', start);
  if (first == CStdStr::npos) return false;
  const std::string digits = text.substr(first);
  const std::string limit = start == 1 ? "2147483648" : "2147483647";
  // More digits than the limit means a larger number; with equal length, text order is number
  // order. So 2147483648 is out of range, while -2147483648 is measured against the negative limit
  // and fits.
  return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

bool IsNestedServer(const CStructuredElement& element) {
  const std::string name = Lowered(element.GetName());
  return name == "server" || name == "remotepc";
}

}  // namespace

CRemotePcInterrogator::CRemotePcInterrogator()
    : CDevice(false),
      m_DeviceList(EmptyElement()),
      m_StorageLocationList(EmptyElement()),
      m_PackageList(EmptyElement()),
      m_InterrogateInterval(30000, kInterrogateIntervalId, "%d", 0),
      m_RemotePcPrivate(false, kRemotePcPrivateId, "%d", 0),
      m_UserName(CStdStr(), kUserNameId, nullptr, 0),
      m_Password(CStdStr(), kPasswordId, nullptr, 0),
      m_SystemVersion(CStdStr("0.0.0.0"), kSystemVersionId, nullptr, 0) {
  CTextTable* texts = CTextTable::GetInstance();
  texts->AddText(kInterrogateIntervalId, "Interrogate Interval");
  texts->AddText(kRemotePcPrivateId, "Remote PC Private");
  texts->AddText(kUserNameId, "User Name");
  texts->AddText(kPasswordId, "Password");
  texts->AddText(kSystemVersionId, "System Version");
  const SInterrogatorCredentials credentials = GetInterrogatorCredentials();
  m_UserName.InitValue(credentials.UserName);
  m_Password.InitValue(credentials.Password);
  AddProperty(&m_InterrogateInterval, false, true, true, true);
  AddProperty(&m_RemotePcPrivate, false, true, true, true);
  AddProperty(&m_UserName, true, true, true, true);
  AddProperty(&m_Password, true, true, true, true);
  AddProperty(&m_SystemVersion, true, true, true, true);

  m_Type.InitValue(eDeviceTypeRemotePcInterrogator);
  m_Manufacturer.SetValue(CStdStr("Corvell Corporation"));
  m_Category.AppendItem(eDeviceCategoryRemotePc, 513);
  m_Category.InitValue(eDeviceCategoryRemotePc);
  // Stands until OnReceived accepts a first list and clears the bit.
  m_ErrorStatus.InitValue(kErrorStatusNoReply);

  m_StatusMonitor.SetParent(this);
  // Its port, packetiser and log source take the name under the interrogator's.
  m_StatusMonitor.SetName(m_StatusMonitor.GetName().c_str());
  AddChildDevice(&m_StatusMonitor);
}

CRemotePcInterrogator::~CRemotePcInterrogator() {
  // The monitor is a member, so it is taken out of the child list and closed while the rest of
  // this object still exists.
  RemoveChildDevice(&m_StatusMonitor);
  m_StatusMonitor.Close(true, false);
}

void CRemotePcInterrogator::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  const CStdStr name = GetName() + " ";
  // Default parts are made only where the device owns the part and the base class has left it
  // null, so a part passed in by the caller is kept.
  if (m_OwnsPort && m_Port == nullptr) {
    auto* tcpIpPort = new CTcpIpPort(IsQuiet());
    tcpIpPort->SetName((name + tcpIpPort->GetName()).c_str());
    tcpIpPort->SetServerName("0.0.0.0");
    tcpIpPort->SetServerPort(80);
    tcpIpPort->SetReceiveTimeout(15000);
    tcpIpPort->SetConnectionPerCommand(true);
    tcpIpPort->SetWholeReplyTimeout(true);
    m_Port = tcpIpPort;
  }
  if (m_OwnsPacketiser && m_Packetiser == nullptr) {
    m_Packetiser = new CHttpPacketiser(IsQuiet());
    m_Packetiser->SetName((name + m_Packetiser->GetName()).c_str());
  }
  if (m_OwnsFlowController && m_FlowController == nullptr) {
    m_FlowController = new CHttpFlowController(IsQuiet());
    m_FlowController->SetName((name + m_FlowController->GetName()).c_str());
  }
}

void CRemotePcInterrogator::Open() {
  // The monitor clones this device's packetiser and flow controller, whose reply state this
  // device's thread writes once it runs: cloned before it starts.
  if (!IsQuiet() && !IsCreated()) Create(nullptr, nullptr, nullptr);
  if (!m_StatusMonitor.IsCreated()) m_StatusMonitor.Create(nullptr, nullptr, nullptr);
  CDevice::Open();
  m_StatusMonitor.Open();
}

CDateTime CRemotePcInterrogator::GetNow() { return CDateTime::Now(); }

// A zero time counts as not yet polled, so the next OnIdleCommand finds the three lists due. A
// hold after a wrong answer still comes first.
void CRemotePcInterrogator::PollNow() {
  {
    CSimpleLockGuard guard(GetLock());
    m_LastListPoll = CDateTime();
    m_LastPackagePoll = CDateTime();
  }
  CDevice::OnPropertySet();
}

// Clears only the package time, so the device and storage lists keep their own schedule.
void CRemotePcInterrogator::PollPackageInfoNow() {
  {
    CSimpleLockGuard guard(GetLock());
    m_LastPackagePoll = CDateTime();
  }
  CDevice::OnPropertySet();
}

// Keeps each connection once, with the current one last: A, then B, then A again leaves B, A.
CStdStr CRemotePcInterrogator::NoteConnection() {
  const CStdStr key = RemoteConnectionKey(m_Port);
  CSimpleLockGuard guard(m_ConnectionLock);
  if (m_Connections.empty() || m_Connections.back() != key) {
    m_Connections.erase(std::remove(m_Connections.begin(), m_Connections.end(), key), m_Connections.end());
    m_Connections.push_back(key);
  }
  return key;
}

// True for a connection used before the current one: with B, A kept, B gives true and A gives
// false. The search stops short of the last entry, and the size check comes first because an empty
// list has no last entry to step back from.
bool CRemotePcInterrogator::HadConnection(const CStdStr& connection) {
  CSimpleLockGuard guard(m_ConnectionLock);
  return m_Connections.size() > 1 &&
         std::find(m_Connections.begin(), m_Connections.end() - 1, connection) != m_Connections.end() - 1;
}

// The connection is noted before the command is queued, so the list of connections already names
// the server when its reply comes.
void CRemotePcInterrogator::QueueGet(const char* path, const char* description) {
  NoteConnection();
  SetProxyPrefix(m_Port, m_Packetiser);
  CCommandBlock command = MakeGetCommand(path, description);
  m_DigestState.Authorize(command, GetUserName().c_str(), GetPassword().c_str(), nullptr);
  QueueCommand(command, false);
}

// Queues the lists whose time has come, unless a hold is on. It returns false when the device and
// storage lists were queued, and true during a hold or when they are not due, in both cases after
// setting the idle wait.
bool CRemotePcInterrogator::OnIdleCommand(os::CEvent* stopEvent) {
  const CDateTime now = GetNow();
  if (HoldAfterRefusal(now)) return true;
  // OnError closes the monitor on a communication error; here it is opened again once the error
  // status is back to 0.
  if (GetErrorStatus() == 0 && !m_StatusMonitor.IsRunning()) m_StatusMonitor.Open();

  bool listsDue = false;
  int32_t interval = 0;
  {
    CSimpleLockGuard guard(GetLock());
    interval = GetInterrogateInterval();
    if (interval > 0 && !m_LastListPoll.IsZero()) {
      // Widened before the multiplication: at 10000 ticks per millisecond, an interval of about
      // 215 seconds would already overflow an int32.
      const uint64_t span = static_cast<uint64_t>(interval) * kTicksPerMillisecond;
      const uint64_t last = m_LastListPoll.GetValue();
      // A clock set back to before the last poll makes the lists due at once; otherwise they would
      // wait until the clock had caught up.
      listsDue = now.GetValue() < last || now.GetValue() >= last + span;
      // The thread waits for the rest of the interval: with 30000 ms set and 12000 ms gone, that
      // is 18000 ms, or less while the credentials are refused.
      if (!listsDue)
        SetIdleWait(RefusedWait(static_cast<int32_t>((last + span - now.GetValue()) / kTicksPerMillisecond)));
    } else {
      listsDue = true;
    }
    // The time of asking is kept, not that of the reply, so a poll that fails is not repeated on
    // the next idle call.
    if (listsDue) m_LastListPoll = now;
  }
  if (listsDue) {
    QueueGet("/storagelocation/get", kStorageLocationList);
    QueueGet(kDeviceListPath, kDeviceList);
  }
  bool packagesDue = false;
  {
    CSimpleLockGuard guard(GetLock());
    // Packages have their own time so that PollPackageInfoNow can ask for them alone. With an
    // interval of 0 or less they are asked for once and then only after that time is cleared.
    packagesDue = m_LastPackagePoll.IsZero() ||
                  (interval > 0 &&
                   now.GetValue() >= m_LastPackagePoll.GetValue() + static_cast<uint64_t>(interval) * kTicksPerMillisecond);
    if (packagesDue) m_LastPackagePoll = now;
  }
  if (packagesDue) QueueGet(kPackageListPath, kPackageList);
  return !listsDue;
}

// Takes a reply through its checks and touches the kept list only when they have passed. On a
// false return from these checks m_ParseError holds the reason, which OnError reports for a parse
// error. Replies to commands other than the three lists pass unchanged.
bool CRemotePcInterrogator::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  const CStdStr description = command.GetDescription();
  CStructuredElement* cache = nullptr;
  int32_t notifyId = 0;
  const char* kindText = nullptr;
  if (description == kDeviceList) {
    cache = &m_DeviceList;
    notifyId = kDeviceListReceived;
    kindText = "Device List";
  } else if (description == kStorageLocationList) {
    cache = &m_StorageLocationList;
    notifyId = kStorageLocationListReceived;
    kindText = "storagelocation";
  } else if (description == kPackageList) {
    cache = &m_PackageList;
    notifyId = kPackageListReceived;
    kindText = "Package Info List";
  } else {
    return true;
  }

  if (reply.Data.IsEmpty()) {
    CStdStr text;
    text.Format("OnReceived: Empty %s list received", kindText);
    Log(text.c_str(), eLogError);
    m_ParseError = "the server's " + description + " reply is empty";
    return false;
  }
  const std::string body = reply.Data.ToString();
  // The tags are looked for in a lowered copy while the content is cut from the original, whose
  // case matters. This relies on lowering keeping the length, so that positions agree.
  const std::string lowered = Lowered(body);
  const size_t start = lowered.find("<xml>");
  const size_t end = lowered.find("</xml>");
  if (start == std::string::npos || end == std::string::npos || end < start + 5) {
    Log("OnReceived: Didn't receive valid XML data", eLogError);
    m_ParseError = "the server's " + description + " reply is not XML but " + WhatCameText(reply.Command, reply.Data);
    return false;
  }
  CStructuredElement tree;
  // The 5 is the length of the opening tag: in "<xml>AB</xml>" start is 0 and end is 7, so two
  // characters are cut from position 5.
  if (!tree.ImportFromXml(body.substr(start + 5, end - start - 5).c_str())) {
    // A cut reply would otherwise stand for a server that lost its devices.
    Log("OnReceived: Couldn't import XML data, list kept as it was", eLogError);
    m_ParseError = "the server's " + description + " reply is cut short or not well-formed XML: " +
                   WhatCameText(reply.Command, reply.Data);
    return false;
  }
  // A list is the element asked for, not any XML: a page or an error element would stand for a
  // server that lost its devices.
  if (description == kDeviceList && Lowered(tree.GetName()) != "server") {
    Log("OnReceived: The Device List reply holds no server element", eLogError);
    m_ParseError = "the server's Device List reply holds no server element but " +
                   CStdStr(tree.GetName().empty() ? "none" : ("<" + QuoteServerText(CDataArray(tree.GetName().c_str())) + ">").c_str()) +
                   ": " + WhatCameText(reply.Command, reply.Data);
    return false;
  }
  // Nested servers are left out of the kept list. The walk goes from the last child down because a
  // removal shifts the children after it.
  for (int32_t index = tree.GetChildCount() - 1; index >= 0; --index) {
    if (IsNestedServer(*tree.GetChild(index))) tree.RemoveChildAt(index);
  }

  if (description == kDeviceList) {
    // Runs after the nested servers are gone, so an id inside one of them cannot reject the list.
    for (int32_t index = 0; index < tree.GetChildCount(); ++index) {
      const CStdStr id = tree.GetChild(index)->GetAttribute("ID");
      if (!IsOutOfRangeId(id)) continue;
      // Clamped, it would name another device.
      Log(("OnReceived: Device id " + id + " out of range, list kept as it was").c_str(), eLogError);
      m_ParseError = "the server's Device List reply names the device id " + id + ", out of range";
      return false;
    }
  }
  // Attributes are taken over only when they are present and different, so an unchanged reply sets
  // no property. The IP is replaced by the name the port connects to before the comparison below,
  // so both sides of it carry the same kind of value.
  if (tree.GetName() == "server") {
    const CStdStr serverName = GetPortServerName(m_Port);
    if (tree.GetAttribute("IP") != serverName) tree.SetAttribute("IP", serverName.c_str());
    const CStdStr name = tree.GetAttribute("name");
    if (!name.empty() && name != GetName()) SetName(name.c_str());
    const CStdStr typeName = tree.GetAttribute("typename");
    if (!typeName.empty() && typeName != GetTypeName()) m_TypeName.SetValue(typeName);
    const CStdStr version = tree.GetAttribute("version");
    if (!version.empty() && version != GetFirmwareVersion()) m_FirmwareVersion.SetValue(version);
    const CStdStr systemVersion = tree.GetAttribute("systemversion");
    if (!systemVersion.empty() && systemVersion != GetSystemVersion()) m_SystemVersion.SetValue(systemVersion);
  }

  bool replaced = false;
  bool wrongAnswers = false;
  {
    CSimpleLockGuard guard(m_StateLock);
    // An equal list is left alone, so listeners hear only of a change.
    if (!(tree == *cache)) {
      *cache = std::move(tree);
      // A changed device list lets OnError send its single error notice again.
      if (cache == &m_DeviceList) m_ErrorNotified = false;
      replaced = true;
    }
    AnswerErrorOf(description)->clear();
    wrongAnswers = !m_DeviceListError.empty() || !m_StorageLocationListError.empty() || !m_PackageListError.empty();
  }
  m_ErrorStatus.ClearBits(kErrorStatusNoReply);
  m_CredentialsRefused.store(false);
  // Another list that still comes wrong keeps the polls held back.
  if (!wrongAnswers) m_Backoff.Clear();
  // Told after the state lock is released, so a listener can call GetDeviceList, which takes that
  // lock.
  if (replaced)
    OnPropertyChanged(eDeviceCategoryRemotePc, static_cast<uint16_t>(notifyId), GetDeviceIdNumber(),
                      "Received XML Tree");
  return true;
}

// A digest challenge comes first: if it can be answered, the command is queued again and nothing
// is reported. What remains is either a wrong answer, which is kept for its list and starts a
// hold, or no answer at all, which is only logged.
void CRemotePcInterrogator::OnError(const CCommandBlock& command, int32_t kind) {
  CCommandBlock retry;
  switch (m_DigestState.OnFailure(command, kind, m_FlowController, GetUserName().c_str(), GetPassword().c_str(),
                                  nullptr, retry)) {
    case CDigestRetryState::EFailure::Retry:
      QueueCommand(retry, true);
      return;
    case CDigestRetryState::EFailure::Ignore:
      return;  // the same failure, reported again while its answer is under way
    case CDigestRetryState::EFailure::Error:
      break;
  }
  CDevice::OnError(command, kind);
  const CStdStr description = command.GetDescription();
  auto* http = dynamic_cast<CHttpFlowController*>(m_FlowController);
  // Refused credentials are checked before the other kinds, since the refusal also comes as an
  // HTTP status and would otherwise be reported as a plain one.
  if (m_DigestState.WasRefused()) {
    OnCredentialsRefused(description);
  } else if (kind == eDeviceErrorParse && !m_ParseError.empty()) {
    OnWrongAnswer(description.c_str(), m_ParseError);
  } else if (kind == eDeviceErrorFlowController && http != nullptr && http->GetStatus() != 200 &&
             http->GetStatus() > 0) {
    // A status such as 404 is named in the text. A status of 0 falls through to the next case,
    // which reports that no HTTP reply came.
    CStdStr text;
    text.Format("the server answered the %s request with HTTP status %d", description.c_str(), http->GetStatus());
    OnWrongAnswer(description.c_str(), text);
  } else if (kind == eDeviceErrorFlowController || kind == eDeviceErrorUnpack) {
    OnWrongAnswer(description.c_str(), "the server's " + description + " reply is no HTTP reply");
  } else if (auto* tcpIpPort = dynamic_cast<CTcpIpPort*>(m_Port);
             kind == eDeviceErrorReceiving && tcpIpPort != nullptr && tcpIpPort->WasClosedByPeer()) {
    // A slow server times out instead: that is no answer yet, not a wrong one.
    OnWrongAnswer(description.c_str(),
                  "the server closed the connection before its " + description + " reply was complete");
  } else if (const CStdStr text = RemoteFailureText(kind, m_Port, m_FlowController, false); !text.empty()) {
    // No answer yet, but the line says why none came.
    Log(text.c_str(), eLogError);
  }
  // The reason belongs to this failure alone; left in place, a later parse error without its own
  // text would report it again.
  m_ParseError.clear();

  if (GetErrorStatus() == kErrorStatusCommunication && m_StatusMonitor.IsRunning()) {
    m_StatusMonitor.Close(true, false);
    m_StatusMonitor.LogoutAllUsers();
  }
  bool notify = false;
  {
    CSimpleLockGuard guard(m_StateLock);
    // The notice is sent once, and only after a device list has been received; until then there is
    // no list whose server could be reported as lost.
    if (!(m_DeviceList == EmptyElement()) && !m_ErrorNotified) {
      m_ErrorNotified = true;
      notify = true;
    }
  }
  if (notify) OnPropertyChanged(eDeviceCategoryRemotePc, kServerError, GetDeviceIdNumber(), "Error");
}

void CRemotePcInterrogator::OnCredentialsRefused(const CStdStr& description) {
  // Kept as the list's wrong answer, so that another list the server still answers does not
  // end the hold, and the polls go on asking, ever less often, until it answers this one.
  CStdStr answer = RemoteFailureText(eDeviceErrorFlowController, m_Port, m_FlowController, false);
  // Drops the lead-in up to the first colon and space, as a lead-in of its own is put before the
  // text: "A: B" becomes "B".
  if (const size_t colon = answer.find(": "); colon != CStdStr::npos) answer = answer.substr(colon + 2);
  OnWrongAnswer(description.c_str(),
                "the server refused the user name and password of the " + description + " request: " + answer);
  // The other lists queued with them would be refused alike.
  for (const char* description : {kStorageLocationList, kDeviceList, kPackageList})
    m_DigestState.PurgeCommand(*this, description);
  // Told last: whoever sees the refusal finds the hold already started from its time.
  m_CredentialsRefused.store(true);
}

// Any description but the two tested here yields the device list's text, so callers must pass one
// of the three list names. They must also hold m_StateLock while they use the pointer.
CStdStr* CRemotePcInterrogator::AnswerErrorOf(const CStdStr& description) {
  if (description == kStorageLocationList) return &m_StorageLocationListError;
  if (description == kPackageList) return &m_PackageListError;
  return &m_DeviceListError;
}

CStdStr CRemotePcInterrogator::GetDeviceListError() {
  CSimpleLockGuard guard(m_StateLock);
  return m_DeviceListError;
}

// Returns the first error kept, looking at devices, then storage locations, then packages; empty
// text means that none is kept.
CStdStr CRemotePcInterrogator::GetAnswerError() {
  CSimpleLockGuard guard(m_StateLock);
  for (const CStdStr* text : {&m_DeviceListError, &m_StorageLocationListError, &m_PackageListError})
    if (!text->empty()) return *text;
  return CStdStr();
}

// Keeps the text as the error of its list and starts the hold. Commands other than the three lists
// are ignored here, so their failures do not slow the polls.
void CRemotePcInterrogator::OnWrongAnswer(const char* description, const CStdStr& text) {
  const CStdStr kind(description);
  if (kind != kDeviceList && kind != kStorageLocationList && kind != kPackageList) return;
  Log(("OnError: " + text).c_str(), eLogError);
  {
    CSimpleLockGuard guard(m_StateLock);
    *AnswerErrorOf(kind) = text;
  }
  StartHold();
}

// The hash taken here is what HoldAfterRefusal later compares to see whether the credentials have
// changed since the wrong answer.
void CRemotePcInterrogator::StartHold() {
  m_Backoff.Start(GetNow().GetValue());
  m_RefusedCredentials = CredentialsHash(GetUserName(), GetPassword());
}

int32_t CRemotePcInterrogator::RefusedWait(int32_t waitMs) const {
  // Credentials set through the properties do not wake the thread: while the server refuses
  // the ones it has, it looks for new ones every second.
  return m_CredentialsRefused.load() ? std::min(waitMs, kCredentialsCheckMs) : waitMs;
}

// True while the hold lasts, which makes OnIdleCommand queue nothing. A length of 0 means that no
// wrong answer is pending.
bool CRemotePcInterrogator::HoldAfterRefusal(const CDateTime& now) {
  if (m_Backoff.GetLengthMs() <= 0) return false;
  // New credentials are tried at once.
  if (CredentialsHash(GetUserName(), GetPassword()) != m_RefusedCredentials) {
    m_Backoff.Clear();
    // Asked with them now, not an interval after the refused ones.
    CSimpleLockGuard guard(GetLock());
    m_LastListPoll = CDateTime();
    m_LastPackagePoll = CDateTime();
    return false;
  }
  const int32_t heldMs = m_Backoff.RemainingMs(now.GetValue());
  // A hold that has run out is not cleared, so the next wrong answer still counts as one more in a
  // row. It is cleared by new credentials or by an accepted list when no other list has an error.
  if (heldMs <= 0) return false;
  // The extra millisecond makes the wait end just after the hold rather than on its edge.
  SetIdleWait(RefusedWait(heldMs + 1));
  return true;
}

// Returned by value under the state lock, as the next accepted reply may replace the kept list
// while the caller is still reading.
CStructuredElement CRemotePcInterrogator::GetDeviceList() {
  CSimpleLockGuard guard(m_StateLock);
  return m_DeviceList;
}

CStructuredElement CRemotePcInterrogator::GetStorageLocationList() {
  CSimpleLockGuard guard(m_StateLock);
  return m_StorageLocationList;
}

CStructuredElement CRemotePcInterrogator::GetPackageList() {
  CSimpleLockGuard guard(m_StateLock);
  return m_PackageList;
}
