// The player program: one application object from static construction to process end.

#include <QApplication>

// First: the core's process-wide objects are built before the application object and go
// after it.
#include "core/api/ObvCoreProcessObjects.h"
#include "player/app/ObvFilePlayerApp.h"

namespace {
CObvFilePlayerApp theApp;
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  theApp.InitInstance(argc, argv);
  return theApp.ExitInstance();
}
