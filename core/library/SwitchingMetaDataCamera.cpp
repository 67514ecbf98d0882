/*
 * The destructor winds down preview and monitoring while the base classes' state still exists.
 */
#include "core/library/SwitchingMetaDataCamera.h"

CSwitchingMetaDataCamera::CSwitchingMetaDataCamera(bool quiet) : CCamera(quiet) {}

CSwitchingMetaDataCamera::~CSwitchingMetaDataCamera() {
  if (IsMetaDataPreviewRunning()) StopMetaDataPreview();
  SetPreviewMode(0);
  StopMetaMonitoring();
}
