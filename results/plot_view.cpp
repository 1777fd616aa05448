/*
 * Builds the Plot tab for a finished run. A replicated run gets a heading, a raw-score error chart
 * and a scale-score error chart; a population pass gets one equating chart. All of it sits in a
 * white scrolling widget that the image export renders. The constructor computes PlotCurves,
 * re-reads the run's input for analytic errors where it can, and keeps those errors for the CSV.
 * Each chart is built through ChartBuilder, which cuts curves to the y range before adding them,
 * and withLegend, which puts a grid legend below in place of Qt's. Buttons save images and CSV,
 * compare methods, and start a sample-size plan, whose view is passed on through planReady.
 */
#include "results/plot_view.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <span>

#include "engine/equating/candidates.h"
#include "engine/output/csv_export.h"
#include "engine/study/run_driver.h"
#include "engine/study/run_parameters.h"
#include "results/action_helpers.h"
#include "results/chart_parts.h"
#include "results/compare_dialog.h"
#include "results/comparison_task.h"
#include "results/comparison_view.h"
#include "results/plan_dialog.h"
#include "results/plan_task.h"
#include "results/plan_view.h"
#include "results/plot_data.h"

namespace varrow {

namespace {

// Colours that stay apart in print and for the common colour-vision deficiencies.
const QColor kBlue(0x1f, 0x5a, 0xa6);
const QColor kOrange(0xd9, 0x6c, 0x06);
const QColor kGreen(0x1b, 0x86, 0x4b);
const QColor kRed(0xb2, 0x18, 0x2b);
const QColor kDarkGrey(0x40, 0x40, 0x40);
const QColor kGrey(0x80, 0x80, 0x80);

// Eight tick intervals suit the error charts; the equating chart asks for ten.
constexpr int kTickIntervals = 8;
constexpr QSize kChartMinimum(500, 340);

// Flat caps end a clipped piece exactly at the axis bound instead of running half a pen width past
// it.
QPen curvePen(const QColor& colour, qreal width, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(colour, width, style);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Always the given number of decimals, so legend means line up in width.
QString number(double value, int decimals) { return QString::number(value, 'f', decimals); }

// The name is translated when called; an example result is "Bias (weighted mean 0.0123)".
QString withWeightedMean(const char* name, std::span<const double> values, std::span<const double> weights) {
  return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "%1 (weighted mean %2)"))
      .arg(trTextEdit(name), number(weightedMean(values, weights), 4));
}

// The chart with a legend below it that lists the named series in full, one to a line, in the
// order of legendOrder (object names), whatever order they are drawn in.
QWidget* withLegend(QChartView* view, const QStringList& legendOrder) {
  // The returned block has no parent until the caller adds it to a layout.
  auto* block = new QWidget;
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view, 1);
  auto* legend = new QWidget(block);
  // For example "rawChartLegend", taken from the view's name.
  legend->setObjectName(view->objectName() + QStringLiteral("Legend"));
  auto* grid = new QGridLayout(legend);
  // Indented to line up roughly with the plot area rather than with the axis labels.
  grid->setContentsMargins(60, 0, 12, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  int row = 0;
  // legendOrder sets the row order. Pieces after the first carry an empty name and are skipped, so
  // each curve appears once. Names with no series give no row.
  for (const QString& name : legendOrder) {
    for (QAbstractSeries* series : view->chart()->series()) {
      auto* line = qobject_cast<QLineSeries*>(series);
      if (line == nullptr || line->objectName() != name || line->name().isEmpty()) continue;
      // The sample is drawn with the series' own pen, so dash style and width match the chart.
      grid->addWidget(new LineSample(line->pen(), legend), row, 0);
      auto* label = new QLabel(line->name(), legend);
      label->setFont(chartFont(9));
      grid->addWidget(label, row, 1);
      ++row;
    }
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(legend);
  return block;
}

// Both ends start at zero, so every error axis includes zero.
struct Range {
  double low = 0.0;
  double high = 0.0;
  void include(double value) {
    // NaN and infinities, such as analytic gaps, do not stretch the range.
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  void include(std::span<const double> values) {
    for (const double value : values) include(value);
  }
  // A little room above and below, so that no curve or reference line runs along the frame.
  AxisRange axis(int maxIntervals) const {
    // The pad is 4% of the span, added below only for negative data, so an axis that starts at
    // zero stays there. Example: -0.2 to 0.8 is passed on as -0.24 to 0.84.
    const double pad = 0.04 * (high - low);
    return niceRange(low < 0.0 ? low - pad : low, high + pad, maxIntervals);
  }
};

// One chart: its curves are cut to the value axis's range before they are added, so that every
// device draws what the screen shows, SVG (which cannot clip) included.
class ChartBuilder {
 public:
  // The chart is handed to the view, which owns it; both stay public so callers can reach them.
  ChartBuilder(const QString& title, const char* objectName, const AxisRange& x, const AxisRange& y)
      : chart(new QChart), x_(x), y_(y) {
    chart->setTitle(title);
    chart->setTitleFont(chartFont(11, true));
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 12, 4));
    // The chart's own legend cuts long entries short; each chart gets a legend of its own below.
    chart->legend()->hide();
    view = new QChartView(chart);
    view->setObjectName(QString::fromLatin1(objectName));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(kChartMinimum);
  }

  // The curve through (i, values[i]). Where it leaves the chart it is drawn as several series
  // of the same object name; only the first carries the legend's name.
  void curve(const char* objectName, const QString& name, std::span<const double> values, const QPen& pen) {
    bool first = true;
    // Parts outside the y axis range are dropped, and parts that cross a bound end exactly on it.
    for (const std::vector<PlotPoint>& piece : piecesWithin(values, y_.min, y_.max)) {
      QList<QPointF> points;
      points.reserve(qsizetype(piece.size()));
      for (const PlotPoint& p : piece) points.append(QPointF(p.x, p.y));
      // Only the first piece is named, so withLegend lists the curve once.
      add(objectName, first ? name : QString(), points, pen);
      first = false;
    }
  }

  // A horizontal line across the whole chart.
  void level(const char* objectName, const QString& name, double y, const QPen& pen) {
    // The line runs between the x axis's own ends, so it spans the whole plot.
    add(objectName, name, {QPointF(x_.min, y), QPointF(x_.max, y)}, pen);
  }

  // The axes, for every series added so far.
  void axes(const QString& xTitle, const QString& yTitle) {
    QValueAxis* xAxis = chartAxis(x_, xTitle);
    QValueAxis* yAxis = chartAxis(y_, yTitle);
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);
    for (QAbstractSeries* series : chart->series()) {
      series->attachAxis(xAxis);
      series->attachAxis(yAxis);
    }
  }

