// The bridge between a slot's settings and its analytics engine.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/ControlMetaDataSlot.h"
#include "core/metadata/library/MetaFileLogger.h"
#include "core/metadata/library/MetaResults.h"

namespace {

// Turns the settings stored in a slot into engine units, loads them into the slot's engine, and
// passes frames and alerts between the two. HkqApiInitialize must succeed first: it fills
// ActiveFilters and ComboLoaded, which the alarm and count calls rely on. For each frame,
// GetMetaObjInFrame parses the bytes into the slot's record, then GetAlarmFromJvx feeds that
// record to the engine, rescales its boxes and spreads the answer over the alert lists. The engine
// numbers only the active filters, without gaps, while the lists follow the setting numbers. These
// four calls hold the slot's lock throughout; the unit converters take none.
constexpr const char* kInitComponent = "CCtrlMetaData::HkqApiInitialize";
constexpr const char* kInitComponentMode = "CCtrlMetaData()::HkqApiInitialize";
constexpr const char* kFrameComponent = "CControlMetaData::GetMetaObjInFrame";
constexpr const char* kAlarmComponent = "CControlMetaData::GetAlarmFromJvx";
constexpr const char* kCountComponent = "CControlMetaData::SetFilterCumlation";

// An unlisted type gives 0 and is not refused here; the callers carry on converting with it.
uint16_t EventBit(uint16_t type) {
  switch (type) {
    case eMetaFilterEnter: return eJvxEventEnter;
    case eMetaFilterExit: return eJvxEventExit;
    case eMetaFilterWander: return eJvxEventWander;
    case eMetaFilterCapacity: return eJvxEventCapacity;
    case eMetaFilterPass: return eJvxEventPass;
    case eMetaFilterPark: return eJvxEventPark;
    default: return 0;
  }
}

// Seconds to milliseconds; false when the result does not fit.
bool ToMilliseconds(uint64_t seconds, uint32_t& out) {
  // The product is taken in 64 bits so that it cannot wrap before the test: 4294967 s gives
  // 4294967000 and fits, 4294968 s does not. On false, out is left untouched.
  const uint64_t ms = seconds * 1000;
  if (ms > UINT32_MAX) return false;
  out = static_cast<uint32_t>(ms);
  return true;
}

// A coordinate that does not fit after scaling becomes one that fails the node check.
int32_t ScaledCoordinate(int32_t value, float scale) {
  const double scaled = static_cast<double>(static_cast<float>(value) * scale);
  // The range is tested before the cast, because converting an out-of-range floating value to an
  // integer is undefined.
  if (scaled >= 2147483647.0 || scaled <= -2147483648.0) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

// Copies what a reader of the list can see: the counts and the listed entries.
void CopyAlerts(SJvxAlertDetail& to, const SJvxAlertDetail& from) {
  to.CumulativeCount = from.CumulativeCount;
  // The clamp keeps a negative or oversized count from running the copy outside the arrays.
  // Entries of the target beyond the new count keep old data, so readers must stop at EntryCount.
  to.EntryCount = std::clamp(from.EntryCount, 0, SJvxAlertDetail::kMaxObjects);
  std::copy(from.Objects, from.Objects + to.EntryCount, to.Objects);
}

}  // namespace

// Rescales the nodes in place, at most 8 however large count is. With a divisor each coordinate is
// divided and truncated, so 103 with divisor 4 becomes 25. Without one the input is taken as a
// 320x240 grid and stretched to the frame: at 640x480 the node (100, 50) becomes (200, 100). A
// second call on the same nodes would scale them again.
void CControlMetaData::ConvertNodes(uint16_t count, SJvxPoint* nodes) const {
  const int32_t n = std::min<int32_t>(count, 8);
  if (m_Divisor != 0) {
    for (int32_t i = 0; i < n; ++i) {
      nodes[i].m_x /= m_Divisor;
      nodes[i].m_y /= m_Divisor;
    }
    return;
  }
  const float sx = static_cast<float>(m_FrameWidth) / 320.0f;
  const float sy = static_cast<float>(m_FrameHeight) / 240.0f;
  for (int32_t i = 0; i < n; ++i) {
    nodes[i].m_x = ScaledCoordinate(nodes[i].m_x, sx);
    nodes[i].m_y = ScaledCoordinate(nodes[i].m_y, sy);
  }
}

// Camera units to engine units; false when a duration would not fit in milliseconds.
bool CControlMetaData::ConvertFilter(int32_t slot, SJvxFilterSetting& f) const {
  // Event must already hold the engine's bit, since the park test below compares against it; both
  // callers translate it first.
  uint32_t upper = 0;
  uint32_t lower = 0;
  // A park filter's own upper limit is ignored and set to 10 seconds above the lower one: lower 30
  // gives 30000 and 40000 ms. The sum is made in 64 bits so that a huge lower limit cannot wrap.
  const uint64_t upperSeconds =
      f.Event == eJvxEventPark ? uint64_t{f.DurationTimeLowerLimit} + 10 : uint64_t{f.DurationTimeUpperLimit};
  // Both results go to locals first, so a refused filter keeps its durations in seconds, which is
  // also what the log prints.
  if (!ToMilliseconds(upperSeconds, upper) || !ToMilliseconds(f.DurationTimeLowerLimit, lower)) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, "CControlMetaData::ValidateFilter",
                             "m_pJvx[%d] Duration Time limit values are invalid. Lower=%u, Upper=%u.", slot,
                             f.DurationTimeLowerLimit, f.DurationTimeUpperLimit);
    return false;
  }
  f.DurationTimeUpperLimit = upper;
  f.DurationTimeLowerLimit = lower;
  // Speeds are divided by 1000 as well as by the divisor, in step with durations that are now in
  // milliseconds: with divisor 4, a speed of 8000 becomes 2.
  if (m_Divisor != 0) {
    f.WidthLowerLimit /= m_Divisor;
    f.WidthUpperLimit /= m_Divisor;
    f.HeightLowerLimit /= m_Divisor;
    f.HeightUpperLimit /= m_Divisor;
    const float per = static_cast<float>(m_Divisor * 1000.0);
    for (float* speed : {&f.DxLowerLimit, &f.DxUpperLimit, &f.DyLowerLimit, &f.DyUpperLimit, &f.DvLowerLimit,
                         &f.DvUpperLimit}) {
      *speed /= per;
    }
  } else {
    // Without a divisor the given size limits are discarded and replaced by 16 up to the whole
    // frame.
    f.WidthLowerLimit = 16;
    f.WidthUpperLimit = m_FrameWidth;
    f.HeightLowerLimit = 16;
    f.HeightUpperLimit = m_FrameHeight;
    const float sx = static_cast<float>(m_FrameWidth) / 320.0f;
    const float sy = static_cast<float>(m_FrameHeight) / 240.0f;
    // The Dv limits use the horizontal factor, like Dx. At a frame width of 640 the factor is 2,
    // so 500 becomes 500 * 2 / 1000 = 1.
    for (float* speed : {&f.DxLowerLimit, &f.DxUpperLimit, &f.DvLowerLimit, &f.DvUpperLimit}) *speed = *speed * sx / 1000;
    for (float* speed : {&f.DyLowerLimit, &f.DyUpperLimit}) *speed = *speed * sy / 1000;
  }
  ConvertNodes(f.NodeCount, f.m_nodeList);
  return true;
}

