// The samples of the metadata stream: evaluation by the active package, the normal ring, the
// alarm history and the decision on the package's pin.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/device/DeviceCategory.h"
#include "core/iobox/WqzIoBox.h"
#include "core/managers/IoManager.h"
#include "core/metadata/cameras/MetaDataCamera.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/metadata/library/MetaDataSampleRing.h"
#include "core/metadata/library/MetaRingBuffer.h"

namespace {

// Marks an unused place in a combination's chain of filters.
constexpr uint8_t kNoFilter = 255;

}  // namespace

// Each slice is decoded, judged by the active package's filters, stored in the normal ring and,
// while a preview runs, in the preview ring; the pin comes last. A failure ends the call at once,
// so a slice that cannot be decoded or whose filter settings cannot be read leaves rings, history
// and pin as they were.
void CMetaDataCameraCore::SetMetaDataObjectAlarmInfo(const SMetaSliceInfo& slice) {
  if (m_RecordingBusy.load() || m_Stopping.load()) return;
  SHkqMetaFrame* frame = nullptr;
  // A negative length becomes 0 before the cast, which would otherwise turn it into a huge size.
  if (!m_Control->GetMetaObjInFrame(0, slice.data, static_cast<size_t>(std::max(slice.length, 0)), false, 0, &frame) ||
      frame == nullptr) {
    Log("SetMetaDataObjectAlarmInfo: GetMetaObjInFrame Fatal Error");
    return;
  }
  const int32_t active = m_Host.ActiveWqzId->GetValue();
  SJvxAlertDetail* lists[CControlMetaData::kAlertLists] = {};
  uint8_t filterActive[SMetaAlertRecord::kFilters] = {};
  const bool evaluated = active != 0;
  // Filled before GetAlarmFromJvx works on the frame, so that the preview's engine gets the
  // objects as they were decoded.
  std::vector<SHkqMetaBinaryObjectData> boxes;
  if (evaluated) {
    for (int32_t g = 0; g < frame->GroupCount && frame->Groups != nullptr; ++g) {
      const SHkqMetaGroup& group = frame->Groups[g];
      if (group.Objects != nullptr) boxes.insert(boxes.end(), group.Objects, group.Objects + std::max(group.ObjectCount, 0));
    }
    m_Control->GetAlarmFromJvx(0, frame, lists);
    for (int32_t k = 0; k < SMetaAlertRecord::kFilters; ++k) {
      SMetaFilterSetting setting;
      const int32_t result = m_Control->GetJvxFilterSetting(0, k, &setting);
      if (result != 1) {
        LogCode("SetMetaDataObjectAlarmInfo: GetJvxFilterSetting Fatal Error. Error Code = %d Error Message = %s",
                result);
        return;
      }
      filterActive[k] = setting.Active ? 1 : 0;
    }
  }
  const CDateTime now = m_Clock();
  // Null lists tell the sample that no package was evaluated. The same now also serves both rings
  // and the alarm window below, so that they agree.
  SMetaDataAllData sample(slice, frame, evaluated ? lists : nullptr, filterActive, now);
  // The newest record goes to the front and the oldest drop off the back. The sample then carries
  // the whole history, so its reader also sees the alarms of frames it did not fetch.
  if (!sample.Alerts.empty()) {
    m_History.push_front(sample.Alerts.front());
    while (m_History.size() > m_HistoryCapacity) m_History.pop_back();
  }
  sample.Alerts.assign(m_History.begin(), m_History.end());
  m_NormalRing.Store(sample, now, true);
  {
    // The block ends before the pin is set, so the preview lock is not held while the I/O box is
    // called.
    CSimpleLockGuard guard(m_PreviewLock);
    if (m_PreviewRunning && m_PreviewMode.load() != 0 && m_PreviewRing != nullptr &&
        !StorePreviewSample(slice, frame, evaluated ? &boxes : nullptr, now)) {
      return;
    }
  }

  SMetaComboSetting combo;
  const int32_t comboResult = m_Control->GetComboFilterSetting(0, &combo);
  if (comboResult != 1) {
    LogCode("SetMetaDataObjectAlarmInfo: GetComboFilterSetting Fatal Error. Error Code = %d Error Message = %s",
            comboResult);
    return;
  }
  const uint8_t* chain = combo.Combo.Filter;
  // Two neighbouring places must be filled: {0, 1, 255} and {255, 1, 2} form a combination; {0,
  // 255, 2} does not, and each filter then counts by itself.
  const bool chained = (chain[0] != kNoFilter && chain[1] != kNoFilter) || (chain[1] != kNoFilter && chain[2] != kNoFilter);
  // An entry counts for a second after its frame.
  auto alarmed = [&](int32_t list) {
    return std::any_of(m_History.begin(), m_History.end(), [&](const SMetaAlertRecord& record) {
      return record.Time + CTimeInterval(kTicksPerSecond) >= now && record.Lists[list].AlarmCount != 0;
    });
  };
  int32_t state = 0;
  CStdStr text;
  if (chained) {
    state = alarmed(SMetaAlertRecord::kLists - 1) ? 1 : 0;
    SWqzComboFilter named;
    // Ended here so that the text is empty if GetComboFilter does not fill the name.
    named.Name[0] = '\0';
    GetComboFilter(active, named);
    text = named.Name;
  } else {
    for (int32_t k = 0; k < SWqzPackage::kFilterCount; ++k) {
      if (active == 0 || !alarmed(k)) continue;
      state = 1;
      SWqzFilter filter;
      GetFilter(active, k, filter);
      if (!text.empty()) text += ", ";
      text += filter.Name;
    }
  }
  const int32_t last = m_LastPinState.load();
  // Only a change reaches the box; -1 stands for no state sent yet and lets the first one through,
  // even a 0.
  if (last != -1 && last == state) return;
  m_LastPinState.store(state);
  const int32_t pin = GetWqzPinNumberByPackageId(active);
  auto* io = dynamic_cast<CIoManager*>(GetDeviceManager(eDeviceCategoryIoBox));
  if (io == nullptr) return;
  // The notifications are collected while the box is in use and posted after WithWqzIoBox has
  // returned.
  std::vector<SPinNotification> deferred;
  io->WithWqzIoBox([&](CWqzIoBox* box) {
    if (box != nullptr) box->SetInput(pin, state, text.c_str(), &deferred);
  });
  PostPinNotifications(deferred);
}

