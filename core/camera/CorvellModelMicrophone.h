/*
 * Ties each camera model to a fixed type code and device name, and adds no behaviour of its own.
 * Each model class only passes its constants to the shared constructor, which hands the two flags
 * to the base microphone and then sets type and name. Streaming, framing and codec choice all stay
 * in the base class, so a change there reaches every model.
 */
#pragma once
// The microphones of the maker's camera models: the camera microphone with G.726 offered,
// under the model's type code and device name. The audio manager creates them by type code.

#include <cstdint>

#include "core/camera/CorvellG7xxMicrophone.h"

// The constructor is protected, so this class serves only as a base and a microphone is always
// made as one of the models below.
class CCorvellModelMicrophone : public CCorvellG7xxMicrophone {
 protected:
  CCorvellModelMicrophone(bool quiet, bool withG726, int32_t type, const char* deviceName);
};

// The pattern for all models: quiet comes from the creator, while G.726, type code and name are
// fixed. A new model needs a code that no other device type uses.
class CCorvellJqmQ10Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ10Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 40, "JQM-Q10 Microphone") {}
};

class CCorvellJqmQ05Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ05Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 42, "JQM-Q05 Microphone") {}
};

class CCorvellJqmQ07Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ07Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 45, "JQM-Q07 Microphone") {}
};

class CCorvellJqmQ15Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ15Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 47, "JQM-Q15 Microphone") {}
};

// Code 48 is left out on purpose of uniqueness: the audio output knows it as the video encoder,
// and 43 as its own type.
class CCorvellJqmQ11Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ11Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 49, "JQM-Q11 Microphone") {}
};

class CCorvellJqmQ13Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ13Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 50, "JQM-Q13 Microphone") {}
};

class CCorvellJqmQ17Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ17Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 51, "JQM-Q17 Microphone") {}
};

// The classes are ordered by type code, not by model number, so Q04 follows Q17 here.
class CCorvellJqmQ04Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ04Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 52, "JQM-Q04 Microphone") {}
};

class CCorvellJqmQ06Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ06Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 53, "JQM-Q06 Microphone") {}
};

class CCorvellJqmQ08Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ08Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 54, "JQM-Q08 Microphone") {}
};

class CCorvellJqmQ03Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ03Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 56, "JQM-Q03 Microphone") {}
};

class CCorvellJqmQ12Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ12Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 58, "JQM-Q12 Microphone") {}
};

class CCorvellJqmQ14Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ14Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 59, "JQM-Q14 Microphone") {}
};

// The codes have gaps, as from 59 to 63 here, so a code cannot be worked out from a class's place
// in the list.
class CCorvellJqmQ09Microphone : public CCorvellModelMicrophone {
 public:
  explicit CCorvellJqmQ09Microphone(bool quiet) : CCorvellModelMicrophone(quiet, true, 63, "JQM-Q09 Microphone") {}
};
