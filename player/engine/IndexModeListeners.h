#pragma once
// The callbacks of index mode: between the engine and its schedulers, from the engine to the
// main dialog, and from a movie file to its list.

#include <cstdint>
#include <string>

struct CMediaStateEvents;
struct SObvCoreTime;
class CObvQlvCore2;
class CQlvMovieFile2;

// States of the index-mode engine (numbered as the select-file engine's).
enum : int {
  QLV_INDEX_NOTHING_LOADED = 0,
  QLV_INDEX_LOADED = 4,
  QLV_INDEX_STOPPED = 7,
  QLV_INDEX_PAUSED = 8,
  QLV_INDEX_PLAYING = 9,
  QLV_INDEX_AT_BEGIN = 13,
  QLV_INDEX_AT_END = 14,
};
enum : int {
  QLV_INDEX_SPEED_SLOW = 200,     // one fifth of normal
  QLV_INDEX_LOAD_MODE = 6,        // the load mode once entries are loaded
  QLV_PANE_PICTURE = 2,           // a pane's display state while it shows a picture
};

// Recording per second of wall time at a speed number: 0.2 s at slow speed, else the speed
// in seconds (negative backwards).
SObvCoreTime QlvIndexSpeedSpan(int speed);

// What a pane shows instead of a picture.
inline constexpr const char* QLV_TEXT_NO_RECORD = "No Record";
inline constexpr const char* QLV_TEXT_LOAD_FAILED = "Cam file load failed";
inline constexpr const char* QLV_TEXT_ALL_FAILED = "All Cam Files load failed";
inline constexpr const char* QLV_TEXT_INDEX_FAILED = "Index load failed";

// Scheduler threads call it when they reached the beginning (reverse play) or the end.
class IMediaBeginEndListener {
 public:
  virtual ~IMediaBeginEndListener() = default;
  virtual void OnMediaBegin(CMediaStateEvents* events) = 0;
  virtual void OnMediaEnd(CMediaStateEvents* events) = 0;
};

// Called on the thread that changed the state, a scheduler thread for 13 and 14: it must not
// touch windows directly.
class IPlayerStateChangeListener {
 public:
  virtual ~IPlayerStateChangeListener() = default;
  virtual void ChangeState(CObvQlvCore2* engine) = 0;
};

// Where a movie list stands, after each step: the clock's time and the recorded time of the
// picture its pane shows (zero while it shows a text instead). Called on its scheduler thread.
class IMovieTimeCodeListener {
 public:
  virtual ~IMovieTimeCodeListener() = default;
  virtual void ChangeTimeCode(const SObvCoreTime& clock, const SObvCoreTime& picture) = 0;
};

class IMovieFrameListener {
 public:
  virtual ~IMovieFrameListener() = default;
  // A decoded frame of the file is ready to show.
  virtual void UpdateFrame(CQlvMovieFile2* file) = 0;
  // A text instead of a picture.
  virtual void ShowText(const std::string& text) = 0;
};

// Codes of a password request to the main window.
enum : intptr_t {
  QLV_PASSWORD_ASK = 0,          // ask the user again
  QLV_PASSWORD_FIRST = 1,        // the password typed last, without asking
  QLV_PASSWORD_BATCH_SKIP = 16,  // from now on answer "declined" instead of asking
  QLV_PASSWORD_BATCH_END = 17,   // asking is allowed again
};
enum : int { QLV_PASSWORD_BUFFER = 33 };  // 32 characters and the terminator

// The main window's answer to a password request: 0 with the password in the buffer, 1
// declined within a batch, anything else cancelled. Called on the user-interface thread,
// which is the one loading.
class IPasswordRequestListener {
 public:
  virtual ~IPasswordRequestListener() = default;
  virtual intptr_t RequestPassword(char* buffer, intptr_t code) = 0;
};
