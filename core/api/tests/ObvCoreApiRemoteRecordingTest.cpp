/*
 * Two tests run the movie-file and audio-file interfaces against a fake recording server in the
 * same process and check both sides: the return codes and stored items, and the request targets
 * the server received. Loading opens a multipart stream, whose parts carry the playback handle
 * that later play and cue commands send back, so the first test waits for readiness before it
 * sends commands. The second test stores neighbours, an associated list and a pending request
 * under a loaded file's id. It then unloads and reloads the file to show that the stored state
 * went with it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/api/ObvCoreApiAudioFile.h"
#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreMovieFile.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/api/tests/RemoteReplyTestSupport.h"
#include "core/remote/tests/RemotePlaybackSupport.h"
#include "core/remote/tests/support/RecordingServerPeers.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/ObvCoreTime.h"

// Recordings of the recording system through the movie-file interface: loading by item, the
// playback a recording server streams, and the next, previous and associated recordings.

namespace {

// The defaults give the hour 10:00 to 11:00, which the neighbour test also uses as its reference
// range. The remote id is fixed at 77 on server "rs1"; callers that need another one overwrite
// RecordingID.RemoteId afterwards.
SObvCoreRecordingItem Item(int32_t access, int32_t localId, const char* start = "1-3-2026 10:00:00.000",
                           const char* end = "1-3-2026 11:00:00.000") {
  SObvCoreRecordingItem item;
  item.Access = access;
  item.RecordingID = SObvCoreExtendedId(localId, 77, "rs1");
  item.StartTime = ApiTime(start);
  item.StartAvailableTime = ApiTime(start);
  item.EndTime = ApiTime(end);
  return item;
}

// A server that streams parts naming playback 7 and accepts every command.
class CPlayingServer {
 public:
  // The 200 parts, 20 ms apart, keep the stream going for about four seconds, and hold is set for
  // after the last. The audio route names handle 8 instead of 7, so the two playbacks have
  // different handles.
  CPlayingServer() {
    std::string chunks;
    for (int32_t index = 1; index <= 200; ++index) {
      if (index > 1) chunks += ", ";
      // The backslashes are doubled because this text is pasted into the JSON of the routes: the
      // JSON parser, not the C++ compiler, must turn \r\n into line ends.
      chunks += "\"--frame\\r\\nContent-Type: image/h264idr\\r\\nContent-Length: 4\\r\\nIndex-Number: " +
                std::to_string(index) + "\\r\\nPlayback-Handle: 7\\r\\n\\r\\nabcd\\r\\n\"";
    }
    // The result is kept in a field because gtest's ASSERT macros can't be used in a constructor;
    // each test asserts Started before it goes on.
    Started = Server.Start(R"({"routes": {
        "/recording/image": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},
                             "chunks": [)" + chunks + R"(], "chunk_ms": 20, "hold": true},
        "/recording/frame": {"headers": {"Content-Type": "multipart/x-mixed-replace; boundary=frame"},
                             "chunks": ["--frame\r\nContent-Type: audio/g711\r\nContent-Length: 4\r\nIndex-Number: 1\r\nPlayback-Handle: 8\r\n\r\nabcd\r\n"],
                             "hold": true},
        "/recording/control": {"body": "Ok"}}})");
  }
  // The next request whose path is the given one.
  bool Next(const std::string& path, SServerRequest& request) {
    // Requests for other paths are taken and dropped while searching, so calls must follow the
    // order in which the requests were sent. The match is on the prefix, since targets carry a
    // query string.
    while (Server.NextRequest(request)) {
      if (request.Target.rfind(path, 0) == 0) return true;
    }
    return false;
  }

  CFakeRecordingServer Server;
  bool Started = false;
};

// Gives up after 500 tries of 20 ms, about ten seconds. It asks the movie-file interface, so an
// audio id needs its own loop.
bool WaitUntilReady(const SObvCoreExtendedId& id) {
  // The playback's handle comes with the stream's first part; nothing signals it.
  for (int32_t attempt = 0; attempt < 500; ++attempt) {
    if (CObvCoreApiMovieFile::IsPlaybackReady(id) == OBV_OK) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(RemoteRecordings, LoadingByItemPlaysOnlyWhatAServerStreams) {
  CPlayingServer server;
  ASSERT_TRUE(server.Started);
  CPlaybackServices seam(server.Server.Port());

  struct SCase {
    const char* Name;
    SObvCoreRecordingItem Item;
  };
  // Either condition alone is enough to refuse: access 2 with no local id, or access 1 with local
  // id 5. The id must then still have movie file 0.
  const SCase refused[] = {{"direct file access", Item(2, 0)}, {"a local recording", Item(1, 5)}};
  for (const SCase& c : refused) {
    SCOPED_TRACE(c.Name);
    SObvCoreExtendedId id;
    EXPECT_EQ(CObvCoreApiMovieFile::LoadRecording(id, c.Item, SObvCoreTime(), 0), OBV_ERR_PLAY_FILE_FAILED);
    EXPECT_EQ(id.MovieFileId, 0);
  }

  SObvCoreExtendedId id;
  // The last time is where playback starts, 10:30 within the 10:00 to 11:00 item, and it must show
  // up URL-encoded in the stream request.
  ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(id, Item(1, 0), "Gate", SObvCoreTime(), SObvCoreTime(),
                                                ApiTime("1-3-2026 10:30:00.000"), 0),
            OBV_OK);
  SServerRequest request;
  ASSERT_TRUE(server.Next("/recording/image", request));
  EXPECT_NE(request.Target.find("id=77&"), std::string::npos) << request.Target;
  EXPECT_NE(request.Target.find("&time=1-3-2026%2010%3A30%3A00.000"), std::string::npos) << request.Target;
  ASSERT_TRUE(WaitUntilReady(id));
  SObvCoreExtendedId attached;
  ASSERT_EQ(CObvCoreApiMovieFile::GetAttachedId2(id, attached), OBV_OK);
  EXPECT_EQ(attached.RemoteId, 77);
  SObvCoreTime start;
  ASSERT_EQ(CObvCoreApiMovieFile::GetStartTime(id, start), OBV_OK);
  EXPECT_EQ(start.Seconds, ApiTime("1-3-2026 10:00:00.000").Seconds) << "the item's available start";

  SObvCoreTime speed;
  // A span of 20000000 arrives at the server as speed=200, so 100000 units of the span make one
  // unit of the command's speed.
  CObvCoreUtility::SpanToApiTime(20000000, speed);
  ASSERT_EQ(CObvCoreApiMovieFile::PlayAtSpeed(id, speed), OBV_OK);
  // handle=7 comes from the stream's parts, not from the caller, which is why the readiness wait
  // has to come first.
  ASSERT_TRUE(server.Next("/recording/control", request));
  EXPECT_EQ(request.Target, "/recording/control?handle=7&command=play&speed=200");
  ASSERT_EQ(CObvCoreApiMovieFile::Cue(id, ApiTime("1-3-2026 10:45:00.000"), speed, false), OBV_OK);
  ASSERT_TRUE(server.Next("/recording/control", request));
  EXPECT_EQ(request.Target, "/recording/control?handle=7&command=cue&time=1-3-2026%2010%3A45%3A00.000&speed=200");
  EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);

  // The audio table plays a server's sound the same way.
  SObvCoreExtendedId audio;
  EXPECT_EQ(CObvCoreApiAudioFile::LoadRecording(audio, Item(2, 0), "", SObvCoreTime(), SObvCoreTime(), SObvCoreTime(), 0),
            OBV_ERR_PLAY_FILE_FAILED);
  ASSERT_EQ(CObvCoreApiAudioFile::LoadRecording(audio, Item(1, 0), "", SObvCoreTime(), SObvCoreTime(), SObvCoreTime(), 0),
            OBV_OK);
  ASSERT_TRUE(server.Next("/recording/frame", request));
  EXPECT_EQ(request.Target.rfind("/recording/frame?id=77&timeout=60000&", 0), 0u) << request.Target;
  bool ready = false;
  for (int32_t attempt = 0; attempt < 500 && !ready; ++attempt) {
    ready = CObvCoreApiAudioFile::IsPlaybackReady(audio) == OBV_OK;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ready);
  EXPECT_EQ(CObvCoreApiAudioFile::UnloadFile(audio), OBV_OK);
}

// The next and previous items a server's answer stores, forgotten with the file; the
// associated list in the two orders.
TEST(RemoteRecordings, NeighboursAndAssociatedRecordings) {
  CPlayingServer server;
  ASSERT_TRUE(server.Started);
  CPlaybackServices seam(server.Server.Port());
  SObvCoreExtendedId id;
  ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(id, Item(1, 0), SObvCoreTime(), 0), OBV_OK);

  SObvCoreRecordingItem found;
  // Nothing has been stored yet, so the lookup fails; further down, storing a next item must leave
  // the previous one absent.
  EXPECT_EQ(CObvCoreApiMovieFile::GetNextRecordingItem(id, found), OBV_ERR_PLAY_NOT_EXIST_NEXT_PREVOUS_RECORDING);
  SObvCoreRecordingItem next = Item(1, 0, "1-3-2026 11:00:00.000", "1-3-2026 12:00:00.000");
  next.RecordingID.RemoteId = 78;
  ASSERT_EQ(CObvCoreMovieFile::SetNextRecordingItem(id, next), OBV_OK);
  ASSERT_EQ(CObvCoreApiMovieFile::GetNextRecordingItem(id, found), OBV_OK);
  EXPECT_EQ(found.RecordingID.RemoteId, 78);
  EXPECT_EQ(CObvCoreApiMovieFile::GetPreviousRecordingItem(id, found), OBV_ERR_PLAY_NOT_EXIST_NEXT_PREVOUS_RECORDING);

  // Against the loaded 10:00 to 11:00.
  struct SEntry {
    int32_t Id;
    const char* Start;
    const char* End;
  };
  // Distance is the mean of the start and end differences: entry 1 starts 50 minutes later and
  // ends 30 later, giving 40. Entries 1 and 4 tie on overlap, 1 and 5 on distance, so both tie
  // rules are exercised.
  const SEntry entries[] = {
      {1, "1-3-2026 10:50:00.000", "1-3-2026 11:30:00.000"},  // overlap 10 min, distance 40 min
      {2, "1-3-2026 10:00:00.000", "1-3-2026 10:40:00.000"},  // overlap 40 min, distance 10 min
      {3, "1-3-2026 09:00:00.000", "1-3-2026 12:00:00.000"},  // overlap 60 min, distance 60 min
      {4, "1-3-2026 10:20:00.000", "1-3-2026 10:30:00.000"},  // overlap 10 min, distance 25 min
      {5, "1-3-2026 10:30:00.000", "1-3-2026 11:50:00.000"},  // overlap 30 min, distance 40 min
  };
  std::vector<SObvCoreRecordingItem> list;
  for (const SEntry& entry : entries) {
    SObvCoreRecordingItem item = Item(1, 0, entry.Start, entry.End);
    item.RecordingID.RemoteId = entry.Id;
    list.push_back(item);
  }
  struct SOrder {
    const char* Name;
    int32_t (*Sort)(const SObvCoreExtendedId&);
    std::vector<int32_t> Ids;
  };
  const SOrder orders[] = {
      {"overlap, ties in reverse", &CObvCoreMovieFile::SortAssociatedByOverlap, {3, 2, 5, 4, 1}},
      {"distance, ties in order", &CObvCoreMovieFile::SortAssociatedByDistance, {2, 4, 1, 5, 3}},
  };
  for (const SOrder& order : orders) {
    SCOPED_TRACE(order.Name);
    // The list is set afresh for each order, because ties depend on the incoming order. Left
    // sorted by overlap, 5 would stand before 1, and a distance sort that keeps ties in order
    // would give 5, 1 instead of 1, 5.
    ASSERT_EQ(CObvCoreApiMovieFile::SetAssociatedRecordingList(id, list), OBV_OK);
    ASSERT_EQ(order.Sort(id), OBV_OK);
    std::vector<SObvCoreRecordingItem> sorted;
    ASSERT_EQ(CObvCoreApiMovieFile::GetAssociatedRecordingList(id, sorted), OBV_OK);
    std::vector<int32_t> ids;
    for (const SObvCoreRecordingItem& item : sorted) ids.push_back(item.RecordingID.RemoteId);
    EXPECT_EQ(ids, order.Ids);
  }
  int32_t count = 0;
  ASSERT_EQ(CObvCoreApiMovieFile::GetAssociatedRecordingCount(id, count), OBV_OK);
  EXPECT_EQ(count, 5);

  // Pending queries go with their file.
  SPendingRecordingRequest pending;
  pending.Id = id;
  pending.RequestIds = {41};
  CObvCoreMovieFile::AddPendingRequest(pending);
  ASSERT_EQ(CObvCoreApiMovieFile::UnloadFile(id), OBV_OK);
  // Request 41 was registered under the file's id, so unloading the file must have removed it and
  // there is nothing left to take.
  EXPECT_FALSE(CObvCoreMovieFile::TakePendingRequest(41, pending));

  SObvCoreExtendedId again;
  ASSERT_EQ(CObvCoreApiMovieFile::LoadRecording(again, Item(1, 0), SObvCoreTime(), 0), OBV_OK);
  // The new load must get the same movie file number; only then does the next check prove that the
  // old next item, 78, was cleared rather than merely stored under another number.
  ASSERT_EQ(again.MovieFileId, id.MovieFileId);
  EXPECT_EQ(CObvCoreApiMovieFile::GetNextRecordingItem(again, found), OBV_ERR_PLAY_NOT_EXIST_NEXT_PREVOUS_RECORDING);
  EXPECT_EQ(CObvCoreApiMovieFile::UnloadFile(again), OBV_OK);
}

}  // namespace
