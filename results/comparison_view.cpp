/*
 * Builds the Comparison page from a ComparisonResult: a heading sentence, two line charts of
 * per-score errors, a legend, a sortable summary table, and PNG and CSV export. roleOf picks each
 * candidate's role from r.best, r.secondBest and the identity method, and penFor turns the role
 * into a pen, so the charts and the legend draw each candidate the same way. Every cell of the
 * summary model stores a sort key in Qt::UserRole (the number, the text, or infinity for an empty
 * cell), and the constructor's proxy sorts by that role. The result and analytic errors are kept
 * as members because the CSV export reads them later.
 */
#include "results/comparison_view.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "results/action_helpers.h"
#include "results/chart_parts.h"
#include "results/plot_data.h"

namespace varrow {
namespace {

const QColor kBest(0x1f, 0x5a, 0xa6);
const QColor kRunnerUp(0xd9, 0x6c, 0x06);
const QColor kIdentity(0x40, 0x40, 0x40);
const QColor kQuiet(0xb4, 0xb4, 0xb4);
// Four candidates per legend row; each takes two grid columns, a line sample and then its label.
constexpr int kLegendColumns = 4;

enum class Role { best, runnerUp, identity, quiet };

// The checks run in priority order, so an identity candidate that is best or runner-up takes that
// role rather than the dashed one. A best or secondBest of -1 matches no index.
Role roleOf(const ComparisonResult& r, int k) {
  if (k == r.best) return Role::best;
  if (k == r.secondBest) return Role::runnerUp;
  if (r.candidates[std::size_t(k)].candidate.method == kIdentityMethod) return Role::identity;
  return Role::quiet;
}

QPen penFor(Role role) {
  switch (role) {
    case Role::best: return QPen(kBest, 3.0);
    case Role::runnerUp: return QPen(kRunnerUp, 2.0);
    case Role::identity: return QPen(kIdentity, 1.5, Qt::DashLine);
    case Role::quiet: break;
  }
  return QPen(kQuiet, 1.0);
}

QString candidateName(const CandidateComparison& c) { return QString::fromStdString(candidateText(c.candidate)); }

// One curve per candidate that equated, quiet ones first so the highlighted ones are drawn on top.
// The identity's RMSE (often far above the rest) may leave the chart rather than flatten it.
QChartView* errorChart(const ComparisonResult& r, const char* objectName, const QString& title, bool rmse) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->setTitleFont(chartFont(11, true));
  chart->setBackgroundRoundness(0);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setMargins(QMargins(4, 4, 12, 4));
  chart->legend()->hide();

  // high becomes the largest finite value over the non-identity curves, starting from 0. Leaving
  // the identity out keeps its often large RMSE from setting the axis.
  double high = 0.0;
  std::vector<int> order;
  for (int k = 0; k < int(r.candidates.size()); ++k) {
    const CandidateComparison& c = r.candidates[std::size_t(k)];
    // A failed candidate, or one with no replications, gets no curve and no say in the axis.
    if (c.failed() || c.statistics.replications == 0) continue;
    order.push_back(k);
    if (c.candidate.method == kIdentityMethod) continue;
    const std::vector<double>& values = rmse ? c.rmseEquated : c.statistics.sdEquated;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (r.weights[i] > 0.0 && std::isfinite(values[i])) high = std::max(high, values[i]);
  }
  // Quiet candidates compare as 1 and the others as 0, so quiet ones move to the front. The stable
  // sort keeps index order within each group: roles [best, quiet, identity, quiet] at 0..3 give
  // the order 1, 3, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&r](int a, int b) {
    return int(roleOf(r, a) == Role::quiet) > int(roleOf(r, b) == Role::quiet);
  });
  // This leaves 4% headroom above the highest curve; a high of 0.5 asks niceRange for 0 to 0.52.
  // If every curve was skipped, high stays 0.
  const AxisRange y = niceRange(0.0, high * 1.04, 8);
  // The x range runs from 0 to the last score index. The floor of 1 keeps the span non-empty when
  // there is only one score.
  const AxisRange x = niceRange(0.0, std::max(1.0, double(r.weights.size()) - 1.0), 10);
  for (const int k : order) {
    const CandidateComparison& c = r.candidates[std::size_t(k)];
    const std::vector<double>& values = rmse ? c.rmseEquated : c.statistics.sdEquated;
    // piecesWithin splits a curve wherever it leaves the y range, and each piece becomes its own
    // series under the same name. A candidate can therefore own several series, and an identity
    // curve above the top is cut instead of drawn.
    for (const std::vector<PlotPoint>& piece : piecesWithin(values, y.min, y.max)) {
      auto* series = new QLineSeries;
      series->setObjectName(candidateName(c));
      series->setName(candidateName(c));
      series->setPen(penFor(roleOf(r, k)));
      for (const PlotPoint& p : piece) series->append(p.x, p.y);
      chart->addSeries(series);
    }
  }
  QValueAxis* xAxis = chartAxis(x, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Raw score on form X")));
  QValueAxis* yAxis = chartAxis(y, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Raw-score points")));
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);
  // The axes are attached only after every piece has been added, so each series, clipped pieces
  // included, shares both axes.
  for (QAbstractSeries* series : chart->series()) {
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
  }
  auto* view = new QChartView(chart);
  view->setObjectName(QString::fromLatin1(objectName));
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(420, 300);
  return view;
}

