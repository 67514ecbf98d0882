#include "core/library/SwitchingMetaDataCamera.h"

#include "core/runtime/TextTable.h"

CSwitchingMetaDataCamera::CSwitchingMetaDataCamera(bool quiet) : CCamera(quiet) {
  CTextTable& texts = *CTextTable::GetInstance();
  texts.AddText(2048, "Use Meta Data");
  texts.AddText(2049, "Default Active WQZ ID");
  texts.AddText(2050, "Active WQZ ID");
}

CSwitchingMetaDataCamera::~CSwitchingMetaDataCamera() {
  if (IsMetaDataPreviewRunning()) StopMetaDataPreview();
  SetPreviewMode(0);
  StopMetaMonitoring();
}
