/*
 * Writes an AVI file whose headers are filled in at the end. One writer object holds the open
 * file, the stream records and the index; the file object owns it, and the stream handles pass
 * their calls to it with their stream number. A stream must be created and given its format before
 * it takes chunks. Written chunks go to the end of the "movi" list and are noted in the index.
 * Close then writes the index behind them, the headers before them and the RIFF header last.
 */
#include "platform/avi/AviFile.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/avi/AviError.h"
#include "platform/avi/RiffFile.h"
#include "platform/os/Error.h"

namespace avi {

// The writer's records; outside the anonymous namespace because the writer, declared in the
// header, holds them.
struct SAviIndexEntry {
  uint32_t Id;
  uint32_t Flags;
  // Counted from the word "movi" at byte 2044, so the first chunk, at byte 2048, has offset 4.
  uint32_t Offset;
  uint32_t Size;
};

struct SAviWriterStream {
  SAviStreamInfo Info;
  bool HasFormat = false;
  std::vector<uint8_t> Format;
  uint32_t ChunkId = 0;
  int32_t Length = 0;
  uint32_t LargestChunk = 0;

  bool IsVideo() const { return Info.Type == kStreamTypeVideo; }
};

namespace {

// The headers are written last into room kept before the "movi" list, whose first chunk
// starts on a 2048-byte boundary.
constexpr uint64_t kMoviListOffset = 2036;
constexpr uint64_t kMoviTypeOffset = kMoviListOffset + 8;  // index offsets count from here
constexpr uint64_t kFirstChunkOffset = kMoviListOffset + 12;
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kBitmapInfoHeaderBytes = 40;
constexpr uint64_t kIndexEntryBytes = 16;
constexpr uint64_t kChunkHeaderBytes = 8;

// Goes by the stream's type, so that CreateStream can reckon the header room before a format is
// set. Both sizes must match what SetFormat lays out.
uint32_t FormatBytes(const SAviWriterStream& stream) { return stream.IsVideo() ? kBitmapInfoHeaderBytes : kWaveFormatBytes; }

// "LIST hdrl" with "avih" and one "LIST strl" ("strh", "strf") per stream.
uint64_t HeaderListBytes(const std::vector<SAviWriterStream>& streams) {
  // The list header, then "avih" with its header; each stream adds 124 bytes for video (12 + 8 +
  // 56 + 8 + 40) or 102 for sound.
  uint64_t bytes = 12 + 8 + 56;
  for (const SAviWriterStream& stream : streams) bytes += 12 + 8 + 56 + 8 + FormatBytes(stream);
  return bytes;
}

bool FitsIn16Bits(int32_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// "NNdc" compressed video, "NNdb" uncompressed rows, "NNwb" sound.
uint32_t ChunkIdFor(int index, const SAviWriterStream& stream) {
  // Two digits are enough, because the header room ends at 15 video or 19 sound streams. Sound as
  // stream 1 gives "01wb".
  const char tens = static_cast<char>('0' + index / 10);
  const char ones = static_cast<char>('0' + index % 10);
  if (!stream.IsVideo()) return MakeFourCC(tens, ones, 'w', 'b');
  // biCompression, the fifth field of the header as laid out
  const uint8_t* field = stream.Format.data() + 16;
  // The top byte is widened to unsigned first; as a signed int, a value from 0x80 up would shift
  // into the sign bit.
  const uint32_t compression = field[0] | field[1] << 8 | field[2] << 16 | static_cast<uint32_t>(field[3]) << 24;
  return compression == 0 ? MakeFourCC(tens, ones, 'd', 'b') : MakeFourCC(tens, ones, 'd', 'c');
}

}  // namespace

// The state that the file object and its stream handles share. The handles keep a reference to it,
// so it must outlive them.
class CAviWriter {
 public:
  uint32_t CreateStream(const SAviStreamInfo& info);
  uint32_t SetFormat(int index, bool video, const CRiffBytes& format);
  uint32_t Write(int index, int32_t start, int32_t samples, const void* data, uint32_t bytes, uint32_t flags,
                 int32_t* samplesWritten, int32_t* bytesWritten);
  uint32_t Close();

  CRiffFile File;
  std::vector<SAviWriterStream> Streams;
  // Held by pointer so that the addresses given to callers stay valid when the vector grows.
  std::vector<std::unique_ptr<CAviStream>> Handles;
  bool Closed = false;

 private:
  uint32_t Finish();
  CRiffBytes Headers() const;

