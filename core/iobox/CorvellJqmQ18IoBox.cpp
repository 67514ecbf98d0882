/*
 * Drives a camera with one sensor input and two outputs through HTTP GET commands that carry the
 * user name and password in the query. Each idle pass either sends one changed output or hands
 * over to the poll step, which works from the dialect filled in by the constructor. Replies come
 * back through OnReceived, where the command's description decides whether the body is read as
 * input state with that same dialect.
 */
#include "core/iobox/CorvellJqmQ18IoBox.h"

#include "core/device/DeviceCategory.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/UrlRoutines.h"

CCorvellJqmQ18IoBox::CCorvellJqmQ18IoBox(bool quiet) : CIoBox(quiet, 15) {
  m_Name.InitValue(CStdStr("JQM-Q18 IO-Box"));
  m_Manufacturer.InitValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  m_UserName.InitValue(CStdStr("pelor"));
  m_Password.InitValue(CStdStr("pelor"));
  m_PollInterval.InitValue(250);
  AddProperty(&m_UserName, false, true, true, true);
  AddProperty(&m_Password, false, true, true, true);
  AddProperty(&m_Threshold, true, true, true, true);
  AddInputPins(1);
  AddOutputPins(2, false);
  // The list of inputs is ignored: with a single input pin, one fixed query covers it, and
  // InputKey likewise returns the same key for any number. The lambda captures this, so the
  // credentials are read anew for each path.
  m_Dialect.SensePath = [this](const std::vector<int32_t>&) {
    return "/cgi-bin/config?OP=GET&" + Credentials() + "&SIO_SI_CURSTATUS";
  };
  m_Dialect.Send = [this](const char* path, const char* description) { SendPlainGetCommand(path, description); };
  m_Dialect.InputKey = [](int32_t) { return CStdStr("SIO_SI_CURSTATUS"); };
  m_Dialect.ActiveCharacter = '0';
}

void CCorvellJqmQ18IoBox::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CreateCameraTransport(port, packetiser, flowController, "0:0:0:0");
}

CStdStr CCorvellJqmQ18IoBox::Credentials() const {
  // Escaped: an "&" or "=" in a password must not add query parameters.
  return "ID=" + UrlEncodeComponent(m_UserName.GetValue().c_str()) +
         "&PW=" + UrlEncodeComponent(m_Password.GetValue().c_str());
}

void CCorvellJqmQ18IoBox::SendPlainGetCommand(const char* path, const char* description) {
  // The query values are escaped already; escaping again would double their "%".
  PrepareUnescapedRequest();
  CCommandBlock command;
  const CStdStr target(path != nullptr ? path : "");
  if (!target.empty()) command.Address = CDataArray(("GET " + target).c_str());
  command.SetDescription(description);
  QueueCommand(command, false);
}

bool CCorvellJqmQ18IoBox::SendPropertyRequest(int32_t index) {
  // The camera has no threshold setting: the request is only confirmed.
  if (IProperty* property = GetProperty(index)) property->ConfirmRequest();
  return false;
}

bool CCorvellJqmQ18IoBox::OnIdleCommand(os::CEvent*) {
  RunIdlePass(CDateTime::Now());
  return false;
}

// Sends at most one output per pass. Further changed pins keep their Changed flag and go out in
// later passes, in pin order.
void CCorvellJqmQ18IoBox::RunIdlePass(CDateTime now) {
  CStdStr line;
  int32_t fallen = -1;
  bool triggered = false;
  {
    CSimpleLockGuard guard(m_PinLock);
    for (CIoPin& pin : m_Pins) {
      if (!pin.Enable || pin.Type != kAlarmOutputPin || !pin.Changed) continue;
      pin.Changed = false;
      // The output acts as a pulse: a set state falls back to 0 as soon as the trigger is queued,
      // and fallen remembers the pin for the notification below.
      if (pin.State != 0) {
        pin.State = 0;
        fallen = pin.PinNumber;
      }
      CStdStr path;
      // Hours, minutes, seconds and milliseconds make the stamp, so 14:05:09.037 gives 140509037.
      CStdStr stamp = now.Format("%H%M%S");
      stamp.AppendFormat("%03d", static_cast<int32_t>(now.GetValue() / kTicksPerMillisecond % 1000));
      path.Format("/cgi-bin/utility?&OP=OUTSENSOR%d&%s&TMP_CNT=%s", pin.PinNumber, Credentials().c_str(),
                  stamp.c_str());
      SendPlainGetCommand(path.c_str(), "IO Output");
      line.Format("OnIdleCommand: Output pin #%d '%s' triggered", pin.PinNumber, pin.Name.c_str());
      triggered = true;
      break;
    }
  }
  // Logging and the property notification wait until the pin lock is released. The return puts off
  // polling to a pass without an output change.
  if (triggered) {
    Log(line.c_str(), eLogInfo);
    if (fallen >= 0) OnPropertyChanged(eDeviceCategoryIoBox, 4, fallen, "Set Output");
    return;
  }
  RunPollStep(m_Dialect, now, m_LastPollTime, false);
}

bool CCorvellJqmQ18IoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  const CDataArray address = command.GetAddress();
  const CStdStr target(reinterpret_cast<const char*>(address.GetData()), static_cast<size_t>(address.GetLength()));
  if (target.find("OP=SET", 6) != CStdStr::npos) return true;
  // Replies to "IO Output" commands are accepted without being parsed.
  if (command.GetDescription() == "IO Sense") ApplySenseReply(m_Dialect, reply.GetData());
  return true;
}
