#pragma once
// One item of a camera's recording schedule as the core interface hands it out and takes it
// in: when to record (every chosen weekday from a time of day, or once from a date and
// time, for a duration), what kind of recording, with which parameters, triggered by which
// alarm inputs, and an optional special job. The fields carry those of the camera's schedule
// item (core/camera/CameraSchedule.h) of the same names.
//
// Records are values: a copy owns its own inputs, texts and special record, and the special
// record is copied by its kind. Each record has a virtual destructor as its only virtual
// operation, so a record handed out can be destroyed through its base.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/DeviceId.h"
#include "core/runtime/ObvCoreTime.h"

// An alarm input of the item: a pin of an I/O box.
struct SObvCoreScheduleInput {
  SObvCoreScheduleInput() = default;
  SObvCoreScheduleInput(const SObvCoreExtendedId& ioBoxId, int32_t pinNumber)
      : IoBoxId(ioBoxId), PinNumber(pinNumber) {}
  SObvCoreScheduleInput(const SObvCoreScheduleInput&) = default;
  SObvCoreScheduleInput& operator=(const SObvCoreScheduleInput&) = default;
  virtual ~SObvCoreScheduleInput() = default;

  SObvCoreExtendedId IoBoxId;
  int32_t PinNumber = 0;
};

// The base of the special jobs an item may carry; Kind tells which one it is.
struct SObvCoreSpecialScheduleItem {
  enum EKind : int32_t {
    eKindNone = 0,
    eKindRetail = 1,
    eKindCleanupJob = 2,
    eKindMotionDetection = 3,
  };

  SObvCoreSpecialScheduleItem() = default;
  SObvCoreSpecialScheduleItem(const SObvCoreSpecialScheduleItem&) = default;
  SObvCoreSpecialScheduleItem& operator=(const SObvCoreSpecialScheduleItem&) = default;
  virtual ~SObvCoreSpecialScheduleItem() = default;

  int32_t Kind = eKindNone;

 protected:
  explicit SObvCoreSpecialScheduleItem(int32_t kind) : Kind(kind) {}
};

struct SObvCoreRetailSpecialScheduleItem : SObvCoreSpecialScheduleItem {
  SObvCoreRetailSpecialScheduleItem() : SObvCoreSpecialScheduleItem(eKindRetail) {}

  int32_t Processing = 0;
  int32_t IpPort = 80;
  std::string IpAddress = "localhost";
  std::string PresetName = "Config";
};

struct SObvCoreCleanupJobSpecialScheduleItem : SObvCoreSpecialScheduleItem {
  SObvCoreCleanupJobSpecialScheduleItem() : SObvCoreSpecialScheduleItem(eKindCleanupJob) {}

  int32_t CleanupType = 1;
  bool Target = false;
  int32_t ManualOlderThanDays = 30;
  int32_t ScheduleOlderThanDays = 30;
  int32_t AlarmOlderThanDays = 30;
  int32_t EventOlderThanDays = 30;
};

struct SObvCoreMotionDetectionSpecialScheduleItem : SObvCoreSpecialScheduleItem {
  SObvCoreMotionDetectionSpecialScheduleItem() : SObvCoreSpecialScheduleItem(eKindMotionDetection) {}

  std::string InfoName;
};

// Puts a copy of the source, of the class its kind names, into the slot, whose earlier
// record goes first. OBV_OK, also for no source (the slot is then empty);
// OBV_ERR_APP_PARAM_ERROR for a kind other than 1 to 3, or a record that is not of the class
// its kind names; OBV_ERR_OUT_OF_MEMORY when the copy cannot be made. On an error the slot
// is empty.
int32_t CopySpecialScheduleItem(std::unique_ptr<SObvCoreSpecialScheduleItem>& slot,
                                const SObvCoreSpecialScheduleItem* source);

struct SObvCoreScheduleItem {
  enum EType : int32_t {
    eTypeRecurrent = 1,
    eTypeDateTime = 2,
  };

  // A recurrent schedule recording on every day from midnight for 24 hours; its one-off
  // start is today's local midnight. Unlike a new item of the camera's schedule, the
  // schedule flag is set and the post-recording type is false.
  SObvCoreScheduleItem();
  // Copies every field and the special record by its kind (a special record that cannot be
  // copied leaves the copy without one).
  SObvCoreScheduleItem(const SObvCoreScheduleItem& other);
  SObvCoreScheduleItem& operator=(const SObvCoreScheduleItem& other);
  SObvCoreScheduleItem(SObvCoreScheduleItem&&) noexcept = default;
  SObvCoreScheduleItem& operator=(SObvCoreScheduleItem&&) noexcept = default;
  virtual ~SObvCoreScheduleItem() = default;

  int32_t Type = eTypeRecurrent;
  // The kind of Special, filled when the item comes from the camera's schedule and not read
  // on the way back.
  int32_t SpecialKind = SObvCoreSpecialScheduleItem::eKindNone;
  int32_t Weekdays = 0x7F;  // bit 0 Monday ... bit 6 Sunday
  SObvCoreTime StartDateTime;  // of a one-off item
  SObvCoreTime StartTime;      // of a recurrent item: only its local time of day counts
  int32_t Duration = 86400;    // seconds
  std::vector<SObvCoreScheduleInput> Inputs;
  int32_t CarriedNumber = 0;
  int32_t GroupId = 0;
  bool Enable = true;
  int32_t EventType = 1;
  bool Schedule = true;
  bool Alarm = false;
  bool Event = false;
  bool PreRecordingEnable = false;
  int32_t PreRecordingDuration = 5;  // seconds
  bool PostRecordingType = false;
  int32_t PostRecordingDuration = 10;  // seconds
  std::string Resolution;
  std::string Framerate;
  std::string Quality;
  std::string Name;
  std::unique_ptr<SObvCoreSpecialScheduleItem> Special;
};
