// The result window's Plot tab: its curves against the report's columns, the images and CSV tables
// it saves, the numbers behind it, and the document actions doing nothing while it is current.

#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/study/run_driver.h"
#include "results/plot_data.h"
#include "results/plot_view.h"
#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

// The rows of a report below its header: the numbers of each per-score row, then, for a
// replicated run, the weighted "Mean" row.
struct ReportTable {
  // The numbers of each per-score row with its first cell dropped; in a replicated report columns
  // 0 to 3 are read below as the three standard errors and the mean equated score.
  std::vector<std::vector<double>> rows;
  // The Mean row's numbers, left empty for a population pass, which prints none.
  std::vector<double> mean;
};

// If no line starts with "Sample sizes" the index runs past the end and the table comes back
// empty; the rows end at the first blank line.
ReportTable readReport(const QString& path) {
  ReportTable table;
  const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
  int line = 0;
  while (line < lines.size() && !lines[line].startsWith(QLatin1String("Sample sizes"))) ++line;
  // Past the header's last line and the blank line after it.
  for (line += 2; line < lines.size() && !lines[line].isEmpty(); ++line) {
    QStringList cells = lines[line].split(QLatin1Char('\t'));
    // The first cell is the score or "Mean"; dropping it makes column 0 the first number.
    const bool isMean = cells.front() == QLatin1String("Mean");
    cells.removeFirst();
    std::vector<double> numbers;
    // A cell that is not a number reads as 0; the Mean row then replaces mean, and any other row
    // is appended, emplace_back handing back the new row to assign.
    for (const QString& cell : cells) numbers.push_back(cell.toDouble());
    (isMean ? table.mean : table.rows.emplace_back()) = numbers;
  }
  return table;
}

// Returns the first series with that object name, or null when the chart is missing, no series has
// the name or that series is not a line series.
QLineSeries* seriesNamed(QWidget* plot, const char* chart, const char* name) {
  auto* view = plot->findChild<QChartView*>(QString::fromLatin1(chart));
  if (view == nullptr) return nullptr;
  for (QAbstractSeries* series : view->chart()->series()) {
    if (series->objectName() == QLatin1String(name)) return qobject_cast<QLineSeries*>(series);
  }
  return nullptr;
}

// The object names of a chart's curves, each once, sorted.
QStringList seriesNames(QWidget* plot, const char* chart) {
  QStringList names;
  auto* view = plot->findChild<QChartView*>(QString::fromLatin1(chart));
  if (view == nullptr) return names;
  for (QAbstractSeries* series : view->chart()->series()) names << series->objectName();
  // A curve cut into pieces is several series under one name, hence the removal of duplicates;
  // sorting makes the list comparable with a fixed one.
  names.removeDuplicates();
  names.sort();
  return names;
}

// Every point drawn for a curve, over all the pieces it was cut into.
QList<QPointF> allPoints(QWidget* plot, const char* chart, const char* name) {
  // Points are joined in the chart's series order, piece after piece.
  QList<QPointF> points;
  auto* view = plot->findChild<QChartView*>(QString::fromLatin1(chart));
  for (QAbstractSeries* series : view->chart()->series()) {
    if (series->objectName() == QLatin1String(name)) points += qobject_cast<QLineSeries*>(series)->points();
  }
  return points;
}

std::vector<double> yValues(const QLineSeries* series) {
  std::vector<double> values;
  for (const QPointF& p : series->points()) values.push_back(p.y());
  return values;
}

// The weighted mean a legend entry shows, or NaN when it shows none.
double legendMean(const QLineSeries* series) {
  const QString name = series->name();
  const QString marker = QStringLiteral("weighted mean ");
  // lastIndexOf so only the last marker counts; for a name ending in "(weighted mean 0.1234)" the
  // text between the marker and ")" gives 0.1234.
  const qsizetype at = name.lastIndexOf(marker);
  if (at < 0 || !name.endsWith(QLatin1Char(')'))) return std::nan("");
  // The length leaves out the closing parenthesis.
  return name.mid(at + marker.size(), name.size() - at - marker.size() - 1).toDouble();
}


// The CSV's rows as numbers, by column name; an empty cell reads as NaN.
struct CsvTable {
  QStringList header;
  std::vector<std::vector<double>> rows;

  // An unknown column name gives one NaN per row, which matches no expected value.
  std::vector<double> column(const QString& name) const {
    const qsizetype at = header.indexOf(name);
    std::vector<double> values;
    for (const auto& row : rows) values.push_back(at < 0 ? std::nan("") : row[static_cast<std::size_t>(at)]);
    return values;
  }
};

