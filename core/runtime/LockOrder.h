#pragma once
// The lock-order checker of the test builds (REELVANT_LOCK_ORDER_CHECK). Every CSimpleLock,
// CReadWriteLock and checked mutex tells it what a thread takes while it holds others; it
// learns the order in which each pair of locks is taken and reports the first acquisition
// that closes a cycle with what it has seen, whether or not the threads ever met. A cycle
// through a lock that is only read on both sides of it cannot block (a reader waits only for
// a held write lock) and is not reported. Re-taking a lock the thread already holds adds
// nothing, except a write lock asked for while only reading it (an upgrade): that waits like
// any write lock, for the readers of other threads.
//
// Lock classes. A lock given a class name at construction ("CDevice::m_StateLock") shares
// what is learnt with every lock of that name, for the life of the process: an order seen
// once between two cameras' locks holds for all cameras, and for the cameras of later
// tests. A lock without a name is a class of its own and is forgotten when it goes. Two
// locks of one class taken inside each other (a parent and its child) are ordered by
// object, not by class: only the same two locks taken the other way round are reported.
// Locks that play different parts must not share a name.
//
// The report names the locks with the places they were taken. By default it goes to stderr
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

// What the checker keeps in each lock: 0 until the lock is first taken.
using Slot = std::atomic<uint64_t>;

// Called before the thread blocks on the lock: a cycle is reported before it can hang.
// `lockClass` is the lock's class name (null: a class of its own); `kind` names the lock
// type in reports.
void OnAcquire(Slot& slot, const char* lockClass, const char* kind, EMode mode, const SLockSite& site);
// A lock taken without waiting (a try that succeeded): held from now on, but its taking
// cannot block, so it teaches no order.
void OnTaken(Slot& slot, const char* lockClass, const char* kind, EMode mode, const SLockSite& site);
// `mode` is the mode of the lock released (the thread may hold it in both).
void OnRelease(Slot& slot, EMode mode);
// The lock is gone: what was learnt about it alone is forgotten (its class keeps its order).
void OnDestroy(Slot& slot);

// Receives the text of a report. Returns the handler that was set (null: the default one).
using ReportHandler = void (*)(const char* report);
ReportHandler SetReportHandler(ReportHandler handler);

}  // namespace lockorder
