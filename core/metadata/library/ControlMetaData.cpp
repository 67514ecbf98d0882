/*
 * Holds the analytics settings and working records of two camera slots, and checks filters, masks
 * and combinations before an engine gets them. FilterInitialize builds a slot's records; until
 * then the setters and getters answer kMetaErrNoFilterSetting. Setters store camera units after a
 * few checks, while the Validate methods expect engine units and answer kMetaErrNotReady when the
 * slot has no engine. Public methods take the slot's lock before touching its records, and the
 * Locked helpers rely on the caller holding it. ReleaseCamera drops the engine, stream buffer and
 * player but keeps the settings, which ReleaseFilterSettings frees.
 */
#include "core/metadata/library/ControlMetaData.h"

#include <cerrno>
#include <new>

#include "core/metadata/analytics/HkqMetaBinary.h"
#include "core/metadata/library/ControlMetaDataSlot.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"

namespace {

constexpr const char* kFilterComponent = "CControlMetaData::ValidateFilter";
constexpr const char* kMaskComponent = "CControlMetaData::ValidateMask";
constexpr const char* kComboComponent = "CControlMetaData::ValidateComboFilter";
constexpr uint32_t kLongestDurationMs = 43200000;  // 12 hours
constexpr uint32_t kLargestCapacity = 32767;
// Inclusive limit, 2 h 46 min 39 s, for the gap between two neighbouring filters of a combination.
constexpr uint32_t kLongestGapSeconds = 9999;

// Puts one filter record into its default state: inactive, no nodes, and object sizes from the
// given minimum up to the full frame.
void ResetFilter(SMetaFilterSetting& s, int32_t minWidth, int32_t width, int32_t minHeight, int32_t height) {
  // Assigning a fresh value also clears Active and the node list, which the lines below do not
  // mention.
  s = SMetaFilterSetting();
  SJvxFilterSetting& f = s.Filter;
  f.Event = eMetaFilterEnter;
  f.NodeCount = 0;
  f.WidthLowerLimit = minWidth;
  f.WidthUpperLimit = width;
  f.HeightLowerLimit = minHeight;
  f.HeightUpperLimit = height;
  // These empty ranges do no harm while DxActive and DyActive are 0, because ValidateFilterLocked
  // skips the limits of an inactive speed.
  f.DxLowerLimit = f.DxUpperLimit = 0.0f;
  f.DyLowerLimit = f.DyUpperLimit = 0.0f;
  f.DvLowerLimit = 0.0f;
  f.DvUpperLimit = 9999.0f;
  f.DxActive = f.DyActive = 0;
  f.DvActive = 1;
  f.DurationTimeLowerLimit = 0;
  f.DurationTimeUpperLimit = 9999;
  f.CapacityLowerLimit = 0;
  f.CapacityUpperLimit = 9999;
  f.MovingDirection = f.Collision = f.AreaIntersection = 0;
  f.SparseAlertInterval = 0;
}

// Allocates a missing record; false when there is no memory.
template <typename T>
bool Ensure(std::unique_ptr<T>& record) {
  // The nothrow form gives null instead of an exception, so FilterInitialize can log the failure
  // and roll back. An existing record is kept with its contents; resetting it is the caller's job.
  if (!record) record.reset(new (std::nothrow) T());
  return record != nullptr;
}

template <typename T>
bool EnsureArray(std::unique_ptr<T[]>& records, size_t count) {
  // The trailing parentheses value-initialise the elements. The count matters at the first
  // allocation alone, so a given array must be asked for with the same count every time.
  if (!records) records.reset(new (std::nothrow) T[count]());
  return records != nullptr;
}

}  // namespace

CControlMetaData::CControlMetaData(const std::string& settingsPath)
    : m_SettingsPath(settingsPath.empty() ? GetMetaSettingsPath() : settingsPath) {
  // The slots must exist before FilterInitialize runs, since IsSlot checks the number and not the
  // pointer. Slot 0 gets no records here; its owner calls FilterInitialize(0).
  for (auto& slot : m_Slots) slot = std::make_unique<SSlot>();
  LoadSettings(m_Settings, m_SettingsPath.c_str());
  FilterInitialize(1);
}

