// The once-a-second schedule pass of a camera: which items are active, the alarm inputs
// and their post-recording, the stream and recording parameters, the recorders of the
// schedule, alarm and event triggers, the picture memory, the recorder-side detection and
// the retail jobs.

#include <algorithm>
#include <functional>
#include <memory>

#include "core/camera/Camera.h"
#include "core/camera/CameraIoManager.h"
#include "core/camera/CameraMemoryDownloader.h"
#include "core/camera/MotionDetectionEngine.h"
#include "core/device/DeviceCategory.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/runtime/LogRouter.h"

namespace {

using CItem = CCameraSchedule::CScheduleItem;

constexpr int32_t kObjectDataPinType = 1002;
constexpr int32_t kLibraryPinType = 1004;
constexpr int32_t kTriggerAlarmBufferEvent = 41;
// Keeps an item in the pass shortly after its window ends when it has buffered pre-recording. For
// a one-off window ending at 09:00:00, a pass at 09:00:03 tests 08:59:59 and still counts it as
// active; a pass at 09:00:04 does not.
constexpr int32_t kAlarmBufferLookBackSeconds = 4;

CTimeInterval Seconds(int64_t seconds) { return CTimeInterval(seconds * kTicksPerSecond); }

// What one pass gathers from the schedule items.
struct SSchedulePass {
  // Copies of the items whose recording parameters apply in this pass. UpdateRecordingParameters
  // reads resolution, frame rate and quality from these alone, so an item that is merely inside
  // its window has no influence on the stream.
  std::vector<CItem> Active;
  bool ScheduleWanted = false;
  bool AlarmWanted = false;
  bool EventWanted = false;
  bool AlarmSeen = false;
  bool EventSeen = false;
  bool AlarmFound = false;
  bool EventFound = false;
  bool PreRecordingRequested = false;
  int32_t LargestPreRecording = 0;
  // -1 means that no alarm or event item has supplied a value yet; after that the smallest
  // duration wins, so 5 followed by 3 leaves 3.
  int32_t SmallestBufferPreRecording = -1;
  bool Associations[3] = {false, false, false};
  int32_t AlarmDevice = 0;
  int32_t AlarmPin = 0;
  int32_t EventDevice = 0;
  int32_t EventPin = 0;
  std::unique_ptr<CCameraSchedule::CRetailScheduleItem> Retail;
  bool RetailFromSchedule = false;
  CTimeInterval RetailDuration;
  SMotionDetectionInfo Chosen;
  bool HasChosen = false;
};

// Both 0 and -1 count as off; any other pin state counts as on.
bool IsOn(int32_t state) { return state != 0 && state != -1; }

}  // namespace

