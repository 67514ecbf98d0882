// The preview: an edited package evaluated by the control object's slot 1 beside the
// active package, with the camera's detection switched for it when it needs another kind.
#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaDataSampleRing.h"

// Runs a preview beside the normal evaluation, from choosing its mode to storing its samples. A
// nonzero mode must be set before StartMetaDataPreview, which creates the ring and may switch the
// camera's detection through slot 0. UpdatePreviewSetting then loads the edited package into slot
// 1, and StorePreviewSample evaluates frames there. Stopping, or setting mode 0, frees the ring
// and puts the normal package back if m_DetectionSwitched says it was replaced.
void CMetaDataCameraCore::SetPreviewMode(int32_t mode) {
  if (mode == m_PreviewMode.load()) return;
  if (mode == 0) {
    CSimpleLockGuard guard(m_PreviewLock);
    // StopMetaDataPreview takes the preview lock again on this thread, so the lock has to be
    // re-entrant.
    if (m_PreviewRunning) StopMetaDataPreview();
    m_Control->ReleaseCamera(1);
    // Set last, so the mode reads 0 only once the preview has ended and slot 1 has been released.
    m_PreviewMode.store(0);
    return;
  }
  if (mode != 1 && mode != 2) {
    Log("SetPreviewMode: Fatal Error.");
    return;
  }
  m_PreviewMode.store(mode);
}

bool CMetaDataCameraCore::StartMetaDataPreview(int32_t detectionType) {
  CSimpleLockGuard guard(m_PreviewLock);
  if (m_PreviewRunning || m_PreviewRing != nullptr) {
    Log("StartMetaDataPreview: Preview mode already.");
    return false;
  }
  if (!m_Host.UseMetaData->GetValue()) {
    Log("StartMetaDataPreview: not use MetaData.");
    return false;
  }
  if (m_PreviewMode.load() == 0) {
    Log("StartMetaDataPreview: PreviewMode Error.");
    return false;
  }
  m_PreviewRing = std::make_unique<CRingBuffer<SMetaDataAllData>>();
  SetupMetaDataSampleRing(*m_PreviewRing);
  // Cleared before the detection is prepared, because PrepareDetectingToPreview raises it and the
  // stop relies on it.
  m_DetectionSwitched = false;
  m_PreviewRunning = true;
  // A type of -1 leaves the camera's detection as it is.
  if (detectionType != -1 && !PrepareDetectingToPreview(detectionType)) {
    Log("StartMetaDataPreview: PrepareDetectingToPreview Error");
    return false;
  }
  return true;
}

bool CMetaDataCameraCore::StopMetaDataPreview() {
  CSimpleLockGuard guard(m_PreviewLock);
  if (!m_PreviewRunning) {
    Log("StopMetaDataPreview: Stop preview already.");
    return false;
  }
  m_PreviewRing.reset();
  const bool restored = PrepareDetectingToNormal();
  if (restored) m_PreviewHistory.clear();
  m_PreviewRunning = false;
  if (!restored) {
    Log("StopMetaDataPreview: PrepareDetectingToNormal Error.");
    return false;
  }
  return true;
}

bool CMetaDataCameraCore::IsMetaDataPreviewRunning() {
  CSimpleLockGuard guard(m_PreviewLock);
  return m_PreviewRunning;
}

bool CMetaDataCameraCore::UpdatePreviewSetting() {
  if (m_PreviewMode.load() == 0) {
    Log("UpdatePreviewSetting: PreviewMode Error.");
    return false;
  }
  SWqzPackage preview;
  GetPreviewPackageInfo(preview);
  // The last argument has no effect here, because a preview returns before the camera is prepared.
  if (!SetWqzPackageConfiguration(preview, true, true)) {
    Log("UpdatePreviewSetting: SetWqzPackageConfiguration Error");
    return false;
  }
  return true;
}

