// The parameter form driven through its real widgets: layout and initial state, the file
// choosers, the validation messages, reading a control file and starting a run.

#include <ctime>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "engine/output/report.h"
#include "engine/study/run_driver.h"
#include "results/image_collection.h"
#include "results/job.h"
#include "results/text_edit.h"
#include "setup/main_widget.h"
#include "setup/modal_driver.h"

using varrow::mainWidget;
using varrow::TextEdit;
using varrow::testing::acknowledge;
using varrow::testing::chooseFile;
using varrow::testing::ModalDriver;
using varrow::testing::ShownFileDialog;
using varrow::testing::ShownMessage;

// Every text field of the form, in the order the run action reads them.
struct Fields {
  // Fields seven form texts in one order, shared by fill() and fields(). A brace list that stops
  // early leaves the remaining strings empty, so Fields{} is a wholly empty form.
  QString seed, parameter, min, max, inc, input, output;
};
// Registering Fields as a metatype lets it serve as a QTest data column through addColumn<Fields>
// and QFETCH.
Q_DECLARE_METATYPE(Fields)

namespace {

// A frame counts as a panel only when its style equals this combination exactly. A frame with the
// same shape but a different shadow is not a panel.
constexpr int kPanelFrame = QFrame::WinPanel | QFrame::Sunken;

// Raw score, X frequency, Y frequency, Y scale score: eleven score points, read as columns 2, 3, 4.
constexpr const char* kPopulation =
    "0 1 2 1\n1 3 4 4\n2 8 9 7\n3 15 14 10\n4 22 20 13\n5 25 22 16\n"
    "6 22 18 19\n7 15 13 22\n8 8 7 25\n9 3 3 28\n10 1 1 31\n";

// Result windows are top-level and have no parent, so they never turn up under the form. The tests
// count them here, and cleanup deletes them from this list.
QList<TextEdit*> resultWindows() {
  QList<TextEdit*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<TextEdit*>(widget)) windows << window;
  return windows;
}

// Starts from the parent, not the widget itself, and returns the nearest ancestor whose frame
// style is exactly kPanelFrame, or null. Two widgets in the same panel therefore yield the same
// pointer, which the tests compare.
QFrame* enclosingPanel(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
    if (auto* frame = qobject_cast<QFrame*>(w); frame && frame->frameStyle() == kPanelFrame) return frame;
  return nullptr;
}

// Returns the margin only when all four sides agree, so margins 10,10,10,10 give 10 but 10,0,10,10
// give -1 and fail any compare. The box must have a layout.
int layoutMargin(QWidget* box) {
  const QMargins m = box->layout()->contentsMargins();
  return m.left() == m.top() && m.top() == m.right() && m.right() == m.bottom() ? m.left() : -1;
}

}  // namespace

// QTest runs init before each private slot and cleanup after it. Every test therefore gets a fresh
// temporary folder as current directory, a fresh dialog driver and a freshly shown form.
class MainWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startsEmptyWithPostSmoothingSelected();
  void labelsKeepTheirBlanks();
  void panelsHaveTheirMarginsAndSpacings();
  void sizesAreFixed();
  void spinBoxesHoldTheirRanges();
  void exactlyOneMethodIsSelected();

  void fileDialogsOfferTheirCaptionsAndFilters_data();
  void fileDialogsOfferTheirCaptionsAndFilters();
  void chosenFilesFillThePathFields();

  void validationMessagesShareOneBox_data();
  void validationMessagesShareOneBox();

  void controlFileFillsEveryField_data();
  void controlFileFillsEveryField();
  void controlFileErrorLeavesFieldsAlone_data();
  void controlFileErrorLeavesFieldsAlone();

  void successfulRunOpensTheReport();
  void runUsesTheValuesAsShown();
  void runFindsFilesWithNonAsciiNames();
  void failingRunShowsTheEngineMessage_data();
  void failingRunShowsTheEngineMessage();

 private:
  // Looks up the object name anywhere below the form. A missing name aborts the whole test run
  // through qFatal instead of failing one test, since every later lookup would fail too.
  template <typename W>
  W* child(const QString& name) {
    auto* widget = form_->findChild<W*>(name);
    if (!widget) qFatal("no widget named %s", qPrintable(name));
    return widget;
  }
  QLineEdit* edit(const char* name) { return child<QLineEdit>(QString::fromLatin1(name)); }
  QSpinBox* spin(const QString& name) { return child<QSpinBox>(name); }
  // The five method buttons are named methodButtons0 to methodButtons4. The index matches their id
  // in the button group.
  QRadioButton* method(int index) { return child<QRadioButton>(QStringLiteral("methodButtons%1").arg(index)); }
  // A run goes on after its click; it has ended once its job has delivered and gone.
  bool runEnded() const { return form_->findChild<varrow::Job*>() == nullptr; }
  // The click runs the button's slot before returning. Any modal dialog that slot opens must
  // already be queued on dialogs_, or the click does not come back.
  void click(const char* button) { QTest::mouseClick(child<QPushButton>(QString::fromLatin1(button)), Qt::LeftButton); }

  void fill(const Fields& f);
  void setColumns(int x, int y, int scale);
  Fields fields();
  int checkedMethod();
  QString writeFile(const QString& name, const QByteArray& content);

  // The temporary folder is deleted when this pointer is reset, which cleanup does only after
  // restoring the working directory.
  std::unique_ptr<QTemporaryDir> dir_;
  // Dialog expectations queue up here in the order the form will open the dialogs. Cleanup fails
  // the test if any are left over.
  std::unique_ptr<ModalDriver> dialogs_;
  // The form under test. It is recreated for every test, so a test's filled fields never leak into
  // the next.
  std::unique_ptr<mainWidget> form_;
  // The working directory from before init, restored in cleanup.
  QString startDirectory_;
};

