/*
 * Loads movie recordings into numbered slots, plays them and keeps what belongs to each slot: the
 * loaded recording item, its next and previous items and the searches still waiting for a server.
 * The public functions pass their calls to one shared table, whose Use runs a callback on the
 * slot's file camera. A search works in two halves: it sends a request and records its id, and the
 * answer is later matched by that id and stored through the setters. LoadRecording has to come
 * before a search, because it is what fills in the loaded item.
 */
#include "core/api/ObvCoreApiMovieFile.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/api/ObvCoreFileSlots.h"
#include "core/recordings/RecordingMedia.h"
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreMovieFile.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreSystemServices.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/AudioManager.h"
#include "core/managers/DeviceManager.h"
#include "core/metadata/cameras/LocalFileMetaDataCamera.h"
#include "core/remote/RemoteFileMetaDataCamera.h"
#include "core/remote/RemoteFileCamera.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// The member pointer names the field of an extended id that carries the slot number; the table
// methods below read the same MovieFileId.
constexpr SObvCoreFileSlotsKind kMovieFiles{"Playback Movie", "CObvCoreMovieFile", "MovieFileID", "Movie File",
                                            "movie", &SObvCoreExtendedId::MovieFileId, true, false};

// The replies that announce the answers of the searches (success, failure).
constexpr int32_t kAssociatedReply = 4108;
// Each search has its own pair of reply numbers, so the receiver can tell from the number which
// search was answered and whether it failed.
constexpr int32_t kAssociatedFailure = 4109;
constexpr int32_t kNextReply = 4112;
constexpr int32_t kNextFailure = 4113;
constexpr int32_t kPreviousReply = 4114;
constexpr int32_t kPreviousFailure = 4115;

// Only a recording that a server keeps can be searched around.
bool IsServerRecording(const SObvCoreExtendedId& id) {
  // An empty id fails the RemoteId test too, so a slot that has no stored recording item is
  // refused in the same way as a local recording.
  return id.LocalId == 0 && id.MovieFileId == 0 && id.AudioFileId == 0 && id.RemoteId != 0;
}

// All three parts have to be zero; a time with only Span set still counts as given.
bool IsZero(const SObvCoreTime& time) { return time.Seconds == 0 && time.Microseconds == 0 && time.Span == 0; }

// A time as a query value: "%D-%O-%Y %H:%M:%S" in UTC, percent-encoded (the blank would
// end the request line).
CStdStr QueryTime(const SObvCoreTime& time) {
  CDateTime value;
  CObvCoreUtility::ApiTimeToTime(time, value);
  // The format contains a blank and colons, so the whole value is encoded here; separators such as
  // the comma between two times are added outside and stay literal.
  return UrlEncodeComponent(value.Format("%D-%O-%Y %H:%M:%S", true).c_str());
}

// The request id, -1 when it was not sent.
int32_t SendSearch(const CStdStr& server, const CStdStr& path, int32_t replyId, int32_t failureId) {
  // A missing manager gives the same -1 as a failed send, so callers have one value to test.
  IObvCoreRemotePcManager* remote = GetObvCoreRemotePcManager();
  return remote != nullptr
             ? remote->SendMessengerCommand(server.c_str(), path.c_str(), CDataArray(), true, replyId, failureId, nullptr)
             : -1;
}

// The audio devices to search along a recording: its own associated device, else those the
// audio manager groups with its device.
std::vector<SObvCoreDeviceId> AudioDevicesOf(const SObvCoreRecordingItem& item) {
  // Either id is enough for the associated device to count as set, and it then replaces the group
  // lookup instead of adding to it.
  if (item.AssociatedDeviceID.LocalId != 0 || item.AssociatedDeviceID.RemoteId != 0)
    return {ObvCoreKey(item.AssociatedDeviceID)};
  std::vector<SObvCoreDeviceId> devices;
  // The cast gives null when there is no audio manager of this type; the list then stays empty and
  // SearchAssociated reports that no device was found.
  if (auto* audio = dynamic_cast<CAudioManager*>(GetDeviceManager(eDeviceCategoryAudio)))
    audio->GetAudioGroupList(ObvCoreKey(item.DeviceID), devices);
  return devices;
}

// Local recordings play through the file camera that also replays their metadata.
class CMovieFileTable : public TObvCoreFileSlots<CFileCamera, CLocalFileMetaDataCamera> {
 public:
  // Registers the table for code that reaches it through CObvCoreUtility. This happens when
  // MovieTable is first called, not at program start.
  CMovieFileTable() : TObvCoreFileSlots(kMovieFiles) { CObvCoreUtility::SetMovieFileTable(this); }
  ~CMovieFileTable() override {
    // The registration is withdrawn before the slots are emptied, so nobody can fetch the table
    // from CObvCoreUtility while it is being taken down.
    CObvCoreUtility::SetMovieFileTable(nullptr);
    // Done here and not left to the base destructor, because by then this class's members are gone
    // and a virtual call would no longer reach its OnSlotFreed.
    UnloadAll();
  }

