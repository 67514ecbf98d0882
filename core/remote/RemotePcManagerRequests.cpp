// The one-shot requests to a recording server. None waits for its reply: the reply comes
// as (job id, 2, 13, ok or error NotifyID).

#include <cctype>
#include <cstdio>
#include <utility>

#include "core/device/DeviceStorageLocations.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/remote/RemotePcInterrogator.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/StructuredElement.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// The blank between date and time is why a time put into a query goes through QueryTime, which
// encodes it; in an XML attribute the same pattern is written unencoded.
constexpr const char* kTimePattern = "%D-%O-%Y %H:%M:%S";

// Every value of a query is encoded on its own (a blank as "%20"), so that no "&" or "=" in a
// caller's text starts another parameter; the server decodes it.
CStdStr QueryValue(const CStdStr& text) { return UrlEncodeComponent(text.c_str()); }

CStdStr QueryTime(const CDateTime& time) { return QueryValue(time.Format(kTimePattern, true)); }

// Works on its own copy, so the caller's text stays as it was. The cast to unsigned char is needed
// because tolower is undefined for negative values other than EOF, which a signed char yields for
// bytes above 127.
CStdStr LoweredText(CStdStr text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

CStdStr Number(long value) {
  // Room for the longest 64-bit value: "-9223372036854775808" has 20 characters, 21 with the
  // terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return text;
}

// Appends an element of the name whose "ID" is the items' remote ids joined by ",".
void AddRecordingIds(CStructuredElement& xml, const char* name, const std::vector<SRecordingItem>& items) {
  // Items with the remote ids 12 and 15 give ID="12,15". An empty vector still adds the element,
  // with an empty ID.
  CStdStr ids;
  for (const SRecordingItem& item : items) {
    if (!ids.empty()) ids += ",";
    ids += Number(item.ID.RemoteId);
  }
  // The name comes from the caller because the requests differ in case: "Recording" for alarms,
  // "recording" for file paths and deletion. XML names are case-sensitive, so the spellings are
  // not interchangeable.
  CStructuredElement recording(name);
  recording.AddAttribute("ID", ids.c_str());
  xml.AddChild(recording);
}

CStdStr Body(const CStructuredElement& xml) { return xml.ExportToXml(0); }

// The tokens of the set bits, in the table's order, joined by ",".
CStdStr MaskText(int32_t mask, std::initializer_list<std::pair<int32_t, const char*>> tokens) {
  // One bit may carry several tokens, since its text is appended unsplit: with the trigger table
  // of RequestRecordingLists, mask 5 (1 + 4) becomes "M,A,P". Bits that are not in the table add
  // nothing.
  CStdStr text;
  for (const auto& [bit, token] : tokens) {
    if ((mask & bit) == 0) continue;
    if (!text.empty()) text += ",";
    text += token;
  }
  return text;
}

void AppendIfSent(std::vector<int32_t>& jobs, int32_t id) {
  // An id of -1 stands for a request that was not sent, so no caller gets a job in its list for
  // which no reply can come.
  if (id != -1) jobs.push_back(id);
}

// The job of a single request, none when it was not sent.
std::vector<int32_t> SentJobs(int32_t id) {
  std::vector<int32_t> jobs;
  AppendIfSent(jobs, id);
  return jobs;
}

}  // namespace

// The common way out for the requests to a named server; RequestRecordingLists goes through
// SendMessengerCommandThrough instead, because it has already chosen the interrogator. The return
// value is the job id under which the reply is announced with okNotifyId or errorNotifyId, or -1.
// Calls without a timeout take the default of the declaration.
int32_t CRemotePcManager::Send(const char* server, const CStdStr& path, const CStdStr& body, int32_t okNotifyId,
                               int32_t errorNotifyId, int32_t timeoutMs) {
  const CDataArray data(body.c_str());
  return SendMessengerCommand(server, path.c_str(), timeoutMs, data, true, okNotifyId, errorNotifyId,
                              CMultiArray<CDataArray>());
}

int32_t CRemotePcManager::RestoreRecording(const SObvCoreDeviceId& recording, const CDateTime& start,
                                           const CDateTime& end) {
  // Start and end are encoded separately, while the "&" and "=" around them stay literal and so
  // still divide the parameters.
  const CStdStr path = "/recording/restore?recording=" + Number(recording.RemoteId) + "&start=" + QueryTime(start) +
                       "&end=" + QueryTime(end);
  // The four restore and unrestore requests share the notify ids 5 and 6, so a listener can tell
  // their replies apart only by the job id returned here.
  return Send(recording.ServerName.c_str(), path, CStdStr(), 5, 6);
}