  QChart* chart;
  QChartView* view;

 private:
  // Setting all points in one call means a single update.
  void add(const char* objectName, const QString& name, const QList<QPointF>& points, const QPen& pen) {
    auto* series = new QLineSeries;
    series->setObjectName(QString::fromLatin1(objectName));
    series->setName(name);
    series->setPen(pen);
    series->replace(points);
    chart->addSeries(series);
  }

  AxisRange x_;
  AxisRange y_;
};

// Scores run from 0 to count − 1, with at least 1 as the top. Example: 41 scores give 0 to 40 in
// steps of 5.
AxisRange scoreAxis(std::size_t xCount) { return niceRange(0.0, std::max(1.0, double(xCount) - 1.0), 10); }

QString xTitle() { return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Raw score on form X")); }

QWidget* rawScoreChart(const PlotCurves& c) {
  Range range;
  // Including 0.5 keeps the half-point line on the chart even when every error is smaller.
  range.include(0.5);
  range.include(c.seEquated);
  range.include(c.bias);
  range.include(c.rmse);
  // The reference can soar where the population has almost no examinees; it may leave the
  // chart there rather than flatten the measured curves.
  const double referenceCap = 1.5 * range.high;
  // Only the range sees the capped value; the curve is drawn uncapped and cut at the axis by
  // piecesWithin.
  for (const double value : c.referenceSe) range.include(std::min(value, referenceCap));
  for (const double value : c.analyticSe) range.include(std::min(value, referenceCap));

  ChartBuilder b(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Error of the equated raw score")), "rawChart",
                 scoreAxis(c.seEquated.size()), range.axis(kTickIntervals));
  const std::span<const double> w = c.weights;
  // Drawn from the back: the standard error on top of the RMSE it mostly coincides with.
  if (!c.bias.empty()) {
    b.curve("rmse", withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Root mean squared error"), c.rmse, w), c.rmse,
            curvePen(kRed, 3.0));
    b.curve("bias", withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Bias"), c.bias, w), c.bias, curvePen(kGreen, 2.0));
  }
  if (!c.referenceSe.empty()) {
    b.curve("referenceSe",
            withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Unsmoothed equipercentile, large-sample SE"),
                             c.referenceSe, w),
            c.referenceSe, curvePen(kDarkGrey, 1.5, Qt::DashLine));
  }
  b.curve("seEquated", withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Standard error"), c.seEquated, w), c.seEquated,
          curvePen(kBlue, 2.0));
  if (!c.analyticSe.empty()) {
    // Beside the bootstrap's curve, and left out where the formula's linearisation fails.
    b.curve("analyticSe",
            trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Analytic standard error, where its formula holds (weighted mean %1)"))
                .arg(number(weightedMeanWhereFinite(c.analyticSe, w), 4)),
            c.analyticSe, curvePen(kOrange, 2.0, Qt::DashDotLine));
  }
  b.level("halfPoint", trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "0.5 raw-score points")), 0.5,
          curvePen(kGrey, 1.5, Qt::DotLine));
  b.axes(xTitle(), trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Raw-score points")));
  // The legend lists the standard errors first, whatever order they were drawn in.
  return withLegend(b.view, {"seEquated", "analyticSe", "bias", "rmse", "referenceSe", "halfPoint"});
}

