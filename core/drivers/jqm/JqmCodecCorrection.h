#pragma once
// How often a camera is told to switch to the configured codec. A camera that
// keeps reporting another codec is told three times in a row; then one error is
// logged and it is left alone until the configured codec changes or the device
// opens again. Client thread.

#include <cstdint>

class CJqmCodecCorrection {
 public:
  enum class EStep { Correct, GiveUp, Quiet };

  // The camera reports another codec than the configured one.
  EStep OnMismatch(int32_t configured) {
    if (configured != m_Configured) {
      m_Configured = configured;
      m_Count = 0;
    }
    if (m_Count > kLimit) return EStep::Quiet;
    return ++m_Count > kLimit ? EStep::GiveUp : EStep::Correct;
  }
  // The camera runs the configured codec.
  void OnMatch() { m_Count = 0; }
  void Reset() {
    m_Configured = -1;
    m_Count = 0;
  }

 private:
  static constexpr int32_t kLimit = 3;
  int32_t m_Configured = -1;
  int32_t m_Count = 0;
};
