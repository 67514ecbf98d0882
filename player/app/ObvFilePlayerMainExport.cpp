// Saving the current frame and exporting a time range; their commands come with the export.

#include "player/app/ObvFilePlayerMain.h"

void CObvFilePlayerMain::OnBnClickedSaveFrame() {}

void CObvFilePlayerMain::OnBnClickedAviConvert() {}
