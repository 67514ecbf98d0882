/*
 * Keeps a camera's analytics filter packages in memory and lets callers read and edit them by
 * package id and position. Calls arrive at CMetaDataCamera, which hands them to its
 * CMetaDataCameraCore; the readers there copy data out under the package lock. Single-field
 * setters pass a small lambda to Edit, which applies it to the stored package, the preview copy or
 * both, depending on the preview mode. SetFilterEvent and ResetFilter do their own lookup, and a
 * changed event also resets the limits and areas tied to the old one. These edits touch only the
 * packages held here and make no call on the control object.
 */
#include "core/metadata/cameras/MetaDataCamera.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaDataSampleRing.h"
#include "core/metadata/library/MetaErrorText.h"
#include "core/metadata/library/SaveMeta.h"
#include "core/runtime/TextTable.h"

namespace {

// Not owned: nothing here deletes the store, so whoever registers it must keep it alive while
// cameras use it.
std::atomic<CSaveMeta*> g_MetaDataStore{nullptr};

constexpr const char* kNotFoundFilterPackage = "MetaDataDevice: Error Not Found FilterPackage";
constexpr int32_t kFilterCount = SWqzPackage::kFilterCount;
constexpr int32_t kMaskCount = SWqzPackage::kMaskAreaCount;
// An area takes at most this many nodes through the editing operations.
constexpr int32_t kEditableNodes = 7;

// Selectors handed to Edit, which has checked the position by the time it calls them; they do no
// range check themselves.
SWqzFilter& FilterOf(SWqzPackage& package, int32_t position) { return package.Filters[position]; }
SWqzMaskArea& MaskOf(SWqzPackage& package, int32_t position) { return package.MaskAreas[position]; }

// Appends a node, or removes the last one for (0, 0); false when the polygon is full or
// empty for that.
template <class TCount>
bool EditNodes(TCount& count, SWqzPoint* nodes, const int32_t* point) {
  // The point must hold two integers, x then y. Because (0, 0) means removal, a node at the origin
  // cannot be added this way.
  if (point == nullptr) return false;
  if (point[0] != 0 || point[1] != 0) {
    // With 7 nodes present the next one is refused, so the last of the 8 slots that ClearNodes
    // wipes is never filled from here.
    if (count >= kEditableNodes) return false;
    nodes[count] = {point[0], point[1]};
    ++count;
    return true;
  }
  // Removal blanks the freed slot as well as lowering the count: with 3 nodes, (0, 0) leaves a
  // count of 2 and nodes[2] zeroed. An empty polygon gives false.
  if (count <= 0) return false;
  --count;
  nodes[count] = {0, 0};
  return true;
}

// Wipes all 8 slots, not just the counted ones, so no old coordinates stay behind the new count.
// The array passed in must have at least 8 elements.
template <class TCount>
void ClearNodes(TCount& count, SWqzPoint* nodes) {
  count = 0;
  std::fill(nodes, nodes + 8, SWqzPoint());
}

}  // namespace

// The release store pairs with the acquire load below: a thread that gets the pointer also sees
// everything written to the store before it was registered.
void SetMetaDataStore(CSaveMeta* store) { g_MetaDataStore.store(store, std::memory_order_release); }
CSaveMeta* GetMetaDataStore() { return g_MetaDataStore.load(std::memory_order_acquire); }

// Builds the control object and leaves the rest to the other constructor, so both ways of making a
// core share one set-up.
CMetaDataCameraCore::CMetaDataCameraCore(const SMetaDataCameraHost& host, const std::string& settingsPath)
    : CMetaDataCameraCore(host, std::make_unique<CControlMetaData>(settingsPath)) {}

// Takes ownership of the control object, which must not be null because it is used at once. The
// host is copied, but its pointers still lead into the camera, so the camera's properties must
// outlive the core.
CMetaDataCameraCore::CMetaDataCameraCore(const SMetaDataCameraHost& host, std::unique_ptr<CControlMetaData> control)
    : m_Host(host), m_Control(std::move(control)), m_Clock(&CDateTime::Now) {
  SetupMetaDataSampleRing(m_NormalRing);
  // Id 0 stands for "no package" in the readers and most setters, so it starts as taken; ids 1 to
  // 16 start as free.
  m_FreeIds[0] = false;
  for (int32_t id = 1; id <= kMaxPackageId; ++id) m_FreeIds[id] = true;
  // MetaInitialize: set-up failures are logged and the camera goes on without them.
  const int32_t stored = m_Control->SetSaveMetaPtr(GetMetaDataStore());
  // Both control calls report success as 1; any other code goes to the log with its text.
  if (stored != 1) LogCode("MetaInitialize: SetSaveMetaPtr Error(Error Code = %d Error Message = %s)", stored);
  const int32_t initialized = m_Control->FilterInitialize(0);
  if (initialized != 1) {
    LogCode("MetaInitialize: FilterInitialize Error(Error Code = %d Error Message = %s)", initialized);
  }
}

