// The Plot tab's "Save CSV...": the table holds the numbers the charts draw, and the button asks
// for a name, adds the suffix and reports a failed write.

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/run_driver.h"
#include "results/plot_data.h"
#include "results/plot_view.h"
#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

// Study parameters on the example forms with the given method, smoothing parameter and
// replications, and a fixed seed.
RunParameters formsParameters(int method, double parameter, int replications) {
  RunParameters p;
  p.method = static_cast<std::int16_t>(method);
  p.smoothingParameter = parameter;
  p.replications = replications;
  p.seed = 20261216;
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

// A std::string because runEquatingStudy takes standard strings.
const std::string kForms = VARROW_EXAMPLES "/forms40.txt";

// The CSV's rows as numbers, by column name; an empty cell reads as NaN.
struct CsvTable {
  QStringList header;
  std::vector<std::vector<double>> rows;

  // Finds the column by header name; an unknown name gives one NaN per row, which never equals an
  // expected value, so the comparison fails.
  std::vector<double> column(const QString& name) const {
    const qsizetype at = header.indexOf(name);
    std::vector<double> values;
    for (const auto& row : rows) values.push_back(at < 0 ? std::nan("") : row[static_cast<std::size_t>(at)]);
    return values;
  }
};

// Lines are split on CRLF, so the checks below also require the saved CSV to end its lines that
// way.
CsvTable readCsv(const QString& path) {
  CsvTable table;
  QStringList lines = QString::fromUtf8(readFile(path)).split(QStringLiteral("\r\n"));
  // The terminator after the last row leaves an empty string, dropped so it is not read as a row.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  // An empty file gives an empty table with no header.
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

class TestPlotCsv : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

  // Runs the study into report.txt in the scratch directory; a failed run is recorded as a test
  // failure.
  RunResults run(const RunParameters& p) {
    RunResults results;
    RunObserver observer;
    observer.results = &results;
    const std::string message =
        runEquatingStudy(p, kForms, f.path(QStringLiteral("report.txt")).toStdString(), observer);
    if (!message.empty()) QTest::qFail(message.c_str(), __FILE__, __LINE__);
    return results;
  }

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  // The three methods with the smoothing parameter each runs with; mean equating takes 0.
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
    const RunResults results = run(p);
    // Curves computed directly from the results; the CSV must give back exactly these values.
    const PlotCurves curves = makePlotCurves(results, method);
    QVERIFY(!curves.bias.empty());

    PlotView plot(results, p);
    // An empty QString from saveCsv means the file was written.
    QCOMPARE(plot.saveCsv(f.path(QStringLiteral("scores.csv"))), QString());
    const CsvTable table = readCsv(f.path(QStringLiteral("scores.csv")));
    // One row per score, 0 to 40.
    QCOMPARE(table.rows.size(), std::size_t(41));
    // The entries hold references into curves, which outlives the loop.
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
        // Exact equality; the message prints 17 significant digits so any difference shows.
        QVERIFY2(read[i] == c.expected[i], qPrintable(QStringLiteral("%1 of score %2: %3 against %4")
                                                          .arg(QString::fromLatin1(c.name))
                                                          .arg(i)
                                                          .arg(read[i], 0, 'g', 17)
                                                          .arg(c.expected[i], 0, 'g', 17)));
      }
    }
  }

  void populationPassTableHasTheEquating() {
    // Zero replications is a population pass: its CSV has only population columns after score and
    // weight.
    RunParameters p = formsParameters(kLinear, 0.0, 0);
    const RunResults results = run(p);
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
    // Through the window's Plot tab, so the button, its file dialog and the suffix rule are all
    // exercised.
    f.window->addPlotTab(run(p), p);
    auto* button = f.window->findChild<QPushButton*>(QStringLiteral("saveCsvButton"));
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("Save CSV..."));
    f.dialogs->expect(chooseFile(f.path(typed)));
    button->click();
    // Polled, since the file is written after the dialog answer is handled.
    QTRY_VERIFY(QFileInfo::exists(f.path(written)));
    // A replicated run puts mean_equated right after the population column.
    QVERIFY(readFile(f.path(written)).startsWith("score,weight,population_equated,mean_equated,"));
  }

  void aFailedSaveIsReportedAndCancelWritesNothing() {
    const RunParameters p = formsParameters(kLinear, 0.0, 20);
    f.window->addPlotTab(run(p), p);
    auto* button = f.window->findChild<QPushButton*>(QStringLiteral("saveCsvButton"));
    // The folders do not exist, so the write fails.
    const QString unreachable = f.path(QStringLiteral("no/such/folder/table.csv"));
    auto seen = std::make_shared<SeenMessage>();
    // Handlers are used in order: first the file dialog, then the warning box.
    f.dialogs->expect(chooseFile(unreachable));
    f.dialogs->expect(pressOk(seen));
    button->click();
    QTRY_VERIFY(seen->seen);
    QVERIFY2(seen->text.contains(unreachable), qPrintable(seen->text));
    QCOMPARE(seen->icon, QMessageBox::Warning);

    f.dialogs->expect(cancelDialog());
    button->click();
    // Only the report is left: neither the failed save nor the cancelled one wrote a file.
    QCOMPARE(QDir(f.dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("report.txt")});
  }
};

VARROW_RESULTS_TEST_MAIN(TestPlotCsv)
#include "tst_plot_csv.moc"