CControlMetaData::~CControlMetaData() {
  // The stream and replay threads end first: their callbacks read the settings.
  for (int32_t slot = 0; slot < kSlots; ++slot) ReleaseCamera(slot);
  // Releasing a slot twice is harmless, as resetting an empty unique_ptr does nothing; the call
  // for slot 0 below relies on that.
  ReleaseFilterSettings(1);
  // Slot 0's records are the owner's to free; freed here when the owner did not.
  ReleaseFilterSettings(0);
}

// Keeps a raw pointer, so the object has to outlive its use here. A null argument is refused and
// leaves the earlier pointer in place.
int32_t CControlMetaData::SetSaveMetaPtr(CSaveMeta* saveMeta) {
  if (saveMeta == nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData::SetSaveMetaPtr", "Null ptr.");
    return kMetaErrParameter;
  }
  m_pSaveMeta = saveMeta;
  return kMetaOk;
}

// The slot number is ignored: one image size serves both slots. Filter records that already exist
// keep their old size limits until FilterInitialize resets them, while validation uses the new
// size at once.
int32_t CControlMetaData::SetImageSize(int32_t, int32_t minWidth, int32_t width, int32_t minHeight, int32_t height) {
  m_MinWidth = minWidth;
  m_FrameWidth = width;
  m_MinHeight = minHeight;
  m_FrameHeight = height;
  return kMetaOk;
}

// Creates whatever records the slot lacks and puts filters, masks and combination back to
// defaults, so calling it again discards stored settings. It is all or nothing: one failed
// allocation releases every record of the slot, including those from before the call.
int32_t CControlMetaData::FilterInitialize(int32_t slot) {
  if (!IsSlot(slot)) return kMetaErrParameter;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  // Serves as both flag and log format: null means no failure so far, and the loops and tests
  // below stop at the first text set. Each text must therefore take exactly two integers, the slot
  // and ENOMEM.
  const char* failed = nullptr;
  for (int32_t i = 0; i < kAlertLists && failed == nullptr; ++i) {
    if (!Ensure(s.Alarm[i])) failed = "m_pAlarm[%d] alloc err: %d";
  }
  if (failed == nullptr && !EnsureArray(s.Scratch, kAlertLists)) failed = "m_pAlarm[%d] alloc err: %d";
  if (failed == nullptr) {
    if (Ensure(s.Combo)) {
      s.Combo->First = 0;
      // With all positions at kNoFilter the combination counts as unused, which
      // ValidateComboLocked accepts.
      for (uint8_t& filter : s.Combo->Combo.Filter) filter = kNoFilter;
      s.Combo->Combo.Logic[0] = s.Combo->Combo.Logic[1] = 0;
      s.Combo->Combo.Gap[0] = s.Combo->Combo.Gap[1] = 0;
    } else {
      failed = "m_pSettingCombo[%d] alloc err: %d";
    }
  }
  for (int32_t i = 0; i < kSettings && failed == nullptr; ++i) {
    if (Ensure(s.Filter[i])) {
      // Runs for old and new records alike, so this is where a size given to SetImageSize reaches
      // the stored width and height limits.
      ResetFilter(*s.Filter[i], m_MinWidth, m_FrameWidth, m_MinHeight, m_FrameHeight);
    } else {
      failed = "m_pSettingFilter[%d] alloc err: %d";
    }
  }
  for (int32_t i = 0; i < kSettings && failed == nullptr; ++i) {
    if (Ensure(s.Mask[i])) {
      *s.Mask[i] = SMetaMaskSetting();
    } else {
      failed = "m_pSettingMask[%d] alloc err: %d";
    }
  }
  if (failed == nullptr && !Ensure(s.Frame)) failed = "m_pHkqMeta[%d] alloc err: %d";
  for (int32_t g = 0; g < 2 && failed == nullptr; ++g) {
    if (!EnsureArray(s.Objects[g], kFrameObjects)) failed = "m_metaObjectsInfo[%d] alloc err: %d";
  }
  if (failed != nullptr) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData:FilterInitialize", failed, slot, ENOMEM);
    // The lock is already held here, hence the helper that takes none instead of
    // ReleaseFilterSettings.
    ReleaseLocked(s);
    return kMetaErrMemory;
  }
  // Links the frame record together: the frame points to the slot's two groups, and each group to
  // its own array of kFrameObjects (1000) objects. This waits until all allocations have
  // succeeded, so no link is made to a missing array.
  s.Frame->Seconds = s.Frame->Milliseconds = 0;
  s.Frame->GroupCount = 0;
  s.Frame->Groups = s.Groups;
  for (int32_t g = 0; g < 2; ++g) s.Groups[g].Objects = s.Objects[g].get();
  return kMetaOk;
}

