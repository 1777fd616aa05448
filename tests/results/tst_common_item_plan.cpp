// "Plan sample size..." after a common-item run: the groups' files read off the window thread, the
// dialog under the design's names and candidates, the plan over the design, and what a missing
// group file does.

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>

#include <string>

#include "engine/common_item/common_item_design.h"
#include "engine/design/population_input.h"
#include "engine/equating/candidates.h"
#include "engine/output/plan_report.h"
#include "engine/study/run_driver.h"
#include "results/plan_dialog.h"
#include "results/plan_view.h"
#include "result_window_support.h"

using namespace varrow;
using namespace varrow::testing;

namespace {

const QString kNeat = QStringLiteral(VARROW_EXAMPLES "/neat/");

template <typename T>
T* field(QWidget* dialog, const char* name) {
  return dialog->findChild<T*>(QString::fromLatin1(name));
}

QStringList headers(QTableWidget* table) {
  QStringList names;
  for (int column = 0; column < table->columnCount(); ++column) names << table->horizontalHeaderItem(column)->text();
  return names;
}

QStringList labels(QWidget* dialog) {
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// The dialog over either design, made as the Plot tab makes it.
std::unique_ptr<PlanDialog> dialogFor(const QString& design, const RunParameters& groupsRun) {
  if (design == QLatin1String("common items")) {
    auto population = std::make_shared<CommonItemPopulation>();
    if (!prepareCommonItem(groupsRun.commonItem, true, *population).ok()) return nullptr;
    auto owned = std::make_shared<std::pair<std::shared_ptr<CommonItemPopulation>, CommonItemDesign>>(
        population, CommonItemDesign(*population));
    return std::make_unique<PlanDialog>(groupsRun, PlanDesign(owned, &owned->second));
  }
  RunParameters formsRun;
  formsRun.method = kMeanEqu;
  formsRun.replications = 20;
  formsRun.seed = 20261216;
  formsRun.scale = {1.0, 36.0, 1.0};
  PopulationInput input;
  Population population;
  if (readPopulationFile(VARROW_EXAMPLES "/forms40.txt", {2, 3, 4}, input) == 0 ||
      !preparePopulation(input, true, population).ok())
    return nullptr;
  return std::make_unique<PlanDialog>(formsRun, population);
}

// The plan under test: candidates of both kinds (a linear method with an analytic SE, an
// equipercentile one without), a short sweep and few replications, so it takes seconds.
const QString kMethods = QStringLiteral("tucker chained-mean fe");
const QString kSizes = QStringLiteral("200,800");
constexpr int kReplications = 60;

}  // namespace

class TestCommonItemPlan : public QObject {
  Q_OBJECT

  ResultWindowFixture f;
  RunParameters run_;

  // A replicated run of the example's groups, copied into the fixture's folder so a test may
  // take one away afterwards.
  void plotOfCommonItemRun() {
    run_ = commonItemParameters(f, kTucker, 20);
    f.window->addPlotTab(runStudyInto(run_, {}, f.path(QStringLiteral("report.txt"))), run_);
  }

  QPushButton* planButton() const { return f.window->findChild<QPushButton*>(QStringLiteral("planSampleSizeButton")); }

  // The engine's plan over the same groups and settings, called directly.
  static PlanResult directPlan(const RunParameters& run, const PlanSettings& settings) {
    CommonItemPopulation population;
    PlanResult result;
    if (!prepareCommonItem(run.commonItem, true, population).ok()) return result;
    const CommonItemDesign design(population);
    if (!runPlan(design, settings, result).ok()) result = PlanResult{};
    return result;
  }

