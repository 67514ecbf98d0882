#pragma once

// Play states, as the listener receives them (names as the system spells them).
enum ObvPlayerState : int {
  PLAYER_UNINITIALIZED = 0,
  NO_MIDEAFILE_PRESENT = 1,
  LOADING_MIDEAFILE_MOVIE = 2,  // preparing, whatever the file type
  LOADING_MIDEAFILE_AUDIO = 3,
  PS_LOADING_MIDEAFILE_INDEX = 4,
  REVERSING = 5,
  REVERSING_FRAME = 6,
  STOPED = 7,
  PAUSED = 8,
  PLAYING = 9,
  PLAYING_FRAME = 10,
  PLAYING_FAST = 11,
  PLAYING_SLOW = 12,
  PS_REACH_BEGIN = 13,
  PS_REACH_END = 14,
};
