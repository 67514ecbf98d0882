/*
 * Translates between device type codes and names from one constant table of rows, each marked with
 * the managers that know it. The per-category look-ups turn the category into a bit and scan the
 * rows that carry it; the global ones repeat that for one category after another and keep the
 * first hit. The supported-type lists at the end are arrays of their own that no look-up here
 * reads, so a type an application may create needs both a row and a list entry. Nothing is changed
 * at run time, so no lock is taken.
 */
#include "core/managers/DeviceTypeTables.h"

#include <cstring>

#include "core/device/DeviceCategory.h"

namespace {

// The managers that know a code, one bit each.
enum EManagerBit : uint8_t {
  // Distinct powers of two, so that one byte can hold a set of managers: kCIAE is 1 + 2 + 4 + 32 =
  // 39.
  kCamera = 1,
  kIoBox = 2,
  kAudio = 4,
  kExternalControl = 8,
  kRemotePc = 16,
  kEncoder = 32,
};

struct SAlias {
  const char* Name;
  uint8_t Managers;  // 0: every manager of the row
};

// A code, the name the managers give back, the managers that know it, and the further
// names they accept for it.
struct SDeviceTypeRow {
  int32_t Code;
  const char* Name;
  uint8_t Managers;
  // Slots left out of a row are zero-filled, and their null Name marks the end of the aliases.
  // Code 60 fills all six slots and so has no such mark; there the array bound ends the loop.
  SAlias Aliases[6];
};

constexpr uint8_t kCI = kCamera | kIoBox;
constexpr uint8_t kCIA = kCamera | kIoBox | kAudio;
constexpr uint8_t kCIAE = kCamera | kIoBox | kAudio | kEncoder;

// Each code has one row, and no name or alias occurs twice, so the place of a row does not affect
// a result. An alias with a mask of its own can be narrower than its row: the camera manager knows
// "JQM-Q02" but not "JQM-Q02N".
constexpr SDeviceTypeRow kDeviceTypeRows[] = {
    {15, "JQM-Q18", kCI, {{"JQM-Q18N", 0}, {"JQM-Q18P", 0}}},
    {16, "VTZ-Q30", kCI, {}},
    {17, "JQM-Q16", kCI, {{"JQM-Q16N", 0}, {"JQM-Q16P", 0}}},
    {20, "JQM-Q01", kCI, {{"JQM-Q01N", 0}, {"JQM-Q01P", 0}}},
    {21, "VTZ-Q69", kCI, {}},
    {22, "Corvell PLOV-Q53 Control", kExternalControl, {}},
    {23, "Generic External Control", kExternalControl, {}},
    {24, "JQM-Q19", kCI, {{"JQM-Q19N", 0}, {"JQM-Q19P", 0}}},
    {26, "Remote Camera", kCamera, {}},
    {29, "Remote PC Interrogator", kRemotePc, {}},
    {30, "BarioNet", kIoBox, {}},
    {31, "Instreamer", kAudio, {}},
    {32, "Annuncicom", kAudio, {}},
    {33, "System", kIoBox, {}},
    {38, "Remote Microphone", kAudio, {}},
    {40, "JQM-Q10", kCIA, {}},
    {41, "VTZ-Q70", kCI, {}},
    {42, "JQM-Q05", kCIA, {{"JQM-Q05N", 0}, {"JQM-Q05P", 0}}},
    {44, "Motion Detection", kIoBox, {}},
    {45, "JQM-Q07", kCIA, {{"JQM-Q07N", 0}, {"JQM-Q07P", 0}}},
    {47, "JQM-Q15", kCIA, {{"JQM-Q15N", 0}, {"JQM-Q15P", 0}}},
    {48, "VTZ-Q32", kCIAE, {}},
    {49, "JQM-Q11", kCIA, {}},
    {50, "JQM-Q13", kCIA, {{"JQM-Q13N", 0}, {"JQM-Q13P", 0}}},
    {51, "JQM-Q17", kCIA, {{"JQM-Q17N", 0}, {"JQM-Q17P", 0}}},
    {52, "JQM-Q04", kCIA, {{"JQM-Q04N", 0}, {"JQM-Q04P", 0}}},
    {53, "JQM-Q06", kCIA, {{"JQM-Q06N", 0}, {"JQM-Q06P", 0}}},
    {54, "JQM-Q08", kCIA, {{"JQM-Q08N", 0}, {"JQM-Q08P", 0}}},
    {55, "JQM-Q02", kCI, {{"JQM-Q02N", kIoBox}, {"JQM-Q02P", kIoBox}}},
    {56, "JQM-Q03", kCIA, {{"JQM-Q03N", kIoBox | kAudio}, {"JQM-Q03P", kIoBox | kAudio}}},
    {57, "WQZ", kIoBox, {}},
    {58, "JQM-Q12", kCIA, {{"JQM-Q12N", 0}, {"JQM-Q12P", 0}}},
    {59, "JQM-Q14", kCIA, {{"JQM-Q14N", 0}, {"JQM-Q14P", 0}}},
    {60,
     "Generic Camera",
     kCIA,
     {{"JQM-Q60", 0}, {"JQM-Q61", 0}, {"JQM-Q62", 0}, {"JQM-Q63", 0}, {"JQM-Q64", 0}, {"JQM-Q65", 0}}},
    {61, "Library Device", kCIAE, {}},
    {62, "Auto Connect", kCamera, {}},
    {63, "JQM-Q09", kCIA, {{"JQM-Q09N", 0}, {"JQM-Q09P", 0}}},
};

// An unknown category gives 0, which shares no bit with a row and so matches none of them.
uint8_t ManagerBit(int32_t category) {
  switch (category) {
    case eDeviceCategoryCamera:
      return kCamera;
    case eDeviceCategoryIoBox:
      return kIoBox;
    case eDeviceCategoryExternalControl:
      return kExternalControl;
    case eDeviceCategoryRemotePc:
      return kRemotePc;
    case eDeviceCategoryAudio:
      return kAudio;
    case eDeviceCategoryEncoder:
      return kEncoder;
    default:
      return 0;
  }
}

// The order in which the global look-ups ask the managers.
constexpr int32_t kLookupOrder[] = {eDeviceCategoryCamera, eDeviceCategoryIoBox,    eDeviceCategoryExternalControl,
                                    eDeviceCategoryAudio,  eDeviceCategoryRemotePc, eDeviceCategoryEncoder};

}  // namespace