// Needs CControlMetaData as a complete type to delete m_Control, hence a body here and not in the
// header. The control object is destroyed only after this body, so each stop step can still call
// it.
CMetaDataCameraCore::~CMetaDataCameraCore() {
  if (IsMetaDataPreviewRunning()) StopMetaDataPreview();
  SetPreviewMode(0);
  StopMetaMonitoring();
  ReleaseMetaController();
}

// Releases the filter settings of slot 0 before its camera. The results of both calls are dropped,
// so this returns true in every case.
bool CMetaDataCameraCore::ReleaseMetaController() {
  m_Control->ReleaseFilterSettings(0);
  m_Control->ReleaseCamera(0);
  return true;
}

void CMetaDataCameraCore::Log(const char* text) { m_Host.Camera->Log(text, 1); }

// The format must take a %d and then a %s, in that order: the code first, its message second. The
// buffer starts zeroed, so the text is empty if no message is written.
void CMetaDataCameraCore::LogCode(const char* format, int32_t code) {
  char message[kMetaErrorTextSize] = {};
  GetMetaDataErrorMessage(code, message, sizeof(message));
  CStdStr text;
  text.Format(format, code, message);
  Log(text.c_str());
}

// The caller must hold the package lock. The result points into m_Packages, so it must not be kept
// after the lock is released or the list is changed. If two packages share an id, the first in the
// list is found.
SWqzPackage* CMetaDataCameraCore::FindLocked(int32_t id) {
  auto it = std::find_if(m_Packages.begin(), m_Packages.end(), [id](const SWqzPackage& p) { return p.ID == id; });
  return it != m_Packages.end() ? &*it : nullptr;
}

// Reading.

bool CMetaDataCameraCore::GetWqzPackageList(std::vector<SWqzPackage>& list) {
  if (!m_Host.Camera->CanMetaData()) {
    Log(kNotSupported);
    return false;
  }
  // The caller gets a copy, so it can work on the list without the lock, and changes to it do not
  // reach the camera.
  CSimpleLockGuard guard(m_PackageLock);
  list = m_Packages;
  return true;
}

bool CMetaDataCameraCore::GetWqzPackageInfo(int32_t id, SWqzPackage& package) {
  if (!m_Host.Camera->CanMetaData()) {
    Log(kNotSupported);
    return false;
  }
  // Id 0 is answered with a default package and success, without a search of the list.
  if (id == 0) {
    package = SWqzPackage();
    return true;
  }
  {
    // The lock ends with this block, so the failure message below is logged without holding it.
    CSimpleLockGuard guard(m_PackageLock);
    if (const SWqzPackage* found = FindLocked(id)) {
      package = *found;
      return true;
    }
  }
  Log("MetaDataDevice: Error Not Found PackageInfo");
  return false;
}

bool CMetaDataCameraCore::GetFilter(int32_t id, int32_t position, SWqzFilter& filter) {
  // Id 0 counts as success but leaves the caller's filter as it was, whatever the position. A
  // caller that passes 0 must have filled in the filter beforehand.
  if (id == 0) return true;
  if (position < 0 || position >= kFilterCount) {
    Log("MetaDataDevice: Error Out of Range Filter ID");
    return false;
  }
  {
    CSimpleLockGuard guard(m_PackageLock);
    if (const SWqzPackage* found = FindLocked(id)) {
      filter = found->Filters[position];
      return true;
    }
  }
  Log("MetaDataDevice: Error Not Found Filter in This Package");
  return false;
}

bool CMetaDataCameraCore::GetMaskArea(int32_t id, int32_t position, SWqzMaskArea& mask) {
  // As in GetFilter, id 0 succeeds without writing to the output, and the position is not looked
  // at.
  if (id == 0) return true;
  if (position < 0 || position >= kMaskCount) {
    Log("MetaDataDevice: Error Out of Range MaskArea ID");
    return false;
  }
  {
    CSimpleLockGuard guard(m_PackageLock);
    if (const SWqzPackage* found = FindLocked(id)) {
      mask = found->MaskAreas[position];
      return true;
    }
  }
  Log("MetaDataDevice: Error Not Found Mask Area in This Package");
  return false;
}

