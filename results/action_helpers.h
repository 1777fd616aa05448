#pragma once
// Building blocks shared by the result window's file, edit and format actions.

#include <QKeyCombination>
#include <QString>

class QAction;
class QObject;

namespace varrow {

// Looks text up in the "TextEdit" translation context. TextEdit lives in a namespace, so its own
// tr() would use "varrow::TextEdit"; mark the literals with QT_TRANSLATE_NOOP("TextEdit", ...).
QString trTextEdit(const char* text);

// An action owned by parent with the given object name, translated menu text and tip, an
// optional shortcut and an optional icon built from XPM data.
QAction* makeAction(QObject* parent, const char* objectName, const char* menuText, const char* tip,
                    QKeyCombination key = QKeyCombination(), const char* const* xpm = nullptr);

}  // namespace varrow