int64_t CMetaDataCameraCore::GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                const CDateTime& reference, const CTimeInterval& maxDifference,
                                                bool preview) {
  return ReadSample(false, sample, lastIndex, time, reference, maxDifference, preview);
}

int64_t CMetaDataCameraCore::GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                const CDateTime& reference, const CTimeInterval& maxDifference,
                                                bool preview) {
  return ReadSample(true, sample, lastIndex, time, reference, maxDifference, preview);
}

// Answers -1 when metadata is switched off, even if the ring still holds samples, and for the
// preview when none runs.
int64_t CMetaDataCameraCore::ReadSample(bool nearest, SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                        const CDateTime& reference, const CTimeInterval& maxDifference, bool preview) {
  if (!m_Host.UseMetaData->GetValue()) return -1;
  const char* operation = nearest ? (preview ? "GetNearestMetaData(Preview)" : "GetNearestMetaData")
                                  : (preview ? "GetCurrentMetaData(Preview)" : "GetCurrentMetaData");
  const EMetaSampleChoice choice = nearest ? EMetaSampleChoice::Nearest : EMetaSampleChoice::Newest;
  if (!preview) {
    return ReadMetaDataSample(m_NormalRing, choice, sample, lastIndex, time, reference, maxDifference, m_Host.Camera,
                              operation);
  }
  // The preview ring exists only while a preview runs, and goes only under the lock.
  CSimpleLockGuard guard(m_PreviewLock);
  if (!m_PreviewRunning || m_PreviewRing == nullptr) return -1;
  return ReadMetaDataSample(*m_PreviewRing, choice, sample, lastIndex, time, reference, maxDifference, m_Host.Camera,
                            operation);
}
