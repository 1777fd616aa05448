/*
 * Collects a method comparison: candidate lines, criterion, replications, seed, generator and
 * sample sizes, each prefilled from the run. The constructor builds the fields through the helper
 * functions above. accept calls request to validate and keeps the dialog open, with the problem
 * shown in red, until request returns an empty string. request fills its output only then, so a
 * caller's CompareRequest is left unchanged by an invalid form.
 */
#include "results/compare_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <vector>

#include "engine/equating/candidates.h"
#include "engine/study/run_driver.h"
#include "results/action_helpers.h"
#include "results/generator_box.h"

namespace varrow {
namespace {

// Used when the run itself had no positive replication count.
constexpr int kDefaultReplications = 1000;

}  // namespace

namespace {

// The criteria the design offers: frequency estimation first, as the command line's default,
// then the other methods without parameters that equate under it.
QStringList commonItemCriteria() {
  // Frequency estimation goes first, so the combo box selects it when it is filled.
  QStringList criteria{QString::fromLatin1(findMethod(kFrequencyEstimation)->word)};
  for (const MethodInfo& method : methodTable()) {
    // Only parameter-free common-item methods qualify. The identity and frequency estimation are
    // excluded, the latter because it is already first.
    if ((method.designs & kCommonItem) != 0 && method.parameters.empty() && method.code != kIdentityMethod &&
        method.code != kFrequencyEstimation)
      criteria << QString::fromLatin1(method.word);
  }
  return criteria;
}

}  // namespace

QStringList dialogCandidateLines(const RunParameters& run) {
  // Any design other than common-item is looked up as random groups.
  const unsigned design = run.design == StudyDesign::commonItem ? kCommonItem : kRandomGroups;
  QStringList lines;
  for (const std::string& line : defaultCandidateLines({runCandidate(run)}, methodTable(), design))
    lines << QString::fromStdString(line);
  return lines;
}

namespace {

// A sample size field: a whole number of examinees, or (at 0) the population's own.
QSpinBox* sizeField(QWidget* parent, const char* name, int start) {
  auto* field = new QSpinBox(parent);
  field->setObjectName(QString::fromLatin1(name));
  // At 0 the spin box shows the special text instead of a number.
  field->setRange(0, std::numeric_limits<int>::max());
  field->setSpecialValueText(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "population's own")));
  // A negative run size starts the field at 0, the population's own.
  field->setValue(std::max(0, start));
  return field;
}

// The two size fields in a row, named as the design names its groups.
QHBoxLayout* sizeRow(const RunParameters& run, QSpinBox* x, QSpinBox* y) {
  const bool commonItem = run.design == StudyDesign::commonItem;
  auto* sizes = new QHBoxLayout;
  // Common-item groups are labelled NP and NQ; every other design uses NX and NY.
  sizes->addWidget(new QLabel(commonItem ? QStringLiteral("NP") : QStringLiteral("NX")));
  sizes->addWidget(x, 1);
  sizes->addWidget(new QLabel(commonItem ? QStringLiteral("NQ") : QStringLiteral("NY")));
  sizes->addWidget(y, 1);
  const QString tip = trTextEdit(QT_TRANSLATE_NOOP(
      "TextEdit", "Examinees each replication draws for each group; at 0, the population's own sizes"));
  x->setToolTip(tip);
  y->setToolTip(tip);
  return sizes;
}

// The candidates' syntax, of the methods that equate under the run's design only: the others would
// be refused.
QLabel* introLabel(const RunParameters& run, QWidget* parent) {
  const unsigned design = run.design == StudyDesign::commonItem ? kCommonItem : kRandomGroups;
  std::vector<MethodInfo> rows;
  // Only methods whose design bits include the run's design go into the syntax text.
  for (const MethodInfo& method : methodTable())
    if ((method.designs & design) != 0) rows.push_back(method);
  auto* intro = new QLabel(trTextEdit(QT_TRANSLATE_NOOP(
                               "TextEdit",
                               "Every candidate equates the same samples. One method per line: %1. "
                               "A method with several parameters takes NAME=VALUE; several values are "
                               "separated by '/'. The identity does not equate.")).arg(
                               QString::fromStdString(candidateSyntax(rows))),
                           parent);
  intro->setWordWrap(true);
  return intro;
}

// The criteria offered: the design's plain methods, then the run's own candidate when it has
// parameters, for a user who trusts it as the truth.
QStringList dialogCriteria(const RunParameters& run) {
  QStringList criteria;
  // The loop below adds items only under random groups. Under common-item, only commonItemCriteria
  // and the run's own candidate are offered.
  if (run.design == StudyDesign::commonItem) criteria = commonItemCriteria();
  for (const MethodInfo& method : methodTable()) {
    // The form's own methods; the candidate-only ones stay out, as from the defaults.
    if (run.design == StudyDesign::randomGroups && (method.designs & kRandomGroups) != 0 &&
        method.parameters.empty() && method.inDefaults && method.code != kIdentityMethod)
      criteria << QString::fromLatin1(method.word);
  }
  const MethodInfo* own = findMethod(run.method);
  // A parameterised method appears as its full candidate text. A plain one is already among the
  // design's methods.
  if (own != nullptr && !own->parameters.empty())
    criteria << QString::fromStdString(candidateText(runCandidate(run)));
  return criteria;
}

}  // namespace

