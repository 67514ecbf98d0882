#pragma once
// The Halvik camera of IQinvision: one JPEG input, one alarm input and output, no audio and
// no pan/tilt head.

#include "plugins/halvik/IQinvision.h"

class CHalvik : public CIQinvision {
 public:
  CHalvik();
};
