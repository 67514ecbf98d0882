/*
 * Builds RIFF records in memory and writes them to a file at given offsets. Chunks are opened with
 * a size of 0 that is filled in when they are closed, so nested ones must be closed from the
 * inside out. The file remembers its first failed write and refuses later ones with the same
 * error.
 */
#include "platform/avi/RiffFile.h"

#include <algorithm>
#include <limits>

#include "platform/os/Error.h"

namespace avi {

void CRiffBytes::Put16(uint16_t value) {
  m_Bytes.push_back(static_cast<uint8_t>(value));
  m_Bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void CRiffBytes::Put32(uint32_t value) {
  Put16(static_cast<uint16_t>(value));
  Put16(static_cast<uint16_t>(value >> 16));
}

void CRiffBytes::PutZeros(size_t count) { m_Bytes.insert(m_Bytes.end(), count, 0); }

void CRiffBytes::PutBytes(const void* data, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  m_Bytes.insert(m_Bytes.end(), bytes, bytes + count);
}

size_t CRiffBytes::BeginChunk(uint32_t id) {
  Put32(id);
  Put32(0);
  return m_Bytes.size();
}

// The returned position lies before the list type, so the type counts towards the list's size.
size_t CRiffBytes::BeginList(uint32_t listType) {
  const size_t begun = BeginChunk(MakeFourCC('L', 'I', 'S', 'T'));
  Put32(listType);
  return begun;
}

// The size field is the 4 bytes before `begun`. Five bytes of data state size 5 and get one
// uncounted pad byte, though an enclosing list does count it.
void CRiffBytes::EndChunk(size_t begun) {
  const uint32_t size = static_cast<uint32_t>(m_Bytes.size() - begun);
  for (int i = 0; i < 4; ++i) m_Bytes[begun - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
  if (size % 2 != 0) m_Bytes.push_back(0);
}

void PutWaveFormat(CRiffBytes& bytes, const SWaveFormat& format) {
  bytes.Put16(format.FormatTag);
  bytes.Put16(format.Channels);
  bytes.Put32(format.SamplesPerSec);
  bytes.Put32(format.AvgBytesPerSec);
  bytes.Put16(format.BlockAlign);
  bytes.Put16(format.BitsPerSample);
  bytes.Put16(format.ExtraSize);
}

bool CRiffFile::Create(const std::string& path) {
  return m_File.Open(path, os::kGenericRead | os::kGenericWrite, os::kFileShareRead,
                     os::ECreationDisposition::CreateAlways);
}

bool CRiffFile::WriteAt(uint64_t offset, const void* data, size_t bytes) {
  const uint8_t* next = static_cast<const uint8_t*>(data);
  while (bytes > 0 && !m_Failed) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(bytes, std::numeric_limits<uint32_t>::max()));
    uint32_t written = 0;
    if (!m_File.WriteAt(offset, next, count, &written)) {
      m_Failed = true;
      m_FailureCode = os::GetLastError();
    }
    offset += count;
    next += count;
    bytes -= count;
  }
  // Later calls skip the loop and report the first error again.
  if (m_Failed) os::SetLastError(m_FailureCode);
  return !m_Failed;
}

bool CRiffFile::Seal(uint32_t form, uint64_t end) {
  // Flushed first, so the header cannot reach the disk ahead of the data it vouches for.
  if (!m_File.Flush()) return false;
  CRiffBytes header;
  header.Put32(MakeFourCC('R', 'I', 'F', 'F'));
  header.Put32(static_cast<uint32_t>(end - 8));
  header.Put32(form);
  return WriteAt(0, header.Data(), header.Size());
}

}  // namespace avi
