// MPEG-4 and H.264 decoding of decode records through their stream's video decoder.

#include <cstring>

#include "core/media/ImageCodec.h"
#include "core/media/MediaLog.h"
#include "platform/codecs/H264Decoder.h"
#include "platform/codecs/Mpeg4Decoder.h"

namespace {

using codecs::CVideoDecoder;

// A decoder of the other standard is no use for this frame: every way into a decode (the
// dimension calls too) discards it first.
void DropOtherStandard(SDecodedFrame& record, CVideoDecoder::EStandard wanted) {
  if (record.videoDecoder && record.videoDecoder->GetStandard() != wanted) {
    record.videoDecoder.reset();
  }
}

// Makes the pixel array the record's own, the picture's size, for the decoder to write every
// byte of it.
codecs::SBgrPicture PreparePicture(SDecodedFrame& record, int width, int height) {
  const int stride = BitmapStride(width, 24);
  uint8_t* bits = BytesToOverwrite(record.bitmap, stride * height);
  return {bits, width, height, stride};
}

// Header, palette and length of a freshly decoded 24-bit picture (written bottom-up already).
void FinishPicture(SDecodedFrame& record, int width, int height) {
  const int imageSize = BitmapStride(width, 24) * height;
  std::memset(record.palette, 0, sizeof record.palette);
  record.header = BITMAPINFOHEADER{};
  record.header.biSize = sizeof(BITMAPINFOHEADER);
  record.header.biWidth = width;
  record.header.biHeight = height;
  record.header.biPlanes = 1;
  record.header.biBitCount = 24;
  record.header.biCompression = BI_RGB;
  record.header.biSizeImage = static_cast<uint32_t>(imageSize);
  record.bitmap.SetLength(imageSize, -1, -1);
}

const char* Mpeg4FrameKind(int codec, uint8_t code) {
  if (codec == kCodecMpeg4Intra) return code == 0xB0 ? "VOS I-" : "VOP I-";
  if (codec == kCodecMpeg4Predicted) return "VOP P-";
  return "Unknown ";
}

const char* H264FrameKind(int codec) {
  switch (codec) {
    case kCodecH264Idr: return "IDR-";
    case kCodecH264Intra: return "I-";
    case kCodecH264Predicted: return "P-";
    default: return "Unknown ";
  }
}

// `pictureKept`: true when the stream announced another picture size and the record's picture
// (already turned by its rotation) stays as it is.
bool Mpeg4ToDib(SDecodedFrame& record, bool dimensionsOnly, bool& pictureKept) {
  pictureKept = false;
  DropOtherStandard(record, CVideoDecoder::EStandard::Mpeg4);
  const bool debug = ImageDebugEnabled();
  const int length = record.compressed.GetLength();
  const uint8_t* data = ArrayBytes(record.compressed);
  if (!data || length < 4) {
    if (debug) LogImageDebug("IntelMpeg4ToDIB: Starting MPEG4 decode of Unknown frame");
    LogImageError("IntelMpeg4ToDIB: Not enough image data");
    return false;
  }
  const uint8_t code = data[3];
  if (debug) {
    CStdStr text;
    text.Format("IntelMpeg4ToDIB: Starting MPEG4 decode of %sframe", Mpeg4FrameKind(record.codec, code));
    LogImageDebug(text.c_str());
  }
  auto* decoder = static_cast<codecs::CMpeg4Decoder*>(record.videoDecoder.get());
  if (!decoder && code != 0xB0 && code != 0x00) {
    LogImageError("IntelMpeg4ToDIB: First data must be an VOS");
    return false;
  }

  codecs::SVideoInfo info;
  switch (code) {
    case 0xB0:
    case 0x00: {
      // A new stream: the decoder starts afresh (reset, not re-made).
      if (!decoder) {
        record.videoDecoder = std::make_unique<codecs::CMpeg4Decoder>();
        decoder = static_cast<codecs::CMpeg4Decoder*>(record.videoDecoder.get());
      }
      if (int status = decoder->Init(data, length); status != codecs::kStatusOk) {
        LogImageErrorF("IntelMpeg4ToDIB: m_Decoder->Init failed (%d)", status);
        return false;
      }
      decoder->GetInfo(nullptr, 0, info);
      break;
    }
    case 0x01:
    case 0xB3:
    case 0xB6: {
      const int status = decoder->GetInfo(nullptr, 0, info);
      if (status == codecs::kStatusSizeChanged) {
        pictureKept = !record.bitmap.IsEmpty();
        return pictureKept;
      }
      if (status != codecs::kStatusOk) {
        LogImageErrorF("IntelMpeg4ToDIB: m_Decoder->GetInfo failed (%d)", status);
        return false;
      }
      break;
    }
    case 0x20: {
      const int status = decoder->GetInfo(data, length, info);
      if (status == codecs::kStatusSizeChanged) {
        pictureKept = true;
        return true;
      }
      if (status != codecs::kStatusOk) {
        LogImageErrorF("IntelMpeg4ToDIB: (VOL) m_Decoder->GetInfo failed (%d)", status);
        return false;
      }
      break;
    }
    default:
      LogImageError("IntelMpeg4ToDIB: Unsupported frame type");
      return false;
  }

  if (dimensionsOnly) {
    record.header.biWidth = info.Width;
    record.header.biHeight = info.Height;
    return true;
  }
  if (!IsSanePictureSize(info.Width, info.Height)) {
    LogImageErrorF("IntelMpeg4ToDIB: m_Decoder->GetInfo failed (%d)", codecs::kStatusError);
    return false;
  }
  const codecs::SBgrPicture picture = PreparePicture(record, info.Width, info.Height);
  if (int status = decoder->GetFrame(data, length, picture); status != codecs::kStatusOk) {
    LogImageErrorF("IntelMpeg4ToDIB: m_Decoder->GetFrame failed (%d)", status);
    record.bitmap.Empty(false);
    return false;
  }
  FinishPicture(record, info.Width, info.Height);
  if (debug) LogImageDebug("IntelMpeg4ToDIB: Finished decoding and conversion");
  return true;
}

}  // namespace

