// The common-item design in the windows: reached from the random-groups form without changing it,
// filled from and saved to control files, run to a result window, compared, and refusing bad
// group files with a message.

#include <map>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include "engine/common_item/common_item_design.h"
#include "engine/study/run_driver.h"
#include "results/compare_dialog.h"
#include "results/comparison_task.h"
#include "results/comparison_view.h"
#include "results/image_collection.h"
#include "results/job.h"
#include "results/plot_view.h"
#include "results/text_edit.h"
#include "setup/common_item_form.h"
#include "setup/control_file.h"
#include "setup/main_widget.h"
#include "setup/modal_driver.h"

using varrow::CommonItemForm;
using varrow::mainWidget;
using varrow::TextEdit;
using varrow::testing::acknowledge;
using varrow::testing::chooseFile;
using varrow::testing::ModalDriver;
using varrow::testing::ShownMessage;

namespace {

QString exampleFile(const char* name) { return QStringLiteral(VARROW_EXAMPLES "/neat/") + QString::fromLatin1(name); }

// Collects every top-level result window, because result windows are not children of the form and
// survive it; tests count them to see whether a run delivered, and cleanup deletes them.
QList<TextEdit*> resultWindows() {
  QList<TextEdit*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TextEdit*>(widget)) windows << window;
  return windows;
}

// P's distribution of X from a group file's "total anchor count" lines.
std::map<int, double> marginalOfTotal(const QString& path) {
  // Returns an empty map when the file cannot be opened.
  QFile file(path);
  std::map<int, double> counts;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return counts;
  QTextStream in(&file);
  double total = 0.0;
  while (!in.atEnd()) {
    // Each line is split on spaces with empty cells dropped, so runs of spaces between columns do
    // no harm.
    const QStringList cells = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only three-column lines count: the first cell is the total score and the third is its count,
    // so lines of any other shape are skipped.
    if (cells.size() != 3) continue;
    // Counts for the same total on different lines add up, so the second column is summed over and
    // only the total's own distribution is left.
    counts[cells[0].toInt()] += cells[2].toDouble();
    total += cells[2].toDouble();
  }
  // Each count becomes a proportion of the grand total. For example, counts 2, 6 and 2 over three
  // totals give 0.2, 0.6 and 0.2.
  for (auto& [score, count] : counts) count /= total;
  return counts;
}

}  // namespace

class CommonItemFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void randomGroupsFormStaysAsItWas();
  void controlFileFillsTheFields();
  void savedFileReadsBackToTheSameRun();
  void savedFileRepeatsTheWindowsRun();
  void fieldProblemsAreListed_data();
  void fieldProblemsAreListed();
  void runShowsReportPlotAndTable();
  void cancelledRunKeepsTheOldReport();
  void comparisonUnderTheDesign();
  void badGroupFileIsAMessage_data();
  void badGroupFileIsAMessage();

 private:
  // Looks a widget up by object name under the common-item form, so each test reaches fields the
  // way the form names them.
  template <typename W>
  W* child(const QString& name) {
    auto* widget = neat_->findChild<W*>(name);
    // A wrong name stops the whole run at once instead of dereferencing a null pointer later in
    // the test.
    if (!widget) qFatal("no widget named %s", qPrintable(name));
    return widget;
  }
  QLineEdit* edit(const char* name) { return child<QLineEdit>(QString::fromLatin1(name)); }
  void click(const char* name) { QTest::mouseClick(child<QPushButton>(QString::fromLatin1(name)), Qt::LeftButton); }
  // A Job child exists under the form only while a run is in progress, so its absence means the
  // run has delivered or stopped.
  bool runEnded() const { return neat_->findChild<varrow::Job*>() == nullptr; }
  QString writeFile(const QString& name, const QByteArray& content);
  // The example's groups, 20 replications, and the output in the test's folder.
  void fillExample(const QString& output);

  // Each test gets a fresh temporary folder, driver, form pair and result windows, built in init
  // and torn down in cleanup in a set order.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ModalDriver> dialogs_;
  std::unique_ptr<mainWidget> form_;
  CommonItemForm* neat_ = nullptr;
  QString startDirectory_;
};

namespace {
QtMessageHandler testLogHandler = nullptr;
}

