/*
 * Wraps one lens engine per object so that several threads can share it, one call at a time. The
 * constructor creates the engine, the forwarding methods use it without testing for null, and the
 * destructor deletes it, so callers depend on LoadQlvExpand having dropped any object whose engine
 * is missing. The lock and the engine pointer are the state the methods share. None of the methods
 * calls another, so each call enters the lock once. A sequence of calls is not one unit: another
 * thread may get in between any two of them.
 */
#include "expand/QlvExpandDewarp.h"

#include <new>

#include "platform/lens/IMV_CameraInterface.h"

// Leaves the engine pointer null when memory runs out instead of throwing. LoadQlvExpand detects
// this through HasEngine, deletes the object and returns null.
CQlvExpandDewarp::CQlvExpandDewarp() {
  CObvSimpleLockGuard guard(m_Lock);
  // The nothrow form covers only the allocation; an exception from the engine's own constructor
  // would still leave this one.
  m_pEngine = new (std::nothrow) IMV_CameraInterface();
}

// Waits for a call already inside the engine to finish. The lock is a member and goes away with
// the object, so no other call may start or still be waiting once destruction begins.
CQlvExpandDewarp::~CQlvExpandDewarp() {
  CObvSimpleLockGuard guard(m_Lock);
  // Deleting null does nothing, which matters for the object LoadQlvExpand discards because it got
  // no engine.
  delete m_pEngine;
  m_pEngine = nullptr;
}

// Every operation below: the engine's method of the same name under the object's lock, its
// arguments and result passed through unchanged.

uint32_t CQlvExpandDewarp::CheckCameraType(IMV_Buffer* picture, uint32_t colorFormat) {
  // The lock does not cover the picture itself; the caller must keep other threads from changing
  // it during the call.
  CObvSimpleLockGuard guard(m_Lock);
  // The engine's result is computed before the guard goes out of scope, so the whole engine call
  // runs under the lock. The same holds for each locked return below.
  return m_pEngine->CheckCameraType(picture, colorFormat);
}

// Sets input, output, format, view type and camera position under one lock. Doing the same through
// the separate setters takes the lock several times, and another thread could run Update between
// them.
uint32_t CQlvExpandDewarp::SetVideoParams(IMV_Buffer* input, IMV_Buffer* output,
                                          uint32_t colorFormat, uint32_t viewType,
                                          uint32_t cameraPosition) {
  CObvSimpleLockGuard guard(m_Lock);
  // The last three arguments share one type, so swapping them would compile without complaint;
  // keep them in the engine's order.
  return m_pEngine->SetVideoParams(input, output, colorFormat, viewType, cameraPosition);
}

uint32_t CQlvExpandDewarp::SetInputVideoParams(IMV_Buffer* input) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetInputVideoParams(input);
}

uint32_t CQlvExpandDewarp::SetOutputVideoParams(IMV_Buffer* output) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetOutputVideoParams(output);
}

uint32_t CQlvExpandDewarp::SetViewType(uint32_t viewType) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetViewType(viewType);
}

// Pan, tilt and zoom travel as the caller's own pointers, so anything the engine writes back
// through them is in place before the lock is released.
uint32_t CQlvExpandDewarp::SetPosition(float* pan, float* tilt, float* zoom, uint32_t navigation,
                                       uint32_t view) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetPosition(pan, tilt, zoom, navigation, view);
}

uint32_t CQlvExpandDewarp::SetCameraPosition(uint32_t cameraPosition) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetCameraPosition(cameraPosition);
}

uint32_t CQlvExpandDewarp::SetZoomLimits(float minimum, float maximum) {
  CObvSimpleLockGuard guard(m_Lock);
  // The limits are not compared or clamped here; the engine's status is the only answer to an
  // unsuitable pair.
  return m_pEngine->SetZoomLimits(minimum, maximum);
}

uint32_t CQlvExpandDewarp::SetFiltering(uint32_t filtering) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetFiltering(filtering);
}

uint32_t CQlvExpandDewarp::Update() {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->Update();
}

uint32_t CQlvExpandDewarp::GetPosition(float* pan, float* tilt, float* zoom, uint32_t view) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPosition(pan, tilt, zoom, view);
}

uint32_t CQlvExpandDewarp::GetViewType(uint32_t* viewType) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetViewType(viewType);
}

uint32_t CQlvExpandDewarp::GetCameraPosition(uint32_t* cameraPosition) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetCameraPosition(cameraPosition);
}

uint32_t CQlvExpandDewarp::GetZoomLimits(float* minimum, float* maximum) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetZoomLimits(minimum, maximum);
}

uint32_t CQlvExpandDewarp::GetFiltering(uint32_t* filtering) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetFiltering(filtering);
}

// The lock covers fetching the pointer, not reading the text afterwards. The caller must not free
// it.
char* CQlvExpandDewarp::GetErrorString(int status) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetErrorString(status);
}

// Static in the engine, yet serialised with the object's other calls.
const char* CQlvExpandDewarp::GetVersion() {
  CObvSimpleLockGuard guard(m_Lock);
  // Called on the class, so this does not touch the object's engine pointer.
  return IMV_CameraInterface::GetVersion();
}

uint32_t CQlvExpandDewarp::GetACSStatus() {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetACSStatus();
}

char* CQlvExpandDewarp::GetACSStatusString(int status) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetACSStatusString(status);
}

uint32_t CQlvExpandDewarp::SetLens(char* lensCode) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetLens(lensCode);
}

// The count and the descriptions come from two separately locked calls, so another thread may run
// an operation between them.
int CQlvExpandDewarp::GetLensDescriptionCount() {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetLensDescriptionCount();
}

