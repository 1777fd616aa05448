#pragma once
// The "Plan sample size..." dialog: the settings of a sample-size plan, pre-filled from a run.

#include <QDialog>

#include "engine/study/analytic_plan.h"
#include "engine/design/population.h"
#include "engine/study/sample_size_plan.h"
#include "results/plan_task.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace varrow {

struct RunParameters;

// Fields (object names in quotes): the target's kind "planTarget" (sd, se, dtm) and value
// "planTargetValue", the score judged "planOn" (raw, scale), the judged X raw scores
// "planFirstScore" to "planLastScore", the candidates "planMethods" (separated by spaces),
// the swept sizes "planSizes" (as --sizes takes them), the ratio NY / NX "planRatio", the
// replications "planReplications" and the generator "planGenerator". Pre-filled with the run's
// method, replications, seed and scale, the target sd:0.1 on the raw score, the scores within
// two SDs of X's mean, the planner's default sweep and its default generator, philox. OK with a field that cannot be used shows why and keeps the dialog open.
//
// Under the common-item design the candidates start as the design's defaults with the run's
// method among them, and the sizes are the groups' (NP, NQ) where random groups name NX and NY.
//
// The first answer: a table "planAnalyticAnswer" (method, needed NX, needed NY, note) of the plan
// from the analytic standard errors (engine/study/analytic_plan.h), worked out on the window thread, as
// it takes milliseconds, whenever a field it reads changes; a label "planAnalyticStatus" says what
// it is, or why there is none. OK then runs the bootstrap plan that confirms it.
class PlanDialog : public QDialog {
  Q_OBJECT

 public:
  PlanDialog(const RunParameters& parameters, PlanDesign design, QWidget* parent = nullptr);
  // The same under the random-groups design.
  PlanDialog(const RunParameters& parameters, const Population& population, QWidget* parent = nullptr);

  // The plan the fields describe, into settings; returns the empty text or what is wrong.
  QString read(PlanSettings& settings) const;

  // The analytic plan of the fields as they are now (no candidates when they cannot be read).
  const AnalyticPlanResult& analyticAnswer() const { return analytic_; }

 public slots:
  void accept() override;

 private:
  void targetKindChanged(int index);
  void updateAnalyticAnswer();
  QWidget* makeAnalyticPanel(bool groups);
  void followFields();
  QLayout* makeScoresRow(const XScoreMoments& moments);

  PlanSettings base_;  // what the dialog does not show: seed, scale
  PlanDesign design_;
  AnalyticPlanResult analytic_;
  QTableWidget* analyticTable_ = nullptr;
  QLabel* analyticStatus_ = nullptr;
  int xCount_ = 0;
  QComboBox* target_ = nullptr;
  QDoubleSpinBox* targetValue_ = nullptr;
  QComboBox* on_ = nullptr;
  QSpinBox* firstScore_ = nullptr;
  QSpinBox* lastScore_ = nullptr;
  QLineEdit* methods_ = nullptr;
  QLineEdit* sizes_ = nullptr;
  QDoubleSpinBox* ratio_ = nullptr;
  QSpinBox* replications_ = nullptr;
  QComboBox* generator_ = nullptr;
};

}  // namespace varrow
