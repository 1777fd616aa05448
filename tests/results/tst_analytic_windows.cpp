// The analytic standard errors in the windows: the Plot tab's curve of the run's own method beside
// the bootstrap's, the plan dialog's instant first answer, and the "Sample size" tab's analytic
// curves and column beside the bootstrap plan that confirms them.

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/common_item/common_item_design.h"
#include "engine/equating/analytic_errors.h"
#include "engine/output/csv_export.h"
#include "engine/study/analytic_plan.h"
#include "engine/design/population_input.h"
#include "engine/study/run_driver.h"
#include "results/plan_dialog.h"
#include "results/plan_view.h"
#include "results/plot_data.h"
#include "results/plot_view.h"
#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

QList<QPointF> pointsOf(QWidget* view, const char* chart, const char* name) {
  QList<QPointF> points;
  for (QAbstractSeries* series : view->findChild<QChartView*>(QString::fromLatin1(chart))->chart()->series()) {
    if (series->objectName() == QLatin1String(name)) points += qobject_cast<QLineSeries*>(series)->points();
  }
  return points;
}

QLineSeries* firstSeries(QWidget* view, const char* chart, const char* name) {
  for (QAbstractSeries* series : view->findChild<QChartView*>(QString::fromLatin1(chart))->chart()->series()) {
    if (series->objectName() == QLatin1String(name)) return qobject_cast<QLineSeries*>(series);
  }
  return nullptr;
}

int seriesCount(QWidget* view, const char* chart, const char* name) {
  int count = 0;
  for (QAbstractSeries* series : view->findChild<QChartView*>(QString::fromLatin1(chart))->chart()->series())
    count += series->objectName() == QLatin1String(name);
  return count;
}

double variance(const std::vector<double>& w) {
  double mean = 0.0, square = 0.0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    mean += w[i] * double(i);
    square += w[i] * double(i) * double(i);
  }
  return square - mean * mean;
}

Population formsPopulation() {
  PopulationInput input;
  Population population;
  if (readPopulationFile(kExampleForms, {2, 3, 4}, input) == 0 || !preparePopulation(input, true, population).ok())
    QTest::qFail("could not read the example forms", __FILE__, __LINE__);
  return population;
}

QString cell(QTableWidget* table, int row, int column) {
  QTableWidgetItem* item = table->item(row, column);
  return item == nullptr ? QString() : item->text();
}

}  // namespace