bool CMetaDataCameraCore::GetComboFilter(int32_t id, SWqzComboFilter& combo) {
  // Id 0 succeeds here too and leaves the output unchanged.
  if (id == 0) return true;
  {
    CSimpleLockGuard guard(m_PackageLock);
    if (const SWqzPackage* found = FindLocked(id)) {
      combo = found->ComboFilter;
      return true;
    }
  }
  Log("MetaDataDevice: Error Not Found Combo Filter in This Package");
  return false;
}

// Two results mean there is no id: 0 when the camera has no metadata, -1 when no package uses the
// pin. If several packages carry the same pin number, the first in the list wins.
int32_t CMetaDataCameraCore::GetWqzPackageIdByPinNumber(int32_t pinNumber) {
  if (!m_Host.Camera->CanMetaData()) {
    Log(kNotSupported);
    return 0;
  }
  CSimpleLockGuard guard(m_PackageLock);
  for (const SWqzPackage& package : m_Packages) {
    if (package.PinNumber == pinNumber) return package.ID;
  }
  return -1;
}

// The reverse lookup, with the same two results: 0 for a camera without metadata, -1 for an
// unknown package id.
int32_t CMetaDataCameraCore::GetWqzPinNumberByPackageId(int32_t id) {
  if (!m_Host.Camera->CanMetaData()) {
    Log(kNotSupported);
    return 0;
  }
  CSimpleLockGuard guard(m_PackageLock);
  const SWqzPackage* found = FindLocked(id);
  return found != nullptr ? found->PinNumber : -1;
}

// Gives the lowest free id but does not reserve it: with 1 and 2 taken it returns 3, and returns 3
// again until SetWqzIdFree(3, false) is called. It returns -1 when all 16 are taken.
int32_t CMetaDataCameraCore::GetFreeWqzId() {
  CSimpleLockGuard guard(m_PackageLock);
  for (int32_t id = 1; id <= kMaxPackageId; ++id) {
    if (m_FreeIds[id]) return id;
  }
  return -1;
}

bool CMetaDataCameraCore::SetWqzIdFree(int32_t id, bool free) {
  // The array has 17 entries, so 0 is a valid index here, but GetFreeWqzId starts its search at 1
  // and never hands it out.
  if (id < 0 || id > kMaxPackageId) {
    CStdStr text;
    text.Format("SetWqzIdFree: Error Out of Range ID(%d)", id);
    Log(text.c_str());
    return false;
  }
  CSimpleLockGuard guard(m_PackageLock);
  m_FreeIds[id] = free;
  return true;
}

bool CMetaDataCameraCore::GetPreviewPackageInfo(SWqzPackage& package) {
  // Copies the preview package in any preview mode, so the result does not tell whether a preview
  // is active.
  CSimpleLockGuard guard(m_PackageLock);
  package = m_PreviewPackage;
  return true;
}


// Editing.

template <class TSelect, class TEdit>
bool CMetaDataCameraCore::Edit(int32_t id, int32_t position, bool idZeroShortcut, bool filter, TSelect select,
                               TEdit edit) {
  // Common path of the filter and mask setters. With the shortcut on, id 0 succeeds before the
  // position is checked, and nothing is edited. The two Clear operations turn the shortcut off, so
  // for them id 0 is treated like any other id.
  if (idZeroShortcut && id == 0) return true;
  // Must come before the selectors run, since they index the arrays directly.
  if (position < 0 || position >= (filter ? kFilterCount : kMaskCount)) {
    Log(filter ? "MetaDataDevice: Error Out of Range Filter ID" : "MetaDataDevice: Error Out of Range Mask ID");
    return false;
  }
  CSimpleLockGuard guard(m_PackageLock);
  // Read once, so that both tests below act on the same mode even if another thread changes it
  // meanwhile.
  const int32_t mode = m_PreviewMode.load();
  // Mode 0 edits the stored package, 1 the preview copy, 2 both. In mode 1 the id is not looked
  // up, so the preview copy can be edited for a package that is not in the list.
  if (mode != 1) {
    SWqzPackage* stored = FindLocked(id);
    // A polygon that cannot take the node counts as not found.
    if (stored == nullptr || !edit(select(*stored, position), false)) {
      Log(kNotFoundFilterPackage);
      return false;
    }
  }
  // Comes after the stored edit: in mode 2 a missing package or a refused node returns early and
  // leaves the preview copy unchanged. The result of the preview edit itself does not affect the
  // return value.
  if (mode != 0) edit(select(m_PreviewPackage, position), true);
  return true;
}

