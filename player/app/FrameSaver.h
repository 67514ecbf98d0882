#pragma once
// Saving the picture on screen as a JPEG or Windows bitmap file (button 1021). The main dialog
// hands over a copy of the frame as the user sees it; the saver never reads the picture
// control or the engine. A JPEG goes out as recorded while the recorded bytes still show that
// picture, and is encoded from the picture otherwise.

#include <cstdint>
#include <string>
#include <vector>

#include "core/media/BitmapHeader.h"

class Dewarper;
class QWidget;
struct SObvCoreDecompressInfo;

// A copy of the movie file's current frame.
struct SSavedFrame {
  int32_t Codec = 8;  // 1 JPEG, 2 to 7 other formats; 0 and above 7 cannot be saved
  std::vector<uint8_t> Compressed;  // the recorded frame
  BITMAPINFOHEADER Header{};
  RGBQUAD Palette[256]{};
  std::vector<uint8_t> Bits;  // rows bottom-up, padded to 4 bytes, as shown
  // The picture differs from the recorded bytes: turned by 180 degrees against the recording
  // (Reverse Image, or the recording's own turn undone), or privacy masks drawn into it.
  bool Turned = false;
  bool Masked = false;
  std::string FileName;  // the movie file's name
  Dewarper* DewarperObject = nullptr;  // the dewarper that shows it, or null
};

// Copies a decoded picture with its recorded bytes into `frame` (the codec, the compressed
// frame, the header, the palette and the rows); false, leaving `frame` as it was, for a
// picture without rows or of a size no picture has.
bool CopyDecodedFrame(const SObvCoreDecompressInfo& picture, SSavedFrame* frame);
// The same without the rows, which `frame` keeps.
bool CopyDecodedFrameInfo(const SObvCoreDecompressInfo& picture, SSavedFrame* frame);

class CFrameSaver {
 public:
  // The save folder is the main dialog's: the initial folder of the save dialog, replaced by
  // the chosen file's folder.
  CFrameSaver(QWidget* mainDialog, std::string* saveFolder);

  // Button 1021: only while the engine is stopped (7) or paused (8); `frame` null when there
  // is no movie file or no decoder.
  void OnBnClickedSaveFrame(int engineState, const SSavedFrame* frame);
  void SaveFrameAs(const SSavedFrame& frame);

  // Writes the frame by the path's extension ("bmp", "jpg", "jpeg", any case); true when
  // every byte was written. A 704-pixel frame of 240 or 288 lines is doubled in height first.
  static bool SaveImageFile(const std::string& path, const SSavedFrame& frame, bool forceEncode, int quality);

 private:
  QWidget* m_MainDialog;
  std::string* m_SaveFolder;
};
