#pragma once
// A camera's recording schedule: the time windows in which it records (weekly or one-off),
// what kind of recording each stands for, its recording parameters as texts, pre- and
// post-alarm settings, the alarm inputs that trigger it, and an optional special job tied
// to the window. Held by the camera and by the value records of the core interface; stored
// as the "Schedule" element of the camera's settings and device details.
//
// Plain values without locks: the owning camera's schedule lock guards its schedule, and
// everybody else works on copies taken under it. An item owns its special item: copies
// clone it by kind.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/DateTime.h"
#include "core/runtime/DeviceId.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TimeInterval.h"

class CStructuredElement;

class CCameraSchedule {
 public:
  // The special job of an item. Readers and writers pass the item's "ScheduleItem" element:
  // writing appends a "Special" child, reading looks for it and takes it only when its
  // "Type" names this kind.
  class CSpecialScheduleItem {
   public:
    enum EKind : int32_t {
      eKindRetail = 1,
      eKindCleanupJob = 2,
      eKindMotionDetection = 3,
    };

    CSpecialScheduleItem& operator=(const CSpecialScheduleItem&) = delete;
    virtual ~CSpecialScheduleItem() = default;

    // The same kind and every field equal.
    virtual bool Equals(const CSpecialScheduleItem& other) const = 0;
    virtual std::unique_ptr<CSpecialScheduleItem> Clone() const = 0;
    virtual void SerializeXml(CStructuredElement& element, bool write) = 0;

    int32_t GetKind() const { return m_Kind; }

   protected:
    explicit CSpecialScheduleItem(int32_t kind) : m_Kind(kind) {}
    CSpecialScheduleItem(const CSpecialScheduleItem&) = default;

   private:
    int32_t m_Kind;
  };

  class CRetailScheduleItem : public CSpecialScheduleItem {
   public:
    CRetailScheduleItem() : CSpecialScheduleItem(eKindRetail) {}
    CRetailScheduleItem(const CRetailScheduleItem&) = default;

    bool Equals(const CSpecialScheduleItem& other) const override;
    std::unique_ptr<CSpecialScheduleItem> Clone() const override;
    // Reading takes "IpAddress", and only when "IpPort" is a number, "PresetName" and
    // "Processing" too.
    void SerializeXml(CStructuredElement& element, bool write) override;
    // "Live", "Record", "Record Processing" or "Unknown".
    CStdStr GetProcessingText() const;

    CStdStr IpAddress = "localhost";
    int32_t IpPort = 80;
    CStdStr PresetName = "Config";
    int32_t Processing = 0;
  };

  class CCleanupJobScheduleItem : public CSpecialScheduleItem {
   public:
    CCleanupJobScheduleItem() : CSpecialScheduleItem(eKindCleanupJob) {}
    CCleanupJobScheduleItem(const CCleanupJobScheduleItem&) = default;

    bool Equals(const CSpecialScheduleItem& other) const override;
    std::unique_ptr<CSpecialScheduleItem> Clone() const override;
    // Reading takes the fields in order and stops at the first missing or unreadable one.
    void SerializeXml(CStructuredElement& element, bool write) override;

    bool Target = false;
    int32_t ManualOlderThanDays = 30;
    int32_t ScheduleOlderThanDays = 30;
    int32_t AlarmOlderThanDays = 30;
    int32_t EventOlderThanDays = 30;
    int32_t CleanupType = 1;
  };

  class CMotionDetectionScheduleItem : public CSpecialScheduleItem {
   public:
    CMotionDetectionScheduleItem() : CSpecialScheduleItem(eKindMotionDetection) {}
    CMotionDetectionScheduleItem(const CMotionDetectionScheduleItem&) = default;

    bool Equals(const CSpecialScheduleItem& other) const override;
    std::unique_ptr<CSpecialScheduleItem> Clone() const override;
    void SerializeXml(CStructuredElement& element, bool write) override;

    CStdStr InfoName;
  };

  // An alarm input: a pin of an I/O box (of this PC, or of a recording server when the
  // local id is 0).
  struct SInput {
    SObvCoreDeviceId IoBoxId;
    int32_t PinNumber = 0;
  };

