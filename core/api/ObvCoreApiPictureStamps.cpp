// The picture stamps of the movie-file interface: thumbnails of a series of ".cam" files.

#include <cstdint>

#include "core/api/ObvCoreApiMovieFile.h"
#include "core/api/ObvCoreDecoderMovie.h"
#include "core/api/ObvCoreReturnCodes.h"
#include "core/api/ObvCoreUtility.h"
#include "core/media/DecodedFrame.h"
#include "core/recordings/PictureStamps.h"

int32_t CObvCoreApiMovieFile::GetPictureStamps(std::vector<SObvCorePictureStamp>& list, const char* baseName,
                                               int32_t count, int32_t lastFileHint, int32_t maskOption) {
  ReleasePictureStamps(list);
  // The mask option travels as the window handle of the masked decoding.
  const auto maskWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(maskOption));
  std::vector<SPictureStamp> stamps = ::GetPictureStamps(baseName, count, lastFileHint, maskWindow);
  list.reserve(stamps.size());
  for (const SPictureStamp& stamp : stamps) {
    if (!stamp.Frame) continue;
    SObvCorePictureStamp& element = list.emplace_back();
    CObvCoreDecoderMovie::CopyDecompressInfo(*stamp.Frame, element.Info);
    CObvCoreUtility::TimeToApiTime(stamp.Time, element.Time);
    element.Index = stamp.Index;
  }
  return OBV_OK;
}

int32_t CObvCoreApiMovieFile::ReleasePictureStamps(std::vector<SObvCorePictureStamp>& list) {
  for (SObvCorePictureStamp& element : list) {
    // Every buffer of a stamp is its own array-new copy.
    delete[] element.Info.CompressedData;
    element.Info.CompressedData = nullptr;
    element.Info.CompressedLength = 0;
    delete[] element.Info.BitmapBits;
    element.Info.BitmapBits = nullptr;
    element.Info.Header.biSize = 0;
    element.Info.Header.biSizeImage = 0;
  }
  list.clear();
  return OBV_OK;
}