// Replaces the whole filter, its event and node list included, and runs none of the resets that
// SetFilterEvent does for a changed event.
bool CMetaDataCameraCore::SetWqzFilter(int32_t id, int32_t position, const SWqzFilter& filter) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    f = filter;
    // The caller's name may lack its terminator.
    f.Name[SWqzPackage::kNameSize - 1] = '\0';
    return true;
  });
}

bool CMetaDataCameraCore::SetFilterName(int32_t id, int32_t position, const char* name) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    CopyPackageName(f.Name, name);
    return true;
  });
}

bool CMetaDataCameraCore::SetFilterActive(int32_t id, int32_t position, uint8_t active) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    f.Active = active != 0;
    return true;
  });
}

// Adds or removes one node per call, so a polygon is built with a series of calls; a null point is
// refused by EditNodes.
bool CMetaDataCameraCore::SetFilterArea(int32_t id, int32_t position, const int32_t* point) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    return EditNodes(f.Setting.NodeCount, f.Setting.m_nodeList, point);
  });
}

// Passes false for the id 0 shortcut: in mode 1 the call with id 0 does clear the preview copy,
// while in modes 0 and 2 it needs a stored package with that id.
bool CMetaDataCameraCore::ClearFilterArea(int32_t id, int32_t position) {
  return Edit(id, position, false, true, FilterOf, [](SWqzFilter& f, bool) {
    ClearNodes(f.Setting.NodeCount, f.Setting.m_nodeList);
    return true;
  });
}

// Follows the same node rules as SetFilterArea, but the position is checked against the number of
// mask areas.
bool CMetaDataCameraCore::SetMaskArea(int32_t id, int32_t position, const int32_t* point) {
  return Edit(id, position, true, false, MaskOf,
              [&](SWqzMaskArea& m, bool) { return EditNodes(m.NodeCount, m.Points, point); });
}

bool CMetaDataCameraCore::ClearMaskArea(int32_t id, int32_t position) {
  return Edit(id, position, false, false, MaskOf, [](SWqzMaskArea& m, bool) {
    ClearNodes(m.NodeCount, m.Points);
    return true;
  });
}

bool CMetaDataCameraCore::SetMaskActive(int32_t id, int32_t position, uint8_t active) {
  return Edit(id, position, true, false, MaskOf, [&](SWqzMaskArea& m, bool) {
    m.Active = active != 0;
    return true;
  });
}

// The setters for limits store what they are given; they do not check that a lower limit lies
// below its upper one.
bool CMetaDataCameraCore::SetFilterMinimumSize(int32_t id, int32_t position, int32_t width, int32_t height) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    f.Setting.WidthLowerLimit = width;
    f.Setting.HeightLowerLimit = height;
    return true;
  });
}

bool CMetaDataCameraCore::SetFilterMaximumSize(int32_t id, int32_t position, int32_t width, int32_t height) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    f.Setting.WidthUpperLimit = width;
    f.Setting.HeightUpperLimit = height;
    return true;
  });
}

// The lambda's second argument tells the two copies apart: setting a limit also switches DvActive
// on in the preview copy, while the stored package keeps its flag. In mode 2 the two can therefore
// differ in DvActive after one call.
bool CMetaDataCameraCore::SetFilterDvLowerLimit(int32_t id, int32_t position, uint32_t limit) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool preview) {
    f.Setting.DvLowerLimit = static_cast<float>(limit);
    if (preview) f.Setting.DvActive = 1;
    return true;
  });
}

// Sets DvActive in the same way as the lower limit, so changing either one is enough to activate
// the check in the preview copy.
bool CMetaDataCameraCore::SetFilterDvUpperLimit(int32_t id, int32_t position, uint32_t limit) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool preview) {
    f.Setting.DvUpperLimit = static_cast<float>(limit);
    if (preview) f.Setting.DvActive = 1;
    return true;
  });
}

bool CMetaDataCameraCore::SetFilterDurationTime(int32_t id, int32_t position, int32_t lower, int32_t upper) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    // The signed arguments are stored as unsigned, so a negative value becomes a very large one:
    // -1 turns into 4294967295.
    f.Setting.DurationTimeLowerLimit = static_cast<uint32_t>(lower);
    f.Setting.DurationTimeUpperLimit = static_cast<uint32_t>(upper);
    return true;
  });
}

