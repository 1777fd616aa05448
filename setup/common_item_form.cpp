/*
 * A form for a common-item study: it gathers the two groups' files, the anchor kind, the weight,
 * the method, the replications, the seed, the scale and the output file. It either runs the study,
 * saves the settings as a control file, or fills itself from one. OK and Save to File both use
 * readFields as their one check. It collects every problem, one message per line, and touches its
 * outputs only when there are none. A run goes through startStudy, whose callback shows the
 * outcome in a new result window with a Plot tab. Control files read here must name the
 * common-item design.
 */
#include "setup/common_item_form.h"

#include <string>
#include <vector>

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>

#include "engine/equating/candidates.h"
#include "engine/equating/method_table.h"
#include "engine/study/run_driver.h"
#include "results/text_edit.h"
#include "setup/control_file.h"
#include "setup/form_fields.h"
#include "setup/study_worker.h"

namespace varrow {

namespace {

const QString kTextFilter = QStringLiteral("Text File (*.txt)");
const QString kControlFilter = QStringLiteral("Control File (*.ctl);;All Files (*)");
const QString kProportional = QStringLiteral("proportional");

// The methods that equate under the design, as a candidate writes them; the identity is no run.
QStringList commonItemMethodWords() {
  QStringList words;
  for (const MethodInfo& method : methodTable()) {
    // designs is a bit set, and the mask keeps the methods allowed under the common-item design.
    // The identity is left out even when its bits include the design.
    if ((method.designs & kCommonItem) != 0 && method.code != kIdentityMethod)
      words << QString::fromLatin1(method.word);
  }
  return words;
}

// The candidate the method field names, as a control file's Method line would take it.
QString methodFrom(const QString& text, RunParameters& parameters) {
  // Returns one message line, or the empty text after writing the method, its values and
  // chosenByMethod into parameters. On any problem, parameters are left untouched.
  std::vector<Candidate> candidates;
  std::string problem = parseCandidates(text.trimmed().toStdString(), candidates);
  // Each test runs only while problem is still empty, so candidates[0] is read only after exactly
  // one candidate parsed cleanly.
  if (problem.empty() && candidates.size() != 1) problem = "a run takes one candidate";
  if (problem.empty() && (findMethod(candidates[0].method)->designs & kCommonItem) == 0)
    problem = text.trimmed().toStdString() + " does not equate under the common-item design";
  if (problem.empty() && candidates[0].method == kIdentityMethod) problem = "the identity does not equate";
  if (!problem.empty()) return QStringLiteral("Please choose a valid method: %1.\n").arg(QString::fromStdString(problem));
  parameters.method = static_cast<std::int16_t>(candidates[0].method);
  parameters.methodValues = candidates[0].values;
  parameters.chosenByMethod = candidates[0].chosenByMethod;
  return {};
}

}  // namespace

// buildFields must come first: it installs the grid layout, which fileRow and buildButtons then
// cast from layout(). The message box is made once, hidden, and reused by showMessage.
CommonItemForm::CommonItemForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("commonItemForm"));
  buildFields();
  buildButtons();
  messageBox = new QMessageBox(this);
  messageBox->setObjectName(QStringLiteral("messageBox"));
  messageBox->hide();
}

// Each row gets a label, an edit named name + "Edit" and a "..." button named name + "Button". The
// caption drops the label's colon, so "Xgroup file :" gives "Choose the Xgroup file". save picks a
// save dialog instead of an open one.
QLineEdit* CommonItemForm::fileRow(int row, const char* label, const char* name, bool save) {
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(new QLabel(QString::fromLatin1(label), this), row, 0);
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name) + QStringLiteral("Edit"));
  edit->setMinimumWidth(320);
  grid->addWidget(edit, row, 1);
  auto* button = new QPushButton(QStringLiteral("..."), this);
  button->setObjectName(QString::fromLatin1(name) + QStringLiteral("Button"));
  button->setFixedWidth(50);
  grid->addWidget(button, row, 2);
  const QString caption = QStringLiteral("Choose the %1").arg(QString::fromLatin1(label).remove(QLatin1Char(':')).trimmed());
  connect(button, &QPushButton::clicked, this, [this, edit, caption, save] {
    const QString path = save ? QFileDialog::getSaveFileName(this, caption, QDir::currentPath(), kTextFilter)
                              : QFileDialog::getOpenFileName(this, caption, QDir::currentPath(), kTextFilter);
    // A cancelled dialog returns an empty path, so the field keeps its text.
    if (!path.isEmpty()) edit->setText(QDir::toNativeSeparators(path));
  });
  return edit;
}

