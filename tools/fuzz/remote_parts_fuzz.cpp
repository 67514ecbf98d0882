// The picture and sound parts of a recording server's multipart replies, as its live and file
// cameras and microphones read them. Input: a mode byte (bit 0 sound, bit 1 the header's
// first blank line is CR LF, bit 2 the Content-Type compared lower-cased), the header's
// length in two bytes, the header text, then the part's body.

#include <cstdint>
#include <cstdlib>

#include "core/camera/AudioInfo.h"
#include "core/device/framing/CommandBlock.h"
#include "core/remote/RemoteMedia.h"
#include "core/remote/RemotePictureParts.h"
#include "core/remote/RemoteSoundParts.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

void ReadPicture(const CRemotePartHeader& header, const CDataArray& body, bool lowerCaseType) {
  SRemotePicturePart part;
  const bool read = ReadRemotePicturePart(header, body, 90, lowerCaseType, part);
  CStdStr what;
  const bool picture = JudgeRemotePicture(header, body, lowerCaseType, what);
  // What is not a picture says what it held instead.
  if (!picture) Check(!what.empty());
  if (!read) return;
  Check(part.Picture.GetLength() <= body.GetLength());
  if (part.Masks != SRemotePicturePart::EMasks::Given) Check(part.MaskList.empty());
  if (part.HasPosition) FormatRemotePosition(part.Position);
}

void ReadSound(const CRemotePartHeader& header, const CCommandBlock& reply) {
  CCommandBlock command;
  command.Info = SAudioInfo().ToDataArray();
  CDeviceFrame frame;
  SAudioInfo info;
  CDateTime time;
  if (!ReadRemoteSoundPart(header, reply, command, frame, info, time)) return;
  Check(frame.GetSize() == 2 && info.DataLength == static_cast<uint32_t>(reply.Data.GetLength()));
  FormatStoredSound(info, 0, 0, reply.Data.GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 20) return 0;
  const bool sound = (data[0] & 1) != 0;
  const bool crlfFirst = (data[0] & 2) != 0;
  const bool lowerCaseType = (data[0] & 4) != 0;
  const size_t headerLength = std::min<size_t>((data[1] << 8) | data[2], size - 3);
  CCommandBlock reply;
  reply.Command = CDataArray(data + 3, static_cast<int32_t>(headerLength));
  reply.Data = CDataArray(data + 3 + headerLength, static_cast<int32_t>(size - 3 - headerLength));
  const CRemotePartHeader header(reply, crlfFirst);
  if (sound)
    ReadSound(header, reply);
  else
    ReadPicture(header, reply.Data, lowerCaseType);
  return 0;
}
