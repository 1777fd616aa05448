/*
 * Holds helpers the chart tabs call while building charts (fonts, styled value axes, a painted
 * legend line) and while exporting them. For an export, askExportPath picks the file, widgetPng
 * renders the chart, writeWholeFile stores the bytes, and tellNotWritten reports a failed write.
 */
#include "results/chart_parts.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QValueAxis>

#include "results/action_helpers.h"

namespace varrow {

QFont chartFont(int points, bool bold) {
  QFont font;
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

QValueAxis* chartAxis(const AxisRange& range, const QString& title) {
  auto* axis = new QValueAxis;
  axis->setRange(range.min, range.max);
  axis->setTickType(QValueAxis::TicksDynamic);
  // With dynamic ticks anchored at 0, ticks fall on multiples of the interval. An interval of 5
  // over 2..38 marks 5, 10, ..., 35.
  axis->setTickAnchor(0.0);
  axis->setTickInterval(range.interval);
  axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimalsFor(range.interval)));
  axis->setLabelsFont(chartFont(9));
  axis->setTitleText(title);
  axis->setTitleFont(chartFont(10));
  axis->setGridLineColor(QColor(0xdd, 0xdd, 0xdd));
  axis->setLinePenColor(QColor(0x40, 0x40, 0x40));
  axis->setLabelsColor(Qt::black);
  axis->setTitleBrush(QBrush(Qt::black));
  return axis;
}

LineSample::LineSample(const QPen& pen, QWidget* parent, QSize size) : QWidget(parent), pen_(pen) {
  setFixedSize(size);
}

void LineSample::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen_);
  // The line runs through the vertical middle, inset 2 pixels at each end.
  const qreal y = height() / 2.0;
  painter.drawLine(QPointF(2.0, y), QPointF(width() - 2.0, y));
}

bool writeWholeFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // Where no temporary file can be made beside the target, QSaveFile writes to the target
  // directly.
  file.setDirectWriteFallback(true);
  // A short write counts as failure, and the file is committed only after every byte is written.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QByteArray widgetPng(QWidget* widget, QSize minimumSize) {
  // A hidden widget may never have been laid out; its size only grows, never shrinks.
  if (!widget->isVisible()) widget->resize(widget->size().expandedTo(minimumSize));
  // A 600 x 400 widget gives a 1200 x 800 image. The pixel ratio keeps the rendering in widget
  // coordinates.
  QImage image(widget->size() * kImageScale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kImageScale);
  image.fill(Qt::white);
  QPainter painter(&image);
  widget->render(&painter);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

QString askExportPath(QWidget* parent, const QString& filter, const QString& suffix) {
  QFileDialog dialog(parent, QString(), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDefaultSuffix(suffix);
  // Cancelling, or accepting with no file selected, gives an empty path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void tellNotWritten(QWidget* parent, const QString& path) {
  QMessageBox::warning(
      parent, parent->window()->windowTitle(),
      trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Could not write %1.")).arg(QDir::toNativeSeparators(path)));
}

}  // namespace varrow
