// The result window itself: construction from a file list, documents, menus, tool bars, icons,
// the named images, translation and what happens with no document open.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QActionGroup>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QScrollBar>
#include <QSet>
#include <QToolBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTranslator>
#include <cstring>

#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

// The entries of a menu or tool bar, by object name, with "-" for a separator.
QStringList entriesOf(QWidget* container) {
  QStringList entries;
  // The combo boxes on the format tool bar are listed by the combo's own object name rather than
  // its action's, which lets the data rows name them as "styleCombo", "familyCombo" and
  // "sizeCombo"; for a menu, toolBar stays null, so widgetForAction is never called.
  auto* toolBar = qobject_cast<QToolBar*>(container);
  for (QAction* action : container->actions()) {
    if (action->isSeparator()) {
      entries << QStringLiteral("-");
    } else if (QWidget* widget = toolBar != nullptr ? toolBar->widgetForAction(action) : nullptr;
               qobject_cast<QComboBox*>(widget) != nullptr) {
      // The init-statement keeps widget in scope inside this branch; a plain button on a tool bar
      // is not a combo box and falls through to its action's name.
      entries << widget->objectName();
    } else {
      entries << action->objectName();
    }
  }
  return entries;
}

// Labels come back in tab order; with no tab open the list is empty, which several data rows
// expect.
QStringList tabLabels(QTabWidget* tabs) {
  QStringList labels;
  for (int i = 0; i < tabs->count(); ++i) labels << tabs->tabText(i);
  return labels;
}

// The distinct colours of an image as "#rrggbb", transparent pixels as "none".
QStringList coloursOf(const QImage& image) {
  // The set drops repeated colours, and sorting makes the result independent of hash order. "none"
  // always sorts after every "#rrggbb" entry because '#' comes before 'n', which matches the order
  // the data rows are written in.
  QSet<QString> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      // QColor::name() leaves out alpha, so a partly transparent pixel counts as its opaque
      // colour; only a fully transparent pixel becomes "none".
      colours.insert(colour.alpha() == 0 ? QStringLiteral("none") : colour.name());
    }
  }
  QStringList sorted(colours.begin(), colours.end());
  sorted.sort();
  return sorted;
}

// Marks every text looked up in the "TextEdit" context, so a test can see what was translated.
class MarkingTranslator : public QTranslator {
 public:
  // Returning a null string for any other context means "no translation", so the source text is
  // used and only lookups in "TextEdit" show up wrapped.
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (std::strcmp(context, "TextEdit") != 0) return QString();
    // For example, the source "&File" comes back as "<&File>", the title the translation test
    // expects.
    return QStringLiteral("<%1>").arg(QString::fromUtf8(source));
  }
  // No file is ever loaded into this translator, and QTranslator reports itself empty in that
  // case, so this is overridden to return false.
  bool isEmpty() const override { return false; }
};

