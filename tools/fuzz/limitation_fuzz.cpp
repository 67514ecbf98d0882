// The limitation documents a recording server sends, as the notify handler stores them: the
// reply's XML read into an element, then every document in it parsed and stored; the store
// then answers its look-ups for what it took.

#include <cstdint>
#include <list>
#include <string>

#include "core/managers/DeviceManager.h"
#include "core/managers/GenericLimitation.h"
#include "core/managers/GenericLimitationStore.h"
#include "core/runtime/StructuredElement.h"

namespace {

class CEmptyManager : public CDeviceManager {
 public:
  int32_t TypeFromName(const char* name) override { return -1; }
  CStdStr NameFromType(int32_t type) override { return CStdStr(); }
  CDevice* CreateNew(int32_t type, const char* model, bool quiet, const char* name, int32_t fifth) override {
    return nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string xml(reinterpret_cast<const char*>(data), size);
  CStructuredElement answer;
  if (!answer.ImportFromXml(xml.c_str())) return 0;
  static CEmptyManager* manager = new CEmptyManager();
  CGenericLimitationStore store(*manager);
  store.ParseLimitationReply(answer);
  std::list<SGenericLimitation> stored;
  store.GetAllLimitations(stored);
  for (const SGenericLimitation& entry : stored) {
    for (const SLimitationCategory& category : entry.Categories) {
      for (const SLimitationGroup& group : category.Groups) {
        SLimitationSet set;
        store.SelectPreferredCodecSet(entry.TypeName.c_str(), entry.FirmwareVersion.c_str(), category.Index,
                                      group.Index, set, true);
        std::list<SLimitationSetMember> selected;
        store.SelectBestSet(entry.TypeName.c_str(), entry.FirmwareVersion.c_str(), category.Index, group.Index,
                            selected);
      }
    }
  }
  return 0;
}
