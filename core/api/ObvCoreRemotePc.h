#pragma once
// The core interface's operations on recording servers, through the remote PC manager:
// its messenger jobs (purge, ask whether a job is there, collect its reply), requests, and
// what it holds of the servers. Static members only; codes of ObvCoreReturnCodes.h. While no
// messenger manager is registered (MessengerManager.h) no job exists and nothing is purged;
// while no remote PC manager is, nothing is sent and the caches are empty. Every call runs
// on the caller's thread and returns without waiting for a server.

#include <cstdint>
#include <string>
#include <vector>

struct SObvCoreExtendedId;
struct SObvCoreRecordingItem;
struct SObvCoreRemoteDevice;
struct SObvCoreRemoteDeviceTree;
struct SObvCoreWqzPackage;
struct SObvCoreTime;
struct SObvCoreCameraGroup;
struct SObvCoreRecordingFilePath;
struct SObvCoreStorageLocation;
struct SSystemAlertSettings;
struct SObvCoreGenericLimitation;
struct SObvCoreLimitationGroup;
struct SObvCoreLimitationSet;
struct SObvCoreLimitationOrder;

class CObvCoreRemotePc {
 public:
  CObvCoreRemotePc() = delete;

  // Removes the job with the id (-1: none) and the jobs expired at now. 1.
  static int32_t PurgeMessengerJobs(const SObvCoreTime& now, int32_t jobId);
  // 1 when the job is in the table, else 0.
  static int32_t MessengerJobExists(int32_t jobId);
  // The reply of a finished job, without waiting: each part that is not empty in a new
  // block from malloc (the caller frees it) with its length, an empty one as null and 0.
  // With purge the job goes afterwards (not on the job's own messenger thread). 1 when the
  // job had a result; 0, with null and 0 in every output, for an unknown or pending job.
  static int32_t GetMessengerJobResult(int32_t jobId, uint8_t** header, int32_t* headerLength, uint8_t** body,
                                       int32_t* bodyLength, bool purge);

  // Requests whose replies one completion announces (2, 13, the success or failure id, the
  // waiting handler as sender). OBV_OK once sent; 900 when nothing could be sent, 902 when
  // no handler could be made. The device-list operations store the managers' request count
  // first.
  static int32_t GetRemoteDeviceList(int32_t* requestCount, const std::vector<SObvCoreExtendedId>& ids,
                                     const std::vector<std::string>& includes, bool countOnly, bool force);
  static int32_t SetRemoteDeviceList(int32_t* requestCount, const std::vector<SObvCoreExtendedId>& ids,
                                     const std::vector<std::string>& includes, bool countOnly);
  // withAssociates chooses the managers' add with associated devices.
  static int32_t AddRemoteDeviceList(int32_t* requestCount, std::vector<SObvCoreRemoteDevice>& devices,
                                     bool withAssociates, bool countOnly);
  static int32_t RemoveRemoteDeviceList(int32_t* requestCount, const std::vector<SObvCoreExtendedId>& ids,
                                        bool associated, bool countOnly);
  static int32_t GetRemoteCameraGroup(const char* server);
  // With the camera groups held for the server.
  static int32_t SetRemoteCameraGroup(const char* server);

  // Requests whose replies come as the job notifications. Those without a job id return 900
  // when nothing was sent; those with one return OBV_OK with -1 or no id.
  static int32_t SendRemoteCommand(int32_t* jobId, const char* server, const char* path, const uint8_t* body,
                                   int32_t bodyLength, bool notify, int32_t okNotifyId, int32_t errorNotifyId);
  static int32_t RequestRemoteStorageSetting(const char* server);
  // The setting last read from a server; 900 before any was read.
  static int32_t SendRemoteStorageSetting(const char* server);
  static int32_t RequestRemoteSystemAlertSetting(const char* server);
  static int32_t SendRemoteSystemAlertSetting(const char* server);
  static int32_t RequestRemoteSystemAlertRecordCount(const char* server);
  static int32_t SendRemoteSystemAlertRecordCount(const char* server);
  static int32_t RequestRemoteRecordCount(const char* server);
  static int32_t RequestRemoteServerTime(const char* server);
  static int32_t RestoreRemoteRecording(const SObvCoreExtendedId& recording, const SObvCoreTime& start,
                                        const SObvCoreTime& end, int32_t* jobId);
  static int32_t RestoreRemoteRecordingDetail(const SObvCoreExtendedId& recording, const SObvCoreExtendedId& detail,
                                              int32_t* jobId);
  static int32_t UnrestoreRemoteRecording(const SObvCoreExtendedId& recording, const SObvCoreTime& start,
                                          const SObvCoreTime& end, int32_t* jobId);
  static int32_t UnrestoreRemoteRecordingDetail(const SObvCoreExtendedId& recording, const SObvCoreExtendedId& detail,
                                                int32_t* jobId);
  static int32_t RequestArchiveJobLists(std::vector<int32_t>& jobIds);
  static int32_t RequestRemoteGenericImage(const SObvCoreExtendedId& device, const char* typeName,
                                           const char* firmwareVersion, std::vector<int32_t>* jobIds);
  // One job per server, each pending until its reply is processed or it is cancelled.
  static int32_t RequestRemoteRecordingLists(const std::vector<SObvCoreExtendedId>& devices, const SObvCoreTime& start,
                                             const SObvCoreTime& end, int32_t triggerMask, int32_t alarmTypeMask,
                                             std::vector<int32_t>* jobIds);
  // Marks the pending ones among the ids cancelled.
  static int32_t CancelRemoteRecordingLists(const std::vector<int32_t>& jobIds);
  static int32_t ProtectRemoteRecordings(const char* server, std::vector<SObvCoreRecordingItem>& items, bool protect);
  static int32_t DeleteRemoteRecordings(const char* server, const std::vector<SObvCoreRecordingItem>& items);
  static int32_t RequestRemoteRecordingFilePaths(const char* server, const std::vector<SObvCoreRecordingItem>& items,
                                                 const SObvCoreTime& markIn, const SObvCoreTime& markOut);
  static int32_t RequestRemoteRecordingAlarmInfo(const char* server, const std::vector<SObvCoreRecordingItem>& items);
  // The servers of the ids refresh their generic devices; the job of the last request.
  // OBV_FALSE when nothing was sent.
  static int32_t UpdateRemoteGenericDevices(const std::vector<SObvCoreExtendedId>& ids, int32_t* jobId);

