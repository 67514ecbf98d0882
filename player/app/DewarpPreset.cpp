/*
 * Turns a JSON preset file into a mount and a list of presets, after the whole text has been read
 * and parsed. Values that are missing or of the wrong kind fall back to defaults instead of
 * failing the file. Presets are appended and a missing mount leaves the old one, so the caller
 * should pass a fresh list.
 */
#include "player/app/DewarpPreset.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <json/json.h>

namespace {

// Numbers are taken as they are; a text is read as a stream reads an int (12.5 gives 12,
// anything unreadable 0).
int ReadCount(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  if (value.isInt()) return value.asInt();
  if (value.isDouble()) return static_cast<int>(value.asDouble());
  if (!value.isString()) return 0;
  std::istringstream text(value.asString());
  int count = 0;
  text >> count;
  // A text too large for an int also sets fail, so it gives 0 and not the limit value the stream
  // stored.
  return text.fail() ? 0 : count;
}

std::string ReadText(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

bool ReadDewarpPresetFile(const std::string& path, SDewarpPresetList* list) {
  std::ifstream file(path);
  if (!file) return false;
  std::string text;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line;
  }
  if (text.empty()) return false;

  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::string errors;
  std::istringstream input(text);
  if (!Json::parseFromStream(builder, input, &root, &errors)) {
    std::fprintf(stderr, "%s", errors.c_str());
    return false;
  }
  if (!root.isObject()) return false;

  if (root.isMember("mount")) {
    const std::string mount = ReadText(root, "mount");
    // Any other text, and a value that is no text, gives 0.
    list->Mount = mount == "wall" ? 1 : mount == "table" ? 2 : 0;
  }
  const Json::Value& presets = root["presets"];
  // A file without a preset array still succeeds, with its mount taken.
  if (!presets.isArray()) return true;
  for (const Json::Value& element : presets) {
    if (!element.isObject()) continue;
    SDewarpPreset preset;
    preset.Name = ReadText(element, "name");
    if (element.isMember("type")) {
      const std::string type = ReadText(element, "type");
      preset.Type = type == "P" ? 2 : type == "Rx4" ? 3 : 1;
    }
    const Json::Value& positions = element["position"];
    if (positions.isArray()) {
      // Entries past the fourth are ignored, and one that is no object keeps its zeros without
      // shifting those after it.
      for (Json::ArrayIndex i = 0; i < positions.size() && i < 4; ++i) {
        const Json::Value& position = positions[i];
        if (!position.isObject()) continue;
        preset.Position[i] = {ReadCount(position, "pan"), ReadCount(position, "tilt"), ReadCount(position, "zoom")};
      }
    }
    list->Presets.push_back(preset);
  }
  return true;
}