bool IntelMpeg4ToDIB(SDecodedFrame& record, bool dimensionsOnly) {
  bool pictureKept = false;
  return Mpeg4ToDib(record, dimensionsOnly, pictureKept);
}

namespace {

// Writes the picture the decoder has ready into the record. On failure the decoder is dropped
// and the record holds no picture.
bool TakeH264Picture(SDecodedFrame& record, codecs::CH264Decoder& decoder) {
  codecs::SVideoInfo info;
  if (decoder.GetInfo(info) != codecs::kStatusOk || !IsSanePictureSize(info.Width, info.Height)) {
    LogImageErrorF("IntelH264ToDIB: m_Decoder->GetInfo failed (%d)", codecs::kStatusError);
    record.videoDecoder.reset();
    return false;
  }
  const codecs::SBgrPicture picture = PreparePicture(record, info.Width, info.Height);
  int status;
  try {
    status = decoder.GetFrame(nullptr, 0, picture);
  } catch (...) {
    LogImageError("IntelH264ToDIB: Catch Exception in m_Decoder->GetFrame");
    status = codecs::kStatusError;
  }
  if (status != codecs::kStatusOk) {
    record.videoDecoder.reset();
    LogImageErrorF("IntelH264ToDIB: m_Decoder->GetFrame failed (%d)", status);
    record.bitmap.Empty(false);
    return false;
  }
  FinishPicture(record, info.Width, info.Height);
  return true;
}

// `pictureKept`: true when the frame gave no picture yet (a stream whose frames are reordered
// shows each picture some frames later) and the record's last picture stays as it is.
bool H264ToDib(SDecodedFrame& record, bool dimensionsOnly, bool& pictureKept) {
  pictureKept = false;
  DropOtherStandard(record, CVideoDecoder::EStandard::H264);
  const bool debug = ImageDebugEnabled();
  if (debug) {
    CStdStr text;
    text.Format("IntelH264ToDIB: Starting H264 decode of %sframe", H264FrameKind(record.codec));
    LogImageDebug(text.c_str());
  }
  const int length = record.compressed.GetLength();
  const uint8_t* data = ArrayBytes(record.compressed);
  if (!data || length <= 0) {
    LogImageError("IntelH264ToDIB: Not enough image data");
    return false;
  }
  auto* decoder = static_cast<codecs::CH264Decoder*>(record.videoDecoder.get());
  bool startedByThisFrame = false;
  if (record.codec == kCodecH264Idr || !decoder) {
    if (!decoder && record.codec != kCodecH264Idr) {
      LogImageError("IntelH264ToDIB: First data must be an IDR");
      return false;
    }
    if (!decoder) {
      record.videoDecoder = std::make_unique<codecs::CH264Decoder>();
      decoder = static_cast<codecs::CH264Decoder*>(record.videoDecoder.get());
    }
    // Every IDR frame starts the stream afresh and is the decoder's initial data, except in a
    // stream that reorders its frames: a restart there would lose the pictures still held
    // back, so the IDR frame goes on through the running decoder, which starts anew at it.
    if (!decoder->HoldsPicturesBack()) {
      if (int status = decoder->Init(data, length); status != codecs::kStatusOk) {
        LogImageErrorF("IntelH264ToDIB: m_Decoder->Init failed (%d)", status);
        record.videoDecoder.reset();
        return false;
      }
      startedByThisFrame = true;
    }
  }
  codecs::SVideoInfo info;
  if (int status = decoder->GetInfo(info); status != codecs::kStatusOk) {
    LogImageErrorF("IntelH264ToDIB: m_Decoder->GetInfo failed (%d)", status);
    record.videoDecoder.reset();
    return false;
  }
  if (dimensionsOnly) {
    record.header.biWidth = info.Width;
    record.header.biHeight = info.Height;
    return true;
  }
  if (!startedByThisFrame) {
    int status;
    try {
      status = decoder->Decode(data, length);
    } catch (...) {
      LogImageError("IntelH264ToDIB: Catch Exception in m_Decoder->GetFrame");
      record.videoDecoder.reset();
      record.bitmap.Empty(false);
      return false;
    }
    if (status != codecs::kStatusOk && status != codecs::kStatusNotEnoughData) {
      record.videoDecoder.reset();
      LogImageErrorF("IntelH264ToDIB: m_Decoder->GetFrame failed (%d)", status);
      record.bitmap.Empty(false);
      return false;
    }
  }
  if (!decoder->HasPicture()) {
    // The decoder holds this frame's picture back; until one comes the last picture stays.
    pictureKept = true;
    return !record.bitmap.IsEmpty();
  }
  if (!TakeH264Picture(record, *decoder)) return false;
  if (debug) LogImageDebug("IntelH264ToDIB: Finished decoding and conversion");
  return true;
}

}  // namespace