void CommonItemFormTest::initTestCase() {
  // The previous handler is kept so that every message except the two filtered ones still reaches
  // the test log.
  testLogHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The offscreen platform warns that it cannot size or raise top-level windows.
    if (!text.contains(QLatin1String("propagateSizeHints")) && !text.contains(QLatin1String("support raise()")))
      testLogHandler(type, context, text);
  });
}

void CommonItemFormTest::init() {
  // The temporary folder must be valid before anything is written into it, which the check on the
  // next line ensures.
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // The starting directory is saved so cleanup can restore it; otherwise later tests would run
  // inside a folder that no longer exists.
  startDirectory_ = QDir::currentPath();
  // Relative names such as "out.txt" or "report.txt" typed into the forms resolve inside the
  // temporary folder.
  QVERIFY(QDir::setCurrent(dir_->path()));
  // The driver is created before any window, so its timer is already polling when the first dialog
  // can appear.
  dialogs_ = std::make_unique<ModalDriver>();
  form_ = std::make_unique<mainWidget>(nullptr, nullptr);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // The common-item form is opened from the random-groups form, the same way a user reaches it,
  // and kept as neat_ for the helpers.
  neat_ = form_->showCommonItemForm();
  QVERIFY(QTest::qWaitForWindowExposed(neat_));
}

void CommonItemFormTest::cleanup() {
  // The short wait lets the driver's 10 ms timer fire again, so a dialog that showed at the end of
  // the test is answered or recorded before the results are read.
  QTest::qWait(20);
  // Problems and pending handlers are copied out before the driver is destroyed.
  const QStringList problems = dialogs_->problems();
  const int pending = dialogs_->pending();
  form_.reset();
  qDeleteAll(resultWindows());
  dialogs_.reset();
  QDir::setCurrent(startDirectory_);
  dir_.reset();
  // The checks come last because a failing QVERIFY returns at once; by then the windows are gone,
  // the directory is restored and the folder is removed.
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
  QCOMPARE(pending, 0);
}

QString CommonItemFormTest::writeFile(const QString& name, const QByteArray& content) {
  const QString path = dir_->filePath(name);
  QFile file(path);
  // A short write counts as a failure, not just a failure to open.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) qFatal("cannot write %s", qPrintable(path));
  return path;
}

void CommonItemFormTest::fillExample(const QString& output) {
  // Absolute example paths are used, so the run does not depend on the test's current directory.
  edit("xGroupEdit")->setText(exampleFile("xgroup.txt"));
  edit("yGroupEdit")->setText(exampleFile("ygroup.txt"));
  child<QSpinBox>(QStringLiteral("replicationsBox"))->setValue(20);
  edit("seedEdit")->setText(QStringLiteral("20261217"));
  edit("scaleEdits0")->setText(QStringLiteral("0"));
  // scaleEdits1 carries the scale's maximum, as read.scale.max shows when the saved file is read
  // back.
  edit("scaleEdits1")->setText(QStringLiteral("36"));
  edit("scaleEdits2")->setText(QStringLiteral("1"));
  edit("outputFileEdit")->setText(output);
}

