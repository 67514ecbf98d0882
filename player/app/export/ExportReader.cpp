/*
 * Reads recordings frame by frame for the export. CRecordingFile takes the version, index, masks
 * and cipher from one file's header, so ReadRecordingHeader must succeed before frames are read. A
 * frame then passes from ReadStored through deciphering and parsing in ReadPackage to the movie or
 * audio method, which copies its fields; movie frames also get their mask polygons. CSeriesReader
 * walks a list of files with one CRecordingFile at a time, opening the next when the current one
 * is used up. A fault travels up as a text together with the os last error.
 */
#include "player/app/export/ExportReader.h"

#include <algorithm>
#include <cctype>

#include "core/camera/AudioInfo.h"
#include "core/camera/ImageInfo.h"
#include "core/camera/MaskingBlock.h"
#include "core/device/ports/FilePort.h"
#include "core/media/MediaDataArray.h"
#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"
#include "platform/os/Error.h"
#include "platform/os/File.h"
#include "player/app/export/ExportJob.h"

namespace {

// Bounds on what one frame may ask the reader to hold.
constexpr int64_t kMaxImagePackage = int64_t{64} << 20;
constexpr int64_t kMaxAudioPackage = int64_t{1} << 20;

std::string Offset(uint64_t offset) { return " at offset " + std::to_string(offset); }

bool IsAudioPath(const std::string& path) {
  const std::string name = FileNamePart(path);
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  // The characters pass as unsigned char because std::tolower is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension == ".aud";
}

}  // namespace

CRecordingFile::CRecordingFile()
    : m_File(std::make_unique<os::CFile>()), m_Header(std::make_unique<SRecordingHeader>()) {}
// Defined here because the unique_ptr members need complete types to destroy, and the header only
// declares them.
CRecordingFile::~CRecordingFile() = default;

// Returns false so that callers can return its result directly. The os error is set last, after
// the text is built, so that building it cannot disturb the code the caller finds. The text starts
// with m_Path, which must therefore be set before anything can fail.
bool CRecordingFile::Fail(const std::string& fault, uint32_t osError) {
  m_Error = m_Path + ": " + fault;
  os::SetLastError(osError);
  return false;
}

bool CRecordingFile::FailHeader(const SRecordingHeader& header) {
  switch (header.Fault) {
    case ERecordingHeaderFault::FileHeader:
    case ERecordingHeaderFault::RecordHeader:
      return Fail("the file ends inside a record", os::kErrorHandleEof);
    case ERecordingHeaderFault::Magic:
      return Fail("is not a recording file", os::kErrorInvalidData);
    case ERecordingHeaderFault::Version:
      return Fail("has the unknown format version " + std::to_string(header.FileHeader.Version), os::kErrorInvalidData);
    case ERecordingHeaderFault::NoRecordHeader:
      return Fail("has no record header", os::kErrorInvalidData);
    case ERecordingHeaderFault::HeaderBlocks:
      return Fail("has a header block longer than the file", os::kErrorInvalidData);
    case ERecordingHeaderFault::Masking:
      // Masks that cannot be read would leave private areas visible: such a file is refused.
      return Fail("has a damaged masking configuration", os::kErrorInvalidData);
    case ERecordingHeaderFault::IndexTable:
      return Fail("has a damaged index table", os::kErrorInvalidData);
    default:
      return Fail("cannot be read", os::kErrorInvalidData);
  }
}

