#pragma once
// The utility class of the core interface (static operations only): it resolves the ids of
// the interface to devices, converts the interface's time record to and from the core's
// times and spans, converts device keys, and converts the interface's records to the core's
// own and back. Conversions copy, take no lock and report nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/api/ObvCoreValueRecords.h"
#include "core/camera/CameraSchedule.h"
#include "core/camera/WqzPackage.h"
#include "core/iobox/ExternalControlDevice.h"
#include "core/iobox/IoBox.h"
#include "core/media/PolygonMask.h"

class CDateTime;
class CDevice;
class CDeviceManager;
class IObvCoreFileTable;
struct SCameraPosition;
struct SImageInfo;
struct SMaskPolygon;
struct SObvCoreCameraPosition;
struct SObvCoreControlCommand;
struct SObvCoreIoPin;
struct SObvCoreDeviceId;
struct SObvCoreExtendedId;
struct SObvCoreFrameInfo;
struct SObvCoreMask;
struct SObvCorePolygon;
struct SObvCoreScheduleItem;
struct SObvCoreSpecialScheduleItem;
struct SObvCoreTime;
struct SObvCoreMetaDataAllData;
struct SMetaDataAllData;
struct SPrivacyMask;
struct STypedExtendedId;
// Camera, recording, list and tree records and their core forms (the block at the end).
struct SCameraGroup;
struct SCameraTourInfo;
struct SComment;
struct SDeviceDescription;
struct SGenericLimitation;
struct SLimitationCategory;
struct SLimitationGroup;
struct SLimitationItem;
struct SLimitationParamSet;
struct SLimitationSet;
struct SLimitationSetMember;
struct SLibraryPositionParameter;
struct SMotionDetectionInfo;
struct SObvCoreCameraGroup;
struct SObvCoreCameraTourInfo;
struct SObvCoreComment;
struct SObvCoreGenericLimitation;
struct SObvCoreIoPinRef;
struct SObvCoreLimitationCategory;
struct SObvCoreLimitationGroup;
struct SObvCoreLimitationOrder;
struct SObvCoreLimitationParameter;
struct SObvCoreLimitationParamSet;
struct SObvCoreLimitationSet;
struct SObvCoreMotionDetectionInfo;
struct SObvCorePositionParameter;
struct SObvCoreRecordingDetail;
struct SObvCoreRecordingFilePath;
struct SObvCoreRecordingItem;
struct SObvCoreRemoteDevice;
struct SObvCoreRemoteDeviceTree;
struct SObvCoreShadowTourInfo;
struct SObvCoreStorageLocation;
struct SObvCoreStorageLocationItem;
struct SObvCoreTour;
struct SPositionParameter;
struct SRecordingDetail;
struct SRecordingFilePath;
struct SRecordingItem;
struct SRemoteDeviceTree;
struct SShadowTourInfo;
struct SStorageLocation;
struct STour;
struct SIoPinRef;

class CObvCoreUtility {
 public:
  CObvCoreUtility() = delete;

  // The device an id names, or null; it stays owned by its table or manager, and the caller
  // holds the id's use lock (CObvCoreUseLock) while it uses it. Tested in this order:
  // 1. MovieFileId not 0: the device of that slot of the movie-file table (nothing else of
  //    the id counts; a number outside 1 to 256 or a free slot gives null);
  // 2. AudioFileId not 0: the same in the audio-file table;
  // 3. the manager of the device's category, when one knows the key: its lookup with the
  //    three switches, and nothing else;
  // 4. otherwise, for a device of a recording server only (no local, movie-file or
  //    audio-file id, a remote id): every manager in turn, the first device found.
  // Most calls use (true, false, true): by local id, then the remote-device cache; the
  // others (true, true, false): by local id, then the managed remote devices.
  static CDevice* GetDevice(const SObvCoreExtendedId& id, bool byLocalId, bool inManagedList, bool viaRemoteCache);

  // The tables of open movie and audio files register here (and withdraw with null), for
  // GetDevice and for the use lock of their ids. Registration happens during start-up and
  // shutdown.
  // Each returns the table it replaces.
  static IObvCoreFileTable* SetMovieFileTable(IObvCoreFileTable* table);
  static IObvCoreFileTable* SetAudioFileTable(IObvCoreFileTable* table);

