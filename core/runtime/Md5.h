#pragma once
// MD5 (RFC 1321), for HTTP Digest authorisation and the metadata library.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/runtime/DataArray.h"

struct SMd5Context {
  uint32_t Count[2];   // number of bits hashed, low word first
  uint32_t State[4];   // A, B, C, D
  uint8_t Buffer[64];  // the block being filled
};

// The RFC 1321 steps: initial state, block transform, update, padding and length.
void Md5Init(SMd5Context* context);
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
void Md5Update(SMd5Context* context, const uint8_t* input, size_t length);
// Writes the 16-byte digest and wipes the context.
void Md5Final(uint8_t digest[16], SMd5Context* context);

// The 16-byte digest of the array's bytes.
CDataArray Md5Digest(const CDataArray& data);
// The digest as 32 lower-case hexadecimal digits.
std::string Md5HexString(const CDataArray& data);
// The same for a text's bytes without its terminator (null counts as empty).
std::string Md5HexString(const char* text);
