/*
 * Copies motion detection settings between the core's and the interface's forms, and turns two
 * kinds of detection position record into one interface record. The settings convert both ways,
 * one record at a time, with list versions that call the single conversion for each element. The
 * position records go outwards only. Their interface form has two slots per value: the first kind
 * already has both, while for the library kind slot 0 is filled from Sent and slot 1 from Edited.
 * The results are copies and keep no pointer to the source records.
 */
#include "core/api/ObvCoreMotionDetectionInfo.h"
#include "core/api/ObvCoreUtility.h"
#include "core/camera/MotionDetectionInfo.h"
#include "core/iobox/PositionParameter.h"

namespace {

void CopyWindow(const SPositionParameter::SWindow& window, SObvCorePositionParameter::SWindow& apiWindow) {
  apiWindow.Enable = window.Enable;
  apiWindow.Mode = window.Mode;
  // Area holds one text per slot and is converted slot by slot, whereas Enable and Mode are
  // assigned whole with both slots at once.
  for (size_t set = 0; set < 2; ++set) apiWindow.Area[set] = window.Area[set].c_str();
}

// "x,y,x,y..." of the points in order; empty without points.
std::string AreaText(const std::vector<SLibDPoint>& area) {
  // The empty text marks the first point, so no comma leads: whole-number points (10,20) and
  // (30,40) give "10,20" and then "10,20,30,40".
  std::string text;
  for (const SLibDPoint& point : area) {
    if (!text.empty()) text += ',';
    text += std::to_string(point.x) + ',' + std::to_string(point.y);
  }
  return text;
}

// Fills one slot of the window and leaves the other alone, so a complete window takes two calls,
// with set 0 and 1. The mode is reduced to two values: 0 becomes 1, and 1, 2 or any other value
// becomes 0, so the original number cannot be recovered from the result.
void LibraryWindowToApi(const SLibDDetectionWindow& window, size_t set, SObvCorePositionParameter::SWindow& apiWindow) {
  apiWindow.Area[set] = AreaText(window.points);
  apiWindow.Enable[set] = window.on;
  apiWindow.Mode[set] = window.mode == 0 ? 1 : 0;
}

}  // namespace

SObvCoreMotionDetectionInfo CObvCoreUtility::MotionDetectionInfoToApi(const SMotionDetectionInfo& info) {
  SObvCoreMotionDetectionInfo apiInfo;
  apiInfo.ID = info.ID;
  apiInfo.Name = info.Name.c_str();
  apiInfo.PresetName = info.PresetName.c_str();
  apiInfo.MinimumObjectsForAlarm = info.MinimumObjectsForAlarm;
  apiInfo.AreaMode = info.AreaMode;
  apiInfo.DisplayColor = info.DisplayColor;
  apiInfo.SparseFrame = info.SparseFrame;
  const SMotionDetectionParameters& parameters = info.Parameters;
  apiInfo.Parameters.Threshold = parameters.Threshold;
  apiInfo.Parameters.PreviousFrames = parameters.PreviousFrames;
  apiInfo.Parameters.CandidateFrames = parameters.CandidateFrames;
  // The core keeps width and height as separate fields and the interface pairs them;
  // ApiToMotionDetectionInfo splits them again in the same order.
  apiInfo.Parameters.BlockSize = SObvCoreSize(parameters.BlockSizeWidth, parameters.BlockSizeHeight);
  apiInfo.Parameters.MinimumObjectSize =
      SObvCoreSize(parameters.MinimumObjectSizeWidth, parameters.MinimumObjectSizeHeight);
  apiInfo.Parameters.MaximumObjectSize =
      SObvCoreSize(parameters.MaximumObjectSizeWidth, parameters.MaximumObjectSizeHeight);
  // Sized before the loop because PointListToApiPolygon fills an existing polygon; area i of the
  // source lands at index i, and no areas give an empty list.
  apiInfo.Areas.resize(info.AreaList.size());
  for (size_t i = 0; i < info.AreaList.size(); ++i) PointListToApiPolygon(info.AreaList[i], apiInfo.Areas[i]);
  return apiInfo;
}