// Gathers wishes from a copy of the items first, then applies them: parameters and buffer age,
// recorders, alarm buffer, detection, retail. The latches carry the outcome of one pass to the
// next, which is how a newly raised input is told from one that has stayed on.
void CCamera::ProcessSchedule(const CDateTime& now) {
  int32_t scheduleCount = 0;
  int32_t alarmCount = 0;
  int32_t eventCount = 0;
  if (GetDeviceIdNumber() != 0) {
    // These counts are a snapshot from before DeleteStoppedRecorders runs. A count above zero
    // therefore does not prove that a recorder still exists, and the lookups further down test for
    // an empty id list before using the first id.
    scheduleCount = GetRecorderCount(eRecordTriggerSchedule);
    alarmCount = GetRecorderCount(eRecordTriggerAlarm);
    eventCount = GetRecorderCount(eRecordTriggerEvent);
  }
  {
    CSimpleLockGuard guard(m_ScheduleCheckLock);
    // The exchange consumes the request, so one forced check lets one pass through, however often
    // it was asked for in between.
    const bool forced = m_ScheduleCheckForced.exchange(false, std::memory_order_relaxed);
    // A clock that was set back must not block the schedule until it catches up, hence the test
    // against the last check. With a span of one second and a last check at 12:00:00, a call at
    // 12:00:00.5 returns, while one at 11:59:50 runs.
    if (!forced && !m_LastScheduleCheck.IsZero() && now >= m_LastScheduleCheck &&
        now < m_LastScheduleCheck + m_ScheduleCheckSpan)
      return;
    // Stored before the work and under the same lock, so a second thread arriving during this pass
    // is held off by the span instead of running the pass in parallel.
    m_LastScheduleCheck = now;
  }

  DeleteStoppedRecorders();
  UpdateMotionDetectionPins();

  const bool useAlarmBuffer = m_UseAlarmBuffer.GetValue();
  const int32_t platform = m_CameraPlatform.GetValue();
  const int32_t streamType = m_StreamType.GetValue();
  ICameraIoManager* io = GetCameraIoManager();
  bool alarmInputLatch;
  bool eventInputLatch;
  bool alarmRecordingLatch;
  bool eventRecordingLatch;
  CDateTime alarmInputTime;
  CDateTime eventInputTime;
  {
    CSimpleLockGuard guard(m_CameraLock);
    alarmInputLatch = m_AlarmInputLatch;
    eventInputLatch = m_EventInputLatch;
    alarmRecordingLatch = m_AlarmRecordingLatch;
    eventRecordingLatch = m_EventRecordingLatch;
    alarmInputTime = m_AlarmInputTime;
    eventInputTime = m_EventInputTime;
  }

  // The pass reads a copy: it asks the I/O manager and the motion-detection settings, and
  // the schedule lock is a leaf.
  std::vector<CItem> items;
  {
    CSimpleLockGuard guard(m_ScheduleLock);
    items = m_Schedule.Items;
  }
  SSchedulePass pass;
  {
    for (const CItem& item : items) {
      if (!item.Enable) continue;
      const bool alarmItem = item.AlarmRecording;
      const bool eventItem = item.EventRecording;
      const bool bufferedPreRecording = (alarmItem || eventItem) && item.PreRecordingEnable &&
                                        item.PreRecordingDuration > 0 && useAlarmBuffer;
      if (!item.IsActiveAt(now) &&
          !(bufferedPreRecording && item.IsActiveAt(now - Seconds(kAlarmBufferLookBackSeconds))))
        continue;
      // Cleanup jobs take no part in this pass: the item is left out entirely, even when its
      // recording flags are set.
      if (item.Special != nullptr && item.Special->GetKind() == CCameraSchedule::CSpecialScheduleItem::eKindCleanupJob)
        continue;
      // Alarm goes before event. An item with both flags is treated as an alarm item throughout
      // and never raises the event wish.
      const int32_t trigger = alarmItem ? eRecordTriggerAlarm : eventItem ? eRecordTriggerEvent : eRecordTriggerSchedule;

      bool listed = false;
      // Several branches may want the same item, for instance one that records by schedule and on
      // alarm. The flag keeps it from being copied into the list twice.
      auto list = [&] {
        if (!listed) pass.Active.push_back(item);
        listed = true;
      };
      if (item.ScheduleRecording) {
        list();
        pass.ScheduleWanted = true;
      }

      if (alarmItem || eventItem) {
        // Gathered from active items whether or not an input is on, because the frames must
        // already be in the ring buffer when the alarm comes. Durations of 5 and 10 seconds give
        // 10.
        if (item.PreRecordingEnable && item.PreRecordingDuration > 0 && !useAlarmBuffer) {
          pass.PreRecordingRequested = true;
          pass.LargestPreRecording = std::max(pass.LargestPreRecording, item.PreRecordingDuration);
        }

        if (!(pass.AlarmSeen && pass.EventSeen)) {
          pass.AlarmFound = false;
          pass.EventFound = false;
          for (const CCameraSchedule::SInput& input : item.Inputs) {
            if (pass.AlarmFound && pass.EventFound) break;
            if (io == nullptr || !IsOn(io->GetPinState(input.IoBoxId, input.PinNumber))) continue;
            const bool known = io->IsKnownDevice(input.IoBoxId);
            if (alarmItem && !pass.AlarmFound) {
              pass.AlarmDevice = input.IoBoxId.LocalId;
              // For an unknown device the pin stays 0. The recorder is still started, but the
              // alarm time is not added later, as that needs both a device and a pin other than 0.
              if (known) pass.AlarmPin = input.PinNumber;
              // Renewed on each pass that finds the input on, so the post-recording time below
              // counts from the last time it was seen on, not from when it was raised.
              alarmInputTime = now;
              pass.AlarmFound = true;
            } else if (!alarmItem && eventItem && !pass.EventFound) {
              pass.EventDevice = input.IoBoxId.LocalId;
              if (known) pass.EventPin = input.PinNumber;
              eventInputTime = now;
              pass.EventFound = true;
            }
          }
          if (pass.AlarmFound) pass.AlarmSeen = true;
          if (pass.EventFound) pass.EventSeen = true;
        }

        const int32_t count = alarmItem ? alarmCount : eventCount;
        if (count <= 0) {
          // A recording of ours that went missing while its input stays on is started
          // again; otherwise only an input that turns on starts one.
          if (alarmItem && pass.AlarmFound && (!alarmInputLatch || alarmRecordingLatch)) {
            list();
            pass.AlarmWanted = true;
          }
          if (eventItem && !alarmItem && pass.EventFound && (!eventInputLatch || eventRecordingLatch)) {
            list();
            pass.EventWanted = true;
          }
        } else if (item.PostRecordingType) {
          // With PostRecordingType set, the length counts from the start of the recorder, whatever
          // the input does meanwhile. Started at 10:00:00 with 10 seconds, the recording is wanted
          // up to and including 10:00:10. If the recorder or its start time cannot be found, the
          // wish stays off.
          const std::vector<uint8_t> ids = GetRecorderIds(trigger);
          CDateTime started;
          if (!ids.empty() && GetRecorderInfo(ids.front(), nullptr, &started, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) &&
              now <= started + Seconds(item.PostRecordingDuration)) {
            list();
            (alarmItem ? pass.AlarmWanted : pass.EventWanted) = true;
          }
        } else {
          // Otherwise the recording lasts while the input is on and for the post-recording time
          // after that. An input last seen on at 10:00:20 with 10 seconds keeps the wish until
          // 10:00:30. A zero input time means that none was seen on, and must not be taken for a
          // real time.
          const CTimeInterval post = Seconds(item.PostRecordingDuration);
          if (alarmItem && (pass.AlarmFound || (!alarmInputTime.IsZero() && now <= alarmInputTime + post))) {
            list();
            pass.AlarmWanted = true;
          }
          if (!alarmItem && eventItem &&
              (pass.EventFound || (!eventInputTime.IsZero() && now <= eventInputTime + post))) {
            list();
            pass.EventWanted = true;
          }
        }

        if (useAlarmBuffer && io != nullptr) {
          for (const CCameraSchedule::SInput& input : item.Inputs) {
            // Looks at which pins the item names, not at their state: the picture memory is tied
            // to the inputs before one of them turns on. Platforms 2 and 3 use slot 0; on others,
            // input pins 1 and 2 use the slot of their own number.
            if (platform == 2 || platform == 3) {
              if (io->HasPinOfType(input.IoBoxId, input.PinNumber, platform == 2 ? kObjectDataPinType : kLibraryPinType))
                pass.Associations[0] = true;
            } else if (io->HasPinOfType(input.IoBoxId, input.PinNumber, kInputPinType)) {
              if (input.PinNumber == 1) pass.Associations[1] = true;
              if (input.PinNumber == 2) pass.Associations[2] = true;
            }
          }
          if (pass.SmallestBufferPreRecording == -1 || pass.SmallestBufferPreRecording > item.PreRecordingDuration)
            pass.SmallestBufferPreRecording = item.PreRecordingDuration;
        }

        // With these stream types an active alarm or event item sets the stream parameters even
        // while nothing has triggered it.
        if (!listed && (streamType == 2 || streamType == 3)) list();
      }

      if (item.Special == nullptr) continue;
      if (item.Special->GetKind() == CCameraSchedule::CSpecialScheduleItem::eKindRetail) {
        // The first active retail item in list order wins; later ones are ignored. The kind test
        // above it is what makes the static cast valid.
        if (pass.Retail == nullptr) {
          pass.Retail = std::make_unique<CCameraSchedule::CRetailScheduleItem>(
              static_cast<const CCameraSchedule::CRetailScheduleItem&>(*item.Special));
          pass.RetailFromSchedule = item.ScheduleRecording;
          pass.RetailDuration = item.Duration;
        }
      } else if (item.Special->GetKind() == CCameraSchedule::CSpecialScheduleItem::eKindMotionDetection &&
                 !pass.HasChosen) {
        const auto& motion = static_cast<const CCameraSchedule::CMotionDetectionScheduleItem&>(*item.Special);
        CReadLockGuard infos(m_MotionDetectionLock);
        for (const SMotionDetectionInfo& info : m_MotionDetectionInfoList) {
          // The item refers to its settings by name, and an entry with ID -1 is passed over. If no
          // entry matches, nothing is chosen and a later item may still choose.
          if (info.Name == motion.InfoName && info.ID != -1) {
            pass.Chosen = info;
            pass.HasChosen = true;
            break;
          }
        }
      }
    }
  }

  int32_t interval = -1;
  int32_t scheduleInterval = -1;
  int32_t alarmInterval = -1;
  bool startDetection = false;
  bool stopDetection = false;
  {
    // UpdateRecordingParameters takes m_CameraLock again on this thread, so the lock has to stay
    // re-entrant. m_MotionDetectionLock is taken inside it further down; code that needs both must
    // keep that order to avoid a deadlock.
    CSimpleLockGuard guard(m_CameraLock);
    m_AlarmInputLatch = pass.AlarmFound;
    m_EventInputLatch = pass.EventFound;
    m_AlarmInputTime = alarmInputTime;
    m_EventInputTime = eventInputTime;
    if (!useAlarmBuffer) {
      // The camera's own pre-recording time is a lower limit: items asking for 5 seconds and a
      // camera setting of 8 give 8. The raised value is also what the alarm recorder is given
      // later, so it does not ask for less than the buffer is set to keep.
      pass.LargestPreRecording = std::max(pass.LargestPreRecording, m_PreRecDuration.GetValue());
      SetFrameBufferMaxAge(Seconds(pass.LargestPreRecording));
    }
    UpdateRecordingParameters(pass.Active, interval, scheduleInterval, alarmInterval);
    m_PreRecordingNeeded = pass.PreRecordingRequested || m_PreRecDuration.GetValue() != 0;

    const bool useVmd = m_UseVmd.GetValue();
    const int32_t source = m_LastIoBoxId.GetValue();
    const int32_t activeId = m_MotionDetectionActiveId.GetValue();
    // With no detection chosen by an item, the camera's active one is used.
    if (!pass.HasChosen && useVmd && source == 2) {
      CReadLockGuard infos(m_MotionDetectionLock);
      int32_t lastId = 0;
      for (const SMotionDetectionInfo& info : m_MotionDetectionInfoList) {
        lastId = info.ID;
        if (info.ID == activeId) {
          pass.Chosen = info;
          pass.HasChosen = true;
          break;
        }
      }
      // The active id is no longer in the list, so the last listed id takes its place, or 0 if the
      // list is empty. With active id 5 and a list of 1, 2 and 3, it becomes 3, and the next pass
      // can choose it.
      if (!pass.HasChosen && activeId > 0) m_MotionDetectionActiveId.SetValue(lastId);
    }
    const bool running = m_MotionDetector != nullptr && m_MotionDetector->IsRunning();
    if (pass.HasChosen && useVmd && source == 2 &&
        (!running || m_MotionDetector->GetCurrentId() != pass.Chosen.ID)) {
      // Only decided here. The processor is started or stopped near the end of the pass, after
      // this lock has been released.
      startDetection = true;
    } else if (running && !(pass.HasChosen && useVmd && source == 2)) {
      stopDetection = true;
    }
  }
  SetKeptActive(IsPreRecordingNeeded());

  const CDateTime start = now;
  // A wish that is on starts a recorder whenever its trigger has none, also when the latch
  // is set already: a recorder that stopped, or that failed to start over, is started again
  // instead of leaving the trigger unrecorded until the wish changes.
  auto follow = [&](bool wanted, int32_t count, int32_t trigger, bool latch, int32_t frameInterval,
                    const std::function<bool()>& startRecorder) {
    // A recorder that is already running is given a changed frame interval in place, without being
    // stopped and started again.
    if (wanted && count >= 1) {
      const std::vector<uint8_t> ids = GetRecorderIds(trigger);
      int32_t current = 0;
      if (!ids.empty() && GetRecorderInfo(ids.front(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, &current, nullptr, nullptr, nullptr) &&
          current != frameInterval)
        SetRecorderDuration(ids.front(), frameInterval);
    }
    if (wanted && count <= 0) return startRecorder();
    // The latch limits deletion to triggers that an earlier pass recorded as running, so recorders
    // of the same trigger are left alone while it is off. The returned value becomes the new
    // latch.
    if (!wanted && latch && count > 0) DeleteRecorders(trigger, true);
    return wanted;
  };
  bool scheduleLatch;
  {
    CSimpleLockGuard guard(m_CameraLock);
    scheduleLatch = m_ScheduleRecordingLatch;
  }
  const bool scheduleResult =
      follow(pass.ScheduleWanted, scheduleCount, eRecordTriggerSchedule, scheduleLatch, scheduleInterval, [&] {
        const bool started =
            AddRecorder(scheduleInterval, 0, eRecordTriggerSchedule, &start, nullptr, nullptr, nullptr, 0, 0) != 0;
        // An alarm input that is already on when the schedule recorder starts is entered with its
        // time here as well, since the recording begins in the middle of an alarm.
        if (started && pass.AlarmDevice != 0 && pass.AlarmPin != 0)
          AddInputAlarmTime(SObvCoreDeviceId(pass.AlarmDevice, 0, nullptr), pass.AlarmPin, now);
        return started;
      });
  auto startAlarmKind = [&](int32_t trigger, int32_t device, int32_t pin, bool markAlarm) {
    // With the alarm buffer in use, the recorder runs at the live interval and gets no
    // pre-recording time. Without it, the recorder takes the alarm interval and the time kept in
    // the ring buffer.
    if (useAlarmBuffer)
      return AddRecorder(m_Interval.GetValue(), -1, trigger, &start, nullptr, nullptr, nullptr, device, pin) != 0;
    const CTimeInterval preRecording = Seconds(pass.LargestPreRecording);
    const bool started =
        AddRecorder(alarmInterval, -1, trigger, &start, &preRecording, nullptr, nullptr, device, pin) != 0;
    if (started && markAlarm && device != 0 && pin != 0)
      AddInputAlarmTime(SObvCoreDeviceId(device, 0, nullptr), pin, now);
    return started;
  };
  const bool alarmResult =
      follow(pass.AlarmWanted, alarmCount, eRecordTriggerAlarm, alarmRecordingLatch, alarmInterval,
             [&] { return startAlarmKind(eRecordTriggerAlarm, pass.AlarmDevice, pass.AlarmPin, true); });
  // Event recorders use the alarm interval too, because UpdateRecordingParameters merges event
  // items with alarm items.
  const bool eventResult =
      follow(pass.EventWanted, eventCount, eRecordTriggerEvent, eventRecordingLatch, alarmInterval,
             [&] { return startAlarmKind(eRecordTriggerEvent, pass.EventDevice, pass.EventPin, false); });
  {
    CSimpleLockGuard guard(m_CameraLock);
    m_ScheduleRecordingLatch = scheduleResult;
    m_AlarmRecordingLatch = alarmResult;
    m_EventRecordingLatch = eventResult;
  }

  if (useAlarmBuffer && !IsQuiet()) {
    const bool anyWanted = pass.Associations[0] || pass.Associations[1] || pass.Associations[2];
    // An association is set only in the branch that also sets the smallest pre-recording, so that
    // value is no longer the initial -1 here. A smallest value of 5 is passed as 4.
    if (anyWanted && pass.AlarmFound && m_MemoryDownloader != nullptr && m_MemoryDownloader->IsIdle())
      StartAlarmBufferDownload(pass.SmallestBufferPreRecording - 1);
    uint32_t bits = 0;
    {
      CSimpleLockGuard guard(m_CameraLock);
      // Two bits per slot: the lower one reports an association that went away, the upper one a
      // new one. Slot 0 newly on gives 2, slot 1 newly off gives 4, and both together give 6.
      // Unchanged slots add nothing, and a sum of 0 sends no event.
      for (int32_t k = 0; k < 3; ++k) {
        if (m_ImageMemoryAssociations[k] && !pass.Associations[k]) bits |= 1u << (2 * k);
        if (!m_ImageMemoryAssociations[k] && pass.Associations[k]) bits |= 2u << (2 * k);
      }
      if (bits != 0) {
        m_AlarmMark1 = -1;
        m_AlarmMark2 = pass.SmallestBufferPreRecording;
      }
    }
    if (bits != 0)
      OnPropertyChanged(static_cast<uint16_t>(GetCategory()), kTriggerAlarmBufferEvent, static_cast<int32_t>(bits),
                        "Trigger AlarmBuffer");
  }

  if (startDetection) {
    StartMotionDetectionProcessor(pass.Chosen);
  } else if (stopDetection) {
    StopMotionDetectionProcessor();
  }
  UpdateUsage(true);

  ProcessRetail(pass.Retail.get(), pass.RetailFromSchedule, pass.RetailDuration, scheduleCount);
}

// Compares the item taken by this pass with the one running. A change of item or duration is a
// stop followed by a start in the same call, a null item only stops, and an equal one does
// neither.
void CCamera::ProcessRetail(const CCameraSchedule::CRetailScheduleItem* taken, bool fromSchedule,
                            const CTimeInterval& duration, int32_t scheduleCount) {
  CStdStr path;
  int32_t fileCounter = 0;
  // Path and file counter come from the schedule recorder counted at the start of the pass. In
  // other cases an empty path and 0 are stored with the item.
  if (taken != nullptr && fromSchedule && scheduleCount > 0) {
    const std::vector<uint8_t> ids = GetRecorderIds(eRecordTriggerSchedule);
    if (!ids.empty())
      GetRecorderInfo(ids.front(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &fileCounter, &path, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  auto describe = [](const char* what, const CCameraSchedule::CRetailScheduleItem& item) {
    CStdStr text;
    text.Format("ProcessSchedule: %s %s retail item, IP address %s:%d, Preset %s", what,
                item.GetProcessingText().c_str(), item.IpAddress.c_str(), item.IpPort,
                item.PresetName.c_str());
    return text;
  };

  bool running;
  std::unique_ptr<CCameraSchedule::CRetailScheduleItem> runningItem;
  CTimeInterval currentDuration;
  {
    CSimpleLockGuard guard(m_CameraLock);
    running = m_RetailRunning;
    // Copied so that logging and the property events below run without the camera lock.
    runningItem = std::make_unique<CCameraSchedule::CRetailScheduleItem>(m_RunningRetailItem);
    currentDuration = m_RetailDuration;
  }
  const CCameraSchedule::CRetailScheduleItem& current = *runningItem;
  // The null test has to come first, as the comparison uses the item.
  const bool differs = taken == nullptr || !taken->Equals(current) || duration != currentDuration;
  if (running && differs) {
    Log(describe("Stop", current).c_str(), eLogInfo);
    if (current.Processing == 0) OnPropertyChanged(eDeviceCategoryCamera, 22, 0, "Retail Live Processing Stop");
    if (current.Processing == 1) OnPropertyChanged(eDeviceCategoryCamera, 23, 0, "Retail Record Stop");
  }
  if (taken != nullptr && (!running || differs)) {
    {
      CSimpleLockGuard guard(m_CameraLock);
      // Assigned field by field because the base class deletes copy assignment; a field added to
      // the retail item must be added here too, or the item will look changed on each pass.
      m_RunningRetailItem.IpAddress = taken->IpAddress;
      m_RunningRetailItem.IpPort = taken->IpPort;
      m_RunningRetailItem.PresetName = taken->PresetName;
      m_RunningRetailItem.Processing = taken->Processing;
      m_RetailDuration = duration;
      m_RetailPath = path;
      m_RetailFileCounter = fileCounter;
    }
    Log(describe("Start", *taken).c_str(), eLogInfo);
    if ((taken->Processing == 0 || taken->Processing == 1) && CanPreset()) SetPresets(taken->PresetName.c_str());
    if (taken->Processing == 0) OnPropertyChanged(eDeviceCategoryCamera, 21, 0, "Retail Live Processing Start");
    if (taken->Processing == 2) OnPropertyChanged(eDeviceCategoryCamera, 24, 0, "Retail Record Processing Start");
  }
  CSimpleLockGuard guard(m_CameraLock);
  m_RetailRunning = taken != nullptr;
}

bool CCamera::IsPreRecordingNeeded() {
  CSimpleLockGuard guard(m_CameraLock);
  return m_PreRecordingNeeded;
}

void CCamera::SetFrameBufferMaxAge(const CTimeInterval& age) { m_RingBuffer->SetMaxAge(age); }

// Turns a quality or bit rate into a percentage of the maximum for the current codec: 30 of 40
// gives 75, and 1 of 3 is cut to 33. An empty list or a maximum that is not positive gives 100,
// which also rules out a division by zero. The 64-bit product keeps large bit rates from
// overflowing.
int32_t CCamera::GetRecordingParameter(int32_t value) {
  const int32_t codec = m_VideoCodec.GetValue();
  int32_t maximum;
  bool empty;
  if (codec == 1 || codec == 7) {
    maximum = m_MaximumMpeg4BitRate;
    empty = m_Mpeg4BitRateList.IsEmpty();
  } else if (codec == 4) {
    maximum = m_MaximumH264BitRate;
    empty = m_H264BitRateList.IsEmpty();
  } else {
    maximum = m_MaximumJpegQuality;
    empty = m_JpegQualityList.IsEmpty();
  }
  if (empty || maximum <= 0) return 100;
  return static_cast<int32_t>(int64_t{value} * 100 / maximum);
}

void CCamera::UpdateRecordingParameters(const std::vector<CCameraSchedule::CScheduleItem>& items, int32_t& interval,
                                        int32_t& scheduleInterval, int32_t& alarmInterval) {
  const int32_t tvStandard = m_TvStandard.GetValue();
  bool changed = false;
  {
    CSimpleLockGuard guard(m_CameraLock);
    changed = tvStandard != m_LastTvStandard;
    m_LastTvStandard = tvStandard;
  }
  if (changed) FillFrameRateList();

  const int32_t codec = m_VideoCodec.GetValue();
  struct SLists {
    TListProperty<int32_t>* Resolution;
    TListProperty<int32_t>* FrameRate;
    TListProperty<int32_t>* Quality;
  };
  SLists live{&m_JpegResolutionList, &m_JpegFrameRateList, &m_JpegQualityList};
  SLists schedule{&m_ScheduleJpegResolutionList, &m_ScheduleJpegFrameRateList, &m_ScheduleJpegQualityList};
  SLists alarm{&m_AlarmJpegResolutionList, &m_AlarmJpegFrameRateList, &m_AlarmJpegQualityList};
  // The codec grouping must match the one in GetRecordingParameter: the quality picked from these
  // lists is divided there by the maximum of the same codec.
  if (codec == 1 || codec == 7) {
    live = {&m_Mpeg4ResolutionList, &m_Mpeg4FrameRateList, &m_Mpeg4BitRateList};
    schedule = {&m_ScheduleMpeg4ResolutionList, &m_ScheduleMpeg4FrameRateList, &m_ScheduleMpeg4BitRateList};
    alarm = {&m_AlarmMpeg4ResolutionList, &m_AlarmMpeg4FrameRateList, &m_AlarmMpeg4BitRateList};
  } else if (codec == 4) {
    live = {&m_H264ResolutionList, &m_H264FrameRateList, &m_H264BitRateList};
    schedule = {&m_ScheduleH264ResolutionList, &m_ScheduleH264FrameRateList, &m_ScheduleH264BitRateList};
    alarm = {&m_AlarmH264ResolutionList, &m_AlarmH264FrameRateList, &m_AlarmH264BitRateList};
  }
  int32_t resolution = live.Resolution->GetValue();
  int32_t fps = live.FrameRate->GetValue();
  int32_t quality = live.Quality->GetValue();
  int32_t scheduleResolution = -1, alarmResolution = -1;
  int32_t scheduleRate = -1, alarmRate = -1;
  int32_t scheduleQuality = -1, alarmQuality = -1;
  for (const CItem& item : items) {
    int32_t rate = -1;
    // An item that records by schedule counts as a schedule item only, even if its alarm flag is
    // set. Within each group the largest value wins, and -1 means that the group has no value.
    if (item.ScheduleRecording) {
      scheduleResolution = std::max(scheduleResolution, schedule.Resolution->ValueFromText(item.Resolution.c_str()));
      rate = schedule.FrameRate->ValueFromText(item.Framerate.c_str());
      scheduleRate = std::max(scheduleRate, rate);
      scheduleQuality = std::max(scheduleQuality, schedule.Quality->ValueFromText(item.Quality.c_str()));
    } else if (item.AlarmRecording || item.EventRecording) {
      alarmResolution = std::max(alarmResolution, alarm.Resolution->ValueFromText(item.Resolution.c_str()));
      rate = alarm.FrameRate->ValueFromText(item.Framerate.c_str());
      alarmRate = std::max(alarmRate, rate);
      alarmQuality = std::max(alarmQuality, alarm.Quality->ValueFromText(item.Quality.c_str()));
    }
    fps = std::max(fps, rate);
  }
  // Alarm goes before schedule, and schedule before the live value, even when it is lower: live 3,
  // schedule 5 and alarm 2 give 2.
  if (scheduleResolution != -1) resolution = scheduleResolution;
  if (alarmResolution != -1) resolution = alarmResolution;
  if (scheduleQuality != -1) quality = scheduleQuality;
  if (alarmQuality != -1) quality = alarmQuality;
  // For codecs 0 and 7 the stream runs at the largest rate asked for, and slower recorders get a
  // longer interval of their own. With live 5, schedule 10 and alarm 8, these codecs stream at 10,
  // the others at 8.
  const bool largestRate = codec == 0 || codec == 7;
  if (!largestRate) {
    if (scheduleRate != -1) fps = scheduleRate;
    if (alarmRate != -1) fps = alarmRate;
  }

  if (resolution != m_Resolution.GetValue()) {
    if (m_DefaultResolution.GetValue() != resolution) m_DefaultResolution.SetValue(resolution);
    m_Resolution.SetValue(resolution);
  }
  // The division drops the remainder: 25 gives 4000 and 30 gives 3333. The test keeps a rate of 0
  // from being divided by.
  if (fps > 0) interval = 100000 / fps;
  if (interval != m_Interval.GetValue()) {
    if (m_DefaultInterval.GetValue() != interval) m_DefaultInterval.SetValue(interval);
    m_Interval.SetValue(interval);
  }
  auto recordingInterval = [&](int32_t rate) {
    // A recorder slower than the stream: rate 5 under a stream of 25 gives 20000. A rate of -1,
    // meaning no item, gives 0.
    if (largestRate && fps > rate) return rate > 0 ? 100000 / rate : 0;
    return rate >= 1 && rate <= 99 ? 100000 / rate : 0;
  };
  scheduleInterval = recordingInterval(scheduleRate);
  alarmInterval = recordingInterval(alarmRate);

  const int32_t percentage = GetRecordingParameter(quality);
  if (percentage != m_ImageQuality.GetValue()) {
    if (m_DefaultImageQuality.GetValue() != percentage) m_DefaultImageQuality.SetValue(percentage);
    m_ImageQuality.SetValue(percentage);
  }
}

// Brings the metadata switch in line with the motion detection settings, then hands the I/O
// manager a description of the camera so that it can update its pins. ProcessSchedule calls it
// before reading pin states.
void CCamera::UpdateMotionDetectionPins() {
  const bool useVmd = m_UseVmd.GetValue();
  const int32_t source = m_LastIoBoxId.GetValue();
  const bool canMetaData = CanMetaData();
  // The camera's metadata is the source only with "Last IoBox Id" 0.
  const bool metaWanted = useVmd && source == 0;
  // Acts only on a difference, so the device is not marked dirty on every pass.
  if (canMetaData && m_UseMetaData.GetValue() != metaWanted) {
    m_UseMetaData.SetValue(metaWanted);
    SetDirtyDevice(true);
    // Without motion detection the active package's alarm must not stay on.
    SWqzPackage package;
    if (!useVmd && GetWqzPackageInfo(m_ActiveWqzId.GetValue(), package)) {
      if (ICameraIoManager* io = GetCameraIoManager()) io->ClearPackageInput(package.PinNumber);
    }
  }
  if (useVmd && source == 0) return;

  ICameraIoManager* io = GetCameraIoManager();
  if (io == nullptr) return;
  SCameraMotionPinRequest request;
  request.CameraName = GetName();
  // The cast yields null for any other kind of port; server name and port are then left unset in
  // the request.
  if (const auto* port = dynamic_cast<const CTcpIpPort*>(GetPort())) {
    request.HasPort = true;
    request.ServerName = port->GetServerName();
    request.ServerPort = port->GetServerPort();
  }
  request.CanMetaData = canMetaData;
  request.UseVmd = useVmd;
  request.LastIoBoxId = source;
  request.MetaMonitoringIdle = GetMetaMonitoringStatus() == 0;
  // With motion detection off, the request is still sent while metadata monitoring is not idle;
  // once it is idle, there is nothing to pass on.
  if (!useVmd && !request.MetaMonitoringIdle) return;
  io->UpdateMotionDetectionPins(request);
}
