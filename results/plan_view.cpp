/*
 * Builds the sample-size plan tab. It draws a log–log chart of each candidate's largest judged SE
 * against the sample size, with the target line, the bootstrap answers raised on leaders and, when
 * given, the analytic curves dashed beside them. Below the chart sits a read-only table with one
 * row per candidate. Candidate k keeps colour k, cycling through six, in every series, so a curve,
 * its analytic twin and its answer match. PlanView holds the plan, settings and analytic result.
 * Its constructor builds chart and table from them once; the save methods later read chartBlock_
 * and result_.
 */
#include "results/plan_view.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cmath>

#include "engine/output/plan_report.h"
#include "results/action_helpers.h"
#include "results/chart_parts.h"

namespace varrow {
namespace {

// Colours that stay apart in print and for the common colour-vision deficiencies.
const QColor kCandidateColours[] = {QColor(0x1f, 0x5a, 0xa6), QColor(0xd9, 0x6c, 0x06), QColor(0x1b, 0x86, 0x4b),
                               QColor(0xb2, 0x18, 0x2b), QColor(0x6a, 0x3d, 0x9a), QColor(0x40, 0x40, 0x40)};

// The engine's own text for the candidate, used for both the legend names and the table's first
// column so the two read alike.
QString candidateLabel(const Candidate& candidate) { return QString::fromStdString(candidateText(candidate)); }

// A base-10 axis: the eight minor ticks fill the steps 2 to 9 between powers of ten, and %g drops
// trailing zeros so labels read 100 or 0.01. The chart takes the axis over once addAxis is called.
QLogValueAxis* logAxis(const QString& title, double low, double high) {
  auto* axis = new QLogValueAxis;
  axis->setBase(10.0);
  axis->setRange(low, high);
  axis->setMinorTickCount(8);
  axis->setLabelFormat(QStringLiteral("%g"));
  axis->setTitleText(title);
  axis->setGridLineColor(QColor(0xcc, 0xcc, 0xcc));
  axis->setMinorGridLineColor(QColor(0xee, 0xee, 0xee));
  return axis;
}

// Every value with room on both sides; a log axis needs at least one power of ten inside to
// label, so the range reaches the nearest one when it holds none.
std::pair<double, double> logRange(double low, double high) {
  // The 1.6 factor gives the same room on both sides of a log axis. Example: 100 to 500 becomes
  // 62.5 to 800, which already holds 100, so it is kept.
  double from = low / 1.6, to = high * 1.6;
  // Example of the widening: 200 to 400 pads to 125 to 640, and floor(log10 640) = 2 < ceil(log10
  // 125) = 3, so no power of ten lies inside; from drops to 100.
  if (std::floor(std::log10(to)) < std::ceil(std::log10(from))) from = std::pow(10.0, std::floor(std::log10(from)));
  return {from, to};
}

// Each candidate's answer: a point on the target line, and its label raised above the line on a
// leader, the answers in order of size at growing heights so that close ones stay readable.
void addNeededMarks(QChart& chart, const PlanResult& r) {
  // Only candidates that reached the target have a needed size, so the others get no mark at all.
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < r.candidates.size(); ++k) {
    if (r.candidates[k].reached) order.push_back(k);
  }
  // Sorting by needed NX gives the rank that sets each label's height; std::sort leaves equal
  // sizes in no fixed order.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return r.candidates[a].needed.nx < r.candidates[b].needed.nx; });
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const CandidatePlan& plan = r.candidates[order[rank]];
    // The colour follows the candidate's index, not its rank, so the mark matches that candidate's
    // curve.
    const QColor colour = kCandidateColours[order[rank] % std::size(kCandidateColours)];
    // Heights cycle through four rows: ranks 0 to 3 sit at 1.35, 1.82, 2.46 and 3.32 times the
    // limit, and rank 4 reuses the first row. planChart raises the y range to at least 1.35^4.5 ≈
    // 3.86 times the limit so the top row fits.
    const double labelY = r.limit * std::pow(1.35, 1.0 + double(rank % 4));
    // A dotted vertical leader from the answer on the target line up to its label.
    auto* leader = new QLineSeries;
    // Every object name here begins with "needed"; planChart hides the legend markers of such
    // series by that prefix.
    leader->setObjectName(QStringLiteral("neededLeader"));
    leader->setPen(QPen(colour, 1.0, Qt::DotLine));
    leader->append(plan.needed.nx, r.limit);
    leader->append(plan.needed.nx, labelY);
    chart.addSeries(leader);
    // The answer itself: a larger dot, black-edged, on the target line.
    auto* needed = new QScatterSeries;
    needed->setObjectName(QStringLiteral("needed"));
    needed->setColor(colour);
    needed->setBorderColor(Qt::black);
    needed->setMarkerSize(11.0);
    needed->append(plan.needed.nx, r.limit);
    chart.addSeries(needed);
    // A small dot that only carries the text. Its point label is shown unclipped so a label near
    // the chart's frame is not cut off.
    auto* label = new QScatterSeries;
    label->setObjectName(QStringLiteral("neededLabel"));
    label->setColor(colour);
    label->setBorderColor(colour);
    label->setMarkerSize(3.0);
    label->append(plan.needed.nx, labelY);
    // The format is filled in here, so the label is fixed text, for example the candidate followed
    // by ": 1200".
    label->setPointLabelsFormat(candidateLabel(plan.candidate) + QStringLiteral(": %1").arg(plan.needed.nx));
    label->setPointLabelsVisible(true);
    label->setPointLabelsClipping(false);
    label->setPointLabelsColor(colour.darker(130));
    chart.addSeries(label);
  }
}

