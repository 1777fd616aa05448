// "Plan sample size..." from the Plot tab: the dialog pre-filled from the run, the plan off the
// window thread, the "Sample size" tab with its chart, table, image and CSV.

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QProgressDialog>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTableView>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "engine/output/plan_report.h"
#include "engine/study/run_driver.h"
#include "results/job.h"
#include "results/plan_dialog.h"
#include "results/plan_task.h"
#include "results/plan_view.h"
#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

// The example forms every study here reads; VARROW_EXAMPLES is joined to the file name as a string
// literal at compile time.
const QString kForms = QStringLiteral(VARROW_EXAMPLES "/forms40.txt");

// A mean-equating study on the example forms with a fixed seed; the tests vary only the
// replications.
RunParameters meanParameters(int replications) {
  RunParameters p;
  p.method = kMeanEqu;
  p.replications = replications;
  p.seed = 20261216;
  p.columns = {2, 3, 4};
  p.scale = {1.0, 36.0, 1.0};
  return p;
}

// Finds a dialog field by object name; findChild gives null when no T child has that name, so the
// names used here must be the ones the dialog sets.
template <typename T>
T* field(QWidget* dialog, const char* name) {
  return dialog->findChild<T*>(QString::fromLatin1(name));
}

// Fills the plan dialog's fields that differ from its defaults, then presses OK.
ModalDialogs::Answer fillPlan(const QString& methods, const QString& sizes, int replications,
                              std::function<void(QWidget*)> check = {}) {
  // The handler gets whatever modal opens next; it captures by value, so the texts and the check
  // outlive fillPlan's arguments.
  return [=](QWidget* modal) {
    auto* dialog = qobject_cast<PlanDialog*>(modal);
    // Any other modal fails the test and is closed, so the test is not left stuck behind it.
    if (dialog == nullptr) {
      QTest::qFail("expected the plan dialog", __FILE__, __LINE__);
      modal->close();
      return;
    }
    // The check runs before any field is overwritten, so it sees the pre-filled values.
    if (check) check(dialog);
    field<QLineEdit>(dialog, "planMethods")->setText(methods);
    field<QLineEdit>(dialog, "planSizes")->setText(sizes);
    field<QSpinBox>(dialog, "planReplications")->setValue(replications);
    dialog->accept();
  };
}

// Counts by object name, since the chart holds line and scatter series alike.
int seriesCount(QChartView* view, const char* name) {
  int count = 0;
  for (QAbstractSeries* series : view->chart()->series()) count += series->objectName() == QLatin1String(name);
  return count;
}

}  // namespace

class TestPlanView : public QObject {
  Q_OBJECT

  ResultWindowFixture f;

  // Runs a real study into the scratch directory and opens a Plot tab for its results and the
  // forms file.
  QWidget* plotOfMeanRun(int replications) {
    const RunParameters p = meanParameters(replications);
    RunResults results;
    RunObserver observer;
    observer.results = &results;
    const std::string message =
        runEquatingStudy(p, kForms.toStdString(), f.path(QStringLiteral("report.txt")).toStdString(), observer);
    if (!message.empty()) QTest::qFail(message.c_str(), __FILE__, __LINE__);
    return f.window->addPlotTab(results, p, kForms);
  }

