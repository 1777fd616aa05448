/*
 * Builds QActions whose text and tips are looked up in the fixed TextEdit translation context.
 */
#include "results/action_helpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPixmap>

namespace varrow {

QString trTextEdit(const char* text) { return QCoreApplication::translate("TextEdit", text); }

QAction* makeAction(QObject* parent, const char* objectName, const char* menuText, const char* tip,
                    QKeyCombination key, const char* const* xpm) {
  auto* action = new QAction(trTextEdit(menuText), parent);
  action->setObjectName(QString::fromLatin1(objectName));
  action->setToolTip(trTextEdit(tip));
  // A default-constructed key combination stands for no shortcut, so none is set.
  if (key != QKeyCombination()) action->setShortcut(QKeySequence(key));
  if (xpm != nullptr) action->setIcon(QIcon(QPixmap(xpm)));
  return action;
}

}  // namespace varrow