bool CMetaDataCameraCore::PrepareDetectingToPreview(int32_t detectionType) {
  const int32_t active = m_Host.ActiveWqzId->GetValue();
  // Stays -1 without an active package, so asking for type 0 or 1 then counts as a switch.
  int32_t current = -1;
  SWqzPackage package;
  if (active != 0 && GetWqzPackageInfo(active, package)) current = package.DetectionType;
  if (detectionType != current) {
    // The normal rules pause while the camera detects what the preview needs.
    SWqzPackage empty;
    // Anything but 1 becomes 0. With an active package of type 0 and a preview of type 1, slot 0
    // gets a package without rules but of type 1.
    empty.DetectionType = detectionType == 1 ? 1 : 0;
    SetWqzPackageConfiguration(empty, false, true);
    m_DetectionSwitched = true;
    return true;
  }
  if (detectionType == 1 && IsMetaMonitoring() != 0) {
    const int32_t result = m_Control->PrepareDetectingToCamera(0, false);
    if (result != 1) {
      LogCode("PrepareDetectingToPreview: PrepareDetectingToCamera Error(Error Code = %d Error Message = %s)", result);
      // Marked although nothing was replaced, so that stopping the preview applies the normal
      // configuration again.
      m_DetectionSwitched = true;
      return false;
    }
  }
  return true;
}

bool CMetaDataCameraCore::PrepareDetectingToNormal() {
  if (!m_DetectionSwitched) return true;
  if (m_Host.ActiveWqzId->GetValue() != 0) {
    UpdateActiveWqzPackage(true);
  } else {
    SetWqzPackageConfiguration(SWqzPackage(), false, true);
  }
  m_DetectionSwitched = false;
  return true;
}

// Needs a running preview, since the ring it stores into exists only from StartMetaDataPreview to
// StopMetaDataPreview.
bool CMetaDataCameraCore::StorePreviewSample(const SMetaSliceInfo& slice, SHkqMetaFrame* frame,
                                             const std::vector<SHkqMetaBinaryObjectData>* boxes, const CDateTime& now) {
  // The normal evaluation rescaled the boxes: the preview sees them as they came.
  if (boxes != nullptr && frame->GroupCount > 0 && frame->Groups != nullptr) {
    size_t at = 0;
    size_t count = 0;
    for (int32_t g = 0; g < frame->GroupCount; ++g) count += static_cast<size_t>(std::max(frame->Groups[g].ObjectCount, 0));
    // The boxes are one flat list in group order, so they are copied back only if the totals
    // agree. Groups of 2 and 3 objects need 5 boxes, and the fifth goes to index 2 of the second
    // group.
    if (count == boxes->size()) {
      for (int32_t g = 0; g < frame->GroupCount; ++g) {
        for (int32_t k = 0; k < frame->Groups[g].ObjectCount; ++k) frame->Groups[g].Objects[k] = (*boxes)[at++];
      }
    }
  }
  SJvxAlertDetail* lists[CControlMetaData::kAlertLists] = {};
  m_Control->GetAlarmFromJvx(1, frame, lists);
  uint8_t filterActive[SMetaAlertRecord::kFilters] = {};
  for (int32_t k = 0; k < SMetaAlertRecord::kFilters; ++k) {
    SMetaFilterSetting setting;
    const int32_t result = m_Control->GetJvxFilterSetting(1, k, &setting);
    // One unreadable filter setting drops the whole sample before the history or the ring changes.
    if (result != 1) {
      LogCode("SetMetaDataObjectAlarmInfo: GetJvxFilterSetting(Preview) Fatal Error. Error Code = %d Error Message = %s",
              result);
      return false;
    }
    filterActive[k] = setting.Active ? 1 : 0;
  }
  SMetaDataAllData sample(slice, frame, lists, filterActive, now);
  // Newest first: the new record goes to the front and the oldest fall off the back once the
  // capacity is passed.
  m_PreviewHistory.push_front(sample.Alerts.front());
  while (m_PreviewHistory.size() > m_HistoryCapacity) m_PreviewHistory.pop_back();
  // The stored sample carries the whole history, not just its own record.
  sample.Alerts.assign(m_PreviewHistory.begin(), m_PreviewHistory.end());
  m_PreviewRing->Store(sample, now, true);
  return true;
}
