#pragma once
// Cutting the maker's camera streams into frames: the JPEG multipart stream, the MPEG-4
// elementary stream and the H.264 byte stream with the camera's own NAL header bytes. Pure
// functions over one received piece; every search stays inside the bytes given, so a piece
// cut inside a part header or a start code leaves its unfinished tail for the next piece.

#include <cstdint>
#include <vector>

namespace jqm_cutting {

// [Begin, End) of the piece; Begin == End: none.
struct SRegion {
  int32_t Begin = 0;
  int32_t End = 0;
};

// The first occurrence of the pattern that lies wholly inside [from, to); -1 when none.
int32_t FindBytes(const uint8_t* data, int32_t from, int32_t to, const void* pattern, int32_t patternLength);

// JPEG multipart stream.

// One part boundary: where its "\r\n--myboundary..." begins and where its header ends.
struct SJpegMarker {
  int32_t Boundary = 0;
  int32_t BodyStart = 0;
  // The "CamPos: " text of the part header, at most 24 characters.
  SRegion CamPos;
};

// The boundaries whose header end is inside the piece, in order; false when none.
bool FindJpegPairs(const uint8_t* data, int32_t length, std::vector<SJpegMarker>& markers);
// The same; none found: the stream's end marker "\r\n--myboundary--" counts as one boundary
// (without header); false when neither is there.
bool FindJpegMarkers(const uint8_t* data, int32_t length, std::vector<SJpegMarker>& markers);
// The JPEG start (FF D8) within 128 bytes of begin and before end; -1 when none.
int32_t FindJpegStart(const uint8_t* data, int32_t begin, int32_t end);

// MPEG-4 elementary stream.

enum class ECutResult { Ok, BadStart, NoFrames };

// Frames of the piece, each from its first header start code to the start code after its video
// object plane. BadStart: a frame does not begin with a sequence, layer, user-data or plane
// start code (the frames before it are listed); NoFrames: no frame is complete. tail: where the
// unfinished rest begins. Resynchronising, other bytes are skipped up to the next sequence start
// code; BadStart only when there is none.
ECutResult CutMpeg4Frames(const uint8_t* data, int32_t length, std::vector<SRegion>& frames, int32_t& tail,
                          uint32_t* badCode = nullptr, bool resynchronise = false);

enum class EMpeg4Frame { Intra, Predicted, NoPlane, TooShort, Unsupported };

// A frame's coding type, the user-data block to cut out and its "CamPos: " text, both
// relative to the frame's start.
struct SMpeg4FrameInfo {
  EMpeg4Frame Type = EMpeg4Frame::NoPlane;
  SRegion UserData;
  SRegion CamPos;
};
SMpeg4FrameInfo AnalyseMpeg4Frame(const uint8_t* frame, int32_t length);

// H.264 byte stream (NAL header bytes 06 SEI, 21 slice, 25 IDR slice, 27 SPS, 28 PPS).

// Frames of the piece: an IDR frame from its sequence parameter set, a P-frame from its SEI,
// each up to the next SEI, SPS or slice after its own slice. BadStart with the four bytes read
// in badCode. A four-byte start code counts from its second byte.
ECutResult CutH264Frames(const uint8_t* data, int32_t length, std::vector<SRegion>& frames, int32_t& tail,
                         uint32_t* badCode = nullptr);

enum class EH264Frame { Idr, Predicted, TooShort };

struct SH264FrameInfo {
  EH264Frame Type = EH264Frame::TooShort;
  // The "CamPos: " text of the SEI in front of the slice, relative to the frame.
  SRegion CamPos;
};
SH264FrameInfo AnalyseH264Frame(const uint8_t* frame, int32_t length);

}  // namespace jqm_cutting