void CControlMetaData::ReleaseFilterSettings(int32_t slot) {
  if (!IsSlot(slot)) return;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  ReleaseLocked(s);
}

// The caller must hold the slot's lock. The engine is not touched; ReleaseCamera drops that.
void CControlMetaData::ReleaseLocked(SSlot& s) {
  for (auto& alarm : s.Alarm) alarm.reset();
  s.Scratch.reset();
  s.Combo.reset();
  for (auto& filter : s.Filter) filter.reset();
  for (auto& mask : s.Mask) mask.reset();
  // The groups hold plain pointers into the object arrays, so they are cleared before the arrays
  // are freed and nothing is left dangling.
  for (auto& group : s.Groups) group = SHkqMetaGroup();
  for (auto& objects : s.Objects) objects.reset();
  s.Frame.reset();
}

// Leaves the filter, mask and combination records in place, so the settings can still be read and
// changed afterwards, but validation answers kMetaErrNotReady until the slot has an engine again.
void CControlMetaData::ReleaseCamera(int32_t slot) {
  if (!IsSlot(slot)) return;
  SSlot& s = *m_Slots[slot];
  {
    TCheckedLock lock(s.Lock);
    s.Jvx.reset();
    s.ComboLoaded = false;
  }
  // Outside the lock: the threads' callbacks take it while they are stopped.
  ReleaseMetaBuffer(slot);
  ReleaseMetaPlayer(slot);
}

bool CControlMetaData::HasEngine(int32_t slot) const {
  if (!IsSlot(slot)) return false;
  // A unique_ptr does not pass constness on to its target, so this const method can still take the
  // slot's lock.
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  // The answer is a snapshot: another thread may release the engine as soon as the lock is gone.
  // Code that needs the engine has to test it under its own lock, as the Locked validators do.
  return s.Jvx != nullptr;
}

int32_t CControlMetaData::GetActiveFilterCount(int32_t slot) const {
  // An invalid slot reads as 0 active filters rather than as an error code, so callers cannot tell
  // the two apart.
  if (!IsSlot(slot)) return 0;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  return s.ActiveFilters;
}

// Setters and getters. A node count above 8 would take the conversion past the node list.

int32_t CControlMetaData::SetJvxFilterSetting(int32_t slot, int32_t index, const SMetaFilterSetting& setting) {
  // Arguments are checked before the lock because these tests touch no slot data. Limits, figure
  // and event are not checked here; ValidateFilterLocked does that on engine units.
  if (!IsSlot(slot) || index < 0 || index >= kSettings) return kMetaErrParameter;
  if (setting.Filter.NodeCount > 8) return kMetaErrFigure;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  // The record is missing before FilterInitialize and after a release. The setter does not create
  // it, so that call has to come first.
  if (!s.Filter[index]) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CControlMetaData::SetJvxFilterSetting",
                             "m_pSettingFilter[%d][%d] is NULL.", slot, index);
    return kMetaErrNoFilterSetting;
  }
  *s.Filter[index] = setting;
  return kMetaOk;
}

