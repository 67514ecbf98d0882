#pragma once
// One application object of the widget library for the test process (offscreen under ctest).

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTimer>

inline QApplication* TestApplication() {
  static int argc = 1;
  static char name[] = "player_app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return application;
}

// Runs `act` on the active modal dialog of type T as soon as it is open.
template <typename T, typename F>
void WhenModalOpen(F act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
}

// Whether an edit field shows underscores: drawn, they change its picture; cut off below its
// text, they do not.
inline bool ShowsUnderscores(QLineEdit* edit) {
  const QString text = edit->text();
  edit->setText("____");
  const QImage lines = edit->grab().toImage();
  edit->setText("    ");
  const QImage blanks = edit->grab().toImage();
  edit->setText(text);
  return lines != blanks;
}
