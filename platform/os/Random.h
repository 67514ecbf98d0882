#pragma once
// Random bytes from the system's cryptographic generator.

#include <cstddef>

namespace os {

// Fills the buffer; false (last error set) only when the generator cannot be read.
bool GetRandomBytes(void* buffer, size_t count);

}  // namespace os