bool CRecordingFile::ReadRecordingHeader(const std::string& path, const std::vector<std::string>& rangeCopies,
                                         const RecordingPassword& password) {
  // What an earlier file left behind is cleared before the first step that can fail, so its masks,
  // index or cipher cannot be applied to this one.
  m_Path = path;
  m_Index.clear();
  m_Masks.clear();
  m_MaskRotation = 0;
  m_MaskWithoutPosition = false;
  m_MaskWhenMoving = false;
  m_Cipher.reset();
  m_Audio = IsAudioPath(path);
  if (!OpenPreferringTempCopy(path, rangeCopies, *m_File)) {
    // The code is kept before its text is made, and Fail sets it again afterwards.
    const uint32_t error = os::GetLastError();
    return Fail("cannot be opened (" + os::GetErrorText(error) + ")", error);
  }
  uint64_t size = 0;
  if (!m_File->GetSize(&size)) return Fail("cannot be read", os::GetLastError());

  const SRecordingMedia& media = m_Audio ? AudioRecordingMedia() : MovieRecordingMedia();
  MaskingBlockReader masking;
  // Sound has no picture to hide, so its masking reader stays empty.
  if (!m_Audio) {
    masking = [this](const CDataArray& block) {
      if (block.IsEmpty()) return true;  // no masks
      std::vector<SPrivacyMask> masks;
      bool isPanTilt = false;
      bool freeze = false;
      int32_t flipAngle = 0;
      // Read into locals first: a block that cannot be read leaves the members as they were reset
      // above.
      if (!ReadMaskingBlock(block, masks, isPanTilt, freeze, flipAngle)) return false;
      // Brings the angle into 0..359, as % keeps the sign: -90 becomes -90 + 360 = 270, and 450
      // becomes 90 + 360 = 450, then 90.
      m_MaskRotation = (flipAngle % 360 + 360) % 360;
      // Masks of a camera that turns can only be placed when its position is known, so
      // ReadMovieFrame hides the whole picture of a frame without one.
      m_MaskWithoutPosition = isPanTilt;
      m_MaskWhenMoving = freeze;
      for (const SPrivacyMask& mask : masks) {
        SRecordingMask recorded;
        recorded.Type = static_cast<uint16_t>(mask.Type);
        recorded.Value = mask.Data;
        for (const SPrivacyMask::SAnglePair& corner : mask.Corners) recorded.Points.push_back({corner.Horizontal, corner.Vertical});
        m_Masks.push_back(std::move(recorded));
      }
      return true;
    };
  }
  CFileRecordingSource source(*m_File);
  SRecordingHeader& header = *m_Header;
  CStdStr error;
  // The leading :: selects the core's free function; without it the name would mean this method.
  if (!::ReadRecordingHeader(source, media, masking, true, [](const char*, uint32_t) {}, header, error)) {
    // The masking reader may have added masks before a later part of the header failed.
    m_Masks.clear();
    return FailHeader(header);
  }
  // Without a table the record header's count may lag behind what the file holds.
  if (header.RecordHeader.IndexOffset == 0 || header.Index.empty()) IndexEveryWholeFrame(source, media, header);
  m_Version = header.FileHeader.Version;
  if (header.Locked) {
    // A locked file is refused here, at opening, rather than at its first frame.
    if (!password) return Fail("is locked with a password and cannot be exported", os::kErrorAccessDenied);
    // The password is checked against the file that was really opened, which is the cut copy when
    // there is one.
    const std::string opened = PreferredRecordingPath(path, rangeCopies);
    if (CFilePort::CheckPassword(opened.c_str(), password->c_str()) != 1)
      return Fail("is locked with another password", os::kErrorAccessDenied);
    // ReadPackage deciphers whenever this pointer is set, so it stays null for a file that is not
    // locked.
    m_Cipher = std::make_unique<CFilePort>(true);
    if (m_Cipher->SetPassword(password->c_str()) != 1) return Fail("cannot be deciphered", os::kErrorAccessDenied);
  }
  // The index is filled only after the last step that can fail, so after a failure GetFrameCount
  // gives 0.
  m_Index.reserve(header.Index.size());
  for (const SRecordingIndexEntry& entry : header.Index) m_Index.push_back({entry.Time.GetValue(), entry.Offset});
  return true;
}

// Does not check k: both callers compare it with the index size first. The package limit depends
// on the kind of file, 1 MiB for sound and 64 MiB for pictures.
EFramePackageFault CRecordingFile::ReadStored(uint32_t k, CDataArray& bytes) {
  const SRecordingMedia& media = m_Audio ? AudioRecordingMedia() : MovieRecordingMedia();
  CFileRecordingSource source(*m_File);
  return ReadFramePackage(source, m_Index[k].Offset, m_Version, media, m_Audio ? kMaxAudioPackage : kMaxImagePackage,
                          bytes);
}

bool CRecordingFile::ReadStoredPackage(uint32_t k, CDataArray& bytes) {
  if (k >= m_Index.size()) return Fail("has no frame " + std::to_string(k), os::kErrorInvalidData);
  if (ReadStored(k, bytes) == EFramePackageFault::None) return true;
  return Fail("has a damaged frame package" + Offset(m_Index[k].Offset), os::kErrorInvalidData);
}

// Reads and deciphers the whole package, picture included, so it costs about as much as reading
// the frame. The outputs are set only on success.
bool CRecordingFile::ReadFrameStamp(uint32_t k, uint64_t* time, uint8_t* type) {
  CDataArray bytes;
  CDataArray data;
  if (!ReadPackage(k, bytes, data, nullptr)) return false;
  SImageInfo info;
  info.Read(bytes);
  *time = info.Time.GetValue();
  *type = info.FrameType;
  return true;
}

