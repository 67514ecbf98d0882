// The self-describing camera's settings: the property requests computed from its
// description, and the stream settings the recording schedule asks of both streams.

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "core/camera/ImageInfo.h"
#include "core/device/RingBuffer.h"
#include "core/device/ports/TcpIpPort.h"
#include "core/drivers/generic/CorvellJqmGenericCamera.h"
#include "core/drivers/jqm/JqmLists.h"
#include "core/drivers/jqm/JqmSecondaryStream.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/TaggedDataArray.h"
#include "core/runtime/TextRoutines.h"

namespace {

// Sets the property, its default first, when it differs from the value.
template <class TProperty, class TDefault>
void SetWithDefault(TProperty& property, TDefault& fallback, int32_t value) {
  // The property alone decides: if it already has the value, the default is not touched even when
  // it differs.
  if (property.GetValue() == value) return;
  if (fallback.GetValue() != value) fallback.SetValue(value);
  property.SetValue(value);
}

// Frames per second of an interval in ms: max for 0, else 1000 / interval held to 1..max.
int32_t RateOfInterval(int32_t interval, int32_t maximum) {
  // Zero must be caught before the division; it stands for the fastest rate.
  if (interval == 0) return maximum;
  // With a maximum of 30, 40 ms gives 25, 10 ms gives 100 and is cut to 30, and 2000 ms gives 0
  // and is raised to 1.
  return std::min(std::max(1000 / interval, 1), maximum);
}

// A quality percentage as a level of a JPEG quality scale 1..q.
int32_t JpegLevel(int32_t quality, int32_t q) {
  // A scale without levels is returned as it is, since it can neither divide nor bound the clamp
  // below.
  if (q <= 0) return q;
  // For q = 10 the step is 10 and quality 75 becomes level 7. For q = 200 the step is 0 and 75
  // becomes 75 * 200 / 100 = 150.
  const int32_t step = 100 / q;
  // A scale finer than percent has no whole step.
  const int32_t level = step > 0 ? quality / step : quality * q / 100;
  // Rounding can leave the scale: q = 30 has step 3, so quality 100 gives 33 and is cut to 30,
  // while quality 0 is raised to 1.
  return std::clamp(level, 1, q);
}

}  // namespace

