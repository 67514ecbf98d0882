#pragma once
// The controls of the select-file engine's transport, as the control tables press them.

#include <cstdint>

// Open: another file (or index entry) opened in place of the one that plays.
enum class EControl { Play, Pause, Stop, Reverse, Fast2, Fast4, Fast8, Slow, Frame, ReverseFrame, Goto, Open };

// Presses the control on the engine; a go-to goes to the table's own place through goTo(),
// and another file is opened through open().
template <typename TEngine, typename TGoTo, typename TOpen>
void PressControl(TEngine& engine, EControl control, TGoTo&& goTo, TOpen&& open) {
  switch (control) {
    case EControl::Play: engine.Play(); break;
    case EControl::Pause: engine.Pause(); break;
    case EControl::Stop: engine.Stop(); break;
    case EControl::Reverse: engine.Reverse(); break;
    case EControl::Fast2: engine.PlayFast(2); break;
    case EControl::Fast4: engine.PlayFast(4); break;
    case EControl::Fast8: engine.PlayFast(8); break;
    case EControl::Slow: engine.PlaySlow(); break;
    case EControl::Frame: engine.PlayFrame(); break;
    case EControl::ReverseFrame: engine.ReverseFrame(); break;
    case EControl::Goto: goTo(); break;
    case EControl::Open: open(); break;
  }
}

// The plays off normal speed both engines are held to where a recording runs ahead of their
// clock: the speed as the index engine takes it (negative: backwards).
struct SOffNormalSpeed {
  const char* name;
  int speed;
};
inline constexpr SOffNormalSpeed kOffNormalSpeeds[] = {{"Fast2", 2}, {"Fast4", 4}, {"Reverse", -1}};
