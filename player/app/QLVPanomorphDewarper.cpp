/*
 * Turns frames of a fisheye lens into flat views through an object obtained from the dewarping
 * library. Initialize only stores the preset and modes; the first Dewarp after it configures the
 * object, and later frames send just the current view's position before each update. MoveView,
 * SetZoom and ResetView change whole counts in the preset, which ApplyView turns into angles.
 */
#include "player/app/QLVPanomorphDewarper.h"

#include <cstring>

#include "expand/QlvExpand.h"
#include "platform/lens/IMV_CameraInterface.h"
#include "platform/os/DynamicLibrary.h"

namespace {

constexpr float kPanStep = 0.5f;
constexpr float kTiltStep = 0.5f;
// Zoom counts run against the angle: with both limits inclusive, MoveView accepts counts from -19
// (85 + 95 = 180) to 12 (85 - 60 = 25), as 13 would give 20.
constexpr float kZoomAtCountZero = 85.0f;
constexpr float kZoomStep = 5.0f;
constexpr float kZoomMinimum = 24.0f;
constexpr float kZoomMaximum = 180.0f;
// The widest view: -((180 - 85) / 5).
constexpr int kResetZoomCount = -19;
// In the four-view picture the control's quarters 0 to 3 (top-left, top-right, bottom-left,
// bottom-right) show the library's views 3, 4, 1 and 2: its views run in memory order and our
// rows run bottom-up.
constexpr uint32_t kQuadLibraryView[4] = {3, 4, 1, 2};

int RectWidth(const RECT& r) { return r.right - r.left; }
int RectHeight(const RECT& r) { return r.bottom - r.top; }

}  // namespace

QLVPanomorphDewarper::QLVPanomorphDewarper(os::CDynamicLibrary* module, int bytesPerPixel)
    : m_Module(module),
      m_InputBuffer(std::make_unique<IMV_Buffer>()),
      m_OutputBuffer(std::make_unique<IMV_Buffer>()),
      m_ColorFormat(bytesPerPixel == 3 ? IMV_COLOR_RGB24 : IMV_COLOR_RGB32),
      m_BufferFlags(bytesPerPixel == 3 ? IMV_FLAG_RGB24_BOTTOM_UP : IMV_FLAG_RGB32_BOTTOM_UP),
      m_BytesPerPixel(bytesPerPixel) {
  CreateLibraryObject();
  if (m_LibraryObject != nullptr) {
    char lens[] = "A8TRT";
    m_LibraryObject->SetLens(lens);
    m_LibraryObject->SetZoomLimits(kZoomMinimum, kZoomMaximum);
  }
  // Resets view 0 only, the one selected at the start; Initialize later replaces the whole preset.
  ResetView();
}

QLVPanomorphDewarper::~QLVPanomorphDewarper() {
  CObvSimpleLockGuard guard(m_Lock);
  m_OutputPixels.clear();
  ReleaseLibraryObject();
}

void QLVPanomorphDewarper::CreateLibraryObject() {
  CObvSimpleLockGuard guard(m_Lock);
  if (m_Module == nullptr) return;
  auto load = reinterpret_cast<LoadQlvExpandFunction>(m_Module->GetSymbol("LoadQlvExpand"));
  if (load == nullptr) return;
  try {
    m_LibraryObject = load();
  } catch (...) {
    // The lens engine could not be made: this dewarper passes frames through.
    m_LibraryObject = nullptr;
  }
}

// Takes no lock itself: the destructor calls it with the lock held. The release function is looked
// up in the module, which therefore must still be loaded.
void QLVPanomorphDewarper::ReleaseLibraryObject() {
  if (m_LibraryObject == nullptr || m_Module == nullptr) return;
  auto release = reinterpret_cast<FreeQlvExpandFunction>(m_Module->GetSymbol("FreeQlvExpand"));
  if (release == nullptr) return;
  release(m_LibraryObject);
  m_LibraryObject = nullptr;
}

bool QLVPanomorphDewarper::SetInputSize(const RECT& frame) {
  IMV_Buffer& input = *m_InputBuffer;
  input.width = input.frameWidth = static_cast<uint32_t>(RectWidth(frame));
  input.height = input.frameHeight = static_cast<uint32_t>(RectHeight(frame));
  input.frameX = input.frameY = 0;
  return true;
}

