/*
 * Turns paragraphs into printed pages in two steps. layoutRows works out, as plain arithmetic,
 * which sheet each paragraph lands on and at what height. printParagraphs then opens a painter on
 * the printer, measures the font's line spacing and draws each laid-out row, calling newPage until
 * the printer reaches that row's sheet. The layout never touches the printer, so it can be tested
 * on its own.
 */
#include "results/page_printer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QRect>

namespace varrow {

QList<PrintedRow> layoutRows(int paragraphCount, int lineSpacing, int pageHeight,
                             std::optional<PageRange> range) {
  QList<PrintedRow> rows;
  int page = 1;
  int sheet = 0;
  int y = 0;
  for (int paragraph = 0; paragraph < paragraphCount; ++paragraph) {
    // With pageHeight 100 and lineSpacing 20, rows at y 0 to 80 fit, since 80 + 10 is not above
    // 90, so the sixth row opens page 2 at y 0.
    if (y + kPrintMargin > pageHeight - kPrintMargin) {
      if (range && page >= range->last) break;
      ++page;
      // Pages before the range are only counted; the range's first page takes the first sheet.
      if (!range || page > range->first) ++sheet;
      y = 0;
    }
    if (!range || (range->first <= page && page <= range->last)) {
      rows.append(PrintedRow{paragraph, sheet, y + kPrintMargin});
    }
    y += lineSpacing;
  }
  return rows;
}

bool printParagraphs(const QStringList& paragraphs, const QFont& font, QPrinter& printer) {
  std::optional<PageRange> range;
  // A fromPage() of 0 means no range was set, so the whole document is laid out.
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    range = PageRange{printer.fromPage(), printer.toPage()};
  }
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  painter.setFont(font);
  const int lineSpacing = painter.fontMetrics().lineSpacing();
  const int width = printer.width();
  int sheet = 0;
  for (const PrintedRow& row : layoutRows(int(paragraphs.size()), lineSpacing, printer.height(), range)) {
    while (sheet < row.sheet) {
      printer.newPage();
      ++sheet;
    }
    painter.drawText(QRect(kPrintMargin, row.top, width, lineSpacing),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextDontClip,
                     paragraphs[row.paragraph]);
  }
  painter.end();
  return true;
}

}  // namespace varrow
