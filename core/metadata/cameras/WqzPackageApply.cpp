/*
 * Hands a package to one slot of a control object in a fixed order: filters, mask areas, the
 * combination, then the engine's set-up, which comes last so that it runs on the complete
 * settings. Each step's result is checked, and the first failure is logged through the caller's
 * function and ends the call. Nothing is rolled back, so the slot keeps what was set before the
 * failure.
 */
#include "core/metadata/cameras/WqzPackageApply.h"

#include <algorithm>

#include "core/camera/WqzPackage.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaErrorText.h"
#include "core/runtime/StdStr.h"

namespace {

// Returns false so that the caller can log and leave in one statement.
bool Failed(const SWqzPackageLog& log, const char* step, int32_t code) {
  CStdStr text;
  if (log.WithMessage) {
    char message[kMetaErrorTextSize] = {};
    GetMetaDataErrorMessage(code, message, sizeof(message));
    text.Format("%s: %s Error(Error Code = %d Error Message = %s)", log.Operation, step, code, message);
  } else {
    text.Format("%s: %s Error(Error Code = %d)", log.Operation, step, code);
  }
  log.Log(log.Context, text.c_str());
  return false;
}

bool BadNumber(const char* prefix, const SWqzPackageLog& log, int32_t number) {
  CStdStr text;
  text.Format("%s: Invalid Filter Number(%d)", prefix, number);
  log.Log(log.Context, text.c_str());
  return false;
}

}  // namespace

bool ApplyWqzPackage(CControlMetaData& control, int32_t slot, const SWqzPackage& package, const SWqzPackageLog& log,
                     int32_t* initializeResult) {
  for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) {
    const SWqzFilter& filter = package.Filters[k];
    // Position and number must agree: a package whose second filter has No 5 ends here at k = 1,
    // with filter 0 already set.
    if (filter.No != k) return BadNumber(log.FilterNumberPrefix, log, filter.No);
    SMetaFilterSetting setting;
    setting.Active = filter.Active;
    setting.Filter = filter.Setting;
    const int32_t result = control.SetJvxFilterSetting(slot, k, setting);
    if (result != 1) return Failed(log, "SetJvxFilterSetting", result);
  }
  for (int32_t k = 0; k < SWqzPackage::kMaskAreaCount; ++k) {
    const SWqzMaskArea& mask = package.MaskAreas[k];
    if (mask.No != k) return BadNumber(log.MaskNumberPrefix, log, mask.No);
    SMetaMaskSetting setting;
    setting.Active = mask.Active;
    // Kept within 0 to 8 before the narrowing; without the clamp a count of -1 would become 65535.
    setting.Mask.NodeCount = static_cast<uint16_t>(std::clamp<int32_t>(mask.NodeCount, 0, 8));
    std::copy(std::begin(mask.Points), std::end(mask.Points), setting.Mask.m_nodeList);
    const int32_t result = control.SetMaskFilterSetting(slot, k, setting);
    if (result != 1) return Failed(log, "SetMaskFilterSetting", result);
  }
  SMetaComboSetting combo;
  combo.First = 0;
  combo.Combo = SJvxComboFilterSetting();
  package.CopyComboFilterSetting(combo.Combo);
  combo.Combo.SparseAlertInterval = 0;
  const int32_t comboResult = control.SetComboFilterSetting(slot, combo);
  if (comboResult != 1) return Failed(log, "SetComboFilterSetting", comboResult);
  const int32_t initialized = control.HkqApiInitialize(slot, 2);
  // Handed out before the check, so that the caller also gets the code of a refused set-up.
  if (initializeResult != nullptr) *initializeResult = initialized;
  if (!IsMetaInitializeAccepted(initialized)) return Failed(log, "HkqApiInitialize", initialized);
  return true;
}
