/*
 * Turns a fisheye lens picture into flat views and converts between picture points and pan/tilt
 * positions. A lens has to be set before SetVideoParams, which in turn enables the buffer setters,
 * Update and the point queries. Setters only store checked values; Update compares them with the
 * key of the last remap table, rebuilds the table when they differ, applies it and draws the
 * rectangle surfaces on top. Queries work from the current settings rather than from the table, so
 * they need no Update first. The caller's buffers are held by pointer and must outlive their use
 * here.
 */
#include "platform/lens/CameraEngine.h"

#include <algorithm>
#include <cmath>

#include "platform/lens/LensDescriptions.h"

namespace lens {
namespace {

// Bounds the remap table and the pixel walks (at most 8192 x 8192 output pixels).
constexpr uint32_t kMaxSide = 8192;

// Checks sizes only and lets a null data pointer pass, so a buffer can be configured before its
// pixels exist. The sums are made in 64 bits because frameX + frameWidth could wrap in 32 bits and
// seem to fit.
bool IsValidGeometry(const IMV_Buffer* buffer) {
  if (buffer == nullptr) return false;
  const IMV_Buffer& b = *buffer;
  return b.width > 0 && b.height > 0 && b.width <= kMaxSide && b.height <= kMaxSide &&
         b.frameWidth > 0 && b.frameHeight > 0 &&
         static_cast<uint64_t>(b.frameX) + b.frameWidth <= b.width &&
         static_cast<uint64_t>(b.frameY) + b.frameHeight <= b.height;
}

bool IsValidPicture(const IMV_Buffer* buffer) {
  return IsValidGeometry(buffer) && buffer->data != nullptr;
}

SFrameRect FrameOf(const IMV_Buffer& buffer) {
  return {static_cast<double>(buffer.frameX), static_cast<double>(buffer.frameY),
          static_cast<double>(buffer.frameWidth), static_cast<double>(buffer.frameHeight)};
}

// Each lower bound is tested before the subtraction, which therefore cannot wrap. With frameX 10
// and frameWidth 5, x from 10 to 14 is inside.
bool InsideFrame(const IMV_Buffer& buffer, int x, int y) {
  return x >= 0 && y >= 0 && static_cast<uint32_t>(x) >= buffer.frameX &&
         static_cast<uint32_t>(x) - buffer.frameX < buffer.frameWidth &&
         static_cast<uint32_t>(y) >= buffer.frameY &&
         static_cast<uint32_t>(y) - buffer.frameY < buffer.frameHeight;
}

// Bytes per pixel of a colour format word, 0 when it is not one we take.
// Bytes per pixel of a colour format word, 0 when it is not one; bottomUp (may be null)
// receives its row order.
uint32_t BytesPerPixel(uint32_t colorFormat, bool* bottomUp = nullptr) {
  // The low byte selects the format and the remaining bits are flags. Each format accepts only its
  // own bottom-up flag, so RGB24 combined with the RGB32 flag yields 0.
  const uint32_t format = colorFormat & 0xFF;
  const uint32_t flags = colorFormat & ~0xFFu;
  uint32_t bytes = 0;
  if (format == IMV_COLOR_RGB24 && (flags == 0 || flags == IMV_FLAG_RGB24_BOTTOM_UP)) bytes = 3;
  if (format == IMV_COLOR_RGB32 && (flags == 0 || flags == IMV_FLAG_RGB32_BOTTOM_UP)) bytes = 4;
  if (bottomUp != nullptr) *bottomUp = flags != 0;
  return bytes;
}

// The data pointer is not compared: a new video frame of the same shape can then reuse the remap
// table.
bool SameGeometry(const IMV_Buffer& a, const IMV_Buffer& b) {
  return a.width == b.width && a.height == b.height && a.frameX == b.frameX &&
         a.frameY == b.frameY && a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight;
}

bool IsFinite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// Compares the settings the remap table is built from. A setting that comes to influence the table
// has to be added here and to the key in Update, or a stale table would stay in use. All four
// views count, so changing one that the current view type does not show also causes a rebuild.
bool CCameraEngine::SRemapKey::operator==(const SRemapKey& other) const {
  return SameGeometry(input, other.input) && SameGeometry(output, other.output) &&
         lens == other.lens && viewType == other.viewType &&
         cameraPosition == other.cameraPosition && bottomUp == other.bottomUp &&
         std::equal(views, views + 4, other.views);
}

// A lens picture is a bright circle on black: the corners outside the circle must be dark
// and the inside clearly brighter.
uint32_t CCameraEngine::CheckCameraType(const IMV_Buffer* picture, uint32_t colorFormat) const {
  // The row order is not asked for, because the sample pattern is symmetric about the centre of
  // the frame and gives the same averages upside down.
  const uint32_t bytes = BytesPerPixel(colorFormat);
  if (bytes == 0) return IMV_ERR_COLOR_FORMAT;
  if (!IsValidPicture(picture)) return IMV_ERR_INVALID_BUFFER;
  const IMV_Buffer& p = *picture;
  const double cx = p.frameWidth / 2.0;
  const double cy = p.frameHeight / 2.0;
  const double radius = std::min(p.frameWidth, p.frameHeight) / 2.0;
  // Samples the centres of a 32 x 32 grid instead of every pixel. For a 320 x 240 frame the cells
  // are 10 x 7.5 pixels and the radius is 120, so samples nearer than 108 to the centre count as
  // inside and those from 132 on as outside.
  constexpr int kSteps = 32;
  double inside = 0.0, outside = 0.0;
  int insideCount = 0, outsideCount = 0;
  for (int j = 0; j < kSteps; ++j) {
    for (int i = 0; i < kSteps; ++i) {
      const double x = (i + 0.5) * p.frameWidth / kSteps;
      const double y = (j + 0.5) * p.frameHeight / kSteps;
      const double r = std::hypot(x - cx, y - cy);
      const bool in = r < radius * 0.9;
      if (!in && r < radius * 1.1) continue;  // the rim belongs to neither
      // Rows are taken to be width * bytes long with no padding, and the frame offset is added to
      // the sample position.
      const unsigned char* pixel = p.data + ((p.frameY + static_cast<size_t>(y)) * p.width +
                                             p.frameX + static_cast<size_t>(x)) *
                                                bytes;
      // The plain mean of three bytes does not depend on the channel order, and the fourth byte of
      // 32-bit pixels is ignored.
      const double level = (pixel[0] + pixel[1] + pixel[2]) / 3.0;
      (in ? inside : outside) += level;
      ++(in ? insideCount : outsideCount);
    }
  }
  // Guards the two divisions below.
  if (insideCount == 0 || outsideCount == 0) return IMV_ERR_NOT_PANOMORPH;
  inside /= insideCount;
  outside /= outsideCount;
  // Averages of 5 outside and 60 inside pass. With 20 and 30 the corners are dark enough, but the
  // inside would have to reach 36.
  return outside < 24.0 && inside >= outside + 16.0 ? IMV_OK : IMV_ERR_NOT_PANOMORPH;
}

// Stores nothing until every check has passed, so a refused call leaves the former configuration
// working. The buffers are kept as pointers, not copied, and their data may still be null; Update
// asks for it.
uint32_t CCameraEngine::SetVideoParams(IMV_Buffer* input, IMV_Buffer* output, uint32_t colorFormat,
                                       uint32_t viewType, uint32_t cameraPosition) {
  if (m_pLens == nullptr) return IMV_ERR_NO_LENS;
  bool bottomUp = false;
  const uint32_t bytes = BytesPerPixel(colorFormat, &bottomUp);
  if (bytes == 0) return IMV_ERR_COLOR_FORMAT;
  if (viewType > IMV_VIEW_PERIMETER) return IMV_ERR_VIEW_TYPE;
  if (cameraPosition > IMV_POSITION_GROUND) return IMV_ERR_CAMERA_POSITION;
  if (!IsValidGeometry(input) || !IsValidGeometry(output)) return IMV_ERR_INVALID_BUFFER;
  m_pInput = input;
  m_pOutput = output;
  m_BytesPerPixel = bytes;
  m_BottomUp = bottomUp;
  m_ViewType = viewType;
  m_CameraPosition = cameraPosition;
  m_Configured = true;
  return IMV_OK;
}

// Swaps the input buffer alone and keeps the format, view type and camera position of the last
// SetVideoParams, which is why that call must have succeeded before.
uint32_t CCameraEngine::SetInputVideoParams(IMV_Buffer* input) {
  if (!m_Configured) return IMV_ERR_NOT_CONFIGURED;
  if (!IsValidGeometry(input)) return IMV_ERR_INVALID_BUFFER;
  m_pInput = input;
  return IMV_OK;
}

uint32_t CCameraEngine::SetOutputVideoParams(IMV_Buffer* output) {
  if (!m_Configured) return IMV_ERR_NOT_CONFIGURED;
  if (!IsValidGeometry(output)) return IMV_ERR_INVALID_BUFFER;
  m_pOutput = output;
  return IMV_OK;
}

// Needs no configuration and draws nothing. The view type is part of the table key, so the next
// Update rebuilds the table.
uint32_t CCameraEngine::SetViewType(uint32_t viewType) {
  if (viewType > IMV_VIEW_PERIMETER) return IMV_ERR_VIEW_TYPE;
  m_ViewType = viewType;
  return IMV_OK;
}

uint32_t CCameraEngine::SetPosition(float* pan, float* tilt, float* zoom, uint32_t navigation,
                                    uint32_t view) {
  // The three values go both ways: on success they return what was actually stored. A tilt of 120
  // comes back as 90, and a zoom beyond the current limits comes back as the limit.
  if (pan == nullptr || tilt == nullptr || zoom == nullptr) return IMV_ERR_INVALID_PARAMETER;
  if (navigation != IMV_NAVIGATION_ABSOLUTE || !IsFinite({*pan, *tilt, *zoom}))
    return IMV_ERR_INVALID_PARAMETER;
  if (view < 1 || view > 4) return IMV_ERR_VIEW_NUMBER;
  // Views are numbered from 1 for the caller and from 0 in the array.
  SViewAngles& angles = m_Views[view - 1];
  angles.pan = static_cast<float>(WrapDegrees(*pan));
  angles.tilt = std::clamp(*tilt, -90.0f, 90.0f);
  angles.zoom = std::clamp(*zoom, m_ZoomMinimum, m_ZoomMaximum);
  *pan = angles.pan;
  *tilt = angles.tilt;
  *zoom = angles.zoom;
  return IMV_OK;
}

uint32_t CCameraEngine::SetCameraPosition(uint32_t cameraPosition) {
  if (cameraPosition > IMV_POSITION_GROUND) return IMV_ERR_CAMERA_POSITION;
  m_CameraPosition = cameraPosition;
  return IMV_OK;
}

// Accepts 0 < minimum <= maximum <= 180.
uint32_t CCameraEngine::SetZoomLimits(float minimum, float maximum) {
  if (!IsFinite({minimum, maximum}) || minimum <= 0.0f || minimum > maximum || maximum > 180.0f)
    return IMV_ERR_INVALID_PARAMETER;
  m_ZoomMinimum = minimum;
  m_ZoomMaximum = maximum;
  // Existing views are pulled into the new range at once, so a stored zoom never lies outside the
  // limits. With limits of 20 to 90, a view at 120 becomes 90.
  for (SViewAngles& view : m_Views) view.zoom = std::clamp(view.zoom, minimum, maximum);
  return IMV_OK;
}

uint32_t CCameraEngine::SetFiltering(uint32_t filtering) {
  if (filtering > IMV_FILTER_BILINEAR) return IMV_ERR_INVALID_PARAMETER;
  m_Filtering = filtering;
  return IMV_OK;
}

uint32_t CCameraEngine::Update() {
  // Checked again for each picture because the caller owns the buffers and may have changed their
  // fields since they were set.
  if (const uint32_t status = CheckConfiguration(); status != IMV_OK) return status;
  if (m_pInput->data == nullptr || m_pOutput->data == nullptr) return IMV_ERR_INVALID_BUFFER;
  // All surfaces are checked before the output is touched, so a bad one cannot leave a half-drawn
  // picture. Hidden surfaces and those without corners are not drawn and may have an unusable
  // picture.
  for (const SRectangleSurface& surface : m_Surfaces) {
    if (surface.shown && surface.placed && !IsValidPicture(surface.picture))
      return IMV_ERR_INVALID_BUFFER;
  }
  // The key holds the buffer descriptions themselves rather than the pointers, so a caller that
  // edits the same IMV_Buffer in place is noticed as well.
  SRemapKey key{*m_pInput, *m_pOutput, m_pLens, m_ViewType, m_CameraPosition, m_BottomUp, {}};
  std::copy(m_Views, m_Views + 4, key.views);
  if (!m_TableKey || !(*m_TableKey == key)) {
    // The panes are kept along with the table, since the surfaces are drawn through them even when
    // the table is reused.
    m_TablePanes = Panes();
    m_Table.Build(InputFisheye(), m_TablePanes, FrameOf(*m_pInput), FrameOf(*m_pOutput));
    m_TableKey = key;
  }
  // Runs on each Update, as the pixels may be new although the geometry is not. Filtering is
  // passed here and is not part of the key, so changing it takes effect without a rebuild.
  m_Table.Apply(*m_pInput, *m_pOutput, m_BytesPerPixel, m_Filtering == IMV_FILTER_BILINEAR);
  // Has to follow the remap, which would otherwise paint over the surfaces.
  DrawRectangleSurfaces(m_Surfaces, m_TablePanes, CMountFrame(m_CameraPosition), *m_pOutput,
                        m_BytesPerPixel, m_BottomUp);
  return IMV_OK;
}

// Returns the stored values, that is, after the wrapping and clamping done by SetPosition and
// SetZoomLimits.
uint32_t CCameraEngine::GetPosition(float* pan, float* tilt, float* zoom, uint32_t view) const {
  if (pan == nullptr || tilt == nullptr || zoom == nullptr) return IMV_ERR_INVALID_PARAMETER;
  if (view < 1 || view > 4) return IMV_ERR_VIEW_NUMBER;
  *pan = m_Views[view - 1].pan;
  *tilt = m_Views[view - 1].tilt;
  *zoom = m_Views[view - 1].zoom;
  return IMV_OK;
}

uint32_t CCameraEngine::GetViewType(uint32_t* viewType) const {
  if (viewType == nullptr) return IMV_ERR_INVALID_PARAMETER;
  *viewType = m_ViewType;
  return IMV_OK;
}

uint32_t CCameraEngine::GetCameraPosition(uint32_t* cameraPosition) const {
  if (cameraPosition == nullptr) return IMV_ERR_INVALID_PARAMETER;
  *cameraPosition = m_CameraPosition;
  return IMV_OK;
}

uint32_t CCameraEngine::GetZoomLimits(float* minimum, float* maximum) const {
  if (minimum == nullptr || maximum == nullptr) return IMV_ERR_INVALID_PARAMETER;
  *minimum = m_ZoomMinimum;
  *maximum = m_ZoomMaximum;
  return IMV_OK;
}

uint32_t CCameraEngine::GetFiltering(uint32_t* filtering) const {
  if (filtering == nullptr) return IMV_ERR_INVALID_PARAMETER;
  *filtering = m_Filtering;
  return IMV_OK;
}

// An unknown code leaves the former lens in place. A new one reaches the table through the lens
// pointer in the key.
uint32_t CCameraEngine::SetLens(const char* lensCode) {
  const SLensDescription* lens = FindLensDescription(lensCode);
  if (lens == nullptr) return IMV_ERR_UNKNOWN_LENS;
  m_pLens = lens;
  return IMV_OK;
}

// Does not test the lens: m_Configured is set only by SetVideoParams, which demands a lens, and
// SetLens never stores null. InputFisheye relies on this when it dereferences m_pLens.
uint32_t CCameraEngine::CheckConfiguration() const {
  if (!m_Configured) return IMV_ERR_NOT_CONFIGURED;
  if (!IsValidGeometry(m_pInput) || !IsValidGeometry(m_pOutput)) return IMV_ERR_INVALID_BUFFER;
  return IMV_OK;
}

// Built afresh from the current settings, so a query made after a setter but before Update already
// answers for the new layout. The output buffer must have been checked by CheckConfiguration.
std::vector<CViewPane> CCameraEngine::Panes() const {
  return LayOutPanes(m_ViewType, m_CameraPosition, FrameOf(*m_pOutput), m_Views, m_BottomUp);
}

CFisheye CCameraEngine::InputFisheye() const {
  return CFisheye(*m_pLens, FrameOf(*m_pInput), m_BottomUp);
}

uint32_t CCameraEngine::InputDirection(int x, int y, SVector* direction) const {
  if (!InsideFrame(*m_pInput, x, y)) return IMV_ERR_OUTSIDE_PICTURE;
  // The half moves from the pixel's corner to its centre. A point can lie within the frame and
  // still miss the image circle, which gets a status of its own.
  if (!InputFisheye().ToDirection(x + 0.5, y + 0.5, direction)) return IMV_ERR_OUTSIDE_LENS;
  return IMV_OK;
}

uint32_t CCameraEngine::OutputDirection(const std::vector<CViewPane>& panes, int x, int y,
                                        SVector* direction) const {
  if (!InsideFrame(*m_pOutput, x, y)) return IMV_ERR_OUTSIDE_PICTURE;
  // The first pane containing the pixel centre decides. A pixel that no pane covers is reported
  // like one outside the frame, and the direction is not written.
  for (const CViewPane& pane : panes) {
    if (pane.Contains(x + 0.5, y + 0.5)) {
      *direction = pane.ToDirection(x + 0.5, y + 0.5);
      return IMV_OK;
    }
  }
  return IMV_ERR_OUTSIDE_PICTURE;
}

uint32_t CCameraEngine::GetPositionFromInputVideoPoint(int x, int y, float* pan,
                                                       float* tilt) const {
  if (pan == nullptr || tilt == nullptr) return IMV_ERR_INVALID_PARAMETER;
  if (const uint32_t status = CheckConfiguration(); status != IMV_OK) return status;
  SVector direction;
  if (const uint32_t status = InputDirection(x, y, &direction); status != IMV_OK) return status;
  double p = 0.0, t = 0.0;
  // The lens direction is relative to the camera, and the mount frame converts it to pan and tilt
  // for the way the camera is installed.
  CMountFrame(m_CameraPosition).Position(direction, &p, &t);
  *pan = static_cast<float>(p);
  *tilt = static_cast<float>(t);
  return IMV_OK;
}

uint32_t CCameraEngine::GetPositionFromOutputVideoPoint(int x, int y, float* pan,
                                                        float* tilt) const {
  if (pan == nullptr || tilt == nullptr) return IMV_ERR_INVALID_PARAMETER;
  if (const uint32_t status = CheckConfiguration(); status != IMV_OK) return status;
  SVector direction;
  // Takes the same steps as the input version, except that the direction comes from the pane under
  // the pixel instead of the lens.
  if (const uint32_t status = OutputDirection(Panes(), x, y, &direction); status != IMV_OK)
    return status;
  double p = 0.0, t = 0.0;
  CMountFrame(m_CameraPosition).Position(direction, &p, &t);
  *pan = static_cast<float>(p);
  *tilt = static_cast<float>(t);
  return IMV_OK;
}

// The view that looks at the mean of the directions and is just wide enough to show them
// all in a perspective view of the given size.
uint32_t CCameraEngine::Frame(const std::vector<SVector>& directions, int viewWidth, int viewHeight,
                              float* pan, float* tilt, float* zoom) const {
  SVector sum;
  // Normalising first gives each direction the same say in the mean, whatever its length.
  for (const SVector& d : directions) sum = sum + Normalize(d);
  // Directions that cancel out, such as two opposite ones, have no mean to look at.
  if (Length(sum) < 1e-9) return IMV_ERR_INVALID_PARAMETER;
  const CMountFrame mount(m_CameraPosition);
  double p = 0.0, t = 0.0;
  mount.Position(sum, &p, &t);
  const SVector forward = mount.Direction(p, t);
  // This is the direction in which the view moves as tilt grows: at tilt 0 it is the mount's up,
  // at tilt 90 it points against the horizontal pan direction. Together with forward and right it
  // forms the axes of the view.
  const SVector up =
      -std::sin(ToRadians(t)) * mount.Horizontal(p) + std::cos(ToRadians(t)) * mount.Up();
  const SVector right = Cross(forward, up);
  const double aspect = static_cast<double>(viewWidth) / viewHeight;
  double needed = 0.0;
  for (const SVector& direction : directions) {
    const SVector d = Normalize(direction);
    const double f = Dot(d, forward);
    // A direction 90 degrees or more from the centre fits no perspective view, so the widest angle
    // is requested and the zoom limits cut it down.
    if (f <= 1e-6) {
      needed = 180.0;
      break;
    }
    // The zoom is the full horizontal angle of view, hence twice the angle from the centre. A
    // sideways ratio of 0.577 is about 30 degrees and needs a zoom of 60.
    needed = std::max(needed, 2.0 * ToDegrees(std::atan(std::fabs(Dot(d, right)) / f)));
    // Height is converted to the width that comes with it. In a 4:3 view an upward ratio of 0.5
    // counts as 0.667 sideways, which needs about 67.4 degrees. The limits applied below may still
    // make the result narrower than needed.
    needed = std::max(needed, 2.0 * ToDegrees(std::atan(std::fabs(Dot(d, up)) / f * aspect)));
  }
  *pan = static_cast<float>(p);
  *tilt = static_cast<float>(t);
  *zoom = std::clamp(static_cast<float>(needed), m_ZoomMinimum, m_ZoomMaximum);
  return IMV_OK;
}

// Finds the view that shows all the given input points. One point outside the frame or the lens
// refuses the whole polygon, and pan, tilt and zoom are then left unwritten.
uint32_t CCameraEngine::GetPositionFromInputVideoPolygon(int count, const int* xs, const int* ys,
                                                         int viewWidth, int viewHeight, float* pan,
                                                         float* tilt, float* zoom) const {
  if (count <= 0 || xs == nullptr || ys == nullptr || pan == nullptr || tilt == nullptr ||
      zoom == nullptr || viewWidth < 0 || viewHeight < 0)
    return IMV_ERR_INVALID_PARAMETER;
  if (const uint32_t status = CheckConfiguration(); status != IMV_OK) return status;
  // If either size is zero, both are replaced by those of the first pane, so the result suits the
  // view on screen.
  if (viewWidth == 0 || viewHeight == 0) {
    const SFrameRect first = Panes().front().Rect();
    viewWidth = static_cast<int>(first.width);
    viewHeight = static_cast<int>(first.height);
  }
  // A pane less than one pixel wide or high is truncated to 0 above, and Frame divides by the
  // height.
  if (viewWidth == 0 || viewHeight == 0) return IMV_ERR_INVALID_BUFFER;
  std::vector<SVector> directions(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (const uint32_t status = InputDirection(xs[i], ys[i], &directions[i]); status != IMV_OK)
      return status;
  }
  return Frame(directions, viewWidth, viewHeight, pan, tilt, zoom);
}

uint32_t CCameraEngine::GetPositionFromOutputVideoPolygon(int count, const int* xs, const int* ys,
                                                          int viewWidth, int viewHeight, float* pan,
                                                          float* tilt, float* zoom) const {
  if (count <= 0 || xs == nullptr || ys == nullptr || pan == nullptr || tilt == nullptr ||
      zoom == nullptr || viewWidth < 0 || viewHeight < 0)
    return IMV_ERR_INVALID_PARAMETER;
  if (const uint32_t status = CheckConfiguration(); status != IMV_OK) return status;
  // Laid out once and used for all points, as well as for the default view size.
  const std::vector<CViewPane> panes = Panes();
  if (viewWidth == 0 || viewHeight == 0) {
    viewWidth = static_cast<int>(panes.front().Rect().width);
    viewHeight = static_cast<int>(panes.front().Rect().height);
  }
  if (viewWidth == 0 || viewHeight == 0) return IMV_ERR_INVALID_BUFFER;
  std::vector<SVector> directions(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The points may lie in different panes; each is turned into a direction by its own pane
    // before the common view is sought.
    if (const uint32_t status = OutputDirection(panes, xs[i], ys[i], &directions[i]);
        status != IMV_OK)
      return status;
  }
  return Frame(directions, viewWidth, viewHeight, pan, tilt, zoom);
}

uint32_t CCameraEngine::GetInputVideoPointFromPosition(float pan, float tilt, int* x,
                                                       int* y) const {
  if (x == nullptr || y == nullptr || !IsFinite({pan, tilt})) return IMV_ERR_INVALID_PARAMETER;
  if (const uint32_t status = CheckConfiguration(); status != IMV_OK) return status;
  double px = 0.0, py = 0.0;
  if (!InputFisheye().ToPoint(CMountFrame(m_CameraPosition).Direction(pan, tilt), &px, &py))
    return IMV_ERR_OUTSIDE_LENS;
  // Rounding down matters left of and above the picture: a plain cast would turn -0.5 into 0, and
  // the point would wrongly count as inside.
  const int ix = static_cast<int>(std::floor(px));
  const int iy = static_cast<int>(std::floor(py));
  if (!InsideFrame(*m_pInput, ix, iy)) return IMV_ERR_OUTSIDE_PICTURE;
  *x = ix;
  *y = iy;
  return IMV_OK;
}

uint32_t CCameraEngine::GetOutputVideoPointFromPosition(float pan, float tilt, int* x, int* y,
                                                        uint32_t view) const {
  if (x == nullptr || y == nullptr || !IsFinite({pan, tilt})) return IMV_ERR_INVALID_PARAMETER;
  if (const uint32_t status = CheckConfiguration(); status != IMV_OK) return status;
  const std::vector<CViewPane> panes = Panes();
  // Tells a view that the current view type does not show at all apart from a shown view that does
  // not contain the direction; the latter ends in IMV_ERR_OUTSIDE_PICTURE below.
  if (std::none_of(panes.begin(), panes.end(),
                   [view](const CViewPane& pane) { return pane.View() == view; }))
    return IMV_ERR_VIEW_NUMBER;
  const SVector direction = CMountFrame(m_CameraPosition).Direction(pan, tilt);
  for (const CViewPane& pane : panes) {
    double px = 0.0, py = 0.0;
    // The search goes on after a pane of this view that misses the direction, so a view made of
    // several panes is tried in full.
    if (pane.View() == view && pane.ToPoint(direction, &px, &py)) {
      *x = static_cast<int>(std::floor(px));
      *y = static_cast<int>(std::floor(py));
      return IMV_OK;
    }
  }
  return IMV_ERR_OUTSIDE_PICTURE;
}

// Pure geometry that ignores the camera position: pan turns from x towards y, and tilt rises
// towards z. The point (1, 0, 1) gives pan 0 and tilt 45. The length does not matter, but the
// origin has no direction and is refused.
uint32_t CCameraEngine::GetPositionFrom3D(float x, float y, float z, float* pan, float* tilt) {
  if (pan == nullptr || tilt == nullptr || !IsFinite({x, y, z}) || (x == 0 && y == 0 && z == 0))
    return IMV_ERR_INVALID_PARAMETER;
  *pan = static_cast<float>(ToDegrees(std::atan2(y, x)));
  *tilt = static_cast<float>(ToDegrees(std::atan2(z, std::hypot(x, y))));
  return IMV_OK;
}

// The reverse of GetPositionFrom3D, giving a point at distance 1: pan 90 and tilt 0 return (0, 1,
// 0), apart from rounding.
uint32_t CCameraEngine::Get3DFromPosition(float pan, float tilt, float* x, float* y, float* z) {
  if (x == nullptr || y == nullptr || z == nullptr || !IsFinite({pan, tilt}))
    return IMV_ERR_INVALID_PARAMETER;
  const double p = ToRadians(pan);
  const double t = ToRadians(tilt);
  *x = static_cast<float>(std::cos(t) * std::cos(p));
  *y = static_cast<float>(std::cos(t) * std::sin(p));
  *z = static_cast<float>(std::sin(t));
  return IMV_OK;
}

// The pointer leads into m_Surfaces, so adding or removing a surface can invalidate it. It must
// not be kept across such calls.
SRectangleSurface* CCameraEngine::FindSurface(int id) {
  auto it = std::find_if(m_Surfaces.begin(), m_Surfaces.end(),
                         [id](const SRectangleSurface& s) { return s.id == id; });
  return it == m_Surfaces.end() ? nullptr : &*it;
}

const SRectangleSurface* CCameraEngine::FindSurface(int id) const {
  // Casting const away is harmless as the other overload only searches, and the result becomes
  // const again on return.
  return const_cast<CCameraEngine*>(this)->FindSurface(id);
}

// Keeps the picture pointer without looking at its contents; Update checks them once the surface
// is shown and has corners.
uint32_t CCameraEngine::AddRectangleSurface(IMV_Buffer* picture, int* id) {
  if (picture == nullptr || id == nullptr) return IMV_ERR_INVALID_PARAMETER;
  SRectangleSurface surface;
  surface.id = m_NextSurfaceId;
  surface.picture = picture;
  m_Surfaces.push_back(surface);
  // After 0x7FFFFFFF the next number is 1, so the counter neither overflows nor reaches 0.
  m_NextSurfaceId = m_NextSurfaceId % 0x7FFFFFFF + 1;
  *id = surface.id;
  return IMV_OK;
}

uint32_t CCameraEngine::RemoveRectangleSurface(int id) {
  const auto removed =
      std::erase_if(m_Surfaces, [id](const SRectangleSurface& s) { return s.id == id; });
  return removed > 0 ? IMV_OK : IMV_ERR_SURFACE;
}

// Replaces the picture only; the corners and visibility stay as they were.
uint32_t CCameraEngine::SetRectangleSurfaceInputBuffer(int id, IMV_Buffer* picture) {
  if (picture == nullptr) return IMV_ERR_INVALID_PARAMETER;
  SRectangleSurface* surface = FindSurface(id);
  if (surface == nullptr) return IMV_ERR_SURFACE;
  surface->picture = picture;
  return IMV_OK;
}

uint32_t CCameraEngine::SetRectangleSurfaceCorners(int id, const SVector corners[4]) {
  // All corners are checked before any is copied, so a refused call leaves the former placement
  // intact.
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(corners[i].x) || !std::isfinite(corners[i].y) ||
        !std::isfinite(corners[i].z))
      return IMV_ERR_INVALID_PARAMETER;
  }
  SRectangleSurface* surface = FindSurface(id);
  if (surface == nullptr) return IMV_ERR_SURFACE;
  std::copy(corners, corners + 4, surface->corners);
  // From here on Update draws the surface, provided it is also shown.
  surface->placed = true;
  return IMV_OK;
}

uint32_t CCameraEngine::GetRectangleSurfaceCorners(int id, SVector corners[4]) const {
  const SRectangleSurface* surface = FindSurface(id);
  // A surface whose corners were never set is reported like an unknown one, so the caller does not
  // receive meaningless coordinates.
  if (surface == nullptr || !surface->placed) return IMV_ERR_SURFACE;
  std::copy(surface->corners, surface->corners + 4, corners);
  return IMV_OK;
}

// May be called before the corners are set; the surface then appears with the first Update after
// they are.
uint32_t CCameraEngine::ShowRectangleSurface(int id, bool show) {
  SRectangleSurface* surface = FindSurface(id);
  if (surface == nullptr) return IMV_ERR_SURFACE;
  surface->shown = show;
  return IMV_OK;
}

}  // namespace lens
