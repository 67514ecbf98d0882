/*
 * Each periodic pass decides here which running cameras still have to learn what they are. Check
 * keeps one entry per such camera with the time it may next be asked: a self-describing camera is
 * queued for AskDescriptions, an auto-connect camera gets a thread that sends the inquiry in
 * RunProbe. That thread reports its end by a flag in the entry, and a later Check joins it. One
 * mutex guards the entries, the queue and the stop flag.
 */
#include "core/managers/CameraDiscovery.h"

#include <vector>

#include "core/device/Device.h"
#include "core/managers/DeviceManager.h"
#include "core/runtime/TimeInterval.h"
#include "core/runtime/UseLock.h"
#include "platform/os/Thread.h"
#include "platform/os/Waitable.h"

namespace {

// A camera that reported another model than its type name stays so until it is reset.
bool CameraNeedsDiscovery(CDevice& camera) {
  return !camera.HasGenericInfo() && camera.GetGenericState() != -1;
}

// A due time is set one pause ahead at most, so a larger distance means that the clock moved.
// Asked at 12:00:00, a camera is due at 12:00:10; at 12:00:04 it waits, but with the clock put to
// 11:59:59 the sum 12:00:09 lies before the due time and it is asked.
bool IsDiscoveryDue(const CDateTime& due, const CDateTime& now) {
  const CTimeInterval pause(CCameraDiscovery::kRetryPauseMs * kTicksPerMillisecond);
  // A clock that went back asks at once.
  return due.IsZero() || now >= due || now + pause < due;
}

}  // namespace

CCameraDiscovery::CCameraDiscovery(CDeviceManager& manager) : m_Manager(manager) {}

CCameraDiscovery::~CCameraDiscovery() {
  std::vector<std::unique_ptr<os::CThread>> probes;
  {
    TCheckedLock guard(m_Mutex);
    m_Stopping = true;
    for (auto& [id, entry] : m_Entries) {
      if (entry.Probing != nullptr) entry.Probing->SignalStop(false);
      if (entry.Probe) probes.push_back(std::move(entry.Probe));
    }
  }
  // Joined without the lock, because RunProbe needs it to finish.
  for (const std::unique_ptr<os::CThread>& probe : probes) probe->Join(os::kInfinite);
}

void CCameraDiscovery::Check(CDevice& camera, const CDateTime& now) {
  const int32_t type = camera.GetTypeCode();
  if (type != eDeviceTypeGenericCamera && type != eDeviceTypeAutoConnect) return;
  const int32_t id = camera.GetDeviceIdNumber();
  const bool needed =
      camera.IsRunning() && (type == eDeviceTypeGenericCamera ? CameraNeedsDiscovery(camera) : !camera.IsIdentified());
  const CDateTime next = now + CTimeInterval(kRetryPauseMs * kTicksPerMillisecond);
  std::unique_ptr<os::CThread> ended;
  {
    TCheckedLock guard(m_Mutex);
    auto it = m_Entries.find(id);
    if (it != m_Entries.end() && it->second.Probe) {
      // An entry stays in the table while its probe runs, since the thread still writes to it.
      if (!it->second.ProbeEnded) return;
      ended = std::move(it->second.Probe);
      it->second.ProbeEnded = false;
      // The pause counts from the pass that finds the probe ended; an inquiry can outlast the one
      // counted from its start.
      it->second.Due = next;
    }
    if (!needed) {
      if (it != m_Entries.end()) m_Entries.erase(it);
    } else {
      if (it == m_Entries.end()) it = m_Entries.emplace(id, SEntry()).first;
      SEntry& entry = it->second;
      if (IsDiscoveryDue(entry.Due, now)) {
        entry.Due = next;
        if (type == eDeviceTypeGenericCamera) {
          m_Asked.push_back(id);
        } else if (!m_Stopping) {
          entry.Probe = std::make_unique<os::CThread>();
          if (!entry.Probe->Start([this, id] {
                RunProbe(id);
                return 0u;
              }))
            entry.Probe.reset();
        }
      }
    }
  }
  if (ended) ended->Join(os::kInfinite);
}

void CCameraDiscovery::AskDescriptions() {
  std::vector<int32_t> asked;
  {
    TCheckedLock guard(m_Mutex);
    asked.swap(m_Asked);
  }
  for (const int32_t id : asked) {
    CObvCoreDeviceHolds holds;
    if (CDevice* camera = m_Manager.FindDeviceById(SObvCoreDeviceId(id), true))
      m_Manager.RequestGenericInfo(camera, false, 0);
  }
}

void CCameraDiscovery::RunProbe(int32_t localId) {
  {
    // The look-up holds the camera until this scope ends: a removal waits for it, after
    // asking the camera to stop, which ends the probe.
    CObvCoreDeviceHolds holds;
    CDevice* camera = m_Manager.FindDeviceById(SObvCoreDeviceId(localId), true);
    bool probe = false;
    {
      TCheckedLock guard(m_Mutex);
      if (camera != nullptr && !m_Stopping) {
        // Set only while the look-up holds the camera and cleared under the lock before that hold
        // ends, so the destructor can signal this pointer while the camera still exists.
        m_Entries[localId].Probing = camera;
        probe = true;
      }
    }
    if (probe) camera->SendSystemInquiry(0);
    TCheckedLock guard(m_Mutex);
    m_Entries[localId].Probing = nullptr;
  }
  TCheckedLock guard(m_Mutex);
  m_Entries[localId].ProbeEnded = true;
}
