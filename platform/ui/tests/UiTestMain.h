#pragma once
// Every widget test needs one application object for the process; the first test that asks
// makes it (offscreen under ctest).

#include <QApplication>

inline QApplication* TestApplication() {
  static int argc = 1;
  static char name[] = "platform_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return application;
}
