#pragma once
// Pieces the result window's chart tabs share: fonts, value axes, the line samples of their
// legends, and writing an exported file in one piece.

#include <QByteArray>
#include <QFont>
#include <QPen>
#include <QString>
#include <QWidget>

#include "results/plot_data.h"

class QValueAxis;

namespace varrow {

QFont chartFont(int points, bool bold = false);

// A value axis over range, ticks at its interval with as many decimals as they need, in the
// charts' colours.
QValueAxis* chartAxis(const AxisRange& range, const QString& title);

// A stretch of a curve's line, for a legend; painted, so that it stays a vector in SVG.
class LineSample : public QWidget {
 public:
  LineSample(const QPen& pen, QWidget* parent, QSize size = QSize(40, 14));

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPen pen_;
};

// Writes bytes to path through a temporary file, so that a failed write leaves an existing file
// alone; false on failure.
bool writeWholeFile(const QString& path, const QByteArray& bytes);

// PNG pixels per screen pixel of an exported chart, for sharp print.
inline constexpr qreal kImageScale = 2.0;

// The widget as shown (laid out at least at minimumSize first if it never was), on white, at
// kImageScale, as PNG bytes; empty when encoding failed.
QByteArray widgetPng(QWidget* widget, QSize minimumSize);

// Asks for the file an export goes to, in a non-native dialog; suffix ("png") is added to a name
// without one. Empty when the user cancelled.
QString askExportPath(QWidget* parent, const QString& filter, const QString& suffix);

// The warning a chart tab shows when path could not be written.
void tellNotWritten(QWidget* parent, const QString& path);

}  // namespace varrow