// Holds the handler that was installed before ours. The replacing lambda captures nothing, because
// it has to convert to a plain function pointer, so the old handler must live in a global.
QtMessageHandler testLogHandler = nullptr;

void MainWidgetTest::initTestCase() {
  // The offscreen platform warns about every top-level window it shows; nothing to learn there.
  testLogHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Every other message still reaches the previous handler, so real warnings stay visible.
    if (!text.contains(QLatin1String("propagateSizeHints"))) testLogHandler(type, context, text);
  });
}

// Runs before every test.
void MainWidgetTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  startDirectory_ = QDir::currentPath();
  // Making the temporary folder current is what the file-dialog test expects as the dialog's start
  // directory. It also keeps relative paths the form writes inside that folder.
  QVERIFY(QDir::setCurrent(dir_->path()));
  dialogs_ = std::make_unique<ModalDriver>();
  form_ = std::make_unique<mainWidget>(nullptr, nullptr);
  form_->show();
  // Waiting for exposure ensures the mouse clicks land on a mapped window.
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// Runs after every test, even one that failed.
void MainWidgetTest::cleanup() {
  QTest::qWait(20);  // let the driver see a dialog that is still opening
  // The driver's findings are read before anything is torn down. The checks come last because a
  // failing QVERIFY returns at once and would otherwise skip the teardown.
  const QStringList problems = dialogs_->problems();
  const int pending = dialogs_->pending();
  // The form goes first so no dialog of its own is still waiting on the driver while the driver is
  // destroyed.
  form_.reset();
  // Result windows are parentless, so destroying the form leaves them alive; they are deleted
  // here.
  qDeleteAll(resultWindows());
  dialogs_.reset();
  // Leaving the temporary folder before deleting it keeps the process out of a removed directory.
  QDir::setCurrent(startDirectory_);
  dir_.reset();
  QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
  // A nonzero count means a dialog the test expected never opened.
  QCOMPARE(pending, 0);
}

// Uses setText on each edit in the order of Fields, so fields() read right after returns f
// unchanged.
void MainWidgetTest::fill(const Fields& f) {
  edit("seedEdit")->setText(f.seed);
  edit("parameterEdit")->setText(f.parameter);
  edit("scaleEdits0")->setText(f.min);
  edit("scaleEdits1")->setText(f.max);
  edit("scaleEdits2")->setText(f.inc);
  edit("inputFileEdit")->setText(f.input);
  edit("outputFileEdit")->setText(f.output);
}

// The spin boxes clamp out-of-range values to 1..10, so setColumns(0, 12, 3) would show 1, 10, 3.
void MainWidgetTest::setColumns(int x, int y, int scale) {
  spin(QStringLiteral("columnBoxes0"))->setValue(x);
  spin(QStringLiteral("columnBoxes1"))->setValue(y);
  spin(QStringLiteral("columnBoxes2"))->setValue(scale);
}

// Reads the edits in the same order fill writes them.
Fields MainWidgetTest::fields() {
  return {edit("seedEdit")->text(),    edit("parameterEdit")->text(), edit("scaleEdits0")->text(),
          edit("scaleEdits1")->text(), edit("scaleEdits2")->text(),   edit("inputFileEdit")->text(),
          edit("outputFileEdit")->text()};
}

// Returns the index of the one checked method button, -1 if none is checked and -2 if several are.
// With buttons 1 and 3 checked, the loop sets 1 and then -2, so a compare with any real index
// fails both when nothing is selected and when more than one is.
int MainWidgetTest::checkedMethod() {
  int checked = -1;
  for (int i = 0; i < 5; ++i)
    if (method(i)->isChecked()) checked = checked == -1 ? i : -2;
  return checked;
}

// Writes into the temporary folder, truncating any earlier file. A failed open or a short write
// aborts the run, since every caller needs the file on disk.
QString MainWidgetTest::writeFile(const QString& name, const QByteArray& content) {
  const QString path = dir_->filePath(name);
  QFile file(path);
  // The write count is compared with the content size, so an empty content counts as written.
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) qFatal("cannot write %s", qPrintable(path));
  return path;
}

