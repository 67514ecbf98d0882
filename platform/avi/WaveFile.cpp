/*
 * Writes a WAVE file by putting the sound at its final place, from byte 46 on, and the headers
 * before it at Close. The running byte count gives both the offset of the next write and the sizes
 * in the headers. Create checks the format first, so a file object exists only with a format it
 * can state.
 */
#include "platform/avi/WaveFile.h"

#include "platform/avi/RiffFile.h"
#include "platform/os/Error.h"

namespace avi {

namespace {

// "fmt " with the format record, then the "data" chunk header; the sound follows.
constexpr uint64_t kDataOffset = kRiffHeaderBytes + 8 + kWaveFormatBytes + 8;

}  // namespace

CWaveFile::CWaveFile(const SWaveFormat& format) : m_File(std::make_unique<CRiffFile>()), m_Format(format) {}

CWaveFile::~CWaveFile() = default;

bool CWaveFile::Create(const std::string& path, const SWaveFormat& format, std::unique_ptr<CWaveFile>& file) {
  file.reset();
  if (format.Channels == 0 || format.SamplesPerSec == 0 || format.BlockAlign == 0 || format.ExtraSize != 0) {
    os::SetLastError(os::kErrorInvalidParameter);
    return false;
  }
  std::unique_ptr<CWaveFile> created(new CWaveFile(format));
  if (!created->m_File->Create(path)) return false;
  file = std::move(created);
  return true;
}

// The count grows only after a successful write. The limit check runs before anything is written,
// so a refused call can be followed by a smaller one.
bool CWaveFile::Write(const void* data, uint32_t bytes) {
  if (m_Closed) {
    os::SetLastError(os::kErrorInvalidHandle);
    return false;
  }
  // The data's pad byte comes on top at Close.
  if (kDataOffset + m_DataBytes + bytes + 1 > kMaxRiffFileBytes) {
    os::SetLastError(os::kErrorFileTooLarge);
    return false;
  }
  if (!m_File->WriteAt(kDataOffset + m_DataBytes, data, bytes)) return false;
  m_DataBytes += bytes;
  return true;
}

bool CWaveFile::Close() {
  if (m_Closed) {
    os::SetLastError(os::kErrorInvalidHandle);
    return false;
  }
  m_Closed = true;
  bool done = false;
  if (m_File->Failed()) {
    os::SetLastError(m_File->FailureCode());
  } else {
    CRiffBytes headers;
    const size_t format = headers.BeginChunk(MakeFourCC('f', 'm', 't', ' '));
    PutWaveFormat(headers, m_Format);
    headers.EndChunk(format);
    headers.Put32(MakeFourCC('d', 'a', 't', 'a'));
    headers.Put32(static_cast<uint32_t>(m_DataBytes));
    const uint8_t pad = 0;
    const uint64_t padBytes = m_DataBytes % 2;
    // Each step runs only if the one before succeeded, with Seal last. Five bytes of sound put the
    // pad at byte 51 and end the file at 52, while the "data" size stays 5.
    done = (padBytes == 0 || m_File->WriteAt(kDataOffset + m_DataBytes, &pad, 1)) &&
           m_File->WriteAt(kRiffHeaderBytes, headers.Data(), headers.Size()) &&
           m_File->Seal(MakeFourCC('W', 'A', 'V', 'E'), kDataOffset + m_DataBytes + padBytes);
  }
  m_File->Close();
  return done;
}

}  // namespace avi
