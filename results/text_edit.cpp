/*
 * Builds the result window: a tab widget holding plain-text editors, each read from a file or
 * started empty, plus the result pages that addPlotTab adds. Every editor comes from createEditor,
 * so each document gets the same fixed-pitch font and refuses rich text. fileNames maps each
 * editor that was read from a file to its path, and filePath reads that back. An editor's cursor
 * signals reach the format tools only while its tab is current, and a tab switch calls
 * editorChanged so the tools catch up.
 */
#include "results/text_edit.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QStringList>
#include <QTabWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextStream>

#include "results/action_helpers.h"
#include "results/cursor_format.h"
#include "results/plan_view.h"
#include "results/plot_view.h"

namespace varrow {

namespace {

QFont documentFont() {
  QFont font(QStringLiteral("Courier New"), 8, QFont::Normal, false);
  // Where Courier New is missing, fall back to another fixed-pitch face so report columns line up.
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

// Rich text is refused so that pasted content arrives as plain text, like the text the documents
// are read from.
QTextEdit* createEditor(QTabWidget* tabs) {
  auto* editor = new QTextEdit(tabs);
  editor->setAcceptRichText(false);
  editor->setFont(documentFont());
  return editor;
}

}  // namespace

// The object name is set only when name is given. Example: fileList "a.txt\nb.txt" with count 3
// tries a.txt, then b.txt, then an empty path.
TextEdit::TextEdit(QWidget* parent, const char* name, const QString& fileList, int count)
    : QMainWindow(parent) {
  if (name != nullptr) setObjectName(QString::fromLatin1(name));
  createFileActions();
  createEditActions();
  createFormatActions();

  tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabs"));
  // currentChanged passes an index, and the lambda turns it into the page. When the last tab
  // closes the index is -1, and widget() then hands editorChanged a nullptr.
  connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { editorChanged(tabs->widget(index)); });
  setCentralWidget(tabs);
  setWindowTitle(QStringLiteral("Result Window"));

  if (count >= 1 && count <= 9) {
    const QStringList sections = fileList.split(QLatin1Char('\n'));
    for (int i = 0; i < count; ++i) openDocument(i < sections.size() ? sections[i] : QString());
  }
  resize(600, 400);
}

TextEdit::~TextEdit() {
  // The tab widget and the editors outlive this body and report their teardown; the tools they
  // would update may already be gone.
  disconnect(tabs, nullptr, this, nullptr);
  for (QTextEdit* editor : tabs->findChildren<QTextEdit*>()) disconnect(editor, nullptr, this, nullptr);
}

void TextEdit::openDocument(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return;

  QTextEdit* editor = createEditor(tabs);
  editor->setLineWrapMode(QTextEdit::NoWrap);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connectEditor(editor);
  tabs->addTab(editor, info.fileName());

  QFile file(path);
  // Returning here keeps the empty tab but never records it in fileNames, so filePath reports no
  // path for it, and the tab is not made current.
  if (!file.open(QIODevice::ReadOnly)) return;
  QTextStream stream(&file);
  editor->setPlainText(stream.readAll());

  tabs->setCurrentWidget(editor);
  editor->viewport()->setFocus();
  fileNames.insert(editor, path);
}

// qobject_cast also yields nullptr while a plot, comparison or plan page is current, so callers
// treat those pages as no document.
QTextEdit* TextEdit::activeEditor() const { return qobject_cast<QTextEdit*>(tabs->currentWidget()); }

std::optional<QString> TextEdit::filePath(const QTextEdit* editor) const {
  const auto entry = fileNames.constFind(editor);
  if (entry == fileNames.constEnd()) return std::nullopt;
  return *entry;
}

QWidget* TextEdit::addPlotTab(const RunResults& results, const RunParameters& parameters,
                              const QString& inputPath) {
  auto* plot = new PlotView(results, parameters, tabs, inputPath);
  // addTab gives the tab widget the unparented comparison page, and setCurrentIndex then shows it.
  connect(plot, &PlotView::comparisonReady, this, [this](QWidget* page) {
    tabs->setCurrentIndex(tabs->addTab(page, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Comparison"))));
  });
  tabs->addTab(plot, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Plot")));
  connect(plot, &PlotView::planReady, this, [this](QWidget* view) {
    tabs->setCurrentIndex(tabs->addTab(view, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Sample size"))));
  });
  return plot;
}

void TextEdit::connectEditor(QTextEdit* editor) {
  // Only the current editor speaks for the tools; editorChanged catches up on a tab switch.
  connect(editor, &QTextEdit::currentCharFormatChanged, this, [this, editor](const QTextCharFormat& format) {
    // Editors in hidden tabs stay connected, so their signals are dropped here to keep the tools
    // showing the current document.
    if (editor != activeEditor()) return;
    fontChanged(formatFont(*editor, format));
    colorChanged(formatColor(*editor, format));
  });
  connect(editor, &QTextEdit::cursorPositionChanged, this, [this, editor] {
    if (editor != activeEditor()) return;
    alignmentChanged(int(editor->alignment()));
  });
}

QTextEdit* TextEdit::newDocument() {
  QTextEdit* editor = createEditor(tabs);
  connectEditor(editor);
  tabs->addTab(editor, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "noname")));
  tabs->setCurrentWidget(editor);
  editor->viewport()->setFocus();
  return editor;
}

}  // namespace varrow