QWidget* scaleScoreChart(const PlotCurves& c) {
  Range range;
  range.include(c.seUnrounded);
  range.include(c.seRounded);
  // The analytic scale curve is capped in the same way, at 1.5 times the bootstrap curves' top.
  const double analyticCap = 1.5 * range.high;
  for (const double value : c.analyticUnrounded) range.include(std::min(value, analyticCap));
  ChartBuilder b(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Standard error of the scale scores")), "scaleChart",
                 scoreAxis(c.seUnrounded.size()), range.axis(kTickIntervals));
  const std::span<const double> w = c.weights;
  b.curve("seUnrounded", withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Unrounded scale score"), c.seUnrounded, w),
          c.seUnrounded, curvePen(kBlue, 2.0));
  b.curve("seRounded", withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Rounded scale score"), c.seRounded, w),
          c.seRounded, curvePen(kOrange, 2.0));
  if (!c.analyticUnrounded.empty()) {
    b.curve("analyticUnrounded",
            trTextEdit(QT_TRANSLATE_NOOP("TextEdit",
                                         "Unrounded scale score, analytic, where its formula holds (weighted mean %1)"))
                .arg(number(weightedMeanWhereFinite(c.analyticUnrounded, w), 4)),
            c.analyticUnrounded, curvePen(kGreen, 2.0, Qt::DashDotLine));
  }
  b.axes(xTitle(), trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Scale-score points")));
  return withLegend(b.view, {"seUnrounded", "analyticUnrounded", "seRounded"});
}

QWidget* equatingChart(const PlotCurves& c) {
  const std::size_t n = c.equated.size();
  // The identity line y = x, so the equating shows how far it moves each score.
  std::vector<double> identity(n);
  for (std::size_t i = 0; i < n; ++i) identity[i] = double(i);
  Range range;
  range.include(c.equated);
  range.include(identity);
  ChartBuilder b(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Equating of the population distributions")),
                 "equatingChart", scoreAxis(n), range.axis(10));
  b.curve("equated", withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Equated raw score"), c.equated, c.weights),
          c.equated, curvePen(kBlue, 2.0));
  b.curve("identity", withWeightedMean(QT_TRANSLATE_NOOP("TextEdit", "Identity"), identity, c.weights), identity,
          curvePen(kDarkGrey, 1.5, Qt::DashLine));
  b.axes(xTitle(), trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Equated raw score on the scale of form Y")));
  return withLegend(b.view, {"equated", "identity"});
}

QString headingText(const RunResults& results, const RunParameters& p, const PlotCurves& curves) {
  QString method = QString::fromStdString(methodName(p.method));
  // Methods without a button on the form (the common-item design's among them) have no report
  // name there; the table names them, with their parameters as a candidate writes them.
  if (const MethodInfo* info = findMethod(p.method); method.isEmpty() && info != nullptr) {
    method = QString::fromLatin1(info->reportName);
    if (!info->parameters.empty())
      method += QStringLiteral(" (%1)").arg(QString::fromStdString(candidateText(runCandidate(p))));
  }
  // The smoothing parameter is shown to six significant digits.
  if (p.method == kPostSmooth || p.method == kPreSmooth) {
    method = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "%1, smoothing parameter %2"))
                 .arg(method, QString::number(p.smoothingParameter, 'g', 6));
  }
  QString text;
  if (results.populationPass) {
    text = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "%1: population pass.")).arg(method);
  } else {
    text = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "%1: %2 replications, sample sizes %3 (X) and %4 (Y)."))
               .arg(method, QString::number(p.replications), QString::number(results.xSampleSize, 'f', 0),
                    QString::number(results.ySampleSize, 'f', 0));
  }
  text += QLatin1Char(' ');
  text += trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Means in the legends are weighted by the distribution of X."));
  // This note appears only in a replicated run whose bias could not be computed.
  if (!results.populationPass && curves.bias.empty()) {
    text += QLatin1Char('\n');
    text += trTextEdit(QT_TRANSLATE_NOOP(
        "TextEdit", "Bias and root mean squared error are not shown: the population could not be equated."));
  }
  return text;
}

}  // namespace