// Checks the state of a freshly constructed form, before any input.
void MainWidgetTest::startsEmptyWithPostSmoothingSelected() {
  // Replications and the three column boxes all start at their minimum of 1.
  QCOMPARE(spin(QStringLiteral("replicationsBox"))->value(), 1);
  for (int i = 0; i < 3; ++i) QCOMPARE(spin(QStringLiteral("columnBoxes%1").arg(i))->value(), 1);
  const Fields f = fields();
  for (const QString& text : {f.seed, f.parameter, f.min, f.max, f.inc, f.input, f.output}) QVERIFY(text.isEmpty());

  // The button texts in index order. Index 0 is the one expected to be checked at start.
  const QStringList methods{"kPostSmooth", "kPreSmooth", "kUnsmoothed", "kLinear", "kMeanEqu"};
  QButtonGroup* group = method(0)->group();
  QVERIFY(group);
  for (int i = 0; i < 5; ++i) {
    QCOMPARE(method(i)->text(), methods[i]);
    QCOMPARE(method(i)->group(), group);
    // The group id must equal the name index, so a reordered group is caught even if the texts
    // still match.
    QCOMPARE(group->id(method(i)), i);
  }
  QCOMPARE(checkedMethod(), 0);
  QCOMPARE(child<QGroupBox>(QStringLiteral("smoothGroup"))->title(), QStringLiteral("Smooth : "));

  const QList<QPair<const char*, const char*>> buttons{{"okButton", "OK"},
                                                       {"readFromFileButton", "Read from File"},
                                                       {"quitButton", "Quit"},
                                                       {"inputFileButton", "..."},
                                                       {"outputFileButton", "..."}};
  for (const auto& [name, text] : buttons) QCOMPARE(child<QPushButton>(QString::fromLatin1(name))->text(), QString::fromLatin1(text));
  QVERIFY(child<QPushButton>(QStringLiteral("inputFileButton"))->isFlat());
  QVERIFY(child<QPushButton>(QStringLiteral("outputFileButton"))->isFlat());

  // The form keeps one message box as its child and shows it only when there is something to
  // report. The validation and error tests check that this same box is used.
  auto* box = child<QMessageBox>(QStringLiteral("messageBox"));
  QCOMPARE(box->parentWidget(), form_.get());
  QVERIFY(box->isHidden());
}

// Both lists are sorted, so the layout order does not matter while every leading and trailing
// blank must match exactly. Labels inside the message box are skipped because their window is that
// box.
void MainWidgetTest::labelsKeepTheirBlanks() {
  QStringList labels;
  for (QLabel* label : form_->findChildren<QLabel*>())
    if (!label->window()->inherits("QMessageBox")) labels << label->text();
  // Sorting removes dependence on findChildren's order, which follows construction rather than the
  // screen.
  labels.sort();
  QStringList expected{"   Replications    :    ", "  Random seed    :", "Parameter : ", "Columns : ", "Scale : ",
                       "Input File : ",           "Output File : "};
  expected.sort();
  QCOMPARE(labels, expected);
}

// Each named widget stands for the panel around it. Spacing -1 marks a panel whose spacing this
// test leaves unchecked.
void MainWidgetTest::panelsHaveTheirMarginsAndSpacings() {
  struct Case {
    const char* widget;
    int margin;
    int spacing;  // -1: not fixed by the form
  };
  const Case cases[] = {{"replicationsBox", 10, -1}, {"seedEdit", 0, -1},       {"smoothGroup", 10, -1},
                        {"parameterEdit", 10, -1},   {"columnBoxes1", 10, -1},  {"scaleEdits2", 10, -1},
                        {"inputFileEdit", 10, 10},   {"outputFileEdit", 10, 10}, {"okButton", 0, -1}};
  for (const Case& c : cases) {
    // QVERIFY2 prints the widget name when that widget is not inside any panel.
    QFrame* panel = enclosingPanel(child<QWidget>(QString::fromLatin1(c.widget)));
    QVERIFY2(panel, c.widget);
    QCOMPARE(layoutMargin(panel), c.margin);
    if (c.spacing >= 0) QCOMPARE(panel->layout()->spacing(), c.spacing);
  }

  int panels = 0;
  // Counting catches a panel added or removed elsewhere on the form, which the per-widget lookups
  // above would not notice.
  for (QFrame* frame : form_->findChildren<QFrame*>()) panels += frame->frameStyle() == kPanelFrame;
  QCOMPARE(panels, 9);

  // Each of the bottom row's buttons sits in its own box; the first box has a margin.
  const QList<QPair<const char*, int>> buttonBoxes{{"readFromFileButton", 10}, {"okButton", 0}, {"quitButton", 0}};
  // All three bottom buttons must report the same panel as okButton, so the boxes sit side by side
  // in one panel and are not split over several.
  for (const auto& [name, margin] : buttonBoxes) {
    QWidget* box = child<QPushButton>(QString::fromLatin1(name))->parentWidget();
    QCOMPARE(layoutMargin(box), margin);
    QCOMPARE(box->layout()->spacing(), 30);
    QCOMPARE(enclosingPanel(box), enclosingPanel(child<QPushButton>(QStringLiteral("okButton"))));
  }
}

// A widget whose minimum equals its maximum cannot be resized by its layout; each pair below pins
// such a size.
void MainWidgetTest::sizesAreFixed() {
  for (const char* name : {"readFromFileButton", "okButton", "quitButton"}) {
    auto* button = child<QPushButton>(QString::fromLatin1(name));
    QCOMPARE(button->minimumSize(), QSize(180, 35));
    QCOMPARE(button->maximumSize(), QSize(180, 35));
  }
  for (const char* name : {"inputFileButton", "outputFileButton"}) {
    auto* button = child<QPushButton>(QString::fromLatin1(name));
    QCOMPARE(button->minimumWidth(), 50);
    QCOMPARE(button->maximumWidth(), 50);
  }
  QCOMPARE(edit("seedEdit")->minimumWidth(), 120);
  QCOMPARE(edit("seedEdit")->maximumWidth(), 120);
  for (const char* name : {"scaleEdits0", "scaleEdits1", "scaleEdits2"}) {
    QCOMPARE(edit(name)->minimumWidth(), 25);
    QCOMPARE(edit(name)->maximumWidth(), 25);
  }

  QWidget* smoothRow = enclosingPanel(child<QGroupBox>(QStringLiteral("smoothGroup")));
  // The smooth row is four radio-button heights tall; with a size hint of 20 that is 80. Taking
  // the height from the button's own hint keeps the check independent of style and font.
  const int rowHeight = 4 * method(0)->sizeHint().height();
  QCOMPARE(smoothRow->minimumHeight(), rowHeight);
  QCOMPARE(smoothRow->maximumHeight(), rowHeight);

  // The form's current size must also be its minimum and maximum.
  const QSize size = form_->size();
  QCOMPARE(form_->minimumSize(), size);
  QCOMPARE(form_->maximumSize(), size);
  // QWidget::resize is bounded by the maximum size, so a request 100 pixels larger in each
  // direction leaves the form unchanged.
  form_->resize(size + QSize(100, 100));
  QCOMPARE(form_->size(), size);
}

