/*
 * Speaks the encoder's "/cgi-bin/io/" dialect by filling a table of path and key builders that the
 * base class's output and poll steps call. The idle pass switches outputs first and polls the
 * inputs when no output needed work. The sense reply comes back through OnReceived, which finds it
 * by its description.
 */
#include "core/iobox/CorvellVtzQ30IoBox.h"


CCorvellVtzQ30IoBox::CCorvellVtzQ30IoBox(bool quiet) : CIoBox(quiet, 16) {
  m_Name.InitValue(CStdStr("VTZ-Q30 IO-Box"));
  m_Manufacturer.InitValue(CStdStr("Corvell Corporation"));
  SetReceiveBufferSize(1024);
  AddProperty(&m_UserName, false, true, true, true);
  AddProperty(&m_Password, false, true, true, true);
  AddInputPins(4);
  AddOutputPins(1, false);
  // Output 1 gives "action=1:/" when active and "action=1:\" at rest.
  m_Dialect.OutputPath = [](int32_t number, bool active) {
    CStdStr path;
    path.Format("/cgi-bin/io/output.cgi?action=%d:%c", number, active ? '/' : '\\');
    return path;
  };
  // Inputs 1 and 3 give "check=1,3"; only the numbers after the first get a comma in front.
  m_Dialect.SensePath = [](const std::vector<int32_t>& inputs) {
    CStdStr path = "/cgi-bin/io/input.cgi?check=";
    for (size_t index = 0; index < inputs.size(); ++index) {
      CStdStr number;
      number.Format(index == 0 ? "%d" : ",%d", inputs[index]);
      path += number;
    }
    return path;
  };
  m_Dialect.Send = [this](const char* path, const char* description) { SendAuthorizedGetCommand(path, description); };
  m_Dialect.InputKey = [](int32_t number) {
    CStdStr key;
    key.Format("input%d", number);
    return key;
  };
}

void CCorvellVtzQ30IoBox::Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) {
  CreateCameraTransport(port, packetiser, flowController);
}

// A null or empty path still queues a command, carrying the description but no address or
// authorization.
void CCorvellVtzQ30IoBox::SendAuthorizedGetCommand(const char* path, const char* description) {
  // ":", "/" and "\\" must reach the encoder as they are.
  PrepareUnescapedRequest();
  CCommandBlock command;
  const CStdStr target(path != nullptr ? path : "");
  if (!target.empty()) {
    command.Address = CDataArray(("GET " + target).c_str());
    command.Command = CDataArray(AuthorizationLine().c_str());
  }
  command.SetDescription(description);
  QueueCommand(command, false);
}

bool CCorvellVtzQ30IoBox::OnIdleCommand(os::CEvent*) { return RunIdlePass(CDateTime::Now()); }

bool CCorvellVtzQ30IoBox::RunIdlePass(CDateTime now) {
  // An output step that did something ends the pass, so polling waits for a later one.
  if (RunOutputStep(m_Dialect, now)) return false;
  return RunPollStep(m_Dialect, now, m_LastPollTime, true);
}

bool CCorvellVtzQ30IoBox::OnReceived(const CCommandBlock& reply, const CCommandBlock& command) {
  if (!CDevice::OnReceived(reply, command)) return false;
  // Replies to output commands carry another description and are accepted without parsing.
  if (command.GetDescription() == "IO Sense") ApplySenseReply(m_Dialect, reply.GetData());
  return true;
}