bool IntelH264ToDIB(SDecodedFrame& record, bool dimensionsOnly) {
  bool pictureKept = false;
  return H264ToDib(record, dimensionsOnly, pictureKept);
}

bool FlushVideoDecoder(SDecodedFrame& record) {
  if (!record.videoDecoder || record.videoDecoder->GetStandard() != CVideoDecoder::EStandard::H264) return false;
  auto& decoder = static_cast<codecs::CH264Decoder&>(*record.videoDecoder);
  int status;
  try {
    status = decoder.Flush();
  } catch (...) {
    LogImageError("IntelH264ToDIB: Catch Exception in m_Decoder->GetFrame");
    status = codecs::kStatusError;
  }
  if (status == codecs::kStatusNotEnoughData) return false;  // nothing left: the last picture stays
  if (status != codecs::kStatusOk) {
    LogImageErrorF("IntelH264ToDIB: m_Decoder->GetFrame failed (%d)", status);
    record.videoDecoder.reset();
    return false;
  }
  if (!TakeH264Picture(record, decoder)) return false;
  return record.rotation == 0 || RotateImage(record.rotation, record);
}

bool GetMpeg4Dimensions(SDecodedFrame& record, int& width, int& height) {
  if (!IntelMpeg4ToDIB(record, true)) return false;
  width = record.header.biWidth;
  height = record.header.biHeight;
  return true;
}

bool GetH264Dimensions(SDecodedFrame& record, int& width, int& height) {
  if (!IntelH264ToDIB(record, true)) return false;
  width = record.header.biWidth;
  height = record.header.biHeight;
  return true;
}

void DeleteVideoDecoder(SDecodedFrame& record) { record.videoDecoder.reset(); }

void ResetVideoDecoder(SDecodedFrame& record) {
  if (record.codec >= kCodecMpeg4Intra && record.codec <= kCodecH264Predicted) {
    record.videoDecoder.reset();
  }
}

bool DecodeFrameByCodec(SDecodedFrame& record, bool& pictureKept) {
  pictureKept = false;
  switch (record.codec) {
    case kCodecJpeg:
      return IntelJpgToDIB(record);
    case kCodecMpeg4Intra:
    case kCodecMpeg4Predicted:
      return Mpeg4ToDib(record, false, pictureKept);
    case kCodecH264Idr:
    case kCodecH264Intra:
    case kCodecH264Predicted:
      return H264ToDib(record, false, pictureKept);
    default:  // wavelet pictures and anything else: no decoding step
      return true;
  }
}

bool DecodeFrameToDib(SDecodedFrame& record) {
  bool pictureKept = false;
  if (!DecodeFrameByCodec(record, pictureKept)) return false;
  return record.rotation == 0 || pictureKept || RotateImage(record.rotation, record);
}

bool GetVideoDimensions(SDecodedFrame& record, int& width, int& height) {
  switch (record.codec) {
    case kCodecMpeg4Intra:
    case kCodecMpeg4Predicted:
      return GetMpeg4Dimensions(record, width, height);
    case kCodecH264Idr:
    case kCodecH264Intra:
    case kCodecH264Predicted:
      return GetH264Dimensions(record, width, height);
    default:
      return true;
  }
}
