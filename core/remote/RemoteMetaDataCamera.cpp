/*
 * Turns the header fields of a camera's stream parts into metadata samples, answers queries from
 * them and sends metadata commands to the server. A part passes from CraftStoreData through
 * StoreHeaderSample and ReadRemoteMetaDataSample into the sample ring, and the base class then
 * stores the picture. Both query methods end in Query, which reads either that ring or the
 * preview's. The server's own "UseMetaData" field switches storing and querying on and off.
 * Commands are built as request paths and handed by SendControl to the messenger, which works them
 * off as jobs.
 */
#include "core/remote/RemoteMetaDataCamera.h"

#include <string>

#include "core/device/DeviceCategory.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/managers/DeviceManager.h"
#include "core/metadata/library/ControlMetaData.h"
#include "core/device/MessengerManager.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemotePcManager.h"
#include "core/runtime/UrlRoutines.h"

namespace {

// The pairs are numbered from 0, so the last names end in 9.
constexpr int32_t kAlertPairs = 10;
// Compared with the description of the command a reply belongs to; replies to other commands carry
// no sample.
constexpr const char* kRequestFrame = "Request Frame";

// The credentials the remote PC manager holds for the server; empty without one.
void ServerCredentials(const char* server, CStdStr& user, CStdStr& password) {
  auto* manager = dynamic_cast<CRemotePcManager*>(GetDeviceManager(eDeviceCategoryRemotePc));
  // The caller's strings are left untouched, so they must come in empty for a missing manager to
  // mean no credentials.
  if (manager == nullptr) return;
  user = manager->GetServerUserName(server);
  password = manager->GetServerPassword(server);
}

}  // namespace

bool ReadRemoteMetaDataSample(const CRemotePartHeader& header, SMetaDataAllData& sample) {
  CStdStr info;
  CStdStr objectInfo;
  CStdStr objects;
  const bool hasInfo = header.GetText("MetaDataInfo", info);
  const bool hasObjectInfo = header.GetText("MetaData-ObjectInfo", objectInfo);
  // An empty field isn't parsed, but it still counts as present for the result.
  if (!info.empty()) ParseMetaLongTriple(sample, info.c_str());
  if (!objectInfo.empty()) ParseMetaUIntTriple(sample.Objects, objectInfo.c_str());
  if ((hasInfo || hasObjectInfo) && header.GetText("MetaData-Object", objects) && !objects.empty()) {
    ParseMetaObjectList(sample.Objects, objects.c_str());
  }
  for (int32_t i = 0; i < kAlertPairs; ++i) {
    CStdStr flags;
    CStdStr alarms;
    const std::string flagsName = "MetaData-AlertInfo" + std::to_string(i);
    const std::string alarmsName = "MetaData-Alert" + std::to_string(i);
    // An alert needs both of its fields with text in them. A gap doesn't end the search: with
    // pairs 0 and 2 present the sample gets two alerts, so a place in the list is not the number
    // in the header.
    if (!header.GetText(flagsName.c_str(), flags) || !header.GetText(alarmsName.c_str(), alarms) || flags.empty() ||
        alarms.empty()) {
      continue;
    }
    SMetaAlertRecord alert;
    ParseMetaIntSextuple(alert, flags.c_str());
    ParseMetaAlert(alert, alarms.c_str());
    sample.Alerts.push_back(std::move(alert));
  }
  // Alerts alone don't make a sample: without either information field the result is false even
  // when alerts were read.
  return hasInfo || hasObjectInfo;
}

CRemoteMetaDataCamera::CRemoteMetaDataCamera(bool quiet) : CRemoteCamera(quiet) { SetupMetaDataSampleRing(m_Ring); }

CRemoteMetaDataCamera::~CRemoteMetaDataCamera() {
  // The preview is stopped before mode 0 drops its control object, and both happen here while the
  // members that the preview callback uses still exist.
  if (IsMetaDataPreviewRunning()) StopMetaDataPreview();
  SetPreviewMode(0);
}

bool CRemoteMetaDataCamera::CraftStoreData(CDeviceFrame& frame, const CCommandBlock& reply,
                                           const CCommandBlock& command, CDateTime& time, bool& key) {
  // The sample goes in before the picture, and whatever becomes of it, the picture is stored and
  // decides the result.
  if (command.GetDescription() == kRequestFrame) StoreHeaderSample(reply);
  return CRemoteCamera::CraftStoreData(frame, reply, command, time, key);
}