bool QLVPanomorphDewarper::SetOutputSize(const RECT& picture) {
  // Rounds down to multiples of 4 and turns an empty or inverted rectangle into 0: 703 x 481
  // becomes 700 x 480. With such widths a row of 3-byte pixels (700 gives 2100 bytes) needs no
  // padding.
  const int w = RectWidth(picture) > 0 ? RectWidth(picture) / 4 * 4 : 0;
  const int h = RectHeight(picture) > 0 ? RectHeight(picture) / 4 * 4 : 0;
  IMV_Buffer& output = *m_OutputBuffer;
  // An unchanged size keeps the pixel buffer, so the pointer Dewarp handed out stays valid; a new
  // size may move it.
  if (static_cast<uint32_t>(w) == output.frameWidth && static_cast<uint32_t>(h) == output.frameHeight) return true;
  CObvSimpleLockGuard guard(m_Lock);
  m_OutputPixels.assign(static_cast<size_t>(w) * h * m_BytesPerPixel, 0);
  output.data = m_OutputPixels.empty() ? nullptr : m_OutputPixels.data();
  output.frameWidth = output.width = static_cast<uint32_t>(w);
  output.frameHeight = output.height = static_cast<uint32_t>(h);
  output.frameX = output.frameY = 0;
  // A configured object must learn of the new buffer here; before that, Dewarp passes it with
  // SetVideoParams.
  if (m_Configured && m_LibraryObject != nullptr) return m_LibraryObject->SetOutputVideoParams(&output) == IMV_OK;
  return true;
}

// Moves the current view by counts and reports how many counts each axis really moved. Pan is
// clamped or wrapped at its limit, while a tilt or zoom step that would leave its range is dropped
// whole and reported as 0.
bool QLVPanomorphDewarper::MoveView(int dx, int dy, int dzoom, int* panDone, int* tiltDone, int* zoomDone) {
  SDewarpPosition& view = m_Preset.Position[m_CurrentView];

  float pan = static_cast<float>(view.Pan + dx) * kPanStep;
  // Camera position 0 (mount 1) stops at 90 degrees either way: from count 170 a dx of 20 asks for
  // 95 degrees, gets 90 (count 180) and reports 10. Other positions turn full circle: passing 180
  // lands exactly on -180, so from count 355 a dx of 10 gives count -360 and reports -715.
  if (m_CameraPosition == 0) {
    if (pan > 90.0f) pan = 90.0f;
    if (pan < -90.0f) pan = -90.0f;
  } else if (pan > 180.0f) {
    pan = -180.0f;
  } else if (pan < -180.0f) {
    pan = 180.0f;
  }
  const int newPan = static_cast<int>(pan / kPanStep);
  if (panDone) *panDone = newPan - view.Pan;
  view.Pan = newPan;

  const float tilt = -static_cast<float>(view.Tilt + dy) * kTiltStep;
  // The limits themselves are excluded, so tilt counts stay within -179 to 179, which is 89.5
  // degrees either way.
  const bool tiltFits = tilt > -90.0f && tilt < 90.0f;
  if (tiltFits) view.Tilt += dy;
  if (tiltDone) *tiltDone = tiltFits ? dy : 0;

  const float zoom = kZoomAtCountZero - static_cast<float>(view.Zoom + dzoom) * kZoomStep;
  const bool zoomFits = zoom >= kZoomMinimum && zoom <= kZoomMaximum;
  if (zoomFits) view.Zoom += dzoom;
  if (zoomDone) *zoomDone = zoomFits ? dzoom : 0;
  return true;
}

bool QLVPanomorphDewarper::SetZoom(int zoomCount) {
  m_Preset.Position[m_CurrentView].Zoom = zoomCount;
  return true;
}

// Maps the preset's mount and type to the library's codes; view type 1, from preset type 3, is the
// four-view picture. Clearing m_Configured makes the next Dewarp hand these over. The selected
// view is kept.
bool QLVPanomorphDewarper::Initialize(const SDewarpPreset& preset, int mount) {
  m_Preset = preset;
  m_CameraPosition = mount == 0 ? 1 : mount == 1 ? 0 : 2;
  m_ViewType = preset.Type == 2 ? 2 : preset.Type == 3 ? 1 : 0;
  m_Configured = false;
  return true;
}