// Every candidate in the order asked for, in a few columns; the best named in bold.
QWidget* legend(const ComparisonResult& r) {
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("comparisonLegend"));
  auto* grid = new QGridLayout(block);
  grid->setContentsMargins(60, 0, 12, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  for (int k = 0; k < int(r.candidates.size()); ++k) {
    const CandidateComparison& c = r.candidates[std::size_t(k)];
    // For example, candidate 5 lands on row 1, with its sample in column 2 and its label in column
    // 3.
    const int row = k / kLegendColumns;
    const int column = 2 * (k % kLegendColumns);
    QString text = candidateName(c);
    if (c.failed()) text += trTextEdit(QT_TRANSLATE_NOOP("TextEdit", " (failed)"));
    if (k == r.best) text += trTextEdit(QT_TRANSLATE_NOOP("TextEdit", " (best)"));
    auto* label = new QLabel(text, block);
    label->setFont(chartFont(9, k == r.best));
    // A failed candidate gets an invisible sample, matching its absence from the charts.
    grid->addWidget(new LineSample(c.failed() ? QPen(Qt::NoPen) : penFor(roleOf(r, k)), block, QSize(32, 12)), row,
                    column);
    grid->addWidget(label, row, column + 1);
  }
  // Only the label columns (1, 3, 5, 7) stretch, so the samples keep their fixed width.
  for (int column = 0; column < kLegendColumns; ++column) grid->setColumnStretch(2 * column + 1, 1);
  return block;
}

// The population's file, or under the common-item design both groups' files.
QString sourceName(const ComparisonHeader& h) {
  const auto name = [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); };
  if (h.parameters.design != StudyDesign::commonItem) return name(h.inputPath);
  return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "%1 and %2"))
      .arg(name(h.parameters.commonItem.xGroupPath), name(h.parameters.commonItem.yGroupPath));
}

QString headingText(const ComparisonResult& r, const ComparisonHeader& h) {
  // QString::arg fills the lowest-numbered placeholder first. The six calls therefore fill %1 to
  // %6 in order, even though %6 opens the sentence.
  QString text =
      trTextEdit(QT_TRANSLATE_NOOP("TextEdit",
                                   "%6: %1 candidates on the same %2 replications, sample sizes %3 (X) and %4 "
                                   "(Y); criterion: %5. Weighted by the distribution of X."))
          .arg(r.candidates.size())
          .arg(r.replications)
          .arg(r.xSampleSize)
          .arg(r.ySampleSize)
          .arg(QString::fromStdString(candidateText(r.criterion)))
          .arg(sourceName(h));
  // A negative best means no candidate qualified, and the heading stops after its first sentence.
  if (r.best >= 0) {
    text += QLatin1Char('\n');
    text += trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Smallest weighted RMSE: %1 (%2)."))
                .arg(candidateName(r.candidates[std::size_t(r.best)]),
                     QString::number(r.candidates[std::size_t(r.best)].equated.rmse, 'f', 4));
  }
  // The noise sentence needs both a best and a runner-up. Its wording follows bestWithinNoise.
  if (r.best >= 0 && r.secondBest >= 0) {
    text += QLatin1Char(' ');
    text += (r.bestWithinNoise ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "%1 is within Monte-Carlo error of it."))
                               : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "The runner-up, %1, is not within "
                                                                          "Monte-Carlo error of it.")))
                .arg(candidateName(r.candidates[std::size_t(r.secondBest)]));
  }
  return text;
}