void CRemoteMetaDataCamera::StoreHeaderSample(const CCommandBlock& reply) {
  // While the remote type is still 0 the part is read anyway; only a known type without metadata
  // is turned away.
  if (m_RemoteType.GetValue() != 0 && !CanMetaData()) return;
  const CRemotePartHeader header(reply, true);
  bool use = false;
  // A part without the field leaves the last setting in force, and the setting is written only
  // when it changes. It is applied before the test below, so the part that switches metadata on is
  // itself stored and the one that switches it off is not.
  if (header.GetBool("UseMetaData", use) && use != m_UseMetaData.GetValue()) m_UseMetaData.SetValue(use);
  if (!m_UseMetaData.GetValue()) return;
  int32_t active = 0;
  if (header.GetInt("ActiveWqzId", active) && active != m_ActiveWqzId.GetValue()) m_ActiveWqzId.SetValue(active);

  SMetaDataAllData sample;
  if (!ReadRemoteMetaDataSample(header, sample)) return;
  CDateTime stamp;
  // The ring gets the sample's own time, cut to whole seconds, and not the time of arrival, so
  // that queries by reference time compare with that.
  stamp.FromUnixTime(static_cast<int32_t>(sample.TimeStamp));
  m_Ring.Store(sample, stamp, true);
}

int64_t CRemoteMetaDataCamera::Query(EMetaSampleChoice choice, const char* operation, SMetaDataAllData& sample,
                                     int64_t lastIndex, CDateTime* time, const CDateTime& reference,
                                     const CTimeInterval& maxDifference, bool preview) {
  // Applies to preview queries too: with metadata switched off both give -1.
  if (!m_UseMetaData.GetValue()) return -1;
  if (!preview) return ReadMetaDataSample(m_Ring, choice, sample, lastIndex, time, reference, maxDifference, this, operation);
  // Held until the sample has been read, since another thread may end the preview and drop its
  // ring. The camera's own ring needs no lock here, as it has one inside.
  CSimpleLockGuard guard(m_PreviewLock);
  if (!m_PreviewRunning || m_Preview == nullptr || m_PreviewRing == nullptr) return -1;
  const std::string name = std::string(operation) + "(Preview)";
  return ReadMetaDataSample(*m_PreviewRing, choice, sample, lastIndex, time, reference, maxDifference, this,
                            name.c_str());
}

int64_t CRemoteMetaDataCamera::GetCurrentMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                  const CDateTime& reference, const CTimeInterval& maxDifference,
                                                  bool preview) {
  return Query(EMetaSampleChoice::Newest, "GetCurrentMetaData", sample, lastIndex, time, reference, maxDifference,
               preview);
}

int64_t CRemoteMetaDataCamera::GetNearestMetaData(SMetaDataAllData& sample, int64_t lastIndex, CDateTime* time,
                                                  const CDateTime& reference, const CTimeInterval& maxDifference,
                                                  bool preview) {
  return Query(EMetaSampleChoice::Nearest, "GetNearestMetaData", sample, lastIndex, time, reference, maxDifference,
               preview);
}

bool CRemoteMetaDataCamera::SendControl(const char* operation, const CStdStr& path) {
  auto* port = dynamic_cast<CTcpIpPort*>(GetPort());
  if (port == nullptr || port->GetType() != ePortTypeTcpIp) {
    CStdStr text;
    text.Format("%s(): m_pPort Error", operation);
    Log(text.c_str(), 1);
    return false;
  }
  // Must come before the server name, port and proxy are read below, so that the job goes to the
  // place the server has moved to.
  FollowMovedServer(port);
  CMessengerManager* messenger = GetRemotePcMessengerManager();
  const CStdStr server = port->GetServerName();
  CStdStr user;
  CStdStr password;
  // These log in to the server for the job; the camera's own user name and password travel
  // separately, inside the path.
  ServerCredentials(server.c_str(), user, password);
  // A missing messenger gives -1 like a refused job, so both end in the same log entry and false.
  const int32_t job =
      messenger == nullptr
          ? -1
          : messenger->AddJobToServer(user.c_str(), password.c_str(), server.c_str(), port->GetServerPort(),
                                      port->GetUseProxy(), port->GetProxyServerName().c_str(), port->GetProxyPort(),
                                      static_cast<int32_t>(port->GetReceiveTimeout()), path.c_str(), CDataArray(),
                                      false, nullptr, 0, 0, CMultiArray<CDataArray>(), nullptr, -1,
                                      CTimeInterval(kTicksPerSecond));
  if (job == -1) {
    CStdStr text;
    text.Format("%s: message send error", operation);
    Log(text.c_str(), 1);
    return false;
  }
  return true;
}