  int32_t LoadRecording(SObvCoreExtendedId& id, const SObvCoreRecordingItem& item, const char* displayName,
                        const SObvCoreTime& start, const SObvCoreTime& end, const SObvCoreTime& desired,
                        int32_t autoStep) {
    // The base does the loading and hands the slot number to the callback, which remembers the
    // item for the later searches and for the sort.
    return LoadRecordingItem<CRemoteFileMetaDataCamera>(id, item, displayName, start, end, desired, autoStep, [&](int32_t slot) {
      CSimpleLockGuard guard(m_ItemsLock);
      // Slot numbers start at 1 and the arrays at 0, hence the subtraction wherever they are
      // indexed.
      m_Loaded[slot - 1] = item;
    });
  }

  // The slot's next (or previous) item; 404 while it has none.
  int32_t GetNeighbour(const SObvCoreExtendedId& id, bool next, SObvCoreRecordingItem& item) {
    // Relies on Use to have checked the id: inside the callback MovieFileId serves as an index
    // without a further range test.
    return Use(id, false, [&](CFileCamera&) {
      const int32_t slot = id.MovieFileId;
      CSimpleLockGuard guard(m_ItemsLock);
      // Only a reference into the array, so the lock has to be held until the item has been copied
      // out below.
      const SObvCoreRecordingItem& found = next ? m_Next[slot - 1] : m_Previous[slot - 1];
      if (IsEmpty(found)) {
        CObvCoreApiTrace::ReportError("Playback Movie : Get %s recording error(not found)", next ? "next" : "previous");
        return OBV_ERR_PLAY_NOT_EXIST_NEXT_PREVOUS_RECORDING;
      }
      item = found;
      return OBV_OK;
    });
  }

  // The one way for a found item to get into the slot. Storing an empty item makes GetNeighbour
  // answer not found again.
  int32_t SetNeighbour(const SObvCoreExtendedId& id, bool next, const SObvCoreRecordingItem& item) {
    return Use(id, false, [&](CFileCamera&) {
      CSimpleLockGuard guard(m_ItemsLock);
      (next ? m_Next : m_Previous)[id.MovieFileId - 1] = item;
      return OBV_OK;
    });
  }