// The maximum 2147483647 is the largest int.
void MainWidgetTest::spinBoxesHoldTheirRanges() {
  QSpinBox* replications = spin(QStringLiteral("replicationsBox"));
  QCOMPARE(replications->minimum(), 1);
  QCOMPARE(replications->maximum(), 2147483647);
  QCOMPARE(replications->singleStep(), 100);
  // Stepping from the minimum 1 by 100 gives 101, not 100.
  replications->stepUp();
  QCOMPARE(replications->value(), 101);
  // QSpinBox clamps 0 up to the minimum 1 instead of rejecting it.
  replications->setValue(0);
  QCOMPARE(replications->value(), 1);

  // Each column box spans 1 to 10 in steps of 1.
  for (int i = 0; i < 3; ++i) {
    QSpinBox* column = spin(QStringLiteral("columnBoxes%1").arg(i));
    QCOMPARE(column->minimum(), 1);
    QCOMPARE(column->maximum(), 10);
    QCOMPARE(column->singleStep(), 1);
    // 11 is clamped to the maximum 10.
    column->setValue(11);
    QCOMPARE(column->value(), 10);
  }
}

// The order moves the selection both up and down the list and ends back on the default. Each click
// must uncheck the previous button, or checkedMethod returns -2.
void MainWidgetTest::exactlyOneMethodIsSelected() {
  for (int i : {3, 1, 4, 2, 0}) {
    QRadioButton* button = method(i);
    // Only the indicator and the text take clicks.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    // Checked right after each click, so a button that failed to uncheck is caught at that step.
    QCOMPARE(checkedMethod(), i);
  }
}

// The dialog mode is stored as int because the column type is int; the test casts the shown mode
// to int before comparing.
void MainWidgetTest::fileDialogsOfferTheirCaptionsAndFilters_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QStringList>("filters");
  QTest::addColumn<int>("mode");
  const QStringList text{"Text File (*.txt)"};
  // Input and output offer the same single text filter but differ in dialog mode, open against
  // save.
  QTest::newRow("input") << "inputFileButton" << "Choose an input file" << text << int(QFileDialog::AcceptOpen);
  QTest::newRow("output") << "outputFileButton" << "Choose an output file" << text << int(QFileDialog::AcceptSave);
  QTest::newRow("control file") << "readFromFileButton" << "Read the information from a control file"
                                << QStringList{"Text File (*.ctl)", "All File (*.*)"} << int(QFileDialog::AcceptOpen);
}

// Cancelling must not touch the form. Fields are filled first, so a cleared or overwritten edit
// shows up in the compares.
void MainWidgetTest::fileDialogsOfferTheirCaptionsAndFilters() {
  QFETCH(QString, button);
  QFETCH(QString, caption);
  QFETCH(QStringList, filters);
  QFETCH(int, mode);

  // Seven filled texts in Fields order, with relative file names.
  fill({"7", "0.5", "1", "36", "1", "in.txt", "out.txt"});
  const Fields before = fields();
  ShownFileDialog shown;
  // An empty file name makes the driver cancel the dialog, while shown records what the dialog
  // offered.
  dialogs_->expect(chooseFile(QString(), &shown));  // cancel
  QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);

  QCOMPARE(shown.title, caption);
  QCOMPARE(shown.filters, filters);
  // The dialogs open in the current directory, which init set to the temporary folder.
  QCOMPARE(shown.directory, QDir(dir_->path()).absolutePath());
  QCOMPARE(int(shown.mode), mode);
  const Fields after = fields();
  QCOMPARE(after.input, before.input);
  QCOMPARE(after.output, before.output);
  QCOMPARE(after.seed, before.seed);
  QCOMPARE(checkedMethod(), 0);
}

// Choosing files only fills the two path edits; nothing is read or written yet.
void MainWidgetTest::chosenFilesFillThePathFields() {
  const QString input = writeFile(QStringLiteral("population.txt"), kPopulation);
  const QString output = dir_->filePath(QStringLiteral("report.txt"));

  dialogs_->expect(chooseFile(input));
  click("inputFileButton");
  // The edit shows the chosen path with native separators, so on Windows its slashes become
  // backslashes.
  QCOMPARE(edit("inputFileEdit")->text(), QDir::toNativeSeparators(input));

  dialogs_->expect(chooseFile(output));
  click("outputFileButton");
  QCOMPARE(edit("outputFileEdit")->text(), QDir::toNativeSeparators(output));
  // Choosing a report does not write it; only a run does.
  QVERIFY(!QFile::exists(output));  // choosing a report does not write it
}