  // The dialog under the design, filled with the plan under test into asked.
  static void checkAndFill(PlanDialog* dialog, const CommonItemRun& groups, PlanSettings& asked) {
    QStringList defaults;
    for (const std::string& line : defaultCandidateLines({Candidate(kTucker)}, methodTable(), kCommonItem))
      defaults << QString::fromStdString(line);
    QCOMPARE(field<QLineEdit>(dialog, "planMethods")->text(), defaults.join(QLatin1Char(' ')));
    QVERIFY(defaults.size() > 1);
    auto* analytic = field<QTableWidget>(dialog, "planAnalyticAnswer");
    QCOMPARE(headers(analytic).mid(1, 2), (QStringList{QStringLiteral("Needed NP"), QStringLiteral("Needed NQ")}));
    QVERIFY(labels(dialog).contains(QStringLiteral("Ratio NQ / NP:")));
    QVERIFY(!labels(dialog).contains(QStringLiteral("Ratio NY / NX:")));
    QVERIFY(field<QLineEdit>(dialog, "planSizes")->toolTip().contains(QLatin1String("NP:NQ")));

    field<QLineEdit>(dialog, "planMethods")->setText(kMethods);
    field<QLineEdit>(dialog, "planSizes")->setText(kSizes);
    field<QSpinBox>(dialog, "planReplications")->setValue(kReplications);
    QVERIFY2(dialog->read(asked).isEmpty(), "the filled dialog does not read");
    // The first answer is the analytic plan over the groups, one row per candidate.
    CommonItemPopulation population;
    QVERIFY(prepareCommonItem(groups, true, population).ok());
    AnalyticPlanResult expected;
    QVERIFY(runAnalyticPlan(CommonItemDesign(population), asked, expected).ok());
    QCOMPARE(expected.candidates.size(), std::size_t(3));
    for (std::size_t i = 0; i < 3; ++i) {
      QCOMPARE(dialog->analyticAnswer().candidates.at(i).needed.nx, expected.candidates[i].needed.nx);
      QCOMPARE(dialog->analyticAnswer().candidates.at(i).needed.ny, expected.candidates[i].needed.ny);
    }
    QCOMPARE(analytic->rowCount(), 3);
    QCOMPARE(int(dialog->analyticAnswer().candidates.size()), 3);
    QCOMPARE(analytic->item(0, 0)->text(), QStringLiteral("tucker"));
  }

 private slots:
  void init() { f.setUp(); }
  void cleanup() { f.tearDown(); }

  // The dialog speaks of the groups and starts from the design's candidates; its first answer is
  // the analytic plan over the groups; the plan finishes into a tab with one row per candidate,
  // the same plan as the engine's over the design.
  void planFromTheTabIsTheDesignsPlan() {
    plotOfCommonItemRun();
    QVERIFY(planButton() != nullptr);
    const int tabs = f.tabs()->count();
    auto asked = std::make_shared<PlanSettings>();
    auto seenDialog = std::make_shared<bool>(false);
    f.dialogs->expect([asked, seenDialog, groups = run_.commonItem](QWidget* modal) {
      auto* dialog = qobject_cast<PlanDialog*>(modal);
      if (dialog == nullptr) {
        modal->close();
        return;
      }
      *seenDialog = true;
      checkAndFill(dialog, groups, *asked);
      // A failed check closes the dialog rather than leave the test waiting for the plan.
      if (QTest::currentTestFailed()) {
        dialog->reject();
      } else {
        dialog->accept();
      }
    });
    planButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.tabs()->count() == tabs + 1 || QTest::currentTestFailed(), 120000);
    QVERIFY(*seenDialog);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(f.tabs()->tabText(tabs), QStringLiteral("Sample size"));
    QVERIFY(planButton()->isEnabled());
    auto* view = qobject_cast<PlanView*>(f.tabs()->widget(tabs));
    QVERIFY(view != nullptr);

    auto* table = view->findChild<QTableView*>(QStringLiteral("planTable"));
    QCOMPARE(table->model()->rowCount(), 3);
    const QStringList methods = kMethods.split(QLatin1Char(' '));
    for (int row = 0; row < 3; ++row) QCOMPARE(table->model()->index(row, 0).data().toString(), methods[row]);
    // The tab names the groups' sizes as the dialog does.
    QStringList columns;
    for (int column = 0; column < table->model()->columnCount(); ++column)
      columns << table->model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(columns.mid(1, 3),
             (QStringList{QStringLiteral("Needed NP"), QStringLiteral("Needed NQ"), QStringLiteral("± NP")}));
    QVERIFY(columns.contains(QStringLiteral("Analytic NP")));
    auto* chart = view->findChild<QChartView*>(QStringLiteral("planChart"));
    QVERIFY(chart != nullptr);
    QCOMPARE(chart->chart()->axes(Qt::Horizontal).front()->titleText(), QStringLiteral("Examinees per group (NP)"));

    // The planner is deterministic: the engine's plan over the same groups is byte for byte the tab's.
    const PlanResult direct = directPlan(run_, *asked);
    QCOMPARE(direct.candidates.size(), std::size_t(3));
    QVERIFY(writePlanCsv(f.path(QStringLiteral("tab.csv")).toStdString(), view->result()).ok());
    QVERIFY(writePlanCsv(f.path(QStringLiteral("direct.csv")).toStdString(), direct).ok());
    QCOMPARE(readFile(f.path(QStringLiteral("tab.csv"))), readFile(f.path(QStringLiteral("direct.csv"))));
    // Tucker has a formula; the analytic plan came beside the bootstrap's.
    QCOMPARE(view->analytic().candidates.size(), std::size_t(3));
    QVERIFY(view->analytic().candidates[0].needed.nx > 0);
  }