int32_t CControlMetaData::SetMaskFilterSetting(int32_t slot, int32_t index, const SMetaMaskSetting& setting) {
  if (!IsSlot(slot) || index < 0 || index >= kSettings) return kMetaErrParameter;
  // Same node limit as for filters: 8 nodes pass, 9 are refused, and the stored mask stays as it
  // was.
  if (setting.Mask.NodeCount > 8) return kMetaErrFigure;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  if (!s.Mask[index]) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CControlMetaData::SetMaskFilterSetting",
                             "m_pSettingMask[%d][%d] is NULL.", slot, index);
    return kMetaErrNoFilterSetting;
  }
  *s.Mask[index] = setting;
  return kMetaOk;
}

int32_t CControlMetaData::SetComboFilterSetting(int32_t slot, const SMetaComboSetting& setting) {
  if (!IsSlot(slot)) return kMetaErrParameter;
  // Checks just that each position names a record or is unused: with kSettings at 7, that is 0 to
  // 6 or kNoFilter. Order, duplicates, logic and gaps are left to ValidateComboLocked, so a stored
  // combination may still be refused later.
  for (uint8_t filter : setting.Combo.Filter) {
    if (filter >= kSettings && filter != kNoFilter) return kMetaErrParameter;
  }
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  if (!s.Combo) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData::SetComboFilterSetting",
                             "m_pSettingCombo[%d] is NULL.", slot);
    return kMetaErrNoFilterSetting;
  }
  *s.Combo = setting;
  return kMetaOk;
}

int32_t CControlMetaData::GetJvxFilterSetting(int32_t slot, int32_t index, SMetaFilterSetting* out) {
  // On every failure, here and below, out keeps its earlier contents, so callers must look at the
  // result before using it.
  if (!IsSlot(slot) || index < 0 || index >= kSettings || out == nullptr) return kMetaErrParameter;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  if (!s.Filter[index]) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData::GetJvxFilterSetting",
                             "m_pSettingFilter[%d] is NULL.", slot);
    return kMetaErrNoFilterSetting;
  }
  *out = *s.Filter[index];
  return kMetaOk;
}

int32_t CControlMetaData::GetMaskFilterSetting(int32_t slot, int32_t index, SMetaMaskSetting* out) {
  // Follows the same contract as GetJvxFilterSetting: out is written on kMetaOk alone.
  if (!IsSlot(slot) || index < 0 || index >= kSettings || out == nullptr) return kMetaErrParameter;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  if (!s.Mask[index]) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData::GetMaskFilterSetting",
                             "m_pSettingMask[%d] is NULL.", slot);
    return kMetaErrNoFilterSetting;
  }
  *out = *s.Mask[index];
  return kMetaOk;
}

// Returns the combination with the setting indexes as stored, not the ranks that
// ValidateComboLocked produces.
int32_t CControlMetaData::GetComboFilterSetting(int32_t slot, SMetaComboSetting* out) {
  if (!IsSlot(slot) || out == nullptr) return kMetaErrParameter;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  if (!s.Combo) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CCtrlMetaData::GetComboFilterSetting",
                             "m_pSettingCombo[%d] is NULL.", slot);
    return kMetaErrNoFilterSetting;
  }
  *out = *s.Combo;
  return kMetaOk;
}

// Validation.

int32_t CControlMetaData::ValidateFilter(int32_t slot, const SJvxFilterSetting& f) {
  if (!IsSlot(slot)) return kMetaErrParameter;
  // Held across the whole check, so the engine tested at its start cannot be released before the
  // figure test uses it.
  TCheckedLock lock(m_Slots[slot]->Lock);
  return ValidateFilterLocked(slot, f);
}