  // Orders the associated list by the key of each entry against the loaded item (S, E):
  // descending for overlap, ascending for distance.
  int32_t SortAssociated(const SObvCoreExtendedId& id, bool byOverlap) {
    return Use(id, false, [&](CFileCamera& camera) {
      // Sorts a list of its own and puts the result back at the end, so the camera never holds a
      // half-sorted list.
      std::vector<SRecordingItem> list = camera.GetAssociatedRecordings();
      // With fewer than two entries there is no order to establish, and the list is left
      // untouched.
      if (list.size() < 2) return OBV_OK;
      SRecordingItem loaded;
      {
        CSimpleLockGuard guard(m_ItemsLock);
        // The lock covers just this read; the keys and the sort work on the local copy.
        loaded = CObvCoreUtility::ApiToRecordingItem(m_Loaded[id.MovieFileId - 1]);
      }
      // Signed values are needed because the differences below can go negative.
      const int64_t start = static_cast<int64_t>(loaded.StartTimeAvailable.GetValue());
      const int64_t end = static_cast<int64_t>(loaded.EndTime.GetValue());
      // Each key carries the entry's position, which leads back to the entry after sorting and
      // also breaks ties between equal overlaps.
      std::vector<std::pair<int64_t, size_t>> keys;
      for (size_t i = 0; i < list.size(); ++i) {
        const int64_t s = static_cast<int64_t>(list[i].StartTimeAvailable.GetValue());
        const int64_t e = static_cast<int64_t>(list[i].EndTime.GetValue());
        // With the loaded item at 100 to 200, an entry at 150 to 260 overlaps by 200 - 150 = 50
        // and lies (60 + 50) / 2 = 55 away. An entry at 220 to 300 gets 200 - 220 = -20, the gap
        // as a negative overlap, and the distance (100 + 120) / 2 = 110. Both orders put the first
        // entry in front. The halving drops a remainder, so distances that differ by less than one
        // can tie.
        keys.emplace_back(byOverlap ? std::min(end, e) - std::max(start, s) : (std::llabs(end - e) + std::llabs(start - s)) / 2,
                          i);
      }
      if (byOverlap) {
        // Equal overlaps come out in the reverse of their list order.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
          return a.first != b.first ? a.first > b.first : a.second > b.second;
        });
      } else {
        // Positions are not compared here, so entries at the same distance keep their list order
        // through the stable sort.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      std::vector<SRecordingItem> sorted;
      for (const auto& key : keys) sorted.push_back(list[key.second]);
      camera.SetAssociatedRecordings(std::move(sorted));
      return OBV_OK;
    });
  }

  // Asks the server of the loaded recording's device for the recording after (or before) it.
  int32_t SearchNeighbour(const SObvCoreExtendedId& id, bool next) {
    // Used only in the error reports.
    const char* word = next ? "next" : "previous";
    return Use(id, false, [&](CFileCamera&) {
      // Works on a copy, so the items lock is not held while the message is sent.
      const SObvCoreRecordingItem loaded = LoadedItem(id.MovieFileId);
      if (!IsServerRecording(loaded.RecordingID)) {
        CObvCoreApiTrace::ReportError("Playback Movie : Search %s recording error(not support local recording)", word);
        return OBV_ERR_PLAY_FATAL;
      }
      {
        // The old neighbour is cleared before the new request goes out, so GetNeighbour answers
        // not found until a result is stored, and not with the item of an earlier search. A
        // refused local recording returns above and keeps what it had.
        CSimpleLockGuard guard(m_ItemsLock);
        (next ? m_Next : m_Previous)[id.MovieFileId - 1] = SObvCoreRecordingItem();
      }
      SPendingRecordingRequest request;
      request.Id = id;
      CStdStr path;
      // Asks for a single recording; nearestmode selects the direction, 1 for the next and 0 for
      // the previous one.
      path.Format("/recording/list?device=%d&latestnum=%d&nearestmode=%d", loaded.DeviceID.RemoteId, 1, next ? 1 : 0);
      // Without an available start time the parameter is left out altogether, so the request names
      // only the device, the count and the direction.
      if (!IsZero(loaded.StartAvailableTime)) path += "&time=" + QueryTime(loaded.StartAvailableTime);
      const int32_t job = SendSearch(loaded.DeviceID.RemoteServerName.c_str(), path, next ? kNextReply : kPreviousReply,
                                     next ? kNextFailure : kPreviousFailure);
      // Nothing is recorded for a request that was not sent, since no reply could ever remove the
      // entry. The neighbour stays cleared.
      if (job == -1) {
        CObvCoreApiTrace::ReportError("Playback Movie : Search %s recording error(cannot send message)", word);
        return OBV_ERR_REMOTEPC_FATAL;
      }
      request.RequestIds.push_back(job);
      // From here on a reply can be matched to the slot through the stored id. The call returns
      // without waiting for the answer.
      AddPending(std::move(request));
      return OBV_OK;
    });
  }

  // Asks the servers of the recording's audio devices for their recordings along it, one
  // request per server.
  int32_t SearchAssociated(const SObvCoreExtendedId& id, int32_t order) {
    return Use(id, false, [&](CFileCamera& camera) {
      // The list is emptied before any check, so it stays empty also when the search is refused or
      // fails below.
      camera.SetAssociatedRecordings({});
      const SObvCoreRecordingItem loaded = LoadedItem(id.MovieFileId);
      if (!IsServerRecording(loaded.RecordingID)) {
        CObvCoreApiTrace::ReportError(
            "Playback Movie : Search associated audio recording error(not support local recording)");
        return OBV_ERR_PLAY_FATAL;
      }
      SPendingRecordingRequest request;
      request.Id = id;
      // Not used in the search itself; it travels with the pending entry to whoever takes the
      // reply.
      request.Order = order;
      const std::vector<SObvCoreDeviceId> devices = AudioDevicesOf(loaded);
      // Covers both a device without an audio group and a missing audio manager.
      if (devices.empty()) {
        CObvCoreApiTrace::ReportError(
            "Playback Movie : Search associated audio recording error(not found associated audio device)");
        return OBV_ERR_PLAY_NOT_EXIST_ASSOCIATED_AUDIO;
      }
      CStdStr trigger;
      for (const auto& [bit, letter] : {std::pair{1, "M"}, std::pair{2, "S"}, std::pair{4, "A"}}) {
        // Builds a comma-separated list of letters: a Trigger of 5 has bits 1 and 4 set and gives
        // "M,A". With none of the three bits set the parameter is left out of the request.
        if ((loaded.Trigger & bit) == 0) continue;
        if (!trigger.empty()) trigger += ",";
        trigger += letter;
      }
      CStdStr time;
      if (!IsZero(loaded.StartTime)) time = QueryTime(loaded.StartAvailableTime);
      // The comma is added even when time is still empty, so an end on its own keeps its place as
      // the second value.
      if (!IsZero(loaded.EndTime)) time += "," + QueryTime(loaded.EndTime);
      // One request per server, the servers in the order of their first device.
      std::vector<bool> sent(devices.size(), false);
      for (size_t first = 0; first < devices.size(); ++first) {
        if (sent[first]) continue;
        CStdStr path;
        path.Format("/recording/list?device=%d", devices[first].RemoteId);
        for (size_t other = first + 1; other < devices.size(); ++other) {
          // Servers are compared by name alone, so one server known under two names gets two
          // requests.
          if (sent[other] || devices[other].ServerName != devices[first].ServerName) continue;
          sent[other] = true;
          CStdStr more;
          more.Format(",%d", devices[other].RemoteId);
          path += more;
        }
        if (!trigger.empty()) path += "&trigger=" + trigger;
        if (!time.empty()) path += "&time=" + time;
        path += "&include=details";
        const int32_t job = SendSearch(devices[first].ServerName, path, kAssociatedReply, kAssociatedFailure);
        // A single failed send ends the whole search. The ids collected so far go away with the
        // local request, so no reply to the earlier servers will find an entry.
        if (job == -1) {
          CObvCoreApiTrace::ReportError(
              "Playback Movie : Search associated audio recording error(cannot send message)");
          return OBV_ERR_REMOTEPC_FATAL;
        }
        request.RequestIds.push_back(job);
      }
      // One entry holds the ids of all servers, which lets TakePendingReply tell when the last of
      // them has answered.
      AddPending(std::move(request));
      return OBV_OK;
    });
  }

  // Takes the entry by value so that callers can move theirs in; the serial is assigned under the
  // lock and is therefore unique within the table.
  void AddPending(SPendingRecordingRequest request) {
    CSimpleLockGuard guard(m_PendingLock);
    request.Serial = ++m_PendingSerial;
    m_Pending.push_back(std::move(request));
  }

  // Matches one reply and uses up its id, leaving the entry in place for the remaining ones. With
  // ids 11 and 12, reply 11 gives last false and reply 12 gives last true and removes the entry.
  // Without a match it returns false and leaves both outputs as they were.
  bool TakePendingReply(int32_t requestId, SPendingRecordingRequest& request, bool& last) {
    CSimpleLockGuard guard(m_PendingLock);
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it) {
      const auto found = std::find(it->RequestIds.begin(), it->RequestIds.end(), requestId);
      if (found == it->RequestIds.end()) continue;
      it->RequestIds.erase(found);
      // A copy, not a move, because the entry may have to wait for further replies. The copy no
      // longer lists the id just answered.
      request = *it;
      last = it->RequestIds.empty();
      if (last) m_Pending.erase(it);
      return true;
    }
    return false;
  }

  // Goes by serial, so it also finds an entry after some of its request ids have been used up. An
  // unknown serial changes nothing.
  void DropPending(uint64_t serial) {
    CSimpleLockGuard guard(m_PendingLock);
    std::erase_if(m_Pending, [serial](const SPendingRecordingRequest& request) { return request.Serial == serial; });
  }

  // Removes the whole entry at the first id that matches, unlike TakePendingReply: the entry comes
  // out with its full id list, and later replies to its other ids find nothing.
  bool TakePending(int32_t requestId, SPendingRecordingRequest& request) {
    CSimpleLockGuard guard(m_PendingLock);
    for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it) {
      if (std::find(it->RequestIds.begin(), it->RequestIds.end(), requestId) != it->RequestIds.end()) {
        request = std::move(*it);
        // The entry was moved from just above, so it has to leave the list before anybody else
        // searches it.
        m_Pending.erase(it);
        return true;
      }
    }
    return false;
  }

 protected:
  // Wipes everything kept for the slot, so that the next recording loaded into it does not inherit
  // neighbours or searches.
  void OnSlotFreed(int32_t slot) override {
    {
      CSimpleLockGuard guard(m_ItemsLock);
      m_Loaded[slot - 1] = SObvCoreRecordingItem();
      m_Next[slot - 1] = SObvCoreRecordingItem();
      m_Previous[slot - 1] = SObvCoreRecordingItem();
    }
    // The items lock was released at the end of the block above; the two locks are never held
    // together in this class, so no order between them has to be kept.
    CSimpleLockGuard guard(m_PendingLock);
    // A late reply to the old recording then finds no entry and cannot be applied to a new one
    // under the same slot number.
    std::erase_if(m_Pending, [slot](const SPendingRecordingRequest& request) { return request.Id.MovieFileId == slot; });
  }

 private:
  using TDevice = CFileCamera;

  // Returns a copy made under the lock, so callers may go on without holding it.
  SObvCoreRecordingItem LoadedItem(int32_t slot) {
    CSimpleLockGuard guard(m_ItemsLock);
    return m_Loaded[slot - 1];
  }

  using TObvCoreFileSlots::IsEmpty;

  // Overloads declared here would hide those of the base, which the using line keeps visible for
  // the time fields checked below.
  static bool IsEmpty(const SObvCoreExtendedId& id) {
    return id.LocalId == 0 && id.RemoteId == 0 && id.RemoteServerName.empty() && id.MovieFileId == 0 &&
           id.AudioFileId == 0;
  }
  // No number, flag, time, text, identifier or detail set.
  static bool IsEmpty(const SObvCoreRecordingItem& item) {
    // A single field that is set is enough for the item to count as found in GetNeighbour.
    return item.Trigger == 0 && item.Access == 0 && IsEmpty(item.RecordingID) && IsEmpty(item.DeviceID) &&
           IsEmpty(item.StorageLocationID) && item.RecorderId == 0 && IsEmpty(item.StartTime) &&
           IsEmpty(item.StartAvailableTime) && IsEmpty(item.EndTime) && item.NumberOfFiles == 0 && !item.Deleted &&
           !item.Finished && item.FileName.empty() && item.SubDirectory.empty() && item.InputGUID.empty() &&
           item.TriggerIoBoxID == 0 && item.TriggerIoPinID == 0 && !item.MetaData && !item.Protect &&
           IsEmpty(item.AssociatedDeviceID) && item.Details.empty();
  }

  // Guards the three arrays below, which hold one entry per slot; an empty item stands for none.
  CSimpleLock m_ItemsLock{"CMovieFileTable::m_ItemsLock"};
  std::array<SObvCoreRecordingItem, kSlotCount> m_Loaded;
  std::array<SObvCoreRecordingItem, kSlotCount> m_Next;
  std::array<SObvCoreRecordingItem, kSlotCount> m_Previous;
  // Guards the pending list and its serial counter. Entries of all slots share the list and are
  // told apart by the id they carry.
  CSimpleLock m_PendingLock{"CMovieFileTable::m_PendingLock"};
  std::vector<SPendingRecordingRequest> m_Pending;
  // Raised before use, so the first entry gets serial 1.
  uint64_t m_PendingSerial = 0;
};

