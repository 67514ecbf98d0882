#pragma once
// Result codes of the metadata library: 1 for success, its own failures from -1001 down.

#include <cstdint>

constexpr int32_t kMetaOk = 1;
constexpr int32_t kMetaErrParameter = -1001;
constexpr int32_t kMetaErrTooLong = -1002;
constexpr int32_t kMetaErrItemStore = -1003;
constexpr int32_t kMetaErrFile = -1004;
constexpr int32_t kMetaErrNotFound = -1007;
constexpr int32_t kMetaErrNoOpenFile = -1008;
constexpr int32_t kMetaErrState = -1011;
constexpr int32_t kMetaErrNotReady = -1013;  // no log directory, or no ring slots
constexpr int32_t kMetaErrOpen = -1014;
constexpr int32_t kMetaErrDiskFull = -1015;
constexpr int32_t kMetaErrWrite = -1016;
constexpr int32_t kMetaErrBackup = -1019;
constexpr int32_t kMetaErrDirectory = -1020;
constexpr int32_t kMetaErrEmpty = -1028;
constexpr int32_t kMetaErrMemory = -1029;
constexpr int32_t kMetaErrSeek = -1031;
constexpr int32_t kMetaErrTime = -1032;
constexpr int32_t kMetaErrFigure = -1032;
constexpr int32_t kMetaErrLimits = -1033;
constexpr int32_t kMetaErrMixedKinds = -1036;
constexpr int32_t kMetaErrFilterOrder = -1037;
constexpr int32_t kMetaErrDuplicateFilter = -1038;
constexpr int32_t kMetaErrLogic = -1039;
constexpr int32_t kMetaErrNodeValue = -1040;
constexpr int32_t kMetaErrParkInCombo = -1041;
constexpr int32_t kMetaErrNoFilterSetting = -2001;
// An analytics engine result r is reported as kMetaErrEngineBase - r.
constexpr int32_t kMetaErrEngineBase = -2200;
constexpr int32_t kMetaErrNoFilter = -2208;