// Each failed check adds one line ending in a newline to a single message, always in the order
// seed, parameter, scales, files.
void MainWidgetTest::validationMessagesShareOneBox_data() {
  QTest::addColumn<Fields>("input");
  QTest::addColumn<QString>("message");

  const QString seed = QStringLiteral("Please input seed.\n");
  const QString validSeed = QStringLiteral("Please input a valid seed.\n");
  const QString parameter = QStringLiteral("Please input parameter.\n");
  const QString validParameter = QStringLiteral("Please input a valid parameter.\n");
  const QString scales = QStringLiteral("Please input scales.\n");
  const QString validScales = QStringLiteral("Please input valid scales.\n");
  const QString files = QStringLiteral("Please choose input and output files.\n");

  // An empty form fails all four checks at once, so their four lines are joined in one message.
  QTest::newRow("everything empty") << Fields{} << seed + parameter + scales + files;
  // Named files are enough here even though neither exists, so the file check looks only at
  // whether a name is given.
  QTest::newRow("text that is no number") << Fields{"abc", "x", "1", "y", "1", "in.txt", "out.txt"}
                                          << validSeed + validParameter + validScales;
  // An empty scale field reports missing scales and hides the "valid scales" line that max = "abc"
  // would otherwise add.
  QTest::newRow("empty scale outranks a bad one") << Fields{"7", "1", "", "abc", "1", "in.txt", "out.txt"} << scales;
  // A form that is complete apart from the output file reports only the files line.
  QTest::newRow("no output file") << Fields{"7", "1", "1", "36", "1", "in.txt", ""} << files;
  QTest::newRow("no input file, no seed") << Fields{"", "1", "1", "36", "1", "", "out.txt"} << seed + files;
  // These rows all expect the valid-seed message: zero, ±2147483647, a value past 32 bits, a
  // fraction, and blanks only.
  QTest::newRow("seed 0") << Fields{"0", "1", "1", "36", "1", "in.txt", "out.txt"} << validSeed;
  QTest::newRow("seed 2^31-1") << Fields{"2147483647", "1", "1", "36", "1", "in.txt", "out.txt"} << validSeed;
  QTest::newRow("seed -(2^31-1)") << Fields{"-2147483647", "1", "1", "36", "1", "in.txt", "out.txt"} << validSeed;
  QTest::newRow("seed beyond 32 bits") << Fields{"4294967296", "1", "1", "36", "1", "in.txt", "out.txt"} << validSeed;
  QTest::newRow("seed with a fraction") << Fields{"12.5", "1", "1", "36", "1", "in.txt", "out.txt"} << validSeed;
  QTest::newRow("seed of blanks") << Fields{"  ", "1", "1", "36", "1", "in.txt", "out.txt"} << validSeed;
  QTest::newRow("parameter nan") << Fields{"7", "nan", "1", "36", "1", "in.txt", "out.txt"} << validParameter;
  QTest::newRow("infinite scale") << Fields{"7", "1", "1", "inf", "1", "in.txt", "out.txt"} << validScales;
}

// Validation failures must show in the form's shared box, open no result window and write no
// report.
void MainWidgetTest::validationMessagesShareOneBox() {
  QFETCH(Fields, input);
  QFETCH(QString, message);

  // Non-empty names are moved into the temporary folder, while empty names stay empty so the rows
  // meant to lack a file still lack one.
  const auto withDir = [this](const QString& name) { return name.isEmpty() ? name : dir_->filePath(name); };
  input.input = withDir(input.input);
  input.output = withDir(input.output);
  fill(input);

  ShownMessage shown;
  dialogs_->expect(acknowledge(shown));
  click("okButton");

  // The text must match exactly, trailing newlines included.
  QCOMPARE(shown.text, message);
  QCOMPARE(shown.title, QStringLiteral("Error Messages!!"));
  QCOMPARE(shown.icon, QMessageBox::Information);
  QCOMPARE(shown.buttons, QStringList{QStringLiteral("OK")});
  // The dialog shown must be the form's own shared messageBox, not a new box.
  QCOMPARE(shown.box, static_cast<QWidget*>(child<QMessageBox>(QStringLiteral("messageBox"))));
  QVERIFY(resultWindows().isEmpty());
  // The output check runs only when a name was given, since an empty path cannot be checked for
  // existence.
  if (!input.output.isEmpty()) QVERIFY(!QFile::exists(input.output));
}

