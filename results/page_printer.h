#pragma once
// Prints a document as plain rows: one row per paragraph in a single font, never wrapped, with
// a margin of 10 device units at the left and top and 10 kept free at the bottom.

#include <QList>
#include <QStringList>
#include <optional>

class QFont;
class QPrinter;

namespace varrow {

inline constexpr int kPrintMargin = 10;

// The pages to print, numbered from 1, both ends included.
struct PageRange {
  int first = 1;
  int last = 1;
};

// One drawn row: the paragraph's index, the sheet it lands on (0 = the first sheet) and the
// row's top edge in device units.
struct PrintedRow {
  int paragraph = 0;
  int sheet = 0;
  int top = 0;
  friend bool operator==(const PrintedRow&, const PrintedRow&) = default;
};

// Lays out paragraphCount rows of height lineSpacing on pages pageHeight units high. A row at
// offset y stays on its page while y + 10 <= pageHeight - 10; otherwise it starts the next page
// at y = 0. With a range, pages before range->first are laid out but get no sheet, so the first
// page of the range lands on sheet 0, and layout stops once a row would start a page after
// range->last. Returns the rows to draw, in order.
QList<PrintedRow> layoutRows(int paragraphCount, int lineSpacing, int pageHeight,
                             std::optional<PageRange> range);

// Draws paragraphs on printer in font as layoutRows places them, honouring the printer's page
// range when its printRange() is PageRange. The rows are as wide as the page, left and top
// aligned, with tabs expanded and no clipping, so long lines run off the right edge. Returns
// false when painting on the printer cannot begin.
bool printParagraphs(const QStringList& paragraphs, const QFont& font, QPrinter& printer);

}  // namespace varrow
