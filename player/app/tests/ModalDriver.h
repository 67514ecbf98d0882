#pragma once
// Plays the user in front of a chain of modal dialogs: while alive, it hands each modal dialog
// that opens to the handler of its type, again on every tick until the handler says it is done
// with it. Message boxes are recorded and answered.

#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class CModalDriver {
 public:
  // Answers message boxes with `answer` (Ok boxes with Ok).
  explicit CModalDriver(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_Answer(answer) {
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { Tick(); });
    m_Timer.start(5);
  }

  // `act` returns true when it is done with the dialog.
  template <typename T>
  void On(std::function<bool(T*)> act) {
    m_Handlers.push_back([act](QWidget* widget) {
      auto* dialog = dynamic_cast<T*>(widget);
      return dialog == nullptr ? -1 : (act(dialog) ? 1 : 0);
    });
  }

  // The texts of the message boxes shown so far.
  std::vector<std::string> Messages;

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == m_Done) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      m_Done = modal;
      Messages.push_back(box->text().toStdString());
      QAbstractButton* button = box->button(m_Answer);
      if (button == nullptr) button = box->buttons().value(0);
      button->click();
      return;
    }
    for (const auto& handler : m_Handlers) {
      const int result = handler(modal);
      if (result == 1) m_Done = modal;
      if (result >= 0) return;
    }
  }

  QMessageBox::StandardButton m_Answer;
  QTimer m_Timer;
  QPointer<QWidget> m_Done;
  std::vector<std::function<int(QWidget*)>> m_Handlers;
};
