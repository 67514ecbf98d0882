/*
 * Wires the preset items in a menu's popups to one handler, telling them from other items by their
 * command number.
 */
#include "player/app/DewarpViewOwner.h"

#include <QMenu>

namespace {

constexpr int kFirstPresetCommand = 40000;
constexpr int kLastPresetCommand = 40020;

}  // namespace

void ConnectPresetCommands(QMenu& menu, QObject* context, const std::function<void(int command)>& handler) {
  for (QAction* action : menu.actions()) {
    QMenu* presets = action->menu();
    if (presets == nullptr) continue;
    for (QAction* item : presets->actions()) {
      const int command = item->data().toInt();
      // An item without data reads as 0 and is skipped here; the range has room for 21 presets.
      if (command < kFirstPresetCommand || command > kLastPresetCommand) continue;
      QObject::connect(item, &QAction::triggered, context, [handler, command] { handler(command); });
    }
  }
}