int32_t GetManagerTypeFromName(int32_t category, const char* name) {
  const uint8_t manager = ManagerBit(category);
  // A null name has to be turned away before the strcmp calls below.
  if (manager == 0 || name == nullptr) return 0;
  for (const SDeviceTypeRow& row : kDeviceTypeRows) {
    if ((row.Managers & manager) == 0) continue;
    if (std::strcmp(row.Name, name) == 0) return row.Code;
    for (const SAlias& alias : row.Aliases) {
      if (alias.Name == nullptr) break;
      // For "JQM-Q02N" the alias mask is kIoBox (2). The camera bit 1 passes the row test but
      // gives 2 & 1 = 0 here, so the camera manager answers 0, while the I/O manager gets 55.
      const uint8_t managers = alias.Managers != 0 ? alias.Managers : row.Managers;
      if ((managers & manager) != 0 && std::strcmp(alias.Name, name) == 0) return row.Code;
    }
  }
  return 0;
}

// Gives back the row's own name, not the alias a code was found by: "JQM-Q61" leads to 60, and 60
// leads back to "Generic Camera".
CStdStr GetManagerTypeName(int32_t category, int32_t type) {
  const uint8_t manager = ManagerBit(category);
  for (const SDeviceTypeRow& row : kDeviceTypeRows) {
    if (row.Code == type && (row.Managers & manager) != 0) return row.Name;
  }
  return CStdStr();
}

int32_t GetDeviceTypeFromName(const char* name) {
  for (const int32_t category : kLookupOrder) {
    // No row has the code 0, so 0 can stand for "not known here" and send the search on to the
    // next category.
    if (const int32_t type = GetManagerTypeFromName(category, name); type != 0) return type;
  }
  return 0;
}

CStdStr GetDeviceTypeName(int32_t type) {
  for (const int32_t category : kLookupOrder) {
    CStdStr name = GetManagerTypeName(category, type);
    // For 31 the first three categories give an empty name and audio then gives "Instreamer".
    if (!name.empty()) return name;
  }
  return CStdStr();
}

