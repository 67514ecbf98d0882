// The Halvik plug-in library.

#include "plugins/base/LibraryExports.h"
#include "plugins/halvik/Halvik.h"

CLibraryDevice* NewModelDevice() { return new CHalvik(); }