// The analytic curves beside the bootstrap's, dashed in the candidate's colour; matched by
// candidate, as the analytic plan keeps the bootstrap plan's order.
void addAnalyticCurves(QChart& chart, const PlanResult& r, const AnalyticPlanResult& a, double& lowSe, double& highSe) {
  // Pairs by index up to the shorter list. A candidate that differs at the same index, or has no
  // curve, is skipped rather than drawn in the wrong colour.
  for (std::size_t k = 0; k < r.candidates.size() && k < a.candidates.size(); ++k) {
    const AnalyticCandidatePlan& plan = a.candidates[k];
    if (!(plan.candidate == r.candidates[k].candidate) || plan.curve.empty()) continue;
    const QColor colour = kCandidateColours[k % std::size(kCandidateColours)];
    auto* curve = new QLineSeries;
    curve->setObjectName(QStringLiteral("analyticCurve"));
    curve->setName(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "%1, analytic")).arg(candidateLabel(plan.candidate)));
    curve->setPen(QPen(colour, 1.5, Qt::DashLine));
    for (const AnalyticPlanPoint& p : plan.curve) {
      // A log axis cannot show zero or negative values; the negated test also skips NaN.
      if (!(p.maxSe > 0.0)) continue;
      curve->append(p.size.nx, p.maxSe);
      // The caller's SE range grows with these points so the analytic curves fit on the y axis
      // too.
      lowSe = std::min(lowSe, p.maxSe);
      highSe = std::max(highSe, p.maxSe);
    }
    chart.addSeries(curve);
  }
}

