#pragma once
// What a pane of index mode asks of the main dialog beyond the dewarp presets: the engine's
// view of its entry. Called on the user-interface thread.

#include "player/app/DewarpViewOwner.h"

class CQlvIndexFile2;

class ILayoutViewOwner : public IDewarpViewOwner {
 public:
  // The camera-name label follows the selected pane.
  virtual void UpdateCameraName() = 0;
  // Whether the entry's movie list has a file at the engine's clock time, and whether the
  // entry is turned by 180 degrees.
  virtual void GetEntryMenuState(CQlvIndexFile2* entry, bool* hasFile, bool* rotated) = 0;
  // "Rotate 180 degrees": turns the entry, keeps the choice for the next load, updates the
  // "Reverse Image" box and redraws every pane.
  virtual void RotateEntry(CQlvIndexFile2* entry) = 0;
  // "Properties" of the movie file at the engine's clock time.
  virtual void ShowEntryProperties(CQlvIndexFile2* entry) = 0;
};
