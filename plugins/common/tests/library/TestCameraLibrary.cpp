// The test camera as a plug-in library, linked as a maker plug-in is.

#include "plugins/base/LibraryExports.h"
#include "plugins/common/tests/TestCamera.h"

CLibraryDevice* NewModelDevice() { return new CTestCamera(); }