// Built on the first call, which the language makes safe against concurrent first calls, and
// destroyed at program exit, where its destructor unloads the slots that are left.
CMovieFileTable& MovieTable() {
  static CMovieFileTable table;
  return table;
}

}  // namespace

int32_t CObvCoreApiMovieFile::UnLoadAllRecordings() {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::UnLoadAllRecordings()", [] { return MovieTable().UnloadAll(); });
}

int32_t CObvCoreApiMovieFile::LoadFile(SObvCoreExtendedId& id, const char* fileName, const char* displayName,
                                       const SObvCoreTime& startTime, const SObvCoreTime& endTime,
                                       const SObvCoreTime& desiredTime, int32_t numberOfFiles) {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::LoadFile()", [&] {
    return MovieTable().Load(id, fileName, displayName, startTime, endTime, desiredTime, numberOfFiles, false);
  });
}

int32_t CObvCoreApiMovieFile::LoadCamFile(SObvCoreExtendedId& id, const char* fileName) {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::LoadCamFile()", [&] {
    // A default time stands for not given in all three positions; no display name is passed
    // either.
    const SObvCoreTime zero;
    return MovieTable().Load(id, fileName, nullptr, zero, zero, zero, -1, true);
  });
}

int32_t CObvCoreApiMovieFile::LoadRecording(SObvCoreExtendedId& id, const SObvCoreRecordingItem& item,
                                            const SObvCoreTime& desiredTime, int32_t autoStep) {
  // Held in a local variable because the traced call gets only a pointer into it, which has to
  // stay valid until the call is over.
  CStdStr text = "CObvCoreApiMovieFile::LoadRecording() RecordingId=" + CObvCoreApiTrace::FormatId(item.RecordingID);
  return ObvCoreTracedCall(text.c_str(), [&] {
    const SObvCoreTime zero;
    // The short form differs from the full one by an empty display name and unset start and end
    // times.
    return MovieTable().LoadRecording(id, item, "", zero, zero, desiredTime, autoStep);
  });
}