// Converts a copy, leaving cameraUnits as it was. On false the target has already been written
// with the engine's event bit but unconverted sizes, speeds and nodes, so it must not be used.
bool CControlMetaData::ToEngineFilter(int32_t slot, const SJvxFilterSetting& cameraUnits,
                                      SJvxFilterSetting* engine) const {
  if (engine == nullptr) return false;
  *engine = cameraUnits;
  engine->Event = EventBit(cameraUnits.Event);
  return ConvertFilter(slot, *engine);
}

// Works in two passes: everything is converted and validated on local copies, and only then is the
// engine reset and loaded. A setting refused in the first pass therefore leaves an engine that was
// already loaded, and its ActiveFilters, as they were.
int32_t CControlMetaData::HkqApiInitialize(int32_t slot, int32_t mode) {
  CMetaFileLogger* log = GetMetaFileLogger();
  if (mode != 0 && mode != 1 && mode != 2 && mode != 4) {
    log->Log(CMetaFileLogger::eError, kInitComponentMode, "Unknown VGAMode: %d", mode);
    return kMetaErrParameter;
  }
  if (!IsSlot(slot)) return kMetaErrParameter;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  if (!s.Combo) return kMetaErrNoFilterSetting;
  // All entries must exist, active or not, because the loops below dereference them without a
  // test.
  for (int32_t i = 0; i < kEngineSettings; ++i) {
    if (!s.Filter[i] || !s.Mask[i]) return kMetaErrNoFilterSetting;
  }
  // The copy matters: the gaps are multiplied by 1000 further down, and doing that to the stored
  // combo would multiply them again at each initialisation.
  SJvxComboFilterSetting combo = s.Combo->Combo;
  // The checks run with an engine in the slot, so one is made when there is none; created
  // remembers that it must not outlive a failed check.
  const bool created = !s.Jvx;
  if (created) {
    s.Jvx.reset(new (std::nothrow) CHkqJvx());
    if (!s.Jvx) {
      log->Log(CMetaFileLogger::eError, kInitComponent, "Alloc fail m_pJvx[%d]: %d", slot, ENOMEM);
      return kMetaErrMemory;
    }
  }
  // The engine that served only the checks goes again; one the slot had stays loaded.
  auto fail = [&](int32_t code) {
    if (created) s.Jvx.reset();
    return code;
  };
  int32_t result = ValidateComboLocked(slot, combo);
  if (result != kMetaOk) return fail(result);

  SJvxFilterSetting filters[kEngineSettings];
  int32_t filterCount = 0;
  bool moving = false;
  bool stationary = false;
  for (int32_t i = 0; i < kEngineSettings; ++i) {
    SMetaFilterSetting& stored = *s.Filter[i];
    // A filter without nodes is switched off in the stored setting itself. GetAlarmFromJvx reads
    // the same flag to match engine results to settings, so both must agree.
    if (stored.Filter.NodeCount == 0) stored.Active = false;
    if (!stored.Active) continue;
    stored.Filter.AreaIntersection = 0;
    // Active filters are packed without gaps: if setting 0 is off and setting 1 is on, setting 1
    // becomes engine filter 0.
    SJvxFilterSetting& f = filters[filterCount++];
    f = stored.Filter;
    f.Event = EventBit(stored.Filter.Event);
    (f.Event == eJvxEventPark ? stationary : moving) = true;
    // Park filters and the other kinds cannot be loaded together. The test runs after each filter,
    // so the first one that brings in the second kind ends the call.
    if (moving && stationary) {
      log->Log(CMetaFileLogger::eError, kInitComponentMode, "Dmo filters and Dso filters are mixed.");
      return fail(kMetaErrMixedKinds);
    }
    if (!ConvertFilter(slot, f)) return fail(kMetaErrLimits);
    result = ValidateFilterLocked(slot, f);
    if (result != kMetaOk) return fail(result);
  }
  SJvxMaskSetting masks[kEngineSettings];
  int32_t maskCount = 0;
  for (int32_t i = 0; i < kEngineSettings; ++i) {
    SMetaMaskSetting& stored = *s.Mask[i];
    // As with filters, a mask without nodes is switched off in the stored setting, and the rest
    // are packed.
    if (stored.Mask.NodeCount == 0) stored.Active = false;
    if (!stored.Active) continue;
    SJvxMaskSetting& m = masks[maskCount++];
    m = stored.Mask;
    ConvertNodes(m.NodeCount, m.m_nodeList);
    result = ValidateMaskLocked(slot, m);
    if (result != kMetaOk) return fail(result);
  }
  // The checking engine is dropped before the count is tested, so a slot that had no engine does
  // not gain one when no filter is active. An engine that was there stays, but ActiveFilters 0
  // makes GetAlarmFromJvx skip it.
  if (created) s.Jvx.reset();
  s.ActiveFilters = filterCount;
  if (filterCount == 0) {
    log->Log(CMetaFileLogger::eInfo, kInitComponent, "No filter is available");
    return kMetaErrNoFilter;
  }
  if (!s.Jvx) {
    s.Jvx.reset(new (std::nothrow) CHkqJvx());
    if (!s.Jvx) {
      log->Log(CMetaFileLogger::eError, kInitComponent, "Alloc fail m_pJvx[%d]: %d", slot, ENOMEM);
      return kMetaErrMemory;
    }
  }
  // Cleared before the reset and set again only once the engine accepts the combo, so an early
  // return cannot leave GetAlarmFromJvx expecting a combo output.
  s.ComboLoaded = false;
  s.Jvx->Reset();
  int32_t r = s.Jvx->SetNonDetectionAreas(maskCount, masks);
  if (r != eJvxOk) {
    log->Log(CMetaFileLogger::eError, kInitComponent, "m_pJvx[%d] SetNonDetectionAreas error at index %d.", slot,
             maskCount - 1);
    return kMetaErrEngineBase - r;
  }
  int32_t failing = -1;
  r = s.Jvx->SetFilters(filterCount, filters, &failing);
  if (r != eJvxOk) {
    log->Log(CMetaFileLogger::eError, kInitComponent, "m_pJvx[%d] SetFilters error at index %d.", slot, failing);
    return kMetaErrEngineBase - r;
  }
  // A combo needs both of its filters; if either entry is kNoFilter, the null call takes the combo
  // out of the engine.
  if (combo.Filter[0] == kNoFilter || combo.Filter[1] == kNoFilter) {
    s.Jvx->SetComboFilter(nullptr);
    log->Log(CMetaFileLogger::eInfo, kInitComponent, "m_pJvx[%d] Inactive ComboFilter.", slot);
  } else {
    combo.Gap[0] *= 1000;  // at most 9999 s after the combination check
    combo.Gap[1] *= 1000;
    r = s.Jvx->SetComboFilter(&combo);
    if (r == eJvxOk) {
      s.ComboLoaded = true;
    } else {
      log->Log(CMetaFileLogger::eError, kInitComponent, "m_pJvx[%d] SetComboFilter error.", slot);
      // eJvxNullInput is logged but does not fail the call: the filters stay loaded and
      // ComboLoaded stays false.
      if (r != eJvxNullInput) return kMetaErrEngineBase - r;
    }
  }
  return kMetaOk;
}

