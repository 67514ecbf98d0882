#pragma once
// A Barix Barionet as an I/O box (type 30): eight inputs and six outputs over one TCP
// connection with a line protocol (lines end in a carriage return). Outputs go out as
// "setio,<address>,<level>"; while a pin is enabled the box keeps "interval,5" in flight and
// takes the device's "state,<address>,<value>" and "statechange,..." lines as pin states.
// Addresses: outputs 1 and 2 are 1 and 2, outputs 3 to 6 are 101 to 104, inputs 201 to 208.
//
// Threads: the worker runs the idle pass and the replies; a setter on another thread only
// cuts the pending receive short so that the change goes out at once.

#include "core/iobox/IoBox.h"

class CBarioNetIoBox : public CIoBox {
 public:
  explicit CBarioNetIoBox(bool quiet);

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void OnPropertySet() override;
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  void OnPacketSent(const CCommandBlock& command, const CDataArray& packet) override;
  // Applies every complete line; a line still without its CR is kept for the next reception.
  bool OnReceived(const CCommandBlock& reply, const CCommandBlock& command) override;
  void OnError(const CCommandBlock& command, int32_t kind) override;

  // Queues the text (lines joined by CR) at the back.
  void SendTextCommand(const char* text, const char* description);

 private:
  void AbortPendingReceive();
};