void CommonItemForm::buildFields() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(10, 10, 10, 10);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  xGroupEdit = fileRow(0, "Xgroup file :", "xGroup", false);
  xGroupEdit->setToolTip(QStringLiteral("Population P: its joint frequencies of form X and the anchor"));
  yGroupEdit = fileRow(1, "Ygroup file :", "yGroup", false);
  yGroupEdit->setToolTip(QStringLiteral("Population Q: its joint frequencies of form Y and the anchor"));
  tableEdit = fileRow(2, "Table file :", "table", false);
  tableEdit->setPlaceholderText(QStringLiteral("optional: Y's scale scores; none: the raw score"));

  grid->addWidget(new QLabel(QStringLiteral("Anchor :"), this), 3, 0);
  auto* anchorRow = new QHBoxLayout;
  internalButton = new QRadioButton(QStringLiteral("internal"), this);
  internalButton->setObjectName(QStringLiteral("anchorInternalButton"));
  externalButton = new QRadioButton(QStringLiteral("external"), this);
  externalButton->setObjectName(QStringLiteral("anchorExternalButton"));
  auto* anchorGroup = new QButtonGroup(this);
  anchorGroup->addButton(internalButton);
  anchorGroup->addButton(externalButton);
  // The button group makes the two buttons exclusive, so readCommonFields only needs to test
  // externalButton.
  internalButton->setChecked(true);
  anchorRow->addWidget(internalButton);
  anchorRow->addWidget(externalButton);
  anchorRow->addStretch(1);
  grid->addLayout(anchorRow, 3, 1, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("Weight :"), this), 4, 0);
  weightEdit = new QLineEdit(kProportional, this);
  weightEdit->setObjectName(QStringLiteral("weightEdit"));
  weightEdit->setToolTip(QStringLiteral("The synthetic population's weight on P: a number from 0 to 1, or "
                                        "proportional to the groups' sample sizes"));
  grid->addWidget(weightEdit, 4, 1, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("Method :"), this), 5, 0);
  methodCombo = new QComboBox(this);
  methodCombo->setObjectName(QStringLiteral("methodCombo"));
  // Editable, so that a method's parameters can follow its word as in a control file's Method line.
  methodCombo->setEditable(true);
  methodCombo->addItems(commonItemMethodWords());
  methodCombo->setCurrentText(QString::fromLatin1(findMethod(kFrequencyEstimation)->word));
  grid->addWidget(methodCombo, 5, 1, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("Replications :"), this), 6, 0);
  auto* runRow = new QHBoxLayout;
  replicationsBox = new QSpinBox(this);
  replicationsBox->setObjectName(QStringLiteral("replicationsBox"));
  // The upper bound is the largest 32-bit int, and the lower bound of 1 means readFields never
  // sees fewer than one replication.
  replicationsBox->setRange(1, 2147483647);
  replicationsBox->setSingleStep(100);
  runRow->addWidget(replicationsBox);
  runRow->addSpacing(16);
  runRow->addWidget(new QLabel(QStringLiteral("Random seed :"), this));
  seedEdit = new QLineEdit(this);
  seedEdit->setObjectName(QStringLiteral("seedEdit"));
  seedEdit->setFixedWidth(120);
  runRow->addWidget(seedEdit);
  runRow->addStretch(1);
  grid->addLayout(runRow, 6, 1, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("Scale :"), this), 7, 0);
  auto* scaleRow = new QHBoxLayout;
  // The three edits hold the minimum, maximum and increment, in the index order that fillFields
  // and readScaleFields use.
  for (int i = 0; i < 3; ++i) {
    scaleEdits[i] = new QLineEdit(this);
    scaleEdits[i]->setObjectName(QStringLiteral("scaleEdits%1").arg(i));
    scaleEdits[i]->setFixedWidth(60);
    scaleRow->addWidget(scaleEdits[i]);
  }
  scaleEdits[0]->setToolTip(QStringLiteral("Smallest scale score"));
  scaleEdits[1]->setToolTip(QStringLiteral("Largest scale score"));
  scaleEdits[2]->setToolTip(QStringLiteral("Scale scores are rounded to multiples of this"));
  scaleRow->addStretch(1);
  grid->addLayout(scaleRow, 7, 1, 1, 2);

  outputFileEdit = fileRow(8, "Output File :", "outputFile", true);
}