int32_t CControlMetaData::ValidateMask(int32_t slot, const SJvxMaskSetting& m) {
  if (!IsSlot(slot)) return kMetaErrParameter;
  TCheckedLock lock(m_Slots[slot]->Lock);
  return ValidateMaskLocked(slot, m);
}

// Works in place: on success c comes back holding ranks, so pass a copy if the setting indexes are
// still needed.
int32_t CControlMetaData::ValidateComboFilter(int32_t slot, SJvxComboFilterSetting& c) {
  if (!IsSlot(slot)) return kMetaErrParameter;
  TCheckedLock lock(m_Slots[slot]->Lock);
  return ValidateComboLocked(slot, c);
}

namespace {

// Checks lower <= upper and both within [low, high]; the messages name the limit's kind.
// Texts: "<kind> limit values are invalid. Upper=%d, Lower=%d", "... Lower=%d", "... Upper=%d.".
template <typename T>
int32_t CheckRange(int32_t slot, const char* upperLower, const char* lowerOnly, const char* upperOnly, T lower,
                   T upper, T low, T high) {
  CMetaFileLogger* log = GetMetaFileLogger();
  // Order is tested first, so the tests below can blame a single limit. With low 0 and high 5, the
  // pair 1 and 7 passes this test and the lower one, then fails on the upper limit.
  if (upper < lower) {
    // The casts match the %d in the texts, so a speed limit of 5.5 is logged as 5.
    log->Log(CMetaFileLogger::eError, kFilterComponent, upperLower, slot, static_cast<int32_t>(upper),
             static_cast<int32_t>(lower));
    return kMetaErrLimits;
  }
  if (lower < low || lower > high) {
    log->Log(CMetaFileLogger::eError, kFilterComponent, lowerOnly, slot, static_cast<int32_t>(lower));
    return kMetaErrLimits;
  }
  if (upper < low || upper > high) {
    log->Log(CMetaFileLogger::eError, kFilterComponent, upperOnly, slot, static_cast<int32_t>(upper));
    return kMetaErrLimits;
  }
  return kMetaOk;
}

}  // namespace