int32_t CObvCoreApiMovieFile::LoadRecording(SObvCoreExtendedId& id, const SObvCoreRecordingItem& item,
                                            const char* displayName, const SObvCoreTime& startTime,
                                            const SObvCoreTime& endTime, const SObvCoreTime& desiredTime,
                                            int32_t autoStep) {
  return ObvCoreTracedCall(item.RecordingID, "CObvCoreApiMovieFile::LoadRecording()", [&] {
    return MovieTable().LoadRecording(id, item, displayName, startTime, endTime, desiredTime, autoStep);
  });
}

// Success means only that the request was sent. GetNextRecordingItem goes on answering not found
// until a result is stored in the slot.
int32_t CObvCoreApiMovieFile::SetAutoNextRecordingItem(const SObvCoreExtendedId& id) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::SetAutoNextRecordingItem()",
                           [&] { return MovieTable().SearchNeighbour(id, true); });
}

int32_t CObvCoreApiMovieFile::SetAutoPreviousRecordingItem(const SObvCoreExtendedId& id) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::SetAutoPreviousRecordingItem()",
                           [&] { return MovieTable().SearchNeighbour(id, false); });
}

// Here too success means that the requests are on their way; the list is already empty at that
// point and has to be filled by a later call.
int32_t CObvCoreApiMovieFile::SetAutoAssociatedRecordingList(const SObvCoreExtendedId& id, int32_t order) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::SetAutoAssociatedRecordingList()",
                           [&] { return MovieTable().SearchAssociated(id, order); });
}

