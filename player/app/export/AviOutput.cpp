/*
 * Writes an export as an AVI file: pictures are decoded, altered and encoded again as JPEG, while
 * sound is decoded to PCM or filled in as silence. OpenAviOutput creates the file, each write
 * function adds its own stream when first needed, and CloseAviOutput finishes the file. A picture
 * is decoded, made colour, turned, masked, brought to size or dewarped, and given its text, in
 * that order, before it is encoded. Successive frames need the same SExportPicture, because its
 * decoder and last picture carry over. Once Error is set, both write functions refuse with
 * kAviErrError.
 */
#include "player/app/export/AviOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/media/ImageCodec.h"
#include "core/media/MediaDataArray.h"
#include "platform/avi/AviError.h"
#include "platform/avi/AviFile.h"
#include "player/app/export/ExportAudioCodec.h"
#include "player/app/export/ExportReader.h"
#include "player/app/export/OverlayText.h"

namespace {

// Serves both as the video stream's handler and as the compression in its format, so the two
// agree.
constexpr uint32_t kMjpg = avi::MakeFourCC('M', 'J', 'P', 'G');
constexpr uint32_t kDefaultBufferSize = 0x80000;
constexpr int kJpegQuality = 90;
constexpr uint32_t kExportRate = 48000;

// Grey pictures (a grey JPEG recording) become 24-bit: the encoder and the dewarper take
// colour pictures only.
bool ExpandToColour(SCodecPicture& picture) {
  int rows = 0;
  int stride = 0;
  // Pictures that are not 8-bit, or whose held size cannot be worked out, pass through unchanged
  // and still give true.
  if (picture.header.biBitCount != 8 || !HeldPictureSize(picture, 8, rows, stride)) return true;
  const int width = picture.header.biWidth;
  const int newStride = BitmapStride(width, 24);
  CDataArray colour(newStride * rows, 0, newStride * rows);
  const uint8_t* from = ArrayBytes(picture.bitmap);
  uint8_t* to = ArrayBytes(colour);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each grey byte is an index into the palette, not a brightness, so the colour has to be
      // looked up before the palette is cleared below.
      const RGBQUAD& entry = picture.palette[from[static_cast<size_t>(y) * stride + x]];
      uint8_t* pixel = to + static_cast<size_t>(y) * newStride + x * 3;
      pixel[0] = entry.rgbBlue;
      pixel[1] = entry.rgbGreen;
      pixel[2] = entry.rgbRed;
    }
  }
  picture.bitmap = colour;
  // The header must describe the new pixels before any later step reads it. The height is left
  // alone, as the rows keep their number and order.
  picture.header.biBitCount = 24;
  picture.header.biClrUsed = 0;
  picture.header.biSizeImage = static_cast<uint32_t>(colour.GetLength());
  std::memset(picture.palette, 0, sizeof picture.palette);
  return true;
}

// The dewarper's picture (rows of 3-byte pixels without padding) as the picture's pixels.
bool TakeDewarped(SCodecPicture& picture, const uint8_t* pixels, int width, int height) {
  if (!pixels || !IsSanePictureSize(width, height)) return false;
  const int stride = BitmapStride(width, 24);
  // The copy is completed before the picture's bitmap is replaced, because the caller starts
  // `pixels` off at that very bitmap.
  CDataArray copy(stride * height, 0, stride * height);
  for (int y = 0; y < height; ++y) {
    // Source rows follow each other at width * 3 bytes, target rows at the bitmap stride, so the
    // rows are copied one at a time.
    std::memcpy(ArrayBytes(copy) + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * width * 3,
                static_cast<size_t>(width) * 3);
  }
  picture.bitmap = copy;
  picture.header.biWidth = width;
  picture.header.biHeight = height;
  picture.header.biSizeImage = static_cast<uint32_t>(copy.GetLength());
  return true;
}

// Marks the output as failed for good and passes the code through, so that a caller can do both in
// one return statement.
uint32_t Failed(SAviOutput* output, uint32_t code) {
  output->Error = true;
  return code;
}