// Each row gives a control file and the form state expected after reading it.
void MainWidgetTest::controlFileFillsEveryField_data() {
  QTest::addColumn<QByteArray>("control");
  QTest::addColumn<int>("replications");
  // "now" expects the current time in seconds, checked against a window around the click.
  QTest::addColumn<QString>("seed");  // "now": the time of reading
  QTest::addColumn<int>("method");
  QTest::addColumn<QList<int>>("columns");
  QTest::addColumn<Fields>("expected");  // seed unused

  // Keywords are matched regardless of case ("SEED", "SCale"). The seed -77 is shown as 77, and
  // 0.123456789 is shown to six significant digits as 0.123457. "linear" selects button 3.
  QTest::newRow("every keyword") << QByteArray("# a complete set-up\n"
                                               "Replications 500\n"
                                               "SEED -77\n"
                                               "smooth linear\n"
                                               "Parameter 0.123456789\n"
                                               "Columns 4 5 6\n"
                                               "SCale 100 130 2\n"
                                               "Input in.txt\n"
                                               "Output Report.TXT\n")
                                 << 500 << "77" << 3 << QList<int>{4, 5, 6}
                                 << Fields{"", "0.123457", "100", "130", "2", "in.txt", "Report.TXT"};
  // An empty control file gives replications 10, a time seed, method 0, columns 1 2 3, parameter
  // 0.25, scale 1 36 1 and empty file names.
  QTest::newRow("empty file takes the defaults")
      << QByteArray() << 10 << "now" << 0 << QList<int>{1, 2, 3} << Fields{"", "0.25", "1", "36", "1", "", ""};
  // Zero replications show as 1, seed 0 shows the time, "Pre" picks button 1, and a missing Output
  // line leaves the output edit empty.
  QTest::newRow("zero replications, no output line")
      << QByteArray("Replications 0\nSeed 0\nSmooth Pre\nParameter 2\nInput pop.dat\n") << 1 << "now" << 1
      << QList<int>{1, 2, 3} << Fields{"", "2", "1", "36", "1", "pop.dat", ""};
  // The expected texts use six significant digits with exponent form for very small or large
  // values: 0.0000123456789 shows as 1.23457e-05 and 1e7 as 1e+07.
  QTest::newRow("numbers in exponent form")
      << QByteArray("Seed 3\nSmooth none\nParameter 0.0000123456789\nScale 1e7 2.5e9 0.5\n") << 10 << "3" << 2
      << QList<int>{1, 2, 3} << Fields{"", "1.23457e-05", "1e+07", "2.5e+09", "0.5", "", ""};
  // Columns 0 and 12 appear as 1 and 10, the limits of the boxes.
  QTest::newRow("columns beyond the boxes")
      << QByteArray("Seed 9\nSmooth mean\nColumns 0 12 3\n") << 10 << "9" << 4 << QList<int>{1, 10, 3}
      << Fields{"", "0.25", "1", "36", "1", "", ""};
  // Reading stops at the first empty line, so the later Replications 900 and Seed 5 have no
  // effect.
  QTest::newRow("lines after an empty line are not read")
      << QByteArray("Seed 4\n\nReplications 900\nSeed 5\n") << 10 << "4" << 0 << QList<int>{1, 2, 3}
      << Fields{"", "0.25", "1", "36", "1", "", ""};
}

// Reads a control file through the real chooser and compares every widget afterwards.
void MainWidgetTest::controlFileFillsEveryField() {
  QFETCH(QByteArray, control);
  QFETCH(int, replications);
  QFETCH(QString, seed);
  QFETCH(int, method);
  QFETCH(QList<int>, columns);
  QFETCH(Fields, expected);

  // Start from a form whose every field differs from what the file gives.
  fill({"999", "9.5", "-1", "-2", "-3", "old-in.txt", "old-out.txt"});
  spin(QStringLiteral("replicationsBox"))->setValue(7);
  // The column boxes get 8, 9, 8, values no row expects, so a column the reader skips would stay
  // visibly stale.
  for (int i = 0; i < 3; ++i) spin(QStringLiteral("columnBoxes%1").arg(i))->setValue(8 + i % 2);
  // (m + 2) % 5 never equals m, so the expected button is never the one preset. For an expected 3
  // the preset is 0.
  this->method((method + 2) % 5)->setChecked(true);

  const QString path = writeFile(QStringLiteral("run.ctl"), control);
  // The times taken before and after the click bound any seed the form takes from the clock, in
  // whole seconds.
  const std::time_t before = std::time(nullptr);
  dialogs_->expect(chooseFile(path));
  click("readFromFileButton");
  const std::time_t after = std::time(nullptr);

  QCOMPARE(spin(QStringLiteral("replicationsBox"))->value(), replications);
  // A "now" seed must parse as a number within [before, after]; any other expectation is compared
  // as text.
  if (seed == QStringLiteral("now")) {
    bool ok = false;
    const qint64 shownSeed = edit("seedEdit")->text().toLongLong(&ok);
    QVERIFY(ok);
    QVERIFY2(shownSeed >= before && shownSeed <= after, qPrintable(edit("seedEdit")->text()));
  } else {
    QCOMPARE(edit("seedEdit")->text(), seed);
  }
  QCOMPARE(checkedMethod(), method);
  for (int i = 0; i < 3; ++i) QCOMPARE(spin(QStringLiteral("columnBoxes%1").arg(i))->value(), columns[i]);
  // The seed in expected is unused; the seed was checked above.
  const Fields shown = fields();
  QCOMPARE(shown.parameter, expected.parameter);
  QCOMPARE(shown.min, expected.min);
  QCOMPARE(shown.max, expected.max);
  QCOMPARE(shown.inc, expected.inc);
  QCOMPARE(shown.input, expected.input);
  QCOMPARE(shown.output, expected.output);
}

// Messages are compared exactly, and only some of them end in a newline.
void MainWidgetTest::controlFileErrorLeavesFieldsAlone_data() {
  QTest::addColumn<QByteArray>("control");
  QTest::addColumn<QString>("message");
  // A file with an unknown keyword reports a format error.
  QTest::newRow("unknown keyword") << QByteArray("Seed 5\nBogus 1\n") << "Error format of control file.";
  // "Smooth pre" with the default parameter 0.25 is rejected with the smoothing message.
  QTest::newRow("presmoothing below degree 1") << QByteArray("Seed 5\nSmooth pre\n") << "Invalid parameter for smoothing.\n";
  QTest::newRow("replications with a third cell") << QByteArray("Replications 5 6\n") << "Error when reading replication.";
  QTest::newRow("a method without a button")
      << QByteArray("Seed 5\nMethod circle-arc\n")
      << "Method circle-arc has no button on the form: run this control file with varrow-run.";
  QTest::newRow("the identity") << QByteArray("Method identity\n")
                                << "Method identity has no button on the form: run this control file with varrow-run.";
}