CsvTable readCsv(const QString& path) {
  CsvTable table;
  // Split on CRLF, so the file must end its lines that way for its rows to be found.
  QStringList lines = QString::fromUtf8(readFile(path)).split(QStringLiteral("\r\n"));
  // The final terminator leaves an empty string, dropped so it is not read as a row.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) return table;
  table.header = lines.takeFirst().split(QLatin1Char(','));
  for (const QString& line : lines) {
    std::vector<double> row;
    for (const QString& cell : line.split(QLatin1Char(','))) {
      // strtod, not QString::toDouble: the digits must come back as the very same double.
      const QByteArray bytes = cell.toLatin1();
      row.push_back(cell.isEmpty() ? std::nan("") : std::strtod(bytes.constData(), nullptr));
    }
    table.rows.push_back(row);
  }
  return table;
}

}  // namespace

// Some tests build a PlotView directly from results; others go through the fixture window's Plot
// tab and its buttons.
class TestPlotView : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

  // Runs a study on the example forms into the scratch directory and hands back its results.
  RunResults run(const RunParameters& p, const QString& report) { return runExampleForms(p, f.path(report)); }

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  // reference marks the methods whose raw chart carries the unsmoothed reference error curve.
  void replicatedRunCurvesAreTheReportsColumns_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<double>("parameter");
    QTest::addColumn<bool>("reference");
    QTest::addColumn<bool>("analytic");  // the method has an analytic standard error
    QTest::newRow("postsmoothing") << int(kPostSmooth) << 0.2 << true << false;
    QTest::newRow("presmoothing") << int(kPreSmooth) << 4.0 << true << true;
    QTest::newRow("unsmoothed") << int(kUnsmoothed) << 0.25 << true << true;
    QTest::newRow("linear") << int(kLinear) << 0.25 << false << true;
    QTest::newRow("mean") << int(kMeanEqu) << 0.25 << false << true;
  }

  void replicatedRunCurvesAreTheReportsColumns() {
    QFETCH(int, method);
    QFETCH(double, parameter);
    QFETCH(bool, reference);
    QFETCH(bool, analytic);
    const RunParameters p = formsParameters(method, parameter, 150);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    // The same study with zero replications: the population pass whose equated scores the bias is
    // measured against.
    RunParameters passParameters = p;
    passParameters.replications = 0;
    run(passParameters, QStringLiteral("pass.txt"));
    const ReportTable report = readReport(f.path(QStringLiteral("report.txt")));
    const ReportTable pass = readReport(f.path(QStringLiteral("pass.txt")));
    // 41 score rows, 0 to 40, in both reports.
    QCOMPARE(report.rows.size(), std::size_t(41));
    QCOMPARE(pass.rows.size(), std::size_t(41));

    // A window of its own, so its tabs are only the report and this plot.
    TextEdit window(nullptr, nullptr, f.path(QStringLiteral("report.txt")), 1);
    QWidget* plot = window.addPlotTab(results, p);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Plot"));
    QCOMPARE(tabs->widget(1), plot);
    QCOMPARE(tabs->currentIndex(), 0);  // the report stays in front

    // The expected names in sorted order, as seriesNames gives them: referenceSe goes at index 2,
    // between halfPoint and rmse, and analyticSe first, e.g. analyticSe, bias, halfPoint,
    // referenceSe, rmse, seEquated for presmoothing.
    QStringList raw{"bias", "halfPoint", "rmse", "seEquated"};
    if (reference) raw.insert(2, QStringLiteral("referenceSe"));
    if (analytic) raw.prepend(QStringLiteral("analyticSe"));
    QCOMPARE(seriesNames(plot, "rawChart"), raw);
    QCOMPARE(seriesNames(plot, "scaleChart"), (QStringList{"seRounded", "seUnrounded"}));
    // The legend lists the curves in their order of importance.
    QStringList legend;
    // Keeps only the first word of each label, e.g. "Root" for the root mean squared error entry.
    for (QLabel* label : plot->findChild<QWidget*>(QStringLiteral("rawChartLegend"))->findChildren<QLabel*>())
      legend << label->text().section(QLatin1Char(' '), 0, 0);
    QStringList expectedLegend{"Standard"};
    if (analytic) expectedLegend << QStringLiteral("Analytic");
    expectedLegend << QStringLiteral("Bias") << QStringLiteral("Root");
    if (reference) expectedLegend << QStringLiteral("Unsmoothed");
    expectedLegend << QStringLiteral("0.5");
    QCOMPARE(legend, expectedLegend);

    // Report columns 0, 1 and 2 against their curves: the first on the raw-score chart, the other
    // two on the scale chart.
    const char* seNames[3] = {"seEquated", "seUnrounded", "seRounded"};
    const char* seCharts[3] = {"rawChart", "scaleChart", "scaleChart"};
    for (int column = 0; column < 3; ++column) {
      const QLineSeries* series = seriesNamed(plot, seCharts[column], seNames[column]);
      QVERIFY(series != nullptr);
      const std::vector<double> values = yValues(series);
      QCOMPARE(values.size(), std::size_t(41));
      for (std::size_t i = 0; i < 41; ++i) {
        // x is the score itself.
        QCOMPARE(series->points()[qsizetype(i)].x(), double(i));
        // The report prints eight decimals.
        QVERIFY2(std::fabs(values[i] - report.rows[i][column]) <= 5e-9, qPrintable(QString::number(i)));
      }
      // The tolerance allows a legend mean rounded to four decimals on top of the report's own
      // rounding.
      QVERIFY(std::fabs(legendMean(series) - report.mean[column]) <= 5e-5 + 5e-9);
    }

    // Bias: the report's mean equated score less the population pass's equated score.
    const std::vector<double> bias = yValues(seriesNamed(plot, "rawChart", "bias"));
    const std::vector<double> rmse = yValues(seriesNamed(plot, "rawChart", "rmse"));
    const std::vector<double> se = yValues(seriesNamed(plot, "rawChart", "seEquated"));
    for (std::size_t i = 0; i < 41; ++i) {
      // Column 3 of the replicated report is taken as the mean equated score, column 0 of the pass
      // as the population equated score.
      QVERIFY2(std::fabs(bias[i] - (report.rows[i][3] - pass.rows[i][0])) <= 1e-8, qPrintable(QString::number(i)));
      // The rmse curve is the root of variance plus squared bias from the same plotted values, so
      // only rounding separates them.
      QVERIFY(std::fabs(rmse[i] - std::sqrt(se[i] * se[i] + bias[i] * bias[i])) <= 1e-12);
      // Follows from that identity: the rmse is at least each of its two parts.
      QVERIFY(rmse[i] >= se[i] && rmse[i] >= std::fabs(bias[i]));
    }

    const QLineSeries* half = seriesNamed(plot, "rawChart", "halfPoint");
    // A two-point horizontal line at 0.5.
    QCOMPARE(half->count(), 2);
    QCOMPARE(half->at(0).y(), 0.5);
    QCOMPARE(half->at(1).y(), 0.5);

    // Every measured curve lies inside its chart's axes.
    for (const char* chart : {"rawChart", "scaleChart"}) {
      QChart* c = plot->findChild<QChartView*>(QString::fromLatin1(chart))->chart();
      // Each chart is expected to have one axis in each direction; the first is taken.
      auto* y = qobject_cast<QValueAxis*>(c->axes(Qt::Vertical).front());
      auto* x = qobject_cast<QValueAxis*>(c->axes(Qt::Horizontal).front());
      // The score axis spans the forms' 0 to 40.
      QCOMPARE(x->min(), 0.0);
      QCOMPARE(x->max(), 40.0);
      QVERIFY(!y->titleText().isEmpty() && !x->titleText().isEmpty());
      for (QAbstractSeries* s : c->series()) {
        // referenceSe can run off the chart and is cut to it; referenceCurveIsTheLargeSampleError
        // checks it.
        if (s->objectName() == QLatin1String("referenceSe")) continue;
        for (const double v : yValues(qobject_cast<QLineSeries*>(s))) QVERIFY(v >= y->min() && v <= y->max());
      }
    }
  }

  void referenceCurveIsTheLargeSampleError() {
    // Forty replications are enough here: the expected reference depends only on the weights and
    // sample sizes.
    const RunParameters p = formsParameters(kUnsmoothed, 0.25, 40);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    // The expected reference, computed from both forms' score weights and sample sizes.
    const std::vector<double> expected =
        unsmoothedEquipercentileErrors(results.xWeights, results.yWeights, results.xSampleSize, results.ySampleSize);
    // Exact: the plot's reference curve is these very values.
    QCOMPARE(makePlotCurves(results, p.method).referenceSe, expected);

    PlotView plot(results, p);
    QCOMPARE(seriesNamed(&plot, "rawChart", "referenceSe")->pen().style(), Qt::DashLine);
    auto* axis = qobject_cast<QValueAxis*>(
        plot.findChild<QChartView*>(QStringLiteral("rawChart"))->chart()->axes(Qt::Vertical).front());
    // Near the ends, where the forms have almost no examinees, the reference leaves the chart.
    QVERIFY(expected.front() > axis->max());
    const QList<QPointF> drawn = allPoints(&plot, "rawChart", "referenceSe");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // A score's point must be drawn, with its exact value, precisely when that value is within
      // the axis.
      const bool shown = expected[i] <= axis->max();
      const bool drawnAt = std::any_of(drawn.begin(), drawn.end(), [&](const QPointF& q) {
        return q.x() == double(i) && q.y() == expected[i];
      });
      QVERIFY2(drawnAt == shown, qPrintable(QString::number(i)));
    }
    // Every drawn point, crossings included, lies within the axis.
    for (const QPointF& q : drawn) QVERIFY(q.y() >= axis->min() && q.y() <= axis->max());
  }

  void curvesAreCutWhereTheyLeaveTheChart_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("pieces");  // "x,y x,y | x,y ..."
    QTest::newRow("inside") << QList<double>{0.1, 0.2, 0.3} << "0,0.1 1,0.2 2,0.3";
    // Worked case: 0.5 to 1.5 crosses 1 at x 0.5, ending the first piece; 1.5 to 0.5 crosses back
    // at x 1.5, starting the second.
    QTest::newRow("leaves and comes back") << QList<double>{0.5, 1.5, 0.5} << "0,0.5 0.5,1 | 1.5,1 2,0.5";
    // 3 to 0 reaches 1 at x 2/3, printed as 0.666667.
    QTest::newRow("starts outside") << QList<double>{3.0, 0.0, 0.0} << "0.666667,1 1,0 2,0";
    // -1 to 2 enters at 0 when x is 1/3 and leaves at 1 when x is 2/3.
    QTest::newRow("crosses the whole band") << QList<double>{-1.0, 2.0} << "0.333333,0 0.666667,1";
    QTest::newRow("all outside") << QList<double>{2.0, 3.0} << "";
    // The NaN breaks the curve; the lone 0.1 before it forms no piece.
    QTest::newRow("a gap in the values") << QList<double>{0.1, std::nan(""), 0.2, 0.3} << "2,0.2 3,0.3";
  }

  void curvesAreCutWhereTheyLeaveTheChart() {
    QFETCH(QList<double>, values);
    QFETCH(QString, pieces);
    const std::vector<double> v(values.begin(), values.end());
    QStringList shown;
    // x is the position in values, and the band is 0 to 1.
    for (const std::vector<PlotPoint>& piece : piecesWithin(v, 0.0, 1.0)) {
      QStringList points;
      // Six significant digits keep the expected strings short, e.g. 0.666667.
      for (const PlotPoint& p : piece) points << QStringLiteral("%1,%2").arg(p.x, 0, 'g', 6).arg(p.y, 0, 'g', 6);
      shown << points.join(QLatin1Char(' '));
    }
    QCOMPARE(shown.join(QStringLiteral(" | ")), pieces);
  }

  void populationPassPlotsTheEquatingAgainstTheIdentity() {
    // Zero replications: a population pass, so there are no errors, only the equating itself.
    const RunParameters p = formsParameters(kPostSmooth, 0.3, 0);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    const ReportTable report = readReport(f.path(QStringLiteral("report.txt")));
    QCOMPARE(report.rows.size(), std::size_t(41));
    // No Mean row in a population pass.
    QVERIFY(report.mean.empty());

    const PlotCurves curves = makePlotCurves(results, p.method);
    // With nothing sampled, the bias is zero at every one of the 41 scores.
    QCOMPARE(curves.bias, std::vector<double>(41, 0.0));
    QVERIFY(curves.seEquated.empty() && curves.rmse.empty() && curves.referenceSe.empty());

    PlotView plot(results, p);
    // The raw-score error chart is left out; an equating chart takes its place.
    QVERIFY(plot.findChild<QChartView*>(QStringLiteral("rawChart")) == nullptr);
    QCOMPARE(seriesNames(&plot, "equatingChart"), (QStringList{"equated", "identity"}));
    QCOMPARE(seriesNamed(&plot, "equatingChart", "equated")->count(), 41);
    const std::vector<double> equated = yValues(seriesNamed(&plot, "equatingChart", "equated"));
    const std::vector<double> identity = yValues(seriesNamed(&plot, "equatingChart", "identity"));
    for (std::size_t i = 0; i < 41; ++i) {
      QVERIFY(std::fabs(equated[i] - report.rows[i][0]) <= 5e-9);
      // The identity line's y is the score.
      QCOMPARE(identity[i], double(i));
    }
    QVERIFY(plot.findChild<QLabel*>(QStringLiteral("plotHeading"))->text().contains(QStringLiteral("population pass")));
  }

  void withoutAPopulationEquatingBiasAndRmseAreLeftOut() {
    // Results built by hand: four uniform scores, sampled means and SDs, but no population
    // equating.
    RunResults results;
    results.xWeights = {0.25, 0.25, 0.25, 0.25};
    results.yWeights = {0.25, 0.25, 0.25, 0.25};
    results.sdEquated = results.sdUnrounded = results.sdRounded = {0.3, 0.2, 0.2, 0.3};
    results.meanEquated = results.meanUnrounded = results.meanRounded = {0.0, 1.0, 2.0, 3.0};
    results.xSampleSize = results.ySampleSize = 100.0;
    const RunParameters p = formsParameters(kLinear, 0.0, 10);
    PlotView plot(results, p);
    // Linear has an analytic error, so that curve stays; bias and rmse need the population and are
    // missing.
    QCOMPARE(seriesNames(&plot, "rawChart"), (QStringList{"analyticSe", "halfPoint", "seEquated"}));
    QVERIFY(plot.findChild<QLabel*>(QStringLiteral("plotHeading"))->text().contains(QStringLiteral("not shown")));
  }

  void savesPngAndSvg() {
    const RunParameters p = formsParameters(kPostSmooth, 0.2, 60);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    PlotView plot(results, p);
    // A real size and an exposed window give the charts their layout before they are rendered.
    plot.resize(700, 900);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));

    QVERIFY(plot.saveImage(f.path(QStringLiteral("plot.png"))));
    const QImage image(f.path(QStringLiteral("plot.png")));
    QVERIFY(!image.isNull());
    auto* charts = plot.findChild<QWidget*>(QStringLiteral("plotCharts"));
    // Twice the charts' size in each direction: the image is rendered at double scale.
    QCOMPARE(image.size(), charts->size() * 2);
    // Curves in several colours, not a blank page.
    QSet<QRgb> colours;
    // Every third pixel in each direction is enough to count colours.
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
    QVERIFY(QFileInfo(f.path(QStringLiteral("plot.png"))).size() > 20000);

    // An upper-case suffix still selects SVG.
    QVERIFY(plot.saveImage(f.path(QStringLiteral("plot.SVG"))));
    const QByteArray svg = readFile(f.path(QStringLiteral("plot.SVG")));
    QVERIFY(svg.contains("<svg"));
    QVERIFY(svg.contains("</svg>"));
    // The curves come out as vector paths, and the titles checked below as text.
    QVERIFY(svg.count("<path") + svg.count("<polyline") > 20);
    QVERIFY(svg.contains("Root mean squared error"));
    QVERIFY(svg.contains("Raw score on form X"));
  }

  void failedSavesLeaveNoFileBehind() {
    // File modes do not stop the superuser: as root, this test runs again in a copy of this program
    // that is the ordinary user nobody (a fork would share the window system's threads).
    // The checkout may sit where nobody cannot read, so the child reads a copy of the forms.
    const QString formsCopy = QStringLiteral("/tmp/varrow-forms-%1.txt").arg(QCoreApplication::applicationPid());
    if (::geteuid() == 0) {
      QFile::remove(formsCopy);
      QVERIFY(QFile::copy(QString::fromStdString(kExampleForms), formsCopy));
      // Readable by everyone, so the child under another user can read it.
      QVERIFY(QFile::setPermissions(formsCopy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::WriteOwner));
      QProcess child;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("VARROW_TEST_FORMS"), formsCopy);
      child.setProcessEnvironment(environment);
      child.setProcessChannelMode(QProcess::MergedChannels);
      // setpriv runs this test binary again with only this test function, under another user and
      // group id and with no supplementary groups.
      child.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                   QCoreApplication::applicationFilePath(), QStringLiteral("failedSavesLeaveNoFileBehind")});
      QVERIFY2(child.waitForFinished(120000), "the child did not finish");
      QFile::remove(formsCopy);
      const QByteArray output = child.readAll();
      // The child's merged output serves as the failure message.
      QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
      // Exit code 0 alone does not show the function ran; its PASS line does.
      QVERIFY2(output.contains("PASS   : TestPlotView::failedSavesLeaveNoFileBehind()"), output.constData());
      return;
    }
    const RunParameters p = formsParameters(kMeanEqu, 0.2, 20);
    // The child reads the copy named in the environment; otherwise the example forms are read.
    const QString forms = qEnvironmentVariable("VARROW_TEST_FORMS", QString::fromStdString(kExampleForms));
    PlotView plot(runStudyInto(p, forms.toStdString(), f.path(QStringLiteral("report.txt"))), p);
    // A .jpg name is refused and no file is created.
    QVERIFY(!plot.saveImage(f.path(QStringLiteral("plot.jpg"))));
    QVERIFY(!QFileInfo::exists(f.path(QStringLiteral("plot.jpg"))));
    QVERIFY(!plot.saveImage(f.path(QStringLiteral("no/such/dir/plot.png"))));
    writeFile(f.path(QStringLiteral("kept.png")), "old");
    // An existing read-only file: the save fails and its old bytes stay.
    QVERIFY(QFile::setPermissions(f.path(QStringLiteral("kept.png")), QFile::ReadOwner));
    QVERIFY(!QFileInfo(f.path(QStringLiteral("kept.png"))).isWritable());
    QVERIFY(!plot.saveImage(f.path(QStringLiteral("kept.png"))));
    QCOMPARE(readFile(f.path(QStringLiteral("kept.png"))), QByteArray("old"));
  }

  void saveButtonAsksForANameAndAddsTheSuffix_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("png by suffix") << "chart.png"
                                   << "chart.png";
    QTest::newRow("svg by suffix") << "chart.svg"
                                   << "chart.svg";
    // With no suffix the name takes the type chosen in the dialog, which gives .png here.
    QTest::newRow("no suffix takes the chosen type") << "chart"
                                                     << "chart.png";
  }

  void saveButtonAsksForANameAndAddsTheSuffix() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const RunParameters p = formsParameters(kLinear, 0.2, 20);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    f.window->addPlotTab(results, p);
    auto* button = f.window->findChild<QPushButton*>(QStringLiteral("savePlotButton"));
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("Save Image..."));
    f.dialogs->expect(chooseFile(f.path(typed)));
    button->click();
    // Polled on size, since the file is written after the dialog is handled; over 1000 bytes rules
    // out an empty file.
    QTRY_VERIFY(QFileInfo(f.path(written)).size() > 1000);
  }

  void cancellingTheSaveDialogWritesNothing() {
    const RunParameters p = formsParameters(kLinear, 0.2, 20);
    f.window->addPlotTab(run(p, QStringLiteral("report.txt")), p);
    f.dialogs->expect(cancelDialog());
    f.window->findChild<QPushButton*>(QStringLiteral("savePlotButton"))->click();
    // Cancel writes nothing: only the report is in the scratch directory.
    QCOMPARE(QDir(f.dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("report.txt")});
  }

  // "Save CSV...": the table holds the numbers the charts draw.
  void tableHoldsThePlotsNumbers_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<double>("parameter");
    QTest::newRow("postsmoothing") << int(kPostSmooth) << 0.2;
    QTest::newRow("presmoothing") << int(kPreSmooth) << 4.0;
    QTest::newRow("mean") << int(kMeanEqu) << 0.0;
  }

  void tableHoldsThePlotsNumbers() {
    QFETCH(int, method);
    QFETCH(double, parameter);
    const RunParameters p = formsParameters(method, parameter, 120);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    // Curves computed directly; the CSV columns must equal them exactly.
    const PlotCurves curves = makePlotCurves(results, method);
    QVERIFY(!curves.bias.empty());

    PlotView plot(results, p);
    // An empty QString means the file was written.
    QCOMPARE(plot.saveCsv(f.path(QStringLiteral("scores.csv"))), QString());
    const CsvTable table = readCsv(f.path(QStringLiteral("scores.csv")));
    // One row per score, 0 to 40.
    QCOMPARE(table.rows.size(), std::size_t(41));
    const struct {
      const char* name;
      const std::vector<double>& expected;
    } columns[] = {{"weight", curves.weights},        {"se_equated", curves.seEquated},
                   {"bias_equated", curves.bias},     {"rmse_equated", curves.rmse},
                   {"se_unrounded", curves.seUnrounded}, {"se_rounded", curves.seRounded}};
    for (const auto& c : columns) {
      const std::vector<double> read = table.column(QString::fromLatin1(c.name));
      QCOMPARE(read.size(), c.expected.size());
      for (std::size_t i = 0; i < read.size(); ++i) {
        // Exact comparison; 17 digits in the message make any difference visible.
        QVERIFY2(read[i] == c.expected[i], qPrintable(QStringLiteral("%1 of score %2: %3 against %4")
                                                          .arg(QString::fromLatin1(c.name))
                                                          .arg(i)
                                                          .arg(read[i], 0, 'g', 17)
                                                          .arg(c.expected[i], 0, 'g', 17)));
      }
    }
  }

  void populationPassTableHasTheEquating() {
    // A population pass, whose CSV holds only population columns.
    RunParameters p = formsParameters(kLinear, 0.0, 0);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    PlotView plot(results, p);
    QCOMPARE(plot.saveCsv(f.path(QStringLiteral("pass.csv"))), QString());
    const CsvTable table = readCsv(f.path(QStringLiteral("pass.csv")));
    QCOMPARE(table.header.join(QLatin1Char(',')),
             QStringLiteral("score,weight,population_equated,population_unrounded,population_rounded"));
    QVERIFY(table.column(QStringLiteral("population_equated")) == makePlotCurves(results, kLinear).equated);
  }

  void saveCsvButtonAsksForANameAndAddsTheSuffix_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("csv by suffix") << "table.csv"
                                   << "table.csv";
    QTest::newRow("another suffix is kept") << "table.txt"
                                            << "table.txt";
    QTest::newRow("no suffix gets .csv") << "table"
                                         << "table.csv";
  }

  void saveCsvButtonAsksForANameAndAddsTheSuffix() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const RunParameters p = formsParameters(kLinear, 0.0, 20);
    // Through the window's Plot tab, so its file dialog and the suffix rule are exercised.
    f.window->addPlotTab(run(p, QStringLiteral("report.txt")), p);
    auto* button = f.window->findChild<QPushButton*>(QStringLiteral("saveCsvButton"));
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("Save CSV..."));
    f.dialogs->expect(chooseFile(f.path(typed)));
    button->click();
    QTRY_VERIFY(QFileInfo::exists(f.path(written)));
    // In a replicated run mean_equated follows the population column.
    QVERIFY(readFile(f.path(written)).startsWith("score,weight,population_equated,mean_equated,"));
  }

  void aFailedSaveIsReportedAndCancelWritesNothing() {
    const RunParameters p = formsParameters(kLinear, 0.0, 20);
    f.window->addPlotTab(run(p, QStringLiteral("report.txt")), p);
    auto* button = f.window->findChild<QPushButton*>(QStringLiteral("saveCsvButton"));
    // The folders do not exist, so the write fails.
    const QString unreachable = f.path(QStringLiteral("no/such/folder/table.csv"));
    auto seen = std::make_shared<SeenMessage>();
    // Handlers are used in order: the file dialog, then the warning.
    f.dialogs->expect(chooseFile(unreachable));
    f.dialogs->expect(pressOk(seen));
    button->click();
    QTRY_VERIFY(seen->seen);
    QVERIFY2(seen->text.contains(unreachable), qPrintable(seen->text));
    QCOMPARE(seen->icon, QMessageBox::Warning);

    f.dialogs->expect(cancelDialog());
    button->click();
    // Neither save left a file beside the report.
    QCOMPARE(QDir(f.dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("report.txt")});
  }
  void withThePlotCurrentDocumentActionsDoNothing_data() {
    QTest::addColumn<QString>("name");
    // Every document action, by its QAction object name.
    for (const char* name : {"fileSave", "fileSaveAs", "filePrint", "fileClose", "editUndo", "editRedo", "editCopy",
                             "editCopyF", "editCut", "editPaste", "editSelectAll", "textBold", "textItalic",
                             "textUnderline", "textLeft", "textCenter", "textRight", "textjustify", "textColor"}) {
      QTest::newRow(name) << name;
    }
  }

  void withThePlotCurrentDocumentActionsDoNothing() {
    QFETCH(QString, name);
    const RunParameters p = formsParameters(kMeanEqu, 0.2, 20);
    const RunResults results = run(p, QStringLiteral("report.txt"));
    const QByteArray reportBytes = readFile(f.path(QStringLiteral("report.txt")));
    // The report is opened as a document and all selected, so copy, cut, formatting and the like
    // would have something to act on.
    f.window->openDocument(f.path(QStringLiteral("report.txt")));
    QTextEdit* report = f.editor();
    report->selectAll();
    QWidget* plot = f.window->addPlotTab(results, p);
    f.tabs()->setCurrentWidget(plot);
    // With the plot current there is no active editor for the actions to reach.
    QVERIFY(f.window->activeEditor() == nullptr);

    const QString html = report->toHtml();
    // A known clipboard text shows whether copy or cut replaced it.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // findChild gives null for an unknown name, so each listed name must be an action of the
    // window.
    f.window->findChild<QAction*>(name)->trigger();
    // Nothing may change: the tabs (close), the clipboard (copy, cut), the editor's text and
    // formatting (paste, undo, bold), and the file on disk (save).
    QCOMPARE(f.tabs()->count(), 2);
    QCOMPARE(f.tabs()->currentWidget(), plot);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(report->toPlainText().toUtf8(), reportBytes);
    QCOMPARE(report->toHtml(), html);
    QCOMPARE(readFile(f.path(QStringLiteral("report.txt"))), reportBytes);
  }

  void niceRanges_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("intervals");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("interval");
    QTest::newRow("raw scores 0 to 40") << 0.0 << 40.0 << 10 << 0.0 << 40.0 << 5.0;
    // Worked case: 0 to 0.62 with 8 intervals gets steps of 0.1 and ends at the next multiple,
    // 0.7.
    QTest::newRow("small errors") << 0.0 << 0.62 << 8 << 0.0 << 0.7 << 0.1;
    // The low end rounds down to a multiple too: -0.13 becomes -0.2.
    QTest::newRow("negative bias") << -0.13 << 0.5 << 8 << -0.2 << 0.5 << 0.1;
    QTest::newRow("quarter steps") << 0.0 << 1.9 << 8 << 0.0 << 2.0 << 0.25;
    // A bound already on a multiple stays where it is.
    QTest::newRow("bound on a multiple") << 0.0 << 0.5 << 8 << 0.0 << 0.5 << 0.1;
    // An empty span is widened around the value: 2 gives 1.4 to 2.6 in steps of 0.2.
    QTest::newRow("one value") << 2.0 << 2.0 << 8 << 1.4 << 2.6 << 0.2;
  }

  void niceRanges() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, intervals);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, interval);
    const AxisRange r = niceRange(low, high, intervals);
    // 1e-12 rather than exact comparison, since steps like 0.1 are not exact in binary.
    QVERIFY2(std::fabs(r.min - min) < 1e-12 && std::fabs(r.max - max) < 1e-12 && std::fabs(r.interval - interval) < 1e-12,
             qPrintable(QStringLiteral("%1 %2 %3").arg(r.min).arg(r.max).arg(r.interval)));
  }

  void labelDecimals() {
    // Decimals needed to print a tick interval in full: 0.25 needs two, 5 none.
    QCOMPARE(decimalsFor(5.0), 0);
    QCOMPARE(decimalsFor(0.1), 1);
    QCOMPARE(decimalsFor(0.25), 2);
    QCOMPARE(decimalsFor(0.02), 2);
  }

  // Two uniform forms of four scores and samples of 100: the large-sample variance is
  // (1/N1 + 1/N2) P(1 - P) / g^2 - (G - P)(P - (G - g)) / (N2 g^3), worked by hand.
  void largeSampleErrorOfUniformForms() {
    // Two forms of four equally likely scores.
    const std::vector<double> uniform{0.25, 0.25, 0.25, 0.25};
    const std::vector<double> errors = unsmoothedEquipercentileErrors(uniform, uniform, 100.0, 100.0);
    // The expected errors are symmetric: the same at both ends and the same at the two middle
    // scores.
    const double expected[4] = {std::sqrt(0.025), std::sqrt(0.065), std::sqrt(0.065), std::sqrt(0.025)};
    QCOMPARE(errors.size(), std::size_t(4));
    for (int i = 0; i < 4; ++i) QVERIFY2(std::fabs(errors[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));
    // Empty X weights give no errors.
    QVERIFY(unsmoothedEquipercentileErrors({}, uniform, 100.0, 100.0).empty());
  }

  void weightedMeanAddsInScoreOrder() {
    // Worked sum: 1 × 0.5 + 2 × 0.25 + 4 × 0.25 = 0.5 + 0.5 + 1 = 2.0, exactly, when added in
    // score order.
    QCOMPARE(weightedMean(std::vector<double>{1.0, 2.0, 4.0}, std::vector<double>{0.5, 0.25, 0.25}), 2.0);
    // No scores give 0, not NaN.
    QCOMPARE(weightedMean(std::vector<double>{}, std::vector<double>{}), 0.0);
  }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this source file.
VARROW_RESULTS_TEST_MAIN(TestPlotView)
#include "tst_plot_view.moc"
