#pragma once
// Password-locked recordings: the key that a password gives and the check block that tells
// whether a password opens a file. The derivation and the marker are shared with every
// writer of locked files: changing either makes existing files unreadable.

#include <cstdint>

// The plaintext that the check data of every locked file begins with.
inline constexpr char kRecordingCheckMarker[] = "RecordingCheck";
inline constexpr int32_t kRecordingCheckMarkerLength = sizeof(kRecordingCheckMarker) - 1;

// Tag of the check block, the first header block of a locked file.
inline constexpr uint16_t kRecordingCheckTag = 0xFFFF;

// The AES-256-CBC key and initialisation vector of one password; wiped when destroyed.
struct SRecordingKey {
  SRecordingKey() = default;
  SRecordingKey(const SRecordingKey&) = delete;
  SRecordingKey& operator=(const SRecordingKey&) = delete;
  ~SRecordingKey();

  uint8_t Key[32] = {};
  uint8_t Iv[16] = {};
};

// Derives the key from the password's bytes; a null password is the empty one. False when
// no key could be derived.
bool DeriveRecordingKey(const char* password, SRecordingKey& key);

enum class ERecordingPasswordCheck {
  Opens,        // the file is not locked, or the password opens it
  DoesNotOpen,  // the file is locked and the password does not open it
  Unreadable,   // the file cannot be read (missing, short) or no key could be derived
};

// Reads the file at the UTF-8 path on its own (opened shared for reading) and tells whether
// the password (null: empty) opens it.
ERecordingPasswordCheck CheckRecordingPassword(const char* path, const char* password);
