// The "&File" menu and the "File Actions" tool bar.

#include <QAbstractPrintDialog>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStringList>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QToolBar>

#include "results/action_helpers.h"
#include "results/icons.h"
#include "results/page_printer.h"
#include "results/text_edit.h"

namespace varrow {

namespace {

// Both filter entries sit in one translatable string, separated by ";;". The first entry,
// Text-Files, is the dialogs' initial filter.
QString fileFilter() { return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Text-Files (*.txt);;All Files (*)")); }

// Takes only each block's plain text, without formatting. A document always has at least one
// block, so an empty editor yields one empty string.
QStringList paragraphsOf(const QTextDocument& document) {
  QStringList paragraphs;
  // Walks the blocks in document order from begin() until next() returns an invalid block past the
  // last one.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) paragraphs.append(block.text());
  return paragraphs;
}

}  // namespace

void TextEdit::createFileActions() {
  QToolBar* toolBar = addToolBar(QStringLiteral("File Actions"));
  toolBar->setObjectName(QStringLiteral("fileActionsToolBar"));
  QMenu* menu = menuBar()->addMenu(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "&File")));
  menu->setObjectName(QStringLiteral("fileMenu"));

  QAction* action = makeAction(this, "fileNew", QT_TRANSLATE_NOOP("TextEdit", "&New..."),
                               QT_TRANSLATE_NOOP("TextEdit", "New"), Qt::CTRL | Qt::Key_N, icons::fileNew);
  connect(action, &QAction::triggered, this, &TextEdit::fileNew);
  toolBar->addAction(action);
  menu->addAction(action);

  action = makeAction(this, "fileOpen", QT_TRANSLATE_NOOP("TextEdit", "&Open..."),
                      QT_TRANSLATE_NOOP("TextEdit", "Open"), Qt::CTRL | Qt::Key_O, icons::fileOpen);
  connect(action, &QAction::triggered, this, &TextEdit::fileOpen);
  toolBar->addAction(action);
  menu->addAction(action);
  menu->addSeparator();

  action = makeAction(this, "fileSave", QT_TRANSLATE_NOOP("TextEdit", "&Save..."),
                      QT_TRANSLATE_NOOP("TextEdit", "Save"), Qt::CTRL | Qt::Key_S, icons::fileSave);
  connect(action, &QAction::triggered, this, &TextEdit::fileSave);
  toolBar->addAction(action);
  menu->addAction(action);

  // Save As and Close carry no icon or shortcut and go only into the menu.
  action = makeAction(this, "fileSaveAs", QT_TRANSLATE_NOOP("TextEdit", "Save &As..."),
                      QT_TRANSLATE_NOOP("TextEdit", "Save As"));
  connect(action, &QAction::triggered, this, &TextEdit::fileSaveAs);
  menu->addAction(action);
  menu->addSeparator();

  action = makeAction(this, "filePrint", QT_TRANSLATE_NOOP("TextEdit", "&Print..."),
                      QT_TRANSLATE_NOOP("TextEdit", "Print"), Qt::CTRL | Qt::Key_P, icons::filePrint);
  connect(action, &QAction::triggered, this, &TextEdit::filePrint);
  toolBar->addAction(action);
  menu->addAction(action);

  action = makeAction(this, "fileClose", QT_TRANSLATE_NOOP("TextEdit", "&Close"), QT_TRANSLATE_NOOP("TextEdit", "Close"));
  connect(action, &QAction::triggered, this, &TextEdit::fileClose);
  menu->addAction(action);

  // Exit only closes (hides) this window; the program goes on with the parameter form.
  action = makeAction(this, "fileExit", QT_TRANSLATE_NOOP("TextEdit", "E&xit"), QT_TRANSLATE_NOOP("TextEdit", "Exit"));
  connect(action, &QAction::triggered, this, &TextEdit::close);
  menu->addAction(action);
}

void TextEdit::fileNew() { newDocument(); }

void TextEdit::fileOpen() {
  // A cancelled dialog returns an empty path, and then nothing is opened.
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), fileFilter());
  if (!path.isEmpty()) openDocument(path);
}

void TextEdit::fileSave() {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  // fileNames maps an editor to the path it was last saved to or opened from. An editor with no
  // entry, such as a new document, goes through Save As, so its first Save asks for a name.
  const auto entry = fileNames.constFind(editor);
  if (entry == fileNames.constEnd()) {
    fileSaveAs();
    return;
  }
  // Overwrites the known file without asking.
  writeDocument(editor, *entry);
}

void TextEdit::fileSaveAs() {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), fileFilter());
  if (path.isEmpty()) return;
  // The document only takes the new name once its text is safely there.
  if (!writeDocument(editor, path)) return;
  // insert replaces any earlier path, so later Saves go to the new one. The tab shows only the
  // name part, for example "out.txt" for a path ending in "/data/out.txt".
  fileNames.insert(editor, path);
  tabs->setTabText(tabs->indexOf(editor), QFileInfo(path).fileName());
}

bool TextEdit::writeDocument(const QTextEdit* editor, const QString& path) {
  // Written beside the target and renamed over it, so a failed save leaves the old file whole.
  QSaveFile file(path);
  // If no temporary file can be made in the target's directory, QSaveFile writes straight into the
  // target, and then the old file is no longer kept whole on failure.
  file.setDirectWriteFallback(true);
  if (file.open(QIODevice::WriteOnly)) {
    QTextStream stream(&file);
    // Only the plain text is written, so character and paragraph formatting are lost.
    // QTextStream's default encoding applies.
    stream << editor->toPlainText();
    stream.flush();
    // Both checks are needed: the stream status catches a write error during flush, and commit
    // performs the final rename. If either fails, or open fails, the code falls through to the
    // warning.
    if (stream.status() == QTextStream::Ok && file.commit()) return true;
  }
  QMessageBox::warning(this, windowTitle(),
                       trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Could not write %1.")).arg(QDir::toNativeSeparators(path)));
  return false;
}

void TextEdit::filePrint() {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  QPrinter printer(QPrinter::ScreenResolution);
  QPrintDialog dialog(&printer, this);
  // Allows the user to choose a page range in the dialog.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted) return;
  // Passes plain paragraph text and the editor's base font, so formatting applied inside the text
  // does not reach the printout.
  printParagraphs(paragraphsOf(*editor->document()), editor->font(), printer);
}

void TextEdit::fileClose() {
  QTextEdit* editor = activeEditor();
  if (editor == nullptr) return;
  // The map entry is dropped before the delete, so no key is left pointing at a destroyed editor.
  fileNames.remove(editor);
  // Destroying the page widget also removes its tab, so activeEditor afterwards reports the next
  // tab's editor, or null when none is left.
  delete editor;
  if (QTextEdit* next = activeEditor()) next->viewport()->setFocus();
}

void TextEdit::fileExit() { QCoreApplication::quit(); }

}  // namespace varrow