  // What the core holds of the servers, without a request. OBV_OK unless said otherwise.
  static int32_t RefreshRemotePcs();
  static int32_t RefreshRemotePcPackages();
  // One record per interrogator with a TCP/IP port; count is their number.
  static int32_t GetRemotePcList(int32_t& count, std::vector<SObvCoreRemoteDeviceTree>& list, bool sharedOnly,
                                 bool includePrivate);
  // The interrogator of the server (or the one whose cached description lists the device),
  // its server name replaced by the address its port resolves. 100 when there is none.
  static int32_t GetInterrogatorId(SObvCoreExtendedId& id, const char* server, bool includePrivate);
  static int32_t GetInterrogatorOfDevice(SObvCoreExtendedId& id, const char* server, int32_t deviceId,
                                         bool includePrivate);
  // 102 for category 0, 108 when the category has no manager; an empty id when no device
  // has the name.
  static int32_t FindDeviceByName(int32_t category, const char* name, SObvCoreExtendedId& id);
  // The devices of the id's server whose id or parent is the id; for a remote PC's own id
  // every device of the server its interrogator describes. 901 before the server's
  // description is there. sharedOnly keeps the devices the server shares.
  static int32_t GetRemoteServerDevices(std::vector<SObvCoreRemoteDevice>& devices, const SObvCoreExtendedId& id,
                                        bool sharedOnly, bool includePrivate);
  static int32_t GetRemoteServerDeviceIds(std::vector<SObvCoreExtendedId>& ids, const SObvCoreExtendedId& id,
                                          bool sharedOnly, bool includePrivate);
  // The server as its cached description states it: name, address (Description), port, the
  // servers below it without their devices, and its devices of the category (1 or -1: all).
  // 901 before the description is there.
  static int32_t GetRemoteServerInfo(SObvCoreRemoteDeviceTree& info, const char* server, int32_t category,
                                     bool sharedOnly, bool includePrivate);
  // Edits of the cached descriptions, kept in step with what was asked of the server; 902
  // when no interrogator accepts the edit.
  static int32_t AddRemoteDevice(const SObvCoreRemoteDevice& device);
  static int32_t RemoveRemoteDevice(const SObvCoreExtendedId& id);
  static int32_t GetRemoteStorageLocationCount(const char* server, int32_t& count);
  // 902 when no interrogator serves the server.
  static int32_t GetRemoteStorageLocationIds(const char* server, std::vector<SObvCoreExtendedId>& ids);
  static int32_t GetRemoteStorageLocationList(const char* server, std::vector<SObvCoreStorageLocation>& locations);
  // OBV_OK when a server's cached description lists the device, else OBV_FALSE.
  static int32_t HasRemoteDevice(const char* name, int32_t category, const char* server, const SObvCoreExtendedId& id);
  static int32_t GetRemoteDeviceCategory(const SObvCoreExtendedId& id, int32_t& category);
  static int32_t GetRemoteDeviceName(const SObvCoreExtendedId& id, std::string& name);
  // An empty id when the server's cached list has no storage location of the name.
  static int32_t GetRemoteStorageLocationIdByName(const char* server, const char* name, SObvCoreExtendedId& id);
  // A device of a server as its cached description states it; the versions and revisions
  // only for a self-describing camera, whose TypeName is its model. 902 when no
  // interrogator knows the device.
  static int32_t GetRemoteGenericInfo(const SObvCoreExtendedId& id, std::string& name, int32_t& type,
                                      std::string& typeAlias, std::string& typeName, std::string& firmwareVersion,
                                      std::string& genericVersion, int32_t& limitationRevision,
                                      int32_t& parameterRevision);
  // The server's name as its interrogator states it; the given text when none serves it.
  static int32_t GetServerName(const char* server, std::string& name);
  // The name a cached description of the address states; empty when none does.
  static int32_t GetRemoteServerName(const char* address, std::string& name);
  static int32_t GetRemotePackageList(const SObvCoreExtendedId& id, std::vector<SObvCoreWqzPackage>& packages);
  static int32_t GetCameraGroups(const char* server, SObvCoreCameraGroup& groups);
  static int32_t StoreCameraGroups(const char* server, const SObvCoreCameraGroup& groups);
  // The smallest id from 1 up that no device group of the camera manager has.
  static int32_t GetUnusedDeviceGroupId(int32_t& id);
  static int32_t GetRecordingFilePaths(std::vector<SObvCoreRecordingFilePath>& paths);
  // The device managers' sync errors joined with ", "; OBV_FALSE when there are none.
  static int32_t GetRemoteDeviceSyncErrors(std::string& text);
  static int32_t GetRemoteServerTime(SObvCoreTime& time);
  static int32_t GetSystemAlertSettings(SSystemAlertSettings& settings);
  static int32_t SetSystemAlertSettings(const SSystemAlertSettings& settings);
  static int32_t GetRecordCount(int32_t& count);
  static int32_t SetRecordCount(int32_t count);
  static int32_t GetRecordCountLimits(int32_t& current, int32_t& maximum);
  static int32_t GetRemotePcManagerAddress(std::string& address);
  static int32_t SetRemotePcManagerAddress(const char* address);

