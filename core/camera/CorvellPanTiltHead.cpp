/*
 * Keeps the registered head makers and the zoom table in process-wide atomic slots, and converts
 * Zuvo positions to angles. Registering fills a slot and the make and lookup calls read it once
 * into a local, so the pointer tested is the pointer called.
 */
#include "core/camera/CorvellPanTiltHead.h"

#include <atomic>

namespace {

constexpr int32_t kKinds = 4;

// Indexed directly by kind, so callers check IsHeadKind first; slot 0 stays unused. The local
// static exists from the first call, however early that is.
std::atomic<FCorvellPanTiltHeadMaker>& Maker(int32_t kind) {
  static std::atomic<FCorvellPanTiltHeadMaker> makers[kKinds] = {};
  return makers[kind];
}

std::atomic<FCorvellZoomToViewAngle>& ZoomTable() {
  static std::atomic<FCorvellZoomToViewAngle> table{nullptr};
  return table;
}

bool IsHeadKind(int32_t kind) { return kind >= eCorvellPanTiltZuvo && kind <= eCorvellPanTiltVtz; }

}  // namespace

void RegisterCorvellPanTiltHeadMaker(int32_t kind, FCorvellPanTiltHeadMaker maker) {
  if (IsHeadKind(kind)) Maker(kind).store(maker);
}

std::unique_ptr<ICorvellPanTiltHead> MakeCorvellPanTiltHead(int32_t kind, bool quiet) {
  if (!IsHeadKind(kind)) return nullptr;
  const FCorvellPanTiltHeadMaker maker = Maker(kind).load();
  return maker != nullptr ? maker(quiet) : nullptr;
}

void RegisterCorvellZoomToViewAngle(FCorvellZoomToViewAngle table) { ZoomTable().store(table); }

bool ZoomPositionToViewAngle(int32_t zoom, int32_t& horizontal, int32_t& vertical, int32_t tvStandard, int32_t type) {
  const FCorvellZoomToViewAngle table = ZoomTable().load();
  return table != nullptr && table(zoom, horizontal, vertical, tvStandard, type);
}

// Position 4896 gives -3387000, which is -338.7 degrees.
int32_t ZuvoPanPositionToAngle(int32_t position) {
  return static_cast<int32_t>((int64_t{position} * -33870000 / 4896) / 10);
}

// Position -468 is angle 0; 1188 gives -1150000, which is -115 degrees.
int32_t ZuvoTiltPositionToAngle(int32_t position) {
  return static_cast<int32_t>(((int64_t{position} + 468) * -11500000 / 1656) / 10);
}
