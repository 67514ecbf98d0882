/*
 * Parses criteria text into optional size limits and erases the image sizes that go beyond them.
 * The limits live in m_Criteria: setting an item replaces its entry, and filtering only reads them
 * while it edits the caller's list in place.
 */
#include "platform/resolution_filter/ResolutionFilterFacade.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plugins/base/LibraryDeviceRecords.h"

namespace {

struct SSizeLimit {
  int32_t Width = 0;
  int32_t Height = 0;
};

// Takes leading blanks and one number off the front of text, so the caller goes on with what
// follows: " 640,480" gives 640 and leaves ",480". A number too large for int32_t fails like text
// without digits.
bool ReadNumber(std::string_view& text, int32_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

// "width,height" with anything after it; a size of 0 or less is no limit.
std::optional<SSizeLimit> ParseSizeLimit(std::string_view text) {
  SSizeLimit limit;
  // "1280" fails here because nothing is left where the comma should be.
  if (!ReadNumber(text, limit.Width) || text.empty() || text.front() != ',') return std::nullopt;
  text.remove_prefix(1);
  if (!ReadNumber(text, limit.Height) || limit.Width <= 0 || limit.Height <= 0) return std::nullopt;
  return limit;
}

}  // namespace

struct CResolutionFilterFacade::SCriteria {
  std::string ModelName;
  std::optional<SSizeLimit> CaptureSize;
  std::optional<SSizeLimit> ImageMaxSize;
  bool Stedra = false;
};

CResolutionFilterFacade::CResolutionFilterFacade() : m_Criteria(std::make_unique<SCriteria>()) {}

CResolutionFilterFacade::~CResolutionFilterFacade() = default;

void CResolutionFilterFacade::Initialize(const std::string& modelName) {
  *m_Criteria = SCriteria();
  m_Criteria->ModelName = modelName;
}

void CResolutionFilterFacade::SetFilterItemCriteria(const std::string& item, const std::string& value) {
  if (item == "VideoCapSizeFilter") {
    // A value that does not parse stores no limit, which also clears one set earlier.
    m_Criteria->CaptureSize = ParseSizeLimit(value);
  } else if (item == "ImageMaxSizeFilter") {
    m_Criteria->ImageMaxSize = ParseSizeLimit(value);
  } else if (item == "StedraFilter") {
    m_Criteria->Stedra = value == "on";
  }
}

void CResolutionFilterFacade::GetFilteredResolutionList(std::vector<SLibDVideoCodecInfo>& codecs) {
  const auto exceeds = [](const std::optional<SSizeLimit>& limit, const SLibDResolution& size) {
    // One side too large is enough, and an equal side passes: under 1280,720 the size 1280x960
    // goes for its height alone.
    return limit && (size.width > limit->Width || size.height > limit->Height);
  };
  for (SLibDVideoCodecInfo& codec : codecs) {
    std::erase_if(codec.imageSizes, [&](const SLibDResolution& size) {
      return exceeds(m_Criteria->CaptureSize, size) || exceeds(m_Criteria->ImageMaxSize, size);
    });
  }
}
