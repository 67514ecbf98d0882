/*
 * Converts recordings with their details, storage locations, recording file paths and comments
 * between core records and interface records. Each converter builds a fresh result and returns it;
 * the list functions apply the element converter through ConvertObvCoreList, and a recording does
 * the same for its nested details. ApiTime and CoreTime wrap the time conversion so that it fits
 * into an assignment. Keys and texts change type at the boundary, while numbers and flags are
 * assigned as they are. Storage locations take their plain values from a single macro list used in
 * both directions.
 */
#include "core/api/ObvCoreListConversion.h"
#include "core/api/ObvCoreRecordingItem.h"
#include "core/api/ObvCoreUtility.h"
#include "core/device/DeviceStorageLocations.h"
#include "core/managers/StorageRecords.h"

namespace {

// TimeToApiTime writes to a reference parameter; returning the result lets each time field be
// filled in a single statement.
SObvCoreTime ApiTime(const CDateTime& time) {
  SObvCoreTime apiTime;
  CObvCoreUtility::TimeToApiTime(time, apiTime);
  return apiTime;
}

// Calls the converter from outside the class and without an object, so ApiTimeToTime has to stay
// public and static.
CDateTime CoreTime(const SObvCoreTime& apiTime) {
  CDateTime time;
  CObvCoreUtility::ApiTimeToTime(apiTime, time);
  return time;
}

}  // namespace

SObvCoreRecordingItem CObvCoreUtility::RecordingItemToApi(const SRecordingItem& item) {
  SObvCoreRecordingItem apiItem;
  apiItem.RecordingID = ObvCoreApiKey(item.ID);
  apiItem.StorageLocationID = ObvCoreApiKey(item.StorageLocationID);
  apiItem.AssociatedDeviceID = ObvCoreApiKey(item.AssociatedDeviceID);
  apiItem.DeviceID = ObvCoreApiKey(item.Device);
  apiItem.RecorderId = item.RecorderId;
  apiItem.Trigger = item.Trigger;
  apiItem.Access = item.Access;
  apiItem.NumberOfFiles = item.NumberOfFiles;
  apiItem.Deleted = item.Deleted;
  apiItem.Finished = item.Finished;
  apiItem.TriggerIoBoxID = item.TriggerIoBoxID;
  apiItem.TriggerIoPinID = item.TriggerIoPinID;
  apiItem.MetaData = item.MetaData;
  apiItem.Protect = item.Protect;
  apiItem.StartTime = ApiTime(item.StartTime);
  // The two sides name this time differently: StartTimeAvailable in the core, StartAvailableTime
  // in the interface.
  apiItem.StartAvailableTime = ApiTime(item.StartTimeAvailable);
  apiItem.EndTime = ApiTime(item.EndTime);
  apiItem.FileName = item.FileName.c_str();
  apiItem.SubDirectory = item.SubDirectory.c_str();
  apiItem.InputGUID = item.InputGUID.c_str();
  // Details are converted in full; NumberOfFiles above is copied on its own and not counted from
  // this list.
  apiItem.Details = ConvertObvCoreList<SObvCoreRecordingDetail>(item.Details, RecordingDetailToApi);
  return apiItem;
}

SRecordingItem CObvCoreUtility::ApiToRecordingItem(const SObvCoreRecordingItem& apiItem) {
  SRecordingItem item;
  item.ID = ObvCoreKey(apiItem.RecordingID);
  item.StorageLocationID = ObvCoreKey(apiItem.StorageLocationID);
  item.AssociatedDeviceID = ObvCoreKey(apiItem.AssociatedDeviceID);
  // Device is a typed id in the core, so it takes ToTypedExtendedId where the three ids above take
  // ObvCoreKey.
  item.Device = ToTypedExtendedId(apiItem.DeviceID);
  item.RecorderId = apiItem.RecorderId;
  item.Trigger = apiItem.Trigger;
  item.Access = apiItem.Access;
  item.NumberOfFiles = apiItem.NumberOfFiles;
  item.Deleted = apiItem.Deleted;
  item.Finished = apiItem.Finished;
  item.TriggerIoBoxID = apiItem.TriggerIoBoxID;
  item.TriggerIoPinID = apiItem.TriggerIoPinID;
  item.MetaData = apiItem.MetaData;
  item.Protect = apiItem.Protect;
  item.StartTime = CoreTime(apiItem.StartTime);
  item.StartTimeAvailable = CoreTime(apiItem.StartAvailableTime);
  item.EndTime = CoreTime(apiItem.EndTime);
  item.FileName = apiItem.FileName.c_str();
  item.SubDirectory = apiItem.SubDirectory.c_str();
  item.InputGUID = apiItem.InputGUID.c_str();
  item.Details = ConvertObvCoreList<SRecordingDetail>(apiItem.Details, ApiToRecordingDetail);
  return item;
}

