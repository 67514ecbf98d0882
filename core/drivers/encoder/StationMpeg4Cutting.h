#pragma once
// Cutting the station's MPEG-4 stream: each frame begins at a visual object sequence or video
// object plane start code and is announced by a "FrameSize: N" text before it. Pure function
// over one received piece.

#include <cstdint>
#include <vector>

#include "core/drivers/jqm/JqmStreamCutting.h"

namespace station_cutting {

enum class EStationCut { Ok, NoFrames, BadSize };

// The complete frames of the piece. A frame with "FrameSize:" (read within the 20 characters
// after it, up to "\n") is that long; one without ends at the next start code or "FrameSize:"
// after its object plane. A frame not wholly in the piece ends the cutting: tail is where the
// unfinished rest begins. BadSize: a size that does not read, is negative or above maximum
// (the frames before it are listed).
EStationCut CutFrames(const uint8_t* data, int32_t length, int32_t maximum, std::vector<jqm_cutting::SRegion>& frames,
                      int32_t& tail);

}  // namespace station_cutting
