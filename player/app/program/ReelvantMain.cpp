// The player program: one application object from static construction to process end.

#include <QApplication>

#include "player/app/ObvFilePlayerApp.h"

namespace {
CObvFilePlayerApp theApp;
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  theApp.InitInstance(argc, argv);
  return theApp.ExitInstance();
}