// The random-groups parameter form looks and reads the same after the common-item form has come
// and gone, and hands its shared settings to it.
void CommonItemFormTest::randomGroupsFormStaysAsItWas() {
  // A fresh pair: the form as it first shows, before any other window was opened from it.
  form_ = std::make_unique<mainWidget>(nullptr, nullptr);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // Sets the fields the two forms share, with values that differ from the form's defaults, so a
  // handover from one form to the other can be seen.
  for (const auto& [name, text] : {std::pair{"seedEdit", "4321"}, std::pair{"scaleEdits0", "100"},
                                   std::pair{"scaleEdits1", "136"}, std::pair{"scaleEdits2", "2"},
                                   std::pair{"outputFileEdit", "out.txt"}, std::pair{"parameterEdit", "0.3"}})
    form_->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QString::fromLatin1(text));
  form_->findChild<QSpinBox*>(QStringLiteral("replicationsBox"))->setValue(250);
  // A pixel snapshot and the size taken before the other form opens are compared afterwards, so
  // any visible change to the form fails the test.
  const QImage before = form_->grab().toImage();
  const QSize size = form_->size();

  auto* action = form_->findChild<QAction*>(QStringLiteral("commonItemAction"));
  QVERIFY(action);
  // The action must be on the form itself; with ActionsContextMenu its actions make up the
  // right-click menu.
  QVERIFY(form_->actions().contains(action));
  QCOMPARE(form_->contextMenuPolicy(), Qt::ActionsContextMenu);
  QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
  // trigger returns nothing, so the opened form is found by searching the visible top-level
  // widgets.
  action->trigger();
  CommonItemForm* neat = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* shown = qobject_cast<CommonItemForm*>(widget); shown && shown->isVisible()) neat = shown;
  QVERIFY(neat);
  // Asking again returns the same instance rather than a second window.
  QCOMPARE(form_->showCommonItemForm(), neat);
  QVERIFY(neat->isWindow());
  // The shared settings arrive copied from the random-groups form.
  QCOMPARE(neat->findChild<QSpinBox*>(QStringLiteral("replicationsBox"))->value(), 250);
  QCOMPARE(neat->findChild<QLineEdit*>(QStringLiteral("seedEdit"))->text(), QStringLiteral("4321"));
  QCOMPARE(neat->findChild<QLineEdit*>(QStringLiteral("scaleEdits1"))->text(), QStringLiteral("136"));
  QCOMPARE(neat->findChild<QLineEdit*>(QStringLiteral("outputFileEdit"))->text(), QStringLiteral("out.txt"));
  // A change made in the common-item form must not flow back; the seed is checked on the
  // random-groups form after the window closes.
  neat->findChild<QLineEdit*>(QStringLiteral("seedEdit"))->setText(QStringLiteral("99"));
  neat->close();

  QCOMPARE(form_->size(), size);
  QCOMPARE(form_->grab().toImage(), before);
  QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("seedEdit"))->text(), QStringLiteral("4321"));
  // The other form is no child: every widget the form owns is still its own.
  QVERIFY(form_->findChild<CommonItemForm*>() == nullptr);
  // form_ was replaced at the start of this test, so neat_ is pointed at the new form's
  // common-item form for the rest of the test and for cleanup.
  neat_ = form_->showCommonItemForm();
}

void CommonItemFormTest::controlFileFillsTheFields() {
  const QString control = writeFile(QStringLiteral("neat.ctl"),
                                    "Design Neat\nXgroup p.txt\nYgroup q.txt\nTable t.txt\nAnchor external\n"
                                    "Weight 0.4\nMethod fe-pre:score=4,anchor=2,cross=1\nOutput r.txt\n"
                                    "Replications 77\nSeed 99\nScale 10 46 0.5\n");
  // The common-item form is closed first, so its visibility afterwards shows that reading the file
  // reopened it.
  neat_->close();
  auto* formSeed = form_->findChild<QLineEdit*>(QStringLiteral("seedEdit"));
  // The random-groups seed is set to a value that differs from the file's Seed 99, so any leak of
  // the file's settings into that form would show.
  formSeed->setText(QStringLiteral("5"));
  // Read from the random-groups form: the common-item form opens with the file's settings.
  dialogs_->expect(chooseFile(control));
  QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("readFromFileButton")), Qt::LeftButton);
  QVERIFY(neat_->isVisible());
  QCOMPARE(formSeed->text(), QStringLiteral("5"));

  QCOMPARE(edit("xGroupEdit")->text(), QStringLiteral("p.txt"));
  QCOMPARE(edit("yGroupEdit")->text(), QStringLiteral("q.txt"));
  QCOMPARE(edit("tableEdit")->text(), QStringLiteral("t.txt"));
  QVERIFY(child<QRadioButton>(QStringLiteral("anchorExternalButton"))->isChecked());
  // The weight is shown at full double precision, and 0.4 has no exact binary form, so it reads
  // back as 0.40000000000000002.
  QCOMPARE(edit("weightEdit")->text(), QStringLiteral("0.40000000000000002"));
  QCOMPARE(child<QComboBox>(QStringLiteral("methodCombo"))->currentText(),
           QStringLiteral("fe-pre:score=4,anchor=2,cross=1"));
  QCOMPARE(child<QSpinBox>(QStringLiteral("replicationsBox"))->value(), 77);
  QCOMPARE(edit("seedEdit")->text(), QStringLiteral("99"));
  QCOMPARE(edit("scaleEdits0")->text(), QStringLiteral("10"));
  QCOMPARE(edit("scaleEdits1")->text(), QStringLiteral("46"));
  QCOMPARE(edit("scaleEdits2")->text(), QStringLiteral("0.5"));
  QCOMPARE(edit("outputFileEdit")->text(), QStringLiteral("r.txt"));

  // The form's own Read from File takes only this design's files.
  const QString random = writeFile(QStringLiteral("random.ctl"), "Input pop.txt\nSeed 3\n");
  ShownMessage shown;
  // Handlers are used in queue order: the file dialog is answered first, then the message box that
  // follows.
  dialogs_->expect(chooseFile(random));
  dialogs_->expect(acknowledge(shown));
  click("readFromFileButton");
  QVERIFY2(shown.text.contains(QLatin1String("random-groups")), qPrintable(shown.text));
  // The seed still shows the earlier file's 99, so the refused file changed no field.
  QCOMPARE(edit("seedEdit")->text(), QStringLiteral("99"));
}

