#pragma once
// What differs between the readers of movie recordings (".cam", the file camera) and of
// audio recordings (".aud", the file microphone): the info record that opens a frame, how
// many global indexes one file of a series spans, the size of the playback window and the
// trigger letters a display name may end in. The reading itself is shared.

#include <cstdint>

struct SRecordingMedia {
  bool Audio = false;
  // Tags of the element that opens a frame and of its data, the info record's size and magic.
  uint16_t InfoTag = 1;
  uint16_t DataTag = 2;
  int32_t InfoSize = 48;
  uint32_t InfoMagic = 0x1A216948;
  // Where the info record keeps the data length, and the frame type or codec byte.
  int32_t InfoDataLengthAt = 40;
  // Words of the log texts: "image" and "Image", or "audio" and "Audio".
  const char* Word = "image";
  const char* CapitalWord = "Image";
  // Global indexes one file of a series spans.
  int32_t FileSpan = 10000;
  // Frames the playback window holds.
  int32_t RingCapacity = 600;
  // The trigger letters a recording's file name may carry before its number.
  const char* TriggerLetters = "MSAL";
  const char* DefaultExtension = "cam";
  // How much later than the first frame the playback point may be and still be at the
  // beginning, in 100 ns.
  int64_t BeginTolerance = 10000000;
};

inline const SRecordingMedia& MovieRecordingMedia() {
  static const SRecordingMedia media;
  return media;
}

inline const SRecordingMedia& AudioRecordingMedia() {
  static const SRecordingMedia media = [] {
    SRecordingMedia audio;
    audio.Audio = true;
    audio.InfoTag = 3;
    audio.DataTag = 4;
    audio.InfoSize = 40;
    audio.InfoMagic = 0x1A647541;
    audio.InfoDataLengthAt = 32;
    audio.Word = "audio";
    audio.CapitalWord = "Audio";
    audio.FileSpan = 200000;
    audio.RingCapacity = 100;
    audio.TriggerLetters = "MSA";
    audio.DefaultExtension = "aud";
    audio.BeginTolerance = 0;
    return audio;
  }();
  return media;
}
