#pragma once
// Recording rows kept on disk until the database has them: a small file in the recordings'
// store, one line per recording whose row waits. A row is kept before it is queued and let
// go once the database took or refused it, so that neither the program's end nor a kill
// loses it; the next start queues what it finds again. The file is replaced whole (a
// temporary file written through to the disk, then renamed over it), so a kill leaves the
// old or the new one, never a part; it is removed once nothing waits.
//
// Several writes of one recording (its start, a cleanup's update, its finish) share a line,
// which holds the newest values: the row as it is to end up. Not thread-safe: the owner
// locks.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/device/DeviceStorageLocations.h"

class CRowJournal {
 public:
  // The file's name in the store.
  static constexpr const char* kFileName = "Recording rows.kept";

  struct SKeptRow {
    SRecordingItem Item;
    // Only its times and file count are to be written to a row that is there already.
    bool TimesOnly = false;
  };

  // store: the store's folder, with or without a separator at its end. logKey: the source
  // of its log lines.
  CRowJournal(const std::string& store, const void* logKey);

  // The rows an earlier run kept, each with its mark: they stay kept until let go. Lines that
  // cannot be read are logged and the file as it was is copied aside ("... .unreadable").
  std::vector<std::pair<int64_t, SKeptRow>> Load();
  // Keeps the row on disk; its mark, or 0 when the file could not be written (logged).
  int64_t Keep(const SRecordingItem& item, bool timesOnly);
  // One write under the mark is done with; the line goes with the last of them.
  void Release(int64_t mark);

  const std::string& GetPath() const { return m_Path; }

  // The line of a row and back; false for a line that is not one.
  static std::string FormatRow(const SKeptRow& row);
  static bool ParseRow(const std::string& line, SKeptRow& row);

 private:
  struct SRecord {
    SKeptRow Row;
    int32_t Pending = 0;
  };
  using Identity = std::tuple<int32_t, std::string, std::string>;
  static Identity IdentityOf(const SRecordingItem& item);
  bool Save();

  std::string m_Path;
  const void* m_LogKey;
  // In the order the rows were first kept: the order they are written in again.
  std::map<int64_t, SRecord> m_Records;
  std::map<Identity, int64_t> m_ByIdentity;
  int64_t m_NextMark = 1;
};
