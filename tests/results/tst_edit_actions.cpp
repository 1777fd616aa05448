// Undo, Redo, Copy, Copy to a New File, Cut, Paste and Select All of the result window.

#include <QClipboard>

#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

const QString kNotice = QStringLiteral(
    "The default name for the new file is noname. \nPlease save it to the name you want before closing the window.");

void appendText(QTextEdit* editor, const QString& text) {
  editor->moveCursor(QTextCursor::End);
  editor->insertPlainText(text);
}

}  // namespace

class TestEditActions : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

 private slots:
  void init() {
    f.setUp();
    QApplication::clipboard()->clear();
  }
  void cleanup() { f.tearDown(); }

  void copyToANewFileCopiesTheSelectionIntoANonameDocument() {
    const QString path = f.path(QStringLiteral("report.txt"));
    writeFile(path, "alpha beta gamma\n");
    f.window->openDocument(path);
    QTextEdit* source = f.editor();
    select(source, 6, 10);

    struct WhileOpen {
      int tabs = 0;
      QString label;
      QString text = QStringLiteral("<not seen>");
    };
    auto whileOpen = std::make_shared<WhileOpen>();
    auto seen = std::make_shared<SeenMessage>();
    f.dialogs->expect(pressOk(seen, [this, whileOpen] {
      whileOpen->tabs = f.tabs()->count();
      whileOpen->label = f.tabs()->tabText(f.tabs()->currentIndex());
      whileOpen->text = f.editor()->toPlainText();
    }));
    f.action("editCopyF")->trigger();

    QVERIFY(seen->seen);
    QCOMPARE(seen->title, QStringLiteral("Information!"));
    QCOMPARE(seen->text, kNotice);
    QCOMPARE(seen->icon, QMessageBox::Information);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(seen->okIsDefault);
    QVERIFY(!seen->hadParent);
    // The notice comes after the new tab is current and before anything is pasted into it.
    QCOMPARE(whileOpen->tabs, 2);
    QCOMPARE(whileOpen->label, QStringLiteral("noname"));
    QCOMPARE(whileOpen->text, QString());

    QTextEdit* copy = f.editor();
    QVERIFY(copy != source);
    QCOMPARE(copy->toPlainText(), QStringLiteral("beta"));
    QCOMPARE(f.tabs()->tabText(1), QStringLiteral("noname"));
    QCOMPARE(f.window->filePath(copy), std::nullopt);
    QCOMPARE(copy->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(copy->font().pointSize(), 8);
    QCOMPARE(copy->lineWrapMode(), QTextEdit::WidgetWidth);
    QCOMPARE(source->toPlainText(), QStringLiteral("alpha beta gamma\n"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta"));
  }

  void copyToANewFileWithoutSelectionPastesWhatTheClipboardHeld() {
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    f.newDocumentWith(QStringLiteral("nothing selected"));
    auto seen = std::make_shared<SeenMessage>();
    f.dialogs->expect(pressOk(seen));
    f.action("editCopyF")->trigger();
    QVERIFY(seen->seen);
    QCOMPARE(f.tabs()->count(), 2);
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("earlier"));
  }

  void ctrlFRunsCopyToANewFile() {
    QTextEdit* source = f.newDocumentWith(QStringLiteral("one two"));
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    select(source, 4, 7);
    source->setFocus();
    auto seen = std::make_shared<SeenMessage>();
    f.dialogs->expect(pressOk(seen));
    QTest::keySequence(source, QKeySequence(Qt::CTRL | Qt::Key_F));
    QVERIFY(seen->seen);
    QCOMPARE(f.tabs()->count(), 2);
    QCOMPARE(f.editor()->toPlainText(), QStringLiteral("two"));
  }

  void plainCommands_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("selected");
    QTest::newRow("copy") << "editCopy" << 6 << 11 << "old" << "hello world" << "world" << "world";
    QTest::newRow("copy with nothing selected") << "editCopy" << 3 << 3 << "old" << "hello world" << "old" << "";
    QTest::newRow("cut") << "editCut" << 6 << 11 << "old" << "hello " << "world" << "";
    QTest::newRow("cut with nothing selected") << "editCut" << 3 << 3 << "old" << "hello world" << "old" << "";
    QTest::newRow("paste at the cursor") << "editPaste" << 11 << 11 << "!" << "hello world!" << "!" << "";
    QTest::newRow("paste over the selection") << "editPaste" << 0 << 5 << "HELLO" << "HELLO world" << "HELLO" << "";
    QTest::newRow("select all") << "editSelectAll" << 3 << 3 << "old" << "hello world" << "old" << "hello world";
  }

  void plainCommands() {
    QFETCH(QString, action);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(QString, selected);
    QApplication::clipboard()->setText(clipboardBefore);
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("hello world"));
    select(editor, from, to);
    f.window->findChild<QAction*>(action)->trigger();
    QCOMPARE(editor->toPlainText(), text);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QCOMPARE(editor->textCursor().selectedText(), selected);
  }

  void undoAndRedoFollowTheCurrentTab() {
    QTextEdit* first = f.newDocumentWith(QStringLiteral("A"));
    appendText(first, QStringLiteral("1"));
    QTextEdit* second = f.newDocumentWith(QStringLiteral("B"));
    appendText(second, QStringLiteral("2"));

    f.action("editUndo")->trigger();
    QCOMPARE(second->toPlainText(), QStringLiteral("B"));
    QCOMPARE(first->toPlainText(), QStringLiteral("A1"));

    f.tabs()->setCurrentWidget(first);
    f.action("editUndo")->trigger();
    QCOMPARE(first->toPlainText(), QStringLiteral("A"));
    f.action("editRedo")->trigger();
    QCOMPARE(first->toPlainText(), QStringLiteral("A1"));
    QCOMPARE(second->toPlainText(), QStringLiteral("B"));

    f.tabs()->setCurrentWidget(second);
    f.action("editRedo")->trigger();
    QCOMPARE(second->toPlainText(), QStringLiteral("B2"));
    QCOMPARE(first->toPlainText(), QStringLiteral("A1"));
  }
};

VARROW_RESULTS_TEST_MAIN(TestEditActions)
#include "tst_edit_actions.moc"