namespace {

// The camera's identity and credentials as the control paths carry them; each value is
// percent-encoded, so no text of a setting can change the request.
CStdStr ControlTail(CDevice& camera, const CStdStr& user, const CStdStr& password) {
  const SObvCoreDeviceId id = camera.GetDeviceId();
  CStdStr tail;
  // A password such as "a&b" goes out as "a%26b" and stays one value instead of starting another
  // parameter.
  tail.Format("server=%s&id=%d&username=%s&password=%s", UrlEncodeComponent(id.ServerName.c_str()).c_str(),
              id.RemoteId, UrlEncodeComponent(user.c_str()).c_str(), UrlEncodeComponent(password.c_str()).c_str());
  return tail;
}

}  // namespace

bool CRemoteMetaDataCamera::PrepareDetectingToPreview(int32_t detectionType) {
  // Refused before anything is sent when the camera has no metadata. A running camera is not
  // required, unlike for ClearFilterObjectCount.
  if (!CanMetaData()) {
    Log("PrepareDetectingToPreview: Can not metadata command", 1);
    return false;
  }
  CStdStr path;
  // For detection type 2 the path holds "command=detectingtopreview&detectiontype=2", followed by
  // the camera's identity and credentials. The preview state in this object isn't touched.
  path.Format("/camera/metadatacontrol?command=detectingtopreview&detectiontype=%d&%s", detectionType,
              ControlTail(*this, m_UserName.GetValue(), m_Password.GetValue()).c_str());
  return SendControl("PrepareDetectingToPreview", path);
}

bool CRemoteMetaDataCamera::PrepareDetectingToNormal() {
  if (!CanMetaData()) {
    Log("PrepareDetectingToPreview: Can not metadata command", 1);
    return false;
  }
  CStdStr path;
  // Carries no detection type, so the caller needn't remember which one the preview was given.
  path.Format("/camera/metadatacontrol?command=detectingtonormal&%s",
              ControlTail(*this, m_UserName.GetValue(), m_Password.GetValue()).c_str());
  return SendControl("PrepareDetectingToPreview", path);
}

bool CRemoteMetaDataCamera::ClearFilterObjectCount(bool preview) {
  // This test and the next apply to both ways of clearing, the preview's and the server's.
  if (!IsRunning()) {
    Log("ClearFilterObjectCount: Not open", 1);
    return false;
  }
  if (!CanMetaData()) {
    Log("ClearFilterObjectCount: Can not metadata command", 1);
    return false;
  }
  if (preview) {
    // Held across the call into the control object, so that no other thread can drop it meanwhile.
    CSimpleLockGuard guard(m_PreviewLock);
    if (m_Preview == nullptr) {
      Log("ClearFilterObjectCount: Fatal Error(NULL).", 1);
      return false;
    }
    if (!m_PreviewRunning || m_PreviewMode == 0 || m_PreviewRing == nullptr) {
      Log("ClearFilterObjectCount: Fatal Error.", 1);
      return false;
    }
    // All seven counts start from zero, which is what clears them.
    const int32_t counts[7] = {};
    const int32_t result = m_Preview->SetFilterCumlation(0, counts);
    // These three results count as done; any other is logged with its code and returned as a
    // failure.
    if (result == 1 || result == -2208 || result == -1013) return true;
    CStdStr text;
    text.Format("ClearFilterObjectCount::SetFilterCumlation(): Fatal Error. Error Code = %d", result);
    Log(text.c_str(), 1);
    return false;
  }
  // Reached only without the preview flag, so the preview lock isn't held while the job is queued.
  // True then means that the server was asked, not that its counts are already zero.
  CStdStr path;
  path.Format("/camera/metadatacontrol?command=clearcount&%s",
              ControlTail(*this, m_UserName.GetValue(), m_Password.GetValue()).c_str());
  return SendControl("ClearFilterObjectCount", path);
}