  // Null when the Plot tab offers no plan, as for a population pass.
  QPushButton* planButton() const { return f.window->findChild<QPushButton*>(QStringLiteral("planSampleSizeButton")); }

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  void dialogRunsThePlanIntoASampleSizeTab() {
    plotOfMeanRun(100);
    const int tabs = f.tabs()->count();
    QVERIFY(planButton() != nullptr);
    QCOMPARE(planButton()->text(), QStringLiteral("Plan sample size..."));
    // Two methods at three sizes with 400 replications, typed after the check confirms what the
    // 100-replication run pre-filled.
    f.dialogs->expect(fillPlan(QStringLiteral("mean linear"), QStringLiteral("100,400,1600"), 400, [](QWidget* d) {
      // Pre-filled from the run: its method and replications, sd:0.1 on the raw score, the scores
      // within two SDs of X's mean (22.86 +- 2 x 6.89).
      QCOMPARE(field<QLineEdit>(d, "planMethods")->text(), QStringLiteral("mean"));
      QCOMPARE(field<QSpinBox>(d, "planReplications")->value(), 100);
      QCOMPARE(field<QComboBox>(d, "planTarget")->currentIndex(), 0);
      QCOMPARE(field<QDoubleSpinBox>(d, "planTargetValue")->value(), 0.1);
      QCOMPARE(field<QComboBox>(d, "planOn")->currentIndex(), 0);
      QCOMPARE(field<QSpinBox>(d, "planFirstScore")->value(), 10);
      QCOMPARE(field<QSpinBox>(d, "planLastScore")->value(), 36);
      QCOMPARE(field<QLineEdit>(d, "planSizes")->text(), QStringLiteral("100,210,450,970,2100,4400,9400,20000"));
      QCOMPARE(field<QComboBox>(d, "planGenerator")->currentText(), QStringLiteral("philox"));
    }));
    planButton()->click();
    // The plan runs off the window thread, so the new tab is polled for, up to 60 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(f.tabs()->count(), tabs + 1, 60000);
    QCOMPARE(f.tabs()->tabText(tabs), QStringLiteral("Sample size"));
    QCOMPARE(f.tabs()->currentIndex(), tabs);
    // The button, off while a plan runs, must be back on once the tab is added.
    QVERIFY(planButton()->isEnabled());
    auto* view = qobject_cast<PlanView*>(f.tabs()->widget(tabs));
    QVERIFY(view != nullptr);

    const PlanResult& result = view->result();
    // Two candidates from "mean linear", three sizes from "100,400,1600".
    QCOMPARE(result.candidates.size(), std::size_t(2));
    QCOMPARE(result.sizes.size(), std::size_t(3));
    QCOMPARE(result.firstScore, 10);
    // Mean equating's closed form at sd:0.1, (varX + varY) / (0.1 sdX)^2 = 195, within the plan's
    // own uncertainty (400 replications: about 7%).
    const CandidatePlan& mean = result.candidates[0];
    QVERIFY(mean.reached);
    // The allowed distance is three of the plan's own uncertainties, so ordinary Monte Carlo
    // spread does not fail the test; the message prints the size found.
    QVERIFY2(std::fabs(mean.needed.nx - 194.8) <= 3.0 * mean.uncertainty, qPrintable(QString::number(mean.needed.nx)));
    // The first answer, from the formulas, came with it: the closed form on the grid.
    QCOMPARE(view->analytic().candidates.size(), std::size_t(2));
    QCOMPARE(view->analytic().candidates[0].needed.nx, 195);

    auto* chart = view->findChild<QChartView*>(QStringLiteral("planChart"));
    QVERIFY(chart != nullptr);
    QCOMPARE(seriesCount(chart, "curve"), 2);
    QCOMPARE(seriesCount(chart, "target"), 1);
    // A needed marker exists only for a candidate that reached the target, so the count is 0, 1 or
    // 2.
    QCOMPARE(seriesCount(chart, "needed"), int(result.candidates[0].reached) + int(result.candidates[1].reached));
    QStringList labels;
    for (QAbstractSeries* series : chart->chart()->series()) {
      auto* point = qobject_cast<QScatterSeries*>(series);
      // Each needed marker sits on the target line: its y is the plan's limit.
      if (series->objectName() == QLatin1String("needed")) QCOMPARE(point->points().front().y(), result.limit);
      // Only shown labels count; each reads as method and needed size, e.g. "mean: 195".
      if (series->objectName() == QLatin1String("neededLabel") && point->pointLabelsVisible())
        labels << point->pointLabelsFormat();
    }
    QVERIFY2(labels.contains(QStringLiteral("mean: %1").arg(mean.needed.nx)), qPrintable(labels.join(", ")));
    auto* table = view->findChild<QTableView*>(QStringLiteral("planTable"));
    QCOMPARE(table->model()->rowCount(), 2);
    QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("mean"));
    QCOMPARE(table->model()->index(0, 1).data().toString(), QString::number(mean.needed.nx));
    QCOMPARE(table->model()->index(1, 0).data().toString(), QStringLiteral("linear"));

    // Save CSV...: a name without suffix gets ".csv"; the file is the engine's CSV of the plan.
    f.dialogs->expect(chooseFile(f.path(QStringLiteral("plan"))));
    view->findChild<QPushButton*>(QStringLiteral("savePlanCsvButton"))->click();
    QTRY_VERIFY(QFileInfo::exists(f.path(QStringLiteral("plan.csv"))));
    // The engine's writer on the same result gives the bytes the button must reproduce; an empty
    // string means it succeeded.
    QVERIFY(writePlanCsv(f.path(QStringLiteral("direct.csv")).toStdString(), result).empty());
    const QByteArray csv = readFile(f.path(QStringLiteral("plan.csv")));
    QCOMPARE(csv, readFile(f.path(QStringLiteral("direct.csv"))));
    QVERIFY(csv.startsWith("method,parameter,nx,ny,score,weight,judged,se,se_mc,limit,failures\nmean,,100,100,0,"));
    // One header, then a line per candidate, size and score: 1 + 2 × 3 × 41 = 247 newlines, so all
    // 41 scores are written, not only the dialog's 10 to 36.
    QCOMPARE(csv.count('\n'), 1 + 2 * 3 * 41);