  std::vector<SAviIndexEntry> m_Index;
  // Moves on only after a whole chunk is written, and stays even because odd chunks are padded.
  uint64_t m_End = kFirstChunkOffset;  // the end of the "movi" list
};

uint32_t CAviWriter::CreateStream(const SAviStreamInfo& info) {
  if (Closed) return kAviErrBadHandle;
  if (info.Type != kStreamTypeVideo && info.Type != kStreamTypeAudio) return kAviErrUnsupported;
  if (info.Scale == 0 || info.Rate == 0 || !FitsIn16Bits(info.FrameLeft) || !FitsIn16Bits(info.FrameTop) ||
      !FitsIn16Bits(info.FrameRight) || !FitsIn16Bits(info.FrameBottom))
    return kAviErrBadParam;
  SAviWriterStream stream;
  stream.Info = info;
  // Tried on a copy, so that a refused stream leaves the list as it was.
  std::vector<SAviWriterStream> grown = Streams;
  grown.push_back(stream);
  // A "JUNK" chunk always fills what the headers leave of their room.
  if (kRiffHeaderBytes + HeaderListBytes(grown) + kChunkHeaderBytes > kMoviListOffset) return kAviErrUnsupported;
  Streams = std::move(grown);
  return kAviErrOk;
}

uint32_t CAviWriter::SetFormat(int index, bool video, const CRiffBytes& format) {
  if (Closed) return kAviErrBadHandle;
  SAviWriterStream& stream = Streams[index];
  // ChunkIdFor reads 20 bytes into a video format, so the kind must match before anything is
  // stored.
  if (video != stream.IsVideo()) return kAviErrBadFormat;
  const std::vector<uint8_t> bytes(format.Data(), format.Data() + format.Size());
  if (stream.HasFormat && bytes == stream.Format) return kAviErrOk;
  if (stream.Length > 0) return kAviErrUnsupported;
  stream.Format = bytes;
  stream.HasFormat = true;
  stream.ChunkId = ChunkIdFor(index, stream);
  return kAviErrOk;
}

// Checks first, then writes, then updates the records, so a refused or failed call leaves the
// index, the list's end and the stream's length as they were. The sample size, not the type,
// decides between one chunk per position and whole samples at the end.
uint32_t CAviWriter::Write(int index, int32_t start, int32_t samples, const void* data, uint32_t bytes,
                           uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten) {
  if (samplesWritten != nullptr) *samplesWritten = 0;
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (Closed) return kAviErrBadHandle;
  SAviWriterStream& stream = Streams[index];
  if (!stream.HasFormat) return kAviErrBadFormat;
  if (samples <= 0 || start < 0 || (bytes > 0 && data == nullptr) || bytes > INT32_MAX ||
      static_cast<int64_t>(start) + samples > INT32_MAX)
    return kAviErrBadParam;
  uint64_t gap = 0;
  if (stream.Info.SampleSize == 0) {
    if (samples != 1) return kAviErrBadParam;
    if (start < stream.Length) return kAviErrUnsupported;
    // With length 2 and start 4, positions 2 and 3 are empty and the gap is 2.
    gap = static_cast<uint64_t>(start - stream.Length);
  } else {
    // Multiplied in 64 bits so that a large count cannot wrap round to a matching size.
    if (static_cast<uint64_t>(samples) * stream.Info.SampleSize != bytes) return kAviErrBadSize;
    if (start != stream.Length) return kAviErrUnsupported;
  }
  if (File.Failed()) {
    os::SetLastError(File.FailureCode());
    return kAviErrFileWrite;
  }
  const uint64_t padded = bytes + (bytes & 1u);
  const uint64_t added = gap * kChunkHeaderBytes + kChunkHeaderBytes + padded;
  const uint64_t indexBytes = kChunkHeaderBytes + (m_Index.size() + gap + 1) * kIndexEntryBytes;
  // Counts the index that Finish will append, so closing stays within the limit and offsets fit
  // their 32-bit fields. It also bounds the gap before a header is built in memory for each empty
  // position.
  if (m_End + added + indexBytes > kMaxRiffFileBytes) {
    os::SetLastError(os::kErrorFileTooLarge);
    return kAviErrFileWrite;
  }

  // The empty positions and the chunk's header go out in one write, the data from the
  // caller's buffer (no copy of a large picture).
  CRiffBytes heads;
  for (uint64_t i = 0; i <= gap; ++i) {
    heads.Put32(stream.ChunkId);
    heads.Put32(i < gap ? 0 : bytes);
  }
  const uint8_t pad = 0;
  if (!File.WriteAt(m_End, heads.Data(), heads.Size()) || !File.WriteAt(m_End + heads.Size(), data, bytes) ||
      ((bytes & 1u) != 0 && !File.WriteAt(m_End + heads.Size() + bytes, &pad, 1)))
    return kAviErrFileWrite;

  uint64_t offset = m_End - kMoviTypeOffset;
  for (uint64_t i = 0; i < gap; ++i, offset += kChunkHeaderBytes)
    m_Index.push_back({stream.ChunkId, 0, static_cast<uint32_t>(offset), 0});
  // Every sample of sound is a point to start from.
  const uint32_t indexFlags = stream.Info.SampleSize != 0 ? kAviIfKeyFrame : flags & kAviIfKeyFrame;
  m_Index.push_back({stream.ChunkId, indexFlags, static_cast<uint32_t>(offset), bytes});
  m_End += added;
  stream.Length = start + samples;
  stream.LargestChunk = std::max(stream.LargestChunk, bytes);
  if (samplesWritten != nullptr) *samplesWritten = samples;
  if (bytesWritten != nullptr) *bytesWritten = static_cast<int32_t>(bytes);
  return kAviErrOk;
}

// Builds the bytes from 12 up to the first chunk at 2048. It needs the final lengths and largest
// chunks, so it runs from Finish. Without a video stream the picture fields are 0.
CRiffBytes CAviWriter::Headers() const {
  const SAviWriterStream* video = nullptr;
  uint32_t suggested = 0;
  uint64_t bytesPerSecond = 0;
  for (const SAviWriterStream& stream : Streams) {
    if (video == nullptr && stream.IsVideo()) video = &stream;
    suggested = std::max({suggested, stream.Info.SuggestedBufferSize, stream.LargestChunk});
    // Sound of 4 bytes a sample at 192000 / 4 gives 192000 bytes a second; video is reckoned as if
    // each picture were the largest one.
    const uint64_t perSample = stream.Info.SampleSize != 0 ? stream.Info.SampleSize : stream.LargestChunk;
    bytesPerSecond += perSample * stream.Info.Rate / stream.Info.Scale;
  }

  CRiffBytes h;
  const size_t headerList = h.BeginList(MakeFourCC('h', 'd', 'r', 'l'));
  const size_t mainHeader = h.BeginChunk(MakeFourCC('a', 'v', 'i', 'h'));
  // Microseconds per picture, rounded to the nearest: rate 60 and scale 1 give 1000030 / 60 =
  // 16667. CreateStream has refused a zero rate.
  h.Put32(video != nullptr
              ? static_cast<uint32_t>((1000000ull * video->Info.Scale + video->Info.Rate / 2) / video->Info.Rate)
              : 0);
  h.Put32(static_cast<uint32_t>(std::min<uint64_t>(bytesPerSecond, UINT32_MAX)));
  h.Put32(0);  // padding granularity
  h.Put32(kAvifHasIndex | kAvifIsInterleaved);
  h.Put32(video != nullptr ? static_cast<uint32_t>(video->Length) : 0);
  h.Put32(0);  // initial frames
  h.Put32(static_cast<uint32_t>(Streams.size()));
  h.Put32(suggested);
  h.Put32(video != nullptr ? static_cast<uint32_t>(video->Info.FrameRight - video->Info.FrameLeft) : 0);
  h.Put32(video != nullptr ? static_cast<uint32_t>(video->Info.FrameBottom - video->Info.FrameTop) : 0);
  h.PutZeros(16);
  h.EndChunk(mainHeader);

  for (const SAviWriterStream& stream : Streams) {
    const SAviStreamInfo& info = stream.Info;
    const size_t streamList = h.BeginList(MakeFourCC('s', 't', 'r', 'l'));
    const size_t streamHeader = h.BeginChunk(MakeFourCC('s', 't', 'r', 'h'));
    h.Put32(info.Type);
    h.Put32(info.Handler);
    h.Put32(info.Flags);
    h.Put16(info.Priority);
    h.Put16(info.Language);
    h.Put32(0);  // initial frames
    h.Put32(info.Scale);
    h.Put32(info.Rate);
    h.Put32(info.Start);
    h.Put32(static_cast<uint32_t>(stream.Length));
    h.Put32(std::max(info.SuggestedBufferSize, stream.LargestChunk));
    h.Put32(info.Quality);
    h.Put32(info.SampleSize);
    for (int32_t side : {info.FrameLeft, info.FrameTop, info.FrameRight, info.FrameBottom})
      h.Put16(static_cast<uint16_t>(static_cast<int16_t>(side)));
    h.EndChunk(streamHeader);
    const size_t streamFormat = h.BeginChunk(MakeFourCC('s', 't', 'r', 'f'));
    h.PutBytes(stream.Format.data(), stream.Format.size());
    h.EndChunk(streamFormat);
    h.EndChunk(streamList);
  }
  h.EndChunk(headerList);

  const size_t junk = h.BeginChunk(MakeFourCC('J', 'U', 'N', 'K'));
  // The size already includes this chunk's 8-byte header. One video stream makes it 208, so 2036 -
  // 12 - 208 = 1816 zeros bring the "movi" list to its place.
  h.PutZeros(static_cast<size_t>(kMoviListOffset - kRiffHeaderBytes - h.Size()));
  h.EndChunk(junk);
  h.Put32(MakeFourCC('L', 'I', 'S', 'T'));
  h.Put32(static_cast<uint32_t>(m_End - kMoviTypeOffset));
  h.Put32(MakeFourCC('m', 'o', 'v', 'i'));
  return h;
}

// The order matters: Seal comes last, so a failure in the index or the headers returns before the
// file gets its RIFF header.
uint32_t CAviWriter::Finish() {
  if (File.Failed()) {
    os::SetLastError(File.FailureCode());
    return kAviErrFileWrite;
  }
  for (const SAviWriterStream& stream : Streams) {
    if (!stream.HasFormat) return kAviErrBadFormat;
  }
  CRiffBytes index;
  const size_t begun = index.BeginChunk(MakeFourCC('i', 'd', 'x', '1'));
  for (const SAviIndexEntry& entry : m_Index) {
    index.Put32(entry.Id);
    index.Put32(entry.Flags);
    index.Put32(entry.Offset);
    index.Put32(entry.Size);
  }
  index.EndChunk(begun);
  if (!File.WriteAt(m_End, index.Data(), index.Size())) return kAviErrFileWrite;
  const CRiffBytes headers = Headers();
  if (!File.WriteAt(kRiffHeaderBytes, headers.Data(), headers.Size())) return kAviErrFileWrite;
  if (!File.Seal(MakeFourCC('A', 'V', 'I', ' '), m_End + index.Size())) return kAviErrFileWrite;
  return kAviErrOk;
}

uint32_t CAviWriter::Close() {
  if (Closed) return kAviErrBadHandle;
  // Set before the work, so a Close that fails cannot be tried again.
  Closed = true;
  const uint32_t result = Finish();
  File.Close();
  return result;
}

// Lays the fields out one by one, so struct padding and the machine's byte order don't matter. A
// negative height keeps its bits: -64 becomes 0xFFFFFFC0.
uint32_t CAviStream::SetFormat(const SBitmapInfoHeader& format) {
  CRiffBytes bytes;
  bytes.Put32(kBitmapInfoHeaderBytes);
  bytes.Put32(static_cast<uint32_t>(format.Width));
  bytes.Put32(static_cast<uint32_t>(format.Height));
  bytes.Put16(format.Planes);
  bytes.Put16(format.BitCount);
  bytes.Put32(format.Compression);
  bytes.Put32(format.SizeImage);
  bytes.Put32(static_cast<uint32_t>(format.XPelsPerMeter));
  bytes.Put32(static_cast<uint32_t>(format.YPelsPerMeter));
  bytes.Put32(format.ClrUsed);
  bytes.Put32(format.ClrImportant);
  return m_Writer.SetFormat(m_Index, true, bytes);
}

uint32_t CAviStream::SetFormat(const SWaveFormat& format) {
  if (format.ExtraSize != 0) return kAviErrBadFormat;
  CRiffBytes bytes;
  PutWaveFormat(bytes, format);
  return m_Writer.SetFormat(m_Index, false, bytes);
}

uint32_t CAviStream::Write(int32_t start, int32_t samples, const void* data, uint32_t bytes, uint32_t flags,
                           int32_t* samplesWritten, int32_t* bytesWritten) {
  return m_Writer.Write(m_Index, start, samples, data, bytes, flags, samplesWritten, bytesWritten);
}

int32_t CAviStream::GetLength() const { return m_Writer.Streams[m_Index].Length; }

CAviFile::CAviFile() : m_Writer(std::make_unique<CAviWriter>()) {}

// Defined here because the unique_ptr needs the complete CAviWriter to delete it; Close isn't
// called.
CAviFile::~CAviFile() = default;

uint32_t CAviFile::Create(const std::string& path, std::unique_ptr<CAviFile>& file) {
  // Destroys a file the caller still holds, with its streams, before opening; on failure the
  // pointer stays null.
  file.reset();
  std::unique_ptr<CAviFile> created(new CAviFile());
  if (!created->m_Writer->File.Create(path)) return kAviErrFileOpen;
  file = std::move(created);
  return kAviErrOk;
}

uint32_t CAviFile::CreateStream(const SAviStreamInfo& info, CAviStream** stream) {
  if (stream == nullptr) return kAviErrBadParam;
  *stream = nullptr;
  const uint32_t result = m_Writer->CreateStream(info);
  if (result != kAviErrOk) return result;
  // Streams and Handles grow together, so the count of handles so far is the number of the stream
  // just added.
  const int index = static_cast<int>(m_Writer->Handles.size());
  m_Writer->Handles.emplace_back(new CAviStream(*m_Writer, index));
  *stream = m_Writer->Handles.back().get();
  return kAviErrOk;
}

uint32_t CAviFile::Close() { return m_Writer->Close(); }

}  // namespace avi