// A path that exists but cannot be opened for reading: a Unix socket.
bool makeSocket(const QString& path) {
  // The name is converted to the local file-name encoding because bind takes raw bytes.
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  // sun_path must hold the name plus a terminating zero. Because address was zero-initialised,
  // copying only the name's bytes leaves that terminator in place; longer names are refused.
  if (size_t(name.size()) >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // bind creates the socket file on disk, and closing the descriptor does not remove it. The path
  // therefore still exists afterwards, but opening it as a regular file fails.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

// QtTest calls init before and cleanup after every test function, and after each data row of a
// data-driven one, so each test gets a fresh fixture and window. Some tests construct their own
// TextEdit from a path list and a count instead.
class TestResultWindow : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  // One path with count 1 yields one tab labelled with the bare file name, not the full path. The
  // editor is plain-text, fixed-font and unwrapped.
  void opensReportWithCaptionAndSize() {
    const QByteArray report = "Equating report\n0\t1.2345\t0.0123\n";
    writeFile(f.path(QStringLiteral("report.txt")), report);
    TextEdit window(nullptr, nullptr, f.path(QStringLiteral("report.txt")), 1);

    QCOMPARE(window.windowTitle(), QStringLiteral("Result Window"));
    QCOMPARE(window.size(), QSize(600, 400));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    QCOMPARE(window.centralWidget(), tabs);
    QCOMPARE(tabLabels(tabs), QStringList{QStringLiteral("report.txt")});

    QTextEdit* editor = window.activeEditor();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->toPlainText(), QString::fromUtf8(report));
    QCOMPARE(window.filePath(editor), std::optional<QString>(f.path(QStringLiteral("report.txt"))));
    QCOMPARE(editor->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(editor->font().pointSize(), 8);
    QCOMPARE(editor->font().weight(), QFont::Normal);
    QVERIFY(!editor->font().italic());
    QVERIFY(!editor->acceptRichText());
    QCOMPARE(editor->lineWrapMode(), QTextEdit::NoWrap);
    QCOMPARE(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  }

  // Starting at methodOffset skips the slots inherited from base classes, so only the window
  // class's own slots are collected, in declaration order. The test checks both the exact list and
  // that each of them is private.
  void slotsAreThePrivateSlotTable() {
    const QMetaObject* meta = f.window->metaObject();
    QStringList privateSlots;
    QStringList otherSlots;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Slot) continue;
      (method.access() == QMetaMethod::Private ? privateSlots : otherSlots) << QString::fromLatin1(method.methodSignature());
    }
    QCOMPARE(privateSlots,
             (QStringList{"fileNew()", "fileOpen()", "fileSave()", "fileSaveAs()", "filePrint()", "fileClose()",
                          "fileExit()", "editUndo()", "editRedo()", "editCut()", "editCopy()", "editCopyF()",
                          "editPaste()", "editSelectAll()", "textBold()", "textUnderline()", "textItalic()",
                          "textFamily(QString)", "textSize(QString)", "textStyle(int)", "textColor()",
                          "textAlign(QAction*)", "fontChanged(QFont)", "colorChanged(QColor)",
                          "alignmentChanged(int)", "editorChanged(QWidget*)"}));
    // An empty list here means the class declares no public or protected slot.
    QCOMPARE(otherSlots, QStringList{});
  }

  // The count caps how many newline-separated sections are read. Counts 0, -1 and 10 open nothing,
  // while 1, 2, 3 and 9 do, so the rows probe the accepted range at both edges. A count larger
  // than the list simply stops at the list's end.
  void fileListAndCount_data() {
    QTest::addColumn<QString>("fileList");  // %1 stands for the scratch directory
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("labels");
    const QString a = QStringLiteral("%1/a.txt");
    const QString b = QStringLiteral("%1/b.txt");
    const QString c = QStringLiteral("%1/c.txt");
    const QStringList abc{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    QTest::newRow("count 1") << a << 1 << QStringList{QStringLiteral("a.txt")};
    QTest::newRow("count 0 opens nothing") << a << 0 << QStringList{};
    QTest::newRow("count -1 opens nothing") << a << -1 << QStringList{};
    QTest::newRow("count 10 opens nothing") << a + "\n" + b << 10 << QStringList{};
    QTest::newRow("count 9 with three paths") << a + "\n" + b + "\n" + c << 9 << abc;
    QTest::newRow("count below the list's length") << a + "\n" + b + "\n" + c << 2 << abc.mid(0, 2);
    // A missing file still uses up its section: with count 3, a.txt and c.txt open and no tab
    // stands for the missing one.
    QTest::newRow("missing file skipped") << a + "\n%1/missing.txt\n" + c << 3
                                          << QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt")};
    // The empty section between the two newlines takes the second place, so with count 2 only
    // a.txt opens and c.txt is never reached.
    QTest::newRow("empty section counted") << a + "\n\n" + c << 2 << QStringList{QStringLiteral("a.txt")};
    // The "\r" is not stripped, so the first section names "a.txt\r", which this test never
    // writes. Only b.txt opens.
    QTest::newRow("carriage return stays in the path") << a + "\r\n" + b << 2 << QStringList{QStringLiteral("b.txt")};
    QTest::newRow("same path twice") << a + "\n" + a << 2 << QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt")};
    // "%1" alone becomes the scratch directory itself, which exists but opens no tab.
    QTest::newRow("a directory is no document") << QStringLiteral("%1") << 1 << QStringList{};
    QTest::newRow("empty list") << QString() << 1 << QStringList{};
  }

  void fileListAndCount() {
    QFETCH(QString, fileList);
    QFETCH(int, count);
    QFETCH(QStringList, labels);
    // All three files are written for every row; "missing.txt" is deliberately never created.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(f.path(QString::fromLatin1(name)), "text\n");
    // QString::replace changes fileList in place and substitutes every "%1" in the list.
    TextEdit window(nullptr, nullptr, fileList.replace(QStringLiteral("%1"), f.dir->path()), count);
    QCOMPARE(tabLabels(window.findChild<QTabWidget*>(QStringLiteral("tabs"))), labels);
  }

  void carriageReturnIsPartOfTheStoredPath() {
    writeFile(f.path(QStringLiteral("a.txt\r")), "first\n");
    writeFile(f.path(QStringLiteral("b.txt")), "second\n");
    // The newline inside the first name argument acts as the list separator, leaving "\r" at the
    // end of the first path, which here names a real file.
    TextEdit window(nullptr, nullptr, f.path(QStringLiteral("a.txt\r\n")) + f.path(QStringLiteral("b.txt")), 2);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    QCOMPARE(tabs->count(), 2);
    auto* first = qobject_cast<QTextEdit*>(tabs->widget(0));
    QCOMPARE(first->toPlainText(), QStringLiteral("first\n"));
    QCOMPARE(window.filePath(first), std::optional<QString>(f.path(QStringLiteral("a.txt\r"))));
  }

  // Duplicate paths are not merged: each opening makes its own editor with its own stored path,
  // and the last one opened becomes the active editor.
  void samePathTwiceGivesTwoDocumentsWithTheirOwnEntries() {
    writeFile(f.path(QStringLiteral("a.txt")), "same\n");
    const QString path = f.path(QStringLiteral("a.txt"));
    TextEdit window(nullptr, nullptr, path + "\n" + path, 2);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    QCOMPARE(tabs->count(), 2);
    auto* first = qobject_cast<QTextEdit*>(tabs->widget(0));
    auto* second = qobject_cast<QTextEdit*>(tabs->widget(1));
    QVERIFY(first != second);
    QCOMPARE(window.filePath(first), std::optional<QString>(path));
    QCOMPARE(window.filePath(second), std::optional<QString>(path));
    QCOMPARE(window.activeEditor(), second);
  }

  // The tab is created even though reading fails. Its label still comes from the file name, but
  // filePath returns nullopt, so the path is not kept. The test is skipped if the temporary path
  // is too long for a socket or bind fails.
  void unreadableFileLeavesAnEmptyTabWithoutPath() {
    const QString path = f.path(QStringLiteral("s"));
    if (!makeSocket(path)) QSKIP("cannot create a socket file here");
    f.window->openDocument(path);
    auto* tabs = f.tabs();
    QCOMPARE(tabLabels(tabs), QStringList{QStringLiteral("s")});
    auto* editor = qobject_cast<QTextEdit*>(tabs->widget(0));
    QVERIFY(editor->toPlainText().isEmpty());
    QCOMPARE(f.window->filePath(editor), std::nullopt);
  }

  // The 600-character line is wider than the 600-pixel window, so a scroll bar must appear.
  // QTRY_VERIFY waits because the bar becomes visible only after layout has run.
  void longLinesAreNotWrapped() {
    writeFile(f.path(QStringLiteral("wide.txt")), QByteArray(600, 'x') + "\nshort\n");
    f.window->openDocument(f.path(QStringLiteral("wide.txt")));
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QTextEdit* editor = f.editor();
    QTRY_VERIFY(editor->horizontalScrollBar()->isVisible());
    // The trailing newline leaves an empty last block, so two text lines give three blocks. With
    // NoWrap the long first block lays out as a single line.
    QCOMPARE(editor->document()->blockCount(), 3);
    QCOMPARE(editor->document()->firstBlock().layout()->lineCount(), 1);
  }

  // "-" marks a separator. For the format tool bar, the three combo boxes appear under their own
  // names, as entriesOf reports them.
  void menuAndToolBarLayout_data() {
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("File menu") << "fileMenu" << "&File"
                               << QStringList{"fileNew", "fileOpen", "-", "fileSave", "fileSaveAs", "-",
                                              "filePrint", "fileClose", "fileExit"};
    QTest::newRow("Edit menu") << "editMenu" << "&Edit"
                               << QStringList{"editUndo", "editRedo", "-", "editCopy", "editCopyF", "editCut",
                                              "editPaste", "-", "editSelectAll"};
    QTest::newRow("Format menu") << "formatMenu" << "F&ormat"
                                 << QStringList{"textBold", "textItalic", "textUnderline", "-", "textLeft",
                                                "textCenter", "textRight", "textjustify", "-", "textColor"};
    QTest::newRow("File tool bar") << "fileActionsToolBar" << "File Actions"
                                   << QStringList{"fileNew", "fileOpen", "fileSave", "filePrint"};
    QTest::newRow("Edit tool bar") << "editActionsToolBar" << "Edit Actions"
                                   << QStringList{"editUndo", "editRedo", "editCopy", "editCut", "editPaste"};
    QTest::newRow("Format tool bar") << "formatActionsToolBar" << "Format Actions"
                                     << QStringList{"styleCombo", "familyCombo", "sizeCombo", "textBold",
                                                    "textItalic", "textUnderline", "textLeft", "textCenter",
                                                    "textRight", "textjustify", "textColor"};
  }

  void menuAndToolBarLayout() {
    QFETCH(QString, container);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    auto* widget = f.window->findChild<QWidget*>(container);
    QVERIFY(widget != nullptr);
    auto* menu = qobject_cast<QMenu*>(widget);
    // A menu is matched by its title and a tool bar by its window title, which is the label its
    // context menu shows.
    QCOMPARE(menu != nullptr ? menu->title() : widget->windowTitle(), title);
    QCOMPARE(entriesOf(widget), entries);
  }

  void menusAndToolBarsInOrder() {
    QStringList titles;
    for (QAction* action : f.window->menuBar()->actions()) titles << action->text();
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "F&ormat"}));

    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto* fileBar = f.window->findChild<QToolBar*>(QStringLiteral("fileActionsToolBar"));
    auto* editBar = f.window->findChild<QToolBar*>(QStringLiteral("editActionsToolBar"));
    auto* formatBar = f.window->findChild<QToolBar*>(QStringLiteral("formatActionsToolBar"));
    // All three bars sit in the top area. File and Edit share one row, File before Edit, and
    // Format lies on a lower row.
    for (QToolBar* bar : {fileBar, editBar, formatBar}) QCOMPARE(f.window->toolBarArea(bar), Qt::TopToolBarArea);
    QCOMPARE(fileBar->y(), editBar->y());
    QVERIFY(fileBar->x() < editBar->x());
    QVERIFY(formatBar->y() > fileBar->y());
    // Every format tool fits the 600 pixel window; none hides behind the extension button.
    for (QAction* action : formatBar->actions()) {
      QVERIFY2(formatBar->widgetForAction(action)->isVisible(), qPrintable(action->objectName()));
    }
  }

  void actionTexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("checkable");
    // Each object name doubles as the row tag. An empty key string means no shortcut, because an
    // empty QKeySequence prints as "". checkable defaults to false for the plain commands.
    auto row = [](const char* name, const char* text, const char* tip, const char* key, bool checkable = false) {
      QTest::newRow(name) << name << text << tip << key << checkable;
    };
    row("fileNew", "&New...", "New", "Ctrl+N");
    row("fileOpen", "&Open...", "Open", "Ctrl+O");
    row("fileSave", "&Save...", "Save", "Ctrl+S");
    row("fileSaveAs", "Save &As...", "Save As", "");
    row("filePrint", "&Print...", "Print", "Ctrl+P");
    row("fileClose", "&Close", "Close", "");
    row("fileExit", "E&xit", "Exit", "");
    row("editUndo", "&Undo", "Undo", "Ctrl+Z");
    row("editRedo", "&Redo", "Redo", "Ctrl+Y");
    row("editCopy", "&Copy", "Copy", "Ctrl+C");
    row("editCopyF", "&Copy to a New File", "Copy to a New File", "Ctrl+F");
    row("editCut", "Cu&t", "Cut", "Ctrl+X");
    row("editPaste", "&Paste", "Paste", "Ctrl+V");
    row("editSelectAll", "Select All", "Select All", "Ctrl+A");
    row("textBold", "&Bold", "Bold", "Ctrl+B", true);
    row("textItalic", "&Italic", "Italic", "Ctrl+I", true);
    row("textUnderline", "&Underline", "Underline", "Ctrl+U", true);
    row("textLeft", "&Left", "Left", "Ctrl+L", true);
    row("textCenter", "C&enter", "Center", "Ctrl+E", true);
    row("textRight", "&Right", "Right", "Ctrl+R", true);
    row("textjustify", "&Justify", "Justify", "Ctrl+J", true);
    row("textColor", "&Color...", "Color", "");
  }

  void actionTexts() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    QFETCH(QString, key);
    QFETCH(bool, checkable);
    QAction* action = f.window->findChild<QAction*>(name);
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->toolTip(), tip);
    QCOMPARE(action->shortcut().toString(), key);
    QCOMPARE(action->isCheckable(), checkable);
    // No action starts checked, not even the checkable style and alignment ones.
    QVERIFY(!action->isChecked());
  }

  // Exclusive means checking one alignment unchecks the others. The order of names is the order in
  // which they were added to the group.
  void alignmentActionsFormOneExclusiveGroup() {
    auto* group = f.window->findChild<QActionGroup*>(QStringLiteral("alignGroup"));
    QVERIFY(group != nullptr);
    QCOMPARE(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    QStringList names;
    for (QAction* action : group->actions()) names << action->objectName();
    QCOMPARE(names, (QStringList{"textLeft", "textCenter", "textRight", "textjustify"}));
  }

  void iconsAndNamedImages_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("colours");
    // The formatting glyphs use only black and transparency, so they share this colour list.
    const QStringList glyph{"#000000", "none"};
    QTest::newRow("filenew") << "filenew.xpm" << "fileNew" << QSize(22, 22)
                             << QStringList{"#000000", "#808080", "#c0c0c0", "#ffffff", "none"};
    QTest::newRow("fileopen") << "fileopen.xpm" << "fileOpen" << QSize(16, 13)
                              << QStringList{"#101010", "#808000", "#ffff00", "#ffffe0", "none"};
    QTest::newRow("filesave") << "filesave.xpm" << "fileSave" << QSize(14, 14)
                              << QStringList{"#101010", "#808000", "#c0c0c0", "none"};
    QTest::newRow("fileprint") << "fileprint.xpm" << "filePrint" << QSize(16, 14)
                               << QStringList{"#000000", "#808080", "#c0c0c0", "#ffff00", "#ffffff", "none"};
    QTest::newRow("editundo") << "editundo.xpm" << "editUndo" << QSize(22, 22)
                              << QStringList{"#000000", "#000080", "#808080", "#ffffff", "none"};
    QTest::newRow("editredo") << "editredo.xpm" << "editRedo" << QSize(22, 22)
                              << QStringList{"#000000", "#000080", "#808080", "#ffffff", "none"};
    QTest::newRow("editcopy") << "editcopy.xpm" << "editCopy" << QSize(22, 22)
                              << QStringList{"#000000", "#000080", "#0000ff", "#c0c0ff", "#ffffff", "none"};
    QTest::newRow("editcut") << "editcut.xpm" << "editCut" << QSize(22, 22)
                             << QStringList{"#000000", "#000080", "#ffffff", "none"};
    QTest::newRow("editpaste") << "editpaste.xpm" << "editPaste" << QSize(22, 22)
                               << QStringList{"#000000", "#000080", "#808000", "#808080", "#c0c0c0", "#ffff00",
                                              "#ffffff", "none"};
    QTest::newRow("textbold") << "textbold.xpm" << "textBold" << QSize(22, 22) << glyph;
    QTest::newRow("textitalic") << "textitalic.xpm" << "textItalic" << QSize(22, 22) << glyph;
    QTest::newRow("textunder") << "textunder.xpm" << "textUnderline" << QSize(22, 22) << glyph;
    QTest::newRow("textleft") << "textleft.xpm" << "textLeft" << QSize(22, 22) << glyph;
    QTest::newRow("textcenter") << "textcenter.xpm" << "textCenter" << QSize(22, 22) << glyph;
    QTest::newRow("textright") << "textright.xpm" << "textRight" << QSize(22, 22) << glyph;
    QTest::newRow("textjustify") << "textjustify.xpm" << "textjustify" << QSize(22, 22) << glyph;
  }

  void iconsAndNamedImages() {
    QFETCH(QString, image);
    QFETCH(QString, action);
    QFETCH(QSize, size);
    QFETCH(QStringList, colours);
    // Images are loaded from the ":/images/" resource prefix, which must be registered. A null
    // image fails with the file name as the message.
    const QImage named(QStringLiteral(":/images/") + image);
    QVERIFY2(!named.isNull(), qPrintable(image));
    QCOMPARE(named.size(), size);
    QCOMPARE(coloursOf(named), colours);
    // The icon is drawn at the image's own size, so no scaling happens. Both images are converted
    // to ARGB32 so that only pixels, not storage formats, are compared.
    const QImage shown = f.window->findChild<QAction*>(action)->icon().pixmap(size).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), named.convertToFormat(QImage::Format_ARGB32));
  }

  void actionsWithoutIcons() {
    // These entries carry no icon, so QIcon::isNull holds; the failing name is printed.
    for (const char* name : {"fileSaveAs", "fileClose", "fileExit", "editCopyF", "editSelectAll"}) {
      QVERIFY2(f.action(name)->icon().isNull(), name);
    }
  }

  void colorSwatchStartsBlack() {
    const QIcon icon = f.action("textColor")->icon();
    // The colour icon has exactly one 16 by 16 size. coloursOf yields a single "#000000", so every
    // pixel is opaque black, with no transparency.
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
    const QImage swatch = icon.pixmap(16, 16).toImage();
    QCOMPARE(coloursOf(swatch), QStringList{"#000000"});
  }

  void namedImagesFollowRegistration() {
    const QString name = QStringLiteral(":/images/editcopy.xpm");
    QVERIFY(QFile::exists(name));
    // Unregistering removes the ":/images/" entries at once, and registering again restores them.
    // Ending registered leaves the resources as the test found them.
    unregisterImageCollection();
    QVERIFY(!QFile::exists(name));
    registerImageCollection();
    QVERIFY(QFile::exists(name));
  }

  void textsGoThroughTheTextEditContext() {
    // The translator is installed only while the window is built, so texts looked up during
    // construction get marked; removing it first means the checks below see no further lookups.
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    TextEdit window(nullptr, nullptr, QString(), 0);
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(window.findChild<QMenu*>(QStringLiteral("fileMenu"))->title(), QStringLiteral("<&File>"));
    QCOMPARE(window.findChild<QMenu*>(QStringLiteral("formatMenu"))->title(), QStringLiteral("<F&ormat>"));
    QAction* save = window.findChild<QAction*>(QStringLiteral("fileSaveAs"));
    QCOMPARE(save->text(), QStringLiteral("<Save &As...>"));
    QCOMPARE(save->toolTip(), QStringLiteral("<Save As>"));
    QCOMPARE(window.findChild<QAction*>(QStringLiteral("textColor"))->text(), QStringLiteral("<&Color...>"));
    // Caption, tool-bar labels and paragraph styles are not translated.
    QCOMPARE(window.windowTitle(), QStringLiteral("Result Window"));
    QCOMPARE(window.findChild<QToolBar*>(QStringLiteral("editActionsToolBar"))->windowTitle(),
             QStringLiteral("Edit Actions"));
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("styleCombo"))->itemText(0), QStringLiteral("Standard"));

    // Installing the translator again around New shows that the "noname" label is looked up when
    // the tab is created, not during construction.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    window.findChild<QAction*>(QStringLiteral("fileNew"))->trigger();
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(window.findChild<QTabWidget*>(QStringLiteral("tabs"))->tabText(0), QStringLiteral("<noname>"));
  }

  void closingHidesTheWindow() {
    // QPointer becomes null if the window is deleted, which shows whether Exit or close destroyed
    // it rather than only hiding it.
    QPointer<TextEdit> window = f.window.get();
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    f.action("fileExit")->trigger();
    QVERIFY(!f.window->isVisible());
    // Letting queued events run before the check means a deletion posted by Exit or close would
    // have taken effect.
    QCoreApplication::processEvents();
    QVERIFY(!window.isNull());

    f.window->show();
    // close returns true when the close is accepted; the window is then hidden but the object
    // survives.
    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(!window.isNull());
  }

  // These are the actions that need an open editor; New, Open and Exit are left out because they
  // act without one.
  void withNoTabOpenActionsDoNothing_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"fileSave", "fileSaveAs", "filePrint", "fileClose", "editUndo", "editRedo", "editCopy",
                             "editCopyF", "editCut", "editPaste", "editSelectAll", "textBold", "textItalic",
                             "textUnderline", "textLeft", "textCenter", "textRight", "textjustify", "textColor"}) {
      QTest::newRow(name) << name;
    }
  }

  void withNoTabOpenActionsDoNothing() {
    QFETCH(QString, name);
    // The clipboard sentinel detects any copy or cut, and the tab count detects any action that
    // opened a document, such as Copy to a New File.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    f.window->findChild<QAction*>(name)->trigger();
    QCOMPARE(f.tabs()->count(), 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
  }

  void withNoTabOpenComboBoxesDoNothing() {
    auto* style = f.window->findChild<QComboBox*>(QStringLiteral("styleCombo"));
    auto* family = f.window->findChild<QComboBox*>(QStringLiteral("familyCombo"));
    auto* size = f.window->findChild<QComboBox*>(QStringLiteral("sizeCombo"));
    const QString familyShown = family->currentText();
    // The combos' own signals are emitted as a user choice would emit them. With no editor,
    // nothing opens and the family box keeps the text it showed.
    emit style->activated(3);
    emit family->textActivated(QStringLiteral("Serif"));
    emit size->textActivated(QStringLiteral("14"));
    QCOMPARE(f.tabs()->count(), 0);
    QCOMPARE(family->currentText(), familyShown);
  }

  void withNoTabOpenKeysDoNothing() {
    f.window->show();
    f.window->activateWindow();
    // Window shortcuts fire only while the window is active, so the test waits for activation
    // before sending keys.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // These include Ctrl+F, Copy to a New File, which would add a tab if it acted without an
    // editor.
    for (QKeyCombination key : {Qt::CTRL | Qt::Key_F, Qt::CTRL | Qt::Key_Z, Qt::CTRL | Qt::Key_Y, Qt::CTRL | Qt::Key_C,
                                Qt::CTRL | Qt::Key_X, Qt::CTRL | Qt::Key_V, Qt::CTRL | Qt::Key_A}) {
      QTest::keySequence(f.window.get(), QKeySequence(key));
    }
    QCOMPARE(f.tabs()->count(), 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    // The keys do reach the window's actions: Ctrl+N still opens a document.
    QTest::keySequence(f.window.get(), QKeySequence(Qt::CTRL | Qt::Key_N));
    QCOMPARE(f.tabs()->count(), 1);
  }
};

VARROW_RESULTS_TEST_MAIN(TestResultWindow)
#include "tst_result_window.moc"
