// Paragraph style, font, bold, italic, underline, alignment and colour, and the format tools
// following the cursor and the current tab.

#include <QComboBox>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

// The character format of the character just after position.
QTextCharFormat formatAt(QTextEdit* editor, int position) {
  QTextCursor cursor(editor->document());
  cursor.setPosition(position + 1);
  return cursor.charFormat();
}

void mergeFormat(QTextEdit* editor, int from, int to, const QTextCharFormat& format) {
  QTextCursor cursor(editor->document());
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  cursor.mergeCharFormat(format);
}

void alignParagraph(QTextEdit* editor, int paragraph, Qt::Alignment alignment) {
  QTextCursor cursor(editor->document()->findBlockByNumber(paragraph));
  QTextBlockFormat format = cursor.blockFormat();
  format.setAlignment(alignment);
  cursor.setBlockFormat(format);
}

}  // namespace

class TestFormatActions : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

  QComboBox* combo(const char* name) const { return f.window->findChild<QComboBox*>(QString::fromLatin1(name)); }
  QColor swatch() const { return f.action("textColor")->icon().pixmap(16, 16).toImage().pixelColor(8, 8); }
  QStringList checkedAlignments() const {
    QStringList names;
    for (const char* name : {"textLeft", "textCenter", "textRight", "textjustify"}) {
      if (f.action(name)->isChecked()) names << QString::fromLatin1(name);
    }
    return names;
  }
  void enterInBox(const char* box, const QString& text) const {
    QLineEdit* edit = combo(box)->lineEdit();
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  void chooseStyle(int index) const {
    combo("styleCombo")->setCurrentIndex(index);
    emit combo("styleCombo")->activated(index);
  }

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  void toolsStartOff() {
    for (const char* name : {"textBold", "textItalic", "textUnderline", "textLeft", "textCenter", "textRight",
                             "textjustify"}) {
      QVERIFY2(!f.action(name)->isChecked(), name);
    }
    QCOMPARE(combo("styleCombo")->currentText(), QStringLiteral("Standard"));
    QCOMPARE(combo("styleCombo")->count(), 7);
    QVERIFY(!combo("styleCombo")->isEditable());
    QVERIFY(combo("familyCombo")->isEditable());
    QVERIFY(combo("sizeCombo")->isEditable());
    QCOMPARE(combo("familyCombo")->currentText(), QApplication::font().family());
    QCOMPARE(combo("sizeCombo")->currentText(), QString::number(QApplication::font().pointSize()));
    QCOMPARE(combo("sizeCombo")->itemText(0), QString::number(QFontDatabase::standardSizes().first()));
  }

  void toggleActionsFormatTheSelection_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("bold") << "textBold";
    QTest::newRow("italic") << "textItalic";
    QTest::newRow("underline") << "textUnderline";
  }

  void toggleActionsFormatTheSelection() {
    QFETCH(QString, action);
    const auto isOn = [&](const QTextCharFormat& format) {
      if (action == QLatin1String("textBold")) return format.fontWeight() > QFont::Normal;
      if (action == QLatin1String("textItalic")) return format.fontItalic();
      return format.fontUnderline();
    };
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("one two three"));
    select(editor, 4, 7);
    QAction* toggle = f.window->findChild<QAction*>(action);
    toggle->trigger();
    QVERIFY(toggle->isChecked());
    QVERIFY(isOn(formatAt(editor, 5)));
    QVERIFY(!isOn(formatAt(editor, 1)));
    QVERIFY(!isOn(formatAt(editor, 9)));
    toggle->trigger();
    QVERIFY(!toggle->isChecked());
    QVERIFY(!isOn(formatAt(editor, 5)));
    QCOMPARE(editor->toPlainText(), QStringLiteral("one two three"));
  }

  void ctrlBMakesTheSelectionBold() {
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("one two"));
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    select(editor, 0, 3);
    editor->setFocus();
    QTest::keySequence(editor, QKeySequence(Qt::CTRL | Qt::Key_B));
    QVERIFY(f.action("textBold")->isChecked());
    QCOMPARE(formatAt(editor, 1).fontWeight(), int(QFont::Bold));
  }

  void boldCheckFollowsTheCursorWithoutChangingText() {
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("plain bold plain"));
    select(editor, 6, 10);
    f.action("textBold")->trigger();
    QAction* bold = f.action("textBold");
    moveCursor(editor, 2);
    QVERIFY(!bold->isChecked());
    moveCursor(editor, 8);
    QVERIFY(bold->isChecked());
    moveCursor(editor, 14);
    QVERIFY(!bold->isChecked());
    QCOMPARE(formatAt(editor, 1).fontWeight(), int(QFont::Normal));
    QCOMPARE(formatAt(editor, 7).fontWeight(), int(QFont::Bold));
    QCOMPARE(formatAt(editor, 12).fontWeight(), int(QFont::Normal));
  }

  void boldCheckMeansAboveNormalWeight_data() {
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("checked");
    QTest::newRow("light") << int(QFont::Light) << false;
    QTest::newRow("normal") << int(QFont::Normal) << false;
    QTest::newRow("medium") << int(QFont::Medium) << true;
    QTest::newRow("demibold") << int(QFont::DemiBold) << true;
    QTest::newRow("bold") << int(QFont::Bold) << true;
    QTest::newRow("black") << int(QFont::Black) << true;
  }

  void boldCheckMeansAboveNormalWeight() {
    QFETCH(int, weight);
    QFETCH(bool, checked);
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("abcd efgh"));
    QTextCharFormat format;
    format.setFontWeight(weight);
    mergeFormat(editor, 0, 4, format);
    f.action("textBold")->setChecked(!checked);
    moveCursor(editor, 9);
    moveCursor(editor, 2);
    QCOMPARE(f.action("textBold")->isChecked(), checked);
  }

  void alignmentGroupFollowsTheCursor_data() {
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("checked");
    QTest::newRow("left") << int(Qt::AlignLeft) << "textLeft";
    QTest::newRow("center") << int(Qt::AlignHCenter) << "textCenter";
    QTest::newRow("right") << int(Qt::AlignRight) << "textRight";
    QTest::newRow("justify") << int(Qt::AlignJustify) << "textjustify";
    QTest::newRow("absolute right") << int(Qt::AlignRight | Qt::AlignAbsolute) << "textRight";
  }

  void alignmentGroupFollowsTheCursor() {
    QFETCH(int, alignment);
    QFETCH(QString, checked);
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("first\nsecond\nthird"));
    alignParagraph(editor, 1, Qt::Alignment(alignment));
    alignParagraph(editor, 2, Qt::AlignHCenter);
    moveCursor(editor, 2);
    moveCursor(editor, 8);
    QCOMPARE(checkedAlignments(), QStringList{checked});
    moveCursor(editor, 15);
    QCOMPARE(checkedAlignments(), QStringList{QStringLiteral("textCenter")});
    moveCursor(editor, 2);
    QCOMPARE(checkedAlignments(), QStringList{QStringLiteral("textLeft")});
    // Showing an alignment never applies it.
    QCOMPARE(int(editor->document()->findBlockByNumber(0).blockFormat().alignment()), int(Qt::AlignLeft));
    QCOMPARE(int(editor->document()->findBlockByNumber(1).blockFormat().alignment()), alignment);
  }

  void alignmentFlagsPickOneAction_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("checked");
    QTest::newRow("0 automatic") << 0 << "textLeft";
    QTest::newRow("1 left") << 1 << "textLeft";
    QTest::newRow("2 right") << 2 << "textRight";
    QTest::newRow("4 centre") << 4 << "textCenter";
    QTest::newRow("8 justify") << 8 << "textjustify";
    QTest::newRow("left wins over centre") << 5 << "textLeft";
    QTest::newRow("centre wins over right") << 6 << "textCenter";
    QTest::newRow("no horizontal flag keeps the last") << int(Qt::AlignAbsolute) << "textjustify";
  }

  void alignmentFlagsPickOneAction() {
    QFETCH(int, flags);
    QFETCH(QString, checked);
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "alignmentChanged", Q_ARG(int, 8)));
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "alignmentChanged", Q_ARG(int, flags)));
    QCOMPARE(checkedAlignments(), QStringList{checked});
  }

  void alignActionsAlignTheSelectedParagraphs_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("alignment");
    QTest::newRow("left") << "textLeft" << int(Qt::AlignLeft);
    QTest::newRow("center") << "textCenter" << int(Qt::AlignHCenter);
    QTest::newRow("right") << "textRight" << int(Qt::AlignRight);
    QTest::newRow("justify") << "textjustify" << int(Qt::AlignJustify);
  }

  void alignActionsAlignTheSelectedParagraphs() {
    QFETCH(QString, action);
    QFETCH(int, alignment);
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("first\nsecond\nthird"));
    alignParagraph(editor, 2, Qt::AlignRight);
    if (alignment == int(Qt::AlignRight)) alignParagraph(editor, 2, Qt::AlignJustify);
    const int untouched = int(editor->document()->findBlockByNumber(2).blockFormat().alignment());
    select(editor, 2, 8);
    f.window->findChild<QAction*>(action)->trigger();
    QCOMPARE(checkedAlignments(), QStringList{action});
    QCOMPARE(int(editor->document()->findBlockByNumber(0).blockFormat().alignment()), alignment);
    QCOMPARE(int(editor->document()->findBlockByNumber(1).blockFormat().alignment()), alignment);
    QCOMPARE(int(editor->document()->findBlockByNumber(2).blockFormat().alignment()), untouched);
  }

  void sizeBoxSetsWholePositiveSizesOnly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("size");  // 0: the size stays unset
    QTest::newRow("14") << "14" << 14;
    QTest::newRow("a size not in the list") << "15" << 15;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("a decimal point") << "12.5" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("number then letters") << "12pt" << 0;
  }

  void sizeBoxSetsWholePositiveSizesOnly() {
    QFETCH(QString, typed);
    QFETCH(int, size);
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("one two three"));
    select(editor, 4, 7);
    enterInBox("sizeCombo", typed);
    const QTextCharFormat format = formatAt(editor, 5);
    QCOMPARE(format.hasProperty(QTextFormat::FontPointSize), size != 0);
    if (size != 0) QCOMPARE(format.fontPointSize(), qreal(size));
    QVERIFY(!formatAt(editor, 1).hasProperty(QTextFormat::FontPointSize));
  }

  void familyBoxSetsTheFamily() {
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("one two three"));
    select(editor, 4, 7);
    enterInBox("familyCombo", QStringLiteral("DejaVu Serif"));
    QCOMPARE(formatAt(editor, 5).font().family(), QStringLiteral("DejaVu Serif"));
    QVERIFY(!formatAt(editor, 1).hasProperty(QTextFormat::FontFamilies));
  }

  void paragraphStyles_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("marker");  // empty for bullets, which have no text
    QTest::newRow("disc") << 1 << "Bullet List (Disc)" << int(QTextListFormat::ListDisc) << "";
    QTest::newRow("circle") << 2 << "Bullet List (Circle)" << int(QTextListFormat::ListCircle) << "";
    QTest::newRow("square") << 3 << "Bullet List (Square)" << int(QTextListFormat::ListSquare) << "";
    QTest::newRow("decimal") << 4 << "Ordered List (Decimal)" << int(QTextListFormat::ListDecimal) << "1.";
    QTest::newRow("alpha lower") << 5 << "Ordered List (Alpha lower)" << int(QTextListFormat::ListLowerAlpha) << "a.";
    QTest::newRow("alpha upper") << 6 << "Ordered List (Alpha upper)" << int(QTextListFormat::ListUpperAlpha) << "A.";
  }

  void paragraphStyles() {
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(int, style);
    QFETCH(QString, marker);
    QCOMPARE(combo("styleCombo")->itemText(index), entry);
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("first\nsecond"));
    moveCursor(editor, 8);
    chooseStyle(index);
    const QTextBlock second = editor->document()->findBlockByNumber(1);
    QVERIFY(second.textList() != nullptr);
    QCOMPARE(int(second.textList()->format().style()), style);
    if (!marker.isEmpty()) QCOMPARE(second.textList()->itemText(second), marker);
    QVERIFY(editor->document()->findBlockByNumber(0).textList() == nullptr);
    QCOMPARE(editor->toPlainText(), QStringLiteral("first\nsecond"));

    chooseStyle(0);
    QVERIFY(editor->document()->findBlockByNumber(1).textList() == nullptr);
    QCOMPARE(editor->document()->findBlockByNumber(1).blockFormat().indent(), 0);
  }

  void paragraphStyleCoversEveryParagraphTheSelectionTouches() {
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("first\nsecond\nthird"));
    select(editor, 2, 9);
    chooseStyle(4);
    QTextDocument* document = editor->document();
    QTextList* list = document->findBlockByNumber(0).textList();
    QVERIFY(list != nullptr);
    QCOMPARE(document->findBlockByNumber(1).textList(), list);
    QCOMPARE(list->itemText(document->findBlockByNumber(1)), QStringLiteral("2."));
    QVERIFY(document->findBlockByNumber(2).textList() == nullptr);

    chooseStyle(0);
    for (int i = 0; i < 3; ++i) QVERIFY(document->findBlockByNumber(i).textList() == nullptr);
  }

  void aStyleIndexOutsideTheTableChangesNothing() {
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("first"));
    emit combo("styleCombo")->activated(7);
    emit combo("styleCombo")->activated(-1);
    QVERIFY(editor->document()->firstBlock().textList() == nullptr);
  }

  void colorDialogColoursTheSelectionAndTheSwatch() {
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("one two three"));
    select(editor, 4, 7);
    auto initial = std::make_shared<QColor>();
    f.dialogs->expect([initial](QWidget* modal) {
      auto* dialog = qobject_cast<QColorDialog*>(modal);
      if (dialog == nullptr) {
        QTest::qFail("expected the colour dialog", __FILE__, __LINE__);
        modal->close();
        return;
      }
      *initial = dialog->currentColor();
      dialog->setCurrentColor(Qt::red);
      dialog->accept();
    });
    f.action("textColor")->trigger();
    QCOMPARE(*initial, QColor(Qt::black));
    QCOMPARE(formatAt(editor, 5).foreground().color(), QColor(Qt::red));
    QVERIFY(!formatAt(editor, 1).hasProperty(QTextFormat::ForegroundBrush));
    QCOMPARE(swatch(), QColor(Qt::red));
  }

  void colorDialogCancelledChangesNothing() {
    QTextEdit* editor = f.newDocumentWith(QStringLiteral("one two three"));
    select(editor, 4, 7);
    f.dialogs->expect(cancelDialog());
    f.action("textColor")->trigger();
    QVERIFY(!formatAt(editor, 5).hasProperty(QTextFormat::ForegroundBrush));
    QCOMPARE(swatch(), QColor(Qt::black));
  }

  void switchingTabsShowsThatEditorsFormat() {
    QTextEdit* styled = f.newDocumentWith(QStringLiteral("styled text"));
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setFontItalic(true);
    format.setFontUnderline(true);
    format.setFontPointSize(14);
    format.setFontFamilies({QStringLiteral("DejaVu Serif")});
    format.setForeground(QColor(Qt::blue));
    mergeFormat(styled, 0, 11, format);
    alignParagraph(styled, 0, Qt::AlignHCenter);
    moveCursor(styled, 3);
    QTextEdit* plain = f.newDocumentWith(QStringLiteral("plain"));

    const auto expectTools = [&](const QString& family, const QString& size, bool on, const QColor& colour,
                                 const QString& alignment) {
      QCOMPARE(combo("familyCombo")->currentText(), family);
      QCOMPARE(combo("sizeCombo")->currentText(), size);
      QCOMPARE(f.action("textBold")->isChecked(), on);
      QCOMPARE(f.action("textItalic")->isChecked(), on);
      QCOMPARE(f.action("textUnderline")->isChecked(), on);
      QCOMPARE(swatch(), colour);
      QCOMPARE(checkedAlignments(), QStringList{alignment});
    };
    f.tabs()->setCurrentWidget(styled);
    expectTools(QStringLiteral("DejaVu Serif"), QStringLiteral("14"), true, Qt::blue, QStringLiteral("textCenter"));
    f.tabs()->setCurrentWidget(plain);
    expectTools(QStringLiteral("Courier New"), QStringLiteral("8"), false, Qt::black, QStringLiteral("textLeft"));
    f.tabs()->setCurrentWidget(styled);
    expectTools(QStringLiteral("DejaVu Serif"), QStringLiteral("14"), true, Qt::blue, QStringLiteral("textCenter"));

    // Closing a tab shows the one that becomes current; closing the last leaves the tools alone.
    f.tabs()->setCurrentWidget(plain);
    f.action("fileClose")->trigger();
    QCOMPARE(f.editor(), styled);
    f.action("fileClose")->trigger();
    QCOMPARE(f.tabs()->count(), 0);
    QVERIFY(f.action("textBold")->isChecked());
  }

  void aBackgroundTabDoesNotDriveTheTools() {
    QTextEdit* background = f.newDocumentWith(QStringLiteral("background"));
    f.newDocumentWith(QStringLiteral("current"));
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    mergeFormat(background, 0, 10, format);
    moveCursor(background, 4);
    QVERIFY(!f.action("textBold")->isChecked());
  }
};

VARROW_RESULTS_TEST_MAIN(TestFormatActions)
#include "tst_format_actions.moc"
