#pragma once
// What the camera manager starts for the cameras that must learn what they are before they
// stream: the discovery of a self-describing camera (type 60), asked again after a pause
// while it stays incomplete, and the system inquiry of an auto-connect camera (type 62),
// which runs on a thread of its own because it waits up to half a minute for an answer.
// Only running cameras are asked: the device framework keeps both kinds open until they
// know.
//
// Threads: Check runs on the periodic pass, which holds the camera, and only decides;
// AskDescriptions runs on the same pass after its walk over the cameras, since a discovery
// may read the limitation store, which reads the cameras under its own lock.
// Both that pass and a probe's thread find their camera through the manager's look-up,
// whose hold keeps the camera alive until they are done; a removal asks the camera to stop
// first, which ends a probe. The table lock is taken without any other lock held, except
// that the destructor asks the cameras still probed to stop under it.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/DateTime.h"

class CDevice;
class CDeviceManager;
namespace os {
class CThread;
}  // namespace os

class CCameraDiscovery {
 public:
  // How long a camera waits before it is asked again: after a discovery that did not
  // complete, or after a system inquiry that found no model.
  static constexpr int64_t kRetryPauseMs = 10000;

  explicit CCameraDiscovery(CDeviceManager& manager);
  // Asks the cameras still probed to stop and waits for their probes' threads.
  ~CCameraDiscovery();
  CCameraDiscovery(const CCameraDiscovery&) = delete;
  CCameraDiscovery& operator=(const CCameraDiscovery&) = delete;

  // One listed camera on the periodic pass: starts its probe, or marks its discovery to be
  // asked for, unless that runs or was asked less than the pause ago.
  void Check(CDevice& camera, const CDateTime& now);
  // Asks the self-describing cameras marked by Check for their discovery.
  void AskDescriptions();

 private:
  struct SEntry {
    CDateTime Due;  // zero: at once
    std::unique_ptr<os::CThread> Probe;
    CDevice* Probing = nullptr;  // while the probe's thread holds the camera
    bool ProbeEnded = false;
  };

  void RunProbe(int32_t localId);

  CDeviceManager& m_Manager;
  CCheckedMutex m_Mutex{"CCameraDiscovery::m_Mutex"};
  bool m_Stopping = false;
  std::vector<int32_t> m_Asked;  // local ids, for AskDescriptions
  // By the cameras' local ids.
  std::map<int32_t, SEntry> m_Entries;
};
