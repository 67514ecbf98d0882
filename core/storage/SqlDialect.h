#pragma once
// Process-wide settings every statement builder reads, without a lock: one engine at a time
// per process.

#include <atomic>
#include <cstdint>

// 0 and 1: backtick-quoted names, #-quoted dates, numeric booleans (1 adds "DELETE * FROM");
// 2: PostgreSQL. Set when a database is given its connection.
inline std::atomic<int32_t> SqlDialect{0};

// False: date-time literals are written and read in local time; true: in UTC.
inline std::atomic<bool> TimesAreUtc{false};
