#pragma once
// A camera's dewarp presets, as read from its preset file: per preset a view type and the
// pan, tilt and zoom counts of up to four views.

#include <string>
#include <vector>

// Counts, not degrees: pan angle = pan x 0.5, tilt angle = -tilt x 0.5, zoom angle
// (field of view) = 85 - zoom x 5.
struct SDewarpPosition {
  int Pan = 0;
  int Tilt = 0;
  int Zoom = 0;
};

// Type 2 is the panorama, 3 the four views; anything else one view.
struct SDewarpPreset {
  int Type = 1;
  std::string Name;
  SDewarpPosition Position[4];
};

struct SDewarpPresetList {
  int Mount = 0;
  std::vector<SDewarpPreset> Presets;
};

// False, the list unchanged, for a file that cannot be read, is empty or is not JSON.
bool ReadDewarpPresetFile(const std::string& path, SDewarpPresetList* list);