// On success output points into this object's own buffer. On failure width and height are left
// alone, and output is set to the source only when there is no library object or its update fails.
bool QLVPanomorphDewarper::Dewarp(const uint8_t* source, const uint8_t** output, int* width, int* height, RECT* picture) {
  CObvSimpleLockGuard guard(m_Lock);
  if (source == nullptr || !m_OutputBuffer) return false;
  if (m_LibraryObject == nullptr) {
    *output = source;
    return false;
  }

  IMV_Buffer& input = *m_InputBuffer;
  const size_t rowBytes = static_cast<size_t>(input.frameWidth) * m_BytesPerPixel;
  // The library reads rows without padding, so only widths whose rows already fill 4-byte units go
  // in uncopied: 704 pixels take 2112 bytes, while 703 take 2109 padded to 2112 and must be
  // packed.
  const size_t paddedRowBytes = (rowBytes + 3) / 4 * 4;
  if (rowBytes == paddedRowBytes) {
    input.data = const_cast<uint8_t*>(source);  // the library only reads the input
  } else {
    m_PackedInput.resize(rowBytes * input.frameHeight);
    for (size_t row = 0; row < input.frameHeight; ++row) {
      std::memcpy(m_PackedInput.data() + row * rowBytes, source + row * paddedRowBytes, rowBytes);
    }
    input.data = m_PackedInput.data();
  }

  // Takes the lock again when the size changed, so m_Lock must allow its owner to re-enter. It has
  // to come before the configuration below, which needs the output buffer in place.
  SetOutputSize(*picture);

  // Configuration waits for the first frame because it needs both sizes and the input pixels. A
  // failure leaves m_Configured false, so the next frame tries again.
  if (!m_Configured) {
    const uint32_t status = m_LibraryObject->SetVideoParams(m_InputBuffer.get(), m_OutputBuffer.get(),
                                                            m_ColorFormat | m_BufferFlags, m_ViewType, m_CameraPosition);
    m_LibraryObject->SetFiltering(1);
    if (status != IMV_OK) return false;
    m_Configured = true;
    // All four views are visible at once, so each needs its position before the first update.
    if (m_ViewType == 1) {
      for (int view = 0; view < 4; ++view) ApplyView(view);
    }
  }
  ApplyView(m_CurrentView);

  if (m_LibraryObject->Update() != IMV_OK) {
    *output = source;
    return false;
  }
  *output = m_OutputPixels.data();
  *width = static_cast<int>(m_OutputBuffer->frameWidth);
  *height = static_cast<int>(m_OutputBuffer->frameHeight);
  // The rectangle shrinks to the rounded output with its top-left corner kept: 703 x 481 comes
  // back as 700 x 480.
  picture->right = picture->left + *width;
  picture->bottom = picture->top + *height;
  return true;
}

// Sends one view's counts as angles: Pan 90, Tilt -40 and Zoom 3 become 45, 20 and 70. Library
// views count from 1, and the four-view picture goes through the table, so view 0 addresses
// library view 3. The caller must have checked that the library object exists.
bool QLVPanomorphDewarper::ApplyView(int view) {
  uint32_t libraryView = static_cast<uint32_t>(view) + 1;
  if (m_ViewType == 1 && m_BytesPerPixel == 3) libraryView = kQuadLibraryView[view];
  const SDewarpPosition& position = m_Preset.Position[view];
  float pan = static_cast<float>(position.Pan) * kPanStep;
  float tilt = -static_cast<float>(position.Tilt) * kTiltStep;
  float zoom = kZoomAtCountZero - static_cast<float>(position.Zoom) * kZoomStep;
  return m_LibraryObject->SetPosition(&pan, &tilt, &zoom, 0, libraryView) == IMV_OK;
}

bool QLVPanomorphDewarper::ResetView() {
  SDewarpPosition& view = m_Preset.Position[m_CurrentView];
  view.Pan = 0;
  view.Tilt = 0;
  view.Zoom = kResetZoomCount;
  return true;
}

// The range check protects the indexing of the preset's positions and of kQuadLibraryView by
// m_CurrentView.
bool QLVPanomorphDewarper::SelectView(int view) {
  if (view < 0 || view > 3) return false;
  m_CurrentView = view;
  return true;
}