  // A core time of 0 is the all-zero record; otherwise the record holds the time's seconds
  // since 1970 and its local millisecond in microseconds, with no span.
  static void TimeToApiTime(const CDateTime& time, SObvCoreTime& apiTime);
  // The all-zero record (and any with 0 seconds and 0 microseconds) is 0; otherwise the
  // instant of the seconds plus the microseconds.
  static void ApiTimeToTime(const SObvCoreTime& apiTime, CDateTime& time);
  // A speed or offset in span form (SObvCoreTime::FromSpan) as a span in 100-ns ticks: the
  // negative span itself, or the local time of day of the seconds plus the microseconds.
  static int64_t ApiTimeToSpan(const SObvCoreTime& apiTime);
  // The reverse: a negative span goes into the span field; otherwise its time of day (hours
  // modulo 24) in the seconds field and its microseconds within the second.
  static void SpanToApiTime(int64_t span, SObvCoreTime& apiTime);

  // A metadata sample and its interface form (ObvCoreUtilityMetaData.cpp): the raw bytes are
  // not carried, and the alert records' times come back as 0.
  static SObvCoreMetaDataAllData MetaDataAllDataToApi(const SMetaDataAllData& sample);
  static SMetaDataAllData ApiToMetaDataAllData(const SObvCoreMetaDataAllData& record);

  // Device keys. An extended id made from a key has no movie-file or audio-file id. Both 1.
  static int32_t ToExtendedId(const SObvCoreDeviceId& key, SObvCoreExtendedId& id);
  static int32_t ToDeviceId(const SObvCoreExtendedId& id, SObvCoreDeviceId& key);
  // The manager of the device's category; null when no manager knows the device.
  static CDeviceManager* GetManager(const SObvCoreExtendedId& id);
  // The key and category of the device the id names (by local id, then the remote-device
  // cache); an empty key with category 0 when there is none.
  static STypedExtendedId ToTypedExtendedId(const SObvCoreExtendedId& id);
  // 1 when a registered manager holds a device with the id's key in the selected lists.
  static int32_t DeviceExists(const SObvCoreExtendedId& id, bool inList, bool inCache, bool inRemoteList);
  // Key equality as SObvCoreDeviceId::Equals; may resolve server names.
  static bool IsSameDevice(const SObvCoreExtendedId& a, const SObvCoreExtendedId& b);
  static bool IsSameServer(const SObvCoreExtendedId& a, const SObvCoreExtendedId& b);
  // An order of ids: by local ids when both have one, else by movie-file ids, else by
  // audio-file ids; remote ids of one server by remote id; anything else by the address
  // texts that the server names resolve to. May resolve server names.
  static bool ExtendedIdLess(const SObvCoreExtendedId& a, const SObvCoreExtendedId& b);

  // Records. Each replaces what the destination held; points keep their order and are not
  // scaled, clipped or closed.
  // The points alone; kind and value become 0.
  static void PointListToApiPolygon(const CPolygon& points, SObvCorePolygon& polygon);
  static void PolygonToApiPolygon(const SMaskPolygon& mask, SObvCorePolygon& polygon);
  static void ApiPolygonToPolygon(const SObvCorePolygon& polygon, SMaskPolygon& mask);
  static void CopyCameraPosition(const SObvCoreCameraPosition& source, SObvCoreCameraPosition& destination);
  // The camera's position stamp of a frame (tag 5), field by field.
  static void CopyCameraPosition(const SCameraPosition& source, SObvCoreCameraPosition& destination);
  // The frame header of a frame's image information: its head (magic, size, zero byte,
  // version) as the source has it, so a recording's record keeps its size 48; the time; the
  // frame type and the picture values.
  static void ImageInfoToApiFrameInfo(const SImageInfo& info, SObvCoreFrameInfo& frameInfo);

  // Masks: type, data word and every angle pair, in order.
  static void MaskToApiMask(const SPrivacyMask& mask, SObvCoreMask& apiMask);
  static void ApiMaskToMask(const SObvCoreMask& apiMask, SPrivacyMask& mask);

