/*
 * Builds the single-design parameter form and runs a study from it. The constructor lays out five
 * framed rows through makeBox and the add helpers, keeps a pointer to each input widget, and then
 * wires the buttons to slots. OK gathers every field into RunParameters, lists all problems in one
 * reused message box, and hands a copy to startStudy; showRun receives the outcome and opens a
 * result window. Reading a control file goes the other way: its values go back into the fields, or
 * into the common-item form, which is created on first use and held in a QPointer.
 */
#include "setup/main_widget.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <QAction>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "engine/equating/method_table.h"
#include "engine/study/run_driver.h"
#include "engine/study/run_parameters.h"
#include "results/text_edit.h"
#include "setup/common_item_form.h"
#include "setup/control_file.h"
#include "setup/form_fields.h"
#include "setup/study_worker.h"

namespace varrow {

namespace {

constexpr int kPanelFrame = QFrame::WinPanel | QFrame::Sunken;  // 51
// Gaps the layout leaves where the form names none; small enough to keep the panels together.
constexpr int kSpacing = 4;

// Offered by both the input and the output file chooser.
const QString kTextFilter = QStringLiteral("Text File (*.txt)");
// "*.*" hides files without a dot in Qt 6; kept as the form has always offered it.
const QString kControlFilter = QStringLiteral("Text File (*.ctl);;All File (*.*)");

// A row or group of the form: its children side by side (or stacked), optionally in a panel.
QFrame* makeBox(QWidget* parent, QBoxLayout::Direction direction, int margin, int spacing, bool panel) {
  // The frame gets its own box layout and joins the parent's layout when there is one, so rows
  // nest by calling makeBox on another box; a parent without a layout must place the frame itself.
  auto* box = new QFrame(parent);
  if (panel) box->setFrameStyle(kPanelFrame);
  auto* layout = new QBoxLayout(direction, box);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(spacing);
  if (parent && parent->layout()) parent->layout()->addWidget(box);
  return box;
}

template <typename W>
W* addTo(QFrame* box, W* widget, const QString& name = {}) {
  if (!name.isEmpty()) widget->setObjectName(name);
  box->layout()->addWidget(widget);
  return widget;
}

QLabel* addLabel(QFrame* box, const char* text) { return addTo(box, new QLabel(QString::fromLatin1(text), box)); }

QPushButton* addButton(QFrame* box, const char* text, const char* name) {
  return addTo(box, new QPushButton(QString::fromLatin1(text), box), QString::fromLatin1(name));
}

QSpinBox* addSpinBox(QFrame* box, int minimum, int maximum, int step, const QString& name) {
  auto* spin = addTo(box, new QSpinBox(box), name);
  spin->setRange(minimum, maximum);
  spin->setSingleStep(step);
  // Each spin box starts at its minimum: replications at 1, each column at 1.
  spin->setValue(minimum);
  return spin;
}

}  // namespace

mainWidget::mainWidget(QWidget* parent, const char* name) : QWidget(parent) {
  if (name) setObjectName(QString::fromLatin1(name));

  // Setting this layout first lets makeBox add the column to it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The form is exactly as large as its rows want; the user cannot resize it.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  QFrame* column = makeBox(this, QBoxLayout::TopToBottom, 0, kSpacing, false);
  // buildRows must run before the connects below, which read the button pointers it fills.
  buildRows(column);

  // Parented to the form, so it is deleted with it; it stays hidden until showError runs it.
  messageBox = new QMessageBox(this);
  messageBox->setObjectName(QStringLiteral("messageBox"));
  messageBox->hide();

  connect(inputFileButton, &QPushButton::clicked, this, &mainWidget::chooseInputFile_slot);
  connect(outputFileButton, &QPushButton::clicked, this, &mainWidget::chooseOutputFile_slot);
  connect(readFromFileButton, &QPushButton::clicked, this, &mainWidget::readFromFile_slot);
  connect(okButton, &QPushButton::clicked, this, &mainWidget::show_outputWindow_slot);
  connect(quitButton, &QPushButton::clicked, this, &QWidget::close);

  // Reached by the context menu and its shortcut, so that nothing on the form itself changes.
  commonItemAction = new QAction(QStringLiteral("Common-item design..."), this);
  commonItemAction->setObjectName(QStringLiteral("commonItemAction"));
  commonItemAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  commonItemAction->setStatusTip(QStringLiteral("Set up a study of two groups that took a common anchor"));
  addAction(commonItemAction);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(commonItemAction, &QAction::triggered, this, [this] { showCommonItemForm(); });
}

// The other form is a top-level window, not a child: it goes with this one.
mainWidget::~mainWidget() { delete commonItemForm; }

CommonItemForm* mainWidget::showCommonItemForm() {
  // commonItemForm is a QPointer, so if that window has been deleted it reads null here and a
  // fresh one is made. The shared fields are copied only at creation; later edits on this form do
  // not reach an existing one.
  if (commonItemForm == nullptr) {
    commonItemForm = new CommonItemForm(nullptr);
    commonItemForm->setWindowTitle(windowTitle() + QStringLiteral(" -- Common-item design"));
    // Only closing this form ends the program.
    commonItemForm->setAttribute(Qt::WA_QuitOnClose, false);
    commonItemForm->fillSharedFields(replicationsBox->value(), seedEdit->text(),
                                     {scaleEdits[0]->text(), scaleEdits[1]->text(), scaleEdits[2]->text()},
                                     outputFileEdit->text());
  }
  // Each call shows, raises and activates the window, whether it was just made or already open.
  commonItemForm->show();
  commonItemForm->raise();
  commonItemForm->activateWindow();
  return commonItemForm;
}

void mainWidget::buildRows(QWidget* column) {
  using D = QBoxLayout::Direction;
  const auto across = D::LeftToRight;

  QFrame* row1 = makeBox(column, across, 0, kSpacing, false);
  QFrame* replicationsPanel = makeBox(row1, across, 10, kSpacing, true);
  addLabel(replicationsPanel, "   Replications    :    ");
  // Up to 2147483647, the largest int, in steps of 100.
  replicationsBox = addSpinBox(replicationsPanel, 1, 2147483647, 100, QStringLiteral("replicationsBox"));
  QFrame* seedPanel = makeBox(row1, across, 0, kSpacing, true);
  addLabel(seedPanel, "  Random seed    :");
  seedEdit = addTo(seedPanel, new QLineEdit(seedPanel), QStringLiteral("seedEdit"));
  seedEdit->setFixedWidth(120);
  // Keeps the field beside its label instead of pushed against the far edge.
  static_cast<QBoxLayout*>(seedPanel->layout())->addStretch(1);

  QFrame* row2 = makeBox(column, across, 10, kSpacing, true);
  smoothGroup = addTo(row2, new QGroupBox(QStringLiteral("Smooth : "), row2), QStringLiteral("smoothGroup"));
  auto* groupLayout = new QHBoxLayout(smoothGroup);
  groupLayout->setContentsMargins(6, 2, 6, 2);
  groupLayout->setSpacing(kSpacing);
  methodGroup = new QButtonGroup(this);
  // The table's rows with a button, in its order; a button's identifier is its place.
  std::size_t placed = 0;
  // Rows without buttonText get no button, and once all five places are filled later rows are
  // skipped; buttonCodes[i] maps place i back to the table's code.
  for (const MethodInfo& method : methodTable()) {
    if (method.buttonText == nullptr || placed == methodButtons.size()) continue;
    auto* button = new QRadioButton(QString::fromLatin1(method.buttonText), smoothGroup);
    button->setObjectName(QStringLiteral("methodButtons%1").arg(placed));
    groupLayout->addWidget(button);
    methodGroup->addButton(button, static_cast<int>(placed));
    methodButtons[placed] = button;
    buttonCodes[placed] = method.code;
    ++placed;
  }
  // The group is exclusive, so with the first button checked some place from 0 up stays checked,
  // which show_outputWindow_slot relies on when it indexes buttonCodes.
  methodButtons[0]->setChecked(true);
  // The smooth row is as tall as four buttons, whatever the group box would ask for.
  row2->setFixedHeight(4 * methodButtons[0]->sizeHint().height());

  QFrame* row3 = makeBox(column, across, 0, kSpacing, false);
  QFrame* parameterPanel = makeBox(row3, across, 10, kSpacing, true);
  addLabel(parameterPanel, "Parameter : ");
  parameterEdit = addTo(parameterPanel, new QLineEdit(parameterPanel), QStringLiteral("parameterEdit"));
  QFrame* columnsPanel = makeBox(row3, across, 10, kSpacing, true);
  addLabel(columnsPanel, "Columns : ");
  for (int i = 0; i < 3; ++i)
    columnBoxes[i] = addSpinBox(columnsPanel, 1, 10, 1, QStringLiteral("columnBoxes%1").arg(i));
  QFrame* scalePanel = makeBox(row3, across, 10, kSpacing, true);
  addLabel(scalePanel, "Scale : ");
  for (int i = 0; i < 3; ++i) {
    scaleEdits[i] = addTo(scalePanel, new QLineEdit(scalePanel), QStringLiteral("scaleEdits%1").arg(i));
    scaleEdits[i]->setFixedWidth(25);
  }

  QFrame* row4 = makeBox(column, across, 0, kSpacing, false);
  QFrame* inputPanel = makeBox(row4, across, 10, 10, true);
  addLabel(inputPanel, "Input File : ");
  inputFileEdit = addTo(inputPanel, new QLineEdit(inputPanel), QStringLiteral("inputFileEdit"));
  inputFileButton = addButton(inputPanel, "...", "inputFileButton");
  QFrame* outputPanel = makeBox(row4, across, 10, 10, true);
  addLabel(outputPanel, "Output File : ");
  outputFileEdit = addTo(outputPanel, new QLineEdit(outputPanel), QStringLiteral("outputFileEdit"));
  outputFileButton = addButton(outputPanel, "...", "outputFileButton");
  for (QPushButton* button : {inputFileButton, outputFileButton}) {
    button->setFixedWidth(50);
    button->setFlat(true);
  }

  QFrame* row5 = makeBox(column, across, 0, kSpacing, true);
  // Each button sits in a box of its own inside row5, and only the first of those boxes has a
  // margin.
  readFromFileButton = addButton(makeBox(row5, across, 10, 30, false), "Read from File", "readFromFileButton");
  okButton = addButton(makeBox(row5, across, 0, 30, false), "OK", "okButton");
  quitButton = addButton(makeBox(row5, across, 0, 30, false), "Quit", "quitButton");
  for (QPushButton* button : {readFromFileButton, okButton, quitButton}) button->setFixedSize(180, 35);
}

void mainWidget::showError(const QString& text) {
  // Plain text, so the messages appear as written; the one box is set up again on each call, and
  // exec blocks until OK is pressed.
  messageBox->setWindowTitle(QStringLiteral("Error Messages!!"));
  messageBox->setTextFormat(Qt::PlainText);
  messageBox->setText(text);
  messageBox->setIcon(QMessageBox::Information);
  messageBox->setStandardButtons(QMessageBox::Ok);
  messageBox->exec();
}

void mainWidget::chooseInputFile_slot() {
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Choose an input file"), QDir::currentPath(), kTextFilter);
  // A cancelled dialog returns an empty path and leaves the field as it was; a chosen path is
  // shown with the platform's separators.
  if (!path.isEmpty()) inputFileEdit->setText(QDir::toNativeSeparators(path));
}

void mainWidget::chooseOutputFile_slot() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Choose an output file"), QDir::currentPath(), kTextFilter);
  if (!path.isEmpty()) outputFileEdit->setText(QDir::toNativeSeparators(path));
}