int32_t CRemotePcManager::RestoreRecordingDetail(const SObvCoreDeviceId& recording, const SObvCoreDeviceId& detail) {
  // A detail is addressed as server name and local id. Only the name is encoded; the ":" is added
  // afterwards and stays a literal separator, as in "recordingdetail=HOST:7".
  const CStdStr path = "/recording/restore?recording=" + Number(recording.RemoteId) +
                       "&recordingdetail=" + QueryValue(detail.ServerName) + ":" + Number(detail.LocalId);
  return Send(recording.ServerName.c_str(), path, CStdStr(), 5, 6);
}

int32_t CRemotePcManager::UnrestoreRecording(const SObvCoreDeviceId& recording, const CDateTime& start,
                                             const CDateTime& end) {
  const CStdStr path = "/recording/unrestore?recording=" + Number(recording.RemoteId) +
                       "&start=" + QueryTime(start) + "&end=" + QueryTime(end);
  return Send(recording.ServerName.c_str(), path, CStdStr(), 5, 6);
}

int32_t CRemotePcManager::UnrestoreRecordingDetail(const SObvCoreDeviceId& recording, int32_t detail) {
  // Unlike RestoreRecordingDetail, this request names the detail by its number alone, without a
  // server name before it.
  const CStdStr path =
      "/recording/unrestore?recording=" + Number(recording.RemoteId) + "&recordingdetail=" + Number(detail);
  return Send(recording.ServerName.c_str(), path, CStdStr(), 5, 6);
}

std::vector<int32_t> CRemotePcManager::RequestArchiveJobLists() {
  std::vector<int32_t> jobs;
  // The list lock is held for the whole walk, because the interrogators and their ports are used
  // through plain pointers until the last request is handed over.
  CReadLockGuard guard(m_ListLock);
  for (CRemotePcInterrogator* interrogator : Interrogators(true)) {
    CTcpIpPort* port = GetInterrogatorTcpPort(interrogator);
    if (port == nullptr) continue;
    jobs.push_back(Send(port->GetServerName().c_str(), "/recording/archivejoblist", CStdStr(), 9, 10));
  }
  return jobs;
}

std::vector<int32_t> CRemotePcManager::RequestGenericImage(const SObvCoreDeviceId& device, const char* typeName,
                                                           const char* firmwareVersion) {
  // Both texts are lowered before they are encoded; the other way round, the hex digits of the
  // escapes would be lowered too. A null pointer counts as an empty text, so both parameters are
  // present in either case.
  const CStdStr path = "/device/genericimage?typename=" + QueryValue(LoweredText(typeName != nullptr ? typeName : "")) +
                       "&firmwareversion=" + QueryValue(LoweredText(firmwareVersion != nullptr ? firmwareVersion : ""));
  return SentJobs(Send(device.ServerName.c_str(), path, CStdStr(), 38, 39));
}

std::vector<int32_t> CRemotePcManager::RequestCameraGroups(const char* server) {
  return SentJobs(Send(server, "/cameragroup/get?", CStdStr(), kCameraGroupsReceived, kCameraGroupsFailed));
}

std::vector<int32_t> CRemotePcManager::SendCameraGroups(const char* server) {
  CStructuredElement xml("xml");
  // The groups are loaded and written for this one server. When LoadCameraGroups returns false,
  // the request still goes out, with an "xml" element that has no groups in it.
  SCameraGroup groups;
  if (LoadCameraGroups(server, groups)) groups.ExchangeXml(xml, false, true, server);
  return SentJobs(Send(server, "/cameragroup/set?", Body(xml), 46, 47));
}

int32_t CRemotePcManager::RequestStorageSetting(const char* server) {
  return Send(server, "/storagesetting/get?", CStdStr(), 48, 49);
}