  // Schedules (ObvCoreUtilitySchedule.cpp). A special item of kind 1 to 3 becomes a new
  // item of the same kind with the same fields; none, or any other kind, leaves the
  // destination empty. Both 1.
  static int32_t SpecialItemToApiSpecialItem(const CCameraSchedule::CSpecialScheduleItem* item,
                                             std::unique_ptr<SObvCoreSpecialScheduleItem>& apiItem);
  static int32_t ApiSpecialItemToSpecialItem(const SObvCoreSpecialScheduleItem* apiItem,
                                             std::unique_ptr<CCameraSchedule::CSpecialScheduleItem>& item);
  // Field by field, so that a schedule survives the trip to the interface and back, except
  // that a recurrent item lasts one day at most on the interface's side, the start time
  // keeps whole seconds, and SpecialKind is filled on the way out and not read on the way in.
  // Of a one-off item only the start date-time travels, of a recurrent one the start time.
  static SObvCoreScheduleItem ScheduleItemToApi(const CCameraSchedule::CScheduleItem& item);
  static CCameraSchedule::CScheduleItem ApiToScheduleItem(const SObvCoreScheduleItem& apiItem);
  // The schedule's items in their stored order.
  static std::vector<SObvCoreScheduleItem> ScheduleToApiItemList(const CCameraSchedule& schedule);
  // Replaces the schedule's items by the converted list, added with CCameraSchedule::AddItem
  // and then sorted. OBV_ERR_APP_PARAM_ERROR, nothing changed, without a schedule.
  static int32_t ApiItemListToSchedule(const std::vector<SObvCoreScheduleItem>& apiItems, CCameraSchedule* schedule);
  // Camera records (ObvCoreUtilityTours.cpp). Each replaces what the destination held.
  // Lists convert element by element, in order.
  static void MaskListToApi(const std::vector<SPrivacyMask>& masks, std::vector<SObvCoreMask>& apiMasks);
  static void ApiToMaskList(const std::vector<SObvCoreMask>& apiMasks, std::vector<SPrivacyMask>& masks);
  static void TourToApiTour(const STour& tour, SObvCoreTour& apiTour);
  // Each position starts from the camera's defaults, then takes every value given.
  static void ApiTourToTour(const SObvCoreTour& apiTour, STour& tour);
  static void TourListToApi(const std::vector<STour>& tours, std::vector<SObvCoreTour>& apiTours);
  static void ApiToTourList(const std::vector<SObvCoreTour>& apiTours, std::vector<STour>& tours);
  // Period becomes 0 or 1 both ways; the weekdays of the camera's schedule entries are not
  // carried (1 on the way in).
  static void CameraTourInfoToApi(const SCameraTourInfo& info, SObvCoreCameraTourInfo& apiInfo);
  static void ApiToCameraTourInfo(const SObvCoreCameraTourInfo& apiInfo, SCameraTourInfo& info);
  // The camera's tours are renumbered 1, 2, 3 ... in the order of their numbers.
  static void ShadowTourInfoToApi(const SShadowTourInfo& info, SObvCoreShadowTourInfo& apiInfo);
  // Merges into the camera's current record: enable and resume time from the interface; the
  // interface's k-th tour (in key order) sets the camera's tour k with RecordedTime 0; the
  // leading flag, MaxRecordTime and the camera's tours beyond the interface's count stay.
  static void ApiToShadowTourInfo(const SObvCoreShadowTourInfo& apiInfo, const SShadowTourInfo& current,
                                  SShadowTourInfo& info);

  // Analytics filter packages (ObvCoreUtilityPackages.cpp), field by field: all eight node
  // slots whatever the count says, limits and switches unchecked. Names longer than the
  // core's 128 bytes are cut before the character that would not fit whole.
  static void PackageToApi(const SWqzPackage& package, SObvCoreWqzPackage& apiPackage);
  static void ApiToPackage(const SObvCoreWqzPackage& apiPackage, SWqzPackage& package);
  static void FilterToApi(const SWqzFilter& filter, SObvCoreWqzPackage::SFilter& apiFilter);
  static void ApiToFilter(const SObvCoreWqzPackage::SFilter& apiFilter, SWqzFilter& filter);
  static void MaskAreaToApi(const SWqzMaskArea& mask, SObvCoreWqzPackage::SMaskArea& apiMask);
  static void ApiToMaskArea(const SObvCoreWqzPackage::SMaskArea& apiMask, SWqzMaskArea& mask);
  static void ComboFilterToApi(const SWqzComboFilter& combo, SObvCoreWqzPackage::SComboFilter& apiCombo);
  static void ApiToComboFilter(const SObvCoreWqzPackage::SComboFilter& apiCombo, SWqzComboFilter& combo);

