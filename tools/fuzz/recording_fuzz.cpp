// Recording files as the file camera and the file microphone read them: the header, the
// tables and the scan of a file without index, then each indexed frame package cut by the
// flow controller, deciphered as a locked file's port does, and taken apart into frame
// parts. The first input byte chooses audio (bit 0) and deciphering (bit 1); the rest is the
// file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/device/ports/FilePort.h"
#include "core/recordings/FileCameraFlowController.h"
#include "core/recordings/FileMicrophoneFlowController.h"
#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"
#include "tools/fuzz/FuzzCheck.h"

namespace {

// The package at `offset` as the client thread reads it: the flow controller's numbers, each
// within what the file holds.
template <class TFlow>
bool ReadPackage(TFlow& flow, const CDataArray& file, uint32_t offset, CDataArray& package) {
  int64_t position = offset;
  flow.SetRemainingBytesSource([&] { return std::max<int64_t>(0, file.GetLength() - position); });
  for (int reads = 0; reads < 16; ++reads) {
    int32_t number = 0;
    if (!flow.GetNumberToReceive(number, package, CDataArray(), nullptr)) return false;
    if (number == 0) return true;
    Check(number > 0 && position + number <= file.GetLength());
    package.AppendBytes(file.GetData(static_cast<int32_t>(position)), number);
    position += number;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool audio = (data[0] & 1) != 0;
  const bool locked = (data[0] & 2) != 0;
  const SRecordingMedia& media = audio ? AudioRecordingMedia() : MovieRecordingMedia();
  const CDataArray file(data + 1, static_cast<int32_t>(size - 1));

  CMemoryRecordingSource source(file);
  SRecordingHeader header;
  CStdStr error;
  const MaskingBlockReader masking = [](const CDataArray& block) { return block.GetLength() >= 14; };
  if (!ReadRecordingHeader(source, media, audio ? MaskingBlockReader() : masking, (data[0] & 4) != 0,
                           [](const char*, uint32_t) {}, header, error)) {
    Check(!error.empty());
    return 0;
  }
  Check(header.Index.size() <= static_cast<size_t>(file.GetLength()) / 12 + 1);

  CFileCameraFlowController camera(true);
  CFileMicrophoneFlowController microphone(true);
  camera.SetVersion(header.FileHeader.Version);
  microphone.SetVersion(header.FileHeader.Version);
  CFilePort port(true);
  if (locked) Check(port.SetPassword("pw") == 1);
  int32_t frames = 0;
  for (const SRecordingIndexEntry& entry : header.Index) {
    if (++frames > 64) break;
    CDataArray package;
    const bool whole = audio ? ReadPackage(microphone, file, entry.Offset, package)
                             : ReadPackage(camera, file, entry.Offset, package);
    if (!whole) continue;
    if (locked && port.DecryptPackage(package) == 0) {
      Check(package.IsEmpty());
      continue;
    }
    SFramePackage frame;
    if (ParseFramePackage(package, header.FileHeader.Version, media, frame, error)) {
      Check(frame.Parts.GetSize() >= 2);
      Check(frame.Info.GetLength() >= media.InfoSize);
    }
  }
  return 0;
}
