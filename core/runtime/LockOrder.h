#pragma once
// The lock-order checker of the test builds (REELVANT_LOCK_ORDER_CHECK). Every CSimpleLock and
// CReadWriteLock tells it what a thread takes while it holds others; it learns the order in
// which each pair of locks is taken and reports the first acquisition that closes a cycle
// with what it has seen, whether or not the threads ever met. A cycle through a lock that is
// only read on both sides of it cannot block (a reader waits only for a held write lock) and
// is not reported. Re-taking a lock the thread already holds adds nothing.
//
// The report names both locks with the places they were taken. By default it goes to stderr
// and ends the process, so the test that wrote the inversion fails where it happened.

#include <atomic>
#include <cstdint>

#include "core/runtime/LockSite.h"

namespace lockorder {

enum class EMode : uint8_t { Read, Write };

// True in the builds that check (the locks call the functions below only there). The switch
// is the locks' own: units outside core_runtime ask IsEnabled.
#ifdef REELVANT_LOCK_ORDER_CHECK
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif
bool IsEnabled();

// Called before the thread blocks on the lock: a cycle is reported before it can hang.
// `id` is the lock's own slot (0 until the lock is first seen); `kind` names the lock type.
void OnAcquire(std::atomic<uint32_t>& id, const char* kind, EMode mode, const SLockSite& site);
void OnRelease(std::atomic<uint32_t>& id);
// The lock is gone: what was learnt about it is forgotten.
void OnDestroy(std::atomic<uint32_t>& id);

// Receives the text of a report. Returns the handler that was set (null: the default one).
using ReportHandler = void (*)(const char* report);
ReportHandler SetReportHandler(ReportHandler handler);

}  // namespace lockorder
