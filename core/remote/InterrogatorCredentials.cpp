/*
 * Keeps one set of interrogator credentials for the process, handed out and replaced as copies
 * under a mutex, and encrypts text properties on their way into XML. SealSecret and UnsealSecret
 * use AES-256-GCM with a key that SettingsKey reads from the current user's registry store or
 * creates there. CSealedTextProperty seals its value when writing; when reading it opens the kept
 * text and passes it to the base property in a temporary element. A value sealed under one key
 * cannot be opened with another.
 */
#include "core/remote/InterrogatorCredentials.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/runtime/CheckedMutex.h"
#include "core/runtime/LogRouter.h"
#include "core/runtime/StructuredElement.h"
#include "platform/os/Random.h"
#include "platform/os/RegistryStore.h"

namespace {

// Tells a sealed value from plain text when it is read back, so changing it would make values
// already kept read as plain text.
constexpr const char kSealedPrefix[] = "sealed:";
constexpr size_t kKeySize = 32;
// This is the default nonce length of GCM in OpenSSL, which is why no call sets it. Another size
// would need one.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char kKeyPath[] = "Software\\Corvell\\Corvell Reelvant\\Remote PC";
constexpr const char kKeyName[] = "Settings Key";

// Two lower-case digits a byte, so 10 becomes "0a". FromHex takes no capitals, so the two must
// change together.
std::string ToHex(const unsigned char* bytes, size_t count) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// Fails on an odd length or a character outside 0-9 and a-f, and may then leave part of the result
// in `bytes`. Empty text succeeds with no bytes. "1f" gives 1 * 16 + 15 = 31.
bool FromHex(const std::string& text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const char c = text[j];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes += static_cast<char>(value);
  }
  return true;
}

// The user's key, made and kept on first use; false when the store cannot give one.
bool SettingsKey(std::string& key) {
  static CCheckedMutex mutex{"interrogator settings key"};
  // Held from the read to the write, so two threads on first use cannot each make a key and
  // overwrite the other's.
  TCheckedLock guard(mutex);
  os::CRegistryStore& store = os::CRegistryStore::Get(os::ERegistryRoot::CurrentUser);
  std::string text;
  // A key that is present but malformed is an error and is not replaced: a new one could not open
  // what was sealed before. A good one is 64 hex digits, for 32 bytes.
  if (store.ReadString(kKeyPath, kKeyName, &text)) return FromHex(text, key) && key.size() == kKeySize;
  unsigned char bytes[kKeySize];
  if (!os::GetRandomBytes(bytes, sizeof bytes)) return false;
  // The key is handed out only once it is written. Sealing with a key that was not kept would make
  // the value unreadable in the next run.
  if (!store.CreateKey(kKeyPath) || !store.WriteString(kKeyPath, kKeyName, ToHex(bytes, sizeof bytes))) return false;
  key.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return true;
}

using FCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The pointer reaches into `text` and is valid only while that string lives unchanged.
const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

SInterrogatorCredentials StartValues() {
  SInterrogatorCredentials values;
  values.UserName = "pelor";
  values.Password = "pelor";
  return values;
}

// Built on first use, so an interrogator constructed during start-up finds it ready.
struct SCredentialStore {
  CCheckedMutex Mutex{"interrogator credentials"};
  SInterrogatorCredentials Values = StartValues();
};

SCredentialStore& Store() {
  static SCredentialStore store;
  return store;
}

}  // namespace

// Returns a copy, so a later change does not reach a caller that already has its values.
SInterrogatorCredentials GetInterrogatorCredentials() {
  SCredentialStore& store = Store();
  TCheckedLock guard(store.Mutex);
  return store.Values;
}

// User name and password change under one lock, so a reader never gets the name of one set with
// the password of another.
void SetInterrogatorCredentials(const SInterrogatorCredentials& credentials) {
  SCredentialStore& store = Store();
  TCheckedLock guard(store.Mutex);
  store.Values = credentials;
}

void ResetInterrogatorCredentials() { SetInterrogatorCredentials(StartValues()); }

