#pragma once
// What a picture view (the picture control, a pane of index mode) asks of the main dialog
// that holds it. Called on the user-interface thread.

#include <functional>

class QMenu;
class QObject;
struct SDewarpPreset;

class IDewarpViewOwner {
 public:
  virtual ~IDewarpViewOwner() = default;

  virtual bool IsFullScreen() const = 0;
  // Reloads the current camera's preset file and appends its "Preset" popup to the menu:
  // one item per preset, command 40000 + index, the current one checked.
  virtual void AppendPresetMenu(QMenu& menu) = 0;
  // Copies preset `index` of the current camera and its list's mount; false when the camera
  // has no list or the index is beyond its end.
  virtual bool GetDewarpPreset(int index, SDewarpPreset* preset, int* mount) = 0;
};

// Connects the preset items an owner appended to a menu (commands 40000 to 40020) to the
// handler, which gets the command; the context ends the connections.
void ConnectPresetCommands(QMenu& menu, QObject* context, const std::function<void(int command)>& handler);
