// The "&Edit" menu and the "Edit Actions" tool bar.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTextEdit>
#include <QToolBar>

#include "results/action_helpers.h"
#include "results/icons.h"
#include "results/text_edit.h"

namespace varrow {

// Builds the Edit tool bar and menu and routes each action to a slot that forwards the command to
// whichever editor activeEditor returns at that moment, doing nothing when there is none. Undo,
// Redo, Copy, Cut and Paste sit in both places as one shared QAction each. Select All and Copy to
// a New File have no icon and go only into the menu. Copy to a New File opens a new document,
// shows a modal notice, and then pastes the clipboard into the new document.
void TextEdit::createEditActions() {
  QToolBar* toolBar = addToolBar(QStringLiteral("Edit Actions"));
  toolBar->setObjectName(QStringLiteral("editActionsToolBar"));
  QMenu* menu = menuBar()->addMenu(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "&Edit")));
  menu->setObjectName(QStringLiteral("editMenu"));

  QAction* action = makeAction(this, "editUndo", QT_TRANSLATE_NOOP("TextEdit", "&Undo"),
                               QT_TRANSLATE_NOOP("TextEdit", "Undo"), Qt::CTRL | Qt::Key_Z, icons::editUndo);
  connect(action, &QAction::triggered, this, &TextEdit::editUndo);
  toolBar->addAction(action);
  menu->addAction(action);

  action = makeAction(this, "editRedo", QT_TRANSLATE_NOOP("TextEdit", "&Redo"), QT_TRANSLATE_NOOP("TextEdit", "Redo"),
                      Qt::CTRL | Qt::Key_Y, icons::editRedo);
  connect(action, &QAction::triggered, this, &TextEdit::editRedo);
  toolBar->addAction(action);
  menu->addAction(action);
  menu->addSeparator();

  action = makeAction(this, "editCopy", QT_TRANSLATE_NOOP("TextEdit", "&Copy"), QT_TRANSLATE_NOOP("TextEdit", "Copy"),
                      Qt::CTRL | Qt::Key_C, icons::editCopy);
  connect(action, &QAction::triggered, this, &TextEdit::editCopy);
  toolBar->addAction(action);
  menu->addAction(action);

  action = makeAction(this, "editCopyF", QT_TRANSLATE_NOOP("TextEdit", "&Copy to a New File"),
                      QT_TRANSLATE_NOOP("TextEdit", "Copy to a New File"), Qt::CTRL | Qt::Key_F);
  connect(action, &QAction::triggered, this, &TextEdit::editCopyF);
  menu->addAction(action);

  action = makeAction(this, "editCut", QT_TRANSLATE_NOOP("TextEdit", "Cu&t"), QT_TRANSLATE_NOOP("TextEdit", "Cut"),
                      Qt::CTRL | Qt::Key_X, icons::editCut);
  connect(action, &QAction::triggered, this, &TextEdit::editCut);
  toolBar->addAction(action);
  menu->addAction(action);

  action = makeAction(this, "editPaste", QT_TRANSLATE_NOOP("TextEdit", "&Paste"), QT_TRANSLATE_NOOP("TextEdit", "Paste"),
                      Qt::CTRL | Qt::Key_V, icons::editPaste);
  connect(action, &QAction::triggered, this, &TextEdit::editPaste);
  toolBar->addAction(action);
  menu->addAction(action);
  menu->addSeparator();

  action = makeAction(this, "editSelectAll", QT_TRANSLATE_NOOP("TextEdit", "Select All"),
                      QT_TRANSLATE_NOOP("TextEdit", "Select All"), Qt::CTRL | Qt::Key_A);
  connect(action, &QAction::triggered, this, &TextEdit::editSelectAll);
  menu->addAction(action);
}

void TextEdit::editUndo() {
  if (QTextEdit* editor = activeEditor()) editor->undo();
}

void TextEdit::editRedo() {
  if (QTextEdit* editor = activeEditor()) editor->redo();
}

void TextEdit::editCut() {
  if (QTextEdit* editor = activeEditor()) editor->cut();
}

void TextEdit::editCopy() {
  if (QTextEdit* editor = activeEditor()) editor->copy();
}

void TextEdit::editCopyF() {
  QTextEdit* source = activeEditor();
  if (source == nullptr) return;
  // The clipboard is the only link between the two editors: the paste below reads back what this
  // copy put there.
  source->copy();
  // QPointer turns null if the new editor is deleted while the message box's event loop runs,
  // which is why the paste is checked.
  QPointer<QTextEdit> target = newDocument();
  target->setFocus();
  // exec blocks in a nested event loop until Ok, so the paste happens only after the user has
  // dismissed the notice.
  showInformation(QStringLiteral(
      "The default name for the new file is noname. \nPlease save it to the name you want before closing the window."));
  // Pastes into the new document, whose cursor is at its start because it was just created.
  if (target) target->paste();
}

void TextEdit::editPaste() {
  if (QTextEdit* editor = activeEditor()) editor->paste();
}

void TextEdit::editSelectAll() {
  if (QTextEdit* editor = activeEditor()) editor->selectAll();
}

void TextEdit::showInformation(const QString& text) {
  // The box has no parent window; setDefaultButton lets Enter dismiss it.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information!"), text, QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace varrow