// Decodes the frame into the picture: 0 to go on, kSkipFrame when nothing is to be written
// (an MPEG-4 stream cannot start here), or the error to return.
constexpr uint32_t kSkipFrame = 0xFFFFFFFF;

// Codecs differ in how they fail: a JPEG or H.264 frame that cannot be decoded fails the whole
// output, while an MPEG-4 frame falls back on the picture before it, or is skipped if there is
// none.
uint32_t DecodeInto(SAviOutput* output, SCodecPicture& picture) {
  switch (picture.codec) {
    case kCodecJpeg:
      if (DecodeJpegFrame(picture, kBottomUpBgr) != 1) return Failed(output, avi::kAviErrError);
      return 0;
    case kCodecMpeg4Intra:
    case kCodecMpeg4Predicted: {
      const uint8_t* data = ArrayBytes(picture.compressed);
      // Checked only until a decoder exists. The length test comes first, as data[3] may be read
      // only when there are four bytes.
      if (!picture.videoDecoder && (picture.compressed.GetLength() < 4 || (data[3] != 0xB0 && data[3] != 0))) {
        return kSkipFrame;
      }
      // A frame the decoder cannot use leaves the previous picture, as the player shows it.
      const CDataArray previous = picture.bitmap;
      // The header is kept together with the pixels, since a failed decode may leave either
      // changed and they are only usable as a pair.
      const BITMAPINFOHEADER previousHeader = picture.header;
      if (DecodeMpeg4FrameToDib(picture, false) != 1 || picture.bitmap.IsEmpty()) {
        if (previous.IsEmpty()) return kSkipFrame;
        picture.bitmap = previous;
        picture.header = previousHeader;
      }
      return 0;
    }
    case kCodecH264Idr:
    case kCodecH264Intra:
    case kCodecH264Predicted:
      if (DecodeH264FrameToDib(picture, false) != 1) return Failed(output, avi::kAviErrError);
      return 0;
    default:
      // An unknown codec also fails the output, so later writes are refused as well.
      output->Error = true;
      return 1;
  }
}

}  // namespace

SAviOutput::SAviOutput() = default;
SAviOutput::~SAviOutput() = default;

// Two channels of 16 bits make a block of 4 bytes, and 48000 blocks a second make 192000 bytes a
// second. These fields depend on each other and must be changed together.
avi::SWaveFormat ExportSoundFormat() {
  avi::SWaveFormat format;
  format.FormatTag = 1;
  format.Channels = 2;
  format.SamplesPerSec = kExportRate;
  format.AvgBytesPerSec = kExportRate * 4;
  format.BlockAlign = 4;
  format.BitsPerSample = 16;
  return format;
}

// Goes in steps by width alone and ends up as SizeImage in the video stream's format: 704 gives
// 0x80000, 1280 gives 0x100000 and 1920 gives 0x200000.
uint32_t ImageSizeForWidth(int32_t width) {
  if (width <= 1000) return 0x80000;
  if (width <= 1200) return 0xC0000;
  if (width <= 1400) return 0x100000;
  if (width < 1600) return 0x140000;
  if (width <= 1900) return 0x180000;
  if (width <= 2000) return 0x200000;
  return 0x280000;
}

// Creates the file only. The streams follow with the first writes, as the picture size is not
// known before then. Gives null when the file cannot be created; without a sound format the output
// keeps its default one.
std::unique_ptr<SAviOutput> OpenAviOutput(const std::string& path, const SPictureRate& frameRate,
                                          const avi::SWaveFormat* soundFormat) {
  auto output = std::make_unique<SAviOutput>();
  if (avi::CAviFile::Create(path, output->File) != avi::kAviErrOk) return nullptr;
  if (soundFormat) output->SoundFormat = *soundFormat;
  output->FrameRate = frameRate;
  return output;
}