// A rejected control file must show its message and leave every field as it was, including those
// its own early lines set, such as the seed in "Seed 5".
void MainWidgetTest::controlFileErrorLeavesFieldsAlone() {
  QFETCH(QByteArray, control);
  QFETCH(QString, message);

  // Preset values that the rows never produce, so any partial apply shows up.
  fill({"999", "9.5", "-1", "-2", "-3", "old-in.txt", "old-out.txt"});
  spin(QStringLiteral("replicationsBox"))->setValue(7);
  method(4)->setChecked(true);
  const QString path = writeFile(QStringLiteral("bad.ctl"), control);

  ShownMessage shown;
  // Two dialogs are queued in order: the chooser returns bad.ctl, then the error box is
  // acknowledged.
  dialogs_->expect(chooseFile(path));
  dialogs_->expect(acknowledge(shown));
  click("readFromFileButton");

  // The text must equal the row's message exactly.
  QCOMPARE(shown.text, message);
  QCOMPARE(shown.title, QStringLiteral("Error Messages!!"));
  QCOMPARE(shown.icon, QMessageBox::Information);
  // A sample of the edits is compared; all four must keep their preset texts.
  const Fields after = fields();
  QCOMPARE(after.seed, QStringLiteral("999"));
  QCOMPARE(after.parameter, QStringLiteral("9.5"));
  QCOMPARE(after.max, QStringLiteral("-2"));
  QCOMPARE(after.output, QStringLiteral("old-out.txt"));
  QCOMPARE(spin(QStringLiteral("replicationsBox"))->value(), 7);
  QCOMPARE(checkedMethod(), 4);
}

// The run goes on after the click, so the test waits for the job to finish before it looks for the
// report and its window.
void MainWidgetTest::successfulRunOpensTheReport() {
  const QString input = writeFile(QStringLiteral("population.txt"), kPopulation);
  const QString output = dir_->filePath(QStringLiteral("report.txt"));
  // Columns 2, 3, 4 below select the X frequency, Y frequency and scale columns of kPopulation.
  fill({"12345", "0.3", "1", "36", "1", input, output});
  spin(QStringLiteral("replicationsBox"))->setValue(20);
  setColumns(2, 3, 4);
  method(3)->setChecked(true);

  click("okButton");
  // Waits up to 60 seconds for the run to finish.
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 60000);
  QList<TextEdit*> windows = resultWindows();
  QCOMPARE(windows.size(), 1);
  QFile report(output);
  QVERIFY(report.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString reportText = QString::fromLocal8Bit(report.readAll());
  QVERIFY(!reportText.isEmpty());

  // The result window must be a visible, parentless top-level window.
  TextEdit* window = windows.first();
  QVERIFY(window->isWindow());
  QVERIFY(window->isVisible());
  QVERIFY(!window->parentWidget());
  // Some text editor in the window must hold the report read from disk, with surrounding
  // whitespace ignored.
  bool showsReport = false;
  for (QTextEdit* document : window->findChildren<QTextEdit*>())
    showsReport = showsReport || document->toPlainText().trimmed() == reportText.trimmed();
  QVERIFY2(showsReport, "no document of the result window holds the report");

  // A second run with the same values adds a second window, and the form stays open.
  click("okButton");  // every successful run adds a window
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 60000);
  QCOMPARE(resultWindows().size(), 2);
  QVERIFY(form_->isVisible());

  // Closing the form ends the event loop even with result windows open.
  QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
  // If the form's close did not end the event loop, this timer exits it with status 1, so the test
  // fails after ten seconds instead of hanging.
  QTimer hangGuard;
  hangGuard.setSingleShot(true);
  connect(&hangGuard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  hangGuard.start(10000);
  // exec must return 0, meaning it was the close that ended the loop before the guard fired.
  QCOMPARE(QApplication::exec(), 0);
}

// Shows that the run takes the parameter as the form shows it, not as the control file wrote it.
void MainWidgetTest::runUsesTheValuesAsShown() {
  const QString input = writeFile(QStringLiteral("population.txt"), kPopulation);
  const QString output = dir_->filePath(QStringLiteral("report.txt"));
  // Absolute paths go straight into the control file, which is written in local 8-bit encoding.
  const QString control = writeFile(QStringLiteral("pre.ctl"), QStringLiteral("Input %1\nOutput %2\nColumns 2 3 4\n"
                                                                              "Smooth pre\nParameter 2.1234567\n"
                                                                              "Replications 3\nSeed 11\nScale 1 31 1\n")
                                                                   .arg(input, output)
                                                                   .toLocal8Bit());
  dialogs_->expect(chooseFile(control));
  click("readFromFileButton");
  // 2.1234567 is shown to six significant digits, as 2.12346.
  QCOMPARE(edit("parameterEdit")->text(), QStringLiteral("2.12346"));

  // Runs with the values read from the control file.
  click("okButton");
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 60000);
  QCOMPARE(resultWindows().size(), 1);
  QFile report(output);
  QVERIFY(report.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString text = QString::fromLocal8Bit(report.readAll());
  // The report prints 2.123460, so the run used the rounded text, 2.12346, and not the file's
  // 2.1234567.
  QVERIFY2(text.contains(QStringLiteral("Smoothing parameter:\t2.123460\n")), qPrintable(text.left(400)));
}