void mainWidget::show_outputWindow_slot() {
  // Every check runs before any return, so one dialog lists all problems in order: seed,
  // parameter, scales, files. For example, an empty seed and a scale "x" give "Please input
  // seed.\nPlease input valid scales.\n".
  QString messages;
  RunParameters parameters;
  // The spin box keeps replications within 1 to 2147483647, so it needs no check here.
  parameters.replications = replicationsBox->value();

  readSeedField(*seedEdit, parameters.seed, messages);

  if (parameterEdit->text().isEmpty()) {
    messages += QStringLiteral("Please input parameter.\n");
  } else if (const auto value = numberFrom(parameterEdit->text())) {
    parameters.smoothingParameter = *value;
  } else {
    messages += QStringLiteral("Please input a valid parameter.\n");
  }

  // checkedId is the button's place, and buttonCodes turns it into the engine's method code.
  parameters.method = static_cast<std::int16_t>(buttonCodes[static_cast<std::size_t>(methodGroup->checkedId())]);
  for (int i = 0; i < 3; ++i) parameters.columns[i] = static_cast<std::int16_t>(columnBoxes[i]->value());

  readScaleFields(scaleEdits, parameters.scale, messages);

  if (inputFileEdit->text().isEmpty() || outputFileEdit->text().isEmpty())
    messages += QStringLiteral("Please choose input and output files.\n");

  if (!messages.isEmpty()) {
    showError(messages);
    return;
  }

  // The lambda runs after this slot has returned, so it keeps copies of the parameters and paths;
  // the engine gets the paths as bytes, while the result window gets the text as typed.
  const QString inputPath = inputFileEdit->text();
  const QString outputPath = outputFileEdit->text();
  startStudy(this, parameters, pathBytes(inputPath), pathBytes(outputPath),
             [this, parameters, inputPath, outputPath](const Outcome& outcome, RunResults&& results) {
               showRun(outcome, results, parameters, inputPath, outputPath);
             });
}

