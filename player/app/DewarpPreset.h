#pragma once
// A panoramic camera's dewarp presets: the views the user can jump to, read from the camera's
// preset file (".prt", JSON).

#include <string>
#include <vector>

struct SDewarpPosition {
  int pan = 0;
  int tilt = 0;
  int zoom = 0;
};

struct SDewarpPreset {
  int type = 1;  // 1 one view, 2 panorama, 3 four views
  std::string name;
  SDewarpPosition position[4];
};

struct SDewarpPresetList {
  int mount = 0;  // 0 ceiling, 1 wall, 2 table
  std::vector<SDewarpPreset> presets;
};

// False, the list unchanged, for a file that cannot be read, is empty or is not JSON.
bool ReadDewarpPresetFile(const std::string& path, SDewarpPresetList* list);