void CommonItemFormTest::savedFileReadsBackToTheSameRun() {
  fillExample(QStringLiteral("report.txt"));
  edit("tableEdit")->setText(QStringLiteral("scale.txt"));
  child<QRadioButton>(QStringLiteral("anchorExternalButton"))->setChecked(true);
  edit("weightEdit")->setText(QStringLiteral("0.3"));
  child<QComboBox>(QStringLiteral("methodCombo"))->setCurrentText(QStringLiteral("chained-linear"));
  varrow::RunParameters shown;
  QString output;
  // readFields returns an empty string when every field is valid and fills the run parameters and
  // output name; these parameters are later compared with what was saved.
  QCOMPARE(neat_->readFields(shown, output), QString());

  const QString path = dir_->filePath(QStringLiteral("saved.ctl"));
  dialogs_->expect(chooseFile(path));
  click("saveToFileButton");
  // Reading starts from the control-file defaults, as the runner does, so a key missing from the
  // saved file would show up as a default value.
  varrow::RunParameters read = varrow::controlFileDefaults();
  std::string input, readOutput;
  // readControlFile returns an error message, empty on success.
  QCOMPARE(QString::fromStdString(varrow::readControlFile(QFile::encodeName(path).toStdString(), read, input, readOutput)),
           QString());
  QCOMPARE(read.design, varrow::StudyDesign::commonItem);
  QCOMPARE(read.commonItem.xGroupPath, shown.commonItem.xGroupPath);
  QCOMPARE(read.commonItem.yGroupPath, shown.commonItem.yGroupPath);
  QCOMPARE(read.commonItem.tablePath, std::string("scale.txt"));
  QCOMPARE(read.commonItem.anchor, varrow::AnchorKind::external);
  QCOMPARE(read.commonItem.w1, 0.3);
  QCOMPARE(read.method, std::int16_t(varrow::kChainedLinear));
  QCOMPARE(read.replications, 20);
  QCOMPARE(read.seed, 20261217);
  QCOMPARE(read.scale.max, 36.0);
  QCOMPARE(readOutput, std::string("report.txt"));

  // A failed save leaves the file that was there.
  edit("xGroupEdit")->setText(QStringLiteral("my groups.txt"));
  ShownMessage refused;
  dialogs_->expect(acknowledge(refused));
  click("saveToFileButton");
  QVERIFY2(refused.text.contains(QLatin1String("blank")), qPrintable(refused.text));
  varrow::RunParameters again = varrow::controlFileDefaults();
  // Reading the file again shows the first save's X group path, so the refused save did not touch
  // the file.
  varrow::readControlFile(QFile::encodeName(path).toStdString(), again, input, readOutput);
  QCOMPARE(again.commonItem.xGroupPath, shown.commonItem.xGroupPath);
}

// The headless runner, given the saved file, writes the very report the window's run wrote.
void CommonItemFormTest::savedFileRepeatsTheWindowsRun() {
  const QString output = dir_->filePath(QStringLiteral("window.txt"));
  fillExample(output);
  edit("weightEdit")->setText(QStringLiteral("0.25"));
  child<QComboBox>(QStringLiteral("methodCombo"))->setCurrentText(QStringLiteral("fe-pre:score=4,anchor=2,cross=1"));
  click("okButton");
  // The run is started by the click and finishes later; up to a minute is allowed for 20
  // replications.
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 60000);
  QCOMPARE(resultWindows().size(), 1);
  const QString control = dir_->filePath(QStringLiteral("saved.ctl"));
  dialogs_->expect(chooseFile(control));
  click("saveToFileButton");

  varrow::RunParameters read = varrow::controlFileDefaults();
  std::string input, readOutput;
  QCOMPARE(QString::fromStdString(varrow::readControlFile(QFile::encodeName(control).toStdString(), read, input, readOutput)),
           QString());
  const QString again = dir_->filePath(QStringLiteral("runner.txt"));
  // The headless runner is handed only what the saved file holds, so byte-equal reports show that
  // the file captures every setting that shapes the report.
  QCOMPARE(QString::fromStdString(varrow::runStudy(read, input, QFile::encodeName(again).toStdString()).message),
           QString());
  QFile first(output), second(again);
  QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
  const QByteArray firstBytes = first.readAll();
  // The report must carry the 0.25 weight typed into the window, printed to six decimals, so the
  // check cannot pass on a default weight.
  QVERIFY(firstBytes.contains("Weight w1:\t0.250000"));
  QCOMPARE(second.readAll(), firstBytes);
}

