#pragma once
// One camera slot of the control object; its lock guards everything but itself.

#include <cstdint>
#include <memory>

#include "core/metadata/analytics/HkqJvx.h"
#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaBuffer.h"
#include "core/metadata/library/MetaPlayer.h"
#include "core/runtime/CheckedMutex.h"

// A combo's filter entry that names no filter.
inline constexpr uint8_t kNoFilter = 255;

struct CControlMetaData::SSlot {
  mutable CCheckedRecursiveMutex Lock{"CControlMetaData::SSlot::Lock"};
  std::unique_ptr<CHkqJvx> Jvx;
  bool ComboLoaded = false;
  int32_t ActiveFilters = 0;
  std::unique_ptr<SMetaFilterSetting> Filter[kSettings];
  std::unique_ptr<SMetaMaskSetting> Mask[kSettings];
  std::unique_ptr<SMetaComboSetting> Combo;
  std::unique_ptr<SJvxAlertDetail> Alarm[kAlertLists];
  std::unique_ptr<SJvxAlertDetail[]> Scratch;  // the engine's answer before it is spread
  std::unique_ptr<SHkqMetaFrame> Frame;
  SHkqMetaGroup Groups[2];
  std::unique_ptr<SHkqMetaBinaryObjectData[]> Objects[2];
  CHkqMetaBinary Reader;
  bool ReaderReady = false;
  // Stream and replay: replaced only by the owner's serialised start and release calls.
  std::unique_ptr<CMetaBuffer> Buffer;
  std::string UrlPrefix;
  std::unique_ptr<CMetaPlayer> Player;
  SMetaSlice ReplayRecord;
  int32_t ReplayTime = 0;
  int32_t ReplayValue = 0;
  int32_t ReplayEndTime = 0;
};
