// Recordings started and stopped here or on a recording server, and the servers' active
// recordings.

#include <algorithm>
#include <cstdlib>

#include "core/device/Device.h"
#include "core/device/DeviceCategory.h"
#include "core/managers/DeviceManager.h"
#include "core/managers/RemotePcServices.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/NotifyRouter.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/TextRoutines.h"
#include "core/storage/StorageLocationManager.h"

namespace {

// Turns a trigger into the letter used in request paths and in the servers' replies. The values
// are single bits: 1 gives M, 16 gives E, while 0, 8 or a combination such as 3 gives an empty
// text.
const char* TriggerLetter(int32_t trigger) {
  switch (trigger) {
    case 1: return "M";
    case 2: return "S";
    case 4: return "A";
    case 16: return "E";
    default: return "";
  }
}

// Inverts TriggerLetter by trying each trigger that has a letter, so a new letter must be added
// there and to this list. An unknown or empty letter gives 0, which makes
// AnswerActiveRecordingsQuery leave the recording out.
int32_t TriggerOfLetter(const CStdStr& letter) {
  for (const int32_t trigger : {1, 2, 4, 16}) {
    if (letter == TriggerLetter(trigger)) return trigger;
  }
  return 0;
}

// A server's recording carries the server in its id; a recording of this PC has a local id,
// or none yet while its row waits for a busy or missing database.
bool IsLocalItem(const SRecordingItem& item) { return item.ID.LocalId != 0 || item.ID.ServerName.empty(); }

bool StopLocalRecorder(const SRecordingItem& item) {
  CDevice* device = FindDeviceGlobal(item.Device, false);
  return device != nullptr && device->DeleteRecorder(item.RecorderId);
}

// A request whose completion nobody waits for.
bool SendToServer(const CStdStr& server, const CStdStr& path) {
  IRemotePcServices* services = GetRemotePcServices();
  return services != nullptr && services->SendMessengerCommand(server.c_str(), path.c_str(), "") != -1;
}

// Reads a leading decimal number and ignores what follows it: "12ab" gives 12. Without a digit it
// returns false and leaves value untouched.
bool ParseInt(const CStdStr& text, int32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

}  // namespace

// Starts on this PC or asks the server. A device without a local id is remote; one with both ids
// is remote only when no storage location here takes this trigger. With LocalId 5 and RemoteId 9
// and no such location, the server is asked with id=9. For a server, true means only that the
// request was handed over.
bool CStorageLocationManager::StartRecording(const STypedExtendedId& device, int32_t trigger, int32_t interval,
                                             int32_t second) {
  const bool remote =
      device.LocalId == 0 || (device.RemoteId != 0 && GetAvailableStorageLocation(device, trigger).IsEmpty());
  if (!remote) {
    // The copy drops the server half, so the device is looked up by its local id alone.
    STypedExtendedId local = device;
    local.RemoteId = 0;
    local.ServerName.clear();
    CDevice* found = FindDeviceGlobal(local, false);
    return found != nullptr && RestartRecorder(*found, trigger, interval, second);
  }
  CStdStr path;
  path.Format("/recording/start?id=%ld&interval=%d", static_cast<long>(device.RemoteId), interval);
  return SendToServer(device.ServerName, path);
}

// Replaces the recorders of this trigger instead of adding to them. The old ones are deleted
// first, so they are gone even when the new one cannot be added.
bool CStorageLocationManager::RestartRecorder(CDevice& device, int32_t trigger, int32_t interval, int32_t second) {
  device.DeleteRecorders(trigger, true);
  const CDateTime now = CDateTime::Now();
  const CTimeInterval duration = trigger == 1 ? CTimeInterval(0, 0, 0, 0, 3, 0) : CTimeInterval();
  // now and duration are locals passed by address, so the pointers are good only during this call.
  return device.AddRecorder(interval, second, trigger, &now, &duration, nullptr, nullptr, 0, 0) != 0;
}

// The item's own id decides between here and a server, but the request goes to the server named by
// its device; without that name there is nobody to ask.
bool CStorageLocationManager::StopRecording(const SRecordingItem& item) {
  if (IsLocalItem(item)) return StopLocalRecorder(item);
  if (item.Device.ServerName.empty()) return false;
  CStdStr path;
  path.Format("/recording/stop?id=%ld&trigger=%s&handle=%d", static_cast<long>(item.Device.RemoteId),
              TriggerLetter(item.Trigger), item.RecorderId);
  return SendToServer(item.Device.ServerName, path);
}

// Puts neighbouring items of one server into one request. Only neighbours are joined: servers A,
// A, B, A make three requests, so a list sorted by server sends the fewest. The first failure ends
// the loop, and stops already made are not undone.
bool CStorageLocationManager::StopRecordingItems(const std::vector<SRecordingItem>& items) {
  CStdStr server;
  CStdStr path;
  // No path means nothing is waiting to be sent, which counts as success; an empty or purely local
  // list therefore returns true.
  const auto send = [&]() { return path.empty() || SendToServer(server, path); };
  for (const SRecordingItem& item : items) {
    if (IsLocalItem(item)) {
      if (!StopLocalRecorder(item)) return false;
      continue;
    }
    // The batch must go out before server is overwritten below, as it still names the batch's
    // receiver.
    if (!path.empty() && item.Device.ServerName != server) {
      if (!send()) return false;
      path.clear();
    }
    if (path.empty()) {
      server = item.Device.ServerName;
      path = "/recording/stop";
    }
    // The path equals the bare command only before its first item, which picks the separator: two
    // items give /recording/stop?id=7&trigger=M&handle=1,id=8&trigger=S&handle=2.
    path.AppendFormat("%cid=%ld&trigger=%s&handle=%d", path == "/recording/stop" ? '?' : ',',
                      static_cast<long>(item.Device.RemoteId), TriggerLetter(item.Trigger), item.RecorderId);
  }
  return send();
}

// Works in two steps. With collect false it returns the local items and sends a query to each
// answering server; with collect true it adds what has been answered so far. The result tells
// whether the list is complete, so false after sending means that replies are still to come.
bool CStorageLocationManager::GetActiveRecordingItems(std::vector<SRecordingItem>& items, bool includeRemote,
                                                      bool collect) {
  {
    CSimpleLockGuard guard(GetDeviceDeletionLock());
    items = m_ActiveItems;
  }
  if (!includeRemote) return true;
  if (collect) {
    CSimpleLockGuard guard(m_QueryLock);
    bool allAnswered = true;
    for (const SRemoteActiveRecordingQuery& query : m_Queries) {
      // The loop goes on past an unanswered query, so a partial list still holds every answer
      // received. A failed query counts as answered and adds no items.
      if (!query.Answered) {
        allAnswered = false;
        continue;
      }
      items.insert(items.end(), query.Items.begin(), query.Items.end());
    }
    return allAnswered;
  }
  {
    CSimpleLockGuard guard(m_QueryLock);
    // Forgetting the previous round makes its late replies harmless: their job ids no longer match
    // a query.
    m_Queries.clear();
  }
  IRemotePcServices* services = GetRemotePcServices();
  if (services == nullptr) return true;
  bool sent = false;
  for (const CStdStr& address : services->GetAnsweringServerAddresses()) {
    // Held across the sending, so a quick reply finds its query.
    CSimpleLockGuard guard(m_QueryLock);
    const int32_t jobId = services->SendMessengerCommandNotifying(address.c_str(), "/recording/active", "", 33, 34);
    // A server the request could not be handed to gets no query, so the round does not wait for
    // it.
    if (jobId == -1) continue;
    SRemoteActiveRecordingQuery query;
    query.JobId = jobId;
    query.Server = address;
    m_Queries.push_back(query);
    sent = true;
  }
  return !sent;
}

std::vector<CStdStr> CStorageLocationManager::GetActiveRecordingFailures() {
  CSimpleLockGuard guard(m_QueryLock);
  std::vector<CStdStr> failures;
  for (const SRemoteActiveRecordingQuery& query : m_Queries) {
    if (!query.Failure.empty()) failures.push_back(query.Failure);
  }
  return failures;
}

// Skipped recordings are not failures: a query that has them can still end its round with 4104.
std::vector<CStdStr> CStorageLocationManager::GetActiveRecordingSkips() {
  CSimpleLockGuard guard(m_QueryLock);
  std::vector<CStdStr> skips;
  for (const SRemoteActiveRecordingQuery& query : m_Queries)
    skips.insert(skips.end(), query.Skipped.begin(), query.Skipped.end());
  return skips;
}

void CStorageLocationManager::OnActiveRecordingsReply(int32_t jobId, bool failed, uint16_t data) {
  // The end is posted with the query lock released: its listeners read the query.
  const int32_t end = AnswerActiveRecordingsQuery(jobId, failed);
  if (end != 0) NotifyPost(this, 2, 13, end, data, "");
}

// Stores one server's answer and returns 0 until the round is complete, then 4104, or 4105 when a
// query failed. The query lock is held throughout, which keeps the iterator valid for the lambdas
// below.
int32_t CStorageLocationManager::AnswerActiveRecordingsQuery(int32_t jobId, bool failed) {
  CSimpleLockGuard guard(m_QueryLock);
  auto query = std::find_if(m_Queries.begin(), m_Queries.end(),
                            [&](const SRemoteActiveRecordingQuery& each) { return each.JobId == jobId; });
  // A repeated reply is ignored, so its recordings are not listed twice.
  if (query == m_Queries.end() || query->Answered) return 0;
  const auto end = [&]() {
    query->Answered = true;
    if (!std::all_of(m_Queries.begin(), m_Queries.end(),
                     [](const SRemoteActiveRecordingQuery& each) { return each.Answered; }))
      return 0;
    // The whole round is judged, not just the last reply: if the first of three servers failed,
    // the third one's good answer still ends in 4105.
    const bool anyFailed = std::any_of(m_Queries.begin(), m_Queries.end(),
                                       [](const SRemoteActiveRecordingQuery& each) { return !each.Failure.empty(); });
    return anyFailed ? 4105 : 4104;
  };
  // Nothing of a wrong answer is listed, and whoever waits is told what was wrong.
  const auto fail = [&](const CStdStr& why) {
    query->Items.clear();
    query->Failure = "the server " + query->Server + " " + why;
    if (CLogRouter* log = CLogRouter::GetInstance())
      log->Log(this, ("OnNotify: Active recordings: " + query->Failure).c_str(), eLogError);
    return end();
  };

  IRemotePcServices* services = GetRemotePcServices();
  CStdStr reply;
  CStdStr serverText;
  CStdStr failure;
  // Fetched even when failed is set, because the failure text it may give is preferred to the
  // general words.
  const bool result = services != nullptr && services->WaitForJobResult(jobId, reply, serverText, failure);
  if (failed) return fail(failure.empty() ? CStdStr("gave no answer") : failure);
  if (!result) return fail("gave no answer");
  // A connection closed before a byte came ends the request like an empty reply.
  if (reply.empty()) return fail("answered wrongly: the reply is empty");
  // The lowered copy serves only the search for the tags; the original is parsed, so names and
  // values keep their case.
  const CStdStr lower = ToLowerText(reply.c_str());
  const size_t open = lower.find("<xml>");
  CStructuredElement root;
  if (open == CStdStr::npos || lower.find("</xml>", open) == CStdStr::npos ||
      !root.ImportFromXml(reply.c_str()) || ToLowerText(root.GetName().c_str()) != "xml")
    return fail("answered wrongly: the reply is not XML");
  CStructuredElement* server = root.FindChild("server");
  if (server == nullptr) return fail("answered wrongly: the reply has no server element");
  CStdStr address = server->GetAttribute("IP");
  if (address != serverText) address = serverText;
  if (address.empty()) return fail("answered wrongly: the reply names no server address");

  // A reply without this element is a valid answer with no recordings.
  if (const CStructuredElement* recordings = server->FindChild("Recordings", true)) {
    for (int32_t index = 0; index < recordings->GetChildCount(); ++index) {
      const CStructuredElement* recording = recordings->GetChild(index);
      if (recording->GetName() != "Recording") continue;
      int32_t handle = 0;
      int32_t recordingId = 0;
      int32_t deviceId = 0;
      CDateTime start;
      const int32_t trigger = TriggerOfLetter(recording->GetChildText("Trigger"));
      const CStdStr startText = recording->GetChildText("StartTime");
      const int32_t startFields = start.ParseFormatted(startText.c_str(), "%D-%O-%Y %H:%M:%S", true);
      if (startFields < 0) {
        // Left out like any recording that cannot be read, but said: the server records it.
        query->Skipped.push_back("ID=" + recording->GetChildText("RecordingID") + ", StartTime=\"" + startText +
                                 "\" is no date");
        continue;
      }
      // All six date fields, a known trigger and the three numbers are required; StopRecording
      // later sends the device id, trigger and handle back to the server.
      if (!ParseInt(recording->GetChildText("Handle"), handle) ||
          !ParseInt(recording->GetChildText("RecordingID"), recordingId) ||
          !ParseInt(recording->GetChildText("DeviceID"), deviceId) || trigger == 0 || startFields != 6)
        continue;
      SRecordingItem item;
      // Only the low eight bits are kept: a handle of 258 becomes 2.
      item.RecorderId = static_cast<uint8_t>(handle & 0xFF);
      // A zero local id with a server name makes IsLocalItem false, so stopping this item goes to
      // the server.
      item.ID = SObvCoreDeviceId(0, recordingId, address.c_str());
      item.Device = STypedExtendedId(SObvCoreDeviceId(0, deviceId, address.c_str()), 0);
      item.Trigger = trigger;
      item.StartTime = start;
      // A device of this PC shown from that server, recording only there, lends its key.
      for (const int32_t category : {eDeviceCategoryCamera, eDeviceCategoryAudio}) {
        CDeviceManager* manager = GetDeviceManager(category);
        if (manager == nullptr) continue;
        STypedExtendedId key;
        {
          // The device pointer is used only under the list lock; the key is copied out so that the
          // storage lookup runs without it.
          CReadLockGuard list(manager->GetListLock());
          CDevice* device = manager->FindDeviceByRemoteId(deviceId, address.c_str());
          if (device == nullptr) continue;
          key = device->GetTypedExtendedId();
        }
        if (!GetAvailableStorageLocation(key, trigger).IsEmpty()) continue;
        item.Device = key;
        break;
      }
      query->Items.push_back(item);
    }
  }
  return end();
}