// Bootstrap curves are added first, then the analytic curves, the answer marks and the target. The
// axes come last so that every series gets both.
QChartView* planChart(const PlanResult& r, const PlanSettings& s, const AnalyticPlanResult& a, PlanSizeNames names) {
  auto* chart = new QChart;
  chart->setTitle(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Largest judged SE against the sample size, target %1"))
                      .arg(QString::fromStdString(planTargetText(s.target))));
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setBackgroundRoundness(0);
  // The range starts at the limit so the target line always lies within the y axis.
  double lowSe = r.limit, highSe = r.limit;
  for (std::size_t k = 0; k < r.candidates.size(); ++k) {
    const CandidatePlan& plan = r.candidates[k];
    const QColor colour = kCandidateColours[k % std::size(kCandidateColours)];
    auto* curve = new QLineSeries;
    curve->setObjectName(QStringLiteral("curve"));
    curve->setName(candidateLabel(plan.candidate));
    curve->setPen(QPen(colour, 2.0));
    curve->setPointsVisible(true);
    for (const PlanPoint& p : plan.curve) {
      // Points that failed to equate, or whose SE is not positive, are left out. The line joins
      // its neighbours across the gap.
      if (!p.equated || !(p.maxSe > 0.0)) continue;
      curve->append(p.size.nx, p.maxSe);
      lowSe = std::min(lowSe, p.maxSe);
      highSe = std::max(highSe, p.maxSe);
    }
    chart->addSeries(curve);
  }
  addAnalyticCurves(*chart, r, a, lowSe, highSe);
  addNeededMarks(*chart, r);
  // The x range runs from the sweep's first to its last size, so r.sizes must not be empty.
  const auto [xLow, xHigh] = logRange(r.sizes.front().nx, r.sizes.back().nx);
  // Example: with a limit of 0.1, the top reaches at least 0.386, above the highest label row at
  // 0.332.
  const auto [yLow, yHigh] = logRange(lowSe, std::max(highSe, r.limit * std::pow(1.35, 4.5)));
  // The target spans the padded x range from edge to edge.
  auto* target = new QLineSeries;
  target->setObjectName(QStringLiteral("target"));
  // The limit is shown with three decimals, for example "Target: SE 0.100".
  target->setName(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Target: SE %1")).arg(r.limit, 0, 'f', 3));
  target->setPen(QPen(Qt::black, 1.5, Qt::DashLine));
  target->append(xLow, r.limit);
  target->append(xHigh, r.limit);
  chart->addSeries(target);

  QLogValueAxis* x = logAxis(names == PlanSizeNames::groups
                                 ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Examinees per group (NP)"))
                                 : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Examinees per form (NX)")),
                             xLow, xHigh);
  QLogValueAxis* y =
      logAxis(s.on == PlanScore::raw ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "SE of the equated raw score"))
                                     : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "SE of the unrounded scale score")),
              yLow, yHigh);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // Each series, added before this point, is attached to both axes; a series added afterwards
  // would float without axes.
  for (QAbstractSeries* series : chart->series()) {
    series->attachAxis(x);
    series->attachAxis(y);
  }
  // The answers carry their own labels; the legend lists the curves and the target.
  for (QLegendMarker* marker : chart->legend()->markers()) {
    // This hides the answer points, leaders and label dots, whose object names start with
    // "needed".
    if (marker->series()->objectName().startsWith(QLatin1String("needed"))) marker->setVisible(false);
  }
  chart->legend()->setAlignment(Qt::AlignBottom);
  // The view takes the chart. The view in turn goes to the PlanView layout, which parents it.
  auto* view = new QChartView(chart);
  view->setObjectName(QStringLiteral("planChart"));
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(560, 420);
  return view;
}

// Returns an empty cell when the analytic plan has no entry at k or holds another candidate there.
QString analyticColumn(const PlanResult& r, const AnalyticPlanResult& a, std::size_t k) {
  if (k >= a.candidates.size() || !(a.candidates[k].candidate == r.candidates[k].candidate)) return {};
  return QString::fromStdString(analyticNeededText(a.candidates[k], false));
}