// Needs a valid slot number and the slot's lock held. Checks run in the order engine, event,
// figure, limits of that event, node coordinates, object size; the first failure is logged, with
// the exception of an empty figure, and returned.
int32_t CControlMetaData::ValidateFilterLocked(int32_t slot, const SJvxFilterSetting& f) const {
  const SSlot& s = *m_Slots[slot];
  CMetaFileLogger* log = GetMetaFileLogger();
  if (!s.Jvx) {
    log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] is NULL.", slot);
    return kMetaErrNotReady;
  }
  // A divisor other than 0 means the coordinates are already on the 160 x 120 grid: a 320 wide
  // frame with divisor 2 gives 320 / 2 = 160. With divisor 0 they are on the frame, so the frame
  // size is the limit.
  const int32_t limitX = m_Divisor != 0 ? 160 : m_FrameWidth;
  const int32_t limitY = m_Divisor != 0 ? 120 : m_FrameHeight;
  const double ratio = m_FrameWidth / 320.0;
  // Off the grid the speed limit grows with the square of the frame width relative to 320. A width
  // of 640 gives ratio 2 and a limit of 5 x 2 x 2 = 20; a width of 320 gives 5.
  const float speed = m_Divisor != 0 ? 5.0f : static_cast<float>(5.0 * ratio * ratio);
  // Event is an engine bit here, not the type index kept in the settings. Exactly one known event
  // must be set; a value joining two of them ends in the default branch.
  switch (f.Event) {
    case eJvxEventEnter:
    case eJvxEventExit:
    case eJvxEventWander:
    case eJvxEventCapacity:
    case eJvxEventPass:
    case eJvxEventPark:
      break;
    default:
      log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] Unknown event[%u].", slot,
               static_cast<uint32_t>(f.Event));
      return kMetaErrEngineBase - eJvxUnknownEvent;
  }
  if (f.Event == eJvxEventPass) {
    // A passing filter is a line of two nodes, so it skips the polygon test that the other events
    // go through.
    if (f.NodeCount != 2) {
      // An empty figure is refused without a log line, while a count such as 3 is logged as well.
      if (f.NodeCount != 0) {
        log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] Illegal node num %d for passing filter.",
                 slot, static_cast<int32_t>(f.NodeCount));
      }
      return kMetaErrFigure;
    }
    // Directions 0, 1 and 2 are accepted.
    if (f.MovingDirection > 2) {
      log->Log(CMetaFileLogger::eError, kFilterComponent,
               "m_pJvx[%d] Illegal direction value %u for passing filter. ", slot,
               static_cast<uint32_t>(f.MovingDirection));
      return kMetaErrParameter;
    }
  } else if (!s.Jvx->CheckConvexPolygon(f.NodeCount, f.m_nodeList)) {
    if (f.NodeCount != 0) log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] CheckConvexPolygon error", slot);
    return kMetaErrFigure;
  }
  int32_t result = kMetaOk;
  if (f.Event == eJvxEventPark) {
    // The engine takes durations in milliseconds, while the settings keep seconds: the top of 12
    // hours is 43200 s x 1000 = 43200000. Both limits may equal that value.
    result = CheckRange<uint32_t>(slot, "m_pJvx[%d] Duration time limit values are invalid. Upper=%d, Lower=%d",
                                  "m_pJvx[%d] Duration Time limit values are invalid. Lower=%d",
                                  "m_pJvx[%d] Duration Time limit values are invalid. Upper=%d.",
                                  f.DurationTimeLowerLimit, f.DurationTimeUpperLimit, 0, kLongestDurationMs);
  } else if (f.Event == eJvxEventCapacity) {
    // The lower limit must be at least 1, so a capacity filter that starts at 0 is refused.
    result = CheckRange<uint32_t>(slot, "m_pJvx[%d] capacity limit values are invalid. Upper=%d, Lower=%d",
                                  "m_pJvx[%d] Capacity limit values are invalid. Lower=%d",
                                  "m_pJvx[%d] Capacity limit values are invalid. Upper=%d.", f.CapacityLowerLimit,
                                  f.CapacityUpperLimit, 1, kLargestCapacity);
  } else if (f.Event == eJvxEventEnter || f.Event == eJvxEventExit || f.Event == eJvxEventWander) {
    // An inactive speed is skipped, so its limits may hold anything. The result test on this and
    // the next two blocks stops at the first failure, which keeps its code from being overwritten.
    if (result == kMetaOk && f.DvActive) {
      result = CheckRange<float>(slot, "m_pJvx[%d] Dv limit values are invalid. Upper=%d, Lower=%d",
                                 "m_pJvx[%d] Dv limit values are invalid. Lower=%d",
                                 "m_pJvx[%d] Dv limit values are invalid. Upper=%d.", f.DvLowerLimit, f.DvUpperLimit,
                                 0.0f, speed);
    }
    // Unlike Dv, which starts at 0, Dx and Dy may be negative: with a speed limit of 5 they run
    // from -5 to 5, both ends included.
    if (result == kMetaOk && f.DxActive) {
      result = CheckRange<float>(slot, "m_pJvx[%d] Dx limit values are invalid. Upper=%d, Lower=%d",
                                 "m_pJvx[%d] Dx limit values are invalid. Lower=%d",
                                 "m_pJvx[%d] Dx limit values are invalid. Upper=%d.", f.DxLowerLimit, f.DxUpperLimit,
                                 -speed, speed);
    }
    if (result == kMetaOk && f.DyActive) {
      result = CheckRange<float>(slot, "m_pJvx[%d] Dy limit values are invalid. Upper=%d, Lower=%d",
                                 "m_pJvx[%d] Dy limit values are invalid. Lower=%d",
                                 "m_pJvx[%d] Dy limit values are invalid. Upper=%d.", f.DyLowerLimit, f.DyUpperLimit,
                                 -speed, speed);
    }
    // Values 0 to 4 pass. The other events do not look at this field.
    if (result == kMetaOk && f.Collision > 4) {
      log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] Illegal collision value %d.", slot,
               static_cast<int32_t>(f.Collision));
      result = kMetaErrParameter;
    }
  }
  // A passing filter has no limits of its own and arrives here with kMetaOk; from here on all
  // events share the same checks.
  if (result != kMetaOk) return result;
  // The bound of 8 keeps the loop inside the node list, because ValidateFilter can be called with
  // a count that SetJvxFilterSetting never saw.
  for (int32_t i = 0; i < f.NodeCount && i < 8; ++i) {
    const SJvxPoint& node = f.m_nodeList[i];
    // The far edge counts as inside: on the grid 160 passes and 161 fails.
    if (node.m_x < 0 || node.m_x > limitX) {
      log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] Invalid m_nodeList[%d].m_x value: %d.", slot, i,
               node.m_x);
      return kMetaErrNodeValue;
    }
    if (node.m_y < 0 || node.m_y > limitY) {
      log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] Invalid m_nodeList[%d].m_y value: %d.", slot, i,
               node.m_y);
      return kMetaErrNodeValue;
    }
  }
  // Object sizes use the same units and limits as the nodes, but start at 1, so a minimum width of
  // 0 is refused.
  result = CheckRange<int32_t>(slot, "m_pJvx[%d] Width limit values are invalid. Upper=%d, Lower=%d",
                               "m_pJvx[%d] Width limit values are invalid. Lower=%d.",
                               "m_pJvx[%d] Width limit values are invalid. Upper=%d.", f.WidthLowerLimit,
                               f.WidthUpperLimit, 1, limitX);
  if (result != kMetaOk) return result;
  return CheckRange<int32_t>(slot, "m_pJvx[%d] Height limit values are invalid. Upper=%d, Lower=%d",
                             "m_pJvx[%d] Height limit values are invalid. Lower=%d.",
                             "m_pJvx[%d] Height limit values are invalid. Upper=%d.", f.HeightLowerLimit,
                             f.HeightUpperLimit, 1, limitY);
}