bool CRecordingFile::ReadPackage(uint32_t k, CDataArray& info, CDataArray& data,
                                 std::optional<SCameraPosition>* position) {
  if (k >= m_Index.size()) return Fail("has no frame " + std::to_string(k), os::kErrorInvalidData);
  const uint64_t offset = m_Index[k].Offset;
  const SRecordingMedia& media = m_Audio ? AudioRecordingMedia() : MovieRecordingMedia();
  CDataArray bytes;
  EFramePackageFault fault = ReadStored(k, bytes);
  // Deciphering has to come before parsing, which needs the plain bytes.
  if (fault == EFramePackageFault::None && m_Cipher && m_Cipher->DecryptPackage(bytes) != 1)
    return Fail("has a frame package that does not decipher" + Offset(offset), os::kErrorInvalidData);
  SFramePackage frame;
  CStdStr error;
  // A parsing fault is handed to the same switch as a reading fault, so both get their texts in
  // one place.
  if (fault == EFramePackageFault::None && !ParseFramePackage(bytes, m_Version, media, frame, error)) fault = frame.Fault;
  const std::string what = std::string(media.Word) + " info";
  switch (fault) {
    case EFramePackageFault::None:
      break;
    case EFramePackageFault::FileEnds:
      return Fail("the file ends inside a record" + Offset(offset), os::kErrorHandleEof);
    case EFramePackageFault::TooLarge:
      return Fail("has a frame too large to be real" + Offset(offset), os::kErrorInvalidData);
    case EFramePackageFault::InfoMagic:
    case EFramePackageFault::InfoVersion:
      return Fail("has a damaged " + what + Offset(offset), os::kErrorInvalidData);
    case EFramePackageFault::NoInfoOrData:
    case EFramePackageFault::DataLength:
      return Fail(std::string("has a frame without its ") + (m_Audio ? "sound" : "picture") + Offset(offset),
                  os::kErrorInvalidData);
    default:
      return Fail("has a damaged frame package" + Offset(offset), os::kErrorInvalidData);
  }
  // The callers do not check the result of reading the info, so one that is too short has to be
  // stopped here.
  if (frame.Info.GetLength() < media.InfoSize) return Fail("has a damaged " + what + Offset(offset), os::kErrorInvalidData);
  info = frame.Info;
  bool haveData = false;
  // Cleared for each frame, so that a position from an earlier call cannot place this frame's
  // masks.
  if (position != nullptr) *position = std::nullopt;
  for (int32_t part = 0; part < frame.Parts.GetSize(); ++part) {
    const CTaggedDataArray& element = frame.Parts[part];
    // The first data part is the frame's; further ones are ignored. Of several readable positions
    // the last one counts.
    if (element.GetTag() == media.DataTag && !haveData) {
      // A block of its own: the package's may still be shared.
      data = CDataArray(element.GetData(), element.GetLength(), element.GetLength());
      haveData = true;
    } else if (position != nullptr && element.GetTag() == eFramePartCameraPosition) {
      SCameraPosition read;
      // One cut short is no position: the masks then hide what they hide without one.
      if (read.Read(element)) *position = read;
    }
  }
  return true;
}

bool CRecordingFile::ReadMovieFrame(uint32_t k, SMovieFrame& frame) {
  CDataArray bytes;
  std::optional<SCameraPosition> position;
  if (!ReadPackage(k, bytes, frame.Data, &position)) return false;
  SImageInfo info;
  info.Read(bytes);
  frame.FileVersion = m_Version;
  frame.Info.Time = info.Time.GetValue();
  frame.Info.FrameType = info.FrameType;
  frame.Info.Width = info.Width;
  frame.Info.Height = info.Height;
  frame.Info.Rotation = info.Rotation;
  frame.Info.DataLength = info.DataLength;
  frame.View = position ? SCameraView{position->Pan, position->Tilt, position->HorizontalView, position->VerticalView}
                        : SCameraView();
  // The caller may reuse the frame, so the polygons of the previous one are dropped before the
  // early return for versions without masks.
  frame.Polygons.clear();
  if (m_Version < 2) return true;
  // The whole picture is hidden while the camera's position is unknown or, when so set,
  // while its head moves.
  const bool whole = (m_MaskWithoutPosition && !position) || (m_MaskWhenMoving && position && position->Moving != 0);
  if (whole) {
    const int32_t w = info.Width;
    const int32_t h = info.Height;
    // One rectangle over the full picture, for 640 × 480 with the corners (0,0), (640,0),
    // (640,480) and (0,480). The configured masks are not consulted, so it is hidden even when
    // their list is empty.
    frame.Polygons.push_back({kMaskFill, position ? 0x80FFu : 0xFFu, {{0, 0}, {w, 0}, {w, h}, {0, h}}});
  } else {
    // A frame without a position gets here only when m_MaskWithoutPosition is off; its masks are
    // then placed with the default view.
    frame.Polygons = MakeFramePolygons(m_Masks, frame.Info.Width, frame.Info.Height, m_MaskRotation, frame.View);
  }
  return true;
}