void CommonItemFormTest::fieldProblemsAreListed_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("message");
  // Each row empties or spoils one field of an otherwise valid example and gives the start of the
  // message the form must show.
  QTest::newRow("no Ygroup file") << "yGroupEdit" << "" << "Please choose the Xgroup and Ygroup files.\n";
  QTest::newRow("weight above 1") << "weightEdit" << "1.5" << "Please input a weight from 0 to 1, or proportional.\n";
  QTest::newRow("weight a word") << "weightEdit" << "half" << "Please input a weight from 0 to 1, or proportional.\n";
  QTest::newRow("random-groups method")
      << "methodCombo" << "linear" << "Please choose a valid method: linear does not equate under the common-item design.\n";
  // This expected text stops at the method's name, because the message continues after it and only
  // its start is compared.
  QTest::newRow("no method") << "methodCombo" << "fee" << "Please choose a valid method: unknown method 'fee'";
  QTest::newRow("the identity") << "methodCombo" << "identity" << "Please choose a valid method: the identity does not equate.\n";
  QTest::newRow("bad seed") << "seedEdit" << "0" << "Please input a valid seed.\n";
  QTest::newRow("no output") << "outputFileEdit" << "" << "Please choose an output file.\n";
}

void CommonItemFormTest::fieldProblemsAreListed() {
  QFETCH(QString, field);
  QFETCH(QString, value);
  QFETCH(QString, message);
  fillExample(dir_->filePath(QStringLiteral("report.txt")));
  // The method is a combo box and all the other fields are line edits, so the value is set
  // according to the field's widget type.
  if (field == QLatin1String("methodCombo"))
    child<QComboBox>(field)->setCurrentText(value);
  else
    child<QLineEdit>(field)->setText(value);
  ShownMessage shown;
  dialogs_->expect(acknowledge(shown));
  click("okButton");
  QVERIFY2(shown.text.startsWith(message), qPrintable(shown.text));
  // A refused form starts no run, opens no window and writes no report.
  QVERIFY(runEnded());
  QVERIFY(resultWindows().isEmpty());
  QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("report.txt"))));
}