int32_t CObvCoreApiMovieFile::GetNextRecordingItem(const SObvCoreExtendedId& id, SObvCoreRecordingItem& item) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::GetNextRecordingItem()",
                           [&] { return MovieTable().GetNeighbour(id, true, item); });
}

int32_t CObvCoreApiMovieFile::GetPreviousRecordingItem(const SObvCoreExtendedId& id, SObvCoreRecordingItem& item) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::GetPreviousRecordingItem()",
                           [&] { return MovieTable().GetNeighbour(id, false, item); });
}

int32_t CObvCoreApiMovieFile::SetAssociatedRecordingList(const SObvCoreExtendedId& id,
                                                         const std::vector<SObvCoreRecordingItem>& list) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::SetAssociatedRecordingList()", [&] {
    return MovieTable().Use(id, false, [&](CFileCamera& camera) {
      // Replaces the whole list, in the order given; sorting is a separate call.
      camera.SetAssociatedRecordings(CObvCoreUtility::ApiToRecordingItemList(list));
      return OBV_OK;
    });
  });
}

int32_t CObvCoreApiMovieFile::GetAssociatedRecordingList(const SObvCoreExtendedId& id,
                                                         std::vector<SObvCoreRecordingItem>& list) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::GetAssociatedRecordingList()", [&] {
    return MovieTable().Use(id, false, [&](CFileCamera& camera) {
      // The list is assigned only inside the callback, so the caller's old contents remain when
      // the callback is not run.
      list = CObvCoreUtility::RecordingItemListToApi(camera.GetAssociatedRecordings());
      return OBV_OK;
    });
  });
}

int32_t CObvCoreApiMovieFile::GetAssociatedRecordingCount(const SObvCoreExtendedId& id, int32_t& count) {
  // Set first, so that the caller reads 0 and not an old value when the id is refused.
  count = 0;
  return MovieTable().Use(id, false, [&](CFileCamera& camera) {
    count = static_cast<int32_t>(camera.GetAssociatedRecordings().size());
    return OBV_OK;
  });
}

int32_t CObvCoreApiMovieFile::IsPlaybackReady(const SObvCoreExtendedId& id) { return MovieTable().IsPlaybackReady(id); }

int32_t CObvCoreApiMovieFile::UnloadFile(const SObvCoreExtendedId& id) {
  return ObvCoreTracedCall("CObvCoreApiMovieFile::UnloadFile()", [&] { return MovieTable().Unload(id); });
}

int32_t CObvCoreApiMovieFile::PlayAtSpeed(const SObvCoreExtendedId& id, const SObvCoreTime& speed) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::PlayAtSpeed()", [&] { return MovieTable().PlayAtSpeed(id, speed); });
}

int32_t CObvCoreApiMovieFile::GetPlaySpeed(const SObvCoreExtendedId& id, SObvCoreTime& speed) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::GetPlaySpeed()", [&] { return MovieTable().GetPlaySpeed(id, speed); });
}

int32_t CObvCoreApiMovieFile::StepFrames(const SObvCoreExtendedId& id, int32_t count) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::StepFrames()", [&] { return MovieTable().StepFrames(id, count); });
}

int32_t CObvCoreApiMovieFile::CueToBegin(const SObvCoreExtendedId& id, const SObvCoreTime& speed, bool clearBuffer) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::CueToBegin()",
                           [&] { return MovieTable().CueToBegin(id, speed, clearBuffer); });
}