const SLensDescription* CQlvExpandDewarp::GetLensDescription() {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetLensDescription();
}

uint32_t CQlvExpandDewarp::GetPositionFromInputVideoPoint(int x, int y, float* pan, float* tilt) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPositionFromInputVideoPoint(x, y, pan, tilt);
}

uint32_t CQlvExpandDewarp::GetPositionFromOutputVideoPoint(int x, int y, float* pan, float* tilt) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPositionFromOutputVideoPoint(x, y, pan, tilt);
}

// The overload with a view size passes eight arguments to the engine and the one without passes
// six; that number alone picks the engine's overload.
uint32_t CQlvExpandDewarp::GetPositionFromInputVideoPolygon(int count, int* xs, int* ys,
                                                            int viewWidth, int viewHeight,
                                                            float* pan, float* tilt, float* zoom) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPositionFromInputVideoPolygon(count, xs, ys, viewWidth, viewHeight, pan,
                                                     tilt, zoom);
}

uint32_t CQlvExpandDewarp::GetPositionFromInputVideoPolygon(int count, int* xs, int* ys, float* pan,
                                                            float* tilt, float* zoom) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPositionFromInputVideoPolygon(count, xs, ys, pan, tilt, zoom);
}

uint32_t CQlvExpandDewarp::GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys,
                                                             int viewWidth, int viewHeight,
                                                             float* pan, float* tilt, float* zoom) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPositionFromOutputVideoPolygon(count, xs, ys, viewWidth, viewHeight, pan,
                                                      tilt, zoom);
}

uint32_t CQlvExpandDewarp::GetPositionFromOutputVideoPolygon(int count, int* xs, int* ys,
                                                             float* pan, float* tilt, float* zoom) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPositionFromOutputVideoPolygon(count, xs, ys, pan, tilt, zoom);
}

uint32_t CQlvExpandDewarp::GetInputVideoPointFromPosition(float pan, float tilt, int* x, int* y) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetInputVideoPointFromPosition(pan, tilt, x, y);
}

uint32_t CQlvExpandDewarp::GetOutputVideoPointFromPosition(float pan, float tilt, int* x, int* y,
                                                           uint32_t view) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetOutputVideoPointFromPosition(pan, tilt, x, y, view);
}

uint32_t CQlvExpandDewarp::GetPositionFrom3D(float x, float y, float z, float* pan, float* tilt) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetPositionFrom3D(x, y, z, pan, tilt);
}

uint32_t CQlvExpandDewarp::Get3DFromPosition(float pan, float tilt, float* x, float* y, float* z) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->Get3DFromPosition(pan, tilt, x, y, z);
}

// The return value is the status; the new surface's id comes back through the pointer. Use that id
// only with this same object, since each object has its own engine.
uint32_t CQlvExpandDewarp::AddRectangleSurface(IMV_Buffer* picture, int* id) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->AddRectangleSurface(picture, id);
}

uint32_t CQlvExpandDewarp::RemoveRectangleSurface(int id) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->RemoveRectangleSurface(id);
}

uint32_t CQlvExpandDewarp::SetRectangleSurfaceInputBuffer(int id, IMV_Buffer* picture) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetRectangleSurfaceInputBuffer(id, picture);
}

// Four corners of three coordinates plus the id make 13 arguments, which selects the engine's x,
// y, z overload.
uint32_t CQlvExpandDewarp::SetRectangleSurfacePosition(int id, float x1, float y1, float z1,
                                                       float x2, float y2, float z2, float x3,
                                                       float y3, float z3, float x4, float y4,
                                                       float z4) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetRectangleSurfacePosition(id, x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4);
}

// Four corners of two angles plus the id make 9 arguments, which selects the pan and tilt
// overload.
uint32_t CQlvExpandDewarp::SetRectangleSurfacePosition(int id, float pan1, float tilt1, float pan2,
                                                       float tilt2, float pan3, float tilt3,
                                                       float pan4, float tilt4) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->SetRectangleSurfacePosition(id, pan1, tilt1, pan2, tilt2, pan3, tilt3, pan4,
                                                tilt4);
}

uint32_t CQlvExpandDewarp::GetRectangleSurfacePosition(int id, float* x1, float* y1, float* z1,
                                                       float* x2, float* y2, float* z2, float* x3,
                                                       float* y3, float* z3, float* x4, float* y4,
                                                       float* z4) {
  CObvSimpleLockGuard guard(m_Lock);
  // Twelve pointers of one type follow the id, so a swapped pair would compile and silently mix up
  // coordinates.
  return m_pEngine->GetRectangleSurfacePosition(id, x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4);
}

uint32_t CQlvExpandDewarp::GetRectangleSurfacePosition(int id, float* pan1, float* tilt1,
                                                       float* pan2, float* tilt2, float* pan3,
                                                       float* tilt3, float* pan4, float* tilt4) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->GetRectangleSurfacePosition(id, pan1, tilt1, pan2, tilt2, pan3, tilt3, pan4,
                                                tilt4);
}

uint32_t CQlvExpandDewarp::ShowRectangleSurface(int id, bool show) {
  CObvSimpleLockGuard guard(m_Lock);
  return m_pEngine->ShowRectangleSurface(id, show);
}

// The lens table is the engine class's own and fixed: no lock, so these never wait.
int CQlvExpandDewarp::StaticGetLensDescriptionCount() {
  // Uses neither the lock nor the engine pointer, so a long engine call on another thread cannot
  // hold it up.
  return IMV_CameraInterface::StaticGetLensDescriptionCount();
}

const SLensDescription* CQlvExpandDewarp::StaticGetLensDescription() {
  return IMV_CameraInterface::StaticGetLensDescription();
}