QTableView* planTable(const PlanResult& r, const AnalyticPlanResult& a, PlanSizeNames names, QWidget* parent) {
  // An empty analytic result means no analytic plan was made, so its column is left out entirely.
  const bool withAnalytic = !a.candidates.empty();
  const bool groups = names == PlanSizeNames::groups;
  QStringList headers{trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Method")),
                      groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NP"))
                             : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NX")),
                      groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NQ"))
                             : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NY")),
                      groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "± NP"))
                             : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "± NX")),
                      trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "SE at the answer"))};
  if (withAnalytic)
    headers << (groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Analytic NP"))
                       : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Analytic NX")));
  headers << trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Note"));
  // The model is parented to the view, so it lives as long as the table that shows it.
  auto* model = new QStandardItemModel(0, int(headers.size()), parent);
  model->setHorizontalHeaderLabels(headers);
  for (std::size_t k = 0; k < r.candidates.size(); ++k) {
    const CandidatePlan& plan = r.candidates[k];
    QList<QStandardItem*> row;
    row << new QStandardItem(candidateLabel(plan.candidate));
    row << new QStandardItem(QString::fromStdString(neededText(plan, false)));
    row << new QStandardItem(QString::fromStdString(neededText(plan, true)));
    // Uncertainty is shown as a whole number of examinees and the SE with four decimals; both stay
    // blank for a candidate that never reached the target.
    row << new QStandardItem(plan.reached ? QString::number(plan.uncertainty, 'f', 0) : QString());
    row << new QStandardItem(plan.reached ? QString::number(plan.atNeeded.maxSe, 'f', 4) : QString());
    if (withAnalytic) row << new QStandardItem(analyticColumn(r, a, k));
    row << new QStandardItem(QString::fromStdString(planNote(plan, r)));
    // Every cell is made read-only, since the table only reports the plan.
    for (QStandardItem* item : row) item->setEditable(false);
    model->appendRow(row);
  }
  auto* table = new QTableView(parent);
  table->setObjectName(QStringLiteral("planTable"));
  table->setModel(model);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->resizeColumnsToContents();
  // This caps the height at one row of about 30 pixels per candidate, with room for at least two.
  // Example: three candidates give the header's height plus 98.
  table->setMaximumHeight(table->horizontalHeader()->height() + 8 + 30 * std::max<int>(2, int(r.candidates.size())));
  return table;
}

}  // namespace

// Delegates with an empty analytic result, so no analytic curve or column appears.
PlanView::PlanView(PlanResult result, PlanSettings settings, QWidget* parent)
    : PlanView(std::move(result), std::move(settings), AnalyticPlanResult{}, parent) {}

// Delegates with the random-groups names NX and NY.
PlanView::PlanView(PlanResult result, PlanSettings settings, AnalyticPlanResult analytic, QWidget* parent)
    : PlanView(std::move(result), std::move(settings), std::move(analytic), PlanSizeNames::forms, parent) {}

PlanView::PlanView(PlanResult result, PlanSettings settings, AnalyticPlanResult analytic, PlanSizeNames names,
                   QWidget* parent)
    : QWidget(parent), result_(std::move(result)), settings_(std::move(settings)), analytic_(std::move(analytic)) {
  setObjectName(QStringLiteral("planView"));
  // The chart is kept so saveImage can render it again later.
  chartBlock_ = planChart(result_, settings_, analytic_, names);
  auto* imageButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save Image...")), this);
  imageButton->setObjectName(QStringLiteral("savePlanImageButton"));
  connect(imageButton, &QPushButton::clicked, this, &PlanView::saveImageClicked);
  auto* csvButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save CSV...")), this);
  csvButton->setObjectName(QStringLiteral("savePlanCsvButton"));
  connect(csvButton, &QPushButton::clicked, this, &PlanView::saveCsvClicked);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  buttons->addWidget(imageButton);
  buttons->addWidget(csvButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(buttons);
  layout->addWidget(chartBlock_, 1);
  // The table is parented to this view and sits below the stretching chart.
  layout->addWidget(planTable(result_, analytic_, names, this));
}

bool PlanView::saveImage(const QString& path) {
  // Renders at a fixed 720×480 whatever the on-screen size; an empty result counts as a failure
  // and writes nothing.
  const QByteArray png = widgetPng(chartBlock_, QSize(720, 480));
  return !png.isEmpty() && writeWholeFile(path, png);
}

bool PlanView::saveCsv(const QString& path) {
  // Only the bootstrap plan goes to the CSV; encodeName turns the path into the local file-system
  // encoding.
  return writePlanCsv(QFile::encodeName(path).toStdString(), result_).ok();
}

void PlanView::saveImageClicked() {
  const QString path =
      askExportPath(this, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "PNG Image (*.png)")), QStringLiteral("png"));
  // An empty path means the dialog was cancelled, so no message is shown.
  if (!path.isEmpty() && !saveImage(path)) tellNotWritten(this, path);
}

void PlanView::saveCsvClicked() {
  const QString path =
      askExportPath(this, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "CSV File (*.csv)")), QStringLiteral("csv"));
  if (!path.isEmpty() && !saveCsv(path)) tellNotWritten(this, path);
}

}  // namespace varrow