// The output is released whatever Close returns, so the result is the caller's only word of a
// failure at the end. A second call finds null and returns kAviErrBadHandle.
uint32_t CloseAviOutput(std::unique_ptr<SAviOutput>& output) {
  if (!output) return avi::kAviErrBadHandle;
  const uint32_t result = output->File->Close();
  output.reset();
  return result;
}

// Scales by picking the nearest earlier source pixel, without blending. Takes 8, 24 and 32 bits
// per pixel and gives false, with the picture untouched, for other depths or an unusable size. A
// picture that already fits is left as it is.
bool StretchPictureToSize(SCodecPicture& picture, const RECT& rectangle) {
  const int width = rectangle.right - rectangle.left;
  const int height = rectangle.bottom - rectangle.top;
  const int bits = picture.header.biBitCount;
  int rows = 0;
  int stride = 0;
  if (!HeldPictureSize(picture, bits, rows, stride) || (bits != 8 && bits != 24 && bits != 32)) return false;
  if (width == picture.header.biWidth && height == rows) return true;
  if (!IsSanePictureSize(width, height)) return false;
  const int pixel = bits / 8;
  const int newStride = BitmapStride(width, bits);
  CDataArray stretched(newStride * height, 0, newStride * height);
  const uint8_t* from = ArrayBytes(picture.bitmap);
  uint8_t* to = ArrayBytes(stretched);
  // Where each column comes from, worked out once for all rows.
  std::vector<size_t> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // The product is formed in 64 bits so that it cannot overflow, and the result is a byte
    // offset. From 352 to 704 columns, x = 0 and 1 both take column 0, x = 2 and 3 column 1. Rows
    // are chosen the same way.
    columns[static_cast<size_t>(x)] = static_cast<size_t>(static_cast<int64_t>(x) * picture.header.biWidth / width) * pixel;
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = from + static_cast<size_t>(static_cast<int64_t>(y) * rows / height) * stride;
    uint8_t* target = to + static_cast<size_t>(y) * newStride;
    // The 24-bit case copies its three bytes directly rather than through a memcpy whose size is
    // known only at run time.
    if (pixel == 3) {
      for (const size_t column : columns) {
        target[0] = source[column];
        target[1] = source[column + 1];
        target[2] = source[column + 2];
        target += 3;
      }
    } else {
      for (const size_t column : columns) {
        std::memcpy(target, source + column, static_cast<size_t>(pixel));
        target += pixel;
      }
    }
  }
  picture.bitmap = stretched;
  picture.header.biWidth = width;
  picture.header.biHeight = height;
  picture.header.biSizeImage = static_cast<uint32_t>(stretched.GetLength());
  return true;
}