bool CMetaDataCameraCore::SetFilterCapacityLimits(int32_t id, int32_t position, int32_t lower, int32_t upper) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    // Converted to unsigned as in SetFilterDurationTime, so negative values wrap here too.
    f.Setting.CapacityLowerLimit = static_cast<uint32_t>(lower);
    f.Setting.CapacityUpperLimit = static_cast<uint32_t>(upper);
    return true;
  });
}

bool CMetaDataCameraCore::SetFilterMovingDirection(int32_t id, int32_t position, uint16_t direction) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    f.Setting.MovingDirection = direction;
    return true;
  });
}

bool CMetaDataCameraCore::SetFilterCollision(int32_t id, int32_t position, uint16_t collision) {
  return Edit(id, position, true, true, FilterOf, [&](SWqzFilter& f, bool) {
    f.Setting.Collision = collision;
    return true;
  });
}

// Takes back the settings that belong to the old event and prepares those of the new one. The
// caller has already written the new event and ruled out id 0 and a bad position. The results of
// the single resets are not collected: for old events 0 to 5 this returns true.
bool CMetaDataCameraCore::RunEventResets(int32_t id, int32_t position, uint16_t oldEvent, uint16_t newEvent) {
  // The resets go through the editing operations, so they follow the preview mode.
  const bool dwell = newEvent == 2 || newEvent == 3 || newEvent == 5;
  auto resetSpeed = [&] {
    // Opens the Dv range to 0 through 9999. As these are the normal setters, the preview copy also
    // gets its DvActive flag set.
    SetFilterDvLowerLimit(id, position, 0);
    SetFilterDvUpperLimit(id, position, 9999);
  };
  switch (oldEvent) {
    case 0:
    case 1:
      // ResetFilter gives event 4 a two-node area and the other events four nodes, so a change to
      // or from event 4 empties the area. Moving between 0 and 1 resets nothing.
      if (newEvent == 4) {
        ClearFilterArea(id, position);
      } else if (dwell) {
        resetSpeed();
      }
      return true;
    case 2:
    case 5:
      // The duration limits go back to 0 through 9999 when one of these events is left. For
      // example, a change from 2 to 4 resets the duration and then clears the area, while 2 to 3
      // resets the duration alone.
      SetFilterDurationTime(id, position, 0, 9999);
      if (newEvent == 4) ClearFilterArea(id, position);
      return true;
    case 3:
      // Event 3 has the capacity limits as its own setting; leaving it restores 1 through 9999.
      SetFilterCapacityLimits(id, position, 1, 9999);
      if (newEvent == 4) ClearFilterArea(id, position);
      return true;
    case 4:
      // Leaving event 4 clears the area, direction and collision in all cases. A change from 4 to
      // 2 also opens the Dv range, whereas 4 to 0 leaves the Dv limits alone.
      ClearFilterArea(id, position);
      SetFilterMovingDirection(id, position, 0);
      SetFilterCollision(id, position, 0);
      if (dwell) resetSpeed();
      return true;
    default:
      // Judged by the old event, not the new one: an old value above 5 ends here, with the new
      // event already written by SetFilterEvent.
      Log("MetaDataDevice: Unknown Filter Event");
      return false;
  }
}

bool CMetaDataCameraCore::SetFilterEvent(int32_t id, int32_t position, uint16_t event) {
  if (id == 0) return true;
  if (position < 0 || position >= kFilterCount) {
    Log("MetaDataDevice: Error Out of Range Filter ID");
    return false;
  }
  // Stays held while RunEventResets calls setters that take the same lock again through Edit, so
  // this depends on the lock being re-entrant for its thread. Holding it keeps other threads from
  // seeing the new event with the old limits.
  CSimpleLockGuard guard(m_PackageLock);
  const int32_t mode = m_PreviewMode.load();
  if (mode != 0) {
    uint16_t& previewEvent = m_PreviewPackage.Filters[position].Setting.Event;
    const uint16_t old = std::exchange(previewEvent, event);
    // Mode 1 ends here without looking for a stored package. Setting the event it already has
    // skips the resets, so the area and limits stay.
    if (mode == 1) return old == event || RunEventResets(id, position, old, event);
  }
  SWqzPackage* stored = FindLocked(id);
  if (stored == nullptr) {
    Log(kNotFoundFilterPackage);
    return false;
  }
  const uint16_t old = std::exchange(stored->Filters[position].Setting.Event, event);
  // In mode 2 the stored package's old event decides which resets run, and Edit then applies them
  // to both copies.
  return old == event || RunEventResets(id, position, old, event);
}

