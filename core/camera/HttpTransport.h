#pragma once
// The HTTP channel of the devices that talk to the maker's cameras. For their Create, after
// CDevice::Create: each part whose slot is given (the device owns that kind) and still
// empty is made and named after the device, a blank and its own name: a TCP/IP port
// ("0.0.0.0", port 80, 15 s receive timeout), an HTTP packetiser, an HTTP flow controller.

#include "core/runtime/StdStr.h"

class CFlowController;
class CHttpFlowController;
class CPacketiser;
class CPort;

// The flow controller made, or null when none was.
CHttpFlowController* MakeHttpTransport(const CStdStr& deviceName, bool quiet, CPort** port, CPacketiser** packetiser,
                                       CFlowController** flowController);
