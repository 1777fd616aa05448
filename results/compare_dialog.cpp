#include "results/compare_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "engine/run_driver.h"
#include "results/action_helpers.h"

namespace varrow {
namespace {

// One line "word:p1,p2,..." with the parameters in increasing order, each once.
QString candidateLine(int method, std::vector<double> parameters) {
  std::sort(parameters.begin(), parameters.end());
  parameters.erase(std::unique(parameters.begin(), parameters.end()), parameters.end());
  QStringList items;
  for (const double p : parameters) items << QString::fromStdString(candidateParameterText({method, p}));
  return QString::fromLatin1(findCandidateMethod(method)->word) + QLatin1Char(':') + items.join(QLatin1Char(','));
}

constexpr int kDefaultReplications = 1000;

}  // namespace

QStringList defaultCandidateLines(const RunParameters& run) {
  std::vector<double> post{0.05, 0.1, 0.2, 0.5, 1.0};
  std::vector<double> pre{2, 3, 4, 5, 6, 7, 8};
  if (run.method == kPostSmooth) post.push_back(run.smoothingParameter);
  if (run.method == kPreSmooth && run.smoothingParameter >= 1.0) pre.push_back(run.smoothingParameter);
  return {candidateLine(kPostSmooth, post), candidateLine(kPreSmooth, pre), QStringLiteral("none"), QStringLiteral("linear"),
          QStringLiteral("mean"), QStringLiteral("identity")};
}

CompareDialog::CompareDialog(const RunParameters& run, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("compareDialog"));
  setWindowTitle(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Compare Methods")));

  auto* intro = new QLabel(trTextEdit(QT_TRANSLATE_NOOP(
                               "TextEdit",
                               "Every candidate equates the same samples. One method per line: post:S,S,..., "
                               "pre:DEGREE,..., none, linear, mean or identity (not equating).")),
                           this);
  intro->setWordWrap(true);

  candidates = new QPlainTextEdit(defaultCandidateLines(run).join(QLatin1Char('\n')), this);
  candidates->setObjectName(QStringLiteral("compareCandidates"));
  candidates->setLineWrapMode(QPlainTextEdit::NoWrap);

  criterion = new QComboBox(this);
  criterion->setObjectName(QStringLiteral("compareCriterion"));
  QStringList criteria{QStringLiteral("none"), QStringLiteral("linear"), QStringLiteral("mean")};
  // The run's own method at its own parameter, too, for a user who trusts it as the truth.
  if (run.method == kPostSmooth || run.method == kPreSmooth)
    criteria << QString::fromStdString(candidateText({run.method, run.smoothingParameter}));
  for (const QString& text : criteria) criterion->addItem(text, text);
  criterion->setToolTip(trTextEdit(QT_TRANSLATE_NOOP(
      "TextEdit", "The equating of the population distributions that bias and RMSE are measured against")));

  replications = new QSpinBox(this);
  replications->setObjectName(QStringLiteral("compareReplications"));
  replications->setRange(1, 10000000);
  replications->setValue(run.replications > 0 ? run.replications : kDefaultReplications);

  seed = new QSpinBox(this);
  seed->setObjectName(QStringLiteral("compareSeed"));
  seed->setRange(1, std::numeric_limits<int>::max());
  seed->setValue(run.seed > 0 && seedIsValid(run.seed) ? run.seed : 1);

  generator = new QComboBox(this);
  generator->setObjectName(QStringLiteral("compareGenerator"));
  for (const GeneratorKind kind : kGeneratorKinds)
    generator->addItem(QString::fromLatin1(generatorWord(kind).data(), qsizetype(generatorWord(kind).size())), int(kind));
  generator->setCurrentIndex(generator->findData(int(run.generator)));
  generator->setToolTip(trTextEdit(QT_TRANSLATE_NOOP(
      "TextEdit", "legacy: the report's generator, one draw per examinee; philox: counter-based streams, "
                  "a draw per score point, on every core")));

  problem = new QLabel(this);
  problem->setObjectName(QStringLiteral("compareProblem"));
  problem->setStyleSheet(QStringLiteral("color: #b2182b"));
  problem->setWordWrap(true);
  problem->hide();

  auto* form = new QFormLayout;
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Criterion:")), criterion);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Replications:")), replications);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Seed:")), seed);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Generator:")), generator);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Compare")));
  connect(buttons, &QDialogButtonBox::accepted, this, &CompareDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CompareDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(candidates, 1);
  layout->addLayout(form);
  layout->addWidget(problem);
  layout->addWidget(buttons);
  resize(460, 380);
}

QString CompareDialog::request(CompareRequest& out) const {
  CompareRequest r;
  for (const QString& raw : candidates->toPlainText().split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    const std::string problemText = parseCandidates(line.toStdString(), r.candidates);
    if (!problemText.empty())
      return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Line \"%1\": %2")).arg(line, QString::fromStdString(problemText));
  }
  if (r.candidates.empty()) return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Give at least one method to compare."));
  std::vector<Candidate> chosen;
  parseCandidates(criterion->currentData().toString().toStdString(), chosen);
  r.criterion = chosen.front();
  r.replications = replications->value();
  r.seed = seed->value();
  r.generator = GeneratorKind(generator->currentData().toInt());
  if (!seedIsValid(r.seed)) return QString::fromLatin1(kInvalidSeedError);
  out = std::move(r);
  return {};
}

void CompareDialog::accept() {
  CompareRequest unused;
  const QString text = request(unused);
  problem->setText(text);
  problem->setVisible(!text.isEmpty());
  if (text.isEmpty()) QDialog::accept();
}

}  // namespace varrow