// Fills the slot's one frame record and hands out a pointer to it, not a copy, so the next call
// for the slot overwrites what the caller holds. A bad slot or absent record returns before out is
// touched; later failures still set out, to a record without objects.
bool CControlMetaData::GetMetaObjInFrame(int32_t slot, const void* frame, size_t length, bool overrideTime,
                                         int32_t time, SHkqMetaFrame** out) {
  if (!IsSlot(slot)) return false;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  CMetaFileLogger* log = GetMetaFileLogger();
  if (!s.Frame) {
    log->Log(CMetaFileLogger::eError, kFrameComponent, "m_pHkqMeta[%d] is NULL.", slot);
    return false;
  }
  SHkqMetaFrame& record = *s.Frame;
  // This computer's clock supplies the time until a time block in the frame replaces it.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  record.Seconds = static_cast<int32_t>(nowMs / 1000);
  // A wrapping count: seconds x 1000 + the milliseconds of the second.
  record.Milliseconds = static_cast<int32_t>(static_cast<uint32_t>(record.Seconds) * 1000u +
                                             static_cast<uint32_t>(nowMs % 1000));
  record.GroupCount = 0;
  // Counts from the previous frame are cleared first, since the failure paths below hand out the
  // record as it stands.
  for (SHkqMetaGroup& group : s.Groups) {
    group.Kind = 0;
    group.ObjectCount = 0;
    group.BlockType = 0;
  }
  bool result = true;
  // A null or empty frame is not an error: the result is true, with the current time and no
  // groups.
  if (frame != nullptr && length > 0) {
    // The reader's storage is allocated on first use and kept; a failed allocation is tried again
    // at the next frame.
    if (!s.ReaderReady) {
      s.ReaderReady = s.Reader.Allocate(CHkqMetaBinary::kTimeBlock | CHkqMetaBinary::kCameraBlock, kFrameObjects) ==
                      CHkqMetaBinary::kParsed;
    }
    if (!s.ReaderReady || s.Reader.Parse(frame, length) != CHkqMetaBinary::kParsed) {
      result = false;
    } else {
      if (const SHkqMetaBinaryTimeBlock* block = s.Reader.GetTimeBlock()) {
        record.Seconds = block->m_Seconds;
        record.Milliseconds = block->m_Milliseconds;
      }
      // The caller's time replaces only the seconds, after the time block so that it wins over it,
      // and only when the frame was parsed.
      if (overrideTime) record.Seconds = time;
      record.GroupCount = 1;
      SHkqMetaGroup& group = s.Groups[0];
      const int32_t count = s.Reader.GetObjectCount();
      const SHkqMetaBinaryObjectData* objects = s.Reader.GetObjects();
      // A count equal to kFrameObjects is refused too, so the largest accepted count is one less.
      // The group is then still announced, with no objects.
      if (count >= kFrameObjects) {
        log->Log(CMetaFileLogger::eError, kFrameComponent, "m_pHkqMeta[%d] Too many object = %d.", slot, count);
        result = false;
      } else if (count > 0 && objects == nullptr) {
        log->Log(CMetaFileLogger::eError, kFrameComponent,
                 "m_pHkqMeta[%d] SHkqMetaBinaryObjectData pointer is NULL.", slot);
        result = false;
      } else {
        group.ObjectCount = count;
        group.BlockType = s.Reader.GetObjectBlockType();
        std::copy(objects, objects + count, group.Objects);
      }
    }
  }
  if (out != nullptr) *out = &record;
  return result;
}