// Takes the list by value: a caller can move a large result in, and the conversion reads this
// function's own list.
std::vector<SObvCoreRecordingItem> CObvCoreUtility::RecordingItemListToApi(std::vector<SRecordingItem> items) {
  return ConvertObvCoreList<SObvCoreRecordingItem>(items, RecordingItemToApi);
}

std::vector<SRecordingItem> CObvCoreUtility::ApiToRecordingItemList(std::vector<SObvCoreRecordingItem> apiItems) {
  return ConvertObvCoreList<SRecordingItem>(apiItems, ApiToRecordingItem);
}

SObvCoreRecordingDetail CObvCoreUtility::RecordingDetailToApi(const SRecordingDetail& detail) {
  SObvCoreRecordingDetail apiDetail;
  apiDetail.ID = ObvCoreApiKey(detail.ID);
  apiDetail.RecordingID = ObvCoreApiKey(detail.RecordingID);
  apiDetail.IsArchived = detail.IsArchived;
  apiDetail.IsLocal = detail.IsLocal;
  apiDetail.ArchiveDate = ApiTime(detail.ArchiveDate);
  apiDetail.StartTime = ApiTime(detail.StartTime);
  apiDetail.EndTime = ApiTime(detail.EndTime);
  apiDetail.FileName = detail.FileName.c_str();
  return apiDetail;
}

SRecordingDetail CObvCoreUtility::ApiToRecordingDetail(const SObvCoreRecordingDetail& apiDetail) {
  SRecordingDetail detail;
  detail.ID = ObvCoreKey(apiDetail.ID);
  // A detail keeps the RecordingID it came with; it is not replaced with the ID of the recording
  // that holds it.
  detail.RecordingID = ObvCoreKey(apiDetail.RecordingID);
  detail.IsArchived = apiDetail.IsArchived;
  detail.IsLocal = apiDetail.IsLocal;
  detail.ArchiveDate = CoreTime(apiDetail.ArchiveDate);
  detail.StartTime = CoreTime(apiDetail.StartTime);
  detail.EndTime = CoreTime(apiDetail.EndTime);
  detail.FileName = apiDetail.FileName.c_str();
  return detail;
}

// One field list serves both directions; the key and texts differ in type.
#define OBV_CORE_STORAGE_LOCATION_VALUES(COPY) \
  COPY(StorageType);                           \
  COPY(MediaTypeMask);                         \
  COPY(RemoteAccess);                          \
  COPY(CheckType);                             \
  COPY(ActionType);                            \
  COPY(CleanupType);                           \
  COPY(MaxFileSize);                           \
  COPY(Enabled);                               \
  COPY(TotalBytes);                            \
  COPY(TotalFree);                             \
  COPY(FreeBytes);                             \
  COPY(RunCleanupJob);                         \
  COPY(CheckData);                             \
  COPY(ActionData);                            \
  COPY(AlertDiskFull);                         \
  COPY(AlertDiskFullCheckType);                \
  COPY(AlertDiskFullCheckData);                \
  COPY(OverwritingEnabled);                    \
  COPY(OverwritingCheckData);                  \
  COPY(OverwritingCheckType);                  \
  COPY(Reserved);                              \
  COPY(RecordType)

SObvCoreStorageLocation CObvCoreUtility::StorageLocationToApi(const SStorageLocation& location) {
  SObvCoreStorageLocation apiLocation;
// Sets the direction for the list, with the interface record as the target. A field added to the
// list is copied both ways and must exist under the same name in both structures.
#define OBV_CORE_COPY(field) apiLocation.field = location.field
  // Expands to one assignment per listed field, for example apiLocation.StorageType =
  // location.StorageType. The list has no semicolon after RecordType, so this line supplies it.
  OBV_CORE_STORAGE_LOCATION_VALUES(OBV_CORE_COPY);
#undef OBV_CORE_COPY
  // ID, Name and FullPath stay out of the list, since they need a call in each direction rather
  // than a bare assignment.
  apiLocation.ID = ObvCoreApiKey(location.ID);
  apiLocation.Name = location.Name.c_str();
  apiLocation.FullPath = location.FullPath.c_str();
  return apiLocation;
}

