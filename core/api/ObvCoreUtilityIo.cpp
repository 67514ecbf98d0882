/*
 * Converts IO pins and control commands between the core's records and the interface's, in both
 * directions, and sorts pin type numbers into state pins and raw data pins.
 */
#include "core/api/ObvCoreIoRecords.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"

void CObvCoreUtility::PinToApiPin(const CIoBox::CIoPin& pin, SObvCoreIoPin& apiPin) {
  // Clears a reused record, so nothing of an earlier pin survives.
  apiPin = SObvCoreIoPin();
  apiPin.Type = pin.Type;
  apiPin.Name = pin.Name;
  apiPin.PinNumber = pin.PinNumber;
  apiPin.Enable = pin.Enable;
  apiPin.Invert = pin.Invert;
  apiPin.SelfPulseOnly = pin.SelfPulseOnly;
  apiPin.PulseDuration = pin.PulseDuration;
  apiPin.State = pin.State;
  apiPin.Value1 = pin.Value1;
  apiPin.Value2 = pin.Value2;
  apiPin.Value3 = pin.Value3;
  apiPin.Value4 = pin.Value4;
}

CIoBox::CIoPin CObvCoreUtility::ApiPinToPin(const SObvCoreIoPin& apiPin) {
  CIoBox::CIoPin pin;
  pin.Type = apiPin.Type;
  pin.Name = apiPin.Name;
  pin.PinNumber = apiPin.PinNumber;
  pin.Enable = apiPin.Enable;
  pin.Invert = apiPin.Invert;
  pin.SelfPulseOnly = apiPin.SelfPulseOnly;
  pin.PulseDuration = apiPin.PulseDuration;
  pin.State = apiPin.State;
  pin.Value1 = apiPin.Value1;
  pin.Value2 = apiPin.Value2;
  pin.Value3 = apiPin.Value3;
  pin.Value4 = apiPin.Value4;
  return pin;
}

int32_t CObvCoreUtility::ControlCommandToApi(const SControlEntry& command,
                                             SObvCoreControlCommand& apiCommand) {
  // The key changes form, the other two values are assigned directly, and the result is OBV_OK on
  // each call.
  ToExtendedId(command.key, apiCommand.Id);
  apiCommand.First = command.command;
  apiCommand.Second = command.secondText;
  return OBV_OK;
}

int32_t CObvCoreUtility::ApiToControlCommand(const SObvCoreControlCommand& apiCommand,
                                             SControlEntry& command) {
  ToDeviceId(apiCommand.Id, command.key);
  command.command = apiCommand.First;
  command.secondText = apiCommand.Second;
  return OBV_OK;
}

// Accepts 0, 1 and 1001 to 1008; 2 and 1000 belong neither here nor to the raw data range.
bool CObvCoreUtility::IsStatePinType(int32_t type) { return (type >= 0 && type < 2) || (type > 1000 && type <= 1008); }

bool CObvCoreUtility::IsRawDataPinType(int32_t type) {
  // The cast folds the check for negatives into the upper bound: -1 becomes 4294967295 and fails,
  // while 3 to 999 pass.
  const uint32_t unsignedType = static_cast<uint32_t>(type);
  return unsignedType >= 3 && unsignedType < 1000;
}
