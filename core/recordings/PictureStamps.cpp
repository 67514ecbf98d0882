/*
 * Finds which numbered files of a recording series exist, spreads target times evenly over the
 * span they cover and decodes one picture near each target. Run first settles the number range,
 * then reads record headers for the time span, and after that handles the targets in order,
 * opening a file for its index and handing single entries to ReadEntry. The open file, its header
 * and its masks are kept between targets, so neighbouring targets in one file share one opening.
 * FindFirstNumber has to come first, because it sets the digit count from which all file paths are
 * built. An oversized or predicted picture costs just that entry, while an error ends the row with
 * the stamps gathered so far.
 */
#include "core/recordings/PictureStamps.h"

#include <algorithm>
#include <cstring>

#include "core/camera/CameraGeometry.h"
#include "core/camera/ImageInfo.h"
#include "core/camera/MaskingBlock.h"
#include "core/media/DecodedFrame.h"
#include "core/media/ImageCodec.h"
#include "core/media/MaskPolygon.h"
#include "core/media/MaskedImage.h"
#include "core/recordings/FramePackage.h"
#include "core/recordings/RecordingFormat.h"
#include "core/recordings/RecordingHeaderReader.h"
#include "core/recordings/RecordingMedia.h"
#include "core/runtime/FileRoutines.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StdStr.h"

// These are defaulted here and not in the header because the unique_ptr member needs the complete
// SDecodedFrame to delete it.
SPictureStamp::SPictureStamp() = default;
SPictureStamp::SPictureStamp(SPictureStamp&&) noexcept = default;
SPictureStamp& SPictureStamp::operator=(SPictureStamp&&) noexcept = default;
SPictureStamp::~SPictureStamp() = default;

namespace {

constexpr int32_t kMaxImageData = 1000000;
constexpr int32_t kMaxUntaggedImageData = 999999;
// Spreads the stamp indexes of neighbouring files when the frame counts of the files between are
// not read: entry 25 of file 3 becomes 30025.
constexpr int32_t kFileIndexSpan = 10000;

void Log(const char* text, uint32_t level = eLogError) {
  CLogRouter::GetInstance()->Log(nullptr, text, level, "File Camera");
}

// What the first pass keeps of a file. FirstIndex is the sum of the frame counts before it, so
// after files of 100 and 50 frames the third starts at 150.
struct SStampFile {
  int32_t Number = 0;
  uint32_t FrameCount = 0;
  int32_t FirstIndex = 0;
  CDateTime First;
  CDateTime Last;
};

class CStampReader {
 public:
  explicit CStampReader(const char* baseName) : m_Base(baseName) {}

  std::vector<SPictureStamp> Run(int32_t count, int32_t lastFileHint, HWND maskOption);

 private:
  // PassOver lets the search go on with the next entry; Error stops the whole run.
  enum class EEntry { Decoded, PassOver, Error };

  // With six digits, number 12 gives the base name followed by " 000012.cam". A wrong m_Digits
  // would make existing files look missing.
  CStdStr PathOf(int32_t number) const {
    CStdStr text;
    text.Format(" %0*d.cam", m_Digits, number);
    return m_Base + text;
  }
  // Numbers below 1 count as missing without asking the file system, so a hint of 0 does no harm.
  bool Exists(int32_t number) const {
    return number > 0 && GetFileAttributesUtf8(PathOf(number).c_str()) != os::kInvalidFileAttributes;
  }
  bool FindFirstNumber();
  int32_t FindLastNumber(int32_t hint) const;
  // Opens the file and reads its header; the text for a file that does not open.
  bool OpenAndRead(int32_t number, os::CFile& file, SRecordingHeader& header, const char* openText);
  bool OpenForStamps(int32_t number);
  EEntry ReadEntry(const SRecordingIndexEntry& entry, SDecodedFrame& record, HWND maskOption);

