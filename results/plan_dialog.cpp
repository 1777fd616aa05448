/*
 * Builds the sample-size plan dialog. The constructor fills the fields from a run and its design,
 * then followFields hooks every field the analytic answer reads to updateAnalyticAnswer, which
 * reads the fields again, runs the analytic plan and refills the table on each change. read turns
 * the fields into PlanSettings, starting from base_ so seed and scale carry over, and returns the
 * first problem it meets as text. accept uses the same read and closes only when that text is
 * empty. The target combo's item data indexes kTargetKinds and kTargetDefaults, so both arrays
 * must follow the order of its items.
 */
#include "results/plan_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableWidget>
#include <new>

#include "engine/equating/candidates.h"
#include "engine/output/plan_report.h"
#include "engine/study/run_parameters.h"
#include "results/action_helpers.h"
#include "results/generator_box.h"

namespace varrow {
namespace {

// The default value of each kind of target, in the combo box's order.
constexpr double kTargetDefaults[] = {0.1, 0.5, 0.5};
// Indexed by the target combo's item data, 0 to 2, so it must keep the order in which the
// constructor adds the items.
constexpr PlanTarget::Kind kTargetKinds[] = {PlanTarget::Kind::sdFraction, PlanTarget::Kind::standardError,
                                             PlanTarget::Kind::differenceThatMatters};

// The methods field's first text: the run's own method, joined under the common-item design by
// the design's defaults.
QString methodsText(const RunParameters& parameters, bool groups) {
  // Without the common-item design the field holds the run's candidate alone. With it, the
  // design's default candidate lines built around the run's candidate are joined by spaces,
  // because read splits the field on spaces.
  const Candidate run = runCandidate(parameters);
  if (!groups) return QString::fromStdString(candidateText(run));
  QStringList lines;
  for (const std::string& line : defaultCandidateLines({run}, methodTable(), kCommonItem))
    lines << QString::fromStdString(line);
  return lines.join(QLatin1Char(' '));
}

// Lists only each size's nx, separated by commas; read passes this text and the ratio field to
// parsePlanSizes to get the sizes back.
QString sizesText(const std::vector<PlanSize>& sizes) {
  QStringList items;
  for (const PlanSize& s : sizes) items << QString::number(s.nx);
  return items.join(QLatin1Char(','));
}

}  // namespace

// Delegates, wrapping population in a random-groups design that owns it.
PlanDialog::PlanDialog(const RunParameters& parameters, const Population& population, QWidget* parent)
    : PlanDialog(parameters, randomGroupsPlanDesign(population), parent) {}

PlanDialog::PlanDialog(const RunParameters& parameters, PlanDesign design, QWidget* parent)
    : QDialog(parent), design_(std::move(design)), xCount_(design_->xCount()) {
  setObjectName(QStringLiteral("planDialog"));
  setWindowTitle(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Plan Sample Size")));
  // Only seed and scale come from the run this way; read fills every other setting from the
  // fields.
  base_.seed = parameters.seed;
  base_.scale = parameters.scale;
  const XScoreMoments moments = xScoreMoments(design_->xWeights());
  // groups chooses the common-item wording for the sizes, the ratio and the table headers, as well
  // as the default candidates.
  const bool groups = design_->designBit() == kCommonItem;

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
  // Connected before followFields adds its connections, so a change of kind first resets the value
  // to that kind's default and only then works out the analytic answer again.
  connect(target_, &QComboBox::currentIndexChanged, this, &PlanDialog::targetKindChanged);

  on_ = new QComboBox(this);
  on_->setObjectName(QStringLiteral("planOn"));
  // The item data holds the PlanScore value, which read casts back.
  on_->addItem(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Equated raw score")), int(PlanScore::raw));
  on_->addItem(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Unrounded scale score")), int(PlanScore::scale));

  QLayout* scores = makeScoresRow(moments);

  methods_ = new QLineEdit(methodsText(parameters, groups), this);
  methods_->setObjectName(QStringLiteral("planMethods"));
  methods_->setToolTip(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Candidates separated by spaces: %1"))
                           .arg(QString::fromStdString(candidateSyntax())));
  sizes_ = new QLineEdit(sizesText(defaultPlanSizes(1.0)), this);
  sizes_->setObjectName(QStringLiteral("planSizes"));
  sizes_->setToolTip(
      groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Examinees per group, or NP:NQ pairs, separated by commas"))
             : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Examinees per form, or NX:NY pairs, separated by commas")));
  ratio_ = new QDoubleSpinBox(this);
  ratio_->setObjectName(QStringLiteral("planRatio"));
  ratio_->setDecimals(2);
  ratio_->setRange(0.01, 100.0);
  ratio_->setValue(1.0);
  replications_ = new QSpinBox(this);
  replications_->setObjectName(QStringLiteral("planReplications"));
  replications_->setRange(2, 1000000);
  // A run with no replications, 0 or less, starts the field at 1000; the box's range keeps any
  // value between 2 and 1000000.
  replications_->setValue(parameters.replications > 0 ? parameters.replications : 1000);

  generator_ = makeGeneratorBox(this, "planGenerator", base_.generator);

  auto* form = new QFormLayout;
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Target:")), target_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Target value:")), targetValue_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Judge:")), on_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "X raw scores judged:")), scores);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Methods:")), methods_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Sizes swept:")), sizes_);
  form->addRow(groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Ratio NQ / NP:"))
                      : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Ratio NY / NX:")),
               ratio_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Replications:")), replications_);
  form->addRow(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Generator:")), generator_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &PlanDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PlanDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(11, 11, 11, 11);
  layout->setSpacing(6);
  layout->addLayout(form);
  layout->addWidget(makeAnalyticPanel(groups));
  layout->addWidget(buttons);
  methods_->setMinimumWidth(320);
  // Called last, once every field and the table exist, because followFields runs
  // updateAnalyticAnswer at once.
  followFields();
}

QLayout* PlanDialog::makeScoresRow(const XScoreMoments& moments) {
  firstScore_ = new QSpinBox(this);
  firstScore_->setObjectName(QStringLiteral("planFirstScore"));
  lastScore_ = new QSpinBox(this);
  lastScore_->setObjectName(QStringLiteral("planLastScore"));
  // Both ends are limited to X's raw scores, 0 to xCount_ - 1, and start at the lowest and highest
  // scores that moments gives.
  for (QSpinBox* box : {firstScore_, lastScore_}) box->setRange(0, xCount_ - 1);
  firstScore_->setValue(moments.lowest);
  lastScore_->setValue(moments.highest);
  auto* scores = new QHBoxLayout;
  scores->setContentsMargins(0, 0, 0, 0);
  scores->setSpacing(6);
  scores->addWidget(firstScore_);
  scores->addWidget(new QLabel(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "to")), this));
  scores->addWidget(lastScore_);
  scores->addStretch(1);
  return scores;
}

void PlanDialog::followFields() {
  // Every field the analytic answer reads; the sizes and replications are the bootstrap's.
  connect(target_, &QComboBox::currentIndexChanged, this, &PlanDialog::updateAnalyticAnswer);
  connect(targetValue_, &QDoubleSpinBox::valueChanged, this, &PlanDialog::updateAnalyticAnswer);
  connect(on_, &QComboBox::currentIndexChanged, this, &PlanDialog::updateAnalyticAnswer);
  connect(firstScore_, &QSpinBox::valueChanged, this, &PlanDialog::updateAnalyticAnswer);
  connect(lastScore_, &QSpinBox::valueChanged, this, &PlanDialog::updateAnalyticAnswer);
  connect(methods_, &QLineEdit::textChanged, this, &PlanDialog::updateAnalyticAnswer);
  connect(ratio_, &QDoubleSpinBox::valueChanged, this, &PlanDialog::updateAnalyticAnswer);
  // Fills the panel once for the starting values, since no signal fires until a field changes.
  updateAnalyticAnswer();
}

QWidget* PlanDialog::makeAnalyticPanel(bool groups) {
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 6, 0, 0);
  layout->setSpacing(4);
  analyticStatus_ = new QLabel(panel);
  analyticStatus_->setObjectName(QStringLiteral("planAnalyticStatus"));
  analyticStatus_->setWordWrap(true);
  // Four columns, one for each of the four cells that updateAnalyticAnswer puts in every row.
  analyticTable_ = new QTableWidget(0, 4, panel);
  analyticTable_->setObjectName(QStringLiteral("planAnalyticAnswer"));
  analyticTable_->setHorizontalHeaderLabels({trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Method")),
                                             groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NP"))
                                                    : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NX")),
                                             groups ? trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NQ"))
                                                    : trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Needed NY")),
                                             trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Note"))});
  analyticTable_->verticalHeader()->hide();
  analyticTable_->horizontalHeader()->setStretchLastSection(true);
  analyticTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  analyticTable_->setSelectionMode(QAbstractItemView::NoSelection);
  analyticTable_->setWordWrap(false);
  analyticTable_->setMinimumHeight(110);
  layout->addWidget(analyticStatus_);
  layout->addWidget(analyticTable_);
  return panel;
}

void PlanDialog::updateAnalyticAnswer() {
  // Cleared first, so that analyticAnswer never returns an earlier plan while the fields are read
  // again.
  analytic_ = AnalyticPlanResult{};
  analyticTable_->setRowCount(0);
  PlanSettings settings;
  QString problem = read(settings);
  if (problem.isEmpty()) {
    try {
      // runAnalyticPlan writes into analytic_. A failed outcome's message becomes the status text,
      // and a bad_alloc is turned into a message instead of leaving the slot.
      const Outcome outcome = runAnalyticPlan(*design_, settings, analytic_);
      if (!outcome.ok()) problem = QString::fromStdString(outcome.message);
    } catch (const std::bad_alloc&) {
      problem = trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "not enough memory."));
    }
  }
  if (!problem.isEmpty()) {
    // Cleared again so that nothing a failed run left behind is kept, and analyticAnswer then has
    // no candidates.
    analytic_ = AnalyticPlanResult{};
    analyticStatus_->setText(trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "No first answer: %1")).arg(problem));
    return;
  }
  analyticStatus_->setText(trTextEdit(QT_TRANSLATE_NOOP(
      "TextEdit", "First answer, from the analytic standard errors (no replications drawn). OK runs the bootstrap "
                  "plan, which confirms it.")));
  for (const AnalyticCandidatePlan& plan : analytic_.candidates) {
    const int row = analyticTable_->rowCount();
    analyticTable_->insertRow(row);
    const QString cells[] = {QString::fromStdString(candidateText(plan.candidate)),
                             QString::fromStdString(analyticNeededText(plan, false)),
                             QString::fromStdString(analyticNeededText(plan, true)),
                             QString::fromStdString(analyticPlanNote(plan))};
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      item->setToolTip(cells[column]);
      analyticTable_->setItem(row, column, item);
    }
  }
  analyticTable_->resizeColumnsToContents();
}