int32_t CObvCoreApiMovieFile::Cue(const SObvCoreExtendedId& id, const SObvCoreTime& cueTime, const SObvCoreTime& speed,
                                  bool clearBuffer) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::Cue()",
                           [&] { return MovieTable().Cue(id, cueTime, speed, clearBuffer); });
}

int32_t CObvCoreApiMovieFile::CueToBeforeCurrent(const SObvCoreExtendedId& id, int32_t seconds,
                                                 const SObvCoreTime& speed, bool clearBuffer) {
  return ObvCoreTracedCall(id, "CObvCoreApiMovieFile::CueToBeforeCurrent()",
                           [&] { return MovieTable().CueToBeforeCurrent(id, seconds, speed, clearBuffer); });
}

int32_t CObvCoreApiMovieFile::GetCueStatus(const SObvCoreExtendedId& id, int32_t& status) {
  return MovieTable().GetCueStatus(id, status);
}

int32_t CObvCoreApiMovieFile::SetTimelapseMode(const SObvCoreExtendedId& id, bool mode) {
  return MovieTable().SetTimelapseMode(id, mode);
}

int32_t CObvCoreApiMovieFile::GetTimelapseMode(const SObvCoreExtendedId& id) { return MovieTable().GetTimelapseMode(id); }

int32_t CObvCoreApiMovieFile::GetStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return MovieTable().GetTime(id, false, time, &CFileCamera::GetStartTime);
}

int32_t CObvCoreApiMovieFile::GetEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return MovieTable().GetTime(id, false, time, &CFileCamera::GetEndTime);
}

int32_t CObvCoreApiMovieFile::WaitForTimeRange(const SObvCoreExtendedId& id, int32_t milliseconds) {
  return MovieTable().WaitForTimeRange(id, milliseconds);
}

// The file's own range comes from the camera's minimum and maximum times, which are separate from
// the start and end times read by GetStartTime and GetEndTime.
int32_t CObvCoreApiMovieFile::GetFileStartTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return MovieTable().GetTime(id, false, time, &CFileCamera::GetMinimumTime);
}

int32_t CObvCoreApiMovieFile::GetFileEndTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return MovieTable().GetTime(id, false, time, &CFileCamera::GetMaximumTime);
}

int32_t CObvCoreApiMovieFile::GetCurrentTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return MovieTable().GetTime(id, true, time, &CFileCamera::GetPlaybackTime);
}

int32_t CObvCoreApiMovieFile::GetCurrentFrameTime(const SObvCoreExtendedId& id, SObvCoreTime& time) {
  return MovieTable().GetTime(id, true, time, &CFileCamera::GetCurrentFrameTime);
}

int32_t CObvCoreApiMovieFile::IsReachedBegin(const SObvCoreExtendedId& id) { return MovieTable().IsReachedBegin(id); }
int32_t CObvCoreApiMovieFile::IsReachedEnd(const SObvCoreExtendedId& id) { return MovieTable().IsReachedEnd(id); }

int32_t CObvCoreApiMovieFile::GetFileName(const SObvCoreExtendedId& id, CStdStr& fileName) {
  return MovieTable().GetFileName(id, true, fileName);
}

