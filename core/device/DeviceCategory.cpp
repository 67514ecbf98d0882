/*
 * Translates between category numbers and text keys by scanning one table in both directions, so
 * an entry added there works both ways at once.
 */
#include "core/device/DeviceCategory.h"

#include <cstring>
#include <iterator>

namespace {

struct SCategoryKey {
  const char* Key;
  int32_t Category;
};

// Each key and each number occurs once, so the first match of a scan is the only one: "audio"
// gives 14 and 14 gives "audio".
constexpr SCategoryKey kCategoryKeys[] = {
    {"device", eDeviceCategoryDevice},
    {"camera", eDeviceCategoryCamera},
    {"audio", eDeviceCategoryAudio},
    {"iobox", eDeviceCategoryIoBox},
    {"externalcontrol", eDeviceCategoryExternalControl},
    {"remotepc", eDeviceCategoryRemotePc},
    {"encoder", eDeviceCategoryEncoder},
};

}  // namespace

int32_t GetDeviceCategoryFromKey(const char* key) {
  if (key == nullptr) return 0;
  for (const SCategoryKey& entry : kCategoryKeys) {
    if (std::strcmp(entry.Key, key) == 0) return entry.Category;
  }
  return 0;
}

CStdStr GetDeviceCategoryKey(int32_t category) {
  for (const SCategoryKey& entry : kCategoryKeys) {
    if (entry.Category == category) return entry.Key;
  }
  return CStdStr();
}