SMotionDetectionInfo CObvCoreUtility::ApiToMotionDetectionInfo(const SObvCoreMotionDetectionInfo& apiInfo) {
  SMotionDetectionInfo info;
  info.ID = apiInfo.ID;
  info.Name = apiInfo.Name.c_str();
  info.PresetName = apiInfo.PresetName.c_str();
  info.MinimumObjectsForAlarm = apiInfo.MinimumObjectsForAlarm;
  info.AreaMode = apiInfo.AreaMode;
  info.DisplayColor = apiInfo.DisplayColor;
  info.SparseFrame = apiInfo.SparseFrame;
  SMotionDetectionParameters& parameters = info.Parameters;
  parameters.Threshold = apiInfo.Parameters.Threshold;
  parameters.PreviousFrames = apiInfo.Parameters.PreviousFrames;
  parameters.CandidateFrames = apiInfo.Parameters.CandidateFrames;
  parameters.BlockSizeWidth = apiInfo.Parameters.BlockSize.Width;
  parameters.BlockSizeHeight = apiInfo.Parameters.BlockSize.Height;
  parameters.MinimumObjectSizeWidth = apiInfo.Parameters.MinimumObjectSize.Width;
  parameters.MinimumObjectSizeHeight = apiInfo.Parameters.MinimumObjectSize.Height;
  parameters.MaximumObjectSizeWidth = apiInfo.Parameters.MaximumObjectSize.Width;
  parameters.MaximumObjectSizeHeight = apiInfo.Parameters.MaximumObjectSize.Height;
  info.AreaList.reserve(apiInfo.Areas.size());
  for (const SObvCorePolygon& polygon : apiInfo.Areas) {
    // The reference stays valid while its points are added, since the list does not grow again
    // until the next pass. Only the points are read: a polygon's kind and value have no place in a
    // CPolygon, so they come back as 0 after a round trip.
    CPolygon& area = info.AreaList.emplace_back();
    area.reserve(polygon.Points.size());
    for (const SObvCorePoint& point : polygon.Points) area.push_back({point.x, point.y});
  }
  return info;
}

std::vector<SObvCoreMotionDetectionInfo> CObvCoreUtility::MotionDetectionInfoListToApi(
    const std::vector<SMotionDetectionInfo>& list) {
  std::vector<SObvCoreMotionDetectionInfo> apiList;
  apiList.reserve(list.size());
  for (const SMotionDetectionInfo& info : list) apiList.push_back(MotionDetectionInfoToApi(info));
  return apiList;
}

std::vector<SMotionDetectionInfo> CObvCoreUtility::ApiToMotionDetectionInfoList(
    const std::vector<SObvCoreMotionDetectionInfo>& list) {
  std::vector<SMotionDetectionInfo> coreList;
  coreList.reserve(list.size());
  for (const SObvCoreMotionDetectionInfo& apiInfo : list) coreList.push_back(ApiToMotionDetectionInfo(apiInfo));
  return coreList;
}

std::vector<SObvCorePositionParameter> CObvCoreUtility::PositionParameterListToApi(
    std::vector<const SPositionParameter*> positions) {
  std::vector<SObvCorePositionParameter> apiPositions;
  apiPositions.reserve(positions.size());
  for (const SPositionParameter* position : positions) {
    // Skipping leaves no gap: for the input first, null, third, the result has two entries and the
    // third record sits at index 1. Callers cannot match results to inputs by index when nulls are
    // present.
    if (position == nullptr) continue;
    SObvCorePositionParameter& apiPosition = apiPositions.emplace_back();
    apiPosition.DetectionType = position->DetectionType;
    CopyWindow(position->Win1, apiPosition.Win1);
    CopyWindow(position->Win2, apiPosition.Win2);
    CopyWindow(position->Win3, apiPosition.Win3);
    CopyWindow(position->Win4, apiPosition.Win4);
    apiPosition.Threshold = position->Threshold;
    apiPosition.MinObjectWidth = position->MinObjectWidth;
    apiPosition.MinObjectHeight = position->MinObjectHeight;
    apiPosition.MaxObjectWidth = position->MaxObjectWidth;
    apiPosition.MaxObjectHeight = position->MaxObjectHeight;
  }
  return apiPositions;
}

std::vector<SObvCorePositionParameter> CObvCoreUtility::LibraryPositionParameterListToApi(
    std::vector<const SLibraryPositionParameter*> positions) {
  std::vector<SObvCorePositionParameter> apiPositions;
  apiPositions.reserve(positions.size());
  for (const SLibraryPositionParameter* position : positions) {
    if (position == nullptr) continue;
    SObvCorePositionParameter& apiPosition = apiPositions.emplace_back();
    for (size_t set = 0; set < 2; ++set) {
      // Both records are converted on each call, whether or not they differ, so the interface can
      // show them side by side in slots 0 and 1.
      const SLibDDetectionParam& record = set == 0 ? position->Sent : position->Edited;
      const std::array<SLibDDetectionWindow, 4>& windows = record.windows;
      // Set here for both slots, not read from the record.
      apiPosition.DetectionType[set] = 0;
      LibraryWindowToApi(windows[0], set, apiPosition.Win1);
      LibraryWindowToApi(windows[1], set, apiPosition.Win2);
      LibraryWindowToApi(windows[2], set, apiPosition.Win3);
      LibraryWindowToApi(windows[3], set, apiPosition.Win4);
      // The box keeps one set of limits: the first window's.
      apiPosition.MinObjectWidth[set] = windows[0].minimumWidth;
      // The limits of windows 1 to 3 are not passed on: with minimumHeight 8 in window 0 and 12 in
      // window 1, this slot reports 8.
      apiPosition.MinObjectHeight[set] = windows[0].minimumHeight;
      apiPosition.MaxObjectWidth[set] = windows[0].maximumWidth;
      apiPosition.MaxObjectHeight[set] = windows[0].maximumHeight;
      apiPosition.Threshold[set] = windows[0].threshold;
    }
  }
  return apiPositions;
}
