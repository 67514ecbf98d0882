/*
 * Saves one decoded frame as a bitmap or a JPEG. CopyDecodedFrame takes the frame out of the
 * decoder's record; SaveFrameAs asks for a path and hands over to SaveImageFile. There a working
 * copy of the picture goes through row doubling and dewarping before it is written, each step
 * keeping header and rows in agreement. A JPEG frame that needs no change skips this and is
 * written with its original compressed bytes.
 */
#include "player/app/FrameSaver.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <QWidget>

#include "core/api/ObvCoreDecompressInfo.h"
#include "core/media/ImageCodec.h"
#include "core/media/PictureSize.h"
#include "platform/os/File.h"
#include "platform/ui/CommonDialogs.h"
#include "player/app/ExportStrings.h"
#include "player/app/export/Dewarper.h"
#include "player/app/export/ExportJob.h"
#include "player/engine/PlayerState.h"

namespace {

// The picture being written: header, palette and rows, changed by the steps before writing.
struct SPicture {
  BITMAPINFOHEADER Header{};
  // Points into the saved frame and owns nothing, so the frame has to outlive the picture.
  const RGBQUAD* Palette = nullptr;
  std::vector<uint8_t> Bits;
};

// A negative biHeight marks a picture stored top row first, so the row count is its absolute
// value.
int Rows(const BITMAPINFOHEADER& header) { return std::abs(header.biHeight); }

uint32_t ImageSize(const BITMAPINFOHEADER& header) {
  return static_cast<uint32_t>(BitmapStride(header.biWidth, header.biBitCount) * Rows(header));
}

// Half-height frames of the analogue standards are shown at full height: each row twice.
void DoubleHalfHeight(SPicture& picture) {
  const BITMAPINFOHEADER& header = picture.Header;
  // Only 704 x 240 and 704 x 288 qualify; they become 704 x 480 and 704 x 576.
  if (header.biWidth != 704 || (Rows(header) != 240 && Rows(header) != 288)) return;
  const size_t stride = static_cast<size_t>(BitmapStride(header.biWidth, header.biBitCount));
  std::vector<uint8_t> doubled(stride * Rows(header) * 2);
  for (int y = 0; y < Rows(header); ++y) {
    std::memcpy(&doubled[stride * (2 * y)], &picture.Bits[stride * y], stride);
    std::memcpy(&doubled[stride * (2 * y + 1)], &picture.Bits[stride * y], stride);
  }
  picture.Bits = std::move(doubled);
  // The height changes only after the copying, because header refers to this same structure and
  // the loop counts its rows. Doubling keeps the sign and with it the row order.
  picture.Header.biHeight *= 2;
  picture.Header.biSizeImage = ImageSize(picture.Header);
}

// True when the dewarper made a picture of its own (24 bits, rows padded again for the file).
bool DewarpPicture(SPicture& picture, Dewarper& dewarper) {
  // Pictures of 8 or 32 bits are not dewarped and go on as they are.
  if (picture.Header.biBitCount != 24) return false;
  RECT place{0, 0, picture.Header.biWidth, Rows(picture.Header)};
  dewarper.SetInputSize(place);
  const uint8_t* output = nullptr;
  int width = picture.Header.biWidth;
  int height = Rows(picture.Header);
  // On failure the picture has not been touched yet, so the caller can still write it undewarped.
  if (!dewarper.Dewarp(picture.Bits.data(), &output, &width, &height, &place) || output == nullptr || width <= 0 ||
      height <= 0) {
    return false;
  }
  const size_t stride = static_cast<size_t>(BitmapStride(width, 24));
  std::vector<uint8_t> bits(stride * height, 0);
  // The dewarper's rows follow each other without padding, while bitmap rows fill up to a multiple
  // of 4 bytes: at width 101 a row is 303 bytes in the output and 304 in the file.
  for (int y = 0; y < height; ++y) std::memcpy(&bits[stride * y], output + static_cast<size_t>(width) * 3 * y, width * 3);
  picture.Bits = std::move(bits);
  picture.Header.biWidth = width;
  picture.Header.biHeight = height;
  picture.Header.biBitCount = 24;
  picture.Header.biCompression = BI_RGB;
  picture.Header.biClrUsed = 0;
  picture.Header.biSizeImage = ImageSize(picture.Header);
  return true;
}

bool WriteAll(os::CFile& file, const void* data, size_t count) {
  uint32_t written = 0;
  // A short write counts as a failure, as on a full disk.
  return file.Write(data, static_cast<uint32_t>(count), &written) && written == count;
}

bool WriteBitmap(os::CFile& file, const SPicture& picture) {
  const BITMAPINFOHEADER& header = picture.Header;
  // An 8-bit picture carries 256 colours of 4 bytes, a bit-field picture three 4-byte masks; both
  // are taken from the start of the palette array.
  const uint32_t paletteBytes = header.biBitCount == 8 ? 1024 : header.biCompression == BI_BITFIELDS ? 12 : 0;
  const uint32_t image = header.biSizeImage;
  BITMAPFILEHEADER fileHeader{};
  fileHeader.bfType = 0x4D42;  // "BM"
  // 54 is the 14-byte file header plus the 40-byte info header. A 704 x 480 picture of 24 bits has
  // 1,013,760 bytes of rows and so makes a file of 1,013,814.
  fileHeader.bfSize = 54 + paletteBytes + image;
  fileHeader.bfOffBits = 54 + paletteBytes;
  return WriteAll(file, &fileHeader, sizeof fileHeader) && WriteAll(file, &header, sizeof header) &&
         WriteAll(file, picture.Palette, paletteBytes) && WriteAll(file, picture.Bits.data(), image);
}

// The picture in 24 bits, as the encoder takes it.
void ToColour(SPicture& picture) {
  if (picture.Header.biBitCount != 8) return;
  const BITMAPINFOHEADER& header = picture.Header;
  const size_t from = static_cast<size_t>(BitmapStride(header.biWidth, 8));
  const size_t to = static_cast<size_t>(BitmapStride(header.biWidth, 24));
  std::vector<uint8_t> bits(to * Rows(header), 0);
  for (int y = 0; y < Rows(header); ++y) {
    for (int x = 0; x < header.biWidth; ++x) {
      // Each byte of an 8-bit row is an index into the palette; the colour is stored blue first,
      // as 24-bit bitmaps have it.
      const RGBQUAD& colour = picture.Palette[picture.Bits[from * y + x]];
      uint8_t* pixel = &bits[to * y + x * 3];
      pixel[0] = colour.rgbBlue;
      pixel[1] = colour.rgbGreen;
      pixel[2] = colour.rgbRed;
    }
  }
  picture.Bits = std::move(bits);
  picture.Header.biBitCount = 24;
  picture.Header.biClrUsed = 0;
  picture.Header.biSizeImage = ImageSize(picture.Header);
}

bool WriteJpeg(os::CFile& file, const SSavedFrame& frame, SPicture& picture, bool encode, int quality) {
  // Writing the recorded bytes avoids the loss of a second compression; picture may be empty in
  // this case.
  if (!encode) return WriteAll(file, frame.Compressed.data(), frame.Compressed.size());
  ToColour(picture);
  SDecodedFrame record;
  record.codec = kCodecJpeg;
  record.header = picture.Header;
  const int size = static_cast<int>(picture.Bits.size());
  record.bitmap = CDataArray(picture.Bits.data(), size, size);
  if (!IntelDIBToJpg(record, quality)) return false;
  return WriteAll(file, ArrayBytes(record.compressed), static_cast<size_t>(record.compressed.GetLength()));
}

}  // namespace