// Needs a valid slot number and the slot's lock held. Neither the divisor nor the frame size plays
// a part, so a mask has to be converted to the grid before it comes here.
int32_t CControlMetaData::ValidateMaskLocked(int32_t slot, const SJvxMaskSetting& m) const {
  const SSlot& s = *m_Slots[slot];
  CMetaFileLogger* log = GetMetaFileLogger();
  if (!s.Jvx) {
    log->Log(CMetaFileLogger::eError, kMaskComponent, "m_pJvx[%d] is NULL.", slot);
    return kMetaErrNotReady;
  }
  if (!s.Jvx->CheckConvexPolygon(m.NodeCount, m.m_nodeList)) {
    // Logged whatever the node count, whereas ValidateFilterLocked stays silent about an empty
    // figure.
    log->Log(CMetaFileLogger::eError, kMaskComponent, "m_pJvx[%d] CheckConvexPolygon error", slot);
    return kMetaErrFigure;
  }
  // Masks are always on the 160 x 120 grid; unsigned, so a negative coordinate fails too.
  for (int32_t i = 0; i < m.NodeCount; ++i) {
    const SJvxPoint& node = m.m_nodeList[i];
    // The cast turns -1 into 4294967295, so one comparison covers both ends of the range.
    if (static_cast<uint32_t>(node.m_x) > 160) {
      log->Log(CMetaFileLogger::eError, kMaskComponent, "m_pJvx[%d] Invalid m_nodeList[%d].m_x value: %d.", slot, i,
               node.m_x);
      return kMetaErrNodeValue;
    }
    if (static_cast<uint32_t>(node.m_y) > 120) {
      log->Log(CMetaFileLogger::eError, kMaskComponent, "m_pJvx[%d] Invalid m_nodeList[%d].m_y value: %d.", slot, i,
               node.m_y);
      return kMetaErrNodeValue;
    }
  }
  return kMetaOk;
}

