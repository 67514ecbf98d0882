#pragma once
// The base of the boxes of the maker's HTTP cameras and stations: audio-output pins (type 5)
// that make the camera play a sound file, through an audio-output child device. Each such
// pin has a record naming its file; the records live as long as their pins and are stored
// as the "SoundFile" attribute of the pin's element.
//
// Threads: the worker plays the pins; callers of any thread add, remove and load pins and
// set records. Records are guarded by the pin lock; the file is handed to the audio
// output after the lock is let go.

#include <atomic>
#include <vector>

#include "core/camera/CorvellJqmAudioOutput.h"
#include "core/iobox/IoBox.h"

struct SAudioOutputPin {
  int32_t PinNumber = 0;
  CStdStr SoundFile;
};

class CCorvellJqmWithAudioOutputIoBox : public CIoBox {
 public:
  static constexpr int32_t kAudioOutputPin = 5;

  explicit CCorvellJqmWithAudioOutputIoBox(bool quiet);
  ~CCorvellJqmWithAudioOutputIoBox() override;

  // Plays the first triggered audio-output pin; false when one was handled.
  bool OnIdleCommand(os::CEvent* stopEvent) override;
  int32_t AddPin(const CIoPin& pin) override;
  bool RemovePin(const SIoPinRef& pin) override;
  using CIoBox::RemovePin;
  void SerializePins(CStructuredElement& element, bool write) override;

  // The file of an existing record; false when the pin has none.
  bool SetAudioOutputPin(const SAudioOutputPin& record);
  bool GetAudioOutputPin(int32_t number, SAudioOutputPin& record);

 protected:
  // One triggered audio-output pin: its State falls back to 0 ("Set Output"), its file is
  // played. False when none was waiting.
  bool PlayAudioOutputPin();
  // Under the pin lock.
  const SAudioOutputPin* FindRecordLocked(int32_t number) const;
  // Plays the file on the camera (the audio output device).
  virtual void SendAudioFile(const CStdStr& path) { m_AudioOutput.SendAudioFile(path.c_str()); }

  CCorvellJqmAudioOutput m_AudioOutput;
  std::vector<SAudioOutputPin> m_AudioOutputPins;  // pin lock
  // A detection switch failed: the one matching the pin goes out after the next good reply.
  std::atomic<bool> m_ResendSettings{false};
};

// A property whose value counts as read after one read-back instead of two.
template <class TBase>
class TOnceReadProperty : public TBase {
 public:
  template <class... TArguments>
  TOnceReadProperty(TArguments... arguments) : TBase(arguments...) {
    this->SetReadingCountdown(1);
  }
};

// The boxes of the MPEG-4 cameras and the encoder station: besides the camera's inputs and
// outputs, one detection pin fed by a raw-data child device that keeps a multipart text
// stream of detection data open on a connection of its own. The box's replies and idle
// pass run in its worker, the stream's parts in the child's.
class CCorvellJqmStreamIoBox : public CCorvellJqmWithAudioOutputIoBox {
 public:
  ~CCorvellJqmStreamIoBox() override;

  void Create(CPort* port, CPacketiser* packetiser, CFlowController* flowController) override;
  void OnChildCreated(CDevice* child) override;
  void OnChildSend(CDevice* child, const CCommandBlock& command) override;
  bool IsDetectionStreamRunning() override { return m_RawData.IsRunning(); }
  int32_t GetAlarmStreamType() override { return m_AlarmStreamType.GetValue(); }

  // The next part of the stream is dropped and the stream asked for anew, with the
  // settings as they are then.
  void RequestStreamRestart() { m_RestartRequested.store(true); }
  CDevice& GetRawDataDevice() { return m_RawData; }

  // Caption ids of the detection settings; window or part n adds n - 1.
  static constexpr int32_t kThreshold1Text = 3006;
  static constexpr int32_t kSensitivity1Text = 3010;
  static constexpr int32_t kDetectionArea1Text = 3014;
  static constexpr int32_t kArea1EnableText = 3022;
  static constexpr int32_t kDisableDurationText = 3026;
  static constexpr int32_t kAlarmStreamTypeText = 3027;

 protected:
  class CRawDataDevice : public CDevice {
   public:
    explicit CRawDataDevice(bool quiet) : CDevice(quiet) {}
    using CDevice::SetReceiveBufferSize;
  };

  // The dialect's output trigger ("%s%s": key and "on"/"off") and the pin type fed by the
  // stream, whose requests carry the description given.
  CCorvellJqmStreamIoBox(bool quiet, const char* triggerFormat, const char* outputKeyFormat, int32_t detectionPinType,
                         const char* streamDescription);

  // The outputs (an enabled detection pin opens the stream first), then the input poll or
  // the idle limit; false when a request went out.
  bool RunStreamIdlePass(CDateTime now);
  // The stream's connection is open.
  bool IsStreamConnected();
  void OpenRawData();
  void CloseRawData();
  // A restart was asked for: the connection is dropped and true (the part is not read).
  bool TakeRestart();
  // count disabled pins of the detection type, numbered after the input-class pins.
  void AddDetectionPins(int32_t count, const char* name);
  // A copy of the first pin of the detection type; PinNumber -1 without one.
  CIoPin FirstDetectionPin();
  // The first detection pin's Enable before a SetPin: from the pins kept by a reload when
  // there are any (which are then forgotten), else from the table.
  bool TakePreviousDetectionEnable();
  // A detection state computed from a part: stored through the hold with the values, the
  // events of the stream type raised. Values beyond count stay as they are.
  void StoreDetection(int32_t number, bool state, const int32_t* values, int32_t count, CDateTime now);
  // The log lines of a part that cannot be read.
  struct SPartFaults {
    const char* Missing;
    const char* Short;
    const char* NoLineEnd;
    const char* NoNumber;
  };
  // The number after each key of a stream part, each on a line of its own ("\r\n" after the
  // last only when lastLineEnd); the fault of the first key that fails, with its index in
  // failed, or null when all were read.
  static const char* ReadPartNumbers(const CStdStr& body, const std::vector<CStdStr>& keys, bool lastLineEnd,
                                     const SPartFaults& faults, int32_t* values, size_t& failed);
  // The detection pin a part is for; logged when there is none (PinNumber -1).
  CIoPin DetectionPinForPart();
  // The boxes and camera that share this box's name give way when its detection goes on.
  void ExcludeRecorderDetection();
  // A request back at the front with the credentials of now; an older queued copy goes.
  void RequeueWithCurrentCredentials(const CCommandBlock& command);
  // After a failed request, up to the time or the worker's stop.
  void WaitOnStop(int32_t milliseconds);

  CDateTime m_LastPollTime;
  CDateTime m_HoldStart;
  CStdStr m_InputKeyFormat = "Sensor%d";
  CStdStr m_OutputKeyFormat;
  CRawDataDevice m_RawData;
  SCameraDialect m_Dialect;
  TOnceReadProperty<TProperty<int32_t>> m_AlarmStreamType;
  const int32_t m_DetectionPinType;
  const char* const m_StreamDescription;
  std::atomic<bool> m_RestartRequested{false};
};

// Makes the recorder's own motion detection of the camera that bears the box's name give
// way to the camera's detection (registered by the layer that owns the boxes).
using FRecorderDetectionExclusion = void (*)(CIoBox& box);
void SetRecorderDetectionExclusion(FRecorderDetectionExclusion exclusion);
void ExcludeRecorderDetectionFor(CIoBox& box);
