#pragma once
// A pane of index mode as the index-mode engine sees it: where an entry's movie scheduler
// puts its frames and texts, and where the entry finds its dewarper. Free of the widget
// library, so the engine needs none of it.
//
// Threads: frames and texts come from scheduler threads. The frame calls (ClearText,
// SetFrameHeader, SetFrameBits, SetDisplayState, DrawCameras) run between Lock and Unlock;
// Paint then asks for the pane to be painted and returns at once (the paint runs on the
// user-interface thread). ShowText takes the lock itself. IsSelectedPane may be read without
// the lock. No call waits for the user-interface thread.

#include <cstdint>
#include <string>

struct BITMAPINFOHEADER;
class CQlvIndexFile2;
class Dewarper;
struct SDewarpPresetList;

namespace os {
class CDynamicLibrary;
}

class ILayoutPaneSink {
 public:
  virtual ~ILayoutPaneSink() = default;

  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void ClearText() = 0;
  // The header first, then its pixels: 24-bit device-independent bitmap rows, each padded to
  // 4 bytes; a negative height means top-down rows.
  virtual void SetFrameHeader(const BITMAPINFOHEADER& header) = 0;
  virtual void SetFrameBits(const uint8_t* bits) = 0;
  virtual void SetDisplayState(int state) = 0;
  // Renders the pane into its memory surface.
  virtual void DrawCameras() = 0;
  virtual void Paint() = 0;
  // Shows the text centred over the pane (empty: none) and repaints.
  virtual void ShowText(const std::string& text) = 0;

  // The index entry shown; not owned.
  virtual void SetEntry(CQlvIndexFile2* entry) = 0;
  virtual CQlvIndexFile2* GetEntry() const = 0;
  virtual bool IsSelectedPane() const = 0;

  // The rule of the picture control: panoramic with presets and a loaded dewarping library,
  // else pass-through.
  virtual void SelectDewarper(const SDewarpPresetList& presets, os::CDynamicLibrary* module, bool presetsFound) = 0;
  // The pane keeps ownership.
  virtual Dewarper* GetDewarper() = 0;
  // The top-left corner of the picture's place in the pane, and the frame's size.
  virtual void GetImagePlacement(int32_t* x, int32_t* y, int32_t* width, int32_t* height) = 0;
};
