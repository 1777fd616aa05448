// New, Open, Save, Save As, Print and Close of the result window.

#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

int pdfPageCount(const QString& path) {
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
  const QString text = QString::fromLatin1(readFile(path));
  int count = 0;
  for (auto it = page.globalMatch(text); it.hasNext(); it.next()) ++count;
  return count;
}

// Answers the overwrite question of a save dialog with Yes.
ModalDialogs::Answer confirmOverwrite() {
  return [](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr || box->button(QMessageBox::Yes) == nullptr) {
      QTest::qFail("expected the overwrite question", __FILE__, __LINE__);
      modal->close();
      return;
    }
    box->button(QMessageBox::Yes)->click();
  };
}

}  // namespace

class TestFileActions : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  void newAddsEmptyNonameDocuments() {
    f.action("fileNew")->trigger();
    f.action("fileNew")->trigger();
    QTabWidget* tabs = f.tabs();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("noname"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("noname"));
    QTextEdit* editor = f.editor();
    QCOMPARE(editor, tabs->widget(1));
    QVERIFY(editor->toPlainText().isEmpty());
    QCOMPARE(f.window->filePath(editor), std::nullopt);
    QCOMPARE(editor->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(editor->font().pointSize(), 8);
    QVERIFY(!editor->acceptRichText());
    QCOMPARE(editor->lineWrapMode(), QTextEdit::WidgetWidth);
  }