void CommonItemForm::buildButtons() {
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  const auto add = [this, row](const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumWidth(120);
    row->addWidget(button);
    return button;
  };
  QPushButton* readButton = add("Read from File", "readFromFileButton");
  QPushButton* saveButton = add("Save to File", "saveToFileButton");
  row->addStretch(1);
  okButton = add("OK", "okButton");
  QPushButton* closeButton = add("Close", "closeButton");
  okButton->setDefault(true);
  // The button row takes grid row 9, under the output file row 8 that buildFields placed.
  static_cast<QGridLayout*>(layout())->addLayout(row, 9, 0, 1, 3);
  connect(readButton, &QPushButton::clicked, this, &CommonItemForm::readFromFile_slot);
  connect(saveButton, &QPushButton::clicked, this, &CommonItemForm::saveToFile_slot);
  connect(okButton, &QPushButton::clicked, this, &CommonItemForm::run_slot);
  connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

// Sets the fields shared with the other designs as given, with no checks.
void CommonItemForm::fillSharedFields(int replications, const QString& seed, const std::array<QString, 3>& scale,
                                      const QString& outputPath) {
  replicationsBox->setValue(replications);
  seedEdit->setText(seed);
  for (int i = 0; i < 3; ++i) scaleEdits[i]->setText(scale[i]);
  outputFileEdit->setText(outputPath);
}

void CommonItemForm::fillFields(const RunParameters& parameters, const QString& outputPath) {
  const CommonItemRun& c = parameters.commonItem;
  xGroupEdit->setText(pathText(c.xGroupPath));
  yGroupEdit->setText(pathText(c.yGroupPath));
  tableEdit->setText(pathText(c.tablePath));
  (c.anchor == AnchorKind::external ? externalButton : internalButton)->setChecked(true);
  // 17 significant digits let the text read back to the same double; for example, 0.3 shows as
  // 0.29999999999999999.
  weightEdit->setText(c.w1 == kProportionalWeight ? kProportional : QString::number(c.w1, 'g', 17));
  // The combo is editable, so a candidate whose method values make it differ from every listed
  // word can still be shown.
  methodCombo->setCurrentText(QString::fromStdString(candidateText(runCandidate(parameters))));
  fillSharedFields(parameters.replications, QString::number(parameters.seed),
                   {numberText(parameters.scale.min), numberText(parameters.scale.max), numberText(parameters.scale.inc)},
                   outputPath);
}

// The design's own fields.
QString CommonItemForm::readCommonFields(RunParameters& p) const {
  // Writes into p even when a field is bad; readFields then throws p away. Paths are stored
  // trimmed, and the table path may stay empty. The word proportional is tested first and ignoring
  // case, so "Proportional" is accepted. Any other text must parse as a number from 0 to 1: 1.5,
  // or text that does not parse, adds the weight message.
  QString messages;
  CommonItemRun& c = p.commonItem;
  if (xGroupEdit->text().trimmed().isEmpty() || yGroupEdit->text().trimmed().isEmpty())
    messages += QStringLiteral("Please choose the Xgroup and Ygroup files.\n");
  c.xGroupPath = pathBytes(xGroupEdit->text().trimmed());
  c.yGroupPath = pathBytes(yGroupEdit->text().trimmed());
  c.tablePath = pathBytes(tableEdit->text().trimmed());
  c.anchor = externalButton->isChecked() ? AnchorKind::external : AnchorKind::internal;
  const QString weight = weightEdit->text().trimmed();
  const std::optional<double> w1 = numberFrom(weight);
  if (weight.compare(kProportional, Qt::CaseInsensitive) == 0) {
    c.w1 = kProportionalWeight;
  } else if (w1 && *w1 >= 0.0 && *w1 <= 1.0) {
    c.w1 = *w1;
  } else {
    messages += QStringLiteral("Please input a weight from 0 to 1, or proportional.\n");
  }
  messages += methodFrom(methodCombo->currentText(), p);
  return messages;
}

QString CommonItemForm::readFields(RunParameters& parameters, QString& outputPath) const {
  // Filling a local p means the caller's parameters and outputPath change only when no message
  // came up. The replication count comes from the spin box, so it cannot fail.
  RunParameters p;
  p.design = StudyDesign::commonItem;
  p.replications = replicationsBox->value();
  QString messages = readCommonFields(p);
  readSeedField(*seedEdit, p.seed, messages);
  readScaleFields(scaleEdits, p.scale, messages);
  if (outputFileEdit->text().trimmed().isEmpty()) messages += QStringLiteral("Please choose an output file.\n");
  if (!messages.isEmpty()) return messages;
  parameters = p;
  outputPath = outputFileEdit->text().trimmed();
  return {};
}

// Plain-text format shows messages holding < or & literally; exec blocks until OK is pressed.
void CommonItemForm::showMessage(const QString& title, const QString& text) {
  messageBox->setWindowTitle(title);
  messageBox->setTextFormat(Qt::PlainText);
  messageBox->setText(text);
  messageBox->setIcon(QMessageBox::Information);
  messageBox->setStandardButtons(QMessageBox::Ok);
  messageBox->exec();
}

void CommonItemForm::run_slot() {
  RunParameters parameters;
  QString outputPath;
  const QString messages = readFields(parameters, outputPath);
  if (!messages.isEmpty()) {
    showMessage(QStringLiteral("Error Messages!!"), messages);
    return;
  }
  // The design reads the groups' files itself; there is no population file.
  startStudy(this, parameters, std::string(), pathBytes(outputPath),
             [this, parameters, outputPath](const Outcome& outcome, RunResults&& results) {
               // parameters and outputPath were captured by value, so the callback holds its own
               // copies whenever it runs.
               showRun(outcome, results, parameters, outputPath);
             });
}

void CommonItemForm::showRun(const Outcome& outcome, const RunResults& results, const RunParameters& parameters,
                             const QString& outputPath) {
  // A cancelled run shows nothing, and a failed one shows the outcome's message.
  if (outcome.status == Status::cancelled) return;
  if (!outcome.ok()) {
    showMessage(QStringLiteral("Error Messages!!"), QString::fromStdString(outcome.message));
    return;
  }
  // With no parent the result window is a top-level window. outputPath is its only section, so it
  // opens the file the run wrote if that file exists.
  auto* window = new TextEdit(nullptr, nullptr, outputPath, 1);
  window->addPlotTab(results, parameters);
  // Closing this window never by itself makes the application quit.
  window->setAttribute(Qt::WA_QuitOnClose, false);
  window->show();
}

void CommonItemForm::readFromFile_slot() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Read the information from a control file"),
                                                    QDir::currentPath(), kControlFilter);
  if (path.isEmpty()) return;
  // Starting from the defaults lets lines that the control file leaves out keep their default
  // values.
  RunParameters parameters = controlFileDefaults();
  std::string inputPath;
  std::string outputPath;
  std::string failure = readControlFile(pathBytes(path), parameters, inputPath, outputPath);
  if (failure.empty() && parameters.design != StudyDesign::commonItem)
    failure = "This control file is for the random-groups design: read it from the main form.";
  // On failure, or when the file is for the other design, the fields keep their current values.
  if (!failure.empty()) {
    showMessage(QStringLiteral("Error Messages!!"), QString::fromStdString(failure));
    return;
  }
  fillFields(parameters, pathText(outputPath));
}

void CommonItemForm::saveToFile_slot() {
  RunParameters parameters;
  QString outputPath;
  QString problem = readFields(parameters, outputPath);
  std::string text;
  // The form is checked and the control text built before any dialog opens, so a form with errors
  // never asks for a file name.
  if (problem.isEmpty()) problem = QString::fromStdString(controlFileText(parameters, {}, pathBytes(outputPath), text));
  if (!problem.isEmpty()) {
    showMessage(QStringLiteral("Error Messages!!"), problem);
    return;
  }
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the settings as a control file"),
                                              QDir::currentPath(), kControlFilter);
  if (path.isEmpty()) return;
  // All or nothing: a failed write leaves an existing file as it was.
  QSaveFile file(path);
  const QByteArray bytes = QByteArray::fromStdString(text);
  // The checks short-circuit. A failed open skips the write, and a short write skips commit, so
  // QSaveFile throws away its temporary file and leaves the target as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    showMessage(QStringLiteral("Error Messages!!"), QStringLiteral("Could not write %1.").arg(path));
}

}  // namespace varrow
