// Comparing methods from a result window: the dialog prefilled from the run, the comparison run
// off the window thread into a "Comparison" tab, its chart and sortable table, its exports, and
// Cancel.

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <cmath>
#include <string>

#include "engine/output/comparison_report.h"
#include "engine/study/run_driver.h"
#include "result_window_support.h"
#include "results/compare_dialog.h"
#include "results/comparison_task.h"
#include "results/job.h"
#include "results/comparison_view.h"
#include "results/plot_view.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

// Collects the item texts in their order, so a QCOMPARE against a list checks both which choices
// the combo offers and their sequence.
QStringList comboItems(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Fills the comparison dialog and presses its Compare button; sizes of 0 leave the size fields as
// they start.
ModalDialogs::Answer compareWith(const QString& candidates, int replications, int nx = 0, int ny = 0) {
  // The answer runs later, when the modal opens, so every argument is captured by value; both size
  // fields are set only when nx is above 0, so a call with nx of 0 leaves even a given ny unused.
  return [candidates, replications, nx, ny](QWidget* modal) {
    auto* dialog = qobject_cast<CompareDialog*>(modal);
    if (dialog == nullptr) {
      // Records the failure and closes whatever modal did open, so the test goes on rather than
      // blocking on an unexpected window.
      QTest::qFail("expected the comparison dialog", __FILE__, __LINE__);
      modal->close();
      return;
    }
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("compareCandidates"))->setPlainText(candidates);
    dialog->findChild<QSpinBox*>(QStringLiteral("compareReplications"))->setValue(replications);
    if (nx > 0) {
      dialog->findChild<QSpinBox*>(QStringLiteral("compareXSize"))->setValue(nx);
      dialog->findChild<QSpinBox*>(QStringLiteral("compareYSize"))->setValue(ny);
    }
    // Pressing Ok goes through the dialog's own checks, as a user's click does, instead of calling
    // accept() and skipping them.
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  };
}

// The text of a table cell as the user sees it after sorting.
QString cell(QTableView* table, int row, const char* column) {
  // Looks the column up by its header text on each call, so after sortByColumn the row index
  // follows the order the proxy shows.
  const QAbstractItemModel* model = table->model();
  for (int c = 0; c < model->columnCount(); ++c) {
    if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String(column))
      return model->index(row, c).data().toString();
  }
  // A missing header yields a marker naming the column, so a failed QCOMPARE prints which column
  // was absent instead of matching an empty cell.
  return QStringLiteral("<no column %1>").arg(QLatin1String(column));
}

// The first row whose cell in column reads text, -1 when none does.
int rowOf(QTableView* table, const char* column, const QString& text) {
  // Scans the rows top to bottom and stops at the first match, so duplicates return the upper row
  // in the current sort order.
  for (int row = 0; row < table->model()->rowCount(); ++row)
    if (cell(table, row, column) == text) return row;
  return -1;
}

// Gives the model's column index for a header text, or -1 when no header matches.
int columnOf(QTableView* table, const char* column) {
  for (int c = 0; c < table->model()->columnCount(); ++c)
    if (table->model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(column)) return c;
  return -1;
}

}  // namespace