  // Motion detection and detection positions (ObvCoreUtilityDetection.cpp).
  static SObvCoreMotionDetectionInfo MotionDetectionInfoToApi(const SMotionDetectionInfo& info);
  static SMotionDetectionInfo ApiToMotionDetectionInfo(const SObvCoreMotionDetectionInfo& apiInfo);
  static std::vector<SObvCoreMotionDetectionInfo> MotionDetectionInfoListToApi(
      const std::vector<SMotionDetectionInfo>& list);
  static std::vector<SMotionDetectionInfo> ApiToMotionDetectionInfoList(
      const std::vector<SObvCoreMotionDetectionInfo>& list);
  // The records stay the box's; nulls are passed over.
  static std::vector<SObvCorePositionParameter> PositionParameterListToApi(
      std::vector<const SPositionParameter*> positions);
  // Set s from the box's s-th detection record: type 0, each window's area as "x,y,x,y...",
  // its enable, its mode inverted (0 detects), and the limits of the first window only.
  static std::vector<SObvCorePositionParameter> LibraryPositionParameterListToApi(
      std::vector<const SLibraryPositionParameter*> positions);

  // Recordings, storage locations, comments (ObvCoreUtilityRecordings.cpp). Keys made for
  // the interface carry no file handles; handles given are dropped on the way in.
  static SObvCoreRecordingItem RecordingItemToApi(const SRecordingItem& item);
  // The device is looked up for its category: an empty key with category 0 when it is gone.
  static SRecordingItem ApiToRecordingItem(const SObvCoreRecordingItem& apiItem);
  static std::vector<SObvCoreRecordingItem> RecordingItemListToApi(std::vector<SRecordingItem> items);
  static std::vector<SRecordingItem> ApiToRecordingItemList(std::vector<SObvCoreRecordingItem> apiItems);
  static SObvCoreRecordingDetail RecordingDetailToApi(const SRecordingDetail& detail);
  static SRecordingDetail ApiToRecordingDetail(const SObvCoreRecordingDetail& apiDetail);
  static SObvCoreStorageLocation StorageLocationToApi(const SStorageLocation& location);
  static SStorageLocation ApiToStorageLocation(const SObvCoreStorageLocation& apiLocation);
  static std::vector<SObvCoreStorageLocation> StorageLocationListToApi(const std::vector<SStorageLocation>& locations);
  static std::vector<SStorageLocation> ApiToStorageLocationList(const std::vector<SObvCoreStorageLocation>& locations);
  // The typed key's number is the media type mask.
  static SObvCoreStorageLocationItem StorageLocationItemToApi(const STypedExtendedId& item);
  static std::vector<SObvCoreStorageLocationItem> StorageLocationItemListToApi(
      const std::vector<STypedExtendedId>& items);
  static SObvCoreRecordingFilePath RecordingFilePathToApi(const SRecordingFilePath& path);
  static std::vector<SObvCoreRecordingFilePath> RecordingFilePathListToApi(std::vector<SRecordingFilePath> paths);
  static SObvCoreComment CommentToApi(const SComment& comment);
  static SComment ApiToComment(const SObvCoreComment& apiComment);
  static std::vector<SObvCoreComment> CommentListToApi(const std::vector<SComment>& comments);
  static std::vector<SComment> ApiToCommentList(const std::vector<SObvCoreComment>& apiComments);