  class CScheduleItem {
   public:
    enum EType : int32_t {
      eTypeRecurrent = 1,  // weekly
      eTypeDateTime = 2,   // one-off
    };

    // Recurrent on every day from midnight for 24 hours; the one-off start is today's
    // local midnight.
    CScheduleItem();
    CScheduleItem(const CScheduleItem& other);
    CScheduleItem(CScheduleItem&&) noexcept = default;
    CScheduleItem& operator=(const CScheduleItem& other);
    CScheduleItem& operator=(CScheduleItem&&) noexcept = default;
    virtual ~CScheduleItem() = default;

    // One-off: [StartDateTime, StartDateTime + Duration). Recurrent: on a day of Weekdays,
    // the local time of day in [StartTime, StartTime + Duration); a window that runs past
    // midnight ends at midnight. Other types never. Enable is the caller's business.
    bool IsActiveAt(CDateTime time) const;
    // Recurrent items first, by start time; then one-off items by start date-time; then
    // items of any other type. Equal starts go by Name, byte by byte.
    bool operator<(const CScheduleItem& other) const;
    // Everything but GroupId, the carried number and the carried flag; the inputs as sets.
    bool operator==(const CScheduleItem& other) const;
    // Writing appends a "ScheduleItem" element to the element, unless the item has neither
    // a recording type nor a special item or its type is neither 1 nor 2. Reading reads
    // the element itself and stops early at the first unreadable time, keeping what it
    // read. A given server name binds every input read to that server; writing then gives
    // remote inputs by their id there.
    void SerializeXml(CStructuredElement& element, bool write, const char* serverName = nullptr);

    bool Enable = true;
    int32_t CarriedNumber = 0;  // exchanged with the core interface only
    int32_t GroupId = 0;
    CStdStr Name;
    int32_t Type = eTypeRecurrent;
    CDateTime StartDateTime;
    CTimeInterval StartTime;  // time of day
    CTimeInterval Duration = CTimeInterval(0, 1, 0, 0, 0, 0);
    int32_t Weekdays = 0x7F;  // bit 0 Monday ... bit 6 Sunday
    int32_t EventType = 1;
    bool ScheduleRecording = false;
    bool AlarmRecording = false;
    bool EventRecording = false;
    CStdStr Resolution;
    CStdStr Framerate;
    CStdStr Quality;
    bool PreRecordingEnable = false;
    int32_t PreRecordingDuration = 5;  // seconds
    bool PostRecordingType = true;
    int32_t PostRecordingDuration = 10;  // seconds
    bool CarriedFlag = true;  // copied only
    std::vector<SInput> Inputs;
    std::unique_ptr<CSpecialScheduleItem> Special;
  };

  CCameraSchedule() = default;
  CCameraSchedule(const CCameraSchedule&) = default;
  CCameraSchedule(CCameraSchedule&&) noexcept = default;
  CCameraSchedule& operator=(const CCameraSchedule&) = default;
  CCameraSchedule& operator=(CCameraSchedule&&) noexcept = default;
  virtual ~CCameraSchedule() = default;

  // The same items in the same order.
  bool operator==(const CCameraSchedule& other) const { return Items == other.Items; }

  // A recurrent item goes to the front (index 0), any other to the end (its index).
  int32_t AddItem(const CScheduleItem& item);
  // Drops the inputs of local I/O boxes that the I/O manager does not know, or whose box
  // has no input pin of that number; the number dropped. Without an I/O manager nothing is
  // dropped: nothing can be known.
  int32_t RemoveInvalidInputs();
  // The two halves of it, so that the I/O manager is asked without the schedule's lock: the
  // inputs to drop, and dropping them (every input of the same box and pin); the number dropped.
  std::vector<SInput> FindInvalidInputs() const;
  int32_t RemoveInputs(const std::vector<SInput>& inputs);
  // Writing appends a "Schedule" element with the items that can be written (also when none
  // can). Reading takes the first child named "schedule" in any letter case: its children,
  // whatever their names, replace the items; without such a child nothing changes.
  void SerializeXml(CStructuredElement& element, bool write, const char* serverName = nullptr);

  std::vector<CScheduleItem> Items;
  int32_t CarriedValue = 0;  // copied only
};