  // Only the common-item design renames the sizes; random groups keep NX and NY.
  void sizeNamesFollowTheDesign_data() {
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<QString>("otherRatio");
    QTest::addColumn<QStringList>("needed");
    QTest::addColumn<QString>("pairs");
    QTest::newRow("random groups") << QStringLiteral("random groups") << QStringLiteral("Ratio NY / NX:")
                                   << QStringLiteral("Ratio NQ / NP:")
                                   << QStringList{QStringLiteral("Needed NX"), QStringLiteral("Needed NY")}
                                   << QStringLiteral("Examinees per form, or NX:NY pairs, separated by commas");
    QTest::newRow("common items") << QStringLiteral("common items") << QStringLiteral("Ratio NQ / NP:")
                                  << QStringLiteral("Ratio NY / NX:")
                                  << QStringList{QStringLiteral("Needed NP"), QStringLiteral("Needed NQ")}
                                  << QStringLiteral("Examinees per group, or NP:NQ pairs, separated by commas");
  }

  void sizeNamesFollowTheDesign() {
    QFETCH(QString, design);
    QFETCH(QString, ratio);
    QFETCH(QString, otherRatio);
    QFETCH(QStringList, needed);
    QFETCH(QString, pairs);
    plotOfCommonItemRun();
    const std::unique_ptr<PlanDialog> dialog = dialogFor(design, run_);
    QVERIFY(dialog != nullptr);
    QVERIFY(labels(dialog.get()).contains(ratio));
    QVERIFY(!labels(dialog.get()).contains(otherRatio));
    QCOMPARE(headers(field<QTableWidget>(dialog.get(), "planAnalyticAnswer")).mid(1, 2), needed);
    QCOMPARE(field<QLineEdit>(dialog.get(), "planSizes")->toolTip(), pairs);
    // Either way the first answer is there at once.
    QVERIFY(!dialog->analyticAnswer().candidates.empty());
  }

  void cancelDuringThePlanAddsNoTab() {
    plotOfCommonItemRun();
    const int tabs = f.tabs()->count();
    f.dialogs->expect([](QWidget* modal) {
      auto* dialog = qobject_cast<PlanDialog*>(modal);
      if (dialog == nullptr) {
        modal->close();
        return;
      }
      field<QLineEdit>(dialog, "planMethods")->setText(QStringLiteral("fe chained"));
      field<QLineEdit>(dialog, "planSizes")->setText(QStringLiteral("40000,80000"));
      field<QSpinBox>(dialog, "planReplications")->setValue(200000);
      dialog->accept();
    });
    planButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.window->findChild<QProgressDialog*>(QStringLiteral("planProgress")) != nullptr, 30000);
    QVERIFY(!planButton()->isEnabled());
    auto* progress = f.window->findChild<QProgressDialog*>(QStringLiteral("planProgress"));
    QVERIFY(progress->isVisible());
    progress->findChild<QPushButton*>()->click();
    QTRY_VERIFY_WITH_TIMEOUT(planButton()->isEnabled(), 30000);
    QCOMPARE(f.tabs()->count(), tabs);
  }

  // A group file taken away or spoilt between the run and the plan: a message naming it, no
  // dialog, no tab, and the button still there for another try.
  void aGroupFileSpoiltIsAMessage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");  // empty: the file is removed
    QTest::newRow("Y's removed") << QStringLiteral("ygroup.txt") << QByteArray();
    QTest::newRow("X's not numbers") << QStringLiteral("xgroup.txt") << QByteArray("total anchor count\nten two 3\n");
    QTest::newRow("X's blank") << QStringLiteral("xgroup.txt") << QByteArray("\n");
  }

  void aGroupFileSpoiltIsAMessage() {
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    plotOfCommonItemRun();
    const int tabs = f.tabs()->count();
    QVERIFY(QFile::remove(f.path(file)));
    if (!contents.isEmpty()) {
      QFile spoilt(f.path(file));
      QVERIFY(spoilt.open(QIODevice::WriteOnly));
      QCOMPARE(spoilt.write(contents), contents.size());
    }
    auto seen = std::make_shared<SeenMessage>();
    f.dialogs->expect(pressOk(seen));
    planButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(seen->seen, 30000);
    QVERIFY2(seen->text.contains(file), qPrintable(seen->text));
    QCOMPARE(seen->icon, QMessageBox::Warning);
    QCOMPARE(f.tabs()->count(), tabs);
    QVERIFY(planButton()->isEnabled());
    QCOMPARE(f.dialogs->unanswered(), 0);
  }
};

VARROW_RESULTS_TEST_MAIN(TestCommonItemPlan)
#include "tst_common_item_plan.moc"
