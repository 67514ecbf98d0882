#pragma once
// Questions about the platform and per-thread set-up shared by the core.

class CDateTime;

// True: the platform behaves as the NT family, whose paths the core takes where it
// distinguishes (files read and written at the caller's own position, for one).
bool IsWindowsNt();

// Seeds the run-time library's random generator (rand) from a time, normally the current
// one: (low 32 bits) XOR (high 32 bits) XOR (thread id) XOR (a process-wide count of the
// calls), so threads started at the same moment get different sequences. The library keeps
// one generator for the process; each seeding restarts its sequence. Any thread.
void SeedRandomForThread(const CDateTime& time);