// Rewrites the boxes in place for output, so it must run once per frame and only after the engine
// has read them. With a divisor of 4, an edge at 50 becomes 50 * 4 / 2 = 100. Without one the
// boxes are mapped to a 160x120 grid: at width 640, a left edge of 320 becomes 320 * 160 / 640 =
// 80.
void CControlMetaData::ScaleBoxes(SHkqMetaFrame* frame) const {
  if (frame == nullptr || frame->GroupCount < 1 || frame->Groups == nullptr) return;
  SHkqMetaGroup& group = frame->Groups[0];
  if (group.Objects == nullptr) return;
  const int32_t d = m_Divisor;
  const int32_t w = m_FrameWidth;
  const int32_t h = m_FrameHeight;
  // Without a divisor the frame size is divided by, so an unknown size leaves the boxes unscaled.
  if (d == 0 && (w == 0 || h == 0)) return;
  auto scale = [&](uint16_t& value, int32_t grid, int32_t size) {
    value = static_cast<uint16_t>(d == 0 ? value * grid / size : value * d / 2);
  };
  for (int32_t i = 0; i < std::min(group.ObjectCount, kFrameObjects); ++i) {
    SHkqMetaBinaryObjectData& o = group.Objects[i];
    scale(o.m_Left, 160, w);
    scale(o.m_Right, 160, w);
    scale(o.m_Top, 120, h);
    scale(o.m_Bottom, 120, h);
  }
}