CompareDialog::CompareDialog(const RunParameters& run, QWidget* parent, int xSizeAtRun, int ySizeAtRun)
    : QDialog(parent), runXSize(xSizeAtRun), runYSize(ySizeAtRun) {
  setObjectName(QStringLiteral("compareDialog"));
  setWindowTitle(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Compare Methods")));

  QLabel* intro = introLabel(run, this);

  candidates = new QPlainTextEdit(dialogCandidateLines(run).join(QLatin1Char('\n')), this);
  candidates->setObjectName(QStringLiteral("compareCandidates"));
  candidates->setLineWrapMode(QPlainTextEdit::NoWrap);

  criterion = new QComboBox(this);
  criterion->setObjectName(QStringLiteral("compareCriterion"));
  // Each item's data is its own text, which request parses as a candidate.
  for (const QString& text : dialogCriteria(run)) criterion->addItem(text, text);
  criterion->setToolTip(trTextEdit(QT_TRANSLATE_NOOP(
      "TextEdit", "The equating of the population distributions that bias and RMSE are measured against")));

  replications = new QSpinBox(this);
  replications->setObjectName(QStringLiteral("compareReplications"));
  // At least 2 replications are allowed.
  replications->setRange(2, 10000000);
  replications->setValue(run.replications > 0 ? run.replications : kDefaultReplications);

  seed = new QSpinBox(this);
  seed->setObjectName(QStringLiteral("compareSeed"));
  seed->setRange(1, std::numeric_limits<int>::max());
  // The run's seed is kept only when it is positive and valid; otherwise the field starts at 1.
  seed->setValue(run.seed > 0 && seedIsValid(run.seed) ? run.seed : 1);

  generator = makeGeneratorBox(this, "compareGenerator", run.generator);

  // Methods differ most at small samples; a comparison may draw fewer (or more) than the run did.
  xSize = sizeField(this, "compareXSize", runXSize);
  ySize = sizeField(this, "compareYSize", runYSize);
  QHBoxLayout* sizes = sizeRow(run, xSize, ySize);

  problem = new QLabel(this);
  problem->setObjectName(QStringLiteral("compareProblem"));
  // The label stays hidden until accept finds a problem.
  problem->setStyleSheet(QStringLiteral("color: #b2182b"));
  problem->setWordWrap(true);
  problem->hide();

  auto* form = new QFormLayout;
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Criterion:")), criterion);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Replications:")), replications);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Seed:")), seed);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Generator:")), generator);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Sample sizes:")), sizes);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Only the label changes. accepted still reaches the overridden accept, so validation runs
  // first.
  buttons->button(QDialogButtonBox::Ok)->setText(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Compare")));
  connect(buttons, &QDialogButtonBox::accepted, this, &CompareDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CompareDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  // Stretch 1 gives the candidate box any extra height.
  layout->addWidget(candidates, 1);
  layout->addLayout(form);
  layout->addWidget(problem);
  layout->addWidget(buttons);
  resize(520, 460);
}

QString CompareDialog::request(CompareRequest& out) const {
  // The request is built locally and moved into out only at the end, so every early return leaves
  // out as it was.
  CompareRequest r;
  for (const QString& raw : candidates->toPlainText().split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    // Blank and whitespace-only lines are ignored.
    if (line.isEmpty()) continue;
    const std::string problemText = parseCandidates(line.toStdString(), r.candidates);
    // The first line the parser rejects ends the request, with the line quoted beside the parser's
    // problem.
    if (!problemText.empty())
      return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Line \"%1\": %2")).arg(line, QString::fromStdString(problemText));
  }
  if (r.candidates.empty()) return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Give at least one method to compare."));
  // A candidate written twice is compared once; the table shows each candidate once anyway.
  mergeDuplicateCandidates(r.candidates);
  std::vector<Candidate> chosen;
  // The criterion text goes through the same parser as the candidate lines.
  parseCandidates(criterion->currentData().toString().toStdString(), chosen);
  r.criterion = chosen.front();
  r.replications = replications->value();
  r.seed = seed->value();
  r.generator = chosenGenerator(generator);
  // The seed is checked only after every field is read.
  if (!seedIsValid(r.seed)) return QString::fromLatin1(kInvalidSeedError);
  // Left at the run's own sizes, or at 0, the comparison draws as the run did.
  const bool asRun = xSize->value() == runXSize && ySize->value() == runYSize;
  if (!asRun && (xSize->value() > 0) != (ySize->value() > 0))
    return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Give both sample sizes, or neither."));
  if (!asRun) {
    r.xSampleSize = xSize->value();
    r.ySampleSize = ySize->value();
  }
  out = std::move(r);
  return {};
}

void CompareDialog::accept() {
  // Here the request is built only to validate it and is then dropped.
  CompareRequest unused;
  const QString text = request(unused);
  problem->setText(text);
  problem->setVisible(!text.isEmpty());
  // The dialog closes only when request reported no problem.
  if (text.isEmpty()) QDialog::accept();
}

}  // namespace varrow
