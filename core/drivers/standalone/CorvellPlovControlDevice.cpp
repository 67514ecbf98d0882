/*
 * Sends recorder commands as HTTP GETs with Basic authorization and a session cookie, and rebuilds
 * the session when a command is not confirmed. Queueing a command adds the header lines, keeps a
 * copy and resets the attempt count; the reply handler takes 204 as success and otherwise repeats
 * the copy, fetches a cookie, disconnects or gives up. The cookie, the copy and the count are
 * shared under the session lock. Recovery requests go straight to the base queue, so they leave
 * the copy and the count alone.
 */
#include "core/drivers/standalone/CorvellPlovControlDevice.h"

#include "core/camera/HttpTransport.h"
#include "core/device/DeviceCategory.h"
#include "core/device/HttpAuthorization.h"
#include "core/device/framing/HttpFlowController.h"
#include "core/device/framing/HttpPacketiser.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/standalone/StandaloneReplies.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/TextRoutines.h"
#include "core/runtime/TextTable.h"

namespace {

constexpr int32_t kUserNameTextId = 11500;
constexpr int32_t kPasswordTextId = 11501;
// Recovery steps a command may take before it fails: new session (twice), then disconnect.
constexpr int32_t kDisconnectAttempt = 2;
constexpr int32_t kLastAttempt = 3;

}  // namespace

CCorvellPlovControlDevice::CCorvellPlovControlDevice(bool quiet)
    : CExternalControlDevice(quiet, eDeviceTypePlovQ53Control),
      // The recorder's factory account; a setting, never shown in traces.
      m_UserName(CStdStr("UJ4"), eDeviceCategoryExternalControl, 2, kUserNameTextId, nullptr, 0),
      m_Password(CStdStr("8062"), eDeviceCategoryExternalControl, 3, kPasswordTextId, nullptr, 0) {
  CTextTable::GetInstance()->AddText(kUserNameTextId, "User Name");
  CTextTable::GetInstance()->AddText(kPasswordTextId, "Password");
  AddProperty(&m_UserName, true, true, true, true);
  AddProperty(&m_Password, true, true, true, true);

  RemoveControlEntry(SObvCoreDeviceId(), true);
  AddControlCommand(17, "opecmd.cgi?ope=17", "Multi View");
  AddControlCommand(18, "opecmd.cgi?ope=18", "Quad View");
  AddControlCommand(19, "opecmd.cgi?ope=19", "OSD Change");
  for (int32_t channel = 1; channel <= 16; ++channel) {
    // Channels 1 to 16 get the numbers 101 to 116, clear of the numbers 17 to 19 above.
    AddControlCommand(100 + channel, CStdStr().Format("ch_cmd.cgi?ch=%d", channel).c_str(),
                      CStdStr().Format("Channel %d", channel).c_str());
  }
  // Supplies the leading slash: "opecmd.cgi?ope=17" becomes "/opecmd.cgi?ope=17", and queueing
  // puts "GET " in front.
  m_ControlString.InitValue(CStdStr("/%s"));
}

CCorvellPlovControlDevice::~CCorvellPlovControlDevice() = default;

void CCorvellPlovControlDevice::AddControlCommand(int32_t number, const char* controlText, const char* name) {
  SetControlEntry(SObvCoreDeviceId(number, 0, ""), controlText, name);
}

void CCorvellPlovControlDevice::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CDevice::Create(port, packetiser, flowController);
  // Both flags must be taken before the transport is made, which fills the pointers. Parts handed
  // in by the caller keep their own connection settings.
  const bool newPort = m_OwnsPort && m_Port == nullptr;
  const bool newPacketiser = m_OwnsPacketiser && m_Packetiser == nullptr;
  MakeHttpTransport(GetName(), IsQuiet(), m_OwnsPort ? &m_Port : nullptr, m_OwnsPacketiser ? &m_Packetiser : nullptr,
                    m_OwnsFlowController ? &m_FlowController : nullptr);
  // One kept-alive connection serves all requests.
  if (auto* port = dynamic_cast<CTcpIpPort*>(m_Port); newPort && port != nullptr) port->SetConnectionPerCommand(false);
  // The packetiser has to agree with the port, or its requests would ask for the connection to be
  // closed.
  if (auto* http = dynamic_cast<CHttpPacketiser*>(m_Packetiser); newPacketiser && http != nullptr)
    http->SetCloseConnection(false);
}

CStdStr CCorvellPlovControlDevice::AuthorizationLine() {
  CSimpleLockGuard guard(GetLock());
  const CStdStr user = m_UserName.GetValue();
  const CStdStr password = m_Password.GetValue();
  // Only when both are empty is the header left out; a password without a user name is still sent.
  if (user.empty() && password.empty()) return CStdStr();
  return BuildBasicAuthorizationLine(user.c_str(), password.c_str());
}

CStdStr CCorvellPlovControlDevice::GetSessionCookie() {
  CSimpleLockGuard guard(m_SessionLock);
  return m_Cookie;
}