// File and folder names outside ASCII must reach the run intact.
void MainWidgetTest::runFindsFilesWithNonAsciiNames() {
  // A folder name with non-ASCII letters, created inside the temporary folder.
  const QString folder = QStringLiteral("Pr\u00fcfung \u00e9t\u00e9");
  QVERIFY(QDir(dir_->path()).mkdir(folder));
  // writeFile accepts a relative path into the subfolder created above.
  const QString input = writeFile(folder + QStringLiteral("/population.txt"), kPopulation);
  // The report name is non-ASCII too, so the output path is tested as well as the input.
  const QString output = dir_->filePath(folder + QStringLiteral("/Bericht \u00e4.txt"));
  fill({"12345", "0.3", "1", "36", "1", input, output});
  setColumns(2, 3, 4);
  // Method 4 is selected for this run.
  method(4)->setChecked(true);

  click("okButton");
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 60000);
  QCOMPARE(resultWindows().size(), 1);
  QVERIFY(QFile::exists(output));
}

// Each row gives a population file, a seed and the engine message the run must show.
void MainWidgetTest::failingRunShowsTheEngineMessage_data() {
  // An empty population writes no file, so the input path points at missing.txt.
  QTest::addColumn<QByteArray>("population");  // empty: no input file at all
  QTest::addColumn<QString>("seed");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("reportName");
  // The engine's own message texts, so the form must show them unchanged.
  const QString noInput = QString::fromLatin1(varrow::kInputFileError);
  const QString report = QStringLiteral("report.txt");
  // Four score points, used as a valid start for the rows that need more than the three-point
  // case.
  const QByteArray fourPoints("0 10 12 1\n1 20 18 2\n2 10 9 3\n3 5 6 4\n");
  // Rows without a file fail on the missing input.
  QTest::newRow("missing input") << QByteArray() << "12345" << noInput << report;
  // A negative seed and a seed with blanks both pass the form's checks and reach the run, which
  // then stops at the missing input.
  QTest::newRow("negative seed reaches the run") << QByteArray() << "-5" << noInput << report;
  QTest::newRow("seed with blanks reaches the run") << QByteArray() << " 42 " << noInput << report;
  QTest::newRow("three score points") << QByteArray("0 10 12 1\n1 20 18 2\n2 10 9 3\n") << "12345"
                                      << QString::fromLatin1(varrow::kPopulationError) << report;
  // The explicit length 10 keeps the bytes after the embedded zero, which a plain C string would
  // cut off.
  QTest::newRow("binary population file") << QByteArray("\x01\x02\xff\x00 9 9\n", 10) << "12345" << noInput
                                          << report;
  // Four valid points followed by a single 10000-character line.
  QTest::newRow("line of 10000 characters") << fourPoints + QByteArray(10000, '7') + "\n" << "12345" << noInput
                                            << report;
  // The report goes into a folder that does not exist, so opening the output fails.
  QTest::newRow("report folder missing") << fourPoints << "12345" << QString::fromLatin1(varrow::kOpenOutputError)
                                         << QStringLiteral("no/such/folder/report.txt");
}

// A failed run shows the engine's message in the same box, opens no result window and writes no
// report.
void MainWidgetTest::failingRunShowsTheEngineMessage() {
  QFETCH(QByteArray, population);
  QFETCH(QString, seed);
  QFETCH(QString, message);
  QFETCH(QString, reportName);

  // Either a path to a file that does not exist, or a written population file.
  const QString input = population.isEmpty() ? dir_->filePath(QStringLiteral("missing.txt"))
                                             : writeFile(QStringLiteral("small.txt"), population);
  // The report name may include missing subfolders.
  const QString output = dir_->filePath(reportName);
  fill({seed, "0.3", "1", "36", "1", input, output});
  setColumns(2, 3, 4);
  method(3)->setChecked(true);

  ShownMessage shown;
  dialogs_->expect(acknowledge(shown));
  click("okButton");
  QTRY_VERIFY_WITH_TIMEOUT(runEnded(), 60000);

  // The text must equal the engine's message exactly.
  QCOMPARE(shown.text, message);
  QCOMPARE(shown.title, QStringLiteral("Error Messages!!"));
  QCOMPARE(shown.icon, QMessageBox::Information);
  QCOMPARE(shown.buttons, QStringList{QStringLiteral("OK")});
  QVERIFY(resultWindows().isEmpty());
  // No report file may exist after a failed run.
  QVERIFY(!QFile::exists(output));
  // A failed run leaves the form as the user filled it.
  QCOMPARE(edit("seedEdit")->text(), seed);
  QCOMPARE(edit("inputFileEdit")->text(), input);
  QCOMPARE(edit("outputFileEdit")->text(), output);
}

// QApplication must exist before any widget is created; qExec then runs every private slot with
// init and cleanup around each.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Registered before the tests and unregistered after them, so the call is paired around the
  // whole run.
  varrow::registerImageCollection();
  MainWidgetTest test;
  // The exit status is that of qExec, nonzero when any test fails.
  const int status = QTest::qExec(&test, argc, argv);
  varrow::unregisterImageCollection();
  return status;
}

#include "tst_main_widget.moc"
