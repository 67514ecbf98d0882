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
  std::atomic<bool> m_ResendSettings{false};
};
