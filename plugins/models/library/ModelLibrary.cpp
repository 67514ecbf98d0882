// One maker plug-in library: its model class, named by the build (MODEL_CLASS, declared in
// MODEL_HEADER).

#include "plugins/base/LibraryExports.h"
#include MODEL_HEADER

CLibraryDevice* NewModelDevice() { return new MODEL_CLASS(); }
