#pragma once
// One setting of the recorder's own motion detection ("VMD (Recorder)") of a camera, and
// the forms in which a frame carries what the detector found: the detection result part
// (tag 6) and the text that recording servers send.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/media/PolygonMask.h"
#include "core/camera/DetectedObject.h"
#include "core/runtime/DataArray.h"
#include "core/runtime/StdStr.h"

struct SMotionDetectionParameters {
  int32_t Threshold = 30;
  int32_t PreviousFrames = 10;
  int32_t CandidateFrames = 10;
  int32_t BlockSizeWidth = 4;
  int32_t BlockSizeHeight = 4;
  int32_t MinimumObjectSizeWidth = 0;
  int32_t MinimumObjectSizeHeight = 0;
  int32_t MaximumObjectSizeWidth = 10000;
  int32_t MaximumObjectSizeHeight = 10000;
};

struct SMotionDetectionInfo {
  int32_t ID = 0;
  CStdStr Name;
  // The preset the camera moves to when detection starts; empty: none.
  CStdStr PresetName;
  // 0: never an alarm.
  int32_t MinimumObjectsForAlarm = 1;
  // Points in 1/10000 of the picture's width and height.
  CPolygonList AreaList;
  int32_t AreaMode = 2;
  int32_t DisplayColor = 0xFF00;
  // Analyse about three JPEG frames a second, not every frame.
  bool SparseFrame = false;
  SMotionDetectionParameters Parameters;
};

// Video codecs 1 and 4 are analysed frame by frame: sparse-frame settings become dense, with
// 10 history and 10 candidate frames. True when a setting changed; other codecs change nothing.
bool NormalizeMotionDetectionInfoList(int32_t videoCodec, std::vector<SMotionDetectionInfo>& list);

// The boxes as a detection result part: version 1, the colour, eight zero bytes, then the
// 17-byte packed boxes (13 + 17n bytes, big-endian).
CDataArray BuildDetectionResultPart(const std::vector<SDetectedObject>& boxes, int32_t color);
// The boxes and colour of a detection result part; false, with no boxes, for fewer than 13
// bytes or another version. Trailing bytes short of a box are ignored.
bool ReadDetectionResultPart(const CDataArray& data, std::vector<SDetectedObject>& boxes, int32_t& color);
// The text form "[r,g,b]", a separator, then boxes "%d,%d,%d,(%d,%d),(%d,%d)" one separator
// apart, read until one does not scan. False when the colour does not scan or lacks its "]".
// The colour is packed as r + g * 256 + b * 65536.
bool ParseColorTriple(std::string_view text, std::vector<SDetectedObject>& boxes, int32_t& color);