    f.dialogs->expect(chooseFile(f.path(QStringLiteral("plan.png"))));
    view->findChild<QPushButton*>(QStringLiteral("savePlanImageButton"))->click();
    // A size over 5000 bytes, not mere existence, so an empty or half-written file does not pass.
    QTRY_VERIFY(QFileInfo(f.path(QStringLiteral("plan.png"))).size() > 5000);
    QImage image(f.path(QStringLiteral("plan.png")));
    QVERIFY(image.width() >= 1000);
  }

  void cancelDuringThePlanAddsNoTab() {
    plotOfMeanRun(50);
    const int tabs = f.tabs()->count();
    // Sizes of 40000 and 80000 with 200000 replications keep the plan running long enough to
    // cancel it.
    f.dialogs->expect(fillPlan(QStringLiteral("mean none"), QStringLiteral("40000,80000"), 200000));
    planButton()->click();
    QTRY_VERIFY(f.window->findChild<QProgressDialog*>(QStringLiteral("planProgress")) != nullptr);
    // While a plan runs the button is off, so no second plan can start beside it.
    QVERIFY(!planButton()->isEnabled());
    auto* progress = f.window->findChild<QProgressDialog*>(QStringLiteral("planProgress"));
    QVERIFY(progress->isVisible());
    // Modal to the result window only, as every job's progress is.
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(progress));
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    auto* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel != nullptr);
    cancel->click();
    // After cancel the button comes back, and a cancelled plan adds no tab.
    QTRY_VERIFY_WITH_TIMEOUT(planButton()->isEnabled(), 30000);
    QCOMPARE(f.tabs()->count(), tabs);
  }

  // Closing the result window stops a plan that is still running instead of waiting for its end.
  void closingTheWindowStopsThePlan() {
    plotOfMeanRun(50);
    // The same long plan, still running when the window is destroyed.
    f.dialogs->expect(fillPlan(QStringLiteral("mean"), QStringLiteral("40000,80000"), 200000));
    planButton()->click();
    QTRY_VERIFY(f.window->findChild<QProgressDialog*>(QStringLiteral("planProgress")) != nullptr);
    QElapsedTimer timer;
    timer.start();
    // Destroying the window must stop the worker; the timer shows it did not wait for 200000
    // replications.
    f.window.reset();
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
  }

  void badFieldsKeepTheDialogOpenWithTheReason() {
    plotOfMeanRun(20);
    const int tabs = f.tabs()->count();
    auto seen = std::make_shared<SeenMessage>();
    // The size "lots" makes accept() show a message box, answered by the next expected handler;
    // the dialog stays open and is then rejected, so no plan runs.
    f.dialogs->expect([seen](QWidget* modal) {
      field<QLineEdit>(modal, "planSizes")->setText(QStringLiteral("100,lots"));
      qobject_cast<QDialog*>(modal)->accept();
      QVERIFY(modal->isVisible());
      qobject_cast<QDialog*>(modal)->reject();
    });
    f.dialogs->expect(pressOk(seen));
    planButton()->click();
    QTRY_VERIFY(seen->seen);
    QVERIFY(seen->text.contains(QStringLiteral("lots")));
    QCOMPARE(f.tabs()->count(), tabs);
  }

  // The plan's dialog needs the population, so the file is read first, on a worker. A FIFO shows
  // it: opening one to read waits for a writer, who comes only once the window thread has moved
  // on, and leaves it empty, which the reader cannot use.
  void populationIsReadOffTheWindowThread() {
    const QString fifo = f.path(QStringLiteral("population.fifo"));
    const QByteArray fifoName = QFile::encodeName(fifo);
    // Opening a FIFO for reading blocks until a writer opens it.
    QVERIFY(::mkfifo(fifoName.constData(), 0600) == 0);
    std::atomic<bool> writerCame{false};
    // The writer marks its coming only after 300 ms; had the window thread opened the FIFO itself,
    // the call could not return before that mark.
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      writerCame = true;
      // Without a reader a non-blocking open fails; a reader that never comes ends the wait.
      for (int tries = 0; tries < 1000; ++tries) {
        const int fd = ::open(fifoName.constData(), O_WRONLY | O_NONBLOCK);
        // Success means a reader has it open; closing at once leaves that reader at end of file
        // with no data.
        if (fd >= 0) {
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    auto seen = std::make_shared<SeenMessage>();
    f.dialogs->expect(pressOk(seen));
    bool ready = false;
    // The callback gets the population only when reading succeeds; here it must never run.
    readPlanPopulation(fifo, meanParameters(10), f.window.get(), [&ready](Population&&) { ready = true; });
    const bool returnedFirst = !writerCame;
    QTRY_VERIFY_WITH_TIMEOUT(seen->seen, 30000);
    writer.join();
    QVERIFY2(returnedFirst, "the population file was opened on the window thread");
    QCOMPARE(seen->text, QStringLiteral("Could not read %1.").arg(QDir::toNativeSeparators(fifo)));
    QVERIFY(!ready);
  }

  void aPopulationPassOffersNoPlan() {
    // Zero replications makes a population pass, which offers no plan.
    RunParameters p = meanParameters(0);
    RunResults results;
    RunObserver observer;
    observer.results = &results;
    QVERIFY(runEquatingStudy(p, kForms.toStdString(), f.path(QStringLiteral("r.txt")).toStdString(), observer).empty());
    f.window->addPlotTab(results, p, kForms);
    QVERIFY(planButton() == nullptr);
  }
};

VARROW_RESULTS_TEST_MAIN(TestPlanView)
#include "tst_plan_view.moc"