// The text shows four decimals but the sort key is the full value. 0.12345 shows as 0.1235 yet
// sorts exactly.
QStandardItem* numberItem(double value) {
  auto* item = new QStandardItem(QString::number(value, 'f', 4));
  item->setData(value, Qt::UserRole);
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

// The text doubles as the sort key, so text columns sort alphabetically under the proxy's
// UserRole.
QStandardItem* textItem(const QString& text) {
  auto* item = new QStandardItem(text);
  item->setData(text, Qt::UserRole);
  return item;
}

// The summary's rows, sortable: numbers sort by value, a failed candidate's empty cells last.
QStandardItemModel* summaryModel(const ComparisonResult& r, std::span<const AnalyticErrors> analytic, QObject* parent) {
  auto* model = new QStandardItemModel(parent);
  // The columns come from the tab-separated kSummaryColumns. The ratio column is appended only
  // when analytic errors were given, matching the extra cell added per row below.
  QStringList headers = QString::fromLatin1(kSummaryColumns).split(QLatin1Char('\t'));
  if (!analytic.empty()) headers << QStringLiteral("se_ratio_equated");
  model->setHorizontalHeaderLabels(headers);
  // Tooltips are matched by header text, so they follow the columns wherever kSummaryColumns
  // places them.
  for (int column = 0; column < model->columnCount(); ++column) {
    QStandardItem* header = model->horizontalHeaderItem(column);
    if (header->text().startsWith(QLatin1String("rms_se_"))) {
      header->setToolTip(trTextEdit(QT_TRANSLATE_NOOP(
          "TextEdit", "Root mean square of the standard errors over the X raw scores, sqrt(sum of w SE^2); "
                      "not the report's Mean row, which is the plain weighted mean.")));
    } else if (header->text() == QLatin1String("se_ratio_equated")) {
      header->setToolTip(trTextEdit(QT_TRANSLATE_NOOP(
          "TextEdit", "Bootstrap against analytic standard error of the equated score, sqrt(sum w SE_boot^2 / "
                      "sum w SE_analytic^2) over the scores where the formula holds; empty without a formula.")));
    } else if (header->text().startsWith(QLatin1String("bias_noise_"))) {
      header->setToolTip(trTextEdit(QT_TRANSLATE_NOOP(
          "TextEdit", "The noise floor of the bias beside it: what an unbiased method shows from Monte-Carlo "
                      "noise alone, rms_se / sqrt(R - 1).")));
    }
  }
  for (int k = 0; k < int(r.candidates.size()); ++k) {
    const CandidateComparison& c = r.candidates[std::size_t(k)];
    // Every row opens with the method's word and the candidate's parameters, whether or not it
    // failed.
    QList<QStandardItem*> row{textItem(QString::fromLatin1(findMethod(c.candidate.method)->word)),
                              textItem(QString::fromStdString(candidateParameterText(c.candidate)))};
    // Twelve empty cells stand for the ten numbers plus the best mark and the beats-identity flag
    // of the other branch, so the failures column lines up either way. Their infinite sort key
    // puts them after every number in an ascending sort.
    if (c.failed() || c.statistics.replications == 0) {
      for (int column = 0; column < 12; ++column) {
        auto* empty = new QStandardItem;
        empty->setData(std::numeric_limits<double>::infinity(), Qt::UserRole);
        row << empty;
      }
    } else {
      for (const double value : {c.equated.se, c.equated.bias, c.equated.biasNoise, c.equated.rmse, c.unrounded.se,
                                 c.unrounded.bias, c.unrounded.biasNoise, c.unrounded.rmse, c.equated.maxSe,
                                 c.unrounded.maxSe})
        row << numberItem(value);
      row << textItem(k == r.best ? QStringLiteral("*") : QString())
          << textItem(r.beatsIdentity(c) ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    // The count is stored as an integer sort key, so 10 sorts after 9 rather than after 1.
    auto* failures = new QStandardItem(QString::number(c.failures));
    failures->setData(c.failures, Qt::UserRole);
    row << failures << textItem(QString::fromStdString(c.failureMessage));
    if (!analytic.empty()) {
      // A candidate beyond the analytic vector gets NaN. Like a non-finite ratio, it becomes an
      // empty cell that sorts last.
      const double ratio = std::size_t(k) < analytic.size() ? analyticRatios(r, c, analytic[std::size_t(k)]).equated
                                                           : std::nan("");
      if (std::isfinite(ratio)) {
        row << numberItem(ratio);
      } else {
        auto* empty = new QStandardItem;
        empty->setData(std::numeric_limits<double>::infinity(), Qt::UserRole);
        row << empty;
      }
    }
    // The whole best row is bold, marker and failure cells included.
    if (k == r.best) {
      for (QStandardItem* item : row) item->setFont(chartFont(9, true));
    }
    model->appendRow(row);
  }
  return model;
}

}  // namespace

ComparisonView::ComparisonView(ComparisonResult result, const ComparisonHeader& header, QWidget* parent,
                               std::vector<AnalyticErrors> analytic)
    : QWidget(parent), result_(std::move(result)), analytic_(std::move(analytic)) {
  setObjectName(QStringLiteral("comparisonView"));

  // The chart area is forced to black on white, whatever the application palette, so the page and
  // the PNG rendered from it look alike.
  charts = new QWidget;
  charts->setObjectName(QStringLiteral("comparisonCharts"));
  charts->setAutoFillBackground(true);
  QPalette palette = charts->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  charts->setPalette(palette);
  heading = new QLabel(headingText(result_, header), charts);
  heading->setObjectName(QStringLiteral("comparisonHeading"));
  heading->setWordWrap(true);
  heading->setFont(chartFont(10));
  auto* pair = new QHBoxLayout;
  pair->addWidget(errorChart(
      result_, "seChart", trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Standard error of the equated raw score")), false));
  pair->addWidget(errorChart(result_, "rmseChart",
                             trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "RMSE of the equated raw score")), true));
  auto* chartLayout = new QVBoxLayout(charts);
  chartLayout->setContentsMargins(8, 8, 8, 8);
  chartLayout->setSpacing(6);
  chartLayout->addWidget(heading);
  chartLayout->addLayout(pair, 1);
  chartLayout->addWidget(legend(result_));

  // Both the proxy and the source model are parented to the view. The proxy sorts on the UserRole
  // keys set in summaryModel.
  auto* proxy = new QSortFilterProxyModel(this);
  proxy->setSourceModel(summaryModel(result_, analytic_, this));
  proxy->setSortRole(Qt::UserRole);
  table = new QTableView;
  table->setObjectName(QStringLiteral("comparisonTable"));
  table->setModel(proxy);
  table->setSortingEnabled(true);
  // Column -1 keeps the candidates in their asked-for order until a header is clicked.
  table->sortByColumn(-1, Qt::AscendingOrder);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->resizeColumnsToContents();
  table->setMinimumHeight(160);

  // The charts get two thirds of the height and the table one third, and neither can be collapsed
  // away.
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(charts);
  splitter->addWidget(table);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);

  auto* imageButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save Image...")), this);
  imageButton->setObjectName(QStringLiteral("saveComparisonImageButton"));
  connect(imageButton, &QPushButton::clicked, this, &ComparisonView::saveImageClicked);
  auto* csvButton = new QPushButton(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Save CSV...")), this);
  csvButton->setObjectName(QStringLiteral("saveComparisonCsvButton"));
  connect(csvButton, &QPushButton::clicked, this, &ComparisonView::saveCsvClicked);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(imageButton);
  buttons->addWidget(csvButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addLayout(buttons);
  layout->addWidget(splitter, 1);
}

bool ComparisonView::saveImage(const QString& path) {
  // The chart area is rendered at its size hint, not its current size. An empty PNG returns false
  // before any file is touched.
  const QByteArray png = widgetPng(charts, charts->sizeHint());
  return !png.isEmpty() && writeWholeFile(path, png);
}

bool ComparisonView::saveCsv(const QString& path) {
  // encodeName turns the path into the local file-system encoding expected by the std::string
  // writer.
  return writeComparisonCsv(QFile::encodeName(path).toStdString(), result_, analytic_).ok();
}

void ComparisonView::saveImageClicked() {
  const QString path =
      askExportPath(this, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "PNG Image (*.png)")), QStringLiteral("png"));
  // An empty path writes nothing and shows no message.
  if (!path.isEmpty() && !saveImage(path)) tellNotWritten(this, path);
}

void ComparisonView::saveCsvClicked() {
  const QString path =
      askExportPath(this, trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "CSV File (*.csv)")), QStringLiteral("csv"));
  if (!path.isEmpty() && !saveCsv(path)) tellNotWritten(this, path);
}

}  // namespace varrow