class TestComparisonView : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

  // Each run writes its report into the fixture's folder, so repeated runs in one test overwrite
  // the same file.
  RunResults run(const RunParameters& p) { return runExampleForms(p, f.path(QStringLiteral("report.txt"))); }

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  // Each row gives the run's method, parameter and replications, and the first two candidate lines
  // and criterion choices the dialog must start with.
  void dialogStartsFromTheRun_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<double>("parameter");
    QTest::addColumn<int>("replications");
    QTest::addColumn<QString>("post");
    QTest::addColumn<QString>("pre");
    QTest::addColumn<QStringList>("criteria");
    QTest::addColumn<int>("expectedReplications");
    const QStringList plain{"none", "linear", "mean"};
    const QString posts = QStringLiteral("post:0.05,0.1,0.2,0.3,0.5,0.75,1");
    // The run's own S of 0.25 is not in the default list, so it is inserted in order between 0.2
    // and 0.3; at 0.2 the list is unchanged, and a presmoothing degree of 10 is appended after 8.
    QTest::newRow("postsmoothing at its own S") << int(kPostSmooth) << 0.25 << 500
                                                << "post:0.05,0.1,0.2,0.25,0.3,0.5,0.75,1" << "pre:2,3,4,5,6,7,8"
                                                << (plain + QStringList{"post:0.25"}) << 500;
    QTest::newRow("postsmoothing at a listed S") << int(kPostSmooth) << 0.2 << 200 << posts << "pre:2,3,4,5,6,7,8"
                                                 << (plain + QStringList{"post:0.2"}) << 200;
    QTest::newRow("presmoothing beyond 8") << int(kPreSmooth) << 10.0 << 100 << posts << "pre:2,3,4,5,6,7,8,10"
                                           << (plain + QStringList{"pre:10"}) << 100;
    // A run with 0 replications is a population pass, and the dialog then starts from 1000
    // replications.
    QTest::newRow("population pass") << int(kLinear) << 0.0 << 0 << posts << "pre:2,3,4,5,6,7,8" << plain << 1000;
  }

  void dialogStartsFromTheRun() {
    QFETCH(int, method);
    QFETCH(double, parameter);
    QFETCH(int, replications);
    QFETCH(QString, post);
    QFETCH(QString, pre);
    QFETCH(QStringList, criteria);
    QFETCH(int, expectedReplications);
    const RunParameters run = formsParameters(method, parameter, replications);
    CompareDialog dialog(run);
    const QString lines = dialog.findChild<QPlainTextEdit*>(QStringLiteral("compareCandidates"))->toPlainText();
    // The box holds exactly six lines: the postsmoothing list, the presmoothing list, then the
    // four plain methods in this order.
    QCOMPARE(lines.split(QLatin1Char('\n')), (QStringList{post, pre, "none", "linear", "mean", "identity"}));
    auto* criterion = dialog.findChild<QComboBox*>(QStringLiteral("compareCriterion"));
    QCOMPARE(comboItems(criterion), criteria);
    QCOMPARE(criterion->currentText(), QStringLiteral("none"));
    QCOMPARE(dialog.findChild<QSpinBox*>(QStringLiteral("compareReplications"))->value(), expectedReplications);
    QCOMPARE(dialog.findChild<QSpinBox*>(QStringLiteral("compareSeed"))->value(), 20261216);

    CompareRequest request;
    QCOMPARE(dialog.request(request), QString());
    // Each comma list yields its commas plus one candidates, hence the 2 for the post and pre
    // lines, and 4 for none, linear, mean and identity; in the first row that is 6 + 6 + 2 + 4 =
    // 18, the 7 S values, 7 degrees and 4 plain lines.
    QCOMPARE(int(request.candidates.size()), int(lines.count(QLatin1Char(',')) + 2 + 4));
    // The criterion "none" reaches the request as unsmoothed equating.
    QCOMPARE(request.criterion.method, int(kUnsmoothed));

    // The run's generator by default; the other one reaches the request.
    auto* generator = dialog.findChild<QComboBox*>(QStringLiteral("compareGenerator"));
    QCOMPARE(comboItems(generator), (QStringList{"legacy", "philox"}));
    QCOMPARE(generator->currentText(), QStringLiteral("legacy"));
    QCOMPARE(int(request.generator), int(GeneratorKind::legacy));
    generator->setCurrentIndex(generator->findText(QStringLiteral("philox")));
    QCOMPARE(dialog.request(request), QString());
    QCOMPARE(int(request.generator), int(GeneratorKind::philox));
  }

  // A line the dialog refuses, or a box with only blank lines, keeps the dialog open with its
  // result still Rejected and a label telling why.
  void dialogKeepsABadLineOpen() {
    CompareDialog dialog(formsParameters(kPostSmooth, 0.2, 100));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("compareCandidates"))->setPlainText("none\npost:2\n");
    dialog.show();
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    auto* problem = dialog.findChild<QLabel*>(QStringLiteral("compareProblem"));
    QVERIFY(problem->isVisible());
    // The label quotes the refused line exactly as typed, so the user can find it among many.
    QVERIFY2(problem->text().contains(QStringLiteral("\"post:2\"")), qPrintable(problem->text()));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("compareCandidates"))->setPlainText("\n  \n");
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(problem->text().contains(QStringLiteral("at least one")));
  }

  // Dialog, worker, tab, table and both exports, as a user goes through them.
  void comparisonOpensAsATabAndExports() {
    const RunParameters p = formsParameters(kPostSmooth, 0.2, 150);
    const RunResults single = run(p);
    // Passing the input file's path is what lets the Plot tab start a comparison; without it the
    // button stays disabled, as the last test checks.
    auto* plot = qobject_cast<PlotView*>(f.window->addPlotTab(single, p, QString::fromStdString(kExampleForms)));
    QVERIFY(plot);
    f.window->show();
    auto* button = plot->findChild<QPushButton*>(QStringLiteral("compareMethodsButton"));
    QVERIFY(button && button->isEnabled());

    // "post:1,0.2" expands into two candidates, so these five lines give six in all.
    f.dialogs->expect(compareWith(QStringLiteral("post:1,0.2\npre:4\nnone\nmean\nidentity"), 150));
    button->click();
    QTabWidget* tabs = f.tabs();
    QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(tabs->count() - 1), QStringLiteral("Comparison"), 30000);
    auto* view = qobject_cast<ComparisonView*>(tabs->currentWidget());
    QVERIFY(view);

    // The same draws as the run behind the Plot tab: its numbers to the last bit.
    const ComparisonResult& r = view->result();
    // post:0.2 is second because it is the second value of the first line; the == comparisons hold
    // only if the comparison drew exactly the samples of the run behind the tab.
    QCOMPARE(int(r.candidates.size()), 6);
    QCOMPARE(candidateText(r.candidates[1].candidate), std::string("post:0.2"));
    QVERIFY(r.candidates[1].statistics.sdEquated == single.sdEquated);
    QVERIFY(r.candidates[1].statistics.meanUnrounded == single.meanUnrounded);

    // Every candidate drawn, the best one heavier than all others.
    auto* chart = view->findChild<QChartView*>(QStringLiteral("seChart"));
    QStringList names;
    qreal bestWidth = 0.0;
    qreal otherWidth = 0.0;
    const QString best = QString::fromStdString(candidateText(r.candidates[std::size_t(r.best)].candidate));
    // Keeps the widest pen seen for the best candidate's series and, separately, for every other
    // series, since a candidate may be drawn by more than one series.
    for (QAbstractSeries* series : chart->chart()->series()) {
      names << series->objectName();
      const qreal width = qobject_cast<QLineSeries*>(series)->pen().widthF();
      (series->objectName() == best ? bestWidth : otherWidth) = std::max(
          series->objectName() == best ? bestWidth : otherWidth, width);
    }
    // Duplicates are removed because a candidate may own several series, and sorting makes the
    // name check independent of drawing order.
    names.removeDuplicates();
    names.sort();
    QCOMPARE(names, (QStringList{"identity", "mean", "none", "post:0.2", "post:1", "pre:4"}));
    QVERIFY(bestWidth > otherWidth);

    // Sorting by the weighted RMSE puts the marked best candidate first.
    auto* table = view->findChild<QTableView*>(QStringLiteral("comparisonTable"));
    QCOMPARE(table->model()->rowCount(), 6);
    table->sortByColumn(columnOf(table, "rmse_equated"), Qt::AscendingOrder);
    QCOMPARE(cell(table, 0, "best"), QStringLiteral("*"));
    // The table shows method and parameter in separate columns; joining them with ":" rebuilds the
    // candidate's text, e.g. "post" and "0.2" give "post:0.2", while an empty parameter leaves the
    // method alone.
    QCOMPARE(cell(table, 0, "method") + (cell(table, 0, "parameter").isEmpty() ? QString() : ":" + cell(table, 0, "parameter")),
             best);
    // In descending order identity has the largest weighted RMSE here, and it is marked as not
    // beating itself.
    table->sortByColumn(columnOf(table, "rmse_equated"), Qt::DescendingOrder);
    QCOMPARE(cell(table, 0, "method"), QStringLiteral("identity"));
    QCOMPARE(cell(table, 0, "beats_identity"), QStringLiteral("no"));

    // The weighted SE is named a root mean square, and the bias has its noise floor beside it.
    const QAbstractItemModel* model = table->model();
    const int rmsSe = columnOf(table, "rms_se_equated");
    const int noise = columnOf(table, "bias_noise_equated");
    // The noise column must sit right after the bias column it belongs to.
    QVERIFY(rmsSe >= 0 && noise == columnOf(table, "bias_equated") + 1);
    QVERIFY(model->headerData(rmsSe, Qt::Horizontal, Qt::ToolTipRole).toString().contains(QLatin1String("Root mean square")));
    QVERIFY(model->headerData(noise, Qt::Horizontal, Qt::ToolTipRole).toString().contains(QLatin1String("noise")));
    table->sortByColumn(columnOf(table, "rmse_equated"), Qt::AscendingOrder);
    const CandidateComparison& first = r.candidates[std::size_t(r.best)];
    // The shown noise floor is the best candidate's SE over sqrt(R - 1) with R = 150, to four
    // places: an SE of 0.5 gives 0.5 / 12.2066 = 0.0410.
    QCOMPARE(cell(table, 0, "bias_noise_equated"), QString::number(first.equated.se / std::sqrt(149.0), 'f', 4));

    const QString csvPath = f.path(QStringLiteral("comparison.csv"));
    // The file dialog that the button opens is answered with this path.
    f.dialogs->expect(chooseFile(csvPath));
    view->findChild<QPushButton*>(QStringLiteral("saveComparisonCsvButton"))->click();
    // The runner's CSV, analytic columns and all.
    const QString expectedPath = f.path(QStringLiteral("expected.csv"));
    Population population;
    QVERIFY(loadComparisonPopulation(kExampleForms, p, population).ok());
    // The expected file comes from the engine's writer, with analytic errors computed from the
    // same input file and scale.
    QVERIFY(writeComparisonCsv(expectedPath.toStdString(), r, comparedAnalyticErrors(population, r, p.scale)).ok());
    QCOMPARE(readFile(csvPath), readFile(expectedPath));
    // One header line plus 41 score rows for each of the six candidates: 1 + 246 = 247 line ends.
    QCOMPARE(readFile(csvPath).count('\n'), qsizetype(1 + 6 * 41));
    QVERIFY(readFile(csvPath).startsWith(QByteArray(kCsvColumns) + kCsvAnalyticColumns + "\n"));

    // The path is given without an extension; the image is read back with ".png" added, so the
    // view adds it.
    const QString imagePath = f.path(QStringLiteral("comparison"));
    f.dialogs->expect(chooseFile(imagePath));
    view->findChild<QPushButton*>(QStringLiteral("saveComparisonImageButton"))->click();
    const QImage image(imagePath + QStringLiteral(".png"));
    QVERIFY(!image.isNull());
    // Width above 800 checks the chart was rendered at a useful size, not just that a file was
    // written.
    QVERIFY(image.width() > 800);
  }

  // The size fields start at what the run drew and leave the comparison as the run drew while they
  // stay there (or at 0, the population's own); a changed pair reaches the request, half a pair is
  // refused.
  void dialogSizeFieldsReachTheRequest_data() {
    QTest::addColumn<int>("nx");
    QTest::addColumn<int>("ny");
    QTest::addColumn<int>("requestX");
    QTest::addColumn<int>("requestY");
    QTest::addColumn<bool>("refused");
    // Sizes left at the run's own 3010 and 2991, or set to 0, both reach the request as 0; any
    // other full pair passes as set, even with only one size changed; 50 with 0 is refused.
    QTest::newRow("as the run drew") << 3010 << 2991 << 0 << 0 << false;
    QTest::newRow("population's own") << 0 << 0 << 0 << 0 << false;
    QTest::newRow("small samples") << 50 << 60 << 50 << 60 << false;
    QTest::newRow("one size changed") << 3010 << 100 << 3010 << 100 << false;
    QTest::newRow("half a pair") << 50 << 0 << 0 << 0 << true;
  }

  void dialogSizeFieldsReachTheRequest() {
    QFETCH(int, nx);
    QFETCH(int, ny);
    QFETCH(int, requestX);
    QFETCH(int, requestY);
    QFETCH(bool, refused);
    // The last two arguments are the sizes the run drew, which the size fields start from.
    CompareDialog dialog(formsParameters(kMeanEqu, 0.0, 100), nullptr, 3010, 2991);
    auto* x = dialog.findChild<QSpinBox*>(QStringLiteral("compareXSize"));
    auto* y = dialog.findChild<QSpinBox*>(QStringLiteral("compareYSize"));
    QVERIFY(x && y);
    QCOMPARE(x->value(), 3010);
    QCOMPARE(y->value(), 2991);
    x->setValue(nx);
    y->setValue(ny);
    CompareRequest request;
    const QString problem = dialog.request(request);
    QCOMPARE(problem.isEmpty(), !refused);
    // A refused request leaves nothing to check in the request.
    if (refused) return;
    QCOMPARE(request.xSampleSize, requestX);
    QCOMPARE(request.ySampleSize, requestY);
  }

  // At 50 a form the tab holds what the runner's compare --sample-sizes 50 50 gives from the same
  // seed, and mean equating's bootstrap SE over its closed form lies within three Monte-Carlo
  // errors of 1 (about 1 / sqrt(2 R) with R = 400).
  void comparisonAtSmallSizesMatchesTheRunner() {
    // The Plot tab's run uses 50 replications, while the comparison itself uses the 400 given
    // below.
    const RunParameters p = formsParameters(kMeanEqu, 0.0, 50);
    auto* plot = f.window->addPlotTab(run(p), p, QString::fromStdString(kExampleForms));
    f.window->show();
    f.dialogs->expect(compareWith(QStringLiteral("mean\nlinear\nidentity"), 400, 50, 50));
    plot->findChild<QPushButton*>(QStringLiteral("compareMethodsButton"))->click();
    QTabWidget* tabs = f.tabs();
    QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(tabs->count() - 1), QStringLiteral("Comparison"), 30000);
    auto* view = qobject_cast<ComparisonView*>(tabs->currentWidget());
    QVERIFY(view);
    QCOMPARE(view->result().xSampleSize, 50);
    QCOMPARE(view->result().ySampleSize, 50);

    Population population;
    QVERIFY(loadComparisonPopulation(kExampleForms, p, population).ok());
    // The direct comparison uses the population at 50 per form, the run's seed and scale, and
    // unsmoothed equating as criterion, matching what the dialog sends.
    population = withSampleSizes(population, 50, 50);
    ComparisonSettings settings;
    settings.replications = 400;
    settings.seed = p.seed;
    settings.scale = p.scale;
    settings.criterion = Candidate(kUnsmoothed);
    std::vector<Candidate> candidates{Candidate(kMeanEqu), Candidate(kLinear), Candidate(kIdentityMethod)};
    ComparisonResult direct;
    QVERIFY(runComparison(population, candidates, settings, direct).ok());
    // Exact equality shows the tab drew the same samples as the direct call.
    QVERIFY(view->result().candidates[0].statistics.sdEquated == direct.candidates[0].statistics.sdEquated);

    const QString saved = f.path(QStringLiteral("small.csv"));
    QVERIFY(view->saveCsv(saved));
    const QString expected = f.path(QStringLiteral("direct.csv"));
    QVERIFY(writeComparisonCsv(expected.toStdString(), direct, comparedAnalyticErrors(population, direct, p.scale)).ok());
    QCOMPARE(readFile(saved), readFile(expected));

    auto* table = view->findChild<QTableView*>(QStringLiteral("comparisonTable"));
    const int meanRow = rowOf(table, "method", QStringLiteral("mean"));
    QVERIFY(meanRow >= 0);
    // The ratio is the bootstrap SE over the closed form; with R = 400 the bound is 3 / sqrt(800),
    // about 0.106.
    const double ratio = cell(table, meanRow, "se_ratio_equated").toDouble();
    QVERIFY2(std::fabs(ratio - 1.0) <= 3.0 / std::sqrt(2.0 * 400), qPrintable(QString::number(ratio)));
    // Identity has no closed-form SE, so its ratio cell is empty.
    QCOMPARE(cell(table, rowOf(table, "method", QStringLiteral("identity")), "se_ratio_equated"), QString());
  }

  // Cancel on the progress dialog stops the worker: no tab, no message.
  void cancelStopsTheComparison() {
    const RunParameters p = formsParameters(kMeanEqu, 0.0, 50);
    auto* plot = f.window->addPlotTab(run(p), p, QString::fromStdString(kExampleForms));
    f.window->show();
    const int before = f.tabs()->count();
    // Five million replications keep the worker busy long enough for Cancel to be pressed while it
    // runs.
    f.dialogs->expect(compareWith(dialogCandidateLines(p).join(QLatin1Char('\n')), 5000000));
    plot->findChild<QPushButton*>(QStringLiteral("compareMethodsButton"))->click();
    QProgressDialog* progress = nullptr;
    // The assignment inside the condition captures the progress dialog once it exists, and the
    // wait lasts until it is also shown.
    QTRY_VERIFY_WITH_TIMEOUT((progress = plot->findChild<QProgressDialog*>(QStringLiteral("compareProgress"))) &&
                                 progress->isVisible(),
                             30000);
    // Modal to the result window only.
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(progress));
    // Window modality blocks only the result window, not other top-level windows.
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    // Clicks the push button found inside the progress dialog, taken here as its Cancel button.
    progress->findChild<QPushButton*>()->click();
    // Waiting until no Job is left under the Plot tab shows the worker has ended, after which no
    // tab may have been added.
    QTRY_VERIFY_WITH_TIMEOUT(plot->findChild<Job*>() == nullptr, 30000);
    QCOMPARE(f.tabs()->count(), before);
  }

  // Without the run's input the button cannot start anything.
  void compareNeedsTheRunsInput() {
    const RunParameters p = formsParameters(kMeanEqu, 0.0, 20);
    QWidget* plot = f.window->addPlotTab(run(p), p);
    // A Plot tab made without the input file's path disables the button outright.
    QVERIFY(!plot->findChild<QPushButton*>(QStringLiteral("compareMethodsButton"))->isEnabled());
  }
};

QTEST_MAIN(TestComparisonView)
#include "tst_comparison_view.moc"