bool CRecordingFile::ReadAudioFrame(uint32_t k, SAudioFrame& frame) {
  CDataArray bytes;
  CDataArray data;
  if (!ReadPackage(k, bytes, data, nullptr)) return false;
  SAudioInfo info;
  info.Read(bytes);
  frame.FileVersion = m_Version;
  frame.Info.Time = info.Time.GetValue();
  frame.Info.Codec = info.Codec;
  frame.Info.Channels = info.Channels;
  frame.Info.SamplingRate = info.SamplingFrequency;
  frame.Info.BitRate = info.BitRate;
  frame.Info.DataLength = info.DataLength;
  // Copied out because the local data array ends with this call.
  frame.Data.assign(ArrayBytes(data), ArrayBytes(data) + data.GetLength());
  return true;
}

// Only takes over the lists; no file is opened until the first read, so a bad path shows up there.
CSeriesReader::CSeriesReader(std::vector<std::string> files, std::vector<std::string> rangeCopies,
                             RecordingPassword password)
    : m_Files(std::move(files)), m_RangeCopies(std::move(rangeCopies)), m_Password(std::move(password)) {}

CSeriesReader::~CSeriesReader() = default;

void CSeriesReader::Reset() {
  m_File.reset();
  m_FramesReadInFile = 0;
  m_NextFileNumber = 1;
  m_FramesRead = 0;
}

// A loop rather than a single test, so files without frames are passed over. With files of 3, 0
// and 2 frames, the call after the third frame opens the second file, finds 0 >= 0 and goes on to
// the third.
int CSeriesReader::NextFile() {
  while (!m_File || m_FramesReadInFile >= m_File->GetFrameCount()) {
    m_File.reset();
    // No file is open and the number stays past the end, so further calls give kReadEnd again
    // until Reset.
    if (m_NextFileNumber > static_cast<int>(m_Files.size())) return kReadEnd;
    const std::string& path = m_Files[static_cast<size_t>(m_NextFileNumber - 1)];
    if (path.empty()) {
      m_Error = "file " + std::to_string(m_NextFileNumber) + " of the series has no name";
      os::SetLastError(os::kErrorInvalidName);
      return kReadFailed;
    }
    auto file = std::make_unique<CRecordingFile>();
    // The file number is advanced only after a successful open, so a call after a failure tries
    // the same file again.
    if (!file->ReadRecordingHeader(path, m_RangeCopies, m_Password)) {
      m_Error = file->Error();
      return kReadFailed;
    }
    ++m_NextFileNumber;
    m_FramesReadInFile = 0;
    m_File = std::move(file);
  }
  return kReadFrame;
}

int CSeriesReader::ReadNextMovieFrame(SMovieFrame& frame) {
  if (const int result = NextFile(); result != kReadFrame) return result;
  // m_FramesReadInFile is also the index of the next frame. It does not move on a failure, so
  // another call reads the same frame again instead of skipping it.
  if (!m_File->ReadMovieFrame(m_FramesReadInFile, frame)) {
    m_Error = m_File->Error();
    return kReadFailed;
  }
  ++m_FramesReadInFile;
  ++m_FramesRead;
  return kReadFrame;
}

// Shares its position with ReadNextMovieFrame, so one reader should serve one kind of series.
int CSeriesReader::ReadNextAudioFrame(SAudioFrame& frame) {
  if (const int result = NextFile(); result != kReadFrame) return result;
  if (!m_File->ReadAudioFrame(m_FramesReadInFile, frame)) {
    m_Error = m_File->Error();
    return kReadFailed;
  }
  ++m_FramesReadInFile;
  ++m_FramesRead;
  return kReadFrame;
}

// Takes the times from the indexes without reading the frames through ReadPackage. On failure
// `times` still holds the entries of the files before the faulty one, so the result has to be
// checked before the table is used.
bool LoadFrameTimeTable(const std::vector<std::string>& files, const std::vector<std::string>& rangeCopies,
                        std::vector<uint64_t>& times, std::string& error, const RecordingPassword& password) {
  times.clear();
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k].empty()) {
      error = "file " + std::to_string(k + 1) + " of the series has no name";
      os::SetLastError(os::kErrorInvalidName);
      return false;
    }
    CRecordingFile file;
    if (!file.ReadRecordingHeader(files[k], rangeCopies, password)) {
      error = file.Error();
      return false;
    }
    // Appended in file order, which is the order CSeriesReader reads in: after files of 3 and 2
    // frames, times[3] belongs to the first frame of the second file. This match holds only when
    // both are given the same list.
    for (const SIndexEntry& entry : file.GetIndex()) times.push_back(entry.Time);
  }
  return true;
}