  // The camera manager's limitation store, by camera type name and firmware version. OBV_OK,
  // or OBV_FALSE with the out record left as it was when the store has no answer.
  static int32_t GetGenericLimitation(const char* typeName, const char* firmwareVersion,
                                      SObvCoreGenericLimitation& limitation);
  static int32_t GetGenericLimitationList(std::vector<SObvCoreGenericLimitation>& limitations);
  // The group of a category, both counted from 1.
  static int32_t GetGenericLimitationItem(const char* typeName, const char* firmwareVersion, int32_t categoryIndex,
                                          int32_t groupIndex, SObvCoreLimitationGroup& group);
  // Where the first parameter set of the kind lies.
  static int32_t FindGenericLimitationElement(const char* typeName, const char* firmwareVersion, int32_t kind,
                                              int32_t& categoryIndex, int32_t& groupIndex);
  // Choosing settings within a group, given what is chosen already. A group that is not
  // stored is logged as the store logs it.
  // The kinds of the group's parameter sets that the chosen members leave open; OBV_OK
  // when there is one at least.
  static int32_t GetGenericLimitationElementIds(const char* typeName, const char* firmwareVersion,
                                                int32_t categoryIndex, int32_t groupIndex,
                                                const std::vector<SObvCoreLimitationOrder>& chosen,
                                                std::vector<int32_t>& kinds);
  // The descriptions a member of the kind can still take; OBV_OK when there is one at least.
  static int32_t MatchGenericLimitationElements(const char* typeName, const char* firmwareVersion,
                                                int32_t categoryIndex, int32_t groupIndex, int32_t kind,
                                                const std::vector<SObvCoreLimitationOrder>& chosen,
                                                std::vector<std::string>& texts);
  // The index of the set that fits the choice and holds the most defaults.
  static int32_t CountGenericLimitationMatches(const char* typeName, const char* firmwareVersion,
                                               int32_t categoryIndex, int32_t groupIndex,
                                               const std::vector<SObvCoreLimitationOrder>& chosen, int32_t& setIndex);
  // The set of the group whose codec combination ranks best, or its members.
  static int32_t GetGenericLimitationCodecGroup(const char* typeName, const char* firmwareVersion,
                                                int32_t categoryIndex, int32_t groupIndex, SObvCoreLimitationSet& set,
                                                bool keepUnknown);
  static int32_t GetGenericLimitationCodecGroups(const char* typeName, const char* firmwareVersion,
                                                 int32_t categoryIndex, int32_t groupIndex,
                                                 std::vector<SObvCoreLimitationOrder>& members, bool keepUnknown);
  // The same with the keys of a self-describing camera, by its settings.
  static int32_t GetDeviceLimitationCodecGroup(const SObvCoreExtendedId& device, int32_t categoryIndex,
                                               int32_t groupIndex, SObvCoreLimitationSet& set, bool keepUnknown);
  static int32_t GetDeviceLimitationCodecGroups(const SObvCoreExtendedId& device, int32_t categoryIndex,
                                                int32_t groupIndex, std::vector<SObvCoreLimitationOrder>& members,
                                                bool keepUnknown);
};