// Copies all but the rows, leaving Bits as it was; CopyDecodedFrame adds those. File name, mask,
// turn and dewarper are not set here either and stay the caller's business.
bool CopyDecodedFrameInfo(const SObvCoreDecompressInfo& picture, SSavedFrame* frame) {
  const BITMAPINFOHEADER& header = picture.Header;
  const int rows = Rows(header);
  // Checked before the first assignment, so a refused picture leaves the frame unchanged. The size
  // check also comes before CopyDecodedFrame computes a byte count from the dimensions.
  if (picture.BitmapBits == nullptr || header.biBitCount != 24 || !IsSanePictureSize(header.biWidth, rows)) return false;
  frame->Codec = picture.Codec;
  // Cleared first, so that a reused frame does not keep the compressed data of an earlier picture.
  frame->Compressed.clear();
  if (picture.CompressedData != nullptr && picture.CompressedLength > 0) {
    frame->Compressed.assign(picture.CompressedData, picture.CompressedData + picture.CompressedLength);
  }
  frame->Header = header;
  std::copy(std::begin(picture.Palette), std::end(picture.Palette), std::begin(frame->Palette));
  return true;
}

bool CopyDecodedFrame(const SObvCoreDecompressInfo& picture, SSavedFrame* frame) {
  if (!CopyDecodedFrameInfo(picture, frame)) return false;
  frame->Bits.assign(picture.BitmapBits, picture.BitmapBits + ImageSize(picture.Header));
  return true;
}