  CStdStr m_Base;
  int32_t m_Digits = 6;
  int32_t m_First = 0;
  // The file open for the stamps, its header, masks and settings.
  os::CFile m_File;
  // 0 means that no file is ready for stamps; this works because file numbers start at 1.
  int32_t m_OpenNumber = 0;
  SRecordingHeader m_Header;
  std::vector<SPrivacyMask> m_Masks;
  bool m_HasMasks = false;
  bool m_MaskWithoutPosition = false;
  bool m_MaskWhenMoving = false;
  int32_t m_FlipAngle = 0;
};

// Tries the usual six-digit number 1 first. Failing that, it takes whatever file the wildcard
// finds, learns the digit count from its name and searches down from its number. False means that
// no series could be made out.
bool CStampReader::FindFirstNumber() {
  if (GetFileAttributesUtf8((m_Base + " 000001.cam").c_str()) != os::kInvalidFileAttributes) {
    m_First = 1;
    m_Digits = 6;
    return true;
  }
  SFindDataUtf8 data;
  if (FindFirstFileUtf8((m_Base + " *.cam").c_str(), &data) == nullptr) {
    Log("GetPictureStamps: No matching recording file found");
    return false;
  }
  CStdStr baseFile;
  CStdStr extension;
  // A dot in the base name makes the split treat its tail as an extension, so that tail is put
  // back before the lengths are compared.
  SplitPathUtf8(m_Base.c_str(), nullptr, nullptr, &baseFile, &extension);
  baseFile += extension;
  // The 5 stands for the space and ".cam": "Door 0042.cam" has 13 characters, less 4 for "Door"
  // and 5, which leaves 4 digits.
  const auto digits = static_cast<int32_t>(strlen(data.FileName)) - static_cast<int32_t>(baseFile.size()) - 5;
  if (digits < 0) {
    Log("GetPictureStamps: Can't determine file number size");
    return false;
  }
  m_Digits = digits;
  int32_t number = 0;
  // Nine digits at most, so that the number fits an int32_t.
  for (int32_t i = 0; i < digits && i < 9; ++i) {
    const char c = data.FileName[baseFile.size() + 1 + static_cast<size_t>(i)];
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  number = std::max(number, 1);
  // The lowest number still there: older files may have been deleted.
  int32_t low = 1;
  int32_t high = number;
  // Halving relies on the files from the lowest up to the found one being without gaps. With 40
  // found and 37 the lowest left, it tests 20, 30, 35, 38, 37 and 36 and ends at 37.
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (Exists(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  m_First = high;
  return true;
}

// A hint that is missing bounds the search from above; otherwise the steps double from the hint or
// the first file until a number is missing. From 1 with 10 files it finds 2, 4 and 8, misses 16,
// then halves over 12, 10 and 11 to give 10.
int32_t CStampReader::FindLastNumber(int32_t hint) const {
  int32_t low = m_First;  // exists
  int32_t high = 0;       // missing
  if (hint > m_First && !Exists(hint)) {
    high = hint;
  } else {
    low = std::max(hint, m_First);
    int64_t step = 1;
    for (;;) {
      // Computed in 64 bits because the doubled step can pass the int32_t range; a number beyond
      // it counts as missing.
      const int64_t probe = low + step;
      if (probe > INT32_MAX || !Exists(static_cast<int32_t>(probe))) {
        high = static_cast<int32_t>(std::min<int64_t>(probe, INT32_MAX));
        break;
      }
      low = static_cast<int32_t>(probe);
      step *= 2;
    }
  }
  // Throughout this loop low exists and high is missing, so low is the answer once they are
  // neighbours.
  while (high - low > 1) {
    const int32_t middle = low + (high - low) / 2;
    if (Exists(middle)) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

// Used with a local file in the first pass and with m_File for the stamps. Sharing for writing
// lets it open a file that a recorder still holds, which the record header check then turns away.
bool CStampReader::OpenAndRead(int32_t number, os::CFile& file, SRecordingHeader& header, const char* openText) {
  file = CreateFileUtf8(PathOf(number).c_str(), os::kGenericRead, os::kFileShareRead | os::kFileShareWrite,
                        os::ECreationDisposition::OpenExisting);
  if (!file.IsOpen()) {
    Log(openText);
    return false;
  }
  CFileRecordingSource source(file);
  CStdStr error;
  // The caller's header may still hold the previous file's index and masking block, so it starts
  // afresh.
  header = SRecordingHeader();
  if (!ReadRecordingHeader(source, MovieRecordingMedia(), [](const CDataArray&) { return true; }, true,
                           [](const char*, uint32_t) {}, header, error)) {
    Log("GetPictureStamps: Error reading file header", eLogWarning);
    return false;
  }
  // Only closed files: a file still being written has no index table yet.
  if (header.RecordHeader.FrameCount == 0 || header.RecordHeader.IndexOffset == 0) {
    Log("GetPictureStamps: Error reading record header", eLogWarning);
    return false;
  }
  return true;
}

bool CStampReader::OpenForStamps(int32_t number) {
  m_File.Close();
  // Cleared before the attempt, so that a failed opening does not leave the number of a file that
  // is already closed.
  m_OpenNumber = 0;
  CStdStr text = "GetPictureStamps: Opening camera file " + PathOf(number);
  Log(text.c_str(), eLogDebug);
  if (!OpenAndRead(number, m_File, m_Header, "GetPictureStamps: Error opening camera file")) return false;
  m_OpenNumber = number;
  m_Masks.clear();
  m_HasMasks = false;
  if (m_Header.HasMaskingBlock) {
    bool isPanTilt = false;
    bool freeze = false;
    if (ReadMaskingBlock(m_Header.MaskingBlock, m_Masks, isPanTilt, freeze, m_FlipAngle)) {
      m_MaskWithoutPosition = isPanTilt;
      m_MaskWhenMoving = freeze;
      // Either flag counts even with an empty mask list, since both can cover the whole picture in
      // ReadEntry.
      m_HasMasks = !m_Masks.empty() || isPanTilt || freeze;
    } else {
      Log("GetPictureStamps: Error reading masking configuration");
    }
  }
  return true;
}

// The texts of a package that is no frame.
const char* StampFaultText(EFramePackageFault fault, bool tagged) {
  switch (fault) {
    case EFramePackageFault::StartTag:
      return "GetPictureStamps: Incorrect start of frame tag found";
    case EFramePackageFault::StartMagic:
      return "GetPictureStamps: No magic cookie in start of frame info";
    case EFramePackageFault::ElementTag:
    case EFramePackageFault::ElementData:
      return "GetPictureStamps: Error reading element tag";
    case EFramePackageFault::InfoMagic:
      return tagged ? "GetPictureStamps: No magic cookie in image info" : "GetPictureStamps: Error reading image info";
    case EFramePackageFault::InfoVersion:
      return tagged ? "GetPictureStamps: Incorrect image info version" : "GetPictureStamps: Error reading image info";
    case EFramePackageFault::NoInfoOrData:
      return "GetPictureStamps: No image info or no image data found";
    case EFramePackageFault::DataLength:
      return "GetPictureStamps: Incorrect image data length compared with image info";
    default:
      return tagged ? "GetPictureStamps: Error reading start of frame info"
                    : "GetPictureStamps: Error reading image data";
  }
}

// Loads, checks and decodes one index entry without reference to the frames before it. The size is
// tested twice: the package limit of 65536 bytes above the picture limit stops huge reads, and the
// data length check below catches a picture that fits the package but not the stamp.
CStampReader::EEntry CStampReader::ReadEntry(const SRecordingIndexEntry& entry, SDecodedFrame& record,
                                             HWND maskOption) {
  const bool tagged = m_Header.FileHeader.Version >= 2;
  const int32_t dataLimit = tagged ? kMaxImageData : kMaxUntaggedImageData;
  CFileRecordingSource source(m_File);
  CDataArray bytes;
  // Room for the largest picture a stamp takes and the parts around it.
  EFramePackageFault fault = ReadFramePackage(source, entry.Offset, m_Header.FileHeader.Version, MovieRecordingMedia(),
                                              int64_t{dataLimit} + (1 << 16), bytes);
  if (fault == EFramePackageFault::TooLarge) {
    // One oversized picture must not end the whole row of stamps.
    Log("GetPictureStamps: Image data size too large");
    return EEntry::PassOver;
  }
  SFramePackage frame;
  CStdStr error;
  if (fault == EFramePackageFault::None &&
      !ParseFramePackage(bytes, m_Header.FileHeader.Version, MovieRecordingMedia(), frame, error))
    fault = frame.Fault;
  if (fault != EFramePackageFault::None) {
    Log(StampFaultText(fault, tagged));
    return EEntry::Error;
  }
  SImageInfo info;
  if (frame.Info.GetLength() != SImageInfo::kSize || !info.Read(frame.Info)) {
    Log("GetPictureStamps: Error reading image info");
    return EEntry::Error;
  }
  // Predicted frames cannot be decoded alone, so the search moves on to another entry.
  if (info.FrameType == 4 || info.FrameType == 7) return EEntry::PassOver;
  if (frame.DataLength < 1) {
    Log("GetPictureStamps: Error reading image data");
    return EEntry::Error;
  }
  if (frame.DataLength > static_cast<uint32_t>(dataLimit)) {
    Log("GetPictureStamps: Image data size too large");
    return EEntry::PassOver;
  }
  CDataArray data;
  SCameraPosition position;
  bool hasPosition = false;
  for (int32_t part = 0; part < frame.Parts.GetSize(); ++part) {
    const CTaggedDataArray& value = frame.Parts[part];
    // The first image data part is taken and later ones are ignored; of several positions the last
    // one stays.
    if (value.GetTag() == eFramePartImageData && data.IsEmpty()) {
      data = value;
    } else if (value.GetTag() == eFramePartCameraPosition) {
      if (value.GetLength() != SCameraPosition::kSize || !position.Read(value)) {
        Log("GetPictureStamps: Error reading pan, tilt, zoom info");
        return EEntry::Error;
      }
      hasPosition = true;
    }
  }

  record.codec = info.FrameType;
  record.rotation = info.Rotation;
  record.compressed = CDataArray(data.GetData(), data.GetLength(), data.GetLength() + 8);
  bool decoded = false;
  if (m_Header.FileHeader.Version < 2 || !m_HasMasks) {
    decoded = DecodeFrameToDib(record);
  } else {
    std::vector<SMaskPolygon> polygons;
    // Adds one polygon over the four corners, which covers the full picture.
    const auto whole = [&](uint32_t value) {
      SMaskPolygon polygon;
      polygon.Kind = 4;
      polygon.Value = value;
      polygon.Points = {{0, 0}, {info.Width, 0}, {info.Width, info.Height}, {0, info.Height}};
      polygons.push_back(polygon);
    };
    // Without a position the masks of such a camera cannot be placed, so everything is covered;
    // the same is done below for a moving camera when the configuration asks for it.
    if (m_MaskWithoutPosition && !hasPosition) {
      whole(0xFF);
    } else if (m_MaskWhenMoving && hasPosition && position.Moving != 0) {
      whole(0x80FF);
    } else {
      SPictureSize size;
      size.Width = info.Width;
      size.Height = info.Height;
      BuildMaskPolygonsFromList(polygons, m_Masks, size, m_FlipAngle, position, 0, 0);
    }
    decoded = DecodeFrameWithMask(record, polygons, maskOption);
  }
  if (!decoded) return EEntry::Error;
  ResetVideoDecoder(record);
  return EEntry::Decoded;
}

std::vector<SPictureStamp> CStampReader::Run(int32_t count, int32_t lastFileHint, HWND maskOption) {
  std::vector<SPictureStamp> stamps;
  if (count < 1 || !FindFirstNumber()) return stamps;
  const int32_t last = FindLastNumber(lastFileHint);

  // First pass: the record headers of every file, or of the first and last only.
  const bool everyFile = int64_t{count} >= int64_t{last} - m_First + 1;
  std::vector<int32_t> numbers;
  if (everyFile) {
    for (int32_t number = m_First; number <= last; ++number) numbers.push_back(number);
  } else {
    numbers.push_back(m_First);
    if (count > 1 && last != m_First) numbers.push_back(last);
  }
  std::vector<SStampFile> files;
  int32_t runningIndex = 0;
  for (const int32_t number : numbers) {
    os::CFile file;
    SRecordingHeader header;
    // An unusable file ends the pass, but those before it still supply the time span. A last file
    // that is still being written drops out this way.
    if (!OpenAndRead(number, file, header, "GetPictureStamps: Error opening existing file for record header")) break;
    SStampFile known;
    known.Number = number;
    known.FrameCount = header.RecordHeader.FrameCount;
    known.FirstIndex = runningIndex;
    known.First = header.RecordHeader.FirstFrameTime;
    known.Last = header.RecordHeader.LastFrameTime;
    runningIndex += static_cast<int32_t>(known.FrameCount);
    files.push_back(known);
  }
  if (files.empty()) {
    Log("GetPictureStamps: No good camera file(s) found", last > m_First ? eLogError : eLogWarning);
    return stamps;
  }
  CDateTime first = files.front().First;
  CDateTime latest = files.front().Last;
  for (const SStampFile& file : files) {
    first = std::min(first, file.First);
    latest = std::max(latest, file.Last);
  }

  // At least 1, so that a count of 1 does not divide by zero. A count of 5 over 400 seconds gives
  // targets at 0, 100, 200, 300 and 400, the last falling on the latest frame.
  const int64_t divisor = std::max(count - 1, 1);
  int64_t previousIndex = -1;
  for (int32_t i = 0; i < count; ++i) {
    const CDateTime target(first.GetValue() + static_cast<uint64_t>(i) * (latest.GetValue() - first.GetValue()) /
                                                  static_cast<uint64_t>(divisor));
    int32_t number = 0;
    int64_t indexBase = 0;
    if (everyFile) {
      // A target in the gap between two files goes to the later one, where the search then starts
      // at entry 0.
      const auto found = std::find_if(files.begin(), files.end(), [&](const SStampFile& file) { return file.Last >= target; });
      const SStampFile& file = found != files.end() ? *found : files.back();
      number = file.Number;
      indexBase = file.FirstIndex;
    } else {
      // The times of the files between are unknown here, so the file is chosen by its share of the
      // number range: files 1 to 100, count 10 and i = 3 give 1 + 99 * 3 / 9 = 34.
      number = static_cast<int32_t>(
          std::clamp<int64_t>(m_First + (int64_t{last} - m_First) * i / divisor, m_First, last));
      indexBase = int64_t{number} * kFileIndexSpan;
    }
    if (number != m_OpenNumber && !OpenForStamps(number)) break;
    const std::vector<SRecordingIndexEntry>& index = m_Header.Index;
    if (index.empty()) continue;

    int64_t start = 0;
    // The last entry not later than the target wins; if all are later, start stays at 0.
    for (size_t at = 0; at < index.size(); ++at) {
      if (index[at].Time <= target) start = static_cast<int64_t>(at);
    }
    bool done = false;
    bool failed = false;
    // Towards later frames from the entry at or before the target, then towards earlier ones.
    for (int32_t pass = 0; pass < 2 && !done && !failed; ++pass) {
      const int64_t step = pass == 0 ? 1 : -1;
      for (int64_t at = pass == 0 ? start : start - 1; at >= 0 && at < static_cast<int64_t>(index.size()); at += step) {
        const int64_t stampIndex = indexBase + at;
        // Keeps the indexes strictly rising, so no frame appears twice. When two targets meet at
        // entry 12, the second moves on to 13.
        if (stampIndex <= previousIndex) continue;
        auto record = std::make_unique<SDecodedFrame>();
        const EEntry result = ReadEntry(index[static_cast<size_t>(at)], *record, maskOption);
        if (result == EEntry::PassOver) continue;
        if (result == EEntry::Error) {
          failed = true;
          break;
        }
        SPictureStamp stamp;
        stamp.Frame = std::move(record);
        stamp.Time = index[static_cast<size_t>(at)].Time;
        stamp.Index = static_cast<int32_t>(stampIndex);
        stamps.push_back(std::move(stamp));
        previousIndex = stampIndex;
        done = true;
        break;
      }
    }
    if (failed) break;
  }
  m_File.Close();
  return stamps;
}

}  // namespace

std::vector<SPictureStamp> GetPictureStamps(const char* baseName, int32_t count, int32_t lastFileHint,
                                            HWND maskOption) {
  return CStampReader(baseName).Run(count, lastFileHint, maskOption);
}