// Gives the caller pointers to the slot's own lists, which later calls refill, then updates them
// from the engine. A null pointer in lists means that record does not exist.
void CControlMetaData::GetAlarmFromJvx(int32_t slot, SHkqMetaFrame* frame, SJvxAlertDetail* lists[kAlertLists]) {
  if (!IsSlot(slot) || lists == nullptr) return;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  for (int32_t k = 0; k < kAlertLists; ++k) lists[k] = s.Alarm[k].get();
  if (!s.Alarm[0] || !s.Scratch) return;  // the records were released
  auto clearAll = [&] {
    for (auto& alarm : s.Alarm) alarm->EntryCount = 0;
  };
  // With nothing to evaluate, the lists are emptied but keep their cumulative counts, and the
  // boxes are still scaled so that the caller gets the same units in either case.
  if (!s.Jvx || s.ActiveFilters == 0 || frame == nullptr) {
    clearAll();
    ScaleBoxes(frame);
    return;
  }
  const int32_t n = s.ActiveFilters;
  // A loaded combo adds one output, placed directly after those of the n filters.
  const int32_t outputs = s.ComboLoaded ? n + 1 : n;
  int16_t flags[kAlertLists + 1] = {};
  // The engine must see the boxes before ScaleBoxes changes their units.
  const int32_t r = s.Jvx->SetObjectMetadata(frame, n, flags);
  ScaleBoxes(frame);
  if (r != eJvxOk) {
    clearAll();
    // An engine error on a frame without objects empties the lists silently; only one with objects
    // is logged.
    if (frame->GroupCount > 0 && frame->Groups != nullptr && frame->Groups[0].ObjectCount > 0) {
      GetMetaFileLogger()->Log(CMetaFileLogger::eError, kAlarmComponent, "[%d] SetObjectMetadata error: %d.", slot,
                               kMetaErrEngineBase - r);
    }
    return;
  }
  SJvxAlertDetail* scratch = s.Scratch.get();
  for (int32_t k = 0; k < kAlertLists; ++k) scratch[k].EntryCount = 0;
  const int32_t answer = s.Jvx->GetAlertDetail(n, scratch);
  if (answer != eJvxOk) {
    GetMetaFileLogger()->Log(CMetaFileLogger::eError, kAlarmComponent, "m_pJvx[%d] GetAlertDetail error: %d", slot,
                             kMetaErrEngineBase - answer);
    return;
  }
  for (int32_t k = 0; k < kAlertLists; ++k) {
    // Lists whose flag is not raised, or that lie beyond the engine's outputs, lose their entries
    // but keep their cumulative count for the copy below.
    if (flags[k] == 0 || k >= outputs) scratch[k].EntryCount = 0;
  }
  int32_t next = 0;
  for (int32_t i = 0; i < kEngineSettings; ++i) {
    // Undoes the packing of HkqApiInitialize. If setting 1 is the only active one, engine result 0
    // goes to list 1 and list 0 is emptied. The test against n guards against settings switched on
    // since the engine was loaded.
    if (s.Filter[i] && s.Filter[i]->Active && next < n) {
      CopyAlerts(*s.Alarm[i], scratch[next++]);
    } else {
      s.Alarm[i]->EntryCount = 0;
    }
  }
  // The last list belongs to the combo, whose result follows the filters' results. Without a combo
  // that result was emptied above, so the list ends up with no entries.
  CopyAlerts(*s.Alarm[kAlertLists - 1], scratch[std::min(next, kAlertLists - 1)]);
}

