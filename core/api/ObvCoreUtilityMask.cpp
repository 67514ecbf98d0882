/*
 * Copies a privacy mask between the core and interface forms, with its corner list rebuilt pair by
 * pair in the same order.
 */
#include "core/api/ObvCoreMask.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/PrivacyMask.h"

void CObvCoreUtility::MaskToApiMask(const SPrivacyMask& mask, SObvCoreMask& apiMask) {
  apiMask.Type = mask.Type;
  apiMask.Data = mask.Data;
  // Empties a reused mask first, since the loop only appends.
  apiMask.Pairs.clear();
  apiMask.Pairs.reserve(mask.Corners.size());
  for (const SPrivacyMask::SAnglePair& corner : mask.Corners) apiMask.Pairs.emplace_back(corner.Horizontal, corner.Vertical);
}

void CObvCoreUtility::ApiMaskToMask(const SObvCoreMask& apiMask, SPrivacyMask& mask) {
  mask.Type = apiMask.Type;
  mask.Data = apiMask.Data;
  mask.Corners.clear();
  mask.Corners.reserve(apiMask.Pairs.size());
  for (const SObvCoreAnglePair& pair : apiMask.Pairs) mask.Corners.push_back({pair.Horizontal, pair.Vertical});
}
