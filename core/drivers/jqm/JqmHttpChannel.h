#pragma once
// The HTTP channel pieces the maker's camera drivers share, whatever class tree they sit in
// (the common driver and the station cameras): the GET block, the stream set-up of the
// transport, the JPEG stream cutting and the "CamPos: " reading. Functions over the state
// they are given; each runs on the caller's thread.

#include <cstdint>
#include <vector>

#include "core/drivers/jqm/JqmStreamCutting.h"
#include "core/runtime/MultiArray.h"
#include "core/runtime/StdStr.h"
#include "core/runtime/TaggedDataArray.h"

class CCommandBlock;
class CDataArray;
class CFlowController;
class CPacketiser;
class CPort;
class CTcpIpPort;
class ICorvellPanTiltHead;
struct SCameraPosition;
struct SImageInfo;

namespace jqm_channel {

// The description of the command that asks for pictures.
inline constexpr const char* kRequestFrame = "Request Frame";

// The receive sizes a streaming channel uses.
constexpr int32_t kStreamBufferBytes = 1200000;
constexpr int32_t kStreamReceiveBytes = 200000;

// At least four bytes that start with a JPEG's start-of-image marker.
bool StartsWithJpeg(const CDataArray& data);

// The port when it is a TCP/IP one.
CTcpIpPort* AsTcpIpPort(CPort* port);
// Takes the camera's connection settings into a second stream's port; true when they
// differed (its connection is then closed).
bool FollowConnection(CTcpIpPort& port, const CTcpIpPort& camera);

// "GET " + path with the Host line and, unless both credentials are empty, Basic
// authorisation (an empty path only reads on in an open stream); false without a TCP/IP port.
bool BuildGetCommand(CPort* port, const CStdStr& user, const CStdStr& password, const char* path,
                     const char* description, const CDataArray& info, CCommandBlock& command);

// A kept connection while streaming, else one per request; the proxy prefix of the packetiser.
// The caller sets the device's receive reserve (kStreamBufferBytes).
void SetUpStream(CPort* port, CPacketiser* packetiser, CFlowController* flowController, bool streaming);
// The multipart JPEG boundary and terminator while streaming, none otherwise.
void SetUpJpegStream(CPacketiser* packetiser, CFlowController* flowController, bool streaming);

// One JPEG of a stream piece and the position text of its part header.
struct SJpegPart {
  // The part's place among the piece's parts (the reply header of a new stream counts) and
  // their number, for its time.
  int32_t Slot = 0;
  int32_t Slots = 0;
  int32_t Begin = 0;
  int32_t End = 0;
  CStdStr CamPos;
};
enum class EJpegPiece { Ok, NoMarkers, BadPart };
// Cuts a multipart JPEG piece. A piece of a new stream (requestHadPath) starts with the reply
// header, which is skipped. nextCamPos carries the last part header's position into the next
// piece; tail is where the unfinished rest begins. BadPart lists the parts before the bad one.
EJpegPiece CutJpegStreamPiece(const CDataArray& data, bool requestHadPath, CStdStr& nextCamPos,
                              std::vector<SJpegPart>& parts, int32_t& tail);

// What a "CamPos: " text is read against.
struct SCamPosSource {
  ICorvellPanTiltHead* Head = nullptr;
  // The head converts pan and tilt (ASCII heads); else the Zuvo conversion.
  bool HeadConversions = false;
  // The head's own zoom table, not the per-model one.
  bool HeadZoomTable = false;
  bool Flipped = false;
  int32_t TvStandard = 0;
  int32_t Type = 0;
};
// The position record of a "CamPos: vvvPPPPTTTTZZZZ" text (at least 23 characters; the 24th
// "M" while moving); false when it does not read or the zoom has no view angle. trace gets the
// debug line.
bool ReadCamPos(const CStdStr& text, const SCamPosSource& source, SCameraPosition& position, CStdStr& trace);

// The frame of one JPEG: the info record (size from the picture, its length) tagged 1 and
// the picture tagged 2. False when the picture's size does not read.
bool FillJpegFrame(const CDataArray& jpeg, SImageInfo info, CMultiArray<CTaggedDataArray>& parts);

// One cut MPEG-4 frame of a piece: its coding type, its bytes without the user-data block and
// the "CamPos: " text that block held.
jqm_cutting::EMpeg4Frame TakeMpeg4Frame(const CDataArray& data, const jqm_cutting::SRegion& region, CDataArray& bytes,
                                        CStdStr& camPos);
// What is wrong with a frame that is neither an I- nor a P-frame (the text of its log line,
// after the caller's prefix); null for those.
const char* Mpeg4FrameComplaint(jqm_cutting::EMpeg4Frame type);

}  // namespace jqm_channel
