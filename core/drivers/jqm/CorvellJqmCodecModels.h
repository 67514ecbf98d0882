/*
 * Declares concrete camera models in two groups, one over CCorvellJqmMultiCodecPlatformCamera and
 * one over CCorvellJqmJpgAndMpeg4Camera. A model adds little beyond a constructor that takes the
 * quiet flag, so requests, stream handling and lists run through the inherited code. In the second
 * group the base also wants a pan/tilt kind, which the model has to supply because its own caller
 * passes none.
 */
#pragma once
// The camera models of the multi-codec platform (JQM-Q14, Q12, Q09, Q08, Q06,
// Q04, Q17, Q13) and the JPEG and MPEG-4 models (JQM-Q03, Q02, Q11, Q15, Q07,
// Q05, Q10). Each constructor fixes the identity, capabilities and the ASCII
// head's model values; JQM-Q11 and JQM-Q15 mask without a camera position.

#include "core/drivers/jqm/CorvellJqmJpgAndMpeg4Camera.h"
#include "core/drivers/jqm/CorvellJqmMultiCodecPlatformCamera.h"

// The eight classes from here to JQM-Q13 override nothing but the destructor, so a change in their
// common base reaches all of them.
class CCorvellJqmQ14Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ14Camera(bool quiet);
  ~CCorvellJqmQ14Camera() override;
};

class CCorvellJqmQ12Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ12Camera(bool quiet);
  ~CCorvellJqmQ12Camera() override;
};

class CCorvellJqmQ09Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ09Camera(bool quiet);
  ~CCorvellJqmQ09Camera() override;
};

class CCorvellJqmQ08Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ08Camera(bool quiet);
  ~CCorvellJqmQ08Camera() override;
};

class CCorvellJqmQ06Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ06Camera(bool quiet);
  ~CCorvellJqmQ06Camera() override;
};

class CCorvellJqmQ04Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ04Camera(bool quiet);
  ~CCorvellJqmQ04Camera() override;
};

class CCorvellJqmQ17Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ17Camera(bool quiet);
  ~CCorvellJqmQ17Camera() override;
};

class CCorvellJqmQ13Camera : public CCorvellJqmMultiCodecPlatformCamera {
 public:
  explicit CCorvellJqmQ13Camera(bool quiet);
  ~CCorvellJqmQ13Camera() override;
};

// The virtual bases CCamera and CCorvellJqmCamera are initialised by the most derived class. The
// constructors of this group must therefore name them too; the arguments that
// CCorvellJqmJpgAndMpeg4Camera gives them are ignored here.
class CCorvellJqmQ03Camera : public CCorvellJqmJpgAndMpeg4Camera {
 public:
  explicit CCorvellJqmQ03Camera(bool quiet);
  ~CCorvellJqmQ03Camera() override;
};

class CCorvellJqmQ02Camera : public CCorvellJqmJpgAndMpeg4Camera {
 public:
  explicit CCorvellJqmQ02Camera(bool quiet);
  ~CCorvellJqmQ02Camera() override;
};

class CCorvellJqmQ11Camera : public CCorvellJqmJpgAndMpeg4Camera {
 public:
  explicit CCorvellJqmQ11Camera(bool quiet);
  ~CCorvellJqmQ11Camera() override;

  // A fixed answer that depends on neither the head nor the state of the camera.
  bool GetMaskWithoutPosition() override { return true; }
};

class CCorvellJqmQ15Camera : public CCorvellJqmJpgAndMpeg4Camera {
 public:
  explicit CCorvellJqmQ15Camera(bool quiet);
  ~CCorvellJqmQ15Camera() override;

  bool GetMaskWithoutPosition() override { return true; }
};

class CCorvellJqmQ07Camera : public CCorvellJqmJpgAndMpeg4Camera {
 public:
  explicit CCorvellJqmQ07Camera(bool quiet);
  ~CCorvellJqmQ07Camera() override;
};

class CCorvellJqmQ05Camera : public CCorvellJqmJpgAndMpeg4Camera {
 public:
  explicit CCorvellJqmQ05Camera(bool quiet);
  ~CCorvellJqmQ05Camera() override;
};

class CCorvellJqmQ10Camera : public CCorvellJqmJpgAndMpeg4Camera {
 public:
  explicit CCorvellJqmQ10Camera(bool quiet);
  ~CCorvellJqmQ10Camera() override;
};
