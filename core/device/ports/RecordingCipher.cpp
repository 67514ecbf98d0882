#include "core/device/ports/RecordingCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "core/runtime/DataArray.h"
#include "core/runtime/FileRoutines.h"

namespace {

// Built-in key material: every locked file's key is derived with this salt, so its value is
// fixed by the files that exist.
constexpr unsigned char kRecordingKeySalt[8] = {'_', 'K', 'T', 'V', 'K', 'T', 'V', '_'};
constexpr int kRecordingKeyIterations = 2048;

constexpr int32_t kFileHeaderSize = 8;
constexpr int32_t kCheckBlockHeaderSize = 6;

constexpr uint32_t kCipherBlock = 16;

// Deciphers whole blocks as they are, padding included.
bool DecipherBlocks(const SRecordingKey& key, const uint8_t* iv, const uint8_t* data, int length, uint8_t* out) {
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return false;
  int updated = 0;
  int finished = 0;
  const bool deciphered = EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.Key, iv) == 1 &&
                          EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                          EVP_DecryptUpdate(context, out, &updated, data, length) == 1 &&
                          EVP_DecryptFinal_ex(context, out + updated, &finished) == 1;
  EVP_CIPHER_CTX_free(context);
  return deciphered && updated + finished == length;
}

// True when check data of `length` bytes deciphers as a whole (its padding is sound) and its
// plaintext begins with the marker. In CBC mode a block needs only the one before it, so the
// first block and the last two stand for the whole: a damaged length is never read in full.
bool CheckDataOpens(const uint8_t (&first)[kCipherBlock], const uint8_t (&tail)[2 * kCipherBlock], uint32_t length,
                    const SRecordingKey& key) {
  if (length == 0 || length % kCipherBlock != 0) return false;
  uint8_t plainFirst[kCipherBlock];
  uint8_t plainTail[2 * kCipherBlock];
  const int tailLength = length > kCipherBlock ? 2 * kCipherBlock : kCipherBlock;
  // Of two tail blocks only the second deciphers right: its predecessor stands in for the IV.
  const bool deciphered = DecipherBlocks(key, key.Iv, first, kCipherBlock, plainFirst) &&
                          DecipherBlocks(key, key.Iv, tail, tailLength, plainTail);
  const uint8_t* last = plainTail + tailLength - kCipherBlock;
  const uint32_t padding = last[kCipherBlock - 1];
  bool padded = deciphered && padding >= 1 && padding <= kCipherBlock;
  for (uint32_t i = kCipherBlock - padding; padded && i < kCipherBlock; ++i) padded = last[i] == padding;
  const bool opens = padded && length - padding >= static_cast<uint32_t>(kRecordingCheckMarkerLength) &&
                     std::memcmp(plainFirst, kRecordingCheckMarker, kRecordingCheckMarkerLength) == 0;
  OPENSSL_cleanse(plainFirst, sizeof(plainFirst));
  OPENSSL_cleanse(plainTail, sizeof(plainTail));
  return opens;
}

}  // namespace

SRecordingKey::~SRecordingKey() {
  OPENSSL_cleanse(Key, sizeof(Key));
  OPENSSL_cleanse(Iv, sizeof(Iv));
}

bool DeriveRecordingKey(const char* password, SRecordingKey& key) {
  // OpenSSL derives nothing from a null data pointer: the missing password is passed as "".
  const char* text = password != nullptr ? password : "";
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(INT_MAX)) return false;
  return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), kRecordingKeySalt, reinterpret_cast<const unsigned char*>(text),
                        static_cast<int>(length), kRecordingKeyIterations, key.Key, key.Iv) > 0;
}

ERecordingPasswordCheck CheckRecordingPassword(const char* path, const char* password) {
  os::CFile file = CreateFileUtf8(path, os::kGenericRead, os::kFileShareRead, os::ECreationDisposition::OpenExisting);
  if (!file.IsOpen()) return ERecordingPasswordCheck::Unreadable;
  // The file header is not checked here, only the block that follows it.
  constexpr uint32_t kStartSize = kFileHeaderSize + kCheckBlockHeaderSize;
  CDataArray start(kStartSize, 0, kStartSize);
  uint32_t read = 0;
  if (!file.ReadAt(0, start.GetData(), kStartSize, &read) || read != kStartSize)
    return ERecordingPasswordCheck::Unreadable;
  if (start.GetLittleEndianWord(kFileHeaderSize) != kRecordingCheckTag) return ERecordingPasswordCheck::Opens;

  const uint32_t length = start.GetLittleEndianDword(kFileHeaderSize + 2);
  uint64_t size = 0;
  if (!file.GetSize(&size) || size < kStartSize || length > size - kStartSize)
    return ERecordingPasswordCheck::Unreadable;
  uint8_t first[kCipherBlock] = {};
  uint8_t tail[2 * kCipherBlock] = {};
  if (length >= kCipherBlock) {
    const uint32_t tailLength = length >= 2 * kCipherBlock ? 2 * kCipherBlock : kCipherBlock;
    if (!file.ReadAt(kStartSize, first, kCipherBlock, &read) || read != kCipherBlock ||
        !file.ReadAt(uint64_t{kStartSize} + length - tailLength, tail, tailLength, &read) || read != tailLength)
      return ERecordingPasswordCheck::Unreadable;
  }
  SRecordingKey key;
  if (!DeriveRecordingKey(password, key)) return ERecordingPasswordCheck::Unreadable;
  return CheckDataOpens(first, tail, length, key) ? ERecordingPasswordCheck::Opens : ERecordingPasswordCheck::DoesNotOpen;
}