// Gives a stored filter a full set of default settings for the event. The filter's name is kept,
// and id 0 has no shortcut: it must be found in the list like any other.
bool CMetaDataCameraCore::ResetFilter(int32_t id, int32_t position, uint16_t event) {
  if (position < 0 || position >= kFilterCount) {
    Log("MetaDataDevice: Error Out of Range Filter ID");
    return false;
  }
  CSimpleLockGuard guard(m_PackageLock);
  SWqzPackage* stored = FindLocked(id);
  if (stored == nullptr) {
    Log(kNotFoundFilterPackage);
    return false;
  }
  SWqzFilter& filter = stored->Filters[position];
  SJvxFilterSetting& s = filter.Setting;
  filter.Active = true;
  s.Event = event;
  // Wipes all slots first, because the branches below fill only two or four of them.
  ClearNodes(s.NodeCount, s.m_nodeList);
  if (event == 4) {
    // A vertical line at x = 159, from y = 236 to y = 10.
    s.NodeCount = 2;
    s.m_nodeList[0] = {159, 236};
    s.m_nodeList[1] = {159, 10};
  } else {
    // A four-cornered area that nearly fills the range of the maximum size set below, 319 by 239.
    s.NodeCount = 4;
    s.m_nodeList[0] = {318, 238};
    s.m_nodeList[1] = {1, 236};
    s.m_nodeList[2] = {1, 2};
    s.m_nodeList[3] = {316, 4};
  }
  s.WidthLowerLimit = 40;
  s.WidthUpperLimit = 319;
  s.HeightLowerLimit = 40;
  s.HeightUpperLimit = 239;
  s.DxLowerLimit = -32767.0f;
  s.DxUpperLimit = 32767.0f;
  s.DyLowerLimit = -32767.0f;
  s.DyUpperLimit = 32767.0f;
  s.DxActive = 0;
  s.DyActive = 0;
  s.DvLowerLimit = 0.0f;
  s.DvUpperLimit = 32767.0f;
  s.DvActive = 1;
  s.DurationTimeLowerLimit = 0;
  s.DurationTimeUpperLimit = 120;
  s.CapacityLowerLimit = 1;
  s.CapacityUpperLimit = 10;
  s.MovingDirection = 0;
  s.Collision = 0;
  s.AreaIntersection = 2;
  s.SparseAlertInterval = 0;
  return true;
}

// The mix-in.

CMetaDataCamera::CMetaDataCamera(const std::string& settingsPath)
    : CCamera(false), m_Meta(std::make_unique<CMetaDataCameraCore>(MakeHost(), settingsPath)) {}

// CCamera is a virtual base, so CCamera(false) takes effect only when this class is the most
// derived one; a driver that adds the mix-in has to initialise CCamera in its own constructor.
CMetaDataCamera::CMetaDataCamera(std::unique_ptr<CControlMetaData> control)
    : CCamera(false), m_Meta(std::make_unique<CMetaDataCameraCore>(MakeHost(), std::move(control))) {}

// Runs inside the initialiser of m_Meta, before the core exists, so it must not use m_Meta. The
// CCamera base is already built by then, which is why its properties can be registered and pointed
// to here.
SMetaDataCameraHost CMetaDataCamera::MakeHost() {
  CTextTable& texts = *CTextTable::GetInstance();
  // Runs for each camera made, so the text table is given the same three ids again every time.
  texts.AddText(2048, "Use Meta Data");
  texts.AddText(2049, "Default Active WQZ ID");
  texts.AddText(2050, "Active WQZ ID");
  AddProperty(&m_UseMetaData, true, true, true, true);
  AddProperty(&m_DefaultActiveWqzId, true, true, true, true);
  AddProperty(&m_ActiveWqzId, true, false, false, false);
  SMetaDataCameraHost host;
  host.Camera = this;
  host.UseMetaData = &m_UseMetaData;
  host.DefaultActiveWqzId = &m_DefaultActiveWqzId;
  host.ActiveWqzId = &m_ActiveWqzId;
  host.UserName = &m_UserName;
  host.Password = &m_Password;
  return host;
}

// m_Meta is destroyed here, ahead of the virtual CCamera base, so the core's shutdown can still
// log through the camera and reach its properties. The members of a derived driver are already
// gone at that point.
CMetaDataCamera::~CMetaDataCamera() = default;