// Gathers all pending settings of both streams and the low-light mode into one command, not just
// the property at the index. Codec changes go to CCorvellJqmCamera, and properties not listed
// below go to the JPEG or MPEG4 class by the primary codec. Until the model is confirmed nothing
// is sent and the request stays pending.
bool CCorvellJqmGenericCamera::SendPropertyRequest(int32_t index) {
  if (!IsModelConfirmed()) return false;
  IProperty* property = GetProperty(index);
  if (property == nullptr) return false;
  if (property == &m_DefaultVideoCodec || property == &m_VideoCodec) {
    // A codec change alters what the camera streams, so the running stream is ended before the
    // base class sends the request.
    property->RemoveRequest();
    if (property == &m_DefaultVideoCodec) m_InquiryPending.store(true);
    EndStream();
    return CCorvellJqmCamera::SendPropertyRequest(index);
  }
  const int32_t mode = m_DefaultVideoCodec.GetValue();
  const int32_t primary = GetPrimaryCodec(mode);
  const int32_t secondary = GetSecondaryCodec(mode);
  // The properties this method handles itself. A new setting needs an entry here as well as a step
  // below, or it is passed to the codec class instead.
  const IProperty* const settings[] = {&m_Interval,          &m_Resolution,         &m_ImageQuality,
                                       &m_IntervalSecondary, &m_ResolutionSecondary, &m_ImageQualitySecondary,
                                       &m_ScheduleVideoCodec, &m_AlarmVideoCodec,    &m_DrelvanMode,
                                       &m_DrelvanThreshold,  &m_DrelvanHoldTime};
  if (std::find(std::begin(settings), std::end(settings), property) == std::end(settings)) {
    if (primary == 0) return CCorvellJqmJpgCamera::SendPropertyRequest(index);
    return CCorvellJqmMpeg4Camera::SendPropertyRequest(index);
  }
  if (IsAuthenticationFailed()) {
    // The request is dropped along with the refusal; left pending, it would come up again and fail
    // the same way.
    property->RemoveRequest();
    const CStdStr what = property == &m_Resolution              ? CStdStr("image size")
                         : property == &m_ImageQuality          ? CStdStr("image quality")
                         : property == &m_Interval              ? CStdStr("interval")
                         : property == &m_ResolutionSecondary   ? CStdStr("secondary image size")
                         : property == &m_ImageQualitySecondary ? CStdStr("secondary image quality")
                         : property == &m_IntervalSecondary     ? CStdStr("secondary interval")
                                                                : ToLowerText(property->GetName().c_str());
    CStdStr text;
    text.Format("SendPropertyRequest: Will not set %s because of earlier authentication failure", what.c_str());
    Log(text.c_str(), eLogError);
    return false;
  }
  std::vector<CStdStr> commands;
  // Must run before the parameters are copied below, because it updates the quality and bit rate
  // ranges read there. Its commands go out one by one ahead of the combined command, and their
  // outcome does not stop it.
  if (BuildLimitationCommands(commands)) {
    for (const CStdStr& command : commands)
      SendGetCommand(("/command/" + command).c_str(), "Set Generic Unknown Parameter", CDataArray());
  }

  std::vector<CStdStr> jpegRates;
  std::vector<CStdStr> mpeg4Rates;
  int32_t qualityMaximum = 0;
  int32_t bitRateMaximum = 0;
  {
    // One lock for the lists and ranges gives a consistent copy, and the requests that follow run
    // without it.
    CSimpleLockGuard guard(m_StateLock);
    jpegRates = m_Parameters.JpFrameRateList;
    mpeg4Rates = m_Parameters.M4FrameRateList;
    qualityMaximum = m_Parameters.JpQualityRange.Maximum;
    bitRateMaximum = m_Parameters.M4BitrateRange.Maximum;
  }
  // Used when the camera's description lists no frame rates for the codec.
  const int32_t fallbackRate = m_TvStandard.GetValue() == 1 ? 30 : 25;
  const auto maximumRate = [&](int32_t codec) {
    const std::vector<CStdStr>& rates = codec == 0 ? jpegRates : mpeg4Rates;
    // The last entry is taken as the maximum, so the lists have to be in rising order.
    return rates.empty() ? fallbackRate : std::atoi(rates.back().c_str());
  };
  const auto bitRate = [&](int32_t quality) {
    // The percentage is taken of the largest bit rate: 50 of a maximum of 1000 gives 500. That is
    // fitted to the list first and held to 64..2048 last, so the limits win over a list item.
    return std::clamp(jqm_lists::RaiseToItem(m_Mpeg4BitRateList, quality * bitRateMaximum / 100), 64, 2048);
  };
  CStdStr command;
  const auto append = [&](const CStdStr& assignment) {
    // The first assignment opens the request line and later ones are joined with "&". An empty
    // command therefore means that no setting was taken.
    if (command.empty()) {
      command.Format("/command/%s?%s", m_CgiName.c_str(), assignment.c_str());
    } else {
      command += "&" + assignment;
    }
  };
  // Consumes a pending request and hands out its value. Without a pending request it returns false
  // and leaves the value alone, so settings nobody changed are not sent.
  const auto take = [](TProperty<int32_t>& setting, int32_t& value) {
    if (!setting.IsRequestPending()) return false;
    setting.RemoveRequest();
    value = setting.GetValue();
    return true;
  };
  CStdStr part;
  int32_t value = 0;
  // One row for each stream, primary first. The JPEG quality scale of the primary stream comes
  // from the description, that of the secondary stream from m_MaximumJpegQuality.
  const struct {
    TProperty<int32_t>* Interval;
    TProperty<int32_t>* Resolution;
    TProperty<int32_t>* Quality;
    int32_t Codec;
    int32_t QualityScale;
  } streams[] = {{&m_Interval, &m_Resolution, &m_ImageQuality, primary, qualityMaximum},
                 {&m_IntervalSecondary, &m_ResolutionSecondary, &m_ImageQualitySecondary, secondary,
                  m_MaximumJpegQuality}};
  for (const auto& stream : streams) {
    const bool jpeg = stream.Codec == 0;
    if (take(*stream.Interval, value)) {
      // An interval of 100 ms on an MPEG4 stream gives "M4FrameRate=10", provided the maximum is
      // at least 10.
      part.Format("%s=%d", jpeg ? "JpFrameRate" : "M4FrameRate", RateOfInterval(value, maximumRate(stream.Codec)));
      append(part);
    }
    if (take(*stream.Resolution, value)) {
      // The resolution is a width and the second number is always 0, as in "JpImageSize=640,0".
      part.Format("%s=%d,0", jpeg ? "JpImageSize" : "M4ImageSize", value);
      append(part);
    }
    if (take(*stream.Quality, value)) {
      // JPEG quality is sent as a level under the camera's own key; for MPEG4 the same percentage
      // becomes a bit rate.
      if (jpeg) {
        part.Format("%s=%d", m_QualityKey.c_str(), JpegLevel(value, stream.QualityScale));
      } else {
        part.Format("M4BitRate=%d", bitRate(value));
      }
      append(part);
    }
  }
  const bool lowLight = CanDrelvan();
  // The take comes first in the condition so that the request is removed even if the camera has no
  // low-light mode. Swapped, it would stay pending on such a camera.
  if (take(m_DrelvanMode, value) && lowLight) {
    append(value == 1   ? "Drelvan=on&DrelvanMode=manual"
           : value == 2 ? "Drelvan=on&DrelvanMode=auto"
           : value == 3 ? "Drelvan=on&DrelvanMode=daynight"
                        : "Drelvan=off");
  }
  // Any threshold other than 1 is sent as low, and below any hold time other than 30 as 2.
  if (take(m_DrelvanThreshold, value) && lowLight) append(value == 1 ? "DrelLevel=high" : "DrelLevel=low");
  if (take(m_DrelvanHoldTime, value) && lowLight) append(value == 30 ? "DrelTime=30" : "DrelTime=2");

  // Schedule and alarm codecs add nothing to the command. They matter when one differs from the
  // live codec while the secondary stream is active, which then has to start again.
  bool restart = false;
  for (TListProperty<int32_t>* codec : {&m_ScheduleVideoCodec, &m_AlarmVideoCodec}) {
    if (!codec->IsRequestPending()) continue;
    codec->RemoveRequest();
    if (codec->GetValue() != m_VideoCodec.GetValue() && m_Secondary->Active.load()) restart = true;
  }
  if (restart) {
    // The secondary device's thread ends its stream before its next request.
    m_SecondaryStop.store(true);
    // With nothing for the camera itself, the main stream keeps running.
    if (command.empty()) return false;
  }
  // The stream ends before the settings are sent. This also happens with an empty command, for
  // instance when a low-light request was dropped above.
  EndStream();
  if (command.empty()) return true;
  // The label names the property that started the request, though the command may carry several
  // others.
  SendGetCommand(command.c_str(), ("Set " + property->GetName()).c_str(), CDataArray());
  // Set after the command so that the next inquiry reads the camera's state with the new settings.
  m_InquiryPending.store(true);
  return true;
}

