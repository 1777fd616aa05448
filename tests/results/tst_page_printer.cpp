// Page layout of a printed document and printing it to PDF.

#include <QFontMetrics>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>

#include "result_window_support.h"
#include "results/page_printer.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

// Rows as runs of paragraphs per sheet, "sheet:first-last", separated by blanks.
QString runsOf(const QList<PrintedRow>& rows) {
  // Groups consecutive rows that share a sheet. For rows on sheets 0, 0, 1 with paragraphs 0, 1,
  // 2, the result is "0:0-1 1:2-2".
  QStringList runs;
  for (qsizetype i = 0; i < rows.size();) {
    qsizetype j = i;
    while (j + 1 < rows.size() && rows[j + 1].sheet == rows[i].sheet) ++j;
    runs << QStringLiteral("%1:%2-%3").arg(rows[i].sheet).arg(rows[i].paragraph).arg(rows[j].paragraph);
    i = j + 1;
  }
  return runs.join(QLatin1Char(' '));
}

int pdfPageCount(const QString& path) {
  // Counts "/Type /Page" entries but not ones followed by "s" or another word character, so the
  // "/Pages" tree node is not counted.
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
  // Latin-1 maps each byte of the binary file to one character, so the regular expression can scan
  // it.
  const QString text = QString::fromLatin1(readFile(path));
  int count = 0;
  for (auto it = page.globalMatch(text); it.hasNext(); it.next()) ++count;
  return count;
}

QFont printFont() { return QFont(QStringLiteral("Courier New"), 8); }

}  // namespace

class TestPagePrinter : public QObject {
  Q_OBJECT

  QTemporaryDir dir;

  // A PDF printer at screen resolution on A4, and a document that fills exactly `pages` pages.
  static void setUpPdf(QPrinter& printer, const QString& path) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
  }

  static QStringList documentOfPages(QPrinter& printer, int pages) {
    // Counts the rows whose tops fit on a page. For example, 1097 high with a 13 spacing gives
    // 1077/13 = 82, plus 1, which is 83.
    const int rowsPerPage = (printer.height() - 20) / QFontMetrics(printFont(), &printer).lineSpacing() + 1;
    QStringList paragraphs;
    // Builds (pages − 1) full pages and one extra row. With 5 pages and 83 rows a page, that is
    // 333 paragraphs, so the last page holds a single row.
    for (int i = 0; i < (pages - 1) * rowsPerPage + 1; ++i) paragraphs << QStringLiteral("row %1\tend").arg(i + 1);
    return paragraphs;
  }

 private slots:
  void layout_data() {
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<int>("lineSpacing");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<int>("first");  // 0: no range
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("runs");
    // With height 100 and spacing 10, rows start at y = 0, 10, ..., 80: nine to a page.
    QTest::newRow("no paragraphs") << 0 << 10 << 100 << 0 << 0 << "";
    QTest::newRow("part of a page") << 5 << 10 << 100 << 0 << 0 << "0:0-4";
    QTest::newRow("a full page") << 9 << 10 << 100 << 0 << 0 << "0:0-8";
    QTest::newRow("one row over") << 10 << 10 << 100 << 0 << 0 << "0:0-8 1:9-9";
    QTest::newRow("three pages") << 20 << 10 << 100 << 0 << 0 << "0:0-8 1:9-17 2:18-19";
    // With height 99, (99 − 20)/10 + 1 = 8 rows fit on a page, so the ninth paragraph moves to a
    // second sheet.
    QTest::newRow("a unit less height loses the last row") << 9 << 10 << 99 << 0 << 0 << "0:0-7 1:8-8";
    QTest::newRow("screen-resolution A4") << 84 << 13 << 1097 << 0 << 0 << "0:0-82 1:83-83";
    // Pages 2 and 3 hold paragraphs 9 to 26, printed on sheets renumbered from 0.
    QTest::newRow("range 2 to 3 of 5 pages") << 45 << 10 << 100 << 2 << 3 << "0:9-17 1:18-26";
    QTest::newRow("range of the first page") << 20 << 10 << 100 << 1 << 1 << "0:0-8";
    // The fifth page holds paragraphs 36 to 39; pages 6 to 9 do not exist and add nothing.
    QTest::newRow("range running past the end") << 40 << 10 << 100 << 5 << 9 << "0:36-39";
    QTest::newRow("range ending on a short page") << 20 << 10 << 100 << 2 << 3 << "0:9-17 1:18-19";
    // 40 paragraphs fill only five pages, so pages 7 and 8 give no rows.
    QTest::newRow("range after the end") << 40 << 10 << 100 << 7 << 8 << "";
  }

  void layout() {
    QFETCH(int, paragraphs);
    QFETCH(int, lineSpacing);
    QFETCH(int, pageHeight);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, runs);
    // A first page of 0 means no range, passed as an empty optional.
    const std::optional<PageRange> range =
        first > 0 ? std::optional<PageRange>(PageRange{first, last}) : std::nullopt;
    const QList<PrintedRow> rows = layoutRows(paragraphs, lineSpacing, pageHeight, range);
    QCOMPARE(runsOf(rows), runs);
    // Every sheet starts at the top margin and goes down one line at a time.
    for (qsizetype i = 0; i < rows.size(); ++i) {
      const bool firstOnSheet = i == 0 || rows[i - 1].sheet != rows[i].sheet;
      // The first row on each sheet sits at kPrintMargin, and each row after it sits one line
      // spacing lower.
      QCOMPARE(rows[i].top, firstOnSheet ? kPrintMargin : rows[i - 1].top + lineSpacing);
    }
  }

  void printsEveryPage() {
    const QString pdf = dir.filePath(QStringLiteral("all.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdf(printer, pdf);
    QVERIFY(printParagraphs(documentOfPages(printer, 5), printFont(), printer));
    QCOMPARE(pdfPageCount(pdf), 5);
  }

  void printsOnlyThePageRange() {
    const QString pdf = dir.filePath(QStringLiteral("range.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdf(printer, pdf);
    // Pages 2 and 3 of a five-page document should give two PDF pages.
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    QVERIFY(printParagraphs(documentOfPages(printer, 5), printFont(), printer));
    QCOMPARE(pdfPageCount(pdf), 2);
  }

  void pagesSetWithoutChoosingARangePrintEverything() {
    const QString pdf = dir.filePath(QStringLiteral("fromto.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdf(printer, pdf);
    // Without setPrintRange, the from and to pages are ignored and all five pages print.
    printer.setFromTo(2, 3);
    QVERIFY(printParagraphs(documentOfPages(printer, 5), printFont(), printer));
    QCOMPARE(pdfPageCount(pdf), 5);
  }

  void longParagraphsStayOneRow() {
    const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    setUpPdf(printer, pdf);
    QStringList paragraphs = documentOfPages(printer, 1);
    // With one page, documentOfPages gives a single paragraph; it becomes 5000 characters, and the
    // page count must still be 1.
    paragraphs.first() = QString(5000, QLatin1Char('w'));
    QVERIFY(printParagraphs(paragraphs, printFont(), printer));
    QCOMPARE(pdfPageCount(pdf), 1);
  }

  void aPrinterThatCannotStartPrintsNothing() {
    QPrinter printer(QPrinter::ScreenResolution);
    // The folder does not exist, so the PDF file cannot be opened.
    setUpPdf(printer, dir.filePath(QStringLiteral("missing/folder/out.pdf")));
    // Accepts whatever warning the failed start emits.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!printParagraphs({QStringLiteral("text")}, printFont(), printer));
  }
};

VARROW_RESULTS_TEST_MAIN(TestPagePrinter)
#include "tst_page_printer.moc"
