#pragma once
// The user name and password a new remote PC interrogator starts with ("User Name" and
// "Password"). A setting of the application, not a constant of the device: the
// application replaces it, normally once before it creates its interrogators; an
// interrogator takes it when it is constructed. Any thread.

#include "core/runtime/StdStr.h"
#include "core/runtime/TypedProperty.h"

struct SInterrogatorCredentials {
  CStdStr UserName;
  CStdStr Password;
};

SInterrogatorCredentials GetInterrogatorCredentials();
void SetInterrogatorCredentials(const SInterrogatorCredentials& credentials);
// Back to the values a process starts with.
void ResetInterrogatorCredentials();

// A password as the settings keep it: sealed with AES-256-GCM under a key of this user's
// that lives apart from the settings, in the user's registry store (an owner-only file),
// made on first use. "sealed:" and the hexadecimal nonce, tag and ciphertext. Empty when no
// key can be had: the password is then not kept at all.
CStdStr SealSecret(const CStdStr& secret);
// A kept text back to the password. A text without the prefix is one written before
// passwords were sealed and is taken as it is; false for a sealed text that does not open
// (another user's key, changed bytes).
bool UnsealSecret(const CStdStr& kept, CStdStr& secret);

// A text property whose persistent form, as element or attribute, is sealed; the value
// itself, and every other way to read it, is the plain text.
class CSealedTextProperty : public TProperty<CStdStr> {
 public:
  using TProperty<CStdStr>::TProperty;
  bool XmlExchange(CStructuredElement& element, bool write) override;
  bool XmlExchangeAttribute(CStructuredElement& element, bool write, bool force) override;

 private:
  // Logs the text as an error of the property's owner; false.
  bool LogRefused(const CStdStr& text) const;
};
