/*
 * Searches received bytes for the camera position text, treating them as text that ends at the
 * first zero byte or at the given length.
 */
#include "plugins/net/StreamUnits.h"

#include <cstring>
#include <string_view>

namespace plugins {

namespace {

constexpr std::string_view kCameraPositionKey = "CamPos: ";
constexpr size_t kCameraPositionLength = 24;

}  // namespace

bool FindCameraPosition(const unsigned char* data, size_t length, std::string& text) {
  // memchr must not be given a null pointer, even with a length of 0.
  if (data == nullptr) return false;
  const void* zero = std::memchr(data, 0, length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const unsigned char*>(zero) - data);
  const std::string_view searched(reinterpret_cast<const char*>(data), length);
  const size_t at = searched.find(kCameraPositionKey);
  if (at == std::string_view::npos) return false;
  text = std::string(searched.substr(at, kCameraPositionLength));
  return true;
}

}  // namespace plugins