// The six code-60 entries carry their model names; every other entry the name of its code.
const SSupportedDeviceType SupportedCameraTypes[] = {
    {60, "JQM-Q60"}, {55, "JQM-Q02"}, {56, "JQM-Q03"}, {60, "JQM-Q61"}, {20, "JQM-Q01"}, {52, "JQM-Q04"},
    {42, "JQM-Q05"}, {53, "JQM-Q06"}, {45, "JQM-Q07"}, {54, "JQM-Q08"}, {63, "JQM-Q09"}, {60, "JQM-Q62"},
    {60, "JQM-Q63"}, {60, "JQM-Q64"}, {60, "JQM-Q65"}, {40, "JQM-Q10"}, {49, "JQM-Q11"}, {58, "JQM-Q12"},
    {50, "JQM-Q13"}, {59, "JQM-Q14"}, {47, "JQM-Q15"}, {17, "JQM-Q16"}, {51, "JQM-Q17"}, {24, "JQM-Q19"},
    {48, "VTZ-Q32"}, {-1, ""},
};

// The camera list with 30 "BarioNet" added; a change to the shared entries has to be made in both.
const SSupportedDeviceType SupportedIoBoxTypes[] = {
    {60, "JQM-Q60"}, {55, "JQM-Q02"},  {56, "JQM-Q03"}, {60, "JQM-Q61"}, {20, "JQM-Q01"}, {52, "JQM-Q04"},
    {42, "JQM-Q05"}, {53, "JQM-Q06"},  {45, "JQM-Q07"}, {54, "JQM-Q08"}, {63, "JQM-Q09"}, {60, "JQM-Q62"},
    {60, "JQM-Q63"}, {60, "JQM-Q64"},  {60, "JQM-Q65"}, {40, "JQM-Q10"}, {49, "JQM-Q11"}, {58, "JQM-Q12"},
    {50, "JQM-Q13"}, {59, "JQM-Q14"},  {47, "JQM-Q15"}, {17, "JQM-Q16"}, {51, "JQM-Q17"}, {24, "JQM-Q19"},
    {48, "VTZ-Q32"}, {30, "BarioNet"}, {-1, ""},
};

// Leaves out 17, 20, 24 and 55 of the camera list, whose rows lack the audio bit.
const SSupportedDeviceType SupportedAudioTypes[] = {
    {60, "JQM-Q60"}, {56, "JQM-Q03"}, {60, "JQM-Q61"}, {52, "JQM-Q04"}, {42, "JQM-Q05"}, {53, "JQM-Q06"},
    {45, "JQM-Q07"}, {54, "JQM-Q08"}, {63, "JQM-Q09"}, {60, "JQM-Q62"}, {60, "JQM-Q63"}, {60, "JQM-Q64"},
    {60, "JQM-Q65"}, {40, "JQM-Q10"}, {49, "JQM-Q11"}, {58, "JQM-Q12"}, {50, "JQM-Q13"}, {59, "JQM-Q14"},
    {47, "JQM-Q15"}, {51, "JQM-Q17"}, {48, "VTZ-Q32"}, {-1, ""},
};

const SSupportedDeviceType SupportedRemotePcTypes[] = {
    {29, "Remote PC Interrogator"},
    {-1, ""},
};

const SSupportedDeviceType SupportedEncoderTypes[] = {
    {48, "VTZ-Q32"},
    {-1, ""},
};

const SSupportedDeviceType* GetSupportedDeviceTypes(int32_t category) {
  switch (category) {
    case eDeviceCategoryCamera:
      return SupportedCameraTypes;
    case eDeviceCategoryIoBox:
      return SupportedIoBoxTypes;
    case eDeviceCategoryRemotePc:
      return SupportedRemotePcTypes;
    case eDeviceCategoryAudio:
      return SupportedAudioTypes;
    case eDeviceCategoryEncoder:
      return SupportedEncoderTypes;
    // External control ends here too, although its manager knows 22 and 23. A caller has to test
    // for null before it walks a list to the -1 entry.
    default:
      return nullptr;
  }
}