// Settles the codec mode first, then gathers resolution, rate and quality for each stream from the
// lists and the schedule items, and finally writes them to the stream properties with their
// defaults. The three intervals are results in ms; a schedule or alarm interval of 0 asks for no
// thinning of the stream.
void CCorvellJqmGenericCamera::UpdateRecordingParameters(const std::vector<CCameraSchedule::CScheduleItem>& items,
                                                         int32_t& interval, int32_t& scheduleInterval,
                                                         int32_t& alarmInterval) {
  const int32_t live = m_VideoCodec.GetValue();
  const int32_t scheduleCodec = m_ScheduleVideoCodec.GetValue();
  const int32_t alarmCodec = m_AlarmVideoCodec.GetValue();
  const bool dualOffered = m_DefaultVideoCodec.IndexOfValue(2) >= 0;
  const bool allEqual = scheduleCodec == live && alarmCodec == live;
  // One stream is enough if all three codecs agree, and has to be if the dual mode 2 is not
  // offered. The mode then follows the live codec, or becomes 2 if the live codec is not offered
  // alone but the dual mode is.
  if (!dualOffered || allEqual) {
    const int32_t mode = m_DefaultVideoCodec.GetValue();
    if (mode != live && m_DefaultVideoCodec.IndexOfValue(live) >= 0) {
      m_DefaultVideoCodec.SetValue(live);
    } else if (mode != live && dualOffered && mode != 2) {
      m_DefaultVideoCodec.SetValue(2);
    }
  } else if (m_DefaultVideoCodec.GetValue() != 2) {
    // Recording in another codec than the live one needs both streams.
    m_DefaultVideoCodec.SetValue(2);
  }
  // Read again because the steps above may have changed the mode.
  const int32_t mode = m_DefaultVideoCodec.GetValue();

  struct SLists {
    TListProperty<int32_t>* Resolution;
    TListProperty<int32_t>* Rate;
    TListProperty<int32_t>* Quality;
  };
  // 0 live, 1 schedule, 2 alarm lists of a codec.
  const auto listsOf = [this](int32_t codec, int32_t use) -> SLists {
    const SLists jpeg[] = {{&m_JpegResolutionList, &m_JpegFrameRateList, &m_JpegQualityList},
                           {&m_ScheduleJpegResolutionList, &m_ScheduleJpegFrameRateList, &m_ScheduleJpegQualityList},
                           {&m_AlarmJpegResolutionList, &m_AlarmJpegFrameRateList, &m_AlarmJpegQualityList}};
    const SLists mpeg4[] = {{&m_Mpeg4ResolutionList, &m_Mpeg4FrameRateList, &m_Mpeg4BitRateList},
                            {&m_ScheduleMpeg4ResolutionList, &m_ScheduleMpeg4FrameRateList, &m_ScheduleMpeg4BitRateList},
                            {&m_AlarmMpeg4ResolutionList, &m_AlarmMpeg4FrameRateList, &m_AlarmMpeg4BitRateList}};
    // Codec 0 selects the JPEG lists and any other codec the MPEG4 lists, whose quality is a bit
    // rate.
    return codec == 0 ? jpeg[use] : mpeg4[use];
  };
  const SLists liveLists = listsOf(live, 0);
  const SLists scheduleLists = listsOf(scheduleCodec, 1);
  const SLists alarmLists = listsOf(alarmCodec, 2);

  // {resolution, rate, quality} of the live (0) and the secondary (1) stream.
  int32_t streams[2][3] = {
      {liveLists.Resolution->GetValue(), liveLists.Rate->GetValue(), liveLists.Quality->GetValue()}, {-1, -1, -1}};
  // The secondary stream gets values only in a dual mode and only from a use whose codec differs
  // from the live one; otherwise it keeps -1, meaning not set.
  if (mode == 2 || mode == 3) {
    if (live != scheduleCodec) {
      const int32_t values[3] = {scheduleLists.Resolution->GetValue(), scheduleLists.Rate->GetValue(),
                                 scheduleLists.Quality->GetValue()};
      for (int32_t i = 0; i < 3; ++i) streams[1][i] = std::max(values[i], -1);
    }
    if (live != alarmCodec) {
      const int32_t values[3] = {alarmLists.Resolution->GetValue(), alarmLists.Rate->GetValue(),
                                 alarmLists.Quality->GetValue()};
      // Schedule and alarm may share the secondary stream, so the higher value counts: widths of
      // 320 and 640 give 640.
      for (int32_t i = 0; i < 3; ++i) streams[1][i] = std::max(streams[1][i], values[i]);
    }
  }
  // Item maxima {resolution, rate, quality} of the schedule (0) and alarm (1) items.
  int32_t maxima[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
  const int32_t codecs[2] = {scheduleCodec, alarmCodec};
  const SLists* itemLists[2] = {&scheduleLists, &alarmLists};
  for (const CCameraSchedule::CScheduleItem& item : items) {
    // An item flagged for both schedule and alarm counts as schedule; one without any recording
    // flag is left out.
    const int32_t use = item.ScheduleRecording ? 0 : item.AlarmRecording || item.EventRecording ? 1 : -1;
    if (use < 0) continue;
    const SLists& lists = *itemLists[use];
    maxima[use][0] = std::max(maxima[use][0], lists.Resolution->ValueFromText(item.Resolution.c_str()));
    const int32_t rate = lists.Rate->ValueFromText(item.Framerate.c_str());
    maxima[use][1] = std::max(maxima[use][1], rate);
    // The stream that carries this item's codec: the live one if the codecs agree, else the
    // secondary one. Its rate rises to the fastest item, since slower recordings can be thinned
    // from it but faster ones cannot be made.
    int32_t& carrier = streams[live != codecs[use] ? 1 : 0][1];
    carrier = std::max(carrier, rate);
    maxima[use][2] = std::max(maxima[use][2], lists.Quality->ValueFromText(item.Quality.c_str()));
  }
  // Item values replace those from the lists. The alarm pass comes second, so its values stand
  // where both uses share a stream.
  for (int32_t use = 0; use < 2; ++use) {
    int32_t* stream = streams[live != codecs[use] ? 1 : 0];
    if (maxima[use][0] != -1) stream[0] = maxima[use][0];
    if (maxima[use][2] != -1) stream[2] = maxima[use][2];
    // A JPEG stream keeps the highest rate found above, because recordingInterval can thin it for
    // each use. That function does not thin other codecs, so their stream runs at the recording
    // rate itself.
    if (codecs[use] != 0 && codecs[use] != 7 && maxima[use][1] != -1) stream[1] = maxima[use][1];
  }
  // Up to here index 0 was the stream of the live codec. The camera's settings are by primary and
  // secondary stream, so the rows change places if the live codec is the secondary one.
  if (GetPrimaryCodec(mode) != live) std::swap(streams[0], streams[1]);

  // From here on the names with live mean the primary stream and those with second the secondary
  // stream.
  const auto [liveResolution, liveRate, liveQuality] = std::tuple(streams[0][0], streams[0][1], streams[0][2]);
  const auto [secondResolution, secondRate, secondQuality] = std::tuple(streams[1][0], streams[1][1], streams[1][2]);
  if (liveResolution > 0) SetWithDefault(m_Resolution, m_DefaultResolution, liveResolution);
  if (secondResolution > 0) SetWithDefault(m_ResolutionSecondary, m_DefaultResolutionSecondary, secondResolution);
  // This camera's rates are whole frames per second.
  if (liveRate > 0) {
    // 25 frames per second give 40 ms and 30 give 33, which RateOfInterval turns back into 30.
    // Without a rate the caller's interval is left unchanged.
    interval = 1000 / liveRate;
    SetWithDefault(m_Interval, m_DefaultInterval, interval);
  }
  // Falling back to the present value makes the call below do nothing when no rate is known.
  const int32_t secondInterval = secondRate > 0 ? 1000 / secondRate : m_IntervalSecondary.GetValue();
  SetWithDefault(m_IntervalSecondary, m_DefaultIntervalSecondary, secondInterval);
  // With a JPEG stream at 25 and items of at most 5 frames per second, the result is 200 ms. It is
  // 0 if the items want the full rate, give no rate or use another codec.
  const auto recordingInterval = [&](int32_t codec, int32_t maximum) {
    if (codec != 0) return 0;
    const int32_t carrierRate = GetPrimaryCodec(mode) == codec ? liveRate : secondRate;
    return maximum > 0 && maximum < carrierRate ? 1000 / maximum : 0;
  };
  scheduleInterval = recordingInterval(scheduleCodec, maxima[0][1]);
  alarmInterval = recordingInterval(alarmCodec, maxima[1][1]);
  // Turns a level or bit rate into the percentage that SendPropertyRequest scales back: level 5 of
  // 10 gives 50. Without a list or a maximum there is nothing to scale by, and 100 is used.
  const auto percentage = [&](int32_t codec, int32_t quality) {
    const int32_t count = listsOf(codec, 0).Quality->GetItemCount();
    const int32_t maximum = codec == 0 ? m_MaximumJpegQuality : m_MaximumMpeg4BitRate;
    return count < 1 || maximum < 1 ? 100 : quality * 100 / maximum;
  };
  const int32_t livePercentage = percentage(GetPrimaryCodec(mode), liveQuality);
  // A negative percentage comes from a quality that was not set, and leaves the property as it is.
  if (livePercentage >= 0) SetWithDefault(m_ImageQuality, m_DefaultImageQuality, livePercentage);
  const int32_t secondPercentage = percentage(GetSecondaryCodec(mode), secondQuality);
  if (secondPercentage >= 0)
    SetWithDefault(m_ImageQualitySecondary, m_DefaultImageQualitySecondary, secondPercentage);
}

// A span of 0 lets ProcessTour use the port's receive timeout. The span lasts until ProcessTour
// has to send a move again, which resets it to 0.
void CCorvellJqmGenericCamera::SetArrivalWaitSpan(const CTimeInterval& span) {
  CSimpleLockGuard guard(m_StateLock);
  m_Tour.ArrivalWait = span;
}

// One pass of the tour: send a move, wait until the camera reports that it stands still, stay,
// then go on to the next position. The decisions are made under the state lock and noted in local
// flags; the reader changes and the move follow after it is released.
void CCorvellJqmGenericCamera::ProcessTour(const CDateTime& now) {
  const int32_t active = GetActiveTour();
  const std::vector<STour> tours = GetTourList();
  bool releaseReader = false;
  bool addReader = false;
  bool move = false;
  STourPosition target;
  int32_t speed = 0;
  {
    CSimpleLockGuard guard(m_StateLock);
    STourState& tour = m_Tour;
    const bool hasTour = active >= 0 && active < static_cast<int32_t>(tours.size());
    const int32_t count = hasTour ? static_cast<int32_t>(tours[active].Positions.size()) : 0;
    if (!hasTour || count == 0) {
      // Gives back only a reader the tour added itself, so other viewers keep theirs.
      releaseReader = tour.ReaderAdded && GetReaderCount() > 0;
      if (releaseReader) tour.ReaderAdded = false;
      tour.AwaitingArrival = false;
      // Forgetting the tour makes it start from its first position when it becomes active again.
      tour.Tour = -1;
    } else {
      if (active != tour.Tour) {
        // Another tour starts from its first position.
        tour.Tour = active;
        // Index -1 and an empty NextMove both let the first move go out without a wait.
        tour.Index = -1;
        tour.NextMove = CDateTime();
        tour.AwaitingArrival = false;
      }
      // A clock that went back passes at once.
      const bool passed = !tour.LastPass.IsZero() && tour.LastPass <= now &&
                          now < tour.LastPass + CTimeInterval(250 * kTicksPerMillisecond);
      if (!passed) {
        tour.LastPass = now;
        if (tour.AwaitingArrival) {
          // For 600 ms after a move the newest frame may still show the camera at rest in its old
          // place, which would pass for an arrival.
          const bool justSent = !tour.MoveIssued.IsZero() && now >= tour.MoveIssued &&
                                now <= tour.MoveIssued + CTimeInterval(600 * kTicksPerMillisecond);
          SCameraPosition position;
          if (!justSent && NewestPosition(position)) {
            if (position.Moving != 0) {
              // Without a port the span stays 0, and it is looked up again on the next pass.
              if (tour.ArrivalWait.GetValue() == 0) {
                CTcpIpPort* port = GetTcpIpPort();
                tour.ArrivalWait =
                    CTimeInterval(int64_t{port != nullptr ? port->GetReceiveTimeout() : 0} * kTicksPerMillisecond);
              }
              // Still moving after the wait: the same position is sent once more, with the time
              // counted anew. Clearing the span makes the next pass take the port's current
              // timeout.
              if (!tour.MoveIssued.IsZero() && now > tour.MoveIssued + tour.ArrivalWait) {
                tour.MoveIssued = now;
                tour.ArrivalWait = CTimeInterval();
                move = true;
              }
            } else {
              // The stay counts from the arrival, not from the command, so a long way does not
              // shorten it.
              tour.NextMove = now + CTimeInterval(int64_t{tour.StayMs} * kTicksPerMillisecond);
              tour.MoveIssued = CDateTime();
              tour.AwaitingArrival = false;
            }
          }
        } else if (tour.NextMove.IsZero() || tour.Index < 0 || tour.Index >= count || now >= tour.NextMove) {
          // Arrival is read from the position in the stream's frames, so a tour without viewers
          // adds a reader of its own.
          addReader = GetReaderCount() == 0;
          if (addReader) tour.ReaderAdded = true;
          // Wraps around after the last position: with three positions, index 2 is followed by 0.
          // An index out of range, as after a tour became shorter, also starts at 0.
          tour.Index = tour.Index < 0 || tour.Index >= count ? 0 : (tour.Index + 1) % count;
          // The position is copied into the state, so a repeated move goes to the same place even
          // if the tour list has changed meanwhile.
          tour.Position = tours[active].Positions[tour.Index];
          tour.MoveSpeed = tour.Position.MoveSpeed;
          tour.StayMs = tour.Position.StayDuration;
          tour.AwaitingArrival = true;
          tour.MoveIssued = now;
          move = true;
        }
        // Copied while the lock is held, for use by the move after its release.
        target = tour.Position;
        speed = tour.MoveSpeed;
      }
    }
  }
  // Reader changes wait for the end of the lock like the move; at most one of the two flags is set
  // in a pass.
  if (releaseReader) RemoveReader();
  if (addReader) AddReader();
  // A pan/tilt command must not hold the state lock.
  if (move) AbsolutePanTiltZoom(target.PanAngle, target.TiltAngle, target.ViewingAngle, speed);
}

// Reads the camera position carried in the newest buffered frame. False means that the buffer is
// empty, the frame cannot be fetched or it has no position; ProcessTour then goes on waiting. It
// is called there with the state lock held.
bool CCorvellJqmGenericCamera::NewestPosition(SCameraPosition& position) {
  if (m_RingBuffer->GetCount() == 0) return false;
  CDeviceFrame parts;
  if (!m_RingBuffer->GetFrameByIndex(m_RingBuffer->GetNewestIndex(), parts, nullptr, nullptr)) return false;
  for (int32_t i = 0; i < parts.GetSize(); ++i) {
    // The first position part decides; if it cannot be read, later parts are not tried.
    if (parts[i].GetTag() == eFramePartCameraPosition) return position.Read(parts[i]);
  }
  return false;
}