class TestAnalyticWindows : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  // Mean equating's analytic SE is sqrt(varX / NX + varY / NY) at every score; the bootstrap's
  // SE, from 400 replications, lies within three of its Monte-Carlo errors, SE / sqrt(2 R).
  void meanRunsAnalyticCurveIsTheClosedFormBesideTheBootstrap() {
    const RunParameters p = formsParameters(kMeanEqu, 0.25, 400);
    const RunResults results = runExampleForms(p, f.path(QStringLiteral("report.txt")));
    const double theory =
        std::sqrt(variance(results.xWeights) / results.xSampleSize + variance(results.yWeights) / results.ySampleSize);
    PlotView plot(results, p);
    const QList<QPointF> analytic = pointsOf(&plot, "rawChart", "analyticSe");
    QCOMPARE(analytic.size(), qsizetype(41));
    for (int i = 0; i < 41; ++i) {
      QCOMPARE(analytic[i].x(), double(i));
      QVERIFY2(std::fabs(analytic[i].y() - theory) <= 1e-12 * theory, qPrintable(QString::number(i)));
    }
    const QList<QPointF> bootstrap = pointsOf(&plot, "rawChart", "seEquated");
    QVERIFY(std::fabs(bootstrap[20].y() - theory) <= 3.0 * theory / std::sqrt(2.0 * 400));
    QLineSeries* series = firstSeries(&plot, "rawChart", "analyticSe");
    QVERIFY(series != nullptr);
    QCOMPARE(series->pen().style(), Qt::DashDotLine);
    QVERIFY(series->name().contains(QStringLiteral("where its formula holds")));
  }

  // Unsmoothed equipercentile equating at the run's 3000-odd examinees: the tails and the scores
  // whose Y neighbours hold few examinees fail the formula's check and are left out of the curve;
  // the unsmoothed reference stays.
  void curveLeavesOutTheScoresWhereTheFormulaDoesNotHold() {
    const RunParameters p = formsParameters(kUnsmoothed, 0.25, 20);
    const RunResults results = runExampleForms(p, f.path(QStringLiteral("report.txt")));
    const PlotCurves curves = [&] {
      PlotCurves c = makePlotCurves(results, p.method);
      addAnalyticCurve(c, results, Candidate(kUnsmoothed));
      return c;
    }();
    const Population population = formsPopulation();
    AnalyticErrors errors;
    QVERIFY(analyticErrors(population, Candidate(kUnsmoothed), p.scale, results.xSampleSize, results.ySampleSize, errors)
                .ok());
    const auto holding = std::count(errors.holds.begin(), errors.holds.end(), char(1));
    QVERIFY2(holding > 0 && holding < 41, qPrintable(QString::number(holding)));

    PlotView plot(results, p);
    QVERIFY(seriesCount(&plot, "rawChart", "referenceSe") > 0);
    const QList<QPointF> drawn = pointsOf(&plot, "rawChart", "analyticSe");
    for (std::size_t i = 0; i < 41; ++i) {
      const bool drawnAt = std::any_of(drawn.begin(), drawn.end(), [&](const QPointF& q) { return q.x() == double(i); });
      QVERIFY2(drawnAt == bool(errors.holds[i]), qPrintable(QString::number(i)));
      QVERIFY(errors.holds[i] ? curves.analyticSe[i] == errors.raw[i] : std::isnan(curves.analyticSe[i]));
    }
  }

  // Under the common-item design the curve is the design's own delta-method error at the sizes the
  // run drew, from the groups' joint tables rather than their marginals; Tucker's bootstrap SE
  // from 1000 replications lies within three Monte-Carlo errors of it at the middle scores. With a
  // group file gone the curve is left out and the tab still opens.
  void commonItemRunsAnalyticCurveIsTheDesignsFormula() {
    const RunParameters p = commonItemParameters(f, kTucker, 1000);
    const RunResults results = runStudyInto(p, {}, f.path(QStringLiteral("report.txt")));

    CommonItemPopulation groups;
    QVERIFY(prepareCommonItem(p.commonItem, false, groups).ok());
    AnalyticErrors expected;
    QVERIFY(analyticErrors(CommonItemDesign(groups), Candidate(kTucker), p.scale, expected).ok());
    PlotView plot(results, p);
    QCOMPARE(seriesCount(&plot, "rawChart", "referenceSe"), 0);
    const QList<QPointF> analytic = pointsOf(&plot, "rawChart", "analyticSe");
    QCOMPARE(analytic.size(), qsizetype(expected.raw.size()));
    const QList<QPointF> bootstrap = pointsOf(&plot, "rawChart", "seEquated");
    for (const QPointF& point : analytic) {
      const auto i = static_cast<std::size_t>(point.x());
      QCOMPARE(point.y(), expected.raw[i]);
      if (i < 12 || i > 24) continue;
      QVERIFY2(std::fabs(bootstrap[qsizetype(i)].y() - point.y()) <= 3.0 * point.y() / std::sqrt(2.0 * 1000),
               qPrintable(QString::number(i)));
    }
    const QList<QPointF> scale = pointsOf(&plot, "scaleChart", "analyticUnrounded");
    QCOMPARE(scale.size(), analytic.size());
    for (const QPointF& point : scale) QCOMPARE(point.y(), expected.unrounded[static_cast<std::size_t>(point.x())]);

    // "Save CSV..." writes the runner's --csv table, analytic columns and all.
    const QString saved = f.path(QStringLiteral("scores.csv"));
    QCOMPARE(plot.saveCsv(saved), QString());
    const QString runners = f.path(QStringLiteral("runner.csv"));
    QVERIFY(writeScoreCsv(runners.toStdString(), results, &expected).ok());
    QCOMPARE(readFile(saved), readFile(runners));

    // With a group file gone the curves are left out; the table keeps its columns, empty, as the
    // runner's would.
    QVERIFY(QFile::remove(f.path(QStringLiteral("ygroup.txt"))));
    PlotView without(results, p);
    QCOMPARE(seriesCount(&without, "rawChart", "analyticSe"), 0);
    QCOMPARE(seriesCount(&without, "scaleChart", "analyticUnrounded"), 0);
    QVERIFY(seriesCount(&without, "rawChart", "seEquated") > 0);
    QCOMPARE(without.saveCsv(saved), QString());
    const AnalyticErrors none;
    QVERIFY(writeScoreCsv(runners.toStdString(), results, &none).ok());
    QCOMPARE(readFile(saved), readFile(runners));
  }

  // A random-groups run whose population file the tab knows: the scale chart adds the analytic
  // error of the unrounded scale score through Y's conversion, and "Save CSV..." writes the
  // runner's table; without the file's path the tab keeps the table without those columns.
  void scaleScoreAnalyticCurveAndTableFromTheRunsInput() {
    const RunParameters p = formsParameters(kLinear, 0.0, 50);
    const RunResults results = runExampleForms(p, f.path(QStringLiteral("report.txt")));
    AnalyticErrors expected;
    QVERIFY(analyticErrors(formsPopulation(), Candidate(kLinear), p.scale, results.xSampleSize, results.ySampleSize,
                           expected)
                .ok());
    PlotView plot(results, p, nullptr, QString::fromStdString(kExampleForms));
    const QList<QPointF> scale = pointsOf(&plot, "scaleChart", "analyticUnrounded");
    QCOMPARE(scale.size(), qsizetype(41));
    for (const QPointF& point : scale) QCOMPARE(point.y(), expected.unrounded[static_cast<std::size_t>(point.x())]);
    // Through a conversion whose slope is not 1 the scale curve is not the raw one.
    QVERIFY(expected.unrounded[20] != expected.raw[20]);
    QCOMPARE(pointsOf(&plot, "rawChart", "analyticSe").size(), qsizetype(41));

    const QString saved = f.path(QStringLiteral("scores.csv"));
    QCOMPARE(plot.saveCsv(saved), QString());
    const QString runners = f.path(QStringLiteral("runner.csv"));
    QVERIFY(writeScoreCsv(runners.toStdString(), results, &expected).ok());
    QCOMPARE(readFile(saved), readFile(runners));
    QCOMPARE(readFile(saved).split('\n').front().trimmed(), QByteArray(kReplicatedScoreColumns) + kAnalyticScoreColumns);

    PlotView bare(results, p);
    QCOMPARE(seriesCount(&bare, "scaleChart", "analyticUnrounded"), 0);
    QCOMPARE(bare.saveCsv(saved), QString());
    QCOMPARE(readFile(saved).split('\n').front().trimmed(), QByteArray(kReplicatedScoreColumns));
  }

  void postsmoothingHasNoAnalyticCurve() {
    const RunParameters p = formsParameters(kPostSmooth, 0.2, 20);
    const RunResults results = runExampleForms(p, f.path(QStringLiteral("report.txt")));
    PlotView plot(results, p);
    QCOMPARE(seriesCount(&plot, "rawChart", "analyticSe"), 0);
    QVERIFY(seriesCount(&plot, "rawChart", "referenceSe") > 0);
  }

  // The dialog answers from the formulas as it opens and again on every change of a field it
  // reads, in milliseconds, with no worker and no progress dialog.
  void planDialogGivesTheAnalyticAnswerAtOnceAndFollowsItsFields() {
    RunParameters run = formsParameters(kMeanEqu, 0.25, 100);
    PlanDialog dialog(run, formsPopulation());
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("planAnalyticAnswer"));
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("planAnalyticStatus"));
    QVERIFY(table != nullptr && status != nullptr);
    // sd:0.1: (varX + varY) / (0.1 sdX)^2 = 194.8, so 195 on the grid.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(cell(table, 0, 0), QStringLiteral("mean"));
    QCOMPARE(cell(table, 0, 1), QStringLiteral("195"));
    QVERIFY(status->text().startsWith(QStringLiteral("First answer")));

    QElapsedTimer timer;
    timer.start();
    dialog.findChild<QComboBox*>(QStringLiteral("planTarget"))->setCurrentIndex(1);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("planTargetValue"))->setValue(0.4);
    // (varX + varY) / 0.16 = 577.1 -> 578, as the README works out by hand.
    QCOMPARE(cell(table, 0, 1), QStringLiteral("578"));
    dialog.findChild<QLineEdit*>(QStringLiteral("planMethods"))->setText(QStringLiteral("mean pre:6 none linear post:0.2"));
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(cell(table, 4, 1), QStringLiteral("no formula"));
    QVERIFY(cell(table, 4, 3).contains(QStringLiteral("no analytic standard error")));
    for (int row = 0; row < 4; ++row) QVERIFY(cell(table, row, 1).toInt() > 0);
    QCOMPARE(dialog.analyticAnswer().candidates.size(), std::size_t(5));
    // Four updates of up to five candidates; a bootstrap plan of the same takes seconds.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));

    dialog.findChild<QLineEdit*>(QStringLiteral("planMethods"))->setText(QStringLiteral("median"));
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(status->text().startsWith(QStringLiteral("No first answer")));
    QVERIFY(dialog.analyticAnswer().candidates.empty());
  }

  // The tab shows the first answer beside the bootstrap's: dashed curves and a column.
  void sampleSizeTabShowsTheAnalyticAnswerBesideTheBootstrap() {
    const Population population = formsPopulation();
    PlanSettings s;
    s.candidates = {Candidate(kMeanEqu), Candidate(kPostSmooth, 0.2)};
    s.sizes = {{100, 100}, {400, 400}, {1600, 1600}};
    s.replications = 50;
    s.seed = 20261216;
    s.scale = {1.0, 36.0, 1.0};
    PlanResult result;
    QVERIFY(runPlan(population, s, result).ok());
    AnalyticPlanResult analytic;
    QVERIFY(runAnalyticPlan(population, s, analytic).ok());

    PlanView view(result, s, analytic);
    QCOMPARE(seriesCount(&view, "planChart", "analyticCurve"), 1);
    QCOMPARE(pointsOf(&view, "planChart", "analyticCurve").size(), qsizetype(3));
    auto* table = view.findChild<QTableView*>(QStringLiteral("planTable"));
    const QAbstractItemModel* model = table->model();
    QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Analytic NX"));
    QCOMPARE(model->index(0, 5).data().toString(), QStringLiteral("195"));
    QCOMPARE(model->index(1, 5).data().toString(), QStringLiteral("no formula"));
    QCOMPARE(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Note"));

    PlanView without(result, s);
    QCOMPARE(seriesCount(&without, "planChart", "analyticCurve"), 0);
    QCOMPARE(without.findChild<QTableView*>(QStringLiteral("planTable"))->model()->columnCount(), 6);
  }
};

VARROW_RESULTS_TEST_MAIN(TestAnalyticWindows)
#include "tst_analytic_windows.moc"