PlotView::PlotView(const RunResults& results, const RunParameters& parameters, QWidget* parent,
                   const QString& inputPath)
    : QWidget(parent), runResults(results), run(parameters), inputPath_(inputPath) {
  setObjectName(QStringLiteral("plotView"));
  PlotCurves curves = makePlotCurves(results, parameters.method);
  const bool commonItem = parameters.design == StudyDesign::commonItem;
  // The scale score's analytic error needs Y's conversion, which only the input holds.
  rereadsInput_ = commonItem || !inputPath.isEmpty();
  // readRunAnalyticErrors runs only when rereading is possible; otherwise runErrors_ keeps its
  // default.
  const bool analytic =
      rereadsInput_ && readRunAnalyticErrors(results, parameters, QFile::encodeName(inputPath).toStdString(), runErrors_);
  // The unsmoothed reference is a random-groups formula; the marginals of two groups that took
  // different forms are no population it holds for, so the design's own formulas give the
  // analytic curve there.
  if (commonItem) {
    curves.referenceSe.clear();
    if (analytic && !results.populationPass) setAnalyticCurve(curves, runErrors_);
  } else {
    // For random groups the raw analytic curve comes straight from the run's population
    // proportions and needs no input.
    addAnalyticCurve(curves, results, runCandidate(parameters));
  }
  // The scale-score analytic curve needs Y's conversion, so it appears only when the re-read
  // succeeded.
  if (analytic && !results.populationPass) setAnalyticScaleCurve(curves, runErrors_);

  // The charts widget is created without a parent; the scroll area takes it below. A white palette
  // makes exports match the screen.
  charts = new QWidget;
  charts->setObjectName(QStringLiteral("plotCharts"));
  charts->setAutoFillBackground(true);
  QPalette palette = charts->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  charts->setPalette(palette);
  auto* chartLayout = new QVBoxLayout(charts);
  chartLayout->setContentsMargins(8, 8, 8, 8);
  chartLayout->setSpacing(8);
  heading = new QLabel(headingText(results, parameters, curves), charts);
  heading->setObjectName(QStringLiteral("plotHeading"));
  heading->setWordWrap(true);
  heading->setFont(chartFont(10));
  chartLayout->addWidget(heading);
  if (results.populationPass) {
    chartLayout->addWidget(equatingChart(curves));
  } else {
    chartLayout->addWidget(rawScoreChart(curves));
    chartLayout->addSpacing(12);
    chartLayout->addWidget(scaleScoreChart(curves));
  }

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(charts);

  auto* saveButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save Image...")), this);
  saveButton->setObjectName(QStringLiteral("savePlotButton"));
  saveButton->setToolTip(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save the charts as a PNG or SVG image")));
  connect(saveButton, &QPushButton::clicked, this, &PlotView::savePlot);

  auto* csvButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save CSV...")), this);
  csvButton->setObjectName(QStringLiteral("saveCsvButton"));
  csvButton->setToolTip(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save the numbers per raw score as a CSV table")));
  connect(csvButton, &QPushButton::clicked, this, &PlotView::saveTable);
  compareButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Compare methods...")), this);
  compareButton->setObjectName(QStringLiteral("compareMethodsButton"));
  // A common-item run names its groups' files in its parameters.
  const bool hasPopulation = !inputPath.isEmpty() || parameters.design == StudyDesign::commonItem;
  compareButton->setEnabled(hasPopulation);
  connect(compareButton, &QPushButton::clicked, this, &PlotView::compareMethods);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  buttons->addWidget(csvButton);
  buttons->addWidget(compareButton);
  // The plan button exists only for replicated runs with a population; planButton_ stays null
  // otherwise, and askForPlan is reached only through it.
  if (!results.populationPass && hasPopulation) {
    auto* planButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Plan sample size...")), this);
    planButton->setObjectName(QStringLiteral("planSampleSizeButton"));
    connect(planButton, &QPushButton::clicked, this, &PlotView::planSampleSize);
    buttons->addWidget(planButton);
    planButton_ = planButton;
  }
  buttons->addWidget(saveButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(buttons);
  layout->addWidget(scroll, 1);
}

bool PlotView::saveImage(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Any other suffix returns false without writing anything.
  if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) return false;
  if (suffix == QLatin1String("png")) {
    // The PNG is rendered at the charts' preferred size, not at the scrolled on-screen size.
    const QByteArray png = widgetPng(charts, charts->sizeHint());
    return !png.isEmpty() && writeWholeFile(path, png);
  }
  // Never shown yet (a window still hidden): lay the charts out at their preferred size first.
  if (!charts->isVisible()) charts->resize(charts->size().expandedTo(charts->sizeHint()));
  const QSize size = charts->size();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    // Text is laid out at the screen's resolution; the image must use the same, or it shrinks.
    svg.setResolution(charts->logicalDpiX());
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(QFileInfo(path).completeBaseName());
    svg.setDescription(heading->text());
    QPainter painter;
    // If painting cannot start, the function returns before any file is touched.
    if (!painter.begin(&svg)) return false;
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    charts->render(&painter);
    if (!painter.end()) return false;
  }
  buffer.close();
  return writeWholeFile(path, bytes);
}

void PlotView::savePlot() {
  const QString png = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "PNG Image (*.png)"));
  const QString svg = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "SVG Image (*.svg)"));
  QString chosenFilter;
  // The chosen filter is used only when the typed name lacks a known suffix.
  QString path = QFileDialog::getSaveFileName(this, QString(), QString(), png + QStringLiteral(";;") + svg,
                                              &chosenFilter);
  if (path.isEmpty()) return;
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Example: "chart.txt" becomes "chart.txt.png" unless the SVG filter was chosen.
  if (suffix != QLatin1String("png") && suffix != QLatin1String("svg")) {
    path += chosenFilter == svg ? QStringLiteral(".svg") : QStringLiteral(".png");
  }
  if (!saveImage(path)) tellNotWritten(this, path);
}