bool CMetaDataCamera::SetWqzPackageConfiguration(const SWqzPackage& package, bool preview, bool prepareCamera) {
  return m_Meta->SetWqzPackageConfiguration(package, preview, prepareCamera);
}
bool CMetaDataCamera::GetWqzPackageList(std::vector<SWqzPackage>& list) { return m_Meta->GetWqzPackageList(list); }
bool CMetaDataCamera::GetWqzPackageInfo(int32_t id, SWqzPackage& package) {
  return m_Meta->GetWqzPackageInfo(id, package);
}
bool CMetaDataCamera::GetFilter(int32_t id, int32_t position, SWqzFilter& filter) {
  return m_Meta->GetFilter(id, position, filter);
}
bool CMetaDataCamera::GetMaskArea(int32_t id, int32_t position, SWqzMaskArea& mask) {
  return m_Meta->GetMaskArea(id, position, mask);
}
bool CMetaDataCamera::GetComboFilter(int32_t id, SWqzComboFilter& combo) {
  return m_Meta->GetComboFilter(id, combo);
}
bool CMetaDataCamera::SetWqzPackageList(const std::vector<SWqzPackage>& list) {
  return m_Meta->SetWqzPackageList(list);
}
bool CMetaDataCamera::SetWqzPackageInfo(const SWqzPackage& package) { return m_Meta->SetWqzPackageInfo(package); }
bool CMetaDataCamera::SetWqzFilter(int32_t id, int32_t position, const SWqzFilter& filter) {
  return m_Meta->SetWqzFilter(id, position, filter);
}
// Any non-zero mode, negative ones included, becomes a restart request.
bool CMetaDataCamera::StartMetaMonitoring(int32_t mode) { return m_Meta->StartMetaMonitoring(mode != 0); }
bool CMetaDataCamera::StopMetaMonitoring() { return m_Meta->StopMetaMonitoring(); }
bool CMetaDataCamera::RequestStopMetaMonitoring() { return m_Meta->RequestStopMetaMonitoring(); }
void CMetaDataCamera::CheckMetaDataStreaming() { m_Meta->CheckMetaDataStreaming(); }
int32_t CMetaDataCamera::GetMetaDataState() { return m_Meta->GetMetaDataState(); }
uint8_t CMetaDataCamera::AddRecorder(int32_t intervalMs, int32_t spanMs, int32_t trigger, const CDateTime* startTime,
                                     const CTimeInterval* preRecordingInterval, const CDeviceFrame* headerParts,
                                     const char* callerText, int32_t alarmDevice, int32_t alarmPin) {
  // Only the trigger and the pre-recording interval are passed on; the remaining arguments concern
  // the video recorder alone.
  const bool recording = m_Meta->StartRecordingForRecorder(trigger, preRecordingInterval);
  const uint8_t id = CCamera::AddRecorder(intervalMs, spanMs, trigger, startTime, preRecordingInterval, headerParts,
                                          callerText, alarmDevice, alarmPin);
  // An id of 0 means no video recorder was added, so the metadata recording reported as running
  // above is stopped again.
  if (id == 0 && recording) m_Meta->StopMetaRecording();
  return id;
}
int32_t CMetaDataCamera::DeleteRecorders(int32_t triggerMask, bool updateUsage) {
  const int32_t result = CCamera::DeleteRecorders(triggerMask, updateUsage);
  // Has to follow the base call, because it looks at which recorders are left after the deletion.
  // It runs whatever the base call returned.
  m_Meta->StopRecordingWithoutRecorders();
  return result;
}
bool CMetaDataCamera::DeleteRecorder(uint8_t id) {
  const bool result = CCamera::DeleteRecorder(id);
  // Same order as in DeleteRecorders: delete first, then check whether a recorder remains.
  m_Meta->StopRecordingWithoutRecorders();
  return result;
}
// Passes on the monitoring count as a number, not reduced to 0 or 1.
int32_t CMetaDataCamera::GetMetaMonitoringStatus() { return m_Meta->IsMetaMonitoring(); }
int32_t CMetaDataCamera::GetWqzPackageIdByPinNumber(int32_t pinNumber) {
  return m_Meta->GetWqzPackageIdByPinNumber(pinNumber);
}
bool CMetaDataCamera::SetFilterName(int32_t id, int32_t position, const char* name) {
  return m_Meta->SetFilterName(id, position, name);
}
bool CMetaDataCamera::SetFilterActive(int32_t id, int32_t position, uint8_t active) {
  return m_Meta->SetFilterActive(id, position, active);
}
bool CMetaDataCamera::SetFilterEvent(int32_t id, int32_t position, uint16_t event) {
  return m_Meta->SetFilterEvent(id, position, event);
}
bool CMetaDataCamera::SetFilterArea(int32_t id, int32_t position, const int32_t* point) {
  return m_Meta->SetFilterArea(id, position, point);
}
bool CMetaDataCamera::ClearFilterArea(int32_t id, int32_t position) { return m_Meta->ClearFilterArea(id, position); }
bool CMetaDataCamera::SetMaskArea(int32_t id, int32_t position, const int32_t* point) {
  return m_Meta->SetMaskArea(id, position, point);
}
bool CMetaDataCamera::ClearMaskArea(int32_t id, int32_t position) { return m_Meta->ClearMaskArea(id, position); }
bool CMetaDataCamera::SetMaskActive(int32_t id, int32_t position, uint8_t active) {
  return m_Meta->SetMaskActive(id, position, active);
}
bool CMetaDataCamera::SetFilterMinimumSize(int32_t id, int32_t position, int32_t width, int32_t height) {
  return m_Meta->SetFilterMinimumSize(id, position, width, height);
}
bool CMetaDataCamera::SetFilterMaximumSize(int32_t id, int32_t position, int32_t width, int32_t height) {
  return m_Meta->SetFilterMaximumSize(id, position, width, height);
}
bool CMetaDataCamera::SetFilterDvLowerLimit(int32_t id, int32_t position, uint32_t limit) {
  return m_Meta->SetFilterDvLowerLimit(id, position, limit);
}
bool CMetaDataCamera::SetFilterDvUpperLimit(int32_t id, int32_t position, uint32_t limit) {
  return m_Meta->SetFilterDvUpperLimit(id, position, limit);
}
bool CMetaDataCamera::SetFilterDurationTime(int32_t id, int32_t position, int32_t lower, int32_t upper) {
  return m_Meta->SetFilterDurationTime(id, position, lower, upper);
}
bool CMetaDataCamera::SetFilterCapacityLimits(int32_t id, int32_t position, int32_t lower, int32_t upper) {
  return m_Meta->SetFilterCapacityLimits(id, position, lower, upper);
}
bool CMetaDataCamera::SetFilterMovingDirection(int32_t id, int32_t position, uint16_t direction) {
  return m_Meta->SetFilterMovingDirection(id, position, direction);
}
bool CMetaDataCamera::SetFilterCollision(int32_t id, int32_t position, uint16_t collision) {
  return m_Meta->SetFilterCollision(id, position, collision);
}
// Unlike the setters around it, this does not follow the preview mode, so the preview copy keeps
// its old values after a reset.
bool CMetaDataCamera::ResetFilter(int32_t id, int32_t position, uint16_t event) {
  return m_Meta->ResetFilter(id, position, event);
}
bool CMetaDataCamera::UpdateActiveWqzPackage(bool prepareCamera) {
  return m_Meta->UpdateActiveWqzPackage(prepareCamera);
}
bool CMetaDataCamera::UpdateWqzPackagePins(bool create) { return m_Meta->UpdateWqzPackagePins(create); }
bool CMetaDataCamera::ClearFilterObjectCount(bool preview) { return m_Meta->ClearFilterObjectCount(preview); }
void CMetaDataCamera::SetPreviewMode(int32_t mode) { m_Meta->SetPreviewMode(mode); }
int32_t CMetaDataCamera::GetMetaDataPreviewMode() { return m_Meta->GetPreviewMode(); }
bool CMetaDataCamera::GetPreviewPackageInfo(SWqzPackage& package) { return m_Meta->GetPreviewPackageInfo(package); }
// Finding an id and marking it as taken are two separate calls, each with its own locking, so two
// threads can be given the same id in between.
int32_t CMetaDataCamera::GetFreeWqzId() { return m_Meta->GetFreeWqzId(); }
bool CMetaDataCamera::SetWqzIdFree(int32_t id, bool free) { return m_Meta->SetWqzIdFree(id, free); }
int64_t CMetaDataCamera::GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                            const CDateTime& reference, const CTimeInterval& maxDifference,
                                            bool preview) {
  return m_Meta->GetCurrentMetaData(sample, lastIndex, time, reference, maxDifference, preview);
}
int64_t CMetaDataCamera::GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                            const CDateTime& reference, const CTimeInterval& maxDifference,
                                            bool preview) {
  return m_Meta->GetNearestMetaData(sample, lastIndex, time, reference, maxDifference, preview);
}