SStorageLocation CObvCoreUtility::ApiToStorageLocation(const SObvCoreStorageLocation& apiLocation) {
  SStorageLocation location;
// The same macro name now has the sides swapped. This is why the #undef after the first use is
// needed: a macro cannot be redefined with a different body.
#define OBV_CORE_COPY(field) location.field = apiLocation.field
  OBV_CORE_STORAGE_LOCATION_VALUES(OBV_CORE_COPY);
#undef OBV_CORE_COPY
  location.ID = ObvCoreKey(apiLocation.ID);
  location.Name = apiLocation.Name.c_str();
  location.FullPath = apiLocation.FullPath.c_str();
  return location;
}

#undef OBV_CORE_STORAGE_LOCATION_VALUES

std::vector<SObvCoreStorageLocation> CObvCoreUtility::StorageLocationListToApi(
    const std::vector<SStorageLocation>& locations) {
  return ConvertObvCoreList<SObvCoreStorageLocation>(locations, StorageLocationToApi);
}

std::vector<SStorageLocation> CObvCoreUtility::ApiToStorageLocationList(
    const std::vector<SObvCoreStorageLocation>& locations) {
  return ConvertObvCoreList<SStorageLocation>(locations, ApiToStorageLocation);
}

SObvCoreStorageLocationItem CObvCoreUtility::StorageLocationItemToApi(const STypedExtendedId& item) {
  SObvCoreStorageLocationItem apiItem;
  // A typed id serves as the storage location item: its Category holds the media type mask, and
  // its key names the location. A Category of 3 gives MediaTypeMask 3.
  apiItem.MediaTypeMask = item.Category;
  apiItem.StorageLocationID = ObvCoreApiKey(item);
  return apiItem;
}

std::vector<SObvCoreStorageLocationItem> CObvCoreUtility::StorageLocationItemListToApi(
    const std::vector<STypedExtendedId>& items) {
  return ConvertObvCoreList<SObvCoreStorageLocationItem>(items, StorageLocationItemToApi);
}

SObvCoreRecordingFilePath CObvCoreUtility::RecordingFilePathToApi(const SRecordingFilePath& path) {
  // Converts a single file name for both name lists below; the std::string it returns owns its
  // characters.
  const auto text = [](const CStdStr& name) { return std::string(name.c_str()); };
  SObvCoreRecordingFilePath apiPath;
  apiPath.CamFilePath = path.CamFilePath.c_str();
  // The two name lists are converted independently and may differ in length.
  apiPath.CamFileNames = ConvertObvCoreList<std::string>(path.CamFileNames, text);
  apiPath.AudFilePath = path.AudFilePath.c_str();
  apiPath.AudFileNames = ConvertObvCoreList<std::string>(path.AudFileNames, text);
  return apiPath;
}

std::vector<SObvCoreRecordingFilePath> CObvCoreUtility::RecordingFilePathListToApi(
    std::vector<SRecordingFilePath> paths) {
  return ConvertObvCoreList<SObvCoreRecordingFilePath>(paths, RecordingFilePathToApi);
}

SObvCoreComment CObvCoreUtility::CommentToApi(const SComment& comment) {
  SObvCoreComment apiComment;
  apiComment.Importance = comment.Importance;
  apiComment.ID = comment.ID;
  apiComment.TimeStamp = ApiTime(comment.TimeStamp);
  // The camera id needs a key conversion, while UserID and the comment's own ID are plain values
  // in both records.
  apiComment.CameraID = ObvCoreApiKey(comment.Camera);
  apiComment.UserID = comment.UserID;
  apiComment.Comment = comment.Comment.c_str();
  return apiComment;
}

SComment CObvCoreUtility::ApiToComment(const SObvCoreComment& apiComment) {
  SComment comment;
  comment.Importance = apiComment.Importance;
  comment.ID = apiComment.ID;
  comment.TimeStamp = CoreTime(apiComment.TimeStamp);
  comment.Camera = ObvCoreKey(apiComment.CameraID);
  comment.UserID = apiComment.UserID;
  // The text is read as a null-terminated string, so anything after an embedded null would be
  // dropped.
  comment.Comment = apiComment.Comment.c_str();
  return comment;
}

std::vector<SObvCoreComment> CObvCoreUtility::CommentListToApi(const std::vector<SComment>& comments) {
  return ConvertObvCoreList<SObvCoreComment>(comments, CommentToApi);
}

std::vector<SComment> CObvCoreUtility::ApiToCommentList(const std::vector<SObvCoreComment>& apiComments) {
  return ConvertObvCoreList<SComment>(apiComments, ApiToComment);
}