QString PlotView::saveCsv(const QString& path) {
  // Analytic errors go to the CSV only when the input was re-read. An empty message means success.
  return QString::fromStdString(
      writeScoreCsv(QFile::encodeName(path).toStdString(), runResults, rereadsInput_ ? &runErrors_ : nullptr).message);
}

void PlotView::saveTable() {
  const QString csv = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "CSV Table (*.csv)"));
  QString path = QFileDialog::getSaveFileName(this, QString(), QString(), csv);
  if (path.isEmpty()) return;
  // .csv is appended only when the name has no suffix at all, so a file named "out.txt" keeps its
  // name.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  const QString message = saveCsv(path);
  if (message.isEmpty()) return;
  QMessageBox::warning(this, window()->windowTitle(), message);
}

void PlotView::compareMethods() {
  // A population pass reports the population's own sizes; either way the fields start at what
  // the run drew.
  const auto drawn = [](double size) { return size >= 1.0 && size < 2147483647.0 ? static_cast<int>(std::lround(size)) : 0; };
  CompareDialog dialog(run, this, drawn(runResults.xSampleSize), drawn(runResults.ySampleSize));
  if (dialog.exec() != QDialog::Accepted) return;
  CompareRequest request;
  // A non-empty string from the dialog stops here without starting a comparison.
  if (!dialog.request(request).isEmpty()) return;
  // The comparison runs through startComparison, and its view comes back in the callback, which
  // emits comparisonReady.
  startComparison(QFile::encodeName(inputPath_).toStdString(), run, request, this,
                  [this](ComparisonView* view) { emit comparisonReady(view); });
}

void PlotView::planSampleSize() {
  // The dialog is filled from the population, so the files are read first, off the window thread.
  if (run.design == StudyDesign::commonItem) {
    readPlanCommonItem(run, this, [this](PlanDesign design) { askForPlan(std::move(design)); });
    return;
  }
  readPlanPopulation(inputPath_, run, this,
                     [this](Population&& population) { askForPlan(randomGroupsPlanDesign(std::move(population))); });
}

void PlotView::askForPlan(PlanDesign design) {
  // The dialog only reads the design here; the design is moved into startPlan afterwards.
  PlanDialog dialog(run, design, this);
  if (dialog.exec() != QDialog::Accepted) return;
  PlanSettings settings;
  dialog.read(settings);
  // One plan at a time from this tab.
  planButton_->setEnabled(false);
  startPlan(std::move(design), std::move(settings), this, [this](const Outcome& outcome, PlanView* view) {
    planButton_->setEnabled(true);
    if (view != nullptr) {
      emit planReady(view);
    } else if (outcome.status != Status::cancelled) {
      QMessageBox::warning(this, window()->windowTitle(), QString::fromStdString(outcome.message));
    }
  });
}

}  // namespace varrow