// Returns 0 both for a written frame and for one that was passed over, so success does not mean
// that the file has grown; `byteTotal` and FrameCounter move only after a successful write.
uint32_t WriteAviVideoFrame(SAviOutput* output, const SMovieFrame* frame, SExportPicture& exportPicture,
                            const RECT& rectangle, uint64_t* byteTotal, bool cameraName, bool time, Dewarper* dewarper,
                            COverlayText& overlay) {
  if (!output) return avi::kAviErrBadHandle;
  if (output->Error) return avi::kAviErrError;
  SCodecPicture& picture = exportPicture.Codec;

  if (!output->VideoStream) {
    // The right and bottom edges are taken as width and height, so the rectangle has to start at
    // 0,0. The size is fixed here for the whole stream.
    const int32_t width = rectangle.right;
    const int32_t height = rectangle.bottom;
    if (!IsSanePictureSize(width, height)) return Failed(output, avi::kAviErrBadParam);
    avi::SAviStreamInfo info;
    info.Type = avi::kStreamTypeVideo;
    info.Handler = kMjpg;
    info.Priority = 1;
    info.Scale = output->FrameRate.Scale;
    info.Rate = output->FrameRate.Rate;
    const int64_t pixels = int64_t{width} * height;
    // One byte per pixel plus 1024, but not less than the default: 1920 x 1080 gives 2074624,
    // while 704 x 576 (405504 pixels) stays at 524288.
    info.SuggestedBufferSize = pixels > kDefaultBufferSize ? static_cast<uint32_t>(pixels + 1024) : kDefaultBufferSize;
    info.FrameRight = width;
    info.FrameBottom = height;
    uint32_t result = output->File->CreateStream(info, &output->VideoStream);
    if (result != avi::kAviErrOk) {
      std::printf("Error creating stream\n");
      output->VideoStream = nullptr;
      return Failed(output, result);
    }
    avi::SBitmapInfoHeader format;
    format.Width = width;
    format.Height = height;
    format.BitCount = 24;
    format.Compression = kMjpg;
    format.SizeImage = ImageSizeForWidth(width);
    result = output->VideoStream->SetFormat(format);
    if (result != avi::kAviErrOk) return Failed(output, result);
  }
  // A call without a frame still creates the stream above, and writes nothing to it.
  if (!frame) return 0;

  picture.codec = frame->Info.FrameType;
  picture.compressed = frame->Data;
  const uint32_t decoded = DecodeInto(output, picture);
  // A skipped frame takes no number, so the next one written follows directly on the last.
  if (decoded == kSkipFrame) return 0;
  if (decoded != 0) return decoded;
  ExpandToColour(picture);

  // Turned when exactly one of the request and the recording says 180 degrees.
  const int32_t recorded = frame->Info.Rotation;
  const int32_t asked = exportPicture.Rotation;
  // 180 on both sides cancels out, and a value other than 0 or 180 on either side leaves the
  // picture as it is.
  if ((recorded == 180 && asked == 0) || (recorded == 0 && asked == 180)) RotateDib(180, picture);

  if (frame->FileVersion >= 2 && !frame->Polygons.empty()) {
    std::vector<std::string> failures;
    if (!DrawMaskPolygons(picture, frame->Polygons, &failures)) {
      // Masks that could not be drawn do not stop the export. They are counted over all frames,
      // and only the first message is kept.
      exportPicture.MaskFailures += static_cast<uint32_t>(failures.size());
      if (exportPicture.FirstMaskFailure.empty() && !failures.empty()) exportPicture.FirstMaskFailure = failures.front();
    }
  }

  if (rectangle.right == 704 && (rectangle.bottom == 480 || rectangle.bottom == 576)) {
    StretchPictureToSize(picture, rectangle);
  }

  bool dewarped = false;
  if (dewarper) {
    const int rows = std::abs(picture.header.biHeight);
    // The input size is set for every frame, since the decoded picture may change size within a
    // recording.
    dewarper->SetInputSize(RECT{0, 0, picture.header.biWidth, rows});
    // These start as the undewarped picture, and `area` is a copy, so the call cannot alter the
    // caller's rectangle.
    const uint8_t* out = ArrayBytes(picture.bitmap);
    int width = picture.header.biWidth;
    int height = rows;
    RECT area = rectangle;
    if (dewarper->Dewarp(ArrayBytes(picture.bitmap), &out, &width, &height, &area)) {
      dewarped = TakeDewarped(picture, out, width, height);
    }
  }
  // Every picture takes the stream's size (also without a dewarper).
  if (!dewarped && (picture.header.biWidth != rectangle.right || std::abs(picture.header.biHeight) != rectangle.bottom)) {
    ResizeDib(rectangle.right, rectangle.bottom, picture);
  }

  // Drawn after masking and resizing, so the text is neither covered by a mask nor scaled with the
  // picture.
  overlay.DrawOverlayText(picture, frame->Info.Time, cameraName, time);

  if (frame->Data.GetLength() == 0) {
    output->Error = true;
    return 0;
  }
  if (EncodeJpegPicture(picture, kJpegQuality, kBottomUpBgr) != 1) {
    FreeEncodedPicture(picture);
    return Failed(output, avi::kAviErrError);
  }
  int32_t bytesWritten = 0;
  const uint32_t result =
      output->VideoStream->Write(output->FrameCounter, 1, ArrayBytes(picture.compressed),
                                 static_cast<uint32_t>(picture.compressed.GetLength()), avi::kAviIfKeyFrame, nullptr, &bytesWritten);
  FreeEncodedPicture(picture);
  if (result != avi::kAviErrOk) return Failed(output, result);
  if (byteTotal) *byteTotal += static_cast<uint64_t>(bytesWritten);
  ++output->FrameCounter;
  return 0;
}