  // Key lists, pin references, camera groups, remote device trees (ObvCoreUtilityLists.cpp).
  static std::vector<SObvCoreExtendedId> DeviceIdListToExtendedIds(const std::vector<SObvCoreDeviceId>& keys);
  static std::vector<SObvCoreExtendedId> TypedIdListToExtendedIds(const std::vector<STypedExtendedId>& keys);
  static std::vector<SObvCoreDeviceId> ExtendedIdListToDeviceIds(const std::vector<SObvCoreExtendedId>& ids);
  // Each device is looked up; one that is gone gives an empty key with category 0.
  static std::vector<STypedExtendedId> ExtendedIdListToTypedIds(const std::vector<SObvCoreExtendedId>& ids);
  static std::vector<STypedExtendedId> DeviceListToTypedIds(const std::vector<SObvCoreRemoteDevice>& devices);
  static std::vector<SObvCoreIoPinRef> PinRefListToApi(const std::vector<SIoPinRef>& pins);
  static SObvCoreCameraGroup CameraGroupToApi(const SCameraGroup& group);
  // ServerName stays empty at every depth; each camera key keeps its own server name.
  static SCameraGroup ApiToCameraGroup(const SObvCoreCameraGroup& apiGroup);
  static SObvCoreRemoteDeviceTree RemoteDeviceTreeToApi(const SRemoteDeviceTree& tree);
  static SRemoteDeviceTree ApiToRemoteDeviceTree(const SObvCoreRemoteDeviceTree& apiTree);
  // The camera's credentials are never handed out; they are taken in.
  static SObvCoreRemoteDevice RemoteDeviceToApi(const SDeviceDescription& device);
  static SDeviceDescription ApiToRemoteDevice(const SObvCoreRemoteDevice& apiDevice);

  // Limitation trees of self-describing cameras (ObvCoreUtilityLimitations.cpp), level by
  // level; lists keep their order. The limitation's XML document is not carried.
  static std::vector<SObvCoreGenericLimitation> GenericLimitationListToApi(std::vector<SGenericLimitation> limitations);
  static SObvCoreLimitationCategory LimitationCategoryToApi(const SLimitationCategory& category);
  static std::vector<SObvCoreLimitationCategory> LimitationCategoryListToApi(
      const std::vector<SLimitationCategory>& categories);
  static SObvCoreLimitationGroup LimitationGroupToApi(const SLimitationGroup& group);
  static std::vector<SObvCoreLimitationGroup> LimitationGroupListToApi(const std::vector<SLimitationGroup>& groups);
  static SObvCoreLimitationParamSet LimitationParamSetToApi(const SLimitationParamSet& paramSet);
  static std::vector<SObvCoreLimitationParamSet> LimitationParamSetListToApi(
      const std::vector<SLimitationParamSet>& paramSets);
  static SObvCoreLimitationSet LimitationSetToApi(const SLimitationSet& set);
  static std::vector<SObvCoreLimitationSet> LimitationSetListToApi(const std::vector<SLimitationSet>& sets);
  static SObvCoreLimitationOrder LimitationOrderToApi(const SLimitationSetMember& member);
  static std::vector<SObvCoreLimitationOrder> LimitationOrderListToApi(const std::vector<SLimitationSetMember>& members);
  // An item's Description, Name and Default in that order; no list of values (see Values).
  static SObvCoreLimitationParameter LimitationParameterToApi(const SLimitationItem& item);
  static std::vector<SObvCoreLimitationParameter> LimitationParameterListToApi(const std::vector<SLimitationItem>& items);

  // Pins and control commands (ObvCoreUtilityIo.cpp). Nothing is checked; the core pin's
  // further flag and linked devices stay at their defaults on the way in.
  static void PinToApiPin(const CIoBox::CIoPin& pin, SObvCoreIoPin& apiPin);
  static CIoBox::CIoPin ApiPinToPin(const SObvCoreIoPin& apiPin);
  // The key loses any movie-file or audio-file id on the way in.
  static int32_t ControlCommandToApi(const SControlEntry& command, SObvCoreControlCommand& apiCommand);
  static int32_t ApiToControlCommand(const SObvCoreControlCommand& apiCommand, SControlEntry& command);
  // 0, 1 and 1001 to 1008.
  static bool IsStatePinType(int32_t type);
  // 3 to 999; negative types are not.
  static bool IsRawDataPinType(int32_t type);
};