// The four numbered pairs of functions share one implementation; the number handed on selects the
// attached id, so a setter and its getter have to use the same one.
int32_t CObvCoreApiMovieFile::SetAttachedId1(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return MovieTable().SetAttachedId(id, 1, attached);
}
int32_t CObvCoreApiMovieFile::SetAttachedId2(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return MovieTable().SetAttachedId(id, 2, attached);
}
int32_t CObvCoreApiMovieFile::SetAttachedId3(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return MovieTable().SetAttachedId(id, 3, attached);
}
int32_t CObvCoreApiMovieFile::SetAttachedId4(const SObvCoreExtendedId& id, const SObvCoreExtendedId& attached) {
  return MovieTable().SetAttachedId(id, 4, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId1(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return MovieTable().GetAttachedId(id, 1, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId2(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return MovieTable().GetAttachedId(id, 2, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId3(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return MovieTable().GetAttachedId(id, 3, attached);
}
int32_t CObvCoreApiMovieFile::GetAttachedId4(const SObvCoreExtendedId& id, SObvCoreExtendedId& attached) {
  return MovieTable().GetAttachedId(id, 4, attached);
}

int32_t CObvCoreApiMovieFile::SetAttachedValue(const SObvCoreExtendedId& id, int32_t value) {
  return MovieTable().SetAttachedValue(id, value);
}

int32_t CObvCoreApiMovieFile::GetAttachedValue(const SObvCoreExtendedId& id, int32_t& value) {
  return MovieTable().GetAttachedValue(id, value);
}

int32_t CObvCoreApiMovieFile::GetFrameRate(const SObvCoreExtendedId& id, float& rate) {
  return MovieTable().GetFrameRate(id, rate);
}

int32_t CObvCoreApiMovieFile::GetMaskWithoutPosition(const SObvCoreExtendedId& id) {
  // The answer is in the return code itself, OBV_OK for yes and OBV_FALSE for no, so callers must
  // tell OBV_FALSE from the error codes.
  return MovieTable().Use(id, true, [](CFileCamera& camera) { return camera.GetMaskWithoutPosition() ? OBV_OK : OBV_FALSE; });
}

int32_t CObvCoreApiMovieFile::GetFlipAngle(const SObvCoreExtendedId& id, int32_t& angle) {
  return MovieTable().Use(id, false, [&](CFileCamera& camera) {
    angle = camera.GetFlipAngle();
    return OBV_OK;
  });
}

// Works from the file name alone, with no slot and without the shared table.
int32_t CObvCoreApiMovieFile::ReadTimeRange(const char* fileName, SObvCoreTime& start, SObvCoreTime& end) {
  return ReadFileTimeRange(fileName, MovieRecordingMedia(), start, end);
}

int32_t CObvCoreApiMovieFile::CheckPassword(const char* fileName, const char* password) {
  // A static member, so no file has to be loaded and the table is not created for it.
  return CMovieFileTable::CheckPassword(fileName, password);
}

int32_t CObvCoreApiMovieFile::SetPassword(const SObvCoreExtendedId& id, const char* password) {
  return MovieTable().SetPassword(id, password);
}

// The functions of this second class are defined here because they need the shared table, which is
// visible only in this source file.
int32_t CObvCoreMovieFile::IsFileLoaded(const SObvCoreExtendedId& id) { return MovieTable().IsFileLoaded(id); }

int32_t CObvCoreMovieFile::GetReaderCount(const SObvCoreExtendedId& id, int32_t& count) {
  return MovieTable().GetReaderCount(id, count);
}

int32_t CObvCoreMovieFile::StartMonitoring(const SObvCoreExtendedId& id, int32_t& count) {
  return MovieTable().StartMonitoring(id, count);
}

int32_t CObvCoreMovieFile::StopMonitoring(const SObvCoreExtendedId& id, int32_t& remaining) {
  return MovieTable().StopMonitoring(id, remaining);
}

// Completes a search by storing the item it found; GetNextRecordingItem returns it from then on.
int32_t CObvCoreMovieFile::SetNextRecordingItem(const SObvCoreExtendedId& id, const SObvCoreRecordingItem& item) {
  return MovieTable().SetNeighbour(id, true, item);
}

int32_t CObvCoreMovieFile::SetPreviousRecordingItem(const SObvCoreExtendedId& id, const SObvCoreRecordingItem& item) {
  return MovieTable().SetNeighbour(id, false, item);
}

int32_t CObvCoreMovieFile::SortAssociatedByOverlap(const SObvCoreExtendedId& id) {
  return MovieTable().SortAssociated(id, true);
}

int32_t CObvCoreMovieFile::SortAssociatedByDistance(const SObvCoreExtendedId& id) {
  return MovieTable().SortAssociated(id, false);
}

// Moved on at each step, so the list of request ids is not copied on its way into the table.
void CObvCoreMovieFile::AddPendingRequest(SPendingRecordingRequest request) { MovieTable().AddPending(std::move(request)); }

bool CObvCoreMovieFile::TakePendingRequest(int32_t requestId, SPendingRecordingRequest& request) {
  return MovieTable().TakePending(requestId, request);
}

bool CObvCoreMovieFile::TakePendingReply(int32_t requestId, SPendingRecordingRequest& request, bool& last) {
  return MovieTable().TakePendingReply(requestId, request, last);
}

// Takes the serial assigned when the entry was added, which a caller can read from the request
// that TakePendingReply copied out.
void CObvCoreMovieFile::DropPendingRequest(uint64_t serial) { MovieTable().DropPending(serial); }

int32_t CObvCoreMovieFile::SelectAssociatedRecording(const SObvCoreExtendedId& id, int32_t mode) {
  // Mode 0 puts the largest overlap first and mode 1 the smallest distance. Any other mode keeps
  // the order and answers OBV_OK without looking at the id.
  if (mode == 0) return MovieTable().SortAssociated(id, true);
  if (mode == 1) return MovieTable().SortAssociated(id, false);
  return OBV_OK;
}