// The meaning of `count` depends on `data`: with data it is the size of the encoded block, without
// data the number of 16-bit values of silence to write, both channels together.
uint32_t WriteAviAudioBlock(SAviOutput* output, const uint8_t* data, int count, SAudioDecodeState& state,
                            uint64_t* byteTotal, int32_t sourceRate, int32_t sourceChannels) {
  if (!output) return avi::kAviErrBadHandle;
  if (count == 0) return avi::kAviErrBadParam;
  if (output->Error) return avi::kAviErrError;
  // Zero channels means that the output has no sound format, so there is nothing a stream could be
  // made from.
  if (output->SoundFormat.Channels == 0) return avi::kAviErrBadFormat;
  const avi::SWaveFormat& sound = output->SoundFormat;

  if (!output->SoundStream) {
    avi::SAviStreamInfo info;
    info.Type = avi::kStreamTypeAudio;
    info.Scale = sound.BlockAlign;
    // Rate divided by Scale gives blocks per second: 192000 / 4 = 48000. Positions in this stream
    // therefore count stereo samples, not bytes.
    info.Rate = sound.SamplesPerSec * sound.BlockAlign;
    info.SampleSize = sound.BlockAlign;
    info.Quality = 0xFFFFFFFF;
    uint32_t result = output->File->CreateStream(info, &output->SoundStream);
    if (result == avi::kAviErrOk) result = output->SoundStream->SetFormat(sound);
    if (result != avi::kAviErrOk) {
      // Cleared on failure so that a stream without a format is never taken for a usable one.
      output->SoundStream = nullptr;
      return Failed(output, result);
    }
  }

  std::vector<int16_t> silence;
  const int16_t* samples = nullptr;
  uint32_t bytes = 0;
  if (data) {
    avi::SWaveFormat source;
    source.FormatTag = 1;
    source.Channels = static_cast<uint16_t>(sourceChannels);
    source.SamplesPerSec = static_cast<uint32_t>(sourceRate);
    source.AvgBytesPerSec = sound.AvgBytesPerSec;
    source.BlockAlign = sound.BlockAlign;
    source.BitsPerSample = 16;
    if (DecodeAudioFrameToPcm(source, data, count, state, sound.SamplesPerSec) != 1) {
      return Failed(output, avi::kAviErrError);
    }
    // Points into the decode state, which must not be used for another block until the write below
    // is done. Count is in 16-bit values, hence the doubling to bytes.
    samples = state.Pcm.data();
    bytes = static_cast<uint32_t>(state.Count) * 2;
  } else {
    if (count < 0) return avi::kAviErrBadParam;
    silence.assign(static_cast<size_t>(count), 0);
    samples = silence.data();
    bytes = static_cast<uint32_t>(count) * 2;
  }
  // Seven values are 14 bytes, of which 12 are written as three samples; the odd value is dropped,
  // not carried into the next block.
  bytes -= bytes % sound.BlockAlign;  // whole stereo samples only
  if (bytes == 0) return 0;
  const int32_t sampleCount = static_cast<int32_t>(bytes / sound.BlockAlign);
  int32_t bytesWritten = 0;
  const uint32_t result =
      output->SoundStream->Write(output->SamplePosition, sampleCount, samples, bytes, 0, nullptr, &bytesWritten);
  if (result != avi::kAviErrOk) return Failed(output, result);
  if (byteTotal) *byteTotal += static_cast<uint64_t>(bytesWritten);
  // Moves on by samples per channel: 960 values of silence are 1920 bytes, or 480 samples, which
  // is 10 ms at 48000. Silence thus holds its place in time just as decoded sound does.
  output->SamplePosition += sampleCount;
  return 0;
}
