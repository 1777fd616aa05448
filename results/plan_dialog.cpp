#include "results/plan_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include "engine/candidates.h"
#include "engine/run_parameters.h"
#include "results/action_helpers.h"
#include "results/generator_box.h"

namespace varrow {
namespace {

// The default value of each kind of target, in the combo box's order.
constexpr double kTargetDefaults[] = {0.1, 0.5, 0.5};
constexpr PlanTarget::Kind kTargetKinds[] = {PlanTarget::Kind::sdFraction, PlanTarget::Kind::standardError,
                                             PlanTarget::Kind::differenceThatMatters};

QString sizesText(const std::vector<PlanSize>& sizes) {
  QStringList items;
  for (const PlanSize& s : sizes) items << QString::number(s.nx);
  return items.join(QLatin1Char(','));
}

}  // namespace

PlanDialog::PlanDialog(const RunParameters& parameters, const Population& population, QWidget* parent)
    : QDialog(parent), xCount_(population.xCount) {
  setObjectName(QStringLiteral("planDialog"));
  setWindowTitle(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Plan Sample Size")));
  base_.seed = parameters.seed;
  base_.scale = parameters.scale;
  const XScoreMoments moments = xScoreMoments(population);

  target_ = new QComboBox(this);
  target_->setObjectName(QStringLiteral("planTarget"));
  target_->addItem(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "SE at most a fraction of X's SD (sd)")), 0);
  target_->addItem(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "SE at most a value (se)")), 1);
  target_->addItem(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "2 SE within the difference that matters (dtm)")), 2);
  targetValue_ = new QDoubleSpinBox(this);
  targetValue_->setObjectName(QStringLiteral("planTargetValue"));
  targetValue_->setDecimals(3);
  targetValue_->setRange(0.001, 100.0);
  targetValue_->setSingleStep(0.01);
  targetValue_->setValue(kTargetDefaults[0]);
  connect(target_, &QComboBox::currentIndexChanged, this, &PlanDialog::targetKindChanged);

  on_ = new QComboBox(this);
  on_->setObjectName(QStringLiteral("planOn"));
  on_->addItem(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Equated raw score")), int(PlanScore::raw));
  on_->addItem(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Unrounded scale score")), int(PlanScore::scale));

  firstScore_ = new QSpinBox(this);
  firstScore_->setObjectName(QStringLiteral("planFirstScore"));
  lastScore_ = new QSpinBox(this);
  lastScore_->setObjectName(QStringLiteral("planLastScore"));
  for (QSpinBox* box : {firstScore_, lastScore_}) box->setRange(0, population.xCount - 1);
  firstScore_->setValue(moments.lowest);
  lastScore_->setValue(moments.highest);
  auto* scores = new QHBoxLayout;
  scores->setContentsMargins(0, 0, 0, 0);
  scores->setSpacing(6);
  scores->addWidget(firstScore_);
  scores->addWidget(new QLabel(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "to")), this));
  scores->addWidget(lastScore_);
  scores->addStretch(1);

  methods_ = new QLineEdit(QString::fromStdString(candidateText(runCandidate(parameters))), this);
  methods_->setObjectName(QStringLiteral("planMethods"));
  methods_->setToolTip(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Candidates separated by spaces: %1"))
                           .arg(QString::fromStdString(candidateSyntax())));
  sizes_ = new QLineEdit(sizesText(defaultPlanSizes(1.0)), this);
  sizes_->setObjectName(QStringLiteral("planSizes"));
  sizes_->setToolTip(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Examinees per form, or NX:NY pairs, separated by commas")));
  ratio_ = new QDoubleSpinBox(this);
  ratio_->setObjectName(QStringLiteral("planRatio"));
  ratio_->setDecimals(2);
  ratio_->setRange(0.01, 100.0);
  ratio_->setValue(1.0);
  replications_ = new QSpinBox(this);
  replications_->setObjectName(QStringLiteral("planReplications"));
  replications_->setRange(2, 1000000);
  replications_->setValue(parameters.replications > 0 ? parameters.replications : 1000);

  generator_ = makeGeneratorBox(this, "planGenerator", base_.generator);

  auto* form = new QFormLayout;
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Target:")), target_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Target value:")), targetValue_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Judge:")), on_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "X raw scores judged:")), scores);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Methods:")), methods_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Sizes swept:")), sizes_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Ratio NY / NX:")), ratio_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Replications:")), replications_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Generator:")), generator_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &PlanDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PlanDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(11, 11, 11, 11);
  layout->setSpacing(6);
  layout->addLayout(form);
  layout->addWidget(buttons);
  methods_->setMinimumWidth(320);
}

void PlanDialog::targetKindChanged(int index) {
  if (index >= 0 && index < int(std::size(kTargetDefaults))) targetValue_->setValue(kTargetDefaults[index]);
}

QString PlanDialog::read(PlanSettings& settings) const {
  PlanSettings s = base_;
  s.target = {kTargetKinds[target_->currentData().toInt()], targetValue_->value()};
  s.on = PlanScore(on_->currentData().toInt());
  s.scores = std::pair{firstScore_->value(), lastScore_->value()};
  if (s.scores->first > s.scores->second)
    return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "The first judged score is above the last."));
  const QStringList candidates = methods_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (candidates.isEmpty()) return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Give at least one method."));
  for (const QString& candidate : candidates) {
    const std::string message = parseCandidates(candidate.toStdString(), s.candidates);
    if (!message.empty()) return QString::fromStdString(message);
  }
  mergeDuplicateCandidates(s.candidates);
  s.ratio = ratio_->value();
  const std::string sizesMessage = parsePlanSizes(sizes_->text().remove(QLatin1Char(' ')).toStdString(), s.ratio, s.sizes);
  if (!sizesMessage.empty()) return QString::fromStdString(sizesMessage);
  s.replications = replications_->value();
  s.generator = chosenGenerator(generator_);
  settings = std::move(s);
  return {};
}

void PlanDialog::accept() {
  PlanSettings settings;
  const QString problem = read(settings);
  if (problem.isEmpty()) {
    QDialog::accept();
    return;
  }
  QMessageBox::warning(this, windowTitle(), problem);
}

}  // namespace varrow