// Returns "sealed:" and then nonce, tag and ciphertext in hex, or an empty string on failure. Even
// an empty secret gives 7 + 24 + 32 = 63 characters, so empty cannot be mistaken for a result;
// "abc" gives 69.
CStdStr SealSecret(const CStdStr& secret) {
  std::string key;
  unsigned char nonce[kNonceSize];
  // A new nonce for each call, since GCM must not use one twice with the same key. The same secret
  // therefore seals to different text each time.
  if (!SettingsKey(key) || !os::GetRandomBytes(nonce, sizeof nonce)) return CStdStr();
  FCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // GCM output is as long as its input. The spare 16 bytes are cut off again below, by the lengths
  // OpenSSL reports.
  std::string sealed(secret.size() + 16, '\0');
  unsigned char tag[kTagSize];
  int length = 0;
  int final = 0;
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // The order matters: the tag exists only after the final step, so it is fetched last.
  if (context == nullptr ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &length, Bytes(secret), static_cast<int>(secret.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + length, &final) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
    return CStdStr();
  sealed.resize(static_cast<size_t>(length + final));
  return kSealedPrefix + ToHex(nonce, sizeof nonce) + ToHex(tag, sizeof tag) + ToHex(Bytes(sealed), sealed.size());
}

// On false `secret` is left as it was.
bool UnsealSecret(const CStdStr& kept, CStdStr& secret) {
  // Text without the prefix is taken as an unsealed value and returned unchanged, with success.
  if (kept.rfind(kSealedPrefix, 0) != 0) {
    secret = kept;
    return true;
  }
  std::string bytes;
  std::string key;
  // Nonce and tag need 28 bytes. Exactly 28 is accepted, being a sealed empty secret.
  if (!FromHex(kept.substr(sizeof kSealedPrefix - 1), bytes) || bytes.size() < kNonceSize + kTagSize ||
      !SettingsKey(key))
    return false;
  const std::string nonce = bytes.substr(0, kNonceSize);
  std::string tag = bytes.substr(kNonceSize, kTagSize);
  const std::string sealed = bytes.substr(kNonceSize + kTagSize);
  FCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string plain(sealed.size() + 16, '\0');
  int length = 0;
  int final = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // The tag must be set before the final step, which compares it and fails if the key, nonce or
  // ciphertext differs. Until then the decrypted bytes are unverified, so they stay in `plain` and
  // reach `secret` only after this check.
  if (context == nullptr ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &length, Bytes(sealed), static_cast<int>(sealed.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &final) != 1)
    return false;
  plain.resize(static_cast<size_t>(length + final));
  secret = CStdStr(plain);
  return true;
}

// Returns false so that a caller can log and fail in one statement.
bool CSealedTextProperty::LogRefused(const CStdStr& text) const {
  CLogRouter::GetInstance()->Log(GetOwner(), text.c_str(), eLogError);
  return false;
}

bool CSealedTextProperty::XmlExchange(CStructuredElement& element, bool write) {
  const CStdStr name = GetName();
  if (write) {
    if (!IsPersistent()) return false;
    const CStdStr sealed = SealSecret(GetValue());
    // Nothing is added to the element on failure, so the clear text is not written in place of the
    // sealed one.
    if (sealed.empty()) return LogRefused("XmlExchange: No key to seal " + name + " with; it is not kept");
    element.AddChild(CStructuredElement(name.c_str(), sealed.c_str()));
    return true;
  }
  const CStructuredElement* child = element.FindChild(name.c_str());
  // With no child of this name the base class gets the original element and decides what absence
  // means.
  if (child == nullptr) return TProperty<CStdStr>::XmlExchange(element, false);
  CStdStr secret;
  // The base class is not called here, so the unreadable text never becomes the property's value.
  if (!UnsealSecret(child->GetText(), secret))
    return LogRefused("XmlExchange: The kept " + name + " does not open with this user's key; it is ignored");
  // The base class reads clear text from this local copy, and the caller's element keeps the
  // sealed form.
  CStructuredElement opened(element.GetName().c_str());
  opened.AddChild(CStructuredElement(name.c_str(), secret.c_str()));
  return TProperty<CStdStr>::XmlExchange(opened, false);
}

// The same exchange as XmlExchange, with an attribute in place of a child element. `force` is
// passed to the base class when reading and has no effect on writing: a property that is not
// persistent is still left out.
bool CSealedTextProperty::XmlExchangeAttribute(CStructuredElement& element, bool write, bool force) {
  const CStdStr name = GetName();
  if (write) {
    if (!IsPersistent()) return false;
    const CStdStr sealed = SealSecret(GetValue());
    if (sealed.empty()) return LogRefused("XmlExchangeAttribute: No key to seal " + name + " with; it is not kept");
    element.AddAttribute(name.c_str(), sealed.c_str());
    return true;
  }
  const CStructuredAttribute* attribute = element.FindAttribute(name.c_str());
  if (attribute == nullptr) return TProperty<CStdStr>::XmlExchangeAttribute(element, false, force);
  CStdStr secret;
  if (!UnsealSecret(attribute->GetValue(), secret))
    return LogRefused("XmlExchangeAttribute: The kept " + name +
                      " does not open with this user's key; it is ignored");
  CStructuredElement opened(element.GetName().c_str());
  opened.AddAttribute(name.c_str(), secret.c_str());
  return TProperty<CStdStr>::XmlExchangeAttribute(opened, false, force);
}
