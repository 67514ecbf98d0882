#pragma once
// The base of every log listener: the router hands it the messages that its level mask and
// the router's per-caller masks admit.
//
// Lifetime contract (the router calls listeners from any thread that logs):
// - The base constructor enters the listener in the router inactive: it takes no messages
//   yet. The most-derived constructor arms it as its last step with
//   CLogRouter::GetInstance()->AddListener(this), once OnLog can run.
// - The most-derived destructor disarms it as its first step with
//   CLogRouter::GetInstance()->RemoveListener(this); when that returns no OnLog or OnData
//   runs in it any more. The base destructor removes it too, for listeners that were never
//   armed.
// - OnLog and OnData run on many threads at once, outside the router's lock: a listener
//   serialises its own output. It must not wait for a thread that removes another listener
//   (the removal waits for the calls in progress).

#include <atomic>
#include <cstdint>

#include "core/runtime/LogRouter.h"
#include "core/runtime/StdStr.h"

struct SObvCoreTime;

class CObvCoreLogListener {
 public:
  CObvCoreLogListener();
  CObvCoreLogListener(const CObvCoreLogListener&) = delete;
  CObvCoreLogListener& operator=(const CObvCoreLogListener&) = delete;
  virtual ~CObvCoreLogListener();

  // A text message. time is the local time taken just before the call; type is the type
  // words of the admitted levels ("Error", "Error,Warning", empty for levels without text
  // bits); component is the caller's name unless the message named one.
  virtual void OnLog(const void* key, const SObvCoreTime& time, const char* type, const char* component,
                     const char* text) = 0;
  // A data-channel message (levels 32 to 2048). tag is the component name that the logging
  // call gave, unchanged and possibly null. The base ignores it.
  virtual void OnData(const char* tag, uint32_t level, const char* text);

  CStdStr GetName() const { return m_Name; }
  // The levels this listener takes at all (15 when created). The router reads the mask
  // whenever a listener is added or removed, so set it before arming.
  uint32_t GetLevelMask() const { return m_LevelMask.load(std::memory_order_relaxed); }
  void SetLevelMask(uint32_t mask) { m_LevelMask.store(mask, std::memory_order_relaxed); }

 protected:
  CStdStr m_Name;

 private:
  std::atomic<uint32_t> m_LevelMask{15};
};
