#pragma once
// A movie file of an index entry: the select-file movie file with its own speed, shown
// through its list's pane on the list's scheduler thread, and a meter of the frames shown.

#include <cstdint>
#include <deque>

#include "core/runtime/ObvCoreTime.h"
#include "player/engine/QlvMovieFile.h"

class CObvQlvCore2;
class CMovieFileList2;
class IMovieFrameListener;

// The displayed-frame meter: frames shown per second over the last five seconds.
class DipsManager {
 public:
  void AddStamp(const SObvCoreTime& now);
  int GetRate(const SObvCoreTime& now);
  void UpdateText(const SObvCoreTime& now);
  const char* GetText() const { return m_Text; }

 private:
  std::deque<int64_t> m_Stamps;  // milliseconds, newest first
  char m_Text[260] = {};
};

class CQlvMovieFile2 : public CQlvMovieFile, public DipsManager {
 public:
  CQlvMovieFile2(const SFileInformationLite& file, CObvQlvCore2* engine, CMovieFileList2* list);
  ~CQlvMovieFile2() override;

  // The engine's speed number the file plays at (0 paused or stopped, 1 or -1 stepping).
  void SetSpeed(int speed) { m_IndexSpeed = speed; }
  int GetSpeed() const { return m_IndexSpeed; }
  // Recording per second of wall time: 0.2 s at slow speed, else the speed in seconds.
  SObvCoreTime GetSpeedSpan() const;
  void SetFrameListener(IMovieFrameListener* listener) { m_FrameListener = listener; }

  // 0 shown or nothing new, 1 no picture, 2 a frame type that cannot be shown.
  int ShowCurrentFrame(bool* sameFrame, SObvCoreTime* time);
  // The recorded time of the picture last handed to the frame listener.
  const SObvCoreTime& GetPictureTime() const { return m_PictureTime; }
  int GetCurrentFrame(int* resultCode, SObvCoreTime* time, bool* sameFrame) override;

  // Whether the recording is open in the core now.
  bool IsOpenInCore() const { return !SObvCoreExtendedId::IsEmpty(); }
  // Closes the recording in the core and drops its decoder; the time range stays known.
  bool CloseInCore();
  // Opens it again with a new decoder.
  bool OpenInCore();

 protected:
  bool PollPause(uint32_t ms) const override;

 private:
  CObvQlvCore2* m_Engine2;
  CMovieFileList2* m_List;
  IMovieFrameListener* m_FrameListener = nullptr;
  int m_IndexSpeed = 0;
  SObvCoreTime m_PictureTime;
};