  void openUsesTheDialogWithTheTextFilter() {
    writeFile(f.path(QStringLiteral("report.txt")), "line\n");
    auto filters = std::make_shared<QStringList>();
    auto selected = std::make_shared<QString>();
    const auto choose = chooseFile(f.path(QStringLiteral("report.txt")));
    f.dialogs->expect([=](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        *filters = dialog->nameFilters();
        *selected = dialog->selectedNameFilter();
      }
      choose(modal);
    });
    f.action("fileOpen")->trigger();
    QCOMPARE(*filters, (QStringList{"Text-Files (*.txt)", "All Files (*)"}));
    QCOMPARE(*selected, QStringLiteral("Text-Files (*.txt)"));
    QCOMPARE(f.tabs()->tabText(0), QStringLiteral("report.txt"));
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("line\n"));
    QCOMPARE(f.window->filePath(f.editor()), std::optional<QString>(f.path(QStringLiteral("report.txt"))));
  }

  void openCancelledChangesNothing() {
    f.dialogs->expect(cancelDialog());
    f.action("fileOpen")->trigger();
    QCOMPARE(f.tabs()->count(), 0);
  }

  void saveWritesThePlainTextOfAnOpenedDocument() {
    const QString path = f.path(QStringLiteral("report.txt"));
    writeFile(path, "alpha\nbeta\n");
    f.window->openDocument(path);
    QTextEdit* editor = f.editor();
    select(editor, 0, 5);
    editor->setFontWeight(QFont::Bold);
    editor->setTextColor(Qt::red);
    moveCursor(editor, 11);
    editor->insertPlainText(QStringLiteral("gamma"));
    f.action("fileSave")->trigger();
    QCOMPARE(readFile(path), QByteArray("alpha\nbeta\ngamma"));
    QCOMPARE(f.tabs()->tabText(0), QStringLiteral("report.txt"));
  }

  void documentsAreReadAndWrittenAsUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("report lines") << QByteArray("Raw\tMean\tSD\n0\t0.1234\t0.0456\n")
                                  << QStringLiteral("Raw\tMean\tSD\n0\t0.1234\t0.0456\n");
    QTest::newRow("utf-8") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e \xce\xbc = 5 \xe2\x80\x93 ok\n")
                           << QStringLiteral("Gr\u00f6\u00dfe \u03bc = 5 \u2013 ok\n");
    QTest::newRow("no final line feed") << QByteArray("last") << QStringLiteral("last");
  }

  void documentsAreReadAndWrittenAsUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = f.path(QStringLiteral("doc.txt"));
    writeFile(path, bytes);
    f.window->openDocument(path);
    QCOMPARE(f.editor()->toPlainText(), text);
    QFile::remove(path);
    f.action("fileSave")->trigger();
    QCOMPARE(readFile(path), bytes);
  }

  void saveOnANewDocumentAsksForANameAndAddsNoExtension() {
    f.newDocumentWith(QStringLiteral("abc"));
    const QString path = f.path(QStringLiteral("result"));
    f.dialogs->expect(chooseFile(path));
    f.action("fileSave")->trigger();
    QCOMPARE(readFile(path), QByteArray("abc"));
    QVERIFY(!QFile::exists(path + QStringLiteral(".txt")));
    QCOMPARE(f.tabs()->tabText(0), QStringLiteral("result"));
    QCOMPARE(f.window->filePath(f.editor()), std::optional<QString>(path));

    // From now on Save writes there without asking.
    f.editor()->setPlainText(QStringLiteral("abcd"));
    f.action("fileSave")->trigger();
    QCOMPARE(readFile(path), QByteArray("abcd"));
  }

  void saveAsMovesAnOpenedDocumentToTheNewName() {
    const QString original = f.path(QStringLiteral("a.txt"));
    writeFile(original, "original\n");
    f.window->openDocument(original);
    f.editor()->setPlainText(QStringLiteral("changed"));
    const QString copy = f.path(QStringLiteral("b.log"));
    f.dialogs->expect(chooseFile(copy));
    f.action("fileSaveAs")->trigger();
    QCOMPARE(readFile(copy), QByteArray("changed"));
    QCOMPARE(readFile(original), QByteArray("original\n"));
    QCOMPARE(f.tabs()->tabText(0), QStringLiteral("b.log"));
    QCOMPARE(f.window->filePath(f.editor()), std::optional<QString>(copy));
  }

  void saveAsCancelledChangesNothing() {
    f.newDocumentWith(QStringLiteral("abc"));
    f.dialogs->expect(cancelDialog());
    f.action("fileSaveAs")->trigger();
    QCOMPARE(f.tabs()->tabText(0), QStringLiteral("noname"));
    QCOMPARE(f.window->filePath(f.editor()), std::nullopt);
    QCOMPARE(QDir(f.dir->path()).entryList(QDir::Files), QStringList{});
  }

  void twoTabsSavedToOnePathEachOverwriteIt() {
    const QString path = f.path(QStringLiteral("shared.txt"));
    writeFile(path, "first\n");
    f.window->openDocument(path);
    QTextEdit* first = f.editor();
    QTextEdit* second = f.newDocumentWith(QStringLiteral("second"));
    f.dialogs->expect(chooseFile(path));
    f.dialogs->expect(confirmOverwrite());
    f.action("fileSaveAs")->trigger();
    QCOMPARE(readFile(path), QByteArray("second"));
    QCOMPARE(f.window->filePath(first), f.window->filePath(second));

    f.tabs()->setCurrentWidget(first);
    f.action("fileSave")->trigger();
    QCOMPARE(readFile(path), QByteArray("first\n"));
  }

  void aNewDocumentNeverInheritsAClosedDocumentsPath() {
    writeFile(f.path(QStringLiteral("a.txt")), "a\n");
    f.window->openDocument(f.path(QStringLiteral("a.txt")));
    f.action("fileClose")->trigger();
    f.newDocumentWith(QStringLiteral("new"));
    f.dialogs->expect(cancelDialog());
    f.action("fileSave")->trigger();
    QCOMPARE(readFile(f.path(QStringLiteral("a.txt"))), QByteArray("a\n"));
    QCOMPARE(f.window->filePath(f.editor()), std::nullopt);
  }

  void aSaveThatCannotWriteSaysSoAndKeepsTheDocument() {
    QVERIFY(QDir(f.dir->path()).mkdir(QStringLiteral("sub")));
    const QString path = f.path(QStringLiteral("sub/report.txt"));
    writeFile(path, "report\n");
    f.window->openDocument(path);
    f.editor()->setPlainText(QStringLiteral("edited"));
    QVERIFY(QDir(f.path(QStringLiteral("sub"))).removeRecursively());

    auto seen = std::make_shared<SeenMessage>();
    f.dialogs->expect(pressOk(seen));
    f.action("fileSave")->trigger();
    QVERIFY(seen->seen);
    QCOMPARE(seen->text, QStringLiteral("Could not write %1.").arg(path));
    QCOMPARE(seen->icon, QMessageBox::Warning);
    QCOMPARE(seen->title, QStringLiteral("Result Window"));
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("edited"));
    QCOMPARE(f.window->filePath(f.editor()), std::optional<QString>(path));
    QCOMPARE(f.tabs()->tabText(0), QStringLiteral("report.txt"));
  }

  void aSaveAsThatCannotWriteKeepsTheOldNameAndLabel() {
    writeFile(f.path(QStringLiteral("plain")), "a file, not a folder\n");
    f.newDocumentWith(QStringLiteral("abc"));
    const QString path = f.path(QStringLiteral("plain/result.txt"));
    auto seen = std::make_shared<SeenMessage>();
    f.dialogs->expect(chooseFile(path));
    f.dialogs->expect(pressOk(seen));
    f.action("fileSaveAs")->trigger();
    QVERIFY(seen->seen);
    QCOMPARE(seen->text, QStringLiteral("Could not write %1.").arg(path));
    QCOMPARE(f.tabs()->tabText(0), QStringLiteral("noname"));
    QCOMPARE(f.window->filePath(f.editor()), std::nullopt);
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("abc"));
  }

  void closeDiscardsTheCurrentDocumentWithoutAsking() {
    writeFile(f.path(QStringLiteral("a.txt")), "a\n");
    writeFile(f.path(QStringLiteral("b.txt")), "b\n");
    f.window->openDocument(f.path(QStringLiteral("a.txt")));
    QTextEdit* first = f.editor();
    f.window->openDocument(f.path(QStringLiteral("b.txt")));
    QPointer<QTextEdit> second = f.editor();
    second->setPlainText(QStringLiteral("unsaved"));

    f.action("fileClose")->trigger();
    QVERIFY(second.isNull());
    QCOMPARE(f.tabs()->count(), 1);
    QCOMPARE(f.editor(), first);
    QCOMPARE(f.window->filePath(first), std::optional<QString>(f.path(QStringLiteral("a.txt"))));
    QCOMPARE(readFile(f.path(QStringLiteral("b.txt"))), QByteArray("b\n"));

    f.action("fileClose")->trigger();
    QCOMPARE(f.tabs()->count(), 0);
    QCOMPARE(f.editor(), nullptr);
    f.action("fileNew")->trigger();
    QCOMPARE(f.tabs()->count(), 1);
  }

  void printCancelledPrintsNothing() {
    f.newDocumentWith(QStringLiteral("text"));
    f.dialogs->expect(cancelDialog());
    f.action("filePrint")->trigger();
    QCOMPARE(f.tabs()->count(), 1);
  }

  void printPrintsTheChosenPagesOfTheCurrentDocument() {
    // Five pages of A4 in the editor's font at screen resolution.
    QPrinter probe(QPrinter::ScreenResolution);
    probe.setPageSize(QPageSize(QPageSize::A4));
    const QFont font = f.newDocumentWith(QString())->font();
    const int rowsPerPage = (probe.height() - 2 * 10) / QFontMetrics(font, &probe).lineSpacing() + 1;
    QStringList lines;
    for (int i = 0; i < 4 * rowsPerPage + 1; ++i) lines << QStringLiteral("line %1").arg(i + 1);
    f.editor()->setPlainText(lines.join(QLatin1Char('\n')));

    const QString pdf = f.path(QStringLiteral("print.pdf"));
    f.dialogs->expect([pdf](QWidget* modal) {
      auto* dialog = qobject_cast<QPrintDialog*>(modal);
      if (dialog == nullptr) {
        QTest::qFail("expected the print dialog", __FILE__, __LINE__);
        modal->close();
        return;
      }
      QVERIFY(dialog->testOption(QAbstractPrintDialog::PrintPageRange));
      QPrinter* printer = dialog->printer();
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(pdf);
      printer->setPageSize(QPageSize(QPageSize::A4));
      printer->setPrintRange(QPrinter::PageRange);
      printer->setFromTo(2, 3);
      dialog->done(QDialog::Accepted);
    });
    f.action("filePrint")->trigger();
    QCOMPARE(pdfPageCount(pdf), 2);
  }
};

VARROW_RESULTS_TEST_MAIN(TestFileActions)
#include "tst_file_actions.moc"
