#include "core/device/RecordingCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/runtime/DataArray.h"
#include "core/runtime/FileRoutines.h"

namespace {

// Built-in key material: every locked file's key is derived with this salt, so its value is
// fixed by the files that exist.
constexpr unsigned char kRecordingKeySalt[8] = {'_', 'K', 'T', 'V', 'K', 'T', 'V', '_'};
constexpr int kRecordingKeyIterations = 2048;

constexpr int32_t kFileHeaderSize = 8;
constexpr int32_t kBlockHeaderSize = 6;

// Deciphers the check data in one run; true when all of it deciphered and the plaintext
// begins with the marker.
bool CheckDataOpens(const std::vector<uint8_t>& check, const SRecordingKey& key) {
  if (check.size() > static_cast<size_t>(INT_MAX - EVP_MAX_BLOCK_LENGTH)) return false;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return false;
  std::vector<uint8_t> plaintext(check.size() + EVP_MAX_BLOCK_LENGTH);
  int updated = 0;
  int finished = 0;
  const bool deciphered =
      EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.Key, key.Iv) == 1 &&
      EVP_DecryptUpdate(context, plaintext.data(), &updated, check.data(), static_cast<int>(check.size())) == 1 &&
      EVP_DecryptFinal_ex(context, plaintext.data() + updated, &finished) == 1;
  EVP_CIPHER_CTX_free(context);
  return deciphered && updated + finished >= kRecordingCheckMarkerLength &&
         std::memcmp(plaintext.data(), kRecordingCheckMarker, kRecordingCheckMarkerLength) == 0;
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
  constexpr uint32_t kStartSize = kFileHeaderSize + kBlockHeaderSize;
  CDataArray start(kStartSize, 0, kStartSize);
  uint32_t read = 0;
  if (!file.ReadAt(0, start.GetData(), kStartSize, &read) || read != kStartSize)
    return ERecordingPasswordCheck::Unreadable;
  if (start.GetLittleEndianWord(kFileHeaderSize) != kRecordingCheckTag) return ERecordingPasswordCheck::Opens;

  const uint32_t length = start.GetLittleEndianDword(kFileHeaderSize + 2);
  uint64_t size = 0;
  if (!file.GetSize(&size) || size < kStartSize || length > size - kStartSize)
    return ERecordingPasswordCheck::Unreadable;
  std::vector<uint8_t> check(length);
  if (length > 0 && (!file.ReadAt(kStartSize, check.data(), length, &read) || read != length)) {
    return ERecordingPasswordCheck::Unreadable;
  }
  SRecordingKey key;
  if (!DeriveRecordingKey(password, key)) return ERecordingPasswordCheck::Unreadable;
  return CheckDataOpens(check, key) ? ERecordingPasswordCheck::Opens : ERecordingPasswordCheck::DoesNotOpen;
}
