#pragma once
// The framing shared by the flow controllers that read recordings: how many more bytes make
// the frame package whose first bytes were received, by the lengths the file stores.

#include <cstdint>
#include <functional>
#include <utility>

#include "core/runtime/DataArray.h"

class CFlowController;
struct SRecordingMedia;

// Bytes of the file behind the bytes received so far; negative when unknown.
using RemainingBytesSource = std::function<int64_t()>;

// Version 2: the 16 bytes of the start-of-frame block, then its total length; versions 0
// and 1: the info record, then its data length. False, logged through the flow controller,
// when the bytes cannot open a package or the package would run past the file's end or the
// flow controller's maximum receive size.
bool GetRecordingPackageNumberToReceive(CFlowController& controller, const SRecordingMedia& media, int32_t version,
                                        const CDataArray& received, const RemainingBytesSource& remaining,
                                        int32_t& number);