int32_t CCorvellPlovControlDevice::LastHttpStatus() const {
  const auto* flow = dynamic_cast<const CHttpFlowController*>(m_FlowController);
  // 0 stands for no HTTP flow controller as well as for no status, and the reply handler treats it
  // as a missing status line.
  return flow != nullptr ? flow->GetStatus() : 0;
}

void CCorvellPlovControlDevice::QueueCommand(const CCommandBlock& command, bool atFront) {
  CCommandBlock block(command);
  block.Address = CDataArray(("GET " + block.Address.ToString()).c_str());
  // Built before the session lock is taken, because it takes the property lock; the two are not
  // nested here.
  CStdStr lines = AuthorizationLine();
  {
    CSimpleLockGuard guard(m_SessionLock);
    if (!m_Cookie.empty()) lines += "Cookie: DVRSESS=" + m_Cookie + "\r\n";
    block.Command = CDataArray(lines.c_str());
    // Only the latest command is kept for repeating, and with it the count starts at 0, so each
    // new command has all recovery steps ahead of it.
    m_LastCommand = block;
    m_Attempts = 0;
  }
  CDevice::QueueCommand(block, atFront);
}

void CCorvellPlovControlDevice::QueueRecovery(const char* address, const CStdStr& lines, const char* description) {
  CCommandBlock block;
  block.Address = CDataArray(address);
  block.Command = CDataArray(lines.c_str());
  block.SetDescription(description);
  // Bypasses this class's own QueueCommand, which would store the recovery request as the last
  // command and reset the count, so that recovery might never end.
  CDevice::QueueCommand(block, false);
}

bool CCorvellPlovControlDevice::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CExternalControlDevice::OnReceived(reply, command)) return false;
  const int32_t status = LastHttpStatus();
  // Other statuses enter recovery, even 200. That is how the page fetched for a cookie gets its
  // header read: its reply arrives here and takes the next step.
  if (status == 204) return true;
  const CStdStr authorization = AuthorizationLine();
  const std::string header = reply.Command.ToString();
  enum { eRepeat, eGetCookie, eDisconnect, eFail } step = eFail;
  CCommandBlock repeat;
  CStdStr cookie;
  CStdStr description;
  {
    CSimpleLockGuard guard(m_SessionLock);
    // Without a cookie, a missing status falls through to the session steps below.
    if (status == 0 && !m_Cookie.empty()) {
      // No status line at all: the command is sent again, as a counted attempt, so that a
      // recorder that never answers properly ends in the error below.
      if (m_Attempts < kLastAttempt) {
        ++m_Attempts;
        step = eRepeat;
      }
    } else if (m_Attempts == kDisconnectAttempt) {
      // Reached after two session attempts. With the count at its last value, a reply to the
      // disconnect other than 204 ends in the error.
      m_Attempts = kLastAttempt;
      step = eDisconnect;
    } else if (m_Attempts < kDisconnectAttempt) {
      // Example: a refused command without a cookie in the reply raises the count to 1 and fetches
      // "/"; a cookie in that reply raises it to 2 and repeats the command; a second refusal leads
      // to the disconnect.
      ++m_Attempts;
      std::string value;
      if (!ReadSessionCookie(header, value)) {
        step = eGetCookie;
      } else {
        m_Cookie = value.c_str();
        CStdStr lines = authorization;
        if (!m_Cookie.empty()) lines += "Cookie: DVRSESS=" + m_Cookie + "\r\n";
        // The stored command still holds the old cookie line, so its header lines are built anew
        // before the repeat.
        m_LastCommand.Command = CDataArray(lines.c_str());
        step = eRepeat;
      }
    }
    // Copied under the lock, so that the queueing below can run without it.
    repeat = m_LastCommand;
    cookie = m_Cookie;
    description = m_LastCommand.GetDescription();
    // A given-up session is forgotten, so the next command goes out without its cookie.
    if (step == eFail) m_Cookie.clear();
  }
  switch (step) {
    case eRepeat:
      // Goes to the base queue to keep the attempt count.
      CDevice::QueueCommand(repeat, false);
      return true;
    case eGetCookie:
      QueueRecovery("GET /", authorization, "GetCookie");
      return true;
    case eDisconnect: {
      const CStdStr lines = cookie.empty() ? authorization : authorization + "Cookie: DVRSESS=" + cookie + "\r\n";
      QueueRecovery("GET /discon.cgi", lines, "Disconnect");
      return true;
    }
    case eFail:
      break;
  }
  auto* port = dynamic_cast<CTcpIpPort*>(m_Port);
  // Closes the kept-alive connection, so that the next command does not reuse it after the
  // failure.
  if (port != nullptr && port->GetType() == ePortTypeTcpIp) port->ShutdownAndCloseSocket(true);
  Log(("Error while sending the " + ToLowerText(description.c_str()) + " command").c_str(), eLogError);
  return false;
}

void CCorvellPlovControlDevice::OnError(const CCommandBlock& command, int32_t kind) {
  // The session ends before the error is reported: whoever sees the report sees it ended.
  if (LastHttpStatus() == 401) {
    CSimpleLockGuard guard(m_SessionLock);
    m_Cookie.clear();
  }
  CDevice::OnError(command, kind);
}