// Needs a valid slot number and the slot's lock held. On success the setting indexes in c are
// replaced by ranks; on failure c is unchanged. Do not pass a converted c again: its ranks would
// be taken for setting indexes and the wrong records looked up.
int32_t CControlMetaData::ValidateComboLocked(int32_t slot, SJvxComboFilterSetting& c) const {
  const SSlot& s = *m_Slots[slot];
  CMetaFileLogger* log = GetMetaFileLogger();
  if (!s.Jvx) {
    log->Log(CMetaFileLogger::eError, kFilterComponent, "m_pJvx[%d] is NULL.", slot);
    return kMetaErrNotReady;
  }
  uint8_t* seq = c.Filter;
  if (seq[0] == kNoFilter) {
    // No filter at all means that no combination is in use, which is valid. A gap in front of an
    // active filter is not.
    if (seq[1] == kNoFilter && seq[2] == kNoFilter) return kMetaOk;
    log->Log(CMetaFileLogger::eError, kFilterComponent, "Inactive filter is ahead of active one.");
    return kMetaErrFilterOrder;
  }
  if (seq[1] == kNoFilter) {
    log->Log(CMetaFileLogger::eError, kComboComponent, "First and second filters must be active.");
    return kMetaErrFilterOrder;
  }
  // The first two positions are in use by now, so the third alone decides between 2 and 3 filters.
  const int32_t count = seq[2] == kNoFilter ? 2 : 3;
  for (int32_t i = 0; i < count; ++i) {
    // Must come before the record lookup below, which uses this value as an index.
    if (seq[i] >= kSettings) return kMetaErrParameter;  // names no filter record
    // Logic and Gap number i belong between filters i and i + 1, so two filters have one pair to
    // check and three have two. A leftover value behind the last filter is ignored.
    if (i + 1 < count) {
      if (c.Logic[i] != 0) {
        log->Log(CMetaFileLogger::eError, kComboComponent, "Unknown logic value: %u.", static_cast<uint32_t>(c.Logic[i]));
        return kMetaErrLogic;
      }
      if (c.Gap[i] > kLongestGapSeconds) {
        log->Log(CMetaFileLogger::eError, kComboComponent, "Illegal interval value: %u.", c.Gap[i]);
        return kMetaErrLimits;
      }
    }
    // Compares with the earlier positions. Without this test the combination 4, 4 would give both
    // filters rank 0.
    for (int32_t j = 0; j < i; ++j) {
      if (seq[j] == seq[i]) {
        log->Log(CMetaFileLogger::eError, kComboComponent, "Filter[%u] is already used.", static_cast<uint32_t>(seq[i]));
        return kMetaErrDuplicateFilter;
      }
    }
    // Compares with the settings' type index because these are the stored records, not the
    // engine's converted ones. When the record is missing, the parking test is passed over.
    if (s.Filter[seq[i]] && s.Filter[seq[i]]->Filter.Event == eMetaFilterPark) {
      log->Log(CMetaFileLogger::eError, kComboComponent, "Parking filter in combo filter.");
      return kMetaErrParkInCombo;
    }
  }
  // Ranks: the engine's filter list holds the active filters in index order.
  uint8_t ranked[3];
  // The rank is the number of smaller indexes in the combination: 5, 1, 3 becomes 2, 0, 1. Results
  // go to a separate array because the comparisons need the original indexes; written in place,
  // the 5 would already be 2 and the 3 would get rank 2 instead of 1.
  for (int32_t i = 0; i < count; ++i) {
    uint8_t rank = 0;
    for (int32_t j = 0; j < count; ++j) {
      if (seq[j] < seq[i]) ++rank;
    }
    ranked[i] = rank;
  }
  // Copies the used positions alone, so with two filters the third stays kNoFilter.
  for (int32_t i = 0; i < count; ++i) seq[i] = ranked[i];
  return kMetaOk;
}