CFrameSaver::CFrameSaver(QWidget* mainDialog, std::string* saveFolder)
    : m_MainDialog(mainDialog), m_SaveFolder(saveFolder) {}

void CFrameSaver::OnBnClickedSaveFrame(int engineState, const SSavedFrame* frame) {
  if ((engineState == STOPED || engineState == PAUSED) && frame != nullptr) SaveFrameAs(*frame);
}

void CFrameSaver::SaveFrameAs(const SSavedFrame& frame) {
  if (frame.Codec < 1 || frame.Codec > 7) return;
  const bool force = frame.Masked || frame.Codec == 2 || frame.Codec == 4;
  const std::string name = FileNamePart(frame.FileName);
  const size_t dot = name.rfind('.');

  ui::SSaveFileOptions options;
  options.Title = "Save Frame As File";
  options.InitialFolder = *m_SaveFolder;
  options.DefaultName = dot == std::string::npos ? name : name.substr(0, dot);
  options.DefaultExtension = "jpg";
  options.Filter = "JPEG Files (*.jpg)|*.jpg|Windows Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*||";
  options.PromptOverwrite = true;
  std::string path;
  if (!ui::GetSaveFileName(m_MainDialog, options, &path)) return;
  if (!SaveImageFile(path, frame, force, 90)) {
    CStdStr text;
    text.Format(LoadExportString(2019).c_str(), path.c_str());
    const std::string title = m_MainDialog != nullptr ? m_MainDialog->windowTitle().toStdString() : std::string();
    ui::MessageBox(m_MainDialog, text, title, ui::MB_OK | ui::MB_ICONERROR);
  }
  // Only a cancelled dialog leaves the save folder as it was; after a failed save the chosen
  // folder is still remembered.
  const size_t last = path.find_last_of("/\\");
  if (last != std::string::npos) *m_SaveFolder = path.substr(0, last + 1);
}

bool CFrameSaver::SaveImageFile(const std::string& path, const SSavedFrame& frame, bool forceEncode, int quality) {
  const size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  // The cast to unsigned char matters: tolower is undefined for the negative values that non-ASCII
  // bytes can have as char.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool bitmap = extension == "bmp";
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  // Refused before the file is touched, so that an existing file of that name stays whole.
  if (!bitmap && !(jpeg && !frame.Compressed.empty())) return false;

  // The recorded bytes serve only if they are a JPEG of exactly what is shown; a turned or masked
  // picture has to be compressed anew from its rows.
  bool encode = forceEncode || frame.Codec != kCodecJpeg || frame.Turned || frame.Masked;
  SPicture picture;
  // An unchanged JPEG never needs the decoded rows, so they are neither copied nor checked for it.
  if (bitmap || encode || frame.DewarperObject != nullptr) {
    picture.Header = frame.Header;
    picture.Palette = frame.Palette;
    picture.Bits = frame.Bits;
    const int bits = picture.Header.biBitCount;
    // The order of the tests counts: ImageSize multiplies the dimensions only after they have
    // passed the size check. The last test keeps later steps from reading past the end of the
    // rows.
    if (!IsSanePictureSize(picture.Header.biWidth, Rows(picture.Header)) || (bits != 8 && bits != 24 && bits != 32) ||
        picture.Bits.size() < ImageSize(picture.Header)) {
      return false;
    }
    // The header's own value may be 0 for uncompressed pictures, and WriteBitmap takes the byte
    // count from this field.
    picture.Header.biSizeImage = ImageSize(picture.Header);
    DoubleHalfHeight(picture);
    // Dewarping comes after the doubling, so the dewarper gets the full height. Once it has made a
    // picture, the recorded bytes no longer match and encoding is required; if it made none, they
    // can still be written.
    if (frame.DewarperObject != nullptr && DewarpPicture(picture, *frame.DewarperObject)) encode = true;
  }

  os::CFile file;
  // CreateAlways empties an existing file, so the checks on format and picture come before this
  // point.
  if (!file.Open(path, os::kGenericWrite, 0, os::ECreationDisposition::CreateAlways)) return false;
  return bitmap ? WriteBitmap(file, picture) : WriteJpeg(file, frame, picture, encode, quality);
}
