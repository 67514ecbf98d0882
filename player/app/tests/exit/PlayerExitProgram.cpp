// The player program as it is shipped, except that its main dialog is closed by its own
// close button as soon as it shows. At the very end it prints the lives of the process-wide
// objects, one line each ("+name" built, "-name" destroyed), after every exit action.

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "core/api/ObvCoreProcessObjects.h"
#include "core/runtime/tests/ProcessLives.h"
#include "platform/ui/Dialog.h"
#include "player/app/ObvFilePlayerApp.h"

namespace {

// Built before every object of the program and destroyed after all of them.
struct SLivesPrinter {
  ~SLivesPrinter() { PrintProcessObjectLives(); }
};
__attribute__((init_priority(101))) SLivesPrinter g_LivesPrinter;

constexpr int kCloseButtonId = 1000;

class CSelfClosingApp : public CObvFilePlayerApp {
 protected:
  int RunMainDialog() override {
    // Clicks the main dialog's own close button (the dialog has no window frame) once the
    // dialog is up.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* close = qobject_cast<QAbstractButton*>(ui::FindControl(window, kCloseButtonId));
        if (window->isVisible() && close != nullptr) close->click();
      }
    });
    closer.start(100);
    return CObvFilePlayerApp::RunMainDialog();
  }
};

CSelfClosingApp theApp;

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  theApp.InitInstance(argc, argv);
  return theApp.ExitInstance();
}