// The study from the window: the report the file holds, the Plot tab's curves without the
// random-groups references, the table's weights P's distribution of X, and the planner's message.
void CommonItemFormTest::runShowsReportPlotAndTable() {
  const QString output = dir_->filePath(QStringLiteral("report.txt"));
  fillExample(output);
  click("okButton");
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 60000);
  const QList<TextEdit*> windows = resultWindows();
  QCOMPARE(windows.size(), 1);
  QFile report(output);
  QVERIFY(report.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString reportText = QString::fromLocal8Bit(report.readAll());
  QVERIFY2(reportText.contains(QLatin1String("common items (Neat)")), qPrintable(reportText.left(400)));
  bool showsReport = false;
  // The report window must show exactly the file's text somewhere among its text edits;
  // surrounding whitespace is ignored.
  for (QTextEdit* document : windows.first()->findChildren<QTextEdit*>())
    showsReport = showsReport || document->toPlainText().trimmed() == reportText.trimmed();
  QVERIFY(showsReport);

  auto* plot = windows.first()->findChild<varrow::PlotView*>();
  QVERIFY(plot);
  QStringList series;
  // Series are collected by object name across every chart in the Plot tab.
  for (QChartView* view : plot->findChildren<QChartView*>())
    for (QAbstractSeries* line : view->chart()->series()) series << line->objectName();
  for (const char* name : {"seEquated", "bias", "rmse", "seUnrounded", "seRounded"})
    QVERIFY2(series.contains(QString::fromLatin1(name)), name);
  // The reference and analytic standard-error curves belong to the random-groups design and must
  // be absent here.
  QVERIFY(!series.contains(QStringLiteral("referenceSe")));
  QVERIFY(!series.contains(QStringLiteral("analyticSe")));
  QVERIFY(plot->findChild<QPushButton*>(QStringLiteral("compareMethodsButton"))->isEnabled());
  const QString heading = plot->findChild<QLabel*>(QStringLiteral("plotHeading"))->text();
  QVERIFY2(heading.startsWith(QLatin1String("Frequency estimation equipercentile: 20 replications, sample sizes")),
           qPrintable(heading));

  const QString csv = dir_->filePath(QStringLiteral("table.csv"));
  // saveCsv returns an empty string on success.
  QCOMPARE(plot->saveCsv(csv), QString());
  QFile table(csv);
  QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList rows = QString::fromLatin1(table.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const std::map<int, double> marginal = marginalOfTotal(exampleFile("xgroup.txt"));
  // The header, then raw scores 0 to the largest total the file lists.
  QCOMPARE(rows.size(), marginal.rbegin()->first + 2);
  for (int i = 1; i < rows.size(); ++i) {
    const QStringList cells = rows[i].split(QLatin1Char(','));
    const int score = cells[0].toInt();
    // Scores the group file never lists must carry a weight of zero.
    const double expected = marginal.count(score) ? marginal.at(score) : 0.0;
    // The second column, the weight, must match P's proportion to within 1e-9.
    QVERIFY2(qAbs(cells[1].toDouble() - expected) < 1e-9, qPrintable(rows[i]));
  }

  // The plan's dialog opens on the run's groups; closing it plans nothing.
  QString planDialog;
  // The handler records which dialog opened, then rejects it, so no plan is made.
  dialogs_->expect([&planDialog](QWidget* modal) {
    planDialog = modal->objectName();
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  QTest::mouseClick(plot->findChild<QPushButton*>(QStringLiteral("planSampleSizeButton")), Qt::LeftButton);
  // The plan dialog may come up after some work, so the name is polled for up to 30 seconds.
  QTRY_COMPARE_WITH_TIMEOUT(planDialog, QStringLiteral("planDialog"), 30000);
}

// The run goes through the form's progress dialog, whose Cancel stops it with no window, no
// message and the previous report in place.
void CommonItemFormTest::cancelledRunKeepsTheOldReport() {
  const QString output = writeFile(QStringLiteral("report.txt"), "the previous report\n");
  fillExample(output);
  // Two million replications keep the run going long enough for the progress dialog to appear.
  child<QSpinBox>(QStringLiteral("replicationsBox"))->setValue(2000000);
  QString label;
  dialogs_->expect([&label](QWidget* widget) {
    auto* dialog = qobject_cast<QProgressDialog*>(widget);
    QVERIFY2(dialog, widget->metaObject()->className());
    QCOMPARE(dialog->objectName(), QStringLiteral("progressDialog"));
    label = dialog->labelText();
    // The progress dialog's only push button is its Cancel button.
    dialog->findChild<QPushButton*>()->click();
  });
  click("okButton");
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 120000);
  QCOMPARE(label, QStringLiteral("Running 2000000 replications..."));
  QVERIFY(resultWindows().isEmpty());
  QFile report(output);
  QVERIFY(report.open(QIODevice::ReadOnly));
  // The earlier report is intact byte for byte, so a cancelled run never overwrites its output.
  QCOMPARE(report.readAll(), QByteArray("the previous report\n"));
}

// The compare dialog offers the design's own candidates and criterion; its comparison runs on
// the groups' files and shows a row per candidate.
void CommonItemFormTest::comparisonUnderTheDesign() {
  fillExample(dir_->filePath(QStringLiteral("report.txt")));
  child<QComboBox>(QStringLiteral("methodCombo"))->setCurrentText(QStringLiteral("fe-pre:score=4,anchor=3,cross=1"));
  varrow::RunParameters run;
  QString output;
  QCOMPARE(neat_->readFields(run, output), QString());

  // The candidate list is built from the parameters just read, so it includes the custom method
  // typed into the form.
  const QStringList lines = varrow::dialogCandidateLines(run);
  for (const char* word : {"tucker", "levine", "chained-linear", "fe", "chained", "identity",
                           "fe-pre:score=4,anchor=3,cross=1"})
    QVERIFY2(lines.contains(QString::fromLatin1(word)), word);
  // The random-groups linear method is not offered under this design.
  QVERIFY(!lines.contains(QStringLiteral("linear")));
  varrow::CompareDialog dialog(run);
  QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("compareCriterion"))->currentText(), QStringLiteral("fe"));
  // Two candidates are entered, which the view's "2 candidates" text later confirms.
  dialog.findChild<QPlainTextEdit*>(QStringLiteral("compareCandidates"))->setPlainText(QStringLiteral("tucker\nchained"));
  dialog.findChild<QSpinBox*>(QStringLiteral("compareReplications"))->setValue(12);
  // The groups' sizes are NP and NQ here; a smaller pair reaches the comparison.
  QStringList labels;
  for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
  QVERIFY2(labels.contains(QStringLiteral("NP")) && labels.contains(QStringLiteral("NQ")), qPrintable(labels.join('|')));
  // Sample sizes smaller than the groups' sizes must pass through the request unchanged to the
  // result.
  dialog.findChild<QSpinBox*>(QStringLiteral("compareXSize"))->setValue(300);
  dialog.findChild<QSpinBox*>(QStringLiteral("compareYSize"))->setValue(200);
  varrow::CompareRequest request;
  QCOMPARE(dialog.request(request), QString());
  QCOMPARE(request.xSampleSize, 300);
  QCOMPARE(request.ySampleSize, 200);

  varrow::ComparisonView* view = nullptr;
  // The callback hands over the finished view; the test waits for it, then owns the view and
  // deletes it at the end.
  varrow::startComparison("", run, request, neat_, [&view](varrow::ComparisonView* page) { view = page; });
  QTRY_VERIFY_WITH_TIMEOUT(view != nullptr, 60000);
  std::unique_ptr<varrow::ComparisonView> owned(view);
  const QString text = [&] {
    QString all;
    for (QLabel* label : view->findChildren<QLabel*>()) all += label->text() + QLatin1Char('\n');
    return all;
  }();
  QVERIFY2(text.contains(QLatin1String("2 candidates")), qPrintable(text));
  QVERIFY2(text.contains(QLatin1String("xgroup.txt and ygroup.txt")), qPrintable(text));
  QVERIFY2(text.contains(QLatin1String("criterion: fe")), qPrintable(text));
  QCOMPARE(view->result().xSampleSize, 300);
  QCOMPARE(view->result().ySampleSize, 200);
}