void mainWidget::showRun(const Outcome& outcome, const RunResults& results, const RunParameters& parameters,
                         const QString& inputPath, const QString& outputPath) {
  // The user asked for it: no message, the fields stay as they are for another try.
  if (outcome.status == Status::cancelled) return;
  // Any other failure shows the engine's message text in the shared box.
  if (!outcome.ok()) {
    showError(QString::fromStdString(outcome.message));
    return;
  }

  // Created with no parent: the result window is a window of its own and is not deleted with the
  // form.
  auto* window = new TextEdit(nullptr, nullptr, outputPath, 1);
  window->addPlotTab(results, parameters, inputPath);
  // Only closing the form ends the program; result windows stay until then.
  window->setAttribute(Qt::WA_QuitOnClose, false);
  window->show();
}

void mainWidget::readFromFile_slot() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Read the information from a control file"),
                                                    QDir::currentPath(), kControlFilter);
  if (path.isEmpty()) return;

  // Defaults come first, so settings the file leaves out keep their default values;
  // readControlFile returns an empty string on success and the message text otherwise.
  RunParameters parameters = controlFileDefaults();
  std::string inputPath;
  std::string outputPath;
  const std::string failure = readControlFile(pathBytes(path), parameters, inputPath, outputPath);
  if (!failure.empty()) {
    showError(QString::fromStdString(failure));
    return;
  }
  // A common-item file goes to the other form with only its output path; this form's fields are
  // left untouched.
  if (parameters.design == StudyDesign::commonItem) {
    showCommonItemForm()->fillFields(parameters, pathText(outputPath));
    return;
  }
  // Filling the other fields would leave the last method checked, and a run by it would pass for
  // this file's.
  const MethodInfo* method = findMethod(parameters.method);
  // findMethod gives null for a code the table lacks, and the message then shows "?" in place of
  // the method's word.
  if (method == nullptr || method->buttonText == nullptr) {
    showError(QStringLiteral("Method %1 has no button on the form: run this control file with varrow-run.")
                  .arg(QString::fromLatin1(method != nullptr ? method->word : "?")));
    return;
  }
  // The paths are turned from bytes back into text before they reach the fields.
  fillFields(parameters, pathText(inputPath), pathText(outputPath));
}

void mainWidget::fillFields(const RunParameters& parameters, const QString& inputPath, const QString& outputPath) {
  replicationsBox->setValue(parameters.replications);
  seedEdit->setText(QString::number(parameters.seed));
  // Each place is tested against the code; when none matches, the button checked before stays
  // checked, which the method test in readFromFile_slot rules out.
  for (std::size_t i = 0; i < buttonCodes.size(); ++i) {
    if (buttonCodes[i] == parameters.method && methodButtons[i] != nullptr) methodButtons[i]->setChecked(true);
  }
  // numberText keeps six significant digits, so 0.1234567 shows as "0.123457" and a run from the
  // form uses that rounded value; 16 shows as "16".
  parameterEdit->setText(numberText(parameters.smoothingParameter));
  for (int i = 0; i < 3; ++i) columnBoxes[i]->setValue(parameters.columns[i]);
  scaleEdits[0]->setText(numberText(parameters.scale.min));
  scaleEdits[1]->setText(numberText(parameters.scale.max));
  scaleEdits[2]->setText(numberText(parameters.scale.inc));
  inputFileEdit->setText(inputPath);
  outputFileEdit->setText(outputPath);
}

}  // namespace varrow
