#pragma once
// The core's table of open movie files, behind CObvCoreApiMovieFile: the operations that
// have no interface function. Each answers as the interface does (106 for an id that names
// no open file).

#include <cstdint>

struct SObvCoreExtendedId;

class CObvCoreMovieFile {
 public:
  CObvCoreMovieFile() = delete;

  // 1 when the id's slot holds a file, 0 when it is free, 106 for a number outside 1 to 256.
  static int32_t IsFileLoaded(const SObvCoreExtendedId& id);
  static int32_t GetReaderCount(const SObvCoreExtendedId& id, int32_t& count);
  // One reader more; the new count.
  static int32_t StartMonitoring(const SObvCoreExtendedId& id, int32_t& count);
  // One reader less; with the last one the file camera unloads and deletes itself and the
  // slot is free.
  static int32_t StopMonitoring(const SObvCoreExtendedId& id, int32_t& remaining);
};
