#pragma once
// The panoramic dewarper: turns the circular picture of a fisheye lens into one view, four
// views or a panorama through an object of the dewarping library (libQlvExpand.so).
//
// Locking: Dewarp and SetOutputSize take the dewarper's own lock; the view operations
// (MoveView, SetZoom, ResetView, SelectView, SetInputSize, Initialize) rely on the caller's
// lock, as the picture control's dewarper lock. The library object serialises its own calls.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/ObvSimpleLock.h"
#include "player/app/DewarpPreset.h"
#include "player/app/export/Dewarper.h"

class CQlvExpand;
struct IMV_Buffer;

namespace os {
class CDynamicLibrary;
}

class QLVPanomorphDewarper : public Dewarper {
 public:
  // The module is the loaded dewarping library; it is not owned and must outlive the
  // dewarper. Every caller gives 3 bytes per pixel.
  QLVPanomorphDewarper(os::CDynamicLibrary* module, int bytesPerPixel);
  ~QLVPanomorphDewarper() override;
  QLVPanomorphDewarper(const QLVPanomorphDewarper&) = delete;
  QLVPanomorphDewarper& operator=(const QLVPanomorphDewarper&) = delete;

  bool SetInputSize(const RECT& frame) override;
  // The output is the picture's size rounded down to multiples of 4.
  bool SetOutputSize(const RECT& picture) override;
  bool MoveView(int dx, int dy, int dzoom, int* panDone, int* tiltDone, int* zoomDone) override;
  bool SetZoom(int zoomCount) override;
  bool Initialize(const SDewarpPreset& preset, int mount) override;
  // Source rows are those of a device-independent bitmap (padded to 4 bytes).
  bool Dewarp(const uint8_t* source, const uint8_t** output, int* width, int* height, RECT* picture) override;
  bool ResetView() override;
  bool SelectView(int view) override;

  // False when the library gave no object (its export missing or refused): such a dewarper
  // dewarps nothing.
  bool HasLibraryObject() const { return m_LibraryObject != nullptr; }

 private:
  void CreateLibraryObject();
  void ReleaseLibraryObject();
  bool ApplyView(int view);

  os::CDynamicLibrary* m_Module;
  std::unique_ptr<IMV_Buffer> m_InputBuffer;
  std::unique_ptr<IMV_Buffer> m_OutputBuffer;
  CQlvExpand* m_LibraryObject = nullptr;
  uint32_t m_ColorFormat;
  uint32_t m_CameraPosition = 1;
  uint32_t m_ViewType = 0;
  uint32_t m_BufferFlags;
  int m_BytesPerPixel;
  SDewarpPreset m_Preset;
  int m_CurrentView = 0;
  bool m_Configured = false;
  CObvSimpleLock m_Lock{true, 4000};
  std::vector<uint8_t> m_OutputPixels;
  // Rows of a padded source packed tight, as the library reads them.
  std::vector<uint8_t> m_PackedInput;
};