void CommonItemFormTest::badGroupFileIsAMessage_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("message");
  // An empty row stands for a file that is never written, so the X group path points at a missing
  // file.
  QTest::newRow("missing") << QByteArray() << "cannot be opened.";
  QTest::newRow("not numbers") << QByteArray("one two three\n") << "Xgroup file";
}

void CommonItemFormTest::badGroupFileIsAMessage() {
  QFETCH(QByteArray, content);
  QFETCH(QString, message);
  const QString output = dir_->filePath(QStringLiteral("report.txt"));
  writeFile(QStringLiteral("report.txt"), "kept\n");
  fillExample(output);
  // A missing file and a file of words are both refused while the run is being set up.
  edit("xGroupEdit")->setText(content.isEmpty() ? dir_->filePath(QStringLiteral("none.txt"))
                                                : writeFile(QStringLiteral("bad.txt"), content));
  ShownMessage shown;
  dialogs_->expect(acknowledge(shown));
  click("okButton");
  // The message may arrive after the job ends, so the wait also covers the driver using up its
  // handler.
  QTRY_VERIFY_WITH_TIMEOUT(runEnded() && dialogs_->pending() == 0, 60000);
  QVERIFY2(shown.text.contains(message), qPrintable(shown.text));
  QCOMPARE(shown.title, QStringLiteral("Error Messages!!"));
  QVERIFY(resultWindows().isEmpty());
  QFile kept(output);
  QVERIFY(kept.open(QIODevice::ReadOnly));
  // The earlier report survives a refused group file.
  QCOMPARE(kept.readAll(), QByteArray("kept\n"));
}

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The image collection is registered before any window is built and unregistered after every
  // test has finished.
  varrow::registerImageCollection();
  CommonItemFormTest test;
  const int status = QTest::qExec(&test, argc, argv);
  varrow::unregisterImageCollection();
  return status;
}

#include "tst_common_item_form.moc"
