#pragma once
// Recording rows kept on disk until the database has them: a small file in the recordings'
// store, one line per recording whose row waits. A row is kept before it is queued and let
// go once the database took or refused it, so that neither the program's end nor a kill
// loses it; the next start queues what it finds again. The file is replaced whole (a
// temporary file written through to the disk, then renamed over it), so a kill leaves the
// old or the new one, never a part; it is removed once nothing waits.
//
// Several writes of one recording (its start, a cleanup's update, its finish) share a line,
// which holds the newest values: the row as it is to end up. The line of a recording that is
// still running stays after its start row is written, until its last write is done: a
// program that ends without finishing it leaves the line, and the next start takes the end
// and the file count from the recording's files. Files that are to go once the row is
// written (downloaded files the recording was made from) are kept in the line too. Not
// thread-safe: the owner locks.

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
    // The recording was still running: its end and file count are to be read from its files.
    bool Open = false;
    // Deleted once the row is written.
    std::vector<std::string> FilesAfter;
  };

  // store: the store's folder, with or without a separator at its end. logKey: the source
  // of its log lines.
  CRowJournal(const std::string& store, const void* logKey);

  // The rows an earlier run kept, each with its mark: they stay kept until let go. Lines that
  // cannot be read are logged and the file as it was is copied aside ("... .unreadable").
  std::vector<std::pair<int64_t, SKeptRow>> Load();
  // Keeps the row on disk; its mark, or 0 when the file could not be written (logged). last:
  // the recording's last write, after which the line may go.
  int64_t Keep(const SRecordingItem& item, bool timesOnly, bool last, const std::vector<std::string>& filesAfter);
  // One write under the mark is done with, the row's ID when it has one now; the line goes
  // with the last of them once the recording's last write was kept.
  void Release(int64_t mark, int32_t id);

  const std::string& GetPath() const { return m_Path; }

  // The line of a row and back; false for a line that is not one.
  static std::string FormatRow(const SKeptRow& row);
  static bool ParseRow(const std::string& line, SKeptRow& row);
  // The end and the file count of a recording of the store as its files on disk tell them.
  static void TakeValuesFromFiles(const std::string& store, SRecordingItem& item);

 private:
  struct SRecord {
    SKeptRow Row;
    int32_t Pending = 0;
    // Its last write is not kept yet: the line stays when the others are written.
    bool Running = false;
  };
  // m_Path's folder.
  std::string m_Store;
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