int32_t CRemotePcManager::SendStorageSetting(const char* server, bool cleanupEnabled,
                                             const CDateTime& cleanupStart, int32_t storageMode) {
  CStructuredElement xml("xml");
  CStructuredElement setting("StorageSetting");
  // The flag travels as 1 or 0; the cast picks the integer form of AddAttribute.
  setting.AddAttribute("CleanupEnable", static_cast<int32_t>(cleanupEnabled ? 1 : 0));
  setting.AddAttribute("CleanupStartTime", cleanupStart.Format(kTimePattern, false).c_str());
  setting.AddAttribute("StorageMode", storageMode);
  xml.AddChild(setting);
  return Send(server, "/storagesetting/set?", Body(xml), 50, 51);
}

int32_t CRemotePcManager::RequestServerTime(const char* server) {
  return Send(server, "/servertime/get?", CStdStr(), 70, 71);
}

int32_t CRemotePcManager::RequestRecordCount(const char* server) {
  // The same path is also used by RequestSystemAlertRecordCount and RequestSystemAlertSetting. The
  // notify ids alone (68 and 69 here, 52 and 53, 64 and 65 there) tell the listener which of the
  // three questions was asked, so they must stay distinct.
  return Send(server, "/systemalertsetting/get?", CStdStr(), 68, 69);
}

CStdStr CRemotePcManager::SystemAlertBody() {
  // Body shared by SendSystemAlertRecordCount and SendSystemAlertSetting, so either one transmits
  // the switches as well as the counts. The switches and the RecordCount limit come from the
  // settings, the current and maximum counts from the manager's own members.
  const SSystemAlertSettings settings = GetSystemAlertSettings();
  CStructuredElement alert("SystemAlert");
  alert.AddAttribute("UseVideoLoss", settings.UseVideoLoss);
  alert.AddAttribute("UseDiskUsage", settings.UseDiskUsage);
  alert.AddAttribute("UseRecordCount", settings.UseRecordCount);
  alert.AddAttribute("UseSystemError", settings.UseSystemError);
  alert.AddAttribute("RecordCount", settings.RecordCount);
  alert.AddAttribute("CurrentRecordCount", m_CurrentRecordCount);
  alert.AddAttribute("MaximumRecordCount", m_MaximumRecordCount);
  CStructuredElement xml("xml");
  xml.AddChild(alert);
  return Body(xml);
}

int32_t CRemotePcManager::RequestSystemAlertRecordCount(const char* server) {
  return Send(server, "/systemalertsetting/get?", CStdStr(), 52, 53);
}

int32_t CRemotePcManager::SendSystemAlertRecordCount(const char* server) {
  return Send(server, "/systemalertsetting/set?", SystemAlertBody(), 54, 55);
}

int32_t CRemotePcManager::RequestSystemAlertSetting(const char* server) {
  return Send(server, "/systemalertsetting/get?", CStdStr(), 64, 65);
}

int32_t CRemotePcManager::SendSystemAlertSetting(const char* server) {
  return Send(server, "/systemalertsetting/set?", SystemAlertBody(), 66, 67);
}

int32_t CRemotePcManager::RequestRecordingAlarmInfo(const char* server,
                                                    const std::vector<SRecordingItem>& items) {
  CStructuredElement xml("xml");
  AddRecordingIds(xml, "Recording", items);
  return Send(server, "/recording/alarm?", Body(xml), kRecordingAlarmsReceived, 57);
}

std::vector<int32_t> CRemotePcManager::RequestRecordingFilePaths(const char* server,
                                                                 const std::vector<SRecordingItem>& items,
                                                                 const CDateTime& markIn, const CDateTime& markOut) {
  CStructuredElement xml("xml");
  // The marks and the ids are sibling elements under "xml": one "marktime" for the whole request,
  // then one "recording" holding the joined ids, so the same time span goes with all the items.
  CStructuredElement marks("marktime");
  marks.AddAttribute("markin", markIn.Format(kTimePattern, true).c_str());
  marks.AddAttribute("markout", markOut.Format(kTimePattern, true).c_str());
  xml.AddChild(marks);
  AddRecordingIds(xml, "recording", items);
  return SentJobs(Send(server, "/recording/getfilepath?", Body(xml), 62, 63));
}