void PlanDialog::targetKindChanged(int index) {
  // The range check skips -1, which QComboBox sends when it has no current item, and any index
  // beyond the defaults.
  if (index >= 0 && index < int(std::size(kTargetDefaults))) targetValue_->setValue(kTargetDefaults[index]);
}

QString PlanDialog::read(PlanSettings& settings) const {
  // Works on a copy and moves it into settings only at the end, so on any problem settings stays
  // as the caller passed it.
  PlanSettings s = base_;
  s.target = {kTargetKinds[target_->currentData().toInt()], targetValue_->value()};
  s.on = PlanScore(on_->currentData().toInt());
  s.scores = std::pair{firstScore_->value(), lastScore_->value()};
  // The two ends may be equal, which judges a single score; only a reversed pair is refused.
  if (s.scores->first > s.scores->second)
    return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "The first judged score is above the last."));
  // Splitting with SkipEmptyParts treats runs of spaces as one. Each word goes to parseCandidates,
  // which fills s.candidates or returns the first error; candidates named twice are merged
  // afterwards.
  const QStringList candidates = methods_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (candidates.isEmpty()) return trTextEdit(QT_TRANSLATE_NOOP("TextEdit", "Give at least one method."));
  for (const QString& candidate : candidates) {
    const std::string message = parseCandidates(candidate.toStdString(), s.candidates);
    if (!message.empty()) return QString::fromStdString(message);
  }
  mergeDuplicateCandidates(s.candidates);
  s.ratio = ratio_->value();
  // Spaces are removed so that "10, 20" reads like "10,20"; s.ratio is set first because
  // parsePlanSizes takes it.
  const std::string sizesMessage = parsePlanSizes(sizes_->text().remove(QLatin1Char(' ')).toStdString(), s.ratio, s.sizes);
  if (!sizesMessage.empty()) return QString::fromStdString(sizesMessage);
  s.replications = replications_->value();
  s.generator = chosenGenerator(generator_);
  settings = std::move(s);
  return {};
}

// Reads the fields again rather than trusting the panel, because the user may press OK over a
// problem the status label shows. On a problem it warns and the dialog stays open; the settings
// read here are not kept.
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