// Sets the running totals in the engine and in the slot's lists. counts must hold kAlertLists
// values even if fewer filters are active, because the final loop reads them all.
int32_t CControlMetaData::SetFilterCumlation(int32_t slot, const int32_t counts[kAlertLists]) {
  if (!IsSlot(slot) || counts == nullptr) return kMetaErrParameter;
  SSlot& s = *m_Slots[slot];
  TCheckedLock lock(s.Lock);
  CMetaFileLogger* log = GetMetaFileLogger();
  if (!s.Jvx) {
    log->Log(CMetaFileLogger::eError, kCountComponent, "m_pJvx[%d] is NULL.", slot);
    return kMetaErrNotReady;
  }
  if (s.ActiveFilters == 0) {
    log->Log(CMetaFileLogger::eError, kCountComponent, "No filter.");
    return kMetaErrNoFilter;
  }
  // Stays -1 for an engine code that has no case below.
  int32_t result = -1;
  switch (s.Jvx->SetCumulativeCounts(s.ActiveFilters, counts)) {
    case eJvxOk:
      result = kMetaOk;
      break;
    case eJvxNullInput:
      log->Log(CMetaFileLogger::eError, kCountComponent, "Null input.");
      result = kMetaErrEngineBase - eJvxNullInput;
      break;
    case eJvxOverInput:
      log->Log(CMetaFileLogger::eError, kCountComponent, "Too many filters: %d.", s.ActiveFilters);
      result = kMetaErrEngineBase - eJvxOverInput;
      break;
    case eJvxWrongData:
      log->Log(CMetaFileLogger::eError, kCountComponent, "Not match number of filters.");
      result = kMetaErrEngineBase - eJvxWrongData;
      break;
    case eJvxMemoryError:
      log->Log(CMetaFileLogger::eError, kCountComponent, "Alloc error.");
      result = kMetaErrEngineBase - eJvxMemoryError;
      break;
    default:
      break;
  }
  for (int32_t k = 0; k < kAlertLists; ++k) {
    // The lists take the counts whatever the engine answered; records that have been released are
    // skipped.
    if (s.Alarm[k]) s.Alarm[k]->CumulativeCount = counts[k];
  }
  return result;
}
