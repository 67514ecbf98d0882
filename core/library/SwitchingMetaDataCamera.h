#pragma once
// The metadata side of the library-backed camera: the metadata camera's packages, pins,
// monitoring and preview over the plain camera base. The bodies are the metadata camera's
// (core/metadata/cameras); this class only fixes the order in which a dying camera stops
// them.

#include "core/metadata/cameras/MetaDataCamera.h"

class CSwitchingMetaDataCamera : public CMetaDataCamera {
 public:
  explicit CSwitchingMetaDataCamera(bool quiet);
  // Stops a running preview, leaves preview mode and stops monitoring before anything of
  // the metadata state is freed.
  ~CSwitchingMetaDataCamera() override;
};