std::vector<int32_t> CRemotePcManager::RequestRecordingLists(const std::vector<STypedExtendedId>& keys,
                                                             const CDateTime& start, const CDateTime& end,
                                                             int32_t triggerMask, int32_t alarmTypeMask,
                                                             int32_t timeoutMs) {
  // A mask with none of these four bits gives an empty text, and the trigger parameter is then
  // left out below.
  const CStdStr triggers = MaskText(triggerMask, {{1, "M"}, {2, "S"}, {4, "A,P"}, {16, "E,P"}});
  CStdStr times;
  // The end counts only together with a start: a zero start drops the time parameter altogether,
  // and a start without an end is sent as a single time. The "," between the two is added after
  // encoding.
  if (!start.IsZero()) {
    times = QueryTime(start);
    if (!end.IsZero()) times += "," + QueryTime(end);
  }
  // 31 is 1 + 2 + 4 + 8 + 16, all the types of the table, and is sent as no filter at all. A mask
  // of 0 also ends in an empty text and so in the same request.
  const CStdStr alarmTypes =
      alarmTypeMask == 31 ? CStdStr()
                          : MaskText(alarmTypeMask, {{1, "CIN"}, {2, "SIN"}, {4, "RVMD"}, {8, "CVMD"}, {16, "WQZ"}});

  std::vector<int32_t> jobs;
  // Each device's list is asked of the server that lists the device: two servers on one host
  // are told apart by what each lists, not by the host's name.
  std::vector<std::pair<STypedExtendedId, CRemotePcInterrogator*>> remaining;
  {
    CReadLockGuard guard(m_ListLock);
    for (const STypedExtendedId& key : keys) {
      CRemotePcInterrogator* interrogator =
          FindInterrogatorOfKey(SObvCoreDeviceId(0, key.RemoteId, key.ServerName.c_str()), true, nullptr);
      // Falls back to the server's name when no interrogator is found by the device key. The
      // result may still be null; the pair is kept, and the server name is passed along with it
      // when sending.
      if (interrogator == nullptr) interrogator = FindInterrogator(key.ServerName.c_str(), true);
      remaining.emplace_back(key, interrogator);
    }
  }
  while (!remaining.empty()) {
    // Copied, not referenced, because the next line erases the front element. That erase also
    // guarantees that the loop ends, as each round removes at least one key.
    const auto [first, interrogator] = remaining.front();
    remaining.erase(remaining.begin());
    CStdStr path = "/recording/list?device=" + Number(first.RemoteId);
    // Gathers the later keys with the same interrogator and server name into this request. Devices
    // 3 and 5 of one server and 4 of another become two requests, "device=3,5" and "device=4".
    // erase returns the next position, so key advances only in the other branch.
    for (auto key = remaining.begin(); key != remaining.end();) {
      if (key->second == interrogator && key->first.ServerName == first.ServerName) {
        path += "," + Number(key->first.RemoteId);
        key = remaining.erase(key);
      } else {
        ++key;
      }
    }
    if (!triggers.empty()) path += "&trigger=" + triggers;
    if (!times.empty()) path += "&time=" + times;
    if (!alarmTypes.empty()) path += "&alarmtype=" + alarmTypes;
    path += "&include=details";
    AppendIfSent(jobs, SendMessengerCommandThrough(interrogator, first.ServerName.c_str(), path.c_str(), timeoutMs,
                                                   CDataArray(), true, kRecordingListReceived, 4,
                                                   CMultiArray<CDataArray>()));
  }
  return jobs;
}

std::vector<int32_t> CRemotePcManager::ProtectRecordings(const char* server, std::vector<SRecordingItem>& items,
                                                         bool protect) {
  CStructuredElement xml("xml");
  for (SRecordingItem& item : items) {
    // One element per recording, each with its own Protect value, instead of the joined ids that
    // the other recording requests use.
    CStructuredElement recording("Recording");
    recording.AddAttribute("ID", Number(item.ID.RemoteId).c_str());
    recording.AddAttribute("Protect", static_cast<int32_t>(protect ? 1 : 0));
    xml.AddChild(recording);
    // The caller's items are changed at once, before the server has answered and whether or not
    // the request goes out; a refusal arrives only later, as 59.
    item.Protect = protect;
  }
  return SentJobs(Send(server, "/recording/protect?", Body(xml), 58, 59));
}

std::vector<int32_t> CRemotePcManager::DeleteRecordings(const char* server, const std::vector<SRecordingItem>& items) {
  CStructuredElement xml("xml");
  AddRecordingIds(xml, "recording", items);
  return SentJobs(Send(server, "/recording/delete?", Body(xml), 60, 61));
}
